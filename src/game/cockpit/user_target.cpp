// Targets: the aiming cross test, the choice of the player's target by the cross, the
// handle ring, attackers and the nearest hostile or newest craft, targets handed to the
// wingmen, the targetable components and the target box on both logics.
#include "game/cockpit/user.h"

#include "game/cockpit/festring.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/replay.h"
#include "game/flight/modelmesh.h"
#include "game/flight/pai.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_catalogue.h"
#include "game/flight/vek_craft_systems.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_sound_state.h"
#include "game/flight/vek_flight_strings.h"
#include "game/flight/vek_world.h"
#include "game/render/draw.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_flight_resolution.h"
#include "game/sound/fsfx.h"
#include "game/vek_game_vek98.h"
#include "services/vek_profile.h"

// Offset of the last target tested by user_targetincross, in 256ths of its forward distance:
// sideways plus weighted vertical. It returns to 0xFFFF at the start of each test and keeps that
// value when the target is behind the player or outside the cross limits. user_picktarget reads it
// straight after a failed test, so no other test may come between.
uint16_t screendist = 0xFFFF;

namespace {

// CROSS_SIDE and CROSS_UP are ratios in 256ths of the forward distance, so 160 admits a target up
// to 0.625 of that distance to the side. PICK_NEAR is compared with screendist and uses the same
// scale.
enum : int32_t {
    RING = VEK_OBJECT_SLOTS + VEK_STATIC_SLOTS,  // 184 handles
    CROSS_SIDE = 160,
    CROSS_UP = 100,
    CROSS_FAR = 0x20000,
    PICK_NEAR = 50,
    SOUND_TARGET = 34,
    BOX_COLOUR = 206,
    BLUE_INNER = 50,
    BLUE_OUTER = 51,
};

VekObject* player_object(void) { return pstate.slot < VEK_OBJECT_SLOTS ? &objects[pstate.slot] : nullptr; }
// Falls back on the global playerside when the player has no object slot, so side tests still work
// then.
uint8_t player_side(void) { return pstate.slot < VEK_OBJECT_SLOTS ? objects[pstate.slot].side : (uint8_t)playerside; }

bool is_static(uint16_t h) { return h >= VEK_HANDLE_STATIC && h < (int32_t)VEK_HANDLE_STATIC + VEK_STATIC_SLOTS; }
// Does no range check of its own; call it only after is_static has accepted the handle.
const VekStaticObject& static_of(uint16_t h) { return staticobjects[h - VEK_HANDLE_STATIC]; }

// Returns 0 both for an empty slot and for a handle outside the two tables, so callers need only
// one test for "nothing there".
uint8_t species_of(uint16_t h)
{
    if (h < VEK_OBJECT_SLOTS) return objects[h].species;
    return is_static(h) ? static_of(h).species : 0;
}

bool targetable(uint16_t h)
{
    const uint8_t s = species_of(h);
    return s != 0 && (species_table[s].flags & 1) != 0;
}

// World position of an object or static; false for anything else.
bool position_of(uint16_t h, int32_t out[3])
{
    if (h < VEK_OBJECT_SLOTS) {
        for (int32_t i = 0; i < 3; ++i) out[i] = objects[h].pos[i];
        return true;
    }
    if (!is_static(h)) return false;
    // Static positions are stored 256 times coarser than object positions. The value is
    // sign-extended first and shifted as unsigned, which keeps negative coordinates well defined:
    // -2 becomes -512.
    for (int32_t i = 0; i < 3; ++i) out[i] = (int32_t)((uint32_t)(int32_t)static_of(h).pos[i] << 8);
    return true;
}

// The craft size: the average of the craft data's three extents (16-bit signed)
// shifted left by its scale.
uint32_t craft_size(uint16_t slot)
{
    const uint8_t k = slot < VEK_CRAFT_SLOTS ? crafts[slot].spec : (uint8_t)VEK_SPEC_NONE;
    if (k >= VEK_SPEC_COUNT) return 0;
    const VekSpec& s = spec_data[k];
    // The sum is cut to 16 bits before the division. Extents 100, 50 and 30 give 180 / 3 = 60, and
    // a scale_shift of 2 makes that 240.
    const int16_t average = (int16_t)((int16_t)((int16_t)s.extents[0] + (int16_t)s.extents[1] + (int16_t)s.extents[2]) / 3);
    // Capped at 31 because shifting a 32-bit value by 32 or more is undefined.
    const uint32_t shift = s.scale_shift < 32 ? s.scale_shift : 31;
    return (uint32_t)(int32_t)average << shift;
}

uint32_t species_size(uint16_t h) { return species_table[species_of(h)].size; }

// The player's rotation made current.
const int16_t* player_matrix(VekObject* p)
{
    // Pitch and heading go in before roll, and the matrix is read only after both calls. Code that
    // reads p->matrix directly may see an outdated rotation while matrixdirty is set.
    if (p->matrixdirty) {
        fview_calcrotatemove(p->pitch, p->heading, p);
        fview_calcrotateorient(p->roll, 0, p);
    }
    return p->matrix;
}

// Matrix entries are fractions of 32768, so 1000 against 16384 gives 500. Each product is shifted
// down before the sum, which keeps the total within 32 bits.
int32_t dot(const int16_t d[3], const int16_t* row)
{
    return ((int32_t)d[0] * row[0] >> 15) + ((int32_t)d[1] * row[1] >> 15) + ((int32_t)d[2] * row[2] >> 15);
}

// The offset from the player to the object in units of 2^shift, as 16-bit values, and
// its forward, side and up components in the player's axes.
bool player_axes(uint16_t h, int32_t shift, int32_t* forward, int32_t* side, int32_t* up)
{
    // Fails without touching the outputs when there is no player object or the handle has no
    // position. The matrix rows are read in the order forward, side, up.
    VekObject* p = player_object();
    int32_t at[3];
    if (!p || !position_of(h, at)) return false;
    int16_t d[3];
    // The caller must choose a shift that makes the offset fit 16 bits, or the cast wraps. With a
    // shift of 4 the largest offset that fits is 0x7FFFF, which becomes 32767.
    for (int32_t i = 0; i < 3; ++i) d[i] = (int16_t)((int32_t)((uint32_t)at[i] - (uint32_t)p->pos[i]) >> shift);
    const int16_t* m = player_matrix(p);
    *forward = dot(d, m);
    *side = dot(d, m + 3);
    *up = dot(d, m + 6);
    return true;
}

// Objects come first on the ring and statics follow directly, so a walk can step by one without
// crossing the gap between the two handle ranges. ring_index is the inverse.
uint16_t ring_handle(int32_t i) { return i < VEK_OBJECT_SLOTS ? (uint16_t)i : (uint16_t)(VEK_HANDLE_STATIC + i - VEK_OBJECT_SLOTS); }

// The ring position of a handle; -1 for a handle off the ring.
int32_t ring_index(uint16_t h)
{
    if (h < VEK_OBJECT_SLOTS) return h;
    return is_static(h) ? VEK_OBJECT_SLOTS + (h - VEK_HANDLE_STATIC) : -1;
}

bool selectable(uint16_t h)
{
    if (h == pstate.slot || !targetable(h)) return false;
    // Objects above the craft slots need only be targetable. This return also keeps the crafts[h]
    // reads below inside the table.
    if (h >= VEK_CRAFT_SLOTS) return true;
    const VekObject& o = objects[h];
    if (o.genus == 13) return false;
    // A craft with ai_off set is accepted whatever its state; for the others, states 3 and 4 rule
    // it out.
    if (o.ai_off != 0) return true;
    return crafts[h].state != 3 && crafts[h].state != 4;
}

// Type word and target id of component `index` of the locked classic shape.
bool classic_component(int32_t index, uint16_t* type, uint16_t* id)
{
    // draw_getcomponentptr leaves its result in the global componentblockptr, so the caller's
    // value is saved here and put back on success and failure alike. On failure type and id are
    // not written.
    uint8_t* keep = componentblockptr;
    const bool ok = shipimageptr && draw_getcomponentptr(shipimageptr, index) != nullptr;
    if (ok) {
        const uint8_t* b = componentblockptr;
        *type = (uint16_t)(b[VEKSHIP_BLOCK_KIND] | b[VEKSHIP_BLOCK_KIND + 1] << 8);
        *id = (uint16_t)(b[VEKSHIP_BLOCK_GROUP] | b[VEKSHIP_BLOCK_GROUP + 1] << 8);
    }
    componentblockptr = keep;
    return ok;
}

int32_t classic_component_count(void) { return objectblockptr ? objectblockptr[VEKSHIP_COMPONENTS - 2] : 0; }

// The component rule on a model's component records, `excepted` the hull type(s) that
// hull-target components must be first of.
template <class Record>
uint16_t valid_component(int32_t index, int32_t count, Record record, bool vek98)
{
    // Returns 1 when a component may be targeted. Types 18 and 19 never may, id 0 always may, and
    // id 1 may unless its type is excepted. All remaining ones share a target by type and id, and
    // only the first of each pair counts.
    uint16_t type = 0, id = 0;
    if (index < 0 || index >= count || !record(index, &type, &id)) return 0;
    if (type == 18 || type == 19) return 0;
    if (id == 0) return 1;
    // Type 3 is excepted only under the vek98 rule. A second component of type 3 with id 1 is
    // therefore valid on the classic logic and refused on the other.
    const bool excepted = type == 1 || (vek98 && type == 3);
    if (id == 1 && !excepted) return 1;
    // Only earlier records are searched, so the first of several equals wins: with type 5, id 2 at
    // indices 0 and 1, index 0 is valid and index 1 is not.
    for (int32_t k = 0; k < index; ++k) {
        uint16_t t = 0, i = 0;
        if (record(k, &t, &i) && t == type && i == id) return 0;
    }
    return 1;
}

// The first component of type 1 or 3 of a craft target, else 0.
uint16_t first_hull_component(uint16_t slot)
{
    const uint8_t species = objects[slot].species;
    if (VekProfile_UsesVek98Logic()) {
        const int32_t n = modelmesh_getcount(species);
        for (int32_t k = 0; k < n; ++k) {
            // Clearing bit 1 turns 3 into 1 and leaves 1 alone, so one comparison matches both
            // types.
            if ((modelmesh_gettype(species, k) & ~2) == 1) return (uint16_t)k;
        }
        return 0;
    }
    // The classic count and records are read through global pointers to the current shape, so the
    // shape must be locked before either is used. A failed lock gives component 0.
    if (draw_Lockshipfileptrs(species) == 0) return 0;
    const int32_t n = classic_component_count();
    for (int32_t k = 0; k < n; ++k) {
        uint16_t type = 0, id = 0;
        if (classic_component(k, &type, &id) && (type & ~2) == 1) return (uint16_t)k;
    }
    return 0;
}

void name_message(uint16_t h)
{
    if (h < VEK_CRAFT_SLOTS) {
        const VekCraft& c = crafts[h];
        // An out-of-range flight group falls back to entry 0, which keeps the fg_array read within
        // bounds.
        const EFGStruct& f = fg_array[objects[h].flight_group < VEK_FLIGHT_GROUPS ? objects[h].flight_group : 0];
        msg_addmessageptr(0, c.spec < VEK_SPEC_COUNT && spec_name_ptrs[c.spec] ? spec_name_ptrs[c.spec] : "");
        // The buffer is static, so the pointer given to msg_addmessageptr stays valid after this
        // function returns.
        static char group[16];
        VekMissionText_Copy(group, sizeof group, f.name, sizeof f.name);
        if (f.craft_per_wave > 1) {
            // Members count from 0 but are shown from 1. The number takes argument 1, which moves
            // the group name to 2 and the closing argument to 3; a group with one craft per wave
            // omits it and uses message 105.
            argtable[1] = (uint16_t)(c.member + 1);
            msg_addmessageptr(2, group);
            argtable[3] = 103;
            msg_messageprintf(104);
        } else {
            msg_addmessageptr(1, group);
            argtable[2] = 103;
            msg_messageprintf(105);
        }
    } else if (is_static(h)) {
        const VekStaticObject& s = static_of(h);
        // Only species 70 to 84 have an entry in buoystr, at indices 0 to 14; any other static
        // gets no message.
        if (s.species < 70 || s.species > 84) return;
        msg_addmessageptr(0, buoystr ? buoystr[s.species - 70] : "");
        static char group[16];
        const EFGStruct& f = fg_array[s.flight_group < VEK_FLIGHT_GROUPS ? s.flight_group : 0];
        VekMissionText_Copy(group, sizeof group, f.name, sizeof f.name);
        msg_addmessageptr(1, group);
        argtable[2] = 103;
        msg_messageprintf(105);
    }
}

bool box_allowed(uint16_t h)
{
    return h != VEK_HANDLE_NONE && replayviewmode == 0 && pstate.target_display != 0;
}

int32_t screen_w(void) { return screenXRes ? screenXRes : 320; }
int32_t screen_h(void) { return screenYRes ? screenYRes : 200; }
// True for every resolution except these three. The box code uses it to halve its pixel
// thresholds: 5 instead of 10, and 4 instead of 8.
bool mode19(void) { return flightResolution != 257 && flightResolution != 273 && flightResolution != 511; }

// The craft data's component flag: a genus 3 craft with it is boxed by its components
// (a targeted component's box on that component, the craft's own box by its species
// size); without it a genus 3 craft's boxes stay on its centre, sized by its craft data.
bool component_flag(uint16_t slot)
{
    if (slot >= VEK_CRAFT_SLOTS) return false;
    const uint8_t k = crafts[slot].spec;
    return k < VEK_SPEC_COUNT && spec_component_flags[k] != 0;
}

} // namespace

