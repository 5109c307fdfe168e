// The flight keys: one frame of the player's input turned into changes of the player's
// craft, camera, targets, wingmen and settings, then the stick.
#include "game/cockpit/user.h"

#include "game/cockpit/feinput.h"
#include "game/cockpit/festring.h"
#include "game/cockpit/inflight_visit.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/panelrts.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/vek_inflight_volume.h"
#include "game/flight/collide.h"
#include "game/flight/fediskio.h"
#include "game/flight/laser.h"
#include "game/flight/math2.h"
#include "game/flight/modelmesh.h"
#include "game/flight/pai.h"
#include "game/flight/projectile.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_axis_input_hook.h"
#include "game/flight/vek_chase_camera.h"
#include "game/flight/vek_craft_systems.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_request.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_flight_timing_state.h"
#include "game/flight/vek_orientation_hook.h"
#include "game/flight/vek_user_timing.h"
#include "game/flight/vek_world.h"
#include "game/render/anim.h"
#include "game/render/draw.h"
#include "game/render/fview.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_render_detail.h"
#include "game/sound/fscript.h"
#include "game/sound/fsfx.h"
#include "game/sound/gamesnd.h"
#include "game/sound/vek_music_policy.h"
#include "game/vek_game_shell.h"
#include "game/vek_game_vek98.h"
#include "services/vek_profile.h"

