/*
 * Tests and actions that a craft's plan runs on the craft being handled, reached through a
 * function table that the last function here fills. They take no arguments: craftptr and the
 * shared ai context say whose turn it is, and distance and angle helpers leave their results in
 * trig2 globals that must be read before the next such call. A result of 1 reports that the
 * condition holds, while several functions do their work through the craft record and return 0
 * regardless. Evasion hangs on two fields: threat holds the slot being evaded, 255 for none, and a
 * maneuver that differs from the plan's own marks an evasion in progress. Leaving the mission runs
 * through the mothership lookup, which the homing, hangar, hyperspace and waiting tests share.
 */
#include "game/flight/paiorder.h"

#include "game/cockpit/msg.h"
#include "game/flight/collide.h"
#include "game/flight/create.h"
#include "game/flight/math2.h"
#include "game/flight/pai.h"
#include "game/flight/paifight.h"
#include "game/flight/paiman.h"
#include "game/flight/projectile.h"
#include "game/flight/score.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_world.h"

#include <cstdlib>

// Indexed by the top three bits of a bearing minus the heading, so each entry covers 0x2000, an
// eighth of a turn. 0 means ahead, 1 to the side, 2 behind: a difference of 0x9000 gives index 4
// and so 2. Entries 0 and 7 are both ahead because the angle wraps.
const uint8_t approachtable[8] = {0, 1, 1, 2, 2, 1, 1, 0};
// Picked with the low three random bits, so repeated entries are weights: 1 and 4 come up three
// times in eight, 3 and 15 once each.
const uint8_t sternmaneuvers[8] = {1, 4, 1, 3, 1, 4, 15, 4};
const uint8_t sidemaneuvers[4] = {13, 14, 15, 3};
const int32_t noticemissileranges[3] = {1024, 2048, 4096};
// Shorter than planeranges for the same class, which leaves a gap between noticing and forgetting:
// class 0 notices a craft within 8192 and holds it as a threat out to 32768, so one hovering near
// the limit does not flip the state back and forth.
const int32_t noticeplaneranges[3] = {8192, 12288, 16384};
const int32_t planeranges[3] = {32768, 49152, 57344};

