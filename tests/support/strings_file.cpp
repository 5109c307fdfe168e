/*
 * Puts the offset table first, zero-filled, so the slot after the last string stays the closing
 * zero.
 */
#include "support/strings_file.h"

std::vector<uint8_t> VekStringsFile_Build(const std::vector<std::string>& strings)
{
    std::vector<uint8_t> bytes((strings.size() + 1) * 4, 0);
    for (size_t i = 0; i < strings.size(); ++i) {
        // {"ab", "c"} gives a 12-byte table and the offsets 12 and 15.
        VekStringsFile_SetOffset(bytes, i, (uint32_t)bytes.size());
        bytes.insert(bytes.end(), strings[i].begin(), strings[i].end());
        bytes.push_back(0);
    }
    return bytes;
}

void VekStringsFile_SetOffset(std::vector<uint8_t>& bytes, size_t index, uint32_t offset)
{
    for (int b = 0; b < 4; ++b) bytes[index * 4 + (size_t)b] = (uint8_t)(offset >> (8 * b));
}
