/*
 * Tests loading, migrating and merging the configuration files, and resolving a launch from the
 * result. The fixture keeps shipped, scene and user files in a temporary folder, opens them
 * through a virtual file system and loads them into one record. Its load helpers turn the outcome
 * into a string, so a test compares a whole message with its line and column. Tables of small YAML
 * texts cover accepted edges and refusals. Files must be written before the load that should see
 * them, and a loaded record must be destroyed before it is cleared.
 */
#include "app/vek_app_config.h"

#include "app/support/config_tree.h"
#include "app/vek_input_actions.h"
#include "platform/nimbra_config.h"
#include "platform/nimbra_input.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_vfs.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

using Check = std::function<void(const VekConfigSettings&)>;

// "path:line:column: message" of the document layer for a text that does not parse.
std::string parse_error(int32_t root, const char* path, const std::string& text)
{
    // Starts as null so that the destroy below has a defined argument when the parse fails as
    // expected; if the text parses after all, the same call releases the document.
    NimbraConfigFile* file = nullptr;
    NimbraConfigError error;
    // A non-fatal check, because GoogleTest's fatal assertions can be used only in functions
    // returning void.
    EXPECT_FALSE(NimbraConfigFile_ParseYaml(root, path, text.data(), text.size(), &file, &error));
    NimbraConfigFile_Destroy(file);
    // Takes the position and wording from the parser itself, so the load tests check how the error
    // is passed on without repeating the parser's text.
    return std::string(error.path) + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) + ": " +
           error.message;
}

// Gives a test its own folder, file system and record. The keyboard mapping lives outside the
// fixture, so it is reset on both sides of a test to keep one test's bindings out of the next.
class VekAppConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VekKeyboardMapping_Reset();
        config = std::make_unique<VekAppConfig>();
        // Clears the whole record, padding included, so that a load starts from zero bytes and the
        // byte comparisons in the tests are not upset by leftovers.
        memset(config.get(), 0, sizeof(*config));
        write_resources(VekTestConfig_ShippedYaml(), VekTestConfig_SceneYaml());
    }
    void TearDown() override
    {
        // The record goes first, while the file system it was loaded through still exists. Both
        // calls must also cope with a test that failed before its load.
        VekAppConfig_Destroy(config.get());
        NimbraVfs_Destroy(vfs);
        VekKeyboardMapping_Reset();
    }
    void write_resources(const std::string& shipped, const std::string& scene)
    {
        // Rewrites the files and then replaces the file system, so a test may call this again in
        // its body. On the call from SetUp there is no earlier file system and the destroy
        // receives null.
        VekTestConfig_WriteResources(dir, shipped, scene);
        NimbraVfs_Destroy(vfs);
        vfs = VekTestConfig_CreateVfs(dir);
        ASSERT_NE(vfs, nullptr);
    }
    void write_user(const std::string& text) { dir.write("user/config.yaml", text); }
    // "ok" or the load's message.
    std::string load()
    {
        char message[VEK_CONFIG_MESSAGE_SIZE] = "";
        // The return value is a std::string, so the message is copied out before the local buffer
        // goes away.
        return VekAppConfig_Load(vfs, config.get(), message, sizeof(message)) ? "ok" : message;
    }
    std::string load_user(const std::string& text)
    {
        // Replaces the user file but leaves the record alone. That lets a test load a bad text
        // over a good record and see what survives.
        write_user(text);
        return load();
    }
    // The text with {user} and {shipped} replaced by the whole paths of the two
    // settings files, as messages name them.
    std::string named(const std::string& text) const
    {
        // Messages carry the temporary folder's path, which differs from run to run, so the tables
        // write marks instead. "{user}:2:8" becomes the folder's path followed by
        // "/user/config.yaml:2:8".
        std::string out = text;
        for (const auto& [mark, path] : {std::pair<std::string, std::string>{"{user}", dir.at("user/config.yaml")},
                                         {"{shipped}", dir.at("resources/config.yaml")}}) {
            // The search goes on behind the inserted path, so text brought in by a replacement is
            // not searched again and the loop ends even if a path contained the mark.
            for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + path.size()))
                out.replace(at, mark.size(), path);
        }
        return out;
    }

    // Declared first and so destroyed last: the folder outlives the record and the file system,
    // which TearDown has released by then.
    VekTempDir dir;
    NimbraVfs* vfs = nullptr;
    std::unique_ptr<VekAppConfig> config;
};

// An absent user file is a normal case: the load makes a user document in memory that holds
// nothing but the version, and leaves the disk alone.
TEST_F(VekAppConfigTest, NoUserFileGivesTheShippedSettings)
{
    ASSERT_EQ(load(), "ok");
    const VekAppConfig& c = *config;
    EXPECT_EQ(VekAppConfig_Current(), config.get());
    // Compares the blocks byte for byte, so a field that is not listed further down is covered
    // too. Padding must agree as well.
    EXPECT_EQ(memcmp(&c.live, &c.shipped, sizeof(c.live)), 0);
    EXPECT_EQ(c.dirty, 0);
    EXPECT_EQ(c.v4_notice, 0);
    ASSERT_NE(c.user_document, nullptr);
    EXPECT_EQ(c.user_document->vfs_root, 1);
    EXPECT_STREQ(c.user_document->path, "config.yaml");
    // One entry, the version: shipped values are merged into the live settings and not copied into
    // the user's document, where a save would pin them.
    EXPECT_EQ(NimbraConfigNode_MapCount(NimbraConfigFile_Root(c.user_document)), 1u);
    EXPECT_EQ(NimbraConfigFile_GetInt(c.user_document, "version", 0), 6);
    EXPECT_FALSE(dir.exists("user/config.yaml"));
    std::string why;
    EXPECT_TRUE(VekTestConfig_SettingsInRange(&c.live, &why)) << why;

    // The expected numbers come from the support code's YAML, not from the resources the program
    // ships. Anisotropy is 8 here, for example, and 16 in the real file, so a change to the
    // support text has to be repeated here.
    const VekConfigSettings& s = c.live;
    EXPECT_STREQ(s.vek95_path, "");
    EXPECT_STREQ(s.soundfont_file, "soundfonts/default.sf2");
    // The two editions differ in the test file, so a load that mixed up the frontend and flight
    // settings would fail here.
    EXPECT_EQ(s.frontend_edition, VEK_EDITION_VEK95);
    EXPECT_EQ(s.flight_edition, VEK_EDITION_VEK98);
    EXPECT_EQ(s.midi_backend, VEK_MIDI_FLUIDSYNTH);
    EXPECT_EQ(s.music_source, VEK_MUSIC_OZMEL);
    EXPECT_EQ(s.sb16_filter, 0);
    EXPECT_EQ(s.prefer_vek95_frontend_voices, 1);
    EXPECT_EQ(s.music_ducking_volume_percent, 35);
    EXPECT_EQ(s.player_engine_sound_volume_percent, 70);
    EXPECT_STREQ(s.ui_font, "fonts/ui");
    EXPECT_EQ(s.original_renderer, VEK_RENDERER_D3D);
    EXPECT_EQ(s.update_rate, VEK_UPDATE_RATE_NATIVE);
    EXPECT_EQ(s.model_source, VEK_MODELS_REMASTERED);
    EXPECT_EQ(s.player_engine_sound, 1);
    EXPECT_EQ(s.fix_axis_input_bias, 1);
    EXPECT_FLOAT_EQ(s.smooth_angle_degrees, 40.0f);
    EXPECT_FLOAT_EQ(s.opt_emissive_strength, 1.5f);
    EXPECT_FLOAT_EQ(s.opt_projectile_emissive_strength, 3.0f);
    EXPECT_EQ(s.controllers.count, 0u);
    EXPECT_EQ(s.keyboard.count, 8u);
    EXPECT_EQ(s.mouse_flight, 1);
    EXPECT_EQ(s.mouse_mode, 1);
    EXPECT_EQ(s.mouse_sensitivity, 5);
    EXPECT_EQ(s.mouse_invert_y, 1);
    EXPECT_EQ(s.video.paper_white_auto, 1);
    EXPECT_EQ(s.video.sdr_content_gamma, VEK_GAMMA_2_2);
    EXPECT_FLOAT_EQ(s.render.anisotropy, 8.0f);
    EXPECT_EQ(s.render.temporal_mode, VEK_TEMPORAL_QUALITY);
    EXPECT_FLOAT_EQ(s.render.sharpness, 0.3f);
    EXPECT_EQ(s.render.motion_blur_quality, 1);
    EXPECT_FLOAT_EQ(s.render.shutter, 0.5f);
    EXPECT_EQ(s.render.msaa_samples, 1);
    EXPECT_EQ(s.render.starfield_style, VEK_STARFIELD_AUTO);
    // The scene records come from the scene defaults.
    EXPECT_FLOAT_EQ(s.render.ssao.intensity, 1.5f);
    // Spot checks from separate scene maps: a load that merged only the first of them would miss
    // these.
    EXPECT_EQ(s.render.shadows.cascade_count, 3);
    EXPECT_EQ(s.render.tonemap.agx_look, NIMBRA_AGX_LOOK_PUNCHY);
    // The video block mirrors the render values.
    EXPECT_EQ(s.video.ssao_quality, 1);
    // The same facts are held twice, in the render block and in the video block. A setter or
    // loader that changes one must bring the other along, or the two disagree.
    EXPECT_EQ(s.video.shadows_enabled, 1);
    EXPECT_EQ(s.video.shadow_atlas_size, 4096);
    EXPECT_EQ(s.video.temporal_mode, VEK_TEMPORAL_QUALITY);
    EXPECT_FLOAT_EQ(s.pbr.light_intensity, 1.25f);
    EXPECT_FLOAT_EQ(s.pbr.light_wrap, 0.2f);
    EXPECT_EQ(s.pbr.geometric_specular_adaptation, 1);
    EXPECT_FLOAT_EQ(s.pbr.ambient[VEK_AMBIENT_NEG_X][2], 0.0625f);
    EXPECT_FLOAT_EQ(s.pbr.ambient[VEK_AMBIENT_SUN][1], 0.95f);
    // The setting takes three numbers but a row has a fourth float, which is expected to stay
    // exactly zero.
    EXPECT_EQ(s.pbr.ambient[VEK_AMBIENT_SUN][3], 0.0f);
    EXPECT_EQ(s.point_lights.cluster_depth_slices, 16);
    EXPECT_FLOAT_EQ(s.point_lights.range_scale, 1.5f);
    EXPECT_FLOAT_EQ(s.point_lights.spec_weight, 0.75f);
    EXPECT_FLOAT_EQ(s.point_lights.headlight_color[2], 0.85f);
    EXPECT_FLOAT_EQ(s.point_lights.headlight_range_m, 120.0f);
    EXPECT_FLOAT_EQ(s.point_lights.headlight_nose_offset_m, 3.0f);
    // The shipped gamepad defaults.
    EXPECT_EQ(c.gamepad_defaults.binding_count, 4u);
    // The defaults are kept in the record beside the settings blocks, so the comparison of live
    // with shipped above does not cover them.
    EXPECT_EQ(c.gamepad_defaults.axes[VEK_CONTROLLER_AXIS_THROTTLE].source, 5);
}

