// Projectiles and hyperspace streaks of the classic flight picture: built-in line shapes
// (three levels of detail, every point on the model y axis) drawn with the polygon model
// drawer. Species 137-154 use the built-in shapes (145-149 reuse those of 138, 140, 142,
// 143 and 144; 152-154 share one); 150 and 155-160 use their species shape. Main thread
// only.
#pragma once

#include <cstdint>

enum : int32_t {
    DRAW_PROJECTILE_FIRST = 137,
    DRAW_PROJECTILE_LAST = 154,
    DRAW_HYPERSTAR_BYTES = 4 + 2 * 6 + 5,
};

// The streak shape (kind 0x40: drawn with the eye matrix itself): points (0, 0, 0) and
// (0, 3584, 0), one line of thickness 64 whose colour byte is rewritten before each use.
// The hyperspace sequence moves the two points' y.
extern uint8_t hyperstardata[DRAW_HYPERSTAR_BYTES];
// Byte offsets in hyperstardata of the first and second point's y, and the colour.
enum : int32_t { HYPERSTAR_FIRST_Y = 6, HYPERSTAR_SECOND_Y = 12, HYPERSTAR_COLOUR = 20 };

// The built-in detail table of a projectile species (three {i32 distance, shape}
// levels), or null for species without one.
struct VekProjectileLevel {
    int32_t distance;
    const uint8_t* shape;
    uint32_t size;
};
const VekProjectileLevel* draw_projectiledata(uint8_t species);

// Draws the projectile in object slot `slot` at objecteyex..z with the object-to-eye
// matrix already set.
void draw_drawlaser(uint16_t slot);
// Draws streak `index` at objecteyex..z; takes no flat-object number.
void draw_drawhyperstar(uint16_t index);
// The VEK98 projectile: drawn as the object's VEK98 model turned about its own axis so
// that its flat side faces the camera; the object's roll is kept.
void draw_drawlaser_vek98(uint16_t slot);
// The VEK98 streak of static object `index`: object slot 0 carries it for one model
// draw of the hyperspace streak quad and gets its record back afterwards.
void draw_drawhyperstar_vek98(uint16_t index);
// Restores the streak shape (start-up and tests).
void draw_projectile_reset(void);
