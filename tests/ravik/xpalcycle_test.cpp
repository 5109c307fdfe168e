/*
 * Drives palette cycling and fade building through a fake host that records each range of colours
 * pushed to it. SetUp gives the screen palette known colours, pushes them and clears the record,
 * so a test sees only its own pushes. A cycling test lists a palette, starts its cycle and steps
 * frames, then looks at the cycle record, the work palette and the recorded pushes. The screen
 * palette stays the unrotated source, and rotated colours appear only in the work palette. The
 * fade builds need no frames: they mix a source and a destination palette straight into the screen
 * palette.
 */
#include "ravik/xpalcycle.h"

#include "ravik/xview.h"
#include "ravik/support/fake_host.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using Rgb = std::array<int16_t, 3>;

Rgb entry(RavikPalette* p, int16_t i)
{
    // No colour used here is negative, so a -1 in a result means the getter wrote nothing.
    Rgb c{-1, -1, -1};
    xpal_Get_Palette_Index_RGB(p, &c[0], &c[1], &c[2], i);
    return c;
}

// Screen entry i is (i / 4, i % 64, 1) so that neighbours differ.
Rgb screen_colour(int i) { return Rgb{int16_t(i / 4), int16_t(i % 64), 1}; }

class Cycles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.install());
        xpal_Create_Palette_Module();
        for (int i = 0; i < 256; i++) {
            Rgb c = screen_colour(i);
            xpal_Set_Palette_Index_RGB(xpal_Get_Screen_Palette(), c[0], c[1], c[2], int16_t(i));
        }
        xpal_Put_Screen_Palette();
        host.palette_calls.clear();
        // A zeroed view starts frame_counter at 0, so the first step of a test falls on time 0,
        // which is a multiple of every nonzero period.
        memset(&view, 0, sizeof view);
        xview_Set_Current_View(&view);
    }
    void TearDown() override
    {
        xview_Set_Current_View(nullptr);
        // The tests do not free the palettes from add_cycle, so the whole list is released here
        // while the module still exists.
        xpal_Free_Palettes(xpal_Ask_Palette_List());
        xpal_Destroy_Palette_Module();
        host.uninstall();
    }
    // A listed palette with one cycle.
    RavikPalette* add_cycle(int direction, int period, int low, int high)
    {
        RavikPalette* p = xpal_Alloc_Palette(0, 0);
        p->cycle_count = 1;
        p->cycles[0].direction = int16_t(direction);
        p->cycles[0].period = int16_t(period);
        p->cycles[0].low = uint8_t(low);
        p->cycles[0].high = uint8_t(high);
        xpal_Add_Palette_To_System(p);
        return p;
    }
    // The cycle runs before the counter goes up, so the nth call, counted from 0, runs at view
    // time n.
    void step_frame()
    {
        host.advance_us(20000); // past any retrace slot
        xpal_Cycle_Screen();
        view.frame_counter++;
    }
    FakeHost host;
    RavikView view;
};

TEST_F(Cycles, ForwardCycleRotatesTowardsHigherIndices)
{
    RavikPalette* p = add_cycle(1, 1, 16, 19);
    xpal_Start_Cycle(p);
    EXPECT_EQ(p->cycles[0].current, 16);
    EXPECT_EQ(p->cycles[0].active, 1);
    // Rotation by "current" in the work palette, straight from the screen palette.
    xpal_Set_Cycle_Range(16, 19, 16);
    // With current equal to low the shift is 0, so each entry keeps its own colour.
    for (int i = 16; i <= 19; i++)
        EXPECT_EQ(entry(xpal_Get_Work_Palette(), int16_t(i)), screen_colour(i));
    step_frame(); // view time 0: 0 % 1 == 0, current 17
    EXPECT_EQ(p->cycles[0].current, 17);
    RavikPalette* work = xpal_Get_Work_Palette();
    // The shift is current - low = 1: colour 16 moves to entry 17, and colour 19 falls off the top
    // and comes back at 16.
    EXPECT_EQ(entry(work, 16), screen_colour(19));
    EXPECT_EQ(entry(work, 17), screen_colour(16));
    EXPECT_EQ(entry(work, 18), screen_colour(17));
    EXPECT_EQ(entry(work, 19), screen_colour(18));
    // Counted since SetUp, so the start, the direct range call and the step may together give only
    // this one push.
    ASSERT_EQ(host.palette_calls.size(), 1u);
    EXPECT_EQ(host.palette_calls[0].first, 16);
    EXPECT_EQ(host.palette_calls[0].count, 4);
    // The screen palette itself never holds rotated colours.
    EXPECT_EQ(entry(xpal_Get_Screen_Palette(), 16), screen_colour(16));
    // After the first step current is 17; three more give 18, 19 and then 20, which is past high
    // and becomes 16.
    for (int k = 0; k < 3; k++)
        step_frame();
    EXPECT_EQ(p->cycles[0].current, 16) << "high + 1 wraps to low";
}

