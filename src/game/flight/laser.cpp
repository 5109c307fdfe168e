/*
 * Runs the weapons of the craft: warhead lock, beam, shield and laser energy, firing, and the
 * steering of homing projectiles. laser_weaponsfire is the per-frame pass and works in a fixed
 * order, so a jam set by the beam step already holds back the firing step. The player's shots come
 * in through laser_fireplayerweapon, other craft fire from the pass itself, and both ways end in
 * laser_createprojectile. That fills an object slot and the warheads entry at the same offset from
 * VEK_MOVER_FIRST_SLOT, which laser_homeprojectile later reads. Cooldowns and timers count in game
 * ticks.
 */
#include "game/flight/laser.h"

#include "game/cockpit/msg.h"
#include "game/cockpit/user.h"
#include "game/flight/collide.h"
#include "game/flight/create.h"
#include "game/flight/math2.h"
#include "game/flight/modelmesh.h"
#include "game/flight/pai.h"
#include "game/flight/projectile.h"
#include "game/flight/staticobj.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_craft_systems.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_sound_state.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_flight_timing_state.h"
#include "game/flight/vek_world.h"
#include "game/render/draw.h"
#include "game/render/fview.h"
#include "game/sound/fsfx.h"
#include "services/vek_profile.h"
#include "services/vek_snapshot.h"

uint8_t laser_beamon;

