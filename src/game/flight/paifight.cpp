#include "game/flight/paifight.h"

#include "game/flight/collide.h"
#include "game/flight/create.h"
#include "game/flight/laser.h"
#include "game/flight/math2.h"
#include "game/flight/modelmesh.h"
#include "game/flight/pai.h"
#include "game/flight/projectile.h"
#include "game/flight/score.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_world.h"
#include "game/render/draw.h"
#include "services/vek_profile.h"

#include <cstdlib>

const int32_t frwdgunnerranges[3] = {24576, 32768, 40960};
const uint8_t frwdgunnerbursts[3] = {3, 4, 5};
int32_t shooterx, shootery, shooterz;
uint8_t escortfg;

namespace {

enum : int32_t {
    kGunReach = 0x10000,
    kEscortReach = 0x40000,
    kDefenceReach = 0x40000,
    kDefenceTooNear = 0x4000,
    kDefenceReload = 20,
    kAssignedReach = 0x50000,
    kDisableSpecies = 141,
    kTurret = 2,
    kHardpoints = 16,
    kHullComponents = 40,
};

uint16_t me(void) { return ai.slot < VEK_CRAFT_SLOTS ? ai.slot : 0; }
uint16_t cls(void) { return ai.proficiency_class < 3 ? ai.proficiency_class : 2; }
uint16_t group(void) { return ai.flight_group < VEK_FLIGHT_GROUPS ? ai.flight_group : 0; }
const VekOrder* order_at(uint16_t k) { return &fg_array[group()].orders[k < VEK_ORDERS ? k : 0]; }
uint16_t order_k(void) { return ai.order_index < VEK_ORDERS ? ai.order_index : 0; }
bool holds(uint16_t s) { return s < VEK_OBJECT_SLOTS && objects[s].species != 0; }
bool attacking(const VekCraft* c) { return c->maneuver == 11 || c->maneuver == 12 || c->maneuver == 23; }
bool attack_run(const VekCraft* c) { return c->maneuver == 12 || c->maneuver == 23; }
uint16_t angle_gap(uint16_t a, uint16_t b) { return (uint16_t)std::abs((int32_t)(int16_t)(uint16_t)(a - b)); }
uint16_t group_count(void)
{
    uint16_t n = mission_file_header.group_count;
    return n > VEK_FLIGHT_GROUPS ? (uint16_t)VEK_FLIGHT_GROUPS : n;
}

bool is_ignored(uint16_t handle)
{
    return objects[me()].flight_group == pstate.flight_group && handle == pstate.leave_alone;
}

// The combat-area and attacker-limit filters of the search flags.
bool passes_flags(uint16_t handle)
{
    if ((ai.search_flags & PAIFIGHT_FLAG_AREA) && !pai_checkcombatarea(handle)) return false;
    if ((ai.search_flags & PAIFIGHT_FLAG_ATTACKERS) && !paifight_countattackers(handle)) return false;
    return true;
}

uint32_t rough_from_me(uint16_t handle)
{
    pai_roughdistancebetween(me(), handle);
    return (uint32_t)roughdistance;
}

// The distance of a member search: from the craft, or with flag bit 5 the 3D rough
// distance from the reference point.
uint32_t search_distance(uint16_t handle)
{
    if (ai.search_flags & PAIFIGHT_FLAG_REFERENCE) {
        create_getworldposition(handle, (uint8_t)group());
        return (uint32_t)collide_roughdistance3d(worldlocx - ai.ref_x, worldlocy - ai.ref_y, worldlocz - ai.ref_z);
    }
    return rough_from_me(handle);
}

uint32_t from_shooter(uint16_t handle)
{
    create_getworldposition(handle, (uint8_t)group());
    return (uint32_t)collide_roughdistance3d(worldlocx - shooterx, worldlocy - shootery, worldlocz - shooterz);
}

bool static_target(int32_t n)
{
    const VekStaticObject* st = &staticobjects[n];
    return st->species != 0 && (species_table[st->species].flags & 0x02) != 0;
}

// The target class of a handle: 2 for a craft of genus 3-5, else 1.
uint8_t target_class(uint16_t handle)
{
    if (handle < VEK_CRAFT_SLOTS && objects[handle].genus >= 3 && objects[handle].genus <= 5) return 2;
    return 1;
}

uint16_t weight_of(uint8_t species)
{
    int32_t r = projectile_row(species);
    return r < 0 ? 0 : projectileweight[r];
}

// Homing projectiles on `target` (of `cls_wanted` when non-zero) and their weight.
int32_t homing_on(uint16_t target, uint8_t cls_wanted, uint32_t* weight)
{
    int32_t n = 0;
    for (uint16_t s = VEK_MOVER_FIRST_SLOT; s < VEK_MOVER_FIRST_SLOT + VEK_MOVER_SLOTS; ++s) {
        const VekObject* o = &objects[s];
        const VekMover* mv = &warheads[s - VEK_MOVER_FIRST_SLOT];
        if (o->species == 0 || mv->guidance == 0 || mv->target != target) continue;
        if (o->species < 137 || o->species > 160) continue;
        if (cls_wanted != 0 && projectile_warheadclass(o->species) != cls_wanted) continue;
        ++n;
        if (weight) *weight += weight_of(o->species);
    }
    return n;
}

uint16_t take_assigned(bool* fired)
{
    VekCraft* c = craftptr;
    uint16_t p = c->player_target;
    *fired = false;
    if (p == 251 || p == 255) return 0;
    if (pai_worthytarget(p)) {
        c->target = p;
        *fired = true;
        return 1;
    }
    c->player_target = 255;
    return 0;
}

// The launch point of hardpoint j of the craft into the shooter position.
void aim_from_hardpoint(uint16_t j)
{
    const VekCraft* c = craftptr;
    VekObject* o = &objects[me()];
    const VekSpec* k = &spec_data[c->spec < VEK_SPEC_COUNT ? c->spec : 0];
    pai_calcrotatedpoint(o, k->hardpoints[j].pos[0], k->hardpoints[j].pos[1], k->hardpoints[j].pos[2]);
    int32_t mul = (VekProfile_UsesVek98Logic() && o->species == 53) ? 2 : 1;
    shooterx = ai.x + rotatedx * mul;
    shootery = ai.y + rotatedy * mul;
    shooterz = ai.z + rotatedz * mul;
}

int32_t set_b_then_a(uint16_t k, int32_t (*search)(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t))
{
    const uint8_t* p = order_at(k)->params;
    int32_t r = search(p[10], p[11], p[14], p[12], p[13]);
    if (r == -1) r = search(p[4], p[6], p[8], p[5], p[7]);
    return r;
}

void set_working_only(uint8_t plan) { ai.working_only = plan == 19 ? 1 : 0; }

uint8_t leader_plan(uint16_t k)
{
    uint8_t code = order_at(k)->code;
    return code < PAI_ORDER_CODES ? ordersldr[code] : 0;
}

// A target taken from a group scan; the target point is resolved for the maneuvers.
uint16_t take(uint16_t handle)
{
    craftptr->target = handle;
    return 1;
}

uint16_t group_scan(uint16_t t)
{
    uint16_t start = (uint16_t)(t + craftptr->member);
    if (start > 31) start = 0;
    uint8_t g = objects[t].flight_group;
    uint8_t bp = craftptr->base_plan;
    for (uint16_t i = 0; i < VEK_CRAFT_SLOTS; ++i) {
        uint16_t s = (uint16_t)((start + i) % VEK_CRAFT_SLOTS);
        if (objects[s].species == 0 || objects[s].flight_group != g) continue;
        if (ai.working_only && crafts[s].systems == 0) continue;
        if (is_ignored(s)) continue;
        if (!pai_checktargetforattack(0, s, 1)) continue;
        if ((bp == 7 || bp == 19) && !pai_isobjectvalidtarget(s)) continue;
        return take(s);
    }
    return 0;
}

uint16_t static_scan(int32_t start, uint8_t g)
{
    for (int32_t i = 0; i < VEK_STATIC_SLOTS; ++i) {
        int32_t n = (start + i) % VEK_STATIC_SLOTS;
        const VekStaticObject* st = &staticobjects[n];
        uint16_t h = VekHandle_Static(n);
        if (ai.working_only && st->strength == 0) continue;
        if (is_ignored(h) || st->species == 0 || st->flight_group != g) continue;
        if (!pai_checktargetforattack(0, h, 1) || !pai_isobjectvalidtarget(h)) continue;
        return take(h);
    }
    return 0;
}

uint16_t player_opponents(void)
{
    int32_t found = -1;
    uint8_t ps = objects[pstate.slot < VEK_CRAFT_SLOTS ? pstate.slot : 0].side;
    for (uint16_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
        if (objects[s].species == 0 || is_ignored(s) || crafts[s].threat != pstate.slot) continue;
        if (objects[s].side == ps) continue;
        if (ai.working_only && crafts[s].systems == 0) continue;
        found = s;
    }
    return found < 0 ? 0 : group_scan((uint16_t)found);
}

}  // namespace

