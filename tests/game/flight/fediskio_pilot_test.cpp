/*
 * Checks how a flown mission becomes a score, how that score is folded into a pilot record, and
 * how the record is read from and written to the pilot file. Inputs are globals: the mission, the
 * player's counters and a few flags, which the fixtures reset around each test.
 * fediskio_missionscore computes the number, fediskio_foldmission applies a mission to a record in
 * memory, and fediskio_updatepilotrecord does so for the stored file after a flight.
 * fediskio_createpilotrecord works at the other end, seeding the mission from the file or from a
 * blank record.
 */
#include "game/flight/fediskio_pilot.h"

#include "game/cockpit/replay.h"
#include "game/flight/fediskio.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_flight_sound_state.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/frontend/pilot.h"
#include "game/frontend/support/frontend_storage.h"
#include "game/frontend/support/pilot_builder.h"
#include "game/frontend/vek_campaign_numbers.h"
#include "services/vek_storage.h"
#include "support/rename_failure.h"
#include "support/user_file_names.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Gives each test an empty pilot and a mission of kind 4 on difficulty 1 with outcome 3. Some
// tests call SetUp again between cases, so it must restore everything a case changes.
class PilotUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FlightWorld_Reset();
        // Off by default because collisions raise the score; with them off, the primary and
        // secondary goals together give a round 10000 on difficulty 1.
        inflight_collision = 0;
        cheatingflag = 0;
        memset(&pilot, 0, sizeof pilot);
        mission.difficulty = 1;
        mission.kind = 4;
        mission.outcome = 3;
    }
    void TearDown() override
    {
        FlightWorld_Reset();
        inflight_collision = 1;
        cheatingflag = 0;
    }
    // Sets the three goal sets, where state 1 scores as met and 4 does not. Arguments left out
    // count as unmet, so a call also clears goals set earlier.
    void goals(bool primary, bool secondary, bool bonus = false)
    {
        mission.goal_set_state[0] = primary ? 1 : 4;
        mission.goal_set_state[1] = secondary ? 1 : 4;
        mission.goal_set_state[2] = bonus ? 1 : 4;
    }
    PilotRecord pilot;
};

TEST_F(PilotUpdateTest, GoalsByDifficultyAndCollisions)
{
    struct Case {
        uint8_t difficulty, collisions;
        // Difficulty scales the goals by half, one or one and a half: 5000, 10000, 15000.
        // Collisions then add a flat 500, which is not scaled, so difficulty 2 gives 15500.
        int32_t score;
    } cases[] = {{1, 0, 10000}, {2, 0, 15000}, {1, 1, 10500}, {0, 0, 5000}, {2, 1, 15500}};
    for (const Case& c : cases) {
        mission.difficulty = c.difficulty;
        inflight_collision = c.collisions;
        goals(true, true);
        EXPECT_EQ(fediskio_missionscore(0), c.score) << (int)c.difficulty << "/" << (int)c.collisions;
    }
}

TEST_F(PilotUpdateTest, TheFormulaInItsOrder)
{
    // The order matters because each step drops fractions: a quarter of 2290 is 572, then an
    // eighth of 2862 is 357, giving 3219. Taking the eighth first would end at 3220. Shots come
    // after the scaling, so hits and misses weigh the same on any difficulty.
    spec_data[3].points = 7;
    pstate.kills[3] = 3;        // 7 x 120 = 840
    mission.captured[3] = 1;    // 7 x 200 = 1400
    pstate.statics_destroyed = 1;  // 50: t = 2290
    mission.difficulty = 2;     // t = 2290 + 572 = 2862
    inflight_collision = 1;     // t = 2862 + 357 = 3219
    pstate.laser_hits = 5;      // +15
    pstate.lasers_fired = 9;    // -9
    pstate.warhead_hits = 1;    // +100
    pstate.warheads_fired = 3;  // -150: m = 3175
    goals(false, false, true);  // +3000 + 100
    // Group bonus points count 50 each, so -3 takes off 150: 3175 + 3100 - 150 = 6125.
    fg_array[1].bonus_points = -3;
    fgstatus[1].goal_state[2] = 1;
    mission_file_header.group_count = 2;  // -150
    EXPECT_EQ(fediskio_missionscore(0), 6125);
    EXPECT_EQ(fediskio_missionscore(1), 1125);  // the lost craft
    // A group beyond the count does not count.
    fgstatus[2].goal_state[2] = 1;
    fg_array[2].bonus_points = 100;
    EXPECT_EQ(fediskio_missionscore(0), 6125);
}

