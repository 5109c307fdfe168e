// The VEK98 scene renderer's services that the classic flight picture calls on the
// VEK98 paths: occluded span blits, rotated sprites, the hyperspace streak model and
// the target boxes. The streak model is the real one (vek98_flight_model.h); until the
// span buffer, the sprites and the VEK98 HUD are built the other calls are recorded
// (counts and the last arguments) so that the callers' side can be checked. Main
// thread only.
#pragma once

#include "game/vek_game_vek98.h"

#include <cstdint>

// The scene renderer's slots of the game's VEK98 calls (game/vek_game_vek98.h):
// Vek98_SetHyperspaceStreakHalfLength sets the streak quad's half-length
// (g_hyperspaceStreakQuadVertices); sw3d_BlitOccludedSpan copies the converted pixels of
// columns [first, end) of `row` (counted from the top) into the VEK98 flight surface
// where the depth test lets them through; RenderQuad_DrawRotatedSprite draws a
// rotated, scaled bitmap as a textured quad at a window position;
// Vek98FlightModel_HyperspaceStreakModel gives the streak quad's OPT model;
// Hud_DrawBoxInXTrans and FlightMap_DrawObjectBoxCorners draw a target box in the
// picture and on the map.
void Vek98Scene_FillGameCalls(VekGameVek98* calls);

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
    uint32_t spans;                                // sw3d_BlitOccludedSpan calls
    VekOccludedSpan span[VEK98_RECORDED_SPANS];    // the first 64 of them
    uint32_t sprites;                              // RenderQuad_DrawRotatedSprite calls
    VekRotatedSprite last_sprite;
    uint32_t boxes;                                // target boxes of both kinds
    VekTargetBox box[VEK98_RECORDED_BOXES];        // the first 8 of them
};
const VekScene98Calls* Vek98Scene_Calls(void);
void Vek98Scene_ResetCalls(void);
