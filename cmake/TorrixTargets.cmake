# The libraries of the model, one per subsystem folder, and how programs and tests link them.
#
# Layers, each using only the ones below it (the core at the bottom, the application on top):
#   torrix_core <- torrix_tables, torrix_meteo, torrix_snow, torrix_soil, torrix_routing
#               <- torrix_app <- the programs
# Within the middle layer torrix_snow, torrix_soil and torrix_meteo use the parameter records of
# torrix_tables, torrix_meteo uses torrix_snow for one kernel (the snow evaporation drawn
# from the pack), and torrix_routing uses torrix_soil for the flow-time zones and their state
# lines, which the surface routing shares with the soil model, and torrix_tables for the land
# use's roughness.
# A library names the libraries it calls or includes (USES) and nothing else; its layer check
# (below) fails to link when it calls into a library it does not name, such as a higher one,
# and its include check fails when it includes one.
#
# The core calls the process exchange (core/procexchange.h) but names neither layer: each
# program and test chooses one, serial or mpi, by its TORRIX_EXCHANGE property (torrix_link),
# and the core's link interface takes the layer of whoever is linked.

# torrix_model_warnings(<target>): the model's own code (libraries and programs) builds without
# a warning (-Wall -Wextra, and -Wshadow, as a name that hides a member or an outer variable
# silently reads the wrong one). With TORRIX_WERROR (CI and the developers' scripts/run-tests) a
# warning fails the build, so that none comes back unseen; a user's build, whatever its type,
# only shows it: another compiler's new or false warning must not stop a user from building.
# Tests and benchmarks keep warnings as warnings.
option(TORRIX_WERROR "warnings of the model's own code fail the build (CI and development)" OFF)
function(torrix_model_warnings target)
  target_compile_options(${target} PRIVATE -Wshadow)
  if(TORRIX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# torrix_library(<name> SOURCES <files>... [USES <libraries>...]): the static library of one
# subsystem folder, built from the listed sources. The sources are compiled in batches of
# TORRIX_UNITY_BATCH files (a unity build): the standard library's templates, which every file
# instantiates again, are then compiled once per batch, and the build takes a third less time.
# A file whose file-local names (anonymous namespace) are also used by another file of its
# folder is compiled alone: its folder's CMakeLists sets SKIP_UNITY_BUILD_INCLUSION on it.
set(TORRIX_UNITY_BATCH 8 CACHE STRING "source files compiled together in one unity batch (1: each alone)")
function(torrix_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;USES")
  add_library(${name} STATIC ${arg_SOURCES})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TORRIX_UNITY_BATCH})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${arg_USES} OpenMP::OpenMP_CXX)
  torrix_model_warnings(${name})
  # The layer check: every object of the library linked with the libraries it names and no
  # others, so that a call into any other library is an undefined reference.
  add_executable(${name}_layercheck ${PROJECT_SOURCE_DIR}/cmake/layercheck.cpp)
  target_link_libraries(${name}_layercheck PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
  set_target_properties(${name}_layercheck PROPERTIES TORRIX_EXCHANGE serial)
  # The include check (cmake/includecheck.cmake, a test made by torrix_include_checks): the
  # folder's sources include headers of the named libraries' folders only.
  set(folders "")
  foreach(used IN LISTS arg_USES)
    string(REGEX REPLACE "^torrix_" "" folder "${used}")
    list(APPEND folders ${folder})
  endforeach()
  list(JOIN folders "," folders)
  string(REGEX REPLACE "^torrix_" "" own "${name}")
  set_property(GLOBAL APPEND PROPERTY TORRIX_INCLUDE_CHECKS
               "${CMAKE_CURRENT_SOURCE_DIR}|${own}|${folders}")
endfunction()

# torrix_include_checks(): one test per library, <library>_includes, which fails on an include
# of a library the library does not name.
function(torrix_include_checks)
  get_property(checks GLOBAL PROPERTY TORRIX_INCLUDE_CHECKS)
  foreach(check IN LISTS checks)
    string(REPLACE "|" ";" parts "${check}")
    list(GET parts 0 folder)
    list(GET parts 1 own)
    set(allowed "")
    list(LENGTH parts n)
    if(n GREATER 2)
      list(GET parts 2 allowed)
    endif()
    add_test(NAME torrix_${own}_includes
             COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DOWN=${own} -DALLOWED=${allowed}
                     -P ${PROJECT_SOURCE_DIR}/cmake/includecheck.cmake)
  endforeach()
endfunction()

# torrix_link(<target> serial|mpi): links the whole model (the application and, through it,
# every library) with one process-exchange layer.
function(torrix_link target variant)
  target_link_libraries(${target} PRIVATE torrix_app torrix_waitpolicy)
  set_target_properties(${target} PROPERTIES TORRIX_EXCHANGE ${variant})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
