/*
 * Runs the craft AI by stepping small byte scripts, one per plan. For each craft that is due,
 * pai_updateplaneai sets craftptr, pai_setupcraftaivars fills the shared context ai, and
 * pai_updatecraftplan walks the script until an order fires and names another plan, which
 * pai_initplan then starts. Order and maneuver functions take no arguments, so craftptr and ai
 * must be set before they are called. The other functions answer questions about targets, groups
 * and distances; positions come back in worldlocx, worldlocy and worldlocz, which the next lookup
 * overwrites.
 */
#include "game/flight/pai.h"

#include "game/flight/create.h"
#include "game/flight/math2.h"
#include "game/flight/paifight.h"
#include "game/flight/paiman.h"
#include "game/flight/paiorder.h"
#include "game/flight/score.h"
#include "game/flight/trig2.h"
#include "services/vek_diagnostics.h"

#include <cstdint>
#include <cstdlib>

PaiContext ai;
uint8_t* planptrs[PAI_PLANS];
PaiFunction ordersfunctionptrs[PAI_ORDERS + 1];
// The extra last entry is null and ends the table; maneuver numbers are checked against
// PAI_MANEUVERS before use.
PaiFunction _manvrfunctionptrs[PAI_MANEUVERS + 1];
PaiFunction initmanvrfunctionptrs[PAI_MANEUVERS];
PaiFunction _manvrfunctionptr;
PaiFunction initmanvrfunctionptr;
// Written by pai_roughproximitycheck and pai_roughdistancebetween; a proximity check that finds no
// position leaves the former value standing.
int32_t roughdistance;

namespace {

// Fills the tables during static initialisation, so plans and maneuvers are in place without an
// explicit call.
struct TableInit {
    TableInit() { pai_resetplans(); }
} s_table_init;

// A plan number past the table falls back to plan 0, so a script pointer is always looked up
// inside the table.
uint8_t* script_of(uint8_t plan) { return planptrs[plan < PAI_PLANS ? plan : 0]; }

uint8_t group_of_context(void)
{
    return (uint8_t)(ai.flight_group < VEK_FLIGHT_GROUPS ? ai.flight_group : 0);
}

bool waypoint_enabled(uint8_t group, int32_t w)
{
    return group < VEK_FLIGHT_GROUPS && w < VEK_WAYPOINTS && fg_array[group].waypoint_enabled[w] != 0;
}

// The handle a plan's target selector names.
uint16_t selector_target(uint8_t selector, const VekCraft* c)
{
    uint8_t g = group_of_context();
    // Selectors 253 and 254 need their waypoint enabled in the context's flight group, while 249
    // takes waypoint 12 untested. Other values mean the craft's current waypoint. A disabled
    // waypoint falls back to the plain VEK_HANDLE_WAYPOINT handle.
    switch (selector) {
    case 253:
        return waypoint_enabled(g, 12) ? VekHandle_Waypoint(12) : (uint16_t)VEK_HANDLE_WAYPOINT;
    case 254:
        return waypoint_enabled(g, 13) ? VekHandle_Waypoint(13) : (uint16_t)VEK_HANDLE_WAYPOINT;
    case 249:
        return VekHandle_Waypoint(12);
    default:
        return waypoint_enabled(g, c->waypoint) ? VekHandle_Waypoint(c->waypoint) : (uint16_t)VEK_HANDLE_WAYPOINT;
    }
}

// Rough distance from the context's craft (or its reference point) to a handle; false
// for a static index past the table.
bool distance_to(uint16_t handle, int32_t* out)
{
    int32_t index = 0;
    VekHandleKind kind = VekHandle_Kind(handle, &index);
    if (kind == VEK_HANDLE_KIND_STATIC && index >= VEK_STATIC_SLOTS) {
        return false;
    }
    if (kind == VEK_HANDLE_KIND_INVALID || kind == VEK_HANDLE_KIND_NONE) {
        return false;
    }
    create_getworldposition(handle, group_of_context());
    *out = pai_roughdistance(worldlocx - ai.x, worldlocy - ai.y, worldlocz - ai.z);
    return true;
}

// Callers multiply the result by 256 to reach position units, so the base of 2560 stands for
// 655360 before the skill share is added.
int32_t attack_range(void)
{
    uint16_t cls = ai.proficiency_class < 3 ? ai.proficiency_class : 2;
    return (int32_t)math2_fraction(1280, skilltranslate[cls]) + 2560;
}

// Looks at no more than the first 10 entries, whatever the stored count says; an identity listed
// twice counts twice.
uint32_t handled_entries(const VekCraft* c, uint16_t identity)
{
    uint32_t n = 0;
    uint32_t count = c->handled_count < 10 ? c->handled_count : 10;
    for (uint32_t i = 0; i < count; i++) {
        if (c->handled[i] == identity) {
            n++;
        }
    }
    return n;
}

const VekOrder* context_order(uint16_t k)
{
    return &fg_array[group_of_context()].orders[k < VEK_ORDERS ? k : 0];
}

}  // namespace

