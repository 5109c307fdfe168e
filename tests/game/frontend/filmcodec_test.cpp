/*
 * Checks three steps of film drawing: decoding a 320x200 frame from 8x8 blocks against the
 * previous frame, expanding a line-coded image into plain lines, and adding a constant to the
 * screen under an image's pixels. Small builders assemble the coded bytes, and the tests compare
 * the result with pixels worked out by hand or taken from a saved copy of the old frame. Inputs to
 * the two decoders are copied to allocations of their exact size. Damaged and oversized input is
 * covered too, with the pixels or the return value expected for it.
 */
#include "game/frontend/filmcodec.h"

#include "ravik/support/classic_video.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first. Negative values come out in two's complement, so -5 is stored as FB FF, which
// the offsets and line positions below rely on.
void put16(Bytes& b, int v)
{
    b.push_back(uint8_t(v & 0xFF));
    b.push_back(uint8_t((v >> 8) & 0xFF));
}

// A frame of block data built block by block; blocks not given are unchanged.
struct StreamFrame {
    Bytes data;
    // Counted by each builder call so that finish() knows how many blocks are left to fill.
    int blocks = 0;
    StreamFrame& unchanged()
    {
        put16(data, FILMCODEC_BLOCK_UNCHANGED);
        ++blocks;
        return *this;
    }
    StreamFrame& copy(int offset)
    {
        put16(data, FILMCODEC_BLOCK_COPY);
        put16(data, offset);
        ++blocks;
        return *this;
    }
    // One mask byte a row, with bit 0 for the leftmost pixel. A set bit keeps the pixel and a
    // clear bit fetches it from the offset.
    StreamFrame& masked(int offset, const uint8_t (&mask)[8])
    {
        put16(data, FILMCODEC_BLOCK_MASKED);
        put16(data, offset);
        data.insert(data.end(), mask, mask + 8);
        ++blocks;
        return *this;
    }
    // A run block has no code of its own: its first word is the reference offset itself. The
    // caller must supply runs that add up to 64 pixels or end early with a zero byte, since
    // nothing here checks the sum.
    StreamFrame& runs(int offset, const Bytes& r)
    {
        put16(data, offset);
        data.insert(data.end(), r.begin(), r.end());
        ++blocks;
        return *this;
    }
    Bytes finish()
    {
        // A frame is 40 by 25 blocks. Tests of cut-off data pass the data member directly, because
        // this padding would supply the missing blocks.
        while (blocks < 1000)
            unchanged();
        return data;
    }
};

// Byte offset of a block's top left pixel. Block 41 is row 1, column 1: 8 * 320 + 8 = 2568.
int block_pos(int block) { return (block / 40) * 8 * 320 + (block % 40) * 8; }

// Previous frame: a pattern in which every byte of a block differs from its
// neighbours; current frame starts as a copy of it (as after the previous decode).
struct Frames {
    Bytes last = Bytes(FILMCODEC_FRAME_BYTES), cur;
    Frames()
    {
        // Setting bit 0 makes each byte odd, so an even value such as the fill of 42 cannot be
        // mistaken for old picture.
        for (int i = 0; i < FILMCODEC_FRAME_BYTES; ++i)
            last[i] = uint8_t((i * 7 + i / 320 * 13) | 1);
        cur = last;
    }
    // Decoding brings the previous frame up to date as well as the current one, so a test that
    // needs the old pixels must copy them from last before this call.
    void decode(const Bytes& data)
    {
        // Exact-size copy so that any read past the data is caught.
        auto* exact = new uint8_t[data.size() ? data.size() : 1];
        // An empty vector may give a null pointer, which memcpy must not receive even for a length
        // of zero.
        if (!data.empty())
            memcpy(exact, data.data(), data.size());
        drawstrm_Convert_Frame_To_Palette(last.data(), exact, uint32_t(data.size()), cur.data());
        delete[] exact;
    }
    uint8_t block_px(const Bytes& f, int block, int k) const { return f[block_pos(block) + (k / 8) * 320 + k % 8]; }
};

