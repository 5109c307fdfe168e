// Flight sound effects: distance bands, pan and the loss behind the camera, priority
// for the player's sounds, the weapon, gunsight and beam sounds, fly-bys, and the VEK98
// engine sound.
#include "game/flight/vek_flight_frame.h"
#include "game/cockpit/vek_inflight_volume.h"
#include "game/flight/vek_flight_sound_state.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/render/vek_camera.h"
#include "game/sound/frontend_sound.h"
#include "game/sound/fsfx.h"
#include "game/sound/gamesnd.h"
#include "game/sound/support/flight_sound_rig.h"
#include "game/sound/vek_engine_sound.h"
#include "game/sound/vek_flight_sound.h"
#include "services/vek_profile.h"

#include <gtest/gtest.h>

namespace {

// Checks how a flight effect gets its volume, pan and priority from the place of its object, and
// which events start or stop which sound. Objects are placed around a camera at the origin, an
// effect is triggered, and the result is read back from the sound engine through the rig. Tests
// that read playing sounds must open the engine first; the volume and pan calculations work
// without it. The shared state is global (objects, crafts, species_table, the volume and enable
// switches), so loops set it again for every case. A second fixture covers the player's engine
// sound, which goes through the frontend queue and plays only after a flush.
class FlightEffects : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.place(0, 5, 0, 0, 0);  // the player
        rig.load_range(4, 50);
    }
    FlightSoundRig rig{0};
};

TEST_F(FlightEffects, ReachTableRows)
{
    struct Row {
        uint16_t id;
        uint8_t full;
        uint16_t dist;
    };
    // The rows sit on the edges where one group of ids gives way to the next, such as 6 and 7 or
    // 17 and 18. Ids up to 3 have no volume and no reach, and from 42 on the rows show the common
    // 112 and 8192.
    const Row rows[] = {{0, 0, 0},       {3, 0, 0},       {4, 72, 8192},   {6, 72, 8192},  {7, 80, 10240},
                        {14, 96, 12288}, {15, 72, 8192},  {17, 80, 10240}, {18, 127, 49152}, {19, 104, 24576},
                        {24, 104, 24576}, {25, 72, 8192}, {26, 112, 8192}, {27, 127, 8192}, {31, 112, 8192},
                        {32, 96, 8192},  {36, 80, 8192},  {37, 64, 8192},  {38, 112, 8192}, {39, 96, 8192},
                        {40, 112, 8192}, {41, 96, 8192},  {42, 112, 8192}, {50, 112, 8192}, {51, 112, 8192},
                        {130, 112, 8192}};
    for (const Row& r : rows) {
        EXPECT_EQ(fsfx_fullvolume(r.id), r.full) << r.id;
        EXPECT_EQ(fsfx_sounddist(r.id), r.dist) << r.id;
    }
}

TEST_F(FlightEffects, VolumeFallsOffInBandsOfTheReferenceDistance)
{
    struct Case {
        int32_t z;
        int32_t volume;
    };
    // D = 8192, F = 112 (id 26).
    const Case cases[] = {
        {5 * 8192, 0},   {4 * 8192, 0},  {4 * 8192 - 1, 14}, {20480, 14}, {2 * 8192, 14}, {2 * 8192 - 1, 28},
        {9011, 28},      {8192, 28},     {8191, 28},         {4096, 71},  {100, 113},     {0, 114},
        {-20480, 14},
    };
    for (const Case& c : cases) {
        rig.place(7, 2, 0, 0, c.z);
        // From 4 x D on the sound is silent, from 2 x D it has F / 8 = 14, from D it has F / 4 =
        // 28. Nearer than D it rises in a line, 28 + (8192 - d) x 84 / 7936: d = 4096 adds 43 and
        // gives 71. The line passes F at d = 256, so at the camera itself the volume is 114, a
        // little above F.
        EXPECT_EQ(fsfx_calcvolume(7, 26), c.volume) << c.z;
    }
    // The rough distance: largest component plus a quarter of each other one.
    rig.place(7, 2, 4096, 4096, 0);  // 4096 + 1024 = 5120
    // The added part is 32 after truncation, so the volume is 60.
    EXPECT_EQ(fsfx_calcvolume(7, 26), 28 + 3072 * 84 / 7936);
    // From the previous-frame place, against the camera.
    rig.place(7, 2, 0, 0, 0);
    // The current place would be 54096 away from the moved camera and silent. The previous one is
    // 4096 away, hence 71.
    objects[7].pos[2] = 50000;
    camera.eye[2] = -4096;
    EXPECT_EQ(fsfx_calcvolume(7, 26), 71);
    camera.eye[2] = 0;
    // The loudest effect is capped at 127; ids 0-3 never sound; no position: full volume.
    EXPECT_EQ(fsfx_calcvolume(7, 18), 127);
    EXPECT_EQ(fsfx_calcvolume(7, 2), 0);
    EXPECT_EQ(fsfx_calcvolume(FSFX_NO_OBJECT, 37), 64);
    EXPECT_EQ(fsfx_calcvolume(FSFX_NO_OBJECT, 60), 112);
}

