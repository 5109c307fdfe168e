#include "platform/nimbra_input.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_timing.h"
#include "platform/nimbra_window.h"
#include "platform/support/bmp_builder.h"
#include "support/test_hooks.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// ---------------------------------------------------------------------------
// The presentation rectangle rule.

TEST(NimbraPresentationRect, Table)
{
    struct Case {
        int32_t w, h, lw, lh;
        bool keep;
        NimbraPresentationRect want;
    } cases[] = {
        // Wider than 4:3: bars left and right.
        {1920, 1080, 1440, 1080, true, {240, 0, 1440, 1080}},
        // 4 px of bars: 4 * 256 = 1024 is not over 1444, so the whole window.
        {1444, 1080, 1440, 1080, true, {0, 0, 1444, 1080}},
        // 10 px of bars: 2560 > 1450.
        {1450, 1080, 1440, 1080, true, {5, 0, 1440, 1080}},
        // One pixel over: no one-pixel bar.
        {1441, 1080, 1440, 1080, true, {0, 0, 1441, 1080}},
        // Taller than 4:3: bars top and bottom.
        {1440, 1200, 1440, 1080, true, {0, 60, 1440, 1080}},
        // Odd bar total: the odd pixel goes to the right bar.
        {1451, 1080, 1440, 1080, true, {5, 0, 1440, 1080}},
        // Odd bar total vertically: the odd pixel goes to the bottom bar.
        {1440, 1081 + 10, 1440, 1080, true, {0, 5, 1440, 1080}},
        // Exactly the aspect.
        {800, 600, 1440, 1080, true, {0, 0, 800, 600}},
        // Stretch mode: always the whole window.
        {1920, 1080, 1440, 1080, false, {0, 0, 1920, 1080}},
        // Nothing to show in.
        {0, 0, 1440, 1080, true, {0, 0, 0, 0}},
        {0, 1080, 1440, 1080, true, {0, 0, 0, 0}},
        {1920, -5, 1440, 1080, false, {0, 0, 0, 0}},
        // A window one point high: the fitted width is raised to at least 1.
        {1000, 1, 1, 1000, true, {499, 0, 1, 1}},
        // No logical size: the whole window.
        {640, 480, 0, 0, true, {0, 0, 640, 480}},
    };
    for (const auto& c : cases) {
        NimbraPresentationRect r = Nimbra_PresentationRectFor(c.w, c.h, c.lw, c.lh, c.keep);
        EXPECT_EQ(r.x, c.want.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.want.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.width, c.want.width) << c.w << "x" << c.h;
        EXPECT_EQ(r.height, c.want.height) << c.w << "x" << c.h;
    }
}

TEST(NimbraPresentationRect, NullOutputDoesNothing) { Nimbra_ComputePresentationRect(100, 100, nullptr); }

TEST(NimbraAutoWindowSize, Table)
{
    struct Case {
        int32_t uw, uh, aw, ah, want_w, want_h;
    } cases[] = {
        // 9/10 of 1040 is 936; its 4:3 width 1248 fits under 1728.
        {1920, 1040, 1440, 1080, 1248, 936},
        // Narrow display: the width limits, the height follows.
        {1000, 1080, 1440, 1080, 900, 674},
        // Odd results are rounded down to even numbers.
        {1920, 1085, 1440, 1080, 1300, 976},
        // No aspect given: 640 x 480.
        {1920, 1040, 0, 0, 1248, 936},
        {1920, 1040, 0, 1080, 554, 936},
        // No usable area: 640 x 480.
        {0, 0, 1440, 1080, 640, 480},
        {1920, -1, 1440, 1080, 640, 480},
        // A usable area too small to leave an even size: 640 x 480 rather than nothing.
        {2, 2, 1440, 1080, 640, 480},
    };
    for (const auto& c : cases) {
        int32_t w = 0, h = 0;
        Nimbra_AutoWindowSize(c.uw, c.uh, c.aw, c.ah, &w, &h);
        EXPECT_EQ(w, c.want_w) << c.uw << "x" << c.uh << " at " << c.aw << ":" << c.ah;
        EXPECT_EQ(h, c.want_h) << c.uw << "x" << c.uh << " at " << c.aw << ":" << c.ah;
    }
}

