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
    set(path ${VEK_LAYERING_GUARD_DIR}/${h})
    set(text "#error \"${h}: ${message}\"\n")
    if(EXISTS ${path})
      file(READ ${path} old)
      if(old STREQUAL text)
        continue()
      endif()
    endif()
    file(WRITE ${path} ${text})
  endforeach()
endfunction()

# vek_add_subsystem(name DIR dir [SYSTEM_LAYER] [EXCLUDE files...] [LINKS libs...]
#                   [PRIVATE_LINKS libs...])
# One static library per subsystem from every .cpp below its folder; an empty
# folder gives an interface library so that later subsystems can link it already.
# PRIVATE_LINKS are used by the subsystem's sources only: their headers and
# compile settings do not reach the subsystems above. Only a SYSTEM_LAYER subsystem
# may include SDL, Vulkan or libyaml; the others compile against the guard headers.
function(vek_add_subsystem name)
  cmake_parse_arguments(ARG "SYSTEM_LAYER" "DIR" "EXCLUDE;LINKS;PRIVATE_LINKS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${ARG_DIR}/*.cpp ${CMAKE_SOURCE_DIR}/${ARG_DIR}/*.c)
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "/${ex}$")
  endforeach()
  if(srcs)
    add_library(vek_${name} STATIC ${srcs})
    target_link_libraries(vek_${name} PUBLIC vek_flags ${ARG_LINKS})
    if(ARG_PRIVATE_LINKS)
      target_link_libraries(vek_${name} PRIVATE ${ARG_PRIVATE_LINKS})
    endif()
    if(NOT ARG_SYSTEM_LAYER)
      target_include_directories(vek_${name} BEFORE PRIVATE ${VEK_LAYERING_GUARD_DIR})
    endif()
  else()
    add_library(vek_${name} INTERFACE)
    target_link_libraries(vek_${name} INTERFACE vek_flags ${ARG_LINKS} ${ARG_PRIVATE_LINKS})
  endif()
endfunction()
