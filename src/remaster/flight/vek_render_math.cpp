/*
 * Builds the flight's cameras and supplies the matrix, colour, culling and draw-order helpers
 * around them. Matrices are row-major and multiply column vectors, so a translation sits in the
 * fourth column. Both public camera builders choose a world origin and pass it to build_camera,
 * which fits the classic 4:3 view into the real target; the sky matrix is then derived from the
 * finished camera. Apart from the camera builders' output, results go to caller-owned arrays, and
 * the functions keep no state between calls.
 */
#include "remaster/flight/vek_render_math.h"

#include <cmath>
#include <cstring>

#include "services/vek_snapshot.h"

namespace {

// The classic view's tangents when the snapshot leaves the angles unset.
constexpr float kDefaultTanX = 0.62500095f;
constexpr float kDefaultTanY = 0.30933627f;
// Width of the 4:3 area per unit of height.
constexpr float kAreaAspect = 1.3333334f;

void build_camera(VekFlightRenderCamera* out, const VekSnapshotCamera* camera, const int32_t origin[3],
                  int32_t width, int32_t height)
{
    std::memset(out, 0, sizeof(*out));
    out->width = width;
    out->height = height;
    // The size is recorded even here, so callers can test it, while the origin and the render and
    // area sizes stay 0 and the matrix is identity.
    if (width <= 0 || height <= 0 || !camera) {
        VekRenderMath_Mat4Identity(out->view_proj);
        return;
    }
    std::memcpy(out->origin, origin, sizeof(out->origin));
    const float W = (float)width;
    const float H = (float)height;

    // The centred 4:3 area of full height.
    const float A = kAreaAspect * H;
    // At 1920 x 1080 the area is 1440 wide and starts at 240. On a target narrower than 4:3 the
    // offset is negative and the area extends past both sides.
    const float o = (W - A) * 0.5f;

    // The 3D view inside the 4:3 area.
    float fx = camera->viewport_x;
    // The viewport values are fractions of the 4:3 area, with y counted from the top. A width that
    // is not positive means the full, centred area, and fx is then ignored.
    float fy = camera->viewport_y;
    float fw = camera->viewport_width;
    float fh = camera->viewport_height;
    float cx = 0.5f;
    float vw = A;
    if (fw > 0.0f) {
        cx = fx + fw * 0.5f;
        vw = A * fw;
    }
    float vh = H;
    if (fh > 0.0f) {
        vh = H * fh;
    } else {
        // Without a height the view spans the full height, so any fy is discarded to keep the
        // centre formula below consistent.
        fh = 1.0f;
        fy = 0.0f;
    }

    const float tx = camera->half_angle_x > 0.0f ? std::tan(camera->half_angle_x) : kDefaultTanX;
    const float ty = camera->half_angle_y > 0.0f ? std::tan(camera->half_angle_y) : kDefaultTanY;
    // Widens the tangent from the viewport to the whole target, so the picture inside the viewport
    // keeps its classic angle. With the default 0.625 at 1920 x 1080, it becomes 0.625 x 1920 /
    // 1440 = 0.833, a half angle of about 39.8 degrees.
    const float half_x = std::atan(tx * W / vw);
    const float half_y = std::atan(ty * H / vh);

    const float v = camera->vertical_centre_offset;
    const float centre_x = (A * cx + o) * 2.0f / W - 1.0f;
    // Maps the view's centre from top-down fractions to -1..1 with 1 at the top. At full height
    // this is simply -v: v = 0.2 gives 1 - 0.6 x 2 = -0.2.
    const float centre_y = H > 0.0f ? 1.0f - (fh * 0.5f * (v + 1.0f) + fy) * 2.0f : -v;

    const int32_t eye[3] = {camera->eye_x, camera->eye_y, camera->eye_z};
    NimbraWorld_LocalI32(out->origin, eye, out->scene.eye);
    std::memcpy(out->scene.orientation, camera->orientation, sizeof(out->scene.orientation));
    out->scene.half_angle_x = half_x;
    out->scene.half_angle_y = half_y;
    out->scene.near_plane = 1.0f;
    out->scene.offset_x = centre_x;
    out->scene.offset_y = centre_y;
    // Has to come after every scene field above, since the matrix is computed from them.
    NimbraScene_ComputeViewProj(&out->scene, out->view_proj);

    out->half_angle[0] = half_x;
    out->half_angle[1] = half_y;
    out->centre[0] = centre_x;
    out->centre[1] = centre_y;
    out->render_width = W;
    out->render_height = H;
    out->area_offset = o;
    out->area_width = A;
    out->area_height = H;
}

} // namespace

