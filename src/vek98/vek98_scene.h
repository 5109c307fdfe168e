// The VEK98 scene renderer's flat elements and the services the classic flight
// picture calls on the VEK98 paths: pixel runs behind the span buffer, rotated and
// scaled bitmaps (Direct3D quads sharing the models' batches), the target bracket
// boxes in the view (behind the span buffer in software, staged quads with Direct3D)
// and on the flight map (no depth), and the hyperspace streak model.
// Every call is also counted, with its first arguments kept, for the callers' tests.
// Main thread only.
#pragma once

#include "game/vek_game_vek98.h"

#include <cstdint>

// The scene renderer's slots of the game's VEK98 calls (game/vek_game_vek98.h).
void Vek98Scene_FillGameCalls(VekGameVek98* calls);

// D3D colours of explosion bitmaps by the owner's animation byte & 31.
extern const uint32_t explosion_colors[32];

// The rotated sprite (Direct3D): angle in the game's 16-bit units, (x, y) the centre
// with y counted up from the view's bottom, scale in 1/256 of the bitmap's size;
// `size` bytes of the classic bitmap record.
void Vek98Sprite_DrawRotated(uint16_t angle, int32_t x, int32_t y, uint32_t scale, const uint8_t* bitmap,
                             uint32_t size);
// The target box with its top-left corner at (x, y) of the view: behind the span buffer
// at the target's eye depth in software, Hud_DrawBoxOverlayHW with Direct3D. Returns 0.
int32_t Vek98Hud_DrawBoxInXTrans(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour, int32_t depth);
// The Direct3D box: eight one-pixel arms as quads, one pixel wider and deeper than the
// software box; a 4 x 4 box at depth 1 is filled into the surface instead.
void Hud_DrawBoxOverlayHW(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour, int32_t depth);
// The box's corners straight into the flight surface, without depth (flight map).
void Vek98FlightMap_DrawObjectBoxCorners(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour);
// Arm length of a box side: side / 8, at least 3, at most the side.
int32_t Vek98Box_ArmLength(int32_t side);

// Observation of the calls (tests).
struct VekOccludedSpan {
    int32_t first, end, row;
    float depth;
    uint8_t pixels[8];  // the span's first bytes
};
struct VekRotatedSprite {
    uint16_t angle;
    int32_t x, y;
    uint32_t scale;
    const uint8_t* bitmap;
};
struct VekTargetBox {
    int32_t x, y, width, height;
    uint8_t colour;
    int32_t depth;   // -1 for a map box
};
enum : int32_t { VEK98_RECORDED_SPANS = 64, VEK98_RECORDED_BOXES = 8 };
struct VekScene98Calls {
    uint32_t spans;                                // VekGameVek98_BlitOccludedSpan calls
    VekOccludedSpan span[VEK98_RECORDED_SPANS];    // the first 64 of them
    uint32_t sprites;                              // VekGameVek98_DrawRotatedSprite calls
    VekRotatedSprite last_sprite;
    uint32_t boxes;                                // target boxes of both kinds
    VekTargetBox box[VEK98_RECORDED_BOXES];        // the first 8 of them
};
const VekScene98Calls* Vek98Scene_Calls(void);
void Vek98Scene_ResetCalls(void);