// Resets the script pointers only; the script bytes they point to are not restored.
void pai_resetplans(void)
{
    for (int32_t i = 0; i < PAI_PLANS; i++) {
        planptrs[i] = pai_defaultplans[i];
    }
    paiorder_installorders();
    _manvrfunctionptrs[0] = paiorder_nullorder;
    initmanvrfunctionptrs[0] = paiorder_nullorder;
    // The maneuver module fills entries 1-30; an entry it left would be the null
    // maneuver (nothing, never ends).
    for (int32_t i = 1; i < PAI_MANEUVERS; i++) {
        _manvrfunctionptrs[i] = paiorder_nullorder;
        initmanvrfunctionptrs[i] = paiorder_nullorder;
    }
    _manvrfunctionptrs[PAI_MANEUVERS] = nullptr;
    // Must follow the loop above, which would otherwise overwrite the installed maneuvers with the
    // null one.
    paiman_installmaneuvers();
}

// The result 0 means "not fired", so as an order it cannot cause a change of plan.
uint16_t paiorder_nullorder(void) { return 0; }

// Runs the craft's current maneuver as one step of the script; the maneuver's own result decides
// whether the plan changes. A maneuver number out of range runs entry 0, which does nothing.
uint16_t paiorder_updatecourseorder(void)
{
    uint8_t m = craftptr ? craftptr->maneuver : 0;
    _manvrfunctionptr = _manvrfunctionptrs[m < PAI_MANEUVERS ? m : 0];
    return _manvrfunctionptr ? _manvrfunctionptr() : 0;
}

void paiman_initmaneuver(void)
{
    if (!craftptr) {
        return;
    }
    // The counters and the pending push of the former maneuver are cleared before the new init
    // function runs, so that it can set its own values.
    craftptr->hits_taken = 0;
    craftptr->maneuver_stage = 0;
    craftptr->push[0] = craftptr->push[1] = craftptr->push[2] = 0;
    uint8_t m = craftptr->maneuver;
    initmanvrfunctionptr = initmanvrfunctionptrs[m < PAI_MANEUVERS ? m : 0];
    if (initmanvrfunctionptr) {
        initmanvrfunctionptr();
    }
}

void pai_updateplaneai(void)
{
    for (uint16_t slot = 0; slot < VEK_CRAFT_SLOTS; slot++) {
        const VekObject* o = &objects[slot];
        if (o->species == 0 || o->family != 0) {
            continue;
        }
        VekCraft* c = &crafts[slot];
        craftptr = c;
        // A craft is due once its countdown is below 1; states 3 and 4 get no AI at all.
        if (c->state == 3 || c->state == 4 || c->ai_countdown >= 1) {
            continue;
        }
        pai_setupcraftaivars(slot);
        pai_updatecraftplan();
        // Adding the period keeps the rhythm when a turn comes late: without a plan switch, a
        // countdown of -3 and a period of 20 give 17, not 20.
        c->ai_countdown = (int16_t)(c->ai_countdown + c->ai_period);
    }
}

void pai_setupcraftaivars(uint16_t slot)
{
    if (slot >= VEK_CRAFT_SLOTS) {
        return;
    }
    VekCraft* c = &crafts[slot];
    const VekObject* o = &objects[slot];
    ai.slot = slot;
    ai.craft = c;
    ai.leader_slot = c->leader;
    // A leader number outside the craft table, such as 255 for none, makes the craft its own
    // leader, so ai.leader is not null after this call.
    ai.leader = c->leader < VEK_CRAFT_SLOTS ? &crafts[c->leader] : c;
    ai.flight_group = o->flight_group;
    ai.order_index = c->order_index;
    create_getworldposition(slot, o->flight_group);
    ai.x = worldlocx;
    ai.y = worldlocy;
    ai.z = worldlocz;
    ai.proficiency_class = pai_getprof(c->proficiency);
    if (c->plan >= PAI_PLANS) {
        VekDiagnostics_Log(2, "[pai] setupcraftaivars: current_order=%u out of range for obj=%u (defaulting to nullplan)\n",
                           (unsigned)c->plan, (unsigned)slot);
        c->plan = 0;
    }
    uint8_t* script = script_of(c->plan);
    // Script layout: byte 0 is the target selector, byte 1 the maneuver, and from byte 2 on come
    // pairs of order and next plan, ended by order 0.
    ai.cursor = script + 2;
    ai.plan_maneuver = script[1];
    // These two last for one turn only; an order that relies on them needs them set earlier in the
    // same walk.
    ai.working_only = 0;
    ai.resume_plan = 0;
}

