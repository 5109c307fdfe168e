// The flight's music choices: the engine music's mood and intensity from the tactical
// situation, checked every 59 ticks, and the VEK98 CD music's flight track with its one
// event track, against a recording CD device.
#include "game/flight/vek_flight_music.h"

#include "game/cockpit/vek_inflight_volume.h"
#include "game/cockpit/panel.h"
#include "game/flight/create.h"
#include "game/flight/math2.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/sound/cdaudio.h"
#include "game/sound/fmusic.h"
#include "game/sound/fscript.h"
#include "game/sound/vek_music_policy.h"
#include "dx/nimbra_winmm.h"
#include "vek98/vek98_display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// SetUp points music_buffer here because a null pointer stops the mood check.
uint8_t s_music_bytes[16];

// Each test starts with music on, one piece loaded and only the player's craft placed. The music
// state lives in globals that outlast a test, so SetUp and TearDown both reset it.
class FlightMusicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FlightWorld_Reset();
        VekFlightFrame_Reset();
        fscript_Reset();
        musicenabled = 1;
        music_buffer = s_music_bytes;
        num_music = 1;
        // The player: a fighter of side 1 in slot 0.
        pstate.slot = 0;
        put_craft(0, 1, 0, 0);
    }
    void TearDown() override
    {
        musicenabled = 0;
        music_buffer = nullptr;
        num_music = 0;
        fscript_Reset();
        VekFlightFrame_Reset();
        FlightWorld_Reset();
    }
    // Writes only pos[0]. With the player at x 0, the x given here serves as the craft's distance
    // from the player. The non-zero systems value matters: a craft whose systems are 0 is not
    // taken as an enemy.
    static void put_craft(int32_t slot, uint8_t side, uint8_t genus, int32_t x)
    {
        objects[slot].species = 1;
        objects[slot].side = side;
        objects[slot].genus = genus;
        objects[slot].pos[0] = x;
        crafts[slot].systems = 0x3FF;
    }
    // Runs the check now (timer 1 expired) and gives the mood.
    static int32_t check(void)
    {
        // The check returns at once while this timer is above zero, and a check that runs sets it
        // to 59 again, so it must be cleared before every call.
        timers[1] = 0;
        vek_updatemusic();
        return lastmusicstate;
    }
};

TEST_F(FlightMusicTest, TheCheckWaitsForItsTimerAndNeedsMusicOnAndLoaded)
{
    // With one tick left the call must change nothing: the mood stays 0 and the timer is not
    // written.
    timers[1] = 1;
    vek_updatemusic();
    EXPECT_EQ(lastmusicstate, 0);
    EXPECT_EQ(timers[1], 1);
    EXPECT_EQ(check(), 1);  // no enemy, no combat
    EXPECT_EQ(timers[1], 59);
    // Cleared by hand so that a 0 after the next calls proves they returned before choosing a
    // mood.
    lastmusicstate = 0;
    musicenabled = 0;
    EXPECT_EQ(check(), 0);
    musicenabled = 1;
    num_music = 0;
    EXPECT_EQ(check(), 0);
    num_music = 1;
    music_buffer = nullptr;
    EXPECT_EQ(check(), 0);
}

TEST_F(FlightMusicTest, TrainingMoodsByGatesLeftWhileTwentySecondsRemain)
{
    // 0:20 is the last moment at which the gates decide: one gate left gives 9, two 7, three 6. At
    // 0:19 the mood is 8 whatever the gates. The 1:00 case proves that minutes are counted, since
    // its seconds field alone would be under 20, and that -1 gates is treated like one.
    struct Case {
        uint8_t minutes, seconds;
        int16_t gates;
        int32_t state;
    } cases[] = {{0, 20, 1, 9}, {0, 20, 2, 7}, {0, 20, 3, 6}, {1, 0, -1, 9}, {0, 19, 1, 8}, {0, 0, 3, 8}};
    for (const Case& c : cases) {
        mission.training = 1;
        timeleft.minutes = c.minutes;
        timeleft.seconds = c.seconds;
        mission.gates_remaining = c.gates;
        EXPECT_EQ(check(), c.state) << (int)c.minutes << ":" << (int)c.seconds << " gates " << c.gates;
    }
}

