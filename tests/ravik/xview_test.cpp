/*
 * Exercises a view made of four slots, each with its own frame, depth range, position, speed,
 * flags and actor tracking. The calls under test take a slot index and act on the current view, so
 * the fixture initialises one and installs it before each test. Tests change it through the
 * setters, then read it back through the getters or straight from its fields. Moving a view either
 * adds the speed of a slot or, while tracking is active there, steps towards an actor.
 */
#include "ravik/xview.h"

#include "ravik/xactor.h"
#include "ravik/xviewadd.h"
#include "ravik/support/classic_video.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

RavikRect R(int16_t l, int16_t t, int16_t r, int16_t b)
{
    RavikRect x;
    xrect_Set_Rect(&x, l, t, r, b);
    return x;
}

bool same(const RavikRect& a, const RavikRect& b) { return xrect_Equal_Rect(&a, &b) != 0; }

// A 320x200 canvas and one initialised current view.
class Views : public ::testing::Test {
protected:
    // The 0xA3 fill comes before the initialisation, so that a field left unset shows up as
    // garbage and not as a lucky zero.
    void SetUp() override
    {
        ASSERT_TRUE(rig.ok());
        memset(&view, 0xA3, sizeof view);
        xview_Init_View(&view);
        xview_Set_Current_View(&view);
    }
    // The view is a member of the fixture, so the global pointer to it has to go before the
    // fixture is destroyed.
    void TearDown() override { xview_Set_Current_View(nullptr); }
    ClassicVideo rig;
    RavikView view;
};

TEST_F(Views, InitialisedView)
{
    EXPECT_TRUE(same(view.frame[0], R(0, 0, 320, 200)));
    EXPECT_EQ(view.z_min[0], -32000);
    EXPECT_EQ(view.z_max[0], 32000);
    // Only slot 0 starts open. The others have an empty frame and a depth range of the single
    // value -32767, so an object at z 0 is outside them until a test sets both.
    for (int v = 1; v < 4; v++) {
        EXPECT_TRUE(same(view.frame[v], R(0, 0, 0, 0)));
        EXPECT_EQ(view.z_min[v], -32767);
        EXPECT_EQ(view.z_max[v], -32767);
    }
    for (int v = 0; v < 4; v++) {
        EXPECT_EQ(view.flags[v], 3);
        EXPECT_EQ(view.x[v], 0);
        EXPECT_EQ(view.speed_y[v], 0);
        EXPECT_EQ(view.tracked_actor[v], nullptr);
        EXPECT_EQ(view.tracking_active[v], 0);
    }
    EXPECT_TRUE(same(view.full_view_clip, R(0, 0, 320, 200)));
    EXPECT_EQ(view.frame_counter, 0);
    EXPECT_EQ(view.update_function, nullptr);
    EXPECT_EQ(view.refresh, 0);
    EXPECT_EQ(view.global_erase, 1);
    EXPECT_EQ(view.paused, 0);
    EXPECT_EQ(view.single_step, 0);
    EXPECT_EQ(xview_Get_Current_View(), &view);
}

TEST_F(Views, ClipFrame)
{
    struct Case {
        RavikRect frame, full;
        bool result;
        RavikRect out;
    } cases[] = {
        {R(10, 10, 100, 100), R(0, 0, 320, 200), true, R(10, 10, 100, 100)},
        {R(-10, -5, 400, 300), R(0, 0, 320, 200), true, R(0, 0, 320, 200)},
        // Wholly outside: false and an empty rectangle.
        {R(400, 10, 500, 100), R(0, 0, 320, 200), false, R(400, 10, 400, 100)},
        {R(10, 300, 100, 400), R(0, 0, 320, 200), false, R(10, 300, 100, 300)},
        {R(400, 300, 500, 400), R(0, 0, 320, 200), false, R(400, 300, 400, 300)},
        {R(0, 0, 0, 0), R(0, 0, 320, 200), false, R(0, 0, 0, 0)},
    };
    // The output is written even when the result is false. For a frame from 400 to 500 the plain
    // intersection would end at 320, left of its start, so the right edge is expected at 400
    // instead: the rectangle is empty but never inverted.
    for (const Case& c : cases) {
        xview_Set_View_Frame(1, &c.frame);
        xview_Set_Full_View_Clip_Frame(&c.full);
        RavikRect out;
        EXPECT_EQ(xview_Get_View_Clip_Frame(1, &out), c.result) << c.frame.left << "," << c.frame.top;
        EXPECT_TRUE(same(out, c.out)) << out.left << "," << out.top << "," << out.right << "," << out.bottom;
    }
    RavikRect small = R(0, 0, 10, 10);
    xview_Set_Full_View_Clip_Frame(&small);
    xview_Restore_Full_View_Clip_Frame();
    RavikRect full;
    xview_Get_Full_View_Clip_Frame(&full);
    EXPECT_TRUE(same(full, R(0, 0, 320, 200)));
}