TEST_F(PilotUpdateTest, NegativeScoresRecordZeroAndCheatingATenth)
{
    // The sum is -10000 - 5000 + 5000 = -10000, and a negative total is recorded as 0.
    pstate.own_side_kills = 4;  // once: -10000
    mission.radio_request = 1;  // -5000
    goals(true, false);         // +5000
    EXPECT_EQ(fediskio_missionscore(0), 0);
    pstate.own_side_kills = 0;
    mission.radio_request = 0;
    goals(false, false);
    spec_data[0].points = 1;
    mission.captured[0] = 1;  // 200
    pstate.statics_destroyed = 243;  // 12150: 12350
    pstate.lasers_fired = 5;  // 12345
    EXPECT_EQ(fediskio_missionscore(0), 12345);
    // The tenth is taken from the finished score and cut, not rounded: 12345 becomes 1234.
    cheatingflag = 1;
    EXPECT_EQ(fediskio_missionscore(0), 1234);
}

TEST_F(PilotUpdateTest, OneRankPerMissionAboveTheThreshold)
{
    struct Case {
        // The new total must exceed the threshold: 20000 keeps rank 0 and 20001 gives rank 1. A
        // pilot of rank 1 with 600000 still rises a single step, and rank 5 is not passed.
        int32_t before, gained;
        uint8_t rank, rank_after;
    } cases[] = {{10000, 10000, 0, 0}, {10001, 10000, 0, 1}, {590000, 10000, 1, 2}, {600000, 10000, 4, 5}, {700000, 10000, 5, 5}};
    for (const Case& c : cases) {
        SetUp();
        pilot.score = c.before;
        pilot.rank = c.rank;
        goals(true, true);  // 10000 on normal
        ASSERT_EQ(fediskio_missionscore(0), c.gained);
        fediskio_foldmission(&pilot, 0, 0);
        EXPECT_EQ(pilot.rank, c.rank_after) << c.before;
        // new_rank reports a promotion, so it stays 0 when the rank did not change.
        EXPECT_EQ(mission.new_rank, c.rank_after != c.rank ? c.rank_after : 0) << c.before;
    }
}

TEST_F(PilotUpdateTest, SecretOrderRisesWithScoreAndCountedMissions)
{
    struct Case {
        int32_t tour_score;
        uint16_t flown;
        // A rise needs both score and missions: 10000 + 10000 reaches the first level with one
        // mission already flown, 19999 falls short, and the same 20000 with none flown before does
        // not count. Level 9 stays at 9.
        uint8_t level, level_after;
    } cases[] = {{10000, 1, 0, 1}, {9999, 1, 0, 0}, {10000, 0, 0, 0}, {1990000, 27, 9, 9}, {1390000, 21, 8, 9}};
    for (const Case& c : cases) {
        SetUp();
        pilot.tour_score = c.tour_score;
        pilot.tour_missions_flown = c.flown;
        pilot.order_level = c.level;
        goals(true, true);
        fediskio_foldmission(&pilot, 0, 0);
        EXPECT_EQ(pilot.order_level, c.level_after) << c.tour_score;
        EXPECT_EQ(pilot.tour_missions_flown, c.flown + 1);
        EXPECT_EQ(pilot.battle_missions_done[0], 1);
    }
}

