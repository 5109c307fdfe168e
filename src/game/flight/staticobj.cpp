/*
 * Handles the stationary objects of a flight and the gunner-fired turret guns of craft.
 * static_laserstaticcollide tests the projectile path held in the laser globals against one
 * static, and static_laserhitstatic applies the damage and turns that projectile into an
 * explosion. Mines and turrets follow one firing pattern: count down, pick an aim point ahead of
 * the target, find a mover slot, then build the bolt through make_bolt. Helpers hand back
 * positions, angles and rotated points in shared globals, so results are copied to locals before
 * the next call can overwrite them.
 */
#include "game/flight/staticobj.h"

#include "assets/vek_flight_assets.h"
#include "game/flight/collide.h"
#include "game/flight/create.h"
#include "game/flight/laser.h"
#include "game/flight/math2.h"
#include "game/flight/modelmesh.h"
#include "game/flight/pai.h"
#include "game/flight/paifight.h"
#include "game/flight/projectile.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_flight_timing_state.h"
#include "game/flight/vek_static_render_objects.h"
#include "game/flight/vek_world.h"
#include "game/render/anim.h"
#include "game/render/draw.h"
#include "game/render/drawpol.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/transfm2.h"
#include "game/render/xtrans2.h"
#include "game/sound/fsfx.h"
#include "game/vek_game_vek98.h"
#include "services/vek_profile.h"
#include "services/vek_snapshot.h"

