/*
 * Builds pilot records for tests and turns them into file bytes. One builder fills the fields with
 * patterns derived from a seed, so that a field lost or mixed up in a round trip shows; the other
 * gives a nearly blank record. The byte functions pass a record through PilotRecord_encode, and a
 * pilot file is two such images in a row.
 */
#include "game/frontend/support/pilot_builder.h"

#include <cstring>

namespace {

// Fills n bytes with values that start at `start` and never hit 0.
void fill8(uint8_t* p, size_t n, uint32_t start)
{
    // The remainder is 0..250, so values are 1..251; start 1 gives 2, 9, 16.
    for (size_t i = 0; i < n; ++i) p[i] = (uint8_t)(1 + (start + 7 * i) % 251);
}
void fill16(uint16_t* p, size_t n, uint32_t start)
{
    // Values stay in 257..60256, so none is 0 and the cast loses nothing. Start 6 gives 0x0413.
    for (size_t i = 0; i < n; ++i) p[i] = (uint16_t)(0x0101 + (start * 131 + 257 * i) % 60000);
}
void fill32(int32_t* p, size_t n, uint32_t start)
{
    // The sum is unsigned, so it cannot overflow as a signed one could. Start 5 gives 0x0102D102,
    // and neighbours differ by 0x30003.
    for (size_t i = 0; i < n; ++i) p[i] = (int32_t)(0x01010101u + (start * 7919u + 65537u * (uint32_t)i) * 3u);
}

} // namespace

PilotRecord VekTestPilot_Distinct(uint8_t seed)
{
    PilotRecord r;
    memset(&r, 0, sizeof r);
    // Widened so that the offsets below do not wrap at 255. Each field has its own offset, which
    // sets neighbouring byte fields apart: seed 0 gives 2, 3, 4, 5 for the first four.
    uint32_t s = seed;
    fill8(&r.record_flag, 1, s + 1);
    fill8(&r.status, 1, s + 2);
    fill8(&r.rank, 1, s + 3);
    fill8(&r.difficulty, 1, s + 4);
    fill32(&r.score, 1, s + 5);
    fill16(&r.peak_score_div4, 1, s + 6);
    fill8(&r.order_level, 1, s + 7);
    fill8(&r.spare_11, 1, s + 8);
    fill16(&r.tour_missions_flown, 1, s + 9);
    fill32(&r.tour_score, 1, s + 10);
    fill8(r.spare_18, sizeof r.spare_18, s + 11);
    fill16(&r.spare_26, 1, s + 12);
    fill8(&r.train_craft, 1, s + 13);
    fill8(r.train_level, sizeof r.train_level, s + 14);
    fill32(r.train_best_score, 12, s + 15);
    fill8(r.train_max_level, sizeof r.train_max_level, s + 16);
    fill8(&r.combat_slot, 1, s + 17);
    fill8(r.combat_mission, sizeof r.combat_mission, s + 18);
    // Counts for the wider types are elements, not bytes, and written out, so they must follow the
    // array sizes in PilotRecord.
    fill32(&r.combat_best_score[0][0], 96, s + 19);
    fill8(&r.combat_done[0][0], sizeof r.combat_done, s + 20);
    fill8(&r.tour_battle, 1, s + 21);
    fill8(r.battle_status, sizeof r.battle_status, s + 22);
    fill8(r.battle_mission, sizeof r.battle_mission, s + 23);
    fill8(r.carryover, sizeof r.carryover, s + 24);
    fill8(r.battle_missions_done, sizeof r.battle_missions_done, s + 25);
    fill8(r.battle_bonus_done, sizeof r.battle_bonus_done, s + 26);
    fill8(r.spare_953, sizeof r.spare_953, s + 27);
    fill32(&r.battle_best_score[0][0], 160, s + 28);
    fill16(&r.kills_total, 1, s + 29);
    fill16(&r.captures_total, 1, s + 30);
    fill16(&r.spare_1630, 1, s + 31);
    fill16(r.kills_by_type, 69, s + 32);
    fill16(r.captures_by_type, 69, s + 33);
    fill32(&r.shots_fired, 1, s + 34);
    fill32(&r.shots_hit, 1, s + 35);
    fill32(&r.spare_1916, 1, s + 36);
    fill16(&r.warheads_fired, 1, s + 37);
    fill16(&r.warheads_hit, 1, s + 38);
    fill16(&r.spare_1924, 1, s + 39);
    fill16(&r.craft_losses, 1, s + 40);
    return r;
}

PilotRecord VekTestPilot_New(uint8_t difficulty)
{
    PilotRecord r;
    memset(&r, 0, sizeof r);
    memset(r.train_max_level, 2, sizeof r.train_max_level);
    r.difficulty = difficulty;
    return r;
}

std::vector<uint8_t> VekTestPilot_Bytes(const PilotRecord& record)
{
    std::vector<uint8_t> bytes(VEK_PILOT_DISK_BYTES);
    PilotRecord_encode(bytes.data(), &record);
    return bytes;
}

std::vector<uint8_t> VekTestPilot_File(const PilotRecord& current, const PilotRecord& backup)
{
    std::vector<uint8_t> bytes = VekTestPilot_Bytes(current);
    std::vector<uint8_t> second = VekTestPilot_Bytes(backup);
    // The current record comes first; the backup starts at byte VEK_PILOT_DISK_BYTES.
    bytes.insert(bytes.end(), second.begin(), second.end());
    return bytes;
}
