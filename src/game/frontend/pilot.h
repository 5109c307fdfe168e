// The pilot: the player's campaign state in one record, kept in the pilot's file in
// user storage ("<name>.qrd": the current record, then a backup, both in the packed
// 1928-byte disk form) and copied to "__temp__.qrd" in the second user storage before
// a tour mission. Every file is written whole through the atomic write, so a failed
// save leaves the old file; a pilot file that is not exactly 3856 bytes, or that
// cannot be read, is refused (logged) and neither the record nor the file changes.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t {
    VEK_PILOT_DISK_BYTES = 1928,
    VEK_PILOT_FILE_BYTES = 2 * VEK_PILOT_DISK_BYTES,
    VEK_PILOT_NAME_MAX = 16,        // characters kept of a pilot name
    VEK_PILOT_CRAFT_SLOTS = 12,
    VEK_PILOT_COMBAT_MISSIONS = 8,
    VEK_PILOT_BATTLES = 20,
    VEK_PILOT_BATTLE_MISSIONS = 8,
    VEK_PILOT_CRAFT_TYPES = 69,
    VEK_PILOT_CARRYOVER = 256,
};

// Per-battle byte of the pilot record.
enum VekBattleStatus : uint8_t {
    VEK_BATTLE_NOT_STARTED = 0,
    VEK_BATTLE_IN_PROGRESS = 1,
    VEK_BATTLE_FAILED = 2,
    VEK_BATTLE_COMPLETE = 3,
};

// The memory form (natural alignment, 1936 bytes). Never copy it to or from disk
// bytes: PilotRecord_decode / PilotRecord_encode convert field by field.
struct PilotRecord {
    uint8_t record_flag;      // 1: the flight created the file
    uint8_t status;           // 0 alive, 1 captured, 2 killed
    uint8_t rank;
    uint8_t difficulty;       // 0-2, options word 8
    int32_t score;
    uint16_t peak_score_div4;
    uint8_t order_level;
    uint8_t spare_11;
    uint16_t tour_missions_flown;
    int32_t tour_score;
    uint8_t spare_18[8];
    uint16_t spare_26;
    uint8_t train_craft;
    uint8_t train_level[13];
    int32_t train_best_score[VEK_PILOT_CRAFT_SLOTS];
    uint8_t train_max_level[VEK_PILOT_CRAFT_SLOTS];
    uint8_t combat_slot;      // 0-11 craft, 12-31 tour battles
    uint8_t combat_mission[33];
    int32_t combat_best_score[VEK_PILOT_CRAFT_SLOTS][VEK_PILOT_COMBAT_MISSIONS];
    uint8_t combat_done[VEK_PILOT_CRAFT_SLOTS][VEK_PILOT_COMBAT_MISSIONS];
    uint8_t tour_battle;
    uint8_t battle_status[VEK_PILOT_BATTLES];
    uint8_t battle_mission[VEK_PILOT_BATTLES];
    uint8_t carryover[VEK_PILOT_CARRYOVER];
    uint8_t battle_missions_done[VEK_PILOT_BATTLES];
    uint8_t battle_bonus_done[VEK_PILOT_BATTLES];
    uint8_t spare_953[33];
    int32_t battle_best_score[VEK_PILOT_BATTLES][VEK_PILOT_BATTLE_MISSIONS];
    uint16_t kills_total;
    uint16_t captures_total;
    uint16_t spare_1630;
    uint16_t kills_by_type[VEK_PILOT_CRAFT_TYPES];
    uint16_t captures_by_type[VEK_PILOT_CRAFT_TYPES];
    int32_t shots_fired;
    int32_t shots_hit;
    int32_t spare_1916;
    uint16_t warheads_fired;
    uint16_t warheads_hit;
    uint16_t spare_1924;
    uint16_t craft_losses;
};

static_assert(sizeof(PilotRecord) == 1936, "pilot record memory form");

