/*
 * Works out the sizes, packed uniform bytes and tile-pass choices that SSAO and motion blur need,
 * without touching the GPU. The block builders write 32-bit values at fixed byte offsets into a
 * caller's array, so an offset can change only together with the shader that reads it. Choosing
 * the motion source and planning a resolve share a small frame-state record: the first clears its
 * progress flags, the second reads and sets them, so the choice has to come before the resolve.
 */
#include "scene/post_blocks.h"

#include <cmath>
#include <cstring>

#include "scene/scene3d.h"

const float kNimbraSsaoNoise[NIMBRA_MB_NOISE_PAIRS][2] = {
    {0.5436872f, 0.2641988f},   {-0.234962f, -0.1593982f},  {-0.07083344f, -0.6495254f}, {-0.8668172f, -0.2342906f},
    {-0.2817774f, -0.2114017f}, {-0.8834803f, 0.515183f},   {0.665334f, -0.6473281f},    {-0.1292459f, -0.8156072f},
    {0.6808374f, -0.134434f},   {-0.8831141f, -0.432783f},  {0.8789636f, -0.9870601f},   {0.0148015f, 0.02304149f},
    {0.1992553f, 0.7476119f},   {-0.6700339f, -0.723075f},  {0.7904599f, 0.7205114f},    {-0.4193549f, 0.09183025f},
};

namespace {

// The offset counts bytes, not floats. Copying the bytes avoids any alignment demand on the block.
void put_f(uint8_t* b, uint32_t offset, float v) { std::memcpy(b + offset, &v, 4); }
void put_i(uint8_t* b, uint32_t offset, int32_t v) { std::memcpy(b + offset, &v, 4); }
void put_u(uint8_t* b, uint32_t offset, uint32_t v) { std::memcpy(b + offset, &v, 4); }

// Zero, negative and NaN near planes all fail the comparison and become 0.001.
float near_or_default(float near_plane) { return near_plane > 0.0f ? near_plane : 0.001f; }

} // namespace

// Rounds up so that an odd size loses no pixel: 1921 x 1081 gives 961 x 541, and 1 stays 1.
void NimbraPost_VisibilitySize(int32_t render_width, int32_t render_height, int32_t* width, int32_t* height)
{
    *width = (render_width + 1) / 2;
    *height = (render_height + 1) / 2;
}

bool NimbraPost_MbTiles(int32_t output_width, int32_t output_height, NimbraMbTiles* tiles)
{
    *tiles = {};
    // The record is already zeroed here, so a rejected size leaves zero tile counts.
    if (output_width <= 0 || output_height <= 0) return false;
    // Both the tile size and the counts round up. For 2560 x 1440: (46080 + 2159) / 2160 = 22
    // pixels, then 117 x 66 tiles, the last ones partly outside the image. A height of at least 1
    // gives a tile size of at least 1, so the divisions below are defined.
    const int32_t t = (int32_t)(((int64_t)output_height * 32 + 2159) / 2160);
    tiles->tile_size = t;
    tiles->tiles_x = (output_width + t - 1) / t;
    tiles->tiles_y = (output_height + t - 1) / t;
    return true;
}

void NimbraPost_SsaoEvaluateBlock(const NimbraScenePost* post, const NimbraPostView* v,
                                  uint8_t out[NIMBRA_SSAO_EVALUATE_BLOCK])
{
    std::memset(out, 0, NIMBRA_SSAO_EVALUATE_BLOCK);
    put_f(out, 0, std::tan(v->half_angle_x));
    put_f(out, 4, std::tan(v->half_angle_y));
    put_f(out, 8, near_or_default(v->near_plane));
    float oy = v->offset_y, ox = v->offset_x;
    // Jitter is in pixels while the offsets span 2 units across the view, hence 2 x jitter / size:
    // 0.5 pixel at width 1920 adds 1/1920 to x. The y term has the opposite sign. Without a
    // viewport the step is skipped, which avoids dividing by zero.
    if (v->viewport_width > 0 && v->viewport_height > 0) {
        oy -= 2.0f * v->jitter_y / (float)v->viewport_height;
        ox += 2.0f * v->jitter_x / (float)v->viewport_width;
    }
    put_f(out, 12, oy);
    put_f(out, 16, post->ssao_params[1]);
    put_f(out, 20, post->ssao_params[2]);
    put_f(out, 24, 1.0f);
    put_f(out, 28, post->ssao_mode == 1 ? 1.0f : 0.0f);
    put_f(out, 32, ox);
    put_f(out, 36, post->ssao_params2[0]);
    put_f(out, 40, post->ssao_params2[1]);
    put_f(out, 44, post->ssao_params2[2]);
    // Each 3-float row takes a 16-byte slot, at 48, 64 and 80; the fourth float keeps the zero
    // from the clear.
    for (int r = 0; r < 3; ++r) std::memcpy(out + 48 + 16 * r, v->rotation + 3 * r, 12);
}

void NimbraPost_SsaoBlurBlock(const NimbraPostView* v, int32_t vw, int32_t vh, int horizontal,
                              uint8_t out[NIMBRA_SSAO_BLUR_BLOCK])
{
    std::memset(out, 0, NIMBRA_SSAO_BLUR_BLOCK);
    // Only the blurred axis gets a texel step, at offset 0 or 4; the other stays 0.
    put_f(out, horizontal ? 0 : 4, 1.0f / (float)(horizontal ? vw : vh));
    put_f(out, 8, near_or_default(v->near_plane));
    // The extent of one visibility texel on the view plane at depth 1, for x and y.
    put_f(out, 16, 2.0f * std::tan(v->half_angle_x) / (float)vw);
    put_f(out, 20, 2.0f * std::tan(v->half_angle_y) / (float)vh);
}

