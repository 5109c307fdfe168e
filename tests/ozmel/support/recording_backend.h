// A MIDI back end that writes every call it receives, as text, into a journal the test
// owns; the back end itself is freed by its release slot like a real one.
#pragma once

#include "ozmel/ozmel.h"

#include <string>
#include <vector>

struct OzBackendJournal {
    // "open 44100", "close", "release", "program 0 5", "note_on 0 60 100",
    // "note_off 0 60", "control 0 7 127", "bend 0 8192", "render 256", in call order.
    std::vector<std::string> calls;
    int open_result = 0;
    int close_result = 0;
    OzmelLogFn log = nullptr;  // what open was given
    void* log_user = nullptr;
    bool released = false;
};

// The first nine slots filled; with_close false leaves close empty.
OzmelMidiBackend* OzRecordingBackend_Create(OzBackendJournal* journal, bool with_close = true);

// What the engine sends when it starts: on each of channels 0-8 and 10-15 program 0,
// controllers 18 = 0, 17 = 0, 7 = 127, 10 = 64, 1 = 0 and pitch bend 8192; then on the
// percussion channel 9 controllers 18 = 0, 17 = 1, 7 = 127.
std::vector<std::string> OzRecordingBackend_ResetCalls();
