// The message log room: its page in each display mode, paging through histories that
// are shorter than a page, longer than a page and wrapped round the ring, the time
// stamps, colours and periods of its lines, the mouse, the ending keys and a history
// index from outside the ring.
#include "game/cockpit/msgroom.h"

#include "game/cockpit/feinput.h"
#include "game/cockpit/festring.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/support/message_history.h"
#include "game/cockpit/support/room_screen.h"
#include "game/flight/fediskio_memory.h"
#include "game/flight/vek_flight_request.h"
#include "game/flight/vek_flight_text.h"
#include "game/render/rtsvga2.h"
#include "ravik/ravik_task.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum : int16_t { kLeft = 75, kRight = 77, kUp = 72, kDown = 80, kF1 = 59 };

class MsgLogRoom : public ::testing::Test {
protected:
    RoomScreen screen{257};
    MessageHistory history;
    VekMsgRoomState st{};
    void SetUp() override { ravik_task_clear_all(); }
    void TearDown() override { ravik_task_clear_all(); }
    // Set-up and the first drawing (what the screen holds).
    void open(void)
    {
        st = VekMsgRoomState{};
        (void)msgroom_messageroom(&st);
        screen.clear();
        (void)msgroom_messageroom(&st);
    }
    // One input step for a key (extended when `ext`), and the drawing it asks for.
    int32_t press(int16_t key, bool ext = false)
    {
        if (ext) screen.rig.ext(key);
        else screen.rig.key(key);
        const int32_t r = msgroom_messageroom(&st);
        if (st.redraw) {
            screen.clear();
            (void)msgroom_messageroom(&st);
        }
        return r;
    }
    // Text of line i (0 the bottom) of a 640x480 page.
    std::string line(int32_t i) const { return screen.line((int16_t)(24 * (15 - i) + 42)); }
};

TEST_F(MsgLogRoom, SetUpDrawsNothingTheRedrawReadsNoKeyAndLinesLieAtTheirRowsInEachMode)
{
    const struct {
        uint16_t mode;
        int32_t page;
        int16_t top, step;
    } cases[] = {{257, 16, 42, 24}, {273, 16, 42, 24}, {511, 16, 42, 24}, {19, 14, 18, 12}};
    history.add(20);
    for (const auto& c : cases) {
        screen.mode(c.mode);
        st = VekMsgRoomState{};
        EXPECT_EQ(msgroom_messageroom(&st), 0);
        EXPECT_TRUE(screen.rig.drawn.empty()) << c.mode;
        EXPECT_TRUE(screen.fills.empty()) << c.mode;
        EXPECT_EQ(msgsPerPage, c.page) << c.mode;
        EXPECT_EQ(st.bottom, 19);
        EXPECT_EQ(st.redraw, 1);
        screen.rig.ext(kUp);
        EXPECT_EQ(msgroom_messageroom(&st), 0);
        EXPECT_EQ(st.bottom, 19) << "the drawing step leaves the key";
        std::vector<int16_t> expected;
        for (int32_t i = 0; i < c.page; ++i) expected.push_back((int16_t)(c.top + i * c.step));
        EXPECT_EQ(screen.lines(), expected) << c.mode;
        EXPECT_EQ(screen.line(expected.back()).substr(0, 4), "m19.") << c.mode;
        EXPECT_EQ(screen.line(expected.front()).substr(0, 3), (c.page == 16 ? "m4." : "m6.")) << c.mode;
        EXPECT_EQ(screen.rig.drawn.front().x, 1);
        EXPECT_EQ(msgroom_messageroom(&st), 0);
        EXPECT_EQ(st.bottom, 18) << "the input step reads it";
        screen.clear();
    }
}

