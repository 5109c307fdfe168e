// Fades and wipes: how a finished frame reaches video. After the view task has drawn a
// frame into the screen canvas it pushes a fade task that copies the frame to video.
// When a transition is pending the copy is shaped: a full-screen or per-view wipe shows
// only part of the new picture per step (slides, reveals, openings from the centre), and
// a colour fade moves the screen palette from the old colours through a flat colour to
// the new ones, one step per fade frame. Transitions advance only inside fade tasks and
// are paced on the palette's retrace grid; the colour fade is also reported to the
// render sink so that the remaster presentation can show the same fade. Main thread only.
#pragma once

#include "ravik/ravik_task.h"
#include "ravik/xrect.h"

#include <cstdint>

enum { XFADE_VIEWS = 4 };

// Colour fade types.
enum : uint8_t {
    XFADE_COLOR_NONE = 0,
    XFADE_COLOR_CUT = 1,          // the destination replaces the screen at the middle step
    XFADE_COLOR_THROUGH = 2,      // source to the fade colour, present, fade colour to destination
    XFADE_COLOR_TO_COLOR = 3,     // source to the fade colour
    XFADE_COLOR_FROM_COLOR = 4,   // fade colour to destination
    XFADE_COLOR_TO_PALETTE = 5,   // source to destination
};

// Cursor handling when a fade task ends.
enum : uint8_t {
    XFADE_CURSOR_TO_FRONT = 1,
    XFADE_CURSOR_FROM_FADE = 2,
};

struct RavikFade {
    uint8_t view_type[XFADE_VIEWS]; // per-view wipe, 0 = none
    int16_t view_delay[XFADE_VIEWS]; // fade tasks still to wait before the wipe starts
    int16_t view_lock[XFADE_VIEWS];  // non-zero: the wipe runs to its end inside one fade task
    int16_t view_step[XFADE_VIEWS];
    int16_t view_length[XFADE_VIEWS];
    uint8_t full_type; // full-screen wipe
    int16_t full_delay;
    int16_t full_lock;
    int16_t full_step;
    int16_t full_length;
    uint8_t color_type; // colour fade
    int16_t color_delay;
    int16_t color_lock;
    int16_t color_step;
    int16_t color_length;
    uint8_t r, g, b; // the fade colour, 6-bit
};

extern RavikFade* fade_gbl;
extern int16_t fade_module_gbl;
extern int32_t fade_present_serial_gbl; // presents made by fade code

// The state block of a fade task.
struct RavikFadeTaskState {
    RavikRect rect;      // region brought to video
    int32_t start_time;  // view time when pushed
    int32_t lock_time;   // last view time this task covers
    int32_t current_time;
    int16_t whole;       // copy the rect as one region instead of view by view
    int16_t next_view;   // 0-4, where the per-view pass resumes
    uint8_t locked;
    uint8_t cursor_mode; // XFADE_CURSOR_*
    uint8_t refresh;     // refresh the view at the end
    int32_t phase;       // 0-4
};
static_assert(sizeof(RavikFadeTaskState) <= RAVIK_TASK_STATE_SIZE, "fade task state fits the task block");

extern const RavikTaskOps fade_task_vt;

// 1; the record is zeroed. A failed allocation is the library's out-of-memory error.
int16_t xfade_Create_Fade_Module(void);
void xfade_Destroy_Fade_Module(void);
RavikFade* xfade_Alloc_Fade(void);
void xfade_Free_Fade(RavikFade* fade);

void xfade_Start_Fade(int16_t view, int16_t wipe_type, int16_t color_type, int16_t keep_destination, int16_t delay,
                      int16_t lock);
void xfade_Start_Full_Fade(int16_t wipe_type, int16_t color_type, int16_t keep_destination, int16_t delay,
                           int16_t lock);
void xfade_Start_Color_Fade(int16_t color_type, int16_t keep_destination, int16_t length, int16_t delay,
                            int16_t lock);
void xfade_Set_Fade_Color(int16_t r, int16_t g, int16_t b);
// Steps of a wipe type: 0 -> 32, 1 -> 1, 2 -> 16, others 32.
int16_t xfade_Calc_Fade_Length(int16_t wipe_type);

// Pushes a fade task over rect; 0 when the task stack is full.
int16_t xfade_Push_Fade_To_Video_Screen_Task(const RavikRect* rect, int16_t whole, int16_t cursor_mode,
                                             int16_t refresh);
void xfade_Calc_Fade_Lock_Time(int32_t* lock_time, int32_t* start_time);
// One colour fade stage for the task frame `current` of a task that started at `start`.
void xfade_Fade_To_Video_Palette(int32_t current, int32_t start);
// One full-screen wipe stage.
void xfade_Fade_Copy_To_Video(const RavikRect* rect, int16_t wipe_type, int16_t step, int16_t length,
                              int16_t more_frames);
// The part of the new picture a wipe copies at a step (out) and where its top-left lands
// on video (x, y); 1 for the wipes that copy nothing while they run.
int16_t compute_wipe_rect(RavikRect* out, const RavikRect* in, int16_t wipe_type, int16_t step, int16_t length,
                          int16_t more_frames, int16_t* x, int16_t* y);
// A wipe with no delay left is running (a colour fade alone does not count).
int16_t xfade_Fade_Active(void);
// A running wipe shapes the whole picture: the canvas copies whole regions then.
int16_t xfade_Trans_Fade_Active(void);
int16_t xfade_Is_Fade_Step(int16_t type, int16_t delay, int16_t lock, int32_t current, int32_t start);
int16_t xfade_Is_Fade_Delay_Step(int16_t type, int16_t delay, int32_t current, int32_t start);
// Reports the colour fade to the render sink (once per tick).
void xfade_emit_render_state(void);
