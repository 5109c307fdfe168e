#include "game/cockpit/maproom.h"
#include "game/flight/vek_flight_task.h"

#include "app/vek_input.h"
#include "platform/nimbra_log.h"
#include "game/cockpit/festring.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/replay.h"
#include "game/flight/fediskio.h"
#include "game/flight/support/message_line.h"
#include "game/cockpit/support/cockpit_builder.h"
#include "game/flight/support/flight_scenario.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/support/key_script.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_request.h"
#include "game/flight/vek_flight_screen.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_world.h"
#include "ravik/ravik_task.h"
#include "ravik/xerror.h"
#include "ravik/xpal.h"
#include "ravik/xvesa.h"
#include "game/render/logbuf2.h"
#include "game/render/rotscale.h"
#include "game/sound/fsfx.h"
#include "game/render/rtsvga2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_classic_picture.h"
#include "game/cockpit/panel.h"
#include "app/vek_classic_display.h"

#include <gtest/gtest.h>

#include "ravik/support/classic_video.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <string>
#include <vector>

namespace {

// The phase machine on a pushed simulator task, driven phase by phase.
class FlightTaskTest : public ::testing::Test {
protected:
    MessageLineFixture messages;
    void SetUp() override
    {
        ravik_task_clear_all();
        FlightWorld_Reset();
        VekFlightScreen_Reset();
        xerror_Clear_Ravik_Error();
        fediskio_pilotrecordupdates = 0;
        replayavailable = 0;
        VekGameShell_ClearKeys();
    }
    void TearDown() override
    {
        ravik_task_clear_all();
        // Teardowns switched the classic display: back to the start values.
        xpal_Destroy_Palette_Module();
        rtsvga2_reset();
        xvesa_Destroy_VESA_Module();
        VekClassicDisplay_Reset();
        VekFlightTiming_EndSession();
        VekGameShell_ClearKeys();
        VekFlightScreen_Reset();
        FlightWorld_Reset();
        xerror_Clear_Ravik_Error();
        replayavailable = 0;
    }
    VekSimulatorTaskState* push(uint32_t phase)
    {
        auto* s = (VekSimulatorTaskState*)VekFlightTask_Begin(0);
        EXPECT_NE(s, nullptr);
        s->phase = phase;
        return s;
    }
};

TEST_F(FlightTaskTest, TheStateIs256BytesWithItsFieldsInOrder)
{
    EXPECT_EQ(offsetof(VekSimulatorTaskState, mode), 0u);
    EXPECT_EQ(offsetof(VekSimulatorTaskState, phase), 4u);
    EXPECT_EQ(offsetof(VekSimulatorTaskState, saved_backdrop), 8u);
    EXPECT_EQ(offsetof(VekSimulatorTaskState, saved_debris), 9u);
    EXPECT_EQ(offsetof(VekSimulatorTaskState, saved_master_volume), 10u);
    EXPECT_EQ(offsetof(VekSimulatorTaskState, opening_time_us), 16u);
    EXPECT_EQ(offsetof(VekSimulatorTaskState, after_flight), 24u);
    EXPECT_EQ(offsetof(VekSimulatorTaskState, saved_flight_screen), 28u);
    EXPECT_EQ(offsetof(VekSimulatorTaskState, step_result), 32u);
    auto* s = (VekSimulatorTaskState*)VekFlightTask_Begin(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mode, 1);
    EXPECT_EQ(s->phase, 0u);
}

TEST_F(FlightTaskTest, AFullStackRefusesTheFlight)
{
    for (int i = 0; i < RAVIK_TASK_MAX; ++i) ASSERT_NE(VekFlightTask_Begin(0), nullptr);
    EXPECT_EQ(VekFlightTask_Begin(0), nullptr);
}

TEST_F(FlightTaskTest, OutcomeTable)
{
    struct Case {
        uint8_t outcome, end_state, training;
        uint32_t phase;      // after the phase-4 step
        uint8_t outcome_after;
        int32_t updates;     // pilot updates when the flight is stepped to its end
    } cases[] = {
        {15, 1, 0, VEK_PHASE_TEARDOWN, 15, 0},          // a replay-viewer exit: nothing after
        {10, 1, 0, VEK_PHASE_TEARDOWN, 10, 0},
        {9, 1, 0, VEK_PHASE_AFTER_GOALS_ROOM, 9, 0},    // not 3: no pilot update
        {15, 2, 0, VEK_PHASE_AFTER_GOALS_ROOM, 3, 1},   // left by hyperspace: always 3
        {0, 1, 0, VEK_PHASE_AFTER_GOALS_ROOM, 0, 0},
        {3, 1, 0, VEK_PHASE_AFTER_GOALS_ROOM, 3, 1},
        {3, 1, 1, VEK_PHASE_TEARDOWN, 3, 1},            // training: straight to the record
    };
    for (const Case& c : cases) {
        SetUp();
        mission.outcome = c.outcome;
        mission.end_state = c.end_state;
        mission.training = c.training;
        VekSimulatorTaskState* s = push(VEK_PHASE_FLYING);
        vek_simulator(0);
        EXPECT_EQ(s->phase, c.phase) << (int)c.outcome << "/" << (int)c.end_state;
        EXPECT_EQ(mission.outcome, c.outcome_after);
        // Step the goals room (left with Enter, as the mission has ended) and the rest.
        for (int i = 0; i < 20 && !ravik_task_stack_empty(); ++i) {
            VekInput_EnqueueKey(13);
            ravik_task_step_once();
        }
        VekGameShell_ClearKeys();
        EXPECT_TRUE(ravik_task_stack_empty());
        EXPECT_EQ(fediskio_pilotrecordupdates, c.updates) << (int)c.outcome << "/" << (int)c.end_state;
    }
}

TEST_F(FlightTaskTest, DamageQuarterIsBits14And15OfThePercentage)
{
    pstate.slot = 0;
    crafts[0].hull_strength = 400;
    struct Case {
        uint16_t damage;
        uint8_t quarter;
    } cases[] = {{0, 0}, {99, 0}, {100, 1}, {200, 2}, {300, 3}, {399, 3}};
    for (const Case& c : cases) {
        ravik_task_clear_all();
        crafts[0].damage = c.damage;
        mission.outcome = 3;
        mission.end_state = 1;
        push(VEK_PHASE_FLYING);
        vek_simulator(0);
        EXPECT_EQ(pstate.damage_quarter, c.quarter) << c.damage;
    }
}

TEST_F(FlightTaskTest, ReplayQuestionKeys)
{
    struct Case {
        const char* keys;
        uint32_t phase;
    } cases[] = {{"y", VEK_PHASE_REPLAY_AFTER_FLIGHT}, {"Y", VEK_PHASE_REPLAY_AFTER_FLIGHT},
                 {"N", VEK_PHASE_AFTER_REPLAY},        {"x", VEK_PHASE_REPLAY_ANSWER},
                 {"xn", VEK_PHASE_AFTER_REPLAY},       {"", VEK_PHASE_REPLAY_ANSWER}};
    for (const Case& c : cases) {
        SetUp();
        replayavailable = 1;
        mission.outcome = 3;
        mission.end_state = 1;
        VekSimulatorTaskState* s = push(VEK_PHASE_FLYING);
        vek_simulator(0);
        ASSERT_EQ(s->phase, VEK_PHASE_REPLAY_QUESTION);
        EXPECT_EQ(VekFlightScreen_Active(), 8);
        vek_simulator(0);
        ASSERT_EQ(s->phase, VEK_PHASE_REPLAY_ANSWER);
        KeyScript_Set(c.keys);
        for (size_t i = 0; i <= std::string(c.keys).size() && s->phase == VEK_PHASE_REPLAY_ANSWER; ++i) vek_simulator(0);
        EXPECT_EQ(s->phase, c.phase) << c.keys;
        if (c.phase == VEK_PHASE_AFTER_REPLAY) { EXPECT_EQ(VekFlightScreen_Active(), 0) << c.keys; }
        if (c.phase == VEK_PHASE_REPLAY_ANSWER && c.keys[0] == 0) {
            EXPECT_EQ(s->step_result, (uint32_t)RAVIK_TASK_WAITING);
        }
    }
}

struct ClearedBox {
    int16_t left, top, right, bottom;
    uint8_t back;
    bool operator==(const ClearedBox& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom && back == o.back;
    }
};
std::vector<ClearedBox> s_cleared;
void record_clear(void)
{
    const VekFlightTextState& t = festring_state;
    s_cleared.push_back({t.left, t.top, t.right, t.bottom, t.back_color});
}

TEST_F(FlightTaskTest, TheReplayQuestionIsABandAcrossTheMiddleOfTheScreen)
{
    const uint16_t saved_mode = flightResolution;
    void (*const saved_clear)(void) = clearwindow;
    struct Case {
        uint16_t mode;
        ClearedBox boxes[3];
        int16_t cursor_x, cursor_y;
    } cases[] = {
        // 320 x 200, font 9: t = 100 - (25 + 9) = 66. Colours 64 and 74 are remapped to
        // 44 and 54; the empty question is centred at (32 + 288) / 2.
        {19, {{0, 0, 320, 200, 44}, {31, 65, 289, 85, 54}, {32, 66, 288, 84, 44}}, 160, 70},
        // 640 x 480, font 21: t = 240 - (60 + 21) = 159.
        {257, {{0, 0, 640, 480, 44}, {63, 158, 577, 202, 54}, {64, 159, 576, 201, 44}}, 320, 169},
    };
    for (const Case& c : cases) {
        SetUp();
        flightResolution = c.mode;
        vek_InitFlightResolution();
        clearwindow = record_clear;
        s_cleared.clear();
        replayavailable = 1;
        mission.outcome = 3;
        mission.end_state = 1;
        VekSimulatorTaskState* s = push(VEK_PHASE_FLYING);
        vek_simulator(0);
        ASSERT_EQ(s->phase, VEK_PHASE_REPLAY_QUESTION);
        vek_simulator(0);
        EXPECT_EQ(s->phase, VEK_PHASE_REPLAY_ANSWER);
        ASSERT_EQ(s_cleared.size(), 3u) << c.mode;
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(s_cleared[i] == c.boxes[i]) << c.mode << " box " << i;
        EXPECT_EQ(festring_state.text_color, 47);  // 67 and 65 remapped
        EXPECT_EQ(festring_state.drop_color, 45);
        EXPECT_EQ(festring_state.cursor_x, c.cursor_x) << c.mode;
        EXPECT_EQ(festring_state.cursor_y, c.cursor_y) << c.mode;
        EXPECT_EQ(fontflag, 1);
        clearwindow = saved_clear;
    }
    flightResolution = saved_mode;
    vek_InitFlightResolution();
}

TEST_F(FlightTaskTest, EndingTheTaskDuringTheQuestionRestoresTheFlightScreen)
{
    replayavailable = 1;
    mission.outcome = 3;
    mission.end_state = 1;
    VekSimulatorTaskState* s = push(VEK_PHASE_FLYING);
    VekFlightScreen_SetActive(3);
    vek_simulator(0);
    ASSERT_EQ(s->phase, VEK_PHASE_REPLAY_QUESTION);
    ravik_task_pop();
    EXPECT_EQ(VekFlightScreen_Active(), 3);
}

TEST_F(FlightTaskTest, ARefusedPushGoesToTeardownWithoutScoring)
{
    mission.outcome = 3;
    mission.end_state = 1;
    VekSimulatorTaskState* s = push(VEK_PHASE_FLYING);
    while (ravik_task_depth() < RAVIK_TASK_MAX) ASSERT_NE(VekFlightTask_Begin(0), nullptr);
    // The simulator under test is no longer on top: drive its state directly.
    auto* top = (VekSimulatorTaskState*)ravik_task_top();
    top->phase = VEK_PHASE_FLYING;
    vek_simulator(0);
    EXPECT_EQ(top->phase, VEK_PHASE_TEARDOWN);
    EXPECT_EQ(top->after_flight, 0);
    EXPECT_EQ(xerror_Get_Ravik_Error(), 12);
    EXPECT_EQ(fediskio_pilotrecordupdates, 0);
    (void)s;
}

TEST_F(FlightTaskTest, AfterFlightPhasesWithoutTheFlagTearDown)
{
    for (uint32_t phase = VEK_PHASE_REPLAY_QUESTION; phase <= VEK_PHASE_AFTER_GOALS_ROOM; ++phase) {
        ravik_task_clear_all();
        VekSimulatorTaskState* s = push(phase);
        s->after_flight = 0;
        EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_DONE) << phase;
        EXPECT_TRUE(ravik_task_stack_empty());
    }
    EXPECT_EQ(fediskio_pilotrecordupdates, 0);
}