TEST_F(PilotUpdateTest, DeathOnATourFailsBattlesAndKeepsTheBestScore)
{
    pilot.battle_status[0] = 1;
    // Battles in state 1 turn to 2 when the pilot is lost, whichever battle was being flown; one
    // in state 3 keeps its state.
    pilot.battle_status[3] = 1;
    pilot.battle_status[4] = 3;
    pilot.battle_mission[0] = 2;
    mission.outcome = 0;
    goals(true, true);
    fediskio_foldmission(&pilot, 2, 1);
    EXPECT_EQ(pilot.status, 2);
    EXPECT_EQ(pilot.battle_status[0], 2);
    EXPECT_EQ(pilot.battle_status[3], 2);
    EXPECT_EQ(pilot.battle_status[4], 3);
    EXPECT_EQ(pilot.battle_mission[0], 2);        // not advanced
    // The best score is filed under the mission that was flown, index 2, even though the battle
    // does not move on.
    EXPECT_EQ(pilot.battle_best_score[0][2], 5000);  // 10000 - 5000
    EXPECT_EQ(pilot.craft_losses, 1);
}

TEST_F(PilotUpdateTest, RescuedAfterThePrimaryGoalsAdvancesTheBattle)
{
    mission.outcome = 2;
    goals(true, false);
    mission.carryover[5] = 9;
    fediskio_foldmission(&pilot, 0, 1);
    EXPECT_EQ(mission.score, 0);  // 5000 - 5000
    EXPECT_EQ(pilot.battle_mission[0], 1);
    EXPECT_EQ(pilot.carryover[5], 9);
    // The battle moves to its next mission, but the done counter stays at 0; with outcome 3 the
    // same fold raises it to 1.
    EXPECT_EQ(pilot.battle_missions_done[0], 0);
}

TEST_F(PilotUpdateTest, TrainingKeepsTheBestScoreAndLevel)
{
    mission.training = 1;
    // Craft 16 maps to slot 4, where the record is kept. The score is set directly here, and 40000
    // must not replace the stored 50000.
    mission.training_craft = 16;
    mission.training_level = 9;
    mission.score = 40000;
    pilot.train_best_score[4] = 50000;
    fediskio_foldmission(&pilot, 2, 1);
    EXPECT_EQ(pilot.train_best_score[4], 50000);
    // Level 9 was flown, and 8 is what the record holds.
    EXPECT_EQ(pilot.train_max_level[4], 8);
    EXPECT_EQ(pilot.rank, 1);
    EXPECT_EQ(mission.new_rank, 1);
    EXPECT_EQ(fediskio_trainingslot(5), 0);
    EXPECT_EQ(fediskio_trainingslot(9), 5);
    EXPECT_EQ(fediskio_trainingslot(12), 6);
    // Crafts 12 and 4 both end up in slot 6.
    EXPECT_EQ(fediskio_trainingslot(4), 6);
}

TEST_F(PilotUpdateTest, CombatChamberRankAtMoreThanSevenDone)
{
    mission.kind = 1;
    goals(true, false);
    // Seven slots are done beforehand and this flight adds [8][3], making eight, the first count
    // that gives a rank.
    for (int i = 0; i < 7; ++i) pilot.combat_done[i][0] = 1;
    pilot.combat_slot = 8;
    pilot.combat_mission[8] = 3;
    fediskio_foldmission(&pilot, 0, 0);
    EXPECT_EQ(pilot.combat_done[8][3], 1);
    EXPECT_EQ(pilot.rank, 1);
    EXPECT_EQ(pilot.combat_best_score[8][3], 5000);
    // Seven done is not enough.
    SetUp();
    mission.kind = 1;
    goals(true, false);
    // The loop starts at 1 because the fresh pilot stands at slot 0, mission 0, which this flight
    // marks itself: 6 + 1 = 7, one too few.
    for (int i = 1; i < 7; ++i) pilot.combat_done[i][0] = 1;
    fediskio_foldmission(&pilot, 0, 0);
    EXPECT_EQ(pilot.rank, 0);
}

// ---- The pilot file around a flight ----

using Bytes = std::vector<uint8_t>;

