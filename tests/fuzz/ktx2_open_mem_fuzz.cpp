// KTX2 files come from installations: any bytes must open or fail cleanly, and
// every level of what opens must hold at least the bytes its size needs.
#include "assets/ktx2_reader.h"

#include <SDL.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int32_t status = -1;
    ktx2_texture* t = ktx2_open_mem_status(data, size, "fuzz", &status);
    if (!t) {
        if (status != KTX2_STATUS_INVALID && status != KTX2_STATUS_NO_MEMORY) abort();
        return 0;
    }
    if (status != KTX2_STATUS_OK) abort();
    volatile uint32_t sum = 0;
    for (uint32_t level = 0; level < ktx2_level_count(t); ++level) {
        const ktx2_level_data d = ktx2_level(t, level);
        uint64_t expected = 0;
        if (!ktx2_expected_level_size(ktx2_format(t), d.width, d.height, ktx2_face_count(t), &expected)) abort();
        if (d.size < expected) abort();
        for (uint32_t face = 0; face < ktx2_face_count(t); ++face) {
            const ktx2_level_data f = ktx2_level_face(t, level, face);
            // Read the first and last byte an upload of the face would copy.
            if (f.size) sum = sum + f.data[0] + f.data[f.size - 1];
        }
    }
    (void)sum;
    ktx2_close(t);
    return 0;
}
