#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/flight/vek_flight_frame.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/support/raster_rig.h"
#include "game/render/support/scan_rig.h"
#include "game/render/xtrans2.h"

namespace {

class Xtrans2Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        RenderRigReset();
        special_features_flag = 0;
    }
    void TearDown() override
    {
        special_features_flag = 0;
        RenderRigReset();
    }
};

const int16_t kBoxNear[6] = {-10, -10, 10, 10, 10, 20};
const int16_t kBoxFar[6] = {-10, -10, 30, 10, 10, 40};

// Rows of the window with chosen characters for chosen colours ('?' for others).
std::vector<std::string> painted(const ScanRig& rig, const std::map<uint8_t, char>& legend)
{
    std::vector<std::string> rows;
    for (int y = 0; y < rig.depth(); y++) {
        std::string row;
        for (int x = 0; x < rig.width(); x++) {
            auto it = legend.find(rig.at(x, y));
            row += it == legend.end() ? '?' : it->second;
        }
        rows.push_back(row);
    }
    return rows;
}

const std::map<uint8_t, char> kLegend = {{0, '.'}, {1, '-'}, {5, 'f'}, {6, 'g'}, {70, 'A'}, {80, 'B'}, {90, 'x'},
                                         {100, 'y'}, {150, 'p'}};

} // namespace

TEST_F(Xtrans2Test, FlatOnBackgroundAndRunTables)
{
    ScanRig rig(16, 5);
    rig.begin();
    uint16_t f = rig.flat(5);
    rig.column(f, 0, 0, 3, 1, 4);
    rig.column(f, 0, 0, 9, 1, 4);
    rig.draw();
    std::vector<std::string> expected = {"----------------", "---ffffff-------", "---ffffff-------",
                                         "---ffffff-------", "----------------"};
    EXPECT_EQ(painted(rig, kLegend), expected);
    EXPECT_TRUE(rig.frame_intact());
    // Rows with edges remember the object's extent; empty rows clear to their left entry.
    EXPECT_EQ(leftside[1], 3);
    EXPECT_EQ(rightside[1], 9);
    EXPECT_EQ(leftside[0], 0);
    EXPECT_EQ(rightside[0], 0);
}

TEST_F(Xtrans2Test, NextFrameClearsOnlyWhatTheLastOneDrewOutsideItsObjects)
{
    ScanRig rig(16, 5);
    rig.begin();
    uint16_t f = rig.flat(5);
    rig.column(f, 0, 0, 3, 1, 4);
    rig.column(f, 0, 0, 9, 1, 4);
    rig.draw();
    // Stale pixels everywhere, then a smaller flat on rows 1-2 only.
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 16; x++) rig.picture().pixels()[(6 + y) * 320 + 8 + x] = 0;
    rig.begin(false);
    f = rig.flat(6);
    rig.column(f, 0, 0, 5, 1, 3);
    rig.column(f, 0, 0, 7, 1, 3);
    rig.draw();
    std::vector<std::string> expected = {"................", "...--gg--.......", "...--gg--.......",
                                         "...------.......", "................"};
    EXPECT_EQ(painted(rig, kLegend), expected);
    EXPECT_EQ(leftside[3], 3);
    EXPECT_EQ(rightside[3], 3);
    EXPECT_EQ(rightside[1], 7);
    // After a cleared run table the whole view is background again.
    rig.begin(true);
    rig.draw();
    EXPECT_EQ(painted(rig, kLegend), std::vector<std::string>(5, "----------------"));
    EXPECT_TRUE(rig.frame_intact());
}

TEST_F(Xtrans2Test, MaskHidesRunsAndLeavesHiddenRowsUntouched)
{
    ScanRig rig(16, 4);
    rig.mask_row(0, true, {16});            // all hidden
    rig.mask_row(1, false, {6, 4, 6});      // hidden 6..10
    rig.mask_row(2, true, {2, 14});         // hidden 0..2
    rig.begin();
    leftside[0] = 7, rightside[0] = 9;
    uint16_t f = rig.flat(5);
    rig.column(f, 0, 0, 1, 0, 4);
    rig.column(f, 0, 0, 13, 0, 4);
    rig.draw();
    std::vector<std::string> expected = {"................", "-fffff....fff---", "..fffffffffff---",
                                         "-ffffffffffff---"};
    EXPECT_EQ(painted(rig, kLegend), expected);
    EXPECT_EQ(leftside[0], 7);
    EXPECT_EQ(rightside[0], 9);
    EXPECT_TRUE(rig.frame_intact());
}

