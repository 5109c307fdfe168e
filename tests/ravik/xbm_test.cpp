/*
 * Exercises the bitmap calls on small pictures: allocation in its plain, transparent and
 * extra-byte forms, locking, clip handling and the copy routines. The fixture initialises a
 * destination and a source before a test and frees both afterwards, so a test allocates just the
 * ones it needs. Copies are checked either as whole pictures, written by fill and read back by
 * dump, or pixel by pixel through the line lock. Expected values depend on the coordinate rules
 * the tests share: right and bottom edges lie one past the last pixel, and a copy is limited by
 * the clip regions.
 */
#include "ravik/xbm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Fills a bitmap from rows of characters: '.' is 0, digits and letters their value.
void fill(RavikBitmap* bm, const std::vector<std::string>& rows)
{
    // The bitmap must already be allocated and at least as large as the rows, because nothing here
    // checks the width or the height before writing.
    for (size_t y = 0; y < rows.size(); ++y) {
        uint8_t* line = xbm_Lock_Bitmap_Line(bm, (int16_t)y);
        for (size_t x = 0; x < rows[y].size(); ++x) {
            char c = rows[y][x];
            // The dot has to be tested first: it sorts below '0', so the digit branch would turn
            // it into 46 - 48 = -2, stored as 254.
            line[x] = c == '.' ? 0 : (c <= '9' ? c - '0' : c - 'a' + 10);
        }
    }
}

// The reverse of fill: 0 becomes '.', 5 becomes '5' and 10 becomes 'a'. It reads the full width
// and height and takes no notice of the clip region.
std::vector<std::string> dump(RavikBitmap* bm)
{
    std::vector<std::string> rows;
    for (int y = 0; y < bm->height; ++y) {
        std::string row;
        const uint8_t* line = xbm_Lock_Bitmap_Line(bm, (int16_t)y);
        for (int x = 0; x < bm->width; ++x) {
            uint8_t v = line[x];
            row += v == 0 ? '.' : (v <= 9 ? (char)('0' + v) : (char)('a' + v - 10));
        }
        rows.push_back(row);
    }
    return rows;
}

// Initialising both bitmaps first lets TearDown free them even in tests that allocate neither,
// such as RawRowCopies.
struct Bitmaps : public ::testing::Test {
    void SetUp() override
    {
        xbm_Init_Bitmap(&dst);
        xbm_Init_Bitmap(&src);
    }
    void TearDown() override
    {
        xbm_Free_Bitmap(&dst);
        xbm_Free_Bitmap(&src);
    }
    RavikBitmap dst, src;
};

TEST_F(Bitmaps, AllocationFamily)
{
    struct Case {
        int16_t (*alloc)(RavikBitmap*, int16_t, int16_t);
        uint8_t trans;
    } plain[] = {
        {xbm_Alloc_System_Bitmap, 0},
        {xbm_Alloc_Bitmap, 0},
        {xbm_Alloc_Trans_System_Bitmap, 1},
        {xbm_Alloc_Trans_Bitmap, 1},
    };
    // The four calls share one signature and must give the same geometry; the transparency flag
    // alone tells them apart. A fresh clip region covers the whole bitmap.
    for (const Case& c : plain) {
        RavikBitmap bm;
        xbm_Init_Bitmap(&bm);
        ASSERT_EQ(c.alloc(&bm, 16, 8), 1);
        EXPECT_NE(bm.pixels, nullptr);
        EXPECT_EQ(bm.width, 16);
        EXPECT_EQ(bm.height, 8);
        EXPECT_EQ(bm.offset, 0);
        EXPECT_EQ(bm.clip.right, 16);
        EXPECT_EQ(bm.clip.bottom, 8);
        EXPECT_EQ(bm.trans, c.trans);
        xbm_Free_Bitmap(&bm);
        EXPECT_EQ(bm.pixels, nullptr);
        EXPECT_EQ(bm.width, 0);
    }
    struct ExtraCase {
        int16_t (*alloc)(RavikBitmap*, int16_t, int16_t, int32_t);
        uint8_t trans;
    } extra[] = {
        {xbm_Alloc_Extra_System_Bitmap, 0},
        {xbm_Alloc_Extra_Bitmap, 0},
        {xbm_Alloc_Extra_Trans_System_Bitmap, 1},
        {xbm_Alloc_Extra_Trans_Bitmap, 1},
    };
    for (const ExtraCase& c : extra) {
        RavikBitmap bm;
        xbm_Init_Bitmap(&bm);
        ASSERT_EQ(c.alloc(&bm, 4, 4, 16), 1);
        // The buffer holds 4 * 4 + 16 = 32 bytes, so index 31 is the last one.
        bm.pixels[4 * 4 + 15] = 1;  // the extra bytes are there
        EXPECT_EQ(bm.trans, c.trans);
        xbm_Free_Bitmap(&bm);
    }
    RavikBitmap bad;
    xbm_Init_Bitmap(&bad);
    // Set beforehand so that the check below can show that a failed allocation clears the flag as
    // well.
    bad.trans = 1;
    EXPECT_EQ(xbm_Alloc_Bitmap(&bad, -4, 4), 0);
    EXPECT_EQ(xbm_Alloc_Bitmap(&bad, -4, -4), 0);  // a positive product, but no valid pitch
    EXPECT_EQ(bad.pixels, nullptr);
    EXPECT_EQ(bad.trans, 0);
    EXPECT_EQ(xbm_Lock_Bitmap(&bad), nullptr);
    EXPECT_EQ(xbm_Lock_Bitmap_Line(&bad, 2), nullptr);
    // Passes by returning: erasing must cope with a bitmap that has no pixels.
    xbm_Erase_Bitmap(&bad);
}

