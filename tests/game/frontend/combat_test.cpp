// The combat chamber's rules: the monitor clock and its four flights, the restarts
// after the arrows, the high scores and the craft label.
#include "game/frontend/combat.h"

#include "game/frontend/bpflight.h"
#include "game/frontend/matrix.h"
#include "game/frontend/pilot.h"
#include "game/frontend/shell.h"
#include "game/frontend/support/film_rig.h"
#include "game/frontend/vek_frontend_globals.h"
#include "ravik/support/rxa_builder.h"
#include "ravik/xerror.h"
#include "ravik/xinpattr.h"
#include "ravik/xrect.h"
#include "services/vek_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What the monitor printed, without the text: the tests check placing and colour only.
struct Printed {
    int16_t x, y, colour;
};
// Global because CombatOps holds plain function pointers, which cannot carry a test object. SetUp
// clears it.
std::vector<Printed> g_printed;
void no_print(const char*, const RavikRect*, int16_t, int16_t) {}
void print_at(const char*, int16_t x, int16_t y, int16_t, int16_t colour) { g_printed.push_back({x, y, colour}); }
void no_sfx(uint8_t, int16_t) {}
void no_stop(uint8_t) {}
const CombatOps kOps = {no_print, print_at, no_sfx, no_stop};

// A matrix whose frame count tells the flights apart.
std::vector<uint8_t> Matrix(uint16_t frames)
{
    std::vector<uint8_t> out;
    RxaPutLe16(out, frames);
    RxaPutLe16(out, 0);
    RxaPutLe16(out, 0);
    // Three 16-bit words make the 6-byte header, and each frame adds 12 bytes, left at zero. Four
    // frames make 54 bytes.
    out.resize(6 + 12 * frames);
    return out;
}

class CombatRoomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(film.ok());
        frontResolution = 19;
        film.scene(131);
        film.data("resource/matrix.rxa", RxaBuilder()
                                             .add("MTRX", "cmbtfly1", Matrix(1))
                                             .add("MTRX", "cmbtfly2", Matrix(2))
                                             .add("MTRX", "cmbtfly3", Matrix(3))
                                             .add("MTRX", "cmbtfly4", Matrix(4))
                                             .build());
        // The flight engine is opened last, once the scene and the four flights are in place, and
        // its movie is stopped so that a test begins with an idle monitor.
        combat_Reset();
        combat_Set_Ops(&kOps);
        g_printed.clear();
        bpflight_Open_Flight_Engine(VEK_BP_COMBAT);
        bpflight_Stop_Movie_Engine();
    }
    void TearDown() override
    {
        bpflight_Close_Flight_Engine();
        combat_Set_Ops(nullptr);
        combat_Reset();
        frontResolution = 0;
        xerror_Clear_Ravik_Exit();
    }
    RavikInput* input(int16_t id)
    {
        RavikRect r;
        xrect_Set_Rect(&r, 0, 0, 10, 10);
        RavikInput* in = xinput_Alloc_Input(nullptr, &r, 0, 0);
        in->id = id;
        return in;
    }
    FilmRig film;
};

