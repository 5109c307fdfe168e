#include "game/cockpit/festring.h"

#include "game/flight/fediskio_memory.h"
#include "game/render/vek_flight_resolution.h"


namespace {
bool large_screen(void) { return flightResolution == 257 || flightResolution == 273 || flightResolution == 511; }
} // namespace

void festring_setfontsize(int16_t type)
{
    if (type == 1) {
        curfontptr = fontptrtiny;
        fontheight = large_screen() ? 21 : 9;
        fontcharsize = large_screen() ? 170 : 20;
        fontlowercase = 1;
        fontbytes = FEDISKIO_FONT1_BYTES;
    } else if (type == 2) {
        curfontptr = fontptrmicro;
        fontheight = large_screen() ? 9 : 5;
        fontcharsize = large_screen() ? 74 : 12;
        fontlowercase = 0;
        fontbytes = FEDISKIO_FONT2_BYTES;
    } else {
        return;
    }
    fontflag = type;
    festring_state.font_size = type;
}

void festring_setbound(int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    festring_state.left = left;
    festring_state.top = top;
    festring_state.right = right;
    festring_state.bottom = bottom;
}

void festring_setbackcolor(uint8_t color) { festring_state.back_color = color; }
void festring_settextcolor(uint8_t color) { festring_state.text_color = color; }
void festring_setdropcolor(uint8_t color) { festring_state.drop_color = color; }

void festring_setcursor(int16_t x, int16_t y)
{
    festring_state.cursor_x = x;
    festring_state.cursor_y = y;
}

void festring_setautofill(uint8_t on) { festring_state.autofill = on; }
void festring_outstring(const char*) {}
void festring_outstringcenter(const char*) {}
