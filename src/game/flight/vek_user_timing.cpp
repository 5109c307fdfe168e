/*
 * Converts per-second and per-period input amounts into per-frame ones and applies throttle
 * commands. The scaling functions multiply by the frame's ticks, divide, and carry the rest to the
 * next call, so short frames lose nothing over time. SlewAxis keeps its rests in the shared player
 * remainder record, at the high rate only.
 */
#include "game/flight/vek_user_timing.h"

#include "game/cockpit/feinput.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_flight_timing_state.h"
#include "game/flight/vek_replay_recording.h"
#include "game/flight/vek_world.h"
#include "game/flight/vek_wrap.h"
#include "game/render/vek_camera.h"

int32_t inputthrottle = -1;

namespace {

enum : int32_t {
    SLEW_AXES = 3,
    SLEW_JUMP = 7,          // differences up to this jump to the target
    SLEW_STEP = 4,
    THROTTLE_SYSTEM = 0x20, // working-systems bit of the throttle
};

// Used as a divisor, so zero is raised to 1.
uint16_t compatibility_ticks(void)
{
    uint16_t c = VekFlightTiming_CompatibilityTicks();
    return c ? c : 1;
}

} // namespace

int32_t VekUserTiming_ScaleValue(int32_t value, int32_t* remainder)
{
    int32_t scratch = 0;
    // Without a caller's remainder the fraction is dropped.
    if (!remainder) remainder = &scratch;
    // For value 100 and 4 ticks a frame, 400 / 236 gives 1 and carries 164; the next frame 564 /
    // 236 gives 2 and carries 92.
    int64_t t = (int64_t)value * frameticks + *remainder;
    *remainder = (int32_t)(t % VEK_GAME_TICKS_PER_SECOND);
    return vek_s32(t / VEK_GAME_TICKS_PER_SECOND);
}

int32_t VekUserTiming_ScaleCompatibilityIncrement(int32_t value, uint16_t* remainder, int8_t* sign)
{
    uint16_t rem_scratch = 0;
    int8_t sign_scratch = 0;
    if (!remainder) remainder = &rem_scratch;
    if (!sign) sign = &sign_scratch;
    if (value == 0) {
        *remainder = 0;
        *sign = 0;
        return 0;
    }
    int8_t s = value < 0 ? -1 : 1;
    // The rest is an unsigned magnitude, so one left from the other direction must not be added to
    // this one.
    if (*sign != s) {
        *remainder = 0;
        *sign = s;
    }
    uint32_t c = compatibility_ticks();
    uint64_t t = (uint64_t)vek_abs32(value) * frameticks + *remainder;
    *remainder = (uint16_t)(t % c);
    int64_t whole = (int64_t)(t / c);
    return vek_s32(s * whole);
}

int16_t VekUserTiming_SlewAxis(int16_t current, int16_t target, uint32_t axis)
{
    bool high = VekFlightTiming_IsHighRate();
    uint16_t rem_scratch = 0;
    int8_t sign_scratch = 0;
    uint16_t* remainder = &rem_scratch;
    int8_t* stored_sign = &sign_scratch;
    if (high && axis < SLEW_AXES) {
        VekUserRemainder* user = VekFlightTimingState_User();
        remainder = &user->slew[axis];
        stored_sign = &user->slew_sign[axis];
    }
    if (current == target) {
        *remainder = 0;
        *stored_sign = 0;
        return current;
    }
    int32_t d = vek_s16((int32_t)target - current);
    int32_t distance = d < 0 ? -d : d;
    int32_t s = d < 0 ? -1 : 1;
    if (!high) {
        // Above a framerate of 4 the step stays below the distance, so it cannot overshoot; at 4
        // or less it could, hence the direct jump. Distance 100 at framerate 10 moves 40.
        if (distance <= SLEW_JUMP || framerate <= 4) return target;
        int32_t q = distance / framerate;
        int32_t step = q ? SLEW_STEP * q : SLEW_STEP;
        return vek_s16((int32_t)current + s * step);
    }
    if (distance <= SLEW_JUMP) {
        *remainder = 0;
        *stored_sign = 0;
        return target;
    }
    uint32_t c = compatibility_ticks();
    // The framerate that one compatibility period corresponds to, standing in for the measured one
    // in the classic formula.
    int32_t r = VEK_GAME_TICKS_PER_SECOND / (int32_t)c;
    int32_t step;
    if (r <= 4) {
        step = distance;
    } else {
        int32_t q = distance / r;
        step = q ? SLEW_STEP * q : SLEW_STEP;
    }
    if (*stored_sign != s) {
        *remainder = 0;
        *stored_sign = (int8_t)s;
    }
    // With c 20, r is 11; distance 100 gives step 36, and 4 ticks move 144 / 20 = 7 and carry 4.
    uint64_t t = (uint64_t)step * frameticks + *remainder;
    int64_t moved = (int64_t)(t / c);
    // A frame longer than the period could pass the target, so the move ends there and the rest is
    // cleared.
    if (moved >= distance) {
        *remainder = 0;
        return target;
    }
    *remainder = (uint16_t)(t % c);
    return vek_s16((int32_t)current + s * (int32_t)moved);
}

bool VekUserTiming_ThrottleCommandEligible(void)
{
    if (pstate.out != 0 || hyperspaceflag != 0) return false;
    if (!pstate.craft || (pstate.craft->systems & THROTTLE_SYSTEM) == 0) return false;
    if (camera.steering != 0) return false;
    return VekReplayRecording_KeyStartsInfoPayload(inputkey) == 0;
}

void VekUserTiming_ApplyThrottleCommand(void)
{
    // The eligibility test also guarantees a non-null craft for the write below.
    if (inputthrottle >= 0 && inputthrottle <= 0xFFFF && VekUserTiming_ThrottleCommandEligible()) {
        pstate.craft->throttle = (uint16_t)inputthrottle;
    }
    // A refused command is dropped too, so it cannot take effect in a later frame.
    inputthrottle = -1;
}
