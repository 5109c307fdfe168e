// The flight music bank and its play buffer. Until the flight music is built, loading
// only checks that the bank file is there.
#pragma once

#include <cstdint>

// The play buffer the flight locks for the music (32768 bytes); null while flight
// music is off.
extern uint8_t* music_buffer;

// Empties the bank.
void fmusic_allocmusicbuffer(void);
// Loads the bank file of flight storage -> entries loaded, 0 on failure (the play
// buffer is then null). Nothing is loaded while the play buffer is null. Until the
// bank reader is built a bank file that opens counts as one entry.
int32_t fmusic_loadmusic(const char* path);
// Frees every entry; returns -1.
int32_t fmusic_freemusic(void);

// Paging of bank entries into the play buffer. Until the bank reader is built the bank
// holds no entry: nothing is paged, no page has an address and no name is found.
void fmusic_PageSound(uint16_t index);
// The page address of a paged entry, or null.
void* fmusic_GetPagedSound(uint16_t index);
// 500 + the index of the entry of that name, 0 when none.
int fmusic_fmLoadSound(const char* name);
// 1; entries stay loaded until fmusic_freemusic.
int fmusic_fmUnloadSound(void);
