/*
 * Runs modal dialogs as tasks, each stepping through a small phase machine: update and draw, wait
 * for the frame budget, present, and start again. Opening a dialog saves the view clip, input
 * frame and cursor state in its task block, and closing puts them back and repaints what was
 * covered. Open trees are chained in one list, while the exit code, the refresh flag and the
 * single pending sub-dialog are globals shared by all dialogs. A parent therefore has to take and
 * clear its child's exit code before it runs again, which the phase after a sub-dialog does.
 */
#include "ravik/xdialog.h"

#include "ravik/xcanvas.h"
#include "ravik/xcursor.h"
#include "ravik/xdirty.h"
#include "ravik/xerror.h"
#include "ravik/xfade.h"
#include "ravik/xinpcall.h"
#include "ravik/xio.h"
#include "ravik/xpalcycle.h"
#include "ravik/xsurface.h"
#include "ravik/xtimer.h"
#include "ravik/xvesa.h"
#include "ravik/xview.h"
#include "ravik/xviewadd.h"

RavikInput* dialog_list_gbl = nullptr;
int16_t dlg_exit_gbl = 0;
RavikDialogUpdateFn dlg_update_gbl = nullptr;
int16_t refresh_dialogs_gbl = 0;
int16_t dlg_back_gbl = 0;
int16_t dlg_enable_gbl = 0;

// One request waits here until a dialog task opens it; a non-null tree is what marks it as
// pending.
static RavikInput* s_sub_dlg_pending = nullptr;
static RavikDialogHandler s_sub_handler_pending = nullptr;
static void* s_sub_ctx_pending = nullptr;

static RavikTaskResult dialog_task_step(void* state);
static void dialog_task_service_wait(void* state);
static uint64_t dialog_task_next_wake_delay_us(void* state);

const RavikTaskOps dialog_task_vt = {dialog_task_step, nullptr, dialog_task_service_wait,
                                     dialog_task_next_wake_delay_us};

void xdialog_Create_Dialog_Module(void)
{
    dialog_list_gbl = nullptr;
    refresh_dialogs_gbl = 0;
    dlg_update_gbl = nullptr;
    dlg_exit_gbl = 0;
    dlg_back_gbl = 0;
    dlg_enable_gbl = 0;
    s_sub_dlg_pending = nullptr;
    s_sub_handler_pending = nullptr;
    s_sub_ctx_pending = nullptr;
}

void xdialog_Destroy_Dialog_Module(void) {}

// ---------------------------------------------------------------------------------
// The open dialogs

static RavikInput* newest_dialog(void)
{
    // New trees are appended, so the newest dialog is the tail of the list.
    RavikInput* tree = dialog_list_gbl;
    while (tree && tree->next)
        tree = tree->next;
    return tree;
}

void xdialog_Add_Dialog_To_System(RavikInput* tree)
{
    // The tree becomes the tail, so an old sibling link must go. It must not be in the list
    // already: the walk would then end at its own next field and link it to itself.
    tree->next = nullptr;
    RavikInput** p = &dialog_list_gbl;
    while (*p)
        p = &(*p)->next;
    *p = tree;
    xinput_Set_Active_Input_List(tree);
}

void xdialog_Remove_Dialog_From_System(RavikInput* tree)
{
    // Walking the links rather than the nodes lets the first tree be removed like the others. A
    // tree that is not in the list changes nothing here, but the active input list is still set
    // again.
    for (RavikInput** p = &dialog_list_gbl; *p; p = &(*p)->next) {
        if (*p == tree) {
            *p = tree->next;
            tree->next = nullptr;
            break;
        }
    }
    xinput_Set_Active_Input_List(newest_dialog());
}

void xdialog_Draw_System_Dialogs(int16_t refresh)
{
    // Each tree on its own, oldest first: the trees are chained through their next
    // fields, which a list draw would take for siblings (and put the oldest on top).
    for (RavikInput* tree = dialog_list_gbl; tree;) {
        // The link is taken before it is cut and put back after the draw, so the list is whole
        // again before the next tree.
        RavikInput* next = tree->next;
        tree->next = nullptr;
        xinpcall_Draw_Inputs(tree, nullptr, nullptr, refresh);
        tree->next = next;
        tree = next;
    }
}

