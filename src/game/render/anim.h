// Short-lived flight objects and the frame's billboards: debris chunks, explosions,
// sparks and loose craft components show one component of a classic shape or one frame
// of a bitmap. This module draws them, keeps the frame's billboard list and draws it back
// to front, and steps the animation lists of objects, static objects and craft parts
// once per animation period. Main thread only.
//
// Animation list codes: 0x0000-0x7FFF a component of the species' shape; 0x8000-0xFEFF a
// bitmap frame (bits 7-14 the species holding the image file, bits 0-6 the frame);
// 0xFF00-0xFFFC jump to index code - 0xFF00; 0xFFFD restart; 0xFFFE blank; 0xFFFF end
// (the object is removed).
#pragma once

#include <cstdint>

enum : int32_t { ANIM_MAX_BITMAPS = 32, ANIM_LIGHTNING_CODES = 25, ANIM_SPARK_CODES = 29 };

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
// Module state: type of the object handled, the list and index in use.
extern uint8_t curgenus;
extern const uint16_t* animptr;
extern uint16_t animindex;

// The lists of the short-lived species.
extern const uint16_t debrischunk1[], debrischunk2[], debrischunk3[], debrischunk4[];
extern const uint16_t bigexplo2[];
extern const uint16_t sparks2[ANIM_SPARK_CODES];
extern const uint16_t emberlist1[], emberlist2[];
// Billboards drawn since the last reset, and entries the sort could not resolve.
extern uint32_t anim_bitmapsdrawn, anim_bitmapsdropped;

// The frame's animation: gate animations in a training flight, then explosions, debris
// frames, craft parts and static objects, once every 29 ticks (timer 3).
void anim_updateanimation(void);
// The hyperspace jump of the player's craft: the phase (0 none, 1 lining up, 2 entering,
// 3 the tunnel, 4 and 5 the outside views, 6 arrival), ticks since it began, whether it
// may still be aborted (hyperabortflag, with the collisions), the mission header word and detail switches kept during it, and
// the streak length (VEK95 and VEK98).
extern uint16_t hyperticks;
extern uint16_t hyperfgnumber, hypertemp1, hypertemp2;
extern int16_t hyperstarlength;
extern uint32_t g_hyperspaceStreakLength;
enum : uint16_t {
    HYPER_ALIGNED = 708,
    HYPER_ENTER = 1180,
    HYPER_TUNNEL = 1416,
    HYPER_OUTSIDE = 1652,
    HYPER_FOLLOW = 1888,
    HYPER_SLOWING = 2124,
    HYPER_ARRIVE = 2360,
};
// Advances the jump by the frame's ticks (frameticks).
void anim_dohyperspace(void);
// Appends a billboard when fewer than 32 are listed, else does nothing.
void anim_add_bitmap_draw(uint16_t owner, uint16_t code, uint16_t scale, int16_t x, int16_t y, int32_t z,
                          uint16_t angle);
// Draws object `slot` (types 11 and 13) with its current animation code, with the eye
// position and object-to-eye matrix already set.
void anim_drawverysimpleobject(uint16_t slot);
// The same on the VEK98 logic: a component is drawn as a mesh of the object's VEK98
// model.
void anim_drawverysimpleobject_vek98(uint16_t slot);
// Draws one listed billboard.
void anim_draw_bitmap(const VekBitmapDrawItem* entry);
// Draws every listed billboard farthest first and empties the list, then the target box.
void anim_sort_and_draw_bitmaps(void);
// The same on the VEK98 logic; the target box only when `target_boxes` is non-zero.
void anim_sort_and_draw_bitmaps_vek98(uint16_t target_boxes);
// Advances animindex in animptr by one and applies the code found there to object
// `handle` (or static object handle - 0x3800).
void anim_updateanimstate(uint16_t handle);
// Roll angle of a billboard from the object-to-eye matrix.
uint16_t anim_billboardangle(void);
// The image of bitmap code `code` in its species' memory, and the bytes from it to the
// memory's end; null when the species, its memory or the frame tables fail.
const uint8_t* anim_bitmapimage(uint16_t code, uint32_t* size);
// Zeroes the module's state (start-up and tests).
void anim_reset(void);
