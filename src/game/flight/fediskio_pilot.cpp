/*
 * Scores a finished mission and folds its results into the pilot's saved record. At flight start
 * the pilot file is read, or a blank record is made up, and the mission's starting values are
 * taken from it. After the flight the file is read again, its first record is decoded, changed by
 * fediskio_foldmission and encoded back, and the file is replaced whole. The global mission and
 * pstate must still hold the flight's results at that point, and the raw file image is shared
 * through one static buffer.
 */
#include "game/flight/fediskio_pilot.h"

#include "game/cockpit/replay.h"
#include "game/flight/fediskio.h"
#include "game/flight/vek_flight_sound_state.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/frontend/pilot.h"
#include "game/frontend/vek_campaign_numbers.h"
#include "services/vek_diagnostics.h"
#include "services/vek_storage.h"

#include <cstring>

// Indexed by the current rank: the score must exceed the entry to reach the next one, so rank 0
// needs more than 20000.
const uint32_t rankscores[5] = {20000, 50000, 100000, 250000, 500000};
// Indexed by order_level together with the counts below, and both must be reached: level 0 needs
// 20000 points and 2 missions, level 8 needs 1400000 points and 22 missions.
const uint32_t secretscores[12] = {20000,  50000,   100000,  250000,  400000,  800000,
                                   1000000, 1200000, 1400000, 1600000, 1800000, 2000000};
const uint8_t secretcompletioncnts[12] = {2, 4, 6, 9, 12, 15, 18, 20, 22, 24, 26, 28};
const uint8_t battlemask[8] = {1, 2, 4, 8, 16, 32, 64, 128};

namespace {

bool met(int32_t kind) { return mission.goal_set_state[kind] == 1; }

// The comparison is unsigned, so a stored score with its top bit set counts as very large, not as
// negative.
uint32_t max_u(uint32_t a, uint32_t b) { return a > b ? a : b; }

}  // namespace

// Types without a slot of their own share slot 6, so the result stays within 0 to 6 whatever the
// input.
int32_t fediskio_trainingslot(uint8_t craft_type)
{
    switch (craft_type) {
    case 5: return 0;
    case 6: return 1;
    case 7: return 2;
    case 8: return 3;
    case 16: return 4;
    case 9: return 5;
    default: return 6;
    }
}

int32_t fediskio_missionscore(int16_t craft_lost)
{
    int32_t t = 0;
    for (int32_t type = 0; type < VEK_SPEC_COUNT; ++type) {
        // One capture is worth five kills. A type worth 3 points with 1 capture and 2 kills adds 3
        // * (200 + 80) = 840.
        t += (int32_t)spec_data[type].points * (200 * (int32_t)mission.captured[type] + 40 * (int32_t)pstate.kills[type]);
    }
    t += 50 * (int32_t)pstate.statics_destroyed;
    // A quarter is taken off at difficulty 0 and added at 2, before the collision bonus of an
    // eighth. A subtotal of 890 becomes 668 or 1112, and 1112 with collisions becomes 1251.
    if (mission.difficulty == 0) t -= t >> 2;
    if (mission.difficulty == 2) t += t >> 2;
    const bool collisions = inflight_collision == 1;
    if (collisions) t += t >> 3;
    // Laser fire breaks even at one hit in three shots and warheads at one in two. These terms
    // come after the difficulty scaling and are not affected by it.
    int32_t m = t + 3 * (int32_t)pstate.laser_hits - (int32_t)pstate.lasers_fired + 100 * (int32_t)pstate.warhead_hits -
                50 * (int32_t)pstate.warheads_fired;
    if (craft_lost) m -= 5000;
    // A flat deduction, however many kills on the own side there were.
    if (pstate.own_side_kills) m -= 10000;
    if (mission.radio_request) m -= 5000;
    // Goals 0 and 1 each pay 2500, 5000 or 7500 for difficulty 0, 1 or 2, plus 250 with collisions
    // on.
    const int32_t g = ((int32_t)mission.difficulty + 1) * 2500;
    const int32_t c = collisions ? 250 : 0;
    if (met(0)) m += g + c;
    if (met(1)) m += g + c;
    // The count comes from the mission file, so it is limited to the size of the group arrays.
    const uint16_t groups = mission_file_header.group_count < VEK_FLIGHT_GROUPS ? mission_file_header.group_count : (uint16_t)VEK_FLIGHT_GROUPS;
    for (uint16_t i = 0; i < groups; ++i) {
        if (fgstatus[i].goal_state[2] == 1) m += 50 * (int32_t)fg_array[i].bonus_points;
    }
    if (met(2)) m += ((int32_t)mission.difficulty + 1) * 1000 + (collisions ? 100 : 0);
    // Raised to zero before the division, so the cheat penalty works on a score that is never
    // negative.
    int32_t o = m < 0 ? 0 : m;
    if (cheatingflag) o /= 10;
    return o;
}

