/*
 * Checks the front end's sound layer by replacing its operations with a spy that writes calls as
 * short strings into one log. The tests open scenes, step frames, run sound actions or play
 * effects, then compare the log, order included, with the calls they expect. Music depends on the
 * script being active, which takes both the argument to soundext_Open_Post_Ozmel and the audio
 * configuration; effects and speech are looked up in containers on a fake host. Log, flag and
 * volume are globals that the fixture sets anew for each test.
 */
#include "game/frontend/soundext.h"

#include "ozmel/vek_audio_config.h"
#include "game/sound/vek_music_policy.h"
#include "ravik/xres.h"
#include "ravik/xsound.h"
#include "ravik/support/fake_host.h"
#include "ravik/support/rxa_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// The lambdas in kSpy capture nothing, so what they record and what they answer has to live at
// namespace scope.
std::vector<std::string> g_calls;
// Answer of the spy's last operation; it decides which music state scenes such as 190 to 192 ask
// for.
bool g_success = true;
int g_group_vol = 90;

void log(const std::string& s) { g_calls.push_back(s); }
std::string num(const char* what, long v) { return std::string(what) + " " + std::to_string(v); }

// Filled by position, so the entries must stay in the order of the members of SoundextOps. Refresh
// returns 7 so that a test can recognise the value when soundext_Trigger_Frame passes it on.
const SoundextOps kSpy = {
    [] { log("start"); return int32_t(0); },
    []() -> void* { log("stop"); return nullptr; },
    [] { log("refresh"); return int32_t(7); },
    [](int16_t v) { log(num("state", v)); return v; },
    [](int16_t v) { log(num("sequence", v)); return v; },
    [](int16_t v) { log(num("cue", v)); return v; },
    [] { log("pause"); return 0; },
    [] { log("resume"); return 0; },
    [](int32_t g, int32_t v) {
        log(num("group", g) + num(" vol", v));
        // Hands back the previous volume, as the pause action needs it: pausing sets 0 and gets
        // 90, and resuming sets 90 again.
        int old = g_group_vol;
        g_group_vol = v;
        return old;
    },
    [](uintptr_t, int32_t p) { log(num("music", p)); return 0; },
    [](uintptr_t, int32_t p) { log(num("sfx", p)); return 0; },
    [](uintptr_t, int32_t p) { log(num("voice", p)); return 0; },
    [](uintptr_t) { log("stop sound"); return 0; },
    [](uintptr_t, int32_t p, int32_t v) { log(num("param", p) + num("", v)); return 0; },
    [](uintptr_t, int32_t p, int32_t t, int32_t n) { log(num("fade", p) + num("", t) + num("", n)); return 0; },
    [] { log("wave pause"); },
    [] { log("wave resume"); },
    [] { return g_success; },
};

using Calls = std::vector<std::string>;

class FrontendSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The resource module and the sound library are opened on top of the host, and TearDown
        // closes them in the reverse order.
        ASSERT_TRUE(host.install());
        xres_Create_Resource_Module();
        xsound_Open_Sound();
        RxaBuilder sfx;
        for (const char* n : {"door-1", "door-1a", "door-1b", "door-1c", "button-1"})
            sfx.add("VOIC", n, std::vector<uint8_t>(16, 3));
        host.add_file(0, "resource/veksfx.rxa", sfx.build());
        RxaBuilder speech;
        speech.add("VOIC", "reg1", std::vector<uint8_t>(16, 4));
        host.add_file(0, "resource/vekspch.rxa", speech.build());
        VekAudio_Configure(nullptr);
        soundext_Reset();
        soundext_Set_Ops(&kSpy);
        // Cleared after the reset and the change of operations, so a test sees only calls it
        // caused itself.
        g_calls.clear();
        g_success = true;
        g_group_vol = 90;
    }
    void TearDown() override
    {
        // Closing an active script may still log through kSpy, which is why the log is emptied at
        // the end of TearDown.
        soundext_Close_Post_Ozmel();
        soundext_Reset();
        xsound_Purge_All_Sounds();
        xsound_Close_Sound();
        xres_Destroy_Resource_Module();
        VekAudio_Configure(nullptr);
        g_calls.clear();
    }
    // Returns the log and empties it, so each comparison covers just the calls since the last one.
    Calls take()
    {
        Calls c = g_calls;
        g_calls.clear();
        return c;
    }
    FakeHost host;
};

