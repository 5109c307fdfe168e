// The FM4 back end: the MIDI synthesiser that is always there and the fallback of the
// others. Channel messages from the engine go through the shared event queue to the
// FM4 voice driver on the PCM thread, the driver programs the FM chip through its
// buffered writes, and the chip's 16-bit output becomes float samples.
#pragma once

#include "ozmel/oz_fm4_driver.h"
#include "ozmel/oz_midi_queue.h"
#include "ozmel/oz_opl3.h"
#include "ozmel/ozmel_backend.h"

#include <cstdint>

enum {
    OZ_FM4_RENDER_BLOCK = 512,
    // Draining pauses when this many or fewer entries of the chip's write queue are free.
    OZ_FM4_QUEUE_RESERVE = 63,
};

// The record behind the OzmelMidiBackend head (which it starts with).
struct OzFm4Backend {
    OzmelMidiBackend head;
    OzmelMidiEventQueue queue;  // its overflow and reset counts are the back end's statistics
    OzFm4Driver driver;
    OzOpl3Chip chip;
    // Receives log_user, a level and a message of the back end; null: nothing is logged.
    OzmelLogFn log;
    void* log_user;
    int32_t rate;    // 0 while closed
    int32_t dorvik;  // 1: the Dorvik dialect's three tones replace the defaults
    int16_t scratch[OZ_FM4_RENDER_BLOCK * 2];
};

// Always 1: FM4 needs nothing outside the program.
int ozmel_fm4_opl3_backend_available(void);
// A closed back end with its nine channel slots filled, or null.
OzmelMidiBackend* ozmel_fm4_opl3_backend_create(void);
// The same for the Dorvik dialect.
OzmelMidiBackend* ozmel_fm4_opl3_dorvik_backend_create(void);
// Registers FM4 as back-end kind VEK_MIDI_BACKEND_FM4_OPL3 (main thread, at start-up).
void ozmel_fm4_opl3_backend_register(void);
// Installs a tone from a patch message (oz_fm4_driver_apply_patch_sysex) into an open
// FM4 back end. Only while nothing renders; the tone lasts until the next reset. 1
// stored, 0 rejected or not open.
int ozmel_fm4_opl3_backend_apply_patch(OzmelMidiBackend* backend, const uint8_t* message, int length);

// The driver's register write: one buffered write to the chip.
void opl_write(void* chip, uint16_t reg, uint8_t value);
// Whether the chip's write queue can take another event's writes: more than
// OZ_FM4_QUEUE_RESERVE entries free and the queue not full.
bool OzFm4_QueueHasRoom(OzOpl3QueueView view);
