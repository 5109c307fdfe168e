// The flight music script: a graph of which piece of the flight music bank may follow
// which, by mood. The flight task sets the mood (1-11) and the intensity every 59
// game-timer ticks; the script queues the next piece of the mood, and the marker
// callback (fcallbk) switches to it at the markers of the playing piece. Events insert
// short sequence pieces. Main thread only; the engine is reached through the game's
// sound interface.
#pragma once

#include "ozmel/ozmel.h"

#include <cstdint>

// One record of a mood table: a keyed record names a piece (key = name) and the pieces
// that may follow it; an unkeyed record (empty key) carries a marker in its first name
// byte (0 start, 1-11 entered from that mood, 12 from any other, 13 sequence exit) and
// names entry pieces. A destination listed twice counts twice in the draw.
struct VekFlightSdp {
    char key[10];
    char name[10];
    uint8_t count;  // destinations, 1-4
    uint8_t mask;   // destinations not drawn yet in this cycle
    char dest[4][10];
};
static_assert(sizeof(VekFlightSdp) == 62, "VekFlightSdp is 62 bytes");

enum : int32_t {
    FSCRIPT_MOODS = 12,        // 0 none, 1-11
    FSCRIPT_SEQUENCES = 18,    // 0 none, 1-17
    FSCRIPT_MARKER_ANY = 12,   // an unkeyed record used from any other mood
    FSCRIPT_MARKER_EXIT = 13,  // the sequence exit of moods 1 and 2
};

// The mood tables (entry 0 null) and their record counts.
extern VekFlightSdp* sdpArrays[FSCRIPT_MOODS];
extern int32_t sdpArrayCounts[FSCRIPT_MOODS];
// The four small-win pieces sequence 2 draws from.
extern VekFlightSdp smallWin;
// Sequence piece names by number (2 is drawn from smallWin) and their priorities.
extern const char sequenceData[FSCRIPT_SEQUENCES][10];
extern const int32_t sequencePriorities[FSCRIPT_SEQUENCES];
// Channel masks by intensity 0-5 (bit n = part n on).
extern const uint16_t introBuildup[6];
extern const uint16_t waitingBuildup[6];

// Script state.
extern int32_t currentState;   // 0 no flight music, 1-11 the mood
extern int32_t playingState;   // the mood of the playing piece, 0 while a sequence plays
extern OzmelSoundId currentID;  // the playing piece
extern OzmelSoundId nextID;     // the queued piece (held)
extern VekFlightSdp* currentSdp;  // the record of the piece chosen last
extern OzmelSoundId sequenceID;   // a waiting sequence piece (held)
extern uint16_t currentSequence;
extern int32_t sequencePri;
extern uint16_t attributes[1];  // 0: the intensity 0-5
extern uint32_t rseed1, rseed2;

// The script's initial entry (the start argument, not used).
extern const char initData[];

// Resets the script (the argument is not used) and seeds the draws from addresses;
// returns 0.
int32_t fscript_MsStartScript(const char* data);
// Sets the mood -> the current mood (0-11) after the call.
int32_t fscript_MsSetState(int32_t state);
// Index 0: a value with bit 15 set reads the intensity, any other value stores it; the
// intensity either way. Other indexes: 0.
int32_t fscript_MsSetAttribute(int32_t index, int32_t value);
// Queues a next piece when none is queued, then flushes the file list; 0.
int32_t fscript_MsRefreshScript(void);
// Requests a sequence piece -> the current sequence number.
uint16_t fscript_MsSetSequence(uint16_t sequence);

// The destination drawn from the record (each one once per cycle; the last of a cycle
// never first in the next).
int32_t fscript_ChooseDest(VekFlightSdp* record);
// The keyed record of mood table `state` for a destination drawn from the record; the
// record itself when it has no destinations or the name is not in the table.
VekFlightSdp* fscript_SelectSdp(VekFlightSdp* record, int32_t state);

// Start-up and tests: the whole script state, the masks of every table and the marker
// callback's memory back to their initial values.
void fscript_Reset(void);
// Tests and tools: fixed generator state instead of the address seeds.
void fscript_SetSeeds(uint32_t seed1, uint32_t seed2);

// The last sequence asked for (0 none), whether or not it could play.
extern uint16_t fscript_requestedsequence;