TEST_F(FrontendSound, TriggerTableShape)
{
    // The table ends with a row that starts with -1, followed by a row of zeros.
    EXPECT_EQ(sound_scene_list_gbl[SOUNDEXT_TRIGGER_ROWS][0], -1);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(sound_scene_list_gbl[SOUNDEXT_TRIGGER_ROWS + 1][k], 0);
    // Each scene's rows are one run.
    std::set<int> seen;
    // A scene is later described by a single start and stop pair, so its rows must be adjacent.
    // Rows equal to their predecessor are skipped; a scene that comes back after another one fails
    // the insert.
    for (int i = 0; i < SOUNDEXT_TRIGGER_ROWS; ++i) {
        int s = sound_scene_list_gbl[i][0];
        if (i > 0 && sound_scene_list_gbl[i - 1][0] == s)
            continue;
        EXPECT_TRUE(seen.insert(s).second) << s;
    }
    EXPECT_EQ(seen.size(), 101u);
    soundext_Open_Post_Ozmel(1);
    int16_t start, stop;
    soundext_Open_Sound_Scene(740);
    soundext_Get_Scene_Rows(&start, &stop);
    // The range is half open: stop is one past the last row, so scene 740 has four rows and its
    // last one is at stop - 1.
    EXPECT_EQ(stop - start, 4);
    EXPECT_EQ(sound_scene_list_gbl[stop - 1][2], 542);
    soundext_Open_Sound_Scene(999);
    soundext_Get_Scene_Rows(&start, &stop);
    // A scene that is not in the table gives -1 for both ends, not an empty range at some row.
    EXPECT_EQ(start, -1);
    EXPECT_EQ(stop, -1);
}

TEST_F(FrontendSound, PreparingScenes)
{
    soundext_Open_Post_Ozmel(1);
    ASSERT_EQ(soundext_Is_Script_Active(), 1);
    EXPECT_EQ(take(), Calls{"start"});
    // The order of calls counts: scene 120 sets its sequence before its state, scene 110 the other
    // way round. Scene 191 asks for state 18 after a success and 21 otherwise. Rows bound to a
    // frame are left out, so scene 100 gives nothing here but fires at frame 0 in the next test.
    struct Case {
        int scene;
        bool success;
        Calls want;
    } cases[] = {
        {191, true, {"state 18", "sequence 0"}},
        {191, false, {"state 21", "sequence 0"}},
        {190, false, {"state 20", "sequence 0"}},
        {192, false, {"state 22", "sequence 0"}},
        {183, false, {"state 15", "sequence 0"}},
        {120, true, {"sequence 2", "state 5"}},
        {110, true, {"state 2", "sequence 0"}},
        {570, true, {"sequence 21", "cue 0"}},
        {8, true, {"cue 3"}},
        {6, true, {}},    // every row fires on a frame
        {100, true, {}},
        {999, true, {}},
    };
    for (const Case& c : cases) {
        g_success = c.success;
        soundext_Prep_Sound_Scene(int16_t(c.scene));
        EXPECT_EQ(take(), c.want) << c.scene << " " << c.success;
    }
    // Closing a scene prepares the next one.
    soundext_Close_Sound_Scene(100, 110);
    // The second argument is the scene to come: the calls are those listed for 110, and 100 adds
    // none.
    EXPECT_EQ(take(), (Calls{"state 2", "sequence 0"}));
}

TEST_F(FrontendSound, FrameTriggers)
{
    soundext_Open_Post_Ozmel(1);
    take();
    // A trigger fires on its exact frame: 60 gives cue 16 in scene 80 and 59 gives none. The
    // refresh comes last and also runs for a scene without rows.
    struct Case {
        int scene, frame;
        Calls want;
    } cases[] = {
        {80, 60, {"cue 16", "refresh"}},
        {80, 140, {"cue 17", "refresh"}},
        {80, 190, {"cue 18", "refresh"}},
        {80, 59, {"refresh"}},
        {6, 0, {"sequence 1", "cue 0", "state 1", "refresh"}},
        {100, 0, {"state 1", "sequence 0", "refresh"}},
        {999, 0, {"refresh"}},
    };
    for (const Case& c : cases) {
        soundext_Open_Sound_Scene(int16_t(c.scene));
        EXPECT_EQ(soundext_Trigger_Frame(c.frame), 7);
        EXPECT_EQ(take(), c.want) << c.scene << "@" << c.frame;
    }
}

TEST_F(FrontendSound, InactiveScriptChangesNoMusic)
{
    // Two ways to leave the script inactive: opening with 0 under music source 0, and opening with
    // 1 under music source 1.
    for (int source : {0, 1}) {
        VekAudioConfig cfg = {};
        cfg.music_source = uint32_t(source);
        VekAudio_Configure(&cfg);
        soundext_Open_Post_Ozmel(source == 0 ? 0 : 1);
        EXPECT_EQ(soundext_Is_Script_Active(), 0);
        soundext_Open_Sound_Scene(80);
        soundext_Prep_Sound_Scene(191);
        soundext_Close_Sound_Scene(80, 110);
        int16_t start, stop;
        soundext_Get_Scene_Rows(&start, &stop);
        // Scene 80 has triggers, but with no active script opening it selects no rows.
        EXPECT_EQ(start, -1);
        EXPECT_EQ(take(), Calls{});
        soundext_Close_Post_Ozmel();
        EXPECT_EQ(take(), Calls{}) << "no script to stop";
    }
}

