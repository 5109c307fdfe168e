/*
 * Keeps the high-score files for training and combat in user storage. The scene number selects
 * which of the two is updated; the update loads the file, ranks the mission's score, fills in the
 * pilot's name and writes the whole file back. A missing file starts an empty table, while one
 * that exists but cannot be loaded is logged and left untouched. The loaders accept a current and
 * an older, smaller layout, told apart by exact file size, and the savers write only the current
 * one. Numbers are stored low byte first and converted byte by byte, so the files do not depend on
 * struct layout.
 */
#include "game/frontend/score_tables.h"

#include "game/flight/vek_world.h"
#include "game/frontend/campaign.h"
#include "game/frontend/pilot.h"
#include "game/frontend/shellext.h"
#include "game/frontend/ships.h"
#include "services/vek_diagnostics.h"
#include "services/vek_storage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char kTrainFile[] = "train.hgh";
constexpr int32_t kTrainEntryBytes = 38;
// An old entry is 10 name bytes, a 4-byte score and a 2-byte number, 16 in all, with 8 entries to
// a table. Training and combat files share this old entry.
constexpr int32_t kOldEntryBytes = 16;
constexpr int32_t kOldNameBytes = 10;
constexpr int32_t kOldEntries = 8;
constexpr int32_t kCombatEntryBytes = 40;

int32_t get_i32(const uint8_t* p)
{
    // The bytes are joined as unsigned values, because shifting a high top byte into a signed int
    // would overflow. Four 0xFF bytes come out as -1.
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}
int16_t get_i16(const uint8_t* p) { return (int16_t)(p[0] | (p[1] << 8)); }
void put_i32(uint8_t* p, int32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = (uint8_t)((uint32_t)v >> (8 * i));
}
void put_i16(uint8_t* p, int16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)((uint16_t)v >> 8);
}

// A zero-padded field into a terminated string (a full field has no terminator).
void get_name(char* out, size_t out_size, const uint8_t* field, size_t field_size)
{
    // The search stops at the field's end, so a 10-byte field with no zero gives 10 and nothing
    // beyond it is read. The next line then leaves room for the terminator.
    size_t n = strnlen((const char*)field, field_size);
    if (n > out_size - 1) n = out_size - 1;
    memcpy(out, field, n);
    out[n] = '\0';
}

void put_name(uint8_t* field, size_t field_size, const char* name)
{
    // Zeroing first pads short names. A name as long as the field fills it without a terminator,
    // which get_name accepts.
    memset(field, 0, field_size);
    memcpy(field, name, strnlen(name, field_size));
}

// The size of an open file and its whole content when it is at most max bytes.
bool read_whole(NimbraVfsFile* file, std::vector<uint8_t>* bytes, int64_t max, int64_t* size_out)
{
    if (VekStorage_Seek(file, 0, 2) != 0) return false;
    int64_t size = VekStorage_Tell(file);
    if (size < 0 || VekStorage_Seek(file, 0, 0) != 0) return false;
    *size_out = size;
    // Too large a file is not a read error: the result is true, bytes stays empty and size_out
    // holds the real size. Callers must therefore check the size or the byte count before
    // decoding.
    if (size > max) return true;
    bytes->resize((size_t)size);
    return size == 0 || VekStorage_Read(bytes->data(), 1, (size_t)size, file) == (size_t)size;
}

bool user_file_exists(const char* path)
{
    NimbraVfsFile* f = VekStorage_Open(VEK_STORAGE_USER, path, "rb");
    if (!f) return false;
    VekStorage_Close(f);
    return true;
}

// Ranks score S into ten entries: the first entry whose score is below S and the rest
// move down one (the tenth is dropped); -1 when no entry is below S.
template <typename Entry>
int32_t rank(Entry* entries, int32_t score)
{
    for (int32_t i = 0; i < VEK_SCORE_ENTRIES; ++i) {
        // Strictly below, so a tie ranks under the scores already there: 200 against 300, 200, 100
        // lands at index 2. A score of 0 never enters an empty table, whose entries are all 0.
        if (entries[i].score < score) {
            // With ten entries and i = 3, six entries move from 3..8 to 4..9. At i = 9 the count
            // is zero and the last entry is simply replaced.
            memmove(&entries[i + 1], &entries[i], sizeof(Entry) * (size_t)(VEK_SCORE_ENTRIES - 1 - i));
            memset(&entries[i], 0, sizeof(Entry));
            entries[i].score = score;
            return i;
        }
    }
    return -1;
}

