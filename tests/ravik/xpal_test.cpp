/*
 * Checks palettes from resource bytes to the colours sent to the host. Decoding turns 8-bit
 * components into 6-bit ones and cycle records into direction, period and range; loaded palettes
 * join a module-wide list. Pushes compare a palette with a 256-entry video shadow and send the
 * host one run from the first difference. A change that reaches the host also books a slot on a
 * 14286 us grid, and callers ask how long to wait for it. The last test maps interface colours to
 * the closest entries of the screen palette.
 */
#include "ravik/xpal.h"

#include "ravik/xremap.h"
#include "ravik/xsurface.h"
#include "ravik/xres.h"
#include "ravik/support/fake_host.h"
#include "ravik/support/rxa_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// One cycle record as stored: a start above the end means the cycle runs backward.
struct Cycle {
    int16_t rate;
    uint8_t start, end;
};

// PLTT resource bytes: F, L, the entries (8-bit), the cycle count, the cycle records.
std::vector<uint8_t> pltt(uint8_t first, uint8_t last, const std::vector<uint8_t>& rgb8, uint8_t cycle_count,
                          const std::vector<Cycle>& cycles)
{
    std::vector<uint8_t> out = {first, last};
    out.insert(out.end(), rgb8.begin(), rgb8.end());
    out.push_back(cycle_count);
    for (const Cycle& c : cycles) {
        // The rate is stored low byte first; going through uint16_t keeps the bit pattern of
        // negative rates.
        out.push_back(uint8_t(c.rate & 0xFF));
        out.push_back(uint8_t((uint16_t(c.rate) >> 8) & 0xFF));
        out.push_back(c.start);
        out.push_back(c.end);
    }
    return out;
}

// Components climb by 4 because decoding drops the two low bits, so neighbouring bytes still
// decode to different values: 0, 4, 8 become 0, 1, 2.
std::vector<uint8_t> entries(int n, uint8_t base)
{
    std::vector<uint8_t> v;
    for (int i = 0; i < n * 3; i++)
        v.push_back(uint8_t(base + 4 * i));
    return v;
}

class Palettes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock is set before the module is created because creation anchors the retrace grid
        // at the current time.
        host.now_us = T0;
        ASSERT_TRUE(host.install());
        xpal_Create_Palette_Module();
    }
    void TearDown() override
    {
        // Frees the palettes still in the list; a test has to free those it never added or has
        // unlinked.
        xpal_Free_Palettes(xpal_Ask_Palette_List());
        xpal_Destroy_Palette_Module();
    }
    RavikPalette* screen_with(uint8_t r, uint8_t g, uint8_t b)
    {
        // The last two arguments are first index and count, here the whole screen palette. Nothing
        // is sent to the host until a push.
        xpal_Set_Palette_RGB(xpal_Get_Screen_Palette(), r, g, b, 0, 256);
        return xpal_Get_Screen_Palette();
    }
    // A non-zero start time lets the tests tell a grid anchored at creation from one anchored at
    // 0.
    static constexpr uint64_t T0 = 5000000;
    FakeHost host;
};

