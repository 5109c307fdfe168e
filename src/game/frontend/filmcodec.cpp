// Film pixel routines: literal DELT images, delta-add tinting and stream frames.
#include "game/frontend/filmcodec.h"

#include "ravik/xactor.h"
#include "ravik/xcanvas.h"
#include "ravik/xdelta.h"
#include "ravik/xmem.h"

#include <algorithm>
#include <cstring>

namespace {

// Sign-extended, because stream references may point backwards: bytes FF FF give -1 here and 65535
// from le16u.
int32_t le16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }
uint16_t le16u(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

void put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Adds colour to the pixels the lines cover inside [left, right] x [top, bottom]
// (inclusive, inside the bitmap). keep_zero: store a sum that wraps to 0.
void add_lines(uint8_t* pixels, int32_t pitch, const uint8_t* lines, uint32_t size, int32_t x, int32_t y,
               uint8_t colour, int32_t left, int32_t top, int32_t right, int32_t bottom, bool keep_zero)
{
    if (left > right || top > bottom)
        return;
    const uint8_t* cur = lines;
    const uint8_t* end = lines + size;
    RavikDeltaRow row;
    while (xdelta_Next_Row(&cur, end, &row)) {
        int32_t sy = y + row.y;
        if (sy < top || sy > bottom)
            continue;
        // Both ends are inclusive. A row of 5 pixels at column 10 with left 12 is cut to 12..14; a
        // row wholly outside gives first > last and draws nothing.
        int32_t first = std::max(x + int32_t(row.x), left);
        int32_t last = std::min(x + int32_t(row.x) + row.n - 1, right);
        uint8_t* dst = pixels + int64_t(sy) * pitch;
        for (int32_t sx = first; sx <= last; ++sx) {
            // Only the shape of the image counts here, not its pixel values. 250 + 10 wraps to 4,
            // while 246 + 10 wraps to 0 and is stored only with keep_zero.
            uint8_t v = uint8_t(dst[sx] + colour);
            if (v != 0 || keep_zero)
                dst[sx] = v;
        }
    }
}

// 2248 bytes from a block's first pixel to just past its last, so the highest reference ref_inside
// accepts is 64000 - 2248 = 61752.
constexpr int32_t k_block_span = 7 * FILMCODEC_FRAME_W + 8;  // bytes one block covers

bool ref_inside(int32_t ref) { return ref >= 0 && ref + k_block_span <= FILMCODEC_FRAME_BYTES; }

// Pixel k counts along the block's rows: k = 10 is row 1, column 2, offset 322.
int32_t block_pixel(int32_t k) { return (k >> 3) * FILMCODEC_FRAME_W + (k & 7); }

// One run-coded block at pos; false when the data ran out.
bool run_block(const uint8_t*& p, const uint8_t* end, const uint8_t* last, uint8_t* cur, int32_t pos, int32_t ref)
{
    // A reference outside the frame only stops the writing. The codes are still read through, so
    // that p ends up at the next block.
    const bool write = ref_inside(ref);
    int32_t k = 0;
    while (k < 64) {
        if (p >= end)
            return false;
        uint8_t d = *p++;
        // An even byte is followed by d / 2 literal pixels, and 0 ends the block. 1 is followed by
        // a count and a fill colour. Otherwise the count is d >> 2: low bits 11 copy from the last
        // frame, low bits 01 skip. So 0x06 brings 3 literals, 0x0B copies 2 pixels and 0x0D skips
        // 3.
        if ((d & 1) == 0) {
            int32_t n = d >> 1;
            if (n == 0)
                return true;
            if (end - p < n)
                return false;
            // Pixels are cut at 64, but p still moves by the full n; otherwise the surplus bytes
            // would be read as the next block.
            int32_t m = std::min(n, 64 - k);
            if (write)
                for (int32_t i = 0; i < m; ++i)
                    cur[pos + block_pixel(k + i)] = p[i];
            p += n;
            k += n;
        } else if (d == 1) {
            if (end - p < 2)
                return false;
            int32_t n = p[0];
            uint8_t c = p[1];
            p += 2;
            int32_t m = std::min(n, 64 - k);
            if (write)
                for (int32_t i = 0; i < m; ++i)
                    cur[pos + block_pixel(k + i)] = c;
            k += n;
        } else if ((d & 3) == 3) {
            int32_t n = d >> 2;
            int32_t m = std::min(n, 64 - k);
            if (write)
                for (int32_t i = 0; i < m; ++i) {
                    int32_t o = block_pixel(k + i);
                    cur[pos + o] = last[ref + o];
                }
            k += n;
        } else {
            k += d >> 2;
        }
    }
    return true;
}

} // namespace

