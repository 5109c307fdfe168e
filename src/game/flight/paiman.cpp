/*
 * Steers AI craft through numbered maneuvers: each has an init function that sets it up and a step
 * function that returns 1 once it is over and 0 otherwise. Neither takes arguments; they work on
 * craftptr and the ai context, and steer by writing the craft's heading, pitch and roll channels,
 * its throttle and its push vector. Bearings and distances come back in the trig2 globals, so they
 * must be read right after the call that measures them. paiman_installmaneuvers puts the functions
 * in the dispatch tables and has to run before a maneuver is dispatched. Headings wrap at 16 bits,
 * level pitch is 0x4000, and timers count 236 ticks to the second.
 */
#include "game/flight/paiman.h"

#include "game/flight/create.h"
#include "game/flight/math2.h"
#include "game/flight/pai.h"
#include "game/flight/projectile.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_ai_lead.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_world.h"

#include <cstdlib>

// Seconds between re-aims in the turn-inside and turn-away maneuvers, by proficiency class: class
// 0 waits 9 * 236 = 2124 ticks, class 2 only 708. Callers clamp higher classes to 2.
const uint16_t delayturninside[3] = {9, 6, 3};

// The 3 x 3 x 3 grid of -3072, 0 and 3072: forward varies slowest, side fastest.
const int16_t _escortfwdpos[PAIMAN_ESCORT_PLACES] = {
    -3072, -3072, -3072, -3072, -3072, -3072, -3072, -3072, -3072, 0, 0, 0, 0, 0,
    0,     0,     0,     3072,  3072,  3072,  3072,  3072,  3072,  3072, 3072, 3072, 3072,
};
const int16_t _escortuppos[PAIMAN_ESCORT_PLACES] = {
    -3072, -3072, -3072, 0, 0, 0, 3072, 3072, 3072, -3072, -3072, -3072, 0, 0,
    0,     3072,  3072,  3072, -3072, -3072, -3072, 0, 0, 0, 3072, 3072, 3072,
};
const int16_t _escortsidepos[PAIMAN_ESCORT_PLACES] = {
    -3072, 0, 3072, -3072, 0, 3072, -3072, 0, 3072, -3072, 0, 3072, -3072, 0,
    3072,  -3072, 0, 3072, -3072, 0, 3072, -3072, 0, 3072, -3072, 0, 3072,
};

