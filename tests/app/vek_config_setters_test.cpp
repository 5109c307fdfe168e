/*
 * Checks the setters that edit the user's part of the application configuration. A setter changes
 * the user document held in memory, the live settings follow from the shipped file with the user
 * document on top, and a separate save writes the document to user/config.yaml. The fixture owns a
 * temporary directory, a VFS over it and one config; a test loads first, runs setters, and
 * compares the document's YAML text, the live settings and the dirty flag. Video, mouse, flight
 * and audio values are stored only where they differ from the shipped ones, while launch options
 * and the keyboard, controller, shadow, SSAO and PBR sections are written whole. A refused change
 * must leave document, live settings and dirty flag as they were. The last tests follow the save
 * itself: exact float texts, files left untouched, deletion of an empty file, the size limit and a
 * failed rename.
 */
#include "app/vek_config_setters.h"

#include "app/support/config_tree.h"
#include "app/vek_controller_mapping.h"
#include "app/vek_input.h"
#include "app/vek_input_actions.h"
#include "platform/nimbra_config.h"
#include "platform/nimbra_input.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "support/comma_locale.h"
#include "support/rename_failure.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <string>

namespace {

// Gives a test a fresh directory, a VFS with the shipped files and a zeroed config, but loads
// nothing: a test calls load() itself, so it can swap the shipped YAML or supply a user file
// first.
class VekConfigSettersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The key mapping and the rename switch take no object to act on, so their state would
        // outlive a test. Both are reset here and again in TearDown.
        VekKeyboardMapping_Reset();
        VekTestRename_Fail(false);
        config = std::make_unique<VekAppConfig>();
        // The config starts as all zero bytes, so TearDown hands VekAppConfig_Destroy a defined
        // state even when a test stops before its load.
        memset(config.get(), 0, sizeof(*config));
        set_shipped(VekTestConfig_ShippedYaml());
    }
    void TearDown() override
    {
        VekTestRename_Fail(false);
        // The config goes before the VFS it was loaded through.
        VekAppConfig_Destroy(config.get());
        NimbraVfs_Destroy(vfs);
        VekKeyboardMapping_Reset();
    }
    // Writes the shipped YAML and the scene YAML, then replaces the VFS. A config that is already
    // loaded keeps its old shipped values until the next load(). On the first call vfs is still
    // null.
    void set_shipped(const std::string& shipped)
    {
        VekTestConfig_WriteResources(dir, shipped, VekTestConfig_SceneYaml());
        NimbraVfs_Destroy(vfs);
        vfs = VekTestConfig_CreateVfs(dir);
        // In a helper, a fatal assertion leaves only the helper; the calling test runs on with the
        // failure recorded.
        ASSERT_NE(vfs, nullptr);
    }
    // Loads with the given user file ("" for none).
    void load(const std::string& user = "")
    {
        // An empty string writes nothing and also removes nothing. A file left by an earlier
        // save() is therefore read again, which the tests that save and reload depend on.
        if (!user.empty()) dir.write("user/config.yaml", user);
        char message[VEK_CONFIG_MESSAGE_SIZE] = "";
        ASSERT_TRUE(VekAppConfig_Load(vfs, config.get(), message, sizeof(message))) << message;
    }
    // The user document as the save would write it.
    std::string yaml() const
    {
        // The serializer allocates the text and hands it over with a length; it is copied into a
        // string and released with the matching free function. On failure the error message is
        // returned, so a comparison with expected YAML fails and shows the reason.
        char* text = nullptr;
        size_t length = 0;
        NimbraConfigError error;
        if (!NimbraConfigFile_SerializeYaml(config->user_document, &text, &length, &error)) return error.message;
        std::string out(text, length);
        NimbraConfigFile_FreeSerialized(text);
        return out;
    }
    // "ok" or the setter's message.
    std::string run(const std::function<bool(char*, size_t)>& setter)
    {
        // Folding success and message into one string lets a test compare both at once, and a
        // failing check prints the setter's own words.
        char message[VEK_CONFIG_MESSAGE_SIZE] = "";
        return setter(message, sizeof(message)) ? "ok" : message;
    }
    std::string save() { return run([&](char* m, size_t n) { return VekAppConfig_Save(vfs, config.get(), m, n); }); }
    std::string set_video(const VekVideoOptions& v)
    {
        return run([&](char* m, size_t n) { return VekAppConfig_SetVideo(config.get(), &v, m, n); });
    }
    // Runs a setter that must fail and checks that it changed nothing.
    void expect_refused(const std::function<bool(char*, size_t)>& setter, const std::string& expected)
    {
        // The three things a setter may change are captured before the call: the document as text,
        // the live settings as a copy, and the dirty flag. The comparison is against the state at
        // this moment, so it also works after earlier successful changes in the same test.
        const std::string before = yaml();
        auto live = std::make_unique<VekConfigSettings>(config->live);
        const uint8_t dirty = config->dirty;
        EXPECT_EQ(run(setter), expected);
        EXPECT_EQ(yaml(), before);
        // Comparing the whole struct catches a partly applied change in a setting the test did not
        // think of.
        EXPECT_EQ(memcmp(live.get(), &config->live, sizeof(config->live)), 0);
        // A refused change must not make the next save write, nor cancel a change that was already
        // pending.
        EXPECT_EQ(config->dirty, dirty);
    }

    VekTempDir dir;
    // Owned by the fixture as a raw pointer: set_shipped() replaces it and TearDown destroys it.
    NimbraVfs* vfs = nullptr;
    std::unique_ptr<VekAppConfig> config;
};

// --- Video and mouse: stored by difference ------------------------------------------------------

struct VideoCase {
    // Shown by SCOPED_TRACE when the case fails.
    const char* name;
    // Edits a copy of the shipped video options, so a case names only what it changes.
    std::function<void(VekVideoOptions&)> change;
    const char* expected;  // the user YAML after the setter
};

// Runs one setter over a table of changes and compares the complete user document, so a key
// written without need fails as clearly as one left out.
TEST_F(VekConfigSettersTest, VideoKeysAreStoredOnlyWhereTheyDifferFromTheShippedValues)
{
    // Shipped: windowed, no HDR, gamma 2.2, paper white auto, SSAO 1, shadows PCF with
    // a 4096 atlas, temporal quality at 0.3 sharpness, motion blur 1 at 0.5, MSAA 1,
    // starfield auto.
    const VideoCase cases[] = {
        {"same as shipped", [](VekVideoOptions&) {}, "version: 6\n"},
        {"fullscreen", [](VekVideoOptions& v) { v.fullscreen = 1; }, "version: 6\nvideo:\n  fullscreen: true\n"},
        {"hdr and gamma 2.4",
         [](VekVideoOptions& v) {
             // The two changes land in one video section. The gamma is stored as quoted text,
             // \"2.4\", and not as a number.
             v.hdr = 1;
             v.sdr_content_gamma = VEK_GAMMA_2_4;
         },
         "version: 6\nvideo:\n  hdr: true\n  sdr_content_gamma: \"2.4\"\n"},
        {"srgb", [](VekVideoOptions& v) { v.sdr_content_gamma = VEK_GAMMA_SRGB; },
         "version: 6\nvideo:\n  sdr_content_gamma: \"srgb\"\n"},
        {"paper white 200 over auto",
         [](VekVideoOptions& v) {
             // Nits count only while auto is off, so both fields change together. The single key
             // paper_white_nits carries either a number or the word auto, and 200 comes out as
             // 2.0e+02 in the shortest float form.
             v.paper_white_auto = 0;
             v.paper_white_nits = 200.0f;
         },
         "version: 6\nvideo:\n  paper_white_nits: 2.0e+02\n"},
        {"ssao and shadows off",
         [](VekVideoOptions& v) {
             // shadows_enabled has no key of its own: 0 becomes mode \"off\" in the shadows
             // section. The atlas size is still stored, since 2048 differs from the shipped 4096
             // even with shadows off.
             v.ssao_quality = 2;
             v.shadows_enabled = 0;
             v.shadow_atlas_size = 2048;
         },
         "version: 6\nrender:\n  ssao:\n    quality: 2\n  shadows:\n    mode: \"off\"\n    atlas_size: 2048\n"},
        {"msaa 4 turns the stored temporal mode off",
         [](VekVideoOptions& v) { v.msaa_samples = 4; },
         "version: 6\nrender:\n  temporal_upscaling:\n    mode: \"off\"\n  msaa_samples: 4\n"},
        {"temporal performance, sharpness, blur",
         [](VekVideoOptions& v) {
             // Four changes spread over two sections; each section holds just the keys that
             // differ, in the writer's order.
             v.temporal_mode = VEK_TEMPORAL_PERFORMANCE;
             v.sharpness = 0.7f;
             v.motion_blur_quality = 2;
             v.shutter = 1.25f;
         },
         "version: 6\nrender:\n  temporal_upscaling:\n    mode: \"performance\"\n    sharpness: 0.7\n"
         "  motion_blur:\n    quality: 2\n    shutter: 1.25\n"},
        {"starfield", [](VekVideoOptions& v) { v.starfield_style = VEK_STARFIELD_VEK98; },
         "version: 6\nrender:\n  starfield_style: \"vek98\"\n"},
    };
    // One load serves the whole table, so the loop has to undo each case itself.
    load();
    for (const VideoCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the video keys of the case before. Without it a failure in one case could leak
        // into the next.
        ASSERT_EQ(run([&](char* m, size_t n) { return VekAppConfig_RestoreVideo(config.get(), m, n); }), "ok");
        // Starting from the shipped values rather than the live ones keeps the expected text
        // independent of the order of the cases.
        VekVideoOptions v = config->shipped.video;
        c.change(v);
        ASSERT_EQ(set_video(v), "ok");
        EXPECT_EQ(yaml(), c.expected);
        // Holds for the first case too, where the document ends up as bare as it began: dirty
        // records that a change was committed, not that the text differs.
        EXPECT_EQ(config->dirty, 1);
    }
    // The live settings follow the document.
    EXPECT_EQ(config->live.video.starfield_style, VEK_STARFIELD_VEK98);
    // The style is held twice, in the video options and in the render settings, and one setter
    // call has to bring both up to date.
    EXPECT_EQ(config->live.render.starfield_style, VEK_STARFIELD_VEK98);
}

