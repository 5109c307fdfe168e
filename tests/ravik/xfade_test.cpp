#include "ravik/xfade.h"

#include "ravik/ravik_task.h"
#include "ravik/xcanvas.h"
#include "ravik/xcursor.h"
#include "ravik/xdirty.h"
#include "ravik/xpal.h"
#include "ravik/xpalcycle.h"
#include "ravik/xsurface.h"
#include "ravik/xvesa.h"
#include "ravik/xview.h"
#include "ravik/support/classic_video.h"
#include "ravik/support/recording_sink.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

RavikRect R(int16_t l, int16_t t, int16_t r, int16_t b)
{
    RavikRect x;
    xrect_Set_Rect(&x, l, t, r, b);
    return x;
}

std::string str(const RavikRect& r)
{
    return "(L" + std::to_string(r.left) + " T" + std::to_string(r.top) + " R" + std::to_string(r.right) + " B" +
           std::to_string(r.bottom) + ")";
}

// ---------------------------------------------------------------------------------
// Wipe shapes: pure arithmetic.

struct WipeCase {
    int16_t type, step, length, more;
    RavikRect out;
    int16_t x, y, result;
};

TEST(WipeShapes, Table)
{
    const RavikRect in = R(0, 0, 320, 200); // W 320, H 200
    // Step 8 of 32: W*s/n = 80, H*s/n = 50; (W/2)(n-s)/n = 120, (H/2)(n-s)/n = 75.
    const WipeCase cases[] = {
        {0, 8, 32, 1, R(0, 0, 320, 200), 0, 0, 0},
        {1, 0, 1, 1, R(0, 0, 320, 200), 0, 0, 0},
        {26, 8, 32, 1, R(0, 0, 320, 200), 0, 0, 0},
        {200, 8, 32, 1, R(0, 0, 320, 200), 0, 0, 0},
        {2, 7, 16, 1, R(0, 0, 0, 0), 0, 0, 0},     // not the middle step: nothing
        {2, 8, 16, 1, R(0, 0, 320, 200), 0, 0, 0}, // the middle step
        {3, 3, 16, 0, R(0, 0, 320, 200), 0, 0, 0}, // the task's last frame
        {4, 8, 32, 1, R(240, 0, 320, 200), 0, 0, 0},
        {5, 8, 32, 1, R(0, 0, 80, 200), 240, 0, 0},
        {6, 8, 32, 1, R(0, 0, 320, 50), 0, 150, 0},
        {7, 8, 32, 1, R(0, 150, 320, 200), 0, 0, 0},
        {8, 8, 32, 1, R(0, 150, 80, 200), 240, 0, 0},
        {9, 8, 32, 1, R(240, 150, 320, 200), 0, 0, 0},
        {10, 8, 32, 1, R(0, 0, 80, 50), 240, 150, 0},
        {11, 8, 32, 1, R(240, 0, 320, 50), 0, 150, 0},
        {12, 8, 32, 1, R(0, 0, 80, 200), 0, 0, 0},
        {13, 8, 32, 1, R(240, 0, 320, 200), 240, 0, 0},
        {14, 8, 32, 1, R(0, 150, 320, 200), 0, 150, 0},
        {15, 8, 32, 1, R(0, 0, 320, 50), 0, 0, 0},
        {16, 8, 32, 1, R(0, 150, 80, 200), 0, 150, 0},
        {17, 8, 32, 1, R(240, 150, 320, 200), 240, 150, 0},
        {18, 8, 32, 1, R(0, 0, 80, 50), 0, 0, 0},
        {19, 8, 32, 1, R(240, 0, 320, 50), 240, 0, 0},
        {20, 8, 32, 1, R(120, 0, 200, 200), 120, 0, 0},
        {21, 8, 32, 1, R(0, 75, 320, 125), 0, 75, 0},
        {22, 8, 32, 1, R(120, 75, 200, 125), 120, 75, 0},
        {22, 0, 16, 1, R(160, 100, 160, 100), 160, 100, 0}, // step 0: empty
        {22, 16, 16, 1, R(0, 0, 320, 200), 0, 0, 0},        // last step: whole
        {23, 8, 32, 1, R(0, 0, 320, 200), 0, 0, 1},
        {24, 8, 32, 1, R(0, 0, 320, 200), 0, 0, 1},
        {25, 8, 32, 1, R(0, 0, 320, 200), 0, 0, 1},
        {4, 32, 32, 1, R(0, 0, 320, 200), 0, 0, 0},
        {4, 0, 32, 1, R(320, 0, 320, 200), 0, 0, 0},
        // A length of 0 (a damaged record) is a finished wipe, never a division by 0.
        {4, 5, 0, 1, R(0, 0, 320, 200), 0, 0, 0},
        {22, 5, 0, 1, R(0, 0, 320, 200), 0, 0, 0},
    };
    for (const WipeCase& c : cases) {
        RavikRect out;
        int16_t x = -1, y = -1;
        int16_t r = compute_wipe_rect(&out, &in, c.type, c.step, c.length, c.more, &x, &y);
        std::string what = "type " + std::to_string(c.type) + " step " + std::to_string(c.step);
        EXPECT_EQ(str(out), str(c.out)) << what;
        EXPECT_EQ(r, c.result) << what;
        if (c.result == 0) {
            EXPECT_EQ(x, c.x) << what;
            EXPECT_EQ(y, c.y) << what;
        }
    }
    // Offsets follow a rectangle that is not at the origin.
    RavikRect in2 = R(10, 20, 74, 60), out;
    int16_t x, y;
    compute_wipe_rect(&out, &in2, 5, 1, 4, 1, &x, &y); // W 64: 16
    EXPECT_EQ(str(out), str(R(10, 20, 26, 60)));
    EXPECT_EQ(x, 58);
    EXPECT_EQ(y, 20);
}

