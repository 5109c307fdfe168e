// The flight raster layer's graphics routines and screen boxes. The routine slots are
// filled from the routine row of the flight display mode; until the raster layer is
// built they hold routines that do nothing, and the box copies copy nothing.
#pragma once

#include <cstdint>

// Routine slots of the installed row.
// blank, unblank: hide and show the flight picture through the palette.
extern void (*blank)(void);
extern void (*unblank)(void);
// Stores and shows palette entries first .. first + count - 1 from 3-byte colours of
// levels 0-63.
extern void (*buildpalette)(const uint8_t* colours, uint16_t first, uint16_t count);
// Fills the text window between the flight text margins with the back colour.
extern void (*clearwindow)(void);

// Copies a box of the 8-bit frame buffer (x, first row, width, rows) into
// `destination`, row after row; the restore copies it back.
void rtsvga2_saveboxVGA(uint8_t* destination, int32_t x, int32_t first_row, int32_t width, int32_t rows);
void rtsvga2_restoreboxVGA(const uint8_t* source, int32_t x, int32_t first_row, int32_t width, int32_t rows);
// The same for the 16-bit frame buffer (2 bytes per pixel).
void rtsvga2_saveboxVGA_vek98(uint8_t* destination, int32_t x, int32_t first_row, int32_t width, int32_t rows);
void rtsvga2_restoreboxVGA_vek98(const uint8_t* source, int32_t x, int32_t first_row, int32_t width, int32_t rows);
