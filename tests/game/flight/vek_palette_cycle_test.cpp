/*
 * Checks the timer that cycles three glow colours in the palette through five phases. Each tick()
 * moves the simulated flight clock and then calls VekPaletteCycle_Tick, which takes the elapsed
 * ticks off a countdown, steps the phase when it runs out and reloads it with 18, or 36 at the
 * slow rate. Countdown and phase outlive a test, so SetUp brings the countdown to a known start
 * and the tests compare phases with the one they began with.
 */
#include "game/flight/vek_palette_cycle.h"

#include "app/vek_classic_framebuffer.h"
#include "game/flight/support/flight_time.h"
#include "ravik/xvesa.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// The glow colours of entries 248-250 for each phase.
const uint8_t kGlow[VEK_GLOW_PHASES][9] = {
    {0, 63, 0, 63, 32, 31, 26, 57, 63}, {0, 48, 0, 63, 26, 21, 17, 50, 63}, {0, 34, 0, 63, 20, 14, 8, 41, 63},
    {0, 20, 0, 63, 26, 21, 17, 50, 63}, {0, 6, 0, 63, 32, 31, 26, 57, 63},
};

class PaletteCycleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_buffer_ = vesa_buff_gbl;
        vesa_buff_gbl = pixels_;  // gives the framebuffer a picture, so its palette shows
        colorcycleuserflag = 0;
        palette_cycle_user = 1;
        colorcycleflag = 1;
        VekPaletteCycle_Tick();  // starts the cursor on the first call
        // Bring the countdown to a fresh reload of 18.
        if (VekPaletteCycle_Countdown() <= 0) tick(1);
        // Running exactly the ticks that are left lands on a reload, with nothing left over.
        tick((uint32_t)VekPaletteCycle_Countdown());
        ASSERT_EQ(VekPaletteCycle_Countdown(), 18);
    }
    void TearDown() override
    {
        vesa_buff_gbl = saved_buffer_;
        colorcycleuserflag = 0;
        palette_cycle_user = 0;
        colorcycleflag = 0;
    }
    static void tick(uint32_t ticks)
    {
        FlightTime_AdvanceTicks(ticks);
        VekPaletteCycle_Tick();
    }
    static void paint_glow(uint8_t value)
    {
        uint8_t fill[9];
        memset(fill, value, sizeof(fill));
        VekGameShell_SetPalette(fill, VEK_GLOW_FIRST_ENTRY, VEK_GLOW_ENTRIES);
    }
    static const uint8_t* glow_entries()
    {
        VekClassicFrame frame{};
        EXPECT_TRUE(VekClassicFramebuffer_Current(&frame));
        return frame.palette + VEK_GLOW_FIRST_ENTRY * 3;
    }
    uint8_t pixels_[16] = {};
    uint8_t* saved_buffer_ = nullptr;
};

TEST_F(PaletteCycleTest, AHundredFastTicksAdvanceFivePhasesAndLeaveEight)
{
    int32_t phase = VekPaletteCycle_Phase();
    EXPECT_EQ(memcmp(glow_entries(), kGlow[phase], 9), 0);
    // Steps fall at 18, 36, 54, 72 and 90; the 10 ticks left over bring the countdown from 18 to
    // 8.
    tick(100);
    EXPECT_EQ(VekPaletteCycle_Phase(), phase);  // five steps: round once
    EXPECT_EQ(VekPaletteCycle_Countdown(), 8);
    tick(7);
    EXPECT_EQ(VekPaletteCycle_Phase(), phase);
    tick(1);
    EXPECT_EQ(VekPaletteCycle_Phase(), (phase + 1) % 5);
    EXPECT_EQ(memcmp(glow_entries(), kGlow[(phase + 1) % 5], 9), 0);
    EXPECT_EQ(VekPaletteCycle_Countdown(), 18);
}

TEST_F(PaletteCycleTest, StepsOnTheSimulatedClockWhateverTheSliceSize)
{
    int32_t phase = VekPaletteCycle_Phase();
    for (int32_t i = 0; i < 17; ++i) tick(1);
    EXPECT_EQ(VekPaletteCycle_Phase(), phase);
    // Half a tick is carried by the cursor.
    FlightTime_AdvanceUs(2000);
    VekPaletteCycle_Tick();
    EXPECT_EQ(VekPaletteCycle_Phase(), phase);
    // The second half completes the eighteenth tick: 2000 + 2000 us is one tick of 4000 us.
    FlightTime_AdvanceUs(2000);
    VekPaletteCycle_Tick();
    EXPECT_EQ(VekPaletteCycle_Phase(), (phase + 1) % 5);
}

TEST_F(PaletteCycleTest, SlowRateStepsEveryThirtySixTicksWhateverTheSwitches)
{
    // The slow rate steps even with palette_cycle_user at 0, where the fast rate would stand
    // still.
    colorcycleuserflag = 1;
    palette_cycle_user = 0;
    int32_t phase = VekPaletteCycle_Phase();
    tick(18);  // the fast countdown in flight runs out: the slow reload steps
    EXPECT_EQ(VekPaletteCycle_Phase(), (phase + 1) % 5);
    EXPECT_EQ(VekPaletteCycle_Countdown(), 36);
    tick(35);
    EXPECT_EQ(VekPaletteCycle_Phase(), (phase + 1) % 5);
    tick(1);
    EXPECT_EQ(VekPaletteCycle_Phase(), (phase + 2) % 5);
}

TEST_F(PaletteCycleTest, WithCyclingOffTheCountdownReloadsButTheColoursStay)
{
    struct Case {
        uint8_t user, allowed;
    };
    const Case off[] = {{0, 1}, {1, 0}, {2, 1}};  // no common bit
    for (const Case& c : off) {
        palette_cycle_user = c.user;
        colorcycleflag = c.allowed;
        int32_t phase = VekPaletteCycle_Phase();
        // No phase in kGlow has 9 as its second byte, so a colour written during the wait would
        // show.
        paint_glow(9);
        // Three full reloads, so the countdown ends back at 18 for the next row.
        tick(18 * 3);
        EXPECT_EQ(VekPaletteCycle_Phase(), phase);
        EXPECT_EQ(VekPaletteCycle_Countdown(), 18);
        EXPECT_EQ(glow_entries()[1], 9);
    }
    // 3 and 2 share the bit of value 2, which is enough to cycle again.
    palette_cycle_user = 3;
    colorcycleflag = 2;
    int32_t phase = VekPaletteCycle_Phase();
    tick(18);
    EXPECT_EQ(VekPaletteCycle_Phase(), (phase + 1) % 5);
}

} // namespace
