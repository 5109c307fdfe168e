/*
 * Brings finished frames to video through a resumable task and advances any pending wipe or colour
 * fade while doing so. The start functions only fill the shared fade record; a pushed task then
 * works through that record in phases: colour, full wipe or per-view pass, frame end and, for
 * locked tasks, a wait for the retrace. An unlocked transition moves one step per task, while a
 * locked one stretches the task so that it runs to its end inside it. Separate functions answer
 * whether a wipe is active and report the colour fade to the renderer.
 */
#include "ravik/xfade.h"

#include "ravik/ravik_render.h"
#include "ravik/xcanvas.h"
#include "ravik/xcursor.h"
#include "ravik/xdirty.h"
#include "ravik/xerror.h"
#include "ravik/xmem.h"
#include "ravik/xpal.h"
#include "ravik/xpalcycle.h"
#include "ravik/xview.h"
#include "ravik/xvesa.h"

#include <cstring>

RavikFade* fade_gbl = nullptr;
int16_t fade_module_gbl = 0;
int32_t fade_present_serial_gbl = 0;

namespace {

// Sampled when a colour fade starts, so the reported shape of a type 5 fade does not change
// halfway if the scene transition state does.
uint8_t s_fade_is_scene_transition = 0;

enum : int32_t {
    kPhaseColour = 0,
    kPhaseFullWipe = 1,
    kPhaseViews = 2,
    kPhaseFrameEnd = 3,
    kPhaseRetrace = 4,
};

// Without the module the fade task still copies frames; it just finds no transition.
RavikFade* record(void)
{
    static RavikFade s_none;
    if (fade_gbl)
        return fade_gbl;
    memset(&s_none, 0, sizeof s_none);
    return &s_none;
}

void present(void)
{
    // Only a present that reports success moves the serial. The task stages compare it before and
    // after their work to decide whether to pause.
    if (ravik_port_Present_Platform_Video())
        fade_present_serial_gbl++;
}

// x * 256 / d as a 16-bit step fraction, never 0. A length of 0 or below has no
// fraction of its own: it goes straight to the end.
int16_t frac(int32_t x, int32_t d)
{
    // Step 8 of 16 gives 128, and the last step gives 256, the full way.
    int16_t f = d > 0 ? int16_t(x * 256 / d) : int16_t(256);
    return f == 0 ? int16_t(1) : f;
}

// extent * s / n truncated toward zero (n is positive).
int16_t part(int32_t extent, int32_t s, int32_t n) { return int16_t(extent * s / n); }

void start_color_fade(int16_t color_type, int16_t keep_destination, int16_t length, int16_t delay, int16_t lock)
{
    if (!fade_gbl)
        return;
    fade_gbl->color_type = uint8_t(color_type);
    xpal_Screen_To_Src_Palette(0, 0, 255);
    // Without keep_destination, source and destination both start as the current screen colours. A
    // caller that has already prepared the destination must pass non-zero or it is overwritten.
    if (!keep_destination)
        xpal_Screen_To_Dest_Palette(0, 0, 255);
    fade_gbl->color_delay = delay;
    fade_gbl->color_lock = lock;
    fade_gbl->color_length = length;
    fade_gbl->color_step = 0;
    s_fade_is_scene_transition = ravik_render_is_scene_transition() ? 1 : 0;
}

// Whether a wipe runs in this task frame. On a task's first frame a pending delay is
// counted down instead; on later frames only a locked wipe with no delay runs.
bool wipe_runs(int16_t* delay, int16_t lock, int32_t current, int32_t start)
{
    // A delay of 2 skips the first frames of two tasks, going to 1 and then 0, and an unlocked
    // wipe starts with the third task. A locked wipe whose delay reaches 0 here can already start
    // on the next frame of the same task, if there is one.
    if (current == start) {
        if (*delay != 0) {
            (*delay)--;
            return false;
        }
        return true;
    }
    return *delay == 0 && lock != 0;
}

// Steps 3-4 of the wipe stage for a computed shape.
void copy_wipe(const RavikRect* out, int16_t wipe_type, int16_t result, int16_t x, int16_t y)
{
    // Types above 3 copy a computed portion to its own place on video and do not call present(),
    // so they leave the serial alone. Types up to 3 copy in place and present at once, which makes
    // the calling stage pause.
    if (wipe_type > 3) {
        if (result == 0)
            xcanvas_Copy_Screen_Portion_To_Video(out, x, y);
        xdirty_Swap_Dirty_List(true);
        return;
    }
    xcanvas_Copy_Dirty_Screen_To_Video(out);
    present();
}

int32_t lock_time_for(int32_t now)
{
    RavikFade* f = record();
    if (f->full_type != 0 && f->full_delay == 0) {
        // A full wipe that is ready to run cancels every per-view wipe, so this calculation
        // changes the record.
        for (int v = 0; v < XFADE_VIEWS; v++)
            f->view_type[v] = 0;
        return f->full_lock ? now + f->full_length : now;
    }
    int32_t lock_time = now;
    for (int v = 0; v < XFADE_VIEWS; v++) {
        // The longest ready, locked view wins: at time 100, lengths 16 and 32 give a lock time of
        // 132. Delayed or unlocked wipes do not stretch the task.
        if (f->view_type[v] != 0 && f->view_delay[v] == 0 && f->view_lock[v] != 0 &&
            now + f->view_length[v] > lock_time)
            lock_time = now + f->view_length[v];
    }
    return lock_time;
}

// The comparison is strict because the frame at lock_time still runs. A locked wipe of length 32
// started at 100 uses frames 100 to 132, which are steps 0 to 32.
bool past_lock(const RavikFadeTaskState* t) { return t->current_time > t->lock_time; }

// Stage D. Returns the step result, or -1 to go on with stage A in the same step.
int32_t frame_end(RavikFadeTaskState* t)
{
    t->current_time++;
    if (t->locked) {
        if (t->current_time <= t->lock_time) {
            // The next frame of a locked task has to wait for the retrace; without this phase all
            // its steps would run without pacing.
            t->phase = kPhaseRetrace;
            return RAVIK_TASK_AGAIN;
        }
        t->phase = kPhaseColour;
        return RAVIK_TASK_DONE;
    }
    t->phase = kPhaseColour;
    // For an unlocked task the push leaves lock_time equal to the start time, so the first
    // increment already finishes it.
    return t->current_time <= t->lock_time ? -1 : RAVIK_TASK_DONE;
}

// Stage C, resumable at t->next_view. Returns a result, or -1 when the pass is done.
int32_t views_stage(RavikFadeTaskState* t)
{
    RavikFade* f = record();
    t->phase = kPhaseViews;
    while (t->next_view < XFADE_VIEWS) {
        // Advanced before any work, so that a pause after this view resumes with the next one and
        // does not repeat the step.
        int16_t v = t->next_view++;
        if (!xview_Is_View_Copy(v))
            continue;
        RavikRect clip;
        xview_Get_View_Clip_Frame(v, &clip);
        xrect_Clip_Rect(&clip, &t->rect);
        bool clip_empty = xrect_Empty_Rect(&clip) != 0;
        if (f->view_type[v] == 0) {
            if (!clip_empty)
                xcanvas_Copy_Dirty_Screen_To_Video(&clip);
            continue;
        }
        // A view whose wipe is delayed, or unlocked and past the first frame, is not copied at all
        // on this frame.
        if (!wipe_runs(&f->view_delay[v], f->view_lock[v], t->current_time, t->start_time))
            continue;
        int32_t serial = fade_present_serial_gbl;
        if (!clip_empty) {
            RavikRect out;
            int16_t x = 0, y = 0;
            int16_t r = compute_wipe_rect(&out, &clip, f->view_type[v], f->view_step[v], f->view_length[v],
                                          int16_t(t->current_time != t->lock_time), &x, &y);
            if (!xrect_Empty_Rect(&out))
                copy_wipe(&out, f->view_type[v], r, x, y);
        }
        // Counts even when the clip was empty, so a hidden view's wipe still ends on time. Steps
        // run from 0 to the length inclusive, hence the test for greater than.
        f->view_step[v]++;
        if (f->view_step[v] > f->view_length[v])
            f->view_type[v] = 0;
        if (serial != fade_present_serial_gbl)
            return RAVIK_TASK_WAITING;
    }
    return -1;
}

RavikTaskResult fade_task_step(void* state)
{
    auto* t = static_cast<RavikFadeTaskState*>(state);
    if (t->phase == kPhaseRetrace) {
        // UINT64_MAX means that no retrace delay is left to wait for; any other value keeps the
        // task waiting.
        if (xpal_Next_VGA_Delay_Us() != UINT64_MAX)
            return RAVIK_TASK_WAITING;
        t->phase = kPhaseColour;
    }
    if (past_lock(t))
        return RAVIK_TASK_DONE;
    // Runs phase after phase within one call and leaves only when a stage presented, a locked
    // frame ended or the task is done.
    for (;;) {
        RavikFade* f = record();
        switch (t->phase) {
        case kPhaseColour: {
            int32_t serial = fade_present_serial_gbl;
            xfade_Fade_To_Video_Palette(t->current_time, t->start_time);
            // Set before the possible return, so the resumed task goes on with the wipe and does
            // not step the colour fade twice in one frame.
            t->phase = kPhaseFullWipe;
            if (serial != fade_present_serial_gbl)
                return RAVIK_TASK_WAITING;
            break;
        }
        case kPhaseFullWipe: {
            // A full wipe that is delayed or may not run on this frame falls through to the plain
            // copies below.
            if (f->full_type != 0 && wipe_runs(&f->full_delay, f->full_lock, t->current_time, t->start_time)) {
                int32_t serial = fade_present_serial_gbl;
                xfade_Fade_Copy_To_Video(&t->rect, f->full_type, f->full_step, f->full_length,
                                         int16_t(t->current_time != t->lock_time));
                f->full_step++;
                if (f->full_step > f->full_length)
                    f->full_type = 0;
                // As with the colour phase, moved on before pausing so that the wipe step is not
                // repeated.
                t->phase = kPhaseFrameEnd;
                if (serial != fade_present_serial_gbl)
                    return RAVIK_TASK_WAITING;
                if (past_lock(t))
                    return RAVIK_TASK_DONE;
                break;
            }
            if (t->whole) {
                if (!xrect_Empty_Rect(&t->rect))
                    xcanvas_Copy_Dirty_Screen_To_Video(&t->rect);
                t->phase = kPhaseFrameEnd;
                if (past_lock(t))
                    return RAVIK_TASK_DONE;
                break;
            }
            // The previous frame of a locked task left this at XFADE_VIEWS, which would skip every
            // view.
            t->next_view = 0;
            t->phase = kPhaseViews;
            break;
        }
        case kPhaseViews: {
            int32_t result = views_stage(t);
            if (result >= 0)
                return result;
            t->phase = kPhaseFrameEnd;
            break;
        }
        case kPhaseFrameEnd:
        default: {
            int32_t result = frame_end(t);
            if (result >= 0)
                return result;
            break;
        }
        }
    }
}

void fade_task_end(void* state)
{
    auto* t = static_cast<RavikFadeTaskState*>(state);
    if (t->cursor_mode == XFADE_CURSOR_TO_FRONT)
        xcursor_Cursor_To_Front();
    else if (t->cursor_mode == XFADE_CURSOR_FROM_FADE)
        xcursor_Cursor_From_Fade();
    if (t->refresh)
        xview_Refresh_View();
}

uint64_t fade_task_next_wake_delay_us(void* state)
{
    auto* t = static_cast<RavikFadeTaskState*>(state);
    // Only the retrace phase has a time to wake at; a pause after a present asks for no delay.
    return t->phase == kPhaseRetrace ? xpal_Next_VGA_Delay_Us() : RAVIK_TASK_NO_DELAY;
}

int32_t render_level(int32_t v)
{
    if (v < 0)
        v = 0;
    if (v > 256)
        v = 256;
    // Maps 0 to 256 onto 0 to 255 with rounding: 128 gives 128, and 256 gives 255.
    return (255 * v + 128) / 256;
}

} // namespace

