/*
 * Keeps the player record in memory in step with its file: loading, saving, backing up, restoring,
 * reviving, and a temporary copy. Both directions of disk conversion run through one field list,
 * convert, driven by the Reader or Writer cursor. Saving, backing up, restoring and reviving build
 * the new state in a local copy or byte buffer, write the file, and only then touch pilot_record.
 * Difficulty lives both in an options word and in the record: the saving calls carry it from the
 * word to the record, and loading carries it back.
 */
#include "game/frontend/pilot.h"

#include "game/frontend/foption.h"
#include "services/vek_diagnostics.h"
#include "services/vek_profile.h"
#include "services/vek_storage.h"

#include <cstdio>
#include <cstring>

PilotRecord pilot_record;
// The disk form has no name field, so this name alone ties pilot_record to its file. The extra
// element keeps a 16-character name terminated.
char pilot_name[VEK_PILOT_NAME_MAX + 1];

namespace {

const char kTempName[] = "__temp__.qrd";
// Byte position of difficulty in the disk form, after the single bytes record_flag, status and
// rank. It must follow the field order at the top of convert.
constexpr int32_t kDifficultyOffset = 3;
constexpr size_t kDisplayMaxVek95 = 13;
// The longest path is 16 name characters, ".qrd" and the terminator, 21 bytes.
constexpr size_t kPathSize = 32;

// Little-endian cursor over disk bytes; the direction is the caller's.
struct Reader {
    // Moves on by the bytes taken and has no end mark, so the caller must supply the full 1928
    // bytes.
    const uint8_t* p;
    void u8(uint8_t* v, size_t n = 1)
    {
        memcpy(v, p, n);
        p += n;
    }
    void u16(uint16_t* v, size_t n = 1)
    {
        for (size_t i = 0; i < n; ++i, p += 2) v[i] = (uint16_t)(p[0] | (p[1] << 8));
    }
    void i32(int32_t* v, size_t n = 1)
    {
        // Each byte is widened to unsigned before its shift, because a top byte of 0x80 or more
        // would overflow a signed int. FE FF FF FF gives -2.
        for (size_t i = 0; i < n; ++i, p += 4)
            v[i] = (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
    }
};

// Mirrors Reader's method names but takes const sources, which lets convert walk a const record
// when encoding.
struct Writer {
    uint8_t* p;
    void u8(const uint8_t* v, size_t n = 1)
    {
        memcpy(p, v, n);
        p += n;
    }
    void u16(const uint16_t* v, size_t n = 1)
    {
        for (size_t i = 0; i < n; ++i, p += 2) {
            p[0] = (uint8_t)v[i];
            p[1] = (uint8_t)(v[i] >> 8);
        }
    }
    void i32(const int32_t* v, size_t n = 1)
    {
        for (size_t i = 0; i < n; ++i, p += 4) {
            // Working on the unsigned value makes the shifts well defined for negative numbers.
            uint32_t u = (uint32_t)v[i];
            for (int b = 0; b < 4; ++b) p[b] = (uint8_t)(u >> (8 * b));
        }
    }
};

// One field list for both directions, in disk order.
template <typename Io, typename Rec>
void convert(Io& io, Rec* r)
{
    // The order and widths of these calls are the file format and add up to 1928 bytes, so a field
    // added, dropped or moved shifts everything after it. There is no padding on disk: tour_score
    // starts at byte 14 there but at byte 16 in memory.
    io.u8(&r->record_flag);
    io.u8(&r->status);
    io.u8(&r->rank);
    io.u8(&r->difficulty);
    io.i32(&r->score);
    io.u16(&r->peak_score_div4);
    io.u8(&r->order_level);
    io.u8(&r->spare_11);
    io.u16(&r->tour_missions_flown);
    io.i32(&r->tour_score);
    io.u8(r->spare_18, sizeof r->spare_18);
    io.u16(&r->spare_26);
    io.u8(&r->train_craft);
    io.u8(r->train_level, sizeof r->train_level);
    io.i32(r->train_best_score, VEK_PILOT_CRAFT_SLOTS);
    io.u8(r->train_max_level, sizeof r->train_max_level);
    io.u8(&r->combat_slot);
    io.u8(r->combat_mission, sizeof r->combat_mission);
    // Two-dimensional tables are stored row by row; here 12 * 8 = 96 values take 384 bytes.
    io.i32(&r->combat_best_score[0][0], VEK_PILOT_CRAFT_SLOTS * VEK_PILOT_COMBAT_MISSIONS);
    io.u8(&r->combat_done[0][0], sizeof r->combat_done);
    io.u8(&r->tour_battle);
    io.u8(r->battle_status, sizeof r->battle_status);
    io.u8(r->battle_mission, sizeof r->battle_mission);
    io.u8(r->carryover, sizeof r->carryover);
    io.u8(r->battle_missions_done, sizeof r->battle_missions_done);
    io.u8(r->battle_bonus_done, sizeof r->battle_bonus_done);
    io.u8(r->spare_953, sizeof r->spare_953);
    io.i32(&r->battle_best_score[0][0], VEK_PILOT_BATTLES * VEK_PILOT_BATTLE_MISSIONS);
    io.u16(&r->kills_total);
    io.u16(&r->captures_total);
    io.u16(&r->spare_1630);
    io.u16(r->kills_by_type, VEK_PILOT_CRAFT_TYPES);
    io.u16(r->captures_by_type, VEK_PILOT_CRAFT_TYPES);
    io.i32(&r->shots_fired);
    io.i32(&r->shots_hit);
    io.i32(&r->spare_1916);
    io.u16(&r->warheads_fired);
    io.u16(&r->warheads_hit);
    io.u16(&r->spare_1924);
    io.u16(&r->craft_losses);
}

int16_t word8(void) { return options_gbl.word[VEK_OPT_DIFFICULTY]; }

// "<name>.qrd" into out; false (logged) for a name that is no pilot name: one over 16
// characters would otherwise be cut into another pilot's file name, and an empty one,
// "." or a control character would make a file no listing shows or a name the folder
// cannot hold.
bool file_name(char (&out)[kPathSize], const char* name)
{
    if (!VekPilotName_Valid(name)) {
        char shown[41];
        VekPilotName_CopyForLog(shown, sizeof shown, name);
        VekDiagnostics_Log(0, "[PILOT] pilot name refused: \"%s\"\n", shown);
        return false;
    }
    snprintf(out, sizeof out, "%s.qrd", name);
    return true;
}

// Missing and refused are kept apart because save_record creates a file in the first case but must
// not overwrite one in the second.
enum ReadResult { kMissing, kRefused, kRead };

// The whole pilot file into bytes: kMissing when it does not open, kRefused (logged)
// when it is not exactly 3856 bytes or the read falls short.
ReadResult read_pilot_file(const char* path, uint8_t (&bytes)[VEK_PILOT_FILE_BYTES])
{
    NimbraVfsFile* file = VekStorage_Open(VEK_STORAGE_USER, path, "rb");
    if (!file) return kMissing;
    int32_t size = VekStorage_FileLength(file);
    // The length is tested before reading, since a longer file would also fill the buffer and look
    // complete.
    size_t got = size == VEK_PILOT_FILE_BYTES ? VekStorage_Read(bytes, 1, sizeof bytes, file) : 0;
    VekStorage_Close(file);
    if (size != VEK_PILOT_FILE_BYTES) {
        VekDiagnostics_Log(0, "[PILOT] %s has %d bytes, not %d: left as it is\n", path, (int)size,
                           (int)VEK_PILOT_FILE_BYTES);
        return kRefused;
    }
    if (got != sizeof bytes) {
        VekDiagnostics_Log(0, "[PILOT] %s (%d bytes) could not be read: left as it is\n", path, (int)size);
        return kRefused;
    }
    return kRead;
}

bool write_pilot_file(const char* path, const uint8_t* bytes)
{
    if (VekStorage_WriteAllAtomic(VEK_STORAGE_USER, path, bytes, VEK_PILOT_FILE_BYTES) != 0) {
        VekDiagnostics_Log(0, "[PILOT] could not write %s: the old file is kept\n", path);
        return false;
    }
    return true;
}

// Saves `record` (its difficulty already set) as the current half of name's file.
bool save_record(const char* name, const PilotRecord& record)
{
    char path[kPathSize];
    if (!file_name(path, name)) return false;
    uint8_t bytes[VEK_PILOT_FILE_BYTES];
    // The old file is read first because the whole file is rewritten and its backup half has to be
    // carried over.
    ReadResult r = read_pilot_file(path, bytes);
    if (r == kRefused) return false;
    // Replaces only the first 1928 bytes of the buffer; the second half still holds the old backup
    // if one was read.
    PilotRecord_encode(bytes, &record);
    if (r == kRead) {
        // Touches byte 1928 + 3 = 1931 alone, so the backup gets the new difficulty but keeps its
        // older progress.
        bytes[VEK_PILOT_DISK_BYTES + kDifficultyOffset] = (uint8_t)word8();
    } else {
        memcpy(bytes + VEK_PILOT_DISK_BYTES, bytes, VEK_PILOT_DISK_BYTES);
    }
    return write_pilot_file(path, bytes);
}

} // namespace

PilotRecord* PilotRecord_decode(PilotRecord* out, const uint8_t* in)
{
    // Also zeroes the padding between fields, which convert never writes.
    memset(out, 0, sizeof *out);
    Reader r{in};
    convert(r, out);
    return out;
}

uint8_t* PilotRecord_encode(uint8_t* out, const PilotRecord* in)
{
    Writer w{out};
    convert(w, in);
    return out;
}

bool VekPilotName_Valid(const char* name) { return VekStorage_NameValid(name, VEK_PILOT_NAME_MAX); }

bool VekPilotFile_NameValid(const char* file_name)
{
    return VekStorage_FileNameValid(file_name, ".qrd", VEK_PILOT_NAME_MAX);
}

void VekPilotName_CopyForLog(char* dst, size_t size, const char* name)
{
    if (!dst || size == 0) return;
    // A control character is shown as '?', so the log line stays one line.
    if (!name) name = "(none)";
    size_t n = 0;
    for (; name[n] && n < size - 1; ++n) {
        // Read as unsigned so that bytes from 128 up are kept; as negative chars they would fall
        // below 32 and turn into '?'.
        const unsigned char c = (unsigned char)name[n];
        dst[n] = c < 32 || c == 127 ? '?' : (char)c;
    }
    dst[n] = '\0';
}

void VekPilot_Reset(void)
{
    memset(&pilot_record, 0, sizeof pilot_record);
    memset(pilot_name, 0, sizeof pilot_name);
}

// Leaves pilot_name alone, so a caller that starts a new pilot sets the name separately.
void shipext_Init_Pilot(void)
{
    memset(&pilot_record, 0, sizeof pilot_record);
    memset(pilot_record.train_max_level, 2, sizeof pilot_record.train_max_level);
    pilot_record.difficulty = (uint8_t)word8();
}

// pilot_record is reset before the save is tried, so it holds the fresh pilot even when the result
// is 0. If a valid file of that name exists, its backup half survives as in any other save.
int16_t shipext_Create_Pilot(const char* name)
{
    shipext_Init_Pilot();
    return shipext_Save_Pilot_Data(name);
}

void shipext_Set_Pilot_Name(const char* name)
{
    // Clearing first supplies the terminator, but it also means name must not point at pilot_name
    // itself: it would be wiped before being copied.
    memset(pilot_name, 0, sizeof pilot_name);
    if (name) memcpy(pilot_name, name, strnlen(name, VEK_PILOT_NAME_MAX));
}

void shipext_Get_Pilot_Name(char* dst, int32_t size)
{
    if (!dst || size <= 0) return;
    size_t n = strnlen(pilot_name, sizeof pilot_name);
    // With size 5, a 16-character name is cut to 4 characters, leaving room for the terminator.
    if (n > (size_t)size - 1) n = (size_t)size - 1;
    memcpy(dst, pilot_name, n);
    dst[n] = '\0';
}

int16_t shipext_Get_Pilot_Difficulty(void) { return pilot_record.difficulty; }

bool shipext_Load_Pilot(const char* name)
{
    // Set before any check, so a failed load leaves the options at difficulty 1 while pilot_record
    // and pilot_name stay unchanged.
    options_gbl.word[VEK_OPT_DIFFICULTY] = 1;
    char path[kPathSize];
    if (!file_name(path, name)) return false;
    uint8_t bytes[VEK_PILOT_FILE_BYTES];
    if (read_pilot_file(path, bytes) != kRead) return false;
    // Decodes only the first 1928 bytes, the current half; the backup is used by
    // shipext_Restore_Pilot alone.
    PilotRecord_decode(&pilot_record, bytes);
    shipext_Set_Pilot_Name(name);
    options_gbl.word[VEK_OPT_DIFFICULTY] = pilot_record.difficulty;
    return true;
}

int16_t shipext_Save_Pilot_Data(const char* name)
{
    // Works on a copy so that the difficulty in pilot_record changes only after the file has been
    // written.
    PilotRecord record = pilot_record;
    record.difficulty = (uint8_t)word8();
    if (!save_record(name, record)) return 0;
    pilot_record.difficulty = record.difficulty;
    return 1;
}

void shipext_Update_Pilot(void)
{
    if (pilot_name[0] != '\0') (void)shipext_Save_Pilot_Data(pilot_name);
}

// Unlike a save, this does not read the old file, because both halves are replaced.
bool shipext_Backup_Pilot(void)
{
    char path[kPathSize];
    if (!file_name(path, pilot_name)) return false;
    PilotRecord record = pilot_record;
    record.difficulty = (uint8_t)word8();
    uint8_t bytes[VEK_PILOT_FILE_BYTES];
    PilotRecord_encode(bytes, &record);
    memcpy(bytes + VEK_PILOT_DISK_BYTES, bytes, VEK_PILOT_DISK_BYTES);
    if (!write_pilot_file(path, bytes)) return false;
    pilot_record.difficulty = record.difficulty;
    return true;
}

bool shipext_Restore_Pilot(void)
{
    char path[kPathSize];
    if (!file_name(path, pilot_name)) return false;
    uint8_t bytes[VEK_PILOT_FILE_BYTES];
    if (read_pilot_file(path, bytes) != kRead) return false;
    // Must come before the copy below: it puts the current difficulty into the backup half, so the
    // restored record keeps it instead of the older one.
    bytes[VEK_PILOT_DISK_BYTES + kDifficultyOffset] = bytes[kDifficultyOffset];
    memcpy(bytes, bytes + VEK_PILOT_DISK_BYTES, VEK_PILOT_DISK_BYTES);
    if (!write_pilot_file(path, bytes)) return false;
    // Memory follows only after the file is written, so the two cannot disagree after a failed
    // write.
    PilotRecord_decode(&pilot_record, bytes);
    return true;
}

int16_t shipext_Revive_Pilot(const char* name)
{
    PilotRecord record = pilot_record;
    record.status = 0;
    // Only failed battles change, from 2 to 1; completed and unstarted ones keep their status.
    for (uint8_t& s : record.battle_status) {
        if (s == VEK_BATTLE_FAILED) s = VEK_BATTLE_IN_PROGRESS;
    }
    record.difficulty = (uint8_t)word8();
    if (!save_record(name, record)) return 0;
    pilot_record = record;
    return 1;
}

bool shipext_Write_Temp_Pilot(void)
{
    // Written straight into pilot_record, so the difficulty stays updated even if the write below
    // fails.
    pilot_record.difficulty = (uint8_t)word8();
    uint8_t bytes[VEK_PILOT_DISK_BYTES];
    PilotRecord_encode(bytes, &pilot_record);
    if (VekStorage_WriteAllAtomic(VEK_STORAGE_USER_SECOND, kTempName, bytes, sizeof bytes) != 0) {
        VekDiagnostics_Log(0, "[PILOT] could not write %s\n", kTempName);
        return false;
    }
    return true;
}

bool shipext_Read_Temp_Pilot(void)
{
    // Lasts only when the file is missing; a good file, or a successful reload, brings its own
    // difficulty.
    pilot_record.difficulty = (uint8_t)word8();
    NimbraVfsFile* file = VekStorage_Open(VEK_STORAGE_USER_SECOND, kTempName, "rb");
    if (!file) return false;
    uint8_t bytes[VEK_PILOT_DISK_BYTES];
    int32_t size = VekStorage_FileLength(file);
    size_t got = size == VEK_PILOT_DISK_BYTES ? VekStorage_Read(bytes, 1, sizeof bytes, file) : 0;
    VekStorage_Close(file);
    if (got == sizeof bytes) {
        PilotRecord_decode(&pilot_record, bytes);
        return true;
    }
    VekDiagnostics_Log(1, "[PILOT] %s has %d bytes, not %d: the pilot is reloaded from its file\n", kTempName,
                       (int)size, (int)VEK_PILOT_DISK_BYTES);
    // A copy is needed because loading ends in shipext_Set_Pilot_Name, which clears pilot_name
    // before reading its argument.
    char name[VEK_PILOT_NAME_MAX + 1];
    memcpy(name, pilot_name, sizeof name);
    (void)shipext_Load_Pilot(name);
    return false;
}

int16_t shipext_Delete_Temp_Pilot(void)
{
    // Opened only to learn whether the file exists, and closed again before the removal.
    NimbraVfsFile* file = VekStorage_Open(VEK_STORAGE_USER_SECOND, kTempName, "rb");
    if (!file) return 0;
    VekStorage_Close(file);
    return VekStorage_Remove(VEK_STORAGE_USER_SECOND, kTempName) == 0 ? 1 : 0;
}

NimbraVfsFile* shipext_Open_Pilot_File(const char* name, const char* mode)
{
    if (!name || !mode) return nullptr;
    // Pilot files are only ever replaced whole, never written through an open file.
    if (mode[0] != 'r' || strchr(mode, '+')) {
        VekDiagnostics_Log(0, "[PILOT] %s: write mode %s refused\n", name, mode);
        return nullptr;
    }
    return VekStorage_Open(VEK_STORAGE_USER, name, mode);
}

void VekPilotName_CopyForDisplay(char* dst, size_t size, const char* name)
{
    if (!dst || size == 0) return;
    if (!name) name = "";
    size_t max = size - 1;
    // A 16-character name in a large enough buffer shows 13 characters here; a smaller buffer
    // still sets the limit.
    if (VekProfile_FrontendId() == 0 && max > kDisplayMaxVek95) max = kDisplayMaxVek95;
    size_t n = strnlen(name, max);
    memcpy(dst, name, n);
    dst[n] = '\0';
}
