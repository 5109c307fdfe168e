/*
 * Runs the window module against a real SDL window on a test display and checks what SDL reports
 * against what the module reports. The fixture starts SDL video once for its suite; its tests then
 * open a window from a descriptor, drive it through module and SDL calls, and leave closing to a
 * teardown that runs after each test. The main window, the logical size and the input snapshot are
 * shared by the whole process, so tests reset them rather than trust what an earlier one left.
 * Events are mostly simulated by calling the module's handlers directly after an SDL call. The
 * plain tests at the end cover the module with no window and a video driver on which creation
 * fails.
 */
#include "platform/nimbra_input.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_timing.h"
#include "platform/nimbra_window.h"
#include "platform/support/bmp_builder.h"
#include "platform/support/display_env.h"
#include "support/test_hooks.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// ---------------------------------------------------------------------------
// The real window, on the test X server.

class NimbraWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string error;
        ASSERT_TRUE(VekTest_InitVideo(&error)) << error;
    }
    // Video has to be really down before the dummy-driver test at the end, because SDL reads
    // SDL_VIDEODRIVER only when the video subsystem starts.
    static void TearDownTestSuite() { SDL_Quit(); }
    void TearDown() override
    {
        // Runs even when an ASSERT leaves the test early. Without it the next Nimbra_WindowInit
        // would be refused because a main window still exists.
        Nimbra_WindowShutdown();
        Nimbra_SetTimingOps(nullptr);
    }

    // The window size stays 0 x 0, which asks for automatic sizing; tests that need exact numbers
    // fill it in. Presentation mode 1 keeps the aspect of the logical size.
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
    // The expected size is derived from the display's own usable bounds, so the test holds on any
    // screen size. A usable area of 1920 x 1040, for example, gives 1248 x 936.
    SDL_Rect usable;
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0) << SDL_GetError();
    int32_t want_w = 0, want_h = 0;
    Nimbra_AutoWindowSize(usable.w, usable.h, 1440, 1080, &want_w, &want_h);

    // The capture has to exist before the init call, since the size line is logged during it.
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
    // Points and pixels can differ on a high-density display, so the pixel size is asked from SDL
    // instead of being taken from w and h.
    int pw = 0, ph = 0;
    SDL_GetWindowSizeInPixels(window, &pw, &ph);
    char line[160];
    snprintf(line, sizeof line, "nimbra: window %dx%d pt, %dx%d px (logical 1440x1080)", (int)want_w, (int)want_h,
             pw, ph);
    EXPECT_TRUE(cap.contains(line)) << line;

    int32_t ppw = 0, pph = 0;
    EXPECT_TRUE(Nimbra_GetPresentationPixelSize(&ppw, &pph));
    // The presentation size is counted in pixels, so the expected rectangle is built from pw and
    // ph. The last argument is true to match mode 1 of the descriptor.
    NimbraPresentationRect r = Nimbra_PresentationRectFor(pw, ph, 1440, 1080, true);
    EXPECT_EQ(ppw, r.width);
    EXPECT_EQ(pph, r.height);

    // Closed by hand so that the getters can be checked afterwards. Teardown shuts down a second
    // time, so a repeated shutdown has to be harmless.
    Nimbra_WindowShutdown();
    EXPECT_EQ(Nimbra_MainWindow(), nullptr);
    EXPECT_EQ(Nimbra_MessageBoxParent(), nullptr);
}