namespace {

enum : uint16_t {
    BOOST_OFF = 0xFFFF,
};

// Null for a craft whose spec index lies outside the table, so callers have to test the result.
const VekSpec* spec_of(const VekCraft* c) { return c->spec < VEK_SPEC_COUNT ? &spec_data[c->spec] : nullptr; }

bool is_player(uint16_t slot) { return slot == pstate.slot; }

bool craft_present(uint16_t slot)
{
    const VekObject* o = &objects[slot];
    return o->species != 0 && o->family == 0 && crafts[slot].state != 3 && crafts[slot].state != 4;
}

void radio(uint16_t number, uint16_t a0, uint16_t a1)
{
    argtable[0] = a0;
    argtable[1] = a1;
    msg_messageprintf(number);
}

// Calls fn(hardpoint) for every hardpoint of the craft's laser banks.
template <class F>
void each_laser_hardpoint(const VekCraft* c, const VekSpec* k, F fn)
{
    // The hardpoint range includes its last entry, and banks of type 0 are skipped. The test
    // against 16 keeps h inside the craft's hardpoint array.
    if (!k) return;
    for (int32_t b = 0; b < 2; ++b) {
        if (c->laser_type[b] == 0) continue;
        for (int32_t h = k->laser_first[b]; h <= k->laser_last[b] && h < 16; ++h) fn(h);
    }
}

// A frame rate of 0 becomes 1, since laser_homeprojectile divides by it.
uint16_t rate_divisor(void) { return framerate != 0 ? framerate : 1; }

// ---- Step 1: the player's warhead lock ----
void update_lock(void)
{
    if (!pstate.warheads_selected || pstate.slot >= VEK_CRAFT_SLOTS) return;
    VekCraft* c = &crafts[pstate.slot];
    const VekSpec* k = spec_of(c);
    const uint8_t h = k ? k->warhead_first[pstate.warhead_bank & 1] : 0;
    // A warhead bank is a pair, h and h + 1, so h has to stay below 15. One loaded launcher of the
    // two is enough.
    const bool loaded = h < 15 && (c->hardpoints[h].count != 0 || c->hardpoints[h + 1].count != 0);
    if (!loaded || pstate.target == VEK_HANDLE_NONE) {
        pstate.lock_state = 0;
        c->lock_timer = 0;
        return;
    }
    // Has to run right before the range test, which reads its result from trig2_polardistance.
    pai_distancebetween(pstate.slot, pstate.target);
    int32_t range = LASER_LOCK_RANGE;
    if (pstate.target < VEK_CRAFT_SLOTS && objects[pstate.target].genus >= 3 && objects[pstate.target].genus <= 5) {
        range = LASER_LOCK_RANGE_LARGE;
    }
    if (trig2_polardistance <= range && user_targetincross(pstate.target, 1)) {
        // Time on target adds up and is capped to fit the 16-bit field. State 1 means the lock is
        // building and 2 that the needed time is reached; laser_firemissile turns the same timer
        // into guidance.
        int32_t t = c->lock_timer + frameticks;
        c->lock_timer = (int16_t)(t > 0x7FFF ? 0x7FFF : t);
        const int32_t need = objects[pstate.slot].species == 12 ? LASER_LOCK_TICKS_FAST : LASER_LOCK_TICKS;
        pstate.lock_state = c->lock_timer >= need ? 2 : 1;
    } else {
        // Off target the state drops to 0 at once, but the time drains only as fast as it was
        // gained. After 300 ticks on and 100 off, the lock resumes from 200.
        int32_t t = c->lock_timer - frameticks;
        c->lock_timer = (int16_t)(t < 0 ? 0 : t);
        pstate.lock_state = 0;
    }
}

// ---- Step 2: the player's beam ----
void update_beam(void)
{
    if (pstate.slot >= VEK_CRAFT_SLOTS) return;
    VekCraft* pc = &crafts[pstate.slot];
    const bool on = (pc->systems & VEK_SYSTEM_BEAM) && laser_beamon && pc->beam_charge > 0 && pc->beam != 0;
    if (!on) {
        // bluetarget still holding a craft means the beam was hitting something, so the sound is
        // stopped once and not again every frame.
        if (bluetarget != 0xFFFF) fsfx_triggerbeamsfx(0);
        bluetarget = 0xFFFF;
        return;
    }
    // The charge drains by the clock, whether or not the beam finds a craft.
    if (timers[LASER_TIMER_BEAM] <= 0) {
        timers[LASER_TIMER_BEAM] = LASER_BEAM_TICKS;
        int32_t v = pc->beam_charge - LASER_BEAM_DRAIN;
        pc->beam_charge = (int16_t)(v < 0 ? 0 : v);
    }
    const VekObject* p = &objects[pstate.slot];
    int32_t best = -1;
    // Starting from the beam's range lets one comparison do both jobs: a craft out of reach is
    // never taken, and of two equally near the lower slot wins.
    uint32_t best_d = LASER_BEAM_RANGE;
    for (uint16_t slot = 0; slot < VEK_CRAFT_SLOTS; ++slot) {
        if (slot == pstate.slot) continue;
        // Clears the low effect bits before the search, so that only the craft chosen below gets
        // one set in this pass.
        crafts[slot].beam_effects &= 0x80;
        const VekObject* o = &objects[slot];
        if (o->species == 0 || !(species_table[o->species].flags & 1)) continue;
        if (!user_targetincross(slot, 0)) continue;
        uint32_t d = (uint32_t)collide_roughdistance3d(o->pos[0] - p->pos[0], o->pos[1] - p->pos[1], o->pos[2] - p->pos[2]);
        if (d < best_d) {
            best_d = d;
            best = slot;
        }
    }
    bluetarget = best < 0 ? 0xFFFF : (uint16_t)best;
    // Beam type 2 sets bit 2, which stops the craft from firing and cooling in laser_weaponsfire.
    // Other types set bit 1.
    if (best >= 0) crafts[best].beam_effects |= pc->beam == 2 ? 2 : 1;
    fsfx_triggerbeamsfx(1);
}

// ---- Step 3: the once-a-second energy budget ----
void computer_settings(VekCraft* c, const VekSpec* k)
{
    if (c->fittedsystems & VEK_SYSTEM_SHIELDS) {
        const int32_t two = 2 * (int32_t)k->shield_strength;
        const int16_t s0 = c->shield[0];
        // A recharge setting of 2 is neutral in energy_tick, so a first shield at twice the spec
        // strength or more stops drawing, and 3 and 4 charge it faster the weaker it is.
        if (s0 <= 0 || math2_percentage((uint16_t)s0, (uint16_t)two) < 0x4000) {
            c->shield_recharge = 4;
        } else {
            c->shield_recharge = s0 < two ? 3 : 2;
        }
    }
    if (c->laser_hardpoints != 0) {
        int32_t sum = 0, n = 0;
        each_laser_hardpoint(c, k, [&](int32_t h) {
            if (c->hardpoints[h].weapon == 0) return;
            sum += c->hardpoints[h].charge;
            ++n;
        });
        // The average covers armed hardpoints only, and n may be 0. An average of 50 gives setting
        // 3, which adds 2 per step without boost.
        const int32_t avg = n ? sum / n : 0;
        c->laser_recharge = avg < 32 ? 4 : avg < 96 ? 3 : 2;
    }
}

void energy_tick(uint16_t slot)
{
    VekCraft* c = &crafts[slot];
    const VekSpec* k = spec_of(c);
    if (!k) return;
    // laser_chargeshields works on craftptr and not on its slot argument, so this has to be set
    // before the calls below.
    craftptr = c;
    // Runs before the settings are used, so a computer craft's new choice takes effect in the same
    // step.
    if (!is_player(slot)) computer_settings(c, k);
    if (c->systems & VEK_SYSTEM_SHIELDS) {
        // Settings 0 to 4 give -40, -20, 0, 20 and 40. Below 2 the shields lose strength.
        const int16_t a = (int16_t)(20 * c->shield_recharge - 40);
        // Mode 0 charges the first shield, mode 2 the second, and mode 1 gives half to each, so 40
        // becomes 20 and 20.
        if (a != 0) {
            if (c->shield_mode == 0) {
                laser_chargeshields(slot, 0, a);
            } else if (c->shield_mode == 1) {
                laser_chargeshields(slot, 0, (int16_t)(a >> 1));
                laser_chargeshields(slot, 1, (int16_t)(a >> 1));
            } else if (c->shield_mode == 2) {
                laser_chargeshields(slot, 1, a);
            }
        }
    }
    bool any_charge = false;
    const bool boost = c->boost != BOOST_OFF;
    each_laser_hardpoint(c, k, [&](int32_t h) {
        VekHardpoint* hp = &c->hardpoints[h];
        // Weapon 2 is left out here; laser_weaponsfire hands those hardpoints to
        // starship_firelasergunner.
        if (hp->weapon == 0 || hp->weapon == 2) return;
        if (c->systems & VEK_SYSTEM_LASERS) {
            int32_t v = hp->charge;
            // Without boost settings 0 to 4 change the charge by -4 to +4. With boost the same
            // settings give -12 to -4, so it falls at each of them. The limit of 127 is what an
            // int8_t can hold.
            if (!boost) {
                v += 2 * c->laser_recharge - 4;
                if (v > 127) v = 127;
                if (v < 0) v = 0;
            } else {
                v += 2 * c->laser_recharge - 12;
                if (v < 0) v = 0;
                if (v > 127) v = 127;
            }
            hp->charge = (int8_t)v;
        }
        if (hp->charge > 0) any_charge = true;
    });
    // Boost lives on laser charge, so it ends in the step that finds no counted hardpoint with any
    // left.
    if (boost && !any_charge) {
        c->boost = BOOST_OFF;
        msg_messageprintf(212);
        fsfx_triggersfx(108, slot);
    }
    if (is_player(slot)) {
        // Setting 2 holds the beam charge, 4 adds 250 and 0 takes 250 away.
        int32_t v = c->beam_charge + 125 * c->beam_recharge - 250;
        c->beam_charge = (int16_t)(v < 0 ? 0 : v > 9999 ? 9999 : v);
    }
}

// ---- Step 4: bursts and cooldowns ----
void bank_countdown(uint16_t slot, VekCraft* c, bool high)
{
    for (uint16_t b = 0; b < 2; ++b) {
        const int32_t old = c->laser_cooldown[b];
        int32_t now = old - frameticks;
        if (now < 0) now = 0;
        c->laser_cooldown[b] = (int16_t)now;
        // The player's cooldown only counts down here; the shots come from laser_fireplayerweapon.
        // Fire mode 0 means the bank has no burst to fire.
        if (is_player(slot) || c->fire_mode[b] == 0) continue;
        // At the high rate a bank is due when this frame uses up its cooldown. Otherwise it is due
        // when less than one more frame is left: with 18 ticks left and frames of 10, now is 8 and
        // it fires.
        const bool due = high ? old <= frameticks : now < frameticks;
        if (!due) continue;
        if ((c->systems & VEK_SYSTEM_LASERS) && c->state == 0) laser_firelasersystem(slot, b);
        // Counted even if the lasers are out or the craft's state is not 0, so a burst runs out
        // whether or not it was fired.
        if (c->burst_left[b] != 0) --c->burst_left[b];
        const int32_t add = high ? 2 * VekFlightTiming_CompatibilityTicks() : 2 * frameticks;
        // Read again because laser_firelasersystem has just set a new cooldown. Two bolts give
        // 158, and frames of 10 ticks make it 178.
        const int32_t v = c->laser_cooldown[b] + add;
        c->laser_cooldown[b] = (int16_t)(v > 0x7FFF ? 0x7FFF : v);
        if (c->burst_left[b] == 0) c->fire_mode[b] = 0;
    }
}

// The aim point of a homing projectile's target into out; false when the target's
// slot has become free.
bool aim_point(const VekObject* o, const VekMover* mv, int32_t out[3])
{
    const uint16_t t = mv->target;
    // Handles beyond the craft slots have no component to aim at, so their world position is used
    // as it is.
    if (t >= VEK_CRAFT_SLOTS) {
        create_getworldposition(t, o->flight_group);
        out[0] = worldlocx;
        out[1] = worldlocy;
        out[2] = worldlocz;
        return true;
    }
    VekObject* c = &objects[t];
    for (int32_t a = 0; a < 3; ++a) out[a] = c->pos[a];
    const uint16_t k = mv->target_component;
    if (k == 0xFFFF) return true;
    if (VekProfile_UsesVek98Logic()) {
        int32_t cx = modelmesh_getcenterx(c->species, k), cy = modelmesh_getcentery(c->species, k),
                cz = modelmesh_getcenterz(c->species, k);
        // Species 53 is halved before the casts to int16_t and doubled afterwards: a centre of
        // 40000 would not fit, but 20000 does.
        const bool big = c->species == 53;
        if (big) {
            cx /= 2;
            cy /= 2;
            cz /= 2;
        }
        // The model's y and z change places and y is negated to match the axes
        // pai_calcrotatedpoint is given.
        pai_calcrotatedpoint(c, (int16_t)cx, (int16_t)cz, (int16_t)-cy);
        const int32_t m = big ? 2 : 1;
        out[0] += rotatedx * m;
        out[1] += rotatedy * m;
        out[2] += rotatedz * m;
        return true;
    }
    // Without the loaded shape there is no component centre, so the aim stays on the craft's own
    // position.
    if (!(species_table[c->species].load_flags & 1)) return true;
    int16_t centre[3];
    uint16_t scale = 0;
    if (!collide_classiccomponentcentre(c->species, k, centre, &scale)) return true;
    pai_calcrotatedpoint(c, (int16_t)(centre[0] >> 1), (int16_t)(centre[2] >> 1), (int16_t)-(centre[1] >> 1));
    // Shifted as unsigned because the rotated value may be negative.
    out[0] += (int32_t)((uint32_t)rotatedx << (scale & 15));
    out[1] += (int32_t)((uint32_t)rotatedy << (scale & 15));
    out[2] += (int32_t)((uint32_t)rotatedz << (scale & 15));
    return true;
}

// Moves *angle toward want by step; true when it reached it.
bool turn_toward(uint16_t* angle, uint16_t want, int32_t step)
{
    // The 16-bit difference picks the shorter way round. From 0xFFF0 to 0x0010 it is 32, so a step
    // of 16 goes up through 0 and not back down.
    const int16_t diff = (int16_t)(uint16_t)(want - *angle);
    // The negation is done in 32 bits because -32768 has no positive int16_t counterpart.
    if (diff > step || -(int32_t)diff > step) {
        *angle = (uint16_t)(*angle + (diff > 0 ? step : -step));
        return false;
    }
    *angle = want;
    return true;
}

}  // namespace