TEST_F(Xtrans2Test, LongMaskRunsUseTheEscapeForms)
{
    ScanRig rig(300, 2, 8, 6);
    rig.mask_row(0, false, {260, 40});  // 0, 5
    rig.mask_row(1, true, {290, 10});   // 0, 35 hidden first
    rig.begin();
    rig.draw();
    EXPECT_EQ(rig.at(259, 0), ScanRig::kBackground);
    EXPECT_EQ(rig.at(289, 1), 0);
    EXPECT_EQ(rig.at(290, 1), ScanRig::kBackground);
}

TEST_F(Xtrans2Test, FrontMostRules)
{
    ScanRig rig(8, 2);
    rig.begin();
    uint16_t a = rig.object(7, kBoxNear, {70});
    uint16_t b = rig.object(7, kBoxFar, {80});
    uint16_t c = rig.object(9, kBoxFar, {80});
    // Same parent: the smaller id, whatever the boxes.
    EXPECT_EQ(xtrans2_getinfront(b, a), a);
    EXPECT_EQ(xtrans2_getinfront(a, b), a);
    // Separated along z in front of the camera: the nearer one.
    EXPECT_EQ(xtrans2_getinfront(a, c), a);
    EXPECT_EQ(xtrans2_getinfront(c, a), a);
    // Separated behind the camera (negative z): the one nearer to 0.
    int16_t behind1[6] = {-10, -10, -40, 10, 10, -30};
    int16_t behind2[6] = {-10, -10, -20, 10, 10, -10};
    uint16_t d = rig.object(11, behind1, {70});
    uint16_t e = rig.object(12, behind2, {70});
    EXPECT_EQ(xtrans2_getinfront(d, e), e);
    EXPECT_EQ(xtrans2_getinfront(e, d), e);
    // Touching boxes count as separated (max <= min); x decides before z.
    int16_t left[6] = {-50, -10, 30, -20, 10, 40};
    int16_t right[6] = {-20, -10, 10, 30, 10, 20};
    uint16_t l = rig.object(13, left, {70});
    uint16_t r = rig.object(14, right, {70});
    EXPECT_EQ(xtrans2_getinfront(l, r), r);  // camera lies inside r's x range
    // Overlapping on every axis: the depth sort (for now the first asked).
    uint16_t o1 = rig.object(15, kBoxNear, {70});
    uint16_t o2 = rig.object(16, kBoxNear, {70});
    EXPECT_EQ(xtrans2_getinfront(o1, o2), o1);
    EXPECT_EQ(xtrans2_getinfront(o2, o1), o2);

    // Flats: the later one; a flat at -32767 or -32768 behind every polygon object.
    uint16_t f1 = rig.flat(5, 0, 0, 50);
    uint16_t f2 = rig.flat(6, 0, 0, 50);
    EXPECT_EQ(xtrans2_getinfront(f1, f2), f2);
    EXPECT_EQ(xtrans2_getinfront(f2, f1), f2);
    uint16_t fb = rig.flat(5, 0, 0, -32767);
    uint16_t fc = rig.flat(5, 0, 0, -32768);
    EXPECT_EQ(xtrans2_getinfront(fb, a), a);
    EXPECT_EQ(xtrans2_getinfront(a, fc), a);
    // Flat point against the box: nearer than the box's min z (box ahead): flat.
    uint16_t fn = rig.flat(5, 0, 0, 5);
    EXPECT_EQ(xtrans2_getinfront(fn, a), fn);
    uint16_t ff = rig.flat(5, 0, 0, 25);
    EXPECT_EQ(xtrans2_getinfront(a, ff), a);
    uint16_t fi = rig.flat(5, 0, 0, 15);  // inside the box
    EXPECT_EQ(xtrans2_getinfront(a, fi), fi);
    // Same parent: the flat is in front of parts with ids from its component number on.
    uint16_t fp = rig.flat(5, 0, 0, 100, 7, (uint8_t)b);
    EXPECT_EQ(xtrans2_getinfront(a, fp), a);
    EXPECT_EQ(xtrans2_getinfront(b, fp), fp);
}