bool NimbraPost_SsaoLowBlur(const NimbraScenePost* post) { return post->ssao_mode == 1; }

bool NimbraPost_SsaoActive(const NimbraScenePost* post) { return post->ssao_mode >= 1 && post->ssao_intensity > 0.0f; }

void NimbraPost_MbReconstructBlock(const NimbraScenePost* post, int32_t ow, int32_t oh, int32_t vw, int32_t vh,
                                   int retained, uint8_t out[NIMBRA_MB_RECONSTRUCT_BLOCK])
{
    std::memset(out, 0, NIMBRA_MB_RECONSTRUCT_BLOCK);
    const float s = (float)oh / 2160.0f;
    const bool high = post->motion_blur_mode == 2;
    put_f(out, 0, post->motion_blur_strength);
    // Lengths scale with output height. At 1080 lines s is 0.5, so mode 2 writes 24 and 48, the
    // others 8 and 16. The floor of 24 takes over below 1620 lines.
    put_f(out, 4, high ? std::fmax(32.0f * s, 24.0f) : 16.0f * s);
    put_f(out, 8, high ? 96.0f * s : 32.0f * s);
    put_u(out, 12, high ? 0u : 1u);
    put_f(out, 16, (float)ow);
    put_f(out, 20, (float)oh);
    put_i(out, 32, vw);
    put_i(out, 36, vh);
    put_u(out, 40, retained ? 1u : 0u);
    // Set only when retained vectors are used outside mode 2.
    put_u(out, 44, (!high && retained) ? 1u : 0u);
}

void NimbraPost_MbNeighborBlock(const NimbraMbTiles* t, int32_t ow, int32_t oh, uint8_t out[32])
{
    std::memset(out, 0, 32);
    put_f(out, 0, 1.0f / (float)t->tiles_x);
    put_f(out, 4, 1.0f / (float)t->tiles_y);
    put_f(out, 8, (float)ow);
    put_f(out, 12, (float)oh);
}

void NimbraPost_MbTileMaxBlock(const NimbraMbTiles* t, int32_t ow, int32_t oh, uint8_t out[16])
{
    std::memset(out, 0, 16);
    put_i(out, 0, ow);
    put_i(out, 4, oh);
    put_i(out, 8, t->tile_size);
}

void NimbraPost_MbTemporalVelocityBlock(int32_t rw, int32_t rh, int32_t ow, int32_t oh, uint8_t out[16])
{
    std::memset(out, 0, 16);
    put_f(out, 0, 1.0f / (float)rw);
    put_f(out, 4, 1.0f / (float)rh);
    // The flag is 1 only when both dimensions match; the compute variant below stores it as an
    // integer instead.
    put_f(out, 8, (rw == ow && rh == oh) ? 1.0f : 0.0f);
}

void NimbraPost_MbTemporalTileMaxBlock(const NimbraMbTiles* t, int32_t rw, int32_t rh, int32_t ow, int32_t oh,
                                       uint8_t out[32])
{
    std::memset(out, 0, 32);
    put_f(out, 0, 1.0f / (float)rw);
    put_f(out, 4, 1.0f / (float)rh);
    put_i(out, 8, ow);
    put_i(out, 12, oh);
    put_i(out, 16, (rw == ow && rh == oh) ? 1 : 0);
    put_i(out, 20, t->tile_size);
}

void NimbraPost_MbRetainedTileMaxBlock(const NimbraMbTiles* t, int32_t rw, int32_t rh, int32_t ow, int32_t oh,
                                       uint8_t out[32])
{
    std::memset(out, 0, 32);
    put_i(out, 0, rw);
    put_i(out, 4, rh);
    put_i(out, 8, ow);
    put_i(out, 12, oh);
    put_i(out, 16, t->tile_size);
}

void NimbraPost_MbVelocityViewBlock(float scale, int retained, int32_t width, int32_t height, uint8_t out[16])
{
    // No clear is needed, since the four values fill all 16 bytes.
    put_f(out, 0, scale);
    put_u(out, 4, retained ? 1u : 0u);
    put_i(out, 8, width);
    put_i(out, 12, height);
}

void NimbraPost_MbPlanResolve(int32_t mode, int tile_resources, int retained, NimbraMbFrameState* state,
                              NimbraMbResolvePlan* plan)
{
    *plan = {};
    if (mode != 2 || !tile_resources) return; // the velocity is the third texture
    if (!state->tile_ready) {
        // A new tile maximum makes an earlier neighbour result stale, so that pass must run again.
        state->neighbor_done = 0;
        if (retained) {
            plan->retained_tile_max = 1;
        } else {
            plan->tile_max = 1;
        }
        state->tile_ready = 1;
    }
    // In mode 2, a first resolve without a ready tile maximum plans both maxima; a second in the
    // same frame plans neither and just reads the neighbour texture.
    if (!state->neighbor_done) {
        plan->neighbor_max = 1;
        state->neighbor_done = 1;
    }
    plan->neighbor_texture = 1;
}

NimbraMbMotionSource NimbraPost_MbChooseMotion(int retained_requested, int retained_available,
                                               NimbraMbFrameState* state)
{
    state->retained_used = 0;
    state->tile_ready = 0;
    state->neighbor_done = 0;
    if (retained_requested && retained_available) {
        state->retained_used = 1;
        return NIMBRA_MB_MOTION_RETAINED;
    }
    return NIMBRA_MB_MOTION_REBUILD;
}