TEST(NimbraAspectWindowSize, Table)
{
    struct Case {
        int32_t w, h, aw, ah, uw, uh;
        bool ok;
        int32_t want_w, want_h;
    } cases[] = {
        // The height is kept, the width rounded to nearest.
        {1000, 936, 4, 3, 1920, 1040, true, 1248, 936},
        {1000, 937, 4, 3, 0, 0, true, 1249, 937},
        {1000, 1000, 16, 10, 0, 0, true, 1600, 1000},
        // Too high for the usable area: the height becomes the usable height.
        {1000, 1200, 4, 3, 1920, 1040, true, 1387, 1040},
        // Still too wide after that: the width becomes the usable width.
        {1000, 1000, 32, 9, 1920, 1040, true, 1920, 540},
        // A width out of range.
        {1000, 2000000000, 4, 3, 0, 0, false, 0, 0},
        {1000, 2, 1, 4, 0, 0, true, 1, 2},
        {1000, 1, 1, 3, 0, 0, false, 0, 0},
        // Nonsense aspect.
        {1000, 1000, 0, 3, 0, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        int32_t w = 0, h = 0;
        bool ok = Nimbra_AspectWindowSize(c.w, c.h, c.aw, c.ah, c.uw, c.uh, &w, &h);
        EXPECT_EQ(ok, c.ok) << c.w << "x" << c.h << " at " << c.aw << ":" << c.ah;
        if (!ok || !c.ok) continue;
        if (c.want_w) EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h << " at " << c.aw << ":" << c.ah;
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h << " at " << c.aw << ":" << c.ah;
    }
}

TEST(NimbraAspectLockCorrection, Table)
{
    struct Case {
        int32_t pw, ph, w, h;
        bool change;
        int32_t want_w, want_h;
    } cases[] = {
        // Already 4:3, also to the nearest point: left alone.
        {800, 600, 1200, 900, false, 0, 0},
        {800, 600, 801, 601, false, 0, 0},
        // Only the width was dragged: the width stays, the height follows.
        {800, 600, 1000, 600, true, 1000, 750},
        // Only the height, or both: the height stays, the width follows.
        {800, 600, 800, 900, true, 1200, 900},
        {800, 600, 900, 700, true, 933, 700},
        // Too large for the usable area 1920 x 1040: fitted into it.
        {800, 600, 1900, 600, true, 1387, 1040},
    };
    for (const auto& c : cases) {
        int32_t w = 0, h = 0;
        bool change = Nimbra_AspectLockCorrection(c.pw, c.ph, c.w, c.h, 4, 3, 1920, 1040, &w, &h);
        EXPECT_EQ(change, c.change) << c.w << "x" << c.h;
        if (!change || !c.change) continue;
        EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
    }
}

// ---------------------------------------------------------------------------
// Without a window.

TEST(NimbraWindowless, CallsFailOrReportNothing)
{
    Nimbra_WindowShutdown();
    EXPECT_EQ(Nimbra_MainWindow(), nullptr);
    EXPECT_FALSE(Nimbra_GetWindowSize(nullptr, nullptr));
    EXPECT_FALSE(Nimbra_Fullscreen());
    EXPECT_FALSE(Nimbra_SetFullscreen(true));
    EXPECT_FALSE(Nimbra_SetWindowAspectRatio(4, 3));
    EXPECT_FALSE(Nimbra_WarpMouseLogical(10, 10));
    EXPECT_FALSE(Nimbra_SetRelativeMouseMode(true));
    EXPECT_FALSE(Nimbra_RelativeMouseMode());
    EXPECT_FALSE(Nimbra_GetLogicalSize(nullptr, nullptr));

    // The logical size can be set before there is a window; the pixel size stays 0.
    EXPECT_FALSE(Nimbra_SetLogicalSize(0, 1080));
    EXPECT_FALSE(Nimbra_SetLogicalSize(1440, -1));
    EXPECT_TRUE(Nimbra_SetLogicalSize(1440, 1080));
    int32_t lw = 0, lh = 0;
    EXPECT_TRUE(Nimbra_GetLogicalSize(&lw, &lh));
    EXPECT_EQ(lw, 1440);
    EXPECT_EQ(lh, 1080);
    EXPECT_TRUE(Nimbra_GetLogicalSize(nullptr, &lh));
    int32_t pw = 7, ph = 7;
    EXPECT_FALSE(Nimbra_GetPresentationPixelSize(&pw, &ph));
    EXPECT_EQ(pw, 0);
    EXPECT_EQ(ph, 0);
    Nimbra_WindowShutdown();
}

// ---------------------------------------------------------------------------
// The real window, on the test X server.

class NimbraWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    static void TearDownTestSuite() { SDL_Quit(); }
    void TearDown() override
    {
        Nimbra_WindowShutdown();
        Nimbra_SetTimingOps(nullptr);
    }

    static NimbraInitDesc Desc()
    {
        NimbraInitDesc d = {};
        d.window_title = "Window Test";
        d.logical_width = 1440;
        d.logical_height = 1080;
        d.presentation_mode = 1;
        return d;
    }
};

