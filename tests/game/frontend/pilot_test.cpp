/*
 * Checks pilot records in memory and on disk, and the calls that save, load, back up, restore,
 * revive and rename them. A pilot file is two encoded records of 1928 bytes, the current one first
 * and its backup second, while the temporary pilot is a single record in the second user store.
 * The calls share a global record, a global pilot name and the difficulty option, which saving
 * copies into the record and loading sets from it. The fixture resets that state around each test,
 * and the tests compare the stored bytes with records encoded by the pilot builder.
 */
#include "game/frontend/pilot.h"

#include "game/frontend/foption.h"
#include "game/frontend/support/frontend_storage.h"
#include "game/frontend/support/pilot_builder.h"
#include "services/vek_profile.h"
#include "services/vek_storage.h"
#include "support/rename_failure.h"
#include "support/test_hooks.h"
#include "support/user_file_names.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Compares raw bytes, padding included, so both records need defined padding. Decoding into an
// uninitialised record must therefore leave the padding equal too.
bool same(const PilotRecord& a, const PilotRecord& b) { return memcmp(&a, &b, sizeof a) == 0; }

// Works on a copy, so the caller's record keeps its own difficulty.
PilotRecord with_difficulty(PilotRecord r, uint8_t d)
{
    r.difficulty = d;
    return r;
}

Bytes half(const Bytes& file, int which)
{
    // Half 0 is bytes 0 to 1927, the current record. Half 1 is bytes 1928 to 3855, the backup. The
    // file must be full size, or the range runs past its end.
    return Bytes(file.begin() + which * VEK_PILOT_DISK_BYTES, file.begin() + (which + 1) * VEK_PILOT_DISK_BYTES);
}

class PilotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(storage.ok());
        // The record, the name and the options are globals that outlive the fixture, so each test
        // starts from the defaults.
        VekPilot_Reset();
        shellext_Default_Preferences();
        VekProfile_SetFrontend(0);
    }
    void TearDown() override
    {
        // Repeated here so that a test which ends early with renames failing does not pass that
        // state on to the next one.
        VekTestRename_Fail(false);
        VekPilot_Reset();
        shellext_Default_Preferences();
        VekProfile_SetFrontend(0);
    }
    // Sets the option which the comments below call word 8. Saving copies it into the record's
    // difficulty.
    void set_word8(int16_t v) { options_gbl.word[VEK_OPT_DIFFICULTY] = v; }
    Bytes pilot_file(const char* name) const { return storage.get(VEK_STORAGE_USER, std::string(name) + ".qrd"); }

    VekFrontendStorage storage;
};

// One row per field of the disk form: its offset and element size and count there, and
// where the element lies in the memory record.
struct FieldRow {
    const char* name;
    size_t disk;
    size_t size;   // of one element
    size_t count;
    size_t memory;
};

// The memory offset comes from the compiler, while the disk offset, size and count are written out
// by hand. A change to the structure can therefore move the memory side without moving the
// expected disk form.
#define ROW(field, disk, size, count) {#field, disk, size, count, offsetof(PilotRecord, field)}
const FieldRow kFields[] = {
    ROW(record_flag, 0, 1, 1),           ROW(status, 1, 1, 1),
    ROW(rank, 2, 1, 1),                  ROW(difficulty, 3, 1, 1),
    ROW(score, 4, 4, 1),                 ROW(peak_score_div4, 8, 2, 1),
    ROW(order_level, 10, 1, 1),          ROW(spare_11, 11, 1, 1),
    ROW(tour_missions_flown, 12, 2, 1),  ROW(tour_score, 14, 4, 1),
    ROW(spare_18, 18, 1, 8),             ROW(spare_26, 26, 2, 1),
    ROW(train_craft, 28, 1, 1),          ROW(train_level, 29, 1, 13),
    ROW(train_best_score, 42, 4, 12),    ROW(train_max_level, 90, 1, 12),
    ROW(combat_slot, 102, 1, 1),         ROW(combat_mission, 103, 1, 33),
    ROW(combat_best_score, 136, 4, 96),  ROW(combat_done, 520, 1, 96),
    ROW(tour_battle, 616, 1, 1),         ROW(battle_status, 617, 1, 20),
    ROW(battle_mission, 637, 1, 20),     ROW(carryover, 657, 1, 256),
    ROW(battle_missions_done, 913, 1, 20), ROW(battle_bonus_done, 933, 1, 20),
    ROW(spare_953, 953, 1, 33),          ROW(battle_best_score, 986, 4, 160),
    ROW(kills_total, 1626, 2, 1),        ROW(captures_total, 1628, 2, 1),
    ROW(spare_1630, 1630, 2, 1),         ROW(kills_by_type, 1632, 2, 69),
    ROW(captures_by_type, 1770, 2, 69),  ROW(shots_fired, 1908, 4, 1),
    ROW(shots_hit, 1912, 4, 1),          ROW(spare_1916, 1916, 4, 1),
    ROW(warheads_fired, 1920, 2, 1),     ROW(warheads_hit, 1922, 2, 1),
    ROW(spare_1924, 1924, 2, 1),         ROW(craft_losses, 1926, 2, 1),
};
#undef ROW

