// The hyperspace jump: lining up without passing the targets, the checks from 708
// ticks (the space ahead, a blocked jump), the entry at 1180 (the world emptied, the
// streak field from its own seed), the tunnel's 16-bit streak rule, each phase mark set
// as the mark itself, the outside views, the slowing and the arrival; a replay viewing
// ends the jump at 1180.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "services/vek_profile.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/replay.h"
#include "game/flight/collide.h"
#include "game/flight/math2.h"
#include "game/flight/support/message_line.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/render/anim.h"
#include "vek98/vek98_scene.h"
#include "game/render/draw_projectile.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2_stars.h"
#include "game/render/support/raster_rig.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_render_detail.h"
#include "support/test_hooks.h"

namespace {

int16_t rd16(const uint8_t* p) { return (int16_t)(p[0] | p[1] << 8); }
void wr16(uint8_t* p, int32_t v) { p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8); }

class HyperspaceTest : public ::testing::Test {
protected:
    MessageLineFixture messages;
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        RenderRigReset();
        FlightWorld_Reset();
        draw_projectile_reset();
        rtsvga2_stars_reset();
        memset(&camera, 0, sizeof camera);
        hyperspaceflag = 0, hyperticks = 0, hyperabortflag = 1;
        replayviewmode = 0;
        msg_clearmessagequeue();
        pixelswide = 320, pixelsdeep = 200;
        P().species = 5;
        species_table[5].size = 400;
        species_table[9].size = 300;
        pstate.object = &objects[3];
        pstate.craft = &crafts[3];
    }
    static VekObject& P() { return objects[3]; }
    static void step(int32_t ticks)
    {
        frameticks = (uint16_t)ticks;
        anim_dohyperspace();
    }
    static bool said(uint16_t number)
    {
        return MessageLine_Has(number);
    }
};

TEST_F(HyperspaceTest, LiningUpWithoutPassing)
{
    struct Case {
        uint16_t roll, pitch, heading;
        int32_t ticks;
        uint16_t want_roll, want_pitch, want_heading;
    } cases[] = {
        {1000, 0x3000, 0x0100, 10, 800, 0x3000 + 200, 0x0038},
        {0xFF00, 0x5000, 0xFFF0, 10, 0xFFC8, 0x5000 - 200, 0},  // heading reaches 0 from below
        {100, 0xC100, 0, 10, 0, 0xC100 + 200, 0},               // pitch rises through 0
        {0, 0xBFFF, 0x8000, 1, 0, 0xBFFF - 20, 0x8000 - 20},
        {0, 0x4000, 0x0300, 10, 0, 0x4000, 0x0300 - 200},       // level: heading alone
        {0, 0x3FF0, 5, 3, 0, 0x4000, 0},
    };
    for (const Case& c : cases) {
        hyperspaceflag = 1, hyperticks = 0;
        P().roll = c.roll, P().pitch = c.pitch, P().heading = c.heading;
        P().matrixdirty = 0;
        step(c.ticks);
        EXPECT_EQ(P().roll, c.want_roll) << c.roll;
        EXPECT_EQ(P().pitch, c.want_pitch) << c.pitch;
        EXPECT_EQ(P().heading, c.want_heading) << c.heading;
        EXPECT_EQ(P().matrixdirty, 1);
        EXPECT_EQ(crafts[3].work_pitch, c.want_pitch);
        EXPECT_EQ(hyperspaceflag, 1);
    }
}

TEST_F(HyperspaceTest, ChecksFrom708AndEntryAt1180)
{
    hyperspaceflag = 1;
    P().pitch = 0x4000;
    P().pos[1] = 1000;
    hyperticks = 697;
    step(10);  // 707: nothing yet
    EXPECT_EQ(+P().pos[1], 1000);
    EXPECT_EQ(hyperabortflag, 1);
    step(1);  // 708
    EXPECT_EQ(+P().pos[1], 1000 + 1792);
    EXPECT_EQ(hyperabortflag, 0);
    hyperticks = 1170;
    step(9);  // 1179: still moving
    EXPECT_EQ(+P().pos[1], 1000 + 1792 * 10);
    step(5);  // 1184: the entry, without a move
    EXPECT_EQ(+P().pos[1], 1000 + 1792 * 10);
    EXPECT_EQ(hyperspaceflag, 2);
    EXPECT_EQ(P().speed, 100);
    EXPECT_TRUE(said(169));
}

