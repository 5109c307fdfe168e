/*
 * Exercises the timing session that decides on which frames the slower parts of a flight run,
 * along with the flight clock and the AI cadence built around it. A session starts from a profile;
 * at the high rate each advance adds the frame's ticks to an accumulator and reports a run once a
 * full period of 4 or 7 ticks is reached. Whole periods beyond the first are counted as dropped,
 * and the rest carries over. Session state and the frame globals outlive a test, so the fixture
 * ends the session and puts the globals back.
 */
#include "game/flight/vek_flight_timing.h"

#include "game/flight/support/flight_time.h"
#include "game/flight/vek_ai_lead.h"
#include "game/flight/vek_flight_cadence.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_world.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Flag that an advance combines with a tick count: a due run of 7 ticks comes back as kDue | 7,
// and a frame without a run as 0.
constexpr int32_t kDue = VEK_FLIGHT_ADVANCE_DUE;

class FlightTimingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ticks_ = frameticks;
        saved_rate_ = framerate;
        FlightWorld_Clear();
    }
    void TearDown() override
    {
        VekFlightTiming_EndSession();
        frameticks = saved_ticks_;
        framerate = saved_rate_;
        FlightWorld_Clear();
    }
    // In the cases below, edition 0 gives a period of 4 ticks and edition 1 a period of 7, except
    // that rate 1 gives 4 for both.
    void begin(uint32_t edition, uint32_t rate)
    {
        VekFlightProfile p = FlightTime_Profile(edition, rate);
        VekFlightTiming_BeginSession(&p);
    }
    uint16_t saved_ticks_ = 0;
    uint16_t saved_rate_ = 0;
};

TEST_F(FlightTimingTest, SessionsByModeAndEdition)
{
    struct Case {
        uint32_t edition, rate;
        uint16_t step, compatibility;
        bool high;
        uint32_t frame_limit;
        uint64_t duration_us;
    };
    // The duration limit is frames x step x 4000 us: 131072 x 4 x 4000 = 2097152000. At the high
    // rate the step is 1 tick, so the frame limit grows by the period (131072 x 7 = 917504) and
    // the duration stays the same.
    const Case cases[] = {
        {0, 0, 4, 4, false, 131072, 2097152000ull},
        {1, 0, 7, 7, false, 131072, 3670016000ull},
        {0, 1, 4, 4, false, 131072, 2097152000ull},
        {1, 1, 4, 4, false, 131072, 2097152000ull},
        {0, 2, 1, 4, true, 524288, 2097152000ull},
        {1, 2, 1, 7, true, 917504, 3670016000ull},
    };
    for (const Case& c : cases) {
        begin(c.edition, c.rate);
        EXPECT_EQ(VekFlightTiming_StepTicks(), c.step) << c.edition << " " << c.rate;
        EXPECT_EQ(VekFlightTiming_CompatibilityTicks(), c.compatibility) << c.edition << " " << c.rate;
        EXPECT_EQ(VekFlightTiming_IsHighRate(), c.high) << c.edition << " " << c.rate;
        EXPECT_EQ(VekFlightTiming_RecordFrameLimit(), c.frame_limit) << c.edition << " " << c.rate;
        EXPECT_EQ(VekFlightTiming_RecordDurationLimitUs(), c.duration_us) << c.edition << " " << c.rate;
    }
    // Without a profile the session falls back to 4 and 4, the same values that are in force after
    // a session ends.
    VekFlightTiming_BeginSession(nullptr);
    EXPECT_EQ(VekFlightTiming_StepTicks(), 4);
    EXPECT_EQ(VekFlightTiming_CompatibilityTicks(), 4);
    begin(1, 2);
    VekFlightTiming_EndSession();
    EXPECT_EQ(VekFlightTiming_StepTicks(), 4);
    EXPECT_EQ(VekFlightTiming_CompatibilityTicks(), 4);
    EXPECT_FALSE(VekFlightTiming_IsHighRate());
}

TEST_F(FlightTimingTest, UnlockedVek98RunsAiOnEverySeventhTickAndCountsDroppedPeriods)
{
    begin(1, 2);
    // Fourteen single ticks are exactly two periods, so the accumulator is empty again when the
    // long frame below arrives.
    for (int32_t tick = 1; tick <= 14; ++tick) {
        int32_t packed = VekFlightTiming_AdvanceAi(1);
        EXPECT_EQ(packed, tick % 7 == 0 ? kDue | 7 : 0) << tick;
    }
    // A frame of 15 ticks runs AI once and counts one dropped period; 1 tick carries.
    EXPECT_EQ(VekFlightTiming_AdvanceAi(15), kDue | 7);
    EXPECT_EQ(VekFlightTiming_DroppedAiPeriods(), 1u);
    // The carried tick plus these five makes 6, one short of a period; the next tick completes it.
    for (int32_t tick = 1; tick <= 5; ++tick) EXPECT_EQ(VekFlightTiming_AdvanceAi(1), 0) << tick;
    EXPECT_EQ(VekFlightTiming_AdvanceAi(1), kDue | 7);
    // The animation gate keeps its own count.
    EXPECT_EQ(VekFlightTiming_AdvanceAnimation(6), 0);
    EXPECT_EQ(VekFlightTiming_AdvanceAnimation(22), kDue | 7);  // 28: three extra periods
    EXPECT_EQ(VekFlightTiming_DroppedAnimationPeriods(), 3u);
    EXPECT_EQ(VekFlightTiming_DroppedAiPeriods(), 1u);
}

