// The Creative Voice 1.20 conversion on arbitrary bytes: it stays inside the given
// length, and a converted file is an intact 1.10 file that a second call leaves alone.
#include "game/sound/vek_frontend_voice.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    bytes.reserve(1);  // never a null buffer, also for no bytes
    int64_t length = (int64_t)size;
    uint32_t rate = 0;
    int32_t rc = VekVocCompat_PrepareOzmel(bytes.data(), &length, &rate);
    if (rc == 1) {
        if (length < 33 || length > (int64_t)size || rate == 0) abort();
        int64_t again = length;
        uint32_t rate2 = 0;
        if (VekVocCompat_PrepareOzmel(bytes.data(), &again, &rate2) != 0 || again != length) abort();
    } else if (length != (int64_t)size || rate != 0 || (size > 0 && std::memcmp(bytes.data(), data, size) != 0)) {
        abort();
    }
    return 0;
}
