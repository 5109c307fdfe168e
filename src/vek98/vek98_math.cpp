/*
 * Provides the row-vector matrix maths and clips projected polygons one edge at a time. A polygon
 * is a list of indices into the caller's vertex array; the passes read one global list and write
 * the other, and cut vertices are added to the array at g_clipVertCursor. Before clipping, the
 * caller must fill list A and its count and set the cursor and limit.
 */
#include "vek98/vek98_math.h"

#include "game/render/logbuf2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_flight_resolution.h"

#include <cmath>

int32_t g_clipIdxA[VEK98_CLIP_LIST], g_clipIdxB[VEK98_CLIP_LIST];
int32_t g_clipCountA, g_clipCountB;
int32_t g_clipVertCursor;
int32_t g_clipVertLimit;

float Math3D_Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float Math3D_RotateVec3X(const float v[3], const float m[9]) { return m[0] * v[0] + m[3] * v[1] + m[6] * v[2]; }
float Math3D_RotateVec3Y(const float v[3], const float m[9]) { return m[1] * v[0] + m[4] * v[1] + m[7] * v[2]; }
float Math3D_RotateVec3Z(const float v[3], const float m[9]) { return m[2] * v[0] + m[5] * v[1] + m[8] * v[2]; }

void Math3D_RotateVec3(float v[3], const float m[9])
{
    // All three components are computed before v is written, because each one needs the old x, y
    // and z.
    const float x = Math3D_RotateVec3X(v, m), y = Math3D_RotateVec3Y(v, m), z = Math3D_RotateVec3Z(v, m);
    v[0] = x, v[1] = y, v[2] = z;
}

void Math3D_MulMatrix3x3(float a[9], const float b[9])
{
    // Built in a temporary, so a and b may be the same matrix.
    float r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    for (int i = 0; i < 9; ++i) a[i] = r[i];
}

void Math3D_MulMatrix3x3T(float a[9], const float b[9])
{
    // (B^T x A)[i][j] = sum_k B[k][i] A[k][j]
    float r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i * 3 + j] = b[i] * a[j] + b[3 + i] * a[3 + j] + b[6 + i] * a[6 + j];
    for (int i = 0; i < 9; ++i) a[i] = r[i];
}

// For the z axis and a quarter turn, row 0 becomes (0, 1, 0), so the row vector (1, 0, 0) turns
// into (0, 1, 0). An axis that isn't of unit length gives a matrix that is no pure rotation.
float* Math3D_BuildAxisAngleMatrix(float out[9], const Vek98AxisAngle* aa)
{
    const float s = (float)sin((double)aa->angle), c = (float)cos((double)aa->angle), t = 1.0f - c;
    const float x = aa->x, y = aa->y, z = aa->z;
    out[0] = t * x * x + c, out[1] = t * x * y + s * z, out[2] = t * x * z - s * y;
    out[3] = t * x * y - s * z, out[4] = t * y * y + c, out[5] = t * y * z + s * x;
    out[6] = t * x * z + s * y, out[7] = t * y * z - s * x, out[8] = t * z * z + c;
    return out;
}

namespace {

// The slot of a new vertex, or -1 when the caller's array has no room left.
int32_t take_slot(void)
{
    if (g_clipVertLimit > 0 && g_clipVertCursor >= g_clipVertLimit) return -1;
    return g_clipVertCursor++;
}

void append(int32_t* list, int32_t* count, int32_t index)
{
    // Drops the -1 of a failed take_slot, and anything beyond the list's capacity.
    if (index >= 0 && *count < VEK98_CLIP_LIST) list[(*count)++] = index;
}

// axis 0 clips x, 1 clips y; `low` keeps coordinates >= bound, else <= bound.
void clip_edge(int32_t previous, int32_t current, Vek98ProjVertex* v, int axis, bool low, float bound,
               int32_t* out, int32_t* out_count)
{
    const Vek98ProjVertex& p = v[previous];
    const Vek98ProjVertex& c = v[current];
    const float pc = axis ? p.y : p.x, cc = axis ? c.y : c.x;
    const bool p_in = low ? pc >= bound : pc <= bound;
    const bool c_in = low ? cc >= bound : cc <= bound;
    // An edge adds its end point if that is inside, preceded by a cut vertex if the edge crosses
    // the bound. The start point was already handled as the end of the edge before.
    if (p_in && c_in) {
        append(out, out_count, current);
        return;
    }
    if (!p_in && !c_in) return;
    const int32_t slot = take_slot();
    if (slot >= 0) {
        // Interpolate from the endpoint nearer the boundary.
        const bool from_c = fabsf(cc - bound) <= fabsf(pc - bound);
        const Vek98ProjVertex& a = from_c ? c : p;
        const Vek98ProjVertex& b = from_c ? p : c;
        const float ac = from_c ? cc : pc, bc = from_c ? pc : cc;
        // One end is inside and the other outside, so the divisor isn't zero. Bound 0 with ends at
        // -10 and 30 starts from -10 and gives t = 10 / 40 = 0.25.
        const float t = (bound - ac) / (bc - ac);
        Vek98ProjVertex r;
        r.x = a.x + t * (b.x - a.x);
        r.y = a.y + t * (b.y - a.y);
        r.q = a.q + t * (b.q - a.q);
        r.shade = a.shade + t * (b.shade - a.shade);
        float tu = t;
        // q runs linearly across the screen but u and v run linearly with depth, so their fraction
        // is taken from z. With za = 1, zb = 3 and t = 0.5, zi is 1.5 and tu is 0.25. Ends of
        // nearly equal q keep t, as zb - za would be close to zero.
        if (!(fabsf(p.q - c.q) < 1e-5f)) {
            const float pf = (float)perspFactor;
            const float za = pf / a.q, zb = pf / b.q, zi = pf / r.q;
            tu = (zi - za) / (zb - za);
        }
        r.u = a.u + tu * (b.u - a.u);
        r.v = a.v + tu * (b.v - a.v);
        // Sets the clipped coordinate exactly, so that rounding can't leave the vertex just
        // outside the bound.
        if (axis) r.y = bound;
        else r.x = bound;
        v[slot] = r;
    }
    append(out, out_count, slot);
    if (!p_in) append(out, out_count, current);
}

}  // namespace

