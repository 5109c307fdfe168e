/*
 * Runs dialogs on the task stack with a simulated clock, mouse and screen, and checks how they
 * open, draw, nest and close. The fixture builds an input tree, a test pushes it as a dialog task,
 * and ticks and frames move it on. A button's user function or the test itself sets the exit code,
 * which closes the dialog; for a scheduled sub-dialog, a handler then receives that code. The
 * callbacks are plain functions, so they report through the file-level g_events list, and tests
 * wait on that list, on the stack depth or on screen pixels.
 */
#include "ravik/xdialog.h"

#include "ravik/ravik_task.h"
#include "ravik/xbtnpush.h"
#include "ravik/xbtntext.h"
#include "ravik/xcanvas.h"
#include "ravik/xcursor.h"
#include "ravik/xerror.h"
#include "ravik/xinpattr.h"
#include "ravik/xinpcall.h"
#include "ravik/xio.h"
#include "ravik/xtimer.h"
#include "ravik/xview.h"
#include "ravik/xviewadd.h"
#include "ravik/support/input_frames.h"
#include "ravik/support/scene_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

RavikRect rect(int16_t l, int16_t t, int16_t r, int16_t b)
{
    RavikRect x;
    xrect_Set_Rect(&x, l, t, r, b);
    return x;
}

std::vector<std::string> g_events;
// The exit code the selected button sets. A test that needs another one changes it before
// clicking, as the sub-dialog test does with 6.
int16_t g_button_exit = 3;
RavikInput* g_sub_tree = nullptr;

// Logs every call, selected or not, so the first "user 1 f0" entry shows that the dialog has
// reached its first user pass. Tests wait for that entry before they click or set an exit code.
void exit_user(RavikInput* input, int32_t frame)
{
    g_events.push_back("user " + std::to_string(input->id) + " f" + std::to_string(frame));
    if (xinpattr_Get_Input_Selected(input))
        xdialog_Set_Dialog_Exit(g_button_exit);
}

// The context must be a C string, because it is cast and put into the event: context "inner" with
// code 1 gives "handler inner 1".
void sub_handler(int16_t code, void* context)
{
    g_events.push_back(std::string("handler ") + static_cast<const char*>(context) + " " + std::to_string(code));
}

// Only schedules the sub-dialog; the push comes later, from the running task. g_sub_tree is read
// at the moment of the click, so it may be set after the main dialog is built.
void schedule_user(RavikInput* input, int32_t)
{
    if (xinpattr_Get_Input_Selected(input))
        xdialog_Schedule_Sub_Dialog(g_sub_tree, sub_handler, (void*)"sub");
}

