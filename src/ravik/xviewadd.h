// Placing scene objects into a view: the step from scene coordinates to the screen
// and the clip against the view's frame; the view module and the view task (below).
// Main thread only.
#pragma once

#include "ravik/ravik_task.h"
#include "ravik/xdialog.h"
#include "ravik/xrect.h"

#include <cstdint>

// False when z is outside the view's depth range. Otherwise moved = rect shifted from
// the scene into the view's frame, clipped = moved inside the view's clip frame, and
// true when clipped is not empty.
bool xviewadd_Clip_Object_To_View(int16_t view, int16_t z, const RavikRect* rect, RavikRect* moved,
                                  RavikRect* clipped);

// ---------------------------------------------------------------------------------
// The view module and the view task: the frame loop of every frontend room. Each
// frame: poll input, update and run the scene's objects, draw what changed, wait for
// the frame budget, fade or copy the changed regions to video, present. The task ends
// when the library stops running (an exit or error code is set).

struct RavikView;

enum : int32_t {
    RAVIK_VIEW_UPDATE = 0,  // update and draw
    RAVIK_VIEW_WAIT = 1,    // wait for the frame budget
    RAVIK_VIEW_PRESENT = 2,
    RAVIK_VIEW_AFTER_SUB = 3,  // a sub-dialog ended: run its handler
};

struct RavikViewTaskState {
    int32_t phase;
    void* sub_context;
    // Run once when the sub-dialog closed, with its exit code and sub_context; then
    // cleared. Null: none.
    RavikDialogHandler sub_handler;
};
static_assert(sizeof(RavikViewTaskState) <= RAVIK_TASK_STATE_SIZE, "view task state fits the task block");

extern const RavikTaskOps viewadd_task_vt;

// The default view (system-pointer memory), initialised and made current. False
// without memory.
bool xview_Create_View_Module(void);
// Frees the scene, then the default view; no view is current afterwards.
void xview_Destroy_View_Module(void);
// A view record whose bytes are all 0xA3 (not initialised); null without memory.
RavikView* xview_Alloc_View(void);
// Frees the scene, then the record (null ignored).
void xview_Free_View(RavikView* view);
// Frees every film, actor, palette and input list of the scene; sounds follow their
// keep rules.
void xview_Free_All_From_View(RavikView* view);

// Pushes the view task (phase 0), zeroes the view's frame counter, pause and single
// step and flushes input. The task's state, or null when the stack is full.
RavikViewTaskState* xviewadd_Push_Handle_View_Task(void);
RavikTaskResult viewadd_task_step(void* state);
void viewadd_task_end(void* state);
void viewadd_task_service_wait(void* state);
uint64_t viewadd_task_next_wake_delay_us(void* state);
// The erase part of the draw phase.
void xviewadd_Clear_View(void);
// The update, user and draw parts of the update phase, for rooms that run them.
void xviewadd_Update_View(int32_t frame);
void xviewadd_User_View(int32_t frame);
void xviewadd_Draw_View(int16_t refresh);
// Films, actors and system inputs with refresh 1 (no dialogs).
void xviewadd_Draw_View_Under_Dialog(void);
// Only resets the drawing clip to full size.
void xviewadd_Draw_View_Debug(void);
// The end-of-frame callback with the frame counter, when set.
void xviewadd_Update_End_View(void);
