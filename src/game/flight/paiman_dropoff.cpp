// The carrier's drop-off: it slides onto each drop point of the group it carries, puts
// the next craft of that group into the world there and waits a few seconds before the
// next point. The drop counter is the carrier's waypoint index.
#include "game/flight/paiman.h"

#include "game/flight/create.h"
#include "game/flight/modelmesh.h"
#include "game/flight/pai.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_world.h"
#include "game/render/draw.h"
#include "services/vek_profile.h"

#include <cstdlib>

namespace {

enum : int32_t {
    kSteerBeyond = 256,     // |dx| + |dy| above this: turn toward the point
    kDroppedWithin = 32,    // |dx| + |dy| + |dz| below this: drop
    kDropPause = 1180,      // 5 s between drops
    kLiftAfterDrop = 1500,
    kDropTurnRate = 0x8000,
};

// The lowest z of the carrier's own model, 0 when its shape is not loaded.
int32_t carrier_bottom(uint8_t species)
{
    if (VekProfile_UsesVek98Logic()) {
        return modelbounds_getminz(species);
    }
    if (draw_Lockshipfileptrs(species) == 0 || objectblockptr == nullptr) {
        return 0;
    }
    return -(int32_t)(int16_t)(uint16_t)(objectblockptr[20] | (objectblockptr[21] << 8));
}

// The highest craft slot holding a leading craft of the group; 255 when none.
uint8_t group_leader(uint16_t group)
{
    uint8_t l = 255;
    for (int32_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
        if (objects[s].species != 0 && objects[s].flight_group == group && crafts[s].leader == 255) {
            l = (uint8_t)s;
        }
    }
    return l;
}

}  // namespace

uint16_t paiman_dropoffmaneuver(void)
{
    VekCraft* c = craftptr;
    const uint16_t slot = ai.slot < VEK_CRAFT_SLOTS ? ai.slot : 0;
    VekObject* o = &objects[slot];
    uint16_t g = ai.flight_group < VEK_FLIGHT_GROUPS ? ai.flight_group : 0;
    uint16_t k = ai.order_index < VEK_ORDERS ? ai.order_index : 0;
    // Order byte 3 counts the group to drop from 1.
    int32_t drop = (int32_t)fg_array[g].orders[k].params[1] - 1;

    if (c->maneuver_stage == 1 && c->wait_timer == 0) {
        c->waypoint = (uint8_t)(c->waypoint + 1);
        c->maneuver_stage = 0;
    }
    if (c->maneuver_stage == 0 && drop >= 0 && drop < VEK_FLIGHT_GROUPS) {
        uint8_t leader = group_leader((uint16_t)drop);
        create_getdropposition((uint16_t)drop, (int16_t)c->waypoint, leader);
        int32_t point[3] = {worldlocx, worldlocy, worldlocz + (carrier_bottom(o->species) >> 1)};
        for (int32_t a = 0; a < 3; ++a) {
            c->push[a] = point[a] - o->pos[a];
        }
        int32_t flat = std::abs(c->push[0]) + std::abs(c->push[1]);
        if (flat > kSteerBeyond) {
            trig2_ctop(c->push[0], c->push[1], c->push[2]);
            if (o->heading != trig2_xyangle) {
                c->heading_channel.target = trig2_xyangle;
                c->heading_channel.rate_fraction = kDropTurnRate;
                c->heading_channel.mode = 2;
            }
        }
        if (flat + std::abs(c->push[2]) < kDroppedWithin) {
            // Creating a craft sets up its own AI: the carrier's context comes back after.
            const PaiContext saved = ai;
            fgcnt = (uint16_t)drop;
            leaderflag = leader;
            create_startflightgroup(c->waypoint);
            ai = saved;
            craftptr = c;
            c->maneuver_stage = 1;
            c->wait_timer = kDropPause;
            c->push[2] = kLiftAfterDrop;
        }
    }
    c->order_progress[k] = c->waypoint;
    return 0;
}