namespace {

enum : int32_t {
    kPointedBelow = 0x2000,
    kHomeWithin = 2048,
    kHangarWithin = 512,
    kBoardNear = 16384,
    kFollowPeriod = 59,
    kJumpPlan = 51,
    kSpecies144 = 144,
};

// Index into the three-entry range tables; a class of 3 or more counts as 2.
uint16_t cls(void) { return ai.proficiency_class < 3 ? ai.proficiency_class : 2; }
// A context slot outside the craft table falls back to 0, which keeps the array accesses in bounds
// but means slot 0 is the one acted on.
uint16_t own_slot(void) { return ai.slot < VEK_CRAFT_SLOTS ? ai.slot : 0; }
VekObject* own(void) { return &objects[own_slot()]; }
uint16_t group(void) { return ai.flight_group < VEK_FLIGHT_GROUPS ? ai.flight_group : 0; }
const EFGStruct* fg(void) { return &fg_array[group()]; }
uint16_t order_k(void) { return ai.order_index < VEK_ORDERS ? ai.order_index : 0; }
const VekOrder* order_at(uint16_t k) { return &fg()->orders[k < VEK_ORDERS ? k : 0]; }
// False once start_maneuver has put in something other than the plan's maneuver. If the evasive
// choice happens to equal the plan's maneuver, the craft still counts as flying its plan.
bool flies_plan(void) { return craftptr->maneuver == ai.plan_maneuver; }
// The difference wraps at 16 bits and is read as signed, giving the shorter way round: 0xF000
// against 0x1000 is 0xE000, or -0x2000, so the gap is 0x2000. Widening before abs lets an exact
// half turn come out as 0x8000.
uint16_t angle_gap(uint16_t a, uint16_t b) { return (uint16_t)std::abs((int32_t)(int16_t)(uint16_t)(a - b)); }

void start_maneuver(uint8_t m)
{
    craftptr->maneuver = m;
    paiman_initmaneuver();
}

// A code past the end of the order tables gives plan 0.
uint8_t leader_plan_of(uint8_t code) { return code < PAI_ORDER_CODES ? ordersldr[code] : 0; }

// The top speed in the craft-data row of a craft record.
uint16_t spec_top_speed(const VekCraft* c) { return c->spec < VEK_SPEC_COUNT ? spec_data[c->spec].top_speed : 0; }
bool has_hyperdrive(const VekCraft* c) { return c->spec < VEK_SPEC_COUNT && spec_data[c->spec].hyperdrive != 0; }

int32_t checked_group(int8_t g) { return g >= 0 && g < VEK_FLIGHT_GROUPS ? g : -1; }

// Passes a missing group through as -1, so callers can chain fallbacks by testing for a negative
// slot.
int16_t mother_of(int32_t g) { return g < 0 ? -1 : pai_searchformother((uint16_t)g); }

// Both angles of the attacker's nose within 0x2000 of the line to the craft.
bool points_at_me(uint16_t attacker)
{
    // The argument order matters: attacker first gives the angles from the attacker toward this
    // craft, which can then be compared with the attacker's own heading and pitch.
    pai_distancebetween(attacker, own_slot());
    const VekObject* a = &objects[attacker];
    return angle_gap(trig2_xyangle, a->heading) < kPointedBelow && angle_gap(trig2_zangle, a->pitch) < kPointedBelow;
}

// The first homing warhead on this craft within the noticing range.
int32_t incoming_warhead(void)
{
    // Object slots from VEK_MOVER_FIRST_SLOT run parallel to the warheads array. The lowest
    // matching slot wins, not the nearest warhead.
    for (uint16_t s = VEK_MOVER_FIRST_SLOT; s < VEK_MOVER_FIRST_SLOT + VEK_MOVER_SLOTS; ++s) {
        const VekObject* o = &objects[s];
        const VekMover* mv = &warheads[s - VEK_MOVER_FIRST_SLOT];
        if (o->species == 0 || mv->guidance == 0 || mv->target != own_slot()) continue;
        int32_t range = noticemissileranges[cls()];
        // Species 144 is noticed from three times as far: 3072 instead of 1024 for class 0.
        if (o->species == kSpecies144) range *= 3;
        if (pai_roughproximitycheck(s, range)) return s;
    }
    return -1;
}

// The first craft pointing at this one within the noticing range; `any_player` lets the
// player's craft count and `side_xor` asks for the side XOR 1 instead of any other side.
int32_t attacker_pointing(bool player_counts, bool side_xor)
{
    const VekObject* me = own();
    for (uint16_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
        const VekObject* o = &objects[s];
        if (o->species == 0 || s == own_slot()) continue;
        if (!player_counts && s == pstate.slot) continue;
        // With side_xor, sides are paired by their lowest bit: a craft of side 0 reacts just to
        // side 1, and one of side 2 just to side 3.
        if (side_xor ? o->side != (me->side ^ 1) : o->side == me->side) continue;
        // The state tested is this craft's own, not the candidate's, so outside state 0 it notices
        // no one. Candidates must be of genus 0.
        if (o->genus != 0 || craftptr->state != 0) continue;
        if (!pai_roughproximitycheck(s, noticeplaneranges[cls()])) continue;
        if (points_at_me(s)) return s;
    }
    return -1;
}

// Records the warhead as the threat, so that paiorder_stillattackorder can tell when it is gone,
// and picks the maneuver by where it lies. A bearing 0x1800 off the nose is index 0 and gives 24;
// one 0x5000 off is index 2 and gives 1.
void turn_from_warhead(uint16_t w)
{
    craftptr->threat = w;
    pai_distancebetween(own_slot(), w);
    uint8_t a = approachtable[(uint16_t)(trig2_xyangle - own()->heading) >> 13];
    start_maneuver(a == 0 ? 24 : 1);
}

// Switches the craft to order k: its base plan and the context's resume plan.
void switch_order(uint16_t k, bool context_too)
{
    // The base plan comes from the leader table even for a follower; the resume plan depends on
    // whether the craft leads (leader is 255).
    VekCraft* c = craftptr;
    uint8_t code = order_at(k)->code;
    c->order_index = (uint8_t)k;
    c->base_plan = leader_plan_of(code);
    if (code < PAI_ORDER_CODES) {
        ai.resume_plan = c->leader == 255 ? ordersldr[code] : ordersflw[code];
    } else {
        ai.resume_plan = 0;
    }
    // Without this the context keeps the old order index while the craft record already has the
    // new one, as paiorder_orderswitchorder wants.
    if (context_too) ai.order_index = k;
}

// A negative group counts as not created, so callers for whom "no group" is acceptable must test
// for it first.
bool group_created_all(int32_t g)
{
    return g >= 0 && fgstatus[g].tally[VEK_TALLY_TO_CREATE] == fgstatus[g].tally[VEK_TALLY_CREATED];
}

// The bank's hardpoint range includes its last index and is cut off at 16; a range whose first
// index lies past its last holds nothing.
bool warheads_loaded(const VekCraft* c, int32_t bank)
{
    if (c->spec >= VEK_SPEC_COUNT) return false;
    const VekSpec* k = &spec_data[c->spec];
    for (int32_t h = k->warhead_first[bank]; h <= k->warhead_last[bank] && h < 16; ++h) {
        if (c->hardpoints[h].count != 0) return true;
    }
    return false;
}

// The slot is freed last, so the message and the scoring still find a live object.
void remove_entering(uint16_t s)
{
    msg_craftmessage(s, &crafts[s], 109);
    score_craftexitscoring(s, objects[s].flight_group, SCORE_EXIT_HANGAR);
    paiorder_freeslot(s);
}

// The groups present at the difficulty that depart to this group (`departing`) or arrive
// from it have all been created, with no waves to come; departing ones have no craft
// left in the world either.
bool kin_settled(bool departing)
{
    // With no related group at all the answer is true, so a craft nobody depends on does not wait.
    uint16_t me = group();
    uint16_t n = mission_file_header.group_count < VEK_FLIGHT_GROUPS ? mission_file_header.group_count
                                                                     : (uint16_t)VEK_FLIGHT_GROUPS;
    for (uint16_t g = 0; g < n; ++g) {
        if (g == me || !score_grouppresent(g)) continue;
        const EFGStruct* f = &fg_array[g];
        PaiMotherships ms = paiorder_motherships(g);
        bool kin = departing ? (ms.departure_flag && ms.departure == me)
                             : (f->arrive_from_hangar != 0 && checked_group(f->mothership) == me);
        if (!kin) continue;
        const VekGroupStatus* st = &fgstatus[g];
        // A group that has not been created yet blocks as well, otherwise the wait would end
        // before its first wave appeared.
        if (st->created == 0 || st->waves_left != 0) return false;
        for (uint16_t s = 0; departing && s < VEK_CRAFT_SLOTS; ++s) {
            if (objects[s].species != 0 && objects[s].flight_group == g) return false;
        }
    }
    return true;
}

}  // namespace

