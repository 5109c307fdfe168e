// Shared frontend picture operations: saving a canvas rectangle into a memory buffer
// and putting it back (both clipped to the drawing canvas's clip), mapping a source
// rectangle of an 8-bit image onto a four-cornered area of the canvas, and the shade
// tables of the translucent dark panels. Main thread only.
#pragma once

#include "ravik/xmem.h"
#include "ravik/xrect.h"

#include <cstdint>

struct RavikPalette;

enum { ROTPOLY_MAX_ROWS = 200 };

// Saves the canvas area with top-left (x, y) and size width x height into the buffer
// handle, a bitmap of width x height; rect is the matching part of that bitmap. The
// area is clipped to the canvas clip (rect's left and top move with it). False when
// nothing is left, or when the handle is smaller than width x height or rect does not
// lie inside the bitmap.
bool stub_Copy_To_Clipped_Buffer(RavikHandle handle, const RavikRect* rect, int16_t x, int16_t y, int16_t width,
                                 int16_t height);
// The same clipping, then the buffer part back onto the canvas at (x, y).
bool stub_Copy_From_Clipped_Buffer(RavikHandle handle, const RavikRect* rect, int16_t x, int16_t y, int16_t width,
                                   int16_t height);

// count entries stepping from a towards b: entry i = a + floor((|b - a| div 2 + i |b - a|)
// / count) towards b. Returns count.
int16_t rotpoly_Build_Ratio(int16_t* array, int16_t count, int16_t a, int16_t b);

// Draws count rows from canvas row top between the left and right side arrays (canvas
// x, source u, source v per row), colour 0 transparent. Rows and columns outside the
// current canvas, rows with no width and source pixels outside the image are skipped.
void rotpoly_Map_Image(const uint8_t* image, const int16_t* left_x, const int16_t* left_u, const int16_t* left_v,
                       const int16_t* right_x, const int16_t* right_u, const int16_t* right_v, int16_t image_width,
                       int16_t image_height, int16_t count, int16_t top);

// Draws the source rectangle of image (image_width bytes per row) onto quad in the
// current canvas; vertex k takes source corner k (top-left, top-right, bottom-right,
// bottom-left). Returns the rows drawn: 0 for a quadrilateral without height or
// taller than ROTPOLY_MAX_ROWS.
int stub_Map_Clipped_Image(const uint8_t* image, const RavikPoly* quad, const RavikRect* source, int16_t image_width,
                           int16_t image_height);

// Shade tables.
// usable[i] = 0 for the indices of every active cycle of a cycling palette in the
// library's palette list, else 1.
void shade_Find_Shade_Cycles(uint8_t usable[256]);
// Builds the shade table from palette for the amount (0..256) and target colour.
int16_t shade_Set_Shaded_Palette(const RavikPalette* palette, int16_t amount, int16_t red, int16_t green,
                                 int16_t blue);
// The frontend's table: the destination palette, amount 160, black (red in scene 160).
void shade_Build_Shaded_Palette(void);
// The current table (256 entries).
const uint8_t* shade_Get_Shaded_Palette(void);
// Remaps width x rows pixels from (x, y) of the current canvas through table, clipped
// to the canvas clip.
void shade_Shadow_Line_List(const uint8_t table[256], int16_t x, int16_t y, int16_t width, int16_t rows);
// A shaded panel: outline in colour 16, interior shaded when at least 3 x 3, and a
// paint command for the snapshot when render records are emitted.
void shade_Draw_Talk_Shade_Rect(const RavikRect* rect);
// Start-up and tests: the table becomes the identity.
void shade_Reset(void);