TEST(PilotRecordTest, SizesOfBothForms)
{
    // The memory form is 8 bytes larger than the disk form, so a record can't be written by
    // copying it whole. A file is two disk records: 2 * 1928 = 3856.
    EXPECT_EQ(sizeof(PilotRecord), 1936u);
    EXPECT_EQ(VEK_PILOT_DISK_BYTES, 1928);
    EXPECT_EQ(VEK_PILOT_FILE_BYTES, 3856);
}

TEST(PilotRecordTest, GoldenOffsetTableAgainstTheEncodedBytes)
{
    // The rows cover the disk form without a gap.
    size_t next = 0;
    for (const FieldRow& row : kFields) {
        // Each row must start where the one before it ended. For example, train_best_score starts
        // at 42 and has 12 elements of 4 bytes, which gives 90, the offset of train_max_level.
        EXPECT_EQ(row.disk, next) << row.name;
        next = row.disk + row.size * row.count;
    }
    EXPECT_EQ(next, (size_t)VEK_PILOT_DISK_BYTES);

    int index = 0;
    for (const FieldRow& row : kFields) {
        // Counted up before use, so the first row has index 1 and the value 0x02020202 +
        // 0x00030507 = 0x02050709.
        ++index;
        // A value whose every byte is non-zero and differs from row to row; it goes into
        // the field's first and last element.
        uint32_t value = 0x01010101u * (uint32_t)(index + 1) + 0x00030507u;
        PilotRecord record;
        // Clears the padding too, which the byte comparison at the end of the loop needs.
        memset(&record, 0, sizeof record);
        uint8_t* mem = reinterpret_cast<uint8_t*>(&record) + row.memory;
        // Copies the first row.size bytes of the value. On a little-endian host those are its low
        // bytes, which is what the expected bytes below assume for one- and two-byte fields.
        memcpy(mem, &value, row.size);
        // Filling the last element as well checks the element count and spacing. With a count of 1
        // this is the same place again.
        memcpy(mem + row.size * (row.count - 1), &value, row.size);
        uint8_t bytes[VEK_PILOT_DISK_BYTES];
        PilotRecord_encode(bytes, &record);
        // Looks at the whole disk record and not just the field, so a value that also lands in a
        // neighbouring field fails.
        for (size_t i = 0; i < (size_t)VEK_PILOT_DISK_BYTES; ++i) {
            uint8_t want = 0;
            size_t first = row.disk, last = row.disk + row.size * (row.count - 1);
            // The disk form is little-endian. Score is the fifth row, so its value is 0x06090B0D
            // and bytes 4 to 7 must read 0D 0B 09 06.
            if (i >= first && i < first + row.size) want = (uint8_t)(value >> (8 * (i - first)));
            if (i >= last && i < last + row.size) want = (uint8_t)(value >> (8 * (i - last)));
            ASSERT_EQ(bytes[i], want) << row.name << " byte " << i;
        }
        PilotRecord back;
        PilotRecord_decode(&back, bytes);
        // Decoding started from an uninitialised record, so this also requires decode to set every
        // byte that the comparison reads.
        EXPECT_TRUE(same(back, record)) << row.name;
    }
}