// Tests whether a target lies in the player's aiming cross. Both offsets are divided by the
// forward distance, checked against the cross limits, then compared with the target's apparent
// size. With strict set the target itself must cover the cross; otherwise a margin around it is
// allowed.
uint16_t user_targetincross(uint16_t handle, uint16_t strict)
{
    screendist = 0xFFFF;
    if (pstate.slot >= VEK_OBJECT_SLOTS || (handle >= VEK_OBJECT_SLOTS && !is_static(handle))) return 0;
    pai_roughdistancebetween(pstate.slot, handle);
    // Distant targets use coarser units so that the offsets fit the 16-bit values in player_axes.
    // The size below has to be shifted to match.
    const int32_t shift = roughdistance > 0x9FFFF ? 8 : 4;
    int32_t f = 0, side = 0, up = 0;
    if (!player_axes(handle, shift, &f, &side, &up)) return 0;
    if (f <= 0 || f > CROSS_FAR) return 0;
    // Sideways offset in 256ths of the forward distance: 50 to the side at 400 ahead gives 32. The
    // test on f above rules out division by zero.
    const int32_t h = (side < 0 ? -side : side) * 256 / f;
    if (h > CROSS_SIDE) return 0;
    const int32_t v = (up < 0 ? -up : up) * 256 / f;
    if (v > CROSS_UP) return 0;
    // The factor is about 0.909 in 16-bit fixed point, so a vertical offset of 100 counts as 90.
    const int32_t weighted = (int32_t)((uint32_t)v * 0xE8BAu >> 16);
    // Set before the size test, so a target that fails on size still leaves its offset for
    // user_picktarget.
    screendist = (uint16_t)(h + weighted);
    // Below 0x2000 units ahead the size is halved by one extra shift, which narrows the hit area
    // of near targets.
    const int32_t size_shift = f < 0x2000 ? shift + 1 : shift;
    uint32_t size;
    if (handle < VEK_CRAFT_SLOTS) {
        size = craft_size(handle) >> size_shift;
        // A craft this large and this close is in the cross wherever it lies.
        if ((int64_t)(size >> 24) >= f) return 1;
    } else {
        size = species_size(handle) >> size_shift;
    }
    // Size in the same 256ths as the offsets: a shifted size of 256 at 8192 ahead gives 8. The
    // floor of 1 lets a tiny target still be hit dead centre.
    int64_t s = ((int64_t)size << 8) / f;
    if (s < 1) s = 1;
    const int64_t m = h > weighted ? h : weighted;
    if (strict) return m < s ? 1 : 0;
    // Three times the size but at least 9, so a size of 8 allows offsets below 24 and a size of 2
    // allows offsets below 9.
    const int64_t lenient = 3 * s > 9 ? 3 * s : 9;
    return m < lenient ? 1 : 0;
}

