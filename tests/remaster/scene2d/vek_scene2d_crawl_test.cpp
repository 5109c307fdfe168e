/*
 * Follows the title crawl through its stages: text lines laid out as rows of a 4096 x 4096
 * texture, a line's height on screen at a given time, the trapezoid a row becomes, and the record
 * written for it. Motion and colour are tested as plain functions. The layout tests feed snapshot
 * lines and a synthetic font, while the recording tests put a finished row into the renderer and
 * so need no font. Screen positions are in the 320 x 200 picture, with the horizon at 40 and the
 * bottom at 200.
 */
#include "remaster/scene2d/vek_scene2d_crawl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "remaster/scene2d/support/scene2d_fixtures.h"
#include "remaster/scene2d/vek_scene2d_text.h"
#include "remaster/support/frontend_snapshot.h"
#include "scene/draw_list2d.h"

namespace {

// Decodes an sRGB byte to linear light, the form recorded palette tints have. The curve is
// straight near black and a power above 0.04045.
double linear(uint32_t byte)
{
    const double c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// ---- The scroll ----

struct LineYCase {
    float origin, time, y;
};

TEST(Scene2dCrawlMotion, LineHeightFollowsTheSceneClock)
{
    // With d = time - (origin - 200), a line below the screen moves up one unit for each unit of
    // time. From d = 0 it slows along 200 - d + d * d / 512, and from d = 192 it follows 40 + 40 *
    // exp(-(d - 192) / 160). At d = 192 both give 80.
    const LineYCase cases[] = {
        {230.0f, 0.0f, 230.0f},     // below the screen
        {230.0f, 29.0f, 201.0f},    // one step before it enters
        {230.0f, 30.0f, 200.0f},    // d = 0
        {230.0f, 31.0f, 199.0f + 1.0f / 512.0f},
        {230.0f, 130.0f, 119.53125f},  // d = 100: 200 - 100 + 19.53
        {230.0f, 222.0f, 80.0f},       // d = 192: both branches meet
        {230.0f, 221.0f, 200.0f - 191.0f + 191.0f * 191.0f / 512.0f},
        {230.0f, 382.0f, 40.0f + 40.0f * std::exp(-1.0f)},  // d = 352
        {0.0f, 0.0f, 40.0f + 40.0f * std::exp(-0.05f)},  // d = 200
    };
    for (const LineYCase& c : cases)
        EXPECT_NEAR(VekScene2dCrawl_LineY(c.origin, c.time), c.y, 1e-3) << c.origin << " at " << c.time;
    // Continuity at d = 192 from both sides.
    EXPECT_NEAR(VekScene2dCrawl_LineY(230.0f, 221.999f), VekScene2dCrawl_LineY(230.0f, 222.001f), 1e-3);
    // It never reaches the horizon.
    EXPECT_GT(VekScene2dCrawl_LineY(230.0f, 1500.0f), 40.0f);
}

TEST(Scene2dCrawlMotion, PlacementOfTheDesignExample)
{
    VekScene2dCrawlRow row = {0.0f, 900, 216, 0, 0};
    VekScene2dCrawlPlace p;
    ASSERT_TRUE(VekScene2dCrawl_Place(&row, 120.0f, &p));
    // Depth is (120 - 40) / 160: 0 at the horizon and 1 at the bottom. A line is 20 high at depth
    // 1, hence 10 here.
    EXPECT_FLOAT_EQ(p.depth, 0.5f);
    EXPECT_FLOAT_EQ(p.height, 10.0f);
    // Across, 9 texels make one unit, so 900 give 100. Down, 10.8 make one, so 216 texels are the
    // 20 units of a full line and the width needs no correction. Half that height doubles the
    // width, as the last case shows.
    EXPECT_NEAR(p.line_width, 100.0f, 1e-4);
    EXPECT_NEAR(p.top_right - p.top_left, 50.0f, 1e-4);  // half-width 25 about 160
    EXPECT_NEAR(p.top_left, 135.0f, 1e-4);
    // The bottom edge at y + r = 130: b = 90 / 160.
    EXPECT_FLOAT_EQ(p.bottom_depth, 90.0f / 160.0f);
    EXPECT_NEAR(p.bottom_right - p.bottom_left, 100.0f * 90.0f / 160.0f, 1e-4);
    // Height 0: D = width / 9.
    row.height = 0;
    ASSERT_TRUE(VekScene2dCrawl_Place(&row, 120.0f, &p));
    EXPECT_NEAR(p.line_width, 100.0f, 1e-4);
    row.height = 108;  // 20 / 10 = 2
    ASSERT_TRUE(VekScene2dCrawl_Place(&row, 120.0f, &p));
    EXPECT_NEAR(p.line_width, 200.0f, 1e-3);
}

TEST(Scene2dCrawlMotion, OnlyRowsBetweenTheHorizonAndTheBottomAreDrawn)
{
    const VekScene2dCrawlRow row = {0.0f, 90, 20, 0, 0};
    VekScene2dCrawlPlace p;
    // Both limits are excluded. At the horizon the depth would be 0, and the ratio of bottom to
    // top depth that a record carries would divide by it.
    EXPECT_FALSE(VekScene2dCrawl_Place(&row, 200.0f, &p));
    EXPECT_TRUE(VekScene2dCrawl_Place(&row, 199.9f, &p));
    EXPECT_NEAR(p.depth, 159.9f / 160.0f, 1e-5);
    EXPECT_FALSE(VekScene2dCrawl_Place(&row, 40.0f, &p));
    EXPECT_TRUE(VekScene2dCrawl_Place(&row, 40.5f, &p));
    EXPECT_NEAR(p.height, 20.0f * 0.5f / 160.0f, 1e-5);
}

TEST(Scene2dCrawlColour, PaletteIndexByHeight)
{
    // The index is 96 plus half the distance below the horizon, rounded down and held to 96..255:
    // 100 gives 146, 318 gives 159 + 96 = 255, and 500 stays at 255.
    const struct {
        float c;
        int32_t index;
    } cases[] = {
        {100.0f, 146}, {-5.0f, 96}, {0.0f, 96}, {1.9f, 96}, {2.0f, 97}, {318.0f, 255}, {316.0f, 254},
        {319.9f, 255}, {320.0f, 255}, {500.0f, 255},
    };
    for (const auto& c : cases) EXPECT_EQ(VekScene2dCrawl_PaletteIndex(c.c), c.index) << c.c;
}

// ---- The layout ----

// 'A' 16 wide advancing 18, 'B' 20 wide advancing 22, ' ' advancing 9 with no size,
// 'Z' sized but advancing 0, 'M' 10 wide advancing 72.
const std::vector<VekScene2dTestGlyph> kGlyphs = {
    {'A', 10, 20, 16, 24, 18}, {'B', 30, 20, 20, 24, 22}, {' ', 0, 0, 0, 0, 9},
    {'Z', 50, 0, 5, 5, 0},     {'M', 60, 0, 10, 10, 72},
};

class Scene2dCrawlLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        VekScene2dTest_MakeFont(&font, kGlyphs, 40);
        std::memset(fonts, 0, sizeof(fonts));
        // This copies the font's struct but not its glyph table, which still belongs to the font
        // member.
        fonts[0] = font.font;
        snapshot = VekTestFrontend_Create();
    }
    // Lays out the snapshot's lines with slot 0 at the given line height. The result's glyphs lie
    // in the fixture's array, so a second call overwrites those of the first.
    VekScene2dCrawlLayout layout_of(int32_t line_height = 40)
    {
        fonts[0].line_height = line_height;
        VekScene2dCrawlLayout layout = {};
        layout.glyphs = glyphs;
        layout.glyph_capacity = 256;
        VekScene2dCrawl_Layout(fonts, VEK_SCENE2D_FONT_SLOTS, snapshot->crawl_lines,
                               snapshot->counts[VEK_SNAPSHOT_CRAWL_LINES], &layout);
        return layout;
    }
    VekScene2dTestFont font;
    VekScene2dFont fonts[VEK_SCENE2D_FONT_SLOTS];
    VekScene2dCrawlGlyph glyphs[256];
    std::unique_ptr<VekSnapshot> snapshot;
};

