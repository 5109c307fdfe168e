// The engine's command layer: start and stop of every module, the numbered commands
// that triggers and deferred commands carry, the time base and the music ducking. The
// public calls it serves are declared in ozmel.h.
#pragma once

#include "ozmel/ozmel.h"

// Sequencer tick period T, step limit L (the most real time one ozmel_advance call
// counts) and credit C (credited time per tick), in microseconds.
enum {
    OZ_TICK_US = 8000,
    OZ_STEP_LIMIT_US = 64000,
    OZ_TICK_CREDIT_US = 8060,
    OZ_ALT_TICK_US = 3433,
    OZ_ALT_STEP_LIMIT_US = 27464,
    OZ_ALT_TICK_CREDIT_US = 3433,
    OZ_HZ60_US = 16667,
    OZ_HZ10_US = 100000,
    OZ_DEFAULT_DUCKING = 47,
};

// Starts the zeroed engine: copies callbacks and config, opens the back end, starts the
// modules (timer, files, groups, fades, triggers, MIDI, wave). On any failure the
// started modules are stopped in reverse, the back end released (closed first only
// when it opened) and -1 answered.
int OzCommands_Init(OzmelEngine* engine, const OzmelHostCallbacks* callbacks, const OzmelConfig* config,
                    OzmelMidiBackend* backend);
// Stops every module (wave, MIDI, triggers, fades, groups, files, timer), closes and
// releases the back end. The or-ed results.
int OzCommands_Terminate(OzmelEngine* engine);
// Runs one engine command with its ten argument slots; opcodes outside 0-29 log
// "ERROR:bogus opcode..." and answer -1. 64-bit so that opcode 11 can answer a sound id.
int64_t OzCommands_ExecOpcode(OzmelEngine* engine, int64_t opcode, const uint64_t* arguments);
// One 10 Hz ducking step: the dipped-music group follows the music group, scaled by the
// ducking factor while a voice-group sound plays, falling at most 18 and rising at most
// 3 per step.
void OzCommands_DuckingStep(OzmelEngine* engine);
