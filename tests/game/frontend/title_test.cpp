// The title crawl: the per-width steps and the row scaler, the lines' motion and stop,
// the logo's shrink, the timeline's exits after 691 (695) frames and the fade-out, on
// a headless classic library; and the whole room over synthetic data.
#include "game/frontend/title.h"

#include "game/frontend/rooms.h"
#include "game/frontend/support/film_rig.h"
#include "game/frontend/support/opening_data.h"
#include "ravik/ravik_task.h"
#include "ravik/support/scene_rig.h"
#include "ravik/xactor.h"
#include "ravik/xcanvas.h"
#include "ravik/xerror.h"
#include "ravik/xio.h"
#include "ravik/xview.h"
#include "game/frontend/vek_frontend_snapshot_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(TitleCrawl, PerWidthStepsAreTabulated)
{
    VekTitle_ResetCrawl(false);
    const VekTitleCrawl* c = VekTitle_Crawl();
    // The step through a 320-pixel source is 320 / w, kept as the whole part less one and a
    // fraction in 65536ths, cut off. Width 3 gives 106.667, so 105 and 43690; width 161 gives
    // 1.98758, so 0 and 64721. Width 0 has no step and is stored as zeros.
    const struct {
        int w;
        int16_t skip;
        uint16_t skipf;
    } cases[] = {{0, 0, 0},       {1, 319, 0},     {2, 159, 0}, {3, 105, 43690}, {159, 1, 824},
                 {160, 1, 0},     {161, 0, 64721}, {319, 0, 205}, {320, 0, 0}};
    for (const auto& k : cases) {
        EXPECT_EQ(c->scale_skip[k.w], k.skip) << k.w;
        EXPECT_EQ(c->scale_skipf[k.w], k.skipf) << k.w;
    }
}

TEST(TitleCrawl, BandRowsDropOutByThresholdAsALineRises)
{
    // The value v compared with each band row's threshold works out as 2 * (y - 40), less one once
    // yf reaches 2048, which is half a row. For y = 59 that is 38, or 37 from 2048 on, and band
    // row 3, which needs 38, drops out. Row 0 needs the full 276.
    const struct {
        int16_t y, yf;
        std::vector<int> shown;  // band rows shown, in order
    } cases[] = {
        {43, 0, {18}},          // v = 6: the lowest threshold
        {43, 2048, {}},         // v = 5
        {42, 4095, {}},
        {59, 0, {3, 13, 18}},   // v = 38
        {59, 2047, {3, 13, 18}},
        {59, 2048, {13, 18}},   // v = 37: as if half a row higher
        {178, 0, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},  // v = 276
        {178, 2048, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + "/" + std::to_string(c.yf));
        // A dropped band row is marked by a negative entry. The rows that remain close up without
        // gaps from y downwards, so the band gets shorter as it rises.
        int16_t rows[TITLE_BAND_ROWS];
        EXPECT_EQ(title_Visible_Rows(c.y, c.yf, rows), (int16_t)c.shown.size());
        std::vector<int> shown;
        int16_t next = c.y;
        for (int k = 0; k < TITLE_BAND_ROWS; k++) {
            if (rows[k] < 0) continue;
            shown.push_back(k);
            EXPECT_EQ(rows[k], next++) << "consecutive screen rows from the line's row";
        }
        EXPECT_EQ(shown, c.shown);
    }
}

class TitleRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.ok());
        // The tests find pixels by colour on the shared screen, so earlier drawing has to be gone
        // first.
        xcanvas_Erase_Canvas();
        xerror_Clear_Ravik_Exit();
    }
    void TearDown() override
    {
        ravik_task_clear_all();
        xerror_Clear_Ravik_Exit();
        key_gbl = 0;
    }
    // Row y of the screen bitmap: the columns holding the colour.
    static std::vector<int> coloured(int y, uint8_t colour)
    {
        std::vector<int> out;
        // The start of a row comes from the bitmap's own offset and width, not from an assumed 320
        // bytes a row.
        const uint8_t* row = screen_bm_gbl.pixels + screen_bm_gbl.offset + y * screen_bm_gbl.width;
        for (int x = 0; x < 320; x++)
            if (row[x] == colour) out.push_back(x);
        return out;
    }
    SceneRig rig;
};

