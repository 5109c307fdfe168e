/*
 * Checks how explosions become lights, which mesh and line draws a flight snapshot leads to, and
 * what picture they leave offscreen. The first two tests build a light pool and cull it for one
 * craft, without a GPU. The others share a fixture that uploads a ship, a second hull and a bolt
 * and then runs the mesh and line passes over a snapshot. A recorder installed around the passes
 * collects the GPU calls in one shared vector, which the tests compare by kind, order and count;
 * the last test reads pixels back instead. Each recording replaces the one before.
 */
#include "remaster/flight/vek_flight_classic_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assets/vek_flight_assets.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_gpu_record.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"
#include "remaster/flight/support/classic_shapes.h"
#include "remaster/flight/support/flight_pass.h"
#include "remaster/flight/support/flight_snapshot.h"
#include "remaster/flight/vek_flight_gpu.h"
#include "remaster/flight/vek_flight_mesh.h"
#include "remaster/flight/vek_flight_renderer.h"
#include "scene/scene3d.h"
#include "scene/support/draw_target.h"
#include "services/vek_snapshot.h"

namespace {

// --- Explosion lights ------------------------------------------------------------------

TEST(ClassicLights, PoolTakesTheExplosionsInOrder)
{
    VekSnapshot* s = VekTestSnapshot_Create();
    VekTestSnapshot_AddFlight(s, 0, 1, 5, 0, 0, 0);
    VekTestSnapshot_AddExplosion(s, 1, 0, 2, 0, 100, 200, 300);
    VekTestSnapshot_AddExplosion(s, 2, 132, 2, 0, -100, 0, 0);
    VekTestSnapshot_AddExplosion(s, 3, 131, 2, 0, 0, 0, 0);
    const int32_t origin[3] = {10, 20, 30};
    VekClassicLight pool[8];
    // Four objects are in the snapshot, but the craft gives no light, so three entries come out.
    // Positions are relative to the origin passed in: 100 - 10 = 90 in x, 300 - 30 = 270 in z.
    ASSERT_EQ(VekFlightClassicLights_BuildPool(s, origin, pool, 8), 3u);
    EXPECT_EQ(pool[0].position[0], 90.0f);
    EXPECT_EQ(pool[0].position[2], 270.0f);
    EXPECT_EQ(pool[0].intensity, 16.0f);  // a species without its own table
    EXPECT_EQ(pool[0].colour[1], 0.75f);
    EXPECT_EQ(pool[1].colour[0], 0.6f);   // the ion explosion
    EXPECT_EQ(pool[1].colour[2], 1.0f);
    EXPECT_EQ(pool[2].colour[0], 1.0f);
    for (int i = 0; i < 3; i++) EXPECT_EQ(pool[i].reach, 64.0f);
    EXPECT_EQ(VekFlightClassicLights_BuildPool(s, origin, pool, 2), 2u);
    VekTestSnapshot_Destroy(s);
}

TEST(ClassicLights, CullKeepsSixteenWithinReach)
{
    std::vector<VekClassicLight> pool;
    // Intensity 1: reach 64 + radius 10 = 74.
    for (int i = 0; i < 20; i++) pool.push_back({{(float)(i % 2 ? 73.9f : 74.1f), 0, 0}, 1.0f, {1, 0.75f, 0.3f}, 64});
    for (int i = 0; i < 20; i++) pool.push_back({{0, 0, 70}, 1.0f, {1, 0.75f, 0.3f}, 64});
    VekClassicLightBlock block;
    const float at[3] = {0, 0, 0};
    // Ten lights at 73.9 and twenty at 70 lie within 74, so 30 qualify and the limit of 16 has to
    // cut. Lights are taken in pool order, not by distance: the ten at 73.9 fill entries 0 to 9,
    // and only six of the nearer ones still fit.
    VekFlightClassicLights_CullForCraft(pool.data(), (uint32_t)pool.size(), at, 10.0f, 2.0f, &block);
    ASSERT_EQ(block.count, 16u);
    // The 10 odd ones in reach first, then the near ones; the 17th in reach is ignored.
    EXPECT_FLOAT_EQ(block.lights[0][0], 73.9f);
    EXPECT_FLOAT_EQ(block.lights[9][0], 73.9f);
    EXPECT_EQ(block.lights[10][2], 70.0f);
    // A light fills eight floats: position in 0 to 2, scaled intensity in 3, colour from 4 on and
    // the squared reach term in 7.
    EXPECT_EQ(block.lights[3][3], 0.25f);                // intensity / (2 x 2)
    EXPECT_EQ(block.lights[3][7], 16.0f * 16.0f);        // (64 / 4) squared
    EXPECT_EQ(block.lights[3][5], 0.75f);
    // Dividing by a scale of zero would make the intensity infinite, so the cull answers it with
    // an empty block. The block is reused, so the old count of 16 has to be overwritten.
    VekFlightClassicLights_CullForCraft(pool.data(), (uint32_t)pool.size(), at, 10.0f, 0.0f, &block);
    EXPECT_EQ(block.count, 0u);
    VekFlightClassicLights_CullForCraft(nullptr, 5, at, 10.0f, 0.5f, &block);
    EXPECT_EQ(block.count, 0u);
}

// --- Passes on the recording seam -------------------------------------------------------

struct Call {
    // One recorded GPU call. The kind decides what the values mean: an indexed draw has its index
    // count first, a uniform block its shader stage (0 vertex, 1 fragment) and then its slot.
    int32_t kind;
    const void* object;
    int32_t values[4];
    std::string name;
};
std::vector<Call> s_calls;

// The record is only lent for the call, so what the tests look at later is copied into s_calls. A
// null name becomes an empty string, because building a std::string from a null pointer is
// undefined.
void record(void*, const NimbraGpuRecord* r)
{
    s_calls.push_back({r->kind, r->object, {r->values[0], r->values[1], r->values[2], r->values[3]},
                       r->name ? r->name : ""});
}

constexpr int32_t kW = 160, kH = 120;
// The numeric order matters: draws are sorted by species, and the expected draw lists rely on 5
// coming before 6 and 6 before 140.
constexpr uint8_t kShip = 5, kHull = 6, kBolt = 140;

// Builds the bytes of a ship with two components: a square in material 9 with a two-point line
// face in material 10 and a marking of colour 0x55, and beside it a hinged fin in material 11. On
// screen 160 model units become 80 world units.
std::vector<uint8_t> square_ship()
{
    std::vector<std::vector<int16_t>> v = {{-160, -160, 0}, {160, -160, 0}, {160, 160, 0}, {-160, 160, 0},
                                           {-160, 200, 0},  {160, 200, 0}};
    VekSampleMarking mark{0, {0x55}, {{0, 3, {0, 0, 16, 2, 0, 16, 4, 0, 16}}}};
    std::vector<uint8_t> face = vekmodel_polygon(
        0x81, v, {{0, {0, 1, 2, 3}, 9, {0, 0, 32767}}, {0, {4, 5}, 10, {0, 0, 32767}, 0}}, {}, {mark});
    std::vector<std::vector<int16_t>> fv = {{170, -40, 0}, {230, -40, 0}, {230, 40, 0}, {170, 40, 0}};
    std::vector<uint8_t> fin = vekmodel_polygon(0x81, fv, {{0, {0, 1, 2, 3}, 11, {0, 0, 32767}}});
    VekSampleShip s;
    VekSampleComponent hull, tail;
    hull.levels = {{0x7FFFFFFF, face}};
    tail.levels = {{0x7FFFFFFF, fin}};
    tail.hinged = true;
    // The pivot is the middle of the fin's x range, (170 + 230) / 2 = 200, so a quarter turn about
    // z leaves the fin in place and only swaps its extents of 60 and 80.
    tail.pivot[0] = 200;
    tail.axis[2] = 32767;
    s.components = {hull, tail};
    return vekmodel_ship(s);
}

class ClassicDraw : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    // The scene's shared textures belong to this session's device.
    static void TearDownTestSuite()
    {
        // This has to come before the session ends, since textures can only be destroyed while
        // their device exists.
        NimbraSceneInternal_ReleaseWhiteTextures();
        VekGpu_End();
    }
    void SetUp() override
    {
        // GoogleTest runs TearDown() even after a fatal failure here, which is why the renderer
        // and snapshot pointers start out null.
        ASSERT_TRUE(s_gpu) << VekGpu_LastError();
        Nimbra_SetSwapchainFormatOverride(NIMBRA_TEXTURE_FORMAT_BGRA8);
        source.label = "test source";
        source.smooth_angle_degrees = 40.0f;
        settings = VekTestFlight_RenderSettings();
        r = VekFlightRenderer_Init(kW, kH, NIMBRA_TEXTURE_FORMAT_RGBA8, NIMBRA_TEXTURE_FORMAT_RGBA8, "", &source,
                                   &settings, &pbr, &lights);
        ASSERT_NE(r, nullptr);
        snap = VekTestSnapshot_Create();
        VekSnapshotBuilder_CameraMut()->followed_handle = 0xFFFF;  // no object is the viewer's
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        std::vector<uint8_t> ship = square_ship();
        std::vector<uint8_t> hull = vekmodel_ship_sample("ship");
        std::vector<std::vector<int16_t>> bv = {{0, -50, 0}, {0, 50, 0}};
        std::vector<uint8_t> bolt = VekTestShape_Laser({{0x7FFFFFFF, vekmodel_wire(0x40, bv, {{0, 0, 1, 0xB4}})}});
        ASSERT_TRUE(VekFlightRenderer_EnsureSpeciesMesh(r, cmd, kShip, ship.data(), (uint32_t)ship.size(), false));
        ASSERT_TRUE(VekFlightRenderer_EnsureSpeciesMesh(r, cmd, kHull, hull.data(), (uint32_t)hull.size(), false));
        ASSERT_TRUE(VekFlightRenderer_EnsureSpeciesMesh(r, cmd, kBolt, bolt.data(), (uint32_t)bolt.size(), true));
        ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    }
    void TearDown() override
    {
        // The recorder goes first, so that the shutdown cannot append to the list. The validation
        // report is read last and so also covers errors made while destroying things.
        Nimbra_SetGpuRecorder(nullptr, nullptr);
        VekFlightRenderer_Shutdown(r);
        VekTestSnapshot_Destroy(snap);
        for (auto* c : colors) Nimbra_DestroyRenderTarget(c);
        for (auto* d : depths) Nimbra_DestroyDepthTarget(d);
        Nimbra_SetSwapchainFormatOverride(0);
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    // Records both main-view passes over everything within +-10000 units.
    void record_passes(bool meshes = true, bool lines = true)
    {
        // Row-major: x and y are scaled by 1e-4, so 10000 units reach the clip edge, and the
        // constants at 11 and 15 give each vertex depth 1 and w 1.
        float vp[16] = {};
        vp[0] = vp[5] = 1e-4f;
        vp[11] = vp[15] = 1.0f;
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        NimbraRenderPass* pass = VekTestPass_Begin(cmd, kW, kH, 1, nullptr, "classic", &colors, &depths);
        s_calls.clear();
        // Installed after the pass has begun and removed before it ends, so the list holds only
        // what the two draw functions do.
        Nimbra_SetGpuRecorder(record, nullptr);
        if (meshes) VekFlightRenderer_ClassicDrawPass(r, cmd, pass, snap, vp);
        if (lines) VekFlightRenderer_LinesDrawPass(r, cmd, pass, snap, vp);
        Nimbra_SetGpuRecorder(nullptr, nullptr);
        Nimbra_EndRenderPass(pass);
        EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
    }
    std::vector<Call> calls(int32_t kind) const
    {
        std::vector<Call> out;
        for (const Call& c : s_calls)
            if (c.kind == kind) out.push_back(c);
        return out;
    }
    // The draw counts of the recorded indexed draws.
    std::vector<int32_t> draws() const
    {
        std::vector<int32_t> out;
        for (const Call& c : calls(NIMBRA_GPU_RECORD_DRAW_INDEXED)) out.push_back(c.values[0]);
        return out;
    }

    static bool s_gpu;
    VekFlightAssetSource source = {};
    VekRenderSettings settings = {};
    VekPbrGlobals pbr = {};
    VekPointLightSettings lights = {};
    VekFlightRenderer* r = nullptr;
    VekSnapshot* snap = nullptr;
    std::vector<NimbraRenderTarget*> colors;
    std::vector<NimbraDepthTarget*> depths;
};
bool ClassicDraw::s_gpu = false;

TEST_F(ClassicDraw, SlotsHoldTheUploadedCounts)
{
    const VekClassicSpeciesMesh& ship = r->classic_meshes[kShip];
    EXPECT_TRUE(ship.ready && ship.attempted && ship.owns_buffers);
    EXPECT_EQ(ship.mesh_index_count, 12u);  // the square and the fin
    EXPECT_EQ(ship.line_index_count, 6u);
    EXPECT_EQ(ship.decal_record_count, 1u);
    EXPECT_EQ(ship.decal_vertex_count, 3u);
    EXPECT_EQ(ship.rotation_count, 2u);
    EXPECT_EQ(ship.has_rotation, 1);
    const VekClassicSpeciesMesh& bolt = r->classic_meshes[kBolt];
    EXPECT_EQ(bolt.mesh_vertex_buffer, nullptr);
    EXPECT_EQ(bolt.mesh_index_count, 0u);
    EXPECT_EQ(bolt.line_lod_count, 1u);
    // A failed species stays failed; a ready one answers at once.
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    // Forty zero bytes are no model: the call fails and marks the slot as attempted. The valid
    // ship offered to the same slot afterwards is refused because of that mark.
    const uint8_t junk[40] = {};
    EXPECT_FALSE(VekFlightRenderer_EnsureSpeciesMesh(r, cmd, 7, junk, sizeof(junk), false));
    EXPECT_EQ(r->classic_meshes[7].attempted, 1);
    std::vector<uint8_t> ship_bytes = square_ship();
    EXPECT_FALSE(VekFlightRenderer_EnsureSpeciesMesh(r, cmd, 7, ship_bytes.data(), (uint32_t)ship_bytes.size(), false));
    // Null bytes are accepted because a ready slot answers before it looks at them. Species 161
    // lies past the last slot and is refused even with good bytes.
    EXPECT_TRUE(VekFlightRenderer_EnsureSpeciesMesh(r, cmd, kShip, nullptr, 0, false));
    EXPECT_FALSE(VekFlightRenderer_EnsureSpeciesMesh(r, cmd, 161, ship_bytes.data(), (uint32_t)ship_bytes.size(), false));
    EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
    // A copy for a species sharing the archive entry: its release keeps the buffers.
    r->classic_meshes[8] = r->classic_meshes[kShip];
    // With the flag cleared, the release empties slot 8 only. Had it destroyed the buffers, the
    // draw below would use dead ones and the validation report in TearDown() would not be empty.
    r->classic_meshes[8].owns_buffers = 0;
    VekFlightRenderer_ReleaseSpeciesMesh(&r->classic_meshes[8]);
    EXPECT_EQ(r->classic_meshes[8].ready, 0);
    VekTestSnapshot_AddFlight(snap, 0, 1, kShip, 0, 0, 0);
    record_passes();
    EXPECT_FALSE(draws().empty());  // the owner still draws from live buffers
}

TEST_F(ClassicDraw, EmptySnapshotBindsNothingPerObject)
{
    record_passes();
    EXPECT_TRUE(draws().empty());
    EXPECT_TRUE(calls(NIMBRA_GPU_RECORD_BIND_VERTEX).empty());
    EXPECT_TRUE(calls(NIMBRA_GPU_RECORD_BIND_INDEX).empty());
    // Only the mesh pass's fragment block, no vertex blocks.
    for (const Call& c : calls(NIMBRA_GPU_RECORD_UNIFORM)) EXPECT_EQ(c.values[0], 1);
}

TEST_F(ClassicDraw, ThreeObjectsOfTwoSpeciesBindTwice)
{
    // The two hulls are not neighbours in the snapshot. Drawn in this order they would need three
    // binds; sorting brings them together and leaves two.
    VekTestSnapshot_AddFlight(snap, 0, 1, kHull, 100, 0, 0);
    VekTestSnapshot_AddFlight(snap, 1, 1, kShip, 200, 0, 0);
    VekTestSnapshot_AddFlight(snap, 2, 1, kHull, 300, 0, 0);
    record_passes(true, false);
    EXPECT_EQ(calls(NIMBRA_GPU_RECORD_BIND_VERTEX).size(), 2u);
    EXPECT_EQ(calls(NIMBRA_GPU_RECORD_BIND_INDEX).size(), 2u);
    ASSERT_EQ(draws().size(), 3u);
    // Sorted by species: the ship (5) first, then both hulls (6).
    EXPECT_EQ(draws()[0], 12);
    EXPECT_EQ(draws()[1], draws()[2]);
    // One vertex block and one light block per object.
    int blocks = 0;
    for (const Call& c : calls(NIMBRA_GPU_RECORD_UNIFORM)) blocks += c.values[0] == 0;
    // 3 objects x 2 blocks: the light block goes to the vertex stage too, so stage 0 counts both.
    EXPECT_EQ(blocks, 6);
}

TEST_F(ClassicDraw, OwnCraftOnlyFromOutside)
{
    struct Case {
        const char* name;
        uint8_t external, view;
        size_t drawn;
    } cases[] = {{"cockpit", 0, 0, 1}, {"external", 1, 0, 2}, {"view mode 2", 0, 2, 2}};
    for (const Case& c : cases) {
        VekTestSnapshot_Destroy(snap);
        snap = VekTestSnapshot_Create();
        VekSnapshotCamera* camera = VekSnapshotBuilder_CameraMut();
        camera->followed_handle = 4;
        camera->external_camera = c.external;
        camera->pilot_view = c.view;
        VekTestSnapshot_AddFlight(snap, 4, 1, kShip, 0, 0, 0);
        VekTestSnapshot_AddFlight(snap, 5, 1, kShip, 300, 0, 0);
        record_passes(true, true);
        const size_t lines = 1;  // the ship's line face, per drawn ship
        // A ship takes two indexed draws, its mesh and its line face; the marking adds none. From
        // the cockpit only handle 5 is drawn, 1 + 1 = 2, from outside both ships, 2 + 2 = 4.
        EXPECT_EQ(draws().size(), c.drawn + c.drawn * lines) << c.name;
    }
}

TEST_F(ClassicDraw, ProjectilesAndStaticsTakeTheirLinePipelines)
{
    VekTestSnapshot_AddFlight(snap, 0, 6, kBolt, 100, 0, 0);
    VekSnapshotStatic* st = VekSnapshotBuilder_AllocStatic();
    std::memset(st, 0, sizeof(*st));
    st->type = 9;
    st->model_flag = 1;
    st->species = kShip;
    st->orientation[0] = 1;
    st->x = -300;
    record_passes(true, false);
    ASSERT_EQ(draws().size(), 1u);  // only the static: projectiles are not meshes
    EXPECT_EQ(draws()[0], 12);
    record_passes(false, true);
    std::vector<Call> pipelines = calls(NIMBRA_GPU_RECORD_BIND_PIPELINE);
    ASSERT_EQ(pipelines.size(), 2u);
    ASSERT_EQ(draws().size(), 2u);
    // Keys: the static's species (5) before the bolt's (140).
    EXPECT_EQ(pipelines[0].object, (const void*)r->pipelines[VEK_FLIGHT_PIPELINE_LINE]);
    EXPECT_EQ(pipelines[1].object, (const void*)r->pipelines[VEK_FLIGHT_PIPELINE_BOLT_LINE]);
}

TEST_F(ClassicDraw, SeventeenthExplosionIsIgnored)
{
    VekTestSnapshot_AddFlight(snap, 0, 1, kShip, 0, 0, 0);
    for (uint16_t i = 0; i < 17; i++) VekTestSnapshot_AddExplosion(snap, (uint16_t)(1 + i), 0, 2, 0, 10 * i, 0, 0);
    record_passes(true, false);
    // The light block follows the object's vertex block.
    bool seen = false;
    for (const Call& c : s_calls) {
        // Stage 0 with slot 1 is the light block. The recording does not hold the block's
        // contents, so the limit of 16 is checked below by building and culling the same lights
        // directly.
        if (c.kind == NIMBRA_GPU_RECORD_UNIFORM && c.values[0] == 0 && c.values[1] == 1) seen = true;
    }
    EXPECT_TRUE(seen);
    VekClassicLight pool[VEK_CLASSIC_LIGHT_POOL];
    const int32_t origin[3] = {0, 0, 0};
    uint32_t n = VekFlightClassicLights_BuildPool(snap, origin, pool, VEK_CLASSIC_LIGHT_POOL);
    EXPECT_EQ(n, 17u);
    VekClassicLightBlock block;
    const float at[3] = {0, 0, 0};
    VekFlightClassicLights_CullForCraft(pool, n, at, r->classic_meshes[kShip].radius, 0.5f, &block);
    EXPECT_EQ(block.count, 16u);
    // The explosions stand at x = 0, 10 and so on up to 160. Index 15, at 150, is the last one
    // kept.
    EXPECT_EQ(block.lights[15][0], 150.0f);
}

// --- Pixels -----------------------------------------------------------------------------

TEST_F(ClassicDraw, ShipAndBoltOffscreen)
{
    // Materials: row m, shade s -> palette 100 + s for material 9, 140 + s for 10, 180 for 11.
    uint8_t materials[VEK_FLIGHT_MATERIAL_BYTES] = {};
    for (int s = 0; s < 16; s++) {
        materials[9 * 16 + s] = (uint8_t)(100 + s);
        // These rows hold one palette entry for all shades, so the line face, the fin and the bolt
        // keep their colour in any light. Only material 9 has a ramp.
        materials[10 * 16 + s] = 200;
        materials[11 * 16 + s] = 201;
        materials[44 * 16 + s] = 202;  // the bolt's colour 0xB4 & 0x7F = 52, past the table: its last row
    }
    uint8_t palette[256 * 4] = {};
    // The ramp runs from 40 at shade 0 to 40 + 13 x 15 = 235 at shade 15, so brightness can be
    // read from the red channel alone. Entry 85 below is the marking's 0x55.
    for (int s = 0; s < 16; s++) palette[(100 + s) * 4 + 2] = (uint8_t)(40 + 13 * s);  // BGRA: red ramp
    palette[85 * 4 + 1] = 255;                                                         // the marking: green
    palette[200 * 4 + 0] = palette[200 * 4 + 1] = palette[200 * 4 + 2] = 255;          // line face: white
    palette[201 * 4 + 0] = 255;                                                        // fin: blue
    palette[202 * 4 + 1] = palette[202 * 4 + 2] = 255;                                 // bolt: yellow
    for (int i = 0; i < 256; i++) palette[i * 4 + 3] = 255;
    VekSnapshotFlight* ship = VekTestSnapshot_AddFlight(snap, 0, 1, kShip, 0, 0, 0);
    VekSnapshotFlight* bolt = VekTestSnapshot_AddFlight(snap, 1, 6, kBolt, -170, 0, 0);
    (void)bolt;
    VekTestSnapshot_AddExplosion(snap, 2, 0, 2, 0, -80, -80, -60);
    // The count has to be read before the allocation below: it is the index the next component
    // will get.
    ship->first_component = VekSnapshotBuilder_FlightComponentCount();
    ship->component_count = 1;
    VekSnapshotComponent* c = VekSnapshotBuilder_AllocFlightComponent();
    std::memset(c, 0, sizeof(*c));
    c->mesh_index = 1;
    c->flags = 0x03;
    c->level = 16384;  // the fin turned a quarter about z through (200, 0, 0)
    NimbraSceneMeshTable tables[2];
    VekSnapshotFlight scratch;
    // A table's index must equal its object's index among the flight objects: 0 for the ship, 1
    // for the bolt.
    for (uint32_t i = 0; i < 2; i++)
        VekFlightMesh_BuildclassicMeshTable(&r->classic_meshes[i ? kBolt : kShip],
                                            VekFlightMesh_ClassicObject(snap, i, &scratch), snap, 0, &tables[i]);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_TRUE(VekFlightRenderer_UploadToTexture(cmd, r->material_lut, 16, 45, 1, materials));
    ASSERT_TRUE(VekFlightRenderer_UploadToTexture(cmd, r->palette_lut, 256, 1, 4, palette));
    ASSERT_TRUE(VekFlightRenderer_UploadToBuffer(cmd, r->mesh_table_buffer, tables, sizeof(tables)));
    VekTestTarget target = VekTestTarget_Create(kW, kH);
    ASSERT_NE(target.target, nullptr);
    NimbraRenderPass* pass = VekTestPass_Begin(cmd, kW, kH, 1, target.target, "classic picture", &colors, &depths);
    // x / 200, y / 150, every fragment at depth 1.
    float vp[16] = {};
    vp[0] = 1.0f / 200.0f;
    vp[5] = 1.0f / 150.0f;
    vp[11] = vp[15] = 1.0f;
    VekFlightRenderer_ClassicDrawPass(r, cmd, pass, snap, vp);
    VekFlightRenderer_LinesDrawPass(r, cmd, pass, snap, vp);
    Nimbra_EndRenderPass(pass);
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    std::vector<uint8_t> px = VekTestTarget_Read(target);
    ASSERT_EQ(px.size(), (size_t)kW * kH * 4);
    EXPECT_FALSE(VekTestTarget_WritePng(target, px, "classic_ship_and_bolt").empty());
    // Screen: x = 80 + world x x 0.4, y = 60 - world y x 0.4 (y of the model flipped).
    auto at = [&](float wx, float wy) {
        int x = (int)std::lround(80.0f + wx * 80.0f / 200.0f), y = (int)std::lround(60.0f - wy * 60.0f / 150.0f);
        return VekTest_PixelAt(px, kW, x, y);
    };
    // The marking covers the right half of the square (model x 0..160, world x 0..80).
    VekTestPixel mark = at(40.0f, 0.0f);
    EXPECT_GT(mark.g, 200) << mark.r << " " << mark.g << " " << mark.b;
    EXPECT_LT(mark.r, 60);
    // Inside the marking's rectangle but outside its triangle: the face colour.
    VekTestPixel beside = at(75.0f, 75.0f);
    EXPECT_GT(beside.r, 30) << beside.r << " " << beside.g;
    EXPECT_LT(beside.g, 20);
    // The left half keeps the face colour, brighter near the explosion (world -80, -80).
    VekTestPixel near = at(-70.0f, -70.0f), far = at(-70.0f, 70.0f);
    // The first point is about 62 units from the explosion (10, 10 and 60 apart), the second about
    // 162, as it is 150 away in y. A gap above 20 takes at least two steps of the ramp, 13 each.
    EXPECT_GT(near.r, far.r + 20) << near.r << " " << far.r;
    EXPECT_LT(near.g, 20);
    // The bolt: a vertical line at world x -170, at least one pixel wide.
    int lit = 0;
    // World x -170 maps to pixel 80 - 68 = 12. The square only starts at 80 - 32 = 48, so the ship
    // cannot light this window. The sum is compared with 0 before it is added, so each lit pixel
    // counts once.
    for (int x = 8; x <= 14; x++) lit += VekTest_PixelAt(px, kW, x, 60).r + VekTest_PixelAt(px, kW, x, 60).g > 0;
    EXPECT_GE(lit, 1);
    VekTestTarget_Destroy(&target);
}

}  // namespace
