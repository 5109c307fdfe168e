// Delta images: row decoding, the plain, mirrored, one-colour and scaled drawers, each
// with its own colour-0 rule, clipping and the guards against malformed rows.
#include "ravik/xcanvas.h"
#include "ravik/xcolor.h"
#include "ravik/xdelta.h"
#include "ravik/xflip.h"
#include "ravik/xscale.h"
#include "ravik/support/classic_video.h"
#include "ravik/support/sprite_builders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A small raster of exactly width x height heap bytes (any write past it is caught by
// the address sanitizer), filled with a background colour.
class Raster : public ::testing::Test {
protected:
    void SetUp() override { make(16, 6, '9'); }
    void TearDown() override
    {
        xcanvas_Set_Drawing_Canvas_Bitmap(nullptr);
        xbm_Free_Bitmap(&bm_);
    }
    void make(int16_t w, int16_t h, char background)
    {
        xcanvas_Set_Drawing_Canvas_Bitmap(nullptr);
        xbm_Free_Bitmap(&bm_);
        xbm_Init_Bitmap(&bm_);
        ASSERT_TRUE(xbm_Alloc_Bitmap(&bm_, w, h));
        std::vector<std::string> rows(size_t(h), std::string(size_t(w), background));
        ClassicFillRows(bm_.pixels, w, 0, 0, rows);
        xcanvas_Set_Drawing_Canvas_Bitmap(&bm_);
    }
    void clip(int16_t l, int16_t t, int16_t r, int16_t b)
    {
        RavikRect c;
        xrect_Set_Rect(&c, l, t, r, b);
        xcanvas_Set_Drawing_Canvas_Clip(&c);
    }
    std::vector<std::string> dump() const
    {
        return ClassicDumpRows(bm_.pixels, bm_.width, 0, 0, bm_.width, bm_.height);
    }
    // Rows of the built image (past the header) and their size.
    static const uint8_t* rows(const std::vector<uint8_t>& image) { return image.data() + XDELTA_HEADER_SIZE; }
    static uint32_t size(const std::vector<uint8_t>& image) { return uint32_t(image.size() - XDELTA_HEADER_SIZE); }

    RavikBitmap bm_{};
};

TEST_F(Raster, PackedAndUnpackedRowsDecode)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        std::string row0;
    } cases[] = {
        {"run of three", DeltBuilder(0, 0, 2, 0).packed(0, 0, 3, {0x07, 0x05}).build(), "5559"},
        {"literal of three", DeltBuilder(0, 0, 2, 0).packed(0, 0, 3, {0x06, 5, 6, 7}).build(), "5679"},
        {"unpacked", DeltBuilder(0, 0, 2, 0).row(1, 0, {1, 0, 2}).build(), "91.29"},
        {"run of zero consumes two bytes", DeltBuilder(0, 0, 1, 0).packed(0, 0, 2, {0x01, 0x09, 0x05, 0x03}).build(),
         "339"},
        {"literal of zero consumes one byte", DeltBuilder(0, 0, 1, 0).packed(0, 0, 2, {0x00, 0x04, 4, 8}).build(),
         "489"},
        {"a run past the row's count stops at the count", DeltBuilder(0, 0, 1, 0).packed(0, 0, 2, {0x0B, 7}).build(),
         "779"},
        {"two rows on one line leave the gap", DeltBuilder(0, 0, 9, 0).row(0, 0, {1, 1}).row(5, 0, {2}).build(),
         "1199929"},
    };
    for (const auto& c : cases) {
        make(16, 6, '9');
        xdelta_Delta_Image(0, 0, rows(c.image), size(c.image));
        EXPECT_EQ(dump()[0].substr(0, c.row0.size()), c.row0) << c.what;
    }
}

