// Arrivals: craft that come out of a mothership's hangar or out of hyperspace, and hand
// over to the plan of their group's first mission order by rewriting the next-plan byte
// of the script they share (plans 50 and 52) before their maneuver ends.
#include "game/flight/paiman.h"

#include "game/flight/dynamix.h"
#include "game/flight/pai.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_world.h"

const uint16_t stagevel[PAIMAN_ARRIVAL_STAGES] = {3600, 3600, 3600, 3600, 3600, 3600, 1800, 1800, 1800, 900, 900};

namespace {

enum : int32_t {
    kPlanExitHangar = 50,
    kPlanOutOfHyperspace = 52,
    kNextPlanByte = 3,        // the next plan of the script's only order (order 1)
    kLastStage = 8,
    kHangarWait = 2360,       // 10 s
    kArrivalWait = 2596,      // 11 s
    kArrivalPeriod = 59,
    kArrivedWithin = 0x4000,
};

VekObject* own(void) { return &objects[ai.slot < VEK_CRAFT_SLOTS ? ai.slot : 0]; }

// The plan of the group's first mission order for this craft; 0 for a code past the table.
uint8_t first_order_plan(void)
{
    uint16_t g = ai.flight_group < VEK_FLIGHT_GROUPS ? ai.flight_group : 0;
    uint8_t code = fg_array[g].orders[0].code;
    if (code >= PAI_ORDER_CODES) {
        return 0;
    }
    return craftptr->leader == 255 ? ordersldr[code] : ordersflw[code];
}

}  // namespace

uint16_t paiman_initoutofhangarmaneuver(void)
{
    craftptr->wait_timer = kHangarWait;
    return 0;
}

uint16_t paiman_outofhangarmaneuver(void)
{
    VekCraft* c = craftptr;
    if (c->wait_timer != 0) {
        return 0;
    }
    pai_defaultplans[kPlanExitHangar][kNextPlanByte] = first_order_plan();
    c->formation_spacing = 2;
    return 1;
}

uint16_t paiman_initoutofhyperspacemaneuver(void)
{
    VekCraft* c = craftptr;
    c->state = 6;
    own()->speed = DYNAMIX_MAX_SPEED;
    c->maneuver_stage = 0;
    c->maneuver_timer = 236;
    c->target = VekHandle_Waypoint(0);
    pai_settarget();
    // Kept in the handled list's first word while arriving: nothing is handled meanwhile.
    c->handled[0] = (uint16_t)c->ai_period;
    c->ai_period = kArrivalPeriod;
    c->wait_timer = kArrivalWait;
    return 0;
}

uint16_t paiman_outofhyperspacemaneuver(void)
{
    VekCraft* c = craftptr;
    VekObject* o = own();
    if (c->maneuver_timer == 0) {
        if (c->maneuver_stage < kLastStage) {
            c->maneuver_stage = (uint8_t)(c->maneuver_stage + 1);
        }
        o->speed = stagevel[c->maneuver_stage];
        c->maneuver_timer = 236;
    }
    if (c->leader == 255) {
        pai_targetdistance();
        if (trig2_polardistance >= kArrivedWithin && c->wait_timer != 0) {
            return 0;
        }
    } else {
        uint16_t l = c->leader;
        if (l < VEK_CRAFT_SLOTS && objects[l].species != 0 && crafts[l].plan == kPlanOutOfHyperspace) {
            return 0;
        }
    }
    uint8_t next = first_order_plan();
    pai_defaultplans[kPlanOutOfHyperspace][kNextPlanByte] = next;
    c->state = 0;
    c->target = VEK_HANDLE_NONE_SHORT;
    c->ai_period = (int16_t)c->handled[0];
    o->speed = next > 2 ? 250 : 0;
    return 1;
}
