#include "game/cockpit/msg.h"

#include "game/cockpit/replay.h"
#include "game/cockpit/support/cockpit_rig.h"
#include "game/flight/fediskio_memory.h"
#include "game/flight/support/flight_font.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_strings.h"
#include "game/render/rtsvga2.h"
#include "game/render/support/raster_rig.h"
#include "game/render/vek_flight_resolution.h"
#include "game/sound/fsfx.h"
#include "ravik/xmem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Numbers = std::vector<uint16_t>;

// The rig with the message texts the tests give each number: kind byte first.
class RadioLine : public ::testing::Test {
protected:
    CockpitRig rig;
    void text(uint16_t number, const std::string& t) { rig.messages.set(number, t); }
    // The message's characters drawn so far, kept in rig.drawn.
    std::string drawn_message(void) const
    {
        const std::string s = rig.text();
        return s.substr(0, s.find('\n'));
    }
    // Message `number` of `kind` (0: an empty text), made now.
    void say(uint16_t number, uint8_t kind)
    {
        text(number, kind == 0 ? std::string() : std::string(1, (char)kind) + "m");
        msg_messageprintf(number);
    }
    // The message's characters drawn since the last call (up to the line end that
    // fills the rest of the line, before the time read-out).
    std::string drawn(void)
    {
        std::string s = rig.text();
        rig.drawn.clear();
        return s.substr(0, s.find('\n'));
    }
};

TEST_F(RadioLine, FormattingInsertsTextsAndRightAlignedNumbers)
{
    text(30, "* at &\x03");
    msg_addmessageptr(0, "ABCDE");
    argtable[1] = 7;
    msg_messageprintf(30);
    EXPECT_STREQ(messagequeue[0].text, "ABCDE at   7");
    EXPECT_EQ(messagequeue[0].kind, 6) << "no kind byte";
    EXPECT_EQ(drawn(), "ABCDE at   7.");

    const struct {
        const char* format;
        uint16_t a0, a1;
        const char* out;
    } cases[] = {
        {"&\x02|&\x01", 345, 12, "95|9"},          // a leading quotient above 9 shows 9
        {"&\x05", 7, 0, "    7"},
        {"&\x09", 65535, 0, "65535"},             // widths above 5 are held to 5
        {"*/*", 300, 0x8000 + 2, "Red/Two"},       // a message's text, an argument text
        {"\x02[*] done", 0x8000 + 2, 0, "\x02[Two] done"},
        {"* * * * *", 0x8000 + 2, 0x8000 + 2, "Two Two   "},  // past the fourth argument nothing
    };
    text(300, "Red");
    for (const auto& c : cases) {
        text(31, c.format);
        argtable[0] = c.a0;
        argtable[1] = c.a1;
        argtable[2] = argtable[3] = 0x8000 + 3;
        messageptrs[2] = "Two";
        messageptrs[3] = "";
        msg_clearmessagequeue();
        msg_messageprintf(31);
        EXPECT_STREQ(messagequeue[0].text, c.out) << c.format;
    }
}

TEST_F(RadioLine, TextIsCutAt69Characters)
{
    text(32, "\x03" + std::string(100, 'q'));
    msg_messageprintf(32);
    EXPECT_EQ(strlen(messagequeue[0].text), 69u);
    EXPECT_EQ(messagequeue[0].text[0], 3);
    EXPECT_EQ(drawn(), std::string(68, 'q') + ".");
    const std::string long_name(80, 'n');
    msg_addmessageptr(0, long_name.c_str());
    text(33, "ab*");
    msg_clearmessagequeue();
    msg_messageprintf(33);
    EXPECT_EQ(std::string(messagequeue[0].text), "ab" + std::string(67, 'n'));
    EXPECT_EQ(drawn(), "ab" + std::string(67, 'n') + ".");
}

TEST_F(RadioLine, KindsComeFromTheFirstByte)
{
    const struct {
        std::string text;
        uint8_t kind;
    } cases[] = {{"", 0}, {"\x01x", 1}, {"\x02x", 2}, {"\x07x", 7}, {"x", 6}, {"\x08x", 6}};
    for (const auto& c : cases) {
        text(40, c.text);
        msg_clearmessagequeue();
        msg_messageprintf(40);
        EXPECT_EQ(messagequeue[0].kind, c.kind) << (int)(uint8_t)(c.text.empty() ? 0 : c.text[0]);
    }
    text(1, "\x03" "table text");
    msg_clearmessagequeue();
    msg_messageprintf(1);
    EXPECT_EQ(messagequeue[0].kind, 6) << "message 1 is built in";
    EXPECT_STREQ(messagequeue[0].text, "Mission paused. Press your pause key or button to continue.");
    EXPECT_EQ(drawn_message().back(), '.');
    EXPECT_EQ(rig.drawn.front().colour, 46) << "kind 6's colour 66, remapped";
}

