// The flight music's marker callback: the engine calls it at every marker of the
// playing piece; it lets a waiting sequence piece or the queued piece take over and
// opens and closes the playing piece's parts by intensity.
#pragma once

#include "ozmel/ozmel.h"

#include <cstdint>

// The piece the callback last set channels for, and the intensity it used.
extern OzmelSoundId cb_last_sound_id;
extern uint16_t cb_prev_attr;

// Set as a game-function trigger at marker 0 on the playing piece; 0.
int32_t fcallbk_CbDoCallback(int32_t marker);
// Applies the intensity's channel masks to the playing piece.
void fcallbk_CbSetChannels(void);
// Nothing.
void fcallbk_CbInitialize(void);
// Start-up and tests: the callback's memory back to 0.
void fcallbk_Reset(void);
