// The classic picture and the flight marker through the real presentation: a window
// started like the application's, the layout taken from it, a classic test frame
// submitted through the classic layer and the aim marker drawn over it.
#include "app/vek_presentation.h"

#include "app/support/mouse_stick.h"
#include "app/vek_classic_framebuffer.h"
#include "app/vek_classic_layer.h"
#include "app/vek_flight_marker.h"
#include "app/vek_mouse_flight.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_input.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"
#include "platform/support/platform_env.h"
#include "services/vek_snapshot.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// GoogleTest runs TearDown even after an ASSERT has ended the test early, so each shutdown below
// may be called for a module that was never started.
class VekPresentationDisplay : public ::testing::Test {
protected:
    void TearDown() override
    {
        Nimbra_SetPresentCapture(nullptr);
        VekFlightMarker_Shutdown();
        VekClassicLayer_Shutdown();
        VekPresentation_Shutdown();
        VekMouseFlight_ResetAll();
        // Nimbra goes down after the modules that draw through it, and the report is read only
        // then, so that messages from the shutdowns count as well.
        Nimbra_Shutdown();
        EXPECT_EQ(VekGpu_ValidationReport(), "");
        EXPECT_TRUE(VekTest_Boxes().empty());
    }
};

// 320 x 200: eight colour bars in the upper half, black below, a white frame.
struct TestFrame {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(320 * 200, 0);
    std::vector<uint8_t> palette = std::vector<uint8_t>(768, 0);
    // Index 0 stays black from the zeroed palette, 1 to 8 are the bars and 15 is white. Palette
    // values have six bits, so 63 is full intensity.
    TestFrame()
    {
        const uint8_t bars[8][3] = {{63, 0, 0},  {0, 63, 0},  {0, 0, 63},  {63, 63, 0},
                                    {0, 63, 63}, {63, 0, 63}, {32, 32, 32}, {16, 40, 63}};
        for (int i = 0; i < 8; ++i) {
            for (int c = 0; c < 3; ++c) palette[(1 + i) * 3 + c] = bars[i][c];
        }
        palette[15 * 3] = palette[15 * 3 + 1] = palette[15 * 3 + 2] = 63;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                // Each bar is 40 pixels wide: x 0 to 39 gives index 1, x 280 to 319 gives index 8.
                // The border test comes second because it overwrites bars and black alike.
                uint8_t v = y < 100 ? (uint8_t)(1 + x / 40) : 0;
                if (x == 0 || y == 0 || x == 319 || y == 199) v = 15;
                pixels[(size_t)y * 320 + x] = v;
            }
        }
    }
    // The view points into the two vectors, so the TestFrame must outlive its use.
    VekClassicFrame view() { return {pixels.data(), 320, 200, 320, 1, palette.data()}; }
};

