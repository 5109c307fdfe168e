// Boarding: a craft approaches another craft or a static object, docks with it for a
// while (rearming and repairing the player's craft when it serves it), then carries out
// what its plan is for (cargo, capture, take along, repair) and backs away.
#include "game/flight/paiman.h"

#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/replay.h"
#include "game/flight/create.h"
#include "game/flight/math2.h"
#include "game/flight/pai.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_world.h"
#include "game/sound/fsfx.h"

#include <cstdlib>
#include <cstring>

namespace {

enum : int32_t {
    kDockedWithin = 15,         // offset sum at or below this: docked
    // Written to the channels' rate fractions in dock(), so the craft's own turn rates stay
    // untouched.
    kDockTurnRate = 0x8000,
    kDockedUnit = 1180,         // order byte 2 counts docking time in 5 s
    // Timers count 236 to the second, so this is 10 s, the service wait 6 s and the service period
    // 2 s.
    kLeaveTime = 2360,
    kServiceWait = 1416,
    kServicePeriod = 472,
    kNameSize = 32,
    kSpeciesSpecialSpec = 12,   // the craft type whose second bank carries 99 warheads
};

// One struct serves both roles: the craft being boarded contributes d0, d1 and d2, the boarder d3
// and d4. d0 becomes the forward offset of the docking point, and the others add up to its height.
struct Docking {
    int16_t d0, d1, d2, d3, d4;
};

Docking docking_of(const VekCraft* c)
{
    const VekSpec* k = &spec_data[c->spec < VEK_SPEC_COUNT ? c->spec : 0];
    return {k->common_third, k->max_pair[0], k->max_pair[1], k->min_pair[0], k->min_pair[1]};
}

// A craft handle is the slot number itself, while a static handle is VEK_HANDLE_STATIC plus the
// index. Code that indexes staticobjects must pass this test first and then subtract the base.
bool static_target(uint16_t t) { return t >= VEK_HANDLE_STATIC && t < (int32_t)VEK_HANDLE_STATIC + (int32_t)VEK_STATIC_SLOTS; }
bool craft_target(uint16_t t) { return t < VEK_CRAFT_SLOTS; }

// The tally stops at 255 instead of wrapping to 0, and the special mark is only ever set here, so
// a later ordinary craft cannot clear it.
void bump(VekGroupStatus* st, int32_t pos, bool special)
{
    if (st->tally[pos] != 255) st->tally[pos] = (uint8_t)(st->tally[pos] + 1);
    if (special) st->special_tally[pos] = 1;
}

VekGroupStatus* group_status(uint16_t g) { return &fgstatus[g < VEK_FLIGHT_GROUPS ? g : 0]; }

bool special_member(uint16_t slot)
{
    const VekObject* o = &objects[slot];
    const EFGStruct* f = &fg_array[o->flight_group < VEK_FLIGHT_GROUPS ? o->flight_group : 0];
    return slot < VEK_CRAFT_SLOTS && crafts[slot].member == (uint8_t)f->special_craft;
}

// The world point of a craft-local offset (up u, forward f) of object `slot`.
void local_point(uint16_t slot, int32_t u, int32_t f, int32_t out[3])
{
    VekObject* o = &objects[slot];
    // The rotation leaves its result in the globals rotatedx, rotatedy and rotatedz, so they must
    // be read before anything else rotates a vector.
    pai_RotateLocalVectorToWorldScratch(o, 0, u, f);
    out[0] = o->pos[0] + rotatedx;
    out[1] = o->pos[1] + rotatedy;
    out[2] = o->pos[2] + rotatedz;
}

// The raise is added to world z, not along an axis of the object: approach() aims 0x800 above a
// static, and dock() then comes down to 0x80.
void static_point(uint16_t t, int32_t raise, int32_t out[3])
{
    create_getworldposition(t, (uint8_t)ai.flight_group);
    out[0] = worldlocx;
    out[1] = worldlocy;
    out[2] = worldlocz + raise;
}

// The operation phrase of the boarder's base plan; 0 for none.
uint16_t operation_phrase(uint8_t base_plan, bool target_is_player)
{
    switch (base_plan) {
    case 28: case 29: case 32: case 33: case 68:
        return target_is_player ? 0x43 : 0x42;
    case 30: case 34:
        return 0x41;
    case 31:
        return 0x44;
    default:
        return 0;
    }
}

// Reads the boarder's target, so it must run while c->target still names the boarded object.
// Operation 0x3F is spoken on docking and 0x40 on completion.
void speak_operation(uint16_t slot, uint16_t operation)
{
    const VekCraft* c = &crafts[slot];
    uint16_t phrase = operation_phrase(c->base_plan, c->target == pstate.slot);
    fsfx_speakobjectname(slot, 0x33);
    if (phrase != 0) fsfx_speakoperation(phrase, operation);
}

// Flies to a point above the docking point and hands over to dock() once near it. The point is
// worked out anew each step, so it follows a moving target.
void approach(VekCraft* c, uint16_t slot)
{
    const uint16_t t = c->target;
    int32_t p[3];
    if (craft_target(t)) {
        const Docking dt = docking_of(&crafts[t]);
        const Docking ds = docking_of(c);
        int32_t a;
        if (objects[t].genus < 2) {
            a = dt.d1 - ds.d3;
        } else if (objects[slot].genus < 2) {
            a = dt.d1 + dt.d2 - ds.d4;
        } else {
            a = 2 * dt.d2 - ds.d4;
        }
        // Adds clearance beyond the docking height. For a target of genus below 2 with dt.d1 =
        // 300, dt.d2 = 200, ds.d3 = -100 and ds.d4 = -50, a is 400 and grows by 2 x 250 to 900;
        // dock() later closes to 400.
        a += 2 * (dt.d2 - ds.d4);
        // A negative height would put the point on the other side of the target, so a fixed large
        // one replaces it.
        if (a < 0) a = 0x7000;
        local_point(t, a, dt.d0, p);
    } else {
        static_point(t, 0x800, p);
    }
    for (int32_t i = 0; i < 3; ++i) c->target_point[i] = p[i];
    pai_targetdistance();
    // Copied out of the global before the steering call, so the bands below do not depend on what
    // that call leaves there.
    const int32_t d = trig2_polardistance;
    paiman_setflighttotarget(0, 1);
    // The throttle falls in steps with distance: full beyond 0x4000, 0x8000 down to 0x2001, 0x4000
    // down to 0x801, then none. At d = 5000 it is 0x4000; at 2048 docking begins.
    if (d < 0x801) {
        c->maneuver_stage = 1;
        c->throttle = 0;
    } else if (d < 0x2001) {
        c->throttle = 0x4000;
    } else if (d < 0x4001) {
        c->throttle = 0x8000;
    } else {
        c->throttle = 0xFFFF;
    }
}

// Closes the last gap with the push vector instead of the throttle, while the channels turn the
// boarder to the target's attitude. A static gives no attitude here, so the fixed values of roll,
// heading and pitch apply.
void dock(VekCraft* c, uint16_t slot)
{
    const uint16_t t = c->target;
    VekObject* o = &objects[slot];
    int32_t p[3];
    uint16_t roll = 0, heading = 0, pitch = 0x4000;
    if (craft_target(t)) {
        const Docking dt = docking_of(&crafts[t]);
        const Docking ds = docking_of(c);
        int32_t d;
        if (objects[t].genus < 2) {
            d = dt.d1 - ds.d3;
        } else {
            d = (o->genus < 2 ? dt.d1 : dt.d2) - ds.d4;
        }
        local_point(t, d, dt.d0, p);
        roll = objects[t].roll;
        heading = objects[t].heading;
        pitch = objects[t].pitch;
    } else {
        static_point(t, 0x80, p);
    }
    // The push is the whole remaining offset, recomputed each step, and its size also decides
    // below whether the craft is docked.
    for (int32_t i = 0; i < 3; ++i) c->push[i] = p[i] - o->pos[i];
    if (o->roll != roll) {
        c->roll_channel.mode = 1;
        c->roll_channel.target = roll;
        c->roll_channel.rate_fraction = kDockTurnRate;
    }
    if (o->heading != heading) {
        c->heading_channel.mode = 2;
        c->heading_channel.target = heading;
        c->heading_channel.rate_fraction = kDockTurnRate;
    }
    if (c->work_pitch != pitch) {
        c->pitch_channel.target = pitch;
        c->pitch_channel.rate_fraction = kDockTurnRate;
        c->pitch_channel.keep_going = 0;
        // The pitch mode carries the direction: from a work_pitch of 0x3000 to 0x4000 it is 2, and
        // for the way back 1.
        c->pitch_channel.mode = c->work_pitch < pitch ? 2 : 1;
    }
    // Sums the three axis offsets in 64 bits, so large distances cannot overflow. Offsets of 5, -4
    // and 6 make 15 and count as docked; 16 does not. Attitude is not part of the test.
    int64_t sum = std::llabs(c->push[0]) + std::llabs(c->push[1]) + std::llabs(c->push[2]);
    if (sum > kDockedWithin) return;

    c->push[0] = c->push[1] = c->push[2] = 0;
    // One second passes before the first service attempt in stage 2.
    c->maneuver_timer = 236;
    c->maneuver_stage = 2;
    uint16_t k = ai.order_index < VEK_ORDERS ? ai.order_index : 0;
    // An order byte of 3 gives 3540, or 15 s. With 0 the outcome follows on the next stage 2 step,
    // before any service.
    c->wait_timer = (int32_t)fg_array[ai.flight_group < VEK_FLIGHT_GROUPS ? ai.flight_group : 0].orders[k].params[0] * kDockedUnit;
    // Only pointers are handed to the message code, so the buffers are static and stay valid after
    // the return. The next docking overwrites them.
    static char names[2][kNameSize];
    msg_createobjectname(slot, 0, names[0], sizeof names[0]);
    msg_createobjectname(t, 0, names[1], sizeof names[1]);
    msg_addmessageptr(0, names[0]);
    msg_addmessageptr(1, names[1]);
    messageside = o->side;
    msg_messageprintf(181);
    if (o->side != playerside) {
        fsfx_triggersfx(39, slot);
    } else {
        speak_operation(slot, 0x3F);
    }
}

// Rearms and repairs the player's craft; true when anything was done.
bool service(uint16_t t)
{
    VekCraft* tc = &crafts[t];
    const VekSpec* k = &spec_data[tc->spec < VEK_SPEC_COUNT ? tc->spec : 0];
    const EFGStruct* f = &fg_array[objects[t].flight_group < VEK_FLIGHT_GROUPS ? objects[t].flight_group : 0];
    const bool player = t == pstate.slot;
    bool served = false;
    // Each call adds at most one warhead to a hardpoint and restores at most one bit in each
    // systems word, so a full service takes repeated calls.
    for (int32_t b = 0; b < 2; ++b) {
        if (tc->warhead_species[b] == 0) continue;
        int32_t choice = player ? mission.warhead_choice : f->warhead;
        if (choice < 0 || choice > 7) choice = 0;  // a mission byte past the table
        // The first bank is scaled by the chosen entry, the second always by entry 5.
        uint32_t cap = math2_fraction(k->warhead_count[b], warheadadjust[b == 0 ? choice : 5]);
        if (cap == 0) cap = 1;
        // Status can double or halve the load before the limits apply: 6 doubled is 12 and is cut
        // to 9, while 1 halved is 0 and is raised to 1 again.
        if (f->status == 1) cap *= 2;
        if (f->status == 2) cap /= 2;
        const uint32_t most = player && tc->spec == spec_getspecnum(kSpeciesSpecialSpec) ? 99 : 9;
        if (cap > most) cap = most;
        if (cap < 1) cap = 1;
        for (int32_t h = k->warhead_first[b]; h <= k->warhead_last[b] && h < 16; ++h) {
            VekHardpoint* hp = &tc->hardpoints[h];
            // Recharging does not count as service, so it cannot prolong the docking by itself.
            hp->charge = 127;
            if (hp->count < cap) {
                ++hp->count;
                served = true;
            }
        }
    }
    // Restores the lowest fitted bit that is missing, then stops. With fitted 0b0111 and working
    // 0b0001, bit 1 returns in this pass and bit 2 in the next.
    for (int32_t bit = 0; bit <= 12; ++bit) {
        const uint16_t m = (uint16_t)(1u << bit);
        if ((tc->fittedsystems2 & m) != 0 && (tc->systems2 & m) == 0) {
            tc->systems2 |= m;
            served = true;
            break;
        }
    }
    for (int32_t bit = 0; bit <= 9; ++bit) {
        const uint16_t m = (uint16_t)(1u << bit);
        if ((tc->fittedsystems & m) != 0 && (tc->systems & m) == 0) {
            tc->systems |= m;
            served = true;
            break;
        }
    }
    return served;
}

// The target joins the boarder's side as a capture; `along` when taken along.
void capture(uint16_t slot, uint16_t t, bool along)
{
    VekObject* to = &objects[t];
    VekCraft* tc = &crafts[t];
    const VekObject* o = &objects[slot];
    // The group number is packed with two flags: group 5 gives 0x85 when captured and 0xC5 when
    // taken along.
    tc->captured_by = (uint8_t)(o->flight_group | 0x80 | (along ? 0x40 : 0));
    // Must be decided before the side is overwritten below, since a craft taken along counts only
    // if it came from another side.
    const bool counted = along ? (o->side == 1 && to->side != 1) : true;
    to->side = o->side;
    if (counted && to->side == 1 && to->species < 69 && tc->spec < VEK_SPEC_COUNT) {
        if (mission.captured[tc->spec] != 255) ++mission.captured[tc->spec];
    }
    bump(group_status(to->flight_group), VEK_TALLY_CAPTURED, special_member(t));
}

// Starts plan `plan` for the target with the boarder's AI context kept.
void restart_target(VekCraft* c, uint16_t t, uint8_t plan)
{
    // The plan setup works through the globals ai and craftptr. Both are put back afterwards,
    // because the rest of the boarder's step still reads its order index and flight group from ai.
    const PaiContext saved = ai;
    VekCraft* tc = &crafts[t];
    tc->plan = plan;
    craftptr = tc;
    pai_setupcraftaivars(t);
    pai_initplan(t);
    ai = saved;
    craftptr = c;
}

// Applies the effect of the base plan once per docking. In the cargo plans 28 and 29, docking
// becomes 2 on the craft that ends up with the cargo and 1 on the one that gave it; after the
// exchange of plan 30 both have 2.
void outcome(VekCraft* c, uint16_t slot, uint16_t t)
{
    const bool is_craft = craft_target(t);
    VekCraft* tc = is_craft ? &crafts[t] : nullptr;
    switch (c->base_plan) {
    case 28:
        if (tc) {
            std::memcpy(tc->cargo, c->cargo, sizeof tc->cargo);
            tc->docking = 2;
        }
        c->docking = 1;
        // The boarder's hold is emptied even when the target is a static, which receives nothing.
        std::memset(c->cargo, 0, sizeof c->cargo);
        msg_craftmessage(slot, c, 119);
        break;
    case 29:
        if (tc) {
            std::memcpy(c->cargo, tc->cargo, sizeof c->cargo);
            tc->docking = 1;
            std::memset(tc->cargo, 0, sizeof tc->cargo);
        }
        c->docking = 2;
        msg_craftmessage(slot, c, 119);
        break;
    case 30:
        if (tc) {
            char swap[sizeof c->cargo];
            std::memcpy(swap, c->cargo, sizeof swap);
            std::memcpy(c->cargo, tc->cargo, sizeof swap);
            std::memcpy(tc->cargo, swap, sizeof swap);
            tc->docking = 2;
        }
        c->docking = 2;
        msg_craftmessage(slot, c, 119);
        break;
    case 31:
        if (!tc) break;
        capture(slot, t, false);
        tc->state = 0;
        tc->systems = tc->fittedsystems;
        // A target with no top speed gets plan 1, any other plan 47.
        restart_target(c, t, tc->top_speed == 0 ? 1 : 47);
        msg_craftmessage(t, tc, 101);
        break;
    case 32:
        if (!tc) break;
        tc->target = slot;
        restart_target(c, t, 67);
        break;
    case 33:
        if (tc) {
            c->partner = t;
            capture(slot, t, true);
        } else {
            VekStaticObject* s = &staticobjects[t - VEK_HANDLE_STATIC];
            bump(group_status(s->flight_group), VEK_TALLY_CAPTURED, false);
            // Frees the static's slot. Leaving still works, because the maneuver handles stage 3
            // before it checks that the target is present.
            s->species = 0;
        }
        break;
    case 34:
        if (tc) tc->docking = 2;
        msg_craftmessage(slot, c, 119);
        break;
    case 68:
        if (tc) {
            tc->state = 0;
            tc->systems = tc->fittedsystems;
        }
        msg_craftmessage(slot, c, 119);
        break;
    default:
        break;
    }
}

// Books the finished boarding and moves on to stage 3, which keeps outcome() from running again.
void complete(VekCraft* c, uint16_t slot, uint16_t t)
{
    const VekObject* o = &objects[slot];
    uint16_t identity = 0;
    if (craft_target(t)) {
        VekCraft* tc = &crafts[t];
        identity = objects[t].identity;
        if (o->side == playerside) {
            if (tc->inspected == 0) {
                tc->inspected = 1;
                bump(group_status(objects[t].flight_group), VEK_TALLY_INSPECTED, special_member(t));
            }
            speak_operation(slot, 0x40);
        } else {
            fsfx_triggersfx(39, slot);
        }
    } else {
        identity = staticobjects[t - VEK_HANDLE_STATIC].identity;
    }
    uint16_t k = ai.order_index < VEK_ORDERS ? ai.order_index : 0;
    c->order_progress[k] = (uint8_t)(c->order_progress[k] + 1);
    // Nine entries at most: later boardings overwrite the last one.
    uint8_t n = c->handled_count < 9 ? c->handled_count : 8;
    c->handled[n] = identity;
    if (c->handled_count < 9) {
        ++c->handled_count;
        // The count only grows here and stops at 9, so further boardings do not raise this tally
        // again.
        if (c->handled_count == 1) bump(group_status(o->flight_group), VEK_TALLY_BOARDING_DONE, special_member(slot));
    }
    if (craft_target(t) && crafts[t].boarding_count == 0) {
        bump(group_status(objects[t].flight_group), VEK_TALLY_BOARDED, special_member(t));
    }
    c->maneuver_stage = 3;
    c->wait_timer = kLeaveTime;
    if (t == pstate.target) lasttargetnum = (int16_t)0xFFFD;
    // Ends the boarder's tie to the player's craft, which the service test in stage 2 requires.
    if (t == pstate.slot) c->player_target = 255;
}

// Pushes toward a point 0x4000 from the target along the boarder's own up axis. A static gets a
// constant upward push whether or not it still exists, and a craft that is gone leaves no push.
void leave(VekCraft* c, uint16_t slot)
{
    const uint16_t t = c->target;
    VekObject* o = &objects[slot];
    if (craft_target(t) && objects[t].species != 0) {
        pai_RotateLocalVectorToWorldScratch(o, 0, 0x4000, 0);
        c->push[0] = objects[t].pos[0] + rotatedx - o->pos[0];
        c->push[1] = objects[t].pos[1] + rotatedy - o->pos[1];
        c->push[2] = objects[t].pos[2] + rotatedz - o->pos[2];
    } else if (static_target(t)) {
        c->push[0] = 0;
        c->push[1] = 0;
        c->push[2] = 500;
    } else {
        c->push[0] = c->push[1] = c->push[2] = 0;
    }
}

}  // namespace

