// Constant tables of the FM4 voice driver: the tone layout, the pitch tables, the
// level curve, the percussion map and the default tone bank.
//
// A tone is 12 bytes (levels count up, 63 loudest; the register gets 63 - level):
//   0     modulator tremolo, vibrato, sustaining, key-scale rate (bits 7-4), multiple
//   1     modulator key-scale level (bits 7-6), base level (bits 5-0)
//   2, 3  modulator attack/decay and sustain/release, stored inverted
//   4     modulator velocity sensitivity (bits 7-3), waveform (bits 2-0)
//   5-9   the same for the carrier
//   10    feedback (bits 3-1), connection (bit 0: 1 additive, 0 FM)
//   11    duration: a voice's countdown starts at byte x 4 - 1
#pragma once

#include <cstdint>

enum {
    OZ_FM4_TONE_BYTES = 12,
    OZ_FM4_TONES = 167,       // programs 0-127, then percussion tones 128-166
    OZ_FM4_BANKS = 2,
    OZ_FM4_FIELDS = 28,
    OZ_FM4_F_NUMBERS = 192,
};

// Rows of the tone fields: field = (tone[row[0]] AND row[2]) >> row[1].
enum OzFm4Field {
    OZ_FM4_CAR_LEVEL = 0,
    OZ_FM4_CAR_VELOCITY,
    OZ_FM4_CAR_KSL,
    OZ_FM4_CAR_MULTIPLE,
    OZ_FM4_CAR_ATTACK,
    OZ_FM4_CAR_DECAY,
    OZ_FM4_CAR_SUSTAIN,
    OZ_FM4_CAR_RELEASE,
    OZ_FM4_CAR_WAVEFORM,
    OZ_FM4_CAR_TREMOLO,
    OZ_FM4_CAR_VIBRATO,
    OZ_FM4_CAR_SUSTAINING,
    OZ_FM4_CAR_KSR,
    OZ_FM4_MOD_LEVEL,  // the same thirteen for the modulator
    OZ_FM4_MOD_VELOCITY,
    OZ_FM4_CONNECTION = 26,
    OZ_FM4_FEEDBACK = 27,
};

extern const uint32_t oz_fm4_tone_fields[OZ_FM4_FIELDS][3];
// First row of a note in oz_fm4_f_numbers: (note mod 12) x 16.
extern const uint8_t oz_fm4_note_fnumber_rows[128];
// One octave in steps of 1/16 semitone.
extern const uint32_t oz_fm4_f_numbers[OZ_FM4_F_NUMBERS];
// Block of a note.
extern const uint8_t oz_fm4_note_octaves[128];
// Operator offsets of voice v's carrier and modulator (9 used, then zeros).
extern const uint8_t oz_fm4_carrier_offsets[16];
extern const uint8_t oz_fm4_modulator_offsets[16];
extern const int32_t oz_fm4_attenuation[64];
// Tone (0-38) of a percussion note, 255 for none.
extern const uint8_t oz_fm4_percussion_tones[128];
// Pitch-bend offset of a percussion note.
extern const int32_t oz_fm4_percussion_pitch[128];
// 2 banks x 167 tones x 12 bytes.
extern const uint8_t oz_fm4_default_tones[OZ_FM4_BANKS * OZ_FM4_TONES * OZ_FM4_TONE_BYTES];
// All zero: the tone of programs 167 and above.
extern const uint8_t silentTone[OZ_FM4_TONE_BYTES];

// A field of a tone by its row.
uint32_t OzFm4_ToneField(const uint8_t* tone, int field);
