// The canvas: everything the library draws lands first in the 8-bit screen bitmap (or
// a pushed canvas), with an optional diff bitmap that mirrors what video already shows,
// a scratch buffer and the drawing target with its clip that every drawing routine
// uses. Also the gates that decide whether drawing is reported to the render sink.
// Main thread only.
#pragma once

#include "ravik/xbm.h"
#include "ravik/xrect.h"

#include <cstdint>

enum { XCANVAS_STACK_MAX = 4 };

extern RavikBitmap screen_bm_gbl;
extern RavikBitmap diff_bm_gbl;
extern uint8_t diff_exists_gbl;
extern uint8_t diff_used_gbl;
extern uint8_t diff_valid_gbl;
extern uint8_t* buff_gbl;
extern int16_t buff_size_gbl;
extern RavikBitmap buff_bm_gbl;
extern RavikBitmap* canvas_bm_gbl;
extern RavikBitmap* canvas_stack_bm_gbl[XCANVAS_STACK_MAX];
extern int16_t canvas_stack_size_gbl;
extern RavikBitmap* draw_bm_gbl;
extern uint8_t* draw_buff_gbl;
extern int16_t draw_w_gbl;
extern int16_t draw_h_gbl;
extern int16_t clip_left_gbl;
extern int16_t clip_top_gbl;
extern int16_t clip_right_gbl;
extern int16_t clip_bottom_gbl;
extern uint8_t canvas_module_gbl;

struct RavikCanvasBinding {
    RavikBitmap* canvas;
    RavikBitmap* draw;
    RavikRect clip; // the drawing target's clip
};

bool xcanvas_Create_Canvas_Module(int16_t scratch_size, int16_t width, int16_t height, bool with_diff);
void xcanvas_Destroy_Canvas_Module(void);
RavikBitmap* xcanvas_Get_Current_Canvas_Bitmap(void);
uint8_t* xcanvas_Ask_Buffer(int16_t* out_size);
bool xcanvas_Push_Canvas(RavikBitmap* bitmap);
bool xcanvas_Push_Bitmap_Canvas(RavikBitmap* bitmap);
bool xcanvas_Push_Buffer_Canvas(int16_t width, int16_t height);
void xcanvas_Pop_Canvas(void);
void xcanvas_Pop_Bitmap_Canvas(void);
void xcanvas_Pop_Buffer_Canvas(void);
// Swaps the screen bitmap under an empty canvas stack (surface-set switches).
bool xcanvas_Activate_Screen_Bitmap(RavikBitmap* old_bitmap, RavikBitmap* new_bitmap);
void xcanvas_Save_Binding(RavikCanvasBinding* out);
void xcanvas_Restore_Binding(const RavikCanvasBinding* binding);
void xcanvas_Set_Drawing_Canvas(void);
void xcanvas_Set_Drawing_Canvas_Bitmap(RavikBitmap* bitmap);
void xcanvas_Get_Drawing_Canvas_Bounds(RavikRect* out);
void xcanvas_Set_Drawing_Canvas_Clip(const RavikRect* rect);
void xcanvas_Get_Drawing_Canvas_Clip(RavikRect* out);
void xcanvas_Get_Raster_Clip(RavikRect* out);
void xcanvas_Max_Drawing_Canvas_Clip(void);
bool xcanvas_Clip_Rect_To_Raster(RavikRect* rect);
bool xcanvas_Clip_Rect_To_Canvas(RavikRect* rect);

// Render-sink gates.
bool xcanvas_Is_Screen_Drawing_Target(void);
void xcanvas_Set_Render_Allow_Non_Screen(bool flag);
int32_t xcanvas_Render_Emit_Target(void);
bool xcanvas_Render_Emit_Allowed(void);
void xcanvas_Set_Suppress_Text_Render(bool flag);
bool xcanvas_Render_Text_Emit_Allowed(void);

// The diff bitmap.
void xcanvas_Enable_Screen_Diff(void);
void xcanvas_Disable_Screen_Diff(void);
void xcanvas_Invalid_Screen_Diff(void);
void xcanvas_Valid_Screen_Diff(void);
bool xcanvas_Is_Screen_Diff(void);
bool xcanvas_Is_Screen_Diff_Used(void);
bool xcanvas_Is_Screen_Diff_Valid(void);
void xcanvas_Copy_Screen_To_Diff(void);
void xcanvas_Copy_Diff_To_Screen(void);
void xcanvas_Copy_Screen_Portion_To_Diff(const RavikRect* rect);
void xcanvas_Copy_Diff_Portion_To_Screen(const RavikRect* rect);

// To video.
void xcanvas_Copy_Screen_To_Video(const RavikRect* rect);
void xcanvas_Copy_Screen_Portion_To_Video(const RavikRect* rect, int16_t x, int16_t y);
// Copies this frame's dirty rectangles (merged with the previous frame's) inside the
// clip rect; the whole clip rect while a transition fade runs.
void xcanvas_Copy_Dirty_Screen_To_Video(const RavikRect* clip);
bool xcanvas_Push_Fade_Screen_To_Video_Task(bool whole);

// Drawing helpers.
void xcanvas_Erase_Canvas(void);
void xcanvas_Erase_Canvas_Rect(const RavikRect* rect);
bool xcanvas_Copy_Bitmap_To_Canvas(RavikBitmap* bitmap, int16_t x, int16_t y);
bool xcanvas_Copy_Bitmap_Clip_To_Canvas(RavikBitmap* bitmap, int16_t x, int16_t y);
bool xcanvas_Copy_Bitmap_Portion_To_Canvas(RavikBitmap* bitmap, const RavikRect* rect, int16_t x, int16_t y);
bool xcanvas_Copy_Canvas_Portion_To_Bitmap(RavikBitmap* bitmap, const RavikRect* rect, int16_t x, int16_t y);