TEST(PilotRecordTest, RoundTripsBothWays)
{
    PilotRecord record = VekTestPilot_Distinct(3);
    Bytes bytes = VekTestPilot_Bytes(record);
    PilotRecord back;
    // Both conversions return their destination, which the test pins down here and for encode
    // below.
    EXPECT_EQ(PilotRecord_decode(&back, bytes.data()), &back);
    EXPECT_TRUE(same(back, record));

    Bytes any(VEK_PILOT_DISK_BYTES);
    // Arbitrary bytes stand for a file with values the game would not write. Decode must keep them
    // as they are, spare fields included, or encoding could not give back the same bytes.
    for (size_t i = 0; i < any.size(); ++i) any[i] = (uint8_t)(i * 37 + 11);
    PilotRecord decoded;
    PilotRecord_decode(&decoded, any.data());
    Bytes again(VEK_PILOT_DISK_BYTES);
    EXPECT_EQ(PilotRecord_encode(again.data(), &decoded), again.data());
    EXPECT_EQ(again, any);
    // Bytes 4 to 7 are 9F C4 E9 0E, so score must be 0x0EE9C49F.
    EXPECT_EQ((uint32_t)decoded.score,
              (uint32_t)any[4] | (uint32_t)any[5] << 8 | (uint32_t)any[6] << 16 | (uint32_t)any[7] << 24);
    // The last of the 69 counters starts at 1632 + 2 * 68 = 1768.
    EXPECT_EQ(decoded.kills_by_type[68], (uint16_t)(any[1768] | any[1769] << 8));
}

TEST_F(PilotTest, SaveBackupChangeSaveRestore)
{
    pilot_record = VekTestPilot_Distinct(1);
    // Copied before saving, because the save changes the difficulty in the global record.
    const PilotRecord first = pilot_record;
    shipext_Set_Pilot_Name("ace");
    set_word8(2);

    // A new file holds the record in both halves, with word 8 as difficulty.
    ASSERT_EQ(shipext_Save_Pilot_Data("ace"), 1);
    Bytes file = pilot_file("ace");
    ASSERT_EQ(file.size(), 3856u);
    EXPECT_EQ(half(file, 0), VekTestPilot_Bytes(with_difficulty(first, 2)));
    EXPECT_EQ(half(file, 1), half(file, 0));
    // The save stores the option in the memory record as well as in the file.
    EXPECT_EQ(pilot_record.difficulty, 2);

    ASSERT_TRUE(shipext_Backup_Pilot());
    const PilotRecord backed_up = with_difficulty(first, 2);
    // Both halves were already equal after the first save, so the backup leaves the file's
    // contents as they were.
    EXPECT_EQ(pilot_file("ace"), VekTestPilot_File(backed_up, backed_up));

    // Change and save: the backup stays but follows the difficulty option.
    pilot_record.score = 777;
    pilot_record.battle_status[3] = VEK_BATTLE_FAILED;
    set_word8(0);
    ASSERT_EQ(shipext_Save_Pilot_Data("ace"), 1);
    // Taken after the save, so it already carries difficulty 0 along with the new score and battle
    // status.
    PilotRecord changed = pilot_record;
    EXPECT_EQ(changed.difficulty, 0);
    file = pilot_file("ace");
    EXPECT_EQ(half(file, 0), VekTestPilot_Bytes(changed));
    EXPECT_EQ(half(file, 1), VekTestPilot_Bytes(with_difficulty(backed_up, 0)));

    // Restore: the backup over the current half, with the current half's difficulty.
    set_word8(1);
    // The option is now 1 but the file's current half holds 0. Getting 0 back shows that the
    // restore takes the difficulty from the file and not from the option.
    ASSERT_TRUE(shipext_Restore_Pilot());
    PilotRecord restored = with_difficulty(backed_up, 0);
    EXPECT_EQ(pilot_file("ace"), VekTestPilot_File(restored, restored));
    EXPECT_TRUE(same(pilot_record, restored));
    // Saving, backing up and restoring must not leave a temporary file in the user store.
    EXPECT_FALSE(storage.leftTemporary(VEK_STORAGE_USER));
}

