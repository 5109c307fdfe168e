#include "game/flight/gate.h"

#include "assets/vek_model_api.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/replay.h"
#include "game/flight/vek_flight_frame.h"
#include "game/render/rtsvga2.h"
#include "game/render/rtsvga2_text.h"
#include "game/render/vek_flight_resolution.h"
#include "game/flight/support/message_line.h"
#include "game/flight/support/flight_craft.h"
#include "game/flight/support/flight_time.h"
#include "game/flight/collide.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/modelmesh.h"
#include "game/flight/support/model_store_fake.h"
#include "game/flight/vek_flight_sound_state.h"
#include "game/render/fview.h"
#include "game/flight/vek_world.h"
#include "game/render/xtrans2.h"
#include "game/frontend/rooms.h"
#include "ravik/ravik_task.h"
#include "ravik/xmem.h"
#include "services/vek_sim_clock.h"

#include "support/vek98_draw_recorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A classic shape of `types.size()` components (types as given), one order tree entry,
// and the y and z lengths and depth below the origin in its object block.
std::vector<uint8_t> gate_shape(const std::vector<uint16_t>& types, int32_t ylen = 0, int32_t zlen = 0,
                                int32_t zoff = 0)
{
    std::vector<uint8_t> b(40 + 64 * types.size(), 0);
    b[30] = (uint8_t)types.size();
    b[31] = 1;
    auto put = [&](size_t at, int32_t v) {
        b[at] = (uint8_t)(v & 0xFF);
        b[at + 1] = (uint8_t)((v >> 8) & 0xFF);
    };
    put(2 + 6, ylen);
    put(2 + 8, zlen);
    put(2 + 20, zoff);
    for (size_t i = 0; i < types.size(); ++i) put(40 + 64 * i, types[i]);
    return b;
}

class GateTest : public ::testing::Test {
protected:
    MessageLineFixture messages;
    void SetUp() override
    {
        FlightWorld_Reset();
        FlightWorld_Clear();
        // The bonus countdown reads the flight clock: no ticks an earlier case left pending.
        VekSimClock_Init();
        VekFlightClock_Rebase();
        ravik_task_clear_all();
        msg_clearmessagequeue();
        bonus_countdown_active = 0;
        currentgate = 0;
        for (int16_t& t : gatetimer) t = 0;
        frameticks = 4;
        mission.training = 1;
        mission.training_level = 8;
        // The player in slot 0, outside every gate's box.
        VekCraft& c = FlightCraft_Make(0, 1, 0);
        (void)c;
        pstate.slot = 0;
        objects[0].pos[0] = objects[0].prev_pos[0] = 0x100000;
    }
    void TearDown() override
    {
        VekFlightAssets_InstallModelStore(VekFlightAssets_InstalledModelStore());  // forgets enabled marks
        ravik_task_clear_all();
        for (RavikHandle h : handles_) xmemhdl_Free_Handle(h);
        handles_.clear();
        bonus_countdown_active = 0;
        FlightWorld_Reset();
    }
    void install(uint8_t species, const std::vector<uint8_t>& bytes)
    {
        RavikHandle h = xmemhdl_Data_To_Handle(bytes.data(), (uint32_t)bytes.size());
        ASSERT_GT(h, 0);
        handles_.push_back(h);
        species_table[species].shape_handle = (uint16_t)h;
    }
    // The point gate n is measured at when it is the next gate (classic logic: doubled).
    static void gate_point(uint16_t n, int32_t at[3])
    {
        const VekObject& g = objects[n];
        for (int32_t a = 0; a < 3; ++a) at[a] = g.pos[a] + ((32 * g.direction[a]) >> 15) * 2;
    }
    // The player's last movement: from `before` to `after` units along gate n's
    // direction from its point, shifted by `side` on x.
    static void move_through(uint16_t n, int32_t before, int32_t after, int32_t side = 0)
    {
        int32_t at[3];
        gate_point(n, at);
        const VekObject& g = objects[n];
        VekObject& p = objects[0];
        for (int32_t a = 0; a < 3; ++a) {
            p.prev_pos[a] = at[a] + ((before * g.direction[a]) >> 15) + (a == 0 ? side : 0);
            p.pos[a] = at[a] + ((after * g.direction[a]) >> 15) + (a == 0 ? side : 0);
        }
    }
    std::vector<RavikHandle> handles_;
};

