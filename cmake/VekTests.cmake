find_package(GTest REQUIRED)
include(GoogleTest)

# Test support: every .cpp under tests/ that is not a test, a fuzz target or the
# test main (fixture builders, fakes). It must not depend on GoogleTest, so the
# fuzz targets can use it too.
file(GLOB_RECURSE VEK_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.cpp)
list(FILTER VEK_TEST_SUPPORT_SOURCES EXCLUDE REGEX "(_test|_fuzz)\\.cpp$")
list(FILTER VEK_TEST_SUPPORT_SOURCES EXCLUDE REGEX "/test_main\\.cpp$")
# Compiled into each executable instead (vek_layers_installed, CMakeLists.txt).
list(FILTER VEK_TEST_SUPPORT_SOURCES EXCLUDE REGEX "/layers_installed\\.cpp$")
list(FILTER VEK_TEST_SUPPORT_SOURCES EXCLUDE REGEX "/tests/runner/")
# The fuzz executable's own sources (the target table and its dispatcher).
list(FILTER VEK_TEST_SUPPORT_SOURCES EXCLUDE REGEX "/tests/fuzz/main/")
# The flight scenario harness is its own library (see CMakeLists.txt).
list(REMOVE_ITEM VEK_TEST_SUPPORT_SOURCES ${VEK_FLIGHT_HARNESS_SOURCES})
add_library(vek_test_support STATIC ${VEK_TEST_SUPPORT_SOURCES})
# The checkout and the build tree, for the tests' data files and the build's tools; given
# to the one file that reports them, so no other object depends on where the trees lie.
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/support/source_tree.cpp PROPERTIES
  COMPILE_DEFINITIONS "VEK_TEST_SOURCE_DIR=\"${CMAKE_SOURCE_DIR}\";VEK_TEST_BUILD_DIR=\"${CMAKE_BINARY_DIR}\"")
target_include_directories(vek_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(vek_test_support PUBLIC vek_flight_harness ${VEK_TOOL_LIBS} vek_dep_stb)

# The outside KTX2 reader and glTF validator (npm packages pinned by their lock file)
# in the build tree, installed through the user's cache folder: npm runs only when the
# lock file changed. A build that cannot install them warns and goes on.
set(VEK_OUTSIDE_TOOLS_DIR ${CMAKE_SOURCE_DIR}/tests/tools/ktx-parse)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/tools/ktx-parse/package-lock.json
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/outside_tools.sh ${VEK_OUTSIDE_TOOLS_DIR}
    ${CMAKE_BINARY_DIR}/tools/ktx-parse ktx-parse/package.json
  DEPENDS ${VEK_OUTSIDE_TOOLS_DIR}/package.json ${VEK_OUTSIDE_TOOLS_DIR}/package-lock.json
    ${CMAKE_SOURCE_DIR}/scripts/outside_tools.sh ${CMAKE_SOURCE_DIR}/scripts/npm_tool.sh
  COMMENT "Placing the outside npm tools of the tests"
  VERBATIM)
add_custom_target(outside_tools ALL DEPENDS ${CMAKE_BINARY_DIR}/tools/ktx-parse/package-lock.json)

# The launcher of every test case (see tests/runner/vek_test_runner.cpp): built
# without sanitizers and linked statically, it starts once per case (some 4500 starts
# a run: a static start skips loading and relocating the C++ library, half its cost).
add_executable(vek_test_runner ${CMAKE_SOURCE_DIR}/tests/runner/vek_test_runner.cpp)
target_link_options(vek_test_runner PRIVATE -static)
add_test(NAME runner.cases
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/runner/runner_cases.sh ${VEK_BIN_DIR}/vek_test_runner)

# The test main is compiled into each executable: it knows whether its tests may
# use the X display.
set(VEK_TEST_MAIN ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)

