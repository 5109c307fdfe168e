/*
 * Drives the input dispatcher with made-up frames of pointer, buttons and keys, and checks which
 * nodes hear them and in what order. Handlers write a line for each call into a shared log, and
 * the tests compare that log with the expected text. Between frames the dispatcher keeps its state
 * in globals: the captured node with its frame and clip, and a value telling whether a button is
 * idle, captured or ignored. A press sets that state, later frames follow it and a release ends
 * it, so the order of frames within a test matters. Other tests cover drawing order, the draw
 * stack's limit, window activation, tree searches and key focus.
 */
#include "ravik/xinpcall.h"

#include "ravik/xinpattr.h"
#include "ravik/xinput.h"
#include "ravik/support/classic_video.h"
#include "ravik/support/input_frames.h"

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

// Global because the handlers are plain functions with no place for test data; SetUp empties it.
std::vector<std::string> g_log;
int16_t g_take = 1;  // what the recording update handler answers

// Writes "id:key,left,right@x,y". The button values are 0 for nothing, 1 for a press, 2 for held
// and 3 for a release; x and y count from the node's top-left corner. So "2:0,3,0@7,6" is node 2
// hearing the left button let go at 7, 6.
int16_t record_update(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left, int16_t right,
                      int16_t x, int16_t y)
{
    (void)frame;
    (void)clip;
    g_log.push_back(std::to_string(input->id) + ":" + std::to_string(key) + "," + std::to_string(left) + "," +
                    std::to_string(right) + "@" + std::to_string(x) + "," + std::to_string(y));
    return g_take;
}

// The frame is logged in canvas coordinates, so for a child it already includes the parent's
// offset.
void record_draw(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh)
{
    (void)clip;
    g_log.push_back("draw " + std::to_string(input->id) + " r" + std::to_string(refresh) + " " +
                    std::to_string(frame->left) + "," + std::to_string(frame->top));
}

void record_user(RavikInput* input, int32_t argument)
{
    g_log.push_back("user " + std::to_string(input->id) + " " + std::to_string(argument));
}

// Runs on a 64 by 48 canvas, small enough that a test can easily place a node outside it.
class InputDispatch : public ::testing::Test {
protected:
    static ClassicVideoOptions small()
    {
        ClassicVideoOptions o;
        o.canvas_width = 64;
        o.canvas_height = 48;
        return o;
    }
    InputDispatch() : rig(small()) {}
    void SetUp() override
    {
        ASSERT_TRUE(rig.ok());
        ASSERT_TRUE(xinput_Create_Input_Module());
        // Capture lives in globals, so a press left unfinished by one test would steer the next
        // one.
        xinpcall_Clear_Active_Input();
        InputFrameReset();
        g_log.clear();
        g_take = 1;
    }
    void TearDown() override
    {
        xinput_Free_Input_Lists();
        xinpcall_Clear_Active_Input();
        xinput_Destroy_Input_Module();
        InputFrameReset();
    }
    // A null parent puts the node in the system list, otherwise its rectangle counts from the
    // parent's corner. Siblings with a higher z come first. Tests use mode 1 for click, 2 for
    // release, 3 for drag and 4 for hover. New nodes take keys until a test clears that flag.
    RavikInput* node(RavikInput* parent, int16_t id, RavikRect f, int16_t z, uint8_t mode)
    {
        RavikInput* n = xinput_Alloc_Input(parent, &f, z, 0);
        n->id = id;
        n->mode = mode;
        n->update = record_update;
        return n;
    }
    // One frame: the polled state, then the dispatch over the system list.
    void frame(int16_t x, int16_t y, int16_t down, int16_t released = 0, uint16_t key = 0)
    {
        // The button arguments are bit sets, 1 for left and 2 for right, so 3 is both held. The
        // state has to be set first because the update call reads it.
        InputFrameSet(x, y, down, released, key);
        xinput_Update_System_Inputs();
    }
    ClassicVideo rig;
};

