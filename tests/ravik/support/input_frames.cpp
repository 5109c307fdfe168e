/*
 * Drives input without a real poll by writing the library's input globals directly, and gives
 * tests a palette in which the interface colours differ.
 */
#include "ravik/support/input_frames.h"

#include "ravik/xstyle.h"
#include "ravik/xio.h"
#include "ravik/xpal.h"
#include "ravik/xremap.h"

void InputFrameSet(int16_t x, int16_t y, int16_t down, int16_t released, uint16_t key)
{
    mouse_x_gbl = x;
    mouse_y_gbl = y;
    down_button_gbl = down;
    release_button_gbl = released;
    key_gbl = key;
    // Cleared with each new frame, so InputFrameKeyTaken only sees a key taken after this call.
    ask_key_gbl = 0;
}

void InputFrameReset(void) { InputFrameSet(0, 0, 0, 0, 0); }

bool InputFrameKeyTaken(void) { return ask_key_gbl != 0; }

void InputTestGreyPalette(void)
{
    // One palette change: each change reaching the host books its own retrace slot.
    RavikPalette* greys = xpal_Alloc_Palette(0, 256);
    for (int16_t i = 0; i < 256; i++)
        xpal_Set_Palette_Index_RGB(greys, i < 64 ? i : 0, i < 64 ? i : 0, i < 64 ? i : 0, i);
    // The palette must be in place before the remap below is rebuilt from it.
    xpal_Set_Screen_Palette(greys);
    xpal_Free_Palette(greys);
    xremap_Create_Remap_Module();
    xremap_Remap_Interface();
}
