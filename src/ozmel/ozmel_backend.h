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
    void (*program_change)(OzmelMidiBackend* self, int channel, int program);
    void (*note_on)(OzmelMidiBackend* self, int channel, int note, int velocity);
    void (*note_off)(OzmelMidiBackend* self, int channel, int note);
    void (*control_change)(OzmelMidiBackend* self, int channel, unsigned controller, int value);
    // 0 to 16383, 8192 centre.
    void (*pitch_bend)(OzmelMidiBackend* self, int channel, int value);
    // PCM thread: writes (does not add) frames x 2 interleaved floats, left first.
    void (*render_float)(OzmelMidiBackend* self, float* out, int frames);
    // Optional slots, used only by the instrument-bank dialect and direct mode.
    void (*load_instrument)(OzmelMidiBackend* self, int channel, const uint8_t* bytes, int length);
    void (*send_sysex)(OzmelMidiBackend* self, const uint8_t* message, int length);
    void (*set_part_program)(OzmelMidiBackend* self, int part, int program);
    void (*load_timbre)(OzmelMidiBackend* self, int part, const uint8_t* timbre, int length);
    void (*assign_part)(OzmelMidiBackend* self, int channel, int part);
    void (*set_timbre_param)(OzmelMidiBackend* self, int part, int channel, int offset, const uint8_t* bytes,
                             int count);
    void (*pitch_bend_raw)(OzmelMidiBackend* self, int channel, int value);
    // Every engine MIDI tick; its presence switches the part slots to direct mode.
    void (*tick)(OzmelMidiBackend* self);
    void (*native_pitch_bend)(OzmelMidiBackend* self, int channel, int value);
    void (*query_notes)(OzmelMidiBackend* self, uint32_t channel_mask, uint32_t* notes128, int slot_count);
    // Number of MIDI part channels; 0 means 15. An int in a pointer-sized cell.
    intptr_t part_channel_count;
};
static_assert(sizeof(OzmelMidiBackend) == 20 * sizeof(void*), "OzmelMidiBackend head is twenty cells");
