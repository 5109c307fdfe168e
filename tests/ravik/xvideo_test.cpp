/*
 * Checks an indexed-colour blit by giving each source row its own value and reading back from the
 * destination which source row landed where. The fixture's static helpers build such a picture and
 * decode the result, so an expectation can be written as a plain list of row numbers. The clip
 * size lives in two globals, which every test sets before it blits and the fixture puts back
 * afterwards. The cases then vary the mode flags, the position and the surface size.
 */
#include "ravik/xvideo.h"

#include "ravik/xvesa.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class Blitter : public ::testing::Test {
protected:
    // The logical size is global and outlives the fixture, so the next test would otherwise clip
    // to this one's size.
    void TearDown() override
    {
        ravik_logical_width_gbl = 640;
        ravik_logical_height_gbl = 480;
    }
    // Source rows hold 1 + row number, so every destination row tells its source row.
    static std::vector<uint8_t> rows_picture(int width, int height)
    {
        // Row values are distinct and non-zero only up to 255 rows: row 255 would wrap to 0, which
        // row_sources reads as untouched. The tallest picture here has 200 rows.
        std::vector<uint8_t> v(size_t(width) * height);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                v[size_t(y) * width + x] = uint8_t(1 + y);
        return v;
    }
    // The source row (1-based) in each destination row, 0 for an untouched row, -1 for a
    // row that is only partly written.
    static std::vector<int> row_sources(const std::vector<uint8_t>& dst, int pitch, int height, int x0, int width)
    {
        // The value is held as an int so that -1 can never equal a byte. Once a row is marked -1,
        // each later comparison differs too and the mark stays.
        std::vector<int> out;
        for (int y = 0; y < height; y++) {
            const uint8_t* row = &dst[size_t(y) * pitch];
            int v = row[x0];
            for (int x = x0; x < x0 + width; x++)
                if (row[x] != v)
                    v = -1;
            out.push_back(v);
        }
        return out;
    }
};

TEST_F(Blitter, FullPictureModes)
{
    // Modes 2 and 6 are centred vertically: 400 lines in 480 leave (480 - 400) / 2 = 40 above.
    // Modes with bit 8 repeat one row in six, so 200 rows become 200 + 200 / 6 = 233, and 466 when
    // they are doubled as well.
    struct Case {
        uint16_t flags;
        int first_row;   // first destination row written
        int rows;        // destination rows written
        int columns;     // destination columns per row
    } cases[] = {
        {0, 0, 200, 320}, {2, 40, 400, 640}, {4, 0, 200, 320}, {6, 40, 200, 640},
        {8, 0, 233, 320}, {12, 0, 233, 320}, {10, 0, 466, 640}, {14, 0, 466, 640}, {1, 0, 200, 320},
    };
    ravik_logical_width_gbl = 320;
    ravik_logical_height_gbl = 200;
    std::vector<uint8_t> src = rows_picture(320, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        std::vector<uint8_t> dst(640 * 480, 0);
        int32_t written = xvideo_Blit_Indexed_Rect(dst.data(), 640, 480, src.data(), 320, 200, 320, 0, 0, c.flags);
        EXPECT_EQ(written, c.rows);
        std::vector<int> sources = row_sources(dst, 640, 480, 0, c.columns);
        int touched = 0, first = -1, last = -1;
        for (int y = 0; y < 480; y++) {
            if (sources[y] != 0) {
                touched++;
                if (first < 0)
                    first = y;
                last = y;
            }
            ASSERT_NE(sources[y], -1) << "row " << y << " only partly written";
        }
        // Only modes 4 and 6 leave a gap after each row, so their last row lies further down: for
        // flags 6 it is 40 + 199 * 2 = 438. Modes 12 and 14 also hold bit 4 but write adjacent
        // rows, hence the comparison with the whole masked value.
        int step = (c.flags & 0xE) == 4 || (c.flags & 0xE) == 6 ? 2 : 1;
        EXPECT_EQ(first, c.first_row);
        EXPECT_EQ(touched, c.rows);
        EXPECT_EQ(last, c.first_row + (c.rows - 1) * step);
        if (c.columns < 640) {
            EXPECT_EQ(dst[size_t(first) * 640 + c.columns], 0) << "nothing right of the picture";
        }
    }
}