void pai_initplan(uint16_t slot)
{
    (void)slot;
    VekCraft* c = craftptr;
    if (!c) {
        return;
    }
    if (c->plan >= PAI_PLANS) {
        VekDiagnostics_Log(2, "[pai] initplan: current_order=%u out of range (defaulting to nullplan)\n",
                           (unsigned)c->plan);
        c->plan = 0;
    }
    const uint8_t* script = script_of(c->plan);
    // In both header bytes 255 means "keep": the craft goes on with the target or maneuver it has.
    // The target is set first, so the maneuver's init function already finds the new one.
    if (script[0] != 255) {
        c->target = selector_target(script[0], c);
        pai_settarget();
    }
    c->maneuver_timer = 0;
    if (script[1] != 255) {
        c->maneuver = script[1];
        paiman_initmaneuver();
    }
    c->threat = 255;
    c->ai_countdown = c->ai_period;
}

void pai_updatecraftplan(void)
{
    VekCraft* c = craftptr;
    if (!c || !ai.cursor) {
        return;
    }
    if (ai.slot == pstate.slot && c->base_plan == 20) {
        paifight_checkescortorder();
    }
    // For the pairs (7, 3) and (9, 0) followed by 0, order 7 runs first and switches to plan 3 if
    // it fires. Otherwise order 9 runs; its next plan 0 means no switch, whatever it returns. The
    // final 0 ends the walk.
    uint8_t* cursor = ai.cursor;
    uint8_t order = *cursor++;
    for (;;) {
        if (order == 0) {
            break;
        }
        PaiFunction f = order < PAI_ORDERS ? ordersfunctionptrs[order] : nullptr;
        // While an order runs, ai.cursor points at its next-plan byte.
        ai.cursor = cursor;
        uint16_t fired = f ? f() : 0;
        // The next-plan byte is read after the order ran: an order may rewrite it.
        uint8_t next = *cursor;
        if (fired != 0 && next != 0) {
            // The plan to resume has to be stored during this turn, since the setup cleared it;
            // left at 0 it leads to plan 0.
            if (next == PAI_NEXT_RESUME) {
                next = ai.resume_plan;
            }
            c->plan = next;
            // The context is set up again so that its cursor and maneuver belong to the new plan.
            // The walk then stops, and the new plan's orders wait for a later turn.
            pai_setupcraftaivars(ai.slot);
            pai_initplan(ai.slot);
            return;
        }
        order = cursor[1];
        cursor += 2;
    }
    ai.cursor = cursor;
}

uint16_t pai_aicompletioncheck(uint16_t base_plan, uint16_t k)
{
    const VekCraft* c = craftptr;
    if (!c || k >= VEK_ORDERS) {
        return 0;
    }
    const VekOrder* o = context_order(k);
    int32_t counter = c->order_progress[k];
    // The plan number decides what complete means: a progress counter reaching params[0] or
    // params[1] (both read as signed bytes), no present or future targets left, a waiting order's
    // result, or an expired wait timer. Other plans never complete here.
    switch (base_plan) {
    case 3: case 5: case 39: case 42: case 43: case 56:
        return counter >= (int8_t)o->params[0] ? 1 : 0;
    case 28: case 29: case 30: case 31: case 32: case 33: case 34: case 68:
        return counter >= (int8_t)o->params[1] ? 1 : 0;
    case 37: {
        // params[1] holds the flight group number plus 1, so 0 names no group and the order stays
        // incomplete.
        int32_t g = (int32_t)o->params[1] - 1;
        if (g < 0 || g >= VEK_FLIGHT_GROUPS) {
            return 0;
        }
        return counter >= fgstatus[g].tally[VEK_TALLY_TO_CREATE] ? 1 : 0;
    }
    case 7: case 8: case 19: case 62: case 63:
        return (paifight_scanfortargetsallgone(k) == 0 && paifight_checkforfuturetargets(k) == 0) ? 1 : 0;
    case 58:
        return paiorder_waitforkidsorder();
    case 59:
        return paiorder_waitforallcreateorder();
    case 66:
        return c->wait_timer == 0 ? 1 : 0;
    default:
        return 0;
    }
}

