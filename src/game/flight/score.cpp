/*
 * Decides whether mission conditions are met, failed or still open, and drives the goal states,
 * messages, voices and music that follow. Craft leaving the world feed the tallies in fgstatus
 * through score_craftexitscoring. A condition is judged by score_checkcondition, which sums those
 * tallies, or looks at live craft, over the matching groups and hands the totals to apply_amount.
 * score_checkobjective runs this for the goals of each present group and then for the mission-wide
 * goals, and keeps the outcome in mission.goal_set_state. Condition codes 13-18 read that same
 * state back, so one goal set can depend on another.
 */
#include "game/flight/score.h"

#include "game/cockpit/msg.h"
#include "game/cockpit/user.h"
#include "game/flight/math2.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/frontend/vek_campaign_numbers.h"
#include "game/sound/fscript.h"
#include "game/sound/fsfx.h"
#include "services/vek_profile.h"

// A group is present when the difficulty bit is in its presence mask. Difficulty 1 gives bit 2, so
// presence 4 (mask 6) and 5 (mask 3) match while presence 1 (mask 1) does not. Difficulty 3 has no
// bit and matches no group.
const uint8_t diffmask[4] = {1, 2, 4, 0};
const uint8_t fgdiffmask[6] = {7, 1, 2, 4, 6, 3};
// Turns the amount index of a group goal into an amount code of apply_amount: index 1 becomes 2
// (half), index 3 becomes 5 (all but one).
const uint8_t percentcon[5] = {0, 2, 4, 5, 6};
// Non-zero for codes that are counted over flight groups. The zero entries (0, 10, 13-18, 20) are
// answered from mission state or as constants.
const uint8_t conditiongrouprelated[25] = {
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1,
};