TEST_F(RadioLine, RecordsCarryTheClockSideAndVoice)
{
    date.ticks = 100, date.seconds = 7, date.minutes = 3, date.hours = 1;
    messageside = 4;
    pending_voice_id = 55;
    say(161, 2);
    const VekRadioMessage& r = messagequeue[0];
    EXPECT_EQ(r.number, 161);
    EXPECT_EQ(r.voice, 55);
    EXPECT_EQ(r.ticks, 100);
    EXPECT_EQ(r.seconds, 7);
    EXPECT_EQ(r.minutes, 3);
    EXPECT_EQ(r.hours, 1);
    EXPECT_EQ(r.side, 4);
    EXPECT_EQ(r.age, 0);
    EXPECT_EQ(r.shown, 1);
    msg_clearmessagequeue();
    say(160, 2);
    EXPECT_EQ(messagequeue[0].voice, 0) << "only 161 and 174 speak";
    pending_voice_id = 0;
}

// Shown kind x new kind: show (the new one alone), save then show (the shown one waits
// behind it), queue (the new one waits) or drop.
TEST_F(RadioLine, PlacementByShownAndNewKind)
{
    enum { S, V, Q, D };
    const uint8_t shown_kinds[] = {0, 1, 2, 3, 4, 5, 6, 7};
    const uint8_t new_kinds[] = {1, 2, 3, 4, 6};
    const int table[8][5] = {
        {D, D, D, D, D},  // kind 0
        {Q, Q, V, V, V},  // kind 1
        {V, Q, V, V, V},  // kind 2
        {S, S, S, S, S},  // kind 3
        {Q, Q, D, S, S},  // kind 4
        {V, Q, V, V, V},  // kind 5
        {S, S, S, S, S},  // kind 6
        {S, S, S, S, S},  // kind 7
    };
    for (uint8_t s : shown_kinds) {
        for (int n = 0; n < 5; ++n) {
            msg_clearmessagequeue();
            say(10, s);
            say(11, new_kinds[n]);
            const Numbers expected[] = {{11}, {11, 10}, {10, 11}, {10}};
            EXPECT_EQ(MessageLine_Numbers(), expected[table[s][n]]) << "shown " << (int)s << " new " << (int)new_kinds[n];
        }
    }
    msg_clearmessagequeue();
    say(12, 3);
    EXPECT_EQ(MessageLine_Numbers(), Numbers{12}) << "an empty line shows anything";
}

// A kind-3 message interrupts a fresh kind-1 message, which comes back afterwards; once
// it has been shown a second or been drawn twice it is dropped instead.
TEST_F(RadioLine, SavedOnlyWhileFresh)
{
    say(10, 1);
    say(11, 3);
    EXPECT_EQ(MessageLine_Numbers(), (Numbers{11, 10}));
    timers[0] = 0;
    msg_messageupdate();
    EXPECT_EQ(MessageLine_Numbers(), Numbers{10});

    msg_clearmessagequeue();
    say(10, 1);
    msg_updatemessageage();
    say(11, 3);
    EXPECT_EQ(MessageLine_Numbers(), Numbers{11}) << "a second old";

    msg_clearmessagequeue();
    say(10, 1);
    msg_messageinit();
    msg_messagerestore();
    EXPECT_EQ(messagequeue[0].shown, 2);
    say(11, 3);
    EXPECT_EQ(MessageLine_Numbers(), Numbers{11}) << "drawn twice";
}

TEST_F(RadioLine, NineWaitAndATenthIsLost)
{
    say(100, 1);
    for (uint16_t n = 101; n <= 110; ++n) say(n, 1);
    EXPECT_EQ(messagecnt, 9);
    EXPECT_EQ(MessageLine_Numbers(), (Numbers{100, 101, 102, 103, 104, 105, 106, 107, 108, 109}));
    // A save with nine waiting pushes the last one out too.
    say(111, 3);
    EXPECT_EQ(messagecnt, 9);
    EXPECT_EQ(MessageLine_Numbers(), (Numbers{111, 100, 101, 102, 103, 104, 105, 106, 107, 108}));
}

