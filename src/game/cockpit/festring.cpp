/*
 * Holds the colours, window, cursor and font used for flight text and writes strings with them.
 * The setters only store values in festring_state and the shared font variables. The aligned
 * writers work out a start column from the window and the measured text width, then pass the
 * string to festring_outstring, which reads it byte by byte and hands glyphs to outchar. Window,
 * font and colours must therefore be set before a string is written. A second group of functions
 * builds names in tempstring.
 */
#include "game/cockpit/festring.h"

#include "game/flight/fediskio_memory.h"
#include "game/flight/sys2.h"
#include "game/flight/vek_flight_text.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_flight_resolution.h"

char tempstring[FESTRING_TEMP_SIZE];
char temp2string[FESTRING_TEMP_SIZE];

namespace {

bool large_screen(void) { return flightResolution == 257 || flightResolution == 273 || flightResolution == 511; }

// Colours 0-63 pass unchanged; larger ones index the table by their low byte, so 80 reads entry 80
// and 0x150 also reads entry 0x50.
uint8_t remap(uint16_t colour) { return colour > 63 ? color_remap_table[colour & 0xFF] : (uint8_t)colour; }

// Appends text to the string in buffer, keeping it within size - 1 characters.
void append(char* buffer, uint32_t size, const char* text)
{
    uint32_t n = 0;
    while (n < size && buffer[n] != 0) ++n;
    // With no NUL found in the buffer, the last byte is given up for the terminator.
    if (n >= size) n = size - 1;
    // The n + 1 test keeps room for the NUL: with size 40 the last character lands at index 38.
    // Null text adds nothing.
    for (; text && *text && n + 1 < size; ++text) buffer[n++] = *text;
    buffer[n] = 0;
}

} // namespace

void festring_setcursor(int16_t x, int16_t y)
{
    festring_state.cursor_x = x;
    festring_state.cursor_y = y;
}

void festring_setbound(int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    festring_state.left = left;
    festring_state.top = top;
    festring_state.right = right;
    festring_state.bottom = bottom;
}

uint8_t festring_settextcolor(uint16_t colour)
{
    festring_state.text_color = remap(colour);
    return festring_state.text_color;
}

void festring_setbackcolor(uint16_t colour) { festring_state.back_color = remap(colour); }
void festring_setdeepspaceback(void) { festring_state.back_color = deepspacecolor; }
void festring_setdropcolor(uint16_t colour) { festring_state.drop_color = remap(colour); }
void festring_setlinewrap(uint16_t on) { festring_state.line_wrap = (uint8_t)on; }
void festring_setautofill(uint16_t on) { festring_state.autofill = (uint8_t)on; }

void festring_setfontsize(uint8_t type)
{
    // Both are stored for an unknown type too, while the font pointer and metrics stay. The
    // metrics follow flightResolution at the time of the call.
    fontflag = type;
    festring_state.font_size = type;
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
    }
}

void festring_outstring(const char* text)
{
    if (!text) return;
    for (const uint8_t* p = (const uint8_t*)text; *p; ++p) {
        if (*p == FESTRING_COLOR_ESCAPE) {
            // A colour escape with nothing after it ends the text.
            if (p[1] == 0) return;
            // The byte after the escape is consumed here, so it is never drawn or read as a 1-15
            // colour code.
            festring_state.text_color = remap(*++p);
        } else if (*p <= 15) {
            festring_state.text_color = *p;
        } else {
            outchar(*p);
        }
    }
}

void festring_outstringcenter(const char* text)
{
    const VekFlightTextState& t = festring_state;
    const int32_t w = sys2_calclength(text ? text : "");
    int16_t x = (int16_t)((t.left + t.right) / 2 - w / 2);
    // The unsigned comparison lets a negative x through: -5 compares as 65531, while 3 with a left
    // margin of 10 becomes 10.
    if ((uint16_t)x < (uint16_t)t.left) x = t.left;
    festring_state.cursor_x = x;
    festring_outstring(text);
}

void festring_outstringright(const char* text)
{
    const VekFlightTextState& t = festring_state;
    int16_t x = (int16_t)(t.right - 2 - (int32_t)sys2_calclength(text ? text : ""));
    if (x < 0) x = 0;
    if (x < t.left) x = t.left;
    festring_state.cursor_x = x;
    festring_outstring(text);
}

void festring_farstrcpy(const char* text)
{
    tempstring[0] = 0;
    append(tempstring, FESTRING_TEMP_SIZE, text);
}

void festring_farstrcat(const char* text) { append(tempstring, FESTRING_TEMP_SIZE, text); }

void festring_farstradd(char character)
{
    const char one[2] = {character, 0};
    append(tempstring, FESTRING_TEMP_SIZE, one);
}

void festring_clearscreen(void)
{
    // The window and background stay set after the clear.
    festring_setbound(0, 0, 320, 200);
    festring_state.back_color = 0;
    clearwindow();
}

void festring_hidescreen(void) { blank(); }
void festring_showscreen(void) { unblank(); }
