// The FM4 voice driver: MIDI channel messages in, FM chip register writes out. Nine
// voices, each sounding two two-operator tones at once: bank 0's tone on channel v of
// register array 0, routed right, and bank 1's tone on channel v of array 1, routed
// left. Every write goes through a shadow of its array and is skipped when the chip
// already holds the value.
//
// Every call does nothing for a null driver or a channel above 15. One thread.
#pragma once

#include "ozmel/oz_fm4_tables.h"

#include <cstdint>

enum {
    OZ_FM4_VOICES = 9,
    OZ_FM4_CHANNELS = 16,
    OZ_FM4_PERCUSSION_CHANNEL = 9,
    OZ_FM4_NONE = 0xFF,
};

// The register write: register 0x000-0x1FF (array 1 adds 0x100), value.
typedef void (*OzFm4WriteFn)(void* user, uint16_t reg, uint8_t value);

struct OzFm4Channel {
    int32_t priority;   // controller 18
    int32_t limit;      // controller 17: voices before the channel is over its limit
    int32_t active;     // voices sounding
    int32_t over;       // active > limit
    int32_t program;    // 0-127 (the percussion channel also holds 128-383)
    int32_t volume;     // controller 7
    int32_t pan;        // controller 10, stored only
    int32_t bend;       // 0-16383
};

struct OzFm4VoiceTone {
    int32_t additive;   // 1: additive connection
    int32_t carrier;    // carrier level 0-63
    int32_t modulator;  // modulator level 0-63
    int32_t duration;   // countdown
};

struct OzFm4Voice {
    uint32_t channel;
    uint32_t note;
    OzFm4VoiceTone tones[OZ_FM4_BANKS];
};

struct OzFm4Link {
    uint8_t prev;
    uint8_t next;
    uint8_t channel;
    uint8_t note;
    uint8_t voice;
};

struct OzFm4Driver {
    OzFm4Channel channels[OZ_FM4_CHANNELS];
    OzFm4Voice voices[OZ_FM4_VOICES];
    OzFm4Link links[OZ_FM4_VOICES];
    uint8_t free_head;    // OZ_FM4_NONE when empty
    uint8_t active_head;  // newest first
    uint8_t tones[OZ_FM4_BANKS][OZ_FM4_TONES][OZ_FM4_TONE_BYTES];
    uint8_t shadow[2][256];
    // Writes one chip register for the driver, with `user`; returns nothing.
    OzFm4WriteFn write;
    void* user;
};

// Zeroes the driver, copies the default tones, clears every register (the writes
// matching the zeroed shadows are skipped), selects the chip's four-operator mode,
// sets the channel defaults and frees every voice.
void oz_fm4_driver_init(OzFm4Driver* driver, OzFm4WriteFn write, void* user);
// Writes 0 to every register.
void oz_fm4_driver_deinit(OzFm4Driver* driver);
void oz_fm4_driver_program_change(OzFm4Driver* driver, int channel, int program);
// The voice used, or -1 when the note found none.
int oz_fm4_driver_note_on(OzFm4Driver* driver, int channel, int note, int velocity);
// 1 when a voice was released.
int oz_fm4_driver_note_off(OzFm4Driver* driver, int channel, int note);
void oz_fm4_driver_control_change(OzFm4Driver* driver, int channel, int controller, int value);
void oz_fm4_driver_pitch_bend(OzFm4Driver* driver, int channel, int value);
// Installs one tone from a patch message: F0 7D 02 flags program, data as 4-bit
// nibble pairs (high first), F7; even total length 66-262. Flags bit 0: the program
// byte is a percussion note; bit 1: bank 1. 1 stored, 0 rejected.
int oz_fm4_driver_apply_patch_sysex(OzFm4Driver* driver, const uint8_t* message, int length);
// Counts down the voice's durations; when both reach zero the voice's note is
// released.
void oz_fm4_driver_tick_voice(OzFm4Driver* driver, int voice);