// The smallest valid user file must give the same result as no file at all, and must not count as
// a change waiting to be saved.
TEST_F(VekAppConfigTest, UserFileWithOnlyItsVersionChangesNothing)
{
    ASSERT_EQ(load_user("version: 6\n"), "ok");
    EXPECT_EQ(memcmp(&config->live, &config->shipped, sizeof(config->live)), 0);
    EXPECT_EQ(config->dirty, 0);
}

// Runs one old file through the migration and looks at three results: the rewritten document, the
// flags that tell the program about it, and the live bindings.
TEST_F(VekAppConfigTest, Version4IsMigratedToVersion6)
{
    // The capture has to exist before the load, since the message about the removed key is logged
    // while the file is migrated.
    VekTestLogCapture log;
    ASSERT_EQ(load_user("version: 4\n"
                        "input:\n"
                        "  device: joystick\n"
                        "  gamepad: {fire: a}\n"
                        "  joystick: {fire: 1}\n"
                        "  keyboard:\n"
                        "    target_prev: T\n"
                        "    eject: Escape\n"
                        "  mouse_sensitivity: 7\n"),
              "ok");
    const NimbraConfigFile* user = config->user_document;
    EXPECT_EQ(NimbraConfigFile_GetInt(user, "version", 0), 6);
    // The old per-device maps are dropped, not translated: the controller list that replaces them
    // is present but empty.
    EXPECT_FALSE(NimbraConfigFile_Has(user, "input.device"));
    EXPECT_FALSE(NimbraConfigFile_Has(user, "input.gamepad"));
    EXPECT_FALSE(NimbraConfigFile_Has(user, "input.joystick"));
    const NimbraConfigNode* controllers = NimbraConfigFile_GetNode(user, "input.controllers");
    EXPECT_EQ(NimbraConfigNode_Type(controllers), NIMBRA_CONFIG_SEQUENCE);
    EXPECT_EQ(NimbraConfigNode_SequenceCount(controllers), 0u);
    // The file named two keys, yet the migrated map has 81 entries: the migration writes the
    // keyboard out in full instead of keeping only the user's overrides.
    EXPECT_EQ(NimbraConfigNode_MapCount(NimbraConfigFile_GetNode(user, "input.keyboard")), 81u);
    // Dirty because the document in memory no longer matches the file. The notice flag is separate
    // and, as the next test shows, stays 0 for a version 5 file.
    EXPECT_EQ(config->dirty, 1);
    EXPECT_EQ(config->v4_notice, 1);
    EXPECT_TRUE(log.contains("Removed Escape binding for eject; Escape is reserved for settings"));
    EXPECT_EQ(config->live.mouse_sensitivity, 7);
    // T moved to target_prev, which keeps Y; target_next lost its only key.
    const VekKeyboardBindings& k = config->live.keyboard;
    // Find gives the index of the binding that holds a key, or -1 if no binding does. T sits at
    // index 1 and its action is now the one the user chose.
    EXPECT_EQ(VekKeyboardMapping_Find(&k, VekKeySource(NIMBRA_KEY_T, 0)), 1);
    EXPECT_EQ(k.bindings[1].action, VEK_ACTION_TARGET_PREV);
    EXPECT_EQ(k.bindings[2].action, VEK_ACTION_TARGET_PREV);
    // Still the eight shipped bindings: T changed its action without a binding being added or
    // lost.
    EXPECT_EQ(k.count, 8u);
    // The file itself is only written by a save.
    EXPECT_EQ(dir.read("user/config.yaml").rfind("version: 4", 0), 0u);
}

// An empty keyboard map in a version 5 file is removed and the shipped keys apply. The second load
// shows that the old form is checked before it is converted: a list for a key is refused, with a
// message that carries no file position.
TEST_F(VekAppConfigTest, Version5MigratesTheKeyboardOnly)
{
    ASSERT_EQ(load_user("version: 5\ninput:\n  controllers: []\n  keyboard: {}\n"), "ok");
    EXPECT_EQ(config->dirty, 1);
    EXPECT_EQ(config->v4_notice, 0);
    EXPECT_FALSE(NimbraConfigFile_Has(config->user_document, "input.keyboard"));
    EXPECT_EQ(NimbraConfigFile_GetInt(config->user_document, "version", 0), 6);
    EXPECT_TRUE(VekKeyboardMapping_Equal(&config->live.keyboard, &config->shipped.keyboard));
    EXPECT_EQ(load_user("version: 5\ninput:\n  keyboard:\n    pause: [P]\n"), "invalid version 5 keyboard binding 'pause'");
}

TEST_F(VekAppConfigTest, VersionAndRootChecks)
{
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"version: 3\n", "configuration version must be integer 6 at {user}:1:10"},
        {"version: 7\n", "configuration version must be integer 6 at {user}:1:10"},
        {"version: \"6\"\n", "configuration version must be integer 6 at {user}:1:10"},
        {"version: 6.0\n", "configuration version must be integer 6 at {user}:1:10"},
        {"audio: {}\n", "configuration version must be integer 6 in {user}"},
        {"- version: 6\n", "configuration root must be a mapping in {user}"},
        {"", "configuration root must be a mapping in {user}"},
        {"version: 6\naudio: 5\n", "'audio' must be a mapping at {user}:2:8"},
        {"version: 6\nrender:\n  ssao: [1]\n", "'render.ssao' must be a mapping at {user}:3:9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(load_user(c.text), named(c.expected));
        // No case in this table loads, so a current record here would mean that a failed load had
        // published itself.
        EXPECT_EQ(VekAppConfig_Current(), nullptr);
    }
}

