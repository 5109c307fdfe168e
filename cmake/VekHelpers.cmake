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
# instead of once per file. A file on no line is compiled alone. -DVEK_UNITY=OFF
# compiles every file alone.
#
# Each batch is a file of the build tree, unity/TARGET-N.cpp, that includes its files
# by paths relative to itself (so objects do not depend on where the checkout lies);
# it takes the files' place in that one target only (another target that compiles one
# of them, such as a ThreadSanitizer test, still compiles it alone). The batch is
# compiled with its files' own compile options and definitions, which must be the same
# for every file of a batch: a flight source keeps -ffp-contract=off, and it never
# shares a batch with a file compiled without it. The one exception are the definitions
# a file names in its source property VEK_UNITY_OWN_DEFINITIONS (the fuzz targets'
# renamed entry points, cmake/VekTests.cmake): alone the file has them among its
# COMPILE_DEFINITIONS; in a batch they are left out of the batch's definitions and
# written into the batch as #define before the file's #include and #undef after it.
option(VEK_UNITY "Compile the batches of cmake/unity-batches.txt as one source each" ON)
function(vek_apply_unity_batches)
  set(list ${CMAKE_SOURCE_DIR}/cmake/unity-batches.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  set(dir ${CMAKE_BINARY_DIR}/unity)
  if(NOT VEK_UNITY OR NOT EXISTS ${list})
    file(REMOVE_RECURSE ${dir})
    return()
  endif()
  file(STRINGS ${list} lines REGEX "^[A-Za-z0-9_]+ ")
  set(wanted)
  foreach(line ${lines})
    string(REPLACE " " ";" words "${line}")
    list(POP_FRONT words target)
    if(NOT TARGET ${target})
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    # The files of the batch that are still the target's own sources.
    set(present)
    foreach(file ${words})
      if(${CMAKE_SOURCE_DIR}/${file} IN_LIST sources)
        list(APPEND present ${CMAKE_SOURCE_DIR}/${file})
      endif()
    endforeach()
    list(LENGTH present count)
    if(count LESS 2)
      continue()
    endif()
    # A batch of a layer's sources stays in one folder: it is compiled against that one
    # layer's guard (cmake/VekLayers.cmake) and with that folder's compile options.
    set(folders)
    foreach(file ${present})
      get_filename_component(folder ${file} DIRECTORY)
      list(APPEND folders ${folder})
    endforeach()
    list(REMOVE_DUPLICATES folders)
    list(LENGTH folders folder_count)
    string(FIND "${present}" "${CMAKE_SOURCE_DIR}/src/" at)
    if(folder_count GREATER 1 AND at GREATER -1)
      list(JOIN words " " text)
      message(FATAL_ERROR "cmake/unity-batches.txt: the batch of ${target} \"${text}\" mixes folders")
    endif()
    set(first "")
    set(text "// Written by the build (cmake/VekHelpers.cmake): one unity batch of ${target}.\n")
    foreach(file ${present})
      get_source_file_property(own ${file} VEK_UNITY_OWN_DEFINITIONS)
      if(own STREQUAL "NOTFOUND")
        set(own "")
      endif()
      foreach(prop COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
        get_source_file_property(value ${file} ${prop})
        if(prop STREQUAL "COMPILE_DEFINITIONS" AND own AND NOT value STREQUAL "NOTFOUND")
          list(REMOVE_ITEM value ${own})
          if(value STREQUAL "")
            set(value NOTFOUND)
          endif()
        endif()
        if(first STREQUAL "")
          set(batch_${prop} "${value}")
        elseif(NOT value STREQUAL batch_${prop})
          message(FATAL_ERROR "cmake/unity-batches.txt: ${file} and ${first} have different ${prop} "
            "and cannot be compiled as one; put them on different lines")
        endif()
      endforeach()
      if(first STREQUAL "")
        set(first ${file})
      endif()
      file(RELATIVE_PATH rel ${dir} ${file})
      set(undefs "")
      foreach(definition ${own})
        string(FIND "${definition}" "=" at)
        if(at LESS 0)
          set(macro_name "${definition}")
          set(macro_value 1)
        else()
          string(SUBSTRING "${definition}" 0 ${at} macro_name)
          math(EXPR at "${at} + 1")
          string(SUBSTRING "${definition}" ${at} -1 macro_value)
        endif()
        string(APPEND text "#define ${macro_name} ${macro_value}\n")
        string(APPEND undefs "#undef ${macro_name}\n")
      endforeach()
      string(APPEND text "#include \"${rel}\"\n${undefs}")
    endforeach()
    if(NOT DEFINED batch_n_${target})
      set(batch_n_${target} 0)
    endif()
    math(EXPR batch_n_${target} "${batch_n_${target}} + 1")
    set(batch ${dir}/${target}-${batch_n_${target}}.cpp)
    vek_write_if_changed(${batch} "${text}")
    list(APPEND wanted ${batch})
    list(REMOVE_ITEM sources ${present})
    list(APPEND sources ${batch})
    set_target_properties(${target} PROPERTIES SOURCES "${sources}")
    # GCC takes a type a batch's file declares for one declared in a header, and warns
    # that one of its fields uses the file's anonymous namespace: in a batch the type is
    # still seen by one compile only.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      if(batch_COMPILE_OPTIONS STREQUAL "NOTFOUND")
        set(batch_COMPILE_OPTIONS "")
      endif()
      list(APPEND batch_COMPILE_OPTIONS -Wno-subobject-linkage)
    endif()
    foreach(prop COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
      if(NOT batch_${prop} STREQUAL "NOTFOUND")
        set_source_files_properties(${batch} PROPERTIES ${prop} "${batch_${prop}}")
      endif()
    endforeach()
  endforeach()
  # Batches of an earlier list that are gone.
  file(GLOB present_files ${dir}/*.cpp)
  foreach(f ${present_files})
    if(NOT f IN_LIST wanted)
      file(REMOVE ${f})
    endif()
  endforeach()
endfunction()
