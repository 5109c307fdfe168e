// A MIDI back end: the synthesiser the engine sends channel messages to. The record
// starts with this head of twenty pointer-sized cells; the back end's own state follows
// in the same allocation. A back end zeroes the head and fills the slots it implements
// (every back end fills open to render_float); the engine calls no empty slot. Every
// slot takes the back end first. All calls but render_float come from the engine's
// thread; render_float comes from the PCM thread.
#pragma once

#include "ozmel/ozmel.h"

#include <cstdint>

struct OzmelMidiBackend {
    // Once, at engine creation, with the configured rate (44100 when below 1) and the
    // host's log function. 0 opened; on failure the engine releases without close.
    int (*open)(OzmelMidiBackend* self, int sample_rate, OzmelLogFn log, void* log_user);
    // At engine termination, or when a later module fails to start. Or-ed into the
    // termination result.
    int (*close)(OzmelMidiBackend* self);
    // Frees the back end, closing it first when it is open. Last call the engine makes.
    void (*release)(OzmelMidiBackend* self);
    // MIDI program change on channel 0-15, program 0-127.
    void (*program_change)(OzmelMidiBackend* self, int channel, int program);
    // Note 0-127 on; velocity 0 acts as note off.
    void (*note_on)(OzmelMidiBackend* self, int channel, int note, int velocity);
    // Note 0-127 off; a note not sounding is ignored.
    void (*note_off)(OzmelMidiBackend* self, int channel, int note);
    // MIDI controller 0-127 to value 0-127.
    void (*control_change)(OzmelMidiBackend* self, int channel, unsigned controller, int value);
    // 0 to 16383, 8192 centre.
    void (*pitch_bend)(OzmelMidiBackend* self, int channel, int value);
    // PCM thread: writes (does not add) frames x 2 interleaved floats, left first.
    void (*render_float)(OzmelMidiBackend* self, float* out, int frames);
    // Optional slots, used only by the instrument-bank dialect and direct mode.
    // An instrument image of the bank dialect for the channel; the bytes are only valid during the call.
    void (*load_instrument)(OzmelMidiBackend* self, int channel, const uint8_t* bytes, int length);
    // A whole system-exclusive message, F0 to F7 with its checksum.
    void (*send_sysex)(OzmelMidiBackend* self, const uint8_t* message, int length);
    // Direct mode: the part plays the ROM program 0-127.
    void (*set_part_program)(OzmelMidiBackend* self, int part, int program);
    // Direct mode: the part takes a whole timbre image.
    void (*load_timbre)(OzmelMidiBackend* self, int part, const uint8_t* timbre, int length);
    // Direct mode: the MIDI channel plays through the part.
    void (*assign_part)(OzmelMidiBackend* self, int channel, int part);
    // Direct mode: `count` bytes at `offset` of the part's timbre changed (channel -1: none bound).
    void (*set_timbre_param)(OzmelMidiBackend* self, int part, int channel, int offset, const uint8_t* bytes,
                             int count);
    // The score's signed bend, taken as is instead of a 14-bit pitch_bend.
    void (*pitch_bend_raw)(OzmelMidiBackend* self, int channel, int value);
    // Every engine MIDI tick; its presence switches the part slots to direct mode.
    void (*tick)(OzmelMidiBackend* self);
    // Direct mode: the score's signed bend in the back end's own units (before pitch_bend_raw).
    void (*native_pitch_bend)(OzmelMidiBackend* self, int channel, int value);
    // Direct mode: per note 0-127, the bits of the channels in the mask sounding it (array zeroed first).
    void (*query_notes)(OzmelMidiBackend* self, uint32_t channel_mask, uint32_t* notes128, int slot_count);
    // Number of MIDI part channels; 0 means 15. An int in a pointer-sized cell.
    intptr_t part_channel_count;
};
static_assert(sizeof(OzmelMidiBackend) == 20 * sizeof(void*), "OzmelMidiBackend head is twenty cells");
