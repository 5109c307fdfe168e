// The indexed blitter that puts a small 8-bit picture (the 320x200 compatibility
// buffer) onto a larger surface, with horizontal pixel doubling and the line-doubling
// modes that turn 200 rows into 400, 233 or 466.
#pragma once

#include <cstdint>

enum : uint16_t {
    XVIDEO_MODE_MASK = 0xE,
    XVIDEO_MODE_PLAIN = 0,       // one destination row per source row
    XVIDEO_MODE_DOUBLE = 2,      // pixels and rows doubled, centred vertically
    XVIDEO_MODE_EVERY_OTHER = 4, // one row per source row, every other destination row
    XVIDEO_MODE_DOUBLE_EVERY_OTHER = 6,
    XVIDEO_MODE_SIX_TO_SEVEN = 8,          // also 12
    XVIDEO_MODE_DOUBLE_SIX_TO_SEVEN = 10,  // also 14: rows tripled after every third
};

// Puts `width` x `height` source pixels (rows `src_pitch` apart) at (x, y) of the
// logical picture (`ravik_logical_width_gbl` x `ravik_logical_height_gbl`), placed and
// scaled by flags & 0xE. Only bytes inside the destination (`dst_pitch` wide,
// `dst_height` rows) are written and at most `src_pitch` bytes of a source row are
// read. Returns the number of destination rows written.
int32_t xvideo_Blit_Indexed_Rect(uint8_t* dst, int32_t dst_pitch, int32_t dst_height, const uint8_t* src,
                                 int32_t width, int32_t height, int32_t src_pitch, int32_t x, int32_t y,
                                 uint16_t flags);
