/*
 * Checks how a cursor bitmap becomes a texture image and how that texture becomes one sprite on a
 * 2D canvas. The fixture keeps one draw list for a test and restarts it on every recording, so
 * each result holds just the sprite of the latest cursor. The conversion and preparation tests
 * work on plain memory and need neither the list nor a GPU. Together they pin down the rounding of
 * the hot spot, the treatment of palette index 0 and the inputs that must draw nothing.
 */
#include "remaster/scene2d/vek_scene2d_cursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "remaster/scene2d/support/scene2d_fixtures.h"
#include "remaster/scene2d/vek_scene2d_canvas.h"
#include "scene/draw_list2d.h"
#include "services/vek_snapshot.h"

namespace {

VekSnapshotCursor cursor_of(int16_t width, int16_t height, int16_t hot_x, int16_t hot_y, uint8_t visible = 1)
{
    VekSnapshotCursor c = {};
    c.width = width;
    c.height = height;
    c.hotspot_x = hot_x;
    c.hotspot_y = hot_y;
    c.visible = visible;
    return c;
}

class Scene2dCursorRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        list = NimbraDrawList_Create(8);
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override { NimbraDrawList_Destroy(list); }
    // Begin restarts the shared list, so calls within one test don't add up. The cursor's point is
    // fixed at (256, 256), the middle of a 512 x 512 canvas, and the bitmap sits in a texture 32
    // texels wide.
    std::vector<NimbraDrawListRecord> record(const VekSnapshotCursor& c, float scale)
    {
        NimbraDrawList_Begin(list, nullptr, 512, 512, 0, nullptr);
        VekScene2dCanvas canvas;
        VekScene2dCanvas_Begin(&canvas, list, 512, 512);
        VekScene2dCursor_Record(&canvas, VekScene2dTest_FakeTexture(), 32, &c, 256.0f, 256.0f, scale, scale);
        return VekScene2dTest_Records(list);
    }
    NimbraDrawList* list = nullptr;
};

struct PlaceCase {
    int16_t hot_x, hot_y;
    float scale;
    float left, top, right, bottom;
};

TEST_F(Scene2dCursorRecord, HotSpotLandsOnThePointSnappedToWholePixels)
{
    const PlaceCase cases[] = {
        {0, 0, 4.5f, 256, 256, 328, 328},
        {8, 8, 4.5f, 220, 220, 292, 292},  // 256 - 36 = 220 exactly
        {1, 3, 4.5f, 252, 243, 324, 315},  // 251.5 and 242.5 round up
        {0, 0, 1.0f, 256, 256, 272, 272},
    };
    // Size and position are separate steps: 16 texels at 4.5 give 72 pixels, and the hot spot's
    // offset is taken from 256 before rounding. For hot spot x 1 that is 256 - 4.5 = 251.5, drawn
    // at 252, with the right edge at 252 + 72 = 324.
    for (const PlaceCase& c : cases) {
        const auto records = record(cursor_of(16, 16, c.hot_x, c.hot_y), c.scale);
        ASSERT_EQ(records.size(), 1u);
        const NimbraDrawListSpriteInstance& s = records[0].payload.sprite;
        EXPECT_FLOAT_EQ(s.dest[0], c.left) << c.hot_x;
        EXPECT_FLOAT_EQ(s.dest[1], c.top) << c.hot_y;
        EXPECT_FLOAT_EQ(s.dest[0] + s.dest[2], c.right) << c.hot_x;
        EXPECT_FLOAT_EQ(s.dest[1] + s.dest[3], c.bottom) << c.hot_y;
    }
}

TEST_F(Scene2dCursorRecord, EdgeValuesOfTheDesignExamples)
{
    auto records = record(cursor_of(16, 16, 0, 0), 4.5f);
    ASSERT_EQ(records.size(), 1u);
    const NimbraDrawListSpriteInstance& a = records[0].payload.sprite;
    EXPECT_FLOAT_EQ(a.dest[0], 256.0f);
    EXPECT_FLOAT_EQ(a.dest[1], 256.0f);
    EXPECT_FLOAT_EQ(a.dest[0] + a.dest[2], 328.0f);
    EXPECT_FLOAT_EQ(a.dest[1] + a.dest[3], 328.0f);
    // The bitmap's part of the 32x32 texture; white, premultiplied, nearest.
    EXPECT_FLOAT_EQ(a.uv[0], 0.0f);
    // The texture coordinates stop at the bitmap's own edge, 16 / 32 = 0.5, so the unused rest of
    // the texture isn't stretched into the sprite.
    EXPECT_FLOAT_EQ(a.uv[2], 0.5f);
    EXPECT_FLOAT_EQ(a.uv[3], 0.5f);
    EXPECT_FLOAT_EQ(a.tint[0], 1.0f);
    EXPECT_FLOAT_EQ(a.tint[3], 1.0f);
    EXPECT_EQ(records[0].blend, NIMBRA_DRAW_BLEND_PREMULTIPLIED);
    EXPECT_NE(records[0].filter, NIMBRA_DRAW_FILTER_LINEAR);

    records = record(cursor_of(16, 16, 8, 8), 4.5f);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FLOAT_EQ(records[0].payload.sprite.dest[0], 220.0f);
    EXPECT_FLOAT_EQ(records[0].payload.sprite.dest[1], 220.0f);

    // A half pixel rounds up: 256 - 3 x 1.5 = 251.5 -> 252; 256 - 1 x 1.5 = 254.5 -> 255.
    records = record(cursor_of(12, 10, 3, 1), 1.5f);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FLOAT_EQ(records[0].payload.sprite.dest[0], 252.0f);
    EXPECT_FLOAT_EQ(records[0].payload.sprite.dest[1], 255.0f);
    EXPECT_FLOAT_EQ(records[0].payload.sprite.uv[2], 12.0f / 32.0f);
    EXPECT_FLOAT_EQ(records[0].payload.sprite.uv[3], 10.0f / 32.0f);
}