TEST_F(TitleRig, TheRowScalerStepsThroughItsSourceWithACarriedFraction)
{
    VekTitle_ResetCrawl(false);
    const VekTitleCrawl* c = VekTitle_Crawl();
    std::vector<uint8_t> source(320 * 3, 0);
    // Only nonzero source bytes are printed, and in the colour passed in, not in their own value:
    // the 7s come out as 50.
    for (int i = 0; i < 320; i += 3) source[320 + i] = 7;  // row 1: every third byte
    slant_Scale_Line(source.data(), 0, 1, c->scale_skip[320], c->scale_skipf[320], 0, 10, 320, 50);
    std::vector<int> every_third;
    for (int x = 0; x < 320; x += 3) every_third.push_back(x);
    EXPECT_EQ(coloured(10, 50), every_third) << "width 320 copies every source pixel";

    slant_Scale_Line(source.data(), 0, 1, c->scale_skip[160], c->scale_skipf[160], 5, 11, 160, 51);
    std::vector<int> every_second;
    // Target pixel t reads source column 2t, which holds ink when 2t is a multiple of 3. The 5
    // added is the left edge passed to the scaler.
    for (int t = 0; t < 160; t++)
        if ((2 * t) % 3 == 0) every_second.push_back(5 + t);
    EXPECT_EQ(coloured(11, 51), every_second) << "width 160 takes every second source pixel";

    // Width 12: the accumulator starts at the step minus one (25), so the fraction
    // carries on target pixels 3, 6 and 9, reaching source columns 80, 160 and 240.
    source[2 * 320 + 80] = source[2 * 320 + 160] = source[2 * 320 + 240] = 1;
    // The columns just left of the marks are blank, so a lost carry would read them and leave the
    // pixel out.
    source[2 * 320 + 79] = source[2 * 320 + 159] = source[2 * 320 + 239] = 0;
    // Three fractions of 43690 add up to 131070, two short of 2 * 65536. The starting 25 lifts the
    // sum to 131095, so the second carry comes in time and pixel 3 reads column 80, not 79.
    slant_Scale_Line(source.data(), 0, 2, c->scale_skip[12], c->scale_skipf[12], 100, 12, 12, 52);
    EXPECT_EQ(coloured(12, 52), (std::vector<int>{103, 106, 109}));
}

TEST(TitleCrawl, ALineStopsAboutTwoHundredFiftySixFramesAfterEnteringTheScreen)
{
    for (bool vek98 : {false, true}) {
        SCOPED_TRACE(vek98 ? "vek98" : "vek95");
        VekTitle_ResetCrawl(vek98);
        VekTitleSnapshot_Reset();
        // A call for any other frame must not lay the lines out, so frame 1 is tried before frame
        // 0.
        title_user_Back(nullptr, 1);
        EXPECT_EQ(VekTitle_Crawl()->num_lines, 0) << "only the first frame sets the lines up";
        title_user_Back(nullptr, 0);
        const VekTitleCrawl* c = VekTitle_Crawl();
        int32_t row = 0;
        ASSERT_TRUE(VekTitleSnapshot_GetOrigin(17, &row));
        EXPECT_EQ(row, (vek98 ? 304 : 300) + 28 * 17);
        EXPECT_EQ(c->buff_y[13], 60);
        // Zero stands for "not yet", which works because the frames count from 1. Only the first
        // frame that meets each condition is kept.
        int enter[TITLE_LINES] = {}, stop[TITLE_LINES] = {}, stop_row[TITLE_LINES] = {};
        // The last line of the later start stops at 105 + 28 * 17 + 256 = 837, so 900 frames see
        // all the lines home.
        for (int frame = 1; frame <= 900; frame++) {
            title_user_Title(nullptr, frame);
            for (int i = 0; i < TITLE_LINES; i++) {
                if (!enter[i] && c->line_y[i] <= 199) enter[i] = frame;
                if (!stop[i] && !c->line_used[i]) {
                    stop[i] = frame;
                    stop_row[i] = c->line_y[i];
                }
            }
        }
        // Below the screen a line climbs one row a frame, so from 300 it reaches row 199 after 101
        // frames, and from 304 after 105. Each further line starts 28 rows lower and comes in 28
        // frames later.
        int first = vek98 ? 105 : 101;
        for (int i : {0, 1, 17}) {
            EXPECT_EQ(enter[i], first + 28 * i) << i;
            EXPECT_EQ(stop[i] - enter[i], 256) << i;
            EXPECT_EQ(stop_row[i], 72) << "127 rows higher (127.5)";
        }
        // The fraction counts upwards from the whole row: row 72 with 2048 of 4096 stands at 71.5,
        // which is 127.5 above 199.
        EXPECT_EQ(c->line_yf[0], 2048) << "the half row left over";
    }
}

