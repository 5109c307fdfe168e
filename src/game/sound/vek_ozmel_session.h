// The music engine session: the one engine instance `oz` with its MIDI back end and
// its PCM output, opened by the game's sound glue and advanced by the runtime tick.
#pragma once

#include "ozmel/ozmel.h"

#include <cstdint>

// The game's one music engine, null while the session is closed.
extern OzmelEngine* oz;

typedef const void* (*VekSoundAddressFn)(OzmelSoundId sound);

// Creates the configured back end (warning "GAMESND: MIDI backend unavailable; synthesis
// disabled" when a kind other than 0 cannot be made), the engine (44100 Hz, 22 kHz
// waves, four tracks, the configured SB16 filter), applies the configured ducking and
// starts the PCM output. False only when the engine cannot be made; an output that
// fails to start leaves the engine running without sound.
bool VekOzmelSession_Open(VekSoundAddressFn sound_address);
// Stops the PCM output (joining its thread) and then destroys the engine.
void VekOzmelSession_Close(void);
// Advances the engine by at most 64000 us; nothing for 0 or less. While no PCM output
// runs, the wave frames the time would have played are taken from the ring and
// dropped, so wave sounds still end on time.
void VekOzmelSession_Advance(int64_t us);
// Holding (settings window, application pause): the engine is paused and the output
// renders silence, so held notes do not drone; releasing resumes both.
void VekOzmelSession_SetHeld(bool held);
// False above 100; true without an engine; else whether the engine took the factor
// (percent x 128 + 50) / 100.
bool VekOzmelSession_SetMusicDuckingVolumePercent(uint32_t percent);
// The PCM output's render callback (the "vek-pcm" thread).
void VekOzmelSession_Render(void* user, int16_t* samples, uint64_t frames);
// The engine's log: "[ozmel <level>] <text>" to the game diagnostics.
void VekOzmelSession_Log(void* user, int level, const char* text);
// The flight music bank's file-list load (the entry's sound id, 0 when none) and unload.
int VekOzmel_LoadFlightMusic(const char* name);
int VekOzmel_UnloadFlightMusic(void);
// The low 32 bits of an address.
int VekOzmel_AddressSeed(const void* address);

// Whether the PCM output was started for the open engine.
bool VekOzmelSession_OutputStarted(void);
