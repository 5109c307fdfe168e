// Dialogs: an input tree shown modally over the frozen scene. The dialog task runs it
// as a small frame loop of its own on the task stack: it polls input, runs only the
// dialog's tree, draws it, paces and fades like the view task and presents; the scene
// below neither updates nor runs user code. A dialog ends when its tree sets a dialog
// exit code or the library stops running. Dialogs nest: a sub-dialog scheduled by a
// handler or a room is pushed at the next safe point, and its handler runs with its
// exit code when it closes. With a screen diff bitmap the screen under the dialogs is
// kept there and restored when the last one closes. Main thread only.
#pragma once

#include "ravik/ravik_task.h"
#include "ravik/xinput.h"

#include <cstdint>

// Runs after a sub-dialog closed, with its exit code (and the exit code is 0 again).
typedef void (*RavikDialogHandler)(int16_t exit_code, void* context);
// Runs at each dialog present while not paused, with the dialog's frame count.
typedef void (*RavikDialogUpdateFn)(uint32_t frame);

enum : int32_t {
    RAVIK_DIALOG_RUN = 0,
    RAVIK_DIALOG_WAIT = 1,
    RAVIK_DIALOG_PRESENT = 2,
    RAVIK_DIALOG_AFTER_SUB = 5,
    RAVIK_DIALOG_CLOSE = 6,
    RAVIK_DIALOG_DONE = 7,
};

struct RavikDialogTaskState {
    RavikInput* tree;
    uint32_t frame;
    RavikRect saved_clip;         // the view's full-view clip when the dialog opened
    RavikRect saved_input_frame;  // the system input frame when the dialog opened
    // Run once when the sub-dialog closed, with its exit code and sub_context; then
    // cleared. Null: none.
    RavikDialogHandler sub_handler;
    void* sub_context;
    int16_t cursor_was_visible;
    int32_t phase;
};
static_assert(sizeof(RavikDialogTaskState) <= RAVIK_TASK_STATE_SIZE, "dialog task state fits the task block");

extern RavikInput* dialog_list_gbl;  // open dialog trees, oldest first, chained through next
extern int16_t dlg_exit_gbl;         // 0 = keep running
extern RavikDialogUpdateFn dlg_update_gbl;
extern int16_t refresh_dialogs_gbl;
extern int16_t dlg_back_gbl;    // open dialogs whose background is kept in the diff bitmap
extern int16_t dlg_enable_gbl;  // the diff was in use before the first dialog saved its background

extern const RavikTaskOps dialog_task_vt;

void xdialog_Create_Dialog_Module(void);
void xdialog_Destroy_Dialog_Module(void);
// Opens a dialog over the scene. False (nothing changes) when the task stack is full.
bool xdialog_Push_Dialog_View_Task(RavikInput* tree);
// The one pending sub-dialog (a second call replaces the first).
void xdialog_Schedule_Sub_Dialog(RavikInput* tree, RavikDialogHandler handler, void* context);
// With a sub-dialog pending: opens it, hands its handler and context to the caller and
// returns true. False when none is pending, or when it could not be opened (a full
// task stack); it then stays pending for the next safe point and its handler does not
// run.
bool xdialog_Try_Push_Pending_Sub_Dialog(RavikDialogHandler* handler, void** context);
bool xdialog_Is_Sub_Dialog_Pending(void);
// Takes the exit code, sets it to 0 and calls the handler with it, when set.
void xdialog_Invoke_Sub_Handler(RavikDialogHandler handler, void* context);
// Appends the tree to the open dialogs and makes it the active input list.
void xdialog_Add_Dialog_To_System(RavikInput* tree);
// Unlinks the tree; the active input list becomes the newest tree left, or none.
void xdialog_Remove_Dialog_From_System(RavikInput* tree);
// Every open tree, oldest first, so the newest ends on top.
void xdialog_Draw_System_Dialogs(int16_t refresh);
void xdialog_Save_Dialog_Background(void);
void xdialog_Clear_Dialog_Exit(void);
void xdialog_Set_Dialog_Exit(int16_t code);
int16_t xdialog_Get_Dialog_Exit(void);
bool xdialog_Is_Dialog_Exit(void);
// The library runs and no dialog exit code is set.
bool xdialog_Is_Dialog_Running(void);
// At least one dialog is open.
bool xdialog_Is_Active_Dialog(void);
void xdialog_Set_Dialog_Update_Function(RavikDialogUpdateFn fn);
RavikDialogUpdateFn xdialog_Get_Dialog_Update_Function(void);
void xdialog_Clear_Dialog_Update_Function(void);
void xdialog_Update_Dialog_End_View(uint32_t frame);
void xdialog_Refresh_Active_Dialog(void);
