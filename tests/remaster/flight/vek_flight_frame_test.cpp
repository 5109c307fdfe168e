/*
 * Exercises the flight renderer's frame preparation, from its small decision functions up to whole
 * frames. The first group calls rules on hand-filled snapshots and tables and needs no GPU. The
 * fixture tests start a renderer on one shared device session through init(): some put meshes made
 * on the CPU into its species slots and look at the queued instances, others let a temporary
 * installation feed the warm-up, the skybox and full frames. Errors are read from captured message
 * boxes and log lines, so boxes have to be cleared between two expected failures.
 */
#include "remaster/flight/vek_flight_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assets/flight_model.h"
#include "assets/vek_flight_assets.h"
#include "assets/vek_flight_model_cache.h"
#include "game/flight/vek_world.h"
#include "game/render/vek_flight_resolution.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_vk.h"
#include "platform/support/gpu_env.h"
#include "platform/support/gpu_recorder.h"
#include "remaster/flight/support/flight_install.h"
#include "remaster/flight/support/flight_pass.h"
#include "remaster/flight/support/flight_snapshot.h"
#include "remaster/flight/vek_flight_pbr.h"
#include "remaster/flight/vek_flight_renderer.h"
#include "remaster/flight/vek_flight_scene_models.h"
#include "scene/mesh.h"
#include "scene/scene3d.h"
#include "scene/scene3d_internal.h"
#include "scene/scene_render.h"
#include "services/vek_snapshot.h"
#include "assets/support/catalog_builder.h"
#include "assets/support/flight_glb_builder.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

