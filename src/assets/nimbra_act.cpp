/*
 * Turns a run-length sprite payload into indexed frames, and on request into RGBA8.
 * NimbraAct_Decode checks the payload and its frame table, then has decode_frame expand each entry
 * in turn, writing colour indices and a coverage mask side by side. VekXact_DecodeRgba8 runs that
 * decode first and looks the covered pixels up in each frame's palette. Input is bounds-checked
 * before it is read, a failing frame discards the whole list, and the output struct stays empty
 * unless everything succeeds.
 */
#include "assets/nimbra_act.h"

#include <cstdlib>
#include <cstring>

const uint8_t NimbraAct_RunShift[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2, 3, 4, 5, 6};
const uint8_t NimbraAct_RunMask[16] = {0, 1, 3, 7, 15, 31, 63, 127, 255, 0, 1, 2, 3, 4, 5, 6};

namespace {

enum : uint32_t {
    kMinPayload = 52,
    // Keeps 4 * frame number and table offsets, themselves held below this size, well inside
    // 32-bit arithmetic.
    kMaxPayload = 64u * 1024u * 1024u,
    kMaxFrames = 256,
    // The last field read, the colour count at 40, ends at byte 44.
    kFrameHeader = 44,
    kMaxDimension = 4096,
};

// Fills one frame from the header at `o`; the frame is released on failure.
bool decode_frame(const uint8_t* bytes, size_t size, uint64_t o, uint32_t j, NimbraIndexedFrame* frame,
                  VekFormatError* error)
{
    // Testing o first keeps the subtraction from wrapping below zero; the same pattern guards the
    // later offsets.
    if (o > size || size - o < kFrameHeader)
        return VekFormat_SetError(error, 60, "ACT frame %u header is truncated", j);
    const uint8_t* h = bytes + o;
    const uint32_t palette_offset = VekFormat_Le32(h + 4);
    const uint32_t data_offset = VekFormat_Le32(h + 8);
    const uint32_t width = VekFormat_Le32(h + 16);
    const uint32_t height = VekFormat_Le32(h + 20);
    // Masking to four bits keeps the value a valid index into the two 16-entry run tables.
    const uint32_t bits = VekFormat_Le32(h + 32) & 15u;
    const uint32_t palette_bits = VekFormat_Le32(h + 36);
    const uint32_t colours = VekFormat_Le32(h + 40);
    if (palette_bits != 24) return VekFormat_SetError(error, 72, "ACT frame %u requires a 24-bit palette", j);
    if (width < 1 || width > kMaxDimension || height < 1 || height > kMaxDimension || colours < 1 || colours > 256)
        return VekFormat_SetError(error, 61, "ACT frame %u dimensions or palette are invalid", j);
    // Checking the larger of the two offsets covers both; the sums are 64-bit, so the comparison
    // sees the true value instead of a wrapped one.
    const uint64_t far_offset = palette_offset > data_offset ? palette_offset : data_offset;
    if (o + far_offset > 0xFFFFFFFFull) return VekFormat_SetError(error, 62, "ACT frame %u offset overflows", j);
    const uint64_t palette_at = o + palette_offset;
    const uint64_t data_at = o + data_offset;
    // Needs room for four bytes per palette colour and for the 16-byte block ahead of the run
    // stream; the stream itself is bounds-checked byte by byte below.
    if (palette_at > size || size - palette_at < 4ull * colours || data_at > size || size - data_at < 16)
        return VekFormat_SetError(error, 63, "ACT frame %u data is truncated", j);

    const size_t area = (size_t)width * height;
    frame->pixels = (uint8_t*)calloc(area, 1);
    // Zeroed memory is what makes skipped pixels, short rows and rows after an early end
    // transparent: the decoder writes only covered pixels.
    frame->mask = (uint8_t*)calloc(area, 1);
    if (!frame->pixels || !frame->mask) {
        NimbraIndexedFrame_Free(frame);
        return VekFormat_SetError(error, 65, "ACT frame allocation failed");
    }
    for (uint32_t c = 0; c < colours; ++c) {
        const uint8_t* entry = bytes + palette_at + 4u * c;
        frame->palette[c][0] = entry[0];
        frame->palette[c][1] = entry[1];
        frame->palette[c][2] = entry[2];
        // The fourth source byte is ignored and alpha is fixed at opaque; transparency lives in
        // the mask.
        frame->palette[c][3] = 255;
    }
    const uint8_t* block = bytes + data_at;
    frame->width = (uint16_t)width;
    frame->height = (uint16_t)height;
    frame->origin_x = (int16_t)VekFormat_Le16(block);
    // The sign is flipped, so a stored 12 becomes -12. Widening to 32 bits first lets -32768 be
    // negated without overflow.
    frame->origin_y = (int16_t)(-(int32_t)(int16_t)VekFormat_Le16(block + 4));
    frame->frame_index = (uint16_t)j;
    frame->palette_count = (uint16_t)colours;

    const uint8_t shift = NimbraAct_RunShift[bits];
    const uint8_t mask = NimbraAct_RunMask[bits];
    uint64_t p = data_at + 16;
    uint32_t x = 0, row = 0;
    // The base carries over from row to row; only opcode 251 changes it.
    uint8_t base = 0;
    // Shared exit for stream errors: the pixel buffers are released before the error is set.
    auto fail = [&](int32_t code, const char* format) {
        NimbraIndexedFrame_Free(frame);
        return VekFormat_SetError(error, code, format, j);
    };
    // Fills `count` pixels of the current row after checking they fit.
    auto run = [&](uint32_t count, int32_t colour) -> int32_t {
        // x never exceeds width, so the subtraction cannot wrap, and a run may fill the row
        // exactly but not spill into the next one.
        if (width - x < count) return 67;
        // A colour of -1 marks a skip: x still advances, but pixels and mask keep their zeros.
        if (colour >= 0) {
            if ((uint32_t)colour >= colours) return 68;
            size_t at = (size_t)row * width + x;
            // Index and coverage are written together, since index 0 is also a real colour and
            // cannot by itself mean transparent.
            memset(frame->pixels + at, colour, count);
            memset(frame->mask + at, 255, count);
        }
        x += count;
        return 0;
    };
    for (;;) {
        // Reaching the end of the payload is an error: a frame ends only through 255 or the 254
        // that closes its last row.
        if (p >= size) return fail(66, "ACT frame %u RLE is truncated");
        const uint8_t b = bytes[p];
        int32_t code = 0;
        if (b <= 250) {
            // With 3 bits and base 10, byte 45 gives (45 & 7) + 1 = 6 pixels of colour 10 + (45 >>
            // 3) = 15. The cast wraps the sum, so base 250 plus 10 gives colour 4.
            code = run((uint32_t)(b & mask) + 1u, (uint8_t)(base + (b >> shift)));
            p += 1;
        } else if (b == 251) {
            if (size - p < 3) return fail(66, "ACT frame %u RLE is truncated");
            base = bytes[p + 1];
            p += 3;
        } else if (b == 252) {
            if (size - p < 2) return fail(66, "ACT frame %u RLE is truncated");
            code = run((uint32_t)bytes[p + 1] + 1u, -1);
            p += 2;
        } else if (b == 253) {
            if (size - p < 3) return fail(66, "ACT frame %u RLE is truncated");
            code = run((uint32_t)bytes[p + 1] + 1u, bytes[p + 2]);
            p += 3;
        } else if (b == 254) {
            // Returning as soon as row equals height means no run can ever write below the last
            // row. A row may end before it is full.
            if (++row == height) return true;
            x = 0;
            p += 1;
        } else {
            return true;
        }
        // Only the run opcodes set a code; for the others it is still 0 and the loop goes on.
        if (code == 67) return fail(67, "ACT frame %u run exceeds its row");
        if (code == 68) return fail(68, "ACT frame %u palette index is invalid");
    }
}

} // namespace