// The entry count is last - first + 1, so 1, 0 is a valid empty palette while 5, 2 is refused.
// Expected periods equal 4915 / rate cut toward zero: 10 gives 491, 5 gives 983, -5 gives -983,
// and rate 0 gives 0. A cycle from 10 to 4 is stored as low 4, high 10 with direction -1. A count
// above four is cut to four, but a record missing below that limit fails the decode.
TEST_F(Palettes, DecodeTable)
{
    // The fields after ok matter only when it is true; dir0 to high0 describe the first cycle and
    // are checked only if there is one.
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        bool ok;
        int16_t first, last, count;
        uint8_t cycle_count;
        int16_t dir0, period0;
        uint8_t low0, high0;
    } cases[] = {
        {"three entries, no cycles", pltt(2, 4, entries(3, 0), 0, {}), true, 2, 4, 3, 0, 0, 0, 0, 0},
        {"forward cycle", pltt(0, 0, entries(1, 0), 1, {{10, 4, 10}}), true, 0, 0, 1, 1, 1, 491, 4, 10},
        {"backward cycle", pltt(0, 0, entries(1, 0), 1, {{10, 10, 4}}), true, 0, 0, 1, 1, -1, 491, 4, 10},
        {"seven cycles read as four",
         pltt(0, 0, entries(1, 0), 7, {{1, 1, 2}, {2, 1, 2}, {3, 1, 2}, {4, 1, 2}}), true, 0, 0, 1, 4, 1, 4915, 1, 2},
        {"negative rate", pltt(0, 0, entries(1, 0), 1, {{-5, 1, 2}}), true, 0, 0, 1, 1, 1, -983, 1, 2},
        {"rate 0 never steps", pltt(0, 0, entries(1, 0), 1, {{0, 1, 2}}), true, 0, 0, 1, 1, 1, 0, 1, 2},
        {"no entries: the cycle count is at offset 2", pltt(1, 0, {}, 1, {{5, 3, 9}}), true, 1, 0, 0, 1, 1, 983, 3,
         9},
        {"reversed range", pltt(5, 2, {}, 0, {}), false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"entries cut short", {0, 3, 1, 2, 3}, false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"cycle count missing", {0, 0, 1, 2, 3}, false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"cycle records cut short", pltt(0, 0, entries(1, 0), 2, {{5, 1, 2}}), false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"one byte", {0}, false, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RavikPalette* p = xpal_Decode_Palette(c.data.data(), uint32_t(c.data.size()));
        // Fatal on mismatch, because the checks below dereference p when a decode was expected to
        // succeed.
        ASSERT_EQ(p != nullptr, c.ok);
        if (!p)
            continue;
        EXPECT_EQ(p->first, c.first);
        EXPECT_EQ(p->last, c.last);
        EXPECT_EQ(p->count, c.count);
        EXPECT_EQ(p->cycle_count, c.cycle_count);
        // Decoding leaves cycling switched off, for the palette here and for its first cycle
        // below.
        EXPECT_EQ(p->cycling, 0);
        EXPECT_EQ(p->next, nullptr);
        if (c.count == 0) {
            // An empty palette has no colour storage, which rgb shows as 0.
            EXPECT_EQ(p->rgb, 0);
        }
        if (c.cycle_count > 0) {
            EXPECT_EQ(p->cycles[0].direction, c.dir0);
            EXPECT_EQ(p->cycles[0].period, c.period0);
            EXPECT_EQ(p->cycles[0].low, c.low0);
            EXPECT_EQ(p->cycles[0].high, c.high0);
            EXPECT_EQ(p->cycles[0].active, 0);
        }
        xpal_Free_Palette(p);
    }
}

TEST_F(Palettes, DecodeShiftsComponentsToSixBits)
{
    // Each byte is shifted right by 2: 255 gives 63, 128 gives 32, 3 gives 0 and 252 gives 63.
    std::vector<uint8_t> data = pltt(10, 11, {255, 128, 3, 4, 8, 252}, 0, {});
    RavikPalette* p = xpal_Decode_Palette(data.data(), uint32_t(data.size()));
    ASSERT_NE(p, nullptr);
    int16_t r, g, b;
    EXPECT_EQ(xpal_Get_Palette_Index_RGB(p, &r, &g, &b, 10), 1);
    EXPECT_EQ(r, 63);
    EXPECT_EQ(g, 32);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(xpal_Get_Palette_Index_RGB(p, &r, &g, &b, 11), 1);
    EXPECT_EQ(b, 63);
    // Preset to 9 so the check proves that a failed lookup writes zeros instead of leaving the
    // outputs alone. The palette holds 10 and 11, so 12 is just past its end.
    r = g = b = 9;
    EXPECT_EQ(xpal_Get_Palette_Index_RGB(p, &r, &g, &b, 12), 0);
    EXPECT_EQ(r + g + b, 0);
    xpal_Free_Palette(p);
}