// Training returns early and uses the score already in mission.score; otherwise the score is
// computed here. Kind 4 updates the tour and the career totals, kind 1 the combat missions, and
// any other kind leaves the record unchanged.
void fediskio_foldmission(PilotRecord* p, int16_t status, int16_t craft_lost)
{
    if (mission.training) {
        const int32_t slot = fediskio_trainingslot(mission.training_craft);
        p->train_best_score[slot] = (int32_t)max_u((uint32_t)p->train_best_score[slot], (uint32_t)mission.score);
        // The level stored is one below the current one. Training level 9 stores 8 and lifts a
        // rank 0 pilot to rank 1; level 0 gives -1 and is never stored.
        const int32_t level = (int32_t)mission.training_level - 1;
        if (level > (int32_t)p->train_max_level[slot]) p->train_max_level[slot] = (uint8_t)level;
        if (mission.training_level > 8 && p->rank == 0) {
            p->rank = 1;
            mission.new_rank = 1;
        }
        return;
    }
    const int32_t o = fediskio_missionscore(craft_lost);
    mission.score = o;
    if (mission.kind == 4) {
        p->status = (uint8_t)status;
        p->shots_fired += pstate.lasers_fired;
        p->shots_hit += pstate.laser_hits;
        p->warheads_fired = (uint16_t)(p->warheads_fired + pstate.warheads_fired);
        p->warheads_hit = (uint16_t)(p->warheads_hit + pstate.warhead_hits);
        uint32_t kills = 0;
        uint32_t captures = 0;
        for (int32_t type = 0; type < VEK_PILOT_CRAFT_TYPES; ++type) {
            p->kills_by_type[type] = (uint16_t)(p->kills_by_type[type] + pstate.kills[type]);
            p->captures_by_type[type] = (uint16_t)(p->captures_by_type[type] + mission.captured[type]);
            kills += pstate.kills[type];
            captures += mission.captured[type];
        }
        // Destroyed statics count in the total but not by type, so the total can exceed the sum of
        // the types. The casts keep the counters to 16 bits, where they wrap.
        p->kills_total = (uint16_t)(p->kills_total + pstate.statics_destroyed + kills);
        p->captures_total = (uint16_t)(p->captures_total + captures);
        if (craft_lost) ++p->craft_losses;
        p->score = (int32_t)((uint32_t)p->score + (uint32_t)o);
        // 0x40000 divided by 4 is 65536, one more than the field can hold, so scores from there on
        // are capped at 65535. A score of 100000 gives 25000.
        const uint32_t quarter = (uint32_t)p->score >= 0x40000u ? 65535u : (uint32_t)p->score / 4;
        if (quarter > p->peak_score_div4) p->peak_score_div4 = (uint16_t)quarter;
        // Rises by one rank per mission at most: a rank 0 pilot who reaches 120000 becomes rank 1
        // and needs another successful mission for rank 2. The bound on rank keeps the index
        // inside the table.
        if (p->rank <= 4 && met(0) && (uint32_t)p->score > rankscores[p->rank]) {
            ++p->rank;
            mission.new_rank = p->rank;
        }
        const uint8_t b = p->tour_battle < VEK_PILOT_BATTLES ? p->tour_battle : 0;
        // After the last mission the stored index equals the mission count, so it is brought back
        // to the last mission, whose entry is then updated again.
        const uint8_t j = p->battle_mission[b] < VEK_PILOT_BATTLE_MISSIONS ? p->battle_mission[b] : VEK_PILOT_BATTLE_MISSIONS - 1;
        p->battle_best_score[b][j] = (int32_t)max_u((uint32_t)p->battle_best_score[b][j], (uint32_t)o);
        // These outcomes stop tour progress here, but the totals, score, rank and best score above
        // have already been folded in.
        if (mission.outcome == 0 || mission.outcome == 1) {
            for (uint8_t& s : p->battle_status) {
                if (s == 1) s = 2;
            }
            return;
        }
        const uint8_t flags = mission_file_header.body.flags;
        const bool counted = met(0) || (met(1) && flags == 3);
        if (counted) {
            p->battle_mission[b] = (uint8_t)(j + 1);
            for (int32_t i = 0; i < VEK_PILOT_CARRYOVER; ++i) p->carryover[i] = mission.carryover[i];
        }
        // With flags 3, goal 1 alone completes the mission; with flags 2 it is never marked
        // complete here; with any other value both goals are needed.
        if (met(1) && ((met(0) && flags != 2) || flags == 3)) {
            p->battle_missions_done[b] |= battlemask[j];
            // The tour score grows only by completed missions, unlike the career score above, and
            // it is what the secret levels are judged by.
            p->tour_score = (int32_t)((uint32_t)p->tour_score + (uint32_t)o);
            ++p->tour_missions_flown;
            if (p->order_level <= 8 && (uint32_t)p->tour_score >= secretscores[p->order_level] &&
                p->tour_missions_flown >= secretcompletioncnts[p->order_level]) {
                ++p->order_level;
                mission.new_secret_level = p->order_level;
            }
        }
        if (counted && met(2)) p->battle_bonus_done[b] |= battlemask[j];
        return;
    }
    if (mission.kind == 1) {
        const uint8_t slot = p->combat_slot < VEK_PILOT_CRAFT_SLOTS ? p->combat_slot : 0;
        const uint8_t j = p->combat_mission[slot] < VEK_PILOT_COMBAT_MISSIONS ? p->combat_mission[slot] : 0;
        p->combat_best_score[slot][j] = (int32_t)max_u((uint32_t)p->combat_best_score[slot][j], (uint32_t)o);
        // Only the first success in a mission counts, so flying it again cannot add to the number
        // done. The eighth distinct one lifts a rank 0 pilot to rank 1.
        if (met(0) && p->combat_done[slot][j] == 0) {
            p->combat_done[slot][j] = 1;
            int32_t done = 0;
            for (const auto& row : p->combat_done) {
                for (uint8_t d : row) done += d != 0;
            }
            if (done > 7 && p->rank == 0) {
                p->rank = 1;
                mission.new_rank = 1;
            }
        }
    }
}