TEST_F(GateTest, LapTimesByLevel)
{
    const struct {
        uint8_t level, minutes, seconds;
    } cases[] = {{0, 5, 0}, {1, 4, 30}, {7, 1, 30}, {8, 1, 0}, {9, 0, 55}, {10, 0, 50},
                 {19, 0, 5}, {20, 0, 5}, {255, 0, 5}};
    for (const auto& c : cases) {
        uint8_t m = 99, s = 99;
        gate_laptime(c.level, &m, &s);
        EXPECT_EQ(m, c.minutes) << (int)c.level;
        EXPECT_EQ(s, c.seconds) << (int)c.level;
    }
}

TEST_F(GateTest, TheCourseAlternatesSpeciesAndFollowsTheGateLengths)
{
    install(98, gate_shape({1}, 600, 100, 0));
    install(99, gate_shape({1}, 600, 100, 40));
    mission.score = 5;
    mission.targets_hit = 3;
    gate_createtraininggates();
    EXPECT_EQ(+mission.score, 0);
    EXPECT_EQ(+mission.targets_hit, 0);
    EXPECT_EQ(+fg_array[1].status, 5);
    for (uint16_t n = 1; n <= GATE_COUNT; ++n) {
        EXPECT_EQ(objects[n].species, (n & 1) ? 98 : 99) << n;
        EXPECT_EQ(objects[n].genus, 14);
        EXPECT_EQ(objects[n].family, 6);
        EXPECT_EQ(objects[n].flight_group, 1);
        EXPECT_EQ(+crafts[n].hull_strength, 0x7FFF);
        EXPECT_EQ(crafts[n].component_budget[39], 255);
    }
    // Gate 1 looks along +y (forward axis 32765): half its length ahead of the course
    // start, the product with -300 shifted down to -300 and doubled; gate 2 a whole gate
    // (599, doubled) further.
    EXPECT_EQ(+objects[1].pos[1], 600);
    EXPECT_EQ(+objects[2].pos[1], 600 + 1198);
    // Gate 3 points straight up (32766): the course climbed by gate 2's z offset and size
    // (139, doubled), then half a gate up.
    EXPECT_EQ(+objects[3].pos[2], 278 + 600);
}

TEST_F(GateTest, OnlyTheNextGateCountsAndGateOneAfterTwelveEndsTheLap)
{
    gate_createtraininggates();
    const int32_t redraws = panel_initpanels;
    gate_settraininglevel(8);
    EXPECT_EQ(panel_initpanels, redraws + 1) << "the cockpit panel is set up again";
    replayviewmode = 1;
    gate_settraininglevel(8);
    EXPECT_EQ(panel_initpanels, redraws + 1) << "not while a replay is viewed";
    replayviewmode = 0;
    ASSERT_EQ(currentgate, 1);
    move_through(3, -100, 100);
    gate_updatecourseprogress();
    EXPECT_EQ(currentgate, 1) << "gate 3 before gate 2";
    move_through(2, -100, 100);
    gate_updatecourseprogress();
    EXPECT_EQ(currentgate, 2);
    EXPECT_EQ(+mission.gates_passed, 1);
    EXPECT_EQ(+mission.gates_remaining, 11);
    currentgate = 12;
    mission.bonus_points = 77;
    move_through(1, 100, -100);
    gate_updatecourseprogress();
    EXPECT_EQ(currentgate, 1);
    EXPECT_EQ(+mission.bonus_points, 0);
    EXPECT_EQ(bonus_countdown_active, 1);
    EXPECT_EQ(MessageLine_Last(), 48);
}

TEST_F(GateTest, EdgeCrossingsBothWaysInsideTheBoxOnly)
{
    gate_createtraininggates();
    gate_settraininglevel(8);
    const struct {
        int32_t before, after, side;
        bool crossed;
    } cases[] = {
        {-100, 100, 0, true},
        {100, -100, 0, true},
        {-100, 0, 0, true},      // ends on the plane
        {-100, -1, 0, false},    // stops short of it
        {50, 300, 0, false},     // both beyond
        {-100, 100, GATE_EDGE_BOX, true},
        {-100, 100, GATE_EDGE_BOX + 1, false},
        {-100, 100, -GATE_EDGE_BOX - 1, false},
    };
    for (const auto& c : cases) {
        move_through(2, c.before, c.after, c.side);
        EXPECT_EQ(gate_checkgateedge(2), c.crossed) << c.before << " " << c.after << " " << c.side;
    }
    EXPECT_FALSE(gate_checkgateedge(0));
    EXPECT_FALSE(gate_checkgateedge(13));
}