bool NimbraAct_Decode(const uint8_t* bytes, size_t size, NimbraIndexedFrames* out_frames, VekFormatError* error)
{
    VekFormat_ClearError(error);
    // Cleared before any check, so a caller sees an empty list after a failure. Frames it already
    // held are not freed here.
    if (out_frames) *out_frames = NimbraIndexedFrames{};
    if (!out_frames || !bytes || size < kMinPayload || size > kMaxPayload)
        return VekFormat_SetError(error, 69, "invalid ACT payload size");
    // Reading at 16 and 24 is within bounds because the payload is at least 52 bytes.
    const uint32_t table = VekFormat_Le32(bytes + 16);
    const uint32_t count = VekFormat_Le32(bytes + 24);
    if (count < 1 || count > kMaxFrames || table > size || size - table < 4ull * count)
        return VekFormat_SetError(error, 70, "invalid ACT frame table");
    // Zeroed entries let the list be released part way through, when later frames have no buffers
    // yet.
    auto* frames = (NimbraIndexedFrame*)calloc(count, sizeof(NimbraIndexedFrame));
    if (!frames) return VekFormat_SetError(error, 71, "ACT frame allocation failed");
    NimbraIndexedFrames result{frames, (uint16_t)count};
    for (uint32_t j = 0; j < count; ++j) {
        // Frame offsets count from the start of the payload, while the offsets inside a frame
        // header count from that frame.
        const uint32_t o = VekFormat_Le32(bytes + table + 4u * j);
        if (!decode_frame(bytes, size, o, j, &frames[j], error)) {
            NimbraIndexedFrames_Free(&result);
            return false;
        }
    }
    *out_frames = result;
    return true;
}

