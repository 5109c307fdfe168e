// The blueprint room's own rules: the displayed size, the projector, the tilt buttons,
// the information clock and its fades, and the door.
#include "game/frontend/blueprnt.h"

#include "game/frontend/bpflight.h"
#include "game/frontend/shipext.h"
#include "game/frontend/support/film_rig.h"
#include "game/frontend/vek_frontend_globals.h"
#include "ravik/xactcust.h"
#include "ravik/xerror.h"
#include "ravik/xinpattr.h"
#include "ravik/xrect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(BlueprintSize, RoundsToFiveBelowAHundredAndToFiftyFromIt)
{
    // Rounding goes to the nearest step: 5105 is 1.25 times 4084, halfway between 100 and 150, and
    // already gives 150, while 5104 stays at 100.
    const struct {
        int64_t extent;
        int32_t size;
    } cases[] = {
        {0, 0},        {100, 0},       {163, 5},       {4001, 95},    {4002, 100},   {4083, 100},
        {4084, 100},   {5000, 100},    {5104, 100},    {5105, 150},   {6000, 150},
        {int64_t(1) << 22, 102700},  // v needs more than 32 bits
    };
    for (const auto& c : cases) EXPECT_EQ(blueprnt_Size_For_Extent(c.extent), c.size) << c.extent;
}

TEST(BlueprintInfo, FadeColours)
{
    // The colour climbs from 24 by one a tick, stays at 31 from start + 7 and is back at 24 at
    // start + 140. For a start of 8, t = 142 gives 24 + (148 - 142) = 30, the same value that a
    // fade started at 136 has reached on its way up.
    const struct {
        int32_t t, start;
        int16_t colour;
    } cases[] = {{8, 8, 24}, {14, 8, 30}, {15, 8, 31}, {141, 8, 31}, {142, 8, 30}, {148, 8, 24},
                 {10, 10, 24}, {17, 10, 31}, {142, 136, 30}, {141, 136, 29}};
    for (const auto& c : cases) EXPECT_EQ(blueprnt_Fade_Colour(c.t, c.start), c.colour) << c.t << " " << c.start;
}

class BlueprintRoomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(film.ok());
        frontResolution = 19;
        film.scene(150);
        blueprnt_Reset();
        shipext_Set_Blueprint_Ship(0);
    }
    void TearDown() override
    {
        // Some tests open the engine and some do not; closing it here covers both, even when a
        // test stops early.
        bpflight_Close_Flight_Engine();
        blueprnt_Reset();
        frontResolution = 0;
    }
    RavikActor* custom()
    {
        RavikRect screen;
        xrect_Set_Rect(&screen, 0, 0, 320, 200);
        return xactcust_Alloc_Custom_Actor(0, &screen, 0, 0, 0);
    }
    FilmRig film;
};

TEST_F(BlueprintRoomTest, ProjectorStepsTowardsTheCraftsRemainder)
{
    // The resting state is 33 plus the ship number modulo 11. Ships 3 and 14 both rest at 36, and
    // ship 5 rests at 38.
    const struct {
        int16_t from, to;
        std::vector<int16_t> states;
    } cases[] = {
        {3, 5, {37, 38, 38, 38}},   // up one state a frame to remainder 5
        {3, 14, {36, 36, 36, 36}},  // same remainder: no move
        {5, 3, {37, 36, 36, 36}},   // down
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        RavikActor* p = custom();
        // With 44 frames the highest resting state, 33 + 10 = 43, is still a valid frame index.
        p->frame_count = 44;
        p->user_word2 = 3;
        shipext_Set_Blueprint_Ship(c.from);
        blueprnt_user_Blueprint_Projector(p, 0);
        EXPECT_EQ(p->state, 33);
        // Puts the projector straight onto the first ship's resting state, so the steps recorded
        // below start there and not at 33.
        xactor_Set_Actor_State(p, (int16_t)(33 + c.from % 11), 0);
        shipext_Set_Blueprint_Ship(c.to);
        std::vector<int16_t> seen;
        for (int n = 1; n <= 4; n++) {
            blueprnt_user_Blueprint_Projector(p, n);
            seen.push_back(p->state);
        }
        EXPECT_EQ(seen, c.states);
    }
}