void update_training(void)
{
    VekTrainingScoreEntry table[VEK_SCORE_ENTRIES];
    memset(table, 0, sizeof table);
    // A failed load leaves the zeroed table as it is, so when no file exists the ranking starts
    // from an empty table. An existing file must not be overwritten with that, hence the early
    // return.
    if (!VekScoreTables_LoadTraining(kTrainFile, table) && user_file_exists(kTrainFile)) {
        VekDiagnostics_Log(0, "[SCORES] %s is not a score table: left as it is\n", kTrainFile);
        return;
    }
    int32_t at = rank(table, mission.score);
    if (at < 0) return;
    char name[VEK_PILOT_NAME_MAX + 1];
    shipext_Get_Pilot_Name(name, sizeof name);
    snprintf(table[at].name, sizeof table[at].name, "%s", name);
    table[at].level = mission.training_level;
    (void)VekScoreTables_SaveTraining(kTrainFile, table);
}

void update_combat(void)
{
    char file[32];
    int32_t capacity = 0;
    VekScoreTables_CombatFile(shipext_Get_Combat_Ship(), file, sizeof file, &capacity);
    VekCombatScoreTable* records = (VekCombatScoreTable*)calloc((size_t)capacity, sizeof(VekCombatScoreTable));
    if (!records) return;
    int32_t count = 0;
    if (!VekScoreTables_LoadGame(file, records, capacity, &count)) {
        if (user_file_exists(file)) {
            VekDiagnostics_Log(0, "[SCORES] %s is not a score table of %d records: left as it is\n", file,
                               (int)capacity);
            free(records);
            return;
        }
        memset(records, 0, sizeof(VekCombatScoreTable) * (size_t)capacity);
        count = 0;
    }
    const char* mission_name_now = shipext_Get_Mission_Name();
    int32_t r = 0;
    // Stops at this mission's record or at the first unnamed one, whichever comes first. Records
    // after an unnamed one are not looked at.
    for (; r < capacity; ++r) {
        if (records[r].mission[0] == '\0') break;
        if (strncmp(records[r].mission, mission_name_now, VEK_COMBAT_MISSION_MAX) == 0) break;
    }
    // Every record belongs to another mission, so the score is dropped and the file is not
    // rewritten.
    if (r == capacity) {
        free(records);
        return;
    }
    if (records[r].mission[0] == '\0') {
        snprintf(records[r].mission, sizeof records[r].mission, "%s", mission_name_now);
        // The count grows only when the new record lies past the loaded ones: with 3 loaded and r
        // = 3 it becomes 4. Reusing an unnamed record inside the loaded range leaves it unchanged.
        if (r >= count) count = r + 1;
    }
    int32_t kills = 0;
    for (uint16_t k : pstate.kills) kills += k;
    // Unlike in training, the table is saved even when the score does not rank, so a newly named
    // mission record is still written.
    int32_t at = rank(records[r].entries, mission.score);
    if (at >= 0) {
        char name[VEK_PILOT_NAME_MAX + 1];
        shipext_Get_Pilot_Name(name, sizeof name);
        snprintf(records[r].entries[at].name, sizeof records[r].entries[at].name, "%s", name);
        records[r].entries[at].word = (int16_t)kills;
    }
    (void)VekScoreTables_SaveGame(file, records, count);
    free(records);
}

} // namespace

