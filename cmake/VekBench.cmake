find_package(benchmark REQUIRED)
# One executable per bench/<name>_bench.cpp; run by hand, never by the tests.
file(GLOB VEK_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*_bench.cpp)
foreach(src ${VEK_BENCH_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  # Benchmarks of the platform layer drive SDL directly.
  target_link_libraries(${name} PRIVATE ${VEK_TOOL_LIBS} vek_dep_sdl2 benchmark::benchmark
    benchmark::benchmark_main)
  # Benchmarks that start the platform load the shaders and resources beside them.
  add_dependencies(${name} vek_shaders vek_resources)
  # The FluidSynth benchmark drives FluidSynth straight as its baseline.
  if(name STREQUAL "fluidsynth_render_bench")
    target_link_libraries(${name} PRIVATE vek_dep_fluidsynth)
  endif()
  if(TARGET vek_test_support)
    target_link_libraries(${name} PRIVATE vek_test_support)
  endif()
  # The scene frame benchmark runs the scene demo of the test support (built here
  # when the tests are not).
  if(name STREQUAL "scene_frame_bench")
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    if(NOT TARGET vek_test_support)
      target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/scene/support/scene_demo.cpp
        ${CMAKE_SOURCE_DIR}/tests/scene/support/scene_model.cpp
        ${CMAKE_SOURCE_DIR}/tests/assets/support/flight_glb_builder.cpp)
    endif()
  endif()
  # The remastered flight frame benchmark flies the harness and draws its snapshot with
  # the synthetic flight installations of the tests, against the scene demo's frame.
  # The model cache benchmark's warm-up runs the flight renderer on the same synthetic
  # installations.
  if(name STREQUAL "remaster_flight_bench" OR name STREQUAL "model_cache_bench")
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE vek_flight_harness)
    if(NOT TARGET vek_test_support)
      target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/scene/support/scene_demo.cpp
        ${CMAKE_SOURCE_DIR}/tests/scene/support/scene_model.cpp
        ${CMAKE_SOURCE_DIR}/tests/assets/support/flight_glb_builder.cpp
        ${CMAKE_SOURCE_DIR}/tests/assets/support/catalog_builder.cpp
        ${CMAKE_SOURCE_DIR}/tests/support/case_watch.cpp
        ${CMAKE_SOURCE_DIR}/tests/assets/support/classic_art_builder.cpp
        ${CMAKE_SOURCE_DIR}/tests/platform/support/gpu_recorder.cpp
        ${CMAKE_SOURCE_DIR}/tests/platform/support/vfs_roots.cpp
        ${CMAKE_SOURCE_DIR}/tests/support/heap_meter.cpp
        ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cpp
        ${CMAKE_SOURCE_DIR}/tests/remaster/flight/support/flight_install.cpp
        ${CMAKE_SOURCE_DIR}/tests/remaster/support/cockpit_install.cpp
        ${CMAKE_SOURCE_DIR}/tests/remaster/flight/support/flight_pass.cpp
        ${CMAKE_SOURCE_DIR}/tests/remaster/flight/support/remaster_probe.cpp
        ${CMAKE_SOURCE_DIR}/tests/remaster/scene2d/support/scene2d_fixtures.cpp
        ${CMAKE_SOURCE_DIR}/tests/remaster/support/frontend_snapshot.cpp
        ${CMAKE_SOURCE_DIR}/tests/remaster/support/cockpit_install.cpp)
    endif()
  endif()
  # The glTF load benchmark builds its models with the tests' flight model builder.
  if(name STREQUAL "gltf_load_bench")
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    if(NOT TARGET vek_test_support)
      target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/assets/support/flight_glb_builder.cpp)
    endif()
  endif()
  # The OPT benchmarks build their files with the tests' OPT writers.
  if(name STREQUAL "opt_graph_bench" OR name STREQUAL "opt_shared_faces_bench")
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    if(NOT TARGET vek_test_support)
      target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/assets/support/opt_writer.cpp
        ${CMAKE_SOURCE_DIR}/tests/assets/support/opt_craft.cpp)
    endif()
  endif()
  # The model cache benchmark writes its installation with the tests' OPT writers into a
  # temporary folder of four file-system roots.
  if(name STREQUAL "model_cache_bench")
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    if(NOT TARGET vek_test_support)
      target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/assets/support/opt_writer.cpp
        ${CMAKE_SOURCE_DIR}/tests/assets/support/opt_craft.cpp ${CMAKE_SOURCE_DIR}/tests/platform/support/vfs_roots.cpp
        ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cpp)
    endif()
  endif()
  # The BC7 benchmark builds its pictures with the tests' photograph-like image
  # builder and writes PNG files for the outside encoder.
  if(name STREQUAL "bc7_quality_bench")
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE vek_dep_stb)
    if(NOT TARGET vek_test_support)
      target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/assets/support/photo_images.cpp)
    endif()
  endif()
  # The flight benchmarks run scenario flights.
  if(name MATCHES "^flight_")
    target_link_libraries(${name} PRIVATE vek_flight_harness)
  endif()
  # The start-up benchmark starts the whole program on the generated installation of the
  # program tests (its builders are built here when the tests are not); it starts the
  # program itself and reads the screen from the X server.
  if(name STREQUAL "startup_bench")
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE vek_flight_harness)
    add_dependencies(${name} vek)
    if(NOT TARGET vek_test_support)
      pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
      pkg_check_modules(XEXT REQUIRED IMPORTED_TARGET xext)
      target_sources(${name} PRIVATE ${VEK_GENERATED_INSTALL_SOURCES}
        ${CMAKE_SOURCE_DIR}/tests/app/support/first_picture.cpp)
      target_link_libraries(${name} PRIVATE PkgConfig::X11 PkgConfig::XEXT)
    endif()
  endif()
endforeach()
