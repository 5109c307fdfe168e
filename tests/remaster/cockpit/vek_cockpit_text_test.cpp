/*
 * Feeds hand-filled HUD data to the functions that build the cockpit's text records, then checks
 * each record's text, place, colour and font. A fixture holds a zeroed snapshot, an instrument
 * table and a colour table of its own; a test fills these first and then builds through the
 * message bar or the HUD helper, which return as many records as the builder reports. State stays
 * in the snapshot between builds within one test, so later checks often rest on what earlier ones
 * set. Fitting the bar and placing its time tag are tested with measuring functions passed in as
 * callbacks, one of them using a real font. The label strings and the colour table are global
 * state, so the fixture puts them back after each test.
 */
#include "remaster/cockpit/vek_cockpit_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "game/flight/vek_flight_strings.h"
#include "game/flight/vek_flight_text.h"
#include "remaster/scene2d/vek_scene2d_text.h"
#include "scene/font_metrics.h"
#include "services/vek_snapshot.h"
#include "remaster/vek_snapshot_capture.h"
#include "support/source_tree.h"

namespace {

// The byte after this one is a colour, not a glyph, so the pair takes no width in the bar but does
// take two bytes of a record's text.
const char kEsc = (char)254;

// Colours >= 64 remap to colour + 100 (mod 256) for the letters the builders use.
class CockpitText : public ::testing::Test {
protected:
    // Starts every test from an empty snapshot with no target, no instruments placed and a
    // predictable colour table.
    void SetUp() override
    {
        // The real table is copied first so that colours below 64 keep their own mapping; only the
        // upper part is then replaced. The sum wraps at a byte: 64 becomes 164, and 200 becomes
        // 44.
        std::memcpy(table_, color_remap_table, sizeof(table_));
        for (int32_t i = 64; i < 256; ++i) table_[i] = (uint8_t)(i + 100);
        // The table is used through this pointer and not copied: the highlight test changes an
        // entry of table_ later and expects the next build to show it.
        VekSnapshotCapture_SetTextColorRemapTableForTest(table_);
        snapshot_ = std::make_unique<VekSnapshot>();
        std::memset(snapshot_.get(), 0, sizeof(VekSnapshot));
        // 0xFFFF means no target. The zero left by the memset would be a target index.
        s().hud.target = 0xFFFF;
        std::memset(entries_, 0, sizeof(entries_));
        // The training test points these globals at its own literals, so the old pointers are kept
        // for TearDown.
        saved_labels_[0] = gatelevelstr, saved_labels_[1] = gateremainstr, saved_labels_[2] = gatepassedstr;
        saved_labels_[3] = targetshitstr, saved_labels_[4] = scorestr;
    }
    void TearDown() override
    {
        // Takes the fixture's table out of use before the member it points to is destroyed.
        VekSnapshotCapture_SetTextColorRemapTableForTest(nullptr);
        gatelevelstr = saved_labels_[0], gateremainstr = saved_labels_[1], gatepassedstr = saved_labels_[2];
        targetshitstr = saved_labels_[3], scorestr = saved_labels_[4];
    }
    VekSnapshot& s() { return *snapshot_; }
    // Works out the expected colour on its own, without reading table_: 'B' is 66 and gives 166.
    // It holds for codes from 64 up, and it does not follow a test that edits table_ afterwards.
    static uint8_t remap(char letter) { return (uint8_t)((uint8_t)letter + 100); }
    // Stores a raw message as the HUD carries it. A first byte of 1 to 7 is the message's kind;
    // with a higher one the text starts at byte 0.
    void message(const std::string& text, uint16_t word = 0)
    {
        s().hud.message_present = 1;
        s().hud.message_word = word;
        // Cleared first, so that a short message does not keep the tail of a longer one before it.
        // A text that fills the whole field is stored without a terminator, and the builder has to
        // stop at the field's end.
        std::memset(s().hud.message_text, 0, sizeof(s().hud.message_text));
        std::memcpy(s().hud.message_text, text.data(), std::min(text.size(), sizeof(s().hud.message_text)));
    }
    // Builds the bar at row 190, with the message at x 2 and the time tag at x 298. The message
    // record, if there is one, comes before the tag, and the countdown records come after it.
    std::vector<VekSnapshotUiText> bar(int32_t capacity = 8)
    {
        std::vector<VekSnapshotUiText> out((size_t)capacity);
        const int32_t n = VekCockpitText_BuildmsgBarText(snapshot_.get(), 190, 2, 298, out.data(), capacity);
        out.resize((size_t)n);
        return out;
    }
    // Builds from entries_ alone. An entry at 0,0 counts as absent, so after SetUp only the
    // instruments a test places can add text.
    std::vector<VekSnapshotUiText> hud(int32_t capacity = 64)
    {
        std::vector<VekSnapshotUiText> out((size_t)capacity);
        const int32_t n = VekCockpitText_BuildHudText(nullptr, snapshot_.get(), entries_, nullptr, 0, 0, out.data(), capacity);
        out.resize((size_t)n);
        return out;
    }
    VekSnapshotInstrument entries_[95];
    std::unique_ptr<VekSnapshot> snapshot_;
    uint8_t table_[256];
    const char* saved_labels_[5];
};

// For a read-out, display_a carries the colour before remapping and display_b the number of
// character cells. Leaving both x and y at 0 makes the entry absent.
VekSnapshotInstrument instrument(int16_t x, int16_t y, int16_t value, uint8_t colour, uint8_t cells)
{
    VekSnapshotInstrument e{};
    e.x = x;
    e.y = y;
    e.value = value;
    e.display_a = colour;
    e.display_b = cells;
    return e;
}

TEST_F(CockpitText, RemapOnlyFrom64)
{
    EXPECT_EQ(VekCockpitText_RemapColor(0), 0);
    EXPECT_EQ(VekCockpitText_RemapColor(63), 63);
    EXPECT_EQ(VekCockpitText_RemapColor(64), 164);
    EXPECT_EQ(VekCockpitText_RemapColor('B'), remap('B'));
}

TEST_F(CockpitText, PanelValueCells)
{
    // The leading digit takes what is left of the value and stops at 9: 150 in two cells is 15
    // tens, capped to 9, then 0, so "90"; 1234 in three cells gives "934". The minimum is how many
    // digits show even when they are leading zeros: 0 in three cells gives "  0" for 1, " 00" for
    // 2 and blanks for 0. No more than five digits are made; six or more cells give those five and
    // one space, and a minimum of 9 acts as 5. 99999 % 32768 is 1695.
    const struct {
        int16_t value;
        uint8_t cells;
        int32_t minimum;
        const char* text;  // null: no record
    } cases[] = {
        {150, 2, 1, "90"},        {1234, 3, 1, "934"},      {99, 2, 1, "99"},         {0, 3, 1, "  0"},
        {0, 3, 2, " 00"},         {0, 3, 0, "   "},        {7, 1, 1, "7"},           {42, 4, 1, "  42"},
        {42, 4, 3, " 042"},       {12345, 5, 1, "12345"},   {10000, 5, 1, "10000"},   {99999 % 32768, 5, 5, "01695"},
        {32767, 6, 1, "32767 "},  {5, 6, 1, "    5 "},      {0, 6, 1, "    0 "},      {5, 6, 9, "00005 "},
        {401, 9, 1, "  401 "},    {-1, 3, 1, nullptr},     {5, 0, 1, nullptr},
    };
    for (const auto& c : cases) {
        VekSnapshotUiText out[2];
        int32_t count = 0;
        const VekSnapshotInstrument e = instrument(30, 40, c.value, 'C', c.cells);
        VekCockpitText_EmitPanelValue(out, &count, 2, &e, c.minimum, 48);
        // A negative value or a width of no cells adds no record and leaves the count alone.
        if (!c.text) {
            EXPECT_EQ(count, 0) << c.value;
            continue;
        }
        ASSERT_EQ(count, 1) << c.value;
        EXPECT_STREQ(out[0].text, c.text) << c.value << " in " << (int)c.cells;
        EXPECT_EQ(out[0].x, 30);
        EXPECT_EQ(out[0].y, 40);
        EXPECT_EQ(out[0].colour, remap('C'));
        EXPECT_EQ(out[0].bold_colour, remap('C'));
        EXPECT_EQ(out[0].font_id, 3);
        EXPECT_EQ(out[0].kind, 2);
        EXPECT_EQ(out[0].background, 1);
        EXPECT_EQ(out[0].background_colour, 48);
    }
    VekSnapshotUiText out[1];
    int32_t count = 0;
    const VekSnapshotInstrument absent = instrument(0, 0, 5, 'C', 2);
    VekCockpitText_EmitPanelValue(out, &count, 1, &absent, 1, 48);
    EXPECT_EQ(count, 0);
    // Only x and y both being 0 make an entry absent, so x 1 with y 0 is still drawn.
    const VekSnapshotInstrument e = instrument(1, 0, 5, 70, 2);
    VekCockpitText_EmitPanelValue(out, &count, 1, &e, 1, 255);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(out[0].background, 0) << "255: no background";
    // The count is carried over from the call before, so the array of one is already full here and
    // the call must not write past it.
    VekCockpitText_EmitPanelValue(out, &count, 1, &e, 1, 48);
    EXPECT_EQ(count, 1) << "a full array takes nothing";
}

TEST_F(CockpitText, MessageColoursByKind)
{
    // Kind 1 takes a following '2' as a colour choice and drops it, while a '4' stays in the text
    // and only changes the colour. Kind 2 takes its colour from the message word, which changes
    // between 5 and 6. Byte 9 is above the kinds, so it stays in the text. A period is added
    // unless the text already ends in '?', '!' or ':', or in a colon and a space. "\x01" and "2Red
    // two" are separate literals because the hex escape would otherwise take in the 2.
    const struct {
        std::string text;
        uint16_t word;
        char colour;
        const char* shown;
    } cases[] = {
        {"\x00", 0, 'B', nullptr},
        {std::string("\x03") + "Go", 0, 'N', "Go."},
        {std::string("\x09") + "Go", 0, 'B', "\x09Go."},
        {std::string("\x01") + "2Red two", 0, 'F', "Red two."},
        {std::string("\x01") + "4Red", 0, 'J', "4Red."},
        {std::string("\x02") + "Hit", 3, 'V', "Hit."},
        {std::string("\x02") + "Hit", 5, 'V', "Hit."},
        {std::string("\x02") + "Hit", 6, 'F', "Hit."},
        {std::string("\x07") + "Ok?", 0, 'R', "Ok?"},
        {std::string("\x05") + "Wait!", 0, 'E', "Wait!"},
        {std::string("\x05") + "Go: ", 0, 'E', "Go: "},
        {std::string("\x05") + "Now:", 0, 'E', "Now:"},
    };
    for (const auto& c : cases) {
        message(c.text, c.word);
        const std::vector<VekSnapshotUiText> r = bar();
        if (!c.shown) {
            // "\x00" turns into an empty std::string, so the field is all zero although
            // message_present is set. No message record is made and the colour in that row is not
            // looked at.
            ASSERT_EQ(r.size(), 1u) << "an empty message: only the tag";
            continue;
        }
        ASSERT_EQ(r.size(), 2u) << c.text;
        EXPECT_STREQ(r[0].text, c.shown) << c.text;
        EXPECT_EQ(r[0].colour, remap(c.colour)) << c.text;
        EXPECT_EQ(r[0].bold_colour, remap(c.colour)) << c.text;
        EXPECT_EQ(r[0].font_id, 4);
        EXPECT_EQ(r[0].background, 0);
        EXPECT_EQ(r[0].x, 2);
        EXPECT_EQ(r[0].y, 190);
    }
}

TEST_F(CockpitText, MessageHighlightsAndLength)
{
    // The brackets are not shown: '[' becomes an escape with the next colour up and ']' an escape
    // back to the message's own. 'N' remaps to 178, so the highlight here is 179.
    message(std::string("\x03") + "Attack [Red] now");
    const uint8_t c = remap('N');
    std::vector<VekSnapshotUiText> r = bar();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(std::string(r[0].text),
              std::string("Attack ") + kEsc + (char)(c + 1) + "Red" + kEsc + (char)c + " now.");
    // 212 highlights as 211 and returns to 212.
    table_[(uint8_t)'N'] = 212;
    // The message is still in the snapshot and the table is read through its pointer, so building
    // again is enough to pick up the changed colour.
    r = bar();
    EXPECT_EQ(std::string(r[0].text), std::string("Attack ") + kEsc + (char)211 + "Red" + kEsc + (char)212 + " now.");
    // The HUD's 70 message bytes hold at most 70 visible characters (a text from byte 0,
    // kind above 7): shown whole, with no room for a period; 69 after a kind byte get one.
    const struct {
        std::string text;
        std::string shown;
    } lengths[] = {
        {std::string(70, 'a'), std::string(70, 'a')},
        {"\x03" + std::string(69, 'a'), std::string(69, 'a') + "."},
        {"\x03" + std::string(68, 'a') + "?", std::string(68, 'a') + "?"},
    };
    for (const auto& l : lengths) {
        message(l.text);
        r = bar();
        EXPECT_EQ(std::string(r[0].text), l.shown) << l.text.size();
    }
    // Escapes count toward the 79 bytes, not toward the 70 characters.
    std::string many = "\x03";
    // Of this message the 70-byte field keeps the kind byte, the 36 bytes of "[a]" groups and 33
    // of the b's. Each group grows to five bytes, two escape pairs around one letter, so the
    // groups fill 60 of the 79 bytes and only 19 b's follow. That is 31 visible characters, so it
    // is the byte limit that stops the text, and no period fits.
    for (int32_t i = 0; i < 12; ++i) many += "[a]";
    message(many + std::string(60, 'b'));
    r = bar();
    const std::string shown = r[0].text;
    size_t escapes = 0;
    for (char ch : shown) escapes += ch == kEsc;
    EXPECT_EQ(shown.size(), 79u);
    EXPECT_EQ(escapes, 24u);
    EXPECT_EQ(shown.substr(60), std::string(19, 'b'));
}

TEST_F(CockpitText, TimeTagAndBonusCountdown)
{
    // With no message set the tag is the first record. The number and the "x" get their own
    // colours from escapes inside the text, while the record's colour is that of "T:".
    s().hud.time_acceleration = 4;
    std::vector<VekSnapshotUiText> r = bar();
    ASSERT_EQ(r.size(), 1u) << "no message: only the tag";
    EXPECT_EQ(std::string(r[0].text), std::string("T:") + kEsc + (char)remap('N') + " 4" + kEsc + (char)remap('C') + "x");
    EXPECT_EQ(r[0].x, 298);
    EXPECT_EQ(r[0].colour, remap('F'));
    EXPECT_EQ(r[0].font_id, 4);
    s().hud.training = 1;
    s().hud.bonus_countdown = 1;
    // Minutes are in the low byte and seconds in the high byte, so this reads 03:07.
    s().hud.time_left = (uint16_t)(3 | 7 << 8);
    s().hud.bonus = 1234;
    const struct {
        // The countdown's places do not scale with the width: there are two fixed layouts, and 599
        // and 600 pin down where one gives way to the other.
        uint16_t width;
        int16_t time_x, bonus_x, y;
    } widths[] = {{320, 200, 255, 190}, {599, 200, 255, 190}, {600, 360, 465, 456}, {640, 360, 465, 456}};
    for (const auto& w : widths) {
        s().cockpit.classic_width = w.width;
        r = bar();
        ASSERT_EQ(r.size(), 3u);
        EXPECT_STREQ(r[1].text, "03:07");
        EXPECT_EQ(r[1].x, w.time_x) << w.width;
        EXPECT_EQ(r[1].y, w.y) << w.width;
        EXPECT_STREQ(r[2].text, "01234");
        EXPECT_EQ(r[2].x, w.bonus_x) << w.width;
        EXPECT_EQ(r[2].colour, remap('C'));
        EXPECT_EQ(r[2].background_colour, 44);
    }
    // The tag is built before the countdown, so with room for one record it is the tag that stays.
    EXPECT_EQ(bar(1).size(), 1u) << "capacity";
    EXPECT_EQ(VekCockpitText_BuildmsgBarText(nullptr, 0, 0, 0, nullptr, 4), 0);
}

// A made-up measure: six units a character in the bar's own font (4), four in the
// micro font (3); an escape and its colour byte take none.
float fake_measure(void*, uint8_t font, const char* text)
{
    float w = 0.0f;
    for (const char* p = text; *p; ++p) {
        if (*p == kEsc) {
            // An escape as the last byte has no colour after it; without this stop the loop's own
            // step would carry p past the terminator.
            if (!*++p) break;
            continue;
        }
        w += font == 4 ? 6.0f : 4.0f;
    }
    return w;
}

// The message bar as the classic line lays it out when the message is wider than the
// room before the time tag: one row of the micro font when that fits, else two, broken
// at the last space that fits, a highlight carried on, the second row cut at the room.
TEST_F(CockpitText, AMessageWiderThanTheBarTakesTwoRowsOfTheMicroFont)
{
    // With the made-up measure, "AAAA BBBB CCCC DDDD" is 19 characters: 114 units in the bar's
    // font and 76 in the micro font. A room of 40 holds ten micro characters, so the first row
    // breaks after "AAAA BBBB". A room of 35 holds eight, which ends inside the second word, so
    // the break falls back to "AAAA"; the second row is then cut at eight characters even inside a
    // word, giving "BBBB CCC". The space at the break belongs to neither row.
    const struct {
        const char* what;
        std::string text;  // the message record's text
        float room;
        std::vector<std::string> rows;  // empty: the record as built, its font 4
    } cases[] = {
        {"exactly the room", "ABCDE", 30.0f, {}},
        {"one unit over: one micro row", "ABCDE", 29.0f, {"ABCDE"}},
        {"two rows at the last space that fits", "AAAA BBBB CCCC DDDD", 40.0f, {"AAAA BBBB", "CCCC DDDD"}},
        {"the first row exactly the room", "AAAA BBBB CCCC DDDD", 36.0f, {"AAAA BBBB", "CCCC DDDD"}},
        {"a unit less moves the break a word back", "AAAA BBBB CCCC DDDD", 35.0f, {"AAAA", "BBBB CCC"}},
        {"a word wider than the room", "ABCDEFGHIJKL", 20.0f, {"ABCDE", "FGHIJ"}},
        {"a highlight open at the break", std::string("AAAA ") + kEsc + "\x07" "BBB CC" + kEsc + "\x05" "C D", 36.0f,
         {std::string("AAAA ") + kEsc + "\x07" "BBB", std::string(1, kEsc) + "\x07" "CC" + kEsc + "\x05" "C D"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<VekSnapshotUiText> r(4);
        std::memset(r.data(), 0, r.size() * sizeof(r[0]));
        std::memcpy(r[0].text, c.text.c_str(), c.text.size() + 1);
        r[0].x = 2, r[0].y = 190, r[0].colour = 9, r[0].font_id = 4;
        std::strcpy(r[1].text, "T: 1x");
        r[1].y = 190, r[1].font_id = 4;
        // Two records go in, with room for four. When the message takes two rows the tag moves
        // from index 1 to index 2, so three come back.
        const int32_t n = VekCockpitText_FitMessageBar(r.data(), 2, 4, c.room, 195, fake_measure, nullptr);
        if (c.rows.empty()) {
            EXPECT_EQ(n, 2);
            EXPECT_EQ(std::string(r[0].text), c.text);
            EXPECT_EQ(r[0].font_id, 4);
            continue;
        }
        ASSERT_EQ(n, (int32_t)c.rows.size() + 1);
        for (size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(std::string(r[i].text), c.rows[i]) << i;
            EXPECT_EQ(r[i].font_id, 3) << i;
            EXPECT_EQ(r[i].x, 2) << i;
            EXPECT_EQ(r[i].y, i == 0 ? 190 : 195) << i;
            EXPECT_EQ(r[i].colour, 9) << i;
            EXPECT_LE(fake_measure(nullptr, 3, r[i].text), c.room) << i;
        }
        EXPECT_EQ(std::string(r[c.rows.size()].text), "T: 1x") << "the time tag follows";
    }
    // No room for a second record: the records stay as they are.
    std::vector<VekSnapshotUiText> full(2);
    std::memset(full.data(), 0, full.size() * sizeof(full[0]));
    std::strcpy(full[0].text, "AAAA BBBB CCCC DDDD");
    full[0].font_id = 4;
    // A second row would need a third record. With a capacity of 2 the message is not even
    // switched to the micro font.
    EXPECT_EQ(VekCockpitText_FitMessageBar(full.data(), 2, 2, 40.0f, 195, fake_measure, nullptr), 2);
    EXPECT_EQ(std::string(full[0].text), "AAAA BBBB CCCC DDDD");
    EXPECT_EQ(full[0].font_id, 4);
}

// The time tag ends two units before the right edge of the bar's picture with every
// factor the time-acceleration key gives, measured in the shipped bar font as the bar
// measures it: at the line's read-out column where it fits there, else just as far
// left as it must.
TEST_F(CockpitText, TheTimeTagEndsInsideTheBar)
{
    std::ifstream file(VekTest_SourcePath("resources/assets/fonts/cockpit/tiny64.fnt"), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    NimbraFontMetrics metrics{};
    ASSERT_TRUE(font_metrics_parse(bytes.data(), bytes.size(), "tiny64", &metrics));
    VekScene2dFont font{};
    // The font borrows the glyph array that the parser allocated, so the array may be freed only
    // after the last measurement.
    font.first_code = metrics.first_code, font.glyph_count = metrics.glyph_count, font.glyphs = metrics.glyphs;
    font.loaded = 1;
    struct Shipped {
        const VekScene2dFont* font;
        VekScene2dTextSpace space;
        // One bit for each font id asked for: a final value of 1 << 4 shows that the bar's font
        // was the only one measured.
        int fonts_asked = 0;
    };
    // Captures nothing, so that it can be passed as a plain callback; its state comes in through
    // the context pointer.
    const auto shipped = [](void* context, uint8_t font_id, const char* text) {
        Shipped* m = (Shipped*)context;
        m->fonts_asked |= 1 << font_id;
        return VekScene2dText_MeasureFestringClassic(m->font, &m->space, text);
    };
    const struct {
        int32_t width, height;
        int16_t right;
    } sizes[] = {{320, 200, 298}, {640, 480, 596}};
    for (const auto& z : sizes) {
        for (uint8_t factor : {1, 2, 4}) {
            SCOPED_TRACE(std::to_string(z.width) + " wide, factor " + std::to_string(factor));
            // The bar's text space: 2160 units of font height over the picture's rows.
            const float units = 2160.0f / (float)z.height;
            Shipped m{&font, {z.width, z.height, units, units, 1.0f, 0}};
            s().cockpit.classic_width = (uint16_t)z.width;
            s().hud.message_line_right = z.right;
            s().hud.time_acceleration = factor;
            const int32_t x = VekCockpitText_TimeTagX(&s(), z.width, shipped, &m);
            // Checked before the test measures the tag itself, since that call sets a bit as well.
            EXPECT_EQ(m.fonts_asked, 1 << 4) << "the bar's own font";
            std::vector<VekSnapshotUiText> r(4);
            ASSERT_EQ(VekCockpitText_BuildmsgBarText(snapshot_.get(), 190, 2, x, r.data(), 4), 1);
            const float w = shipped(&m, r[0].font_id, r[0].text);
            // A measure that returned nearly nothing would let the right-edge check below pass
            // without proving anything.
            EXPECT_GT(w, 15.0f);
            EXPECT_LE((float)x + w, (float)(z.width - 2)) << "the tag's last pixel";
            // Either the tag stands at the read-out column, or one unit further right would take
            // it past width - 2.
            EXPECT_TRUE(x == z.right || (float)x + w > (float)(z.width - 3)) << "no further left than it must";
        }
    }
    std::free(metrics.glyphs);

    // The place by the measured width: at the read-out column while the tag ends two
    // units before the edge there, a part of a unit more moves it a whole unit.
    const struct {
        int32_t width, right;
        float tag;
        int32_t x;
    } places[] = {{320, 298, 20.0f, 298}, {320, 298, 20.01f, 297}, {320, 298, 21.0f, 297},
                  {320, 298, 21.5f, 296}, {640, 596, 42.0f, 596}, {640, 596, 43.0f, 595},
                  {640, 596, 700.0f, 0}};
    // The tag may reach width - 2, which is 318 for a width of 320. From 298 a tag of 20 ends
    // exactly there and stays; 20.01 leaves 297.99, rounded down to 297, and 21.5 leaves 296.5, so
    // 296. A tag of 700 would start left of the bar and is held at 0.
    for (const auto& p : places) {
        s().hud.message_line_right = (int16_t)p.right;
        // A copy, because the callback's context is a plain void pointer and p is const.
        float tag = p.tag;
        const auto fixed = [](void* context, uint8_t, const char*) { return *(const float*)context; };
        EXPECT_EQ(VekCockpitText_TimeTagX(&s(), p.width, fixed, &tag), p.x) << p.width << " " << p.tag;
    }
    // The column is still 596 from the last row of the table above, and without a measuring
    // function it is returned as it stands.
    EXPECT_EQ(VekCockpitText_TimeTagX(&s(), 640, nullptr, nullptr), 596) << "nothing to measure with";
    EXPECT_EQ(VekCockpitText_TimeTagX(nullptr, 640, nullptr, nullptr), 0);
}

TEST_F(CockpitText, ClockOnlyInTheCockpitView)
{
    std::strcpy(s().hud.clock, " 7:05");
    // The cell count is 0 and the clock is still drawn, because its text is taken as it is and not
    // laid out in cells as a panel value is.
    const VekSnapshotInstrument slot = instrument(100, 8, 0, 'M', 0);
    const VekSnapshotInstrument nowhere = instrument(0, 0, 0, 'M', 0);
    VekSnapshotUiText out[2];
    EXPECT_EQ(VekCockpitText_BuildclockText(snapshot_.get(), &slot, out, 2), 1);
    EXPECT_STREQ(out[0].text, " 7:05");
    EXPECT_EQ(out[0].colour, remap('M'));
    EXPECT_EQ(out[0].background_colour, 164);
    EXPECT_EQ(out[0].font_id, 3);
    EXPECT_EQ(VekCockpitText_BuildclockText(snapshot_.get(), &slot, out, 0), 0);
    EXPECT_EQ(VekCockpitText_BuildclockText(snapshot_.get(), &nowhere, out, 2), 0);
    s().cockpit.view = 3;
    EXPECT_EQ(VekCockpitText_BuildclockText(snapshot_.get(), &slot, out, 2), 0);
    // Back to the cockpit view, so that the empty clock is the only reason left for no record.
    s().cockpit.view = 0;
    s().hud.clock[0] = '\0';
    EXPECT_EQ(VekCockpitText_BuildclockText(snapshot_.get(), &slot, out, 2), 0);
}

TEST_F(CockpitText, TrainingRowsAtBothWidths)
{
    gatelevelstr = "LEVEL";
    gateremainstr = "LEFT";
    // An empty label adds no record, but its counter still shows. That is why " 12" stands alone
    // among the expected rows and there are nine records, not ten.
    gatepassedstr = "";
    targetshitstr = "HITS";
    scorestr = "SCORE";
    s().hud.training = 1;
    s().hud.training_level = 7;
    s().hud.training_counters[0] = 12;   // passed
    s().hud.training_counters[1] = 1005; // remaining
    s().hud.training_counters[2] = 0;    // hit
    // A negative score kept in an unsigned field; it is shown by its size alone, as "  4321".
    s().hud.score = (uint32_t)-4321;
    entries_[2] = instrument(100, 50, 0, 0, 0);
    const struct {
        uint16_t width;
        uint8_t craft;
        int32_t convention;
        int32_t x;  // X after its shifts
        int32_t y;
        int32_t label, level, value, score_label, score;
        int32_t steps[4];
    } cases[] = {
        {320, 7, 0, 108, 44, 26, 53, 75, 20, 45, {9, 18, 27, 36}},
        {320, 3, 0, 92, 44, 26, 53, 75, 20, 45, {9, 18, 27, 36}},
        {320, 4, 1, 92, 44, 26, 53, 75, 20, 45, {9, 18, 27, 36}},
        {640, 15, 0, 126, 40, 52, 106, 150, 40, 90, {21, 42, 63, 84}},
        {640, 3, 0, 94, 40, 52, 106, 150, 40, 90, {21, 42, 63, 84}},
        {640, 4, 1, 110, 40, 52, 106, 150, 40, 90, {21, 42, 63, 84}},
        {640, 4, 0, 94, 40, 52, 106, 150, 40, 90, {21, 42, 63, 84}},
    };
    // Each value is placed from the shifted x and y of entry 2, and every row after the first sits
    // one unit below its step. For width 320 and craft 7, x is 100 + 8 = 108 and y is 50 - 6 = 44,
    // so "905" lands at 108 + 75 = 183 and 44 + 9 + 1 = 54. It stands for 1005, whose leading
    // digit is capped at 9. Craft 4 at width 640 is run under both conventions because its shift
    // depends on them.
    for (const auto& c : cases) {
        s().cockpit.classic_width = c.width;
        s().hud.training_craft = c.craft;
        s().legacy_render_convention = c.convention;
        const std::vector<VekSnapshotUiText> r = hud();
        struct Row {
            const char* text;
            int32_t x, y;
            char colour;
        };
        const Row rows[] = {
            {"LEVEL", c.x + c.label, c.y, 'I'},
            {"07", c.x + c.level, c.y, 'J'},
            {"LEFT", c.x + c.label, c.y + c.steps[0] + 1, 'E'},
            {"905", c.x + c.value, c.y + c.steps[0] + 1, 'F'},
            {" 12", c.x + c.value, c.y + c.steps[1] + 1, 'F'},
            {"HITS", c.x + c.label, c.y + c.steps[2] + 1, 'M'},
            {"  0", c.x + c.value, c.y + c.steps[2] + 1, 'N'},
            {"SCORE", c.x + c.score_label, c.y + c.steps[3] + 1, 'Q'},
            {"  4321", c.x + c.score, c.y + c.steps[3] + 1, 'R'},
        };
        ASSERT_EQ(r.size(), std::size(rows)) << c.width << " craft " << (int)c.craft;
        for (size_t i = 0; i < r.size(); ++i) {
            EXPECT_STREQ(r[i].text, rows[i].text) << c.width << " row " << i;
            EXPECT_EQ(r[i].x, rows[i].x) << c.width << " craft " << (int)c.craft << " row " << i;
            EXPECT_EQ(r[i].y, rows[i].y) << c.width << " row " << i;
            EXPECT_EQ(r[i].colour, remap(rows[i].colour)) << i;
            EXPECT_EQ(r[i].font_id, 4);
            EXPECT_EQ(r[i].background_colour, 48);
        }
    }
    // Level tens above 9, a score past six digits.
    s().hud.training_level = 123;
    // The leading digit is capped as in the panel values: level 123 is 12 tens, shown as "93", and
    // this score has 12 hundred-thousands, shown as "934567".
    s().hud.score = 1234567;
    const std::vector<VekSnapshotUiText> r = hud();
    EXPECT_STREQ(r[1].text, "93");
    EXPECT_STREQ(r.back().text, "934567");
}

TEST_F(CockpitText, ViewSeventeenTitleAndThreatDisplay)
{
    s().cockpit.view_17 = 1;
    // Fills all 16 bytes and leaves no terminator, so the builder has to end the title by the
    // field's size.
    std::memcpy(s().cockpit.definition_d, "REAR VIEW TITLE!", 16);
    entries_[33] = instrument(150, 12, 0, 0, 0);
    std::vector<VekSnapshotUiText> r = hud();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(std::string(r[0].text), "REAR VIEW TITLE!") << "16 bytes without a NUL";
    EXPECT_EQ(r[0].x, 150);
    EXPECT_EQ(r[0].y, 12);
    EXPECT_EQ(r[0].colour, remap('C'));
    EXPECT_EQ(r[0].background_colour, 164);
    std::memset(s().cockpit.definition_d, 0, 16);
    EXPECT_TRUE(hud().empty());

    s().cockpit.view_17 = 0;
    s().cockpit.view = 20;
    // The target is still the 0xFFFF from SetUp, which is enough to leave the whole display empty.
    EXPECT_TRUE(hud().empty()) << "no target";
    s().hud.target = 4;
    std::strcpy(s().hud.target_name, "T/F Alpha 1");
    std::strcpy(s().hud.threat_text_1, "Missile");
    std::strcpy(s().hud.threat_text_3, "Link");
    std::strcpy(s().hud.threat_text_4, "Red 2");
    entries_[69] = instrument(20, 30, 0, 'J', 0);
    entries_[70] = instrument(20, 40, 0, 'R', 0);
    entries_[71] = instrument(60, 40, 12, 'F', 3);
    // Places two texts: "Red 2" at the entry itself in its own colour, and "Link" on the same row
    // 42 units to the right, in the colour of 'E' and not the entry's 'V'.
    entries_[80] = instrument(90, 70, 0, 'V', 0);
    r = hud();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_STREQ(r[0].text, "T/F Alpha 1");
    EXPECT_EQ(r[0].x, 77) << "centred on the entry + 57 (classic width 640 when unset)";
    EXPECT_STREQ(r[1].text, "Missile");
    EXPECT_EQ(r[1].colour, remap('R'));
    EXPECT_STREQ(r[2].text, " 12");
    EXPECT_STREQ(r[3].text, "Link");
    EXPECT_EQ(r[3].x, 132);
    EXPECT_EQ(r[3].y, 70);
    EXPECT_EQ(r[3].colour, remap('E'));
    EXPECT_STREQ(r[4].text, "Red 2");
    EXPECT_EQ(r[4].x, 90);
    for (const VekSnapshotUiText& t : r) EXPECT_EQ(t.background_colour, 44);
    // The target, texts and entries all stay in place, so the view alone decides that nothing is
    // drawn.
    s().cockpit.view = 5;
    EXPECT_TRUE(hud().empty()) << "other views";
}

TEST_F(CockpitText, CockpitViewReadOutsAndTargetDisplay)
{
    // Status: speed read-outs (0x40), warheads (0x08), target display (0x01).
    s().hud.status_bits = 0x0049;
    // Six launchers, yet only the read-outs of entries 15 to 18 are expected. Entry 19 below is
    // filled so that a fifth one would show up as an extra "19".
    s().hud.launcher_count = 6;
    s().hud.target = 3;
    entries_[24] = instrument(10, 10, 75, 'C', 3);
    entries_[25] = instrument(10, 20, 100, 'C', 3);
    // This entry has a value but no cells, and it adds no text to the expected list.
    entries_[31] = instrument(5, 5, 1, 0, 0);
    entries_[32] = instrument(10, 30, 50, 'C', 3);
    for (int32_t i = 15; i < 19; ++i) entries_[i] = instrument(40, (int16_t)(i * 10), (int16_t)i, 'C', 2);
    entries_[19] = instrument(40, 190, 19, 'C', 2);
    entries_[58] = instrument(200, 100, 80, 'F', 3);
    entries_[86] = instrument(180, 90, 0, 'E', 0);
    entries_[90] = instrument(200, 80, 0, 'J', 0);
    std::strcpy(s().hud.target_name, "Alpha");
    const std::vector<VekSnapshotUiText> r = hud();
    std::vector<std::string> texts;
    for (const VekSnapshotUiText& t : r) texts.push_back(t.text);
    const std::vector<std::string> expected = {" 75", "100", " 50", "15", "16", "17", "18", " 80", "%", "Alpha"};
    // The label cell of entry 86 has no text table loaded here: nothing for it.
    EXPECT_EQ(texts, expected);
    // Stops the test on a wrong count, because the check of the texts above lets it go on and r[9]
    // would then be read out of range.
    ASSERT_EQ(r.size(), expected.size());
    EXPECT_EQ(r[3].background, 1);
    EXPECT_EQ(r[3].background_colour, 0) << "warheads on background 0";
    EXPECT_EQ(r[8].colour, remap('E')) << "suffix in entry 86's colour";
    EXPECT_EQ(r[9].x, 280) << "centred on the entry + 80";
}

} // namespace