const RavikTaskOps fade_task_vt = {fade_task_step, fade_task_end, nullptr, fade_task_next_wake_delay_us};

int16_t xfade_Create_Fade_Module(void)
{
    // A repeated call succeeds without touching the record, so transitions already running go on.
    if (fade_module_gbl)
        return 1;
    fade_gbl = static_cast<RavikFade*>(xmemptr_Alloc_Clear_System_Pointer(sizeof(RavikFade)));
    if (!fade_gbl) {
        xerror_Assert_Error("xfade.cpp", __LINE__, RAVIK_ERR_POINTER_MEMORY, 0, 0);
        return 0;
    }
    memset(fade_gbl, 0, sizeof *fade_gbl);
    fade_module_gbl = 1;
    return 1;
}

void xfade_Destroy_Fade_Module(void)
{
    if (!fade_module_gbl)
        return;
    xmemptr_Free_System_Pointer(fade_gbl);
    // Most functions here test this pointer and not the module flag, so it must not outlive the
    // record.
    fade_gbl = nullptr;
    fade_module_gbl = 0;
}

// Unlike the module's own record, this one comes from the plain allocator and is not attached to
// fade_gbl. The caller fills it before reading it and releases it with xfade_Free_Fade.
RavikFade* xfade_Alloc_Fade(void) { return static_cast<RavikFade*>(xmemptr_Alloc_System_Pointer(sizeof(RavikFade))); }