TEST_F(Views, PositionSpeedAndCoordinates)
{
    xview_Set_View_Pos(0, 100, 50);
    xview_Set_View_Speed(0, 3, -2);
    xview_Set_View_Speed(2, 1, 1);
    // Each call adds the speed once in every slot: slot 0 goes from (100, 50) to (106, 46) in two
    // calls, and slot 2 from (0, 0) to (2, 2).
    xview_Move_View();
    xview_Move_View();
    int16_t x, y;
    xview_Get_View_Pos(0, &x, &y);
    EXPECT_EQ(x, 106);
    EXPECT_EQ(y, 46);
    xview_Get_View_Pos(2, &x, &y);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 2);
    int16_t px = 110, py = 50;
    // The conversion subtracts the view position in place, 110 - 106 and 50 - 46, and the reverse
    // call restores the same variables.
    xview_Origin_To_View(0, &px, &py);
    EXPECT_EQ(px, 4);
    EXPECT_EQ(py, 4);
    xview_View_To_Origin(0, &px, &py);
    EXPECT_EQ(px, 110);
    EXPECT_EQ(py, 50);
}

// An actor at (0, 0) without size: the target is then the tracking offset minus half
// the frame.
TEST_F(Views, TrackingStepsAreLimited)
{
    RavikActor* actor = xactor_Alloc_Actor(0);
    ASSERT_NE(actor, nullptr);
    RavikRect track = R(-1000, -1000, 1000, 1000);
    // The last two arguments are the largest step per move, 4 across and 2 down.
    xview_Track_Actor(0, actor, &track, 4, 2);
    int16_t ox, oy;
    xview_Get_Tracking_Offset(0, &ox, &oy);
    EXPECT_EQ(ox, 0) << "half the actor's size";
    EXPECT_EQ(view.tracking_active[0], 1);
    // Frame 320x200: target = (0 - 160 + offset, 0 - 100 + offset).
    xview_Set_Tracking_Offset(0, 170, 100);
    xview_Set_View_Pos(0, 0, 0);
    xview_Track_View(0, false); // target 10 to the right: moves 4
    int16_t x, y;
    xview_Get_View_Pos(0, &x, &y);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 0);
    // With tracking active the steps go 4, 8, 10: the last one is only 2 long, so the view stops
    // on its target and does not overshoot.
    xview_Move_View(); // tracking: by at most 4 again
    xview_Move_View();
    xview_Get_View_Pos(0, &x, &y);
    EXPECT_EQ(x, 10);
    xview_Set_Tracking_Offset(0, 100, 90); // target (-60, -10)
    // From (10, 0) towards (-60, -10) the limits also hold backwards, giving (6, -2). Passing true
    // below ignores them and jumps straight to the target.
    xview_Track_View(0, false);
    xview_Get_View_Pos(0, &x, &y);
    EXPECT_EQ(x, 6);
    EXPECT_EQ(y, -2);
    xview_Track_View(0, true);
    xview_Get_View_Pos(0, &x, &y);
    EXPECT_EQ(x, -60);
    EXPECT_EQ(y, -10);
    // The target is clamped into the tracking frame, both ends inclusive.
    track = R(0, 0, 50, 50);
    // The target is still (-60, -10), so the new tracking frame pulls it up to (0, 0). With the
    // offset 1000 it would be (840, 900) and is pulled down to (50, 50).
    xview_Set_Tracking_Frame(0, &track);
    xview_Track_View(0, true);
    xview_Get_View_Pos(0, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    xview_Set_Tracking_Offset(0, 1000, 1000);
    xview_Track_View(0, true);
    xview_Get_View_Pos(0, &x, &y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 50);
    // Deactivated: the speed moves it again.
    xview_Deactivate_Tracking(0);
    xview_Set_View_Speed(0, 1, 0);
    xview_Move_View();
    xview_Get_View_Pos(0, &x, &y);
    EXPECT_EQ(x, 51);
    xactor_Free_Actor(actor);
}

// The view follows the centre of a placed actor: its position minus half the frame
// plus half its size.
TEST_F(Views, TrackingFollowsTheActorsCentre)
{
    RavikActor* actor = xactor_Alloc_Actor(0);
    ASSERT_NE(actor, nullptr);
    xactor_Set_Actor_Pos(actor, 300, 150, 0, 0);
    // The odd height is deliberate input for the halving: 11 / 2 gives 5, as the offset check
    // expects.
    xactor_Set_Actor_Size(actor, 20, 11);
    RavikRect track = R(-1000, -1000, 1000, 1000);
    xview_Track_Actor(2, actor, &track, 8, 8);
    int16_t ox, oy;
    xview_Get_Tracking_Offset(2, &ox, &oy);
    EXPECT_EQ(ox, 10);
    EXPECT_EQ(oy, 5);
    // The frame changes after tracking was set up, and the target is worked out with the new half
    // size of 50 and 30, giving (260, 125).
    RavikRect frame = R(0, 0, 100, 60);
    xview_Set_View_Frame(2, &frame);
    xview_Track_View(2, true);
    int16_t x, y;
    xview_Get_View_Pos(2, &x, &y);
    EXPECT_EQ(x, 300 - 50 + 10);
    EXPECT_EQ(y, 150 - 30 + 5);
    xactor_Set_Actor_Pos(actor, 320, 150, 0, 0);
    // The actor went from 300 to 320, so the target is 280 and one move from 260 reaches 268.
    xview_Move_View();
    xview_Get_View_Pos(2, &x, &y);
    EXPECT_EQ(x, 268) << "20 to go, 8 per frame";
    xactor_Free_Actor(actor);
}

