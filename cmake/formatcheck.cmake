# cmake -DROOT=<folder> -DCLANG_FORMAT=<program> [-DGIT=<git>] [-DSKIP=<folders,...>]
#   -P formatcheck.cmake: fails when a .cpp or .h source below the folder is not as clang-format
# leaves it (the style of the .clang-format above it), and lists every such source.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/trackedsources.cmake)
string(REPLACE "," ";" SKIP "${SKIP}")
torrix_tracked_sources(sources "${ROOT}" GIT "${GIT}" SKIP ${SKIP} PATTERNS "*.cpp" "*.h")
if(NOT sources)
  return()
endif()
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${sources} WORKING_DIRECTORY "${ROOT}"
                RESULT_VARIABLE status ERROR_VARIABLE complaints OUTPUT_QUIET)
if(NOT status EQUAL 0)
  # clang-format names every place it would change as "<file>:<line>:<column>: error: ...".
  string(REGEX MATCHALL "[^\n:]+:[0-9]+:[0-9]+: (error|warning)" places "${complaints}")
  set(unformatted "")
  foreach(place IN LISTS places)
    string(REGEX REPLACE ":[0-9]+:[0-9]+: (error|warning)$" "" file "${place}")
    list(APPEND unformatted "${file}")
  endforeach()
  list(REMOVE_DUPLICATES unformatted)
  if(NOT unformatted)
    set(unformatted "(clang-format ended with ${status}: ${complaints})")
  endif()
  list(JOIN unformatted "\n  " text)
  message(FATAL_ERROR
          "sources that clang-format would change (clang-format -i formats them):\n  ${text}")
endif()