namespace {

// A snapshot of its own (not the builder's), its part pointers into its own arrays.
std::unique_ptr<VekSnapshot> own_snapshot(const VekSnapshot* from = nullptr)
{
    std::unique_ptr<VekSnapshot> s(new VekSnapshot());
    // The copy brings the source's pointers along, and these do not lead into the new snapshot.
    // They are all set again below; otherwise a copy would read the other snapshot's objects and
    // dangle once that one is freed.
    if (from) std::memcpy(s.get(), from, sizeof(VekSnapshot));
    s->flights = s->flight_array;
    s->statics = s->static_array;
    s->components = s->component_array;
    s->billboards = s->billboard_array;
    s->hyperstars = s->hyperstar_array;
    s->stars = s->star_array;
    s->model_species = s->model_species_array;
    s->sprite_species = s->sprite_species_array;
    s->events = s->event_array;
    // Defaults for a snapshot that is no copy. The camera needs a unit quaternion for a usable
    // view, and target 0xFFFF is no object. The followed handle stays 0, so objects added from
    // slot 1 on are not the viewer's own craft unless a test says so.
    if (!from) {
        s->scene_kind = VEK_SCENE_FLIGHT;
        s->camera.orientation[0] = 1.0f;
        s->camera.vertical_aspect = 1.0f;
        s->cockpit.pip_target = 0xFFFF;
    }
    return s;
}

VekSnapshotFlight* add_flight(VekSnapshot* s, uint16_t slot, uint8_t type, uint8_t species, int32_t x, int32_t y,
                              int32_t z)
{
    // Appends at the current count without checking for a full array. The identity is slot + 1
    // because 0 means that an object has none. The returned entry lies inside the snapshot, so
    // tests go on to change its identity, flags or components.
    VekSnapshotFlight* f = &s->flight_array[s->counts[VEK_SNAPSHOT_FLIGHTS]++];
    std::memset(f, 0, sizeof *f);
    f->identity = slot + 1u;
    f->slot = slot;
    f->type = type;
    f->species = species;
    f->x = x;
    f->y = y;
    f->z = z;
    f->orientation[0] = 1.0f;
    f->craft_state = 255;
    return f;
}

VekSnapshotStatic* add_static(VekSnapshot* s, uint16_t index, uint8_t type, uint8_t species, int32_t z)
{
    // The index given here, not the place in the array, is what a target handle refers to: handle
    // 0x3800 + index.
    VekSnapshotStatic* st = &s->static_array[s->counts[VEK_SNAPSHOT_STATICS]++];
    std::memset(st, 0, sizeof *st);
    st->index = index;
    st->type = type;
    st->species = species;
    st->model_flag = 1;
    st->z = z;
    st->orientation[0] = 1.0f;
    return st;
}

// A half float.
float half(uint16_t h)
{
    // One sign bit, five exponent bits, ten mantissa bits. Exponent 0 has no implied one and
    // counts in steps of 2^-24; otherwise 0x3C00, with exponent 15 and mantissa 0, gives 1.0.
    // Exponent 31 is not treated as infinity or NaN, which is enough for colours from 0 to 1.
    const uint32_t e = (h >> 10) & 0x1F, m = h & 0x3FF;
    const float v = e == 0 ? std::ldexp((float)m, -24) : std::ldexp(1.0f + (float)m / 1024.0f, (int)e - 15);
    return (h & 0x8000) ? -v : v;
}

// --- Rules ------------------------------------------------------------------------------------

TEST(FlightFrameRules, PaletteEntriesBecomeLinear)
{
    // Entries read 0xRRGGBB, and the top byte has no effect. The second row straddles the sRGB
    // switch at 0.04045: 10 / 255 = 0.0392 takes the linear branch, a division by 12.92, while 11
    // / 255 = 0.0431 takes the power curve.
    const struct {
        uint32_t entry;
        float r, g, b;
    } cases[] = {
        {0x00FF8000u, 1.0f, 0.2158605f, 0.0f},
        {0xFF0A0B00u, 10.0f / 255.0f / 12.92f, std::pow((11.0f / 255.0f + 0.055f) / 1.055f, 2.4f), 0.0f},
        {0x12000000u, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        float out[4];
        VekFlightRenderer_PaletteLinear(c.entry, out);
        EXPECT_NEAR(out[0], c.r, 1e-6f) << std::hex << c.entry;
        EXPECT_NEAR(out[1], c.g, 1e-6f) << std::hex << c.entry;
        EXPECT_NEAR(out[2], c.b, 1e-6f) << std::hex << c.entry;
        EXPECT_EQ(out[3], 1.0f);
    }
}

TEST(FlightFrameRules, TemporalFrameTime)
{
    // The delta is in microseconds, the result in milliseconds. From 1 to 250000 inclusive it is
    // used as it is. Zero, a negative delta or a longer one gives 16.6667 ms, a frame at 60 Hz,
    // and asks for a history reset.
    const struct {
        int32_t delta;
        float ms;
        bool reset;
    } cases[] = {
        {0, 16.6667f, true},   {1, 0.001f, false},         {16667, 16.667f, false}, {250000, 250.0f, false},
        {250001, 16.6667f, true}, {300000, 16.6667f, true}, {-1, 16.6667f, true},
    };
    for (const auto& c : cases) {
        bool reset = false;
        EXPECT_FLOAT_EQ(VekFlightRenderer_TemporalFrameMs(c.delta, &reset), c.ms) << c.delta;
        EXPECT_EQ(reset, c.reset) << c.delta;
    }
}

TEST(FlightFrameRules, BlurScale)
{
    // The scale is shutter x 32000 / frame interval in microseconds: 0.5 x 32000 / 16000 = 1, and
    // 0.48 at 33333. A longer frame contains more motion, so its blur is scaled down.
    EXPECT_FLOAT_EQ(VekFlightRenderer_BlurScale(0.5f, 16000, false, false), 1.0f);
    EXPECT_FLOAT_EQ(VekFlightRenderer_BlurScale(0.5f, 33333, false, false), 0.5f * 32000.0f / 33333.0f);
    EXPECT_EQ(VekFlightRenderer_BlurScale(0.5f, 16000, true, false), 0.0f);
    EXPECT_FLOAT_EQ(VekFlightRenderer_BlurScale(0.5f, 16000, true, true), 1.0f);
    // An interval of 0 gives 0 instead of a division by zero. The third argument is the pause, the
    // fourth keeps the blur during one: paused alone gives 0, both together the same 1 as a
    // running frame.
    EXPECT_EQ(VekFlightRenderer_BlurScale(0.5f, 0, false, true), 0.0f);
}

TEST(FlightFrameRules, SkyCubeByHyperspaceState)
{
    for (uint8_t state = 0; state < 8; ++state) {
        for (uint8_t flag = 0; flag < 2; ++flag) {
            // States 4 and 6 show the sky and 3 and 5 hide it whatever the flag says; in 0, 1, 2
            // and 7 the flag decides.
            const bool expected = state == 4 || state == 6 ? true : state == 3 || state == 5 ? false : flag != 0;
            EXPECT_EQ(VekFlightRenderer_SkyVisible(state, flag), expected) << (int)state << " " << (int)flag;
        }
    }
}

TEST(FlightFrameRules, MotionHistoryQualifies)
{
    auto cur = own_snapshot();
    cur->battle_id = 3;
    cur->hyperspace.flag = 0;
    cur->camera.followed_handle = 7;
    // Each row changes one field of a fresh copy of the current snapshot, so a refusal can only
    // come from that field. A different flight frame number alone does not disqualify the pair.
    const struct {
        const char* what;
        void (*change)(VekSnapshot*);
        bool qualifies;
    } cases[] = {
        {"same", [](VekSnapshot*) {}, true},
        {"loading", [](VekSnapshot* p) { p->scene_kind = VEK_SCENE_FLIGHT_LOADING; }, false},
        {"other battle", [](VekSnapshot* p) { p->battle_id = 4; }, false},
        {"other hyperspace state", [](VekSnapshot* p) { p->hyperspace.flag = 3; }, false},
        {"other followed object", [](VekSnapshot* p) { p->camera.followed_handle = 8; }, false},
        {"other flight frame", [](VekSnapshot* p) { p->flight_frame = 99; }, true},
    };
    for (const auto& c : cases) {
        auto prev = own_snapshot(cur.get());
        c.change(prev.get());
        EXPECT_EQ(VekFlightRenderer_HistoryQualifies(prev.get(), cur.get()), c.qualifies) << c.what;
    }
    EXPECT_FALSE(VekFlightRenderer_HistoryQualifies(nullptr, cur.get()));
}

TEST(FlightFrameRules, MatchTable)
{
    auto prev = own_snapshot();
    add_flight(prev.get(), 4, 1, 20, 0, 0, 0)->identity = 50;    // 0
    add_flight(prev.get(), 5, 1, 20, 0, 0, 0)->identity = 51;    // 1
    add_flight(prev.get(), 9, 11, 20, 0, 0, 0)->identity = 77;   // 2: a blown-off part
    add_flight(prev.get(), 6, 13, 30, 0, 0, 0)->identity = 60;   // 3: an explosion
    add_flight(prev.get(), 7, 1, 21, 0, 0, 0)->identity = 0;     // 4: no identity
    auto cur = own_snapshot();
    add_flight(cur.get(), 0, 1, 20, 0, 0, 0)->identity = 51;     // by identity -> 1
    add_flight(cur.get(), 4, 1, 20, 0, 0, 0)->identity = 52;     // identity new -> -1
    add_flight(cur.get(), 9, 11, 20, 0, 0, 0)->identity = 1;     // type 11 by slot -> 2
    add_flight(cur.get(), 6, 13, 30, 0, 0, 0)->identity = 61;    // type 13 by slot -> 3
    add_flight(cur.get(), 7, 1, 21, 0, 0, 0)->identity = 0;      // identity 0 by slot -> 4
    add_flight(cur.get(), 5, 1, 22, 0, 0, 0)->identity = 51;     // other species -> -1
    add_flight(cur.get(), 8, 2, 20, 0, 0, 0)->identity = 50;     // other type -> -1
    VekFlightMotionHistory h;
    VekFlightRenderer_MatchObjects(prev.get(), cur.get(), &h);
    // An identity is searched across all slots: 51 is found at index 1 although it moved from slot
    // 5 to slot 0. A nonzero identity that is not found does not fall back to the slot, so 52 gets
    // -1 although slot 4 was occupied before. Type and species must agree as well, hence the last
    // two.
    const int16_t expected[] = {1, -1, 2, 3, 4, -1, -1};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(h.match[i], expected[i]) << i;
    EXPECT_EQ(h.previous, prev.get());
}

TEST(FlightFrameRules, TargetDisplayObject)
{
    auto s = own_snapshot();
    add_flight(s.get(), 3, 1, 20, 10, 20, 30);
    // 0x37FF & 0x7F is 127. This object would wrongly be found if the handle 0x37FF, tried further
    // down, were cut to its low seven bits instead of being compared whole.
    add_flight(s.get(), 0x37FF & 0x7F, 1, 21, 0, 0, 0);
    add_static(s.get(), 4, 8, 60, 1000);
    VekSnapshotStatic* five = add_static(s.get(), 5, 9, 61, 2000);
    five->x = 256;
    five->highlight = 1;
    VekSnapshotFlight scratch;
    s->cockpit.pip_valid = 1;

    // Handles from 0x3800 on name statics, so 0x3805 is static index 5. It is written into scratch
    // as a flight object of type 2 with the index as its slot, so callers get one type for both
    // kinds. The result is valid only as long as scratch is.
    s->cockpit.pip_target = 0x3805;
    const VekSnapshotFlight* t = VekFlightRenderer_PipTarget(s.get(), &scratch);
    ASSERT_EQ(t, &scratch);
    EXPECT_EQ(t->type, 2);
    EXPECT_EQ(t->slot, 5);
    EXPECT_EQ(t->species, 61);
    EXPECT_EQ(t->x, 256);
    EXPECT_EQ(t->z, 2000);
    EXPECT_EQ(t->highlight, 1);
    s->cockpit.pip_target = 0x3804;
    ASSERT_NE(VekFlightRenderer_PipTarget(s.get(), &scratch), nullptr);
    EXPECT_EQ(scratch.species, 60);
    s->cockpit.pip_target = 0x3806;  // no static 6
    EXPECT_EQ(VekFlightRenderer_PipTarget(s.get(), &scratch), nullptr);
    // A flight target needs no conversion, so the pointer leads into the snapshot and not to
    // scratch.
    s->cockpit.pip_target = 3;
    EXPECT_EQ(VekFlightRenderer_PipTarget(s.get(), &scratch), &s->flights[0]);
    s->cockpit.pip_target = 0x37FF;  // below the statics: a flight slot, none here
    EXPECT_EQ(VekFlightRenderer_PipTarget(s.get(), &scratch), nullptr);
    s->cockpit.pip_target = 3;
    s->cockpit.pip_valid = 0;
    EXPECT_EQ(VekFlightRenderer_PipTarget(s.get(), &scratch), nullptr);
}

TEST(FlightFrameRules, SkyboxPathNeverCut)
{
    char out[2048];
    const std::string prefix = "remaster";
    // 8 + 1 + 1014 = 1023 characters pass, and one more is refused although the buffer has 2048
    // bytes. The path therefore has a limit of its own, 1024 bytes with the terminator.
    const std::string fits(1023 - prefix.size() - 1, 'a'), over(1024 - prefix.size() - 1, 'a');
    ASSERT_TRUE(VekFlightRenderer_SkyboxPath(prefix.c_str(), fits.c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), prefix + "/" + fits);
    EXPECT_FALSE(VekFlightRenderer_SkyboxPath(prefix.c_str(), over.c_str(), out, sizeof out));
    EXPECT_STREQ(out, "");
    // The path ending in ktx2 has 23 characters and needs 24 bytes with its terminator; without
    // its last character it fits the 23 bytes exactly. A path that is too long is refused and the
    // output emptied, not shortened to the name of another file.
    char small[23];
    EXPECT_FALSE(VekFlightRenderer_SkyboxPath("remaster", "sky/stars.ktx2", small, sizeof small));
    EXPECT_TRUE(VekFlightRenderer_SkyboxPath("remaster", "sky/stars.ktx", small, sizeof small));
    EXPECT_STREQ(small, "remaster/sky/stars.ktx");
}

// --- On the device ---------------------------------------------------------------------------

class FlightFrame : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    // The scene's shared textures belong to this session's device.
    static void TearDownTestSuite()
    {
        // Has to precede the end of the session, because the textures are destroyed through its
        // device.
        NimbraSceneInternal_ReleaseWhiteTextures();
        VekGpu_End();
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_gpu) << VekGpu_LastError();
        // From here to the training flag, state that outlives a single test is reset: quit flags,
        // captured boxes, the format override, the species table, the resolution and the mission.
        // No renderer is made here, because each test first prepares its source and settings and
        // then calls init().
        Nimbra_ResetQuitFlags();
        VekTest_ClearBoxes();
        Nimbra_SetSwapchainFormatOverride(NIMBRA_TEXTURE_FORMAT_BGRA8);
        VekTestSpecies_Reset();
        flightResolution = 0;
        mission.training = 0;
        source.label = "test source";
        settings = VekTestFlight_RenderSettings();
        settings.temporal_mode = 0;
        pbr = VekTestFlight_Pbr();
        lights = VekTestFlight_PointLights();
        cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_NE(cmd, nullptr);
    }
    void TearDown() override
    {
        // Fabricated meshes are not the scene's to destroy.
        if (r && fabricated) std::memset(r->scene_meshes, 0, sizeof r->scene_meshes);
        // A test that submits the command buffer sets the pointer to null, since a submitted
        // buffer can no longer be cancelled. The cancel comes before the shutdown, so that no open
        // recording refers to resources being destroyed.
        if (cmd) Nimbra_CancelCommandBuffer(cmd);
        VekFlightRenderer_Shutdown(r);
        // The shape source and the fault counters are not part of the renderer, so they are reset
        // here too, even for a test that stopped at a failed assertion before undoing them.
        VekFlightRenderer_SetProjectileShapeSource(nullptr);
        for (int f = 0; f < NIMBRA_VK_FAULT_COUNT; ++f) NimbraVk_InjectFault(f, 0);
        Nimbra_SetSwapchainFormatOverride(0);
        VekTestSpecies_Reset();
        Nimbra_ResetQuitFlags();
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    VekFlightRenderer* init(const VekFlightAssetSource* from, int32_t format = NIMBRA_TEXTURE_FORMAT_R11G11B10F)
    {
        // The pointer goes into the fixture so that TearDown() can shut the renderer down. A test
        // that calls this more than once has to shut the earlier renderer down itself, as the
        // pointer is overwritten.
        r = VekFlightRenderer_Init(64, 48, format, NIMBRA_TEXTURE_FORMAT_RGBA8, "", from,
                                   &settings, &pbr, &lights);
        return r;
    }
    // A species the classic models come from: stored at `entry` of archive `archive`.
    static void model_species(int species, int archive, int entry)
    {
        // Two species given the same archive and entry share one stored model; the warm-up test
        // for shared entries relies on this.
        species_table[species].source_flags = 2;
        species_table[species].load_flags = 0x09;
        species_table[species].shape_handle = 1;
        species_table[species].archive = (uint8_t)archive;
        species_table[species].entry = (uint8_t)entry;
    }
    // A scene mesh made on the CPU for the instance rules.
    NimbraSceneMesh* fake_mesh(uint32_t species, float radius, uint32_t variants = 0)
    {
        // The fixture owns the mesh and the slot only points at it, so the renderer must already
        // exist. With attempted and loaded set, the renderer takes the slot as prepared and loads
        // nothing. The fabricated flag makes TearDown() empty the slots before the shutdown, which
        // would otherwise destroy memory it does not own.
        meshes.emplace_back(new NimbraSceneMesh());
        NimbraSceneMesh* m = meshes.back().get();
        m->radius = radius;
        m->variant_count = variants;
        m->index_count = 6;
        m->opaque_count = 6;
        m->bounds_min[0] = -0.5f;
        m->bounds_max[0] = 0.5f;
        r->scene_meshes[species].mesh = m;
        r->scene_meshes[species].attempted = 1;
        r->scene_meshes[species].loaded = 1;
        fabricated = true;
        return m;
    }
    // Gives the first captured box, or an empty text when there is none, so that a failing
    // comparison prints something readable instead of indexing an empty list.
    std::string box_title() const { return VekTest_Boxes().empty() ? "" : VekTest_Boxes()[0].title; }
    std::string box_text() const { return VekTest_Boxes().empty() ? "" : VekTest_Boxes()[0].text; }
    void camera_for(VekSnapshot* s)
    {
        s->camera.half_angle_x = 0.5f;
        s->camera.half_angle_y = 0.4f;
        s->camera.viewport_width = 1.0f;
        s->camera.viewport_height = 1.0f;
    }
    // Derives the matrices and the origin that the instance tests pass on, so it has to run after
    // the snapshot's camera angles and viewport are set.
    void build_camera(const VekSnapshot* s) { VekRenderMath_BuildCamera(&camera, &s->camera, 64, 48); }

    static bool s_gpu;
    VekFlightAssetSource source = {};
    VekRenderSettings settings = {};
    VekPbrGlobals pbr = {};
    VekPointLightSettings lights = {};
    VekFlightRenderer* r = nullptr;
    NimbraCommandBuffer* cmd = nullptr;
    VekFlightRenderCamera camera = {};
    std::vector<std::unique_ptr<NimbraSceneMesh>> meshes;
    bool fabricated = false;
};
bool FlightFrame::s_gpu = false;

} // namespace

