// The draw buffer: the rectangle of the flight picture the 3D view is drawn into, with
// an off-screen pixel buffer of the same size; clearing and copying it to the picture,
// a clipped line drawer, and the picture-in-picture switch that runs the renderer into
// a small window and restores the main view. Coordinates are draw-buffer pixels, x to
// the right, y downward. Main thread only.
#pragma once

#include <cstdint>

enum : int32_t {
    LOGBUF2_MAX_DEPTH = 480,
    LOGBUF2_MASK_MAIN = 0xC000,
    LOGBUF2_MASK_PIP = 0xE000,
};

extern uint8_t* buffer_ptr;           // off-screen pixels, rows back to back; null until selected
extern uint16_t pixelswide, pixelswidemin1, halfpixelswide;
extern uint16_t pixelsdeep, pixelsdeepmin1, halfpixelsdeep;
extern uint32_t displaycorner;         // byte offset of the view's top-left pixel in the picture
extern uint32_t displaycorner_lines;   // picture row of that corner
extern uint32_t displaycorner_columns; // picture column of that corner
extern uint8_t deepspacecolor;         // palette index of empty space
extern uint16_t maskbufptr;            // view mask offset in the flight data block

// Returns the draw buffer, picture-in-picture state and colours to their start values.
void logbuf2_reset(void);

void logbuf2_graphsetup(void);
void logbuf2_selectbuffer(uint8_t* pixels);
// Sets the view size and corner; the corner is split into picture lines and columns by
// the bytes per scan line. A view deeper than 480 rows or reaching past the picture is
// cut to what fits.
void logbuf2_setbufferdimensions(uint16_t width, uint16_t depth, uint32_t corner);
void logbuf2_setbufferdimensions_vek98(uint16_t width, uint16_t depth, int32_t flag, uint32_t corner);
// Fills the whole buffer with empty space (nothing when no buffer is selected).
void logbuf2_clearbuffer(void);
// Copies the view's rows of `source` into the classic picture at the corner.
void logbuf2_outbuffer(const uint8_t* source);
// Copies into the picture what differs between the previous and current buffers.
void logbuf2_outdiffbuffer(const uint8_t* previous, const uint8_t* current);
// Draws a line into the draw buffer, clipped to it; its far end is never drawn.
void logbuf2_drawclippedline(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
void logbuf2_drawclippedline16_vek98(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
// Saves the main view and makes a window at the picture corner the draw buffer; the
// finish restores the view saved by the last start.
void logbuf2_startPIP(uint16_t width, uint16_t depth, int16_t reset_runs, uint32_t corner);
void logbuf2_finishPIP(void);