TEST_F(HyperspaceTest, BlockedJumpKeepsTheMove)
{
    VekTestLogCapture log;
    hyperspaceflag = 1;
    P().pitch = 0x4000;
    P().pos[0] = 500, P().pos[1] = 2000;
    objects[20].species = 9;
    objects[20].pos[0] = 500 + 650, objects[20].pos[1] = 2000 + 0x10000;  // 650 - 300 < 400
    hyperticks = 800;
    step(4);
    EXPECT_EQ(hyperspaceflag, 0);
    EXPECT_EQ(P().speed, 10);
    EXPECT_EQ(+P().pos[1], 2000 + 1792 * 4);
    EXPECT_TRUE(said(53));
    // The terminal is told too, once: the pilot has to ask for the jump again.
    EXPECT_EQ(log.count("[FLIGHT] the jump out is blocked: a craft is ahead"), 1u);
    // One unit further aside, or beyond 0x3FFFF ahead, or level with P: no block.
    struct Case {
        int32_t dx, dy;
        uint16_t spare;
    } cases[] = {{700, 0x10000, 0}, {0, 0x40000, 0}, {0, 0, 0}, {0, -5, 0}};
    for (const Case& c : cases) {
        hyperspaceflag = 1, hyperticks = 800;
        P().pos[0] = 500, P().pos[1] = 2000;
        objects[20].pos[0] = 500 + c.dx, objects[20].pos[1] = 2000 + c.dy;
        step(4);
        EXPECT_EQ(hyperspaceflag, 1) << c.dx << " " << c.dy;
    }
    // A static object blocks as well (positions in units of 256).
    objects[20].species = 0;
    staticobjects[2].species = 9;
    staticobjects[2].pos[1] = (int16_t)((2000 + 0x100 * 256) / 256);
    hyperspaceflag = 1, hyperticks = 800, P().pos[1] = 2000, P().pos[0] = 0;
    step(1);
    EXPECT_EQ(hyperspaceflag, 0);
    EXPECT_EQ(log.count("[FLIGHT] the jump out is blocked"), 2u);
    // A replay being viewed tells the terminal nothing new.
    replayviewmode = 1;
    hyperspaceflag = 1, hyperticks = 800, P().pos[1] = 2000;
    step(1);
    EXPECT_EQ(hyperspaceflag, 0);
    EXPECT_EQ(log.count("[FLIGHT] the jump out is blocked"), 2u);
}

// The drifting debris (slots 112-119) sits about 2048 units ahead of the player and
// collides with nothing: right ahead it does not stop the jump; the same object in a
// component slot does.
TEST_F(HyperspaceTest, DriftingDebrisDoesNotBlockTheJump)
{
    for (uint16_t slot : {112, 119, 111, 95}) {
        memset(&objects[slot], 0, sizeof objects[slot]);
        objects[slot].species = 110;
        objects[slot].genus = 11;
        objects[slot].pos[1] = 2000 + 2047;
        hyperspaceflag = 1, hyperticks = 800;
        messagecnt = 0;
        P().pitch = 0x4000;
        P().pos[0] = 0, P().pos[1] = 2000;
        step(4);
        EXPECT_EQ(hyperspaceflag, slot >= 112 ? 1 : 0) << slot;
        EXPECT_EQ(said(53), slot < 112) << slot;
        objects[slot].species = 0;
    }
}

TEST_F(HyperspaceTest, ReplayViewingEndsAt1180)
{
    replayviewmode = 1;
    hyperspaceflag = 1;
    P().pitch = 0x4000;
    hyperticks = 1175;
    step(10);
    EXPECT_EQ(hyperspaceflag, 0);
}