TEST_F(NimbraWindowTest, AutomaticSizeFromUsableBoundsAndLogLine)
{
    SDL_Rect usable;
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0) << SDL_GetError();
    int32_t want_w = 0, want_h = 0;
    Nimbra_AutoWindowSize(usable.w, usable.h, 1440, 1080, &want_w, &want_h);

    VekTestLogCapture cap;
    NimbraInitDesc d = Desc();
    ASSERT_TRUE(Nimbra_WindowInit(&d));
    SDL_Window* window = Nimbra_MainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_VULKAN, 0u);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE, 0u);
    EXPECT_EQ(std::string(SDL_GetWindowTitle(window)), "Window Test");
    EXPECT_EQ(Nimbra_MessageBoxParent(), window);

    int32_t w = 0, h = 0;
    ASSERT_TRUE(Nimbra_GetWindowSize(&w, &h));
    EXPECT_EQ(w, want_w);
    EXPECT_EQ(h, want_h);
    int pw = 0, ph = 0;
    SDL_GetWindowSizeInPixels(window, &pw, &ph);
    char line[160];
    snprintf(line, sizeof line, "nimbra: window %dx%d pt, %dx%d px (logical 1440x1080)", (int)want_w, (int)want_h,
             pw, ph);
    EXPECT_TRUE(cap.contains(line)) << line;

    int32_t ppw = 0, pph = 0;
    EXPECT_TRUE(Nimbra_GetPresentationPixelSize(&ppw, &pph));
    NimbraPresentationRect r = Nimbra_PresentationRectFor(pw, ph, 1440, 1080, true);
    EXPECT_EQ(ppw, r.width);
    EXPECT_EQ(pph, r.height);

    Nimbra_WindowShutdown();
    EXPECT_EQ(Nimbra_MainWindow(), nullptr);
    EXPECT_EQ(Nimbra_MessageBoxParent(), nullptr);
}

