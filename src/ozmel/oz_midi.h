// The engine's MIDI side: the MIDI module that drives the players and owns the busy
// count, the paused flag and the back end, and the output operations that pass single
// channel messages to the back end.
#pragma once

#include "ozmel/ozmel.h"

struct OzmelMidiBackend;

struct OzMidiState {
    // Re-entrancy guard: a tick arriving while a MIDI operation runs is lost.
    int32_t busy;
    int32_t paused;
    int32_t stopped;  // set by OzMidi_Deinit: the busy count stays up for good
    // Owned by the engine from ozmel_create on.
    OzmelMidiBackend* backend;
};

// ---- MIDI module ----
// Starts slots, sustain and players; 0 or -1.
int OzMidi_Init(OzmelEngine* engine);
// Sets the busy count and paused flag for good, stops players, sustain and slots.
int OzMidi_Deinit(OzmelEngine* engine);
void OzMidi_Lock(OzmelEngine* engine);
int OzMidi_Unlock(OzmelEngine* engine);
// One MIDI tick (players, sustained notes, the back end's tick).
void OzMidi_Update(OzmelEngine* engine);
int OzMidi_Pause(OzmelEngine* engine);   // 0
int OzMidi_Resume(OzmelEngine* engine);  // 0
// 0; -6 when no player can be had; -1 when the sequencer refuses the sound.
int OzMidi_StartSound(OzmelEngine* engine, OzmelSoundId sound, int32_t priority);
// 0 when a player was stopped, -1 when none plays it.
int OzMidi_StopSound(OzmelEngine* engine, OzmelSoundId sound);
int OzMidi_StopAllSounds(OzmelEngine* engine);
// The smallest sound id above after that a player plays, or 0.
OzmelSoundId OzMidi_GetNextSound(OzmelEngine* engine, OzmelSoundId after);
// -4 when no player plays the sound (get: 0 for 0x100).
int OzMidi_SetParam(OzmelEngine* engine, OzmelSoundId sound, int32_t param, int32_t value);
int OzMidi_GetParam(OzmelEngine* engine, OzmelSoundId sound, int32_t param);
int OzMidi_SetHook(OzmelEngine* engine, OzmelSoundId sound, int32_t hook);
int OzMidi_GetHook(OzmelEngine* engine, OzmelSoundId sound);
int OzMidi_Jump(OzmelEngine* engine, OzmelSoundId sound, int32_t chunk, int32_t measure, int32_t beat, int32_t tick,
                int32_t sustain);
int OzMidi_Scan(OzmelEngine* engine, OzmelSoundId sound, int32_t chunk, int32_t measure, int32_t beat,
                int32_t tick);
int OzMidi_SendMidiMsg(OzmelEngine* engine, OzmelSoundId sound, int32_t status, int32_t data1, int32_t data2);
// 0, or -1 unless both sounds play and neither player shares already.
int OzMidi_ShareParts(OzmelEngine* engine, OzmelSoundId sound, OzmelSoundId other);
// Players re-derive their effective volumes after a group change.
void OzMidi_ApplyGroupVol(OzmelEngine* engine);
// Logs "Panic Button!..." and sends note-offs for the first player record's channels
// (three passes). 0.
int OzMidi_Panic(OzmelEngine* engine);
// In-process state image of the sequencers and players (raw records: never store it in
// a file). Save: the bytes written, or -5 when size is below OzMidi_GetSaveSize().
// Restore silences what plays, takes the records back and scans each sound to its
// position; it uses the buffer as work space. The bytes read, or -5.
int OzMidi_GetSaveSize(void);
int OzMidi_Save(OzmelEngine* engine, void* buffer, int32_t size);
int OzMidi_Restore(OzmelEngine* engine, void* buffer, int32_t size);

// ---- Output operations: nothing without an engine, a back end or the slot ----
void OzMidi_ProgramChange(OzmelEngine* engine, int channel, int program);
void OzMidi_NoteOn(OzmelEngine* engine, int channel, int note, int velocity);
void OzMidi_NoteOff(OzmelEngine* engine, int channel, int note);
void OzMidi_ControlChange(OzmelEngine* engine, int channel, unsigned controller, int value);
void OzMidi_PitchBend(OzmelEngine* engine, int channel, int value);
// PCM thread: the back end's render, or count x 2 zero floats without one; nothing for a
// null buffer or a count below 1.
void OzMidi_RenderFloat(OzmelEngine* engine, float* frames, int count);
// Calls the back end's release slot when there is one.
void OzMidi_BackendRelease(OzmelMidiBackend* backend);