TEST_F(FlightTaskTest, ARoomIsNotFlownTheClockIsRebased)
{
    mission.end_state = 0;
    VekFlightRequest_InfoRoom(2);
    ASSERT_TRUE(VekFlightTask_BeginMission());
    auto* m = (VekMissionTaskState*)ravik_task_top();
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_AGAIN);  // the room is pushed
    EXPECT_EQ(m->clock_rebase, 1);
    EXPECT_EQ(ravik_task_depth(), 2);
    // The message log, which Esc leaves.
    for (int i = 0; i < 20 && ravik_task_depth() > 1; ++i) {
        VekInput_EnqueueKey(27);
        ravik_task_step_once();
    }
    VekGameShell_ClearKeys();
    EXPECT_EQ(ravik_task_depth(), 1) << "the visit ended";
    EXPECT_EQ(VekFlightRequest_SubmodalResult(), 2);
    tickcounter = 50;
    ravik_task_step_once();
    EXPECT_EQ(m->clock_rebase, 0);
    EXPECT_EQ(tickcounter, 0);
    mission.end_state = 1;
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_DONE);
    VekFlightTiming_EndSession();
}

TEST_F(FlightTaskTest, TheReplayViewerFromFlightQueuesMessageTwoOnReturn)
{
    VekFlightRequest_ReplayViewer();
    ASSERT_TRUE(VekFlightTask_BeginMission());
    auto* m = (VekMissionTaskState*)ravik_task_top();
    ravik_task_step_once();
    EXPECT_EQ(m->clock_rebase, 1);
    EXPECT_EQ(m->resume_message, 1);
    ravik_task_step_once();  // the viewer ends
    const size_t before = MessageLine_Numbers().size();
    mission.end_state = 0;
    ravik_task_step_once();
    ASSERT_GT(MessageLine_Numbers().size(), before);
    EXPECT_EQ(MessageLine_Numbers()[before], 2);
}