namespace {

enum : int32_t { GOAL_SETS = 3 };

// Species of a group's craft type; 0 (none) for a type outside the catalogue's 0-87.
uint8_t group_species(const EFGStruct* f)
{
    int32_t type = f->craft_type;
    if (type <= 0 || type > 87) return 0;
    uint8_t s = speciesconvert[type];
    // The result indexes species_table later, so a converted value outside the catalogue becomes 0
    // as well.
    return s < VEK_SPECIES_COUNT ? s : 0;
}

// Members are compared as unsigned bytes, so a special_craft of -1 matches only member 255.
bool is_special(const VekCraft* c, const EFGStruct* f) { return c->member == (uint8_t)f->special_craft; }

bool craft_has_warheads(const VekCraft* c)
{
    if (c->warhead_banks == 0) return false;
    if (c->spec >= VEK_SPEC_COUNT) return false;
    const VekSpec* k = &spec_data[c->spec];
    // At most two banks are read, and the hardpoint index stays below 16 whatever the spec says. A
    // bank whose last hardpoint lies before its first is simply empty.
    for (int32_t b = 0; b < 2 && b < c->warhead_banks; ++b) {
        for (int32_t h = k->warhead_first[b]; h <= k->warhead_last[b] && h < 16; ++h) {
            if (c->hardpoints[h].count != 0) return true;
        }
    }
    return false;
}

// Whether a present craft counts as done for codes 21-24.
bool craft_state_done(uint16_t code, const VekCraft* c)
{
    switch (code) {
    case 21: return (int32_t)c->shield[0] + (int32_t)c->shield[1] <= 0;
    // Integer halving: a hull strength of 101 gives 50, so damage of 51 counts and 50 does not.
    case 22: return c->damage > c->hull_strength / 2;
    case 23: return !craft_has_warheads(c);
    default: return (c->systems & 0x10) == 0;  // 24
    }
}

// Totals over the matching groups: t craft to create, c created, d done, u those that can no
// longer be done. s, sd and su are the same as t, d and u for special craft only, and p tells that
// the player fulfils the condition.
struct Counts {
    uint32_t t = 0, c = 0, d = 0, u = 0, s = 0, sd = 0, su = 0;
    bool p = false;
};

// Reads one tally array into done (d) and missed (u). The caller passes the normal and the special
// tallies in turn, which works because both use the same positions.
void tally_counts(uint16_t code, const VekGroupStatus* st, const uint8_t* tally, uint32_t* d, uint32_t* u,
                  uint16_t leftcounts)
{
    uint32_t left = (uint32_t)tally[VEK_TALLY_HYPERSPACE] + tally[VEK_TALLY_HANGAR];
    (void)st;
    switch (code) {
    case 1: *d = tally[VEK_TALLY_CREATED]; *u = 0; break;
    case 2:
        *d = tally[VEK_TALLY_DESTROYED];
        *u = left;
        // Craft that left move from missed to done: 3 destroyed and 2 left give d = 5, u = 0
        // instead of d = 3, u = 2.
        if (leftcounts) {
            *d += left;
            *u = 0;
        }
        break;
    case 3: *d = tally[VEK_TALLY_ATTACKED]; *u = tally[VEK_TALLY_LEFT_UNATTACKED]; break;
    case 4: *d = tally[VEK_TALLY_CAPTURED]; *u = tally[VEK_TALLY_LEFT_UNCAPTURED]; break;
    case 5: *d = tally[VEK_TALLY_INSPECTED]; *u = tally[VEK_TALLY_LEFT_UNINSPECTED]; break;
    case 6: *d = tally[VEK_TALLY_BOARDED]; *u = tally[VEK_TALLY_LEFT_UNBOARDED]; break;
    case 7: *d = tally[VEK_TALLY_BOARDING_DONE]; *u = tally[VEK_TALLY_LEFT_NO_BOARDING]; break;
    case 8: *d = tally[VEK_TALLY_DISABLED]; *u = tally[VEK_TALLY_LEFT_UNDISABLED]; break;
    // Survivors. Destroyed can exceed created, because score_craftexitscoring writes off craft
    // that never arrived as destroyed without raising the created tally; the test keeps the
    // subtraction from wrapping.
    case 9:
        *d = tally[VEK_TALLY_CREATED] >= tally[VEK_TALLY_DESTROYED]
                 ? (uint32_t)(tally[VEK_TALLY_CREATED] - tally[VEK_TALLY_DESTROYED])
                 : 0;
        *u = tally[VEK_TALLY_DESTROYED];
        break;
    case 12: *d = left; *u = tally[VEK_TALLY_DESTROYED]; break;
    default: *d = 0; *u = 0; break;  // 11, 19: nothing counted
    }
}

uint16_t pct(uint32_t a, uint32_t b) { return math2_percentage((uint16_t)a, (uint16_t)b); }

// The met test comes before the failed test in each case, so met wins if both would hold. Amounts
// 0-7 measure against all craft to be created, 10-13 and 15 only against those created so far;
// amounts from 8 on, except 14, never fail and just stay pending.
uint16_t apply_amount(uint16_t amount, const Counts& k)
{
    // With nothing to create, d == t would hold at 0 == 0 and an empty selection would count as
    // met.
    if (k.t == 0) return SCORE_PENDING;
    uint32_t t = k.t, d = k.d, u = k.u;
    switch (amount) {
    case 0:
        if (d == t) return SCORE_MET;
        if (u > 0) return SCORE_FAILED;
        break;
    case 1:
        if (pct(d, t) > 0xBFFF) return SCORE_MET;
        if (pct(u, t) > 0x4000) return SCORE_FAILED;
        break;
    case 2:
        if (pct(d, t) >= 0x8000) return SCORE_MET;
        if (pct(u, t) > 0x8000) return SCORE_FAILED;
        break;
    case 3:
        if (pct(d, t) > 0x3FFF) return SCORE_MET;
        if (pct(u, t) > 0xC000) return SCORE_FAILED;
        break;
    case 4:
    case 14:
        if (d > 0) return SCORE_MET;
        if (u == t) return SCORE_FAILED;
        break;
    case 5:
        // An exact match: of 6 craft, 5 done is met, and a second missed craft fails it. t is at
        // least 1 here, so t - 1 cannot wrap.
        if (d == t - 1) return SCORE_MET;
        if (u > 1) return SCORE_FAILED;
        break;
    case 6:
        if (k.s > 0 && k.sd == k.s) return SCORE_MET;
        if (k.s > 0 && k.sd < k.s && k.su > 0) return SCORE_FAILED;
        break;
    case 7:
        if (d == t - k.s) return SCORE_MET;
        if ((u > 0 && k.sd == 0) || (u > 1 && k.sd > 0)) return SCORE_FAILED;
        break;
    case 8:
        // The player's craft is left out of the requirement only when it has fulfilled the
        // condition itself, which is what p records.
        if (d == t - (k.p ? 1u : 0u)) return SCORE_MET;
        break;
    case 9:
        if (k.p) return SCORE_MET;
        break;
    case 10:
        if (d == k.c) return SCORE_MET;
        break;
    case 11:
        if (pct(d, k.c) > 0xBFFF) return SCORE_MET;
        break;
    case 12:
        if (pct(d, k.c) >= 0x8000) return SCORE_MET;
        break;
    case 13:
        if (pct(d, k.c) > 0x3FFF) return SCORE_MET;
        break;
    case 15:
        // With nothing created, k.c - 1 wraps to the largest uint32_t, which d cannot reach, so
        // the result stays pending.
        if (d == k.c - 1) return SCORE_MET;
        break;
    // Also takes the 0xFF that score_checkobjective passes for an amount index above 4; such a
    // goal stays pending.
    default: break;
    }
    return SCORE_PENDING;
}

uint16_t goal_set_result(uint16_t code, uint8_t state)
{
    // Odd codes ask whether the set is complete, even ones whether it has failed: state 2 answers
    // code 13 with failed and code 14 with met.
    bool met_code = (code & 1) != 0;  // 13, 15, 17
    if (state == 1) return met_code ? SCORE_MET : SCORE_FAILED;
    if (state == 2) return met_code ? SCORE_FAILED : SCORE_MET;
    return SCORE_PENDING;
}

// The count comes from the mission file, so it is capped before it bounds loops over fg_array and
// fgstatus.
uint16_t group_count(void)
{
    uint16_t n = mission_file_header.group_count;
    return n > VEK_FLIGHT_GROUPS ? (uint16_t)VEK_FLIGHT_GROUPS : n;
}

bool vek98_logic(void) { return VekProfile_UsesVek98Logic(); }

void queue_text_line(const char* field, uint16_t voice)
{
    // An empty line leaves before pending_voice_id is written, so its voice is dropped along with
    // the text.
    if (VekMissionText_Length(field, 64) == 0) return;
    pending_voice_id = voice;
    msg_addmessageptr(0, field);
    msg_messageprintf(161);
}

// The two text lines of a header message, the first with its voice.
void queue_text_lines(const char (*lines)[64], uint16_t voice)
{
    queue_text_line(lines[0], voice);
    queue_text_line(lines[1], 0);
}

void group_goal_codes(const EFGStruct* f, int32_t set, uint8_t* code, uint8_t* amount_index)
{
    if (set == 0) {
        *code = f->goal_primary_code;
        *amount_index = f->goal_primary_amount;
    } else if (set == 1) {
        *code = f->goal_secondary_code;
        *amount_index = f->goal_secondary_amount;
    } else {
        *code = f->goal_bonus_code;
        *amount_index = f->goal_bonus_amount;
    }
}

void radio_queue(int32_t i)
{
    pending_voice_id = (uint16_t)((vek98_logic() ? 111 : 109) + i);
    msg_addmessageptr(0, radiomsg[i].text);
    msg_messageprintf(174);
}

// Each message goes out once. Its delay is counted in passes of this function, not in timer units:
// with delay 2 the pass that meets the condition only stores it, the next lowers it to 1, and the
// one after reaches 0 and queues the message.
void check_radio_messages(void)
{
    if (timers[10] > 0) return;
    int32_t count = mission_file_header.message_count;
    if (count > VEK_RADIO_MESSAGES) count = VEK_RADIO_MESSAGES;
    for (int32_t i = 0; i < count; ++i) {
        VekMissionRadioMessage* m = &radiomsg[i];
        if (mission.radio_sent[i] == 0) {
            uint16_t a = score_checkcondition(m->trigger[0].code, m->trigger[0].group_kind, m->trigger[0].group_value,
                                              m->trigger[0].amount, 0);
            uint16_t b = score_checkcondition(m->trigger[1].code, m->trigger[1].group_kind, m->trigger[1].group_value,
                                              m->trigger[1].amount, 0);
            // Rule 1 needs either trigger; any other rule needs both.
            bool go = m->rule == 1 ? (a == SCORE_MET || b == SCORE_MET) : (a == SCORE_MET && b == SCORE_MET);
            if (!go) continue;
            // Marks the trigger as fired, not the text as shown. From here on the conditions are
            // not tested again and only the delay runs.
            mission.radio_sent[i] = 1;
            mission.radio_delay[i] = m->delay;
            if (m->delay == 0) radio_queue(i);
        } else if (mission.radio_delay[i] != 0) {
            mission.radio_delay[i] = (uint8_t)(mission.radio_delay[i] - 1);
            if (mission.radio_delay[i] == 0) radio_queue(i);
        }
    }
    timers[10] = 1180;
}

}  // namespace