TEST_F(InputDispatch, TheTopmostOverlappingNodeGetsThePress)
{
    // Both nodes cover the same area; z 5 beats z 1, and node 1 hears nothing.
    node(nullptr, 1, rect(0, 0, 20, 20), 1, 3);
    node(nullptr, 2, rect(0, 0, 20, 20), 5, 3);
    frame(5, 6, 1);
    frame(7, 6, 1);
    frame(7, 6, 0, 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"2:0,1,0@5,6", "2:0,2,0@7,6", "2:0,3,0@7,6"}));
    EXPECT_EQ(input_active_gbl, RAVIK_INPUT_IDLE);
    EXPECT_EQ(input_user_gbl, nullptr);
}

TEST_F(InputDispatch, APressOnEmptySpaceIsIgnoredUntilItsRelease)
{
    node(nullptr, 1, rect(20, 0, 40, 20), 0, 3);
    frame(5, 5, 1);
    EXPECT_EQ(input_active_gbl, RAVIK_INPUT_LEFT_IGNORED);
    // The pointer is now over the node with the button still down. The press began elsewhere, so
    // it must not turn into a press here.
    frame(25, 5, 1);
    frame(25, 5, 0, 1);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(input_active_gbl, RAVIK_INPUT_IDLE);
}

TEST_F(InputDispatch, DragModeHearsEveryFrameUntilTheRelease)
{
    node(nullptr, 1, rect(10, 10, 30, 20), 0, 3);
    frame(12, 12, 1);
    // Positions stay relative to the node even outside it: 50 - 10 = 40 and 40 - 10 = 30.
    frame(50, 40, 1);  // dragged out
    frame(15, 11, 1);  // and back
    frame(15, 11, 0, 1);
    // The release has ended the capture, so this quiet frame adds no line.
    frame(15, 11, 0);
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"1:0,1,0@2,2", "1:0,2,0@40,30", "1:0,2,0@5,1", "1:0,3,0@5,1"}));
}

TEST_F(InputDispatch, ReleaseModeHearsOnlyPressAndRelease)
{
    node(nullptr, 1, rect(10, 10, 30, 20), 0, 2);
    frame(12, 12, 1);
    frame(13, 12, 1);
    // The release is delivered although the pointer is far outside the node; the held frame before
    // it is not.
    frame(60, 40, 0, 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"1:0,1,0@2,2", "1:0,3,0@50,30"}));
    EXPECT_EQ(input_active_gbl, RAVIK_INPUT_IDLE);
}

TEST_F(InputDispatch, ClickModeIsNotCaptured)
{
    node(nullptr, 1, rect(10, 10, 30, 20), 0, 1);
    frame(12, 12, 1);
    // The press is delivered once, then the button counts as ignored, which swallows the hold and
    // the release.
    EXPECT_EQ(input_active_gbl, RAVIK_INPUT_LEFT_IGNORED);
    EXPECT_EQ(input_user_gbl, nullptr);
    frame(12, 12, 1);
    frame(12, 12, 0, 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"1:0,1,0@2,2"}));
}

TEST_F(InputDispatch, APressNotTakenIsAbsorbed)
{
    node(nullptr, 1, rect(10, 10, 30, 20), 0, 3);
    // When the handler answers 0 the node is not captured, and the press does not go looking for
    // another node on later frames.
    g_take = 0;
    frame(12, 12, 1);
    frame(12, 12, 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"1:0,1,0@2,2"}));
    EXPECT_EQ(input_active_gbl, RAVIK_INPUT_LEFT_IGNORED);
}

TEST_F(InputDispatch, TheRightButtonWaitsWhileTheLeftIsCaptured)
{
    node(nullptr, 1, rect(0, 0, 30, 20), 0, 3);
    frame(5, 5, 1);
    // The right button goes down here, yet the handler still gets 0 for it while the left is
    // captured.
    frame(5, 5, 3);
    frame(5, 5, 3);
    EXPECT_EQ(g_log, (std::vector<std::string>{"1:0,1,0@5,5", "1:0,2,0@5,5", "1:0,2,0@5,5"}));
    EXPECT_EQ(input_active_gbl, RAVIK_INPUT_LEFT_CAPTURED);
    g_log.clear();
    // The left lets go while the right is still held: the right counts as a new press.
    frame(5, 5, 2, 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"1:0,3,0@5,5", "1:0,0,1@5,5"}));
    EXPECT_EQ(input_active_gbl, RAVIK_INPUT_RIGHT_CAPTURED);
    frame(5, 5, 0, 2);
    EXPECT_EQ(input_active_gbl, RAVIK_INPUT_IDLE);
}