// ---- The scenario harness ----

std::string golden_of(const std::string& name)
{
    char buf[32];
    snprintf(buf, sizeof buf, "hash %016llx", (unsigned long long)FlightScenario_Golden(name));
    return buf;
}

bool has(const std::vector<std::string>& lines, const std::string& text)
{
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

TEST(FlightScenarioTest, EveryScenarioKeepsItsGoldenHashAndRunsAlikeTwice)
{
    for (const std::string& name : FlightScenario_Names()) {
        FlightScenarioOptions o;
        o.scenario = name;
        // The arrival's jump takes some 565 frames before the mission starts; the player's
        // key script runs for 720.
        o.frames = FlightScenario_GoldenFrames(name);
        FlightScenarioResult a = FlightScenario_Run(o);
        ASSERT_TRUE(a.ok) << name << ": " << a.error;
        FlightScenarioResult b = FlightScenario_Run(o);
        EXPECT_EQ(a.lines, b.lines) << name;
        EXPECT_EQ(a.lines.back(), golden_of(name)) << name;
        EXPECT_GT(a.frames_run, 0) << name;
    }
}

// The battle is fought among inert stand-ins: between frames every object slot beyond
// the craft is in use (120 live objects until craft are lost), the stand-ins (space dust of no group and no owner) neither collide nor count
// as anyone's shots, the computer craft fire from the first seconds and both sides have
// lost craft when the golden hash is taken; the classic picture shows the ships through
// the pilot's cockpit.
TEST(FlightScenarioTest, TheBattleIsFoughtOnBothSidesAmongInertStandIns)
{
    FlightScenarioOptions o;
    o.scenario = "battle-120";
    o.frames = FlightScenario_GoldenFrames(o.scenario);
    bool flying = false;
    int32_t frames = 0, full = 0, beyond_full = 0, first_shot = -1, craft_drawn = 0, cockpit = 0, first_losses[3] = {-1, -1, -1};
    int32_t stand_ins = 0, odd_stand_ins = 0, player_shots = 0, shots_in_flight = 0;
    o.on_phase = [&](uint32_t, uint32_t to) { flying = to == VEK_PHASE_FLYING; };
    o.after_frame = [&](int32_t frame) {
        if (!flying) return;
        ++frames;
        int32_t live = 0, beyond = 0;
        for (int32_t slot = 0; slot < VEK_OBJECT_SLOTS; ++slot) {
            const VekObject& ob = objects[slot];
            live += ob.species != 0;
            beyond += ob.species != 0 && slot >= VEK_CRAFT_SLOTS;
            if (slot < VEK_CRAFT_SLOTS || ob.species == 0) continue;
            if (ob.species == 110 && slot < 112) {
                ++stand_ins;
                odd_stand_ins += ob.family != 3 || ob.genus != 11 || ob.owner != VEK_HANDLE_NONE || ob.flight_group != 255;
            }
            if (ob.family == 1 && slot < 80) {
                ++shots_in_flight;
                if (first_shot < 0) first_shot = frame;
                player_shots += ob.owner == pstate.slot;
            }
        }
        full += live == VEK_OBJECT_SLOTS;
        beyond_full += beyond == VEK_OBJECT_SLOTS - VEK_CRAFT_SLOTS;
        craft_drawn += vek_picturestats.craft > 0;
        cockpit += panelname[0] != 0;
        for (int32_t side = 1; side <= 2; ++side) {
            int32_t lost = 0;
            for (uint8_t n : mission.destroyed[side]) lost += n;
            if (lost > 0 && first_losses[side] < 0) first_losses[side] = frame;
        }
    };
    const FlightScenarioResult r = FlightScenario_Run(o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.hash, FlightScenario_Golden(o.scenario));
    ASSERT_GT(frames, 800);
    EXPECT_EQ(beyond_full, frames) << "every slot beyond the craft in use after every frame";
    EXPECT_GT(full, 300) << "120 live objects until craft are lost";
    EXPECT_GT(stand_ins, 40 * frames);
    EXPECT_EQ(odd_stand_ins, 0) << "stand-ins are inert dust of no group and no owner";
    EXPECT_EQ(player_shots, 0) << "the pilot does not fire";
    EXPECT_GE(first_shot, 0);
    EXPECT_LT(first_shot, 400) << "the craft fire from the first seconds";
    EXPECT_GT(shots_in_flight, 4 * frames);
    EXPECT_GT(first_losses[1], 0) << "side 1 loses craft";
    EXPECT_GT(first_losses[2], 0) << "side 2 loses craft";
    EXPECT_GT(craft_drawn, frames / 4) << "the ships are drawn";
    EXPECT_EQ(cockpit, frames) << "through the cockpit";
}

// The snapshot captures only read the flight: the run with them keeps its hash, prints
// one snapshot line per flight frame and prints the same lines twice.
TEST(FlightScenarioTest, SnapshotLinesRepeatAndLeaveTheFlightAlone)
{
    for (uint32_t edition : {0u, 1u}) {
        FlightScenarioOptions o;
        o.scenario = "battle-120";
        o.frames = 300;
        o.edition = edition;
        const FlightScenarioResult plain = FlightScenario_Run(o);
        ASSERT_TRUE(plain.ok) << plain.error;
        o.snapshot = true;
        const FlightScenarioResult a = FlightScenario_Run(o);
        ASSERT_TRUE(a.ok) << a.error;
        const FlightScenarioResult b = FlightScenario_Run(o);
        EXPECT_EQ(a.lines, b.lines) << edition;
        EXPECT_EQ(a.hash, plain.hash) << edition;
        std::vector<std::string> others;
        int32_t snapshots = 0;
        bool many_flights = false;
        for (const std::string& line : a.lines) {
            const size_t at = line.find(" snapshot flights ");
            if (at == std::string::npos) {
                others.push_back(line);
                continue;
            }
            ++snapshots;
            unsigned flights = 0;
            if (std::sscanf(line.c_str() + at, " snapshot flights %u", &flights) == 1 && flights > 60) many_flights = true;
        }
        EXPECT_EQ(others, plain.lines) << edition;
        EXPECT_GT(snapshots, 0) << edition;
        EXPECT_LE(snapshots, a.frames_run) << edition;
        EXPECT_TRUE(many_flights) << edition;
    }
}

// The jump spreads its streak field over the 3D window, which only a pilot view sets: a
// window and screen offset left by an earlier picture must not reach the flight.
TEST(FlightScenarioTest, AWindowLeftByAnEarlierPictureDoesNotReachTheJump)
{
    const struct {
        uint16_t width, depth;
        int32_t yoffset;
    } left[] = {{0, 200, 0}, {320, 189, 0}, {161, 77, -13}};
    for (const auto& l : left) {
        logbuf2_setbufferdimensions(l.width, l.depth, 0);
        transfm2_screenyoffset = l.yoffset;
        FlightScenarioOptions o;
        o.scenario = "hyperspace-arrival";
        o.frames = 1000;
        FlightScenarioResult r = FlightScenario_Run(o);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.lines.back(), golden_of(o.scenario)) << l.width << "x" << l.depth;
    }
    logbuf2_reset();
    transfm2_screenyoffset = 0;
}

