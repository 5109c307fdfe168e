// The in-flight options room: its bands, rows and gauges in each display mode, the
// values it starts from, the keys and buttons on each kind of row, and leaving: the
// record stored and saved (or the failure logged) and the flight's values set.
#include "game/cockpit/option.h"

#include "app/vek_inflight_options.h"
#include "app/vek_runtime.h"
#include "game/cockpit/festring.h"
#include "game/cockpit/support/flight_settings_kept.h"
#include "game/cockpit/support/room_calls.h"
#include "game/cockpit/support/room_screen.h"
#include "game/cockpit/user.h"
#include "game/cockpit/vek_inflight_volume.h"
#include "game/flight/vek_flight_request.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_flight_text.h"
#include "game/flight/vek_palette_cycle.h"
#include "game/render/vek_render_detail.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "ravik/ravik_task.h"
#include "services/vek_diagnostics.h"
#include "services/vek_storage.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

enum : int16_t { kLeft = 75, kRight = 77, kUp = 72, kDown = 80 };
// Rows count from 0 at the top, so these also index st->values and the 14-byte record. The other
// rows appear below as bare numbers: 3 drives drawmarkingsflag, and 13 is added to the sound
// volume.
enum : int32_t { kGouraud = 0, kShip = 1, kStarship = 2, kStar = 7, kInvulnerable = 9, kSound = 11 };

uint8_t c(uint8_t colour) { return color_remap_table[colour]; }

using Bytes = std::vector<uint8_t>;

// The caller's task: one room step a task step until the room is done.
RavikTaskResult options_step(void* state)
{
    // A step that does not end the room returns 0, so the result is passed on only once done is
    // set. That is how -1 for Left, 1 for Right and 2 for Esc reach the caller.
    const int32_t result = option_optionsroom(0);
    if (!((VekOptionRoomState*)state)->done) return RAVIK_TASK_AGAIN;
    VekFlightRequest_SetSubmodalResult(result);
    return RAVIK_TASK_DONE;
}
// The leaving case alone runs this step, through ravik_task_step_once. The others call
// option_optionsroom themselves and use the task just for the state it gives them.
const RavikTaskOps kOptionsTask = {options_step, nullptr, nullptr, nullptr};

// The room works in steps: set-up, drawing, then input, and a change asks for a drawing step
// before the next key is read. open() runs the first two, so the next call reads input. Cases may
// then write a row's value or the highlight straight into st. Flight values are different: set-up
// copies them, so they have to be set before open().
class OptionsRoom : public ::testing::Test {
protected:
    // The room's cases set the flight's switches, levels and volumes, some past their
    // ranges: a flight or a visit recorded by a later case would carry them.
    FlightSettingsKept kept_;
    RoomScreen screen{257};
    VekTempDir tmp;
    NimbraVfs* vfs = nullptr;
    VekOptionRoomState* st = nullptr;
    void SetUp() override
    {
        ravik_task_clear_all();
        // Storage is built on these roots, so they come first, then the config that points at
        // them, then VekStorage_Init. TearDown goes the other way and destroys vfs only after the
        // storage is shut down.
        vfs = VekVfs_CreateRoots(tmp);
        VekRuntimeConfig runtime{};
        runtime.app_vfs = vfs;
        VekStorage_Init(&runtime);
        VekInflightOptions_Reset();
        VekDiagnostics_ClearLastError();
        flight_values(3);
        cheatingflag = 0;
    }
    void TearDown() override
    {
        ravik_task_clear_all();
        VekInflightOptions_Reset();
        VekDiagnostics_ClearLastError();
        cheatingflag = 0;
        VekStorage_Shutdown();
        NimbraVfs_Destroy(vfs);
    }
    // The flight's detail at a detail key level, every switch on and the levels 8.
    void flight_values(uint16_t level)
    {
        // This function resets the detail, the switches and all three volumes, so a case that
        // wants one odd value must set it afterwards. The palette switch is set whatever the
        // level, which is why row 6 opens at 1 even at level 0.
        user_setdetaillevel(level);
        palette_cycle_user = 1;
        inflight_collision = inflight_invulnerable = inflight_unlimited = 1;
        inflight_sound_vol = inflight_music_vol = inflight_speech_vol = 8;
    }
    // Pushes the room's task and runs its set-up (fills kept) and first drawing.
    void open(void)
    {
        // A case that calls the room directly leaves its finished task on the stack, so the old
        // one is dropped here. A state pointer taken before this call must not be used after it.
        ravik_task_clear_all();
        st = (VekOptionRoomState*)ravik_task_push(&kOptionsTask);
        screen.clear();
        (void)option_optionsroom(0);
        setup_fills = screen.fills;
        // Keeps the drawing step's output apart from the set-up's. Keys already queued survive a
        // clear, which the first case relies on.
        screen.clear();
        (void)option_optionsroom(0);
    }
    int32_t press(int16_t key, bool ext = false)
    {
        // A key of 0 without ext queues nothing, so the step runs on the buttons alone. One step
        // changes the value or highlight; the redrawing it asks for waits for the next call.
        if (ext) screen.rig.ext(key);
        else if (key) screen.rig.key(key);
        return option_optionsroom(0);
    }
    Bytes values(void) const { return Bytes(st->values, st->values + OPTION_ROWS); }
    Bytes saved(void) const
    {
        const std::string text = tmp.read("user/options.cfg");
        return Bytes(text.begin(), text.end());
    }
    std::vector<RoomFill> setup_fills;
};