TEST_F(NimbraWindowTest, DescriptorSizeAndLogicalFallbacks)
{
    struct Case {
        int32_t ww, wh, lw, lh;
        uint32_t mode;
        int32_t want_lw, want_lh;
        bool keep;
    } cases[] = {
        {800, 600, 1440, 1080, 1, 1440, 1080, true},
        {800, 600, 0, 0, 1, 800, 600, true},
        {800, 600, 1440, -2, 0, 1440, 600, false},
        {640, 400, 320, 200, 7, 320, 200, false},
    };
    for (const auto& c : cases) {
        NimbraInitDesc d = Desc();
        d.window_title = nullptr;
        d.window_width = c.ww;
        d.window_height = c.wh;
        d.logical_width = c.lw;
        d.logical_height = c.lh;
        d.presentation_mode = c.mode;
        ASSERT_TRUE(Nimbra_WindowInit(&d));
        EXPECT_EQ(std::string(SDL_GetWindowTitle(Nimbra_MainWindow())), "Nimbra");
        int32_t w = 0, h = 0, lw = 0, lh = 0;
        EXPECT_TRUE(Nimbra_GetWindowSize(&w, &h));
        EXPECT_EQ(w, c.ww);
        EXPECT_EQ(h, c.wh);
        EXPECT_TRUE(Nimbra_GetLogicalSize(&lw, &lh));
        EXPECT_EQ(lw, c.want_lw);
        EXPECT_EQ(lh, c.want_lh);
        // A window twice the logical width shows bars only when the aspect is kept.
        NimbraPresentationRect r;
        Nimbra_ComputePresentationRect(c.want_lw * 2, c.want_lh, &r);
        EXPECT_EQ(r.width, c.keep ? c.want_lw : c.want_lw * 2);
        Nimbra_WindowShutdown();
    }
}

TEST_F(NimbraWindowTest, NoDescriptorStretchesOverTheWindow)
{
    ASSERT_TRUE(Nimbra_WindowInit(nullptr));
    int32_t w = 0, h = 0, lw = 0, lh = 0;
    ASSERT_TRUE(Nimbra_GetWindowSize(&w, &h));
    ASSERT_TRUE(Nimbra_GetLogicalSize(&lw, &lh));
    EXPECT_EQ(lw, w);
    EXPECT_EQ(lh, h);
    NimbraPresentationRect r;
    Nimbra_ComputePresentationRect(w * 3, h, &r);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.width, w * 3);
}

TEST_F(NimbraWindowTest, IconIsSetOrWarnedAbout)
{
    std::vector<uint8_t> bmp = VekTest_BuildBmp(16, 16, 200, 10, 10);
    {
        VekTestLogCapture cap;
        NimbraInitDesc d = Desc();
        d.window_icon = bmp.data();
        d.window_icon_size = bmp.size();
        ASSERT_TRUE(Nimbra_WindowInit(&d));
        EXPECT_FALSE(cap.contains("window icon"));
        Nimbra_WindowShutdown();
    }
    {
        // Not a BMP: a warning, and the window stays.
        VekTestLogCapture cap;
        std::vector<uint8_t> junk(64, 0x5a);
        NimbraInitDesc d = Desc();
        d.window_icon = junk.data();
        d.window_icon_size = junk.size();
        ASSERT_TRUE(Nimbra_WindowInit(&d));
        EXPECT_NE(Nimbra_MainWindow(), nullptr);
        EXPECT_EQ(cap.count("nimbra: window icon decode failed: "), 1u);
        Nimbra_WindowShutdown();
    }
    {
        // A size beyond what a memory stream can hold is refused before any read.
        VekTestLogCapture cap;
        NimbraInitDesc d = Desc();
        d.window_icon = bmp.data();
        d.window_icon_size = 1ull << 40;
        ASSERT_TRUE(Nimbra_WindowInit(&d));
        EXPECT_EQ(cap.count("nimbra: window icon decode failed: icon of 1099511627776 bytes is too large"), 1u);
        Nimbra_WindowShutdown();
    }
    {
        // A size of zero means no icon.
        VekTestLogCapture cap;
        NimbraInitDesc d = Desc();
        d.window_icon = bmp.data();
        d.window_icon_size = 0;
        ASSERT_TRUE(Nimbra_WindowInit(&d));
        EXPECT_FALSE(cap.contains("window icon"));
    }
}