int32_t fediskio_pilotrecordupdates;

namespace {

// The pilot file as read: the current record, then the backup.
uint8_t s_pilotfile[VEK_PILOT_FILE_BYTES];

enum PilotFileRead { kPilotMissing, kPilotRefused, kPilotRead };

// pilotname into name, at most the array's length; false when it is empty or no pilot
// file's name (the desk's and the clips' check: a path separator, a drive colon or a
// control character would reach another file or none the desk lists), which is
// logged: the flight then neither reads nor writes a pilot file.
bool pilot_file_name(char (&name)[sizeof pilotname + 1])
{
    // The name may fill its array without a terminator, so its length is bounded and the copy has
    // one byte more.
    const size_t length = strnlen(pilotname, sizeof pilotname);
    memcpy(name, pilotname, length);
    name[length] = 0;
    if (length == 0) return false;
    if (!VekPilotFile_NameValid(name)) {
        char shown[sizeof pilotname + 1];
        VekPilotName_CopyForLog(shown, sizeof shown, name);
        VekDiagnostics_Log(0, "[FLIGHT] pilot file name refused: \"%s\": no pilot record is read or written\n", shown);
        return false;
    }
    return true;
}

// The whole pilot file into s_pilotfile: kPilotMissing when it does not open,
// kPilotRefused (logged, the file left as it is) when it is not exactly two records
// long or the read falls short.
PilotFileRead read_pilot_file(const char* name)
{
    // Uses a local handle, so the flight's current file in fileptr is not disturbed.
    NimbraVfsFile* file = VekStorage_Open(VEK_STORAGE_USER, name, "rb");
    if (!file) return kPilotMissing;
    const int32_t size = VekStorage_FileLength(file);
    // The size is checked before reading, because a longer file would otherwise fill the buffer
    // and look complete.
    const size_t got = size == VEK_PILOT_FILE_BYTES ? VekStorage_Read(s_pilotfile, 1, sizeof s_pilotfile, file) : 0;
    VekStorage_Close(file);
    if (size != VEK_PILOT_FILE_BYTES || got != sizeof s_pilotfile) {
        VekDiagnostics_Log(0, "[FLIGHT] pilot file %s (%d bytes, %d expected) is damaged: left as it is\n", name,
                           (int)size, (int)VEK_PILOT_FILE_BYTES);
        return kPilotRefused;
    }
    return kPilotRead;
}

// Replaces the pilot file whole with s_pilotfile; a failure keeps the old file and
// sets fileerror.
void write_pilot_file(const char* name)
{
    if (VekStorage_WriteAllAtomic(VEK_STORAGE_USER, name, s_pilotfile, sizeof s_pilotfile) != 0) {
        VekDiagnostics_Log(0, "[FLIGHT] could not write pilot file %s: the old file is kept\n", name);
        fileerror = 1;
        return;
    }
    fileerror = 0;
}

// Both records cleared, flagged as made by the flight, normal difficulty.
void blank_pilot_file(void)
{
    PilotRecord blank;
    memset(&blank, 0, sizeof blank);
    blank.record_flag = 1;
    blank.difficulty = 1;
    PilotRecord_encode(s_pilotfile, &blank);
    PilotRecord_encode(s_pilotfile + VEK_PILOT_DISK_BYTES, &blank);
}

}  // namespace

