// A MIDI back end on the shared event queue, for tests of what reaches a synthesiser:
// each render drains the queue into a journal the test owns ("program 0 5",
// "note_on 0 60 100", "note_off 0 60", "control 0 7 127", "bend 0 8192", "reset") and
// writes the journal's sample pattern. The back end is freed by its release slot.
#pragma once

#include "ozmel/oz_midi_queue.h"
#include "ozmel/ozmel.h"

#include <cstdint>
#include <string>
#include <vector>

struct OzQueueJournal {
    std::vector<std::string> drained;
    std::vector<int> render_sizes;  // frames of each render call
    uint64_t frames_rendered = 0;
    // Interleaved samples written in turn, carried on from one render to the next;
    // empty: silence.
    std::vector<float> pattern;
    bool released = false;
    int open_calls = 0;
    int close_calls = 0;
    OzmelMidiEventQueue* queue = nullptr;  // the back end's, while it lives
};

OzmelMidiBackend* OzQueueBackend_Create(
    OzQueueJournal* journal, OzMidiOverflowStyle style = OZ_MIDI_OVERFLOW_WARN_ON_RESET,
    const char* overflow_message = "midi_test: event queue overflow; resetting synth");

// Drains the queue once without rendering, as the start of a render would.
void OzQueueBackend_Drain(OzmelMidiBackend* backend);

// The text a drained event is journalled as.
std::string OzQueueBackend_EventText(const OzmelMidiEvent& e);
