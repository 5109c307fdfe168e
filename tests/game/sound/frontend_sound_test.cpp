// The VEK98 sound queue: priority order, capacity and ranges, the playing sound before
// the queued request, and the id-based calls.
#include "game/sound/frontend_sound.h"
#include "game/sound/fsfx.h"
#include "game/sound/support/flight_sound_rig.h"
#include "game/sound/vek_flight_sound.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks a queue of sound requests that is sorted by priority, filled by name and emptied into the
// engine by a flush. The fixture loads a handful of effects through the rig; tests queue requests,
// read the global pending_sounds array directly, and open the engine where playback matters. The
// same setters and getters are tried first on queued requests and then on playing sounds, and a
// last group reaches the queue through numeric ids and parameter codes.
class SoundQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.load({20, 21, 22, 23, 24, 25, 26, 27, 28, 109});
        // rig names: "sfxblast:S020" ...
    }
    // Adding 1000 and dropping the first digit pads the id to three digits: 20 becomes 1020 and
    // then S020. This works for ids from 0 to 999.
    static std::string name(int id) { return "sfxblast:S" + std::to_string(1000 + id).substr(1); }
    // Array order is the order in which the flush takes the requests, so the names are copied out
    // unsorted.
    std::vector<std::string> queued() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < pending_sound_count; ++i) out.push_back(pending_sounds[i].name);
        return out;
    }
    FlightSoundRig rig{1};
};

TEST_F(SoundQueue, EqualPrioritiesKeepTheirOrderBehindHigherOnes)
{
    ASSERT_EQ(FrontendSound_QueueSound(name(20).c_str(), 0, 0, 10, 100, 64, 0), 1);
    ASSERT_EQ(FrontendSound_QueueSound(name(21).c_str(), 0, 0, 20, 100, 64, 0), 1);
    ASSERT_EQ(FrontendSound_QueueSound(name(22).c_str(), 0, 0, 10, 100, 64, 0), 1);
    ASSERT_EQ(FrontendSound_QueueSound(name(23).c_str(), 0, 0, 11, 100, 64, 0), 1);
    EXPECT_EQ(queued(), (std::vector<std::string>{name(21), name(23), name(20), name(22)}));
    // Requests can be queued before the engine is open; it is needed once the flush starts them.
    ASSERT_TRUE(rig.open_engine());
    EXPECT_EQ(FrontendSound_FlushQueuedSounds(), 0);
    EXPECT_EQ(pending_sound_count, 0);
    for (int id : {20, 21, 22, 23}) EXPECT_EQ(rig.plays(id), 1) << id;
    // The priority given at queueing travels with the request to the engine, where code 0x500
    // reads it back.
    EXPECT_EQ(rig.param(21, 0x500), 20);
}

TEST_F(SoundQueue, CapacityRangesAndNames)
{
    for (int i = 0; i < 8; ++i) ASSERT_EQ(FrontendSound_QueueSound(name(20 + i).c_str(), 0, 0, i, 1, 2, 0), 1);
    // Sound 28 is loaded and its priority is the highest allowed, so only the full queue can
    // refuse it. An important request does not push out a lesser one.
    EXPECT_EQ(FrontendSound_QueueSound(name(28).c_str(), 0, 0, 127, 1, 2, 0), 0);
    EXPECT_EQ(pending_sound_count, 8);
    // The queue is still full from the loop above. Without the reset, the case with all values at
    // 127 would be refused for lack of room and not tested for its range.
    FrontendSound_Reset();
    struct Case {
        const char* label;
        int priority, volume, pan;
        int32_t result;
    };
    const Case cases[] = {
        {"all 127", 127, 127, 127, 1}, {"priority 128", 128, 0, 0, 0}, {"volume 128", 0, 128, 0, 0},
        {"pan 128", 0, 0, 128, 0},     {"negative", 0, -1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FrontendSound_QueueSound(name(20).c_str(), 0, 0, c.priority, c.volume, c.pan, 0), c.result)
            << c.label;
    }
    EXPECT_EQ(FrontendSound_QueueSound("sfxblast:NONE", 0, 0, 1, 1, 1, 0), 0);
    EXPECT_EQ(FrontendSound_QueueSound(nullptr, 0, 0, 1, 1, 1, 0), 0);
    EXPECT_EQ(pending_sound_count, 1);
}