TEST(WipeShapes, LengthsAndPredicates)
{
    EXPECT_EQ(xfade_Calc_Fade_Length(0), 32);
    EXPECT_EQ(xfade_Calc_Fade_Length(1), 1);
    EXPECT_EQ(xfade_Calc_Fade_Length(2), 16);
    EXPECT_EQ(xfade_Calc_Fade_Length(3), 32);
    EXPECT_EQ(xfade_Calc_Fade_Length(22), 32);
    EXPECT_EQ(xfade_Is_Fade_Step(4, 0, 0, 5, 5), 1);
    EXPECT_EQ(xfade_Is_Fade_Step(4, 0, 0, 6, 5), 0);
    EXPECT_EQ(xfade_Is_Fade_Step(4, 2, 0, 6, 5), 1);
    EXPECT_EQ(xfade_Is_Fade_Step(4, 0, 1, 5, 5), 0);
    EXPECT_EQ(xfade_Is_Fade_Step(0, 0, 0, 5, 5), 0);
    EXPECT_EQ(xfade_Is_Fade_Delay_Step(4, 1, 5, 5), 1);
    EXPECT_EQ(xfade_Is_Fade_Delay_Step(4, 1, 6, 5), 0);
    EXPECT_EQ(xfade_Is_Fade_Delay_Step(4, 0, 5, 5), 0);
}

// ---------------------------------------------------------------------------------
// The fade module over a headless classic picture.

class Fades : public ::testing::Test {
protected:
    explicit Fades(bool platform = false) : rig(options(platform)) {}
    static ClassicVideoOptions options(bool platform)
    {
        ClassicVideoOptions o;
        o.platform_video = platform;
        return o;
    }
    void SetUp() override
    {
        ASSERT_TRUE(rig.ok());
        ASSERT_EQ(xfade_Create_Fade_Module(), 1);
        memset(&view, 0, sizeof view);
        xview_Init_View(&view);
        xview_Set_Current_View(&view);
        ASSERT_TRUE(sink.install());
    }
    void TearDown() override
    {
        ravik_task_clear_all();
        xview_Set_Current_View(nullptr);
        xfade_Destroy_Fade_Module();
        sink.uninstall();
    }
    uint8_t* video() { return vesa_buff_gbl; }
    int presents() const
    {
        return int(std::count(rig.host.video_calls.begin(), rig.host.video_calls.end(), std::string("present")));
    }
    // Steps the stack like the runtime does, the clock moving on past any retrace slot
    // between ticks; the number of ticks until the stack is empty.
    int run_until_empty(int max_ticks = 200)
    {
        int ticks = 0;
        while (!ravik_task_stack_empty() && ticks < max_ticks) {
            ravik_task_run_frame();
            rig.host.advance_us(XPAL_RETRACE_PERIOD_US);
            ticks++;
        }
        return ticks;
    }
    // One view frame: a fade task over the screen, run to its end, then the view time
    // moves on.
    void present_frame(int16_t whole = 1)
    {
        RavikRect all = R(0, 0, 320, 200);
        ASSERT_EQ(xfade_Push_Fade_To_Video_Screen_Task(&all, whole, 0, 0), 1);
        run_until_empty();
        view.frame_counter++;
    }
    ClassicVideo rig;
    RavikView view;
    RecordingSink sink;
};

