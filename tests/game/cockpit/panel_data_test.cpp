// The cockpit files and pilot views: the mask row conversion, loading the panel data,
// the view change with its aliases, mirrors, caption and no-panel view, and the
// faults a bad cockpit file makes.
#include "game/cockpit/panel.h"
#include "game/cockpit/panel_hud.h"
#include "game/cockpit/panel_instruments.h"
#include "game/cockpit/panelrts.h"
#include "game/cockpit/support/panel_rig.h"
#include "game/flight/fediskio.h"
#include "game/flight/vek_flight_frame.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_camera.h"
#include "game/render/xtrans2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Returns just the bytes written. A failure comes back empty, which no case expects, so it shows
// as a mismatch, and used keeps its old value. The 0xEE filling exposes bytes that were counted
// but not written.
Bytes convert(const Bytes& src, uint16_t width, uint16_t rows, bool mirror, bool wide, size_t* used = nullptr)
{
    Bytes out(64, 0xEE);
    size_t written = 0, consumed = 0;
    const bool ok = panel_convertmaskrows(src.data(), src.size(), out.data(), out.size(), width, rows, mirror, wide,
                                          &consumed, &written);
    if (!ok) return {};
    if (used) *used = consumed;
    out.resize(written);
    return out;
}

struct MaskCase {
    const char* why;
    Bytes src;
    uint16_t width;
    bool mirror, wide;
    Bytes want;
};

// A row is a signed count byte and then runs that add up to the width. After a 0 the file means
// 256 + x but the result 255 + x, so the byte goes up by one: 260 is (0, 4) before and (0, 5)
// after. On 640 a run of 512 + x becomes 511 + (x + 1). 511 itself needs (0, 0, 0), because 255 +
// 256 would not fit the second byte.
TEST(MaskConvert, RowsTakeTheScanConvertersRunForm)
{
    // The count's sign tells which kind of run comes first, panel or scene. Mirroring reverses the
    // runs. With an odd number the same kind still leads and the sign stays; with an even number
    // the other kind leads, so 0xFF becomes 1. No runs count as even, hence 5 becomes -5. An
    // escaped run moves as a unit, its 0 still in front.
    const MaskCase cases[] = {
        {"single-byte runs copy", {1, 10, 20, 5}, 35, false, false, {1, 10, 20, 5}},
        {"255 stays one byte", {1, 255}, 255, false, false, {1, 255}},
        {"(0, x) is 256 + x: (0, x + 1)", {1, 0, 4}, 260, false, false, {1, 0, 5}},
        {"(0, 0) on 320 is 256", {1, 0, 0}, 256, false, false, {1, 0, 1}},
        {"(0, 254) is 510: (0, 255)", {1, 0, 254}, 510, false, true, {1, 0, 255}},
        {"(0, 255) on 640 is 511: (0, 0, 0)", {1, 0, 255}, 511, false, true, {1, 0, 0, 0}},
        {"(0, 0, x) on 640 is 512 + x: (0, 0, x + 1)", {1, 0, 0, 100}, 612, false, true, {1, 0, 0, 101}},
        {"negative count copied", {0xFF, 7, 59, 6}, 72, false, false, {0xFF, 7, 59, 6}},
        {"mirror: odd runs reversed, count kept", {0xFF, 7, 59, 6}, 72, true, false, {0xFF, 6, 59, 7}},
        {"mirror: even runs negate the count", {0xFF, 10, 62}, 72, true, false, {1, 62, 10}},
        {"mirror keeps escapes intact", {1, 0, 4, 30}, 290, true, false, {(uint8_t)-1, 30, 0, 5}},
        {"a last run past the edge is cut", {1, 50, 200}, 100, false, false, {1, 50, 50}},
        {"zero width copies the count", {5}, 0, false, false, {5}},
        {"zero width mirrored negates it", {5}, 0, true, false, {(uint8_t)-5}},
    };
    for (const MaskCase& c : cases) EXPECT_EQ(convert(c.src, c.width, 1, c.mirror, c.wide), c.want) << c.why;
}

