// The flight music bank: every piece of the bank file held in memory, one handle per
// entry, and the play buffer the engine plays them from. At most two pieces are paged
// into the buffer at a time (two 8192-byte pages); a third replaces the page filled
// first. The sound id of entry n is 500 + n.
#pragma once

#include "ravik/xmem.h"

#include <cstdint>

struct NimbraVfsFile;

enum : int32_t {
    FMUSIC_MAX_ENTRIES = 152,
    FMUSIC_NAME_BYTES = 9,
    FMUSIC_PAGE_BYTES = 8192,
    FMUSIC_BUFFER_BYTES = 32768,
    FMUSIC_FIRST_ID = 500,
};

// The play buffer the flight locks for the music (32768 bytes); null while flight
// music is off.
extern uint8_t* music_buffer;
// Entries loaded (numbers 0 .. num_music - 1).
extern uint16_t num_music;
// Per entry: the name lower-cased and terminated, the data length, the handle holding
// the data. An entry that could not be kept has handle 0 and is never found by name.
extern char music_name[FMUSIC_MAX_ENTRIES][FMUSIC_NAME_BYTES];
extern uint16_t music_size[FMUSIC_MAX_ENTRIES];
extern RavikHandle music_handle[FMUSIC_MAX_ENTRIES];
// The entry held in page 0 and page 1, -1 for an empty page.
extern int32_t music_page_state[2];
// After a page is filled its byte is 1 and the other's 0.
extern uint8_t music_age[2];
// Page offsets inside the play buffer.
extern const uint32_t music_slot_offsets[2];

// Empties the bank: no entries, both pages empty, ages 0.
void fmusic_allocmusicbuffer(void);
// Loads the bank file of flight storage -> entries loaded, 0 on failure (a bank that
// cannot be opened or whose handles cannot be had leaves the play buffer null).
// Nothing is loaded while the play buffer is null. At most 152 entries are taken; an
// entry longer than a page, or whose data is not a whole sound, is kept as a number
// without data and named in a warning.
int32_t fmusic_loadmusic(const char* path);
// Frees every entry's handle, last first, and empties the bank; returns -1.
int32_t fmusic_freemusic(void);

// Copies the entry into a page unless it is paged already (or cannot be).
void fmusic_PageSound(uint16_t index);
// The page address of a paged entry, or null.
void* fmusic_GetPagedSound(uint16_t index);
// 500 + the index of the first entry whose stored name equals the name, 0 when none.
int fmusic_fmLoadSound(const char* name);
// 1; entries stay loaded until fmusic_freemusic.
int fmusic_fmUnloadSound(void);

// The value with its four bytes reversed.
uint32_t fmusic_swapdword(uint32_t value);
// Reads count bytes in chunks of at most 64: 1 when every chunk came whole, else 0.
int32_t fmusic_readfiledata(NimbraVfsFile* file, void* destination, uint32_t count);