namespace {

enum : int32_t {
    // A shot that hits this type explodes, but the static is neither disabled nor destroyed and no
    // tally changes.
    TYPE_MINEFIELD = 10,
    TYPE_NEVER_HIT_A = 11,
    TYPE_NEVER_HIT_B = 14,
    SPECIES_ION = 76,          // a mine that fires ion bolts
    SPECIES_WARHEAD_MINE = 77, // from here on mines sit higher and never fire downward
    EXPLOSION_WARHEAD = 129,
    EXPLOSION_BOLT = 131,
    EXPLOSION_ION = 132,
    SOUND_BOLT_HIT = 25,
    SOUND_EXPLOSION = 19,
    GENUS_COMPUTER_BOLT = 7,
    // This is 0x8000 shifted left by 15, the first sum whose narrowed value no longer fits a
    // signed 16-bit number.
    CLAMP_LIMIT = 0x40000000,
};

bool vek98(void) { return VekProfile_UsesVek98Logic(); }

bool is_ion(uint8_t species) { return species == 141 || species == 142; }

// A group number past the table falls back to group 0, so the result can index fg_array and
// fgstatus without a further check.
uint8_t group_of(const VekStaticObject* s) { return s->flight_group < VEK_FLIGHT_GROUPS ? s->flight_group : 0; }

void static_position(uint16_t index, int32_t out[3])
{
    // The position comes back in the worldloc globals, which the next call for another object
    // replaces, hence the copy into out.
    create_getworldposition((uint16_t)(VEK_HANDLE_STATIC + index), staticobjects[index].flight_group);
    out[0] = worldlocx;
    out[1] = worldlocy;
    out[2] = worldlocz;
}

void count_up(uint8_t* n)
{
    // Stops at 255, because wrapping to 0 would erase the whole tally.
    if (*n != 255) ++*n;
}

// A sum of 1.15 products narrowed to 1.15 as the static test wants it.
int32_t narrow(int64_t sum)
{
    if (sum >= CLAMP_LIMIT) return vek98() ? 0x7FFF : 0x7FFE;
    if (sum <= -CLAMP_LIMIT) return -0x7FFE;
    // A component of 0x7FFF times an offset of 1000 gives 32767000, and the shift brings it to
    // 999.
    return (int32_t)(sum >> 15);
}

// A world offset turned into the static's axes (right, up, backward).
void into_axes(const int64_t g[3], const int32_t s[3], const int32_t u[3], const int32_t b[3], int32_t out[3])
{
    // The 64-bit offsets make each product 64-bit, so far-off points reach the clamp in narrow
    // without overflowing first.
    out[0] = narrow(s[0] * g[0] + s[1] * g[1] + s[2] * g[2]);
    out[1] = narrow(u[0] * g[0] + u[1] * g[1] + u[2] * g[2]);
    out[2] = narrow(b[0] * g[0] + b[1] * g[1] + b[2] * g[2]);
}

// The hull test of a static larger than a box.
uint16_t large_static_hit(const VekStaticObject* st, const int32_t at[3])
{
    // The static's angles count 256 steps to the turn, so multiplying by 256 gives 16-bit angles:
    // 64 becomes 0x4000, a quarter turn. Both calls must finish before the craft axis globals are
    // read below.
    fview_calcrotatemove((uint16_t)(st->pitch * 256), (uint16_t)(st->heading * 256), nullptr);
    fview_calcrotateorient((uint16_t)(st->roll * 256), 0, nullptr);
    const int32_t s[3] = {craftS1, craftS2, craftS3};
    const int32_t u[3] = {craftU1, craftU2, craftU3};
    const int32_t b[3] = {-craftf1, -craftf2, -craftf3};
    // Coordinates are widened before the subtraction, since the difference of two 32-bit positions
    // may not fit 32 bits.
    const int64_t g0[3] = {(int64_t)laserxold - at[0], (int64_t)laseryold - at[1], (int64_t)laserzold - at[2]};
    const int64_t g1[3] = {(int64_t)laserx - at[0], (int64_t)lasery - at[1], (int64_t)laserz - at[2]};
    int32_t a[3], e[3];
    into_axes(g0, s, u, b, a);
    into_axes(g1, s, u, b, e);
    const uint8_t species = st->species;
    if (vek98()) {
        const int32_t lo[3] = {modelmesh_getboundsminx(species, 0), modelmesh_getboundsminy(species, 0),
                               modelmesh_getboundsminz(species, 0)};
        const int32_t hi[3] = {modelmesh_getboundsmaxx(species, 0), modelmesh_getboundsmaxy(species, 0),
                               modelmesh_getboundsmaxz(species, 0)};
        // Model axes (x, z, y) of the static's (x, y, z).
        const int32_t start[3] = {a[0], a[2], a[1]};
        const int32_t end[3] = {e[0], e[2], e[1]};
        // A cheap rejection before the mesh test: the path misses if its extent on one axis lies
        // wholly outside the model's bounds. With bounds -50 to 50, a path from 60 to 90 has its
        // minimum above 50 and returns 0.
        for (int32_t c = 0; c < 3; ++c) {
            const int32_t mn = start[c] < end[c] ? start[c] : end[c];
            const int32_t mx = start[c] < end[c] ? end[c] : start[c];
            if (mx < lo[c] || mn > hi[c]) return 0;
        }
        return collide_checksweptmodelmeshcollision(species, 0, start, end);
    }
    if (draw_Lockshipfileptrs(species) == 0 || !shipimageptr) return 0;
    uint8_t* detail = draw_getcomponentptr(shipimageptr, 0);
    if (!detail) return 0;
    // The low byte comes first. A zero offset means the component has no polygon group to test,
    // which counts as a miss.
    const uint16_t off = (uint16_t)(detail[4] | detail[5] << 8);
    if (off == 0) return 0;
    const uint8_t* group = detail + off;
    const uint32_t used = (uint32_t)(group - shipimageptr);
    // The bytes left from the group to the end of the shape limit the polygon test. The comparison
    // keeps the unsigned subtraction from wrapping to a huge size.
    const uint32_t size = draw_shipsize() > used ? draw_shipsize() - used : 0;
    // Classic shape points are in half units, so the path is doubled to match them; twin_offset
    // halves shape points for the same reason.
    const int32_t start[3] = {2 * a[0], 2 * a[2], 2 * a[1]};
    const int32_t end[3] = {2 * e[0], 2 * e[2], 2 * e[1]};
    // Measured from the segment's start, so that the offset below is the hit point's.
    const int32_t w =
        collide_checkhitpolygons(group, size, start[0], start[1], start[2], end[0], end[1], end[2], false);
    if (w == 0) return 0;
    // The result w is the 1.15 fraction of the path covered before the hit. With w at 0x4000 and
    // 600 units of travel in x, the offset is 300.
    collidexoff = (int32_t)(((int64_t)laserx - laserxold) * w >> 15);
    collideyoff = (int32_t)(((int64_t)lasery - laseryold) * w >> 15);
    collidezoff = (int32_t)(((int64_t)laserz - laserzold) * w >> 15);
    return 1;
}

// Turns the projectile in `slot` into an explosion of `species` at `at`.
void explode(uint16_t slot, uint8_t species, const int32_t at[3], bool was_bolt)
{
    // The explosion takes over the projectile's own slot, so it needs no free one and the
    // projectile stops existing in the same step. The identity stays as it was.
    VekObject* p = &objects[slot];
    for (int32_t a = 0; a < 3; ++a) p->pos[a] = at[a];
    p->species = species;
    p->life = 0;
    p->age = 0;
    p->roll = 0;
    p->family = 5;
    p->genus = 13;
    p->anim_frame = 2;  // the first picture of the list: it plays and ends
    p->anim_kind = 2;
    p->speed = 0;
    p->explosion_size = 0;
    p->heading = 0;
    p->pitch = 0;
    p->matrixdirty = 1;
    p->dirdirty = 1;
    // Filled in after the position is moved, because the event copies the explosion's place from
    // the object.
    VekSnapshotEvent ev{};
    ev.kind = 3;
    ev.data[0] = p->identity;
    ev.data[1] = p->pos[0];
    ev.data[2] = p->pos[1];
    ev.data[3] = p->pos[2];
    ev.data[4] = species;
    VekSnapshotBuilder_PushEvent(&ev);
    ++collide_explosioncount;
    const bool small = was_bolt && (species == EXPLOSION_BOLT || species == EXPLOSION_ION);
    // Large explosions pick one of four sounds, 19 to 22. The random number is drawn only for
    // them, so a small hit leaves the random sequence untouched.
    fsfx_triggersfx(small ? (uint16_t)SOUND_BOLT_HIT : (uint16_t)(SOUND_EXPLOSION + (math2_getrandom() & 3)), slot);
}

// D := T + n x (T - previous T) - from, in 32-bit arithmetic that wraps.
void lead(const VekObject* t, const int32_t target[3], uint32_t n, const int32_t from[3], int32_t d[3])
{
    for (int32_t a = 0; a < 3; ++a) {
        // The last frame's movement is used as the speed. A target at 1000 that was at 990, led by
        // 3 frames, is aimed at as if at 1030. Unsigned arithmetic makes the wrap well defined.
        const uint32_t step = (uint32_t)target[a] - (uint32_t)t->prev_pos[a];
        d[a] = (int32_t)((uint32_t)target[a] + n * step - (uint32_t)from[a]);
    }
}

// The fields every projectile fired by a gun or a static shares: a computer-genus
// projectile of `species` leaving now, with its table speed, weight and life (table
// seconds x `life_ticks`), heading `h`, polar angle `p`, roll 0; and its mover record
// aimed at `target` with no guidance.
VekObject* new_projectile(uint16_t slot, uint8_t species, uint16_t owner, uint8_t origin, uint8_t side, uint8_t group,
                          uint16_t h, uint16_t p, int32_t life_ticks, uint16_t target)
{
    // The row indexes the projectile tables unchecked, so the species passed in must have one;
    // laser_createprojectilefromstatic tests for a negative row beforehand.
    const int32_t row = projectile_row(species);
    VekObject* o = &objects[slot];
    o->identity = idnumber++;
    o->family = 1;
    o->genus = GENUS_COMPUTER_BOLT;
    o->species = species;
    o->owner = owner;
    o->origin_species = origin;
    o->side = side;
    o->flight_group = group;
    o->age = 1;
    o->roll = 0;
    o->spin = 0;
    o->heading = h;
    o->pitch = p;
    o->speed = projectilevelocity[row];
    o->speed_fraction = 0;
    o->weight = projectileweight[row];
    // A table life of 2 seconds at 236 ticks gives 472. Turret guns pass 708, three times the
    // statics' value, so their bolts last three times as long.
    o->life = (int16_t)(projectilelife[row] * life_ticks);
    o->anim_frame = 0;
    o->anim_kind = 0;
    // The mover record is found by the slot's distance from the first mover slot. A slot outside
    // that range would write outside the array, so callers filter theirs through mover_slot.
    VekMover* mv = &warheads[slot - VEK_MOVER_FIRST_SLOT];
    mv->guidance = 0;
    mv->spare = 0;
    mv->target = target;
    mv->target_component = 0xFFFF;
    mv->regain_speed = o->speed;
    return o;
}

// A bolt fired from `muzzle` at heading h, polar angle p, with its firing sound.
void make_bolt(uint16_t slot, uint8_t species, uint16_t owner, uint8_t origin, uint8_t side, uint8_t group,
               uint16_t h, uint16_t p, int32_t life_ticks, const int32_t muzzle[3], uint16_t target)
{
    VekObject* o = new_projectile(slot, species, owner, origin, side, group, h, p, life_ticks, target);
    // Run before the loop below, which needs the bolt's direction for these angles.
    fview_calcrotatemove(p, h, o);
    o->matrixdirty = 1;
    const int32_t row = projectile_row(species);
    const int32_t length = vek98() ? vek98_projectilelength[row] : projectilelength[row];
    for (int32_t a = 0; a < 3; ++a) {
        // The bolt starts one length ahead of the muzzle with its previous position at the muzzle,
        // so its first path covers that stretch. A length of 200 with a direction component of
        // 0x4000 moves it 100 on that axis.
        o->prev_pos[a] = muzzle[a];
        o->pos[a] = muzzle[a] + ((length * o->direction[a]) >> 15);
    }
    fsfx_triggerlasersfx(slot);
}

// Folds each unusable result into -1, including object slots that have no mover record, so callers
// need only test for a negative value.
int32_t mover_slot(int32_t found)
{
    return found >= VEK_MOVER_FIRST_SLOT && found < VEK_MOVER_FIRST_SLOT + VEK_MOVER_SLOTS ? found : -1;
}

}  // namespace