TEST_F(FlightEffects, PanFollowsTheDirectionAndBehindIsHalvedAndCentred)
{
    // Pan runs from 0 at the left over 64 in the middle to 127 at the right, and 45 degrees
    // already reaches the end. The volume goes in at 100 and comes back reduced for sources behind
    // the camera.
    struct Case {
        int32_t x, y, z;
        int32_t pan;
        int32_t volume;
    };
    const Case cases[] = {
        {0, 0, 1000, 64, 100},      // ahead
        {1000, 0, 1000, 127, 100},  // 45 degrees right
        {-1000, 0, 1000, 0, 100},   // 45 degrees left
        {-3 * 49152, 0, 0, 0, 100},
        {-122880, 0, 1000, 0, 100},  // 2.5 x D of id 18 to the left: its low 16 bits point right
        {122880, 0, 1000, 127, 100},
        {0, 0, -1000, 64, 50},  // directly behind at the same height
        {0, 0, -200000, 64, 50},
        {0, 0, -99, 64, 50},  // 99 - 99 x 64 / 128, truncated
    };
    for (const Case& c : cases) {
        rig.place(7, 2, c.x, c.y, c.z);
        // An odd volume shows the rounding: 99 x 64 / 128 is 49 after truncation, and 99 - 49
        // leaves 50.
        int32_t volume = c.z == -99 ? 99 : 100;
        EXPECT_EQ(fsfx_calcpan(7, &volume), c.pan) << c.x << "," << c.z;
        EXPECT_EQ(volume, c.volume) << c.x << "," << c.z;
    }
    int32_t volume = 100;
    // Without an object there is no direction, so the sound is centred and the caller's volume is
    // left alone.
    EXPECT_EQ(fsfx_calcpan(FSFX_NO_OBJECT, &volume), 64);
    EXPECT_EQ(volume, 100);
    // A side source slightly behind loses little and is mirrored to the front.
    rig.place(7, 2, 1000, 0, -100);
    volume = 100;
    int32_t pan = fsfx_calcpan(7, &volume);
    // Mirrored to the front the source lies at (1000, 0, 100), well past 45 degrees to the right,
    // so the pan is at its end.
    EXPECT_EQ(pan, 127);
    EXPECT_GT(volume, 50);
    EXPECT_LT(volume, 100);
}