TEST(MaskConvert, ThreeByteRunsAreReadOnlyOnWideScreens)
{
    // On 320 the bytes 0, 0, 9 are the run 256 and then a run of 9.
    size_t used = 0;
    // The same bytes serve two widths: 256 + 9 = 265 on 320 and 512 + 9 = 521 on 640. The count of
    // used bytes is of source bytes, so it is 4 both times.
    EXPECT_EQ(convert({1, 0, 0, 9}, 265, 1, false, false, &used), (Bytes{1, 0, 1, 9}));
    EXPECT_EQ(used, 4u);
    EXPECT_EQ(convert({1, 0, 0, 9}, 521, 1, false, true, &used), (Bytes{1, 0, 0, 10}));
    EXPECT_EQ(used, 4u);
}

TEST(MaskConvert, RowsEndingEarlyOrNotFittingFail)
{
    uint8_t out[8];
    size_t used = 0, written = 0;
    const uint8_t short_row[] = {1, 10, 20};
    EXPECT_FALSE(panel_convertmaskrows(short_row, sizeof short_row, out, sizeof out, 40, 1, false, false, &used, &written))
        << "the runs end before the width";
    // Each row converts to 2 bytes, so a buffer of 3 holds only the first and 4 is an exact fit.
    const uint8_t two_rows[] = {1, 40, 1, 40};
    EXPECT_FALSE(panel_convertmaskrows(two_rows, sizeof two_rows, out, 3, 40, 2, false, false, &used, &written))
        << "the second row does not fit";
    EXPECT_EQ(written, 2u) << "the first row was written";
    EXPECT_TRUE(panel_convertmaskrows(two_rows, sizeof two_rows, out, 4, 40, 2, false, false, &used, &written));
}

// An open row is a count of 1 and a single run over the whole width. The widths straddle the
// points where the run grows by a byte, 255 to 256 and 510 to 511, and 640 is 511 + 129. The
// longest form here fills the 4 bytes of row.
TEST(MaskConvert, OpenRowsAtTheirBoundaries)
{
    struct {
        uint16_t width;
        Bytes want;
    } cases[] = {
        {1, {1, 1}}, {255, {1, 255}}, {256, {1, 0, 1}}, {510, {1, 0, 255}}, {511, {1, 0, 0, 0}}, {640, {1, 0, 0, 129}},
    };
    for (const auto& c : cases) {
        uint8_t row[4];
        const size_t n = panel_openmaskrow(c.width, row);
        EXPECT_EQ(Bytes(row, row + n), c.want) << c.width;
    }
}

TEST(MaskConvert, EveryTargetWindowMaskRowSumsToItsWindowWidth)
{
    // A mask row is 0xFF and three single-byte runs, 4 bytes in all, so 200 bytes have space for
    // 50 rows and 480 for 120. Type 11 on 640 fills its table completely, while 44 rows on 320 use
    // 176 bytes and leave 24 zeros.
    struct {
        uint8_t type;
        uint16_t screen, width, height;
    } cases[] = {
        {0, 320, 72, 44},    {7, 320, 104, 42},  {8, 320, 104, 42},  {11, 320, 104, 45}, {15, 320, 112, 48},
        {0, 640, 160, 111},  {4, 640, 176, 108}, {5, 640, 160, 104}, {7, 640, 224, 108}, {8, 640, 224, 105},
        {11, 640, 208, 120}, {15, 640, 224, 116}, {3, 640, 160, 111}, {12, 320, 72, 44},
    };
    for (const auto& c : cases) {
        uint16_t bytes = 0;
        const uint8_t* m = panel_targetmask(c.type, c.screen, c.width, c.height, &bytes);
        ASSERT_NE(m, nullptr) << (int)c.type << " at " << c.screen;
        EXPECT_EQ(bytes, c.screen == 320 ? 200 : 480);
        int rows = 0;
        // Rows begin with 0xFF, so a 0 in that place ends them; the bound on p ends the walk for a
        // table without padding.
        for (size_t p = 0; p + 4 <= bytes && m[p] != 0; p += 4, ++rows) {
            EXPECT_EQ(m[p], 0xFF);
            EXPECT_EQ(m[p + 1] + m[p + 2] + m[p + 3], c.width) << (int)c.type << " row " << rows;
        }
        EXPECT_EQ(rows, c.height) << (int)c.type << " at " << c.screen;
        for (size_t p = (size_t)rows * 4; p < bytes; ++p) ASSERT_EQ(m[p], 0) << "zero-padded";
        EXPECT_EQ(panel_targetmask(c.type, c.screen, (uint16_t)(c.width + 1), c.height, &bytes), nullptr)
            << "a window of another width gets no mask";
        EXPECT_EQ(panel_targetmask(c.type, c.screen, c.width, (uint16_t)(c.height - 1), &bytes), nullptr);
    }
}

