/*
 * Advances the attitude and speed of the craft by one frame. dynamix_planedynamics walks the craft
 * slots, moves roll, pitch and heading towards the targets in their turn channels, handles climbs
 * and dives, and then lets the craft state decide the speed change. Pitch is steered in work_pitch
 * and reaches the object only in state 0. Angles are 16-bit and wrap, with pitch 0 straight up,
 * 0x4000 level and 0x8000 straight down. Steps and speed changes either use the high-rate timing
 * helpers or divide a rate by the frame rate.
 */
#include "game/flight/dynamix.h"

#include "game/flight/math2.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_integration.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_flight_timing_state.h"
#include "game/flight/vek_world.h"
#include "game/render/fview.h"

#include <cstdlib>

uint8_t pspecnum;

namespace {

// A frame rate of 0 counts as 1, so the divisions that use it stay defined.
uint16_t rate_divisor(void) { return framerate != 0 ? framerate : 1; }

const VekSpec* craft_spec(const VekCraft* c)
{
    // Null for a spec number outside the table; callers must test the result before reading from
    // it.
    return c->spec < VEK_SPEC_COUNT ? &spec_data[c->spec] : nullptr;
}

// This frame's step of one turn channel (index 0 roll, 1 pitch, 2 heading).
uint32_t channel_step(uint16_t slot, uint32_t index, const VekTurnChannel* ch)
{
    if (VekFlightTiming_IsHighRate()) {
        uint64_t s = VekFlightIntegration_AutopilotStep(slot, index, ch->rate, (int16_t)ch->rate_fraction,
                                                         (int16_t)ch->turn_fraction);
        return s > 0xFFFFu ? 0xFFFFu : (uint32_t)s;
    }
    // The division rounds down before the two fractions scale the result: a rate of 1000 at 30
    // frames gives 33.
    uint16_t per_frame = (uint16_t)(ch->rate / rate_divisor());
    return math2_fraction(math2_fraction(per_frame, ch->rate_fraction), ch->turn_fraction);
}

// The difference taken the short way round: from 0xFF00 to 0x0100 it is +512, not -65024. Exactly
// half a turn comes out as -32768, so the angle then goes down.
int32_t signed_diff(uint16_t target, uint16_t value) { return (int16_t)(uint16_t)(target - value); }

void turn_roll(uint16_t slot, VekObject* o, VekTurnChannel* ch)
{
    if (ch->mode < 1 || ch->mode > 3) {
        return;
    }
    uint32_t step = channel_step(slot, 0, ch);
    // Mode 3 rolls without end; only the sign of the target matters, as the direction.
    if (ch->mode == 3) {
        o->roll = (uint16_t)((int16_t)ch->target >= 0 ? o->roll + step : o->roll - step);
        return;
    }
    int32_t d = signed_diff(ch->target, o->roll);
    if ((uint32_t)std::abs(d) <= step) {
        o->roll = ch->target;
        // Mode 4 means arrived: this function then leaves the roll alone, and turn_heading may
        // bank the craft again.
        ch->mode = 4;
    } else {
        o->roll = (uint16_t)(d > 0 ? o->roll + step : o->roll - step);
    }
}

void turn_pitch(uint16_t slot, VekObject* o, VekCraft* c)
{
    VekTurnChannel* ch = &c->pitch_channel;
    if (ch->mode == 0) {
        return;
    }
    uint32_t step = channel_step(slot, 1, ch);
    uint16_t p = c->work_pitch;
    uint32_t d = (uint32_t)std::abs(signed_diff(ch->target, p));
    // Mode 1 lowers the pitch value towards straight up, mode 2 raises it towards straight down,
    // and mode 3 means arrived. With keep_going set the target is passed over until a pole is
    // crossed, which clears the flag.
    if (ch->mode == 1) {
        if (step < d || ch->keep_going != 0) {
            uint16_t np = (uint16_t)(p - step);
            // A value below zero wraps to the top of the range: pitch 0x0100 less a step of 0x0300
            // is 0xFE00, which becomes 0x0200 on the far side. From there the same motion raises
            // the pitch, hence the change to mode 2.
            if (np > 0xDFFF) {
                // Over the top through straight up: the far side, facing the other way.
                np = (uint16_t)(step - p);
                o->heading = (uint16_t)(o->heading + 0x8000);
                o->roll = (uint16_t)(o->roll + 0x8000);
                ch->mode = 2;
                ch->keep_going = 0;
            }
            p = np;
        } else {
            p = ch->target;
            ch->mode = 3;
        }
    } else if (ch->mode == 2) {
        if (step >= d && ch->keep_going == 0) {
            p = ch->target;
            ch->mode = 3;
        } else {
            uint16_t np = (uint16_t)(p + step);
            // The same fold at straight down: 0x7F00 plus 0x0300 is 0x8200, which becomes 0x7E00,
            // and the motion goes on in mode 1.
            if ((int16_t)np < 0) {
                np = (uint16_t)(0u - np);
                o->heading = (uint16_t)(o->heading + 0x8000);
                o->roll = (uint16_t)(o->roll + 0x8000);
                ch->mode = 1;
                ch->keep_going = 0;
            }
            p = np;
        }
    }
    c->work_pitch = p;
}

void turn_heading(uint16_t slot, VekObject* o, VekCraft* c)
{
    VekTurnChannel* ch = &c->heading_channel;
    if (c->state == 2 || ch->mode == 0 || o->heading == ch->target) {
        return;
    }
    uint32_t step = channel_step(slot, 2, ch);
    int32_t d = signed_diff(ch->target, o->heading);
    bool increased = d > 0;
    if ((uint32_t)std::abs(d) <= step) {
        o->heading = ch->target;
        // A zero step keeps the arriving frame from adding bank below.
        step = 0;
        // Mode 3 does not stop later turns: only mode 0, state 2 or a heading equal to the target
        // does, so a new target starts the craft turning again.
        ch->mode = 3;
    } else {
        o->heading = (uint16_t)(increased ? o->heading + step : o->heading - step);
    }
    // Bank is added only while the roll channel is idle or has arrived; otherwise the two would
    // pull the roll against each other.
    if (c->roll_channel.mode == 0 || c->roll_channel.mode == 4) {
        const VekSpec* s = craft_spec(c);
        uint16_t bank = math2_fraction((uint16_t)step, s ? (uint16_t)s->bank_factor : 0);
        o->roll = (uint16_t)(increased ? o->roll - bank : o->roll + bank);
    }
}

}  // namespace

