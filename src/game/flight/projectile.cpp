#include "game/flight/projectile.h"

const uint8_t projectile_is_warhead_type[PROJECTILE_SPECIES] = {
    0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 2, 1, 2, 2, 1, 1, 2, 0, 0, 0, 0, 0, 0,
};

uint8_t projectile_warheadclass(uint16_t species)
{
    if (species < PROJECTILE_FIRST_SPECIES || species >= PROJECTILE_FIRST_SPECIES + PROJECTILE_SPECIES) {
        return 0;
    }
    return projectile_is_warhead_type[species - PROJECTILE_FIRST_SPECIES];
}

const uint16_t projectilevelocity[PROJECTILE_SPECIES] = {
    1000, 1000, 900, 900, 700, 800, 250, 500, 1000, 900, 400, 300, 600, 25, 175, 300, 350, 400,
};