void laser_chargeshields(uint16_t slot, uint16_t which, int16_t amount)
{
    VekCraft* c = craftptr;
    if (!c || which > 1) return;
    const VekSpec* k = spec_of(c);
    const int32_t strength = k ? k->shield_strength : 0;
    // The limit starts at twice the spec strength and changes only on difficulty 0. For a strength
    // of 100 that is 200, or 400 for the player and 300 for side 1.
    int32_t m = 2 * strength;
    if (mission.difficulty == 0 && slot < VEK_OBJECT_SLOTS) {
        const uint8_t side = objects[slot].side;
        if (is_player(slot)) {
            m = 4 * strength;
        } else if (side == 1) {
            m = 3 * (m / 2);
            if (m >= 0x7FFF) m = 30000;
        } else if (side == 0 || side == 4) {
            m = math2_fraction((uint16_t)m, 40960);
        }
    }
    int32_t v = c->shield[which] + amount;
    if (v < 0) v = 0;
    if (v > m) v = m;
    c->shield[which] = (int16_t)v;
}

uint16_t laser_createprojectile(uint16_t owner, uint16_t hardpoint, uint16_t species)
{
    const int32_t row = projectile_row(species);
    if (row < 0 || owner >= VEK_CRAFT_SLOTS || hardpoint >= 16) return 0xFFFF;
    // Only a slot in the mover range is accepted, because the warheads index below is derived from
    // it.
    const int32_t found = create_findslot(is_player(owner) ? 6 : 7);
    if (found < VEK_MOVER_FIRST_SLOT || found >= VEK_MOVER_FIRST_SLOT + VEK_MOVER_SLOTS) return 0xFFFF;
    const uint16_t slot = (uint16_t)found;
    VekObject* w = &objects[owner];
    VekObject* o = &objects[slot];
    const VekSpec* k = spec_of(&crafts[owner]);

    o->identity = idnumber++;
    o->owner = owner;
    o->origin_species = w->species;
    o->family = 1;
    o->genus = (uint8_t)(is_player(owner) ? 6 : 7);
    o->species = (uint8_t)species;
    o->side = w->side;
    o->flight_group = w->flight_group;
    o->heading = w->heading;
    o->pitch = w->pitch;
    o->roll = w->roll;
    o->spin = 0;
    // The owner's speed is added, so a shot from a fast craft never starts slower than the craft
    // flies.
    o->speed = (uint16_t)(projectilevelocity[row] + w->speed);
    o->speed_fraction = 0;
    const uint32_t weight = (uint32_t)projectileweight[row] + w->speed;
    // Falls back to the bare table weight when the sum does not fit in 16 bits.
    o->weight = weight > 0xFFFF ? projectileweight[row] : (uint16_t)weight;
    o->life = (int16_t)(projectilelife[row] * 236);
    o->age = 0;
    o->anim_frame = 0;
    o->anim_kind = 0;
    o->explosion_size = 0;

    const int16_t* hp = k ? k->hardpoints[hardpoint].pos : nullptr;
    pai_calcrotatedpoint(w, hp ? hp[0] : 0, hp ? hp[1] : 0, hp ? hp[2] : 0);
    int32_t r[3] = {rotatedx, rotatedy, rotatedz};
    if (w->species == 53 && VekProfile_UsesVek98Logic()) {
        for (int32_t& v : r) v *= 2;
    }
    int32_t start[3];
    for (int32_t a = 0; a < 3; ++a) {
        start[a] = w->pos[a] + r[a];
        // prev_pos stays at the hardpoint while pos is moved on by the projectile's length below.
        o->prev_pos[a] = start[a];
        o->pos[a] = start[a];
    }
    const int32_t length = VekProfile_UsesVek98Logic() ? vek98_projectilelength[row] : projectilelength[row];
    // Warheads from owners of genus 3 to 5 leave vertically: down if the hardpoint's second
    // coordinate is negative, up otherwise. Their attitude differs from the owner's, so the matrix
    // is marked stale and not copied.
    if (projectile_is_warhead_type[row] != 0 && w->genus >= 3 && w->genus <= 5) {
        if (hp && hp[1] < 0) {
            o->pitch = 0x8000;
            o->pos[2] = start[2] - length;
        } else {
            o->pitch = 0;
            o->pos[2] = start[2] + length;
        }
        o->dirdirty = 1;
        o->matrixdirty = 1;
    } else {
        // The owner's matrix is copied below, so it has to be brought up to date first.
        if (w->dirdirty) fview_calcrotatemove(w->pitch, w->heading, w);
        for (int32_t a = 0; a < 3; ++a) {
            o->pos[a] = start[a] + ((length * w->matrix[a]) >> 15);
            o->direction[a] = w->direction[a];
        }
        for (int32_t i = 0; i < 9; ++i) o->matrix[i] = w->matrix[i];
        o->dirdirty = 0;
        o->matrixdirty = 0;
    }

    VekMover* mv = &warheads[slot - VEK_MOVER_FIRST_SLOT];
    // Guidance 0 means laser_homeprojectile leaves the projectile alone. Callers fill in target
    // and guidance after this returns.
    mv->guidance = 0;
    mv->spare = 0;
    mv->target_component = 0xFFFF;
    mv->target = VEK_HANDLE_NONE;
    mv->regain_speed = o->speed;

    VekSnapshotEvent e{};
    e.kind = 1;
    e.data[0] = o->identity;
    e.data[1] = o->pos[0];
    e.data[2] = o->pos[1];
    e.data[3] = o->pos[2];
    e.data[4] = o->species;
    e.data[5] = owner;
    // Pushed last, once the position has its final value.
    VekSnapshotBuilder_PushEvent(&e);
    return slot;
}

