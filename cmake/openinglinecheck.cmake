# cmake -DROOT=<folder> [-DGIT=<git>] [-DSKIP=<folders,...>] -P openinglinecheck.cmake: fails when
# a .cpp source below the folder does not open with a "//" line, and lists every such source. A
# reader who opens a file learns from its first lines what it holds and why, before any include.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/trackedsources.cmake)
string(REPLACE "," ";" SKIP "${SKIP}")
torrix_tracked_sources(sources "${ROOT}" GIT "${GIT}" SKIP ${SKIP} PATTERNS "*.cpp")
set(bare "")
foreach(source IN LISTS sources)
  file(READ "${ROOT}/${source}" opening LIMIT 2)
  if(NOT opening MATCHES "^//")
    list(APPEND bare "${source}")
  endif()
endforeach()
if(bare)
  list(LENGTH bare count)
  list(JOIN bare "\n  " text)
  message(FATAL_ERROR
          "${count} sources do not open with a \"//\" line saying what they hold:\n  ${text}")
endif()
