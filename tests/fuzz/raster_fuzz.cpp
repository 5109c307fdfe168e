// Feeds arbitrary shape streams, positions, font bytes and species image blocks to the
// flight raster routines over exact-size pictures: nothing may be written outside the
// picture, the font or the block. The first byte picks the routine, the next ones the
// position and options; the rest is the stream, font or block.
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/support/raster_rig.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Low byte first, so 0x34, 0x12 reads as 0x1234.
uint16_t word(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

// Copies the stream into a buffer of its own, so a read past its end leaves that allocation
// instead of running into the rest of the input.
void shapes(uint8_t kind, const uint8_t* head, const uint8_t* data, size_t size)
{
    std::vector<uint8_t> stream(data, data + size);
    // Enough end codes to close any operand the stream leaves open.
    stream.insert(stream.end(), {255, 255, 255});
    // Positions normally stay within 0 to 399 and 0 to 259. When the top bit of the first word is
    // set, x becomes an unreduced word instead, reaching values up to 65535.
    uint16_t x = (uint16_t)(word(head) % 400), y = (uint16_t)(word(head + 2) % 260);
    if (word(head) & 0x8000) x = word(head + 4);
    if (kind == 0) rtsvga2_drawshapeVGA(stream.data(), x, y, head[6], head[7] & 1);
    else if (kind == 1) rtsvga2_drawmonoshapeVGA(stream.data(), x, y, head[6], head[7]);
    else rtsvga2_drawshapeVGA_vek98(stream.data(), x, y, head[6], head[7] & 1);
}

// Sets up the global font and text window from the header bytes, prints eight characters, then
// clears the window and fills a box. An empty font returns before any global is touched.
void glyphs(uint8_t kind, const uint8_t* head, const uint8_t* data, size_t size)
{
    if (size == 0) return;
    std::vector<uint8_t> font(data, data + size);
    curfontptr = font.data();
    fontbytes = (uint32_t)font.size();
    fontcharsize = head[0];
    fontheight = (int16_t)(head[1] % 40);
    fontflag = head[2] & 3;
    fontlowercase = head[2] >> 7;
    VekFlightTextState& t = festring_state;
    // The signed bytes can place the window partly or wholly at negative positions, but right and
    // bottom only add to left and top, so it is never inverted. For example, 0xFF in head[3] and
    // 10 in head[5] give left -3 and right 17.
    t.left = (int16_t)(int8_t)head[3] * 3, t.top = (int16_t)(int8_t)head[4] * 2;
    t.right = (int16_t)(t.left + head[5] * 2), t.bottom = (int16_t)(t.top + head[6]);
    t.cursor_x = (int16_t)((int8_t)head[7] * 3), t.cursor_y = (int16_t)(int8_t)head[8];
    t.line_wrap = head[9] & 1, t.autofill = head[9] & 2, t.drop = head[9] & 4;
    t.text_color = head[10], t.back_color = head[11], t.drop_color = 7;
    // These eight bytes are also the four words of the box filled below.
    for (int i = 12; i < 20; i++) {
        if (kind == 3) rtsvga2_outcharVGA(head[i]);
        else if (kind == 4) rtsvga2_outchar32VGA(head[i]);
        else rtsvga2_outchar32VGA_vek98(head[i]);
    }
    rtsvga2_clearwindowVGA();
    rtsvga2_fillboxVGA(word(head + 12), word(head + 14), word(head + 16), word(head + 18));
    // The font vector is local, so the global pointer must not outlive this call.
    curfontptr = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One routine byte and 20 header bytes are always read; the payload after them may be empty.
    if (size < 21) return 0;
    RenderRigReset();
    uint8_t kind = data[0] % 10;
    const uint8_t* head = data + 1;
    const uint8_t* rest = data + 21;
    size_t rest_size = size - 21;
    // Kinds 2, 5 and 7 draw on the 16-bit surface and the others on a picture or draw buffer,
    // which is why 2 never reaches the shape and glyph ranges tested further down.
    if (kind == 2 || kind == 5 || kind == 7) {
        FakeSurface16 surface(320, 200, 646, kind != 5);
        if (kind == 2) shapes(kind, head, rest, rest_size);
        else if (kind == 5) glyphs(kind, head, rest, rest_size);
        else {
            std::vector<uint8_t> block(rest, rest + rest_size);
            rtsvga2_remapRGBImage_vek98(block.data(), (uint32_t)block.size());
        }
    } else {
        RasterPicture picture(head[19] & 1 ? 257 : 19);
        if (kind <= 1) shapes(kind, head, rest, rest_size);
        else if (kind <= 4) glyphs(kind, head, rest, rest_size);
        else if (kind == 6) {
            std::vector<uint8_t> block(rest, rest + rest_size);
            rtsvga2_remapRGBImage(block.data(), (uint32_t)block.size());
        } else if (kind == 8) {
            // Each side is 0 to 255 and the box holds exactly w * h bytes. The position is read as
            // signed, so FF FF means -1 and the box can hang over any edge.
            int32_t w = head[4], h = head[5];
            std::vector<uint8_t> box((size_t)w * h);
            int32_t x = (int16_t)word(head), y = (int16_t)word(head + 2);
            rtsvga2_saveboxVGA(box.data(), x, y, w, h);
            rtsvga2_restoreboxVGA(box.data(), x, y, w, h);
        } else {
            GuardedDrawBuffer buffer(head[0] + 1, head[1] % 120 + 1);
            // The same dimensions as the guarded buffer, 1 to 256 by 1 to 120; if they differed,
            // the guards would not sit at the edges the line clipper works to.
            logbuf2_setbufferdimensions((uint16_t)(head[0] + 1), (uint16_t)(head[1] % 120 + 1), 0);
            for (size_t i = 0; i + 16 <= rest_size; i += 16) {
                int32_t v[4];
                // Copied because the payload has no guaranteed alignment for 32-bit reads.
                // Endpoints use the full signed range, and a tail under 16 bytes is ignored.
                memcpy(v, rest + i, 16);
                logbuf2_drawclippedline(v[0], v[1], v[2], v[3], 5);
            }
            if (!buffer.guards_intact()) __builtin_trap();
        }
    }
    RenderRigReset();
    return 0;
}