// Returns non-zero when the path from laserxold, laseryold, laserzold to laserx, lasery, laserz
// hits the static. The checks run from cheapest to dearest.
uint16_t static_laserstaticcollide(uint16_t tester, uint16_t index)
{
    if (tester >= VEK_OBJECT_SLOTS || index >= VEK_STATIC_SLOTS) return 0;
    const VekStaticObject* st = &staticobjects[index];
    const uint16_t handle = (uint16_t)(VEK_HANDLE_STATIC + index);
    if (st->species == 0 || st->type == TYPE_NEVER_HIT_A || st->type == TYPE_NEVER_HIT_B) return 0;
    const uint16_t owner = objects[tester].owner;
    // Drops shots the static fired itself. Handles rise with the index, so shots from statics
    // later in the array are dropped too.
    if (owner >= handle) return 0;
    // A craft other than pstate.slot can hit only the static it currently targets, so its stray
    // shots pass through the rest.
    if (owner < VEK_CRAFT_SLOTS && owner != pstate.slot && crafts[owner].target != handle) return 0;
    int32_t at[3];
    static_position(index, at);
    // Both ends of the path must be within reach before the size is even looked up.
    if (collide_roughdistance3d(laserx - at[0], lasery - at[1], laserz - at[2]) > STATIC_REACH) return 0;
    if (collide_roughdistance3d(laserxold - at[0], laseryold - at[1], laserzold - at[2]) > STATIC_REACH) return 0;
    const int32_t size = species_table[st->species].size;
    if (size <= STATIC_BOX_SIZE_LIMIT) {
        // Old and new positions are set equal because a static does not move during the frame.
        craftx = craftxold = at[0];
        crafty = craftyold = at[1];
        craftz = craftzold = at[2];
        // The box is three eighths of the size, with each division rounded down separately: a size
        // of 100 gives 25 + 12 = 37.
        return collide_checkboxcollision(size / 4 + size / 8);
    }
    return large_static_hit(st, at);
}

