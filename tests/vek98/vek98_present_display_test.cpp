// VEK98 frames reaching the window: a mode-257 frontend frame with the software
// cursor and a mode-19 frame, each composed in the render surface, flipped, and shown
// by NimbraDx5_EndFrame in the following display frames. Pictures under test-output/.
#include "vek98/vek98_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/nimbra_log.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"
#include "platform/support/platform_env.h"
#include "ravik/xcursor.h"
#include "ravik/xio.h"
#include "support/test_hooks.h"
#include "dx/ddraw_objects.h"
#include "dx/nimbra_dx5.h"
#include "dx/support/ddraw_builders.h"
#include "dx/support/shot_pixels.h"

namespace {

// Each test gets a freshly started 640 by 480 platform with the DX5 layer configured on top, and
// takes both down again. A frame serial of 1 at the end of a test therefore belongs to that test's
// own flip.
class Vek98PresentDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TearDown requires the box list to be empty, so boxes left by an earlier test must go
        // first or this test would fail for them.
        VekTest_ClearBoxes();
        NimbraInitDesc desc = VekPlatform_BlackDesc(640, 480);
        ASSERT_EQ(VekPlatform_Init(&desc), 1) << Nimbra_RenderLastError();
        NimbraDx5Config config = {nullptr, VekDx5_WholePicture, nullptr};
        NimbraDx5_Configure(&config);
        g_flightWindowHandle = 1;
    }
    void TearDown() override
    {
        g_softwareCursorEnabled = 0;
        // Cursor module and display go before the surface count is read, so a count above zero
        // means one of them kept a surface. This also runs after the mode 19 test, which creates
        // no cursor module.
        xcursor_Destroy_Cursor_Module();
        Vek98Display_Shutdown();
        EXPECT_EQ(DDSurface_LiveCount(), 0u);
        NimbraDx5_Shutdown();
        Nimbra_Shutdown();
        // Read after the shutdown calls, so that messages raised while resources are destroyed
        // count too.
        EXPECT_EQ(VekGpu_ValidationReport(), "");
        EXPECT_TRUE(VekTest_Boxes().empty());
    }
    // One display frame: EndFrame's layers counted, then presented and captured.
    VekPresentShot frame(uint32_t* layers)
    {
        // Nothing is composed or flipped here. A layer counted in a second or third call is
        // therefore the last flipped picture shown again.
        Nimbra_BeginFrame();
        NimbraDx5_EndFrame();
        *layers = Nimbra_RenderSubmissionCount();
        VekPresentShot shot = VekPlatform_PresentAndCapture();
        // An EXPECT because gtest's ASSERT macros return without a value, which a function
        // returning a shot cannot do.
        EXPECT_EQ(shot.presented, 1) << Nimbra_RenderLastError();
        return shot;
    }
    // 6-bit triples: index i is a blue-to-yellow ramp; 0 black, 15 white.
    static std::vector<uint8_t> palette(void)
    {
        std::vector<uint8_t> t(256 * 3);
        for (int i = 0; i < 256; ++i) {
            t[i * 3] = (uint8_t)(i / 4);
            t[i * 3 + 1] = (uint8_t)(i / 4);
            t[i * 3 + 2] = (uint8_t)(63 - i / 4);
        }
        // The ramp alone would give index 0 the triple (0, 0, 63), full blue, and index 15 (3, 3,
        // 60). The mode 19 test needs true black and white there.
        t[0] = t[1] = t[2] = 0;
        t[15 * 3] = t[15 * 3 + 1] = t[15 * 3 + 2] = 63;
        return t;
    }
};