class PlatformFades : public Fades {
protected:
    PlatformFades() : Fades(true) {}
};

// Spare fade records are plain system pointers, handed out unset (the library fills
// fresh pointers with 0xA3) and never touching the module's own record.
TEST_F(Fades, SpareRecordsAndASecondCreation)
{
    RavikFade* spare = xfade_Alloc_Fade();
    ASSERT_NE(spare, nullptr);
    EXPECT_NE(spare, fade_gbl);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(spare)[0], 0xA3);
    xfade_Free_Fade(spare);
    xfade_Free_Fade(nullptr);
    RavikFade* own = fade_gbl;
    EXPECT_EQ(xfade_Create_Fade_Module(), 1) << "already created";
    EXPECT_EQ(fade_gbl, own);
    EXPECT_EQ(fade_module_gbl, 1);
    for (size_t i = 0; i < sizeof(RavikFade); i++)
        ASSERT_EQ(reinterpret_cast<const uint8_t*>(own)[i], 0) << i;
}

TEST_F(Fades, ActiveFlags)
{
    EXPECT_EQ(xfade_Fade_Active(), 0);
    xfade_Start_Color_Fade(5, 0, 16, 0, 0);
    EXPECT_EQ(xfade_Fade_Active(), 0) << "a colour fade alone does not count";
    EXPECT_EQ(xfade_Trans_Fade_Active(), 0);
    xfade_Start_Fade(2, 3, 0, 0, 1, 0); // per-view wipe with a delay
    EXPECT_EQ(fade_gbl->view_length[2], 32);
    EXPECT_EQ(xfade_Fade_Active(), 0);
    fade_gbl->view_delay[2] = 0;
    EXPECT_EQ(xfade_Fade_Active(), 1);
    EXPECT_EQ(xfade_Trans_Fade_Active(), 0) << "type 3 under a type 5 colour fade, unlocked";
    fade_gbl->view_lock[2] = 1;
    EXPECT_EQ(xfade_Trans_Fade_Active(), 1);
    fade_gbl->view_lock[2] = 0;
    fade_gbl->color_type = 2;
    EXPECT_EQ(xfade_Trans_Fade_Active(), 1);
    fade_gbl->view_type[2] = 0;
    xfade_Start_Full_Fade(4, 0, 0, 0, 0);
    EXPECT_EQ(xfade_Trans_Fade_Active(), 1);
    EXPECT_EQ(fade_gbl->full_length, 32);
    xfade_Set_Fade_Color(1, 2, 3);
    EXPECT_EQ(fade_gbl->g, 2);
}

TEST_F(PlatformFades, LockedFullWipeRunsLengthPlusOneFrames)
{
    xfade_Start_Fade(1, 12, 0, 0, 0, 0); // a per-view wipe the full wipe clears
    xfade_Start_Full_Fade(26, 0, 0, 0, 1); // a cut over 32 steps, locked
    int32_t lock = 0, start = 0;
    view.frame_counter = 100;
    xfade_Calc_Fade_Lock_Time(&lock, &start);
    EXPECT_EQ(start, 100);
    EXPECT_EQ(lock, 132);
    fade_gbl->view_type[1] = 12;
    RavikRect all = R(0, 0, 320, 200);
    ASSERT_EQ(xfade_Push_Fade_To_Video_Screen_Task(&all, 1, 0, 0), 1);
    EXPECT_EQ(fade_gbl->view_type[1], 0) << "per-view wipes cleared by the push";
    auto* t = static_cast<RavikFadeTaskState*>(ravik_task_top());
    EXPECT_EQ(t->lock_time, 132);
    EXPECT_EQ(t->locked, 1);
    EXPECT_EQ(t->refresh, 1) << "a locked task refreshes the view";
    int ticks = run_until_empty();
    EXPECT_EQ(ticks, 1) << "nothing presents: the whole lock runs in one tick";
    EXPECT_EQ(fade_gbl->full_type, 0);
    EXPECT_EQ(fade_gbl->full_step, 33) << "frames 100 to 132, one step each";
    EXPECT_EQ(view.refresh, 1);

    // A wipe that presents makes the task yield at every present.
    xfade_Start_Full_Fade(3, 0, 0, 0, 1); // cut at the middle step and on the last frame
    ASSERT_EQ(xfade_Push_Fade_To_Video_Screen_Task(&all, 1, 0, 0), 1);
    rig.host.video_calls.clear();
    ticks = run_until_empty();
    EXPECT_EQ(presents(), 2);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(fade_gbl->full_step, 33);
}