void dynamix_addvelocity(uint16_t slot, uint16_t rate)
{
    if (slot >= VEK_OBJECT_SLOTS) {
        return;
    }
    VekObject* o = &objects[slot];
    uint32_t speed;
    if (VekFlightTiming_IsHighRate()) {
        uint32_t d = VekFlightTimingState_AccumulateVelocityDelta(slot, rate, 1, frameticks);
        // Speed and its fraction form one 16.16 number, summed in 64 bits so that it cannot wrap
        // before the limit below is applied.
        uint64_t s = ((uint64_t)o->speed << 16) + o->speed_fraction + d;
        o->speed_fraction = (uint16_t)s;
        speed = (uint32_t)(s >> 16);
    } else {
        uint16_t q = math2_divide(rate, rate_divisor());
        // math2_divide leaves its remainder in a global, so it must be read before another
        // division. A fraction of 0xC000 plus a remainder of 0x8000 is 0x14000: one unit carries
        // into the speed and 0x4000 stays.
        uint32_t f = (uint32_t)o->speed_fraction + math2_remainder;
        o->speed_fraction = (uint16_t)f;
        speed = (uint32_t)o->speed + q + (f >> 16);
    }
    o->speed = (uint16_t)(speed > DYNAMIX_MAX_SPEED ? (decltype(speed))DYNAMIX_MAX_SPEED : speed);
}