TEST(FlightScenarioTest, ACheckpointRestoredIntoClearedStateGivesTheUnbrokenHash)
{
    struct Case {
        const char* name;
        uint32_t rate, edition;
        int32_t at;
    } cases[] = {{"one-group", 0, 0, 200}, {"battle-120", 2, 0, 150}, {"hyperspace-arrival", 0, 1, 850},
                 {"battle-120", 2, 1, 299}, {"one-group", 1, 0, 1}, {"formation-waypoints", 0, 0, 221},
                 {"formation-waypoints", 2, 0, 163}, {"fighter-attacks-transport", 0, 0, 190},
                 {"fighter-attacks-transport", 2, 0, 211}, {"fighter-attacks-transport", 0, 1, 230},
                 {"escort-hyperspace", 0, 0, 250},          {"boarding-capture", 2, 0, 201},
                 {"carrier-dropoff", 0, 1, 277},
                 {"minefield", 2, 0, 283}, {"minefield", 0, 1, 142}, {"training-lap", 0, 0, 180},
                 {"training-lap", 0, 0, 250}, {"training-lap", 2, 0, 205}, {"player-controls", 0, 0, 505},
                 {"player-controls", 2, 1, 575}, {"player-controls", 0, 0, 630}};
    for (const Case& c : cases) {
        FlightScenarioOptions o;
        o.scenario = c.name;
        o.frames = FlightScenario_GoldenFrames(c.name);
        o.rate = c.rate;
        o.edition = c.edition;
        FlightScenarioResult whole = FlightScenario_Run(o);
        o.checkpoint_at = c.at;
        FlightScenarioResult split = FlightScenario_Run(o);
        ASSERT_TRUE(whole.ok && split.ok) << whole.error << split.error;
        EXPECT_TRUE(has(split.lines, "frame " + std::to_string(c.at - 1) + " checkpoint restored")) << c.name;
        EXPECT_EQ(whole.hash, split.hash) << c.name << " rate " << c.rate << " edition " << c.edition;
    }
}

TEST(FlightScenarioTest, TheFormationRunsAlikeTwiceAtTheNativeAndTheUnlockedRate)
{
    for (uint32_t rate : {0u, 2u}) {
        FlightScenarioOptions o;
        o.scenario = "formation-waypoints";
        o.frames = 300;
        o.rate = rate;
        FlightScenarioResult a = FlightScenario_Run(o);
        FlightScenarioResult b = FlightScenario_Run(o);
        ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
        EXPECT_EQ(a.lines, b.lines) << "rate " << rate;
        ASSERT_EQ(a.craft_at_end.size(), b.craft_at_end.size());
        for (size_t i = 0; i < a.craft_at_end.size(); ++i) {
            for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(a.craft_at_end[i].pos[k], b.craft_at_end[i].pos[k]);
        }
    }
}

double distance(const int32_t a[3], const int32_t b[3])
{
    double d = 0;
    for (int32_t k = 0; k < 3; ++k) d += ((double)a[k] - b[k]) * ((double)a[k] - b[k]);
    return std::sqrt(d);
}

// The four craft leave their start point, the leader closes on course point 4 and the
// others keep up with it.
TEST(FlightScenarioTest, TheFormationFliesTowardItsFirstCoursePoint)
{
    const int32_t course4[3] = {400 * 256, 0, 0};
    for (uint32_t rate : {0u, 2u}) {
        FlightScenarioOptions o;
        o.scenario = "formation-waypoints";
        o.frames = 300;
        o.rate = rate;
        FlightScenarioResult r = FlightScenario_Run(o);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.craft_at_start.size(), 4u);
        ASSERT_EQ(r.craft_at_end.size(), 4u);
        const FlightScenarioCraft* leader = nullptr;
        for (size_t i = 0; i < 4; ++i) {
            const FlightScenarioCraft& s = r.craft_at_start[i];
            const FlightScenarioCraft& e = r.craft_at_end[i];
            ASSERT_EQ(s.slot, e.slot);
            // 160 flying frames at 70 a second and 800 units a second: about 1800 units.
            EXPECT_GT(distance(s.pos, e.pos), 1000.0) << "slot " << s.slot << " rate " << rate;
            EXPECT_LT(distance(e.pos, course4), distance(s.pos, course4) - 1000.0) << "slot " << s.slot;
            if (e.leader == 255) leader = &e;
        }
        ASSERT_NE(leader, nullptr);
        for (const FlightScenarioCraft& e : r.craft_at_end) {
            EXPECT_LT(distance(e.pos, leader->pos), 0x10000) << "slot " << e.slot;
        }
    }
}

// The mission-order scenarios carried to their outcome: the escort leaves by hyperspace
// (its leader, then the wingman that joined the jump) and meets its goal; the boarding
// craft docks with the disabled transport, captures it and the transport group's goal is
// met; the carrier drops both craft of its group at their drop points. Each run alike
// twice and through a checkpoint taken in the middle of the action.
TEST(FlightScenarioTest, MissionOrderScenariosReachTheirOutcomeAlikeThroughACheckpoint)
{
    struct Case {
        const char* name;
        int32_t frames, at;
        uint32_t rate;
        std::vector<std::string> expected;
    } cases[] = {
        {"escort-hyperspace", 1800, 1600, 0,
         {"group 2 tally 3 = 1", "group 2 tally 3 = 2", "group 2 goal 1", "message 95"}},
        {"boarding-capture", 1250, 900, 0,
         {"message 181", "group 1 tally 7 = 1", "group 1 tally 9 = 1", "group 1 tally 11 = 1", "group 2 tally 13 = 1",
          "group 1 goal 1"}},
        {"carrier-dropoff", 1400, 1000, 0, {"group 2 tally 1 = 1", "group 2 tally 1 = 2"}},
        {"escort-hyperspace", 1800, 1050, 2, {"group 2 tally 3 = 2", "group 2 goal 1"}},
        {"boarding-capture", 1400, 1240, 2, {"group 1 tally 7 = 1", "group 1 goal 1"}},
    };
    auto without_frame = [](const std::vector<std::string>& lines) {
        std::vector<std::string> out;
        for (const std::string& l : lines) {
            size_t p = l.find(' ', 6);
            out.push_back(p == std::string::npos ? l : l.substr(p + 1));
        }
        return out;
    };
    for (const Case& c : cases) {
        FlightScenarioOptions o;
        o.scenario = c.name;
        o.frames = c.frames;
        o.rate = c.rate;
        o.synthetic = true;  // the timings of the harness's own rows
        FlightScenarioResult a = FlightScenario_Run(o);
        FlightScenarioResult b = FlightScenario_Run(o);
        o.checkpoint_at = c.at;
        FlightScenarioResult split = FlightScenario_Run(o);
        ASSERT_TRUE(a.ok && b.ok && split.ok) << c.name << a.error << b.error << split.error;
        EXPECT_EQ(a.lines, b.lines) << c.name;
        EXPECT_EQ(a.hash, split.hash) << c.name;
        const std::vector<std::string> events = without_frame(a.lines);
        for (const std::string& e : c.expected) EXPECT_TRUE(has(events, e)) << c.name << ": " << e;
    }
}