bool VekScoreTables_LoadTraining(const char* path, VekTrainingScoreEntry table[VEK_SCORE_ENTRIES])
{
    if (!path || !table) return false;
    NimbraVfsFile* file = VekStorage_Open(VEK_STORAGE_USER, path, "rb");
    if (!file) return false;
    std::vector<uint8_t> bytes;
    int64_t size = 0;
    bool read = read_whole(file, &bytes, VEK_TRAIN_FILE_BYTES, &size);
    VekStorage_Close(file);
    // Only the two exact sizes are accepted; the size alone decides which layout is decoded.
    if (!read || (size != VEK_TRAIN_FILE_BYTES && size != VEK_TRAIN_OLD_FILE_BYTES)) return false;
    VekTrainingScoreEntry out[VEK_SCORE_ENTRIES];
    memset(out, 0, sizeof out);
    bool current = size == VEK_TRAIN_FILE_BYTES;
    int32_t entries = current ? VEK_SCORE_ENTRIES : kOldEntries;
    for (int32_t i = 0; i < entries; ++i) {
        // Old entry 3 starts at byte 48, current entry 3 at byte 114. Entries the old layout lacks
        // stay zeroed in the result.
        const uint8_t* e = bytes.data() + i * (current ? kTrainEntryBytes : kOldEntryBytes);
        size_t name_bytes = current ? VEK_TRAIN_NAME_MAX : kOldNameBytes;
        get_name(out[i].name, sizeof out[i].name, e, name_bytes);
        out[i].score = get_i32(e + name_bytes);
        out[i].level = get_i16(e + name_bytes + 4);
    }
    memcpy(table, out, sizeof out);
    return true;
}

bool VekScoreTables_SaveTraining(const char* path, const VekTrainingScoreEntry table[VEK_SCORE_ENTRIES])
{
    if (!path || !table) return false;
    uint8_t bytes[VEK_TRAIN_FILE_BYTES];
    for (int32_t i = 0; i < VEK_SCORE_ENTRIES; ++i) {
        uint8_t* e = bytes + i * kTrainEntryBytes;
        put_name(e, VEK_TRAIN_NAME_MAX, table[i].name);
        put_i32(e + VEK_TRAIN_NAME_MAX, table[i].score);
        put_i16(e + VEK_TRAIN_NAME_MAX + 4, table[i].level);
    }
    return VekStorage_WriteAllAtomic(VEK_STORAGE_USER, path, bytes, sizeof bytes) == 0;
}

bool VekScoreTables_LoadGame(const char* path, VekCombatScoreTable* records, int32_t capacity, int32_t* count_out)
{
    if (!records || !count_out || capacity <= 0) return false;
    *count_out = 0;
    if (!path) return false;
    NimbraVfsFile* file = VekStorage_Open(VEK_STORAGE_USER, path, "rb");
    if (!file) return false;
    std::vector<uint8_t> bytes;
    int64_t size = 0;
    // Two bytes of record count plus the largest records that fit. The cap of 0x8000 goes with the
    // check below, which refuses counts with the top bit set.
    int64_t max = 2 + (int64_t)VEK_COMBAT_RECORD_BYTES * (capacity < 0x8000 ? capacity : 0x8000);
    bool read = read_whole(file, &bytes, max, &size);
    VekStorage_Close(file);
    // Also catches a file over the limit, for which read_whole leaves bytes empty.
    if (size < 2 || bytes.size() < 2) return false;
    uint16_t n = (uint16_t)(bytes[0] | (bytes[1] << 8));
    if ((n & 0x8000) != 0 || n > capacity) return false;
    // The size must match the count exactly in one of the layouts. With n = 0 both match a 2-byte
    // file, and the load succeeds with no records.
    bool current = size == 2 + (int64_t)VEK_COMBAT_RECORD_BYTES * n;
    bool old = size == 2 + (int64_t)VEK_COMBAT_OLD_RECORD_BYTES * n;
    if (!current && !old) return false;
    // Reached only once the header and size agree, so the refusals above leave the caller's
    // records unchanged.
    memset(records, 0, sizeof(VekCombatScoreTable) * (size_t)capacity);
    if (n == 0) return true;
    if (!read) {
        memset(records, 0, sizeof(VekCombatScoreTable) * (size_t)capacity);
        return false;
    }
    int32_t record_bytes = current ? VEK_COMBAT_RECORD_BYTES : VEK_COMBAT_OLD_RECORD_BYTES;
    int32_t entries = current ? VEK_SCORE_ENTRIES : kOldEntries;
    int32_t entry_bytes = current ? kCombatEntryBytes : kOldEntryBytes;
    size_t name_bytes = current ? VEK_COMBAT_NAME_MAX : kOldNameBytes;
    for (int32_t r = 0; r < n; ++r) {
        const uint8_t* rec = bytes.data() + 2 + r * record_bytes;
        get_name(records[r].mission, sizeof records[r].mission, rec, VEK_COMBAT_MISSION_MAX);
        for (int32_t i = 0; i < entries; ++i) {
            const uint8_t* e = rec + VEK_COMBAT_MISSION_MAX + i * entry_bytes;
            get_name(records[r].entries[i].name, sizeof records[r].entries[i].name, e, name_bytes);
            records[r].entries[i].score = get_i32(e + name_bytes);
            records[r].entries[i].word = get_i16(e + name_bytes + 4);
        }
    }
    *count_out = n;
    return true;
}