TEST_F(Palettes, LoadsFromTheNewestContainer)
{
    host.add_file(0, "base.rxa",
                  RxaBuilder()
                      .add("PLTT", "Standard", pltt(0, 1, {4, 8, 12, 16, 20, 24}, 1, {{10, 0, 1}}))
                      .add("PLTT", "broken", pltt(0, 9, {1, 2, 3}, 0, {}))
                      .build());
    xres_Create_Resource_Module();
    ASSERT_NE(xres_Open_Resource("base.rxa"), nullptr);
    // The stored name comes back in lower case, and the palette is put in the module list, from
    // which TearDown frees it.
    RavikPalette* p = xpal_Res_Palette("Standard");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->tag, RxaTypeCode("PLTT"));
    // Reads exactly 8 characters, so the check does not depend on a terminator after the name.
    EXPECT_EQ(std::string(p->name, 8), std::string("standard"));
    EXPECT_EQ(p->count, 2);
    EXPECT_EQ(p->cycle_count, 1);
    EXPECT_EQ(xpal_Ask_Palette_List(), p);
    int16_t r, g, b;
    xpal_Get_Palette_Index_RGB(p, &r, &g, &b, 1);
    // Entry 1 was stored as 16, 20, 24, which decodes to 4, 5, 6.
    EXPECT_EQ(r, 4);
    EXPECT_EQ(b, 6);
    EXPECT_EQ(xpal_Res_Palette("missing"), nullptr);
    // The range 0..9 needs 30 colour bytes and the resource holds 3, so decoding fails and the log
    // names the palette.
    EXPECT_EQ(xpal_Res_Palette("broken"), nullptr);
    EXPECT_TRUE(host.log_contains("palette 'broken' is not a valid PLTT resource"));
    EXPECT_EQ(p->next, nullptr) << "a failed load adds nothing to the list";
    xres_Destroy_Resource_Module();
}

TEST_F(Palettes, ListAppendsAndUnlinks)
{
    RavikPalette* a = xpal_Alloc_Palette(0, 1);
    RavikPalette* b = xpal_Alloc_Palette(0, 1);
    RavikPalette* c = xpal_Alloc_Palette(0, 0);
    xpal_Add_Palette_To_System(a);
    xpal_Add_Palette_To_System(b);
    xpal_Add_Palette_To_System(c);
    EXPECT_EQ(xpal_Ask_Palette_List(), a);
    EXPECT_EQ(a->next, b);
    // Returns the palette that followed b and only unlinks: b remains readable and has to be freed
    // on its own below.
    EXPECT_EQ(xpal_Free_Palette_From_System(b), c);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(b->next, nullptr);
    EXPECT_EQ(xpal_Free_Palette_From_System(b), nullptr) << "not in the list any more";
    xpal_Free_Palette(b);
    xpal_Free_Palettes(a);
    EXPECT_EQ(xpal_Ask_Palette_List(), nullptr);
    // A count of 0 is accepted, as c shows, but a negative one gives null.
    EXPECT_EQ(xpal_Alloc_Palette(0, -1), nullptr);
}

TEST_F(Palettes, CopyWithinOnePaletteInBothDirections)
{
    RavikPalette* p = xpal_Alloc_Palette(0, 8);
    for (int16_t k = 0; k < 8; k++)
        xpal_Set_Palette_Index_RGB(p, k, k, k, k);
    // Source and target overlap. Copying upward from entry 0 would overwrite 2 and 3 before they
    // are read and leave 0, 1, 0, 1, 0, 1 at the start, so the copy must work as if the source
    // were read first.
    xpal_Copy_Palette(p, p, 0, 4, 2); // up: 0..3 -> 2..5
    int16_t r, g, b;
    int16_t want_up[8] = {0, 1, 0, 1, 2, 3, 6, 7};
    for (int16_t k = 0; k < 8; k++) {
        xpal_Get_Palette_Index_RGB(p, &r, &g, &b, k);
        EXPECT_EQ(r, want_up[k]) << k;
    }
    // The opposite overlap: entries 4..7 hold 2, 3, 6, 7 by now. Copying from the top down would
    // overwrite entry 4 with 7 before it is read, and entry 1 would get 7 instead of 2.
    xpal_Copy_Palette(p, p, 4, 4, 1); // down: 4..7 -> 1..4
    int16_t want_down[8] = {0, 2, 3, 6, 7, 3, 6, 7};
    for (int16_t k = 0; k < 8; k++) {
        xpal_Get_Palette_Index_RGB(p, &r, &g, &b, k);
        EXPECT_EQ(r, want_down[k]) << k;
    }
    xpal_Free_Palette(p);
}