void dynamix_subvelocity(uint16_t slot, uint16_t rate)
{
    if (slot >= VEK_OBJECT_SLOTS) {
        return;
    }
    VekObject* o = &objects[slot];
    if (VekFlightTiming_IsHighRate()) {
        uint32_t d = VekFlightTimingState_AccumulateVelocityDelta(slot, rate, -1, frameticks);
        uint32_t s = ((uint32_t)o->speed << 16) | o->speed_fraction;
        // Taking away as much as is left, or more, stops the object exactly at zero instead of
        // wrapping.
        if (d < s) {
            s -= d;
            o->speed = (uint16_t)(s >> 16);
            o->speed_fraction = (uint16_t)s;
        } else {
            o->speed = 0;
            o->speed_fraction = 0;
        }
        return;
    }
    uint16_t q = math2_divide(rate, rate_divisor());
    // The borrow must be found before the fraction changes: 0x1000 less 0x3000 leaves 0xE000 and
    // takes one more from the speed.
    uint16_t borrow = math2_remainder > o->speed_fraction ? 1 : 0;
    o->speed_fraction = (uint16_t)(o->speed_fraction - math2_remainder);
    uint16_t speed = (uint16_t)(o->speed - q - borrow);
    // A result above 0x8000 is taken as having wrapped below zero: 5 less 20 is 0xFFF1, so the
    // speed becomes 0.
    o->speed = speed > 0x8000 ? 0 : speed;
}

void dynamix_adjustvelocity(uint16_t slot, uint16_t target, uint16_t mode, uint16_t throttle)
{
    (void)mode;
    if (slot >= VEK_CRAFT_SLOTS) {
        return;
    }
    VekObject* o = &objects[slot];
    // This function only speeds a craft up; slowing down is left to dynamix_subvelocity.
    if (target <= o->speed) {
        return;
    }
    const VekCraft* c = &crafts[slot];
    const VekSpec* s = craft_spec(c);
    uint16_t a = s ? s->acceleration : 0;
    uint16_t f = math2_fraction(a, 0x4000);
    // This share of the acceleration ignores the throttle and is at least 1, so a craft below its
    // target still gains speed at zero throttle.
    if (f == 0) {
        f = 1;
    }
    uint16_t g = math2_fraction((uint16_t)(a - f), throttle);
    uint32_t h = (uint32_t)g + f;
    if (c->boost == 0) {
        h *= 3;
    }
    uint32_t gap = (uint32_t)(target - o->speed);
    // The gap caps the rate, not the step: a gap of 60 at 30 frames adds at most 2 this frame, so
    // the speed eases into the target.
    uint32_t r = gap < h ? gap : h;
    dynamix_addvelocity(slot, (uint16_t)(r > 0xFFFF ? 0xFFFF : r));
}

void dynamix_pulloutdive(uint16_t slot)
{
    if (slot >= VEK_CRAFT_SLOTS) {
        return;
    }
    VekObject* o = &objects[slot];
    // craftptr wins over the slot, so a caller must have it null or pointing at this slot's craft;
    // dynamix_planedynamics sets it before the call.
    VekCraft* c = craftptr ? craftptr : &crafts[slot];
    int64_t d = (int64_t)o->pos[2] - c->target_point[2];
    // Within 256 above the target height, or below it, the craft is levelled at once, and
    // dive_state 2 ends the calls from dynamix_planedynamics.
    if (d <= 256) {
        c->work_pitch = 0x4000;
        c->pitch_channel.mode = 0;
        c->dive_state = 2;
        return;
    }
    if (o->dirdirty) {
        fview_calcrotatemove(o->pitch, o->heading, o);
    }
    int64_t f = -(int64_t)o->direction[2] * framerate;
    // The pull-out starts earlier the steeper the descent: with direction[2] at -40 and 30 frames,
    // f is 1200, so genus 0 begins at a height of 3600 and others at 2400.
    int64_t margin = o->genus == 0 ? 3 * f : 2 * f;
    if (margin < d) {
        return;
    }
    if (c->work_pitch > 0x4000) {
        c->pitch_channel.mode = 1;
        // The target lies halfway between the present pitch and level, 0x6000 giving 0x5000, and
        // is set anew on each call, so the nose comes up gradually.
        c->pitch_channel.target = (uint16_t)(c->work_pitch / 2 + 0x2000);
    }
}

