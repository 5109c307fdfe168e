/*
 * Turns classic cockpit art into RGBA8 images and data derived from them. VekCockpitBase_Build
 * chains three steps: it merges two colour sources into one palette, rasterizes the panel with it
 * and then cuts the viewport out of the alpha with a run-length mask, which has to come last
 * because it edits rasterized pixels. The coverage functions reduce an image's alpha to a short
 * list of rectangles. CRT masks take a path of their own: tables built at compile time are picked
 * by cockpit type and screen width and decoded into images, with run codes that differ from the
 * panel mask's.
 */
#include "assets/vek_cockpit_art.h"

#include "platform/nimbra_log.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kLogCategory = "vek.cockpit";

// ---- Compiled-in CRT masks -------------------------------------------------------
// Every row of these masks is one start byte 255 (first run off) and three single-byte
// runs: left margin off, screen on, right margin off. A table is written from groups
// of equal rows and zero-padded to its byte length.

struct RowGroup {
    // One group stands for `rows` equal rows. The three widths must be 1 to 255, because a 0 byte
    // would start a longer run code in crt_run.
    uint8_t rows;
    uint8_t left;
    uint8_t screen;
    uint8_t right;
};

template <size_t N>
struct MaskTable {
    uint8_t bytes[N];
};

// Four bytes per row must fit into N. k640Type6 has 57 + 57 + 6 = 120 rows and fills all 480
// bytes; k640Type0 has 111 and leaves 36 zero bytes. As the tables are constexpr, a group list
// that is too long fails to compile instead of writing past the array.
template <size_t N, size_t G>
constexpr MaskTable<N> build_mask(const RowGroup (&groups)[G])
{
    MaskTable<N> table{};
    size_t p = 0;
    for (const RowGroup& g : groups) {
        for (uint8_t r = 0; r < g.rows; ++r) {
            table.bytes[p++] = 255;
            table.bytes[p++] = g.left;
            table.bytes[p++] = g.screen;
            table.bytes[p++] = g.right;
        }
    }
    return table;
}

// The widths of all groups in one table must have the same sum, or VekCockpitCrtMask_Decode
// rejects the mask. Here it is 160: 9 + 141 + 10, 1 + 155 + 4 and 30 + 100 + 30.
constexpr RowGroup k640Type0[] = {{46, 9, 141, 10}, {55, 1, 155, 4}, {10, 30, 100, 30}};
constexpr RowGroup k640Type1[] = {{43, 12, 188, 24}, {62, 2, 208, 14}, {11, 55, 101, 68}};
constexpr RowGroup k640Type2[] = {{47, 7, 201, 16}, {50, 1, 213, 10}, {11, 25, 167, 32}};
constexpr RowGroup k640Type3[] = {{46, 12, 196, 16}, {48, 3, 216, 5}, {11, 30, 162, 32}};
constexpr RowGroup k640Type4[] = {{46, 24, 141, 11}, {52, 14, 157, 5}, {10, 43, 102, 31}};
constexpr RowGroup k640Type5[] = {{48, 9, 139, 12}, {45, 1, 158, 1}, {11, 28, 103, 29}};
constexpr RowGroup k640Type6[] = {{57, 25, 167, 16}, {57, 12, 195, 1}, {6, 25, 171, 12}};
constexpr RowGroup k320Type0[] = {{8, 7, 59, 6}, {7, 5, 62, 5}, {9, 4, 65, 3}, {13, 1, 70, 1}, {7, 17, 38, 17}};
constexpr RowGroup k320Type1[] = {{11, 8, 92, 12}, {7, 5, 98, 9},  {12, 1, 107, 4},
                                  {6, 3, 100, 9},  {4, 1, 107, 4}, {8, 28, 52, 32}};
constexpr RowGroup k320Type2[] = {{36, 1, 96, 7}, {6, 15, 70, 19}};
constexpr RowGroup k320Type6[] = {{21, 7, 85, 12}, {24, 1, 95, 8}};

