// Projectile properties by species (137-154) and the homing tables of warheads. Species
// outside 137-154 have no projectile data: every query answers 0 (or -1 for the row).
#pragma once

#include <cstdint>

enum : int32_t {
    PROJECTILE_FIRST_SPECIES = 137,
    PROJECTILE_SPECIES = 18,      // species 137-154
    PROJECTILE_HOMING_ROWS = 35,  // homing bases 0, 7, 14, 21, 28 plus levels 0-6
};

// Each table is indexed by species - 137.
// Warhead class: 0 a bolt, 1 a warhead for small targets, 2 for large.
extern const uint8_t projectile_is_warhead_type[PROJECTILE_SPECIES];
// Extent of the bolt ahead of its hardpoint (classic logic and VEK98 logic).
extern const uint16_t projectilelength[PROJECTILE_SPECIES];
extern const uint16_t vek98_projectilelength[PROJECTILE_SPECIES];
// Life in seconds.
extern const uint16_t projectilelife[PROJECTILE_SPECIES];
extern const uint16_t projectilevelocity[PROJECTILE_SPECIES];
// Damage a hit deals (before the shooter's speed is added).
extern const uint16_t projectileweight[PROJECTILE_SPECIES];
// First row of the homing tables.
extern const uint8_t homingindex[PROJECTILE_SPECIES];

// Turn rate (angle units per second) and speed change per second, by homing row.
extern const uint16_t maxhomingrate[PROJECTILE_HOMING_ROWS];
extern const uint16_t maxdeccelrate[PROJECTILE_HOMING_ROWS];

// The table row of a species (species - 137), or -1 outside 137-154. Inline: the
// collision pass asks for every pair of objects.
inline int32_t projectile_row(uint16_t species)
{
    if (species < PROJECTILE_FIRST_SPECIES || species >= PROJECTILE_FIRST_SPECIES + PROJECTILE_SPECIES) return -1;
    return species - PROJECTILE_FIRST_SPECIES;
}
// The warhead class of a species; 0 outside the projectile species.
inline uint8_t projectile_warheadclass(uint16_t species)
{
    const int32_t row = projectile_row(species);
    return row < 0 ? 0 : projectile_is_warhead_type[row];
}