TEST_F(Cycles, BackwardCycleFromLowStepsToHigh)
{
    RavikPalette* p = add_cycle(-1, 1, 40, 44);
    xpal_Start_Cycle(p);
    step_frame();
    EXPECT_EQ(p->cycles[0].current, 44);
    // Current 44 means a shift of 44 - 40 = 4 in a range of five: colour 40 lands on entry 44, and
    // colour 41 on 40 + (1 + 4) % 5 = 40.
    EXPECT_EQ(entry(xpal_Get_Work_Palette(), 44), screen_colour(40));
    EXPECT_EQ(entry(xpal_Get_Work_Palette(), 40), screen_colour(41));
    step_frame();
    EXPECT_EQ(p->cycles[0].current, 43);
}

TEST_F(Cycles, PeriodsSingleEntriesAndStops)
{
    RavikPalette* p5 = add_cycle(1, 5, 16, 19);
    RavikPalette* p0 = add_cycle(1, 0, 100, 110);
    xpal_Start_Cycle(p5);
    xpal_Start_Cycle(p0);
    std::vector<int> steps_at;
    for (int t = 0; t < 12; t++) {
        uint8_t before = p5->cycles[0].current;
        step_frame();
        // Three steps in a range of four entries cannot bring current back to an old value, so a
        // change marks exactly the frames that stepped.
        if (p5->cycles[0].current != before)
            steps_at.push_back(t);
    }
    EXPECT_EQ(steps_at, (std::vector<int>{0, 5, 10}));
    EXPECT_EQ(p0->cycles[0].current, 100) << "period 0 never steps";
    for (const FakePaletteCall& call : host.palette_calls)
        EXPECT_LT(call.first, 100) << "period 0 is never pushed";

    // A single-entry cycle alone changes nothing that could be pushed.
    xpal_Stop_Cycle(p5);
    xpal_Stop_Cycle(p0);
    RavikPalette* one = add_cycle(1, 1, 30, 30);
    xpal_Start_Cycle(one);
    // Stopping p5 pushes its restored colours, so the record is cleared only after both stops.
    host.palette_calls.clear();
    step_frame();
    step_frame();
    // Low and high are both 30, so each step wraps onto itself and the colour stays as it was.
    EXPECT_TRUE(host.palette_calls.empty());
}

TEST_F(Cycles, StopRestoresUnrotatedColours)
{
    RavikPalette* p = add_cycle(1, 1, 16, 19);
    xpal_Start_Cycle(p);
    step_frame();
    step_frame();
    host.palette_calls.clear();
    xpal_Stop_Cycle(p);
    EXPECT_EQ(p->cycling, 0);
    EXPECT_EQ(p->cycles[0].active, 0);
    EXPECT_EQ(p->cycles[0].current, 16);
    ASSERT_EQ(host.palette_calls.size(), 1u);
    EXPECT_EQ(host.palette_calls[0].first, 16);
    // Unrotated entry 16 is (4, 16, 1). After two steps it showed colour 18, which is (4, 18, 1),
    // so the second component is the one that proves the restore.
    EXPECT_EQ(host.palette_calls[0].triples[0], screen_colour(16)[0]);
    EXPECT_EQ(host.palette_calls[0].triples[1], screen_colour(16)[1]);
    host.palette_calls.clear();
    xpal_Stop_Cycle(p); // not cycling: nothing
    EXPECT_TRUE(host.palette_calls.empty());

    // Back to start keeps cycling on.
    xpal_Start_Cycle(p);
    step_frame();
    xpal_Cycles_To_Start();
    EXPECT_EQ(p->cycling, 1);
    EXPECT_EQ(p->cycles[0].active, 1);
    EXPECT_EQ(p->cycles[0].current, 16);

    // Stop all pushes the screen palette even when nothing was cycling.
    xpal_Stop_All_Cycles();
    EXPECT_EQ(p->cycling, 0);
    host.palette_calls.clear();
    // Entry 200 was (50, 8, 1) and changes only in the palette, not on the host, so it is the one
    // difference the next stop finds.
    xpal_Set_Palette_Index_RGB(xpal_Get_Screen_Palette(), 9, 9, 9, 200);
    xpal_Stop_All_Cycles();
    ASSERT_EQ(host.palette_calls.size(), 1u);
    EXPECT_EQ(host.palette_calls[0].first, 200) << "only what differs from the video shadow";
}