TEST_F(MsgLogRoom, PagingKeysKeepTheBottomInsideTheHistory)
{
    const struct {
        int32_t messages;
        uint16_t mode;
        int16_t from;
        int16_t key;
        bool ext;
        int16_t to;
    } cases[] = {
        // Shorter than a page: every move stays at the newest.
        {5, 257, 4, '7', false, 4}, {5, 257, 4, '9', false, 4}, {5, 257, 4, kUp, true, 4}, {5, 257, 4, '1', false, 4},
        {5, 257, 4, '3', false, 4},
        // Longer than a page, the ring not full.
        {20, 257, 19, '7', false, 15}, {20, 257, 15, '1', false, 19}, {20, 257, 15, kUp, true, 15},
        {20, 257, 16, '8', false, 15}, {20, 257, 17, kDown, true, 18}, {20, 257, 18, '2', false, 19},
        {20, 257, 19, kDown, true, 19}, {20, 257, 19, '9', false, 15}, {20, 257, 15, '3', false, 19},
        {20, 19, 19, '7', false, 13}, {20, 19, 13, kUp, true, 13},
        // 299 messages: not yet full.
        {299, 257, 15, kUp, true, 15}, {299, 257, 298, kDown, true, 298},
        // 300: full, the newest at 299 and the oldest page's bottom at 15.
        {300, 257, 299, '7', false, 15}, {300, 257, 0, kUp, true, 299}, {300, 257, 299, kDown, true, 299},
        // 350: full, the newest at 49, the oldest page's bottom at 65 (63 in mode 19).
        {350, 257, 49, '7', false, 65}, {350, 19, 49, '7', false, 63}, {350, 257, 70, '9', false, 65},
        {350, 257, 81, '9', false, 65}, {350, 257, 82, '9', false, 66}, {350, 257, 40, '3', false, 49},
        {350, 257, 33, '3', false, 49}, {350, 257, 32, '3', false, 48}, {350, 257, 5, '9', false, 289},
        {350, 257, 65, kUp, true, 65}, {350, 257, 66, kUp, true, 65}, {350, 257, 0, kUp, true, 299},
        {350, 257, 299, kDown, true, 0}, {350, 257, 49, kDown, true, 49}, {350, 257, 48, kDown, true, 49},
        {350, 257, 290, '3', false, 6}, {350, 257, 120, '1', false, 49},
        // Empty: nothing moves.
        {0, 257, -1, '7', false, -1}, {0, 257, -1, '1', false, -1}, {0, 257, -1, kUp, true, -1},
        {0, 257, -1, '3', false, -1},
    };
    for (const auto& c : cases) {
        MessageHistory h;
        h.add(c.messages);
        screen.mode(c.mode);
        open();
        st.bottom = c.from;
        EXPECT_EQ(press(c.key, c.ext), 0);
        EXPECT_EQ(st.bottom, c.to) << c.messages << " messages, mode " << c.mode << ", from " << c.from << ", key "
                                   << c.key;
        EXPECT_EQ(st.done, 0);
    }
}

TEST_F(MsgLogRoom, ScrollingTakesAnyDistance)
{
    history.add(350);
    msgsPerPage = 16;
    const struct {
        int16_t from;
        int32_t delta;
        int16_t to;
    } cases[] = {{65, 0, 65},  {100, -36, 65}, {100, -34, 66}, {10, 39, 49},
                 {10, 40, 49}, {50, 10, 60},    {60, -61, 299}, {60, -60, 0}};
    for (const auto& c : cases) EXPECT_EQ(msgroom_scrollmsgs(c.from, c.delta), c.to) << c.from << " by " << c.delta;
}

TEST_F(MsgLogRoom, PagesOfAFullRingRunAcrossItsWrap)
{
    history.add(350);
    open();
    EXPECT_EQ(line(0).substr(0, 5), "m349.");
    EXPECT_EQ(line(15).substr(0, 5), "m334.");
    (void)press('7');
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(line(i).substr(0, 4), "m" + std::to_string(65 - i) + ".") << "line " << i;
    st.bottom = 5;
    st.redraw = 1;
    screen.clear();
    (void)msgroom_messageroom(&st);
    EXPECT_EQ(line(5).substr(0, 5), "m300.");
    EXPECT_EQ(line(6).substr(0, 5), "m299.") << "index 299 follows index 0";
    EXPECT_EQ(line(15).substr(0, 5), "m290.");
}

TEST_F(MsgLogRoom, AShortHistoryFillsTheBottomLinesOnly)
{
    history.add(5);
    open();
    const std::vector<int16_t> ys = screen.lines();
    EXPECT_EQ(ys, (std::vector<int16_t>{306, 330, 354, 378, 402}));
    EXPECT_EQ(line(4).substr(0, 3), "m0.");
}