// One pass keeps two candidates: the closest target that passes the strict test, and the target
// with the smallest screen offset among those that fail it. The first wins whenever it exists; the
// second counts only with an offset under PICK_NEAR.
uint16_t user_picktarget(void)
{
    uint16_t in_cross = VEK_HANDLE_NONE, nearest = VEK_HANDLE_NONE;
    int32_t best_distance = 0;
    uint16_t best_offset = 0xFFFF;
    for (int32_t i = 0; i < RING; ++i) {
        const uint16_t h = ring_handle(i);
        if (h == pstate.slot || !targetable(h)) continue;
        if (user_targetincross(h, 1)) {
            pai_roughdistancebetween(pstate.slot, h);
            if (in_cross == VEK_HANDLE_NONE || roughdistance < best_distance) {
                in_cross = h;
                best_distance = roughdistance;
            }
        } else if (screendist < best_offset) {
            // Targets outside the cross limits leave screendist at 0xFFFF, which is never below
            // best_offset, so they cannot get here.
            best_offset = screendist;
            nearest = h;
        }
    }
    if (in_cross != VEK_HANDLE_NONE) return in_cross;
    return best_offset < PICK_NEAR ? nearest : (uint16_t)VEK_HANDLE_NONE;
}

uint16_t user_picknexttarget(uint16_t from, int16_t direction)
{
    const int32_t step = direction < 0 ? -1 : 1;
    int32_t i = ring_index(from);
    // From no handle the walk starts at the ring's first (or, going down, last) entry.
    if (i < 0) i = step > 0 ? RING - 1 : 0;
    // A full round ends on the starting entry, so the current target is returned again when it is
    // the only selectable one.
    for (int32_t n = 0; n < RING; ++n) {
        // Adding RING keeps the remainder from going negative: from 0 with step -1 the result is
        // 183.
        i = (i + step + RING) % RING;
        const uint16_t h = ring_handle(i);
        if (selectable(h)) return h;
    }
    return VEK_HANDLE_NONE;
}

