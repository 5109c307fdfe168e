/*
 * Paints the queued faces row by row, leaving out the parts of each span that the spans after it
 * in the row's list take. Vek98Raster_DrawVisibleFaces stores a row's shade source in the face and
 * passes each remaining piece to sw3d_DrawTexturedShadeSpan, which divides by depth only at the
 * piece's start and at columns divisible by 16, while fill_pixels steps linearly between. Light
 * comes through boundary_light, which samples again only when a face's slot cannot be carried on.
 * The sampling function remembers the last object and face in file-wide caches, so these must be
 * cleared before another scene is drawn.
 */
#include "vek98/vek98_span_raster.h"

#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/vek_game_vek98.h"
#include "vek98/vek98_flight_surface.h"
#include "vek98/vek98_math.h"
#include "vek98/vek98_span_buffer.h"

#include <cmath>
#include <cstring>

// Dividing by 16 is exact only for the powers of two: side 64 reads entry 4 and gets 6, but side
// 48 reads entry 3 and gets 5, which means 32. Vek98Raster_BeginFace therefore checks the shift
// against the side before it is relied on.
const int32_t g_sw3dTextureShiftBySizeDiv16[32] = {3, 4, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7,
                                                   8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};

uint32_t g_sw3dSpanUQ8, g_sw3dSpanVQ8;
int32_t g_sw3dSpanStepUQ8, g_sw3dSpanStepVQ8, g_sw3dSpanShadeQ8, g_sw3dSpanShadeStepQ8;

