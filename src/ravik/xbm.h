// Bitmaps: the descriptor of an 8-bit indexed pixel buffer with a clip rectangle, with
// allocation, clipping and rectangle copies. No state of its own.
#pragma once

#include "ravik/xrect.h"

#include <cstdint>

struct RavikBitmap {
    uint8_t* pixels;  // rows top to bottom, pitch = width; null without pixels
    int32_t offset;   // byte offset added whenever the pixels are locked
    RavikRect clip;   // copies and the canvas clip against it
    int16_t width;    // also the row pitch in bytes
    int16_t height;
    uint8_t reserved;
    uint8_t trans;    // bit 0: copies from this bitmap skip source pixels of colour 0
};

void xbm_Init_Bitmap(RavikBitmap* bm);

// Allocation family: width x height (+ extra) bytes from the C heap. 1 on success with
// offset 0 and the clip the whole bitmap; 0 on failure (or a negative size) with every
// field cleared. The Trans members set the transparency flag; the others leave the
// flag bytes as they were, so callers initialise the record first.
int16_t xbm_Alloc_System_Bitmap(RavikBitmap* bm, int16_t width, int16_t height);
int16_t xbm_Alloc_Bitmap(RavikBitmap* bm, int16_t width, int16_t height);
int16_t xbm_Alloc_Trans_System_Bitmap(RavikBitmap* bm, int16_t width, int16_t height);
int16_t xbm_Alloc_Trans_Bitmap(RavikBitmap* bm, int16_t width, int16_t height);
int16_t xbm_Alloc_Extra_System_Bitmap(RavikBitmap* bm, int16_t width, int16_t height, int32_t extra);
int16_t xbm_Alloc_Extra_Bitmap(RavikBitmap* bm, int16_t width, int16_t height, int32_t extra);
int16_t xbm_Alloc_Extra_Trans_System_Bitmap(RavikBitmap* bm, int16_t width, int16_t height, int32_t extra);
int16_t xbm_Alloc_Extra_Trans_Bitmap(RavikBitmap* bm, int16_t width, int16_t height, int32_t extra);
// Releases pixels the bitmap owns and clears every field. A bitmap pointing at memory
// of its caller must not be freed.
void xbm_Free_Bitmap(RavikBitmap* bm);

uint8_t* xbm_Lock_Bitmap(RavikBitmap* bm);
// The start of a row; the line is not tested against the height.
uint8_t* xbm_Lock_Bitmap_Line(RavikBitmap* bm, int16_t line);
void xbm_Unlock_Bitmap(void);

int16_t xbm_Clip_Rect_To_Bitmap(const RavikBitmap* bm, RavikRect* rect);
void xbm_Get_Bitmap_Clipping(const RavikBitmap* bm, RavikRect* out);
// clip = the whole bitmap clipped to rect.
int16_t xbm_Set_Bitmap_Clipping(RavikBitmap* bm, const RavikRect* rect);
void xbm_Max_Bitmap_Clipping(RavikBitmap* bm);
void xbm_Set_Bitmap_Offset(RavikBitmap* bm, int32_t offset);
int32_t xbm_Get_Bitmap_Offset(const RavikBitmap* bm);
void xbm_Erase_Bitmap(RavikBitmap* bm);

// The primitive row copy of rect (destination coordinates) from the source at the
// position's left/top. Nothing is tested against the bitmaps: callers clip first.
void xbm_Copy_Bitmap_Rect(RavikBitmap* dst, const RavikBitmap* src, const RavikRect* rect,
                          const RavikRect* position);
// Clipped copies; 1 when something was copied.
int16_t xbm_Copy_Bitmap_Portion(RavikBitmap* dst, const RavikBitmap* src, const RavikRect* source_rect, int16_t x,
                                int16_t y);
int16_t xbm_Copy_Bitmap_Offset_Clip(RavikBitmap* dst, const RavikBitmap* src, int16_t x, int16_t y);
int16_t xbm_Copy_Bitmap_Clip(RavikBitmap* dst, const RavikBitmap* src, int16_t x, int16_t y);
int16_t xbm_Copy_Bitmap(RavikBitmap* dst, const RavikBitmap* src, int16_t x, int16_t y);
// Raw row copies between any two buffers; nothing for rows or bytes per row <= 0.
void xbm_Copy_Bitmap_Data(int32_t dst_pitch, int32_t rows, int32_t bytes_per_row, int32_t src_pitch, uint8_t* dst,
                          const uint8_t* src);
void xbm_Copy_Trans_Bitmap_Data(int32_t dst_pitch, int32_t rows, int32_t bytes_per_row, int32_t src_pitch,
                                uint8_t* dst, const uint8_t* src);