void laser_firelasersystem(uint16_t slot, uint16_t bank)
{
    if (slot >= VEK_CRAFT_SLOTS || bank > 1) return;
    VekCraft* c = &crafts[slot];
    const VekSpec* k = spec_of(c);
    if (c->laser_inhibit != 0 || !k) return;
    const int32_t f = k->laser_first[bank], l = k->laser_last[bank];
    int32_t n = c->next_hardpoint[bank];
    int32_t list[16];
    int32_t count = 0;
    switch (c->fire_mode[bank]) {
    case 1:
        list[count++] = n;
        // Moves on even if the chosen hardpoint turns out to be empty, so an empty one costs a
        // turn but does not block the bank.
        n = n + 1 > l ? f : n + 1;
        break;
    case 2:
        // Fires every second hardpoint and then swaps to the other half. In a bank of 0 to 3 it
        // fires 0 and 2, then 1 and 3.
        for (int32_t h = n, i = 0; h <= l && i < (l - f + 1) / 2 && count < 16; h += 2, ++i) list[count++] = h;
        n ^= 1;
        if (n > l) n = f;
        break;
    case 3:
        for (int32_t h = f; h <= l && count < 16; ++h) list[count++] = h;
        break;
    default:
        return;
    }
    c->next_hardpoint[bank] = (uint8_t)n;

    const uint16_t species = c->laser_type[bank];
    int32_t bolts = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t h = list[i];
        if (h < 0 || h >= 16) continue;
        VekHardpoint* hp = &c->hardpoints[h];
        if (hp->weapon == 0 || hp->charge <= 0) continue;
        // A hardpoint charged above 63 fires the next species up.
        const uint16_t bolt = (uint16_t)(hp->charge > 63 ? species + 1 : species);
        const uint16_t p = laser_createprojectile(slot, (uint16_t)h, bolt);
        if (p == 0xFFFF) continue;
        // A bolt costs the player 4 charge, or nothing with unlimited ammunition, and other craft
        // 1.
        int32_t spend = is_player(slot) ? (inflight_unlimited ? 0 : 4) : 1;
        int32_t v = hp->charge - spend;
        hp->charge = (int8_t)(v < 0 ? 0 : v);
        if (bolts < 2) fsfx_triggerlasersfx(p);
        warheads[p - VEK_MOVER_FIRST_SLOT].target = is_player(slot) ? pstate.target : c->target;
        ++bolts;
    }
    const bool ion = species == 141 || species == 142;
    if (ion) {
        c->ions_fired = (uint16_t)(c->ions_fired + bolts);
        if (is_player(slot)) pstate.ions_fired = (uint16_t)(pstate.ions_fired + bolts);
    } else {
        c->lasers_fired = (uint16_t)(c->lasers_fired + bolts);
        if (is_player(slot)) pstate.lasers_fired = (uint16_t)(pstate.lasers_fired + bolts);
    }
    // The wait grows with the bolts really fired: 80 ticks for one, 158 for two, and 2 if nothing
    // left.
    c->laser_cooldown[bank] = (int16_t)(78 * bolts + 2);
}