TEST_F(PilotTest, LoadTakesTheCurrentHalfAndItsDifficulty)
{
    // The current half has difficulty 2, while the backup and the option have 0. A result of 2 can
    // therefore come only from the current half.
    PilotRecord current = with_difficulty(VekTestPilot_Distinct(5), 2);
    PilotRecord backup = with_difficulty(VekTestPilot_Distinct(9), 0);
    storage.put(VEK_STORAGE_USER, "maverick.qrd", VekTestPilot_File(current, backup));
    set_word8(0);
    ASSERT_TRUE(shipext_Load_Pilot("maverick"));
    EXPECT_TRUE(same(pilot_record, current));
    EXPECT_STREQ(pilot_name, "maverick");
    EXPECT_EQ(options_gbl.word[VEK_OPT_DIFFICULTY], 2);

    // A missing file: word 8 becomes 1, nothing else changes.
    EXPECT_FALSE(shipext_Load_Pilot("nobody"));
    EXPECT_EQ(options_gbl.word[VEK_OPT_DIFFICULTY], 1);
    EXPECT_TRUE(same(pilot_record, current));
    EXPECT_STREQ(pilot_name, "maverick");
}

TEST_F(PilotTest, FilesOfTheWrongSizeAreRefusedAndLeftAlone)
{
    // 3855 and 3857 miss the right size by one byte on either side, and 0 is an empty file.
    for (size_t size : {(size_t)100, (size_t)4000, (size_t)3855, (size_t)3857, (size_t)0}) {
        SCOPED_TRACE(size);
        Bytes odd(size);
        for (size_t i = 0; i < size; ++i) odd[i] = (uint8_t)(i * 13 + 1);
        storage.put(VEK_STORAGE_USER, "odd.qrd", odd);
        PilotRecord memory = VekTestPilot_Distinct(2);
        pilot_record = memory;
        shipext_Set_Pilot_Name("odd");
        set_word8(0);
        std::string line = "odd.qrd has " + std::to_string(size) + " bytes";
        // Gives the four calls one bool form, since save and revive return a number while load and
        // restore return a bool.
        struct Op {
            const char* name;
            std::function<bool()> run;
        };
        const Op ops[] = {
            {"load", [] { return shipext_Load_Pilot("odd"); }},
            {"save", [] { return shipext_Save_Pilot_Data("odd") != 0; }},
            {"restore", [] { return shipext_Restore_Pilot(); }},
            {"revive", [] { return shipext_Revive_Pilot("odd") != 0; }},
        };
        for (const Op& op : ops) {
            // A new capture for each call, so the line must come from that call and not from the
            // one before it.
            VekTestLogCapture log;
            EXPECT_FALSE(op.run()) << op.name;
            EXPECT_TRUE(log.contains(line)) << op.name;
            // On success, save sets the difficulty, and load and restore replace the record. A
            // refused file must leave no trace of either.
            EXPECT_TRUE(same(pilot_record, memory)) << op.name;
            EXPECT_EQ(storage.get(VEK_STORAGE_USER, "odd.qrd"), odd) << op.name;
        }
    }
}

TEST_F(PilotTest, AFailedWriteKeepsTheOldFileAndTheRecord)
{
    PilotRecord stored = with_difficulty(VekTestPilot_Distinct(4), 1);
    Bytes old = VekTestPilot_File(stored, stored);
    storage.put(VEK_STORAGE_USER, "ace.qrd", old);
    pilot_record = VekTestPilot_Distinct(6);
    pilot_record.difficulty = 1;
    PilotRecord memory = pilot_record;
    shipext_Set_Pilot_Name("ace");
    set_word8(2);
    // While renames fail, save, backup, restore, revive and the temporary copy must each report
    // failure, and the old file must stay the same byte for byte.
    VekTestRename_Fail(true);
    {
        VekTestLogCapture log;
        EXPECT_EQ(shipext_Save_Pilot_Data("ace"), 0);
        EXPECT_TRUE(log.contains("could not write ace.qrd"));
    }
    EXPECT_FALSE(shipext_Backup_Pilot());
    EXPECT_FALSE(shipext_Restore_Pilot());
    EXPECT_EQ(shipext_Revive_Pilot("ace"), 0);
    EXPECT_FALSE(shipext_Write_Temp_Pilot());
    VekTestRename_Fail(false);
    // Checked after the five failed calls together, so not one of them may have replaced or
    // shortened the file.
    EXPECT_EQ(storage.get(VEK_STORAGE_USER, "ace.qrd"), old);
    EXPECT_FALSE(storage.has(VEK_STORAGE_USER_SECOND, "__temp__.qrd"));
    memory.difficulty = pilot_record.difficulty;  // the temporary copy takes word 8 first
    EXPECT_TRUE(same(pilot_record, memory));
}