# One executable per test folder (tests/platform -> platform_tests), and a second
# one for the folder's display tests (files named *_display_test.cpp ->
# platform_display_tests). Every test case is still registered with CTest by its
# own name and runs in its own process, so failures and filters stay per test.
#
# Display tests open windows on the one X server of the test run (its pointer,
# focus and fullscreen state) or render through the swapchain: they carry the
# `display` label and take the display one at a time. Every other test runs with
# no X display at all (the test main removes DISPLAY), so a window test put in a
# plain test file fails at once instead of racing the display tests.
file(GLOB_RECURSE VEK_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
set(VEK_TEST_GROUPS)
foreach(src ${VEK_TEST_SOURCES})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${src})
  get_filename_component(dir ${rel} DIRECTORY)
  string(REPLACE "/" "_" group "${dir}")
  if(group STREQUAL "")
    set(group "top")
  endif()
  if(src MATCHES "_display_test\\.cpp$")
    set(group "${group}_display")
  else()
    # Safety net for a window test that was not named as one.
    file(READ ${src} content)
    if(content MATCHES "Nimbra_WindowInit|Nimbra_MainWindow|Nimbra_Init\\(|SDL_CreateWindow|SDL_WarpMouse|SDL_INIT_VIDEO")
      message(WARNING "${rel} opens a window but is not named *_display_test.cpp; it is run as a display test")
      set(group "${group}_display")
    endif()
  endif()
  list(APPEND VEK_TEST_GROUPS ${group})
  list(APPEND VEK_TEST_GROUP_${group} ${src})
endforeach()
if(VEK_TEST_GROUPS)
  list(REMOVE_DUPLICATES VEK_TEST_GROUPS)
endif()

# The precompiled GoogleTest header of the test executables, made by two small
# targets with exactly their compile flags: one for the plain executables and one for
# the display ones (their flags differ by VEK_TEST_USES_DISPLAY). The executables
# take it from there, so it is made twice instead of once per executable, and none of
# them waits for another executable to be built first.
if(NOT EXISTS ${CMAKE_BINARY_DIR}/vek_test_pch.cpp)
  file(WRITE ${CMAKE_BINARY_DIR}/vek_test_pch.cpp "// Owner of the tests' precompiled header.\n")
endif()
foreach(kind plain display)
  add_library(vek_test_pch_${kind} OBJECT ${CMAKE_BINARY_DIR}/vek_test_pch.cpp)
  target_link_libraries(vek_test_pch_${kind} PRIVATE vek_test_support GTest::gtest GTest::gmock)
  set_target_properties(vek_test_pch_${kind} PROPERTIES VEK_TEST_CODE ON)
  target_compile_options(vek_test_pch_${kind} PRIVATE -O0)
  target_precompile_headers(vek_test_pch_${kind} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endforeach()
target_compile_definitions(vek_test_pch_display PRIVATE VEK_TEST_USES_DISPLAY=1)

foreach(group ${VEK_TEST_GROUPS})
  set(name ${group}_tests)
  add_executable(${name} ${VEK_TEST_MAIN} ${VEK_TEST_GROUP_${group}})
  target_link_libraries(${name} PRIVATE vek_test_support GTest::gtest GTest::gmock)
  # Test code itself is compiled for speed of building: no optimisation and no
  # fuzzer coverage (the code under test keeps both), sanitizers still on.
  set_target_properties(${name} PROPERTIES VEK_TEST_CODE ON)
  target_compile_options(${name} PRIVATE -O0)
  # The precompiled GoogleTest header is made once for all plain test executables
  # and once for all display ones (see below).
  if(group MATCHES "_display$")
    target_precompile_headers(${name} REUSE_FROM vek_test_pch_display)
  else()
    target_precompile_headers(${name} REUSE_FROM vek_test_pch_plain)
  endif()
  add_dependencies(${name} vek_shaders vek_test_shaders vek_resources)
  if(group MATCHES "_display$")
    set(props RESOURCE_LOCK display LABELS display)
    target_compile_definitions(${name} PRIVATE VEK_TEST_USES_DISPLAY=1)
  else()
    set(props)
  endif()
  # Every case is launched through the test runner: alone in its own process in
  # a plain ctest run, from a shard run once per process in the test command.
  set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR ${VEK_BIN_DIR}/vek_test_runner)
  add_dependencies(${name} vek_test_runner)
  # The application's window tests start the real program and play it through to the
  # end of a mission (the VEK98 one about a quarter of an hour under the sanitizers):
  # allow them more than the others.
  if(group STREQUAL "app_display")
    set(case_timeout 1800)
  else()
    set(case_timeout 300)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${case_timeout} ${props})