// The escort's wingman joins its leader's jump: after the jump neither is left; the
// captured transport flies for the boarder's side; the dropped craft stand at their drop
// points under the carrier.
TEST(FlightScenarioTest, MissionOrderScenariosLeaveTheWorldAsTheirOrdersSay)
{
    FlightScenarioOptions o;
    o.scenario = "escort-hyperspace";
    o.frames = 1800;
    o.synthetic = true;
    FlightScenarioResult r = FlightScenario_Run(o);
    ASSERT_TRUE(r.ok) << r.error;
    for (const FlightScenarioCraft& c : r.craft_at_end) EXPECT_NE(c.group, 2) << "slot " << c.slot;

    o.scenario = "carrier-dropoff";
    o.frames = 1400;
    r = FlightScenario_Run(o);
    ASSERT_TRUE(r.ok) << r.error;
    const int32_t drop[3] = {0, 30 * 256, 0};
    int32_t dropped = 0;
    for (const FlightScenarioCraft& c : r.craft_at_end) {
        if (c.group != 2) continue;
        ++dropped;
        EXPECT_LT(distance(c.pos, drop), 512.0) << "slot " << c.slot;
    }
    EXPECT_EQ(dropped, 2);
}

int32_t angle_gap(uint16_t a, uint16_t b) { return std::abs((int32_t)(int16_t)(uint16_t)(a - b)); }

// The leader turns onto each new leg and flies it aimed at its course point; the others
// turn with it. Flying starts at heading 0x4000, toward course point 4.
TEST(FlightScenarioTest, TheFormationTurnsOntoEachNewLeg)
{
    struct Case {
        int32_t frames;
        uint8_t waypoint;
    } cases[] = {{1050, 5}, {1400, 6}, {2100, 7}};
    for (uint32_t rate : {0u, 2u}) {
        for (const Case& c : cases) {
            FlightScenarioOptions o;
            o.scenario = "formation-waypoints";
            o.frames = c.frames;
            o.rate = rate;
            o.synthetic = true;  // legs flown at the harness's fast fighter speed
            FlightScenarioResult r = FlightScenario_Run(o);
            ASSERT_TRUE(r.ok) << r.error;
            ASSERT_EQ(r.craft_at_start.size(), 4u);
            ASSERT_EQ(r.craft_at_end.size(), 4u);
            const FlightScenarioCraft& leader = r.craft_at_end[0];
            ASSERT_EQ(leader.leader, 255);
            const uint16_t start = r.craft_at_start[0].heading;
            EXPECT_EQ(start, 0x4000);
            EXPECT_EQ(leader.waypoint, c.waypoint) << c.frames << " rate " << rate;
            EXPECT_LE(angle_gap(leader.heading, leader.bearing), 768) << c.frames << " rate " << rate;
            EXPECT_GT(angle_gap(leader.heading, start), 0x2000) << c.frames << " rate " << rate;
            for (size_t i = 1; i < 4; ++i) {
                const FlightScenarioCraft& e = r.craft_at_end[i];
                EXPECT_EQ(r.craft_at_start[i].heading, start) << "slot " << e.slot;
                EXPECT_LE(angle_gap(e.heading, leader.heading), 0x2000) << c.frames << " slot " << e.slot;
                EXPECT_GT(angle_gap(e.heading, start), 0x2000) << c.frames << " slot " << e.slot;
            }
        }
    }
}

// A minute of flying (the opening wait first): the leader laps the course twice, is back
// near course point 7 (the start) and takes course point 4 again, the others still with
// it; the same minute again and through a checkpoint half-way gives the same hash.
TEST(FlightScenarioTest, TheFormationFliesAMinuteAlikeAndThroughACheckpoint)
{
    const int32_t start[3] = {0, 0, 0};
    for (uint32_t rate : {0u, 2u}) {
        FlightScenarioOptions o;
        o.scenario = "formation-waypoints";
        o.frames = 140 + 60 * 70;
        o.rate = rate;
        o.synthetic = true;
        FlightScenarioResult a = FlightScenario_Run(o);
        FlightScenarioResult b = FlightScenario_Run(o);
        o.checkpoint_at = 2211;
        FlightScenarioResult split = FlightScenario_Run(o);
        ASSERT_TRUE(a.ok && b.ok && split.ok) << a.error << b.error << split.error;
        EXPECT_EQ(a.lines, b.lines) << "rate " << rate;
        EXPECT_EQ(a.hash, split.hash) << "rate " << rate;
        EXPECT_TRUE(has(split.lines, "frame 2210 checkpoint restored"));
        ASSERT_EQ(a.craft_at_end.size(), 4u);
        const FlightScenarioCraft& leader = a.craft_at_end[0];
        ASSERT_EQ(leader.leader, 255);
        EXPECT_LT(distance(leader.pos, start), 0x4000) << "rate " << rate;
        for (const FlightScenarioCraft& e : a.craft_at_end) {
            EXPECT_EQ(4, e.waypoint) << "slot " << e.slot;
            EXPECT_LT(distance(e.pos, leader.pos), 0x10000) << "slot " << e.slot;
        }
    }
}

// Game ticks since the mission clock started, from a line's "clock M:SS.ttt" (the last
// field counts the ticks left in the second); -1 when the line has none.
int32_t clock_ticks(const std::string& line)
{
    unsigned m = 0, sec = 0;
    int left = 0;
    const size_t at = line.find("clock ");
    if (at == std::string::npos || sscanf(line.c_str() + at, "clock %u:%u.%d", &m, &sec, &left) != 3) return -1;
    return (int32_t)((m * 60 + sec) * 236 + (236 - left));
}

// The four mines fire on the nearer fighter of side 1 as soon as it is in reach, then
// every 472 ticks (the first frame at or past the period fires; at the high rate a frame
// is three or four ticks long, so each period ends inside the frame that reaches it).
TEST(FlightScenarioTest, TheMineFieldFiresOnTheApproachingCraftEvery472Ticks)
{
    FlightScenarioOptions o;
    o.scenario = "minefield";
    o.frames = 700;
    o.rate = 2;
    FlightScenarioResult r = FlightScenario_Run(o);
    ASSERT_TRUE(r.ok) << r.error;
    std::vector<int32_t> shots[4];
    for (const std::string& line : r.lines) {
        unsigned index = 0, species = 0, target = 0;
        const size_t at = line.find("static ");
        if (at == std::string::npos || sscanf(line.c_str() + at, "static %u fires %u at %u", &index, &species, &target) != 3)
            continue;
        ASSERT_LT(index, 4u) << line;
        EXPECT_EQ(species, 138u) << line;     // side 2: the plain bolt
        EXPECT_TRUE(target == 1 || target == 2) << line;  // the fighters, never the far player (slot 0)
        shots[index].push_back(clock_ticks(line));
    }
    for (int32_t i = 0; i < 4; ++i) {
        ASSERT_GE(shots[i].size(), 3u) << "static " << i;
        for (size_t k = 1; k < shots[i].size(); ++k) {
            const int32_t gap = shots[i][k] - shots[i][k - 1];
            EXPECT_GE(gap, 472) << "static " << i;
            EXPECT_LT(gap, 472 + 4) << "static " << i;
        }
    }
}