TEST_F(Fades, DelayedUnlockedWipeCountsDownThenStepsOncePerTask)
{
    xfade_Start_Full_Fade(4, 0, 0, 2, 0);
    std::vector<int> delays, steps;
    for (int i = 0; i < 5; i++) {
        present_frame();
        delays.push_back(fade_gbl->full_delay);
        steps.push_back(fade_gbl->full_step);
    }
    EXPECT_EQ(delays, (std::vector<int>{1, 0, 0, 0, 0}));
    EXPECT_EQ(steps, (std::vector<int>{0, 0, 1, 2, 3}));
}

TEST_F(Fades, UnlockedWipeShowsThePictureStepByStep)
{
    memset(screen_bm_gbl.pixels, 7, 320 * 200);
    memset(video(), 1, 320 * 200);
    xfade_Start_Full_Fade(12, 0, 0, 0, 0); // revealed from the left edge
    present_frame();                        // step 0: nothing
    EXPECT_EQ(video()[0], 1);
    for (int i = 0; i < 16; i++)
        present_frame(); // step 16 of 32: half
    EXPECT_EQ(video()[159], 7);
    EXPECT_EQ(video()[160], 1);
    EXPECT_EQ(video()[199 * 320 + 159], 7);
    for (int i = 0; i < 16; i++)
        present_frame();
    EXPECT_EQ(video()[319], 7);
    EXPECT_EQ(fade_gbl->full_type, 0) << "type cleared after the last step";
}

TEST_F(Fades, PerViewWipeAndCopyFlags)
{
    memset(screen_bm_gbl.pixels, 7, 320 * 200);
    memset(video(), 1, 320 * 200);
    RavikRect left = R(0, 0, 160, 200), right = R(160, 0, 320, 200);
    xview_Set_View_Frame(0, &left);
    xview_Set_View_Frame(1, &right);
    xview_Set_View_ZPlane(1, 0, 0);
    xview_Disable_View_Copy(1);
    xfade_Start_Fade(0, 15, 0, 0, 0, 1); // view 0 revealed from the top, locked
    xdirty_Max_Dirty_List();
    RavikRect all = R(0, 0, 320, 200);
    ASSERT_EQ(xfade_Push_Fade_To_Video_Screen_Task(&all, 0, 0, 0), 1);
    EXPECT_EQ(static_cast<RavikFadeTaskState*>(ravik_task_top())->lock_time, 32);
    run_until_empty();
    EXPECT_EQ(video()[199 * 320 + 159], 7) << "view 0 fully revealed";
    EXPECT_EQ(video()[160], 1) << "view 1 is not copied";
    EXPECT_EQ(fade_gbl->view_type[0], 0);
}

TEST_F(Fades, FullStackRefusesThePush)
{
    static const RavikTaskOps idle = {[](void*) -> RavikTaskResult { return RAVIK_TASK_WAITING; }, nullptr, nullptr,
                                      nullptr};
    for (int i = 0; i < RAVIK_TASK_MAX; i++)
        ASSERT_NE(ravik_task_push(&idle), nullptr);
    RavikRect all = R(0, 0, 320, 200);
    xfade_Start_Fade(1, 12, 0, 0, 0, 0);
    xfade_Start_Full_Fade(26, 0, 0, 0, 1);
    EXPECT_EQ(xfade_Push_Fade_To_Video_Screen_Task(&all, 1, 0, 0), 0);
    EXPECT_EQ(ravik_task_depth(), RAVIK_TASK_MAX);
    EXPECT_EQ(fade_gbl->view_type[1], 12) << "nothing changes";
}

TEST_F(Fades, TaskEndBringsTheCursorBack)
{
    ASSERT_TRUE(xcursor_Create_Cursor_Module());
    xcursor_Set_Cursor(XCURSOR_POINTER);
    xcursor_Cursor_To_Screen(20, 20);
    memset(screen_bm_gbl.pixels, 7, 320 * 200);
    ASSERT_TRUE(xcanvas_Push_Fade_Screen_To_Video_Task(true));
    auto* t = static_cast<RavikFadeTaskState*>(ravik_task_top());
    EXPECT_EQ(t->cursor_mode, XFADE_CURSOR_TO_FRONT);
    EXPECT_EQ(cursor_state_gbl & XCURSOR_IN_CANVAS, XCURSOR_IN_CANVAS);
    xdirty_Max_Dirty_List();
    run_until_empty();
    EXPECT_EQ(cursor_state_gbl, XCURSOR_ON_VIDEO) << "out of the canvas again";
    EXPECT_EQ(screen_bm_gbl.pixels[20 * 320 + 20], 7);
    EXPECT_EQ(video()[20 * 320 + 20], 2) << "the fade carried the cursor to video";
    EXPECT_EQ(video()[20 * 320 + 40], 7);
    xcursor_Destroy_Cursor_Module();
}