// Holds the indexed and the RGBA frames at the same time, so each failure after the first decode
// has to release the indexed ones too.
bool VekXact_DecodeRgba8(const uint8_t* bytes, size_t size, VekRgbaFrames* out_frames, VekFormatError* error)
{
    VekFormat_ClearError(error);
    if (!out_frames) return VekFormat_SetError(error, 69, "invalid XACT output");
    *out_frames = VekRgbaFrames{};
    NimbraIndexedFrames act{};
    if (!NimbraAct_Decode(bytes, size, &act, error)) return false;
    VekRgbaFrames result{};
    result.frames = (VekRgbaFrame*)calloc(act.count, sizeof(VekRgbaFrame));
    if (!result.frames) {
        NimbraIndexedFrames_Free(&act);
        return VekFormat_SetError(error, 71, "XACT RGBA allocation failed");
    }
    // Set before the loop so that releasing the result on a later failure covers the frames
    // already filled; the remaining ones are still zero.
    result.count = act.count;
    for (uint16_t i = 0; i < act.count; ++i) {
        const NimbraIndexedFrame& src = act.frames[i];
        VekRgbaFrame& dst = result.frames[i];
        const size_t area = (size_t)src.width * src.height;
        dst.pixels = (uint8_t*)calloc(area, 4);
        if (!dst.pixels) {
            VekRgbaFrames_Free(&result);
            NimbraIndexedFrames_Free(&act);
            return VekFormat_SetError(error, 71, "XACT RGBA allocation failed");
        }
        dst.width = src.width;
        dst.height = src.height;
        dst.origin_x = src.origin_x;
        dst.origin_y = src.origin_y;
        dst.frame_index = src.frame_index;
        for (size_t k = 0; k < area; ++k) {
            // Uncovered pixels keep the zeros from calloc, colour included, giving transparent
            // black.
            if (!src.mask[k]) continue;
            const uint8_t* colour = src.palette[src.pixels[k]];
            dst.pixels[k * 4 + 0] = colour[0];
            dst.pixels[k * 4 + 1] = colour[1];
            dst.pixels[k * 4 + 2] = colour[2];
            dst.pixels[k * 4 + 3] = src.mask[k];
        }
    }
    NimbraIndexedFrames_Free(&act);
    *out_frames = result;
    return true;
}
