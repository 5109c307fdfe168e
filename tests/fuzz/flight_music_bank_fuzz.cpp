// Loads arbitrary banks and pages every entry. The first byte chooses the bank: the
// input itself, or a bank built from the input's recipe (entry count, index length,
// per entry a name, a declared and a real length, whole or damaged music data), so
// that loadable pieces, oversized and cut entries all come up. Checks: the loader
// never keeps more than a page's bytes of an entry, nothing is written outside the
// play buffer's two pages, every entry found by name is a whole sound, and the pages
// hold the entries they claim.
#include "game/flight/support/storage_fake.h"
#include "game/sound/fmusic.h"
#include "ozmel/oz_files.h"
#include "ravik/xmem.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint32_t byte() { return at < size ? data[at++] : 0; }
    uint32_t word() { return byte() | (byte() << 8); }
};

void put_le32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(v >> (8 * i)));
}
void put_be32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 3; i >= 0; --i) out.push_back((uint8_t)(v >> (8 * i)));
}

// A "MIDI" container of about `size` bytes (at least 20), its size field off by `skew`.
std::vector<uint8_t> music(uint32_t size, int skew)
{
    if (size < 20) size = 20;
    std::vector<uint8_t> out = {'M', 'I', 'D', 'I'};
    put_be32(out, size - 8 + (uint32_t)skew);
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    put_be32(out, size - 16);
    while (out.size() + 4 < size) out.insert(out.end(), {0x00, 0x90, 0x3C, 0x40});
    out.resize(size, 0);
    return out;
}

std::vector<uint8_t> recipe_bank(Input& in)
{
    const uint32_t entries = in.byte() % 160;
    uint32_t index_length = 16 * entries;
    if (in.byte() & 1) index_length = in.word() | (in.byte() << 16);
    std::vector<uint8_t> out = {'R', 'M', 'A', 'P', 'B', 'A', 'N', 'K', 0, 0, 0, 0};
    put_le32(out, index_length);
    out.resize(out.size() + (index_length < 0x20000 ? index_length : 0x20000), 0);
    for (uint32_t e = 0; e < entries && out.size() < (4u << 20); ++e) {
        const uint32_t kind = in.byte();
        const uint32_t size = (kind & 3) == 3 ? 8192 + in.word() : in.word() % 9000;
        std::vector<uint8_t> data = (kind & 4) ? std::vector<uint8_t>(size, (uint8_t)kind) : music(size, (kind >> 3) % 3 - 1);
        out.insert(out.end(), {'M', 'I', 'D', 'I'});
        for (int i = 0; i < 8; ++i) out.push_back((uint8_t)("aBcDeFgH"[i] + (in.byte() % 3)));
        uint32_t declared = (kind & 0x20) ? (uint32_t)data.size() + in.byte() : (uint32_t)data.size();
        put_le32(out, declared);
        out.insert(out.end(), data.begin(), data.end());
    }
    if (in.byte() & 1) out.resize(out.size() - in.word() % (out.size() + 1));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FlightStorageFake* storage = new FlightStorageFake();
    static uint8_t buffer[FMUSIC_BUFFER_BYTES];
    if (size == 0 || size > (1u << 20)) {
        return 0;
    }
    Input in{data + 1, size - 1};
    std::vector<uint8_t> bank = (data[0] & 1) ? recipe_bank(in) : std::vector<uint8_t>(data + 1, data + size);
    storage->put(1, "adlib.rxa", bank);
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
            const void* kept = xmemhdl_Lock_Handle(music_handle[i]);
            if (kept == nullptr || std::memcmp(kept, page, music_size[i]) != 0) {
                __builtin_trap();
            }
            xmemhdl_Unlock_Handle(music_handle[i]);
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