TEST_F(FlightTimingTest, LegacyGateAtTheHighRate)
{
    begin(0, 2);
    VekFlightTiming_BeginAdvance(3);
    EXPECT_FALSE(VekFlightTiming_LegacyDue());
    VekFlightTiming_BeginAdvance(1);  // 4: due, nothing left
    EXPECT_TRUE(VekFlightTiming_LegacyDue());
    VekFlightTiming_BeginAdvance(3);
    EXPECT_FALSE(VekFlightTiming_LegacyDue());
    VekFlightTiming_BeginAdvance(4);  // 7: due, 3 carried
    EXPECT_TRUE(VekFlightTiming_LegacyDue());
    // The 3 ticks left over are less than a period, so they are carried and not counted as
    // dropped.
    EXPECT_EQ(VekFlightTiming_DroppedLegacyPeriods(), 0u);
    VekFlightTiming_BeginAdvance(1);  // 4 again
    EXPECT_TRUE(VekFlightTiming_LegacyDue());
    VekFlightTiming_BeginAdvance(11);  // 11: due, 7 left is one dropped period, 3 carried
    EXPECT_TRUE(VekFlightTiming_LegacyDue());
    EXPECT_EQ(VekFlightTiming_DroppedLegacyPeriods(), 1u);
    VekFlightTiming_BeginAdvance(1);
    EXPECT_TRUE(VekFlightTiming_LegacyDue());
}

TEST_F(FlightTimingTest, ClassicRateRunsEverythingEveryFrameWithTheFramesTicks)
{
    begin(1, 0);
    for (int32_t i = 0; i < 3; ++i) {
        VekFlightTiming_BeginAdvance(7);
        EXPECT_TRUE(VekFlightTiming_LegacyDue());
        EXPECT_EQ(VekFlightTiming_AdvanceAi(7), kDue | 7);
        // At this rate the frame's ticks pass straight through: 9 comes back as 9, not as a period
        // of 7 with 2 carried.
        EXPECT_EQ(VekFlightTiming_AdvanceAnimation(9), kDue | 9);
    }
    EXPECT_EQ(VekFlightTiming_DroppedAiPeriods(), 0u);
}

TEST_F(FlightTimingTest, DroppedCountsStopAtTheirLargestValue)
{
    // Restoring a prepared record puts the counter one below its maximum without running billions
    // of periods.
    VekFlightTimingRecord r{};
    r.mode = 2;
    r.step_ticks = 1;
    r.compatibility_ticks = 4;
    r.dropped_ai = 0xFFFFFFFEu;
    ASSERT_TRUE(VekFlightTiming_Restore(&r));
    // 40 ticks are ten periods of 4, one run and nine dropped. Plain 32-bit addition would wrap
    // the count to 7.
    EXPECT_EQ(VekFlightTiming_AdvanceAi(40), kDue | 4);  // 9 extra periods
    EXPECT_EQ(VekFlightTiming_DroppedAiPeriods(), 0xFFFFFFFFu);
}

TEST_F(FlightTimingTest, ScaleWithRemainderCarriesTheRest)
{
    int32_t r = 0;
    // 750 x 4 = 3000 = 12 x 236 + 168.
    EXPECT_EQ(VekFlightTiming_ScaleWithRemainder(750, 4, 236, &r), 12);
    EXPECT_EQ(r, 168);
    EXPECT_EQ(VekFlightTiming_ScaleWithRemainder(750, 4, 236, &r), 13);  // 3168 / 236
    EXPECT_EQ(r, 100);
    r = 0;
    // The remainder takes the sign of the product, so quotient and remainder still add up: -12 x
    // 236 - 168 = -3000.
    EXPECT_EQ(VekFlightTiming_ScaleWithRemainder(-750, 4, 236, &r), -12);  // toward zero
    EXPECT_EQ(r, -168);
    r = 5;
    // The old remainder is still added in: 3 x 4 + 5 = 17.
    EXPECT_EQ(VekFlightTiming_ScaleWithRemainder(3, 4, 0, &r), 17);  // a divisor of 0 counts as 1
    EXPECT_EQ(r, 0);
}

