#include "vek98/vek98_scene.h"

#include <cstring>

uint16_t g_flightInitialTextureCacheFlushPending;
int32_t g_flightSurfaceAlreadyLocked;
int32_t g_bilinearEnabled = 1;
const VekFlightModelHeader* g_flightModelOverride;
float g_hyperspaceStreakQuadVertices[VEK98_STREAK_VERTICES * 3] = {
    -16.0f, -1.0f, 0.0f, 16.0f, -1.0f, 0.0f, 16.0f, 1.0f, 0.0f, -16.0f, 1.0f, 0.0f,
};
VekFlightModelHeader g_hyperspaceModelHeaderPatch = {1, g_hyperspaceStreakQuadVertices, VEK98_STREAK_VERTICES};

namespace {

VekScene98Calls s_calls;

}  // namespace

void Vek98_SetHyperspaceStreakHalfLength(float half)
{
    for (int32_t v = 0; v < VEK98_STREAK_VERTICES; v++)
        g_hyperspaceStreakQuadVertices[v * 3 + 1] = v < 2 ? -half : half;
}

void sw3d_BlitOccludedSpan(const uint8_t* pixels, int32_t first, int32_t end, int32_t row, float depth)
{
    if (s_calls.spans < VEK98_RECORDED_SPANS) {
        VekOccludedSpan& s = s_calls.span[s_calls.spans];
        s = VekOccludedSpan{first, end, row, depth, {}};
        int32_t n = end - first;
        if (pixels && n > 0) memcpy(s.pixels, pixels, (size_t)(n < 8 ? n : 8));
    }
    s_calls.spans++;
}

void RenderQuad_DrawRotatedSprite(uint16_t angle, int32_t x, int32_t y, uint32_t scale, const uint8_t* bitmap)
{
    s_calls.sprites++;
    s_calls.last_sprite = VekRotatedSprite{angle, x, y, scale, bitmap};
}

namespace {

void record_box(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour, int32_t depth)
{
    if (s_calls.boxes < VEK98_RECORDED_BOXES) s_calls.box[s_calls.boxes] = VekTargetBox{x, y, width, height, colour, depth};
    s_calls.boxes++;
}

}  // namespace

int32_t Hud_DrawBoxInXTrans(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour, int32_t depth)
{
    record_box(x, y, width, height, colour, depth);
    return 0;
}

void FlightMap_DrawObjectBoxCorners(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour)
{
    record_box(x, y, width, height, colour, -1);
}

const VekScene98Calls* Vek98Scene_Calls(void) { return &s_calls; }

void Vek98Scene_ResetCalls(void) { memset(&s_calls, 0, sizeof s_calls); }
