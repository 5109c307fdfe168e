# Compiler flags shared by every target of the project.
add_library(vek_flags INTERFACE)
target_compile_options(vek_flags INTERFACE -Wall -Wextra -Wno-unused-parameter)
target_include_directories(vek_flags INTERFACE ${CMAKE_SOURCE_DIR}/src)
if(VEK_SANITIZE)
  target_compile_options(vek_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(vek_flags INTERFACE -fsanitize=address,undefined)
endif()
if(VEK_FUZZ)
  # Coverage for the fuzzers over the whole code base; the runtime comes with
  # -fsanitize=fuzzer on the fuzz executables only.
  # Test executables (property VEK_TEST_CODE) are not fuzzed and go without.
  target_compile_options(vek_flags INTERFACE
    $<$<NOT:$<BOOL:$<TARGET_PROPERTY:VEK_TEST_CODE>>>:-fsanitize=fuzzer-no-link>)
endif()

# vek_add_subsystem(name DIR dir [EXCLUDE files...] [LINKS libs...])
# One static library per subsystem from every .cpp below its folder; an empty
# folder gives an interface library so that later subsystems can link it already.
function(vek_add_subsystem name)
  cmake_parse_arguments(ARG "" "DIR" "EXCLUDE;LINKS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${ARG_DIR}/*.cpp ${CMAKE_SOURCE_DIR}/${ARG_DIR}/*.c)
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "/${ex}$")
  endforeach()
  if(srcs)
    add_library(vek_${name} STATIC ${srcs})
    target_link_libraries(vek_${name} PUBLIC vek_flags ${ARG_LINKS})
  else()
    add_library(vek_${name} INTERFACE)
    target_link_libraries(vek_${name} INTERFACE vek_flags ${ARG_LINKS})
  endif()
endfunction()