std::vector<int> rect(const RoomFill& f) { return {f.left, f.top, f.right, f.bottom, f.colour}; }

TEST_F(OptionsRoom, BandsFirstRowsNextKeysFromTheThirdStepInEachMode)
{
    // Rows are 11 apart in mode 19 and 23 apart in the other two, with 2 more between bands, which
    // hold 4, 4, 3 and 3 rows. In mode 19 the fifth row is at 54 + 11 + 2 = 67, and its band
    // starts one line higher, at 66. Mode 273 has the rows of 257; its empty band list turns the
    // band check off.
    const struct {
        uint16_t mode;
        int32_t top, bottom;
        std::vector<std::vector<int>> bands;
        std::vector<int16_t> rows;
    } cases[] = {
        {19, 21, 182,
         {{2, 20, 318, 64, c(80)}, {2, 66, 318, 110, c(72)}, {2, 112, 318, 145, c(80)}, {2, 147, 318, 182, c(72)}},
         {21, 32, 43, 54, 67, 78, 89, 100, 113, 124, 135, 148, 159, 170}},
        {257, 51, 436,
         {{2, 50, 638, 142, c(80)}, {2, 144, 638, 236, c(72)}, {2, 238, 638, 307, c(80)}, {2, 309, 638, 436, c(72)}},
         {51, 74, 97, 120, 145, 168, 191, 214, 239, 262, 285, 310, 333, 356}},
        {273, 51, 436, {}, {51, 74, 97, 120, 145, 168, 191, 214, 239, 262, 285, 310, 333, 356}},
    };
    for (const auto& k : cases) {
        screen.mode(k.mode);
        ravik_task_clear_all();
        st = (VekOptionRoomState*)ravik_task_push(&kOptionsTask);
        EXPECT_EQ(option_optionsroom(0), 0);
        EXPECT_TRUE(screen.rig.drawn.empty()) << k.mode;
        EXPECT_EQ(option_top, k.top);
        EXPECT_EQ(option_bottom, k.bottom);
        if (!k.bands.empty()) {
            ASSERT_EQ(screen.fills.size(), 4u) << k.mode;
            for (size_t i = 0; i < 4; ++i) EXPECT_EQ(rect(screen.fills[i]), k.bands[i]) << k.mode << " band " << i;
        }
        screen.rig.ext(kDown);
        screen.clear();
        EXPECT_EQ(option_optionsroom(0), 0);
        EXPECT_EQ(st->current, 0) << "the drawing step leaves the key";
        std::vector<int16_t> rows;
        for (int32_t r = 0; r < OPTION_ROWS; ++r) {
            // Each row's label at x 2 and a line feed after it.
            const std::string label = "c" + std::to_string(485 + r);
            const std::string line = screen.line(k.rows[r]);
            EXPECT_EQ(line.substr(0, label.size()), label) << k.mode << " row " << r;
        }
        EXPECT_EQ(screen.rig.drawn.front().x, 2);
        EXPECT_EQ(screen.backs.front(), c(70)) << "row 0 highlighted";
        EXPECT_EQ(option_optionsroom(0), 0);
        EXPECT_EQ(st->current, 1) << "the input step reads it";
    }
}

