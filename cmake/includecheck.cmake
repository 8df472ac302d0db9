# cmake -DFOLDER=<folder> -DOWN=<name> -DALLOWED=<names,...> -P includecheck.cmake: fails when a
# source of the folder includes a header of a model folder (core, tables, meteo, snow, soil,
# routing, app) other than its own or those of the libraries it names (USES). The link check
# sees only calls; a header of records or inline functions links without a call, so the
# layers hold only when includes are checked too.
cmake_minimum_required(VERSION 3.20)
set(model_folders core tables meteo snow soil routing app)
string(REPLACE "," ";" ALLOWED "${ALLOWED}")
file(GLOB_RECURSE sources "${FOLDER}/*.cpp" "${FOLDER}/*.h")
set(stray "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z]+/")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([a-z]+)/.*" "\\1" folder "${line}")
    if(NOT folder IN_LIST model_folders OR folder STREQUAL OWN OR folder IN_LIST ALLOWED)
      continue()
    endif()
    file(RELATIVE_PATH shown "${FOLDER}/.." "${source}")
    string(STRIP "${line}" line)
    list(APPEND stray "${shown}: ${line}")
  endforeach()
endforeach()
if(stray)
  list(JOIN stray "\n  " text)
  message(FATAL_ERROR "includes of libraries that ${OWN}/ does not name (USES ${ALLOWED}):\n  ${text}")
endif()
