/*
 * Checks refresh measurement, the vsync divisor and frame waiting against a simulated display and
 * clock. The fixture installs kFakeOps, whose functions work on s_fake, so a sleep moves the clock
 * at once and wake times can be compared exactly. Tests set up s_fake, trigger a measurement or a
 * wait, then look at the rate, the deadline and the recorded sleeps. The measured rate gives the
 * step length, and at divisor 2 the deadline moves along a grid of such steps. The last test runs
 * without the fixture, on the clock selected by passing null ops.
 */
#include "platform/nimbra_timing.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A display and a clock under the test's control: sleeping moves the clock.
struct FakeDisplay {
    uint64_t now_ns = 1000000000ull;
    std::vector<uint64_t> sleeps_ns;
    bool window = true;
    bool has_display = true;
    int32_t display = 1;
    bool current_ok = true;
    // Numerator, denominator and float rate. A zero numerator means there is no fraction, so this
    // default yields 60 Hz from the float.
    NimbraRefreshInfo current = {0, 0, 60.0f};
    bool desktop_ok = true;
    NimbraRefreshInfo desktop = {0, 0, 60.0f};
    // Counts reads of the current and the desktop mode together, failed ones included.
    int mode_reads = 0;
};

// The ops ignore their context pointer and reach the display through this one object, so it must
// be reset for each test.
FakeDisplay s_fake;

uint64_t fake_now(void*) { return s_fake.now_ns; }
void fake_sleep(void*, uint64_t ns)
{
    s_fake.sleeps_ns.push_back(ns);
    // Moving the clock by the full sleep lets code that reads the time again see the wait as over,
    // without real time passing.
    s_fake.now_ns += ns;
}
bool fake_has_window(void*) { return s_fake.window; }
bool fake_window_display(void*, int32_t* display)
{
    if (!s_fake.has_display) return false;
    *display = s_fake.display;
    return true;
}
bool fake_current(void*, int32_t, NimbraRefreshInfo* out)
{
    ++s_fake.mode_reads;
    *out = s_fake.current;
    return s_fake.current_ok;
}
bool fake_desktop(void*, int32_t, NimbraRefreshInfo* out)
{
    ++s_fake.mode_reads;
    *out = s_fake.desktop;
    return s_fake.desktop_ok;
}

const NimbraTimingOps kFakeOps = {nullptr,      fake_now,     fake_sleep,  fake_has_window,
                                  fake_window_display, fake_current, fake_desktop};

const char* const kWarning = "nimbra: display refresh unavailable; using 60 Hz for presentation pacing";

class NimbraTimingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset before the ops go in, so nothing of the previous test's display can be seen
        // through them.
        s_fake = FakeDisplay{};
        Nimbra_SetTimingOps(&kFakeOps);
    }
    void TearDown() override { Nimbra_SetTimingOps(nullptr); }
    static void SetNowUs(uint64_t us) { s_fake.now_ns = us * 1000u; }
};

TEST_F(NimbraTimingTest, ClockIsWholeMicroseconds)
{
    s_fake.now_ns = 123456789;
    // The remainder is cut off, not rounded: 123456789 ns would round to 123457.
    EXPECT_EQ(Nimbra_NowUs(), 123456u);
    Nimbra_SetTimeFrameStartUs(77);
    EXPECT_EQ(Nimbra_TimeFrameStartUs(), 77u);
}