TEST_F(RadioLine, TimersByKindAndWaitingMessages)
{
    const struct {
        uint8_t kind;
        int16_t ticks;
    } cases[] = {{4, 1888}, {1, 1416}, {2, 1416}, {3, 944}, {6, 944}, {0, 944}};
    for (const auto& c : cases) {
        msg_clearmessagequeue();
        timers[0] = 0;
        say(20, c.kind);
        EXPECT_EQ(timers[0], c.ticks) << (int)c.kind;
    }
    // Two wait behind a shown kind-1 message: the first of them gets 354 while the
    // second still waits, the second 1416 when none is left.
    msg_clearmessagequeue();
    say(21, 1);
    say(22, 1);
    say(23, 1);
    timers[0] = 0;
    msg_messageupdate();
    EXPECT_EQ(MessageLine_Numbers(), (Numbers{22, 23}));
    EXPECT_EQ(timers[0], 354);
    timers[0] = 0;
    msg_messageupdate();
    EXPECT_EQ(MessageLine_Numbers(), Numbers{23});
    EXPECT_EQ(timers[0], 1416);
    timers[0] = 0;
    msg_messageupdate();
    EXPECT_TRUE(MessageLine_Numbers().empty());
    timers[0] = 5;
    say(24, 1);
    msg_messageupdate();
    EXPECT_EQ(MessageLine_Numbers(), Numbers{24}) << "the timer still runs";
}

TEST_F(RadioLine, ColoursOfKindsSidesAndHighlights)
{
    struct Case {
        std::string text;
        uint16_t side;
        const char* chars;
        std::vector<uint8_t> colours;  // per drawn character, the period included
    } cases[] = {
        {"\x02" "a[b]c", 0, "abc.", {62, 63, 62, 62}},      // side 0: 82, remapped 62
        {"\x02" "a", 3, "a.", {212, 212}},                  // side 3: 86, remapped 212
        {"\x02" "a", 9, "a.", {50, 50}},                    // a side outside the table: the kind's colour
        {"\x01" "2hi", 0, "hi.", {50, 50, 50}},             // radio side digit '2': 70, the digit skipped
        {"\x01" "3a[b]c]d", 0, "abcd.", {212, 211, 212, 211, 211}},
        {"\x04" "x", 0, "x.", {62, 62}},
        {"plain", 0, "plain.", {46, 46, 46, 46, 46, 46}},
    };
    for (const Case& c : cases) {
        text(50, c.text);
        messageside = c.side;
        msg_clearmessagequeue();
        rig.drawn.clear();
        msg_messageprintf(50);
        ASSERT_EQ(drawn_message(), c.chars) << c.text;
        for (size_t i = 0; i < c.colours.size(); ++i) EXPECT_EQ(rig.drawn[i].colour, c.colours[i]) << c.text << " " << i;
    }
    messageside = 0;
}

TEST_F(RadioLine, APeriodUnlessTheTextEndsInPunctuation)
{
    const struct {
        std::string text;
        const char* chars;
    } cases[] = {{"\x03Go", "Go."},    {"\x03Go ", "Go "}, {"\x03Go!", "Go!"}, {"\x03Go:", "Go:"},
                 {"\x03Go?", "Go?"},   {"\x03Go.", "Go.."}, {"", "."},      {"\x01" "1[]", "."}};
    for (const auto& c : cases) {
        text(51, c.text);
        msg_clearmessagequeue();
        rig.drawn.clear();
        msg_messageprintf(51);
        EXPECT_EQ(drawn_message(), c.chars) << c.text;
    }
}

TEST_F(RadioLine, TheVoicePlaysOnceWhenFirstDrawn)
{
    pending_voice_id = 77;
    const int32_t calls = fsfx_voicecalls;
    say(174, 1);
    EXPECT_EQ(fsfx_voicecalls, calls + 1);
    EXPECT_EQ(fsfx_lastvoicesfx, 77);
    msg_messageinit();
    msg_messagerestore();
    EXPECT_EQ(fsfx_voicecalls, calls + 1) << "not again when drawn again";
    pending_voice_id = 0;
}

// The history keeps radio and event messages, none while a replay is viewed; the ring of
// 300 overwrites its oldest.
TEST_F(RadioLine, HistoryRingOfRadioAndEventMessages)
{
    messageloghandle = xmemhdl_Alloc_Clear_Handle(FEDISKIO_MESSAGELOG_BYTES, 0);
    ASSERT_NE(messageloghandle, 0);
    lasthistorymsg = 0xFFFF;
    numhistorymsgs = 0;
    say(60, 1);
    say(61, 6);
    say(62, 2);
    EXPECT_EQ(numhistorymsgs, 2);
    EXPECT_EQ(lasthistorymsg, 1);
    VekRadioMessage* ring = msg_messagehistory();
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring[0].number, 60);
    EXPECT_EQ(ring[1].number, 62);
    replayviewmode = 1;
    say(63, 1);
    replayviewmode = 0;
    EXPECT_EQ(numhistorymsgs, 2) << "nothing while a replay is viewed";
    for (uint16_t i = 2; i < 301; ++i) say((uint16_t)(1000 + i), 2);
    EXPECT_EQ(numhistorymsgs, 301);
    EXPECT_EQ(lasthistorymsg, 0) << "the 301st goes where the first was";
    EXPECT_EQ(ring[0].number, 1300);
    EXPECT_EQ(ring[299].number, 1299);
    // An index from a damaged state image starts the ring again.
    lasthistorymsg = 5000;
    say(64, 1);
    EXPECT_EQ(lasthistorymsg, 0);
    EXPECT_EQ(ring[0].number, 64);
    xmemhdl_Free_Handle(messageloghandle);
    messageloghandle = 0;
    EXPECT_EQ(msg_messagehistory(), nullptr);
    say(65, 1);  // no ring: only counted
    EXPECT_EQ(numhistorymsgs, 303);
}

