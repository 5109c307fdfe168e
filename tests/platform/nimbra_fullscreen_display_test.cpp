// Fullscreen on a screen of the test's own (1280 x 1024, as many players have) with no
// window manager, as a bare X server runs: the window goes fullscreen over the whole
// screen, as the X server has it and not only as SDL says, the picture presented
// takes the screen's size, and the window comes back as the window it was, at its
// size and place; a switch SDL refuses leaves the window at its size and place too.
#include "platform/nimbra_platform.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_window.h"
#include "platform/support/platform_env.h"
#include "platform/support/private_display.h"
#include "support/test_hooks.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace {

// While set, SDL refuses every fullscreen switch of this executable (see below).
bool s_refuse_switch = false;
int s_refused_switches = 0;

} // namespace

// The executable's own SDL_SetWindowFullscreen: refuses the switch while the test asks
// for it, and is SDL's otherwise.
extern "C" int SDL_SetWindowFullscreen(SDL_Window* window, Uint32 flags)
{
    if (s_refuse_switch) {
        ++s_refused_switches;
        return SDL_SetError("the test refuses the switch");
    }
    using Switch = int (*)(SDL_Window*, Uint32);
    static const Switch sdl = (Switch)dlsym(RTLD_NEXT, "SDL_SetWindowFullscreen");
    return sdl ? sdl(window, flags) : SDL_SetError("SDL_SetWindowFullscreen not found");
}

namespace {

struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
};

Geometry geometry(void)
{
    Geometry g;
    SDL_Window* window = Nimbra_MainWindow();
    SDL_GetWindowPosition(window, &g.x, &g.y);
    SDL_GetWindowSize(window, &g.w, &g.h);
    return g;
}

// The window's place and size as the X server has them.
Geometry server_geometry(void)
{
    Geometry g;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(Nimbra_MainWindow(), &info) || info.subsystem != SDL_SYSWM_X11) return g;
    Display* display = info.info.x11.display;
    const Window window = info.info.x11.window;
    XWindowAttributes attributes;
    Window child = 0;
    if (!XGetWindowAttributes(display, window, &attributes) ||
        !XTranslateCoordinates(display, window, attributes.root, 0, 0, &g.x, &g.y, &child))
        return g;
    g.w = attributes.width;
    g.h = attributes.height;
    return g;
}

// One frame of a red picture over the whole logical 1440 x 1080 area, presented and
// read back from the swapchain image.
VekPresentShot present_red(void)
{
    static const uint8_t kRed[4 * 3 * 4] = {
        255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255,
        255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    Nimbra_BeginFrame();
    NimbraPixelFrame frame = {};
    frame.pixels = kRed;
    frame.width = 4;
    frame.height = 3;
    frame.pitch = 16;
    frame.bits_per_pixel = 32;
    frame.format = NIMBRA_PIXEL_ABGR8888;
    frame.generation = 1;
    frame.destination = NimbraRectI{0, 0, 1440, 1080};
    frame.filter = 1;
    frame.raw_color = 1;
    EXPECT_NE(Nimbra_SubmitPixelLayer(&frame), 0u);
    return VekPlatform_PresentAndCapture();
}

bool red(const VekPresentShot& shot, uint32_t x, uint32_t y)
{
    if (x >= shot.width || y >= shot.height) return false;
    const uint8_t* p = &shot.rgba[((size_t)y * shot.width + x) * 4];
    return p[0] > 200 && p[1] < 50 && p[2] < 50;
}

bool same(const Geometry& a, const Geometry& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

std::string text(const Geometry& g)
{
    return std::to_string(g.w) + "x" + std::to_string(g.h) + "+" + std::to_string(g.x) + "+" + std::to_string(g.y);
}

// Handles the window's events until `done` holds (at most five seconds), then until
// the X server has nothing more to say about the window: no window event in ten
// handlings in a row (at most three seconds more).
bool settle(const std::function<bool()>& done)
{
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (!done() && Clock::now() < until) {
        Nimbra_PumpEvents();
        SDL_Delay(10);
    }
    if (!done()) return false;
    const auto quiet_until = Clock::now() + std::chrono::seconds(3);
    for (int quiet = 0; quiet < 10 && Clock::now() < quiet_until;) {
        SDL_Delay(20);
        SDL_PumpEvents();
        const int pending = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
        Nimbra_PumpEvents();
        quiet = pending > 0 ? 0 : quiet + 1;
    }
    return true;
}

class NimbraFullscreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        screen = std::make_unique<VekPrivateDisplay>(1280, 1024);
        ASSERT_FALSE(screen->name().empty()) << screen->error();
        display = std::make_unique<VekDisplayVariable>(screen->name());
    }
    // The platform lets go of the server before the server goes.
    void TearDown() override
    {
        Nimbra_Shutdown();
        display.reset();
        screen.reset();
    }
    std::unique_ptr<VekPrivateDisplay> screen;
    std::unique_ptr<VekDisplayVariable> display;
};