void VekRenderMath_BuildCamera(VekFlightRenderCamera* out, const VekSnapshotCamera* camera, int32_t width,
                               int32_t height)
{
    if (!out) return;
    // The camera's own eye is the origin, so large world coordinates cancel as integers before
    // they become floats.
    const int32_t origin[3] = {camera ? camera->eye_x : 0, camera ? camera->eye_y : 0, camera ? camera->eye_z : 0};
    build_camera(out, camera, origin, width, height);
}

void VekRenderMath_BuildCameraAtOrigin(VekFlightRenderCamera* out, const VekSnapshotCamera* camera,
                                       const VekFlightRenderCamera* origin_camera, int32_t width, int32_t height)
{
    if (!out) return;
    int32_t origin[3] = {0, 0, 0};
    // Taking over another camera's origin lets positions made relative to it serve both views. The
    // local copy is made before build_camera clears out, so out may be origin_camera itself.
    if (origin_camera) std::memcpy(origin, origin_camera->origin, sizeof(origin));
    build_camera(out, camera, origin, width, height);
}

void VekRenderMath_BuildSkyViewProj(const VekFlightRenderCamera* camera, float vertical_scale,
                                    const float view_proj[16], const float jittered_view_proj[16], float out[16])
{
    if (!camera || !view_proj || !jittered_view_proj || !out) return;
    // Written as a negated test so that NaN also takes the plain copy, along with zero, negative
    // and 1.0 scales.
    if (!(vertical_scale > 0.0f) || vertical_scale == 1.0f) {
        std::memmove(out, jittered_view_proj, 16 * sizeof(float));
        return;
    }
    NimbraSceneCamera sky = camera->scene;
    // The scale applies to the tangent, not the angle: a tangent of 0.30 with scale 1.2 becomes
    // 0.36.
    sky.half_angle_y = std::atan(std::tan(sky.half_angle_y) * vertical_scale);
    float m[16];
    NimbraScene_ComputeViewProj(&sky, m);
    // The difference between the two given matrices is the jitter alone; adding it gives the
    // rescaled sky the same sub-pixel shift as the scene.
    for (int i = 0; i < 16; ++i) out[i] = m[i] + (jittered_view_proj[i] - view_proj[i]);
}

void VekRenderMath_BuildPipCamera(float eye[3], float view[16], const int32_t offset[3], const float quaternion[4])
{
    if (!eye || !view || !offset || !quaternion) return;
    float r[9];
    VekRenderMath_QuaternionToMat3(quaternion, r);
    const double ox = (double)offset[0], oy = (double)offset[1], oz = (double)offset[2];
    // Only the length of the offset is used; its direction comes from the quaternion. For (3, 4,
    // 0) the distance is 5, and a third row of (0, 0, 1) puts the eye at (0, 0, -5). Doubles avoid
    // integer overflow in the squares.
    const double d = std::sqrt(ox * ox + oy * oy + oz * oz);
    for (int i = 0; i < 3; ++i) eye[i] = (float)(-d * (double)r[6 + i]);
    VekRenderMath_Mat4ViewFromSnapshot(view, quaternion, eye);
}

void VekRenderMath_Mat4PerspectiveReverseZ(float out[16], float half_angle_x, float half_angle_y, float near_plane)
{
    if (!out) return;
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = 1.0f / std::tan(half_angle_x);
    out[5] = -1.0f / std::tan(half_angle_y);
    // With this row and the next, clip z is the near distance and w is the view z, so depth is
    // near / z: 1 at the near plane, falling towards 0 with no far plane. Near 1 and z 4 give
    // 0.25.
    out[11] = near_plane;
    out[14] = 1.0f;
}