TEST_F(RadioLine, LineSetUpGeometryReadoutAndRestore)
{
    const struct {
        uint16_t mode;
        int16_t top, bottom, right;
    } cases[] = {{19, 190, 200, 298}, {257, 456, 480, 596}, {273, 456, 480, 596}, {511, 456, 480, 596}, {0, 190, 200, 298}};
    for (const auto& c : cases) {
        flightResolution = c.mode;
        // The picture of the mode (the read-out's place is kept inside it).
        screenXRes = c.bottom == 480 ? 640 : 320;
        screenYRes = c.bottom;
        say(70, 6);
        msg_messageinit();
        EXPECT_EQ(msgLineTop, c.top);
        EXPECT_EQ(msgLineBottom, c.bottom);
        EXPECT_EQ(msgLineRight, c.right);
        EXPECT_EQ(currentmessagesave, 70);
        EXPECT_TRUE(MessageLine_Numbers().empty());
        rig.drawn.clear();
        msg_messagerestore();
        EXPECT_EQ(MessageLine_Numbers(), Numbers{70});
        EXPECT_EQ(rig.drawn.front().y, c.top);
        msg_clearmessagequeue();
    }
    flightResolution = 0;
    screenXRes = screenYRes = 0;
    acceleratedtimesetting = 2;
    rig.drawn.clear();
    msg_timeout();
    EXPECT_EQ(rig.text(), "T: 2x");
    const uint8_t colours[] = {50, 50, 58, 58, 47};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rig.drawn[i].colour, colours[i]) << i;
    EXPECT_EQ(rig.drawn[0].x, msgLineRight);
    acceleratedtimesetting = 1;
}

// On a real picture a shorter message leaves nothing of a longer one before it.
TEST_F(RadioLine, TheLineIsDrawnWithBackgroundAndNoLeftovers)
{
    RenderRigReset();
    RasterPicture picture(19);
    feinput_setupgraphics(3);
    FlightFontBuilder font(false, 20);
    for (int c = 33; c < 127; ++c) font.glyph((uint8_t)c, 6, {"######", "######", "######"});
    uint8_t* f = font.data();
    fontptrtiny = fontptrmicro = f;
    vek_InitFlightResolution();
    msg_messageinit();
    text(80, "\x03" "LONGER MESSAGE");
    text(81, "\x03" "SHORT");
    msg_messageprintf(80);
    msg_messageprintf(81);
    // "SHORT." is 36 pixels from column 2; the rest of the line is background up to the
    // time read-out.
    const int y = 191;
    EXPECT_EQ(picture.at(1, y), 44) << "the line's background";
    EXPECT_EQ(picture.at(2, y), 58) << "kind 3: colour 78, remapped";
    EXPECT_EQ(picture.at(37, y), 58) << "the period";
    EXPECT_EQ(picture.at(40, y), 44);
    EXPECT_EQ(picture.at(100, y), 44) << "nothing left of the longer message";
    EXPECT_EQ(picture.at(10, 189), 45) << "the edge above the line";
    EXPECT_EQ(picture.at(10, 188), 0);
    RasterWritePng("radio_line", picture.pixels(), picture.width(), picture.height(), picture.width(),
                   RasterTestPalette().data());
    fontptrtiny = fontptrmicro = nullptr;
    RenderRigReset();
}

