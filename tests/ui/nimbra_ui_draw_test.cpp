// The UI drawn on the GPU (Mesa's CPU Vulkan driver): flat fills, submission
// through the off-screen target, and a window with every widget read back and
// written as PNG.
#include "ui/nimbra_ui_draw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_vk.h"
#include "platform/support/gpu_env.h"
#include "scene/draw_list2d.h"
#include "scene/font_atlas.h"
#include "scene/scene3d.h"
#include "support/test_hooks.h"
#include "ui/nimbra_ui_containers.h"
#include "ui/nimbra_ui_layout.h"
#include "ui/nimbra_ui_listbox.h"
#include "ui/nimbra_ui_text_input.h"
#include "ui/nimbra_ui_values.h"
#include "ui/nimbra_ui_window.h"
#include "ui/support/ttf_font.h"
#include "ui/support/ui_harness.h"

namespace {

// One pixel as read back. Four bytes without padding, so a vector of these can be filled straight
// from raw image data with rows of width * 4 bytes.
struct Rgba {
    uint8_t r, g, b, a;
};

// Starts and stops the GPU around each test and holds the context and font that the tests draw
// with. The usual path is to make ui, call UseRealFont and Begin, declare widgets and call
// NimbraUi_EndFrame. After that a test looks at the draw list, or submits the frame and reads the
// target back.
class NimbraUiGpu : public ::testing::Test {
protected:
    void SetUp() override
    {
        // State left by an earlier test is cleared first, since TearDown checks that no fatal
        // error was requested.
        Nimbra_ResetQuitFlags();
        Nimbra_ClearRenderError();
        // A failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(VekGpu_Begin(false)) << VekGpu_LastError();
    }
    void TearDown() override
    {
        // Faults go first: a test that stops at a failed ASSERT may leave one armed, and neither
        // the releases below nor the next test should meet it.
        for (int f = 0; f < NIMBRA_VK_FAULT_COUNT; ++f) NimbraVk_InjectFault(f, 0);
        // Font, submissions, UI and white textures are let go while the GPU is still up. The
        // validation report is read after VekGpu_End, so it covers the shutdown too.
        NimbraFontAtlas_Release(&font);
        Nimbra_ClearRenderSubmissions();
        ui.reset();
        NimbraSceneInternal_ReleaseWhiteTextures();
        VekGpu_End();
        EXPECT_EQ(VekGpu_ValidationReport(), "");
        EXPECT_EQ(Nimbra_FatalErrorRequested(), 0);
    }

    // A blocky font of the printable ASCII codes: 10 x 20 cells, each glyph a
    // filled 6 x 12 block (the space empty).
    void MakeFont()
    {
        const int32_t cell_w = 10, cell_h = 20, count = 95, page_w = 1024, page_h = 64;
        // Zeroed, so the parts of the page that no block covers are transparent.
        std::vector<uint8_t> pixels((size_t)page_w * page_h * 4, 0);
        std::vector<NimbraFontGlyph> glyphs(count);
        for (int32_t i = 0; i < count; ++i) {
            // 95 cells of 10 need 950 pixels, less than 1014, so the remainder changes nothing and
            // the glyphs lie in one row: the last starts at 940.
            const int32_t gx = (i * cell_w) % (page_w - cell_w);
            glyphs[i] = NimbraFontGlyph{(uint16_t)gx, 0, (uint16_t)cell_w, (uint16_t)cell_h, (uint16_t)cell_w};
            // Index 0 is the space, code 32. It has a cell like the others but no block.
            if (i == 0) continue;
            for (int32_t y = 4; y < 16; ++y) {
                for (int32_t x = 2; x < 8; ++x) {
                    uint8_t* p = &pixels[((size_t)y * page_w + (size_t)(gx + x)) * 4];
                    p[0] = p[1] = p[2] = p[3] = 255;
                }
            }
        }
        // The page is uploaded through this command buffer, so it has to be submitted before a
        // frame draws with the font. A failed ASSERT returns from MakeFont, not from the calling
        // test.
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_NE(cmd, nullptr);
        ASSERT_TRUE(VekTestFont_InitAsciiPage(&font, cmd, pixels, page_w, page_h, glyphs, 16, cell_h, "ui.test.font"));
        ASSERT_EQ(Nimbra_SubmitCommandBuffer(cmd), 1);
    }