TEST_F(NimbraWindowTest, SecondInitIsRefused)
{
    NimbraInitDesc d = Desc();
    ASSERT_TRUE(Nimbra_WindowInit(&d));
    SDL_Window* first = Nimbra_MainWindow();
    VekTestLogCapture cap;
    EXPECT_FALSE(Nimbra_WindowInit(&d));
    EXPECT_EQ(Nimbra_MainWindow(), first);
    EXPECT_TRUE(cap.contains("nimbra: SDL_CreateWindow failed: the main window already exists"));
}

TEST_F(NimbraWindowTest, LogicalSizeChangeRecomputesPixelSize)
{
    NimbraInitDesc d = Desc();
    d.window_width = 800;
    d.window_height = 400;
    ASSERT_TRUE(Nimbra_WindowInit(&d));
    int32_t pw = 0, ph = 0;
    ASSERT_TRUE(Nimbra_GetPresentationPixelSize(&pw, &ph));
    EXPECT_EQ(pw, 533);
    EXPECT_EQ(ph, 400);
    ASSERT_TRUE(Nimbra_SetLogicalSize(1920, 960));
    ASSERT_TRUE(Nimbra_GetPresentationPixelSize(&pw, &ph));
    EXPECT_EQ(pw, 800);
    EXPECT_EQ(ph, 400);
}

TEST_F(NimbraWindowTest, FullscreenToggles)
{
    NimbraInitDesc d = Desc();
    d.window_width = 800;
    d.window_height = 600;
    ASSERT_TRUE(Nimbra_WindowInit(&d));
    EXPECT_FALSE(Nimbra_Fullscreen());
    // Already windowed: nothing to do.
    EXPECT_TRUE(Nimbra_SetFullscreen(false));
    EXPECT_TRUE(Nimbra_SetFullscreen(true));
    EXPECT_TRUE(Nimbra_Fullscreen());
    EXPECT_NE(SDL_GetWindowFlags(Nimbra_MainWindow()) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    // The switch measured the display again.
    EXPECT_GE(Nimbra_DisplayRefreshRate(), 1.0);
    EXPECT_TRUE(Nimbra_SetFullscreen(true));
    EXPECT_TRUE(Nimbra_SetFullscreen(false));
    EXPECT_FALSE(Nimbra_Fullscreen());
}

TEST_F(NimbraWindowTest, AspectLockPendingWhileFullscreenAndCorrectsResizes)
{
    NimbraInitDesc d = Desc();
    d.window_width = 800;
    d.window_height = 600;
    ASSERT_TRUE(Nimbra_WindowInit(&d));
    SDL_Window* window = Nimbra_MainWindow();
    EXPECT_FALSE(Nimbra_SetWindowAspectRatio(0, 3));
    EXPECT_FALSE(Nimbra_SetWindowAspectRatio(4, -3));

    // While fullscreen the ratio waits; resizes are not touched.
    ASSERT_TRUE(Nimbra_SetFullscreen(true));
    EXPECT_TRUE(Nimbra_SetWindowAspectRatio(4, 3));
    EXPECT_TRUE(Nimbra_ApplyPendingWindowAspectRatio());
    ASSERT_TRUE(Nimbra_SetFullscreen(false));
    SDL_SetWindowSize(window, 1000, 600);
    Nimbra_OnWindowResized(1000, 600);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 1000);
    EXPECT_EQ(h, 600);

    // Leaving fullscreen applies it: the next resize is corrected to 4:3. Only the
    // width changed, so the width is kept.
    EXPECT_TRUE(Nimbra_ApplyPendingWindowAspectRatio());
    SDL_SetWindowSize(window, 1200, 600);
    Nimbra_OnWindowResized(1200, 600);
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 1200);
    EXPECT_EQ(h, 900);
    // The echo of our own correction changes nothing.
    Nimbra_OnWindowResized(1200, 900);
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 1200);
    EXPECT_EQ(h, 900);
    // A height drag keeps the height.
    SDL_SetWindowSize(window, 1200, 750);
    Nimbra_OnWindowResized(1200, 750);
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 1000);
    EXPECT_EQ(h, 750);
}

