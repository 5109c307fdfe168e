// Triggers and deferred commands. A trigger waits for a marker of one sound and then
// runs its command once; a deferred command runs after a number of 60 Hz ticks of
// credited engine time. A command is an engine opcode or a host function; which of the
// two is decided once, from the full 64-bit opcode field, when the command is stored,
// and kept in a tag beside it.
#pragma once

#include "ozmel/ozmel.h"

struct OzmelTrigger {
    OzmelSoundId sound;     // 0 when free
    int32_t marker;         // 0 any, 1-127 that marker, 128 any above 127
    int32_t host_function;  // 1: command.opcode is an OzmelTriggerFunction
    OzmelCommand command;
};
static_assert(sizeof(OzmelTrigger) == 104, "OzmelTrigger layout");

struct OzmelDeferredCommand {
    int32_t ticks_left;     // 0 when free
    int32_t host_function;  // 1: command.opcode is an OzmelDeferredFunction
    OzmelCommand command;
};
static_assert(sizeof(OzmelDeferredCommand) == 96, "OzmelDeferredCommand layout");

enum {
    OZ_TRIGGER_COUNT = 16,
    OZ_DEFERRED_COUNT = 8,
    OZ_TRIGGERS_SAVE_SIZE = OZ_TRIGGER_COUNT * 104 + OZ_DEFERRED_COUNT * 96,
};

struct OzTriggersState {
    OzmelTrigger triggers[OZ_TRIGGER_COUNT];
    OzmelDeferredCommand deferred[OZ_DEFERRED_COUNT];
    int32_t pending;  // clear: the 60 Hz step skips the deferred table
};

// 1 when an opcode field names a host function rather than an engine opcode: any value
// above 29 as a signed 64-bit number (negative values are bad opcodes, never addresses).
int OzTriggers_IsHostFunction(uint64_t opcode);

// Logs "TRIGGERS module...", frees every trigger and deferred command. 0.
int OzTriggers_Init(OzmelEngine* engine);
// The same without the log line (also ozmel_stop_all_sounds). 0.
int OzTriggers_Deinit(OzmelEngine* engine);
// 0; -5 for a null sound; -6 (logged) when all sixteen are in use. The first free
// trigger in table order takes the command.
int OzTriggers_Set(OzmelEngine* engine, OzmelSoundId sound, int32_t marker, uint64_t opcode,
                   const uint64_t* arguments);
// Triggers in use matching sound (OZMEL_SOUND_ALL: any), marker (-1: any) and opcode
// (-1: any).
int OzTriggers_Check(OzmelEngine* engine, OzmelSoundId sound, int32_t marker, int64_t opcode);
// Frees what OzTriggers_Check counts. 0.
int OzTriggers_Clear(OzmelEngine* engine, OzmelSoundId sound, int32_t marker, int64_t opcode);
// A sound reached a marker: every matching trigger, in table order, is freed and then
// runs its command. Called by the sequencer and the wave side.
void OzTriggers_ProcessMarker(OzmelEngine* engine, OzmelSoundId sound, int32_t marker);
// 0; -5 for ticks below 1; -6 (logged) when all eight are in use.
int OzTriggers_DeferCommand(OzmelEngine* engine, int32_t ticks, uint64_t opcode, const uint64_t* arguments);
// One 60 Hz tick of the deferred commands.
void OzTriggers_Update(OzmelEngine* engine);
// Triggers and deferred commands in use that start the sound (opcode 8, the sound
// first), whichever sound the trigger waits on.
int OzTriggers_GetPendingSoundCount(OzmelEngine* engine, OzmelSoundId sound);
// Frees the sound's triggers and every trigger or deferred command whose engine command
// names it (first argument of opcodes 8-29, second of opcode 24).
void OzTriggers_ForgetSound(OzmelEngine* engine, OzmelSoundId sound);
// In-process state images (raw records: never store them in a file).
int OzTriggers_GetSaveSize(void);
int OzTriggers_Save(OzmelEngine* engine, void* buffer, int32_t size);             // bytes, or -5
int OzTriggers_Restore(OzmelEngine* engine, const void* buffer, int32_t size);    // bytes, or -5