void count_update(uint32_t frame) { g_events.push_back("update " + std::to_string(frame)); }

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.ok());
        InputTestGreyPalette();
        xview_Init_View(view_gbl);
        g_events.clear();
        g_button_exit = 3;
        g_sub_tree = nullptr;
    }
    // Tasks go before trees: a dialog task left by a failed test still refers to its input tree.
    void TearDown() override
    {
        ravik_task_clear_all();
        for (RavikInput* t : trees)
            xinput_Free_Inputs(t);
    }
    // A framed dialog with one button (id) at its top-left.
    RavikInput* dialog(int16_t l, int16_t t, int16_t id, RavikInputUserFn user = exit_user)
    {
        RavikRect f = rect(l, t, int16_t(l + 100), int16_t(t + 60));
        // The frame gets id + 100 and no user function, so only the button writes events, under
        // the plain id.
        RavikInput* frame = xbtntext_Alloc_Frame_Button(nullptr, &f, 0, nullptr, nullptr, int16_t(id + 100));
        xbtntext_Set_Text_Button_Color(frame, 50);
        // Relative to the frame: a dialog at (40, 40) has its button at (50, 50) to (90, 70),
        // which the click at (55, 55) hits.
        RavikRect b = rect(10, 10, 50, 30);
        xbtnpush_Alloc_Button(frame, &b, 0, user, "OK", id);
        trees.push_back(frame);
        return frame;
    }
    // Steps the stack as the runtime does, one tick at a time, until the predicate holds.
    template <typename F>
    bool run_until(F done, int max_ticks = 200)
    {
        // The predicate is tested before each tick, so a condition that already holds costs no
        // time. The limit turns a dialog that never gets there into a failed assertion instead of
        // a hang.
        for (int i = 0; i < max_ticks; i++) {
            if (done())
                return true;
            rig.ticks(1);
            ravik_task_run_frame();
        }
        return done();
    }
    void press(int16_t x, int16_t y, int16_t buttons)
    {
        xio_Set_Mouse_Position(x, y);
        rig.host().mouse_buttons = buttons;
    }
    // A click at (x, y) held for a few frames and released.
    void click(int16_t x, int16_t y)
    {
        press(x, y, 1);
        // Frames must run both while the button is down and after it is up. Without frames in
        // between, the dialog would see only the last state and no click.
        for (int i = 0; i < 12; i++) {
            rig.ticks(1);
            ravik_task_run_frame();
        }
        press(x, y, 0);
        for (int i = 0; i < 12; i++) {
            rig.ticks(1);
            ravik_task_run_frame();
        }
    }
    // Reads one byte per pixel at y * width + x without a bounds check, so callers keep to
    // coordinates on the screen.
    uint8_t screen(int x, int y) { return xbm_Lock_Bitmap(&screen_bm_gbl)[y * screen_bm_gbl.width + x]; }
    SceneRig rig;
    std::vector<RavikInput*> trees;
};

TEST_F(Dialogs, ADialogEndsWithItsButtonsExitCode)
{
    RavikInput* d = dialog(40, 40, 1);
    xtimer_Set_Frame_Rate(2);
    ASSERT_TRUE(xdialog_Push_Dialog_View_Task(d));
    EXPECT_TRUE(xdialog_Is_Active_Dialog());
    EXPECT_EQ(xinput_Get_Active_Input_List(), d);
    EXPECT_TRUE(xdialog_Is_Dialog_Running());
    ASSERT_TRUE(run_until([] { return !g_events.empty(); }));
    click(55, 55);
    ASSERT_TRUE(run_until([] { return ravik_task_stack_empty(); }));
    // This dialog was pushed directly, without a handler to take the code, so it is still there
    // after the task has ended.
    EXPECT_EQ(xdialog_Get_Dialog_Exit(), 3) << "the caller reads the exit code";
    EXPECT_FALSE(xdialog_Is_Active_Dialog());
    EXPECT_EQ(xinput_Get_Active_Input_List(), nullptr);
    EXPECT_EQ(input_active_gbl, RAVIK_INPUT_IDLE);
    xtimer_Set_Frame_Rate(0);
}

TEST_F(Dialogs, PhasesOfOneDialogFrame)
{
    RavikInput* d = dialog(40, 40, 1);
    xtimer_Set_Frame_Rate(1);
    ASSERT_TRUE(xdialog_Push_Dialog_View_Task(d));
    // Points at the state of the top task, so it is read only while the dialog task is still on
    // the stack.
    auto* state = static_cast<RavikDialogTaskState*>(ravik_task_top());
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_AGAIN);
    EXPECT_EQ(state->phase, RAVIK_DIALOG_WAIT);
    EXPECT_EQ(screen(60, 40), 50) << "the dialog is drawn in its first frame";
    // No tick has passed since the first frame, so the step can only wait. The single tick below
    // is enough to get past this phase.
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_WAITING);
    EXPECT_NE(dialog_task_vt.next_wake_delay_us(state), 0u);
    rig.ticks(1);
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_AGAIN);
    EXPECT_EQ(ravik_task_depth(), 2) << "the fade task runs above";
    while (ravik_task_depth() == 2)
        ravik_task_step_once();
    // Installed only now, so the event list holds exactly what the next step does: the user pass
    // first, then the update function, both with frame 0, and only then the counter goes to 1.
    xdialog_Set_Dialog_Update_Function(count_update);
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_PRESENTED);
    EXPECT_EQ(g_events, (std::vector<std::string>{"user 1 f0", "update 0"}));
    EXPECT_EQ(state->frame, 1u);
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_AGAIN);
    EXPECT_EQ(state->phase, RAVIK_DIALOG_RUN);
    // An exit code set now: the next step goes to closing, then the task ends.
    xdialog_Set_Dialog_Exit(4);
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_AGAIN);
    EXPECT_EQ(state->phase, RAVIK_DIALOG_CLOSE);
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_AGAIN);
    // The phase is already DONE while the close fade is still to run, so the phase alone does not
    // tell that the task has left the stack.
    EXPECT_EQ(state->phase, RAVIK_DIALOG_DONE);
    EXPECT_FALSE(xdialog_Is_Active_Dialog()) << "closed before the close fade";
    while (ravik_task_depth() == 2)
        ravik_task_step_once();
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_DONE);
    EXPECT_TRUE(ravik_task_stack_empty());
    EXPECT_EQ(xdialog_Get_Dialog_Exit(), 4);
    // The update function and the frame rate outlive the dialog and TearDown does not reset them,
    // so the test puts them back for the next one.
    xdialog_Clear_Dialog_Update_Function();
    xtimer_Set_Frame_Rate(0);
}