uint16_t paifight_countattackers(uint16_t handle)
{
    int32_t count = 0;
    for (uint16_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
        if (s == handle || objects[s].species == 0) continue;
        if (crafts[s].target == handle && attacking(&crafts[s])) ++count;
    }
    int32_t limit = 2;
    if (handle < VEK_CRAFT_SLOTS) {
        uint8_t genus = objects[handle].genus;
        if (genus == 4 || genus == 5) limit = 6;
        else if (genus == 3) limit = 4;
        else limit = objects[handle].side == playerside ? 3 : 2;
        if (handle == pstate.slot && mission.difficulty < 3) limit = mission.difficulty + 2;
    }
    if (objects[me()].flight_group == pstate.flight_group && handle == pstate.leave_alone) return 0;
    return count < limit ? 1 : 0;
}

int32_t paifight_findtargetingroup(uint16_t kind1, uint16_t value1, uint16_t mode, uint16_t kind2, uint16_t value2)
{
    uint32_t best = 0xFFFFFFFFu;
    int32_t result = -1;
    const uint8_t my_group = objects[me()].flight_group;
    const uint8_t my_side = objects[me()].side;
    for (uint16_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
        const VekObject* o = &objects[s];
        if (o->species == 0 || o->flight_group == my_group) continue;
        if (!pai_objectinset(s, kind1, value1, mode, kind2, value2) || !pai_worthytarget(s)) continue;
        if (ai.working_only && (crafts[s].systems == 0 || (crafts[s].captured_by != 0 && o->side == my_side))) continue;
        if (!passes_flags(s)) continue;
        uint32_t d = search_distance(s);
        if (d < best) {
            best = d;
            result = s;
        }
    }
    for (int32_t n = 0; n < VEK_STATIC_SLOTS; ++n) {
        uint16_t h = VekHandle_Static(n);
        if (!static_target(n) || !pai_objectinset(h, kind1, value1, mode, kind2, value2) || !pai_worthytarget(h)) continue;
        if (!passes_flags(h)) continue;
        uint32_t d = rough_from_me(h);
        if (d < best) {
            best = d;
            result = h;
        }
    }
    return result;
}