TEST_F(Palettes, SystemPalettesAndCompares)
{
    // At creation the screen palette is black while the video shadow is white, so a first push of
    // the untouched screen finds differences.
    EXPECT_EQ(xpal_Compare_Screen_RGB(0, 255, 0, 0, 0), 1);
    EXPECT_EQ(xpal_Compare_Palette_RGB(video_pal_gbl, 63, 63, 63, 0, 256), 1);
    xpal_Set_Src_Pal_Color(10, 20, 1, 2, 3);
    EXPECT_EQ(xpal_Compare_Src_Pal_Color(10, 20, 1, 2, 3), 1);
    EXPECT_EQ(xpal_Compare_Src_Dest_Palette(), 0);
    xpal_Src_To_Dest_Palette(10, 10, 20);
    EXPECT_EQ(xpal_Compare_Src_Dest_Palette(), 1);
    EXPECT_EQ(xpal_Compare_Dest_Pal_Color(10, 20, 1, 2, 3), 1);
    // Takes first index and count, so p spans 10..20. Comparing with p looks at that span, which
    // matches the source palette but not the still black screen.
    RavikPalette* p = xpal_Alloc_Palette(10, 11);
    xpal_Set_Palette_RGB(p, 1, 2, 3, 10, 11);
    EXPECT_EQ(xpal_Compare_Source_Palette(p), 1);
    EXPECT_EQ(xpal_Compare_Screen_Palette(p), 0);
    xpal_Set_Screen_Palette(p);
    EXPECT_EQ(xpal_Compare_Screen_Palette(p), 1);
    xpal_Free_Palette(p);
}

// What the video push sends: one run from the first entry that differs from the
// shadow to the end of the requested range.
TEST_F(Palettes, VideoPushRuns)
{
    // Start-up: the shadow is all (63, 63, 63); entries 0..9 of the screen are white too.
    RavikPalette* screen = screen_with(0, 0, 0);
    xpal_Set_Palette_RGB(screen, 63, 63, 63, 0, 10);
    // The white entries 0..9 already match the shadow, so the run starts at 10 and has 256 - 10 =
    // 246 entries.
    xpal_Put_Screen_Palette();
    ASSERT_EQ(host.palette_calls.size(), 1u);
    EXPECT_EQ(host.palette_calls[0].first, 10);
    EXPECT_EQ(host.palette_calls[0].count, 246);

    // Identical: nothing sent, nothing booked.
    host.advance_us(100000);
    xpal_Put_Screen_Palette();
    EXPECT_EQ(host.palette_calls.size(), 1u);
    // The clock was moved on so that the slot booked by the first push has passed; a pending delay
    // here could only come from the second push.
    EXPECT_EQ(xpal_Next_VGA_Delay_Us(), UINT64_MAX);

    // Only entry 5 differs: 5..255.
    xpal_Set_Palette_Index_RGB(screen, 1, 2, 3, 5);
    // The entries after 5 are unchanged but are sent too, since the run extends to the end of the
    // range: 256 - 5 = 251.
    xpal_Put_Screen_Palette();
    ASSERT_EQ(host.palette_calls.size(), 2u);
    EXPECT_EQ(host.palette_calls[1].first, 5);
    EXPECT_EQ(host.palette_calls[1].count, 251);
    EXPECT_EQ(host.palette_calls[1].triples[0], 1);
    EXPECT_EQ(host.palette_calls[1].triples[2], 3);
    // Offset 15 is entry 5 at three bytes per entry.
    EXPECT_EQ(memcmp(xsurface_Get_Effective_Palette() + 15, "\x01\x02\x03", 3), 0);

    // A palette of its own range pushed to other video indices.
    RavikPalette* p = xpal_Alloc_Palette(100, 4);
    xpal_Set_Palette_RGB(p, 7, 7, 7, 100, 4);
    // Entry 98 maps to video index 50, so p's own 100..103 land on 52..55. The request runs on to
    // 105, and 104 and 105 are skipped like 98 and 99.
    xpal_Set_Video_Palette(p, 98, 8, 50); // 98, 99 are outside the palette: skipped
    ASSERT_EQ(host.palette_calls.size(), 3u);
    EXPECT_EQ(host.palette_calls[2].first, 52);
    EXPECT_EQ(host.palette_calls[2].count, 4);
    int16_t r, g, b;
    xpal_Get_Palette_Index_RGB(video_pal_gbl, &r, &g, &b, 53);
    EXPECT_EQ(r, 7);
    xpal_Free_Palette(p);
}