// Adds a user folder with real files to the mission setup. It sets the three conditions under
// which a record is written: a pilot name, the main game flag, and no replay.
class PilotFileTest : public PilotUpdateTest {
protected:
    void SetUp() override
    {
        PilotUpdateTest::SetUp();
        ASSERT_TRUE(storage.ok());
        snprintf(pilotname, sizeof pilotname, "ace.qrd");
        maingameflag = 1;
        replayviewmode = 0;
        fileerror = 0;
        currentbattle = currentmission = 0;
        voice_id_a = voice_id_b = 0;
    }
    void TearDown() override
    {
        // Switched off here as well, so a test that stops early cannot leave renames failing for
        // the next one.
        VekTestRename_Fail(false);
        memset(pilotname, 0, sizeof pilotname);
        maingameflag = 0;
        replayviewmode = 0;
        fileerror = 0;
        PilotUpdateTest::TearDown();
    }
    Bytes file() const { return storage.get(VEK_STORAGE_USER, "ace.qrd"); }
    // A backup half of bytes no encoder would write, so a re-encoded backup shows.
    static Bytes odd_backup()
    {
        Bytes b(VEK_PILOT_DISK_BYTES);
        for (size_t i = 0; i < b.size(); ++i) b[i] = (uint8_t)(i * 7 + 3);
        return b;
    }
    // A pilot file is two halves of equal size, the current record first and the backup after it:
    // 2 x 1928 = 3856 bytes.
    static Bytes with_backup(const PilotRecord& current)
    {
        Bytes f = VekTestPilot_Bytes(current);
        Bytes b = odd_backup();
        f.insert(f.end(), b.begin(), b.end());
        return f;
    }
    // The record expected for a new pilot: all zero except the flag and difficulty 1.
    static PilotRecord blank()
    {
        PilotRecord r;
        memset(&r, 0, sizeof r);
        r.record_flag = 1;
        r.difficulty = 1;
        return r;
    }
    VekFrontendStorage storage;
};

TEST_F(PilotFileTest, UpdateWritesTheFoldedRecordAndKeepsTheBackupByteForByte)
{
    PilotRecord stored = VekTestPilot_New(1);
    stored.score = 5;
    stored.tour_battle = 2;
    stored.battle_mission[2] = 1;
    stored.kills_by_type[4] = 65535;  // wraps
    storage.put(VEK_STORAGE_USER, "ace.qrd", with_backup(stored));
    goals(true, true);
    // 65535 + 2 wraps to 1 in the 16 bit counter per type, while the total starts from 0 and shows
    // 2. Species 4 has no points set, so these kills add nothing to the 10000.
    pstate.kills[4] = 2;
    fediskio_updatepilotrecord(0, 0);

    const Bytes f = file();
    ASSERT_EQ(f.size(), (size_t)VEK_PILOT_FILE_BYTES);
    EXPECT_EQ(Bytes(f.begin() + VEK_PILOT_DISK_BYTES, f.end()), odd_backup());
    PilotRecord written;
    PilotRecord_decode(&written, f.data());
    EXPECT_EQ(mission.score, 10000);
    EXPECT_EQ(written.score, 10005);
    EXPECT_EQ(written.battle_mission[2], 2);
    // Battle 2 stood at mission 1, so the best score goes to [2][1] before the battle moves on to
    // mission 2.
    EXPECT_EQ(written.battle_best_score[2][1], 10000);
    EXPECT_EQ(written.kills_by_type[4], 1);
    EXPECT_EQ(written.kills_total, 2);
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(fileerror, 0);
    EXPECT_FALSE(storage.leftTemporary(VEK_STORAGE_USER));
}

TEST_F(PilotFileTest, NothingIsTouchedInReplayOutsideTheMainGameOrWithoutAName)
{
    const Bytes old = with_backup(VekTestPilot_Distinct(3));
    struct Case {
        int16_t replay, main;
        const char* name;
    } cases[] = {{1, 1, "ace.qrd"}, {0, 0, "ace.qrd"}, {0, 1, ""}};
    for (const Case& c : cases) {
        storage.put(VEK_STORAGE_USER, "ace.qrd", old);
        replayviewmode = c.replay;
        maingameflag = c.main;
        snprintf(pilotname, sizeof pilotname, "%s", c.name);
        goals(true, true);
        const int32_t calls = fediskio_pilotrecordupdates;
        fediskio_updatepilotrecord(0, 0);
        // The counter rises even when the update is skipped, so it counts calls, not writes.
        EXPECT_EQ(fediskio_pilotrecordupdates, calls + 1);
        EXPECT_EQ(file(), old) << c.replay << "/" << c.main << "/" << c.name;
    }
}

