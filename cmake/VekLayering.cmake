# The layering rules, checked by the test run with the include settings of each layer
# above the platform (and of the program's entry): including an SDL, Vulkan or libyaml
# header fails to compile with the guard's message, every public header of the
# platform compiles, and including a header of a layer above fails to compile with the
# layer message (cmake/VekLayers.cmake).
set(VEK_LAYERING_TARGETS)
set(VEK_LAYERING_LAYERS)
foreach(layer ${VEK_LAYERS})
  if(layer STREQUAL "platform" OR NOT TARGET vek_${layer})
    continue()
  endif()
  get_target_property(type vek_${layer} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    list(APPEND VEK_LAYERING_TARGETS vek_${layer})
    list(APPEND VEK_LAYERING_LAYERS ${layer})
  endif()
endforeach()
list(APPEND VEK_LAYERING_TARGETS vek)
list(APPEND VEK_LAYERING_LAYERS app)
# The tools stand where the program's entry stands, above every layer. Each one that
# builds on the program's libraries has the guard: fontgen alone uses none of them
# (stb and a TrueType file).
get_property(guarded GLOBAL PROPERTY VEK_GUARDED_TOOLS)
get_property(all_targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
foreach(target ${all_targets})
  get_target_property(type ${target} TYPE)
  get_target_property(sources ${target} SOURCES)
  list(GET sources 0 first)
  if(type STREQUAL "EXECUTABLE" AND first MATCHES "^tools/" AND NOT target STREQUAL "fontgen"
     AND NOT target IN_LIST guarded)
    message(FATAL_ERROR "tool ${target} is built without the layering guard: call vek_guard_tool(${target})")
  endif()
endforeach()
foreach(tool ${guarded})
  list(APPEND VEK_LAYERING_TARGETS ${tool})
  list(APPEND VEK_LAYERING_LAYERS app)
endforeach()

# One test over every target: targets sharing their include settings are
# checked once. Each target's probe is the first header of the first layer above it
# in the table that it does not use (none for the top layer).
set(layering_args)
set(index 0)
foreach(target ${VEK_LAYERING_TARGETS})
  list(GET VEK_LAYERING_LAYERS ${index} layer)
  set(probe "")
  set(expected "")
  set(above FALSE)
  foreach(other ${VEK_LAYERS})
    if(other STREQUAL layer)
      set(above TRUE)
    endif()
    if(NOT above OR other IN_LIST VEK_LAYER_${layer}_ALLOWED)
      continue()
    endif()
    vek_layer_files(${other} HEADERS headers)
    if(headers)
      list(SORT headers)
      list(GET headers 0 probe)
      vek_layer_message(${layer} ${probe} ${other} expected)
      break()
    endif()
  endforeach()
  list(APPEND layering_args
    "-DTARGET_${index}=${target}"
    "-DINCLUDES_${index}=$<JOIN:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,|>"
    "-DPROBE_${index}=${probe}"
    "-DEXPECTED_${index}=${expected}")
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