void xdialog_Save_Dialog_Background(void)
{
    // Without a diff bitmap there is nowhere to keep the background, so a view refresh is
    // requested and the counter stays as it is; closing then redraws the view.
    if (!xcanvas_Is_Screen_Diff()) {
        xcanvas_Invalid_Screen_Diff();
        xview_Refresh_View();
        return;
    }
    // Only the first dialog copies the screen. Nested dialogs share that copy, since a later one
    // would contain the dialogs already open.
    if (dlg_back_gbl == 0) {
        dlg_enable_gbl = xcanvas_Is_Screen_Diff_Used() ? 1 : 0;
        xcanvas_Disable_Screen_Diff();
        xcanvas_Copy_Screen_To_Diff();
    }
    dlg_back_gbl++;
}

void xdialog_Clear_Dialog_Exit(void) { dlg_exit_gbl = 0; }
void xdialog_Set_Dialog_Exit(int16_t code) { dlg_exit_gbl = code; }
int16_t xdialog_Get_Dialog_Exit(void) { return dlg_exit_gbl; }
bool xdialog_Is_Dialog_Exit(void) { return dlg_exit_gbl != 0; }
// The exit code is not tied to a particular dialog: whichever dialog task is stepped next acts on
// it.
bool xdialog_Is_Dialog_Running(void) { return xerror_Is_Ravik_Running() && dlg_exit_gbl == 0; }
bool xdialog_Is_Active_Dialog(void) { return dialog_list_gbl != nullptr; }
void xdialog_Set_Dialog_Update_Function(RavikDialogUpdateFn fn) { dlg_update_gbl = fn; }
RavikDialogUpdateFn xdialog_Get_Dialog_Update_Function(void) { return dlg_update_gbl; }
void xdialog_Clear_Dialog_Update_Function(void) { dlg_update_gbl = nullptr; }

void xdialog_Update_Dialog_End_View(uint32_t frame)
{
    if (dlg_update_gbl)
        dlg_update_gbl(frame);
}

void xdialog_Refresh_Active_Dialog(void) { refresh_dialogs_gbl = 1; }

// ---------------------------------------------------------------------------------
// Opening and sub-dialogs

bool xdialog_Push_Dialog_View_Task(RavikInput* tree)
{
    if (!tree)
        return false;
    // This comes before any global is changed, so a failed push leaves the current dialog and
    // input state as they were.
    auto* state = static_cast<RavikDialogTaskState*>(ravik_task_push(&dialog_task_vt));
    if (!state)
        return false;
    state->tree = tree;
    state->frame = 0;
    state->sub_handler = nullptr;
    state->sub_context = nullptr;
    state->phase = RAVIK_DIALOG_RUN;

    xio_Flush_Input();
    state->cursor_was_visible = xcursor_Is_Cursor_Visible() ? 1 : 0;
    if (!state->cursor_was_visible)
        xcursor_Show_Cursor();
    xpal_Cycles_To_Start();

    // A code left over from an earlier dialog would send the new one straight to its close phase.
    dlg_exit_gbl = 0;
    xdialog_Add_Dialog_To_System(tree);

    // Both frames must be saved before the calls below replace them; closing restores them from
    // the task state.
    xview_Get_Full_View_Clip_Frame(&state->saved_clip);
    xinput_Get_System_Input_Frame(&state->saved_input_frame);
    RavikRect bounds;
    xcanvas_Get_Drawing_Canvas_Bounds(&bounds);
    xinput_Set_System_Input_Frame(&bounds);
    RavikRect frame, clip;
    xinpcall_Get_Input_Parent_Frame(nullptr, nullptr, &frame, &clip);
    xinpcall_Clip_Input_To_Frame(tree, &frame, &clip);
    xview_Set_Full_View_Clip_Frame(&clip);

    xdialog_Save_Dialog_Background();
    // Makes the first draw of the new tree a full refresh.
    refresh_dialogs_gbl = 1;
    return true;
}

void xdialog_Schedule_Sub_Dialog(RavikInput* tree, RavikDialogHandler handler, void* context)
{
    // Nothing opens here: the running dialog task picks the request up in its next run phase.
    // Scheduling a null tree cancels a pending request.
    s_sub_dlg_pending = tree;
    s_sub_handler_pending = handler;
    s_sub_ctx_pending = context;
}

