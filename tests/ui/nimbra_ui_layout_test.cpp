/*
 * Checks the pixel arithmetic of the layout stack by opening windows of known content width and
 * reading the top entry while the frame is still running. A window pushes an entry, a column set
 * divides that entry's width, rows advance its cursor, and closing the set moves the cursor below
 * the columns. Misuse is expected to be logged and otherwise ignored, so those tests check both
 * the state and the captured log.
 */
#include "ui/nimbra_ui_layout.h"

#include <gtest/gtest.h>

#include "support/test_hooks.h"
#include "ui/nimbra_ui_window.h"
#include "ui/support/ui_harness.h"

namespace {

// A window whose content column is `content` pixels wide at scale 1 (pad 18 each side).
NimbraUiWindowOptions Content(float content, float height = 0.0f)
{
    NimbraUiWindowOptions o = {};
    // The two pads of 18 are added here so that tests can state the content width: Content(900)
    // makes a 936-pixel window whose content starts at x 100 + 18 = 118. A height of 0 leaves the
    // window to size itself.
    o.width = content + 36.0f;
    o.height = height;
    o.x = 100.0f;
    o.y = 50.0f;
    return o;
}

TEST(NimbraUiColumns, EqualColumnsAreRoundedFromUnroundedStarts)
{
    VekUiHarness h;
    h.frame([](NimbraUi* ui) {
        const NimbraUiWindowOptions o = Content(900.0f);
        NimbraUi_BeginWindow(ui, "W", &o);
        NimbraUi_BeginColumns(ui, 3, nullptr);
        const NimbraUiLayoutEntry* top = ui_layout_top(ui);
        const float x = top->x;
        EXPECT_FLOAT_EQ(x, 118.0f);
        // Two gaps of 26 leave 848 pixels, or 282.667 per column, which rounds to 283. The starts
        // come from the unrounded widths: 308.667 gives 309 and 617.333 gives 617. Adding up
        // rounded widths would put the third column at 618.
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(top->column_w[k], 283.0f);
        EXPECT_FLOAT_EQ(top->column_x[0], x);
        EXPECT_FLOAT_EQ(top->column_x[1], x + 309.0f);
        EXPECT_FLOAT_EQ(top->column_x[2], x + 617.0f);
        NimbraUi_EndColumns(ui);
        NimbraUi_EndWindow(ui);
    });
}

TEST(NimbraUiColumns, WeightsMixFixedAndShares)
{
    VekUiHarness h;
    h.frame([](NimbraUi* ui) {
        const NimbraUiWindowOptions o = Content(600.0f);
        NimbraUi_BeginWindow(ui, "W", &o);
        // A negative weight is a fixed width and positive ones share what remains. 600 - 100 - 2 x
        // 26 leaves 448, split 1 to 2 into 149.333 and 298.667, which round to 149 and 299.
        NimbraUiColumnWeights w = {{-100.0f, 1.0f, 2.0f}};
        NimbraUi_BeginColumns(ui, 3, &w);
        const NimbraUiLayoutEntry* top = ui_layout_top(ui);
        EXPECT_FLOAT_EQ(top->column_w[0], 100.0f);
        EXPECT_FLOAT_EQ(top->column_w[1], 149.0f);
        EXPECT_FLOAT_EQ(top->column_w[2], 299.0f);
        EXPECT_FLOAT_EQ(top->column_x[1], 118.0f + 126.0f);
        EXPECT_FLOAT_EQ(top->column_x[2], 118.0f + 100.0f + 26.0f + 149.333f + 26.0f - 0.333f);
        NimbraUi_EndColumns(ui);

        NimbraUiColumnWeights zero = {{0.0f, 0.0f}};
        NimbraUi_BeginColumns(ui, 2, &zero); // 0 counts as a share of 1
        EXPECT_FLOAT_EQ(ui_layout_top(ui)->column_w[0], 287.0f);
        NimbraUi_EndColumns(ui);
        NimbraUi_EndWindow(ui);
    });
    // At half scale the fixed width halves too.
    VekUiHarness half(960, 540);
    half.frame([](NimbraUi* ui) {
        NimbraUiWindowOptions o = {};
        o.width = 1236.0f; // 618 pixels wide, 600 of content
        NimbraUi_BeginWindow(ui, "W", &o);
        EXPECT_FLOAT_EQ(ui_layout_top(ui)->width, 600.0f);
        // The gap scales along with the fixed width: 600 - 50 - 13 leaves 537 for the sharing
        // column.
        NimbraUiColumnWeights w = {{-100.0f, 1.0f}};
        NimbraUi_BeginColumns(ui, 2, &w);
        EXPECT_FLOAT_EQ(ui_layout_top(ui)->column_w[0], 50.0f);
        EXPECT_FLOAT_EQ(ui_layout_top(ui)->column_w[1], 537.0f);
        NimbraUi_EndColumns(ui);
        NimbraUi_EndWindow(ui);
    });
}

TEST(NimbraUiColumns, EndColumnsGoesBelowTheTallestColumn)
{
    VekUiHarness h;
    h.frame([](NimbraUi* ui) {
        const NimbraUiWindowOptions o = Content(600.0f);
        NimbraUi_BeginWindow(ui, "W", &o);
        const float top_y = ui_layout_top(ui)->cursor_y;
        NimbraUi_BeginColumns(ui, 2, nullptr);
        NimbraUiRect r;
        // A 40-pixel row moves the cursor by 50, spacing included, so the third row starts 100
        // below the top.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(ui_layout_row(ui, 40.0f, &r));
        EXPECT_FLOAT_EQ(r.y, top_y + 100.0f);
        NimbraUi_NextColumn(ui);
        ASSERT_TRUE(ui_layout_row(ui, 40.0f, &r));
        EXPECT_FLOAT_EQ(r.y, top_y);
        EXPECT_FLOAT_EQ(r.x, ui_layout_top(ui)->column_x[1]);
        EXPECT_FLOAT_EQ(r.w, 287.0f);
        NimbraUi_EndColumns(ui);
        // The second column, which is current at this point, used just one row. The cursor must
        // still clear the three rows of the first: 3 x 50 = 150.
        EXPECT_FLOAT_EQ(ui_layout_top(ui)->cursor_y, top_y + 150.0f);
        NimbraUi_EndWindow(ui);
    });
}

TEST(NimbraUiColumns, MisuseIsWarnedAndIgnored)
{
    VekUiHarness h;
    VekTestLogCapture log;
    h.frame([](NimbraUi* ui) {
        NimbraUi_BeginColumns(ui, 2, nullptr); // no layout entry: nothing
        NimbraUiRect r;
        EXPECT_FALSE(ui_layout_row(ui, 10.0f, &r));
        const NimbraUiWindowOptions o = Content(900.0f);
        NimbraUi_BeginWindow(ui, "W", &o);
        NimbraUi_NextColumn(ui); // no set: nothing
        // A count of 0 opens no set, so the next call starts a fresh one. The clamped set of 8
        // then stays open and makes the following BeginColumns a nested call, which leaves it
        // unchanged.
        NimbraUi_BeginColumns(ui, 0, nullptr);
        EXPECT_EQ(ui_layout_top(ui)->column_count, 0);
        NimbraUi_BeginColumns(ui, 9, nullptr);
        EXPECT_EQ(ui_layout_top(ui)->column_count, 8);
        NimbraUi_BeginColumns(ui, 2, nullptr);
        EXPECT_EQ(ui_layout_top(ui)->column_count, 8);
        // Seven calls go from column 0 to 7 and the eighth is refused, which accounts for the
        // single warning. The earlier NextColumn without a set does not log that message.
        for (int i = 0; i < 8; ++i) NimbraUi_NextColumn(ui);
        EXPECT_EQ(ui_layout_top(ui)->column, 7);
        NimbraUi_EndWindow(ui); // ends the open set too
        NimbraUi_EndColumns(ui);
    });
    EXPECT_TRUE(log.contains("ui widget declared outside a window"));
    EXPECT_TRUE(log.contains("ui column cap (8) hit; clamping"));
    EXPECT_TRUE(log.contains("ui columns do not nest"));
    EXPECT_EQ(log.count("ui NextColumn past the last column"), 1u);
}

TEST(NimbraUiColumns, ColumnSetNumbersRestartEveryFrame)
{
    VekUiHarness h;
    // The second pass expects 0 and 1 again; a counter that was not reset would give 2 and 3.
    for (int f = 0; f < 2; ++f) {
        h.frame([](NimbraUi* ui) {
            const NimbraUiWindowOptions o = Content(600.0f);
            NimbraUi_BeginWindow(ui, "W", &o);
            for (int set = 0; set < 2; ++set) {
                NimbraUi_BeginColumns(ui, 2, nullptr);
                EXPECT_EQ(ui_layout_top(ui)->column_set, set);
                NimbraUi_EndColumns(ui);
            }
            NimbraUi_EndWindow(ui);
        });
    }
}

TEST(NimbraUiLayout, AvailableHeightAndStackCap)
{
    VekUiHarness h;
    VekTestLogCapture log;
    h.frame([](NimbraUi* ui) {
        EXPECT_FLOAT_EQ(NimbraUi_AvailableHeight(ui), 0.0f);
        NimbraUi_BeginWindow(ui, "Auto", nullptr);
        EXPECT_FLOAT_EQ(NimbraUi_AvailableHeight(ui), 0.0f);
        NimbraUi_EndWindow(ui);
        const NimbraUiWindowOptions o = Content(600.0f, 500.0f);
        NimbraUi_BeginWindow(ui, "Fixed", &o);
        // 500 - 46 title - 2 x 18 padding
        EXPECT_FLOAT_EQ(NimbraUi_AvailableHeight(ui), 418.0f);
        NimbraUiRect r;
        ui_layout_row(ui, 40.0f, &r);
        EXPECT_FLOAT_EQ(NimbraUi_AvailableHeight(ui), 368.0f);
        NimbraUiLayoutEntry extra = *ui_layout_top(ui);
        // The window already occupies one level, so seven pushes fit and the eighth is refused
        // with a warning. The seven pops below must match the pushes that succeeded, which leaves
        // the window's own entry on top for EndWindow.
        for (int i = 0; i < 8; ++i) ui_layout_push(ui, &extra);
        EXPECT_EQ(ui->layout_depth, 8);
        for (int i = 0; i < 7; ++i) ui_layout_pop(ui);
        NimbraUi_EndWindow(ui);
    });
    EXPECT_EQ(log.count("ui layout stack cap (8) hit"), 1u);
    EXPECT_FLOAT_EQ(NimbraUi_AvailableHeight(h.ui), 0.0f); // outside a frame
}

} // namespace
