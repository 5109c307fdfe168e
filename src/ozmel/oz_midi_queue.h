// The event queue every MIDI back end keeps between the engine's thread, which posts
// channel messages, and the PCM thread, which drains them at the start of each render.
// One producer and one consumer, no lock: the producer writes an event whole and then
// publishes its running count with release order; the consumer reads that count with
// acquire order, hands the events on, and publishes its own count after it is done
// with them. The counts are 32-bit and wrap; producer - consumer events are pending.
//
// A full queue is not waited on: the post is dropped and a reset is requested. Until
// the PCM thread has reset the synthesiser every further post is dropped as well. The
// posting side remembers the last program, controllers and bend it posted on each
// channel, and after a reset it posts them again ahead of the next event, so a reset
// costs the pending events and the sounding notes but not the channels' settings.
#pragma once

#include "ozmel/ozmel.h"

#include <atomic>
#include <cstdint>

enum {
    OZ_MIDI_QUEUE_SIZE = 4096,  // a power of two
    OZ_MIDI_QUEUE_MASK = OZ_MIDI_QUEUE_SIZE - 1,
    OZ_MIDI_CHANNELS = 16,
    // Controllers 120-127 are channel mode messages, not settings to carry over.
    OZ_MIDI_REMEMBERED_CONTROLLERS = 120,
};

enum OzmelMidiEventKind : uint8_t {
    OZ_MIDI_EVENT_PROGRAM = 0,
    OZ_MIDI_EVENT_NOTE_ON = 1,
    OZ_MIDI_EVENT_NOTE_OFF = 2,
    OZ_MIDI_EVENT_CONTROL = 3,
    OZ_MIDI_EVENT_BEND = 4,
};

struct OzmelMidiEvent {
    uint16_t bend;    // 0..16383 for a pitch bend, else 0
    uint8_t kind;     // OzmelMidiEventKind
    uint8_t channel;  // 0..15
    uint8_t data1;    // program, note or controller
    uint8_t data2;    // velocity or controller value, else 0
};
static_assert(sizeof(OzmelMidiEvent) == 6, "OzmelMidiEvent is six bytes");

// How a back end reports an overflow, through the log function it was opened with, at
// warning level.
enum OzMidiOverflowStyle : uint8_t {
    // The flag is exchanged; the first overflow of a reset counts and warns at once on
    // the posting thread.
    OZ_MIDI_OVERFLOW_WARN_ON_POST = 0,
    // The flag is exchanged; the PCM thread warns when it resets.
    OZ_MIDI_OVERFLOW_WARN_ON_RESET = 1,
    // The flag is stored; the PCM thread warns when it resets.
    OZ_MIDI_OVERFLOW_STORE_WARN_ON_RESET = 2,
};

// Settings of one channel as last posted; -1 where nothing was posted yet.
struct OzMidiChannelMemory {
    int16_t program;
    int16_t bend;
    int8_t controllers[OZ_MIDI_REMEMBERED_CONTROLLERS];
};

// Lives inside a back end's record, which is allocated 64-byte aligned. The two
// counts each start a cache line of their own.
struct alignas(64) OzmelMidiEventQueue {
    // ---- Written by the producer only ----
    alignas(64) std::atomic<uint32_t> producer;
    uint8_t open;                  // posts are accepted only while the back end is open
    OzMidiOverflowStyle style;
    const char* overflow_message;  // e.g. "midi_fm4_opl3: event queue overflow; resetting synth"
    // Receives log_user, a level and the overflow message; null: overflows are not told.
    OzmelLogFn log;
    void* log_user;
    uint32_t resets_seen;          // the reset count when the settings were last carried over
    OzMidiChannelMemory memory[OZ_MIDI_CHANNELS];

    // ---- Written by the consumer only ----
    alignas(64) std::atomic<uint32_t> consumer;

    // ---- Shared flags ----
    // Set by the producer on overflow, cleared by the consumer after its reset.
    alignas(64) std::atomic<uint8_t> reset;
    // Resets the consumer has carried out; raised before the flag is cleared.
    std::atomic<uint32_t> reset_count;
    // Overflows reported on the posting thread (OZ_MIDI_OVERFLOW_WARN_ON_POST).
    std::atomic<uint32_t> overflow_count;

    OzmelMidiEvent events[OZ_MIDI_QUEUE_SIZE];
};

// What the consumer hands the drained events to.
struct OzMidiQueueSink {
    void* user;
    // The synthesiser back at its defaults; every pending event has been discarded.
    void (*reset)(void* user);
    // One event, in posting order. False when the synthesiser cannot take it now: it
    // stays queued, with everything after it, for the next drain.
    bool (*event)(void* user, const OzmelMidiEvent* event);
};

// ---- Set-up (main thread, while nothing renders) ----
// An empty, closed queue. message is kept by pointer and must outlive the queue.
void OzMidiQueue_Init(OzmelMidiEventQueue* queue, OzMidiOverflowStyle style, const char* overflow_message);
// Opens for posting with the back end's log function; the queue starts empty and no
// channel setting is remembered.
void OzMidiQueue_Open(OzmelMidiEventQueue* queue, OzmelLogFn log, void* log_user);
// Closes for posting and discards whatever is pending.
void OzMidiQueue_Close(OzmelMidiEventQueue* queue);

// ---- Posting (the engine's thread) ----
// Ignored for a channel outside 0-15, a controller of 128 or more and a closed queue;
// dropped while a reset is pending or when 4096 events are pending (which requests the
// reset). Data bytes are clamped to 0-127 and the bend to 0-16383.
void OzMidiQueue_ProgramChange(OzmelMidiEventQueue* queue, int channel, int program);
void OzMidiQueue_NoteOn(OzmelMidiEventQueue* queue, int channel, int note, int velocity);
void OzMidiQueue_NoteOff(OzmelMidiEventQueue* queue, int channel, int note);
void OzMidiQueue_ControlChange(OzmelMidiEventQueue* queue, int channel, unsigned controller, int value);
void OzMidiQueue_PitchBend(OzmelMidiEventQueue* queue, int channel, int value);

// ---- Draining (the PCM thread, at the start of each render) ----
// When a reset is pending: discards the pending events, calls sink->reset, counts the
// reset and clears the flag (warning first for the styles that warn here). Otherwise
// hands the pending events to sink->event in order, skipping unknown kinds.
void OzMidiQueue_Drain(OzmelMidiEventQueue* queue, const OzMidiQueueSink* sink);

// ---- Inspection (either thread; a snapshot) ----
uint32_t OzMidiQueue_Pending(const OzmelMidiEventQueue* queue);
bool OzMidiQueue_ResetPending(const OzmelMidiEventQueue* queue);