void laser_warnplayer(uint16_t mover)
{
    // Takes an index into warheads, not an object slot. While a prompt is open, further warnings
    // are dropped.
    if (mover >= VEK_MOVER_SLOTS || pstate.prompt != 0) return;
    if (warheads[mover].target != pstate.slot) return;
    msg_messageprintf(51);
    fsfx_triggervoicesfx(40);
    fsfx_triggervoicesfx(40);
    if (fsfx_speakeravailable()) {
        fsfx_speakobjectname(pstate.slot, 0);
        fsfx_triggervoicesfx(75);
    }
    pstate.prompt = 1;
    pstate.warning_slot = (uint16_t)(mover + VEK_MOVER_FIRST_SLOT);
    timers[LASER_TIMER_WARNING] = LASER_WARNING_TICKS;
}

int16_t laser_firemissile(uint16_t slot, uint16_t hardpoint, uint16_t species, uint16_t bank)
{
    if (slot >= VEK_CRAFT_SLOTS || hardpoint >= 16) return -1;
    VekCraft* c = &crafts[slot];
    VekHardpoint* hp = &c->hardpoints[hardpoint];
    if (hp->weapon == 0 || hp->count == 0) return -1;
    const uint16_t p = laser_createprojectile(slot, hardpoint, species);
    if (p == 0xFFFF) return -1;
    // Flips the bit that selects the launcher, so single shots alternate. A double shot flips it
    // twice and ends where it began.
    if (bank < 2) c->launcher[bank] ^= 0x80;
    ++c->warheads_fired;
    if (is_player(slot)) ++pstate.warheads_fired;
    fsfx_triggerlasersfx(p);
    if (!(is_player(slot) && inflight_unlimited)) --hp->count;
    VekMover* mv = &warheads[p - VEK_MOVER_FIRST_SLOT];
    if (bank < 2) {
        // One guidance level for each 236 ticks of lock, up to 6: a timer of 800 gives 3, and
        // anything under 236 gives 0, which does not home.
        const int32_t level = c->lock_timer > 0 ? c->lock_timer / 236 : 0;
        mv->guidance = (uint8_t)(level > 6 ? 6 : level);
    }
    if (is_player(slot)) {
        mv->target = pstate.target;
        mv->target_component = pstate.target_component;
    } else {
        mv->target = c->target;
        mv->target_component = c->target_component;
    }
    const uint16_t mover = (uint16_t)(p - VEK_MOVER_FIRST_SLOT);
    // Has to follow the target assignment, since laser_warnplayer reads the target from the
    // warheads entry.
    if (mv->target == pstate.slot) laser_warnplayer(mover);
    return (int16_t)mover;
}