// Collects the three possible motherships of a group, each -1 when its byte names no valid group.
// The bytes are read as signed, so 255 means none. A set departure_flag stands for leaving by
// mothership: paiorder_hyperspaceorder then refuses the jump, and kin_settled counts the group as
// one its mothership waits for.
PaiMotherships paiorder_motherships(uint16_t g)
{
    const EFGStruct* f = &fg_array[g < VEK_FLIGHT_GROUPS ? g : 0];
    PaiMotherships m;
    m.departure = checked_group(f->departure_mothership);
    m.departure_flag = f->depart_by_hyperspace != 0;
    m.second = checked_group(f->alt_mothership);
    m.second_flag = f->arrival_departure[0] != 0;
    m.captured = checked_group((int8_t)f->arrival_departure[1]);
    m.captured_flag = f->arrival_departure[2] != 0;
    return m;
}

// Species 0 is what marks a slot as free in the loops here. The craft record is left as it was, so
// paiorder_leaderdeadorder can still read a removed leader's waypoint and target.
void paiorder_freeslot(uint16_t slot)
{
    if (slot >= VEK_OBJECT_SLOTS) return;
    objects[slot].species = 0;
    objects[slot].life = 0;
}

// Takes a carried craft out along with its carrier. The species test stops a craft that has
// already left from being tallied again, and the tally sticks at 255 instead of wrapping to 0. The
// special craft's tally is a flag, set to 1 rather than counted.
void paiorder_partnerleaves(uint16_t partner, int32_t tally)
{
    if (partner >= VEK_CRAFT_SLOTS || objects[partner].species == 0) return;
    uint8_t pg = objects[partner].flight_group;
    score_craftexitscoring(partner, pg, SCORE_EXIT_CARRIED);
    if (pg < VEK_FLIGHT_GROUPS) {
        VekGroupStatus* st = &fgstatus[pg];
        if (st->tally[tally] != 255) st->tally[tally] = (uint8_t)(st->tally[tally] + 1);
        if (crafts[partner].member == (uint8_t)fg_array[pg].special_craft) st->special_tally[tally] = 1;
    }
    paiorder_freeslot(partner);
}

// Chooses an evasive maneuver from the threat's bearing, its distance and a random number. It acts
// just while the craft flies its plan, so an evasion under way is not replaced at each call. A new
// warhead takes precedence over a craft and is handled entirely by turn_from_warhead.
uint16_t paiorder_underattackorder(void)
{
    VekCraft* c = craftptr;
    if (!flies_plan() || own()->genus > 1) return 0;
    if (c->threat == 255) {
        int32_t w = incoming_warhead();
        if (w >= 0) {
            turn_from_warhead((uint16_t)w);
            return 0;
        }
        int32_t a = attacker_pointing(false, false);
        if (a < 0) return 0;
        c->threat = (uint16_t)a;
    }
    uint16_t t = c->threat;
    pai_distancebetween(own_slot(), t);
    uint8_t aspect = approachtable[(uint16_t)(trig2_xyangle - own()->heading) >> 13];
    uint16_t mine = spec_top_speed(c);
    // Assumed speed for a threat that is not a craft; a craft threat replaces it with the top
    // speed from its data row.
    uint16_t theirs = 900;
    if (t < VEK_OBJECT_SLOTS && objects[t].family == 0 && t < VEK_CRAFT_SLOTS) theirs = spec_top_speed(&crafts[t]);
    int32_t d = trig2_polardistance;
    uint16_t r = math2_getrandom();
    uint8_t m;
    if (aspect == 1) {
        // To the side and closer than 0x2000, random values below 0x4000, a quarter of the range,
        // give maneuver 1; otherwise the low two bits choose from the side table.
        m = (d < 0x2000 && r < 0x4000) ? 1 : sidemaneuvers[r & 3];
    } else if (aspect == 2) {
        // Maneuver 16 needs both a top speed at least equal to the pursuer's and a distance above
        // 0x8000; a slower or closer craft draws from the stern table instead.
        m = (mine < theirs || d < 0x8001) ? sternmaneuvers[r & 7] : 16;
    } else {
        m = r > 0x8000 ? 9 : sidemaneuvers[r & 3];
    }
    start_maneuver(m);
    return 0;
}

// Ends an evasion. A craft stays a threat while it exists and is within planeranges, a warhead
// while it is still guided at this craft. Otherwise the threat is cleared, which lets the next
// attack be noticed, and the result is 1.
uint16_t paiorder_stillattackorder(void)
{
    VekCraft* c = craftptr;
    if (flies_plan() || c->threat == 255) return 0;
    uint16_t t = c->threat;
    if (t < VEK_CRAFT_SLOTS) {
        if (objects[t].species != 0 && pai_roughproximitycheck(t, planeranges[cls()])) return 0;
    } else if (t < VEK_MOVER_FIRST_SLOT + VEK_MOVER_SLOTS) {
        const VekMover* mv = &warheads[t - VEK_MOVER_FIRST_SLOT];
        if (objects[t].species != 0 && mv->guidance != 0 && mv->target == own_slot()) return 0;
    }
    c->threat = 255;
    return 1;
}

