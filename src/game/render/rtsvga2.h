// The flight raster layer: the routines that put pixels into the flight picture
// outside the 3D scan converter. The picture is the classic 8-bit frame buffer (display
// modes 19 and 257) or a locked 16-bit surface of the VEK98 display (modes 273, 511);
// the 16-bit path is taken when the VEK98 display draws the flight with 2 bytes per
// pixel, every colour index then drawn through `g_flightTextPalette`. Per display mode
// one row of `graphroutines` is installed into the routine slots, through which the
// cockpit, rooms and text code draw. Main thread only.
#pragma once

#include <cstdint>

#include "game/render/rtsvga2_text.h"

enum : int32_t {
    RTSVGA2_MAX_LINES = 480,
    RTSVGA2_STAR_ENTRIES = 384,
    RTSVGA2_RADAR_BACKGROUND = 44,
    RTSVGA2_BRACKET_COLOR = 206,
};

// ---- Routine slots of the installed row (no-ops until a row is installed) ----
struct VekGraphRoutines {
    // Sets up the picture (line offsets, clear, target bracket); returns the bracket's point count.
    uint16_t (*initgraph)(void);
    // Shows an all-black palette and stops colour cycling; the stored palette is kept.
    void (*blank)(void);
    // Shows the stored palette again through the brightness setting and resumes colour cycling.
    void (*unblank)(void);
    // Stores `count` 6-bit RGB entries from `first` (clipped to 256) and shows them.
    void (*buildpalette)(const uint8_t* colours, uint16_t first, uint16_t count);
    // Copies the stored 768-byte palette out; null is ignored.
    void (*savepalette)(uint8_t* destination);
    // Stores and shows a whole 256-entry palette.
    void (*restorepalette)(const uint8_t* colours);
    // The byte offset of (x, y) in the picture (pitch and pixel size of the path in use).
    uint32_t (*calcposition)(uint16_t x, uint16_t y);
    // Draws a shape at (x, y), skipping colour `skip`, mirrored when asked; outside pixels are dropped.
    void (*drawshape)(const uint8_t* shape, uint16_t x, uint16_t y, uint8_t skip, uint8_t mirror);
    // Draws one glyph of the flight text at its cursor and moves the cursor on.
    void (*outchar)(uint8_t character);
    // Fills the flight text window with its background colour.
    void (*clearwindow)(void);
    // Fills the box, clipped to the text window, with the text background colour.
    void (*fillbox)(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom);
    // Copies a box of the picture out row after row; parts outside the picture are not copied.
    void (*savebox)(uint8_t* destination, int32_t x, int32_t y, int32_t width, int32_t height);
    // Copies a saved box back; parts outside the picture are not written.
    void (*restorebox)(const uint8_t* source, int32_t x, int32_t y, int32_t width, int32_t height);
};
// Row 0: mode 19 and any other; row 1: mode 257 (32-pixel glyphs); row 2: 273 and 511.
extern const VekGraphRoutines graphroutines[3];

extern uint16_t (*initgraph)(void);
extern void (*blank)(void);
extern void (*unblank)(void);
extern void (*buildpalette)(const uint8_t* colours, uint16_t first, uint16_t count);
extern void (*savepalette)(uint8_t* destination);
extern void (*restorepalette)(const uint8_t* colours);
extern uint32_t (*calcposition)(uint16_t x, uint16_t y);
extern void (*drawshape)(const uint8_t* shape, uint16_t x, uint16_t y, uint8_t skip, uint8_t mirror);
extern void (*outchar)(uint8_t character);
extern void (*clearwindow)(void);
extern void (*fillbox)(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom);
extern void (*savebox)(uint8_t* destination, int32_t x, int32_t y, int32_t width, int32_t height);
extern void (*restorebox)(const uint8_t* source, int32_t x, int32_t y, int32_t width, int32_t height);

extern uint8_t graphicsmode;     // the installed row
extern uint16_t buffer256flag;
extern uint16_t detaillevel;     // scene detail handed to the installation