TEST_F(FlightMusicTest, GoalMoodsComeBeforeTheFight)
{
    put_craft(1, 2, 0, 1000);  // an enemy close by
    // State 2 with timer 11 running gives 10; the same timer with state 0 gives 11, and so does
    // timer 12 alone.
    mission.goal_set_state[0] = 2;
    timers[11] = 5;
    EXPECT_EQ(check(), 10);
    mission.goal_set_state[0] = 0;
    EXPECT_EQ(check(), 11);
    timers[11] = 0;
    timers[12] = 1;
    EXPECT_EQ(check(), 11);
    // The enemy 1000 away is well inside the reach of 0x20000 and would have raised this flag, so
    // a 0 shows the goal moods return before enemies are looked at.
    EXPECT_EQ(entercombatflag, 0);
}

TEST_F(FlightMusicTest, WithoutAnEnemyTheMoodFollowsGoalsAndCombat)
{
    put_craft(1, 2, 0, 1000);
    crafts[1].systems = 0;  // a craft with no working systems is no enemy
    put_craft(2, 1, 0, 500);  // nor is a craft of the player's side
    EXPECT_EQ(check(), 1);
    entercombatflag = 1;
    EXPECT_EQ(check(), 2);
    // A goal state of 1 gives 11 without either timer, and wins over the combat flag that gave 2
    // just before.
    mission.goal_set_state[0] = 1;
    EXPECT_EQ(check(), 11);
}

TEST_F(FlightMusicTest, ADistantEnemyGivesMoodOneWithIntensityByDistance)
{
    // Beyond the reach, the intensity is 5 less one for each full 32768 of extra distance, not
    // below 0. For 0x20000 + 5 * 32768 - 1 the quotient is 4, which leaves 1; one unit further
    // gives 0.
    struct Case {
        uint8_t combat;
        int32_t distance;
        int32_t state, attribute;
        uint8_t combat_after;
    } cases[] = {
        {0, 0x20000 + 32767, 1, 5, 0},
        {0, 0x20000 + 32768, 1, 4, 0},
        {0, 0x20000 + 5 * 32768 - 1, 1, 1, 0},
        {0, 0x20000 + 5 * 32768, 1, 0, 0},
        {0, 0x20000 + 40 * 32768, 1, 0, 0},
        {0, 0x20000, 4, 0, 1},          // within reach: combat, no side 0 or 4 craft
        {1, 0x40000 + 1, 1, 5, 1},       // after combat the reach is 0x40000
        {1, 0x40000, 4, 0, 1},
    };
    for (const Case& c : cases) {
        put_craft(1, 2, 0, c.distance);
        // Set for each case because a case within reach raises the flag, and that would widen the
        // reach for the next one.
        entercombatflag = c.combat;
        EXPECT_EQ(check(), c.state) << c.distance;
        EXPECT_EQ(attributes[0], c.attribute) << c.distance;
        EXPECT_EQ(entercombatflag, c.combat_after) << c.distance;
    }
}

TEST_F(FlightMusicTest, TheNearestEnemyCountsLargeCraftNearer)
{
    // A starship at 0x50000 counts as 0x14000: within reach, though a fighter at
    // 0x30000 is not.
    put_craft(1, 2, 0, 0x30000);
    put_craft(2, 2, 4, 0x50000);
    EXPECT_EQ(check(), 4);
    objects[2].genus = 3;  // halved: 0x28000, beyond the reach before combat
    // The check above entered combat, which widens the reach to 0x40000. Without clearing the
    // flag, 0x28000 would count as within reach and the mood would not be 1.
    entercombatflag = 0;
    EXPECT_EQ(check(), 1);
    // The excess of 0x8000 is exactly one step of 32768, so the intensity is 4; it is worked out
    // from the halved distance, not the real one.
    EXPECT_EQ(attributes[0], 5 - (0x28000 - 0x20000) / 32768);
}

