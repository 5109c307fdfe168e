// Golden pictures of one cockpit state on the synthetic cockpit: the forward view, a
// mirrored view, the caption view, the hidden cockpit and the threat display in both
// classic display modes, and the forward view on the VEK98 logic's 16-bit surface; a
// VEK98 view without a panel as empty space; and the mission clock read off each
// classic picture.
// Each picture is also written as test-output/cockpit/cockpit-<name>.png.
#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/panel_instruments.h"
#include "game/cockpit/panelrts.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/support/panel_rig.h"
#include "game/flight/collide.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_text.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/support/raster_rig.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_camera.h"
#include "services/vek_snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

void level_player(void)
{
    const int16_t rows[9] = {0, 0x7FFF, 0, 0x7FFF, 0, 0, 0, 0, 0x7FFF};
    std::memcpy(objects[0].matrix, rows, sizeof rows);
    objects[0].matrixdirty = 0;
}

// The state the pictures show.
void cockpit_state(PanelRig* rig)
{
    level_player();
    VekCraft& me = *pstate.craft;
    VekSpec& s = spec_data[me.spec];
    s.shield_strength = 100;
    s.warhead_species[0] = 143;
    s.warhead_first[0] = 4;
    s.warhead_last[0] = 5;
    mission.difficulty = 1;
    me.shield[0] = 50;    // mid
    me.shield[1] = 160;   // overcharged
    timers[4] = 10;       // the hit flash
    shieldblink = 1;
    me.laser_hardpoints = 4;
    const int8_t charges[4] = {0, 63, 64, 127};
    for (int j = 0; j < 4; ++j) me.hardpoints[j].charge = charges[j];
    me.warhead_banks = 1;
    me.hardpoints[4].count = 3;
    me.hardpoints[5].count = 2;
    me.launcher[0] = 1;
    me.beam_effects |= 0x80;
    me.beam_charge = 2500;
    me.boost = 0;  // overdrive
    me.throttle = 40000;
    objects[0].speed = 300;
    date.minutes = 12;
    date.seconds = 34;
    recordingreplay = 1;
    replaymaxcnt = 1000;
    replaytotalcnt = 630;  // 37% left
    me.systems2 &= (uint16_t)~(1 << 4);  // the beam display damaged
    // Fifty radar objects: craft of every side around, one destroyed.
    for (uint16_t k = 1; k < 32; ++k) {
        const int32_t a = (int32_t)k * 7919;
        rig->cockpit->craft(k, CockpitRig::kTransport, (uint8_t)(k % 5), (a % 20000) - 10000, ((a / 7) % 30000) - 15000,
                            ((a / 13) % 8000) - 4000);
    }
    crafts[9].state = 3;
    species_table[143].flags |= 1;
    for (uint16_t k = 32; k < 51; ++k) {
        objects[k].species = 143;
        objects[k].family = 1;
        objects[k].pos[0] = (int32_t)k * 300 - 12000;
        objects[k].pos[1] = 20000 - (int32_t)k * 500;
    }
    // Three warnings: lasers aimed, a gun trained, a warhead attack.
    crafts[1].target = 0;
    crafts[1].laser_type[0] = 137;
    crafts[1].fire_mode[0] = 1;
    crafts[2].hardpoints[0].weapon = 2;
    crafts[2].hardpoints[0].link = 0;
    crafts[3].target = 0;
    crafts[3].maneuver = 23;
    crafts[3].maneuver_timer = 2000;
    // The target, with a component.
    objects[5].pos[0] = 300, objects[5].pos[1] = 6000, objects[5].pos[2] = 100;
    pstate.target = 5;
    pstate.target_component = 0;
    crafts[5].inspected = 1;
    std::memcpy(crafts[5].cargo, "Ore", 4);
}

struct Shot {
    uint16_t mode;
    uint8_t view;
    const char* name;
    uint64_t golden;
};

TEST(CockpitPicture, OneStateInEveryViewKeepsItsGolden)
{
    const Shot shots[] = {
        {19, 0, "19-forward", 0xaa7fdf2dd1d94b6cull}, {19, 3, "19-mirrored", 0xa58c0474005f4917ull}, {19, 17, "19-caption", 0x2da8e38689e1cfbcull},
        {19, 19, "19-hidden", 0x38ace4529a49ab97ull}, {19, 20, "19-threat", 0x8875c67c9c836286ull}, {257, 0, "257-forward", 0x29de7f091dfa504full},
        {257, 3, "257-mirrored", 0xa2df9dcce706088cull}, {257, 17, "257-caption", 0xb2571d78e547a62eull}, {257, 19, "257-hidden", 0x409ddd5e876c2e42ull},
        {257, 20, "257-threat", 0x4922469b87c1103full},
    };
    for (const Shot& s : shots) {
        PanelRig rig(s.mode);
        rig.Load();
        cockpit_state(&rig);
        panelrts_setnewpilotview(s.view);
        panel_updatepanel();
        panel_updatepanel();
        rig.WritePng(s.name);
        EXPECT_EQ(rig.hash(), s.golden) << s.name << ": " << std::hex << rig.hash();
        // A second update with nothing changed changes no pixel.
        const uint64_t once = rig.hash();
        panel_updatepanel();
        EXPECT_EQ(rig.hash(), once) << s.name;
    }
}

