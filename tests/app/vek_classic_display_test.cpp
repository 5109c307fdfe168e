/*
 * Checks which side owns the classic display, the frontend or the flight, and what follows from
 * that: the mode asked for, the reported size, the output kind, the cursor setting and the pixels
 * that can be read. A test sets the profile and the display globals first and then activates a
 * side, because activation reads both. A refused activation must leave the previous owner in
 * place. The framebuffer tests build on the same state to check palette writes, the dirty flag and
 * the captured copy of a VEK98 frontend picture.
 */
#include "app/vek_classic_display.h"

#include "app/vek_classic_framebuffer.h"
#include "game/frontend/vek_frontend_globals.h"
#include "game/render/vek_flight_resolution.h"
#include "ravik/support/fake_host.h"
#include "ravik/xcursor.h"
#include "ravik/xvesa.h"
#include "services/vek_profile.h"
#include "vek98/vek98_display.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The profile is value-initialised, so fields other than these two are zero.
VekFlightProfile flight(uint32_t edition, uint32_t renderer)
{
    VekFlightProfile p{};
    p.flight_edition = edition;
    p.vek98_renderer = renderer;
    return p;
}

// The display state lives in globals shared by the whole test program, so it is reset on both
// sides of a test; otherwise a mode, size or flag would leak into the next one.
class VekClassicDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VekProfile_SetFrontend(0);
        VekFlightProfile p = flight(0, 0);
        VekProfile_SetFlight(&p);
        f_res = 1;
        frontResolution = 19;
        // Zero is none of the modes used below, so a later 19, 273 or 511 shows that an activation
        // stored it.
        flightResolution = 0;
        g_displayMode = 0;
        g_surfaceWidth = g_surfaceHeight = 0;
        ravik_video_flags_gbl = 0;
        VekClassicDisplay_Reset();
    }
    void TearDown() override
    {
        xvesa_Destroy_VESA_Module();
        vesa_w_gbl = vesa_h_gbl = vesa_bpsl_gbl = 0;
        vesa_dirty_gbl = 0;
        ravik_video_flags_gbl = 0;
        VekClassicDisplay_Reset();
    }
    // A classic library host with platform video, as the VEK98 display gives it.
    FakeHost host;
};

TEST_F(VekClassicDisplayTest, FlightModeByEditionRendererAndResolutionFlag)
{
    struct Case {
        uint32_t edition, renderer;
        int32_t flag;
        uint16_t mode;
    };
    // With edition 1 the renderer decides: 1 gives 511, 0 gives 273 whatever the flag. With
    // edition 0 the flag decides, and it must be exactly 1 to give 257; 2 and -1 fall back to 19
    // just as 0 does.
    const Case cases[] = {
        {1, 1, 1, 511}, {1, 0, 1, 273}, {1, 0, 0, 273}, {0, 0, 1, 257}, {0, 0, 0, 19}, {0, 0, 2, 19}, {0, 0, -1, 19},
    };
    for (const Case& c : cases) {
        VekFlightProfile p = flight(c.edition, c.renderer);
        VekProfile_SetFlight(&p);
        f_res = c.flag;
        EXPECT_EQ(VekGameShell_FlightDisplayMode(), c.mode) << c.edition << c.renderer << c.flag;
    }
}

