// Thick lines: a band between two shifted copies of the line (steep lines) or a line
// with two end caps and a shifted copy (shallow lines), entered under the current ids.
// The end points are copied; the caller's points are left as they were.
#pragma once

#include <cstdint>

#include "game/render/transfm2.h"

extern uint16_t thickness;
extern int16_t linelight1, linelight2;

// Enters the line from point1ptr to `second`, `thickness` pixels wide; advances
// flatobjnum when anything can be entered.
void drawln2_tracelineedges(const VekScreenPoint* second);
