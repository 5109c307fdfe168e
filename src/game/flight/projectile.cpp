/*
 * Holds the constant tables for the 18 projectile species, with no logic of its own; a species
 * that passes projectile_row indexes the per-species tables directly, and homingindex leads on to
 * the two homing tables.
 */
#include "game/flight/projectile.h"

const uint8_t projectile_is_warhead_type[PROJECTILE_SPECIES] = {
    0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 2, 1, 2, 2, 1, 1, 2,
};

const uint16_t projectilelength[PROJECTILE_SPECIES] = {
    2048, 2048, 2048, 2048, 2048, 2048, 512, 512, 2048, 2048, 2048, 512, 512, 48, 512, 512, 512, 512,
};

const uint16_t vek98_projectilelength[PROJECTILE_SPECIES] = {
    921, 921, 921, 921, 921, 921, 512, 512, 921, 921, 921, 512, 512, 48, 512, 512, 512, 512,
};

const uint16_t projectilelife[PROJECTILE_SPECIES] = {
    2, 3, 2, 3, 3, 4, 60, 30, 3, 3, 5, 50, 25, 120, 90, 45, 40, 35,
};

const uint16_t projectilevelocity[PROJECTILE_SPECIES] = {
    1000, 1000, 900, 900, 700, 800, 250, 500, 1000, 900, 400, 300, 600, 25, 175, 300, 350, 400,
};

const uint16_t projectileweight[PROJECTILE_SPECIES] = {
    250, 500, 200, 400, 200, 400, 10000, 3000, 1000, 800, 800, 15000, 6000, 65000, 35000, 3000, 6000, 9000,
};

// A 0 is also a real base, with non-zero rates in its rows, so it does not by itself mark a
// species as unguided.
const uint8_t homingindex[PROJECTILE_SPECIES] = {
    0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 14, 21, 28, 14, 14, 14,
};

// Row is homingindex plus level: species 143 at level 2 gives 7 + 2 = 9, a rate of 1024.
const uint16_t maxhomingrate[PROJECTILE_HOMING_ROWS] = {
    0, 1024, 2048, 3072, 5120, 7168, 9216,
    0, 512, 1024, 2048, 3072, 4608, 6144,
    0, 2048, 4096, 5120, 10240, 14336, 18432,
    0, 32, 64, 80, 96, 112, 128,
    0, 512, 1024, 1280, 1536, 1792, 2048,
};

const uint16_t maxdeccelrate[PROJECTILE_HOMING_ROWS] = {
    0, 50, 100, 200, 300, 400, 500,
    0, 25, 50, 100, 150, 200, 250,
    0, 100, 200, 400, 600, 800, 1000,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
};

