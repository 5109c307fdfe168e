/*
 * Holds the fractions that flight calculations carry from one step to the next, in static tables
 * for objects, craft, turrets and static weapons plus one record for the user. Callers fetch a
 * record through an accessor, which compares the stored identity or key with the current one and
 * zeroes the record on a mismatch, so a reused slot does not inherit its former owner's fractions.
 * The returned pointers refer to the tables themselves, and callers update them in place. For
 * saving, each table is one numbered block with a fixed byte layout, written and read field by
 * field.
 */
#include "game/flight/vek_flight_timing_state.h"

#include "game/flight/vek_bytes.h"

#include <cstring>

namespace {

VekMoveRemainder s_move[VEK_OBJECT_SLOTS];
VekDynamicsRemainder s_dynamics[VEK_CRAFT_SLOTS];
VekTurretRemainder s_turrets[VEK_CRAFT_SLOTS][VEK_TURRETS_PER_CRAFT];
VekStaticWeaponRemainder s_static_weapons[VEK_STATIC_SLOTS];
VekUserRemainder s_user;

// Indexed by block number, so the order must follow the VEK_TIMING_BLOCK constants that Save and
// Restore switch on.
constexpr size_t kBlockSize[VEK_TIMING_BLOCKS] = {
    (size_t)VEK_OBJECT_SLOTS * VEK_MOVE_REMAINDER_BYTES,
    (size_t)VEK_CRAFT_SLOTS * VEK_DYNAMICS_REMAINDER_BYTES,
    (size_t)VEK_CRAFT_SLOTS * VEK_TURRETS_PER_CRAFT * VEK_TURRET_REMAINDER_BYTES,
    (size_t)VEK_STATIC_SLOTS * VEK_STATIC_WEAPON_REMAINDER_BYTES,
    VEK_USER_REMAINDER_BYTES,
};
// Pins the saved sizes: a changed slot count or record size stops the build instead of silently
// shifting the stored data.
static_assert(kBlockSize[0] == 8640 && kBlockSize[1] == 1024 && kBlockSize[2] == 2048 && kBlockSize[3] == 256 &&
              kBlockSize[4] == 44);

void write_move(VekByteWriter& w, const VekMoveRemainder& m)
{
    w.u16(m.identity);
    for (int64_t v : m.position) w.i64(v);
    w.i32(m.spin);
    w.i32(m.roll_rate);
    w.u16(m.turn_sign);
    for (int32_t v : m.push) w.i32(v);
    for (int8_t v : m.push_sign) w.i8(v);
    w.i32(m.homing_heading);
    w.i32(m.homing_pitch);
    w.i32(m.homing_speed);
    w.i8(m.homing_speed_sign);
    // Filler that is part of the record's stored size; read_move skips the same 8 bytes.
    w.zeros(8);
}

void read_move(VekByteReader& r, VekMoveRemainder& m)
{
    // Clears whatever the stored bytes do not carry, so nothing from the former contents remains.
    memset(&m, 0, sizeof(m));
    m.identity = r.u16();
    for (int64_t& v : m.position) v = r.i64();
    m.spin = r.i32();
    m.roll_rate = r.i32();
    m.turn_sign = r.u16();
    for (int32_t& v : m.push) v = r.i32();
    for (int8_t& v : m.push_sign) v = r.i8();
    m.homing_heading = r.i32();
    m.homing_pitch = r.i32();
    m.homing_speed = r.i32();
    m.homing_speed_sign = r.i8();
    r.skip(8);
}

void write_dynamics(VekByteWriter& w, const VekDynamicsRemainder& d)
{
    w.u16(d.identity);
    w.i16(d.velocity_key);
    w.i32(d.velocity);
    for (int64_t v : d.autopilot) w.i64(v);
}

void read_dynamics(VekByteReader& r, VekDynamicsRemainder& d)
{
    d.identity = r.u16();
    d.velocity_key = r.i16();
    d.velocity = r.i32();
    for (int64_t& v : d.autopilot) v = r.i64();
}

// The zero bytes between the fields are part of the 44-byte layout. Each run must match a skip of
// the same length in read_user, or the fields after it are read from the wrong place.
void write_user(VekByteWriter& w, const VekUserRemainder& u)
{
    w.u16(u.identity);
    w.zeros(2);
    for (int32_t v : u.camera) w.i32(v);
    for (int32_t v : u.turn) w.i32(v);
    w.i32(u.camera_distance);
    w.zeros(2);
    for (uint16_t v : u.slew) w.u16(v);
    for (int8_t v : u.slew_sign) w.i8(v);
    w.zeros(1);
    w.u16(u.throttle);
    w.i8(u.throttle_sign);
    w.zeros(1);
}

void read_user(VekByteReader& r, VekUserRemainder& u)
{
    memset(&u, 0, sizeof(u));
    u.identity = r.u16();
    r.skip(2);
    for (int32_t& v : u.camera) v = r.i32();
    for (int32_t& v : u.turn) v = r.i32();
    u.camera_distance = r.i32();
    r.skip(2);
    for (uint16_t& v : u.slew) v = r.u16();
    for (int8_t& v : u.slew_sign) v = r.i8();
    r.skip(1);
    u.throttle = r.u16();
    u.throttle_sign = r.i8();
    r.skip(1);
}

} // namespace

