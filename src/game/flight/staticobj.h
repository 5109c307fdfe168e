// Static objects and large-craft gunners as the weapons and collision passes see them.
// Until their module is built nothing is hit and nothing fires.
#pragma once

#include <cstdint>

// The segment in the collision registers against static object `index`, tested for
// object `tester`: non-zero on a hit.
uint16_t static_laserstaticcollide(uint16_t tester, uint16_t index);
// A projectile hit on a static object.
void static_laserhitstatic(uint16_t projectile, uint16_t index);
// The guns of a mine or platform (static object `index`).
void static_updatemineguns(uint16_t index);
// The turret gunner of hardpoint `hardpoint` of the craft in `slot`.
void starship_firelasergunner(uint16_t slot, uint16_t hardpoint);