// Steers for a point on the mothership and returns 1 once within 2048 of it. The second mothership
// is tried regardless of its flag, unlike in paiorder_enterhangarorder.
uint16_t paiorder_flyhomeorder(void)
{
    VekCraft* c = craftptr;
    c->formation_spacing = 1;
    PaiMotherships ms = paiorder_motherships(group());
    int16_t m;
    if (c->captured_by != 0) {
        m = mother_of(ms.captured);
    } else {
        m = mother_of(ms.departure);
        if (m < 0) m = mother_of(ms.second);
    }
    // The negative test must come first, since m indexes objects in the second half. A mothership
    // in the player's own group is treated like none at all.
    if (m < 0 || objects[m].flight_group == pstate.flight_group) {
        c->target = fg()->waypoint_enabled[13] ? VekHandle_Waypoint(13) : (uint16_t)VEK_HANDLE_WAYPOINT;
        pai_settarget();
        return 0;
    }
    VekObject* mo = &objects[m];
    const VekSpec* k = &spec_data[crafts[m].spec < VEK_SPEC_COUNT ? crafts[m].spec : 0];
    // The offset from the craft-data row is turned into the mothership's attitude and added to its
    // position. Doing this on every call keeps the aim point on a ship that moves or turns.
    pai_calcrotatedpoint(mo, k->point26[0], k->point26[1], k->point26[2]);
    c->target = (uint16_t)m;
    c->target_point[0] = mo->pos[0] + rotatedx;
    c->target_point[1] = mo->pos[1] + rotatedy;
    c->target_point[2] = mo->pos[2] + rotatedz;
    pai_targetdistance();
    int32_t d = trig2_polardistance;
    // Speed comes down in steps: at a distance of 20000 it is 100, below 16384 it is 75. From
    // 65536 outward the speed is left alone.
    if (d < 0x4000) paiman_setspeed(own_slot(), 75);
    else if (d < 0x8000) paiman_setspeed(own_slot(), 100);
    else if (d < 0x10000) paiman_setspeed(own_slot(), 150);
    return d < kHomeWithin ? 1 : 0;
}

uint16_t paiorder_waitrunorder(void)
{
    if (!flies_plan()) return 0;
    return pai_roughproximitycheck(craftptr->target, (int32_t)craftptr->proficiency + 0x20000);
}

// Gives up the target in three cases: the player's group has been told to leave it alone, it is no
// longer worth attacking, or base plan 19 has a target craft whose systems are already all out.
uint16_t paiorder_breakofforder(void)
{
    VekCraft* c = craftptr;
    uint16_t t = c->target;
    bool drop = own()->flight_group == pstate.flight_group && t == pstate.leave_alone;
    if (!drop) {
        if (!pai_worthytarget(t)) {
            drop = true;
        } else if (c->base_plan == 19 && t < VEK_CRAFT_SLOTS && crafts[t].systems == 0) {
            drop = true;
        }
    }
    if (!drop) return 0;
    c->target = 255;
    return 1;
}

// Promotes this craft when its leader is lost: disabled by damage, in state 3 or 4, or gone from
// the world. A craft that leads itself has leader 255, which fails the slot test and ends the
// function at once.
uint16_t paiorder_leaderdeadorder(void)
{
    VekCraft* c = craftptr;
    uint16_t lost = c->leader;
    if (lost >= VEK_CRAFT_SLOTS) return 0;
    const VekCraft* l = &crafts[lost];
    if (l->damage < l->disable_limit && l->state != 3 && l->state != 4 && objects[lost].species != 0) {
        if (l->plan == 49) c->ai_period = kFollowPeriod;
        return 0;
    }
    uint16_t me = own_slot();
    uint16_t next = me;
    if (own()->flight_group == pstate.flight_group && lost != pstate.slot && pstate.slot < VEK_CRAFT_SLOTS) {
        next = pstate.slot;
    }
    for (uint16_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
        if (objects[s].species != 0 && crafts[s].leader == lost) crafts[s].leader = (uint8_t)next;
    }
    // Must follow the loop, which also rewrites this craft's own leader field. Spacing, waypoint
    // and target are then taken over so the group carries on where the old leader stopped.
    c->leader = 255;
    c->formation_spacing = l->formation_spacing;
    c->waypoint = l->waypoint;
    c->target = l->target;
    ai.leader_slot = 255;
    // Other tests read the leader's plan, target and order through this pointer, so it has to stop
    // pointing at the lost craft.
    ai.leader = c;
    pai_settarget();
    return 1;
}