int32_t play1_Literal_Image(uint8_t* out, int32_t out_size, const uint8_t* in, uint32_t in_size)
{
    if (!out || !in || in_size < XDELTA_HEADER_SIZE + 2 || out_size < XDELTA_HEADER_SIZE + 2)
        return 0;
    memcpy(out, in, XDELTA_HEADER_SIZE);
    const uint8_t* cur = in + XDELTA_HEADER_SIZE;
    const uint8_t* end = in + in_size;
    // Only a look ahead: cur stays on the size word because xdelta_Next_Row reads it as the start
    // of the row.
    int32_t word = le16u(cur) & 0xFFFE;
    put16(out + XDELTA_HEADER_SIZE, uint16_t(word));
    int32_t len = XDELTA_HEADER_SIZE + 2;
    while (word != 0 && len < FILMCODEC_LITERAL_STOP - word) {
        RavikDeltaRow row;
        if (!xdelta_Next_Row(&cur, end, &row))
            return 0;
        // Room for x and y (4 bytes), the pixels and the following size word is checked before any
        // of them is written.
        if (int64_t(len) + 4 + row.n + 2 > out_size)
            return 0;
        put16(out + len, uint16_t(row.x));
        put16(out + len + 2, uint16_t(row.y));
        len += 4;
        xdelta_Put_Row_Span(&row, 0, row.n, out + len, 1, XDELTA_COPY, 0);
        len += row.n;
        if (end - cur < 2)
            return 0;
        word = le16u(cur) & 0xFFFE;
        put16(out + len, uint16_t(word));
        len += 2;
    }
    return len;
}

void deltadd_Delta_Add_Clip(uint8_t* pixels, int32_t pitch, const uint8_t* lines, uint32_t size, int32_t x,
                            int32_t y, uint8_t colour, int32_t clip_left, int32_t clip_top, int32_t clip_right_max,
                            int32_t clip_bottom_max)
{
    if (!pixels || !lines)
        return;
    add_lines(pixels, pitch, lines, size, x, y, colour, clip_left, clip_top, clip_right_max, clip_bottom_max, false);
}

bool deltadd_Delta_Add_Image(uint8_t* pixels, int32_t pitch, int32_t rows, const RavikRect* clip,
                             const uint8_t* image, uint32_t size, int32_t x, int32_t y, uint8_t colour)
{
    RavikDeltaHeader h;
    if (!pixels || !clip || pitch <= 0 || !xdelta_Read_Header(image, size, &h))
        return false;
    // The clip, kept inside the bitmap.
    int32_t cl = std::max<int32_t>(clip->left, 0), ct = std::max<int32_t>(clip->top, 0);
    int32_t cr = std::min<int32_t>(clip->right, pitch), cb = std::min<int32_t>(clip->bottom, rows);
    // x2 and y2 are the last covered column and row, hence the strict comparison with the
    // exclusive clip edges. At x = 300 an x2 of 19 ends at 319 and is inside a 320-wide clip; one
    // pixel further right takes the clipped path, with its different rule for zero sums.
    int32_t left = x + h.x1, top = y + h.y1, right = x + h.x2, bottom = y + h.y2;
    const uint8_t* lines = image + XDELTA_HEADER_SIZE;
    uint32_t lines_size = size - XDELTA_HEADER_SIZE;
    if (left >= cl && top >= ct && right < cr && bottom < cb) {
        // Lines that stray outside the declared bounds are still kept to the clip.
        add_lines(pixels, pitch, lines, lines_size, x, y, colour, cl, ct, cr - 1, cb - 1, true);
        return true;
    }
    if (left >= cr || right < cl || top >= cb || bottom < ct || cl >= cr || ct >= cb)
        return false;
    deltadd_Delta_Add_Clip(pixels, pitch, lines, lines_size, x, y, colour, cl, ct, cr - 1, cb - 1);
    return true;
}

