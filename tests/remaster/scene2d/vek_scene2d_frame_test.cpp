// One whole frontend layer drawn on the CPU driver: a bundle with a tiled and a
// fading actor, a backdrop, two paint rectangles sharing an edge, a bevel panel with
// UI text on it and a game string, into a 16:9 and a narrower target.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/ktx2_writer.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/gpu_env.h"
#include "remaster/scene2d/support/scene2d_fixtures.h"
#include "remaster/scene2d/support/scene2d_gpu_test.h"
#include "remaster/scene2d/vek_scene2d_cutscene.h"
#include "remaster/scene2d/vek_scene2d_dispatch.h"
#include "remaster/scene2d/vek_scene2d_text.h"
#include "scene/draw_list2d.h"
#include "scene/scene3d.h"
#include "scene/support/draw_target.h"
#include "support/temp_dir.h"

namespace {

// These are palette indexes. The escape in the game string carries the byte 05, so kGreen has to
// stay 5 for the second letter to come out green.
enum : uint8_t {
    kBackdrop = 16,
    kLeft = 17,
    kRight = 18,
    kDark = 19,
    kLight = 20,
    kPanel = 21,
    kWhite = 22,
    kRed = 7,
    kGreen = 5,
    kBlue = 6,
};

const std::vector<VekScene2dTestGlyph> kGlyphs = {{'A', 10, 20, 16, 24, 18}, {'B', 30, 20, 20, 24, 22}};

// Builds a visible actor at rest: the previous position and scale equal the current ones, so
// blending between the two states cannot move it.
VekScene2dActorView actor_view(const char* name, int16_t x, int16_t y, int16_t w, int16_t h, int16_t key)
{
    VekScene2dActorView v;
    // Clearing the whole struct first gives every field that is not set below a known zero.
    std::memset(&v, 0, sizeof(v));
    std::strncpy(v.name, name, sizeof(v.name));
    v.x = x;
    v.y = y;
    v.width = w;
    v.height = h;
    // A scale of 256 draws the actor at its own size: TILE is 64 wide and covers 64 * 4.5 = 288
    // pixels in the 1920 wide target.
    v.scale_x = v.scale_y = v.prev_scale_x = v.prev_scale_y = 256;
    v.prev_x = x;
    v.prev_y = y;
    v.flags = VEK_SCENE2D_ACTOR_VISIBLE;
    v.frame_x2 = 320;
    v.frame_y2 = 200;
    v.depth_key = key;
    return v;
}

// Takes and returns the command by value so that it can be used inside the initializer list in
// SetUp. Paint gets the keys 0 to 3, the actors 4 and 5 and the UI text 6, one rising sequence
// without ties.
VekSnapshotPaintCmd keyed(VekSnapshotPaintCmd c, uint16_t key)
{
    c.emit_order = key;
    return c;
}

// SetUp writes the assets, uploads them and fills the scene data; each test then calls draw with
// its own target size. The scene stays the same, so the tests differ just in how the 320 by 200
// source is mapped to the target.
class Scene2dFrame : public VekScene2dGpuTest {
protected:
    void SetUp() override
    {
        VekScene2dGpuTest::SetUp();
        // A fatal failure inside the base SetUp returns from that function alone, so it has to be
        // checked here before going on.
        if (HasFatalFailure()) return;
        const std::string res = tmp.at("res");
        // The files must exist before the cutscene is created from this directory and the uploads
        // are prepared.
        tmp.write("res/SCENE/films/intro/manifest.yaml", R"(complete: 1
actors:
  TILE: {sprite: tile, tile_x: 3, tile_w: 24}
  FADE: {sprite: fade, fade: {from_cel: 10, to_cel: 20, to_color: {r: 0, g: 0, b: 255}}}
)");
        // The tile: two yellow columns, then two green ones.
        std::vector<uint8_t> tile(4 * 4 * 4);
        // The column is i % 4. Stretched to the manifest's tile width of 24, each texel column
        // covers 6 pixels, so yellow and green take 12 each.
        for (int i = 0; i < 16; ++i) {
            const bool yellow = (i % 4) < 2;
            tile[i * 4 + 0] = yellow ? 255 : 0;
            tile[i * 4 + 1] = 255;
            tile[i * 4 + 2] = 0;
            tile[i * 4 + 3] = 255;
        }
        tmp.mkdirs("res/SCENE/sprites");
        const ktx2_level_desc level = {4, 4, tile.data(), tile.size()};
        ASSERT_TRUE(write_ktx2_rgba_mips(tmp.at("res/SCENE/sprites/tile.ktx2").c_str(), &level, 1, 0, 0));
        // Red is in the low byte here, whereas the palette entries below hold it in bits 16 to 23.
        ASSERT_TRUE(VekScene2dTest_WriteSprite(tmp.at("res/SCENE/sprites/fade.ktx2"), 4, 4, 0xFF0000FFu));
        ASSERT_TRUE(NimbraVfs_SetRoot(Nimbra_GetVfs(), 3, res.c_str()));
        cutscene = VekScene2dCutscene_Init(res.c_str(), "");
        ASSERT_NE(cutscene, nullptr);

        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_NE(cmd, nullptr);
        text = VekScene2dTextRenderer_Init(cmd, 2, nullptr);
        ASSERT_NE(text, nullptr);
        VekScene2dTest_MakeFontPage(&page, kGlyphs, 30);
        ASSERT_EQ(VekScene2dTextRenderer_LoadFontRgba8(text, cmd, 0, &page.desc), 1);
        views = {actor_view("TILE", 40, 60, 64, 16, 4), actor_view("FADE", 150, 100, 20, 20, 5)};
        // Scene, film, cel and views match what draw later passes to the dispatcher, so the
        // uploads prepared here belong to the frame that is drawn.
        VekScene2dCutscene_PrepUploads(cutscene, cmd, "SCENE", "intro", 15, views.data(), (int32_t)views.size());
        // Font and sprite uploads share one command buffer, which has to finish before draw uses
        // their textures.
        ASSERT_TRUE(VekTest_SubmitAndWait(cmd));

        palette = VekScene2dTest_Palette();
        palette[kBackdrop] = 0x203040;
        palette[kLeft] = 0xC08000;
        palette[kRight] = 0x00A0C0;
        palette[kDark] = 0x101010;
        palette[kLight] = 0xE0E0E0;
        palette[kPanel] = 0x606060;
        palette[kWhite] = 0xFFFFFF;
        palette[kRed] = 0xFF0000;
        palette[kGreen] = 0x00FF00;
        palette[kBlue] = 0x0000FF;
        // The second and third rectangles meet at x 100 + 33 = 133, an edge that falls between two
        // pixels at scale 4.5.
        paint = {keyed(VekScene2dTest_Paint(0, 0, 0, 320, 200, {kBackdrop}), 0),
                 keyed(VekScene2dTest_Paint(0, 100, 150, 33, 20, {kLeft}), 1),
                 keyed(VekScene2dTest_Paint(0, 133, 150, 20, 20, {kRight}), 2),
                 keyed(VekScene2dTest_Paint(5, 200, 20, 80, 40, {kDark, kLight, kPanel}), 3)};
        texts = {VekScene2dTest_Text("AB", 210, 30, kWhite)};
        texts[0].emit_order = 6;
    }
    // GoogleTest runs this even when SetUp stopped at a fatal failure, which is why the pointers
    // start as null. Both objects are released before the base class tears down its part.
    void TearDown() override
    {
        VekScene2dTextRenderer_Shutdown(text);
        VekScene2dCutscene_Shutdown(cutscene);
        VekScene2dGpuTest::TearDown();
    }