TEST_F(Xtrans2Test, OverlappingObjectsShowTheNearerOne)
{
    for (int order = 0; order < 2; order++) {
        ScanRig rig(20, 3);
        rig.begin();
        uint16_t first = rig.object(1, order ? kBoxFar : kBoxNear, {uint8_t(order ? 80 : 70)});
        uint16_t second = rig.object(2, order ? kBoxNear : kBoxFar, {uint8_t(order ? 70 : 80)});
        uint16_t near = order ? second : first, far = order ? first : second;
        rig.column(near, 1, 0, 2, 0, 3);
        rig.column(near, 1, 0, 12, 0, 3);
        rig.column(far, 1, 0, 8, 0, 3);
        rig.column(far, 1, 0, 17, 0, 3);
        rig.draw();
        EXPECT_EQ(painted(rig, kLegend), std::vector<std::string>(3, "--AAAAAAAAAABBBBB---")) << order;
    }
}

TEST_F(Xtrans2Test, SameParentSmallerIdInFrontWhereBothAreOpen)
{
    ScanRig rig(20, 2);
    rig.begin();
    uint16_t a = rig.object(4, kBoxFar, {80});
    uint16_t b = rig.object(4, kBoxNear, {70});
    rig.column(b, 1, 0, 2, 0, 2);
    rig.column(b, 1, 0, 12, 0, 2);
    rig.column(a, 1, 0, 6, 0, 2);
    rig.column(a, 1, 0, 16, 0, 2);
    rig.draw();
    EXPECT_EQ(painted(rig, kLegend), std::vector<std::string>(2, "--AAAABBBBBBBBBB----"));
}

TEST_F(Xtrans2Test, SharedEdgeChangesTheFaceWithoutClosingTheObject)
{
    for (int reversed = 0; reversed < 2; reversed++) {
        ScanRig rig(20, 2);
        rig.begin();
        uint16_t a = rig.object(1, kBoxNear, {70, 80});
        uint16_t behind = rig.object(2, kBoxFar, {uint8_t(150)});
        rig.column(a, 1, 0, 2, 0, 2);
        if (reversed)
            rig.column(a, 2, 1, 8, 0, 2);
        else
            rig.column(a, 1, 2, 8, 0, 2);
        rig.column(a, 2, 0, 14, 0, 2);
        rig.column(behind, 1, 0, 0, 0, 2);
        rig.column(behind, 1, 0, 18, 0, 2);
        rig.draw();
        EXPECT_EQ(painted(rig, kLegend), std::vector<std::string>(2, "ppAAAAAABBBBBBpppp--")) << reversed;
    }
}

TEST_F(Xtrans2Test, FlatsMeetingAtOneXAndRecordsThatSwapOrder)
{
    // Flat 1 spans 2..10 on both rows; flat 2 opens at 10 on row 1 and closes at 14.
    // On row 1 the new edge at 10 comes first: flat 2 opens in front, then flat 1's
    // edge closes it in the heap; either way no pixel of the span is lost.
    ScanRig rig(16, 2);
    rig.begin();
    uint16_t f1 = rig.flat(5);
    uint16_t f2 = rig.flat(6);
    rig.column(f1, 0, 0, 2, 0, 2);
    rig.column(f1, 0, 0, 10, 0, 2);
    rig.column(f2, 0, 0, 10, 1, 2);
    rig.column(f2, 0, 0, 14, 1, 2);
    rig.draw();
    std::vector<std::string> expected = {"--ffffffff------", "--ffffffffgggg--"};
    EXPECT_EQ(painted(rig, kLegend), expected);
    // Records that swap order between rows are re-sorted.
    ScanRig rig2(16, 3);
    rig2.begin();
    uint16_t g = rig2.flat(5);
    rig2.edge(g, 0, 0, 0, 0, {2, 9, 12});
    rig2.edge(g, 0, 0, 0, 0, {8, 4, 1});
    rig2.draw();
    std::vector<std::string> expected2 = {"--ffffff--------", "----fffff-------", "-fffffffffff----"};
    EXPECT_EQ(painted(rig2, kLegend), expected2);
}