TEST_F(Scene2dCrawlLayout, PenAdvancesWithNineTexelsOfSpacing)
{
    VekTestFrontend_AddCrawlLine(snapshot.get(), "AB", 230.0f, 0, 0);
    VekTestFrontend_AddCrawlLine(snapshot.get(), " A", 250.0f, 0, 0);
    // The literal is split because a hex escape takes in every hex digit after it, and B is one.
    VekTestFrontend_AddCrawlLine(snapshot.get(), "AZ\xC8" "B", 270.0f, 0, 0);
    const VekScene2dCrawlLayout l = layout_of();
    ASSERT_EQ(l.row_count, 3);
    // The 9 texels of spacing move the pen but do not count after the last glyph, so the line ends
    // at 49 and not 58.
    EXPECT_EQ(l.rows[0].width, 49);  // A at 0 (18 + 9), B at 27: 27 + 22
    EXPECT_EQ(l.rows[0].row, 0);
    EXPECT_EQ(l.rows[0].height, 40);
    EXPECT_FLOAT_EQ(l.rows[0].origin, 230.0f);
    EXPECT_EQ(l.rows[1].width, 36);  // the space only advances: A at 18
    EXPECT_EQ(l.rows[1].row, 40);
    // 'Z' advances 0 and moves the pen by 9 without drawing; byte 200 lies outside
    // the font and is skipped: A at 0, B at 27 + 9 = 36.
    EXPECT_EQ(l.rows[2].width, 58);
    EXPECT_EQ(l.rows[2].row, 80);
    // Glyphs of all lines stand one after another in the array: two, one and two. The space and
    // 'Z' leave none.
    ASSERT_EQ(l.glyph_count, 5);
    const int32_t xs[5] = {0, 27, 18, 0, 36};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(glyphs[i].x, xs[i]) << i;
    EXPECT_EQ(glyphs[4].y, 80);
    EXPECT_EQ(glyphs[4].code, 'B');
}