TEST_F(OptionsRoom, ValueTextsAreRightAlignedByKindAndValue)
{
    flight_values(0);
    inflight_invulnerable = 1;
    inflight_collision = 0;
    open();
    // Text n is "c<499 + n>": 8 columns and three digits of 6, ending 2 before 318.
    const struct {
        int32_t row;
        int32_t text;
    } cases[] = {{kGouraud, 0}, {kShip, 4}, {kStarship, 7}, {kStar, 2}, {8, 0}, {kInvulnerable, 12}, {10, 14}};
    const int16_t ys[OPTION_ROWS] = {51, 74, 97, 120, 145, 168, 191, 214, 239, 262, 285, 310, 333, 356};
    for (const auto& k : cases) {
        const std::string line = screen.line(ys[k.row]);
        const std::string text = "c" + std::to_string(499 + k.text);
        EXPECT_EQ(line.substr(line.size() - text.size()), text) << "row " << k.row;
        for (const DrawnChar& d : screen.rig.drawn)
            if (d.y == ys[k.row] && d.x > 300) {
                // The 318 of the 320-wide layout doubles to 636 here, and the text is 26 wide, so
                // it starts at 610. Only the first character past x 300 is compared; the break
                // keeps the later digits out.
                EXPECT_EQ(d.x, 636 - 26) << "row " << k.row;
                break;
            }
    }
}

// A gauge is one frame fill and then one fill a level, so level 0 leaves the frame alone and level
// 16 gives 17 fills. In mode 19 cell 1 spans 252 to 255, cell 2 spans 256 to 259, and cell 16 ends
// at 315, just inside the frame's 316.
TEST_F(OptionsRoom, GaugesAreAFrameOfSixteenCellsWithOneCellALevel)
{
    const struct {
        uint16_t mode;
        uint8_t level;
        int16_t y;      // the sound row
        int16_t h;      // cell pitch
        int16_t frame_left, frame_right, bottom;
    } cases[] = {{19, 16, 148, 4, 251, 316, 8}, {19, 0, 148, 4, 251, 316, 8}, {19, 5, 148, 4, 251, 316, 8},
                 {257, 16, 310, 10, 469, 630, 20}, {257, 0, 310, 10, 469, 630, 20}, {257, 1, 310, 10, 469, 630, 20}};
    for (const auto& k : cases) {
        screen.mode(k.mode);
        flight_values(3);
        // Set after flight_values, which would put the volume back to 8, and before open, whose
        // set-up copies it into the row.
        inflight_sound_vol = k.level;
        inflight_music_vol = inflight_speech_vol = 0;
        open();
        // The first fills of the drawing are the sound row's: the frame, then the cells.
        std::vector<RoomFill> gauge;
        for (const RoomFill& f : screen.fills)
            if (f.top == k.y + 1 || f.top == k.y + 2) gauge.push_back(f);
        ASSERT_EQ(gauge.size(), (size_t)k.level + 1) << k.mode << " level " << (int)k.level;
        EXPECT_EQ(rect(gauge[0]), (std::vector<int>{k.frame_left, k.y + 1, k.frame_right, k.y + k.bottom, c(64)}))
            << k.mode;
        for (int32_t n = 1; n <= k.level; ++n)
            EXPECT_EQ(rect(gauge[n]), (std::vector<int>{k.frame_left + 1 + k.h * (n - 1), k.y + 2, k.frame_left + k.h * n,
                                                         k.y + k.bottom - 1, c(83)}))
                << k.mode << " cell " << n;
    }
}