bool score_grouppresent(uint16_t fg)
{
    if (fg >= VEK_FLIGHT_GROUPS) return false;
    int32_t presence = fg_array[fg].presence;
    if (presence < 0 || presence > 5) return false;
    uint8_t d = mission.difficulty < 4 ? diffmask[mission.difficulty] : 0;
    return (d & fgdiffmask[presence]) != 0;
}

bool score_fgmemberofgroup(uint16_t fg, uint16_t kind, uint16_t value)
{
    if (fg >= VEK_FLIGHT_GROUPS) return false;
    const EFGStruct* f = &fg_array[fg];
    uint8_t species = group_species(f);
    // A group without a valid species belongs to nothing, not even to kind 11, which accepts every
    // other group.
    if (species == 0) return false;
    switch (kind) {
    case 1: return fg == value;
    // The value counts craft types from 0 while speciesconvert keeps entry 0 for none, hence the +
    // 1. Species are compared, so different types that convert to the same species match each
    // other.
    case 2: return value + 1 < VEK_CRAFT_TYPES && species == speciesconvert[value + 1];
    case 3: return value < 9 && species_table[species].genus == genusconvert[value];
    case 4: return value < 3 && species_table[species].family == familyconvert[value];
    case 5: return f->side == value;
    case 6: return f->orders[0].code == value;
    case 8: return f->group_tag == value;
    case 9: return f->skill == value;
    case 10: return f->status == value;
    case 11: return true;
    // Kind 7 ends up here, as it asks about a single craft; score_objectmemberofgroup answers it.
    default: return false;
    }
}

