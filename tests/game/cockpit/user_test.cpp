/*
 * Drives the player's per-frame input code and checks what a frame does with buttons, stick and
 * keys, including what it writes to a recording and what it takes from a viewed replay. The
 * fixture tests set global flight state, put input on the rig, let `rig.frame` run a frame of the
 * given ticks, then read the globals, the message line or the pending requests. Input has to be
 * set before the frame that is meant to read it. The flight state is global and outlives a test,
 * so the fixture clears the recorder and replay values afterwards. The scaling test at the end
 * needs only `frameticks` and does without the fixture.
 */
#include "game/cockpit/user.h"

#include "app/vek_input.h"
#include "game/cockpit/feinput.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/support/cockpit_rig.h"
#include "game/flight/collide.h"
#include "game/flight/math2.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_pause.h"
#include "game/flight/vek_flight_request.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_replay_recording.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_camera.h"

#include "game/flight/support/storage_fake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Numbers = std::vector<uint16_t>;

// Object 5, placed by SetUp, is the one craft the tests can target or follow; slot 7 is left empty
// for the lost-camera case.
class PlayerInterface : public ::testing::Test {
protected:
    CockpitRig rig;
    FlightStorageFake storage;
    // Holds one full block of 3071 records. The global replay pointers are aimed into this member,
    // so they must not outlive the fixture.
    uint8_t buffer[VEK_REPLAY_INPUT_FRAME_SIZE * 3071] = {};
    void SetUp() override
    {
        rig.player();
        // A target straight ahead, large enough to sit in the cross.
        rig.craft(5, CockpitRig::kTransport, 2, 0, 6000, 0);
        species_table[CockpitRig::kTransport].size = 3000;
        replaymaxcnt = 100000;
    }
    void TearDown() override
    {
        // Google Test builds a new fixture for each test, so a pointer left here would refer to a
        // buffer that is gone.
        replaybufferstart = replayptr = nullptr;
        replaybuffercnt = 0;
        replaytotalcnt = 0;
        replaytotalcntdown = 0;
        updateactionflag = 0;
        endgamereplayflag = 0;
        replayspoolflag = 0;
        replaymaxcnt = 0;
        hyperabortflag = 0;
        // The pause is global too. It is ended the way a pilot would end it, with a second 'p', so
        // that the next test's frames run.
        if (VekFlightPause_IsActive()) {
            rig.key('p');
            VekFlightPause_Service();
        }
    }
    // Sets the recorder's globals directly instead of pressing 'c', so that a test starts with an
    // empty buffer, known counts and an empty spool file.
    void start_recording(void)
    {
        replaybufferstart = replayptr = buffer;
        replaymaxcnt = 100000;
        replaybuffercnt = 0;
        replaytotalcnt = 0;
        recordingreplay = 1;
        storage.put(4, "input.spl", {});
        VekReplayRecording_ResetDuration();
    }
    // Index 0 is the record at the start of the buffer, so this finds a frame's record only as
    // long as the buffer has not been spooled and refilled.
    VekReplayInputFrame recorded(int32_t index)
    {
        VekReplayInputFrame f{};
        VekReplayFormat_DecodeInputFrame(&f, buffer + VEK_REPLAY_INPUT_FRAME_SIZE * index);
        return f;
    }
};

// Button 2 held alone for at most 58 ticks picks the target under the cross on release;
// from the 59th tick on it is the roll-and-throttle modifier and picks nothing.
TEST_F(PlayerInterface, ButtonTwoShortPressPicksTheTarget)
{
    const struct {
        uint16_t first, second;  // frame lengths while held
        bool training;
        bool picked;
        // The sums lie on both sides of the limit: 29 + 29 and 4 + 54 give 58 and still pick,
        // while 29 + 30 gives 59 and turns button 2 into the modifier. The last row picks nothing
        // at 58 because of training.
        uint16_t buttons_then;   // inputbuttons of the second held frame
    } cases[] = {{29, 29, false, true, 0}, {29, 30, false, false, 2}, {4, 54, false, true, 0}, {29, 29, true, false, 0}};
    for (const auto& c : cases) {
        pstate.target = 0xFFFF;
        pstate.buttons = 0;
        pstate.button2_ticks = 0;
        mission.training = c.training ? 1 : 0;
        rig.buttons(2);
        rig.frame(c.first);
        EXPECT_EQ(inputbuttons, 0) << "not yet the modifier";
        rig.frame(c.second);
        EXPECT_EQ(pstate.button2_ticks, c.first + c.second);
        EXPECT_EQ(inputbuttons, c.buttons_then) << c.first + c.second;
        rig.buttons(0);
        rig.frame(4);
        EXPECT_EQ(pstate.target, c.picked ? 5 : 0xFFFF) << c.first + c.second << " training " << c.training;
        EXPECT_EQ(pstate.button2_ticks, 0);
    }
    mission.training = 0;
}

