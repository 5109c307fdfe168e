/*
 * Turns one frame's shadow settings, camera and bounding spheres into light matrices, caster lists
 * and shader blocks. NimbraShadowFit_Prepare drives it: it clamps the settings, builds the light
 * basis, projects the candidate centres into s_ls, then runs every cascade through the same path
 * of slice corners, fitted rectangle, casters, depth range and block entries. The receiver-local
 * map comes last because it copies the frame-wide fields already written to the atlas block.
 * Between frames only the caller's caches carry fit state, and s_ls is scratch that each active
 * fit refills, so two fits must not overlap.
 */
#include "scene/shadow_fit.h"

#include <cmath>
#include <cstring>

namespace {

// Light-space centres of the frame's candidates, shared by all cascades.
double s_ls[NIMBRA_SHADOW_CANDIDATES_MAX][3];

// Axis-aligned bounds in light space. In the empty state lo is +infinity and hi is -infinity, so
// the first point added sets both ends on every axis.
struct Box {
    double lo[3];
    double hi[3];
};

void box_clear(Box* b)
{
    for (int k = 0; k < 3; ++k) {
        b->lo[k] = INFINITY;
        b->hi[k] = -INFINITY;
    }
}

// Testing x alone is enough because box_add grows all three axes together. The negated comparison
// also reports a box with a NaN bound as empty.
bool box_empty(const Box* b) { return !(b->lo[0] <= b->hi[0]); }

// Grows the box by a sphere, or by a bare point when r is 0, as the slice corners do.
void box_add(Box* b, const double p[3], double r)
{
    for (int k = 0; k < 3; ++k) {
        if (p[k] - r < b->lo[k]) b->lo[k] = p[k] - r;
        if (p[k] + r > b->hi[k]) b->hi[k] = p[k] + r;
    }
}

// Works in double because b may be the absolute scene origin, whose large coordinates would lose
// the sub-texel part in float and make the snapped grid jitter.
double dot3(const float a[3], const double b[3])
{
    return (double)a[0] * b[0] + (double)a[1] * b[1] + (double)a[2] * b[2];
}

double dot3f(const float a[3], const float b[3])
{
    return (double)a[0] * b[0] + (double)a[1] * b[1] + (double)a[2] * b[2];
}

// Infinities land on the limit of their own side, so the result is finite whenever both limits
// are.
float clampf(float v, float lo, float hi)
{
    if (!(v >= lo)) return lo; // NaN goes low
    return v > hi ? hi : v;
}

// c' = floor((c + o) / texel + 0.5) x texel - o: the grid is fixed in absolute space.
double snap(double c, double o, double texel) { return std::floor((c + o) / texel + 0.5) * texel - o; }

// Copies bytes rather than writing through a float pointer, so the byte array needs no float
// alignment. The offset is in bytes and must leave room for 4 bytes inside the 640-byte block.
void put_f32(uint8_t* block, uint32_t offset, float v) { std::memcpy(block + offset, &v, 4); }

void put_vec4(uint8_t* block, uint32_t offset, float a, float b, float c, float d)
{
    const float v[4] = {a, b, c, d};
    std::memcpy(block + offset, v, 16);
}

bool sphere_valid(const NimbraShadowCandidate* c) { return std::isfinite(c->radius) && c->radius > 0.0f; }

// Atlas-only casters (flag value 4) pass this test. The local map sorts them out itself.
bool is_caster(const NimbraShadowCandidate* c)
{
    return sphere_valid(c) && !(c->flags & 1u) && c->has_indices;
}

// The three axes are unit length and perpendicular, so a sphere keeps its radius in light space
// and later tests can use it unscaled.
void light_space(const NimbraShadowCandidate* c, const float right[3], const float up[3], const float L[3],
                 double out[3])
{
    out[0] = dot3f(right, c->center);
    out[1] = dot3f(up, c->center);
    out[2] = dot3f(L, c->center);
}

// Frame-wide fields of a shadow block (offsets 512 and up).
void fill_frame_fields(uint8_t* block, const NimbraSceneDirectionalShadow* s, const NimbraShadowFitCamera* cam,
                       const float L[3], float distance, bool contact, const NimbraShadowFitInput* in)
{
    // Expects settings that Clamp has already limited and an L of unit length. The block was
    // zeroed beforehand, so offsets skipped here stay 0.
    put_f32(block, 512, 1.0f);
    put_f32(block, 516, (float)s->cascade_count);
    put_f32(block, 520, (float)s->filter_quality);
    put_f32(block, 524, s->debug_cascades ? 1.0f : 0.0f);
    put_f32(block, 528, cam->position[0]);
    put_f32(block, 532, cam->position[1]);
    put_f32(block, 536, cam->position[2]);
    put_f32(block, 544, cam->rotation[6]);
    put_f32(block, 548, cam->rotation[7]);
    put_f32(block, 552, cam->rotation[8]);
    put_f32(block, 556, s->filter_radius);
    put_f32(block, 560, s->normal_bias);
    put_f32(block, 564, s->depth_bias);
    put_f32(block, 572, distance);
    // The fade starts this far out and ends at the full distance: with a fraction of 0.1 and a
    // distance of 200 it runs from 180 to 200.
    put_f32(block, 576, (1.0f - s->distance_fade_fraction) * distance);
    put_f32(block, 580, distance);
    put_f32(block, 584, 1.0f / (float)s->atlas_size);
    put_f32(block, 592, contact ? 1.0f : 0.0f);
    put_f32(block, 596, std::tan(s->light_angular_radius * 3.14159265358979323846f / 180.0f));
    put_f32(block, 600, s->max_filter_radius);
    put_f32(block, 604, s->min_filter_radius);
    put_f32(block, 608, in->temporal_active ? 1.0f : 0.0f);
    // Wrapping at 4096 keeps the counter small enough for a float to hold exactly, however long
    // the program runs; frame 4097 is stored as 1.
    put_f32(block, 612, (float)(in->temporal_frame % 4096u));
    put_f32(block, 624, L[0]);
    put_f32(block, 628, L[1]);
    put_f32(block, 632, L[2]);
}

// Rows (right, -cx) / hx; (up, -cy) / hy; (L, -z min) / range; (0, 0, 0, 1).
void light_matrix(const float right[3], const float up[3], const float L[3], const double center[2],
                  const double half[2], double z_min, double range, float out[16])
{
    // Maps the fitted square to -1..1 in x and y, and the depth range to 0..1. With centre 10 and
    // half extent 51, x = 61 gives 1 and x = -41 gives -1. Since L points towards the light, depth
    // 0 is the end farthest from it and 1 the nearest. The divisions are done in double and
    // narrowed last.
    const float* axes[3] = {right, up, L};
    const double scale[3] = {half[0], half[1], range};
    const double shift[3] = {center[0], center[1], z_min};
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) out[4 * r + k] = (float)((double)axes[r][k] / scale[r]);
        out[4 * r + 3] = (float)(-shift[r] / scale[r]);
    }
    out[12] = out[13] = out[14] = 0.0f;
    out[15] = 1.0f;
}

