/*
 * Checks how the rectangles changed during a frame are collected, merged and handed out for
 * refreshing. Tests add rectangles and then walk the list; each walk closes the frame, so a second
 * walk already sees the next one. When a list cannot be used, one master rectangle, here the 320 x
 * 200 screen, takes its place. The lists belong to the module and not to a test, so the fixture
 * creates them anew each time.
 */
#include "ravik/xdirty.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

RavikRect rect(int16_t l, int16_t t, int16_t r, int16_t b)
{
    RavikRect x;
    xrect_Set_Rect(&x, l, t, r, b);
    return x;
}

std::string str(const RavikRect& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// Walks the current frame's list (closing the frame).
std::vector<std::string> walk(void)
{
    std::vector<std::string> out;
    RavikRect r;
    // Has to come before the loop: it ends the collecting and makes the frame's list the one that
    // is read.
    xdirty_Prepare_Dirty_List();
    while (xdirty_Next_Dirty_Rect(&r))
        out.push_back(str(r));
    return out;
}

class DirtyLists : public ::testing::Test {
protected:
    void SetUp() override { create(8); }
    void TearDown() override { xdirty_Destroy_Dirty_List_Module(); }
    void create(int16_t capacity)
    {
        // Tests call create() again after SetUp to change the capacity or to start with empty
        // lists, so the old module goes first.
        xdirty_Destroy_Dirty_List_Module();
        ASSERT_TRUE(xdirty_Create_Dirty_List_Module(capacity));
        RavikRect all = rect(0, 0, 320, 200);
        xdirty_Dirty_Master_Rect(&all);
    }
    // False means the rectangle was not listed because the whole frame is refreshed instead.
    bool dirty(int16_t l, int16_t t, int16_t r, int16_t b)
    {
        RavikRect x = rect(l, t, r, b);
        return xdirty_Dirty_Rect(&x);
    }
};

TEST_F(DirtyLists, MergeRule)
{
    // The cases fit an overlap measured in both axes against the smaller rectangle: 5 of 10
    // columns merge, 1 of 10 does not, and 5 of 10 columns with only 2 of 10 rows do not either.
    // The 2 x 2 rectangle is covered entirely, so it merges into the large one.
    struct Case {
        const char* what;
        std::vector<RavikRect> rects;
        std::vector<std::string> list;
    } cases[] = {
        {"half overlap merges", {rect(0, 0, 10, 10), rect(5, 0, 15, 10)}, {"(0,0,15,10)"}},
        {"one column overlap stays apart", {rect(0, 0, 10, 10), rect(9, 0, 19, 10)}, {"(0,0,10,10)", "(9,0,19,10)"}},
        {"touching edges stay apart", {rect(0, 0, 10, 10), rect(10, 0, 20, 10)}, {"(0,0,10,10)", "(10,0,20,10)"}},
        {"small inside large merges", {rect(0, 0, 100, 100), rect(40, 40, 42, 42)}, {"(0,0,100,100)"}},
        {"half in x but not in y", {rect(0, 0, 10, 10), rect(5, 8, 15, 18)}, {"(0,0,10,10)", "(5,8,15,18)"}},
        {"empty is ignored", {rect(0, 0, 10, 10), rect(5, 5, 5, 9)}, {"(0,0,10,10)"}},
        // The grown rectangle is scanned again from the start: the third rectangle merges
        // only with the second, and what they make together then merges with the first.
        {"restart after growing",
         {rect(29, 26, 34, 30), rect(20, 10, 25, 29), rect(20, 11, 35, 25)},
         {"(20,10,35,30)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        create(8);
        // True for the empty rectangle as well: ignoring it is not a failure.
        for (const RavikRect& r : c.rects)
            EXPECT_TRUE(xdirty_Dirty_Rect(&r));
        EXPECT_EQ(walk(), c.list);
    }
}

TEST_F(DirtyLists, OverflowFallsBackToTheMasterList)
{
    create(2);
    EXPECT_TRUE(dirty(0, 0, 10, 10));
    EXPECT_TRUE(dirty(50, 50, 60, 60));
    // It overlaps neither listed rectangle, so it would need a third slot where there are two.
    // From here on even a copy of a listed rectangle is refused.
    EXPECT_FALSE(dirty(100, 100, 110, 110));
    EXPECT_FALSE(dirty(0, 0, 10, 10)) << "the rest of the frame refreshes everything";
    std::vector<std::string> want = {"(0,0,320,200)"};
    EXPECT_EQ(walk(), want);
}

TEST_F(DirtyLists, MergingWithThePreviousFrame)
{
    xdirty_Set_Dirty_Merge();
    EXPECT_TRUE(xdirty_Is_Dirty_Merge());
    dirty(0, 0, 10, 10);
    std::vector<std::string> want = {"(0,0,10,10)"};
    EXPECT_EQ(walk(), want);
    // A frame that dirtied nothing still copies the previous frame's rectangles.
    EXPECT_EQ(walk(), want);
    // Then nothing is left.
    EXPECT_EQ(walk(), std::vector<std::string>{});
    // This frame's own rectangle plus the previous frame's.
    dirty(100, 100, 110, 110);
    // The previous frame was empty, so nothing is added to this one.
    EXPECT_EQ(walk(), std::vector<std::string>{"(100,100,110,110)"});
    dirty(105, 100, 115, 110);
    // Columns 105 to 110 are shared with the previous frame's (100,100,110,110), half of each
    // width, so the two become one.
    EXPECT_EQ(walk(), std::vector<std::string>{"(100,100,115,110)"});
    // Without merging only the frame's own list.
    xdirty_Clear_Dirty_Merge();
    dirty(0, 0, 5, 5);
    EXPECT_EQ(walk(), std::vector<std::string>{"(0,0,5,5)"});
    EXPECT_EQ(walk(), std::vector<std::string>{});
}

TEST_F(DirtyLists, AFullRefreshIsFollowedByAnother)
{
    xdirty_Set_Dirty_Merge();
    xdirty_Max_Dirty_List();
    std::vector<std::string> all = {"(0,0,320,200)"};
    EXPECT_EQ(walk(), all);
    dirty(0, 0, 4, 4);
    // The small rectangle is replaced by the full screen for this one frame. The repeat does not
    // count as a full refresh of its own, or the next walk could never return to the small list.
    EXPECT_EQ(walk(), all) << "the previous frame was a full refresh";
    dirty(0, 0, 4, 4);
    EXPECT_EQ(walk(), (std::vector<std::string>{"(0,0,4,4)"}));
}

TEST_F(DirtyLists, DisabledListsRefreshEveryFrame)
{
    EXPECT_EQ(xdirty_Set_Dirty_Disable(), 1);
    // Disabling takes hold when a frame starts, so the swap begins a new one. Enabling works the
    // same way, which is why one more full refresh follows it below.
    xdirty_Swap_Dirty_List(false);
    EXPECT_FALSE(dirty(0, 0, 4, 4));
    std::vector<std::string> all = {"(0,0,320,200)"};
    EXPECT_EQ(walk(), all);
    EXPECT_EQ(walk(), all);
    EXPECT_EQ(xdirty_Clear_Dirty_Disable(), 0);
    EXPECT_EQ(walk(), all) << "the frame already started as a full refresh";
    dirty(0, 0, 4, 4);
    EXPECT_EQ(walk(), (std::vector<std::string>{"(0,0,4,4)"}));
}

TEST_F(DirtyLists, RestoreAndOldListWalks)
{
    dirty(0, 0, 4, 4);
    dirty(50, 50, 54, 54);
    xdirty_Prepare_Dirty_List();
    RavikRect r;
    int n = 0;
    // At the end this walk returns false once and refills the list, so the same loop can run again
    // without another prepare call.
    while (xdirty_Next_Dirty_Rect_Or_Restore(&r))
        n++;
    EXPECT_EQ(n, 2);
    n = 0;
    while (xdirty_Next_Dirty_Rect_Or_Restore(&r))
        n++;
    EXPECT_EQ(n, 2) << "the list was refilled from the saved one";
    xdirty_Prepare_Old_Dirty_List();
    std::vector<std::string> old;
    while (xdirty_Next_Old_Dirty_Rect(&r))
        old.push_back(str(r));
    EXPECT_EQ(old, (std::vector<std::string>{"(0,0,4,4)", "(50,50,54,54)"}));
    EXPECT_EQ(walk(), std::vector<std::string>{}) << "the old walk closed the frame";
}

// Uses no fixture, so no module exists here. Adding and walking then report false, which ends a
// walk loop at once, and the last two calls only have to return.
TEST(DirtyListsModule, UncreatedAndBadCapacity)
{
    EXPECT_FALSE(xdirty_Create_Dirty_List_Module(0));
    RavikRect r = rect(0, 0, 4, 4);
    EXPECT_FALSE(xdirty_Dirty_Rect(&r));
    EXPECT_FALSE(xdirty_Next_Dirty_Rect(&r));
    xdirty_Prepare_Dirty_List();
    xdirty_Max_Dirty_List();
}

} // namespace