endforeach()

# The executables whose cases the test command runs in shards through the runner
# (scripts/test.sh); any other test executable is run by CTest alone, once.
set(VEK_SHARDED_TESTS "")
foreach(group ${VEK_TEST_GROUPS})
  string(APPEND VEK_SHARDED_TESTS "${group}_tests\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/sharded-tests.txt "${VEK_SHARDED_TESTS}")

# The lock-free rings between the music engine and its PCM thread once more under
# ThreadSanitizer: only the ring sources and their stress test, built without the
# project's flags (ThreadSanitizer does not mix with AddressSanitizer).
if(VEK_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(ozmel_ring_tsan_tests ${CMAKE_SOURCE_DIR}/tests/ozmel/oz_ring_stress_test.cpp
    ${CMAKE_SOURCE_DIR}/src/ozmel/oz_midi_queue.cpp ${CMAKE_SOURCE_DIR}/src/ozmel/oz_wave_ring.cpp)
  target_include_directories(ozmel_ring_tsan_tests PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(ozmel_ring_tsan_tests PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(ozmel_ring_tsan_tests PRIVATE -fsanitize=thread)
  target_link_libraries(ozmel_ring_tsan_tests PRIVATE GTest::gtest GTest::gtest_main)
  add_test(NAME ozmel_ring_tsan COMMAND ozmel_ring_tsan_tests)
  set_tests_properties(ozmel_ring_tsan PROPERTIES TIMEOUT 300 ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1")
endif()

# The CD-audio emulation's worker thread once more under ThreadSanitizer: the WinMM
# tests (a play superseding another, a request storm ended by the shut-down) with the
# emulation, the decoder and the platform modules they use, without the project's
# flags.
if(VEK_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(dx_tsan_tests ${CMAKE_SOURCE_DIR}/tests/dx/nimbra_winmm_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/dx/support/cd_tracks.cpp
    ${CMAKE_SOURCE_DIR}/tests/dx/support/recording_mixer.cpp
    ${CMAKE_SOURCE_DIR}/tests/ozmel/support/wave_builder.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cpp ${CMAKE_SOURCE_DIR}/tests/support/test_hooks.cpp
    ${VEK_TEST_MAIN} ${CMAKE_SOURCE_DIR}/src/dx/nimbra_winmm.cpp ${CMAKE_SOURCE_DIR}/src/dx/nimbra_audio_decoder.cpp
    ${CMAKE_SOURCE_DIR}/src/dx/nimbra_ffmpeg_vfs.cpp ${CMAKE_SOURCE_DIR}/src/dx/nimbra_dx_audio.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/nimbra_thread.cpp ${CMAKE_SOURCE_DIR}/src/platform/nimbra_log.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/nimbra_dialog.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/nimbra_vfs.cpp ${CMAKE_SOURCE_DIR}/src/platform/nimbra_iso.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/nimbra_input_file.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/nimbra_audio.cpp ${CMAKE_SOURCE_DIR}/src/platform/nimbra_audio_mix.cpp)
  target_include_directories(dx_tsan_tests PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(dx_tsan_tests PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(dx_tsan_tests PRIVATE -fsanitize=thread)
  target_link_libraries(dx_tsan_tests PRIVATE vek_dep_sdl2 vek_dep_ffmpeg GTest::gtest)
  # Built without the classic library: its test main resets only the test hooks.
  target_compile_definitions(dx_tsan_tests PRIVATE VEK_TEST_WITHOUT_LIBRARY=1)
  add_test(NAME dx_tsan COMMAND dx_tsan_tests)
  set_tests_properties(dx_tsan PROPERTIES TIMEOUT 300
    ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1;SDL_AUDIODRIVER=dummy")
endif()

# libFuzzer targets: tests/fuzz/<name>_fuzz.cpp. All of them share one fixed
# budget of wall time in the test command: scripts/test.sh sets VEK_FUZZ_SECONDS
# (decimals allowed) per target from the number of targets and of cores, so adding a
# target does not add minutes; tests/runner/fuzz_for.sh holds each target to its
# share. A longer run of one target is `scripts/fuzz.sh TARGET SECONDS`.
#
# The targets are linked into one executable, vek_fuzz (one link instead of one per
# target): each file's entry points are renamed after it, a table of them is written
# here, and bin/<name> is a link to vek_fuzz that picks the target by the name it was
# started as (tests/fuzz/main/fuzz_dispatch.cpp). The files are compiled in the unity
# batches of cmake/unity-batches.txt like the tests; a file on no line (a new one) is
# compiled alone and still renamed, so no target depends on the list.
if(VEK_FUZZ)
  file(GLOB VEK_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
  set(table "// Written by cmake/VekTests.cmake: the targets of tests/fuzz/.\n")
  string(APPEND table "#include \"fuzz/main/fuzz_targets.h\"\n\n")
  set(rows "")
  set(links "")
  foreach(src ${VEK_FUZZ_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    # The renaming is the file's own: in a unity batch (cmake/unity-batches.txt) it is
    # written around the file's #include instead, so the targets share batches.
    set(renames "LLVMFuzzerTestOneInput=VekFuzz_${name}_TestOneInput;LLVMFuzzerInitialize=VekFuzz_${name}_Initialize")
    set_source_files_properties(${src} PROPERTIES COMPILE_DEFINITIONS "${renames}"
      VEK_UNITY_OWN_DEFINITIONS "${renames}")
    string(APPEND table "extern \"C\" int VekFuzz_${name}_TestOneInput(const uint8_t*, size_t);\n")
    file(READ ${src} content)
    if(content MATCHES "LLVMFuzzerInitialize")
      string(APPEND table "extern \"C\" int VekFuzz_${name}_Initialize(int*, char***);\n")
      string(APPEND rows "    {\"${name}\", VekFuzz_${name}_TestOneInput, VekFuzz_${name}_Initialize},\n")
    else()
      string(APPEND rows "    {\"${name}\", VekFuzz_${name}_TestOneInput, nullptr},\n")
    endif()
    list(APPEND links ${VEK_BIN_DIR}/${name})
    set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
    file(MAKE_DIRECTORY ${corpus})
    add_test(NAME fuzz.${name}
      COMMAND sh -c "exec bash \"$0\" \"\${VEK_FUZZ_SECONDS:-10}\" \"$1\" \"$2\""
        ${CMAKE_SOURCE_DIR}/tests/runner/fuzz_for.sh ${VEK_BIN_DIR}/${name} ${corpus})
    set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 600 LABELS fuzz)
  endforeach()
  string(APPEND table "\nconst VekFuzzTarget kVekFuzzTargets[] = {\n${rows}};\n")
  string(APPEND table "const size_t kVekFuzzTargetCount = sizeof(kVekFuzzTargets) / sizeof(kVekFuzzTargets[0]);\n")
  vek_write_if_changed(${CMAKE_BINARY_DIR}/fuzz_targets.cpp "${table}")
  add_executable(vek_fuzz ${CMAKE_SOURCE_DIR}/tests/fuzz/main/fuzz_dispatch.cpp ${CMAKE_BINARY_DIR}/fuzz_targets.cpp
    ${VEK_FUZZ_SOURCES})
  target_link_libraries(vek_fuzz PRIVATE vek_test_support)
  target_link_options(vek_fuzz PRIVATE -fsanitize=fuzzer)
  # bin/<name> for every target, so each is started by its own name.
  set(link_commands)
  foreach(link ${links})
    get_filename_component(name ${link} NAME)
    list(APPEND link_commands COMMAND ${CMAKE_COMMAND} -E create_symlink vek_fuzz ${name})
  endforeach()
  add_custom_command(OUTPUT ${links} ${link_commands} DEPENDS vek_fuzz WORKING_DIRECTORY ${VEK_BIN_DIR}
    COMMENT "Linking the fuzz targets' names to vek_fuzz" VERBATIM)
  add_custom_target(vek_fuzz_targets ALL DEPENDS ${links})
endif()