void laser_firerocketsystem(uint16_t slot, uint16_t bank)
{
    if (slot >= VEK_CRAFT_SLOTS || bank > 1) return;
    VekCraft* c = &crafts[slot];
    const VekSpec* k = spec_of(c);
    if (!k) return;
    const uint16_t h = k->warhead_first[bank];
    const uint16_t s = c->warhead_species[bank];
    int32_t left = 0;
    if ((c->launcher[bank] & 0x7F) == 3) {
        // Despite its name, left counts the warheads that got away: a launch returns -1 on failure
        // and a mover index from 0 up otherwise.
        left += laser_firemissile(slot, h, s, bank) >= 0;
        left += laser_firemissile(slot, (uint16_t)(h + 1), s, bank) >= 0;
    } else {
        const uint16_t which = (c->launcher[bank] & 0x80) ? (uint16_t)(h + 1) : h;
        left += laser_firemissile(slot, which, s, bank) >= 0;
    }
    c->warhead_cooldown[bank] = LASER_ROCKET_COOLDOWN;
    if (!is_player(slot)) return;
    // Tested after the launch. If nothing left although a launcher still holds warheads, number
    // stays 0 and no message is shown.
    const bool empty = (h >= 16 || c->hardpoints[h].count == 0) && (h + 1 >= 16 || c->hardpoints[h + 1].count == 0);
    uint16_t number = 0;
    if (left == 2) {
        number = 108;
    } else if (left == 1) {
        number = 107;
    } else if (empty) {
        number = 106;
    }
    if (number != 0) radio(number, user_mapmissiletomessage(s), 0);
}