const uint8_t k_all_set[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t k_all_clear[8] = {};

TEST(StreamFrame, AllUnchangedKeepsThePicture)
{
    Frames f;
    Bytes before = f.last;
    f.decode(StreamFrame().finish());
    EXPECT_EQ(f.cur, before);
    EXPECT_EQ(f.last, before);
}

TEST(StreamFrame, BlockCopyAndMaskedCopies)
{
    // The offset 320 * 3 - 5 points three rows down and five pixels left, so the source straddles
    // block borders and is not aligned to 8.
    struct Case {
        const char* name;
        int kind;  // 0 copy, 1 masked all set, 2 masked all clear
        int offset;
    } cases[] = {{"copy right", 0, 8}, {"copy down-left", 0, 320 * 3 - 5}, {"masked set", 1, 8},
                 {"masked clear", 2, 8}, {"masked clear odd", 2, 320 * 3 - 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frames f;
        Bytes prev = f.last;
        StreamFrame s;
        s.unchanged();  // block 0
        if (c.kind == 0)
            s.copy(c.offset);
        else
            s.masked(c.offset, c.kind == 1 ? k_all_set : k_all_clear);
        f.decode(s.finish());
        for (int k = 0; k < 64; ++k) {
            int at = block_pos(1) + (k / 8) * 320 + k % 8;
            // Offsets count from the pixel's own position, and the source is the old frame. With
            // the mask all set nothing is fetched and the old pixel stays.
            uint8_t want = c.kind == 1 ? prev[at] : prev[at + c.offset];
            ASSERT_EQ(f.cur[at], want) << k;
        }
        EXPECT_EQ(f.cur[block_pos(0)], prev[block_pos(0)]);
        EXPECT_EQ(f.cur[block_pos(2)], prev[block_pos(2)]);
        EXPECT_EQ(f.last, f.cur);
    }
}

TEST(StreamFrame, MaskBitKeepsItsPixel)
{
    Frames f;
    Bytes prev = f.last;
    // Row 0 keeps columns 0 to 3 (0x0F) and row 1 keeps column 7 alone (0x80). The lopsided values
    // would expose a reversed bit order.
    const uint8_t mask[8] = {0x0F, 0x80, 0, 0xFF, 0x01, 0, 0, 0x55};
    f.decode(StreamFrame().masked(320 * 8, mask).finish());
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k) {
            int at = r * 320 + k;
            bool keep = (mask[r] >> k) & 1;
            ASSERT_EQ(f.cur[at], keep ? prev[at] : prev[at + 320 * 8]) << r << "," << k;
        }
}

TEST(StreamFrame, RunKindsAndNegativeReference)
{
    Frames f;
    Bytes prev = f.last;
    // Block 41 (second block row, second column) with its reference at block 0.
    const int ref = -(320 * 8 + 8);
    // The low bits pick the kind: even is a literal of byte / 2, ending in 11 a copy of byte / 4,
    // ending in 01 a skip of byte / 4. A skip count of zero, the byte 1, means a fill with its
    // length and value following. Here 10 + 5 + 6 + 4 + 39 = 64, exactly one block.
    Bytes r = {uint8_t(10 << 1), 100, 101, 102, 103, 104, 105, 106, 107, 108, 109,  // literal 10, crosses the edge
               1, 5, 42,                                                          // fill 5 of 42
               uint8_t((6 << 2) | 3),                                             // copy 6 from the reference
               uint8_t((4 << 2) | 1),                                             // skip 4
               uint8_t((39 << 2) | 3)};                                           // copy the rest (39)
    StreamFrame s;
    for (int b = 0; b < 41; ++b)
        s.unchanged();
    f.decode(s.runs(ref, r).finish());
    for (int k = 0; k < 64; ++k) {
        int at = block_pos(41) + (k / 8) * 320 + k % 8;
        uint8_t want;
        if (k < 10)
            want = uint8_t(100 + k);
        else if (k < 15)
            want = 42;
        else if (k < 21 || k >= 25)
            want = prev[at + ref];
        else
            want = prev[at];
        ASSERT_EQ(f.cur[at], want) << k;
    }
    // The literal wrapped from column 7 of row 0 to column 0 of row 1.
    EXPECT_EQ(f.cur[block_pos(41) + 320], 108);
    // The literal must not spill into the block to the left either.
    EXPECT_EQ(f.cur[block_pos(40) + 7], prev[block_pos(40) + 7]);
}

TEST(StreamFrame, DamagedStreamsStayInside)
{
    struct Case {
        const char* name;
        Bytes data;
        std::vector<std::pair<int, int>> expect;  // (offset, value; -1 previous, -2 previous at +8, -3 at -8)
    };
    // All 70 literal bytes must be consumed though 64 are drawn, or the next block's code would be
    // read from the leftovers. Byte i holds i + 1, so the last pixel shows 64.
    Bytes overshoot = {uint8_t(70 << 1)};
    for (int i = 0; i < 70; ++i)
        overshoot.push_back(uint8_t(i + 1));
    // Pixels 2 and on keep the old picture. Block 1 then copies from 8 to its left and gets the
    // old pixels rather than the new 9s, as its source is the previous frame.
    Bytes zero_len = {uint8_t(2 << 1), 9, 9, 0};
    Bytes copy_some = {uint8_t((64 << 2) | 3)};
    std::vector<Case> cases;
    cases.push_back({"overshoot capped at 64, next block follows",
                     StreamFrame().runs(0, overshoot).copy(-8).finish(),
                     {{7 * 320 + 7, 64}, {8, -3}, {8 + 7 * 320 + 7, -3}, {16, -1}}});
    cases.push_back({"zero-length literal ends the block",
                     StreamFrame().runs(0, zero_len).copy(-8).finish(),
                     {{0, 9}, {1, 9}, {2, -1}, {8, -3}, {9, -3}, {10, -3}}});
    // Even the two literal pixels are dropped when the reference is bad. Block 1 refers 320 back
    // from offset 8, also before the frame's start, and stays as it was.
    cases.push_back({"reference outside the frame leaves the block",
                     StreamFrame().runs(-1, {uint8_t(2 << 1), 9, 9, uint8_t((62 << 2) | 1)}).copy(-320).finish(),
                     {{0, -1}, {1, -1}, {8, -1}}});
    {
        StreamFrame s;
        for (int b = 0; b < 999; ++b)
            s.unchanged();
        s.runs(8, copy_some);  // last block, reference one block right of the frame's end
        cases.push_back({"reference past the end", s.data, {{block_pos(999) + 7 * 320 + 7, -1}}});
    }
    {
        StreamFrame s;
        // A literal that is cut short draws nothing, not even the two bytes that are present.
        s.runs(0, {uint8_t(4 << 1), 5, 6});  // literal of 4 with only 2 bytes
        cases.push_back({"truncated literal", s.data, {{0, -1}, {1, -1}}});
    }
    {
        // Block 0 is complete and must be drawn; decoding stops at the lone byte, so block 1 keeps
        // the old picture.
        StreamFrame s;
        s.copy(8);
        s.data.push_back(0xFD);  // half a code
        cases.push_back({"truncated code", s.data, {{0, -2}, {8, -1}}});
    }
    cases.push_back({"empty data", {}, {{0, -1}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frames f;
        Bytes prev = f.last;
        f.decode(c.data);
        for (auto [at, v] : c.expect) {
            int want = v == -1 ? prev[at] : v == -2 ? prev[at + 8] : v == -3 ? prev[at - 8] : v;
            EXPECT_EQ(f.cur[at], want) << at;
        }
        // The two frames must agree even after an early stop, because the next frame builds on
        // them.
        EXPECT_EQ(f.last, f.cur);
    }
}

TEST(StreamFrame, PictureOfEveryBlockKind)
{
    Frames f;
    // Previous frame: diagonal stripes so that moved blocks show.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            f.last[y * 320 + x] = uint8_t(((x + y) / 8) % 8 + 1);
    f.cur = f.last;
    StreamFrame s;
    for (int b = 0; b < 1000; ++b) {
        int band = (b % 40) / 8;  // five vertical bands of block kinds
        if (band == 0) {
            s.unchanged();
        } else if (band == 1) {
            // The top row of blocks has nothing four rows above it, so it refers four pixels to
            // the right instead.
            s.copy(b / 40 >= 1 ? -320 * 4 : 4);
        } else if (band == 2) {
            const uint8_t checker[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
            s.masked(320 * 2 + 3, checker);
        } else if (band == 3) {
            // A fill of 32 and a copy of 32 at offset 0, which brings back the old lower half.
            s.runs(0, {1, 32, uint8_t(9 + b % 3), uint8_t((32 << 2) | 3)});
        } else {
            Bytes lit = {uint8_t(16 << 1)};
            for (int i = 0; i < 16; ++i)
                lit.push_back(uint8_t(12 + (i & 3)));
            // Skip 16, then fill 32 with 15; with the 16 literals that makes 64.
            lit.push_back(uint8_t((16 << 2) | 1));
            lit.push_back(1);
            lit.push_back(32);
            lit.push_back(15);
            s.runs(0, lit);
        }
    }
    f.decode(s.data);
    uint8_t palette[768];
    for (int i = 0; i < 256; ++i) {
        // The mask holds each colour component to 0 to 63.
        palette[i * 3] = uint8_t((i * 23) & 63);
        palette[i * 3 + 1] = uint8_t((i * 41) & 63);
        palette[i * 3 + 2] = uint8_t((i * 11) & 63);
    }
    EXPECT_TRUE(ClassicWritePng("test-output/frontend/stream_frame_block_kinds.png", f.cur.data(), 320, 200, 320,
                                palette));
}

// ---- Literal images ----

Bytes delt(std::initializer_list<int> bounds) {
    // The order is left, top, right, bottom with both ends included: a 4x2 image at the origin is
    // 0, 0, 3, 1.
    Bytes b;
    for (int v : bounds)
        put16(b, v);
    return b;
}

// Returns the byte count of the expanded image, or 0 for damaged input or too small an output. The
// output is refilled at each call, so bytes from an earlier one cannot satisfy a check.
int32_t literal(const Bytes& in, Bytes& out, int32_t out_size = FILMCODEC_LITERAL_SCRATCH)
{
    out.assign(size_t(out_size), 0xEE);
    auto* exact = new uint8_t[in.size() ? in.size() : 1];
    if (!in.empty())
        memcpy(exact, in.data(), in.size());
    int32_t n = play1_Literal_Image(out.data(), out_size, exact, uint32_t(in.size()));
    delete[] exact;
    return n;
}

TEST(LiteralImage, EmptyImageIsTenBytes)
{
    // Eight bytes of bounds and the closing size word of 0.
    Bytes in = delt({1, 2, 3, 4, 0}), out;
    EXPECT_EQ(literal(in, out), 10);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 10), in);
}

TEST(LiteralImage, ExpandsCodedLinesAndClearsBitZero)
{
    Bytes in = delt({0, 0, 9, 1});
    // Each line starts with three words: pixel count times two with bit 0 set if coded, then x,
    // then y.
    put16(in, (3 << 1));  // uncoded, 3 pixels
    put16(in, 2);
    put16(in, 0);
    in.insert(in.end(), {7, 8, 9});
    put16(in, (7 << 1) | 1);  // coded, 7 pixels: fill 4 of 5, literal 1, zero run, literal 2
    put16(in, 1);
    put16(in, 1);
    // The runs give 4 + 1 + 0 + 2 = 7 pixels. A zero run here is passed over and the line goes on,
    // whereas in block data it ends the block.
    in.insert(in.end(), {uint8_t((4 << 1) | 1), 5, uint8_t(1 << 1), 6, 0, uint8_t(2 << 1), 3, 4});
    put16(in, 0);
    Bytes out;
    Bytes want = delt({0, 0, 9, 1});
    // Sizes keep the count times two: 3 pixels give 6, and the coded 7 go from 15 to 14, since the
    // expanded line is plain.
    put16(want, 6);
    put16(want, 2);
    put16(want, 0);
    want.insert(want.end(), {7, 8, 9});
    put16(want, 14);
    put16(want, 1);
    put16(want, 1);
    want.insert(want.end(), {5, 5, 5, 5, 6, 3, 4});
    put16(want, 0);
    ASSERT_EQ(literal(in, out), int32_t(want.size()));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + want.size()), want);
}