// --- Scene meshes per species ---------------------------------------------------------------

TEST_F(FlightFrame, SceneMeshRefusalsAndNoRetry)
{
    source.scene_models = true;
    ASSERT_NE(init(&source), nullptr) << box_text();
    // Species 161 and above touch no slot.
    EXPECT_FALSE(VekFlightRenderer_EnsureSceneSpeciesShip(r, cmd, 161));
    // The slots end at 160, so a larger number has to be turned away before it is used as an
    // index. The loop over all slots shows that none was marked on the way.
    EXPECT_FALSE(VekFlightRenderer_EnsureSceneSpeciesShip(r, cmd, 0xFFFF));
    for (const VekSceneSpeciesMesh& slot : r->scene_meshes) EXPECT_EQ(slot.attempted, 0);
    EXPECT_TRUE(VekTest_Boxes().empty());
    // A hand-made source has no store: the acquire fails once with its message ...
    EXPECT_FALSE(VekFlightRenderer_EnsureSceneSpeciesShip(r, cmd, 160));
    // Attempted without loaded is the mark of a failed species, and it is what holds back the
    // second call below.
    EXPECT_EQ(r->scene_meshes[160].attempted, 1);
    EXPECT_EQ(r->scene_meshes[160].loaded, 0);
    EXPECT_EQ(box_title(), "Flight Asset Error");
    EXPECT_EQ(box_text(), "flight model source test source: no model store for species 160");
    // ... and is not tried again in this mission.
    Nimbra_ResetQuitFlags();
    VekTest_ClearBoxes();
    EXPECT_FALSE(VekFlightRenderer_EnsureSceneSpeciesShip(r, cmd, 160));
    EXPECT_TRUE(VekTest_Boxes().empty());
    // Released with the mission, it is tried again.
    VekFlightRenderer_ReleaseMissionAssets(r);
    EXPECT_EQ(r->scene_meshes[160].attempted, 0);
    EXPECT_FALSE(VekFlightRenderer_EnsureSceneSpeciesShip(r, cmd, 160));
    EXPECT_EQ(VekTest_Boxes().size(), 1u);
    // Without scene models nothing is tried.
    source.scene_models = false;
    // The flag is now off in the source the renderer reads, and the call returns before it marks
    // the slot. UsesSceneModels() still answers true for this renderer, while a null renderer
    // gives false.
    r->source = &source;
    EXPECT_FALSE(VekFlightRenderer_EnsureSceneSpeciesShip(r, cmd, 5));
    EXPECT_EQ(r->scene_meshes[5].attempted, 0);
    EXPECT_FALSE(VekFlightRenderer_UsesSceneModels(nullptr));
    EXPECT_TRUE(VekFlightRenderer_UsesSceneModels(r));
}

TEST_F(FlightFrame, SceneMeshesFromTheStoresAndTheirFailureReasons)
{
    VekTestFlightInstall install;
    std::string error;
    ASSERT_TRUE(VekTestFlightInstall_Create(&install, {5, 6, 7, 9}, {}, &error)) << error;
    const VekFlightAssetSource* vek98 = VekTestFlightInstall_Source(&install, VEK_TEST_SOURCE_VEK98);
    ASSERT_NE(vek98, nullptr);
    ASSERT_NE(init(vek98), nullptr) << box_text();
    EXPECT_TRUE(VekFlightRenderer_UsesSceneModels(r));
    VekTestLogCapture log;
    ASSERT_TRUE(VekFlightRenderer_EnsureSceneSpeciesShip(r, cmd, 5)) << box_text();
    const VekSceneSpeciesMesh& five = r->scene_meshes[5];
    ASSERT_NE(five.mesh, nullptr);
    char line[128];
    // The expected line takes its counts from the uploaded mesh, so log and mesh have to agree.
    // The vertex count is then fixed separately: 6 faces x 4 corners = 24.
    std::snprintf(line, sizeof line, "vek.flight: uploaded species 5: %u vertices, %u primitives, %u materials, %u variants",
                  five.mesh->vertex_count, five.mesh->primitive_count, five.mesh->material_count,
                  five.mesh->variant_count);
    EXPECT_EQ(log.count(line), 1u);
    EXPECT_EQ(five.mesh->vertex_count, 24u);  // the box's faces do not share corners
    EXPECT_EQ(five.loaded, 1);
    EXPECT_GT(five.mesh->index_count, 0u);
    EXPECT_TRUE(VekFlightRenderer_EnsureSceneSpeciesShip(r, cmd, 5));
    VekSceneSpeciesInfo info;
    // Filling the struct with 0x5A first shows that the call writes the fields itself. The state
    // 0x0101 belongs to a slot with attempted and loaded both 1; an untouched slot reads 0.
    std::memset(&info, 0x5A, sizeof info);
    ASSERT_TRUE(VekFlightRenderer_SceneSpeciesInfo(r, 5, &info));
    EXPECT_EQ(info.species, 5);
    EXPECT_EQ(info.state, 0x0101);
    EXPECT_EQ(info.vertices, five.mesh->vertex_count);
    EXPECT_EQ(info.indices, five.mesh->index_count);
    EXPECT_STREQ(info.model_path, "flight/craft.opt");
    EXPECT_FALSE(VekFlightRenderer_SceneSpeciesInfo(r, 161, &info));
    EXPECT_FALSE(VekFlightRenderer_SceneSpeciesInfo(nullptr, 5, &info));
    // Species 8 is in range but was never requested. The call still succeeds, and its zeros and
    // empty path replace what the struct held for species 5.
    ASSERT_TRUE(VekFlightRenderer_SceneSpeciesInfo(r, 8, &info));
    EXPECT_EQ(info.state, 0);
    EXPECT_EQ(info.vertices, 0u);
    EXPECT_STREQ(info.model_path, "");

    // A model the scene cannot take: index ranges that do not tile the list. (Species 5
    // is released first: its file is species 6's, whose scene mesh it would be.)
    VekFlightRenderer_ReleaseSceneSpeciesShip(r, 5);
    char text[768];
    NimbraFlightModel* model = VekFlightAssetSource_AcquireModel(vek98, 6, text, sizeof text);
    ASSERT_NE(model, nullptr) << text;
    // The upload below works on this same model object, so it sees the altered mask count. The
    // value is put back afterwards, because the other species use the same file.
    model->mesh.mask_count = 1;
    EXPECT_FALSE(VekFlightRenderer_EnsureSceneSpeciesShip(r, cmd, 6));
    EXPECT_EQ(box_title(), "Flight Asset Error");
    EXPECT_EQ(box_text(), "flight model source VEK98 original: scene-mesh creation failed for species 6 (invalid "
                          "converted model)");
    model->mesh.mask_count = 0;

    // A device that cannot make the buffers.
    Nimbra_ResetQuitFlags();
    VekTest_ClearBoxes();
    // Object creation fails only around this one call; left on, the fault would reach the later
    // loads too. The slot has to end without a mesh but marked as attempted.
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 1000);
    EXPECT_FALSE(VekFlightRenderer_EnsureSceneSpeciesShip(r, cmd, 7));
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 0);
    EXPECT_EQ(box_text(), "flight model source VEK98 original: scene-mesh creation failed for species 7 (GPU resource "
                          "failure)");
    EXPECT_EQ(r->scene_meshes[7].mesh, nullptr);
    EXPECT_EQ(r->scene_meshes[7].attempted, 1);

    // A model file the store refuses (a GLB where the OPT belongs): the box and the
    // log say which species, which file and why. The file is read again in the next
    // load (within one, the species naming it share what was built).
    Nimbra_ResetQuitFlags();
    VekTest_ClearBoxes();
    TestGlb glb;
    install.tmp98->writeBytes("data/flight/craft.opt", glb.glb());
    // The store has already built this file for other species. Without clearing its caches the
    // replaced file would not be read, and the load would not fail.
    VekFlightAssetStore_ClearRuntimeCaches(vek98->owner);
    // A second capture, so that the count at the end covers this refusal alone: one fatal line
    // with the same text as the box.
    VekTestLogCapture refusal;
    EXPECT_FALSE(VekFlightRenderer_EnsureSceneSpeciesShip(r, cmd, 9));
    const std::string refused =
        "flight model source VEK98 original: model 9 (unknown species, flight/craft.opt): not an OPT model: it starts "
        "with 'glTF'";
    EXPECT_EQ(box_title(), "Flight Asset Error");
    EXPECT_EQ(box_text(), refused);
    EXPECT_EQ(refusal.count("nimbra: fatal: " + refused), 1u);
}