// The same state instrument by instrument, in both display modes: the value each one
// drew by its own rule, so a broken instrument is named instead of only changing the
// whole picture.
TEST(CockpitPicture, EachInstrumentOfTheStateDrawsItsOwnValue)
{
    uint16_t front = 0, front_over = 0, rear = 0, rear_over = 0;
    panel_shieldlevel(50, 100, &front, &front_over);
    panel_shieldlevel(160, 100, &rear, &rear_over);
    ASSERT_EQ((std::vector<int>{front, front_over, rear}), (std::vector<int>{5, 0, 9}));
    ASSERT_NE(rear_over, 0) << "overcharged";
    for (uint16_t mode : {19, 257}) {
        PanelRig rig(mode);
        rig.Load();
        cockpit_state(&rig);
        panelrts_setnewpilotview(0);
        panel_updatepanel();
        panel_updatepanel();
        const struct {
            const char* name;
            uint16_t instrument;
            int value;
        } cases[] = {
            {"laser bar of an empty gun", 3, 0},
            {"laser bar at charge 63: ten segments of the first set", 4, 10},
            {"laser bar at charge 64: the second set, empty", 5, 0 | 1 << 8},
            {"laser bar at charge 127: ten segments of the second set", 6, 10 | 1 << 8},
            {"first warhead bank's count", 15, 3},
            {"second warhead bank's count", 16, 2},
            {"front shield arc", 19, shieldcolor[front]},
            {"front overcharge arc", 20, shieldcolor[front_over]},
            {"rear shield arc", 21, shieldcolor[rear]},
            {"rear overcharge arc, flashing with the hit on its side", 22, shieldcolor[10]},
            {"hull", 23, 2},
            {"speed", 24, panel_speedvalue(300)},
            {"throttle in overdrive", 25, panel_throttlevalue(40000, true)},
            {"clock 12:34 in seconds", 30, 12 * 60 + 34},
            {"recorder light", 31, 1},
            {"recorder: 37% left", 32, 37},
            {"damaged beam display: keeps the empty charge it showed at load, not 2500", 35, 0},
            {"lasers aimed at the player", 66, 1},
            {"guns trained on the player", 67, 1},
        };
        for (const auto& c : cases)
            EXPECT_EQ(oldinstruments[c.instrument], c.value) << "mode " << mode << ", " << c.name << " (instrument "
                                                             << c.instrument << ")";
        // The number read-outs report what they drew, with their text colour.
        const VekSnapshotHud* hud = VekSnapshotBuilder_HudMut();
        ASSERT_NE(hud, nullptr);
        for (uint16_t i : {15, 16, 24, 25, 30, 32})
            EXPECT_EQ(hud->instruments[i].value, oldinstruments[i]) << "mode " << mode << ", instrument " << i;
        EXPECT_EQ(hud->instruments[24].display_a, 82) << "speed in the overdrive colour";
        EXPECT_EQ(hud->instruments[30].display_a, mode == 19 ? 77 : 78) << "clock colour";
        EXPECT_EQ(hud->instruments[32].display_a, 78) << "recorder colour";
    }
}

// The picture above the message line (the synthetic cockpit's lowest instruments reach
// into the line's rows at 320 x 200, and the line is drawn over them after a full
// drawing, but not after the instruments redrawn later).
uint64_t above_the_line(const PanelRig& rig)
{
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < msgLineTop - 1 && y < rig.height(); ++y)
        for (int x = 0; x < rig.width(); ++x) h = (h ^ rig.at(x, y)) * 1099511628211ull;
    return h;
}

