/*
 * Loads a bank of music pieces into handles and copies them on demand into two pages of the play
 * buffer. fmusic_loadmusic reads the header, skips the index and then takes entry after entry,
 * each a 16-byte record followed by its data. A name becomes an id through fmusic_fmLoadSound;
 * fmusic_PageSound must have copied the entry before fmusic_GetPagedSound can give an address.
 * music_buffer has to be set before loading, and num_music bounds the lookups, the paging and the
 * freeing.
 */
#include "game/sound/fmusic.h"

#include "game/flight/fediskio.h"
#include "ozmel/oz_files.h"
#include "services/vek_diagnostics.h"

#include <cstring>

uint8_t* music_buffer;
uint16_t num_music;
char music_name[FMUSIC_MAX_ENTRIES][FMUSIC_NAME_BYTES];
uint16_t music_size[FMUSIC_MAX_ENTRIES];
RavikHandle music_handle[FMUSIC_MAX_ENTRIES];
int32_t music_page_state[2] = {-1, -1};
uint8_t music_age[2];
const uint32_t music_slot_offsets[2] = {0, FMUSIC_PAGE_BYTES};

namespace {

constexpr uint32_t k_header_bytes = 16;
constexpr uint32_t k_chunk_bytes = 64;

uint32_t le32(const uint8_t* p)
{
    // Built byte by byte, so the file's little-endian order is read alike on any host and at any
    // alignment.
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Moves the current file on by length bytes.
bool skip(uint32_t length)
{
    if (length == 0) {
        return true;
    }
    // Origin 1 is SEEK_CUR, so the length counts from the present position.
    return fediskio_StorageOps()->seek(fileptr, (int64_t)length, 1) == 0;
}

void empty_pages(void)
{
    music_page_state[0] = music_page_state[1] = -1;
    music_age[0] = music_age[1] = 0;
}

// Reads one entry's data into a new handle; the entry keeps handle 0 when its data
// cannot be kept. False when the file ends inside the data or no handle can be had
// (*no_memory set).
bool load_entry(int index, uint32_t length, bool* no_memory)
{
    const char* name = music_name[index];
    // The data is stepped over, not treated as an error, so that the file stands at the next
    // entry's record and later entries keep their numbers.
    if (length > (uint32_t)FMUSIC_PAGE_BYTES || length == 0) {
        VekDiagnostics_Log(1, "FMUSIC: bank entry %d \"%s\" holds %u bytes, not 1 to %d; it is not loaded\n", index,
                           name, length, FMUSIC_PAGE_BYTES);
        return skip(length);
    }
    RavikHandle handle = xmemhdl_Alloc_Handle(length, 0);
    if (handle <= 0) {
        *no_memory = true;
        return false;
    }
    void* data = xmemhdl_Lock_Handle(handle);
    if (data == nullptr || !fmusic_readfiledata(fileptr, data, length)) {
        xmemhdl_Free_Handle(handle);
        return false;
    }
    // The bytes have been read by now, so returning true lets the load go on with the next entry
    // while this one keeps handle 0.
    if (OzFiles_CheckSoundBytes(data, length) != 0) {
        VekDiagnostics_Log(1, "FMUSIC: bank entry %d \"%s\" is not a whole sound; it is not loaded\n", index, name);
        xmemhdl_Free_Handle(handle);
        return true;
    }
    xmemhdl_Unlock_Handle(handle);
    music_handle[index] = handle;
    // The length is at most 8192 here, so the narrowing loses nothing.
    music_size[index] = (uint16_t)length;
    return true;
}

}  // namespace

// Clears the handle table without freeing anything; handles still held must be released first, as
// fmusic_freemusic does.
void fmusic_allocmusicbuffer(void)
{
    num_music = 0;
    std::memset(music_name, 0, sizeof(music_name));
    std::memset(music_size, 0, sizeof(music_size));
    std::memset(music_handle, 0, sizeof(music_handle));
    empty_pages();
}

int32_t fmusic_readfiledata(NimbraVfsFile* file, void* destination, uint32_t count)
{
    auto* out = static_cast<uint8_t*>(destination);
    int32_t whole = 1;
    while (count > 0) {
        uint32_t n = count < k_chunk_bytes ? count : k_chunk_bytes;
        // A short chunk ends the read with 0, though the bytes of earlier chunks are already in
        // the destination. A count of 0 reads nothing and returns 1.
        if (fediskio_StorageOps()->read(out, 1, n, file) != n) {
            whole = 0;
            break;
        }
        out += n;
        count -= n;
    }
    return whole;
}

uint32_t fmusic_swapdword(uint32_t value)
{
    // 0x11223344 becomes 0x44332211.
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

int32_t fmusic_loadmusic(const char* path)
{
    if (music_buffer == nullptr) {
        return 0;
    }
    // The old bank goes before the new file is opened, so a failed load leaves an empty bank and
    // not the previous one.
    fmusic_freemusic();
    if (!fediskio_tryopenfile(1, path, "rb", 0)) {
        music_buffer = nullptr;
        return 0;
    }
    uint8_t header[k_header_bytes];
    if (!fmusic_readfiledata(fileptr, header, k_header_bytes)) {
        fediskio_tryclosefile(0);
        return 0;
    }
    uint32_t index_length = le32(header + 12);
    // Only the low 16 bits give the count, 16 bytes an entry: 0x0980 is 2432 bytes, or 152
    // entries. The skip uses the full 32-bit length.
    uint32_t count = (index_length & 0xFFFFu) / 16;
    if (count == 0 || !skip(index_length)) {
        fediskio_tryclosefile(0);
        return 0;
    }
    if (count > (uint32_t)FMUSIC_MAX_ENTRIES) {
        VekDiagnostics_Log(1, "FMUSIC: the bank lists %u entries; only the first %d are loaded\n", count,
                           FMUSIC_MAX_ENTRIES);
        count = FMUSIC_MAX_ENTRIES;
    }
    bool no_memory = false;
    uint32_t loaded = 0;
    for (; loaded < count; ++loaded) {
        uint8_t entry[k_header_bytes];
        if (!fmusic_readfiledata(fileptr, entry, k_header_bytes)) {
            break;
        }
        char* name = music_name[loaded];
        for (int i = 0; i < 8; ++i) {
            // The name is bytes 4 to 11 of the record, lower-cased in ASCII only.
            // fmusic_fmLoadSound compares exactly, so callers must pass lower-case names.
            char c = (char)entry[4 + i];
            name[i] = c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
        }
        name[8] = '\0';
        num_music = (uint16_t)(loaded + 1);
        if (!load_entry((int)loaded, le32(entry + 12), &no_memory)) {
            num_music = (uint16_t)loaded;
            music_name[loaded][0] = '\0';
            break;
        }
    }
    fediskio_tryclosefile(0);
    // Running out of handles drops the whole bank, while a file that ends early keeps the entries
    // read before the break.
    if (no_memory) {
        fmusic_freemusic();
        music_buffer = nullptr;
        return 0;
    }
    if (loaded < count) {
        VekDiagnostics_Log(1, "FMUSIC: the bank ends inside entry %u; %u entries are loaded\n", loaded, loaded);
    }
    num_music = (uint16_t)loaded;
    return (int32_t)loaded;
}

int32_t fmusic_freemusic(void)
{
    for (int i = (int)num_music - 1; i >= 0; --i) {
        if (music_handle[i] > 0) {
            xmemhdl_Free_Handle(music_handle[i]);
        }
    }
    fmusic_allocmusicbuffer();
    return -1;
}

void fmusic_PageSound(uint16_t index)
{
    if (index >= num_music || (int32_t)index == music_page_state[0] || (int32_t)index == music_page_state[1]) {
        return;
    }
    int page;
    // Empty pages are used first, then the page with age 0. After pages 0 and 1 are filled the
    // ages are 0 and 1, so a third piece goes to page 0 and a fourth to page 1.
    if (music_page_state[0] < 0) {
        page = 0;
    } else if (music_page_state[1] < 0) {
        page = 1;
    } else if (music_age[0] == 0) {
        page = 0;
    } else if (music_age[1] == 0) {
        page = 1;
    } else {
        return;
    }
    if (music_buffer == nullptr || music_handle[index] <= 0) {
        return;
    }
    const void* data = xmemhdl_Lock_Handle(music_handle[index]);
    if (data == nullptr) {
        return;
    }
    std::memcpy(music_buffer + music_slot_offsets[page], data, music_size[index]);
    xmemhdl_Unlock_Handle(music_handle[index]);
    // The page is claimed only after the copy, so the early returns above leave the pages and ages
    // as they were.
    music_page_state[page] = index;
    music_age[0] = music_age[1] = 0;
    music_age[page] = 1;
}

void* fmusic_GetPagedSound(uint16_t index)
{
    if (index >= num_music || music_buffer == nullptr) {
        return nullptr;
    }
    for (int page = 0; page < 2; ++page) {
        if (music_page_state[page] == (int32_t)index) {
            // The address holds this entry only until fmusic_PageSound reuses the page.
            return music_buffer + music_slot_offsets[page];
        }
    }
    return nullptr;
}

int fmusic_fmLoadSound(const char* name)
{
    if (name == nullptr) {
        return 0;
    }
    for (int i = 0; i < (int)num_music; ++i) {
        if (music_handle[i] > 0 && std::strcmp(music_name[i], name) == 0) {
            return FMUSIC_FIRST_ID + i;
        }
    }
    return 0;
}

int fmusic_fmUnloadSound(void) { return 1; }