void xfade_Free_Fade(RavikFade* fade)
{
    if (fade)
        xmemptr_Free_System_Pointer(fade);
}

void xfade_Start_Fade(int16_t view, int16_t wipe_type, int16_t color_type, int16_t keep_destination, int16_t delay,
                      int16_t lock)
{
    if (!fade_gbl || view < 0 || view >= XFADE_VIEWS)
        return;
    int16_t length = xfade_Calc_Fade_Length(wipe_type);
    fade_gbl->view_type[view] = uint8_t(wipe_type);
    fade_gbl->view_delay[view] = delay;
    fade_gbl->view_lock[view] = lock;
    fade_gbl->view_length[view] = length;
    fade_gbl->view_step[view] = 0;
    // The colour fade takes over the wipe's length, delay and lock, so that both advance together.
    // An out-of-range view has already returned above, so it starts no colour fade either.
    if (color_type != 0)
        start_color_fade(color_type, keep_destination, length, delay, lock);
}

void xfade_Start_Full_Fade(int16_t wipe_type, int16_t color_type, int16_t keep_destination, int16_t delay,
                           int16_t lock)
{
    if (!fade_gbl)
        return;
    // A wipe type of 0 still gives a length of 32, so the colour fade can run alone. Per-view
    // wipes stay in the record until a task is pushed with this wipe's delay at 0.
    int16_t length = xfade_Calc_Fade_Length(wipe_type);
    fade_gbl->full_type = uint8_t(wipe_type);
    fade_gbl->full_delay = delay;
    fade_gbl->full_lock = lock;
    fade_gbl->full_length = length;
    fade_gbl->full_step = 0;
    if (color_type != 0)
        start_color_fade(color_type, keep_destination, length, delay, lock);
}