// Video indices past the 256-entry shadow are never written or sent.
TEST_F(Palettes, VideoPushKeepsTargetsInsideTheShadow)
{
    RavikPalette* p = xpal_Alloc_Palette(0, 256);
    xpal_Set_Palette_RGB(p, 1, 1, 1, 0, 256);
    // Aims at indices 250..505, of which 250..255 exist: 6 entries are sent.
    xpal_Set_Video_Palette(p, 0, 256, 250);
    ASSERT_EQ(host.palette_calls.size(), 1u);
    EXPECT_EQ(host.palette_calls[0].first, 250);
    EXPECT_EQ(host.palette_calls[0].count, 6);
    // Entries 0..19 aim at -10..9, so the first ten are dropped and entry 10 lands on index 0.
    xpal_Set_Video_Palette(p, 0, 20, -10);
    ASSERT_EQ(host.palette_calls.size(), 2u);
    EXPECT_EQ(host.palette_calls[1].first, 0);
    EXPECT_EQ(host.palette_calls[1].count, 10);
    // An empty request makes no host call.
    xpal_Set_Video_Palette(p, 0, 0, 0);
    EXPECT_EQ(host.palette_calls.size(), 2u);
    xpal_Free_Palette(p);
}

// Every change that reaches the host books the next free slot of a 14286 us grid
// anchored at module creation.
TEST_F(Palettes, RetraceGrid)
{
    // The clock is set to T0 + at, then a change is pushed if asked. The push at 31000 finds slot
    // 3 (42858) taken and gets slot 4 (57144). A push exactly on 57144 gets the following slot,
    // 71430. After an idle stretch booking resumes from the clock, not from the last slot: 200000
    // gets 14 x 14286 = 200004.
    struct Step {
        uint64_t at;         // time since creation
        bool push;           // a palette change reaches the host
        uint64_t wait_until; // since creation; 0: nothing pending
    } steps[] = {
        {30000, true, 42858},  {31000, true, 57144}, {42857, false, 57144},
        {57143, false, 57144}, {57144, false, 0},    {57144, true, 71430},
        {200000, true, 200004}, {214290, false, 0},  {214291, true, 228576},
    };
    uint8_t colour = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        host.now_us = T0 + s.at;
        if (s.push) {
            uint8_t rgb[3] = {colour, colour, colour};
            // Gives each push a colour different from the previous one.
            colour++;
            xpal_Set_VGA_Palette(rgb, 0, 1);
        }
        uint64_t delay = xpal_Next_VGA_Delay_Us();
        if (s.wait_until == 0) {
            // UINT64_MAX means nothing is pending, which already holds at the very moment the
            // booked slot arrives.
            EXPECT_EQ(delay, UINT64_MAX);
        } else {
            EXPECT_EQ(delay, s.wait_until - s.at);
            EXPECT_GT(delay, 0u);
        }
    }
}

TEST_F(Palettes, DestroyClearsTheSchedule)
{
    host.now_us = T0 + 1;
    uint8_t rgb[3] = {1, 1, 1};
    xpal_Set_VGA_Palette(rgb, 0, 1);
    EXPECT_NE(xpal_Next_VGA_Delay_Us(), UINT64_MAX);
    xpal_Destroy_Palette_Module();
    EXPECT_EQ(xpal_Next_VGA_Delay_Us(), UINT64_MAX);
    EXPECT_EQ(xpal_Get_Screen_Palette(), nullptr);
    // TearDown goes through the list and destroys the module again, so a live one is put back.
    xpal_Create_Palette_Module();
}

