// Engine calls on a playing MIDI sound: a volume fade heard through the parameters, the
// dipped music ducking under a voice sound, and the file list keeping what plays or
// waits to start.
#include "ozmel/oz_engine.h"
#include "ozmel/oz_fades.h"
#include "ozmel/oz_triggers.h"
#include "ozmel/support/midi_rig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(OzmelPlaying, VolumeFadeIsHeardEverySixthTickAndStopsTheSound)
{
    OzMidiRig rig;
    rig.add_quiet(0xA);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 10), 0);
    ASSERT_EQ(ozmel_send_midi(rig.e, 0xA, 0xC0, 1, 0), 0);
    rig.take();
    ASSERT_EQ(ozmel_fade_param(rig.e, 0xA, OZMEL_PARAM_VOLUME, 0, 60), 0);
    std::vector<int> changed_at;
    std::vector<int> values;
    int last = ozmel_get_param(rig.e, 0xA, OZMEL_PARAM_VOLUME);
    ASSERT_EQ(last, 127);
    for (int tick = 1; tick <= 60; ++tick) {
        OzFades_Update(rig.e);
        int v = ozmel_get_param(rig.e, 0xA, OZMEL_PARAM_VOLUME);
        if (v != last) {
            changed_at.push_back(tick);
            values.push_back(v);
            last = v;
        }
    }
    EXPECT_EQ(changed_at, (std::vector<int>{6, 12, 18, 24, 30, 36, 42, 48, 54, 60}));
    // 127 - 2k - (7k / 60) on tick k, then the stop: a sound playing nowhere answers -1.
    EXPECT_EQ(values, (std::vector<int>{115, 102, 89, 77, 64, 51, 39, 26, 13, -1}));
    EXPECT_EQ(ozmel_get_param(rig.e, 0xA, OZMEL_PARAM_PLAYING), 0);
    // The channel heard each step; (v + 1) x 127 >> 7 for the player's effective volume.
    std::vector<std::string> calls = rig.take();
    ASSERT_EQ(calls.size(), 9u);
    EXPECT_EQ(calls[0], "control 0 7 115");
    EXPECT_EQ(calls[8], "control 0 7 13");
}

TEST(OzmelPlaying, DippedMusicDucksUnderAPlayingVoiceSound)
{
    OzMidiRig rig;
    rig.add_quiet(0xA);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 0), 0);
    ASSERT_EQ(ozmel_set_param(rig.e, 0xA, OZMEL_PARAM_GROUP, OZMEL_GROUP_VOICE), 0);
    auto follow = [&](int advances) {
        std::vector<int> seen;
        int last = ozmel_set_group_volume(rig.e, OZMEL_GROUP_DIPPED, -1);
        for (int i = 0; i < advances; ++i) {
            ozmel_advance(rig.e, 8000);
            int v = ozmel_set_group_volume(rig.e, OZMEL_GROUP_DIPPED, -1);
            if (v != last) {
                seen.push_back(v);
                last = v;
            }
        }
        return seen;
    };
    // Target 127 x 47 >> 7 = 46, falling at most 18 per 10 Hz step.
    EXPECT_EQ(follow(100), (std::vector<int>{109, 91, 73, 55, 46}));
    // Out of the voice group the target is 127 again: back up by 3 per step.
    ASSERT_EQ(ozmel_set_param(rig.e, 0xA, OZMEL_PARAM_GROUP, OZMEL_GROUP_MUSIC), 0);
    std::vector<int> up = follow(100);
    ASSERT_GE(up.size(), 4u);
    EXPECT_EQ(std::vector<int>(up.begin(), up.begin() + 4), (std::vector<int>{49, 52, 55, 58}));
    // Ducking again, then the voice sound stops.
    ASSERT_EQ(ozmel_set_param(rig.e, 0xA, OZMEL_PARAM_GROUP, OZMEL_GROUP_VOICE), 0);
    follow(100);
    EXPECT_EQ(ozmel_set_group_volume(rig.e, OZMEL_GROUP_DIPPED, -1), 46);
    ASSERT_EQ(ozmel_stop_sound(rig.e, 0xA), 0);
    EXPECT_EQ(follow(100).front(), 49);
    follow(1000);
    EXPECT_EQ(ozmel_set_group_volume(rig.e, OZMEL_GROUP_DIPPED, -1), 127);
}

TEST(OzmelPlaying, FlushKeepsAPlayingSoundAndAPendingStart)
{
    OzMidiRig rig;
    rig.add_quiet(0xA);
    rig.add_quiet(0xB);
    rig.host.add_file("a", 0xA);
    rig.host.add_file("b", 0xB);
    ASSERT_EQ(rig.host.init_filelist(rig.e), 0);
    ASSERT_EQ(ozmel_filelist_load(rig.e, "a"), reinterpret_cast<void*>(0xA));
    ASSERT_EQ(ozmel_filelist_load(rig.e, "b"), reinterpret_cast<void*>(0xB));
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 0), 0);
    OzmelCommand start_b = oz_command(OZMEL_OP_START_SOUND, {0xB, 5});
    ASSERT_EQ(ozmel_defer_command(rig.e, 1, &start_b), 0);
    ozmel_filelist_unload_all(rig.e);
    EXPECT_TRUE(rig.host.unloads.empty());
    // The deferred start runs: b plays now, a still plays.
    OzTriggers_Update(rig.e);
    EXPECT_EQ(ozmel_get_param(rig.e, 0xB, OZMEL_PARAM_PLAYING), 1);
    ozmel_filelist_flush(rig.e);
    EXPECT_TRUE(rig.host.unloads.empty());
    ASSERT_EQ(ozmel_stop_sound(rig.e, 0xA), 0);
    ozmel_filelist_flush(rig.e);
    EXPECT_EQ(rig.host.unloads, (std::vector<OzmelSoundId>{0xA}));
    // A sound that ends by itself is given back on the next flush.
    rig.host.add_sound(0xB, ChunkContainerBuilder().track(TrackBuilder().delta(10).end()).build());
    ASSERT_EQ(ozmel_stop_sound(rig.e, 0xB), 0);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xB, 0), 0);
    ozmel_filelist_flush(rig.e);
    EXPECT_EQ(rig.host.unloads.size(), 1u);
    rig.ticks(2);
    EXPECT_EQ(ozmel_get_param(rig.e, 0xB, OZMEL_PARAM_PLAYING), 0);
    ozmel_filelist_flush(rig.e);
    EXPECT_EQ(rig.host.unloads, (std::vector<OzmelSoundId>{0xA, 0xB}));
}

}  // namespace
