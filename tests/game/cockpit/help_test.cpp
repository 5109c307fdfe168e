// The help room: where its entries and bands lie in each display mode, what each step
// draws, the keys and buttons that move the highlight or leave, and coming back to it.
#include "game/cockpit/help.h"

#include "game/cockpit/festring.h"
#include "game/cockpit/support/room_calls.h"
#include "game/cockpit/support/room_screen.h"
#include "game/flight/vek_flight_request.h"
#include "game/flight/vek_flight_text.h"
#include "ravik/ravik_task.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The codes are queued as extended keys. As plain keys the same numbers would be characters: 75 is
// 'K' and 80 is 'P'.
enum : int16_t { kLeft = 75, kRight = 77, kUp = 72, kDown = 80, kF1 = 59 };

// Fills and glyph backgrounds are recorded after the remap table, so expected colours go through
// it too and the tests can name colours by their unmapped numbers.
uint8_t c(uint8_t colour) { return color_remap_table[colour]; }

struct Place {
    int16_t x, y;
};

class HelpRoom : public ::testing::Test {
protected:
    // Tests that do not switch the mode rely on 257 here: their rows 56 and 70 are 640x480
    // positions.
    RoomScreen screen{257};
    VekHelpRoomState st{};
    void SetUp() override { ravik_task_clear_all(); }
    void TearDown() override { ravik_task_clear_all(); }
    // Set-up (its fills kept) and the first drawing.
    void open(int16_t came_back = 0)
    {
        // The state has to be zero for the first call to act as the set-up. Only that call is
        // given came_back; the second one draws.
        st = VekHelpRoomState{};
        screen.clear();
        (void)help_helproom(&st, came_back);
        // The bands are painted by the set-up call, so its fills are copied before the record is
        // cleared for the drawing.
        setup_fills = screen.fills;
        screen.clear();
        (void)help_helproom(&st, 0);
    }
    int32_t press(int16_t key, bool ext = false)
    {
        // Key 0 without ext queues nothing, so the call is a bare step.
        if (ext) screen.rig.ext(key);
        else if (key) screen.rig.key(key);
        return help_helproom(&st, 0);
    }
    // Where the glyphs spelling `text` start, or (-1, -1).
    Place find(const std::string& text) const
    {
        const std::vector<DrawnChar>& d = screen.rig.drawn;
        // The bound adds on the left instead of subtracting on the right, because the sizes are
        // unsigned and a text longer than the record would wrap round.
        for (size_t i = 0; i + text.size() <= d.size(); ++i) {
            size_t k = 0;
            while (k < text.size() && d[i + k].ch == (uint8_t)text[k]) ++k;
            if (k == text.size()) return {d[i].x, d[i].y};
        }
        return {-1, -1};
    }
    // With 48 entries the left texts are c165 to c212 and the right ones c213 to c260. The ranges
    // do not meet and all have three digits, so find cannot stop at a longer text that merely
    // begins the same.
    static std::string key_text(int32_t i) { return "c" + std::to_string(165 + i); }
    static std::string screen_text(int32_t i) { return "c" + std::to_string(213 + i); }
    // Entries drawn by the last step (one line feed each).
    int32_t entries_drawn(void) const
    {
        int32_t n = 0;
        for (const DrawnChar& d : screen.rig.drawn) n += d.ch == 10;
        return n;
    }
    std::vector<RoomFill> setup_fills;
};