TEST_F(HyperspaceTest, EntryEmptiesTheWorldAndSeedsTheStreaks)
{
    objects[7].species = 9, objects[7].life = 50;
    staticobjects[1].species = 9;
    mission_file_header.group_count = 12;
    drawbackdropflag = 1, drawdebrisflag = 1;
    P().pos[0] = 77, P().pos[1] = 88, P().pos[2] = 99;
    math2_randomseed = 0x1234;
    hyperspaceflag = 2, hyperticks = 1190;
    step(3);
    EXPECT_EQ(hyperticks, 1180);
    EXPECT_EQ(hyperspaceflag, 3);
    EXPECT_EQ(objects[7].species, 0);
    EXPECT_EQ(objects[7].life, 0);
    EXPECT_EQ(P().species, 5);
    EXPECT_EQ(staticobjects[1].species, 0);
    EXPECT_EQ(hyperfgnumber, 12);
    EXPECT_EQ(mission_file_header.group_count, 0);
    EXPECT_EQ(math2_randomseed, 0x1234);
    EXPECT_EQ(hypertemp1, 1);
    EXPECT_EQ(drawbackdropflag, 0);
    EXPECT_EQ(drawdebrisflag, 0);
    EXPECT_EQ(hyperstarlength, 0x7E00);
    EXPECT_EQ(+P().pos[0], 0);
    EXPECT_EQ(fullupdateflag, 1);
    EXPECT_EQ(rd16(hyperstardata + HYPERSTAR_FIRST_Y), 0x7E10);
    EXPECT_EQ(rd16(hyperstardata + HYPERSTAR_SECOND_Y), 0x7E00);
    // The streak field from seed 0x7267, the same every time.
    math2_randomseed = 0x7267;
    for (int k = 0; k < 64; k++) {
        int16_t x = (int16_t)(math2_fraction(math2_getrandom(), 320) - 160);
        int16_t y = (int16_t)(0x100 + ((math2_getrandom() >> 4) & 0x1F));
        int16_t z = (int16_t)(math2_fraction(math2_getrandom(), 200) - 100);
        EXPECT_EQ(staticobjects[k].pos[0], x) << k;
        EXPECT_EQ(staticobjects[k].pos[1], y) << k;
        EXPECT_EQ(staticobjects[k].pos[2], z) << k;
        EXPECT_GE(y, 0x100);
        EXPECT_LE(y, 0x11F);
    }
}

// Entering the tunnel asks the VEK98 renderer to flush its texture cache; the VEK95
// logic leaves the request alone.
TEST_F(HyperspaceTest, EntryRequestsTextureFlushOnVek98)
{
    for (int vek98 : {0, 1}) {
        VekFlightProfile profile = {(uint32_t)vek98, 0, 0, 0, 0, 100};
        VekProfile_SetFlight(&profile);
        g_flightInitialTextureCacheFlushPending = 0;
        hyperspaceflag = 2, hyperticks = 1179;
        step(1);
        EXPECT_EQ(hyperspaceflag, 3) << vek98;
        EXPECT_EQ(g_flightInitialTextureCacheFlushPending, vek98) << vek98;
    }
    g_flightInitialTextureCacheFlushPending = 0;
    VekFlightProfile vek95 = {0, 0, 0, 0, 0, 100};
    VekProfile_SetFlight(&vek95);
}

TEST_F(HyperspaceTest, TunnelStreakRule)
{
    struct Case {
        int32_t second;
        int32_t ticks;
        int32_t want;
    } cases[] = {
        {0x7E00, 1, 0x7D20},   {0x8300, 1, (int16_t)0x8220}, {0x8250, 1, -32256},
        {0x82E0, 1, -32256},   {0x82E1, 1, (int16_t)0x8201},  {0x0010, 1, (int16_t)0xFF30},
    };
    for (const Case& c : cases) {
        hyperspaceflag = 3, hyperticks = 1200;
        wr16(hyperstardata + HYPERSTAR_SECOND_Y, c.second);
        step(c.ticks);
        EXPECT_EQ(rd16(hyperstardata + HYPERSTAR_SECOND_Y), (int16_t)c.want) << std::hex << c.second;
        EXPECT_EQ(hyperstarlength, (int16_t)c.want);
    }
}

// The VEK98 logic keeps the streak length apart: growing in the tunnel, shrinking while
// slowing but never below 0x8200; the streak shape is left alone.
TEST_F(HyperspaceTest, Vek98StreakLength)
{
    VekFlightProfile vek98 = {1, 0, 0, 0, 0, 100};
    VekProfile_SetFlight(&vek98);
    g_hyperspaceStreakLength = 0x7E00;
    hyperspaceflag = 3, hyperticks = 1200;
    step(10);
    EXPECT_EQ(g_hyperspaceStreakLength, 0x7E00u + 2240);
    EXPECT_EQ(rd16(hyperstardata + HYPERSTAR_SECOND_Y), 3584);
    hyperspaceflag = 5, hyperticks = 2200;
    g_hyperspaceStreakLength = 0x8200 + 300;
    step(1);
    EXPECT_EQ(g_hyperspaceStreakLength, 0x8200u + 76);
    step(1);
    EXPECT_EQ(g_hyperspaceStreakLength, 0x8200u);
    VekFlightProfile vek95 = {0, 0, 0, 0, 0, 100};
    VekProfile_SetFlight(&vek95);
}

