/*
 * Each test packs small frames into an ACT payload with VekAct_Build, decodes it, and compares
 * either the resulting pixels or the exact error code and message. The ActRuns tests go through
 * decode_one, which turns an outcome into one string, so their tables can list good and bad
 * streams side by side. The ActFrames tests call NimbraAct_Decode directly to check header fields,
 * damaged headers and payload limits, and the Xact tests cover the RGBA output built from the same
 * payloads. A successful decode hands over frames that the test must release with the matching
 * free function, after its last read of them.
 */
#include "assets/nimbra_act.h"

#include "assets/support/classic_art_builder.h"
#include "platform/support/gpu_env.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Entry i is red i, green 255 - i, blue i / 2, so the three channels differ and a swapped channel
// shows up: entry 2 is 2, 253, 1. Keep count at 256 or less, since a larger i would spill out of
// its byte and make 255 - i negative.
std::vector<uint32_t> grey_palette(int count)
{
    std::vector<uint32_t> palette;
    for (int i = 0; i < count; ++i) palette.push_back((uint32_t)((i << 16) | ((255 - i) << 8) | (i / 2)));
    return palette;
}

// Leaves both origins at the defaults of VekActFrame; tests that need them set them afterwards.
// The palette size is separate from the stream, so a stream can deliberately use an index the
// palette lacks.
VekActFrame frame(uint32_t width, uint32_t height, uint32_t run_bits, VekBytes rle, int colours = 256)
{
    VekActFrame f;
    f.width = width;
    f.height = height;
    f.run_bits = run_bits;
    f.palette = grey_palette(colours);
    f.rle = std::move(rle);
    return f;
}

// The frame's rows as text: a hex pair per written pixel, ".." for an untouched one.
std::string rows_of(const NimbraIndexedFrame& f)
{
    std::string out;
    char cell[4];
    for (uint32_t y = 0; y < f.height; ++y) {
        for (uint32_t x = 0; x < f.width; ++x) {
            size_t i = (size_t)y * f.width + x;
            // The mask, not the pixel value, decides what was written, because index 0 is a valid
            // colour and would otherwise look like a skipped pixel.
            if (f.mask[i]) {
                snprintf(cell, sizeof(cell), "%02x", f.pixels[i]);
                out += cell;
            } else {
                out += "..";
            }
            // The space goes between cells only, so a row of two reads "00 01|". The expected
            // strings depend on this exact spacing.
            out += x + 1 < f.width ? " " : "";
        }
        out += "|";
    }
    return out;
}

// Joins n copies with single spaces and none at the end, matching how rows_of lays out a row
// before its "|".
std::string repeat(const std::string& cell, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + cell;
    return out;
}

// Decodes one frame; its rows, or "code: message".
std::string decode_one(const VekActFrame& f)
{
    VekBytes payload = VekAct_Build({f});
    NimbraIndexedFrames frames{};
    // Starts from a non-zero code so that the check for 0 after a successful decode proves the
    // decoder resets the error itself.
    VekFormatError error{-1, "untouched"};
    if (!NimbraAct_Decode(payload.data(), payload.size(), &frames, &error)) {
        // A failed decode must leave nothing to release, which is why this branch returns without
        // calling the free function.
        EXPECT_EQ(frames.frames, nullptr);
        EXPECT_EQ(frames.count, 0);
        return std::to_string(error.code) + ": " + error.message;
    }
    EXPECT_EQ(error.code, 0);
    // The text is copied out before the frames are freed. Only the first frame is read, as the
    // payload holds just one.
    std::string rows = rows_of(frames.frames[0]);
    NimbraIndexedFrames_Free(&frames);
    return rows;
}