namespace {

// 1/z values used as divisors stay above this (a grazing face never divides by zero).
constexpr float kMinW = 1e-30f;

// The light caches of the face samples.
const VekObject* s_light_object;
// A separate flag, so that a null object pointer is not taken for a match with an empty cache.
bool s_light_object_valid;
int32_t s_light_count;
float s_light_pos[VEK_LOCAL_LIGHTS][3];
float s_light_intensity[VEK_LOCAL_LIGHTS];
float s_light_dir[3];
const Vek98VisibleFace* s_light_face;
float s_light_normal[3];

// The row position inside its 16-row light block and the block's stamp.
struct LightRow {
    int32_t k;
    float lerp;
    int32_t stamp;
};

int32_t shift_of(int32_t side)
{
    const int32_t i = side / 16;
    return i >= 0 && i < 32 ? g_sw3dTextureShiftBySizeDiv16[i] : 0;
}

// Round to nearest (halves away from zero) into 32 bits, wrapping as fixed-point
// texture coordinates do.
uint32_t fixed_u32(double v)
{
    // NaN differs from itself and becomes 0. The clamps come before the cast because converting a
    // double outside the 64-bit range is undefined. Keeping the low 32 bits then gives the wrap:
    // -1.0 becomes 0xFFFFFFFF, which reads back as a step of -1 once cast to int32_t.
    if (!(v == v)) return 0;
    if (v > 9.0e18) v = 9.0e18;
    if (v < -9.0e18) v = -9.0e18;
    return (uint32_t)(uint64_t)(int64_t)(v >= 0 ? v + 0.5 : v - 0.5);
}

int32_t round_i(double v)
{
    if (!(v == v)) return 0;
    if (v > 2.0e9) return 2000000000;
    if (v < -2.0e9) return -2000000000;
    return (int32_t)(v >= 0 ? v + 0.5 : v - 0.5);
}

// x^48 by squaring (x^3, then squared four times).
float pow48(float x)
{
    float p = x * x * x;
    p *= p;
    p *= p;
    p *= p;
    return p * p;
}

// 0xEFF is level 14 with a full fraction. The largest dither carry, 255, lifts it to 0xFFE, still
// level 15, so a bright pixel does not wrap round to level 0.
int32_t clamp_shade(int32_t s) { return s < 0 ? 0 : s > 0xEFF ? 0xEFF : s; }

// Zero, negative values and NaN all fail the comparison and give kMinW, so the result can be
// divided by.
float safe_w(float w) { return w > kMinW ? w : kMinW; }

float light_sample(const Vek98VisibleFace* f, int32_t column, int32_t row)
{
    // The grid point may lie outside the face, where its plane is simply extended; w can then be
    // zero or negative, and the sample function limits it.
    const float w = Vek98Spans_Plane(f, (float)column, (float)row);
    return FlightLight_ComputeSoftwareFaceSampleIntensity(f, column, row, w);
}

// The light at boundary `index` (column 16 x index) on this row.
inline float boundary_light(const Vek98VisibleFace* f, int32_t index, int32_t y, const LightRow& lr)
{
    // A face without slots, or a boundary beyond them, gets no extra light instead of an access
    // outside the array.
    if (!f->light_slot || index < 0 || index >= VEK98_PHONG_ENTRIES) return 0.0f;
    Vek98LightSample& e = f->light_slot[index];
    const int32_t column = 16 * index;
    if (e.stamp != lr.stamp) {
        // A slot holds the light at the top of a 16-row block and the change down to the next top.
        // One block further down, top plus change is already the light wanted, so one new sample
        // is enough. After a skipped block the stamps differ by more than one and both values are
        // sampled.
        if (e.stamp == lr.stamp - 1) {
            e.top += e.change;
        } else {
            e.top = light_sample(f, column, y - lr.k);
        }
        e.stamp = lr.stamp;
        // Must follow the update of top, from which the change is measured. For row 37, k is 5:
        // the two samples belong to rows 32 and 48, and the result is top + change x 0.3125.
        e.change = light_sample(f, column, y - lr.k + 16) - e.top;
    }
    return e.top + e.change * lr.lerp;
}

// The running values of a span's pixels.
struct PixelRun {
    uint32_t u, v;
    int32_t shade, dither;
};

// Where a pixel's colour comes from: the level's texels, the shade table (16-bit
// entries for 2 bytes a pixel), the addressing masks.
struct TexelSource {
    const uint8_t* texels;
    const uint8_t* table;
    uint32_t w_mask, h_mask;
    int32_t width_shift;
    uint32_t texel_mask;
};

// Fills `n` pixels from `out`; the values are kept in locals so that the pixel stores
// do not force them to be read again.
template <int BYTES, bool SHIFTS>
uint8_t* fill_pixels(uint8_t* out, int32_t n, PixelRun* run, int32_t step_u, int32_t step_v, int32_t step_shade,
                     const TexelSource& src)
{
    uint32_t u = run->u, v = run->v;
    int32_t shade = run->shade, dither = run->dither;
    const uint8_t* const texels = src.texels;
    const uint8_t* const table = src.table;
    const uint32_t w_mask = src.w_mask, h_mask = src.h_mask, texel_mask = src.texel_mask;
    const int32_t ws = src.width_shift;
    for (int32_t i = 0; i < n; ++i) {
        // The fraction that does not reach a whole level is carried to the next pixel. A steady
        // shade of 0x380 with carry 0 gives level 3 and carry 0x80, then 0x400, level 4 and carry
        // 0, so the two levels alternate.
        const int32_t t = shade + dither;
        dither = t & 255;
        uint32_t texel;
        // The masks repeat the texture: at width 64, texel column 70 reads column 6. The other
        // form wraps only the finished offset, which works for sides that are not powers of two.
        if (SHIFTS) texel = ((v >> 8) & h_mask) << ws | ((u >> 8) & w_mask);
        else texel = (((v >> 8) << ws) + (u >> 8)) & texel_mask;
        // Bits 8-11 of t are already the level times 256, so adding the texel gives an index from
        // 0 to 4095 without a shift.
        const uint32_t index = texels[texel] + ((uint32_t)t & 0xF00u);
        if (BYTES == 2) {
            out[0] = table[index * 2];
            out[1] = table[index * 2 + 1];
        } else {
            out[0] = table[index];
        }
        out += BYTES;
        u += (uint32_t)step_u;
        v += (uint32_t)step_v;
        shade += step_shade;
    }
    // Handed back because the caller carries the dither into the next block; starting it afresh
    // there would show a seam every 16 pixels.
    run->u = u, run->v = v, run->shade = shade, run->dither = dither;
    return out;
}

LightRow light_row(int32_t y)
{
    LightRow r;
    r.k = y % 16;
    r.lerp = (float)r.k / 16.0f;
    // Slots match by stamp alone, so the base has to stay the same while a scene's rows are drawn.
    r.stamp = y / 16 + g_sw3dLightSampleCacheSceneStampBase;
    return r;
}

}  // namespace