TEST_F(FlightFrame, SpeciesNamingOneModelFileShareOneBuildAndOneUpload)
{
    // The installation names one OPT craft for every species, the projectiles 137..154
    // included. The warm-up goes species by species as the flight does (the species'
    // file, its render model, the upload, the release of the render model, the next
    // species): the file is built once and uploaded once, and every species shows that
    // one scene mesh.
    VekTestFlightInstall install;
    std::string error;
    ASSERT_TRUE(VekTestFlightInstall_Create(&install, {5, 6, 7, 9}, {}, &error)) << error;
    const VekFlightAssetSource* vek98 = VekTestFlightInstall_Source(&install, VEK_TEST_SOURCE_VEK98);
    ASSERT_NE(vek98, nullptr);
    ASSERT_NE(init(vek98), nullptr) << box_text();
    // The counter goes up with each model file that is built, so the difference between two
    // readings tells how often the shared file was built in between.
    const VekFlightModelCache* cache = vek98->owner->model_cache;
    auto s = own_snapshot();
    s->scene_kind = VEK_SCENE_FLIGHT_LOADING;
    // One species first, for what one upload stages.
    s->mission_load_generation = 1;
    s->model_species_array[s->counts[VEK_SNAPSHOT_MODEL_SPECIES]++] = 5;
    VekTestLogCapture log;
    // This first warm-up, with species 5 as the only listed one, gives the reference for the
    // amount staged. Its lines are put aside and the capture is emptied, so that the counts below
    // belong to the second warm-up.
    ASSERT_TRUE(VekFlightRenderer_WarmFlightSpecies(r, cmd, s.get())) << box_text();
    const std::vector<VekTestLogLine> one = log.lines();
    log.clear();
    // The next mission, as the game loads it: a new generation of the model cache, then
    // the warm-up.
    VekModelApi api = VekFlightAssetStore_ModelApi(vek98->owner);
    char text[768];
    ASSERT_TRUE(api.begin_generation(api.context, text, sizeof text));
    // Read after the new generation has begun and before its warm-up, so the difference belongs to
    // that warm-up alone. Species 5 stays in the list, which grows to four with 6, 7 and 9.
    const uint32_t builds = cache->builds;
    s->mission_load_generation = 2;
    for (uint16_t species : {6, 7, 9}) s->model_species_array[s->counts[VEK_SNAPSHOT_MODEL_SPECIES]++] = species;
    ASSERT_TRUE(VekFlightRenderer_WarmFlightSpecies(r, cmd, s.get())) << box_text();
    EXPECT_EQ(cache->builds - builds, 1u);
    EXPECT_EQ(log.count("[flight_gltf] flight/craft.opt: "), 1u);
    // One upload line in total, and one for species 5, together mean that species 5 made the only
    // upload.
    EXPECT_EQ(log.count("vek.flight: uploaded species "), 1u);
    EXPECT_EQ(log.count("vek.flight: uploaded species 5: "), 1u);
    // 3 more of the list and the 18 projectiles share it.
    EXPECT_EQ(log.count(" shares the scene mesh of species 5 (one model file)"), 21u);
    // The warm-up stages what the one species' warm-up staged.
    auto staged = [](const std::vector<VekTestLogLine>& lines) {
        for (const VekTestLogLine& l : lines) {
            const size_t at = l.text.find(" warmup: ");
            if (at != std::string::npos) return l.text.substr(at);
        }
        return std::string("none");
    };
    EXPECT_EQ(staged(log.lines()), staged(one));
    const NimbraSceneMesh* mesh = r->scene_meshes[5].mesh;
    ASSERT_NE(mesh, nullptr);
    for (uint32_t species : {5u, 6u, 7u, 9u, 137u, 154u}) {
        SCOPED_TRACE(species);
        EXPECT_EQ(r->scene_meshes[species].loaded, 1);
        EXPECT_EQ(r->scene_meshes[species].mesh, mesh);
        // One slot owns the mesh and the others hold the same pointer with owns_mesh 0, so that it
        // is destroyed once and not six times.
        EXPECT_EQ(r->scene_meshes[species].owns_mesh, species == 5 ? 1 : 0);
    }
    // The render model is freed once uploaded: the file's semantics stay.
    const VekFlightModelFile* file = VekFlightAssetSource_AcquireModelFile(vek98, 7, text, sizeof text);
    ASSERT_NE(file, nullptr) << text;
    // Vertices and atlas are gone while the components are still there, and the unchanged build
    // counter shows that asking for the file again did not rebuild it.
    EXPECT_EQ(file->model.mesh.vertices, nullptr);
    EXPECT_EQ(file->model.mesh.atlases[0].data, nullptr);
    EXPECT_GT(file->model.component_count, 0u);
    EXPECT_EQ(cache->builds - builds, 1u);
    // Releasing the owner leaves the mesh to a species still showing it, which then
    // destroys it (the validation layer and the sanitizer see a mesh destroyed twice or
    // in use).
    VekFlightRenderer_ReleaseSceneSpeciesShip(r, 5);
    EXPECT_EQ(r->scene_meshes[5].mesh, nullptr);
    // Species 6 takes over the ownership and 7 keeps the same pointer, so there is still one owner
    // left to destroy the mesh at shutdown.
    EXPECT_EQ(r->scene_meshes[6].owns_mesh, 1);
    EXPECT_EQ(r->scene_meshes[7].mesh, mesh);
    EXPECT_TRUE(VekTest_Boxes().empty()) << box_text();
}

TEST_F(FlightFrame, ReloadRequestsWaitForTheNextWarmUp)
{
    source.scene_models = true;
    ASSERT_NE(init(&source), nullptr);
    auto s = own_snapshot();
    s->mission_load_generation = 4;
    // With the warmed generation equal to the snapshot's, the warm-up has nothing to load and only
    // deals with the waiting reload requests.
    r->warmed_generation = 4;
    VekTestLogCapture log;
    VekFlightRenderer_SceneRequestReloadOne(r, 161);
    // 0xFFFF stands for no requested species. 161 is out of range and leaves it so, while 160 is
    // the last species accepted.
    EXPECT_EQ(r->reload_species, 0xFFFF);
    VekFlightRenderer_SceneRequestReloadOne(r, 160);
    EXPECT_EQ(r->reload_species, 160);
    VekFlightRenderer_SceneRequestReload(r);
    EXPECT_EQ(log.count("reload deferred"), 0u);
    EXPECT_TRUE(VekFlightRenderer_WarmFlightSpecies(r, cmd, s.get()));
    EXPECT_EQ(log.count("vek.flight: model reload deferred until the next mission generation"), 1u);
    // Both requests are reported with one line and dropped in the same call, which is why the
    // second warm-up adds no further line.
    EXPECT_EQ(r->reload_all, 0);
    EXPECT_EQ(r->reload_species, 0xFFFF);
    EXPECT_TRUE(VekFlightRenderer_WarmFlightSpecies(r, cmd, s.get()));
    EXPECT_EQ(log.count("reload deferred"), 1u);
}

// --- Instances ---------------------------------------------------------------------------------

