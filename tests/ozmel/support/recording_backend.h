// A MIDI back end that writes every call it receives, as text, into a journal the test
// owns; the back end itself is freed by its release slot like a real one.
#pragma once

#include "ozmel/ozmel.h"

#include <cstdint>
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
    std::vector<std::vector<uint8_t>> sysex;       // complete messages of send_sysex
    std::vector<std::vector<uint8_t>> instruments;  // images of load_instrument and load_timbre
};

// The first nine slots filled; with_close false leaves close empty.
OzmelMidiBackend* OzRecordingBackend_Create(OzBackendJournal* journal, bool with_close = true);

// Also slots 10-15 (the instrument-bank dialect's): "load_instrument ch length",
// "sysex length", "part_program part program", "load_timbre part length",
// "assign_part ch part", "timbre_param part ch offset count".
OzmelMidiBackend* OzRecordingBackend_CreateDialect(OzBackendJournal* journal);

// What the engine sends when it starts: on each of channels 0-8 and 10-15 program 0,
// controllers 18 = 0, 17 = 0, 7 = 127, 10 = 64, 1 = 0 and pitch bend 8192; then on the
// percussion channel 9 controllers 18 = 0, 17 = 1, 7 = 127.
std::vector<std::string> OzRecordingBackend_ResetCalls();
