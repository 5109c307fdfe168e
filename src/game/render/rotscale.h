// Rotated and scaled images of the classic flight picture: backdrops, explosions,
// lightning and every other billboard. An image is a run-length coded bitmap drawn at a
// window position, a scale and an angle into the draw buffer, then handed to the scan
// converter as a flat object so that nearer polygons still hide it.
//
// For each angle one digital line across the whole window is built once, with the byte
// offset of each of its points; the image is drawn as a stack of parallel copies of that
// line, each source row along one or more copies, the scale applied per run of equal
// colour through two precomputed tables. No trigonometry or division per pixel.
//
// Image (offsets from the image start, little-endian): 8 u32 frame header offset, 12 i32
// colour table offset, 16 u16 width, 20 u16 height, 32 i32 count bits b (0..7), 40 i32
// colour table entries (at most 256). Frame header: i16 at 0 the left edge's column
// relative to the anchor, i16 at 4 the first stored row's height relative to it; the run
// data starts at byte 16. Runs: 0..250 packed ((code & (2^b - 1)) + 1 pixels of colour
// (code >> b) + base), 251 base byte (3 bytes), 252 transparent (count byte + 1), 253
// count byte + 1 pixels of the colour byte (3 bytes), 254 end of row, 255 at a row start
// the end of the image. The base is 0 at every row start.
//
// Drawn pixels are marked in a per-pixel mask (not by their values), so images of any
// number of colours draw whole, and a finished image's pixels are never converted
// again. Every offset is checked against the bytes the caller says the image may use;
// an image that fails draws nothing. Window coordinates: x right from the left column,
// heights up from the bottom row. Main thread only.
#pragma once

#include <cstdint>

enum : int32_t {
    ROTSCALE_MAX_RUNS = 512,
    ROTSCALE_MAX_LINE = 2048,  // longest window side a line is built for
    ROTSCALE_TANGENTS = 137,
};

// Set to 1 by every image drawn (callers set it before drawing too).
extern uint8_t reverseflag;
// Cleared by the flight start when it sets the flight resolution: the next image
// rebuilds the line data for the new window.
extern uint8_t rotscale_linedata_built;
extern uint16_t nDiagonalAngle;
extern uint8_t bSquarePixels;
extern const uint16_t tangent100[ROTSCALE_TANGENTS];
extern const uint16_t tangent091[ROTSCALE_TANGENTS];
extern const uint16_t tangent110[122];
extern const uint8_t rotscale_run_mask[8];
extern const uint8_t rotscale_run_shift[8];
// Image colour -> flight palette index, and the two bytes of a 16-bit pixel.
extern uint8_t paletteconvert[256], paletteconvertlo[256], paletteconverthi[256];

// The current line: what tests and diagnostics may read.
struct VekRotscaleLineInfo {
    uint16_t angle;
    uint16_t c;          // cosine of the angle between the line and its major axis
    int32_t n;           // points
    int32_t orientation; // 0..7
    uint8_t perp_ymajor;
    uint16_t perpfrac;   // perpendicular step fraction
    uint8_t perpint;     // nonzero: one whole point more per step
    uint8_t k;           // row-step correction (8-bit fraction)
    const int16_t* minor;    // minor coordinate of each point
    const int32_t* offset;   // byte offset of each point from the line's origin
};
const VekRotscaleLineInfo* rotscale_lineinfo(void);

// What the last rotatescaleimage did.
struct VekRotscaleStats {
    int32_t plotx, ploty;
    int32_t pixelstep, rowstep;
    int32_t rows;            // stored rows decoded
    int32_t lines;           // line copies visited
    int32_t pixels;          // pixel writes
    int32_t box[4];          // widened box before clipping: left, bottom, right, top
    int32_t flat;            // flat number taken, 0 none
    int32_t maxruns;         // most coloured runs entered for one row
    uint8_t bad;             // the image failed its checks
};
extern VekRotscaleStats rotscale_stats;

// d = |distance| >> 8; 0 when d is 0; otherwise (size / d) x scale (u16 operands, the
// division truncating) >> 8, or 1024 when that product exceeds 262399.
uint16_t rotscale_calcscale(int32_t distance, uint16_t size, uint16_t scale);
// Describes the draw buffer and builds the line for a 16-bit angle (kept while the angle
// is unchanged and rotscale_linedata_built is set).
void rotscale_preparefastdraw(uint16_t angle);
// Fills the colour tables from the image's colour table (nothing when it fails its
// checks). `size`: the bytes from `image` to the end of its memory.
void rotscale_preparecolor(const uint8_t* image, uint32_t size);
// Draws the image with its anchor at window column x and height y; returns the pixels
// written (callers ignore it).
int32_t rotscale_rotatescaleimage(int32_t x, int32_t y, uint16_t scale, const uint8_t* image, uint32_t size);
// Whether the image's header, frame header, colour table and run data lie within `size`
// bytes and its count bits and colour count are in range.
bool rotscale_checkimage(const uint8_t* image, uint32_t size);

// One image the way the flight draws its billboards and backdrops: on the DirectX 5
// display with hardware 3D as a rotated sprite of the VEK98 renderer, else with the
// three calls above. Sets reverseflag to 1 either way.
void rotscale_drawimage(uint16_t angle, int32_t x, int32_t y, uint16_t scale, const uint8_t* image, uint32_t size);

// Frame `frame` of a bitmap species: its memory's u32 at 16 is the offset of a frame
// table of u32 image offsets. Returns the image and the bytes from it to the memory's
// end, or null when the species has no memory or the table or offset leaves it.
const uint8_t* rotscale_speciesimage(uint32_t species, uint32_t frame, uint32_t* size);

// Zeroes the module's state (start-up and tests).
void rotscale_reset(void);
