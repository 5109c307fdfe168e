// Delta images: the run-length picture format of all sprite art (a DELT resource, each
// frame of an ANIM resource), the row walker every drawer shares, and the plain drawers
// into the canvas's current raster (draw_buff_gbl, pitch draw_w_gbl).
//
// An image is an 8-byte header (int16 x1, y1, x2, y2: the columns and rows used, both
// ends inclusive) followed by row records, ended by a 16-bit zero:
//   uint16 head   bit 0 packed; head >> 1 = the row's pixel count n
//   int16 x, y    image column of the row's leftmost pixel, image row
//   data          unpacked: n pixel bytes. Packed: control bytes c until n pixels are
//                 covered; count = c >> 1; odd c: the next byte repeated count times;
//                 even c: count literal bytes follow.
// Pixels between rows are left untouched: that is the format's transparency. Colour 0
// inside a row is an ordinary colour for the plain drawers.
//
// Every drawer takes the row data with its size in bytes and reads nothing past it: a
// row that would run past the data, or a packed row whose control bytes run out, ends
// the picture there. Every drawer writes only inside the drawing buffer, whatever the
// rows say. Main thread only.
#pragma once

#include <cstdint>

enum { XDELTA_HEADER_SIZE = 8 };

struct RavikDeltaHeader {
    int16_t x1, y1, x2, y2;
};

// One decoded row record.
struct RavikDeltaRow {
    int32_t n;             // pixel count
    int16_t x, y;          // image column and row of the first pixel
    bool packed;
    const uint8_t* data;   // the row's data bytes
    const uint8_t* end;    // one past them: the next row record
};

// The header of an image of `size` bytes; false when it is shorter than the header.
bool xdelta_Read_Header(const uint8_t* image, uint32_t size, RavikDeltaHeader* out);

// Reads the row record at *cursor (not past `end`) and moves *cursor to the next one.
// False at the terminating zero and for a record that does not fit (the picture ends).
bool xdelta_Next_Row(const uint8_t** cursor, const uint8_t* end, RavikDeltaRow* row);

// Produces pixels from .. to - 1 of the row (clamped to 0 .. n) at dst, dst + step, ...
// (step 1 or -1): mode 0 copies every pixel, mode 1 skips pixels of colour 0, mode 2
// writes `colour` for every pixel the row covers.
enum { XDELTA_COPY = 0, XDELTA_COPY_SKIP_ZERO = 1, XDELTA_FILL = 2 };
void xdelta_Put_Row_Span(const RavikDeltaRow* row, int32_t from, int32_t to, uint8_t* dst, int32_t step, int mode,
                         uint8_t colour);

// Plain, unclipped: each row at (x + row x, y + row y), colour 0 included. Rows are
// still kept inside the drawing buffer.
void xdelta_Delta_Image(int16_t x, int16_t y, const uint8_t* rows, uint32_t size);
// Plain, clipped to the raster clip (clip_*_gbl), colour 0 included.
void xdelta_Delta_Clip(int16_t x, int16_t y, const uint8_t* rows, uint32_t size);