namespace {

enum : uint16_t {
    ARG_PRIMARY = 29,
    ARG_SECONDARY = 31,
    ARG_BEAM = 32,
    ARG_TARGETING = 33,
    ARG_EJECTION = 34,
    ARG_SHIELDS = 35,
    ARG_HYPERDRIVE = 36,
    MSG_DAMAGED = 24,
    MSG_MISSING = 172,
    MSG_NO_ANSWER = 175,
    SOUND_CLICK = 33,
    THROTTLE_STEP = 0x800,
    TRANSFER_CAP = 800,
    TRANSFER_VISITS = 100,
    BANK_FULL = 127,
    // The boost field holds 0 while overdrive runs and 0xFFFF while it is off, so inverting its
    // bits toggles it.
    OVERDRIVE_OFF = 0xFFFF,
    VIEW_COCKPIT = 0,
    VIEW_UP = 16,
    VIEW_EXTERNAL = 18,
    VIEW_NO_COCKPIT = 19,
    VIEW_TARGET = 20,
    PLAN_STOP = 44,
    PLAN_HOME = 47,
    PLAN_STARSHIP_HOME = 53,
    PLAN_RESUPPLY = 28,
    // Goes into a craft's player_target, not into its plan like the PLAN_ values above.
    PLAN_EVADE_TARGET = 251,
    SPECIAL_SPECIES = 12,
    WARHEAD_SPECIES_FIRST = 137,
};

// Both tables are indexed by the digit key less 48. Key 54 gives view 6 and a heading of 0x4000, a
// quarter of the 0x10000 turn; key 52 gives view 2 and 0xC000, a quarter turn the other way.
// Entries 0 and 5 are not reached through view_key, because dispatch handles those digits apart.
const uint8_t viewtranslate[10] = {0, 3, 4, 5, 2, 16, 6, 1, 0, 7};
const uint16_t looktranslate[10] = {0, 0xA000, 0x8000, 0x6000, 0xC000, 0, 0x4000, 0xE000, 0, 0x2000};

// Detail tables by detail level 0-3.
const uint16_t starshipexplodtl[4] = {4096, 8192, 16384, 32767};
const uint16_t starshipdtl[4] = {1, 2, 3, 4};
const uint16_t stardtl[4] = {2, 1, 1, 1};
const uint16_t hyperdtl[4] = {16, 32, 44, 50};
const uint8_t backdtl[4] = {0, 0, 0, 1};
const uint8_t gourauddtl[4] = {0, 0, 64, 64};
const uint8_t debrisdtl[4] = {0, 0, 1, 1};
// The 0xFFFF of level 3 becomes -1 when user_setdetaillevel casts it to int16_t.
const uint16_t polydtl[4] = {1, 1, 0, 0xFFFF};
const uint16_t numpolydtl[4] = {8, 12, 16, 16};
const uint16_t markdtl[4] = {0, 0, 1, 1};

// Message of each warhead type 143-152.
const uint16_t warheadmessages[10] = {8, 9, 0, 0, 0, 184, 185, 186, 187, 188};

// Null when the player's slot lies outside the craft array, so callers test the result before
// using it.
VekCraft* player_craft(void) { return pstate.slot < VEK_CRAFT_SLOTS ? &crafts[pstate.slot] : nullptr; }
VekObject* player_object(void) { return pstate.slot < VEK_OBJECT_SLOTS ? &objects[pstate.slot] : nullptr; }
uint8_t player_side(void) { return pstate.slot < VEK_OBJECT_SLOTS ? objects[pstate.slot].side : (uint8_t)playerside; }
bool live(void) { return replayviewmode == 0; }
bool on_player(void) { return camera.follow == pstate.slot; }

void click(void) { fsfx_triggersfx(SOUND_CLICK, FSFX_NO_OBJECT); }

void message1(uint16_t number, uint16_t a)
{
    argtable[0] = a;
    msg_messageprintf(number);
}

void message2(uint16_t number, uint16_t a, uint16_t b)
{
    argtable[0] = a;
    argtable[1] = b;
    msg_messageprintf(number);
}

void damaged(uint16_t system) { message2(MSG_DAMAGED, system, 25); }
void missing(uint16_t system) { message1(MSG_MISSING, system); }

// The system is installed and works; otherwise the matching message.
bool system_ready(const VekCraft* c, uint16_t bit, uint16_t argument)
{
    // Fitted is tested before working, so a craft that lacks the system hears that it is missing,
    // not that it is damaged.
    if (!(c->fittedsystems & bit)) {
        missing(argument);
        return false;
    }
    if (!(c->systems & bit)) {
        damaged(argument);
        return false;
    }
    return true;
}

// Flags what is derived from an object's angles as stale. The code here calls it after each change
// of pitch, heading or roll; a new writer of those angles must do the same.
void mark_turned(VekObject* o)
{
    o->dirdirty = 1;
    o->matrixdirty = 1;
}

void set_throttle(VekCraft* c, uint16_t value, uint16_t argument)
{
    c->throttle = value;
    click();
    message1(80, argument);
}

void save_view(void)
{
    camera.saved_view = camera.view;
    // Pitch takes the low half and heading the high half. The casts to uint16_t keep a negative
    // pitch from spreading its sign into the heading: -1024 is stored as 0xFC00. user_resetview
    // unpacks the two halves.
    camera.saved_offsets = (uint32_t)(uint16_t)camera.pitch_offset | ((uint32_t)(uint16_t)camera.heading_offset << 16);
}

void back_to_cockpit(void)
{
    camera.target_view = 0;
    camera.external = 0;
    camera.steering = 0;
    camera.follow = pstate.slot;
    panelrts_setnewpilotview(VIEW_COCKPIT);
    camera.pitch_offset = 0;
    camera.heading_offset = 0;
}

// A confirmed end of the mission (or its training counterpart).
void end_mission(void)
{
    // A running recording is closed first, while its buffered records can still be spooled.
    user_checkreplaycamera();
    mission.outcome = 3;
    mission.end_state = 1;
}

// ---- Energy ----

int32_t shield_maximum(const VekCraft* c)
{
    // The limit is for one shield: a strength of 100 gives 400 at difficulty 0 and 200 at any
    // other. A spec index out of range gives 0.
    const int32_t s = c->spec < VEK_SPEC_COUNT ? spec_data[c->spec].shield_strength : 0;
    return mission.difficulty != 0 ? s * 2 : s * 4;
}

// The shield points exchanged for one point of cannon charge, in both directions of transfer.
int32_t energy_unit(const VekCraft* c) { return c->spec == spec_getspecnum(SPECIAL_SPECIES) ? 32 : 8; }

// Caps the hardpoint loops at 16 whatever the craft's own count says.
int32_t bank_count(const VekCraft* c) { return c->laser_hardpoints < 16 ? c->laser_hardpoints : 16; }

void cannon_to_shields(VekCraft* c)
{
    const int32_t max = shield_maximum(c);
    const int32_t unit = energy_unit(c);
    int32_t room;
    // The shield mode decides which shields receive charge: 0 the forward one, 2 the rear one,
    // otherwise both together.
    if (c->shield_mode == 0) room = max - c->shield[0];
    else if (c->shield_mode == 2) room = max - c->shield[1];
    else room = 2 * max - (c->shield[0] + c->shield[1]);
    if (room < 0) room = 0;
    if (room > TRANSFER_CAP) room = TRANSFER_CAP;
    // Whole steps only: room for 300 points at 8 a step gives 37 steps, or 296 points. The cap of
    // 800 means at most 100 steps at 8 and 25 at 32.
    int32_t steps = room / unit;
    if (steps == 0) return;
    const int32_t banks = bank_count(c);
    // Takes one point from each bank in turn so they drain evenly. Empty banks use up a visit
    // without a step, and the limit of 100 visits ends the loop when too little charge is left to
    // fill the steps.
    for (int32_t visit = 0, b = 0; banks > 0 && visit < TRANSFER_VISITS && steps > 0; ++visit, b = (b + 1) % banks) {
        VekHardpoint& hp = c->hardpoints[b];
        if (hp.charge <= 0) continue;
        --hp.charge;
        --steps;
        if (c->shield_mode == 0) c->shield[0] = (int16_t)(c->shield[0] + unit);
        else if (c->shield_mode == 2) c->shield[1] = (int16_t)(c->shield[1] + unit);
        else {
            // Each shield gets half the step. Both units, 8 and 32, divide evenly, so the halves
            // add up to the full step.
            c->shield[0] = (int16_t)(c->shield[0] + unit / 2);
            c->shield[1] = (int16_t)(c->shield[1] + unit / 2);
        }
    }
    click();
    msg_messageprintf(94);
}

void shields_to_cannon(VekCraft* c)
{
    const int32_t unit = energy_unit(c);
    const int32_t banks = bank_count(c);
    int32_t deficit = 0;
    // Adds up what each bank lacks of a full 127, then holds the sum to 100, the number of points
    // one transfer can hand out.
    for (int32_t b = 0; b < banks; ++b) deficit += BANK_FULL - c->hardpoints[b].charge;
    if (deficit > TRANSFER_VISITS) deficit = TRANSFER_VISITS;
    if (deficit < 0) deficit = 0;
    const int32_t want = deficit * unit;
    // Takes no more than the shield holds and reports what it took; a shield at or below zero
    // gives nothing.
    auto take = [](int16_t& shield, int32_t amount) {
        const int32_t have = shield > 0 ? shield : 0;
        const int32_t t = amount < have ? amount : have;
        shield = (int16_t)(shield - t);
        return t;
    };
    int32_t taken;
    if (c->shield_mode == 0) taken = take(c->shield[0], want);
    else if (c->shield_mode == 2) taken = take(c->shield[1], want);
    else taken = take(c->shield[0], want / 2) + take(c->shield[1], want / 2);
    int32_t points = taken / unit;
    if (points == 0) return;
    for (int32_t visit = 0, b = 0; banks > 0 && visit < TRANSFER_VISITS && points > 0; ++visit, b = (b + 1) % banks) {
        --points;
        if (c->hardpoints[b].charge < BANK_FULL) ++c->hardpoints[b].charge;
    }
    click();
    msg_messageprintf(93);
}

// Moves shield `from`'s charge to shield `to` up to the maximum; the rest stays.
void move_shield(VekCraft* c, int32_t to, int32_t from)
{
    const int32_t max = shield_maximum(c);
    if (c->shield[to] + c->shield[from] > max) {
        // Must come before the next line, which overwrites the old value used here. With a maximum
        // of 200, 150 in `to` and 100 in `from`, 50 points move and 50 stay behind.
        c->shield[from] = (int16_t)(c->shield[from] - (max - c->shield[to]));
        c->shield[to] = (int16_t)max;
    } else {
        c->shield[to] = (int16_t)(c->shield[to] + c->shield[from]);
        c->shield[from] = 0;
    }
}

void cycle_shield_mode(VekCraft* c)
{
    c->shield_mode = (uint8_t)(c->shield_mode >= 2 ? 0 : c->shield_mode + 1);
    // Mode 1 shares the charge between both shields, mode 2 sends the forward charge to the rear,
    // and mode 0 brings the rear charge forward, each within the limits of move_shield.
    if (c->shield_mode == 1) {
        const int32_t total = c->shield[0] + c->shield[1];
        if (total >= 1) {
            c->shield[0] = (int16_t)math2_fraction((uint16_t)total, 0x8000);
            // The rear shield gets what the forward one did not, so rounding the half loses no
            // point of an odd total.
            c->shield[1] = (int16_t)(total - c->shield[0]);
        }
    } else if (c->shield_mode == 2) {
        move_shield(c, 1, 0);
    } else {
        move_shield(c, 0, 1);
    }
    message1(13, (uint16_t)(14 + c->shield_mode));
    click();
}

// ---- Weapons ----

void cycle_weapon_group(VekCraft* c)
{
    // Walks the laser banks, then the warhead banks, then starts over. With two laser banks and
    // one warhead bank the order is laser 0, laser 1, warhead 0, laser 0. A class without banks is
    // passed over, and the index wraps within the current class.
    uint8_t index = (uint8_t)(pstate.warhead_bank + 1);
    uint8_t cls = pstate.warheads_selected;
    if (cls == 0) {
        if (index >= c->laser_banks) {
            if (c->warhead_banks > 0) cls = 1;
            index = 0;
        }
    } else if (index >= c->warhead_banks) {
        if (c->laser_banks > 0) cls = 0;
        index = 0;
    }
    pstate.warhead_bank = index;
    pstate.warheads_selected = cls;
    const uint8_t b = index & 1;
    if (cls == 0) {
        // Damage does not stop the selection from changing; it only changes the message.
        if (c->systems & VEK_SYSTEM_LASERS) msg_messageprintf((uint16_t)(3 + index));
        else message2(MSG_DAMAGED, (uint16_t)(ARG_PRIMARY + index), 25);
    } else if (c->systems & VEK_SYSTEM_WARHEADS) {
        message1(5, user_mapmissiletomessage(c->warhead_species[b]));
    } else {
        damaged(ARG_SECONDARY);
    }
    click();
}

void cycle_firing_mode(VekCraft* c)
{
    const uint8_t b = pstate.warhead_bank & 1;
    const VekSpec* k = c->spec < VEK_SPEC_COUNT ? &spec_data[c->spec] : nullptr;
    if (pstate.warheads_selected == 0) {
        // The bank's gun count decides the modes: one gun has one, four add paired fire.
        const uint8_t option = k ? k->laser_count[b] : 1;
        if (option != 1) {
            uint8_t& mode = c->fire_mode[b];
            // Two guns alternate between modes 1 and 3, while four go 1, 2, 3 and back to 1. A
            // mode of 0 is treated like 3 and moves to 1.
            if (mode == 0 || mode == 3) mode = 1;
            else if (mode == 1) mode = option == 4 ? 2 : 3;
            else mode = 3;
            msg_messageprintf((uint16_t)(9 + mode));
            // The new mode begins firing from the bank's first gun, not from wherever the old mode
            // had got to.
            c->next_hardpoint[b] = k ? k->laser_first[b] : 0;
        }
    } else {
        // Bit 1 of the launcher byte switches the warhead firing mode. The message number comes
        // from the same bit: 6 when clear and 7 when set, with the higher bits clear.
        c->launcher[b] ^= 2;
        message1((uint16_t)(6 + ((c->launcher[b] >> 1) & 0x3F)), user_mapmissiletomessage(c->warhead_species[b]));
    }
    click();
}

// ---- Targets and wingmen ----

// The component count of a craft's model and its components' types.
int32_t component_count(uint16_t slot)
{
    const uint8_t species = objects[slot].species;
    if (VekProfile_UsesVek98Logic()) return modelmesh_getcount(species);
    // The lock has to succeed before objectblockptr is read, and user_validcomponent later works
    // on this locked shape. A failed lock counts as no components.
    if (draw_Lockshipfileptrs(species) == 0 || !objectblockptr) return 0;
    return objectblockptr[VEKSHIP_COMPONENTS - 2];
}

void step_component(int32_t direction)
{
    const uint16_t t = pstate.target;
    if (t >= VEK_CRAFT_SLOTS) return;
    const int32_t n = component_count(t);
    const bool vek98 = VekProfile_UsesVek98Logic();
    int32_t index = pstate.target_component;
    // At most one full round, so the search ends even when no component qualifies; an index that
    // started in range is then back where it began. With five components, stepping forward from 4
    // goes to 0.
    for (int32_t i = 0; i < n; ++i) {
        index = direction > 0 ? (index + 1 >= n ? 0 : index + 1) : (index <= 0 ? n - 1 : index - 1);
        // Components with a nonzero state are passed over. The state is kept for the first 40, so
        // the index is checked before the array is read.
        if (index < 40 && crafts[t].component_state[index] != 0) continue;
        const bool valid = vek98 ? user_validcomponent_vek98(objects[t].species, index) != 0
                                 : user_validcomponent((uint16_t)index) != 0;
        if (valid) break;
    }
    if (n > 0) pstate.target_component = (uint16_t)index;
}

// The target answers the player's orders: a craft of the player's group or of a group
// under command, with working systems.
bool answers(uint16_t t)
{
    if (t >= VEK_CRAFT_SLOTS || objects[t].species == 0) return false;
    const uint8_t g = objects[t].flight_group;
    // The group number is checked against the array before fg_array is read; a group number beyond
    // it counts as not commanded unless it is the player's own.
    const bool commanded = g == pstate.flight_group || (g < VEK_FLIGHT_GROUPS && fg_array[g].command_flag != 0);
    return commanded && crafts[t].systems != 0;
}

void replan(uint16_t slot)
{
    // Selects the craft the pai functions work on, so it must come before the plan is started.
    pai_setupcraftaivars(slot);
    pai_initplan(slot);
}

void leave_stop_plan(uint16_t slot)
{
    VekCraft* c = &crafts[slot];
    // A craft that is not stopped keeps its plan. Otherwise the plan saved by the wait order
    // returns and is started afresh.
    if (c->plan != PLAN_STOP) return;
    c->plan = c->saved_plan;
    replan(slot);
}

void wingman_order(uint16_t key)
{
    const uint16_t t = pstate.target;
    // Craft outside the player's command, or with no systems left, get the no-answer message and
    // their plans stay untouched.
    if (!answers(t)) {
        msg_messageprintf(MSG_NO_ANSWER);
        return;
    }
    VekCraft* c = &crafts[t];
    switch (key) {
    case 'E':
        leave_stop_plan(t);
        c->player_target = PLAN_EVADE_TARGET;
        break;
    case 'G':
        // The early returns in this switch also skip the radio reply, so an order the craft is
        // already following, or cannot follow, is passed over in silence.
        if (c->plan != PLAN_STOP) return;
        leave_stop_plan(t);
        break;
    case 'H':
        if (c->plan == PLAN_HOME || c->plan == PLAN_STARSHIP_HOME) return;
        c->abort = 1;
        c->plan = objects[t].genus == 4 ? PLAN_STARSHIP_HOME : PLAN_HOME;
        replan(t);
        break;
    case 'W':
        if (c->plan == 51 || c->plan == 52 || c->plan == PLAN_STOP) return;
        // The old plan is saved before it is replaced, so that leave_stop_plan can bring it back.
        c->saved_plan = c->plan;
        c->plan = objects[t].genus == 4 ? 64 : PLAN_STOP;
        replan(t);
        break;
    default:
        return;
    }
    msg_radiomessage(t, c, key, 0);
}

void request_resupply(void)
{
    const uint16_t t = pstate.target;
    if (t >= VEK_CRAFT_SLOTS || objects[t].species == 0) return;
    // Needed before the validity test below, which names only the player's slot and judges it for
    // the craft selected here.
    pai_setupcraftaivars(t);
    VekCraft* c = &crafts[t];
    if (c->plan != PLAN_RESUPPLY || !pai_isobjectvalidtarget(pstate.slot)) return;
    c->player_target = pstate.slot;
    // The player's craft is brought to zero throttle once the supply craft has accepted.
    if (VekCraft* me = player_craft()) me->throttle = 0;
    msg_radiomessage(t, c, 'B', 0);
}

// A flight group arrives or leaves on the player's request for reinforcements.
bool reinforcement_group(void)
{
    for (const EFGStruct& f : fg_array) {
        // Records without a craft type are skipped, so leftover conditions in them cannot count.
        if (f.craft_type == 0) continue;
        if (f.arrival[0].code == 20 || f.arrival[1].code == 20 || f.departure.code == 20) return true;
    }
    return false;
}

void voices(uint16_t a, uint16_t b, uint16_t c)
{
    fsfx_triggervoicesfx(a);
    fsfx_triggervoicesfx(b);
    fsfx_triggervoicesfx(c);
}

void request_reinforcements(void)
{
    // One prompt at a time: a pending question keeps its meaning for the confirm key.
    if (pstate.prompt != 0) return;
    if (!reinforcement_group()) {
        msg_messageprintf(178);
        voices(102, 103, 105);
    } else if (mission.radio_request == 0) {
        msg_messageprintf(197);
        pstate.prompt = 3;
        // 1888 ticks are 8 seconds at 236 per second.
        timers[9] = 1888;
    } else {
        msg_messageprintf(180);
        voices(102, 103, 105);
    }
}

void confirm(void)
{
    // The confirm key acts on whichever question is pending: 1 takes the warned craft as target, 2
    // ends the mission, 3 sends the call for reinforcements. With no prompt it does nothing.
    switch (pstate.prompt) {
    case 1:
        pstate.target = pstate.warning_slot;
        if (live() && camera.target_view) camera.follow = pstate.target;
        // Lock progress belonged to the previous target, so it starts over together with the
        // craft's lock timer.
        pstate.lock_state = 0;
        if (VekCraft* me = player_craft()) me->lock_timer = 0;
        msg_messageprintf(201);
        pstate.prompt = 0;
        break;
    case 2:
        end_mission();
        break;
    case 3:
        mission.radio_request = 1;
        msg_messageprintf(179);
        pstate.prompt = 0;
        voices(102, 103, 104);
        break;
    default:
        break;
    }
}

void match_speed(VekCraft* me)
{
    const uint16_t t = pstate.target;
    if (t == VEK_HANDLE_NONE) return;
    if (t < VEK_CRAFT_SLOTS) {
        const uint16_t m = me->top_speed;
        // Rates above 2 on the three recharge settings cost speed and lower ones add it, an eighth
        // of top speed a step. For a top speed of 800, all at 2 give 800, all at 0 give p = 6 and
        // about 1400, and all at 4 give p = -6 and about 200.
        const int32_t p = 6 - ((int32_t)me->beam_recharge + me->shield_recharge + me->laser_recharge);
        const uint16_t limit = p >= 0 ? (uint16_t)(m + math2_fraction(m, (uint16_t)(p * 0x2000)))
                                      : (uint16_t)(m - math2_fraction(m, (uint16_t)(((-p) & 7) * 0x2000)));
        if (objects[t].speed < limit) {
            // The throttle is the target's speed as a 16-bit fraction of the limit: 100 against
            // 200 is about half throttle. A target at or above the limit gets full throttle and
            // the other message.
            me->throttle = math2_percentage(objects[t].speed, limit);
            msg_messageprintf(206);
        } else {
            me->throttle = 0xFFFF;
            msg_messageprintf(207);
        }
    } else if (t < VEK_HANDLE_STATIC) {
        // Objects that are neither craft nor statics are chased at full throttle; a static target
        // stops the craft instead.
        me->throttle = 0xFFFF;
    } else {
        me->throttle = 0;
    }
}

// The last live craft of a flight group, or -1.
int32_t last_of_group(int32_t g)
{
    int32_t found = -1;
    for (int32_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
        // Later slots replace earlier finds, so the highest matching slot wins. States 3 and 4 are
        // left out; 3 is also the state eject gives an abandoned craft.
        if (objects[s].species != 0 && objects[s].flight_group == g && crafts[s].state != 3 && crafts[s].state != 4) found = s;
    }
    return found;
}

void hyperspace(VekCraft* me)
{
    if (!(me->fittedsystems & VEK_SYSTEM_HYPERDRIVE)) {
        // No hyperdrive: the craft that brings the player home is named.
        const EFGStruct& f = fg_array[pstate.flight_group < VEK_FLIGHT_GROUPS ? pstate.flight_group : 0];
        // Each pair holds a flight group and the flag that must be nonzero for it to be
        // considered. Up to two craft are found, and the message number follows how many names
        // there are.
        const int32_t refs[2][2] = {{f.mothership, f.arrive_from_hangar}, {f.departure_mothership, f.depart_by_hyperspace}};
        int32_t found[2] = {-1, -1};
        int32_t n = 0;
        for (const auto& r : refs) {
            if (r[1] == 0) continue;
            const int32_t s = last_of_group(r[0]);
            if (s >= 0) found[n++] = s;
        }
        if (n >= 1) {
            msg_createobjectname((uint16_t)found[0], 0, tempstring, sizeof tempstring);
            msg_addmessageptr(0, tempstring);
        }
        if (n == 2) {
            msg_createobjectname((uint16_t)found[1], 0, temp2string, sizeof temp2string);
            msg_addmessageptr(1, temp2string);
        }
        if (n >= 1) msg_messageprintf(n == 2 ? 190 : 189);
        return;
    }
    if (mission.training) {
        end_mission();
        return;
    }
    if (!(me->systems & VEK_SYSTEM_HYPERDRIVE)) {
        damaged(ARG_HYPERDRIVE);
        return;
    }
    for (int32_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
        // One craft of species 51 on another side is enough to refuse the jump. The test comes
        // before any jump state changes, so a refusal leaves the flight as it was.
        if (objects[s].species == 51 && objects[s].side != player_side()) {
            msg_messageprintf(204);
            return;
        }
    }
    fscript_MsSetSequence(17);
    msg_clearmessagequeue();
    msg_messageprintf(42);
    camera.target_view = 0;
    camera.steering = 0;
    // From the next frame user_inputforplane runs the jump sequence in place of the flight keys.
    // The abort flag lets 'h' cancel while the stage is still 1.
    hyperspaceflag = 1;
    hyperabortflag = 1;
    camera.external = 0;
    camera.follow = pstate.slot;
    panelrts_setnewpilotview(VIEW_COCKPIT);
    camera.pitch_offset = 0;
    camera.heading_offset = 0;
    hyperticks = 0;
    click();
}

bool any_bank_charged(const VekCraft* c)
{
    for (int32_t b = 0; b < bank_count(c); ++b) {
        if (c->hardpoints[b].charge > 0) return true;
    }
    return false;
}

void overdrive(VekCraft* me)
{
    if (me->spec != spec_getspecnum(SPECIAL_SPECIES)) return;
    // Switching on turns 0xFFFF into 0 and switching off does the reverse. When no bank holds
    // charge, the last branch puts the value back to off.
    me->boost = (uint16_t)~me->boost;
    if (me->boost == OVERDRIVE_OFF) {
        msg_messageprintf(212);
        fsfx_triggersfx(108, FSFX_NO_OBJECT);
    } else if (me->boost == 0 && any_bank_charged(me)) {
        msg_messageprintf(211);
        fsfx_triggersfx(107, FSFX_NO_OBJECT);
    } else {
        me->boost = OVERDRIVE_OFF;
        msg_messageprintf(213);
    }
}

void eject(VekCraft* me)
{
    // In training the key ends the mission before the ejection system is looked at.
    if (mission.training) {
        end_mission();
        return;
    }
    if (!(me->systems & VEK_SYSTEM_EJECTION)) {
        damaged(ARG_EJECTION);
        return;
    }
    if (hyperspaceflag != 0 || replayviewmode != 0) return;
    // Rescue is judged now, from where other craft stand at this moment. The result sets the
    // mission outcome and the arguments for the pilot record.
    if (user_isrescued(pstate.slot)) {
        mission.outcome = 2;
        fediskio_updatepilotrecord(0, 1);
    } else {
        mission.outcome = 1;
        fediskio_updatepilotrecord(1, 1);
    }
    user_ejectcamera();
    // The abandoned craft tumbles.
    VekObject* o = player_object();
    if (!o) return;
    const VekSpec* k = me->spec < VEK_SPEC_COUNT ? &spec_data[me->spec] : nullptr;
    // A missing spec or a rate of 0 lets any of the random spins through.
    const int32_t limit = k && k->rate1 != 0 ? k->rate1 : 0x7FFF;
    // The spin starts between 0x2000 and 0x5FFF and is halved until it fits the limit: 20480
    // against 10000 becomes 10240, then 5120.
    int32_t v = (math2_getrandom() & 0x3FFF) + 0x2000;
    while (v > limit && v > 0) v >>= 1;
    o->spin = (int16_t)v;
    me->state = 3;
    // Three to six seconds of life, 708 to 1416 ticks.
    o->life = (int16_t)(((math2_getrandom() & 3) + 3) * VEK_GAME_TICKS_PER_SECOND);
}

void warhead_camera(void)
{
    uint16_t s = camera.follow;
    // Continues after the warhead now followed, so repeated presses step through them; from any
    // other view the search begins at the first mover slot.
    int32_t next = (s >= VEK_MOVER_FIRST_SLOT && s < VEK_MOVER_FIRST_SLOT + VEK_MOVER_SLOTS && !on_player()) ? s + 1
                                                                                                          : VEK_MOVER_FIRST_SLOT;
    // Visits each mover slot once, wrapping at the end. The warhead already followed comes last,
    // so it stays in view when it is the only one.
    for (int32_t i = 0; i < VEK_MOVER_SLOTS; ++i, ++next) {
        if (next >= VEK_MOVER_FIRST_SLOT + VEK_MOVER_SLOTS) next = VEK_MOVER_FIRST_SLOT;
        const VekObject& o = objects[next];
        // The species range 137 to 160 also bounds the index into projectile_is_warhead_type to
        // 0..23.
        if (o.genus != 6 || o.species < WARHEAD_SPECIES_FIRST || o.species > 160) continue;
        if (!projectile_is_warhead_type[o.species - WARHEAD_SPECIES_FIRST] || o.owner != pstate.slot) continue;
        if (on_player()) {
            // With the outside view cleared and another object followed, user_resetview takes its
            // last branch, which clears the offsets and switches to the external view. The view
            // saved here is what returns later.
            camera.external = 0;
            save_view();
        }
        camera.follow = (uint16_t)next;
        break;
    }
    user_resetview();
}

void threat_display(void)
{
    if (camera.target_view) {
        back_to_cockpit();
        targetblinkflag = 0;
        lasttargetnum = (int16_t)0xFFFE;
        return;
    }
    if (pstate.target == VEK_HANDLE_NONE) {
        msg_messageprintf(173);
        return;
    }
    // Saved only when coming from inside, so an outside view cannot overwrite the cockpit view to
    // return to.
    if (!camera.external) save_view();
    camera.follow = pstate.target;
    camera.external = 1;
    camera.target_view = 1;
    targetblinkflag = 0x400;
    user_resetview();
}

// Turns a level into a 7-bit volume: 1 gives 7 and 16 gives 127, while 0 stays silent instead of
// becoming -1.
uint8_t volume_of(uint8_t level) { return level == 0 ? 0 : (uint8_t)(level * 8 - 1); }

bool object_exists(uint16_t h)
{
    if (h < VEK_OBJECT_SLOTS) return objects[h].species != 0;
    if (h >= VEK_HANDLE_STATIC && h < (int32_t)VEK_HANDLE_STATIC + VEK_STATIC_SLOTS) return staticobjects[h - VEK_HANDLE_STATIC].species != 0;
    return false;
}

void view_key(uint16_t key)
{
    const int32_t i = key - 48;
    if (!camera.external && on_player()) panelrts_setnewpilotview((uint16_t)(viewtranslate[i] + camera.view_flags));
    camera.heading_offset = (int16_t)looktranslate[i];
    // A view_flags value of 8 gives 8192, an eighth of a turn upwards, so the raised views keep
    // their tilt in every direction.
    camera.pitch_offset = (int16_t)((camera.view_flags & 0x3F) * 1024);
}

void high_angle(void)
{
    if (camera.view < VIEW_UP) {
        // Views below 16 come in pairs 8 apart, such as 3 and 11. The flag remembers the choice,
        // so later digit keys stay in the raised or level set.
        camera.view_flags ^= 8;
        camera.pitch_offset = (int16_t)(camera.view_flags * 1024);
        if (!camera.external && on_player()) panelrts_setnewpilotview((uint16_t)(camera.view ^ 8));
    } else if (camera.external) {
        camera.view_flags ^= 8;
        camera.pitch_offset = (int16_t)(camera.view_flags * 1024);
    }
}

void rate_key(uint8_t* rate, uint16_t number)
{
    *rate = (uint8_t)(*rate >= 4 ? 0 : *rate + 1);
    message1(number, (uint16_t)(19 + *rate));
}

// One flight key; the keys a training mission ignores are already 0.
void dispatch(uint16_t key)
{
    VekCraft* me = player_craft();
    VekObject* po = player_object();
    // Every key below may rely on both records, including those that change only the camera or
    // sound.
    if (!me || !po) return;
    switch (key) {
    case 1:
    case 2: {
        // Half the heading rate becomes a 16-bit fraction of 0x3000, and the next line scales it
        // back: a rate of 0x1800 gives 0x4000 here and again 0x1800 per second. Roll by key
        // therefore slows with the craft's heading rate.
        const uint16_t r = math2_percentage((uint16_t)(me->heading_channel.rate / 2), 0x3000);
        const int32_t per_second = (int32_t)r * 0x3000 / 32768;
        const int32_t d = math2_ABoverC32(per_second, frameticks, VEK_GAME_TICKS_PER_SECOND);
        po->roll = (uint16_t)(key == 1 ? po->roll + d : po->roll - d);
        mark_turned(po);
        break;
    }
    case 8: set_throttle(me, 0xFFFF, 84); break;
    case 13: match_speed(me); break;
    case 27:
        if (live()) {
            VekGameShell_RequestSettingsMenu();
            // The recorder kept room for a visit after this frame: a settings-menu
            // visit, which the played recording reads back when it meets this Esc.
            VekInflightInfo_RecordRoom(6);
        } else {
            VekFlightRequest_InfoRoom(6);
        }
        break;
    case 32: confirm(); break;
    case 39:
    case 221:
        if (system_ready(me, VEK_SYSTEM_SHIELDS, ARG_SHIELDS)) cannon_to_shields(me);
        break;
    case 42:
    case 190:
        // During playback the recorded camera keys are ignored here and in the other live() cases,
        // so the viewer's camera stays under its own control.
        if (live() && camera.external) {
            camera.steering = camera.steering ? 0 : 1;
            click();
        }
        break;
    case 43:
    case 61:
        user_increasepower(THROTTLE_STEP);
        click();
        break;
    case 44: step_component(1); break;
    case 45:
        user_decreasepower(THROTTLE_STEP);
        click();
        break;
    case 46:
        if (!live()) break;
        if (!camera.external && on_player()) panelrts_setnewpilotview(camera.view == VIEW_NO_COCKPIT ? VIEW_COCKPIT : VIEW_NO_COCKPIT);
        camera.pitch_offset = 0;
        camera.heading_offset = 0;
        break;
    case 47:
    case 189:
        if (!live() || camera.target_view) break;
        camera.external = camera.external ? 0 : 1;
        // Must come before user_resetview, which replaces the current view; the next press
        // restores what was saved.
        if (camera.external && on_player()) save_view();
        user_resetview();
        break;
    case 48:
        if (live()) high_angle();
        break;
    case 49: case 50: case 51: case 52: case 54: case 55: case 56: case 57:
        if (live()) view_key(key);
        break;
    case 53:
        if (!live()) break;
        // 0x4000 is a quarter turn, straight up.
        camera.pitch_offset = 0x4000;
        camera.heading_offset = 0;
        if (!camera.external && on_player()) panelrts_setnewpilotview(VIEW_UP);
        break;
    case 59:
    case 220:
        // The shields need only be fitted: damaged ones can still give their charge to the
        // cannons.
        if (!(me->fittedsystems & VEK_SYSTEM_SHIELDS)) missing(ARG_SHIELDS);
        else shields_to_cannon(me);
        break;
    case 60: step_component(-1); break;
    case 'A':
        if (pstate.target == VEK_HANDLE_NONE) break;
        // An order to attack lifts an earlier order to leave the same craft alone.
        if (pstate.target == pstate.leave_alone) pstate.leave_alone = VEK_HANDLE_NONE;
        user_assigntarget(pstate.target, 117);
        break;
    case 'B': request_resupply(); break;
    case 'C': {
        const int16_t a = user_findclosestattacker(pstate.slot);
        if (a >= 0) user_assigntarget((uint16_t)a, 113);
        break;
    }
    case 'E': case 'G': case 'H': case 'W': wingman_order(key); break;
    case 'I':
        if (pstate.target == VEK_HANDLE_NONE) break;
        pstate.leave_alone = pstate.target;
        user_assigntarget(VEK_HANDLE_NONE_SHORT, 118);
        break;
    case 'R':
        // A friendly craft's report of its orders stays unsaid: which flight message tells
        // each plan is not known to this program, and a report naming the wrong order
        // would mislead more than none.
        break;
    case 'S': request_reinforcements(); break;
    case 'Z': VekFlightRequest_InfoRoom(4); break;
    case 91: set_throttle(me, 0x5555, 82); break;
    case 92: set_throttle(me, 0, 81); break;
    case 93: set_throttle(me, 0xAAAA, 83); break;
    case 'a':
        if (pstate.target != VEK_HANDLE_NONE) {
            const int16_t a = user_findclosestattacker(pstate.target);
            if (a >= 0) user_setnewtarget((uint16_t)a);
        }
        break;
    case 'b':
        if (!system_ready(me, VEK_SYSTEM_BEAM, ARG_BEAM)) break;
        // Bit 7 of beam_effects is the beam's switch, and laser_beamon mirrors it; the lower bits
        // stay as they are.
        me->beam_effects ^= 0x80;
        laser_beamon = (me->beam_effects & 0x80) ? 1 : 0;
        message1(laser_beamon ? 191 : 192, (uint16_t)(me->beam + 192));
        break;
    case 'd': VekFlightRequest_InfoRoom(3); break;
    case 'e': {
        const int16_t a = user_findclosestattacker(pstate.slot);
        if (a >= 0) user_setnewtarget((uint16_t)a);
        break;
    }
    case 'g': VekFlightRequest_InfoRoom(0); break;
    case 'h': hyperspace(me); break;
    case 'i':
        pstate.target_display ^= 1;
        message1(85, (uint16_t)(86 + pstate.target_display));
        click();
        break;
    case 'k': VekFlightRequest_InfoRoom(5); break;
    case 'l': VekFlightRequest_InfoRoom(2); break;
    case 'm': VekFlightRequest_InfoRoom(1); break;
    case 'n': overdrive(me); break;
    case 'o':
        pstate.target = VEK_HANDLE_NONE;
        if (live() && camera.target_view) {
            back_to_cockpit();
            targetblinkflag = 0;
            lasttargetnum = (int16_t)0xFFFE;
        }
        break;
    case 'q':
        if (pstate.prompt != 0) break;
        msg_messageprintf(202);
        pstate.prompt = 2;
        timers[9] = 1888;
        break;
    case 'r': user_targetnearestenemy(); break;
    case 's':
        if (system_ready(me, VEK_SYSTEM_SHIELDS, ARG_SHIELDS)) cycle_shield_mode(me);
        break;
    case 't':
    case 'y': {
        // Without a target the ring continues from the last one, so clearing the target does not
        // lose the player's place.
        const uint16_t from = pstate.target != VEK_HANDLE_NONE ? pstate.target : pstate.last_target;
        user_setnewtarget(user_picknexttarget(from, key == 't' ? 1 : -1));
        break;
    }
    case 'u': user_targetnewestcraft(); break;
    case 'w': cycle_weapon_group(me); break;
    case 'x': cycle_firing_mode(me); break;
    case 'z':
        if (live()) threat_display();
        break;
    case 146: eject(me); break;
    case 148:
        // The setting goes 1, 2, 4 and back to 1, since 8 is out of range. The zero test catches a
        // value that has wrapped or was unset.
        acceleratedtimesetting = (uint8_t)(acceleratedtimesetting * 2);
        if (acceleratedtimesetting >= 8 || acceleratedtimesetting == 0) {
            acceleratedtimesetting = 1;
            msg_messageprintf(200);
        } else {
            acceleratedtimectr = acceleratedtimesetting;
            message1(199, acceleratedtimesetting);
        }
        click();
        break;
    case 152:
        if (VekGameShell_DisplayUsesDx5()) VekGameVek98_CaptureScreenshot();
        else rtsvga2_takeScreenshot();
        break;
    case 159:
        if (soundvolflag) {
            hilevel_OzSetSfxVol(0);
            hilevel_OzSetVoiceVol(0);
            soundvolflag = 0;
        } else {
            // The player's own levels are kept apart from the mute, so switching the sound back on
            // restores them.
            hilevel_OzSetSfxVol(volume_of(inflight_sound_vol));
            hilevel_OzSetVoiceVol(volume_of(inflight_speech_vol));
            soundvolflag = 1;
        }
        break;
    case 160:
        detaillevel = (uint16_t)(detaillevel >= 3 ? 0 : detaillevel + 1);
        user_setdetaillevel(detaillevel);
        message1(37, (uint16_t)(38 + detaillevel));
        click();
        break;
    case 178:
        musicvolflag = musicvolflag ? 0 : 1;
        hilevel_OzSetMusicVol(musicvolflag ? volume_of(inflight_music_vol) : 0);
        // The CD call takes the level itself, while the music call before it takes the scaled
        // 7-bit volume.
        if (VekMusicPolicy_UsesVek98()) gamesnd_Set_CD_Volume(musicvolflag ? inflight_music_vol : 0);
        break;
    case 187:
        if (live()) back_to_cockpit();
        break;
    case 188:
        if (live() && !camera.target_view) warhead_camera();
        break;
    case 191: case 192: case 193: {
        // Keys 191 to 193 recall what 216 to 218 stored. The object may have gone since then, so
        // it is looked up again before it becomes the target.
        const uint16_t h = pstate.presets[key - 191];
        if (h != VEK_HANDLE_NONE && object_exists(h)) user_setnewtarget(h);
        break;
    }
    case 194:
        if (system_ready(me, VEK_SYSTEM_BEAM, ARG_BEAM)) {
            rate_key(&me->beam_recharge, 196);
            click();
        }
        break;
    case 195:
        // The rate changes even when the lasers are damaged; only the message differs. The shield
        // and beam rates stay put in that case.
        me->laser_recharge = (uint8_t)(me->laser_recharge >= 4 ? 0 : me->laser_recharge + 1);
        if (me->systems & VEK_SYSTEM_LASERS) message1(17, (uint16_t)(19 + me->laser_recharge));
        else damaged(ARG_PRIMARY);
        click();
        break;
    case 196:
        if (system_ready(me, VEK_SYSTEM_SHIELDS, ARG_SHIELDS)) {
            rate_key(&me->shield_recharge, 18);
            click();
        }
        break;
    case 216: case 217: case 218:
        if (pstate.target != VEK_HANDLE_NONE) pstate.presets[key - 216] = pstate.target;
        click();
        break;
    case 248: user_setnewtarget(user_picktarget()); break;
    default:
        break;
    }
}

uint16_t training_filter(uint16_t key)
{
    if (!mission.training) return key;
    switch (key) {
    case 'a': case 'e': case 'r': case 't': case 'u': case 'y': case 191: case 192: case 193:
        // No case in dispatch answers to 0, so these targeting keys do nothing in training.
        return 0;
    default:
        return key;
    }
}

// Scales a per-second stick value to this frame, with the remainder carried at the
// high update rate.
int32_t per_frame(int32_t value, int32_t* remainder)
{
    // Short frames can scale a small value down to nothing, so the fraction is carried in
    // *remainder; each axis needs its own.
    if (VekFlightTiming_IsHighRate()) return VekUserTiming_ScaleValue(value, remainder);
    return math2_ABoverC32(value, frameticks, VEK_GAME_TICKS_PER_SECOND);
}

void steer_camera(void)
{
    VekUserRemainder* rem = VekFlightTimingState_User();
    camera.heading_offset = (int16_t)(camera.heading_offset + per_frame(inputdeltax, &rem->camera[0]));
    camera.pitch_offset = (int16_t)(camera.pitch_offset + per_frame(inputdeltay, &rem->camera[1]));
    const uint16_t b = inputbuttons & 0xF;
    if (b == 1 || b == 2) {
        // The zoom speeds up by 32 a frame to 1024 and falls back to 32 on release. Button 1 moves
        // closer, down to a distance of 0x30; button 2 moves away, up to 0x1400.
        camera.zoom_ramp = (uint16_t)(camera.zoom_ramp + 32 > 1024 ? 1024 : camera.zoom_ramp + 32);
        const int32_t speed = per_frame(camera.zoom_ramp, &rem->camera_distance);
        int32_t d = camera.external_distance;
        if (b == 1) d = d - speed < 0x30 ? 0x30 : d - speed;
        else d = d + speed > 0x1400 ? 0x1400 : d + speed;
        camera.external_distance = (int16_t)d;
    } else {
        camera.zoom_ramp = 32;
    }
}

void fly(void)
{
    VekCraft* me = player_craft();
    VekObject* po = player_object();
    if (!me || !po) return;
    VekUserRemainder* rem = VekFlightTimingState_User();
    const bool controls = (me->systems & VEK_SYSTEM_CONTROLS) != 0;
    int32_t x = 0, y = 0, r = 0;
    // With the controls damaged the wanted rates stay zero, but the slewing below still runs, so a
    // turn in progress is brought down by it.
    if (controls) {
        const uint16_t turn = math2_percentage((uint16_t)(me->heading_channel.rate / 2), 0x3000);
        const uint16_t pitch = math2_percentage((uint16_t)(me->pitch_channel.rate / 2), 0x1000);
        x = VekAxisInputHook_Scale(turn, inputdeltax);
        y = VekAxisInputHook_Scale(pitch, inputdeltay);
        r = VekAxisInputHook_Scale(turn, inputdeltaroll);
    }
    // Button 2 without 3 or 4 changes the stick from turning to roll and throttle. Short presses
    // were already hidden by the button code.
    const uint16_t modifier = (inputbuttons & 0xE) == 2 ? 1 : 0;
    if (modifier == pstate.modifier) {
        pstate.slew[0] = VekUserTiming_SlewAxis(pstate.slew[0], (int16_t)x, 0);
        pstate.slew[1] = VekUserTiming_SlewAxis(pstate.slew[1], (int16_t)y, 1);
    } else {
        // On a change of mode, the turn rate and its remainders are dropped, so motion built up in
        // one mode does not run on as roll or turn in the other.
        pstate.slew[0] = pstate.slew[1] = 0;
        for (int32_t a = 0; a < 2; ++a) {
            rem->slew[a] = 0;
            rem->slew_sign[a] = 0;
        }
    }
    pstate.modifier = modifier;
    pstate.slew[2] = VekUserTiming_SlewAxis(pstate.slew[2], (int16_t)r, 2);
    const int32_t dx = per_frame(pstate.slew[0], &rem->turn[1]);
    const int32_t dy = per_frame(pstate.slew[1], &rem->turn[0]);
    const int32_t dr = per_frame(pstate.slew[2], &rem->turn[2]);
    if (modifier) {
        if (controls && dx != 0) {
            // Sideways stick rolls at twice the slewed rate here. The throttle part below does not
            // need working controls.
            po->roll = (uint16_t)(po->roll - 2 * dx);
            mark_turned(po);
        }
        // Stick forward or back throttles.
        const bool high = VekFlightTiming_IsHighRate();
        int32_t step = 0;
        // The stick's travel was doubled in user_inputforplane, so 8192 here is 4096 as read. Each
        // frame past it changes the throttle by 0x100, or by a scaled share at the high update
        // rate.
        if (inputdeltay <= -8192) step = high ? VekUserTiming_ScaleCompatibilityIncrement(0x100, &rem->throttle, &rem->throttle_sign) : 0x100;
        else if (inputdeltay >= 8192) step = high ? VekUserTiming_ScaleCompatibilityIncrement(-0x100, &rem->throttle, &rem->throttle_sign) : -0x100;
        else if (inputdeltay == 0 && high) VekUserTiming_ScaleCompatibilityIncrement(0, &rem->throttle, &rem->throttle_sign);
        if (step > 0) user_increasepower((uint16_t)step);
        else if (step < 0) user_decreasepower((uint16_t)-step);
    } else if (controls) {
        if (dx != 0 || dy != 0) user_calcdeltapitch((int16_t)dy, (int16_t)-dx, pstate.slot, me);
        // A turn also banks the craft, unless the roll axis is moving it, in which case that roll
        // alone applies.
        if (dx != 0 && dr == 0) {
            po->roll = (uint16_t)(po->roll - dx);
            mark_turned(po);
        }
    }
    if (dr != 0) {
        po->roll = (uint16_t)(po->roll - 2 * dr);
        mark_turned(po);
    }
}

} // namespace