// A colour fade does not count towards the lock time. Even a locked one advances only once per
// task unless a locked wipe stretches that task.
void xfade_Start_Color_Fade(int16_t color_type, int16_t keep_destination, int16_t length, int16_t delay,
                            int16_t lock)
{
    if (color_type != 0)
        start_color_fade(color_type, keep_destination, length, delay, lock);
}

void xfade_Set_Fade_Color(int16_t r, int16_t g, int16_t b)
{
    if (!fade_gbl)
        return;
    fade_gbl->r = uint8_t(r);
    fade_gbl->g = uint8_t(g);
    fade_gbl->b = uint8_t(b);
}

int16_t xfade_Calc_Fade_Length(int16_t wipe_type)
{
    switch (wipe_type) {
    case 1:
        return 1;
    case 2:
        return 16;
    default:
        return 32;
    }
}

int16_t xfade_Push_Fade_To_Video_Screen_Task(const RavikRect* rect, int16_t whole, int16_t cursor_mode,
                                             int16_t refresh)
{
    // Pushed first: a full stack must leave the fades as they were.
    auto* t = static_cast<RavikFadeTaskState*>(ravik_task_push(&fade_task_vt));
    if (!t)
        return 0;
    int32_t now = xview_Get_View_Time();
    // This may cancel per-view wipes, which is the change a failed push must not make.
    int32_t lock_time = lock_time_for(now);
    if (rect)
        t->rect = *rect;
    else
        xrect_Clear_Rect(&t->rect);
    t->start_time = now;
    t->current_time = now;
    t->lock_time = lock_time;
    t->whole = whole;
    t->next_view = 0;
    t->locked = lock_time > now ? 1 : 0;
    t->cursor_mode = uint8_t(cursor_mode);
    // A locked task refreshes the view at its end whatever the caller asked for.
    t->refresh = (refresh || t->locked) ? 1 : 0;
    t->phase = kPhaseColour;
    return 1;
}