TEST_F(NimbraWindowTest, AspectPendingWhileMaximizedAppliesAfterRestore)
{
    NimbraInitDesc d = Desc();
    d.window_width = 800;
    d.window_height = 600;
    ASSERT_TRUE(Nimbra_WindowInit(&d));
    SDL_Window* window = Nimbra_MainWindow();
    SDL_MaximizeWindow(window);
    SDL_PumpEvents();
    ASSERT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED, 0u);
    EXPECT_TRUE(Nimbra_SetWindowAspectRatio(4, 3));
    EXPECT_TRUE(Nimbra_ApplyPendingWindowAspectRatio());
    // Maximized: resizing to an aspect has nothing to do.
    EXPECT_TRUE(Nimbra_ResizeWindowToAspect(16, 9));

    SDL_RestoreWindow(window);
    SDL_PumpEvents();
    ASSERT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED, 0u);
    // Still pending until the event handler applies it.
    SDL_SetWindowSize(window, 1000, 600);
    Nimbra_OnWindowResized(1000, 600);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 1000);
    EXPECT_EQ(h, 600);

    EXPECT_TRUE(Nimbra_ApplyPendingWindowAspectRatio());
    SDL_SetWindowSize(window, 1000, 300);
    Nimbra_OnWindowResized(1000, 300);
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
}

TEST_F(NimbraWindowTest, ResizeToAspect)
{
    NimbraInitDesc d = Desc();
    d.window_width = 800;
    d.window_height = 600;
    ASSERT_TRUE(Nimbra_WindowInit(&d));
    NimbraInputSnapshot* snap = Nimbra_InputSnapshot();
    Nimbra_ResetInputSnapshot(snap);
    ASSERT_TRUE(Nimbra_ResizeWindowToAspect(16, 9));
    int32_t w = 0, h = 0;
    ASSERT_TRUE(Nimbra_GetWindowSize(&w, &h));
    EXPECT_EQ(w, 1067);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(snap->window_width, 1067);
    EXPECT_EQ(snap->window_height, 600);
    Nimbra_ResetInputSnapshot(snap);
    int32_t pw = 0, ph = 0;
    int spw = 0, sph = 0;
    SDL_GetWindowSizeInPixels(Nimbra_MainWindow(), &spw, &sph);
    ASSERT_TRUE(Nimbra_GetPresentationPixelSize(&pw, &ph));
    EXPECT_EQ(pw, Nimbra_PresentationRectFor(spw, sph, 1440, 1080, true).width);
    // Nothing to do while fullscreen.
    ASSERT_TRUE(Nimbra_SetFullscreen(true));
    EXPECT_TRUE(Nimbra_ResizeWindowToAspect(4, 3));
    ASSERT_TRUE(Nimbra_SetFullscreen(false));
    EXPECT_FALSE(Nimbra_ResizeWindowToAspect(0, 3));
}