TEST_F(Dialogs, TheLibraryExitClosesTheDialogFirstThenTheViewTask)
{
    RavikInput* d = dialog(40, 40, 1);
    ASSERT_NE(xviewadd_Push_Handle_View_Task(), nullptr);
    ASSERT_TRUE(run_until([] { return view_gbl->frame_counter >= 1; }));
    // No dialog is running here, so it is the view task that opens the scheduled one, giving depth
    // 2 with the dialog on top.
    xdialog_Schedule_Sub_Dialog(d, sub_handler, (void*)"main");
    ASSERT_TRUE(run_until([] { return xdialog_Is_Active_Dialog(); }));
    EXPECT_EQ(ravik_task_depth(), 2);
    xerror_Set_Ravik_Exit(9);
    std::vector<int32_t> depths;
    // The limit of 64 steps ends the loop if the stack never unwinds; the check after it then
    // fails.
    while (!ravik_task_stack_empty() && depths.size() < 64) {
        ravik_task_step_once();
        depths.push_back(ravik_task_depth());
        if (depths.size() > 1 && depths.back() == 1) {
            EXPECT_FALSE(xdialog_Is_Active_Dialog()) << "the dialog is gone before the view task ends";
        }
    }
    EXPECT_TRUE(ravik_task_stack_empty());
    EXPECT_FALSE(xdialog_Is_Active_Dialog());
    for (const std::string& e : g_events)
        EXPECT_EQ(e.find("handler"), std::string::npos) << "a stopped library runs no more handlers: " << e;
    xerror_Clear_Ravik_Exit();
}