// VekCockpitMaskData_Get indexes this array by cockpit type, so the order of the entries matters.
constexpr MaskTable<480> s_mask_640[] = {
    build_mask<480>(k640Type0), build_mask<480>(k640Type1), build_mask<480>(k640Type2),
    build_mask<480>(k640Type3), build_mask<480>(k640Type4), build_mask<480>(k640Type5),
    build_mask<480>(k640Type6),
};
constexpr MaskTable<200> s_mask_320_type0 = build_mask<200>(k320Type0);
constexpr MaskTable<200> s_mask_320_type1 = build_mask<200>(k320Type1);
constexpr MaskTable<200> s_mask_320_type2 = build_mask<200>(k320Type2);
constexpr MaskTable<200> s_mask_320_type6 = build_mask<200>(k320Type6);

// One CRT mask run at *p: n, 0 d (d + 255) or 0 0 e (e + 510); -1 when the data ends.
int32_t crt_run(const uint8_t* bytes, size_t size, size_t* p)
{
    // Bytes 0 5 give 260 and 0 0 5 give 515. A successful result is at least 1, so loops that add
    // up runs always move forward.
    if (*p >= size) return -1;
    uint8_t n = bytes[(*p)++];
    if (n != 0) return n;
    if (*p >= size) return -1;
    uint8_t d = bytes[(*p)++];
    if (d != 0) return d + 255;
    if (*p >= size) return -1;
    return bytes[(*p)++] + 510;
}

// One panel mask run at *p: n, 0 d (d + 256) or 0 0 e (e + 512); -1 when the data
// ends.
int32_t panel_run(const uint8_t* bytes, size_t size, size_t* p)
{
    // The longer forms add one and two more than in crt_run: 0 5 is 261 here and 260 there, so the
    // two readers cannot stand in for each other.
    if (*p >= size) return -1;
    uint8_t n = bytes[(*p)++];
    if (n != 0) return n;
    if (*p >= size) return -1;
    uint8_t d = bytes[(*p)++];
    if (d != 0) return d + 256;
    if (*p >= size) return -1;
    return bytes[(*p)++] + 512;
}

// Entries beyond the table are skipped one by one, so a group near the end is cut: with 100
// entries, first 98 and count 5, only 98 and 99 are written.
void write_index(uint16_t* table, uint32_t table_size, uint32_t first, uint32_t count, uint16_t value)
{
    for (uint32_t k = 0; k < count; ++k) {
        if (first + k < table_size) table[first + k] = value;
    }
}

bool in_range(uint32_t id, uint32_t low, uint32_t high) { return id >= low && id <= high; }

} // namespace

// Entries 64 to 255 come from the first 192 colours of the flight palette, entries 0 to 63 from
// pltt. The output is not touched when the inputs are refused.
bool VekCockpitPalette_Build(const uint8_t* flight_palette, size_t flight_palette_size, const uint8_t* pltt,
                             size_t pltt_size, uint8_t out_palette[VEK_COCKPIT_PALETTE_BYTES], VekFormatError* error)
{
    VekFormat_ClearError(error);
    if (!flight_palette || flight_palette_size < VEK_COCKPIT_FLIGHT_PALETTE_MIN || !pltt ||
        pltt_size < VEK_COCKPIT_PLTT_MIN || !out_palette)
        return VekFormat_SetError(error, 50, "cockpit palette input is truncated");
    memset(out_palette, 0, VEK_COCKPIT_PALETTE_BYTES);
    for (uint32_t i = 0; i < 192 * 3; ++i) {
        // Widens 6 bits to 8 by repeating the top two bits at the bottom, so that full scale stays
        // full scale: 63 gives 252 + 3 = 255, 32 gives 128 + 2 = 130.
        uint8_t v = flight_palette[i] & 63u;
        out_palette[64 * 3 + i] = (uint8_t)((v << 2) | (v >> 4));
    }
    for (uint32_t i = 0; i < 64 * 3; ++i) {
        // The colours start after two leading bytes. They already use the upper six bits, so only
        // the low two are replaced by a copy of the top two: 0xFC becomes 0xFF and 0x80 becomes
        // 0x82.
        uint8_t b = pltt[2 + i];
        out_palette[i] = (uint8_t)((b & 0xFCu) | (b >> 6));
    }
    return true;
}

