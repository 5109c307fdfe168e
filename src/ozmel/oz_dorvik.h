// The instrument-bank dialect ("GMD ", "ADL ", "ROL " sounds): what the players and the
// sequencer call of it. Such a sound plays only when the host gives sound sizes and the
// bytes pass the validation.
#pragma once

#include "ozmel/ozmel.h"

#include <cstdint>

struct OzmelPlayer;
struct OzmelSeq;

// 1 when size bytes hold a dialect sound the engine can walk, else 0.
int ozmel_dorvik_validate_sound(const void* bytes, int64_t size);
// ozmel_set_hook on a dialect sound: 0, or -5.
int OzDorvik_SetPackedHook(OzmelPlayer* player, int32_t value);
// A system-exclusive message of a dialect sound, in playback and in scans.
void OzDorvik_SysEx(OzmelEngine* engine, OzmelSeq* seq, const uint8_t* data, uint32_t length);
// The slot assignment gave the channel a part (all dialect kinds but "ROL ").
void OzDorvik_ApplyInstrument(OzmelEngine* engine, OzmelPlayer* player, int channel);
// "ROL ": a program change, and the choice of the channel's logical part.
void OzDorvik_SetRolandProgram(OzmelEngine* engine, OzmelPlayer* player, int channel, int program);
void OzDorvik_SelectRolandPart(OzmelEngine* engine, OzmelPlayer* player, int channel);
