// The paths every reader of outside files must refuse at once, made in a test folder:
// a FIFO (a plain open for reading would wait for a writer for ever), a folder, and a
// sparse file one byte over the reader's cap (refused before a byte of it is read),
// each with a fragment of the reason the refusal gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class VekTempDir;

struct VekHostilePath {
    std::string path;
    std::string reason;
};

// Names "pipe.<extension>", "folder.<extension>" and "over.<extension>" in `dir`; an
// empty list when one cannot be made.
std::vector<VekHostilePath> VekTest_HostilePaths(const VekTempDir& dir, const std::string& extension, uint64_t cap);