// Sets alpha to 0 under the "on" runs inside the viewport; the colour bytes and all other pixels
// stay as they are. A mask row is one start byte followed by runs of alternating state until w
// pixels are covered.
bool VekCockpitMask_Apply(const uint8_t* mask, size_t mask_size, int32_t x, int32_t y, int32_t w, int32_t h,
                          int32_t image_width, int32_t image_height, uint8_t* rgba, int32_t* out_rows,
                          VekFormatError* error)
{
    VekFormat_ClearError(error);
    if (out_rows) *out_rows = 0;
    // Testing x against image_width - w avoids the sum x + w, which could overflow; w is compared
    // with the image first, so the difference is not negative.
    if (!mask || !rgba || w < 1 || h < 1 || image_width < 1 || image_height < 1 || x < 0 || y < 0 ||
        w > image_width || h > image_height || x > image_width - w || y > image_height - h)
        return VekFormat_SetError(error, 51, "invalid cockpit mask viewport");
    size_t p = 0;
    int32_t rows = 0;
    bool complete = true;
    for (int32_t i = 0; i < h && complete; ++i) {
        if (p >= mask_size) {
            complete = false;
            break;
        }
        // The sign is the state: 255 reads as -1 and keeps the first run, 1 cuts it.
        int8_t state = (int8_t)mask[p++];
        uint8_t* line = rgba + ((size_t)(y + i) * (size_t)image_width + (size_t)x) * 4u;
        int32_t covered = 0;
        while (covered < w) {
            int32_t run = panel_run(mask, mask_size, &p);
            if (run < 0) {
                complete = false;
                break;
            }
            // A run past the right edge is cut and its rest dropped, not carried into the next
            // row: with w 100 and 90 covered, a run of 40 counts as 10.
            if (run > w - covered) run = w - covered;
            if (state >= 0) {
                for (int32_t k = 0; k < run; ++k) line[(size_t)(covered + k) * 4u + 3u] = 0;
            }
            covered += run;
            // Flips the sign for the next run, 255 to 1 and back. The unsigned detour avoids
            // overflow at -128. Start bytes 0 and 128 are their own negatives, so such a row keeps
            // one state throughout.
            state = (int8_t)(uint8_t)(0u - (uint8_t)state);
        }
        // Only full rows count. A row whose runs give out keeps the pixels already cut but is left
        // out of the number.
        if (complete) rows = i + 1;
    }
    // A short mask still cuts the rows it has; callers go by the row count.
    if (rows < h) Nimbra_LogWarn(kLogCategory, "cockpit mask ends after %d of %d rows", rows, h);
    if (out_rows) *out_rows = rows;
    return true;
}

