// The flight text state that the glyph and fill routines of the raster layer read:
// cursor, text window, colours, drop shadow, wrap and fill switches, and the current
// font. The flight text output sets it. Main thread only.
#pragma once

#include <cstdint>

struct VekFlightTextState {
    int16_t cursor_x;    // top-left corner of the next glyph
    int16_t cursor_y;
    int16_t left;        // text window: columns left .. right - 1, lines top .. bottom - 1
    int16_t top;
    int16_t right;
    int16_t bottom;
    uint8_t line_wrap;   // non-zero: wrap to the next line at the right margin
    uint8_t reserved;
    uint8_t autofill;    // non-zero: a line end fills the rest of the line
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
// each beginning with the glyph's width and height; `fontlowercase` 1 when the font has
// lowercase glyphs (the larger font), 0 when not.
extern uint16_t fontcharsize;
extern uint8_t fontlowercase;
// Line height of the current font.
extern int16_t fontheight;
// Bytes of glyph records the current font holds from character 32 on; 0 counts as the
// records of characters 32-127.
extern uint32_t fontbytes;
