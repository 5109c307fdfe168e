/*
 * Keeps the scroll position, frame, depth range, tracking and erase or copy flags of four views
 * held together in one RavikView. The functions work on whichever object view_gbl points to, so
 * xview_Set_Current_View must come first; xview_Init_View is the exception and fills the object it
 * is given. Per-view calls go through at(), which turns a bad index or a missing current view into
 * null. Motion runs from xview_Move_View, which either adds the speed or calls xview_Track_View to
 * step towards the tracked actor.
 */
#include "ravik/xview.h"

#include "ravik/xactor.h"
#include "ravik/xcanvas.h"

RavikView* view_gbl = nullptr;
RavikView* view_default_gbl = nullptr;

namespace {

// A step of at most `limit` either way (a negative limit counts as its size).
int16_t limit_step(int16_t delta, int16_t limit)
{
    // Widened to 32 bits because the size of -32768 does not fit in 16. A limit of 0 gives a step
    // of 0, which holds the view still on that axis.
    int32_t l = limit < 0 ? -int32_t(limit) : limit;
    if (delta > l)
        return int16_t(l);
    if (delta < -l)
        return int16_t(-l);
    return delta;
}

// The current view when the index names one of its four views. An index outside 0..3
// would reach past the per-view arrays, so it names nothing.
RavikView* at(int16_t view) { return view >= 0 && view < XVIEW_MAX_VIEWS ? view_gbl : nullptr; }

} // namespace

// Does not make the view current. The canvas bounds are read once, for view 0's frame and the
// full-view clip, so a later change of canvas is not followed by either.
void xview_Init_View(RavikView* view)
{
    if (!view)
        return;
    RavikRect bounds;
    xcanvas_Get_Drawing_Canvas_Bounds(&bounds);
    for (int v = 0; v < XVIEW_MAX_VIEWS; v++) {
        if (v == 0) {
            view->frame[v] = bounds;
            view->z_min[v] = -32000;
            view->z_max[v] = 32000;
        } else {
            xrect_Clear_Rect(&view->frame[v]);
            // Both ends are equal and lie below view 0's range, so views 1 to 3 need a call to
            // xview_Set_View_ZPlane as well as a frame before they can show ordinary depths.
            view->z_min[v] = -32767;
            view->z_max[v] = -32767;
        }
        view->x[v] = view->y[v] = 0;
        view->speed_x[v] = view->speed_y[v] = 0;
        xrect_Clear_Rect(&view->tracking_frame[v]);
        view->tracked_actor[v] = nullptr;
        view->tracking_max_vel_x[v] = view->tracking_max_vel_y[v] = 0;
        view->tracking_active[v] = 0;
        view->tracking_offset_x[v] = view->tracking_offset_y[v] = 0;
        view->flags[v] = XVIEW_FLAG_ERASE | XVIEW_FLAG_COPY;
    }
    view->full_view_clip = bounds;
    view->frame_counter = 0;
    view->update_function = nullptr;
    view->refresh = 0;
    view->global_erase = 1;
    view->paused = 0;
    view->single_step = 0;
}

// Only the pointer is kept, so the object must outlive its time as the current view. Null is
// accepted and turns the other calls into no-ops or zero answers.
void xview_Set_Current_View(RavikView* view) { view_gbl = view; }
RavikView* xview_Get_Current_View(void) { return view_gbl; }

// Converts scene coordinates to coordinates relative to the view's top-left, in place: with the
// view at x = 100, a point at 130 becomes 30. Either pointer may be null, and without a view the
// values stay as they were.
void xview_Origin_To_View(int16_t view, int16_t* x, int16_t* y)
{
    if (!at(view))
        return;
    if (x)
        *x = int16_t(*x - at(view)->x[view]);
    if (y)
        *y = int16_t(*y - at(view)->y[view]);
}

void xview_View_To_Origin(int16_t view, int16_t* x, int16_t* y)
{
    if (!at(view))
        return;
    if (x)
        *x = int16_t(*x + at(view)->x[view]);
    if (y)
        *y = int16_t(*y + at(view)->y[view]);
}