bool VekScoreTables_SaveGame(const char* path, const VekCombatScoreTable* records, int32_t n)
{
    if (!path || !records || n < 0 || n > VEK_COMBAT_SAVE_MAX) return false;
    std::vector<uint8_t> bytes(2 + (size_t)n * VEK_COMBAT_RECORD_BYTES, 0);
    put_i16(bytes.data(), (int16_t)n);
    for (int32_t r = 0; r < n; ++r) {
        uint8_t* rec = bytes.data() + 2 + r * VEK_COMBAT_RECORD_BYTES;
        put_name(rec, VEK_COMBAT_MISSION_MAX, records[r].mission);
        for (int32_t i = 0; i < VEK_SCORE_ENTRIES; ++i) {
            uint8_t* e = rec + VEK_COMBAT_MISSION_MAX + i * kCombatEntryBytes;
            put_name(e, VEK_COMBAT_NAME_MAX, records[r].entries[i].name);
            put_i32(e + VEK_COMBAT_NAME_MAX, records[r].entries[i].score);
            put_i16(e + VEK_COMBAT_NAME_MAX + 4, records[r].entries[i].word);
        }
    }
    return VekStorage_WriteAllAtomic(VEK_STORAGE_USER, path, bytes.data(), bytes.size()) == 0;
}

void VekScoreTables_BuiltInTraining(VekTrainingScoreEntry table[VEK_SCORE_ENTRIES])
{
    static const char* const kNames[8] = {"Ria", "Tomas", "Ilse", "Dov", "Kenji", "Marta", "Oren", "Lusia"};
    // Only eight names follow, so the remaining entries stay empty with score 0.
    memset(table, 0, sizeof(VekTrainingScoreEntry) * VEK_SCORE_ENTRIES);
    for (int32_t i = 0; i < 8; ++i) {
        snprintf(table[i].name, sizeof table[i].name, "%s", kNames[i]);
        table[i].score = 100;
        table[i].level = 1;
    }
}

void VekScoreTables_CombatFile(int32_t craft, char* out, int32_t size, int32_t* capacity)
{
    if (craft < VEK_SHIP_SLOTS) {
        // The craft number counts from 0 and the file names from 1: craft 0 uses ship01.hgh. The
        // other branch subtracts 11, so a craft 12 there gives battle01.hgh. The capacity is the
        // number of mission records the file may hold.
        snprintf(out, (size_t)size, "ship%02d.hgh", (int)(craft + 1));
        if (capacity) *capacity = 8;
    } else {
        snprintf(out, (size_t)size, "battle%02d.hgh", (int)(craft - 11));
        if (capacity) *capacity = 20;
    }
}

void VekDebriefScores_Update(int16_t scene)
{
    // Any scene other than these two leaves both files alone.
    if (scene == 123) update_training();
    if (scene == 134) update_combat();
}

void map_Update_Debrief_Scores(void) { VekDebriefScores_Update(shellext_Get_Cur_Scene()); }