TEST_F(Vek98PresentDisplay, FrontendFramesWithTheSoftwareCursorAreFlippedAndShown)
{
    ASSERT_TRUE(Vek98Display_Startup(257));
    const std::vector<uint8_t> triples = palette();
    FrontendDisplay_UpdatePalette(triples.data(), 0, 256);
    // The frontend picture: a ramp of index 16..255 across, index 200 in the lower half.
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x)
            VekDd_SetPixel(g_ravikSurface, x, y, y < 240 ? (uint32_t)(16 + x * 239 / 639) : 200);
    ASSERT_TRUE(xcursor_Create_Cursor_Module());
    g_softwareCursorEnabled = 1;
    mouse_x_gbl = 320;
    mouse_y_gbl = 300;
    ASSERT_EQ(ddraw_Present_Ravik_Frame(), DD_OK);
    ASSERT_EQ(Vek98Present_Frame(), DD_OK);
    uint32_t layers = 0;
    VekPresentShot shot;
    // One flip feeds three display frames; the pixel checks look at the last capture, when the
    // picture has already been repeated twice.
    for (int i = 0; i < 3; ++i) {
        shot = frame(&layers);
        EXPECT_EQ(layers, 1u) << "display frame " << i;
    }
    ASSERT_EQ(shot.captured, 1);
    ASSERT_EQ(shot.width, 640u);
    VekGpu_WritePng("vek98_frontend_257_cursor", 640, 480, shot.rgba.data(), 640 * 4);
    // Index 200: (200 / 4) * 4 = 200 in red and green, (63 - 50) * 4 = 52 in blue.
    EXPECT_TRUE(VekRgb_Near(VekShot_Pixel(shot, 100, 400), {200, 200, 52}, 6))
        << VekRgb_Text(VekShot_Pixel(shot, 100, 400));
    // Column 100 holds index 16 + 100 * 239 / 639 = 53 and column 540 index 217, so red is 13
    // against 54 and blue 50 against 9, out of 63.
    EXPECT_LT(VekShot_Pixel(shot, 100, 100).r, VekShot_Pixel(shot, 540, 100).r) << "the ramp rises to the right";
    EXPECT_GT(VekShot_Pixel(shot, 100, 100).b, VekShot_Pixel(shot, 540, 100).b);
    // The cursor at (320, 300): bright inside its outline, at (321..322, 303).
    EXPECT_TRUE(VekRgb_Near(VekShot_Pixel(shot, 322, 304), {255, 255, 255}, 6))
        << VekRgb_Text(VekShot_Pixel(shot, 322, 304));
    EXPECT_TRUE(VekRgb_Near(VekShot_Pixel(shot, 320, 310), {0, 0, 0}, 6)) << "the dark outline";
    // The surface still holds the index written by the test, although the window shows white here,
    // so the cursor was added after this surface.
    EXPECT_EQ(VekDd_Pixel(g_ravikSurface, 322, 304), 200u) << "not in the frontend picture";
    EXPECT_EQ(NimbraDx5_GetClassicFlightFrameSerial(), 1u);
}

TEST_F(Vek98PresentDisplay, AMode19FrameFillsThePicture)
{
    ASSERT_TRUE(Vek98Display_Startup(19));
    const std::vector<uint8_t> triples = palette();
    FrontendDisplay_UpdatePalette(triples.data(), 0, 256);
    // Left half index 15 (white), right half index 0 (black), a ramp in the bottom rows.
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 320; ++x)
            VekDd_SetPixel(g_ravikSurface, x, y, y >= 150 ? (uint32_t)(16 + x * 239 / 319) : x < 160 ? 15u : 0u);
    ASSERT_EQ(ddraw_Present_Ravik_Frame(), DD_OK);
    ASSERT_EQ(Vek98Present_Frame(), DD_OK);
    uint32_t layers = 0;
    VekPresentShot shot = frame(&layers);
    EXPECT_EQ(layers, 1u);
    shot = frame(&layers);
    EXPECT_EQ(layers, 1u) << "shown again";
    ASSERT_EQ(shot.captured, 1);
    VekGpu_WritePng("vek98_frontend_19", 640, 480, shot.rgba.data(), 640 * 4);
    // 320 by 200 stretched over 640 by 480 puts window pixel (100, 100) at source (50, 41), in the
    // white half, and (540, 100) at (270, 41), in the black half.
    EXPECT_TRUE(VekRgb_Near(VekShot_Pixel(shot, 100, 100), {255, 255, 255}, 6))
        << VekRgb_Text(VekShot_Pixel(shot, 100, 100));
    EXPECT_TRUE(VekRgb_Near(VekShot_Pixel(shot, 540, 100), {0, 0, 0}, 6)) << VekRgb_Text(VekShot_Pixel(shot, 540, 100));
    // Window row 450 is source row 187, inside the ramp that starts at row 150. Columns 50 and 590
    // are source columns 25 and 295, with indices 34 and 237.
    EXPECT_LT(VekShot_Pixel(shot, 50, 450).r, VekShot_Pixel(shot, 590, 450).r);
    EXPECT_EQ(NimbraDx5_GetClassicFlightFrameSerial(), 1u);
}

} // namespace
