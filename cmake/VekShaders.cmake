# GLSL sources in shaders/ (file.vert, file.frag, file.comp) are compiled to
# SPIR-V at build time as bin/shaders/<file>.spv, the name the platform loads. The
# results are kept in the user's cache folder, so a fresh clone does not compile
# them again (cmake/spirv_cached.sh).
find_program(GLSLC glslc REQUIRED)
file(GLOB VEK_SHADER_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/shaders/*.vert ${CMAKE_SOURCE_DIR}/shaders/*.frag ${CMAKE_SOURCE_DIR}/shaders/*.comp)
# Shared pieces that shaders #include; every shader is rebuilt when one changes.
file(GLOB VEK_SHADER_INCLUDES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/shaders/*.glsl)
# Shaders named test_* are used only by the tests: they are built with the tests
# (vek_test_shaders), never for the program.
set(VEK_SHADER_OUTPUTS)
set(VEK_TEST_SHADER_OUTPUTS)
foreach(src ${VEK_SHADER_SOURCES})
  get_filename_component(fname ${src} NAME)
  set(out ${VEK_BIN_DIR}/shaders/${fname}.spv)
  add_custom_command(OUTPUT ${out}
    COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/spirv_cached.sh ${GLSLC} ${out} ${src} ${CMAKE_SOURCE_DIR}/shaders
      --target-env=vulkan1.1 -O
    DEPENDS ${src} ${VEK_SHADER_INCLUDES} ${CMAKE_SOURCE_DIR}/cmake/spirv_cached.sh
    COMMENT "SPIR-V ${fname}")
  if(fname MATCHES "^test_")
    list(APPEND VEK_TEST_SHADER_OUTPUTS ${out})
  else()
    list(APPEND VEK_SHADER_OUTPUTS ${out})
  endif()
endforeach()
add_custom_target(vek_shaders ALL DEPENDS ${VEK_SHADER_OUTPUTS})
if(VEK_TESTS)
  add_custom_target(vek_test_shaders ALL DEPENDS ${VEK_TEST_SHADER_OUTPUTS})
endif()

# The shipped resource folder is seen next to the executables.
add_custom_target(vek_resources ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VEK_BIN_DIR}
  COMMAND ${CMAKE_COMMAND} -E create_symlink ${CMAKE_SOURCE_DIR}/resources ${VEK_BIN_DIR}/resources)