// The pause's own text in a font as wide as a generated installation's (six pixels a
// character in the small modes, twelve in the large ones) is wider than the room before
// the time read-out: it is drawn whole in two rows of the micro font, nothing of it
// under the read-out; a message that fits keeps one row of the line's own font. The
// first row ends at the last space that lets it fit: a row that fills the room to the
// pixel keeps its last word, one a pixel wider gives it to the second row; a text's own
// closing '?', '!', ':' or space takes no period, so such a text that fills the room
// exactly stays one row; a radio side's digit and the highlight marks are not drawn
// and take no room.
TEST_F(RadioLine, AMessageWiderThanTheLineTakesTwoRowsBeforeTheReadout)
{
    const std::string pause = "Mission paused. Press your pause key or button to continue.";
    // 47 characters, two of them hyphens: 286 pixels, the small line's room to the pixel.
    const std::string full = "ABCDEFGHIJ ABCDEFGHIJ ABCDEFGHIJ ABCDEFGH-J A-E";
    const std::string over = "ABCDEFGHIJ ABCDEFGHIJ ABCDEFGHIJ ABCDEFGH-J --E";  // 288
    const std::string line46 = "FORTY-SIX CHARACTERS FIT THE ONE-ROW LINE ROOM";  // 280
    const struct {
        uint16_t mode;
        uint16_t number;
        const char* table_text;  // of a number other than 1
        std::string shown;       // the characters drawn, the period included
        bool two_rows;
        int first;               // the printed (not blank) characters of the first row
    } cases[] = {
        // A period follows the text's own, as after any text not ending in a space,
        // '!', ':' or '?'. The pause's first row ends after "button" (276 pixels).
        {19, 1, nullptr, pause + ".", true, 39},
        {257, 1, nullptr, pause + ".", true, 39},
        {19, 82, "\x06" "FORTY-SIX CHARACTERS FIT THE ONE-ROW LINE ROOM", line46 + ".", false, 41},
        {19, 83, "\x06" "FORTY-SEVEN CHARACTERS DO NOT FIT ONE-ROW ROOMS", "FORTY-SEVEN CHARACTERS DO NOT FIT ONE-ROW ROOMS.", true, 36},
        {257, 84, "\x06" "A SHORT ONE", "A SHORT ONE.", false, 10},
        {19, 85, "\x06" "ABCDEFGHIJ ABCDEFGHIJ ABCDEFGHIJ ABCDEFGH-J A-E SECOND ROW", full + " SECOND ROW.", true, 43},
        {19, 86, "\x06" "ABCDEFGHIJ ABCDEFGHIJ ABCDEFGHIJ ABCDEFGH-J --E SECOND ROW", over + " SECOND ROW.", true, 40},
        {19, 87, "\x06" "FORTY-SIX CHARACTERS FIT THE ONE-ROW LINE ROOM?", line46 + "?", false, 41},
        {19, 88, "\x06" "FORTY-SIX CHARACTERS FIT THE ONE-ROW LINE ROOM!", line46 + "!", false, 41},
        {19, 89, "\x06" "FORTY-SIX CHARACTERS FIT THE ONE-ROW LINE ROOM:", line46 + ":", false, 41},
        {19, 90, "\x06" "FORTY-SIX CHARACTERS FIT THE ONE-ROW LINE ROOM ", line46 + " ", false, 40},
        {19, 91, "\x01" "3ABCDEFGHIJ ABCDEFGHIJ ABCDEFGHIJ ABCDEFGH-J A-E SECOND ROW", full + " SECOND ROW.", true, 43},
        {19, 92, "\x06" "ABCDEFGHIJ [ABCDEFGHIJ] ABCDEFGHIJ ABCDEFGH-J A-E SECOND ROW", full + " SECOND ROW.", true, 43},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        RenderRigReset();
        RasterPicture picture(c.mode);
        const bool wide = c.mode != 19;
        feinput_setupgraphics(3);
        // Each printed character a block one pixel narrower than its cell, a hyphen's
        // cell two pixels wider; a space blank. The time read-out, five cells of this
        // font, then starts at 288 of the small line (578 of the large one), which leaves
        // the message a room of 286 pixels. The line's font draws blocks 4 rows high, the
        // micro font 3 (two rows of it fit the small line).
        FlightFontBuilder tiny(wide, wide ? 170 : 20), micro(wide, wide ? 74 : 12);
        for (int ch = 32; ch < 127; ++ch) {
            const int cell = (wide ? 12 : 6) + (ch == '-' ? 2 : 0);
            const std::string block(cell - 1, '#');
            const bool blank = ch == ' ';
            tiny.glyph((uint8_t)ch, cell, blank ? std::vector<std::string>{} : std::vector<std::string>(4, block));
            micro.glyph((uint8_t)ch, cell, blank ? std::vector<std::string>{} : std::vector<std::string>(3, block));
        }
        fontptrtiny = tiny.data();
        fontptrmicro = micro.data();
        vek_InitFlightResolution();
        msg_messageinit();
        if (c.table_text) text(c.number, c.table_text);
        msg_clearmessagequeue();
        msg_messageprintf(c.number);
        // Blocks of the text's colours (kind 6: 66, remapped to 46; the radio side's and
        // a highlight's colours) along a row of pixels.
        const int top = msgLineTop, second = msgLineTop + (msgLineBottom - msgLineTop) / 2;
        const int highlighted = c.number == 92 ? 2 + 11 * 6 : 2;  // the first character in "[...]"
        const auto ink = [&](int x, int y) {
            const uint8_t v = picture.at(x, y);
            return v == 46 || (c.table_text && (v == picture.at(2, top) || v == picture.at(highlighted, top)));
        };
        const auto blocks = [&](int y, int from, int to) {
            int n = 0;
            for (int x = from; x < to; ++x) n += ink(x, y) && !ink(x - 1, y) ? 1 : 0;
            return n;
        };
        int printed = 0;
        for (char ch : c.shown) printed += ch != ' ' ? 1 : 0;
        if (c.two_rows) {
            EXPECT_GT(blocks(top, 1, msgLineRight), 0);
            EXPECT_GT(blocks(second, 1, msgLineRight), 0);
            EXPECT_EQ(blocks(top, 1, msgLineRight) + blocks(second, 1, msgLineRight), printed);
            EXPECT_EQ(blocks(top, 1, msgLineRight), c.first) << "the first row ends at the last space that fits";
            EXPECT_EQ(blocks(top + 3, 1, msgLineRight), 0) << "the micro font's rows";
            EXPECT_TRUE(ink(2, second)) << "the second row starts at the line's start, not with a space";
        } else {
            EXPECT_EQ(blocks(top, 1, msgLineRight), printed);
            EXPECT_EQ(printed, c.first);
            EXPECT_EQ(blocks(top + 3, 1, msgLineRight), printed) << "the line's own font";
        }
        // Under the time read-out only its own colours stand: "T:" 50, the number 58 and
        // "x" 47 (which a highlight of colour 46 gives the message too).
        for (int y = top; y < msgLineBottom; ++y) {
            int under = 0;
            for (int x = msgLineRight; x < picture.width(); ++x) {
                const uint8_t v = picture.at(x, y);
                under += ink(x, y) && v != 50 && v != 58 && v != 47 ? 1 : 0;
            }
            EXPECT_EQ(under, 0) << "text under the time read-out, row " << y;
        }
        EXPECT_EQ(picture.at(msgLineRight, top), 50) << "the read-out's T";
        RasterWritePng("radio_line_fit_" + std::to_string(c.mode) + "_" + std::to_string(c.number), picture.pixels(),
                       picture.width(), picture.height(), picture.width(), RasterTestPalette().data());
        fontptrtiny = fontptrmicro = nullptr;
    }
    RenderRigReset();
}