void user_inputforplane(void)
{
    // From stage 2 on, the jump can no longer be cancelled. Up to then 'h' cancels it while the
    // abort flag is set.
    if (hyperspaceflag >= 2) {
        anim_dohyperspace();
        return;
    }
    if (hyperspaceflag == 1) {
        if (hyperabortflag && inputkey == 'h') {
            msg_messageprintf(43);
            hyperspaceflag = 0;
        } else {
            anim_dohyperspace();
        }
        return;
    }
    feinput_degitterinput();
    inputdeltay = (int16_t)(inputdeltay * 2);
    int16_t room_key = 0;
    // A key handed over by an in-flight room acts before this frame's own key, and passes through
    // the same training filter.
    if (VekFlightRequest_ConsumeRoomKey(&room_key)) dispatch(training_filter((uint16_t)room_key));
    dispatch(training_filter(inputkey));
    if (camera.steering) steer_camera();
    else fly();
    // Comes last, so a throttle command from the device acts on top of what the keys and stick did
    // this frame.
    VekUserTiming_ApplyThrottleCommand();
}

void user_resetview(void)
{
    if (camera.external) {
        panelrts_setnewpilotview(camera.target_view ? VIEW_TARGET : VIEW_EXTERNAL);
        // The camera's own angles serve when the followed handle is neither an object nor a
        // static, as with no object at all.
        uint16_t heading = camera.heading, pitch = camera.pitch, roll = camera.roll;
        const uint16_t f = camera.follow;
        if (f < VEK_OBJECT_SLOTS) {
            heading = objects[f].heading;
            pitch = objects[f].pitch;
            roll = objects[f].roll;
        } else if (f >= VEK_HANDLE_STATIC && f < (int32_t)VEK_HANDLE_STATIC + VEK_STATIC_SLOTS) {
            const VekStaticObject& s = staticobjects[f - VEK_HANDLE_STATIC];
            // Statics store angles in 8 bits; the shift brings them to the 16-bit scale, where
            // 0x40 becomes 0x4000.
            heading = (uint16_t)(s.heading << 8);
            pitch = (uint16_t)(s.pitch << 8);
            roll = (uint16_t)(s.roll << 8);
        }
        // Fills the whole history with the present angles, so that the camera does not swing
        // through those of the object followed before.
        for (int32_t i = 0; i < VEK_CAMERA_RING; ++i) {
            camera.heading_ring[i] = heading;
            camera.pitch_ring[i] = pitch;
            camera.roll_ring[i] = roll;
        }
        VekChaseCamera_Reset();
        return;
    }
    camera.steering = 0;
    if (on_player()) {
        camera.pitch_offset = (int16_t)(camera.saved_offsets & 0xFFFF);
        camera.heading_offset = (int16_t)(camera.saved_offsets >> 16);
        panelrts_setnewpilotview(camera.saved_view);
    } else {
        camera.pitch_offset = 0;
        camera.heading_offset = 0;
        panelrts_setnewpilotview(VIEW_EXTERNAL);
        // Another object cannot be seen from the player's cockpit, so following one forces the
        // external view.
        camera.external = 1;
    }
}

