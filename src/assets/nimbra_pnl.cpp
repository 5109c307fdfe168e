/*
 * Turns PNL run-length bitmaps into indexed frames with a mask of the pixels drawn, and on to
 * RGBA8. Sizing and drawing are separate walks over the same opcodes: pnl_measure checks the
 * stream and finds its width and height, then NimbraPnl_DecodeIndexed allocates exactly that and
 * replays the opcodes into it. Splitting a list uses the measuring walk alone, taking the bytes
 * consumed by one bitmap as the start of the next. The VekShape functions forward to these and add
 * a palette lookup.
 */
#include "assets/nimbra_pnl.h"

#include <cstdlib>
#include <cstring>

namespace {

// The row walk shared by measuring, listing and decoding. `bias` is added to the
// offsets in messages (the bitmap's place in its stream).
bool pnl_measure(const uint8_t* bytes, size_t size, bool allow_empty, size_t bias, uint32_t* out_width,
                 uint32_t* out_height, size_t* out_consumed, VekFormatError* error)
{
    uint32_t rows = 0;
    uint32_t width = 0;
    size_t p = 0;
    for (;;) {
        const size_t row_start = p;
        uint32_t sum = 0;
        for (;;) {
            if (p >= size) return VekFormat_SetError(error, 41, "truncated PNL bitmap at byte %zu", bias + row_start);
            const uint8_t b = bytes[p];
            if (b <= 250) {
                sum += (b & 3u) + 1u;
                p += 1;
            } else if (b == 251) {
                if (size - p < 2) return VekFormat_SetError(error, 41, "truncated PNL bitmap at byte %zu", bias + row_start);
                p += 2;
            } else if (b == 252 || b == 253) {
                if (size - p < 3) return VekFormat_SetError(error, 41, "truncated PNL bitmap at byte %zu", bias + row_start);
                sum += (uint32_t)bytes[p + (b == 252 ? 2 : 1)] + 1u;
                p += 3;
            } else {
                if (sum > width) width = sum;
                // A 255 right after a 254 adds no row, so 0 254 255 is one row and 0 255 is one
                // row too, while 0 254 0 255 is two.
                if (b == 254 || p != row_start) ++rows;
                if (rows > NIMBRA_PNL_MAX_DIMENSION || width > NIMBRA_PNL_MAX_DIMENSION)
                    return VekFormat_SetError(error, 42, "PNL bitmap dimensions exceed 4096");
                p += 1;
                if (b == 254) break;
                // List parsing passes allow_empty, so a lone 255 (0 x 0) is accepted there;
                // measuring and decoding need at least one pixel.
                if (!allow_empty && (width < 1 || rows < 1))
                    return VekFormat_SetError(error, 43, "PNL bitmap has no pixels");
                if (out_width) *out_width = width;
                if (out_height) *out_height = rows;
                if (out_consumed) *out_consumed = p;
                return true;
            }
            // Tested after each pixel opcode, so sum stays small and cannot wrap however long the
            // row is.
            if (sum > NIMBRA_PNL_MAX_DIMENSION)
                return VekFormat_SetError(error, 41, "truncated PNL bitmap at byte %zu", bias + row_start);
        }
    }
}

// Marks the pixel as written as well as coloured: the mask alone tells a drawn index 0 from an
// untouched pixel, since both planes start at zero.
void put_pixel(NimbraIndexedFrame* frame, uint32_t x, uint32_t row, uint8_t colour)
{
    if (x >= frame->width || row >= frame->height) return;
    size_t i = (size_t)row * frame->width + x;
    frame->pixels[i] = colour;
    frame->mask[i] = 255;
}

} // namespace

bool NimbraPnl_Measure(const uint8_t* bytes, size_t size, uint32_t* out_width, uint32_t* out_height,
                       size_t* out_consumed, VekFormatError* error)
{
    VekFormat_ClearError(error);
    if (!bytes || size < 1 || size > NIMBRA_PNL_MAX_BYTES)
        return VekFormat_SetError(error, 40, "empty PNL bitmap stream");
    return pnl_measure(bytes, size, false, 0, out_width, out_height, out_consumed, error);
}

