/*
 * Turns per-second rates into whole steps for frames of varying length without losing the
 * fractions. Each routine scales by frameticks, adds the rest kept from the last frame, returns
 * the whole part and stores the new rest in the object's timing record. Where there is no record
 * the fraction is dropped. VekFlightIntegration_Move hands its result over in the three trig2
 * distance globals, which have to be used before the next call. The separation of craft is the
 * exception: it changes positions directly and carries no rest.
 */
#include "game/flight/vek_flight_integration.h"

#include "game/flight/trig2.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_flight_timing_state.h"
#include "game/flight/vek_wrap.h"

namespace {

constexpr uint64_t kAutopilotModulus = 236ull << 32;

uint32_t s_flight_frame;

// A scale word where -1 stands for one whole turn (0x10000).
uint64_t autopilot_scale(int16_t v) { return v == -1 ? 0x10000u : (uint16_t)v; }

// floor(sqrt(q)) by Newton's iteration from (q + 1) / 2.
int64_t integer_sqrt(int64_t q)
{
    // Returns 0 and 1 directly, since a start value of 0 would divide by zero below.
    if (q <= 1) return q;
    int64_t x = (q + 1) / 2;
    while (true) {
        int64_t y = (x + q / x) / 2;
        // The guesses fall until they reach the root, so the first one that does not fall ends the
        // search. For 10 they run 5, 3, 3 and the result is 3.
        if (y >= x) return x;
        x = y;
    }
}

bool separable(int32_t slot)
{
    const VekObject& o = objects[slot];
    return o.species != 0 && o.family == 0 && o.genus <= 2 && slot != pstate.slot;
}

// Moves the previous position by the same step, so the shift does not look like travel between the
// two positions.
void shift_craft(VekObject& o, const int64_t u[3], int32_t sign)
{
    for (int32_t axis = 0; axis < 3; ++axis) {
        int32_t step = (int32_t)(sign * u[axis]);
        o.pos[axis] = vek_add32(o.pos[axis], step);
        o.prev_pos[axis] = vek_add32(o.prev_pos[axis], step);
    }
}

} // namespace

void VekFlightIntegration_BeginFrame(void) { ++s_flight_frame; }

uint32_t VekFlightIntegration_Frame(void) { return s_flight_frame; }

void VekFlightIntegration_Move(uint16_t slot, const VekObject* object)
{
    if (!object) {
        if (slot >= VEK_OBJECT_SLOTS) return;
        object = &objects[slot];
    }
    // Speed 100 gives 1820 per tick, or 7280 for a frame of 4 ticks. Along an axis with direction
    // 32767 that moves 30 units and keeps a rest of 6546320, so the next equal frame moves 31.
    int64_t k = (int64_t)((((uint32_t)object->speed * 4660u + 128u) >> 8) * (uint64_t)frameticks);
    VekMoveRemainder* rec = VekFlightTimingState_Move(slot, object);
    int32_t* out[3] = {&trig2_xmovedist, &trig2_ymovedist, &trig2_zmovedist};
    for (int32_t axis = 0; axis < 3; ++axis) {
        int64_t rest = rec ? rec->position[axis] : 0;
        int64_t v = vek_add64(vek_mul64(object->direction[axis], k), rest);
        int64_t move = v / VEK_MOVE_REMAINDER_MODULUS;
        if (rec) rec->position[axis] = vek_sub64(v, move * VEK_MOVE_REMAINDER_MODULUS);
        *out[axis] = vek_s32(move);
    }
}

// limit has to point the same way as pending, since only then does the test below end the push at
// the right amount.
int32_t VekFlightIntegration_PushStep(uint16_t slot, uint32_t axis, int32_t pending, int32_t limit)
{
    int32_t rem_scratch = 0;
    int8_t sign_scratch = 0;
    int32_t* remainder = &rem_scratch;
    int8_t* sign = &sign_scratch;
    VekMoveRemainder* rec = axis < 3 ? VekFlightTimingState_Move(slot, nullptr) : nullptr;
    if (rec) {
        remainder = &rec->push[axis];
        sign = &rec->push_sign[axis];
    }
    int8_t s = limit >= 0 ? 1 : -1;
    if (*sign != s) {
        *remainder = 0;
        *sign = s;
    }
    int32_t step = VekFlightTiming_ScaleWithRemainder(limit, frameticks, VEK_GAME_TICKS_PER_SECOND, remainder);
    // Never goes past the pending push: with 10 pending and a step of 12 it returns 10. The rest
    // is cleared, so the next push starts without an old fraction.
    if ((pending > 0 && step >= pending) || (pending < 0 && step <= pending) || step == pending) {
        *remainder = 0;
        *sign = 0;
        return pending;
    }
    return step;
}

uint64_t VekFlightIntegration_AutopilotStep(uint16_t slot, uint32_t index, uint16_t b, int16_t c, int16_t d)
{
    // Two scales of -1 cancel the 2^32 in the divisor, so 4 ticks with b = 59 make 236/236, a step
    // of exactly 1.
    uint64_t v = (uint64_t)frameticks * b * autopilot_scale(c) * autopilot_scale(d);
    VekDynamicsRemainder* rec = index < 3 ? VekFlightTimingState_Dynamics(slot) : nullptr;
    if (rec) {
        v += (uint64_t)rec->autopilot[index];
        rec->autopilot[index] = (int64_t)(v % kAutopilotModulus);
    }
    return v / kAutopilotModulus;
}

void VekFlightIntegration_SeparateFriendly(void)
{
    if (!VekFlightTiming_LegacyDue()) return;
    for (int32_t i = 0; i < VEK_CRAFT_SLOTS - 1; ++i) {
        if (!separable(i)) continue;
        for (int32_t j = i + 1; j < VEK_CRAFT_SLOTS; ++j) {
            if (!separable(j) || !separable(i)) continue;
            VekObject& a = objects[i];
            VekObject& b = objects[j];
            if (a.flight_group != b.flight_group) continue;
            int64_t weights = (int64_t)a.weight + b.weight;
            // A sum of 3 or less would give a separation distance of 0.
            if (weights <= 3) continue;
            int64_t r = weights >> 2;
            int64_t delta[3];
            bool far = false;
            for (int32_t axis = 0; axis < 3; ++axis) {
                delta[axis] = (int64_t)a.pos[axis] - b.pos[axis];
                // One axis at least r apart already puts the pair out of reach (and
                // keeps the squares below from overflowing).
                if (delta[axis] >= r || delta[axis] <= -r) far = true;
            }
            if (far) continue;
            int64_t q = delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2];
            if (q >= r * r) continue;
            int64_t dist;
            if (q == 0) {
                // The same point: part them along +x.
                delta[0] = 1;
                dist = 1;
            } else {
                dist = integer_sqrt(q);
            }
            int64_t gap = r - dist;
            // Each craft moves half the gap, at most 256 units. With weights of 2000 each, r is
            // 1000; craft 600 apart move 200 each and end up 1000 apart, while wider overlaps take
            // several calls.
            int64_t p = gap < 514 ? gap / 2 : 256;
            int64_t u[3];
            for (int32_t axis = 0; axis < 3; ++axis) u[axis] = delta[axis] * p / dist;
            shift_craft(a, u, 1);
            shift_craft(b, u, -1);
        }
    }
}