void user_setnewtarget(uint16_t handle)
{
    VekCraft* me = pstate.slot < VEK_CRAFT_SLOTS ? &crafts[pstate.slot] : nullptr;
    // This check comes before the handle is looked at, so a craft without a working targeting
    // system gets the message even when there is no target to set.
    if (!me || !(me->systems & VEK_SYSTEM_TARGETING)) {
        argtable[0] = 33;
        argtable[1] = 25;
        msg_messageprintf(24);
        return;
    }
    // Choosing the current target again changes nothing, so its lock and chosen component are
    // kept.
    if (handle == VEK_HANDLE_NONE || handle == pstate.target) return;
    fsfx_triggersfx(SOUND_TARGET, FSFX_NO_OBJECT);
    pstate.target = handle;
    // The old component index belongs to the previous target's model and must be replaced along
    // with the target. Targets other than craft start at 0.
    pstate.target_component = handle < VEK_CRAFT_SLOTS ? first_hull_component(handle) : 0;
    if (replayviewmode == 0 && camera.target_view) camera.follow = handle;
    // Lock state and timer are cleared together, so progress made on the old target does not carry
    // over.
    pstate.lock_state = 0;
    me->lock_timer = 0;
    if ((me->systems2 & 1) && camera.view == 19) name_message(handle);
}