// Installs the row of `flightResolution`, sets `graphicsmode`, `buffer256flag` = 1 and
// `detaillevel` = detail.
void feinput_setupgraphics(uint8_t detail);
// Copies row 0-2 into the slots (a larger row is ignored); nothing else changes.
void feinput_SetGraphicsPtrs(uint8_t row);

// ---- The picture ----
extern uint8_t* vgapointer;                          // first byte of the picture
extern int32_t lineaddressVGA[RTSVGA2_MAX_LINES];    // byte offset of each line
extern uint8_t* xtrans2_videobaseptr;                // where the scan converter writes
// Star position lists of the starfield (all-ones bytes after initialisation).
extern uint8_t starposbuf1[RTSVGA2_STAR_ENTRIES * 8];
extern uint8_t starposbuf2[RTSVGA2_STAR_ENTRIES * 8];

// ---- Palette ----
extern uint8_t rtsvga2_vgapalette[768];    // as loaded, levels 0-63, never brightened
extern uint16_t g_flightTextPalette[256];  // 16-bit pixel value of each entry
extern int32_t brightness_setting;         // 256: colours as loaded
extern uint8_t blankcondition;             // bit 0: blanked

// ---- VESA vestiges ----
extern int32_t lastpageA, lastpageB;
extern uint16_t vesa_window;
extern uint16_t vesa_grains_per_page;
// Window-position requests made through the video interrupt since start-up.
extern uint32_t rtsvga2_pagerequests;

// ---- Shapes ----
extern uint8_t basecolor;
extern uint16_t drawshapex, drawshapey;
extern uint8_t skipcolorvga;

// ---- Target bracket, radar blips and cross ----
struct VekBracketPoint {
    int8_t dx, dy;
};
extern const VekBracketPoint bracketdef_10pt[10];
extern const VekBracketPoint bracketdef_12pt[12];
extern const VekBracketPoint* bracketdef_ptr;
extern uint16_t bracketdef_count;
extern uint16_t bracketx, brackety, oldbracketx, oldbrackety;
// A radar blip: position and the colour (low byte), replaced by the drawn-mark.
struct VekRadarBlip {
    uint16_t x, y, mark;
};

// Returns every module value of the layer to its start value (start-up and tests).
void rtsvga2_reset(void);
// Returns the flight text state alone to its start value: cursor, window, colours and
// switches cleared, no current font (type 0, no records, line height 0). Part of the
// reset above.
void rtsvga2_resettext(void);

// Whether the layer draws 16-bit pixels, and the picture size the clipped routines keep
// to (columns and lines of the current picture).
bool rtsvga2_uses16bit(void);
int32_t rtsvga2_picturewidth(void);
int32_t rtsvga2_pictureheight(void);

// Picture initialisation: line offsets, clear, target bracket set; returns the bracket's
// point count.
uint16_t rtsvga2_initgraphVGA(void);
// With pixels: draw into that surface (pitch bytes a line, `lines` lines); with null:
// back to the classic frame buffer.
void rtsvga2_setvgapointers(uint8_t* pixels, uint16_t pitch, uint16_t lines);
void rtsvga2_clearflightdisplay(void);

void rtsvga2_blankVGA(void);
void rtsvga2_unblankVGA(void);
void rtsvga2_buildpaletteVGA(const uint8_t* colours, uint16_t first, uint16_t count);
void rtsvga2_savepaletteVGA(uint8_t* destination);
void rtsvga2_restorepaletteVGA(const uint8_t* colours);
// The brightness rule from the 6-bit palette src into the same entries of dst.
void rtsvga2_applyBrightness(const uint8_t* src, uint8_t* dst, uint16_t first, uint16_t count);
// The same into 16-bit pixel values (5-5-5 or 5-6-5 as the display reports).
void rtsvga2_applyBrightness16_vek98(const uint8_t* src, uint16_t* dst, uint16_t first, uint16_t count);
// The index in [first, end) of the entry of `palette` nearest to the 3-level colour;
// first when the range is empty.
uint16_t rtsvga2_findNearestColor(const uint8_t* rgb, const uint8_t* palette, uint16_t first, uint16_t end);
// Fill the colour maps of a species image block of `size` bytes (8-bit palette indexes
// or 16-bit pixel values). Offsets or tables outside the block, and map entries past
// the block's colour-map area, are left alone; returns false when something was.
bool rtsvga2_remapRGBImage(uint8_t* block, uint32_t size);
bool rtsvga2_remapRGBImage_vek98(uint8_t* block, uint32_t size);