TEST_F(InputDispatch, ARightPressWinsInTheSameFrame)
{
    node(nullptr, 1, rect(0, 0, 30, 20), 0, 3);
    // The handler is told about both presses, but the capture belongs to the right button.
    frame(5, 5, 3);
    EXPECT_EQ(input_active_gbl, RAVIK_INPUT_RIGHT_CAPTURED);
    frame(5, 5, 2, 1);  // the left is not looked at while the right is captured
    frame(5, 5, 0, 2);
    EXPECT_EQ(g_log, (std::vector<std::string>{"1:0,1,1@5,5", "1:0,0,2@5,5", "1:0,0,3@5,5"}));
    EXPECT_EQ(input_active_gbl, RAVIK_INPUT_IDLE);
}

TEST_F(InputDispatch, IgnoredRightPressHandsOverToAHeldLeft)
{
    frame(5, 5, 2);
    EXPECT_EQ(input_active_gbl, RAVIK_INPUT_RIGHT_IGNORED);
    // The right release frees the state, and the left button, already down, then counts as a new
    // press on empty space.
    frame(5, 5, 1, 2);
    EXPECT_EQ(input_active_gbl, RAVIK_INPUT_LEFT_IGNORED);
    frame(5, 5, 0, 1);
    EXPECT_EQ(input_active_gbl, RAVIK_INPUT_IDLE);
}

TEST_F(InputDispatch, ChildrenAreHitBeforeTheirParent)
{
    RavikInput* panel = node(nullptr, 1, rect(10, 10, 50, 40), 0, 3);
    RavikInput* kid = node(panel, 2, rect(0, 0, 10, 10), 0, 3);
    // The panel is 40 by 30 and the child 10 by 10, so the child covers 40,30 to 50,40 on the
    // canvas. If the alignment were left out, the child would sit in the top-left corner and take
    // the later press at 12,12, which has to reach the panel.
    xinpattr_Set_Input_Allign(kid, 2, 2);  // the panel's bottom-right corner
    frame(45, 35, 1);
    frame(45, 35, 0, 1);
    frame(12, 12, 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"2:0,1,0@5,5", "2:0,3,0@5,5", "1:0,1,0@2,2"}));
}

TEST_F(InputDispatch, HoverReachesOnlyHoverMode)
{
    node(nullptr, 1, rect(0, 0, 20, 20), 0, 4);
    node(nullptr, 2, rect(20, 0, 40, 20), 0, 3);
    // A hover call carries 0 for both buttons. Node 2 uses drag mode and hears nothing without a
    // press.
    frame(5, 5, 0);
    frame(25, 5, 0);
    frame(50, 30, 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"1:0,0,0@5,5"}));
}

TEST_F(InputDispatch, KeysGoToKeyTakersAndAreConsumedWhenOneSawThem)
{
    RavikInput* a = node(nullptr, 1, rect(0, 0, 10, 10), 2, 2);
    RavikInput* b = node(nullptr, 2, rect(0, 0, 10, 10), 1, 2);
    a->flags = uint16_t(a->flags & ~RAVIK_INPUT_TAKES_KEYS);
    g_take = 0;
    // The pointer is outside both nodes: keys go by list order and flag, not by position. Node 1
    // comes first but has its key flag cleared, so node 2 gets 'k', which is 107.
    frame(30, 30, 0, 0, 'k');
    EXPECT_EQ(g_log, (std::vector<std::string>{"2:107,0,0@30,30"}));
    EXPECT_TRUE(InputFrameKeyTaken()) << "seen by a key taker: consumed although not taken";
    b->flags = uint16_t(b->flags & ~RAVIK_INPUT_TAKES_KEYS);
    g_log.clear();
    frame(30, 30, 0, 0, 'k');
    EXPECT_TRUE(g_log.empty());
    EXPECT_FALSE(InputFrameKeyTaken()) << "nobody took keys: left for the game";
    // A key while a button is held is not dispatched.
    b->flags = uint16_t(b->flags | RAVIK_INPUT_TAKES_KEYS);
    frame(30, 30, 1, 0, 'k');
    EXPECT_FALSE(InputFrameKeyTaken());
}