// A zeroed record has identity 0, so an object whose identity is 0 matches it at once and also
// starts with no fractions.
void VekFlightTimingState_Reset(void)
{
    memset(s_move, 0, sizeof(s_move));
    memset(s_dynamics, 0, sizeof(s_dynamics));
    memset(s_turrets, 0, sizeof(s_turrets));
    memset(s_static_weapons, 0, sizeof(s_static_weapons));
    memset(&s_user, 0, sizeof(s_user));
}

VekMoveRemainder* VekFlightTimingState_Move(uint16_t slot, const VekObject* object)
{
    if (slot >= VEK_OBJECT_SLOTS) return nullptr;
    // A caller may pass an object that is not the one in the table; its identity then decides
    // whether the record is kept.
    if (!object) object = &objects[slot];
    VekMoveRemainder* m = &s_move[slot];
    // A new identity means the slot has changed hands. The whole record is cleared before the
    // identity is stored, so the next call for the same object finds its fractions intact.
    if (m->identity != object->identity) {
        memset(m, 0, sizeof(*m));
        m->identity = object->identity;
    }
    return m;
}

VekDynamicsRemainder* VekFlightTimingState_Dynamics(uint16_t slot)
{
    if (slot >= VEK_CRAFT_SLOTS) return nullptr;
    VekDynamicsRemainder* d = &s_dynamics[slot];
    // Craft slots index the same objects table as object slots, so a craft has both a movement and
    // a dynamics record.
    if (d->identity != objects[slot].identity) {
        memset(d, 0, sizeof(*d));
        d->identity = objects[slot].identity;
    }
    return d;
}

VekStaticWeaponRemainder* VekFlightTimingState_StaticWeapon(uint16_t index, int16_t key)
{
    if (index >= VEK_STATIC_SLOTS) return nullptr;
    VekStaticWeaponRemainder* s = &s_static_weapons[index];
    // Static weapons are matched by the caller's key instead of an object identity; a different
    // key drops the stored state.
    if (s->key != key) {
        memset(s, 0, sizeof(*s));
        s->key = key;
    }
    return s;
}

VekTurretRemainder* VekFlightTimingState_Turret(uint16_t craft, uint16_t turret, int16_t key, uint8_t key2)
{
    if (craft >= VEK_CRAFT_SLOTS || turret >= VEK_TURRETS_PER_CRAFT) return nullptr;
    VekTurretRemainder* t = &s_turrets[craft][turret];
    // key2 is stored signed but compared unsigned. A key2 of 200 is held as -56, and without the
    // cast it would never equal 200, so the record would be cleared on every call.
    if (t->key != key || (uint8_t)t->key2 != key2) {
        memset(t, 0, sizeof(*t));
        t->key = key;
        t->key2 = (int8_t)key2;
    }
    return t;
}