// A cockpit system that fails stops its instruments where they stood, whatever their
// readings do next. A full drawing of the view shows them empty; drawn in full with the
// readings the panel kept they stand as before, and the panel keeps those readings
// again: the picture of a flight shown again after a restore is the unbroken flight's.
TEST(CockpitPicture, FailedInstrumentsStandAsTheyStoodWhenTheViewIsDrawnAgain)
{
    const struct {
        const char* name;
        int bit;
        std::vector<uint16_t> instruments;
        void (*move_on)(VekCraft& me);  // the system's readings change
    } cases[] = {
        {"charge bars (1)", 1, {3, 4, 5, 6},
         [](VekCraft& me) { for (int j = 0; j < 4; ++j) me.hardpoints[j].charge = (int8_t)(20 + 30 * j); }},
        {"charge bars (2)", 2, {3, 4, 5, 6},
         [](VekCraft& me) { for (int j = 0; j < 4; ++j) me.hardpoints[j].charge = (int8_t)(10 + 25 * j); }},
        {"warheads", 3, {11, 12, 15, 16},
         [](VekCraft& me) {
             me.hardpoints[4].count = 1;
             me.hardpoints[5].count = 0;
         }},
        {"beam", 4, {35, 91},
         [](VekCraft& me) {
             me.beam_charge = 700;
             me.beam_effects &= 0x7F;
         }},
        {"shields and hull", 5, {19, 20, 21, 22, 23},
         [](VekCraft& me) {
             me.shield[0] = 90, me.shield[1] = 10;
             timers[4] = 0;
             me.damage = (uint16_t)(me.hull_strength / 2);
         }},
        {"speed and throttle", 6, {24, 25},
         [](VekCraft& me) {
             objects[0].speed = 120;
             me.throttle = 9000;
         }},
        {"laser power", 9, {27}, [](VekCraft& me) { me.laser_recharge = 0; }},
        {"engine power", 10, {26}, [](VekCraft& me) { me.laser_recharge = 0; }},
        {"shield power", 11, {28}, [](VekCraft& me) { me.shield_recharge = 3; }},
        {"beam power", 12, {29}, [](VekCraft& me) { me.beam_recharge = 1; }},
    };
    for (uint16_t mode : {19, 257}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
            PanelRig rig(mode);
            rig.Load();
            cockpit_state(&rig);
            VekCraft& me = *pstate.craft;
            me.systems2 = me.fittedsystems2 = 0x1FFF;
            me.laser_recharge = 2, me.shield_recharge = 1, me.beam_recharge = 3;
            panel_forcenewviewdir(0);
            // The system fails (its damage picture shows, as the flight's damage code
            // draws it) and its readings move on.
            me.systems2 &= (uint16_t)~(1u << c.bit);
            panel_updatecockpitdamage();
            c.move_on(me);
            panel_updatepanel();
            const uint64_t standing = above_the_line(rig);
            int16_t shown[VEK_PANEL_INSTRUMENTS];
            std::memcpy(shown, oldinstruments, sizeof shown);
            for (uint16_t i : c.instruments) EXPECT_NE(shown[i], PANEL_NEVER_DRAWN) << "instrument " << i << " was drawn";
            panel_forcenewviewdir(0);
            for (uint16_t i : c.instruments) EXPECT_EQ(oldinstruments[i], PANEL_NEVER_DRAWN) << "instrument " << i;
            EXPECT_NE(above_the_line(rig), standing) << "drawn in full, the failed instruments are empty";
            panel_keepreadings(shown);
            panel_forcenewviewdir(0);
            panel_keepreadings(nullptr);
            for (int32_t i = 0; i < VEK_PANEL_INSTRUMENTS; ++i) EXPECT_EQ(oldinstruments[i], shown[i]) << "instrument " << i;
            EXPECT_EQ(above_the_line(rig), standing);
            // Kept readings are the next drawing's only; in another view they are not
            // drawn.
            panel_forcenewviewdir(0);
            for (uint16_t i : c.instruments) EXPECT_EQ(oldinstruments[i], PANEL_NEVER_DRAWN) << "instrument " << i;
            panel_keepreadings(shown);
            panel_forcenewviewdir(19);
            panel_keepreadings(nullptr);
            for (uint16_t i : c.instruments) EXPECT_EQ(oldinstruments[i], PANEL_NEVER_DRAWN) << "view 19, instrument " << i;
            // An instrument never drawn before the flight is shown again (its system failed
            // before the view was last drawn in full) is not drawn from a reading after it:
            // the picture is the plain full drawing's, the others standing as they stood.
            panel_forcenewviewdir(0);
            const uint64_t empty = above_the_line(rig);
            int16_t never[VEK_PANEL_INSTRUMENTS];
            std::memcpy(never, shown, sizeof never);
            for (uint16_t i : c.instruments) never[i] = PANEL_NEVER_DRAWN;
            panel_showflightagain(0, never);
            for (int32_t i = 0; i < VEK_PANEL_INSTRUMENTS; ++i) EXPECT_EQ(oldinstruments[i], never[i]) << "instrument " << i;
            EXPECT_EQ(above_the_line(rig), empty) << "never drawn, not drawn after";
            panel_showflightagain(0, shown);
            EXPECT_EQ(above_the_line(rig), standing);
        }
    }
}