TEST_F(GateTest, ComponentSettingsByTypeAndLevel)
{
    const std::vector<uint16_t> types = {1, 2, 5, 17, 18, 19};
    install(98, gate_shape(types));
    install(99, gate_shape(types));
    gate_createtraininggates();
    struct Want {
        uint8_t state, budget;
    };
    const struct {
        uint8_t level;
        Want w[6];
    } cases[] = {
        {1, {{2, 255}, {2, 0}, {0, 2}, {2, 0}, {2, 0}, {2, 0}}},
        {2, {{2, 255}, {2, 0}, {0, 4}, {0, 6}, {2, 0}, {2, 0}}},
        {3, {{2, 255}, {0, 72}, {0, 6}, {0, 9}, {2, 0}, {2, 0}}},
        {5, {{2, 255}, {0, 120}, {0, 10}, {0, 15}, {0, 255}, {2, 0}}},
        {7, {{2, 255}, {0, 168}, {0, 14}, {0, 21}, {0, 255}, {0, 255}}},
        {11, {{2, 255}, {0, 255}, {0, 22}, {0, 33}, {0, 255}, {0, 255}}},  // 264 held at 255
    };
    for (const auto& c : cases) {
        for (int32_t j = 0; j < 6; ++j) {
            crafts[2].component_angle[j] = 9;
            crafts[2].component_budget[j] = 255;
        }
        gate_settraininglevel(c.level);
        for (int32_t j = 0; j < 6; ++j) {
            EXPECT_EQ(crafts[2].component_state[j], c.w[j].state) << "level " << (int)c.level << " type " << types[j];
            EXPECT_EQ(crafts[2].component_budget[j], c.w[j].budget) << "level " << (int)c.level << " type " << types[j];
            // Gate 1: every component shown, only the type-1 one with a budget.
            EXPECT_EQ(crafts[1].component_state[j], 2);
            EXPECT_EQ(crafts[1].component_budget[j], j == 0 ? 255 : 0);
        }
    }
}

// On the VEK95 logic the lap's targets (types 2 and 17, their explosions enabled) take
// shots: a target whose budget is spent is destroyed and counts (50 points, 2 seconds);
// the type-1 frame takes nothing and the gate itself no damage.
TEST_F(GateTest, ClassicTargetsTakeShotsAndCount)
{
    const std::vector<uint16_t> types = {1, 2, 17};
    install(98, gate_shape(types));
    install(99, gate_shape(types));
    gate_createtraininggates();
    gate_settraininglevel(5);
    timeleft.minutes = 2;
    timeleft.seconds = 59;
    mission.score = 1000;
    ASSERT_EQ(crafts[2].component_budget[1], 120);
    ASSERT_EQ(crafts[2].component_budget[2], 15);
    const int16_t shield = crafts[2].shield[0];
    VekObject& shot = objects[40];
    shot.species = 137;
    shot.genus = 6;
    shot.owner = 0;
    // 1904 = 119 units: the type-2 target keeps 1 of its 120.
    shot.weight = 1904;
    collide_damagecraft(2, 2, 40, 0);
    EXPECT_EQ(crafts[2].component_budget[1], 1);
    EXPECT_EQ(crafts[2].component_state[1], 0);
    EXPECT_EQ(+mission.targets_hit, 0);
    collide_damagecraft(2, 2, 40, 0);
    EXPECT_EQ(crafts[2].component_budget[1], 0);
    EXPECT_EQ(crafts[2].component_state[1], 2);
    EXPECT_EQ(+mission.targets_hit, 1);
    EXPECT_EQ(mission.score, 1050);
    EXPECT_EQ(+timeleft.minutes, 3);
    EXPECT_EQ(+timeleft.seconds, 1);
    collide_damagecraft(2, 3, 40, 0);  // the type-17 target of 15
    EXPECT_EQ(crafts[2].component_state[2], 2);
    EXPECT_EQ(+mission.targets_hit, 2);
    collide_damagecraft(2, 1, 40, 0);  // the frame
    EXPECT_EQ(crafts[2].component_state[0], 2);
    EXPECT_EQ(crafts[2].component_budget[0], 255);
    EXPECT_EQ(+mission.targets_hit, 2);
    EXPECT_EQ(crafts[2].damage, 0);
    EXPECT_EQ(crafts[2].shield[0], shield);
}