void dynamix_planedynamics(void)
{
    bool high = VekFlightTiming_IsHighRate();
    for (uint16_t slot = 0; slot < VEK_CRAFT_SLOTS; slot++) {
        VekObject* o = &objects[slot];
        if (o->species == 0 || o->family != 0) {
            continue;
        }
        VekCraft* c = &crafts[slot];
        craftptr = c;
        pspecnum = c->spec;
        // Channels that are not turning lose their saved remainder, so that a new turn does not
        // begin with what an old one left. The tests match the modes and the state in which the
        // turn functions do nothing.
        if (high) {
            VekDynamicsRemainder* r = VekFlightTimingState_Dynamics(slot);
            if (r) {
                if (c->roll_channel.mode < 1 || c->roll_channel.mode > 3) {
                    r->autopilot[0] = 0;
                }
                if (c->pitch_channel.mode == 0) {
                    r->autopilot[1] = 0;
                }
                if (c->state == 2 || c->heading_channel.mode == 0) {
                    r->autopilot[2] = 0;
                }
            }
        }
        // Kept from before the turns so that the end of the loop can tell whether the attitude
        // changed.
        uint16_t heading = o->heading;
        uint16_t pitch = o->pitch;
        uint16_t roll = o->roll;
        uint16_t t = (c->systems & 0x40) ? c->throttle : 0;
        bool player = slot == pstate.slot;
        bool held = (c->beam_effects & 1) != 0;
        bool steerable = (c->systems & 0x20) != 0;

        if (!player && steerable && !held) {
            turn_roll(slot, o, &c->roll_channel);
            turn_pitch(slot, o, c);
            turn_heading(slot, o, c);
        }

        if (!player) {
            if (c->climb == 1 && steerable) {
                // The climb ends, level, once the craft is at or above the target height.
                if (!held && c->target_point[2] <= o->pos[2]) {
                    c->climb = 0;
                    c->work_pitch = 0x4000;
                } else if (c->dive_state == 1 && !held) {
                    dynamix_pulloutdive(slot);
                }
            } else if (c->climb != 1 && c->dive_state == 1 && steerable && !held) {
                dynamix_pulloutdive(slot);
            }
        }

        switch (c->state) {
        case 0: {
            o->pitch = c->work_pitch;
            const VekSpec* s = craft_spec(c);
            uint16_t v = c->top_speed;
            (void)s;
            uint16_t share = math2_fraction(v, o->species == 7 ? 0x1000 : 0x2000);
            // Recharge settings that add up to 6 leave the top speed as it is; a sum of 0 adds six
            // shares and a sum of 8 takes two away.
            int32_t n = 6 - ((int32_t)c->shield_recharge + c->laser_recharge + c->beam_recharge);
            uint16_t target = math2_fraction((uint16_t)((int32_t)v + (int32_t)share * n), t);
            if (c->boost == 0) {
                target = (uint16_t)(target * 2);
            }
            if (target < o->speed) {
                dynamix_subvelocity(slot, 20);
            } else {
                dynamix_adjustvelocity(slot, target, 1, t);
            }
            break;
        }
        case 2:
            if (o->speed != 0) {
                dynamix_subvelocity(slot, 20);
            }
            break;
        case 5:
            if (c->systems == 0) {
                if (o->speed != 0) {
                    dynamix_subvelocity(slot, 20);
                }
                // Tested after the slowing, so a craft that stops in this frame returns to state 0
                // at once.
                if (o->speed == 0) {
                    c->state = 0;
                }
            } else if (c->maneuver_timer > 0) {
                dynamix_addvelocity(slot, 50);
            } else if (c->wait_timer > 0) {
                dynamix_addvelocity(slot, 200);
            } else {
                dynamix_addvelocity(slot, 500);
            }
            break;
        case 1:
        case 3:
        case 4:
        case 6:
            // These states cancel climb, dive, roll and pitch orders but leave the heading channel
            // and the speed alone.
            c->climb = 0;
            c->dive_state = 0;
            c->roll_channel.mode = 0;
            c->pitch_channel.mode = 0;
            break;
        default:
            break;
        }

        c->heading_copy = o->heading;
        if (o->heading != heading || o->pitch != pitch || o->roll != roll) {
            o->dirdirty = 1;
            o->matrixdirty = 1;
        }
        if (c->partner < VEK_OBJECT_SLOTS) {
            VekObject* towed = &objects[c->partner];
            towed->heading = o->heading;
            towed->pitch = o->pitch;
            towed->roll = o->roll;
            if (c->partner < VEK_CRAFT_SLOTS) {
                // Without this a partner in state 0 would have its pitch overwritten by its own
                // old work_pitch.
                crafts[c->partner].work_pitch = c->work_pitch;
            }
            towed->dirdirty = 1;
            towed->matrixdirty = 1;
        }
    }
}