// Not a pure query: like a push, it clears the per-view wipes when a full wipe is ready.
void xfade_Calc_Fade_Lock_Time(int32_t* lock_time, int32_t* start_time)
{
    int32_t now = xview_Get_View_Time();
    int32_t lock = lock_time_for(now);
    if (lock_time)
        *lock_time = lock;
    if (start_time)
        *start_time = now;
}

void xfade_Fade_To_Video_Palette(int32_t current, int32_t start)
{
    RavikFade* f = fade_gbl;
    if (!f || f->color_type == 0)
        return;
    // The same rule as wipe_runs: the delay is counted only on a task's first frame, after which a
    // locked fade steps on every frame and an unlocked one only on the first.
    if (f->color_lock) {
        if (current == start) {
            if (f->color_delay != 0) {
                f->color_delay--;
                return;
            }
        } else if (f->color_delay != 0) {
            return;
        }
    } else {
        if (current != start)
            return;
        if (f->color_delay != 0) {
            f->color_delay--;
            return;
        }
    }
    int32_t s = f->color_step, n = f->color_length, h = n / 2;
    bool push = true;
    switch (f->color_type) {
    case XFADE_COLOR_CUT:
        // With a length of 32 the palette changes at step 16 alone; the other steps only count.
        push = s == h;
        if (push)
            xpal_Dest_To_Screen_Palette(0, 0, 255);
        break;
    case XFADE_COLOR_THROUGH:
        // With a length of 32, steps 0 to 15 move towards the fade colour and steps 16 to 32 away
        // from it. Step 32 passes 256, the complete destination.
        if (s < h) {
            xpal_Build_Palette_To_Mono(0, 255, frac(s, h), f->r, f->g, f->b);
        } else {
            if (s == h)
                present();
            xpal_Build_Mono_To_Palette(0, 255, frac(s - h, n - h), f->r, f->g, f->b);
        }
        break;
    case XFADE_COLOR_TO_COLOR:
        xpal_Build_Palette_To_Mono(0, 255, frac(s, n), f->r, f->g, f->b);
        break;
    case XFADE_COLOR_FROM_COLOR:
        xpal_Build_Mono_To_Palette(0, 255, frac(s, n), f->r, f->g, f->b);
        break;
    case XFADE_COLOR_TO_PALETTE:
        xpal_Build_Palette_To_Palette(0, 255, frac(s, n));
        break;
    default:
        // An unknown type leaves the palette alone but still counts its steps, so it ends like the
        // others.
        push = false;
        break;
    }
    if (push)
        xpal_Put_Screen_Palette();
    f->color_step++;
    if (f->color_step > f->color_length)
        f->color_type = 0;
}

void xfade_Fade_Copy_To_Video(const RavikRect* rect, int16_t wipe_type, int16_t step, int16_t length,
                              int16_t more_frames)
{
    if (!rect || xrect_Empty_Rect(rect))
        return;
    RavikRect out;
    int16_t x = 0, y = 0;
    int16_t r = compute_wipe_rect(&out, rect, wipe_type, step, length, more_frames, &x, &y);
    // Stops here on steps that show nothing, such as step 0 of a slide, so they neither present
    // nor swap the dirty list.
    if (xrect_Empty_Rect(&out))
        return;
    copy_wipe(&out, wipe_type, r, x, y);
}

