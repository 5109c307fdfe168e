// Checks arbitrary bytes as a sound of known length; when they pass, walks the chunk
// container for every tag it holds and a few indexes, and traps when a chunk the walk
// answers does not lie whole inside the bytes.
#include "ozmel/oz_files.h"
#include "ozmel/oz_utils.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly size bytes, so that any read past them is caught.
    std::vector<uint8_t> bytes(data, data + size);
    const uint8_t* b = bytes.data();
    if (OzFiles_CheckSoundBytes(b, size) != 0 || size < 4) {
        return 0;
    }
    uint32_t kind;
    std::memcpy(&kind, b, 4);
    if (kind == OZ_TAG_CREA) {
        return 0;
    }
    // Tags to look for: the fixed ones and every 4-byte group in the first 64 bytes.
    std::vector<uint32_t> tags = {oz_tag("MTrk"), oz_tag("MDhd"), 0};
    for (size_t at = 8; at + 4 <= size && at < 72; at += 4) {
        uint32_t t;
        std::memcpy(&t, b + at, 4);
        tags.push_back(t);
    }
    for (uint32_t tag : tags) {
        for (int32_t n = -1; n < 6; ++n) {
            const uint8_t* chunk = OzFiles_GotoChunk(nullptr, b, tag, n);
            if (chunk == nullptr) {
                continue;
            }
            if (n < 0 || chunk < b + 8 || (size_t)(chunk - b) + 8 > size) {
                __builtin_trap();
            }
            uint64_t chunk_size = OzUtils_Swap32(chunk + 4);
            if ((uint64_t)(chunk - b) + 8 + chunk_size > size) {
                __builtin_trap();
            }
            uint32_t found;
            std::memcpy(&found, chunk, 4);
            if (found != tag) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