TEST_F(Scene2dCursorRecord, NothingForAnInvisibleOrEmptyCursor)
{
    EXPECT_TRUE(record(cursor_of(16, 16, 0, 0, 0), 2.0f).empty());
    EXPECT_TRUE(record(cursor_of(0, 16, 0, 0), 2.0f).empty());
    EXPECT_TRUE(record(cursor_of(16, 0, 0, 0), 2.0f).empty());
    // A negative width counts as empty, just like zero; the 1 x 1 cursor below is the smallest
    // that still draws.
    EXPECT_TRUE(record(cursor_of(-1, 16, 0, 0), 2.0f).empty());
    EXPECT_EQ(record(cursor_of(1, 1, 0, 0), 2.0f).size(), 1u);
}

TEST(Scene2dCursorConvert, IndexZeroIsTransparentWhateverTheFirstEntryHolds)
{
    std::vector<uint32_t> palette(256, 0);
    palette[0] = 0x00FFFFFF;
    palette[7] = 0x00102030;
    std::vector<uint8_t> bitmap(32 * 32, 0);
    bitmap[0] = 7;
    bitmap[1] = 0;
    // Row 2, column 3 is byte 67 of the bitmap and byte 268 of the image, which proves that both
    // use rows of 32 texels.
    bitmap[32 * 2 + 3] = 7;
    // The filler shows up any byte the conversion fails to write: a transparent texel must come
    // out as four zeros, not as 0xAB.
    std::vector<uint8_t> image(32 * 32 * 4, 0xAB);
    VekScene2dCursor_Convert(image.data(), bitmap.data(), 32, 32, palette.data());
    const uint8_t lit[4] = {0x10, 0x20, 0x30, 255};
    EXPECT_EQ(0, memcmp(&image[0], lit, 4));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(image[4 + k], 0) << k;
    EXPECT_EQ(0, memcmp(&image[(2 * 32 + 3) * 4], lit, 4));
}

TEST(Scene2dCursorConvert, OnlyTheBitmapsWidthAndHeightAreRead)
{
    std::vector<uint32_t> palette(256, 0x00FF0000);
    std::vector<uint8_t> bitmap(32 * 32, 9);  // every texel set, rows of 32 bytes
    std::vector<uint8_t> image(32 * 32 * 4, 0xAB);
    VekScene2dCursor_Convert(image.data(), bitmap.data(), 5, 3, palette.data());
    int lit = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool inside = x < 5 && y < 3;
            // Texels outside the 5 x 3 bitmap must be cleared to alpha 0 although their source
            // bytes are set, so nothing of an earlier, larger cursor can remain.
            EXPECT_EQ(image[(y * 32 + x) * 4 + 3], inside ? 255 : 0) << x << "," << y;
            lit += inside;
        }
    EXPECT_EQ(lit, 15);
    // Sizes past 32 are held to the texture.
    VekScene2dCursor_Convert(image.data(), bitmap.data(), 40, 33, palette.data());
    // With 40 x 33 asked for, the last texel of the 32 x 32 image is lit and the buffers, which
    // hold no more than that, are not overrun.
    EXPECT_EQ(image[(31 * 32 + 31) * 4 + 3], 255);
}

TEST(Scene2dCursorPrep, RefusesWithoutItsInputsAndPassesWithoutABitmap)
{
    VekScene2dCursor cursor = {};
    std::vector<uint32_t> palette(256, 0);
    // A non-null address that points to no command buffer: these calls have to return before they
    // use it. The bitmap is null in all four calls, so the refusals also show that the required
    // inputs are checked before the missing bitmap counts as success.
    NimbraCommandBuffer* fake_cmd = reinterpret_cast<NimbraCommandBuffer*>(0x10);
    EXPECT_FALSE(VekScene2dCursor_Prep(nullptr, fake_cmd, nullptr, 16, 16, palette.data()));
    EXPECT_FALSE(VekScene2dCursor_Prep(&cursor, nullptr, nullptr, 16, 16, palette.data()));
    EXPECT_FALSE(VekScene2dCursor_Prep(&cursor, fake_cmd, nullptr, 16, 16, nullptr));
    // No bitmap: nothing to do, the texture stays.
    EXPECT_TRUE(VekScene2dCursor_Prep(&cursor, fake_cmd, nullptr, 16, 16, palette.data()));
}

} // namespace
