// Backdrops of the classic flight picture: bitmaps on the faces of a sky cube around the
// viewer, and the per-frame step tables and star lattice the starfield projects. Main
// thread only.
//
// Each backdrop has a position byte on its face: bits 0-2 a first coordinate p, bit 3 its
// sign (set: negative); bits 4-6 a second coordinate q, bit 7 its sign. Faces, in the
// numbering order of the backdrops: front (world +y; axes x, z), back (-y), left (+x;
// axes y, z), right (-x), top (+z; axes y, x), bottom (-z).
#pragma once

#include <cstdint>

enum : int32_t { BACKDRP2_STEPS = 16, BACKDRP2_LATTICE = 125, BACKDRP2_MAX = 64 };

// Entry n = (element x n) >> 5 of the eye matrix element (A1..C3).
extern int32_t shiftA1mul[BACKDRP2_STEPS], shiftA2mul[BACKDRP2_STEPS], shiftA3mul[BACKDRP2_STEPS];
extern int32_t shiftB1mul[BACKDRP2_STEPS], shiftB2mul[BACKDRP2_STEPS], shiftB3mul[BACKDRP2_STEPS];
extern int32_t shiftC1mul[BACKDRP2_STEPS], shiftC2mul[BACKDRP2_STEPS], shiftC3mul[BACKDRP2_STEPS];
// Entry 25r + 5j + k = ((r - 2) A + (j - 2) B + (k - 2) C) >> 7 of the eye matrix
// column of the coordinate.
extern int32_t stareyex[BACKDRP2_LATTICE], stareyey[BACKDRP2_LATTICE], stareyez[BACKDRP2_LATTICE];
// Backdrops drawn by the last backdrp2_backdrop, by number (1 upwards), and their count.
extern uint8_t backdrp2_drawn[BACKDRP2_MAX];
extern int32_t backdrp2_drawncount;

// Builds the per-frame tables, then (with drawbackdropflag) draws the visible backdrops.
void backdrp2_backdrop(void);
// Projects one backdrop at eye (x, y, z) and draws it; skipped outside the 90-degree
// view pyramid (|x| = z is inside) and at z = 0.
void backdrp2_backdrawbitmap(int32_t x, int32_t y, int32_t z, uint16_t angle, int32_t number);
// Draws frame 0 of a bitmap species at window column x, height y, at scale 256, behind
// everything in the scan converter.
void draw_drawbackdropimage(uint8_t species, int32_t x, int32_t y, uint16_t angle);
// Zeroes the tables (start-up and tests).
void backdrp2_reset(void);