    // The headless harness draws with a stand-in page that has no GPU texture; here
    // every context gets a real atlas (made once per test).
    void UseRealFont()
    {
        // The font belongs to the fixture and outlives ui.reset(). A test that loops over several
        // sizes therefore uploads it once and sets it on each new context.
        if (!font.loaded) MakeFont();
        NimbraUiFonts fonts = {&font, nullptr, 0.0f, 0.0f};
        NimbraUi_SetFonts(ui->ui, &fonts);
    }

    // Begins a frame of the given size that draws like a window-sized one (fills
    // included; they are left out of explicitly sized frames).
    void Begin(VekUiHarness& h)
    {
        NimbraUiFrameInput in = {&h.input, h.dt, h.width, h.height};
        NimbraUi_BeginFrame(h.ui, &in);
        // Cleared after BeginFrame, because a frame that is given its size begins as an explicitly
        // sized one.
        h.ui->explicit_size = 0;
    }

    // Returns the pixels row by row, so x, y is found at y * width + x. A null png_name writes no
    // PNG. The checks are EXPECTs because an ASSERT needs a function that returns void.
    std::vector<Rgba> Read(NimbraRenderTarget* t, const char* png_name)
    {
        const int32_t w = t->texture.width, hgt = t->texture.height;
        std::vector<Rgba> pixels((size_t)w * (size_t)hgt);
        EXPECT_EQ(Nimbra_ReadRenderTargetRawPixels(t, pixels.data(), (uint32_t)(pixels.size() * 4), (uint32_t)w * 4),
                  1)
            << Nimbra_RenderLastError();
        if (png_name) { EXPECT_NE(VekGpu_WritePng(png_name, w, hgt, pixels.data(), w * 4), ""); }
        return pixels;
    }