TEST_F(PilotFileTest, AMissingFileIsCreatedBlankAtStartAndSkippedAtTheEnd)
{
    goals(true, true);
    fediskio_updatepilotrecord(0, 0);
    EXPECT_FALSE(storage.has(VEK_STORAGE_USER, "ace.qrd"));

    // Values a blank record does not have, so the checks show that they were overwritten.
    mission.difficulty = 2;
    mission.carryover[9] = 5;
    fediskio_createpilotrecord();
    const Bytes one = VekTestPilot_Bytes(blank());
    Bytes both = one;
    both.insert(both.end(), one.begin(), one.end());
    EXPECT_EQ(file(), both);
    EXPECT_EQ(mission.difficulty, 1);
    EXPECT_EQ(mission.carryover[9], 0);  // a tour mission takes the blank pilot's carry-over
    // Without a name nothing is written, the mission is still seeded.
    storage.put(VEK_STORAGE_USER, "ace.qrd", {});
    memset(pilotname, 0, sizeof pilotname);
    mission.difficulty = 2;
    fediskio_createpilotrecord();
    EXPECT_EQ(file(), Bytes());
    EXPECT_EQ(mission.difficulty, 1);
}

// The flight takes only a pilot file's name (the desk's and the clips' check, then
// ".qrd"): with any other the mission is seeded from a blank record and no file is
// made, read or written.
TEST_F(PilotFileTest, ANameThatIsNoPilotFilesIsNeitherReadNorWritten)
{
    const std::filesystem::path user = storage.dir().at(VekFrontendStorage::folder(VEK_STORAGE_USER));
    // Lists the folder recursively, so a file that a name with a slash put into a subfolder is
    // found too.
    const auto files = [&]() {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::recursive_directory_iterator(user))
            found.push_back(e.path().lexically_relative(user).string());
        return found;
    };
    std::vector<VekTestFileName> names(std::begin(kVekTestFileNames), std::end(kVekTestFileNames));
    std::vector<std::string> file_names;
    for (const VekTestFileName& c : names) file_names.push_back(std::string(c.name) + ".qrd");
    // Not the extension the campaign writes.
    for (const char* other : {"ACE", "ACE.QRD", "ACE.qrd.bak"}) {
        names.push_back({other, other, false});
        file_names.push_back(other);
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = file_names[i];
        SCOPED_TRACE(names[i].label);
        memset(pilotname, 0, sizeof pilotname);
        // Copies raw bytes up to the array's size, so a name that fills pilotname leaves no
        // terminating zero.
        memcpy(pilotname, name.data(), std::min(name.size(), sizeof pilotname));
        mission.difficulty = 2;
        fediskio_createpilotrecord();
        if (names[i].ok) {
            EXPECT_EQ(files(), std::vector<std::string>{name}) << "a pilot's file is made";
            // Removed so that the next name starts with an empty folder; the checks compare the
            // whole listing.
            std::filesystem::remove(user / name);
            continue;
        }
        EXPECT_EQ(mission.difficulty, 1) << "the mission is seeded from a blank record";
        // Names with a slash are left out, as they cannot be stored as one plain file in the
        // folder.
        EXPECT_EQ(files(), std::vector<std::string>{}) << "no file is made";
        // A file of that name is neither read at the start nor written at the end.
        if (name.find('/') != std::string::npos) continue;
        const Bytes old = with_backup(VekTestPilot_Distinct(3));
        storage.put(VEK_STORAGE_USER, name, old);
        goals(true, true);
        mission.difficulty = 2;
        fediskio_createpilotrecord();
        EXPECT_EQ(mission.difficulty, 1) << "the file is not read";
        fediskio_updatepilotrecord(0, 0);
        EXPECT_EQ(storage.get(VEK_STORAGE_USER, name), old);
        std::filesystem::remove(user / name);
    }
}

