// Short-lived objects: space debris drifting around the player (slots 112-119),
// components thrown off a destroyed craft (genus 11) and embers of explosions (genus
// 13). Every random number comes from the simulation generator in a fixed order, so
// the number of draws is part of a replay. Main thread only.
#pragma once

#include <cstdint>

enum : uint16_t {
    VEK_DEBRIS_FIRST_SLOT = 112,
    VEK_DEBRIS_LAST_SLOT = 119,
};

// The debris slot handled next (112 when a mission is created).
extern uint16_t currentdebrisslot;

// One debris slot per call: left alone within a rough 2048 of the player, otherwise
// placed again about 2048 ahead of the player.
void create_checkdebris(void);
// A component object thrown off the source object; the new slot or -1.
int32_t create_createcomponent(uint16_t source, uint16_t component);
// Throws off the damageable components of a destroyed object (with `all` 0 only the
// first that can be thrown).
void create_blowoffcomponent(uint16_t slot, uint16_t all);
// An ember of an exploding object; the new slot or -1.
int32_t create_createember(uint16_t source);
