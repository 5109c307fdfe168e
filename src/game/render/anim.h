// The flight's animation step. Until the animation code is built the step does nothing.
#pragma once

// The frame's animation: gate animations in a training flight, then explosions, debris
// frames and the other animated objects.
void anim_updateanimation(void);
// Starts the hyperspace arrival sequence.
void anim_dohyperspace(void);
