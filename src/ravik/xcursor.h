// The software cursor: a 16x16 image with a hotspot, painted onto video over a saved
// copy of what was underneath (the save-under) and restored when it moves. Around a
// fade the cursor is put into the canvas instead, so that the fade carries it, and
// taken out again afterwards. A hide count lets nested code hide and show it; when the
// host presents the pointer itself (external presentation) the library only tracks the
// position and reports it to the render sink. Also a fixed cursor image that the
// application draws into its own 8-bit surfaces. Main thread only.
#pragma once

#include "ravik/xbm.h"

#include <cstdint>

enum : uint8_t {
    XCURSOR_POINTER = 0,
    XCURSOR_WAIT = 1,
    XCURSOR_BLANK = 2,
};

enum : uint8_t {
    XCURSOR_ON_VIDEO = 0x1,  // drawn on video: the save-under holds video pixels
    XCURSOR_IN_CANVAS = 0x2, // drawn into the canvas: the save-under holds canvas pixels
};

enum { XCURSOR_IMAGE_SIZE = 16, XCURSOR_BITMAP_SIZE = 32 };

// The fixed image for external surfaces: 16x16 values, 0 transparent, 1 dark, 2 bright.
struct RavikSoftwareCursor {
    const uint8_t* image;
    int32_t width;  // 16
    int32_t height; // 16
    uint8_t dark_index;
    uint8_t bright_index;
};

extern RavikBitmap cursor_bm_gbl;
extern RavikBitmap cursor_back_gbl;
extern int16_t cursor_show_gbl;   // hide count: 0 shown
extern int16_t cursor_enable_gbl; // 1 enabled, -1 disabled
extern int16_t curs_hot_x, curs_hot_y;
extern int16_t last_curs_x, last_curs_y;
extern uint8_t cursor_state_gbl;
extern uint8_t cur_redraw_gbl;
extern uint8_t fade_cursor_gbl;
extern uint8_t cursor_id_gbl;
extern int32_t g_cursorDisplayCount;
extern uint8_t cursor_external_presentation_gbl;
extern uint8_t cursor_module_gbl;
extern const uint8_t g_softwareCursorBitmap[16 * 16];
extern uint8_t g_softwareCursorDarkColorIndex, g_softwareCursorBrightColorIndex;

bool xcursor_Create_Cursor_Module(void);
void xcursor_Destroy_Cursor_Module(void);
// 0 pointer, 1 wait, anything else a blank image. Nothing is redrawn.
void xcursor_Set_Cursor(int16_t id);
void xcursor_Set_Cursor_HotSpot(int16_t x, int16_t y);
void xcursor_Get_Cursor_HotSpot(int16_t* x, int16_t* y);
// The cursor bitmap as a canvas, so that a room can draw its own image.
bool xcursor_Push_Cursor_Canvas(void);
void xcursor_Pop_Cursor_Canvas(void);
void xcursor_Set_Cursor_Canvas(void);
// Moves the cursor on video to the pointer position (x, y).
void xcursor_Cursor_To_Screen(int16_t x, int16_t y);
void xcursor_Draw_Cursor(int16_t x, int16_t y, bool into_canvas);
void xcursor_Erase_Cursor(bool from_canvas);
void xcursor_Show_Cursor(void);
void xcursor_Hide_Cursor(void);
void xcursor_Enable_Cursor(void);
void xcursor_Disable_Cursor(void);
void xcursor_Refresh_Cursor(void);
bool xcursor_Is_Cursor(void);         // enabled
bool xcursor_Is_Cursor_Visible(void); // hide count 0
// Around a fade: into the canvas before it, out again after it.
void xcursor_Cursor_To_Back(void);
void xcursor_Cursor_To_Front(void);
void xcursor_Cursor_From_Fade(void);
void xcursor_port_Set_External_Presentation(bool on);
int32_t xcursor_Get_Display_Count(void);
bool xcursor_Get_Software_Cursor(RavikSoftwareCursor* out);
// Draws the fixed image into an 8-bit buffer whose pitch is its width.
void xcursor_Draw_Software_Cursor_At(uint8_t* pixels, int32_t width, int32_t height, int32_t x, int32_t y);
void xcursor_Draw_Software_Cursor_To_Surface(uint8_t* pixels, int32_t width, int32_t height);
// Chooses the dark and bright indices from 256 RGB triples.
void xcursor_Select_Contrast_Colors(const uint8_t* palette);
// Reports the cursor to the render sink.
void xcursor_emit_render_state(void);
const uint8_t* xcursor_get_bitmap(int32_t* width, int32_t* height);
