// The frontend music script: which interactive piece plays in each place of the
// frontend (23 states) and the scripted music of films and cut-scenes (sequences of
// cue points), and how the music hands over from one piece to the next. The frontend's
// sound scenes drive it; it reaches the engine through the game's sound interface and
// loads pieces by name through the engine's file list (the frontend's music loader).
// Main thread only.
#pragma once

#include "ozmel/ozmel.h"

#include <cstdint>

// How to leave the current piece.
struct VekMusicChange {
    int16_t target;  // state slot: the state it leads to; sequence slot: the sequence; cue: nonzero returns
    int16_t type;    // 0 keep, 1 cross-fade, 2 marker jump, 4 cross-fade and hold, 5 resume,
                     // 6 marker jump with hook, 7 beat jump; 3 and others: cross-fade 100/0
    int16_t p1, p2, p3, p4;
};

struct VekMusicStateRef {
    OzmelSoundId sound;  // the loaded piece, refreshed before use
    int16_t row;         // the piece's row of soundNames, 0 none
    VekMusicChange state_slots[7];
    VekMusicChange sequence_slots[2];
};

struct VekMusicCue {
    OzmelSoundId sound;
    int16_t row;  // 0 silence
    VekMusicChange change;  // used when the music leaves this cue
};

enum : int32_t {
    MFSCRIPT_STATES = 23,
    MFSCRIPT_SEQUENCES = 28,  // 1-27 (0 and 4 have no cues)
    MFSCRIPT_NAME_ROWS = 39,
    MFSCRIPT_NAME_BYTES = 9,
};

// The piece names by row (row 0 empty, no piece).
extern char soundNames[MFSCRIPT_NAME_ROWS][MFSCRIPT_NAME_BYTES];
extern VekMusicStateRef stateRefs[MFSCRIPT_STATES];

extern int16_t mfscript_currentState;     // 0-22, or a recorded state above 22
extern int16_t mfscript_currentSequence;  // 0 none
extern int16_t mfscript_currentCuePoint;  // -1 none

// Fills soundNames from the music resources of the open resource containers (the one
// rule that names the rows; see mfscript.cpp), then no sequence, cue point -1, state 0;
// 0.
int32_t mfscript_MfStartScript(void);
// Stops every sound and gives back the whole file list; null.
void* mfscript_MfStopScript(void);
// Flushes the file list; 0.
int32_t mfscript_MfRefreshScript(void);
int16_t mfscript_MfSetState(int16_t state);
int16_t mfscript_MfSetSequence(int16_t sequence);
int16_t mfscript_MfSetCuePoint(int16_t cue);
// Nothing; 0.
int32_t mfscript_MfSetAttribute(void);

// The cues of a sequence number and how many it has; null (and 0) for a number without
// cues.
VekMusicCue* mfscript_SequenceCues(int16_t sequence, int32_t* count);
// soundNames filled from a list of names (row 1 first); the rest empty. The start
// calls it with the names of the music resources.
void mfscript_SetSoundNames(const char* const* names, int32_t count);
// Start-up and tests: the script state and every stored sound id back to none.
void mfscript_Reset(void);