// Covers both directions of the shared key: first with auto shipped, then with a number shipped,
// where auto itself becomes the value that must be stored.
TEST_F(VekConfigSettersTest, PaperWhiteSwitchesBetweenAutoAndNits)
{
    load();
    VekVideoOptions v = config->shipped.video;
    v.paper_white_auto = 0;
    v.paper_white_nits = 200.0f;
    ASSERT_EQ(set_video(v), "ok");
    EXPECT_FLOAT_EQ(config->live.video.paper_white_nits, 200.0f);
    EXPECT_EQ(config->live.video.paper_white_auto, 0);
    // Auto is what is shipped here, so returning to it removes the key, and the video section that
    // held nothing else goes with it.
    v.paper_white_auto = 1;
    v.paper_white_nits = 0.0f;
    ASSERT_EQ(set_video(v), "ok");
    EXPECT_EQ(yaml(), "version: 6\n");
    EXPECT_EQ(config->live.video.paper_white_auto, 1);

    // Shipped nits: auto in the user file, equal nits removed, other nits stored.
    set_shipped(VekTestConfig_Replace(VekTestConfig_ShippedYaml(), "paper_white_nits: auto", "paper_white_nits: 203"));
    // Nothing was saved above, so there is no user file and the document starts again from its
    // version line, now over a shipped value of 203.
    load();
    v = config->shipped.video;
    // With 203 shipped, leaving the key out would mean 203 and not auto, so auto has to be written
    // out.
    v.paper_white_auto = 1;
    v.paper_white_nits = 0.0f;
    ASSERT_EQ(set_video(v), "ok");
    EXPECT_EQ(yaml(), "version: 6\nvideo:\n  paper_white_nits: \"auto\"\n");
    v.paper_white_auto = 0;
    // Equal to the shipped number, so the key goes away again.
    v.paper_white_nits = 203.0f;
    ASSERT_EQ(set_video(v), "ok");
    EXPECT_EQ(yaml(), "version: 6\n");
    // Only half a nit from the shipped 203, yet stored: the comparison does not round.
    v.paper_white_nits = 202.5f;
    ASSERT_EQ(set_video(v), "ok");
    EXPECT_EQ(yaml(), "version: 6\nvideo:\n  paper_white_nits: 202.5\n");
}

// The case where forcing the temporal mode off brings it back to the shipped value.
TEST_F(VekConfigSettersTest, MsaaOverATemporalModeThatIsAlreadyOffRemovesTheKey)
{
    // Shipped is now off, while the user file loaded next asks for balanced. The setter must
    // remove that user key instead of overwriting it with a redundant \"off\".
    set_shipped(VekTestConfig_Replace(VekTestConfig_ShippedYaml(), "mode: quality", "mode: \"off\""));
    load("version: 6\nrender:\n  temporal_upscaling:\n    mode: balanced\n");
    VekVideoOptions v = config->shipped.video;
    // Asks for quality together with 4 MSAA samples. MSAA wins: the mode becomes off, equals the
    // shipped mode, and its key and the emptied temporal_upscaling section disappear.
    v.temporal_mode = VEK_TEMPORAL_QUALITY;
    v.msaa_samples = 4;
    ASSERT_EQ(set_video(v), "ok");
    EXPECT_EQ(yaml(), "version: 6\nrender:\n  msaa_samples: 4\n");
    // The live mode is off as well, although the caller passed quality.
    EXPECT_EQ(config->live.video.temporal_mode, VEK_TEMPORAL_OFF);
}

// These settings are stored as words, so a number without a word cannot be written. The setter
// must refuse it before anything changes.
TEST_F(VekConfigSettersTest, VideoValuesWithoutATextAreRefused)
{
    load();
    // Starts from the shipped options each time, so exactly one field is wrong in a call.
    const auto refused = [&](const std::function<void(VekVideoOptions&)>& change) {
        VekVideoOptions v = config->shipped.video;
        change(v);
        expect_refused([&](char* m, size_t n) { return VekAppConfig_SetVideo(config.get(), &v, m, n); },
                       "invalid video settings");
    };
    refused([](VekVideoOptions& v) { v.sdr_content_gamma = 3; });
    refused([](VekVideoOptions& v) { v.sdr_content_gamma = -1; });
    refused([](VekVideoOptions& v) { v.starfield_style = 3; });
    refused([](VekVideoOptions& v) { v.temporal_mode = 5; });
    // With MSAA the temporal mode is not stored, so it is not looked at.
    VekVideoOptions v = config->shipped.video;
    // The same number 5 that was refused above. Here it passes, because 2 MSAA samples store the
    // mode as off whatever the field says.
    v.temporal_mode = 5;
    v.msaa_samples = 2;
    // This one commits, so the refusals below are measured against a document that already holds
    // the MSAA change.
    EXPECT_EQ(set_video(v), "ok");
    expect_refused([&](char* m, size_t n) { return VekAppConfig_SetVideo(config.get(), nullptr, m, n); },
                   "application configuration is unavailable");
    // A value the document cannot hold fails there and changes nothing.
    v = config->shipped.video;
    // NaN passes the checks on the words and is refused only when the document is asked to store
    // it. The message then carries a file position, 0:0 because the value came from no line of a
    // file.
    v.sharpness = NAN;
    expect_refused([&](char* m, size_t n) { return VekAppConfig_SetVideo(config.get(), &v, m, n); },
                   "config.yaml:0:0: configuration float must be finite");
}

// Follows three calls in a row without a restore between them, so each call must also remove the
// keys the one before it stored.
TEST_F(VekConfigSettersTest, MouseKeysAreStoredByDifference)
{
    load();
    // The fields are mouse flight on, mode, sensitivity and inverted Y. All but the mode match the
    // shipped values, so one key is stored.
    VekMouseFlightOptions o = {1, VEK_MOUSE_FLIGHT_VIRTUAL_STICK, 5, 1};
    ASSERT_EQ(run([&](char* m, size_t n) { return VekAppConfig_SetMouse(config.get(), &o, m, n); }), "ok");
    EXPECT_EQ(yaml(), "version: 6\ninput:\n  mouse_mode: \"virtual_stick\"\n");
    // The mode returns to the shipped classic and its key goes, while the other three fields now
    // differ and appear.
    o = {0, VEK_MOUSE_FLIGHT_CLASSIC, 9, 0};
    ASSERT_EQ(run([&](char* m, size_t n) { return VekAppConfig_SetMouse(config.get(), &o, m, n); }), "ok");
    EXPECT_EQ(yaml(), "version: 6\ninput:\n  mouse_flight: false\n  mouse_sensitivity: 9\n  mouse_invert_y: false\n");
    EXPECT_EQ(config->live.mouse_sensitivity, 9);
    // These are the shipped values again, and the input section vanishes entirely.
    o = {1, VEK_MOUSE_FLIGHT_CLASSIC, 5, 1};
    ASSERT_EQ(run([&](char* m, size_t n) { return VekAppConfig_SetMouse(config.get(), &o, m, n); }), "ok");
    EXPECT_EQ(yaml(), "version: 6\n");

    // One bad field per record: mode 2, then sensitivity 0 and 10. Sensitivity 9 was accepted
    // above, so 10 is the first value past the upper end.
    for (VekMouseFlightOptions bad : {VekMouseFlightOptions{1, 2, 5, 1}, VekMouseFlightOptions{1, 0, 0, 1},
                                      VekMouseFlightOptions{1, 0, 10, 1}}) {
        expect_refused([&](char* m, size_t n) { return VekAppConfig_SetMouse(config.get(), &bad, m, n); },
                       "invalid mouse settings");
    }
}