VekUserRemainder* VekFlightTimingState_User(void)
{
    // With a player slot outside the table there is no identity to compare, so the record is
    // returned as it stands. Unlike the other accessors, this one never returns null.
    if (pstate.slot < VEK_OBJECT_SLOTS) {
        uint16_t identity = objects[pstate.slot].identity;
        if (s_user.identity != identity) {
            memset(&s_user, 0, sizeof(s_user));
            s_user.identity = identity;
        }
    }
    return &s_user;
}

uint32_t VekFlightTimingState_AccumulateVelocityDelta(uint16_t slot, uint16_t a, int16_t key, uint16_t b)
{
    // The cast makes the 16-bit product unsigned, and the 64-bit type leaves room for the factor
    // 65536.
    int64_t t = (int64_t)((uint32_t)a * b) * 65536;
    VekDynamicsRemainder* d = VekFlightTimingState_Dynamics(slot);
    // With no record for the slot, the division still runs but its rest is lost.
    if (!d) return (uint32_t)(t / 236);
    // A changed key drops only the velocity rest; the autopilot fractions in the same record stay.
    if (d->velocity_key != key) {
        d->velocity_key = key;
        d->velocity = 0;
    }
    t += d->velocity;
    // With a and b both 1, t is 65536: the first call returns 277 and keeps 164. The second
    // divides 65700, returns 278 and keeps 92.
    d->velocity = (int32_t)(t % 236);
    return (uint32_t)(uint64_t)(t / 236);
}

size_t VekFlightTimingState_BlockSize(uint32_t block)
{
    return block < VEK_TIMING_BLOCKS ? kBlockSize[block] : 0;
}

// The destination must hold at least BlockSize bytes for this block, as no length is passed to
// check against. An unknown block or a null destination writes nothing.
void VekFlightTimingState_SaveBlock(uint32_t block, uint8_t* destination)
{
    if (block >= VEK_TIMING_BLOCKS || !destination) return;
    VekByteWriter w{destination};
    switch (block) {
    case VEK_TIMING_BLOCK_MOVEMENT:
        for (const VekMoveRemainder& m : s_move) write_move(w, m);
        break;
    case VEK_TIMING_BLOCK_DYNAMICS:
        for (const VekDynamicsRemainder& d : s_dynamics) write_dynamics(w, d);
        break;
    case VEK_TIMING_BLOCK_TURRETS:
        for (const auto& craft : s_turrets) {
            for (const VekTurretRemainder& t : craft) {
                w.i16(t.key);
                w.u8(t.state);
                w.i8(t.key2);
            }
        }
        break;
    case VEK_TIMING_BLOCK_STATIC_WEAPONS:
        for (const VekStaticWeaponRemainder& s : s_static_weapons) {
            w.i16(s.key);
            w.bytes(s.state, sizeof(s.state));
        }
        break;
    // The user block lands here, the range check above having refused numbers past the last block.
    default:
        write_user(w, s_user);
        break;
    }
}

bool VekFlightTimingState_RestoreBlock(uint32_t block, const uint8_t* source, size_t length)
{
    // The length must match exactly, and the test comes before any write, so a refused block
    // leaves its table untouched.
    if (block >= VEK_TIMING_BLOCKS || !source || length != kBlockSize[block]) return false;
    VekByteReader r{source};
    switch (block) {
    case VEK_TIMING_BLOCK_MOVEMENT:
        // Restored identities are compared again at the next lookup, so the objects must be back
        // in their slots before an accessor runs; otherwise it clears the fractions just read.
        for (VekMoveRemainder& m : s_move) read_move(r, m);
        break;
    case VEK_TIMING_BLOCK_DYNAMICS:
        for (VekDynamicsRemainder& d : s_dynamics) read_dynamics(r, d);
        break;
    case VEK_TIMING_BLOCK_TURRETS:
        for (auto& craft : s_turrets) {
            for (VekTurretRemainder& t : craft) {
                t.key = r.i16();
                t.state = r.u8();
                t.key2 = r.i8();
            }
        }
        break;
    case VEK_TIMING_BLOCK_STATIC_WEAPONS:
        for (VekStaticWeaponRemainder& s : s_static_weapons) {
            s.key = r.i16();
            r.bytes(s.state, sizeof(s.state));
        }
        break;
    default:
        read_user(r, s_user);
        break;
    }
    return true;
}
