#include "vek98/vek98_lighting.h"

#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/fview.h"
#include "vek98/support/opt_scene_rig.h"
#include "vek98/vek98_scene_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// The shade of vertex V with normal N for a mesh whose eye lies at `eye` (model space).
float shade(const VekObject* object, const float eye[3], const float n[3], const float v[3])
{
    Vek98MeshEntry entry;
    memset(&entry, 0, sizeof entry);
    entry.state.object = object;
    memcpy(entry.state.eye_position, eye, sizeof entry.state.eye_position);
    Vek98ProjVertex pv = {};
    pv.shade = -1;
    RenderScene_ComputeVertexLighting(&entry, &pv, n, v);
    return pv.shade;
}

TEST(Vek98LightingTest, TheSunLightsByTheNormalOver40960)
{
    OptSceneRig rig;
    VekObject* o = rig.object(30);
    const float eye[3] = {0, 0, -1000}, v[3] = {0, 0, 0};
    struct Case {
        int32_t lx, ly, lz;
        float n[3];
        float expected;
    } cases[] = {
        {0, 0, -32768, {0, 0, -1}, 0.8f},       // parallel, facing it
        {0, 0, 32768, {0, 0, -1}, 0.0f},        // facing away
        {0, 23170, -23170, {0, 0, -1}, 23170.0f / 40960.0f},
        {32768, 0, 0, {0, 0, -1}, 0.0f},        // edge-on
    };
    for (const Case& c : cases) {
        rotlightX = c.lx, rotlightY = c.ly, rotlightZ = c.lz;
        EXPECT_FLOAT_EQ(shade(o, eye, c.n, v), c.expected) << c.lx << " " << c.ly << " " << c.lz;
    }
    // Objects of type 6 and 7 are fully lit whatever the light.
    for (uint8_t genus : {6, 7}) {
        o->genus = genus;
        rotlightZ = 32768;
        const float n[3] = {0, 0, -1};
        EXPECT_EQ(shade(o, eye, n, v), 1.0f) << (int)genus;
    }
}

TEST(Vek98LightingTest, LocalLightsAddByApproximateDistanceAndStopAtOne)
{
    OptSceneRig rig;
    VekObject* o = rig.object(30);
    const float v[3] = {0, 0, 0}, n[3] = {1, 0, 0};
    struct Case {
        const char* name;
        int32_t light[4];
        float eye[3];
        float expected;
    } cases[] = {
        // d = 100: 0.5 / 100 x 50; the eye off the axis: s = 0.5 x 100 / 482.56 < 0.5.
        {"100 units, intensity 50", {100, 0, 0, 50}, {0, 0, -1000}, 0.25f},
        // d = 100 + 0.2941 x (30 + 40) = 120.587.
        {"off the axis", {100, 30, 40, 10}, {0, 0, -1000}, 5.0f / 120.587f},
        // The eye along the normal: s > 1, s^48 takes it past 1.
        {"highlight", {100, 0, 0, 50}, {1000, 0, 0}, 1.0f},
        // Behind the face: (N . D) / d below -0.3, no highlight, the distance term stays.
        {"behind", {-100, 0, 0, 50}, {1000, 0, 0}, 0.25f},
    };
    rotlightX = rotlightY = rotlightZ = 0;
    for (const Case& c : cases) {
        memcpy(localLights[0], c.light, sizeof c.light);
        localLightCnt = 1;
        EXPECT_NEAR(shade(o, c.eye, n, v), c.expected, 1e-5) << c.name;
    }
    // A light at the vertex itself: the distance counts as 1, the shade stays finite.
    const int32_t at_vertex[4] = {0, 0, 0, 1};
    memcpy(localLights[0], at_vertex, sizeof at_vertex);
    const float eye[3] = {0, 0, -1000};
    const float s = shade(o, eye, n, v);
    EXPECT_TRUE(std::isfinite(s));
    EXPECT_FLOAT_EQ(s, 0.5f);
    localLightCnt = 0;
}

// A quad in the plane z = 0 from -50 to 50, facing -z.
OptModelPtr quad_model(void)
{
    OptWriter w;
    OptWriterFace f;
    f.vertex[0] = 0, f.vertex[1] = 1, f.vertex[2] = 2, f.vertex[3] = 3;
    f.face_normal[2] = -1;
    const int32_t v = w.vertices({-50, -50, 0, 50, -50, 0, 50, 50, 0, -50, 50, 0});
    w.set_roots({w.group({v, w.face_data({f})})});
    return OptRig_Parse(w);
}

TEST(Vek98LightingTest, SelfOcclusionIsOffUntilToggledAndLoadsNothingWhileOff)
{
    OptSceneRig rig;
    OptModelPtr m = quad_model();
    ASSERT_TRUE(m);
    rig.set_model(30, m.get());
    VekObject* o = rig.object(30);
    const float a[3] = {0, 0, -100}, b[3] = {0, 0, 50};
    ASSERT_EQ(FlightModel_GetSelfOcclusion(), 0);
    EXPECT_EQ(FlightModel_IsLightSegmentBlocked(o, a, b), 0);
    EXPECT_EQ(rig.acquisitions(), 0);
    EXPECT_EQ(FlightModel_ToggleSelfOcclusion(), 1);
    EXPECT_EQ(FlightModel_IsLightSegmentBlocked(o, a, b), 1);
    EXPECT_EQ(rig.acquisitions(), 1);
    EXPECT_EQ(FlightModel_ToggleSelfOcclusion(), 0);
}

TEST(Vek98LightingTest, ASegmentIsBlockedOnlyWhenItCrossesTheFaceFromBeyondItsMargin)
{
    OptSceneRig rig;
    OptModelPtr m = quad_model();
    ASSERT_TRUE(m);
    rig.set_model(30, m.get());
    VekObject* o = rig.object(30);
    g_modelSelfOcclusionEnabled = 1;
    struct Case {
        const char* name;
        float a[3], b[3];
        int32_t blocked;
    } cases[] = {
        {"crossing the quad", {0, 0, -100}, {0, 0, 50}, 1},
        {"starting 40 in front", {10, 10, -40}, {10, 10, 50}, 1},
        {"starting 30 in front", {0, 0, -30}, {0, 0, 50}, 0},
        {"from behind", {0, 0, 100}, {0, 0, -50}, 1},
        {"ending before the plane", {0, 0, -100}, {0, 0, -50}, 0},
        {"crossing the plane beside the quad", {70, 0, -100}, {70, 0, 50}, 0},
        {"crossing diagonally into it", {-200, 0, -100}, {100, 0, 50}, 1},
        {"beside it on one axis", {200, 0, -100}, {200, 0, 50}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(FlightModel_IsLightSegmentBlocked(o, c.a, c.b), c.blocked) << c.name;
    // Through the vertex lighting: the sun from behind the quad is blocked.
    const float v[3] = {0, 0, -100}, n[3] = {0, 0, -1}, eye[3] = {0, 0, -1000};
    rotlightX = rotlightY = 0, rotlightZ = -32768;  // the light goes towards -z from v
    EXPECT_FLOAT_EQ(shade(o, eye, n, v), 0.8f) << "V + light lies away from the quad";
    const float behind[3] = {0, 0, 100}, up[3] = {0, 0, -1};
    rotlightZ = -32768;
    EXPECT_FLOAT_EQ(shade(o, eye, up, behind), 0.0f) << "the segment to the light crosses the quad";
    g_modelSelfOcclusionEnabled = 0;
}

}  // namespace
