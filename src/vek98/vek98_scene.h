// The VEK98 scene renderer's services that the classic flight picture calls on the
// VEK98 paths: occluded span blits, rotated sprites, the model override of one draw,
// the hyperspace streak model, texture filtering, the texture-cache flush request and
// the target boxes.
// Until the VEK98 scene renderer is built the calls are recorded (counts and the last
// arguments) so that the callers' side can be checked. Main thread only.
#pragma once

#include <cstdint>

// Non-zero: the next VEK98 frame flushes the hardware texture cache first.
extern uint16_t g_flightInitialTextureCacheFlushPending;
// Non-zero: a caller holds the flight surface lock.
extern int32_t g_flightSurfaceAlreadyLocked;
// Non-zero: textures are filtered bilinearly.
extern int32_t g_bilinearEnabled;

// The model header a draw uses instead of the object's own (null: the object's).
struct VekFlightModelHeader {
    uint32_t meshes;
    const float* vertices;  // x, y, z per vertex
    uint32_t vertex_count;
};
extern const VekFlightModelHeader* g_flightModelOverride;
// The hyperspace streak: one quad along the model y axis from -half to +half length.
enum : int32_t { VEK98_STREAK_VERTICES = 4 };
extern float g_hyperspaceStreakQuadVertices[VEK98_STREAK_VERTICES * 3];
extern VekFlightModelHeader g_hyperspaceModelHeaderPatch;
// Sets the streak quad's half-length.
void Vek98_SetHyperspaceStreakHalfLength(float half);

// Copies the converted pixels of columns [first, end) of `row` (counted from the top)
// into the VEK98 flight surface where the depth test lets them through.
void sw3d_BlitOccludedSpan(const uint8_t* pixels, int32_t first, int32_t end, int32_t row, float depth);
// Draws a rotated, scaled bitmap as a textured quad at a window position.
void RenderQuad_DrawRotatedSprite(uint16_t angle, int32_t x, int32_t y, uint32_t scale, const uint8_t* bitmap);

// A target box outline in the VEK98 picture at (x, y) of the view with the target's eye
// depth; nothing is drawn when it lies outside the window. 0.
int32_t Hud_DrawBoxInXTrans(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour, int32_t depth);
// The same box's corner marks on the VEK98 flight map, without depth.
void FlightMap_DrawObjectBoxCorners(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour);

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
