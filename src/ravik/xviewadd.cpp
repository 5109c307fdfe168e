/*
 * Moves scene rectangles into a view's frame on the screen, keeps the default view record and runs
 * the frame loop as a task. A frame goes from update and draw to a wait for the frame budget, then
 * through the fade task to presenting, and the phase in the task state carries it from step to
 * step. A pending sub-dialog can cut in after the update or after presenting; its handler then
 * runs before the next update. The parts share view_gbl, which holds the frame counter, the pause
 * flag and the refresh flag.
 */
#include "ravik/xviewadd.h"

#include "ravik/ravik_host.h"
#include "ravik/xactor.h"
#include "ravik/xcanvas.h"
#include "ravik/xdirty.h"
#include "ravik/xerror.h"
#include "ravik/xfilm.h"
#include "ravik/xinpcall.h"
#include "ravik/xinput.h"
#include "ravik/xio.h"
#include "ravik/xmem.h"
#include "ravik/xpal.h"
#include "ravik/xpalcycle.h"
#include "ravik/xsound.h"
#include "ravik/xtimer.h"
#include "ravik/xvesa.h"
#include "ravik/xview.h"

bool xviewadd_Clip_Object_To_View(int16_t view, int16_t z, const RavikRect* rect, RavikRect* moved,
                                  RavikRect* clipped)
{
    if (!view_gbl || !rect || view < 0 || view >= XVIEW_MAX_VIEWS)
        return false;
    // An early false leaves moved and clipped unwritten; a false from an empty clip at the end
    // still fills both.
    if (z < view_gbl->z_min[view] || z > view_gbl->z_max[view])
        return false;
    RavikRect m = *rect;
    const RavikRect& f = view_gbl->frame[view];
    // The shift is the frame's origin minus the view's position: with frame left 10 and view x
    // 100, a rectangle at 120 moves by -90 to 30.
    xrect_Offset_Rect(&m, int16_t(f.left - view_gbl->x[view]), int16_t(f.top - view_gbl->y[view]));
    RavikRect c = m;
    RavikRect clip;
    xview_Get_View_Clip_Frame(view, &clip);
    bool any = xrect_Clip_Rect(&c, &clip) != 0;
    if (moved)
        *moved = m;
    if (clipped)
        *clipped = c;
    return any;
}

// ---------------------------------------------------------------------------------
// The view module

void xview_Free_All_From_View(RavikView* view)
{
    (void)view;  // the scene's objects live in the library's lists, not in the record
    // These calls work on the library's lists alone, so a null view is fine here; viewadd_task_end
    // relies on that.
    xfilm_Free_Films(xfilm_Ask_Film_List());
    xactor_Free_Actors(xactor_Ask_Actor_List());
    xpal_Free_Palettes(xpal_Ask_Palette_List());
    xinput_Free_Input_Lists();
    xsound_Free_Sounds(xsound_Ask_Sound_List());
}

bool xview_Create_View_Module(void)
{
    RavikView* view = xview_Alloc_View();
    if (!view)
        return false;
    view_default_gbl = view;
    // The allocated bytes are not initialised, so the record is set up before it becomes current.
    xview_Init_View(view);
    xview_Set_Current_View(view);
    return true;
}

void xview_Destroy_View_Module(void)
{
    RavikView* view = view_default_gbl;
    view_default_gbl = nullptr;
    if (view)
        xview_Free_View(view);
    xview_Set_Current_View(nullptr);
}

RavikView* xview_Alloc_View(void)
{
    return static_cast<RavikView*>(xmemptr_Alloc_System_Pointer(sizeof(RavikView)));
}

void xview_Free_View(RavikView* view)
{
    if (!view)
        return;
    xview_Free_All_From_View(view);
    // Both globals are cleared before the memory goes, so neither keeps pointing at a freed
    // record.
    if (view_gbl == view)
        xview_Set_Current_View(nullptr);
    if (view_default_gbl == view)
        view_default_gbl = nullptr;
    xmemptr_Free_System_Pointer(view);
}

