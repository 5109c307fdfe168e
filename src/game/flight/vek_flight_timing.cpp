/*
 * Keeps one static session that decides how many ticks a flight step covers and when legacy, AI
 * and animation work falls due. A session starts from a profile or a restored record; each frame
 * then passes its ticks to the gates, which gather them until a whole compatibility period is
 * reached. The legacy gate latches its answer in the session, while the AI and animation gates
 * return theirs packed with the ticks to use. When the step is as long as the period, nothing is
 * gathered and a gate opens on every call. Save and Restore carry the session through a record,
 * which Encode and Decode turn into bytes and back.
 */
#include "game/flight/vek_flight_timing.h"

#include "game/flight/vek_bytes.h"
#include "game/flight/vek_wrap.h"
#include "services/vek_profile.h"

#include <cstring>

namespace {

struct TimingSession {
    int32_t mode;
    uint16_t step;
    uint16_t compatibility;
    // Each accumulator holds ticks not yet spent on a period; its gate leaves it below
    // compatibility.
    uint16_t legacy_accumulator;
    uint16_t ai_accumulator;
    uint16_t animation_accumulator;
    uint32_t dropped_legacy;
    uint32_t dropped_ai;
    uint32_t dropped_animation;
    // Set by BeginAdvance and held until the next call, so LegacyDue can be asked repeatedly
    // within a frame.
    uint8_t legacy_due;
    uint8_t active;
};

// Step and compatibility stay non-zero here, so queries made with no session still get a usable
// step.
constexpr TimingSession kIdle = {0, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};

TimingSession s_timing = kIdle;

// One AI or animation gate at the high rate.
int32_t advance_gate(uint16_t ticks, uint16_t* accumulator, uint32_t* dropped)
{
    // Without a short step the caller's ticks pass straight through. Clearing the accumulator
    // keeps an old partial period out of later high-rate calls.
    if (!VekFlightTiming_IsHighRate()) {
        *accumulator = 0;
        return VEK_FLIGHT_ADVANCE_DUE | ticks;
    }
    uint32_t c = s_timing.compatibility;
    uint32_t s = (uint32_t)*accumulator + ticks;
    if (s < c) {
        *accumulator = (uint16_t)s;
        return 0;
    }
    // One period is run and further whole ones are only counted. With c = 4, 3 ticks gathered and
    // 10 new ones, s is 13 and e is 9: two periods are dropped and 1 tick stays.
    uint32_t e = s - c;
    if (e >= c) {
        *dropped = vek_sat_add32(*dropped, e / c);
        e %= c;
    }
    *accumulator = (uint16_t)e;
    // The period is returned, not the ticks passed in: from an empty accumulator with step 1 and c
    // = 4, three calls give 0 and the fourth gives 0x10004.
    return VEK_FLIGHT_ADVANCE_DUE | (int32_t)c;
}

} // namespace

// The field order must stay in step with Decode, and out needs room for the full 24 bytes.
void VekFlightTimingRecord_Encode(const VekFlightTimingRecord* record, uint8_t* out)
{
    VekByteWriter w{out};
    w.u8(record->mode);
    w.u8(record->step_ticks);
    w.u8(record->compatibility_ticks);
    w.u8(record->legacy_due);
    w.u16(record->legacy_accumulator);
    w.u16(record->ai_accumulator);
    w.u16(record->animation_accumulator);
    w.u16(0);
    w.u32(record->dropped_legacy);
    w.u32(record->dropped_ai);
    w.u32(record->dropped_animation);
}

void VekFlightTimingRecord_Decode(VekFlightTimingRecord* record, const uint8_t* in)
{
    VekByteReader r{in};
    record->mode = r.u8();
    record->step_ticks = r.u8();
    record->compatibility_ticks = r.u8();
    record->legacy_due = r.u8();
    record->legacy_accumulator = r.u16();
    record->ai_accumulator = r.u16();
    record->animation_accumulator = r.u16();
    r.skip(2);
    record->reserved = 0;
    record->dropped_legacy = r.u32();
    record->dropped_ai = r.u32();
    record->dropped_animation = r.u32();
}

bool VekFlightTimingRecord_Valid(const VekFlightTimingRecord* record)
{
    if (!record) return false;
    static const uint8_t kAccepted[][3] = {{0, 4, 4}, {1, 4, 4}, {0, 7, 7}, {2, 1, 4}, {2, 1, 7}};
    for (const auto& a : kAccepted) {
        if (record->mode == a[0] && record->step_ticks == a[1] && record->compatibility_ticks == a[2]) return true;
    }
    return false;
}

void VekFlightTiming_BeginSession(const VekFlightProfile* profile)
{
    s_timing = kIdle;
    uint32_t rate = profile ? profile->update_rate : 0;
    // A rate above the last known mode falls back to native.
    s_timing.mode = rate <= VEK_UPDATE_RATE_UNLOCKED ? (int32_t)rate : VEK_UPDATE_RATE_NATIVE;
    s_timing.compatibility = profile && profile->flight_edition == 1 ? 7 : 4;
    if (s_timing.mode == VEK_UPDATE_RATE_VEK95) {
        // Overrides the 7 that edition 1 has just selected, so this mode never counts as high
        // rate.
        s_timing.step = 4;
        s_timing.compatibility = 4;
    } else {
        s_timing.step = s_timing.mode == VEK_UPDATE_RATE_UNLOCKED ? 1 : s_timing.compatibility;
    }
    s_timing.active = 1;
}