// Left and Right on a gauge stop at 0 and 16, but on the other kinds of row they end the room with
// -1 and 1. '+', '=', Enter and space step the value up and '-' steps it down, both wrapping: the
// ship row goes 2 to 0, and a gauge goes 0 to 16. Up, Down, '8' and '2' move the highlight and
// wrap between rows 0 and 13. Esc, 'q' and 'Q' end with 2.
TEST_F(OptionsRoom, KeysStepTheHighlightedValueOrMoveOrLeave)
{
    const struct {
        int32_t row;
        uint8_t from;
        int16_t key;
        bool ext;
        uint8_t to;
        int16_t current;
        int32_t result;  // when it ends
        bool ends;
    } cases[] = {
        {kSound, 0, kLeft, true, 0, kSound, 0, false},   {kSound, 5, kLeft, true, 4, kSound, 0, false},
        {kSound, 16, kRight, true, 16, kSound, 0, false}, {kSound, 15, kRight, true, 16, kSound, 0, false},
        {kSound, 16, '+', false, 0, kSound, 0, false},    {kSound, 0, '-', false, 16, kSound, 0, false},
        {kSound, 3, '=', false, 4, kSound, 0, false},     {kSound, 3, 13, false, 4, kSound, 0, false},
        {kSound, 3, 32, false, 4, kSound, 0, false},      {kSound, 1, '-', false, 0, kSound, 0, false},
        {kShip, 0, 13, false, 1, kShip, 0, false},        {kShip, 1, 13, false, 2, kShip, 0, false},
        {kShip, 2, 13, false, 0, kShip, 0, false},        {kShip, 2, '-', false, 1, kShip, 0, false},
        {kShip, 0, '-', false, 2, kShip, 0, false},       {kStarship, 3, '+', false, 0, kStarship, 0, false},
        {kGouraud, 1, kUp, true, 1, 13, 0, false},        {13, 8, kDown, true, 8, 0, 0, false},
        {kGouraud, 1, '8', false, 1, 13, 0, false},       {13, 8, '2', false, 8, 0, 0, false},
        {5, 1, kUp, true, 1, 4, 0, false},                {5, 1, kDown, true, 1, 6, 0, false},
        {kGouraud, 1, kLeft, true, 1, 0, -1, true},       {kGouraud, 1, kRight, true, 1, 0, 1, true},
        {kShip, 2, 27, false, 2, kShip, 2, true},         {kSound, 8, 'Q', false, 8, kSound, 2, true},
        {13, 8, 'q', false, 8, 13, 2, true},
    };
    for (const auto& k : cases) {
        open();
        // Written after open so that the case does not depend on the one before: a case that ends
        // the room changes the flight's values, and the next set-up starts from them.
        st->current = (int16_t)k.row;
        st->values[k.row] = k.from;
        const int32_t r = press(k.key, k.ext);
        EXPECT_EQ(st->done, k.ends ? 1 : 0) << "row " << k.row << " key " << k.key;
        EXPECT_EQ(r, k.ends ? k.result : 0) << "row " << k.row << " key " << k.key;
        EXPECT_EQ(st->values[k.row], k.to) << "row " << k.row << " from " << (int)k.from << " key " << k.key;
        EXPECT_EQ(st->current, k.current) << "row " << k.row << " key " << k.key;
        // A redraw is asked for even when the value stays put, as with Left on a gauge at 0.
        if (!k.ends) { EXPECT_EQ(st->redraw, 1) << "row " << k.row << " key " << k.key; }
    }
    open();
    EXPECT_EQ(press('x'), 0);
    EXPECT_EQ(st->redraw, 0) << "a key of no use draws nothing";
}

TEST_F(OptionsRoom, AMoveRedrawsOnlyTheOldAndTheNewRow)
{
    open();
    EXPECT_EQ(press(kDown, true), 0);
    // Leaves only the next step's output, in which the old row is drawn first and the new row
    // last.
    screen.clear();
    EXPECT_EQ(option_optionsroom(0), 0);
    EXPECT_EQ(screen.lines(), (std::vector<int16_t>{51, 74}));
    EXPECT_EQ(screen.backs.front(), c(80)) << "row 0 back on its band";
    EXPECT_EQ(screen.backs.back(), c(70));
    EXPECT_EQ(st->drawn, 1);
}