// Mode 1 joins the two conditions with "or", any other mode with "and".
bool pai_objectinset(uint16_t handle, uint16_t kind1, uint16_t value1, uint16_t mode, uint16_t kind2, uint16_t value2)
{
    bool a = score_objectmemberofgroup(handle, kind1, value1);
    bool b = score_objectmemberofgroup(handle, kind2, value2);
    return mode == 1 ? (a || b) : (a && b);
}

bool pai_groupinset(uint16_t fg, uint16_t kind1, uint16_t value1, uint16_t mode, uint16_t kind2, uint16_t value2)
{
    bool a = score_fgmemberofgroup(fg, kind1, value1);
    bool b = score_fgmemberofgroup(fg, kind2, value2);
    return mode == 1 ? (a || b) : (a && b);
}

// Only the top two bits count: below 0x8000 gives class 0, 0x8000 to 0xBFFF class 1, and from
// 0xC000 class 2. For example 0x9000 is class 1.
uint16_t pai_getprof(uint16_t proficiency)
{
    if ((proficiency & 0x8000) == 0) {
        return 0;
    }
    return proficiency < 0xC000 ? 1 : 2;
}

// The result is the lowest slot of a live craft in the group that follows no leader (255), or -1
// when there is none.
int16_t pai_searchformother(uint16_t group)
{
    for (int16_t s = 0; s < VEK_CRAFT_SLOTS; s++) {
        const VekCraft* c = &crafts[s];
        if (objects[s].species != 0 && c->state != 3 && c->state != 4 && objects[s].flight_group == group &&
            c->leader == 255) {
            return s;
        }
    }
    return -1;
}

uint16_t pai_worthytarget(uint16_t handle)
{
    if (handle == 255 || handle == 0xFFFF) {
        return 0;
    }
    if (handle < VEK_HANDLE_STATIC) {
        if (handle >= VEK_OBJECT_SLOTS || objects[handle].species == 0) {
            return 0;
        }
        if (handle >= VEK_CRAFT_SLOTS) {
            return 1;
        }
        const VekCraft* c = &crafts[handle];
        if ((c->maneuver == 21 && c->maneuver_stage != 0) || c->state == 1 || c->state == 3 || c->state == 4) {
            return 0;
        }
        // The player's craft skips the damage test but not the state test above; any other craft
        // stops being worthy once its damage exceeds its hull strength.
        if (handle == pstate.slot) {
            return 1;
        }
        return c->damage <= c->hull_strength ? 1 : 0;
    }
    if (handle < (int32_t)VEK_HANDLE_STATIC + (int32_t)VEK_STATIC_SLOTS) {
        return staticobjects[handle - VEK_HANDLE_STATIC].species != 0 ? 1 : 0;
    }
    return 0;
}

uint16_t pai_checktargetforattack(uint16_t unused, uint16_t handle, uint16_t wide)
{
    (void)unused;
    if (!pai_worthytarget(handle)) {
        return 0;
    }
    int32_t r = attack_range();
    if (wide != 0) {
        r += math2_fraction((uint16_t)r, 0x5555);
    }
    return pai_roughproximitycheck(handle, r * 256);
}

uint16_t pai_checkcombatarea(uint16_t handle)
{
    return pai_roughproximitycheck(handle, attack_range() * 256);
}

uint16_t pai_roughproximitycheck(uint16_t handle, int32_t range)
{
    int32_t d = 0;
    if (!distance_to(handle, &d)) {
        return 0;
    }
    // Stored even when the object is out of range, so callers can read the distance after either
    // answer.
    roughdistance = d;
    return d < range ? 1 : 0;
}

uint16_t pai_isobjectvalidtarget(uint16_t handle)
{
    const VekOrder* o = context_order(ai.order_index);
    const uint8_t* p = o->params;
    // Set A: bytes 6-10 (kind1, kind2, value1, value2, mode); set B: bytes 12-16 (kind1,
    // value1, kind2, value2, mode).
    if (pai_objectinset(handle, p[4], p[6], p[8], p[5], p[7])) {
        return 1;
    }
    return pai_objectinset(handle, p[10], p[11], p[14], p[12], p[13]) ? 1 : 0;
}