    // Draws the layer and the game string into a fresh target and reads it back.
    std::vector<uint8_t> draw(int32_t width, int32_t height, const char* png)
    {
        // ASSERT macros need a function returning void, so failures in here are recorded with
        // EXPECT and the callers check that the pixels are not empty.
        VekTestTarget target = VekTestTarget_Create(width, height);
        EXPECT_NE(target.target, nullptr);
        NimbraDrawList* list = NimbraDrawList_Create(4096);
        // No clear colour is given; the pillarbox checks expect untouched pixels to read 0, 0, 0,
        // 0.
        NimbraDrawList_Begin(list, target.target, width, height, 0, nullptr);
        VekScene2dDispatchInput in;
        std::memset(&in, 0, sizeof(in));
        in.actor_views = views.data();
        in.actor_view_count = (int32_t)views.size();
        in.texts = texts.data();
        in.text_count = (int32_t)texts.size();
        in.paint_commands = paint.data();
        in.paint_count = (int32_t)paint.size();
        in.palette = palette.data();
        // The 320 by 200 source is shown at 4:3, not 16:10: at a height of 1080 it is 1440 wide,
        // which gives 4.5 pixels per unit across and 5.4 down.
        in.source_width = 320;
        in.source_height = 200;
        in.pixel_aspect = 1;
        in.cutscene = cutscene;
        in.text_renderer = text;
        in.film_resource = "SCENE";
        in.film_name = "intro";
        in.cel = 15;
        VekScene2dSnapshotDispatch_Run(list, width, height, &in);
        // The literal is split because a hex escape takes in every hex digit after it: unsplit,
        // the B would become part of \x05.
        const VekSnapshotUiText game = VekScene2dTest_Text("A\xFE\x05" "B[A]", 10, 180, kRed);
        VekScene2dTextRenderer_RecordFestringInSpace(text, list, width, height, nullptr, &game, 1, palette.data());
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        EXPECT_NE(cmd, nullptr);
        NimbraDrawList_Render(list, cmd);
        // Waiting here lets the pixels be read and the list and target be destroyed while the GPU
        // work is no longer running.
        EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
        std::vector<uint8_t> pixels = VekTestTarget_Read(target);
        EXPECT_FALSE(pixels.empty());
        VekTestTarget_WritePng(target, pixels, png);
        NimbraDrawList_Destroy(list);
        VekTestTarget_Destroy(&target);
        return pixels;
    }