TEST_F(BlueprintRoomTest, FourTiltPressesTurnAQuarter)
{
    bpflight_Open_Flight_Engine(3);
    uint16_t start = bpflight_State()->pivotpitch[2];
    RavikRect r;
    xrect_Set_Rect(&r, 62, 165, 92, 178);
    RavikInput* up = xinput_Alloc_Input(nullptr, &r, 0, 0);
    up->id = 2;
    for (int i = 0; i < 4; i++) {
        // The selection has to be made anew before each call; the call with 5 below finds none
        // left and turns nothing.
        xinpattr_Selected_Input(up);
        blueprnt_iuser_Blueprint(up, i);
    }
    // Each press adds 4096, so four make 16384 of the 65536 units in a full turn. The cast keeps
    // the difference in 16 bits, where angles wrap.
    EXPECT_EQ((uint16_t)(bpflight_State()->pivotpitch[2] - start), 16384);
    blueprnt_iuser_Blueprint(up, 5);  // not selected: nothing
    EXPECT_EQ((uint16_t)(bpflight_State()->pivotpitch[2] - start), 16384);
    // Id 4 turns the other way by the same amount: 16384 - 4096 = 12288.
    up->id = 4;
    xinpattr_Selected_Input(up);
    blueprnt_iuser_Blueprint(up, 6);
    EXPECT_EQ((uint16_t)(bpflight_State()->pivotpitch[2] - start), 12288);
}

TEST_F(BlueprintRoomTest, InformationClockWrapsAndRestartsOnACraftChange)
{
    RavikActor* info = custom();
    shipext_Set_Blueprint_Ship(4);
    blueprnt_user_Blueprint_Info(info, 0);
    EXPECT_EQ(blueprint_info_ship, 4);
    EXPECT_EQ(blueprint_info_time, 0);
    // The first call for a ship gives 0 and each later one adds 1, so the clock has 320 values and
    // the call with 320 brings it back to 0.
    for (int n = 1; n <= 319; n++) blueprnt_user_Blueprint_Info(info, n);
    EXPECT_EQ(blueprint_info_time, 319);
    blueprnt_user_Blueprint_Info(info, 320);
    EXPECT_EQ(blueprint_info_time, 0);
    blueprnt_user_Blueprint_Info(info, 321);
    EXPECT_EQ(blueprint_info_time, 1);
    shipext_Set_Blueprint_Ship(5);
    blueprnt_user_Blueprint_Info(info, 322);
    EXPECT_EQ(blueprint_info_time, 0);
    EXPECT_EQ(blueprint_info_ship, 5);
}

TEST_F(BlueprintRoomTest, TheDoorLeavesFor110WhenSelected)
{
    RavikRect r;
    xrect_Set_Rect(&r, 0, 30, 80, 116);
    RavikInput* door = xinput_Alloc_Input(nullptr, &r, 0, 0);
    // The exit number is global, so it is cleared first for the -1 check and again at the end to
    // keep 110 from reaching another test.
    xerror_Clear_Ravik_Exit();
    blueprnt_iuser_Blueprint_Door(door, 1);
    EXPECT_EQ(xerror_Get_Ravik_Exit(), -1);
    // This call selects the door. The same user function that did nothing before it now sets the
    // exit.
    EXPECT_EQ(blueprnt_iupdate_Blueprint_Door(door, &r, &r, 0, 3, 0, 10, 40), 1);
    blueprnt_iuser_Blueprint_Door(door, 2);
    EXPECT_EQ(xerror_Get_Ravik_Exit(), 110);
    xerror_Clear_Ravik_Exit();
}

TEST_F(BlueprintRoomTest, AMissingContainerIsReported)
{
    // The fixture supplies no container for this room, so opening it has to record a resource
    // error and leave the engine closed.
    xerror_Clear_Ravik_Error();
    blueprnt_Blueprint(&film.head);
    EXPECT_EQ(xerror_Get_Ravik_Error(), RAVIK_ERR_RESOURCE);
    EXPECT_FALSE(bpflight_State()->open);
    xerror_Clear_Ravik_Error();
}

} // namespace