TEST_F(FlightMusicTest, FarCombatMoodBySidesPresent)
{
    // One unit beyond 0x10000, the nearest distance at which the sides present, and not their
    // balance, choose the mood.
    put_craft(1, 2, 0, 0x10001);
    entercombatflag = 1;
    EXPECT_EQ(check(), 4);
    // Placed far behind the enemy in slot 1, so it never becomes the nearest craft; its mere
    // presence turns 4 into 5. The side 0 craft added next takes precedence over it and gives 3.
    put_craft(2, 4, 0, -0x300000);
    EXPECT_EQ(check(), 5);
    put_craft(3, 0, 0, -0x300000);
    EXPECT_EQ(check(), 3);
    objects[1].pos[0] = 0x10000;  // 65536 is no longer far: the balance decides
    EXPECT_NE(check(), 3);
}

TEST_F(FlightMusicTest, AGuidedWarheadOnThePlayerGivesMoodEight)
{
    put_craft(1, 2, 0, 0x10001);
    objects[48].species = 145;
    // Warheads have their own array that starts at the first mover slot, so object slot 48 needs
    // the subtraction to reach its entry.
    warheads[48 - VEK_MOVER_FIRST_SLOT].guidance = 1;
    warheads[48 - VEK_MOVER_FIRST_SLOT].target = 0;
    EXPECT_EQ(check(), 8);
    // Slot 1 is the enemy, not the player. Guidance and a target equal to the player's slot are
    // both needed: taking away either one brings the mood back to 4.
    warheads[48 - VEK_MOVER_FIRST_SLOT].target = 1;
    EXPECT_EQ(check(), 4);
    warheads[48 - VEK_MOVER_FIRST_SLOT].target = 0;
    warheads[48 - VEK_MOVER_FIRST_SLOT].guidance = 0;
    EXPECT_EQ(check(), 4);
}

TEST_F(FlightMusicTest, NearlyDoneGoalsGiveMoodNine)
{
    put_craft(1, 2, 0, 1000);
    struct Case {
        int32_t set;
        // Mood nine needs at least four groups with goals in set 0 or 1 and exactly one of them
        // not met. Entries of 0 do not prevent it.
        std::vector<uint8_t> goals;  // per group: 0 none, 1 met, 2 not met
        bool nine;
    } cases[] = {
        {0, {1, 1, 1, 2}, true},
        {1, {2, 1, 1, 1, 0, 0}, true},
        {0, {1, 1, 2}, false},        // three groups are not enough
        {0, {1, 1, 1, 1}, false},     // all met
        {0, {1, 1, 2, 2, 1}, false},  // two not met
        {2, {1, 1, 1, 2}, false},     // bonus goals do not count
    };
    for (const Case& c : cases) {
        // Without clearing, the second case would leave its four goals in set 1, and the cases
        // after it would still give nine.
        std::memset(mission.group_goal, 0, sizeof mission.group_goal);
        for (size_t g = 0; g < c.goals.size(); ++g) mission.group_goal[c.set][g] = c.goals[g];
        // Only nine or not nine is compared, because the enemy 1000 away gives some other mood
        // whenever the goals do not.
        EXPECT_EQ(check() == 9, c.nine) << "set " << c.set << " groups " << c.goals.size();
    }
}

TEST_F(FlightMusicTest, CloseCombatMoodByTheBalanceOfSides)
{
    // Hostile: sides 0 and 4 always, sides 2, 3 and 5 when their name begins with "1".
    // Enemy craft of genus 3 weigh 2; the player's side counts fighters, 1 each.
    struct Case {
        int32_t enemies_side0;  // genus-3 craft of side 0
        int32_t allies;         // fighters of side 1 besides the player
        const char* side2;      // name of side 2; one genus-1 craft (weight 2) there
        // The player adds one to the allies. Own weight of at least 7/8 of the hostile weight
        // gives 7, at least half gives 6, less gives 8. For {3, 5, "1hostile"} the hostile weight
        // is 3 x 2 + 2 = 8 and the own weight 6, short of 7, so the mood is 6.
        int32_t state;
    } cases[] = {
        {4, 6, "2rebel", 7},  // 7 of 8: 7 >= 8 x 0xE000 / 0x10000
        {4, 5, "2rebel", 6},  // 6 of 8: at least half
        {4, 3, "2rebel", 6},  // 4 of 8
        {4, 2, "2rebel", 8},  // 3 of 8
        {3, 5, "2rebel", 7},    // 6 of 6
        {3, 5, "1hostile", 6},  // 6 of 8: the hostile side 2 counts too
        {3, 6, "1hostile", 7},
        {1, 1, "2rebel", 7},  // 2 of 2
    };
    for (const Case& c : cases) {
        // Clears the craft of the case before, which may have filled more slots, and with them the
        // player, who has to be placed again.
        FlightWorld_Reset();
        pstate.slot = 0;
        put_craft(0, 1, 0, 0);
        int32_t slot = 1;
        // Genus 3 halves the distance, so the first craft counts as 10000: near enough for the
        // balance to decide. It does not set off the mood for a close starship.
        for (int32_t i = 0; i < c.enemies_side0; ++i) put_craft(slot++, 0, 3, 20000 + 1000 * i);
        for (int32_t i = 0; i < c.allies; ++i) put_craft(slot++, 1, 0, -50000);
        // Too far off to be the nearest enemy, yet its weight counts in the balance when the side
        // is hostile.
        put_craft(slot++, 2, 1, 0x300000);
        // The names start with side 2, so index 0 is its name.
        std::strcpy(mission_file_header.body.side_names[0], c.side2);
        EXPECT_EQ(check(), c.state) << c.enemies_side0 << " " << c.allies << " " << c.side2;
    }
}

