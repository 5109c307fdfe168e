/*
 * Advances the object table by one frame: each live slot is aged, has its old position saved, is
 * spun and then moved. The step travels in the shared trig2_xmovedist, trig2_ymovedist and
 * trig2_zmovedist: frame_move prepares it, push_craft adds to it and update_position applies it,
 * so nothing else may write them in between. Spin, step and push each have two paths: one for high
 * rates through the flight timing and integration modules, and one that divides by the frame rate.
 */
#include "game/flight/move.h"

#include "game/flight/collide.h"
#include "game/flight/create_debris.h"
#include "game/flight/gate.h"
#include "game/flight/laser.h"
#include "game/flight/math2.h"
#include "game/flight/modelmesh.h"
#include "game/flight/pai.h"
#include "game/flight/projectile.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_integration.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_flight_timing_state.h"
#include "game/flight/vek_world.h"
#include "game/render/draw.h"
#include "game/render/fview.h"
#include "services/vek_profile.h"

namespace {

uint16_t rate_divisor(void) { return framerate != 0 ? framerate : 1; }

// Takes 64 bits so that a position plus a step cannot overflow before it is cut to the limit.
int32_t clamp_world(int64_t v)
{
    if (v > MOVE_WORLD_LIMIT) {
        return MOVE_WORLD_LIMIT;
    }
    if (v < -MOVE_WORLD_LIMIT) {
        return -MOVE_WORLD_LIMIT;
    }
    return (int32_t)v;
}

// A craft slot uses the spec number stored with the craft, other slots look it up by species; slot
// must lie inside the object table. Callers must handle null, the answer for a spec number past
// the table.
const VekSpec* spec_of(uint16_t slot)
{
    uint8_t s = slot < VEK_CRAFT_SLOTS ? crafts[slot].spec : spec_getspecnum(objects[slot].species);
    return s < VEK_SPEC_COUNT ? &spec_data[s] : nullptr;
}

uint8_t explosion_species(void) { return (uint8_t)(127 + (math2_getrandom() & 1)); }

// The size class of a large craft's last explosion: its model's largest extent / 512, or
// the classic shape's size word in world units / 512 (the word counts model units of
// 2^(shift - 1) world units). At most 255; a craft without a shape keeps its class.
uint8_t large_explosion_size(const VekObject* o)
{
    int32_t size = o->explosion_size;
    if (VekProfile_UsesVek98Logic()) {
        size = modelbounds_getmaxextent(o->species) >> 9;
    } else if (draw_Lockshipfileptrs(o->species) != 0 && objectblockptr) {
        const int32_t word = objectblockptr[10] | (objectblockptr[11] << 8);
        const int32_t shift = objectblockptr[30];
        size = shift >= 9 ? word : word >> (9 - shift);
    }
    return (uint8_t)(size < 0 ? 0 : size > 255 ? 255 : size);
}

// The life step; false when the object is gone (freed) and must not move.
bool age_object(uint16_t slot, VekObject* o)
{
    uint16_t life = (uint16_t)o->life;
    // Life 0 means no timer is running, so the object lives on.
    if (life == 0) {
        return true;
    }
    // Stops at 0, because 5 minus 8 ticks would wrap to 65533 in 16 bits and the object would not
    // expire.
    life = life > frameticks ? (uint16_t)(life - frameticks) : 0;
    o->life = (int16_t)life;
    if (life != 0) {
        return true;
    }
    uint8_t g = o->genus;
    // Species 0 marks a slot as free; these kinds vanish without an explosion, as do projectiles
    // of warhead class 0 below.
    if (g > 7 && g != 11) {
        o->species = 0;
        return false;
    }
    if (g == 11) {
        collide_makeobjectexplosion(slot, explosion_species());
    } else if (g == 6 || g == 7) {
        if (projectile_warheadclass(o->species) == 0) {
            o->species = 0;
            return false;
        }
        collide_makeobjectexplosion(slot, 129);
    } else if (g == 0) {
        create_blowoffcomponent(slot, 1);
        collide_makeobjectexplosion(slot, explosion_species());
    } else {
        if (species_table[o->species].size >= 1401) o->explosion_size = large_explosion_size(o);
        collide_makeobjectexplosion(slot, 130);
    }
    return true;
}

void spin_object(uint16_t slot, VekObject* o, bool high)
{
    if (o->spin == 0) {
        return;
    }
    VekMoveRemainder* r = high ? VekFlightTimingState_Move(slot, o) : nullptr;
    if (r) {
        // A fraction gathered while turning one way must not count for the other, so a change of
        // sign drops the decay remainder.
        uint16_t sign = o->spin > 0 ? 1 : 0xFFFF;
        if (r->turn_sign != sign) {
            r->spin = 0;
            r->turn_sign = sign;
        }
    }
    if (slot < VEK_CRAFT_SLOTS && crafts[slot].spin_decay != 0xFFFF) {
        int32_t decay = r ? VekFlightTiming_ScaleWithRemainder(4096, frameticks, 236, &r->spin)
                          : 4096 / rate_divisor();
        int32_t s = o->spin;
        s = s > 0 ? s - decay : s + decay;
        // Reaching or crossing zero ends the spin: 100 less a decay of 256 would give -156 and
        // start a turn the other way. 0xFFFF then switches decay off.
        if ((o->spin > 0 && s <= 0) || (o->spin < 0 && s >= 0)) {
            o->spin = 0;
            crafts[slot].spin_decay = 0xFFFF;
            if (r) {
                r->spin = 0;
                r->roll_rate = 0;
            }
        } else {
            o->spin = (int16_t)s;
        }
    }
    o->matrixdirty = 1;
    // Without a remainder the division comes first: spin 100 at rate 16 gives 6 * 4 = 24, not 25.
    // The roll wraps at 65536.
    int32_t turn = r ? VekFlightTiming_ScaleWithRemainder(4 * (int32_t)o->spin, frameticks, 236, &r->roll_rate)
                     : (o->spin / (int32_t)rate_divisor()) * 4;
    o->roll = (uint16_t)(o->roll + turn);
}

void frame_move(uint16_t slot, VekObject* o, bool high, uint16_t m)
{
    if (o->dirdirty) {
        fview_calcrotatemove(o->pitch, o->heading, o);
    }
    if (high) {
        VekFlightIntegration_Move(slot, o);
        return;
    }
    // The direction parts are fractions of 32768: with m 200 and a part of 16384 the step is 100.
    trig2_xmovedist = ((int32_t)m * o->direction[0]) >> 15;
    trig2_ymovedist = ((int32_t)m * o->direction[1]) >> 15;
    trig2_zmovedist = ((int32_t)m * o->direction[2]) >> 15;
}

// Works off the craft's pending push axis by axis. It has to follow frame_move, which assigns the
// step rather than adding to it. A craft with systems 0 keeps its push unchanged.
void push_craft(uint16_t slot, bool high)
{
    VekCraft* c = &crafts[slot];
    if (c->systems == 0) {
        return;
    }
    int32_t limit;
    if (c->maneuver == 18) {
        limit = 250;
    } else if (c->maneuver == 30) {
        limit = 750;
    } else {
        const VekSpec* s = spec_of(slot);
        limit = s ? s->push_limit : 0;
    }
    int32_t* move[3] = {&trig2_xmovedist, &trig2_ymovedist, &trig2_zmovedist};
    for (uint32_t axis = 0; axis < 3; axis++) {
        int32_t p = c->push[axis];
        if (p == 0) {
            continue;
        }
        int32_t lim = p > limit ? limit : (p < -limit ? -limit : p);
        int32_t e;
        if (high) {
            e = VekFlightIntegration_PushStep(slot, axis, p, lim);
        } else {
            e = lim / (int32_t)rate_divisor();
            // Push 24 at rate 25 divides to 0 and would never be used up, so the whole rest goes
            // in one step. Push 1000 with limit 250 moves 10 and leaves 990.
            if (e == 0) {
                e = p;
            }
        }
        *move[axis] += e;
        c->push[axis] = p - e;
    }
}

// Places the partner at an offset turned by this craft's attitude, so it must run after this
// craft's position is updated. A partner of genus above 2 uses the large load value, others the
// small one, less the partner's own hook value.
void tow(uint16_t slot, VekObject* o)
{
    uint16_t handle = crafts[slot].partner;
    // Only an object slot can travel along; a handle past the object table names none.
    if (handle >= VEK_OBJECT_SLOTS || handle == slot) {
        return;
    }
    VekObject* t = &objects[handle];
    const VekSpec* me = spec_of(slot);
    const VekSpec* ts = spec_of(handle);
    int32_t own_large = me ? me->tow_large_load : 0;
    int32_t own_small = me ? me->tow_small_load : 0;
    int32_t h;
    if (t->genus > 2) {
        int32_t theirs = ts ? (o->genus > 2 ? ts->tow_hook_large_tower : ts->tow_hook_small_tower) : 0;
        h = own_large - theirs;
    } else {
        h = own_small - (ts ? ts->tow_hook_small_tower : 0);
    }
    int16_t u = ts ? ts->tow_hook_height : 0;
    pai_calcrotatedpoint(o, 0, (int16_t)h, u);
    for (int32_t a = 0; a < 3; a++) {
        t->prev_pos[a] = t->pos[a];
    }
    t->pos[0] = clamp_world((int64_t)o->pos[0] + rotatedx);
    t->pos[1] = clamp_world((int64_t)o->pos[1] + rotatedy);
    t->pos[2] = clamp_world((int64_t)o->pos[2] + rotatedz);
}

void update_position(VekObject* o)
{
    o->pos[0] = clamp_world((int64_t)o->pos[0] + trig2_xmovedist);
    o->pos[1] = clamp_world((int64_t)o->pos[1] + trig2_ymovedist);
    o->pos[2] = clamp_world((int64_t)o->pos[2] + trig2_zmovedist);
}


}  // namespace