// The set pixels of a character's glyph in a flight font of `record` bytes a glyph.
int GlyphInk(const uint8_t* font, int record, bool wide, uint8_t c)
{
    const uint8_t* g = font + (size_t)(c - 32) * record;
    const int row_bytes = wide ? 8 : 2;
    const int rows = g[1] < (record - 2) / row_bytes ? g[1] : (record - 2) / row_bytes;
    int ink = 0;
    for (int r = 0; r < rows; ++r) {
        const uint8_t* p = g + 2 + r * row_bytes;
        const uint32_t bits = wide ? (uint32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24) : p[0];
        for (int x = 0; x < g[0] && x < (wide ? 32 : 8); ++x) ink += (bits >> ((wide ? 31 : 7) - x)) & 1;
    }
    return ink;
}

// The time read-out at the right end of the line keeps every pixel on screen with
// every factor the time-acceleration key gives: at its column (298 of 320, 596 of 640)
// when it ends two pixels before the right edge there, else moved left just as far as
// it must, by the widest text its number field can print, so it keeps one place. The
// message's room ends where it starts: an expiring message clears none of it.
// The read-out's column as a number: the mode's own where a read-out of that width ends
// two pixels inside the line, else as far left as it must, never left of column 0 (a
// read-out as wide as the line, as a broken font's can be).
TEST(RadioLineReadout, ItsPlaceKeepsItInsideTheLineAndNeverLeftOfColumnZero)
{
    const struct {
        int32_t place, width, readout;
        int16_t at;
    } cases[] = {
        {298, 320, 20, 298}, {298, 320, 21, 297}, {298, 320, 1, 298},    {596, 640, 42, 596},
        {596, 640, 43, 595}, {298, 320, 317, 1},  {298, 320, 318, 0},   {298, 320, 319, 0},
        {298, 320, 1000, 0}, {0, 320, 20, 0},     {298, 200, 20, 178},
    };
    for (const auto& c : cases)
        EXPECT_EQ(msg_readoutplace(c.place, c.width, c.readout), c.at)
            << c.place << " " << c.width << " " << c.readout;
}

