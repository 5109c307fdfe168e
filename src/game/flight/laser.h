// Weapons: the player's warhead lock and beam, the once-a-second energy budget of
// fighters and transports, the computer pilots' laser bursts, the cooldowns, the making
// of projectiles and warheads, and the homing of warheads. Projectiles live in object
// slots 32-79 with a mover record each. Main thread only.
#pragma once

#include <cstdint>

enum : int32_t {
    LASER_LOCK_RANGE = 101805,
    LASER_LOCK_RANGE_LARGE = 244332,  // a craft target of genus 3-5
    LASER_LOCK_TICKS = 1180,
    LASER_LOCK_TICKS_FAST = 590,      // the craft of species 12
    LASER_BEAM_DRAIN = 83,            // every 59 ticks
    LASER_BEAM_TICKS = 59,
    LASER_ENERGY_TICKS = 236,
    LASER_TIMER_ENERGY = 6,
    LASER_TIMER_BEAM = 15,
    LASER_TIMER_WARNING = 9,
    LASER_WARNING_TICKS = 1416,
    LASER_ROCKET_COOLDOWN = 472,
    LASER_HOMING_FLOOR = 200,
    LASER_BEAM_RANGE = 0x20000,
};

// The player's beam switch (non-zero: on); the cockpit's beam key sets it.
extern uint8_t laser_beamon;

// The frame's weapon pass (after the frame's timers and the pilot AI, before the
// dynamics); a craft whose weapons hold is not 0 neither fires nor cools.
void laser_weaponsfire(void);
// Adds `amount` to shield `which` (0 or 1) of `craftptr`, kept within 0 and the craft's
// maximum (`slot` is the craft's object slot).
void laser_chargeshields(uint16_t slot, uint16_t which, int16_t amount);
// A new projectile of `species` from hardpoint `hardpoint` of `owner`; its slot, or
// 0xFFFF when no slot is free or the species has no projectile data.
uint16_t laser_createprojectile(uint16_t owner, uint16_t hardpoint, uint16_t species);
// One volley of laser bank `bank` of the craft in `slot` (fire modes 1-3; any other
// mode fires nothing).
void laser_firelasersystem(uint16_t slot, uint16_t bank);
// One warhead from hardpoint `hardpoint`: the mover index (slot - 32) or -1.
int16_t laser_firemissile(uint16_t slot, uint16_t hardpoint, uint16_t species, uint16_t bank);
// Fires warhead bank `bank` (one or both launchers).
void laser_firerocketsystem(uint16_t slot, uint16_t bank);
// The player's trigger.
void laser_fireplayerweapon(void);
// The incoming-warhead warning for mover `mover` when it targets the player and no
// warning is pending.
void laser_warnplayer(uint16_t mover);
// The homing step of the projectile in `slot` (movement pass): turns it toward its
// target, or explodes it when the target's slot has become free.
void laser_homeprojectile(uint16_t slot);