using Rgb = std::array<int, 3>;

Rgb screen_entry(int i)
{
    int16_t r, g, b;
    xpal_Get_Palette_Index_RGB(xpal_Get_Screen_Palette(), &r, &g, &b, int16_t(i));
    return Rgb{r, g, b};
}

Rgb mix(Rgb from, Rgb to, int f)
{
    Rgb out;
    for (int k = 0; k < 3; k++)
        out[k] = uint8_t(from[k] + (to[k] - from[k]) * f / 256);
    return out;
}

TEST_F(PlatformFades, ColourFadeThroughAColourStepTable)
{
    const Rgb src{63, 32, 10}, dst{0, 60, 20}, colour{30, 0, 5};
    xpal_Set_Screen_RGB(0, 255, int16_t(src[0]), int16_t(src[1]), int16_t(src[2]));
    xpal_Set_Dest_Pal_Color(0, 255, int16_t(dst[0]), int16_t(dst[1]), int16_t(dst[2]));
    xfade_Set_Fade_Color(int16_t(colour[0]), int16_t(colour[1]), int16_t(colour[2]));
    xfade_Start_Color_Fade(2, 1, 16, 0, 0);
    EXPECT_EQ(fade_gbl->color_length, 16);
    // Steps 0-7 towards the colour (1/256 at step 0 raised from 0, 224/256 at step 7),
    // step 8 presents and starts back from the colour, step 16 is the destination.
    const int fractions[17] = {1, 32, 64, 96, 128, 160, 192, 224, 1, 32, 64, 96, 128, 160, 192, 224, 256};
    rig.host.video_calls.clear();
    for (int s = 0; s <= 16; s++) {
        rig.host.advance_us(XPAL_RETRACE_PERIOD_US);
        int before = presents();
        xfade_Fade_To_Video_Palette(0, 0); // an unlocked fade steps on a task's first frame
        Rgb want = s < 8 ? mix(src, colour, fractions[s]) : mix(colour, dst, fractions[s]);
        EXPECT_EQ(screen_entry(77), want) << "step " << s;
        EXPECT_EQ(presents() - before, s == 8 ? 1 : 0) << "step " << s;
        EXPECT_EQ(xsurface_Get_Effective_Palette()[77 * 3 + 1], want[1]) << "pushed at step " << s;
    }
    EXPECT_EQ(fade_gbl->color_type, 0) << "cleared after step 16";
    EXPECT_EQ(screen_entry(0), dst);
}

TEST_F(Fades, ColourFadeTypesAndLocks)
{
    const Rgb src{40, 40, 40}, dst{0, 20, 60};
    struct Case {
        uint8_t type;
        int16_t length, step;
        Rgb want;
    } cases[] = {
        {1, 8, 3, src},            // a cut before the middle: unchanged
        {1, 8, 4, dst},            // at the middle: the destination
        {3, 32, 16, mix(src, Rgb{10, 0, 0}, 128)},
        {4, 32, 8, mix(Rgb{10, 0, 0}, dst, 64)},
        {5, 32, 0, mix(src, dst, 1)}, // a fraction of 0 is raised to 1/256
        {5, 32, 32, dst},
    };
    for (const Case& c : cases) {
        xpal_Set_Screen_RGB(0, 255, 40, 40, 40);
        xpal_Set_Src_Pal_Color(0, 255, 40, 40, 40);
        xpal_Set_Dest_Pal_Color(0, 255, int16_t(dst[0]), int16_t(dst[1]), int16_t(dst[2]));
        xfade_Set_Fade_Color(10, 0, 0);
        fade_gbl->color_type = c.type;
        fade_gbl->color_length = c.length;
        fade_gbl->color_step = c.step;
        fade_gbl->color_lock = 0;
        fade_gbl->color_delay = 0;
        xfade_Fade_To_Video_Palette(3, 3);
        EXPECT_EQ(screen_entry(5), c.want) << "type " << int(c.type) << " step " << c.step;
        EXPECT_EQ(fade_gbl->color_step, c.step + 1);
    }
    // Unlocked: only a task's first frame steps; its delay is counted down there.
    fade_gbl->color_type = 3;
    fade_gbl->color_step = 0;
    fade_gbl->color_delay = 1;
    xfade_Fade_To_Video_Palette(4, 3);
    EXPECT_EQ(fade_gbl->color_step, 0);
    xfade_Fade_To_Video_Palette(3, 3);
    EXPECT_EQ(fade_gbl->color_delay, 0);
    EXPECT_EQ(fade_gbl->color_step, 0);
    xfade_Fade_To_Video_Palette(3, 3);
    EXPECT_EQ(fade_gbl->color_step, 1);
    // Locked: every frame steps once no delay is left; a delay waits on later frames.
    fade_gbl->color_lock = 1;
    xfade_Fade_To_Video_Palette(4, 3);
    EXPECT_EQ(fade_gbl->color_step, 2);
    fade_gbl->color_delay = 2;
    xfade_Fade_To_Video_Palette(5, 3);
    EXPECT_EQ(fade_gbl->color_step, 2);
    EXPECT_EQ(fade_gbl->color_delay, 2);
    xfade_Fade_To_Video_Palette(3, 3);
    EXPECT_EQ(fade_gbl->color_delay, 1);
}