    // Held by pointer, so a test can drop one context and make another of a different size.
    std::unique_ptr<VekUiHarness> ui;
    // Zeroed, so loaded reads as false until MakeFont has run.
    NimbraFontAtlas font = {};
};

// The fill records of the list: (y, height) of each.
std::vector<std::pair<float, float>> Fills(const NimbraUi* ui)
{
    std::vector<std::pair<float, float>> out;
    const NimbraDrawList* list = VekUiTest_DrawList(ui);
    for (int32_t i = 0; i < list->record_count; ++i) {
        const NimbraDrawListRecord& r = list->records[i];
        // Glyphs are sprites as well but use the font's texture. The shared white texture is what
        // marks a flat fill.
        if (r.kind == NIMBRA_DRAW_SPRITE && r.texture == NimbraSceneInternal_WhiteTexture()) {
            out.emplace_back(r.payload.sprite.dest[1], r.payload.sprite.dest[3]);
        }
    }
    return out;
}

TEST_F(NimbraUiGpu, HeaderUnderlineAndSeparatorThickness)
{
    // The scale is the height over 1080, here 0.5, 1 and 2. The separator grows with it but is at
    // least one pixel; the header's underline stays at 1.
    struct Case {
        int32_t height;
        float separator;
    } cases[] = {{540, 1.0f}, {1080, 1.0f}, {2160, 2.0f}};
    for (const Case& c : cases) {
        ui = std::make_unique<VekUiHarness>(c.height * 16 / 9, c.height);
        UseRealFont();
        Begin(*ui);
        NimbraUi_BeginWindow(ui->ui, "W", nullptr);
        NimbraUi_Header(ui->ui, "Head");
        NimbraUi_Separator(ui->ui);
        NimbraUi_EndWindow(ui->ui);
        NimbraUi_EndFrame(ui->ui);
        const auto fills = Fills(ui->ui);
        // The fills come in call order, the underline and then the separator. The window itself
        // adds none.
        ASSERT_EQ(fills.size(), 2u) << c.height;
        EXPECT_FLOAT_EQ(fills[0].second, 1.0f) << c.height;
        EXPECT_FLOAT_EQ(fills[1].second, c.separator) << c.height;
        // Drops the old context before the next is made. Assignment alone would build the new one
        // while the old still lives.
        ui.reset();
    }
}

// The selected tab's mark is 3 pixels at any scale; the segmented selector's mark
// grows with the scale.
TEST_F(NimbraUiGpu, SelectedMarkOfTabsAndSegments)
{
    struct Case {
        int32_t height;
        bool tabs;
        // Expected height in pixels. At 2160 the scale is 2, so the segment mark becomes 3 * 2 = 6
        // while the tab mark stays at 3.
        float mark;
    } cases[] = {{1080, true, 3.0f}, {2160, true, 3.0f}, {1080, false, 3.0f}, {2160, false, 6.0f}};
    const char* labels[] = {"One", "Two", "Three"};
    for (const Case& c : cases) {
        ui = std::make_unique<VekUiHarness>(c.height * 16 / 9, c.height);
        UseRealFont();
        Begin(*ui);
        NimbraUi_BeginWindow(ui->ui, "W", nullptr);
        int32_t index = 1;
        if (c.tabs) {
            ASSERT_EQ(NimbraUi_BeginTabBar(ui->ui, "Pages", labels, 3, &index), 1);
            NimbraUi_EndTabBar(ui->ui);
        } else {
            NimbraUi_SegmentedSelector(ui->ui, "Mode", &index, labels, 3);
        }
        NimbraUi_EndWindow(ui->ui);
        NimbraUi_EndFrame(ui->ui);
        const auto fills = Fills(ui->ui);
        // The one fill is the mark of the selected entry, so the rest of the widget adds no flat
        // fill.
        ASSERT_EQ(fills.size(), 1u) << c.height << (c.tabs ? " tabs" : " segments");
        EXPECT_FLOAT_EQ(fills[0].second, c.mark) << c.height << (c.tabs ? " tabs" : " segments");
        ui.reset();
    }
}

TEST_F(NimbraUiGpu, ExplicitlySizedFramesLeaveFillsOut)
{
    ui = std::make_unique<VekUiHarness>(640, 480);
    UseRealFont();
    // Goes through the harness's own frame call, which leaves explicit_size set, unlike Begin.
    ui->frame([](NimbraUi* u) {
        NimbraUi_BeginWindow(u, "W", nullptr);
        NimbraUi_Separator(u);
        NimbraUi_EndWindow(u);
    });
    EXPECT_TRUE(Fills(ui->ui).empty());
    // Rounded rectangles are still recorded, so the missing fills are not the result of an empty
    // frame.
    EXPECT_GT(VekUiTest_CountRRects(ui->ui), 0);
}

TEST_F(NimbraUiGpu, SubmissionRules)
{
    ui = std::make_unique<VekUiHarness>(640, 480);
    UseRealFont();
    VekTestLogCapture log;
    // Read after the font is set up, so that the comparisons below cover the NimbraUi_Submit calls
    // alone.
    const uint32_t before = Nimbra_RenderSubmissionCount();
    EXPECT_EQ(NimbraUi_Submit(nullptr), 0);
    // A frame without a window has nothing to submit: the call returns 0 and the count stands
    // still.
    ui->frame(nullptr); // no window
    EXPECT_EQ(NimbraUi_Submit(ui->ui), 0);
    EXPECT_EQ(Nimbra_RenderSubmissionCount(), before);

    Begin(*ui);
    NimbraUi_BeginWindow(ui->ui, "W", nullptr);
    NimbraUi_EndWindow(ui->ui);
    // The frame is still being recorded, so it is refused with a log line. After EndFrame the same
    // frame goes through and adds one submission.
    EXPECT_EQ(NimbraUi_Submit(ui->ui), 0);
    EXPECT_TRUE(log.contains("NimbraUi_Submit before EndFrame"));
    NimbraUi_EndFrame(ui->ui);
    EXPECT_EQ(NimbraUi_Submit(ui->ui), 1);
    EXPECT_EQ(Nimbra_RenderSubmissionCount(), before + 1);
    NimbraRenderTarget* first = ui->ui->fallback_rt;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->texture.width, 640);