TEST_F(Raster, RowWalkerStopsAtData)
{
    auto image = DeltBuilder(0, 0, 3, 1).row(0, 0, {1, 2, 3, 4}).row(0, 1, {5, 6, 7, 8}).build();
    // Cut inside the second row: the first row is drawn, the picture ends there.
    xdelta_Delta_Image(0, 0, rows(image), size(image) - 4);
    EXPECT_EQ(dump()[0], "1234999999999999");
    EXPECT_EQ(dump()[1], "9999999999999999");
    // A packed row whose control bytes run out ends the picture too.
    make(16, 6, '9');
    auto cut = DeltBuilder(0, 0, 3, 0).packed(0, 0, 8, {0x07, 1}).build();
    cut.resize(cut.size() - 2); // no terminator, and control bytes covering 3 of 8
    xdelta_Delta_Image(0, 0, rows(cut), size(cut));
    EXPECT_EQ(dump()[0], "9999999999999999");
}

// What each drawer does with a source pixel of colour 0 over a background of 9, and with
// a silhouette colour of 0.
TEST_F(Raster, ColourZeroRulePerDrawer)
{
    auto image = DeltBuilder(0, 0, 2, 0).row(0, 0, {3, 0, 4}).build();
    struct Case {
        const char* drawer;
        void (*draw)(const std::vector<uint8_t>&);
        std::string row0;
    } cases[] = {
        {"plain unclipped", [](const std::vector<uint8_t>& i) { xdelta_Delta_Image(1, 0, rows(i), size(i)); },
         "93.49"},
        {"plain clipped", [](const std::vector<uint8_t>& i) { xdelta_Delta_Clip(1, 0, rows(i), size(i)); },
         "93.49"},
        {"mirrored unclipped",
         [](const std::vector<uint8_t>& i) { xflip_Delta_Flip(rows(i), size(i), 1, 0, 2, 0, 1, 0); },
         "94.39"},
        {"mirrored clipped",
         [](const std::vector<uint8_t>& i) { xflip_Delta_Clip_Flip(rows(i), size(i), 1, 0, 2, 0, 1, 0, 0, 0, 15, 5); },
         "94939"},
        {"one colour unclipped, colour 0",
         [](const std::vector<uint8_t>& i) { xcolor_Delta_Color_Image(rows(i), size(i), 1, 0, 0); },
         "9...9"},
        {"one colour clipped, colour 0",
         [](const std::vector<uint8_t>& i) { xcolor_Delta_Color_Clip(rows(i), size(i), 1, 0, 0, 0, 15, 5, 0); },
         "99999"},
        {"one colour clipped, colour 6",
         [](const std::vector<uint8_t>& i) { xcolor_Delta_Color_Clip(rows(i), size(i), 1, 0, 0, 0, 15, 5, 6); },
         "96669"},
        {"scaled 1:1",
         [](const std::vector<uint8_t>& i) {
             xscale_Scale_Delta_Clip(rows(i), size(i), 1, 0, 3, 1, 0, 0, 256, 256, 0, 0, 15, 5);
         },
         "93.49"},
    };
    for (const auto& c : cases) {
        make(16, 6, '9');
        c.draw(image);
        // '.' in the expectations is colour 0.
        EXPECT_EQ(dump()[0].substr(0, c.row0.size()), c.row0) << c.drawer;
    }
}

TEST_F(Raster, ClippedPlainMatchesUnclippedInTheOverlap)
{
    auto image = DeltBuilder(0, 0, 5, 2)
                     .picture({"123456", " 7..8", "aaaaab"}, true)
                     .build();
    make(16, 6, '.');
    xdelta_Delta_Image(4, 1, rows(image), size(image));
    auto whole = dump();
    make(16, 6, '.');
    clip(5, 0, 16, 6); // one column cut at the left
    xdelta_Delta_Clip(4, 1, rows(image), size(image));
    auto cut = dump();
    for (size_t y = 0; y < whole.size(); y++) {
        EXPECT_EQ(cut[y][4], '.') << "row " << y;
        EXPECT_EQ(cut[y].substr(5), whole[y].substr(5)) << "row " << y;
    }
    // Rows above the clip are skipped, and drawing stops below it.
    make(16, 6, '.');
    clip(0, 2, 16, 3);
    xdelta_Delta_Clip(4, 1, rows(image), size(image));
    EXPECT_EQ(dump(), (std::vector<std::string>{"................", "................", ".....7..8.......",
                                                "................", "................", "................"}));
}

