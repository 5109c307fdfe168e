// Decodes arbitrary bytes as one block-coded stream frame against a patterned previous
// frame, twice (the second time against the first result). Reads past the data or
// writes past either frame show up here.
#include "game/frontend/filmcodec.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 128000)
        return 0;
    std::vector<uint8_t> last(FILMCODEC_FRAME_BYTES), cur(FILMCODEC_FRAME_BYTES);
    for (int i = 0; i < FILMCODEC_FRAME_BYTES; ++i)
        last[i] = uint8_t(i * 31 + 7);
    cur = last;
    std::vector<uint8_t> exact(data, data + size);
    drawstrm_Convert_Frame_To_Palette(last.data(), exact.data(), uint32_t(size), cur.data());
    drawstrm_Convert_Frame_To_Palette(last.data(), exact.data(), uint32_t(size), cur.data());
    if (memcmp(last.data(), cur.data(), FILMCODEC_FRAME_BYTES) != 0)
        __builtin_trap();
    return 0;
}