TEST_F(GateTest, TimersReloadAsOftenAsNeededAndTurnTheirComponents)
{
    const std::vector<uint16_t> types = {17, 2, 18, 19, 5};
    install(98, gate_shape(types));
    install(99, gate_shape(types));
    gate_createtraininggates();
    const struct {
        uint8_t level;
        int32_t add[5];
    } cases[] = {
        // Level 6: periods 14, 14 and level 5's 16; 30 ticks below 0 -> 3, 3, 2 reloads.
        {6, {3, 3, 2, 2, 0}},
        {5, {2, 2, 0, 0, 0}},   // 16, 16, 20: 2, 2, 2; type 2 from level 4, 18/19 from 6
        {3, {2, 0, 0, 0, 0}},   // 24 each: 2 reloads; only type 17
        {25, {5, 5, 5, 5, 0}},  // past the table: level 19's 6 -> 5 reloads each
    };
    for (const auto& c : cases) {
        mission.training_level = c.level;
        for (int16_t& t : gatetimer) t = 0;
        for (int32_t j = 0; j < 5; ++j) crafts[3].component_angle[j] = 250;
        frameticks = 30;
        gate_updategateanimations();
        for (int32_t j = 0; j < 5; ++j) {
            EXPECT_EQ(crafts[3].component_angle[j], (uint8_t)(250 + c.add[j])) << "level " << (int)c.level << " j " << j;
        }
    }
    mission.training_level = 6;
    gatetimer[0] = 0;
    frameticks = 30;
    gate_updategateanimations();
    EXPECT_EQ(gatetimer[0], 12);
}

TEST_F(GateTest, TheCountdownTurnsTwentySecondsIntoTwoHundredPointsThenTheNextLevel)
{
    gate_createtraininggates();
    gate_settraininglevel(8);
    mission.score = 70000;
    timeleft.minutes = 0;
    timeleft.seconds = 20;
    auto* state = static_cast<VekBonusCountdownState*>(VekBonusCountdown_Begin());
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(bonus_countdown_active, 1);
    // Too little time gathered: it waits.
    state->accumulated = 0;
    gate_updategateanimations();
    EXPECT_EQ(+state->wait, 1);
    EXPECT_EQ(+timeleft.seconds, 20);
    for (int32_t i = 0; i < 20; ++i) {
        state->accumulated = 4;
        gate_updategateanimations();
        EXPECT_EQ(+state->wait, 0);
        EXPECT_EQ(+state->accumulated, 0);
    }
    EXPECT_EQ(+timeleft.seconds, 0);
    EXPECT_EQ(+mission.bonus_points, 200);
    EXPECT_EQ(+mission.score, 70200);
    EXPECT_EQ(+mission.training_level, 8);
    gate_updategateanimations();
    EXPECT_EQ(+mission.training_level, 9);
    EXPECT_EQ(+timeleft.minutes, 0);
    EXPECT_EQ(+timeleft.seconds, 55);
    EXPECT_EQ(bonus_countdown_active, 0);
    EXPECT_EQ(MessageLine_Last(), 49);
    EXPECT_EQ(argtable[0], 200);
}