void user_calcdeltapitch(int16_t pitchdelta, int16_t yawdelta, uint16_t slot, VekCraft* craft)
{
    if (slot >= VEK_OBJECT_SLOTS) return;
    VekObject* o = &objects[slot];
    int16_t pitch = 0, heading = 0, roll = 0;
    // With button 2 held alone the yaw flag is cleared, the same test fly uses for its modifier.
    const uint8_t yaw = (inputbuttons & 0xE) != 2 ? 1 : 0;
    VekOrientationHook_Apply((int16_t)o->pitch, (int16_t)o->heading, (int16_t)o->roll, pitchdelta, yawdelta, yaw, &pitch,
                             &heading, &roll);
    o->pitch = (uint16_t)pitch;
    o->heading = (uint16_t)heading;
    o->roll = (uint16_t)roll;
    // The craft's working copy of the pitch follows the object's; a null craft turns the object
    // alone.
    if (craft) craft->work_pitch = (uint16_t)pitch;
    mark_turned(o);
}

void user_setdetaillevel(uint16_t level)
{
    if (level > 3) level = 3;
    starshipexplodetail = (int16_t)starshipexplodtl[level];
    starshipdetail = (int16_t)starshipdtl[level];
    stardetaillevel = (int16_t)stardtl[level];
    hyperspacedetail = (int16_t)hyperdtl[level];
    drawbackdropflag = backdtl[level];
    gouraudflag = gourauddtl[level];
    drawdebrisflag = debrisdtl[level];
    shipdetailvalue = (int16_t)polydtl[level];
    shipdetailpolycnt = (int16_t)numpolydtl[level];
    drawmarkingsflag = (int16_t)markdtl[level];
    // Set at every level, unlike the values from the tables.
    lightflag = 1;
}