TEST_F(VekPresentationDisplay, ClassicFrameWithTheFlightMarker)
{
    NimbraInitDesc desc = VekPlatform_BlackDesc(1280, 720);
    ASSERT_EQ(VekPlatform_Init(&desc), 1) << Nimbra_RenderLastError();
    ASSERT_TRUE(VekPresentation_Init(16, 9));
    // The logical width is 1080 x 1280 / 720 = 1920, and the 1440 wide classic area centred in it
    // starts at (1920 - 1440) / 2 = 240.
    const VekPresentationLayout* layout = VekPresentation_Layout();
    ASSERT_EQ(layout->logical.width, 1920);
    ASSERT_EQ(layout->classic.x, 240);
    int32_t lw = 0, lh = 0;
    ASSERT_TRUE(Nimbra_GetLogicalSize(&lw, &lh));
    EXPECT_EQ(lw, 1920);
    EXPECT_EQ(lh, 1080);
    EXPECT_EQ(layout->render_width, 1280);
    EXPECT_EQ(layout->render_height, 720);

    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_NE(cmd, nullptr);
    ASSERT_TRUE(VekFlightMarker_Init(cmd));
    ASSERT_EQ(Nimbra_SubmitCommandBuffer(cmd), 1) << Nimbra_RenderLastError();
    ASSERT_TRUE(VekFlightMarker_Init(nullptr)) << "the marker exists already";
    EXPECT_EQ(Nimbra_TextureGetWidth(VekFlightMarker_Texture()), 4);
    EXPECT_EQ(Nimbra_TextureGetFormat(VekFlightMarker_Texture()), (uint32_t)NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB);
    EXPECT_EQ(Nimbra_TextureGetUsage(VekFlightMarker_Texture()), 9u);

    // The marker over the lower half's 3D view: centre (160, 150) = (960, 810)
    // logical, scale 90, stick (5, -2): placed at (960, 807).
    auto snapshot = std::make_unique<VekSnapshot>();
    snapshot->scene_kind = VEK_SCENE_FLIGHT;
    snapshot->classic_width = 320;
    snapshot->classic_height = 200;
    // The view covers the lower half, classic rows 100 to 200. Its centre is 240 + 160 x 4.5 = 960
    // across and 150 x 5.4 = 810 down.
    snapshot->camera.viewport_y = 0.5f;
    snapshot->camera.viewport_width = 1.0f;
    snapshot->camera.viewport_height = 0.5f;
    VekTestMouseFlight_SetStick(10.0f, -4.0f);
    NimbraRectI place{};
    ASSERT_TRUE(VekFlightMarker_Place(snapshot.get(), &place));
    EXPECT_EQ(place.x, 960);
    EXPECT_EQ(place.y, 807);

    TestFrame picture;
    VekClassicFrame frame = picture.view();
    VekClassicLayer_Init();
    VekPresentShot shot;
    // Three equal frames show that the submission count starts afresh in each frame while the
    // content generation stays put. The marker is submitted after the classic frame so that it
    // lies on top. The pixel checks below use the last capture.
    for (int i = 0; i < 3; ++i) {
        Nimbra_BeginFrame();
        VekPresentation_BeginFrame(Nimbra_InputSnapshot(), 16000);
        ASSERT_TRUE(VekClassicLayer_Submit(&frame)) << Nimbra_RenderLastError();
        VekFlightMarker_Submit(snapshot.get());
        EXPECT_EQ(Nimbra_RenderSubmissionCount(), 2u);
        shot = VekPlatform_PresentAndCapture();
        ASSERT_EQ(shot.presented, 1) << Nimbra_RenderLastError();
        ASSERT_EQ(shot.captured, 1);
    }
    EXPECT_EQ(VekClassicLayer_ContentGeneration(), 1u) << "an unchanged frame is not uploaded again";
    ASSERT_EQ(shot.width, 1280u);
    ASSERT_EQ(shot.height, 720u);
    VekGpu_WritePng("vek_classic_layer_flight_marker", (int32_t)shot.width, (int32_t)shot.height, shot.rgba.data(),
                    (int32_t)shot.width * 4);

    auto px = [&](int x, int y) { return &shot.rgba[((size_t)y * shot.width + (size_t)x) * 4]; };
    auto near = [](const uint8_t* p, int r, int g, int b) {
        return std::abs(p[0] - r) <= 12 && std::abs(p[1] - g) <= 12 && std::abs(p[2] - b) <= 12;
    };
    // Two thirds of a pixel per logical unit: the classic area spans x 160..1119.
    EXPECT_TRUE(near(px(80, 360), 0, 0, 0)) << "outside the classic area";
    EXPECT_TRUE(near(px(1200, 360), 0, 0, 0));
    const int bar_centres[] = {190, 310, 430};  // classic x 20, 60, 100
    const int bar_colours[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // One classic pixel is three captured pixels, so a bar is 120 wide and the samples fall in 160
    // to 279, 280 to 399 and 400 to 519.
    for (int i = 0; i < 3; ++i) {
        const uint8_t* p = px(bar_centres[i], 180);
        EXPECT_TRUE(near(p, bar_colours[i][0], bar_colours[i][1], bar_colours[i][2]))
            << "bar " << i << ": " << (int)p[0] << "," << (int)p[1] << "," << (int)p[2];
    }
    // The last bar starts at 160 + 7 x 120 = 1000. Its green 40 of 63 becomes 40 x 255 / 63 = 162.
    EXPECT_TRUE(near(px(1050, 180), 65, 162, 255)) << "6-bit 16, 40, 63 widened";
    EXPECT_TRUE(near(px(640, 600), 0, 0, 0)) << "the black lower half";

    // The marker's green ring within its 6 x 6 pixels at (640, 538); nothing green
    // around it.
    int green = 0;
    // The place (960, 807) times two thirds is (640, 538). The scan adds a margin of two pixels
    // before the marker and three after it. The picture is black here, so green can come only from
    // the marker.
    for (int y = 536; y <= 546; ++y) {
        for (int x = 638; x <= 648; ++x) {
            const uint8_t* p = px(x, y);
            if (p[1] > 120 && p[0] < 40 && p[2] < 40) ++green;
        }
    }
    EXPECT_GE(green, 8) << "the ring is drawn";
    EXPECT_TRUE(near(px(630, 541), 0, 0, 0));
    EXPECT_TRUE(near(px(656, 541), 0, 0, 0));
    EXPECT_TRUE(near(px(643, 530), 0, 0, 0));
}

} // namespace
