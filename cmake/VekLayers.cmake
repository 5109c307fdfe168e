# The layers of the program, lowest first: the one order the build reads.
#
# A layer is one folder directly under src/ and one static library, vek_<layer>, over
# every source below that folder: the folder tree is this table. It includes and links only
# itself and the layers it uses, directly or through them; a call that has to go the
# other way goes through a table of functions the higher layer installs at start-up.
# Any other include is refused twice: at configure time (every file under src/ is
# scanned) and at compile time (a stand-in header that stops the compile). Either way
# the message reads "layer <lower> may not include <path> (layer <higher>)".
#
#   layer      folder     uses
set(VEK_LAYER_TABLE
  "platform   platform"
  "ravik      ravik      platform"
  "services   services   ravik"
  "ozmel      ozmel      platform"
  "dx         dx         platform"
  "assets     assets     services"
  "scene      scene      assets"
  "ui         ui         scene"
  "game       game       services ozmel dx assets"
  "vek98      vek98      game"
  "remaster   remaster   game scene"
  "app        app        vek98 remaster ui"
)

# Reads the table: VEK_LAYERS (in order), VEK_LAYER_<name>_DIR, VEK_LAYER_<name>_USES
# and VEK_LAYER_<name>_ALLOWED (itself and every layer it reaches through its uses).
function(vek_read_layers)
  set(layers)
  foreach(row ${VEK_LAYER_TABLE})
    string(REGEX REPLACE "[ \t]+" ";" fields "${row}")
    list(POP_FRONT fields name dir)
    foreach(use ${fields})
      if(NOT use IN_LIST layers)
        message(FATAL_ERROR "layer ${name} uses ${use}, which is not a layer listed before it")
      endif()
    endforeach()
    set(allowed ${name})
    foreach(use ${fields})
      list(APPEND allowed ${VEK_LAYER_${use}_ALLOWED})
    endforeach()
    list(REMOVE_DUPLICATES allowed)
    set(VEK_LAYER_${name}_DIR ${dir})
    set(VEK_LAYER_${name}_USES ${fields})
    set(VEK_LAYER_${name}_ALLOWED ${allowed})
    if(dir MATCHES "^[^/]+$" AND NOT DEFINED VEK_LAYER_AT_${dir})
      set(VEK_LAYER_AT_${dir} ${name} PARENT_SCOPE)
    else()
      message(FATAL_ERROR "layer ${name}: its folder ${dir} must be one name directly under src/ and its own")
    endif()
    set(VEK_LAYER_AT_${dir} ${name})
    set(VEK_LAYER_${name}_DIR ${dir} PARENT_SCOPE)
    set(VEK_LAYER_${name}_USES ${fields} PARENT_SCOPE)
    set(VEK_LAYER_${name}_ALLOWED ${allowed} PARENT_SCOPE)
    list(APPEND layers ${name})
  endforeach()
  set(VEK_LAYERS ${layers} PARENT_SCOPE)
endfunction()

# The layer a path under src/ belongs to (the one whose folder is its first name), or
# "" for none.
function(vek_layer_of path out)
  set(owner "")
  if(path MATCHES "^([^/]+)/")
    set(owner "${VEK_LAYER_AT_${CMAKE_MATCH_1}}")
  endif()
  set(${out} "${owner}" PARENT_SCOPE)
endfunction()

# Every source (SOURCES) or header (HEADERS) of a layer, as paths under src/.
function(vek_layer_files layer kind out)
  if(kind STREQUAL "SOURCES")
    set(patterns *.cpp *.c)
  else()
    set(patterns *.h *.hpp *.inc)
  endif()
  set(globs)
  foreach(p ${patterns})
    list(APPEND globs ${CMAKE_SOURCE_DIR}/src/${VEK_LAYER_${layer}_DIR}/${p})
  endforeach()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/src ${globs})
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# The refusal message of an include.
function(vek_layer_message lower path higher out)
  set(${out} "layer ${lower} may not include ${path} (layer ${higher})" PARENT_SCOPE)
endfunction()