TEST_F(Raster, MirroredImageCutByTheRightEdge)
{
    auto image = DeltBuilder(0, 0, 3, 1).picture({"1234", "5678"}, false).build();
    // Bounds (0, 0, 4, 2): mirror x = 3, mirror y = 1.
    make(16, 6, '.');
    xflip_Delta_Flip(rows(image), size(image), 2, 0, 3, 1, 1, 1);
    EXPECT_EQ(dump()[0], "..8765..........");
    EXPECT_EQ(dump()[1], "..4321..........");
    make(16, 6, '.');
    xflip_Delta_Clip_Flip(rows(image), size(image), 2, 0, 3, 1, 1, 0, 0, 0, 3, 5);
    EXPECT_EQ(dump()[0], "..43............"); // up to and including column 3
    EXPECT_EQ(dump()[1], "..87............");
    // Mirrored vertically only.
    make(16, 6, '.');
    xflip_Delta_Clip_Flip(rows(image), size(image), 0, 0, 3, 1, 0, 1, 0, 0, 15, 0);
    EXPECT_EQ(dump()[0], "5678............");
    EXPECT_EQ(dump()[1], "................");
}

TEST_F(Raster, OneColourClippedFromTheLeftEdge)
{
    auto image = DeltBuilder(0, 0, 5, 0).row(0, 0, {1, 2, 0, 3, 4, 5}).build();
    make(16, 6, '.');
    xcolor_Delta_Color_Clip(rows(image), size(image), 2, 0, 4, 0, 15, 5, 7);
    EXPECT_EQ(dump()[0], "....7777........");
    make(16, 6, '9');
    xcolor_Delta_Color_Image(rows(image), size(image), 2, 0, 7);
    EXPECT_EQ(dump()[0].substr(0, 9), "997777779");
}

TEST_F(Raster, ScalingTables)
{
    auto image = DeltBuilder(0, 0, 3, 1).picture({"1234", "5678"}, true).build();
    struct Case {
        const char* what;
        int16_t scale;
        std::vector<int16_t> widths;
        std::vector<std::string> picture;
    } cases[] = {
        {"256 reproduces the picture", 256, {1, 1, 1, 1}, {"1234....", "5678....", "........", "........"}},
        {"512 doubles every pixel", 512, {2, 2, 2, 2}, {"11223344", "11223344", "55667788", "55667788"}},
        {"384 alternates 1 and 2", 384, {1, 2, 1, 2}, {"122344..", "566788..", "566788..", "........"}},
    };
    for (const auto& c : cases) {
        make(8, 4, '.');
        ASSERT_EQ(xscale_Scale_Delta_Clip(rows(image), size(image), 0, 0, 4, 2, 0, 0, c.scale, c.scale, 0, 0, 7, 3), 1);
        EXPECT_EQ(std::vector<int16_t>(scale_xtable, scale_xtable + 4), c.widths) << c.what;
        EXPECT_EQ(dump(), c.picture) << c.what;
    }
}

TEST_F(Raster, ScalingTrimsToTheClip)
{
    auto image = DeltBuilder(0, 0, 3, 0).row(0, 0, {1, 2, 3, 4}).build();
    make(16, 2, '.');
    // Doubled at x = -3: the clip's left edge (0) cuts three pixels: column 0 is gone,
    // column 1 keeps one pixel at x 0.
    ASSERT_EQ(xscale_Scale_Delta_Clip(rows(image), size(image), -3, 0, 4, 1, 0, 0, 512, 256, 0, 0, 6, 1), 1);
    EXPECT_EQ(std::vector<int16_t>(scale_xtable, scale_xtable + 4), (std::vector<int16_t>{0, 1, 2, 2}));
    EXPECT_EQ(std::vector<int16_t>(offset_xtable, offset_xtable + 4), (std::vector<int16_t>{3, 3, 4, 6}));
    EXPECT_EQ(dump()[0], "23344...........");
    // The right clip at column 2 (inclusive) leaves columns 0..2 only.
    make(16, 2, '.');
    ASSERT_EQ(xscale_Scale_Delta_Clip(rows(image), size(image), 0, 0, 4, 1, 0, 0, 512, 256, 0, 0, 2, 1), 1);
    EXPECT_EQ(dump()[0], "112.............");
}