// The caller must have left a step in the trig2 distances; the same limit applies as for objects.
void move_updatexyz(int32_t* position)
{
    position[0] = clamp_world((int64_t)position[0] + trig2_xmovedist);
    position[1] = clamp_world((int64_t)position[1] + trig2_ymovedist);
    position[2] = clamp_world((int64_t)position[2] + trig2_zmovedist);
}

void move_moveobjects(void)
{
    VekFlightIntegration_BeginFrame();
    bool high = VekFlightTiming_IsHighRate();

    // Taken before spin_object runs, so the head offset reflects the attitude at the start of the
    // frame.
    if (pstate.slot < VEK_CRAFT_SLOTS && objects[pstate.slot].species != 0) {
        const VekSpec* s = spec_of(pstate.slot);
        pai_calcrotatedpoint(&objects[pstate.slot], 0, s ? s->eye_up : 0, s ? s->eye_forward : 0);
        for (int32_t a = 0; a < 3; a++) {
            pstate.prev_head[a] = pstate.head[a];
        }
        pstate.head[0] = rotatedx;
        pstate.head[1] = rotatedy;
        pstate.head[2] = rotatedz;
    }

    for (uint16_t slot = 0; slot < VEK_OBJECT_SLOTS; slot++) {
        VekObject* o = &objects[slot];
        if (o->species == 0) {
            continue;
        }
        if (!age_object(slot, o)) {
            continue;
        }
        if (mission.training != 0 && slot == pstate.slot) {
            gate_savegatelastpos();
        }
        for (int32_t a = 0; a < 3; a++) {
            o->prev_pos[a] = o->pos[a];
        }
        spin_object(slot, o, high);
        uint16_t m = 0;
        if (!high && o->speed != 0) {
            m = math2_mphconvert((int16_t)o->speed, rate_divisor());
        }
        uint8_t g = o->genus;
        // Genus 0 to 4 move here, 6, 7, 11 and 13 further down; the others only age and spin.
        if (g <= 4) {
            frame_move(slot, o, high, m);
            if (slot < VEK_CRAFT_SLOTS) {
                push_craft(slot, high);
            }
            update_position(o);
            if (slot < VEK_CRAFT_SLOTS) {
                tow(slot, o);
            }
            continue;
        }
        if (g == 6 || g == 7) {
            if (slot >= VEK_MOVER_FIRST_SLOT && slot < VEK_MOVER_FIRST_SLOT + VEK_MOVER_SLOTS) {
                const VekMover* mv = &warheads[slot - VEK_MOVER_FIRST_SLOT];
                // Homing comes before the step so that a new course counts in this frame; without
                // guidance or a target the projectile is not steered.
                if (mv->guidance != 0 && mv->target != VEK_HANDLE_NONE) {
                    laser_homeprojectile(slot);
                }
            }
        }
        if (g == 6 || g == 7 || g == 11 || g == 13) {
            frame_move(slot, o, high, m);
            update_position(o);
        }
    }

    if (VekFlightTiming_LegacyDue()) {
        VekFlightIntegration_SeparateFriendly();
    }
}