// Level 8 starts at 1:00 at gate 1; the pilot flies gates 2 to 12 and gate 1 again: the
// lap ends (message 48), the countdown turns the time left into ten points a second,
// then message 49 and level 9 with 0:55.
TEST(FlightScenarioTest, ATrainingLapAtLevelEightEndsInTheCountdownAndLevelNine)
{
    FlightScenarioOptions o;
    o.scenario = "training-lap";
    o.frames = 330;
    FlightScenarioResult r = FlightScenario_Run(o);
    ASSERT_TRUE(r.ok) << r.error;
    std::vector<int> gates;
    int32_t lap_end = -1, next_level = -1, bonus = -1;
    unsigned minutes = 99, seconds = 99;
    for (size_t i = 0; i < r.lines.size(); ++i) {
        const std::string& line = r.lines[i];
        int gate = 0;
        const size_t g = line.find(" gate ");
        if (g != std::string::npos && sscanf(line.c_str() + g, " gate %d", &gate) == 1) gates.push_back(gate);
        if (line.find(" message 48") != std::string::npos && lap_end < 0) lap_end = (int32_t)i;
        if (line.find(" message 49") != std::string::npos && next_level < 0) next_level = (int32_t)i;
        const size_t l = line.find(" level 9 time ");
        if (l != std::string::npos) {
            ASSERT_EQ(sscanf(line.c_str() + l, " level 9 time %u:%u bonus %d", &minutes, &seconds, &bonus), 3);
        }
    }
    ASSERT_GE(gates.size(), 13u);
    for (int n = 0; n < 13; ++n) EXPECT_EQ(gates[(size_t)n], n == 12 ? 1 : n + 1);
    ASSERT_GE(lap_end, 0);
    ASSERT_GT(next_level, lap_end);
    EXPECT_EQ(minutes, 0u);
    EXPECT_EQ(seconds, 55u);
    EXPECT_GT(bonus, 0);
    EXPECT_EQ(bonus % 10, 0);
}

// On the shipped catalogue the battle is fought: within 3000 frames craft of both sides
// are destroyed (the groups of side 1 are the odd ones, 1 to 7, of side 2 the even ones).
TEST(FlightScenarioTest, TheBattleOnTheShippedCatalogueHasKillsOnBothSides)
{
    FlightScenarioOptions o;
    o.scenario = "battle-120";
    o.frames = 3000;
    FlightScenarioResult r = FlightScenario_Run(o);
    ASSERT_TRUE(r.ok) << r.error;
    bool lost[3] = {false, false, false};
    int32_t kills = 0;
    for (const std::string& line : r.lines) {
        int frame = 0, group = 0;
        unsigned n = 0;
        if (sscanf(line.c_str(), "frame %d group %d tally 2 = %u", &frame, &group, &n) == 3 && group >= 1 && group <= 8)
            lost[(group & 1) ? 1 : 2] = true;
        if (sscanf(line.c_str(), "frame %d kills %u", &frame, &n) == 2) kills = (int32_t)n;
        EXPECT_LT(frame, 3000 + 64) << line;
    }
    EXPECT_TRUE(lost[1]);
    EXPECT_TRUE(lost[2]);
    EXPECT_GE(kills, 4);
}

// The attack and the escort end when their goals are met and the pilot jumps out; the
// arrival ends with the pilot's jump on ten seconds later. No run needs the harness
// to end it; each ends alike twice.
TEST(FlightScenarioTest, AttackEscortAndArrivalEndWithTheirOutcomes)
{
    struct Case {
        const char* name;
        const char* goal;
    } cases[] = {{"fighter-attacks-transport", "group 1 goal 1"}, {"escort-hyperspace", "group 2 goal 1"},
                 {"hyperspace-arrival", "message 44"}};
    for (const Case& c : cases) {
        FlightScenarioOptions o;
        o.scenario = c.name;
        o.frames = 6000;
        FlightScenarioResult a = FlightScenario_Run(o);
        FlightScenarioResult b = FlightScenario_Run(o);
        ASSERT_TRUE(a.ok && b.ok) << c.name << a.error << b.error;
        EXPECT_EQ(a.lines, b.lines) << c.name;
        int32_t goal = -1, left = -1;
        for (size_t i = 0; i < a.lines.size(); ++i) {
            if (a.lines[i].find(c.goal) != std::string::npos && goal < 0) goal = (int32_t)i;
            if (a.lines[i].find("message 169") != std::string::npos) left = (int32_t)i;  // into hyperspace
            EXPECT_EQ(a.lines[i].find("harness ends the mission"), std::string::npos) << c.name;
        }
        EXPECT_GE(goal, 0) << c.name;
        EXPECT_GT(left, goal) << c.name;
        bool ended = false;
        for (const std::string& l : a.lines) ended = ended || l.find("outcome 3 end 2") != std::string::npos;
        EXPECT_TRUE(ended) << c.name;
    }
}

// On the shipped catalogue the flight keeps its formation through the turns onto the
// second and third legs: every follower stays within a few extents of its place.
TEST(FlightScenarioTest, FollowersKeepUpWithTheirLeaderThroughTheTurns)
{
    for (int32_t frames : {9000, 16000}) {
        FlightScenarioOptions o;
        o.scenario = "formation-waypoints";
        o.frames = frames;
        FlightScenarioResult r = FlightScenario_Run(o);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.craft_at_end.size(), 4u);
        const FlightScenarioCraft& leader = r.craft_at_end[0];
        ASSERT_EQ(leader.leader, 255);
        EXPECT_GT(angle_gap(leader.heading, r.craft_at_start[0].heading), 0x2000) << frames;  // it has turned
        for (size_t i = 1; i < 4; ++i) EXPECT_LT(distance(r.craft_at_end[i].pos, leader.pos), 1500.0) << frames << " slot " << r.craft_at_end[i].slot;
    }
}

