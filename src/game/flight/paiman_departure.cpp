// Leaving by hyperspace: the craft flies to its jump point, then accelerates in state 5
// until it reaches the top speed and leaves the mission, taking the object it carries.
#include "game/flight/paiman.h"

#include "game/cockpit/msg.h"
#include "game/flight/pai.h"
#include "game/flight/score.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_world.h"

namespace {

enum : int32_t {
    kJumpWithin = 0x4000,
    kJumpSpeed = 3599,       // the craft leaves once it is faster than this
    kRunUpTimer = 944,
    kRunUpWait = 1652,
};

// The carried object leaves with its carrier: its group's hyperspace tally counts it.
void carried_leaves(uint16_t p)
{
    VekObject* po = &objects[p];
    uint16_t g = po->flight_group;
    if (p < VEK_CRAFT_SLOTS) {
        score_craftexitscoring(p, g, SCORE_EXIT_CARRIED);
    }
    if (g < VEK_FLIGHT_GROUPS) {
        VekGroupStatus* st = &fgstatus[g];
        if (st->tally[VEK_TALLY_HYPERSPACE] != 255) {
            st->tally[VEK_TALLY_HYPERSPACE] = (uint8_t)(st->tally[VEK_TALLY_HYPERSPACE] + 1);
        }
        if (p < VEK_CRAFT_SLOTS && crafts[p].member == (uint8_t)fg_array[g].special_craft) {
            st->special_tally[VEK_TALLY_HYPERSPACE] = 1;
        }
    }
    po->species = 0;
}

}  // namespace

uint16_t paiman_intohyperspacemaneuver(void)
{
    VekCraft* c = craftptr;
    const uint16_t slot = ai.slot < VEK_CRAFT_SLOTS ? ai.slot : 0;
    VekObject* o = &objects[slot];
    if (c->maneuver_stage == 0) {
        pai_targetdistance();
        const int32_t d = trig2_polardistance;
        paiman_setflighttotarget(0, 1);
        if (d < kJumpWithin) {
            c->state = 5;
            c->roll_channel.mode = 0;
            c->pitch_channel.mode = 0;
            c->heading_channel.mode = 0;
            c->maneuver_stage = 1;
            c->maneuver_timer = kRunUpTimer;
            c->wait_timer = kRunUpWait;
        }
        c->throttle = 0xFFFF;
        return 0;
    }
    c->state = 5;
    if (o->speed > kJumpSpeed) {
        msg_craftmessage(slot, c, 97);
        score_craftexitscoring(slot, o->flight_group, SCORE_EXIT_HYPERSPACE);
        o->species = 0;
        const uint16_t p = c->partner;
        if (p < VEK_OBJECT_SLOTS && p != slot && objects[p].species != 0) {
            carried_leaves(p);
        }
    }
    return 0;
}