TEST_F(Bitmaps, LockAddsOffset)
{
    ASSERT_EQ(xbm_Alloc_Bitmap(&src, 8, 4), 1);
    xbm_Set_Bitmap_Offset(&src, 3);
    EXPECT_EQ(xbm_Get_Bitmap_Offset(&src), 3);
    EXPECT_EQ(xbm_Lock_Bitmap(&src), src.pixels + 3);
    // Row 2 of an 8 wide bitmap starts 2 * 8 = 16 bytes in, and the offset of 3 is added on top.
    EXPECT_EQ(xbm_Lock_Bitmap_Line(&src, 2), src.pixels + 3 + 16);
    xbm_Unlock_Bitmap();
}

TEST_F(Bitmaps, ClippingAccessors)
{
    ASSERT_EQ(xbm_Alloc_Bitmap(&src, 20, 10), 1);
    RavikRect r;
    // Reaches past the left and bottom edges of the 20 by 10 bitmap, so the stored region is cut
    // to 0, 2, 8, 10.
    xrect_Set_Rect(&r, -5, 2, 8, 40);
    EXPECT_EQ(xbm_Set_Bitmap_Clipping(&src, &r), 1);
    RavikRect got;
    xbm_Get_Bitmap_Clipping(&src, &got);
    EXPECT_EQ(got.left, 0);
    EXPECT_EQ(got.top, 2);
    EXPECT_EQ(got.right, 8);
    EXPECT_EQ(got.bottom, 10);
    RavikRect probe;
    // Cut by the clip region rather than by the bitmap: 6, 0, 12, 4 meets 0, 2, 8, 10 in 6, 2, 8,
    // 4.
    xrect_Set_Rect(&probe, 6, 0, 12, 4);
    EXPECT_EQ(xbm_Clip_Rect_To_Bitmap(&src, &probe), 1);
    EXPECT_EQ(probe.right, 8);
    EXPECT_EQ(probe.top, 2);
    xbm_Max_Bitmap_Clipping(&src);
    EXPECT_EQ(src.clip.right, 20);
    EXPECT_EQ(src.clip.top, 0);
}

TEST_F(Bitmaps, TransparentSourceKeepsDestinationUnderColourZero)
{
    ASSERT_EQ(xbm_Alloc_Bitmap(&dst, 4, 2), 1);
    fill(&dst, {"5555", "5555"});
    ASSERT_EQ(xbm_Alloc_Trans_Bitmap(&src, 2, 2), 1);
    fill(&src, {"1.", ".2"});
    // The source covers columns 1 and 2, so its zero at (1, 0) falls on column 2 of row 0, where
    // the 5 survives.
    EXPECT_EQ(xbm_Copy_Bitmap(&dst, &src, 1, 0), 1);
    EXPECT_EQ(dump(&dst), (std::vector<std::string>{"5155", "5525"}));

    src.trans = 0;  // a plain source overwrites with 0
    EXPECT_EQ(xbm_Copy_Bitmap(&dst, &src, 1, 0), 1);
    EXPECT_EQ(dump(&dst), (std::vector<std::string>{"51.5", "5.25"}));
}