// Expects a hit already established by static_laserstaticcollide. The projectile is always used
// up, whatever happens to the static, and the explosion is placed at the static's position, not at
// the point of impact.
void static_laserhitstatic(uint16_t projectile, uint16_t index)
{
    if (projectile < VEK_MOVER_FIRST_SLOT || projectile >= VEK_MOVER_FIRST_SLOT + VEK_MOVER_SLOTS ||
        index >= VEK_STATIC_SLOTS)
        return;
    VekStaticObject* st = &staticobjects[index];
    VekObject* p = &objects[projectile];
    const uint8_t g = group_of(st);
    const bool ion = is_ion(p->species);
    const bool warhead = projectile_warheadclass(p->species) != 0;
    int32_t at[3];
    static_position(index, at);
    uint8_t species;
    if (st->type == TYPE_MINEFIELD) {
        species = ion ? EXPLOSION_ION : EXPLOSION_BOLT;
    } else if (ion) {
        // Disabled once: the tally counts the static, not the hits.
        if (st->strength != 0) count_up(&fgstatus[g].tally[VEK_TALLY_DISABLED]);
        // Zero strength also silences the mine, since static_updatemineguns returns at once on it.
        st->strength = 0;
        species = EXPLOSION_ION;
    } else {
        count_up(&fgstatus[g].tally[VEK_TALLY_DESTROYED]);
        // Must run before the species is cleared, because the launch records the static's species
        // as the warhead's origin. The warhead is aimed at whoever fired the shot.
        if (st->species == SPECIES_WARHEAD_MINE) (void)laser_createprojectilefromstatic(index, p->owner);
        const EFGStruct* f = &fg_array[g];
        if (f->carryover_flag) count_up(&mission.carryover[f->carryover_index]);
        // Species 0 marks the static as gone: hit testing, firing and drawing each return early on
        // it.
        st->species = 0;
        collide_updatekills(p->owner, 0xFFFF);
        species = EXPLOSION_WARHEAD;
    }
    // A warhead gives the large explosion on minefields as well, overriding the choice made above.
    if (warhead) species = EXPLOSION_WARHEAD;
    explode(projectile, species, at, !warhead);
}

// Launches the warhead chosen for the static's group at `target`. Returns its object slot, or -1
// when the group has no usable warhead or no slot can be had.
int16_t laser_createprojectilefromstatic(uint16_t index, uint16_t target)
{
    if (index >= VEK_STATIC_SLOTS) return -1;
    const VekStaticObject* st = &staticobjects[index];
    const uint8_t g = group_of(st);
    const EFGStruct* f = &fg_array[g];
    const uint8_t choice = (uint8_t)f->warhead;
    const uint8_t w = choice < 8 ? warheadconvert[choice] : 0;
    if (w == 0 || projectile_row(w) < 0) return -1;
    int32_t slot = mover_slot(create_findslot(GENUS_COMPUTER_BOLT));
    if (slot < 0) {
        // With no slot free, the first bolt of the same side from slot 48 on gives up its slot.
        // Warheads are passed over, so one launch cannot remove another.
        for (int32_t s = 48; s < VEK_MOVER_FIRST_SLOT + VEK_MOVER_SLOTS; ++s) {
            const VekObject* o = &objects[s];
            if (o->species != 0 && projectile_warheadclass(o->species) == 0 && o->side == f->side) {
                slot = s;
                break;
            }
        }
        if (slot < 0) return -1;
        objects[slot].owner = 0;
        // new_projectile does not set this field, so the old occupant's value would otherwise
        // carry over.
        objects[slot].explosion_size = 0;
    }
    // Both angles are 0, and polar angle 0 points straight up, so the warhead leaves upward from a
    // point raised above the static.
    VekObject* o = new_projectile((uint16_t)slot, w, (uint16_t)(VEK_HANDLE_STATIC + index), st->species, f->side, g, 0,
                                  0, 236, target);
    o->dirdirty = 1;
    o->matrixdirty = 1;
    int32_t at[3];
    static_position(index, at);
    at[2] += STATIC_WARHEAD_RISE;
    for (int32_t a = 0; a < 3; ++a) o->pos[a] = o->prev_pos[a] = at[a];
    // Replaces the zero set by new_projectile with a random value from 3 to 6.
    warheads[slot - VEK_MOVER_FIRST_SLOT].guidance = (uint8_t)((math2_getrandom() & 3) + 3);
    // Takes the mover index, not the object slot, and comes after the target and guidance are
    // filled in.
    laser_warnplayer((uint16_t)(slot - VEK_MOVER_FIRST_SLOT));
    return (int16_t)slot;
}

