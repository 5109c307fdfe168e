// Flight text output: the setters of the flight text state that the raster layer's
// glyph routines read (cursor, window, colours, wrap and fill switches, font), strings
// written left-aligned, centred or right-aligned with inline colour codes, the scratch
// name strings, and hiding and showing the flight picture. Main thread only.
//
// Strings are NUL-terminated bytes: 254 followed by a colour sets the text colour
// (remapped above 63); a byte 1-15 sets the text colour to that value (so 10 is a
// colour, not a line break); every other byte is a glyph.
#pragma once

#include <cstdint>

#include "game/render/rtsvga2_text.h"

enum : int32_t {
    FESTRING_COLOR_ESCAPE = 254,
    FESTRING_TEMP_SIZE = 40,  // bytes of tempstring and temp2string, the NUL included
};

// Scratch strings the cockpit builds object names in; always NUL-terminated.
extern char tempstring[FESTRING_TEMP_SIZE];
extern char temp2string[FESTRING_TEMP_SIZE];

void festring_setcursor(int16_t x, int16_t y);
// The text window; right and bottom are exclusive.
void festring_setbound(int16_t left, int16_t top, int16_t right, int16_t bottom);
// The colours after the remap; the text colour setter returns the colour set.
uint8_t festring_settextcolor(uint16_t colour);
void festring_setbackcolor(uint16_t colour);
void festring_setdropcolor(uint16_t colour);
// The background is the byte `deepspacecolor` itself, not remapped as a text colour: a
// VEK98 window cleared with it holds empty space (the 16-bit value of that palette
// entry), which the frame's stars and the Direct3D clear take for empty space too.
void festring_setdeepspaceback(void);
void festring_setlinewrap(uint16_t on);
void festring_setautofill(uint16_t on);
// fontflag = type; type 1 selects the larger flight font, 2 the smaller (which draws
// lower case as upper case), with the line height and glyph record size of the flight
// display mode (640x480 modes 257, 273, 511: heights 21 and 9, records 170 and 74;
// otherwise 9 and 5, records 20 and 12). Any other type keeps the current font.
void festring_setfontsize(uint8_t type);

// At the cursor.
void festring_outstring(const char* text);
// Centred in the text window: x = (left + right) / 2 - width / 2, raised to the left
// margin unless it is negative (a text wider than the window starts left of it and
// loses its first columns to the clip).
void festring_outstringcenter(const char* text);
// Ending two pixels before the right margin: x = right - 2 - width, at least 0, then at
// least the left margin.
void festring_outstringright(const char* text);

// tempstring = text; appends of text or one character. The names come from mission
// files, so each stops at 39 characters.
void festring_farstrcpy(const char* text);
void festring_farstrcat(const char* text);
void festring_farstradd(char character);

// Window (0, 0, 320, 200), background 0, then the window cleared.
void festring_clearscreen(void);
// Blanks and unblanks the flight picture around full redraws.
void festring_hidescreen(void);
void festring_showscreen(void);
