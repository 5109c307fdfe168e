// Builds the bytes of a strings file: little-endian u32 offsets from the file's start,
// a zero offset, then the NUL-terminated strings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> VekStringsFile_Build(const std::vector<std::string>& strings);
// Overwrites offset `index` of built bytes.
void VekStringsFile_SetOffset(std::vector<uint8_t>& bytes, size_t index, uint32_t offset);