void Vek98Raster_ClearLightCaches(void)
{
    // The caches compare pointers only. An object that has moved, or a face list entry that has
    // been filled again, would otherwise keep the old scene's lights or normal.
    s_light_object = nullptr;
    s_light_object_valid = false;
    s_light_face = nullptr;
}

// Adds a highlight from the main light direction to a diffuse part and a highlight from each local
// light, all in eye space, and stops at 1. Lights are recomputed when the object changes and the
// normal when the face changes, so drawing faces grouped by object saves work.
float FlightLight_ComputeSoftwareFaceSampleIntensity(const Vek98VisibleFace* f, int32_t column, int32_t row, float w)
{
    const Vek98MeshEntry* entry = f->entry;
    if (!entry) return 0.0f;
    const OptDrawState& st = entry->state;
    if (!s_light_object_valid || st.object != s_light_object) {
        s_light_object_valid = true;
        s_light_object = st.object;
        const int32_t n = vek_makelocallights_vek98(st.object);
        s_light_count = n < 0 ? 0 : n > VEK_LOCAL_LIGHTS ? VEK_LOCAL_LIGHTS : n;
        for (int32_t i = 0; i < s_light_count; ++i) {
            float p[3] = {(float)localLights[i][0], (float)localLights[i][1], (float)localLights[i][2]};
            Math3D_RotateVec3(p, st.model_to_eye);
            // A position is rotated and then moved by the model's origin; the light direction
            // below is only rotated, as a direction has no place.
            for (int k = 0; k < 3; ++k) s_light_pos[i][k] = p[k] + st.origin[k];
            s_light_intensity[i] = (float)localLights[i][3];
        }
        s_light_dir[0] = (float)rotlightX / 32768.0f;
        s_light_dir[1] = (float)rotlightY / 32768.0f;
        s_light_dir[2] = (float)rotlightZ / 32768.0f;
        Math3D_RotateVec3(s_light_dir, st.model_to_eye);
    }
    // w is 1/z, so its inverse is the eye depth, and the pixel's distance from the view centre
    // scaled by that depth gives the eye-space point.
    const float z = 1.0f / safe_w(w);
    const float p[3] = {(float)(column - pixelswide / 2) * g_invProjScale * z,
                        (float)(row - pixelsdeep / 2 - transfm2_screenyoffset) * g_invProjScale * z, z};
    if (f != s_light_face) {
        s_light_face = f;
        // Without a usable normal it stays zero; every dot product below is then zero and the face
        // gets no extra light.
        s_light_normal[0] = s_light_normal[1] = s_light_normal[2] = 0;
        if (st.face_normals && f->face >= 0 && f->face < st.face_count) {
            for (int k = 0; k < 3; ++k) s_light_normal[k] = Vek98_ReadF32(st.face_normals + (size_t)f->face * 12 + 4 * k);
            Math3D_RotateVec3(s_light_normal, st.model_to_eye);
        }
    }
    const float* n = s_light_normal;
    // Estimates a length without a square root, from the largest component and the sum of the
    // other two. For (3, 4, 0) with 0.9264 and 0.3872 it gives about 4.87 instead of 5.
    auto approx = [](const float v[3], float big, float rest) {
        const float a = fabsf(v[0]), b = fabsf(v[1]), c = fabsf(v[2]);
        float m = a, o = b + c;
        if (b > m) m = b, o = a + c;
        if (c > m) m = c, o = a + b;
        return big * m + rest * o;
    };
    float result = 0.0f;
    const float p_len = approx(p, 0.9264f, 0.3872f);
    if (p_len > 0) {
        // Adds the light direction and the direction back to the eye, then projects the sum on the
        // normal. When all three agree t is near 2 and the highlight near 0.7; at t = 1.8 the 48th
        // power has already cut it to about 0.004.
        const float t = n[0] * (s_light_dir[0] - p[0] / p_len) + n[1] * (s_light_dir[1] - p[1] / p_len) +
                        n[2] * (s_light_dir[2] - p[2] / p_len);
        if (t > 0) {
            result = 0.7f * pow48(t / 2.0f);
            // Only positive amounts are added from here on, so once the sum reaches 1 the
            // remaining lights cannot change the answer.
            if (result >= 1.0f) return 1.0f;
        }
    }
    for (int32_t i = 0; i < s_light_count; ++i) {
        const float d[3] = {s_light_pos[i][0] - p[0], s_light_pos[i][1] - p[1], s_light_pos[i][2] - p[2]};
        const float nd = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
        if (!(nd > 0)) continue;
        // The floor of 1 keeps the division by the squared distance from blowing up when a light
        // sits almost on the surface.
        const float dist = fmaxf(approx(d, 1.0f, 0.2941f), 1.0f);
        const float h[3] = {d[0] - p[0], d[1] - p[1], d[2] - p[2]};
        // These factors are half of those used for p, so h_len is about half the true length; the
        // 0.5 in the next step cancels that and s comes out close to a cosine.
        const float h_len = fmaxf(approx(h, 0.4632f, 0.1936f), 1.0f);
        float diffuse = nd / (dist * dist);
        const float s = 0.5f * (h[0] * n[0] + h[1] * n[1] + h[2] * n[2]) / h_len;
        if (s >= 0) diffuse += pow48(s) / h_len;
        const float add = diffuse * s_light_intensity[i];
        if (add > 0) {
            result += add;
            if (result >= 1.0f) return 1.0f;
        }
    }
    return result;
}