void user_increasepower(uint16_t amount)
{
    VekCraft* me = player_craft();
    if (!me) return;
    // The sum is made in 32 bits so that overflow shows: 0xFC00 plus 0x800 is 0x10400 and is held
    // to 0xFFFF.
    const uint32_t t = (uint32_t)me->throttle + amount;
    me->throttle = (uint16_t)(t > 0xFFFF ? 0xFFFF : t);
}

void user_decreasepower(uint16_t amount)
{
    VekCraft* me = player_craft();
    if (!me) return;
    me->throttle = (uint16_t)(me->throttle > amount ? me->throttle - amount : 0);
}

void user_adjustshields(uint16_t to, uint16_t from)
{
    VekCraft* me = player_craft();
    // Equal indices must be refused, because move_shield would then empty the very shield it had
    // just added to.
    if (!me || to > 1 || from > 1 || to == from) return;
    move_shield(me, to, from);
}

uint16_t user_checkradio(void)
{
    const uint16_t t = pstate.target;
    if (!answers(t)) return 0;
    craftptr = &crafts[t];
    return 1;
}

uint16_t user_isrescued(uint16_t slot)
{
    // With this mission flag set, pickup is certain and no distances are compared.
    if (mission_file_header.body.flags & 1) return 1;
    if (slot >= VEK_OBJECT_SLOTS) return 0;
    // Both start at the same far distance. With no craft around, half of it is less than the
    // whole, so the pilot counts as rescued.
    uint32_t friendly = 0x1000000, hostile = 0x1000000;
    for (uint16_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
        const VekObject& o = objects[s];
        if (s == slot || o.species == 0 || o.ai_off != 0 || o.genus == 0) continue;
        if (o.side != 1 && o.side != 0 && o.side != 4) continue;
        // The result arrives in trig2_polardistance, so it must be read before the next call.
        pai_distancebetween(slot, s);
        const uint32_t d = (uint32_t)trig2_polardistance;
        if (o.side == 1) {
            if (d < friendly) friendly = d;
        } else if (d < hostile) {
            hostile = d;
        }
    }
    // Friends may be up to nearly twice as far away as the nearest hostile craft: 1000 against 600
    // is a rescue, since 500 is less than 600, but 1000 against 500 is not.
    return friendly / 2 < hostile ? 1 : 0;
}