TEST_F(InputDispatch, TheFirstTakerEndsTheKeyWalk)
{
    // The parent does not take keys itself, but the walk still goes into its children. Node 2
    // takes the key, so node 3, later in the list, never sees it.
    RavikInput* parent = node(nullptr, 1, rect(0, 0, 40, 40), 3, 2);
    parent->flags = uint16_t(parent->flags & ~RAVIK_INPUT_TAKES_KEYS);
    node(parent, 2, rect(0, 0, 10, 10), 0, 2);
    node(nullptr, 3, rect(0, 0, 10, 10), 1, 2);
    frame(0, 0, 0, 0, 'q');
    EXPECT_EQ(g_log, (std::vector<std::string>{"2:113,0,0@0,0"}));
}

TEST_F(InputDispatch, AHiddenNodeHidesItsSubtree)
{
    RavikInput* panel = node(nullptr, 1, rect(0, 0, 40, 40), 0, 3);
    RavikInput* kid = node(panel, 2, rect(0, 0, 10, 10), 0, 3);
    panel->draw = record_draw;
    kid->draw = record_draw;
    panel->user = record_user;
    kid->user = record_user;
    xinpattr_Hide_Input(panel);
    xinput_Draw_System_Inputs(1);
    xinput_User_System_Inputs(4);
    frame(5, 5, 1);
    frame(5, 5, 0, 0, 'x');
    // One check covers drawing, user calls, the mouse and keys, for the hidden panel and for its
    // child.
    EXPECT_TRUE(g_log.empty());
    xinpattr_Show_Input(panel);
    xinpattr_Deactivate_Input(panel);
    xinput_User_System_Inputs(4);
    EXPECT_TRUE(g_log.empty()) << "an inactive node skips its children's user handlers";
    xinpattr_Activate_Input(panel);
    xinput_User_System_Inputs(4);
    // The parent's handler runs before its child's, and both get the same argument.
    EXPECT_EQ(g_log, (std::vector<std::string>{"user 1 4", "user 2 4"}));
}

TEST_F(InputDispatch, DrawingGoesFromTheEndWithInheritedRefresh)
{
    RavikInput* back = node(nullptr, 1, rect(0, 0, 40, 40), 0, 3);
    RavikInput* front = node(nullptr, 2, rect(4, 4, 20, 20), 9, 3);
    RavikInput* kid = node(front, 3, rect(1, 2, 5, 5), 0, 3);
    // Cleared by hand so that a 1 in the log can only come from the refresh calls below.
    for (RavikInput* n : {back, front, kid}) {
        n->draw = record_draw;
        n->flags = uint16_t(n->flags & ~RAVIK_INPUT_REFRESH);
    }
    xinpattr_Refresh_Input(front);
    xinput_Draw_System_Inputs(0);
    // The list starts with the highest z, so drawing from its end puts the front node on top. Node
    // 3 has no refresh mark of its own and gets its 1 from its parent; its frame is 4 + 1, 4 + 2.
    EXPECT_EQ(g_log, (std::vector<std::string>{"draw 1 r0 0,0", "draw 2 r1 4,4", "draw 3 r1 5,6"}));
    // Drawing uses the mark up, so the next draw starts without it.
    EXPECT_EQ(xinpattr_Is_Input_Refresh(front), 0);
    g_log.clear();
    xinpattr_Refreshable_Input(back);
    xinput_Draw_System_Inputs(0);
    // Refresh passes from parent to child, not between siblings: node 2 stays at 0 although it
    // overlaps node 1.
    EXPECT_EQ(g_log, (std::vector<std::string>{"draw 1 r1 0,0", "draw 2 r0 4,4", "draw 3 r0 5,6"}));
    g_log.clear();
    xinput_Refresh_System_Inputs();
    xinput_Draw_System_Inputs(0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"draw 1 r1 0,0", "draw 2 r1 4,4", "draw 3 r1 5,6"}));
    // A node outside the canvas has an empty clip and is skipped with its children.
    g_log.clear();
    xinpattr_Move_Input(front, 100, 100);
    xinput_Draw_System_Inputs(0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"draw 1 r1 0,0"}));
}

