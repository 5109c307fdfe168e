/*
 * Builds short-lived objects out of existing ones. Components and embers start as a full copy of
 * their source, so position, heading and speed carry over, and then the fields that must differ
 * are overwritten. A blown-off component first goes through create_createcomponent, then
 * create_blowoffcomponent gives it spin, a scattered direction and a shorter life. Space debris is
 * instead moved to a new place worked out from the player's matrix. Code here that changes an
 * angle also sets the dirty flags.
 */
#include "game/flight/create_debris.h"

#include "game/flight/collide.h"
#include "game/flight/create.h"
#include "game/flight/math2.h"
#include "game/flight/modelmesh.h"
#include "game/flight/vek_world.h"
#include "game/render/draw.h"
#include "game/render/fview.h"
#include "services/vek_profile.h"

#include <cstring>

uint16_t currentdebrisslot = VEK_DEBRIS_FIRST_SLOT;

namespace {

enum : int32_t {
    GENUS_COMPONENT = 11,
    GENUS_EMBER = 13,
    SPECIES_COMPONENT = 89,
    COMPONENT_STATE_GONE = 4,
    COMPONENT_STATE_THROWN = 2,
    COMPONENT_RECORDS = 40,
};

uint32_t absdiff(int32_t a, int32_t b)
{
    // Worked out in 64 bits because two int32 coordinates can lie up to 4294967295 apart, which
    // overflows int32 but fits the unsigned result.
    int64_t d = (int64_t)a - b;
    return (uint32_t)(d < 0 ? -d : d);
}

// Turns a pitch that went below zero back up and the heading round.
void mirror_pitch(VekObject* o)
{
    // Read as signed, 0xFF00 is 256 below zero: it becomes 0x0100 and the heading gains half a
    // turn, so the object still points the same way.
    if ((int16_t)o->pitch < 0) {
        o->pitch = (uint16_t)(0u - o->pitch);
        o->heading = (uint16_t)(o->heading + 0x8000);
    }
}

// Component count of the object's model and whether component i can be damaged.
int32_t component_count(const VekObject* o)
{
    if (VekProfile_UsesVek98Logic()) return modelmesh_getcount(o->species);
    // A count of 0 makes create_blowoffcomponent return before it touches the craft.
    if (draw_Lockshipfileptrs(o->species) == 0 || objectblockptr == nullptr) return 0;
    return objectblockptr[28];
}

bool component_damageable(const VekObject* o, int32_t i)
{
    return (create_componentflags(o->species, i) & VEK_COMPONENT_DAMAGEABLE) != 0;
}

}  // namespace

void create_checkdebris(void)
{
    uint16_t slot = currentdebrisslot;
    // The slot moves on before the checks, so an object that stays near the player does not hold
    // up the others; after 119 comes 112.
    currentdebrisslot = slot >= VEK_DEBRIS_LAST_SLOT ? (uint16_t)VEK_DEBRIS_FIRST_SLOT : (uint16_t)(slot + 1);
    if (pstate.slot >= VEK_OBJECT_SLOTS) return;
    VekObject* player = &objects[pstate.slot];
    VekObject* o = &objects[slot];
    uint32_t d = collide_roughdistance3du(absdiff(o->pos[0], player->pos[0]), absdiff(o->pos[1], player->pos[1]),
                                         absdiff(o->pos[2], player->pos[2]));
    if (d <= 2048) return;
    o->species = (uint8_t)(110 + (math2_getrandom() & 3));
    o->family = 3;
    o->genus = GENUS_COMPONENT;
    o->flight_group = 255;
    // The offset below reads the player's matrix, so a stale one has to be rebuilt first.
    if (player->matrixdirty) {
        fview_calcrotatemove(player->pitch, player->heading, player);
        fview_calcrotateorient(player->roll, 0, player);
    }
    int32_t a = (int32_t)(math2_getrandom() & 1023) - 512;
    int32_t b = (int32_t)(math2_getrandom() & 1023) - 512;
    const int16_t* m = player->matrix;
    for (int32_t axis = 0; axis < 3; ++axis) {
        // Matrix entries are fractions of 32768: a forward entry of 32767 gives 2047 ahead, while
        // a and b, each from -512 to 511, scatter the object along the other two rows.
        int32_t offset = m[6 + axis] * b / 32768 + m[3 + axis] * a / 32768 + m[axis] / 16;
        o->pos[axis] = (int32_t)((uint32_t)player->pos[axis] + (uint32_t)(int32_t)(int16_t)offset);
    }
    o->anim_frame = 2;
}