// Returns the handle of the nearest fitting craft or static object that nobody has claimed, or -1.
// An entry in this craft's own handled list is a claim, and so is another live craft on one of the
// listed plans that already targets the object.
int32_t pai_finddisabledingroup(uint16_t kind1, uint16_t value1, uint16_t mode, uint16_t kind2, uint16_t value2)
{
    uint32_t best = 0xFFFFFFFFu;
    int32_t result = -1;
    const VekCraft* me = craftptr ? craftptr : ai.craft;
    if (!me) {
        return -1;
    }
    uint16_t me_slot = ai.slot;
    for (uint16_t s = 0; s < VEK_CRAFT_SLOTS; s++) {
        const VekObject* o = &objects[s];
        if (o->species == 0 || !pai_objectinset(s, kind1, value1, mode, kind2, value2)) {
            continue;
        }
        const VekCraft* c = &crafts[s];
        bool ready;
        // Base plans below 3 and genus 5 are ready at once. Searchers on plans 31 and 32 insist on
        // systems 0; the others also accept a craft in maneuver 25 or 19.
        if (c->base_plan < 3 || o->genus == 5) {
            ready = true;
        } else if (me->base_plan == 31 || me->base_plan == 32) {
            ready = c->systems == 0;
        } else {
            ready = c->systems == 0 || c->maneuver == 25 || c->maneuver == 19;
        }
        if (!ready) {
            continue;
        }
        uint32_t claims = handled_entries(me, o->identity);
        for (uint16_t t = 0; t < VEK_CRAFT_SLOTS; t++) {
            if (t == me_slot || objects[t].species == 0) {
                continue;
            }
            uint8_t bp = crafts[t].base_plan;
            if (((bp >= 28 && bp <= 34) || bp == 68) && crafts[t].target == s) {
                claims++;
            }
        }
        if (claims != 0) {
            continue;
        }
        uint32_t d = (uint32_t)pai_roughdistance(o->pos[0] - ai.x, o->pos[1] - ai.y, o->pos[2] - ai.z);
        if (d < best) {
            best = d;
            result = s;
        }
    }
    for (uint16_t n = 0; n < VEK_STATIC_SLOTS; n++) {
        const VekStaticObject* st = &staticobjects[n];
        if (st->species == 0 || (species_table[st->species].flags & 0x02) == 0 ||
            !pai_groupinset(st->flight_group, kind1, value1, mode, kind2, value2)) {
            continue;
        }
        uint16_t handle = VekHandle_Static(n);
        uint32_t claims = handled_entries(me, st->identity);
        for (uint16_t t = 0; t < VEK_CRAFT_SLOTS; t++) {
            if (t == me_slot || objects[t].species == 0) {
                continue;
            }
            uint8_t bp = crafts[t].base_plan;
            // Plan 33 counts as a claim on craft above but not on static objects.
            bool boarding = (bp >= 28 && bp <= 32) || bp == 34 || bp == 68;
            if (boarding && crafts[t].target == handle) {
                claims++;
            }
        }
        if (claims != 0) {
            continue;
        }
        // Static positions are stored in steps of 256 position units. The best distance carries
        // over from the craft search, so a static object wins only when it is strictly nearer.
        uint32_t d = (uint32_t)pai_roughdistance(st->pos[0] * 256 - ai.x, st->pos[1] * 256 - ai.y,
                                                 st->pos[2] * 256 - ai.z);
        if (d < best) {
            best = d;
            result = handle;
        }
    }
    return result;
}

int32_t pai_checkfortargetstodisable(uint16_t k)
{
    const uint8_t* p = context_order(k)->params;
    // The second target set has priority here; the first is searched only when it yields nothing.
    int32_t r = pai_finddisabledingroup(p[10], p[11], p[14], p[12], p[13]);
    if (r == -1) {
        r = pai_finddisabledingroup(p[4], p[6], p[8], p[5], p[7]);
    }
    return r;
}

uint16_t pai_lookfordisableswitch(uint16_t k) { return pai_checkfortargetstodisable(k) != -1 ? 1 : 0; }