TEST(LiteralImage, OvershootIsCutAndDamageGivesZero)
{
    Bytes in = delt({0, 0, 3, 0});
    put16(in, (3 << 1) | 1);  // 3 pixels, but a fill of 6
    put16(in, 0);
    put16(in, 0);
    in.insert(in.end(), {uint8_t((6 << 1) | 1), 4});
    put16(in, 0);
    Bytes out;
    // Bounds and size word take 10 bytes, x and y 4, the pixels 3 and the closing word 2: 19 in
    // all.
    ASSERT_EQ(literal(in, out), 10 + 4 + 3 + 2);
    EXPECT_EQ(out[14], 4);
    EXPECT_EQ(out[16], 4);
    EXPECT_EQ(out[17], 0);  // the closing size word follows the third pixel
    Bytes truncated(in.begin(), in.end() - 3);  // the fill's colour is missing
    EXPECT_EQ(literal(truncated, out), 0);
    // The line is whole but the closing size word is gone, which also counts as damage.
    Bytes no_end(in.begin(), in.end() - 2);
    EXPECT_EQ(literal(no_end, out), 0);
    EXPECT_EQ(literal(in, out, 18), 0);  // one byte short of the output
    EXPECT_EQ(literal(in, out, 19), 19);
    // Nine bytes are one short of the smallest image.
    EXPECT_EQ(literal(Bytes(9, 0), out), 0);
}