TEST_F(HelpRoom, EntriesLieAtTheirLinesInEachMode)
{
    // Worked for mode 257: entry 8 lies at 56 + 8 * 14 = 168, and entry 9 opens a group, so it
    // lies at 168 + 14 + 12 = 194. In mode 19 entry 23 is at 18 + 23 * 7 = 179. Entry 24 starts
    // the right column on the row of entry 0. The right text starts 28 pixels before its band's
    // right edge: 291 against 319, 611 against 639.
    const struct {
        uint16_t mode;
        int32_t entry;
        Place at;
        int16_t right_x;  // where the right-aligned text starts
    } cases[] = {
        // 640x480: pitch 14, a gap of 12 above each group.
        {257, 0, {1, 56}, 291},    {257, 8, {1, 168}, 291},   {257, 9, {1, 194}, 291},  {257, 10, {1, 208}, 291},
        {257, 11, {1, 234}, 291},  {257, 17, {1, 330}, 291},  {257, 23, {1, 414}, 291}, {257, 24, {321, 56}, 611},
        {257, 32, {321, 168}, 611}, {257, 33, {321, 194}, 611}, {257, 36, {321, 248}, 611},
        {257, 47, {321, 414}, 611}, {511, 23, {1, 414}, 291},
        // 320x200: pitch 7, no gaps.
        {19, 0, {1, 18}, 131},     {19, 9, {1, 81}, 131},     {19, 23, {1, 179}, 131},  {19, 24, {161, 18}, 291},
        {19, 47, {161, 179}, 291},
    };
    for (const auto& k : cases) {
        // The mode is switched before open, because the set-up lays the room out for the mode it
        // finds.
        screen.mode(k.mode);
        open();
        EXPECT_EQ(entries_drawn(), 48) << k.mode;
        const Place key = find(key_text(k.entry));
        EXPECT_EQ(key.x, k.at.x) << k.mode << " entry " << k.entry;
        EXPECT_EQ(key.y, k.at.y) << k.mode << " entry " << k.entry;
        const Place right = find(screen_text(k.entry));
        EXPECT_EQ(right.x, k.right_x) << k.mode << " entry " << k.entry;
        EXPECT_EQ(right.y, k.at.y) << k.mode << " entry " << k.entry;
    }
}

TEST_F(HelpRoom, BandsCoverTheirGroupsInEachMode)
{
    // In mode 257 a band runs from 4 above its first entry to one pitch below its last: entries 0
    // to 8 at 56 to 168 give 52 to 182. In mode 19 it starts 1 above, so neighbours overlap: the
    // first ends at 81 and the second starts at 80. The last band of a column stops one short of
    // helpBottom, 427 against 428.
    const struct {
        uint16_t mode;
        int32_t top, bottom;
        uint8_t shadow;
        std::vector<RoomFill> bands;
    } cases[] = {
        {257, 44, 428, 1,
         {{1, 52, 319, 182, c(80)}, {1, 190, 319, 222, c(68)}, {1, 230, 319, 318, c(72)}, {1, 326, 319, 427, c(80)},
          {321, 52, 639, 182, c(72)}, {321, 190, 639, 236, c(68)}, {321, 244, 639, 318, c(80)},
          {321, 326, 639, 427, c(72)}}},
        {19, 18, 186, 0,
         {{1, 17, 159, 81, c(80)}, {1, 80, 159, 95, c(68)}, {1, 94, 159, 137, c(72)}, {1, 136, 159, 185, c(80)},
          {161, 17, 319, 81, c(72)}, {161, 80, 319, 102, c(68)}, {161, 101, 319, 137, c(80)},
          {161, 136, 319, 185, c(72)}}},
    };
    for (const auto& k : cases) {
        screen.mode(k.mode);
        open();
        EXPECT_EQ(helpTop, k.top);
        EXPECT_EQ(helpBottom, k.bottom);
        ASSERT_EQ(setup_fills.size(), k.bands.size()) << k.mode;
        for (size_t i = 0; i < k.bands.size(); ++i) {
            const RoomFill& a = setup_fills[i];
            const RoomFill& e = k.bands[i];
            // Both sides become vectors of int so that a failure prints the colour as a number,
            // not as a character.
            EXPECT_EQ(std::vector<int>({a.left, a.top, a.right, a.bottom, a.colour}),
                      std::vector<int>({e.left, e.top, e.right, e.bottom, e.colour}))
                << k.mode << " band " << i;
        }
        ASSERT_FALSE(screen.rig.drawn.empty());
        EXPECT_EQ(screen.rig.drawn[0].drop, k.shadow) << k.mode;
        EXPECT_EQ(fontflag, 2) << "the small font";
    }
}

