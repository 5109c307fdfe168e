// The flight's animation step and the frame's billboard list. Until the animation code
// is built the step does nothing, and the billboard list is only filled (drawing it
// belongs to the animation code).
#pragma once

#include <cstdint>

enum : int32_t { ANIM_MAX_BITMAPS = 32 };

#pragma pack(push, 1)
struct VekBitmapDrawItem {
    uint16_t owner;     // parentobject when listed
    uint16_t code;      // bitmap code 0x8000-0xFEFF
    uint16_t scale;     // 256: the species' natural size
    int16_t x;          // window column
    int16_t y;          // rows up from the window's bottom edge
    int32_t z;          // eye depth, the sort key
    int16_t angle;
};
#pragma pack(pop)

extern VekBitmapDrawItem drawitems[ANIM_MAX_BITMAPS];
extern int16_t numbitmaps;

// The frame's animation: gate animations in a training flight, then explosions, debris
// frames and the other animated objects.
void anim_updateanimation(void);
// Starts the hyperspace arrival sequence.
void anim_dohyperspace(void);
// Appends a billboard when fewer than 32 are listed, else does nothing.
void anim_add_bitmap_draw(uint16_t owner, uint16_t code, uint16_t scale, int16_t x, int16_t y, int32_t z,
                          uint16_t angle);
