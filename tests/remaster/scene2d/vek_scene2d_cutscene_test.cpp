/*
 * Exercises the replacement of a film's 2D actors by image files, from manifest lookup through
 * upload to the recorded sprites, and the building of actor views from the game snapshot. The GPU
 * fixture writes a small resource tree to a temporary directory, opens a cutscene on it, and then
 * separates preparation, which uploads images, from recording, which uses just what is already
 * there. The snapshot fixture needs no GPU: it opens a tick, lets the test add records, and reads
 * views after the tick is finalised. Snapshot state is global, so tests that touch it reset it
 * before and after.
 */
#include "remaster/scene2d/vek_scene2d_cutscene.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "services/vek_snapshot.h"
#include "assets/image_cache.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/gpu_env.h"
#include "remaster/scene2d/support/scene2d_fixtures.h"
#include "remaster/scene2d/support/scene2d_gpu_test.h"
#include "remaster/scene2d/vek_remaster_snapshot.h"
#include "scene/draw_list2d.h"
#include "scene/scene3d.h"
#include "scene/support/draw_target.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

namespace {

// Builds a visible, motionless 16 x 16 actor at (10, 10): the previous position equals the current
// one, and a scale of 256 means unscaled. The frame spans the whole 320 x 200 source.
VekScene2dActorView view(const char* name, int16_t entry, int16_t state)
{
    VekScene2dActorView v;
    std::memset(&v, 0, sizeof(v));
    // strncpy pads a short name with zeros but adds no terminator when the name fills the field,
    // which is the form the lookup has to accept.
    std::strncpy(v.name, name, sizeof(v.name));
    v.entry = entry;
    v.state = state;
    v.x = 10;
    v.y = 10;
    v.width = 16;
    v.height = 16;
    v.scale_x = v.scale_y = 256;
    v.prev_x = 10;
    v.prev_y = 10;
    v.flags = VEK_SCENE2D_ACTOR_VISIBLE;
    v.frame_x2 = 320;
    v.frame_y2 = 200;
    return v;
}

class Scene2dCutscene : public VekScene2dGpuTest {
protected:
    void SetUp() override
    {
        VekScene2dGpuTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // tested here before anything relies on the GPU.
        if (HasFatalFailure()) return;
        res = tmp.at("res");
        // The tree must exist before the cutscene is opened below. The actors cover a single
        // sprite, numbered frames, an atlas, a sprite whose file is never written, and an actor
        // hidden by its manifest entry.
        tmp.write("res/SCENE/films/intro/manifest.yaml", R"(complete: 1
actors:
  LOGO: {sprite: logo}
  WALK: {frames: walk}
  SHEET: {atlas: sheet}
  GONE: {sprite: gone}
  HIDDEN: {sprite: logo, hide: 1}
)");
        // This manifest lacks the complete mark; the tests below expect its bundle to draw nothing
        // and to answer no to the queries.
        tmp.write("res/SCENE/films/draft/manifest.yaml", "actors:\n  LOGO: {sprite: logo}\n");
        ASSERT_TRUE(VekScene2dTest_WriteSprite(tmp.at("res/SCENE/sprites/logo.ktx2"), 4, 4, 0xFF0000FFu));
        ASSERT_TRUE(VekScene2dTest_WriteSprite(tmp.at("res/SCENE/atlas/walk/frame_00.ktx2"), 4, 4, 0x00FF00FFu));
        ASSERT_TRUE(VekScene2dTest_WriteSprite(tmp.at("res/SCENE/atlas/walk/frame_07.ktx2"), 8, 4, 0x0000FFFFu));
        ASSERT_TRUE(VekScene2dTest_WriteSprite(tmp.at("res/SCENE/atlas/sheet.ktx2"), 64, 32, 0xFFFFFFFFu));
        // Three cells starting at x 0, 16 and 32, so the x of a resolved cell tells which one was
        // picked.
        tmp.write("res/SCENE/atlas/sheet.yaml", R"(atlas: {w: 64, h: 32}
frames:
  - {x: 0, y: 0, w: 16, h: 16}
  - {x: 16, y: 0, w: 16, h: 16}
  - {x: 32, y: 16, w: 32, h: 16}
)");
        ASSERT_TRUE(NimbraVfs_SetRoot(Nimbra_GetVfs(), 3, res.c_str()));
        cutscene = VekScene2dCutscene_Init(res.c_str(), "");
        ASSERT_NE(cutscene, nullptr);
        list = NimbraDrawList_Create(64);
    }
    // The list and the cutscene are released while the base fixture still stands, in the reverse
    // order of SetUp.
    void TearDown() override
    {
        NimbraDrawList_Destroy(list);
        VekScene2dCutscene_Shutdown(cutscene);
        VekScene2dGpuTest::TearDown();
    }
    std::vector<NimbraDrawListRecord> record(const std::vector<VekScene2dActorView>& views, const char* film = "intro")
    {
        NimbraDrawList_Begin(list, nullptr, 1920, 1080, 0, nullptr);
        VekScene2dCutscene_RecordActors(cutscene, list, 1920, 1080, "SCENE", film, 0, views.data(),
                                        (int32_t)views.size());
        return VekScene2dTest_Records(list);
    }
    // Uploads are recorded into a command buffer and waited for, so a record() that follows finds
    // the textures finished.
    void prep(const std::vector<VekScene2dActorView>& views)
    {
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_NE(cmd, nullptr);
        VekScene2dCutscene_PrepUploads(cutscene, cmd, "SCENE", "intro", 0, views.data(), (int32_t)views.size());
        ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    }