    // A new size makes a new target before drawing.
    ui->width = 800;
    ui->height = 600;
    // Passes 800 x 600. The target is replaced here, and the draw list has to point to the new one
    // before the first widget is recorded.
    Begin(*ui);
    EXPECT_EQ(ui->ui->fallback_rt->texture.width, 800);
    EXPECT_EQ(ui->ui->fallback_rt->texture.height, 600);
    EXPECT_EQ(ui->ui->draw_list->target, ui->ui->fallback_rt);
    NimbraUi_BeginWindow(ui->ui, "W", nullptr);
    NimbraUi_EndWindow(ui->ui);
    NimbraUi_EndFrame(ui->ui);
    EXPECT_EQ(NimbraUi_Submit(ui->ui), 1);
}

// An off-screen target the GPU refuses is reported; the frame draws into nothing
// and is not submitted, and the next frame makes the target again.
TEST_F(NimbraUiGpu, RefusedFallbackTargetDrawsIntoNothing)
{
    ui = std::make_unique<VekUiHarness>(640, 480);
    UseRealFont();
    VekTestLogCapture log;
    // Armed around Begin alone, so the context and the font above are made normally and the
    // refusal hits the off-screen target.
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 1);
    Begin(*ui);
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 0);
    EXPECT_EQ(ui->ui->fallback_rt, nullptr);
    EXPECT_EQ(ui->ui->draw_list->target, nullptr);
    NimbraUi_BeginWindow(ui->ui, "W", nullptr);
    NimbraUi_EndWindow(ui->ui);
    NimbraUi_EndFrame(ui->ui);
    const uint32_t before = Nimbra_RenderSubmissionCount();
    // Without a target the widget calls above run as usual, but the frame is turned down here and
    // adds no submission.
    EXPECT_EQ(NimbraUi_Submit(ui->ui), 0);
    EXPECT_EQ(Nimbra_RenderSubmissionCount(), before);
    // Reported once, when the frame begins; submitting adds no second line.
    EXPECT_EQ(log.count("nimbra.scene: ui fallback target creation failed (640x480)"), 1u);

    // The target is still null, so this frame tries to make it again, now with the fault off.
    Begin(*ui);
    ASSERT_NE(ui->ui->fallback_rt, nullptr);
    NimbraUi_BeginWindow(ui->ui, "W", nullptr);
    NimbraUi_EndWindow(ui->ui);
    NimbraUi_EndFrame(ui->ui);
    EXPECT_EQ(NimbraUi_Submit(ui->ui), 1);
}

// Meter geometry at scale 1: an axis value of -1 puts the marker at the track's
// left end and a dead zone of 0.2 covers the middle fifth; a percentage above 1
// fills the whole track.
TEST_F(NimbraUiGpu, MeterBarsFollowTheirValues)
{
    ui = std::make_unique<VekUiHarness>(1920, 1080);
    UseRealFont();
    Begin(*ui);
    NimbraUi_BeginWindow(ui->ui, "W", nullptr);
    NimbraUi_ControllerAxisMeter(ui->ui, "Axis", -1.0f, 0.2f);
    NimbraUi_PercentageMeter(ui->ui, "Share", 1.5f);
    NimbraUi_EndWindow(ui->ui);
    NimbraUi_EndFrame(ui->ui);
    // Keeps whole sprites, not the pairs Fills returns, because the checks need x and width. dest
    // holds x, y, width and height.
    std::vector<NimbraDrawListSpriteInstance> fills;
    const NimbraDrawList* list = VekUiTest_DrawList(ui->ui);
    for (int32_t i = 0; i < list->record_count; ++i) {
        const NimbraDrawListRecord& r = list->records[i];
        if (r.kind == NIMBRA_DRAW_SPRITE && r.texture == NimbraSceneInternal_WhiteTexture()) {
            fills.push_back(r.payload.sprite);
        }
    }
    // Axis: track, dead-zone band, centre line, marker; percentage: track, filled part.
    ASSERT_EQ(fills.size(), 6u);
    // The indices follow the drawing order listed above, so a change in that order has to be
    // carried over here.
    const float* track = fills[0].dest;
    const float* band = fills[1].dest;
    const float* marker = fills[3].dest;
    EXPECT_NEAR(band[2], track[2] * 0.2f, 1.0f); // fills are snapped to whole pixels
    // The band is centred on the track: with a width of 0.2 it starts at 0.5 - 0.1 = 0.4.
    EXPECT_NEAR(band[0], track[0] + track[2] * 0.4f, 1.0f);
    // The marker is 4 wide and centred on its value, so at the left end it begins 2 pixels before
    // the track.
    EXPECT_FLOAT_EQ(marker[0], track[0] - 2.0f);
    EXPECT_FLOAT_EQ(marker[2], 4.0f);
    const float* share_track = fills[4].dest;
    const float* share_fill = fills[5].dest;
    // Rules out that the widths compared below are equal because both are zero. The value 1.5 is
    // held at 1, so the filled part is as wide as its track.
    EXPECT_GT(share_track[2], 0.0f);
    EXPECT_FLOAT_EQ(share_fill[0], share_track[0]);
    EXPECT_FLOAT_EQ(share_fill[2], share_track[2]);
}

