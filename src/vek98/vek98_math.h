// Single-precision 3 x 3 maths of the VEK98 OPT renderer and the per-edge polygon
// clippers that cut a projected polygon against the near plane and the four view
// edges before it is staged as Direct3D triangles.
//
// Vectors are rows: v . M = (m0 x + m3 y + m6 z, m1 x + m4 y + m7 z, m2 x + m5 y + m8 z),
// matrices row-major. Main thread only.
#pragma once

#include <cstdint>

struct Vek98AxisAngle {
    float x, y, z;  // unit length expected
    float angle;    // radians
};

float Math3D_Dot3(const float a[3], const float b[3]);
// v := v . M.
void Math3D_RotateVec3(float v[3], const float m[9]);
float Math3D_RotateVec3X(const float v[3], const float m[9]);
float Math3D_RotateVec3Y(const float v[3], const float m[9]);
float Math3D_RotateVec3Z(const float v[3], const float m[9]);
// A := A x B.
void Math3D_MulMatrix3x3(float a[9], const float b[9]);
// A := B^T x A.
void Math3D_MulMatrix3x3T(float a[9], const float b[9]);
// The matrix that turns a row vector about the axis by the angle; returns `out`.
float* Math3D_BuildAxisAngleMatrix(float out[9], const Vek98AxisAngle* axis_angle);

// A projected vertex: screen x, y and q = perspFactor / z; a vertex nearer than z = 1
// keeps its eye-space x, y and holds z - 1 (negative) in q.
struct Vek98ProjVertex {
    float x, y, q;
    float shade;
    float u, v;
};
static_assert(sizeof(Vek98ProjVertex) == 24, "a projected vertex is 24 bytes");

enum { VEK98_CLIP_LIST = 32 };
extern int32_t g_clipIdxA[VEK98_CLIP_LIST], g_clipIdxB[VEK98_CLIP_LIST];
extern int32_t g_clipCountA, g_clipCountB;
// Where the next generated vertex is written in the caller's vertex array.
extern int32_t g_clipVertCursor;
// One past the last vertex slot the caller's array holds; a clipper that would write
// at or past it generates nothing (the edge loses its cut vertex). Callers set it
// before clipping; a value of 0 or less means no bound.
extern int32_t g_clipVertLimit;

// One polygon edge (previous -> current) each, appending to the output list:
// Near B -> A, Top A -> B, Bottom B -> A, Left A -> B, Right B -> A. The caller
// clears the output count before each pass. On-boundary vertices are inside.
void RenderClip_ClipPolyNear(int32_t previous, int32_t current, Vek98ProjVertex* vertices);
void RenderClip_ClipPolyTop(int32_t previous, int32_t current, Vek98ProjVertex* vertices);
void RenderClip_ClipPolyBottom(int32_t previous, int32_t current, Vek98ProjVertex* vertices);
void RenderClip_ClipPolyLeft(int32_t previous, int32_t current, Vek98ProjVertex* vertices);
void RenderClip_ClipPolyRight(int32_t previous, int32_t current, Vek98ProjVertex* vertices);
// Runs the whole sequence over the polygon in list A (`near` set: it is first moved
// to list B and clipped against the near plane); the result is in list A.
void RenderClip_ClipPolygon(Vek98ProjVertex* vertices, int32_t near);