TEST_F(PilotTest, ReviveClearsTheStatusAndReopensFailedBattles)
{
    pilot_record = VekTestPilot_New(1);
    pilot_record.status = 2;
    // The entries holding 2, at positions 2 and 4, must become 1, while 0, 1, 3 and 4 stay as they
    // are.
    const uint8_t before[6] = {0, 1, 2, 3, 2, 4};
    memcpy(pilot_record.battle_status, before, sizeof before);
    set_word8(1);
    // No file was put there for this name first. Revive works on the record in memory and writes
    // it out under the given name.
    ASSERT_EQ(shipext_Revive_Pilot("lazarus"), 1);
    const uint8_t after[6] = {0, 1, 1, 3, 1, 4};
    EXPECT_EQ(pilot_record.status, 0);
    EXPECT_EQ(memcmp(pilot_record.battle_status, after, sizeof after), 0);
    EXPECT_EQ(half(pilot_file("lazarus"), 0), VekTestPilot_Bytes(pilot_record));
}

TEST_F(PilotTest, TemporaryPilot)
{
    pilot_record = VekTestPilot_Distinct(7);
    shipext_Set_Pilot_Name("ace");
    // The pilot's own file differs from the record in memory, so a reload from that file can be
    // recognised below.
    PilotRecord own = with_difficulty(VekTestPilot_Distinct(8), 0);
    storage.put(VEK_STORAGE_USER, "ace.qrd", VekTestPilot_File(own, own));
    set_word8(2);

    // Deleting reports 0 when there is nothing to delete, and 1 further down when a file was
    // removed.
    EXPECT_EQ(shipext_Delete_Temp_Pilot(), 0);
    EXPECT_FALSE(shipext_Read_Temp_Pilot());  // none there: nothing reloaded
    EXPECT_EQ(pilot_record.score, VekTestPilot_Distinct(7).score);

    ASSERT_TRUE(shipext_Write_Temp_Pilot());
    // The temporary copy takes difficulty 2 from the option before it is written.
    PilotRecord written = with_difficulty(VekTestPilot_Distinct(7), 2);
    // The temporary file holds one record of 1928 bytes without a backup half, and it goes to the
    // second user store.
    EXPECT_EQ(storage.get(VEK_STORAGE_USER_SECOND, "__temp__.qrd"), VekTestPilot_Bytes(written));
    EXPECT_FALSE(storage.has(VEK_STORAGE_USER, "__temp__.qrd"));

    // The record and the option are both changed, so the difficulty of 2 that comes back must have
    // been read from the file.
    pilot_record = VekTestPilot_Distinct(9);
    set_word8(1);
    ASSERT_TRUE(shipext_Read_Temp_Pilot());
    EXPECT_TRUE(same(pilot_record, written));

    // A short or long temporary file reloads the pilot from its own file.
    for (size_t size : {(size_t)100, (size_t)1927, (size_t)1929}) {
        storage.put(VEK_STORAGE_USER_SECOND, "__temp__.qrd", Bytes(size, 0x5A));
        pilot_record = VekTestPilot_Distinct(9);
        EXPECT_FALSE(shipext_Read_Temp_Pilot()) << size;
        EXPECT_TRUE(same(pilot_record, own)) << size;
        // The file of the wrong size is neither deleted nor rewritten. Removing it is left to the
        // delete call.
        EXPECT_EQ(storage.get(VEK_STORAGE_USER_SECOND, "__temp__.qrd"), Bytes(size, 0x5A));
    }

    EXPECT_EQ(shipext_Delete_Temp_Pilot(), 1);
    EXPECT_FALSE(storage.has(VEK_STORAGE_USER_SECOND, "__temp__.qrd"));
    EXPECT_EQ(shipext_Delete_Temp_Pilot(), 0);
}

