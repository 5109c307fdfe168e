/*
 * Checks the flight view's math by building cameras, matrices, planes and keys from small
 * hand-made inputs and comparing them with closed-form values. Snapshot cameras go through the
 * builders, and the resulting matrices are read as row-major arrays that multiply column vectors.
 * Some results are also checked against a second route, such as NimbraScene_ComputeViewProj or the
 * snapshot builder's matrix-to-quaternion function. The tests share no state: what they have in
 * common is three small helpers, so they can run in any order.
 */
#include "remaster/flight/vek_render_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "services/vek_snapshot.h"

namespace {

// Baseline snapshot camera that the camera and sky tests adjust: the identity rotation, with the
// quaternion stored w first. Half-angles and viewport sizes stay 0, which the builder is expected
// to read as unset, giving the default angles and the whole screen.
VekSnapshotCamera full_screen_camera()
{
    VekSnapshotCamera c = {};
    c.orientation[0] = 1.0f;
    c.vertical_aspect = 1.0f;
    return c;
}

void expect_identity(const float m[16])
{
    // In a row-major 4x4 the diagonal sits at indices 0, 5, 10 and 15, the multiples of 5. The
    // comparison is exact, so a nearly-identity matrix fails.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], (i % 5) == 0 ? 1.0f : 0.0f) << i;
}

// m x (x, y, z, 1).
void transform(const float m[16], const float p[3], float out[4])
{
    // The result is left undivided, so callers see w in out[3] and divide by it themselves when
    // they want depth.
    for (int r = 0; r < 4; ++r) out[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
}

// --- Main camera ----------------------------------------------------------------------

TEST(FlightCamera, WideTargetKeepsClassicScaleAndCentre)
{
    VekSnapshotCamera c = full_screen_camera();
    c.eye_x = 1000;
    c.eye_y = -2000;
    c.eye_z = 70000;
    c.vertical_centre_offset = 0.3f;
    VekFlightRenderCamera cam;
    VekRenderMath_BuildCamera(&cam, &c, 1920, 1080);
    // The 4:3 area of a 1080-high target is 1440 wide. The tangent grows by 1920/1440, from 0.625
    // to about 0.833, so the picture keeps its scale and the extra width shows more at the sides.
    EXPECT_FLOAT_EQ(cam.half_angle[0], std::atan(0.62500095f * 1920.0f / 1440.0f));
    EXPECT_FLOAT_EQ(cam.half_angle[1], std::atan(0.30933627f));
    EXPECT_FLOAT_EQ(cam.centre[0], 0.0f);
    // The vertical offset changes sign on its way into the clip-space centre: 0.3 in the snapshot
    // becomes -0.3 here.
    EXPECT_FLOAT_EQ(cam.centre[1], -0.3f);
    // The integer world position stays in origin while the scene's eye is 0. Geometry drawn with
    // this matrix therefore has to be relative to the origin, which keeps large coordinates out of
    // the float matrix.
    EXPECT_EQ(cam.origin[0], 1000);
    EXPECT_EQ(cam.origin[1], -2000);
    EXPECT_EQ(cam.origin[2], 70000);
    for (float e : cam.scene.eye) EXPECT_EQ(e, 0.0f);
    EXPECT_EQ(cam.scene.near_plane, 1.0f);
    EXPECT_FLOAT_EQ(cam.area_width, 1440.0f);
    // Half of what the 4:3 area leaves over: (1920 - 1440) / 2 = 240 pixels on the left.
    EXPECT_FLOAT_EQ(cam.area_offset, 240.0f);
    EXPECT_EQ(cam.area_height, 1080.0f);
    EXPECT_EQ(cam.render_width, 1920.0f);
    EXPECT_EQ(cam.viewport_x, 0.0f);
    EXPECT_EQ(cam.scene.viewport_width, 0);
    EXPECT_EQ(cam.width, 1920);
    EXPECT_EQ(cam.height, 1080);

    // The view-projection is the scene's matrix of the scene camera.
    float expected[16];
    NimbraScene_ComputeViewProj(&cam.scene, expected);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(cam.view_proj[i], expected[i]) << i;
    // With the eye at 0 and no rotation, the product shows the projection alone. Element 5 is
    // negative because y is flipped, and 14 copies view depth into w. Element 6 multiplies depth,
    // so after the divide by w it is a constant shift of -0.3.
    EXPECT_FLOAT_EQ(cam.view_proj[0], 1.0f / std::tan(cam.half_angle[0]));
    EXPECT_FLOAT_EQ(cam.view_proj[5], -1.0f / std::tan(cam.half_angle[1]));
    EXPECT_FLOAT_EQ(cam.view_proj[6], -0.3f);
    EXPECT_EQ(cam.view_proj[11], 1.0f);
    EXPECT_EQ(cam.view_proj[14], 1.0f);
}

TEST(FlightCamera, AnglesAndCentreTable)
{
    // The expectations are written as tangents because viewport fractions scale the tangent of a
    // half-angle linearly, not the angle itself.
    const float tan_x = std::tan(0.5f), tan_y = std::tan(0.4f);
    // Inputs are the target size, the half-angles, the viewport's left, top, width and height as
    // screen fractions, and the vertical offset. A zero angle or size selects the default, so each
    // row needs to set just what it tests.
    const struct {
        const char* name;
        int32_t w, h;
        float hx, hy, fx, fy, fw, fh, v;
        float tx, ty;  // expected tangents of the target's half-angles
        // Expected centres in clip space. For "left half wide", the view is 720 pixels wide and
        // centred at 1440 * 0.25 + 240 = 600, so cx = 600 * 2 / 1920 - 1 = -0.375. For "partial
        // height", the centre lies at 0.6 * 0.25 + 0.1 = 0.25 of the screen, so cy = 1 - 0.5 =
        // 0.5.
        float cx, cy;
    } cases[] = {
        // A 4:3 target keeps the classic angles.
        {"4:3 unset", 1440, 1080, 0, 0, 0, 0, 0, 0, 0, 0.62500095f, 0.30933627f, 0.0f, 0.0f},
        {"4:3 given", 800, 600, 0.5f, 0.4f, 0, 0, 0, 0, 0.25f, tan_x, tan_y, 0.0f, -0.25f},
        // Half the width, centred: the centre stays, the horizontal tangent doubles.
        {"fw 0.5 at 0.25", 1440, 1080, 0.5f, 0, 0.25f, 0, 0.5f, 0, 0, 2.0f * tan_x, 0.30933627f, 0.0f, 0.0f},
        // The view in the left half of the 4:3 area of a wide target.
        {"left half wide", 1920, 1080, 0.5f, 0, 0.0f, 0, 0.5f, 0, 0, tan_x * 1920.0f / 720.0f, 0.30933627f,
         (1440.0f * 0.25f + 240.0f) * 2.0f / 1920.0f - 1.0f, 0.0f},
        // The top 0.1 to 0.7 of the screen, centre v = -0.5.
        {"partial height", 1440, 1080, 0, 0.4f, 0, 0.1f, 0, 0.6f, -0.5f, 0.62500095f, tan_y / 0.6f, 0.0f,
         1.0f - (0.6f * 0.5f * 0.5f + 0.1f) * 2.0f},
        // fh 0 resets the top to 0 and the height to the whole screen.
        {"fh 0 ignores fy", 1440, 1080, 0, 0, 0, 0.3f, 0, 0, 0.5f, 0.62500095f, 0.30933627f, 0.0f, -0.5f},
        // Negative angles count as unset.
        {"negative angle", 1440, 1080, -0.5f, -0.1f, 0, 0, 0, 0, 0, 0.62500095f, 0.30933627f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        VekSnapshotCamera s = full_screen_camera();
        s.half_angle_x = c.hx;
        s.half_angle_y = c.hy;
        s.viewport_x = c.fx;
        s.viewport_y = c.fy;
        s.viewport_width = c.fw;
        s.viewport_height = c.fh;
        s.vertical_centre_offset = c.v;
        VekFlightRenderCamera cam;
        VekRenderMath_BuildCamera(&cam, &s, c.w, c.h);
        // The tolerance is relative, since the angle has been through atan and back through tan,
        // and the error grows with the tangent.
        EXPECT_NEAR(std::tan(cam.half_angle[0]), c.tx, 2e-6f * c.tx) << c.name;
        EXPECT_NEAR(std::tan(cam.half_angle[1]), c.ty, 2e-6f * c.ty) << c.name;
        EXPECT_NEAR(cam.centre[0], c.cx, 1e-6f) << c.name;
        EXPECT_NEAR(cam.centre[1], c.cy, 1e-6f) << c.name;
    }
}

TEST(FlightCamera, ZeroSizeOrNoCameraGivesIdentity)
{
    const VekSnapshotCamera s = full_screen_camera();
    // A zero width, a zero height, a negative width and a null camera, one fault per row, so that
    // each condition is tested alone.
    const struct {
        int32_t w, h;
        bool camera;
    } cases[] = {{0, 1080, true}, {1920, 0, true}, {-4, 8, true}, {1, 1, false}};
    for (const auto& c : cases) {
        VekFlightRenderCamera cam;
        // The junk fill makes a field that the early exit forgets to write show up as 0x5A bytes
        // instead of passing by luck.
        std::memset(&cam, 0x5A, sizeof(cam));
        VekRenderMath_BuildCamera(&cam, c.camera ? &s : nullptr, c.w, c.h);
        expect_identity(cam.view_proj);
        // The size is stored as given even when it is unusable, so -4 is expected back as -4,
        // while angles and origin are cleared.
        EXPECT_EQ(cam.width, c.w);
        EXPECT_EQ(cam.height, c.h);
        EXPECT_EQ(cam.half_angle[0], 0.0f);
        EXPECT_EQ(cam.origin[0], 0);
    }
    // One pixel is enough for a camera.
    VekFlightRenderCamera cam;
    VekRenderMath_BuildCamera(&cam, &s, 1, 1);
    // The identity has 1 in the last element. A perspective matrix with its eye at the origin has
    // 0 there, so a difference shows that a real camera was built.
    EXPECT_NE(cam.view_proj[15], 1.0f);
}

TEST(FlightCamera, OtherOriginPlacesThePreviousEye)
{
    VekSnapshotCamera now = full_screen_camera();
    now.eye_x = 5000;
    now.eye_y = 6000;
    now.eye_z = -7000;
    // The previous camera copies the current one and moves in x and z only, so the y difference
    // has to come out as exactly 0.
    VekSnapshotCamera before = now;
    before.eye_x = 4990;
    before.eye_z = -6960;
    VekFlightRenderCamera current, previous, detached;
    VekRenderMath_BuildCamera(&current, &now, 640, 480);
    // The previous frame's eye is expressed relative to the current frame's origin, so both
    // matrices apply to the same origin-relative geometry. Here x gives 4990 - 5000 = -10 and z
    // gives -6960 + 7000 = 40.
    VekRenderMath_BuildCameraAtOrigin(&previous, &before, &current, 640, 480);
    EXPECT_EQ(previous.origin[0], 5000);
    EXPECT_EQ(previous.origin[2], -7000);
    EXPECT_EQ(previous.scene.eye[0], -10.0f);
    EXPECT_EQ(previous.scene.eye[1], 0.0f);
    EXPECT_EQ(previous.scene.eye[2], 40.0f);
    // Without an origin camera the world origin is used.
    VekRenderMath_BuildCameraAtOrigin(&detached, &before, nullptr, 640, 480);
    EXPECT_EQ(detached.origin[0], 0);
    EXPECT_EQ(detached.scene.eye[0], 4990.0f);
    EXPECT_EQ(detached.scene.eye[2], -6960.0f);
    // The zero-size rule holds on this path too. The struct still carries the matrix of the call
    // before, so the identity has to be written, not assumed.
    VekRenderMath_BuildCameraAtOrigin(&detached, &before, &current, 0, 480);
    expect_identity(detached.view_proj);
}

// --- Sky view-projection ------------------------------------------------------------------

TEST(FlightSky, ScaleOneOrNotAboveZeroReturnsTheJitteredMatrix)
{
    VekSnapshotCamera s = full_screen_camera();
    VekFlightRenderCamera cam;
    VekRenderMath_BuildCamera(&cam, &s, 640, 480);
    float jittered[16];
    // A different amount is added to each element, so returning the plain matrix, or mixing up two
    // elements, cannot pass.
    for (int i = 0; i < 16; ++i) jittered[i] = cam.view_proj[i] + 0.001f * (float)(i + 1);
    // NaN compares false with everything, so it belongs with the values that are not above zero. A
    // guard written as "scale <= 0" alone would let it through.
    for (float scale : {1.0f, 0.0f, -2.0f, std::nanf("")}) {
        float out[16];
        VekRenderMath_BuildSkyViewProj(&cam, scale, cam.view_proj, jittered, out);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], jittered[i]) << scale << " " << i;
    }
}

TEST(FlightSky, StretchAddsTheJitter)
{
    VekSnapshotCamera s = full_screen_camera();
    s.half_angle_y = 0.4f;
    VekFlightRenderCamera cam;
    VekRenderMath_BuildCamera(&cam, &s, 640, 480);
    float jittered[16];
    std::memcpy(jittered, cam.view_proj, sizeof(jittered));
    // Just the two elements that multiply view depth are moved. After the divide by w they are
    // constant offsets on the screen, the form that subpixel jitter takes.
    jittered[2] += 0.0625f;
    jittered[6] -= 0.03125f;
    const float scale = 1.2f;
    float out[16];
    VekRenderMath_BuildSkyViewProj(&cam, scale, cam.view_proj, jittered, out);
    // The stretch acts on the tangent of the vertical half-angle: tan(0.4) = 0.423 becomes 0.507,
    // so element 5 goes from about -2.37 to -1.97. The horizontal scale is expected to stay as it
    // was.
    const float stretched = std::atan(std::tan(cam.half_angle[1]) * scale);
    EXPECT_FLOAT_EQ(out[5], -1.0f / std::tan(stretched));
    EXPECT_FLOAT_EQ(out[0], cam.view_proj[0]);
    EXPECT_FLOAT_EQ(out[2], cam.view_proj[2] + 0.0625f);
    EXPECT_FLOAT_EQ(out[6], cam.view_proj[6] - 0.03125f);
    // Just above 1 already stretches.
    VekRenderMath_BuildSkyViewProj(&cam, 1.0000001f, cam.view_proj, jittered, out);
    // The literal rounds to the next float after 1, about 1.00000012. The jitter has to survive
    // there as well, without a jump between the two paths.
    EXPECT_FLOAT_EQ(out[2], cam.view_proj[2] + 0.0625f);
    EXPECT_NE(out[5], jittered[5] + 1.0f);
}

// --- Target-display camera ----------------------------------------------------------------

TEST(FlightPipCamera, EyeLooksAtTheOriginFromTheOffsetLength)
{
    // A quarter turn about y: the third row of R is (-1, 0, 0)... computed below.
    const float h = std::sqrt(0.5f);
    // The order is w, x, y, z, so this is a rotation of 90 degrees about y.
    const float q[4] = {h, 0.0f, h, 0.0f};
    const int32_t offset[3] = {300, 0, 400};  // length 500
    float eye[3], view[16];
    VekRenderMath_BuildPipCamera(eye, view, offset, q);
    float r[9];
    VekRenderMath_QuaternionToMat3(q, r);
    // The offset supplies its length alone; the direction comes from the quaternion. R's third row
    // is the viewing axis, here about (-1, 0, 0), so the eye lands near (500, 0, 0), not along
    // (300, 0, 400).
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(eye[i], -500.0f * r[6 + i]) << i;
    // The target at the origin lies 500 units ahead on the view's z axis.
    const float origin[3] = {0, 0, 0};
    float v[4];
    transform(view, origin, v);
    EXPECT_NEAR(v[0], 0.0f, 1e-4f);
    EXPECT_NEAR(v[1], 0.0f, 1e-4f);
    EXPECT_NEAR(v[2], 500.0f, 1e-3f);
    EXPECT_EQ(v[3], 1.0f);

    // The length is taken in double precision: in floats this offset would give
    // 1266921.375 instead.
    const float one[4] = {1, 0, 0, 0};
    const int32_t far[3] = {1000000, 12348, 777777};
    VekRenderMath_BuildPipCamera(eye, view, far, one);
    // The true length is about 1266921.282. Floats of this size are 0.125 apart, so it rounds to
    // .25, and an exact comparison can tell this from a sum taken in floats. The identity's
    // viewing axis is +z, which leaves the eye at minus that length.
    EXPECT_EQ(eye[2], -1266921.25f);
    EXPECT_EQ(eye[0], 0.0f);
    EXPECT_EQ(view[11], 1266921.25f);
}

// --- Matrices and quaternions ----------------------------------------------------------------

TEST(FlightMatrices, PerspectiveReverseZ)
{
    // The arguments are the horizontal and vertical half-angles and the near distance. There is no
    // far plane: clip z is the constant near distance and w is the view depth.
    float m[16];
    VekRenderMath_Mat4PerspectiveReverseZ(m, 0.5f, 0.25f, 2.0f);
    for (int i = 0; i < 16; ++i) {
        if (i == 0) EXPECT_FLOAT_EQ(m[i], 1.0f / std::tan(0.5f));
        else if (i == 5) EXPECT_FLOAT_EQ(m[i], -1.0f / std::tan(0.25f));
        else if (i == 11) EXPECT_EQ(m[i], 2.0f);
        else if (i == 14) EXPECT_EQ(m[i], 1.0f);
        else EXPECT_EQ(m[i], 0.0f) << i;
    }
    // Depth = near / view depth: 1 at the near plane, 0.25 at four times it.
    const float p[3] = {0, 0, 8};
    float c[4];
    transform(m, p, c);
    EXPECT_FLOAT_EQ(c[2] / c[3], 0.25f);
}

TEST(FlightMatrices, MultiplyIdentityTransposeAndAliasing)
{
    float a[16], b[16], id[16], out[16];
    for (int i = 0; i < 16; ++i) {
        // Small whole numbers and halves multiply and add without rounding in floats, which is why
        // the products can be compared exactly.
        a[i] = (float)(i + 1);
        b[i] = (float)(16 - i) * 0.5f;
    }
    VekRenderMath_Mat4Identity(id);
    expect_identity(id);
    VekRenderMath_Mat4Multiply(out, a, id);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], a[i]);
    VekRenderMath_Mat4Multiply(out, a, b);
    // Row 1 of a times column 2 of b: 5*7 + 6*5 + 7*3 + 8*1.
    EXPECT_EQ(out[4 + 2], 5.0f * 7.0f + 6.0f * 5.0f + 7.0f * 3.0f + 8.0f * 1.0f);
    float copy[16];
    std::memcpy(copy, a, sizeof(a));
    // The output is also the left operand. Writing results straight into it would destroy row
    // values that later columns still need, so this must match the product made in a separate
    // buffer.
    VekRenderMath_Mat4Multiply(copy, copy, b);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(copy[i], out[i]);

    float m34[12];
    // The fill proves that all twelve elements are written, the zeros of the translation column
    // included.
    std::memset(m34, 0x7F, sizeof(m34));
    VekRenderMath_Mat3x4Identity(m34);
    const float expected34[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(m34[i], expected34[i]);

    const float m3[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    float t[9];
    VekRenderMath_Mat3Transpose(m3, t);
    const float expected_t[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(t[i], expected_t[i]);
}

TEST(FlightMatrices, QuaternionRoundTrip)
{
    // A unit quaternion with every component non-zero, through the matrix and back.
    const float n = std::sqrt(0.1f * 0.1f + 0.3f * 0.3f + 0.5f * 0.5f + 0.8f * 0.8f);
    const float cases[][4] = {
        {0.8f / n, 0.1f / n, -0.3f / n, 0.5f / n},
        {0.1f / n, 0.8f / n, 0.5f / n, -0.3f / n},  // small w: another branch of the inverse
        {1, 0, 0, 0},
    };
    for (const auto& q : cases) {
        float m[9], back[4];
        VekRenderMath_QuaternionToMat3(q, m);
        // Orthonormal.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const float d = m[3 * i] * m[3 * j] + m[3 * i + 1] * m[3 * j + 1] + m[3 * i + 2] * m[3 * j + 2];
                EXPECT_NEAR(d, i == j ? 1.0f : 0.0f, 1e-6f);
            }
        // The inverse lives in the snapshot builder, so this also holds the two modules to the
        // same convention for component order and rotation direction.
        VekSnapshotBuilder_Mat3ToQuat(m, back);
        // A quaternion and its negative describe the same rotation. A negative dot product means
        // the other one came back, and its sign is turned before comparing.
        const float sign = back[0] * q[0] + back[1] * q[1] + back[2] * q[2] + back[3] * q[3] < 0 ? -1.0f : 1.0f;
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(sign * back[i], q[i], 1e-6f) << i;
    }
    // A quarter turn about z: x goes to y.
    const float h = std::sqrt(0.5f);
    const float qz[4] = {h, 0, 0, h};
    float m[9];
    VekRenderMath_QuaternionToMat3(qz, m);
    EXPECT_NEAR(m[0], 0.0f, 1e-7f);
    // The signs fix the handedness: -1 in row 0 and +1 in row 1 send (1, 0, 0) to (0, 1, 0). A
    // transposed matrix would swap them.
    EXPECT_NEAR(m[1], -1.0f, 1e-6f);
    EXPECT_NEAR(m[3], 1.0f, 1e-6f);
    EXPECT_NEAR(m[8], 1.0f, 1e-6f);
}

TEST(FlightMatrices, RenderBasisAndModelMatrix)
{
    const float n = std::sqrt(0.2f * 0.2f + 0.4f * 0.4f + 0.4f * 0.4f + 0.8f * 0.8f);
    const float q[4] = {0.8f / n, 0.2f / n, -0.4f / n, 0.4f / n};
    float r[9], basis[9];
    VekRenderMath_QuaternionToMat3(q, r);
    VekRenderMath_QuaternionToRenderBasis(q, basis);
    // The render basis is the rotation matrix with its middle column negated, which flips the
    // model's y axis. Nothing else may change, so the comparison is exact.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(basis[i], (i % 3) == 1 ? -r[i] : r[i]) << i;

    const float t[3] = {10.0f, -20.0f, 30.5f};
    float m[16];
    VekRenderMath_Mat4FromQuaternionTranslation(m, q, t, 0.5f);
    for (int row = 0; row < 3; ++row) {
        // Scale applies to the basis and not to the translation in the last column, so a model
        // shrunk by 0.5 stays where it was placed.
        for (int col = 0; col < 3; ++col) EXPECT_EQ(m[4 * row + col], basis[3 * row + col] * 0.5f);
        EXPECT_EQ(m[4 * row + 3], t[row]);
    }
    EXPECT_EQ(m[12], 0.0f);
    EXPECT_EQ(m[13], 0.0f);
    EXPECT_EQ(m[14], 0.0f);
    EXPECT_EQ(m[15], 1.0f);
}

TEST(FlightMatrices, RotationAboutPivot)
{
    const float pivot[3] = {3.0f, -2.0f, 5.0f};
    // Below 0.0001 (both sides of the boundary).
    const float tiny[3] = {0.00005f, 0.00005f, 0.0f};  // length 0.0000707
    float m[12];
    // The vector's direction is the axis and its length the angle in radians. Below the limit the
    // axis cannot be normalised reliably, so the exact identity is expected and the pivot has no
    // effect.
    VekRenderMath_Mat3x4RotationAboutPivot(m, tiny, pivot);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(m[i], identity[i]);
    const float small[3] = {0.0f, 0.00011f, 0.0f};
    VekRenderMath_Mat3x4RotationAboutPivot(m, small, pivot);
    // Just above the limit a real rotation appears: about y, element 2 is the sine of the angle,
    // roughly 0.00011.
    EXPECT_NE(m[2], 0.0f);

    // A quarter turn about z through the pivot: the pivot stays, pivot + x goes to pivot + y.
    const float quarter[3] = {0.0f, 0.0f, (float)M_PI_2};
    // The translation column has to be pivot - R * pivot. R takes (3, -2) to (2, 3), so the column
    // is about (1, -5, 0), and adding it brings the pivot back to itself.
    VekRenderMath_Mat3x4RotationAboutPivot(m, quarter, pivot);
    auto apply = [&](const float p[3], float out[3]) {
        for (int r = 0; r < 3; ++r) out[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
    };
    float out[3];
    apply(pivot, out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], pivot[i], 1e-5f);
    const float px[3] = {pivot[0] + 1.0f, pivot[1], pivot[2]};
    apply(px, out);
    EXPECT_NEAR(out[0], pivot[0], 1e-5f);
    EXPECT_NEAR(out[1], pivot[1] + 1.0f, 1e-5f);
    EXPECT_NEAR(out[2], pivot[2], 1e-5f);

    // An oblique axis: R agrees with the quaternion of the same rotation.
    const float axis[3] = {1.0f / 3.0f, 2.0f / 3.0f, -2.0f / 3.0f};
    const float angle = 1.1f;
    const float vec[3] = {axis[0] * angle, axis[1] * angle, axis[2] * angle};
    const float origin[3] = {0, 0, 0};
    VekRenderMath_Mat3x4RotationAboutPivot(m, vec, origin);
    // A quaternion holds the sine and cosine of half the angle. With the pivot at the origin the
    // translation is exactly 0, leaving the rotation alone to compare.
    const float s = std::sin(angle / 2);
    const float q[4] = {std::cos(angle / 2), axis[0] * s, axis[1] * s, axis[2] * s};
    float r[9];
    VekRenderMath_QuaternionToMat3(q, r);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) EXPECT_NEAR(m[4 * row + col], r[3 * row + col], 1e-6f);
        EXPECT_EQ(m[4 * row + 3], 0.0f);
    }
}