void xview_Set_View_Frame(int16_t view, const RavikRect* rect)
{
    if (at(view) && rect)
        at(view)->frame[view] = *rect;
}

void xview_Get_View_Frame(int16_t view, RavikRect* rect)
{
    if (!rect)
        return;
    if (at(view))
        *rect = at(view)->frame[view];
    else
        xrect_Clear_Rect(rect);
}

bool xview_Get_View_Clip_Frame(int16_t view, RavikRect* out)
{
    if (!out)
        return false;
    if (!at(view)) {
        xrect_Clear_Rect(out);
        return false;
    }
    const RavikRect& f = at(view)->frame[view];
    const RavikRect& c = at(view)->full_view_clip;
    // The intersection takes the larger left and top and the smaller right and bottom.
    out->left = f.left > c.left ? f.left : c.left;
    out->top = f.top > c.top ? f.top : c.top;
    out->right = f.right < c.right ? f.right : c.right;
    out->bottom = f.bottom < c.bottom ? f.bottom : c.bottom;
    // A frame of 0 to 100 against a clip of 200 to 300 gives left 200 and right 100. Pulling right
    // back to 200 hands the caller an empty rectangle instead of an inverted one, and bottom gets
    // the same treatment.
    if (out->right < out->left) {
        out->right = out->left;
        if (out->bottom < out->top)
            out->bottom = out->top;
        return false;
    }
    if (out->bottom < out->top)
        out->bottom = out->top;
    return out->left < out->right && out->top < out->bottom;
}

void xview_Set_Full_View_Clip_Frame(const RavikRect* rect)
{
    if (view_gbl && rect)
        view_gbl->full_view_clip = *rect;
}

void xview_Get_Full_View_Clip_Frame(RavikRect* rect)
{
    if (!rect)
        return;
    if (view_gbl)
        *rect = view_gbl->full_view_clip;
    else
        xrect_Clear_Rect(rect);
}

// Undoes xview_Set_Full_View_Clip_Frame by reading the drawing canvas bounds afresh, so it also
// picks up a canvas changed since xview_Init_View.
void xview_Restore_Full_View_Clip_Frame(void)
{
    if (view_gbl)
        xcanvas_Get_Drawing_Canvas_Bounds(&view_gbl->full_view_clip);
}

void xview_Set_View_ZPlane(int16_t view, int16_t z_min, int16_t z_max)
{
    if (!at(view))
        return;
    at(view)->z_min[view] = z_min;
    at(view)->z_max[view] = z_max;
}

void xview_Get_View_ZPlane(int16_t view, int16_t* z_min, int16_t* z_max)
{
    if (z_min)
        *z_min = at(view) ? at(view)->z_min[view] : 0;
    if (z_max)
        *z_max = at(view) ? at(view)->z_max[view] : 0;
}

void xview_Set_View_Pos(int16_t view, int16_t x, int16_t y)
{
    if (!at(view))
        return;
    at(view)->x[view] = x;
    at(view)->y[view] = y;
}

void xview_Get_View_Pos(int16_t view, int16_t* x, int16_t* y)
{
    if (x)
        *x = at(view) ? at(view)->x[view] : 0;
    if (y)
        *y = at(view) ? at(view)->y[view] : 0;
}

void xview_Set_View_Speed(int16_t view, int16_t x, int16_t y)
{
    if (!at(view))
        return;
    at(view)->speed_x[view] = x;
    at(view)->speed_y[view] = y;
}

void xview_Get_View_Speed(int16_t view, int16_t* x, int16_t* y)
{
    if (x)
        *x = at(view) ? at(view)->speed_x[view] : 0;
    if (y)
        *y = at(view) ? at(view)->speed_y[view] : 0;
}

