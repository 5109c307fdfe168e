// Loads arbitrary bytes as the flight music bank and pages every entry: the loader
// never keeps more than a page's bytes of an entry, nothing is written outside the
// play buffer's two pages, and every entry found by name is a whole sound.
#include "game/flight/support/storage_fake.h"
#include "ozmel/fmusic.h"
#include "ozmel/oz_files.h"
#include "ravik/xmem.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FlightStorageFake* storage = new FlightStorageFake();
    static uint8_t buffer[FMUSIC_BUFFER_BYTES];
    if (size > (1u << 20)) {
        return 0;
    }
    storage->put(1, "adlib.rxa", std::vector<uint8_t>(data, data + size));
    std::memset(buffer + 2 * FMUSIC_PAGE_BYTES, 0xA5, FMUSIC_BUFFER_BYTES - 2 * FMUSIC_PAGE_BYTES);
    fmusic_allocmusicbuffer();
    music_buffer = buffer;
    int32_t loaded = fmusic_loadmusic("adlib.rxa");
    if (loaded < 0 || loaded > FMUSIC_MAX_ENTRIES || loaded != num_music) {
        __builtin_trap();
    }
    for (uint16_t i = 0; i < num_music + 2; ++i) {
        fmusic_PageSound(i);
        void* page = fmusic_GetPagedSound(i);
        if (i < num_music && music_handle[i] > 0) {
            if (page == nullptr || music_size[i] > FMUSIC_PAGE_BYTES ||
                OzFiles_CheckSoundBytes(page, music_size[i]) != 0) {
                __builtin_trap();
            }
            char name[FMUSIC_NAME_BYTES];
            std::memcpy(name, music_name[i], sizeof(name));
            int id = fmusic_fmLoadSound(name);
            if (id < FMUSIC_FIRST_ID || id > FMUSIC_FIRST_ID + i) {
                __builtin_trap();
            }
        } else if (page != nullptr) {
            __builtin_trap();
        }
    }
    for (int i = 2 * FMUSIC_PAGE_BYTES; i < FMUSIC_BUFFER_BYTES; ++i) {
        if (buffer[i] != 0xA5) {
            __builtin_trap();
        }
    }
    fmusic_freemusic();
    music_buffer = nullptr;
    xmem_Close_Memory();
    return 0;
}
