// Boarding (maneuver 18) and leaving by hyperspace (maneuver 21): the boarder flies to
// the docking point of its target, matches its attitude, stays docked for the order's
// time (servicing the player's craft under a service order), then brings about the
// order's outcome and pulls away; a departing craft accelerates into hyperspace and
// leaves the mission with the object it carries.
#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/replay.h"
#include "game/flight/create.h"
#include "game/flight/math2.h"
#include "game/flight/pai.h"
#include "game/flight/paiman.h"
#include "game/flight/paiorder.h"
#include "game/flight/score.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_world.h"
#include "ozmel/fsfx.h"

#include <cstdlib>
#include <cstring>

namespace {

enum : int32_t {
    kDockedWithin = 15,          // |dx| + |dy| + |dz| at most this: docked
    kDockTick = 1180,            // order byte 2 counts docking time in these
    kLeaveWait = 2360,
    kServicePause = 472,
    kServiceHold = 1416,
    kStaticApproachRise = 0x800,
    kStaticDockRise = 0x80,
    kJumpWithin = 0x4000,
    kJumpSpeed = 3599,
    kSfxForeignDock = 39,
    kPhraseName = 0x33,
    kPhraseDocked = 0x3F,
    kPhraseDone = 0x40,
    kMessageDocked = 181,
    kMessageDone = 119,
    kMessageCaptured = 101,
    kMessageJump = 97,
    kNameSize = 40,
};

char s_names[2][kNameSize];

uint16_t own_slot(void) { return ai.slot < VEK_CRAFT_SLOTS ? ai.slot : 0; }
VekObject* own(void) { return &objects[own_slot()]; }
const VekSpec* spec_of(const VekCraft* c) { return &spec_data[c->spec < VEK_SPEC_COUNT ? c->spec : 0]; }

// The five docking words: D0 forward offset of the docking point, D1/D2 the target's
// heights for small/large targets, D3/D4 the boarder's own heights.
int32_t dock_word(const VekSpec* k, int32_t n)
{
    switch (n) {
    case 0: return k->common_third;
    case 1: return k->max_pair[0];
    case 2: return k->max_pair[1];
    case 3: return k->min_pair[0];
    default: return k->min_pair[1];
    }
}

bool craft_target(uint16_t t) { return t < VEK_CRAFT_SLOTS; }
bool static_target(uint16_t t) { return t >= VEK_HANDLE_STATIC && t < (int32_t)VEK_HANDLE_STATIC + VEK_STATIC_SLOTS; }

void bump(uint8_t group, int32_t tally, bool special)
{
    if (group >= VEK_FLIGHT_GROUPS) return;
    VekGroupStatus* st = &fgstatus[group];
    if (st->tally[tally] != 255) st->tally[tally] = (uint8_t)(st->tally[tally] + 1);
    if (special) st->special_tally[tally] = 1;
}

bool special_craft(uint16_t slot)
{
    uint8_t g = objects[slot].flight_group;
    return g < VEK_FLIGHT_GROUPS && crafts[slot].member == (uint8_t)fg_array[g].special_craft;
}

// The point at height `h` over the docking point of craft target t.
void dock_point(uint16_t t, int32_t h, int32_t out[3])
{
    VekObject* to = &objects[t];
    const VekSpec* tk = spec_of(&crafts[t]);
    pai_RotateLocalVectorToWorldScratch(to, 0, h, dock_word(tk, 0));
    out[0] = to->pos[0] + rotatedx;
    out[1] = to->pos[1] + rotatedy;
    out[2] = to->pos[2] + rotatedz;
}

uint16_t operation_phrase(uint8_t base_plan, uint16_t t)
{
    switch (base_plan) {
    case 28: case 29: case 32: case 33: case 68: return t == pstate.slot ? 0x43 : 0x42;
    case 30: case 34: return 0x41;
    case 31: return 0x44;
    default: return 0;
    }
}

void speak_or_sound(uint16_t closing)
{
    uint16_t slot = own_slot();
    if (own()->side != playerside) {
        fsfx_triggersfx(kSfxForeignDock, slot);
        return;
    }
    fsfx_speakobjectname(slot, kPhraseName);
    uint16_t phrase = operation_phrase(craftptr->base_plan, craftptr->target);
    if (phrase != 0) fsfx_speakoperation(phrase, closing);
}

// Starts plan `plan` on craft t with the boarder's context kept.
void restart_plan(uint16_t t, uint8_t plan, uint16_t target)
{
    const PaiContext saved = ai;
    VekCraft* boarder = craftptr;
    VekCraft* c = &crafts[t];
    c->plan = plan;
    craftptr = c;
    pai_setupcraftaivars(t);
    pai_initplan(t);
    if (target != 0xFFFF) c->target = target;
    ai = saved;
    craftptr = boarder;
}

void count_capture(uint16_t t)
{
    uint8_t sp = objects[t].species;
    uint8_t k = spec_getspecnum(sp);
    if (sp < 69 && k < VEK_SPEC_COUNT && mission.captured[k] != 255) mission.captured[k] = (uint8_t)(mission.captured[k] + 1);
}

void outcome(uint16_t t)
{
    VekCraft* b = craftptr;
    uint16_t me = own_slot();
    uint8_t bp = b->base_plan;
    if (static_target(t)) {
        switch (bp) {
        case 28: b->docking = 1; memset(b->cargo, 0, sizeof b->cargo); msg_craftmessage(me, b, kMessageDone); break;
        case 29: case 30: b->docking = 2; msg_craftmessage(me, b, kMessageDone); break;
        case 33: {
            VekStaticObject* st = &staticobjects[t - VEK_HANDLE_STATIC];
            uint8_t g = st->flight_group;
            st->species = 0;
            bump(g, VEK_TALLY_CAPTURED, false);
            break;
        }
        case 34: case 68: msg_craftmessage(me, b, kMessageDone); break;
        default: break;
        }
        return;
    }
    VekCraft* c = &crafts[t];
    VekObject* to = &objects[t];
    switch (bp) {
    case 28:
        memcpy(c->cargo, b->cargo, sizeof c->cargo);
        c->docking = 2;
        b->docking = 1;
        memset(b->cargo, 0, sizeof b->cargo);
        msg_craftmessage(me, b, kMessageDone);
        break;
    case 29:
        memcpy(b->cargo, c->cargo, sizeof b->cargo);
        b->docking = 2;
        c->docking = 1;
        memset(c->cargo, 0, sizeof c->cargo);
        msg_craftmessage(me, b, kMessageDone);
        break;
    case 30: {
        char swap[sizeof c->cargo];
        memcpy(swap, c->cargo, sizeof swap);
        memcpy(c->cargo, b->cargo, sizeof swap);
        memcpy(b->cargo, swap, sizeof swap);
        c->docking = b->docking = 2;
        msg_craftmessage(me, b, kMessageDone);
        break;
    }
    case 31: {
        c->captured_by = (uint8_t)(own()->flight_group | 0x80);
        bump(to->flight_group, VEK_TALLY_CAPTURED, special_craft(t));
        to->side = own()->side;
        if (to->side == 1) count_capture(t);
        c->state = 0;
        c->systems = c->fittedsystems;
        restart_plan(t, c->top_speed == 0 ? 1 : 47, 0xFFFF);
        msg_craftmessage(t, c, kMessageCaptured);
        break;
    }
    case 32: restart_plan(t, 67, me); break;
    case 33:
        b->partner = t;
        c->captured_by = (uint8_t)(own()->flight_group | 0xC0);
        if (own()->side == 1 && to->side != 1) count_capture(t);
        to->side = own()->side;
        bump(to->flight_group, VEK_TALLY_CAPTURED, special_craft(t));
        break;
    case 34:
        c->docking = 2;
        msg_craftmessage(me, b, kMessageDone);
        break;
    case 68:
        c->state = 0;
        c->systems = c->fittedsystems;
        msg_craftmessage(me, b, kMessageDone);
        break;
    default: break;
    }
}

void completion(uint16_t t)
{
    VekCraft* b = craftptr;
    uint16_t k = ai.order_index < VEK_ORDERS ? ai.order_index : 0;
    if (craft_target(t)) {
        VekCraft* c = &crafts[t];
        if (own()->side == playerside) {
            if (c->inspected == 0) {
                c->inspected = 1;
                bump(objects[t].flight_group, VEK_TALLY_INSPECTED, special_craft(t));
            }
            fsfx_speakobjectname(own_slot(), kPhraseName);
            uint16_t phrase = operation_phrase(b->base_plan, t);
            if (phrase != 0) fsfx_speakoperation(phrase, kPhraseDone);
        } else {
            fsfx_triggersfx(kSfxForeignDock, own_slot());
        }
    }
    b->order_progress[k] = (uint8_t)(b->order_progress[k] + 1);
    uint16_t identity = craft_target(t) ? objects[t].identity : staticobjects[t - VEK_HANDLE_STATIC].identity;
    // At most nine entries are counted; once full, later boardings overwrite the last.
    if (b->handled_count < PAIMAN_HANDLED_MAX) {
        b->handled[b->handled_count] = identity;
        b->handled_count = (uint8_t)(b->handled_count + 1);
        if (b->handled_count == 1) bump(own()->flight_group, VEK_TALLY_BOARDING_DONE, special_craft(own_slot()));
    } else {
        b->handled[PAIMAN_HANDLED_MAX - 1] = identity;
    }
    if (craft_target(t) && crafts[t].boarding_count == 0) {
        bump(objects[t].flight_group, VEK_TALLY_BOARDED, special_craft(t));
    }
    b->maneuver_stage = 3;
    b->wait_timer = kLeaveWait;
    if (t == pstate.target) lasttargetnum = 0xFFFD;
    if (t == pstate.slot) b->player_target = 255;
}

// The warhead choice used for a rearm: the player's for the player's craft, else the
// target group's; a choice outside the table counts as 0.
uint16_t warhead_choice(uint16_t t)
{
    int32_t s = t == pstate.slot ? mission.warhead_choice : fg_array[objects[t].flight_group % VEK_FLIGHT_GROUPS].warhead;
    return (s < 0 || s > 7) ? 0 : (uint16_t)s;
}

bool rearm(uint16_t t)
{
    VekCraft* c = &crafts[t];
    const VekSpec* k = spec_of(c);
    bool gained = false;
    uint8_t status = fg_array[objects[t].flight_group % VEK_FLIGHT_GROUPS].status;
    bool big_bay = t == pstate.slot && c->spec == spec_getspecnum(12);
    for (int32_t s = 0; s < 2 && s < c->warhead_banks; ++s) {
        if (c->warhead_species[s] == 0) continue;
        uint16_t w = warheadadjust[s == 0 ? warhead_choice(t) : 5];
        int32_t cap = math2_fraction(k->warhead_count[s], w);
        if (cap == 0) cap = 1;
        if (status == 1) cap *= 2;
        else if (status == 2) cap /= 2;
        int32_t most = big_bay ? 99 : 9;
        if (cap > most) cap = most;
        if (cap < 1) cap = 1;
        bool added = false;
        for (int32_t h = k->warhead_first[s]; h <= k->warhead_last[s] && h < 16; ++h) {
            VekHardpoint* hp = &c->hardpoints[h];
            hp->charge = 127;
            if (!added && hp->count < cap) {
                hp->count = (uint8_t)(hp->count + 1);
                added = gained = true;
            }
        }
    }
    return gained;
}

bool repair(uint16_t t)
{
    VekCraft* c = &crafts[t];
    bool done = false;
    for (int32_t bit = 0; bit <= 12; ++bit) {
        uint16_t m = (uint16_t)(1u << bit);
        if ((c->fittedsystems2 & m) && !(c->systems2 & m)) {
            c->systems2 |= m;
            done = true;
            break;
        }
    }
    for (int32_t bit = 0; bit <= 9; ++bit) {
        uint16_t m = (uint16_t)(1u << bit);
        if ((c->fittedsystems & m) && !(c->systems & m)) {
            c->systems |= m;
            done = true;
            break;
        }
    }
    return done;
}

void service(uint16_t t)
{
    VekCraft* b = craftptr;
    if (b->base_plan != 28 || b->player_target != pstate.slot || t != pstate.slot || b->maneuver_timer != 0) return;
    bool any = rearm(t);
    any = repair(t) || any;
    b->maneuver_timer = kServicePause;
    if (!any) return;
    b->wait_timer = kServiceHold;
    if (replayviewmode == 0) panel_initpanel();
}

void approach(uint16_t t)
{
    VekCraft* b = craftptr;
    int32_t point[3];
    if (craft_target(t)) {
        const VekSpec* tk = spec_of(&crafts[t]);
        const VekSpec* mk = spec_of(b);
        int32_t a;
        if (objects[t].genus < 2) {
            a = dock_word(tk, 1) - dock_word(mk, 3);
        } else if (own()->genus < 2) {
            a = dock_word(tk, 1) + dock_word(tk, 2) - dock_word(mk, 4);
        } else {
            a = 2 * dock_word(tk, 2) - dock_word(mk, 4);
        }
        a += 2 * (dock_word(tk, 2) - dock_word(mk, 4));
        if (a < 0) a = 0x7000;
        dock_point(t, a, point);
    } else {
        create_getworldposition(t, own()->flight_group);
        point[0] = worldlocx;
        point[1] = worldlocy;
        point[2] = worldlocz + kStaticApproachRise;
    }
    for (int32_t i = 0; i < 3; ++i) b->target_point[i] = point[i];
    paiman_setflighttotarget(0, 1);
    int32_t d = trig2_polardistance;
    if (d < 0x801) {
        b->maneuver_stage = 1;
        paiman_setpower(own_slot(), 0);
    } else if (d < 0x2001) {
        paiman_setpower(own_slot(), 0x4000);
    } else if (d < 0x4001) {
        paiman_setpower(own_slot(), 0x8000);
    } else {
        paiman_setpower(own_slot(), 0xFFFF);
    }
}

void dock(uint16_t t)
{
    VekCraft* b = craftptr;
    VekObject* o = own();
    int32_t point[3];
    uint16_t roll, heading, pitch;
    if (craft_target(t)) {
        const VekSpec* tk = spec_of(&crafts[t]);
        const VekSpec* mk = spec_of(b);
        int32_t d;
        if (objects[t].genus < 2) d = dock_word(tk, 1) - dock_word(mk, 3);
        else d = (o->genus < 2 ? dock_word(tk, 1) : dock_word(tk, 2)) - dock_word(mk, 4);
        dock_point(t, d, point);
        roll = objects[t].roll;
        heading = objects[t].heading;
        pitch = objects[t].pitch;
    } else {
        create_getworldposition(t, o->flight_group);
        point[0] = worldlocx;
        point[1] = worldlocy;
        point[2] = worldlocz + kStaticDockRise;
        roll = 0;
        heading = 0;
        pitch = 0x4000;
    }
    for (int32_t i = 0; i < 3; ++i) b->push[i] = point[i] - o->pos[i];
    if (o->roll != roll) {
        b->roll_channel.mode = 1;
        b->roll_channel.target = roll;
        b->roll_channel.rate_fraction = 0x8000;
    }
    if (o->heading != heading) {
        b->heading_channel.mode = 2;
        b->heading_channel.target = heading;
        b->heading_channel.rate_fraction = 0x8000;
    }
    if (b->work_pitch != pitch) {
        b->pitch_channel.target = pitch;
        b->pitch_channel.rate_fraction = 0x8000;
        b->pitch_channel.keep_going = 0;
        b->pitch_channel.mode = b->work_pitch < pitch ? 2 : 1;
    }
    int64_t sum = (int64_t)std::abs((int64_t)b->push[0]) + std::abs((int64_t)b->push[1]) + std::abs((int64_t)b->push[2]);
    if (sum > kDockedWithin) return;
    b->push[0] = b->push[1] = b->push[2] = 0;
    b->maneuver_timer = 236;
    b->maneuver_stage = 2;
    uint16_t k = ai.order_index < VEK_ORDERS ? ai.order_index : 0;
    b->wait_timer = (int32_t)fg_array[ai.flight_group % VEK_FLIGHT_GROUPS].orders[k].params[0] * kDockTick;
    msg_createobjectname(own_slot(), 0, s_names[0], sizeof s_names[0]);
    msg_createobjectname(t, 0, s_names[1], sizeof s_names[1]);
    msg_addmessageptr(0, s_names[0]);
    msg_addmessageptr(1, s_names[1]);
    messageside = o->side;
    msg_messageprintf(kMessageDocked);
    speak_or_sound(kPhraseDocked);
}

void pull_away(uint16_t t)
{
    VekCraft* b = craftptr;
    if (b->wait_timer == 0) return;
    if (craft_target(t)) {
        pai_calcrotatedpoint(own(), 0, 0x4000, 0);
        b->push[0] = objects[t].pos[0] + rotatedx - own()->pos[0];
        b->push[1] = objects[t].pos[1] + rotatedy - own()->pos[1];
        b->push[2] = objects[t].pos[2] + rotatedz - own()->pos[2];
    } else {
        b->push[0] = 0;
        b->push[1] = 0;
        b->push[2] = 500;
    }
}

}  // namespace