void VekFlightTiming_EndSession(void) { s_timing = kIdle; }

uint16_t VekFlightTiming_StepTicks(void) { return s_timing.step; }

uint16_t VekFlightTiming_CompatibilityTicks(void) { return s_timing.compatibility; }

bool VekFlightTiming_IsHighRate(void) { return s_timing.active && s_timing.step < s_timing.compatibility; }

uint32_t VekFlightTiming_RecordFrameLimit(void)
{
    uint32_t step = s_timing.step ? s_timing.step : 1;
    // Dividing by the step lets a recording span the same number of ticks at either rate: 4 and 4
    // give 131072 frames, step 1 with compatibility 4 gives 524288.
    return (uint32_t)s_timing.compatibility * 131072u / step;
}

uint64_t VekFlightTiming_RecordDurationLimitUs(void) { return (uint64_t)s_timing.compatibility * 524288000u; }

int32_t VekFlightTiming_ScaleWithRemainder(int32_t value, uint16_t ticks, int32_t divisor, int32_t* remainder)
{
    int32_t scratch = 0;
    if (!remainder) remainder = &scratch;
    int64_t d = divisor ? divisor : 1;
    // The carried rest keeps short steps from losing fractions. For value 10, ticks 1 and divisor
    // 4, the first call gives 2 and leaves 2, the second computes 12 / 4 = 3, and the total of 5
    // matches one call with 2 ticks. The rest belongs to one quantity and one divisor.
    int64_t t = (int64_t)value * ticks + *remainder;
    *remainder = (int32_t)(t % d);
    return vek_s32(t / d);
}

// Does the same sums as advance_gate but stores the answer. A second call in one frame would count
// that frame's ticks twice at the high rate.
void VekFlightTiming_BeginAdvance(uint16_t ticks)
{
    if (!VekFlightTiming_IsHighRate()) {
        s_timing.legacy_due = 1;
        s_timing.legacy_accumulator = 0;
        return;
    }
    uint32_t c = s_timing.compatibility;
    uint32_t s = (uint32_t)s_timing.legacy_accumulator + ticks;
    s_timing.legacy_due = s >= c;
    if (s < c) {
        s_timing.legacy_accumulator = (uint16_t)s;
        return;
    }
    uint32_t e = s - c;
    if (e < c) {
        s_timing.legacy_accumulator = (uint16_t)e;
    } else {
        s_timing.dropped_legacy = vek_sat_add32(s_timing.dropped_legacy, e / c);
        s_timing.legacy_accumulator = (uint16_t)(e % c);
    }
}

bool VekFlightTiming_LegacyDue(void) { return s_timing.legacy_due != 0; }

int32_t VekFlightTiming_AdvanceAi(uint16_t ticks)
{
    return advance_gate(ticks, &s_timing.ai_accumulator, &s_timing.dropped_ai);
}

int32_t VekFlightTiming_AdvanceAnimation(uint16_t ticks)
{
    return advance_gate(ticks, &s_timing.animation_accumulator, &s_timing.dropped_animation);
}

uint32_t VekFlightTiming_DroppedLegacyPeriods(void) { return s_timing.dropped_legacy; }
uint32_t VekFlightTiming_DroppedAiPeriods(void) { return s_timing.dropped_ai; }
uint32_t VekFlightTiming_DroppedAnimationPeriods(void) { return s_timing.dropped_animation; }

void VekFlightTiming_Save(VekFlightTimingRecord* record)
{
    if (!record) return;
    memset(record, 0, sizeof(*record));
    // The narrowing loses nothing, as modes run from 0 to 2 and steps and periods do not exceed 7.
    // The active flag is not stored: an idle session saves as (0, 4, 4), and restoring that makes
    // it active but still not high rate.
    record->mode = (uint8_t)s_timing.mode;
    record->step_ticks = (uint8_t)s_timing.step;
    record->compatibility_ticks = (uint8_t)s_timing.compatibility;
    record->legacy_due = s_timing.legacy_due ? 1 : 0;
    record->legacy_accumulator = s_timing.legacy_accumulator;
    record->ai_accumulator = s_timing.ai_accumulator;
    record->animation_accumulator = s_timing.animation_accumulator;
    record->dropped_legacy = s_timing.dropped_legacy;
    record->dropped_ai = s_timing.dropped_ai;
    record->dropped_animation = s_timing.dropped_animation;
}

bool VekFlightTiming_Restore(const VekFlightTimingRecord* record)
{
    // Checked before the first write, so a refused record leaves the running session as it was.
    if (!VekFlightTimingRecord_Valid(record)) return false;
    s_timing.mode = record->mode;
    s_timing.step = record->step_ticks;
    s_timing.compatibility = record->compatibility_ticks;
    s_timing.legacy_due = record->legacy_due ? 1 : 0;
    s_timing.legacy_accumulator = record->legacy_accumulator;
    s_timing.ai_accumulator = record->ai_accumulator;
    s_timing.animation_accumulator = record->animation_accumulator;
    s_timing.dropped_legacy = record->dropped_legacy;
    s_timing.dropped_ai = record->dropped_ai;
    s_timing.dropped_animation = record->dropped_animation;
    s_timing.active = 1;
    return true;
}