TEST_F(PlayerInterface, ChordsActOnReleaseAndTheFirstRowWins)
{
    const struct {
        uint16_t before, now, key;
    } cases[] = {{4, 0, 114}, {8, 0, 46}, {15, 0, 119}, {15, 7, 119}, {11, 0, 221}, {7, 0, 115},
                 {7, 7, 0},   {7, 3, 115}, {3, 0, 0},    {12, 4, 0},   {4, 12, 114}};
    for (const auto& c : cases) {
        // The previous row's `now` is still held here, so this first frame may act on a chord of
        // its own. Only the key of the second frame is checked.
        rig.buttons(c.before);
        rig.frame(4);
        rig.buttons(c.now);
        rig.frame(4);
        EXPECT_EQ(inputkey, c.key) << c.before << " -> " << c.now;
    }
}

// Button 1 fires unless button 3 or 4 is held with it; button 2 does not stop it.
TEST_F(PlayerInterface, FireTakesButtonOneWithoutThreeOrFour)
{
    const struct {
        uint16_t buttons;
        bool steering;
        // The masks add 1, 2, 4 and 8 for buttons 1 to 4, so 3 is buttons 1 and 2 and fires, while
        // 13 is buttons 1, 3 and 4 and does not.
        bool fires;
    } cases[] = {{1, false, true}, {3, false, true}, {5, false, false}, {9, false, false}, {13, false, false},
                 {2, false, false}, {1, true, false}};
    for (const auto& c : cases) {
        // Starting from 0 makes the cooldown the sign of a shot: it is nonzero after the frame
        // only if the laser fired.
        crafts[0].laser_cooldown[0] = 0;
        pstate.buttons = 0;
        camera.steering = c.steering ? 1 : 0;
        camera.external = c.steering ? 1 : 0;
        rig.buttons(c.buttons);
        rig.frame(4);
        EXPECT_EQ(crafts[0].laser_cooldown[0] != 0, c.fires) << c.buttons << " steering " << c.steering;
        rig.buttons(0);
        rig.frame(4);
    }
}

TEST_F(PlayerInterface, AcceleratedFramesRecordButRunNothing)
{
    start_recording();
    acceleratedtimesetting = 2;
    acceleratedtimectr = 1;
    crafts[0].throttle = 0x1000;
    rig.key('+');
    rig.frame(7);
    EXPECT_EQ(crafts[0].throttle, 0x1000) << "no key ran";
    EXPECT_EQ(replaybuffercnt, 1);
    EXPECT_EQ(recorded(0).key, '+');
    EXPECT_EQ(recorded(0).ticks, 7);
    EXPECT_EQ(recorded(0).length_us, 7u * 4000u);
    acceleratedtimectr = 0;
    rig.key('+');
    rig.frame(7);
    // One step of 0x800 above 0x1000: the '+' of the accelerated frame was recorded but not kept
    // back to run now.
    EXPECT_EQ(crafts[0].throttle, 0x1800);
    EXPECT_EQ(replaybuffercnt, 2);
    recordingreplay = 0;
}

TEST_F(PlayerInterface, RecordedFramesHoldTheInputSteeringHidesTheStick)
{
    start_recording();
    rig.stick(40, -20, 0);
    rig.buttons(4);
    rig.key('x');
    rig.frame(5);
    VekReplayInputFrame f = recorded(0);
    EXPECT_EQ(f.key, 'x');
    // Both axes lose 12 toward zero before scaling: 40 becomes 28 and 28 * 120 = 3360, while -20
    // becomes -8 and -8 * 50 = -400.
    EXPECT_EQ(f.delta_x, 28 * 120);
    EXPECT_EQ(f.delta_y, -8 * 50);
    EXPECT_EQ(f.buttons, 4);
    EXPECT_EQ(f.throttle, -1);
    camera.external = 1;
    camera.steering = 1;
    // Button 4's mask is still held on the rig, so the zeros in this record come from the steering
    // and not from released input.
    rig.frame(5);
    f = recorded(1);
    EXPECT_EQ(f.delta_x, 0);
    EXPECT_EQ(f.delta_y, 0);
    EXPECT_EQ(f.buttons, 0);
    EXPECT_EQ(replayptr, buffer + 2 * VEK_REPLAY_INPUT_FRAME_SIZE);
    recordingreplay = 0;
}

