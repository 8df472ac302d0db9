# torrix_library(<name> <sources>...): the static library of one subsystem folder.
function(torrix_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC OpenMP::OpenMP_CXX)
  set_property(GLOBAL APPEND PROPERTY TORRIX_MODEL_LIBS ${name})
endfunction()

# torrix_folder_library(<name>): the library of every .cpp file of the current folder.
function(torrix_folder_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    torrix_library(${name} ${sources})
  endif()
endfunction()

# torrix_link(<target> serial|mpi): links the whole model with one process-exchange layer.
# The model libraries call the layer but never name one, so each program (and each test)
# chooses its layer here and nowhere else.
function(torrix_link target variant)
  get_property(libs GLOBAL PROPERTY TORRIX_MODEL_LIBS)
  target_link_libraries(${target} PRIVATE -Wl,--start-group ${libs} torrix_exchange_${variant}
                        -Wl,--end-group OpenMP::OpenMP_CXX torrix_waitpolicy)
  if(variant STREQUAL "mpi")
    target_link_libraries(${target} PRIVATE MPI::MPI_C)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