// A colour fade of length 0 or below (only the colour-fade start can make one) goes
// straight to its end: no step fraction divides by its length.
TEST_F(Fades, ZeroLengthColourFadesEndAtOnce)
{
    for (int16_t length : {int16_t(0), int16_t(-3)}) {
        for (uint8_t type : {uint8_t(2), uint8_t(3), uint8_t(4), uint8_t(5)}) {
            xpal_Set_Screen_RGB(0, 255, 40, 40, 40);
            xpal_Set_Dest_Pal_Color(0, 255, 1, 2, 3);
            xfade_Set_Fade_Color(9, 9, 9);
            xfade_Start_Color_Fade(type, 1, length, 0, 0);
            xfade_emit_render_state();
            EXPECT_EQ(sink.fades.back().active, 0);
            xfade_Fade_To_Video_Palette(0, 0);
            Rgb want = type == 3 ? Rgb{9, 9, 9} : Rgb{1, 2, 3};
            EXPECT_EQ(screen_entry(100), want) << "type " << int(type) << " length " << length;
            EXPECT_EQ(fade_gbl->color_type, 0);
        }
    }
}

TEST_F(Fades, LockedColourFadeWaitsForEachRetraceSlot)
{
    xpal_Set_Screen_RGB(0, 255, 40, 40, 40);
    rig.host.advance_us(XPAL_RETRACE_PERIOD_US * 2);
    xfade_Set_Fade_Color(0, 0, 0);
    xfade_Start_Full_Fade(1, 3, 0, 0, 1); // cut wipe of length 1; colour fade to black, locked
    fade_gbl->color_length = 4;           // two steps left that change the palette
    fade_gbl->color_step = 2;
    RavikRect all = R(0, 0, 320, 200);
    ASSERT_EQ(xfade_Push_Fade_To_Video_Screen_Task(&all, 1, 0, 0), 1);
    ravik_task_run_frame();
    auto* t = static_cast<RavikFadeTaskState*>(ravik_task_top());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->phase, 4) << "waiting for the palette change's retrace slot";
    uint64_t delay = xpal_Next_VGA_Delay_Us();
    ASSERT_NE(delay, UINT64_MAX);
    EXPECT_EQ(ravik_task_next_wake_delay_us(), delay);
    EXPECT_EQ(fade_task_vt.next_wake_delay_us(t), delay);
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_WAITING);
    EXPECT_EQ(t->current_time, 1);
    rig.host.advance_us(delay);
    ravik_task_run_frame(); // frame 1, the last one (lock time 1)
    EXPECT_TRUE(ravik_task_stack_empty());
    EXPECT_EQ(fade_gbl->color_step, 4) << "one colour step per frame";
    EXPECT_EQ(fade_gbl->full_type, 0);
}