// Buttons act on release: the room compares the buttons with those kept from the last step.
// Starting at row 13 shows both wraps. The first button goes from row 13 to row 0, whose value is
// 1 at detail level 3, and the second takes that 1 past its maximum to 0.
TEST_F(OptionsRoom, ButtonsActWhenOneAloneIsLetGo)
{
    open();
    st->current = 13;
    st->values[13] = 16;
    const struct {
        uint16_t buttons;
        int16_t key;  // extended, or a character when above 100
        int16_t current;
        uint8_t value;  // of the current row
        uint8_t redraw;
    } steps[] = {
        {1, 0, 13, 16, 0}, {0, 0, 0, 1, 1},       // first button: the next row, 13 to 0
        {2, 0, 0, 1, 0},   {0, 0, 0, 0, 1},       // second: the value up, past the top to 0
        {3, 0, 0, 0, 0},   {0, 0, 0, 0, 0},       // both: nothing
        {8, 0, 0, 0, 0},   {0, 0, 0, 0, 0},       // the fourth: nothing
    };
    for (const auto& s : steps) {
        screen.rig.buttons(s.buttons);
        EXPECT_EQ(option_optionsroom(0), 0);
        EXPECT_EQ(st->current, s.current) << "buttons " << s.buttons;
        EXPECT_EQ(st->values[st->current], s.value) << "buttons " << s.buttons;
        EXPECT_EQ(st->redraw, s.redraw) << "buttons " << s.buttons;
        EXPECT_EQ(st->buttons, s.buttons) << "kept for the next step";
        // A pending redraw takes a step for itself, so it is run here and the next buttons meet an
        // input step.
        if (st->redraw) (void)option_optionsroom(0);
    }
    // '+' and a release of the second button in one step add two.
    st->current = kSound;
    st->values[kSound] = 3;
    screen.rig.buttons(2);
    (void)option_optionsroom(0);
    screen.rig.buttons(0);
    EXPECT_EQ(press('+'), 0);
    EXPECT_EQ(st->values[kSound], 5);
}

TEST_F(OptionsRoom, AReleaseActsBeforeAnEndingKeyOnlyWhenNoButtonIsDown)
{
    // With 0 the second button is let go and none is down, so 3 becomes 4 before Esc leaves and
    // stores it. With 1 the first button goes down as the second comes up; that release does not
    // count, and 3 is stored.
    for (uint16_t after : {0, 1}) {
        RoomCalls up(false);
        open();
        st->current = kSound;
        st->values[kSound] = 3;
        screen.rig.buttons(2);
        (void)option_optionsroom(0);
        screen.rig.buttons(after);
        EXPECT_EQ(press(27), 2);
        ASSERT_EQ(up.stored.size(), 14u);
        EXPECT_EQ(up.stored[kSound], after == 0 ? 4 : 3) << "buttons " << after;
    }
}

TEST_F(OptionsRoom, LeavingStoresSavesAndSetsTheFlightsValues)
{
    // The ship detail is 1 minus its row, so 2, 1 and 0 give -1, 0 and 1, and shipdetailpolycnt is
    // 8 plus 4 times the row. The star level is 2 minus its row; hyperspacedetail follows the same
    // row, 50 for 1 and 25 for 0.
    const struct {
        uint8_t ship, star;
        int16_t shipdetailvalue, polycnt, explodetail, stardetaillevel, hyperspacedetail;
    } cases[] = {{2, 1, -1, 16, 16383, 1, 50}, {1, 1, 0, 12, 8191, 1, 50}, {0, 0, 1, 8, 4095, 2, 25}};
    for (const auto& k : cases) {
        RoomCalls up(false);
        cheatingflag = 1;
        open();
        const Bytes chosen = {0, k.ship, 2, 0, 1, 0, 1, k.star, 0, 0, 0, 5, 0, 0};
        memcpy(st->values, chosen.data(), OPTION_ROWS);
        // Cleared so that the 2 read below must come from this visit. The step runs through the
        // task list here, so options_step hands the result over and the finished task leaves the
        // stack.
        VekFlightRequest_SetSubmodalResult(0);
        screen.rig.key('q');
        EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_DONE);
        EXPECT_EQ(VekFlightRequest_SubmodalResult(), 2);
        EXPECT_EQ(up.calls, (std::vector<std::string>{"store", "save"}));
        EXPECT_EQ(up.stored, chosen);
        EXPECT_EQ(saved(), chosen);
        EXPECT_EQ(shipdetailvalue, k.shipdetailvalue);
        EXPECT_EQ(shipdetailpolycnt, k.polycnt);
        EXPECT_EQ(starshipexplodetail, k.explodetail);
        EXPECT_EQ(stardetaillevel, k.stardetaillevel);
        EXPECT_EQ(hyperspacedetail, k.hyperspacedetail);
        EXPECT_EQ(gouraudflag, 0);
        EXPECT_EQ(starshipdetail, 3);
        EXPECT_EQ(drawmarkingsflag, 0);
        EXPECT_EQ(drawbackdropflag, 1);
        EXPECT_EQ(drawdebrisflag, 0);
        EXPECT_EQ(palette_cycle_user, 1);
        EXPECT_EQ(inflight_collision, 0);
        EXPECT_EQ(soundvolflag, 5);
        EXPECT_EQ(musicvolflag, 0);
        EXPECT_EQ(cheatingflag, 1) << "switching the cheats off keeps the mark";
        EXPECT_STREQ(VekDiagnostics_LastError(), "");
        EXPECT_TRUE(ravik_task_stack_empty());
    }
    // Turning a cheat on marks the mission; sound and speech add up.
    RoomCalls up(false);
    // Cleared again so that the invulnerable row, switched on below, is what sets it. Rows 11 and
    // 13 give 7 + 9 = 16 for sound, while the 4 of row 12 goes to music alone.
    cheatingflag = 0;
    open();
    st->values[kGouraud] = 1;
    st->values[kInvulnerable] = 1;
    st->values[kSound] = 7;
    st->values[13] = 9;
    st->values[12] = 4;
    EXPECT_EQ(press(27), 2);
    EXPECT_EQ(cheatingflag, 1);
    EXPECT_EQ(soundvolflag, 16);
    EXPECT_EQ(musicvolflag, 4);
    EXPECT_EQ(gouraudflag, 64);
}

