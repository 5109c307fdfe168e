// The fuzz targets linked into the one fuzz executable (tests/fuzz/main/fuzz_dispatch.cpp).
// The table is written by the build (cmake/VekTests.cmake) from the files in tests/fuzz/.
#pragma once

#include <cstddef>
#include <cstdint>

struct VekFuzzTarget {
    const char* name;                                     // e.g. "yaml_fuzz", the file's name
    int (*test_one_input)(const uint8_t* data, size_t size);
    int (*initialize)(int* argc, char*** argv);           // null when the target has none
};

extern const VekFuzzTarget kVekFuzzTargets[];
extern const size_t kVekFuzzTargetCount;

// The target of that name, or null.
const VekFuzzTarget* VekFuzz_FindTarget(const char* name);