TEST_F(HelpRoom, AMoveRedrawsOnlyTheOldAndTheNewHighlight)
{
    open();
    EXPECT_EQ(screen.backs[0], c(70)) << "entry 0 highlighted";
    const Place second = find(key_text(1));
    // backs[i] is the background under drawn[i]. The x limit leaves out entry 25, which shares
    // this row in the right column but lies on a band of colour 72.
    for (size_t i = 0; i < screen.rig.drawn.size(); ++i)
        if (screen.rig.drawn[i].y == second.y && screen.rig.drawn[i].x < 320) { EXPECT_EQ(screen.backs[i], c(80)); }
    // The key step only moves the highlight and sets redraw; the drawing follows in the next call,
    // so the record is cleared between the two.
    EXPECT_EQ(press(kDown, true), 0);
    EXPECT_EQ(st.redraw, 1);
    screen.clear();
    EXPECT_EQ(help_helproom(&st, 0), 0);
    EXPECT_EQ(entries_drawn(), 2);
    EXPECT_EQ(find(key_text(0)).y, 56);
    EXPECT_EQ(find(key_text(1)).y, 70);
    // The old entry is drawn before the new one, so the first background belongs to entry 0 and
    // the last to entry 1.
    EXPECT_EQ(screen.backs.front(), c(80)) << "entry 0 back on its band";
    EXPECT_EQ(screen.backs.back(), c(70));
    EXPECT_EQ(st.drawn, 1);
    // A key that moves nothing draws nothing.
    EXPECT_EQ(press('x'), 0);
    EXPECT_EQ(st.redraw, 0);
}

TEST_F(HelpRoom, KeysMoveTheHighlightOrLeave)
{
    // Left and right change column by 24 entries (30 to 6, 23 to 47) and leave with -1 or 1 when
    // there is no column on that side. Up and down walk all 48 as one ring, so 23 leads to 24 and
    // 0 to 47.
    const struct {
        int16_t from;
        int16_t key;
        bool ext;
        int16_t to;       // the highlight after, when the room stays
        int32_t result;   // the room result, when it ends
        bool ends;
    } cases[] = {
        {30, kLeft, true, 6, 0, false},   {6, kLeft, true, 0, -1, true},    {6, kRight, true, 30, 0, false},
        {30, kRight, true, 0, 1, true},   {24, '4', false, 0, 0, false},    {23, '6', false, 47, 0, false},
        {23, kRight, true, 47, 0, false}, {24, kLeft, true, 0, 0, false},   {0, '4', false, 0, -1, true},
        {47, '6', false, 0, 1, true},     {0, kUp, true, 47, 0, false},     {47, kDown, true, 0, 0, false},
        {5, '8', false, 4, 0, false},     {5, '2', false, 6, 0, false},     {23, kDown, true, 24, 0, false},
        {24, kUp, true, 23, 0, false},    {12, 27, false, 0, 0, true},      {12, 'Q', false, 0, 0, true},
        {12, 'q', false, 0, 0, true},     {12, 'k', false, 0, 0, true},     {12, kF1, true, 0, 0, true},
    };
    for (const auto& k : cases) {
        open();
        st.current = k.from;
        EXPECT_EQ(press(k.key, k.ext), k.result) << k.from << " key " << k.key;
        EXPECT_EQ(st.done, k.ends ? 1 : 0) << k.from << " key " << k.key;
        // For a key that ends the room the column `to` is only a filler 0, so the highlight is not
        // compared.
        if (!k.ends) {
            EXPECT_EQ(st.current, k.to) << k.from << " key " << k.key;
            EXPECT_EQ(st.redraw, 1);
        }
    }
}