namespace {

// A slot outside the craft range falls back to object 0, so callers never get null but may then be
// reading another craft.
VekObject* own(void) { return &objects[ai.slot < VEK_CRAFT_SLOTS ? ai.slot : 0]; }

// Null when there is no craft or its spec number is out of range; callers must test for it.
const VekSpec* own_spec(void)
{
    return craftptr && craftptr->spec < VEK_SPEC_COUNT ? &spec_data[craftptr->spec] : nullptr;
}

// The difference is wrapped to 16 bits and read as signed, which gives the shorter way round:
// 0x0100 against 0xFF00 is 512, not 65024. The largest result is 32768, for opposite angles.
int32_t abs_diff16(uint16_t a, uint16_t b) { return std::abs((int32_t)(int16_t)(uint16_t)(a - b)); }

const VekOrder* current_order(void)
{
    uint16_t g = ai.flight_group < VEK_FLIGHT_GROUPS ? ai.flight_group : 0;
    uint16_t k = ai.order_index < VEK_ORDERS ? ai.order_index : 0;
    return &fg_array[g].orders[k];
}

// Clamps instead of wrapping, so a large correction cannot turn full power into almost none: 65520
// + 500 gives 65535, and 100 - 500 gives 0.
uint16_t saturating_power(uint16_t power, int32_t change)
{
    int32_t p = (int32_t)power + change;
    return (uint16_t)(p < 0 ? 0 : (p > 0xFFFF ? 0xFFFF : p));
}

void clear_push(VekCraft* c)
{
    c->push[0] = c->push[1] = c->push[2] = 0;
}

void roll_toward(uint16_t roll)
{
    craftptr->roll_channel.mode = 1;
    craftptr->roll_channel.target = roll;
    craftptr->roll_channel.rate_fraction = 0xFFFF;
}

// Handle 255 means no threat, even though it may be a valid index, and species 0 marks an empty
// slot. Both give the craft's own heading.
uint16_t threat_heading_or_own(void)
{
    uint16_t t = craftptr->threat;
    if (t < VEK_OBJECT_SLOTS && t != 255 && objects[t].species != 0) {
        return objects[t].heading;
    }
    return own()->heading;
}

// Copies a leader's attitude within 1023 or steers toward it (follow and escort).
void match_attitude(const VekObject* lo, const VekCraft* lc, bool roll_allowed)
{
    VekCraft* c = craftptr;
    VekObject* o = own();
    // 1023 units is about 5.6 degrees. Inside that the leader's pitch is copied and the channel
    // stopped, so the follower does not hunt around the value.
    if (abs_diff16(c->work_pitch, lc->work_pitch) <= 1023) {
        c->work_pitch = lc->work_pitch;
        c->pitch_channel.mode = 0;
    } else {
        paiman_setpitch(lc->work_pitch);
    }
    if (!roll_allowed) {
        return;
    }
    if (abs_diff16(o->roll, lo->roll) <= 1023) {
        o->roll = lo->roll;
        // The roll was written directly instead of through the channel, so the matrix has to be
        // marked for rebuilding here.
        o->matrixdirty = 1;
        c->roll_channel.mode = 0;
    } else {
        roll_toward(lo->roll);
    }
}

// ---- Maneuver init and step functions ----

uint16_t init_turninside(void)
{
    // Turns to the reverse of the threat's heading. Without a threat, the craft reverses its own
    // heading.
    paiman_setturn((uint16_t)(threat_heading_or_own() - 0x8000), paiman_evasiverate());
    craftptr->wait_timer = 3540;
    craftptr->maneuver_timer = (int16_t)(delayturninside[ai.proficiency_class < 3 ? ai.proficiency_class : 2] * 236);
    return 0;
}
uint16_t step_turninside(void)
{
    // Running the init again takes the threat's heading afresh, so the turn follows a threat that
    // has changed course since the last aim.
    if (craftptr->maneuver_timer == 0) {
        init_turninside();
        return 0;
    }
    return craftptr->wait_timer == 0 ? 1 : 0;
}
uint16_t init_turnaway(void)
{
    uint16_t t = craftptr->threat;
    // Takes the threat's own heading, where the turn-inside maneuver takes its reverse. With no
    // threat the craft turns about. Unlike threat_heading_or_own, this does not single out handle
    // 255.
    uint16_t h = (t < VEK_OBJECT_SLOTS && objects[t].species != 0) ? objects[t].heading
                                                                    : (uint16_t)(own()->heading - 0x8000);
    paiman_setturn(h, paiman_evasiverate());
    craftptr->wait_timer = 3540;
    craftptr->maneuver_timer = (int16_t)(delayturninside[ai.proficiency_class < 3 ? ai.proficiency_class : 2] * 236);
    return 0;
}
uint16_t step_turnaway(void)
{
    if (craftptr->maneuver_timer == 0) {
        init_turnaway();
        return 0;
    }
    return craftptr->wait_timer == 0 ? 1 : 0;
}

// Rolls inverted while the pitch channel runs with keep_going set towards level. The heading
// channel is switched off so that only these two move the craft.
uint16_t init_splits(void)
{
    VekCraft* c = craftptr;
    roll_toward(0x8000);
    c->pitch_channel.mode = 2;
    c->pitch_channel.keep_going = 1;
    c->pitch_channel.target = 0x4000;
    c->pitch_channel.rate_fraction = 0xFFFF;
    c->heading_channel.mode = 0;
    return 0;
}
// Roll mode 4 and pitch mode 3 must both be reached, so whichever channel finishes first waits for
// the other.
uint16_t step_rolled_and_level(void)
{
    return craftptr->roll_channel.mode == 4 && craftptr->pitch_channel.mode == 3 ? 1 : 0;
}

// Levels the craft first; the loop itself starts in step_immelmann. maneuver_stage is not set here
// and must be 0 on entry.
uint16_t init_immelmann(void)
{
    VekCraft* c = craftptr;
    c->throttle = 0xFFFF;
    roll_toward(0);
    c->heading_channel.mode = 0;
    paiman_levelout();
    c->wait_timer = 0;
    return 0;
}
uint16_t step_immelmann(void)
{
    VekCraft* c = craftptr;
    switch (c->maneuver_stage) {
    case 0:
        // paiman_levelout sets mode 3 at once when the pitch is exactly 0x4000, so a craft already
        // level leaves this stage on its first step.
        if (c->pitch_channel.mode == 3) {
            c->maneuver_stage = 1;
            c->pitch_channel.mode = 1;
            c->pitch_channel.keep_going = 1;
            c->pitch_channel.target = 0x4000;
        }
        return 0;
    case 1:
        if (c->pitch_channel.mode == 3) {
            roll_toward(0);
            c->heading_channel.mode = 0;
            c->maneuver_stage = 2;
        }
        return 0;
    default:
        return step_rolled_and_level();
    }
}

uint16_t init_scissors(void)
{
    VekCraft* c = craftptr;
    paiman_setturn((uint16_t)(threat_heading_or_own() - 0x8000), paiman_evasiverate());
    c->roll_channel.mode = 3;
    c->roll_channel.rate_fraction = 0xFFFF;
    c->roll_channel.target = math2_getrandom();
    c->wait_timer = 4720;
    // The first leg lasts 2 seconds and later ones 4, so the weave swings evenly about its
    // starting line. With both timers running together, the reversals fall at 472, 1416, 2360,
    // 3304 and 4248 ticks, before the end at 4720.
    c->maneuver_timer = 472;
    return 0;
}
uint16_t step_scissors(void)
{
    VekCraft* c = craftptr;
    if (c->wait_timer == 0) {
        c->roll_channel.mode = 4;
        return 1;
    }
    if (c->maneuver_timer == 0) {
        c->heading_channel.mode = 1;
        // Subtracting 0x8000 turns the target by half a circle whatever its value, as 16-bit
        // arithmetic wraps. The roll target is reversed in the same step to stay paired with the
        // turn.
        c->heading_channel.target = (uint16_t)(c->heading_channel.target - 0x8000);
        c->roll_channel.target = (uint16_t)(c->roll_channel.target - 0x8000);
        c->maneuver_timer = 944;
    }
    return 0;
}

uint16_t init_rendezvous(void)
{
    paiman_setflighttotarget(0, 1);
    uint16_t p = paiman_orderpower();
    // An order power of 0 is taken as full throttle here, so the craft still reaches its
    // rendezvous.
    craftptr->throttle = p == 0 ? 0xFFFF : p;
    return 0;
}
uint16_t step_rendezvous(void)
{
    init_rendezvous();
    return 0;
}

void cruise_common_init(void)
{
    VekCraft* c = craftptr;
    paiman_levelout();
    roll_toward(0);
    c->heading_channel.mode = 0;
    c->climb = 0;
    c->dive_state = 0;
}
uint16_t init_cruise(void)
{
    cruise_common_init();
    // A roll of 0x8000 or more reads as negative. Such a craft levels its roll first, and
    // step_cruise turns it to the target when the 236 ticks are up.
    if ((int16_t)own()->roll >= 0) {
        paiman_setflighttotarget(0, 1);
    }
    craftptr->maneuver_timer = 236;
    craftptr->throttle = paiman_orderpower();
    return 0;
}
uint16_t step_cruise(void)
{
    VekCraft* c = craftptr;
    VekObject* o = own();
    pai_targetdistance();
    // Genus 4 counts a waypoint as reached from twice as far away as other craft.
    int32_t near = o->genus == 4 ? 8192 : 4096;
    if (trig2_polardistance < near) {
        // This only picks the new target. The heading and pitch follow at the next re-aim below,
        // at most 236 ticks later.
        paiman_gonextwaypoint();
    }
    if (c->maneuver_timer == 0) {
        paiman_setflighttotarget(0, 1);
        c->maneuver_timer = 236;
        if (c->heading_channel.mode == 3 && o->roll != 0) {
            roll_toward(0);
        }
    }
    // Genus 4 stops its engines while it is still turning and 22.5 degrees or more off its
    // heading, so it does not swing wide. Power returns once the error is below 4096.
    if (o->genus == 4 && c->heading_channel.mode == 2 && abs_diff16(o->heading, c->heading_channel.target) > 4095) {
        c->throttle = 0;
    } else {
        c->throttle = paiman_orderpower();
    }
    return 0;
}

// Sets only the heading and leaves the pitch channel alone, unlike paiman_setflighttotarget.
uint16_t init_headtowardfull(void)
{
    pai_targetdistance();
    paiman_setturn(trig2_xyangle, paiman_courserate());
    craftptr->throttle = 0xFFFF;
    craftptr->maneuver_timer = 1180;
    return 0;
}
uint16_t step_headtowardfull(void)
{
    if (craftptr->maneuver_timer == 0) {
        // The target point is refreshed only every 1180 ticks (5 seconds); between refreshes the
        // craft holds its last course.
        pai_settarget();
        init_headtowardfull();
    }
    return 0;
}

uint16_t init_runaway(void)
{
    cruise_common_init();
    if ((int16_t)own()->roll >= 0) {
        paiman_setflighttotarget(0x8000, 1);
    }
    return 0;
}
uint16_t step_runaway(void)
{
    pai_targetdistance();
    uint16_t vertical = trig2_zangle;
    paiman_setturn((uint16_t)(trig2_xyangle - 0x8000), paiman_courserate());
    paiman_setpitch(vertical);
    craftptr->throttle = 0xFFFF;
    return 0;
}

uint16_t init_headonattack(void)
{
    VekCraft* c = craftptr;
    // The target becomes the threat too, so the evasive maneuvers that read threat will react to
    // this opponent.
    c->threat = c->target;
    paiman_setflighttotarget(0, 1);
    c->throttle = 0xFFFF;
    c->wait_timer = 1888;
    return 0;
}
uint16_t step_headonattack(void)
{
    paiman_setflighttotarget(0, 1);
    craftptr->throttle = 0xFFFF;
    return craftptr->wait_timer == 0 ? 1 : 0;
}

uint16_t step_followleader(void)
{
    VekCraft* c = craftptr;
    uint16_t ls = ai.leader_slot;
    // With the leader gone, all channels and the throttle keep their last values, and the maneuver
    // does not end by itself.
    if (ls >= VEK_CRAFT_SLOTS || objects[ls].species == 0) {
        return 0;
    }
    const VekObject* lo = &objects[ls];
    const VekCraft* lc = &crafts[ls];
    pai_distancebetween(ls, ai.slot);
    // Too far out for formation: fly at the leader's position at full power. The push is cleared
    // so that an old formation offset does not go on acting.
    if (trig2_polardistance > 0x10000) {
        c->target_point[0] = lo->pos[0];
        c->target_point[1] = lo->pos[1];
        c->target_point[2] = lo->pos[2];
        paiman_setflighttotarget(0, 1);
        c->throttle = 0xFFFF;
        clear_push(c);
        return 0;
    }
    VekObject* o = own();
    // While the leader is turning, its target heading is taken instead of its present one, so both
    // turn together and the follower does not lag.
    if (lc->heading_channel.mode == 2) {
        paiman_setturn(lc->heading_channel.target, paiman_formationrate());
    } else if (o->heading != lo->heading) {
        paiman_setturn(lo->heading, paiman_formationrate());
    }
    bool player_leads = ls == pstate.slot;
    if (player_leads) {
        // The player's throttle is not copied; the follower closes the speed gap by 50 power units
        // per unit of speed. A leader at 100 and a follower at 90 add 500 on each step.
        c->throttle = saturating_power(c->throttle, 50 * ((int32_t)lo->speed - (int32_t)o->speed));
    } else {
        c->throttle = lc->throttle;
    }
    match_attitude(lo, lc, lc->spin_decay == 0xFFFF);
    // Behind a player who is nearly stopped, the formation push is dropped, so the followers are
    // not shoved into place around a standing craft.
    if (player_leads && lo->speed <= 10) {
        clear_push(c);
    } else {
        paiman_calcformation();
    }
    return 0;
}

uint16_t init_setupattack(void)
{
    craftptr->throttle = 0xFFFF;
    paiman_attacktarget(0);
    return 0;
}
uint16_t step_setupattack(void)
{
    paiman_attacktarget(0);
    // Subtracting 0x3000 turns a two-sided test into one compare: the result is at most 40960 only
    // when the heading is off by 0x3000 (67.5 degrees) or more on either side. An error of 0x4000
    // gives 0x1000 and half power; 0x1000 wraps to 0xE000 and gives full power.
    uint16_t e = (uint16_t)(own()->heading - craftptr->heading_channel.target - 0x3000);
    craftptr->throttle = e <= 40960 ? 0x8000 : 0xFFFF;
    return 0;
}

// Stage 0 is the run at the target and stage 1 the break-off, which ends the maneuver when
// wait_timer runs out. Serves maneuvers 12 and 23, which differ in power and in how
// paiman_attacktarget aims.
uint16_t step_attack(void)
{
    VekCraft* c = craftptr;
    VekObject* o = own();
    if (c->maneuver_stage == 1) {
        return c->wait_timer == 0 ? 1 : 0;
    }
    uint16_t t = c->target;
    pai_distancebetween(ai.slot, t);
    int32_t d = trig2_polardistance;
    uint16_t direction = trig2_xyangle;
    bool is_craft = t < VEK_CRAFT_SLOTS;
    bool big = false;
    int32_t breakoff = 5120;
    if (t < VEK_OBJECT_SLOTS) {
        const VekObject* to = &objects[t];
        big = to->genus >= 3 && to->genus <= 5;
        if (big) {
            // True for approaches between 10240 and 22528 (about 56 to 124 degrees) from the
            // target's heading, that is from the side, where the run may go in closer. A head-on
            // difference of 0 wraps to 55296 and gives 0x4000; 16384 gives 6144 and so 8192.
            breakoff = (uint16_t)(abs_diff16(direction, to->heading) - 10240) <= 12288 ? 8192 : 0x4000;
        } else if (is_craft && (abs_diff16(o->pitch, to->pitch) > 0x4000 || abs_diff16(o->heading, to->heading) > 0x4000)) {
            // Against a small craft flying more than 90 degrees off this one's heading or pitch,
            // the distance closes faster, so the run breaks off at twice the usual 5120.
            breakoff = 10240;
        }
    }
    const VekSpec* s = own_spec();
    uint8_t tolerance = s ? s->hit_tolerance : 0;
    // Reaching the spec's hit tolerance ends the run at any distance. A craft without a spec has
    // tolerance 0.
    if (d >= breakoff && c->hits_taken < tolerance) {
        paiman_attacktarget(0);
        // Must follow paiman_attacktarget, which sets full throttle itself whenever it changes the
        // pitch.
        c->throttle = c->maneuver == 12 ? 0xFFFF : 0xC000;
        return 0;
    }
    // The turn is 0x3000 to 0x6FFF, roughly 67 to 157 degrees, to a random side, so the break-off
    // always leaves the attack line but cannot be predicted.
    uint16_t amount = (uint16_t)(0x3000 + (math2_getrandom() & 0x3FFF));
    bool minus = (math2_getrandom() & 0x8000) != 0;
    paiman_setturn((uint16_t)(minus ? o->heading - amount : o->heading + amount), paiman_evasiverate());
    c->pitch_channel.target = (uint16_t)(math2_getrandom() & 0x7FFF);
    c->pitch_channel.rate_fraction = 0xFFFF;
    c->pitch_channel.keep_going = 0;
    c->pitch_channel.mode = c->work_pitch < c->pitch_channel.target ? 2 : 1;
    c->climb = 0;
    c->dive_state = 0;
    // Warhead selection and lock progress belong to the run that has just ended; the next run
    // starts them from zero.
    c->attack_warheads = 0;
    c->lock_timer = 0;
    c->throttle = 0xFFFF;
    // Two to five seconds after a fighter or a non-craft target, 20 to 27 after a big one.
    uint16_t r = math2_getrandom();
    c->wait_timer = is_craft && big ? (20 + (r & 7)) * 236 : (2 + (r & 3)) * 236;
    c->maneuver_stage = 1;
    return 0;
}

uint16_t init_zoom(void)
{
    VekCraft* c = craftptr;
    c->throttle = 0xFFFF;
    c->roll_channel.mode = 3;
    c->roll_channel.rate_fraction = 0xFFFF;
    c->roll_channel.target = math2_getrandom();
    // Gives 0x1001 to 0x2000, well to one side of the 0x4000 level; init_dive picks 0x5800 to
    // 0x67FF on the other side.
    uint16_t p = (uint16_t)(0x2000 - (math2_getrandom() & 0xFFF));
    paiman_setpitch(p);
    c->wait_timer = (3 + (math2_getrandom() & 3)) * 236;
    return 0;
}
uint16_t step_wait_ends(void) { return craftptr->wait_timer == 0 ? 1 : 0; }

uint16_t init_dive(void)
{
    VekCraft* c = craftptr;
    c->throttle = 0xFFFF;
    c->pitch_channel.target = (uint16_t)(0x5800 + (math2_getrandom() & 0xFFF));
    c->pitch_channel.rate_fraction = 0xFFFF;
    c->pitch_channel.keep_going = 0;
    c->climb = 0;
    c->pitch_channel.mode = c->work_pitch < c->pitch_channel.target ? 2 : 1;
    c->wait_timer = 1180;
    return 0;
}

// Like init_splits, but the pitch ends at a random 0x4000 to 0x7FFF, so the craft comes out
// between level and almost straight along the pitch axis.
uint16_t init_splitsdive(void)
{
    VekCraft* c = craftptr;
    roll_toward(0x8000);
    c->heading_channel.mode = 0;
    c->pitch_channel.mode = 2;
    c->pitch_channel.keep_going = 1;
    c->pitch_channel.target = (uint16_t)(0x4000 + (math2_getrandom() & 0x3FFF));
    c->pitch_channel.rate_fraction = 0xFFFF;
    return 0;
}

// The sign of push[2] remembers the last side, so each call goes the other way; a push of 0 counts
// as positive and goes negative first. The push is 50 to 81 and the heading moves 384 to 639
// units, at most about 3.5 degrees. Anything else that writes push[2] also changes the next side.
void jink(void)
{
    VekCraft* c = craftptr;
    VekObject* o = own();
    uint16_t r1 = math2_getrandom();
    uint16_t r2 = (uint16_t)(math2_getrandom() & 0xFF);
    uint16_t h;
    if (c->push[2] < 0) {
        c->push[2] = 50 + (r1 & 0x1F);
        h = (uint16_t)(o->heading + 384 + r2);
    } else {
        c->push[2] = -(50 + (r1 & 0x1F));
        h = (uint16_t)(o->heading - 384 - r2);
    }
    paiman_setturn(h, paiman_evasiverate());
    c->maneuver_timer = 118;
}
uint16_t init_speedaway(void)
{
    craftptr->throttle = 0xFFFF;
    craftptr->wait_timer = 4720;
    jink();
    return 0;
}
// A new swerve every 118 ticks gives about 40 of them in the 4720 ticks the maneuver lasts.
uint16_t step_speedaway(void)
{
    if (craftptr->maneuver_timer == 0) {
        jink();
    }
    return craftptr->wait_timer == 0 ? 1 : 0;
}

// Keeps station on the first living craft of the escorted group that has no leader (255). It looks
// the craft up on every step, so a successor is picked up if that one is lost.
uint16_t step_escort(void)
{
    VekCraft* c = craftptr;
    int32_t m = -1;
    uint16_t group = c->escorted_group;
    for (int32_t s = 0; s < VEK_CRAFT_SLOTS; s++) {
        if (objects[s].species != 0 && objects[s].flight_group == group && crafts[s].leader == 255) {
            m = s;
            break;
        }
    }
    if (m < 0) {
        // With nobody to escort, the craft flies on to its current target point at half power.
        paiman_setflighttotarget(0, 1);
        c->throttle = 0x8000;
        return 0;
    }
    const VekObject* mo = &objects[m];
    const VekCraft* mc = &crafts[m];
    bool big = species_table[mo->species].size >= 3000;
    bool disabled = mc->systems == 0;
    pai_distancebetween((uint16_t)m, ai.slot);
    int32_t d = trig2_polardistance;
    if (d > (big ? 0x20000 : 0x8000) || disabled) {
        c->target_point[0] = mo->pos[0];
        c->target_point[1] = mo->pos[1];
        c->target_point[2] = mo->pos[2];
        // A disabled craft is not followed in formation: steering a quarter turn off its bearing
        // makes the escort circle it. An escort that is merely too far away flies straight in.
        paiman_setflighttotarget(disabled ? 0x4000 : 0, 1);
        c->throttle = d <= 0x10000 ? 0x4000 : 0xFFFF;
        clear_push(c);
        return 0;
    }
    VekObject* o = own();
    paiman_setturn(mc->heading_channel.mode == 2 ? mc->heading_channel.target : mo->heading, paiman_formationrate());
    c->throttle = saturating_power(c->throttle, 50 * ((int32_t)mo->speed - (int32_t)o->speed));
    match_attitude(mo, mc, true);
    uint8_t k = current_order()->params[0];
    if (k >= PAIMAN_ESCORT_PLACES) {
        k = 0;  // a mission byte past the grid counts as the first place
    }
    // The place number splits into 9 * forward + 3 * up + side, each 0 to 2. Place 22 is 2, 1, 1:
    // 3072 ahead, level and centred.
    pai_calcrotatedpoint(&objects[m], _escortsidepos[k], _escortuppos[k], _escortfwdpos[k]);
    // The offset grows after the rotation, because 3072 * 16 = 49152 would not fit the 16-bit grid
    // values.
    int32_t scale = big ? 16 : 1;
    c->push[0] = mo->pos[0] + rotatedx * scale - o->pos[0];
    c->push[1] = mo->pos[1] + rotatedy * scale - o->pos[1];
    c->push[2] = mo->pos[2] + rotatedz * scale - o->pos[2];
    return 0;
}

uint16_t init_awaitboard(void)
{
    VekCraft* c = craftptr;
    c->roll_channel.mode = 0;
    c->pitch_channel.mode = 0;
    c->heading_channel.mode = 0;
    c->throttle = 0;
    return 0;
}
// Repeats the init on every step, so channels or throttle changed by other code are stopped again.
uint16_t step_awaitboard(void)
{
    init_awaitboard();
    return 0;
}

uint16_t init_headtoward(void)
{
    paiman_setflighttotarget(0, 1);
    return 0;
}
uint16_t step_headtoward(void)
{
    paiman_setflighttotarget(0, 1);
    roll_toward(0);
    return 0;
}

uint16_t init_intohyperspace(void)
{
    paiman_setflighttotarget(0, 1);
    craftptr->throttle = 0xFFFF;
    craftptr->maneuver_stage = 0;
    return 0;
}

// The caller must have put the avoiding course in the heading and pitch targets beforehand; this
// only sets the channels moving towards them. The timer is 15 to 22 seconds, at most 5192 ticks,
// which fits its 16 bits.
uint16_t init_avoidstarship(void)
{
    VekCraft* c = craftptr;
    c->maneuver_timer = (int16_t)((math2_getrandom() & 7) * 236 + 3540);
    paiman_setturn(c->heading_channel.target, paiman_evasiverate());
    c->pitch_channel.keep_going = 0;
    c->pitch_channel.rate_fraction = 0xFFFF;
    c->pitch_channel.mode = c->work_pitch < c->pitch_channel.target ? 2 : 1;
    return 0;
}
uint16_t step_nothing(void) { return 0; }

uint16_t init_wait(void)
{
    init_awaitboard();
    // The order parameter counts units of 5 seconds: 3 gives 3540 ticks. The paired step always
    // returns 0, so the maneuver does not report the end of the wait itself.
    craftptr->wait_timer = (int32_t)current_order()->params[0] * 1180;
    return 0;
}

}  // namespace