// The measured panel size sets both the buffer size and the bounds the viewport is checked
// against. The caller owns the pixels after success and frees them with VekCockpitBaseImage_Free.
// When a step after the palette fails, out_base is empty but out_palette is already filled.
bool VekCockpitBase_Build(const uint8_t* panl, size_t panl_size, const uint8_t* mask, size_t mask_size,
                          const uint8_t* pltt, size_t pltt_size, const uint8_t* flight_palette,
                          size_t flight_palette_size, int32_t viewport_x, int32_t viewport_y, int32_t viewport_w,
                          int32_t viewport_h, VekCockpitBaseImage* out_base,
                          uint8_t out_palette[VEK_COCKPIT_PALETTE_BYTES], int32_t* out_mask_rows,
                          VekFormatError* error)
{
    VekFormat_ClearError(error);
    if (out_mask_rows) *out_mask_rows = 0;
    if (!out_base || !out_palette) return VekFormat_SetError(error, 59, "invalid cockpit base output");
    *out_base = VekCockpitBaseImage{};
    if (!VekCockpitPalette_Build(flight_palette, flight_palette_size, pltt, pltt_size, out_palette, error))
        return false;
    uint32_t width = 0, height = 0;
    if (!VekShape_Measure(panl, panl_size, &width, &height, nullptr, error)) return false;
    if ((uint64_t)width * height > SIZE_MAX / 4u)
        return VekFormat_SetError(error, 59, "cockpit base allocation overflows");
    auto* pixels = (uint8_t*)malloc((size_t)width * height * 4u);
    if (!pixels) return VekFormat_SetError(error, 59, "cockpit base allocation failed");
    // The mask runs only if rasterizing succeeded, and both failures share one release of the
    // buffer.
    if (!VekShape_RasterizeRgba8(panl, panl_size, (int32_t)width, (int32_t)height, out_palette, 253, 256, pixels,
                                 error) ||
        !VekCockpitMask_Apply(mask, mask_size, viewport_x, viewport_y, viewport_w, viewport_h, (int32_t)width,
                              (int32_t)height, pixels, out_mask_rows, error)) {
        free(pixels);
        return false;
    }
    out_base->pixels = pixels;
    out_base->width = (uint16_t)width;
    out_base->height = (uint16_t)height;
    return true;
}

void VekCockpitBaseImage_Free(VekCockpitBaseImage* image)
{
    if (!image) return;
    free(image->pixels);
    *image = VekCockpitBaseImage{};
}

// Marks each 4 x 4 block that has a pixel with non-zero alpha, then covers the marked blocks
// greedily from the top left: the longest run to the right first, then as many rows down as are
// marked over that full width. The rectangles do not overlap and hold every visible pixel, along
// with transparent ones that share a block. A fully transparent image succeeds with a null list
// and count 0.
bool NimbraImageCoverage_BuildRgba8(const uint8_t* rgba, int32_t width, int32_t height,
                                    NimbraImageCoverage* out_coverage)
{
    if (!out_coverage) return false;
    *out_coverage = NimbraImageCoverage{};
    if (!rgba || width < 1 || height < 1 || width > 65535 || height > 65535) return false;
    // Rounded up, so a partial block at the edge counts: a width of 10 gives 3 blocks, the last
    // with only 2 pixel columns.
    const int32_t bw = (width + 3) / 4;
    const int32_t bh = (height + 3) / 4;
    auto* blocks = (uint8_t*)calloc((size_t)bw * (size_t)bh, 1);
    if (!blocks) return false;
    for (int32_t py = 0; py < height; ++py) {
        const uint8_t* line = rgba + (size_t)py * (size_t)width * 4u;
        uint8_t* block_row = blocks + (size_t)(py / 4) * (size_t)bw;
        for (int32_t px = 0; px < width; ++px) {
            if (line[(size_t)px * 4u + 3u]) block_row[px / 4] = 1;
        }
    }
    VekCoverageRect* rects = nullptr;
    uint32_t count = 0, capacity = 0;
    auto occupied = [&](int32_t r, int32_t c) { return blocks[(size_t)r * (size_t)bw + (size_t)c] != 0; };
    for (int32_t r = 0; r < bh; ++r) {
        for (int32_t c = 0; c < bw;) {
            if (!occupied(r, c)) {
                ++c;
                continue;
            }
            int32_t n = 1;
            while (c + n < bw && occupied(r, c + n)) ++n;
            int32_t m = 1;
            for (;;) {
                if (r + m >= bh) break;
                bool full = true;
                for (int32_t k = 0; k < n && full; ++k) full = occupied(r + m, c + k);
                if (!full) break;
                ++m;
            }
            // Clearing the covered blocks keeps them out of later rectangles when the scan reaches
            // the rows below.
            for (int32_t dr = 0; dr < m; ++dr) memset(blocks + (size_t)(r + dr) * (size_t)bw + (size_t)c, 0, (size_t)n);
            if (count == capacity) {
                uint32_t grown = capacity ? capacity * 2 : 16;
                auto* next = (VekCoverageRect*)realloc(rects, grown * sizeof(VekCoverageRect));
                // A failed realloc leaves the old array allocated, so it has to be freed here.
                if (!next) {
                    free(rects);
                    free(blocks);
                    return false;
                }
                rects = next;
                capacity = grown;
            }
            // Block units become pixels and are then trimmed to the image: at width 10, blocks 1
            // and 2 give x 4 and w 8, cut to 6.
            VekCoverageRect rect{4 * c, 4 * r, 4 * n, 4 * m};
            if (rect.w > width - rect.x) rect.w = width - rect.x;
            if (rect.h > height - rect.y) rect.h = height - rect.y;
            rects[count++] = rect;
            c += n;
        }
    }
    free(blocks);
    out_coverage->rects = rects;
    out_coverage->count = count;
    out_coverage->width = width;
    out_coverage->height = height;
    return true;
}