TEST_F(PilotTest, InitCreateAndUpdate)
{
    // Starts from a filled record, so that any field the creation does not reset shows up in the
    // comparison.
    pilot_record = VekTestPilot_Distinct(1);
    set_word8(2);
    ASSERT_EQ(shipext_Create_Pilot("rookie"), 1);
    PilotRecord fresh = VekTestPilot_New(2);
    EXPECT_TRUE(same(pilot_record, fresh));
    // A new pilot's backup half equals its current half, so a restore has something to read from
    // the start.
    EXPECT_EQ(pilot_file("rookie"), VekTestPilot_File(fresh, fresh));

    // No pilot current: no file is written.
    pilot_name[0] = '\0';
    shipext_Update_Pilot();
    EXPECT_FALSE(storage.has(VEK_STORAGE_USER, ".qrd"));
    shipext_Set_Pilot_Name("rookie");
    pilot_record.rank = 3;
    shipext_Update_Pilot();
    EXPECT_EQ(half(pilot_file("rookie"), 0), VekTestPilot_Bytes(pilot_record));
    // The update changes the current half. The backup follows the difficulty option, which is
    // still 2, and so still equals the new record.
    EXPECT_EQ(half(pilot_file("rookie"), 1), VekTestPilot_Bytes(fresh));
}

// Every way a pilot file is written or read takes only a name a pilot file may carry:
// the empty name, ".", "..", control characters and separators would otherwise become
// ".qrd", "..qrd" or names no listing shows. A dot inside, a high-bit character and
// the full sixteen characters are pilot names.
TEST_F(PilotTest, NamesNoPilotFileMayCarryAreRefusedByEverySaveAndLoad)
{
    // The shared name table is built around a length limit, and its sixteen-character cases test
    // the pilot limit only while the two agree.
    static_assert(kVekTestFileNameLimit == VEK_PILOT_NAME_MAX, "the shared names are pilot names");
    const std::string folder = storage.dir().at(VekFrontendStorage::folder(VEK_STORAGE_USER));
    // Reads the folder directly instead of through the game's own listing, so a file with a name
    // the game would not show is still counted.
    auto files = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
        return names;
    };
    size_t written = 0;
    for (const VekTestFileName& c : kVekTestFileNames) {
        const char* name = c.name;
        EXPECT_EQ(VekPilotName_Valid(name), c.ok) << c.label;
        // Refilled for each name, because creating a pilot replaces the record.
        pilot_record = VekTestPilot_Distinct(1);
        // Create comes first, so that for an allowed name the later calls find a file of the right
        // size.
        EXPECT_EQ(shipext_Create_Pilot(name), c.ok ? 1 : 0) << c.label;
        EXPECT_EQ(shipext_Save_Pilot_Data(name), c.ok ? 1 : 0) << c.label;
        EXPECT_EQ(shipext_Revive_Pilot(name), c.ok ? 1 : 0) << c.label;
        EXPECT_EQ(shipext_Load_Pilot(name), c.ok) << c.label;
        // As the current pilot (a longer name would be cut to sixteen characters first).
        if (strlen(name) <= VEK_PILOT_NAME_MAX) {
            // Update returns nothing, so for a refused name its effect is seen in the file count
            // below.
            shipext_Set_Pilot_Name(name);
            shipext_Update_Pilot();
            EXPECT_EQ(shipext_Backup_Pilot(), c.ok) << c.label;
            EXPECT_EQ(shipext_Restore_Pilot(), c.ok) << c.label;
        }
        if (c.ok) {
            ++written;
            EXPECT_EQ(pilot_file(name).size(), (size_t)VEK_PILOT_FILE_BYTES) << c.label;
        }
        // Each allowed name adds one file however often it is written, and a refused name adds
        // none. A leftover temporary file would break the count too.
        EXPECT_EQ(files().size(), written) << c.label;
    }
}

