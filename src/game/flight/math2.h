// Scaled products and quotients, fractions, the speed conversion, radar scope
// coordinates and the simulation's two random generators, in integer arithmetic given
// to the bit. A fraction is a u16 where 0xFFFF means exactly one. Extra results are the
// module variables below, read by the caller right after the call. Main thread only.
#pragma once

#include <cstdint>

enum : int32_t {
    MATH2_RADAR_DIRECTIONS = 37,   // 0, 443, 886, ... angle units from straight up
    MATH2_RADAR_STEP = 443,
    MATH2_RANDOM_SEED = 0x2357,
};

// The scope outline of the 320x200 display: (largest horizontal, largest vertical)
// offset per direction.
extern const uint8_t radarmax320[MATH2_RADAR_DIRECTIONS][2];
// The live outline (laid out as radarmax320) and the display mode it was built for
// (initially 19 with the 320x200 outline).
extern uint8_t radarmax[MATH2_RADAR_DIRECTIONS][2];
extern uint16_t cached_radar_resolution;
// The scope offsets of the last math2_getradarcoord.
extern int16_t radarx, radary;

// The remainder of the last math2_divide as a fraction of the divisor.
extern uint16_t math2_remainder;
// The simulation generator's state and last value. Every random decision of the
// simulation draws from it, so the number and order of draws are part of a replay;
// the replay recorder, the hyperspace sequence and mission loading save and set it.
extern uint16_t math2_randomseed;
extern uint16_t randomnumber;
// The second generator, for draws that must leave the simulation's sequence alone.
extern uint16_t math2_altrandomseed;
extern uint16_t altrandomnumber;

// a x b / c through a 64-bit product; a quotient that does not fit (and c = 0) gives
// +-0x7FFFFFFF.
int32_t math2_ABoverC32(int32_t a, int32_t b, int32_t c);
// v scaled by the fraction f, to nearest; f = 0xFFFF gives v unchanged.
uint16_t math2_fraction(uint16_t v, uint16_t f);
uint32_t math2_longfraction(uint32_t v, uint16_t f);
// a / b; the remainder as a fraction of b goes to math2_remainder. A divisor of 0
// counts as 1.
uint16_t math2_divide(uint16_t a, uint16_t b);
// a / b as a fraction: 0xFFFF when a = b (also 0 / 0) or a > b, 0 when b = 0.
uint16_t math2_percentage(uint16_t a, uint16_t b);
// a / b as a fraction: 0xFFFF when a >= b.
uint16_t math2_longpercentage(uint32_t a, uint32_t b);
// The distance an object at `speed` covers in one frame at frame rate `divisor` (a
// divisor of 0 counts as 1).
uint16_t math2_mphconvert(int16_t speed, uint16_t divisor);
// 1 when c x d is at least a x b (32-bit products with wrap-around), else 0.
int16_t math2_halfplane(int32_t a, int32_t b, int32_t c, int32_t d);
// The scope position of an object at view offset (x, y) and depth: both offsets go to
// radarx and radary, limited to the scope outline of the flight display mode; returns
// radary. Rebuilds radarmax when the display mode changed.
int16_t math2_getradarcoord(int32_t x, int32_t y, int32_t depth);
// The current seed, then 16 shift-register steps (bit 0 := old bit 15 XOR old bit 6).
uint16_t math2_getrandom(void);
uint16_t math2_getrandomalt(void);
// Does nothing: the seeds are set directly.
void math2_setrandomseed(void);
// a shifted left by 16.
uint32_t math2_convertwdw(uint16_t a);
// a / b, or 0 when b is 0.
uint32_t math2_divide32u(uint32_t a, uint32_t b);
