// The training course.
#pragma once

#include <cstdint>

// Updates the course display of a training flight.
void gate_updatecourseprogress(void);
// Advances the training bonus countdown (the top task's VekBonusCountdownState).
void gate_updategateanimations(void);
// Pushes the player's previous position and angles into the course history.
void gate_savegatelastpos(void);
// Places the training gates of the course and sets the course's level.
void gate_createtraininggates(void);
void gate_settraininglevel(uint8_t level);
// Makes the object the reference the gate course is drawn against.
void gate_setrenderreferenceobject(uint16_t slot);
