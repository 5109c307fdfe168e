// The training course.
#pragma once

// Updates the course display of a training flight.
void gate_updatecourseprogress(void);
// Advances the training bonus countdown (the top task's VekBonusCountdownState).
void gate_updategateanimations(void);
// Pushes the player's previous position and angles into the course history.
void gate_savegatelastpos(void);