TEST_F(NimbraTimingTest, RefreshMeasurementTable)
{
    // The current mode is tried before the desktop mode, and within a mode the fraction goes
    // before the float. Rates from 1 to 1000 count, both ends included: a current rate of 1200 is
    // passed over for the desktop's 75, while 0.5 and 5000/1 together end in the 60 Hz fallback
    // with one warning.
    struct Case {
        const char* what;
        bool has_display;
        bool current_ok;
        NimbraRefreshInfo current;
        bool desktop_ok;
        NimbraRefreshInfo desktop;
        double want;
        int warnings;
    } cases[] = {
        {"fraction before float", true, true, {60000, 1001, 75.0f}, true, {0, 0, 50.0f}, 60000.0 / 1001.0, 0},
        {"float when no fraction", true, true, {0, 1001, 144.0f}, true, {0, 0, 50.0f}, 144.0, 0},
        {"current out of range: desktop", true, true, {0, 0, 1200.0f}, true, {0, 0, 75.0f}, 75.0, 0},
        {"current zero: desktop fraction", true, true, {0, 0, 0.0f}, true, {120000, 1001, 0.0f}, 120000.0 / 1001.0, 0},
        {"current unreadable: desktop", true, false, {0, 0, 0.0f}, true, {0, 0, 100.0f}, 100.0, 0},
        {"zero everywhere", true, true, {0, 0, 0.0f}, true, {0, 0, 0.0f}, 60.0, 1},
        {"desktop out of range too", true, true, {0, 0, 0.5f}, true, {5000, 1, 0.0f}, 60.0, 1},
        {"nothing readable", true, false, {0, 0, 0.0f}, false, {0, 0, 0.0f}, 60.0, 1},
        {"no display", false, true, {0, 0, 75.0f}, true, {0, 0, 75.0f}, 60.0, 1},
        {"range ends", true, true, {0, 0, 1000.0f}, true, {0, 0, 0.0f}, 1000.0, 0},
        {"range start", true, true, {1, 1, 0.0f}, true, {0, 0, 0.0f}, 1.0, 0},
    };
    for (const auto& c : cases) {
        // Installing the ops again must also clear the timing state: neighbouring fallback cases
        // each expect a warning, which otherwise comes only once until a rate is read.
        SetUp();
        s_fake.has_display = c.has_display;
        s_fake.current_ok = c.current_ok;
        s_fake.current = c.current;
        s_fake.desktop_ok = c.desktop_ok;
        s_fake.desktop = c.desktop;
        VekTestLogCapture cap;
        Nimbra_RefreshPresentationTiming();
        // The expected fractions are computed in double, so a result that passed through float
        // would miss 60000/1001.
        EXPECT_DOUBLE_EQ(Nimbra_DisplayRefreshRate(), c.want) << c.what;
        EXPECT_EQ(cap.count(kWarning), (size_t)c.warnings) << c.what;
        EXPECT_EQ(cap.lines().size(), (size_t)c.warnings) << c.what;
        EXPECT_EQ(Nimbra_TimingDisplay(), c.has_display ? 1 : -1) << c.what;
        // The divisor is 1 here, and at that setting no deadline is kept.
        EXPECT_EQ(Nimbra_PresentationDeadlineUs(), 0u) << c.what;
    }
}

// Every window change (a fullscreen switch) measures again: the fallback warns once,
// and again only after a rate was read in between.
TEST_F(NimbraTimingTest, FallbackWarnsOnceUntilARateIsRead)
{
    s_fake.current = {0, 0, 0.0f};
    s_fake.desktop = {0, 0, 0.0f};
    VekTestLogCapture cap;
    Nimbra_RefreshPresentationTiming();
    Nimbra_RefreshPresentationTiming();
    // Setting the divisor measures as well, which makes this the third measurement.
    ASSERT_TRUE(Nimbra_SetPresentationVsyncDivisor(1));
    EXPECT_EQ(s_fake.mode_reads, 6);  // three measurements, both modes each
    EXPECT_EQ(cap.count(kWarning), 1u);
    EXPECT_EQ(cap.lines().size(), 1u);
    EXPECT_DOUBLE_EQ(Nimbra_DisplayRefreshRate(), 60.0);
    EXPECT_EQ(cap.count(kWarning), 1u);

    s_fake.current = {0, 0, 75.0f};
    Nimbra_RefreshPresentationTiming();
    // This readable rate is what arms the warning again for the next failure.
    EXPECT_DOUBLE_EQ(Nimbra_DisplayRefreshRate(), 75.0);
    EXPECT_EQ(cap.count(kWarning), 1u);
    s_fake.current = {0, 0, 0.0f};
    Nimbra_RefreshPresentationTiming();
    Nimbra_RefreshPresentationTiming();
    EXPECT_DOUBLE_EQ(Nimbra_DisplayRefreshRate(), 60.0);
    EXPECT_EQ(cap.count(kWarning), 2u);

    // A timing reset (a new window) reports it again.
    Nimbra_TimingReset();
    Nimbra_RefreshPresentationTiming();
    EXPECT_EQ(cap.count(kWarning), 3u);
}