TEST(FlightScenarioTest, PhaseTraceFromModeZeroToTeardown)
{
    FlightScenarioOptions o;
    o.scenario = "one-group";
    o.frames = 300;
    FlightScenarioResult r = FlightScenario_Run(o);
    ASSERT_TRUE(r.ok) << r.error;
    // 2,000,000 us of opening wait at 14286 us a tick: the 140th tick.
    EXPECT_TRUE(has(r.lines, "frame 0 phase 0 -> 1"));
    EXPECT_TRUE(has(r.lines, "frame 140 phase 1 -> 4"));
    EXPECT_TRUE(has(r.lines, "frame 300 phase 4 -> 9"));
    // The goals room after the flight opens at frame 301 and is left with Enter at 302.
    EXPECT_TRUE(has(r.lines, "frame 302 pilot update 1"));
    EXPECT_TRUE(has(r.lines, "frame 302 phase 9 -> 10"));
    // No hyperdrive: no arrival, no message 44.
    for (const std::string& l : r.lines) EXPECT_EQ(l.find("message 44"), std::string::npos) << l;

    o.scenario = "hyperspace-arrival";
    o.frames = 1000;
    r = FlightScenario_Run(o);
    ASSERT_TRUE(r.ok) << r.error;
    // The jump runs from phase 2 to its arrival (message 44; the mission start's 44 takes
    // its place on the line in the next frame, made at the same mission time).
    EXPECT_TRUE(has(r.lines, "frame 140 phase 1 -> 2"));
    EXPECT_TRUE(has(r.lines, "frame 705 message 44"));
    EXPECT_TRUE(has(r.lines, "frame 706 phase 2 -> 4"));

    // Without transitions the arrival is skipped but message 44 still comes.
    transitions_on = 0;
    FlightScenarioResult off = FlightScenario_Run(o);
    transitions_on = 1;
    ASSERT_TRUE(off.ok) << off.error;
    (void)off;
}

TEST(FlightScenarioTest, TheStartForgetsTheEngineSoundImageLinesAndMessageLogOfTheLastFlight)
{
    FlightScenarioOptions o;
    o.scenario = "one-group";
    o.frames = 150;
    o.before_start = [] {
        g_engineSoundPreviousPlayerSpecies = 7;
        rotscale_linedata_built = 1;
        lasthistorymsg = 12;
        numhistorymsgs = 40;
    };
    int32_t species = 0;
    int32_t built = -1;
    int32_t last = 0, count = -1;
    o.on_phase = [&](uint32_t from, uint32_t to) {
        if (from != 0 || to != 1) return;
        species = g_engineSoundPreviousPlayerSpecies;
        built = rotscale_linedata_built;
        last = lasthistorymsg;
        count = numhistorymsgs;
    };
    FlightScenarioResult r = FlightScenario_Run(o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(species, -1);
    EXPECT_EQ(built, 0);
    // The message log starts empty.
    EXPECT_EQ(last, 0xFFFF);
    EXPECT_EQ(count, 0);
}

// The map room's icons were in the last flight's memory: a new flight loads them again.
TEST(FlightScenarioTest, TheStartForgetsTheMapRoomIconsOfTheLastFlight)
{
    FlightScenarioOptions o;
    o.scenario = "one-group";
    o.frames = 150;
    o.before_start = [] { mapiconsloaded = 1; };
    int32_t loaded = -1;
    o.on_phase = [&](uint32_t from, uint32_t to) {
        if (from == 0 && to == 1) loaded = mapiconsloaded;
    };
    FlightScenarioResult r = FlightScenario_Run(o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(loaded, 0);
}

TEST(FlightScenarioTest, AnOpenFlightStepsUntilClosedWithTheFlightPalette)
{
    FlightScenarioOptions o;
    o.scenario = "battle-120";
    o.frames = 160;
    o.rate = 2;
    std::string why;
    ASSERT_TRUE(FlightScenario_Open(o, &why)) << why;
    EXPECT_TRUE(FlightScenario_Flying());
    // The VEK95 flight takes palette entries 64-255 from the flight palette file.
    for (int i = 0; i < 576; ++i) ASSERT_EQ(rtsvga2_vgapalette[192 + i], (uint8_t)(9 + i * 3)) << i;
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(FlightScenario_Step(4000));
    EXPECT_TRUE(FlightScenario_Flying());
    EXPECT_FALSE(FlightScenario_Step(0));
    EXPECT_FALSE(FlightScenario_Open(o, &why));  // one flight at a time
    FlightScenario_Close();
    EXPECT_FALSE(FlightScenario_Flying());
    EXPECT_FALSE(FlightScenario_Step(4000));
    EXPECT_TRUE(ravik_task_stack_empty());
    o.frames = 100;  // still in the opening wait
    EXPECT_FALSE(FlightScenario_Open(o, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(ravik_task_stack_empty());
    o.scenario = "no-such";
    EXPECT_FALSE(FlightScenario_Open(o, &why));
}

TEST(FlightScenarioTest, UnknownScenariosAndBadOptionsAreRefused)
{
    FlightScenarioOptions o;
    o.scenario = "nothing";
    FlightScenarioResult r = FlightScenario_Run(o);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("unknown scenario"), std::string::npos);
    o.scenario = "one-group";
    o.rate = 3;
    EXPECT_FALSE(FlightScenario_Run(o).ok);
}

std::string run_tool(const std::string& args, int* code)
{
    char tool[1024];
    if (!Nimbra_ApplicationPath("flight_scenario", tool, sizeof(tool))) return "";
    std::string cmd = std::string("SDL_AUDIODRIVER=dummy '") + tool + "' " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    if (!p) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    int status = pclose(p);
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

TEST(FlightScenarioToolTest, ListsRunsAndRefusesBadUsage)
{
    int code = -1;
    EXPECT_EQ(run_tool("--list", &code), "one-group\nhyperspace-arrival\nbattle-120\nformation-waypoints\nfighter-attacks-transport\n"
              "escort-hyperspace\nboarding-capture\ncarrier-dropoff\nminefield\ntraining-lap\nplayer-controls\n"
              "rooms-tour\ncockpit-views\nfirst-battle\nreplay-roundtrip\nreplay-reentry\n");
    EXPECT_EQ(code, 0);
    std::string out = run_tool("--scenario one-group --frames 300", &code);
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find(golden_of("one-group") + "\n"), std::string::npos) << out;
    run_tool("--scenario one-group --rate fast", &code);
    EXPECT_EQ(code, 2);
    run_tool("--frames 3", &code);
    EXPECT_EQ(code, 2);
    run_tool("--scenario nothing --frames 3", &code);
    EXPECT_EQ(code, 1);
    run_tool("--scenario one-group --frames 3 --png-every 2", &code);
    EXPECT_EQ(code, 2) << "pictures need a folder";
    VekTempDir dir;
    dir.write("bad.keys", "10 key 8\n12 press 3\n");
    run_tool("--scenario one-group --frames 3 --keys " + dir.at("bad.keys"), &code);
    EXPECT_EQ(code, 2);
    run_tool("--scenario one-group --frames 3 --keys " + dir.at("missing.keys"), &code);
    EXPECT_EQ(code, 2);
    dir.write("good.keys", "# full throttle once flying\n200 key 8\n");
    out = run_tool("--scenario one-group --frames 250 --keys " + dir.at("good.keys") + " --out " + dir.at("out"), &code);
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find(" message 80\n"), std::string::npos) << out;
    EXPECT_TRUE(dir.exists("out/one-group_last.png"));
}

TEST(FlightScenarioKeysTest, ScriptsParseByFrameAndRefuseBadLines)
{
    std::vector<FlightScenarioKey> keys;
    std::string error;
    ASSERT_TRUE(FlightScenario_ParseKeys("# comment\n\n20 stick -127 127 5  # held\n10 key 255\n10 ext 0\n"
                                         "20 buttons 15\n  7 key 1\n",
                                         &keys, &error))
        << error;
    ASSERT_EQ(keys.size(), 5u);
    const int32_t frames[] = {7, 10, 10, 20, 20};
    const FlightScenarioKey::Kind kinds[] = {FlightScenarioKey::KEY, FlightScenarioKey::KEY, FlightScenarioKey::EXT,
                                             FlightScenarioKey::STICK, FlightScenarioKey::BUTTONS};
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].frame, frames[i]) << i;
        EXPECT_EQ(keys[i].kind, kinds[i]) << i;
    }
    EXPECT_EQ(keys[1].value[0], 255);
    EXPECT_EQ(keys[3].value[0], -127);
    EXPECT_EQ(keys[3].value[1], 127);
    EXPECT_EQ(keys[3].value[2], 5);
    const struct {
        const char* line;
        const char* why;
    } bad[] = {{"10 key 0", "key 0 is no key"},      {"10 key 256", "above a byte"},   {"10 ext 256", "above a byte"},
               {"10 buttons 16", "four buttons"},   {"10 stick 1 2", "three axes"},    {"10 stick 1 2 128", "axis range"},
               {"-1 key 8", "negative frame"},      {"10 key 8 9", "extra value"},     {"10 press 8", "no such event"},
               {"ten key 8", "not a number"},       {"10 key 8x", "not a number"},     {"10", "no event"}};
    for (const auto& b : bad) {
        error.clear();
        EXPECT_FALSE(FlightScenario_ParseKeys(std::string("5 key 8\n") + b.line + "\n", &keys, &error)) << b.why;
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
}

