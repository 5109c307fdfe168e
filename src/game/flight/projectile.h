// Projectile properties by species (137-160).
#pragma once

#include <cstdint>

enum : int32_t {
    PROJECTILE_FIRST_SPECIES = 137,
    PROJECTILE_SPECIES = 24,
};

// Warhead class by species - 137: 0 a bolt, 1 a warhead for small targets, 2 for large.
extern const uint8_t projectile_is_warhead_type[PROJECTILE_SPECIES];

// The warhead class of a species; 0 outside the projectile species.
uint8_t projectile_warheadclass(uint16_t species);

// Speed of a projectile by species - 137.
extern const uint16_t projectilevelocity[PROJECTILE_SPECIES];
