// The SC-55 stand-in: a small General MIDI / GS synthesiser of this program that plays
// the waveforms and instruments of a ROM set (oz_scrom.h). It is driven like a piece
// of hardware: MIDI bytes are posted to it, and it is stepped one clock at a time; every
// few hundred steps it produces a stereo frame of 32-bit samples (full scale 2^29) and
// hands it to a sample callback. An output limiter with 1 ms of look-ahead keeps every
// frame below full scale, however dense the piece. It does not sound like the module
// it stands in for.
//
// It answers notes (24 voices), programs, controllers 1 (vibrato), 6/38 with RPN 0 (bend
// range), 7, 10, 11, 64, 91 (reverb send), 93 (chorus send), 100/101, 120, 121, 123,
// pitch bend, the GS reset and the GS voice-reserve data set. Channel 10 plays drums.
#pragma once

#include "ozmel/oz_scrom.h"

#include <cstddef>
#include <cstdint>

enum {
    OZ_SCSYNTH_RATE = 32000,           // frames per second without oversampling
    OZ_SCSYNTH_STEPS_PER_FRAME = 375,  // clock steps per frame without oversampling
    OZ_SCSYNTH_VOICES = 24,
};

struct OzScSynth;

// Receives one frame: frame[0] left, frame[1] right.
typedef void (*OzScSampleFn)(void* user, const int32_t* frame);

// Null when memory runs out. Starts uninitialised, oversampling on, no callback.
OzScSynth* OzScSynth_Create(void);
void OzScSynth_Destroy(OzScSynth* synth);
// flags must be 0 and the data path empty (no other options exist).
bool OzScSynth_Init(OzScSynth* synth, uint32_t flags, const char* data_path);
// Takes the instrument table, drum map and waves of a loaded set (copied). False for a
// set that is incomplete or whose data does not parse.
bool OzScSynth_LoadRoms(OzScSynth* synth, uint32_t kind, const OzScRomset* set);
// Power-on state: voices silent, channels at their defaults, effects cleared.
void OzScSynth_Reset(OzScSynth* synth);
// mode 1: the GS reset (channels to their defaults, every voice off). Others ignored.
void OzScSynth_PostSystemReset(OzScSynth* synth, int mode);
// One clock step; a frame is produced every OZ_SCSYNTH_STEPS_PER_FRAME steps (half as
// many while oversampling). Does nothing before LoadRoms.
void OzScSynth_Step(OzScSynth* synth);
void OzScSynth_SetSampleCallback(OzScSynth* synth, OzScSampleFn fn, void* user);
// Complete messages (running status is not kept between calls).
void OzScSynth_PostMidi(OzScSynth* synth, const uint8_t* bytes, size_t length);
// Frames per second: OZ_SCSYNTH_RATE, twice that while oversampling.
uint32_t OzScSynth_OutputRate(const OzScSynth* synth);
void OzScSynth_SetOversampling(OzScSynth* synth, bool on);
// Voices sounding now (for tests).
int OzScSynth_ActiveVoices(const OzScSynth* synth);