void NimbraImageCoverage_Free(NimbraImageCoverage* coverage)
{
    if (!coverage) return;
    free(coverage->rects);
    *coverage = NimbraImageCoverage{};
}

bool VekCockpitCoverage_Build(const uint8_t* rgba, int32_t width, int32_t height, VekCockpitCoverage* out_coverage,
                              VekFormatError* error)
{
    VekFormat_ClearError(error);
    if (!out_coverage) return VekFormat_SetError(error, 90, "invalid coverage output");
    *out_coverage = VekCockpitCoverage{};
    NimbraImageCoverage coverage{};
    if (!NimbraImageCoverage_BuildRgba8(rgba, width, height, &coverage))
        return VekFormat_SetError(error, 90, "image coverage construction failed");
    // The array changes owner here, so the local record must not be freed. The casts lose nothing,
    // as the builder refuses sides above 65535.
    out_coverage->rects = coverage.rects;
    out_coverage->count = coverage.count;
    out_coverage->width = (uint16_t)coverage.width;
    out_coverage->height = (uint16_t)coverage.height;
    return true;
}

void VekCockpitCoverage_Free(VekCockpitCoverage* coverage)
{
    if (!coverage) return;
    free(coverage->rects);
    *coverage = VekCockpitCoverage{};
}

// Fills a table indexed by shape number with a key: 253 by default, or the key of the instrument
// that uses the shape. Ids are handled in rising order, so where two ranges meet on one shape the
// higher id wins.
bool VekCockpitPartTransparency_Build(const VekCockpitInstrumentRecord* records, uint32_t record_count,
                                      uint32_t table_size, uint16_t* out_table, VekFormatError* error)
{
    VekFormat_ClearError(error);
    if (!records || record_count < VEK_COCKPIT_INSTRUMENT_IDS || table_size == 0 || !out_table)
        return VekFormat_SetError(error, 93, "invalid cockpit part transparency input");
    for (uint32_t i = 0; i < table_size; ++i) out_table[i] = 253;
    for (uint32_t id = 0; id < VEK_COCKPIT_INSTRUMENT_IDS; ++id) {
        const VekCockpitInstrumentRecord& r = records[id];
        // A record at 0, 0 counts as unused, and its shapes are left alone.
        if (r.x == 0 && r.y == 0) continue;
        const uint32_t s = r.first_shape;
        if (in_range(id, 3, 10)) {  // laser LEDs
            write_index(out_table, table_size, s, 3, 253);
        } else if (in_range(id, 26, 29)) {  // power settings
            // Matters despite the fill above: if a lower id, such as 11 with its five shapes, has
            // reached into these two, this puts 253 back.
            write_index(out_table, table_size, s, 2, 253);
        } else if (in_range(id, 19, 22)) {  // shield states
            write_index(out_table, table_size, s, 1, r.key);
        } else if (in_range(id, 11, 14) || id == 23 || id == 31 || in_range(id, 36, 44) || in_range(id, 66, 68) ||
                   in_range(id, 73, 76) || in_range(id, 83, 85) || id == 91) {
            write_index(out_table, table_size, s, 5, r.key);
        } else if (id == 35) {  // beam arc
            write_index(out_table, table_size, s, 9, r.key);
        } else if (in_range(id, 45, 57)) {  // damage cracks: a shape and its pair 13 further on
            // Ids 45 to 57 are 13 in number, so when their first shapes are consecutive the
            // partners follow directly: id 45 at shape 100 also sets 113.
            write_index(out_table, table_size, s, 1, r.key);
            write_index(out_table, table_size, s + 13, 1, r.key);
        }
    }
    return true;
}