bool xdialog_Is_Sub_Dialog_Pending(void) { return s_sub_dlg_pending != nullptr; }

bool xdialog_Try_Push_Pending_Sub_Dialog(RavikDialogHandler* handler, void** context)
{
    if (!s_sub_dlg_pending)
        return false;
    // A dialog that could not be opened stays pending: its handler must only ever see
    // an exit code the dialog produced.
    if (!xdialog_Push_Dialog_View_Task(s_sub_dlg_pending))
        return false;
    // Handed over only after the push succeeded, and before the slots are cleared for the next
    // request.
    if (handler)
        *handler = s_sub_handler_pending;
    if (context)
        *context = s_sub_ctx_pending;
    s_sub_dlg_pending = nullptr;
    s_sub_handler_pending = nullptr;
    s_sub_ctx_pending = nullptr;
    return true;
}

void xdialog_Invoke_Sub_Handler(RavikDialogHandler handler, void* context)
{
    // The code is cleared before the handler runs, so a code the handler sets itself survives and
    // closes the parent dialog at its next step.
    int16_t code = dlg_exit_gbl;
    dlg_exit_gbl = 0;
    if (handler)
        handler(code, context);
}

// ---------------------------------------------------------------------------------
// The dialog task

static void push_fade_to_video(void)
{
    RavikRect bounds;
    xsurface_Get_Logical_Bounds(&bounds);
    // Mode 1 goes with a visible cursor, which is first passed to xcursor_Cursor_To_Back; a hidden
    // one uses mode 2.
    int16_t cursor_mode = 2;
    if (xcursor_Is_Cursor_Visible()) {
        xcursor_Cursor_To_Back();
        cursor_mode = 1;
    }
    xfade_Push_Fade_To_Video_Screen_Task(&bounds, 1, cursor_mode, 0);
}

// Without a view nothing counts as paused, so the dialog keeps updating.
static bool view_paused(void) { return view_gbl && view_gbl->paused; }

static void close_dialog(RavikDialogTaskState* state)
{
    xio_Poll_Input();
    xinpcall_Clear_Active_Input();
    // The tree has to leave the list before any repaint below, or the redraw of the open dialogs
    // would draw the closing one again.
    xdialog_Remove_Dialog_From_System(state->tree);
    xinput_Set_System_Input_Frame(&state->saved_input_frame);
    if (!xcanvas_Is_Screen_Diff()) {
        // The clip is widened to enclose both the dialog's clip and the one saved at opening, so
        // the redraw reaches everything the dialog covered as well as the area below.
        RavikRect clip;
        xview_Get_Full_View_Clip_Frame(&clip);
        xrect_Enclose_Rect(&clip, &state->saved_clip);
        xview_Set_Full_View_Clip_Frame(&clip);
        xdirty_Max_Dirty_List();
        xviewadd_Clear_View();
        xviewadd_Draw_View(1);
    } else {
        xview_Restore_Full_View_Clip_Frame();
        // With two dialogs open the count goes from 2 to 1 and the other tree is redrawn; closing
        // the last takes it to 0 and turns the diff back on if it was in use before.
        if (dlg_back_gbl > 0)
            dlg_back_gbl--;
        // The diff holds the screen from before the first dialog, so this copy wipes the dialogs
        // still open too. That is why they are drawn again below.
        xcanvas_Copy_Diff_To_Screen();
        if (dlg_back_gbl == 0) {
            if (dlg_enable_gbl)
                xcanvas_Enable_Screen_Diff();
        } else {
            xdialog_Draw_System_Dialogs(1);
        }
    }
    xdirty_Max_Dirty_List();
    xview_Set_Full_View_Clip_Frame(&state->saved_clip);
    xcanvas_Invalid_Screen_Diff();
    // Hides the cursor only when opening the dialog had to show it.
    if (!state->cursor_was_visible)
        xcursor_Hide_Cursor();
    push_fade_to_video();
}

