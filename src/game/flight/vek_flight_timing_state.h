// Per-object remainder records of the time model: everything that scales a quantity by
// a frame's ticks carries its fraction here from step to step, so that many short steps
// add up to exactly what one long step would have produced. Each record is keyed by
// the identity of the object (or the key of the turret or static weapon) it belongs to:
// when the key differs, the record is zeroed and takes the new key, so a reused slot
// never inherits another object's remainders. The five blocks are carried whole by the
// flight checkpoint, in the order and sizes below. Main thread only.
#pragma once

#include "game/flight/vek_world.h"

#include <cstddef>
#include <cstdint>

enum : int32_t {
    VEK_TIMING_BLOCK_MOVEMENT = 0,
    VEK_TIMING_BLOCK_DYNAMICS = 1,
    VEK_TIMING_BLOCK_TURRETS = 2,
    VEK_TIMING_BLOCK_STATIC_WEAPONS = 3,
    VEK_TIMING_BLOCK_PLAYER_INPUT = 4,
    VEK_TIMING_BLOCKS = 5,
    VEK_TURRETS_PER_CRAFT = 16,
    // Movement remainders are kept modulo 236 x 32768.
    VEK_MOVE_REMAINDER_MODULUS = 7733248,
    // Stored record sizes.
    VEK_MOVE_REMAINDER_BYTES = 72,
    VEK_DYNAMICS_REMAINDER_BYTES = 32,
    VEK_TURRET_REMAINDER_BYTES = 4,
    VEK_STATIC_WEAPON_REMAINDER_BYTES = 4,
    VEK_USER_REMAINDER_BYTES = 44,
};

// The records in memory; their stored images (the checkpoint's blocks) are written
// field by field in this order, little-endian, with the stored sizes above.
// One object slot's movement remainders (stored as 72 bytes; the last 8 reserved).
struct VekMoveRemainder {
    uint16_t identity;
    int64_t position[3];   // x, y, z, modulo 7,733,248
    int32_t spin;
    int32_t roll_rate;
    uint16_t turn_sign;
    int32_t push[3];
    int8_t push_sign[3];
    int32_t homing_heading;  // a homing warhead's turn, pitch and speed change
    int32_t homing_pitch;
    int32_t homing_speed;
    int8_t homing_speed_sign;  // 1 losing speed, -1 regaining, 0 not yet
};

// One craft slot's dynamics remainders (32 bytes).
struct VekDynamicsRemainder {
    uint16_t identity;
    int16_t velocity_key;  // key of the velocity accumulation
    int32_t velocity;      // modulo 236
    int64_t autopilot[3];  // modulo 236 x 2^32
};

// 4 bytes each.
struct VekTurretRemainder {
    int16_t key;
    uint8_t state;
    int8_t key2;
};

struct VekStaticWeaponRemainder {
    int16_t key;
    uint8_t state[2];
};

// The player's input remainders (44 bytes: identity at 0, camera deltas at 4 and 8,
// turn rates at 12, 16, 20, camera distance at 24, slew remainders at 30, 32, 34 and
// their signs at 36-38, throttle remainder at 40 and sign at 42; the rest reserved).
struct VekUserRemainder {
    uint16_t identity;     // of the player's object
    int32_t camera[2];     // the two camera deltas
    int32_t turn[3];       // pitch, yaw, roll rates as applied
    int32_t camera_distance;
    uint16_t slew[3];      // VekUserTiming_SlewAxis axes 0-2
    int8_t slew_sign[3];
    uint16_t throttle;     // VekUserTiming_ScaleCompatibilityIncrement
    int8_t throttle_sign;
};

// Zeroes all five blocks.
void VekFlightTimingState_Reset(void);
// The movement record of an object slot, keyed by the object's identity (null object:
// the object in the slot); null for a slot of 120 or more.
VekMoveRemainder* VekFlightTimingState_Move(uint16_t slot, const VekObject* object);
// The dynamics record of a craft slot, keyed by the identity of the object in the slot;
// null for a slot of 32 or more.
VekDynamicsRemainder* VekFlightTimingState_Dynamics(uint16_t slot);
// A static object's weapon record, reset when the key differs; null beyond 63.
VekStaticWeaponRemainder* VekFlightTimingState_StaticWeapon(uint16_t index, int16_t key);
// A craft turret's record, reset when either key differs; null beyond the tables.
VekTurretRemainder* VekFlightTimingState_Turret(uint16_t craft, uint16_t turret, int16_t key, uint8_t key2);
// The player's input record, keyed by the player object's identity; with no player
// object the record is returned unchanged.
VekUserRemainder* VekFlightTimingState_User(void);
// (a x b) x 65536 plus the slot's velocity remainder, divided by 236 with the rest
// carried; a key other than the stored one replaces it and clears the remainder.
uint32_t VekFlightTimingState_AccumulateVelocityDelta(uint16_t slot, uint16_t a, int16_t key, uint16_t b);

// The stored size of a block (8640, 1024, 2048, 256, 44); 0 beyond block 4.
size_t VekFlightTimingState_BlockSize(uint32_t block);
// Writes the block's little-endian image; nothing for a bad number or no destination.
void VekFlightTimingState_SaveBlock(uint32_t block, uint8_t* destination);
// Takes a block's image; false for a bad number, no source or a length other than the
// block's size.
bool VekFlightTimingState_RestoreBlock(uint32_t block, const uint8_t* source, size_t length);