// Tests the abort condition chosen by the group's abort byte and leaves the result in the abort
// field too, where paiorder_hyperspaceorder lets a follower jump without waiting for its leader.
// Genus 5 does not abort.
uint16_t paiorder_abortatkorder(void)
{
    VekCraft* c = craftptr;
    const VekObject* o = own();
    if (o->genus == 5) return 0;
    c->abort = 1;
    bool holds = false;
    switch (fg()->abort_byte) {
    case 1:
        holds = (c->systems & 0x01) == 0 || ((o->genus == 3 || o->genus == 4) && c->shield[0] + c->shield[1] == 0);
        break;
    case 2: holds = (c->systems & 0x10) == 0; break;
    case 3: {
        bool any = false;
        for (int32_t b = 0; b < 2 && b < c->warhead_banks; ++b) {
            if (c->warhead_species[b] != 0 && warheads_loaded(c, b)) any = true;
        }
        // Holds when system bit 0x08 is out, when the craft has no warhead banks, or when the
        // banks it has are all empty.
        holds = (c->systems & 0x08) == 0 || c->warhead_banks == 0 || !any;
        break;
    }
    case 4: holds = math2_fraction(c->hull_strength, 0x8000) <= c->damage; break;
    case 5: holds = c->attacked != 0; break;
    default: break;
    }
    if (holds) return 1;
    c->abort = 0;
    // Applies whatever the abort byte says, even 0: a genus 0 craft without shields and with heavy
    // hull damage gives up.
    if (o->genus == 0 && c->shield[0] + c->shield[1] == 0 && math2_fraction(c->hull_strength, 0xC000) <= c->damage) {
        c->abort = 1;
        return 1;
    }
    return 0;
}

uint16_t paiorder_ontailorder(void)
{
    VekCraft* c = craftptr;
    if (!flies_plan() || c->threat == 255) return 0;
    pai_distancebetween(own_slot(), c->threat);
    // Just indexes 3 and 4 pass, so the threat must lie within an eighth of a turn of dead astern,
    // on either side.
    if (approachtable[(uint16_t)(trig2_xyangle - own()->heading) >> 13] != 2) return 0;
    static const uint8_t kTail[4] = {1, 13, 14, 4};
    start_maneuver(kTail[math2_getrandom() & 3]);
    return 0;
}

uint16_t paiorder_alwaysorder(void) { return 1; }

// With no leader in the context the plan reads as 0 and the result is 0.
uint16_t paiorder_leadergohomeorder(void)
{
    uint8_t p = ai.leader ? ai.leader->plan : 0;
    return (p == 45 || p == 47) ? 1 : 0;
}

// Leaders, aborting craft and craft on plan 47 get 1 when the group departs by jump. Any other
// follower holds back until its leader is in state 5, then has the jump written straight into its
// record, with the result still 0.
uint16_t paiorder_hyperspaceorder(void)
{
    VekCraft* c = craftptr;
    if (!has_hyperdrive(c)) return 0;
    PaiMotherships ms = paiorder_motherships(group());
    bool flag = c->captured_by != 0 ? ms.captured_flag : ms.departure_flag;
    if (c->leader == 255 || c->abort != 0 || c->plan == 47) return flag ? 0 : 1;
    if (flag || c->leader >= VEK_CRAFT_SLOTS || crafts[c->leader].state != 5) return 0;
    // The follower joins its leader's jump at once.
    c->plan = kJumpPlan;
    // State 5, stage 1, free channels and timer 944 match what paiman_intohyperspacemaneuver sets
    // at its jump point, so the follower skips the approach.
    c->roll_channel.mode = c->pitch_channel.mode = c->heading_channel.mode = 0;
    c->state = 5;
    c->maneuver = 21;
    c->maneuver_stage = 1;
    c->maneuver_timer = 944;
    c->wait_timer = 2360;
    c->push[0] = c->push[1] = c->push[2] = 0;
    paiman_setpower(own_slot(), 0xFFFF);
    return 0;
}

// Flies the craft to the hangar point and, within 512 of it, removes it from the world with its
// followers and whatever it carries. Without a mothership it slows to 35 and returns 1.
uint16_t paiorder_enterhangarorder(void)
{
    VekCraft* c = craftptr;
    c->ai_period = kFollowPeriod;
    c->formation_spacing = 1;
    PaiMotherships ms = paiorder_motherships(group());
    int16_t m;
    if (c->captured_by != 0) {
        m = mother_of(ms.captured);
    } else {
        m = mother_of(ms.departure);
        if (m < 0 && ms.second_flag) m = mother_of(ms.second);
    }
    if (m < 0) {
        pai_targetdistance();
        paiman_setspeed(own_slot(), 35);
        return 1;
    }
    VekObject* mo = &objects[m];
    const VekSpec* k = &spec_data[crafts[m].spec < VEK_SPEC_COUNT ? crafts[m].spec : 0];
    pai_calcrotatedpoint(mo, k->point25[0], k->point25[1], k->point25[2]);
    c->target = (uint16_t)m;
    c->target_point[0] = mo->pos[0] + rotatedx;
    c->target_point[1] = mo->pos[1] + rotatedy;
    c->target_point[2] = mo->pos[2] + rotatedz;
    // Keeps the craft faster than a moving mothership so it can catch up: a ship at 24 gives 40,
    // one at 25 gives 50.
    paiman_setspeed(own_slot(), mo->speed < 25 ? 40 : (uint16_t)(mo->speed + 25));
    pai_targetdistance();
    if (trig2_polardistance >= kHangarWithin) return 0;
    uint16_t me = own_slot();
    uint8_t g = own()->flight_group;
    for (uint16_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
        // Followers of the same group enter with it if they are flying maneuver 10; the rest stay
        // in the world.
        if (s != me && objects[s].species != 0 && objects[s].flight_group == g && crafts[s].leader != 255 &&
            crafts[s].maneuver == 10) {
            remove_entering(s);
        }
    }
    uint16_t partner = c->partner;
    remove_entering(me);
    if (partner < VEK_HANDLE_STATIC) paiorder_partnerleaves(partner, VEK_TALLY_HANGAR);
    return 0;
}