bool score_objectmemberofgroup(uint16_t handle, uint16_t kind, uint16_t value)
{
    int32_t index = 0;
    VekHandleKind what = VekHandle_Kind(handle, &index);
    if (what == VEK_HANDLE_KIND_OBJECT) {
        const VekObject* o = &objects[index];
        if (kind == 7) {
            // crafts runs parallel to objects for the first VEK_CRAFT_SLOTS slots only, so later
            // objects have no craft record to read.
            if (index >= VEK_CRAFT_SLOTS) return false;
            const VekCraft* c = &crafts[index];
            const EFGStruct* f = o->flight_group < VEK_FLIGHT_GROUPS ? &fg_array[o->flight_group] : nullptr;
            bool special = f != nullptr && is_special(c, f);
            bool player = index == pstate.slot;
            switch (value) {
            case 0: return c->captured_by != 0;
            case 1: return c->inspected != 0;
            case 2: return c->boarding_count != 0;
            case 3: return c->handled_count != 0;
            case 4: return c->systems == 0;
            case 5: return c->attacked != 0;
            case 6: return c->damage != 0;
            case 7: return special;
            // A craft without a valid group is neither special nor ordinary: values 7 and 8 both
            // answer false.
            case 8: return f != nullptr && !special;
            case 9: return player;
            case 10: return !player;
            default: return false;
            }
        }
        // Uses the side of the object itself, which can differ from the side of its group.
        if (kind == 5) {
            if (o->flight_group >= VEK_FLIGHT_GROUPS || group_species(&fg_array[o->flight_group]) == 0) return false;
            return o->side == value;
        }
        return score_fgmemberofgroup(o->flight_group, kind, value);
    }
    if (what == VEK_HANDLE_KIND_STATIC) {
        if (kind == 7) return false;
        return score_fgmemberofgroup(staticobjects[index].flight_group, kind, value);
    }
    return false;
}