TEST_F(NimbraUiGpu, WindowWithEveryWidgetIsDrawn)
{
    ui = std::make_unique<VekUiHarness>(1280, 720);
    UseRealFont();
    const char* tabs[] = {"Game", "Video", "Audio"};
    const char* quality[] = {"Low", "Medium", "High"};
    const char* modes[] = {"Off", "2x", "4x"};
    // The values live outside the frame loop, since the widgets get pointers to them and each
    // frame goes on from the last one.
    int32_t tab = 1, toggle = 1, level = 60, choice = 1, mode = 2, open = 0;
    float gamma = 0.4f;
    char name[64] = "Pilot";
    std::vector<NimbraUiListItem> items = {
        {nullptr, "First entry", "12 KB", 0},
        {nullptr, "Second entry", nullptr, NIMBRA_UI_LIST_MARKED},
        {nullptr, "Disabled", nullptr, NIMBRA_UI_LIST_DISABLED},
        {nullptr, "Fourth", nullptr, 0},
    };
    size_t selected = 1;
    NimbraRenderTarget* target = nullptr;
    // The modal opens in frame 8 and is drawn in frames 8 to 11, which gives it time to reach full
    // strength before the pixels are read.
    for (int frame = 0; frame < 12; ++frame) {
        Begin(*ui);
        NimbraUi* u = ui->ui;
        NimbraUiWindowOptions o = {};
        // At scale 720 / 1080 this is about 733 pixels. Centred, the window runs from x 273 to
        // 1007, clear of the corner pixel read below.
        o.width = 1100.0f;
        o.centered = 1;
        NimbraUi_BeginWindow(u, "Settings", &o);
        NimbraUi_BeginTabBar(u, "Tabs", tabs, 3, &tab);
        NimbraUi_EndTabBar(u);
        NimbraUi_BeginColumns(u, 2, nullptr);
        NimbraUi_Header(u, "Display");
        NimbraUi_Toggle(u, "Fullscreen", &toggle);
        NimbraUi_SliderInt(u, "Frame limit", &level, 30, 240, 10, nullptr);
        NimbraUi_SliderFloat(u, "Gamma", &gamma, 0.0f, 1.0f, 0.0f, nullptr);
        NimbraUi_Selector(u, "Quality", &choice, quality, 3);
        NimbraUi_SegmentedSelector(u, "Mode", &mode, modes, 3);
        NimbraUi_PercentageMeter(u, "Loaded", 0.75f);
        NimbraUi_ControllerAxisMeter(u, "Stick", -0.5f, 0.2f);
        // Widgets from here to EndColumns go into the second column; the help text and what
        // follows it span the window again.
        NimbraUi_NextColumn(u);
        NimbraUi_Label(u, "Installations");
        // Four rows of 40 do not fit in 120, so the list is drawn in its scrolling state.
        NimbraUi_ListBox(u, "List", items.data(), items.size(), &selected, 120.0f);
        NimbraUi_InputTextWithAction(u, "Name", name, sizeof(name), 0, "Browse...");
        // Four buttons need 4 * 40 + 3 * 10 = 190, more than 90, so this region overflows too.
        if (NimbraUi_BeginScroll(u, "Scroll", 90.0f)) {
            for (int i = 0; i < 4; ++i) {
                NimbraUi_PushId(u, i);
                NimbraUi_Button(u, "Row button");
                NimbraUi_PopId(u);
            }
            NimbraUi_EndScroll(u);
        }
        NimbraUi_EndColumns(u);
        NimbraUi_Help(u, "Help text wraps across the whole content column of the window when it is long enough.");
        NimbraUi_Error(u, "An error line.");
        NimbraUi_Separator(u);
        NimbraUi_ButtonEnabled(u, "Disabled", 0);
        if (NimbraUi_Button(u, "Apply")) open = 1;
        if (frame == 8) open = 1;
        if (NimbraUi_BeginModal(u, "Confirm", &open, nullptr)) {
            NimbraUi_Label(u, "Apply these settings?");
            NimbraUi_Button(u, "OK");
            NimbraUi_EndModal(u);
        }
        NimbraUi_EndWindow(u);
        NimbraUi_EndFrame(u);
        ASSERT_EQ(NimbraUi_Submit(u), 1) << Nimbra_RenderLastError();
        // Clears the submissions so that they do not pile up over the loop. The target keeps its
        // image, which is read after the last frame.
        Nimbra_ClearRenderSubmissions();
        target = u->fallback_rt;
    }
    ASSERT_NE(target, nullptr);
    // No draw record was dropped, so the image shows what the widgets recorded.
    EXPECT_EQ(VekUiTest_DrawList(ui->ui)->dropped_count, 0);
    const std::vector<Rgba> pixels = Read(target, "ui_every_widget");
    // Looks up a pixel in the 1280 wide image. There is no range check, so x and y must lie inside
    // the frame.
    auto at = [&](int32_t x, int32_t y) { return pixels[(size_t)y * 1280 + (size_t)x]; };
    // Outside every window: the scrim of the open modal (black at 0.55 alpha).
    const Rgba corner = at(5, 5);
    EXPECT_EQ(corner.r, 0);
    // 0.55 * 255 is about 140; the tolerance leaves room for rounding in the blending.
    EXPECT_NEAR(corner.a, 140, 3);
    // The modal's body in the middle of the frame is nearly opaque and dark.
    const Rgba centre = at(640, 330);
    EXPECT_GT(centre.a, 240);
    EXPECT_LT(centre.r, 60);
    // Somewhere on the modal's OK button text the blocky glyphs are bright.
    int bright = 0;
    // Counted over an area and not tested at one pixel, so the check does not hang on the exact
    // place of a glyph.
    for (int32_t y = 300; y < 420; ++y) {
        for (int32_t x = 300; x < 980; ++x) {
            if (at(x, y).g > 150) ++bright;
        }
    }
    EXPECT_GT(bright, 50);
}