TEST_F(Scene2dCrawlLayout, EmptyLinesAndLinesWithoutExtentTakeNoRow)
{
    VekTestFrontend_AddCrawlLine(snapshot.get(), "", 230.0f, 0, 0);
    VekTestFrontend_AddCrawlLine(snapshot.get(), "Z", 240.0f, 0, 0);  // extent 0
    VekTestFrontend_AddCrawlLine(snapshot.get(), "A", 250.0f, 0, 0);
    const VekScene2dCrawlLayout l = layout_of();
    ASSERT_EQ(l.row_count, 1);
    EXPECT_FLOAT_EQ(l.rows[0].origin, 250.0f);
    // The skipped lines leave no gap: the first line that has an extent starts at the top of the
    // texture.
    EXPECT_EQ(l.rows[0].row, 0);
    EXPECT_EQ(l.glyph_count, 1);
}

TEST_F(Scene2dCrawlLayout, ANineteenthLineIsNeverLaidOut)
{
    for (int i = 0; i < 18; ++i) VekTestFrontend_AddCrawlLine(snapshot.get(), "A", 200.0f + i, 0, 0);
    snapshot->counts[VEK_SNAPSHOT_CRAWL_LINES] = 18;
    VekScene2dCrawlLayout l = layout_of();
    EXPECT_EQ(l.row_count, 18);
    // A 19th line in the list (a snapshot built past its capacity) stays out.
    std::vector<VekSnapshotCrawlLine> lines(snapshot->crawl_line_array, snapshot->crawl_line_array + 18);
    lines.push_back(lines[0]);
    // Clearing the layout also drops its glyph pointer and capacity, so both are set again.
    l = {};
    l.glyphs = glyphs;
    l.glyph_capacity = 256;
    VekScene2dCrawl_Layout(fonts, VEK_SCENE2D_FONT_SLOTS, lines.data(), 19, &l);
    // 19 rows of 40 end at 760, far above the texture's bottom, so it is the limit of 18 lines
    // that stops the layout here.
    EXPECT_EQ(l.row_count, 18);
    EXPECT_EQ(l.glyph_count, 18);
}

TEST_F(Scene2dCrawlLayout, RowsStopAtTheTexturesBottom)
{
    for (int i = 0; i < 18; ++i) VekTestFrontend_AddCrawlLine(snapshot.get(), "A", 200.0f, 0, 0);
    EXPECT_EQ(layout_of(227).row_count, 18);  // 18 x 227 = 4086
    EXPECT_EQ(layout_of(228).row_count, 17);  // the 18th would end at 4104
    // A row may end exactly at 4096 but not one texel beyond.
    EXPECT_EQ(layout_of(4096).row_count, 1);
    EXPECT_EQ(layout_of(4097).row_count, 0);
    EXPECT_EQ(layout_of(0).row_count, 0);  // a line height of 0 skips the line
}