TEST_F(MsgLogRoom, StampsAreRightAlignedWithTheHourOnlyWhenNotZero)
{
    history.add("\x01" "a", 1, 0, 0, 3, 7);
    history.add("\x01" "b", 1, 0, 1, 3, 7);
    history.add("\x01" "c", 1, 0, 23, 59, 59);
    history.add("\x01" + std::string(68, 'x'), 1, 0, 0, 0, 0);
    open();
    const uint8_t stamp_colour = color_remap_table[66];
    const struct {
        int32_t line;
        const char* stamp;
        int16_t x;  // 640 less the width of "00:00 " (31) or "00:00:00 " (46)
    } cases[] = {{3, " 3:07 ", 609}, {2, " 1:03:07 ", 594}, {1, "23:59:59 ", 594}, {0, " 0:00 ", 609}};
    for (const auto& c : cases) {
        const int16_t y = (int16_t)(24 * (15 - c.line) + 42);
        std::string drawn;
        int16_t first_x = -1;
        for (const DrawnChar& d : screen.rig.drawn) {
            if (d.y != y || d.ch == 10 || d.colour != stamp_colour || d.x < 400) continue;
            if (first_x < 0) first_x = d.x;
            drawn += (char)d.ch;
        }
        EXPECT_EQ(drawn, c.stamp) << "line " << c.line;
        EXPECT_EQ(first_x, c.x) << "line " << c.line;
    }
    // A long message runs on under its stamp.
    EXPECT_EQ(line(0), std::string(68, 'x') + ". 0:00 ");
}

TEST_F(MsgLogRoom, LinesTakeTheMessageLinesColoursAndPeriods)
{
    const auto c = [](uint8_t colour) { return color_remap_table[colour]; };
    const struct {
        std::string text;
        uint8_t kind;
        uint16_t side;
        std::string shown;   // the glyphs before the line end
        uint8_t colour;      // of the first glyph
    } cases[] = {
        {"\x01" "ok", 1, 0, "ok.", c(74)},
        {"\x01" "2side", 1, 0, "side.", c(70)},       // side digit '2': radiosidecolors[2], not drawn
        {"\x01" "4four", 1, 0, "4four.", c(74)},      // not a side digit
        {"\x02" "event", 2, 3, "event.", c(86)},      // eventsidecolors[3]
        {"\x02" "far", 2, 6, "far.", c(70)},          // a side past the table keeps the kind's colour
        {"plain", 6, 0, "plain.", c(66)},
        {"\x01" "why?", 1, 0, "why?", c(74)},
        {"\x01" "go!", 1, 0, "go!", c(74)},
        {"\x01" "list:", 1, 0, "list:", c(74)},
        {"\x01" "space ", 1, 0, "space ", c(74)},
        {"\x01" "dot.", 1, 0, "dot..", c(74)},
        {"", 0, 0, ".", c(66)},                       // nothing drawn: a period alone
        {"\x01" "[]", 1, 0, ".", c(74)},
    };
    for (const auto& k : cases) {
        MessageHistory h;
        h.add(k.text, k.kind, k.side, 0, 0, 1);
        open();
        std::string shown;
        const std::vector<DrawnChar>& d = screen.rig.drawn;
        size_t i = 0;
        for (; i < d.size() && d[i].ch != 10; ++i) shown += (char)d[i].ch;
        EXPECT_EQ(shown, k.shown) << k.text;
        ASSERT_FALSE(d.empty());
        EXPECT_EQ(d[0].colour, k.colour) << k.text;
        EXPECT_EQ(d[0].y, 402);
        EXPECT_EQ(d[0].drop, 1);
        ASSERT_LT(i, d.size()) << "the line ends with a line feed";
    }
    // Highlight marks raise and lower the colour and are not drawn.
    MessageHistory h;
    h.add("\x01" "a[b]c", 1, 0, 0, 0, 1);
    open();
    const std::vector<DrawnChar>& d = screen.rig.drawn;
    ASSERT_GE(d.size(), 3u);
    EXPECT_EQ(std::string({(char)d[0].ch, (char)d[1].ch, (char)d[2].ch}), "abc");
    EXPECT_EQ(d[1].colour, (uint8_t)(d[0].colour + 1));
    EXPECT_EQ(d[2].colour, d[0].colour);
}

// A record whose text fills its 70 bytes without an end is drawn to the record's end
// and no further.
TEST_F(MsgLogRoom, AnUnendedTextStopsAtItsRecord)
{
    history.add(2);
    VekRadioMessage* ring = history.ring();
    ASSERT_NE(ring, nullptr);
    memset(ring[1].text, 'z', MSG_TEXT_BYTES);
    ring[1].kind = 6;
    ring[1].hours = 9;  // the bytes after the text
    open();
    EXPECT_EQ(line(0).substr(0, MSG_TEXT_BYTES + 1), std::string(MSG_TEXT_BYTES, 'z') + ".");
}