// --- Live flight and audio: stored by difference; installations always --------------------------

TEST_F(VekConfigSettersTest, FlightAndAudioKeysAreStoredOnlyWhereTheyDifferFromTheShippedValues)
{
    load();
    VekLiveFlightOptions shipped;
    // The same reader serves the shipped and the live settings; here it supplies the baseline the
    // table is built from.
    VekAppConfig_GetLiveFlightOptions(&config->shipped, &shipped);
    // The table spells these values out as numbers and constants. If the shipped YAML changed, the
    // test would stop here instead of failing later with confusing texts.
    ASSERT_EQ(shipped.original_renderer, VEK_RENDERER_D3D);
    ASSERT_EQ(shipped.update_rate, VEK_UPDATE_RATE_NATIVE);
    ASSERT_EQ(shipped.engine_sound_volume_percent, 70);
    struct Case {
        const char* name;
        // In order: aspect-correct legacy scenes, renderer, update rate, engine sound on, engine
        // volume in percent.
        VekLiveFlightOptions options;
        const char* expected;  // the user YAML after the setter
    };
    // 71 and 69 sit one step on either side of the shipped 70, so a comparison that tolerates
    // small differences would fail. The last case repeats the shipped values to show that stored
    // keys are removed again.
    const Case cases[] = {
        {"the shipped values", shipped, "version: 6\n"},
        {"all five", {1, VEK_RENDERER_SOFTWARE, VEK_UPDATE_RATE_VEK95, 0, 100},
         "version: 6\nfrontend:\n  aspect_correct_legacy_scenes: true\n"
         "flight:\n  original_renderer: \"software\"\n  update_rate: \"vek95\"\n  player_engine_sound: false\n"
         "audio:\n  player_engine_sound_volume_percent: 100\n"},
        {"only the update rate", {0, VEK_RENDERER_D3D, VEK_UPDATE_RATE_UNLOCKED, 1, 70},
         "version: 6\nflight:\n  update_rate: \"unlocked\"\n"},
        {"one above the shipped volume", {0, VEK_RENDERER_D3D, VEK_UPDATE_RATE_NATIVE, 1, 71},
         "version: 6\naudio:\n  player_engine_sound_volume_percent: 71\n"},
        {"one below it", {0, VEK_RENDERER_D3D, VEK_UPDATE_RATE_NATIVE, 1, 69},
         "version: 6\naudio:\n  player_engine_sound_volume_percent: 69\n"},
        {"back to the shipped values", shipped, "version: 6\n"},
    };
    // The cases build on each other: \"only the update rate\" follows \"all five\", so four stored
    // keys must go and the update rate must change from vek95 to unlocked.
    for (const Case& c : cases) {
        ASSERT_EQ(run([&](char* m, size_t n) { return VekAppConfig_SetLiveFlightOptions(config.get(), &c.options, m, n); }),
                  "ok")
            << c.name;
        EXPECT_EQ(yaml(), c.expected) << c.name;
        // Reading the record back from the live settings shows that leaving a key out of the file
        // still yields the value that was set.
        VekLiveFlightOptions back{};
        VekAppConfig_GetLiveFlightOptions(&config->live, &back);
        EXPECT_EQ(back.aspect_correct_legacy_scenes, c.options.aspect_correct_legacy_scenes) << c.name;
        EXPECT_EQ(back.original_renderer, c.options.original_renderer) << c.name;
        EXPECT_EQ(back.update_rate, c.options.update_rate) << c.name;
        EXPECT_EQ(back.player_engine_sound, c.options.player_engine_sound) << c.name;
        EXPECT_EQ(back.engine_sound_volume_percent, c.options.engine_sound_volume_percent) << c.name;
    }

    // The ducking percent likewise (35 shipped).
    const struct {
        // Moves from the shipped 35 to its neighbour 36, then to 0, then back. 0 is a real volume
        // and has to be stored, not treated as unset.
        int32_t percent;
        const char* expected;
    } ducking[] = {{35, "version: 6\n"},
                   {36, "version: 6\naudio:\n  music_ducking_volume_percent: 36\n"},
                   {0, "version: 6\naudio:\n  music_ducking_volume_percent: 0\n"},
                   {35, "version: 6\n"}};
    for (const auto& d : ducking) {
        ASSERT_EQ(run([&](char* m, size_t n) { return VekAppConfig_SetLiveAudioOptions(config.get(), &d.percent, m, n); }),
                  "ok");
        EXPECT_EQ(yaml(), d.expected) << d.percent;
        // No valid percent is negative, so a reader that wrote nothing would be noticed.
        int32_t live = -1;
        VekAppConfig_GetLiveAudioOptions(&config->live, &live);
        EXPECT_EQ(live, d.percent);
    }

    // An installation is stored as chosen.
    ASSERT_EQ(run([&](char* m, size_t n) {
                  // Only the chosen edition gets a key; the other one stays out of the document.
                  return VekAppConfig_SetInstallation(config.get(), VEK_EDITION_VEK98, "/games/vek98", m, n);
              }),
              "ok");
    EXPECT_EQ(yaml(), "version: 6\npaths:\n  installations:\n    vek98: \"/games/vek98\"\n");
    EXPECT_STREQ(config->live.vek98_path, "/games/vek98");
}

// Tries the limits of the installation, flight and audio setters, one bad value at a time.
TEST_F(VekConfigSettersTest, RefusedRecordsChangeNothing)
{
    load();
    // The path buffer must also hold the terminating zero. A text of VEK_CONFIG_PATH_SIZE
    // characters is one too long, and a text one shorter just fits.
    const std::string long_path(VEK_CONFIG_PATH_SIZE, 'p');
    const std::string fitting(VEK_CONFIG_PATH_SIZE - 1, 'p');
    // One value past the two editions and one below them; the path \"/x\" is fine, so the edition
    // alone causes the refusal.
    for (int32_t edition : {2, -1}) {
        expect_refused([&](char* m, size_t n) { return VekAppConfig_SetInstallation(config.get(), edition, "/x", m, n); },
                       "selected game-data path is invalid or too long");
    }
    expect_refused(
        [&](char* m, size_t n) { return VekAppConfig_SetInstallation(config.get(), 0, long_path.c_str(), m, n); },
        "selected game-data path is invalid or too long");
    expect_refused([&](char* m, size_t n) { return VekAppConfig_SetInstallation(config.get(), 0, nullptr, m, n); },
                   "selected game-data path is invalid or too long");
    // The longest path that fits goes through and changes the document, which the refusals after
    // it then take as their starting point.
    EXPECT_EQ(run([&](char* m, size_t n) { return VekAppConfig_SetInstallation(config.get(), 0, fitting.c_str(), m, n); }),
              "ok");

    // The zeros are in range, so each record fails on one field: renderer 2 or -1, update rate 3,
    // volume 101 or -1.
    for (VekLiveFlightOptions bad : {VekLiveFlightOptions{0, 2, 0, 0, 0}, VekLiveFlightOptions{0, 0, 3, 0, 0},
                                     VekLiveFlightOptions{0, 0, 0, 0, 101}, VekLiveFlightOptions{0, 0, 0, 0, -1},
                                     VekLiveFlightOptions{0, -1, 0, 0, 0}}) {
        expect_refused(
            [&](char* m, size_t n) { return VekAppConfig_SetLiveFlightOptions(config.get(), &bad, m, n); },
            "invalid live flight settings");
    }
    for (int32_t bad : {101, -1}) {
        expect_refused([&](char* m, size_t n) { return VekAppConfig_SetLiveAudioOptions(config.get(), &bad, m, n); },
                       "invalid live audio settings");
    }
    // With both pointers null the answer is about the settings and not about an unavailable
    // configuration, unlike the video setter given a null record.
    expect_refused([&](char* m, size_t n) { return VekAppConfig_SetLiveAudioOptions(nullptr, nullptr, m, n); },
                   "invalid live audio settings");
    // Text the document cannot hold fails on the copy.
    expect_refused(
        [&](char* m, size_t n) { return VekAppConfig_SetInstallation(config.get(), 1, "bad\xff", m, n); },
        "config.yaml:0:0: configuration text must be valid UTF-8");
}

