/*
 * Checks the remaster's 2D layer: where the cursor goes, how a fade tints the scene, and when the
 * cursor and scene targets are really redrawn. The placement and tint tests need no GPU; they pass
 * a frontend snapshot and a view to a function and compare numbers. The GPU tests share a module
 * with a 320x240 target. They change the snapshot or the view, run a step, and read counters,
 * layer submissions or pixels. A changed view has to be handed over with VekRemaster2d_SetView
 * before the next step. The last test replaces the installed host and puts it back.
 */
#include "remaster/vek_remaster_2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_vfs.h"
#include "remaster/scene2d/support/scene2d_fixtures.h"
#include "support/temp_dir.h"
#include "platform/support/gpu_env.h"
#include "remaster/scene2d/support/scene2d_gpu_test.h"
#include "remaster/scene2d/vek_scene2d_map.h"
#include "remaster/support/frontend_snapshot.h"
#include "remaster/vek_remaster_host.h"
#include "services/vek_snapshot.h"

namespace {

// Turns an sRGB byte into linear light, as an expected value worked out apart from the code under
// test. Bytes up to 10 fall on the straight part (10 / 255 is about 0.039); 128 takes the power
// curve and gives about 0.216.
double linear(uint32_t byte)
{
    const double c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The layout of a 1920x1080 window: classic 1440x1080 at x 240.
VekRemaster2dView view_1080(void)
{
    // Starts from zero, so classic_y, the cursor position and the two aspect flags are 0 unless a
    // test sets them. The classic picture is centred: (1920 - 1440) / 2 = 240.
    VekRemaster2dView v = {};
    v.has_layout = 1;
    v.classic_x = 240;
    v.classic_width = 1440;
    v.classic_height = 1080;
    v.modern_width = 1920;
    v.modern_height = 1080;
    v.render_width = 1920;
    v.render_height = 1080;
    v.generation = 1;
    v.external_cursor = 1;
    return v;
}

// ---- Cursor placement ----

struct PlaceCase {
    const char* name;
    uint8_t edition;
    uint16_t width, height;  // the classic library's presentation size
    uint8_t aspect_correct, presented_vga, external;
    // These two matter only when the cursor is not external. An external one is placed with the 2D
    // scene off and alpha 0 as well, and then always at full alpha.
    bool two_d_on;
    float alpha;
    float cursor_x, cursor_y;
    // When false, the numbers after it are fillers and are not compared.
    bool placed;
    float x, y, scale_x, scale_y, out_alpha;
};

// The position scales with the picture area and the cursor's size with its own rule. Letterboxed,
// y 100 is 90 + 100 * 900 / 200 = 540; over the whole rectangle it is 100 * 1080 / 200 = 540 as
// well, so there the rows differ in scale_y, 4.5 against 5.4. At 640x480 the position uses 1440 /
// 640 while the cursor keeps 4.5.
TEST(Remaster2dCursorPlacement, AreaScaleAndAlphaByDisplay)
{
    const PlaceCase cases[] = {
        // VEK98 320x200: letterboxed (top 1080 / 12 = 90, height 900), scale 1440 / 320, 1080 / 240.
        {"vek98 letterbox", 1, 320, 200, 0, 0, 1, false, 0.0f, 160, 100, true, 960, 540, 4.5f, 4.5f, 1.0f},
        {"vek98 letterbox top", 1, 320, 200, 0, 0, 1, true, 1.0f, 0, 0, true, 240, 90, 4.5f, 4.5f, 1.0f},
        {"vek98 letterbox bottom", 1, 320, 200, 0, 0, 1, true, 1.0f, 0, 200, true, 240, 990, 4.5f, 4.5f, 1.0f},
        // Aspect-correct with a presented VGA frame: the whole classic rectangle.
        {"aspect vga", 1, 320, 200, 1, 1, 1, true, 1.0f, 160, 100, true, 960, 540, 4.5f, 5.4f, 1.0f},
        {"aspect vga 640", 1, 640, 480, 1, 1, 1, true, 1.0f, 320, 240, false, 0, 0, 0, 0, 0},
        // Only one of the two conditions: the VEK98 rule again.
        {"aspect only", 1, 320, 200, 1, 0, 1, true, 1.0f, 160, 100, true, 960, 540, 4.5f, 4.5f, 1.0f},
        {"vga only", 1, 320, 200, 0, 1, 1, true, 1.0f, 160, 100, true, 960, 540, 4.5f, 4.5f, 1.0f},
        // VEK98 640x480: area unchanged, the edition's scale.
        {"vek98 640", 1, 640, 480, 0, 0, 1, true, 1.0f, 320, 240, true, 960, 540, 4.5f, 4.5f, 1.0f},
        // VEK95: no letterbox, the picture's own scale.
        {"vek95", 0, 320, 200, 0, 0, 1, true, 1.0f, 160, 100, true, 960, 540, 4.5f, 5.4f, 1.0f},
        {"vek95 zero size", 0, 0, 0, 0, 0, 1, true, 1.0f, 160, 100, true, 960, 540, 4.5f, 5.4f, 1.0f},
        {"vek95 zero width", 0, 0, 200, 0, 0, 1, true, 1.0f, 160, 100, true, 960, 540, 4.5f, 5.4f, 1.0f},
        // The cursor drawn by the flight: only over a shown 2D scene, with the ramp's alpha.
        {"in picture 2d off", 1, 320, 200, 0, 0, 0, false, 1.0f, 160, 100, false, 0, 0, 0, 0, 0},
        {"in picture alpha 0", 1, 320, 200, 0, 0, 0, true, 0.0f, 160, 100, false, 0, 0, 0, 0, 0},
        {"in picture", 1, 320, 200, 0, 0, 0, true, 0.25f, 160, 100, true, 960, 540, 4.5f, 5.4f, 0.25f},
    };
    for (const PlaceCase& c : cases) {
        auto s = VekTestFrontend_Create();
        s->frontend_id = c.edition;
        s->ravik_width = c.width;
        s->ravik_height = c.height;
        VekRemaster2dView v = view_1080();
        v.aspect_correct = c.aspect_correct;
        v.presented_vga = c.presented_vga;
        v.external_cursor = c.external;
        v.cursor_x = c.cursor_x;
        v.cursor_y = c.cursor_y;
        VekRemasterCursorPlacement p;
        // A wrong answer ends the whole test, since the placement's numbers would mean nothing;
        // rows that expect no cursor stop after this check.
        ASSERT_EQ(VekRemaster2d_PlaceCursor(s.get(), &v, c.two_d_on, c.alpha, &p), c.placed) << c.name;
        if (!c.placed) continue;
        EXPECT_FLOAT_EQ(p.x, c.x) << c.name;
        EXPECT_FLOAT_EQ(p.y, c.y) << c.name;
        EXPECT_FLOAT_EQ(p.scale_x, c.scale_x) << c.name;
        EXPECT_FLOAT_EQ(p.scale_y, c.scale_y) << c.name;
        EXPECT_FLOAT_EQ(p.alpha, c.out_alpha) << c.name;
    }
}

// The letterbox is worked out in whole pixels, with fractions cut off. The top is 1085 / 12 = 90
// and the height 1085 * 400 / 480 = 904, so a cursor at the bottom line, 200, lands at 7 + 90 +
// 904 = 1001. Rounding later, in floats, would give a slightly different y.
TEST(Remaster2dCursorPlacement, LetterboxDividesInWholeNumbers)
{
    auto s = VekTestFrontend_Create();
    s->frontend_id = 1;
    VekRemaster2dView v = view_1080();
    v.classic_y = 7;
    v.classic_width = 1446;
    v.classic_height = 1085;  // / 12 = 90 (90.4); x 400 / 480 = 904 (904.17)
    v.cursor_y = 200;
    VekRemasterCursorPlacement p;
    ASSERT_TRUE(VekRemaster2d_PlaceCursor(s.get(), &v, true, 1.0f, &p));
    EXPECT_FLOAT_EQ(p.y, 7.0f + 90.0f + 904.0f);
    // The scale takes the rectangle before the letterbox.
    EXPECT_FLOAT_EQ(p.scale_x, 1446.0f / 320.0f);
    // 1085 / 240, about 4.521. Taking the letterboxed height, 904 / 200, would give 4.52, which
    // the comparison is strict enough to tell apart.
    EXPECT_FLOAT_EQ(p.scale_y, 1085.0f / 240.0f);
}

TEST(Remaster2dCursorPlacement, NoCursorWithoutItsInputs)
{
    auto s = VekTestFrontend_Create();
    VekRemaster2dView v = view_1080();
    VekRemasterCursorPlacement p;
    // The starting state does give a cursor, so each refusal below is due to the one input taken
    // away. Every input is put back before the next is removed, and the last check shows that
    // nothing else had changed.
    EXPECT_TRUE(VekRemaster2d_PlaceCursor(s.get(), &v, true, 1.0f, &p));
    EXPECT_FALSE(VekRemaster2d_PlaceCursor(nullptr, &v, true, 1.0f, &p));
    v.has_layout = 0;
    EXPECT_FALSE(VekRemaster2d_PlaceCursor(s.get(), &v, true, 1.0f, &p));
    v.has_layout = 1;
    s->cursor.visible = 0;
    EXPECT_FALSE(VekRemaster2d_PlaceCursor(s.get(), &v, true, 1.0f, &p));
    s->cursor.visible = 1;
    s->cursor.width = 0;
    EXPECT_FALSE(VekRemaster2d_PlaceCursor(s.get(), &v, true, 1.0f, &p));
    s->cursor.width = 1;
    s->cursor.height = 0;
    EXPECT_FALSE(VekRemaster2d_PlaceCursor(s.get(), &v, true, 1.0f, &p));
    s->cursor.height = 1;
    EXPECT_TRUE(VekRemaster2d_PlaceCursor(s.get(), &v, true, 1.0f, &p));
}

// ---- The 2D tint ----

TEST(Remaster2dTint, FadeTowardItsColourWhileTheCoverageStaysAlpha)
{
    // The tint is a multiply and an add per channel. At level 128 / 255, about 0.502, half of the
    // picture stays and the red adds the other 0.498. Alpha 0.5 halves both, to about 0.251 and
    // 0.249, while the fourth multiplier is the alpha alone, so a fade does not make the scene
    // transparent.
    auto s = VekTestFrontend_Create();
    s->fade.active = 1;
    s->fade.level = 128;
    s->fade.red = 255;
    VekRemaster2dTint t;
    VekRemaster2d_ComputeTint(s.get(), 1.0f, &t);
    const float level = 128.0f / 255.0f;
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(t.multiply[i], level) << i;
    EXPECT_FLOAT_EQ(t.multiply[3], 1.0f);
    EXPECT_FLOAT_EQ(t.add[0], 1.0f - level);
    EXPECT_FLOAT_EQ(t.add[1], 0.0f);
    EXPECT_FLOAT_EQ(t.add[2], 0.0f);

    VekRemaster2d_ComputeTint(s.get(), 0.5f, &t);
    EXPECT_FLOAT_EQ(t.multiply[0], 0.5f * level);
    EXPECT_FLOAT_EQ(t.multiply[3], 0.5f);
    EXPECT_FLOAT_EQ(t.add[0], 0.5f * (1.0f - level));

    // The colour is converted from sRGB bytes.
    s->fade.red = 128;
    s->fade.green = 10;  // at most 0.04045: the straight part
    // At level 0 nothing of the picture is left and the add is the fade colour itself, so the
    // conversion can be checked without the level mixed in.
    s->fade.level = 0;
    VekRemaster2d_ComputeTint(s.get(), 1.0f, &t);
    EXPECT_FLOAT_EQ(t.multiply[0], 0.0f);
    EXPECT_NEAR(t.add[0], linear(128), 1e-6);
    EXPECT_NEAR(t.add[1], 10.0 / 255.0 / 12.92, 1e-7);

    // An inactive fade: level and colour are ignored.
    s->fade.active = 0;
    // Level 0 and the colour are still set. If they were used, the multipliers would be 0 here and
    // not 0.75.
    VekRemaster2d_ComputeTint(s.get(), 0.75f, &t);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(t.multiply[i], 0.75f) << i;
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(t.add[i], 0.0f) << i;
    // Without a snapshot the result is that of no fade: the scene passes through at the given
    // alpha.
    VekRemaster2d_ComputeTint(nullptr, 1.0f, &t);
    EXPECT_FLOAT_EQ(t.multiply[0], 1.0f);
}

// ---- On the GPU ----

class Remaster2dGpu : public VekScene2dGpuTest {
protected:
    // The base fixture comes first because everything after it needs the GPU. The submissions are
    // cleared so that the tests can count layers from zero, and the target and the scenes record
    // their work into one command buffer, which has to be submitted before a test draws.
    void SetUp() override
    {
        VekScene2dGpuTest::SetUp();
        Nimbra_ClearRenderSubmissions();
        ASSERT_TRUE(VekRemaster2d_InitCursor());
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_NE(cmd, nullptr);
        ASSERT_TRUE(VekRemaster2d_InitTarget(cmd, 320, 240, 1));
        ASSERT_TRUE(VekRemaster2d_InitScenes(cmd, nullptr, "vek95", nullptr));
        ASSERT_TRUE(Nimbra_SubmitCommandBuffer(cmd));
        view = view_1080();
        // The same size as the target made above, so that a first step does not resize it and the
        // resize counter starts from 0.
        view.render_width = 320;
        view.render_height = 240;
        VekRemaster2d_SetView(&view);
        snapshot = VekTestFrontend_Create();
    }
    void TearDown() override
    {
        // The module is shut down before the base fixture, because its targets were created after
        // the base's SetUp and have to be gone before that is taken down.
        Nimbra_ClearRenderSubmissions();
        VekRemaster2d_Shutdown();
        VekScene2dGpuTest::TearDown();
    }
    VekRemaster2dInfo info(void)
    {
        VekRemaster2dInfo i;
        VekRemaster2d_GetInfo(&i);
        return i;
    }
    // The 2D target's pixels, RGBA.
    std::vector<uint8_t> pixels(void)
    {
        const VekRemaster2dInfo i = info();
        std::vector<uint8_t> out((size_t)i.target_width * i.target_height * 4);
        // Four bytes a pixel and no padding between rows, so a pixel is at (y * width + x) * 4 and
        // its alpha 3 bytes further.
        EXPECT_TRUE(Nimbra_ReadRenderTargetRawPixels(VekRemaster2d_Target(), out.data(), (uint32_t)out.size(),
                                                     (uint32_t)i.target_width * 4));
        return out;
    }
    // A flat briefing map over the whole classic picture, in palette entry 0.
    void show_map(uint32_t colour)
    {
        snapshot->palette[0] = colour;
        snapshot->map.active = 1;
        snapshot->map.mode = 4;
        snapshot->map.width = 320;
        snapshot->map.height = 200;
        snapshot->map.overlay_order = 5;
    }
    VekRemaster2dView view;
    std::unique_ptr<VekSnapshot> snapshot;
};

// The cursor's picture is kept in a target of its own, and a layer is submitted for it on each
// step that places it. cursor_draws therefore rises only when the picture changes, while the
// submission count rises even when the cursor merely moves.
TEST_F(Remaster2dGpu, CursorTargetIsRedrawnOnlyOnAChange)
{
    ASSERT_TRUE(VekRemaster2d_CursorStep(snapshot.get(), true, 1.0f));
    EXPECT_EQ(info().cursor_draws, 1u);
    EXPECT_EQ(Nimbra_RenderSubmissionCount(), 1u);
    // The cursor moves: only the layer moves with it.
    view.cursor_x = 100;
    VekRemaster2d_SetView(&view);
    ASSERT_TRUE(VekRemaster2d_CursorStep(snapshot.get(), true, 1.0f));
    EXPECT_EQ(info().cursor_draws, 1u);
    EXPECT_EQ(Nimbra_RenderSubmissionCount(), 2u);
    // A palette change alone redraws.
    snapshot->palette[255] ^= 1;
    ASSERT_TRUE(VekRemaster2d_CursorStep(snapshot.get(), true, 1.0f));
    EXPECT_EQ(info().cursor_draws, 2u);
    ASSERT_TRUE(VekRemaster2d_CursorStep(snapshot.get(), true, 1.0f));
    EXPECT_EQ(info().cursor_draws, 2u);
    // So does the cursor's mode byte, and the scale.
    snapshot->cursor.image = 1;
    ASSERT_TRUE(VekRemaster2d_CursorStep(snapshot.get(), true, 1.0f));
    EXPECT_EQ(info().cursor_draws, 3u);
    // The horizontal scale drops from 1440 / 320 = 4.5 to 1280 / 320 = 4, so the picture no longer
    // has the right size and is drawn again.
    view.classic_width = 1280;
    VekRemaster2d_SetView(&view);
    ASSERT_TRUE(VekRemaster2d_CursorStep(snapshot.get(), true, 1.0f));
    EXPECT_EQ(info().cursor_draws, 4u);
    // No placement: no drawing, no layer.
    snapshot->cursor.visible = 0;
    const uint32_t layers = Nimbra_RenderSubmissionCount();
    // A hidden cursor is no failure: the step returns true, adds no layer and leaves the drawn
    // picture valid for when the cursor returns.
    ASSERT_TRUE(VekRemaster2d_CursorStep(snapshot.get(), true, 1.0f));
    EXPECT_EQ(Nimbra_RenderSubmissionCount(), layers);
    EXPECT_EQ(info().cursor_draws, 4u);
    EXPECT_TRUE(info().cursor_valid);
}

TEST_F(Remaster2dGpu, NothingEmittedSubmitsOnlyTheUploads)
{
    show_map(0xFF204060);
    ASSERT_TRUE(VekRemaster_RenderScene2dTarget(snapshot.get(), false, false));
    EXPECT_EQ(info().scene_draws, 1u);
    const std::vector<uint8_t> drawn = pixels();
    // Next tick nothing 2D was emitted, same scene: the picture stays.
    snapshot->map.active = 0;
    // A tick that emits nothing 2D leaves the target alone while the scene is the same, so the
    // last picture does not flicker out. It is counted in upload_only and not in scene_draws.
    ASSERT_TRUE(VekRemaster_RenderScene2dTarget(snapshot.get(), false, false));
    EXPECT_EQ(info().scene_draws, 1u);
    EXPECT_EQ(info().upload_only, 1u);
    EXPECT_EQ(pixels(), drawn);
    // Held (or a redraw, or a new tag) empties the target instead.
    ASSERT_TRUE(VekRemaster_RenderScene2dTarget(snapshot.get(), false, true));
    EXPECT_EQ(info().scene_draws, 2u);
    const std::vector<uint8_t> empty = pixels();
    EXPECT_EQ(empty, std::vector<uint8_t>(empty.size(), 0));
    // The map is drawn again first, so that the target holds something the new film has to remove;
    // upload_only staying at 1 shows that the step did draw.
    show_map(0xFF204060);
    ASSERT_TRUE(VekRemaster_RenderScene2dTarget(snapshot.get(), false, false));
    snapshot->map.active = 0;
    VekTestFrontend_SetFilm(snapshot.get(), "ROOM", "next");
    ASSERT_TRUE(VekRemaster_RenderScene2dTarget(snapshot.get(), false, false));
    EXPECT_EQ(info().upload_only, 1u);
    EXPECT_EQ(pixels(), empty);
}

TEST_F(Remaster2dGpu, MapDrawnAtItsPlaceInTheTarget)
{
    show_map(0xFF204060);
    snapshot->map.corner_x = 80;
    snapshot->map.width = 160;
    ASSERT_TRUE(VekRemaster_RenderScene2dTarget(snapshot.get(), false, false));
    const std::vector<uint8_t> p = pixels();
    VekGpu_WritePng("remaster_2d_flat_map", 320, 240, p.data(), 320 * 4);
    // 320x240 target: content 320 wide from x 0; the map spans x 80..240.
    auto at = [&](int x, int y) { return &p[((size_t)y * 320 + x) * 4]; };
    // The first and last columns of the map and their neighbours outside it: 80 + 160 = 240 is the
    // first column past it, so 239 still belongs to the map.
    EXPECT_EQ(at(79, 120)[3], 0);
    EXPECT_EQ(at(80, 120)[3], 255);
    EXPECT_EQ(at(239, 120)[3], 255);
    EXPECT_EQ(at(240, 120)[3], 0);
}

TEST_F(Remaster2dGpu, SameSizeLayoutChangeKeepsTheTarget)
{
    show_map(0xFF204060);
    ASSERT_TRUE(VekRemaster_RenderScene2dTarget(snapshot.get(), false, false));
    NimbraRenderTarget* before = VekRemaster2d_Target();
    const std::vector<uint8_t> drawn = pixels();
    // Only the generation differs. The resize call must take over the new number but keep the
    // target and its pixels, since making a new one would lose or blur the picture for nothing.
    view.generation = 2;
    VekRemaster2d_SetView(&view);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_TRUE(VekRemaster_ResizeScene2dTarget(cmd));
    ASSERT_TRUE(Nimbra_SubmitCommandBuffer(cmd));
    EXPECT_EQ(VekRemaster2d_Target(), before);
    EXPECT_EQ(info().generation, 2u);
    EXPECT_EQ(info().resizes, 0u);
    EXPECT_FALSE(info().has_retired);
    EXPECT_EQ(pixels(), drawn);
}

TEST_F(Remaster2dGpu, ResizeCarriesTheOldPictureAndRetiresTheOldTarget)
{
    show_map(0xFF204060);
    snapshot->map.corner_x = 0;
    snapshot->map.width = 160;  // the left half
    ASSERT_TRUE(VekRemaster_RenderScene2dTarget(snapshot.get(), false, false));
    // Doubles the target. The map covered x 0 to 160 before, so the carried picture covers 0 to
    // 320: x 100 is inside it and x 500 outside.
    view.generation = 3;
    view.render_width = 640;
    view.render_height = 480;
    VekRemaster2d_SetView(&view);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_TRUE(VekRemaster_ResizeScene2dTarget(cmd));
    ASSERT_TRUE(Nimbra_SubmitCommandBuffer(cmd));
    EXPECT_EQ(info().target_width, 640);
    EXPECT_EQ(info().target_height, 480);
    EXPECT_EQ(info().resizes, 1u);
    EXPECT_TRUE(info().has_retired);
    const std::vector<uint8_t> p = pixels();
    VekGpu_WritePng("remaster_2d_resized", 640, 480, p.data(), 640 * 4);
    auto at = [&](int x, int y) { return &p[((size_t)y * 640 + x) * 4]; };
    EXPECT_EQ(at(100, 240)[3], 255);
    EXPECT_EQ(at(500, 240)[3], 0);
    // The next 2D step lets the retired target go.
    snapshot->map.active = 0;
    // The old target is kept beyond the resize and released by the next 2D step, even when that
    // step has nothing to draw.
    ASSERT_TRUE(VekRemaster_RenderScene2dTarget(snapshot.get(), false, false));
    EXPECT_FALSE(info().has_retired);
    // No layout: no resize, no drawing.
    VekRemaster2d_SetView(nullptr);
    EXPECT_FALSE(VekRemaster_RenderScene2dTarget(snapshot.get(), false, false));
}

// The target is cleared to opaque only for a film whose bundle allows it. "solid" does not name
// opaque_background and still counts as opaque, "clear" turns it off, "wide" declares another
// source size, and "none" has no bundle. "solid" comes again last to show that a transparent film
// does not stick.
TEST_F(Remaster2dGpu, OpaqueClearOnlyForAnOpaqueBundleMatchingTheSource)
{
    VekTempDir tmp;
    tmp.write("res/ROOM/films/solid/manifest.yaml", "complete: 1\nactors:\n  logo: {sprite: logo}\n");
    tmp.write("res/ROOM/films/clear/manifest.yaml",
              "complete: 1\nopaque_background: 0\nactors:\n  logo: {sprite: logo}\n");
    tmp.write("res/ROOM/films/wide/manifest.yaml",
              "complete: 1\nsource_space: {width: 640, height: 480, pixel_aspect: square}\nactors:\n"
              "  logo: {sprite: logo}\n");
    ASSERT_TRUE(VekScene2dTest_WriteSprite(tmp.at("res/ROOM/sprites/logo.ktx2"), 4, 4, 0xFF0000FFu));
    ASSERT_TRUE(NimbraVfs_SetRoot(Nimbra_GetVfs(), 3, tmp.at("res").c_str()));
    // The fixture set the scenes up without this resource directory, so the module is taken down
    // and started again in the same order, now with the bundles already on disk.
    VekRemaster2d_Shutdown();
    ASSERT_TRUE(VekRemaster2d_InitCursor());
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_TRUE(VekRemaster2d_InitTarget(cmd, 320, 240, 1));
    ASSERT_TRUE(VekRemaster2d_InitScenes(cmd, tmp.at("res").c_str(), "", nullptr));
    ASSERT_TRUE(Nimbra_SubmitCommandBuffer(cmd));
    ASSERT_NE(VekRemaster2d_Cutscene(), nullptr);
    VekRemaster2d_SetView(&view);
    // A small map as the frame's only item; the corner pixel shows the clear colour.
    show_map(0xFF204060);
    // In the 320x240 target the 200 lines are stretched by 1.2, so the map covers x 100 to 116 and
    // y 120 to 139. The pixel (108, 130) is inside it; (160, 130) and the corner show only the
    // clear colour.
    snapshot->map.width = 16;
    snapshot->map.height = 16;
    snapshot->map.corner_x = 100;
    snapshot->map.corner_y = 100;
    const struct {
        const char* film;
        int alpha;
    } cases[] = {{"solid", 255}, {"clear", 0}, {"wide", 0}, {"none", 0}, {"solid", 255}};
    for (const auto& c : cases) {
        VekTestFrontend_SetFilm(snapshot.get(), "ROOM", c.film);
        ASSERT_TRUE(VekRemaster_RenderScene2dTarget(snapshot.get(), false, false)) << c.film;
        const std::vector<uint8_t> p = pixels();
        EXPECT_EQ(p[3], c.alpha) << c.film;
        EXPECT_EQ(p[((size_t)130 * 320 + 108) * 4 + 3], 255) << c.film;  // the map itself
        EXPECT_EQ(p[((size_t)130 * 320 + 160) * 4 + 3], c.alpha) << c.film;
    }
}

// While the fade is active and covering, the last picture is held: no scene draw is counted,
// though the step still submits it when its alpha is above 0. At alpha 0 there is nothing to show
// and the step returns false.
TEST_F(Remaster2dGpu, HoldKeepsThePictureAndSubmitsItWhileShown)
{
    show_map(0xFF204060);
    ASSERT_TRUE(VekRemaster2d_SceneStep(snapshot.get(), 1.0f));
    EXPECT_EQ(info().scene_draws, 1u);
    snapshot->fade.active = 1;
    snapshot->fade.covering = 1;
    snapshot->map.mode = 0;
    EXPECT_TRUE(VekRemaster2d_SceneStep(snapshot.get(), 1.0f));
    EXPECT_EQ(info().scene_draws, 1u);
    EXPECT_TRUE(info().held);
    EXPECT_FALSE(VekRemaster2d_SceneStep(snapshot.get(), 0.0f));
    // Under the hold a layout change only resizes.
    view.generation = 4;
    // The render width no longer matches the target. Under the hold the picture is carried into
    // the new size, so resizes goes up while scene_draws stays at 1.
    view.render_width = 400;
    VekRemaster2d_SetView(&view);
    EXPECT_TRUE(VekRemaster2d_SceneStep(snapshot.get(), 0.5f));
    EXPECT_EQ(info().resizes, 1u);
    EXPECT_EQ(info().scene_draws, 1u);
    // The hold ends: the step after draws with held set (the target is cleared).
    snapshot->fade.covering = 0;
    EXPECT_TRUE(VekRemaster2d_SceneStep(snapshot.get(), 1.0f));
    EXPECT_EQ(info().scene_draws, 2u);
    EXPECT_FALSE(info().held);
    const uint32_t before = Nimbra_RenderSubmissionCount();
    EXPECT_TRUE(VekRemaster2d_SubmitSceneLayer(snapshot.get(), 1.0f));
    EXPECT_EQ(Nimbra_RenderSubmissionCount(), before + 1);
}

} // namespace

namespace {

// The host takes plain function pointers, which cannot carry any state, so the fakes answer from
// these variables and the test changes them between frames.
float s_fake_x, s_fake_y;
bool s_fake_external, s_fake_vga;
void fake_position(float* x, float* y)
{
    *x = s_fake_x;
    *y = s_fake_y;
}
bool fake_external(void) { return s_fake_external; }
bool fake_vga(void) { return s_fake_vga; }

// SetFrame builds the view from the layout, the aspect flag and what the host answers, and the
// placement then uses that view. After a change of the host or its answers the test sets the frame
// again, so that the next check works from the new ones.
TEST(Remaster2dFrame, ViewFromTheFrontsLayoutAndTheInstalledHost)
{
    // Kept as a copy and not as a pointer, so that it still holds the earlier functions after the
    // fake host is installed; the last line puts it back for later tests.
    const VekRemaster2dHost kept = *VekRemaster2d_Host();
    const VekRemaster2dHost host = {fake_position, fake_external, fake_vga};
    VekRemaster2d_InstallHost(&host);
    VekRemasterLayout layout = {};
    layout.classic = {240, 0, 1440, 1080};
    layout.modern = {0, 0, 1920, 1080};
    layout.render_width = 1920;
    layout.render_height = 1080;
    layout.generation = 3;
    auto s = VekTestFrontend_Create();
    s->frontend_id = 1;
    s_fake_x = 160;
    s_fake_y = 100;
    s_fake_external = true;
    s_fake_vga = true;
    VekRemasterCursorPlacement p;
    // The aspect flag off: the VEK98 letterbox.
    VekRemaster2d_SetFrame(&layout, false);
    // Placed although the 2D scene is off and its alpha is 0, because the fake says the cursor is
    // external. The result matches the letterbox row above: 240 + 160 * 4.5 = 960 and 90 + 100 *
    // 4.5 = 540.
    ASSERT_TRUE(VekRemaster_ResolveCursorLayerPlacement(s.get(), false, 0.0f, &p));
    EXPECT_FLOAT_EQ(p.x, 960.0f);
    EXPECT_FLOAT_EQ(p.y, 540.0f);
    EXPECT_FLOAT_EQ(p.scale_y, 4.5f);
    // On, with the presented VGA frame: the whole classic rectangle.
    VekRemaster2d_SetFrame(&layout, true);
    ASSERT_TRUE(VekRemaster_ResolveCursorLayerPlacement(s.get(), false, 0.0f, &p));
    EXPECT_FLOAT_EQ(p.scale_y, 5.4f);
    // The cursor drawn into the picture: only over a 2D scene.
    s_fake_external = false;
    VekRemaster2d_SetFrame(&layout, true);
    EXPECT_FALSE(VekRemaster_ResolveCursorLayerPlacement(s.get(), false, 1.0f, &p));
    EXPECT_TRUE(VekRemaster_ResolveCursorLayerPlacement(s.get(), true, 1.0f, &p));
    // No layout, or no host: no cursor.
    VekRemaster2d_SetFrame(nullptr, false);
    EXPECT_FALSE(VekRemaster_ResolveCursorLayerPlacement(s.get(), true, 1.0f, &p));
    VekRemaster2d_InstallHost(nullptr);
    // With the host taken away its defaults apply: position (0, 0), which puts x at the classic
    // picture's left edge, 240, and a cursor that is not external, so it needs the 2D scene to be
    // on.
    VekRemaster2d_SetFrame(&layout, false);
    ASSERT_TRUE(VekRemaster_ResolveCursorLayerPlacement(s.get(), true, 1.0f, &p));
    EXPECT_FLOAT_EQ(p.x, 240.0f);  // the default position (0, 0)
    EXPECT_FLOAT_EQ(p.alpha, 1.0f);
    EXPECT_FALSE(VekRemaster_ResolveCursorLayerPlacement(s.get(), false, 1.0f, &p));  // not external by default
    VekRemaster2d_SetView(nullptr);
    VekRemaster2d_InstallHost(&kept);
}

} // namespace