// ---------------------------------------------------------------------------------
// The view task

const RavikTaskOps viewadd_task_vt = {viewadd_task_step, viewadd_task_end, viewadd_task_service_wait,
                                      viewadd_task_next_wake_delay_us};

static bool view_paused(void) { return view_gbl && view_gbl->paused; }
static int32_t view_time(void) { return view_gbl ? view_gbl->frame_counter : 0; }

RavikViewTaskState* xviewadd_Push_Handle_View_Task(void)
{
    auto* state = static_cast<RavikViewTaskState*>(ravik_task_push(&viewadd_task_vt));
    if (!state)
        return nullptr;
    state->phase = RAVIK_VIEW_UPDATE;
    state->sub_context = nullptr;
    state->sub_handler = nullptr;
    if (view_gbl) {
        view_gbl->frame_counter = 0;
        view_gbl->paused = 0;
        view_gbl->single_step = 0;
    }
    xio_Flush_Input();
    return state;
}

void xviewadd_Update_View(int32_t frame)
{
    xview_Move_View();
    xinput_Update_System_Inputs();
    xtimer_Often();
    xfilm_Update_Films(frame);
    xtimer_Often();
    xactor_Update_Actors(frame);
    xtimer_Often();
}

void xviewadd_User_View(int32_t frame)
{
    xinput_User_System_Inputs(frame);
    xtimer_Often();
    xfilm_User_Films(frame);
    // The plane checks come after the user pass of the same kind, so they see what that pass
    // changed.
    xfilm_Check_Film_ZPlanes();
    xtimer_Often();
    xactor_User_Actors(frame);
    xactor_Check_Actor_ZPlanes();
    xtimer_Often();
    xsound_User_Sounds(frame);
    ravik_host_frontend_audio_pump();
    xsound_Free_User_Sounds(xsound_Ask_Sound_List());
    xtimer_Often();
}

void xviewadd_Clear_View(void)
{
    if (!view_gbl)
        return;
    // A global erase covers full_view_clip in one go, so the pass over the single views is
    // skipped.
    if (view_gbl->global_erase) {
        xcanvas_Erase_Canvas_Rect(&view_gbl->full_view_clip);
        xtimer_Often();
        return;
    }
    for (int16_t v = 0; v < XVIEW_MAX_VIEWS; v++) {
        if (!xview_Is_View_Erase(v))
            continue;
        RavikRect clip;
        if (xview_Get_View_Clip_Frame(v, &clip))
            xcanvas_Erase_Canvas_Rect(&clip);
        xtimer_Often();
    }
}

void xviewadd_Draw_View(int16_t refresh)
{
    if (refresh)
        xdirty_Max_Dirty_List();
    xfilm_Draw_Films(refresh);
    xtimer_Often();
    xactor_Draw_Actors(refresh);
    xtimer_Often();
    xinput_Draw_System_Inputs(refresh);
    xtimer_Often();
    xdialog_Draw_System_Dialogs(refresh);
    xtimer_Often();
    // One draw uses up the refresh request; later frames draw with 0 until something sets it
    // again.
    if (view_gbl)
        view_gbl->refresh = 0;
    xcanvas_Max_Drawing_Canvas_Clip();
}

void xviewadd_Draw_View_Under_Dialog(void)
{
    xfilm_Draw_Films(1);
    xtimer_Often();
    xactor_Draw_Actors(1);
    xtimer_Often();
    xinput_Draw_System_Inputs(1);
    xtimer_Often();
}

void xviewadd_Draw_View_Debug(void) { xcanvas_Max_Drawing_Canvas_Clip(); }

void xviewadd_Update_End_View(void)
{
    if (view_gbl && view_gbl->update_function)
        view_gbl->update_function(uint32_t(view_gbl->frame_counter));
}

