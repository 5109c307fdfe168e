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

# Unity builds: the files on one line of cmake/unity-batches.txt ("TARGET FILE...",
# written by scripts/unity_batches.sh) are compiled as one source, so the headers
# they share are parsed, and the templates they use instantiated, once per batch
# instead of once per file. A file on no line, or one with its own compile options,
# is compiled alone. -DVEK_UNITY=OFF compiles every file alone.
option(VEK_UNITY "Compile the batches of cmake/unity-batches.txt as one source each" ON)
function(vek_apply_unity_batches)
  set(list ${CMAKE_SOURCE_DIR}/cmake/unity-batches.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  if(NOT VEK_UNITY OR NOT EXISTS ${list})
    return()
  endif()
  file(STRINGS ${list} lines REGEX "^[A-Za-z0-9_]+ ")
  set(n 0)
  foreach(line ${lines})
    string(REPLACE " " ";" words "${line}")
    list(POP_FRONT words target)
    if(NOT TARGET ${target})
      continue()
    endif()
    math(EXPR n "${n} + 1")
    set(present)
    foreach(file ${words})
      if(EXISTS ${CMAKE_SOURCE_DIR}/${file})
        list(APPEND present ${CMAKE_SOURCE_DIR}/${file})
      endif()
    endforeach()
    set_source_files_properties(${present} PROPERTIES UNITY_GROUP batch${n})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  endforeach()
endfunction()