TEST(CockpitPicture, TheForwardViewOnTheVek98SixteenBitSurface)
{
    PanelRig rig(257);
    FakeSurface16 surface(640, 480, 1312, true);
    flightResolution = 511;
    feinput_setupgraphics(3);
    const std::vector<uint8_t> palette = RasterTestPalette();
    rtsvga2_applyBrightness16_vek98(palette.data(), g_flightTextPalette, 0, 256);
    rig.Load();
    cockpit_state(&rig);
    panel_updatepanel();
    panel_updatepanel();
    RasterWritePng16("../cockpit/cockpit-511-vek98-forward", surface.bytes(), 640, 480, surface.pitch());
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint16_t v = surface.at(x, y);
            h = (h ^ (v & 0xFF)) * 1099511628211ull;
            h = (h ^ (v >> 8)) * 1099511628211ull;
        }
    EXPECT_EQ(h, 0x371e58e2781b7743ull) << std::hex << h;
    uint64_t again = h;
    panel_updatepanel();
    h = 1469598103934665603ull;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint16_t v = surface.at(x, y);
            h = (h ^ (v & 0xFF)) * 1099511628211ull;
            h = (h ^ (v >> 8)) * 1099511628211ull;
        }
    EXPECT_EQ(h, again) << "nothing changed, no pixel changes";
}

// On the VEK98 logic a view without a panel (18) is a window of empty space: cleared to
// the byte deepspacecolor itself, whose 16-bit value the frame's stars and the Direct3D
// clear take for empty space, not to that byte remapped as a text colour (entry 0 here).
TEST(CockpitPicture, AVek98ViewWithoutAPanelIsEmptySpace)
{
    PanelRig rig(257);
    FakeSurface16 surface(640, 480, 1312, true);
    flightResolution = 511;
    feinput_setupgraphics(3);
    const std::vector<uint8_t> palette = RasterTestPalette();
    rtsvga2_applyBrightness16_vek98(palette.data(), g_flightTextPalette, 0, 256);
    rig.Load();
    panelrts_setnewpilotview(18);
    const uint16_t space = g_flightTextPalette[deepspacecolor];
    ASSERT_NE(space, g_flightTextPalette[color_remap_table[deepspacecolor]]) << "the test tells the two apart";
    int other = 0;
    for (int y = 0; y < 455; y += 5)
        for (int x = 0; x < 640; x += 5) other += surface.at(x, y) != space ? 1 : 0;
    EXPECT_EQ(other, 0) << "pixels of the window that are not empty space";
}

// ---- The clock read off the picture ----

// The pixel values of a picture, whatever its depth.
using PixelAt = std::function<uint32_t(int x, int y)>;

// The most common value of a rectangle: the background of a field or of the panel.
uint32_t background_of(const PixelAt& at, int x0, int y0, int w, int h)
{
    std::map<uint32_t, int> seen;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) ++seen[at(x, y)];
    uint32_t most = 0;
    int count = -1;
    for (const auto& [v, n] : seen)
        if (n > count) most = v, count = n;
    return most;
}

// The set pixels of a glyph of a font's records, as the panel prints it (the smaller
// fonts' rows are one byte, leftmost pixel in bit 7; the larger ones' four, leftmost in
// bit 31 of the little-endian word), `rows` rows by `columns` columns; none when the
// glyph does not fit in that many columns (a cell cannot hold it whole).
std::vector<std::string> glyph_of(const std::vector<uint8_t>& font, bool wide, char c, int rows, int columns)
{
    const size_t record = wide ? 74 : 12, row_bytes = wide ? 8 : 2;
    const uint8_t* g = &font[(size_t)(c - 32) * record];
    const int height = std::min<int>(g[1], (int)((record - 2) / row_bytes));
    std::vector<std::string> out((size_t)rows, std::string((size_t)columns, '.'));
    for (int r = 0; r < height && r < rows; ++r) {
        const uint8_t* row = g + 2 + r * row_bytes;
        const uint32_t bits = wide ? (uint32_t)(row[0] | row[1] << 8 | row[2] << 16 | (uint32_t)row[3] << 24) : row[0];
        for (int x = 0; x < g[0] && x < (wide ? 32 : 8); ++x) {
            if (!(bits & (1u << ((wide ? 31 : 7) - x)))) continue;
            if (x >= columns) return {};
            out[(size_t)r][(size_t)x] = '#';
        }
    }
    return out;
}