int32_t paifight_findescorterofgroup(uint16_t kind1, uint16_t value1, uint16_t mode, uint16_t kind2, uint16_t value2)
{
    uint32_t best = 0xFFFFFFFFu;
    int32_t result = -1;
    uint16_t n = group_count();
    for (uint16_t g = 0; g < n; ++g) {
        if (!pai_groupinset(g, kind1, value1, mode, kind2, value2)) continue;
        for (uint16_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
            if (objects[s].species == 0 || crafts[s].base_plan != 20 || crafts[s].escorted_group != g) continue;
            if (!pai_worthytarget(s) || !passes_flags(s)) continue;
            uint32_t d = rough_from_me(s);
            if (d < best) {
                best = d;
                result = s;
            }
        }
    }
    if (result >= 0) craftptr->target = (uint16_t)result;
    return result;
}

int32_t paifight_findattackedtargetingroup(uint16_t kind1, uint16_t value1, uint16_t mode, uint16_t kind2,
                                           uint16_t value2)
{
    uint32_t best = 0xFFFFFFFFu;
    int32_t result = -1;
    for (uint16_t i = 0; i < VEK_CRAFT_SLOTS; ++i) {
        if (objects[i].species == 0 || crafts[i].attacked == 0) continue;
        if (!pai_objectinset(i, kind1, value1, mode, kind2, value2)) continue;
        for (uint16_t j = 0; j < VEK_CRAFT_SLOTS; ++j) {
            if (objects[j].species == 0) continue;
            bool attacker = attacking(&crafts[j]) && crafts[j].target == i;
            if (!attacker && !(j == pstate.slot && (crafts[i].attacked & 0x80))) continue;
            if (!pai_worthytarget(j) || !passes_flags(j)) continue;
            uint32_t d = search_distance(j);
            if ((ai.search_flags & PAIFIGHT_FLAG_WITHIN) && d > (uint32_t)kGunReach) continue;
            if (d < best) {
                best = d;
                result = j;
            }
        }
    }
    return result;
}