// Looks at the leader's target, or the craft's own without a leader, for the waypoint that
// paiorder_flyhomeorder falls back on.
uint16_t paiorder_mothershiporder(void)
{
    if (own()->genus == 5) return 0;
    const VekCraft* l = ai.leader ? ai.leader : craftptr;
    return l->target == VekHandle_Waypoint(13) ? 1 : 0;
}

uint16_t paiorder_lookfordisableorder(void)
{
    VekCraft* c = craftptr;
    uint16_t p = c->player_target;
    // 251 and 255 are not targets: 255 means no request and 251 is the command handled by
    // paiorder_evasiveorder. A requested target that is no longer worthy is cleared, and the
    // search below takes over.
    if (p != 251 && p != 255) {
        if (pai_worthytarget(p)) {
            c->target = p;
            return 1;
        }
        c->player_target = 255;
    }
    int32_t t = pai_checkfortargetstodisable(order_k());
    if (t < 0) return 0;
    c->target = (uint16_t)t;
    pai_settarget();
    return 1;
}

// Calls off a boarding when the target is gone or this craft's systems are all out. Past stage 2
// the boarding is carried through regardless. A handle that is neither an object nor a static one
// counts as gone.
uint16_t paiorder_abortboardorder(void)
{
    VekCraft* c = craftptr;
    if (c->maneuver_stage > 2) return 0;
    uint16_t t = c->target;
    bool gone;
    if (t < VEK_OBJECT_SLOTS) {
        gone = objects[t].species == 0 || objects[t].family == 5;
    } else if (t >= VEK_HANDLE_STATIC && t < (int32_t)VEK_HANDLE_STATIC + VEK_STATIC_SLOTS) {
        gone = staticobjects[t - VEK_HANDLE_STATIC].species == 0;
    } else {
        gone = true;
    }
    if (!gone && c->systems != 0) return 0;
    // Clears the leftover push, so the craft does not go on sliding toward the abandoned target.
    c->push[0] = c->push[1] = c->push[2] = 0;
    c->target = VEK_HANDLE_WAYPOINT;
    pai_settarget();
    return 1;
}

uint16_t paiorder_returnboardorder(void)
{
    pai_targetdistance();
    return trig2_polardistance < kBoardNear ? 1 : 0;
}

// Counts boardings and restores the systems once the order's number is reached. With 2 needed, the
// first sets docking back to 0 so another can follow, and the second restores the fitted systems.
// With 0 needed, the first one restores them, but no message is sent because the count of 1 does
// not equal 0.
uint16_t paiorder_awaitboardorder(void)
{
    VekCraft* c = craftptr;
    if (c->docking != 2) return 0;
    uint16_t k = order_k();
    c->boarding_count = (uint8_t)(c->boarding_count + 1);
    c->order_progress[k] = (uint8_t)(c->order_progress[k] + 1);
    uint8_t need = order_at(k)->params[0];
    if (c->boarding_count < need) {
        c->docking = 0;
        return 0;
    }
    c->systems = c->fittedsystems;
    if (c->boarding_count == need && c->base_plan == 42) msg_craftmessage(own_slot(), c, 100);
    return 0;
}

uint16_t paiorder_makedisabledorder(void)
{
    craftptr->systems = 0;
    return 0;
}

uint16_t paiorder_neartargetorder(void) { return paiorder_returnboardorder(); }

// Wants warhead class 2 against a target craft of genus 3 to 5 and class 1 against anything else,
// and returns 1 if a loaded bank of that class exists.
uint16_t paiorder_rocketsonboardorder(void)
{
    const VekCraft* c = craftptr;
    uint16_t t = c->target;
    uint8_t want = 1;
    if (t < VEK_CRAFT_SLOTS && objects[t].species != 0 && objects[t].genus >= 3 && objects[t].genus <= 5) want = 2;
    if (c->warhead_banks == 0) return 0;
    if (want == projectile_warheadclass(c->warhead_species[0]) && warheads_loaded(c, 0)) return 1;
    if (c->warhead_banks > 1 && want == projectile_warheadclass(c->warhead_species[1]) && warheads_loaded(c, 1)) return 1;
    return 0;
}

uint16_t paiorder_avoidhitorder(void)
{
    VekCraft* c = craftptr;
    const VekObject* o = own();
    if (!flies_plan() || o->genus == 3 || o->genus == 4) return 0;
    if (c->threat == 255) {
        int32_t w = incoming_warhead();
        if (w >= 0) {
            turn_from_warhead((uint16_t)w);
            return 0;
        }
        // In maneuvers 12 and 23 the craft still dodges warheads but ignores craft pointing at it.
        if (c->maneuver == 12 || c->maneuver == 23) return 0;
        int32_t a = attacker_pointing(true, true);
        if (a < 0) return 0;
        c->threat = (uint16_t)a;
    }
    if (o->genus == 2) return 0;
    // Jostles the craft with a random push on each axis: a value from 256 to 511, scaled by the
    // share of top speed being flown, with a random sign.
    uint16_t p = math2_percentage(o->speed, c->top_speed);
    for (int32_t i = 0; i < 3; ++i) {
        int32_t v = math2_fraction((uint16_t)((math2_getrandom() & 0xFF) | 0x100), p);
        if (math2_getrandom() & 0x8000) v = -v;
        c->push[i] = v;
    }
    return 0;
}