TEST_F(Raster, ScalingRefusals)
{
    auto image = DeltBuilder(0, 0, 0, 0).row(0, 0, {1}).build();
    struct Case {
        int16_t width, height, offset_x, offset_y, scale_x, scale_y;
        int16_t result;
    } cases[] = {
        {321, 1, 0, 0, 256, 256, 0}, {320, 1, 0, 0, 256, 256, 1}, {300, 1, 21, 0, 256, 256, 0},
        {1, 0, 0, 0, 256, 256, 0},   {1, 1, 0, 0, 0, 256, 0},     {1, 1, 0, 0, 256, -1, 0},
    };
    for (const auto& c : cases) {
        make(16, 2, '.');
        EXPECT_EQ(xscale_Scale_Delta_Clip(rows(image), size(image), 0, 0, c.width, c.height, c.offset_x, c.offset_y,
                                          c.scale_x, c.scale_y, 0, 0, 15, 1),
                  c.result)
            << c.width << "x" << c.height;
        if (c.result == 0) {
            EXPECT_EQ(dump()[0], "................");
        }
    }
}

// Rows that lie outside the raster, or are longer than any scratch buffer, never write
// outside the drawing buffer, whichever drawer runs.
TEST_F(Raster, MalformedRowsStayInsideTheBuffer)
{
    std::vector<uint8_t> wide(30000, 6); // longer than any scratch buffer
    auto image = DeltBuilder(0, 0, 1, 1)
                     .row(-5, 0, {1, 2, 3, 4, 5, 6, 7})
                     .row(14, 1, {1, 2, 3, 4})
                     .row(0, 7, {1})
                     .row(0, -1, {1})
                     .packed_auto(-20000, 2, wide)
                     .row(0, 3, {5})
                     .build();
    const std::vector<std::string> expected = {"67..............", "..............12", "6666666666666666",
                                               "5...............", "................", "................"};
    make(16, 6, '.');
    xdelta_Delta_Image(0, 0, rows(image), size(image));
    EXPECT_EQ(dump(), expected);
    make(16, 6, '.');
    xdelta_Delta_Clip(0, 0, rows(image), size(image));
    // The clipped drawer stops at the row below the clip (y 7).
    EXPECT_EQ(dump()[0], "67..............");
    EXPECT_EQ(dump()[1], "..............12");
    make(16, 6, '.');
    xflip_Delta_Flip(rows(image), size(image), 0, 0, 0, 0, 1, 0);
    xflip_Delta_Clip_Flip(rows(image), size(image), 0, 0, 0, 0, 1, 1, -100, -100, 100, 100);
    xcolor_Delta_Color_Image(rows(image), size(image), 0, 0, 3);
    xcolor_Delta_Color_Clip(rows(image), size(image), 0, 0, -100, -100, 100, 100, 3);
    xscale_Scale_Delta_Clip(rows(image), size(image), 0, 0, 2, 2, 0, 0, 512, 512, -100, -100, 100, 100);
    SUCCEED(); // no write outside the 16 x 6 buffer (checked by the sanitizer)
}

} // namespace

namespace {

TEST(DeltaCopies, TransparentCopiesSkipColourZero)
{
    for (auto copy : {xflip_Copy_Transparent, xcolor_Copy_Transparent}) {
        uint8_t dst[5] = {9, 9, 9, 9, 9};
        const uint8_t src[5] = {1, 0, 2, 0, 3};
        copy(dst, src, 4);
        EXPECT_EQ(std::vector<uint8_t>(dst, dst + 5), (std::vector<uint8_t>{1, 9, 2, 9, 9}));
    }
}

} // namespace