TEST(LiteralImage, StopsNearTheScratchEnd)
{
    // Lines of 1000 pixels: the walk stops once the output reaches 63000 - 2000.
    Bytes in = delt({0, 0, 999, 99});
    for (int y = 0; y < 100; ++y) {
        put16(in, 1000 << 1);
        put16(in, 0);
        put16(in, y);
        in.insert(in.end(), 1000, uint8_t(y));
    }
    put16(in, 0);
    Bytes out;
    // Each line adds 1006 bytes after the first 10: 10 + 61 * 1006 = 61376 >= 61000.
    EXPECT_EQ(literal(in, out), 10 + 61 * 1006);
}

// ---- Delta-add ----

struct Canvas {
    int pitch, rows;
    Bytes px;
    Canvas(int w, int h, uint8_t v) : pitch(w), rows(h), px(size_t(w) * h, v) {}
    uint8_t at(int x, int y) const { return px[size_t(y) * pitch + x]; }
};

// A 4x2 image: row 0 uncoded at x 0..3, row 1 coded 3 pixels at x 1..3.
Bytes tint_image()
{
    Bytes b = delt({0, 0, 3, 1});
    put16(b, 4 << 1);
    put16(b, 0);
    put16(b, 0);
    b.insert(b.end(), {1, 2, 3, 4});
    // Row 1 is a single fill of 3 pixels; its value 77 does not matter to the tests, which expect
    // the tint and not the image's own colours.
    put16(b, (3 << 1) | 1);
    put16(b, 1);
    put16(b, 1);
    b.insert(b.end(), {uint8_t((3 << 1) | 1), 77});
    put16(b, 0);
    return b;
}