int16_t deltadd_Draw_Delta_Add_Actor(RavikActor* actor, const RavikRect*, const RavikRect* clip, int16_t x,
                                     int16_t y, int16_t flag)
{
    if (flag == 0 || !actor || !clip || !draw_buff_gbl)
        return 0;
    RavikHandle handle = xactor_Get_Actor_Array_Data(actor, actor->state);
    // A handle of 0 or less is not locked and a failed lock returns early, so the unlock below
    // always pairs with a lock.
    const auto* image = static_cast<const uint8_t*>(handle > 0 ? xmemhdl_Lock_Handle(handle) : nullptr);
    if (!image)
        return 0;
    bool drawn = deltadd_Delta_Add_Image(draw_buff_gbl, draw_w_gbl, draw_h_gbl, clip, image,
                                         xmemhdl_Get_Handle_Size(handle), x, y, uint8_t(actor->colour));
    xmemhdl_Unlock_Handle(handle);
    return drawn ? 1 : 0;
}

void drawstrm_Convert_Frame_To_Palette(uint8_t* last_frame, const uint8_t* frame_data, uint32_t size,
                                       uint8_t* current_frame)
{
    if (!last_frame || !current_frame)
        return;
    const uint8_t* p = frame_data;
    const uint8_t* end = frame_data ? frame_data + size : nullptr;
    // Without data no block is decoded, but the closing copy still runs.
    bool more = frame_data != nullptr;
    for (int32_t block = 0; more && block < 1000; ++block) {
        // 40 blocks across and 25 down: block 41 is the second block of the second row, at 2560 +
        // 8 = 2568.
        int32_t pos = (block / 40) * 8 * FILMCODEC_FRAME_W + (block % 40) * 8;
        if (end - p < 2)
            break;
        int32_t code = le16(p);
        p += 2;
        if (code == FILMCODEC_BLOCK_UNCHANGED)
            continue;
        if (code == FILMCODEC_BLOCK_COPY || code == FILMCODEC_BLOCK_MASKED) {
            int32_t need = code == FILMCODEC_BLOCK_COPY ? 2 : 10;
            if (end - p < need)
                break;
            // These two codes carry their offset in a word of its own, while a run-coded block
            // uses the code itself. Either way it is relative to the block's position, so 0 means
            // the same place in the last frame.
            int32_t ref = pos + le16(p);
            const uint8_t* mask = p + 2;
            // Consumed before the reference is tested, so a rejected block leaves the stream in
            // step.
            p += need;
            if (!ref_inside(ref))
                continue;
            for (int32_t r = 0; r < 8; ++r) {
                uint8_t* dst = current_frame + pos + r * FILMCODEC_FRAME_W;
                const uint8_t* src = last_frame + ref + r * FILMCODEC_FRAME_W;
                if (code == FILMCODEC_BLOCK_COPY) {
                    memcpy(dst, src, 8);
                } else {
                    uint8_t m = mask[r];
                    if (m == 0xFF)
                        continue;
                    if (m == 0) {
                        memcpy(dst, src, 8);
                        continue;
                    }
                    // Set bits keep the current byte: blend 8 bytes at once.
                    uint64_t keep = 0, a, b;
                    // Spreads each mask bit to a whole byte: m = 0x03 gives 0xFFFF, which on a
                    // little-endian machine keeps the two leftmost pixels and takes the other six
                    // from the last frame.
                    for (int32_t k = 0; k < 8; ++k)
                        keep |= uint64_t(-int64_t((m >> k) & 1) & 0xFF) << (8 * k);
                    memcpy(&a, dst, 8);
                    memcpy(&b, src, 8);
                    a = (a & keep) | (b & ~keep);
                    memcpy(dst, &a, 8);
                }
            }
            continue;
        }
        more = run_block(p, end, last_frame, current_frame, pos, pos + code);
    }
    // Done only at the end, because every block must refer to the previous frame and not to pixels
    // just decoded. It also runs when the data stops early, so the next frame builds on what this
    // one really holds.
    memcpy(last_frame, current_frame, FILMCODEC_FRAME_BYTES);
}
