// Records shared by the decoders of classic installation art (panel containers, PNL
// bitmaps, ACT sprites, bitmap fonts, cockpit art): the decode error and the decoded
// frames. Every decoder is a pure function over a caller-owned byte buffer and checks
// every length it reads; its failure is a numeric code and a one-line message.
#pragma once

#include <cstdarg>
#include <cstdint>

enum { VEK_FORMAT_MESSAGE_SIZE = 256 };

// The failure of one decode. Decoders accept a null record and then report failure
// only through their result.
struct VekFormatError {
    int32_t code;
    char message[VEK_FORMAT_MESSAGE_SIZE];  // NUL-terminated, cut at 255 characters
};

// One decoded RGBA8 frame: width x height pixels, row-major, bytes R, G, B, A.
struct VekRgbaFrame {
    uint8_t* pixels;
    uint16_t width;
    uint16_t height;
    int16_t origin_x;
    int16_t origin_y;
    uint16_t frame_index;
};

struct VekRgbaFrames {
    VekRgbaFrame* frames;
    uint16_t count;
};

// One decoded 8-bit frame.
struct NimbraIndexedFrame {
    uint8_t* pixels;        // palette index per pixel, width x height
    uint8_t* mask;          // 0 nothing drawn, 255 written
    uint16_t width;
    uint16_t height;
    int16_t origin_x;
    int16_t origin_y;
    uint16_t frame_index;
    uint8_t palette[256][4];  // RGBA8, alpha 255 on filled entries
    uint16_t palette_count;
};

struct NimbraIndexedFrames {
    NimbraIndexedFrame* frames;
    uint16_t count;
};

// Stores the code and the formatted message (when the record is given); always
// false, so a decoder can `return VekFormat_SetError(...)`.
bool VekFormat_SetError(VekFormatError* error, int32_t code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
bool VekFormat_SetErrorV(VekFormatError* error, int32_t code, const char* format, va_list args);
// Empties the record (code 0, empty message); null is accepted.
void VekFormat_ClearError(VekFormatError* error);

// Release functions: each accepts null and leaves the record zeroed.
void VekRgbaFrames_Free(VekRgbaFrames* frames);
void NimbraIndexedFrame_Free(NimbraIndexedFrame* frame);
void NimbraIndexedFrames_Free(NimbraIndexedFrames* frames);

// Little-endian reads of caller-checked bytes.
inline uint16_t VekFormat_Le16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t VekFormat_Le32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
// Four type characters as one number, the first character most significant.
inline uint32_t VekFormat_Be32(const uint8_t* p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}