TEST(DeltaAdd, InsidePartlyClippedAndOutside)
{
    Bytes img = tint_image();
    for (int pitch : {320, 640}) {
        SCOPED_TRACE(pitch);
        Canvas c(pitch, pitch == 320 ? 200 : 480, 200);
        c.px[size_t(11) * pitch + 12] = 56;  // 56 + 200 wraps to 0
        // Rectangles are ordered top, left, bottom, right, with the last two exclusive.
        RavikRect clip = {0, 0, int16_t(c.rows), int16_t(pitch)};
        EXPECT_TRUE(deltadd_Delta_Add_Image(c.px.data(), pitch, c.rows, &clip, img.data(), uint32_t(img.size()), 10,
                                            10, 200));
        // 200 + 200 = 400, stored in a byte as 144.
        EXPECT_EQ(c.at(10, 10), 144);
        EXPECT_EQ(c.at(13, 10), 144);
        EXPECT_EQ(c.at(14, 10), 200);
        EXPECT_EQ(c.at(10, 11), 200);  // row 1 starts at x 1
        EXPECT_EQ(c.at(11, 11), 144);
        EXPECT_EQ(c.at(12, 11), 0);    // the wrapped sum is stored
        EXPECT_EQ(c.at(9, 10), 200);

        Canvas d(pitch, c.rows, 200);
        d.px[size_t(11) * pitch + 12] = 56;
        // Clip cuts the image's left column and its bottom row stays inside.
        RavikRect part = {0, 11, int16_t(d.rows), int16_t(pitch)};
        EXPECT_TRUE(deltadd_Delta_Add_Image(d.px.data(), pitch, d.rows, &part, img.data(), uint32_t(img.size()), 10,
                                            10, 200));
        EXPECT_EQ(d.at(10, 10), 200);
        EXPECT_EQ(d.at(11, 10), 144);
        EXPECT_EQ(d.at(12, 11), 56);   // a sum of 0 keeps the old pixel when clipped
        EXPECT_EQ(d.at(13, 11), 144);

        Canvas e(pitch, c.rows, 200);
        // The image starts at 10, 10, just past this clip, so nothing is drawn and the call
        // returns false.
        RavikRect away = {0, 0, 10, 10};
        EXPECT_FALSE(deltadd_Delta_Add_Image(e.px.data(), pitch, e.rows, &away, img.data(), uint32_t(img.size()), 10,
                                             10, 200));
        // Touching the clip's exclusive edge only: still outside.
        RavikRect edge = {0, 0, 11, 11};
        // This clip reaches one pixel further, so 10, 10 alone is inside and the count below must
        // be exactly one.
        EXPECT_TRUE(deltadd_Delta_Add_Image(e.px.data(), pitch, e.rows, &edge, img.data(), uint32_t(img.size()), 10,
                                            10, 200));
        EXPECT_EQ(e.at(10, 10), 144);
        EXPECT_EQ(e.at(11, 10), 200);
        EXPECT_EQ(std::count(e.px.begin(), e.px.end(), uint8_t(144)), 1);
    }
}

TEST(DeltaAdd, LinesOutsideTheirBoundsStayInTheClip)
{
    // Bounds claim 1x1 but the line lies far off and overshoots: nothing is written
    // outside the canvas.
    Bytes img = delt({0, 0, 0, 0});
    // From x = -5, 5 pixels fall off the left and 175 off the right, leaving 320. Drawn at y = 3,
    // the canvas's last row, an uncut line would run past the buffer.
    put16(img, 500 << 1);
    put16(img, -5);
    put16(img, 0);
    img.insert(img.end(), 500, 1);
    put16(img, 0);
    Canvas c(320, 4, 0);
    RavikRect clip = {0, 0, 4, 320};
    EXPECT_TRUE(deltadd_Delta_Add_Image(c.px.data(), 320, 4, &clip, img.data(), uint32_t(img.size()), 0, 3, 1));
    EXPECT_EQ(c.at(0, 3), 1);
    EXPECT_EQ(c.at(319, 3), 1);
    EXPECT_EQ(c.at(0, 2), 0);
}

} // namespace