TEST_F(FlightFrame, CullingOwnCraftAndShadowCasters)
{
    source.scene_models = true;
    ASSERT_NE(init(&source), nullptr);
    fake_mesh(20, 0.5f);
    fake_mesh(30, 0.5f);
    fake_mesh(140, 0.1f);
    auto s = own_snapshot();
    camera_for(s.get());
    s->camera.followed_handle = 2;
    add_flight(s.get(), 1, 1, 30, 0, 0, 4000);    // 0 inside
    add_flight(s.get(), 2, 1, 20, 0, 0, 0);       // 1 own craft from inside
    add_flight(s.get(), 3, 1, 20, 0, 0, -4000);   // 2 behind the camera
    add_flight(s.get(), 4, 6, 140, 0, 0, -4000);  // 3 projectile behind
    add_flight(s.get(), 5, 1, 20, 0, 0, 3000);    // 4 inside
    add_flight(s.get(), 6, 13, 20, 0, 0, 3000);   // 5 explosion: not a model
    add_flight(s.get(), 7, 1, 20, 0, 0, 3000)->flags = 8;  // 6 not drawn
    build_camera(s.get());
    struct Case {
        const char* what;
        int32_t shadows;
        uint8_t external;
        uint8_t view;
        std::vector<int> instances;  // flight indexes in queue order
        std::vector<int> casters;
    };
    // The queue follows the species, so object 4 (species 20) comes before object 0 (species 30);
    // equal species keep their snapshot order, as 1 before 4. From the cockpit the own craft is
    // not drawn but still casts a shadow, as does the craft behind the camera. Seen from outside,
    // the own craft turns from caster into instance.
    const Case cases[] = {
        {"cockpit, shadows", 1, 0, 0, {4, 0}, {1, 2}},
        {"cockpit, no shadows", 0, 0, 0, {4, 0}, {}},
        {"external camera", 1, 1, 0, {1, 4, 0}, {2}},
        {"view mode 2", 0, 0, 2, {1, 4, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r->shadows.mode = c.shadows;
        s->camera.external_camera = c.external;
        s->camera.pilot_view = c.view;
        // Beginning the scene empties its queues, so each case sees only its own instances and
        // casters.
        ASSERT_TRUE(NimbraScene_Begin(r->scene, &camera.scene));
        VekFlightRenderer_SceneSubmit(r, s.get(), camera.view_proj, &camera, nullptr);
        std::vector<int> instances, casters;
        for (int32_t i = 0; i < r->scene->instance_count; ++i) {
            // The z position identifies the object. Objects 5 and 6 share z 3000 with object 4,
            // and the projectile shares -4000 with object 2, so one queued by mistake would show
            // up as a surplus 4 or 2.
            const float z = r->scene->instances[i].model[11];
            instances.push_back(z == 4000.0f ? 0 : z == 3000.0f ? 4 : z == 0.0f ? 1 : -1);
        }
        for (int32_t i = 0; i < r->scene->caster_count; ++i) {
            const float z = r->scene->casters[i].model[11];
            casters.push_back(z == 0.0f ? 1 : z == -4000.0f ? 2 : -1);
        }
        EXPECT_EQ(instances, c.instances);
        EXPECT_EQ(casters, c.casters);
    }
    EXPECT_TRUE(VekTest_Boxes().empty());
    // An object whose species was not prepared is reported and skipped.
    add_flight(s.get(), 8, 1, 9, 0, 0, 3000);
    ASSERT_TRUE(NimbraScene_Begin(r->scene, &camera.scene));
    VekFlightRenderer_SceneSubmit(r, s.get(), camera.view_proj, &camera, nullptr);
    EXPECT_EQ(box_text(), "flight model source test source: species 9 scene mesh was not prepared");
    // The camera still has view mode 2 from the last case, so objects 1, 4 and 0 are queued again
    // and the unprepared one adds nothing.
    EXPECT_EQ(r->scene->instance_count, 3);
}

TEST_F(FlightFrame, StaticsAndComponentTables)
{
    source.scene_models = true;
    ASSERT_NE(init(&source), nullptr);
    NimbraSceneMesh* animated = fake_mesh(21, 0.5f);
    // A mesh with a rotating part needs a component table even when no component is hidden, as the
    // object at 4003 shows.
    animated->any_rotation = 1;
    fake_mesh(20, 0.5f);
    fake_mesh(60, 0.5f);
    auto s = own_snapshot();
    camera_for(s.get());
    s->camera.followed_handle = 0xFFFF;
    // Components: 0 visible, 1 hidden.
    s->component_array[0].flags = 1;
    s->component_array[1].flags = 0;
    s->component_array[1].mesh_index = 1;
    s->counts[VEK_SNAPSHOT_COMPONENTS] = 2;
    add_flight(s.get(), 1, 1, 20, 0, 0, 4000);  // no records: no table
    VekSnapshotFlight* hidden = add_flight(s.get(), 2, 1, 20, 0, 0, 4001);
    // This object takes both component records and so has a hidden component. The next one takes
    // only record 0, which is visible, and needs no table.
    hidden->first_component = 0;
    hidden->component_count = 2;
    VekSnapshotFlight* visible = add_flight(s.get(), 3, 1, 20, 0, 0, 4002);
    visible->first_component = 0;
    visible->component_count = 1;
    VekSnapshotFlight* turning = add_flight(s.get(), 4, 1, 21, 0, 0, 4003);
    turning->first_component = 0;
    turning->component_count = 1;
    VekSnapshotFlight* part = add_flight(s.get(), 5, 11, 0, 0, 0, 4004);
    // A blown-off part has type 11, names its parent species in appearance and is drawn with that
    // species' mesh. With 0 there, as for the next object, nothing is queued.
    part->appearance = 20;  // parent species 20
    add_flight(s.get(), 6, 11, 0, 0, 0, 4005);  // a part without parent species
    add_static(s.get(), 0, 8, 60, 4100);
    add_static(s.get(), 1, 12, 60, 4100);  // type 12 is not drawn
    add_static(s.get(), 2, 8, 60, -4100);  // behind: a caster
    r->shadows.mode = 1;
    build_camera(s.get());
    ASSERT_TRUE(NimbraScene_Begin(r->scene, &camera.scene));
    VekFlightRenderer_SceneSubmit(r, s.get(), camera.view_proj, &camera, nullptr);
    ASSERT_EQ(r->scene->instance_count, 6);
    // Sorted by species: 20 with 4000, 4001, 4002 and the part at 4004, then 21 with 4003, then
    // the static's 60. Three need a table: the one with the hidden component, the blown-off part
    // and the rotating mesh.
    struct Expect {
        float z;
        bool table;
    } expected[] = {{4000, false}, {4001, true}, {4002, false}, {4004, true}, {4003, true}, {4100, false}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(r->scene->instances[i].model[11], expected[i].z) << i;
        EXPECT_EQ(r->scene->instances[i].mesh_table != nullptr, expected[i].table) << i;
        if (expected[i].table) {
            const NimbraSceneMeshTable* t = r->scene->instances[i].mesh_table;
            // The instance only points at its table, so the table has to lie in the renderer's own
            // array, where it outlives the submit call.
            EXPECT_GE(t, &r->scene_tables[0]);
            EXPECT_LT(t, &r->scene_tables[VEK_FLIGHT_SCENE_TABLES]);
        }
    }
    // Tables are handed out in queue order, so entry 0 belongs to the object at 4001, whose
    // component 1 is hidden.
    EXPECT_EQ(r->scene_tables_used, 3u);
    EXPECT_EQ(r->scene_tables[0].visibility[1], 0.0f);  // the hidden component
    ASSERT_EQ(r->scene->caster_count, 1);
    EXPECT_EQ(r->scene->casters[0].model[11], -4100.0f);
    EXPECT_EQ(r->scene->casters[0].no_history, 0u);
}

TEST_F(FlightFrame, ProjectileBasisAndWidthFloor)
{
    source.scene_models = true;
    source.projectile_emissive_strength = 3.5f;
    ASSERT_NE(init(&source), nullptr);
    NimbraSceneMesh* bolt = fake_mesh(140, 0.1f);
    auto s = own_snapshot();
    camera_for(s.get());
    build_camera(s.get());
    const int32_t size[2] = {64, 48};
    const float eye[3] = {0.0f, 0.0f, 0.0f};
    // The axes are the columns of the row-major matrix: column c has its elements at c, 4 + c and
    // 8 + c. Column 3, elements 3, 7 and 11, is the position.
    auto column = [](const float m[16], int c, float out[3]) {
        for (int i = 0; i < 3; ++i) out[i] = m[4 * i + c];
    };
    auto length = [](const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); };

    // End-on: flying straight at the eye; the side axis still exists.
    VekSnapshotFlight* end_on = add_flight(s.get(), 1, 6, 140, 0, 0, 500);
    // A quaternion for a turn by an angle holds the cosine and sine of half of it; for 90 degrees
    // both are sqrt(0.5). This turns the travel axis y into the line of sight.
    const float h = std::sqrt(0.5f);
    end_on->orientation[0] = h;  // a quarter turn about x: the travel direction along z
    end_on->orientation[1] = h;
    NimbraSceneMeshInstance in;
    VekFlightRenderer_BuildInstance(r, &in, &r->scene_meshes[140], end_on, camera.view_proj, eye, camera.origin,
                                    nullptr, 0, false, nullptr, size);
    float s_axis[3], f_axis[3], u_axis[3];
    column(in.model, 0, s_axis);
    column(in.model, 1, f_axis);
    column(in.model, 2, u_axis);
    // Line of sight and travel direction are parallel here, so their cross product has no length
    // and normalising it would give NaN. The side axis must still be finite, longer than 1 and at
    // right angles to the travel axis.
    for (float v : in.model) EXPECT_TRUE(std::isfinite(v));
    EXPECT_GT(length(s_axis), 1.0f);
    EXPECT_NEAR(length(f_axis), 40.96f, 1e-3f);
    EXPECT_NEAR(length(u_axis), 40.96f, 1e-3f);
    EXPECT_NEAR(std::fabs(f_axis[2]), 40.96f, 1e-3f);
    EXPECT_NEAR(s_axis[0] * f_axis[0] + s_axis[1] * f_axis[1] + s_axis[2] * f_axis[2], 0.0f, 1e-2f);
    EXPECT_EQ(in.velocity_stamp, 1);
    EXPECT_EQ(in.flags, 3);
    EXPECT_EQ(in.shading_value, 3.5f);
    EXPECT_EQ(in.model[11], 500.0f);

    // Side-on at growing distances: near ones keep the model width, far ones are held
    // at 1.25 pixels.
    VekSnapshotFlight* side = add_flight(s.get(), 2, 6, 140, 0, 0, 0);
    const float* vp = camera.view_proj;
    for (int32_t z : {200, 2000, 20000, 200000}) {
        side->z = z;
        VekFlightRenderer_BuildInstance(r, &in, &r->scene_meshes[140], side, vp, eye, camera.origin, nullptr, 1,
                                        false, nullptr, size);
        column(in.model, 0, s_axis);
        // The side axis is a direction, so only the first three elements of a matrix row apply to
        // it, divided by the w of the bolt's position. Half the target size, 32 and 24, then turns
        // clip units into pixels.
        const float w = vp[14] * (float)z + vp[15];
        // Pixels of half the model's x extent along the side axis.
        const float half = (bolt->bounds_max[0] - bolt->bounds_min[0]) * 0.5f;
        const float px = (vp[0] * s_axis[0] + vp[1] * s_axis[1] + vp[2] * s_axis[2]) / w * 32.0f * half;
        const float py = (vp[4] * s_axis[0] + vp[5] * s_axis[1] + vp[6] * s_axis[2]) / w * 24.0f * half;
        const float pixels = std::sqrt(px * px + py * py);
        // The width the bolt would have with an unstretched side axis of 40.96. If that is 0.5
        // pixels, the axis has to grow 2.5 times to reach 1.25; from 1.25 on it has to stay at
        // 40.96.
        const float natural = pixels * 40.96f / length(s_axis);
        if (natural < 1.25f) {
            EXPECT_NEAR(pixels, 1.25f, 1e-4f) << z;
        } else {
            EXPECT_NEAR(length(s_axis), 40.96f, 1e-3f) << z;
        }
    }
    // The side axis is still the one of the last round, z = 200000. Being longer than 40.96, it
    // proves that the width floor was really reached there.
    EXPECT_GT(std::sqrt(s_axis[0] * s_axis[0] + s_axis[1] * s_axis[1] + s_axis[2] * s_axis[2]), 40.96f);
}

TEST_F(FlightFrame, VariantsAndHistory)
{
    source.scene_models = true;
    ASSERT_NE(init(&source), nullptr);
    fake_mesh(20, 0.5f, 3);
    fake_mesh(21, 0.5f, 0);
    fake_mesh(140, 0.1f);
    auto prev = own_snapshot();
    add_flight(prev.get(), 1, 1, 20, 100, 0, 4000);
    add_flight(prev.get(), 3, 6, 140, 0, 50, 3000);
    auto s = own_snapshot();
    camera_for(s.get());
    build_camera(s.get());
    const int32_t size[2] = {64, 48};
    const float eye[3] = {0, 0, 0};
    VekSnapshotFlight* craft = add_flight(s.get(), 1, 1, 20, 0, 0, 4000);
    VekSnapshotFlight* fresh = add_flight(s.get(), 2, 1, 20, 0, 0, 4000);
    VekSnapshotFlight* bolt = add_flight(s.get(), 3, 6, 140, 0, 0, 3000);
    // The previous bolt has the identity orientation, so this quarter turn about z makes the two
    // bases differ and shows which one the previous transform is built from.
    bolt->orientation[0] = std::sqrt(0.5f);
    bolt->orientation[3] = std::sqrt(0.5f);
    VekFlightMotionHistory history;
    VekFlightRenderer_MatchObjects(prev.get(), s.get(), &history);
    ASSERT_EQ(history.match[0], 0);
    ASSERT_EQ(history.match[1], -1);
    ASSERT_EQ(history.match[2], 1);

    NimbraSceneMeshInstance in;
    const struct {
        uint8_t variant;
        uint32_t species;
        uint32_t expected;
    } variants[] = {{9, 20, 2}, {3, 20, 2}, {2, 20, 2}, {1, 20, 1}, {0, 20, 0}, {9, 21, 0}};
    // The variant is limited to the last one the mesh has: with three variants, 9 and 3 both
    // become 2. A mesh without variants gives 0. The slot passed in decides, as the craft itself
    // stays species 20.
    for (const auto& v : variants) {
        craft->markings_version_copy = v.variant;
        VekFlightRenderer_BuildInstance(r, &in, &r->scene_meshes[v.species], craft, camera.view_proj, eye,
                                        camera.origin, nullptr, 0, false, nullptr, size);
        EXPECT_EQ(in.variant, v.expected) << (int)v.variant << " " << v.species;
    }

    // Found in the previous snapshot: its previous transform.
    VekFlightRenderer_BuildInstance(r, &in, &r->scene_meshes[20], craft, camera.view_proj, eye, camera.origin,
                                    &history, 0, false, nullptr, size);
    EXPECT_EQ(in.no_history, 0u);
    EXPECT_EQ(in.previous_model[3], 100.0f);
    EXPECT_EQ(in.model[3], 0.0f);
    // New in this snapshot: no history.
    VekFlightRenderer_BuildInstance(r, &in, &r->scene_meshes[20], fresh, camera.view_proj, eye, camera.origin,
                                    &history, 1, false, nullptr, size);
    // An object without a predecessor gets its current matrix as the previous one too, so the pair
    // describes no motion, and the flag marks it.
    EXPECT_EQ(in.no_history, 1u);
    EXPECT_EQ(0, std::memcmp(in.previous_model, in.model, sizeof in.model));
    // A projectile keeps its current basis; only its place moves back.
    VekFlightRenderer_BuildInstance(r, &in, &r->scene_meshes[140], bolt, camera.view_proj, eye, camera.origin,
                                    &history, 2, false, nullptr, size);
    EXPECT_EQ(in.no_history, 0u);
    for (int i = 0; i < 16; ++i) {
        // Element 7 is the y position, the one thing that changed between the snapshots, from 50
        // to 0. It is checked after the loop.
        if (i == 7) continue;
        EXPECT_EQ(in.previous_model[i], in.model[i]) << i;
    }
    EXPECT_EQ(in.previous_model[7], 50.0f);
    // Statics never use history.
    VekFlightRenderer_BuildInstance(r, &in, &r->scene_meshes[20], fresh, camera.view_proj, eye, camera.origin,
                                    &history, 1, true, nullptr, size);
    // Index 1 has no match in the history, so it is only the static flag in this call that keeps
    // the mark away.
    EXPECT_EQ(in.no_history, 0u);
    // Without history nothing is marked.
    VekFlightRenderer_BuildInstance(r, &in, &r->scene_meshes[20], fresh, camera.view_proj, eye, camera.origin,
                                    nullptr, 1, false, nullptr, size);
    EXPECT_EQ(in.no_history, 0u);
}

TEST_F(FlightFrame, TargetDisplayInstance)
{
    source.scene_models = true;
    ASSERT_NE(init(&source), nullptr);
    NimbraSceneMesh* empty = fake_mesh(22, 0.5f);
    // The slot counts as prepared but its mesh has nothing to draw, which leads to a different
    // message than a species without a mesh.
    empty->index_count = 0;
    fake_mesh(20, 0.5f);
    auto s = own_snapshot();
    VekSnapshotFlight* target = add_flight(s.get(), 1, 1, 20, 5000, 6000, 7000);
    // Row by row: x and y pass through unchanged, the depth row is the constant 1, and w is z. The
    // eye stands 100 in front of the origin, where the target is expected.
    const float vp[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0};
    const float eye[3] = {0, 0, -100};
    NimbraSceneCamera pip = {};
    pip.orientation[0] = 1.0f;
    pip.half_angle_x = 0.5f;
    pip.half_angle_y = 0.4f;
    ASSERT_TRUE(NimbraScene_Begin(r->pip_scene, &pip));
    EXPECT_TRUE(VekFlightRenderer_SceneAddPipInstance(r, r->pip_scene, s.get(), target, vp, eye));
    ASSERT_EQ(r->pip_scene->instance_count, 1);
    const NimbraSceneMeshInstance& in = r->pip_scene->instances[0];
    // The target is at (5000, 6000, 7000) in the world but at the origin in its own display, so
    // the display's camera does not depend on where the target flies.
    EXPECT_EQ(in.model[3], 0.0f);
    EXPECT_EQ(in.model[7], 0.0f);
    EXPECT_EQ(in.model[11], 0.0f);
    // The display uses the entry behind the VEK_FLIGHT_SCENE_TABLES entries of the main scene, so
    // filling those cannot overwrite it.
    EXPECT_EQ(in.mesh_table, &r->scene_tables[VEK_FLIGHT_SCENE_TABLES]);
    EXPECT_TRUE(VekTest_Boxes().empty());
    target->species = 22;
    EXPECT_FALSE(VekFlightRenderer_SceneAddPipInstance(r, r->pip_scene, s.get(), target, vp, eye));
    EXPECT_EQ(box_text(), "prepared PIP scene mesh has no triangles");
    Nimbra_ResetQuitFlags();
    VekTest_ClearBoxes();
    target->species = 23;
    EXPECT_FALSE(VekFlightRenderer_SceneAddPipInstance(r, r->pip_scene, s.get(), target, vp, eye));
    EXPECT_EQ(box_text(), "flight model source test source: species 23 scene mesh was not prepared");
    target->species = 161;
    EXPECT_FALSE(VekFlightRenderer_SceneAddPipInstance(r, r->pip_scene, s.get(), target, vp, eye));
    // Still the one instance from the start: no mesh without triangles, no unprepared species and
    // no species out of range has been queued.
    EXPECT_EQ(r->pip_scene->instance_count, 1);
}

// --- Mission warm-up and skybox ------------------------------------------------------------------

TEST_F(FlightFrame, ClassicWarmUpOncePerGenerationWithSharedEntries)
{
    // Species 20 and 21 are the same archive entry, 22 another one.
    model_species(20, 0, 0);
    model_species(21, 0, 0);
    model_species(22, 0, 1);
    VekTestFlightInstall install;
    std::string error;
    ASSERT_TRUE(VekTestFlightInstall_Create(&install, {20, 21, 22}, {}, &error)) << error;
    ASSERT_NE(init(VekTestFlightInstall_Source(&install, VEK_TEST_SOURCE_VEK95)), nullptr) << box_text();
    auto s = own_snapshot();
    s->mission_load_generation = 7;
    // The order decides the ownership: 20 comes first, uploads and owns the buffers, and 21 then
    // shares them because its archive entry is the same.
    for (uint16_t species : {20, 21, 22}) s->model_species_array[s->counts[VEK_SNAPSHOT_MODEL_SPECIES]++] = species;
    VekTestLogCapture log;
    ASSERT_TRUE(VekFlightRenderer_WarmFlightSpecies(r, cmd, s.get())) << box_text();
    EXPECT_EQ(log.count("vek.assets: mission generation 7 warmup: "), 1u);
    EXPECT_EQ(r->warmed_generation, 7);
    const VekClassicSpeciesMesh& a = r->classic_meshes[20];
    const VekClassicSpeciesMesh& b = r->classic_meshes[21];
    ASSERT_TRUE(a.ready && b.ready && r->classic_meshes[22].ready);
    EXPECT_EQ(a.owns_buffers, 1);
    EXPECT_EQ(b.owns_buffers, 0);
    EXPECT_EQ(b.mesh_vertex_buffer, a.mesh_vertex_buffer);
    EXPECT_NE(r->classic_meshes[22].mesh_vertex_buffer, a.mesh_vertex_buffer);
    // The built-in projectiles, 150 left out when it has no shape.
    for (uint32_t p = 137; p <= 154; ++p) {
        uint8_t shape[8192];
        // A size of 0 means that there is no shape, and the slot must then stay unready. Asking
        // the shape function makes the check hold for either answer about 150; the other seventeen
        // species must have a shape.
        const bool has = VekFlightMesh_ProjectileShapeBytes(p, shape, sizeof shape) != 0;
        EXPECT_EQ(r->classic_meshes[p].ready, has ? 1 : 0) << p;
        if (p != 150) { EXPECT_TRUE(has) << p; }
    }
    // The same generation again warms nothing.
    NimbraBuffer* kept = a.mesh_vertex_buffer;
    ASSERT_TRUE(VekFlightRenderer_WarmFlightSpecies(r, cmd, s.get()));
    EXPECT_EQ(log.count("warmup"), 1u);
    EXPECT_EQ(r->classic_meshes[20].mesh_vertex_buffer, kept);
    // A new one warms again; releasing the sharing slot leaves the owner's buffers alone
    // (the validation layer would report a destroyed buffer in use).
    s->mission_load_generation = 8;
    ASSERT_TRUE(VekFlightRenderer_WarmFlightSpecies(r, cmd, s.get()));
    EXPECT_EQ(log.count("warmup"), 2u);
    VekFlightRenderer_ReleaseSpeciesMesh(&r->classic_meshes[21]);
    EXPECT_TRUE(r->classic_meshes[20].ready);
    EXPECT_TRUE(VekTest_Boxes().empty());
}

uint32_t no_laser_141(uint32_t species, uint8_t* out, uint32_t capacity)
{
    // Returns size 0 for species 141 and the built-in shape for the rest, so the warm-up meets one
    // failure in the middle of the projectile range.
    return species == 141 ? 0 : VekFlightMesh_ProjectileShapeBytes(species, out, capacity);
}

TEST_F(FlightFrame, ClassicWarmUpFailures)
{
    model_species(20, 0, 0);
    VekTestFlightInstall install;
    std::string error;
    ASSERT_TRUE(VekTestFlightInstall_Create(&install, {20}, {}, &error)) << error;
    ASSERT_NE(init(VekTestFlightInstall_Source(&install, VEK_TEST_SOURCE_VEK95)), nullptr) << box_text();
    auto s = own_snapshot();
    s->mission_load_generation = 1;
    s->model_species_array[s->counts[VEK_SNAPSHOT_MODEL_SPECIES]++] = 20;
    VekFlightRenderer_SetProjectileShapeSource(no_laser_141);
    EXPECT_FALSE(VekFlightRenderer_WarmFlightSpecies(r, cmd, s.get()));
    EXPECT_EQ(box_title(), "Flight Asset Error");
    EXPECT_EQ(box_text(), "VEK95 original flight models: built-in projectile species 141 is invalid");
    // A failed warm-up leaves the generation unmarked at -1, so the next call tries the same one
    // again. Species 140 is ready because the projectiles are prepared in ascending order and the
    // stop comes at 141.
    EXPECT_EQ(r->warmed_generation, -1);
    EXPECT_TRUE(r->classic_meshes[140].ready);

    // A model species without a place in the archives.
    Nimbra_ResetQuitFlags();
    VekTest_ClearBoxes();
    VekFlightRenderer_SetProjectileShapeSource(nullptr);
    // Species 23 was never given an archive and entry through model_species(). The generation is
    // still 1, and the warm-up runs again only because the failure above did not mark it as done.
    s->model_species_array[s->counts[VEK_SNAPSHOT_MODEL_SPECIES]++] = 23;
    EXPECT_FALSE(VekFlightRenderer_WarmFlightSpecies(r, cmd, s.get()));
    EXPECT_EQ(box_text(), "VEK95 original flight models: required model species 23 has no loaded ShipModelData source");
}

TEST_F(FlightFrame, WithoutASourceTheWarmUpSaysSoOnce)
{
    ASSERT_NE(init(&source), nullptr);
    // Taken away only after init(), and put back at the end so that TearDown() shuts down the
    // renderer with the source it was made with.
    r->source = nullptr;
    auto s = own_snapshot();
    s->mission_load_generation = 1;
    EXPECT_FALSE(VekFlightRenderer_WarmFlightSpecies(r, cmd, s.get()));
    EXPECT_EQ(box_title(), "Flight Asset Error");
    EXPECT_EQ(box_text(), "no flight model source: the mission's flight models cannot be prepared");
    Nimbra_ResetQuitFlags();
    VekTest_ClearBoxes();
    // The call fails again but stays silent, so a caller that asks in each frame does not raise a
    // box each time.
    EXPECT_FALSE(VekFlightRenderer_WarmFlightSpecies(r, cmd, s.get()));
    EXPECT_TRUE(VekTest_Boxes().empty());
    r->source = &source;
}

TEST_F(FlightFrame, SkyboxOnlyFromTheRemasteredCatalog)
{
    VekTestFlightInstall install;
    std::string error;
    ASSERT_TRUE(VekTestFlightInstall_Create(&install, {5}, {}, &error)) << error;
    // Battle 2 has an ambient of its own.
    for (int32_t which : {VEK_TEST_SOURCE_VEK95, VEK_TEST_SOURCE_VEK98, VEK_TEST_SOURCE_REMASTERED}) {
        SCOPED_TRACE(which);
        ASSERT_NE(init(VekTestFlightInstall_Source(&install, which)), nullptr) << box_text();
        VekWorldAmbientLibrary library;
        VekFlightPbr_GetWorldAmbientLibrary(&library);
        // The ambient of battle 2 sits at index 3, one further than the battle's number, and its
        // bit in present has to be set as well.
        library.present |= 1u << 3;
        library.entries[3].vectors[0][0] = 0.25f;
        VekFlightPbr_SetWorldAmbientLibrary(&library);
        VekTestLogCapture log;
        ASSERT_TRUE(VekFlightRenderer_RefreshSkybox(r, cmd, 2)) << box_text();
        EXPECT_EQ(VekFlightPbr_GetActiveBattle(), 2);
        EXPECT_EQ(r->skybox_battle, 2);
        if (which == VEK_TEST_SOURCE_REMASTERED) {
            EXPECT_NE(r->skybox, nullptr);
            EXPECT_TRUE(log.contains("vek.flight: skybox loaded: remaster/sky/stars.ktx2 (battle=2)"));
        } else {
            EXPECT_EQ(r->skybox, nullptr);
            EXPECT_FALSE(log.contains("skybox"));
        }
        // The same battle keeps its cube; the ambient is chosen every time.
        NimbraTexture* cube = r->skybox;
        // Setting the library puts the active battle back to -1, which makes the next refresh
        // visible: the battle has to become 2 again while the cube pointer stays the same.
        VekFlightPbr_SetWorldAmbientLibrary(&library);
        EXPECT_EQ(VekFlightPbr_GetActiveBattle(), -1);
        ASSERT_TRUE(VekFlightRenderer_RefreshSkybox(r, cmd, 2));
        EXPECT_EQ(VekFlightPbr_GetActiveBattle(), 2);
        EXPECT_EQ(r->skybox, cube);
        // Each round makes a renderer of its own, so this one is shut down here. The null keeps
        // TearDown() from shutting it down a second time.
        VekFlightRenderer_Shutdown(r);
        r = nullptr;
    }
    EXPECT_TRUE(VekTest_Boxes().empty());
}

TEST_F(FlightFrame, MissingSkyboxFileIsFatal)
{
    VekTestFlightInstall install;
    std::string error;
    ASSERT_TRUE(VekTestFlightInstall_Create(&install, {5}, {}, &error)) << error;
    // The file is there but holds no cube texture. It is reported like one that cannot be loaded,
    // and no texture may be left in the renderer.
    install.tmp98->write("data/remaster/sky/stars.ktx2", "not a cube");
    ASSERT_NE(init(VekTestFlightInstall_Source(&install, VEK_TEST_SOURCE_REMASTERED)), nullptr);
    EXPECT_FALSE(VekFlightRenderer_RefreshSkybox(r, cmd, 1));
    EXPECT_EQ(box_title(), "Flight Asset Error");
    EXPECT_EQ(box_text(), "cannot load required ASSET/remaster/sky/stars.ktx2");
    EXPECT_EQ(r->skybox, nullptr);
}

// --- Frames ----------------------------------------------------------------------------------------

TEST_F(FlightFrame, LoadingSnapshotPreparesNothing)
{
    ASSERT_NE(init(&source), nullptr);
    auto s = own_snapshot();
    s->scene_kind = VEK_SCENE_FLIGHT_LOADING;
    VekGpuRecorder recorder;
    EXPECT_TRUE(VekFlightRenderer_PrepareFrame(r, cmd, nullptr, s.get(), 16667, 1000, false));
    EXPECT_TRUE(recorder.commands().empty());
    EXPECT_EQ(r->frame_snapshot, nullptr);
    EXPECT_TRUE(VekFlightRenderer_PrepareFrame(r, cmd, nullptr, nullptr, 16667, 1000, false));
    // A loading scene or a null snapshot is no error and returns true, but a null command buffer
    // returns false. Rendering then returns false, because no frame has been prepared.
    EXPECT_FALSE(VekFlightRenderer_PrepareFrame(r, nullptr, nullptr, s.get(), 16667, 1000, false));
    EXPECT_FALSE(VekFlightRenderer_RenderFrame(r, cmd));
}

TEST_F(FlightFrame, ClassicTargetDisplayWithoutTargetIsItsClearColour)
{
    model_species(20, 0, 0);
    VekTestFlightInstall install;
    std::string error;
    ASSERT_TRUE(VekTestFlightInstall_Create(&install, {20}, {}, &error)) << error;
    // A scene colour format that reads back.
    ASSERT_NE(init(VekTestFlightInstall_Source(&install, VEK_TEST_SOURCE_VEK95), NIMBRA_TEXTURE_FORMAT_RGBA16F),
              nullptr)
        << box_text();
    auto s = own_snapshot();
    camera_for(s.get());
    s->mission_load_generation = 1;
    s->model_species_array[s->counts[VEK_SNAPSHOT_MODEL_SPECIES]++] = 20;
    // Entry 48 clears the target display and 251 the main scene, so the two values show which one
    // was used. 0xFF, 0x80 and 0x40 become 1.0, 0.2159 and 0.0513 in linear light.
    s->palette[48] = 0xFFFF8040u;
    s->palette[251] = 0xFF102030u;
    add_flight(s.get(), 1, 1, 20, 0, 0, 3000);
    add_flight(s.get(), 2, 1, 20, 0, 0, 3000);
    add_static(s.get(), 0, 8, 20, 3000);
    // Even with the model flag off, the static takes a table entry: 2 flight objects + 2 statics =
    // 4, and the target's entry follows at index 4.
    add_static(s.get(), 1, 8, 20, 3000)->model_flag = 0;
    VekGpuRecorder recorder;
    ASSERT_TRUE(VekFlightRenderer_PrepareFrame(r, cmd, nullptr, s.get(), 16667, 1000, false)) << box_text();
    // Classic meshes: every flight and static object, then the target entry.
    EXPECT_EQ(r->mesh_table_count, 4);
    EXPECT_EQ(r->mesh_table_pip_index, 4);
    ASSERT_EQ(VekFlightRenderer_PipTexture(r), Nimbra_RenderTargetGetTexture(r->pip_color));
    EXPECT_EQ(recorder.commands_starting("push Flight PIP (CMD CRT)").size(), 1u);
    EXPECT_TRUE(VekFlightRenderer_RenderFrame(r, cmd));
    ASSERT_TRUE(Nimbra_SubmitCommandBuffer(cmd));
    // The buffer has been submitted, so TearDown() must not cancel it. The wait below is needed
    // before the pixels can be read.
    cmd = nullptr;
    Nimbra_WaitForGpuIdle();
    std::vector<uint16_t> pixels(512 * 384 * 4);
    ASSERT_TRUE(Nimbra_ReadRenderTargetRawPixels(r->pip_color, pixels.data(), (uint32_t)(pixels.size() * 2), 512 * 8));
    // The four corners and the centre, 512 x 192 + 256. The tolerances leave room for the steps of
    // a half float, about 1.2e-4 near 0.216 and 3.1e-5 near 0.051.
    for (int at : {0, 511, 512 * 383, 512 * 384 - 1, 512 * 192 + 256}) {
        EXPECT_NEAR(half(pixels[4 * at + 0]), 1.0f, 1e-3f) << at;
        EXPECT_NEAR(half(pixels[4 * at + 1]), 0.2158605f, 2e-4f) << at;
        EXPECT_NEAR(half(pixels[4 * at + 2]), 0.0512695f, 5e-5f) << at;
        EXPECT_NEAR(half(pixels[4 * at + 3]), 1.0f, 1e-3f) << at;
    }
}

// The mission warm-up (here in the first frame) makes every pipeline the flight's
// frames bind; a settings change that needs others (the sun's shadow turned on) makes
// them at the change (SSAO, temporal upscaling too), as does a resize (a new scene), and
// the frames after make none; a change that needs no other pipeline (the shutter) makes
// none.
TEST_F(FlightFrame, PipelinesAreMadeByTheWarmUpAndAtTheSettingsChangeThatNeedsThem)
{
    VekTestFlightInstall install;
    std::string error;
    ASSERT_TRUE(VekTestFlightInstall_Create(&install, {20}, {}, &error)) << error;
    settings.ssao.quality = 0;
    settings.shadows.mode = 0;
    ASSERT_NE(init(VekTestFlightInstall_Source(&install, VEK_TEST_SOURCE_VEK98)), nullptr) << box_text();
    auto s = own_snapshot();
    camera_for(s.get());
    s->mission_load_generation = 1;
    s->model_species_array[s->counts[VEK_SNAPSHOT_MODEL_SPECIES]++] = 20;
    s->light_direction[0] = 0.6f;
    s->light_direction[1] = -0.8f;
    add_flight(s.get(), 1, 1, 20, 0, 0, 3000);
    add_flight(s.get(), 2, 1, 20, 400, 0, 2600);
    auto prev = own_snapshot(s.get());
    uint64_t now = 1000000;
    // Runs one whole frame and returns how many pipelines it made. The previous snapshot stays one
    // frame behind and the clock moves on by 40 ms. All frames are recorded into the fixture's one
    // command buffer, which this test does not submit.
    auto frame = [&]() {
        s->flight_frame += 1;
        prev->flight_frame = s->flight_frame - 1;
        now += 40000;
        const uint64_t before = Nimbra_GpuPipelinesCreated();
        EXPECT_TRUE(VekFlightRenderer_PrepareFrame(r, cmd, prev.get(), s.get(), 16667, now, false)) << box_text();
        EXPECT_TRUE(VekFlightRenderer_RenderFrame(r, cmd));
        return Nimbra_GpuPipelinesCreated() - before;
    };
    EXPECT_GT(frame(), 0u) << "the warm-up";
    EXPECT_EQ(frame(), 0u);
    // Each row is a complete set of settings, so the change under test is its difference from the
    // row above. The shadow, for instance, is still on in the shutter row, and turning it off
    // afterwards needs no new pipeline.
    const struct {
        const char* what;
        uint8_t shadows;
        float shutter;
        bool makes;
        int32_t ssao, temporal, blur;  // SSAO's quality, the temporal mode, motion blur's quality
    } changes[] = {
        {"the shadow on", 1, 0.75f, true, 0, 0, 1},
        {"the shutter", 1, 0.5f, false, 0, 0, 1},
        {"the shadow off", 0, 0.5f, false, 0, 0, 1},
        // The second qualities of motion blur and SSAO bind the pipelines of the first.
        {"motion blur's second quality", 0, 0.5f, false, 0, 0, 2},
        {"SSAO on", 0, 0.5f, true, 1, 0, 2},
        {"SSAO's second quality", 0, 0.5f, false, 2, 0, 2},
        {"temporal upscaling", 0, 0.5f, true, 2, 1, 2},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        // The counter is read around the settings call alone. The frames after it must add
        // nothing, whether or not the change itself made pipelines.
        const uint64_t before = Nimbra_GpuPipelinesCreated();
        ASSERT_TRUE(VekFlightRenderer_ApplyQuality(r, c.ssao, c.shadows, 2048, c.temporal, 0.5f, c.blur, c.shutter, 1));
        EXPECT_EQ(Nimbra_GpuPipelinesCreated() > before, c.makes);
        EXPECT_EQ(frame(), 0u);
        EXPECT_EQ(frame(), 0u);
    }
    const uint64_t before = Nimbra_GpuPipelinesCreated();
    ASSERT_TRUE(VekFlightRenderer_EnsureOutputSize(r, 80, 60));
    EXPECT_GT(Nimbra_GpuPipelinesCreated(), before) << "the resized scene's";
    EXPECT_EQ(frame(), 0u);
    EXPECT_TRUE(VekTest_Boxes().empty()) << box_text();
}

TEST_F(FlightFrame, SceneModelFrameGates)
{
    VekTestFlightInstall install;
    std::string error;
    ASSERT_TRUE(VekTestFlightInstall_Create(&install, {20}, {}, &error)) << error;
    // Has to be set before init(), which receives the settings. The check after it makes sure that
    // mode 2 is really in force, since the cases below compare with it.
    settings.temporal_mode = 2;
    ASSERT_NE(init(VekTestFlightInstall_Source(&install, VEK_TEST_SOURCE_REMASTERED)), nullptr) << box_text();
    ASSERT_EQ(r->temporal.mode, 2);
    auto s = own_snapshot();
    camera_for(s.get());
    s->mission_load_generation = 1;
    s->model_species_array[s->counts[VEK_SNAPSHOT_MODEL_SPECIES]++] = 20;
    add_flight(s.get(), 1, 1, 20, 0, 0, 3000);
    add_flight(s.get(), 2, 1, 20, 0, 0, 3000);
    add_static(s.get(), 0, 8, 20, 3000);
    s->backdrops.draw = 1;
    s->palette[251] = 0xFF203040u;
    // A target whose species has no scene mesh: the classic path.
    s->cockpit.pip_valid = 1;
    s->cockpit.pip_target = 2;
    // Species 21 has no scene mesh, which sends the target display down the classic path. Flag 8
    // keeps the object out of the main scene, where an unprepared species would raise an error
    // box.
    s->flight_array[1].species = 21;
    s->flight_array[1].flags = 8;
    auto prev = own_snapshot(s.get());
    prev->flight_frame = s->flight_frame - 1;
    // The first frame resets the history because it has no predecessor, the deltas 0 and 300000
    // because they lie outside 1 to 250000. The zeros in the hyperspace rows are not compared, as
    // a nonzero state turns the temporal mode off.
    struct Case {
        const char* what;
        int32_t delta;
        uint8_t state;
        bool paused;
        float frame_ms;
        int32_t reset;
        bool sky;
    } cases[] = {
        {"first frame", 16667, 0, false, 16.667f, 1, true},
        {"next frame", 20000, 0, false, 20.0f, 0, true},
        {"delta 0", 0, 0, false, 16.6667f, 1, true},
        {"delta 300000", 300000, 0, false, 16.6667f, 1, true},
        {"paused", 16667, 0, true, 16.667f, 0, true},
        {"hyperspace 5", 16667, 5, false, 0.0f, 0, false},
        {"hyperspace 4", 16667, 4, false, 0.0f, 0, true},
    };
    uint64_t now = 1000000;
    const VekSnapshot* previous = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s->hyperspace.flag = c.state;
        // Both snapshots get the same state, since a difference would disqualify the previous one
        // as history.
        prev->hyperspace.flag = c.state;
        now += 40000;
        s->flight_frame += 1;
        prev->flight_frame = s->flight_frame - 1;
        ASSERT_TRUE(VekFlightRenderer_PrepareFrame(r, cmd, previous, s.get(), c.delta, now, c.paused)) << box_text();
        EXPECT_EQ(r->mesh_table_count, 2);  // flight objects only with scene models
        EXPECT_EQ(VekFlightRenderer_PipTexture(r), Nimbra_RenderTargetGetTexture(r->pip_color));
        EXPECT_EQ(r->scene->sky_cube, c.sky ? r->skybox : nullptr);
        EXPECT_NE(r->skybox, nullptr);
        EXPECT_EQ(r->scene->temporal.mode, c.state ? 0u : 2u);
        if (!c.state) {
            EXPECT_FLOAT_EQ(r->scene->temporal.frame_time_ms, c.frame_ms);
            EXPECT_EQ(r->scene->temporal.reset_history, c.reset);
        }
        if (previous && !c.paused) {
            // 0.75 is the shutter and 40000 the clock's step from one frame to the next, which
            // gives 0.6. The strength follows the clock and not the case's delta, which is 0 or
            // 300000 in two of the rows.
            EXPECT_FLOAT_EQ(r->scene->post.motion_blur_strength, 0.75f * 32000.0f / 40000.0f);
        } else if (c.paused) {
            EXPECT_EQ(r->scene->post.motion_blur_strength, 0.0f);
        }
        float clear[4];
        VekFlightRenderer_PaletteLinear(s->palette[251], clear);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(r->scene->clear_color[i], clear[i]) << i;
        EXPECT_EQ(r->scene->hooks[3].fn, VekFlightRenderer_SceneHookBeforeOpaque);
        EXPECT_EQ(r->scene->hooks[0].fn, VekFlightRenderer_SceneHookAfterOpaque);
        EXPECT_EQ(r->scene->hooks[5].fn, VekFlightRenderer_SceneHookAfterUpscale);
        EXPECT_TRUE(VekFlightRenderer_RenderFrame(r, cmd));
        previous = prev.get();
        // With this set, a pause would keep the blur; it is cleared so that the paused case can
        // expect a strength of 0.
        r->motion_blur.pause_keep_blur = 0;
    }
    // A target with a scene mesh: the target display is a scene.
    s->flight_array[1].species = 20;
    // Only the species has changed. The object is still flagged out of the main scene, yet its
    // display now comes from the separate target scene and no longer from the classic colour
    // target.
    ASSERT_TRUE(VekFlightRenderer_PrepareFrame(r, cmd, previous, s.get(), 16667, now + 1000, false));
    EXPECT_EQ(VekFlightRenderer_PipTexture(r), NimbraScene_ColorTexture(r->pip_scene));
    EXPECT_TRUE(VekFlightRenderer_RenderFrame(r, cmd));
    EXPECT_TRUE(VekTest_Boxes().empty()) << box_text();
}