TEST_F(Xtrans2Test, DitherRowsOddAndEvenAndTheSolidRule)
{
    ScanRig rig(12, 4);
    rig.begin();
    // Face colour 1 (ramp 64..79). Shade 0x1A00: index 3 with bit 9 set, dithered.
    uint16_t a = rig.object(1, kBoxNear, {1});
    rig.column(a, 1, 0, 0, 0, 2, 0xC800);
    rig.column(a, 1, 0, 8, 0, 2, 0xC800);
    // Shade 0x1800 (bits 9 and 10 clear): one solid index; 0x7C00: index 15, solid.
    uint16_t b = rig.object(1, kBoxNear, {1});
    rig.column(b, 1, 0, 0, 2, 3, 0xCC00);
    rig.column(b, 1, 0, 8, 2, 3, 0xCC00);
    rig.column(b, 1, 0, 0, 3, 4, 0x0400);
    rig.column(b, 1, 0, 8, 3, 4, 0x0400);
    rig.draw();
    const int odd[8] = {3, 4, 3, 3, 3, 4, 3, 3}, even[8] = {3, 3, 3, 4, 3, 3, 3, 4};
    for (int x = 0; x < 8; x++) {
        EXPECT_EQ(rig.at(x, 0), 64 + even[x]) << x;
        EXPECT_EQ(rig.at(x, 1), 64 + odd[x]) << x;
        EXPECT_EQ(rig.at(x, 2), 64 + 3) << x;
        EXPECT_EQ(rig.at(x, 3), 64 + 15) << x;
    }
    EXPECT_EQ(rig.at(8, 0), ScanRig::kBackground);
}

TEST_F(Xtrans2Test, GouraudSpanStepsAcrossTheFace)
{
    ScanRig rig(40, 2);
    rig.begin();
    uint16_t a = rig.object(1, kBoxNear, {1});
    rig.column(a, 1, 0, 2, 0, 2, 0xFC00);  // shade 0
    rig.column(a, 1, 0, 32, 0, 2, 0x0C00); // shade 0x7800: step 1024 a pixel
    rig.draw();
    const std::vector<int> odd = {0, 1, 1, 1, 2, 3, 3, 3, 4, 5, 5, 5, 6, 7, 7, 7, 8, 9, 9, 9,
                                  10, 11, 11, 11, 12, 13, 13, 13, 14, 15};
    const std::vector<int> even = {0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6, 6, 6, 7, 8, 8, 8, 9, 10,
                                   10, 10, 11, 12, 12, 12, 13, 14, 14, 14};
    for (int i = 0; i < 30; i++) {
        EXPECT_EQ(rig.at(2 + i, 0), 64 + even[i]) << i;
        EXPECT_EQ(rig.at(2 + i, 1), 64 + odd[i]) << i;
    }
}

TEST_F(Xtrans2Test, SolidColoursHighColoursAndTheZeroRow)
{
    ScanRig rig(12, 3);
    rig.begin();
    uint16_t a = rig.object(1, kBoxNear, {200});
    rig.column(a, 1, 0, 1, 0, 1);
    rig.column(a, 1, 0, 5, 0, 1);
    // Colours 46..63 read the all-zero row; 45 is the last real ramp.
    uint16_t b = rig.object(2, kBoxNear, {50});
    rig.column(b, 1, 0, 1, 1, 2, 0x0400);
    rig.column(b, 1, 0, 5, 1, 2, 0x0400);
    uint16_t c = rig.object(3, kBoxNear, {45});
    rig.column(c, 1, 0, 1, 2, 3, 0x0400);
    rig.column(c, 1, 0, 5, 2, 3, 0x0400);
    rig.draw();
    for (int x = 1; x < 5; x++) {
        EXPECT_EQ(rig.at(x, 0), 200);
        EXPECT_EQ(rig.at(x, 1), 0);
        EXPECT_EQ(rig.at(x, 2), materialcolors[44][15]);
    }
    EXPECT_EQ(materialcolors[44][15], 155);
}