// The three rates grow with proficiency from a fixed base. With a 16-bit proficiency, course turns
// range from 0x4000 to 0xBFFF, evasive ones from 0x8000 to 0xFFFF and formation ones from 0x4000
// to 0x5FFF.
uint16_t paiman_courserate(void) { return (uint16_t)(craftptr->proficiency / 2 + 0x4000); }
uint16_t paiman_evasiverate(void) { return (uint16_t)((craftptr->proficiency / 2) | 0x8000); }
uint16_t paiman_formationrate(void) { return (uint16_t)((craftptr->proficiency / 8) | 0x4000); }

// Small errors are snapped: the heading is written at once, both dirty flags are set because the
// channel was bypassed, and mode 3 marks the turn as done. The rate is stored only when a real
// turn starts.
void paiman_setturn(uint16_t heading, uint16_t rate)
{
    VekCraft* c = craftptr;
    VekObject* o = own();
    c->heading_channel.target = heading;
    if (abs_diff16(o->heading, heading) > PAIMAN_SNAP_ERROR) {
        c->heading_channel.mode = 2;
        c->heading_channel.rate_fraction = rate;
    } else {
        o->heading = heading;
        o->matrixdirty = 1;
        o->dirdirty = 1;
        c->heading_channel.mode = 3;
    }
}