TEST_F(TitleRig, TheLogoShrinksEverMoreSlowly)
{
    VekTitle_ResetCrawl(false);
    RavikActor logo{};
    logo.scale_x = logo.scale_y = 256;
    std::vector<int16_t> scales;
    for (int16_t t = 0; t <= 101; t++) {
        while (VekTitle_Crawl()->film_time < t) title_end_View(0);
        title_user_Vantrel(&logo, t);
        if (t == 38) { EXPECT_EQ(logo.scale_x, 1) << "kept at least 1"; }
        if (t >= 39 && t <= 47) scales.push_back(logo.scale_x);
    }
    // The first steps take off 12 a frame; from 388 to 377 the amount has already dropped to 11.
    EXPECT_EQ(scales, (std::vector<int16_t>{460, 448, 436, 424, 412, 400, 388, 377, 366}));
    // 60 * 48 / 256 is 11.25, so the amount falls by 11 whole steps, from 12 to 1.
    EXPECT_EQ(VekTitle_Crawl()->scale_amount, 1) << "11 steps of 48/256 over 60 frames";
    EXPECT_EQ(logo.scale_x, logo.scale_y);
    EXPECT_FALSE(xactor_Is_Actor_Visible(&logo)) << "hidden at frame 100";
}

TEST_F(TitleRig, TheCrawlEndsAfterSixHundredNinetyOneFrames)
{
    for (bool vek98 : {false, true}) {
        SCOPED_TRACE(vek98 ? "vek98" : "vek95");
        VekTitle_ResetCrawl(vek98);
        title_user_Back(nullptr, 0);
        xerror_Clear_Ravik_Exit();
        int frames = 0;
        int16_t base_at_end = 0;
        // An exit of -1 means none has been asked for. The bound of 1000 turns a crawl that does
        // not end into a failure instead of a hang.
        while (xerror_Get_Ravik_Exit() == -1 && frames < 1000) {
            int16_t t = VekTitle_Crawl()->film_time;
            if (t == (vek98 ? 693 : 689)) { EXPECT_EQ(VekTitle_Crawl()->line_used[17], 1); }
            title_end_View((uint32_t)frames);
            frames++;
            base_at_end = VekTitle_Crawl()->base_color;
        }
        EXPECT_EQ(frames, vek98 ? 695 : 691);
        EXPECT_EQ(xerror_Get_Ravik_Exit(), 10);
        // The odd frames from 621 to 689 number 35, as do those from 625 to 693.
        EXPECT_EQ(base_at_end, 35) << "one more on every odd frame from 620 (624)";
        for (int i = 0; i < TITLE_LINES; i++) EXPECT_EQ(VekTitle_Crawl()->line_used[i], 0);
    }
    // Keys: Enter skips to registration, Space to the next film.
    const struct {
        // Space gives the same exit as letting the crawl run out. Each key is preceded by a frame
        // without one, which must leave the exit at -1.
        uint16_t key;
        int16_t exit;
    } keys[] = {{XIO_KEY_ENTER, 100}, {' ', 10}};
    for (const auto& k : keys) {
        VekTitle_ResetCrawl(false);
        xerror_Clear_Ravik_Exit();
        key_gbl = 0;
        ask_key_gbl = 0;
        title_end_View(0);
        EXPECT_EQ(xerror_Get_Ravik_Exit(), -1);
        key_gbl = k.key;
        title_end_View(1);
        EXPECT_EQ(xerror_Get_Ravik_Exit(), k.exit);
    }
}

TEST(TitleRoom, TheRoomRunsOnItsDataAndReleasesIt)
{
    {
    // This rig lives in a block of its own, so it is torn down before the empty one is built.
    FilmRig film;
    ASSERT_TRUE(film.ok());
    ASSERT_TRUE(OpeningData_Write(film.tmp.at("data"), film.tmp.at("res")));
    film.scene(8);
    ASSERT_NE(VekTitle_Begin(&film.head), nullptr);
    film.tick();
    ASSERT_EQ(ravik_task_depth(), 2) << "the view runs";
    EXPECT_EQ(xerror_Get_Ravik_Error(), RAVIK_ERR_NONE);
    ASSERT_TRUE(film.run_to_depth(0, 20000));
    EXPECT_EQ(xerror_Get_Ravik_Exit(), 10);
    // The same 691 frames as when the view's end routine is called by hand, now reached through
    // the task loop.
    EXPECT_EQ(VekTitle_Crawl()->film_time, 691);
    int32_t row = 0;
    EXPECT_FALSE(VekTitleSnapshot_GetOrigin(0, &row)) << "the end forgets the crawl";
    }

    // Without its container the room reports a missing resource and pushes no view.
    FilmRig empty;
    ASSERT_TRUE(empty.ok());
    empty.scene(8);
    ASSERT_NE(VekTitle_Begin(&empty.head), nullptr);
    empty.tick();
    EXPECT_EQ(xerror_Get_Ravik_Error(), RAVIK_ERR_RESOURCE);
}

} // namespace