int32_t paifight_findgunnertargetingroup(uint16_t kind1, uint16_t value1, uint16_t mode, uint16_t kind2,
                                         uint16_t value2)
{
    uint32_t best = 0xFFFFFFFFu;
    int32_t result = -1;
    for (uint16_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
        if (objects[s].species == 0 || !pai_objectinset(s, kind1, value1, mode, kind2, value2)) continue;
        if (ai.working_only && crafts[s].systems == 0) continue;
        if (!pai_worthytarget(s)) continue;
        uint32_t d = from_shooter(s);
        if (d < best) {
            best = d;
            result = s;
        }
    }
    for (int32_t n = 0; n < VEK_STATIC_SLOTS; ++n) {
        uint16_t h = VekHandle_Static(n);
        if (!static_target(n) || !pai_objectinset(h, kind1, value1, mode, kind2, value2) || !pai_worthytarget(h)) continue;
        if (!passes_flags(h)) continue;
        uint32_t d = from_shooter(h);
        if (d < best) {
            best = d;
            result = h;
        }
    }
    return best <= (uint32_t)kGunReach ? result : -1;
}

int32_t paifight_searchforclosestingroup(uint16_t kind1, uint16_t value1, uint16_t mode, uint16_t kind2,
                                         uint16_t value2)
{
    uint32_t best = 0xFFFFFFFFu;
    int32_t result = -1;
    uint16_t n = group_count();
    for (uint16_t g = 0; g < n; ++g) {
        if (!pai_groupinset(g, kind1, value1, mode, kind2, value2)) continue;
        for (uint16_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
            if (objects[s].species == 0 || objects[s].flight_group != g) continue;
            uint32_t d = rough_from_me(s);
            if (d < best) {
                best = d;
                result = s;
                escortfg = (uint8_t)g;
            }
        }
        for (int32_t m = 0; m < VEK_STATIC_SLOTS; ++m) {
            if (staticobjects[m].species == 0 || staticobjects[m].flight_group != g) continue;
            uint16_t h = VekHandle_Static(m);
            uint32_t d = rough_from_me(h);
            if (d < best) {
                best = d;
                result = h;
                escortfg = (uint8_t)g;
            }
        }
    }
    return result;
}

uint16_t paifight_futuretargets(uint16_t kind1, uint16_t value1, uint16_t mode, uint16_t kind2, uint16_t value2)
{
    uint16_t n = group_count();
    for (uint16_t g = 0; g < n; ++g) {
        if (!score_grouppresent(g) || !pai_groupinset(g, kind1, value1, mode, kind2, value2)) continue;
        if (fgstatus[g].created == 0 || fgstatus[g].waves_left != 0) return 1;
    }
    return 0;
}

int32_t paifight_checkfortargets(uint16_t k) { return set_b_then_a(k, paifight_findtargetingroup); }
int32_t paifight_checkforescortertargets(uint16_t k) { return set_b_then_a(k, paifight_findescorterofgroup); }
int32_t paifight_checkforattackedtargets(uint16_t k) { return set_b_then_a(k, paifight_findattackedtargetingroup); }

uint16_t paifight_checkforfuturetargets(uint16_t k)
{
    const uint8_t* p = order_at(k)->params;
    if (paifight_futuretargets(p[10], p[11], p[14], p[12], p[13])) return 1;
    return paifight_futuretargets(p[4], p[6], p[8], p[5], p[7]);
}