// Cancels any climb or dive in progress, which would compete for the pitch. Mode 2 raises the
// pitch and mode 1 lowers it; an equal pitch also gets mode 1, so callers that may already be
// there should compare first, as paiman_attacktarget does.
void paiman_setpitch(uint16_t pitch)
{
    VekCraft* c = craftptr;
    c->pitch_channel.target = pitch;
    c->pitch_channel.rate_fraction = 0xFFFF;
    c->pitch_channel.keep_going = 0;
    c->climb = 0;
    c->dive_state = 0;
    c->pitch_channel.mode = c->work_pitch < pitch ? 2 : 1;
}

void paiman_levelout(void)
{
    VekCraft* c = craftptr;
    c->pitch_channel.target = 0x4000;
    c->pitch_channel.rate_fraction = 0xFFFF;
    c->pitch_channel.keep_going = 0;
    c->pitch_channel.mode = c->work_pitch < 0x4000 ? 2 : (c->work_pitch == 0x4000 ? 3 : 1);
}

void paiman_setroll(uint16_t roll) { roll_toward(roll); }

// The offset is added to the bearing: 0 flies at the target, 0x8000 away from it and 0x4000
// across. A pitch_flag of 0 leaves the pitch channel untouched.
void paiman_setflighttotarget(uint16_t offset, uint16_t pitch_flag)
{
    pai_targetdistance();
    uint16_t vertical = trig2_zangle;
    paiman_setturn((uint16_t)(trig2_xyangle + offset), paiman_courserate());
    if (pitch_flag != 0) {
        paiman_setpitch(vertical);
    }
}