// Returns the slot of the nearest craft attacking the handle, or -1 if there is none. An attacker
// has the handle as its target, is in maneuver 12 or 23 and in state 0 or 6, and has some system
// left. On equal distances the lower slot stays.
int16_t user_findclosestattacker(uint16_t handle)
{
    if (handle == VEK_HANDLE_NONE) return -1;
    int16_t best = -1;
    int32_t best_distance = 0;
    for (uint16_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
        const VekCraft& c = crafts[s];
        if (s == handle || objects[s].species == 0 || c.target != handle || c.systems == 0) continue;
        if (c.maneuver != 12 && c.maneuver != 23) continue;
        if (c.state != 0 && c.state != 6) continue;
        pai_distancebetween(handle, s);
        if (best < 0 || trig2_polardistance < best_distance) {
            best = (int16_t)s;
            best_distance = trig2_polardistance;
        }
    }
    return best;
}

void user_assigntarget(uint16_t handle, uint16_t message)
{
    const uint8_t side = player_side();
    // The side test covers craft only; statics and other objects are passed on whatever their
    // side.
    if (handle < VEK_CRAFT_SLOTS && objects[handle].side == side) return;
    int32_t taken = 0, last = -1;
    for (uint16_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
        const VekObject& o = objects[s];
        VekCraft& c = crafts[s];
        // Orders go only to craft of the player's own side and flight group, never to the player's
        // craft itself.
        if (s == pstate.slot || o.species == 0 || o.side != side || o.flight_group != pstate.flight_group) continue;
        // Craft on these plans are left as they are and do not count as having taken the order.
        if (c.plan <= 6 || c.plan == 47 || c.plan == 49 || c.plan == 51) continue;
        // A craft on plan 44 first goes back to its saved plan with its AI set up anew.
        // player_target is written after those calls, so the new order is what stands.
        if (c.plan == 44) {
            c.plan = c.saved_plan;
            pai_setupcraftaivars(s);
            pai_initplan(s);
        }
        c.player_target = handle;
        ++taken;
        last = s;
    }
    // One message answers for the whole group, sent by the last craft that took the order. Its
    // final argument is 1 when more than one did.
    if (taken > 0) msg_radiomessage((uint16_t)last, &crafts[last], message, taken > 1 ? 1 : 0);
}

