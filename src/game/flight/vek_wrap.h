// Wrapping integer arithmetic for the flight's fixed-width rules. The simulation's
// results are given to the bit with 16- and 32-bit wrap-around; C++ promotes to int and
// leaves signed overflow undefined, so every such rule goes through these helpers,
// which work on unsigned values and convert back (modular since C++20).
#pragma once

#include <cstdint>

inline uint16_t vek_u16(int64_t v) { return (uint16_t)(uint64_t)v; }
inline int16_t vek_s16(int64_t v) { return (int16_t)(uint16_t)(uint64_t)v; }
inline uint32_t vek_u32(int64_t v) { return (uint32_t)(uint64_t)v; }
inline int32_t vek_s32(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }

// 32-bit signed sums, differences and products modulo 2^32.
inline int32_t vek_add32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
inline int32_t vek_sub32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
inline int32_t vek_mul32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }
inline int32_t vek_neg32(int32_t a) { return (int32_t)(0u - (uint32_t)a); }
// |a| as an unsigned value (INT32_MIN gives 0x80000000).
inline uint32_t vek_abs32(int32_t a) { return a < 0 ? 0u - (uint32_t)a : (uint32_t)a; }

// 64-bit signed sums, differences and products modulo 2^64.
inline int64_t vek_add64(int64_t a, int64_t b) { return (int64_t)((uint64_t)a + (uint64_t)b); }
inline int64_t vek_sub64(int64_t a, int64_t b) { return (int64_t)((uint64_t)a - (uint64_t)b); }
inline int64_t vek_mul64(int64_t a, int64_t b) { return (int64_t)((uint64_t)a * (uint64_t)b); }

// Adds to a counter that stops at its largest value.
inline uint32_t vek_sat_add32(uint32_t a, uint64_t b)
{
    uint64_t s = (uint64_t)a + b;
    return s > 0xFFFFFFFFu || s < a ? 0xFFFFFFFFu : (uint32_t)s;
}