// The result rectangle is the source region in the new picture, and x and y are the place where
// its top-left lands. Types 4 to 11 slide: the landing place differs from the source. Types 12 to
// 19 uncover the picture where it belongs, and 20 to 22 open it from the centre.
int16_t compute_wipe_rect(RavikRect* out, const RavikRect* in, int16_t wipe_type, int16_t step, int16_t length,
                          int16_t more_frames, int16_t* x, int16_t* y)
{
    RavikRect o = *in;
    int16_t T = in->top, L = in->left, B = in->bottom, R = in->right;
    int32_t W = R - L, H = B - T, s = step, n = length;
    // A wipe without a positive length has no steps to divide by: it is complete.
    if (n <= 0)
        s = n = 1;
    int16_t px = L, py = T;
    int16_t result = 0;
    // The width and height shown so far: 320 wide at step 8 of 32 gives ws = 80.
    int16_t ws = part(W, s, n), hs = part(H, s, n);
    switch (wipe_type) {
    case 2:
    case 3:
        // The whole region appears at the middle step and again on the last frame; between them
        // the result is empty. In an unlocked task more_frames is always 0, so every step copies.
        if (!(s == n / 2 || more_frames == 0))
            o.top = o.left = o.bottom = o.right = 0;
        break;
    case 4:
        // With left 0, right 320 and ws 80, columns 240 to 319 land at 0 to 79, so the picture
        // slides in from the left.
        o.left = int16_t(R - ws);
        break;
    case 5:
        o.right = int16_t(L + ws);
        // The mirror case: columns 0 to 79 land at 240 to 319.
        px = int16_t(R - ws);
        break;
    case 6:
        o.bottom = int16_t(T + hs);
        py = int16_t(B - hs);
        break;
    case 7:
        o.top = int16_t(B - hs);
        break;
    case 8:
        o.top = int16_t(B - hs);
        o.right = int16_t(L + ws);
        px = int16_t(R - ws);
        break;
    case 9:
        o.top = int16_t(B - hs);
        o.left = int16_t(R - ws);
        break;
    case 10:
        o.bottom = int16_t(T + hs);
        o.right = int16_t(L + ws);
        px = int16_t(R - ws);
        py = int16_t(B - hs);
        break;
    case 11:
        o.bottom = int16_t(T + hs);
        o.left = int16_t(R - ws);
        py = int16_t(B - hs);
        break;
    case 12:
        // Columns 0 to 79 stay where they belong, so only the edge moves.
        o.right = int16_t(L + ws);
        break;
    case 13:
        o.left = int16_t(R - ws);
        px = int16_t(R - ws);
        break;
    case 14:
        o.top = int16_t(B - hs);
        py = int16_t(B - hs);
        break;
    case 15:
        o.bottom = int16_t(T + hs);
        break;
    case 16:
        o.top = int16_t(B - hs);
        o.right = int16_t(L + ws);
        py = int16_t(B - hs);
        break;
    case 17:
        o.top = int16_t(B - hs);
        o.left = int16_t(R - ws);
        px = int16_t(R - ws);
        py = int16_t(B - hs);
        break;
    case 18:
        o.bottom = int16_t(T + hs);
        o.right = int16_t(L + ws);
        break;
    case 19:
        o.bottom = int16_t(T + hs);
        o.left = int16_t(R - ws);
        px = int16_t(R - ws);
        break;
    case 20:
    case 21:
    case 22: {
        if (wipe_type != 21) {
            // The margin left on each side: 320 wide at step 8 of 32 gives 120, showing columns
            // 120 to 199. At the last step it is 0. An odd width starts with a single column,
            // because the half is truncated.
            int16_t in_x = part(W / 2, n - s, n);
            o.left = int16_t(L + in_x);
            o.right = int16_t(R - in_x);
            px = o.left;
        }
        if (wipe_type != 20) {
            int16_t in_y = part(H / 2, n - s, n);
            o.top = int16_t(T + in_y);
            o.bottom = int16_t(B - in_y);
            py = o.top;
        }
        break;
    }
    case 23:
    case 24:
    case 25:
        // The rectangle stays whole and so passes the callers' empty test; copy_wipe then skips
        // the copy but still swaps the dirty list.
        result = 1;
        break;
    default: // 0, 1 and 26 on: a cut
        break;
    }
    if (out)
        *out = o;
    if (x)
        *x = px;
    if (y)
        *y = py;
    return result;
}

int16_t xfade_Fade_Active(void)
{
    RavikFade* f = fade_gbl;
    if (!f)
        return 0;
    if (f->full_type != 0 && f->full_delay == 0)
        return 1;
    for (int v = 0; v < XFADE_VIEWS; v++)
        if (f->view_type[v] != 0 && f->view_delay[v] == 0)
            return 1;
    return 0;
}