TEST_F(VekAppConfigTest, SyntaxErrorStopsTheLoadWithItsPosition)
{
    // The list opened on the third line is not closed, so the error comes from the parser and no
    // setting has been looked at yet.
    const std::string text = "version: 6\naudio:\n  music: [ozmel\nvideo:\n  hdr: true\n";
    const std::string expected = parse_error(1, "config.yaml", text);
    // Makes sure the parser's text starts with the bare file name before the folder is put in
    // front of it; otherwise the next comparison would fail for a misleading reason.
    ASSERT_EQ(expected.rfind("config.yaml:", 0), 0u);
    // The file is named with its folder.
    EXPECT_EQ(load_user(text), dir.at("user") + "/" + expected);
    // The shipped file was in order, yet its document is not left behind either: a failed load
    // fills in neither half of the record.
    EXPECT_EQ(config->shipped_document, nullptr);
    EXPECT_EQ(VekAppConfig_Current(), nullptr);
}

// A failed load must work on data of its own and replace the record only on success, so a running
// program keeps valid settings after a bad edit.
TEST_F(VekAppConfigTest, AFailedLoadKeepsThePreviousRecord)
{
    ASSERT_EQ(load_user("version: 6\ninput:\n  mouse_sensitivity: 3\n"), "ok");
    // Kept as a pointer: comparing addresses later proves that the old document itself stayed, not
    // that an equal one was built in its place.
    const NimbraConfigFile* user = config->user_document;
    EXPECT_EQ(load_user("version: 6\ninput:\n  mouse_sensitivity: 30\n"),
              named("setting 'input.mouse_sensitivity' is outside [1, 9] at {user}:3:22"));
    EXPECT_EQ(config->user_document, user);
    EXPECT_EQ(config->live.mouse_sensitivity, 3);
    EXPECT_EQ(VekAppConfig_Current(), config.get());
    // Destroying the current record also withdraws it as the current one, so that no caller is
    // left with a pointer to released documents.
    VekAppConfig_Destroy(config.get());
    EXPECT_EQ(VekAppConfig_Current(), nullptr);
    EXPECT_EQ(config->user_document, nullptr);
    // Null is accepted and does nothing.
    VekAppConfig_Destroy(nullptr);
    char message[512];
    // A missing file system is refused with a message instead of being dereferenced.
    EXPECT_FALSE(VekAppConfig_Load(nullptr, config.get(), message, sizeof(message)));
    EXPECT_STREQ(message, "invalid configuration load arguments");
}

// A key the program does not know costs the user a warning, not the whole file. Keys at the root,
// in a section and in a nested map are tried, and the known setting beside them must still take
// effect.
TEST_F(VekAppConfigTest, UnknownUserKeysAreWarnedAboutAndIgnored)
{
    VekTestLogCapture log;
    ASSERT_EQ(load_user("version: 6\ncolour: red\naudio:\n  volume: 3\n  music_ducking_volume_percent: 20\n"
                        "point_lights:\n  training_headlight:\n    beam: wide\n"),
              "ok");
    EXPECT_TRUE(log.contains(named("vek.config: unknown user setting 'colour' at {user}:2:9 (ignored)")));
    EXPECT_TRUE(log.contains(named("vek.config: unknown user setting 'audio.volume' at {user}:4:11 (ignored)")));
    EXPECT_TRUE(log.contains(
        named("vek.config: unknown user setting 'point_lights.training_headlight.beam' at {user}:8:11 (ignored)")));
    EXPECT_EQ(config->live.music_ducking_volume_percent, 20);
}

// Scene maps are stricter than the other sections: the unknown key is warned about as usual, but
// the reader of the scene record then refuses it and the load fails. Its messages put the position
// before the text, unlike those of the plain settings.
TEST_F(VekAppConfigTest, UnknownKeyInASceneMapOfTheUserFails)
{
    VekTestLogCapture log;
    EXPECT_EQ(load_user("version: 6\nrender:\n  ssao:\n    quality: 2\n    blur: 3\n"),
              named("{user}:5:11: unknown setting 'ssao.blur'"));
    EXPECT_TRUE(log.contains("vek.config: unknown user setting 'render.ssao.blur'"));
    // An unknown word for a known key fails in the same reader and is reported in the same form.
    EXPECT_EQ(load_user("version: 6\nrender:\n  tonemap:\n    operator: reinhard\n"),
              named("{user}:4:15: tonemap.operator must be 'agx' or 'aces'"));
}

// The user's map has the wrong shape, a number where axes belong, and the load still succeeds: the
// key is removed before anything reads it.
TEST_F(VekAppConfigTest, UserGamepadDefaultsAreRemovedWithAWarning)
{
    VekTestLogCapture log;
    ASSERT_EQ(load_user("version: 6\ninput:\n  gamepad_defaults: {axes: 5}\n"), "ok");
    EXPECT_TRUE(log.contains("vek.config: input.gamepad_defaults is shipped-only; ignoring user override"));
    // The removed key was the only one under input, and the emptied section goes with it.
    EXPECT_FALSE(NimbraConfigFile_Has(config->user_document, "input"));
    // Four is the shipped count, so nothing of the user's map reached the defaults.
    EXPECT_EQ(config->gamepad_defaults.binding_count, 4u);
}

// One row of the merge table. A row expects either a message or a successful load; a successful
// row may go without a check and then has only the range test applied to it.
struct ValueCase {
    const char* name;
    // Null for the two rows whose text is too long to write out; the loop builds those from the
    // row's name.
    const char* user;       // below "version: 6\n"
    const char* expected;   // null: the load succeeds and `check` holds
    Check check;
};

