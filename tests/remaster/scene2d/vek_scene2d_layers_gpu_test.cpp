// The title crawl's texture, the cursor texture and the briefing map's composition
// drawn on the CPU driver.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "remaster/scene2d/support/scene2d_fixtures.h"
#include "remaster/scene2d/support/scene2d_gpu_test.h"
#include "remaster/scene2d/vek_scene2d_crawl.h"
#include "remaster/scene2d/vek_scene2d_cursor.h"
#include "remaster/scene2d/vek_scene2d_map.h"
#include "remaster/scene2d/vek_scene2d_text.h"
#include "remaster/support/frontend_snapshot.h"
#include "scene/draw_list2d.h"
#include "scene/support/draw_target.h"

namespace {

// The space has an empty box but still needs an entry, because the crawl line "AB AB" contains
// one.
const std::vector<VekScene2dTestGlyph> kGlyphs = {
    {'A', 10, 20, 16, 24, 18}, {'B', 30, 20, 20, 24, 22}, {' ', 0, 0, 0, 0, 9},
};

// Holds the snapshot, draw list and target that the tests share. Each test creates its own
// renderer, cursor or map and shuts it down itself, while the target it creates is left to
// TearDown.
class Scene2dLayersGpu : public VekScene2dGpuTest {
protected:
    void SetUp() override
    {
        VekScene2dGpuTest::SetUp();
        snapshot = VekTestFrontend_Create();
        list = NimbraDrawList_Create(64);
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override
    {
        NimbraDrawList_Destroy(list);
        VekTestTarget_Destroy(&target);
        VekScene2dGpuTest::TearDown();
    }
    std::unique_ptr<VekSnapshot> snapshot;
    NimbraDrawList* list = nullptr;
    VekTestTarget target;
};

// Follows the build counter through a repeated key, an empty scene and a new film, then draws the
// result. The key is made of the two names given to SetFilm, joined by a slash.
TEST_F(Scene2dLayersGpu, CrawlTextureIsRebuiltOnlyForANewKey)
{
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_NE(cmd, nullptr);
    VekScene2dTextRenderer* text = VekScene2dTextRenderer_Init(cmd, 2, nullptr);
    ASSERT_NE(text, nullptr);
    VekScene2dTestFontPage page;
    VekScene2dTest_MakeFontPage(&page, kGlyphs, 40);
    ASSERT_EQ(VekScene2dTextRenderer_LoadFontRgba8(text, cmd, 0, &page.desc), 1);
    VekTestFrontend_SetFilm(snapshot.get(), "TITLE", "opening");
    VekTestFrontend_AddCrawlLine(snapshot.get(), "AB AB", 230.0f, 0, 0);
    VekTestFrontend_AddCrawlLine(snapshot.get(), "BA", 250.0f, 0, 0);

    EXPECT_TRUE(VekScene2dTextRenderer_PrepTitleCrawl(text, cmd, snapshot.get()));
    EXPECT_EQ(VekScene2dTextRenderer_CrawlBuilds(text), 1u);
    EXPECT_EQ(text->crawl_row_count, 2);
    EXPECT_STREQ(text->crawl_key, "TITLE/opening");
    // The same key: nothing is laid out again.
    snapshot->crawl_line_array[1].text[0] = 'A';
    EXPECT_TRUE(VekScene2dTextRenderer_PrepTitleCrawl(text, cmd, snapshot.get()));
    EXPECT_EQ(VekScene2dTextRenderer_CrawlBuilds(text), 1u);
    // A scene without lines forgets the key; coming back rebuilds.
    snapshot->counts[VEK_SNAPSHOT_CRAWL_LINES] = 0;
    EXPECT_TRUE(VekScene2dTextRenderer_PrepTitleCrawl(text, cmd, snapshot.get()));
    EXPECT_STREQ(text->crawl_key, "");
    EXPECT_EQ(text->crawl_row_count, 0);
    snapshot->counts[VEK_SNAPSHOT_CRAWL_LINES] = 2;
    EXPECT_TRUE(VekScene2dTextRenderer_PrepTitleCrawl(text, cmd, snapshot.get()));
    EXPECT_EQ(VekScene2dTextRenderer_CrawlBuilds(text), 2u);
    VekTestFrontend_SetFilm(snapshot.get(), "TITLE", "other");
    EXPECT_TRUE(VekScene2dTextRenderer_PrepTitleCrawl(text, cmd, snapshot.get()));
    EXPECT_EQ(VekScene2dTextRenderer_CrawlBuilds(text), 3u);
    // Without a command buffer or a renderer the preparation reports failure.
    EXPECT_FALSE(VekScene2dTextRenderer_PrepTitleCrawl(text, nullptr, snapshot.get()));
    EXPECT_FALSE(VekScene2dTextRenderer_PrepTitleCrawl(nullptr, cmd, snapshot.get()));
    // The font upload and all the crawl preparations were recorded into this one buffer, so it
    // must finish before the rows are drawn from the texture.
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));