TEST(MaskConvert, FirstRowsOfTheTablesAreAsListed)
{
    uint16_t bytes = 0;
    const uint8_t* m = panel_targetmask(0, 320, 72, 44, &bytes);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Bytes(m, m + 4), (Bytes{0xFF, 7, 59, 6}));
    EXPECT_EQ(Bytes(m + 7 * 4, m + 9 * 4), (Bytes{0xFF, 7, 59, 6, 0xFF, 5, 62, 5})) << "8 rows of the first kind";
    m = panel_targetmask(4, 640, 176, 108, &bytes);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Bytes(m + 45 * 4, m + 47 * 4), (Bytes{0xFF, 24, 141, 11, 0xFF, 14, 157, 5}));
}

// ---- Loading and view changes ----

TEST(PanelData, LoadingReadsTheDefinitionsAndTheKindOneViewsInAdvance)
{
    PanelRig rig(19);
    // Kinds from 128 up refer to another view: 128 + n shows view n and 192 + n shows it mirrored.
    // Views run from 0 to 27, so 28 and 40 name none, and loading has to turn both kinds into 0.
    // The builder is changed before Load, which takes the definitions from it.
    rig.builder.views[27].kind = 128 + 28;  // names a view past the table
    rig.builder.views[26].kind = 192 + 40;
    rig.Load();
    EXPECT_EQ(panelflag, 1);
    EXPECT_EQ(panelsloadedflag, 1);
    EXPECT_STREQ(panelname, "CP320/COCKPIT3");
    EXPECT_EQ(panelviewdefs[0].kind, 1);
    EXPECT_STREQ(panelviewdefs[0].art, "FWD");
    EXPECT_EQ(panelviewdefs[0].left, 8);
    EXPECT_EQ(panelviewdefs[0].height, 104);
    EXPECT_EQ(panelviewdefs[0].yoffset, -30);
    EXPECT_EQ(panelviewdefs[27].kind, 0) << "a kind naming a view above 27 is no view";
    EXPECT_EQ(panelviewdefs[26].kind, 0);
    EXPECT_EQ(instruments[2].part, 72);
    EXPECT_EQ(instruments[2].colour, 44);
    EXPECT_EQ(instruments[30].x, 270);
    EXPECT_STREQ(parts.stem, "PARTSP");
    EXPECT_EQ((uint8_t)parts.first_count + (uint8_t)parts.second_count, (int)rig.builder.parts.size());
    for (int v : {0, 1, 8, 17, 19, 20}) EXPECT_EQ(panelviewptrs[v].loaded, 1) << v;
    for (int v : {2, 3, 9, 18, 21}) EXPECT_EQ(panelviewptrs[v].loaded, 0) << "kind not 1: " << v;
    EXPECT_EQ(rig.storage.opens("CP320/ROOM.RXA"), 0) << "kind 2 is not read in advance";
    // The palette: 6-bit levels, past the two leading bytes.
    const CockpitViewArt& fwd = rig.builder.art["FWD"];
    // Shifting right by 2 turns the file's 8-bit levels into 6-bit ones, 255 into 63.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(panelviewptrs[0].palette[i], fwd.palette[2 + i] >> 2) << i;
    EXPECT_EQ(camera.view, 0);
    EXPECT_EQ(lastpilotpaneldraw, 0);
}

