/*
 * Checks the campaign rules between missions: which scenes follow a flight, which battles are
 * open, how the tour moves through battles and missions, and what passes between pilot record,
 * mission and flight. The rules work on global state, so a test sets those globals, calls the
 * campaign functions and reads the globals back. Battles and craft are synthetic groups installed
 * with VekShips_SetGroup, while mission and pilot files live in a test storage. The fixture resets
 * the campaign around each test, and tests that loop over a table set again whatever one row could
 * leave behind for the next.
 */
#include "game/frontend/campaign.h"

#include "game/flight/support/vek_writer.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/frontend/foption.h"
#include "game/frontend/pilot.h"
#include "game/frontend/ships.h"
#include "game/frontend/support/campaign_fixture.h"
#include "game/frontend/support/frontend_storage.h"
#include "game/frontend/support/pilot_builder.h"
#include "services/vek_storage.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the live queue out of its global array without taking anything from it, so a test can
// compare the whole order first and still drain it afterwards.
std::vector<int16_t> queue(void)
{
    return std::vector<int16_t>(battle_cutscene, battle_cutscene + num_battle_cutscenes);
}

// Base of the tests here. googletest builds a new object per test, but the campaign state is
// global and outlives it, hence the reset both before and after.
class CampaignTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes googletest skip the test body, so no test runs against a
        // storage that did not open.
        ASSERT_TRUE(storage.ok());
        VekTestCampaign_Reset();
        // The two file names handed to the flight are cleared by hand next to the campaign reset,
        // so a name left by another test cannot satisfy a later comparison.
        memset(missionfilename, 0, sizeof missionfilename);
        memset(pilotname, 0, sizeof pilotname);
    }
    void TearDown() override
    {
        VekTestCampaign_Reset();
        memset(missionfilename, 0, sizeof missionfilename);
        memset(pilotname, 0, sizeof pilotname);
    }
    // Battles 0..n-1 with `missions` missions each.
    void battles(int32_t n, int32_t missions = 3)
    {
        for (int32_t b = 0; b < n; ++b) {
            std::vector<std::string> names;
            // Names carry both indices, counted from 0: battles(2, 2) gives b0m0 and b0m1 for the
            // first battle, b1m0 and b1m1 for the second. SetTourBattleStartsAndEndsBattles relies
            // on this pattern.
            for (int32_t m = 0; m < missions; ++m) names.push_back("b" + std::to_string(b) + "m" + std::to_string(m));
            // Battle groups share one table with the craft groups and start at VEK_SHIP_SLOTS, so
            // battle b is never installed at plain index b.
            VekShips_SetGroup(VEK_SHIP_SLOTS + b, VekTestBattleGroup(b, names));
        }
    }
    void mission_file(const std::string& name, const VekFileSpec& spec)
    {
        // The same path that shipext_Mission_Enter builds from a mission name, so a bare name such
        // as b1m1 is enough for the lookup to find the file.
        storage.put(VEK_STORAGE_FLIGHT, "mission/" + name + ".vek", VekFile_Build(spec));
    }

    VekFrontendStorage storage;
};