uint16_t paifight_scanfortargetswitch(uint16_t k)
{
    ai.search_flags = 7;
    uint8_t p = leader_plan(k);
    set_working_only(p);
    int32_t r;
    if (p == 7 || p == 19) r = paifight_checkfortargets(k);
    else if (p == 8) r = paifight_checkforescortertargets(k);
    else r = paifight_checkforattackedtargets(k);
    return r != -1 ? 1 : 0;
}

uint16_t paifight_scanfortargetsallgone(uint16_t k)
{
    ai.search_flags = 2;
    uint8_t p = leader_plan(k);
    set_working_only(p);
    int32_t r;
    if (p == 8) r = paifight_checkforescortertargets(k);
    else if (p == 9) r = paifight_checkforattackedtargets(k);
    else r = paifight_checkfortargets(k);
    return r != -1 ? 1 : 0;
}

uint16_t paifight_gethullcomponent(uint16_t slot)
{
    if (slot >= VEK_CRAFT_SLOTS) return 0;
    uint8_t species = objects[slot].species;
    uint16_t list[kHullComponents];
    uint16_t n = 0;
    if (VekProfile_UsesVek98Logic()) {
        int32_t count = modelmesh_getcount(species);
        for (int32_t i = 0; i < count && n < kHullComponents; ++i) {
            int32_t t = modelmesh_gettype(species, i);
            if (t == 1 || t == 3) list[n++] = (uint16_t)i;
        }
    } else if (draw_Lockshipfileptrs(species) != 0 && objectblockptr && componentblockptr) {
        int32_t count = objectblockptr[28];
        for (int32_t i = 0; i < count && n < kHullComponents; ++i) {
            const uint8_t* b = componentblockptr + 64 * i;
            uint16_t t = (uint16_t)(b[0] | (b[1] << 8));
            if (t == 1 || t == 3) list[n++] = (uint16_t)i;
        }
    }
    return n == 0 ? 0 : list[create_maxrandom(n)];
}