TEST_F(Bitmaps, CopyClipsAgainstBothBitmaps)
{
    ASSERT_EQ(xbm_Alloc_Bitmap(&src, 8, 8), 1);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Values run from 1 to 64 and are never 0, so a 0 found in the erased destination
            // means that nothing was copied there.
            xbm_Lock_Bitmap_Line(&src, (int16_t)y)[x] = (uint8_t)(y * 8 + x + 1);
        }
    }
    ASSERT_EQ(xbm_Alloc_Bitmap(&dst, 4, 4), 1);
    xbm_Erase_Bitmap(&dst);
    // (-5, -5): the source's pixel (5, 5) lands at (0, 0).
    EXPECT_EQ(xbm_Copy_Bitmap(&dst, &src, -5, -5), 1);
    EXPECT_EQ(xbm_Lock_Bitmap_Line(&dst, 0)[0], 5 * 8 + 5 + 1);
    EXPECT_EQ(xbm_Lock_Bitmap_Line(&dst, 2)[2], 7 * 8 + 7 + 1);
    // This pixel would need (8, 8) of a source whose last pixel is (7, 7).
    EXPECT_EQ(xbm_Lock_Bitmap_Line(&dst, 3)[3], 0);  // past the source
    EXPECT_EQ(xbm_Copy_Bitmap(&dst, &src, 4, 0), 0);  // wholly outside

    // Portion: source rect (2, 1, 4, 3) to (1, 1).
    xbm_Erase_Bitmap(&dst);
    RavikRect part;
    xrect_Set_Rect(&part, 2, 1, 4, 3);
    EXPECT_EQ(xbm_Copy_Bitmap_Portion(&dst, &src, &part, 1, 1), 1);
    EXPECT_EQ(xbm_Lock_Bitmap_Line(&dst, 1)[1], 1 * 8 + 2 + 1);
    EXPECT_EQ(xbm_Lock_Bitmap_Line(&dst, 2)[2], 2 * 8 + 3 + 1);
    // The portion is 2 wide and covers columns 1 and 2, which leaves column 3 erased.
    EXPECT_EQ(xbm_Lock_Bitmap_Line(&dst, 1)[3], 0);

    // Offset_Clip and Clip copy the source's clip region.
    RavikRect clip;
    xrect_Set_Rect(&clip, 1, 1, 3, 3);
    xbm_Set_Bitmap_Clipping(&src, &clip);
    xbm_Erase_Bitmap(&dst);
    // The corner of the clip region, not of the bitmap, lands at the given position, so source
    // pixel (1, 1) arrives at (0, 0).
    EXPECT_EQ(xbm_Copy_Bitmap_Offset_Clip(&dst, &src, 0, 0), 1);
    EXPECT_EQ(xbm_Lock_Bitmap_Line(&dst, 0)[0], 1 * 8 + 1 + 1);
    EXPECT_EQ(xbm_Lock_Bitmap_Line(&dst, 1)[1], 2 * 8 + 2 + 1);
    EXPECT_EQ(xbm_Lock_Bitmap_Line(&dst, 2)[2], 0);
    xbm_Erase_Bitmap(&dst);
    EXPECT_EQ(xbm_Copy_Bitmap_Clip(&dst, &src, 2, 2), 1);  // lands at (2 - 1, 2 - 1)
    EXPECT_EQ(xbm_Lock_Bitmap_Line(&dst, 1)[1], 1 * 8 + 1 + 1);
    // Copy_Bitmap is limited to the source clip too.
    xbm_Erase_Bitmap(&dst);
    EXPECT_EQ(xbm_Copy_Bitmap(&dst, &src, 0, 0), 1);
    // Source pixel (0, 0) lies outside the clip region and is skipped; the pixels inside keep
    // their positions.
    EXPECT_EQ(xbm_Lock_Bitmap_Line(&dst, 0)[0], 0);
    EXPECT_EQ(xbm_Lock_Bitmap_Line(&dst, 1)[1], 1 * 8 + 1 + 1);

    RavikBitmap none;
    xbm_Init_Bitmap(&none);
    RavikRect r, pos;
    xrect_Set_Rect(&r, 0, 0, 2, 2);
    xrect_Set_Rect(&pos, 0, 0, 0, 0);
    xbm_Copy_Bitmap_Rect(&dst, &none, &r, &pos);  // no pixels: nothing
}

TEST_F(Bitmaps, RawRowCopies)
{
    // Two rows of 3 bytes. The destination rows are 4 apart, so indexes 3 and 7 lie between rows
    // and must keep their 9.
    uint8_t s[6] = {1, 0, 2, 3, 0, 4};
    uint8_t d[8];
    std::memset(d, 9, sizeof(d));
    xbm_Copy_Trans_Bitmap_Data(4, 2, 3, 3, d, s);
    EXPECT_EQ(std::vector<uint8_t>(d, d + 8), (std::vector<uint8_t>{1, 9, 2, 9, 3, 9, 4, 9}));
    xbm_Copy_Bitmap_Data(4, 2, 3, 3, d, s);
    EXPECT_EQ(std::vector<uint8_t>(d, d + 8), (std::vector<uint8_t>{1, 0, 2, 9, 3, 0, 4, 9}));
    std::memset(d, 9, sizeof(d));
    // A zero or negative count in the second or third argument must copy nothing, which leaves the
    // 9s in place.
    xbm_Copy_Bitmap_Data(4, 0, 3, 3, d, s);
    xbm_Copy_Bitmap_Data(4, 2, -1, 3, d, s);
    xbm_Copy_Trans_Bitmap_Data(4, -2, 3, 3, d, s);
    EXPECT_EQ(d[0], 9);
}

} // namespace