TEST_F(Views, ObjectsAreMovedAndClippedIntoTheView)
{
    RavikRect object = R(10, 10, 30, 20), moved, clipped;
    // View 1 keeps its initial depth range: nothing at z 0 shows in it.
    EXPECT_FALSE(xviewadd_Clip_Object_To_View(1, 0, &object, &moved, &clipped));
    RavikRect frame = R(100, 50, 200, 150);
    xview_Set_View_Frame(1, &frame);
    xview_Set_View_ZPlane(1, -5, 5);
    xview_Set_View_Pos(1, 20, 0);
    // An object is shifted by the frame's corner minus the view position: 10 - 20 + 100 = 90
    // across and 10 - 0 + 50 = 60 down. Clipping then cuts the left edge to 100. The depth range
    // includes its ends, so z 5 is visible and z 6 is not.
    ASSERT_TRUE(xviewadd_Clip_Object_To_View(1, 5, &object, &moved, &clipped));
    EXPECT_TRUE(same(moved, R(90, 60, 110, 70)));
    EXPECT_TRUE(same(clipped, R(100, 60, 110, 70)));
    EXPECT_FALSE(xviewadd_Clip_Object_To_View(1, 6, &object, &moved, &clipped));
    // At position 100 the object spans 10 to 30 on the canvas, wholly left of the frame's edge at
    // 100.
    xview_Set_View_Pos(1, 100, 0); // the object is left of the frame now
    EXPECT_FALSE(xviewadd_Clip_Object_To_View(1, 0, &object, &moved, &clipped));
    int16_t zmin, zmax;
    xview_Get_View_ZPlane(1, &zmin, &zmax);
    EXPECT_EQ(zmin, -5);
    EXPECT_EQ(zmax, 5);
}

int s_frames_seen = 0;
void on_frame(uint32_t frame) { s_frames_seen += int(frame) + 1; }

TEST_F(Views, FlagsCallbackAndTime)
{
    xview_Disable_View_Erase(2);
    EXPECT_FALSE(xview_Is_View_Erase(2));
    EXPECT_TRUE(xview_Is_View_Copy(2));
    xview_Disable_View_Copy(2);
    EXPECT_FALSE(xview_Is_View_Copy(2));
    xview_Enable_View_Copy(2);
    EXPECT_TRUE(xview_Is_View_Copy(2));
    // This clears the erase flag of each slot and the global one. The global variant further down
    // touches only global_erase and leaves the slots as they are.
    xview_Disable_All_View_Erase();
    EXPECT_EQ(view.global_erase, 0);
    for (int16_t v = 0; v < 4; v++)
        EXPECT_FALSE(xview_Is_View_Erase(v));
    xview_Enable_All_View_Erase();
    EXPECT_EQ(view.global_erase, 1);
    EXPECT_TRUE(xview_Is_View_Erase(3));
    xview_Disable_Global_View_Erase();
    EXPECT_EQ(view.global_erase, 0);
    EXPECT_TRUE(xview_Is_View_Erase(3));

    xview_Set_View_Update_Function(on_frame);
    RavikViewUpdateFunction fn = nullptr;
    xview_Get_View_Update_Function(&fn);
    EXPECT_EQ(fn, &on_frame);
    xview_Clear_View_Update_Function();
    xview_Get_View_Update_Function(&fn);
    EXPECT_EQ(fn, nullptr);

    xview_Refresh_View();
    EXPECT_EQ(view.refresh, 1);
    view.frame_counter = 41;
    EXPECT_EQ(xview_Get_View_Time(), 41);
    // An index outside 0..3 names no view: nothing is written past the arrays.
    RavikView before;
    // The whole struct is compared byte by byte, so a bad index that lands in a neighbouring field
    // is noticed too.
    memcpy(&before, &view, sizeof view);
    RavikRect r = R(1, 2, 3, 4);
    xview_Set_View_Frame(4, &r);
    xview_Set_View_Pos(-1, 5, 5);
    xview_Enable_View_Copy(7);
    xview_Set_Tracking_Offset(4, 9, 9);
    EXPECT_EQ(memcmp(&before, &view, sizeof view), 0);
    EXPECT_FALSE(xview_Is_View_Copy(4));
    EXPECT_FALSE(xview_Get_View_Clip_Frame(-2, &r));
    EXPECT_FALSE(xviewadd_Clip_Object_To_View(4, 0, &r, &r, &r));
    xview_Set_Current_View(nullptr);
    EXPECT_EQ(xview_Get_View_Time(), 0) << "no current view";
    xview_Move_View(); // nothing to move, nothing breaks
}

} // namespace