// Depth range over z min .. top, snapped to whole steps against the origin.
void depth_range(double z_min, double top, double t, double l_origin, bool stable, double radius, double distance,
                 double* z_min_out, double* range_out)
{
    // Example in stable mode: t 0.05, z_min -51, origin 0, radius 51 and distance 200 give pad 1,
    // step 1 and zm -52. The extent is 102 + 200 + 2 = 304 and the range 305. The extra step makes
    // up for zm being rounded down by as much as one step. Stable mode ignores `top`, so its range
    // does not change as casters come and go; the other modes reach just past the highest caster.
    const double pad = std::fmax(8.0 * t, 1.0);
    const double step = std::fmax(16.0 * t, 1.0);
    const double zm = std::floor((z_min + l_origin - pad) / step) * step - l_origin;
    const double extent = stable ? 2.0 * radius + distance + 2.0 * pad : std::fmax(step, top + pad - zm);
    *z_min_out = zm;
    *range_out = (std::ceil(extent / step) + (stable ? 1.0 : 0.0)) * step;
}

// Hysteresis of one held half extent: growth at once, a shrink by more than half a
// step only on its 30th consecutive frame.
void hold_extent(double* held, uint16_t* counter, double h, double step)
{
    // A held value of 0 marks a freshly reset cache and is replaced at once. With step 1 and held
    // 20, h = 21 is taken immediately, while h = 19 leaves 20 in place for 29 frames and takes
    // over on the 30th. Any frame that does not ask for a smaller extent restarts the count, so a
    // brief dip never changes the texel size.
    if (*held <= 0.0 || *held < h) {
        *held = h;
        *counter = 0;
    } else if (h < *held - step * 0.5) {
        if (*counter < 0xffffu) ++*counter;
        if (*counter >= NIMBRA_SHADOW_SHRINK_FRAMES) {
            *held = h;
            *counter = 0;
        }
    } else {
        *counter = 0;
    }
}

} // namespace

