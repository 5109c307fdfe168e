# The layering rule, checked by the test run: with the include settings of each
# subsystem above the platform (and of the program's entry), including an SDL,
# Vulkan or libyaml header fails to compile with the guard's message, while every
# public header of the platform compiles.
set(VEK_LAYERING_TARGETS)
foreach(sub ravik dx app frontend flight render cockpit ozmel assets scene remaster vek98 ui)
  if(TARGET vek_${sub})
    get_target_property(type vek_${sub} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND VEK_LAYERING_TARGETS vek_${sub})
    endif()
  endif()
endforeach()
list(APPEND VEK_LAYERING_TARGETS vek)

# One test over every target: targets sharing their include settings are
# checked once.
set(layering_args)
set(index 0)
foreach(target ${VEK_LAYERING_TARGETS})
  list(APPEND layering_args
    "-DTARGET_${index}=${target}"
    "-DINCLUDES_${index}=$<JOIN:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,|>")
  math(EXPR index "${index} + 1")
endforeach()
add_test(NAME layering
  COMMAND ${CMAKE_COMMAND}
    -DCXX=${CMAKE_CXX_COMPILER}
    -DCOUNT=${index}
    ${layering_args}
    -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
    -DWORK=${CMAKE_BINARY_DIR}/layering-check
    -P ${CMAKE_SOURCE_DIR}/cmake/layering/check.cmake)
set_tests_properties(layering PROPERTIES TIMEOUT 300)