TEST_F(OptionsRoom, AFailedSaveIsLoggedAndTheValuesStillTakeEffect)
{
    RoomCalls up(false, true);
    open();
    st->values[kShip] = 0;
    st->current = kShip;
    EXPECT_EQ(press(kRight, true), 1);
    EXPECT_EQ(st->done, 1);
    EXPECT_EQ(std::string(VekDiagnostics_LastError()).rfind("could not save in-flight options", 0), 0u)
        << VekDiagnostics_LastError();
    EXPECT_EQ(shipdetailvalue, 1);
    EXPECT_EQ(shipdetailpolycnt, 8);
    EXPECT_EQ(saved(), Bytes({'<', 'm', 'i', 's', 's', 'i', 'n', 'g', '>'})) << "no file";
    // The record keeps the values: a later save writes them.
    char message[128] = "";
    // Called directly, the flush is not touched by the failure set up above. The ship row opened
    // at 2 and was changed to 0, so a 0 in the file is the value chosen in the room.
    ASSERT_TRUE(VekInflightOptions_Flush(message, sizeof message)) << message;
    EXPECT_EQ(saved()[kShip], 0);
}

TEST_F(OptionsRoom, AVisitStartsFromTheFlightsValues)
{
    const struct {
        uint16_t level;
        Bytes shown;
    } cases[] = {{3, {1, 2, 3, 1, 1, 1, 1, 1, 1, 1, 1, 8, 8, 8}}, {0, {0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 8, 8, 8}}};
    for (const auto& k : cases) {
        flight_values(k.level);
        open();
        EXPECT_EQ(values(), k.shown) << "detail level " << k.level;
        EXPECT_EQ(Bytes(st->maxima, st->maxima + OPTION_ROWS), Bytes(option_maxima, option_maxima + OPTION_ROWS));
        EXPECT_EQ(Bytes(st->kinds, st->kinds + OPTION_ROWS), Bytes(option_kinds, option_kinds + OPTION_ROWS));
    }
    // Only the low byte of a wide value counts: a ship detail value of 257 reads as 0.
    flight_values(3);
    // 257 is 0x101, with a low byte of 1, and both rows come to 1 - 1 = 0. Taken whole, 257 would
    // put the starship row at its maximum of 3.
    shipdetailvalue = 257;
    starshipdetail = 257;
    open();
    EXPECT_EQ(st->values[kShip], 0);
    EXPECT_EQ(st->values[kStarship], 0);
}

