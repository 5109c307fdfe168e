// Collision helpers the rest of the flight uses before the collision pass itself.
#pragma once

#include <cstdint>

// Rough length of a vector: the largest of |x|, |y|, |z| plus a quarter (arithmetic
// shift right by two) of each of the other two.
int32_t collide_roughdistance3d(int32_t x, int32_t y, int32_t z);
// The same for components that are already not negative.
uint32_t collide_roughdistance3du(uint32_t a, uint32_t b, uint32_t c);

// Turns the object in the slot into an explosion of the given species.
void collide_makeobjectexplosion(uint16_t slot, uint8_t species);
void collide_collisions(void);  // collisions of every object for one frame