uint16_t score_checkcondition(uint16_t code, uint16_t kind, uint16_t value, uint16_t amount, uint16_t leftcounts)
{
    // The range test must come first, because it keeps codes from 25 up away from the 25-entry
    // table.
    if (code >= 25 || !conditiongrouprelated[code]) {
        switch (code) {
        case 0: return SCORE_MET;
        case 10: return 0;
        case 13:
        case 14: return goal_set_result(code, mission.goal_set_state[0]);
        case 15:
        case 16: return goal_set_result(code, mission.goal_set_state[1]);
        case 17:
        case 18: return goal_set_result(code, mission.goal_set_state[2]);
        case 20: return mission.radio_request ? SCORE_MET : SCORE_FAILED;
        default: return SCORE_PENDING;
        }
    }
    if (kind == 0) return SCORE_FAILED;

    Counts k;
    uint16_t n = group_count();
    for (uint16_t g = 0; g < n; ++g) {
        if (!score_fgmemberofgroup(g, kind, value)) continue;
        const VekGroupStatus* st = &fgstatus[g];
        k.t += st->tally[VEK_TALLY_TO_CREATE];
        k.c += st->tally[VEK_TALLY_CREATED];
        k.s += st->special_tally[VEK_TALLY_TO_CREATE];
        bool player_group = pstate.flight_group == g;
        // Codes 21-24 look at the craft present now, not at tallies. Craft that have left or not
        // yet arrived are in neither d nor u but still in t: with 6 to create and 3 present
        // without shields, d is 3 of 6.
        if (code >= 21) {
            const EFGStruct* f = &fg_array[g];
            for (int32_t slot = 0; slot < VEK_CRAFT_SLOTS; ++slot) {
                const VekObject* o = &objects[slot];
                if (o->species == 0 || o->flight_group != g) continue;
                const VekCraft* c = &crafts[slot];
                bool done = craft_state_done(code, c);
                bool special = is_special(c, f);
                if (done) {
                    ++k.d;
                    if (special) ++k.sd;
                    if (slot == pstate.slot) k.p = true;
                } else {
                    ++k.u;
                    if (special) ++k.su;
                }
            }
            continue;
        }
        uint32_t d = 0, u = 0, sd = 0, su = 0;
        tally_counts(code, st, st->tally, &d, &u, leftcounts);
        tally_counts(code, st, st->special_tally, &sd, &su, leftcounts);
        k.d += d;
        k.u += u;
        k.sd += sd;
        k.su += su;
        // Besides the live codes above, only codes 1 and 3 set p. For other codes amount 9 stays
        // pending and amount 8 asks for every craft.
        if (code == 1 && player_group) k.p = true;
        if (code == 3 && player_group && pstate.slot < VEK_CRAFT_SLOTS && crafts[pstate.slot].attacked != 0) {
            k.p = true;
        }
    }
    return apply_amount(amount, k);
}