// Counts down one mine's gun and, when it runs out, tries one shot. A mine with zero strength does
// nothing.
void static_updatemineguns(uint16_t index)
{
    if (index >= VEK_STATIC_SLOTS) return;
    VekStaticObject* st = &staticobjects[index];
    if (st->strength == 0 || st->species == 0) return;
    const bool high = VekFlightTiming_IsHighRate();
    VekStaticWeaponRemainder* r = high ? VekFlightTimingState_StaticWeapon(index, (int16_t)st->identity) : nullptr;
    uint32_t n;
    if (r) {
        // The countdown runs at one step per two ticks. At high frame rates the odd tick is
        // carried over: frames of 1 tick give 0 steps, then 1. Without the carry such frames would
        // never advance it.
        const uint32_t s = (uint32_t)r->state[0] + frameticks;
        r->state[0] = (uint8_t)(s & 1);
        n = s >> 1;
    } else {
        n = (uint32_t)frameticks >> 1;
    }
    if (n < st->gun_countdown) {
        st->gun_countdown = (uint8_t)(st->gun_countdown - n);
        return;
    }
    // Reset before a target is sought, so a mine that finds nothing in reach still waits a full
    // period before searching again.
    st->gun_countdown = STATIC_GUN_PERIOD;
    if (r) r->state[0] = 0;

    // A static's stored position is in units of 256 world units.
    const int32_t gun[3] = {st->pos[0] * 256, st->pos[1] * 256, st->pos[2] * 256};
    // The shooter position and working_only are set ahead of the search, which receives neither as
    // an argument.
    shooterx = gun[0];
    shootery = gun[1];
    shooterz = gun[2];
    const uint8_t species = st->species;
    const bool working_only = species == SPECIES_ION;
    ai.working_only = working_only ? 1 : 0;
    const uint8_t g = group_of(st);
    const EFGStruct* f = &fg_array[g];
    const uint8_t* q = f->orders[0].params;
    int32_t target = paifight_findgunnertargetingroup(q[10], q[11], q[14], q[12], q[13]);
    // The second target description in the group's first order is tried only when the first finds
    // nobody.
    if (target < 0) target = paifight_findgunnertargetingroup(q[4], q[6], q[8], q[5], q[7]);
    if (target < 0) return;
    create_getworldposition((uint16_t)target, g);
    const int32_t t[3] = {worldlocx, worldlocy, worldlocz};
    int32_t d[3] = {t[0] - gun[0], t[1] - gun[1], t[2] - gun[2]};
    if ((uint32_t)collide_roughdistance3d(d[0], d[1], d[2]) > STATIC_GUN_REACH) return;
    // Statics stay put and have no entry in objects, so only moving targets are led.
    const VekObject* to = target < VEK_HANDLE_STATIC ? &objects[target] : nullptr;
    if (to) {
        trig2_ctop(d[0], d[1], d[2]);
        // Estimates the bolt's flight time in frames. At frame rate 24 and distance 8192 the shift
        // by 14 gives 12, and the random part below makes it 11 to 14. The ion mine's extra shift
        // halves the lead.
        const uint32_t t_lead = ((uint32_t)framerate * (uint32_t)trig2_polardistance) >> (working_only ? 15 : 14);
        const uint16_t rnd = math2_getrandom();
        const uint32_t n_lead = ((uint32_t)(rnd & 3) - 1u + t_lead) & 0xFFFFu;
        lead(to, t, n_lead, gun, d);
    }
    trig2_ctop(d[0], d[1], d[2]);
    uint16_t h = trig2_xyangle;
    uint16_t p = trig2_zangle;
    const int32_t distance = trig2_polardistance;

    const int32_t k = species < SPECIES_WARHEAD_MINE ? 150 : 170;
    int32_t muzzle[3] = {gun[0], gun[1], gun[2]};
    // The bolt leaves from the face nearest the aim. Polar angles within 0x2000 of either pole use
    // top or bottom; the others use the heading, in quarters centred on the axes. Heading 0x4000
    // with polar angle 0x4000 leaves from the +x face.
    if (p < 0x2000) {
        muzzle[2] += k;
    } else if (p > 0x6000) {
        if (species >= SPECIES_WARHEAD_MINE) return;
        muzzle[2] -= k;
    } else if (h >= 0x2000 && h <= 0x5FFF) {
        muzzle[0] += k;
    } else if (h >= 0x6000 && h <= 0x9FFF) {
        muzzle[1] -= k;
    } else if (h >= 0xA000 && h <= 0xE000) {
        muzzle[0] -= k;
    } else {
        muzzle[1] += k;
    }

    // Accuracy falls with distance, reaching 0 at 0x10000, and with target speed above 187. At
    // distance 0x8000 and speed 444 both factors are 0x7FFF, so roughly one shot in four keeps its
    // exact aim.
    const uint16_t aim = (uint32_t)distance >= 0x10000u ? 0 : (uint16_t)(0xFFFF - distance);
    uint16_t m = 0xFFFF;
    if (to && to->speed > 187) m = (uint16_t)(0xFFFF - (uint32_t)(to->speed - 188) * 128);
    const uint16_t a = math2_fraction(aim, m);
    if (a < math2_getrandom()) {
        const uint16_t r1 = math2_getrandom(), r2 = math2_getrandom();
        const uint16_t r3 = math2_getrandom(), r4 = math2_getrandom();
        // An inaccurate shot turns by 0 to 0x3FF, at most about 5.6 degrees, to either side.
        const uint16_t turn = (uint16_t)((r1 + 0x300) & 0x3FF);
        h = (uint16_t)((r2 & 0x8000) ? h - turn : h + turn);
        const int32_t tilt = (r3 + 0x300) & 0x3FF;
        // The polar angle is shifted likewise but held within 0 to 0x7FFF; unlike the heading, it
        // must not wrap past a pole.
        int32_t np = (int16_t)p;
        if (r4 & 0x8000) {
            np -= tilt;
            if (np < 0) np = 0;
        } else {
            np += tilt;
            if (np > 0x7FFF) np = 0x7FFF;
        }
        p = (uint16_t)np;
    }

    const int32_t slot = mover_slot(create_findslot(GENUS_COMPUTER_BOLT));
    if (slot < 0) return;
    const uint8_t bolt = species == SPECIES_ION ? 142 : (f->side == 1 || f->side == 4) ? 140 : 138;
    make_bolt((uint16_t)slot, bolt, (uint16_t)(VEK_HANDLE_STATIC + index), 0, f->side, g, h, p, 236, muzzle,
              (uint16_t)target);
}

