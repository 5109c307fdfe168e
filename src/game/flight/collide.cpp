/*
 * Finds what met what during a frame and hands the hits on to the damage, bounce, message and
 * sound calls. collide_collisions drives it: the player is tested first, then large craft and
 * projectiles by slot. A test works on two moving points held in globals, `laserx`... for the one
 * that strikes and `craftx`... for the one struck, which a caller must load before
 * collide_lasercraftcollide. That function rejects distant pairs, then picks a box, polygon or
 * model test. A result of 0 is a miss, 0xFFFF a hit on the craft as a whole and any other value
 * the component struck plus 1; on a hit the collide offsets tell where along the segment it
 * happened.
 */
#include "game/flight/collide.h"

#include "assets/vek_native_opt.h"
#include "game/cockpit/msg.h"
#include "game/flight/create.h"
#include "game/flight/gate.h"
#include "game/flight/math2.h"
#include "game/flight/modelmesh.h"
#include "game/flight/pai.h"
#include "game/flight/projectile.h"
#include "game/flight/staticobj.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/render/draw.h"
#include "game/render/fview.h"
#include "game/sound/fsfx.h"
#include "services/vek_profile.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

// The striking point's segment in world units: the plain names hold its end and the "old" names
// its start. In a frame's collision pass that is now and the frame's start; in the look-ahead
// functions it is a future point and now.
int32_t laserx, lasery, laserz, laserxold, laseryold, laserzold;
int32_t craftx, crafty, craftz, craftxold, craftyold, craftzold;
// Rough distance between the two segment ends, left by the last collide_lasercraftcollide; it
// stays at REACH_LIMIT when the pair was too far apart to measure.
int32_t approxdist;
// Where the last hit lies, as a world offset from the start of the striking segment
// (`laserxold`...), not from the target. A miss leaves the earlier values in place, so read them
// only after a non-zero result.
int32_t collidexoff, collideyoff, collidezoff;
// Raised by collide_targetinrange around its one test, so that a fast large target is measured by
// its box; zero during the ordinary passes.
int32_t targetcomputerflag;
uint8_t hyperabortflag;

