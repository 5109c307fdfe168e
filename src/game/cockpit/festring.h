// Flight-screen text: the text state (cursor, margins, colours, font) and the calls
// that set it and print. Until the flight text output is built the calls keep the state
// and print nothing.
#pragma once

#include <cstdint>

struct VekFlightTextState {
    int16_t cursor_x;
    int16_t cursor_y;
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
    uint8_t line_wrap;
    uint8_t reserved;
    uint8_t autofill;
    uint8_t text_color;
    uint8_t back_color;
    uint8_t drop_color;
    uint8_t drop;        // non-zero: text has a drop shadow
    int16_t font_size;
};

extern VekFlightTextState festring_state;
// The current flight font, and which one it is (1 the larger, 2 the smaller).
extern uint8_t* curfontptr;
extern int16_t fontflag;
// The current font's glyph records: `fontcharsize` bytes a glyph from character 32 on,
// each beginning with the glyph's width; `fontlowercase` 1 when the font has lowercase
// glyphs (the larger font), 0 when not.
extern uint16_t fontcharsize;
extern uint8_t fontlowercase;
// Line height of the current font.
extern int16_t fontheight;

// Type 1 selects the larger flight font, 2 the smaller; the line height and glyph record
// size follow the flight display mode (640x480 modes 257, 273, 511: heights 21 and 9,
// records 170 and 74; otherwise heights 9 and 5, records 20 and 12). Any other type
// keeps the current font.
void festring_setfontsize(int16_t type);
void festring_setbound(int16_t left, int16_t top, int16_t right, int16_t bottom);
void festring_setbackcolor(uint8_t color);
void festring_settextcolor(uint8_t color);
void festring_setdropcolor(uint8_t color);
void festring_setcursor(int16_t x, int16_t y);
void festring_setautofill(uint8_t on);
// Prints at the cursor; the centred form centres between the margins on the cursor row.
void festring_outstring(const char* text);
void festring_outstringcenter(const char* text);
