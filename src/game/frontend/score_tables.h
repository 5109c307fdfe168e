// Best-score tables in user storage: "train.hgh" for the training courses and one
// table per combat-chamber entry ("shipNN.hgh", "battleNN.hgh") with one record per
// mission. Loads accept the current and the older, shorter forms, told apart by the
// file's size; saves write the current form whole and atomically. After a training or
// combat-chamber flight the debriefing ranks the flight's score into its table.
// Main thread only.
#pragma once

#include <cstdint>

enum : int32_t {
    VEK_SCORE_ENTRIES = 10,
    VEK_TRAIN_NAME_MAX = 32,
    VEK_COMBAT_NAME_MAX = 34,
    VEK_COMBAT_MISSION_MAX = 10,
    VEK_TRAIN_FILE_BYTES = 380,
    VEK_TRAIN_OLD_FILE_BYTES = 128,
    VEK_COMBAT_RECORD_BYTES = 410,
    VEK_COMBAT_OLD_RECORD_BYTES = 138,
    VEK_COMBAT_SAVE_MAX = 20,
};

struct VekTrainingScoreEntry {
    char name[VEK_TRAIN_NAME_MAX + 1];
    int32_t score;
    int16_t level;
};

struct VekCombatScoreEntry {
    char name[VEK_COMBAT_NAME_MAX + 1];
    int32_t score;
    int16_t word;
};

struct VekCombatScoreTable {
    char mission[VEK_COMBAT_MISSION_MAX + 1];
    VekCombatScoreEntry entries[VEK_SCORE_ENTRIES];
};

static_assert(sizeof(VekCombatScoreTable) == 452, "combat table memory form");

// A 380- or 128-byte file into the 10 entries (an old file's entries 8 and 9 empty);
// false, table unchanged, for any other size or a failed read.
bool VekScoreTables_LoadTraining(const char* path, VekTrainingScoreEntry table[VEK_SCORE_ENTRIES]);
// The 380-byte form (names cut to 32 characters); false when the write failed.
bool VekScoreTables_SaveTraining(const char* path, const VekTrainingScoreEntry table[VEK_SCORE_ENTRIES]);
// A combat file of count n and size 2 + 410 n (or the older 2 + 138 n) into records;
// false for a count with the top bit set or above capacity, any other size, or a short
// read (the records are then cleared once the size was accepted).
bool VekScoreTables_LoadGame(const char* path, VekCombatScoreTable* records, int32_t capacity, int32_t* count_out);
// 2 + 410 n bytes; false for null records, n above 20 or a failed write.
bool VekScoreTables_SaveGame(const char* path, const VekCombatScoreTable* records, int32_t n);

// The table the training room shows without a readable "train.hgh": eight short
// names with score 100 and level 1, then two empty entries.
void VekScoreTables_BuiltInTraining(VekTrainingScoreEntry table[VEK_SCORE_ENTRIES]);

// The table name and capacity of combat craft K: "shipNN.hgh" (K + 1, 8 records) below
// 12, else "battleNN.hgh" (K - 11, 20 records).
void VekScoreTables_CombatFile(int32_t craft, char* out, int32_t size, int32_t* capacity);

// Ranks the flight's score into the table of the scene: 123 training, 134 combat
// chamber; other scenes change nothing.
void VekDebriefScores_Update(int16_t scene);
// The map room's call: VekDebriefScores_Update for the current scene.
void map_Update_Debrief_Scores(void);