static RavikTaskResult dialog_task_step(void* raw)
{
    auto* state = static_cast<RavikDialogTaskState*>(raw);
    switch (state->phase) {
    case RAVIK_DIALOG_RUN: {
        // Checked again in the wait phase, so a code set by this step's input handling closes the
        // dialog before that frame is committed or presented.
        if (!xdialog_Is_Dialog_Running()) {
            state->phase = RAVIK_DIALOG_CLOSE;
            return RAVIK_TASK_AGAIN;
        }
        xio_Poll_Input();
        if (!view_paused()) {
            xinpcall_Update_Inputs(state->tree);
            xinpcall_User_Inputs(state->tree, int32_t(state->frame));
        }
        // Tried even while the view is paused, and before drawing. The phase is set so that this
        // task resumes at the handler once the sub-dialog is gone.
        if (xdialog_Try_Push_Pending_Sub_Dialog(&state->sub_handler, &state->sub_context)) {
            state->phase = RAVIK_DIALOG_AFTER_SUB;
            return RAVIK_TASK_AGAIN;
        }
        // A requested view refresh replaces the dialog-only draw for this frame.
        // refresh_dialogs_gbl is not cleared on this path, so a pending dialog refresh carries
        // over to the next frame.
        if (view_gbl && view_gbl->refresh) {
            xviewadd_Clear_View();
            xviewadd_Draw_View(1);
            view_gbl->refresh = 0;
        } else {
            xinpcall_Draw_Inputs(state->tree, nullptr, nullptr, refresh_dialogs_gbl);
            refresh_dialogs_gbl = 0;
        }
        xcanvas_Max_Drawing_Canvas_Clip();
        state->phase = RAVIK_DIALOG_WAIT;
        return RAVIK_TASK_AGAIN;
    }
    case RAVIK_DIALOG_WAIT:
        if (!xdialog_Is_Dialog_Running()) {
            state->phase = RAVIK_DIALOG_CLOSE;
            return RAVIK_TASK_AGAIN;
        }
        // The phase stays the same while time is left in the frame, so this case is entered again
        // until the budget is used up.
        if (xtimer_Frame_Budget_Pending())
            return RAVIK_TASK_WAITING;
        xtimer_Commit_Frame();
        push_fade_to_video();
        state->phase = RAVIK_DIALOG_PRESENT;
        return RAVIK_TASK_AGAIN;
    case RAVIK_DIALOG_PRESENT:
        // A paused dialog still presents its frames, but its frame count stands still and the
        // update function is not called.
        if (!view_paused()) {
            xdialog_Update_Dialog_End_View(state->frame);
            state->frame++;
        }
        if (ravik_port_Uses_Platform_Video())
            ravik_port_Present_Platform_Video();
        // A separate phase after presenting, in which the wake delay still follows the frame
        // timer; the next step returns to the run phase.
        state->phase = 3;
        return RAVIK_TASK_PRESENTED;
    case 3:
    case 4:
        state->phase = RAVIK_DIALOG_RUN;
        return RAVIK_TASK_AGAIN;
    case RAVIK_DIALOG_AFTER_SUB:
        xdialog_Invoke_Sub_Handler(state->sub_handler, state->sub_context);
        // A sub-dialog scheduled by the handler sits in the pending slots, not in these fields, so
        // clearing them does not lose it.
        state->sub_handler = nullptr;
        state->sub_context = nullptr;
        state->phase = RAVIK_DIALOG_RUN;
        return RAVIK_TASK_AGAIN;
    case RAVIK_DIALOG_CLOSE:
        close_dialog(state);
        // Moving on at once ensures the teardown runs only once; the next step falls to the
        // default case and ends the task.
        state->phase = RAVIK_DIALOG_DONE;
        return RAVIK_TASK_AGAIN;
    default:
        return RAVIK_TASK_DONE;
    }
}

static void dialog_task_service_wait(void* raw)
{
    auto* state = static_cast<RavikDialogTaskState*>(raw);
    if (state->phase == RAVIK_DIALOG_WAIT)
        xio_Poll_Fast_Input();
}

static uint64_t dialog_task_next_wake_delay_us(void* raw)
{
    auto* state = static_cast<RavikDialogTaskState*>(raw);
    if (state->phase == RAVIK_DIALOG_WAIT || state->phase == 3) {
        // A negative delay means there is no wake time to give and becomes RAVIK_TASK_NO_DELAY.
        // Outside the two timed phases the delay is 0, so the task is stepped again without
        // waiting.
        int64_t delay = xtimer_Next_Frame_Delay_Us();
        return delay < 0 ? RAVIK_TASK_NO_DELAY : uint64_t(delay);
    }
    return 0;
}
