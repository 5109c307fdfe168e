// Where the checkout and the build tree are, as the build recorded them when it was
// configured: tests find their data files under the checkout and the tools the build
// placed (the outside npm tools) under the build tree, whatever the working folder and
// wherever the build tree lies.
#pragma once

#include <string>

// The checkout's folder joined with `relative` ("tests/ozmel/data/x.txt").
std::string VekTest_SourcePath(const std::string& relative);
// The build tree's folder joined with `relative` ("tools/ktx-parse").
std::string VekTest_BuildPath(const std::string& relative);