TEST_F(FrontendSound, SoundActions)
{
    for (int source : {0, 1}) {
        VekAudioConfig cfg = {};
        cfg.music_source = uint32_t(source);
        VekAudio_Configure(&cfg);
        g_group_vol = 90;
        // Pausing stops the music before group 0 goes silent, and resuming puts the volume back
        // before the music restarts. With source 1 the wave calls enclose this: first on pause,
        // last on resume.
        soundext_Action_Ozmel(1, nullptr, 0, 0);
        Calls pause = {"pause", "group 0 vol 0"};
        if (source == 1)
            pause.insert(pause.begin(), "wave pause");
        EXPECT_EQ(take(), pause);
        soundext_Action_Ozmel(2, nullptr, 0, 0);
        Calls resume = {"group 0 vol 90", "resume"};
        if (source == 1)
            resume.push_back("wave resume");
        EXPECT_EQ(take(), resume);
    }
    RavikSound* s = xsound_Alloc_Sound(0, 0, 0);
    // Actions 3, 4 and 5 start the sound as music, effect and voice. Actions 7 and 9 set a
    // parameter at once, 8 and 10 fade it with the last argument as the time; 11 and 0 must log
    // nothing.
    soundext_Action_Ozmel(3, s, 0, 0);
    soundext_Action_Ozmel(4, s, 0, 0);
    soundext_Action_Ozmel(5, s, 0, 0);
    soundext_Action_Ozmel(6, s, 0, 0);
    soundext_Action_Ozmel(7, s, 100, 0);
    soundext_Action_Ozmel(8, s, 20, 30);
    soundext_Action_Ozmel(9, s, -64, 0);
    soundext_Action_Ozmel(10, s, 64, 5);
    soundext_Action_Ozmel(11, s, 1, 1);
    soundext_Action_Ozmel(0, s, 1, 1);
    EXPECT_EQ(take(), (Calls{"music 0", "sfx 0", "voice 0", "stop sound", "param 1536 100", "fade 1536 20 30",
                             "param 1792 -64", "fade 1792 64 5"}));
    // Here 0 pauses and 1 resumes, without the group volume calls that actions 1 and 2 make.
    soundext_compact_Sound(0);
    soundext_compact_Sound(1);
    EXPECT_EQ(take(), (Calls{"pause", "resume"}));
    xsound_Free_Sound(s);
}

TEST_F(FrontendSound, EffectsAndSpeech)
{
    soundext_Open_Post_Ozmel(0);
    std::set<std::string> doors;
    // Effect 1 picks among four recordings. The fixed seed makes the run repeatable with a given C
    // library, and forty plays leave ample room for all four to turn up.
    srand(52);
    for (int i = 0; i < 40; ++i) {
        RavikSound* s = soundext_Play_SFX(1, 0);
        ASSERT_NE(s, nullptr);
        // The length is bounded by 8, so a name that fills its field needs no terminator.
        doors.insert(std::string(s->name, strnlen(s->name, 8)));
    }
    EXPECT_EQ(doors, (std::set<std::string>{"door-1", "door-1a", "door-1b", "door-1c"}));
    take();
    RavikSound* b = soundext_Play_SFX(11, 70);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(xsound_Is_Sound_Keep(b));
    EXPECT_EQ(take(), (Calls{"sfx 0", "param 1536 70"}));
    EXPECT_EQ(soundext_Play_SFX(12, 0), nullptr) << "not in the containers";
    EXPECT_EQ(soundext_Play_SFX(0, 0), nullptr);
    EXPECT_EQ(soundext_Play_SFX(20, 0), nullptr);
    EXPECT_EQ(soundext_Play_SFX(255, 0), nullptr);
    // Only effect 11 is loaded, so of these four calls just the stop and the fade for 11 reach the
    // log.
    soundext_Stop_SFX(11);
    soundext_Stop_SFX(12);
    soundext_Fade_SFX(11, 10, 4);
    soundext_Fade_SFX(0, 10, 4);
    EXPECT_EQ(take(), (Calls{"stop sound", "fade 1536 10 4"}));
    // Speech 1 is found as "reg1" in the speech container. Numbers 0 and 2 find nothing, return 0
    // and start no voice.
    EXPECT_EQ(soundext_Play_Speech(1), 1);
    EXPECT_EQ(take(), (Calls{"voice 0", "param 1280 4"}));
    EXPECT_EQ(soundext_Play_Speech(0), 0);
    EXPECT_EQ(soundext_Play_Speech(2), 0);
    EXPECT_EQ(take(), Calls{});
    // A flight next stops every digital sound; a room next does not.
    soundext_Close_Sound_Scene(120, 130);
    EXPECT_EQ(take(), Calls{});
    soundext_Close_Sound_Scene(120, 3);
    Calls stops = take();
    // The exact number depends on how many sounds are loaded by then, so the test asks for at
    // least two and for nothing but stops.
    EXPECT_GE(stops.size(), 2u);
    for (const std::string& c : stops)
        EXPECT_EQ(c, "stop sound");
}

} // namespace