// Disk bytes (1928) into a record, and back; both return `out`.
PilotRecord* PilotRecord_decode(PilotRecord* out, const uint8_t* in);
uint8_t* PilotRecord_encode(uint8_t* out, const PilotRecord* in);

// The current pilot. An empty name means no pilot is current.
extern PilotRecord pilot_record;
extern char pilot_name[VEK_PILOT_NAME_MAX + 1];

// Clears the pilot and its name (start-up and tests).
void VekPilot_Reset(void);

// Clears pilot_record, every training slot's highest level 2, difficulty = options
// word 8. Writes nothing.
void shipext_Init_Pilot(void);
// Init, then saves the new pilot under name; 1, or 0 when the save failed.
int16_t shipext_Create_Pilot(const char* name);
// The first 16 characters of name ("" for null).
void shipext_Set_Pilot_Name(const char* name);
// At most size - 1 characters of pilot_name, terminated; nothing for null or size 0.
void shipext_Get_Pilot_Name(char* dst, int32_t size);
// The current pilot's difficulty byte.
int16_t shipext_Get_Pilot_Difficulty(void);

// Options word 8 = 1; then the current record of name's file into pilot_record, the
// name current and word 8 = its difficulty. False when the file does not open or is
// refused (not 3856 bytes, short read): nothing else changes.
bool shipext_Load_Pilot(const char* name);
// Writes pilot_record (difficulty = options word 8) as the current half of name's file;
// the stored backup is kept except its difficulty byte (= word 8); a missing file gets
// the record in both halves. 1, or 0 (logged, nothing changed) when the file is
// refused or the write fails.
int16_t shipext_Save_Pilot_Data(const char* name);
// Saves under pilot_name when a pilot is current.
void shipext_Update_Pilot(void);
// Difficulty = word 8, the current record in both halves; false when the write fails.
bool shipext_Backup_Pilot(void);
// The backup half (with the current half's difficulty byte) over the current half, in
// the file and in pilot_record. False (nothing changed) when the file is refused or the
// write fails.
bool shipext_Restore_Pilot(void);
// Status 0, failed battles in progress again, then saved; 1, or 0 (nothing changed)
// when the save fails.
int16_t shipext_Revive_Pilot(const char* name);
// Difficulty = word 8; the record to "__temp__.qrd"; false when the write fails.
bool shipext_Write_Temp_Pilot(void);
// Difficulty = word 8; false when "__temp__.qrd" does not open. A 1928-byte file is
// decoded into pilot_record (true); any other size or a short read reloads the pilot
// from its own file and gives false.
bool shipext_Read_Temp_Pilot(void);
// Removes "__temp__.qrd"; 1 when it was there and removed, 0 otherwise.
int16_t shipext_Delete_Temp_Pilot(void);
// Opens name (as it stands) in user storage for reading; write modes are refused
// (logged): pilot files are replaced whole.
struct NimbraVfsFile;
NimbraVfsFile* shipext_Open_Pilot_File(const char* name, const char* mode);

// Whether name may name a pilot file: 1 to 16 characters and a user-file name
// (VekStorage_NameValid: no control character, path separator or drive colon, not "."
// or ".."). Every pilot file is read and written only under such a name; the
// registration desk refuses any other at its door.
bool VekPilotName_Valid(const char* name);
// Whether file_name is a pilot's file name: a pilot name (VekPilotName_Valid) and
// ".qrd", as the campaign hands it to the flight.
bool VekPilotFile_NameValid(const char* file_name);
// A name as a log line shows it: control characters as '?', at most size - 1
// characters; null name is "(none)". Nothing for null dst or size 0.
void VekPilotName_CopyForLog(char* dst, size_t size, const char* name);
// A pilot name for display: nothing for null dst or size 0; null name is "". At most
// size - 1 characters, and at most 13 with the VEK95 frontend; always terminated.
void VekPilotName_CopyForDisplay(char* dst, size_t size, const char* name);
