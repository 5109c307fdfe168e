// The layout rules of the KTX 2.0 container that an outside validator applies to a
// file, checked field by field: header values, the data format descriptor right
// after the level index, key/value and supercompression global data placement, the
// level index inside the file, levels smallest first with the alignment the
// supercompression scheme asks for (a multiple of the texel block and of 4 for raw
// levels, none for supercompressed ones), zero padding and level sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Every broken rule, one line each; empty for a file that follows them all.
std::vector<std::string> VekKtx2_LayoutProblems(const uint8_t* file, size_t size);