bool NimbraPnl_Parse(const uint8_t* bytes, size_t size, uint32_t max_count, NimbraPnlList* out_list,
                     VekFormatError* error)
{
    VekFormat_ClearError(error);
    if (out_list) *out_list = NimbraPnlList{};
    if (!out_list || !bytes || max_count < 1 || max_count > NIMBRA_PNL_MAX_DIMENSION || size > NIMBRA_PNL_MAX_BYTES)
        return VekFormat_SetError(error, 30, "invalid PNL bitmap list");
    auto* items = (NimbraPnlItem*)calloc(max_count, sizeof(NimbraPnlItem));
    if (!items) return VekFormat_SetError(error, 31, "PNL list allocation failed");
    // The loop below would not run for an empty stream and would report an empty list as success.
    if (size == 0) {
        free(items);
        return VekFormat_SetError(error, 32, "PNL contains no complete bitmaps");
    }
    uint32_t count = 0;
    size_t offset = 0;
    // Each pass consumes at least the terminator byte, so offset moves forward every time.
    while (count < max_count && offset < size) {
        size_t consumed = 0;
        // Passing offset as the bias makes messages count from the stream's start: a bad row 7
        // bytes into a bitmap at 100 is reported at byte 107.
        if (!pnl_measure(bytes + offset, size - offset, true, offset, nullptr, nullptr, &consumed, error)) {
            free(items);
            return false;
        }
        items[count].bytes = bytes + offset;
        items[count].size = consumed;
        ++count;
        offset += consumed;
    }
    out_list->items = items;
    out_list->count = count;
    return true;
}

void NimbraPnl_Free(NimbraPnlList* list)
{
    if (!list) return;
    // Only the item array is owned; the bitmap bytes stay with the caller.
    free(list->items);
    *list = NimbraPnlList{};
}

bool NimbraPnl_DecodeIndexed(const uint8_t* bytes, size_t size, int32_t ignore_base, int32_t transparent_index,
                             NimbraIndexedFrame* out_frame, VekFormatError* error)
{
    VekFormat_ClearError(error);
    if (!out_frame) return VekFormat_SetError(error, 44, "invalid PNL bitmap output");
    memset(out_frame, 0, sizeof(*out_frame));
    if (!bytes || size < 1 || size > NIMBRA_PNL_MAX_BYTES)
        return VekFormat_SetError(error, 40, "empty PNL bitmap stream");
    uint32_t width = 0, height = 0;
    // The measured size bounds the planes: at most 4096 x 4096, so neither the area nor the
    // uint16_t sizes below overflow, and at least 1 x 1, so a null from calloc means failure.
    if (!pnl_measure(bytes, size, false, 0, &width, &height, nullptr, error)) return false;
    size_t area = (size_t)width * height;
    out_frame->pixels = (uint8_t*)calloc(area, 1);
    out_frame->mask = (uint8_t*)calloc(area, 1);
    if (!out_frame->pixels || !out_frame->mask) {
        NimbraIndexedFrame_Free(out_frame);
        return VekFormat_SetError(error, 31, "PNL bitmap allocation failed");
    }
    out_frame->width = (uint16_t)width;
    out_frame->height = (uint16_t)height;

    uint32_t x = 0, row = 0;
    // Set by 251 and kept across rows; a 254 resets x but not the base.
    uint8_t base = 0;
    size_t p = 0;
    for (;;) {
        if (p >= size) {
            NimbraIndexedFrame_Free(out_frame);
            return VekFormat_SetError(error, 49, "PNL bitmap stream has no terminator");
        }
        const uint8_t b = bytes[p];
        if (b <= 250) {
            uint32_t count = (b & 3u) + 1u;
            // Wraps at 256: base 200 and opcode 240 give 200 + 60 = 260, stored as colour 4, for a
            // run of one pixel.
            uint8_t colour = (uint8_t)(base + (b >> 2));
            if ((int32_t)colour != transparent_index) {
                for (uint32_t k = 0; k < count; ++k) put_pixel(out_frame, x + k, row, colour);
            }
            // A skipped run still advances x, otherwise the rest of the row would shift left.
            x += count;
            p += 1;
        } else if (b == 251) {
            if (size - p < 2) {
                NimbraIndexedFrame_Free(out_frame);
                return VekFormat_SetError(error, 45, "truncated PNL bitmap 0xFB");
            }
            // The parameter is consumed even when ignored, or it would be read as an opcode.
            base = ignore_base ? 0 : bytes[p + 1];
            p += 2;
        } else if (b == 252) {
            if (size - p < 3) {
                NimbraIndexedFrame_Free(out_frame);
                return VekFormat_SetError(error, 46, "truncated PNL bitmap 0xFC");
            }
            uint8_t first = bytes[p + 1];
            uint32_t count = (uint32_t)bytes[p + 2] + 1u;
            // A first colour of 255 with n = 2 gives 255, 0, 255. There is no transparency test
            // here, so these runs are drawn whatever transparent_index is.
            for (uint32_t k = 0; k < count; ++k) put_pixel(out_frame, x + k, row, (uint8_t)(first + (k & 1u)));
            x += count;
            p += 3;
        } else if (b == 253) {
            if (size - p < 3) {
                NimbraIndexedFrame_Free(out_frame);
                return VekFormat_SetError(error, 47, "truncated PNL bitmap 0xFD");
            }
            uint32_t count = (uint32_t)bytes[p + 1] + 1u;
            uint8_t colour = bytes[p + 2];
            if ((int32_t)colour != transparent_index) {
                for (uint32_t k = 0; k < count; ++k) put_pixel(out_frame, x + k, row, colour);
            }
            x += count;
            p += 3;
        } else if (b == 254) {
            // row may equal height: a bitmap whose last row ends in 254 stands one past the last
            // row when its 255 arrives.
            if (++row > height) {
                NimbraIndexedFrame_Free(out_frame);
                return VekFormat_SetError(error, 48, "PNL bitmap has too many rows");
            }
            x = 0;
            p += 1;
        } else {
            return true;
        }
    }
}

