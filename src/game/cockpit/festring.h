// Flight-screen text: the text state (cursor, margins, colours, font) and the calls
// that set it and print. Until the flight text output is built the calls keep the state
// and print nothing.
#pragma once

#include <cstdint>

#include "game/render/rtsvga2_text.h"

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