TEST_F(FlightMusicTest, AStarshipCloseByGivesMoodEight)
{
    put_craft(1, 2, 4, 4 * 32767);  // counts as 32767
    // Eight fighters and the player hold the balance mood at 7, so an 8 can only come from the
    // starship's nearness.
    for (int32_t i = 2; i < 10; ++i) put_craft(i, 1, 0, -50000);
    EXPECT_EQ(check(), 8);
    objects[1].pos[0] = 4 * 32768;  // 32768: the balance decides
    EXPECT_EQ(check(), 7);
}

TEST_F(FlightMusicTest, ANewMissionHasNotEnteredCombat)
{
    // Raised as if the flight before had ended in combat, so that the 0 below must come from
    // creating the mission.
    entercombatflag = 1;
    panelsloadedflag = 1;  // no voice bank or panel files to load
    create_createmission();
    EXPECT_EQ(entercombatflag, 0);
    panelsloadedflag = 0;
}

// ---- CD music ----

struct FakeCd {
    // The low byte holds minutes, then seconds, then frames: 0x00030B is 11:03, or 663 seconds.
    // Track 2 runs 16:32, longer than the latest start point of 772 seconds, so every drawn start
    // leaves time to play.
    std::vector<uint32_t> lengths = {0x000100, 0x102010, 0x00030B, 0x000200};  // MSF of tracks 1-4
    std::vector<std::pair<uint32_t, uint32_t>> plays;  // track, from (TMSF)
    int stops = 0;
    bool open_fails = false;
};
// The device callbacks receive no context of their own, so they find the current test's fake
// through this pointer. It must be set before a command is sent.
FakeCd* s_cd;

// Answers commands at once and plays nothing. Time passes only through the policy clock, so a
// track ends when the game's own countdown says so.
MCIERROR cd_send(MCIDEVICEID, uint32_t message, uintptr_t, uintptr_t param)
{
    FakeCd& f = *s_cd;
    switch (message) {
    case MCI_OPEN:
        if (f.open_fails) return MCIERR_DEVICE_NOT_READY;
        ((MCI_OPEN_PARMSA*)param)->wDeviceID = 3;
        return 0;
    case MCI_STATUS: {
        auto* p = (MCI_STATUS_PARMS*)param;
        // Any item other than the number of tracks is answered with a length, and a track outside
        // the list has length 0.
        if (p->dwItem == MCI_STATUS_NUMBER_OF_TRACKS) p->dwReturn = (uint32_t)f.lengths.size();
        else p->dwReturn = p->dwTrack >= 1 && p->dwTrack <= f.lengths.size() ? f.lengths[p->dwTrack - 1] : 0;
        return 0;
    }
    case MCI_PLAY: {
        auto* p = (MCI_PLAY_PARMS*)param;
        // The start position packs track, minute, second and frame from the low byte up, so the
        // low byte is the track.
        f.plays.push_back({p->dwFrom & 0xFF, p->dwFrom});
        return 0;
    }
    case MCI_STOP:
        ++f.stops;
        return 0;
    default:
        return 0;
    }
}
// With no auxiliary devices reported, the volume is checked through cdaudio_volume and not through
// a mixer call.
uint32_t cd_aux_count(void) { return 0; }
uint32_t cd_aux_caps(uintptr_t, AUXCAPSA*, uint32_t) { return MMSYSERR_BADDEVICEID; }
uint32_t cd_aux_get(uint32_t, uint32_t*) { return MMSYSERR_BADDEVICEID; }
uint32_t cd_aux_set(uint32_t, uint32_t) { return 0; }
const NimbraWinmmOps kCdOps = {cd_send, cd_aux_count, cd_aux_caps, cd_aux_get, cd_aux_set};

class FlightCdMusicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FlightWorld_Reset();
        VekFlightFrame_Reset();
        // The fake is in place before its callbacks are installed, since cd_send dereferences s_cd
        // without a check.
        s_cd = &cd;
        NimbraWinmm_SetOps(&kCdOps);
        cdaudio_Reset();
        g_flightWindowHandle = 1;
        // Restarts the clock, so that the times a test adds are counted from zero.
        VekMusicPolicy_ResetClock();
        musicenabled = 1;
        inflight_music_vol = 12;
    }
    void TearDown() override
    {
        // Comes before the callbacks are removed and s_cd is cleared, so a stop or close sent by
        // the reset still finds the fake.
        cdaudio_Reset();
        NimbraWinmm_SetOps(nullptr);
        g_flightWindowHandle = 0;
        s_cd = nullptr;
        musicenabled = 0;
        inflight_music_vol = 0;
        VekMusicPolicy_ResetClock();
        VekFlightFrame_Reset();
        FlightWorld_Reset();
    }
    FakeCd cd;
};

TEST_F(FlightCdMusicTest, TheFlightTrackStartsAtTheDrawnStartPoint)
{
    for (uint16_t draw = 0; draw < 4; ++draw) {
        // Each pass needs an empty play list, so the fixture is rebuilt by hand; SetUp and
        // TearDown may therefore run several times in one test.
        cd = FakeCd{};
        SetUp();
        // A seed whose next alternate draw has `draw` in its two low bits.
        uint16_t seed = 1;
        for (;; ++seed) {
            math2_altrandomseed = seed;
            if ((math2_getrandomalt() & 3) == draw) break;
        }
        // The trial draw moved the seed on. Putting it back makes the draw inside the start the
        // one that was just tested.
        math2_altrandomseed = seed;
        // The clock advances in microseconds: 5000000 gives the 5000 ms expected in
        // cdmusic_last_ms.
        VekMusicPolicy_AdvanceTime(5000000);
        ASSERT_TRUE(VekFlightMusic_StartCd());
        ASSERT_EQ(cd.plays.size(), 1u);
        const uint32_t minute = cdmusic_start_min[draw];
        const uint32_t second = cdmusic_start_sec[draw];
        EXPECT_EQ(cd.plays[0].second, 2u | minute << 8 | second << 16) << draw;
        // The time left is what remains after the start point: starting 241 seconds in leaves
        // 241000 ms less than the whole track.
        EXPECT_EQ(cdmusic_remaining_ms, (int32_t)cdaudio_Track_Length_Ms(2) - (int32_t)(minute * 60 + second) * 1000);
        EXPECT_EQ(cdmusic_kind, 2);
        EXPECT_EQ(cdmusic_last_ms, 5000u);
        // Volume 12 is scaled to 12/16 of full: 786420 >> 4 = 49151.
        EXPECT_EQ(cdaudio_volume, (uint16_t)((12 * 65535) >> 4));
        TearDown();
    }
    EXPECT_EQ(cdmusic_start_min[1] * 60 + cdmusic_start_sec[1], 241);
    EXPECT_EQ(cdmusic_start_min[2] * 60 + cdmusic_start_sec[2], 520);
    EXPECT_EQ(cdmusic_start_min[3] * 60 + cdmusic_start_sec[3], 772);
}

