// The instrument-bank dialect ("GMD ", "ADL ", "ROL " sounds): validation, the engine's
// instrument bank, hook classes, the dialect's system-exclusive messages, MT-32 logical
// parts and the Roland data-set messages the engine writes, all reaching a synthesiser
// through the back end's optional slots. Such a sound plays only when the host gives
// sound sizes and the bytes pass the validation.
#pragma once

#include "ozmel/ozmel.h"

#include <cstdint>

struct OzmelPlayer;
struct OzmelSeq;

enum {
    OZ_DORVIK_BANK_SLOTS = 32,
    OZ_DORVIK_IMAGE_BYTES = 246,   // an MT-32 timbre
    OZ_DORVIK_FM_BYTES = 30,       // an FM instrument
    OZ_DORVIK_LOGICAL_PARTS = 32,
    OZ_DORVIK_HOOK_JUMP = 0,
    OZ_DORVIK_HOOK_TRANSPOSE = 1,
    OZ_DORVIK_HOOK_ENABLE = 2,
    OZ_DORVIK_HOOK_VOLUME = 3,
    OZ_DORVIK_HOOK_PROGRAM = 4,
    OZ_DORVIK_HOOK_CHANNEL_TRANSPOSE = 5,
};

// The engine's instrument bank.
struct OzDorvikBank {
    uint8_t images[OZ_DORVIK_BANK_SLOTS][OZ_DORVIK_IMAGE_BYTES];
    uint16_t lengths[OZ_DORVIK_BANK_SLOTS];  // 30, 246 or 0 when empty
};

// 1 when size bytes hold a dialect sound the engine can walk, else 0.
int ozmel_dorvik_validate_sound(const void* bytes, int64_t size);
// Sets a hook byte of the newest player of the sound: classes 0 and 1 their single
// byte, the others one channel's (index 0-15) or all sixteen (16). 0; -4 for a null
// engine; -5 when no player plays the sound or an argument is out of range.
int ozmel_dorvik_set_hook(OzmelEngine* engine, OzmelSoundId sound, int32_t hook_class, int32_t value, int32_t index);
// Parameter 0x1100 + channel. 0; -5 for a null engine, channel > 15 or volume > 127;
// -4 when no player plays the sound.
int ozmel_dorvik_set_part_volume(OzmelEngine* engine, OzmelSoundId sound, int32_t channel, int32_t volume);
// ozmel_set_hook on a dialect sound: 0, or -5.
int OzDorvik_SetPackedHook(OzmelPlayer* player, int32_t value);
// A system-exclusive message of a dialect sound, in playback and in scans; data starts
// after the status byte and length counts the closing 0xF7.
void OzDorvik_SysEx(OzmelEngine* engine, OzmelSeq* seq, const uint8_t* data, uint32_t length);
// The slot assignment gave the channel a part (all dialect kinds but "ROL ").
void OzDorvik_ApplyInstrument(OzmelEngine* engine, OzmelPlayer* player, int channel);
// "ROL ": a program change, and the choice of the channel's logical part.
void OzDorvik_SetRolandProgram(OzmelEngine* engine, OzmelPlayer* player, int channel, int program);
void OzDorvik_SelectRolandPart(OzmelEngine* engine, OzmelPlayer* player, int channel);
// Loads an instrument image into a player's channel (and on to the synthesiser).
void OzDorvik_SetInstrument(OzmelEngine* engine, OzmelPlayer* player, int channel, const uint8_t* image,
                            int32_t length);
// Sends a Roland data-set message writing length (<= 246) bytes at the 7-bit address.
void OzDorvik_WriteMt32(OzmelEngine* engine, uint32_t address, const uint8_t* data, int32_t length);