TEST_F(RadioLine, TheTimeReadoutEndsInsideTheLine)
{
    // Glyph widths of the read-out's characters; 0: a generated installation's font
    // (five by seven capitals, six pixels a character; twelve in the large modes).
    const struct {
        const char* what;
        uint16_t mode;
        int t, colon, space, digit, nine, x;
        int16_t right;  // the read-out's column
    } cases[] = {
        {"a generated installation's font, small", 19, 0, 0, 0, 0, 0, 0, 320 - 2 - 30},
        {"a generated installation's font, large", 257, 0, 0, 0, 0, 0, 0, 640 - 2 - 60},
        {"20 pixels: ends two before the edge", 19, 4, 4, 4, 4, 4, 4, 298},
        {"21 pixels: one to the left", 19, 4, 4, 4, 4, 4, 5, 297},
        {"a wide 9 places every factor", 19, 4, 4, 4, 4, 6, 4, 294},
        {"a wide space places it too", 19, 4, 4, 7, 4, 4, 4, 295},
        {"42 pixels: ends two before the edge", 257, 8, 8, 8, 8, 8, 10, 596},
        {"43 pixels: one to the left", 257, 8, 8, 8, 8, 8, 11, 595},
    };
    const uint8_t factors[] = {1, 2, 4};
    for (const auto& c : cases) {
        const bool wide = c.mode != 19;
        const int record = wide ? 170 : 20;
        std::vector<uint8_t> generated = FlightFont_Build(wide ? FLIGHT_FONT_TINY64 : FLIGHT_FONT_TINY);
        FlightFontBuilder built(wide, record);
        if (c.t != 0) {
            // Blocks one pixel narrower than their cell, four rows high; the space blank.
            const auto block = [&](uint8_t ch, int w) {
                built.glyph(ch, w, ch == ' ' ? std::vector<std::string>{} : std::vector<std::string>(4, std::string(w - 1, '#')));
            };
            for (int ch = 32; ch < 127; ++ch) block((uint8_t)ch, c.digit);
            block('T', c.t), block(':', c.colon), block(' ', c.space), block('9', c.nine), block('x', c.x);
        }
        uint8_t* font = c.t != 0 ? built.data() : generated.data();
        for (uint8_t factor : factors) {
            SCOPED_TRACE(std::string(c.what) + ", factor " + std::to_string(factor));
            RenderRigReset();
            RasterPicture picture(c.mode);
            feinput_setupgraphics(3);
            fontptrtiny = fontptrmicro = font;
            vek_InitFlightResolution();
            acceleratedtimesetting = factor;
            msg_messageinit();
            EXPECT_EQ(msgLineRight, c.right);
            EXPECT_LE(festring_state.cursor_x, picture.width() - 2) << "the read-out's end and its shadow column";
            EXPECT_EQ(picture.at(msgLineRight, msgLineTop), 50) << "the T's first column (colour 70, remapped)";
            // Every pixel of the read-out is in the picture: "T:" in colour 70, the
            // number in 78 and "x" in 67, remapped.
            const auto ink = [&](uint8_t colour) {
                int n = 0;
                for (int y = msgLineTop; y < msgLineBottom; ++y) {
                    for (int x = 0; x < picture.width(); ++x) n += picture.at(x, y) == colour ? 1 : 0;
                }
                return n;
            };
            const int label = GlyphInk(font, record, wide, 'T') + GlyphInk(font, record, wide, ':');
            const int number = GlyphInk(font, record, wide, ' ') + GlyphInk(font, record, wide, (uint8_t)('0' + factor));
            const int x = GlyphInk(font, record, wide, 'x');
            ASSERT_GT(x, 0);
            EXPECT_EQ(ink(50), label);
            EXPECT_EQ(ink(58), number);
            EXPECT_EQ(ink(47), x) << "the x";
            // A message shown and run out clears the message's room, not the read-out.
            text(90, "\x03" "M");
            msg_clearmessagequeue();
            msg_messageprintf(90);
            timers[0] = 0;
            msg_messageupdate();
            EXPECT_EQ(ink(50), label);
            EXPECT_EQ(ink(58), number);
            EXPECT_EQ(ink(47), x);
            if (factor == 4)
                RasterWritePng(std::string("radio_line_readout_") + std::to_string(c.mode) + "_" + std::to_string(c.right),
                               picture.pixels(), picture.width(), picture.height(), picture.width(),
                               RasterTestPalette().data());
            fontptrtiny = fontptrmicro = nullptr;
            msg_clearmessagequeue();
        }
    }
    acceleratedtimesetting = 1;
    RenderRigReset();
}

TEST_F(RadioLine, PendingWarningEndsWithItsWarheadOrTimer)
{
    rig.player();
    objects[40].species = 144;
    pstate.prompt = 1;
    pstate.warning_slot = 40;
    timers[9] = 100;
    msg_messageupdate();
    EXPECT_EQ(pstate.prompt, 1);
    objects[40].species = 0;
    msg_messageupdate();
    EXPECT_EQ(pstate.prompt, 0);
    EXPECT_TRUE(MessageLine_Has(209));
    pstate.prompt = 2;
    msg_messageupdate();
    EXPECT_EQ(pstate.prompt, 2) << "other requests wait for the timer";
    timers[9] = 0;
    msg_messageupdate();
    EXPECT_EQ(pstate.prompt, 0);
}