TEST_F(FlightTimingTest, SaveAndRestoreCarryEveryField)
{
    begin(1, 2);
    // The values are chosen to leave a different count in each accumulator, so swapped fields
    // would show. Here 5 ticks stay below the period of 7.
    VekFlightTiming_BeginAdvance(5);
    // 16 = 2 x 7 + 2: one run, one dropped period and 2 ticks carried.
    VekFlightTiming_AdvanceAi(16);
    VekFlightTiming_AdvanceAnimation(3);
    VekFlightTimingRecord saved;
    VekFlightTiming_Save(&saved);
    EXPECT_EQ(saved.mode, 2);
    EXPECT_EQ(saved.step_ticks, 1);
    EXPECT_EQ(saved.compatibility_ticks, 7);
    EXPECT_EQ(saved.legacy_due, 0);
    EXPECT_EQ(saved.legacy_accumulator, 5);
    EXPECT_EQ(saved.ai_accumulator, 2);
    EXPECT_EQ(saved.animation_accumulator, 3);
    EXPECT_EQ(saved.dropped_ai, 1u);

    uint8_t bytes[VEK_FLIGHT_TIMING_RECORD_BYTES];
    memset(bytes, 0xCC, sizeof(bytes));
    VekFlightTimingRecord_Encode(&saved, bytes);
    // The accumulators take two bytes each from offset 4, low byte first, and the dropped AI count
    // starts at offset 16.
    const uint8_t expected[VEK_FLIGHT_TIMING_RECORD_BYTES] = {2, 1, 7, 0, 5, 0, 2, 0, 3, 0, 0, 0,
                                                              0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(bytes, expected, sizeof(bytes)), 0);

    // Ending the session discards the live state, so what is checked next has to come from the
    // decoded bytes.
    VekFlightTiming_EndSession();
    VekFlightTimingRecord decoded;
    VekFlightTimingRecord_Decode(&decoded, bytes);
    ASSERT_TRUE(VekFlightTiming_Restore(&decoded));
    EXPECT_TRUE(VekFlightTiming_IsHighRate());
    VekFlightTimingRecord again;
    VekFlightTiming_Save(&again);
    // Comparing whole records also covers the fields that were not checked one by one above.
    EXPECT_EQ(memcmp(&again, &saved, sizeof(again)), 0);
    // Running on from the restored state goes on as before: 2 + 5 ticks reach 7.
    EXPECT_EQ(VekFlightTiming_AdvanceAi(5), kDue | 7);
}

TEST_F(FlightTimingTest, RestoreAcceptsOnlyTheSessionCombinations)
{
    struct Case {
        uint8_t mode, step, compatibility;
        bool accepted;
    };
    // Mode 0 takes equal steps of 4 or 7, mode 1 takes 4 and 4 alone, and mode 2 needs a step of 1
    // with a period of 4 or 7.
    const Case cases[] = {
        {0, 4, 4, true},  {1, 4, 4, true},  {0, 7, 7, true},  {2, 1, 4, true},  {2, 1, 7, true},
        {1, 7, 7, false}, {0, 4, 7, false}, {2, 4, 4, false}, {2, 1, 1, false}, {3, 4, 4, false},
        {0, 0, 0, false}, {1, 1, 4, false}, {2, 7, 7, false},
    };
    for (const Case& c : cases) {
        begin(0, 2);
        // Leaves 3 in the AI accumulator, which differs from the 1 in the record, so a refused
        // restore that still wrote something would be noticed.
        VekFlightTiming_AdvanceAi(3);
        VekFlightTimingRecord before;
        VekFlightTiming_Save(&before);
        VekFlightTimingRecord r{};
        r.mode = c.mode;
        r.step_ticks = c.step;
        r.compatibility_ticks = c.compatibility;
        // Any nonzero flag should load as due; it is read back below as 1.
        r.legacy_due = 9;
        r.ai_accumulator = 1;
        EXPECT_EQ(VekFlightTiming_Restore(&r), c.accepted) << (int)c.mode << " " << (int)c.step << " " << (int)c.compatibility;
        VekFlightTimingRecord after;
        VekFlightTiming_Save(&after);
        if (c.accepted) {
            EXPECT_EQ(after.compatibility_ticks, c.compatibility);
            EXPECT_EQ(after.legacy_due, 1);
            EXPECT_EQ(after.ai_accumulator, 1);
        } else {
            EXPECT_EQ(memcmp(&after, &before, sizeof(after)), 0);
        }
    }
    EXPECT_FALSE(VekFlightTiming_Restore(nullptr));
}

