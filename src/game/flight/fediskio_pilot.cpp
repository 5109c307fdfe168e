#include "game/flight/fediskio_pilot.h"

#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_world.h"
#include "game/frontend/pilot.h"

const uint32_t rankscores[5] = {20000, 50000, 100000, 250000, 500000};
const uint32_t secretscores[12] = {20000,  50000,   100000,  250000,  400000,  800000,
                                   1000000, 1200000, 1400000, 1600000, 1800000, 2000000};
const uint8_t secretcompletioncnts[12] = {2, 4, 6, 9, 12, 15, 18, 20, 22, 24, 26, 28};
const uint8_t battlemask[8] = {1, 2, 4, 8, 16, 32, 64, 128};

namespace {

bool met(int32_t kind) { return mission.goal_set_state[kind] == 1; }

uint32_t max_u(uint32_t a, uint32_t b) { return a > b ? a : b; }

}  // namespace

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
        t += (int32_t)spec_data[type].points * (200 * (int32_t)mission.captured[type] + 40 * (int32_t)pstate.kills[type]);
    }
    t += 50 * (int32_t)pstate.statics_destroyed;
    if (mission.difficulty == 0) t -= t >> 2;
    if (mission.difficulty == 2) t += t >> 2;
    const bool collisions = inflight_collision == 1;
    if (collisions) t += t >> 3;
    int32_t m = t + 3 * (int32_t)pstate.laser_hits - (int32_t)pstate.lasers_fired + 100 * (int32_t)pstate.warhead_hits -
                50 * (int32_t)pstate.warheads_fired;
    if (craft_lost) m -= 5000;
    if (pstate.own_side_kills) m -= 10000;
    if (mission.radio_request) m -= 5000;
    const int32_t g = ((int32_t)mission.difficulty + 1) * 2500;
    const int32_t c = collisions ? 250 : 0;
    if (met(0)) m += g + c;
    if (met(1)) m += g + c;
    const uint16_t groups = mission_file_header.group_count < VEK_FLIGHT_GROUPS ? mission_file_header.group_count : VEK_FLIGHT_GROUPS;
    for (uint16_t i = 0; i < groups; ++i) {
        if (fgstatus[i].goal_state[2] == 1) m += 50 * (int32_t)fg_array[i].bonus_points;
    }
    if (met(2)) m += ((int32_t)mission.difficulty + 1) * 1000 + (collisions ? 100 : 0);
    int32_t o = m < 0 ? 0 : m;
    if (cheatingflag) o /= 10;
    return o;
}

void fediskio_foldmission(PilotRecord* p, int16_t status, int16_t craft_lost)
{
    if (mission.training) {
        const int32_t slot = fediskio_trainingslot(mission.training_craft);
        p->train_best_score[slot] = (int32_t)max_u((uint32_t)p->train_best_score[slot], (uint32_t)mission.score);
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
        p->kills_total = (uint16_t)(p->kills_total + pstate.statics_destroyed + kills);
        p->captures_total = (uint16_t)(p->captures_total + captures);
        if (craft_lost) ++p->craft_losses;
        p->score = (int32_t)((uint32_t)p->score + (uint32_t)o);
        const uint32_t quarter = (uint32_t)p->score >= 0x40000u ? 65535u : (uint32_t)p->score / 4;
        if (quarter > p->peak_score_div4) p->peak_score_div4 = (uint16_t)quarter;
        if (p->rank <= 4 && met(0) && (uint32_t)p->score > rankscores[p->rank]) {
            ++p->rank;
            mission.new_rank = p->rank;
        }
        const uint8_t b = p->tour_battle < VEK_PILOT_BATTLES ? p->tour_battle : 0;
        const uint8_t j = p->battle_mission[b] < VEK_PILOT_BATTLE_MISSIONS ? p->battle_mission[b] : VEK_PILOT_BATTLE_MISSIONS - 1;
        p->battle_best_score[b][j] = (int32_t)max_u((uint32_t)p->battle_best_score[b][j], (uint32_t)o);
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
        if (met(1) && ((met(0) && flags != 2) || flags == 3)) {
            p->battle_missions_done[b] |= battlemask[j];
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
