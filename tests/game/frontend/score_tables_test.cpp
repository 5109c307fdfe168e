/*
 * Checks the training and combat score files, both as raw bytes and through the debriefing that
 * ranks new scores into them. Small helpers build file images in memory; the first fixture stores
 * them in the user storage and compares what loading and saving make of them. The second fixture
 * sets the global mission, pilot and kill values, calls VekDebriefScores_Update and reads the
 * outcome back from the file. The scene number given to that call chooses the table: 123 ranks a
 * training score and 134 a combat score.
 */
#include "game/frontend/score_tables.h"

#include "game/flight/vek_world.h"
#include "game/frontend/campaign.h"
#include "game/frontend/pilot.h"
#include "game/frontend/ships.h"
#include "game/frontend/support/campaign_fixture.h"
#include "game/frontend/support/frontend_storage.h"
#include "services/vek_storage.h"
#include "support/rename_failure.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes little-endian whatever the host's byte order: 1000 (0x3E8) becomes E8 03 00 00. The cast
// to unsigned keeps the shifts well defined for negative values. The buffer must already reach to
// at + 3.
void put32(Bytes& b, size_t at, int32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = (uint8_t)((uint32_t)v >> (8 * i));
}
// Stores the two's complement pattern with the low byte first, so -2 becomes FE FF.
void put16(Bytes& b, size_t at, int16_t v)
{
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)((uint16_t)v >> 8);
}
// Copies the characters without a terminator. Shorter names end at the zeros the buffer was filled
// with; a name as long as its field has no zero after it.
void put_text(Bytes& b, size_t at, const std::string& s) { memcpy(b.data() + at, s.data(), s.size()); }

// An older training file: 8 entries of 16 bytes.
Bytes old_training(void)
{
    Bytes b(128, 0);
    for (int i = 0; i < 8; ++i) {
        // Entry 0 uses all ten name bytes and runs straight into its score, so the loader has to
        // end the name itself.
        put_text(b, 16 * i, i == 0 ? "tenletters" : "p" + std::to_string(i));
        // The score follows the ten name bytes and the level follows the score. Entry 7 gets 1000
        // - 49 = 951 and level 8.
        put32(b, 16 * i + 10, 1000 - 7 * i);
        put16(b, 16 * i + 14, (int16_t)(i + 1));
    }
    return b;
}

// A combat file with `count` in its first word and `records` records of the given size.
Bytes combat_file(uint16_t count, int records, int record_bytes)
{
    // The size comes from the number of records and not from count, so a test can build a file
    // whose count word disagrees with its length.
    Bytes b(2 + (size_t)records * record_bytes, 0);
    b[0] = (uint8_t)count;
    b[1] = (uint8_t)(count >> 8);
    for (int r = 0; r < records; ++r) {
        size_t at = 2 + (size_t)r * record_bytes;
        put_text(b, at, "mis" + std::to_string(r));
        // The forms differ in the length of an entry's name, 10 bytes in the older one and 34 in
        // the current one, which moves the score and the word behind it.
        bool old = record_bytes == VEK_COMBAT_OLD_RECORD_BYTES;
        put_text(b, at + 10, "ace" + std::to_string(r));
        // After the 10-byte mission name, the first entry's score lies at byte 20 of an older
        // record and at byte 44 of a current one.
        put32(b, at + 10 + (old ? 10 : 34), 500 + r);
        // Negative on purpose, to show that the word is read as signed: record 0 holds -1 and
        // record 1 holds -2.
        put16(b, at + 10 + (old ? 14 : 38), (int16_t)(-r - 1));
    }
    return b;
}

// Gives each test its own storage and a reset campaign.
class ScoreTablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(storage.ok());
        VekTestCampaign_Reset();
    }
    void TearDown() override
    {
        // The forced rename failure is a global switch, so it is turned off here in case a test
        // stopped before doing so.
        VekTestRename_Fail(false);
        VekTestCampaign_Reset();
    }
    VekFrontendStorage storage;
};

