/*
 * Checks that a music bank file opens; the other calls give fixed answers.
 */
#include "ozmel/fmusic.h"

#include "game/flight/fediskio.h"

uint8_t* music_buffer;

void fmusic_allocmusicbuffer(void) {}

int32_t fmusic_loadmusic(const char* path)
{
    if (!music_buffer) return 0;
    if (!fediskio_tryopenfile(1, path, "rb", 0)) {
        // Later loads now return 0 without trying a file until the pointer is set again.
        music_buffer = nullptr;
        return 0;
    }
    fediskio_tryclosefile(0);
    return 1;
}

int32_t fmusic_freemusic(void) { return -1; }

void fmusic_PageSound(uint16_t) {}

void* fmusic_GetPagedSound(uint16_t) { return nullptr; }

int fmusic_fmLoadSound(const char*) { return 0; }

int fmusic_fmUnloadSound(void) { return 1; }