// Works out the attainable speed of the craft in slot but sets the throttle of craftptr. A
// recharge sum of 6 is neutral and each step below or above shifts top speed by an eighth: with a
// top of 800, a sum of 4 gives 1000 and a sum of 8 gives 600.
void paiman_setspeed(uint16_t slot, uint16_t speed)
{
    const VekCraft* c = &crafts[slot < VEK_CRAFT_SLOTS ? slot : 0];
    int32_t n = (int32_t)c->shield_recharge + c->laser_recharge + c->beam_recharge;
    uint16_t top = c->top_speed;
    uint16_t v;
    if (n <= 6) {
        v = (uint16_t)(top + math2_fraction((uint16_t)(((6 - n) & 7) * 0x2000), top));
    } else {
        v = (uint16_t)(top - math2_fraction((uint16_t)(((n - 6) & 7) * 0x2000), top));
    }
    // The first test also keeps a speed of 0 out of the percentage's divisor.
    craftptr->throttle = v <= speed ? 0xFFFF : math2_percentage(speed, v);
}

void paiman_setpower(uint16_t slot, uint16_t power)
{
    (void)slot;
    craftptr->throttle = power;
}

// Aims ahead of a moving target by its displacement in one frame times the frames a shot needs to
// arrive. The distance is taken to the craft's own target, so the argument must name that same
// object. A target with speed 0 is aimed at directly.
void paiman_calcplanelead(uint16_t target)
{
    VekCraft* c = craftptr;
    if (target >= VEK_OBJECT_SLOTS) {
        return;
    }
    const VekObject* t = &objects[target];
    const VekObject* o = own();
    uint16_t b = 0;
    if (t->speed != 0) {
        pai_distancebetween(ai.slot, c->target);
        int32_t index = c->base_plan == 19 ? 4 : (c->laser_type[0] < 137 ? 137 : c->laser_type[0]) - 137;
        uint16_t velocity = index < PROJECTILE_SPECIES ? projectilevelocity[index] : 0;
        uint16_t h = (uint16_t)abs_diff16(t->heading, o->heading);
        int16_t along = trig2_cosinewordmult((int16_t)(t->speed < 900 ? t->speed : 900), h);
        uint16_t closing = (uint16_t)(h < 0x4000 ? o->speed + velocity - along : o->speed + velocity + along);
        // Turns speed into distance per second, as 18.2 times the closing speed: 1000 gives 18200.
        // At a distance of 36400 the flight takes 2 seconds, or 40 frames at a frame rate of 20,
        // before proficiency reduces the lead.
        uint16_t cc = (uint16_t)(closing / 5 + 18 * closing);
        if (cc == 0) {
            cc = 19;
        }
        int16_t frames = (int16_t)(trig2_polardistance / cc);
        b = math2_fraction((uint16_t)(frames * (int32_t)framerate), c->proficiency);
    }
    int32_t dx = t->pos[0] - t->prev_pos[0];
    int32_t dy = t->pos[1] - t->prev_pos[1];
    int32_t dz = t->pos[2] - t->prev_pos[2];
    // The displacement is passed by pointer, so this call can replace the plain difference of the
    // two positions before it is scaled.
    VekAiLead_GetDisplacement(target, &dx, &dy, &dz);
    c->target_point[0] = t->pos[0] + (int32_t)b * dx;
    c->target_point[1] = t->pos[1] + (int32_t)b * dy;
    c->target_point[2] = t->pos[2] + (int32_t)b * dz;
}

