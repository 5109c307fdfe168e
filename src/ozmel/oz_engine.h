// The engine record: every module's state in one zeroed allocation made by
// ozmel_create. Modules reach their own part through the engine pointer; nothing here
// is global, so several engines may live side by side.
#pragma once

#include "ozmel/oz_dorvik.h"
#include "ozmel/oz_fades.h"
#include "ozmel/oz_filelist.h"
#include "ozmel/oz_files.h"
#include "ozmel/oz_groups.h"
#include "ozmel/oz_midi.h"
#include "ozmel/oz_players.h"
#include "ozmel/oz_seq.h"
#include "ozmel/oz_slots.h"
#include "ozmel/oz_sustain.h"
#include "ozmel/oz_tracks.h"
#include "ozmel/oz_triggers.h"
#include "ozmel/oz_wave_ring.h"
#include "ozmel/ozmel.h"

struct OzmelEngine {
    OzmelConfig config;
    int32_t initialised;
    int32_t pause_count;
    int32_t ducking_factor;  // 0-128, in 1/128 units
    // Microseconds: real time toward the next sequencer tick, and credited time toward
    // the next 60 Hz and 10 Hz steps.
    int32_t tick_acc_us;
    int32_t hz60_acc_us;
    int32_t hz10_acc_us;
    // Receives log_user, a level and a message of the engine; null: nothing is logged.
    OzmelLogFn log;
    void* log_user;
    OzGroupsState groups;
    OzFadesState fades;
    OzTriggersState triggers;
    OzMidiState midi;
    OzSlotsState slots;
    OzSustainState sustain;
    OzPlayersState players;
    OzSeqState seq;
    OzWaveState wave;
    OzmelWaveRenderer wave_renderer;
    OzFileListState filelist;
    OzmelHostCallbacks callbacks;
    OzFilesState files;
    // Stored for the host only: no module calls it.
    OzmelWaveFillFn wave_fill;
    OzDorvikBank dorvik_bank;
};