uint16_t pai_searchforcraftingroup(uint16_t kind1, uint16_t value1, uint16_t mode, uint16_t kind2, uint16_t value2)
{
    for (uint16_t s = 0; s < VEK_CRAFT_SLOTS; s++) {
        // With working_only set, craft with systems 0 and static objects with strength 0 are
        // passed over.
        if (objects[s].species != 0 && (ai.working_only == 0 || crafts[s].systems != 0) &&
            pai_objectinset(s, kind1, value1, mode, kind2, value2)) {
            return 1;
        }
    }
    for (uint16_t n = 0; n < VEK_STATIC_SLOTS; n++) {
        const VekStaticObject* st = &staticobjects[n];
        if (st->species != 0 && (ai.working_only == 0 || st->strength != 0) &&
            pai_groupinset(st->flight_group, kind1, value1, mode, kind2, value2)) {
            return 1;
        }
    }
    return 0;
}

// Stores where the target is now; the point does not follow a moving target until this is called
// again.
void pai_settarget(void)
{
    if (!craftptr) {
        return;
    }
    create_getworldposition(craftptr->target, group_of_context());
    craftptr->target_point[0] = worldlocx;
    craftptr->target_point[1] = worldlocy;
    craftptr->target_point[2] = worldlocz;
}

void pai_setformation(uint16_t leader_slot, uint8_t formation, uint8_t spacing)
{
    // The leader's record comes from the context, not from leader_slot, so ai must belong to the
    // same formation.
    if (ai.leader) {
        ai.leader->formation = formation;
        ai.leader->formation_spacing = spacing;
    }
    for (uint16_t s = 0; s < VEK_CRAFT_SLOTS; s++) {
        if (crafts[s].leader == leader_slot) {
            crafts[s].formation = formation;
            crafts[s].formation_spacing = spacing;
        }
    }
}

uint16_t pai_getcraftdoomedlevel(uint16_t slot)
{
    return slot < VEK_CRAFT_SLOTS ? crafts[slot].hull_strength : 0;
}

// Avoids a square root by adding half the smaller part to the larger, first for x and y, then with
// z. For (300, 400, 100): 400 + 150 = 550, then 550 + 50 = 600, where the true distance is about
// 510.
int32_t pai_roughdistance(int32_t dx, int32_t dy, int32_t dz)
{
    int32_t a = std::abs(dx);
    int32_t b = std::abs(dy);
    int32_t s = b < a ? a + (b >> 1) : (a >> 1) + b;
    int32_t c = std::abs(dz);
    return c < s ? s + (c >> 1) : (s >> 1) + c;
}

void pai_roughdistancebetween(uint16_t a, uint16_t b)
{
    create_getworldposition(a, group_of_context());
    // The first position must be copied, because the second lookup overwrites the same globals.
    int32_t ax = worldlocx, ay = worldlocy, az = worldlocz;
    create_getworldposition(b, group_of_context());
    roughdistance = pai_roughdistance(worldlocx - ax, worldlocy - ay, worldlocz - az);
}

// Looks both handles up with flight group 0, not the context's group, and passes the difference to
// trig2_ctop.
void pai_distancebetween(uint16_t from, uint16_t to)
{
    create_getworldposition(from, 0);
    int32_t ax = worldlocx, ay = worldlocy, az = worldlocz;
    create_getworldposition(to, 0);
    trig2_ctop(worldlocx - ax, worldlocy - ay, worldlocz - az);
}

void pai_targetdistance(void)
{
    if (!craftptr || ai.slot >= VEK_OBJECT_SLOTS) {
        return;
    }
    // Measures from the craft's live position to the stored target point, so the answer is as old
    // as the last pai_settarget.
    const VekObject* o = &objects[ai.slot];
    trig2_ctop(craftptr->target_point[0] - o->pos[0], craftptr->target_point[1] - o->pos[1],
               craftptr->target_point[2] - o->pos[2]);
}

void pai_RotateLocalVectorToWorldScratch(VekObject* object, int32_t x, int32_t y, int32_t z)
{
    pai_calcrotatedpoint(object, 0, 0, 0);  // rebuilds a dirty matrix
    const int16_t* m = object->matrix;
    // The product needs 64 bits, as a 16-bit part times a 32-bit length can overflow. Parts are
    // fractions of 32768: 16384 times 1000 gives 500.
    auto part = [](int16_t e, int32_t v) { return (int32_t)(((int64_t)e * v) >> 15); };
    // x goes with matrix elements 3 to 5, y with 6 to 8 and z with 0 to 2. The object's position
    // is not added.
    rotatedx = part(m[3], x) + part(m[6], y) + part(m[0], z);
    rotatedy = part(m[4], x) + part(m[7], y) + part(m[1], z);
    rotatedz = part(m[5], x) + part(m[8], y) + part(m[2], z);
}