// Maneuver 23 and handles from VEK_HANDLE_STATIC up aim at the target itself; others use the lead
// point. Callers wanting a certain throttle must set it afterwards.
void paiman_attacktarget(uint16_t offset)
{
    VekCraft* c = craftptr;
    if (c->maneuver == 23 || c->target >= VEK_HANDLE_STATIC) {
        pai_settarget();
    } else {
        paiman_calcplanelead(c->target);
    }
    pai_targetdistance();
    uint16_t vertical = trig2_zangle;
    int32_t d = trig2_polardistance;
    uint16_t want = (uint16_t)(trig2_xyangle + offset);
    c->heading_channel.target = want;
    if (c->roll_channel.mode == 2) {
        // In roll mode 2 a distant target nearly ahead only updates the stored heading; the turn
        // is started again when the error reaches 45 degrees or the range drops below 0x10000.
        if (abs_diff16(own()->heading, want) > 8191 || d < 0x10000) {
            paiman_setturn(want, paiman_evasiverate());
        }
    } else {
        paiman_setturn(want, paiman_evasiverate());
    }
    // Stops a roll left running by an earlier maneuver such as the scissors or the zoom, which use
    // mode 3.
    if (c->roll_channel.mode == 3) {
        c->roll_channel.mode = 0;
    }
    if (vertical != c->work_pitch) {
        paiman_setpitch(vertical);
        c->throttle = 0xFFFF;
    }
}