void VekRenderMath_Mat4Multiply(float out[16], const float a[16], const float b[16])
{
    if (!out || !a || !b) return;
    // The product goes through a temporary, so out may be the same array as a or b.
    float m[16];
    NimbraSceneInternal_MatMul(a, b, m);
    std::memcpy(out, m, sizeof(m));
}

void VekRenderMath_Mat4Identity(float out[16])
{
    if (!out) return;
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = out[5] = out[10] = out[15] = 1.0f;
}

void VekRenderMath_Mat3x4Identity(float out[12])
{
    if (!out) return;
    std::memset(out, 0, 12 * sizeof(float));
    out[0] = out[5] = out[10] = 1.0f;
}

void VekRenderMath_Mat3Transpose(const float source[9], float destination[9])
{
    if (!source || !destination) return;
    // The temporary allows transposing in place.
    float t[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t[3 * j + i] = source[3 * i + j];
    std::memcpy(destination, t, sizeof(t));
}

void VekRenderMath_QuaternionToMat3(const float q[4], float m[9])
{
    if (!q || !m) return;
    NimbraSceneInternal_QuatToMat3(q, m);
}

void VekRenderMath_QuaternionToRenderBasis(const float q[4], float m[9])
{
    if (!q || !m) return;
    VekRenderMath_QuaternionToMat3(q, m);
    // Negating the middle column mirrors the local y axis. For a unit quaternion the result is a
    // reflection with determinant -1, not a pure rotation, which reverses triangle winding.
    m[1] = -m[1];
    m[4] = -m[4];
    m[7] = -m[7];
}

void VekRenderMath_Mat4FromQuaternionTranslation(float out[16], const float q[4], const float t[3], float scale)
{
    if (!out || !q || !t) return;
    float r[9];
    VekRenderMath_QuaternionToRenderBasis(q, r);
    // The scale multiplies the basis but not the translation, so a point p maps to scale x R x p +
    // t.
    for (int i = 0; i < 3; ++i) {
        out[4 * i + 0] = r[3 * i + 0] * scale;
        out[4 * i + 1] = r[3 * i + 1] * scale;
        out[4 * i + 2] = r[3 * i + 2] * scale;
        out[4 * i + 3] = t[i];
    }
    out[12] = out[13] = out[14] = 0.0f;
    out[15] = 1.0f;
}

void VekRenderMath_Mat3x4RotationAboutPivot(float out[12], const float rotation[3], const float pivot[3])
{
    if (!out || !rotation || !pivot) return;
    const float angle =
        std::sqrt(rotation[0] * rotation[0] + rotation[1] * rotation[1] + rotation[2] * rotation[2]);
    // The vector's length is the angle in radians and its direction the axis. A tiny angle has no
    // reliable axis and would divide by nearly zero.
    if (angle < 0.0001f) {
        VekRenderMath_Mat3x4Identity(out);
        return;
    }
    const float x = rotation[0] / angle, y = rotation[1] / angle, z = rotation[2] / angle;
    const float c = std::cos(angle), s = std::sin(angle), k = 1.0f - c;
    const float r[9] = {
        x * x * k + c,     x * y * k - z * s, x * z * k + y * s,
        x * y * k + z * s, y * y * k + c,     y * z * k - x * s,
        x * z * k - y * s, y * z * k + x * s, z * z * k + c,
    };
    for (int i = 0; i < 3; ++i) {
        out[4 * i + 0] = r[3 * i + 0];
        out[4 * i + 1] = r[3 * i + 1];
        out[4 * i + 2] = r[3 * i + 2];
        // Pivot minus rotated pivot keeps the pivot in place. A quarter turn about z with pivot
        // (1, 0, 0) rotates it to (0, 1, 0); the translation (1, -1, 0) brings it back.
        out[4 * i + 3] = pivot[i] - (r[3 * i + 0] * pivot[0] + r[3 * i + 1] * pivot[1] + r[3 * i + 2] * pivot[2]);
    }
}

void VekRenderMath_Mat4ViewFromSnapshot(float out[16], const float q[4], const float eye[3])
{
    if (!out || !q || !eye) return;
    NimbraSceneCamera camera = {};
    std::memcpy(camera.orientation, q, sizeof(camera.orientation));
    std::memcpy(camera.eye, eye, sizeof(camera.eye));
    NimbraSceneInternal_ViewMatrix(&camera, out);
}

float VekRenderMath_SrgbToLinear(float c)
{
    // Small and negative inputs take the straight segment, so pow never sees a negative base.
    // Inputs above 1 are not clamped.
    if (c <= 0.04045f) return c / 12.92f;
    return std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float VekFlightRenderer_ReticleProjYOffset(float top, float height, float centre_v, float pixel_offset,
                                           float target_height, float width, int32_t classic_height)
{
    // The fallback equals the formula's result for a full-height view with no pixel offset on a
    // target of classic height. Width serves only in this check.
    if (target_height <= 0.0f || width < 1.0f || classic_height < 1) return -centre_v;
    const float g = (float)classic_height;
    // Finds the centre in classic pixel rows, then maps it to 1 at the top and -1 at the bottom.
    // With top 0, height 1, centre 0, offset 24 and both heights 480, the row is 216 and the
    // result 0.1.
    return 1.0f - (g * (top + height * 0.5f * (centre_v + 1.0f)) - pixel_offset) * 2.0f / target_height;
}

void VekFlightRenderer_BuildFrustumPlanes(float planes[4][4], const float m[16])
{
    if (!planes || !m) return;
    // A point is inside when -w <= x <= w and -w <= y <= w, so adding or subtracting a row and the
    // w row gives a plane that is non-negative inside. Near and far are not tested.
    const float* r0 = m;
    const float* r1 = m + 4;
    const float* r3 = m + 12;
    for (int j = 0; j < 4; ++j) {
        planes[0][j] = r3[j] + r0[j];  // left
        planes[1][j] = r3[j] - r0[j];  // right
        planes[2][j] = r3[j] + r1[j];  // bottom
        planes[3][j] = r3[j] - r1[j];  // top
    }
    for (int p = 0; p < 4; ++p) {
        const float length =
            std::sqrt(planes[p][0] * planes[p][0] + planes[p][1] * planes[p][1] + planes[p][2] * planes[p][2]);
        // Unit normals make the plane result a true distance, comparable with a radius. A
        // degenerate plane is zeroed and so rejects no sphere of non-negative radius.
        if (length > 1e-9f) {
            for (int j = 0; j < 4; ++j) planes[p][j] /= length;
        } else {
            for (int j = 0; j < 4; ++j) planes[p][j] = 0.0f;
        }
    }
}

bool VekFlightRenderer_SphereOutsideFrustum(const float planes[4][4], const float centre[3], float radius)
{
    if (!planes || !centre) return false;
    for (int p = 0; p < 4; ++p) {
        const float d = planes[p][0] * centre[0] + planes[p][1] * centre[1] + planes[p][2] * centre[2] + planes[p][3];
        // A sphere is rejected only when wholly behind one plane: with radius 5, a distance of -6
        // rejects it and -4 does not. One outside near a corner may still pass, which costs a draw
        // but loses nothing visible.
        if (d < -radius) return true;
    }
    return false;
}

uint32_t VekFlightRenderer_DrawKey(uint32_t species, uint32_t index)
{
    // Species in the high half sorts draws by species first, then index: species 3, index 7 gives
    // 0x00030007. Indices above 65535 wrap and would share a key.
    return (species << 16) | (index & 0xFFFFu);
}

int VekFlightRenderer_CmpDrawKey(const void* a, const void* b)
{
    const uint32_t ka = *(const uint32_t*)a;
    const uint32_t kb = *(const uint32_t*)b;
    // Compares rather than subtracts, because an unsigned difference can wrap and give the wrong
    // sign as an int.
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}