TEST_F(InputDispatch, ListsBeyondTheDrawStackAreNotDrawn)
{
    int drawn = 0;
    // Static so that the lambda can reach it without a capture; one with a capture would not
    // convert to the plain function pointer the node holds.
    static int* counter;
    counter = &drawn;
    auto count_draw = [](RavikInput*, RavikRect*, RavikRect*, int16_t) { (*counter)++; };
    for (int i = 0; i < RAVIK_INPUT_DRAW_STACK; i++)
        node(nullptr, int16_t(i), rect(0, 0, 4, 4), 0, 0)->draw = count_draw;
    xinput_Draw_System_Inputs(1);
    EXPECT_EQ(drawn, RAVIK_INPUT_DRAW_STACK);
    // One sibling too many drops the whole list, not just the extra node, which is why the count
    // falls to 0.
    node(nullptr, 999, rect(0, 0, 4, 4), 0, 0)->draw = count_draw;
    drawn = 0;
    xinput_Draw_System_Inputs(1);
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(draw_input_index_gbl, 0);
}

TEST_F(InputDispatch, NestingBeyondTheDrawStackIsNotDrawn)
{
    static std::vector<int16_t>* drawn_ids;
    std::vector<int16_t> drawn;
    drawn_ids = &drawn;
    auto note_draw = [](RavikInput* input, RavikRect*, RavikRect*, int16_t) { drawn_ids->push_back(input->id); };
    // One node per level: level k's list sits at stack entry k-1.
    RavikInput* parent = nullptr;
    // Each level needs one stack entry, so going one level too deep loses only the deepest node.
    // This differs from a list that is too long.
    for (int level = 1; level <= RAVIK_INPUT_DRAW_STACK + 1; level++) {
        parent = node(parent, int16_t(level), rect(0, 0, 4, 4), 0, 0);
        parent->draw = note_draw;
    }
    xinput_Draw_System_Inputs(1);
    ASSERT_EQ(drawn.size(), size_t(RAVIK_INPUT_DRAW_STACK)) << "the 257th level does not fit";
    EXPECT_EQ(drawn.front(), 1);
    EXPECT_EQ(drawn.back(), RAVIK_INPUT_DRAW_STACK);
    // The stack index has to be back at 0, or the next draw would start with less room.
    EXPECT_EQ(draw_input_index_gbl, 0);
}

TEST_F(InputDispatch, ClickingAnInactiveWindowActivatesIt)
{
    RavikInput* desk = node(nullptr, 1, rect(0, 0, 64, 48), 0, 0);
    RavikInput* w1 = node(desk, 2, rect(0, 0, 30, 30), 2, 3);
    RavikInput* w2 = node(desk, 3, rect(10, 10, 40, 40), 1, 3);
    xinpattr_Set_Input_Window(w1);
    xinpattr_Set_Input_Window(w2);
    xinpattr_Set_Input_Window_Active(w1);
    // The point is outside the first window, which ends at 30, and inside the second. That window
    // moves to the head of the child list, and the same press still reaches its handler at 35 - 10
    // = 25.
    frame(35, 35, 1);
    EXPECT_EQ(desk->child, w2);
    EXPECT_EQ(xinpattr_Is_Input_Window_Active(w2), 1);
    EXPECT_EQ(xinpattr_Is_Input_Window_Active(w1), 0);
    EXPECT_EQ(xinpattr_Is_Input_Selected(w2), 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"3:0,1,0@25,25"}));
}