    // Drawn at T = 130: the first row at y 119.53 (9.94 high), the second at 132.5
    // (11.56 high); 2.4 pixels per source unit.
    target = VekTestTarget_Create(640, 480);
    ASSERT_NE(target.target, nullptr);
    snapshot->view_frame = 130;
    const float clear[4] = {0, 0, 0, 1};
    NimbraDrawList_Begin(list, target.target, 640, 480, 0, clear);
    // With every entry white, the rows show up against the black clear colour whichever index the
    // text uses.
    const std::vector<uint32_t> palette(256, 0x00FFFFFF);
    VekScene2dTextRenderer_RecordTitleCrawl(text, list, 640, 480, snapshot.get(), palette.data());
    EXPECT_EQ(VekScene2dTest_Records(list).size(), 2u);
    cmd = Nimbra_AcquireCommandBuffer();
    NimbraDrawList_Render(list, cmd);
    const bool drawn = VekTest_SubmitAndWait(cmd);
    const std::vector<uint8_t> pixels = VekTestTarget_Read(target);
    VekTestTarget_WritePng(target, pixels, "scene2d_title_crawl");
    // The renderer is shut down before the result is asserted, since a failing ASSERT leaves the
    // test at once and would skip the call.
    VekScene2dTextRenderer_Shutdown(text);
    ASSERT_TRUE(drawn);
    int outside = 0, first = 0, second = 0;
    for (int y = 0; y < 480; ++y) {
        bool lit = false;
        // A pixel line counts as lit at its first bright pixel, where the scan of that line stops.
        for (int x = 0; x < 640 && !lit; ++x) lit = VekTest_PixelAt(pixels, 640, x, y).r > 128;
        if (!lit) continue;
        // The first row spans 119.53 * 2.4 = 286.9 to 129.47 * 2.4 = 310.7, and the second 318 to
        // 144.06 * 2.4 = 345.7. The limits are these values widened to whole pixels, and light
        // anywhere else counts as outside.
        if (y >= 286 && y <= 311)
            ++first;
        else if (y >= 317 && y <= 346)
            ++second;
        else
            ++outside;
    }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(first, 5);
    EXPECT_GT(second, 5);
}

TEST_F(Scene2dLayersGpu, CursorTextureDrawsIndexesThroughThePalette)
{
    VekScene2dCursor* cursor = VekScene2dCursor_Init();
    ASSERT_NE(cursor, nullptr);
    // Bitmap rows are 32 bytes apart even though the cursor is 4 by 4, so a pixel is found at y *
    // 32 + x.
    std::vector<uint8_t> bitmap(32 * 32, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) bitmap[y * 32 + x] = (uint8_t)(x < 2 ? 9 : 0);
    std::vector<uint32_t> palette(256, 0x00FFFFFF);  // entry 0 white: still transparent
    // The top byte of the entry is 0, yet the drawn pixel must be opaque: transparency depends on
    // the index, not on the palette value.
    palette[9] = 0x00FF0000;
    target = VekTestTarget_Create(64, 64);
    ASSERT_NE(target.target, nullptr);
    // The texture preparation and the drawing share this buffer, so the upload has to be recorded
    // before the list is rendered into it.
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_TRUE(VekScene2dCursor_Prep(cursor, cmd, bitmap.data(), 4, 4, palette.data()));
    const float clear[4] = {0, 0, 0, 0};
    NimbraDrawList_Begin(list, target.target, 64, 64, 0, clear);
    VekSnapshotCursor record = {};
    record.width = 4;
    record.height = 4;
    record.hotspot_x = 1;
    record.hotspot_y = 1;
    record.visible = 1;
    // The pointer is at (32, 32) with a scale of 4, and the hot spot moves the image back by 1 * 4
    // to 28. It therefore covers 28 to 43 on both axes.
    VekScene2dCursor_RecordLayer(cursor, list, 64, 64, 32.0f, 32.0f, 4.0f, 4.0f, &record);
    NimbraDrawList_Render(list, cmd);
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    const std::vector<uint8_t> pixels = VekTestTarget_Read(target);
    VekTestTarget_WritePng(target, pixels, "scene2d_cursor");
    // Hot spot (1, 1) at 4x: the bitmap from (28, 28); its red left half 8 wide.
    const VekTestPixel red = VekTest_PixelAt(pixels, 64, 30, 30);
    EXPECT_EQ(red.r, 255);
    EXPECT_EQ(red.g, 0);
    EXPECT_EQ(red.a, 255);
    // Two red columns of 4 pixels each end at 35. Alpha falls from 255 to 0 at 36 with no value in
    // between, so the edge is not blended.
    EXPECT_EQ(VekTest_PixelAt(pixels, 64, 35, 30).a, 255);
    EXPECT_EQ(VekTest_PixelAt(pixels, 64, 36, 30).a, 0);  // index 0
    EXPECT_EQ(VekTest_PixelAt(pixels, 64, 27, 30).a, 0);
    EXPECT_EQ(VekTest_PixelAt(pixels, 64, 28, 28).a, 255);
    // Row 44 is the first below the image, 28 + 4 * 4.
    EXPECT_EQ(VekTest_PixelAt(pixels, 64, 30, 44).a, 0);
    VekScene2dCursor_Shutdown(cursor);
}

