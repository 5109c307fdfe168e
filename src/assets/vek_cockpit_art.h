// Cockpit art from the classic files of an installation, made ready for the GPU: the
// cockpit palette, the base picture with the 3D window punched out by the panel mask,
// the rectangles the base picture covers, one RGBA frame per instrument shape, and
// the combat display's screen shape (the compiled-in CRT masks).
//
// Panel mask code: per row a signed start byte, then runs until the row's w pixels
// are covered: n (1-255), 0 d (d + 256, d non-zero) or 0 0 e (e + 512), each cut at
// the row's end. A run is a window run while the state (first the start byte) is 0 or
// positive; after every run the state is negated as an 8-bit number.
//
// CRT mask code: rows until a zero byte where a row would start or the data's end;
// per row a non-zero signed start byte and runs n, 0 d (d + 255) or 0 0 e (e + 510).
// The first row is exactly three runs and fixes the width W; every later row sums to
// W. Runs in the on state (0 or positive) are opaque.
//
// Pure functions over caller-owned buffers; failures fill a VekFormatError (codes
// 50-59, 90, 93-97) and leave no output allocated.
#pragma once

#include "assets/nimbra_pnl.h"
#include "assets/vek_classic_format.h"

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    VEK_COCKPIT_PALETTE_BYTES = 768,   // 256 x R, G, B
    VEK_COCKPIT_FLIGHT_PALETTE_MIN = 576,
    VEK_COCKPIT_PLTT_MIN = 194,
    VEK_COCKPIT_INSTRUMENT_IDS = 92,   // ids 0-91 are read
};

// Entries 0-63 from the "PLTT" payload (bytes 2-193, b -> (b & 0xFC) | (b >> 6)),
// entries 64-255 from the first 576 bytes of the flight palette "VGA.PAC" (6-bit
// values, v -> (v << 2) | (v >> 4)). 50 "cockpit palette input is truncated".
bool VekCockpitPalette_Build(const uint8_t* flight_palette, size_t flight_palette_size, const uint8_t* pltt,
                             size_t pltt_size, uint8_t out_palette[VEK_COCKPIT_PALETTE_BYTES], VekFormatError* error);

// Clears the alpha of the window runs of the mask over the viewport (x, y, w, h) of an
// image_width x image_height RGBA8 image; *out_rows (optional) receives the mask rows
// applied. A mask that ends early succeeds with the rows done so far (a warning names
// them). 51 "invalid cockpit mask viewport".
bool VekCockpitMask_Apply(const uint8_t* mask, size_t mask_size, int32_t x, int32_t y, int32_t w, int32_t h,
                          int32_t image_width, int32_t image_height, uint8_t* rgba, int32_t* out_rows,
                          VekFormatError* error);

struct VekCockpitBaseImage {
    uint8_t* pixels;  // width x height RGBA8
    uint16_t width;
    uint16_t height;
};

// The "PANL" bitmap through the cockpit palette (index 253 transparent) with the
// panel mask applied to the viewport. The palette is filled even when a later step
// fails. 59 "invalid cockpit base output", "cockpit base allocation overflows",
// "cockpit base allocation failed", or the palette's, the shape's or the mask's
// failure.
bool VekCockpitBase_Build(const uint8_t* panl, size_t panl_size, const uint8_t* mask, size_t mask_size,
                          const uint8_t* pltt, size_t pltt_size, const uint8_t* flight_palette,
                          size_t flight_palette_size, int32_t viewport_x, int32_t viewport_y, int32_t viewport_w,
                          int32_t viewport_h, VekCockpitBaseImage* out_base,
                          uint8_t out_palette[VEK_COCKPIT_PALETTE_BYTES], int32_t* out_mask_rows,
                          VekFormatError* error);
void VekCockpitBaseImage_Free(VekCockpitBaseImage* image);

struct VekCoverageRect {
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
};

// Rectangles covering every 4 x 4 block of an image that holds a pixel with non-zero
// alpha, found greedily: from the top-left, each occupied block extends right over
// occupied blocks, then down while the whole span stays occupied.
struct NimbraImageCoverage {
    VekCoverageRect* rects;
    uint32_t count;
    int32_t width;
    int32_t height;
};

// False for a null output or pixels, or a side outside 1-65535.
bool NimbraImageCoverage_BuildRgba8(const uint8_t* rgba, int32_t width, int32_t height,
                                    NimbraImageCoverage* out_coverage);
void NimbraImageCoverage_Free(NimbraImageCoverage* coverage);

struct VekCockpitCoverage {
    VekCoverageRect* rects;
    uint32_t count;
    uint16_t width;
    uint16_t height;
};

// 90 "invalid coverage output", "image coverage construction failed".
bool VekCockpitCoverage_Build(const uint8_t* rgba, int32_t width, int32_t height, VekCockpitCoverage* out_coverage,
                              VekFormatError* error);
void VekCockpitCoverage_Free(VekCockpitCoverage* coverage);

// One cockpit instrument by id: its place (0, 0 when the cockpit has none), its first
// shape in the parts file and the palette index transparent in its shapes.
struct VekCockpitInstrumentRecord {
    int32_t x;
    int32_t y;
    uint16_t first_shape;
    uint16_t key;
};

// The transparent palette index of each shape of the parts file (253 unless an
// instrument's shapes say otherwise) from the records of ids 0-91 (at least 92).
// 93 "invalid cockpit part transparency input".
bool VekCockpitPartTransparency_Build(const VekCockpitInstrumentRecord* records, uint32_t record_count,
                                      uint32_t table_size, uint16_t* out_table, VekFormatError* error);

// One RGBA frame per shape (frame index = shape number), indices key_table[i] and
// second_key transparent; key_table has one entry per shape. 94 "invalid shape frame
// input", 95 "shape frame allocation failed", 96 "shape frame %u allocation
// overflows", 97 "shape frame %u allocation failed", or a shape's failure.
bool VekCockpitShapeFrames_Build(const VekShapeList* shapes, const uint8_t* palette, const uint16_t* key_table,
                                 uint16_t second_key, VekRgbaFrames* out_frames, VekFormatError* error);

// The compiled-in CRT mask of a cockpit type at screen width 320 or 640; null and
// length 0 when there is none.
const uint8_t* VekCockpitMaskData_Get(uint8_t cockpit_type, uint16_t screen_width, size_t* out_length);

// A CRT mask as W x rows RGBA8 (black, alpha 255 on the screen); *out_pixels is freed
// with free(). 53 "invalid CRT mask input", 54 "truncated CRT mask", 55 "inconsistent
// CRT mask geometry", 56 "empty CRT mask", 57 "CRT mask allocation failed", 58
// "invalid CRT mask run".
bool VekCockpitCrtMask_Decode(const uint8_t* bytes, size_t size, uint8_t** out_pixels, int32_t* out_width,
                              int32_t* out_height, VekFormatError* error);