TEST_F(VekClassicDisplayTest, Vek95FlightAndBackToTheFrontend)
{
    ASSERT_TRUE(VekClassicDisplay_InitializeFrontend());
    EXPECT_TRUE(VekClassicDisplay_FrontendActive());
    EXPECT_TRUE(VekClassicDisplay_UsesExternalCursor());
    EXPECT_EQ(cursor_external_presentation_gbl, 1);

    // Edition 0 with the flag at 0 asks for mode 19, which is 320 x 200.
    f_res = 0;
    ASSERT_TRUE(VekGameShell_ActivateFlightDisplay());
    EXPECT_EQ(flightResolution, 19);
    EXPECT_FALSE(VekClassicDisplay_FrontendActive());
    EXPECT_FALSE(VekClassicDisplay_UsesExternalCursor());
    EXPECT_EQ(cursor_external_presentation_gbl, 0);
    EXPECT_EQ(VekClassicDisplay_OutputKind(), 0);
    EXPECT_FALSE(VekGameShell_DisplayUsesDx5());
    // Starting from -1 shows that both values are really written.
    int32_t w = -1, h = -1;
    VekGameShell_ClassicDimensions(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);

    ASSERT_TRUE(VekGameShell_ActivateFlightDisplayMode(257));
    EXPECT_EQ(flightResolution, 257);
    // Either pointer may be null; the other dimension is still delivered. The two calls together
    // must give the 640 x 480 of mode 257.
    VekGameShell_ClassicDimensions(&w, nullptr);
    VekGameShell_ClassicDimensions(nullptr, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);

    // The frontend returns to its own mode, the 19 from SetUp, so the size drops back from 640 x
    // 480.
    ASSERT_TRUE(VekGameShell_ActivateFrontendDisplay());
    EXPECT_TRUE(VekClassicDisplay_FrontendActive());
    EXPECT_EQ(cursor_external_presentation_gbl, 1);
    VekGameShell_ClassicDimensions(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
}

TEST_F(VekClassicDisplayTest, Vek98BackEndNeedsPlatformVideo)
{
    VekProfile_SetFrontend(1);
    EXPECT_FALSE(VekClassicDisplay_InitializeFrontend());
    VekFlightProfile p = flight(1, 1);
    VekProfile_SetFlight(&p);
    // The display mode already equals the requested 511, so the refusal below comes from the
    // missing platform video and not from a mode mismatch.
    g_displayMode = 511;
    EXPECT_FALSE(VekGameShell_ActivateFlightDisplay());
    EXPECT_EQ(flightResolution, 511);  // stored before the back end was asked
    // The failed switch stored the resolution but did not take the display from the frontend.
    EXPECT_TRUE(VekClassicDisplay_FrontendActive());
}

TEST_F(VekClassicDisplayTest, Vek98DisplayMustBeInTheRequestedMode)
{
    ASSERT_TRUE(host.install());
    VekFlightProfile p = flight(1, 0);
    VekProfile_SetFlight(&p);
    // This profile asks for 273, so a display in 257 is refused even though platform video is
    // present.
    g_displayMode = 257;
    EXPECT_FALSE(VekGameShell_ActivateFlightDisplay());
    EXPECT_TRUE(VekClassicDisplay_FrontendActive());
    g_displayMode = 273;
    g_surfaceWidth = 640;
    g_surfaceHeight = 480;
    ASSERT_TRUE(VekGameShell_ActivateFlightDisplay());
    EXPECT_EQ(flightResolution, 273);
    EXPECT_EQ(VekClassicDisplay_OutputKind(), 1);
    EXPECT_TRUE(VekGameShell_DisplayUsesDx5());
    EXPECT_EQ(cursor_external_presentation_gbl, 0);

    VekProfile_SetFrontend(1);
    // The same rule holds on the way back: a VEK98 frontend needs the display in frontResolution.
    frontResolution = 257;
    EXPECT_FALSE(VekGameShell_ActivateFrontendDisplay());  // the VEK98 display is still in 273
    // After the refusal the flight still owns the display, so a retry is possible once the mode
    // matches.
    EXPECT_FALSE(VekClassicDisplay_FrontendActive());
    g_displayMode = 257;
    ASSERT_TRUE(VekGameShell_ActivateFrontendDisplay());
    EXPECT_TRUE(VekClassicDisplay_FrontendActive());
    EXPECT_EQ(VekClassicDisplay_OutputKind(), 1);
}

TEST_F(VekClassicDisplayTest, OutputKindFollowsTheOwnersEdition)
{
    ASSERT_TRUE(host.install());
    struct Case {
        int32_t frontend;
        uint32_t flight_edition;
        bool in_flight;
        int32_t kind;
    };
    // In the frontend the kind equals the frontend edition, in flight it equals the flight
    // edition. The mixed rows prove it: {1, 0} gives 1 in the frontend and 0 in flight.
    const Case cases[] = {
        {0, 0, false, 0}, {1, 0, false, 1}, {0, 1, false, 0}, {1, 1, false, 1},
        {0, 0, true, 0},  {1, 0, true, 0},  {0, 1, true, 1},  {1, 1, true, 1},
    };
    for (const Case& c : cases) {
        // Hands the display back to the frontend, since an earlier row may have left it with the
        // flight.
        VekClassicDisplay_Reset();
        VekProfile_SetFrontend(c.frontend);
        VekFlightProfile p = flight(c.flight_edition, 0);
        VekProfile_SetFlight(&p);
        if (c.in_flight) {
            // An edition 1 flight is refused unless the display is already in the mode it asks
            // for.
            g_displayMode = VekGameShell_FlightDisplayMode();
            ASSERT_TRUE(VekGameShell_ActivateFlightDisplay());
        }
        EXPECT_EQ(VekClassicDisplay_OutputKind(), c.kind) << c.frontend << c.flight_edition << c.in_flight;
    }
}

TEST_F(VekClassicDisplayTest, Vek98FrontendReportsTheVek98SurfaceSize)
{
    // The framebuffer and the VEK98 surface get different sizes, so the result tells which of the
    // two was read.
    ASSERT_TRUE(ravik_port_Select_Video_Backend(RAVIK_VIDEO_BACKEND_SOFTWARE, 19));  // a 320x200 framebuffer
    VekProfile_SetFrontend(1);
    g_surfaceWidth = 640;
    g_surfaceHeight = 480;
    int32_t w = 0, h = 0;
    VekGameShell_ClassicDimensions(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    VekProfile_SetFrontend(0);
    VekGameShell_ClassicDimensions(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    // With the buffer gone the size must be 0 x 0, not the last known one.
    xvesa_Destroy_VESA_Module();
    VekGameShell_ClassicDimensions(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

// Adds nothing to the fixture; it gives the framebuffer tests a suite name of their own.
class VekClassicFramebufferTest : public VekClassicDisplayTest {};

TEST_F(VekClassicFramebufferTest, SetPaletteCopiesTheEntriesThatFit)
{
    ASSERT_TRUE(ravik_port_Select_Video_Backend(RAVIK_VIDEO_BACKEND_SOFTWARE, 19));
    std::vector<uint8_t> source(256 * 3);
    // Values run from 1 to 63 and never reach 0, so a copied component cannot be mistaken for a
    // cleared one.
    for (size_t i = 0; i < source.size(); ++i) source[i] = (uint8_t)(1 + i % 63);
    struct Case {
        int32_t first, count;
        int32_t changed_from, changed_count;  // entries [from, from + count) take source[0..]
    };
    // The range is cut to entries 0 to 255: {254, 5} writes entries 254 and 255 only. A negative
    // start moves to 0 and keeps its count, so {-4, 2} writes entries 0 and 1 from the beginning
    // of the source. A start of 256 or a count below 1 writes nothing.
    const Case cases[] = {
        {0, 1, 0, 1},    {5, 3, 5, 3},      {254, 5, 254, 2}, {255, 1, 255, 1}, {-4, 2, 0, 2},
        {0, 300, 0, 256}, {256, 1, 0, 0},   {0, 0, 0, 0},     {3, -1, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> zero(256 * 3, 0);
        // Clears what the previous row wrote, so each row is judged alone.
        VekGameShell_SetPalette(zero.data(), 0, 256);
        VekGameShell_SetPalette(source.data(), c.first, c.count);
        VekClassicFrame frame;
        ASSERT_TRUE(VekClassicFramebuffer_Current(&frame));
        for (int32_t e = 0; e < 256; ++e) {
            bool changed = e >= c.changed_from && e < c.changed_from + c.changed_count;
            for (int32_t k = 0; k < 3; ++k) {
                // The source is read from its beginning, not from the entry number: for {5, 3},
                // entry 6 takes source bytes 3 to 5.
                uint8_t want = changed ? source[(size_t)(e - c.changed_from) * 3 + (size_t)k] : 0;
                ASSERT_EQ(frame.palette[e * 3 + k], want) << c.first << "," << c.count << " entry " << e;
            }
        }
    }
    // A null source must be tolerated even with a positive count; getting past this call is the
    // whole check.
    VekGameShell_SetPalette(nullptr, 0, 4);
}

TEST_F(VekClassicFramebufferTest, CurrentAndDirtyOutsideTheFrontendUseTheVideoBuffer)
{
    ASSERT_TRUE(VekGameShell_ActivateFlightDisplayMode(19));
    VekClassicFrame frame;
    ASSERT_TRUE(VekClassicFramebuffer_Current(&frame));
    EXPECT_EQ(frame.pixels, vesa_buff_gbl);
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(frame.height, 200);
    EXPECT_EQ(frame.pitch, 320);
    EXPECT_EQ(frame.generation, 0u);
    vesa_dirty_gbl = 1;
    // Taking the flag also clears it, so one change is reported once.
    EXPECT_TRUE(VekClassicFramebuffer_TakeDirty());
    EXPECT_EQ(vesa_dirty_gbl, 0);
    EXPECT_FALSE(VekClassicFramebuffer_TakeDirty());
    xvesa_Destroy_VESA_Module();
    EXPECT_FALSE(VekClassicFramebuffer_Current(&frame));
    EXPECT_FALSE(VekClassicFramebuffer_Current(nullptr));
}

TEST_F(VekClassicFramebufferTest, CapturesThePresentedVek98FrontendFrame)
{
    // A 320x200 picture with a wider pitch, as the active video target.
    std::vector<uint8_t> picture(336 * 200, 0xEE);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) picture[(size_t)y * 336 + (size_t)x] = (uint8_t)(x ^ y);
    // The global borrows the vector's memory, so the vector must outlive its use as video target.
    vesa_buff_gbl = picture.data();
    vesa_w_gbl = 320;
    vesa_h_gbl = 200;
    vesa_bpsl_gbl = 336;

    VekProfile_SetFrontend(0);
    EXPECT_FALSE(VekClassicFramebuffer_CapturePresentedVga());  // VEK95 frontend
    VekProfile_SetFrontend(1);
    // True here means that nothing went wrong, not that a picture was stored, as the next check
    // shows.
    EXPECT_TRUE(VekClassicFramebuffer_CapturePresentedVga());  // not in VGA compatibility: nothing
    EXPECT_FALSE(VekClassicFramebuffer_PresentedVga(nullptr));

    ravik_video_flags_gbl = RAVIK_VIDEO_FLAG_VGA_COMPAT;
    ASSERT_TRUE(VekClassicFramebuffer_CapturePresentedVga());
    VekClassicFrame frame;
    ASSERT_TRUE(VekClassicFramebuffer_PresentedVga(&frame));
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(frame.height, 200);
    // The copy is packed: the source step of 336 becomes 320, and the 0xEE filler at the row ends
    // is left out.
    EXPECT_EQ(frame.pitch, 320);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            ASSERT_EQ(frame.pixels[y * 320 + x], (uint8_t)(x ^ y)) << x << "," << y;

    // Picture changes after the capture do not reach it.
    picture[0] = 0x55;
    // The first pixel was 0 ^ 0 = 0 when captured, so the 0x55 must not show.
    EXPECT_EQ(frame.pixels[0], 0);

    // The capture is only handed out in a VEK98 frontend.
    VekProfile_SetFrontend(0);
    EXPECT_FALSE(VekClassicFramebuffer_PresentedVga(&frame));
    VekProfile_SetFrontend(1);
    // Leaving the VEK98 frontend only hides the capture; it is available again without a new one.
    EXPECT_TRUE(VekClassicFramebuffer_PresentedVga(&frame));

    // Another size: refused and invalidated.
    vesa_w_gbl = 319;
    EXPECT_FALSE(VekClassicFramebuffer_CapturePresentedVga());
    EXPECT_FALSE(VekClassicFramebuffer_PresentedVga(&frame));
    vesa_w_gbl = 320;
    // A row step smaller than the width is refused; 320, equal to the width, is accepted below.
    vesa_bpsl_gbl = 319;
    EXPECT_FALSE(VekClassicFramebuffer_CapturePresentedVga());
    vesa_bpsl_gbl = 320;
    ASSERT_TRUE(VekClassicFramebuffer_CapturePresentedVga());
    // A reset discards the capture, although the video target is still valid.
    VekClassicDisplay_Reset();
    EXPECT_FALSE(VekClassicFramebuffer_PresentedVga(&frame));
    // Drops the borrowed pointer before TearDown destroys the video module and the vector is
    // freed.
    vesa_buff_gbl = nullptr;
}

TEST_F(VekClassicFramebufferTest, NoCaptureOutsideTheFrontend)
{
    ASSERT_TRUE(VekGameShell_ActivateFlightDisplayMode(19));
    // The edition and the flag would both allow a capture, so the refusal comes from the flight
    // owning the display.
    VekProfile_SetFrontend(1);
    ravik_video_flags_gbl = RAVIK_VIDEO_FLAG_VGA_COMPAT;
    EXPECT_FALSE(VekClassicFramebuffer_CapturePresentedVga());
    EXPECT_FALSE(VekClassicFramebuffer_PresentedVga(nullptr));
}

} // namespace