TEST_F(FlightCdMusicTest, WithoutTheDeviceNothingPlays)
{
    cd.open_fails = true;
    // Raised beforehand to show that a start clears the latch even when the device cannot be
    // opened.
    cdmusic_event_latch = 1;
    EXPECT_FALSE(VekFlightMusic_StartCd());
    // The largest 32-bit value, over 24 days in milliseconds, keeps the countdown from running out
    // and asking for a track.
    EXPECT_EQ(cdmusic_remaining_ms, 2147483647);
    EXPECT_EQ(cdmusic_kind, 0);
    EXPECT_EQ(cdmusic_event_latch, 0);
}

TEST_F(FlightCdMusicTest, TheFlightTrackRepeatsWhenItsTimeIsUp)
{
    ASSERT_TRUE(VekFlightMusic_StartCd());
    const int32_t left = cdmusic_remaining_ms;
    // Stops one millisecond short, to pin the repeat to the moment the time left reaches zero.
    VekMusicPolicy_AdvanceTime((int64_t)(left - 1) * 1000);
    vek_updatemusic_vek98();
    EXPECT_EQ(cdmusic_remaining_ms, 1);
    EXPECT_EQ(cd.plays.size(), 1u);
    VekMusicPolicy_AdvanceTime(1000);
    vek_updatemusic_vek98();
    ASSERT_EQ(cd.plays.size(), 2u);
    // A repeat plays the whole track; the drawn start point is used only when the flight begins.
    EXPECT_EQ(cd.plays[1].second, 2u);  // track 2 from 0:00
    EXPECT_EQ(cdmusic_remaining_ms, (int32_t)cdaudio_Track_Length_Ms(2));
    EXPECT_EQ(cdmusic_kind, 2);
}

TEST_F(FlightCdMusicTest, OneEventTrackAFlight)
{
    ASSERT_TRUE(VekFlightMusic_StartCd());
    timers[11] = 10;
    vek_updatemusic_vek98();
    ASSERT_EQ(cd.plays.size(), 2u);
    EXPECT_EQ(cd.plays[1].second, 3u);
    EXPECT_EQ(cdmusic_kind, 3);
    EXPECT_EQ(cdmusic_remaining_ms, (int32_t)cdaudio_Track_Length_Ms(3));
    EXPECT_EQ(cdaudio_Track_Length_Ms(3), 663000u);
    // When it ends the flight track comes back, and no second event track follows.
    VekMusicPolicy_AdvanceTime((int64_t)cdmusic_remaining_ms * 1000);
    vek_updatemusic_vek98();
    ASSERT_EQ(cd.plays.size(), 3u);
    EXPECT_EQ(cd.plays[2].second, 2u);
    // A failed goal would normally call for track 4, but the latch set by the first event track
    // still holds, so nothing new is played.
    mission.global_goal[0] = 2;
    vek_updatemusic_vek98();
    EXPECT_EQ(cd.plays.size(), 3u);
    EXPECT_EQ(cdmusic_kind, 2);
}

TEST_F(FlightCdMusicTest, FailedGoalsTakeTheFailureTrackFirst)
{
    ASSERT_TRUE(VekFlightMusic_StartCd());
    mission.global_goal[0] = 2;
    // Both events are pending at once; the failed goal is looked at before the timer, so track 4
    // is played.
    timers[12] = 10;
    vek_updatemusic_vek98();
    ASSERT_EQ(cd.plays.size(), 2u);
    EXPECT_EQ(cd.plays[1].second, 4u);
    EXPECT_EQ(cdmusic_kind, 4);
    EXPECT_EQ(cdmusic_event_latch, 1);
}

TEST_F(FlightCdMusicTest, MusicOffOrSilentStopsTheTrack)
{
    for (int32_t variant = 0; variant < 2; ++variant) {
        // A fresh fake brings the stop count back to 0, so each variant must cause its own single
        // stop.
        cd = FakeCd{};
        SetUp();
        ASSERT_TRUE(VekFlightMusic_StartCd());
        if (variant == 0) musicenabled = 0;
        else inflight_music_vol = 0;
        vek_updatemusic_vek98();
        EXPECT_EQ(cd.stops, 1) << variant;
        EXPECT_EQ(cdmusic_remaining_ms, 0) << variant;
        EXPECT_EQ(cdaudio_playing_track, 0u) << variant;
        TearDown();
    }
}

}  // namespace