// Cuts an edge at eye depth z = 1. The sign of q tells the two vertex forms apart, so the front
// vertex is taken back to eye space, the cut is interpolated there and the result is projected
// again.
void RenderClip_ClipPolyNear(int32_t previous, int32_t current, Vek98ProjVertex* v)
{
    const bool p_behind = v[previous].q < 0, c_behind = v[current].q < 0;
    if (!p_behind && !c_behind) {
        append(g_clipIdxA, &g_clipCountA, current);
        return;
    }
    if (p_behind && c_behind) return;
    // `b` is behind (eye x, y and z - 1), `f` in front (projected): f back to eye space.
    const Vek98ProjVertex& b = p_behind ? v[previous] : v[current];
    const Vek98ProjVertex& f = p_behind ? v[current] : v[previous];
    const float pf = (float)perspFactor, inv = 1.0f / pf;
    const float cx = (float)halfpixelswide, cy = (float)halfpixelsdeep + (float)transfm2_screenyoffset;
    const float zf = pf / f.q;
    const float xf = (f.x - cx) * zf * inv, yf = (f.y - cy) * zf * inv;
    const float zb = b.q + 1.0f;
    // Fraction of the way from b to the plane z = 1: with zb = 0.5 and zf = 3 it is 0.5 / 2.5 =
    // 0.2.
    const float s = (1.0f - zb) / (zf - zb);
    const int32_t slot = take_slot();
    if (slot >= 0) {
        Vek98ProjVertex r;
        const float x = b.x + s * (xf - b.x), y = b.y + s * (yf - b.y);
        r.shade = b.shade + s * (f.shade - b.shade);
        r.u = b.u + s * (f.u - b.u);
        r.v = b.v + s * (f.v - b.v);
        // q is perspFactor / z, and z is 1 at the cut.
        r.q = pf;
        r.x = pf * x + cx;
        r.y = cy + pf * y;
        v[slot] = r;
    }
    append(g_clipIdxA, &g_clipCountA, slot);
    if (p_behind) append(g_clipIdxA, &g_clipCountA, current);
}

void RenderClip_ClipPolyTop(int32_t previous, int32_t current, Vek98ProjVertex* v)
{
    clip_edge(previous, current, v, 1, true, 0.0f, g_clipIdxB, &g_clipCountB);
}

void RenderClip_ClipPolyBottom(int32_t previous, int32_t current, Vek98ProjVertex* v)
{
    clip_edge(previous, current, v, 1, false, (float)pixelsdeepmin1, g_clipIdxA, &g_clipCountA);
}

void RenderClip_ClipPolyLeft(int32_t previous, int32_t current, Vek98ProjVertex* v)
{
    clip_edge(previous, current, v, 0, true, 0.0f, g_clipIdxB, &g_clipCountB);
}

void RenderClip_ClipPolyRight(int32_t previous, int32_t current, Vek98ProjVertex* v)
{
    clip_edge(previous, current, v, 0, false, (float)pixelswide, g_clipIdxA, &g_clipCountA);
}

namespace {
using Clipper = void (*)(int32_t, int32_t, Vek98ProjVertex*);
void pass(Clipper clip, const int32_t* in, int32_t in_count, int32_t* out_count, Vek98ProjVertex* v)
{
    *out_count = 0;
    if (in_count < 1) return;
    // The input list is copied: a pass may write the list it does not read only.
    int32_t list[VEK98_CLIP_LIST];
    for (int32_t i = 0; i < in_count; ++i) list[i] = in[i];
    // Starting from the last vertex includes the edge that closes the polygon.
    int32_t previous = list[in_count - 1];
    for (int32_t i = 0; i < in_count; ++i) {
        clip(previous, list[i], v);
        previous = list[i];
    }
}
}  // namespace

// The near pass has to come first, because the edge passes compare screen coordinates and a vertex
// with negative q still holds eye-space x and y. With near at 0, no vertex may have a negative q.
// A polygon that is clipped away leaves g_clipCountA at 0.
void RenderClip_ClipPolygon(Vek98ProjVertex* v, int32_t near)
{
    if (near) {
        for (int32_t i = 0; i < g_clipCountA; ++i) g_clipIdxB[i] = g_clipIdxA[i];
        g_clipCountB = g_clipCountA;
        pass(RenderClip_ClipPolyNear, g_clipIdxB, g_clipCountB, &g_clipCountA, v);
    }
    pass(RenderClip_ClipPolyTop, g_clipIdxA, g_clipCountA, &g_clipCountB, v);
    pass(RenderClip_ClipPolyBottom, g_clipIdxB, g_clipCountB, &g_clipCountA, v);
    pass(RenderClip_ClipPolyLeft, g_clipIdxA, g_clipCountA, &g_clipCountB, v);
    pass(RenderClip_ClipPolyRight, g_clipIdxB, g_clipCountB, &g_clipCountA, v);
}