// A value beyond its row's range opens at the row's highest.
TEST_F(OptionsRoom, AValueAboveItsRowsMaximumIsClampedAtSetUp)
{
    // The values lie on both sides of the limit once converted. Ship -1 gives 2, its maximum, and
    // -2 gives 3, cut to 2. Starship 5 gives 4, cut to 3, and star level 0 gives 2, cut to 1.
    const struct {
        int32_t row;
        void (*set)(int32_t);
        int32_t given;
        uint8_t shown;
    } cases[] = {
        {kShip, [](int32_t v) { shipdetailvalue = (int16_t)v; }, -1, 2},
        {kShip, [](int32_t v) { shipdetailvalue = (int16_t)v; }, -2, 2},
        {kStarship, [](int32_t v) { starshipdetail = (int16_t)v; }, 4, 3},
        {kStarship, [](int32_t v) { starshipdetail = (int16_t)v; }, 5, 3},
        {kStar, [](int32_t v) { stardetaillevel = (int16_t)v; }, 1, 1},
        {kStar, [](int32_t v) { stardetaillevel = (int16_t)v; }, 0, 1},
        {3, [](int32_t v) { drawmarkingsflag = (int16_t)v; }, 2, 1},
        {kSound, [](int32_t v) { inflight_sound_vol = (uint8_t)v; }, 16, 16},
        {kSound, [](int32_t v) { inflight_sound_vol = (uint8_t)v; }, 17, 16},
        {kInvulnerable, [](int32_t v) { inflight_invulnerable = (uint8_t)v; }, 200, 1},
    };
    for (const auto& k : cases) {
        flight_values(3);
        k.set(k.given);
        open();
        EXPECT_EQ(st->values[k.row], k.shown) << "row " << k.row << " given " << k.given;
    }
}

// Argument 1 applies the stored record to the flight without using the task list. The pushed state
// is filled with 0x5A and compared byte by byte, so a change to it shows. From the record, row 1's
// 0 gives ship detail 1, row 7's 0 gives star level 2, and 9 + 3 from rows 11 and 13 gives a sound
// volume of 12.
TEST_F(OptionsRoom, ApplyingTouchesNoTaskAndAnEmptyStackNothing)
{
    RoomCalls up(false);
    const uint8_t stored[14] = {1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 9, 2, 3};
    VekInflightOptions_StoreLegacy(stored);
    ravik_task_clear_all();
    auto* s = (VekOptionRoomState*)ravik_task_push(&kOptionsTask);
    memset(s, 0x5A, sizeof *s);
    EXPECT_EQ(option_optionsroom(1), 0);
    for (size_t i = 0; i < sizeof *s; ++i) ASSERT_EQ(((uint8_t*)s)[i], 0x5A) << i;
    EXPECT_EQ(gouraudflag, 64);
    EXPECT_EQ(shipdetailvalue, 1);
    EXPECT_EQ(stardetaillevel, 2);
    EXPECT_EQ(inflight_sound_vol, 9);
    EXPECT_EQ(soundvolflag, 12);
    EXPECT_TRUE(screen.rig.drawn.empty());

    ravik_task_clear_all();
    // Puts the ship detail back to -1 after the record made it 1, so applying the record again
    // would be noticed. The odd option_top and the queued Esc do the same for set-up and leaving.
    flight_values(3);
    screen.clear();
    up.calls.clear();
    option_top = -7;
    screen.rig.key(27);
    EXPECT_EQ(option_optionsroom(0), 0);
    EXPECT_TRUE(up.calls.empty());
    EXPECT_TRUE(screen.fills.empty());
    EXPECT_TRUE(screen.rig.drawn.empty());
    EXPECT_EQ(shipdetailvalue, -1) << "the flight's values stay";
    EXPECT_EQ(option_top, -7) << "nothing set up";
}

// Set-up locks and unlocks; drawing does the same and then blits and presents, in that order.
// Leaving adds only the store and the save, with the store first because the save writes the
// record.
TEST_F(OptionsRoom, TheDirectXFiveSurfaceIsLockedAroundSetUpAndDrawingOnly)
{
    for (bool dx5 : {false, true}) {
        RoomCalls up(dx5);
        ravik_task_clear_all();
        st = (VekOptionRoomState*)ravik_task_push(&kOptionsTask);
        (void)option_optionsroom(0);
        EXPECT_EQ(up.calls, dx5 ? (std::vector<std::string>{"lock", "unlock"}) : std::vector<std::string>());
        up.calls.clear();
        (void)option_optionsroom(0);
        EXPECT_EQ(up.calls, dx5 ? (std::vector<std::string>{"lock", "unlock", "blit", "present"}) : std::vector<std::string>());
        up.calls.clear();
        (void)press(kDown, true);
        EXPECT_TRUE(up.calls.empty()) << "input steps draw nothing";
        (void)option_optionsroom(0);
        up.calls.clear();
        (void)press('Q');
        EXPECT_EQ(up.calls, (std::vector<std::string>{"store", "save"}));
    }
}

} // namespace
