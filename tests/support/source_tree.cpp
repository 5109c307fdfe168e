#include "support/source_tree.h"

// Both are given to this file alone by the build (cmake/VekTests.cmake).
#ifndef VEK_TEST_SOURCE_DIR
#error "VEK_TEST_SOURCE_DIR is set by the build"
#endif
#ifndef VEK_TEST_BUILD_DIR
#error "VEK_TEST_BUILD_DIR is set by the build"
#endif

std::string VekTest_SourcePath(const std::string& relative) { return std::string(VEK_TEST_SOURCE_DIR) + "/" + relative; }

std::string VekTest_BuildPath(const std::string& relative) { return std::string(VEK_TEST_BUILD_DIR) + "/" + relative; }