// A key that opens a room reserves its four payload records too: at the end of the
// buffer that makes the recorder spool.
TEST_F(PlayerInterface, RoomKeysReserveFiveRecords)
{
    for (int16_t key : {'x', 'd'}) {
        start_recording();
        replayspoolflag = 1;
        // With 3067 records held, 'x' needs one more and fits at 3068. 'd' needs five, and 3072 is
        // one past the 3071 the buffer takes, so the buffer is spooled first and the new record is
        // counted as 1.
        replaybuffercnt = 3067;
        replayptr = buffer + 3067 * VEK_REPLAY_INPUT_FRAME_SIZE;
        const int32_t spools = replayio_spoolcalls;
        rig.key(key);
        rig.frame(4);
        EXPECT_EQ(replayio_spoolcalls, spools + (key == 'd' ? 1 : 0)) << (char)key;
        EXPECT_EQ(replaybuffercnt, key == 'd' ? 1 : 3068);
        (void)VekFlightRequest_ConsumeInfoRoom();
    }
    recordingreplay = 0;
}

TEST_F(PlayerInterface, RecorderKeyStartsStopsAndFails)
{
    math2_randomseed = 0x1234;
    rig.key('c');
    rig.frame(4);
    EXPECT_EQ(recordingreplay, 1);
    EXPECT_EQ(replayavailable, 1);
    EXPECT_EQ(replayrandomseed, 0x1234);
    EXPECT_TRUE(MessageLine_Has(54));
    msg_clearmessagequeue();
    rig.key('c');
    rig.frame(4);
    EXPECT_EQ(recordingreplay, 0);
    EXPECT_TRUE(MessageLine_Has(55));
    EXPECT_EQ(replayavailable, 1) << "the last recording can still be viewed";
    msg_clearmessagequeue();
    storage.write_cap = 0;  // the start image cannot be written
    rig.key('c');
    rig.frame(4);
    EXPECT_EQ(recordingreplay, 0);
    // A failed start also gives up the earlier recording, which could still be viewed until now.
    EXPECT_EQ(replayavailable, 0);
    EXPECT_EQ(MessageLine_Numbers(), Numbers{56});
    msg_clearmessagequeue();
    maingameflag = 0;
    rig.key('c');
    rig.frame(4);
    EXPECT_TRUE(MessageLine_Numbers().empty()) << "not while a film-room replay is shown";
}

TEST_F(PlayerInterface, ViewerKeyNeedsARecording)
{
    rig.key('v');
    rig.frame(4);
    EXPECT_EQ(MessageLine_Numbers(), Numbers{61});
    EXPECT_FALSE(VekFlightRequest_ConsumeReplayViewer());
    replayavailable = 1;
    rig.key('v');
    rig.frame(4);
    EXPECT_TRUE(VekFlightRequest_ConsumeReplayViewer());
    replayavailable = 0;
}

TEST_F(PlayerInterface, BrightnessStepsThroughEightSettings)
{
    // The first press shows 2, so the flight starts on setting 1, and the eighth press wraps round
    // to it.
    const uint16_t arguments[] = {2, 3, 4, 5, 6, 7, 8, 1};
    for (uint16_t a : arguments) {
        msg_clearmessagequeue();
        rig.key(176);
        rig.frame(4);
        EXPECT_EQ(argtable[0], a);
        EXPECT_EQ(MessageLine_Numbers(), Numbers{214});
    }
    EXPECT_EQ(brightness_setting, 256) << "eight presses come back";
}

TEST_F(PlayerInterface, PauseKeyEndsTheFrameAndPausesTheFlight)
{
    crafts[0].throttle = 0;
    rig.key('p');
    // Both keys wait for the same frame, and the throttle staying at 0 shows that '+' did not run
    // after the pause.
    rig.key('+');  // drained with the pause
    rig.frame(4);
    EXPECT_TRUE(VekFlightPause_IsActive());
    EXPECT_EQ(crafts[0].throttle, 0);
    rig.key('+');
    rig.frame(4);
    EXPECT_EQ(crafts[0].throttle, 0) << "nothing runs while paused";
    rig.key('p');
    rig.frame(4);
    EXPECT_FALSE(VekFlightPause_IsActive());
}

TEST_F(PlayerInterface, CockpitRedrawAndMessageZero)
{
    camera.view = 3;
    rig.key(174);
    rig.frame(4);
    EXPECT_EQ(camera.view, 3);
    EXPECT_EQ(lastpilotpaneldraw, 3) << "the whole cockpit drawn again";
    camera.external = 1;
    rig.key(174);
    rig.frame(4);
    EXPECT_EQ(camera.view, 18);
    camera.external = 0;
    rig.key(175);
    rig.frame(4);
    EXPECT_TRUE(MessageLine_Has(0));
}

