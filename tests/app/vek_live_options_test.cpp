/*
 * Tests the live option modules for flight, audio, mouse, in-flight, launch and video settings
 * through their public calls. A test configures a module with a starting value, changes it through
 * Set, and checks what Get, Flush or the restart query then report. Where a module takes
 * callbacks, fakes stand in for them and record their calls in one shared global, which the
 * fixture resets while shutting down the modules around each test. The in-flight tests work
 * differently: they go through real storage on a temporary directory and compare the bytes of the
 * options file.
 */
#include "app/vek_live_options.h"

#include "app/vek_runtime.h"
#include "app/vek_video_options.h"
#include "game/flight/vek_flight_switches.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "services/vek_storage.h"
#include "support/rename_failure.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// What the fake callbacks saw, and what they answer.
struct Calls {
    // Counts calls whether or not they succeed, so a refused persist followed by a good one counts
    // as 2.
    int applies = 0;
    int persists = 0;
    // Both answers start as success; a test switches one off to see how the module treats a
    // refusal.
    bool apply_ok = true;
    bool persist_ok = true;
    // Written by both fakes, so it holds the context of whichever ran last.
    VekAppConfig* context = nullptr;
};
// Global because the modules take plain function pointers, which leave the fakes no other place to
// keep per-test state.
Calls s_calls;

// A template so that one body matches the callback signature of each options type, int32_t for
// audio included. The two value pointers are ignored: the tests read results back through Get
// instead.
template <typename T>
bool fake_apply(const T*, const T*, VekAppConfig* context, char* message, size_t size)
{
    ++s_calls.applies;
    s_calls.context = context;
    // Text is written only on refusal, and the tests then look for it in their own buffer, which
    // proves that the module hands the callback's reason through to its caller.
    if (!s_calls.apply_ok) snprintf(message, size, "apply refused");
    return s_calls.apply_ok;
}

// Takes a single value where the apply fake takes two. The launch module is given only this one,
// as its Configure has no apply parameter.
template <typename T>
bool fake_persist(const T*, VekAppConfig* context, char* message, size_t size)
{
    ++s_calls.persists;
    s_calls.context = context;
    if (!s_calls.persist_ok) snprintf(message, size, "persist refused");
    return s_calls.persist_ok;
}

// A valid video setup that normalising leaves unchanged: atlas 4096, one MSAA sample, sharpness
// and shutter within range. Table rows with an empty expectation depend on that. Fields not named
// here stay zero, among them fullscreen, starfield_style and paper_white_nits.
VekVideoOptions shipped_video()
{
    VekVideoOptions v{};
    v.sdr_content_gamma = VEK_GAMMA_2_2;
    v.paper_white_auto = 1;
    v.ssao_quality = 1;
    v.shadows_enabled = 1;
    v.shadow_atlas_size = 4096;
    v.temporal_mode = VEK_TEMPORAL_QUALITY;
    v.sharpness = 0.3f;
    v.motion_blur_quality = 1;
    v.shutter = 0.5f;
    v.msaa_samples = 1;
    return v;
}

// A recognisable non-null address, not a real object. The fakes store it and the tests compare it,
// but neither may dereference it.
VekAppConfig* const kContext = reinterpret_cast<VekAppConfig*>(0x1234);

// The modules are reached through free functions and keep their state between calls, so a test
// that left one configured would affect the next. Hence the shutdown on both sides of each test.
class VekLiveOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_calls = Calls{};
        // Needed for the test that expects unconfigured modules, whatever ran earlier in the same
        // process.
        shutdown_all();
    }
    // Runs even when a failed ASSERT leaves the test body early, so the tests need no cleanup of
    // their own for these modules.
    void TearDown() override { shutdown_all(); }
    static void shutdown_all()
    {
        VekFlightOptions_Shutdown();
        VekAudioOptions_Shutdown();
        VekMouseOptions_Shutdown();
        VekInflightSettings_Shutdown();
        VekLaunchOptions_Shutdown();
        VekVideoOptions_Shutdown();
    }
    // Passed to the modules with its size. GoogleTest builds a new fixture object for each test,
    // so the text starts empty, but within a test it keeps the last message written.
    char message[128] = "";
};