// Draws one static as a model or as a flat picture, depending on its species' frame table. The
// eye-space globals must already hold this static's position and axes.
void static_drawstaticobject(uint16_t index)
{
    if (index >= VEK_STATIC_SLOTS) return;
    const VekStaticObject* st = &staticobjects[index];
    if (st->species == 0) return;
    parentobject = (uint16_t)(VEK_HANDLE_STATIC + index);
    const VekSpecies* sp = &species_table[st->species];
    if (!sp->frames) {
        // A species without a frame table has one appearance, shown only in draw state 0.
        if (st->draw_state != 0) return;
        if (vek98()) {
            draw_drawcomplexobject_vek98(parentobject);
            VekGameVek98_DrawObject(VekStaticRenderObjects_Get(index));
        } else {
            draw_drawcomplexobject(parentobject);
        }
        return;
    }
    const uint16_t c = sp->frames[st->draw_state];
    // Codes above 0xFEFF draw nothing. Below that, the top bit selects a picture and a clear top
    // bit the model, so 0x8001 is a picture.
    if (c > 0xFEFF) return;
    if (!(c & 0x8000)) {
        if (vek98()) {
            VekGameVek98_DrawObjectMesh(VekStaticRenderObjects_Get(index), 0);
            return;
        }
        if (draw_Lockshipfileptrs(st->species) == 0 || !shipimageptr) return;
        uint8_t* detail = draw_getcomponentptr(shipimageptr, 0);
        uint8_t* shape = detail ? draw_getdetailptr(detail, objecteyez) : nullptr;
        if (!shape) return;
        drawpol_drawpolyobject(shape, draw_shipsize() - (uint32_t)(shape - shipimageptr), objecteyex, objecteyey,
                               objecteyez);
        return;
    }
    // A picture behind the eye cannot be projected.
    if (objecteyez < 0) return;
    // The picture's roll comes from whichever axis has the smaller depth part, as an axis pointing
    // nearly at the eye gives no steady angle on screen.
    const int32_t a3 = rotworldeyeA3 < 0 ? -rotworldeyeA3 : rotworldeyeA3;
    const int32_t b3 = rotworldeyeB3 < 0 ? -rotworldeyeB3 : rotworldeyeB3;
    const int32_t g1 = b3 > a3 ? rotworldeyeA1 : rotworldeyeB1;
    const int32_t g2 = b3 > a3 ? rotworldeyeA2 : rotworldeyeB2;
    const uint16_t angle = g1 >= 0 ? (uint16_t)(0u - trig2_arctan(g2, g1)) : trig2_arctan(g2, -g1);
    const int32_t x = transfm2_getscreenx(objecteyex, (uint32_t)objecteyez);
    const int32_t y = transfm2_getscreeny(objecteyey, (uint32_t)objecteyez);
    // Flips the row about the screen's middle: with 480 rows, 100 becomes 380. An odd height is
    // rounded down to even first.
    const int32_t turned = 2 * (pixelsdeep / 2) - y;
    // Screen positions that do not fit the draw list's 16-bit fields are not drawn.
    if (x < -32768 || x > 32767 || turned < -32768 || turned > 32767) return;
    anim_add_bitmap_draw(parentobject, c, 256, (int16_t)x, (int16_t)turned, objecteyez, angle);
}