uint16_t paiman_initboardmaneuver(void)
{
    // A finished boarding leaves the stage at 3, so without this reset the next one would start by
    // leaving.
    craftptr->maneuver_stage = 0;
    return 0;
}

uint16_t paiman_boardmaneuver(void)
{
    VekCraft* c = craftptr;
    const uint16_t slot = ai.slot < VEK_CRAFT_SLOTS ? ai.slot : 0;
    const uint16_t t = c->target;
    if (c->maneuver_stage >= 3) {
        // Leaving, also from a static that was taken along (its slot is free by now).
        if (c->wait_timer != 0) {
            leave(c, slot);
            return 0;
        }
        c->target = VEK_HANDLE_NONE;
        return 1;
    }
    // A target that is no longer there leaves the boarder to its plan's orders.
    const bool present = (craft_target(t) && t != slot && objects[t].species != 0) ||
                         (static_target(t) && staticobjects[t - VEK_HANDLE_STATIC].species != 0);
    if (!present) return 0;
    switch (c->maneuver_stage) {
    case 0:
        approach(c, slot);
        return 0;
    case 1:
        dock(c, slot);
        return 0;
    case 2: {
        // The service runs every 2 s while the docking wait counts down.
        if (c->base_plan == 28 && c->player_target == pstate.slot && craft_target(t) && c->maneuver_timer == 0) {
            if (service(t)) {
                // Replaces the remaining wait, even a longer one. As passes come every 2 s, the 6
                // s cannot run out while there is work left; the docking ends 6 s after the last
                // pass that did something.
                c->wait_timer = kServiceWait;
                if (replayviewmode == 0) panel_initpanel();
            }
            c->maneuver_timer = kServicePeriod;
        }
        if (c->wait_timer != 0) return 0;
        outcome(c, slot, t);
        complete(c, slot, t);
        return 0;
    }
    default:
        return 0;
    }
}
