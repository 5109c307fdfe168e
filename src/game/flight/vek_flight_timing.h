// The flight time model: how many flight ticks a simulation step covers and which work
// keeps the classic cadence. The flight logic is tuned to frames of 4 ticks (7 on the
// VEK98 edition); in the "unlocked" mode steps are a single tick, and legacy work, the
// pilot AI and the animation run only once per whole compatibility period, always with
// exactly one period's ticks, so short steps add up to what the classic frames did.
// Main thread only.
#pragma once

#include <cstdint>

struct VekFlightProfile;

enum VekUpdateRate : int32_t {
    VEK_UPDATE_RATE_NATIVE = 0,    // step = compatibility = 4 (VEK95) or 7 (VEK98)
    VEK_UPDATE_RATE_VEK95 = 1,     // 4 and 4
    VEK_UPDATE_RATE_UNLOCKED = 2,  // step 1, compatibility 4 or 7
};

enum : int32_t {
    VEK_FLIGHT_TIMING_RECORD_BYTES = 24,
    // Packed advance result: the ticks to run the work with in the low 16 bits, this
    // bit set when the work is due; 0 when it is not.
    VEK_FLIGHT_ADVANCE_DUE = 0x10000,
};

// The timing gates as the flight checkpoint stores them (24 bytes, little-endian, in
// this order; the reserved word is written as 0 and ignored on reading).
struct VekFlightTimingRecord {
    uint8_t mode;
    uint8_t step_ticks;
    uint8_t compatibility_ticks;
    uint8_t legacy_due;
    uint16_t legacy_accumulator;
    uint16_t ai_accumulator;
    uint16_t animation_accumulator;
    uint16_t reserved;
    uint32_t dropped_legacy;
    uint32_t dropped_ai;
    uint32_t dropped_animation;
};
static_assert(sizeof(VekFlightTimingRecord) == VEK_FLIGHT_TIMING_RECORD_BYTES);

void VekFlightTimingRecord_Encode(const VekFlightTimingRecord* record, uint8_t* out);
void VekFlightTimingRecord_Decode(VekFlightTimingRecord* record, const uint8_t* in);
// True for the combinations of (mode, step, compatibility) a session can have: (0, 4,
// 4), (1, 4, 4), (0, 7, 7), (2, 1, 4), (2, 1, 7).
bool VekFlightTimingRecord_Valid(const VekFlightTimingRecord* record);

// Starts a session from the flight profile (none: mode 0 on VEK95): compatibility 7 on
// the VEK98 edition, else 4; mode 1 forces 4 and 4; otherwise the step is 1 in mode 2
// and the compatibility value in mode 0. Clears accumulators and dropped counts.
void VekFlightTiming_BeginSession(const VekFlightProfile* profile);
// Clears the session: step and compatibility 4, not active.
void VekFlightTiming_EndSession(void);
uint16_t VekFlightTiming_StepTicks(void);
uint16_t VekFlightTiming_CompatibilityTicks(void);
// A session is active and its step is shorter than the compatibility period.
bool VekFlightTiming_IsHighRate(void);
// The replay record limit: compatibility x 131072 / step.
uint32_t VekFlightTiming_RecordFrameLimit(void);
// The replay duration limit: compatibility x 524,288,000 us.
uint64_t VekFlightTiming_RecordDurationLimitUs(void);
// (value x ticks + remainder) / divisor with the rest carried in `remainder` (64-bit,
// truncated toward zero). A divisor of 0 counts as 1.
int32_t VekFlightTiming_ScaleWithRemainder(int32_t value, uint16_t ticks, int32_t divisor, int32_t* remainder);
// The legacy gate, once per flight frame before the frame's work.
void VekFlightTiming_BeginAdvance(uint16_t ticks);
bool VekFlightTiming_LegacyDue(void);
// The AI and animation gates: at the classic rate due every frame with the frame's
// ticks; at the high rate due at most once per step with one compatibility period,
// periods beyond the first that fall into one step counted as dropped.
int32_t VekFlightTiming_AdvanceAi(uint16_t ticks);
int32_t VekFlightTiming_AdvanceAnimation(uint16_t ticks);
// Whole periods that were counted and not run (each stops at 4294967295).
uint32_t VekFlightTiming_DroppedLegacyPeriods(void);
uint32_t VekFlightTiming_DroppedAiPeriods(void);
uint32_t VekFlightTiming_DroppedAnimationPeriods(void);
// Packs the session into the record; nothing for null.
void VekFlightTiming_Save(VekFlightTimingRecord* record);
// Takes the record's values and makes the session active; false (nothing changes) for
// null or a combination VekFlightTimingRecord_Valid refuses.
bool VekFlightTiming_Restore(const VekFlightTimingRecord* record);
