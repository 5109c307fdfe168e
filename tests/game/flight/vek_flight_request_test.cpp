/*
 * Checks the small pieces of state through which a flight and its rooms talk to each other, and
 * the flight pause. A request is stored by one call and handed over once by its consume call,
 * while the sub-room result and the active screen stay until replaced. The pause works on the
 * global engine pointer and the scripted key queue: entering it silences the music, and each
 * service call drains the keys and looks for the one that ends it. All of this state is global, so
 * the tests leave nothing pending behind them.
 */
#include "game/flight/vek_flight_request.h"

#include "app/vek_input.h"
#include "game/cockpit/feinput.h"
#include "game/flight/support/key_script.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_pause.h"
#include "game/flight/vek_flight_screen.h"
#include "game/sound/gamesnd.h"
#include "ozmel/oz_engine.h"
#include "ozmel/ozmel.h"
#include "ozmel/support/fake_host.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Room 0 is a valid request, which is why -1 stands for none. There is one place for a request, so
// 5 replaces 2 and no queue builds up.
TEST(FlightRequest, TheLastRoomRequestWinsAndIsConsumedOnce)
{
    EXPECT_EQ(VekFlightRequest_ConsumeInfoRoom(), -1);
    VekFlightRequest_InfoRoom(2);
    VekFlightRequest_InfoRoom(5);
    EXPECT_EQ(VekFlightRequest_ConsumeInfoRoom(), 5);
    EXPECT_EQ(VekFlightRequest_ConsumeInfoRoom(), -1);
    VekFlightRequest_InfoRoom(0);
    EXPECT_EQ(VekFlightRequest_ConsumeInfoRoom(), 0);
}

// The output is written only when the call returns true; a caller may keep its own default in it.
TEST(FlightRequest, RoomKeyIsHandedOverOnceAndNothingPendingLeavesTheOutput)
{
    int16_t key = 1234;
    EXPECT_FALSE(VekFlightRequest_ConsumeRoomKey(&key));
    EXPECT_EQ(key, 1234);
    VekFlightRequest_SetRoomKey(109);
    VekFlightRequest_SetRoomKey(103);
    EXPECT_TRUE(VekFlightRequest_ConsumeRoomKey(&key));
    EXPECT_EQ(key, 103);
    key = 55;
    EXPECT_FALSE(VekFlightRequest_ConsumeRoomKey(&key));
    EXPECT_EQ(key, 55);
}

TEST(FlightRequest, SubRoomResultStaysAndTheReplayViewerMarkClears)
{
    VekFlightRequest_SetSubmodalResult(VEK_SUBMODAL_LEFT_BY_KEY);
    EXPECT_EQ(VekFlightRequest_SubmodalResult(), 4);
    EXPECT_EQ(VekFlightRequest_SubmodalResult(), 4);
    // Reading does not clear the result, so it is put back to -1 by hand.
    VekFlightRequest_SetSubmodalResult(-1);
    EXPECT_EQ(VekFlightRequest_SubmodalResult(), -1);

    EXPECT_FALSE(VekFlightRequest_ConsumeReplayViewer());
    VekFlightRequest_ReplayViewer();
    VekFlightRequest_ReplayViewer();
    EXPECT_TRUE(VekFlightRequest_ConsumeReplayViewer());
    EXPECT_FALSE(VekFlightRequest_ConsumeReplayViewer());
}

// The returned value lets a screen opened on top of another put the earlier one back when it
// closes.
TEST(FlightScreen, SetActiveReturnsThePreviousScreen)
{
    VekFlightScreen_Reset();
    EXPECT_EQ(VekFlightScreen_Active(), 0);
    EXPECT_EQ(VekFlightScreen_SetActive(3), 0);   // room 2 open
    EXPECT_EQ(VekFlightScreen_SetActive(VEK_FLIGHT_SCREEN_REPLAY_VIEWER), 3);
    EXPECT_EQ(VekFlightScreen_Active(), 9);
    EXPECT_EQ(VekFlightScreen_SetActive(3), 9);   // a room restores what it saved
    VekFlightScreen_Reset();
    EXPECT_EQ(VekFlightScreen_Active(), 0);
}

class FlightPauseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine_ = host_.create();
        ASSERT_NE(engine_, nullptr);
        // The pause code reaches the engine through this global, so it must be set before a pause
        // is entered.
        oz = engine_;
        ozmel_set_master_vol(engine_, 100);
    }
    void TearDown() override
    {
        // The pause outlives the test, so a "p" ends one that is still active. This has to happen
        // while the engine exists; the pointer is then cleared before the engine is destroyed, so
        // it never dangles.
        KeyScript_Set("p");
        VekFlightPause_Service();
        oz = nullptr;
        ozmel_destroy(engine_);
        VekGameShell_ClearKeys();
    }
    OzFakeHost host_;
    OzmelEngine* engine_ = nullptr;
};