TEST_F(Fades, RenderRecords)
{
    struct Case {
        const char* what;
        uint8_t type;
        int16_t length, step;
        bool src_equals_dst;
        bool dest_black;
        int32_t active;
        int level;
        uint8_t covering;
        bool with_colour;
    } cases[] = {
        {"type 4 n 32 s 8", 4, 32, 8, false, false, 1, 64, 0, true},
        {"type 3 n 32 s 8", 3, 32, 8, false, false, 1, 191, 1, true},
        {"type 3 step past the end", 3, 32, 40, false, false, 1, 0, 1, true},
        {"type 2 first half", 2, 16, 4, false, false, 1, 128, 1, true},
        {"type 2 second half", 2, 16, 12, false, false, 1, 128, 0, true},
        {"type 2 equal palettes", 2, 16, 12, true, false, 1, 0, 1, true},
        {"type 2 n 1", 2, 1, 0, true, false, 1, 255, 0, true},
        // Lengths and steps that do not divide: 7 x 256 / 30 = 59.7 is cut to 59, and
        // 59 x 255 / 256 = 58.8 rounds to 59.
        {"type 4 n 30 s 7", 4, 30, 7, false, false, 1, 59, 0, true},
        // An odd length: the first half is 7 steps (3 x 256 / 7 = 109.7), the second 8.
        {"type 2 n 15 s 4", 2, 15, 4, false, false, 1, 109, 1, true},
        {"type 2 n 15 s 6", 2, 15, 6, false, false, 1, 36, 1, true},
        {"type 2 n 15 s 7", 2, 15, 7, false, false, 1, 0, 0, true},
        {"type 2 n 15 s 13", 2, 15, 13, false, false, 1, 191, 0, true},
        {"type 5 to black", 5, 32, 8, false, true, 1, 191, 1, false},
        {"type 5 outside a transition", 5, 32, 8, false, false, 0, 255, 0, false},
        {"type 1", 1, 32, 8, false, false, 0, 255, 0, false},
        {"length 0", 4, 0, 0, false, false, 0, 255, 0, false},
    };
    for (const Case& c : cases) {
        xpal_Set_Src_Pal_Color(0, 255, 20, 20, 20);
        if (c.dest_black)
            xpal_Set_Dest_Pal_Color(0, 255, 0, 0, 0);
        else if (c.src_equals_dst)
            xpal_Set_Dest_Pal_Color(0, 255, 20, 20, 20);
        else
            xpal_Set_Dest_Pal_Color(0, 255, 20, 21, 20);
        xfade_Set_Fade_Color(10, 20, 30);
        fade_gbl->color_type = c.type;
        fade_gbl->color_length = c.length;
        fade_gbl->color_step = c.step;
        xfade_emit_render_state();
        const RavikRenderFade& f = sink.fades.back();
        EXPECT_EQ(f.active, c.active) << c.what;
        EXPECT_EQ(int(f.colour & 0xFF), c.level) << c.what;
        EXPECT_EQ(f.covering, c.covering) << c.what;
        uint32_t colour = c.with_colour ? (10u << 8 | 20u << 16 | 30u << 24) : 0u;
        EXPECT_EQ(f.colour & 0xFFFFFF00u, colour) << c.what;
    }
    // Type 5 towards colours started during a scene transition reads like type 2 in black.
    sink.scene_transition = true;
    xpal_Set_Screen_RGB(0, 255, 20, 20, 20);
    xpal_Set_Dest_Pal_Color(0, 255, 20, 21, 20);
    xfade_Start_Color_Fade(5, 1, 16, 0, 0);
    sink.scene_transition = false;
    fade_gbl->color_step = 4;
    xfade_emit_render_state();
    EXPECT_EQ(sink.fades.back().active, 1);
    EXPECT_EQ(sink.fades.back().colour, 128u);
    EXPECT_EQ(sink.fades.back().covering, 1);
    // Without the module: the inactive record, still sent.
    xfade_Destroy_Fade_Module();
    size_t before = sink.fades.size();
    xfade_emit_render_state();
    ASSERT_EQ(sink.fades.size(), before + 1);
    EXPECT_EQ(sink.fades.back().active, 0);
    EXPECT_EQ(sink.fades.back().colour, 255u);
    EXPECT_EQ(sink.fades.back().covering, 0);
}