uint32_t rtsvga2_calcpositionVGA(uint16_t x, uint16_t y);
// Shapes: pixels outside the picture are not written.
void rtsvga2_drawshapeVGA(const uint8_t* shape, uint16_t x, uint16_t y, uint8_t skip, uint8_t mirror);
void rtsvga2_drawshapeVGA_vek98(const uint8_t* shape, uint16_t x, uint16_t y, uint8_t skip, uint8_t mirror);
void rtsvga2__lowdrawshapeVGA(const uint8_t* shape, uint16_t x, uint16_t y, uint8_t skip, uint8_t mirror,
                              uint8_t one_colour);
void rtsvga2_drawmonoshapeVGA(const uint8_t* shape, uint16_t x, uint16_t y, uint8_t skip, uint8_t colour);
void rtsvga2_drawdotVGA(uint16_t x, uint16_t y, uint8_t colour);

// Glyphs of the flight text at the cursor: 8-pixel fonts, 32-pixel fonts, 16-bit path.
void rtsvga2_outcharVGA(uint8_t character);
void rtsvga2_outchar32VGA(uint8_t character);
void rtsvga2_outchar32VGA_vek98(uint8_t character);
void rtsvga2_autofillVGA(void);
void rtsvga2_autofillVGA_vek98(void);
void rtsvga2_clearwindowVGA(void);
void rtsvga2_clearwindowVGA_vek98(void);
void rtsvga2_fillboxVGA(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom);
void rtsvga2_fillboxVGA_vek98(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom);
void rtsvga2_fillrectangleVGA(void);
void rtsvga2_fillrectangleVGA_vek98(void);

// Copies a box of the picture (x, first row, width, rows) into `destination`, row after
// row, and back; the `_vek98` forms copy 2 bytes a pixel. Parts of the box outside the
// picture are not copied (their buffer bytes stay as they are).
void rtsvga2_saveboxVGA(uint8_t* destination, int32_t x, int32_t first_row, int32_t width, int32_t rows);
void rtsvga2_restoreboxVGA(const uint8_t* source, int32_t x, int32_t first_row, int32_t width, int32_t rows);
void rtsvga2_saveboxVGA_vek98(uint8_t* destination, int32_t x, int32_t first_row, int32_t width, int32_t rows);
void rtsvga2_restoreboxVGA_vek98(const uint8_t* source, int32_t x, int32_t first_row, int32_t width, int32_t rows);
// Moves a screenXRes x screenYRes buffer by whole lines.
void rtsvga2_scrollbufferVGA(uint8_t* buffer, uint16_t lines, uint8_t up);

void rtsvga2_SetCurrentPage(uint16_t window, int32_t page);
void rtsvga2_InvalidatePageCache(void);
void rtsvga2_SetVESAScanLineLength(uint16_t length);
int32_t rtsvga2_takeScreenshot(void);

void rtsvga2_drawbracket(void);
void rtsvga2_removebracket(void);
void rtsvga2_drawblipsVGA(VekRadarBlip* blips, uint16_t count);
void rtsvga2_removeblipsVGA(const VekRadarBlip* blips, uint16_t count);
void rtsvga2_drawcross(uint16_t x, uint16_t y, uint8_t colour);
void rtsvga2_removecross(uint16_t x, uint16_t y);