uint16_t paiorder_waitforkidsorder(void) { return kin_settled(true) ? 1 : 0; }

uint16_t paiorder_waitforallcreateorder(void) { return kin_settled(false) ? 1 : 0; }

// Clearing the request as well as the target makes the command act once.
uint16_t paiorder_evasiveorder(void)
{
    VekCraft* c = craftptr;
    if (!flies_plan() || c->player_target != 251) return 0;
    c->target = 255;
    c->player_target = 255;
    return 1;
}

// Takes over a target requested for the player's group. The result stays 0 even when the target
// changes, so the new target is the whole effect.
uint16_t paiorder_newtargetorder(void)
{
    VekCraft* c = craftptr;
    if (own()->flight_group != pstate.flight_group) return 0;
    uint16_t p = c->player_target;
    if (p == 251 || p == 255) return 0;
    if (pai_worthytarget(p)) c->target = p;
    else c->player_target = 255;
    return 0;
}

uint16_t paiorder_avoidstarshiporder(void)
{
    VekCraft* c = craftptr;
    // While maneuver 28 runs no new collision test is made; 1 is returned when its timer is spent.
    if (c->maneuver == 28) return c->maneuver_timer == 0 ? 1 : 0;
    // Restored after the collision test, because start_maneuver below writes through craftptr and
    // must reach this craft.
    VekCraft* saved = craftptr;
    int16_t s = collide_craftstarshipcollision(own_slot(), 6);
    craftptr = saved;
    if (s < 0) return 0;
    bool attacking = c->maneuver == 12 || c->maneuver == 23;
    uint8_t sp = objects[s].species;
    // A craft attacking this very ship keeps its course, except against species 49 and 53.
    if (attacking && c->target == (uint16_t)s && sp != 49 && sp != 53) return 0;
    if ((uint16_t)s == own_slot() || (uint16_t)s == c->partner) return 0;
    const VekObject* o = own();
    // Odd members turn a quarter circle one way and even members the other, which spreads a group
    // out.
    c->heading_channel.target = (uint16_t)(o->heading + ((c->member & 1) ? 0x4000 : -0x4000));
    c->pitch_channel.target = (uint16_t)(c->pitch_channel.target <= 0x4000 ? o->pitch + 0x4000 : o->pitch - 0x4000);
    start_maneuver(28);
    return 0;
}

uint16_t paiorder_checkhyperorder(void) { return paiorder_motherships(group()).departure_flag ? 1 : 0; }

// A departure time of 0:00 means none is set. With 5:30 the test fails at 5:29 and holds from 5:30
// on, including 6:00. The group's departure condition can send the craft home independently of the
// clock.
uint16_t paiorder_stopgohomeorder(void)
{
    if (own()->genus == 5) return 0;
    const EFGStruct* f = fg();
    int32_t m = f->departure_timer_minutes, s = f->departure_timer_seconds;
    if (m != 0 || s != 0) {
        int32_t now = date.hours * 60 + date.minutes;
        if (now > m || (now == m && date.seconds >= s)) return 1;
    }
    const VekCondition& d = f->departure;
    if (d.code != 0 && (score_checkcondition(d.code, d.group_kind, d.group_value, d.amount, 0) & SCORE_MET)) return 1;
    return 0;
}

uint16_t paiorder_completegohomeorder(void)
{
    VekCraft* c = craftptr;
    uint16_t k = order_k();
    // Recorded before the genus test, so genus 5 craft still mark their orders complete although
    // they are not sent home. paiorder_completegootherorder relies on this state of 2.
    if (pai_aicompletioncheck(c->base_plan, k)) c->order_state[k] = 2;
    if (own()->genus == 5) return 0;
    // Orders with code 0 are empty and do not hold the craft back.
    for (uint16_t j = 0; j < VEK_ORDERS; ++j) {
        if (order_at(j)->code != 0 && c->order_state[j] != 2) return 0;
    }
    return 1;
}

uint16_t paiorder_completegootherorder(void)
{
    uint16_t k = order_k();
    if (craftptr->order_state[k] != 2 || k >= 2 || order_at((uint16_t)(k + 1))->code == 0) return 0;
    switch_order((uint16_t)(k + 1), true);
    return 1;
}

uint16_t paiorder_completefolloworder(void)
{
    const VekCraft* l = ai.leader ? ai.leader : craftptr;
    if (l->order_index == ai.order_index) return 0;
    switch_order(l->order_index < VEK_ORDERS ? l->order_index : 0, true);
    return 1;
}

// Looks ahead for an order with a code from 7 to 17: from order 0 it tries 1 and then 2, from
// order 1 just 2.
uint16_t paiorder_waitgootherorder(void)
{
    uint16_t k = order_k();
    uint16_t look[2];
    int32_t n = 0;
    if (k + 1 < VEK_ORDERS) look[n++] = (uint16_t)(k + 1);
    if (k == 0) look[n++] = 2;
    for (int32_t i = 0; i < n; ++i) {
        uint8_t code = order_at(look[i])->code;
        if (code >= 7 && code <= 17) {
            switch_order(look[i], true);
            return 1;
        }
    }
    return 0;
}