TEST_F(Dialogs, NestedDialogsKeepTheBackgroundInTheDiff)
{
    for (bool diff_was_used : {true, false}) {
        SCOPED_TRACE(diff_was_used);
        // Events left from the first round would satisfy the wait for the first user pass at once.
        g_events.clear();
        if (diff_was_used)
            xcanvas_Enable_Screen_Diff();
        else
            xcanvas_Disable_Screen_Diff();
        xbm_Erase_Bitmap(&screen_bm_gbl);
        // (5, 5) lies outside both frames, the outer from (20, 20) to (120, 80) and the inner from
        // (60, 60) to (160, 120), so it must keep its colour throughout.
        xbm_Lock_Bitmap(&screen_bm_gbl)[5 * screen_bm_gbl.width + 5] = 33;  // the scene under the dialogs
        RavikInput* outer = dialog(20, 20, 1);
        RavikInput* inner = dialog(60, 60, 2);
        ASSERT_TRUE(xdialog_Push_Dialog_View_Task(outer));
        // Counts the open dialogs that share the one saved background: 1, 2, 1 and 0 over this
        // test.
        EXPECT_EQ(dlg_back_gbl, 1);
        EXPECT_FALSE(xcanvas_Is_Screen_Diff_Used()) << "the diff holds the background now";
        ASSERT_TRUE(run_until([] { return g_events.size() >= 1; }));
        xdialog_Schedule_Sub_Dialog(inner, sub_handler, (void*)"inner");
        ASSERT_TRUE(run_until([] { return ravik_task_depth() == 2; }));
        EXPECT_EQ(dlg_back_gbl, 2);
        EXPECT_EQ(xinput_Get_Active_Input_List(), inner);
        // (80, 60) is on the inner frame's top edge but in the interior of the outer one, so
        // colour 50 there shows that the inner dialog is drawn.
        ASSERT_TRUE(run_until([this] { return screen(80, 60) == 50; }));
        // Closing the inner dialog brings the background back and the outer dialog
        // drawn again in full.
        xdialog_Set_Dialog_Exit(1);
        ASSERT_TRUE(run_until([] { return ravik_task_depth() == 1; }));
        EXPECT_EQ(dlg_back_gbl, 1);
        EXPECT_EQ(xinput_Get_Active_Input_List(), outer);
        // The handler must have taken code 1 before the test goes on; the outer dialog reads the
        // same exit code and is closed below by setting it again.
        ASSERT_TRUE(run_until([] {
            return std::find(g_events.begin(), g_events.end(), "handler inner 1") != g_events.end();
        }));
        EXPECT_NE(screen(80, 60), 50) << "the inner frame is gone";
        EXPECT_EQ(screen(40, 20), 50) << "the outer frame is drawn again";
        EXPECT_EQ(screen(5, 5), 33);
        xdialog_Set_Dialog_Exit(1);
        ASSERT_TRUE(run_until([] { return ravik_task_stack_empty(); }));
        EXPECT_EQ(dlg_back_gbl, 0);
        EXPECT_EQ(screen(40, 20), 0) << "the background is back";
        EXPECT_EQ(screen(5, 5), 33);
        EXPECT_EQ(xcanvas_Is_Screen_Diff_Used(), diff_was_used) << "the diff is used again only when it was";
        EXPECT_FALSE(xdialog_Is_Active_Dialog());
    }
}

TEST_F(Dialogs, ASubDialogFromADialogHandlerOpensBeforeTheNextDraw)
{
    RavikInput* main_dialog = dialog(20, 20, 1, schedule_user);
    g_sub_tree = dialog(120, 100, 2);
    g_button_exit = 6;
    ASSERT_TRUE(xdialog_Push_Dialog_View_Task(main_dialog));
    ASSERT_TRUE(run_until([this] { return screen(40, 20) == 50; }));
    click(35, 35);
    // The click runs 24 frames, and the sub-dialog may be waiting or already open by the end of
    // them, so either state is accepted.
    ASSERT_TRUE(xdialog_Is_Sub_Dialog_Pending() || ravik_task_depth() == 2);
    ASSERT_TRUE(run_until([] { return ravik_task_depth() == 2; }));
    EXPECT_EQ(xinput_Get_Active_Input_List(), g_sub_tree);
    // The sub-dialog at (120, 100) has its button from (130, 110) to (170, 130).
    click(135, 115);  // the sub-dialog's button: exit 6
    ASSERT_TRUE(run_until([] { return ravik_task_depth() == 1; }));
    ASSERT_TRUE(run_until([] {
        return std::find(g_events.begin(), g_events.end(), "handler sub 6") != g_events.end();
    }));
    EXPECT_EQ(xdialog_Get_Dialog_Exit(), 0) << "the handler took the exit code";
    EXPECT_EQ(ravik_task_depth(), 1) << "the main dialog runs on";
    EXPECT_EQ(xinput_Get_Active_Input_List(), main_dialog);
}

