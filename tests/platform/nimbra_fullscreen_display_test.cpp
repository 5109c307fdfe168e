// Fullscreen on a screen of the test's own (1280 x 1024, as many players have): the
// window goes fullscreen over the whole screen and comes back as the window it was,
// at its size and place.
#include "platform/nimbra_platform.h"
#include "platform/nimbra_window.h"
#include "platform/support/platform_env.h"
#include "platform/support/private_display.h"
#include "support/test_hooks.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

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

    ASSERT_TRUE(Nimbra_SetFullscreen(true));
    Geometry full;
    EXPECT_TRUE(settle([&] {
        full = geometry();
        return full.w == 1280 && full.h == 1024;
    })) << text(full);
    EXPECT_TRUE(Nimbra_Fullscreen());

    ASSERT_TRUE(Nimbra_SetFullscreen(false));
    Geometry back;
    EXPECT_TRUE(settle([&] {
        back = geometry();
        return back.w == start.w && back.h == start.h && back.x == start.x && back.y == start.y;
    })) << text(back) << " instead of " << text(start);
    EXPECT_FALSE(Nimbra_Fullscreen());
    // Still so after the last event of the switch was handled.
    back = geometry();
    EXPECT_EQ(text(back), text(start));
    int32_t pw = 0, ph = 0;
    EXPECT_TRUE(Nimbra_GetPresentationPixelSize(&pw, &ph));
    EXPECT_EQ(pw, 1152);
    EXPECT_EQ(ph, 864);
}

} // namespace