TEST_F(Scene2dCrawlLayout, AGlyphPastTheTexturesWidthEndsTheLine)
{
    // All 79 would need 78 * 81 + 72 = 6390 texels. The line is cut at the texture's edge, not
    // dropped.
    VekTestFrontend_AddCrawlLine(snapshot.get(), std::string(79, 'M').c_str(), 200.0f, 0, 0);
    const VekScene2dCrawlLayout l = layout_of();
    ASSERT_EQ(l.row_count, 1);
    // M at 81 k: k = 50 at 4050 still fits (4060), k = 51 at 4131 does not.
    EXPECT_EQ(l.glyph_count, 51);
    EXPECT_EQ(glyphs[50].x, 4050);
    EXPECT_EQ(l.rows[0].width, 4096);  // extent 4122 held to the texture
}

TEST_F(Scene2dCrawlLayout, FontSlotFollowsStyleAndFallsBackToSlotZero)
{
    VekScene2dTestFont big;
    VekScene2dTest_MakeFont(&big, kGlyphs, 60);
    // The copy points at the other font's glyphs, which therefore has to live until the layout is
    // done. Slots 1 to 3 stay cleared and count as not loaded.
    fonts[4] = big.font;
    VekTestFrontend_AddCrawlLine(snapshot.get(), "A", 200.0f, 2, 1);  // style 1: slot 4
    VekTestFrontend_AddCrawlLine(snapshot.get(), "A", 200.0f, 3, 0);  // slot 3 missing: slot 0
    VekScene2dCrawlLayout l = {};
    l.glyphs = glyphs;
    l.glyph_capacity = 256;
    VekScene2dCrawl_Layout(fonts, VEK_SCENE2D_FONT_SLOTS, snapshot->crawl_lines, 2, &l);
    ASSERT_EQ(l.row_count, 2);
    EXPECT_EQ(l.rows[0].height, 60);
    // The row keeps the id its line asked for, 2, although the glyphs come from slot 4.
    EXPECT_EQ(l.rows[0].font_id, 2);
    EXPECT_EQ(l.rows[1].height, 40);
    EXPECT_EQ(l.rows[1].row, 60);
}

TEST(Scene2dCrawlKey, ResourceAndFilmOfTheActiveFilm)
{
    auto s = VekTestFrontend_Create();
    char key[VEK_SCENE2D_CRAWL_KEY];
    VekScene2dCrawl_Key(s.get(), key);
    EXPECT_STREQ(key, "");
    VekTestFrontend_SetFilm(s.get(), "TITLE", "opening");
    VekScene2dCrawl_Key(s.get(), key);
    EXPECT_STREQ(key, "TITLE/opening");
    // Full-length names (15 and 11 characters, not terminated in the film's field).
    std::memset(s->active_resource, 'R', 15);
    s->active_resource[15] = 0;
    std::memset(s->active_film, 'F', sizeof(s->active_film));
    VekScene2dCrawl_Key(s.get(), key);
    // The film's name fills its field without a terminator, so reading has to stop at the field's
    // end: 15 + 1 + 12 = 28 characters.
    EXPECT_EQ(std::string(key), std::string(15, 'R') + "/" + std::string(12, 'F'));
    VekScene2dCrawl_Key(nullptr, key);
    // The buffer still held the long key, so this shows that a null snapshot clears it and does
    // not leave it alone.
    EXPECT_STREQ(key, "");
}

// ---- The recording ----

class Scene2dCrawlRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the target, the rows and their count are set. The target is a cleared struct whose
        // presence matters, since nothing is drawn.
        std::memset(&renderer, 0, sizeof(renderer));
        std::memset(&target, 0, sizeof(target));
        renderer.crawl_target = &target;
        // Starts at 230, 900 x 216 texels, stored 432 texels down the texture.
        renderer.crawl_rows[0] = VekScene2dCrawlRow{230.0f, 900, 216, 432, 0};
        renderer.crawl_row_count = 1;
        list = NimbraDrawList_Create(32);
        snapshot = VekTestFrontend_Create();
        palette = VekScene2dTest_Palette();
    }
    void TearDown() override { NimbraDrawList_Destroy(list); }
    std::vector<NimbraDrawListRecord> record(uint32_t frame, float progress)
    {
        // Frame and progress together make the scene's time: 129 with 0.999999 and 130 with 0 put
        // the line at the same height.
        snapshot->view_frame = frame;
        snapshot->frame_progress = progress;
        // Starting the list again means that the result holds this call's records alone.
        NimbraDrawList_Begin(list, nullptr, 1920, 1080, 0, nullptr);
        VekScene2dTextRenderer_RecordTitleCrawl(&renderer, list, 1920, 1080, snapshot.get(), palette.data());
        return VekScene2dTest_Records(list);
    }
    VekScene2dTextRenderer renderer;
    NimbraRenderTarget target;
    NimbraDrawList* list = nullptr;
    std::unique_ptr<VekSnapshot> snapshot;
    std::vector<uint32_t> palette;
};