// The lap's count shows its time and points whatever text window the last text left
// behind (a cockpit number's box, which would hide them): at their places for the
// screen's size, inside a window of the whole screen, with the drop shadow.
TEST_F(GateTest, TheBonusReadOutSetsItsOwnTextWindow)
{
    struct Drawn {
        char c;
        int16_t x, y;
        bool inside;
        uint8_t drop;
    };
    static std::vector<Drawn> drawn;
    void (*const keep_outchar)(uint8_t) = outchar;
    const uint16_t keep_resolution = flightResolution, keep_width = screenXRes, keep_height = screenYRes;
    const VekFlightTextState keep_text = festring_state;
    outchar = [](uint8_t c) {
        const VekFlightTextState& t = festring_state;
        const bool inside = t.cursor_x >= t.left && t.cursor_x < t.right && t.cursor_y >= t.top && t.cursor_y < t.bottom;
        drawn.push_back(Drawn{(char)c, t.cursor_x, t.cursor_y, inside, t.drop});
        festring_state.cursor_x = (int16_t)(t.cursor_x + 8);
    };
    const struct {
        uint16_t mode, width, height;
        int16_t y, time_x, points_x;
    } cases[] = {{19, 320, 200, 190, 200, 255}, {257, 640, 480, 456, 360, 465}};
    replayviewmode = 1;  // no cockpit update after it
    for (const auto& c : cases) {
        flightResolution = c.mode;
        screenXRes = c.width, screenYRes = c.height;
        festring_setbound(565, 288, 582, 297);
        festring_state.drop = 0;
        timeleft.minutes = 0, timeleft.seconds = 57;
        mission.bonus_points = 10;
        drawn.clear();
        gate_updatebonuspoints();
        std::string text;
        for (const Drawn& d : drawn) {
            text += d.c;
            EXPECT_TRUE(d.inside) << c.mode << ": '" << d.c << "' at " << d.x << "," << d.y;
            EXPECT_EQ(d.y, c.y) << c.mode;
            EXPECT_EQ(d.drop, 1) << c.mode;
        }
        EXPECT_EQ(text, "00:5700010") << c.mode;
        ASSERT_EQ(drawn.size(), 10u);
        EXPECT_EQ((std::vector<int>{drawn[0].x, drawn[5].x}), (std::vector<int>{c.time_x, c.points_x})) << c.mode;
    }
    replayviewmode = 0;
    outchar = keep_outchar;
    flightResolution = keep_resolution;
    screenXRes = keep_width, screenYRes = keep_height;
    festring_state = keep_text;
}

TEST_F(GateTest, AMinuteLeftCountsDownThroughTheMinute)
{
    gate_createtraininggates();
    timeleft.minutes = 1;
    timeleft.seconds = 0;
    auto* state = static_cast<VekBonusCountdownState*>(VekBonusCountdown_Begin());
    ASSERT_NE(state, nullptr);
    state->accumulated = 4;
    gate_updategateanimations();
    EXPECT_EQ(+timeleft.minutes, 0);
    EXPECT_EQ(+timeleft.seconds, 59);
}

TEST_F(GateTest, HistoryKeepsTheFourLatestPreviousPositionsNewestFirst)
{
    VekObject& p = objects[0];
    for (int32_t i = 1; i <= 5; ++i) {
        p.prev_pos[0] = 10 * i;
        p.prev_pos[1] = 20 * i;
        p.prev_pos[2] = 30 * i;
        p.heading = (uint16_t)(100 * i);
        p.pitch = (uint16_t)(200 * i);
        p.roll = (uint16_t)(300 * i);
        gate_savegatelastpos();
    }
    for (int32_t k = 0; k < GATE_HISTORY; ++k) {
        const int32_t i = 5 - k;
        EXPECT_EQ(gatepreviousx[k], 10 * i);
        EXPECT_EQ(gatepreviousy[k], 20 * i);
        EXPECT_EQ(gatepreviousz[k], 30 * i);
        EXPECT_EQ(gatepreviousheading[k], 100 * i);
        EXPECT_EQ(gatepreviouspitch[k], 200 * i);
        EXPECT_EQ(gatepreviousroll[k], 300 * i);
    }
    p.speed = 500;
    crafts[0].throttle = 0x8000;
    gate_restoreplayer();
    EXPECT_EQ(+p.pos[0], 20);
    EXPECT_EQ(+p.prev_pos[2], 60);
    EXPECT_EQ(+p.heading, 200);
    EXPECT_EQ(+p.speed, 0);
    EXPECT_EQ(+crafts[0].throttle, 0);
}

}  // namespace

namespace {

// The gate the course is drawn against and the one after it are drawn whole (passed
// ones marked); gate 1 follows gate 12. Every other gate only names itself + 0x7000.
TEST_F(GateTest, DrawingWholeGatesFollowsTheReferenceAroundTheCourse)
{
    gate_createtraininggates();
    const struct {
        int16_t current;
        uint16_t slot;
        bool whole;
    } cases[] = {{12, 12, true}, {12, 1, true}, {12, 2, false}, {12, 11, false},
                 {3, 3, true}, {3, 4, true}, {3, 2, false}, {3, 5, false}};
    for (const auto& c : cases) {
        currentgate = c.current;
        bluetarget = 0xFFFF;
        parentobject = 0;
        gate_drawtraininggate(c.slot);
        if (c.whole) {
            EXPECT_NE(parentobject, c.slot + 0x7000) << c.current << " " << c.slot;
            EXPECT_EQ(bluetarget, c.slot < c.current ? c.slot : 0xFFFF) << c.current << " " << c.slot;
        } else {
            EXPECT_EQ(parentobject, c.slot + 0x7000) << c.current << " " << c.slot;
            EXPECT_EQ(bluetarget, 0xFFFF);
        }
    }
}

}  // namespace