// Works on the classic shape that is currently loaded and does not lock one itself, so the caller
// must have the right species in place. With no object block the count is 0 and the answer is 0.
uint16_t user_validcomponent(uint16_t index)
{
    return valid_component(index, classic_component_count(), classic_component, false);
}

uint16_t user_validcomponent_vek98(uint8_t species, int32_t index)
{
    auto record = [species](int32_t k, uint16_t* type, uint16_t* id) {
        *type = (uint16_t)modelmesh_gettype(species, k);
        *id = (uint16_t)modelmesh_gettargetid(species, k);
        // The record can always report success because valid_component asks only for indices below
        // the model's count.
        return true;
    };
    return valid_component(index, modelmesh_getcount(species), record, true);
}

void user_targetnearestenemy(void)
{
    const uint8_t side = player_side();
    uint16_t best = VEK_HANDLE_NONE;
    int32_t best_distance = 0;
    // Depends on pai_distancebetween leaving its result in trig2_polardistance, which is read at
    // once. The first candidate is taken at any distance, later ones only when strictly nearer.
    auto consider = [&](uint16_t h) {
        pai_distancebetween(pstate.slot, h);
        if (best == VEK_HANDLE_NONE || trig2_polardistance < best_distance) {
            best = h;
            best_distance = trig2_polardistance;
        }
    };
    for (uint16_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
        const VekObject& o = objects[s];
        if (s == pstate.slot || o.species == 0 || o.side == side) continue;
        // Sides 2, 3 and 5 are hostile only when the mission names them with a leading '1'.
        if (o.side == 2 || o.side == 3 || o.side == 5) {
            // Sides 2, 3 and 5 map to name entries 0, 1 and 3.
            if (mission_file_header.body.side_names[o.side - 2][0] != '1') continue;
        }
        if (o.genus == 3 || o.genus == 4 || o.genus == 5) continue;
        if (crafts[s].systems == 0 || (crafts[s].state != 0 && crafts[s].state != 6)) continue;
        consider(s);
    }
    for (int32_t i = 0; i < VEK_STATIC_SLOTS; ++i) {
        const VekStaticObject& st = staticobjects[i];
        // Only statics of type 8 with strength left are considered. A static's side comes from its
        // flight group, and the mission's side names are not consulted for it.
        if (st.species == 0 || st.type != 8 || st.strength == 0) continue;
        if (fg_array[st.flight_group < VEK_FLIGHT_GROUPS ? st.flight_group : 0].side == side) continue;
        consider((uint16_t)(VEK_HANDLE_STATIC + i));
    }
    // When nothing was found this passes VEK_HANDLE_NONE, and user_setnewtarget then keeps the
    // present target.
    user_setnewtarget(best);
}

void user_targetnewestcraft(void)
{
    uint16_t best = VEK_HANDLE_NONE;
    for (uint16_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
        const VekObject& o = objects[s];
        const VekCraft& c = crafts[s];
        if (s == pstate.slot || o.species == 0 || c.leader != 255) continue;
        if (c.state != 0 && c.state != 2 && c.state != 6) continue;
        // The smallest age is the newest craft, and on equal ages the lowest slot stays.
        if (best == VEK_HANDLE_NONE || o.age < objects[best].age) best = s;
    }
    user_setnewtarget(best);
}