TEST_F(NimbraTimingTest, NothingWithoutAWindow)
{
    s_fake.window = false;
    Nimbra_RefreshPresentationTiming();
    EXPECT_EQ(s_fake.mode_reads, 0);
    // Without a window the rate is 0, not the 60 Hz fallback, and no mode is read.
    EXPECT_DOUBLE_EQ(Nimbra_DisplayRefreshRate(), 0.0);
    EXPECT_FALSE(Nimbra_SetPresentationVsyncDivisor(2));
    EXPECT_EQ(Nimbra_PresentationVsyncDivisor(), 1u);
    Nimbra_WaitForNextFrame(16667);
    EXPECT_TRUE(s_fake.sleeps_ns.empty());
}

TEST_F(NimbraTimingTest, RateIsMeasuredOnFirstRead)
{
    s_fake.current = {60000, 1001, 0.0f};
    EXPECT_EQ(s_fake.mode_reads, 0);
    EXPECT_DOUBLE_EQ(Nimbra_PresentationRate(), 60000.0 / 1001.0);
    // One read is enough: the current mode is usable, so the desktop mode is not asked. The second
    // query below answers from the stored rate.
    EXPECT_EQ(s_fake.mode_reads, 1);
    EXPECT_DOUBLE_EQ(Nimbra_DisplayRefreshRate(), 60000.0 / 1001.0);
    EXPECT_EQ(s_fake.mode_reads, 1);
}

TEST_F(NimbraTimingTest, DivisorTable)
{
    SetNowUs(5000000);
    EXPECT_EQ(Nimbra_PresentationVsyncDivisor(), 1u);
    ASSERT_TRUE(Nimbra_SetPresentationVsyncDivisor(2));
    EXPECT_EQ(Nimbra_PresentationVsyncDivisor(), 2u);
    EXPECT_DOUBLE_EQ(Nimbra_PresentationRate(), 30.0);
    // Seeded one step ahead: round(2000000 / 60) = 33333.
    EXPECT_EQ(Nimbra_PresentationDeadlineUs(), 5000000u + 33333u);
    // Only 1 and 2 are accepted; a refused value leaves the divisor in force unchanged.
    for (uint32_t bad : {0u, 3u, 4u, 0xffffffffu}) {
        EXPECT_FALSE(Nimbra_SetPresentationVsyncDivisor(bad)) << bad;
        EXPECT_EQ(Nimbra_PresentationVsyncDivisor(), 2u) << bad;
    }
    ASSERT_TRUE(Nimbra_SetPresentationVsyncDivisor(1));
    EXPECT_EQ(Nimbra_PresentationDeadlineUs(), 0u);
    EXPECT_DOUBLE_EQ(Nimbra_PresentationRate(), 60.0);
    // A new measurement at divisor 2 re-seeds the deadline from now.
    ASSERT_TRUE(Nimbra_SetPresentationVsyncDivisor(2));
    SetNowUs(9000000);
    s_fake.current = {0, 0, 144.0f};
    Nimbra_RefreshPresentationTiming();
    // The step is rounded to the nearest microsecond: 2000000 / 144 is 13888.9, hence 13889.
    EXPECT_EQ(Nimbra_PresentationDeadlineUs(), 9000000u + 13889u);
}

TEST_F(NimbraTimingTest, WaitAtDivisorOne)
{
    // The sleep is start + period - now: 1000000 + 16667 - 1005000 = 11667. In the second row
    // nothing remains, and in the third the frame is 13333 us late; these are unsigned values, so
    // a plain subtraction there would wrap to an enormous sleep.
    struct Case {
        uint64_t start, now, period;
        uint64_t want_sleep_us; // 0: no sleep
    } cases[] = {
        {1000000, 1005000, 16667, 11667},
        {1000000, 1016667, 16667, 0},
        {1000000, 1030000, 16667, 0},
        {1000000, 1000000, 0, 0},
    };
    ASSERT_TRUE(Nimbra_SetPresentationVsyncDivisor(1));
    for (const auto& c : cases) {
        // Sleeps pile up in s_fake, so each row starts with an empty list.
        s_fake.sleeps_ns.clear();
        Nimbra_SetTimeFrameStartUs(c.start);
        SetNowUs(c.now);
        Nimbra_WaitForNextFrame(c.period);
        if (c.want_sleep_us == 0) {
            EXPECT_TRUE(s_fake.sleeps_ns.empty()) << c.now;
        } else {
            ASSERT_EQ(s_fake.sleeps_ns.size(), 1u) << c.now;
            EXPECT_EQ(s_fake.sleeps_ns[0], c.want_sleep_us * 1000u) << c.now;
        }
    }
}