TEST_F(Xtrans2Test, ColourZeroCopiesTheDrawBufferUnlessSpaceIsZero)
{
    for (int space = 0; space < 2; space++) {
        ScanRig rig(10, 2);
        GuardedDrawBuffer buffer(10, 2);
        for (int i = 0; i < 20; i++) buffer.pixels()[i] = (uint8_t)(20 + i);
        rig.picture().pixels()[6 * 320 + 8] = 9;
        rig.begin();
        deepspacecolor = space ? ScanRig::kBackground : 0;
        uint16_t f = rig.flat(0);
        rig.column(f, 0, 0, 2, 0, 2);
        rig.column(f, 0, 0, 6, 0, 2);
        rig.draw();
        for (int y = 0; y < 2; y++)
            for (int x = 2; x < 6; x++) EXPECT_EQ(rig.at(x, y), space ? 20 + 10 * y + x : 0) << x;
        EXPECT_EQ(rig.at(0, 0), space ? ScanRig::kBackground : 9);
        EXPECT_TRUE(buffer.guards_intact());
    }
}

TEST_F(Xtrans2Test, UnmatchedEdgeRunsToTheBorderAndReportsWhenAsked)
{
    for (int diag = 0; diag < 2; diag++) {
        ScanRig rig(12, 1);
        rig.begin();
        special_features_flag = (uint8_t)diag;
        uint16_t a = rig.object(1, kBoxNear, {1});
        rig.column(a, 1, 0, 4, 0, 1, 0xCC00);
        testing::internal::CaptureStdout();
        rig.draw();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, diag ? "Error! Unmatched Edge!\n" : "");
        for (int x = 4; x < 12; x++) EXPECT_EQ(rig.at(x, 0), 64 + 3);
        EXPECT_EQ(rightside[0], 12);
        EXPECT_TRUE(rig.frame_intact());
    }
}

TEST_F(Xtrans2Test, MarkingLayersShowTheHighestOpenLayer)
{
    ScanRig rig(20, 2);
    rig.begin();
    uint16_t a = rig.object(1, kBoxNear, {70});
    rig.marking(1, (uint8_t)a, 1, {90, 100});
    rig.column(a, 1, 0, 0, 0, 2);
    rig.column(a, 1, 0, 18, 0, 2);
    rig.column(255, 0, 0, 4, 0, 2)->edgeid = 1;
    rig.column(255, 0, 0, 8, 0, 2)->edgeid = 1;
    rig.column(254, 0, 0, 6, 0, 2)->edgeid = 1;
    rig.column(254, 0, 0, 10, 0, 2)->edgeid = 1;
    // A third layer opening on row 1 and never closing: shut at the row's end.
    rig.column(253, 0, 0, 14, 1, 2)->edgeid = 1;
    rig.draw();
    std::vector<std::string> expected = {"AAAAxxyyyyAAAAAAAA--", "AAAAxxyyyyAAAA???\?--"};
    std::vector<std::string> rows = painted(rig, kLegend);
    EXPECT_EQ(rows[0], expected[0]);
    EXPECT_EQ(rows[1].substr(0, 14), expected[1].substr(0, 14));
    EXPECT_EQ(rig.at(14, 1), 0);  // layer 3's colour slot is empty
    EXPECT_EQ(*xtrans2_facecolor(a, 1), 70);
    EXPECT_EQ(markcnt, 0);
    EXPECT_EQ(markingnumber[1], 0);
}

// A marking left open is shut at its row's end whatever its index: the first and last
// of a group of eight, the ones either side of a group's edge, and the last index.
TEST_F(Xtrans2Test, EveryMarkingLeftOpenIsShutAtItsRowsEnd)
{
    for (int m : {0, 1, 7, 8, 9, 63, 64, 120, 127}) {
        SCOPED_TRACE(m);
        RenderRigReset();
        ScanRig rig(20, 2);
        rig.begin();
        uint16_t a = rig.object(1, kBoxNear, {70});
        rig.marking(m, (uint8_t)a, 1, {90});
        rig.column(a, 1, 0, 0, 0, 2);
        rig.column(a, 1, 0, 18, 0, 2);
        // Layer 1 opens at x 4 on row 0 and never closes.
        rig.column(255, 0, 0, 4, 0, 1)->edgeid = m;
        rig.draw();
        std::vector<std::string> rows = painted(rig, kLegend);
        EXPECT_EQ(rows[0], "AAAAxxxxxxxxxxxxxx--");
        EXPECT_EQ(rows[1], "AAAAAAAAAAAAAAAAAA--");
        EXPECT_EQ(*xtrans2_facecolor(a, 1), 70);
        EXPECT_EQ(markingnumber[m], 0);
        EXPECT_EQ(markcnt, 0);
    }
}