void laser_fireplayerweapon(void)
{
    if (pstate.slot >= VEK_CRAFT_SLOTS) return;
    const uint16_t slot = pstate.slot;
    VekCraft* c = &crafts[slot];
    const uint16_t b = pstate.warhead_bank & 1;
    // The warhead bank number also selects the laser bank.
    int16_t* cooldown = pstate.warheads_selected ? &c->warhead_cooldown[b] : &c->laser_cooldown[b];
    int32_t left = *cooldown - frameticks;
    if (left < 0) left = 0;
    // Fires when less than two frames of cooldown remain. With frames of 10 ticks, a cooldown of
    // 19 fires and one of 20 does not.
    if (left >= frameticks) return;
    if (pstate.warheads_selected) {
        if (!(c->systems & VEK_SYSTEM_WARHEADS)) {
            radio(24, 31, 25);
            return;
        }
        laser_firerocketsystem(slot, b);
    } else {
        if (!(c->systems & VEK_SYSTEM_LASERS)) {
            radio(24, (uint16_t)(b + 29), 25);
            return;
        }
        laser_firelasersystem(slot, b);
    }
    // Reads the cooldown the shot has just set and adds one frame to it, so 158 becomes 168 with
    // frames of 10 ticks.
    const int32_t v = *cooldown + frameticks;
    *cooldown = (int16_t)(v > 0x7FFF ? 0x7FFF : v);
}

void laser_weaponsfire(void)
{
    update_lock();
    update_beam();

    // Only genus 0 and 1 take part in the energy step, and the timer is reset before the loop, so
    // it runs at most once per call.
    if (timers[LASER_TIMER_ENERGY] <= 0) {
        timers[LASER_TIMER_ENERGY] = LASER_ENERGY_TICKS;
        for (uint16_t slot = 0; slot < VEK_CRAFT_SLOTS; ++slot) {
            if (!craft_present(slot)) continue;
            const uint8_t g = objects[slot].genus;
            if (g == 0 || g == 1) energy_tick(slot);
        }
    }

    const bool high = VekFlightTiming_IsHighRate();
    for (uint16_t slot = 0; slot < VEK_CRAFT_SLOTS; ++slot) {
        if (!craft_present(slot)) continue;
        VekCraft* c = &crafts[slot];
        // While the weapons hold lasts (the frame's time counts it down first) or a beam
        // jams the craft, nothing fires or cools.
        if (c->weapons_hold != 0 || (c->beam_effects & 2)) continue;
        bank_countdown(slot, c, high);
        // Linked hardpoints with weapon 2 are fired one by one, outside the bank cooldowns handled
        // above.
        for (uint16_t h = 0; h < 16; ++h) {
            if (c->hardpoints[h].weapon == 2 && c->hardpoints[h].link != 0xFFFF) starship_firelasergunner(slot, h);
        }
        for (int32_t b = 0; b < 2; ++b) {
            // Counts down for the player's craft too; laser_fireplayerweapon only reads the value
            // and sets it after a shot.
            const int32_t v = c->warhead_cooldown[b] - frameticks;
            c->warhead_cooldown[b] = (int16_t)(v < 0 ? 0 : v);
        }
    }

    for (uint16_t i = 0; i < VEK_STATIC_SLOTS; ++i) {
        if (staticobjects[i].type == 8 && staticobjects[i].species != 0) static_updatemineguns(i);
    }
}

