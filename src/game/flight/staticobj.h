// Static objects (mines, platform parts, mine-field members) as things in the world:
// the hit test of a segment against one, what a projectile hit does to it, its drawing,
// the guns of mines and platforms and the warhead a destroyed mine launches; and the
// turret gunners of large craft, which fire on their own. Main thread only.
#pragma once

#include <cstdint>

enum : int32_t {
    STATIC_REACH = 0x20000,          // a segment end farther than this from a static never hits it
    STATIC_BOX_SIZE_LIMIT = 1400,    // statics up to this size are tested as a box
    STATIC_GUN_PERIOD = 236,         // gun countdown reload, in units of 2 game ticks
    STATIC_GUN_REACH = 0xFFFF,
    STATIC_WARHEAD_RISE = 384,       // a static's warhead starts this far above it
    TURRET_REACH = 0x20000,
    TURRET_COUNTDOWN = 59,           // reload, in units of the gunner's divisor
    TURRET_TWIN_TICKS = 117,         // the twin barrel fires while this many ticks or fewer are left in the second
};

// The segment in the collision registers (laserxold.. start, laserx.. end) against
// static `index`, for object `tester` (a projectile, or a craft): non-zero on a hit,
// with the hit offset from the segment start in collidexoff..collidezoff.
uint16_t static_laserstaticcollide(uint16_t tester, uint16_t index);
// A projectile hit on static `index`: harmless, disabling or destroying by the static's
// type and the projectile; the projectile becomes the explosion.
void static_laserhitstatic(uint16_t projectile, uint16_t index);
// One frame of the guns of static `index` (a type-8 static with a species).
void static_updatemineguns(uint16_t index);
// Launches the warhead of static `index`'s flight group at `target`: the new object
// slot, or -1 when the group has none or no slot can be had.
int16_t laser_createprojectilefromstatic(uint16_t index, uint16_t target);
// Draws static `index`; the caller has set objecteyex..z and the object-to-eye rows.
void static_drawstaticobject(uint16_t index);
// The turret gunner of hardpoint `hardpoint` of the craft in `slot` (weapon byte 2); its
// target is the hardpoint's link word.
void starship_firelasergunner(uint16_t slot, uint16_t hardpoint);