void user_targetonscreen(uint16_t handle)
{
    // Draw ids carry the blink and component bits above the handle.
    const uint16_t h = handle == VEK_HANDLE_NONE ? handle : (uint16_t)(handle & ~0x600);
    // This box is drawn only in camera views 0 and 19.
    if (!box_allowed(h) || (camera.view != 0 && camera.view != 19)) return;
    if (h >= VEK_OBJECT_SLOTS && !is_static(h)) return;
    pai_distancebetween(pstate.slot, h);
    // 0x7FFFF is the farthest distance that still fits 16 bits after a shift of 4; beyond it the
    // coarser shift is needed.
    const int32_t shift = (uint32_t)trig2_polardistance > 0x7FFFF ? 8 : 4;
    int32_t z = 0, side = 0, up = 0;
    if (!player_axes(h, shift, &z, &side, &up) || z <= 0) return;
    const int32_t x = transfm2_getscreenx(side, (uint32_t)z);
    const int32_t y = transfm2_getscreeny(-up, (uint32_t)z);
    // The unsigned casts turn negative coordinates into huge ones, so a single comparison per axis
    // rejects both edges.
    if ((uint32_t)x > pixelswide || (uint32_t)y > pixelsdeep) return;
    uint32_t size;
    if (h < VEK_CRAFT_SLOTS) size = craft_size(h);
    else if (VekProfile_UsesVek98Logic()) size = (uint32_t)modelbounds_getmaxextent(species_of(h));
    else size = species_size(h);
    // A large target needs no box.
    const int64_t apparent = (int64_t)(size >> shift) * perspFactor / z;
    if (apparent > (mode19() ? 5 : 10)) return;
    // The box is a fixed share of the screen, not of the target: at 320 by 200 it is 6 by 4
    // pixels, starting 3 left of and 2 above the projected point.
    const int32_t w = screen_w(), hh = screen_h();
    panel_drawboxinxtrans((int16_t)(x - w / 96), (int16_t)(y - hh / 96), (int16_t)(w / 48), (int16_t)(hh / 48), BOX_COLOUR);
}

// Picks the extent that sizes a whole-target box. Craft use their craft data, except genus 1
// outside species 19 and 20, genus 3 with the component flag, and genus 0, which use the species
// size. Handles outside both tables give 0.
int32_t user_gettargetdisplayextent_vek98(uint16_t slot)
{
    if (slot < VEK_CRAFT_SLOTS && objects[slot].genus != 0) {
        const VekObject& o = objects[slot];
        if (o.genus == 1 && o.species != 19 && o.species != 20) return (int32_t)species_size(slot);
        if (o.genus == 3 && component_flag(slot)) return (int32_t)species_size(slot);
        return (int32_t)craft_size(slot);
    }
    return slot < VEK_OBJECT_SLOTS || is_static(slot) ? (int32_t)species_size(slot) : 0;
}

// Projects a target's centre, or one component's centre, to the screen. Component 0xFFFF means the
// whole target. Each output pointer may be null, and x and y mean something only when z is above
// 0.
void user_projectobjectmeshcenter_vek98(uint16_t handle, uint16_t component, int32_t* x, int32_t* y, int32_t* z)
{
    int32_t at[3] = {0, 0, 0};
    position_of(handle, at);
    if (component != 0xFFFF && handle < VEK_OBJECT_SLOTS) {
        VekObject* o = &objects[handle];
        // A genus 3 craft without the component flag keeps its own centre even when a component is
        // named.
        if (o->genus != 3 || component_flag(handle)) {
            pai_RotateLocalVectorToWorldScratch(o, modelmesh_getcenterx(o->species, component),
                                                -modelmesh_getcentery(o->species, component),
                                                modelmesh_getcenterz(o->species, component));
            at[0] += rotatedx;
            at[1] += rotatedy;
            at[2] += rotatedz;
        }
    }
    const int32_t dx = (int32_t)((uint32_t)at[0] - (uint32_t)camera.eye[0]);
    const int32_t dy = (int32_t)((uint32_t)at[1] - (uint32_t)camera.eye[1]);
    const int32_t dz = (int32_t)((uint32_t)at[2] - (uint32_t)camera.eye[2]);
    const int32_t ex = transfm2_geteyex(dx, dy, dz);
    const int32_t ey = transfm2_geteyey(dx, dy, dz);
    const int32_t ez = transfm2_geteyez(dx, dy, dz);
    if (z) *z = ez;
    // A point at or behind the eye has no screen position, so x and y become 0 and callers must
    // test z before drawing.
    if (ez > 0) {
        if (x) *x = transfm2_getscreenx(ex, (uint32_t)ez);
        if (y) *y = transfm2_getscreeny(ey, (uint32_t)ez);
    } else {
        if (x) *x = 0;
        if (y) *y = 0;
    }
}

