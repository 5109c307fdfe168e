/*
 * Checks the PNL bitmap functions and the VekShape ones with small hand-written byte streams. The
 * measure, decode and list tests are table driven: a row gives a stream and the result or error
 * code it must produce, and one loop runs the rows, so a new case normally needs only a new row.
 * Helpers build streams too long to write out, such as rows at the 4096 pixel limit, and turn
 * decoded frames into text. The raster test paints a 10 x 10 gradient through a made-up palette,
 * so a pixel's colour tells which source position it came from.
 */
#include "assets/nimbra_pnl.h"

#include "assets/support/classic_art_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

VekBytes repeat(const VekBytes& unit, int times)
{
    // A times of zero or less gives an empty stream.
    VekBytes out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

VekBytes concat(VekBytes a, const VekBytes& b)
{
    // The first argument is taken by value, so a caller's own stream stays unchanged and calls can
    // be nested.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A row of exactly `pixels` pixels (253 runs of up to 256), no row end.
VekBytes row_of(int pixels)
{
    VekBytes out;
    while (pixels > 0) {
        int n = pixels > 256 ? 256 : pixels;
        // The length byte holds the run length minus one, which lets 256 fit in a byte. 4097
        // pixels become sixteen runs of 256 and one of 1, 51 bytes in total.
        out.insert(out.end(), {253, (uint8_t)(n - 1), 1});
        pixels -= n;
    }
    return out;
}

TEST(PnlMeasure, EdgeTable)
{
    struct Case {
        std::string what;
        VekBytes bytes;
        int32_t code;
        std::string message;
        uint32_t width, height;
        // Stream bytes up to and including the closing 255; whatever follows is left for the next
        // bitmap.
        size_t consumed;
    };
    // A byte such as 0x0F is a short run: the low two bits are the length minus one and the upper
    // six the colour, so it is 4 pixels of colour 3. 254 ends a row and 255 ends the bitmap, but a
    // 255 that opens a row adds no row: {0x00, 254, 255} has height 1. A "truncated" message names
    // the byte where the unfinished row starts, not where reading stopped, and an overlong row
    // reports the same way. Width and height may reach 4096 inclusive.
    const Case cases[] = {
        {"two rows", {0x03, 0x0F, 254, 0x00, 255}, 0, "", 8, 2, 5},
        {"255 opening its row", {0x00, 254, 255}, 0, "", 1, 1, 3},
        {"255 closing a row", {0x00, 255}, 0, "", 1, 1, 2},
        {"only the first bitmap", {0x00, 255, 0x01, 255}, 0, "", 1, 1, 2},
        {"base change", {251, 10, 0x04, 255}, 0, "", 1, 1, 4},
        {"absolute run", {253, 2, 7, 255}, 0, "", 3, 1, 4},
        {"alternating run", {252, 200, 3, 255}, 0, "", 4, 1, 4},
        {"empty rows count", {254, 254, 0x00, 255}, 0, "", 1, 3, 4},
        {"widest row wins", {0x00, 254, 0x03, 0x03, 254, 0x01, 255}, 0, "", 8, 3, 7},
        {"lone 255", {255}, 43, "PNL bitmap has no pixels", 0, 0, 0},
        {"rows without pixels", {254, 255}, 43, "PNL bitmap has no pixels", 0, 0, 0},
        {"empty stream", {}, 40, "empty PNL bitmap stream", 0, 0, 0},
        {"no end", {0x00}, 41, "truncated PNL bitmap at byte 0", 0, 0, 0},
        {"ends with 254", {0x00, 254}, 41, "truncated PNL bitmap at byte 2", 0, 0, 0},
        {"ends inside row 2", {0x00, 254, 0x00, 0x01}, 41, "truncated PNL bitmap at byte 2", 0, 0, 0},
        {"251 without its byte", {0x00, 254, 251}, 41, "truncated PNL bitmap at byte 2", 0, 0, 0},
        {"252 short", {252, 1}, 41, "truncated PNL bitmap at byte 0", 0, 0, 0},
        {"253 short", {0x00, 254, 253, 3}, 41, "truncated PNL bitmap at byte 2", 0, 0, 0},
        {"row of 4096", concat(row_of(4096), {255}), 0, "", 4096, 1, 49},
        {"row of 4097", concat(concat({0x00, 254}, row_of(4097)), {255}), 41, "truncated PNL bitmap at byte 2", 0, 0,
         0},
        {"4096 rows", concat(repeat({0x00, 254}, 4095), {0x00, 255}), 0, "", 1, 4096, 8192},
        {"4096 rows and a 255 opening the next", concat(repeat({0x00, 254}, 4096), {255}), 0, "", 1, 4096, 8193},
        {"4097 rows", concat(repeat({0x00, 254}, 4096), {0x00, 255}), 42, "PNL bitmap dimensions exceed 4096", 0, 0,
         0},
    };
    for (const Case& c : cases) {
        uint32_t width = 99, height = 99;
        size_t consumed = 99;
        // Starts as a failure so that the success rows prove the call resets both code and
        // message.
        VekFormatError error{-1, "untouched"};
        bool ok = NimbraPnl_Measure(c.bytes.data(), c.bytes.size(), &width, &height, &consumed, &error);
        EXPECT_EQ(ok, c.code == 0) << c.what;
        EXPECT_EQ(error.code, c.code) << c.what;
        EXPECT_EQ(error.message, c.message) << c.what;
        // The zero sizes in failing rows are only fillers; what a failed call leaves in the
        // outputs is not checked.
        if (!ok) continue;
        EXPECT_EQ(width, c.width) << c.what;
        EXPECT_EQ(height, c.height) << c.what;
        EXPECT_EQ(consumed, c.consumed) << c.what;
        // The shape function must accept the same streams, and must allow each of its outputs to
        // be null.
        EXPECT_TRUE(VekShape_Measure(c.bytes.data(), c.bytes.size(), nullptr, nullptr, nullptr, nullptr)) << c.what;
    }
    VekFormatError error{};
    EXPECT_FALSE(NimbraPnl_Measure(nullptr, 1, nullptr, nullptr, nullptr, &error));
    EXPECT_EQ(error.code, 40);
}

// Decoded rows as text: one character per pixel, '.' for an empty one, else the
// colour in hex ("0a" style pairs separated by spaces).
std::string rows_of(const NimbraIndexedFrame& f)
{
    std::string out;
    char cell[4];
    for (uint32_t y = 0; y < f.height; ++y) {
        for (uint32_t x = 0; x < f.width; ++x) {
            size_t i = (size_t)y * f.width + x;
            // The mask decides, not the pixel value, because colour 0 is a valid painted colour
            // and must read differently from an empty pixel.
            if (f.mask[i]) {
                snprintf(cell, sizeof(cell), "%02x", f.pixels[i]);
                out += cell;
            } else {
                out += "..";
            }
            out += x + 1 < f.width ? " " : "";
        }
        // The bar closes every row, so the text also pins down the width and height of the frame.
        out += "|";
    }
    return out;
}

TEST(PnlDecode, OpcodeTable)
{
    struct Case {
        std::string what;
        VekBytes bytes;
        int32_t ignore_base;
        // Colour index to leave unpainted; -1 matches no colour.
        int32_t transparent;
        std::string rows;
    };
    // 251 sets a base that is added to short runs modulo 256: base 250 with 0x19 (colour 6, 2
    // pixels) gives 0. Runs of 253 ignore the base. 252 alternates a colour with the next one, so
    // 252, 200, 3 gives c8 c9 c8 c9. The transparent index is compared after the base is added:
    // 0xF4 is colour 61, and base 3 makes it the key 64. It does not apply to 252 runs, which is
    // why 07 stays visible there with key 7. Rows shorter than the widest are filled with empty
    // pixels.
    const Case cases[] = {
        {"two rows", {0x03, 0x0F, 254, 0x00, 255}, 0, -1, "00 00 00 00 03 03 03 03|00 .. .. .. .. .. .. ..|"},
        {"base applies to short runs", {251, 10, 0x04, 255}, 0, -1, "0b|"},
        {"base ignored", {251, 10, 0x04, 255}, 1, -1, "01|"},
        {"base wraps", {251, 250, 0x19, 255}, 0, -1, "00 00|"},
        {"253 is absolute", {251, 5, 253, 2, 7, 255}, 0, -1, "07 07 07|"},
        {"252 alternates", {252, 200, 3, 255}, 0, -1, "c8 c9 c8 c9|"},
        {"252 wraps its second colour", {252, 255, 1, 255}, 0, -1, "ff 00|"},
        {"transparent runs still advance",
         {253, 1, 7, 0x1C, 252, 6, 1, 0x00, 255},
         0,
         7,
         ".. .. .. 06 07 00|"},
        {"transparent index 0 against the base", {251, 3, 0x00, 0xF4, 255}, 0, 64, "03 ..|"},
        {"255 opening its row", {0x00, 254, 0x01, 254, 255}, 0, -1, "00 ..|00 00|"},
    };
    for (const Case& c : cases) {
        NimbraIndexedFrame frame{};
        VekFormatError error{};
        // An assertion rather than an expectation, since the lines below read the frame and need a
        // successful decode.
        ASSERT_TRUE(NimbraPnl_DecodeIndexed(c.bytes.data(), c.bytes.size(), c.ignore_base, c.transparent, &frame,
                                            &error))
            << c.what << ": " << error.message;
        EXPECT_EQ(rows_of(frame), c.rows) << c.what;
        EXPECT_EQ(frame.origin_x, 0);
        EXPECT_EQ(frame.frame_index, 0);
        EXPECT_EQ(frame.palette_count, 0);
        NimbraIndexedFrame_Free(&frame);
        EXPECT_EQ(frame.pixels, nullptr);
    }
}

TEST(PnlDecode, FailuresLeaveNoFrame)
{
    struct Case {
        VekBytes bytes;
        int32_t code;
    };
    const Case cases[] = {{{255}, 43}, {{0x00}, 41}, {{}, 40}, {{0x00, 254}, 41}};
    for (const Case& c : cases) {
        NimbraIndexedFrame frame{};
        // A stale value that the failed decode must clear, so that a caller never sees a size
        // without pixels behind it.
        frame.width = 7;
        VekFormatError error{};
        EXPECT_FALSE(NimbraPnl_Decode(c.bytes.data(), c.bytes.size(), &frame, &error));
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(frame.pixels, nullptr);
        EXPECT_EQ(frame.mask, nullptr);
        EXPECT_EQ(frame.width, 0);
    }
    VekFormatError error{};
    const uint8_t ok[] = {0x00, 255};
    EXPECT_FALSE(NimbraPnl_Decode(ok, sizeof(ok), nullptr, &error));
    EXPECT_EQ(error.code, 44);
    EXPECT_STREQ(error.message, "invalid PNL bitmap output");
}

TEST(PnlList, Table)
{
    // Three bitmaps of 2, 1 and 4 bytes. The middle one is a lone 255, which measuring rejects
    // with code 43 but the list accepts as an item.
    const VekBytes three = {0x00, 255, 255, 0x05, 254, 0x01, 255};
    struct Case {
        std::string what;
        VekBytes bytes;
        uint32_t max_count;
        int32_t code;
        std::string message;
        // Expected item lengths in stream order; their running sum gives the offset of the next
        // item.
        std::vector<size_t> sizes;
    };
    // Parsing stops once max_count items are found, so damage or data after them does not matter.
    // Offsets in messages count from the start of the whole stream: in the overlong row case the
    // bad row begins at byte 5, after two bitmaps and a finished row. max_count must lie in 1 to
    // 4096.
    const Case cases[] = {
        {"all three", three, 8, 0, "", {2, 1, 4}},
        {"max count 2 ignores the third", three, 2, 0, "", {2, 1}},
        {"max count 1", three, 1, 0, "", {2}},
        {"the largest max count", three, 4096, 0, "", {2, 1, 4}},
        {"second bitmap lacks its end", {0x00, 255, 0x01, 0x02}, 8, 41, "truncated PNL bitmap at byte 2", {}},
        {"third bitmap row too long", concat({0x00, 255, 255, 0x00, 254}, row_of(4097)), 8, 41,
         "truncated PNL bitmap at byte 5", {}},
        {"empty stream", {}, 8, 32, "PNL contains no complete bitmaps", {}},
        {"max count 0", three, 0, 30, "invalid PNL bitmap list", {}},
        {"max count 4097", three, 4097, 30, "invalid PNL bitmap list", {}},
    };
    for (const Case& c : cases) {
        // The list starts with a bogus pointer and count, so parsing must overwrite them without
        // following or freeing them, on failure as well.
        NimbraPnlList list{(NimbraPnlItem*)1, 9};
        VekFormatError error{-1, "untouched"};
        // An empty vector may return a null data pointer, and null input gives code 30 instead of
        // the 32 expected for an empty stream.
        static const uint8_t nothing = 0;  // an empty stream at a real address
        const uint8_t* bytes = c.bytes.empty() ? &nothing : c.bytes.data();
        bool ok = NimbraPnl_Parse(bytes, c.bytes.size(), c.max_count, &list, &error);
        EXPECT_EQ(ok, c.code == 0) << c.what;
        EXPECT_EQ(error.code, c.code) << c.what;
        EXPECT_EQ(error.message, c.message) << c.what;
        // Must stop the test on a mismatch, because the loop below indexes c.sizes by list.count.
        ASSERT_EQ(list.count, c.sizes.size()) << c.what;
        size_t offset = 0;
        for (uint32_t i = 0; i < list.count; ++i) {
            // Items point into the caller's buffer instead of holding copies, so the buffer has to
            // outlive the list.
            EXPECT_EQ(list.items[i].bytes, c.bytes.data() + offset) << c.what;
            EXPECT_EQ(list.items[i].size, c.sizes[i]) << c.what;
            offset += c.sizes[i];
        }
        if (!ok) { EXPECT_EQ(list.items, nullptr) << c.what; }
        NimbraPnl_Free(&list);
    }
    NimbraPnlList list{};
    VekFormatError error{};
    EXPECT_FALSE(NimbraPnl_Parse(nullptr, 0, 8, &list, &error));
    EXPECT_EQ(error.code, 30);
    // One byte over 64 MiB is refused. The buffer really holds seven bytes, so the size has to be
    // rejected before the stream is read.
    EXPECT_FALSE(NimbraPnl_Parse(three.data(), 64u * 1024 * 1024 + 1, 8, &list, &error));
    EXPECT_EQ(error.code, 30);

    VekShapeList shapes{};
    ASSERT_TRUE(VekShapeList_Parse(three.data(), three.size(), 8, &shapes, &error));
    EXPECT_EQ(shapes.count, 3u);
    // The third item starts after the first two, 2 + 1 bytes in.
    EXPECT_EQ(shapes.items[2].bytes, three.data() + 3);
    VekShapeList_Free(&shapes);
    EXPECT_EQ(shapes.items, nullptr);
    EXPECT_FALSE(VekShapeList_Parse(three.data(), three.size(), 8, nullptr, &error));
    EXPECT_EQ(error.code, 30);
}

struct Palette {
    uint8_t rgb[768];
    Palette()
    {
        // Red equals the index, so entries are distinct, and red plus green is always 255, so no
        // entry is black and a painted pixel cannot pass for a cleared one. Blue wraps above index
        // 127.
        for (int i = 0; i < 256; ++i) {
            rgb[i * 3] = (uint8_t)i;
            rgb[i * 3 + 1] = (uint8_t)(255 - i);
            rgb[i * 3 + 2] = (uint8_t)(i * 2);
        }
    }
};

// A 10 x 10 bitmap whose pixel (x, y) has colour 10 y + x.
VekBytes ten_by_ten()
{
    VekBytes out;
    for (int y = 0; y < 10; ++y) {
        // One-pixel 253 runs are used because colours go up to 99, more than the six colour bits
        // of a short run can hold.
        for (int x = 0; x < 10; ++x) out.insert(out.end(), {253, 0, (uint8_t)(10 * y + x)});
        out.push_back(y < 9 ? 254 : 255);
    }
    return out;
}

TEST(ShapeRaster, ClipsToTheBufferAndKeys)
{
    Palette palette;
    const VekBytes shape = ten_by_ten();
    VekFormatError error{};

    // The 0xAB filling shows up wherever the rasterizer fails to write.
    std::vector<uint8_t> small(4 * 4 * 4, 0xAB);
    // The shape is cropped to its top left 4 x 4 pixels, not scaled. The keys 256 and 65535 lie
    // outside the byte range, so no colour is left out.
    ASSERT_TRUE(VekShape_RasterizeRgba8(shape.data(), shape.size(), 4, 4, palette.rgb, 256, 65535, small.data(), &error))
        << error.message;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const uint8_t* p = &small[(size_t)(y * 4 + x) * 4];
            int colour = 10 * y + x;
            EXPECT_EQ(p[0], colour);
            EXPECT_EQ(p[1], 255 - colour);
            EXPECT_EQ(p[2], (uint8_t)(colour * 2));
            EXPECT_EQ(p[3], 255);
        }
    }

    std::vector<uint8_t> big(16 * 16 * 4, 0xAB);
    // Both keys apply at once: 11 removes pixel (1, 1) and 99 removes pixel (9, 9).
    ASSERT_TRUE(VekShape_RasterizeRgba8(shape.data(), shape.size(), 16, 16, palette.rgb, 11, 99, big.data(), &error));
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const uint8_t* p = &big[(size_t)(y * 16 + x) * 4];
            bool inside = x < 10 && y < 10 && 10 * y + x != 11 && 10 * y + x != 99;
            EXPECT_EQ(p[3], inside ? 255 : 0) << x << "," << y;
            // Keyed pixels and the area beyond the shape must be written as zeros in all four
            // channels, not left with the old contents.
            if (!inside) { EXPECT_EQ(p[0] | p[1] | p[2], 0) << "transparent black at " << x << "," << y; }
        }
    }

    struct Bad {
        int32_t w, h;
        bool palette, out;
    };
    // Each row breaks one argument: a side of 0 or 4097, a missing palette or a missing output.
    // The 4097 cases must be refused before writing, as the buffer holds only 16 x 16 pixels.
    const Bad bad[] = {{0, 4, true, true}, {4, 0, true, true}, {4097, 4, true, true}, {4, 4097, true, true},
                       {4, 4, false, true}, {4, 4, true, false}};
    for (const Bad& b : bad) {
        EXPECT_FALSE(VekShape_RasterizeRgba8(shape.data(), shape.size(), b.w, b.h, b.palette ? palette.rgb : nullptr,
                                             256, 256, b.out ? big.data() : nullptr, &error));
        EXPECT_EQ(error.code, 44);
        EXPECT_STREQ(error.message, "invalid shape raster arguments");
    }
    const uint8_t lone[] = {255};
    // With valid arguments, a stream without pixels gives the same code as measuring it.
    EXPECT_FALSE(VekShape_RasterizeRgba8(lone, 1, 4, 4, palette.rgb, 256, 256, big.data(), &error));
    EXPECT_EQ(error.code, 43);
}

} // namespace