uint16_t paifight_fightershootorder(void)
{
    VekCraft* c = craftptr;
    if (c->systems == 0) return 0;
    uint16_t t = c->target;
    if (!pai_worthytarget(t)) {
        c->fire_mode[0] = c->fire_mode[1] = 0;
        return 0;
    }
    const VekObject* o = &objects[me()];
    int32_t r = frwdgunnerranges[cls()];
    if (t < VEK_OBJECT_SLOTS) {
        uint16_t h = angle_gap(objects[t].heading, o->heading);
        if (h < 0x2000) r -= 0x4000;
        else if (h < 0x5000) r -= 0x2000;
    }
    pai_distancebetween(me(), t);
    int32_t d = trig2_polardistance;
    uint16_t a = angle_gap(trig2_xyangle, o->heading);
    uint16_t b = angle_gap(trig2_zangle, c->work_pitch);
    if (a < 0x800 && b < 0x800 && d < r) {
        uint8_t p = d < 0x2000 ? 3 : d < 0x4000 ? 2 : 1;
        const VekSpec* k = &spec_data[c->spec < VEK_SPEC_COUNT ? c->spec : 0];
        for (int32_t s = 0; s < 2; ++s) {
            // Only the craft's laser systems: a gunner bank is the turrets' own.
            bool system = c->laser_type[s] != 0 && k->laser_arrangement[s] != 2;
            bool disabling = c->laser_type[s] == kDisableSpecies;
            c->fire_mode[s] = (system && disabling == (c->base_plan == 19)) ? p : 0;
            c->burst_left[s] = frwdgunnerbursts[cls()];
        }
    } else {
        c->fire_mode[0] = c->fire_mode[1] = 0;
        c->burst_left[0] = c->burst_left[1] = 0;
    }
    if (t >= VEK_CRAFT_SLOTS) return 0;
    uint8_t tc = target_class(t);
    if (c->base_plan == 19) {
        const VekCraft* tg = &crafts[t];
        uint32_t need = (uint32_t)(tg->damage / 4) + (uint32_t)(int32_t)tg->shield[0];
        uint32_t supply = 0;
        for (int32_t s = 0; s < 2 && s < c->warhead_banks; ++s) {
            if (projectile_warheadclass(c->warhead_species[s]) != tc) continue;
            uint32_t w = weight_of(c->warhead_species[s]);
            uint8_t g = objects[t].genus;
            if (g == 4 || g == 5) w /= 16;
            else if (g == 3) w /= 4;
            supply += w;
        }
        homing_on(t, 0, &supply);
        if (supply >= need) return 0;
    }
    int32_t on = homing_on(t, tc, nullptr);
    if (on >= (tc == 2 ? 6 : 2) || c->maneuver != 23 || c->weapons_hold != 0 || (c->beam_effects & 0x02) ||
        c->attack_warheads >= tc) {
        return 0;
    }
    if (a < 0x300 && b < 0x300 && d < (tc == 2 ? 203610 : 101805)) {
        int32_t lock = c->lock_timer + math2_fraction((uint16_t)c->ai_period, 0xC000);
        c->lock_timer = (int16_t)(lock > 0x7FFF ? 0x7FFF : lock);
        if (c->lock_timer >= (int32_t)(cls() + 1) * 472 && c->warhead_banks != 0) {
            const VekSpec* k = &spec_data[c->spec < VEK_SPEC_COUNT ? c->spec : 0];
            for (uint16_t s = 0; s < 2 && s < c->warhead_banks; ++s) {
                if (c->warhead_cooldown[s] != 0 || projectile_warheadclass(c->warhead_species[s]) != tc) continue;
                uint8_t h = k->warhead_first[s];
                bool second_fuller = h + 1 < 16 && c->hardpoints[h].count < c->hardpoints[h + 1].count;
                c->launcher[s] = second_fuller ? 129 : 1;
                c->target_component = paifight_gethullcomponent(t);
                laser_firerocketsystem(me(), s);
                c->attack_warheads = (uint8_t)(c->attack_warheads + 1);
                if (objects[t].genus <= 1) c->lock_timer = 0;
            }
        }
    } else {
        int32_t lock = c->lock_timer - c->ai_period;
        c->lock_timer = (int16_t)(lock < 0 ? 0 : lock);
    }
    return 0;
}

uint16_t paifight_gunnerselfdefenseorder(void)
{
    VekCraft* c = craftptr;
    for (int32_t j = 0; j < kHardpoints; ++j) {
        VekHardpoint* hp = &c->hardpoints[j];
        if (hp->weapon != kTurret) continue;
        hp->count = 0;
        hp->link = 0xFFFF;
        if (c->state == 3 || c->systems == 0 || c->weapons_hold != 0) continue;
        aim_from_hardpoint((uint16_t)j);
        uint16_t t = c->threat;
        if (t != 255 && !pai_worthytarget(t)) {
            c->threat = 255;
        } else if (t != 255 && from_shooter(t) <= (uint32_t)kGunReach) {
            bool skip = (c->base_plan == 35 && t == c->target) ||
                        (c->base_plan == 19 && t == c->target && t < VEK_CRAFT_SLOTS && crafts[t].shield[0] == 0);
            if (!skip) {
                hp->link = t;
                continue;
            }
        }
        uint32_t best = 0xFFFFFFFFu;
        int32_t pick = -1;
        for (uint16_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
            if (objects[s].species == 0 || crafts[s].target != me() || !attack_run(&crafts[s])) continue;
            if (!pai_worthytarget(s)) continue;
            uint32_t d = from_shooter(s);
            if (d < best) {
                best = d;
                pick = s;
            }
        }
        if (pick >= 0 && best <= (uint32_t)kGunReach) hp->link = (uint16_t)pick;
    }
    return 0;
}