bool NimbraShadowFit_Basis(const float light[3], float L[3], float right[3], float up[3])
{
    // The length is checked before dividing, so zero, NaN and infinite directions are refused with
    // nothing written.
    const float len = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
    if (!std::isfinite(len) || len <= 0.00001f) return false;
    for (int k = 0; k < 3; ++k) L[k] = light[k] / len;
    // The helper axis changes to +Y near the Z axis so the cross product never gets close to zero
    // length. A light of (0, 0, 2) gives L (0, 0, 1), right (1, 0, 0) and up (0, 1, 0). The right
    // axis can jump where |L.z| crosses 0.9, which is why the cascade cache compares it as well as
    // the light.
    const float a[3] = {0.0f, std::fabs(L[2]) < 0.9f ? 0.0f : 1.0f, std::fabs(L[2]) < 0.9f ? 1.0f : 0.0f};
    float r[3] = {a[1] * L[2] - a[2] * L[1], a[2] * L[0] - a[0] * L[2], a[0] * L[1] - a[1] * L[0]};
    const float rl = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    if (!std::isfinite(rl) || rl <= 0.00001f) return false;
    for (int k = 0; k < 3; ++k) right[k] = r[k] / rl;
    float u[3] = {L[1] * right[2] - L[2] * right[1], L[2] * right[0] - L[0] * right[2],
                  L[0] * right[1] - L[1] * right[0]};
    const float ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (int k = 0; k < 3; ++k) up[k] = ul > 0.00001f ? u[k] / ul : u[k];
    return true;
}

void NimbraShadowFit_Clamp(NimbraSceneDirectionalShadow* s)
{
    if (s->cascade_count < 1) s->cascade_count = 1;
    if (s->cascade_count > 4) s->cascade_count = 4;
    // An unknown mode falls back to stable instead of moving to the nearest valid one.
    if (s->fit_mode > 2 || s->fit_mode < 0) s->fit_mode = 0;
    if (s->atlas_size <= 1024) {
        s->atlas_size = 1024;
    } else if (s->atlas_size >= 8192) {
        s->atlas_size = 8192;
    } else {
        // Rounds up to the next power of two, so 3000 becomes 4096. The two branches above keep
        // the doubling within 1024..8192.
        int32_t p = 1024;
        while (p < s->atlas_size) p *= 2;
        s->atlas_size = p;
    }
    // Each split stays at least 0.001 above the one before, and the upper limits leave room for
    // those that follow, so explicit slices cannot cross. Splits of 0.5, 0.2 and 0.9 become 0.5,
    // 0.501 and 0.9. The order matters because each lower limit uses the split just clamped.
    s->splits[0] = clampf(s->splits[0], 0.001f, 0.997f);
    s->splits[1] = clampf(s->splits[1], s->splits[0] + 0.001f, 0.998f);
    s->splits[2] = clampf(s->splits[2], s->splits[1] + 0.001f, 0.999f);
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(s->origin[k])) s->origin[k] = 0.0;
    }
    // Needs the clamped cascade count: with two cascades a request for cascade 3 ends at 1, and -1
    // still means all.
    if (s->atlas_view_cascade < -1) s->atlas_view_cascade = -1;
    if (s->atlas_view_cascade >= s->cascade_count) s->atlas_view_cascade = s->cascade_count - 1;
    // Filter values.
    if (s->filter_quality < 0) s->filter_quality = 0;
    if (s->filter_quality > 3) s->filter_quality = 3;
    s->filter_radius = clampf(s->filter_radius, 0.5f, 3.0f);
    s->light_angular_radius = clampf(s->light_angular_radius, 0.0f, 5.0f);
    s->normal_bias = clampf(s->normal_bias, 0.0f, 4.0f);
    s->depth_bias = clampf(s->depth_bias, 0.0f, 4.0f);
    s->distance_fade_fraction = clampf(s->distance_fade_fraction, 0.0f, 0.5f);
    s->transition_fraction = clampf(s->transition_fraction, 0.0f, 0.5f);
    s->split_lambda = clampf(s->split_lambda, 0.0f, 1.0f);
    // Both limits are set around filter_radius, which has to be clamped first. The result keeps
    // min <= filter_radius <= max: a radius of 2 with max 1 and min 4 gives 2 for both.
    const float max_filter = std::isfinite(s->max_filter_radius) ? s->max_filter_radius : 0.0f;
    s->max_filter_radius = std::fmin(std::fmax(s->filter_radius, max_filter), 16.0f);
    const float min_filter = std::isfinite(s->min_filter_radius) ? s->min_filter_radius : 0.0f;
    s->min_filter_radius = std::fmin(s->filter_radius, std::fmax(min_filter, 0.5f));
}