TEST_F(Dialogs, AFailedSubDialogPushIsNotReportedAsOpened)
{
    RavikInput* sub = dialog(20, 20, 1);
    // A task that always waits never ends by itself, so the stack stays full until the test pops
    // one.
    static const RavikTaskOps idle = {[](void*) -> RavikTaskResult { return RAVIK_TASK_WAITING; }, nullptr, nullptr,
                                      nullptr};
    for (int i = 0; i < RAVIK_TASK_MAX; i++)
        ASSERT_NE(ravik_task_push(&idle), nullptr);
    xdialog_Schedule_Sub_Dialog(sub, sub_handler, (void*)"full");
    RavikDialogHandler handler = nullptr;
    void* context = nullptr;
    xdialog_Set_Dialog_Exit(5);  // an exit code the sub-dialog never produced
    EXPECT_FALSE(xdialog_Try_Push_Pending_Sub_Dialog(&handler, &context));
    EXPECT_EQ(handler, nullptr);
    EXPECT_TRUE(xdialog_Is_Sub_Dialog_Pending()) << "it waits for the next safe point";
    EXPECT_FALSE(xdialog_Is_Active_Dialog());
    EXPECT_FALSE(xdialog_Push_Dialog_View_Task(sub));
    EXPECT_FALSE(xdialog_Is_Active_Dialog()) << "a refused push changes nothing";
    // Frees exactly one slot, which is all the waiting sub-dialog needs.
    ravik_task_pop();
    xdialog_Clear_Dialog_Exit();
    // On success the handler and context go to the caller, who has to invoke the handler once the
    // dialog has ended; the push itself does not call it.
    EXPECT_TRUE(xdialog_Try_Push_Pending_Sub_Dialog(&handler, &context));
    EXPECT_EQ(handler, sub_handler);
    EXPECT_STREQ(static_cast<const char*>(context), "full");
    EXPECT_FALSE(xdialog_Is_Sub_Dialog_Pending());
    EXPECT_TRUE(xdialog_Is_Active_Dialog());
    EXPECT_TRUE(g_events.empty()) << "no handler ran";
}

TEST_F(Dialogs, APausedViewFreezesTheDialogsInputsButNotItsPresents)
{
    RavikInput* d = dialog(40, 40, 1);
    xdialog_Set_Dialog_Update_Function(count_update);
    ASSERT_TRUE(xdialog_Push_Dialog_View_Task(d));
    auto* state = static_cast<RavikDialogTaskState*>(ravik_task_top());
    // Paused before the first step, so the opening also runs under the pause.
    view_gbl->paused = 1;
    size_t presents = 0;
    for (int i = 0; i < 20; i++) {
        rig.ticks(1);
        ravik_task_run_frame();
        if (state->phase == 3)
            presents++;
    }
    EXPECT_GT(presents, 0u) << "it still presents";
    EXPECT_EQ(state->frame, 0u);
    EXPECT_TRUE(g_events.empty()) << "no user pass, no update function";
    EXPECT_EQ(screen(60, 40), 50) << "it still draws";
    view_gbl->paused = 0;
    ASSERT_TRUE(run_until([] { return !g_events.empty(); }));
    xdialog_Clear_Dialog_Update_Function();
}

TEST_F(Dialogs, ExitCodeAccessors)
{
    xdialog_Set_Dialog_Exit(2);
    EXPECT_TRUE(xdialog_Is_Dialog_Exit());
    EXPECT_FALSE(xdialog_Is_Dialog_Running());
    xdialog_Clear_Dialog_Exit();
    EXPECT_TRUE(xdialog_Is_Dialog_Running());
    // Even an exit value of 0 stops the library: having been set is what counts, not the number.
    xerror_Set_Ravik_Exit(0);
    EXPECT_FALSE(xdialog_Is_Dialog_Running()) << "the library stopped";
    xerror_Clear_Ravik_Exit();
    xdialog_Set_Dialog_Exit(8);
    // The handler gets the current code, 8, and the code is cleared to 0 afterwards, so it cannot
    // close another dialog.
    xdialog_Invoke_Sub_Handler(sub_handler, (void*)"x");
    EXPECT_EQ(g_events, (std::vector<std::string>{"handler x 8"}));
    EXPECT_EQ(xdialog_Get_Dialog_Exit(), 0);
    xdialog_Invoke_Sub_Handler(nullptr, nullptr);
}

}  // namespace