// Keeps the actor pointer, so the actor must stay valid while it is tracked. A null tracking_frame
// leaves the previous one in force. The offset is overwritten here, so a custom one has to be set
// with xview_Set_Tracking_Offset after this call.
void xview_Track_Actor(int16_t view, RavikActor* actor, const RavikRect* tracking_frame, int16_t max_vel_x,
                       int16_t max_vel_y)
{
    if (!at(view))
        return;
    at(view)->tracked_actor[view] = actor;
    if (tracking_frame)
        at(view)->tracking_frame[view] = *tracking_frame;
    at(view)->tracking_max_vel_x[view] = max_vel_x;
    at(view)->tracking_max_vel_y[view] = max_vel_y;
    int16_t w = 0, h = 0;
    if (actor)
        xactor_Get_Actor_Size(actor, &w, &h);
    at(view)->tracking_offset_x[view] = int16_t(w >> 1);
    at(view)->tracking_offset_y[view] = int16_t(h >> 1);
    // Switched on even for a null actor; xview_Track_View then returns early, and the view stands
    // still because xview_Move_View no longer applies its speed.
    at(view)->tracking_active[view] = 1;
}

void xview_Activate_Tracking(int16_t view)
{
    if (at(view))
        at(view)->tracking_active[view] = 1;
}

// The actor, frame and limits are kept, so xview_Activate_Tracking resumes with them, and a direct
// call to xview_Track_View still moves the view.
void xview_Deactivate_Tracking(int16_t view)
{
    if (at(view))
        at(view)->tracking_active[view] = 0;
}

void xview_Set_Tracking_Frame(int16_t view, const RavikRect* rect)
{
    if (at(view) && rect)
        at(view)->tracking_frame[view] = *rect;
}

void xview_Get_Tracking_Frame(int16_t view, RavikRect* rect)
{
    if (!rect)
        return;
    if (at(view))
        *rect = at(view)->tracking_frame[view];
    else
        xrect_Clear_Rect(rect);
}

void xview_Set_Tracking_Max_Vel(int16_t view, int16_t x, int16_t y)
{
    if (!at(view))
        return;
    at(view)->tracking_max_vel_x[view] = x;
    at(view)->tracking_max_vel_y[view] = y;
}

void xview_Get_Tracking_Max_Vel(int16_t view, int16_t* x, int16_t* y)
{
    if (x)
        *x = at(view) ? at(view)->tracking_max_vel_x[view] : 0;
    if (y)
        *y = at(view) ? at(view)->tracking_max_vel_y[view] : 0;
}

void xview_Set_Tracking_Offset(int16_t view, int16_t x, int16_t y)
{
    if (!at(view))
        return;
    at(view)->tracking_offset_x[view] = x;
    at(view)->tracking_offset_y[view] = y;
}

void xview_Get_Tracking_Offset(int16_t view, int16_t* x, int16_t* y)
{
    if (x)
        *x = at(view) ? at(view)->tracking_offset_x[view] : 0;
    if (y)
        *y = at(view) ? at(view)->tracking_offset_y[view] : 0;
}

void xview_Track_View(int16_t view, bool immediate)
{
    if (!at(view) || !at(view)->tracked_actor[view])
        return;
    RavikView* v = at(view);
    int16_t ax = 0, ay = 0, fx = 0, fy = 0;
    xactor_Get_Actor_Pos(v->tracked_actor[view], &ax, &ay, &fx, &fy);
    const RavikRect& frame = v->frame[view];
    int16_t half_w = int16_t(int16_t(frame.right - frame.left) >> 1);
    int16_t half_h = int16_t(int16_t(frame.bottom - frame.top) >> 1);
    // Aims to put the actor's centre in the middle of the frame. For an actor at 500 that is 40
    // wide and a frame 320 wide, the target is 500 - 160 + 20 = 360.
    int16_t tx = int16_t(ax - half_w + v->tracking_offset_x[view]);
    int16_t ty = int16_t(ay - half_h + v->tracking_offset_y[view]);
    // Clipping the target before the step makes the view slow to a stop at the tracking frame's
    // edge. A view that starts outside still comes back by limited steps.
    xrect_Clip_Point_To_Rect(&v->tracking_frame[view], &tx, &ty);
    if (immediate) {
        v->x[view] = tx;
        v->y[view] = ty;
        return;
    }
    // With the view at 350, a target of 360 and a largest step of 4, x becomes 354; the last step
    // is shortened so the view lands exactly on the target.
    v->x[view] = int16_t(v->x[view] + limit_step(int16_t(tx - v->x[view]), v->tracking_max_vel_x[view]));
    v->y[view] = int16_t(v->y[view] + limit_step(int16_t(ty - v->y[view]), v->tracking_max_vel_y[view]));
}