    VekTempDir tmp;
    std::string res;
    VekScene2dCutscene* cutscene = nullptr;
    NimbraDrawList* list = nullptr;
};

TEST_F(Scene2dCutscene, ResolvesFramesAndAtlasCells)
{
    const VekScene2dBundle* b = VekScene2dCutscene_FindBundle(cutscene, "SCENE", "intro");
    ASSERT_NE(b, nullptr);
    struct Case {
        const char* name;
        int16_t state;
        const char* path;
        bool atlas;
        float cell_x;
    };
    // The state selects the image. Negative states fall back to the first frame or cell. Frame
    // files take at least two digits, so 7 gives frame_07 and 123 gives frame_123; that file isn't
    // on disk, which shows that resolving doesn't look for it. Atlas states past the end hold at
    // the last cell: 9 gives the third one, at x 32. A single sprite ignores the state.
    const Case cases[] = {
        {"WALK", -3, "/SCENE/atlas/walk/frame_00.ktx2", false, 0},
        {"WALK", 7, "/SCENE/atlas/walk/frame_07.ktx2", false, 0},
        {"WALK", 123, "/SCENE/atlas/walk/frame_123.ktx2", false, 0},
        {"LOGO", 5, "/SCENE/sprites/logo.ktx2", false, 0},
        {"SHEET", 1, "/SCENE/atlas/sheet.ktx2", true, 16},
        {"SHEET", 9, "/SCENE/atlas/sheet.ktx2", true, 32},
        {"SHEET", -1, "/SCENE/atlas/sheet.ktx2", true, 0},
    };
    for (const Case& c : cases) {
        const VekScene2dActorView v = view(c.name, 0, c.state);
        VekScene2dResolvedActor r;
        ASSERT_TRUE(VekScene2dCutscene_ResolveActor(b, &v, 0, &r)) << c.name << " " << c.state;
        EXPECT_EQ(std::string(r.path), res + c.path) << c.name << " " << c.state;
        EXPECT_EQ(r.atlas, c.atlas) << c.name;
        EXPECT_EQ(r.cell[0], c.cell_x) << c.name << " " << c.state;
    }
    VekScene2dResolvedActor r;
    const VekScene2dActorView hidden = view("HIDDEN", 0, 0), unknown = view("NOBODY", 0, 0);
    EXPECT_FALSE(VekScene2dCutscene_ResolveActor(b, &hidden, 0, &r));
    EXPECT_FALSE(VekScene2dCutscene_ResolveActor(b, &unknown, 0, &r));
    // An eight-character name needs no terminator.
    VekScene2dActorView eight = view("LOGO", 0, 0);
    // All eight bytes are used, so a lookup that compared just the length of the manifest's LOGO
    // would wrongly match here.
    std::memcpy(eight.name, "LOGOLOGO", 8);
    EXPECT_FALSE(VekScene2dCutscene_ResolveActor(b, &eight, 0, &r));
}

TEST_F(Scene2dCutscene, RecordingDrawsOnlyWhatPreparationUploaded)
{
    const std::vector<VekScene2dActorView> views = {view("LOGO", 0, 0), view("WALK", 0, 7)};
    EXPECT_TRUE(record(views).empty());
    prep(views);
    std::vector<NimbraDrawListRecord> out = record(views);
    ASSERT_EQ(out.size(), 2u);
    // The cutscene's own cache is asked for the same path, so the recorded texture can be compared
    // by identity.
    const NimbraCachedImage* logo =
        NimbraImageCache_Load(VekScene2dCutscene_Assets(cutscene), nullptr, (res + "/SCENE/sprites/logo.ktx2").c_str());
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(out[0].texture, logo->texture);
    // The 320 x 200 source fills the height of 1920 x 1080 as a 1440 pixel wide picture with 240
    // pixels left free at each side. One source pixel is 4.5 wide, so x 10 lands at 240 + 45 = 285
    // and width 16 becomes 72.
    EXPECT_FLOAT_EQ(out[0].payload.sprite.dest[0], 240.0f + 45.0f);
    EXPECT_FLOAT_EQ(out[0].payload.sprite.dest[2], 72.0f);
    // The state picks the frame file; a state without an uploaded frame draws nothing.
    EXPECT_NE(out[1].texture, logo->texture);
    EXPECT_TRUE(record({view("WALK", 0, 3)}).empty());

    // Invisible or empty views, an incomplete bundle or a mismatching source draw nothing.
    VekScene2dActorView invisible = views[0];
    invisible.flags = 0;
    VekScene2dActorView flat = views[0];
    flat.height = 0;
    EXPECT_TRUE(record({invisible, flat}).empty());
    EXPECT_TRUE(record(views, "draft").empty());
    NimbraDrawList_Begin(list, nullptr, 1920, 1080, 0, nullptr);
    VekScene2dCutscene_RecordActorsInSource(cutscene, list, 1920, 1080, 640, 480, 0, "SCENE", "intro", 0,
                                            views.data(), 2);
    EXPECT_EQ(list->record_count, 2);  // the bundle declares no source space: any matches
    // The draft bundle declares no source size either, yet it doesn't match: an incomplete bundle
    // is turned down whatever the source.
    EXPECT_FALSE(VekScene2dCutscene_BundleMatchesSource(cutscene, "SCENE", "draft", 320, 200, 1));
    EXPECT_TRUE(VekScene2dCutscene_BundleMatchesSource(cutscene, "SCENE", "intro", 320, 200, 1));
    EXPECT_TRUE(VekScene2dCutscene_BundleIsOpaque(cutscene, "SCENE", "intro"));
    EXPECT_FALSE(VekScene2dCutscene_BundleIsOpaque(cutscene, "SCENE", "draft"));
    EXPECT_TRUE(VekScene2dCutscene_ActorHasManifest(cutscene, "SCENE", "intro", "WALK", 4));
    EXPECT_FALSE(VekScene2dCutscene_ActorHasManifest(cutscene, "SCENE", "draft", "LOGO", 4));
    EXPECT_EQ(std::string(VekScene2dCutscene_RemasterDir(cutscene)), res);
}

TEST_F(Scene2dCutscene, MissesAreReportedOnceUpToTheCap)
{
    VekTestLogCapture log;
    std::vector<VekScene2dActorView> views;
    // The entry number makes each miss distinct, giving 70 different ones under a single name; the
    // view added after the loop repeats entry 0.
    for (int16_t i = 0; i < 70; ++i) views.push_back(view("NOBODY", i, 0));
    views.push_back(view("NOBODY", 0, 0));
    // A view whose actor resolves but whose file is missing is no miss.
    std::vector<VekScene2dActorView> first(views.begin(), views.begin() + 64);
    first.push_back(view("WALK", 0, 5));
    first.push_back(view("GONE", 0, 0));
    prep(first);
    EXPECT_EQ(log.count("vek.assets: manifest miss: bundle=SCENE/intro actor=NOBODY entry="), 64u);
    EXPECT_TRUE(log.contains("vek.assets: manifest miss: bundle=SCENE/intro actor=NOBODY entry=63"));
    EXPECT_EQ(log.count("dedup cap"), 0u);
    // Entries 0 to 63 were reported above and stay silent. Entry 64 is the first new one past the
    // cap and brings the single suppression message; entries 65 to 69 and the whole second pass
    // add nothing. That message writes manifest-miss with a hyphen, so the count of real misses
    // below doesn't include it.
    prep(views);
    prep(views);
    EXPECT_EQ(log.count("manifest miss: bundle"), 64u);
    EXPECT_FALSE(log.contains("entry=64"));
    EXPECT_EQ(log.count("vek.cutscene: manifest-miss dedup cap (64) reached; further warnings suppressed"), 1u);
}

TEST_F(Scene2dCutscene, OverridesStandInForFiles)
{
    const std::string path = res + "/SCENE/sprites/logo.ktx2";
    VekTestTarget stand_in = VekTestTarget_Create(8, 8);
    ASSERT_NE(stand_in.target, nullptr);
    NimbraTexture* texture = Nimbra_RenderTargetGetTexture(stand_in.target);
    // The override is keyed by the full path the actor resolves to. Nothing was prepared in this
    // test, so a recorded sprite can come only from the override.
    VekScene2dCutscene_TextureOverride(cutscene, path.c_str(), texture, 8, 8);
    std::vector<NimbraDrawListRecord> out = record({view("LOGO", 0, 0)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].texture, texture);
    // Overrides are dropped before the target is destroyed, so the cutscene no longer refers to
    // its texture. The actor then draws nothing, as its file was never uploaded.
    VekScene2dCutscene_TextureUnoverrideAll(cutscene);
    EXPECT_TRUE(record({view("LOGO", 0, 0)}).empty());
    VekTestTarget_Destroy(&stand_in);
}

TEST_F(Scene2dCutscene, SnapshotBundleQueries)
{
    // The snapshot may still hold another test's tick; after the reset no film is active and the
    // query must answer no.
    VekSnapshot_Reset();
    EXPECT_FALSE(VekRemasterSnapshot_HasScene2dBundle(cutscene));
    const struct {
        const char* film;
        int32_t kind;
        bool want;
    } cases[] = {{"intro", VEK_SCENE_FRONTEND, true}, {"draft", VEK_SCENE_FRONTEND, false},
                 {"intro", VEK_SCENE_FLIGHT, false}, {"other", VEK_SCENE_FRONTEND, false}};
    // Only the first case has both a front-end scene and a complete manifest. The others fail on
    // an incomplete manifest, on the scene kind and on a film without a bundle. The film's
    // resource is given as "scene" while the directory is SCENE, so the lookup has to convert the
    // case.
    for (const auto& c : cases) {
        VekSnapshotBuilder_BeginTick();
        VekSnapshotBuilder_SetSceneKind(c.kind);
        VekSnapshotBuilder_SetActiveFilm("scene", c.film);
        VekSnapshotBuilder_FinalizeTick();
        EXPECT_EQ(VekRemasterSnapshot_HasScene2dBundle(cutscene), c.want) << c.film << " " << c.kind;
        EXPECT_FALSE(VekRemasterSnapshot_HasScene2dInterpolation(cutscene)) << c.film;
    }
    VekSnapshot_Reset();
}

// ---- Views from the snapshot --------------------------------------------------------------

class Scene2dSnapshotViews : public ::testing::Test {
protected:
    // The tick is left open on purpose: each test adds its own records and then calls finish(),
    // and the views are built from finished ticks only.
    void SetUp() override
    {
        VekSnapshot_Reset();
        VekSnapshotBuilder_BeginTick();
        VekSnapshotBuilder_SetSceneKind(VEK_SCENE_FRONTEND);
        VekSnapshotBuilder_SetActiveFilm("scene", "intro");
        VekSnapshotBuilder_SetSceneClock(17, 0.25f, 40000);
        uint32_t* palette = VekSnapshotBuilder_PaletteMut();
        for (uint32_t i = 0; i < 256; ++i) palette[i] = 0xFF000000u | i;
        // One entry with distinct channels, 255, 128 and 0, so the remap colour shows both the
        // channel order and the conversion to linear light.
        palette[9] = 0xFFFF8000u;
    }
    void TearDown() override { VekSnapshot_Reset(); }
    static void finish(void) { VekSnapshotBuilder_FinalizeTick(); }
};

TEST_F(Scene2dSnapshotViews, ActorStatesCarryMotionAndTheSceneClock)
{
    // With redraw model 1 the views come from the actor records; the next test sets 0 and gets
    // them from the draw records.
    VekSnapshotBuilder_SetRedrawModel(1);
    VekSnapshotActor2D* a = VekSnapshotBuilder_AllocActor2D();
    ASSERT_NE(a, nullptr);
    std::memset(a, 0, sizeof(*a));
    a->type = 0x41435452u;
    std::memcpy(a->name, "PILOTXYZ", 8);
    a->film_object = 3;
    a->x = 10;
    a->y = 20;
    a->width = 30;
    a->height = 40;
    a->state = 5;
    a->flags = 0x401;
    a->scale_x = 300;
    a->frame_right = 99;
    a->prev_x = 8;
    a->prev_speed_x = 2;
    a->speed_x_frac = 7;
    a->prev_scale_y = 200;
    a->colour = 9;
    // Two film records are added, and the one with the wrong name comes first. The cel must be 42
    // from the record named like the active film, not 99 from the first in the list.
    VekSnapshotFilm2D* f = VekSnapshotBuilder_AllocFilm2D();
    std::memset(f, 0, sizeof(*f));
    std::memcpy(f->name, "other", 5);
    f->current_frame = 99;
    f = VekSnapshotBuilder_AllocFilm2D();
    std::memset(f, 0, sizeof(*f));
    std::memcpy(f->name, "intro", 5);
    f->current_frame = 42;
    finish();

    VekScene2dActorView views[4];
    int32_t cel = -1;
    const char* resource = nullptr;
    const char* film = nullptr;
    ASSERT_EQ(VekRemasterSnapshot_BuildActorViews(views, 4, &cel, &resource, &film), 1);
    EXPECT_EQ(cel, 42);
    EXPECT_STREQ(resource, "SCENE");
    EXPECT_STREQ(film, "intro");
    const VekScene2dActorView& v = views[0];
    EXPECT_EQ(std::memcmp(v.name, "PILOTXYZ", 8), 0);
    EXPECT_EQ(v.type, 0x41435452u);
    EXPECT_EQ(v.entry, 3);
    EXPECT_EQ(v.x, 10);
    EXPECT_EQ(v.height, 40);
    EXPECT_EQ(v.state, 5);
    EXPECT_EQ(v.flags, 0x401);
    EXPECT_EQ(v.scale_x, 300);
    EXPECT_EQ(v.frame_x2, 99);
    EXPECT_EQ(v.prev_x, 8);
    EXPECT_EQ(v.prev_speed_x, 2);
    EXPECT_EQ(v.fraction_x, 7);
    EXPECT_EQ(v.prev_scale_y, 200);
    // Actor records carry no emission number; their key of -1 places them ahead of items numbered
    // from 0.
    EXPECT_EQ(v.depth_key, -1);
    EXPECT_EQ(v.layer, 0);
    EXPECT_FLOAT_EQ(v.frame_progress, 0.25f);
    EXPECT_EQ(v.frame_period_us, 40000u);
    EXPECT_EQ(v.has_remap_colour, 1u);
    EXPECT_FLOAT_EQ(v.remap_colour[0], 1.0f);
    // Palette entry 9 has green 128: 128 / 255 = 0.502 in sRGB is about 0.2159 in linear light.
    // Full and zero channels are unchanged by the conversion.
    EXPECT_NEAR(v.remap_colour[1], 0.2158605f, 1e-6f);
    EXPECT_FLOAT_EQ(v.remap_colour[2], 0.0f);
}

TEST_F(Scene2dSnapshotViews, DrawRecordsCarryTheirOrderAndClip)
{
    VekSnapshotBuilder_SetRedrawModel(0);
    for (int i = 0; i < 3; ++i) {
        VekSnapshotDraw2D* d = VekSnapshotBuilder_AllocDraw2D();
        ASSERT_NE(d, nullptr);
        // The allocation assigns the emission number, so it is saved around the memset; without
        // that all three records would share order 0.
        const uint16_t order = d->emit_order;
        std::memset(d, 0, sizeof(*d));
        d->emit_order = order;
        std::memcpy(d->name, "DRAW", 4);
        d->x = (int16_t)(i * 10);
        d->width = 5;
        d->height = 6;
        d->clip_left = 1;
        d->clip_top = 2;
        d->clip_right = 300;
        d->clip_bottom = 190;
        d->flags = 0x100;
        d->on_screen = (uint8_t)(i == 2);
    }
    (void)VekSnapshotBuilder_AllocUIText();  // takes an emission number between draws
    finish();
    VekScene2dActorView views[2];
    int32_t cel = -1;
    // The capacity bounds the views; no film record: the view frame count is the cel.
    ASSERT_EQ(VekRemasterSnapshot_BuildActorViews(views, 2, &cel, nullptr, nullptr), 2);
    EXPECT_EQ(cel, 17);
    EXPECT_EQ(views[0].depth_key, 0);
    EXPECT_EQ(views[1].depth_key, 1);
    EXPECT_EQ(views[1].x, 10);
    EXPECT_EQ(views[1].prev_x, 10);
    // The record's own 0x100 is kept and bit 0x1 is added. A draw record has no motion history, so
    // its previous position repeats the current one, its scales are 256 and its frame period is 0.
    EXPECT_EQ(views[1].flags, 0x101);
    EXPECT_EQ(views[1].frame_x1, 1);
    EXPECT_EQ(views[1].frame_y2, 190);
    EXPECT_EQ(views[1].scale_x, 256);
    EXPECT_EQ(views[1].prev_scale_y, 256);
    EXPECT_EQ(views[1].frame_period_us, 0u);
    EXPECT_EQ(views[1].has_remap_colour, 0u);
    VekScene2dActorView all[4];
    // The output pointers are optional. With room for all three records, the last one shows its
    // on_screen value as the layer.
    ASSERT_EQ(VekRemasterSnapshot_BuildActorViews(all, 4, nullptr, nullptr, nullptr), 3);
    EXPECT_EQ(all[2].layer, 1);
}

TEST_F(Scene2dSnapshotViews, NoViewsOutsideAFrontendFilm)
{
    VekScene2dActorView views[2];
    // Values other than the defaults, so the checks below prove that a call without views still
    // clears its outputs.
    int32_t cel = 5;
    const char* film = "x";
    EXPECT_EQ(VekRemasterSnapshot_BuildActorViews(views, 2, &cel, nullptr, &film), 0);  // no finished tick
    EXPECT_EQ(cel, 0);
    EXPECT_EQ(film, nullptr);
    VekSnapshotBuilder_SetSceneKind(VEK_SCENE_FLIGHT);
    VekSnapshotBuilder_AllocDraw2D();
    finish();
    EXPECT_EQ(VekRemasterSnapshot_BuildActorViews(views, 2, &cel, nullptr, &film), 0);
    EXPECT_EQ(film, nullptr);
    VekSnapshotBuilder_BeginTick();
    VekSnapshotBuilder_SetSceneKind(VEK_SCENE_FRONTEND);
    // An empty resource name means no active film, even with a film name, a front-end scene and a
    // draw record in the tick.
    VekSnapshotBuilder_SetActiveFilm("", "intro");
    VekSnapshotBuilder_AllocDraw2D();
    finish();
    EXPECT_EQ(VekRemasterSnapshot_BuildActorViews(views, 2, &cel, nullptr, &film), 0);
}

} // namespace
