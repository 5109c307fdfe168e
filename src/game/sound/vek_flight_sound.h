// Flight sound slots and their numbering: the 131 sound slots by flight sound id, the
// layout of the two flight editions, the sound banks that fill the slots at flight
// start, the slot names ("stem:entry") by which the VEK98 code finds sounds, and the
// thin wave calls by id. The sound data the slots hold stands in `soundhandles`
// (fsfx.h). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t {
    VEK_FLIGHT_SOUND_NAME_BYTES = 24,     // 23 characters and a zero
    VEK_FLIGHT_SOUND_FIRST_EFFECT = 4,
    VEK_FLIGHT_SOUND_MAIN_END = 107,      // the main bank fills 4-106
    VEK_FLIGHT_SOUND_EFFECTS_ONLY = 47,   // main bank entries with voice off (ids 4-50)
    VEK_FLIGHT_SOUND_MAX_ENTRY = 65535,
    VEK_FLIGHT_ENGINE_SOUND_IDLE = 109,   // VEK98 engine sounds
    VEK_FLIGHT_ENGINE_SOUND_HEAVY = 110,
};

// The names of the slots; an empty name is no name.
extern char soundnames[131][VEK_FLIGHT_SOUND_NAME_BYTES];

// Layout packed in 64 bits: sound count (bits 0-15), first mission voice id (16-31),
// mission voice count (32-47), VEK98 flag (48-55).
uint64_t VekFlightSound_Layout(void);
inline int32_t VekFlightSoundLayout_Count(uint64_t layout) { return (int32_t)(layout & 0xFFFF); }
inline int32_t VekFlightSoundLayout_FirstVoice(uint64_t layout) { return (int32_t)((layout >> 16) & 0xFFFF); }
inline int32_t VekFlightSoundLayout_Voices(uint64_t layout) { return (int32_t)((layout >> 32) & 0xFFFF); }
inline int32_t VekFlightSoundLayout_Vek98(uint64_t layout) { return (int32_t)((layout >> 48) & 0xFF); }

// Loads a bank's entries into slots `first` onward, at most end - first entries and,
// when limit is above 0, at most limit entries -> entries taken (0 for a missing or
// unreadable bank, after one warning line). An entry that cannot be had (no memory,
// over 65535 bytes, a sound whose blocks run past its length) leaves its own slot
// empty; the entries after it still load.
int32_t VekFlightSound_LoadBank(const char* path, int32_t first, int32_t end, int32_t limit);
// Stores the slot's name from the bank path and the 8-byte entry name; ids outside
// 0-130 are ignored.
void VekFlightSound_StoreName(int32_t id, const char* path, const char* entry_name);
// The slot's name, or null when the id is not below the sound count or has no name.
const char* VekFlightSound_Name(int32_t id);
// The first id from 4 to the sound count - 1 named exactly so (case counts), or -1.
int32_t VekFlightSound_FindId(const char* name);
// The first mission voice id + slot for slots 0-18, else -1.
int32_t VekFlightSound_MissionVoiceId(int32_t slot);
// Stops the slot's sound when it plays, frees its data and clears its name.
void VekFlightSound_Release(int32_t id);

// A seam for tests: where slot data comes from, so tests can put failing allocators
// behind it. Null restores
// the C heap.
struct VekFlightSoundMemory {
    // A block of `size` bytes, or null (the slot then stays empty).
    void* (*alloc)(size_t size);
    // Frees a block from alloc; null is ignored.
    void (*release)(void* block);
};
void VekFlightSound_SetMemory(const VekFlightSoundMemory* memory);
// Slot data comes from and goes back to the memory above (at least 1 byte).
void* VekFlightSound_Alloc(size_t size);
void VekFlightSound_Free(void* block);
// False for Creative Voice data or a MIDI container whose blocks do not stay inside
// length bytes (the engine would walk past them); other bytes pass (the engine refuses
// to start them).
bool VekFlightSound_DataIsWhole(const void* data, size_t length);

// A wave start by id (VekFlightAudio_StartWave).
struct VekFlightWaveStart {
    uint16_t sound;
    uint8_t priority;
    uint8_t volume;
    uint8_t pan;
    uint8_t loop;
    uint8_t engine_loop;   // with loop: loop the first sound block only
    uint8_t voice;         // voice group instead of the effects group
};

// Wave calls on the id's low 16 bits. Without an engine: StartWave -1, Stop 0, play
// count 0, volume and priority -1, setters 0.
int32_t VekFlightAudio_StartWave(const VekFlightWaveStart* request);
int32_t VekFlightAudio_StopWave(int32_t id);
int32_t VekFlightAudio_GetPlayCount(int32_t id);
int32_t VekFlightAudio_GetVolume(int32_t id);
int32_t VekFlightAudio_GetPriority(int32_t id);
int32_t VekFlightAudio_SetVolume(int32_t id, int32_t volume);
int32_t VekFlightAudio_SetPan(int32_t id, int32_t pan);
int32_t VekFlightAudio_SetPriority(int32_t id, int32_t priority);
// A negative rate is ignored (0).
int32_t VekFlightAudio_SetFrequency(int32_t id, int32_t hz);
