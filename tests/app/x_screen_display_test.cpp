// The program tests' pictures of the screen: a window of four known colours, drawn
// through a connection of the test's own, is read back pixel for pixel where it lies.
#include "app/support/program_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct Quadrant {
    int x, y;          // from the window's corner
    unsigned w, h;
    uint32_t rgb;      // each channel its own value: a swapped pair reads wrong
};

// The window lies at odd places and sizes, its quadrants split unevenly.
const int kLeft = 101, kTop = 37;
const unsigned kWidth = 70, kHeight = 51;
const int kSplitX = 33, kSplitY = 21;
const Quadrant kQuadrants[] = {
    {0, 0, kSplitX, kSplitY, 0x1a2b3c},
    {kSplitX, 0, kWidth - kSplitX, kSplitY, 0xd4e5f6},
    {0, kSplitY, kSplitX, kHeight - kSplitY, 0x7f0180},
    {kSplitX, kSplitY, kWidth - kSplitX, kHeight - kSplitY, 0x02fe40},
};

// The colour at a point of the window, by its quadrant.
uint32_t colour_at(int x, int y)
{
    for (const Quadrant& q : kQuadrants)
        if (x >= q.x && x < q.x + (int)q.w && y >= q.y && y < q.y + (int)q.h) return q.rgb;
    return 0;
}

// Waits (bounded) until the server says the window has been exposed.
bool wait_exposed(Display* display, Window window)
{
    XEvent event;
    for (int i = 0; i < 500; ++i) {
        if (XCheckTypedWindowEvent(display, window, Expose, &event)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(VekXScreen, ReadsEveryPixelOfAWindowWhereItLiesInItsOwnColour)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const int screen = DefaultScreen(display);
    XVisualInfo visual = {};
    ASSERT_TRUE(XMatchVisualInfo(display, screen, 24, TrueColor, &visual));
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = True;
    attributes.background_pixel = 0;
    attributes.border_pixel = 0;
    attributes.colormap = XCreateColormap(display, RootWindow(display, screen), visual.visual, AllocNone);
    const Window window = XCreateWindow(display, RootWindow(display, screen), kLeft, kTop, kWidth, kHeight, 0, 24,
                                        InputOutput, visual.visual,
                                        CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWColormap, &attributes);
    XSelectInput(display, window, ExposureMask);
    XMapRaised(display, window);
    ASSERT_TRUE(wait_exposed(display, window));
    const GC gc = XCreateGC(display, window, 0, nullptr);
    for (const Quadrant& q : kQuadrants) {
        // The server gives the colour's pixel value in the window's colour map.
        XColor colour = {};
        colour.red = (unsigned short)((q.rgb >> 16 & 0xFF) * 257);
        colour.green = (unsigned short)((q.rgb >> 8 & 0xFF) * 257);
        colour.blue = (unsigned short)((q.rgb & 0xFF) * 257);
        ASSERT_TRUE(XAllocColor(display, attributes.colormap, &colour));
        XSetForeground(display, gc, colour.pixel);
        XFillRectangle(display, window, gc, q.x, q.y, q.w, q.h);
    }
    XSync(display, False);

    const VekScreenshot shot = VekX_Screenshot();
    ASSERT_TRUE(shot.ok());
    EXPECT_EQ(shot.width, DisplayWidth(display, screen));
    EXPECT_EQ(shot.height, DisplayHeight(display, screen));
    ASSERT_EQ(shot.rgba.size(), (size_t)shot.width * (size_t)shot.height * 4);
    // Every pixel of the window, and the alpha byte of each opaque.
    int wrong = 0;
    for (int y = 0; y < (int)kHeight; ++y) {
        for (int x = 0; x < (int)kWidth; ++x) {
            const int64_t got = shot.rgb(kLeft + x, kTop + y);
            const uint8_t alpha = shot.rgba[((size_t)(kTop + y) * (size_t)shot.width + (size_t)(kLeft + x)) * 4 + 3];
            if (got != (int64_t)colour_at(x, y) || alpha != 255) {
                if (++wrong <= 8) ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << got << " alpha " << (int)alpha;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // Just outside the window the screen shows none of its colours.
    for (const auto& [x, y] : {std::pair{kLeft - 1, kTop}, std::pair{kLeft, kTop - 1},
                               std::pair{kLeft + (int)kWidth, kTop + (int)kHeight - 1},
                               std::pair{kLeft + (int)kWidth - 1, kTop + (int)kHeight}}) {
        const int64_t got = shot.rgb(x, y);
        for (const Quadrant& q : kQuadrants) EXPECT_NE(got, (int64_t)q.rgb) << x << ", " << y;
    }
    // Outside the picture there is no colour.
    EXPECT_EQ(shot.rgb(-1, 0), -1);
    EXPECT_EQ(shot.rgb(shot.width, 0), -1);
    EXPECT_EQ(shot.rgb(0, shot.height), -1);

    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    XFreeColormap(display, attributes.colormap);
    XCloseDisplay(display);
}

} // namespace