TEST_F(VekAppConfigTest, MergedSettingsTable)
{
    const ValueCase cases[] = {
        {"gamma number 2.4", "video:\n  sdr_content_gamma: 2.4\n", nullptr,
         [](const VekConfigSettings& s) { EXPECT_EQ(s.video.sdr_content_gamma, VEK_GAMMA_2_4); }},
        {"gamma text 2.4", "video:\n  sdr_content_gamma: \"2.4\"\n", nullptr,
         [](const VekConfigSettings& s) { EXPECT_EQ(s.video.sdr_content_gamma, VEK_GAMMA_2_4); }},
        {"gamma srgb", "video:\n  sdr_content_gamma: srgb\n", nullptr,
         [](const VekConfigSettings& s) { EXPECT_EQ(s.video.sdr_content_gamma, VEK_GAMMA_SRGB); }},
        {"gamma just inside 2.2", "video:\n  sdr_content_gamma: 2.2099\n", nullptr,
         [](const VekConfigSettings& s) { EXPECT_EQ(s.video.sdr_content_gamma, VEK_GAMMA_2_2); }},
        {"gamma 2.3", "video:\n  sdr_content_gamma: 2.3\n",
         "invalid video.sdr_content_gamma at {user}:3:22: expected auto, 2.2, 2.4 or srgb", nullptr},
        {"gamma 2.21", "video:\n  sdr_content_gamma: 2.21\n",
         "invalid video.sdr_content_gamma at {user}:3:22: expected auto, 2.2, 2.4 or srgb", nullptr},
        {"gamma 2.39", "video:\n  sdr_content_gamma: 2.39\n",
         "invalid video.sdr_content_gamma at {user}:3:22: expected auto, 2.2, 2.4 or srgb", nullptr},
        {"gamma int 2", "video:\n  sdr_content_gamma: 2\n",
         "invalid video.sdr_content_gamma at {user}:3:22: expected auto, 2.2, 2.4 or srgb", nullptr},
        {"gamma text sRGB", "video:\n  sdr_content_gamma: sRGB\n",
         "invalid video.sdr_content_gamma at {user}:3:22: expected auto, 2.2, 2.4 or srgb", nullptr},
        {"paper white 200", "video:\n  paper_white_nits: 200\n", nullptr,
         [](const VekConfigSettings& s) {
             // The shipped file has paper white on auto; an explicit number must switch that off,
             // or the 200 would be stored without being used.
             EXPECT_EQ(s.video.paper_white_auto, 0);
             EXPECT_EQ(s.video.paper_white_nits, 200.0f);
         }},
        {"paper white 0", "video:\n  paper_white_nits: 0\n",
         "invalid video.paper_white_nits at {user}:3:21: expected auto or a number above 0", nullptr},
        {"paper white negative", "video:\n  paper_white_nits: -80\n",
         "invalid video.paper_white_nits at {user}:3:21: expected auto or a number above 0", nullptr},
        {"paper white text", "video:\n  paper_white_nits: bright\n",
         "invalid video.paper_white_nits at {user}:3:21: expected auto or a number above 0", nullptr},
        {"paper white beyond f32", "video:\n  paper_white_nits: 1.0e39\n",
         "invalid video.paper_white_nits at {user}:3:21: expected auto or a number above 0", nullptr},
        {"font ./fonts/ui", "ui:\n  font: ./fonts/ui\n", nullptr,
         [](const VekConfigSettings& s) { EXPECT_STREQ(s.ui_font, "./fonts/ui"); }},
        {"font absolute", "ui:\n  font: /fonts/ui\n", "setting 'ui.font' must be relative to RESOURCE at {user}:3:9",
         nullptr},
        {"font backslash", "ui:\n  font: \"\\\\fonts\"\n",
         "setting 'ui.font' must be relative to RESOURCE at {user}:3:9", nullptr},
        {"font drive", "ui:\n  font: \"C:fonts\"\n", "setting 'ui.font' must be relative to RESOURCE at {user}:3:9",
         nullptr},
        {"font double separator", "ui:\n  font: fonts//ui\n",
         "setting 'ui.font' contains an invalid path component at {user}:3:9",
         nullptr},
        {"font trailing separator", "ui:\n  font: fonts/\n",
         "setting 'ui.font' contains an invalid path component at {user}:3:9",
         nullptr},
        {"font parent", "ui:\n  font: ../ui\n", "setting 'ui.font' contains an invalid path component at {user}:3:9",
         nullptr},
        {"font inner parent", "ui:\n  font: \"fonts\\\\..\\\\x\"\n",
         "setting 'ui.font' contains an invalid path component at {user}:3:9",
         nullptr},
        {"font empty", "ui:\n  font: \"\"\n",
         "setting 'ui.font' must be a non-empty RESOURCE-relative path at {user}:3:9", nullptr},
        {"font too long", nullptr, "setting 'ui.font' is too long at {user}:3:9: expected at most 511 characters",
         nullptr},
        {"update rate not a text", "flight:\n  update_rate: 5\n", nullptr,
         [](const VekConfigSettings& s) { EXPECT_EQ(s.update_rate, VEK_UPDATE_RATE_UNLOCKED); }},
        {"update rate vek95", "flight:\n  update_rate: vek95\n", nullptr,
         [](const VekConfigSettings& s) { EXPECT_EQ(s.update_rate, VEK_UPDATE_RATE_VEK95); }},
        {"update rate unknown", "flight:\n  update_rate: fast\n",
         "invalid flight.update_rate 'fast' at {user}:3:16: expected one of native, vek95, unlocked", nullptr},
        {"percent 100", "audio:\n  music_ducking_volume_percent: 100\n", nullptr,
         [](const VekConfigSettings& s) { EXPECT_EQ(s.music_ducking_volume_percent, 100); }},
        {"percent 101", "audio:\n  music_ducking_volume_percent: 101\n",
         "setting 'audio.music_ducking_volume_percent' is outside [0, 100] at {user}:3:33", nullptr},
        {"percent -1", "audio:\n  player_engine_sound_volume_percent: -1\n",
         "setting 'audio.player_engine_sound_volume_percent' is outside [0, 100] at {user}:3:39", nullptr},
        {"percent text", "audio:\n  music_ducking_volume_percent: \"50\"\n",
         "invalid setting 'audio.music_ducking_volume_percent' at {user}:3:33: expected an integer in [0, 100]",
         nullptr},
        {"bool as text", "video:\n  hdr: \"yes\"\n",
         "invalid setting 'video.hdr' at {user}:3:8: expected true or false", nullptr},
        {"sensitivity 0", "input:\n  mouse_sensitivity: 0\n",
         "setting 'input.mouse_sensitivity' is outside [1, 9] at {user}:3:22",
         nullptr},
        {"anisotropy 0", "render:\n  anisotropy: 0\n",
         "setting 'render.anisotropy' is outside [1, 16] at {user}:3:15", nullptr},
        {"anisotropy 0.5", "render:\n  anisotropy: 0.5\n",
         "setting 'render.anisotropy' is outside [1, 16] at {user}:3:15", nullptr},
        {"anisotropy 1", "render:\n  anisotropy: 1\n", nullptr,
         [](const VekConfigSettings& s) { EXPECT_EQ(s.render.anisotropy, 1.0f); }},
        {"anisotropy 16", "render:\n  anisotropy: 16\n", nullptr,
         [](const VekConfigSettings& s) { EXPECT_EQ(s.render.anisotropy, 16.0f); }},
        {"anisotropy 16.5", "render:\n  anisotropy: 16.5\n",
         "setting 'render.anisotropy' is outside [1, 16] at {user}:3:15", nullptr},
        {"anisotropy 17", "render:\n  anisotropy: 17\n",
         "setting 'render.anisotropy' is outside [1, 16] at {user}:3:15", nullptr},
        // A number is what the setting takes; no word stands for one.
        {"anisotropy auto", "render:\n  anisotropy: auto\n",
         "setting 'render.anisotropy' must be numeric at {user}:3:15: expected a number in [1, 16]", nullptr},
        {"anisotropy text", "render:\n  anisotropy: max\n",
         "setting 'render.anisotropy' must be numeric at {user}:3:15: expected a number in [1, 16]", nullptr},
        {"anisotropy quoted number", "render:\n  anisotropy: \"16\"\n",
         "setting 'render.anisotropy' must be numeric at {user}:3:15: expected a number in [1, 16]", nullptr},
        {"anisotropy bool", "render:\n  anisotropy: true\n",
         "setting 'render.anisotropy' must be numeric at {user}:3:15: expected a number in [1, 16]", nullptr},
        {"shutter 8.5", "render:\n  motion_blur:\n    shutter: 8.5\n",
         "setting 'render.motion_blur.shutter' is outside [0, 8] at {user}:4:14",
         nullptr},
        // A sample count is 1, 2, 4 or 8: the counts between are no multisample mode.
        {"msaa 0", "render:\n  msaa_samples: 0\n",
         "setting 'render.msaa_samples' is not a sample count at {user}:3:17: expected 1, 2, 4 or 8", nullptr},
        {"msaa 1", "render:\n  msaa_samples: 1\n", nullptr,
         [](const VekConfigSettings& s) { EXPECT_EQ(s.video.msaa_samples, 1); }},
        {"msaa 2", "render:\n  msaa_samples: 2\n", nullptr,
         [](const VekConfigSettings& s) { EXPECT_EQ(s.video.msaa_samples, 2); }},
        {"msaa 3", "render:\n  msaa_samples: 3\n",
         "setting 'render.msaa_samples' is not a sample count at {user}:3:17: expected 1, 2, 4 or 8", nullptr},
        {"msaa 4", "render:\n  msaa_samples: 4\n", nullptr,
         [](const VekConfigSettings& s) { EXPECT_EQ(s.render.msaa_samples, 4); }},
        {"msaa 5", "render:\n  msaa_samples: 5\n",
         "setting 'render.msaa_samples' is not a sample count at {user}:3:17: expected 1, 2, 4 or 8", nullptr},
        {"msaa 7", "render:\n  msaa_samples: 7\n",
         "setting 'render.msaa_samples' is not a sample count at {user}:3:17: expected 1, 2, 4 or 8", nullptr},
        {"msaa 8", "render:\n  msaa_samples: 8\n", nullptr,
         [](const VekConfigSettings& s) { EXPECT_EQ(s.video.msaa_samples, 8); }},
        {"msaa 9", "render:\n  msaa_samples: 9\n",
         "setting 'render.msaa_samples' is not a sample count at {user}:3:17: expected 1, 2, 4 or 8", nullptr},
        {"msaa 16", "render:\n  msaa_samples: 16\n",
         "setting 'render.msaa_samples' is not a sample count at {user}:3:17: expected 1, 2, 4 or 8", nullptr},
        {"msaa as a float", "render:\n  msaa_samples: 4.0\n",
         "invalid setting 'render.msaa_samples' at {user}:3:17: expected 1, 2, 4 or 8", nullptr},
        {"motion blur as float", "render:\n  motion_blur:\n    quality: 1.0\n",
         "invalid setting 'render.motion_blur.quality' at {user}:4:14: expected an integer in [0, 2]", nullptr},
        {"light intensity negative", "pbr:\n  light_intensity: -1\n",
         "setting 'pbr.light_intensity' is outside [0, inf] at {user}:3:20",
         nullptr},
        {"specular beyond f32", "pbr:\n  global_specular_multiplier: 1.0e39\n",
         "setting 'pbr.global_specular_multiplier' is outside [0, inf] at {user}:3:31", nullptr},
        {"emissive beyond f32", "flight:\n  models:\n    opt_emissive_strength: 1.0e39\n",
         "setting 'flight.models.opt_emissive_strength' is outside [0, 3.40282e+38] at {user}:4:28", nullptr},
        {"smooth angle 180.5", "flight:\n  models:\n    smooth_angle_degrees: 180.5\n",
         "setting 'flight.models.smooth_angle_degrees' is outside [0, 180] at {user}:4:27", nullptr},
        {"ambient replaced whole", "pbr:\n  ambient_default:\n    pos_y: [0.5, 0, 2]\n", nullptr,
         [](const VekConfigSettings& s) {
             // A list replaces the shipped list as a whole: the written zero stays zero and is not
             // filled from below.
             EXPECT_EQ(s.pbr.ambient[VEK_AMBIENT_POS_Y][0], 0.5f);
             EXPECT_EQ(s.pbr.ambient[VEK_AMBIENT_POS_Y][1], 0.0f);
             EXPECT_EQ(s.pbr.ambient[VEK_AMBIENT_POS_Y][2], 2.0f);
             // The neighbouring entry still has its shipped value, because maps are merged key by
             // key even though lists are not.
             EXPECT_FLOAT_EQ(s.pbr.ambient[VEK_AMBIENT_NEG_Y][2], 0.03f);
         }},
        {"ambient two numbers", "pbr:\n  ambient_default:\n    pos_x: [1, 2]\n",
         "'pbr.ambient_default.pos_x' must contain three numbers at {user}:4:12", nullptr},
        {"ambient negative", "pbr:\n  ambient_default:\n    sun_color: [1, -0.5, 1]\n",
         "'pbr.ambient_default.sun_color' values must be finite and non-negative at {user}:4:16", nullptr},
        {"ambient text item", "pbr:\n  ambient_default:\n    sun_color: [1, x, 1]\n",
         "'pbr.ambient_default.sun_color' values must be finite and non-negative at {user}:4:16", nullptr},
        {"ambient not a list", "pbr:\n  ambient_default:\n    sun_color: 1\n",
         "invalid setting 'pbr.ambient_default.sun_color' at {user}:4:16: expected three numbers, each at least 0",
         nullptr},
        {"headlight colour beyond f32", "point_lights:\n  training_headlight:\n    color: [1, 1, 1.0e39]\n",
         "'point_lights.training_headlight.color' values must be finite and non-negative at {user}:4:12", nullptr},
        {"slices 3", "point_lights:\n  cluster_depth_slices: 3\n",
         "setting 'point_lights.cluster_depth_slices' is outside [4, 64] at {user}:3:25", nullptr},
        {"slices 64", "point_lights:\n  cluster_depth_slices: 64\n", nullptr,
         [](const VekConfigSettings& s) { EXPECT_EQ(s.point_lights.cluster_depth_slices, 64); }},
        {"range scale 0", "point_lights:\n  range_scale: 0\n",
         "setting 'point_lights.range_scale' must be greater than 0 at {user}:3:16", nullptr},
        {"min distance 0", "point_lights:\n  min_distance: 0\n",
         "setting 'point_lights.min_distance' must be greater than 0 at {user}:3:17", nullptr},
        {"headlight range 0", "point_lights:\n  training_headlight:\n    range_m: 0\n",
         "setting 'point_lights.training_headlight.range_m' must be greater than 0 at {user}:4:14", nullptr},
        {"diffuse wrap 1.5", "point_lights:\n  diffuse_wrap: 1.5\n",
         "setting 'point_lights.diffuse_wrap' is outside [0, 1] at {user}:3:17",
         nullptr},
        {"midi back end unknown", "audio:\n  midi_backend: opl\n",
         "invalid audio.midi_backend 'opl' at {user}:3:17: expected one of fluidsynth, fm4_opl3, sc55", nullptr},
        {"midi back end not a text", "audio:\n  midi_backend: 2\n",
         "invalid setting 'audio.midi_backend' at {user}:3:17: expected one of fluidsynth, fm4_opl3, sc55", nullptr},
        {"midi back end sc55", "audio:\n  midi_backend: sc55\n", nullptr,
         [](const VekConfigSettings& s) { EXPECT_EQ(s.midi_backend, VEK_MIDI_SC55); }},
        {"music vek98", "audio:\n  music: vek98\n", nullptr,
         [](const VekConfigSettings& s) { EXPECT_EQ(s.music_source, VEK_MUSIC_VEK98_CD); }},
        {"frontend edition not a text", "frontend:\n  version: 95\n",
         "invalid setting 'frontend.version' at {user}:3:12: expected one of vek95, vek98",
         nullptr},
        {"both editions bad", "frontend:\n  version: vek97\nflight:\n  version: 98\n",
         "invalid setting 'flight.version' at {user}:5:12: expected one of vek95, vek98", nullptr},
        {"frontend edition unknown", "frontend:\n  version: vek97\n",
         "invalid frontend.version 'vek97' at {user}:3:12: expected one of vek95, vek98", nullptr},
        {"flight edition unknown", "flight:\n  version: VEK95\n",
         "invalid flight.version 'VEK95' at {user}:3:12: expected one of vek95, vek98", nullptr},
        {"renderer unknown", "flight:\n  original_renderer: glide\n",
         "invalid flight.original_renderer 'glide' at {user}:3:22: expected one of software, d3d", nullptr},
        {"model source unknown", "flight:\n  models:\n    source: hd\n",
         "invalid flight.models.source 'hd' at {user}:4:13: expected one of original, remastered", nullptr},
        {"mouse mode unknown", "input:\n  mouse_mode: stick\n",
         "invalid input.mouse_mode 'stick' at {user}:3:15: expected one of virtual_stick, classic", nullptr},
        {"temporal mode unknown", "render:\n  temporal_upscaling:\n    mode: ultra\n",
         "invalid temporal upscaling mode 'ultra' at {user}:4:11: expected one of off, native_aa, quality, balanced, performance",
         nullptr},
        {"temporal mode off unquoted", "render:\n  temporal_upscaling:\n    mode: off\n", nullptr,
         [](const VekConfigSettings& s) { EXPECT_EQ(s.video.temporal_mode, VEK_TEMPORAL_OFF); }},
        {"temporal mode off", "render:\n  temporal_upscaling:\n    mode: \"off\"\n", nullptr,
         [](const VekConfigSettings& s) {
             // Checked in both blocks, as the video block keeps its own copy of the mode.
             EXPECT_EQ(s.render.temporal_mode, VEK_TEMPORAL_OFF);
             EXPECT_EQ(s.video.temporal_mode, VEK_TEMPORAL_OFF);
         }},
        {"starfield unknown", "render:\n  starfield_style: vek99\n",
         "invalid starfield style 'vek99' at {user}:3:20: expected one of auto, vek95, vek98", nullptr},
        {"scene overrides reach the video block",
         "render:\n  ssao:\n    quality: 2\n  shadows:\n    mode: \"off\"\n    atlas_size: 2048\n", nullptr,
         [](const VekConfigSettings& s) {
             // The quality comes from the user and the intensity of 1.5 from the scene defaults,
             // which shows that one overridden key does not discard the rest of its map.
             EXPECT_EQ(s.render.ssao.quality, 2);
             EXPECT_FLOAT_EQ(s.render.ssao.intensity, 1.5f);
             // The copies in the video block are made after the merge: made earlier, they would
             // hold the shipped 1, 1 and 4096 here.
             EXPECT_EQ(s.video.ssao_quality, 2);
             EXPECT_EQ(s.video.shadows_enabled, 0);
             EXPECT_EQ(s.video.shadow_atlas_size, 2048);
         }},
        {"path of 1023 characters", nullptr, nullptr, nullptr},
        {"user keyboard section", "input:\n  keyboard:\n    target_next: []\n    pause: P\n", nullptr,
         [](const VekConfigSettings& s) {
             // An empty list unbinds an action: eight bindings, less T, plus P, make eight again.
             EXPECT_EQ(s.keyboard.count, 8u);  // target_next lost T, pause gained P
             // The unchanged count alone would not show that T is gone, so the key is looked up
             // too.
             EXPECT_EQ(VekKeyboardMapping_Find(&s.keyboard, VekKeySource(NIMBRA_KEY_T, 0)), -1);
         }},
        {"user controllers", "input:\n  controllers:\n    - guid: 030000005e0400008e02000010010000\n"
                             "      name: Pad\n      layout: gamepad\n      axes:\n"
                             "        yaw: {source: leftx, invert: false, deadzone: 0.1}\n"
                             "        pitch: {source: none, invert: false, deadzone: 0}\n"
                             "        roll: {source: none, invert: false, deadzone: 0}\n"
                             "        throttle: {source: none, invert: false}\n"
                             "      buttons: {fire_weapon: south}\n",
         nullptr, [](const VekConfigSettings& s) {
             // Fatal, so that the first model is not read when the list came out empty. It leaves
             // only this lambda, and the loop goes on to its cleanup.
             ASSERT_EQ(s.controllers.count, 1u);
             EXPECT_EQ(s.controllers.models[0].profile.binding_count, 1u);
         }},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string user = "version: 6\n";
        // Rows without a text are told apart by name below. A new row with a null text lands in
        // the path branch unless a branch is added for it.
        if (c.user) {
            user += c.user;
        } else if (std::string(c.name) == "font too long") {
            // One character more than the 511 that fit.
            user += "ui:\n  font: " + std::string(512, 'f') + "\n";
        } else {
            // The longest path that is accepted; the load after the loop tries one character more
            // and must be refused.
            user += "paths:\n  installations:\n    vek98: " + std::string(1023, 'p') + "\n";
        }
        // Gives each row a blank record, so a value left by the row before cannot make a check
        // pass. This is sound only because the loop ends with a destroy; clearing a loaded record
        // would lose its documents.
        memset(config.get(), 0, sizeof(*config));
        const std::string result = load_user(user);
        if (c.expected) {
            EXPECT_EQ(result, named(c.expected));
        } else {
            // Fatal, since the checks below would read a record that was not filled. It ends the
            // whole table, and TearDown then releases what is left.
            ASSERT_EQ(result, "ok");
            std::string why;
            // Looks at the whole block, so a row that sets one value also catches damage to
            // others.
            EXPECT_TRUE(VekTestConfig_SettingsInRange(&config->live, &why)) << why;
            if (c.check) c.check(config->live);
        }
        // Releases the documents of this row before the next row clears the pointers to them.
        VekAppConfig_Destroy(config.get());
    }
    // The other side of the path limit: 1023 characters passed in the table and 1024 must fail.
    // The record is blank here, as the last row destroyed it.
    EXPECT_EQ(load_user("version: 6\npaths:\n  installations:\n    vek98: " + std::string(1024, 'p') + "\n"),
              named("setting 'paths.installations.vek98' is too long at {user}:4:12: expected at most 1023 characters"));
}

