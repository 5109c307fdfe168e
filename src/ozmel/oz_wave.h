// The engine's digital side: wave tracks playing Creative Voice data, mixed each tick
// into the wave renderer's ring, and the streams fed from host reads.
#pragma once

#include "ozmel/ozmel.h"

int OzWave_Init(OzmelEngine* engine);  // 0 or -1
int OzWave_Deinit(OzmelEngine* engine);
// One wave tick: mixes one frame when no wave call is in progress.
void OzWave_Update(OzmelEngine* engine);
int OzWave_Pause(OzmelEngine* engine);
int OzWave_Resume(OzmelEngine* engine);
// Loop mode 0 once, 1 loop from the first sound-data block, 3 loop that block only.
int OzWave_StartSound(OzmelEngine* engine, OzmelSoundId sound, int32_t priority, int32_t loop_mode);
// 0 stopped, -1 not playing.
int OzWave_StopSoundById(OzmelEngine* engine, OzmelSoundId sound);
int OzWave_StopAllSounds(OzmelEngine* engine);  // 0
// The smallest sound id above after that a track plays, or 0.
OzmelSoundId OzWave_GetNextSound(OzmelEngine* engine, OzmelSoundId after);
// -4 when no track plays the sound (get: 0 for 0x100).
int OzWave_SetParam(OzmelEngine* engine, OzmelSoundId sound, int32_t param, int32_t value);
int OzWave_GetParam(OzmelEngine* engine, OzmelSoundId sound, int32_t param);
// Tracks re-derive their effective volumes after a group change.
void OzWave_ApplyGroupVol(OzmelEngine* engine);
int OzWave_SetHook(OzmelEngine* engine, OzmelSoundId sound, int32_t hook);
int OzWave_GetHook(OzmelEngine* engine, OzmelSoundId sound);
int OzWave_StartStream(OzmelEngine* engine, OzmelSoundId sound, int32_t priority, int32_t buffer_id);
int OzWave_SwitchStream(OzmelEngine* engine, OzmelSoundId old_sound, OzmelSoundId new_sound, void* fade_buffer,
                        int32_t fade_length, int32_t same_position);
int OzWave_ProcessStreams(OzmelEngine* engine);
// The next streamed sound above the given id with its slot's figures; 0 when none.
OzmelSoundId OzWave_QueryNextStream(OzmelEngine* engine, OzmelSoundId sound, int32_t* capacity, int32_t* threshold,
                                    int32_t* available);
// In-process state image of the tracks (raw records: never store it in a file): bytes
// written or read, or -5 for a buffer shorter than OzTracks_GetSaveSize().
int OzWave_Save(OzmelEngine* engine, void* buffer, int32_t size);
int OzWave_Restore(OzmelEngine* engine, const void* buffer, int32_t size);
// The wave lock: while held, the periodic wave update does not run.
void OzWave_Lock(OzmelEngine* engine);
void OzWave_Unlock(OzmelEngine* engine);