// Goes back to an earlier unfinished order when a target for it turns up. The plan behind each
// order's code decides which search is used, and the lowest order index wins.
uint16_t paiorder_orderswitchorder(void)
{
    uint16_t k = order_k();
    if (k == 0) return 0;
    for (uint16_t j = 0; j < k; ++j) {
        uint8_t code = order_at(j)->code;
        if (craftptr->order_state[j] == 2 || code >= PAI_ORDER_CODES) continue;
        uint8_t p = ordersldr[code];
        bool found = false;
        if ((p >= 28 && p <= 32) || p == 34 || p == 68) found = pai_lookfordisableswitch(j) != 0;
        else if (p == 7 || p == 8 || p == 9 || p == 19) found = paifight_scanfortargetswitch(j) != 0;
        if (found) {
            switch_order(j, false);
            return 1;
        }
    }
    return 0;
}

// Approaches the first drop point, slowing in two steps, and returns 1 within 0x800. If the group
// to drop already has craft created, there is nothing to approach. Setting the waypoint to 0
// starts the drop counter that paiman_dropoffmaneuver counts up.
uint16_t paiorder_dropoffdestorder(void)
{
    VekCraft* c = craftptr;
    // Order byte 3 names the group from 1; 0 names none.
    int32_t g = (int32_t)order_at(order_k())->params[1] - 1;
    if (g < 0 || g >= VEK_FLIGHT_GROUPS || fgstatus[g].tally[VEK_TALLY_CREATED] != 0) return 0;
    create_getdropposition((uint16_t)g, 0, (int16_t)0xFFFF);
    c->target_point[0] = worldlocx;
    c->target_point[1] = worldlocy;
    c->target_point[2] = worldlocz + 932;
    pai_targetdistance();
    int32_t d = trig2_polardistance;
    if (d < 0x1000) paiman_setpower(own_slot(), 0x6000);
    else if (d < 0x4000) paiman_setpower(own_slot(), 0xC000);
    if (d >= 0x800) return 0;
    c->waypoint = 0;
    return 1;
}

uint16_t paiorder_mothershipreadyorder(void)
{
    const VekCraft* c = craftptr;
    if (c->target < VEK_CRAFT_SLOTS || !has_hyperdrive(c)) return 0;
    PaiMotherships ms = paiorder_motherships(group());
    // A captured craft needs a valid group here: group_created_all is false for -1, whereas a
    // missing departure group below is simply passed over.
    if (c->captured_by != 0) return ms.captured_flag && group_created_all(ms.captured) ? 1 : 0;
    // A mothership byte naming no group has nothing left to create.
    if (ms.departure_flag && ms.departure >= 0 && !group_created_all(ms.departure)) return 0;
    if (ms.second_flag && ms.second >= 0 && !group_created_all(ms.second)) return 0;
    return 1;
}

// The position in this list is the number by which a function is looked up, so entries must not be
// moved; the null function fills places that do nothing.
void paiorder_installorders(void)
{
    static const PaiFunction kOrders[PAI_ORDERS] = {
        paiorder_nullorder,              paiorder_updatecourseorder,    paiorder_underattackorder,
        paiorder_stillattackorder,       paiorder_flyhomeorder,         paifight_fightershootorder,
        paifight_gunnerselfdefenseorder, paifight_gunneroffenseorder,   paifight_missiledefenseorder,
        paifight_scanfortargetorder,     paiorder_waitrunorder,         paiorder_breakofforder,
        paiorder_leaderdeadorder,        paifight_coverleaderorder,     paifight_followleadatkorder,
        paiorder_abortatkorder,          paiorder_ontailorder,          paiorder_alwaysorder,
        paifight_checkescortorder,       paiorder_leadergohomeorder,    paiorder_hyperspaceorder,
        paiorder_enterhangarorder,       paiorder_mothershiporder,      paifight_escorttargetorder,
        paiorder_lookfordisableorder,    paiorder_abortboardorder,      paiorder_returnboardorder,
        paiorder_awaitboardorder,        paiorder_makedisabledorder,    paiorder_neartargetorder,
        paiorder_rocketsonboardorder,    paiorder_avoidhitorder,        paiorder_waitforkidsorder,
        paiorder_waitforallcreateorder,  paiorder_evasiveorder,         paiorder_newtargetorder,
        paiorder_avoidstarshiporder,     paiorder_checkhyperorder,      paiorder_stopgohomeorder,
        paiorder_completegohomeorder,    paiorder_completegootherorder, paiorder_completefolloworder,
        paiorder_waitgootherorder,       paiorder_orderswitchorder,     paiorder_nullorder,
        paiorder_dropoffdestorder,       paiorder_mothershipreadyorder,
    };
    for (int32_t i = 0; i < PAI_ORDERS; ++i) ordersfunctionptrs[i] = kOrders[i];
    // One entry beyond the last order, so the table needs room for PAI_ORDERS + 1 pointers.
    ordersfunctionptrs[PAI_ORDERS] = nullptr;
}
