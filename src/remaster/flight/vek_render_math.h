// The flight cameras and the small matrix, quaternion and culling operations the
// flight drawers share.
//
// The classic picture projects through a 4:3 view of fixed scale, centre and field of
// view, placed inside the classic screen (a cockpit may leave only part of it to the
// 3D view). The flight camera widens that view to the whole render target: the classic
// scale and centre of projection stay, and a wider target shows more of the world at
// the sides (and, with a partial view, above and below).
//
// Units: matrices are row-major floats applied to column vectors (clip = M x p);
// quaternions are (w, x, y, z); depth is reversed (near 1, infinity 0, compare greater
// or equal); scene coordinates are floats relative to the camera's integer world
// origin, and 40.96 world units are one metre. Main thread only; no state.
#pragma once

#include <cstdint>

#include "scene/scene3d.h"

struct VekSnapshotCamera;

// One metre in world units.
constexpr float VEK_FLIGHT_UNITS_PER_METRE = 40.96f;

// The camera of one flight frame.
struct VekFlightRenderCamera {
    int32_t origin[3];        // world position scene coordinates are relative to
    NimbraSceneCamera scene;  // eye relative to the origin, near 1.0, centre, whole target
    float view_proj[16];      // NimbraScene_ComputeViewProj of `scene`
    float half_angle[2];      // horizontal, vertical half field of view of the whole target
    float centre[2];          // projection centre x, y (clip-space offsets)
    float viewport_x;         // always 0
    float viewport_y;         // always 0
    float render_width;       // the target size
    float render_height;
    float area_offset;        // left edge of the centred 4:3 area
    float area_width;         // 1.3333334 x height
    float area_height;        // height
    int32_t width;            // the target size as passed
    int32_t height;
};

// Fills the camera for a width x height target from the snapshot camera; the origin
// is the snapshot eye. Width or height of 0 or less, or no camera block: the record is
// cleared (size kept) with an identity view-projection.
void VekRenderMath_BuildCamera(VekFlightRenderCamera* out, const VekSnapshotCamera* camera, int32_t width,
                               int32_t height);
// The same with the origin of `origin_camera` (0 when null), so the eye of another
// snapshot's camera lands at its offset from that camera.
void VekRenderMath_BuildCameraAtOrigin(VekFlightRenderCamera* out, const VekSnapshotCamera* camera,
                                       const VekFlightRenderCamera* origin_camera, int32_t width, int32_t height);
// The view-projection of the sky and stars: the jittered matrix when the vertical
// scale is not above 0 or exactly 1; otherwise the camera's matrix with its vertical
// half-angle stretched by the scale, plus the scene's jitter (jittered - plain).
void VekRenderMath_BuildSkyViewProj(const VekFlightRenderCamera* camera, float vertical_scale,
                                    const float view_proj[16], const float jittered_view_proj[16], float out[16]);
// The target display's camera: the eye looks at the origin from the length of the
// integer offset (in double precision) along the orientation's forward axis.
void VekRenderMath_BuildPipCamera(float eye[3], float view[16], const int32_t offset[3], const float quaternion[4]);

void VekRenderMath_Mat4PerspectiveReverseZ(float out[16], float half_angle_x, float half_angle_y, float near_plane);
// out = a x b; out may be a or b.
void VekRenderMath_Mat4Multiply(float out[16], const float a[16], const float b[16]);
void VekRenderMath_Mat4Identity(float out[16]);
// Identity rotation, zero translation (three rows of four).
void VekRenderMath_Mat3x4Identity(float out[12]);
void VekRenderMath_Mat3Transpose(const float source[9], float destination[9]);
void VekRenderMath_QuaternionToMat3(const float quaternion[4], float out[9]);
// The rotation with its second column negated (the flight's model basis).
void VekRenderMath_QuaternionToRenderBasis(const float quaternion[4], float out[9]);
// Render basis times scale, translation in the fourth column, last row (0, 0, 0, 1).
void VekRenderMath_Mat4FromQuaternionTranslation(float out[16], const float quaternion[4], const float translation[3],
                                                 float scale);
// The rotation by the rotation vector's length about its direction through the pivot;
// identity below a length of 0.0001.
void VekRenderMath_Mat3x4RotationAboutPivot(float out[12], const float rotation[3], const float pivot[3]);
// Rows (R row i, -(R row i . eye)) and (0, 0, 0, 1), R the quaternion's rotation.
void VekRenderMath_Mat4ViewFromSnapshot(float out[16], const float quaternion[4], const float eye[3]);

// Linear value of an sRGB channel in 0..1.
float VekRenderMath_SrgbToLinear(float channel);

// The projection y offset of a reticle: top and height of the view (classic screen
// fractions), centre v, pixel offset, target height, width and classic height; -v
// when the target height is not above 0, the width below 1 or the classic height
// below 1.
float VekFlightRenderer_ReticleProjYOffset(float top, float height, float centre_v, float pixel_offset,
                                           float target_height, float width, int32_t classic_height);
// Left, right, bottom and top planes (normal x, y, z, distance) of a view-projection,
// each normalised by its normal's length (all zero when that is not above 1e-9).
void VekFlightRenderer_BuildFrustumPlanes(float planes[4][4], const float view_proj[16]);
// True when the sphere lies wholly outside one of the four planes.
bool VekFlightRenderer_SphereOutsideFrustum(const float planes[4][4], const float centre[3], float radius);

// Draw keys: species in the upper 16 bits, object index in the lower 16; ascending
// keys draw species by species and within a species by index.
uint32_t VekFlightRenderer_DrawKey(uint32_t species, uint32_t index);
// qsort comparator of two uint32_t draw keys: -1, 0 or 1 by unsigned order.
int VekFlightRenderer_CmpDrawKey(const void* a, const void* b);