// Does not look at paused or change frame_counter, so a caller that honours the pause has to
// decide whether to call this.
void xview_Move_View(void)
{
    if (!view_gbl)
        return;
    for (int16_t v = 0; v < XVIEW_MAX_VIEWS; v++) {
        if (view_gbl->tracking_active[v]) {
            xview_Track_View(v, false);
        } else {
            view_gbl->x[v] = int16_t(view_gbl->x[v] + view_gbl->speed_x[v]);
            view_gbl->y[v] = int16_t(view_gbl->y[v] + view_gbl->speed_y[v]);
        }
    }
}

void xview_Set_View_Update_Function(RavikViewUpdateFunction fn)
{
    if (view_gbl)
        view_gbl->update_function = fn;
}

void xview_Get_View_Update_Function(RavikViewUpdateFunction* out)
{
    if (out)
        *out = view_gbl ? view_gbl->update_function : nullptr;
}

void xview_Clear_View_Update_Function(void) { xview_Set_View_Update_Function(nullptr); }

// Only raises the request; drawing happens elsewhere, and nothing here lowers it again except
// xview_Init_View.
void xview_Refresh_View(void)
{
    if (view_gbl)
        view_gbl->refresh = 1;
}

// Reports the view's own flag alone, so it can be false while global_erase is set.
bool xview_Is_View_Erase(int16_t view) { return at(view) && (at(view)->flags[view] & XVIEW_FLAG_ERASE); }

void xview_Enable_View_Erase(int16_t view)
{
    if (at(view))
        at(view)->flags[view] |= XVIEW_FLAG_ERASE;
}

void xview_Disable_View_Erase(int16_t view)
{
    // The complement is computed as an int, so it is cast back to the 16-bit width of the flags.
    if (at(view))
        at(view)->flags[view] &= uint16_t(~XVIEW_FLAG_ERASE);
}

void xview_Enable_Global_View_Erase(void)
{
    if (view_gbl)
        view_gbl->global_erase = 1;
}

void xview_Disable_Global_View_Erase(void)
{
    if (view_gbl)
        view_gbl->global_erase = 0;
}

// Sets the global switch and all four per-view flags together, so turning global erase off later
// leaves each view still erasing its own frame.
void xview_Enable_All_View_Erase(void)
{
    if (!view_gbl)
        return;
    view_gbl->global_erase = 1;
    for (int16_t v = 0; v < XVIEW_MAX_VIEWS; v++)
        xview_Enable_View_Erase(v);
}

void xview_Disable_All_View_Erase(void)
{
    if (!view_gbl)
        return;
    view_gbl->global_erase = 0;
    for (int16_t v = 0; v < XVIEW_MAX_VIEWS; v++)
        xview_Disable_View_Erase(v);
}

bool xview_Is_View_Copy(int16_t view) { return at(view) && (at(view)->flags[view] & XVIEW_FLAG_COPY); }

void xview_Enable_View_Copy(int16_t view)
{
    if (at(view))
        at(view)->flags[view] |= XVIEW_FLAG_COPY;
}

void xview_Disable_View_Copy(int16_t view)
{
    if (at(view))
        at(view)->flags[view] &= uint16_t(~XVIEW_FLAG_COPY);
}

int32_t xview_Get_View_Time(void) { return view_gbl ? view_gbl->frame_counter : 0; }