TEST_F(FlightEffects, ThePlayersOwnSoundsOutrankDistantOnes)
{
    ASSERT_TRUE(rig.open_engine());
    rig.place(7, 2, 0, 0, 100);
    // Ownership counts like being the player: a shot owned by object 0 gets priority 126 wherever
    // it is.
    objects[7].owner = 0;  // the player's shot
    rig.place(8, 2, 0, 0, 200);
    ASSERT_EQ(fsfx_triggersfx(26, 0), 1);
    EXPECT_EQ(rig.param(26, 0x500), 126);
    EXPECT_EQ(rig.param(26, 0x400), 1);
    EXPECT_EQ(fsfx_triggersfx(26, 8), 0);  // at most 125
    EXPECT_EQ(rig.param(26, 0x500), 126);
    // An equal priority may replace the playing sound, so the player's newest shot is heard. It
    // restarts the one sound and does not add a second, hence one play.
    EXPECT_EQ(fsfx_triggersfx(26, 7), 1);  // 126 equals 126
    EXPECT_EQ(rig.plays(26), 1);
    // A distant source takes its volume as priority, and a louder one replaces it.
    lolevel_OzStopSound(26);
    rig.place(8, 2, 0, 0, 9000);
    ASSERT_EQ(fsfx_triggersfx(26, 8), 1);
    EXPECT_EQ(rig.param(26, 0x500), 28);
    EXPECT_EQ(rig.param(26, 0x600), 28);
    rig.place(9, 2, 0, 0, 100);
    // At distance 100 the volume is 113, which beats the 28 that is playing; volume and priority
    // are the same number here.
    ASSERT_EQ(fsfx_triggersfx(26, 9), 1);
    EXPECT_EQ(rig.param(26, 0x500), 113);
    lolevel_OzStopSound(26);
    rig.place(9, 2, 1000, 0, 1000);
    EXPECT_EQ(fsfx_triggersfx(26, 9), 1);
    EXPECT_EQ(rig.param(26, 0x700), 127);
    // The loudest effect from another object: volume 127, priority at most 125.
    rig.place(9, 2, 0, 0, 100);
    ASSERT_EQ(fsfx_triggersfx(18, 9), 1);
    EXPECT_EQ(rig.param(18, 0x600), 127);
    // The cap of 125 keeps even a sound of volume 127 below the player's 126, so it can never push
    // out one of his.
    EXPECT_EQ(rig.param(18, 0x500), 125);
    // Without position: centred at full volume, priority 126.
    ASSERT_EQ(fsfx_triggersfx(37, FSFX_NO_OBJECT), 1);
    EXPECT_EQ(rig.param(37, 0x600), 64);
    EXPECT_EQ(rig.param(37, 0x700), 64);
    EXPECT_EQ(rig.param(37, 0x500), 126);
    EXPECT_EQ(fsfx_triggersfx(2, FSFX_NO_OBJECT), 0);  // full volume 0
    rig.place(9, 2, 0, 0, 5 * 8192);
    // At 5 x D the volume is 0, and a silent effect must not start.
    EXPECT_EQ(fsfx_triggersfx(26, 9), 0);
}

TEST_F(FlightEffects, AFlyBySoundThatPlaysIsNotRestarted)
{
    ASSERT_TRUE(rig.open_engine());
    rig.place(7, 2, 0, 0, 100);
    ASSERT_EQ(fsfx_triggersfx(42, 7), 1);
    rig.place(8, 2, 0, 0, 50);
    // Object 8 is nearer and would win by volume, 114 against 113, so only the fly-by rule can
    // turn it away. The volume below is still the first object's.
    EXPECT_EQ(fsfx_triggersfx(42, 8), 0);
    EXPECT_EQ(rig.param(42, 0x600), fsfx_calcvolume(7, 42));
    EXPECT_EQ(fsfx_triggersfx(48, 7), 1);
    EXPECT_EQ(fsfx_triggersfx(48, 8), 1);  // 48 is no fly-by sound: the nearer one wins
}