TEST(PanelData, ACraftWithoutCockpitClassLoadsNothing)
{
    PanelRig rig(19);
    // With class 0 not even the definitions are opened, yet panelflag is set and view 0 is still
    // of kind 1.
    spec_data[CockpitRig::kSpec].cockpit_class = 0;
    panel_loadpaneldata();
    EXPECT_EQ(panelflag, 1);
    EXPECT_EQ(rig.storage.open_names.size(), 0u);
    EXPECT_EQ(panelviewdefs[0].kind, 1);
    EXPECT_EQ(panelviewdefs[21].kind, 0);
}

TEST(PanelData, AViewChangeDrawsThePanelSetsTheWindowAndMask)
{
    PanelRig rig(19);
    rig.Load();
    EXPECT_EQ(pixelswide, 304);
    EXPECT_EQ(pixelsdeep, 104);
    EXPECT_EQ(displaycorner, (uint32_t)(7 * 320 + 8));
    EXPECT_EQ(transfm2_screenyoffset, -30);
    // Framed rows first: panel 12, scene 280, panel 12; then open rows.
    const uint8_t* m = rig.block() + LOGBUF2_MASK_MAIN;
    EXPECT_EQ(Bytes(m, m + 5), (Bytes{0xFF, 12, 0, 25, 12})) << "304 - 24 = 280 = 255 + 25";
    // Six framed rows of 5 bytes come first, so the open rows start at byte 30. Rows differ in
    // length, so a row is found by adding up those before it.
    const uint8_t* open = m + 6 * 5;
    EXPECT_EQ(Bytes(open, open + 3), (Bytes{1, 0, 49})) << "304 = 255 + 49";
    EXPECT_EQ(rig.at(0, 0), rig.builder.art["FWD"].picture[0]) << "the panel picture is drawn";
    EXPECT_NE(rig.at(100, 50), rig.builder.art["FWD"].picture[0]) << "the window is left clear";
    EXPECT_NE(farbufferptrs[0], nullptr) << "the part pictures are loaded";
    EXPECT_EQ(farbufferptrs[0][0], 253);
}

TEST(PanelData, AliasesShareTheirSourceAndTheViewOnScreenIsNotRedrawn)
{
    PanelRig rig(19);
    rig.Load();
    // lastpilotpaneldraw holds the source view of the panel on screen, not the view asked for.
    // View 2 uses view 1's panel, so only camera.view changes. A mirrored panel is kept as -1,
    // which matches no view, so the change to view 4 has to draw.
    ASSERT_EQ(panelrts_setnewpilotview(1), 1);
    const int32_t draws = panel_viewdraws;
    EXPECT_EQ(lastpilotpaneldraw, 1);
    panelrts_setnewpilotview(2);  // kind 128 + 1
    EXPECT_EQ(panel_viewdraws, draws) << "same source view, nothing drawn";
    EXPECT_EQ(camera.view, 2);
    panelrts_setnewpilotview(3);  // kind 192 + 1: mirrored
    EXPECT_EQ(panel_viewdraws, draws + 1);
    EXPECT_EQ(lastpilotpaneldraw, -1);
    EXPECT_EQ(panelmirrorflag, 1);
    EXPECT_EQ(pixelsdeep, 140) << "the mirrored view's own geometry";
    EXPECT_EQ(displaycorner, 10u * 320u);
    EXPECT_EQ(transfm2_screenyoffset, 4);
    const uint8_t* m = rig.block() + LOGBUF2_MASK_MAIN;
    // 255 + 41 is 296, and 12 + 296 + 12 fills the 320. Three runs are an odd number, so the count
    // stays 0xFF.
    EXPECT_EQ(Bytes(m, m + 5), (Bytes{0xFF, 12, 0, 41, 12})) << "mirrored framed row: 12, 296, 12 reversed";
    panelrts_setnewpilotview(4);
    EXPECT_EQ(panel_viewdraws, draws + 2) << "after a mirror any view draws";
    EXPECT_EQ(panelmirrorflag, 0);
}