TEST_F(HelpRoom, AButtonActsWhenItAloneIsLetGo)
{
    open();
    // A button acts in the step where the state falls to 0, and only if the state held just before
    // was that button alone. In 1, 3, 0 the last held state is 3, so nothing moves.
    const struct {
        uint16_t buttons;
        int16_t current;
        uint8_t redraw;
    } steps[] = {{1, 0, 0}, {1, 0, 0}, {0, 1, 1},    // first button: the next entry, on release
                 {2, 1, 0}, {0, 0, 1},               // second: the previous one
                 {2, 0, 0}, {0, 47, 1},              // 0 to 47
                 {1, 47, 0}, {0, 0, 1},              // 47 to 0
                 {3, 0, 0}, {0, 0, 0},               // both together: nothing
                 {1, 0, 0}, {3, 0, 0}, {0, 0, 0},    // a second joins before the release
                 {4, 0, 0}, {0, 0, 0}};
    for (const auto& s : steps) {
        screen.rig.buttons(s.buttons);
        EXPECT_EQ(help_helproom(&st, 0), 0);
        EXPECT_EQ(st.current, s.current) << "buttons " << s.buttons;
        EXPECT_EQ(st.redraw, s.redraw) << "buttons " << s.buttons;
        // This extra step draws and clears redraw while the buttons stay at 0. Without it the next
        // row would still find redraw set.
        if (st.redraw) (void)help_helproom(&st, 0);
    }
}

TEST_F(HelpRoom, ComingBackStartsAtTheTopOfTheRightColumnAndResultsReachTheSequencer)
{
    for (int16_t came_back : {0, 1}) {
        ravik_task_clear_all();
        // 7 is neither of the two results expected below, so a result that was not written would
        // show.
        VekFlightRequest_SetSubmodalResult(7);
        ASSERT_TRUE(VekHelp_Begin(came_back));
        auto* s = (VekHelpRoomState*)ravik_task_top();
        EXPECT_EQ(s->current, came_back ? 24 : 0);
        EXPECT_EQ(s->drawn, came_back ? 24 : 0);
        screen.clear();
        EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_AGAIN);
        // Entry 0 is drawn first. It carries the highlight on a fresh visit, but lies on its plain
        // band when the highlight starts at 24.
        EXPECT_EQ(screen.backs[0], c(came_back ? 80 : 70));
        // Each arrow points out of the column the highlight starts in, so one key ends the room:
        // left from entry 0, right from entry 24.
        screen.rig.ext(came_back ? kRight : kLeft);
        EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_DONE);
        EXPECT_EQ(VekFlightRequest_SubmodalResult(), came_back ? 1 : -1);
        EXPECT_TRUE(ravik_task_stack_empty());
    }
    for (int32_t i = 0; i < RAVIK_TASK_MAX; ++i) ASSERT_TRUE(VekHelp_Begin(0));
    EXPECT_FALSE(VekHelp_Begin(0)) << "a full stack";
}

TEST_F(HelpRoom, TheDirectXFiveSurfaceIsLockedAroundEachDrawing)
{
    for (bool dx5 : {false, true}) {
        RoomCalls up(dx5);
        st = VekHelpRoomState{};
        (void)help_helproom(&st, 0);
        // The set-up paints under the lock but presents nothing; the drawing step adds the copy
        // and the present.
        EXPECT_EQ(up.calls, dx5 ? (std::vector<std::string>{"lock", "unlock"}) : std::vector<std::string>());
        up.calls.clear();
        (void)help_helproom(&st, 0);
        EXPECT_EQ(up.calls, dx5 ? (std::vector<std::string>{"lock", "unlock", "blit", "present"}) : std::vector<std::string>());
        up.calls.clear();
        (void)press(kDown, true);
        EXPECT_TRUE(up.calls.empty()) << "input steps draw nothing";
    }
}

} // namespace