// Where a setting takes a choice of texts, a bare word YAML would read as a bool is
// the text it spells: `mode: off` is the mode off, and any other word is refused by
// name as a text outside the choices. A setting that takes a bool still reads the
// same words as bools.
TEST_F(VekAppConfigTest, EveryChoiceOfTextsTakesABareWordAsTheTextItSpells)
{
    // The controller text is kept in two pieces, the head up to "axes:" and the four axis lines,
    // so that a row can swap one word and leave the rest valid. Otherwise a refusal could come
    // from some other mistake in the text.
    const char* const pad = "input:\n  controllers:\n    - guid: 030000005e0400008e02000010010000\n"
                            "      name: Pad\n      layout: gamepad\n      axes:\n";
    const std::string axes = "        yaw: {source: leftx, invert: false, deadzone: 0.1}\n"
                             "        pitch: {source: none, invert: false, deadzone: 0}\n"
                             "        roll: {source: none, invert: false, deadzone: 0}\n"
                             "        throttle: {source: none, invert: false}\n";
    // Puts a yaw line with the bare word first and then takes the axis lines from pitch onwards,
    // which drops the valid yaw line; with both present the key would be written twice.
    const std::string with_yaw_on = std::string(pad) + "        yaw: {source: on, invert: false, deadzone: 0.1}\n" +
                                    axes.substr(axes.find("        pitch")) + "      buttons: {}\n";
    const std::string with_button_on = std::string(pad) + axes + "      buttons: {fire_weapon: on}\n";
    const std::string with_direction_off =
        std::string(pad) + axes + "      buttons: {fire_weapon: {axis: righttrigger, direction: off}}\n";
    // 15 is the length of "layout: gamepad". The offset is found in one copy of the head and
    // applied to another with the same content.
    const std::string with_layout_yes =
        std::string(pad).replace(std::string(pad).find("layout: gamepad"), 15, "layout: yes") + axes +
        "      buttons: {}\n";
    // Like the rows of the merge table, but the name and the text are strings of their own because
    // the controller texts are put together at run time.
    struct Case {
        std::string name;
        std::string user;  // below "version: 6\n"
        const char* expected;  // null: the load succeeds and `check` holds
        Check check;
    };
    // The word must keep the spelling of the file: off is a temporal mode, while Off is refused
    // and quoted as Off. A reader that went through a bool would lose that difference and could
    // name only true or false.
    const Case cases[] = {
        {"temporal mode off", "render:\n  temporal_upscaling:\n    mode: off\n", nullptr,
         [](const VekConfigSettings& s) {
             // The shipped mode is quality, so off can only have come from the user's bare word.
             EXPECT_EQ(s.render.temporal_mode, VEK_TEMPORAL_OFF);
             EXPECT_EQ(s.video.temporal_mode, VEK_TEMPORAL_OFF);
         }},
        {"temporal mode Off", "render:\n  temporal_upscaling:\n    mode: Off\n",
         "invalid temporal upscaling mode 'Off' at {user}:4:11: expected one of off, native_aa, quality, balanced, "
         "performance",
         nullptr},
        {"shadows off", "render:\n  shadows:\n    mode: off\n", nullptr,
         [](const VekConfigSettings& s) {
             // A scene setting is read by the scene reader, so it needs its own proof that a bare
             // word arrives as text.
             EXPECT_EQ(s.render.shadows.mode, NIMBRA_SHADOW_MODE_OFF);
             EXPECT_EQ(s.video.shadows_enabled, 0);
         }},
        {"shadows on", "render:\n  shadows:\n    mode: on\n", "{user}:4:11: shadows.mode must be 'off' or 'pcf'",
         nullptr},
        {"shadow fit yes", "render:\n  shadows:\n    fit_mode: yes\n", "{user}:4:15: invalid shadows.fit_mode", nullptr},
        {"tonemap operator no", "render:\n  tonemap:\n    operator: no\n",
         "{user}:4:15: tonemap.operator must be 'agx' or 'aces'", nullptr},
        {"agx look off", "render:\n  tonemap:\n    agx_look: off\n",
         "{user}:4:15: tonemap.agx_look must be 'base' or 'punchy'", nullptr},
        {"midi back end yes", "audio:\n  midi_backend: yes\n",
         "invalid audio.midi_backend 'yes' at {user}:3:17: expected one of fluidsynth, fm4_opl3, sc55", nullptr},
        {"music on", "audio:\n  music: on\n", "invalid audio.music 'on' at {user}:3:10: expected one of ozmel, vek98",
         nullptr},
        {"frontend edition no", "frontend:\n  version: no\n",
         "invalid frontend.version 'no' at {user}:3:12: expected one of vek95, vek98", nullptr},
        {"flight edition Off", "flight:\n  version: Off\n",
         "invalid flight.version 'Off' at {user}:3:12: expected one of vek95, vek98", nullptr},
        {"renderer true", "flight:\n  original_renderer: true\n",
         "invalid flight.original_renderer 'true' at {user}:3:22: expected one of software, d3d", nullptr},
        // Not taken silently as the unlocked rate an absent setting gives.
        {"update rate off", "flight:\n  update_rate: off\n",
         "invalid flight.update_rate 'off' at {user}:3:16: expected one of native, vek95, unlocked", nullptr},
        {"model source no", "flight:\n  models:\n    source: no\n",
         "invalid flight.models.source 'no' at {user}:4:13: expected one of original, remastered", nullptr},
        {"mouse mode off", "input:\n  mouse_mode: off\n",
         "invalid input.mouse_mode 'off' at {user}:3:15: expected one of virtual_stick, classic", nullptr},
        {"starfield on", "render:\n  starfield_style: on\n",
         "invalid starfield style 'on' at {user}:3:20: expected one of auto, vek95, vek98", nullptr},
        {"gamma yes", "video:\n  sdr_content_gamma: yes\n",
         "invalid video.sdr_content_gamma at {user}:3:22: expected auto, 2.2, 2.4 or srgb", nullptr},
        {"paper white off", "video:\n  paper_white_nits: off\n",
         "invalid video.paper_white_nits at {user}:3:21: expected auto or a number above 0", nullptr},
        {"controller axis on", with_yaw_on, "unknown gamepad axis 'on'", nullptr},
        {"controller button on", with_button_on, "unknown gamepad button 'on'", nullptr},
        {"controller direction off", with_direction_off, "axis direction must be positive or negative", nullptr},
        {"controller layout yes", with_layout_yes, "layout must be gamepad or joystick", nullptr},
        {"keyboard key on", "input:\n  keyboard:\n    pause: on\n", "unknown keyboard key 'on' at {user}:4:12",
         nullptr},
        {"keyboard modifier yes", "input:\n  keyboard:\n    pause: [{key: P, modifiers: [yes]}]\n",
         "invalid or repeated keyboard modifier 'yes' at {user}:4:13", nullptr},
        // Bool settings read the same words as bools.
        {"bools from words",
         "audio:\n  sb16_filter: on\nflight:\n  player_engine_sound: off\ninput:\n  mouse_invert_y: No\n"
         "point_lights:\n  enabled: OFF\n  training_headlight:\n    enabled: no\nvideo:\n  hdr: yes\n",
         nullptr,
         [](const VekConfigSettings& s) {
             // The words on, off, No, OFF, no and yes are spread over six settings. The first
             // three settings ship with the opposite value, so for those a word that was ignored
             // would show.
             EXPECT_EQ(s.sb16_filter, 1);
             EXPECT_EQ(s.player_engine_sound, 0);
             EXPECT_EQ(s.mouse_invert_y, 0);
             EXPECT_EQ(s.point_lights.enabled, 0);
             EXPECT_EQ(s.point_lights.headlight_enabled, 0);
             EXPECT_EQ(s.video.hdr, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A blank record for each row, as in the merge table; the destroy at the end of the loop
        // makes this possible.
        memset(config.get(), 0, sizeof(*config));
        const std::string result = load_user("version: 6\n" + c.user);
        if (c.expected) {
            EXPECT_EQ(result, named(c.expected));
        } else {
            ASSERT_EQ(result, "ok");
            // Only rows that expect success reach this. The expected message of the others is the
            // whole proof that the word was read as text.
            if (c.check) c.check(config->live);
        }
        VekAppConfig_Destroy(config.get());
    }
}

// A key written twice in one map of the user file refuses the file with the key and
// both lines: the merge would take one value and the settings window change the
// other, so neither the file nor a change made in the window could be trusted.
TEST_F(VekAppConfigTest, AKeyWrittenTwiceInTheUserFileRefusesIt)
{
    // Starts from a good load, so that the refusal can be shown to leave existing settings alone.
    ASSERT_EQ(load(), "ok");
    const VekConfigSettings before = config->live;
    // The second value, 900, is out of range as well, yet the message is about the repeated key:
    // repeats are looked for before values are judged. The position 5:3 is that of the second key,
    // not of its value.
    EXPECT_EQ(load_user("version: 6\naudio:\n  music_ducking_volume_percent: 20\n  sb16_filter: true\n"
                        "  music_ducking_volume_percent: 900\n"),
              named("{user}:5:3: key 'audio.music_ducking_volume_percent' is written twice, at lines 3 and 5"));
    // Neither 20 nor 900 may have reached the live settings, and the filter between them must not
    // have been applied either.
    EXPECT_EQ(memcmp(&config->live, &before, sizeof(before)), 0);
    // A key at the root is named without a section in front, and the repeat is refused even though
    // both values agree.
    EXPECT_EQ(load_user("version: 6\nversion: 6\n"), named("{user}:2:1: key 'version' is written twice, at lines 1 and 2"));
}

// A row turns the good shipped text into a bad one by putting one piece in place of another.
struct ShippedCase {
    const char* name;
    const char* from;
    const char* to;
    // Null for the syntax error, whose text is asked from the parser.
    const char* expected;
};

TEST_F(VekAppConfigTest, BrokenShippedFiles)
{
    const ShippedCase cases[] = {
        {"unknown key", "  music: ozmel\n", "  music: ozmel\n  volume: 3\n",
         "unknown shipped setting 'audio.volume' at {shipped}:9:11"},
        {"unknown root key", "version: 6\n", "version: 6\ncolour: red\n",
         "unknown shipped setting 'colour' at {shipped}:2:9"},
        {"missing key", "  music: ozmel\n", "", "missing audio.music in {shipped}: expected one of ozmel, vek98"},
        {"missing font", "ui:\n  font: fonts/ui\n", "ui: {}\n",
         "missing required setting 'ui.font' in {shipped}: expected text of at most 511 characters"},
        {"missing percent", "  music_ducking_volume_percent: 35\n", "",
         "missing required setting 'audio.music_ducking_volume_percent' in {shipped}: expected an integer in [0, 100]"},
        {"unknown key under input", "  gamepad_defaults:\n    axes:", "  keyboard_unused:\n    axes:",
         "unknown shipped setting 'input.keyboard_unused' at {shipped}:36:5"},
        {"version 5", "version: 6\n", "version: 5\n", "configuration version must be integer 6 at {shipped}:1:10"},
        {"section not a map", "  fluidsynth:\n    soundfont_file: \"soundfonts/default.sf2\"\n", "  fluidsynth: 5\n",
         "'audio.fluidsynth' must be a mapping at {shipped}:13:15"},
        {"syntax error", "  music: ozmel\n", "  music: [ozmel\n", nullptr},
        {"keyboard with a reserved key", "    target_next: T\n", "    target_next: Escape\n",
         "keyboard source 'Escape' is reserved or unsupported at {shipped}:47:18"},
        {"anisotropy auto", "  anisotropy: 8\n", "  anisotropy: auto\n",
         "setting 'render.anisotropy' must be numeric at {shipped}:67:15: expected a number in [1, 16]"},
    };
    for (const ShippedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shipped = VekTestConfig_Replace(VekTestConfig_ShippedYaml(), c.from, c.to);
        // Rebuilds the file system for each row, so the load cannot see the text of the row
        // before.
        write_resources(shipped, VekTestConfig_SceneYaml());
        // Root 3 is the one the shipped file is parsed under here; the user's file uses root 1.
        const std::string expected =
            c.expected ? named(c.expected) : dir.at("resources") + "/" + parse_error(3, "config.yaml", shipped);
        EXPECT_EQ(load(), expected);
        // No load has succeeded in this test so far, so there must be no current record.
        EXPECT_EQ(VekAppConfig_Current(), nullptr);
    }

    // The shipped gamepad defaults are required.
    const std::string no_defaults = VekTestConfig_ShippedYaml().replace(
        VekTestConfig_ShippedYaml().find("  gamepad_defaults:"),
        VekTestConfig_ShippedYaml().find("  keyboard:") - VekTestConfig_ShippedYaml().find("  gamepad_defaults:"), "");
    // Only the text from the defaults up to the keyboard map is cut out, so the input section
    // stays valid and the missing mapping is the one thing wrong. There is no node to point at,
    // hence no position.
    write_resources(no_defaults, VekTestConfig_SceneYaml());
    EXPECT_EQ(load(), "expected controller mapping");

    // Scene defaults: missing, broken, incomplete.
    write_resources(VekTestConfig_ShippedYaml(), VekTestConfig_SceneYaml());
    // Written over the good file after the file system was made: the load opens files by name at
    // the time of the call. The empty map starts at column 7, and the message names the first key
    // missed in it.
    dir.write("resources/nimbra/scene3d_defaults.yaml", "ssao: {}\n");
    EXPECT_EQ(load(), dir.at("resources") + "/nimbra/scene3d_defaults.yaml:1:7: missing required setting 'ssao.quality'");
    // Now the scene file is absent altogether, while the main shipped file is still good.
    remove(dir.at("resources/nimbra/scene3d_defaults.yaml").c_str());
    // A file that is not there is named with its folder.
    EXPECT_EQ(load(), dir.at("resources") + "/nimbra/scene3d_defaults.yaml: configuration file not found");
    // Both files are gone at this point and the message names the main one, so that one is read
    // before the scene defaults.
    remove(dir.at("resources/config.yaml").c_str());
    EXPECT_EQ(load(), dir.at("resources") + "/config.yaml: configuration file not found");
}

// The update rate is an exception among the shipped settings: leaving it out is not an error. The
// fallback differs from the native rate of the support file, so the test would notice if the line
// had not been removed.
TEST_F(VekAppConfigTest, UpdateRateAbsentFromBothFilesIsUnlocked)
{
    write_resources(VekTestConfig_Replace(VekTestConfig_ShippedYaml(), "  update_rate: native\n", ""),
                    VekTestConfig_SceneYaml());
    ASSERT_EQ(load(), "ok");
    // Checked in both blocks, as the fallback has to be applied to the shipped settings as well as
    // to the merged ones.
    EXPECT_EQ(config->shipped.update_rate, VEK_UPDATE_RATE_UNLOCKED);
    EXPECT_EQ(config->live.update_rate, VEK_UPDATE_RATE_UNLOCKED);
}

TEST_F(VekAppConfigTest, ShippedResourcesLoad)
{
    char resources[1024];
    // The resources next to the program under test are loaded, so this test guards the real files
    // against the strict rules for shipped settings.
    ASSERT_TRUE(Nimbra_ApplicationPath("resources", resources, sizeof(resources)));
    const std::string user = dir.at("user");
    // The user folder exists but stays empty, so nothing can override the shipped values.
    dir.mkdirs("user");
    // The description holds plain pointers into resources and user, so both must stay alive until
    // the create call is done.
    NimbraVfsDesc desc = {"Org", "App", nullptr, resources, user.c_str(), user.c_str()};
    NimbraVfs* shipped = NimbraVfs_Create(&desc);
    ASSERT_NE(shipped, nullptr);
    char message[VEK_CONFIG_MESSAGE_SIZE] = "";
    const bool ok = VekAppConfig_Load(shipped, config.get(), message, sizeof(message));
    // Released before the assertion, which would otherwise leave the function and leak it. The
    // values checked below are read from the record alone.
    NimbraVfs_Destroy(shipped);
    ASSERT_TRUE(ok) << message;
    std::string why;
    // The shipped block is tested here, so a bad default is reported as such even if a merge were
    // to hide it.
    EXPECT_TRUE(VekTestConfig_SettingsInRange(&config->shipped, &why)) << why;
    // Every action but the settings key has a default key.
    for (int32_t action = 1; action <= VEK_INPUT_ACTION_LAST; ++action) {
        // Escape is reserved for the settings window, and a binding for it in a file is refused.
        if (action == VEK_ACTION_ESCAPE) continue;
        bool bound = false;
        // Goes through the bindings in use, up to count; an action may have more than one, so
        // finding any is enough.
        for (uint64_t i = 0; i < config->shipped.keyboard.count; ++i) bound |= config->shipped.keyboard.bindings[i].action == action;
        EXPECT_TRUE(bound) << VekInputActions_ToName(action);
    }
    EXPECT_GT(config->gamepad_defaults.binding_count, 0u);
    // The flight's models are drawn with 16x anisotropic filtering as shipped.
    EXPECT_EQ(config->shipped.render.anisotropy, 16.0f);
}

TEST(VekAppConfigLaunch, ResolveTable)
{
    // No files are needed: the resolver takes a settings block and two flags for what is
    // installed. Fields not set below are zero.
    auto s = std::make_unique<VekConfigSettings>();
    memset(s.get(), 0, sizeof(*s));
    // Chosen so that a VEK95 flight has something to override: remastered models, the D3D renderer
    // and the engine sound are all on, and must come out off.
    s->model_source = VEK_MODELS_REMASTERED;
    s->original_renderer = VEK_RENDERER_D3D;
    s->player_engine_sound = 1;
    s->update_rate = VEK_UPDATE_RATE_VEK95;
    s->player_engine_sound_volume_percent = 45;
    // Edition 0 is vek95 and 1 is vek98. The refusals also fix an order: with nothing installed
    // the general message wins, and with 1 and 1 but only vek95 installed the frontend is named
    // before the flight. The last two rows lie just outside the range, at 2 and -1.
    const struct {
        int32_t frontend, flight;
        bool vek95, vek98;
        const char* expected;
    } cases[] = {
        {0, 1, true, true, nullptr},
        {1, 0, true, true, nullptr},
        {0, 0, false, false, "at least one complete VEK installation is required"},
        {1, 1, true, false, "frontend.version selects vek98, but that installation is unavailable"},
        {0, 1, true, false, "flight.version selects vek98, but that installation is unavailable"},
        {0, 0, false, true, "frontend.version selects vek95, but that installation is unavailable"},
        {1, 0, false, true, "flight.version selects vek95, but that installation is unavailable"},
        {2, 0, true, true, "frontend.version has an invalid version selection"},
        {0, -1, true, true, "flight.version has an invalid version selection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frontend) + "/" + std::to_string(c.flight));
        s->frontend_edition = c.frontend;
        s->flight_edition = c.flight;
        VekLaunchSelection out{};
        char message[512] = "";
        const bool ok = VekAppConfig_ResolveLaunch(s.get(), c.vek95, c.vek98, &out, message, sizeof(message));
        if (c.expected) {
            EXPECT_FALSE(ok);
            EXPECT_STREQ(message, c.expected);
            // After a refusal the output is not looked at, so this test promises nothing about its
            // contents.
            continue;
        }
        ASSERT_TRUE(ok) << message;
        EXPECT_EQ(out.frontend_edition, c.frontend);
        // The profile holds unsigned numbers and the table signed ones; the casts keep the
        // comparison within one type.
        EXPECT_EQ(out.flight.flight_edition, (uint32_t)c.flight);
        // The rate and the volume are taken over for both editions, unlike the three values below.
        EXPECT_EQ(out.flight.update_rate, (uint32_t)VEK_UPDATE_RATE_VEK95);
        EXPECT_EQ(out.flight.engine_sound_volume, 45);
        // A VEK95 flight always runs the original models in software without the
        // engine sound.
        const bool vek98 = c.flight == VEK_EDITION_VEK98;
        // With flight 1 the block's choices pass through as 1, 1 and 1; with flight 0 the same
        // block gives 0, 0 and 0.
        EXPECT_EQ(out.flight.model_source, vek98 ? 1u : 0u);
        EXPECT_EQ(out.flight.vek98_renderer, vek98 ? 1u : 0u);
        EXPECT_EQ(out.flight.player_engine_sound, vek98 ? 1 : 0);
        // The combination must also satisfy the profile's own check, which the separate
        // comparisons above do not cover.
        EXPECT_TRUE(VekFlightProfile_Valid(&out.flight));
        // Resolving the flight alone must give the same profile as a whole launch, so the two
        // entry points cannot drift apart.
        VekFlightProfile alone{};
        ASSERT_TRUE(VekAppConfig_ResolveFlightProfile(s.get(), c.vek95, c.vek98, &alone, message, sizeof(message)));
        EXPECT_TRUE(VekFlightProfile_Equal(&alone, &out.flight));
    }
}

} // namespace