TEST_F(VekLiveOptionsTest, FlightOptionsApplyOnceAndPersistOnlyWhatDiffers)
{
    // This becomes both the current value and the saved one that Flush compares with.
    const VekLiveFlightOptions initial = {0, 1, 0, 1, 70};
    ASSERT_TRUE(VekFlightOptions_Configure(&initial, fake_apply<VekLiveFlightOptions>,
                                           fake_persist<VekLiveFlightOptions>, kContext));
    VekLiveFlightOptions v = initial;
    v.engine_sound_volume_percent = 40;
    EXPECT_TRUE(VekFlightOptions_Set(&v, message, sizeof(message)));
    // The same value again succeeds without reaching the callback, so the apply count stays at 1.
    EXPECT_TRUE(VekFlightOptions_Set(&v, message, sizeof(message)));
    EXPECT_EQ(s_calls.applies, 1);
    EXPECT_EQ(s_calls.context, kContext);
    VekLiveFlightOptions got{};
    VekFlightOptions_Get(&got);
    EXPECT_EQ(got.engine_sound_volume_percent, 40);

    // Back to the saved value: nothing to flush.
    EXPECT_TRUE(VekFlightOptions_Set(&initial, message, sizeof(message)));
    // Going back to the saved value is still a change from the current one (volume 40 to 70), so
    // it is applied, though there is nothing left to save.
    EXPECT_EQ(s_calls.applies, 2);
    EXPECT_TRUE(VekFlightOptions_Flush(message, sizeof(message)));
    EXPECT_EQ(s_calls.persists, 0);

    // A failed persist keeps the change pending; the next flush tries again.
    EXPECT_TRUE(VekFlightOptions_Set(&v, message, sizeof(message)));
    s_calls.persist_ok = false;
    EXPECT_FALSE(VekFlightOptions_Flush(message, sizeof(message)));
    EXPECT_STREQ(message, "persist refused");
    s_calls.persist_ok = true;
    EXPECT_TRUE(VekFlightOptions_Flush(message, sizeof(message)));
    // A third flush with nothing pending. The total of 2 persists is the refused attempt plus the
    // retry; this call adds none.
    EXPECT_TRUE(VekFlightOptions_Flush(message, sizeof(message)));
    EXPECT_EQ(s_calls.persists, 2);

    // A failed apply keeps the current value.
    s_calls.apply_ok = false;
    // The value must differ from the current one here, or Set would return success without calling
    // the refusing apply.
    v.update_rate = 2;
    EXPECT_FALSE(VekFlightOptions_Set(&v, message, sizeof(message)));
    EXPECT_STREQ(message, "apply refused");
    VekFlightOptions_Get(&got);
    // Still the 0 from the initial value: the new value becomes current only once apply has
    // accepted it.
    EXPECT_EQ(got.update_rate, 0);
}