TEST_F(InputDispatch, SearchesFollowAlignment)
{
    RavikInput* panel = node(nullptr, 1, rect(10, 10, 50, 40), 0, 3);
    RavikInput* a = node(panel, 2, rect(0, 0, 10, 10), 1, 3);
    RavikInput* b = node(panel, 3, rect(0, 0, 10, 6), 0, 3);
    RavikInput* deep = node(a, 4, rect(1, 1, 3, 3), 0, 3);
    xinpattr_Set_Input_Allign(b, 1, 1);
    RavikRect f, c;
    ASSERT_EQ(xinpcall_Find_View_Input_Frame(b, &f, &c), 1);
    // The cast binds the temporary to a const reference so that its address can be taken; it lives
    // until the end of the whole expression. Alignment 1 centres the node: 10 + (40 - 10) / 2 = 25
    // and 10 + (30 - 6) / 2 = 22.
    EXPECT_TRUE(xrect_Equal_Rect(&f, &(const RavikRect&)rect(25, 22, 35, 28)));
    ASSERT_EQ(xinpcall_Find_View_Input_Frame(deep, &f, &c), 1);
    EXPECT_TRUE(xrect_Equal_Rect(&f, &(const RavikRect&)rect(11, 11, 13, 13)));
    xinpattr_Hide_Input(a);
    // A hidden parent does not make the search fail, so callers have to look at the clip as well
    // as the result.
    ASSERT_EQ(xinpcall_Find_View_Input_Frame(deep, &f, &c), 1);
    EXPECT_EQ(xrect_Empty_Rect(&c), 1) << "below a hidden node the clip is empty";
    RavikInput stranger{};
    RavikRect before = rect(1, 2, 3, 4), clip_before = rect(0, 0, 9, 9);
    f = before;
    c = clip_before;
    // For a node that is not in the tree the answer is 0 and both rectangles keep their old
    // values.
    EXPECT_EQ(xinpcall_Find_Input_Frame(panel, &stranger, &f, &c), 0);
    EXPECT_TRUE(xrect_Equal_Rect(&f, &before));
    EXPECT_TRUE(xrect_Equal_Rect(&c, &clip_before));
    EXPECT_EQ(xinpcall_Find_View_Parent_For_Input(deep), a);
    EXPECT_EQ(xinpcall_Find_View_Parent_For_Input(b), panel);
    EXPECT_EQ(xinpcall_Find_View_Parent_For_Input(panel), nullptr);
    b->id = 4;  // same id as deep: depth first, a node's children before its next sibling
    EXPECT_EQ(xinpcall_Find_View_Input_With_ID(4), deep);
    EXPECT_EQ(xinpcall_Find_View_Input_With_ID(77), nullptr);
}

TEST_F(InputDispatch, SharedKeyFocusMovesToTheChosenNode)
{
    RavikInput* panel = node(nullptr, 1, rect(0, 0, 60, 40), 0, 0);
    RavikInput* f1 = node(panel, 2, rect(0, 0, 20, 10), 1, 2);
    RavikInput* f2 = node(panel, 3, rect(0, 20, 20, 30), 0, 2);
    RavikInput* plain = node(panel, 4, rect(30, 0, 40, 10), 0, 2);
    for (RavikInput* n : {f1, f2}) {
        // The refresh mark is cleared first, so that finding it afterwards proves the selection
        // call set it.
        n->flags = uint16_t((n->flags | RAVIK_INPUT_SHARES_KEYS) & ~RAVIK_INPUT_REFRESH);
    }
    plain->flags = uint16_t(plain->flags & ~RAVIK_INPUT_REFRESH);
    f2->flags = uint16_t(f2->flags & ~RAVIK_INPUT_TAKES_KEYS);
    xinpcall_Select_View_Shared_Key_Input(f2);
    // The node that loses the keys is also marked for refresh, not only the one that gains them.
    EXPECT_EQ(f1->flags & (RAVIK_INPUT_TAKES_KEYS | RAVIK_INPUT_REFRESH), RAVIK_INPUT_REFRESH);
    EXPECT_EQ(f2->flags & (RAVIK_INPUT_TAKES_KEYS | RAVIK_INPUT_REFRESH), RAVIK_INPUT_TAKES_KEYS | RAVIK_INPUT_REFRESH);
    EXPECT_EQ(plain->flags & (RAVIK_INPUT_TAKES_KEYS | RAVIK_INPUT_REFRESH), RAVIK_INPUT_TAKES_KEYS)
        << "a node outside the group keeps its flags";
}