// Returns a filled record by value, so a test can change it freely without touching the shipped
// settings.
VekLaunchOptions shipped_launch(const VekAppConfig& config)
{
    VekLaunchOptions o;
    VekAppConfig_GetLaunchOptions(&config.shipped, &o);
    return o;
}

// Launch options are not stored by difference: one call writes all ten keys, equal to the shipped
// ones or not. The second call checks that the keys keep their places when the values change.
TEST_F(VekConfigSettersTest, LaunchOptionsWriteTheirTenKeysInOrder)
{
    load();
    VekLaunchOptions o = shipped_launch(*config);
    EXPECT_STREQ(o.soundfont_file, "soundfonts/default.sf2");
    EXPECT_EQ(o.flight_edition, VEK_EDITION_VEK98);
    // Nothing was changed in the record, yet the full set appears, empty installation paths and
    // ROM directory included.
    ASSERT_EQ(run([&](char* m, size_t n) { return VekAppConfig_SetLaunchOptions(config.get(), &o, m, n); }), "ok");
    EXPECT_EQ(yaml(), "version: 6\n"
                      "paths:\n  installations:\n    vek95: \"\"\n    vek98: \"\"\n"
                      "audio:\n  midi_backend: \"fluidsynth\"\n"
                      "  fluidsynth:\n    soundfont_file: \"soundfonts/default.sf2\"\n"
                      "  sc55:\n    rom_directory: \"\"\n"
                      "  sb16_filter: false\n  music: \"ozmel\"\n"
                      "frontend:\n  version: \"vek95\"\n"
                      "flight:\n  version: \"vek98\"\n  models:\n    source: \"remastered\"\n");
    // Changes eight of the ten fields. vek98_path and soundfont_file stay as they were, so the
    // expected text mixes new and old values.
    strcpy(o.vek95_path, "/g/95");
    strcpy(o.sc55_rom_directory, "/roms");
    o.midi_backend = VEK_MIDI_SC55;
    o.frontend_edition = VEK_EDITION_VEK98;
    o.flight_edition = VEK_EDITION_VEK95;
    o.model_source = VEK_MODELS_ORIGINAL;
    o.sb16_filter = 1;
    o.music_source = VEK_MUSIC_VEK98_CD;
    ASSERT_EQ(run([&](char* m, size_t n) { return VekAppConfig_SetLaunchOptions(config.get(), &o, m, n); }), "ok");
    EXPECT_EQ(yaml(), "version: 6\n"
                      "paths:\n  installations:\n    vek95: \"/g/95\"\n    vek98: \"\"\n"
                      "audio:\n  midi_backend: \"sc55\"\n"
                      "  fluidsynth:\n    soundfont_file: \"soundfonts/default.sf2\"\n"
                      "  sc55:\n    rom_directory: \"/roms\"\n"
                      "  sb16_filter: true\n  music: \"vek98\"\n"
                      "frontend:\n  version: \"vek98\"\n"
                      "flight:\n  version: \"vek95\"\n  models:\n    source: \"original\"\n");
    VekLaunchOptions back;
    // Fills the record with a pattern first, so bytes the reader leaves alone would show in the
    // comparison below.
    memset(&back, 0x5a, sizeof(back));
    VekAppConfig_GetLaunchOptions(&config->live, &back);
    VekLaunchOptions expected = o;
    // The reader zeroes what follows each path.
    VekLaunchOptions zeroed{};
    // strcpy into a zeroed record leaves zeros after each path, the exact layout the reader must
    // produce. A plain copy of o could carry other bytes behind the terminators.
    strcpy(zeroed.vek95_path, o.vek95_path);
    strcpy(zeroed.vek98_path, o.vek98_path);
    strcpy(zeroed.soundfont_file, o.soundfont_file);
    strcpy(zeroed.sc55_rom_directory, o.sc55_rom_directory);
    zeroed.frontend_edition = expected.frontend_edition;
    zeroed.flight_edition = expected.flight_edition;
    zeroed.model_source = expected.model_source;
    zeroed.midi_backend = expected.midi_backend;
    zeroed.sb16_filter = expected.sb16_filter;
    zeroed.music_source = expected.music_source;
    // A byte comparison covers the unused tails of the path arrays, which string comparisons would
    // skip.
    EXPECT_EQ(memcmp(&back, &zeroed, sizeof(back)), 0);
}