TEST(FlightMatrices, ViewFromSnapshot)
{
    const float h = std::sqrt(0.5f);
    const float q[4] = {h, h, 0, 0};
    const float eye[3] = {1.0f, 2.0f, 3.0f};
    float v[16];
    VekRenderMath_Mat4ViewFromSnapshot(v, q, eye);
    float c[4];
    // The view matrix moves the eye to the origin of view space, whatever the rotation.
    transform(v, eye, c);
    EXPECT_NEAR(c[0], 0.0f, 1e-6f);
    EXPECT_NEAR(c[1], 0.0f, 1e-6f);
    EXPECT_NEAR(c[2], 0.0f, 1e-6f);
    EXPECT_EQ(v[12], 0.0f);
    EXPECT_EQ(v[15], 1.0f);
    // Agrees with the scene's own view matrix.
    NimbraSceneCamera sc = {};
    std::memcpy(sc.orientation, q, sizeof(q));
    std::memcpy(sc.eye, eye, sizeof(eye));
    sc.half_angle_x = sc.half_angle_y = 0.5f;
    float proj[16], expected[16], mine[16];
    // The scene camera's near plane is left at 0, while this projection uses 0.001. The two
    // products can only agree if the scene takes an unset near plane as 0.001.
    VekRenderMath_Mat4PerspectiveReverseZ(proj, 0.5f, 0.5f, 0.001f);
    VekRenderMath_Mat4Multiply(mine, proj, v);
    NimbraScene_ComputeViewProj(&sc, expected);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(mine[i], expected[i], 1e-6f) << i;
}

