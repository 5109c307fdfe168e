// Notes carried across a jump. When music jumps with sustain, each note sounding at the
// jump point rings on for as long as it would have rung at the old place (found by
// reading ahead to its note-off), but ends 10 ticks before the same note on the same
// channel is struck again at the new place. Carried notes count down at their player's
// tempo and speed and stand still while the MIDI side is paused.
#pragma once

#include "ozmel/oz_seq.h"
#include "ozmel/oz_slots.h"
#include "ozmel/oz_utils.h"

struct OzmelPlayer;

enum { OZ_SUSTAIN_COUNT = 24 };

struct OzmelSustainNote {
    OzListLink link;  // on the free or the active list
    OzmelPlayer* player;
    int32_t note;
    int32_t channel;  // player channel 0-15
    int32_t ticks_left;
    uint32_t fraction;  // low 16 bits
};

struct OzSustainState {
    OzmelSustainNote entries[OZ_SUSTAIN_COUNT];
    OzListLink* free_list;
    OzListLink* active;
    // Work area of a jump.
    uint32_t notes[OZ_NOTE_COUNT];
    uint32_t unplaced[OZ_NOTE_COUNT];  // found but not carried: the pool was full
    int32_t count;
    uint32_t channel_bits[16];
    int32_t longest;
    int32_t distance;
    int32_t stop;
};

// Logs "SUSTAIN module..."; every entry free. 0.
int OzSustain_Init(OzmelEngine* engine);
int OzSustain_Deinit(OzmelEngine* engine);  // the same without the line
// Called by a jump with sustain: from is a copy of the record at the jump point, to a
// copy already moved to the target. bytes are the sound's, valid for this call.
void OzSustain_Jump(OzmelEngine* engine, OzmelPlayer* player, const uint8_t* bytes, const OzmelSeq* from,
                    const OzmelSeq* to);
// One MIDI tick of every carried note.
void OzSustain_Update(OzmelEngine* engine);
// Frees the player's entries without any note-off.
void OzSustain_ClearForPlayer(OzmelEngine* engine, const OzmelPlayer* player);
// Entries in use (of one player, or of all for null).
int OzSustain_Count(OzmelEngine* engine, const OzmelPlayer* player);
