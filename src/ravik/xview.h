// Views: the camera of a frontend scene. Up to four view frames on the screen, each
// with its own scroll position, speed, range of visible depths and optional tracking of
// an actor; plus the frame counter (the scene's time), pause and single step, and the
// erase and copy flags that the view task and the fade task read. One view is current;
// every operation below acts on it and does nothing (or answers 0) without one.
// View indices outside 0 to 3 name no view (nothing happens, getters give 0). Main
// thread only.
#pragma once

#include "ravik/xrect.h"

#include <cstdint>

struct RavikActor;

enum {
    XVIEW_MAX_VIEWS = 4,
    XVIEW_FLAG_ERASE = 0x1, // erase the view's clip frame before drawing
    XVIEW_FLAG_COPY = 0x2,  // the fade task copies the view to video
};

// Runs at each present while the view is not paused, with the frame counter.
typedef void (*RavikViewUpdateFunction)(uint32_t frame);

struct RavikView {
    RavikRect frame[XVIEW_MAX_VIEWS];
    int16_t z_min[XVIEW_MAX_VIEWS], z_max[XVIEW_MAX_VIEWS]; // shown when z_min <= z <= z_max
    int16_t x[XVIEW_MAX_VIEWS], y[XVIEW_MAX_VIEWS];         // scene point at the frame's top-left
    int16_t speed_x[XVIEW_MAX_VIEWS], speed_y[XVIEW_MAX_VIEWS];
    RavikRect tracking_frame[XVIEW_MAX_VIEWS]; // the tracking target stays inside (inclusive)
    RavikActor* tracked_actor[XVIEW_MAX_VIEWS];
    int16_t tracking_max_vel_x[XVIEW_MAX_VIEWS], tracking_max_vel_y[XVIEW_MAX_VIEWS];
    int16_t tracking_active[XVIEW_MAX_VIEWS];
    int16_t tracking_offset_x[XVIEW_MAX_VIEWS], tracking_offset_y[XVIEW_MAX_VIEWS];
    uint16_t flags[XVIEW_MAX_VIEWS];
    RavikRect full_view_clip; // every view frame is clipped to it
    int32_t frame_counter;    // frames presented while not paused
    int16_t refresh;          // redraw everything in the next frame
    int16_t global_erase;     // erase the whole full-view clip instead of per-view frames
    int16_t paused;           // updates stop; drawing and presenting go on
    int16_t single_step;      // frames still to run before pausing again
    // Runs at each present while the view is not paused, with the frame counter before
    // it counts that frame; returns nothing. Null: none.
    RavikViewUpdateFunction update_function;
};

extern RavikView* view_gbl;         // the current view, or null
extern RavikView* view_default_gbl; // the view module's own view, or null

// View 0 covers the drawing canvas with depths -32000..32000; views 1-3 are empty and
// show no depth; no motion, no tracking, flags erase and copy; frame counter 0, global
// erase on, not paused.
void xview_Init_View(RavikView* view);
void xview_Set_Current_View(RavikView* view);
RavikView* xview_Get_Current_View(void);

void xview_Origin_To_View(int16_t view, int16_t* x, int16_t* y);
void xview_View_To_Origin(int16_t view, int16_t* x, int16_t* y);
void xview_Set_View_Frame(int16_t view, const RavikRect* rect);
void xview_Get_View_Frame(int16_t view, RavikRect* rect);
// The frame clipped to the full-view clip; false when nothing of it is left.
bool xview_Get_View_Clip_Frame(int16_t view, RavikRect* out);
void xview_Set_Full_View_Clip_Frame(const RavikRect* rect);
void xview_Get_Full_View_Clip_Frame(RavikRect* rect);
void xview_Restore_Full_View_Clip_Frame(void);
void xview_Set_View_ZPlane(int16_t view, int16_t z_min, int16_t z_max);
void xview_Get_View_ZPlane(int16_t view, int16_t* z_min, int16_t* z_max);
void xview_Set_View_Pos(int16_t view, int16_t x, int16_t y);
void xview_Get_View_Pos(int16_t view, int16_t* x, int16_t* y);
void xview_Set_View_Speed(int16_t view, int16_t x, int16_t y);
void xview_Get_View_Speed(int16_t view, int16_t* x, int16_t* y);

// Tracks the actor inside the tracking frame with the given largest step per frame;
// the offset becomes half the actor's size, so its centre is followed.
void xview_Track_Actor(int16_t view, RavikActor* actor, const RavikRect* tracking_frame, int16_t max_vel_x,
                       int16_t max_vel_y);
void xview_Activate_Tracking(int16_t view);
void xview_Deactivate_Tracking(int16_t view);
void xview_Set_Tracking_Frame(int16_t view, const RavikRect* rect);
void xview_Get_Tracking_Frame(int16_t view, RavikRect* rect);
void xview_Set_Tracking_Max_Vel(int16_t view, int16_t x, int16_t y);
void xview_Get_Tracking_Max_Vel(int16_t view, int16_t* x, int16_t* y);
void xview_Set_Tracking_Offset(int16_t view, int16_t x, int16_t y);
void xview_Get_Tracking_Offset(int16_t view, int16_t* x, int16_t* y);
// Moves the view towards its tracked actor: at once, or by at most the largest step.
void xview_Track_View(int16_t view, bool immediate);
// Every view: a tracking view follows its actor, any other moves by its speed.
void xview_Move_View(void);

void xview_Set_View_Update_Function(RavikViewUpdateFunction fn);
void xview_Get_View_Update_Function(RavikViewUpdateFunction* out);
void xview_Clear_View_Update_Function(void);
void xview_Refresh_View(void);

bool xview_Is_View_Erase(int16_t view);
void xview_Enable_View_Erase(int16_t view);
void xview_Disable_View_Erase(int16_t view);
void xview_Enable_Global_View_Erase(void);
void xview_Disable_Global_View_Erase(void);
void xview_Enable_All_View_Erase(void);
void xview_Disable_All_View_Erase(void);
bool xview_Is_View_Copy(int16_t view);
void xview_Enable_View_Copy(int16_t view);
void xview_Disable_View_Copy(int16_t view);

// The frame counter (the view's time).
int32_t xview_Get_View_Time(void);