TEST_F(Xtrans2Test, RgbRampsFromThePaletteAtDoubledPrecision)
{
    memset(rtsvga2_vgapalette, 0, sizeof rtsvga2_vgapalette);
    // Row 1 runs from entry 64 to entry 79.
    const uint8_t c0[3] = {3, 10, 63}, c1[3] = {40, 63, 0};
    memcpy(rtsvga2_vgapalette + 3 * 64, c0, 3);
    memcpy(rtsvga2_vgapalette + 3 * 79, c1, 3);
    xtrans2_reset();
    xtrans2_clearruntable();
    EXPECT_EQ(xtrans2_materialrgbinitflag, 1);
    auto rgb = [](int k) { return (uint16_t)(materialrgblo[0][k] | materialrgbhi[0][k] << 8); };
    // k = 0: r 1, g 10, b 31.
    EXPECT_EQ(rgb(0), (1 << 11) | (10 << 5) | 31);
    // k = 1: g 10 + floor(53/64) = 10; r (2 + floor(38/64)) / 2 = 1; b (62 + floor(-62/64)) / 2 = 30.
    EXPECT_EQ(rgb(1), (1 << 11) | (10 << 5) | 30);
    // k = 63: g 10 + floor(53*63/64) = 62; r (2 + floor(2*19*63/64)) / 2 = 19; b (62 - 62) / 2 = 0.
    EXPECT_EQ(rgb(63), (19 << 11) | (62 << 5) | 0);
    // k = 32: g 10 + 26 = 36; r (2 + 19) / 2 = 10; b (62 - 31) / 2 = 15.
    EXPECT_EQ(rgb(32), (10 << 11) | (36 << 5) | 15);
}

TEST_F(Xtrans2Test, SixteenBitSpansUseTheRampsAndPaletteColours)
{
    ScanRig rig(12, 2);
    for (int k = 0; k < 64; k++) {
        materialrgblo[38][k] = (uint8_t)k;
        materialrgbhi[38][k] = 0x40;
    }
    xtrans2_materialrgbinitflag = 1;
    g_flightTextPalette[200] = 0x1234;
    bytesPerPixel = 2;
    screenMemWidth = 320;
    rig.begin();
    // Colour 45 uses ramp 39; shade 0x1A00 = index 13 (0x1A00 / 512), solid with step 0.
    uint16_t a = rig.object(1, kBoxNear, {45});
    rig.column(a, 1, 0, 0, 0, 1, 0xC800);
    rig.column(a, 1, 0, 4, 0, 1, 0xC800);
    uint16_t b = rig.object(2, kBoxNear, {200});
    rig.column(b, 1, 0, 0, 1, 2);
    rig.column(b, 1, 0, 2, 1, 2);
    rig.draw();
    bytesPerPixel = 1;
    const uint8_t* row0 = rig.picture().pixels() + 6 * 320 + 2 * 8;
    for (int x = 0; x < 4; x++) {
        EXPECT_EQ(row0[2 * x], 13);
        EXPECT_EQ(row0[2 * x + 1], 0x40);
    }
    const uint8_t* row1 = row0 + 320;
    EXPECT_EQ(row1[0] | row1[1] << 8, 0x1234);
    EXPECT_EQ(row1[2] | row1[3] << 8, 0x1234);
}

TEST_F(Xtrans2Test, EdgeEnteredOnARowComesBeforeActiveEdgesOfEqualX)
{
    // Face 1 of a material object: left edge at 2 (shade 0), right edge at 10 (shade
    // 0x7800). On row 1 a new edge of the same face starts at 10 with shade 0 and the
    // face closes again at 14. The new edge is applied first at x = 10, so it is the
    // right edge of the span 2..10: the span is one solid shade instead of a ramp.
    ScanRig rig(20, 2);
    rig.begin();
    uint16_t a = rig.object(1, kBoxNear, {1});
    rig.column(a, 1, 0, 2, 0, 2, 0xFC00);
    rig.column(a, 1, 0, 10, 0, 2, 0x0C00);
    rig.column(a, 1, 0, 10, 1, 2, 0xFC00);
    rig.column(a, 1, 0, 14, 1, 2, 0xFC00);
    rig.draw();
    EXPECT_NE(rig.at(9, 0), 64);
    for (int x = 2; x < 10; x++) EXPECT_EQ(rig.at(x, 1), 64) << x;
}