TEST_F(FlightTimingTest, FlightClockCountsWholeTicksAndKeepsTheRest)
{
    VekFlightClock_Rebase();
    FlightTime_AdvanceUs(9000);
    // A tick is 4000 us, so 9000 us gives 2 ticks and leaves 1000 us pending.
    EXPECT_EQ(VekFlightClock_TimeElapsed(), 2);
    FlightTime_AdvanceUs(3000);
    EXPECT_EQ(VekFlightClock_TimeElapsed(), 1);  // 1000 carried + 3000
    FlightTime_AdvanceUs(3999);
    EXPECT_EQ(VekFlightClock_TimeElapsed(), 0);
    FlightTime_AdvanceUs(1);
    EXPECT_EQ(VekFlightClock_TimeElapsed(), 1);
    // Time spent in a room is dropped by the rebase.
    FlightTime_AdvanceUs(200000);
    VekFlightClock_Rebase();
    EXPECT_EQ(VekFlightClock_TimeElapsed(), 0);
    // 70000 ticks do not fit in 16 bits; the result stops at 0xFFFF, where a wrapped count would
    // read 4464.
    FlightTime_AdvanceUs(4000u * 70000u);
    EXPECT_EQ(VekFlightClock_TimeElapsed(), 0xFFFF);
}

TEST_F(FlightTimingTest, DelayUntilTheNeededTicksAreDue)
{
    VekFlightClock_Rebase();
    FlightTime_AdvanceUs(5000);
    // One tick of the two missing is already pending; 1000 us of the next.
    EXPECT_EQ(VekFlightClock_DelayUntilTicksUs(2, 4), 3000);
    // Four ticks are 16000 us, less the 5000 us already pending.
    EXPECT_EQ(VekFlightClock_DelayUntilTicksUs(0, 4), 11000);
    // One missing tick needs 4000 us and 5000 us are pending, so the wait is 0 and not negative.
    EXPECT_EQ(VekFlightClock_DelayUntilTicksUs(3, 4), 0);
    EXPECT_EQ(VekFlightClock_DelayUntilTicksUs(4, 4), 0);
    EXPECT_EQ(VekFlightClock_DelayUntilTicksUs(5, 4), 0);
    // The delay queries above consumed nothing, so the pending tick is still there to collect.
    EXPECT_EQ(VekFlightClock_TimeElapsed(), 1);  // the remainder 1000 stays pending
    // Two ticks are 8000 us, less the 1000 us left after the collected tick.
    EXPECT_EQ(VekFlightClock_DelayUntilTicksUs(2, 4), 7000);
}

TEST_F(FlightTimingTest, AiCadenceRemembersTheTicksOfADueAdvance)
{
    VekFlightCadence_SetAiTimerTicks(kDue | 7);
    EXPECT_EQ(VekFlightCadence_AiTimerTicks(), 7);
    // Without the due flag the tick count is ignored and 0 is remembered.
    VekFlightCadence_SetAiTimerTicks(7);
    EXPECT_EQ(VekFlightCadence_AiTimerTicks(), 0);
}

TEST_F(FlightTimingTest, HighRateAiPassCommitsTheLeadBoundaryAndRestoresTheFrameGlobals)
{
    begin(1, 2);
    objects[3].species = 5;
    objects[3].identity = 40;
    VekAiLead_Reset();
    VekAiLead_Advance(3);
    // Moving the object after the advance gives a displacement from the lead boundary. It stays
    // nonzero until an AI pass commits a new boundary, which is how the checks below tell whether
    // a pass took place.
    objects[3].pos[0] = 300;
    frameticks = 1;
    framerate = 236;
    int32_t dx = -1, dy = -1, dz = -1;
    ASSERT_NE(VekAiLead_GetDisplacement(3, &dx, &dy, &dz), 0u);

    VekFlightCadence_RunPlaneAi(0);  // not due: no pass, no commit
    EXPECT_NE(VekAiLead_GetDisplacement(3, &dx, &dy, &dz), 0u);
    mission.training = 1;            // no AI in a training flight
    VekFlightCadence_RunPlaneAi(kDue | 7);
    EXPECT_NE(VekAiLead_GetDisplacement(3, &dx, &dy, &dz), 0u);
    mission.training = 0;
    VekFlightCadence_RunPlaneAi(kDue | 7);
    EXPECT_EQ(VekAiLead_GetDisplacement(3, &dx, &dy, &dz), 0u);  // the boundary moved here
    // The pass is given 7 ticks, yet the frame's own values must still be in place for the code
    // that runs after it.
    EXPECT_EQ(frameticks, 1);
    EXPECT_EQ(framerate, 236);
    VekFlightCadence_RunAnimation(kDue | 7);
    EXPECT_EQ(frameticks, 1);
    EXPECT_EQ(framerate, 236);
}

} // namespace