TEST_F(NimbraWindowTest, DescriptorSizeAndLogicalFallbacks)
{
    // A logical width or height that is not positive falls back to the window's own, each axis by
    // itself: 1440 x -2 in an 800 x 600 window becomes 1440 x 600. Of the modes tried, only 1
    // keeps the aspect; 0 and 7 both stretch.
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
        // A null title selects the default, "Nimbra".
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
        // For logical 800 x 600 the area asked about is 1600 x 600: keeping the aspect gives a
        // picture 800 wide, stretching gives 1600. The area is passed in, so the real window need
        // not be resized.
        Nimbra_ComputePresentationRect(c.want_lw * 2, c.want_lh, &r);
        EXPECT_EQ(r.width, c.keep ? c.want_lw : c.want_lw * 2);
        // The next round opens its own window, which would be refused while this one exists.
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
    // Tripling the width tells the two modes apart. At 640 x 480 the area is 1920 x 480: a kept
    // aspect would give 640 at x 640, while stretching gives 1920 at x 0.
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
        // Success is silent, so the absence of any icon line is the sign that the bitmap was
        // accepted.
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
        // Only the fixed start of the message is compared; the reason after the colon is left
        // open.
        EXPECT_EQ(cap.count("nimbra: window icon decode failed: "), 1u);
        Nimbra_WindowShutdown();
    }
    {
        // A size beyond what a memory stream can hold is refused before any read.
        VekTestLogCapture cap;
        NimbraInitDesc d = Desc();
        d.window_icon = bmp.data();
        // 2 to the power 40 is 1099511627776, the number in the expected message. The buffer
        // behind the pointer is far smaller, so the size must be rejected before anything is read
        // through it.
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
        // The pointer is still valid here, so it is the size alone that turns the icon off.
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
    // Started after the first init, so that it holds only what the refused call logs. The refusal
    // must leave the first window in place.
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
    // 400 * 1440 / 1080 is 533.3, rounded to 533. The 2:1 logical size set next fits 800 x 400
    // exactly, so the pixel size must change with no resize of the window.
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
    // Asking for the state the window is already in succeeds, in fullscreen as well as windowed.
    EXPECT_TRUE(Nimbra_SetFullscreen(true));
    EXPECT_TRUE(Nimbra_SetFullscreen(false));
    EXPECT_FALSE(Nimbra_Fullscreen());
}