TEST_F(CampaignTest, CutsceneQueueAfterATourMission)
{
    struct Case {
        const char* what;
        int battle;
        int done;           // battle_mission of the battle
        // The rows use 0 for killed, 1 for captured and 2 for rescued. With 3 the goals and the
        // battle's progress decide the scenes, and 4 queues nothing at all.
        int outcome;
        int officer;
        uint8_t primary, secondary;
        int secret;
        std::vector<int16_t> want;
        int medal;
    };
    // A battle ends when its count reaches its number of missions, which adds the battle's own
    // scenes and the medal battle + 1: battle 6 gives 7, battle 12 gives 13, battle 13 gives none.
    // A secret level n adds 390 and 399 + n, so level 2 gives 401. The last scene is the
    // debriefing: 191 when the primary goal decides and is met, 192 when officer 2 looks at the
    // secondary goal instead, 190 when the deciding goal is not met.
    const Case cases[] = {
        {"battle 0 end", 0, 3, 3, 0, 1, 0, 0, {500, 283, 250, 251, 191}, 1},
        {"battle 0 end, second officer", 0, 3, 3, 2, 2, 1, 0, {500, 283, 250, 251, 192}, 1},
        {"battle 0 end, primary failed", 0, 3, 3, 0, 2, 1, 0, {500, 283, 250, 251, 190}, 1},
        {"battle 6 end", 6, 3, 3, 0, 1, 0, 0, {281, 560, 257, 191}, 7},
        {"battle 6 end, secret 2", 6, 3, 3, 0, 1, 0, 2, {281, 560, 257, 390, 401, 191}, 7},
        {"battle 4 mission 2", 4, 2, 3, 0, 1, 0, 0, {25, 700, 191}, 0},
        {"battle 4 mission 2 failed", 4, 2, 3, 0, 2, 0, 0, {190}, 0},
        {"battle 4 mission 2, officer 2", 4, 2, 3, 2, 0, 1, 0, {25, 700, 192}, 0},
        {"battle 4 mission 3", 4, 1, 3, 0, 1, 0, 0, {191}, 0},
        {"battle 12 mission 3", 12, 3, 3, 0, 1, 0, 0, {740, 191}, 0},
        {"battle 12 end", 12, 4, 3, 0, 1, 0, 0, {620, 283, 250, 263, 91, 191}, 13},
        {"battle 13 end: no medal", 13, 3, 3, 0, 1, 0, 0, {191}, 0},
        {"secret order only", 1, 1, 3, 0, 1, 0, 3, {284, 390, 402, 191}, 0},
        {"medal and secret order", 2, 3, 3, 0, 1, 0, 4, {490 + 30, 285, 250, 253, 390, 403, 191}, 3},
        {"rescued, nothing to show", 1, 1, 2, 0, 1, 0, 0, {280, 191}, 0},
        {"rescued at battle end", 1, 3, 2, 0, 0, 0, 0, {510, 283, 250, 252, 190}, 2},
        {"killed", 1, 1, 0, 0, 1, 0, 0, {240, 101}, 0},
        {"captured", 1, 1, 1, 0, 1, 0, 0, {210, 101}, 0},
        {"outcome 4", 1, 1, 4, 0, 1, 0, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the queue and medals of the previous row would be added to or mistaken for
        // the result of this one.
        VekTestCampaign_Reset();
        // The row's battle 12 gets four missions, so a count of 3 is still mid-battle there and
        // only 4 ends it; with three missions elsewhere, 3 is already the end.
        battles(14, c.battle == 12 ? 4 : 3);
        // With the restore option off, the killed and captured rows end on 101. Turning it on
        // together with the backup option would change that scene to 179 and replace the pilot
        // record.
        options_gbl.word[VEK_OPT_RESTORE_PILOT] = 0;
        pilot_record.tour_battle = (uint8_t)c.battle;
        pilot_record.battle_status[c.battle] = VEK_BATTLE_IN_PROGRESS;
        pilot_record.battle_mission[c.battle] = (uint8_t)c.done;
        mission.outcome = (uint8_t)c.outcome;
        mission.goal_set_state[0] = c.primary;
        mission.goal_set_state[1] = c.secondary;
        mission.new_secret_level = (uint8_t)c.secret;
        mission_officer = (int16_t)c.officer;
        shipext_Set_Mission_Cutscenes();
        EXPECT_EQ(queue(), c.want);
        EXPECT_EQ(battle_medal, c.medal);
        // The secret level is kept as it came from the mission, unlike the battle medal, which is
        // derived from the battle index.
        EXPECT_EQ(battle_secret_medal, c.secret);
        // Draining returns the scenes in the order they were queued, first in, first out.
        for (int16_t scene : c.want) EXPECT_EQ(shipext_Next_Battle_Cutscene(), scene);
        VekTestLogCapture log;
        // An empty queue answers 110 and logs it. The second call shows that reading past the end
        // does not move the queue into a bad state. In the outcome 4 row the very first call
        // already gets 110.
        EXPECT_EQ(shipext_Next_Battle_Cutscene(), 110);
        EXPECT_EQ(shipext_Next_Battle_Cutscene(), 110);
        EXPECT_TRUE(log.contains("no cutscene queued"));
    }
}

TEST_F(CampaignTest, KilledWithBothRestoreOptionsRestoresTheBackup)
{
    battles(2);
    // The two records differ throughout, and their difficulties differ as well, so the checks
    // below can tell which half of the file each value came from.
    PilotRecord backup = VekTestPilot_Distinct(2);
    backup.difficulty = 1;
    PilotRecord current = VekTestPilot_Distinct(3);
    current.difficulty = 2;
    storage.put(VEK_STORAGE_USER, "ace.qrd", VekTestPilot_File(current, backup));
    // Loading also makes ace the current pilot, which is what ties the later restore to ace.qrd.
    ASSERT_TRUE(shipext_Load_Pilot("ace"));
    options_gbl.word[VEK_OPT_BACKUP_PILOT] = 1;
    options_gbl.word[VEK_OPT_RESTORE_PILOT] = 1;
    mission.outcome = 0;
    shipext_Set_Mission_Cutscenes();
    // 179 takes the place of 101 when the backup is brought back after a loss.
    EXPECT_EQ(queue(), (std::vector<int16_t>{240, 179}));
    PilotRecord restored = backup;
    // Difficulty is the one field that is not taken from the backup: it stays at the current 2
    // instead of going back to 1.
    restored.difficulty = 2;
    EXPECT_EQ(memcmp(&pilot_record, &restored, sizeof restored), 0);
    // The restore is also written to disk, with the restored record in both halves, so the lost
    // record is gone from the file.
    EXPECT_EQ(storage.get(VEK_STORAGE_USER, "ace.qrd"), VekTestPilot_File(restored, restored));

    // Captured with only one of the two options: the record stays.
    options_gbl.word[VEK_OPT_RESTORE_PILOT] = 0;
    // A marker value: a restore would copy the stored backup over it, so a score that is still 5
    // means the record was left alone.
    pilot_record.score = 5;
    mission.outcome = 1;
    shipext_Set_Mission_Cutscenes();
    EXPECT_EQ(queue(), (std::vector<int16_t>{210, 101}));
    EXPECT_EQ(pilot_record.score, 5);
}

TEST_F(CampaignTest, QueueHoldsTwelve)
{
    // Fourteen scenes, 100 to 113, are offered to a queue of twelve. The last two are dropped and
    // the first twelve, 100 to 111, stay in order.
    for (int i = 0; i < 14; ++i) shipext_Add_Battle_Cutscene((int16_t)(100 + i));
    EXPECT_EQ(num_battle_cutscenes, 12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(shipext_Next_Battle_Cutscene(), 100 + i);
    // The empty answer, not the queued scene 110 that was already read as the eleventh entry. Had
    // 112 been kept, it would come out here.
    EXPECT_EQ(shipext_Next_Battle_Cutscene(), 110);
    shipext_Clear_Battle_Cutscenes();
    EXPECT_EQ(shipext_Next_Battle_Cutscene(), 110);
}

TEST_F(CampaignTest, UnlockRule)
{
    struct Case {
        int battle;
        // Pairs of battle index and status; battles that are not listed have status 0.
        std::vector<std::pair<int, uint8_t>> states;
        bool open;
    };
    // Battles 0 and 3 are open from the start. Others need status 3 on what precedes them: 4 needs
    // 0 and 1, 5 needs 2 and 3, 6 needs 4 and 5, 9 needs 7 and 8, and 12 needs 9, 10 and 11.
    // Battles 7 and 8 are also open while their own status is 1, but not at 2. Index 20 is refused
    // even with battle 9 complete.
    const Case cases[] = {
        {0, {}, true},                       {3, {}, true},
        {4, {{0, 3}, {1, 3}}, true},         {4, {{0, 3}, {1, 1}}, false},
        {5, {{2, 3}, {3, 3}}, true},         {5, {{2, 3}}, false},
        {6, {{4, 3}, {5, 3}}, true},         {6, {{4, 3}, {5, 2}}, false},
        {7, {{6, 3}}, true},                 {7, {{7, 1}}, true},
        {8, {{7, 3}}, true},                 {8, {{8, 1}}, true},
        {7, {{7, 2}, {8, 2}}, false},        {8, {{6, 1}}, false},
        {9, {{7, 3}, {8, 3}}, true},         {9, {{7, 3}, {8, 1}}, false},
        {10, {{9, 3}}, true},                {11, {{9, 1}}, false},
        {13, {{9, 3}}, true},                {16, {{9, 3}}, true},
        {19, {{9, 3}}, true},                {19, {{9, 2}}, false},
        {12, {{9, 3}, {10, 3}, {11, 3}}, true}, {12, {{10, 3}, {11, 3}}, false},
        {12, {{9, 3}, {10, 3}}, false},      {15, {{9, 3}, {13, 3}, {14, 3}}, true},
        {15, {{13, 3}, {14, 3}}, false},     {20, {{9, 3}}, false},
    };
    for (const Case& c : cases) {
        // No battle groups are installed in this test: the rule is decided from the statuses in
        // the pilot record, so clearing them is all a row needs.
        memset(pilot_record.battle_status, 0, sizeof pilot_record.battle_status);
        for (auto [b, s] : c.states) pilot_record.battle_status[b] = s;
        EXPECT_EQ(VekCampaign_BattleOpen(c.battle), c.open) << c.battle << " " << c.states.size();
    }
}

TEST_F(CampaignTest, BattleSearchesStopAfterOneTurn)
{
    battles(4);
    pilot_record.tour_battle = 2;
    pilot_record.battle_status[3] = VEK_BATTLE_FAILED;
    // From battle 2 the search passes over the failed battle 3 and wraps to 0. Going back from 0
    // it passes over 3 again and lands on 2.
    EXPECT_TRUE(shipext_Next_Battle());
    EXPECT_EQ(pilot_record.tour_battle, 0);
    EXPECT_TRUE(shipext_Last_Battle());
    EXPECT_EQ(pilot_record.tour_battle, 2);
    EXPECT_TRUE(shipext_Last_Battle());
    EXPECT_EQ(pilot_record.tour_battle, 1);

    // Only the start qualifies: a full turn comes back to it.
    memset(pilot_record.battle_status, VEK_BATTLE_FAILED, 4);
    // A completed battle still qualifies for the next and last searches, while shipext_Find_Battle
    // further down does not accept one.
    pilot_record.battle_status[1] = VEK_BATTLE_COMPLETE;
    EXPECT_TRUE(shipext_Next_Battle());
    EXPECT_EQ(pilot_record.tour_battle, 1);

    // Nothing qualifies: false, back at the start.
    pilot_record.battle_status[1] = VEK_BATTLE_FAILED;
    EXPECT_FALSE(shipext_Next_Battle());
    EXPECT_EQ(pilot_record.tour_battle, 1);
    EXPECT_FALSE(shipext_Last_Battle());
    EXPECT_EQ(pilot_record.tour_battle, 1);

    // Find: the current one when playable, else the next playable; complete ones are not.
    memset(pilot_record.battle_status, 0, 4);
    // The tour still stands on battle 1, which is complete, so the search moves forward and takes
    // battle 2 although battle 0 is untouched.
    pilot_record.battle_status[1] = VEK_BATTLE_COMPLETE;
    pilot_record.battle_status[2] = VEK_BATTLE_IN_PROGRESS;
    EXPECT_TRUE(shipext_Find_Battle());
    EXPECT_EQ(pilot_record.tour_battle, 2);
    memset(pilot_record.battle_status, VEK_BATTLE_COMPLETE, 4);
    // With every installed battle complete there is nothing to play, and the tour index stays
    // where it was.
    EXPECT_FALSE(shipext_Find_Battle());
    EXPECT_EQ(pilot_record.tour_battle, 2);
}

TEST_F(CampaignTest, MissionExit)
{
    PilotRecord stored = VekTestPilot_Distinct(4);
    storage.put(VEK_STORAGE_USER, "ace.qrd", VekTestPilot_File(stored, stored));
    shipext_Set_Pilot_Name("ace");
    struct Case {
        int16_t scene, outcome, next, mission_outcome;
    };
    // The next scene normally follows from the scene left: 2 gives 123, 3 gives 134, 4 gives 300.
    // Outcomes 10 to 13 override that with 292, 294, 293 and 295. Scene 290 looks at the outcome
    // too, giving 140 for 14 and 110 for 3.
    const Case cases[] = {
        {2, 3, 123, 4},   {3, 3, 134, 4},  {4, 3, 300, 4},   {4, 0, 300, 1},  {290, 14, 140, 15},
        {290, 3, 110, 4}, {291, 0, 110, 1}, {7, 2, 131, 3},  {2, 10, 292, -1}, {4, 11, 294, -1},
        {4, 12, 293, -1}, {3, 13, 295, -1}, {2, 9, 123, 10}, {2, 15, 123, 16},
    };
    for (const Case& c : cases) {
        // The record in memory is made different from the stored one before each call, so the
        // match below can only come from reading ace.qrd again.
        pilot_record = VekTestPilot_Distinct(9);
        // Normally the call stores outcome + 1, so outcome 3 becomes 4. The rows that expect -1
        // show that outcomes 10 to 13 leave the variable untouched.
        mission_outcome = -1;
        EXPECT_EQ(shipext_Mission_Exit(c.scene, c.outcome), c.next) << c.scene << " " << c.outcome;
        EXPECT_EQ(mission_outcome, c.mission_outcome) << c.scene << " " << c.outcome;
        EXPECT_EQ(memcmp(&pilot_record, &stored, sizeof stored), 0);
    }
}

TEST_F(CampaignTest, MissionEnter)
{
    VekShips_SetGroup(3, VekTestCraftGroup(3));
    VekShips_SetGroup(8, VekTestCraftGroup(8));
    shipext_Set_Pilot_Name("maverick");
    pilot_record.train_level[3] = 6;
    pilot_record.train_level[8] = 2;
    pilot_record.train_level[4] = 9;
    struct Case {
        uint8_t slot;
        uint8_t type, level, slot_after;
    };
    // The training level is the stored one plus 1: slot 3 holds 6 and gives 7, slot 8 holds 2 and
    // gives 3. Slot 4 has no craft group and slot 40 is far beyond those used, so both fall back
    // to slot 0.
    const Case cases[] = {{3, 8, 7, 3}, {8, 8, 3, 8}, {4, 5, 1, 0}, {40, 5, 1, 0}};
    for (const Case& c : cases) {
        pilot_record.train_craft = c.slot;
        // The fallback rows read slot 0, whose level must be 0 for them to get 0 + 1 = 1.
        pilot_record.train_level[0] = 0;
        // Values other than 0, so that the zeros checked below must have been written by the call.
        mission.beam_choice = mission.warhead_choice = 7;
        mission.kind = 9;
        shipext_Mission_Enter(2);
        EXPECT_EQ(mission.training_craft, c.type) << (int)c.slot;
        EXPECT_EQ(mission.training_level, c.level) << (int)c.slot;
        EXPECT_EQ(pilot_record.train_craft, c.slot_after) << (int)c.slot;
        EXPECT_EQ(mission.kind, 0);
        EXPECT_EQ(mission.beam_choice, 0);
        EXPECT_EQ(mission.warhead_choice, 0);
        EXPECT_STREQ(missionfilename, "mission/train.vek");
        EXPECT_STREQ(pilotname, "maverick.qrd");
    }
    EXPECT_EQ(pilot_record.train_level[4], 0);  // the unavailable slot's level was reset

    shipext_Set_Mission_Name("b1m0");
    // Slot 11 is the last that gives kind 1 from scene 3, and 12 gives kind 5, which pins the
    // boundary between the two. Scene 4 gives kind 4 with the same slot 12.
    pilot_record.combat_slot = 11;
    shipext_Mission_Enter(3);
    EXPECT_EQ(mission.kind, 1);
    EXPECT_EQ(mission.training_craft, 0);
    EXPECT_EQ(mission.training_level, 0);
    EXPECT_STREQ(missionfilename, "mission/b1m0.vek");
    pilot_record.combat_slot = 12;
    shipext_Mission_Enter(3);
    EXPECT_EQ(mission.kind, 5);
    shipext_Mission_Enter(4);
    EXPECT_EQ(mission.kind, 4);

    // A sixteen-character name fits the flight's file name.
    shipext_Set_Pilot_Name("sixteen_chars_ok");
    shipext_Mission_Enter(4);
    // Sixteen characters plus the four of the extension and the terminator need 21 bytes in
    // pilotname.
    EXPECT_STREQ(pilotname, "sixteen_chars_ok.qrd");
}

// Every field but these two is zero, so a group has no arrival or departure mothership until a
// test adds one.
EFGStruct group(int8_t type, uint8_t player = 0)
{
    EFGStruct g{};
    g.craft_type = type;
    g.player_flag = player;
    return g;
}

TEST_F(CampaignTest, FindMissionShipOnSyntheticMissions)
{
    struct Case {
        const char* what;
        std::vector<EFGStruct> groups;
        int arrive_m, depart_m;  // -1: flag not set
        // Since 0 means no override here, a header count of 0 is written in the table as -1.
        int16_t count;           // header count override (0: the groups' number)
        bool format_word;
        int16_t ship, launch;
        size_t cut;              // bytes dropped from the end
        bool refused = false;    // shorter than its records: passed over as a missing file
    };
    auto g = [](int8_t type, uint8_t player = 0) { return group(type, player); };
    // The ship comes from the player's craft type, for example 7 gives 2 and 16 gives 4; an
    // unlisted type such as 14 gives 0. Launch is 0 only if the mothership is a group after the
    // player's, within the count, with a type from 60 to 69 in these rows. Types 59 and 70, an
    // index at or before the player, and no mothership flag all give 1.
    const Case cases[] = {
        {"hangar mothership 65", {g(4), g(7, 1), g(3), g(65)}, 3, -1, 0, false, 2, 0, 0},
        {"hangar mothership 60", {g(4), g(16, 1), g(60)}, 2, -1, 0, true, 4, 0, 0},
        {"hangar mothership 69", {g(13, 1), g(69)}, 1, -1, 0, false, 10, 0, 0},
        {"mothership 59", {g(5, 1), g(59)}, 1, -1, 0, false, 0, 1, 0},
        {"mothership 70", {g(9, 1), g(70)}, 1, -1, 0, false, 5, 1, 0},
        {"departure mothership", {g(12, 1), g(3), g(62)}, -1, 2, 0, false, 6, 0, 0},
        {"no flag", {g(6, 1), g(60), g(60)}, -1, -1, 0, false, 1, 1, 0},
        {"mothership before the player", {g(60), g(8, 1), g(60), g(60)}, 0, -1, 0, false, 3, 1, 0},
        {"mothership is the player", {g(60), g(8, 1), g(60)}, 1, -1, 0, false, 3, 1, 0},
        {"no player group", {g(60), g(60), g(60)}, -1, -1, 0, false, 0, 1, 0},
        {"mothership past the count", {g(11, 1), g(60)}, 5, -1, 0, false, 8, 1, 0},
        {"count 0", {g(60, 1), g(60)}, -1, -1, -1, false, 0, 1, 0},
        {"count 49", {g(10, 1), g(60)}, 1, -1, 49, false, 0, 1, 0, true},
        {"cut at the mothership", {g(10, 1), g(3), g(60)}, 2, -1, 0, false, 7, 1, 100, true},
        {"cut one byte short", {g(10, 1), g(3), g(60)}, 2, -1, 0, true, 7, 1, 1, true},
        {"cut in the header", {g(10, 1)}, -1, -1, 0, false, 5, 1, 292 + 100, true},
        {"other craft type", {g(14, 1), g(60)}, 1, -1, 0, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VekFileSpec spec;
        spec.format_word_present = c.format_word;
        spec.format_word = -1;
        // The officer found is this value less one: 3 gives officer 2 here, and the 2 in
        // SetTourBattleStartsAndEndsBattles gives officer 1.
        spec.header.body.flags = 3;
        spec.groups = c.groups;
        for (EFGStruct& grp : spec.groups) {
            // Only the player's group gets a mothership. In the row without a player group nothing
            // is flagged, whatever the indices say.
            if (!grp.player_flag) continue;
            if (c.arrive_m >= 0) {
                grp.arrive_from_hangar = 1;
                grp.mothership = (int8_t)c.arrive_m;
            }
            if (c.depart_m >= 0) {
                grp.depart_by_hyperspace = 1;
                grp.departure_mothership = (int8_t)c.depart_m;
            }
        }
        if (c.count != 0) {
            // Tells the builder to write the count given here, so that it can disagree with the
            // number of groups: 49 claims far more records than the two present.
            spec.keep_header_counts = true;
            spec.header.group_count = (uint16_t)(c.count < 0 ? 0 : c.count);
        }
        Bytes bytes = VekFile_Build(spec);
        bytes.resize(bytes.size() - c.cut);
        storage.put(VEK_STORAGE_FLIGHT, "mission/find.vek", bytes);
        shipext_Set_Mission_Name("find");
        // None of the three start values is what an accepted row expects, so a refused file must
        // leave exactly 9, 7 and 9 behind.
        mission_ship = 9;
        mission_launch = 7;
        mission_officer = 9;
        shipext_Find_Mission_Ship();
        EXPECT_EQ(mission_officer, c.refused ? 9 : 2);
        EXPECT_EQ(mission_ship, c.refused ? 9 : c.ship);
        EXPECT_EQ(mission_launch, c.refused ? 7 : c.launch);
    }

    // Opens the file of the last row, which was stored uncut. The name is given with its extension
    // but without the directory, and the caller has to close the handle.
    NimbraVfsFile* f = shipext_Open_Mission_File("find.vek");
    EXPECT_NE(f, nullptr);
    VekStorage_Close(f);
    EXPECT_EQ(shipext_Open_Mission_File("absent.vek"), nullptr);

    // No file: nothing changes.
    shipext_Set_Mission_Name("absent");
    mission_ship = 9;
    mission_launch = 7;
    mission_officer = 9;
    shipext_Find_Mission_Ship();
    EXPECT_EQ(mission_ship, 9);
    EXPECT_EQ(mission_launch, 7);
    EXPECT_EQ(mission_officer, 9);
}

TEST_F(CampaignTest, SetTourBattleStartsAndEndsBattles)
{
    battles(2, 2);
    VekFileSpec spec;
    spec.header.body.flags = 2;
    spec.groups = {group(7, 1)};
    // Only the second mission of battle 1 has a file. The first is selected all the same, so a
    // missing mission file does not stop the tour.
    mission_file("b1m1", spec);
    PilotRecord stored = VekTestPilot_New(1);
    storage.put(VEK_STORAGE_USER, "ace.qrd", VekTestPilot_File(stored, stored));
    ASSERT_TRUE(shipext_Load_Pilot("ace"));

    pilot_record.tour_battle = 1;
    pilot_record.battle_mission[1] = 9;  // stale count of a battle not started
    // A battle not yet started is put in progress and its count is set to 0, which selects mission
    // b1m0 instead of looking for a tenth mission.
    ASSERT_TRUE(shipext_Set_Tour_Battle());
    EXPECT_EQ(pilot_record.battle_status[1], VEK_BATTLE_IN_PROGRESS);
    EXPECT_EQ(pilot_record.battle_mission[1], 0);
    EXPECT_STREQ(mission_name, "b1m0");

    pilot_record.battle_mission[1] = 1;
    ASSERT_TRUE(shipext_Set_Tour_Battle());
    EXPECT_STREQ(mission_name, "b1m1");
    // Selecting the mission also reads its file: craft type 7 gives ship 2, and flags of 2 give
    // officer 1.
    EXPECT_EQ(mission_ship, 2);
    EXPECT_EQ(mission_officer, 1);
    EXPECT_FALSE(shipext_Is_Tour_Battle_End());

    pilot_record.battle_mission[1] = 2;
    EXPECT_TRUE(shipext_Is_Tour_Battle_End());
    // With two of two missions done there is none left to select, so the call returns false, marks
    // the battle complete and saves the pilot.
    EXPECT_FALSE(shipext_Set_Tour_Battle());
    EXPECT_EQ(pilot_record.battle_status[1], VEK_BATTLE_COMPLETE);
    Bytes file = storage.get(VEK_STORAGE_USER, "ace.qrd");
    PilotRecord saved;
    // The current record is the first half of the pilot file, so decoding from its start reads the
    // half that matters here.
    PilotRecord_decode(&saved, file.data());
    EXPECT_EQ(saved.battle_status[1], VEK_BATTLE_COMPLETE);

    // Refly steps back one mission and saves.
    EXPECT_EQ(shipext_Refly_Tour_Mission(), 1);
    EXPECT_EQ(pilot_record.battle_mission[1], 1);
    // The temporary vector lives until the end of this full expression, long enough for the decode
    // to read from it.
    PilotRecord_decode(&saved, storage.get(VEK_STORAGE_USER, "ace.qrd").data());
    EXPECT_EQ(saved.battle_mission[1], 1);

    // Validation at the end of the run: in progress with every mission done.
    pilot_record.battle_status[1] = VEK_BATTLE_IN_PROGRESS;
    pilot_record.battle_mission[1] = 2;
    // The statuses were set by hand to a finished battle that is still marked in progress;
    // validation completes it without selecting a mission.
    shipext_Validate_Tour_Battle();
    EXPECT_EQ(pilot_record.battle_status[1], VEK_BATTLE_COMPLETE);
}

TEST_F(CampaignTest, TourDeskCutscene)
{
    battles(7);
    pilot_record.tour_battle = 3;
    pilot_record.battle_status[3] = VEK_BATTLE_IN_PROGRESS;
    // A battle still in progress has its own answer; the end scenes come only with completion.
    EXPECT_EQ(shipext_Set_Tourdesk_Cutscene(), 180);
    pilot_record.battle_status[3] = VEK_BATTLE_COMPLETE;
    // The first end scene, 500 + 10 * 3, is returned, and only what follows it is queued, with 160
    // as the last entry.
    EXPECT_EQ(shipext_Set_Tourdesk_Cutscene(), 530);
    EXPECT_EQ(queue(), (std::vector<int16_t>{160}));
    pilot_record.tour_battle = 6;
    pilot_record.battle_status[6] = VEK_BATTLE_COMPLETE;
    EXPECT_EQ(shipext_Set_Tourdesk_Cutscene(), 281);
    // The 160 of the previous call was never taken out, yet it does not stand in front, so each
    // call starts the queue afresh.
    EXPECT_EQ(queue(), (std::vector<int16_t>{560, 257, 160}));
}

TEST_F(CampaignTest, BattleTextsAndGalaxyRectangle)
{
    // Leading, doubled and trailing blanks and a tab are put in on purpose: any run of white space
    // separates the four numbers.
    VekShips_SetGroup(VEK_SHIP_SLOTS + 2, VekTestBattleGroup(2, {"x", "y"}, "  -5 20\t300  180 "));
    pilot_record.tour_battle = 2;
    char text[VEK_SHIP_TEXT];
    shipext_Get_Battle_Title(text, sizeof text, 0);
    EXPECT_STREQ(text, "B2");
    shipext_Get_Battle_Title(text, sizeof text, 2);
    EXPECT_STREQ(text, "more 2");
    pilot_record.battle_status[2] = VEK_BATTLE_COMPLETE;
    // The same index gives another text once the battle is complete, so titles must be read again
    // after the status changes.
    shipext_Get_Battle_Title(text, sizeof text, 0);
    EXPECT_STREQ(text, "B2 done");
    shipext_Get_Battle_Title(text, sizeof text, 1);
    EXPECT_STREQ(text, "won 2");
    shipext_Get_Battle_Galaxy_Name(text, sizeof text);
    EXPECT_STREQ(text, "Galaxy 2");
    EXPECT_EQ(shipext_Get_Tour_Battle_Size(2), 2);
    RavikRect r;
    shipext_Get_Battle_Galaxy_Rect(&r);
    EXPECT_EQ(r.left, -5);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 300);
    EXPECT_EQ(r.bottom, 180);

    struct Case {
        const char* text;
        bool ok;
    };
    // Exactly four whole numbers in the 16-bit range, apart from white space, are accepted. 32767
    // and -32768 pass while 32768 does not, and a fifth number or a trailing letter refuses the
    // whole text.
    const Case cases[] = {
        {"1 2 3 4", true},        {"1 2 3", false},       {"1 2 3 4 5", false}, {"1,2,3,4", false},
        {"", false},              {"a 2 3 4", false},     {"1 2 3 4x", false},  {"32767 -32768 0 0", true},
        {"32768 0 0 0", false},   {"1 2 3 -", false},     {"99999999999 1 2 3", false},
    };
    for (const Case& c : cases) {
        // Starting from ones shows that a refused text clears the rectangle; the OR below is 0
        // only when all four sides are.
        RavikRect rect{1, 1, 1, 1};
        EXPECT_EQ(VekCampaign_ParseGalaxyRect(c.text, &rect), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(rect.left | rect.top | rect.right | rect.bottom, 0) << c.text;
        }
    }
    VekShips_SetGroup(VEK_SHIP_SLOTS + 2, VekTestBattleGroup(2, {"x"}, "12 x 3 4"));
    VekTestLogCapture log;
    r = RavikRect{1, 2, 3, 4};
    shipext_Get_Battle_Galaxy_Rect(&r);
    EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
    // The log counts battles from 1, so index 2 appears as battle 3.
    EXPECT_TRUE(log.contains("galaxy rectangle of battle 3"));
}

TEST_F(CampaignTest, ResultsAndCarryOver)
{
    struct Case {
        uint8_t outcome, primary, secondary;
        int16_t officer;
        bool ok, success;
    };
    // Outcomes 0 and 1 mean the player is lost, which rules out success whatever the goals say.
    // Otherwise officer 0 looks at the primary goal and officer 2 at the secondary: state 2 there
    // fails the mission even when the other goal is met.
    const Case cases[] = {
        {0, 1, 1, 0, false, false}, {1, 1, 1, 0, false, false}, {2, 1, 0, 0, true, true},
        {3, 2, 1, 0, true, false},  {3, 0, 1, 2, true, true},   {3, 1, 2, 2, true, false},
    };
    for (const Case& c : cases) {
        mission.outcome = c.outcome;
        mission.goal_set_state[0] = c.primary;
        mission.goal_set_state[1] = c.secondary;
        mission_officer = c.officer;
        EXPECT_EQ(shipext_Is_Player_OK(), c.ok);
        EXPECT_EQ(shipext_Is_Mission_Success(), c.success);
        // The cast wraps the last value, 256, to 0, which could not be told from a cleared byte.
        // That is why the check below uses index 254, holding 255.
        for (int i = 0; i < 256; ++i) mission.carryover[i] = (uint8_t)(i + 1);
        memset(pilot_record.carryover, 0, sizeof pilot_record.carryover);
        // The carry-over reaches the pilot record only after a success; a failed mission leaves
        // the zeros set just before.
        shipext_Link_Pilot();
        EXPECT_EQ(pilot_record.carryover[0], c.success ? 1 : 0);
        EXPECT_EQ(pilot_record.carryover[254], c.success ? 255 : 0);
    }
    mission.outcome = 12;
    EXPECT_EQ(shipext_Mission_Outcome(), 12);
    battle_medal = battle_secret_medal = blueprint_ship = blueprint_component = 3;
    shipext_Reset_Battle_Results();
    EXPECT_EQ(battle_medal | battle_secret_medal | blueprint_ship | blueprint_component, 0);
}

} // namespace