uint16_t paifight_gunneroffenseorder(void)
{
    VekCraft* c = craftptr;
    if (c->state == 3 || c->systems == 0) return 0;
    ai.search_flags = PAIFIGHT_FLAG_WITHIN | PAIFIGHT_FLAG_REFERENCE;
    ai.working_only = 0;
    uint8_t bp = c->base_plan;
    for (int32_t j = 0; j < kHardpoints; ++j) {
        VekHardpoint* hp = &c->hardpoints[j];
        if (hp->weapon != kTurret || hp->link != 0xFFFF) continue;
        aim_from_hardpoint((uint16_t)j);
        ai.ref_x = shooterx;
        ai.ref_y = shootery;
        ai.ref_z = shooterz;
        int32_t t;
        if (bp == 60 || bp == 61) {
            t = paifight_checkforattackedtargets(order_k());
        } else {
            ai.working_only = (bp == 19 || bp == 63) ? 1 : 0;
            const uint8_t* p = order_at(order_k())->params;
            t = paifight_findgunnertargetingroup(p[10], p[11], p[14], p[12], p[13]);
        }
        if (t >= 0) hp->link = (uint16_t)t;
        if (bp == 19 || bp == 63) hp->count = 1;
    }
    return 0;
}

uint16_t paifight_missiledefenseorder(void)
{
    VekCraft* c = craftptr;
    if (c->state == 3 || c->systems == 0 || c->weapons_hold != 0 || c->warhead_banks == 0) return 0;
    const VekSpec* k = &spec_data[c->spec < VEK_SPEC_COUNT ? c->spec : 0];
    for (int32_t i = 0; i < 2 && i < c->warhead_banks; ++i) {
        for (int32_t j = k->warhead_first[i]; j <= k->warhead_last[i] && j < 16; ++j) {
            VekHardpoint* hp = &c->hardpoints[j];
            uint8_t comp = k->hardpoints[j].component;
            if (comp < 40 && c->component_state[comp] != 0) continue;
            if ((hp->weapon != 144 && hp->weapon != 149) || hp->count == 0) continue;
            if (hp->reload > 0) {
                --hp->reload;
                continue;
            }
            hp->link = 0xFFFF;
            aim_from_hardpoint((uint16_t)j);
            uint32_t best = kDefenceReach;
            int32_t pick = -1;
            for (uint16_t s = VEK_MOVER_FIRST_SLOT; s < VEK_MOVER_FIRST_SLOT + VEK_MOVER_SLOTS; ++s) {
                const VekMover* mv = &warheads[s - VEK_MOVER_FIRST_SLOT];
                if (objects[s].species == 0 || mv->guidance == 0 || mv->target != me()) continue;
                bool taken = false;
                for (uint16_t q = VEK_MOVER_FIRST_SLOT; q < VEK_MOVER_FIRST_SLOT + VEK_MOVER_SLOTS && !taken; ++q) {
                    const VekMover* mq = &warheads[q - VEK_MOVER_FIRST_SLOT];
                    taken = q != s && objects[q].species != 0 && mq->guidance > 4 && mq->target == s;
                }
                if (taken) continue;
                uint32_t d = from_shooter(s);
                if (d > (uint32_t)kDefenceTooNear && d < best) {
                    best = d;
                    pick = s;
                }
            }
            if (pick < 0) {
                best = kDefenceReach;
                for (uint16_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
                    if (objects[s].species == 0) continue;
                    bool foe = (crafts[s].target == me() && attack_run(&crafts[s])) || s == c->threat;
                    if (!foe || !pai_worthytarget(s) || homing_on(s, 0, nullptr) >= 2) continue;
                    uint32_t d = from_shooter(s);
                    if (d < best) {
                        best = d;
                        pick = s;
                    }
                }
            }
            if (pick < 0) continue;
            hp->link = (uint16_t)pick;
            uint16_t saved = c->target;
            c->target = (uint16_t)pick;
            c->target_component = paifight_gethullcomponent((uint16_t)pick);
            int16_t p = laser_firemissile(me(), (uint16_t)j, hp->weapon, 0xFFFF);
            if (p >= 0) {
                warheads[p].guidance = (uint8_t)(3 + (math2_getrandom() & 3));
                hp->reload = kDefenceReload;
            }
            c->target = saved;
        }
    }
    return 0;
}

uint16_t paifight_scanfortargetorder(void)
{
    VekCraft* c = craftptr;
    if (c->maneuver != ai.plan_maneuver) return 0;
    bool fired = false;
    take_assigned(&fired);
    if (fired) return 1;
    ai.search_flags = 7;
    set_working_only(c->base_plan);
    int32_t t;
    if (c->base_plan == 7 || c->base_plan == 19) t = paifight_checkfortargets(order_k());
    else if (c->base_plan == 8) t = paifight_checkforescortertargets(order_k());
    else t = paifight_checkforattackedtargets(order_k());
    if (t < 0) return 0;
    c->target = (uint16_t)t;
    return 1;
}