void laser_homeprojectile(uint16_t slot)
{
    if (slot < VEK_MOVER_FIRST_SLOT || slot >= VEK_MOVER_FIRST_SLOT + VEK_MOVER_SLOTS) return;
    VekObject* o = &objects[slot];
    const VekMover* mv = &warheads[slot - VEK_MOVER_FIRST_SLOT];
    if (o->genus == 13 || mv->guidance == 0 || mv->target == VEK_HANDLE_NONE) return;
    // An empty target slot ends the projectile. The range test comes first because a target handle
    // can lie beyond the objects array.
    if (mv->target < VEK_OBJECT_SLOTS && objects[mv->target].species == 0) {
        collide_makeobjectexplosion(slot, 129);
        return;
    }
    int32_t aim[3];
    if (!aim_point(o, mv, aim)) return;
    trig2_ctop(aim[0] - o->pos[0], aim[1] - o->pos[1], aim[2] - o->pos[2]);
    const uint16_t want_heading = trig2_xyangle;
    const uint16_t want_pitch = trig2_zangle;

    const int32_t row = projectile_row(o->species);
    // Better guidance moves further down the rate tables from the projectile's own starting row,
    // and the index is held at the last row.
    int32_t i = mv->guidance + (row < 0 ? 0 : homingindex[row]);
    if (i >= PROJECTILE_HOMING_ROWS) i = PROJECTILE_HOMING_ROWS - 1;
    const int32_t rate = maxhomingrate[i];
    const int32_t change = maxdeccelrate[i];
    VekMoveRemainder* r = VekFlightTiming_IsHighRate() ? VekFlightTimingState_Move(slot, o) : nullptr;

    auto scaled = [&](int32_t value, int32_t* rem) {
        // At the high rate a frame gets value * frameticks / 236, with the remainder kept per
        // projectile so that small steps are not lost. Otherwise the value is simply divided by
        // the frame rate.
        return r ? VekFlightTiming_ScaleWithRemainder(value, frameticks, 236, rem) : value / (int32_t)rate_divisor();
    };
    auto speed_step = [&](int8_t sign) {
        // Slowing and speeding up share one remainder, so it is cleared when the direction changes
        // and is not carried over with the wrong sign.
        if (r && r->homing_speed_sign != sign) {
            r->homing_speed = 0;
            r->homing_speed_sign = sign;
        }
        return scaled(change, r ? &r->homing_speed : nullptr);
    };

    const int32_t step = scaled(rate, r ? &r->homing_heading : nullptr);
    if (!turn_toward(&o->heading, want_heading, step)) {
        // The projectile slows while its heading is still off target, but not below the floor, and
        // gains speed once it is lined up until it reaches its launch speed again. The pitch has
        // no effect on speed.
        if (o->speed > LASER_HOMING_FLOOR) {
            int32_t v = o->speed - speed_step(1);
            o->speed = (uint16_t)(v < LASER_HOMING_FLOOR ? LASER_HOMING_FLOOR : v);
        }
    } else {
        if (r) r->homing_heading = 0;
        if (o->speed < mv->regain_speed) {
            int32_t v = o->speed + speed_step(-1);
            o->speed = (uint16_t)(v > 0xFFFF ? 0xFFFF : v);
        }
    }
    const int32_t pitch_step = scaled(rate, r ? &r->homing_pitch : nullptr);
    if (turn_toward(&o->pitch, want_pitch, pitch_step) && r) r->homing_pitch = 0;
    o->dirdirty = 1;
    o->matrixdirty = 1;
    // Recomputed at once from the new angles, so the direction matches them before the next
    // movement.
    fview_calcrotatemove(o->pitch, o->heading, o);
}