void score_checkobjective(void)
{
    // Leaving here skips the radio messages too, not just the goals.
    if (mission.outcome != 3 || mission.training != 0 || hyperspaceflag != 0) return;
    // Goals are judged again only once timers[2] has run out, but on each call when end_state is
    // set. The radio messages below have their own timer and are reached either way.
    if (!(timers[2] > 0 && mission.end_state == 0)) {
        bool has_goal[GOAL_SETS] = {false, false, false};
        // Starts as true and is cleared by any goal that still blocks its set, so a set without
        // group goals is judged by its mission-wide goal alone.
        bool all_done[GOAL_SETS] = {true, true, true};
        uint16_t n = group_count();
        for (uint16_t g = 0; g < n; ++g) {
            const EFGStruct* f = &fg_array[g];
            VekGroupStatus* st = &fgstatus[g];
            if (!score_grouppresent(g)) {
                // State 0 means no goal, so a group absent at this difficulty can neither hold up
                // nor fail a set.
                for (int32_t set = 0; set < GOAL_SETS; ++set) st->goal_state[set] = 0;
                continue;
            }
            for (int32_t set = 0; set < GOAL_SETS; ++set) {
                uint8_t code = 0, amount_index = 0;
                group_goal_codes(f, set, &code, &amount_index);
                uint8_t s = st->goal_state[set];
                bool evaluate = false;
                if (s == 1) {
                    has_goal[set] = true;
                    // State 1 is final except for code 9: its survivors can still be destroyed, so
                    // it is judged again on each pass.
                    evaluate = code == 9;
                } else if (s == 2) {
                    if (mission.goal_set_state[set] == 0) mission.goal_set_state[set] = 2;
                    all_done[set] = false;
                } else if (s != 0) {
                    // Codes 0 and 10 carry no goal; storing state 0 makes later passes skip the
                    // entry.
                    if (code == 0 || code == 10) {
                        st->goal_state[set] = 0;
                        mission.group_goal[set][g] = 0;
                    } else {
                        evaluate = true;
                    }
                }
                if (!evaluate) continue;
                uint16_t amount = amount_index < 5 ? percentcon[amount_index] : 0xFF;
                uint16_t r = score_checkcondition(code, 1, g, amount, 0);
                st->goal_state[set] = (uint8_t)r;
                has_goal[set] = true;
                mission.group_goal[set][g] = r == SCORE_MET ? 1 : 2;
                if (r == SCORE_FAILED && mission.goal_set_state[set] == 0) mission.goal_set_state[set] = 2;
                // A bonus goal worth negative points does not hold up the bonus set while it is
                // unmet.
                if (r != SCORE_MET && !(set == 2 && f->bonus_points < 0)) all_done[set] = false;
            }
        }

        bool complete[GOAL_SETS] = {false, false, false};
        // Completion is only collected here and written to goal_set_state after the loop, so a
        // condition that waits for another set to complete sees it on the next pass. A failure is
        // written at once and is visible to the sets after it.
        for (int32_t set = 0; set < GOAL_SETS; ++set) {
            const VekMissionGoal* goal = &cut[set];
            const VekCondition* a = &goal->condition[0];
            const VekCondition* b = &goal->condition[1];
            if (a->code == 10 && b->code == 10) {
                mission.global_goal[set] = 0;
                // Without a mission-wide goal the group goals decide alone, and has_goal keeps a
                // set with no goals at all from completing.
                complete[set] = has_goal[set] && all_done[set];
                continue;
            }
            uint16_t ra = score_checkcondition(a->code, a->group_kind, a->group_value, a->amount, 0);
            uint16_t rb = score_checkcondition(b->code, b->group_kind, b->group_value, b->amount, 0);
            uint16_t r;
            // Under rule 1, met with failed gives met; under other rules it gives failed. Met with
            // pending gives met under rule 1 and pending otherwise.
            if (goal->rule == 1) {
                r = (ra == SCORE_MET || rb == SCORE_MET) ? SCORE_MET
                    : (ra == SCORE_FAILED && rb == SCORE_FAILED) ? SCORE_FAILED
                                                                 : SCORE_PENDING;
            } else {
                r = (ra == SCORE_MET && rb == SCORE_MET) ? SCORE_MET
                    : (ra == SCORE_FAILED || rb == SCORE_FAILED) ? SCORE_FAILED
                                                                 : SCORE_PENDING;
            }
            mission.global_goal[set] = (uint8_t)r;
            // Failure only replaces state 0, so a set that has reached 1 keeps it in this
            // function.
            if (r == SCORE_FAILED && mission.goal_set_state[set] == 0) mission.goal_set_state[set] = 2;
            if (r == SCORE_MET) complete[set] = all_done[set];
        }

        const EMissionStruct* body = &mission_file_header.body;
        bool v98 = vek98_logic();
        if (complete[0] && mission.goal_set_state[0] != 1) {
            // The timer guards only the announcement. The state is set either way, so a message
            // held back here is dropped, not postponed.
            if (timers[11] == 0) {
                timers[11] = 7080;
                msg_messageprintf(160);
                queue_text_lines(body->goals_message, v98 ? 127 : 125);
                fsfx_speakobjectives(91);
                fscript_MsSetSequence(5);
            }
            mission.goal_set_state[0] = 1;
            // This mission ends as soon as its primary goals are complete; the non-zero end_state
            // also lifts the timer check at the top.
            if (currentbattle == 12 && currentmission == 7) {
                user_checkreplaycamera();
                mission.outcome = 3;
                mission.end_state = 1;
            }
        }
        if (complete[1] && mission.goal_set_state[1] != 1) {
            if (timers[12] == 0) {
                timers[12] = 7080;
                msg_messageprintf(176);
                queue_text_lines(body->bonus_message, v98 ? 128 : 126);
                fsfx_speakobjectives(92);
                fscript_MsSetSequence(7);
            }
            mission.goal_set_state[1] = 1;
        }
        if (complete[2] && mission.goal_set_state[2] != 1) {
            if (timers[13] == 0) {
                msg_messageprintf(177);
                timers[13] = 14160;
                fsfx_speakobjectives(94);
                fscript_MsSetSequence(9);
            }
            mission.goal_set_state[2] = 1;
        }
        // Comes after the completions, so a set that has just become complete is not announced as
        // failed. Unlike them it repeats, each time timers[14] is back at 0 while the state is
        // still 2.
        if (mission.goal_set_state[0] == 2 && hyperspaceflag == 0 && timers[14] == 0) {
            msg_messageprintf(74);
            timers[14] = 21240;
            queue_text_lines(body->failed_message, v98 ? 129 : 127);
            fsfx_triggervoicesfx(106);
            fscript_MsSetSequence(6);
        }
        timers[2] = 236;
    }
    check_radio_messages();
}

