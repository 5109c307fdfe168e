// A captured flight object as the flight renderer reads it: the roles the drawers use
// (parent species of a blown-off component, whole-craft state, size, tint, variant,
// an explosion's stage, the "not drawn" flag) mapped once from the snapshot record
// the flight capture writes. Every drawer reads flight objects through this view.
#pragma once

#include <cstdint>

struct VekSnapshotFlight;

// Object types the flight renderer tells apart.
enum : uint8_t {
    VEK_FLIGHT_TYPE_STATIC = 2,
    VEK_FLIGHT_TYPE_PROJECTILE = 6,
    VEK_FLIGHT_TYPE_PROJECTILE2 = 7,
    VEK_FLIGHT_TYPE_COMPONENT = 11,  // a blown-off component
    VEK_FLIGHT_TYPE_EXPLOSION = 13,
    VEK_FLIGHT_TYPE_TRAINING_GATE = 14,
};

struct VekFlightObjectView {
    uint32_t identity;        // the object's 16-bit identity, 0 for none
    uint16_t slot;            // 0..119
    uint8_t type;
    uint8_t species;
    uint8_t parent_species;   // a blown-off component: the species whose mesh it shows
    uint8_t component;        // a blown-off component: the mesh shown
    uint8_t state;            // whole-craft state byte, 255 for none
    uint8_t size;             // size class; an explosion's size
    uint8_t not_drawn;        // 1: the object is not drawn
    uint8_t highlight;        // 0 none, 1 marked, 3 the player's current target
    uint8_t tint;             // markings colour: 1 or 2, else none
    uint8_t variant;          // model variant
    uint8_t stage;            // an explosion's stage
    int32_t position[3];      // world units
    float orientation[4];     // w, x, y, z
    uint16_t first_component;
    uint16_t component_count;
};

// The view of one captured object (zeroed for null).
void VekFlightObject_View(const VekSnapshotFlight* object, VekFlightObjectView* out);