TEST_F(RadioLine, ArrivalReportsDistanceCountAndNames)
{
    rig.player();
    spec_name_ptrs[4] = "Hauler";
    const struct {
        uint8_t side;
        int8_t count;
        int32_t y;
        uint16_t message, distance;
    } cases[] = {{1, 1, 0, 182, 1},        // distance 0 shows 1
                 {1, 3, 100000, 183, 2},   // ((100000 x 161) >> 16 = 245 + 50) / 100
                 {2, 1, 300000, 45, 7},    // (737 + 50) / 100
                 {2, 4, 200, 46, 1}};
    for (const auto& c : cases) {
        EFGStruct& f = fg_array[2];
        f = EFGStruct{};
        strcpy(f.name, "Red");
        f.side = c.side;
        f.craft_per_wave = c.count;
        f.waypoint_y[0] = (int16_t)(c.y / 256);
        f.waypoint_enabled[0] = 1;
        fgstatus[2].waypoint = 0x8000;
        messageside = 9;
        msg_clearmessagequeue();
        msg_reportfgcreation(2, 4);
        ASSERT_EQ(MessageLine_Numbers(), Numbers{c.message}) << (int)c.side << " " << (int)c.count;
        const int dist_arg = c.message == 183 ? 3 : 2;
        EXPECT_EQ(argtable[dist_arg], c.distance) << c.y;
        if (c.side == 1) {
            EXPECT_EQ(messageside, 9) << "the player's side keeps the speaker";
        } else {
            EXPECT_EQ(messageside, c.side);
            EXPECT_EQ(argtable[0], (uint16_t)c.count);
            EXPECT_STREQ(messageptrs[1], "Hauler");
        }
    }
    spec_name_ptrs[4] = nullptr;
}

TEST_F(RadioLine, ObjectNamesAreBoundedByTheirBuffer)
{
    rig.player();
    const char* buoys[15] = {"Buoy A", "Buoy B", "Buoy C"};
    for (int i = 3; i < 15; ++i) buoys[i] = "";
    const char* const* saved_buoys = buoystr;
    buoystr = buoys;
    spec_name_ptrs[CockpitRig::kSpec] = "Fighter";
    memcpy(spec_data[CockpitRig::kSpec].rsv_0, "Long Fighter", 12);
    rig.craft(4, CockpitRig::kFighter, 1, 0, 0, 0, 3);
    crafts[4].member = 1;
    EFGStruct& f = fg_array[3];
    memcpy(f.name, "Blue Squadrn", 12);  // a name that fills its field
    f.craft_per_wave = 3;
    char name[40];
    msg_createobjectname(4, 1, name, sizeof name);
    EXPECT_STREQ(name, "Fighter Blue Squadrn 2");
    msg_createobjectname(4, 0, name, sizeof name);
    EXPECT_STREQ(name, "Long Fighter Blue Squadrn 2");
    char small[10];
    msg_createobjectname(4, 0, small, sizeof small);
    EXPECT_STREQ(small, "Long Figh");
    f.craft_per_wave = 1;
    msg_createobjectname(4, 1, name, sizeof name);
    EXPECT_STREQ(name, "Fighter Blue Squadrn");
    staticobjects[2].species = 72;
    staticobjects[2].flight_group = 5;
    strcpy(fg_array[5].name, "Ring");
    msg_createobjectname(0x3802, 0, name, sizeof name);
    EXPECT_STREQ(name, "Buoy C Ring");
    objects[40].species = 71;
    objects[40].family = 3;
    msg_createobjectname(40, 0, name, sizeof name);
    EXPECT_STREQ(name, "Buoy B");
    msg_createobjectname(0x3840, 0, name, sizeof name);
    EXPECT_STREQ(name, "") << "no such static";
    buoystr = saved_buoys;
    spec_name_ptrs[CockpitRig::kSpec] = nullptr;
}

TEST_F(RadioLine, CraftMessagesCarryTheirSideAndMember)
{
    rig.player();
    rig.craft(6, CockpitRig::kFighter, 3, 0, 0, 0, 4);
    crafts[6].member = 2;
    fg_array[4].craft_per_wave = 4;
    msg_craftmessage(6, &crafts[6], 171);
    EXPECT_EQ(MessageLine_Numbers(), Numbers{95});
    EXPECT_EQ(argtable[2], 3);
    EXPECT_EQ(argtable[3], 171);
    EXPECT_EQ(messageside, 3);
    msg_clearmessagequeue();
    fg_array[4].craft_per_wave = 1;
    msg_radiomessage(6, &crafts[6], 117, 0);
    msg_radiomessage(6, &crafts[6], 117, 1);
    msg_reportmessage(6, &crafts[6], 12);
    EXPECT_EQ(MessageLine_Numbers(), (Numbers{111, 205, 121}));
}

}  // namespace