// Sets the push to the gap between the craft and its place beside the leader. Places come six to a
// formation, and an index past the tables gives the leader's own position.
void paiman_calcformation(void)
{
    VekCraft* c = craftptr;
    uint16_t ls = ai.leader_slot < VEK_CRAFT_SLOTS ? ai.leader_slot : ai.slot;
    const VekCraft* lc = &crafts[ls];
    int32_t i = c->member + 6 * c->formation;
    int32_t fx = i < VEK_FORMATION_PLACES ? _formposx[i] : 0;
    int32_t fy = i < VEK_FORMATION_PLACES ? _formposy[i] : 0;
    int32_t fz = i < VEK_FORMATION_PLACES ? _formposz[i] : 0;
    int32_t m = lc->formation_spacing + 1;
    const VekSpec* s = own_spec();
    int32_t w1 = s ? (int16_t)s->extents[0] : 0;
    int32_t w2 = s ? (int16_t)s->extents[1] : 0;
    int32_t w3 = s ? (int16_t)s->extents[2] : 0;
    int32_t x = fx * m * w1;
    int32_t y = fz * m * w2;
    int32_t z = fy * m * w3;
    // At spacing 0 half an extent is added per place so that neighbours do not touch: an extent of
    // 100 at place 2 gives 300, against 400 at spacing 1.
    if (m == 1) {
        x += (w1 / 2) * fx;
        y += (w2 / 2) * fz;
        z += (w3 / 2) * fy;
    }
    VekObject* lo = &objects[ls];
    pai_calcrotatedpoint(lo, (int16_t)x, (int16_t)y, (int16_t)z);
    int32_t rx = rotatedx, ry = rotatedy, rz = rotatedz;
    if (s && s->scale_shift != 0) {
        // Shifted as unsigned because the rotated offset may be negative. Doing it after the
        // rotation keeps the values passed there within 16 bits.
        rx = (int32_t)((uint32_t)rx << s->scale_shift);
        ry = (int32_t)((uint32_t)ry << s->scale_shift);
        rz = (int32_t)((uint32_t)rz << s->scale_shift);
    }
    const VekObject* o = own();
    c->push[0] = lo->pos[0] + rx - o->pos[0];
    c->push[1] = lo->pos[1] + ry - o->pos[1];
    c->push[2] = lo->pos[2] + rz - o->pos[2];
}

