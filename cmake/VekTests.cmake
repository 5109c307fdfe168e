find_package(GTest REQUIRED)
include(GoogleTest)

# Test support: every .cpp under tests/ that is not a test, a fuzz target or the
# test main (fixture builders, fakes). It must not depend on GoogleTest, so the
# fuzz targets can use it too.
file(GLOB_RECURSE VEK_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.cpp)
list(FILTER VEK_TEST_SUPPORT_SOURCES EXCLUDE REGEX "(_test|_fuzz)\\.cpp$")
list(FILTER VEK_TEST_SUPPORT_SOURCES EXCLUDE REGEX "/test_main\\.cpp$")
add_library(vek_test_support STATIC ${VEK_TEST_SUPPORT_SOURCES})
target_include_directories(vek_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(vek_test_support PUBLIC ${VEK_ALL_LIBS} vek_dep_stb)

add_library(vek_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)
target_link_libraries(vek_test_main PUBLIC vek_test_support GTest::gtest GTest::gmock)

# One executable per test file, named after its folder and file, so a broken
# test file never hides the others.
file(GLOB_RECURSE VEK_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
foreach(src ${VEK_TEST_SOURCES})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${src})
  string(REGEX REPLACE "\\.cpp$" "" name ${rel})
  string(REPLACE "/" "_" name ${name})
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE vek_test_main)
  add_dependencies(${name} vek_shaders vek_resources)
  # Tests that open windows share one X server (its pointer, focus and
  # fullscreen state): they take the display one at a time.
  file(READ ${src} content)
  set(extra_props)
  if(content MATCHES "Nimbra_WindowInit|Nimbra_MainWindow|Nimbra_Init\\(|SDL_CreateWindow|SDL_WarpMouse|SDL_INIT_VIDEO")
    set(extra_props RESOURCE_LOCK display LABELS display)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES TIMEOUT 300 ${extra_props})
endforeach()

# libFuzzer targets: tests/fuzz/<name>_fuzz.cpp. Each runs briefly as a test.
if(VEK_FUZZ)
  set(VEK_FUZZ_SECONDS 10 CACHE STRING "Seconds each fuzz target runs in the test suite")
  file(GLOB VEK_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
  foreach(src ${VEK_FUZZ_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE vek_test_support)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
    file(MAKE_DIRECTORY ${corpus})
    add_test(NAME fuzz.${name}
      COMMAND ${name} -max_total_time=${VEK_FUZZ_SECONDS} -rss_limit_mb=4096 -print_final_stats=0 ${corpus})
    set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 600 LABELS fuzz)
  endforeach()
endif()
