// Legible flight fonts for the scenario harness: 5 x 7 capitals, digits and the common
// punctuation (lower case drawn with the capitals), as the four flight font files of
// the two screen sizes. The two small fonts, which the cockpit's number fields print
// in, have 3 x 7 digits and a space as wide as a digit, so that each fills the cell the
// cockpit gives a digit: 4 pixels at 320 x 200, 8 at 640 x 480. No GoogleTest in here.
#pragma once

#include <cstdint>
#include <vector>

enum FlightFontKind : int32_t {
    FLIGHT_FONT_TINY = 0,     // "tiny.fnt": 8-pixel rows, 20-byte records
    FLIGHT_FONT_MICRO = 1,    // "micro.fnt": 8-pixel rows, 12-byte records
    FLIGHT_FONT_TINY64 = 2,   // "tiny64.fnt": 32-pixel rows, 170-byte records, doubled
    FLIGHT_FONT_MICRO64 = 3,  // "micro64.fnt": 32-pixel rows, 74-byte records, doubled across
};

// The glyph records of characters 32-127. With `narrow_letters` the two small fonts
// draw their capitals (and '-') 3 x 7 too, a digit cell wide, as an installation's small
// fonts do: a field the game sizes for a name in that font (the replay viewer's clip
// name, 8 letters in 37 pixels at 320 x 200) then holds the whole name.
std::vector<uint8_t> FlightFont_Build(FlightFontKind kind, bool narrow_letters = false);