TEST_F(NimbraUiGpu, OffscreenTargetStartsEveryFrameTransparent)
{
    ui = std::make_unique<VekUiHarness>(640, 480);
    UseRealFont();
    // A changed copy of the default theme. With the fade left on, a window in its first frames
    // could be too faint for the alpha checks below.
    NimbraUiTheme theme = *NimbraUi_DefaultTheme();
    theme.open_fade_s = 0.0f; // full colour at once
    NimbraUi_SetTheme(ui->ui, &theme);
    NimbraUiWindowOptions o = {200.0f, 200.0f, 0.0f, 0.0f, 0, 0};
    for (int frame = 0; frame < 2; ++frame) {
        Begin(*ui);
        // Moves the window between the two frames, far enough that the two places do not overlap.
        o.x = frame == 0 ? 10.0f : 400.0f;
        NimbraUi_BeginWindow(ui->ui, "Moving", &o);
        NimbraUi_EndWindow(ui->ui);
        NimbraUi_EndFrame(ui->ui);
        ASSERT_EQ(NimbraUi_Submit(ui->ui), 1);
        Nimbra_ClearRenderSubmissions();
    }
    // Scale 480 / 1080: the window sat at x 4..93, then at 178..267.
    const std::vector<Rgba> pixels = Read(ui->ui->fallback_rt, "ui_moved_window");
    // x 50 lies in the first place and outside the second, so an alpha of 0 shows that frame 0
    // left nothing behind. x 220 lies in the second place and shows that frame 1 was drawn at all.
    EXPECT_EQ(pixels[(size_t)50 * 640 + 50].a, 0);
    EXPECT_GT(pixels[(size_t)50 * 640 + 220].a, 200);
}

} // namespace