// The loader tells the two training forms apart by size alone: 128 bytes is the older one with
// eight entries, 380 the current one with ten.
TEST_F(ScoreTablesTest, TrainingFormsBySize)
{
    storage.put(VEK_STORAGE_USER, "train.hgh", old_training());
    VekTrainingScoreEntry table[VEK_SCORE_ENTRIES];
    // Filled with non-zero bytes so that entries 8 and 9, which the older file lacks, read as
    // empty only if the loader clears them.
    memset(table, 0x7F, sizeof table);
    ASSERT_TRUE(VekScoreTables_LoadTraining("train.hgh", table));
    EXPECT_STREQ(table[0].name, "tenletters");
    EXPECT_EQ(table[0].score, 1000);
    EXPECT_EQ(table[0].level, 1);
    EXPECT_STREQ(table[7].name, "p7");
    EXPECT_EQ(table[7].score, 951);
    EXPECT_EQ(table[7].level, 8);
    for (int i = 8; i < 10; ++i) {
        EXPECT_STREQ(table[i].name, "");
        EXPECT_EQ(table[i].score, 0);
        EXPECT_EQ(table[i].level, 0);
    }

    // Saved, it is the 380-byte form, which loads as itself.
    ASSERT_TRUE(VekScoreTables_SaveTraining("train.hgh", table));
    Bytes saved = storage.get(VEK_STORAGE_USER, "train.hgh");
    ASSERT_EQ(saved.size(), 380u);
    EXPECT_EQ(std::string((const char*)saved.data(), 10), "tenletters");
    EXPECT_EQ(saved[10], 0);
    // Entry 7 starts at 7 * 38 = 266 and its score 32 bytes later. 951 is 0x3B7, so B7 comes first
    // and 03 after it; the level follows at offset 36.
    EXPECT_EQ(saved[7 * 38 + 32], (uint8_t)951);
    EXPECT_EQ(saved[7 * 38 + 33], (uint8_t)(951 >> 8));
    EXPECT_EQ(saved[7 * 38 + 36], 8);
    VekTrainingScoreEntry again[VEK_SCORE_ENTRIES];
    ASSERT_TRUE(VekScoreTables_LoadTraining("train.hgh", again));
    // Compares whole entries, including the bytes behind each name's terminator, so the loader
    // must leave those the same on both paths.
    EXPECT_EQ(memcmp(again, table, sizeof table), 0);

    // Any other size is refused and leaves the table.
    for (size_t size : {0, 1, 127, 129, 379, 381, 760}) {
        storage.put(VEK_STORAGE_USER, "odd.hgh", Bytes(size, 'x'));
        EXPECT_FALSE(VekScoreTables_LoadTraining("odd.hgh", again)) << size;
        // The table still holds the last good load, which shows that a refused file is turned down
        // before anything is written to it.
        EXPECT_EQ(memcmp(again, table, sizeof table), 0) << size;
    }
    EXPECT_FALSE(VekScoreTables_LoadTraining("absent.hgh", again));
}

// In the file the score starts 32 bytes into an entry, so a 32-character name fills its field with
// no room for a terminator. It must come back whole and properly ended.
TEST_F(ScoreTablesTest, TrainingNamesOf32And33Characters)
{
    VekTrainingScoreEntry table[VEK_SCORE_ENTRIES] = {};
    std::string n32(32, 'a'), n33 = std::string(32, 'b');
    snprintf(table[0].name, sizeof table[0].name, "%s", n32.c_str());
    snprintf(table[1].name, sizeof table[1].name, "%s", n33.c_str());
    table[1].name[31] = 'c';
    // Negative values check that score and level keep their sign through the file.
    table[0].score = -5;
    table[0].level = -2;
    ASSERT_TRUE(VekScoreTables_SaveTraining("train.hgh", table));
    VekTrainingScoreEntry back[VEK_SCORE_ENTRIES];
    ASSERT_TRUE(VekScoreTables_LoadTraining("train.hgh", back));
    EXPECT_EQ(std::string(back[0].name), n32);
    EXPECT_EQ(back[0].score, -5);
    EXPECT_EQ(back[0].level, -2);
    EXPECT_EQ(strlen(back[1].name), 32u);
}