TEST_F(VekLiveOptionsTest, ChecksOfEachModule)
{
    const VekLiveFlightOptions flight = {0, 0, 0, 0, 0};
    ASSERT_TRUE(VekFlightOptions_Configure(&flight, fake_apply<VekLiveFlightOptions>,
                                           fake_persist<VekLiveFlightOptions>, nullptr));
    // Each value breaks one field and leaves the rest at 0, so the refusal can come only from that
    // field: 2 in the second, 3 and -1 in the third, 101 in the fifth.
    for (VekLiveFlightOptions bad : {VekLiveFlightOptions{0, 2, 0, 0, 0}, VekLiveFlightOptions{0, 0, 3, 0, 0},
                                     VekLiveFlightOptions{0, 0, -1, 0, 0}, VekLiveFlightOptions{0, 0, 0, 0, 101}}) {
        EXPECT_FALSE(VekFlightOptions_Set(&bad, message, sizeof(message)));
        EXPECT_STREQ(message, "invalid live flight settings");
    }
    // The highest accepted values, one step below the refused ones: 1 for the second field, 2 for
    // the third and 100 for the fifth. This pins the limits from both sides.
    const VekLiveFlightOptions edge = {1, 1, 2, 1, 100};
    EXPECT_TRUE(VekFlightOptions_Set(&edge, message, sizeof(message)));
    EXPECT_FALSE(VekFlightOptions_Set(nullptr, message, sizeof(message)));

    const int32_t ducking = 35;
    ASSERT_TRUE(VekAudioOptions_Configure(&ducking, fake_apply<int32_t>, fake_persist<int32_t>, nullptr));
    // One step outside each end of the range 0 to 100; the top value itself is accepted just
    // below.
    for (int32_t bad : {101, -1}) EXPECT_FALSE(VekAudioOptions_Set(&bad, message, sizeof(message)));
    const int32_t top = 100;
    EXPECT_TRUE(VekAudioOptions_Set(&top, message, sizeof(message)));
    const int32_t bad = 101;
    // Configure applies the same range check to its starting value as Set does to a new one.
    EXPECT_FALSE(VekAudioOptions_Configure(&bad, fake_apply<int32_t>, fake_persist<int32_t>, nullptr));

    const VekMouseFlightOptions mouse = {1, VEK_MOUSE_FLIGHT_CLASSIC, 5, 1};
    ASSERT_TRUE(VekMouseOptions_Configure(&mouse, fake_apply<VekMouseFlightOptions>,
                                          fake_persist<VekMouseFlightOptions>, nullptr));
    // The first value breaks the second field with 2, the other breaks the third with 10; the
    // remaining fields match the valid setup above.
    for (VekMouseFlightOptions m : {VekMouseFlightOptions{1, 2, 5, 1}, VekMouseFlightOptions{1, 0, 10, 1}}) {
        EXPECT_FALSE(VekMouseOptions_Set(&m, message, sizeof(message)));
        EXPECT_STREQ(message, "invalid mouse settings");
    }
    // Required callbacks.
    EXPECT_FALSE(VekMouseOptions_Configure(&mouse, nullptr, fake_persist<VekMouseFlightOptions>, nullptr));
    // The value is valid and was configured a moment ago, yet Set refuses it: a failed Configure
    // leaves the module unconfigured rather than falling back to the earlier setup.
    EXPECT_FALSE(VekMouseOptions_Set(&mouse, message, sizeof(message)));
    EXPECT_FALSE(VekFlightOptions_Configure(&flight, fake_apply<VekLiveFlightOptions>, nullptr, nullptr));
}

TEST_F(VekLiveOptionsTest, AModuleThatIsNotConfiguredIgnoresEveryCall)
{
    // The sevens are markers. If Get wrote anything to the output of an unconfigured module, even
    // zeros, the 7 would be gone.
    VekLiveFlightOptions flight = {7, 7, 7, 7, 7};
    VekFlightOptions_Get(&flight);
    EXPECT_EQ(flight.update_rate, 7);
    const VekLiveFlightOptions v = {0, 0, 0, 0, 0};
    EXPECT_FALSE(VekFlightOptions_Set(&v, message, sizeof(message)));
    // Flush reports success where Set reports failure: with no configuration nothing is pending,
    // so there is nothing that could fail to be saved.
    EXPECT_TRUE(VekFlightOptions_Flush(message, sizeof(message)));
    int32_t ducking = 9;
    VekAudioOptions_Get(&ducking);
    EXPECT_EQ(ducking, 9);
    VekInflightSettings s{};
    EXPECT_FALSE(VekInflightSettings_Set(&s, message, sizeof(message)));
    EXPECT_TRUE(VekInflightSettings_Flush(message, sizeof(message)));
    VekLaunchOptions launch{};
    launch.midi_backend = 1;
    EXPECT_FALSE(VekLaunchOptions_Set(&launch));
    EXPECT_FALSE(VekLaunchOptions_RestartRequired());
    VekVideoOptions video = shipped_video();
    EXPECT_FALSE(VekVideoOptions_Set(&video, message, sizeof(message)));
    EXPECT_FALSE(VekVideoOptions_RestoreDefaults(message, sizeof(message)));
    EXPECT_TRUE(VekVideoOptions_Flush(message, sizeof(message)));
    // One sum covers both counters, since neither can go below zero.
    EXPECT_EQ(s_calls.applies + s_calls.persists, 0);
}

// The launch setup the restart tests start from, with FluidSynth as the chosen back end and its
// SoundFont named. Value initialisation zeroes the rest, including the bytes behind each string,
// which the memcmp further down relies on.
VekLaunchOptions launch_options()
{
    VekLaunchOptions o{};
    strcpy(o.vek95_path, "/g/95");
    strcpy(o.soundfont_file, "sf.sf2");
    o.flight_edition = VEK_EDITION_VEK98;
    o.midi_backend = VEK_MIDI_FLUIDSYNTH;
    return o;
}

