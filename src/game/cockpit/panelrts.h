// Numbers in fixed fields and the pilot view setter of the cockpit. Main thread only.
#pragma once

#include <cstdint>

// Value of the leftmost position of an n-character number field (entries 1-5).
extern const uint16_t placevalue[6];

// Writes value right-aligned in a field of `width` characters (held to 1-5) at the
// cursor, with at least `digits` digits (leading zeros); a leading quotient above 9
// shows as 9, so a value wider than the field keeps its low digits. 65535 marks a
// missing value: width zeros in colour 64 (remapped) without drop shadow, the shadow
// and the text colour restored afterwards.
void panelrts_outnum(uint16_t value, uint16_t width, uint16_t digits);
// The characters of such a field (65535 not set apart) into out: width (held to 1-5)
// characters and a NUL.
void panelrts_formatnum(uint16_t value, uint16_t width, uint16_t digits, char out[6]);
// Makes `view` the current pilot view: 0 when the cockpit does not have it (kind 0, or
// a view of 28 or more), else 1. A change stores the view in the camera and, unless a
// replay is viewed, draws it; the current view is not redrawn.
uint16_t panelrts_setnewpilotview(uint16_t view);