// A combat file is accepted when its length is exactly the count word plus that many records of
// one form, and the count fits the caller's capacity. Each row breaks or just meets one of these
// conditions.
TEST_F(ScoreTablesTest, CombatCountsAndSizes)
{
    struct Case {
        const char* what;
        Bytes file;
        // Number of records the caller's array holds; a larger count is refused outright and not
        // cut down to fit.
        int32_t capacity;
        bool ok;
        // Expected in the out parameter, which is set to 0 when the file is refused.
        int32_t count;
    };
    // The file is just long enough for one record, so a loader that dropped the top bit of 0x8001
    // would take it as a valid count of 1.
    Bytes top_bit = combat_file(0x8001, 1, VEK_COMBAT_RECORD_BYTES);
    const Case cases[] = {
        {"count 2, current form", combat_file(2, 2, VEK_COMBAT_RECORD_BYTES), 8, true, 2},
        {"count 2, older form", combat_file(2, 2, VEK_COMBAT_OLD_RECORD_BYTES), 8, true, 2},
        {"count 3 with two records", combat_file(3, 2, VEK_COMBAT_RECORD_BYTES), 8, false, 0},
        {"count 3 with two older records", combat_file(3, 2, VEK_COMBAT_OLD_RECORD_BYTES), 8, false, 0},
        {"count 0, size 2", combat_file(0, 0, VEK_COMBAT_RECORD_BYTES), 8, true, 0},
        {"count 0, size 412", combat_file(0, 1, VEK_COMBAT_RECORD_BYTES), 8, false, 0},
        {"top bit", top_bit, 8, false, 0},
        {"nine records, capacity 8", combat_file(9, 9, VEK_COMBAT_RECORD_BYTES), 8, false, 0},
        {"eight records, capacity 8", combat_file(8, 8, VEK_COMBAT_RECORD_BYTES), 8, true, 8},
        {"one byte", Bytes(1, 0), 8, false, 0},
        {"one byte too many", [] {
             Bytes b = combat_file(1, 1, VEK_COMBAT_RECORD_BYTES);
             b.push_back(0);
             return b;
         }(), 8, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storage.put(VEK_STORAGE_USER, "ship01.hgh", c.file);
        std::vector<VekCombatScoreTable> records(c.capacity);
        // Junk in every record shows that a successful load also clears those past the count: with
        // a count of 2 and a capacity of 8, records 2 to 7 must read as empty.
        memset(records.data(), 0x3C, records.size() * sizeof records[0]);
        // Starts at a value no load produces, so the 0 expected for a refused file must have been
        // written by the call.
        int32_t count = -1;
        EXPECT_EQ(VekScoreTables_LoadGame("ship01.hgh", records.data(), c.capacity, &count), c.ok);
        EXPECT_EQ(count, c.count);
        if (c.ok) {
            for (int32_t r = 0; r < c.capacity; ++r) {
                bool loaded = r < c.count;
                EXPECT_EQ(std::string(records[r].mission), loaded ? "mis" + std::to_string(r) : "") << r;
                EXPECT_EQ(std::string(records[r].entries[0].name), loaded ? "ace" + std::to_string(r) : "") << r;
                EXPECT_EQ(records[r].entries[0].score, loaded ? 500 + r : 0) << r;
                EXPECT_EQ(records[r].entries[0].word, loaded ? -r - 1 : 0) << r;
                EXPECT_EQ(records[r].entries[9].score, 0) << r;
            }
        }
    }
    // Bad arguments return before count is touched, so it stays 5. A missing file with good
    // arguments is a normal failed load and sets it to 0.
    int32_t count = 5;
    VekCombatScoreTable one;
    EXPECT_FALSE(VekScoreTables_LoadGame("ship01.hgh", nullptr, 8, &count));
    EXPECT_EQ(count, 5);
    EXPECT_FALSE(VekScoreTables_LoadGame("ship01.hgh", &one, 0, &count));
    EXPECT_EQ(count, 5);
    EXPECT_FALSE(VekScoreTables_LoadGame("ship01.hgh", &one, 1, nullptr));
    EXPECT_FALSE(VekScoreTables_LoadGame("absent.hgh", &one, 1, &count));
    EXPECT_EQ(count, 0);
}

// Checks the saver's upper limit, the byte layout of what it writes, and that a failed save leaves
// the file on disk as it was.
TEST_F(ScoreTablesTest, CombatSavesAtMostTwentyRecords)
{
    std::vector<VekCombatScoreTable> records(21);
    memset(records.data(), 0, records.size() * sizeof records[0]);
    // Exactly as long as the ten-byte mission field in the file, so it is stored without a
    // terminator.
    snprintf(records[0].mission, sizeof records[0].mission, "%s", "abcdefghij");
    // Fills the 34-byte name field of an entry to the last byte.
    std::string n34(34, 'n');
    snprintf(records[0].entries[3].name, sizeof records[0].entries[3].name, "%s", n34.c_str());
    records[0].entries[3].score = 123456;
    records[0].entries[3].word = 42;

    EXPECT_FALSE(VekScoreTables_SaveGame("battle01.hgh", records.data(), 21));
    // The limit is checked before writing; 21 records leave no file at all, not one cut to 20.
    EXPECT_FALSE(storage.has(VEK_STORAGE_USER, "battle01.hgh"));
    EXPECT_FALSE(VekScoreTables_SaveGame("battle01.hgh", nullptr, 1));

    ASSERT_TRUE(VekScoreTables_SaveGame("battle01.hgh", records.data(), 20));
    Bytes saved = storage.get(VEK_STORAGE_USER, "battle01.hgh");
    ASSERT_EQ(saved.size(), 2u + 20 * 410);
    EXPECT_EQ(saved[0], 20);
    EXPECT_EQ(saved[1], 0);
    EXPECT_EQ(std::string((const char*)saved.data() + 2, 10), "abcdefghij");
    // Entry 3 starts at 2 + 10 + 3 * 40 = 132: the count word, the mission name and three entries
    // of 40 bytes.
    EXPECT_EQ(std::string((const char*)saved.data() + 2 + 10 + 3 * 40, 34), n34);
    // The word sits 38 bytes into its entry, behind the name and the score, which puts it at byte
    // 12 + 120 + 38 = 170.
    EXPECT_EQ(saved[2 + 48 + 3 * 40], 42);

    // A battle table of more than 8 records is refused by the combat chamber's load.
    std::vector<VekCombatScoreTable> eight(8);
    int32_t count = 0;
    EXPECT_FALSE(VekScoreTables_LoadGame("battle01.hgh", eight.data(), 8, &count));
    std::vector<VekCombatScoreTable> twenty(20);
    ASSERT_TRUE(VekScoreTables_LoadGame("battle01.hgh", twenty.data(), 20, &count));
    EXPECT_EQ(count, 20);
    // Everything saved comes back, including the two names that fill their file fields completely.
    EXPECT_EQ(memcmp(twenty.data(), records.data(), 20 * sizeof records[0]), 0);

    // A failed write keeps the old file.
    Bytes old = storage.get(VEK_STORAGE_USER, "battle01.hgh");
    VekTestRename_Fail(true);
    EXPECT_FALSE(VekScoreTables_SaveGame("battle01.hgh", records.data(), 1));
    VekTrainingScoreEntry table[VEK_SCORE_ENTRIES] = {};
    // The training saver has to survive the same failure, so it is aimed at the combat file to
    // compare both attempts with one old copy.
    EXPECT_FALSE(VekScoreTables_SaveTraining("battle01.hgh", table));
    VekTestRename_Fail(false);
    EXPECT_EQ(storage.get(VEK_STORAGE_USER, "battle01.hgh"), old);
}

// The built-in table has eight named entries with score 100 and level 1, and two blank ones. The
// buffer starts full of the letter A, so the blank ones must be cleared by the call.
TEST_F(ScoreTablesTest, BuiltInTrainingTable)
{
    VekTrainingScoreEntry table[VEK_SCORE_ENTRIES];
    memset(table, 0x41, sizeof table);
    VekScoreTables_BuiltInTraining(table);
    for (int i = 0; i < VEK_SCORE_ENTRIES; ++i) {
        bool named = i < 8;
        EXPECT_EQ(table[i].name[0] != '\0', named) << i;
        EXPECT_LE(strlen(table[i].name), 6u) << i;
        EXPECT_EQ(table[i].score, named ? 100 : 0) << i;
        EXPECT_EQ(table[i].level, named ? 1 : 0) << i;
    }
}

TEST_F(ScoreTablesTest, CombatFileNames)
{
    struct Case {
        int32_t craft;
        const char* name;
        int32_t capacity;
    };
    // Craft 0 to 11 map to a ship file numbered one higher, with room for 8 records. From 12 on
    // the number is craft - 11 in a battle file with room for 20, so 12 gives battle01 and 31
    // gives battle20.
    const Case cases[] = {{0, "ship01.hgh", 8},    {9, "ship10.hgh", 8},    {11, "ship12.hgh", 8},
                          {12, "battle01.hgh", 20}, {21, "battle10.hgh", 20}, {31, "battle20.hgh", 20}};
    for (const Case& c : cases) {
        char name[32];
        int32_t capacity = 0;
        VekScoreTables_CombatFile(c.craft, name, sizeof name, &capacity);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(capacity, c.capacity);
    }
}

// Adds helpers that play one training result through the debriefing and read the table back.
class DebriefScoresTest : public ScoreTablesTest {
protected:
    // Reads the saved file into the table member and returns its first entry. The member does not
    // follow later updates, so tests call this again before they look at it.
    VekTrainingScoreEntry training(void)
    {
        VekTrainingScoreEntry t[VEK_SCORE_ENTRIES];
        // An EXPECT, because a gtest ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(VekScoreTables_LoadTraining("train.hgh", t));
        memcpy(table, t, sizeof t);
        return t[0];
    }
    // The update takes its input from globals, so pilot, score and level must be set before the
    // call.
    void fly(const char* pilot, int32_t score, uint8_t level = 3)
    {
        shipext_Set_Pilot_Name(pilot);
        mission.score = score;
        mission.training_level = level;
        VekDebriefScores_Update(123);
    }
    VekTrainingScoreEntry table[VEK_SCORE_ENTRIES];
};

TEST_F(DebriefScoresTest, TrainingRanking)
{
    // A score of 0 or below never enters a table of zeroed entries.
    fly("zero", 0);
    fly("minus", -4);
    // With nothing ranked, the update does not write a file at all.
    EXPECT_FALSE(storage.has(VEK_STORAGE_USER, "train.hgh"));

    fly("first", 100, 4);
    EXPECT_STREQ(training().name, "first");
    EXPECT_EQ(table[0].score, 100);
    EXPECT_EQ(table[0].level, 4);
    // An equal score goes below the one already there, so same lands behind first. With 101 and 99
    // added, the order becomes better, first, same, worse.
    fly("same", 100);
    fly("better", 101);
    fly("worse", 99);
    training();
    const char* order[] = {"better", "first", "same", "worse", ""};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(table[i].name, order[i]) << i;

    // A full table drops its tenth; a score at the tenth's value changes nothing.
    for (int i = 0; i < 6; ++i) fly(("p" + std::to_string(i)).c_str(), 200 - i);
    training();
    // The six scores from 200 down to 195 take places 0 to 5 and push the four earlier ones to 6
    // to 9, which fills the table exactly.
    EXPECT_STREQ(table[9].name, "worse");
    Bytes before = storage.get(VEK_STORAGE_USER, "train.hgh");
    // Equal to the lowest entry at 99, so it would rank behind the tenth place and is dropped.
    fly("tie", 99);
    EXPECT_EQ(storage.get(VEK_STORAGE_USER, "train.hgh"), before);
    fly("in", 150);
    training();
    // 150 falls between 195 and 101. It takes place 6, moves better, first and same down by one,
    // and pushes worse off the end.
    EXPECT_STREQ(table[6].name, "in");
    EXPECT_STREQ(table[7].name, "better");
    EXPECT_STREQ(table[9].name, "same");

    // Other scenes change nothing.
    VekDebriefScores_Update(134 + 1);
    VekDebriefScores_Update(110);
    EXPECT_EQ(storage.get(VEK_STORAGE_USER, "train.hgh").size(), 380u);
}

// A file the loader refuses is not taken for a missing one. The update must not start a fresh
// table over it, or the player's old file would be lost.
TEST_F(DebriefScoresTest, ATableOfTheWrongSizeIsNeverOverwritten)
{
    // 200 bytes matches neither the 128-byte nor the 380-byte training form.
    Bytes odd(200, 'q');
    storage.put(VEK_STORAGE_USER, "train.hgh", odd);
    VekTestLogCapture log;
    fly("ace", 500);
    EXPECT_EQ(storage.get(VEK_STORAGE_USER, "train.hgh"), odd);
    EXPECT_TRUE(log.contains("train.hgh is not a score table"));

    // A ship table of another form, and a battle table of more records than it holds.
    VekShips_SetGroup(3, VekTestCraftGroup(3));
    // Craft slots count from 0 and file names from 1, so slot 3 ranks into ship04.hgh.
    pilot_record.combat_slot = 3;
    shipext_Set_Mission_Name("cm0");
    mission.score = 10;
    storage.put(VEK_STORAGE_USER, "ship04.hgh", odd);
    VekDebriefScores_Update(134);
    EXPECT_EQ(storage.get(VEK_STORAGE_USER, "ship04.hgh"), odd);
    std::vector<VekCombatScoreTable> nine(9);
    memset(nine.data(), 0, nine.size() * sizeof nine[0]);
    for (int r = 0; r < 9; ++r) snprintf(nine[r].mission, sizeof nine[r].mission, "m%d", r);
    // The saver takes up to 20 records whatever the file name, so it can write nine into a ship
    // table, which the debriefing reads with room for 8.
    ASSERT_TRUE(VekScoreTables_SaveGame("ship04.hgh", nine.data(), 9));
    Bytes nine_bytes = storage.get(VEK_STORAGE_USER, "ship04.hgh");
    VekDebriefScores_Update(134);
    EXPECT_EQ(storage.get(VEK_STORAGE_USER, "ship04.hgh"), nine_bytes);
}

// Follows one ship table through a new mission, a known one and a full table, then ranks into a
// battle table.
TEST_F(DebriefScoresTest, CombatRanking)
{
    // Craft slot 11 ranks into "ship12.hgh".
    VekShips_SetGroup(11, VekTestCraftGroup(11));
    pilot_record.combat_slot = 11;
    shipext_Set_Pilot_Name("ace");
    shipext_Set_Mission_Name("longmissionname");
    mission.score = 300;
    // The kills are spread over the start, middle and a high index of the array. Their sum, 2 + 5
    // + 1 = 8, is what the entry's word must hold.
    pstate.kills[0] = 2;
    pstate.kills[68] = 5;
    pstate.kills[30] = 1;
    VekDebriefScores_Update(134);
    std::vector<VekCombatScoreTable> records(8);
    int32_t count = 0;
    ASSERT_TRUE(VekScoreTables_LoadGame("ship12.hgh", records.data(), 8, &count));
    EXPECT_EQ(count, 1);
    // The 15-character mission name is cut to the ten characters the record keeps.
    EXPECT_STREQ(records[0].mission, "longmissio");
    EXPECT_STREQ(records[0].entries[0].name, "ace");
    EXPECT_EQ(records[0].entries[0].score, 300);
    EXPECT_EQ(records[0].entries[0].word, 8);

    // The same mission again finds its record; another one takes the next.
    shipext_Set_Pilot_Name("bob");
    // One point above ace, so bob takes the first entry and ace moves to the second within the
    // same record.
    mission.score = 301;
    VekDebriefScores_Update(134);
    shipext_Set_Mission_Name("other");
    mission.score = 5;
    VekDebriefScores_Update(134);
    ASSERT_TRUE(VekScoreTables_LoadGame("ship12.hgh", records.data(), 8, &count));
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(records[0].entries[0].name, "bob");
    EXPECT_STREQ(records[0].entries[1].name, "ace");
    EXPECT_STREQ(records[1].mission, "other");
    EXPECT_EQ(records[1].entries[0].score, 5);

    // A full table without the mission is left alone.
    for (int r = 2; r < 8; ++r) snprintf(records[r].mission, sizeof records[r].mission, "x%d", r);
    // Records 0 and 1 are kept and x2 to x7 fill the rest, so all 8 are taken and none is named
    // newone.
    ASSERT_TRUE(VekScoreTables_SaveGame("ship12.hgh", records.data(), 8));
    Bytes full = storage.get(VEK_STORAGE_USER, "ship12.hgh");
    shipext_Set_Mission_Name("newone");
    VekDebriefScores_Update(134);
    EXPECT_EQ(storage.get(VEK_STORAGE_USER, "ship12.hgh"), full);

    // Battle entry 12 ranks into "battle01.hgh".
    VekShips_SetGroup(VEK_SHIP_SLOTS, VekTestBattleGroup(0, {"b0m0", "b0m1"}));
    pilot_record.battle_status[0] = 1;
    pilot_record.battle_mission[0] = 1;
    // The first number past the twelve craft slots, which stands for battle 0 and so for
    // battle01.hgh.
    pilot_record.combat_slot = 12;
    shipext_Set_Mission_Name("b0m0");
    VekDebriefScores_Update(134);
    std::vector<VekCombatScoreTable> battle(20);
    ASSERT_TRUE(VekScoreTables_LoadGame("battle01.hgh", battle.data(), 20, &count));
    // The ship table written earlier in this test holds 8 records, so a count of 1 shows that the
    // battle score went to a table of its own.
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(battle[0].mission, "b0m0");
}

} // namespace