// A contact sheet of every wipe type at five steps: old picture on video, new picture
// in the canvas, one wipe stage each. Written as a PNG under the build tree.
TEST_F(Fades, ContactSheetOfWipes)
{
    constexpr int kTileW = 64, kTileH = 40, kGap = 4, kSteps = 5, kTypes = 26;
    constexpr int kSheetW = kSteps * (kTileW + kGap) + kGap, kSheetH = kTypes * (kTileH + kGap) + kGap;
    // The new picture: colour 16 + x / 4 across, with a band of 100 along its top row.
    auto new_pixel = [](int x, int y) { return uint8_t(y == 0 ? 100 : 16 + x / 4); };
    std::vector<uint8_t> sheet(size_t(kSheetW) * kSheetH, 0);
    uint8_t palette[768];
    for (int i = 0; i < 256; i++) {
        palette[i * 3] = uint8_t((i * 5) & 63);
        palette[i * 3 + 1] = uint8_t((i * 3) & 63);
        palette[i * 3 + 2] = uint8_t(63 - (i & 63));
    }
    palette[1 * 3] = palette[1 * 3 + 1] = palette[1 * 3 + 2] = 8; // the old picture: dark grey
    const RavikRect in = R(0, 0, kTileW, kTileH);
    for (int y = 0; y < kTileH; y++)
        for (int x = 0; x < kTileW; x++)
            screen_bm_gbl.pixels[y * 320 + x] = new_pixel(x, y);
    std::vector<std::vector<uint8_t>> tiles;
    for (int type = 0; type < kTypes; type++) {
        int16_t n = xfade_Calc_Fade_Length(int16_t(type));
        for (int k = 0; k < kSteps; k++) {
            int16_t s = int16_t(n * k / (kSteps - 1));
            for (int y = 0; y < kTileH; y++)
                memset(video() + y * 320, 1, kTileW);
            xdirty_Max_Dirty_List();
            xcanvas_Invalid_Screen_Diff(); // video was repainted behind the diff's back
            xfade_Fade_Copy_To_Video(&in, int16_t(type), s, n, 1);
            std::vector<uint8_t> tile(size_t(kTileW) * kTileH);
            for (int y = 0; y < kTileH; y++) {
                memcpy(&tile[size_t(y) * kTileW], video() + y * 320, kTileW);
                memcpy(&sheet[size_t(kGap + type * (kTileH + kGap) + y) * kSheetW + kGap + k * (kTileW + kGap)],
                       video() + y * 320, kTileW);
            }
            tiles.push_back(tile);
        }
    }
    // Read back from a private folder; kept under test-output for people to look at.
    VekTempDir tmp;
    std::string path = tmp.at("wipes.png");
    ASSERT_TRUE(ClassicWritePng(path, sheet.data(), kSheetW, kSheetH, kSheetW, palette));
    VekTest_KeepPicture(path, "test-output/ravik/wipes.png");
    int w = 0, h = 0;
    std::vector<uint8_t> rgb = ClassicReadPngRgb(path, &w, &h);
    ASSERT_EQ(w, kSheetW);
    ASSERT_EQ(h, kSheetH);

    auto tile_at = [&](int type, int k, int x, int y) { return tiles[size_t(type * kSteps + k)][size_t(y) * kTileW + x]; };
    // Cuts: the whole new picture at every step.
    EXPECT_EQ(tile_at(0, 0, 10, 10), new_pixel(10, 10));
    EXPECT_EQ(tile_at(1, 0, 63, 39), new_pixel(63, 39));
    // Type 2 only at its middle step (8 of 16 is k = 2).
    EXPECT_EQ(tile_at(2, 1, 10, 10), 1);
    EXPECT_EQ(tile_at(2, 2, 10, 10), new_pixel(10, 10));
    // Type 4 at a quarter: the right 16 columns of the new picture at the left edge.
    EXPECT_EQ(tile_at(4, 1, 0, 5), new_pixel(48, 5));
    EXPECT_EQ(tile_at(4, 1, 15, 5), new_pixel(63, 5));
    EXPECT_EQ(tile_at(4, 1, 16, 5), 1);
    // Type 6 at half: the new top 20 rows slide in at the bottom.
    EXPECT_EQ(tile_at(6, 2, 5, 20), 100);
    EXPECT_EQ(tile_at(6, 2, 5, 19), 1);
    // Type 12 at three quarters: revealed in place from the left.
    EXPECT_EQ(tile_at(12, 3, 47, 7), new_pixel(47, 7));
    EXPECT_EQ(tile_at(12, 3, 48, 7), 1);
    // Type 22: empty at step 0, the middle 32x20 at half, whole at the end.
    EXPECT_EQ(tile_at(22, 0, 32, 20), 1);
    EXPECT_EQ(tile_at(22, 2, 16, 10), new_pixel(16, 10));
    EXPECT_EQ(tile_at(22, 2, 15, 10), 1);
    EXPECT_EQ(tile_at(22, 4, 0, 0), 100);
    // Types 23-25 copy nothing while they run.
    EXPECT_EQ(tile_at(24, 4, 10, 10), 1);
    // The PNG holds the same pixels: type 4, quarter step, column 0, row 5.
    size_t at = (size_t(kGap + 4 * (kTileH + kGap) + 5) * kSheetW + kGap + 1 * (kTileW + kGap)) * 3;
    uint8_t c = new_pixel(48, 5);
    EXPECT_EQ(rgb[at], uint8_t(palette[c * 3] << 2 | palette[c * 3] >> 4));
}

} // namespace