// Each entry breaks one rule in an otherwise shipped record, and the config must be the same after
// every refusal.
TEST_F(VekConfigSettersTest, LaunchOptionsChecks)
{
    load();
    struct Case {
        const char* name;
        std::function<void(VekLaunchOptions&)> change;
        const char* expected;
    };
    // Backends 0 and 4 are both refused, so a zeroed record is not a valid choice. The
    // unterminated path fills its whole array with letters, which the setter must detect without
    // reading on past the end.
    const Case cases[] = {
        {"flight edition", [](VekLaunchOptions& o) { o.flight_edition = 2; }, "invalid launch settings"},
        {"frontend edition", [](VekLaunchOptions& o) { o.frontend_edition = -1; }, "invalid launch settings"},
        {"backend 0", [](VekLaunchOptions& o) { o.midi_backend = 0; }, "invalid launch settings"},
        {"backend 4", [](VekLaunchOptions& o) { o.midi_backend = 4; }, "invalid launch settings"},
        {"unterminated path", [](VekLaunchOptions& o) { memset(o.soundfont_file, 'a', sizeof(o.soundfont_file)); },
         "invalid launch settings"},
        {"model source", [](VekLaunchOptions& o) { o.model_source = 2; }, "invalid launch settings"},
        {"music source", [](VekLaunchOptions& o) { o.music_source = -1; }, "invalid launch settings"},
        {"sc55 without roms",
         [](VekLaunchOptions& o) {
             // Each of these three values is valid alone. Together they ask for SC-55 music with
             // no ROMs to play it, hence a message that tells the user what to do.
             o.midi_backend = VEK_MIDI_SC55;
             o.music_source = VEK_MUSIC_OZMEL;
             o.sc55_rom_directory[0] = '\0';
         },
         "select an SC-55 ROM directory before closing settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record per case keeps the change of one case out of the next.
        VekLaunchOptions o = shipped_launch(*config);
        c.change(o);
        expect_refused([&](char* m, size_t n) { return VekAppConfig_SetLaunchOptions(config.get(), &o, m, n); },
                       c.expected);
    }
    // SC-55 without ROMs is fine when the music comes from the CD tracks.
    VekLaunchOptions o = shipped_launch(*config);
    // The ROM directory is empty here too; with the music source set to the CD tracks the check no
    // longer applies.
    o.midi_backend = VEK_MIDI_SC55;
    o.music_source = VEK_MUSIC_VEK98_CD;
    EXPECT_EQ(run([&](char* m, size_t n) { return VekAppConfig_SetLaunchOptions(config.get(), &o, m, n); }), "ok");
}

// A section written whole replaces the shipped one instead of merging with it, so even actions
// without a binding and an empty controller list must appear in the text.
TEST_F(VekConfigSettersTest, KeyboardAndControllerSectionsAreWrittenWhole)
{
    load();
    VekKeyboardBindings keys{};
    keys.count = 1;
    int32_t scancode = 0;
    // The scancode is looked up by name, so the expected text can use the name \"F\" without the
    // test knowing the number.
    ASSERT_TRUE(NimbraKey_FromName("F", &scancode));
    keys.bindings[0].source = (uint32_t)scancode;
    keys.bindings[0].action = VekInputActions_FromName("fire_weapon");
    // Guards the lookup: with an unknown action name the checks below would test something else.
    ASSERT_GT(keys.bindings[0].action, 0);
    ASSERT_EQ(run([&](char* m, size_t n) { return VekAppConfig_SetKeyboard(config.get(), &keys, m, n); }), "ok");
    const std::string text = yaml();
    // rfind with start 0 can match only at the beginning, so this is a prefix test; on a mismatch
    // the whole text is printed.
    EXPECT_EQ(text.rfind("version: 6\ninput:\n  keyboard:\n", 0), 0u) << text;
    EXPECT_NE(text.find("    fire_weapon:\n      -\n        key: \"F\"\n"), std::string::npos) << text;
    // target_next has no binding in the list passed in and is written as an empty list. That entry
    // keeps it unbound after a reload.
    EXPECT_NE(text.find("    target_next:\n      []\n"), std::string::npos) << text;
    // The user's section replaces every shipped binding.
    EXPECT_EQ(config->live.keyboard.count, 1u);
    // Removing the section brings the shipped bindings back into the live settings at once,
    // without a reload.
    ASSERT_EQ(run([&](char* m, size_t n) { return VekAppConfig_RestoreKeyboard(config.get(), m, n); }), "ok");
    EXPECT_EQ(yaml(), "version: 6\n");
    EXPECT_EQ(config->live.keyboard.count, config->shipped.keyboard.count);
    // A null record and a null config give different messages; this call and the next tell them
    // apart.
    expect_refused([&](char* m, size_t n) { return VekAppConfig_SetKeyboard(config.get(), nullptr, m, n); },
                   "invalid keyboard settings");
    expect_refused([&](char* m, size_t n) { return VekAppConfig_SetKeyboard(nullptr, &keys, m, n); },
                   "application configuration is unavailable");

    // A record with no models is still a choice by the user, stored as an empty list and not as a
    // missing key.
    VekControllerOptions none{};
    ASSERT_EQ(run([&](char* m, size_t n) { return VekAppConfig_SetController(config.get(), &none, m, n); }), "ok");
    EXPECT_EQ(yaml(), "version: 6\ninput:\n  controllers:\n    []\n");
    auto bad = std::make_unique<VekControllerOptions>();
    // One model more than the array holds. Only the count is wrong, and the setter must refuse it
    // rather than run past the models.
    bad->count = VEK_CONTROLLER_MODELS_MAX + 1;
    expect_refused([&](char* m, size_t n) { return VekAppConfig_SetController(config.get(), bad.get(), m, n); },
                   "controller model capacity exceeded");
}

// One rebinding writes the whole table; bindings that come back to the shipped ones (in
// any order) leave nothing in the user's file, which the save then deletes.
TEST_F(VekConfigSettersTest, KeyboardBindingsEqualToTheShippedOnesRemoveTheSection)
{
    load();
    VekKeyboardBindings keys = config->shipped.keyboard;
    // The steps below replace the first binding, reverse the list and drop the last entry, which
    // needs more than a couple of bindings to mean anything.
    ASSERT_GT(keys.count, 2u);
    int32_t scancode = 0;
    ASSERT_TRUE(NimbraKey_FromName("F", &scancode));
    // Kept so that the shipped binding can be put back later.
    const VekKeyboardBinding moved = keys.bindings[0];
    keys.bindings[0].source = (uint32_t)scancode;
    ASSERT_EQ(run([&](char* m, size_t n) { return VekAppConfig_SetKeyboard(config.get(), &keys, m, n); }), "ok");
    const std::string text = yaml();
    EXPECT_NE(text.find("      -\n        key: \"F\"\n"), std::string::npos) << text;
    // One rebinding is enough to write the table, so an action that was not touched is listed too.
    EXPECT_NE(text.find("    target_prev:\n"), std::string::npos) << "every action is written: " << text;
    ASSERT_EQ(save(), "ok");
    // Shows that the file exists before the later check that saving removes it.
    ASSERT_TRUE(NimbraVfs_Exists(vfs, 1, "config.yaml"));

    // Back to the shipped key, the list handed over in reverse order.
    keys.bindings[0] = moved;
    VekKeyboardBindings reversed = keys;
    // With three bindings, slots 0, 1 and 2 receive entries 2, 1 and 0. Same bindings, other
    // order: the setter must still see them as equal to the shipped ones.
    for (uint64_t i = 0; i < keys.count; ++i) reversed.bindings[i] = keys.bindings[keys.count - 1 - i];
    ASSERT_EQ(run([&](char* m, size_t n) { return VekAppConfig_SetKeyboard(config.get(), &reversed, m, n); }), "ok");
    EXPECT_EQ(yaml(), "version: 6\n");
    // The live list counts as equal through the mapping's own comparison and not byte by byte.
    EXPECT_TRUE(VekKeyboardMapping_Equal(&config->live.keyboard, &config->shipped.keyboard));
    ASSERT_EQ(save(), "ok");
    // The document is down to its version line, so this save deletes the file the first save made.
    EXPECT_FALSE(NimbraVfs_Exists(vfs, 1, "config.yaml"));

    // One binding short of the shipped list is a difference.
    keys.count -= 1;
    ASSERT_EQ(run([&](char* m, size_t n) { return VekAppConfig_SetKeyboard(config.get(), &keys, m, n); }), "ok");
    // A shorter list must not pass as equal just because each of its bindings is also a shipped
    // one.
    EXPECT_EQ(yaml().rfind("version: 6\ninput:\n  keyboard:\n", 0), 0u);
}

// Changes a few fields of a section and expects the complete section in the file, then restores
// one section at a time to check that the others survive.
TEST_F(VekConfigSettersTest, SceneSectionsAreWrittenWholeAndRestored)
{
    load();
    NimbraSceneShadowSettings shadows = config->shipped.render.shadows;
    // Three fields change here; the remaining lines of the expected text are shipped values that
    // are written along.
    shadows.mode = NIMBRA_SHADOW_MODE_OFF;
    shadows.fit_mode = NIMBRA_SHADOW_FIT_SCENE_DEPENDENT;
    shadows.max_distance = 900.5f;
    ASSERT_EQ(run([&](char* m, size_t n) { return VekAppConfig_SetShadows(config.get(), &shadows, m, n); }), "ok");
    EXPECT_EQ(yaml(), "version: 6\nrender:\n  shadows:\n"
                      "    mode: \"off\"\n    atlas_size: 4096\n    cascade_count: 3\n"
                      "    fit_mode: \"scene_dependent\"\n    max_distance: 900.5\n    split_lambda: 0.75\n"
                      "    explicit_splits: false\n    split_1: 0.1\n    split_2: 0.3\n    split_3: 0.6\n"
                      "    filter_quality: 2\n    filter_radius: 1.5\n    contact_hardening: true\n"
                      "    light_angular_radius_degrees: 0.5\n    max_filter_radius: 6.0\n"
                      "    pcss_min_filter_radius: 1.0\n    normal_bias_texels: 1.25\n    depth_bias_texels: 0.5\n"
                      "    transition_fraction: 0.1\n    distance_fade_fraction: 0.15\n    debug_cascades: false\n");
    EXPECT_EQ(config->live.render.shadows.fit_mode, NIMBRA_SHADOW_FIT_SCENE_DEPENDENT);
    // The video page's on/off switch is derived from the shadow section, so turning the mode off
    // there must reach it too.
    EXPECT_EQ(config->live.video.shadows_enabled, 0);

    NimbraSceneSsaoSettings ssao = config->shipped.render.ssao;
    ssao.quality = 2;
    ASSERT_EQ(run([&](char* m, size_t n) { return VekAppConfig_SetSsao(config.get(), &ssao, m, n); }), "ok");
    // Removes the shadows just stored while the SSAO change stays, so a restore may clear its own
    // section only.
    ASSERT_EQ(run([&](char* m, size_t n) { return VekAppConfig_RestoreShadows(config.get(), m, n); }), "ok");
    EXPECT_EQ(yaml(), "version: 6\nrender:\n  ssao:\n"
                      "    quality: 2\n    intensity: 1.5\n    power: 2.0\n    radius_view: 0.75\n"
                      "    bias_view: 0.03\n    direct: 0.25\n    debug_viz: false\n    min_screen_frac: 0.01\n"
                      "    max_screen_frac: 0.2\n    sample_jitter: 1.0\n");
    // As with shadows, the quality is held in the video options as well and has to follow the
    // scene section.
    EXPECT_EQ(config->live.video.ssao_quality, 2);
    ASSERT_EQ(run([&](char* m, size_t n) { return VekAppConfig_RestoreSsao(config.get(), m, n); }), "ok");
    EXPECT_EQ(yaml(), "version: 6\n");

    VekPbrGlobals pbr = config->shipped.pbr;
    pbr.light_wrap = 0.5f;
    ASSERT_EQ(run([&](char* m, size_t n) { return VekAppConfig_SetPbrGlobals(config.get(), &pbr, m, n); }), "ok");
    EXPECT_EQ(yaml(), "version: 6\npbr:\n  light_intensity: 1.25\n  global_specular_multiplier: 1.0\n"
                      "  light_wrap: 0.5\n  geometric_specular_adaptation: true\n");
    ASSERT_EQ(run([&](char* m, size_t n) { return VekAppConfig_RestorePbrGlobals(config.get(), m, n); }), "ok");
    EXPECT_EQ(yaml(), "version: 6\n");
    // 0.2 is the shipped light wrap; the live value returns to it as soon as the section is gone.
    EXPECT_FLOAT_EQ(config->live.pbr.light_wrap, 0.2f);
}

// --- A change that breaks the merged configuration ------------------------------------------------

TEST_F(VekConfigSettersTest, AValueTheMergedConfigurationRefusesCommitsNothing)
{
    // The user file holds one setting, so the end of the test can show that earlier content
    // survives the failed changes.
    load("version: 6\nvideo:\n  fullscreen: true\n");
    // A load leaves nothing pending.
    ASSERT_EQ(config->dirty, 0);
    VekPbrGlobals pbr = config->shipped.pbr;
    // A finite number that the document can store. It fails only once the result is checked
    // against the setting's range of 0 to 1, the late step after which nothing may be left behind.
    pbr.light_wrap = 1.5f;
    expect_refused([&](char* m, size_t n) { return VekAppConfig_SetPbrGlobals(config.get(), &pbr, m, n); },
                   "setting 'pbr.light_wrap' is outside [0, 1]");
    NimbraSceneShadowSettings shadows = config->shipped.render.shadows;
    shadows.atlas_size = 3000;
    // Room for the message plus the position prefix added in front of it.
    char expected[VEK_CONFIG_MESSAGE_SIZE + 32] = "";
    {
        // The scene reader's own message for that value.
        NimbraSceneShadowSettings s = config->shipped.render.shadows;
        // The overlay takes all three scene structs, so throwaway copies are passed and the config
        // under test is not touched.
        NimbraSceneSsaoSettings a = config->shipped.render.ssao;
        NimbraTonemapSettings t = config->shipped.render.tonemap;
        NimbraConfigFile* doc = nullptr;
        NimbraConfigError error;
        const char text[] = "render:\n  shadows:\n    atlas_size: 3000\n";
        // sizeof counts the terminating zero, which is not part of the YAML text, hence the minus
        // one.
        ASSERT_TRUE(NimbraConfigFile_ParseYaml(1, "config.yaml", text, sizeof(text) - 1, &doc, &error));
        ASSERT_FALSE(NimbraSceneSettings_Overlay(NimbraConfigFile_GetNode(doc, "render"), &a, &s, &t, &error));
        // The setter reports the reader's message behind a position prefix. Building the expected
        // text from the reader keeps this test right when that wording changes.
        snprintf(expected, sizeof(expected), "config.yaml:0:0: %s", error.message);
        NimbraConfigFile_Destroy(doc);
    }
    expect_refused([&](char* m, size_t n) { return VekAppConfig_SetShadows(config.get(), &shadows, m, n); }, expected);
    // Back to shipped values, so the atlas size no longer interferes and the fit mode is the only
    // fault.
    shadows = config->shipped.render.shadows;
    shadows.fit_mode = 3;
    expect_refused([&](char* m, size_t n) { return VekAppConfig_SetShadows(config.get(), &shadows, m, n); },
                   "invalid directional-shadow fit mode");
    expect_refused([&](char* m, size_t n) { return VekAppConfig_SetShadows(config.get(), nullptr, m, n); },
                   "application configuration is unavailable");
    // After all the refusals the document and the live value are still what the load produced.
    EXPECT_EQ(yaml(), "version: 6\nvideo:\n  fullscreen: true\n");
    EXPECT_EQ(config->live.video.fullscreen, 1);
}

// --- Float settings: written as the shortest decimal of the value held ----------------------------

// One float setting a writer emits: how the program sets it, the written lines that end
// with its value, and where the program holds it.
struct FloatSetting {
    // Used in the trace text, together with the value and the locale.
    const char* name;
    // Carries enough of the preceding lines to pick out one setting: the yaw entry starts at its
    // axis name, because the other axes have a deadzone line too.
    const char* written;  // the text just before the value in the user file
    bool by_difference;   // left out of the file while it equals the shipped value
    // Passes one float to the proper setter, filling the other fields of the record so that they
    // stay valid.
    std::function<bool(VekAppConfig*, float, char*, size_t)> set;
    // Reads the float back from live or shipped settings, so the same function serves both sides
    // of the comparison.
    std::function<float(const VekConfigSettings&)> held;
};

// A gamepad model with the shipped default profile, as the Controller page writes one.
VekControllerOptions pad_options(const VekAppConfig* config)
{
    // Zeroed first, so the fields that are not set below have a defined value.
    VekControllerOptions o{};
    o.count = 1;
    VekControllerModel& m = o.models[0];
    snprintf(m.guid, sizeof(m.guid), "%s", "030000005e0400008e02000010010000");
    snprintf(m.name, sizeof(m.name), "%s", "Test Pad");
    m.layout = VEK_CONTROLLER_LAYOUT_GAMEPAD;
    // Uses the defaults held by the config, so every call gives the same profile whatever an
    // earlier case stored.
    m.profile = config->gamepad_defaults;
    return o;
}

// The axis binding of the shipped default profile (throttle_up on righty).
int64_t axis_binding(const VekControllerProfile& p)
{
    // Takes the first binding on the negative side of an axis; the index is stable because the
    // profile is rebuilt from the same defaults.
    for (uint64_t i = 0; i < p.binding_count; ++i) {
        if (p.bindings[i].kind == VEK_CONTROLLER_AXIS_NEGATIVE) return (int64_t)i;
    }
    // Tells callers there is no such binding; they must check before using the result as an index.
    return -1;
}

// One row per float setting. Most are written whenever their setter runs; sharpness and shutter
// are left out while they equal the shipped value. Paper white needs no such exception, since auto
// is shipped and a number therefore always differs.
const FloatSetting kFloatSettings[] = {
    {"yaw dead zone", "        yaw:\n          source: \"leftx\"\n          invert: false\n          deadzone: ", false,
     [](VekAppConfig* c, float v, char* m, size_t n) {
         // Builds the whole controller record anew, so a threshold set by an earlier row returns
         // to its default. The record lives on the heap.
         auto o = std::make_unique<VekControllerOptions>(pad_options(c));
         o->models[0].profile.axes[VEK_CONTROLLER_AXIS_YAW].deadzone = v;
         return VekAppConfig_SetController(c, o.get(), m, n);
     },
     [](const VekConfigSettings& s) {
         // -1 stands for no controller at all. The tested values are positive, so it can never
         // pass for one of them.
         return s.controllers.count ? s.controllers.models[0].profile.axes[VEK_CONTROLLER_AXIS_YAW].deadzone : -1.0f;
     }},
    {"axis threshold", "            direction: \"negative\"\n            threshold: ", false,
     [](VekAppConfig* c, float v, char* m, size_t n) {
         auto o = std::make_unique<VekControllerOptions>(pad_options(c));
         const int64_t at = axis_binding(o->models[0].profile);
         // If the profile had no axis binding, nothing would be set, the reader would return -1,
         // and the bit comparison in the test would fail.
         if (at >= 0) o->models[0].profile.bindings[at].threshold = v;
         return VekAppConfig_SetController(c, o.get(), m, n);
     },
     [](const VekConfigSettings& s) {
         const int64_t at = s.controllers.count ? axis_binding(s.controllers.models[0].profile) : -1;
         return at >= 0 ? s.controllers.models[0].profile.bindings[at].threshold : -1.0f;
     }},
    {"sharpness", "  temporal_upscaling:\n    sharpness: ", true,
     [](VekAppConfig* c, float v, char* m, size_t n) {
         // Starts from the live options, so what earlier rows stored stays in place and the file
         // grows as the table runs.
         VekVideoOptions o = c->live.video;
         o.sharpness = v;
         return VekAppConfig_SetVideo(c, &o, m, n);
     },
     [](const VekConfigSettings& s) { return s.render.sharpness; }},
    {"shutter", "  motion_blur:\n    shutter: ", true,
     [](VekAppConfig* c, float v, char* m, size_t n) {
         VekVideoOptions o = c->live.video;
         o.shutter = v;
         return VekAppConfig_SetVideo(c, &o, m, n);
     },
     [](const VekConfigSettings& s) { return s.render.shutter; }},
    {"paper white", "video:\n  paper_white_nits: ", false,
     [](VekAppConfig* c, float v, char* m, size_t n) {
         VekVideoOptions o = c->live.video;
         // Auto has to be cleared, or the number would be ignored and the word auto would apply.
         o.paper_white_auto = 0;
         o.paper_white_nits = v;
         return VekAppConfig_SetVideo(c, &o, m, n);
     },
     [](const VekConfigSettings& s) { return s.video.paper_white_nits; }},
    {"shadow split lambda", "    split_lambda: ", false,
     [](VekAppConfig* c, float v, char* m, size_t n) {
         NimbraSceneShadowSettings o = c->live.render.shadows;
         o.split_lambda = v;
         return VekAppConfig_SetShadows(c, &o, m, n);
     },
     [](const VekConfigSettings& s) { return s.render.shadows.split_lambda; }},
    {"ssao intensity", "    intensity: ", false,
     [](VekAppConfig* c, float v, char* m, size_t n) {
         NimbraSceneSsaoSettings o = c->live.render.ssao;
         o.intensity = v;
         return VekAppConfig_SetSsao(c, &o, m, n);
     },
     [](const VekConfigSettings& s) { return s.render.ssao.intensity; }},
    {"light wrap", "  light_wrap: ", false,
     [](VekAppConfig* c, float v, char* m, size_t n) {
         // The values in the test lie between 0 and 1, the range the light wrap accepts.
         VekPbrGlobals o = c->live.pbr;
         o.light_wrap = v;
         return VekAppConfig_SetPbrGlobals(c, &o, m, n);
     },
     [](const VekConfigSettings& s) { return s.pbr.light_wrap; }},
};

// Copies the float's bytes into an integer of the same size. Comparing these is stricter than
// comparing floats and shows that not one bit was lost on the way through the text.
uint32_t bits(float value)
{
    uint32_t out;
    memcpy(&out, &value, sizeof(out));
    return out;
}

// The file's identity: a rewrite through a temporary file gives it another inode.
std::string identity(const std::string& path)
{
    struct stat st {};
    // A text that cannot equal a real identity, so a file that vanished shows up as a difference.
    if (stat(path.c_str(), &st) != 0) return "<missing>";
    // The modification time with nanoseconds is added to the inode, so a rewrite in place is
    // noticed as well.
    return std::to_string(st.st_ino) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

// Every float setting the writers emit, at values with no short binary form: the file
// shows the shortest decimal that reads back as the value held, the value reads back
// bit for bit, and the file loaded and left unchanged is not written again. In the C
// locale and in one with a decimal comma.
TEST_F(VekConfigSettersTest, FloatSettingsAreWrittenAsTheirShortestDecimalAndReadBackExactly)
{
    struct FloatValue {
        const char* name;
        float value;
        const char* text;  // as the user file shows it
    };
    // The expected texts are the fewest digits that give the same float again. One count of 127 is
    // 0.00787401574..., and the seven digits of 0.007874016 are enough to find that float.
    const FloatValue values[] = {
        {"0.1", 0.1f, "0.1"},
        {"1e-7", 1e-7f, "1.0e-07"},
        {"0.125", 0.125f, "0.125"},
        {"0.3", 0.3f, "0.3"},
        {"37.5 %", 0.375f, "0.375"},
        // What the pages' sliders give: a dead zone set to 37.5 % (36 counts of 127) and
        // its smallest step, an axis threshold in steps of 5 %, a blur amount in steps of 10 %.
        {"dead zone slider", VekInput_AxisDeadzoneFromPercent(37.5f), "0.28346458"},
        {"dead zone slider, smallest step", VekInput_AxisDeadzoneFromPercent(10.5f), "0.007874016"},
        {"threshold slider", (float)35 / 100.0f, "0.35"},
        {"blur amount slider", (float)70 / 100.0f, "0.7"},
    };
    // Each case changes one setting of the file the case before left.
    load();
    const std::string file = dir.at("user/config.yaml");
    // Runs every setting with the first value_count values under the locale in force; the locale
    // name is only for the trace.
    const auto table = [&](const char* locale, size_t value_count) {
        for (const FloatSetting& s : kFloatSettings) {
            for (const FloatValue& v : std::span(values, value_count)) {
                SCOPED_TRACE(std::string(s.name) + " = " + v.name + " in the " + locale + " locale");
                ASSERT_EQ(run([&](char* m, size_t n) { return s.set(config.get(), v.value, m, n); }), "ok");
                // Checks the setter alone, before a file is involved, so a later mismatch can be
                // blamed on writing or reading.
                ASSERT_EQ(bits(s.held(config->live)), bits(v.value));
                const std::string text = yaml();
                // Happens for sharpness at 0.3, which is the shipped value. The key must be
                // absent, and the case ends there without a save; the next case saves its own
                // change.
                if (s.by_difference && bits(s.held(config->shipped)) == bits(v.value)) {
                    EXPECT_EQ(text.find(s.written), std::string::npos) << text;
                    continue;
                }
                // The newline after the value matters: without it, 0.1 would also match a longer
                // text such as 0.10000000149.
                EXPECT_NE(text.find(std::string(s.written) + v.text + "\n"), std::string::npos) << text;
                ASSERT_EQ(save(), "ok");
                EXPECT_EQ(dir.read("user/config.yaml"), text);

                // The old config is released before the load fills it again. load() without an
                // argument reads the file just saved.
                VekAppConfig_Destroy(config.get());
                load();
                EXPECT_EQ(config->dirty, 0);
                EXPECT_EQ(bits(s.held(config->live)), bits(v.value));
                // Taken after the reload, so the save that follows is the only thing that could
                // change it.
                const std::string before = identity(file);
                ASSERT_EQ(save(), "ok");
                EXPECT_EQ(identity(file), before) << "an unchanged file was written again";
                EXPECT_EQ(dir.read("user/config.yaml"), text);
                // Held bit for bit, the value writes this text again at the next save: no
                // drift over any number of cycles.
            }
        }
    };
    table("C", std::size(values));
    // A decimal comma would show in any value's text: the first ones suffice there.
    VekCommaLocale comma;
    // Without such a locale the second run would prove nothing, so the test is marked as skipped;
    // the C locale part has run by then.
    if (!comma.active()) GTEST_SKIP() << "no comma-decimal locale installed (scripts/install-deps.sh makes one)";
    table("decimal-comma", 2);
}

// A file an older version wrote with a float's every binary digit loads to the same
// value and, left unchanged, stays as it is; the next change of its section writes the
// short form.
TEST_F(VekConfigSettersTest, AnUnchangedFileWithLongFloatTextsIsLeftAsItIs)
{
    const std::string old_file = "version: 6\ninput:\n  controllers:\n    -\n"
                                 "      guid: \"030000005e0400008e02000010010000\"\n      name: \"Test Pad\"\n"
                                 "      layout: \"gamepad\"\n      axes:\n"
                                 "        yaw:\n          source: \"leftx\"\n          invert: false\n"
                                 "          deadzone: 0.10000000149011612\n"
                                 "        pitch:\n          source: \"lefty\"\n          invert: false\n"
                                 "          deadzone: 0.30000001192092896\n"
                                 "        roll:\n          source: \"rightx\"\n          invert: true\n"
                                 "          deadzone: 0.25\n"
                                 "        throttle:\n          source: \"righttrigger\"\n          invert: false\n"
                                 "      buttons:\n        fire_weapon:\n          - \"south\"\n";
    // The deadzones 0.1 and 0.3 are written here with the digits of the float widened to a double,
    // so they read back to the same 32 bits as the short texts.
    load(old_file);
    const std::string file = dir.at("user/config.yaml");
    ASSERT_EQ(config->live.controllers.count, 1u);
    const VekControllerProfile& p = config->live.controllers.models[0].profile;
    EXPECT_EQ(bits(p.axes[VEK_CONTROLLER_AXIS_YAW].deadzone), bits(0.1f));
    EXPECT_EQ(bits(p.axes[VEK_CONTROLLER_AXIS_PITCH].deadzone), bits(0.3f));
    const std::string before = identity(file);
    // Nothing was changed, so the save must neither rewrite the file nor shorten its numbers.
    ASSERT_EQ(save(), "ok");
    EXPECT_EQ(identity(file), before);
    EXPECT_EQ(dir.read("user/config.yaml"), old_file);

    auto o = std::make_unique<VekControllerOptions>(config->live.controllers);
    // Only roll is changed, from 0.25 to 0.2.
    o->models[0].profile.axes[VEK_CONTROLLER_AXIS_ROLL].deadzone = 0.2f;
    ASSERT_EQ(run([&](char* m, size_t n) { return VekAppConfig_SetController(config.get(), o.get(), m, n); }), "ok");
    ASSERT_EQ(save(), "ok");
    const std::string saved = dir.read("user/config.yaml");
    EXPECT_NE(identity(file), before);
    // Yaw and pitch were not changed, but the controller section is written whole, so their long
    // texts become short as well.
    EXPECT_NE(saved.find("          deadzone: 0.1\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("          deadzone: 0.3\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("          deadzone: 0.2\n"), std::string::npos) << saved;
}

// --- Save -----------------------------------------------------------------------------------------

TEST_F(VekConfigSettersTest, SaveWritesOnlyAfterAChange)
{
    // The odd spacing and the braces are deliberate input: a rewrite would normalise them, so the
    // text surviving the save proves that the file was not written.
    load("version: 6\nvideo:   {fullscreen: true}\n");
    ASSERT_EQ(save(), "ok");
    EXPECT_EQ(dir.read("user/config.yaml"), "version: 6\nvideo:   {fullscreen: true}\n");

    VekMouseFlightOptions o = {1, VEK_MOUSE_FLIGHT_CLASSIC, 7, 1};
    ASSERT_EQ(run([&](char* m, size_t n) { return VekAppConfig_SetMouse(config.get(), &o, m, n); }), "ok");
    ASSERT_EQ(save(), "ok");
    EXPECT_EQ(config->dirty, 0);
    // The first real change rewrites the document in its regular form. The setting that was there
    // comes first, and the new input section follows.
    EXPECT_EQ(dir.read("user/config.yaml"), "version: 6\nvideo:\n  fullscreen: true\ninput:\n  mouse_sensitivity: 7\n");
    // The file is replaced through a temporary one, which must not be left lying in the user
    // directory.
    EXPECT_FALSE(VekVfs_HasTemporary(dir, "user"));

    // The saved file loads back to the same live settings.
    auto before = std::make_unique<VekConfigSettings>(config->live);
    VekAppConfig_Destroy(config.get());
    load();
    // Writing and loading again has to give the same bytes in the live settings, not just the one
    // setting that was changed.
    EXPECT_EQ(memcmp(before.get(), &config->live, sizeof(config->live)), 0);
    EXPECT_EQ(save(), "ok");
}

TEST_F(VekConfigSettersTest, AFileLeftWithOnlyItsVersionIsDeleted)
{
    // All three settings belong to the video options, though one is stored under render, so a
    // single restore clears the document.
    load("version: 6\nvideo:\n  fullscreen: true\n  hdr: true\nrender:\n  msaa_samples: 8\n");
    ASSERT_EQ(run([&](char* m, size_t n) { return VekAppConfig_RestoreVideo(config.get(), m, n); }), "ok");
    EXPECT_EQ(yaml(), "version: 6\n");
    ASSERT_TRUE(dir.exists("user/config.yaml"));
    ASSERT_EQ(save(), "ok");
    EXPECT_FALSE(dir.exists("user/config.yaml"));
    EXPECT_EQ(config->dirty, 0);

    // With no file there is nothing to remove.
    VekVideoOptions v = config->shipped.video;
    // Setting the shipped values changes no text but still marks the config dirty, so the save
    // takes the delete path with no file present. That has to count as success.
    ASSERT_EQ(set_video(v), "ok");
    EXPECT_EQ(config->dirty, 1);
    EXPECT_EQ(save(), "ok");
    EXPECT_FALSE(dir.exists("user/config.yaml"));

    // A file that cannot be removed keeps the change pending.
    dir.write("user/config.yaml/keep", "x");
    // config.yaml is now a directory with a file in it, so the delete that the save attempts has
    // to fail.
    ASSERT_EQ(set_video(v), "ok");
    EXPECT_EQ(save(), "could not remove empty user config.yaml (could not remove 'config.yaml': Directory not empty)");
    // The flag stays set, so a later save tries again.
    EXPECT_EQ(config->dirty, 1);
}

TEST_F(VekConfigSettersTest, AChangeThatCouldNotBeSavedIsRefused)
{
    // A user file ten bytes short of the largest one a load accepts (its unknown key
    // is warned about and kept): a change that adds more is refused whole, so the
    // file that loaded always saves.
    const size_t cap = NIMBRA_CONFIG_MAX_DOCUMENT_BYTES;
    load("version: 6\nnotes: \"" + std::string(cap - 31, 'n') + "\"\n");
    ASSERT_EQ(yaml().size(), cap - 10);
    VekVideoOptions v = config->live.video;
    // This would add a video section of 26 bytes where only 10 are left.
    v.fullscreen = 1;
    expect_refused([&](char* m, size_t n) { return VekAppConfig_SetVideo(config.get(), &v, m, n); },
                   "config.yaml:0:0: configuration document would be larger than 524288 bytes");
    // Off matches the loaded value, so no key is added and the size stays within the limit.
    v.fullscreen = 0;
    EXPECT_EQ(set_video(v), "ok");  // a change that fits still goes through
    EXPECT_EQ(save(), "ok");
}

TEST_F(VekConfigSettersTest, AFailedRenameLeavesThePreviousFileAndTheChangePending)
{
    const std::string previous = "version: 6\nvideo:\n  hdr: true\n";
    // hdr comes from the file on disk, fullscreen is added in memory only; the two texts below
    // tell the old file from the new one.
    load(previous);
    VekVideoOptions v = config->live.video;
    v.fullscreen = 1;
    ASSERT_EQ(set_video(v), "ok");

    VekTestRename_Fail(true);
    // The user is told why: the file where it lies and the system's reason.
    const std::string failed = save();
    // The temporary file's name has a part the test does not know. The message is therefore
    // checked from both ends, up to that part and after it.
    const std::string head = "config.yaml:0:0: Could not save your settings. Try again. (could not save '" +
                             dir.at("user/config.yaml") + "': could not rename 'config.yaml.vek-";
    EXPECT_EQ(failed.rfind(head, 0), 0u) << failed;
    const std::string tail = ".tmp' to 'config.yaml': Input/output error)";
    EXPECT_EQ(failed.substr(failed.size() - tail.size()), tail) << failed;
    // The replacement was written in full before the rename that failed.
    ASSERT_EQ(VekTestRename_Refused().size(), 1u);
    EXPECT_EQ(VekTestRename_Refused()[0].content, "version: 6\nvideo:\n  hdr: true\n  fullscreen: true\n");
    // Renames work again from here on, for the retry at the end.
    VekTestRename_Fail(false);
    EXPECT_EQ(dir.read("user/config.yaml"), previous);
    EXPECT_FALSE(VekVfs_HasTemporary(dir, "user"));
    EXPECT_EQ(config->dirty, 1);

    // No setter runs in between: the pending change alone makes this save write the file.
    ASSERT_EQ(save(), "ok");
    EXPECT_EQ(dir.read("user/config.yaml"), "version: 6\nvideo:\n  hdr: true\n  fullscreen: true\n");
    EXPECT_EQ(config->dirty, 0);
}

// Null pointers must be harmless: the readers do nothing, the restores report an error, and saving
// without a config counts as done.
TEST_F(VekConfigSettersTest, NullArguments)
{
    load();
    EXPECT_EQ(run([&](char* m, size_t n) { return VekAppConfig_Save(vfs, nullptr, m, n); }), "ok");
    VekLiveFlightOptions f;
    // The pattern makes untouched memory visible. The update rate still reads 0x5a5a5a5a
    // afterwards, so the reader wrote nothing to it.
    memset(&f, 0x5a, sizeof(f));
    VekAppConfig_GetLiveFlightOptions(nullptr, &f);
    EXPECT_EQ(f.update_rate, 0x5a5a5a5a);
    VekAppConfig_GetLiveFlightOptions(&config->live, nullptr);
    VekAppConfig_GetLaunchOptions(nullptr, nullptr);
    VekAppConfig_GetLiveAudioOptions(nullptr, nullptr);
    // These five share one signature, so a single loop can check that they give the same message
    // for a null config.
    for (auto setter : {VekAppConfig_RestoreVideo, VekAppConfig_RestoreKeyboard, VekAppConfig_RestoreShadows,
                        VekAppConfig_RestoreSsao, VekAppConfig_RestorePbrGlobals}) {
        EXPECT_EQ(run([&](char* m, size_t n) { return setter(nullptr, m, n); }),
                  "application configuration is unavailable");
    }
}

} // namespace