namespace {

// The offset of the twin barrel `p` of the gun on component `comp`, craft-local; false
// when the shape or model cannot give it.
bool twin_offset(uint8_t species, uint8_t comp, uint8_t p, int32_t off[3])
{
    if (vek98()) {
        int32_t type = 0, x = 0, y = 0, z = 0;
        modelmesh_gethardpoint(species, comp, p, &type, &x, &y, &z);
        // This species is worked on at half scale; starship_firelasergunner doubles the result
        // after rotating it.
        if (species == 53) {
            x /= 2;
            y /= 2;
            z /= 2;
        }
        off[0] = x;
        off[1] = z;
        off[2] = y;
        return true;
    }
    if (draw_Lockshipfileptrs(species) == 0 || !shipimageptr) return false;
    uint8_t* detail = draw_getcomponentptr(shipimageptr, comp);
    if (!detail) return false;
    const uint16_t at = (uint16_t)(detail[4] | detail[5] << 8);
    if (at == 0) return false;
    const uint8_t* group = detail + at;
    const uint32_t used = (uint32_t)(group - shipimageptr);
    // The five header bytes must lie inside the shape before the counts in them are read.
    if (used + 5 > draw_shipsize()) return false;
    const uint32_t nv = group[2], nf = group[4];
    // Vertices follow the header, one byte per face and 12 more bytes, at 6 bytes each. With 10
    // faces they begin at 27, and 8 vertices end at 75; the check below rejects a table that runs
    // past the shape.
    const uint32_t vertices = 5 + nf + 12;
    if (p >= nv || used + vertices + 6 * nv > draw_shipsize()) return false;
    const int32_t a = starship_getcoordvalue(group + vertices, p, 0);
    const int32_t b = starship_getcoordvalue(group + vertices, p, 1);
    const int32_t c = starship_getcoordvalue(group + vertices, p, 2);
    off[0] = a >> 1;
    off[1] = c >> 1;
    off[2] = -(b >> 1);
    return true;
}

// The carrying component's type (21: a turning turret).
int32_t carrier_type(uint8_t species, uint8_t comp)
{
    if (vek98()) return modelmesh_gettype(species, comp);
    if (draw_Lockshipfileptrs(species) == 0 || !objectblockptr || !componentblockptr) return 0;
    // Byte 28 bounds the component number, which keeps the read inside the table of 64-byte
    // records.
    if (comp >= objectblockptr[28]) return 0;
    return componentblockptr[64 * comp] | componentblockptr[64 * comp + 1] << 8;
}

void turn_with_turret(uint8_t species, uint8_t comp, uint16_t angle, int32_t off[3])
{
    if (vek98()) {
        // Doubles the half-scale offset of this species for the model's rotation, then halves the
        // result again.
        const int32_t m = species == 53 ? 2 : 1;
        (void)modelmesh_applyanimatedmeshrotationtopoint(angle, species, comp, off[0] * m, off[2] * m, off[1] * m);
        off[0] = rotatedx / m;
        off[1] = rotatedz / m;
        off[2] = rotatedy / m;
        return;
    }
    if (draw_Lockshipfileptrs(species) == 0 || !componentblockptr || !objectblockptr || comp >= objectblockptr[28])
        return;
    (void)fview_comprotatepoint(angle, componentblockptr + 64 * comp, off[0], -off[2], off[1]);
    off[0] = rotatedx;
    off[1] = rotatedz;
    // Undoes the sign change and axis swap made in the call, so the offset stays in the order
    // twin_offset uses.
    off[2] = -rotatedy;
}

// Tells whether gun j lies in a bank of laser type 145 or 146; both ends of a bank's range are
// included.
bool in_heavy_bank(const VekSpec* k, uint16_t j)
{
    for (int32_t b = 0; b < 2; ++b) {
        if ((k->laser_type[b] == 145 || k->laser_type[b] == 146) && j >= k->laser_first[b] && j <= k->laser_last[b])
            return true;
    }
    return false;
}

}  // namespace