// Records a craft's departure. It reads the craft's own flags, so it must run while crafts[slot]
// still holds that craft.
void score_craftexitscoring(uint16_t slot, uint16_t fg, uint16_t kind)
{
    if (slot >= VEK_CRAFT_SLOTS || fg >= VEK_FLIGHT_GROUPS) return;
    const VekCraft* c = &crafts[slot];
    const EFGStruct* f = &fg_array[fg];
    VekGroupStatus* st = &fgstatus[fg];
    bool sp = is_special(c, f);
    auto bump = [&](int32_t pos) {
        // Tallies are bytes and stop at 255 instead of wrapping to 0. The special tally is a flag,
        // so further exits leave it at 1.
        if (st->tally[pos] != 255) st->tally[pos] = (uint8_t)(st->tally[pos] + 1);
        if (sp) st->special_tally[pos] = 1;
    };
    // The exit kind is itself the tally position, except that a carried craft counts as captured.
    int32_t pos = kind == SCORE_EXIT_CARRIED ? VEK_TALLY_CAPTURED : (int32_t)kind;
    if (pos < VEK_TALLY_SIZE) bump(pos);
    // Each thing that never happened to this craft is now a lost chance; these tallies supply u in
    // tally_counts and let goals fail.
    if (c->inspected == 0) bump(VEK_TALLY_LEFT_UNINSPECTED);
    if (c->disabled_once == 0) bump(VEK_TALLY_LEFT_UNDISABLED);
    if (c->captured_by == 0) bump(VEK_TALLY_LEFT_UNCAPTURED);
    if (c->attacked == 0) bump(VEK_TALLY_LEFT_UNATTACKED);
    if (c->boarding_count == 0) bump(VEK_TALLY_LEFT_UNBOARDED);
    if (c->handled_count == 0) bump(VEK_TALLY_LEFT_NO_BOARDING);

    if (kind == SCORE_EXIT_DESTROYED) {
        if (f->carryover_flag) {
            uint8_t* counter = &mission.carryover[f->carryover_index];
            if (*counter != 255) *counter = (uint8_t)(*counter + 1);
        }
        uint16_t n = group_count();
        for (uint16_t h = 0; h < n; ++h) {
            if (h == fg) continue;
            const EFGStruct* fh = &fg_array[h];
            // Only groups that arrive from this mothership's hangar are affected.
            if (fh->mothership != (int8_t)fg || fh->arrive_from_hangar == 0) continue;
            VekGroupStatus* sh = &fgstatus[h];
            // The dependent group is written off once, at its mothership group's first loss.
            if (sh->written_off) continue;
            sh->written_off = 1;
            sh->created = 1;
            sh->waves_left = 0;
            int32_t total = sh->tally[VEK_TALLY_TO_CREATE];
            int32_t total_special = sh->special_tally[VEK_TALLY_TO_CREATE];
            // Craft that can no longer arrive: with 6 to create and 2 created, rest is 4.
            int32_t rest = total - sh->tally[VEK_TALLY_CREATED];
            int32_t rest_special = total_special - sh->special_tally[VEK_TALLY_CREATED];
            if (rest < 0) rest = 0;
            if (rest_special < 0) rest_special = 0;
            static const int32_t kWritten[] = {VEK_TALLY_DESTROYED,       VEK_TALLY_LEFT_UNINSPECTED,
                                               VEK_TALLY_LEFT_UNDISABLED, VEK_TALLY_LEFT_UNCAPTURED,
                                               VEK_TALLY_LEFT_UNATTACKED, VEK_TALLY_LEFT_UNBOARDED};
            for (int32_t p : kWritten) {
                int32_t v = sh->tally[p] + rest;
                // Capped at the group's total: 3 destroyed plus a rest of 4 would make 7 of 6
                // craft, so 6 is stored.
                sh->tally[p] = (uint8_t)(v > total ? total : v);
                int32_t vs = sh->special_tally[p] + rest_special;
                sh->special_tally[p] = (uint8_t)(vs > total_special ? total_special : vs);
            }
        }
    }

    // Clears references to the departed craft, so that nobody treats whatever takes this slot next
    // as the old threat.
    for (int32_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
        if (objects[s].species != 0 && crafts[s].threat == slot) crafts[s].threat = 255;
    }
}