// Collects the frames in a local list and hands it over only when complete, so out_frames stays
// empty on failure. key_table must have an entry for every shape; its length cannot be checked
// here.
bool VekCockpitShapeFrames_Build(const VekShapeList* shapes, const uint8_t* palette, const uint16_t* key_table,
                                 uint16_t second_key, VekRgbaFrames* out_frames, VekFormatError* error)
{
    VekFormat_ClearError(error);
    if (out_frames) *out_frames = VekRgbaFrames{};
    if (!shapes || !shapes->items || shapes->count == 0 || shapes->count > 65535 || !out_frames || !palette ||
        !key_table)
        return VekFormat_SetError(error, 94, "invalid shape frame input");
    VekRgbaFrames result{};
    // Zeroed entries have null pixels, and count is set before the loop, so VekRgbaFrames_Free can
    // release the list from any iteration.
    result.frames = (VekRgbaFrame*)calloc(shapes->count, sizeof(VekRgbaFrame));
    if (!result.frames) return VekFormat_SetError(error, 95, "shape frame allocation failed");
    result.count = (uint16_t)shapes->count;
    for (uint32_t i = 0; i < shapes->count; ++i) {
        const NimbraPnlItem& shape = shapes->items[i];
        uint32_t width = 0, height = 0;
        bool ok = VekShape_Measure(shape.bytes, (size_t)shape.size, &width, &height, nullptr, error);
        if (ok && (uint64_t)width * height > SIZE_MAX / 4u) {
            // VekFormat_SetError returns false, so the assignment records the message and also
            // skips the remaining steps for this shape.
            ok = VekFormat_SetError(error, 96, "shape frame %u allocation overflows", i);
        }
        VekRgbaFrame& frame = result.frames[i];
        if (ok) {
            frame.pixels = (uint8_t*)malloc((size_t)width * height * 4u);
            if (!frame.pixels) ok = VekFormat_SetError(error, 97, "shape frame %u allocation failed", i);
        }
        if (ok) {
            frame.width = (uint16_t)width;
            frame.height = (uint16_t)height;
            frame.frame_index = (uint16_t)i;
            ok = VekShape_RasterizeRgba8(shape.bytes, (size_t)shape.size, (int32_t)width, (int32_t)height, palette,
                                         key_table[i], second_key, frame.pixels, error);
        }
        if (!ok) {
            VekRgbaFrames_Free(&result);
            return false;
        }
    }
    *out_frames = result;
    return true;
}

// Returns static data that must not be freed. At width 320 only types 0, 1, 2 and 6 have a table;
// any other combination gives null and length 0.
const uint8_t* VekCockpitMaskData_Get(uint8_t cockpit_type, uint16_t screen_width, size_t* out_length)
{
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (screen_width == 640 && cockpit_type <= 6) {
        data = s_mask_640[cockpit_type].bytes;
        length = sizeof(s_mask_640[cockpit_type].bytes);
    } else if (screen_width == 320) {
        const MaskTable<200>* table = cockpit_type == 0   ? &s_mask_320_type0
                                      : cockpit_type == 1 ? &s_mask_320_type1
                                      : cockpit_type == 2 ? &s_mask_320_type2
                                      : cockpit_type == 6 ? &s_mask_320_type6
                                                          : nullptr;
        if (table) {
            data = table->bytes;
            // The length includes the zero padding, at which the decoder stops.
            length = sizeof(table->bytes);
        }
    }
    if (out_length) *out_length = length;
    return data;
}