TEST_F(MsgLogRoom, AHeldButtonScrollsALineAStepAndBothButtonsNothing)
{
    history.add(350);
    open();
    const struct {
        uint16_t buttons;
        int16_t key;  // extended, 0 none
        int16_t to;
        uint8_t redraw;
    } steps[] = {{1, 0, 48, 1}, {1, 0, 47, 1}, {3, 0, 47, 0}, {2, 0, 48, 1}, {4, 0, 48, 0}, {1, kUp, 46, 1},
                 {0, 0, 46, 0}, {2, kDown, 48, 1}, {2, 0, 49, 1}, {2, 0, 49, 1}};
    for (const auto& s : steps) {
        screen.rig.buttons(s.buttons);
        if (s.key) screen.rig.ext(s.key);
        EXPECT_EQ(msgroom_messageroom(&st), 0);
        EXPECT_EQ(st.bottom, s.to) << "buttons " << s.buttons << " key " << s.key;
        EXPECT_EQ(st.redraw, s.redraw) << "buttons " << s.buttons;
        if (st.redraw) (void)msgroom_messageroom(&st);
    }
}

TEST_F(MsgLogRoom, EndingKeysGiveTheirResultsThroughTheTask)
{
    history.add(30);
    const struct {
        int16_t key;
        bool ext;
        int32_t result;
    } cases[] = {{kLeft, true, -1}, {kRight, true, 1}, {27, false, 0}, {'Q', false, 0},
                 {'q', false, 0},   {'l', false, 0},   {kF1, true, 0}};
    for (const auto& c : cases) {
        ravik_task_clear_all();
        VekFlightRequest_SetSubmodalResult(7);
        ASSERT_TRUE(VekMsgRoom_Begin());
        auto* s = (VekMsgRoomState*)ravik_task_top();
        EXPECT_EQ(s->started, 1) << "set up when pushed";
        EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_AGAIN);  // the drawing
        screen.rig.ext(kUp);
        EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_AGAIN);
        EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_AGAIN);
        EXPECT_EQ(s->bottom, 28);
        if (c.ext) screen.rig.ext(c.key);
        else screen.rig.key(c.key);
        EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_DONE) << c.key;
        EXPECT_TRUE(ravik_task_stack_empty());
        EXPECT_EQ(VekFlightRequest_SubmodalResult(), c.result) << c.key;
    }
    // Another key does nothing and asks for no drawing.
    open();
    screen.clear();
    EXPECT_EQ(press('x'), 0);
    EXPECT_EQ(st.done, 0);
    EXPECT_EQ(st.redraw, 0);
    EXPECT_EQ(st.bottom, 29);
}

// A newest index outside the ring (other than "none") is an empty history: nothing is
// drawn and no key moves the list; the last index of the ring is still a history.
TEST_F(MsgLogRoom, ANewestIndexOutsideTheRingIsAnEmptyHistory)
{
    history.add(350);
    const struct {
        uint16_t last;
        int16_t bottom;
    } cases[] = {{300, -1}, {0xFFFE, -1}, {0xFFFF, -1}, {299, 299}, {0, 0}};
    for (const auto& c : cases) {
        lasthistorymsg = c.last;
        st = VekMsgRoomState{};
        (void)msgroom_messageroom(&st);
        EXPECT_EQ(st.bottom, c.bottom) << c.last;
        screen.clear();
        (void)msgroom_messageroom(&st);
        EXPECT_EQ(screen.rig.drawn.empty(), c.bottom < 0) << c.last;
        for (int16_t key : {'7', '1', '9'}) {
            (void)press(key);
            if (c.bottom < 0) { EXPECT_EQ(st.bottom, -1) << c.last << " key " << key; }
        }
        if (c.bottom < 0) { EXPECT_EQ(msgroom_scrollmsgs(12, -1), 12) << c.last; }
    }
}

TEST_F(MsgLogRoom, WithoutTheMessageMemoryNothingIsDrawn)
{
    history.add(10);
    VekRadioMessage* ring = history.ring();
    ASSERT_NE(ring, nullptr);
    const RavikHandle h = messageloghandle;
    messageloghandle = 0;
    open();
    EXPECT_TRUE(screen.rig.drawn.empty());
    messageloghandle = h;
}

} // namespace
