# Compiler flags shared by every target of the project.
add_library(vek_flags INTERFACE)
target_compile_options(vek_flags INTERFACE -Wall -Wextra -Wno-unused-parameter)
# Both presets build with warnings as errors, so a new warning stops the build (and
# CI) instead of scrolling past.
option(VEK_WERROR "Treat compiler warnings as errors" OFF)
if(VEK_WERROR)
  target_compile_options(vek_flags INTERFACE -Werror)
endif()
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

# Writes `text` to `path` unless the file holds exactly that already, so that the
# headers the build generates keep their time stamps (nothing recompiles) when they
# do not change.
function(vek_write_if_changed path text)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${path} "${text}")
endfunction()

# Only the platform layer may include SDL, Vulkan or libyaml. Every other subsystem
# (and the program's entry) compiles with a folder of stand-in headers in front of
# the system ones: each SDL, Vulkan and libyaml header name there stops the compile
# with an error naming the rule.
set(VEK_LAYERING_GUARD_DIR ${CMAKE_BINARY_DIR}/layering-guard)
function(vek_write_layering_guards)
  set(message "SDL, Vulkan and libyaml belong to src/platform: reach them through the platform's own headers")
  set(headers)
  foreach(dir ${ARGN})
    file(GLOB found RELATIVE ${dir} ${dir}/SDL*.h ${dir}/SDL2/SDL*.h ${dir}/vulkan/*.h ${dir}/vulkan/*.hpp
      ${dir}/yaml.h)
    list(APPEND headers ${found})
  endforeach()
  # SDL's headers are included both as <SDL2/SDL_x.h> and as <SDL_x.h>.
  foreach(h ${headers})
    if(h MATCHES "^SDL2/(.*)$")
      list(APPEND headers ${CMAKE_MATCH_1})
    endif()
  endforeach()
  # The names every build knows, whatever the installed versions hold.
  list(APPEND headers SDL.h SDL_vulkan.h SDL2/SDL.h SDL2/SDL_vulkan.h vulkan/vulkan.h vulkan/vulkan_core.h yaml.h)
  list(REMOVE_DUPLICATES headers)
  foreach(h ${headers})
    vek_write_if_changed(${VEK_LAYERING_GUARD_DIR}/${h} "#error \"${h}: ${message}\"\n")
  endforeach()
endfunction()