TEST_F(PlayerInterface, ALostCameraObjectReturnsTheCameraToTheCockpit)
{
    camera.follow = 7;  // nothing there
    camera.external = camera.target_view = 1;
    camera.view = 20;
    camera.heading_offset = 0x100;
    rig.frame(4);
    EXPECT_EQ(camera.follow, 0);
    EXPECT_EQ(camera.external, 0);
    EXPECT_EQ(camera.target_view, 0);
    EXPECT_EQ(camera.view, 0);
    EXPECT_EQ(camera.heading_offset, 0);
    camera.follow = 0x3805;
    rig.frame(4);
    EXPECT_EQ(camera.follow, 0) << "a static without a species";
    // Object 5 has a species, so the camera may keep following it.
    camera.follow = 5;
    rig.frame(4);
    EXPECT_EQ(camera.follow, 5);
}

TEST_F(PlayerInterface, AnEjectedPilotEndsTheMissionWithHOrWhenTheCraftIsGone)
{
    pstate.out = 1;
    rig.frame(4);
    EXPECT_EQ(mission.end_state, 0);
    rig.key('h');
    rig.frame(4);
    EXPECT_EQ(mission.end_state, 1);
    // Cleared so that the second ending can only come from the missing craft, with no key pressed.
    mission.end_state = 0;
    objects[0].species = 0;
    rig.frame(4);
    EXPECT_EQ(mission.end_state, 1);
}

TEST_F(PlayerInterface, HDuringTheFirstJumpPhaseAbortsIt)
{
    hyperspaceflag = 1;
    hyperabortflag = 1;
    rig.key('h');
    rig.frame(4);
    EXPECT_EQ(hyperspaceflag, 0);
    EXPECT_EQ(MessageLine_Numbers(), Numbers{43});
}

// While a replay is viewed the recorded frame is the input: keys waiting on the devices
// are not read, the recorded key reaches the flight keys.
TEST_F(PlayerInterface, AViewedReplayFeedsTheRecordedFrame)
{
    replaybufferstart = replayptr = buffer;
    VekReplayInputFrame f{};
    f.length_us = 16000;
    f.ticks = 4;
    f.key = '+';
    f.throttle = -1;
    f.delta_x = 500;
    VekReplayFormat_EncodeInputFrame(buffer, &f);
    f.key = 0;
    VekReplayFormat_EncodeInputFrame(buffer + 18, &f);
    replayviewmode = 1;
    updateactionflag = 1;
    replaytotalcnt = 3;
    replaytotalcntdown = 0;
    replaybuffercnt = 0;
    crafts[0].throttle = 0;
    // This key stays in the queue throughout the replay; had it been read, the flight would be
    // paused.
    rig.key('p');
    rig.frame(4);
    EXPECT_FALSE(VekFlightPause_IsActive());
    EXPECT_EQ(crafts[0].throttle, 0x800);
    EXPECT_EQ(inputdeltax, 500);
    EXPECT_EQ(replaytotalcntdown, 1u);
    EXPECT_EQ(replaybuffercnt, 1);
    EXPECT_EQ(replayptr, buffer + 18);
    // The block ends: no further block can be loaded, the replay stops before the keys.
    replaybuffercnt = 3070;
    rig.frame(4);
    EXPECT_EQ(updateactionflag, 0) << "stopped, the viewer still open";
    EXPECT_EQ(replaytotalcntdown, 3u);
    VekGameShell_ClearKeys();
}

TEST_F(PlayerInterface, StoppingARecordingTakesUnspooledRecordsOffOnFailure)
{
    start_recording();
    replaytotalcnt = 40;
    replaybuffercnt = 7;
    replayspoolflag = 1;
    storage.put(4, "input.spl", {});
    storage.write_cap = 0;  // the spool cannot be written
    endgamereplayflag = 1;
    user_checkreplaycamera();
    // 40 recorded less the 7 still in the buffer: only the 33 records spooled earlier can be
    // played back.
    EXPECT_EQ(replaytotalcnt, 33u);
    EXPECT_EQ(replaybuffercnt, 0);
    EXPECT_EQ(recordingreplay, 0);
    EXPECT_TRUE(MessageLine_Has(55));
    // Writing works again, so the unchanged 33 shows that the second call had no recording to
    // stop.
    storage.write_cap = SIZE_MAX;
    user_checkreplaycamera();
    EXPECT_EQ(replaytotalcnt, 33u) << "nothing to stop";
}

TEST(PlayerInterfaceScaling, FrameRateAdjustScalesAPerSecondValue)
{
    const struct {
        uint16_t ticks;
        int32_t value, result;
    } cases[] = {{236, 1000, 1000}, {4, 1000, 16}, {7, 236, 7}, {4, -1000, -16}, {0, 500, 0}};
    for (const auto& c : cases) {
        frameticks = c.ticks;
        EXPECT_EQ(user_framerateadjust(c.value), c.result) << c.ticks << " " << c.value;
    }
    frameticks = 0;
}

}  // namespace