TEST(ActRuns, SplitByRunBits)
{
    EXPECT_EQ(NimbraAct_RunShift[2], 2);
    EXPECT_EQ(NimbraAct_RunMask[8], 255);
    // The mask for 11 is 2, not a solid block of low bits, so the tables cannot be replaced by a
    // formula such as (1 << B) - 1.
    EXPECT_EQ(NimbraAct_RunMask[11], 2);
    EXPECT_EQ(NimbraAct_RunShift[15], 6);
    struct Case {
        uint32_t run_bits;
        uint32_t width;
        VekBytes rle;
        std::string rows;
    };
    // A byte up to 250 holds both run and colour: the masked bits plus one give the run, the
    // shifted bits the colour. With B 2, 0x0B gives 3 + 1 = 4 pixels of colour 0x0B >> 2 = 2. Code
    // 251 takes two more bytes, and the first is added to the colours of later short runs,
    // wrapping at 256: 250 + 10 gives 4. Code 253 ignores that base, so its 9 stays 9. B 9 behaves
    // like 0 here, and B 18 like 2.
    const Case cases[] = {
        {2, 4, {0x0B, 255}, "02 02 02 02|"},
        {2, 5, {0x0B, 255}, "02 02 02 02 ..|"},
        {0, 3, {7, 0, 250, 255}, "07 00 fa|"},
        {8, 201, {200, 254}, repeat("00", 201) + "|"},
        {8, 202, {251, 9, 0, 200, 0, 255}, repeat("09", 201) + " 09|"},
        {3, 6, {0x2D, 255}, "05 05 05 05 05 05|"},
        {9, 2, {0x2D, 3, 254}, "2d 03|"},
        {12, 2, {0x2D, 255}, "05 05|"},
        {18, 4, {0x0B, 255}, "02 02 02 02|"},
        {0, 1, {251, 250, 77, 10, 254}, "04|"},
        {4, 3, {251, 1, 0, 0x21, 253, 0, 9, 254}, "03 03 09|"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_one(frame(c.width, 1, c.run_bits, c.rle)), c.rows) << "B " << c.run_bits;
    }
}