// The lock works in steps: setting a ratio stores it, applying makes it active once the window is
// neither fullscreen nor maximized, and the resize handler then corrects sizes that break it.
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
    // True means that nothing went wrong, not that the lock is active: the ratio stays pending, as
    // the uncorrected resize below shows.
    EXPECT_TRUE(Nimbra_ApplyPendingWindowAspectRatio());
    ASSERT_TRUE(Nimbra_SetFullscreen(false));
    SDL_SetWindowSize(window, 1000, 600);
    // Stands in for the resize event. An active 4:3 lock would not leave 1000 x 600 alone, as 1000
    // wide needs a height of 750.
    Nimbra_OnWindowResized(1000, 600);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 1000);
    EXPECT_EQ(h, 600);

    // Leaving fullscreen applies it: the next resize is corrected to 4:3. Only the
    // width changed, so the width is kept.
    EXPECT_TRUE(Nimbra_ApplyPendingWindowAspectRatio());
    SDL_SetWindowSize(window, 1200, 600);
    // The handler compares with the size it last saw, 1000 x 600, to find which side moved. The
    // kept width gives 1200 * 3 / 4 = 900.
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
    // The last known size is 1200 x 900, so only the height moved: 750 * 4 / 3 = 1000.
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
    // The maximized state comes back from the window system through events, so they are pumped
    // before the flag is read. The same goes for the restore below.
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
    // Only the height changed from 1000 x 600, so it is kept and the width becomes 300 * 4 / 3 =
    // 400.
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
    // The height is kept and the width rounded to nearest: 600 * 16 / 9 = 1066.7, so 1067. The
    // call also writes the new size into the snapshot, which was reset just before so that old
    // values cannot pass.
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
    // Tried once windowed again, because in fullscreen the call has nothing to do and returns
    // true.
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
    // Non-zero motion is planted so that the zeros expected below prove that the warp cleared it.
    snap->motion_x = 12.5f;
    snap->motion_y = -3.0f;
    // The picture is drawn at half scale: logical 720 lands 360 points into it, at window x 480
    // after the 120 point bar, and logical 540 lands at y 270.
    ASSERT_TRUE(Nimbra_WarpMouseLogical(720, 540));
    int wx = 0, wy = 0, gx = 0, gy = 0;
    SDL_GetWindowPosition(window, &wx, &wy);
    SDL_GetGlobalMouseState(&gx, &gy);
    // The global pointer position is in desktop coordinates; subtracting the window position makes
    // it relative to the window.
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
    // A branch rather than an ASSERT, so that a failed switch is reported with SDL's reason and
    // the checks after it still run.
    if (Nimbra_SetRelativeMouseMode(true)) {
        EXPECT_TRUE(Nimbra_RelativeMouseMode());
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
        // Showing the cursor in relative mode is accepted but does not outlast the switch back, so
        // a caller who wants it visible has to ask again afterwards, as is done after this branch.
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

// ---------------------------------------------------------------------------
// Without a window.

TEST(NimbraWindowless, CallsFailOrReportNothing)
{
    // Clears any logical size left by an earlier test; otherwise the Nimbra_GetLogicalSize call
    // below could succeed.
    Nimbra_WindowShutdown();
    EXPECT_EQ(Nimbra_MainWindow(), nullptr);
    EXPECT_FALSE(Nimbra_GetWindowSize(nullptr, nullptr));
    EXPECT_FALSE(Nimbra_Fullscreen());
    EXPECT_FALSE(Nimbra_SetFullscreen(true));
    EXPECT_FALSE(Nimbra_SetWindowAspectRatio(4, 3));
    EXPECT_FALSE(Nimbra_WarpMouseLogical(10, 10));
    EXPECT_FALSE(Nimbra_SetRelativeMouseMode(true));
    EXPECT_FALSE(Nimbra_RelativeMouseMode());
    // Fails because no size is known, not because of the null outputs: once a size is set, a null
    // width is accepted and the height is still written.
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
    // Starts at 7 so that the zeros show the outputs are written even when the call fails.
    int32_t pw = 7, ph = 7;
    EXPECT_FALSE(Nimbra_GetPresentationPixelSize(&pw, &ph));
    EXPECT_EQ(pw, 0);
    EXPECT_EQ(ph, 0);
    // This test has no fixture to clean up, and the logical size would otherwise outlive it.
    Nimbra_WindowShutdown();
}

// A video driver without Vulkan cannot give the window the render backend needs.
TEST(NimbraWindowNoVulkan, CreationFailureIsLoggedAndLeavesNoWindow)
{
    const char* old = SDL_getenv("SDL_VIDEODRIVER");
    // Copied because changing the variable can invalidate the pointer from SDL_getenv. Afterwards
    // old only tells whether the variable was set at all.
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
        // The descriptor would have given a logical size of 320 x 200 by fallback, so a failed
        // init must not leave one behind.
        EXPECT_FALSE(Nimbra_GetLogicalSize(nullptr, nullptr));
        // SDL logs lines of its own; ours is the one in category "nimbra".
        int ours = 0;
        for (const auto& line : cap.lines()) {
            if (line.text.rfind("nimbra: ", 0) != 0) continue;
            ++ours;
            EXPECT_EQ(line.priority, (int)SDL_LOG_PRIORITY_ERROR);
            // SDL_GetError must still hold the text of the failed creation, so nothing between the
            // init and this line may replace it.
            EXPECT_EQ(line.text, std::string("nimbra: SDL_CreateWindow failed: ") + SDL_GetError());
        }
        // The count is needed because the loop alone would also pass if nothing had been logged.
        EXPECT_EQ(ours, 1);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // A variable that was not set is removed again rather than set to an empty string, so later
    // code sees the environment as it was.
    if (old) {
        SDL_setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    } else {
        unsetenv("SDL_VIDEODRIVER");
    }
}

} // namespace