void user_targetonscreen_vek98(uint16_t handle, uint16_t component, uint8_t colour)
{
    const uint16_t h = handle == VEK_HANDLE_NONE ? handle : (uint16_t)(handle & ~0x600);
    if (!box_allowed(h) || (h >= VEK_OBJECT_SLOTS && !is_static(h))) return;
    const int32_t small = mode19() ? 4 : 8;
    const int32_t most = screen_w() * 3 / 4;
    int32_t x = 0, y = 0, z = 0;
    user_projectobjectmeshcenter_vek98(h, component, &x, &y, &z);
    if (z > 0) {
        int32_t e;
        if (is_static(h)) {
            e = (int32_t)species_size(h);
        } else if (component == 0xFFFF) {
            e = user_gettargetdisplayextent_vek98(h);
        } else {
            const VekObject& o = objects[h];
            // For these genus 1 craft the box on a component still has the size of the whole
            // craft; only its position follows the component.
            if (h < VEK_CRAFT_SLOTS && o.genus == 1 && o.species != 19 && o.species != 20) e = user_gettargetdisplayextent_vek98(h);
            else e = modelmesh_getcomponentmaxextent(o.species, component);
        }
        int64_t r = (int64_t)e * perspFactor / z;
        // The limits apply before the margin of 4 is added, so a far target with a minimum of 8
        // gets a box 12 pixels wide, starting 6 from its centre.
        if (r < small) r = small;
        if (r > most) r = most;
        r += 4;
        const int32_t half = (int32_t)(r / 2);
        if (mapflag) VekGameVek98_DrawMapBoxCorners(x - half, y - half, (int32_t)r, (int32_t)r, colour);
        else VekGameVek98_DrawBoxInXTrans(x - half, y - half, (int32_t)r, (int32_t)r, colour, z);
    }
    // The second box does not depend on the first being in front of the eye, but the early return
    // above skips both.
    if (bluetarget == VEK_HANDLE_NONE) return;
    user_projectobjectmeshcenter_vek98(bluetarget, 0xFFFF, &x, &y, &z);
    if (z <= 0) return;
    const int32_t size = is_static(bluetarget) ? (int32_t)species_size(bluetarget) : user_gettargetdisplayextent_vek98(bluetarget);
    const int32_t v = small;
    // Kept at 1 or more because it is a divisor below.
    const int32_t ticks = blinkticks + 1 > 0 ? blinkticks + 1 : 1;
    // The box grows towards its full size as blinkticks rises. With size 1000 and a minimum of 8,
    // one tick takes off 992 and four ticks take off 248; the limits below catch negative or
    // oversized results.
    int64_t m = (int64_t)size * perspFactor / z - (size - v) / ticks;
    if (m < v) m = v;
    if (m > most) m = most;
    const int32_t left = x - (int32_t)(m + 2) / 2, top = y - (int32_t)(m + 2) / 2;
    if (mapflag) {
        VekGameVek98_DrawMapBoxCorners(left, top, (int32_t)m + 2, (int32_t)m + 2, BLUE_INNER);
        return;
    }
    // Three nested outlines share one centre. Each starts one pixel further out and is two pixels
    // wider than the last, and the outermost has its own colour.
    VekGameVek98_DrawBoxInXTrans(left + 2, top + 2, (int32_t)m - 2, (int32_t)m - 2, BLUE_INNER, z);
    VekGameVek98_DrawBoxInXTrans(left + 1, top + 1, (int32_t)m, (int32_t)m, BLUE_INNER, z);
    VekGameVek98_DrawBoxInXTrans(left, top, (int32_t)m + 2, (int32_t)m + 2, BLUE_OUTER, z);
}