uint16_t paiman_initboardmaneuver(void)
{
    craftptr->maneuver_stage = 0;
    return 0;
}

uint16_t paiman_boardmaneuver(void)
{
    VekCraft* b = craftptr;
    uint16_t t = b->target;
    if (!craft_target(t) && !static_target(t)) return 0;
    switch (b->maneuver_stage) {
    case 0: approach(t); return 0;
    case 1: dock(t); return 0;
    case 2:
        if (b->wait_timer != 0) {
            if (craft_target(t)) service(t);
            return 0;
        }
        outcome(t);
        completion(t);
        return 0;
    default:
        if (b->wait_timer != 0) {
            pull_away(t);
            return 0;
        }
        b->target = 0xFFFF;
        return 1;
    }
}

uint16_t paiman_intohyperspacemaneuver(void)
{
    VekCraft* c = craftptr;
    uint16_t slot = own_slot();
    if (c->maneuver_stage == 0) {
        paiman_setflighttotarget(0, 1);
        if (trig2_polardistance < kJumpWithin) {
            c->state = 5;
            c->roll_channel.mode = c->pitch_channel.mode = c->heading_channel.mode = 0;
            c->maneuver_stage = 1;
            c->maneuver_timer = 944;
            c->wait_timer = 1652;
        }
        paiman_setpower(slot, 0xFFFF);
        return 0;
    }
    c->state = 5;
    if (own()->speed <= kJumpSpeed) return 0;
    uint16_t partner = c->partner;
    msg_craftmessage(slot, c, kMessageJump);
    score_craftexitscoring(slot, own()->flight_group, SCORE_EXIT_HYPERSPACE);
    paiorder_freeslot(slot);
    if (partner < VEK_HANDLE_STATIC) paiorder_partnerleaves(partner, VEK_TALLY_HYPERSPACE);
    return 0;
}