TEST_F(Scene2dCrawlRecord, ATrapezoidPerVisibleRow)
{
    EXPECT_TRUE(record(30, 0.0f).empty());  // y = 200: not yet on screen
    // T = 129.5 + 0.5 = 130: y = 119.53125, t = 79.53125 / 160.
    const auto records = record(129, 0.999999f);
    ASSERT_EQ(records.size(), 1u);
    const NimbraDrawListSpriteInstance& s = records[0].payload.sprite;
    const double y = 119.53125, t = (y - 40) / 160, r = 20 * t, b = (y + r - 40) / 160;
    const double scale_x = 1440.0 / 320.0, scale_y = 1080.0 / 200.0;
    const double d = 100.0;
    // The rectangle has the width of the bottom edge, the wider one, centred on 160. The two top
    // offsets pull the upper corners inwards to the top edge's width.
    EXPECT_NEAR(s.dest[0], 240 + (160 - b * d / 2) * scale_x, 2e-2);
    EXPECT_NEAR(s.dest[1], y * scale_y, 2e-2);
    EXPECT_NEAR(s.dest[2], b * d * scale_x, 2e-2);
    EXPECT_NEAR(s.dest[3], r * scale_y, 2e-2);
    EXPECT_NEAR(s.top_offset[0], (b - t) * d / 2 * scale_x, 2e-2);
    EXPECT_NEAR(s.top_offset[1], -(b - t) * d / 2 * scale_x, 2e-2);
    // The height is an eighth of the distance to the horizon, so the ratio of the depths is 1.125.
    EXPECT_NEAR(s.ratio, b / t, 1e-4);
    // The row's place in the texture: from 432 to 432 + 216 = 648 down and 900 across, over 4096.
    EXPECT_FLOAT_EQ(s.uv[1], 432.0f / 4096.0f);
    EXPECT_FLOAT_EQ(s.uv[2], 900.0f / 4096.0f);
    EXPECT_FLOAT_EQ(s.uv[3], 648.0f / 4096.0f);
    // Colour: c = y + r / 2 - 40 = 84.5..: index 42 + 96 = 138.
    const int index = (int)(y + r / 2 - 40) / 2 + 96;
    EXPECT_EQ(index, 138);
    // Entry 138 is (138, 117, 69), and its bytes are decoded to linear before they become the
    // tint.
    EXPECT_NEAR(s.tint[0], linear((palette[index] >> 16) & 0xFF), 1e-5);
    EXPECT_NEAR(s.tint[1], linear((palette[index] >> 8) & 0xFF), 1e-5);
    EXPECT_FLOAT_EQ(s.tint[3], 1.0f);
}

TEST_F(Scene2dCrawlRecord, TintReplacesThePalette)
{
    VekScene2dTextRenderer_SetCrawlTint(&renderer, 1, 1.0f, 0.5f, 0.25f);
    const auto records = record(130, 0.0f);
    ASSERT_EQ(records.size(), 1u);
    // The tint is scaled by the depth of the row's middle, 84.5 / 160 or about 0.53, so lines
    // darken towards the horizon. Its components are used as given, without sRGB decoding.
    const double y = 119.53125, r = 20 * (y - 40) / 160, k = (y + r / 2 - 40) / 160;
    EXPECT_NEAR(records[0].payload.sprite.tint[0], k, 1e-4);
    EXPECT_NEAR(records[0].payload.sprite.tint[1], 0.5 * k, 1e-4);
    EXPECT_NEAR(records[0].payload.sprite.tint[2], 0.25 * k, 1e-4);
}

TEST_F(Scene2dCrawlRecord, NothingWithoutTargetRowsOrSize)
{
    // At time 130 the row is on screen and would give one record. Each condition is restored
    // before the next is taken away, so every empty result has a single cause.
    renderer.crawl_target = nullptr;
    EXPECT_TRUE(record(130, 0.0f).empty());
    renderer.crawl_target = &target;
    renderer.crawl_rows[0].width = 0;
    EXPECT_TRUE(record(130, 0.0f).empty());
    renderer.crawl_rows[0].width = 900;
    renderer.crawl_row_count = 0;
    EXPECT_TRUE(record(130, 0.0f).empty());
}

} // namespace