TEST_F(Blitter, RowPatterns)
{
    ravik_logical_width_gbl = 4;
    ravik_logical_height_gbl = 12;
    std::vector<uint8_t> src = rows_picture(4, 12);
    struct Case {
        uint16_t flags;
        int y;
        // With flags 8 the rows 6 and 12 appear twice, and a start at y = 6 moves down by the one
        // extra row above it, to row 7. With flags 10 each row is doubled and every third one
        // tripled.
        std::vector<int> rows; // source row per destination row, from row 0
    } cases[] = {
        {0, 2, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {8, 0, {1, 2, 3, 4, 5, 6, 6, 7, 8, 9, 10, 11, 12, 12}},
        {8, 6, {0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 6}},
        {10, 0, {1, 1, 2, 2, 3, 3, 3, 4, 4, 5, 5, 6, 6, 6, 7, 7}},
        {2, 0, {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8}},
        {4, 1, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // In mode 2 the 12 logical rows cover 24 lines, so a height of 26 leaves one blank line
        // above the picture.
        int height = 26;
        std::vector<uint8_t> dst(16 * size_t(height), 0);
        // The height shrinks by c.y so that the picture ends exactly at the logical bottom, row
        // 12.
        xvideo_Blit_Indexed_Rect(dst.data(), 16, height, src.data(), 4, 12 - c.y, 4, 0, c.y, c.flags);
        std::vector<int> got = row_sources(dst, 16, int(c.rows.size()), 0, 1);
        EXPECT_EQ(got, c.rows);
    }
}

TEST_F(Blitter, DoublesPixelsHorizontally)
{
    ravik_logical_width_gbl = 3;
    ravik_logical_height_gbl = 1;
    uint8_t src[3] = {1, 2, 3};
    std::vector<uint8_t> dst(8 * 2, 0);
    xvideo_Blit_Indexed_Rect(dst.data(), 8, 2, src, 3, 1, 3, 0, 0, 2);
    std::vector<uint8_t> want = {1, 1, 2, 2, 3, 3, 0, 0, 1, 1, 2, 2, 3, 3, 0, 0};
    EXPECT_EQ(dst, want);
    // Six doubled columns do not fit into five: the third pixel starts at column 4 and loses its
    // second half.
    std::vector<uint8_t> odd(5 * 2, 0);
    xvideo_Blit_Indexed_Rect(odd.data(), 5, 2, src, 3, 1, 3, 0, 0, 2);
    want = {1, 1, 2, 2, 3, 1, 1, 2, 2, 3};
    EXPECT_EQ(odd, want) << "the surface's edge cuts the last pixel in half";
}

TEST_F(Blitter, ClipsNegativePositionsAndTheLogicalSize)
{
    ravik_logical_width_gbl = 4;
    ravik_logical_height_gbl = 3;
    uint8_t src[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<uint8_t> dst(6 * 4, 0);
    // At (-1, -1) the first source row and column fall away, so the copy starts at the value 5 and
    // two rows are left.
    EXPECT_EQ(xvideo_Blit_Indexed_Rect(dst.data(), 6, 4, src, 3, 3, 3, -1, -1, 0), 2);
    std::vector<uint8_t> want = {5, 6, 0, 0, 0, 0, 8, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(dst, want);
    std::vector<uint8_t> dst2(6 * 4, 0);
    EXPECT_EQ(xvideo_Blit_Indexed_Rect(dst2.data(), 6, 4, src, 3, 3, 3, 2, 1, 0), 2);
    EXPECT_EQ(dst2[6 + 2], 1);
    EXPECT_EQ(dst2[6 + 3], 2);
    EXPECT_EQ(dst2[6 + 4], 0) << "the logical width ends at column 4";
    // An x equal to the logical width is already outside, and y = -3 puts all three rows above the
    // top.
    EXPECT_EQ(xvideo_Blit_Indexed_Rect(dst2.data(), 6, 4, src, 3, 3, 3, 4, 0, 0), 0);
    EXPECT_EQ(xvideo_Blit_Indexed_Rect(dst2.data(), 6, 4, src, 3, 3, 3, 0, -3, 0), 0);
}

// A destination smaller than what the mode would cover is never written past its end,
// and a width larger than the source pitch never reads into the next row.
TEST_F(Blitter, StaysInsideTheDestinationAndTheSourceRow)
{
    ravik_logical_width_gbl = 320;
    ravik_logical_height_gbl = 200;
    std::vector<uint8_t> src = rows_picture(320, 200);
    for (uint16_t flags : {0, 2, 4, 6, 8, 10}) {
        SCOPED_TRACE(flags);
        // Exactly sized heap blocks, so that the sanitizer sees any stray byte.
        std::vector<uint8_t> small(100 * 50, 0);
        // Every mode here would cover at least 200 lines, so the returned row count has to be cut
        // to the 50 that exist.
        int32_t written = xvideo_Blit_Indexed_Rect(small.data(), 100, 50, src.data(), 320, 200, 320, 0, 0, flags);
        EXPECT_GT(written, 0);
        EXPECT_LE(written, 50);
    }
    uint8_t narrow[2 * 2] = {1, 2, 3, 4};
    std::vector<uint8_t> dst(8 * 2, 0);
    // Five columns are asked for but the pitch is 2, so only two are copied per row; the value 3
    // must not show up behind the 2.
    xvideo_Blit_Indexed_Rect(dst.data(), 8, 2, narrow, 5, 2, 2, 0, 0, 0);
    std::vector<uint8_t> want = {1, 2, 0, 0, 0, 0, 0, 0, 3, 4, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(dst, want);
    EXPECT_EQ(xvideo_Blit_Indexed_Rect(nullptr, 8, 2, narrow, 2, 2, 2, 0, 0, 0), 0);
    EXPECT_EQ(xvideo_Blit_Indexed_Rect(dst.data(), 0, 2, narrow, 2, 2, 2, 0, 0, 0), 0);
}

} // namespace