// Of the music engine's back ends only the one the music plays counts: its SoundFont
// or ROM folder needs a restart, the others' files and a back end chosen under CD
// music do not, and a choice put back as it was (with a folder typed meanwhile for
// the synthesiser tried) leaves nothing pending.
TEST_F(VekLiveOptionsTest, TheRestartCountsOnlyWhatTheMusicPlays)
{
    // One row: start adjusts the setup the module is configured with, change edits a copy for Set,
    // and restart is the expected answer. The lambdas capture nothing, so they convert to these
    // plain function pointers.
    struct Case {
        const char* name;
        void (*start)(VekLaunchOptions&);
        void (*change)(VekLaunchOptions&);
        bool restart;
    };
    const auto sc55 = [](VekLaunchOptions& o) {
        o.midi_backend = VEK_MIDI_SC55;
        strcpy(o.sc55_rom_directory, "/roms");
    };
    // Leaves the back end at FluidSynth, so the SoundFont row under CD music changes the file of
    // the selected back end and still expects no restart.
    const auto cd = [](VekLaunchOptions& o) { o.music_source = VEK_MUSIC_VEK98_CD; };
    const auto opl3 = [](VekLaunchOptions& o) { o.midi_backend = VEK_MIDI_FM4_OPL3; };
    // The rows pair the same edit with different starting points. A new SoundFont is ignored under
    // the SC-55, OPL3 and CD music alike, while the ROM folder counts when the SC-55 is selected
    // at the start but not when OPL3 is. The game path counts even under CD music.
    const Case cases[] = {
        {"sc55 folder of the sc55", sc55, [](VekLaunchOptions& o) { strcpy(o.sc55_rom_directory, "/other"); }, true},
        {"soundfont under the sc55", sc55, [](VekLaunchOptions& o) { strcpy(o.soundfont_file, "b.sf2"); }, false},
        {"sc55 tried with a folder, opl3 again", opl3,
         [](VekLaunchOptions& o) { strcpy(o.sc55_rom_directory, "/typed"); }, false},
        {"soundfont under opl3", opl3, [](VekLaunchOptions& o) { strcpy(o.soundfont_file, "b.sf2"); }, false},
        {"opl3 to sc55", opl3, [](VekLaunchOptions& o) { o.midi_backend = VEK_MIDI_SC55; }, true},
        {"back end under CD music", cd, [](VekLaunchOptions& o) { o.midi_backend = VEK_MIDI_SC55; }, false},
        {"soundfont under CD music", cd, [](VekLaunchOptions& o) { strcpy(o.soundfont_file, "b.sf2"); }, false},
        {"CD music to the engine", cd, [](VekLaunchOptions& o) { o.music_source = VEK_MUSIC_OZMEL; }, true},
        {"vek95 path under CD music", cd, [](VekLaunchOptions& o) { strcpy(o.vek95_path, "/g/other"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VekLaunchOptions initial = launch_options();
        c.start(initial);
        // Drops the previous row's setup, so the restart answer is measured against this row's
        // starting value.
        VekLaunchOptions_Shutdown();
        ASSERT_TRUE(VekLaunchOptions_Configure(&initial, fake_persist<VekLaunchOptions>, kContext));
        VekLaunchOptions o = initial;
        c.change(o);
        ASSERT_TRUE(VekLaunchOptions_Set(&o));
        EXPECT_EQ(VekLaunchOptions_RestartRequired(), c.restart);
        // A pending change all the same: Close writes it.
        VekLaunchOptions now{};
        VekLaunchOptions_Get(&now);
        // A byte comparison also covers what lies behind each string's end. It holds because the
        // shorter names leave no residue: "b.sf2" over "sf.sf2" puts its terminator on the old
        // final "2", and zeros follow.
        EXPECT_EQ(memcmp(&now, &o, sizeof(o)), 0);
    }
}

TEST_F(VekLiveOptionsTest, LaunchOptionsRestartRules)
{
    // Unlike the test above, the module is configured once, and each row is undone by setting this
    // value again.
    const VekLaunchOptions initial = launch_options();
    ASSERT_TRUE(VekLaunchOptions_Configure(&initial, fake_persist<VekLaunchOptions>, kContext));
    struct Case {
        const char* name;
        void (*change)(VekLaunchOptions&);
        bool restart;
    };
    // FluidSynth is the selected back end here, so the SoundFont row expects a restart while the
    // SC-55 folder row does not. The flight edition may change freely, but the frontend edition
    // may not.
    const Case cases[] = {
        {"flight edition only", [](VekLaunchOptions& o) { o.flight_edition = VEK_EDITION_VEK95; }, false},
        {"vek98 path", [](VekLaunchOptions& o) { strcpy(o.vek98_path, "/g/98"); }, true},
        {"soundfont", [](VekLaunchOptions& o) { strcpy(o.soundfont_file, "other.sf2"); }, true},
        // The folder of a synthesiser that is not chosen.
        {"sc55 folder", [](VekLaunchOptions& o) { strcpy(o.sc55_rom_directory, "/r"); }, false},
        {"frontend edition", [](VekLaunchOptions& o) { o.frontend_edition = VEK_EDITION_VEK98; }, true},
        {"model source", [](VekLaunchOptions& o) { o.model_source = VEK_MODELS_REMASTERED; }, true},
        {"midi backend", [](VekLaunchOptions& o) { o.midi_backend = VEK_MIDI_FM4_OPL3; }, true},
        {"sb16 filter", [](VekLaunchOptions& o) { o.sb16_filter = 1; }, true},
        {"music source", [](VekLaunchOptions& o) { o.music_source = VEK_MUSIC_VEK98_CD; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VekLaunchOptions o = initial;
        c.change(o);
        ASSERT_TRUE(VekLaunchOptions_Set(&o));
        EXPECT_EQ(VekLaunchOptions_RestartRequired(), c.restart);
        ASSERT_TRUE(VekLaunchOptions_Set(&initial));
        // The answer is worked out from the current difference, not latched: undoing the change
        // withdraws the restart.
        EXPECT_FALSE(VekLaunchOptions_RestartRequired());
    }
    // A change is saved, and a restart is still required afterwards.
    VekLaunchOptions o = initial;
    o.midi_backend = VEK_MIDI_SC55;
    ASSERT_TRUE(VekLaunchOptions_Set(&o));
    ASSERT_TRUE(VekLaunchOptions_Flush(message, sizeof(message)));
    EXPECT_EQ(s_calls.persists, 1);
    EXPECT_EQ(s_calls.context, kContext);
    // Saving does not clear the restart, because it is judged against the configured value and not
    // against the one last written. A flush therefore moves the saved state but not this baseline.
    EXPECT_TRUE(VekLaunchOptions_RestartRequired());
    ASSERT_TRUE(VekLaunchOptions_Flush(message, sizeof(message)));
    EXPECT_EQ(s_calls.persists, 1);

    // Bytes after a path's end do not count as a change.
    VekLaunchOptions same = o;
    // Sets the last byte of the path buffer, far behind the terminator of "/g/95". The text is the
    // same, so the flush finds nothing to save and the count stays at 1.
    same.vek95_path[sizeof(same.vek95_path) - 1] = 'x';
    ASSERT_TRUE(VekLaunchOptions_Set(&same));
    EXPECT_TRUE(VekLaunchOptions_Flush(message, sizeof(message)));
    EXPECT_EQ(s_calls.persists, 1);

    // The unary plus turns each lambda into a function pointer, giving the braced list a single
    // element type. The first entry fills a path to its last byte, leaving no terminator; the
    // others put one selector outside its range, such as 0 and 4 for the back end.
    for (void (*bad)(VekLaunchOptions&) :
         {+[](VekLaunchOptions& b) { memset(b.vek98_path, 'a', sizeof(b.vek98_path)); },
          +[](VekLaunchOptions& b) { b.flight_edition = 2; }, +[](VekLaunchOptions& b) { b.midi_backend = 0; },
          +[](VekLaunchOptions& b) { b.midi_backend = 4; }, +[](VekLaunchOptions& b) { b.music_source = 2; },
          +[](VekLaunchOptions& b) { b.model_source = -1; }}) {
        VekLaunchOptions b = initial;
        bad(b);
        EXPECT_FALSE(VekLaunchOptions_Set(&b));
    }
    VekLaunchOptions got{};
    VekLaunchOptions_Get(&got);
    // The refused values left the accepted SC-55 choice in place.
    EXPECT_EQ(got.midi_backend, VEK_MIDI_SC55);
}

// --- In-flight settings over the options file ---------------------------------------------------

TEST_F(VekLiveOptionsTest, InflightSettingsStoreAndWriteTheOptionsFile)
{
    // Real files are used here: the directory backs the VFS, the VFS is handed to storage, and the
    // options are saved through that. The setup has to follow this order.
    VekTempDir tmp;
    NimbraVfs* vfs = VekVfs_CreateRoots(tmp);
    ASSERT_NE(vfs, nullptr);
    VekRuntimeConfig runtime{};
    runtime.app_vfs = vfs;
    VekStorage_Init(&runtime);
    VekInflightOptions_Reset();
    maingameflag = 0;

    VekInflightSettings s{};
    // Starts from the values the options code holds after its reset, so the file written later is
    // the defaults plus the edits made here.
    VekInflightOptions_Get(&s);
    ASSERT_TRUE(VekInflightSettings_Configure(&s));
    s.music_volume = 3;
    ASSERT_TRUE(VekInflightSettings_Set(&s, message, sizeof(message)));
    // A separate copy takes the bad volume, so s stays valid for the flush and the later change.
    VekInflightSettings loud = s;
    loud.sound_volume = 17;
    EXPECT_FALSE(VekInflightSettings_Set(&loud, message, sizeof(message)));
    EXPECT_STREQ(message, "invalid in-flight options");
    // Set alone writes no file, whether it accepts or refuses; the file appears with the flush.
    EXPECT_FALSE(tmp.exists("user/options.cfg"));
    ASSERT_TRUE(VekInflightSettings_Flush(message, sizeof(message)));
    // The explicit length of 14 is needed because the data contains zero bytes, at which a string
    // built from the bare literal would stop.
    EXPECT_EQ(tmp.read("user/options.cfg"), std::string("\x01\x02\x03\x01\x01\x01\x01\x01\x01\x00\x00\x10\x03\x10", 14));

    s.speech_volume = 0;
    ASSERT_TRUE(VekInflightSettings_Set(&s, message, sizeof(message)));
    // Makes the save fail at its rename step. The change must stay pending, so that the flush
    // after the switch is turned off writes it.
    VekTestRename_Fail(true);
    EXPECT_FALSE(VekInflightSettings_Flush(message, sizeof(message)));
    // The reason follows, as far as the buffer holds it.
    EXPECT_EQ(std::string(message).rfind("could not save in-flight options (could not save '/", 0), 0u) << message;
    VekTestRename_Fail(false);
    ASSERT_TRUE(VekInflightSettings_Flush(message, sizeof(message)));
    // Only the last byte differs from the first file, 0x10 becoming 0x00 now that the speech
    // volume is 0.
    EXPECT_EQ(tmp.read("user/options.cfg"), std::string("\x01\x02\x03\x01\x01\x01\x01\x01\x01\x00\x00\x10\x03\x00", 14));

    // Teardown runs from the user down to the resource: storage was initialised with the VFS, so
    // it is shut down before the VFS is destroyed.
    VekInflightSettings_Shutdown();
    VekInflightOptions_Reset();
    VekStorage_Shutdown();
    NimbraVfs_Destroy(vfs);
}

// --- Video --------------------------------------------------------------------------------------

TEST_F(VekLiveOptionsTest, VideoNormalisationTable)
{
    // Both functions start from the shipped setup: change makes the input, expect makes the
    // result. An empty expect means that normalising leads back to the shipped values.
    struct Case {
        const char* name;
        void (*change)(VekVideoOptions&);
        void (*expect)(VekVideoOptions&);
    };
    // Out-of-range values are not all treated alike. Shutter and sharpness are clamped, 20 to 8
    // and 1.5 to 1, with NaN becoming 0. An unsupported atlas size falls back to 4096, so 16384 is
    // not cut to a nearest limit, and a temporal mode of -1 or 5 becomes native AA. In the last
    // row automatic paper white is on, so the 300 nits do not count.
    const Case cases[] = {
        {"msaa 4 turns temporal off", [](VekVideoOptions& v) { v.msaa_samples = 4; },
         [](VekVideoOptions& v) {
             v.msaa_samples = 4;
             // A second field changes as a consequence: multisampling above 1 and temporal modes
             // exclude each other, and MSAA wins. A count of 3 falls back to 1 and so leaves the
             // temporal mode alone.
             v.temporal_mode = VEK_TEMPORAL_OFF;
         }},
        {"msaa 3 becomes 1", [](VekVideoOptions& v) { v.msaa_samples = 3; }, [](VekVideoOptions&) {}},
        {"msaa 8 and 2 kept", [](VekVideoOptions& v) { v.msaa_samples = 8; },
         [](VekVideoOptions& v) {
             v.msaa_samples = 8;
             v.temporal_mode = VEK_TEMPORAL_OFF;
         }},
        {"atlas 3000", [](VekVideoOptions& v) { v.shadow_atlas_size = 3000; }, [](VekVideoOptions&) {}},
        {"atlas 1024 kept", [](VekVideoOptions& v) { v.shadow_atlas_size = 1024; },
         [](VekVideoOptions& v) { v.shadow_atlas_size = 1024; }},
        {"atlas 16384", [](VekVideoOptions& v) { v.shadow_atlas_size = 16384; }, [](VekVideoOptions&) {}},
        {"shutter 20", [](VekVideoOptions& v) { v.shutter = 20.0f; }, [](VekVideoOptions& v) { v.shutter = 8.0f; }},
        {"shutter nan", [](VekVideoOptions& v) { v.shutter = NAN; }, [](VekVideoOptions& v) { v.shutter = 0.0f; }},
        {"sharpness nan", [](VekVideoOptions& v) { v.sharpness = NAN; },
         [](VekVideoOptions& v) { v.sharpness = 0.0f; }},
        {"sharpness -0.5", [](VekVideoOptions& v) { v.sharpness = -0.5f; },
         [](VekVideoOptions& v) { v.sharpness = 0.0f; }},
        {"sharpness 1.5", [](VekVideoOptions& v) { v.sharpness = 1.5f; },
         [](VekVideoOptions& v) { v.sharpness = 1.0f; }},
        {"ssao -1 and 3", [](VekVideoOptions& v) {
             v.ssao_quality = -1;
             v.motion_blur_quality = 3;
         },
         [](VekVideoOptions& v) {
             // Clamped to the nearer end: -1 rises to 0 and 3 drops to 2.
             v.ssao_quality = 0;
             v.motion_blur_quality = 2;
         }},
        {"temporal 5", [](VekVideoOptions& v) { v.temporal_mode = 5; },
         [](VekVideoOptions& v) { v.temporal_mode = VEK_TEMPORAL_NATIVE_AA; }},
        {"temporal -1", [](VekVideoOptions& v) { v.temporal_mode = -1; },
         [](VekVideoOptions& v) { v.temporal_mode = VEK_TEMPORAL_NATIVE_AA; }},
        {"temporal 4 kept", [](VekVideoOptions& v) { v.temporal_mode = 4; },
         [](VekVideoOptions& v) { v.temporal_mode = 4; }},
        {"auto nits", [](VekVideoOptions& v) { v.paper_white_nits = 300.0f; }, [](VekVideoOptions&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VekVideoOptions v = shipped_video(), expected = shipped_video();
        c.change(v);
        c.expect(expected);
        VekVideoOptions_VideoOptionsNormalize(&v);
        EXPECT_TRUE(VekVideoOptions_VideoOptionsEqual(&v, &expected));
    }
}

TEST_F(VekLiveOptionsTest, VideoEqualityComparesEveryFieldAndNeverMatchesNan)
{
    const VekVideoOptions base = shipped_video();
    VekVideoOptions a = base;
    EXPECT_TRUE(VekVideoOptions_VideoOptionsEqual(&a, &base));
    a.starfield_style = 1;
    EXPECT_FALSE(VekVideoOptions_VideoOptionsEqual(&a, &base));
    a = base;
    a.fullscreen = 1;
    EXPECT_FALSE(VekVideoOptions_VideoOptionsEqual(&a, &base));
    a = base;
    a.sharpness = NAN;
    // Compares the object with itself, so a shortcut on equal addresses would fail here. Because
    // NaN never equals anything, options holding one would look changed at each comparison;
    // normalising first replaces it with 0.
    EXPECT_FALSE(VekVideoOptions_VideoOptionsEqual(&a, &a));
    EXPECT_FALSE(VekVideoOptions_VideoOptionsEqual(nullptr, &base));
}

TEST_F(VekLiveOptionsTest, VideoModuleNormalisesComparesAndRestores)
{
    VekVideoOptions defaults = shipped_video();
    defaults.msaa_samples = 3;  // normalised to 1 on configure
    VekVideoOptions initial = shipped_video();
    // Makes the starting value differ from the defaults, so that restoring them later is a real
    // change with something to save.
    initial.fullscreen = 1;
    ASSERT_TRUE(VekVideoOptions_Configure(&defaults, &initial, fake_apply<VekVideoOptions>,
                                          fake_persist<VekVideoOptions>, kContext));
    // Options that normalise to the current ones are no change.
    VekVideoOptions v = initial;
    // Normalising turns 3000 back into 4096, and the 77 nits do not count while automatic paper
    // white is on. Nothing is left that differs, so apply is not called.
    v.shadow_atlas_size = 3000;
    v.paper_white_nits = 77.0f;
    EXPECT_TRUE(VekVideoOptions_Set(&v, message, sizeof(message)));
    EXPECT_EQ(s_calls.applies, 0);

    v = initial;
    v.msaa_samples = 4;
    EXPECT_TRUE(VekVideoOptions_Set(&v, message, sizeof(message)));
    EXPECT_EQ(s_calls.applies, 1);
    VekVideoOptions got{};
    VekVideoOptions_Get(&got);
    // Get returns the normalised value, not the one passed in: asking for 4 samples has switched
    // the temporal mode off.
    EXPECT_EQ(got.temporal_mode, VEK_TEMPORAL_OFF);

    EXPECT_TRUE(VekVideoOptions_RestoreDefaults(message, sizeof(message)));
    EXPECT_EQ(s_calls.applies, 2);
    VekVideoOptions_Get(&got);
    EXPECT_EQ(got.msaa_samples, 1);
    EXPECT_EQ(got.fullscreen, 0);
    EXPECT_TRUE(VekVideoOptions_RestoreDefaults(message, sizeof(message)));
    // The defaults are already current, so the second restore succeeds without another apply.
    EXPECT_EQ(s_calls.applies, 2);
    EXPECT_TRUE(VekVideoOptions_Flush(message, sizeof(message)));
    // One write covers both changes made since Configure. It is due because the restored
    // fullscreen value of 0 differs from the configured 1.
    EXPECT_EQ(s_calls.persists, 1);
    EXPECT_EQ(s_calls.context, kContext);

    // Checks: gamma and starfield (unsigned), nits unless auto.
    const auto refused = [&](void (*change)(VekVideoOptions&)) {
        VekVideoOptions b = shipped_video();
        change(b);
        EXPECT_FALSE(VekVideoOptions_Set(&b, message, sizeof(message)));
        EXPECT_STREQ(message, "invalid video settings");
    };
    refused([](VekVideoOptions& b) { b.sdr_content_gamma = 3; });
    refused([](VekVideoOptions& b) { b.sdr_content_gamma = -1; });
    refused([](VekVideoOptions& b) { b.starfield_style = 3; });
    // Automatic mode has to be off for the nits to be checked: the shipped setup has 0 nits too
    // and is accepted because automatic mode is on.
    refused([](VekVideoOptions& b) {
        b.paper_white_auto = 0;
        b.paper_white_nits = 0.0f;
    });
    refused([](VekVideoOptions& b) {
        b.paper_white_auto = 0;
        b.paper_white_nits = INFINITY;
    });
    // The same invalid setup is tried first as the defaults and then as the initial value, as
    // Configure must check both.
    VekVideoOptions bad = shipped_video();
    bad.starfield_style = 3;
    EXPECT_FALSE(VekVideoOptions_Configure(&bad, &initial, fake_apply<VekVideoOptions>,
                                           fake_persist<VekVideoOptions>, nullptr));
    EXPECT_FALSE(VekVideoOptions_Configure(&defaults, &bad, fake_apply<VekVideoOptions>,
                                           fake_persist<VekVideoOptions>, nullptr));
}

} // namespace