TEST_F(InputDispatch, CaptureControl)
{
    RavikInput* n = node(nullptr, 1, rect(10, 10, 20, 20), 0, 3);
    // This sets the captured node and its frame but leaves the button state alone; the two are
    // separate globals.
    ASSERT_EQ(xinpcall_Replace_InputActive(n), 1);
    EXPECT_EQ(input_user_gbl, n);
    EXPECT_EQ(input_active_gbl, RAVIK_INPUT_IDLE) << "the state is unchanged";
    EXPECT_TRUE(xrect_Equal_Rect(&input_user_frame_gbl, &(const RavikRect&)rect(10, 10, 20, 20)));
    // A captured drag node hears quiet frames too.
    frame(12, 13, 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"1:0,0,0@2,3"}));
    g_log.clear();
    // A left value of 3 passes the release on to the handler and then ends the capture.
    EXPECT_EQ(xinpcall_Update_Mouse_UpMove(n, &input_user_frame_gbl, &input_user_clip_gbl, 3, 0), 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"1:0,3,0@0,0"}));
    EXPECT_EQ(input_user_gbl, nullptr);
    RavikRect f = rect(0, 0, 1, 1);
    xinpcall_Set_InputActive_Down(n, &f, &f, 1, 0);
    EXPECT_EQ(input_active_gbl, RAVIK_INPUT_LEFT_CAPTURED);
    // With no release in either argument the node is dropped, but the button state stays captured.
    xinpcall_Set_InputActive_Up(0, 0);
    EXPECT_EQ(input_user_gbl, nullptr);
    EXPECT_EQ(input_active_gbl, RAVIK_INPUT_LEFT_CAPTURED) << "no release: the state stays";
    xinpcall_Set_InputActive_Ignore(0, 1);
    EXPECT_EQ(input_active_gbl, RAVIK_INPUT_RIGHT_IGNORED);
    xinpcall_Clear_Active_Input();
    EXPECT_EQ(input_active_gbl, RAVIK_INPUT_IDLE);
    // Freeing a captured node ends the capture.
    xinpcall_Set_InputActive_Down(n, &f, &f, 1, 0);
    xinput_Remove_Input_From_System(n);
    xinput_Free_Input(n);
    EXPECT_EQ(input_user_gbl, nullptr);
}

TEST_F(InputDispatch, FetchingButtonsDispatchesNothing)
{
    node(nullptr, 1, rect(0, 0, 20, 20), 0, 3);
    int16_t l = 9, r = 9;
    // Set directly instead of through the frame helper, which would also dispatch.
    InputFrameSet(5, 5, 0, 0, 'z');
    EXPECT_EQ(xinpcall_Fetch_Input_Buttons(&l, &r), 'z');
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 0);
    InputFrameSet(5, 5, 1);
    EXPECT_EQ(xinpcall_Fetch_Input_Buttons(&l, &r), 0);
    EXPECT_EQ(l, 1);
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(g_log.empty());
    // The press was reported as 1, yet the state stays idle because fetching does not start a
    // capture.
    EXPECT_EQ(input_active_gbl, RAVIK_INPUT_IDLE);
    input_active_gbl = RAVIK_INPUT_LEFT_CAPTURED;
    // The right button is down as well, but while the left is captured its release is reported
    // alone.
    InputFrameSet(5, 5, 2, 1);
    xinpcall_Fetch_Input_Buttons(&l, &r);
    EXPECT_EQ(l, 3);
    EXPECT_EQ(r, 0) << "the left release comes first";
    input_active_gbl = RAVIK_INPUT_LEFT_IGNORED;
    InputFrameSet(5, 5, 0, 1);
    xinpcall_Fetch_Input_Buttons(&l, &r);
    // Fetching is not free of effects: the release of an ignored button puts the state back to
    // idle.
    EXPECT_EQ(input_active_gbl, RAVIK_INPUT_IDLE);
}

}  // namespace