namespace {

enum : int32_t {
    // Limit for each axis and for the rough distance. With each axis held to 0x40000 the rough sum
    // is at most 0x60000, so it can't wrap.
    REACH_LIMIT = 0x40000,
    // Species of a smaller size than this, so up to 1400, are tested as a box; larger ones by
    // their shape.
    BOX_SIZE_LIMIT = 1401,
    // An end of the segment this close to a face's plane counts as lying on it. It is measured in
    // the component's own units, after starship_checkstarshiphit has scaled the segment.
    POLY_BAND = 9,
    // The same tolerance for the model walk, in game units; it also widens the mesh boxes on each
    // side, so that a face lying on the box's edge isn't ruled out before it is tested.
    MODEL_BAND = 10,
    SHAPE_COMPONENT_BYTES = 64,
};

// Takes 64 bits because two 32-bit positions can differ by up to 0xFFFFFFFF, which still fits the
// unsigned result.
uint32_t absu(int64_t v) { return (uint32_t)(v < 0 ? -v : v); }

// Little-endian and read by bytes, so `p` needs no alignment.
int16_t rd16(const uint8_t* p) { return (int16_t)(uint16_t)(p[0] | (p[1] << 8)); }

int16_t clamp16(int32_t v) { return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

bool is_player(uint16_t slot) { return slot == pstate.slot; }

// The registers' segment (the object now and at the start of the frame).
void set_segment(const VekObject* o)
{
    laserx = o->pos[0];
    lasery = o->pos[1];
    laserz = o->pos[2];
    laserxold = o->prev_pos[0];
    laseryold = o->prev_pos[1];
    laserzold = o->prev_pos[2];
}

void set_target(const VekObject* o)
{
    craftx = o->pos[0];
    crafty = o->pos[1];
    craftz = o->pos[2];
    craftxold = o->prev_pos[0];
    craftyold = o->prev_pos[1];
    craftzold = o->prev_pos[2];
}

// One axis of the swept box test; false when the axis rules out a hit.
bool box_axis(int32_t h, int64_t d, int64_t v, int64_t end, int64_t* entry, int64_t* exit)
{
    // Here `d` is the target's offset from the striker at the start, `v` the change of that offset
    // and `h` the half size; times are in 1/256 of the movement. With h 100, d 300 and v -400 the
    // gap of 200 is closed: entry is -200*256/-400 = 128 and exit 256. A movement that just
    // reaches the face gives entry 256, which collide_checkboxcollision refuses.
    if (d > h) {
        if (!(v < 0 && v <= h - d)) return false;
        *entry = ((h - d) * 256) / v;
        *exit = ((-h - d) * 256) / v;
        return true;
    }
    if (d < -h) {
        if (!(v > 0 && v > -h - d)) return false;
        *entry = ((-h - d) * 256) / v;
        *exit = ((h - d) * 256) / v;
        return true;
    }
    *entry = 0;
    // It starts inside on this axis. Ending inside too gives exit 255, the last time that still
    // counts. In the other two branches `end`, which is d + v, lies outside while d lies inside,
    // so `v` can't be zero.
    if (end >= -h && end <= h) {
        *exit = 255;
    } else if (end > h) {
        *exit = ((h - d) * 256) / v;
    } else {
        *exit = ((-h - d) * 256) / v;
    }
    return true;
}

// Turns the registers' segment into the target's own axes (relative to its position
// at each end): x' = row 1, y' = minus row 0, z' = row 2.
void segment_in_axes(VekObject* t, int64_t a[3], int64_t b[3])
{
    pai_calcrotatedpoint(t, 0, 0, 0);  // makes the matrix current
    const int16_t* m = t->matrix;
    // Each end is taken relative to the target's position at that same end, which folds the
    // target's own movement into the segment and lets the shape stand still. Both ends use the one
    // current matrix, so a turn made during the movement isn't followed.
    const int64_t s[3] = {(int64_t)laserxold - craftxold, (int64_t)laseryold - craftyold, (int64_t)laserzold - craftzold};
    const int64_t e[3] = {(int64_t)laserx - craftx, (int64_t)lasery - crafty, (int64_t)laserz - craftz};
    auto turn = [&](const int64_t v[3], int64_t out[3]) {
        // Matrix entries are fixed point with 32768 as 1, and each product is shifted down on its
        // own: an entry of 16384 turns 100 into 50.
        out[0] = (m[3] * v[0] >> 15) + (m[4] * v[1] >> 15) + (m[5] * v[2] >> 15);
        out[1] = -((m[0] * v[0] >> 15) + (m[1] * v[1] >> 15) + (m[2] * v[2] >> 15));
        out[2] = (m[6] * v[0] >> 15) + (m[7] * v[1] >> 15) + (m[8] * v[2] >> 15);
    };
    turn(s, a);
    turn(e, b);
}

// The polygon shape of a classic component: its nearest detail level.
const uint8_t* component_shape(const uint8_t* block, uint32_t* size)
{
    // Word 44 of the component is the offset of its detail table from the component itself; the
    // shape's offset at word 4 of the entry counts from that entry. Both are read unsigned, and 0
    // in either means there is no shape to hit.
    const uint16_t table = (uint16_t)rd16(block + 44);
    if (table == 0) return nullptr;
    const uint8_t* entry = block + table;
    const uint16_t off = (uint16_t)rd16(entry + 4);
    if (off == 0) return nullptr;
    *size = 0x10000;  // the classic shape format carries no length; the shape is trusted
    return entry + off;
}

void set_offset(int64_t param)
{
    // `param` is the fraction of the striker's own movement, with 0x8000 as the whole: 16384 of a
    // 1000 unit movement gives 500.
    collidexoff = (int32_t)(((int64_t)laserx - laserxold) * param >> 15);
    collideyoff = (int32_t)(((int64_t)lasery - laseryold) * param >> 15);
    collidezoff = (int32_t)(((int64_t)laserz - laserzold) * param >> 15);
}

bool on_launch_plan(uint16_t slot)
{
    const uint8_t plan = crafts[slot].plan;
    if (plan == 49 || plan == 50 || plan == 52) return true;
    // A craft on plan 48 counts as launching while its leader is on 49 or 50. The leader's number
    // is checked first because it indexes `crafts`.
    if (plan == 48) {
        const uint8_t leader = crafts[slot].leader;
        if (leader < VEK_CRAFT_SLOTS && (crafts[leader].plan == 49 || crafts[leader].plan == 50)) return true;
    }
    return false;
}

// ---- The player against the craft around it ----
void bounce(uint16_t ps, uint16_t os)
{
    VekObject* p = &objects[ps];
    VekObject* o = &objects[os];
    // Each craft remembers the other's slot. player_pass skips the craft whose slot is in the
    // player's `spin_decay`, so one contact doesn't bounce again every frame while the value
    // stands.
    crafts[ps].spin_decay = os;
    crafts[os].spin_decay = ps;
    const uint16_t ph = p->heading, oh = o->heading;
    // The difference of the headings folded to 0 to 0x4000, disregarding which way along the line
    // either craft points: 0x6000 becomes 0x2000, and 0x9000 becomes 0x1000.
    uint16_t a = (uint16_t)(oh - ph) & 0x7FFF;
    if (a > 0x4000) a = (uint16_t)(0x8000 - a);
    const int32_t along = a == 0x4000 ? trig2_cosinewordmult((int16_t)o->speed, a)
                                      : -(int32_t)trig2_cosinewordmult((int16_t)o->speed, a);
    int32_t r = (int32_t)p->speed + along;
    if (r < 0) r = -r;
    const int32_t dx = p->pos[0] - o->pos[0], dy = p->pos[1] - o->pos[1], dz = p->pos[2] - o->pos[2];
    // Squares and the kick's product wrap at 32 bits as the stored arithmetic does.
    const uint32_t n = (uint32_t)dx * (uint32_t)dx + (uint32_t)dy * (uint32_t)dy + (uint32_t)dz * (uint32_t)dz;
    int32_t kx, ky;
    // Almost the same position gives no usable direction, so the kick is a fixed one. The test
    // also keeps a zero `n`, from equal positions or a wrapped sum, from becoming the divisor.
    if (n < 51) {
        kx = 0;
        ky = 100;
    } else {
        // The kick points from the other craft to the player, and grows with the relative speed
        // and with nearness. For an offset of (30, 0, 40) and r 50, n is 2500 and kx =
        // 30*50*1000/2500 = 600.
        const int32_t px = (int32_t)((uint32_t)dx * (uint32_t)r * 1000u);
        const int32_t py = (int32_t)((uint32_t)dy * (uint32_t)r * 1000u);
        kx = (int32_t)((int64_t)px / (int64_t)n);
        ky = (int32_t)((int64_t)py / (int64_t)n);
    }
    // Both direction vectors must be current before they are mixed with the kick below.
    if (p->dirdirty) fview_calcrotatemove(p->pitch, p->heading, p);
    if (o->dirdirty) fview_calcrotatemove(o->pitch, o->heading, o);
    // The spin's size is capped to fit 16 bits; the cap is reached from a relative speed of 328.
    const int32_t mag = r * 100 > 0x7FFF ? 0x7FFF : r * 100;
    // The direction vectors keep their values from before the contact until the loop below renews
    // them, so both craft's new angles come from the old movement. The headings don't: the
    // player's is replaced here, and its spin further down compares against the new one.
    p->heading = trig2_arctan(kx + p->direction[0], ky + p->direction[1]);
    o->pitch = trig2_arccos(clamp16(kx + p->direction[0]));
    crafts[os].work_pitch = o->pitch;
    o->spin = (int16_t)(ph < oh ? -mag : mag);
    o->heading = trig2_arctan(kx + o->direction[0], ky + o->direction[1]);
    p->pitch = trig2_arccos(clamp16(kx + o->direction[0]));
    crafts[ps].work_pitch = p->pitch;
    p->spin = (int16_t)(oh < p->heading ? -mag : mag);
    // Directions and orientation are renewed at once, so that what runs later in the same frame
    // sees the craft as the bounce left them.
    for (VekObject* x : {p, o}) {
        x->dirdirty = 1;
        x->matrixdirty = 1;
        fview_calcrotatemove(x->pitch, x->heading, x);
        fview_calcrotateorient(x->roll, 0, x);
    }
    msg_messageprintf(203);
    fsfx_triggersfx(28, ps);
    fsfx_triggersfx(29, os);
}

void inspect(uint16_t ps, uint16_t slot)
{
    VekCraft* c = &crafts[slot];
    // Only the player's present target can be inspected, and `inspected` makes it count once.
    if (slot != pstate.target || c->inspected != 0) return;
    const VekObject* p = &objects[ps];
    const VekObject* o = &objects[slot];
    // Inspection range is four times the size, with large craft halved first: size 1000 is
    // inspected within 4000 units, size 4000 within 8000. The distance is measured from the
    // player's position plus `pstate.head`.
    int32_t size = species_table[o->species].size;
    if (size > 3000) size /= 2;
    const int32_t ex = p->pos[0] + pstate.head[0], ey = p->pos[1] + pstate.head[1], ez = p->pos[2] + pstate.head[2];
    const uint32_t d = (uint32_t)collide_roughdistance3d(o->pos[0] - ex, o->pos[1] - ey, o->pos[2] - ez);
    if (d >= 4u * (uint32_t)size) return;
    c->inspected = 1;
    lasttargetnum = (int16_t)0xFFFD;
    // These tallies are bytes and stop at 255 rather than wrap to 0. A flight group number outside
    // the table is booked on group 0, so that the index stays valid.
    if (c->spec < VEK_SPEC_COUNT && mission.inspected[c->spec] != 255) ++mission.inspected[c->spec];
    const uint8_t g = o->flight_group < VEK_FLIGHT_GROUPS ? o->flight_group : 0;
    if (fgstatus[g].tally[VEK_TALLY_INSPECTED] != 255) ++fgstatus[g].tally[VEK_TALLY_INSPECTED];
    if (c->member == (uint8_t)fg_array[g].special_craft) fgstatus[g].special_tally[VEK_TALLY_INSPECTED] = 1;
    msg_craftmessage(slot, c, 171);
}

void docking_prompt(uint16_t ps, uint16_t slot)
{
    if (date.hours == 0 && date.minutes < 2) return;
    // One prompt at a time: setting `prompt` to 2 below keeps this from firing again until
    // something else clears it.
    if (pstate.prompt != 0 || crafts[slot].state != 0) return;
    const VekObject* o = &objects[slot];
    const uint8_t pg = pstate.flight_group < VEK_FLIGHT_GROUPS ? pstate.flight_group : 0;
    const EFGStruct* f = &fg_array[pg];
    // Only a craft of a group named as departure or alternative mothership of the player's own
    // group brings up the prompt.
    if (o->flight_group != (uint8_t)f->departure_mothership && o->flight_group != (uint8_t)f->alt_mothership) return;
    const uint8_t k = crafts[slot].spec;
    if (k >= VEK_SPEC_COUNT) return;
    const int16_t* hp = spec_data[k].point25;
    // Leaves the species' point, turned into world axes, in `rotatedx`..., which the distance
    // below reads. Nothing that turns another point may come between.
    pai_calcrotatedpoint(&objects[slot], hp[0], hp[1], hp[2]);
    const VekObject* p = &objects[ps];
    const int32_t ex = p->pos[0] + pstate.head[0], ey = p->pos[1] + pstate.head[1], ez = p->pos[2] + pstate.head[2];
    const uint32_t d =
        (uint32_t)collide_roughdistance3d(o->pos[0] + rotatedx - ex, o->pos[1] + rotatedy - ey, o->pos[2] + rotatedz - ez);
    // The range is doubled for a genus 4 craft once the first goal set's state is 2; the distance
    // must be below it.
    const uint32_t range = (o->genus == 4 && mission.goal_set_state[0] == 2) ? 0x4000u : 0x2000u;
    if (d >= range) return;
    msg_messageprintf(73);
    pstate.prompt = 2;
    timers[9] = 1888;
}

void player_pass(void)
{
    const uint16_t ps = pstate.slot;
    // The slot must be a craft's, since it indexes `crafts` as well as `objects`.
    if (ps >= VEK_CRAFT_SLOTS || objects[ps].species == 0) return;
    VekObject* p = &objects[ps];
    VekCraft* pc = &crafts[ps];
    const bool training = mission.training != 0;
    // Invulnerability doesn't count in a training flight, where a contact sets the player back
    // instead of doing damage.
    const bool shielded = inflight_invulnerable && !training;
    if (p->genus == 0 && pc->systems != 0) {
        for (uint16_t slot = 0; slot < VEK_CRAFT_SLOTS; ++slot) {
            const VekObject* o = &objects[slot];
            if (slot == ps || o->species == 0 || o->genus == 13 || o->flight_group == p->flight_group) continue;
            // The craft the player last bounced off, see bounce. The skip leaves out the
            // inspection and the prompt for that craft too.
            if (slot == pc->spin_decay) continue;
            // A craft on plan 28 with the player as its target has to come close, so touching it
            // isn't a collision.
            if (crafts[slot].plan == 28 && crafts[slot].target == ps) continue;
            if (!shielded) {
                // The point tested is the player's position plus the head offset of each moment,
                // not the craft's centre. It is loaded afresh for each craft because the tests
                // share these globals with everything called in between.
                laserx = p->pos[0] + pstate.head[0];
                lasery = p->pos[1] + pstate.head[1];
                laserz = p->pos[2] + pstate.head[2];
                laserxold = p->prev_pos[0] + pstate.prev_head[0];
                laseryold = p->prev_pos[1] + pstate.prev_head[1];
                laserzold = p->prev_pos[2] + pstate.prev_head[2];
                set_target(o);
                if (collide_lasercraftcollide(ps, slot) != 0) {
                    if (!training) {
                        // Small craft (genus 0 to 2) bounce in any case but take and give damage
                        // only with `inflight_collision` on; contact with genus 3 to 5 does damage
                        // whatever that switch says.
                        if (o->genus <= 2) bounce(ps, slot);
                        if (inflight_collision || (o->genus >= 3 && o->genus <= 5)) {
                            collide_damagecraft(slot, 0xFFFF, ps, 0);
                            const int64_t mv[3] = {(int64_t)o->pos[0] - o->prev_pos[0], (int64_t)o->pos[1] - o->prev_pos[1],
                                                   (int64_t)o->pos[2] - o->prev_pos[2]};
                            // Compares the other craft's movement with row 0 of the player's
                            // matrix; only the sign is used, as the last argument of the player's
                            // damage.
                            const int64_t dot = mv[0] * p->matrix[0] + mv[1] * p->matrix[1] + mv[2] * p->matrix[2];
                            collide_damagecraft(ps, 0xFFFF, slot, dot < 0 ? 1 : 0);
                        }
                    } else {
                        // A training flight stops the player instead, back where the
                        // course history holds it.
                        gate_restoreplayer();
                        fsfx_triggersfx((math2_getrandom() & 1) ? 29 : 28, ps);
                    }
                }
            }
            // Inspection and the prompt don't depend on a collision and go on while the player is
            // shielded.
            inspect(ps, slot);
            docking_prompt(ps, slot);
        }
    }
    if (inflight_collision && !inflight_invulnerable && !training) {
        // The loop above leaves the head's segment and possibly another craft's in the globals, so
        // the static objects need the player's own segment loaded again.
        set_segment(p);
        for (uint16_t i = 0; i < VEK_STATIC_SLOTS; ++i) {
            if (staticobjects[i].species == 0) continue;
            if (static_laserstaticcollide(ps, i)) collide_damagecraft(ps, 0xFFFF, (uint16_t)(VEK_HANDLE_STATIC + i), 0);
        }
    }
}

// ---- Large craft against the small craft around them ----
void large_pass(uint16_t big)
{
    VekObject* b = &objects[big];
    // `big` runs over every object slot, and one beyond the craft table has no craft record; the
    // tests on `bc` allow for that.
    VekCraft* bc = big < VEK_CRAFT_SLOTS ? &crafts[big] : nullptr;
    if (bc && (bc->maneuver == 30 || (bc->captured_by & 0x40))) return;
    for (uint16_t slot = 0; slot < VEK_CRAFT_SLOTS; ++slot) {
        const VekObject* o = &objects[slot];
        const VekCraft* c = &crafts[slot];
        // The player is left out because player_pass has already dealt with it. The other craft
        // isn't limited by genus, so two large craft are tested once from each side.
        if (slot == big || slot == pstate.slot || o->species == 0 || o->genus == 13) continue;
        // Pairs that are meant to touch are skipped here and in the next lines: a partner, the
        // target of maneuver 18, craft leaving on a launch plan and craft in the maneuvers that
        // bring them close. Without these exceptions such craft would damage one another.
        if (bc && bc->partner == slot) continue;
        if (bc && bc->maneuver == 18 && bc->target == slot) continue;
        if (on_launch_plan(slot) || (c->captured_by & 0x40)) continue;
        if (c->maneuver == 18 || c->maneuver == 21 || c->maneuver == 30) continue;
        set_segment(o);
        set_target(b);
        const uint16_t hit = collide_lasercraftcollide(slot, big);
        if (hit == 0) continue;
        // The large craft is damaged at the component or box that was hit, the other craft as a
        // whole.
        collide_damagecraft(big, hit, slot, 0);
        collide_damagecraft(slot, 0xFFFF, big, 0);
    }
}

// ---- Projectiles and warheads ----
bool docking_with_player(uint16_t slot)
{
    // Lets the player's own shots pass through a craft that is at this stage of docking with the
    // player.
    const VekCraft* c = &crafts[slot];
    return c->plan == 28 && c->maneuver == 18 && c->maneuver_stage == 1 && c->target == pstate.slot;
}

// A shot that met no object: the statics it may hit (none in training).
void walk_statics(uint16_t slot, VekObject* p)
{
    if (mission.training) return;
    set_segment(p);
    // The first static object in slot order that is hit takes the shot, even if another lies
    // nearer along its path.
    for (uint16_t i = 0; i < VEK_STATIC_SLOTS; ++i) {
        if (staticobjects[i].species == 0) continue;
        if (static_laserstaticcollide(slot, i)) {
            static_laserhitstatic(slot, i);
            collide_updatehits(slot, 1);
            return;
        }
    }
}

void projectile_pass(uint16_t slot)
{
    VekObject* p = &objects[slot];
    const uint16_t owner = p->owner;
    // Only the mover slots have a warhead record, so a projectile in any other slot has no target
    // here.
    const uint16_t target =
        (slot >= VEK_MOVER_FIRST_SLOT && slot < VEK_MOVER_FIRST_SLOT + VEK_MOVER_SLOTS) ? warheads[slot - VEK_MOVER_FIRST_SLOT].target
                                                                                       : (uint16_t)VEK_HANDLE_NONE;
    const bool players = owner == pstate.slot;
    const bool at_player = target == pstate.slot;
    // Only the player's shots and shots at the player meet every object; any other
    // shot meets its own target alone, so the walk is that one slot.
    const uint16_t end = VEK_MOVER_FIRST_SLOT + VEK_MOVER_SLOTS;
    const bool everyone = players || at_player;
    // A target number at or past the last object slot can't be walked as an object, which leaves
    // the static objects.
    if (!everyone && target >= end) {
        walk_statics(slot, p);
        return;
    }
    // The walk stops at the first hit in slot order, not at the nearest, and a shot hits one thing
    // at most.
    for (uint16_t c = everyone ? 0 : target; c < (everyone ? end : target + 1); ++c) {
        if (c == slot || c == owner) continue;
        const VekObject* o = &objects[c];
        if (o->species == 0 || o->genus == 13) continue;
        const bool craft = c < VEK_CRAFT_SLOTS;
        // Beyond the craft, a shot can only meet a warhead, and not one fired by its own owner.
        if (!craft && (projectile_warheadclass(o->species) == 0 || o->owner == owner)) continue;
        if (c == pstate.slot && inflight_invulnerable) continue;
        if (players && craft && docking_with_player(c)) continue;
        set_segment(p);
        set_target(o);
        const uint16_t hit = collide_lasercraftcollide(slot, c);
        if (hit == 0) continue;
        // Reads the shot's species and owner from its object, so it comes before the calls that
        // deal with the shot itself.
        collide_updatehits(slot, 1);
        if (craft) {
            collide_laserhitcraft(slot, c, hit);
        } else {
            const uint8_t own = projectile_warheadclass(p->species) != 0 ? 129
                                : (p->species == 141 || p->species == 142) ? 132
                                                                           : 131;
            collide_makeobjectexplosion(slot, own);
            collide_makeobjectexplosion(c, 129);
        }
        return;
    }
    walk_statics(slot, p);
}

}  // namespace

// Approximates a length without a square root as the largest component plus a quarter of each of
// the others: (400, 300, 0) gives 475 where the true length is 500. The sum wraps at 32 bits if
// the components are large enough.
uint32_t collide_roughdistance3du(uint32_t a, uint32_t b, uint32_t c)
{
    if (a >= b && a >= c) return a + (b >> 2) + (c >> 2);
    if (b >= a && b >= c) return b + (a >> 2) + (c >> 2);
    return c + (a >> 2) + (b >> 2);
}

int32_t collide_roughdistance3d(int32_t x, int32_t y, int32_t z)
{
    // Magnitudes as unsigned, so that the most negative value has its true size; the
    // sum wraps as the 32-bit result it is.
    uint32_t a = x < 0 ? 0u - (uint32_t)x : (uint32_t)x;
    uint32_t b = y < 0 ? 0u - (uint32_t)y : (uint32_t)y;
    uint32_t c = z < 0 ? 0u - (uint32_t)z : (uint32_t)z;
    return (int32_t)collide_roughdistance3du(a, b, c);
}

// Tests a cube of half size `half` around the target against the relative movement of the two
// points. Each axis gives the time its slab is entered and left, and there is a hit when the last
// entry comes no later than the first exit. The globals must hold both segments.
uint16_t collide_checkboxcollision(int32_t half)
{
    const int64_t h = half;
    const int64_t d[3] = {(int64_t)craftxold - laserxold, (int64_t)craftyold - laseryold, (int64_t)craftzold - laserzold};
    const int64_t v[3] = {((int64_t)craftx - craftxold) - ((int64_t)laserx - laserxold),
                          ((int64_t)crafty - craftyold) - ((int64_t)lasery - laseryold),
                          ((int64_t)craftz - craftzold) - ((int64_t)laserz - laserzold)};
    const int64_t end[3] = {(int64_t)craftx - laserx, (int64_t)crafty - lasery, (int64_t)craftz - laserz};
    int64_t latest = 0, earliest = INT64_MAX;
    for (int32_t a = 0; a < 3; ++a) {
        int64_t entry, exit;
        if (!box_axis((int32_t)h, d[a], v[a], end[a], &entry, &exit)) return 0;
        if (entry > latest) latest = entry;
        if (exit < earliest) earliest = exit;
    }
    // Entering one axis after leaving another means that the path passes beside the box. An entry
    // of 256 or more lies at or past the end of the movement and isn't a hit in this frame.
    if (latest > earliest || earliest < 0 || latest >= 256) return 0;
    // Turns 1/256 into the 1/32768 that set_offset takes: an entry of 128 becomes 16384, half of
    // the striker's movement.
    set_offset(latest * 128);
    return 0xFFFF;
}

// Tests a segment, given in the shape's own units, against its polygons and returns how far along
// the nearest crossing lies, from 1 to 0x7FFF, or 0 for none. A point is hit when it lies on a
// face's plane and on the same side of all of the face's edges.
int32_t collide_checkhitpolygons(const uint8_t* s, uint32_t size, int32_t x1, int32_t y1, int32_t z1, int32_t x2,
                                 int32_t y2, int32_t z2, bool first)
{
    if (!s || size < 5 || (s[0] & 0xC0) != 0x80) return 0;
    const uint32_t nv = s[2], nf = s[4];
    // The layout after the 5 byte header is one byte per face, the 12 byte box (low corner, then
    // high), 12 bytes per vertex of which the first block of 6 byte triples is read here, and 8
    // bytes per face. The counts are bytes, so these sums can't overflow.
    const uint32_t box = 5 + nf, vertices = box + 12, faces = vertices + 12 * nv;
    if (faces + 8 * nf > size) return 0;
    int16_t bx[6];
    for (int32_t i = 0; i < 6; ++i) bx[i] = rd16(s + box + 2 * i);
    const int32_t p[2][3] = {{x1, y1, z1}, {x2, y2, z2}};
    for (int32_t a = 0; a < 3; ++a) {
        const int32_t lo = p[0][a] < p[1][a] ? p[0][a] : p[1][a];
        const int32_t hi = p[0][a] < p[1][a] ? p[1][a] : p[0][a];
        // If the segment's extent on one axis misses the shape's box, no face can be reached.
        if (hi < bx[a] || lo > bx[a + 3]) return 0;
    }
    // Vertices with their back-references resolved (a back-reference names an earlier
    // vertex's coordinate by its distance in vertices).
    int32_t vx[256][3];
    for (uint32_t i = 0; i < nv; ++i) {
        for (uint32_t c = 0; c < 3; ++c) vx[i][c] = starship_getcoordvalue(s + vertices, i, c);
    }
    int32_t best = 0;
    for (uint32_t f = 0; f < nf; ++f) {
        const uint8_t* rec = s + faces + 8 * f;
        // The last word of a face record is the signed offset of its vertex list from the record
        // itself, so the result may lie before it or outside the shape.
        const int64_t at = (int64_t)(faces + 8 * f) + rd16(rec + 6);
        if (at < 0 || at >= size) continue;
        const uint8_t* list = s + at;
        const uint32_t n = list[0] & 0x3F;
        // The vertex numbers stand at every second byte from byte 1; the bytes between them aren't
        // read.
        if (n < 3 || at + 2 * n + 2 > size) continue;  // line faces (kind 2) are never hit
        const int32_t nrm[3] = {rd16(rec), rd16(rec + 2), rd16(rec + 4)};
        const uint32_t v0 = list[1];
        if (v0 >= nv) continue;
        int32_t dist[2];
        for (int32_t e = 0; e < 2; ++e) {
            int64_t sum = 0;
            for (int32_t c = 0; c < 3; ++c) sum += ((int64_t)nrm[c] * ((int64_t)p[e][c] - vx[v0][c])) >> 15;
            dist[e] = (int32_t)sum;
        }
        int32_t param;
        // The end is looked at before the start, so a segment with both ends on the plane counts
        // as hitting at its end. When neither end is within the band, ends on the same side mean
        // no crossing.
        if (dist[1] >= -POLY_BAND && dist[1] <= POLY_BAND) {
            param = 0x7FFF;
        } else if (dist[0] >= -POLY_BAND && dist[0] <= POLY_BAND) {
            param = 0;
        } else if ((dist[0] > 0) == (dist[1] > 0)) {
            continue;
        } else {
            // The ends have opposite signs here, so the divisor can't be zero. Distances of 300
            // and -100 give 300*32768/400 = 24576, three quarters of the way.
            param = (int32_t)(((int64_t)dist[0] * 32768) / ((int64_t)dist[0] - dist[1]));
        }
        int64_t hit[3];
        for (int32_t c = 0; c < 3; ++c) hit[c] = p[0][c] + (((int64_t)p[1][c] - p[0][c]) * param >> 15);
        // Drop the axis of the normal's largest component.
        int32_t drop = 0;
        // Leaving out this axis projects the face onto the plane where it appears largest, so that
        // it doesn't shrink to a line for the edge tests. On a tie the lower axis is dropped.
        for (int32_t c = 1; c < 3; ++c) {
            if (absu(nrm[c]) > absu(nrm[drop])) drop = c;
        }
        const int32_t u = drop == 0 ? 1 : 0, w = drop == 2 ? 1 : 2;
        int32_t sign = -1;
        bool inside = true;
        for (uint32_t i = 0; i < n && inside; ++i) {
            const uint32_t a = list[1 + 2 * i], b = list[1 + 2 * ((i + 1) % n)];
            if (a >= nv || b >= nv) {
                inside = false;
                break;
            }
            const int32_t ex = vx[b][u] - vx[a][u], ey = vx[b][w] - vx[a][w];
            const int32_t px = (int32_t)(hit[u] - vx[a][u]), py = (int32_t)(hit[w] - vx[a][w]);
            const int32_t side = math2_halfplane(ex, py, ey, px);
            // The first edge sets the side that the others must match, so the winding of the face
            // doesn't matter; -1 stands for no edge yet.
            if (sign < 0) {
                sign = side;
            } else if (side != sign) {
                inside = false;
            }
        }
        if (!inside) continue;
        // Setting the lowest bit keeps a hit at the very start apart from 0, which means no hit,
        // and moves the point by at most 1/32768 of the segment.
        const int32_t result = param | 1;
        // With `first` set, a training flight takes the first face hit in the shape's order
        // instead of looking for the nearest.
        if (first && mission.training) return result;
        if (best == 0 || result < best) best = result;
    }
    return best;
}

// Reads one coordinate, following back-references. A word with the high byte 0x7F refers to the
// same axis of an earlier vertex, its low byte being twice the distance: 0x7F04 means two vertices
// back. Each step goes strictly back, so the loop ends; a distance of 0 or one past the first
// vertex gives 0. Plain coordinates therefore can't be 0x7F00 or above.
int16_t starship_getcoordvalue(const uint8_t* vertices, uint32_t vertex, uint32_t axis)
{
    if (!vertices || axis > 2) return 0;
    while (true) {
        const uint16_t raw = (uint16_t)rd16(vertices + 6 * vertex + 2 * axis);
        if ((raw >> 8) != 0x7F) return (int16_t)raw;
        const uint32_t back = (raw & 0xFFu) >> 1;
        if (back == 0 || back > vertex) return 0;
        vertex -= back;
    }
}

bool collide_classiccomponentcentre(uint8_t species, uint16_t k, int16_t centre[3], uint16_t* scale)
{
    // The two block pointers belong to the species locked last, so they may be read only after
    // this call. A failure leaves both outputs untouched.
    if (draw_Lockshipfileptrs(species) == 0 || !objectblockptr || !componentblockptr) return false;
    if (k >= objectblockptr[28]) return false;
    const uint8_t* block = componentblockptr + SHAPE_COMPONENT_BYTES * k;
    for (int32_t a = 0; a < 3; ++a) centre[a] = rd16(block + 16 + 2 * a);
    *scale = objectblockptr[30];
    return true;
}

// Tests the globals' segment against the polygon components of a large craft and returns the
// number of the nearest one hit plus 1, or 0. The hit's offsets are set only when there is one.
uint16_t starship_checkstarshiphit(uint16_t shooter, uint16_t target)
{
    VekObject* t = &objects[target];
    if (draw_Lockshipfileptrs(t->species) == 0 || !objectblockptr || !componentblockptr) return 0;
    const uint32_t ncomp = objectblockptr[28];
    const uint16_t scale = objectblockptr[30];
    int64_t a[3], b[3];
    segment_in_axes(t, a, b);
    for (int32_t c = 0; c < 3; ++c) {
        // Brings the segment to the units the shapes are stored in: scale 0 doubles it, 1 leaves
        // it and 3 divides it by 4, so 200 becomes 50.
        if (scale == 0) {
            a[c] *= 2;
            b[c] *= 2;
        } else {
            a[c] >>= (scale - 1) & 31;
            b[c] >>= (scale - 1) & 31;
        }
    }
    const bool training = mission.training != 0;
    const VekCraft* tc = target < VEK_CRAFT_SLOTS ? &crafts[target] : nullptr;
    int32_t best = 0;
    uint16_t best_k = 0;
    for (uint32_t k = 0; k < ncomp && k < 40; ++k) {
        // A component with nothing left of its budget is no longer there to be hit.
        if (tc && tc->component_budget[k] == 0) continue;
        int64_t sa[3] = {a[0], a[1], a[2]}, sb[3] = {b[0], b[1], b[2]};
        if (tc && tc->component_angle[k] != 0) {
            // This concerns the player's own craft as the striker, not a shot it fired, whose slot
            // is its own. Outside training that craft passes through components that are turned.
            if (!training && is_player(shooter)) continue;
            // The segment turned by the component's angle about its z axis.
            const uint16_t ang = (uint16_t)(tc->component_angle[k] * 256);
            const int32_t cs = trig2_getsignedcos(ang), sn = trig2_getsignedsin(ang);
            // The segment is turned rather than the component's vertices, on copies, so that the
            // next component starts from the unturned one. The clamps keep the result within 16
            // bits.
            for (int64_t* v : {sa, sb}) {
                const int64_t x = v[0], y = v[1];
                v[0] = clamp16((int32_t)((x * cs - y * sn) >> 15));
                v[1] = clamp16((int32_t)((x * sn + y * cs) >> 15));
                if (v[0] < -32766) v[0] = -32766;
                if (v[1] < -32766) v[1] = -32766;
                if (v[0] > 32766) v[0] = 32766;
                if (v[1] > 32766) v[1] = 32766;
            }
        }
        uint32_t size = 0;
        const uint8_t* shape = component_shape(componentblockptr + SHAPE_COMPONENT_BYTES * k, &size);
        if (!shape) continue;
        const int32_t r = collide_checkhitpolygons(shape, size, (int32_t)sa[0], (int32_t)sa[1], (int32_t)sa[2],
                                                   (int32_t)sb[0], (int32_t)sb[1], (int32_t)sb[2], true);
        // The comparison is strict, so of two components hit at the same point the lower number is
        // reported.
        if (r != 0 && (best == 0 || r < best)) {
            best = r;
            best_k = (uint16_t)k;
        }
    }
    if (best == 0) return 0;
    // Scaling and turning don't change how far along the segment a point lies, so the fraction
    // found in the component's units applies directly to the world segment.
    set_offset(best);
    return (uint16_t)(best_k + 1);
}

namespace {

// The VEK98 model walk's state: the segment in the model's axes (game units), the
// vertex array faces index, the nearest crossing so far and its mesh.
struct SweepState {
    const VekNativeOpt* opt;
    float a[3], b[3];
    const uint8_t* verts;
    // Zero until a vertex node has been read, which makes every face index invalid.
    int32_t vcount;
    bool turned;        // the segment was turned for a moving mesh
    bool rotated;       // the rotation node was applied
    float angle;        // the mesh's pending angle in radians
    const VekModelRotScale* hinge;
    int32_t mesh;
    // Fraction along the segment. It starts at 2, beyond any crossing, and carries over from mesh
    // to mesh, so a later mesh counts only if it is hit nearer.
    float nearest;
    int32_t nearest_mesh;
    int32_t visits;     // nodes visited for this mesh
};

constexpr float kOptScale = 40.96f;      // game units per raw model unit
// A full turn is 256 steps, so an angle byte of 64 is a quarter turn, about 1.5708 radians.
constexpr float kAngleUnit = 0.024543673f;  // radians per angle byte step
constexpr int32_t kWalkDepth = 64;
// A node graph may share and reference nodes; no mesh's walk visits more nodes than this.
constexpr int32_t kWalkVisits = 4096;

float vertex(const SweepState& st, int32_t i, int32_t axis)
{
    // Copied out because the vertex data needn't be aligned for a float.
    float v;
    std::memcpy(&v, st.verts + 12 * i + 4 * axis, sizeof v);
    return v * kOptScale;
}

// Turns the segment about the hinge (pivot, unit axis x 32768) by the angle.
void turn_segment(SweepState& st)
{
    if (!st.hinge || st.angle == 0.0f) return;
    float k[3];
    for (int32_t c = 0; c < 3; ++c) k[c] = st.hinge->axis[c] / 32768.0f;
    const float cs = std::cos(st.angle), sn = std::sin(st.angle);
    // Rotates both ends about the axis through the pivot, in place, so the caller must give each
    // mesh a fresh copy. Moving the two ends is cheaper than moving every vertex and keeps the
    // fractions along the segment as they were.
    for (float* p : {st.a, st.b}) {
        float v[3];
        for (int32_t c = 0; c < 3; ++c) v[c] = p[c] - st.hinge->pivot[c];
        const float dot = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
        const float cr[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
        for (int32_t c = 0; c < 3; ++c) {
            p[c] = st.hinge->pivot[c] + v[c] * cs + cr[c] * sn + k[c] * dot * (1.0f - cs);
        }
    }
}

// The faces of a face-list node: i32 edge count, 64 bytes per face (four i32 vertex
// indices, the fourth -1 for a triangle, then edges, texture and normal indices), then
// one float normal per face.
void sweep_faces(SweepState& st, const VekNativeOptNode* node)
{
    const int32_t n = node->data_count;
    // Faces met before any vertex node have nothing to index. The bound on `n` also keeps the byte
    // count, 4 plus 76 a face, well within 32 bits.
    if (!st.verts || n <= 0 || n > 0x100000) return;
    const uint8_t* d = VekNativeOpt_NodeData(st.opt, node, 4u + 76u * (uint32_t)n);
    if (!d) return;
    for (int32_t f = 0; f < n; ++f) {
        int32_t idx[4];
        std::memcpy(idx, d + 4 + 64 * f, sizeof idx);
        float nrm[3];
        std::memcpy(nrm, d + 4 + 64 * n + 12 * f, sizeof nrm);
        const int32_t corners = idx[3] < 0 ? 3 : 4;
        bool valid = true;
        for (int32_t i = 0; i < corners; ++i) valid &= idx[i] >= 0 && idx[i] < st.vcount;
        if (!valid) continue;
        float dist[2];
        for (int32_t e = 0; e < 2; ++e) {
            const float* p = e == 0 ? st.a : st.b;
            dist[e] = 0.0f;
            for (int32_t c = 0; c < 3; ++c) dist[e] += nrm[c] * (p[c] - vertex(st, idx[0], c));
        }
        const float band = (float)MODEL_BAND;
        float t;
        // As in collide_checkhitpolygons, the end is looked at before the start. The band is in
        // game units as long as the face's normal has length 1.
        if (dist[1] >= -band && dist[1] <= band) {
            t = 1.0f;
        } else if (dist[0] >= -band && dist[0] <= band) {
            t = 0.0f;
        } else if ((dist[0] > 0.0f) == (dist[1] > 0.0f)) {
            continue;
        } else {
            t = dist[0] / (dist[0] - dist[1]);
        }
        // A face no nearer than the best so far can't change the result, so its edges needn't be
        // tested.
        if (t >= st.nearest) continue;
        float hit[3];
        for (int32_t c = 0; c < 3; ++c) hit[c] = st.a[c] + (st.b[c] - st.a[c]) * t;
        int32_t drop = 0;
        for (int32_t c = 1; c < 3; ++c) {
            if (std::fabs(nrm[c]) > std::fabs(nrm[drop])) drop = c;
        }
        const int32_t u = drop == 0 ? 1 : 0, w = drop == 2 ? 1 : 2;
        int32_t sign = 0;
        bool inside = true;
        for (int32_t i = 0; i < corners && inside; ++i) {
            const int32_t p = idx[i], q = idx[(i + 1) % corners];
            const float ex = vertex(st, q, u) - vertex(st, p, u), ey = vertex(st, q, w) - vertex(st, p, w);
            const float cross = ex * (hit[w] - vertex(st, p, w)) - ey * (hit[u] - vertex(st, p, u));
            const int32_t sg = cross > 0.0f ? 1 : cross < 0.0f ? -1 : 0;
            // A point exactly on an edge's line doesn't speak against the face, so a hit on the
            // seam between two faces isn't lost between them.
            if (sg == 0) continue;
            if (sign == 0) {
                sign = sg;
            } else if (sg != sign) {
                inside = false;
            }
        }
        if (!inside) continue;
        st.nearest = t;
        st.nearest_mesh = st.mesh;
    }
}

// Returns true when the walk of the node's siblings ends here.
bool sweep_node(SweepState& st, const VekNativeOptNode* node, int32_t depth)
{
    // The limits on depth and visits end the walk when references form a loop or share nodes
    // heavily; the rest of that branch is then passed over without a hit.
    if (!node || depth > kWalkDepth || ++st.visits > kWalkVisits) return false;
    switch (node->type) {
    case 3: {
        const int32_t n = node->data_count;
        if (n <= 0 || n > 0x100000) return false;
        // The vertices stay current for the face nodes that come later in the walk, so the order
        // of the children matters.
        st.verts = VekNativeOpt_NodeData(st.opt, node, 12u * (uint32_t)n);
        st.vcount = st.verts ? n : 0;
        // The box corners are those of the unturned mesh, so a segment that is to be turned isn't
        // tested against them.
        if (st.verts && !st.turned && n >= 2) {
            // The block ends with the mesh's lowest and highest corners.
            for (int32_t c = 0; c < 3; ++c) {
                const float lo = vertex(st, n - 2, c) - (float)MODEL_BAND, hi = vertex(st, n - 1, c) + (float)MODEL_BAND;
                // Both ends beyond the same side of the box: returning true makes the parent skip
                // the siblings that follow, among them the faces that use these vertices.
                if ((st.a[c] < lo && st.b[c] < lo) || (st.a[c] > hi && st.b[c] > hi)) return true;
            }
        }
        break;
    }
    case 1:
    case 15:
    case 16:
    case 17:
        sweep_faces(st, node);
        break;
    case 23:
        // The turn is applied once per mesh, however many such nodes there are. Faces walked
        // before this node meet the unturned segment.
        if (!st.rotated) {
            st.rotated = true;
            turn_segment(st);
        }
        break;
    case 7:
        // Passes the referenced node's answer on, so a vertex node reached by reference can also
        // end the walk of the siblings here.
        return sweep_node(st, node->reference, depth + 1);
    default:
        break;
    }
    for (int32_t i = 0; i < node->child_count && node->children; ++i) {
        if (sweep_node(st, node->children[i], depth + 1)) break;
    }
    return false;
}

// The mesh's box crossed by the segment, for models without a raw node tree: the entry
// parameter, or 2 for none.
float sweep_box(const VekModelMesh* me, const float a[3], const float b[3])
{
    // Narrows the part of the segment inside the box axis by axis. Running from -200 to 200
    // against a box of -90 to 90, widened to 100, it enters at 0.25; a segment that starts inside
    // gives 0. An axis without movement is only checked for lying between the sides, which avoids
    // dividing by zero.
    float lo = 0.0f, hi = 1.0f;
    for (int32_t c = 0; c < 3; ++c) {
        const float d = b[c] - a[c];
        const float mn = me->box_min[c] - (float)MODEL_BAND, mx = me->box_max[c] + (float)MODEL_BAND;
        if (d == 0.0f) {
            if (a[c] < mn || a[c] > mx) return 2.0f;
            continue;
        }
        float t0 = (mn - a[c]) / d, t1 = (mx - a[c]) / d;
        if (t0 > t1) {
            const float x = t0;
            t0 = t1;
            t1 = x;
        }
        if (t0 > lo) lo = t0;
        if (t1 < hi) hi = t1;
        if (lo > hi) return 2.0f;
    }
    return lo;
}

}  // namespace

// The counterpart of starship_checkstarshiphit for VEK98 models, with the same result. It walks
// the raw node tree of each mesh where there is one and falls back on the mesh's box otherwise.
uint16_t collide_checksweptmodelcollision(uint16_t shooter, uint16_t target)
{
    VekObject* t = &objects[target];
    const VekModelView* model = modelmesh_require_model(t->species);
    if (!model || !model->meshes) return 0;
    const VekNativeOpt* opt = VekNativeOpt_Acquire(t->species);
    int64_t ia[3], ib[3];
    segment_in_axes(t, ia, ib);
    const float a[3] = {(float)ia[0], (float)ia[1], (float)ia[2]};
    const float b[3] = {(float)ib[0], (float)ib[1], (float)ib[2]};
    const VekCraft* tc = target < VEK_CRAFT_SLOTS ? &crafts[target] : nullptr;
    const bool training = mission.training != 0;
    SweepState st{};
    st.opt = opt;
    st.nearest = 2.0f;
    st.nearest_mesh = -1;
    // 1 when the first root is a type 20 node, which belongs to no mesh; mesh 0 is then root 1.
    const int32_t first_root = opt && opt->root_count > 0 && opt->roots && opt->roots[0] && opt->roots[0]->type == 20;
    for (int32_t m = 0; m < model->mesh_count && m < 40; ++m) {
        const VekModelMesh* me = &model->meshes[m];
        if (!me->present) continue;
        if (tc && tc->component_budget[m] == 0) continue;
        if (shooter == target && (me->type == 4 || me->type == 5 || me->type == 21)) continue;
        if (sweep_box(me, a, b) > 1.0f) continue;  // the mesh's bounds must overlap the segment
        const int32_t root = m + first_root;
        if (!opt || !opt->roots || root >= opt->root_count || !opt->roots[root]) {
            const float lo = sweep_box(me, a, b);
            if (lo < st.nearest) {
                st.nearest = lo;
                st.nearest_mesh = m;
            }
            continue;
        }
        // turn_segment changes these copies, so each mesh starts again from the segment in the
        // model's axes. `nearest` is deliberately not reset.
        std::memcpy(st.a, a, sizeof a);
        std::memcpy(st.b, b, sizeof b);
        st.verts = nullptr;
        st.vcount = 0;
        st.mesh = m;
        st.rotated = false;
        st.visits = 0;
        const uint8_t angle = tc ? tc->component_angle[m] : 0;
        // Outside training the player's own craft meets a turned mesh as if it stood unturned; any
        // other striker meets it at its angle.
        st.turned = angle != 0 && (training || !is_player(shooter));
        st.angle = st.turned ? (float)angle * kAngleUnit : 0.0f;
        st.hinge = st.turned ? modelmesh_getrotscaledata(t->species, m) : nullptr;
        sweep_node(st, opt->roots[root], 0);
    }
    if (st.nearest_mesh < 0) return 0;
    const int32_t mesh = st.nearest_mesh;
    if (training && is_player(shooter) && (t->species == 98 || t->species == 99) && model->meshes[mesh].type == 1) {
        gate_setrenderreferenceobject(target);
    }
    // The offset stops a tenth of the segment short of the crossing, but not before its start: a
    // hit at 0.6 of a 400 unit movement gives 200, not 240.
    float param = st.nearest - 0.1f;
    if (param < 0.0f) param = 0.0f;
    collidexoff = (int32_t)((float)(laserx - laserxold) * param);
    collideyoff = (int32_t)((float)(lasery - laseryold) * param);
    collidezoff = (int32_t)((float)(laserz - laserzold) * param);
    return (uint16_t)(mesh + 1);
}

// Tests one mesh, unturned, with a segment already in the model's axes, and returns 1 or 0. The
// offsets are still taken from the `laserx`... globals, so these must hold the same segment in
// world axes.
uint16_t collide_checksweptmodelmeshcollision(uint8_t species, int32_t mesh, const int32_t start[3],
                                              const int32_t end[3])
{
    const VekModelView* model = modelmesh_require_model(species);
    if (!model || !model->meshes || mesh < 0 || mesh >= model->mesh_count || !model->meshes[mesh].present) return 0;
    const VekNativeOpt* opt = VekNativeOpt_Acquire(species);
    const float a[3] = {(float)start[0], (float)start[1], (float)start[2]};
    const float b[3] = {(float)end[0], (float)end[1], (float)end[2]};
    const VekModelMesh* me = &model->meshes[mesh];
    if (sweep_box(me, a, b) > 1.0f) return 0;
    SweepState st{};
    st.opt = opt;
    st.nearest = 2.0f;
    st.nearest_mesh = -1;
    const int32_t first_root = opt && opt->root_count > 0 && opt->roots && opt->roots[0] && opt->roots[0]->type == 20;
    const int32_t root = mesh + first_root;
    if (!opt || !opt->roots || root >= opt->root_count || !opt->roots[root]) {
        st.nearest = sweep_box(me, a, b);
        st.nearest_mesh = mesh;
    } else {
        std::memcpy(st.a, a, sizeof a);
        std::memcpy(st.b, b, sizeof b);
        st.mesh = mesh;
        sweep_node(st, opt->roots[root], 0);
    }
    if (st.nearest_mesh < 0 || st.nearest > 1.0f) return 0;
    float param = st.nearest - 0.1f;
    if (param < 0.0f) param = 0.0f;
    collidexoff = (int32_t)((float)(laserx - laserxold) * param);
    collideyoff = (int32_t)((float)(lasery - laseryold) * param);
    collidezoff = (int32_t)((float)(laserz - laserzold) * param);
    return 1;
}

// The common entry of the collision tests, cheapest first: distance limit, reach, then box or
// shape. It expects both segments in the globals and gives back the chosen test's result, so
// callers must allow for 0xFFFF as well as component numbers.
uint16_t collide_lasercraftcollide(uint16_t shooter, uint16_t target)
{
    approxdist = REACH_LIMIT;
    const int64_t dx = (int64_t)laserx - craftx, dy = (int64_t)lasery - crafty, dz = (int64_t)laserz - craftz;
    if (absu(dx) > REACH_LIMIT || absu(dy) > REACH_LIMIT || absu(dz) > REACH_LIMIT) return 0;
    const uint32_t rough = collide_roughdistance3du(absu(dx), absu(dy), absu(dz));
    if (rough > REACH_LIMIT) return 0;
    approxdist = (int32_t)rough;
    const VekObject* t = &objects[target];
    int32_t s = species_table[t->species].size;
    if (t->genus == 6 || t->genus == 7) s >>= 1;
    // The ends can have met on the way only if they are no farther apart than both movements and
    // the size together. With movements of 300 and 100 along x and size 200, the sums (600, 200,
    // 200) allow 700.
    const uint32_t reach = collide_roughdistance3du(
        absu((int64_t)laserx - laserxold) + absu((int64_t)craftx - craftxold) + (uint32_t)s,
        absu((int64_t)lasery - laseryold) + absu((int64_t)crafty - craftyold) + (uint32_t)s,
        absu((int64_t)laserz - laserzold) + absu((int64_t)craftz - craftzold) + (uint32_t)s);
    if (rough > reach) return 0;
    bool box = s < BOX_SIZE_LIMIT;
    // The flag is used up by the first large target tested. A large target faster than 39 then
    // gets the simple box.
    if (!box && targetcomputerflag) {
        targetcomputerflag = 0;
        box = t->speed > 39;
    }
    // The half size is three eighths of the size: 800 gives 100 + 200 = 300.
    if (box) return collide_checkboxcollision((s >> 3) + (s >> 2));
    return VekProfile_UsesVek98Logic() ? collide_checksweptmodelcollision(shooter, target)
                                       : starship_checkstarshiphit(shooter, target);
}

// Tells whether a laser fired now from this hardpoint would meet the target within about three
// frames, both keeping their speed and direction. It loads the globals itself and returns what the
// collision test gives.
uint16_t collide_targetinrange(uint16_t shooter, uint16_t target, uint16_t hardpoint)
{
    if (shooter >= VEK_CRAFT_SLOTS || hardpoint >= 16) return 0;
    VekObject* s = &objects[shooter];
    const VekCraft* c = &crafts[shooter];
    const uint8_t k = c->spec;
    const int16_t* hp = k < VEK_SPEC_COUNT ? spec_data[k].hardpoints[hardpoint].pos : nullptr;
    pai_calcrotatedpoint(s, hp ? hp[0] : 0, hp ? hp[1] : 0, hp ? hp[2] : 0);
    if (s->dirdirty) fview_calcrotatemove(s->pitch, s->heading, s);
    const uint16_t rate = framerate ? framerate : 1;
    const uint16_t bank = pstate.warhead_bank & 1;
    const int32_t row = projectile_row(c->laser_type[bank]);
    const int32_t speed = (row < 0 ? 0 : projectilevelocity[row]) + s->speed;
    // math2_mphconvert gives the distance of one frame, as its use in
    // collide_craftstarshipcollision shows, so this is three frames of flight at the shot's speed
    // plus the shooter's.
    const int32_t step = math2_mphconvert((int16_t)speed, rate) * 3;
    laserxold = s->pos[0] + rotatedx;
    laseryold = s->pos[1] + rotatedy;
    laserzold = s->pos[2] + rotatedz;
    laserx = laserxold + ((step * s->direction[0]) >> 15);
    lasery = laseryold + ((step * s->direction[1]) >> 15);
    laserz = laserzold + ((step * s->direction[2]) >> 15);
    // Numbers below VEK_HANDLE_STATIC are object slots, the next VEK_STATIC_SLOTS are static
    // objects, and anything above can't be in range.
    if (target < VEK_HANDLE_STATIC) {
        if (target >= VEK_OBJECT_SLOTS || objects[target].species == 0) return 0;
        VekObject* t = &objects[target];
        if (t->dirdirty) fview_calcrotatemove(t->pitch, t->heading, t);
        const int32_t ts = math2_mphconvert((int16_t)t->speed, rate) * 3;
        craftxold = t->pos[0];
        craftyold = t->pos[1];
        craftzold = t->pos[2];
        craftx = craftxold + ((ts * t->direction[0]) >> 15);
        crafty = craftyold + ((ts * t->direction[1]) >> 15);
        craftz = craftzold + ((ts * t->direction[2]) >> 15);
        targetcomputerflag = 1;
        const uint16_t hit = collide_lasercraftcollide(shooter, target);
        // The test clears the flag only on some of its paths, so it is cleared here too; left set,
        // it would change the next ordinary collision test.
        targetcomputerflag = 0;
        return hit;
    }
    if (target < (int32_t)VEK_HANDLE_STATIC + VEK_STATIC_SLOTS) return static_laserstaticcollide(shooter, target - VEK_HANDLE_STATIC);
    return 0;
}

// Looks `seconds` ahead and returns the slot of the first large craft (genus 3 to 5) in slot order
// that this one would run into, or -1. Both are assumed to fly straight on.
int16_t collide_craftstarshipcollision(uint16_t slot, int16_t seconds)
{
    if (slot >= VEK_CRAFT_SLOTS) return -1;
    const uint16_t rate = framerate ? framerate : 1;
    // The look-ahead in frames: 5 seconds at 20 frames a second are 100 steps.
    const int16_t e = (int16_t)(seconds * (int32_t)rate);
    auto ahead = [&](VekObject* o, int32_t* now, int32_t* old) {
        if (o->dirdirty) fview_calcrotatemove(o->pitch, o->heading, o);
        const int32_t dist = math2_mphconvert((int16_t)o->speed, rate);
        for (int32_t a = 0; a < 3; ++a) {
            old[a] = o->pos[a];
            now[a] = o->pos[a] + e * ((dist * o->direction[a]) >> 15);
        }
    };
    int32_t sn[3], so[3];
    ahead(&objects[slot], sn, so);
    for (uint16_t big = 0; big < VEK_CRAFT_SLOTS; ++big) {
        VekObject* b = &objects[big];
        if (big == slot || b->species == 0 || b->genus < 3 || b->genus > 5) continue;
        int32_t bn[3], bo[3];
        ahead(b, bn, bo);
        // The whole look-ahead is tested as one segment for each craft, from its position now to
        // its position after `e` frames. This overwrites the globals, so a caller can't rely on
        // segments it loaded earlier.
        laserx = sn[0], lasery = sn[1], laserz = sn[2];
        laserxold = so[0], laseryold = so[1], laserzold = so[2];
        craftx = bn[0], crafty = bn[1], craftz = bn[2];
        craftxold = bo[0], craftyold = bo[1], craftzold = bo[2];
        if (collide_lasercraftcollide(slot, big) != 0) return (int16_t)big;
    }
    return -1;
}

// Credits a hit to the craft that fired, by the projectile's species. The player's hits are booked
// twice, on the craft record and on `pstate`. A projectile without a valid owner is credited to no
// one.
void collide_updatehits(uint16_t projectile, uint16_t count)
{
    (void)count;
    if (projectile >= VEK_OBJECT_SLOTS) return;
    const uint16_t owner = objects[projectile].owner;
    if (owner >= VEK_CRAFT_SLOTS) return;
    VekCraft* c = &crafts[owner];
    const uint8_t s = objects[projectile].species;
    const bool player = owner == pstate.slot;
    if (s >= 137 && s <= 140) {
        ++c->laser_hits;
        if (player) ++pstate.laser_hits;
    } else if (s == 141 || s == 142) {
        ++c->ion_hits;
        if (player) ++pstate.ion_hits;
    } else if (s == 143 || s == 144 || (s >= 148 && s <= 154)) {
        ++c->warhead_hits;
        if (player) ++pstate.warhead_hits;
    }
}

void collide_collisions(void)
{
    // Nothing collides during a hyperspace jump unless the jump is being aborted.
    if (hyperspaceflag != 0 && !hyperabortflag) return;
    player_pass();
    for (uint16_t slot = 0; slot < VEK_OBJECT_SLOTS; ++slot) {
        // An object is looked at when its slot comes up rather than collected beforehand, so one
        // whose species an earlier hit has set to 0 no longer takes part.
        const VekObject* o = &objects[slot];
        if (o->species == 0) continue;
        if (o->genus >= 3 && o->genus <= 5) {
            large_pass(slot);
        } else if (o->genus == 6 || o->genus == 7) {
            projectile_pass(slot);
        }
    }
}
