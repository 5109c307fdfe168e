#include "vek98/vek98_scene.h"

#include "vek98/vek98_flight_model.h"

#include <cstring>

namespace {

VekScene98Calls s_calls;

void set_streak_half_length(float half)
{
    for (int32_t v = 0; v < VEK98_STREAK_VERTICES; v++)
        g_hyperspaceStreakQuadVertices[v * 3 + 1] = v < 2 ? -half : half;
}

void blit_occluded_span(const uint8_t* pixels, int32_t first, int32_t end, int32_t row, float depth)
{
    if (s_calls.spans < VEK98_RECORDED_SPANS) {
        VekOccludedSpan& s = s_calls.span[s_calls.spans];
        s = VekOccludedSpan{first, end, row, depth, {}};
        int32_t n = end - first;
        if (pixels && n > 0) memcpy(s.pixels, pixels, (size_t)(n < 8 ? n : 8));
    }
    s_calls.spans++;
}

void draw_rotated_sprite(uint16_t angle, int32_t x, int32_t y, uint32_t scale, const uint8_t* bitmap)
{
    s_calls.sprites++;
    s_calls.last_sprite = VekRotatedSprite{angle, x, y, scale, bitmap};
}

void record_box(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour, int32_t depth)
{
    if (s_calls.boxes < VEK98_RECORDED_BOXES) s_calls.box[s_calls.boxes] = VekTargetBox{x, y, width, height, colour, depth};
    s_calls.boxes++;
}

int32_t draw_box_in_xtrans(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour, int32_t depth)
{
    record_box(x, y, width, height, colour, depth);
    return 0;
}

void draw_map_box_corners(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour)
{
    record_box(x, y, width, height, colour, -1);
}

}  // namespace

void Vek98Scene_FillGameCalls(VekGameVek98* calls)
{
    calls->set_streak_half_length = set_streak_half_length;
    calls->blit_occluded_span = blit_occluded_span;
    calls->draw_rotated_sprite = draw_rotated_sprite;
    calls->streak_model = Vek98FlightModel_HyperspaceStreakModel;
    calls->draw_box_in_xtrans = draw_box_in_xtrans;
    calls->draw_map_box_corners = draw_map_box_corners;
}

const VekScene98Calls* Vek98Scene_Calls(void) { return &s_calls; }

void Vek98Scene_ResetCalls(void) { memset(&s_calls, 0, sizeof s_calls); }
