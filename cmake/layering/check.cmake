# cmake -DCXX=<compiler> -DINCLUDES=<dir>|<dir>... -DSOURCE_DIR=<checkout> -DWORK=<folder>
#       -P check.cmake
# Compiles small sources with the given include folders: SDL, Vulkan and libyaml
# headers must be refused by the layering guard, the platform's public headers must
# compile.
string(REPLACE "|" ";" includes "${INCLUDES}")
set(flags -std=c++20 -fsyntax-only)
foreach(dir ${includes})
  list(APPEND flags -I${dir})
endforeach()
file(MAKE_DIRECTORY ${WORK})

set(refused SDL.h SDL2/SDL.h SDL_scancode.h SDL2/SDL_vulkan.h vulkan/vulkan.h vulkan/vulkan_core.h yaml.h)
foreach(header ${refused})
  file(WRITE ${WORK}/probe.cpp "#include <${header}>\n")
  execute_process(COMMAND ${CXX} ${flags} ${WORK}/probe.cpp
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    message(FATAL_ERROR "<${header}> compiled outside the platform layer")
  endif()
  if(NOT out MATCHES "belong to src/platform")
    message(FATAL_ERROR "<${header}> failed to compile, but not by the layering guard:\n${out}")
  endif()
  message(STATUS "<${header}> refused")
endforeach()

file(GLOB headers RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/platform/*.h)
list(FILTER headers EXCLUDE REGEX "_internal\\.h$")
set(text "")
foreach(header ${headers})
  string(APPEND text "#include \"${header}\"\n")
endforeach()
file(WRITE ${WORK}/platform_headers.cpp "${text}")
execute_process(COMMAND ${CXX} ${flags} ${WORK}/platform_headers.cpp
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "a public platform header does not compile above the platform:\n${out}")
endif()
list(LENGTH headers count)
message(STATUS "${count} public platform headers compile")
