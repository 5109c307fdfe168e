// Flight system helpers: text width in the current flight font and the control-key
// query. Main thread only.
#pragma once

#include <cstdint>

// Width in pixels of the text's first line (up to a byte 0 or a newline) in the current
// flight font: control bytes add nothing, the colour escape 254 and the byte after it
// add nothing, and with a font without lowercase glyphs lowercase letters are measured
// as capitals. 0 without a font.
uint16_t sys2_calclength(const char* text);
// Always 0: no control-key chord is reported.
int16_t sys2_checkctrlkey(void);
