// The window's size and presentation rules; the window itself (and the module
// without one) is in nimbra_window_display_test.cpp.
#include "platform/nimbra_window.h"

#include <gtest/gtest.h>

#include <vector>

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

// Without an output the call only returns: the window geometry it reads is left as it
// was, and an output given afterwards still gets the rule's rectangle.
TEST(NimbraPresentationRect, NullOutputDoesNothing)
{
    struct Forget {
        ~Forget() { Nimbra_WindowShutdown(); }
    } forget;
    ASSERT_TRUE(Nimbra_SetLogicalSize(1440, 1080));
    int32_t pw = -1, ph = -1;
    EXPECT_FALSE(Nimbra_GetPresentationPixelSize(&pw, &ph));
    Nimbra_ComputePresentationRect(1920, 1080, nullptr);
    int32_t lw = 0, lh = 0;
    EXPECT_TRUE(Nimbra_GetLogicalSize(&lw, &lh));
    EXPECT_EQ(lw, 1440);
    EXPECT_EQ(lh, 1080);
    int32_t pw2 = -1, ph2 = -1;
    EXPECT_FALSE(Nimbra_GetPresentationPixelSize(&pw2, &ph2));
    EXPECT_EQ(pw2, pw);
    EXPECT_EQ(ph2, ph);
    // Without a window the picture is stretched over the whole size asked about.
    NimbraPresentationRect r = {7, 7, 7, 7};
    Nimbra_ComputePresentationRect(1920, 1080, &r);
    EXPECT_EQ((std::vector<int32_t>{r.x, r.y, r.width, r.height}), (std::vector<int32_t>{0, 0, 1920, 1080}));
}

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
        if (c.want_w) { EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h << " at " << c.aw << ":" << c.ah; }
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

} // namespace