TEST(ActRuns, RowsAndFrameEnd)
{
    struct Case {
        std::string what;
        uint32_t width, height;
        VekBytes rle;
        std::string result;
    };
    // Run bits are 0 here, so each plain byte is one pixel. Code 252 n skips n + 1 pixels and 253
    // n c writes n + 1 pixels of c; both may reach the row's end exactly but not pass it. Code 254
    // closes a row and 255 the whole frame, leaving the rest unwritten. The 254 of the last row is
    // enough to finish, but a stream that runs out earlier is an error, even right after a
    // completed row.
    const Case cases[] = {
        {"254 ends the last row", 2, 2, {0, 254, 1, 254}, "00 ..|01 ..|"},
        {"255 ends early", 2, 3, {0, 1, 254, 255}, "00 01|.. ..|.. ..|"},
        {"255 in mid-row ends the frame", 3, 2, {5, 255, 6, 6, 6}, "05 .. ..|.. .. ..|"},
        {"bytes after the end are ignored", 1, 1, {2, 254, 0xFB}, "02|"},
        {"stream ends inside a row", 2, 2, {0, 254, 1}, "66: ACT frame 0 RLE is truncated"},
        {"stream ends after a row", 2, 2, {0, 254}, "66: ACT frame 0 RLE is truncated"},
        {"empty stream", 2, 2, {}, "66: ACT frame 0 RLE is truncated"},
        {"251 short", 2, 1, {251, 3}, "66: ACT frame 0 RLE is truncated"},
        {"252 short", 2, 1, {252}, "66: ACT frame 0 RLE is truncated"},
        {"253 short", 2, 1, {253, 0}, "66: ACT frame 0 RLE is truncated"},
        {"run of exactly the row", 3, 1, {253, 2, 4, 254}, "04 04 04|"},
        {"run one past the row", 3, 1, {0, 253, 2, 4, 254}, "67: ACT frame 0 run exceeds its row"},
        {"skip of exactly the rest", 3, 1, {0, 252, 1, 254}, "00 .. ..|"},
        {"skip past the row", 3, 1, {0, 252, 2, 254}, "67: ACT frame 0 run exceeds its row"},
        {"short run past the row", 1, 1, {0, 0, 254}, "67: ACT frame 0 run exceeds its row"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_one(frame(c.width, c.height, 0, c.rle)), c.result) << c.what;
}

TEST(ActRuns, ColoursBelowTheCount)
{
    struct Case {
        VekBytes rle;
        std::string result;
    };
    // With 16 colours, 15 is the last valid index whichever way it is coded. After 251 the limit
    // applies to the sum: 10 + 5 = 15 passes, while 10 + 6 = 16 fails although both parts are in
    // range.
    const Case cases[] = {
        {{15, 254}, "0f|"},
        {{16, 254}, "68: ACT frame 0 palette index is invalid"},
        {{253, 0, 15, 254}, "0f|"},
        {{253, 0, 16, 254}, "68: ACT frame 0 palette index is invalid"},
        {{251, 10, 0, 5, 254}, "0f|"},
        {{251, 10, 0, 6, 254}, "68: ACT frame 0 palette index is invalid"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_one(frame(1, 1, 0, c.rle, 16)), c.result);
}

TEST(ActFrames, HeaderFields)
{
    VekActFrame a = frame(2, 1, 0, {1, 2, 254}, 3);
    a.origin_x = -5;
    a.origin_y_stored = 7;
    VekActFrame b = frame(1, 2, 0, {0, 254, 0, 254}, 1);
    b.origin_x = 300;
    b.origin_y_stored = -12;
    VekBytes payload = VekAct_Build({a, b});
    NimbraIndexedFrames frames{};
    VekFormatError error{};
    ASSERT_TRUE(NimbraAct_Decode(payload.data(), payload.size(), &frames, &error)) << error.message;
    ASSERT_EQ(frames.count, 2);
    const NimbraIndexedFrame& f0 = frames.frames[0];
    EXPECT_EQ(f0.width, 2);
    EXPECT_EQ(f0.height, 1);
    EXPECT_EQ(f0.origin_x, -5);
    // The vertical origin changes sign on decoding, 7 to -7 and below -12 to 12, while the
    // horizontal one is kept as stored.
    EXPECT_EQ(f0.origin_y, -7);
    EXPECT_EQ(f0.frame_index, 0);
    EXPECT_EQ(f0.palette_count, 3);
    EXPECT_EQ(f0.palette[2][0], 2);
    EXPECT_EQ(f0.palette[2][1], 253);
    EXPECT_EQ(f0.palette[2][2], 1);
    EXPECT_EQ(f0.palette[2][3], 255);
    EXPECT_EQ(f0.palette[3][3], 0) << "entries past the count stay empty";
    const NimbraIndexedFrame& f1 = frames.frames[1];
    EXPECT_EQ(f1.origin_x, 300);
    EXPECT_EQ(f1.origin_y, 12);
    EXPECT_EQ(f1.frame_index, 1);
    EXPECT_EQ(rows_of(f1), "00|00|");
    NimbraIndexedFrames_Free(&frames);
    // Freeing also clears the caller's pointer, and a null argument is accepted.
    EXPECT_EQ(frames.frames, nullptr);
    NimbraIndexedFrames_Free(nullptr);
}

// Header faults of frame 1 (frame 0 is good): the whole result is lost.
TEST(ActFrames, HeaderFaultTable)
{
    const VekActFrame good = frame(2, 2, 0, {0, 254, 0, 254}, 4);
    std::vector<uint32_t> at;
    const VekBytes base = VekAct_Build({good, good}, &at);
    // Start of frame 1 within the payload. Its palette and data offsets count from here, so the
    // limits in the table are worked out relative to h.
    const size_t h = at[1];
    struct Case {
        std::string what;
        size_t offset;  // field to change, from frame 1's start (or absolute with `absolute`)
        uint32_t value;
        bool absolute;
        std::string result;
    };
    // Each case changes one 32-bit field of a good payload. An offset of 0xFFFFFFFF - h + 1 makes
    // h + offset reach 2^32 and overflow; one less still fits 32 bits and is refused as truncated
    // instead. The short palette case leaves 12 bytes where four entries of four bytes need 16. A
    // frame header takes 44 bytes, so starting it 43 bytes before the end is one too few. The
    // frame table starts at 52 with four bytes per frame, which gives the largest count that fits.
    const Case cases[] = {
        {"palette bits 16, width 0", 36, 16, false, "72: ACT frame 1 requires a 24-bit palette"},
        {"width 0", 16, 0, false, "61: ACT frame 1 dimensions or palette are invalid"},
        {"width 4097", 16, 4097, false, "61: ACT frame 1 dimensions or palette are invalid"},
        {"height 0", 20, 0, false, "61: ACT frame 1 dimensions or palette are invalid"},
        {"height 4097", 20, 4097, false, "61: ACT frame 1 dimensions or palette are invalid"},
        {"no colours", 40, 0, false, "61: ACT frame 1 dimensions or palette are invalid"},
        {"257 colours", 40, 257, false, "61: ACT frame 1 dimensions or palette are invalid"},
        {"palette offset overflows", 4, 0xFFFFFFFFu - (uint32_t)h + 1, false, "62: ACT frame 1 offset overflows"},
        {"data offset overflows", 8, 0xFFFFFFFFu - (uint32_t)h + 1, false, "62: ACT frame 1 offset overflows"},
        {"largest offset without overflow", 8, 0xFFFFFFFFu - (uint32_t)h, false, "63: ACT frame 1 data is truncated"},
        {"palette past the end", 4, (uint32_t)(base.size() - h), false, "63: ACT frame 1 data is truncated"},
        {"palette one entry short", 4, (uint32_t)(base.size() - h - 12), false, "63: ACT frame 1 data is truncated"},
        {"data block short", 8, (uint32_t)(base.size() - h - 15), false, "63: ACT frame 1 data is truncated"},
        {"frame offset past the end", 52 + 4, (uint32_t)base.size(), true, "60: ACT frame 1 header is truncated"},
        {"header one byte short", 52 + 4, (uint32_t)base.size() - 43, true, "60: ACT frame 1 header is truncated"},
        {"frame count 0", 24, 0, true, "70: invalid ACT frame table"},
        {"frame count 257", 24, 257, true, "70: invalid ACT frame table"},
        {"frame count past the table", 24, (uint32_t)(base.size() - 52) / 4 + 1, true, "70: invalid ACT frame table"},
        {"table past the end", 16, (uint32_t)base.size() + 1, true, "70: invalid ACT frame table"},
    };
    for (const Case& c : cases) {
        VekBytes payload = base;
        VekBytes_SetLe32(payload, c.absolute ? c.offset : h + c.offset, c.value);
        // Junk values show that a failed decode overwrites the output with null and 0. The decoder
        // must not follow or free the pointer it finds here.
        NimbraIndexedFrames frames{(NimbraIndexedFrame*)1, 9};
        VekFormatError error{};
        bool ok = NimbraAct_Decode(payload.data(), payload.size(), &frames, &error);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(std::to_string(error.code) + ": " + error.message, c.result) << c.what;
        EXPECT_EQ(frames.frames, nullptr) << c.what;
        EXPECT_EQ(frames.count, 0) << c.what;
    }
    // A stream fault in frame 1 discards frame 0 too.
    VekActFrame bad = good;
    // The second row starts but has no 254, so the stream ends inside it.
    bad.rle = {0, 254, 0};
    VekBytes payload = VekAct_Build({good, bad});
    NimbraIndexedFrames frames{};
    VekFormatError error{};
    EXPECT_FALSE(NimbraAct_Decode(payload.data(), payload.size(), &frames, &error));
    EXPECT_STREQ(error.message, "ACT frame 1 RLE is truncated");
    EXPECT_EQ(frames.frames, nullptr);
}

TEST(ActFrames, PayloadSize)
{
    VekBytes payload = VekAct_Build({frame(1, 1, 0, {0, 254})});
    NimbraIndexedFrames frames{};
    VekFormatError error{};
    EXPECT_FALSE(NimbraAct_Decode(payload.data(), 51, &frames, &error));
    EXPECT_EQ(error.code, 69);
    EXPECT_STREQ(error.message, "invalid ACT payload size");
    EXPECT_FALSE(NimbraAct_Decode(nullptr, 100, &frames, &error));
    EXPECT_EQ(error.code, 69);
    // The size passed is far larger than the real buffer, so the limit has to be checked before
    // any payload byte is read.
    EXPECT_FALSE(NimbraAct_Decode(payload.data(), 64u * 1024 * 1024 + 1, &frames, &error));
    EXPECT_EQ(error.code, 69);
    EXPECT_FALSE(NimbraAct_Decode(payload.data(), payload.size(), nullptr, &error));
    EXPECT_EQ(error.code, 69);
    // The 52-byte header alone holds a table of one frame pointing into itself.
    VekBytes tiny(52, 0);
    VekBytes_SetLe32(tiny, 16, 48);
    VekBytes_SetLe32(tiny, 24, 1);
    // The table at 48 ends exactly at 52 and is accepted. The frame at 9 would need its 44-byte
    // header to end at 53, one byte past the payload, so the error is 60 and not 70.
    VekBytes_SetLe32(tiny, 48, 9);
    EXPECT_FALSE(NimbraAct_Decode(tiny.data(), tiny.size(), &frames, &error));
    EXPECT_EQ(error.code, 60);
}

TEST(Xact, Rgba8Frames)
{
    VekActFrame f = frame(4, 3, 2, {0x01, 252, 1, 254, 253, 3, 2, 254, 252, 3, 254}, 4);
    f.palette = {0x102030, 0xFF0000, 0x00FF00, 0x0000FF};
    f.origin_x = 3;
    f.origin_y_stored = 2;
    VekBytes payload = VekAct_Build({f});
    VekRgbaFrames frames{};
    VekFormatError error{};
    ASSERT_TRUE(VekXact_DecodeRgba8(payload.data(), payload.size(), &frames, &error)) << error.message;
    ASSERT_EQ(frames.count, 1);
    const VekRgbaFrame& r = frames.frames[0];
    EXPECT_EQ(r.width, 4);
    EXPECT_EQ(r.height, 3);
    EXPECT_EQ(r.origin_x, 3);
    EXPECT_EQ(r.origin_y, -2);
    EXPECT_EQ(r.frame_index, 0);
    // Packs a pixel with red in the top byte and alpha in the lowest, so 0x102030FF is palette
    // colour 0x102030 at full opacity. The row width of 4 is fixed to this frame, and the lambda
    // reads the decoded buffer, so it must not be called after the free below.
    auto pixel = [&](int x, int y) {
        const uint8_t* p = r.pixels + (size_t)(y * 4 + x) * 4;
        return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
    };
    // Row 0: 0x01 with B 2 is two pixels of colour 0, then a skip of two; row 1 four
    // pixels of colour 2; row 2 is skipped whole.
    EXPECT_EQ(pixel(0, 0), 0x102030FFu);
    EXPECT_EQ(pixel(1, 0), 0x102030FFu);
    EXPECT_EQ(pixel(2, 0), 0u) << "skipped pixels are transparent black";
    EXPECT_EQ(pixel(3, 0), 0u);
    EXPECT_EQ(pixel(0, 1), 0x00FF00FFu);
    EXPECT_EQ(pixel(3, 1), 0x00FF00FFu);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(pixel(x, 2), 0u);
    VekGpu_WritePng("act_sprite", r.width, r.height, r.pixels, r.width * 4);
    VekRgbaFrames_Free(&frames);
    EXPECT_EQ(frames.frames, nullptr);
    VekRgbaFrames_Free(nullptr);

    EXPECT_FALSE(VekXact_DecodeRgba8(payload.data(), payload.size(), nullptr, &error));
    EXPECT_EQ(error.code, 69);
    // A missing output shares code 69 with a bad payload size; only the message tells them apart.
    EXPECT_STREQ(error.message, "invalid XACT output");
    EXPECT_FALSE(VekXact_DecodeRgba8(payload.data(), 40, &frames, &error));
    EXPECT_EQ(error.code, 69);
    EXPECT_STREQ(error.message, "invalid ACT payload size");
}

// A larger sprite for the eye: a ring of colours over a skipped background.
TEST(Xact, SpritePicture)
{
    const int size = 32;
    VekActFrame f;
    f.width = size;
    f.height = size;
    f.run_bits = 0;
    // Red climbs from 0 to 240 while green falls from 255 to 15, so all 16 entries differ and stay
    // within a byte.
    for (int i = 0; i < 16; ++i) f.palette.push_back((uint32_t)((i * 16) << 16 | (255 - i * 16) << 8 | 128));
    for (int y = 0; y < size; ++y) {
        int x = 0;
        while (x < size) {
            int dx = x - size / 2, dy = y - size / 2;
            int d2 = dx * dx + dy * dy;
            // Squared distances from 64 to 225 are drawn, a ring from radius 8 to 15 around (16,
            // 16).
            if (d2 < 64 || d2 > 225) {
                f.rle.insert(f.rle.end(), {252, 0});
            } else {
                // Every pixel is its own run of one, coded with 253 so the colour is given
                // directly. The remainder by 16 keeps it inside the palette.
                f.rle.insert(f.rle.end(), {253, 0, (uint8_t)(d2 % 16)});
            }
            ++x;
        }
        // Each row needs its own 254; the last one also completes the frame, so no 255 follows.
        f.rle.push_back(254);
    }
    VekBytes payload = VekAct_Build({f});
    VekRgbaFrames frames{};
    VekFormatError error{};
    ASSERT_TRUE(VekXact_DecodeRgba8(payload.data(), payload.size(), &frames, &error)) << error.message;
    EXPECT_EQ(frames.frames[0].pixels[(size_t)(16 * size + 16) * 4 + 3], 0) << "the centre is skipped";
    // Pixel (26, 16) lies 10 from the centre, squared 100, inside the ring. The + 3 picks the
    // alpha byte, which is 255 for written pixels and 0 for skipped ones.
    EXPECT_EQ(frames.frames[0].pixels[(size_t)(16 * size + 26) * 4 + 3], 255) << "the ring is drawn";
    EXPECT_NE(VekGpu_WritePng("act_ring", size, size, frames.frames[0].pixels, size * 4), "");
    VekRgbaFrames_Free(&frames);
}

} // namespace
