// ozrender: renders a MIDI piece through the music engine and a MIDI back end on one
// thread, so the same input always gives the same samples.
#pragma once

#include "ozmel/ozmel.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What the event log is written to (null: no log) and the frame the current block
// starts at; events posted to the back end carry that block's time.
struct OzRenderLog {
    FILE* out;
    uint64_t block_frame;
    int32_t rate;
};

// A back end that takes events through the shared queue and renders silence.
OzmelMidiBackend* OzRender_CreateNullBackend(void);
// Wraps inner (owned from now on): every channel message is written to the log
// before it is passed on.
OzmelMidiBackend* OzRender_CreateTap(OzmelMidiBackend* inner, OzRenderLog* log);

// Writes the block time at the start of a log line.
void OzRender_LogTime(OzRenderLog* log);

// The names of the built-in demo pieces, and the "MIDI" container of one (empty when
// there is no such demo).
std::vector<std::string> OzRender_DemoNames(void);
std::vector<uint8_t> OzRender_Demo(const std::string& name);
// Patch messages (tones for the FM4 back end) a demo installs before it plays.
std::vector<std::vector<uint8_t>> OzRender_DemoFm4Patches(const std::string& name);

// --flight-demo: a synthetic flight music bank through the flight music script with
// fixed seeds and a scripted mood timeline; the trace goes to out. 0, or 1 on failure.
int OzRender_FlightDemo(double seconds, FILE* out);