TEST_F(NimbraFullscreen, OnAndOffRestoresTheWindowsSizeAndPlace)
{
    // The window the program opens: 9/10 of the screen's height at 4:3 does not fit
    // 9/10 of its width, so 1152 x 864.
    NimbraInitDesc desc = VekPlatform_Desc(0, 0, 1440, 1080);
    ASSERT_EQ(VekPlatform_Init(&desc), 1) << SDL_GetError();
    ASSERT_TRUE(Nimbra_SetWindowAspectRatio(4, 3));
    Geometry start;
    ASSERT_TRUE(settle([&] {
        start = geometry();
        return start.w == 1152 && start.h == 864;
    })) << text(geometry());

    EXPECT_EQ(text(server_geometry()), text(start));
    const Geometry screen = {0, 0, 1280, 1024};

    // A switch SDL refuses: the window, which was given the screen's place and size to
    // go fullscreen, is given back its own.
    {
        VekTestLogCapture log;
        s_refuse_switch = true;
        s_refused_switches = 0;
        EXPECT_FALSE(Nimbra_SetFullscreen(true));
        s_refuse_switch = false;
        EXPECT_EQ(s_refused_switches, 1);
        EXPECT_TRUE(log.contains("SDL_SetWindowFullscreen failed: the test refuses the switch"));
    }
    EXPECT_FALSE(Nimbra_Fullscreen());
    Geometry kept;
    EXPECT_TRUE(settle([&] {
        kept = geometry();
        return same(kept, start) && same(server_geometry(), start);
    })) << text(kept) << ", on the server " << text(server_geometry()) << " instead of " << text(start);
    EXPECT_EQ(text(geometry()), text(start));
    EXPECT_EQ(text(server_geometry()), text(start));

    ASSERT_TRUE(Nimbra_SetFullscreen(true));
    Geometry full;
    EXPECT_TRUE(settle([&] {
        full = geometry();
        return same(full, screen) && same(server_geometry(), screen);
    })) << text(full) << ", on the server " << text(server_geometry());
    EXPECT_TRUE(Nimbra_Fullscreen());
    // The picture is the screen's: the window's surface gives a swapchain of its size
    // and the 4:3 picture fills its width, 1280 x 960 between bars of 32 rows (not a
    // window's worth of a screen's layout, remade every frame).
    for (int frame = 0; frame < 3; ++frame) {
        VekTestLogCapture log;
        const VekPresentShot shot = present_red();
        EXPECT_EQ(shot.presented, 1) << frame << ": " << Nimbra_RenderLastError();
        ASSERT_EQ(shot.captured, 1) << frame;
        EXPECT_EQ(shot.width, 1280u) << frame;
        EXPECT_EQ(shot.height, 1024u) << frame;
        EXPECT_FALSE(red(shot, 640, 31)) << frame;
        EXPECT_TRUE(red(shot, 640, 32) && red(shot, 0, 512) && red(shot, 1279, 512) && red(shot, 640, 991)) << frame;
        EXPECT_FALSE(red(shot, 640, 992)) << frame;
        for (const VekTestLogLine& line : log.lines())
            EXPECT_LT(line.priority, (int)SDL_LOG_PRIORITY_WARN) << frame << ": " << line.text;
    }

    ASSERT_TRUE(Nimbra_SetFullscreen(false));
    Geometry back;
    EXPECT_TRUE(settle([&] {
        back = geometry();
        return same(back, start) && same(server_geometry(), start);
    })) << text(back) << ", on the server " << text(server_geometry()) << " instead of " << text(start);
    EXPECT_FALSE(Nimbra_Fullscreen());
    // Still so after the last event of the switch was handled.
    back = geometry();
    EXPECT_EQ(text(back), text(start));
    EXPECT_EQ(text(server_geometry()), text(start));
    int32_t pw = 0, ph = 0;
    EXPECT_TRUE(Nimbra_GetPresentationPixelSize(&pw, &ph));
    EXPECT_EQ(pw, 1152);
    EXPECT_EQ(ph, 864);
    const VekPresentShot shot = present_red();
    EXPECT_EQ(shot.presented, 1) << Nimbra_RenderLastError();
    EXPECT_EQ(shot.width, 1152u);
    EXPECT_EQ(shot.height, 864u);
    EXPECT_TRUE(red(shot, 0, 0) && red(shot, 1151, 863));
}

} // namespace