int32_t create_createcomponent(uint16_t source, uint16_t component)
{
    int32_t slot = create_findslot(GENUS_COMPONENT);
    if (slot < 0) return -1;
    VekObject* o = &objects[slot];
    std::memcpy(o, &objects[source], sizeof(VekObject));
    o->family = 3;
    o->genus = GENUS_COMPONENT;
    o->species = SPECIES_COMPONENT;
    o->explosion_size = 0;
    o->origin_species = objects[source].species;
    o->age = 0;
    o->anim_frame = (uint8_t)(2 * component);
    o->anim_kind = 0;
    // 4 to 11 times 236, so 944 to 2596; create_blowoffcomponent replaces it with 236 or 472.
    o->life = (int16_t)(((math2_getrandom() & 7) + 4) * 236);
    return slot;
}

void create_blowoffcomponent(uint16_t slot, uint16_t all)
{
    if (slot >= VEK_CRAFT_SLOTS) return;
    const VekObject* source = &objects[slot];
    int32_t n = component_count(source);
    if (n < 2) return;
    VekCraft* c = &crafts[slot];
    int32_t records = n < COMPONENT_RECORDS ? n : COMPONENT_RECORDS;
    for (int32_t i = 0; i < records; ++i) {
        if (c->component_state[i] != 0) continue;
        if (!component_damageable(source, i)) continue;
        int32_t k = create_createcomponent(slot, (uint16_t)i);
        // Without a free slot the state stays 0, so a later call can still throw this component.
        if (k < 0) continue;
        VekObject* o = &objects[k];
        // All four numbers are drawn before any branch, so the order of draws does not depend on
        // which way the piece goes.
        uint16_t r0 = math2_getrandom();
        uint16_t r1 = math2_getrandom();
        uint16_t r2 = math2_getrandom();
        uint16_t r3 = math2_getrandom();
        if ((r3 & 1) == 0) {
            // Spin is 0x4000 to 0x7FFF in either sense, and the heading shifts the same way by
            // 0x400 to 0xBFF.
            o->spin = (int16_t)((r0 & 0x3FFF) + 0x4000);
            o->heading = (uint16_t)(o->heading + (r1 & 0x7FF) + 0x400);
        } else {
            o->spin = (int16_t)(-0x4000 - (r0 & 0x3FFF));
            o->heading = (uint16_t)(o->heading - 0x400 - (r1 & 0x7FF));
        }
        if ((math2_getrandom() & 1) == 0) {
            o->pitch = (uint16_t)(o->pitch + (r2 & 0xFFF) + 0x400);
        } else {
            o->pitch = (uint16_t)(o->pitch - 0x400 - (r2 & 0xFFF));
        }
        mirror_pitch(o);
        o->matrixdirty = 1;
        o->dirdirty = 1;
        o->anim_kind = 2;
        o->life = (int16_t)(((math2_getrandom() & 1) + 1) * 236);
        c->component_state[i] = COMPONENT_STATE_GONE;
        // The thrown-components mark sits past the last component; only inside the state
        // bytes, never in the angle bytes that follow them.
        if (n < COMPONENT_RECORDS) c->component_state[n] = COMPONENT_STATE_THROWN;
        if (all == 0) break;
    }
}

int32_t create_createember(uint16_t source)
{
    int32_t slot = create_findslot(GENUS_EMBER);
    if (slot < 0) return -1;
    VekObject* o = &objects[slot];
    std::memcpy(o, &objects[source], sizeof(VekObject));
    o->family = 5;
    o->genus = GENUS_EMBER;
    o->explosion_size = 0;
    o->species = (uint8_t)(133 + (math2_getrandom() & 1));
    o->origin_species = objects[source].species;
    // The shift is at least 256 and at most 2303 on each angle, so an ember does not simply follow
    // its source; the signs are drawn afterwards.
    uint16_t dh = (uint16_t)(256 + (math2_getrandom() & 0x7FF));
    uint16_t dp = (uint16_t)(256 + (math2_getrandom() & 0x7FF));
    o->heading = (math2_getrandom() & 1) ? (uint16_t)(o->heading - dh) : (uint16_t)(o->heading + dh);
    o->pitch = (math2_getrandom() & 1) ? (uint16_t)(o->pitch - dp) : (uint16_t)(o->pitch + dp);
    mirror_pitch(o);
    o->matrixdirty = 1;
    o->dirdirty = 1;
    o->age = 0;
    o->speed = (uint16_t)(o->speed + (math2_getrandom() & 0xFF) + 50);
    o->anim_frame = 0;
    o->life = (int16_t)(((math2_getrandom() & 3) + 1) * 236);
    return slot;
}