    // The palette entry as the paint replay stores it in an 8-bit target.
    VekTestPixel entry(uint8_t index) const
    {
        const uint32_t e = palette[index];
        return VekTestPixel{(int)((e >> 16) & 0xFF), (int)((e >> 8) & 0xFF), (int)(e & 0xFF), 255};
    }

    VekTempDir tmp;
    VekScene2dCutscene* cutscene = nullptr;
    VekScene2dTextRenderer* text = nullptr;
    VekScene2dTestFontPage page;
    // The dispatch input holds raw pointers into these vectors, so they must not be resized
    // between filling it and running the dispatch.
    std::vector<VekScene2dActorView> views;
    std::vector<VekSnapshotPaintCmd> paint;
    std::vector<VekSnapshotUiText> texts;
    std::vector<uint32_t> palette;
};

::testing::AssertionResult pixel_is(const std::vector<uint8_t>& pixels, int32_t width, int32_t x, int32_t y,
                                    VekTestPixel want)
{
    const VekTestPixel got = VekTest_PixelAt(pixels, width, x, y);
    // One step of tolerance per channel absorbs rounding, as in the half-way fade, where 127.5 may
    // be stored as 127 or 128.
    if (std::abs(got.r - want.r) <= 1 && std::abs(got.g - want.g) <= 1 && std::abs(got.b - want.b) <= 1 &&
        std::abs(got.a - want.a) <= 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << got.r << " " << got.g << " "
                                         << got.b << " " << got.a << ", want " << want.r << " " << want.g << " "
                                         << want.b << " " << want.a;
}

TEST_F(Scene2dFrame, SixteenByNine)
{
    const int32_t w = 1920;
    const std::vector<uint8_t> p = draw(w, 1080, "scene2d_frame_1920x1080");
    ASSERT_FALSE(p.empty());
    const VekTestPixel clear = {0, 0, 0, 0};
    // The pillarbox: the content rectangle is x 240 to 1679.
    EXPECT_TRUE(pixel_is(p, w, 239, 540, clear));
    EXPECT_TRUE(pixel_is(p, w, 240, 540, entry(kBackdrop)));
    EXPECT_TRUE(pixel_is(p, w, 1679, 540, entry(kBackdrop)));
    EXPECT_TRUE(pixel_is(p, w, 1680, 540, clear));
    EXPECT_TRUE(pixel_is(p, w, 960, 0, entry(kBackdrop)));
    EXPECT_TRUE(pixel_is(p, w, 960, 1079, entry(kBackdrop)));

    // Two rectangles sharing the source edge 133 (598.5 -> 599) meet without a gap.
    EXPECT_TRUE(pixel_is(p, w, 689, 864, entry(kBackdrop)));
    // The left rectangle starts at 240 + 100 * 4.5 = 690, and the right one ends at 240 + 153 *
    // 4.5 = 928.5, rounded to 929. ASSERT stops at the first wrong pixel instead of reporting a
    // whole run.
    for (int32_t x = 690; x < 839; ++x) ASSERT_TRUE(pixel_is(p, w, x, 864, entry(kLeft)));
    for (int32_t x = 839; x < 929; ++x) ASSERT_TRUE(pixel_is(p, w, x, 864, entry(kRight)));
    EXPECT_TRUE(pixel_is(p, w, 929, 864, entry(kBackdrop)));
    // The rows run from 150 * 5.4 = 810 up to 170 * 5.4 = 918, so the shared edge is checked over
    // its full height.
    for (int32_t y = 810; y < 918; ++y) {
        ASSERT_TRUE(pixel_is(p, w, 838, y, entry(kLeft)));
        ASSERT_TRUE(pixel_is(p, w, 839, y, entry(kRight)));
    }

    // The bevel panel: light top, dark bottom, the interior, and the text drawn over it.
    EXPECT_TRUE(pixel_is(p, w, 1300, 110, entry(kLight)));
    // The panel covers x 1140 to 1500 and y 108 to 324. These samples lie within one source unit
    // of its edges, 5.4 pixels down and 4.5 across.
    EXPECT_TRUE(pixel_is(p, w, 1300, 320, entry(kDark)));
    EXPECT_TRUE(pixel_is(p, w, 1498, 200, entry(kDark)));
    EXPECT_TRUE(pixel_is(p, w, 1300, 200, entry(kPanel)));
    // The text starts at 240 + 210 * 4.5 = 1185 and 30 * 5.4 = 162, so this sample is just inside
    // the first letter.
    EXPECT_TRUE(pixel_is(p, w, 1188, 168, VekTestPixel{255, 255, 255, 255}));

    // The tiled actor from x 420: 24-pixel tiles shifted left by 3, half yellow, half green.
    const VekTestPixel yellow = {255, 255, 0, 255}, green = {0, 255, 0, 255};
    EXPECT_TRUE(pixel_is(p, w, 419, 340, entry(kBackdrop)));
    EXPECT_TRUE(pixel_is(p, w, 420, 340, yellow));
    EXPECT_TRUE(pixel_is(p, w, 428, 340, yellow));
    // Tiles count from 420 - 3 = 417, so yellow ends at 428 and green at 440. At 704 the offset
    // 287 is 23 into a tile, hence green; at 707 it is 2 into the next, hence yellow.
    EXPECT_TRUE(pixel_is(p, w, 429, 340, green));
    EXPECT_TRUE(pixel_is(p, w, 440, 340, green));
    EXPECT_TRUE(pixel_is(p, w, 441, 340, yellow));
    EXPECT_TRUE(pixel_is(p, w, 704, 340, green));
    EXPECT_TRUE(pixel_is(p, w, 707, 340, yellow));
    EXPECT_TRUE(pixel_is(p, w, 708, 340, entry(kBackdrop)));

    // The fading actor halfway to blue at cel 15.
    EXPECT_TRUE(pixel_is(p, w, 960, 594, VekTestPixel{128, 0, 128, 255}));

    // The game string: red, then green after the escape, blue inside the bracket.
    EXPECT_TRUE(pixel_is(p, w, 289, 978, VekTestPixel{255, 0, 0, 255}));
    EXPECT_TRUE(pixel_is(p, w, 303, 978, VekTestPixel{0, 255, 0, 255}));
    EXPECT_TRUE(pixel_is(p, w, 318, 978, VekTestPixel{0, 0, 255, 255}));
}

TEST_F(Scene2dFrame, NarrowerThanFourByThree)
{
    const int32_t w = 1000;
    const std::vector<uint8_t> p = draw(w, 1080, "scene2d_frame_1000x1080");
    ASSERT_FALSE(p.empty());
    // The content rectangle starts at -220: the backdrop covers the whole target.
    EXPECT_TRUE(pixel_is(p, w, 0, 540, entry(kBackdrop)));
    EXPECT_TRUE(pixel_is(p, w, 999, 540, entry(kBackdrop)));
    EXPECT_TRUE(pixel_is(p, w, 229, 864, entry(kBackdrop)));
    // The same sums with the origin at (1000 - 1440) / 2 = -220: 450 - 220 = 230, and the shared
    // edge 378.5 rounds to 379.
    EXPECT_TRUE(pixel_is(p, w, 230, 864, entry(kLeft)));
    EXPECT_TRUE(pixel_is(p, w, 378, 864, entry(kLeft)));
    EXPECT_TRUE(pixel_is(p, w, 379, 864, entry(kRight)));
    EXPECT_TRUE(pixel_is(p, w, 468, 864, entry(kRight)));
    EXPECT_TRUE(pixel_is(p, w, 469, 864, entry(kBackdrop)));
    // The tiles begin off the target's left edge at -43 and keep their phase.
    const VekTestPixel yellow = {255, 255, 0, 255}, green = {0, 255, 0, 255};
    // Counted from -43, x 0 is 43 pixels in, or 19 into the second tile, which is green. The third
    // tile starts at -43 + 48 = 5 in yellow and turns green at 17.
    EXPECT_TRUE(pixel_is(p, w, 0, 340, green));
    EXPECT_TRUE(pixel_is(p, w, 5, 340, yellow));
    EXPECT_TRUE(pixel_is(p, w, 17, 340, green));
}

} // namespace