TEST_F(PilotTest, NamesAndTheirCopies)
{
    shipext_Set_Pilot_Name("abcdefghijklmnopq");  // 17 characters
    EXPECT_STREQ(pilot_name, "abcdefghijklmnop");
    char out[8] = "xxxxxxx";
    // The size includes the terminator, so 5 leaves room for four characters.
    shipext_Get_Pilot_Name(out, 5);
    EXPECT_STREQ(out, "abcd");
    // With size 0 not even a terminator is written, and the text from the call before stays.
    shipext_Get_Pilot_Name(out, 0);
    EXPECT_STREQ(out, "abcd");
    // A null name clears the current pilot.
    shipext_Set_Pilot_Name(nullptr);
    EXPECT_STREQ(pilot_name, "");

    // A name that would not fit is refused rather than cut into another pilot's file.
    EXPECT_FALSE(shipext_Load_Pilot("abcdefghijklmnopq"));
    EXPECT_EQ(shipext_Save_Pilot_Data("abcdefghijklmnopq"), 0);
    // This is the name that the cut would have produced, so it must not exist after the refused
    // save.
    EXPECT_FALSE(storage.has(VEK_STORAGE_USER, "abcdefghijklmnop.qrd"));
    // Both modes would allow writing. The helper must refuse them and create no file while doing
    // so.
    EXPECT_EQ(shipext_Open_Pilot_File("x.qrd", "wb"), nullptr);
    EXPECT_EQ(shipext_Open_Pilot_File("x.qrd", "r+b"), nullptr);
    EXPECT_FALSE(storage.has(VEK_STORAGE_USER, "x.qrd"));

    struct Case {
        int32_t frontend;
        size_t size;
        const char* name;
        const char* shown;
    };
    // Frontend 0 shows at most 13 characters, so "fourteen_chars" loses its last letter even in a
    // 32-byte buffer. Frontend 1 is limited by the buffer alone: size 14 leaves 13 characters and
    // size 5 leaves four.
    const Case cases[] = {
        {0, 32, "fourteen_chars", "fourteen_char"}, {1, 32, "fourteen_chars", "fourteen_chars"},
        {0, 14, "fourteen_chars", "fourteen_char"}, {1, 14, "fourteen_chars", "fourteen_char"},
        {1, 5, "fourteen_chars", "four"},           {0, 32, "thirteen_char", "thirteen_char"},
        {0, 32, nullptr, ""},
    };
    for (const Case& c : cases) {
        VekProfile_SetFrontend(c.frontend);
        char shown[32];
        // Filled without a terminator, so the comparison depends on the one the copy writes.
        memset(shown, 'x', sizeof shown);
        VekPilotName_CopyForDisplay(shown, c.size, c.name);
        EXPECT_STREQ(shown, c.shown) << c.frontend << " " << c.size;
    }
    // There is nothing to compare here. The test passes if a null destination is accepted without
    // a crash.
    VekPilotName_CopyForDisplay(nullptr, 4, "a");
}

// A refused name in a log line: every control character (below 32, and 127) as '?', so
// the line stays one line; a space, '~' and a high-bit character as they are; cut to the
// buffer; no name as "(none)".
TEST(PilotNameLog, ControlCharactersShowAsQuestionMarks)
{
    // The size counts the terminator, so 4 leaves three characters and 1 leaves an empty string.
    // The literal split after \x01 keeps the following B from being read as another hex digit.
    const struct {
        size_t size;
        const char* name;
        const char* shown;
    } cases[] = {
        {41, "ACE", "ACE"},
        {41, "A\x01" "B\nC", "A?B?C"},
        {41, "\x1f \x7f~\x80\xe9", "? ?~\x80\xe9"},
        {41, "\t\r", "??"},
        {4, "ABCDEFG", "ABC"},
        {4, "\x7f\x7f\x7f\x7f", "???"},
        {1, "ABC", ""},
        {41, nullptr, "(none)"},
        {4, nullptr, "(no"},
    };
    for (const auto& c : cases) {
        char shown[41];
        memset(shown, 'x', sizeof shown);
        VekPilotName_CopyForLog(shown, c.size, c.name);
        EXPECT_STREQ(shown, c.shown) << c.size << " " << (c.name ? c.name : "null");
    }
    char untouched[4] = "xyz";
    // Size 0 must leave the buffer as it was, without even a terminator.
    VekPilotName_CopyForLog(untouched, 0, "ACE");
    EXPECT_STREQ(untouched, "xyz");
    VekPilotName_CopyForLog(nullptr, 4, "ACE");
}

} // namespace