TEST_F(CombatRoomTest, MonitorClockOverOneCycle)
{
    const struct {
        // The mode is chosen from the time before the step: 0 below 256, 1 from 256, 2 from 384.
        // The step from 639 wraps the time to 0, advances the round and turns the ship off.
        int32_t before, mode, after, ship, round;
    } cases[] = {
        {0, 0, 1, 0, 1},     {255, 0, 256, 0, 1}, {256, 1, 257, 0, 1}, {383, 1, 384, 0, 1},
        {384, 2, 385, 1, 1}, {638, 2, 639, 1, 1}, {639, 2, 0, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        combat_round = 1;
        combat_time = c.before;
        // The exact boundaries 256 and 384 keep the mode before them, so the step itself has to
        // make the change and switch the ship on.
        combat_mode = c.before > 384 ? 2 : c.before > 256 ? 1 : 0;
        bpflight_Stop_Movie_Engine();
        if (c.before > 384) bpflight_Start_Movie_Engine();
        combat_Step_Monitor(false);
        EXPECT_EQ(combat_mode, c.mode);
        EXPECT_EQ(combat_time, c.after);
        EXPECT_EQ(bpflight_State()->bpshipstate[0], c.ship);
        EXPECT_EQ(combat_round, c.round);
    }
}

TEST_F(CombatRoomTest, FourCyclesPlayTheFourFlightsInOrderFromARandomOne)
{
    srand(11);
    int first = rand() & 3;
    // Seeding again makes the same draw come out, so first holds the round the room starts with.
    srand(11);
    combat_round = rand() & 3;
    combat_time = 0;
    std::vector<int> played;
    for (int i = 0; i < 4 * COMBAT_CYCLE; i++) {
        combat_Step_Monitor(false);
        // 385 is the time just after the step that started the flight at 384, when its matrix is
        // already in place. This is hit once per cycle.
        if (combat_time == 385) played.push_back(bpflight_State()->matrix->frame_count);
    }
    std::vector<int> expected;
    // If the draw is 2, the frame counts come as 3, 4, 1, 2.
    for (int k = 0; k < 4; k++) expected.push_back((first + k) % 4 + 1);
    EXPECT_EQ(played, expected);
}

TEST_F(CombatRoomTest, ArrowsRestartAt128OnlyFromEarlyTimes)
{
    const struct {
        int16_t id;
        int32_t before, after;
    } cases[] = {
        {1, 383, 128}, {1, 384, 0}, {1, 10, 128}, {2, 255, 128}, {2, 256, 0}, {3, 255, 128}, {4, 256, 0}, {4, 600, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " at " + std::to_string(c.before));
        // The movie runs beforehand, so the ship state of 0 afterwards shows that the arrow
        // stopped it.
        bpflight_Start_Movie_Engine();
        combat_time = c.before;
        RavikInput* in = input(c.id);
        xinpattr_Selected_Input(in);
        combat_iuser_Combat(in, 1);
        EXPECT_EQ(combat_time, c.after);
        EXPECT_EQ(bpflight_State()->bpshipstate[0], 0);
    }
}

TEST_F(CombatRoomTest, ScoresWithoutARecordShowText84)
{
    combat_mode = 1;
    // Time 300 in mode 1 lies in the score stage of the cycle. No score table is loaded, so a
    // single line is expected, offset by 64 and 10 from the corner of the rectangle.
    combat_time = 300;
    RavikRect r;
    xrect_Set_Rect(&r, 59, 2, 262, 115);
    RavikInput* monitor = input(0);
    combat_idraw_Combat_Screen(monitor, &r, &r, 1);
    ASSERT_EQ(g_printed.size(), 1u);
    EXPECT_EQ(g_printed[0].x, 59 + 64);
    EXPECT_EQ(g_printed[0].y, 2 + 10);
    EXPECT_EQ(g_printed[0].colour, 31);
}

// A VEK98 room that could not be built (this rig holds no VEK98 layout) leaves through
// the reset, which forgets the edition: the monitor draws on the VEK95 layout again.
TEST_F(CombatRoomTest, TheResetForgetsTheEditionOfTheLastRoom)
{
    VekShellHead head{};
    VekProfile_SetFrontend(1);
    combat_Combat(&head);
    // The profile goes back before the reset, so from here on only what the room itself remembered
    // could still select the other layout.
    VekProfile_SetFrontend(0);
    xerror_Clear_Ravik_Error();
    combat_Reset();
    combat_mode = 1;
    combat_time = 300;
    RavikRect r;
    xrect_Set_Rect(&r, 59, 2, 262, 115);
    combat_idraw_Combat_Screen(input(0), &r, &r, 1);
    ASSERT_EQ(g_printed.size(), 1u);
    EXPECT_EQ(g_printed[0].x, 59 + 64);
    EXPECT_EQ(g_printed[0].y, 2 + 10);
}

TEST_F(CombatRoomTest, TablesOfMoreThanEightRecordsLoad)
{
    std::vector<VekCombatScoreTable> records(12);
    for (int i = 0; i < 12; i++) snprintf(records[i].mission, sizeof records[i].mission, "m%d", i);
    ASSERT_TRUE(VekScoreTables_SaveGame("ship01.hgh", records.data(), 12));
    // Slot 0 reads ship01.hgh: file numbers start at 1, while combat_score_id keeps the slot's own
    // 0.
    pilot_record.combat_slot = 0;
    combat_Load_Combat_High_Scores();
    EXPECT_EQ(combat_score_id, 0);
    EXPECT_EQ(combat_num_scores, 12);
    EXPECT_STREQ(combat_score_data[11].mission, "m11");
}

TEST(CombatLabel, TheCraftNameIsCutAtItsParenthesis)
{
    const struct {
        const char* name;
        const char* label;
    } cases[] = {{"Lancer (Mk II)", "Lancer"}, {"Lancer(Mk II)", "Lancer"}, {"Lancer", "Lancer"}, {"", ""},
                 {"(x)", ""}};
    // The cut also takes the blank in front of the parenthesis, and a name that starts with one
    // leaves an empty label.
    for (const auto& c : cases) {
        char out[32];
        combat_Label_Name(c.name, out, sizeof out);
        EXPECT_STREQ(out, c.label) << c.name;
    }
}

TEST(CombatFlight, MatrixNames)
{
    for (int r = 0; r < 4; r++) {
        combat_round = r;
        char name[16];
        combat_Flight_Name(name, sizeof name);
        EXPECT_EQ(std::string(name), "cmbtfly" + std::to_string(r + 1));
    }
    // This test has no fixture to reset the round, so it puts the global back itself.
    combat_round = 0;
}

} // namespace