// The pixels of a rectangle that are not `background`.
std::vector<std::string> ink_of(const PixelAt& at, uint32_t background, int x0, int y0, int w, int h)
{
    std::vector<std::string> out((size_t)h, std::string((size_t)w, '.'));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (at(x0 + x, y0 + y) != background) out[(size_t)y][(size_t)x] = '#';
    return out;
}

// The clock as a player reads it: each digit cell of the two fields holds one whole
// glyph of the small font (a space or a digit) or reads '?', and the cell between them
// holds the panel's colon, two dots one above the other, or reads '?'.
std::string read_clock(const PixelAt& at, const std::vector<uint8_t>& font, bool wide, int x, int y)
{
    const int cell = wide ? 8 : 4, rows = fontheight;
    const int minutes = x, seconds = x + 3 * cell + (wide ? 1 : 0);
    std::string text;
    auto field = [&](int fx) {
        const uint32_t background = background_of(at, fx, y, 2 * cell, rows);
        for (int k = 0; k < 2; ++k) {
            const std::vector<std::string> ink = ink_of(at, background, fx + k * cell, y, cell, rows);
            char read = '?';
            for (char c : std::string(" 0123456789"))
                if (glyph_of(font, wide, c, rows, cell) == ink) read = c;
            text += read;
        }
    };
    field(minutes);
    // The colon's cell: the columns between the fields, on the panel's own background.
    const int gap_x = minutes + 2 * cell + 1, gap_w = seconds - gap_x;
    const std::vector<std::string> gap = ink_of(at, background_of(at, gap_x, y, gap_w, rows), gap_x, y, gap_w, rows);
    std::vector<int> dots;  // the first row of each run of inked rows
    std::string columns;
    for (int r = 0; r < rows; ++r) {
        const bool inked = gap[(size_t)r].find('#') != std::string::npos;
        if (inked && (r == 0 || gap[(size_t)r - 1].find('#') == std::string::npos)) dots.push_back(r);
        if (inked && columns.empty()) columns = gap[(size_t)r];
        if (inked && gap[(size_t)r] != columns) dots.push_back(-1);  // not one above the other
    }
    text += dots.size() == 2 && dots[0] >= 0 && dots[1] >= 0 ? ':' : '?';
    field(seconds);
    return text;
}

// Each classic picture of the cockpit prints the mission clock whole with the small
// font of the installation: VEK95 at 320 x 200 and 640 x 480 (8-bit), and the VEK98
// logic's 16-bit surface of its software renderer (display mode 273) and of its
// Direct3D one (511, where the panel is laid over the 3D picture). Every digit reads as
// its glyph, none cut by the field, and the panel's colon between the two numbers.
TEST(CockpitPicture, TheClockReadsWholeInEveryClassicPicture)
{
    const struct {
        uint16_t mode;
        bool sixteen_bit;
        const char* name;
    } pictures[] = {{19, false, "19"}, {257, false, "257"}, {273, true, "273-vek98-software"}, {511, true, "511-vek98-direct3d"}};
    const struct {
        uint8_t minutes, seconds;
        const char* reads;
    } times[] = {{0, 46, " 0:46"}, {12, 7, "12:07"}, {59, 58, "59:58"}, {3, 21, " 3:21"}, {40, 9, "40:09"}};
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.name);
        PanelRig rig(p.mode == 19 ? 19 : 257);
        std::unique_ptr<FakeSurface16> surface;
        if (p.sixteen_bit) {
            surface = std::make_unique<FakeSurface16>(640, 480, 1312, true);
            flightResolution = p.mode;
            feinput_setupgraphics(3);
            const std::vector<uint8_t> palette = RasterTestPalette();
            rtsvga2_applyBrightness16_vek98(palette.data(), g_flightTextPalette, 0, 256);
        }
        rig.Load();
        level_player();
        const PixelAt at = [&](int x, int y) -> uint32_t { return surface ? surface->at(x, y) : rig.at(x, y); };
        const VekPanelInstrument& clock = rig.builder.instruments[30];
        for (const auto& t : times) {
            date.minutes = t.minutes;
            date.seconds = t.seconds;
            panel_updatepanel();
            EXPECT_EQ(read_clock(at, rig.font_micro, p.mode != 19, clock.x, clock.y), t.reads);
        }
        if (surface)
            RasterWritePng16(std::string("../cockpit/cockpit-clock-") + p.name, surface->bytes(), 640, 480, surface->pitch());
        else
            rig.WritePng(std::string("clock-") + p.name);
    }
}

} // namespace