TEST(PanelData, ViewEighteenHasNoPanelAndOpenRows)
{
    PanelRig rig(257);
    rig.Load();
    panelrts_setnewpilotview(18);
    EXPECT_EQ(lastpilotpaneldraw, 18);
    EXPECT_EQ(pixelswide, 640);
    EXPECT_EQ(pixelsdeep, 455);
    EXPECT_EQ(transfm2_screenyoffset, 0);
    const uint8_t* m = rig.block() + LOGBUF2_MASK_MAIN;
    for (int r = 0; r < 455; ++r) ASSERT_EQ(Bytes(m + r * 4, m + r * 4 + 4), (Bytes{1, 0, 0, 129})) << r;
    EXPECT_EQ(rig.at(5, 5), 0) << "cleared to colour 0";
    const int32_t draws = panel_viewdraws;
    panel_dosetnewpilotview(18);
    EXPECT_EQ(panel_viewdraws, draws);
}

TEST(PanelData, ViewSeventeenRedrawsOnlyItsCaption)
{
    PanelRig rig(19);
    rig.Load();
    panelrts_setnewpilotview(17);
    const int32_t draws = panel_viewdraws;
    const int y = instruments[33].y;
    uint8_t* px = const_cast<uint8_t*>(rig.pixels());
    for (int x = 120; x < 200; ++x) px[y * 320 + x] = 9;
    panel_dosetnewpilotview(17);
    EXPECT_EQ(panel_viewdraws, draws) << "no panel drawn again";
    int caption = 0, outside = 0;
    for (int x = 120; x < 200; ++x) caption += rig.at(x, y) != 9;
    for (int x = 120; x < 200; ++x) outside += rig.at(x, y + 20) == 9;
    EXPECT_EQ(caption, 80) << "the caption box 160 +- 40 is cleared and written";
    EXPECT_EQ(outside, 0);
}

struct BadFile {
    const char* why;
    void (*spoil)(PanelRig*);
    const char* names;
};