TEST(FlightMatrices, SrgbToLinear)
{
    EXPECT_EQ(VekRenderMath_SrgbToLinear(0.0f), 0.0f);
    // The curve has a straight part and a power part. 0.04045 itself still belongs to the straight
    // part, and 0.0405 is just past the switch.
    EXPECT_FLOAT_EQ(VekRenderMath_SrgbToLinear(0.04045f), 0.04045f / 12.92f);
    EXPECT_FLOAT_EQ(VekRenderMath_SrgbToLinear(0.0405f), std::pow((0.0405f + 0.055f) / 1.055f, 2.4f));
    EXPECT_FLOAT_EQ(VekRenderMath_SrgbToLinear(1.0f), 1.0f);
    EXPECT_NEAR(VekRenderMath_SrgbToLinear(0.5f), 0.21404f, 1e-5f);
}

// --- Reticle, frustum, draw keys -----------------------------------------------------------------

TEST(FlightReticle, OffsetTable)
{
    // Rows with a missing height or a width below 1 fall back to -v. In the last row the centre is
    // 0.1 + 0.6 * 0.5 * 1.25 = 0.475 of 200, or 95; less 3 is 92, and 1 - 92 * 2 / 480 is about
    // 0.617. The row before it holds the smallest accepted width and classic height, both 1.
    const struct {
        float top, height, v, d, e, f;
        int32_t g;
        float expected;
    } cases[] = {
        {0.1f, 0.6f, 0.25f, 3.0f, 0.0f, 640.0f, 200, -0.25f},    // no target height
        {0.1f, 0.6f, 0.25f, 3.0f, 480.0f, 0.5f, 200, -0.25f},   // width below 1
        {0.1f, 0.6f, 0.25f, 3.0f, 480.0f, 640.0f, 0, -0.25f},   // no classic height
        {0.1f, 0.6f, 0.25f, 3.0f, 480.0f, 1.0f, 1, 1.0f - (1.0f * (0.1f + 0.6f * 0.5f * 1.25f) - 3.0f) * 2.0f / 480.0f},
        {0.1f, 0.6f, 0.25f, 3.0f, 480.0f, 640.0f, 200,
         1.0f - (200.0f * (0.1f + 0.6f * 0.5f * 1.25f) - 3.0f) * 2.0f / 480.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(VekFlightRenderer_ReticleProjYOffset(c.top, c.height, c.v, c.d, c.e, c.f, c.g), c.expected);
}

TEST(FlightFrustum, PlanesAndSphereTest)
{
    float proj[16];
    VekRenderMath_Mat4PerspectiveReverseZ(proj, (float)M_PI_4, (float)M_PI_4, 1.0f);
    float planes[4][4];
    // Each plane is the matrix's w row plus or minus its x or y row, scaled to a unit normal. At
    // 45 degrees the left one is (1, 0, 1, 0) divided by the square root of 2.
    VekFlightRenderer_BuildFrustumPlanes(planes, proj);
    const float k = 1.0f / std::sqrt(2.0f);
    // Left: x + z >= 0; right: z - x >= 0; bottom/top from the negated y row.
    EXPECT_NEAR(planes[0][0], k, 1e-6f);
    EXPECT_NEAR(planes[0][2], k, 1e-6f);
    EXPECT_NEAR(planes[1][0], -k, 1e-6f);
    EXPECT_NEAR(planes[2][1], -k, 1e-6f);
    EXPECT_NEAR(planes[3][1], k, 1e-6f);
    // The side planes meet at the eye, which is the origin here, so their offsets are 0.
    for (int p = 0; p < 4; ++p) EXPECT_EQ(planes[p][3], 0.0f);

    // The centre (-20, 0, 10) is (-20 + 10) * k = -7.07 from the left plane. A radius just under
    // that is outside and one just over it reaches in.
    const struct {
        float c[3];
        float radius;
        bool outside;
    } cases[] = {
        {{0, 0, 10}, 1.0f, false},
        {{-20, 0, 10}, 1.0f, true},          // wholly left
        {{-20, 0, 10}, 10.0f * k - 0.01f, true},
        {{-20, 0, 10}, 10.0f * k + 0.01f, false},  // reaches in
        {{0, 0, -5}, 1.0f, true},           // behind: outside left and right
        {{0, 30, 10}, 1.0f, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VekFlightRenderer_SphereOutsideFrustum(planes, c.c, c.radius), c.outside)
            << c.c[0] << "," << c.c[1] << "," << c.c[2] << " r " << c.radius;

    // A plane whose normal is too short becomes all zero (and never culls).
    float flat[16] = {};
    flat[12] = 0.0f;
    flat[15] = 1.0f;
    // Every plane's normal here is at most 1e-10 long. Dividing by it would blow up the offset of
    // 1, so the whole plane, offset included, is expected to be cleared.
    flat[0] = 1e-10f;
    VekFlightRenderer_BuildFrustumPlanes(planes, flat);
    for (int p = 0; p < 4; ++p)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(planes[p][j], 0.0f);
    const float anywhere[3] = {1e6f, 0, 0};
    // A cleared plane gives distance 0 for any point, which is not below minus the radius even
    // when the radius is 0.
    EXPECT_FALSE(VekFlightRenderer_SphereOutsideFrustum(planes, anywhere, 0.0f));
    float just[16] = {};
    // 2e-9 lies on the other side of the length limit, so this normal is scaled up to 1.
    just[0] = 2e-9f;
    VekFlightRenderer_BuildFrustumPlanes(planes, just);
    EXPECT_FLOAT_EQ(planes[0][0], 1.0f);
}

TEST(FlightDrawKeys, SpeciesThenIndex)
{
    // The species fills the upper 16 bits and the index the lower 16, so sorting the plain numbers
    // groups draws by species and then by index.
    EXPECT_EQ(VekFlightRenderer_DrawKey(3, 7), 0x00030007u);
    EXPECT_EQ(VekFlightRenderer_DrawKey(160, 183), (160u << 16) | 183u);
    uint32_t keys[] = {
        VekFlightRenderer_DrawKey(12, 1), VekFlightRenderer_DrawKey(3, 40), VekFlightRenderer_DrawKey(160, 0),
        VekFlightRenderer_DrawKey(3, 2), VekFlightRenderer_DrawKey(12, 0),
    };
    std::qsort(keys, 5, sizeof(uint32_t), VekFlightRenderer_CmpDrawKey);
    const uint32_t sorted[] = {0x00030002u, 0x00030028u, 0x000C0000u, 0x000C0001u, 0x00A00000u};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(keys[i], sorted[i]) << i;
    // Unsigned order: a key with the top bit set sorts last.
    const uint32_t a = 0x80000000u, b = 0x7FFFFFFFu;
    // Read as signed, 0x80000000 would be negative and come first. The comparator is also held to
    // exactly 1, -1 and 0.
    EXPECT_EQ(VekFlightRenderer_CmpDrawKey(&a, &b), 1);
    EXPECT_EQ(VekFlightRenderer_CmpDrawKey(&b, &a), -1);
    EXPECT_EQ(VekFlightRenderer_CmpDrawKey(&a, &a), 0);
}

} // namespace