namespace {

class GateModelTest : public GateTest {
protected:
    void SetUp() override
    {
        GateTest::SetUp();
        VekFlightProfile p = FlightTime_Profile(1, 0);
        VekProfile_SetFlight(&p);
        modelmesh_Reset();
        // Raw boxes: gate A y up to 40, z from -30; gate B y up to 25, z -20..60. The
        // model views' y extents: 100 and 70.
        model(98, {-10, -5, -30, 10, 40, 5}, 100.0f);
        model(99, {-10, -5, -20, 10, 25, 60}, 70.0f);
    }
    void TearDown() override
    {
        VekFlightProfile p = FlightTime_Profile(0, 0);
        VekProfile_SetFlight(&p);
        modelmesh_Reset();
        species_table[98].shape_handle = species_table[99].shape_handle = 0;
        species_table[98].load_flags = species_table[99].load_flags = 0;
        GateTest::TearDown();
    }
    void model(uint8_t s, const std::vector<float>& box, float view_y)
    {
        species_table[s].load_flags |= 1;
        species_table[s].shape_handle = 7;
        OptTree& t = trees_[s - 98];
        t.top(t.verts(box));
        store.native[s] = t.opt();
        store.model(s).view.box_min[1] = 0.0f;
        store.model(s).view.box_max[1] = view_y;
    }
    FakeModelStore store;
    OptTree trees_[2];
};

// Gate A sits its top (40) ahead of the course start and moves the course on by its
// view's y size (100); gate B drops by its lowest z less A's (10), sits its top (25)
// ahead, and moves the course on by 70 - 30 and up by 80 - 30. Products are not doubled.
TEST_F(GateModelTest, TheCourseIsMeasuredFromTheModelBoundsUndoubled)
{
    gate_createtraininggates();
    fview_calcrotatemove(0x4000, 0, nullptr);
    fview_calcrotateorient(0, 0, nullptr);
    const int32_t f1 = craftf2, u2 = craftU3;
    const int32_t p = (f1 * 100) >> 15;
    EXPECT_EQ(+objects[1].pos[1], -((f1 * -40) >> 15));
    EXPECT_EQ(+objects[1].pos[2], 0);
    EXPECT_EQ(+objects[2].pos[1], p - ((f1 * -25) >> 15));
    EXPECT_EQ(+objects[2].pos[2], -((u2 * 10) >> 15));
    // Gate 3 (straight up) after gate B's climb of (80 - 30) and run of (70 - 30).
    const int32_t climb = (u2 * 50) >> 15, run = (f1 * 40) >> 15;
    EXPECT_EQ(+objects[3].pos[1], p + run);
    EXPECT_EQ(+objects[3].pos[2], climb + 40);
}

}  // namespace

namespace {

// On the VEK98 logic the collision test's reference gate and the one after it are drawn
// whole through the flight model service, and every gate draws its first type-1 mesh
// (else its last) on its own.
TEST_F(GateModelTest, TheVek98PictureDrawsWholeGatesAndOneMesh)
{
    for (int32_t t : {4, 1, 1}) store.add_mesh(98, t);
    for (int32_t t : {4, 5, 2}) store.add_mesh(99, t);
    gate_createtraininggates();
    currentgate = 5;
    const struct {
        uint16_t reference, slot;
        uint32_t whole;
        int32_t mesh;
    } cases[] = {{12, 12, 1, 1}, {12, 1, 1, 1}, {12, 2, 0, 1}, {3, 4, 1, 1}, {3, 3, 1, 1}};
    for (const auto& c : cases) {
        FlightModel_ResetRequests();
        gate_setrenderreferenceobject(c.reference);
        gate_drawtraininggate(c.slot);
        const VekFlightModelRequests* r = FlightModel_Requests();
        EXPECT_EQ(r->objects, c.whole) << c.reference << " " << c.slot;
        EXPECT_EQ(r->meshes, 1u);
        EXPECT_EQ(r->last, &objects[c.slot]);
        EXPECT_EQ(r->last_mesh, objects[c.slot].species == 98 ? 1 : 2) << c.slot;
    }
    FlightModel_ResetRequests();
}

}  // namespace
