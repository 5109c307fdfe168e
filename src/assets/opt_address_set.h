// A set of 32-bit node addresses for the OPT graph walks: open addressing over a
// power-of-two table, so a hostile file with many nodes costs linear time. Address 0
// never enters the set (it means "none" in every OPT image).
#pragma once

#include <cstdint>
#include <cstdlib>

struct OptAddressSet {
    uint32_t* slots;     // 0 marks an empty slot
    uint32_t capacity;   // a power of two, or 0 before the first insert
    uint32_t count;
};

inline uint32_t opt_address_set_hash(uint32_t address)
{
    uint32_t h = address * 0x9E3779B1u;
    return h ^ (h >> 15);
}

inline bool opt_address_set_contains(const OptAddressSet* set, uint32_t address)
{
    if (address == 0 || set->capacity == 0) return false;
    const uint32_t mask = set->capacity - 1;
    for (uint32_t i = opt_address_set_hash(address) & mask;; i = (i + 1) & mask) {
        if (set->slots[i] == address) return true;
        if (set->slots[i] == 0) return false;
    }
}

// Adds the address; false only when the table cannot grow. Adding an address that is
// already there (or 0) changes nothing.
inline bool opt_address_set_add(OptAddressSet* set, uint32_t address)
{
    if (address == 0 || opt_address_set_contains(set, address)) return true;
    if ((uint64_t)(set->count + 1) * 2 > set->capacity) {
        const uint64_t grown = set->capacity ? (uint64_t)set->capacity * 2 : 64;
        if (grown > 0x80000000ull) return false;
        auto* slots = (uint32_t*)calloc((size_t)grown, sizeof(uint32_t));
        if (!slots) return false;
        const uint32_t mask = (uint32_t)grown - 1;
        for (uint32_t k = 0; k < set->capacity; ++k) {
            const uint32_t a = set->slots[k];
            if (!a) continue;
            uint32_t i = opt_address_set_hash(a) & mask;
            while (slots[i]) i = (i + 1) & mask;
            slots[i] = a;
        }
        free(set->slots);
        set->slots = slots;
        set->capacity = (uint32_t)grown;
    }
    const uint32_t mask = set->capacity - 1;
    uint32_t i = opt_address_set_hash(address) & mask;
    while (set->slots[i]) i = (i + 1) & mask;
    set->slots[i] = address;
    ++set->count;
    return true;
}

inline void opt_address_set_clear(OptAddressSet* set)
{
    free(set->slots);
    *set = OptAddressSet{};
}
