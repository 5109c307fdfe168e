// PNL run-length bitmaps, the shapes of a cockpit parts file. A bitmap is opcodes,
// rows from the top, each row starting at column 0, with a colour base of 0:
//   0-250  run of (byte & 3) + 1 pixels of colour (base + (byte >> 2)) mod 256
//   251 b  b becomes the colour base
//   252 c n  n + 1 pixels alternating c, c + 1 (mod 256), c, ...
//   253 n c  n + 1 pixels of colour c (252 and 253 ignore the base)
//   254    ends the row
//   255    ends the bitmap
// Width is the longest row; every 254 ends a row and the 255 ends one more unless it
// opens its row. A parts file is bitmaps back to back, each ending at its 255.
//
// Pure functions over a caller-owned buffer; lists point into it. Failures fill a
// VekFormatError (codes 30-32 and 40-49).
#pragma once

#include "assets/vek_classic_format.h"

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    NIMBRA_PNL_MAX_DIMENSION = 4096,
    NIMBRA_PNL_MAX_BYTES = 64u * 1024u * 1024u,
};

struct NimbraPnlItem {
    const uint8_t* bytes;  // first byte of the bitmap, inside the caller's buffer
    uint64_t size;         // its length, terminator included
};

struct NimbraPnlList {
    NimbraPnlItem* items;
    uint32_t count;
};

// Size of the first bitmap of the stream and the bytes it takes; each output may be
// null. 40 "empty PNL bitmap stream", 41 "truncated PNL bitmap at byte %zu" (bytes
// run out, a parameter is missing or a row passes 4096 pixels; the offset of that
// row's first byte), 42 "PNL bitmap dimensions exceed 4096", 43 "PNL bitmap has no
// pixels".
bool NimbraPnl_Measure(const uint8_t* bytes, size_t size, uint32_t* out_width, uint32_t* out_height,
                       size_t* out_consumed, VekFormatError* error);
// Splits a stream into at most `max_count` (1-4096) bitmaps; a lone 255 is a valid
// one-byte item and bytes after the max_count-th bitmap are ignored. Any bad bitmap
// fails the whole list. 30 "invalid PNL bitmap list", 31 "PNL list allocation
// failed", 32 "PNL contains no complete bitmaps", or the measure's code (its offset
// counted from the start of the stream).
bool NimbraPnl_Parse(const uint8_t* bytes, size_t size, uint32_t max_count, NimbraPnlList* out_list,
                     VekFormatError* error);
void NimbraPnl_Free(NimbraPnlList* list);

// Decodes the first bitmap. With `ignore_base` non-zero a 251 sets the base to 0;
// runs whose colour equals `transparent_index` are skipped (never those of a 252;
// -1 skips nothing). The frame is released on failure. 44 "invalid PNL bitmap
// output", 40-43 from the measure, 31 "PNL bitmap allocation failed", 45-47
// "truncated PNL bitmap 0xFB/0xFC/0xFD", 48 "PNL bitmap has too many rows", 49 "PNL
// bitmap stream has no terminator".
bool NimbraPnl_DecodeIndexed(const uint8_t* bytes, size_t size, int32_t ignore_base, int32_t transparent_index,
                             NimbraIndexedFrame* out_frame, VekFormatError* error);
// The plain decode: the base applies and nothing is transparent.
bool NimbraPnl_Decode(const uint8_t* bytes, size_t size, NimbraIndexedFrame* out_frame, VekFormatError* error);

// The cockpit's names for the same.
struct VekShapeList {
    NimbraPnlItem* items;
    uint32_t count;
};

bool VekShape_Measure(const uint8_t* bytes, size_t size, uint32_t* out_width, uint32_t* out_height,
                      size_t* out_consumed, VekFormatError* error);
bool VekShapeList_Parse(const uint8_t* bytes, size_t size, uint32_t max_count, VekShapeList* out_list,
                        VekFormatError* error);
void VekShapeList_Free(VekShapeList* list);
// Decodes one bitmap into the caller's width x height RGBA8 buffer (1-4096 each)
// through `palette` (256 R, G, B triplets). The buffer is cleared; pixels outside
// the bitmap stay transparent black and bitmap pixels outside the buffer are cut.
// Palette indices equal to key_a or key_b stay transparent (a key of 256 or more
// matches nothing). 44 "invalid shape raster arguments" or the decode's failure.
bool VekShape_RasterizeRgba8(const uint8_t* bytes, size_t size, int32_t width, int32_t height, const uint8_t* palette,
                             uint16_t key_a, uint16_t key_b, uint8_t* out_rgba, VekFormatError* error);