TEST_F(SoundQueue, SettersChangeTheFirstQueuedRequestUntilItPlays)
{
    ASSERT_TRUE(rig.open_engine());
    const std::string a = name(20);
    ASSERT_EQ(FrontendSound_QueueSound(a.c_str(), 0, 0, 30, 40, 64, 0), 1);
    // Both requests have the same name and priority; the volumes 40 and 41 tell them apart in the
    // checks that follow.
    ASSERT_EQ(FrontendSound_QueueSound(a.c_str(), 0, 0, 30, 41, 64, 0), 1);
    EXPECT_EQ(FrontendSound_CountPlaying(a.c_str()), 2);
    EXPECT_EQ(FrontendSound_SetVolume(a.c_str(), 128), 0);
    EXPECT_EQ(FrontendSound_SetVolume(a.c_str(), 127), 1);
    EXPECT_EQ(pending_sounds[0].volume, 127);
    EXPECT_EQ(pending_sounds[1].volume, 41);
    EXPECT_EQ(FrontendSound_GetVolume(a.c_str()), 127);
    EXPECT_EQ(FrontendSound_SetPan(a.c_str(), 3), 1);
    EXPECT_EQ(FrontendSound_SetPriority(a.c_str(), 31), 1);
    EXPECT_EQ(FrontendSound_GetPriority(a.c_str()), 31);
    EXPECT_EQ(FrontendSound_SetFrequency(a.c_str(), 8000), 0);  // queued only
    EXPECT_EQ(FrontendSound_SetVolume("sfxblast:NONE", 5), 0);
    EXPECT_EQ(FrontendSound_GetVolume("sfxblast:NONE"), -1);
    // Sound 21 exists but is neither queued nor playing, and it answers -1 just as an unknown name
    // does.
    EXPECT_EQ(FrontendSound_GetVolume(name(21).c_str()), -1);
    EXPECT_EQ(FrontendSound_CountPlaying("sfxblast:NONE"), 0);
    // Stopping removes the first request only.
    EXPECT_EQ(FrontendSound_StopSoundByName(a.c_str()), 1);
    EXPECT_EQ(FrontendSound_CountPlaying(a.c_str()), 1);
    // Volume 41 belongs to the second request, so the one that was changed to 127 is the one
    // removed.
    EXPECT_EQ(FrontendSound_GetVolume(a.c_str()), 41);
    FrontendSound_FlushQueuedSounds();
    ASSERT_EQ(rig.plays(20), 1);
    EXPECT_EQ(rig.param(20, 0x600), 41);
    // Playing: the engine's sound is changed and asked.
    EXPECT_EQ(FrontendSound_SetVolume(a.c_str(), 90), 1);
    EXPECT_EQ(rig.param(20, 0x600), 90);
    EXPECT_EQ(FrontendSound_GetVolume(a.c_str()), 90);
    EXPECT_EQ(FrontendSound_SetFrequency(a.c_str(), 8000), 1);
    EXPECT_EQ(rig.param(20, 0x777), 8000);
    EXPECT_EQ(FrontendSound_SetFrequency(a.c_str(), -1), 0);
    EXPECT_EQ(FrontendSound_CountPlaying(a.c_str()), 1);
    EXPECT_EQ(FrontendSound_StopSoundByName(a.c_str()), 1);
    EXPECT_EQ(rig.plays(20), 0);
    EXPECT_EQ(FrontendSound_StopSoundByName(a.c_str()), 0);
}

TEST_F(SoundQueue, ANameThatLostItsSoundIsSkippedAtTheFlush)
{
    ASSERT_TRUE(rig.open_engine());
    ASSERT_EQ(FrontendSound_QueueSound(name(20).c_str(), 0, 0, 30, 40, 64, 0), 1);
    ASSERT_EQ(FrontendSound_QueueSound(name(21).c_str(), 0, 0, 20, 40, 64, 0), 1);
    // Clearing the name after queueing makes the lookup fail at flush time. Sound 20 has the
    // higher priority and comes first, so sound 21 playing proves that the flush goes on after a
    // failed entry.
    soundnames[20][0] = '\0';
    FrontendSound_FlushQueuedSounds();
    EXPECT_EQ(rig.plays(20), 0);
    EXPECT_EQ(rig.plays(21), 1);
}

TEST_F(SoundQueue, IdCallsGoThroughTheNames)
{
    EXPECT_EQ(lolevel_OzGetParam_vek98(3, 0x100), 0);
    EXPECT_EQ(lolevel_OzGetParam_vek98(3, 0x600), -1);
    EXPECT_EQ(lolevel_OzGetParam_vek98(29, 0x100), 0);  // no name
    EXPECT_EQ(lolevel_OzGetParam_vek98(29, 0x500), -1);
    ASSERT_EQ(FrontendSound_QueueSound(name(22).c_str(), 0, 0, 33, 40, 64, 0), 1);
    ASSERT_EQ(FrontendSound_QueueSound(name(22).c_str(), 0, 0, 30, 40, 64, 0), 1);
    EXPECT_EQ(lolevel_OzGetParam_vek98(22, 0x100), 2);
    EXPECT_EQ(lolevel_OzGetParam_vek98(22, 0x500), 33);
    // The queued request holds volume 40, yet the id call answers -1 for it, while count and
    // priority are answered from the queue.
    EXPECT_EQ(lolevel_OzGetParam_vek98(22, 0x600), -1);
    EXPECT_EQ(lolevel_OzSetParamByName_vek98(name(22).c_str(), 0x600, 12), 1);
    EXPECT_EQ(pending_sounds[0].volume, 12);
    EXPECT_EQ(lolevel_OzSetParamByName_vek98(name(22).c_str(), 0x700, 13), 1);
    EXPECT_EQ(pending_sounds[0].pan, 13);
    EXPECT_EQ(lolevel_OzSetParamByName_vek98(name(22).c_str(), 0x500, 14), 1);
    // The second request still has priority 30, so finding 14 in slot 0 shows that a new priority
    // does not sort the queue again.
    EXPECT_EQ(pending_sounds[0].priority, 14);
    EXPECT_EQ(lolevel_OzSetParamByName_vek98(name(22).c_str(), 0x777, 8000), 0);
    EXPECT_EQ(lolevel_OzSetParamByName_vek98(name(22).c_str(), 0x800, 1), 0);
    EXPECT_EQ(lolevel_OzStopSound_vek98(22), 1);
    EXPECT_EQ(lolevel_OzGetParam_vek98(22, 0x100), 1);
    EXPECT_EQ(lolevel_OzStopSound_vek98(29), 0);
}

}  // namespace
