// Sound access: the engine never opens files; it reaches a sound's bytes through the
// host callbacks, by id. Also the walk over a chunk container and the check of a
// sound's bytes against a known length.
#pragma once

#include "ozmel/ozmel.h"

#include <cstddef>

struct OzFilesState {
    int32_t initialised;
};

// The first four bytes of each sound kind, as a little-endian 32-bit value.
constexpr uint32_t oz_tag(const char (&t)[5])
{
    return (uint32_t)(uint8_t)t[0] | ((uint32_t)(uint8_t)t[1] << 8) | ((uint32_t)(uint8_t)t[2] << 16) |
           ((uint32_t)(uint8_t)t[3] << 24);
}
constexpr uint32_t OZ_TAG_MIDI = oz_tag("MIDI");
constexpr uint32_t OZ_TAG_GMD = oz_tag("GMD ");
constexpr uint32_t OZ_TAG_ADL = oz_tag("ADL ");
constexpr uint32_t OZ_TAG_ROL = oz_tag("ROL ");
constexpr uint32_t OZ_TAG_CREA = oz_tag("Crea");

// Logs "FILES module..."; 0, or -1 without a sound address callback.
int OzFiles_Init(OzmelEngine* engine);
int OzFiles_Deinit(OzmelEngine* engine);  // 0
// 1 unless the id is 0 or all ones.
int OzFiles_IsSoundIdValid(OzmelEngine* engine, OzmelSoundId sound);
// The sound's bytes from the host, or null (logged for an invalid id or no callback).
const uint8_t* OzFiles_GetSoundPtr(OzmelEngine* engine, OzmelSoundId sound);
// 1 when a MIDI player plays the sound, else 2 when a wave track does, else -1.
int OzFiles_GetSoundType(OzmelEngine* engine, OzmelSoundId sound);
// The host's seek and read results for wave streaming; 0 (logged) for an invalid id or
// no callback.
int64_t OzFiles_SeekSound(OzmelEngine* engine, OzmelSoundId sound, int32_t offset, int32_t mode);
int64_t OzFiles_ReadSound(OzmelEngine* engine, OzmelSoundId sound, void* buffer, int32_t count);
// The host's buffer information; null (logged) for 0 or no callback.
void* OzFiles_GetBufInfo(OzmelEngine* engine, int32_t value);
// The n-th sub-chunk (from 0) tagged tag of a container whose big-endian size at offset 4
// counts the bytes after offset 8; sub-chunks are a 4-byte tag and a big-endian size.
// Null for a null container, a negative n, no such chunk, or a size that runs past the
// container. The container's own size is trusted: check it with OzFiles_CheckSoundBytes
// first when the bytes come from outside.
const uint8_t* OzFiles_GotoChunk(OzmelEngine* engine, const uint8_t* container, uint32_t tag, int32_t n);
// Whether length bytes hold the whole sound, so that the engine's walks stay inside:
// a container of the MIDI kinds whose declared size fits; Creative Voice data with its
// 26-byte header and a chain of blocks that ends with a terminator inside. 0 when they
// do, -1 otherwise (also for any other kind).
int OzFiles_CheckSoundBytes(const void* bytes, size_t length);