void Vek98Raster_BeginFace(Vek98RasterFace* r, Vek98VisibleFace* f)
{
    const OptDrawState& st = f->entry->state;
    int32_t offset = 0, lw = st.texture.width, lh = st.texture.height;
    Vek98Scene_TextureLevel(st.texture, f->level_metric, &offset, &lw, &lh);
    r->face = f;
    r->texels = st.texels ? st.texels + offset : nullptr;
    // An empty level gets mask 0, so that every read lands on its first texel.
    r->texel_mask = lw > 0 && lh > 0 ? (uint32_t)(lw * lh - 1) : 0;
    r->width_shift = shift_of(lw);
    r->height_shift = shift_of(lh);
    // Addressing by shifts needs them to describe the level exactly (a side the table
    // does not hold would read past the level); otherwise the texel mask keeps every
    // read inside it.
    r->exact_shifts = (1 << r->width_shift) == lw && (1 << r->height_shift) == lh;
    r->shade_table = static_cast<const uint8_t*>(st.shade_table);
    r->bytes_per_pixel = g_flight16bppBytesPerPixel == 2 ? 2 : 1;
}

// Needs Vek98Raster_BeginFace, the row, the line and the face's shade source set beforehand. u/z,
// v/z and 1/z are linear across the screen while u and v are not, so the true u and v are found at
// block boundaries and stepped evenly between them.
void sw3d_DrawTexturedShadeSpan(const Vek98RasterFace* r, int32_t x0, int32_t x1, float w0)
{
    const Vek98VisibleFace* f = r->face;
    if (x0 >= x1 || !r->texels || !r->shade_table || !r->line) return;
    const float* G = f->gradient;
    const int32_t y = r->row;
    const LightRow lr = light_row(y);
    const int32_t ws = r->width_shift, hs = r->height_shift;
    const bool by_shifts = r->exact_shifts && ws >= 3 && ws <= 8 && hs >= 3 && hs <= 8;
    const double u_scale = (double)(1u << (ws + 8)), v_scale = (double)(1u << (hs + 8));
    const float u_row = G[1] * (float)y + G[2], v_row = G[4] * (float)y + G[5];
    const float slope = f->shade_slope;
    const float g = f->source_shade + (float)(x0 - f->source_x) * slope;
    // Odd rows start half a level up, so the alternating levels of a steady shade fall in a
    // checkerboard instead of in columns.
    int32_t dither = (y & 1) ? 128 : 0;
    int32_t b = x0 / 16;
    const int32_t f16 = x0 % 16;
    // Uses the last pixel, not the exclusive end: a span ending at column 32 finishes in block 1
    // and no empty block is begun.
    const int32_t last_block = (x1 - 1) / 16;
    float left_light = boundary_light(f, b, y, lr);
    float right_light = boundary_light(f, b + 1, y, lr);

    // First block.
    int32_t xr = 16 * (b + 1);
    float wr = G[6] * (float)xr + G[7] * (float)y + G[8];
    const float w0s = safe_w(w0);
    float wrs = safe_w(wr);
    float u_num = G[0] * (float)xr + u_row, v_num = G[3] * (float)xr + v_row;
    const float inv_w0 = 1.0f / w0s, inv_wr = 1.0f / wrs;
    const float uA = (G[0] * (float)x0 + u_row) * inv_w0, vA = (G[3] * (float)x0 + v_row) * inv_w0;
    const float uB = u_num * inv_wr, vB = v_num * inv_wr;
    const int32_t L = xr - x0;
    // Texture values are known at the boundary xr, so their steps divide by L even if the span
    // stops earlier; the shade runs over the drawn columns only. For columns 20 to 25, xr is 32, L
    // is 12 and L_shade is 5.
    const int32_t L_shade = x1 < xr ? x1 - x0 : L;
    uint32_t u = fixed_u32((double)uA * u_scale), v = fixed_u32((double)vA * v_scale);
    int32_t step_u = (int32_t)fixed_u32((double)(uB - uA) / L * u_scale);
    int32_t step_v = (int32_t)fixed_u32((double)(vB - vA) / L * v_scale);
    uint32_t u_end = fixed_u32((double)uB * u_scale), v_end = fixed_u32((double)vB * v_scale);
    // 3840 is 15 x 256, which turns a brightness of 0..1 into 1/256 levels. The light is
    // interpolated to the start column: at column 20, f16 is 4, a quarter of the way from the left
    // boundary to the right.
    const int32_t s0 = round_i(((double)g + left_light + f16 / 16.0 * (right_light - left_light)) * 3840.0);
    const int32_t s1 = round_i(((double)right_light + g + (double)L_shade * slope) * 3840.0);
    int32_t shade, shade_step, shade_end;
    // A start below black is drawn from 0 up to the clamped end: with s1 = 480 over 12 columns the
    // step is 40.
    if (s0 < 0) {
        shade = 0;
        shade_end = clamp_shade(s1);
        shade_step = round_i((double)shade_end / L_shade);
    } else {
        shade = s0 < 0xEFF ? s0 : 0xEFF;
        shade_end = clamp_shade(s1);
        int32_t d = shade_end - shade;
        if (d < 0) d += 16;
        shade_step = round_i((double)d / L_shade);
    }
    float gouraud_end = g + (float)L * slope;
    g_sw3dSpanUQ8 = u, g_sw3dSpanVQ8 = v;
    g_sw3dSpanStepUQ8 = step_u, g_sw3dSpanStepVQ8 = step_v;
    g_sw3dSpanShadeQ8 = shade, g_sw3dSpanShadeStepQ8 = shade_step;

    // The 8-bit table takes 16 x 256 = 4096 bytes; the 16-bit entries are read from just behind
    // it.
    const TexelSource tex = {r->texels, r->bytes_per_pixel == 2 ? r->shade_table + 4096 : r->shade_table,
                             (1u << ws) - 1, (1u << hs) - 1, ws, r->texel_mask};
    uint8_t* out = r->line + (size_t)x0 * r->bytes_per_pixel;
    int32_t x = x0;
    int32_t length = (x1 < xr ? x1 : xr) - x0;
    for (;;) {
        PixelRun run = {u, v, shade, dither};
        if (by_shifts) {
            out = r->bytes_per_pixel == 2 ? fill_pixels<2, true>(out, length, &run, step_u, step_v, shade_step, tex)
                                          : fill_pixels<1, true>(out, length, &run, step_u, step_v, shade_step, tex);
        } else {
            out = r->bytes_per_pixel == 2 ? fill_pixels<2, false>(out, length, &run, step_u, step_v, shade_step, tex)
                                          : fill_pixels<1, false>(out, length, &run, step_u, step_v, shade_step, tex);
        }
        u = run.u, v = run.v, shade = run.shade, dither = run.dither;
        if (b >= last_block) break;
        // The next block.
        x += length;
        ++b;
        length = x1 - x < 16 ? x1 - x : 16;
        left_light = right_light;
        right_light = boundary_light(f, b + 1, y, lr);
        wr += 16.0f * G[6];
        u_num += 16.0f * G[0];
        v_num += 16.0f * G[3];
        wrs = safe_w(wr);
        const double inv_w = 1.0 / (double)wrs;
        const uint32_t nu = fixed_u32(u_scale * u_num * inv_w), nv = fixed_u32(v_scale * v_num * inv_w);
        // Starts from the exact boundary value instead of the stepped one, so the rounding of the
        // steps does not build up along the span.
        u = u_end, v = v_end;
        // The unsigned difference, read as signed, stays right across a wrap: from 0xFFFFFF00 to
        // 0x100 is 512, a step of 32.
        step_u = (int32_t)(nu - u) >> 4;
        step_v = (int32_t)(nv - v) >> 4;
        u_end = nu, v_end = nv;
        gouraud_end += 16.0f * slope;
        shade = shade_end;
        shade_end = clamp_shade(round_i(((double)right_light + gouraud_end) * 3840.0));
        int32_t d = shade_end - shade;
        // The shift rounds down, so 16 is added to a falling difference first: -40 gives -24 >> 4
        // = -2 rather than -3. Sixteen steps then never carry the shade below its end value, and
        // so never below 0.
        if (d < 0) d += 16;
        shade_step = d >> 4;
    }
}