TEST_F(HyperspaceTest, PhaseMarksAreSetToTheMarkItself)
{
    hyperspaceflag = 3, hyperticks = 1410;
    P().pos[1] = 5;
    step(10);  // 1420: the tunnel moves P
    EXPECT_EQ(+P().pos[1], 5 + 2240);
    EXPECT_EQ(rd16(hyperstardata + HYPERSTAR_SECOND_Y), -32256);
    EXPECT_EQ(hyperspaceflag, 3);
    hyperticks = 1645;
    P().species = 16;
    step(12);  // 1657
    EXPECT_EQ(hyperticks, 1652);
    EXPECT_EQ(hyperspaceflag, 4);
    EXPECT_EQ(+P().pos[1], 0);
    EXPECT_EQ(+camera.eye[0], 128);
    EXPECT_EQ(+camera.eye[1], -896);
    EXPECT_EQ(+camera.follow, 0xFFFF);
    EXPECT_EQ(+camera.external, 1);
    EXPECT_EQ(+camera.pitch_offset, -2048);
    EXPECT_EQ(+camera.heading_offset, -2048);
    EXPECT_EQ(+camera.view, 18);
    step(230);  // 1882: moving on
    EXPECT_EQ(hyperspaceflag, 4);
    EXPECT_EQ(+P().pos[1], 224 * 230);
    step(10);  // 1892
    EXPECT_EQ(hyperticks, 1888);
    EXPECT_EQ(hyperspaceflag, 5);
    EXPECT_EQ(+camera.follow, 3);
    EXPECT_EQ(+camera.external, 0);
    EXPECT_EQ(+camera.view, 0);
    int32_t y = +P().pos[1];
    step(235);  // 2123: still coming back
    EXPECT_EQ(+P().pos[1], y - 224 * 235);
    y = P().pos[1];
    wr16(hyperstardata + HYPERSTAR_SECOND_Y, -32256);
    hypertemp1 = 1, hypertemp2 = 1;
    step(1);  // 2124: the streaks shorten, P stays
    EXPECT_EQ(+P().pos[1], y);
    EXPECT_EQ(rd16(hyperstardata + HYPERSTAR_SECOND_Y), -32256 + 224);
    step(240);  // 2364
    EXPECT_EQ(hyperticks, 2360);
    EXPECT_EQ(hyperspaceflag, 6);
    EXPECT_EQ(+P().pos[1], y - 52864);
    EXPECT_EQ(+camera.eye[0], -128);
    EXPECT_EQ(+camera.heading_offset, 30720);
    EXPECT_EQ(drawbackdropflag, 1);
    EXPECT_EQ(drawdebrisflag, 1);
}

TEST_F(HyperspaceTest, Arrival)
{
    hyperspaceflag = 6, hyperticks = 2360;
    hyperfgnumber = 9;
    P().pos[1] = -768 - 64 * 300;  // (-768 - y) >> 6 = 300: at most 224 a tick
    step(2);
    EXPECT_EQ(+P().pos[1], -768 - 64 * 300 + 448);
    EXPECT_EQ(P().speed, 30);
    P().pos[1] = -768 - 640;
    step(2);
    EXPECT_EQ(+P().pos[1], -768 - 640 + 20);
    P().pos[1] = -5;
    step(2);  // under its own speed only
    EXPECT_EQ(+P().pos[1], -5);
    EXPECT_EQ(hyperspaceflag, 6);
    P().pos[1] = 1;
    camera.external_distance = 100;
    step(2);
    EXPECT_EQ(hyperspaceflag, 0);
    EXPECT_EQ(P().speed, 0);
    EXPECT_EQ(mission.end_state, 2);
    EXPECT_EQ(mission_file_header.group_count, 9);
    EXPECT_EQ(+camera.external_distance, 99);
    EXPECT_TRUE(said(44));
}

}  // namespace