TEST_F(FlightEffects, FlyByStartsWhenACraftComesWithinItsSizeAndTheRest)
{
    ASSERT_TRUE(rig.open_engine());
    // The threshold is 1024 plus the size of the species: 1024 + 476 = 1500.
    species_table[6].size = 476;  // T = 1500
    struct Case {
        const char* label;
        int32_t before, now;
        uint8_t species;
        bool sounds;
    };
    const Case cases[] = {
        {"crosses in", 1500, 1499, 6, true}, {"was inside", 1499, 1000, 6, false},
        {"stays out", 1600, 1500, 6, false}, {"no sound species", 1500, 10, 10, false},
    };
    crafts[3].systems = 0x40;
    for (const Case& c : cases) {
        // A fly-by that still plays is not restarted and would be counted in the next, silent
        // case, so each case starts from quiet.
        lolevel_OzStopAllSounds();
        rig.place(3, c.species, 0, 0, c.now);
        // A sound needs a crossing: the previous distance is at least 1500 and the current one
        // below it. That makes 1500 to 1499 sound, while 1499 to 1000 began inside and 1600 to
        // 1500 never got in.
        objects[3].prev_pos[2] = c.before;
        objects[3].speed = 10;
        species_table[10].size = 476;
        fsfx_checkvekflyby();
        EXPECT_EQ(rig.plays(42), c.sounds ? 1 : 0) << c.label;
    }
    // Skipped: not moving, no flags, not a craft, the player himself.
    struct Skip {
        const char* label;
        // Each change runs after the full setup of a craft that would sound, so just one condition
        // is broken at a time.
        void (*change)(void);
    };
    const Skip skips[] = {
        {"speed 0", [] { objects[3].speed = 0; }},
        {"flags 0", [] { crafts[3].systems = 0; }},
        {"state", [] { objects[3].family = 1; }},
    };
    for (const Skip& s : skips) {
        lolevel_OzStopAllSounds();
        rig.place(3, 6, 0, 0, 1499);
        objects[3].prev_pos[2] = 1500;
        objects[3].speed = 10;
        crafts[3].systems = 0x40;
        s.change();
        fsfx_checkvekflyby();
        EXPECT_EQ(rig.plays(42), 0) << s.label;
    }
    struct Sound {
        uint8_t species;
        int32_t id;
    };
    for (const Sound& s : {Sound{5, 42}, Sound{9, 42}, Sound{12, 43}, Sound{16, 43}, Sound{1, 44}, Sound{15, 44},
                           Sound{2, 45}, Sound{3, 46}, Sound{13, 46}}) {
        lolevel_OzStopAllSounds();
        // With size 0 the threshold is 1024 itself, so the step from 1024 to 1000 crosses it for
        // every species in the list.
        species_table[s.species].size = 0;
        rig.place(3, s.species, 0, 0, 1000);
        objects[3].prev_pos[2] = 1024;
        objects[3].speed = 10;
        crafts[3].systems = 0x40;
        fsfx_checkvekflyby();
        EXPECT_EQ(rig.plays(s.id), 1) << +s.species;
    }
}

TEST_F(FlightEffects, WeaponsPickTheirSoundBySpecies)
{
    ASSERT_TRUE(rig.open_engine());
    struct Case {
        uint8_t species;
        int32_t id;
    };
    // Species 136 and 155 make no sound and lie on either side of the others. Several species can
    // share one sound, as 152 and 154 do.
    const Case cases[] = {{136, 0},  {137, 4},  {147, 14}, {148, 10}, {149, 11}, {150, 15},
                          {151, 16}, {152, 17}, {154, 17}, {155, 0}};
    for (const Case& c : cases) {
        lolevel_OzStopAllSounds();
        rig.place(40, c.species, 0, 0, 10);
        fsfx_triggerlasersfx(40);
        int32_t playing = 0;
        // Adds up the ids that play: one sound gives its own id, silence gives 0.
        for (int id = 4; id <= 50; ++id) playing += rig.plays(id) > 0 ? id : 0;
        EXPECT_EQ(playing, c.id) << +c.species;
    }
}

