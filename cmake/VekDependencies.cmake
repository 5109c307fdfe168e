# Third-party libraries, all from the distribution's packages (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
add_library(vek_dep_sdl2 INTERFACE)
target_link_libraries(vek_dep_sdl2 INTERFACE PkgConfig::SDL2 Threads::Threads)

find_package(Vulkan REQUIRED)
add_library(vek_dep_vulkan INTERFACE)
target_link_libraries(vek_dep_vulkan INTERFACE Vulkan::Vulkan)

pkg_check_modules(YAML REQUIRED IMPORTED_TARGET yaml-0.1)
add_library(vek_dep_yaml INTERFACE)
target_link_libraries(vek_dep_yaml INTERFACE PkgConfig::YAML)

pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
add_library(vek_dep_zstd INTERFACE)
target_link_libraries(vek_dep_zstd INTERFACE PkgConfig::ZSTD)

pkg_check_modules(FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
add_library(vek_dep_fluidsynth INTERFACE)
target_link_libraries(vek_dep_fluidsynth INTERFACE PkgConfig::FLUIDSYNTH)

pkg_check_modules(SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)
add_library(vek_dep_speexdsp INTERFACE)
target_link_libraries(vek_dep_speexdsp INTERFACE PkgConfig::SPEEXDSP)

# zlib compresses the PNG pictures the tests and the scenario tool write.
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
add_library(vek_dep_zlib INTERFACE)
target_link_libraries(vek_dep_zlib INTERFACE PkgConfig::ZLIB)

pkg_check_modules(CJSON REQUIRED IMPORTED_TARGET libcjson)
add_library(vek_dep_cjson INTERFACE)
target_link_libraries(vek_dep_cjson INTERFACE PkgConfig::CJSON)

pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
add_library(vek_dep_ffmpeg INTERFACE)
target_link_libraries(vek_dep_ffmpeg INTERFACE PkgConfig::FFMPEG)

# stb is header-only; the implementation is compiled once in the platform layer.
find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
add_library(vek_dep_stb INTERFACE)
target_include_directories(vek_dep_stb SYSTEM INTERFACE ${STB_INCLUDE_DIR})

find_path(TINYGLTF_INCLUDE_DIR tiny_gltf.h REQUIRED)
find_library(TINYGLTF_LIBRARY tinygltf REQUIRED)
add_library(vek_dep_tinygltf INTERFACE)
target_include_directories(vek_dep_tinygltf SYSTEM INTERFACE ${TINYGLTF_INCLUDE_DIR})
target_link_libraries(vek_dep_tinygltf INTERFACE ${TINYGLTF_LIBRARY})