TEST_F(NimbraTimingTest, PhaseLockedDeadlineAtDivisorTwo)
{
    // The grid point D is the deadline seeded when the divisor was set.
    SetNowUs(2000000);
    ASSERT_TRUE(Nimbra_SetPresentationVsyncDivisor(2));
    const uint64_t D = 2000000 + 33333;
    ASSERT_EQ(Nimbra_PresentationDeadlineUs(), D);

    // A frame that began 1000 us before D waits 5000 us after D: the deadline moves one
    // step, and the wait ends there, not at frame start + period.
    Nimbra_SetTimeFrameStartUs(D - 1000);
    SetNowUs(D + 5000);
    // Start + period is D + 32333, which lies before the new deadline D + 33333. The later of the
    // two ends the wait, a sleep of 28333 us.
    Nimbra_WaitForNextFrame(33333);
    EXPECT_EQ(Nimbra_PresentationDeadlineUs(), D + 33333);
    ASSERT_EQ(s_fake.sleeps_ns.size(), 1u);
    EXPECT_EQ(Nimbra_NowUs(), D + 33333);

    // A deadline still ahead is kept; a later frame start + period wins over it.
    s_fake.sleeps_ns.clear();
    Nimbra_SetTimeFrameStartUs(D + 33000);
    SetNowUs(D + 33100);
    // Here start + period is D + 34000, 667 us past the deadline. The wait runs to that point, yet
    // the deadline stays on its grid point.
    Nimbra_WaitForNextFrame(1000);
    EXPECT_EQ(Nimbra_PresentationDeadlineUs(), D + 33333);
    EXPECT_EQ(Nimbra_NowUs(), D + 34000);

    // Exactly on the deadline counts as reached: the next grid point.
    s_fake.sleeps_ns.clear();
    Nimbra_SetTimeFrameStartUs(D);
    SetNowUs(D + 33333);
    // Period 0 puts the frame's own end at D, already past, so the deadline alone decides and the
    // sleep is one full step.
    Nimbra_WaitForNextFrame(0);
    EXPECT_EQ(Nimbra_PresentationDeadlineUs(), D + 66666);
    EXPECT_EQ(Nimbra_NowUs(), D + 66666);
}

TEST_F(NimbraTimingTest, LateWaitSkipsWholeSteps)
{
    SetNowUs(2000000);
    ASSERT_TRUE(Nimbra_SetPresentationVsyncDivisor(2));
    const uint64_t D = 2000000 + 33333;
    Nimbra_SetTimeFrameStartUs(D);
    SetNowUs(D + 40000);
    // The deadline is still D and the clock is 40000 us past it. One step reaches only D + 33333,
    // also past, so two are taken in a single call.
    Nimbra_WaitForNextFrame(16667);
    EXPECT_EQ(Nimbra_PresentationDeadlineUs(), D + 66666);
    ASSERT_EQ(s_fake.sleeps_ns.size(), 1u);
    EXPECT_EQ(s_fake.sleeps_ns[0], (uint64_t)(66666 - 40000) * 1000u);

    // Far behind: still lands on the grid.
    s_fake.sleeps_ns.clear();
    // The clock stands ten steps and 1 us past the deadline, so the next grid point ahead is the
    // eleventh.
    SetNowUs(D + 66666 + 10 * 33333 + 1);
    Nimbra_WaitForNextFrame(0);
    EXPECT_EQ(Nimbra_PresentationDeadlineUs(), D + 66666 + 11 * 33333);
}

TEST(NimbraTimingSdl, ClockDoesNotGoBackwards)
{
    Nimbra_SetTimingOps(nullptr);
    uint64_t a = Nimbra_NowUs();
    uint64_t b = Nimbra_NowUs();
    // Equality is allowed because both reads can fall within the same microsecond.
    EXPECT_LE(a, b);
}

} // namespace