// mission.kind must be set before this call, since it decides which starting values are taken. A
// missing file is created from the blank record. After a damaged file or a refused name the flight
// runs on a blank record in memory and nothing is written.
void fediskio_createpilotrecord(void)
{
    char name[sizeof pilotname + 1];
    const bool named = pilot_file_name(name);
    const PilotFileRead read = named ? read_pilot_file(name) : kPilotMissing;
    if (read != kPilotRead) {
        blank_pilot_file();
        if (read == kPilotMissing && named) write_pilot_file(name);
    }
    static PilotRecord pilot;
    PilotRecord_decode(&pilot, s_pilotfile);
    mission.difficulty = pilot.difficulty;
    if (mission.kind == 4) {
        memcpy(mission.carryover, pilot.carryover, sizeof mission.carryover);
        currentbattle = pilot.tour_battle;
        // A battle number outside the table gives mission 0 instead of an out-of-range read.
        currentmission = pilot.tour_battle < VEK_PILOT_BATTLES ? pilot.battle_mission[pilot.tour_battle] : 0;
    } else {
        memset(mission.carryover, 0, sizeof mission.carryover);
        voice_id_a = pilot.combat_slot;
        voice_id_b = pilot.combat_slot < sizeof pilot.combat_mission ? pilot.combat_mission[pilot.combat_slot] : 0;
    }
}

void fediskio_updatepilotrecord(int32_t status, int32_t craft_lost)
{
    // Counts calls, including those that return below without writing.
    ++fediskio_pilotrecordupdates;
    char name[sizeof pilotname + 1];
    // On this return and the next the mission is not folded, so mission.score and the new-rank
    // fields keep their earlier values.
    if (replayviewmode || !maingameflag || !pilot_file_name(name)) return;
    // The file is read afresh instead of reusing the record from flight start. A file that is
    // missing or damaged is neither created nor overwritten here.
    if (read_pilot_file(name) != kPilotRead) return;
    static PilotRecord pilot;
    PilotRecord_decode(&pilot, s_pilotfile);
    fediskio_foldmission(&pilot, (int16_t)status, (int16_t)craft_lost);
    PilotRecord_encode(s_pilotfile, &pilot);  // the backup half stays as it was read
    write_pilot_file(name);
}