TEST(PanelData, BadCockpitFilesAreFatalErrorOneNamingThem)
{
    const BadFile cases[] = {
        {"truncated definitions",
         [](PanelRig* r) {
             Bytes d = r->builder.Definitions();
             d.resize(1500);
             r->replaced["CP320/COCKPIT3.INT"] = d;
         },
         "COCKPIT3.INT"},
        {"missing view art", [](PanelRig* r) { r->builder.art.erase("SIDE"); }, "SIDE.RXA"},
        {"a block longer than the file",
         [](PanelRig* r) {
             Bytes f = r->builder.ViewArtFile(r->builder.art["HIGH"]);
             // The first block's length starts at byte 12, low byte first. These three bytes make
             // it at least 0x0FFFFF, or 1048575.
             f[12] = 0xFF, f[13] = 0xFF, f[14] = 0x0F;
             r->replaced["CP320/HIGH.RXA"] = f;
         },
         "HIGH.RXA"},
        {"mask rows past the window's runs",
         [](PanelRig* r) {
             CockpitViewArt& a = r->builder.art["FWD"];
             a.mask.resize(a.mask.size() / 2);
         },
         "FWD.RXA"},
        {"a picture that does not end inside its block",
         [](PanelRig* r) {
             CockpitViewArt& a = r->builder.art["SIDE"];
             a.picture.assign(4, 7);
             a.width = 2, a.height = 2;
             Bytes f = r->builder.ViewArtFile(a);
             // The picture block is 2 rows of one run and a 255: cut its end code.
             const size_t picture_end = 16 + (size_t)(f[12] | f[13] << 8);
             // 253 starts a run and wants a length and a colour after it, so decoding would have
             // to read past the block.
             f[picture_end - 1] = 253;
             r->replaced["CP320/SIDE.RXA"] = f;
         },
         "SIDE.RXA"},
        {"a palette short of 64 colours",
         [](PanelRig* r) { r->builder.art["CAPT"].palette.resize(100); },
         "CAPT.RXA"},
        {"a part whose last run reads past its end code",
         [](PanelRig* r) { r->builder.parts[7] = {253, 3, 255}; },
         "PARTSP.PNL"},
        {"parts past the parts memory",
         [](PanelRig* r) {
             std::vector<uint8_t> checker(100 * 100);
             // Neighbours alternate between 5 and 6, and adding the row number i / 100 shifts the
             // pattern by one on each line. No two adjacent pixels can share a run, so the five
             // parts, 50000 pixels together, stay large.
             for (size_t i = 0; i < checker.size(); ++i) checker[i] = (uint8_t)(5 + ((i + i / 100) & 1));
             r->builder.parts.assign(5, CockpitBuilder::PictureShape(checker, 100, 100));
             r->builder.first_count = 5;
             r->builder.second_count = 0;
         },
         "PARTSP.PNL"},
    };
    for (const BadFile& c : cases) {
        PanelRig rig(19);
        c.spoil(&rig);
        const std::string message = rig.LoadCatchingFatal();
        EXPECT_NE(message.find(c.names), std::string::npos) << c.why << ": " << message;
        // The load was stopped part way, so whatever it had already set is cleared before the next
        // case.
        panel_Reset();
    }
}

// A shape is whole only if its 255 is reached as a code and not as an operand. Code 252 has a
// one-colour and a colour reading, and both must reach the end. In 252, 9, 3, 255 the colour
// reading takes 9 and 3 and then finds the 255; in 252, 9, 255 it uses up the 255 itself.
TEST(PanelData, WholeShapesEndInsideTheirBytesInBothReadings)
{
    struct {
        Bytes shape;
        bool whole;
    } cases[] = {
        {{255}, true},
        {{253, 4, 9, 254, 255}, true},
        {{253, 4, 255}, false},         // the 255 is the run's colour
        {{251, 255}, false},            // the 255 is the base colour
        {{252, 9, 3, 255}, true},       // one-colour: 252 ends a row, 9 and 3 are runs
        {{252, 9, 255}, false},         // in colour the 255 is the dither length
        {{5, 9, 254}, false},
        {{}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(panel_shapecomplete(c.shape.data(), c.shape.size()), c.whole) << ::testing::PrintToString(c.shape);
}

TEST(PanelData, AMaskTooLargeForTheMaskAreaIsFatal)
{
    PanelRig rig(257);
    // 8192 bytes hold 2048 open rows of 640; give a window deeper than the area holds
    // with rows of many small runs.
    CockpitViewArt& a = rig.builder.art["FWD"];
    a.mask.clear();
    for (int r = 0; r < 250; ++r) {
        a.mask.push_back(1);
        // 39 runs of 15 make 585 and the last run takes the rest of the width. Each row is 41
        // bytes with its count, so the 250 rows come to 10250 bytes.
        for (int k = 0; k < 40; ++k) a.mask.push_back(k + 1 < 40 ? 15 : (uint8_t)(rig.builder.views[0].width - 39 * 15));
    }
    const std::string message = rig.LoadCatchingFatal();
    EXPECT_NE(message.find("FWD.RXA"), std::string::npos) << message;
}

} // namespace