void user_ejectcamera(void)
{
    fscript_MsSetSequence(16);
    hyperspaceflag = 0;
    user_checkreplaycamera();
    // user_userinterface accepts this handle as a valid view, so the camera stays outside after
    // the craft is gone.
    camera.follow = VEK_HANDLE_NONE;
    camera.external = 1;
    camera.steering = 1;
    camera.pitch_offset = 0;
    camera.heading_offset = 0;
    if (const VekObject* o = player_object()) {
        for (int32_t i = 0; i < 3; ++i) camera.eye[i] = o->prev_pos[i];
    }
    msg_clearmessagequeue();
    const VekCraft* me = player_craft();
    if (me && (me->systems & VEK_SYSTEM_EJECTION)) {
        panelrts_setnewpilotview(VIEW_EXTERNAL);
        msg_messageprintf(162);
    } else {
        panelrts_setnewpilotview(VIEW_COCKPIT);
        msg_messageprintf(167);
    }
    // From the next frame the flight keys are cut off; the mission ends when the abandoned craft
    // is gone or 'h' is pressed.
    pstate.out = 1;
}

uint16_t user_mapmissiletomessage(uint16_t species)
{
    // Types 145 to 147 lie inside the range but have no message, so they give 0 as well.
    return species >= 143 && species <= 152 ? warheadmessages[species - 143] : 0;
}