// The route is waypoints 4 to 11 and ends at the first one not enabled; later ones are not looked
// for. With 4, 5 and 6 enabled, leaving 6 goes back to 4, and for base plans 3, 5 and 56 that
// counts as one completed lap of the order.
void paiman_gonextwaypoint(void)
{
    VekCraft* c = craftptr;
    c->waypoint = (uint8_t)(c->waypoint + 1);
    uint16_t g = ai.flight_group < VEK_FLIGHT_GROUPS ? ai.flight_group : 0;
    if (c->waypoint <= 11 && fg_array[g].waypoint_enabled[c->waypoint] != 0) {
        c->target = VekHandle_Waypoint(c->waypoint);
    } else {
        c->waypoint = 4;
        c->target = VekHandle_Waypoint(4);
        if (c->base_plan == 3 || c->base_plan == 5 || c->base_plan == 56) {
            uint16_t k = ai.order_index < VEK_ORDERS ? ai.order_index : 0;
            c->order_progress[k] = (uint8_t)(c->order_progress[k] + 1);
        }
    }
    // Has to come last, since it works from the handle just stored in target.
    pai_settarget();
}

void paiman_setjink(uint16_t slot)
{
    (void)slot;
    jink();
}

void paiman_setnewturnaway(uint16_t slot)
{
    (void)slot;
    init_turnaway();
}

void paiman_setnewturninside(uint16_t slot)
{
    (void)slot;
    init_turninside();
}

void paiman_controlplane(void)
{
    VekCraft* c = craftptr;
    paiman_levelout();
    roll_toward(0);
    c->heading_channel.mode = 0;
    c->climb = 0;
    c->dive_state = 0;
}

uint16_t paiman_nullmaneuver(void) { return 0; }

// Throttle settings past the 12 table entries count as entry 0.
uint16_t paiman_orderpower(void)
{
    uint8_t t = current_order()->throttle;
    return throttleconvert[t < 12 ? t : 0];
}

// Fills both tables by maneuver number. Step and init must stay a pair, because each step relies
// on the timers, stage or channel modes its init has set.
void paiman_installmaneuvers(void)
{
    struct Entry {
        int n;
        PaiFunction step, init;
    } table[] = {
        {1, step_turninside, init_turninside},   {2, step_rolled_and_level, init_splits},
        {3, step_immelmann, init_immelmann},     {4, step_scissors, init_scissors},
        {5, step_rendezvous, init_rendezvous},   {6, step_cruise, init_cruise},
        {7, step_headtowardfull, init_headtowardfull}, {8, step_runaway, init_runaway},
        {9, step_headonattack, init_headonattack}, {10, step_followleader, step_nothing},
        {11, step_setupattack, init_setupattack}, {12, step_attack, init_setupattack},
        {13, step_wait_ends, init_zoom},         {14, step_wait_ends, init_dive},
        {15, step_rolled_and_level, init_splitsdive}, {16, step_speedaway, init_speedaway},
        {17, step_escort, step_nothing},         {18, paiman_boardmaneuver, paiman_initboardmaneuver},         {19, step_awaitboard, init_awaitboard},
        {20, step_headtoward, init_headtoward},  {21, paiman_intohyperspacemaneuver, init_intohyperspace},
        {22, paiman_outofhyperspacemaneuver, paiman_initoutofhyperspacemaneuver},
        {23, step_attack, init_setupattack},     {24, step_turnaway, init_turnaway},
        {25, step_awaitboard, init_awaitboard},  {26, paiman_outofhangarmaneuver, paiman_initoutofhangarmaneuver},
        {27, step_rolled_and_level, init_splitsdive},
        {28, step_nothing, init_avoidstarship},  {29, step_nothing, init_wait},
        {30, paiman_dropoffmaneuver, init_awaitboard},
    };
    for (const Entry& e : table) {
        // An entry without a step keeps the function already in the table, while its init is
        // replaced regardless.
        if (e.step) {
            _manvrfunctionptrs[e.n] = e.step;
        }
        initmanvrfunctionptrs[e.n] = e.init;
    }
}
