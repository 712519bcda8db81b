# kelvo_add_existing(a b c): add_subdirectory for each listed folder that has a CMakeLists.
macro(kelvo_add_existing)
  foreach(_kelvo_sub ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_kelvo_sub}/CMakeLists.txt)
      add_subdirectory(${_kelvo_sub})
    endif()
  endforeach()
endmacro()