// The reset a harness makes between programs: the booked slot and the grid go, the
// palettes stay. A slot booked while the clock reads 0 (no host clock) would never pass.
TEST_F(Palettes, ResetForgetsTheSlotAndTheGridButKeepsThePalettes)
{
    RavikPalette* screen = xpal_Get_Screen_Palette();
    uint8_t rgb[3] = {1, 1, 1};
    host.now_us = T0 + 30000;
    xpal_Set_VGA_Palette(rgb, 0, 1);
    // With the grid anchored at T0 the wait is 12858 us. After the reset the same clock gives
    // 12958, and that difference of 100 shows the grid has moved.
    EXPECT_EQ(xpal_Next_VGA_Delay_Us(), 42858u - 30000u);
    xpal_Reset_Retrace_Grid();
    EXPECT_EQ(xpal_Next_VGA_Delay_Us(), UINT64_MAX);
    EXPECT_EQ(xpal_Get_Screen_Palette(), screen);
    // The grid starts at 0 again: 353 * 14286 = 5042958 is the first slot after T0 + 30000.
    xpal_Set_VGA_Palette(rgb, 0, 1);
    EXPECT_EQ(xpal_Next_VGA_Delay_Us(), 5042958u - (T0 + 30000));

    xpal_Reset_Retrace_Grid();
    host.now_us = 0;
    xpal_Set_VGA_Palette(rgb, 0, 1);
    // Slot 1 of a grid starting at 0; as the clock stays at 0, only the reset below can clear it.
    EXPECT_EQ(xpal_Next_VGA_Delay_Us(), 14286u) << "without a clock the slot never comes";
    xpal_Reset_Retrace_Grid();
    EXPECT_EQ(xpal_Next_VGA_Delay_Us(), UINT64_MAX);
}

TEST_F(Palettes, InterfaceRemap)
{
    // Grey ramp: entry k = (k/4, k/4, k/4); the first pure black entry is 0.
    RavikPalette* screen = xpal_Get_Screen_Palette();
    // Four neighbouring entries share each grey, so the expected numbers also show that the lowest
    // of equal matches wins.
    for (int16_t k = 0; k < 256; k++)
        xpal_Set_Palette_Index_RGB(screen, int16_t(k / 4), int16_t(k / 4), int16_t(k / 4), k);
    xremap_Remap_Interface();
    EXPECT_EQ(xremap_Get_Remap(0), 0);
    EXPECT_EQ(xremap_Get_Remap(1), 40) << "42 >> 2 = 10 first reached at entry 40";
    EXPECT_EQ(xremap_Get_Remap(6), 252) << "255 >> 2 = 63 first reached at entry 252";
    // Squared distance from (10, 0, 0) is 49 + 9 + 9 = 67 for grey 3 and 36 + 16 + 16 = 68 for
    // grey 4, so grey 3 wins and entry 12 is the first that holds it.
    EXPECT_EQ(xremap_Get_Remap(7), 12) << "dark red (10, 0, 0): nearest grey (3, 3, 3) at 12";

    // Black only at entry 9.
    screen_with(63, 63, 63);
    xpal_Set_Palette_Index_RGB(screen, 0, 0, 0, 9);
    xremap_Remap_Interface();
    EXPECT_EQ(xremap_Get_Remap(0), 9);
    // A squared distance of 300 is still close enough to be taken, unlike the 8427 in the
    // all-white case below.
    EXPECT_EQ(xremap_Get_Remap(1), 9) << "(10,10,10) is 300 from black";
    // All white: colour 1 (10,10,10) is 3 x 53^2 = 8427 away and keeps its own number.
    screen_with(63, 63, 63);
    xremap_Remap_Interface();
    EXPECT_EQ(xremap_Get_Remap(1), 1);
    EXPECT_EQ(xremap_Get_Remap(6), 0) << "white itself is the lowest exact match";
    // 37 and -1 give 0 instead of keeping their own number as colour 1 does.
    EXPECT_EQ(xremap_Get_Remap(37), 0);
    EXPECT_EQ(xremap_Get_Remap(-1), 0);
}

} // namespace