int16_t xfade_Trans_Fade_Active(void)
{
    RavikFade* f = fade_gbl;
    if (!f)
        return 0;
    auto shapes = [f](uint8_t type, int16_t delay, int16_t lock) {
        // Types above 3 always count. Types 1 to 3 count too, except for an unlocked one beside a
        // palette-to-palette fade.
        return type != 0 && delay == 0 && (type > 3 || f->color_type != XFADE_COLOR_TO_PALETTE || lock != 0);
    };
    if (shapes(f->full_type, f->full_delay, f->full_lock))
        return 1;
    for (int v = 0; v < XFADE_VIEWS; v++)
        if (shapes(f->view_type[v], f->view_delay[v], f->view_lock[v]))
            return 1;
    return 0;
}

int16_t xfade_Is_Fade_Step(int16_t type, int16_t delay, int16_t lock, int32_t current, int32_t start)
{
    // Covers unlocked wipes only; a pending delay counts on any frame, not just the first.
    return type != 0 && lock == 0 && (current == start || delay != 0) ? 1 : 0;
}

int16_t xfade_Is_Fade_Delay_Step(int16_t type, int16_t delay, int32_t current, int32_t start)
{
    // True on exactly the frames where wipe_runs would count the delay down.
    return type != 0 && delay != 0 && current == start ? 1 : 0;
}

void xfade_emit_render_state(void)
{
    RavikRenderFade rec;
    memset(&rec, 0, sizeof rec);
    // The record for no fade: inactive, level 255 and a zero colour. It is sent on every call, so
    // a finished fade is replaced by it.
    rec.colour = 255;
    RavikFade* f = fade_gbl;
    int32_t n = f ? f->color_length : 0;
    // A length of 0 or below never reaches the divisions by n further down.
    if (f && fade_module_gbl && f->color_type != 0 && n > 0) {
        int32_t s = f->color_step < 0 ? 0 : f->color_step > n ? n : f->color_step;
        int32_t h = n >> 1;
        int32_t level = 255;
        bool active = false, covering = false;
        uint8_t r = f->r, g = f->g, b = f->b;
        // Type 2's rule from "n = 1" on; also type 5's inside a scene transition.
        auto through = [&](bool compare_palettes) {
            active = true;
            // A length of 1 makes h zero, so it is settled before the division by h.
            if (n == 1) {
                covering = false;
                level = 255;
            } else if (compare_palettes && xpal_Compare_Src_Dest_Palette()) {
                covering = true;
                level = 0;
            } else if (s < h) {
                covering = true;
                // With n = 32 the level falls from 255 at step 0 to 128 at step 8. From step 16
                // covering is off and the level climbs from 0 back to 255 at step 32.
                level = render_level((h - s) * 256 / h);
            } else {
                covering = false;
                level = n - h <= 0 ? 255 : render_level((s - h) * 256 / (n - h));
            }
        };
        switch (f->color_type) {
        case XFADE_COLOR_TO_COLOR:
            active = true;
            covering = true;
            // The level falls as the colour takes over: 255 at step 0 of 32, 191 at step 8 and 0
            // at step 32.
            level = render_level((n - s) * 256 / n);
            break;
        case XFADE_COLOR_FROM_COLOR:
            active = true;
            covering = false;
            level = render_level(s * 256 / n);
            break;
        case XFADE_COLOR_THROUGH:
            through(true);
            break;
        case XFADE_COLOR_TO_PALETTE:
            // A destination that matches colour 0, 0, 0 is reported like a type 3 fade to that
            // colour, whatever fade colour is set.
            if (xpal_Compare_Dest_Pal_Color(0, 255, 0, 0, 0)) {
                active = true;
                covering = true;
                level = render_level((n - s) * 256 / n);
                r = g = b = 0;
            } else if (s_fade_is_scene_transition) {
                through(false);
                r = g = b = 0;
            }
            break;
        default:
            break;
        }
        if (active) {
            rec.active = 1;
            // The level sits in the low byte with r, g and b above it: level 255 with r = 63 and
            // the rest 0 gives 0x3FFF. The casts keep b's shift by 24 out of a signed int.
            rec.colour = uint32_t(level & 0xFF) | uint32_t(r) << 8 | uint32_t(g) << 16 | uint32_t(b) << 24;
            rec.covering = covering ? 1 : 0;
        }
    }
    ravik_render_fade(&rec);
}