bool NimbraPnl_Decode(const uint8_t* bytes, size_t size, NimbraIndexedFrame* out_frame, VekFormatError* error)
{
    return NimbraPnl_DecodeIndexed(bytes, size, 0, -1, out_frame, error);
}

bool VekShape_Measure(const uint8_t* bytes, size_t size, uint32_t* out_width, uint32_t* out_height,
                      size_t* out_consumed, VekFormatError* error)
{
    return NimbraPnl_Measure(bytes, size, out_width, out_height, out_consumed, error);
}

bool VekShapeList_Parse(const uint8_t* bytes, size_t size, uint32_t max_count, VekShapeList* out_list,
                        VekFormatError* error)
{
    if (out_list) *out_list = VekShapeList{};
    NimbraPnlList list{};
    // A null out_list is passed on as null, which NimbraPnl_Parse refuses with code 30, so
    // out_list is not null below.
    if (!NimbraPnl_Parse(bytes, size, max_count, out_list ? &list : nullptr, error)) return false;
    out_list->items = list.items;
    out_list->count = list.count;
    return true;
}

void VekShapeList_Free(VekShapeList* list)
{
    if (!list) return;
    free(list->items);
    *list = VekShapeList{};
}

bool VekShape_RasterizeRgba8(const uint8_t* bytes, size_t size, int32_t width, int32_t height, const uint8_t* palette,
                             uint16_t key_a, uint16_t key_b, uint8_t* out_rgba, VekFormatError* error)
{
    VekFormat_ClearError(error);
    if (!palette || !out_rgba || width < 1 || height < 1 || width > (int32_t)NIMBRA_PNL_MAX_DIMENSION ||
        height > (int32_t)NIMBRA_PNL_MAX_DIMENSION)
        return VekFormat_SetError(error, 44, "invalid shape raster arguments");
    NimbraIndexedFrame frame{};
    if (!NimbraPnl_Decode(bytes, size, &frame, error)) return false;
    // Cleared only after a successful decode, so a failure leaves the caller's buffer as it was.
    memset(out_rgba, 0, (size_t)width * (size_t)height * 4u);
    const int32_t rows = frame.height < height ? frame.height : height;
    const int32_t cols = frame.width < width ? frame.width : width;
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < cols; ++x) {
            // Source rows are frame.width apart and output rows width apart: with a 10-wide bitmap
            // and a 4-wide buffer, x = 1, y = 2 is read at 21 and written at pixel 9.
            size_t src = (size_t)y * frame.width + (size_t)x;
            if (!frame.mask[src]) continue;
            uint8_t index = frame.pixels[src];
            if (index == key_a || index == key_b) continue;
            uint8_t* dst = out_rgba + ((size_t)y * (size_t)width + (size_t)x) * 4u;
            dst[0] = palette[index * 3 + 0];
            dst[1] = palette[index * 3 + 1];
            dst[2] = palette[index * 3 + 2];
            dst[3] = frame.mask[src];
        }
    }
    NimbraIndexedFrame_Free(&frame);
    return true;
}