# Configure time: every folder under src/ is a layer, and every file under src/
# includes only its own layer and the layers it uses. All refused includes are
# reported together.
function(vek_check_layer_includes)
  set(refused)
  file(GLOB entries RELATIVE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/*)
  foreach(entry ${entries})
    if(NOT DEFINED VEK_LAYER_AT_${entry})
      list(APPEND refused "src/${entry}: not the folder of a layer")
    endif()
  endforeach()
  foreach(layer ${VEK_LAYERS})
    vek_layer_files(${layer} SOURCES sources)
    vek_layer_files(${layer} HEADERS headers)
    foreach(f ${sources} ${headers})
      file(STRINGS ${CMAKE_SOURCE_DIR}/src/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(line ${lines})
        if(NOT line MATCHES "\"([^\"]+)\"")
          continue()
        endif()
        set(path ${CMAKE_MATCH_1})
        vek_layer_of(${path} owner)
        if(owner STREQUAL "" OR owner IN_LIST VEK_LAYER_${layer}_ALLOWED)
          continue()
        endif()
        vek_layer_message(${layer} ${path} ${owner} text)
        list(APPEND refused "src/${f}: ${text}")
      endforeach()
    endforeach()
  endforeach()
  if(refused)
    list(JOIN refused "\n  " text)
    message(FATAL_ERROR "Layers and includes against the layer table (cmake/VekLayers.cmake):\n  ${text}")
  endif()
endfunction()

# Compile time: for each layer a folder of stand-in headers, put in front of src/ on
# the layer's include path, holding every header of every layer it does not use; each
# stops the compile with the refusal message. A stand-in is written only when it is
# missing or reads differently, and stand-ins of headers that are gone are removed.
set(VEK_LAYER_GUARD_ROOT ${CMAKE_BINARY_DIR}/layer-guard)
function(vek_write_layer_guards)
  foreach(layer ${VEK_LAYERS})
    vek_layer_files(${layer} HEADERS h)
    set(headers_${layer} ${h})
  endforeach()
  foreach(layer ${VEK_LAYERS})
    set(root ${VEK_LAYER_GUARD_ROOT}/${layer})
    set(wanted)
    foreach(other ${VEK_LAYERS})
      if(other IN_LIST VEK_LAYER_${layer}_ALLOWED)
        continue()
      endif()
      foreach(h ${headers_${other}})
        vek_layer_message(${layer} ${h} ${other} text)
        vek_write_if_changed(${root}/${h} "#error \"${text}\"\n")
        list(APPEND wanted ${h})
      endforeach()
    endforeach()
    file(GLOB_RECURSE present RELATIVE ${root} ${root}/*)
    foreach(p ${present})
      if(NOT p IN_LIST wanted)
        file(REMOVE ${root}/${p})
      endif()
    endforeach()
  endforeach()
endfunction()

# vek_add_layer(name [SYSTEM_LAYER] [EXCLUDE files...] [LINKS libs...]
#               [PRIVATE_LINKS libs...])
# The layer's library: every source of the layer (EXCLUDE names files left out), linked
# to the libraries of the layers it uses and to LINKS (outside libraries). An empty
# layer gives an interface library, so the layers above can link it already.
# PRIVATE_LINKS are used by the layer's sources only: their headers and compile
# settings do not reach the layers above. Only a SYSTEM_LAYER may include SDL, Vulkan
# or libyaml; the others compile against the SDL guard headers (cmake/VekHelpers.cmake)
# as well as their own layer guard.
function(vek_add_layer name)
  cmake_parse_arguments(ARG "SYSTEM_LAYER" "" "EXCLUDE;LINKS;PRIVATE_LINKS" ${ARGN})
  vek_layer_files(${name} SOURCES rel)
  set(srcs)
  foreach(f ${rel})
    get_filename_component(base ${f} NAME)
    if(NOT base IN_LIST ARG_EXCLUDE)
      list(APPEND srcs ${CMAKE_SOURCE_DIR}/src/${f})
    endif()
  endforeach()
  set(links)
  foreach(use ${VEK_LAYER_${name}_USES})
    list(APPEND links vek_${use})
  endforeach()
  if(srcs)
    add_library(vek_${name} STATIC ${srcs})
    target_link_libraries(vek_${name} PUBLIC vek_flags ${links} ${ARG_LINKS})
    if(ARG_PRIVATE_LINKS)
      target_link_libraries(vek_${name} PRIVATE ${ARG_PRIVATE_LINKS})
    endif()
    vek_use_layer_guard(vek_${name} ${name})
    if(NOT ARG_SYSTEM_LAYER)
      target_include_directories(vek_${name} BEFORE PRIVATE ${VEK_LAYERING_GUARD_DIR})
    endif()
  else()
    add_library(vek_${name} INTERFACE)
    target_link_libraries(vek_${name} INTERFACE vek_flags ${links} ${ARG_LINKS} ${ARG_PRIVATE_LINKS})
  endif()
endfunction()

# Compiles a target's own sources with the guard of a layer.
function(vek_use_layer_guard target layer)
  target_include_directories(${target} BEFORE PRIVATE ${VEK_LAYER_GUARD_ROOT}/${layer})
endfunction()