// Counts down gun j of the craft and fires at the target in its hardpoint link once the count runs
// out. Only hp->charge and the carried remainder change unless a bolt is made.
void starship_firelasergunner(uint16_t slot, uint16_t j)
{
    if (slot >= VEK_CRAFT_SLOTS || j >= 16) return;
    VekObject* o = &objects[slot];
    VekCraft* c = &crafts[slot];
    if (c->spec >= VEK_SPEC_COUNT) return;
    const VekSpec* k = &spec_data[c->spec];
    VekHardpoint* hp = &c->hardpoints[j];
    const uint16_t target = hp->link;
    const uint8_t comp = k->hardpoints[j].component;
    // component_budget is consulted only for component numbers below 40; higher ones skip this
    // test.
    if (c->systems == 0 || (comp < 40 && c->component_budget[comp] == 0)) return;

    // Ticks per countdown step. Over 12 ticks the least proficient gunner counts 2 steps and the
    // best 6, so firing is up to three times as frequent.
    const uint8_t q = c->proficiency < 0x5555 ? 6 : c->proficiency < 0xAAAA ? 4 : 2;
    VekTurretRemainder* r = VekFlightTimingState_Turret(slot, j, (int16_t)o->identity, q);
    const uint32_t s = (uint32_t)frameticks + (r ? r->state : 0);
    const uint32_t n = s / q;
    // Leftover ticks carry to the next frame: at 4 ticks a step, two frames of 3 ticks give 0
    // steps, then 1 with 2 left over.
    if (r) r->state = (uint8_t)(s % q);
    // The low seven bits hold the countdown; the top bit is separate and is kept through each
    // write.
    const uint8_t byte1 = (uint8_t)hp->charge;
    const uint32_t countdown = byte1 & 0x7F;
    if (n < countdown) {
        hp->charge = (int8_t)((byte1 & 0x80) | (countdown - n));
        return;
    }
    if (r) r->state = 0;
    // Reloaded before the range and hull checks, so a shot they refuse still costs the full wait.
    hp->charge = (int8_t)((byte1 & 0x80) | TURRET_COUNTDOWN);

    const VekSpecHardpoint* sh = &k->hardpoints[j];
    int32_t off[3] = {sh->pos[0], sh->pos[1], sh->pos[2]};
    // The date.ticks value decides which barrel of a pair fires. If the twin's place cannot be
    // read, the main barrel's position stands.
    if (sh->twin != 255 && date.ticks <= TURRET_TWIN_TICKS) {
        int32_t t[3];
        if (twin_offset(o->species, comp, sh->twin, t)) {
            for (int32_t a = 0; a < 3; ++a) off[a] = t[a];
        }
    }
    if (carrier_type(o->species, comp) == 21 && comp < 40) {
        turn_with_turret(o->species, comp, (uint16_t)(c->component_angle[comp] * 256), off);
    }
    pai_calcrotatedpoint(o, (int16_t)off[0], (int16_t)off[1], (int16_t)off[2]);
    int32_t w[3] = {rotatedx, rotatedy, rotatedz};
    if (vek98()) {
        if (o->species == 53) {
            for (int32_t& v : w) v *= 2;
        }
    } else if (draw_Lockshipfileptrs(o->species) != 0 && objectblockptr && objectblockptr[30] != 0) {
        // Byte 30 is a power-of-two scale: 1 doubles the rotated offset. The mask keeps the shift
        // within the 32-bit width.
        const uint32_t shift = objectblockptr[30] & 31;
        for (int32_t& v : w) v = (int32_t)((uint32_t)v << shift);
    }
    const int32_t muzzle[3] = {o->pos[0] + w[0], o->pos[1] + w[1], o->pos[2] + w[2]};

    create_getworldposition(target, o->flight_group);
    const int32_t t[3] = {worldlocx, worldlocy, worldlocz};
    int32_t d[3] = {t[0] - muzzle[0], t[1] - muzzle[1], t[2] - muzzle[2]};
    if ((uint32_t)collide_roughdistance3d(d[0], d[1], d[2]) > TURRET_REACH) return;

    // The line of fire must not cross the craft's own hull. The VEK98 logic tests it on
    // the model (the classic shape is not loaded there).
    laserxold = muzzle[0];
    laseryold = muzzle[1];
    laserzold = muzzle[2];
    laserx = t[0];
    lasery = t[1];
    laserz = t[2];
    // The craft's old and new positions are equal, so the line of fire is tested against a hull
    // standing still.
    craftx = craftxold = o->pos[0];
    crafty = craftyold = o->pos[1];
    craftz = craftzold = o->pos[2];
    const uint16_t own = vek98() ? collide_checksweptmodelcollision(slot, slot) : starship_checkstarshiphit(slot, slot);
    if (own != 0) return;

    const uint8_t fire = hp->count;
    if (target < VEK_HANDLE_STATIC && target < VEK_OBJECT_SLOTS) {
        const VekObject* to = &objects[target];
        trig2_ctop(d[0], d[1], d[2]);
        // The same flight-time estimate as for mines; a non-zero hp->count fires ion bolts and
        // halves the lead.
        const uint32_t tl = ((uint32_t)framerate * (uint32_t)trig2_polardistance) >> (fire ? 15 : 14);
        const uint16_t rnd = math2_getrandom();
        const uint16_t u = to->speed == 0 ? 0 : (uint16_t)(((uint32_t)(rnd & 3) - 1u + tl) & 0xFFFFu);
        // Proficiency scales the lead: at 0x8000 a lead of 20 frames becomes about 10, so weaker
        // gunners shoot behind a moving target.
        lead(to, t, math2_fraction(u, c->proficiency), muzzle, d);
    }
    trig2_ctop(d[0], d[1], d[2]);
    const uint16_t h = trig2_xyangle;
    const uint16_t p = trig2_zangle;
    (void)math2_getrandom();

    // Looked up after every other check, so a refused shot never searches for a slot.
    const int32_t bolt_slot = mover_slot(create_findslot(GENUS_COMPUTER_BOLT));
    if (bolt_slot < 0) return;
    const bool heavy = in_heavy_bank(k, j);
    uint8_t species;
    if (fire) {
        species = heavy ? 142 : 141;
    } else if (o->side == 0 || o->side == 2) {
        species = heavy ? 145 : 138;
    } else {
        species = heavy ? 146 : 140;
    }
    make_bolt((uint16_t)bolt_slot, species, slot, o->species, o->side, o->flight_group, h, p, 708, muzzle, target);
}