// Works in two passes: the first finds the size and checks every row, the second paints, so no
// memory is allocated for a malformed mask. The image is black with alpha 255 where the screen is
// on and 0 elsewhere. After success the caller owns the pixels and releases them with free.
bool VekCockpitCrtMask_Decode(const uint8_t* bytes, size_t size, uint8_t** out_pixels, int32_t* out_width,
                              int32_t* out_height, VekFormatError* error)
{
    VekFormat_ClearError(error);
    if (out_pixels) *out_pixels = nullptr;
    if (!out_pixels || !bytes || !out_width || !out_height)
        return VekFormat_SetError(error, 53, "invalid CRT mask input");

    // Geometry: the first row's three runs fix the width, every later row must match.
    size_t p = 0;
    int64_t width = 0;
    int32_t rows = 0;
    // A start byte of 0 ends the mask, which is how the padding of the built-in tables is skipped.
    while (p < size && bytes[p] != 0) {
        if (rows == 4096) return VekFormat_SetError(error, 55, "inconsistent CRT mask geometry");
        ++p;
        int64_t sum = 0;
        if (rows == 0) {
            // Only the first row is bound to three runs. Later rows may use any number, as long as
            // they add up to exactly this width.
            for (int k = 0; k < 3; ++k) {
                int32_t run = crt_run(bytes, size, &p);
                if (run < 0) return VekFormat_SetError(error, 54, "truncated CRT mask");
                sum += run;
            }
            width = sum;
        } else {
            while (sum < width) {
                int32_t run = crt_run(bytes, size, &p);
                if (run < 0) return VekFormat_SetError(error, 54, "truncated CRT mask");
                sum += run;
                if (sum > width) return VekFormat_SetError(error, 55, "inconsistent CRT mask geometry");
            }
        }
        ++rows;
    }
    // With at most 4096 rows and columns the buffer cannot exceed 4096 x 4096 x 4 bytes, which is
    // 64 MiB.
    if (width < 1 || width > 4096 || rows == 0) return VekFormat_SetError(error, 56, "empty CRT mask");
    auto* pixels = (uint8_t*)calloc((size_t)width * (size_t)rows, 4);
    if (!pixels) return VekFormat_SetError(error, 57, "CRT mask allocation failed");

    p = 0;
    for (int32_t row = 0; row < rows; ++row) {
        // This pass retraces bytes the first one accepted, so this check and the run check below
        // are a second guard.
        if (p + 1 >= size) {
            free(pixels);
            return VekFormat_SetError(error, 58, "invalid CRT mask run");
        }
        // Row 255, 9, 141, 10 starts at -1: 9 pixels stay clear, the flip to 1 paints x 9 to 149,
        // and the flip back leaves the last 10 clear, 160 in all.
        int8_t state = (int8_t)bytes[p++];
        uint8_t* line = pixels + (size_t)row * (size_t)width * 4u;
        int64_t x = 0;
        while (x < width) {
            int32_t run = crt_run(bytes, size, &p);
            if (run < 0 || run > width - x) {
                free(pixels);
                return VekFormat_SetError(error, 58, "invalid CRT mask run");
            }
            // The same sign rule as in VekCockpitMask_Apply with the opposite effect: "on" makes a
            // pixel opaque here and transparent there.
            if (state >= 0) {
                for (int32_t k = 0; k < run; ++k) line[(size_t)(x + k) * 4u + 3u] = 255;
            }
            x += run;
            state = (int8_t)(uint8_t)(0u - (uint8_t)state);
        }
    }
    *out_pixels = pixels;
    *out_width = (int32_t)width;
    *out_height = rows;
    return true;
}