// Prepares the map first without and then with a polygon, and draws the composed target in a
// second submission.
TEST_F(Scene2dLayersGpu, ComposedMapIsReadyAfterItsPreparation)
{
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    VekScene2dMap* map = VekScene2dMap_Init(cmd, 2, nullptr, nullptr);
    ASSERT_NE(map, nullptr);
    // Entry 0 is the one palette entry set here, and the composition is expected to come out in
    // its green.
    snapshot->palette[0] = 0xFF00FF00;
    snapshot->map.active = 1;
    snapshot->map.mode = 4;
    snapshot->map.width = 288;
    snapshot->map.height = 176;
    // Flat: nothing to compose.
    EXPECT_TRUE(VekScene2dMap_Prep(map, cmd, snapshot.get(), nullptr, 0, nullptr, nullptr, 0));
    // The call returned true although nothing is ready, so its result reports the absence of
    // failure and ready has to be checked separately.
    EXPECT_FALSE(map->ready);
    EXPECT_EQ(map->target, nullptr);
    snapshot->map.polygon_used = 1;
    // Four x values come first, then four y values, giving the corners (32, 16), (288, 16), (288,
    // 176) and (32, 176).
    const int16_t poly[8] = {32, 288, 288, 32, 16, 16, 176, 176};
    std::memcpy(snapshot->map.polygon, poly, sizeof(poly));
    EXPECT_TRUE(VekScene2dMap_Prep(map, cmd, snapshot.get(), nullptr, 0, nullptr, nullptr, 0));
    EXPECT_TRUE(map->ready);
    EXPECT_EQ(map->target_width, 1280);
    EXPECT_EQ(map->target_height, 960);
    // The composition is finished before the overlay, recorded into another command buffer, reads
    // from it.
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));

    // The overlay shows the composition's part from (32, 16) to (288, 176): all green.
    target = VekTestTarget_Create(640, 480);
    const float clear[4] = {0, 0, 0, 0};
    NimbraDrawList_Begin(list, target.target, 640, 480, 0, clear);
    VekScene2dMap_RecordOverlay(map, list, 640, 480, snapshot.get());
    ASSERT_EQ(VekScene2dTest_Records(list).size(), 1u);
    cmd = Nimbra_AcquireCommandBuffer();
    NimbraDrawList_Render(list, cmd);
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    const std::vector<uint8_t> pixels = VekTestTarget_Read(target);
    VekTestTarget_WritePng(target, pixels, "scene2d_composed_map");
    // This pixel is source point (320 / 2, 240 / 2.4) = (160, 100), well inside the polygon. The
    // frame's top edge is at 16 * 2.4 = 38.4, so row 20 must stay clear.
    const VekTestPixel inside = VekTest_PixelAt(pixels, 640, 320, 240);
    EXPECT_EQ(inside.g, 255);
    EXPECT_EQ(inside.r, 0);
    EXPECT_EQ(inside.a, 255);
    EXPECT_EQ(VekTest_PixelAt(pixels, 640, 320, 20).a, 0);  // above the frame (y 38)
    VekScene2dMap_Shutdown(map);
}

} // namespace