TEST_F(NimbraWindowTest, PointerWarpThenRelativeModeAndCursor)
{
    NimbraInitDesc d = Desc();
    d.window_width = 960;
    d.window_height = 540;
    ASSERT_TRUE(Nimbra_WindowInit(&d));
    SDL_Window* window = Nimbra_MainWindow();
    SDL_ShowWindow(window);
    SDL_PumpEvents();
    // 960 x 540 shows 1440 x 1080 as 720 x 540 at x 120.
    NimbraInputSnapshot* snap = Nimbra_InputSnapshot();
    Nimbra_ResetInputSnapshot(snap);
    snap->motion_x = 12.5f;
    snap->motion_y = -3.0f;
    ASSERT_TRUE(Nimbra_WarpMouseLogical(720, 540));
    int wx = 0, wy = 0, gx = 0, gy = 0;
    SDL_GetWindowPosition(window, &wx, &wy);
    SDL_GetGlobalMouseState(&gx, &gy);
    EXPECT_EQ(gx - wx, 120 + 360);
    EXPECT_EQ(gy - wy, 270);
    // The snapshot already holds the warp, without waiting for the motion event.
    EXPECT_EQ(snap->pointer_in_view, 1);
    EXPECT_EQ(snap->motion_x, 0.0f);
    EXPECT_EQ(snap->motion_y, 0.0f);
    EXPECT_EQ(snap->mouse_x, 720);
    EXPECT_EQ(snap->mouse_y, 540);
    EXPECT_EQ(snap->mouse_window_x, 480);
    EXPECT_EQ(snap->mouse_window_y, 270);
    EXPECT_EQ(snap->window_width, 960);
    EXPECT_EQ(snap->window_height, 540);

    ASSERT_TRUE(Nimbra_WarpMouseLogical(0, 0));
    SDL_GetGlobalMouseState(&gx, &gy);
    EXPECT_EQ(gx - wx, 120);
    EXPECT_EQ(gy - wy, 0);
    // The last logical point lands on the last window point of the picture.
    ASSERT_TRUE(Nimbra_WarpMouseLogical(1439, 1079));
    EXPECT_EQ(snap->mouse_window_x, 120 + 719);
    EXPECT_EQ(snap->mouse_window_y, 539);
    Nimbra_ResetInputSnapshot(snap);

    // Relative mode grabs the one pointer of the X server, so it is checked here, in
    // the same process, after the warps and never beside them.
    // The current state: true without touching SDL.
    EXPECT_TRUE(Nimbra_SetRelativeMouseMode(false));
    EXPECT_FALSE(Nimbra_RelativeMouseMode());
    EXPECT_TRUE(Nimbra_SetHostCursorVisible(true));
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    if (Nimbra_SetRelativeMouseMode(true)) {
        EXPECT_TRUE(Nimbra_RelativeMouseMode());
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
        EXPECT_TRUE(Nimbra_SetHostCursorVisible(true));
        EXPECT_TRUE(Nimbra_SetRelativeMouseMode(false));
        EXPECT_FALSE(Nimbra_RelativeMouseMode());
        // Hidden in both directions.
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    } else {
        ADD_FAILURE() << "relative mouse mode unavailable: " << SDL_GetError();
    }
    EXPECT_TRUE(Nimbra_SetHostCursorVisible(true));
    EXPECT_TRUE(Nimbra_RaiseWindow());

    // The snapshot takes a requested position as it is, even outside the picture.
    EXPECT_TRUE(Nimbra_WarpMouseLogical(-5, 5000));
    EXPECT_EQ(snap->mouse_x, -5);
    EXPECT_EQ(snap->mouse_y, 5000);
    Nimbra_ResetInputSnapshot(snap);
}


} // namespace

namespace {

// A video driver without Vulkan cannot give the window the render backend needs.
TEST(NimbraWindowNoVulkan, CreationFailureIsLoggedAndLeavesNoWindow)
{
    const char* old = SDL_getenv("SDL_VIDEODRIVER");
    std::string saved = old ? old : "";
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        VekTestLogCapture cap;
        NimbraInitDesc d = {};
        d.window_width = 320;
        d.window_height = 200;
        EXPECT_FALSE(Nimbra_WindowInit(&d));
        EXPECT_EQ(Nimbra_MainWindow(), nullptr);
        EXPECT_FALSE(Nimbra_GetLogicalSize(nullptr, nullptr));
        // SDL logs lines of its own; ours is the one in category "nimbra".
        int ours = 0;
        for (const auto& line : cap.lines()) {
            if (line.text.rfind("nimbra: ", 0) != 0) continue;
            ++ours;
            EXPECT_EQ(line.priority, (int)SDL_LOG_PRIORITY_ERROR);
            EXPECT_EQ(line.text, std::string("nimbra: SDL_CreateWindow failed: ") + SDL_GetError());
        }
        EXPECT_EQ(ours, 1);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (old) {
        SDL_setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    } else {
        unsetenv("SDL_VIDEODRIVER");
    }
}

} // namespace