// A cycle whose current index lies outside its range (a damaged record) restarts at
// its low end rather than rotating entries from outside the range.
TEST_F(Cycles, CurrentOutsideTheRangeRestartsAtLow)
{
    RavikPalette* p = add_cycle(1, 1, 16, 19);
    xpal_Start_Cycle(p);
    p->cycles[0].current = 200;
    step_frame();
    // The value 200 first becomes 16, then the normal step adds one.
    EXPECT_EQ(p->cycles[0].current, 17);
    for (int i = 20; i < 256; i++)
        ASSERT_EQ(entry(xpal_Get_Work_Palette(), int16_t(i)), screen_colour(i)) << i;
}

TEST_F(Cycles, FadeBuilds)
{
    // Every entry gets the same source and the same destination colour, so a result depends only
    // on type and step, not on the index.
    xpal_Set_Src_Pal_Color(0, 255, 63, 21, 1);
    xpal_Set_Dest_Pal_Color(0, 255, 10, 40, 63);
    RavikPalette* screen = xpal_Get_Screen_Palette();
    struct Case {
        // Step counts in 256ths. Type 2 goes from the source to the flat colour r, g, b, type 1
        // from the flat colour to the destination, and type 0 from source to destination. The
        // product is cut toward zero: type 0 at step 1 gives 63 + (-53 / 256) = 63, where rounding
        // down would give 62.
        int16_t type, step, r, g, b;
        Rgb want;
    } cases[] = {
        {2, 128, 0, 0, 0, Rgb{32, 11, 1}}, // 63 - 63*128/256 = 32 (toward zero)
        {2, 256, 0, 0, 0, Rgb{0, 0, 0}},
        {2, 0, 0, 0, 0, Rgb{63, 21, 1}},
        {1, 0, 5, 6, 7, Rgb{5, 6, 7}}, // step 0 writes the flat colour
        {1, 128, 5, 6, 7, Rgb{7, 23, 35}},
        {1, 256, 5, 6, 7, Rgb{10, 40, 63}},
        {0, 128, 0, 0, 0, Rgb{37, 30, 32}}, // 63 + (10-63)*128/256 = 63 - 26
        {0, 1, 0, 0, 0, Rgb{63, 21, 1}},
    };
    for (const Case& c : cases) {
        // Clearing the entry keeps the result of the case before from passing as this one's.
        xpal_Set_Palette_Index_RGB(screen, 0, 0, 0, 7);
        xpal_Build_Fade_Palette(c.type, 5, 9, c.step, c.r, c.g, c.b);
        EXPECT_EQ(entry(screen, 7), c.want) << "type " << c.type << " step " << c.step;
    }
    // The named builds are the same; nothing outside the range and nothing pushed.
    host.palette_calls.clear();
    // Entry 4 lies just below the range 5 to 9 and would show a build that starts too early.
    xpal_Set_Palette_Index_RGB(screen, 1, 1, 1, 4);
    xpal_Build_Palette_To_Mono(5, 9, 128, 0, 0, 0);
    EXPECT_EQ(entry(screen, 5), (Rgb{32, 11, 1}));
    EXPECT_EQ(entry(screen, 4), (Rgb{1, 1, 1}));
    xpal_Build_Mono_To_Palette(5, 9, 256, 0, 0, 0);
    EXPECT_EQ(entry(screen, 9), (Rgb{10, 40, 63}));
    xpal_Build_Palette_To_Palette(5, 9, 0);
    EXPECT_EQ(entry(screen, 6), (Rgb{63, 21, 1}));
    EXPECT_TRUE(host.palette_calls.empty());
    // Unknown types and reversed ranges do nothing.
    xpal_Build_Fade_Palette(3, 0, 255, 128, 0, 0, 0);
    xpal_Build_Fade_Palette(2, 9, 5, 128, 0, 0, 0);
    // Entry 6 lies inside both refused ranges; a type 2 build at step 128 would have left (32, 11,
    // 1) there.
    EXPECT_EQ(entry(screen, 6), (Rgb{63, 21, 1}));
}

} // namespace