TEST_F(PilotFileTest, StartSeedsTheMissionFromTheCurrentRecord)
{
    PilotRecord stored = VekTestPilot_New(2);
    stored.tour_battle = 7;
    stored.battle_mission[7] = 4;
    stored.carryover[0] = 11;
    stored.carryover[255] = 22;
    stored.combat_slot = 12;
    stored.combat_mission[12] = 6;
    // The backup has another difficulty, so reading 2 below proves that the current half was used.
    PilotRecord backup = VekTestPilot_New(0);
    const Bytes old = VekTestPilot_File(stored, backup);
    storage.put(VEK_STORAGE_USER, "ace.qrd", old);

    mission.kind = 4;
    fediskio_createpilotrecord();
    EXPECT_EQ(mission.difficulty, 2);
    EXPECT_EQ(mission.carryover[0], 11);
    EXPECT_EQ(mission.carryover[255], 22);
    EXPECT_EQ(currentbattle, 7);
    EXPECT_EQ(currentmission, 4);
    EXPECT_EQ(voice_id_a, 0);

    // Kind 5 takes the combat slot and its mission, 12 and 6, instead of the battle, and clears
    // the carry-over the previous call had filled.
    mission.kind = 5;
    fediskio_createpilotrecord();
    EXPECT_EQ(mission.carryover[0], 0);
    EXPECT_EQ(mission.carryover[255], 0);
    EXPECT_EQ(voice_id_a, 12);
    EXPECT_EQ(voice_id_b, 6);
    EXPECT_EQ(file(), old);  // reading writes nothing

    // Indices past the record's tables read as 0.
    stored.tour_battle = 20;
    // Slot 33 is passed on as it stands, but the mission looked up under it reads 0, just as
    // battle 20 does.
    stored.combat_slot = 33;
    storage.put(VEK_STORAGE_USER, "ace.qrd", VekTestPilot_File(stored, backup));
    mission.kind = 4;
    fediskio_createpilotrecord();
    EXPECT_EQ(currentbattle, 20);
    EXPECT_EQ(currentmission, 0);
    mission.kind = 1;
    fediskio_createpilotrecord();
    EXPECT_EQ(voice_id_a, 33);
    EXPECT_EQ(voice_id_b, 0);
}

TEST_F(PilotFileTest, ADamagedFileIsLeftAsItIsWithAClearError)
{
    PilotRecord stored = VekTestPilot_New(2);
    const Bytes whole = VekTestPilot_File(stored, stored);
    // An empty file, one half alone, one byte short and one byte over: the size must match
    // exactly.
    for (size_t size : {(size_t)0, (size_t)VEK_PILOT_DISK_BYTES, (size_t)VEK_PILOT_FILE_BYTES - 1,
                        (size_t)VEK_PILOT_FILE_BYTES + 1}) {
        Bytes damaged(whole.begin(), whole.begin() + (ptrdiff_t)(size < whole.size() ? size : whole.size()));
        if (size > whole.size()) damaged.push_back(0x5a);
        storage.put(VEK_STORAGE_USER, "ace.qrd", damaged);
        VekTestLogCapture log;
        mission.difficulty = 0;
        fediskio_createpilotrecord();
        EXPECT_EQ(mission.difficulty, 1) << size;  // flown as a blank pilot
        goals(true, true);
        fediskio_updatepilotrecord(0, 0);
        EXPECT_EQ(file(), damaged) << size;
        // The message appears twice, once from the read at the start and once from the update at
        // the end.
        EXPECT_EQ(log.count("pilot file ace.qrd (" + std::to_string(size) + " bytes, 3856 expected) is damaged"), 2u)
            << size;
    }
}

TEST_F(PilotFileTest, AFailedWriteKeepsTheOldFile)
{
    const Bytes old = with_backup(VekTestPilot_New(1));
    storage.put(VEK_STORAGE_USER, "ace.qrd", old);
    goals(true, true);
    // A failing rename is enough to lose the write: the old file stays whole and fileerror is
    // raised, so new bytes must not go straight into the pilot's file.
    VekTestRename_Fail(true);
    {
        VekTestLogCapture log;
        fediskio_updatepilotrecord(0, 0);
        EXPECT_TRUE(log.contains("could not write pilot file ace.qrd: the old file is kept"));
    }
    VekTestRename_Fail(false);
    EXPECT_EQ(file(), old);
    EXPECT_EQ(fileerror, 1);
}

}  // namespace