bool NimbraShadowFit_Prepare(NimbraSceneDirectionalShadow* s, const NimbraShadowFitInput* in,
                             NimbraShadowCascadeCache caches[NIMBRA_SHADOW_MAX_CASCADES], NimbraShadowFitOutput* out)
{
    // Only the blocks, statistics, counts and active flags are cleared. Lists, matrices, splits
    // and cascade_count keep their earlier contents on an early return, so a reader has to check
    // `active` first and stay within the counts.
    std::memset(out->atlas_block, 0, sizeof out->atlas_block);
    std::memset(out->local_block, 0, sizeof out->local_block);
    std::memset(&out->stats, 0, sizeof out->stats);
    std::memset(out->list_counts, 0, sizeof out->list_counts);
    out->local_count = 0;
    out->active = 0;
    out->local_active = 0;

    const float* ld = s->light_direction;
    const float llen = std::sqrt(ld[0] * ld[0] + ld[1] * ld[1] + ld[2] * ld[2]);
    // Clearing the caches here means that turning shadows back on starts with fresh extents rather
    // than ones held from before the pause.
    if (!s->enabled || !std::isfinite(llen) || llen <= 0.00001f) {
        std::memset(caches, 0, sizeof(NimbraShadowCascadeCache) * NIMBRA_SHADOW_MAX_CASCADES);
        return true;
    }
    NimbraShadowFit_Clamp(s);

    float L[3], right[3], up[3];
    if (!NimbraShadowFit_Basis(ld, L, right, up)) return false;
    for (int k = 0; k < 3; ++k) s->light_direction[k] = L[k];

    const NimbraShadowFitCamera* cam = in->camera;
    const int32_t count = s->cascade_count;
    const float n = cam->near_plane > 0.001f ? cam->near_plane : 0.001f;
    // At least one unit of depth is kept behind the near plane, so the slices are never empty. A
    // NaN max_distance also ends at n + 1, since fmax returns its other argument.
    const float distance = std::fmax(s->max_distance, n + 1.0f);
    const double D = distance;

    // Split distances.
    float* split = out->split;
    split[0] = n;
    split[count] = distance;
    for (int i = 1; i < count; ++i) {
        if (s->explicit_splits) {
            split[i] = n + (distance - n) * s->splits[i - 1];
        } else {
            // Blends a logarithmic and an even split by split_lambda. With n 0.1, distance 100,
            // four cascades, i = 2 and lambda 0.5, the logarithmic part is about 3.16, the even
            // part 50.05 and the split about 26.6.
            const float f = (float)i / (float)count;
            split[i] = s->split_lambda * n * std::pow(distance / n, f) +
                       (1.0f - s->split_lambda) * (n + (distance - n) * f);
        }
    }

    const bool contact = s->filter_quality != 0 && s->contact_hardening && s->light_angular_radius > 0.0f;
    fill_frame_fields(out->atlas_block, s, cam, L, distance, contact, in);

    // One cascade takes the whole atlas; two to four share a 2x2 layout. The 8 texels removed
    // leave a border of 4 on each side of a tile, so a 4096 atlas with four cascades has tiles of
    // 2048 and inner squares of 2040.
    const int32_t tile = count == 1 ? s->atlas_size : s->atlas_size / 2;
    const int32_t inner = tile - 8;
    out->tile_size = tile;
    out->inner_size = inner;
    out->cascade_count = count;

    const double o_right = dot3(right, s->origin);
    const double o_up = dot3(up, s->origin);
    const double o_light = dot3(L, s->origin);
    const double o_axis[2] = {o_right, o_up};

    // Candidates: light-space centres computed once for all cascades.
    const int32_t cand_count = in->candidate_count < NIMBRA_SHADOW_CANDIDATES_MAX
                                   ? (in->candidate_count > 0 ? in->candidate_count : 0)
                                   : NIMBRA_SHADOW_CANDIDATES_MAX;
    uint32_t caster_candidates = 0;
    // s_ls runs parallel to the candidates, so both are read with the same index. Entries for
    // invalid spheres are filled too, but each later loop tests the candidate before using its
    // centre.
    for (int32_t c = 0; c < cand_count; ++c) {
        light_space(&in->candidates[c], right, up, L, s_ls[c]);
        if (is_caster(&in->candidates[c])) ++caster_candidates;
    }

    const float tan_x = std::tan(cam->half_angle_x);
    const float tan_y = std::tan(cam->half_angle_y);
    // View-space side slopes, projection offsets included.
    const double sx_lo = tan_x * (-1.0 - cam->offset_x), sx_hi = tan_x * (1.0 - cam->offset_x);
    // The y offset is added where the x offset is subtracted. The slice corners below use the same
    // signs, and the two must stay in step or receivers would be tested against a different
    // frustum from the one being fitted.
    const double sy_lo = tan_y * (-1.0 + cam->offset_y), sy_hi = tan_y * (1.0 + cam->offset_y);

    // Margin in texels for the filter's reach, used by the two tighter fit modes. Contact
    // hardening can widen the filter up to max_filter_radius, so that value counts then: a plain
    // radius of 2.5 gives 4.5, a contact maximum of 8 gives 10.
    const double filter_margin = s->filter_quality == 0
                                     ? 3.0
                                     : std::fmax(contact ? s->max_filter_radius : s->filter_radius, 1.0f) + 2.0;

    for (int32_t i = 0; i < count; ++i) {
        double near_d = split[i];
        // Pulls the slice back over the previous cascade's transition zone so both maps cover the
        // blend. With splits 10 and 30 and a fraction of 0.1, the cascade starting at 30 is fitted
        // from 28, the same depth the previous cascade stores as its blend start.
        if (i > 0) near_d -= (double)s->transition_fraction * (split[i] - split[i - 1]);
        const double far_d = split[i + 1];

        // Frustum corners of the slice, in world space.
        double corners[8][3];
        double centre[3] = {0, 0, 0};
        int ci = 0;
        for (int zi = 0; zi < 2; ++zi) {
            const double d = zi ? far_d : near_d;
            for (int yi = 0; yi < 2; ++yi) {
                for (int xi = 0; xi < 2; ++xi) {
                    // The rotation's rows take world directions into view space, so multiplying by
                    // its columns here turns the view-space corner back to world space.
                    const double v[3] = {d * tan_x * ((xi ? 1.0 : -1.0) - cam->offset_x),
                                         d * tan_y * ((yi ? 1.0 : -1.0) + cam->offset_y), d};
                    for (int k = 0; k < 3; ++k) {
                        corners[ci][k] = cam->rotation[k] * v[0] + cam->rotation[3 + k] * v[1] +
                                         cam->rotation[6 + k] * v[2] + cam->position[k];
                        centre[k] += corners[ci][k];
                    }
                    ++ci;
                }
            }
        }
        for (int k = 0; k < 3; ++k) centre[k] /= 8.0;
        double far2 = 0.0;
        Box fbox;
        box_clear(&fbox);
        for (int c = 0; c < 8; ++c) {
            const double dx = corners[c][0] - centre[0], dy = corners[c][1] - centre[1], dz = corners[c][2] - centre[2];
            const double d2 = dx * dx + dy * dy + dz * dz;
            if (d2 > far2) far2 = d2;
            const double p[3] = {dot3(right, corners[c]), dot3(up, corners[c]), dot3(L, corners[c])};
            box_add(&fbox, p, 0.0);
        }
        // Radius of a sphere around the slice, at least 1. The slice keeps its shape as the camera
        // turns, and rounding up to whole units absorbs small numeric differences: 50.3 becomes
        // 51.
        const double radius = std::ceil(std::fmax(std::sqrt(far2), 1.0));

        // Fit state reset.
        NimbraShadowCascadeCache* cache = &caches[i];
        // A reset zeroes the held extents, so the new fit applies at once without the shrink
        // delay. A dot product of 0.9999 is about 0.8 degrees. The cached axes change only on a
        // reset, so a slowly turning light adds up until it crosses that limit. For radius 51 the
        // tolerance is 0.051, so a change of one whole unit resets.
        if (!cache->valid || cache->fit_mode != s->fit_mode || cache->tile_size != tile ||
            dot3f(cache->light, L) <= 0.9999 || dot3f(cache->right, right) <= 0.9999 ||
            std::fabs((double)cache->radius - radius) > std::fmax(0.001 * radius, 0.01) || in->reset_history) {
            std::memset(cache, 0, sizeof *cache);
            cache->valid = 1;
            cache->fit_mode = s->fit_mode;
            cache->tile_size = tile;
            for (int k = 0; k < 3; ++k) {
                cache->light[k] = L[k];
                cache->right[k] = right[k];
            }
            cache->radius = (float)radius;
        }

        double c2[2], half[2], texel[2], z_lo, z_hi;
        uint32_t receivers = 0;
        const bool stable = s->fit_mode == 0;
        // The square depends only on the slice radius, so its texel size holds still while the
        // camera moves or turns, and its centre moves in whole texels. Radius 51 with an inner
        // size of 2040 gives a texel of 0.05. The receiver count stays 0, since this mode does not
        // look at receivers.
        if (stable) {
            const double t = 2.0 * radius / inner;
            const double cl[2] = {dot3(right, centre), dot3(up, centre)};
            for (int a = 0; a < 2; ++a) {
                half[a] = radius;
                texel[a] = t;
                c2[a] = snap(cl[a], o_axis[a], t);
            }
            const double cz = dot3(L, centre);
            z_lo = cz - radius;
            z_hi = cz + radius;
        } else {
            double lo[2] = {fbox.lo[0], fbox.lo[1]}, hi[2] = {fbox.hi[0], fbox.hi[1]};
            Box rbox;
            box_clear(&rbox);
            // Scene-dependent mode gathers instances whose spheres touch the slice, leaving out
            // shadow-only casters and instances marked as taking no shadow (flag value 2).
            if (s->fit_mode == 2) {
                for (int32_t c = 0; c < cand_count; ++c) {
                    const NimbraShadowCandidate* cd = &in->candidates[c];
                    if (cd->entry >= NIMBRA_SHADOW_CASTER_ENTRY_BASE || !sphere_valid(cd) || (cd->flags & 2u)) continue;
                    double v[3];
                    for (int k = 0; k < 3; ++k) {
                        v[k] = cam->rotation[3 * k + 0] * ((double)cd->center[0] - cam->position[0]) +
                               cam->rotation[3 * k + 1] * ((double)cd->center[1] - cam->position[1]) +
                               cam->rotation[3 * k + 2] * ((double)cd->center[2] - cam->position[2]);
                    }
                    const double r = cd->radius;
                    if (v[2] + r < near_d || v[2] - r > far_d) continue;
                    // Dividing by the root turns the sideways offset at this depth into the true
                    // distance from the side plane. With slope 1, z 10 and x 12 that distance is
                    // about 1.41, so a sphere of radius 1 is dropped and one of radius 1.5 stays.
                    if ((v[0] - sx_hi * v[2]) / std::sqrt(1.0 + sx_hi * sx_hi) > r) continue;
                    if ((sx_lo * v[2] - v[0]) / std::sqrt(1.0 + sx_lo * sx_lo) > r) continue;
                    if ((v[1] - sy_hi * v[2]) / std::sqrt(1.0 + sy_hi * sy_hi) > r) continue;
                    if ((sy_lo * v[2] - v[1]) / std::sqrt(1.0 + sy_lo * sy_lo) > r) continue;
                    box_add(&rbox, s_ls[c], r);
                    ++receivers;
                }
                if (!box_empty(&rbox)) {
                    Box cbox;
                    box_clear(&cbox);
                    for (int32_t c = 0; c < cand_count; ++c) {
                        const NimbraShadowCandidate* cd = &in->candidates[c];
                        if (!is_caster(cd)) continue;
                        const double* p = s_ls[c];
                        const double r = cd->radius;
                        if (p[0] + r < fbox.lo[0] || p[0] - r > fbox.hi[0] || p[1] + r < fbox.lo[1] ||
                            p[1] - r > fbox.hi[1])
                            continue;
                        // A caster wholly below the lowest receiver lies on the side away from the
                        // light and cannot shadow it. Above the receivers, the search reaches one
                        // shadow distance towards the light.
                        if (p[2] + r < rbox.lo[2] || p[2] - r > rbox.hi[2] + D) continue;
                        box_add(&cbox, p, r);
                    }
                    bool empty = false;
                    // Narrows the rectangle to where frustum, receivers and casters overlap,
                    // because texels elsewhere would show no shadow. With no caster found, that
                    // last limit is skipped.
                    for (int a = 0; a < 2; ++a) {
                        lo[a] = std::fmax(rbox.lo[a], fbox.lo[a]);
                        hi[a] = std::fmin(rbox.hi[a], fbox.hi[a]);
                        if (!box_empty(&cbox)) {
                            lo[a] = std::fmax(lo[a], cbox.lo[a]);
                            hi[a] = std::fmin(hi[a], cbox.hi[a]);
                        }
                        if (!(lo[a] <= hi[a])) empty = true;
                    }
                    // When the three do not overlap, the full slice rectangle is used, so the
                    // extent stays valid. rbox is kept, and the depth range further down still
                    // comes from the receivers.
                    if (empty) {
                        for (int a = 0; a < 2; ++a) {
                            lo[a] = fbox.lo[a];
                            hi[a] = fbox.hi[a];
                        }
                        receivers = 0;
                    }
                } else {
                    receivers = 0;
                }
            }
            // Whole-step extents with the filter margin.
            const double step = std::fmax(radius / 32.0, 0.001);
            // The margin is counted in texels, yet the texel size depends on the extent with its
            // margin. A provisional texel from the bare box breaks the circle: with step 1, a half
            // size of 19.4 rounds to 20 and gives 40 / 2040, about 0.0196.
            double prov[2];
            for (int a = 0; a < 2; ++a) {
                prov[a] = 2.0 * std::ceil(std::fmax((hi[a] - lo[a]) * 0.5, 1.0) / step) * step / inner;
            }
            const double bias = std::fmax(prov[0], prov[1]) * s->normal_bias;
            for (int a = 0; a < 2; ++a) {
                lo[a] -= prov[a] * filter_margin + bias;
                hi[a] += prov[a] * filter_margin + bias;
            }
            for (int a = 0; a < 2; ++a) {
                const double h = std::ceil(std::fmax((hi[a] - lo[a]) * 0.5, 1.0) / step) * step;
                // The texel comes from the held extent, not from h, so the grid changes size only
                // when the hysteresis lets it.
                hold_extent(&cache->held[a], &cache->shrink[a], h, step);
                texel[a] = 2.0 * cache->held[a] / inner;
                const double mid = (lo[a] + hi[a]) * 0.5;
                c2[a] = snap(mid, o_axis[a], texel[a]);
                // Snapping can move the centre by up to half a texel and push one edge of the box
                // outside. If the farther edge no longer fits, the extent grows by whole steps and
                // the centre is snapped again on the new grid: with step 1 and held 20, a need of
                // 20.01 gives 21.
                const double need = std::fmax(c2[a] - lo[a], hi[a] - c2[a]);
                if (need > cache->held[a]) {
                    cache->held[a] = std::ceil(need / step) * step;
                    texel[a] = 2.0 * cache->held[a] / inner;
                    c2[a] = snap(mid, o_axis[a], texel[a]);
                }
                half[a] = cache->held[a];
            }
            z_lo = fbox.lo[2];
            z_hi = fbox.hi[2];
            if (!box_empty(&rbox)) {
                z_lo = rbox.lo[2];
                z_hi = rbox.hi[2];
            }
        }

        // Casters of the cascade.
        double top = z_hi;
        uint32_t listed = 0;
        for (int32_t c = 0; c < cand_count && listed < (uint32_t)NIMBRA_SHADOW_LIST_MAX; ++c) {
            const NimbraShadowCandidate* cd = &in->candidates[c];
            if (!is_caster(cd)) continue;
            const double* p = s_ls[c];
            const double r = cd->radius;
            // Compares the sphere's bounding square with the cascade's rectangle, so a caster near
            // a corner may be listed without touching it; that costs a draw but loses no shadow.
            if (std::fabs(p[0] - c2[0]) > r + half[0] || std::fabs(p[1] - c2[1]) > r + half[1]) continue;
            if (p[2] + r < z_lo || p[2] - r > z_hi + D) continue;
            out->lists[i][listed++] = cd->entry;
            // Raises the top of the depth range to the highest listed caster, so the tighter modes
            // do not cut it off.
            if (p[2] + r > top) top = p[2] + r;
        }
        out->list_counts[i] = listed;

        // Bias and depth steps use the coarser of the two axes, so they are large enough for both.
        const double t = std::fmax(texel[0], texel[1]);
        double zm, range;
        depth_range(z_lo, top, t, o_light, stable, radius, D, &zm, &range);

        out->center[i][0] = c2[0];
        out->center[i][1] = c2[1];
        out->half_extent[i][0] = half[0];
        out->half_extent[i][1] = half[1];
        out->z_min[i] = zm;
        out->z_range[i] = range;
        light_matrix(right, up, L, c2, half, zm, range, out->light_view_proj[i]);

        uint8_t* b = out->atlas_block;
        std::memcpy(b + 64 * i, out->light_view_proj[i], 64);
        const float atlas = (float)s->atlas_size;
        const float scale = (float)inner / atlas;
        // The low bit of i picks the column and the next bit the row, and 4 skips the border.
        // Cascade 3 in a 4096 atlas starts at 2052 / 4096 on both axes. The clamp rectangle in the
        // next entry lies half a texel inside the inner square, so linear sampling at its edge
        // does not mix in border texels.
        const float ou = (float)((i & 1) * tile + 4) / atlas;
        const float ov = (float)((i >> 1) * tile + 4) / atlas;
        put_vec4(b, 256 + 16 * i, scale, scale, ou, ov);
        put_vec4(b, 320 + 16 * i, ou + 0.5f / atlas, ov + 0.5f / atlas, ou + scale - 0.5f / atlas,
                 ov + scale - 0.5f / atlas);
        const float s0 = split[i], s1 = split[i + 1];
        // The third value is the depth where blending into the next cascade begins; the fourth is
        // the size of one texel as a fraction of the depth range.
        put_vec4(b, 384 + 16 * i, s0, s1, s1 - (s1 - s0) * s->transition_fraction, (float)(t / range));
        put_vec4(b, 448 + 16 * i, (float)texel[0], (float)texel[1], (float)(texel[0] / range),
                 (float)(texel[1] / range));

        NimbraSceneDirectionalShadowStats* st = &out->stats;
        st->split_near[i] = s0;
        st->split_far[i] = s1;
        st->largest_texel[i] = (float)t;
        st->texel_x[i] = (float)texel[0];
        st->texel_y[i] = (float)texel[1];
        // How much finer this fit is than the stable one: about 1 in stable mode, and 2 when the
        // texels are half as wide on average.
        st->texel_ratio[i] = (float)((2.0 * radius / inner) / std::sqrt(texel[0] * texel[1]));
        st->receivers[i] = receivers;
        st->casters[i] = listed;
    }

    // Receiver-local map.
    Box lbox;
    box_clear(&lbox);
    for (int32_t c = 0; c < cand_count; ++c) {
        const NimbraShadowCandidate* cd = &in->candidates[c];
        if (cd->entry >= NIMBRA_SHADOW_CASTER_ENTRY_BASE || !sphere_valid(cd)) continue;
        // Takes only instances that ask for the local map (flag value 8) and do receive shadows.
        if (!(cd->flags & 8u) || (cd->flags & 2u)) continue;
        box_add(&lbox, s_ls[c], cd->radius);
    }
    if (!box_empty(&lbox)) {
        const double inner_l = NIMBRA_SHADOW_LOCAL_SIZE - 8;
        // One square covers all these receivers, so both axes share a texel size. Its size is
        // worked out afresh each frame, with no held extent.
        double h = std::fmax(std::fmax((lbox.hi[0] - lbox.lo[0]) * 0.5, (lbox.hi[1] - lbox.lo[1]) * 0.5), 1.0);
        const double margin = (double)s->normal_bias +
                              (s->filter_quality == 0
                                   ? 1.0
                                   : std::fmax(contact ? s->max_filter_radius : s->filter_radius, 1.0f)) +
                              2.0;
        // Widens the square by the margin in texels: h 10 with a margin of 4 becomes 10 + 4 x 20 /
        // 1016, about 10.08.
        h += margin * 2.0 * h / inner_l;
        const double t = 2.0 * h / inner_l;
        double c2[2];
        for (int a = 0; a < 2; ++a) c2[a] = snap((lbox.lo[a] + lbox.hi[a]) * 0.5, o_axis[a], t);
        double top = lbox.hi[2];
        uint32_t listed = 0;
        bool atlas_only_seen = false;
        for (int32_t c = 0; c < cand_count; ++c) {
            const NimbraShadowCandidate* cd = &in->candidates[c];
            if (!is_caster(cd)) continue;
            const double* p = s_ls[c];
            const double r = cd->radius;
            if (std::fabs(p[0] - c2[0]) > r + h || std::fabs(p[1] - c2[1]) > r + h) continue;
            if (p[2] + r < lbox.lo[2] || p[2] - r > lbox.hi[2] + D) continue;
            // Atlas-only casters stay out of the local list, but finding one in reach is what
            // makes the map worth having. If none is found, local_count stays 0 and the entries
            // written to the list are not used. The loop goes on after the list is full so that
            // such a caster is still noticed.
            if (cd->flags & 4u) {
                atlas_only_seen = true;
                continue;
            }
            if (listed < (uint32_t)NIMBRA_SHADOW_LIST_MAX) {
                out->local_list[listed++] = cd->entry;
                if (p[2] + r > top) top = p[2] + r;
            }
        }
        if (atlas_only_seen) {
            out->local_active = 1;
            out->local_count = listed;
            double zm, range;
            depth_range(lbox.lo[2], top, t, o_light, false, 0.0, D, &zm, &range);
            const double half[2] = {h, h};
            light_matrix(right, up, L, c2, half, zm, range, out->local_view_proj);
            uint8_t* b = out->local_block;
            // The shared fields are copied first and then patched, so this copy must come before
            // the writes at 516, 524, 576 and 584, which give the local map one cascade, no debug
            // view, its own fade start and its own texel size.
            std::memcpy(b + 512, out->atlas_block + 512, NIMBRA_SHADOW_BLOCK_SIZE - 512);
            std::memcpy(b, out->local_view_proj, 64);
            // The same layout as a tile of 1024 with a 4-texel border: 1016 / 1024 and 4 / 1024.
            // The clamp limits below are 4.5 / 1024 and 1019.5 / 1024.
            put_vec4(b, 256, 0.9921875f, 0.9921875f, 0.00390625f, 0.00390625f);
            put_vec4(b, 320, 0.00439453125f, 0.00439453125f, 0.99560546875f, 0.99560546875f);
            put_vec4(b, 384, 0.0f, distance, distance, (float)(t / range));
            put_vec4(b, 448, (float)t, (float)t, (float)(t / range), (float)(t / range));
            put_f32(b, 516, 1.0f);
            put_f32(b, 524, 0.0f);
            put_f32(b, 576, distance);
            put_f32(b, 584, 1.0f / (float)NIMBRA_SHADOW_LOCAL_SIZE);
        }
    }

    // Reported from the clamped settings, so callers see the atlas size and cascade count really
    // used rather than those requested.
    NimbraSceneDirectionalShadowStats* st = &out->stats;
    st->active = 1;
    st->atlas_size = (uint32_t)s->atlas_size;
    st->cascade_count = (uint32_t)count;
    st->fit_mode = (uint32_t)s->fit_mode;
    st->caster_candidates = caster_candidates;
    st->casters_dropped = in->casters_dropped;
    st->local_map_active = out->local_active;
    st->local_map_size = out->local_active ? NIMBRA_SHADOW_LOCAL_SIZE : 0;
    st->local_casters = out->local_count;
    out->active = 1;
    return true;
}