TEST_F(FlightEffects, GunsightAndBeamTonesSwap)
{
    ASSERT_TRUE(rig.open_engine());
    EXPECT_EQ(fsfx_triggergunsightsfx(2), 1);
    EXPECT_EQ(rig.plays(35), 1);
    // Changing from 2 to 3 must stop tone 35 before or while 36 starts, as only one gunsight tone
    // may be heard. Repeating 3 keeps a single play, and 0 ends both.
    EXPECT_EQ(fsfx_triggergunsightsfx(3), 1);
    EXPECT_EQ(rig.plays(35), 0);
    EXPECT_EQ(rig.plays(36), 1);
    EXPECT_EQ(fsfx_triggergunsightsfx(3), 1);
    EXPECT_EQ(rig.plays(36), 1);
    fsfx_triggergunsightsfx(2);
    fsfx_triggergunsightsfx(0);
    EXPECT_EQ(rig.plays(35) + rig.plays(36), 0);

    fsfx_triggerbeamsfx(1);
    EXPECT_EQ(rig.plays(37), 1);
    // The same beam call now picks 38 in place of 37 because bluetarget is set, and the tone that
    // was playing has to go.
    bluetarget = 12;
    fsfx_triggerbeamsfx(1);
    EXPECT_EQ(rig.plays(37), 0);
    EXPECT_EQ(rig.plays(38), 1);
    fsfx_triggerbeamsfx(0);
    EXPECT_EQ(rig.plays(37) + rig.plays(38), 0);
}

TEST_F(FlightEffects, NothingSoundsWithEffectsOffOrLevelZero)
{
    ASSERT_TRUE(rig.open_engine());
    rig.place(7, 2, 0, 0, 10);
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass has the switch off at full level, the second the switch on at level 0, so
        // each must silence the effects by itself.
        sfxenabled = pass == 0 ? 0 : 1;
        inflight_sound_vol = pass == 0 ? 16 : 0;
        for (uint16_t id = 0; id < 131; ++id) {
            EXPECT_EQ(fsfx_triggersfx(id, FSFX_NO_OBJECT), 0) << id;
            EXPECT_EQ(fsfx_triggersfx(id, 7), 0) << id;
        }
        EXPECT_EQ(fsfx_triggergunsightsfx(2), 0);
        fsfx_triggerbeamsfx(1);
        EXPECT_EQ(rig.plays(35) + rig.plays(37), 0);
    }
    sfxenabled = 1;
    inflight_sound_vol = 16;
    // Both settings allow sound again and id 60 has a full volume of 112, so it is the empty slot
    // alone that refuses.
    EXPECT_EQ(fsfx_triggersfx(60, FSFX_NO_OBJECT), 0);  // not loaded
}

class EngineSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.place(0, 5, 0, 0, 0);
        crafts[0].systems = 0x40;
        crafts[0].throttle = 0xFFFF;
        rig.load({109, 110});
    }
    FlightSoundRig rig{1};
    // Points into the name table and holds no copy, so it reads the name that slot 109 has at the
    // time of the comparison.
    const char* idle = soundnames[109];
};

TEST_F(EngineSound, VolumeFollowsLevelAndPercent)
{
    struct Case {
        uint8_t level;
        int32_t percent;
        int32_t volume;
    };
    for (const Case& c : {Case{16, 100, 51}, Case{15, 100, 48}, Case{16, 50, 25}, Case{1, 100, 3}, Case{0, 100, 0},
                          Case{16, 0, 0}}) {
        // A request that is still queued blocks a second one, so the queue is emptied before each
        // case.
        FrontendSound_Reset();
        VekFlightProfile p = *VekProfile_Flight();
        p.engine_sound_volume = c.percent;
        VekProfile_SetFlight(&p);
        inflight_sound_vol = c.level;
        fsfx_UpdatePlayerEngineSound();
        // A volume of 0 is queued too: the last two cases expect a request like the others.
        ASSERT_EQ(pending_sound_count, 1);
        EXPECT_STREQ(pending_sounds[0].name, idle);
        // The values fit level x 8 x 40 / 100, scaled by the percentage and truncated. Level 16
        // gives 128 and so 51, level 15 gives 48, and level 16 at 50 percent gives 25.
        EXPECT_EQ(pending_sounds[0].volume, c.volume) << +c.level << " " << c.percent;
        EXPECT_EQ(pending_sounds[0].priority, 127);
        EXPECT_EQ(pending_sounds[0].pan, 64);
        EXPECT_EQ(pending_sounds[0].loop, 1);
    }
    // Queued already: no second request.
    fsfx_UpdatePlayerEngineSound();
    EXPECT_EQ(pending_sound_count, 1);
    EXPECT_EQ(g_engineSoundPreviousPlayerSpecies, 5);
}