void Vek98Raster_DrawVisibleFaces(void)
{
    Vek98Raster_ClearLightCaches();
    const bool lock = !g_flightSurfaceAlreadyLocked;
    if (lock) Vek98FlightSurface_Lock();
    // Read after the lock; a null base skips every face but still reaches the unlock.
    uint8_t* base = xtrans2_videobaseptr;
    const int32_t bpp = g_flight16bppBytesPerPixel == 2 ? 2 : 1;
    for (int32_t i = g_visFaceDrawStartIndex; i < g_visFaceCount && base; ++i) {
        Vek98VisibleFace* f = &g_visFaceList[i];
        if (!f->row_spans || !f->entry) continue;
        Vek98RasterFace r;
        Vek98Raster_BeginFace(&r, f);
        for (int32_t row = f->top_row; row < f->bottom_row && row < g_sceneSpanRows; ++row) {
            const Vek98Span* s = f->row_spans[row - f->top_row];
            if (!s) continue;
            r.row = row;
            r.line = base + (size_t)bpp * displaycorner_columns + (size_t)(displaycorner_lines + row) * g_surfacePitch;
            const float plane_row = f->gradient[7] * (float)row + f->gradient[8];
            // The shade source stays at the span's own start for all its pieces, so a piece
            // resuming behind a nearer face continues the same shade ramp.
            f->source_x = (float)s->start;
            f->source_shade = s->shade;
            f->shade_slope = s->slope;
            int32_t x0 = s->start;
            const int32_t x1 = s->end;
            // Draws the gaps between the following spans: a span 10..50 with a later one at 20..30
            // is painted as 10..20 and 30..50. Stopping at the first start beyond x1 relies on the
            // list being ordered by start column.
            for (const Vek98Span* t = s->next; t && t->start < x1; t = t->next) {
                if (x0 < t->start) sw3d_DrawTexturedShadeSpan(&r, x0, t->start, f->gradient[6] * (float)x0 + plane_row);
                if (t->end > x0) x0 = t->end;
                if (x0 >= x1) break;
            }
            if (x0 < x1) sw3d_DrawTexturedShadeSpan(&r, x0, x1, f->gradient[6] * (float)x0 + plane_row);
        }
    }
    if (lock) Vek98FlightSurface_Unlock();
}