uint16_t paifight_coverleaderorder(void)
{
    VekCraft* c = craftptr;
    uint16_t ls = ai.leader_slot < VEK_CRAFT_SLOTS ? ai.leader_slot : me();
    const VekCraft* l = &crafts[ls];
    uint16_t t = l->threat;
    if (t != 255 && holds(t) && l->state == 0 && objects[t].genus <= 1 && !is_ignored(t)) {
        c->target = t;
        return 1;
    }
    if (c->base_plan != 7) return 0;
    for (uint16_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
        if (objects[s].species == 0 || objects[s].genus > 1 || is_ignored(s) || crafts[s].target != ls) continue;
        if (ls == pstate.slot && crafts[s].base_plan == 28) continue;
        c->target = s;
        return 1;
    }
    return 0;
}

uint16_t paifight_followleadatkorder(void)
{
    VekCraft* c = craftptr;
    set_working_only(c->base_plan);
    uint16_t ls = ai.leader_slot < VEK_CRAFT_SLOTS ? ai.leader_slot : me();
    const VekCraft* l = &crafts[ls];
    bool player_leads = ls == pstate.slot;
    if (!attack_run(l) && !player_leads) return 0;
    uint16_t p = c->player_target;
    if (p != 251 && p != 255) {
        if (pai_worthytarget(p)) {
            if (player_leads && (int32_t)rough_from_me(p) > kAssignedReach) return 0;
            c->target = p;
            return 1;
        }
        c->player_target = 255;
    }
    if (player_leads) return player_opponents();
    uint16_t t = l->target;
    if (t == 255) return 0;
    if (t < VEK_CRAFT_SLOTS) return objects[t].species != 0 ? group_scan(t) : 0;
    if (t >= VEK_HANDLE_STATIC && t < (int32_t)VEK_HANDLE_STATIC + VEK_STATIC_SLOTS) {
        int32_t n = t - VEK_HANDLE_STATIC;
        return static_scan((n + 1) % VEK_STATIC_SLOTS, staticobjects[n].flight_group);
    }
    return 0;
}

uint16_t paifight_checkescortorder(void)
{
    VekCraft* c = craftptr;
    c->escorted_group = 255;
    if (set_b_then_a(order_k(), paifight_searchforclosestingroup) != -1) c->escorted_group = escortfg;
    return 0;
}

uint16_t paifight_escorttargetorder(void)
{
    VekCraft* c = craftptr;
    if (c->maneuver != ai.plan_maneuver) return 0;
    bool fired = false;
    take_assigned(&fired);
    if (fired) return 1;
    bool any = order_at(order_k())->params[1] != 0;
    uint16_t eg = c->escorted_group;
    uint32_t best = kEscortReach;
    int32_t pick = -1;
    for (uint16_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
        if (s == me() || objects[s].species == 0) continue;
        bool player_side = s == pstate.slot ||
                           (objects[s].flight_group == pstate.flight_group && crafts[s].leader != 255);
        bool candidate;
        if (any && player_side) {
            candidate = true;
        } else {
            uint16_t t = crafts[s].target;
            if (t < VEK_CRAFT_SLOTS) {
                candidate = objects[t].species != 0 && objects[t].flight_group == eg;
            } else if (t >= VEK_HANDLE_STATIC && t < (int32_t)VEK_HANDLE_STATIC + VEK_STATIC_SLOTS) {
                const VekStaticObject* st = &staticobjects[t - VEK_HANDLE_STATIC];
                candidate = st->species != 0 && st->flight_group == eg;
            } else {
                candidate = false;
            }
        }
        if (!candidate || !paifight_countattackers(s)) continue;
        uint32_t d = rough_from_me(s);
        if (d < best) {
            best = d;
            pick = s;
        }
    }
    if (pick < 0) return 0;
    c->target = (uint16_t)pick;
    return 1;
}