RavikTaskResult viewadd_task_step(void* raw)
{
    auto* state = static_cast<RavikViewTaskState*>(raw);
    // Checked in each phase, so a stop takes effect at the next step, even during the frame wait.
    if (!xerror_Is_Ravik_Running())
        return RAVIK_TASK_DONE;
    switch (state->phase) {
    case RAVIK_VIEW_WAIT:
        if (xtimer_Frame_Budget_Pending())
            return RAVIK_TASK_WAITING;
        xtimer_Commit_Frame();
        xcanvas_Push_Fade_Screen_To_Video_Task(false);
        state->phase = RAVIK_VIEW_PRESENT;
        return RAVIK_TASK_AGAIN;
    case RAVIK_VIEW_PRESENT:
        // Reached once the fade task pushed above has ended.
        if (!view_paused()) {
            // While paused, the frame number, the palette cycling and the end callback stand
            // still, yet the picture is still drawn and presented.
            xpal_Cycle_Screen();
            xviewadd_Update_End_View();
            if (view_gbl)
                view_gbl->frame_counter++;
        }
        if (ravik_port_Uses_Platform_Video())
            ravik_port_Present_Platform_Video();
        // A sub-dialog goes on top of this task, so AFTER_SUB is the first phase to run when
        // control comes back.
        state->phase = xdialog_Try_Push_Pending_Sub_Dialog(&state->sub_handler, &state->sub_context)
                           ? RAVIK_VIEW_AFTER_SUB
                           : RAVIK_VIEW_UPDATE;
        return RAVIK_TASK_PRESENTED;
    case RAVIK_VIEW_AFTER_SUB:
        xdialog_Invoke_Sub_Handler(state->sub_handler, state->sub_context);
        state->sub_handler = nullptr;
        state->sub_context = nullptr;
        state->phase = RAVIK_VIEW_UPDATE;
        return RAVIK_TASK_AGAIN;
    default:
        break;
    }
    // The update phase has no case of its own and arrives here through the default branch.
    xio_Poll_Input();
    if (!view_paused()) {
        xviewadd_Update_View(view_time());
        xviewadd_User_View(view_time());
    }
    if (xdialog_Try_Push_Pending_Sub_Dialog(&state->sub_handler, &state->sub_context)) {
        // The dialog runs above; drawing waits until it has closed.
        state->phase = RAVIK_VIEW_AFTER_SUB;
        // The frame counter moves only in the present phase, so the update after the dialog gets
        // the same frame number again.
        return RAVIK_TASK_AGAIN;
    }
    xviewadd_Clear_View();
    xviewadd_Draw_View(view_gbl ? view_gbl->refresh : 1);
    state->phase = RAVIK_VIEW_WAIT;
    return RAVIK_TASK_AGAIN;
}

void viewadd_task_end(void* raw)
{
    (void)raw;
    xinpcall_Clear_Active_Input();
    xview_Free_All_From_View(view_gbl);
    // The view record outlives the task, so it is initialised again rather than freed.
    if (view_gbl)
        xview_Init_View(view_gbl);
    xpal_Stop_All_Cycles();
}

void viewadd_task_service_wait(void* raw)
{
    auto* state = static_cast<RavikViewTaskState*>(raw);
    // Input is polled here during the frame wait alone, the one phase whose step can return
    // RAVIK_TASK_WAITING.
    if (state->phase == RAVIK_VIEW_WAIT)
        xio_Poll_Fast_Input();
}

uint64_t viewadd_task_next_wake_delay_us(void* raw)
{
    auto* state = static_cast<RavikViewTaskState*>(raw);
    if (state->phase == RAVIK_VIEW_UPDATE || state->phase == RAVIK_VIEW_WAIT) {
        int64_t delay = xtimer_Next_Frame_Delay_Us();
        // A negative delay is mapped before the cast, which would otherwise turn it into a huge
        // unsigned wait.
        return delay < 0 ? RAVIK_TASK_NO_DELAY : uint64_t(delay);
    }
    return 0;
}