TEST_F(FlightPauseTest, OnlyLowerCasePEndsThePause)
{
    // Keys typed before the pause are dropped on entry, so they cannot act on it later.
    KeyScript_Set("xyz");
    VekFlightPause_Enter();
    EXPECT_TRUE(VekFlightPause_IsActive());
    EXPECT_FALSE(VekGameShell_KeyPending());
    EXPECT_EQ(ozmel_get_master_vol(engine_), 0);
    EXPECT_EQ(engine_->pause_count, 1);

    // "a" and "P" (80) are drained and ignored.
    KeyScript_Set("aP");
    VekFlightPause_Service();
    EXPECT_TRUE(VekFlightPause_IsActive());
    EXPECT_FALSE(VekGameShell_KeyPending());
    VekFlightPause_Service();  // nothing queued
    EXPECT_TRUE(VekFlightPause_IsActive());

    // Set to 1 so that the 0 expected below must come from leaving the pause.
    calcframerate = 1;
    KeyScript_Set("aPpq");
    VekFlightPause_Service();
    EXPECT_FALSE(VekFlightPause_IsActive());
    EXPECT_FALSE(VekGameShell_KeyPending());  // the rest of the queue goes too
    EXPECT_EQ(calcframerate, 0);          // the next frame keeps the last frame length
    EXPECT_EQ(keypress, 0);
    EXPECT_EQ(ozmel_get_master_vol(engine_), 100);
    EXPECT_EQ(engine_->pause_count, 0);
}

// A pause put back (a flight carried to another process) silences and pauses the music
// once, keeps the volume it was given and ends by its key with that volume; putting
// back no pause, or a flight's start, ends one as the key does, without the message.
TEST_F(FlightPauseTest, APauseRestoredHoldsTheMusicUntilItsKey)
{
    VekFlightPauseState now{};
    VekFlightPause_Save(&now);
    EXPECT_EQ(now.active, 0);
    // The fields are the active mark and the volume to return to. 77 differs from the engine's
    // 100, so the source of a later volume can be told.
    const VekFlightPauseState paused{1, 77};
    VekFlightPause_Restore(&paused);
    EXPECT_TRUE(VekFlightPause_IsActive());
    EXPECT_EQ(ozmel_get_master_vol(engine_), 0);
    EXPECT_EQ(engine_->pause_count, 1);
    // The pause is already active, so the engine is not paused a second time; a count of 2 would
    // outlast the single key that ends it. Only the saved volume changes.
    const VekFlightPauseState again{1, 61};
    VekFlightPause_Restore(&again);
    EXPECT_EQ(engine_->pause_count, 1);
    VekFlightPause_Save(&now);
    EXPECT_EQ(now.active, 1);
    EXPECT_EQ(now.saved_master_volume, 61);
    KeyScript_Set("p");
    VekFlightPause_Service();
    EXPECT_FALSE(VekFlightPause_IsActive());
    EXPECT_EQ(ozmel_get_master_vol(engine_), 61);
    EXPECT_EQ(engine_->pause_count, 0);

    const VekFlightPauseState other{1, 50};
    VekFlightPause_Restore(&other);
    // The 9 is ignored: with the active mark at 0 the running pause ends and returns to its own
    // volume of 50.
    const VekFlightPauseState none{0, 9};
    VekFlightPause_Restore(&none);
    EXPECT_FALSE(VekFlightPause_IsActive());
    EXPECT_EQ(ozmel_get_master_vol(engine_), 50);
    EXPECT_EQ(engine_->pause_count, 0);
    VekFlightPause_Restore(&other);
    // Reset ends the pause with its volume, then clears the saved state, hence the 0 below beside
    // an engine at 50.
    VekFlightPause_Reset();
    VekFlightPause_Save(&now);
    EXPECT_EQ(now.active, 0);
    EXPECT_EQ(now.saved_master_volume, 0);
    EXPECT_EQ(ozmel_get_master_vol(engine_), 50);
    EXPECT_EQ(engine_->pause_count, 0);
}

TEST_F(FlightPauseTest, PausesWithoutAMusicEngine)
{
    // The engine still exists but the pause cannot reach it, so its volume stays at 100
    // throughout.
    oz = nullptr;
    VekFlightPause_Enter();
    EXPECT_TRUE(VekFlightPause_IsActive());
    KeyScript_Set("p");
    VekFlightPause_Service();
    EXPECT_FALSE(VekFlightPause_IsActive());
    EXPECT_EQ(ozmel_get_master_vol(engine_), 100);
}

} // namespace
