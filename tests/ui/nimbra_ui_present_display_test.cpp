// The UI submitted through the real presentation, in a window started like the
// application's (VekPlatform_Init runs Nimbra_Init(...) with validation on): the
// direct path draws into the swapchain when the picture fills the window, the
// off-screen target is presented as a texture layer otherwise.
#include "ui/nimbra_ui_draw.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_input.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_present.h"
#include "platform/support/gpu_env.h"
#include "platform/support/platform_env.h"
#include "scene/font_atlas.h"
#include "scene/scene3d.h"
#include "support/test_hooks.h"
#include "ui/nimbra_ui_window.h"
#include "ui/support/ttf_font.h"

namespace {

class NimbraUiPresent : public ::testing::Test {
protected:
    void TearDown() override
    {
        Nimbra_SetPresentCapture(nullptr);
        NimbraUi_Destroy(ui);
        NimbraFontAtlas_Release(&font);
        NimbraSceneInternal_ReleaseWhiteTextures();
        Nimbra_Shutdown();
        EXPECT_EQ(VekGpu_ValidationReport(), "");
        EXPECT_TRUE(VekTest_Boxes().empty());
    }

    // A window of width x height points showing a 1440 x 1080 picture.
    void Start(int32_t width, int32_t height)
    {
        NimbraInitDesc desc = VekPlatform_BlackDesc(width, height);
        ASSERT_EQ(VekPlatform_Init(&desc), 1) << Nimbra_RenderLastError();
        ui = NimbraUi_Create(nullptr);
        ASSERT_NE(ui, nullptr);
        MakeFont();
    }

    void MakeFont()
    {
        const int32_t page_w = 1024, page_h = 32, count = 95;
        std::vector<uint8_t> pixels((size_t)page_w * page_h * 4, 255);
        std::vector<NimbraFontGlyph> glyphs(count);
        for (int32_t i = 0; i < count; ++i) glyphs[i] = NimbraFontGlyph{(uint16_t)(i * 10), 0, 8, 20, 10};
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_NE(cmd, nullptr);
        ASSERT_TRUE(VekTestFont_InitAsciiPage(&font, cmd, pixels, page_w, page_h, glyphs, 16, 20, "ui.present.font"));
        ASSERT_EQ(Nimbra_SubmitCommandBuffer(cmd), 1);
        NimbraUiFonts fonts = {&font, nullptr, 0.0f, 0.0f};
        NimbraUi_SetFonts(ui, &fonts);
    }

    // One display frame with a window of the given width (logical units) and
    // Escape pressed or not; returns the presented picture.
    std::vector<uint8_t> Frame(float window_width, uint32_t* w, uint32_t* h, int* submitted)
    {
        Nimbra_BeginFrame();
        NimbraUiFrameInput in = {Nimbra_InputSnapshot(), 1.0f / 60.0f, 0, 0};
        NimbraUi_BeginFrame(ui, &in);
        NimbraUiWindowOptions o = {};
        o.width = window_width;
        o.height = 400.0f;
        o.centered = 1;
        NimbraUi_BeginWindow(ui, "Present", &o);
        NimbraUi_Separator(ui);
        NimbraUi_Button(ui, "Button");
        NimbraUi_EndWindow(ui);
        NimbraUi_EndFrame(ui);
        *submitted = NimbraUi_Submit(ui);
        VekPresentShot shot = VekPlatform_PresentAndCapture();
        EXPECT_EQ(shot.presented, 1) << Nimbra_RenderLastError();
        EXPECT_EQ(shot.captured, 1);
        *w = shot.width;
        *h = shot.height;
        return shot.rgba;
    }

    NimbraUi* ui = nullptr;
    NimbraFontAtlas font = {};
};

TEST_F(NimbraUiPresent, DirectPathDrawsIntoTheSwapchain)
{
    Start(640, 480); // 4:3: the picture fills the window
    uint32_t w = 0, h = 0;
    int submitted = 0;
    std::vector<uint8_t> shot;
    for (int i = 0; i < 10; ++i) shot = Frame(1440.0f, &w, &h, &submitted);
    ASSERT_EQ(submitted, 1) << Nimbra_RenderLastError();
    EXPECT_EQ(ui->direct, 1);
    EXPECT_EQ(ui->fallback_rt, nullptr);
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(h, 480u);
    VekGpu_WritePng("ui_present_direct", (int32_t)w, (int32_t)h, shot.data(), (int32_t)w * 4);
    // The window spans the whole width (1440 logical = 640 pixels); its body is
    // dark and opaque over the black clear; the button's text block is bright.
    auto px = [&](uint32_t x, uint32_t y) { return &shot[((size_t)y * w + x) * 4]; };
    EXPECT_LT(px(320, 420)[0], 40);
    int bright = 0;
    for (uint32_t y = 100; y < 380; ++y) {
        if (px(320, y)[1] > 150) ++bright;
    }
    EXPECT_GT(bright, 3);
}

TEST_F(NimbraUiPresent, FallbackTargetIsPresentedAsATextureLayer)
{
    Start(640, 360); // 16:9: the 4:3 picture has bars, so the UI draws off-screen
    uint32_t w = 0, h = 0;
    int submitted = 0;
    std::vector<uint8_t> shot;
    for (int i = 0; i < 10; ++i) shot = Frame(720.0f, &w, &h, &submitted);
    ASSERT_EQ(submitted, 1) << Nimbra_RenderLastError();
    EXPECT_EQ(ui->direct, 0);
    ASSERT_NE(ui->fallback_rt, nullptr);
    EXPECT_EQ(ui->height, 360);
    EXPECT_EQ(ui->width, 480);
    ASSERT_EQ(w, 640u);
    VekGpu_WritePng("ui_present_fallback", (int32_t)w, (int32_t)h, shot.data(), (int32_t)w * 4);
    // The bars stay black; the window in the middle of the picture is lighter
    // where the button's text is.
    auto px = [&](uint32_t x, uint32_t y) { return &shot[((size_t)y * w + x) * 4]; };
    EXPECT_EQ(px(20, 180)[0], 0);
    int bright = 0;
    for (uint32_t y = 60; y < 300; ++y) {
        if (px(320, y)[1] > 150) ++bright;
    }
    EXPECT_GT(bright, 3);
}

} // namespace