TEST_F(EngineSound, RateRisesWithThrottleAndThePlayingSoundFollows)
{
    ASSERT_TRUE(rig.open_engine());
    fsfx_UpdatePlayerEngineSound();
    // The update only queues the sound; the flush starts it. From then on the update changes the
    // playing sound and queues nothing, as the count below shows.
    FrontendSound_FlushQueuedSounds();
    ASSERT_EQ(rig.plays(109), 1);
    struct Case {
        uint16_t throttle;
        int32_t rate;
    };
    // The rate goes up in whole percent steps of 55 Hz from 5500, and 655 units of throttle make
    // one percent. So 654 still gives 5500, 655 gives 5555, and 0x8000 is 50 percent, 8250. Full
    // throttle reaches 11000.
    for (const Case& c : {Case{0xFFFF, 11000}, Case{0, 5500}, Case{0x8000, 8250}, Case{654, 5500}, Case{655, 5555}}) {
        crafts[0].throttle = c.throttle;
        fsfx_UpdatePlayerEngineSound();
        EXPECT_EQ(rig.param(109, 0x777), c.rate) << c.throttle;
    }
    EXPECT_EQ(pending_sound_count, 0);
    inflight_sound_vol = 8;
    fsfx_UpdatePlayerEngineSound();
    EXPECT_EQ(rig.param(109, 0x600), 25);
    // The heavy craft's sound starts from 11000 Hz.
    objects[0].species = 12;
    crafts[0].throttle = 0;
    fsfx_UpdatePlayerEngineSound();
    FrontendSound_FlushQueuedSounds();
    // The first update queues the new sound and the flush starts it; this second one finds it
    // playing and sets its rate.
    fsfx_UpdatePlayerEngineSound();
    EXPECT_EQ(rig.param(110, 0x777), 11000);
}

TEST_F(EngineSound, StopsWhenTheEngineOrThePlayerIsGone)
{
    ASSERT_TRUE(rig.open_engine());
    struct Case {
        const char* label;
        void (*change)(void);
    };
    const Case cases[] = {
        {"engines out", [] { crafts[0].systems = 0; }},
        {"player out", [] { pstate.out = 1; }},
        {"no craft", [] { pstate.craft = nullptr; }},
        {"map room", [] { mapflag = 1; }},
        {"no slot", [] { pstate.slot = 200; }},
        {"other species", [] { objects[0].species = 10; }},
    };
    for (const Case& c : cases) {
        // The changes stay in the globals, so everything a case may have altered is restored
        // first. The check before the change proves that the sound was really running.
        crafts[0].systems = 0x40;
        pstate.out = 0;
        pstate.craft = &crafts[0];
        pstate.slot = 0;
        mapflag = 0;
        objects[0].species = 5;
        fsfx_UpdatePlayerEngineSound();
        FrontendSound_FlushQueuedSounds();
        ASSERT_EQ(rig.plays(109), 1) << c.label;
        c.change();
        // No flush follows: stopping acts at once and does not go through the queue.
        fsfx_UpdatePlayerEngineSound();
        EXPECT_EQ(rig.plays(109), 0) << c.label;
    }
    // The switch off, or the VEK95 logic: nothing is queued at all.
    crafts[0].systems = 0x40;
    pstate.out = 0;
    pstate.craft = &crafts[0];
    pstate.slot = 0;
    mapflag = 0;
    objects[0].species = 5;
    g_playerEngineSoundUpdateEnabled = 0;
    fsfx_UpdatePlayerEngineSound();
    EXPECT_EQ(pending_sound_count, 0);
    g_playerEngineSoundUpdateEnabled = 1;
    fsfx_UpdatePlayerEngineSound();
    FrontendSound_FlushQueuedSounds();
    // Stops the sound directly, although the player and his engine are in order and the update
    // would keep it going.
    VekPlayerEngineSound_StopActive();
    EXPECT_EQ(rig.plays(109), 0);
}

}  // namespace