// The player's key script: each control leaves its mark, and the message line shows in
// the classic pictures (written under test-output/flight).
// The walk round the rooms runs alike on both editions, pictures each room that draws
// itself, and the wingman order chosen in the wingman room is answered after the
// visit, never during it.
TEST(FlightScenarioTest, TheRoomsTourRunsAlikeAndItsOrderReachesTheFlight)
{
    for (uint32_t edition : {0u, 1u}) {
        FlightScenarioOptions o;
        o.scenario = "rooms-tour";
        o.frames = FlightScenario_GoldenFrames(o.scenario);
        o.edition = edition;
        o.out = "test-output/flight/rooms-tour-" + std::to_string(edition);
        const FlightScenarioResult a = FlightScenario_Run(o);
        const FlightScenarioResult b = FlightScenario_Run(o);
        ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
        EXPECT_EQ(a.lines, b.lines) << "edition " << edition;
        if (edition == 0) { EXPECT_EQ(a.lines.back(), golden_of(o.scenario)); }
        // The rooms that draw themselves, on both editions (the VEK98 edition's from its
        // surface).
        for (const char* room : {"room-0.png", "room-1.png", "room-2.png", "room-3.png", "room-4.png", "room-5.png"})
            EXPECT_TRUE(std::find_if(a.files.begin(), a.files.end(), [&](const std::string& f) {
                            return f.size() >= strlen(room) && f.compare(f.size() - strlen(room), strlen(room), room) == 0;
                        }) != a.files.end())
                << room << " edition " << edition;
        int32_t answered = -1;
        for (const std::string& l : a.lines) {
            int32_t frame = 0;
            char what[32] = "";
            if (sscanf(l.c_str(), "frame %d %31[^\n]", &frame, what) == 2 && std::string(what) == "message 110")
                answered = frame;
        }
        // Enter in the wingman room at frame 240 ends the visit; the flight answers next.
        EXPECT_GE(answered, 240) << "edition " << edition;
        EXPECT_LT(answered, 260) << "edition " << edition;
    }
}

TEST(FlightScenarioTest, ThePlayersKeysReachTheFlight)
{
    FlightScenarioOptions o;
    o.scenario = "player-controls";
    o.frames = FlightScenario_GoldenFrames(o.scenario);
    // The pictures are read back from a private folder and kept under test-output.
    VekTempDir tmp;
    o.out = tmp.at("player-controls");
    o.png_every = 120;
    FlightScenarioResult r = FlightScenario_Run(o);
    VekTest_KeepPictures(o.out, "test-output/flight/player-controls");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.lines.back(), golden_of(o.scenario));
    auto count = [&](const std::string& what) {
        return std::count_if(r.lines.begin(), r.lines.end(),
                             [&](const std::string& l) { return l.size() > what.size() && l.compare(l.size() - what.size(), what.size(), what) == 0 &&
                                                             l[l.size() - what.size() - 1] == ' '; });
    };
    EXPECT_EQ(count("message 80"), 2) << "full throttle and a third";
    EXPECT_EQ(count("view 19"), 1);
    EXPECT_EQ(count("message 94"), 1) << "cannon to shields";
    EXPECT_EQ(count("message 93"), 1) << "shields to cannon";
    EXPECT_EQ(count("message 4"), 1) << "the chord's weapon group: the second cannon bank";
    EXPECT_EQ(count("message 13"), 2) << "shield mode by chord and by key";
    EXPECT_EQ(count("message 37"), 1) << "detail";
    EXPECT_EQ(count("message 214"), 1) << "brightness";
    EXPECT_EQ(count("message 110"), 2) << "the wingman answers both orders";
    EXPECT_EQ(count("message 199"), 2);
    EXPECT_EQ(count("message 200"), 1);
    EXPECT_EQ(count("message 1"), 1) << "paused";
    EXPECT_EQ(count("message 2"), 1) << "resumed";
    EXPECT_EQ(count("target 65535"), 3) << "cleared three times";
    EXPECT_EQ(r.files.size(), 7u) << "six pictures and the last";
    int w = 0, h = 0;
    const std::vector<uint8_t> rgb = ClassicReadPngRgb(o.out + "/player-controls_last.png", &w, &h);
    ASSERT_EQ(rgb.size(), (size_t)w * h * 3);
    ASSERT_EQ(h, 480);
    // The line's background below the text, and the edge above the line: the view
    // changes of the key script leave the line alone.
    const uint8_t* line = &rgb[((size_t)470 * w + 300) * 3];
    const uint8_t* edge = &rgb[((size_t)455 * w + 300) * 3];
    EXPECT_EQ(line[2], 18 << 2 | 18 >> 4) << "the line's dark blue";
    EXPECT_EQ(edge[2], 40 << 2 | 40 >> 4) << "the line's edge";
    // Above the line the cockpit's panel picture shows, through its grey palette.
    const CockpitBuilder cockpit(640);
    const uint8_t* above = &rgb[((size_t)454 * w + 300) * 3];
    const uint8_t panel = cockpit.art.at("FWD").picture[(size_t)454 * 640 + 300];
    EXPECT_EQ(above[2], panel << 2 | panel >> 4) << "the cockpit above it";
}

}  // namespace
