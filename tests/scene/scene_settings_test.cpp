/*
 * Checks how scene rendering settings travel from a parsed YAML tree into three plain records for
 * ambient occlusion, shadows and tone mapping. A strict load reports a missing key as an error and
 * leaves zeroed records after a bad setting, while an overlay takes just the keys that are present
 * and leaves the records as they were when it fails. The tests parse text into a config tree, run
 * one of these two calls, and compare the records or the error's position and message. The strict
 * table edits one shared sample document, so its expected lines and columns depend on that
 * document's layout.
 */
#include "scene/scene_settings.h"

#include "app/support/config_tree.h"
#include "platform/nimbra_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Owns one parsed config file for the length of a scope. Nodes taken from root() belong to that
// file, so the Doc has to outlive each call that reads them.
struct Doc {
    NimbraConfigFile* file = nullptr;
    explicit Doc(const std::string& text)
    {
        NimbraConfigError error;
        // Errors are tagged with the root number and path passed here, which is why the strict
        // table expects root 3 and this path in its texts. EXPECT is used because the ASSERT
        // macros return from the function, which a constructor does not allow.
        EXPECT_TRUE(NimbraConfigFile_ParseYaml(3, "nimbra/scene3d_defaults.yaml", text.data(), text.size(), &file,
                                               &error))
            << error.message;
    }
    ~Doc() { NimbraConfigFile_Destroy(file); }
    const NimbraConfigNode* root() const { return NimbraConfigFile_Root(file); }
};

// Groups the three outputs so a test can fill, copy or compare them as one block of bytes with
// memset, assignment and memcmp.
struct Records {
    NimbraSceneSsaoSettings ssao;
    NimbraSceneShadowSettings shadows;
    NimbraTonemapSettings tonemap;
};

// Builds the "path:line:column: message" form used by the expected texts, for example "<user>:2:3:
// invalid SSAO settings". The code and root number are left out, so tests that care about them
// check them separately.
std::string error_text(const NimbraConfigError& e)
{
    return std::string(e.path) + ":" + std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message;
}

std::string scene_with(const std::string& from, const std::string& to)
{
    return VekTestConfig_Replace(VekTestConfig_SceneYaml(), from, to);
}

TEST(NimbraSceneSettings, ShippedDocumentLoadsEveryField)
{
    Doc doc(VekTestConfig_SceneYaml());
    Records r;
    // The fill gives each field a value the document does not contain, so a field the loader
    // forgets to write shows up as a mismatch instead of passing by luck.
    memset(&r, 0xAB, sizeof(r));
    NimbraConfigError error;
    ASSERT_TRUE(NimbraSceneSettings_Load(doc.root(), &r.ssao, &r.shadows, &r.tonemap, &error)) << error_text(error);
    EXPECT_EQ(r.ssao.quality, 1);
    EXPECT_FLOAT_EQ(r.ssao.intensity, 1.5f);
    // The document writes this as the integer 2, so the check also covers an integer being
    // accepted for a float field.
    EXPECT_FLOAT_EQ(r.ssao.power, 2.0f);
    EXPECT_FLOAT_EQ(r.ssao.radius_view, 0.75f);
    EXPECT_FLOAT_EQ(r.ssao.bias_view, 0.03f);
    EXPECT_FLOAT_EQ(r.ssao.direct, 0.25f);
    // The YAML boolean false is stored as the integer 0. A number in its place is an error, as the
    // "debug view as number" row shows.
    EXPECT_EQ(r.ssao.debug_viz, 0);
    // The minimum may equal the maximum but not exceed it: with 0.01 here, a maximum of 0.01 loads
    // and 0.005 is rejected.
    EXPECT_FLOAT_EQ(r.ssao.min_screen_frac, 0.01f);
    EXPECT_FLOAT_EQ(r.ssao.max_screen_frac, 0.2f);
    EXPECT_FLOAT_EQ(r.ssao.sample_jitter, 1.0f);
    // The text "pcf" is turned into an enum value. Text other than the two known names fails at
    // the value's own position, not at the section's.
    EXPECT_EQ(r.shadows.mode, NIMBRA_SHADOW_MODE_PCF);
    // The strict table also accepts 8192 and rejects 512, 3000 and 16384. A value of -1 gets a
    // separate message about negative integers.
    EXPECT_EQ(r.shadows.atlas_size, 4096);
    EXPECT_EQ(r.shadows.cascade_count, 3);
    EXPECT_EQ(r.shadows.fit_mode, NIMBRA_SHADOW_FIT_FRUSTUM);
    EXPECT_FLOAT_EQ(r.shadows.max_distance, 1500.0f);
    EXPECT_FLOAT_EQ(r.shadows.split_lambda, 0.75f);
    // The split values below are loaded and checked even though this switch is 0: the row that
    // sets them to 0.3 then 0.2 leaves the switch alone and still fails.
    EXPECT_EQ(r.shadows.explicit_splits, 0);
    EXPECT_FLOAT_EQ(r.shadows.split_1, 0.1f);
    EXPECT_FLOAT_EQ(r.shadows.split_2, 0.3f);
    EXPECT_FLOAT_EQ(r.shadows.split_3, 0.6f);
    EXPECT_EQ(r.shadows.filter_quality, 2);
    // This radius must lie between the two limits further down, here 1.0 <= 1.5 <= 6.0. Raising
    // the lower one to 1.6 or dropping the upper one to 1.4 makes the load fail.
    EXPECT_FLOAT_EQ(r.shadows.filter_radius, 1.5f);
    EXPECT_EQ(r.shadows.contact_hardening, 1);
    EXPECT_FLOAT_EQ(r.shadows.light_angular_radius_degrees, 0.5f);
    EXPECT_FLOAT_EQ(r.shadows.max_filter_radius, 6.0f);
    EXPECT_FLOAT_EQ(r.shadows.pcss_min_filter_radius, 1.0f);
    EXPECT_FLOAT_EQ(r.shadows.normal_bias_texels, 1.25f);
    EXPECT_FLOAT_EQ(r.shadows.depth_bias_texels, 0.5f);
    // The upper bound is inclusive: 0.5 loads and 0.51 does not.
    EXPECT_FLOAT_EQ(r.shadows.transition_fraction, 0.1f);
    EXPECT_FLOAT_EQ(r.shadows.distance_fade_fraction, 0.15f);
    EXPECT_EQ(r.shadows.debug_cascades, 0);
    EXPECT_EQ(r.tonemap.tonemap_operator, NIMBRA_TONEMAP_AGX);
    EXPECT_EQ(r.tonemap.agx_look, NIMBRA_AGX_LOOK_PUNCHY);
    // The lower bound is inclusive: 1.8 loads and 1.79 does not.
    EXPECT_FLOAT_EQ(r.tonemap.agx_eotf_exponent, 2.4f);
    EXPECT_FLOAT_EQ(r.tonemap.agx_punchy_power, 1.35f);
    EXPECT_FLOAT_EQ(r.tonemap.agx_punchy_saturation, 1.4f);
    EXPECT_FLOAT_EQ(r.tonemap.aces_pre_exposure, 1.25f);
}

// One edit of the sample document and its outcome: `from` is replaced by `to`, then the result is
// loaded. A null `expected` means the load must succeed. Errors about a single value point at that
// value, errors about a missing key or a failed range check point at the section's first key, and
// a missing section has no position, so it reads 0:0.
struct StrictCase {
    const char* name;
    const char* from;
    const char* to;
    const char* expected;  // "path:line:column: message"
};

// The fixture's line numbers: ssao at line 1 (keys from line 2), shadows at 12 (keys
// from 13), tonemap at 34 (keys from 35).
const StrictCase kStrictCases[] = {
    {"tonemap map renamed", "tonemap:", "tonemapx:", "nimbra/scene3d_defaults.yaml:0:0: missing required 'tonemap' map"},
    {"unknown ssao key at its value", "  sample_jitter: 1\n", "  sample_jitter: 1\n  radius: 4\n",
     "nimbra/scene3d_defaults.yaml:12:11: unknown setting 'ssao.radius'"},
    {"missing key at the section map", "  power: 2\n", "",
     "nimbra/scene3d_defaults.yaml:2:3: missing required setting 'ssao.power'"},
    {"ssao quality 3", "  quality: 1\n  intensity", "  quality: 3\n  intensity",
     "nimbra/scene3d_defaults.yaml:2:3: invalid SSAO settings"},
    {"ssao quality -1", "  quality: 1\n  intensity", "  quality: -1\n  intensity",
     "nimbra/scene3d_defaults.yaml:2:3: invalid SSAO settings"},
    {"ssao quality 2 passes", "  quality: 1\n  intensity", "  quality: 2\n  intensity", nullptr},
    {"ssao quality not an integer", "  quality: 1\n  intensity", "  quality: 1.0\n  intensity",
     "nimbra/scene3d_defaults.yaml:2:12: setting 'ssao.quality' must be an integer"},
    {"ssao quality beyond 32 bits", "  quality: 1\n  intensity", "  quality: 4294967297\n  intensity",
     "nimbra/scene3d_defaults.yaml:2:12: setting 'ssao.quality' is outside the integer range"},
    // The document layer keeps ".nan" and ".inf" as texts; a finite number too large
    // for the record's f32 is the non-finite value that reaches this reader.
    {"intensity infinite", "intensity: 1.5", "intensity: .inf",
     "nimbra/scene3d_defaults.yaml:3:14: setting 'ssao.intensity' must be numeric"},
    {"intensity beyond f32", "intensity: 1.5", "intensity: 1.0e39",
     "nimbra/scene3d_defaults.yaml:3:14: setting 'ssao.intensity' must be finite"},
    {"intensity text", "intensity: 1.5", "intensity: high",
     "nimbra/scene3d_defaults.yaml:3:14: setting 'ssao.intensity' must be numeric"},
    {"radius as integer passes", "radius_view: 0.75", "radius_view: 2", nullptr},
    {"power 0", "power: 2", "power: 0", "nimbra/scene3d_defaults.yaml:2:3: invalid SSAO settings"},
    {"bias 0 passes", "bias_view: 0.03", "bias_view: 0", nullptr},
    {"direct above 1", "direct: 0.25", "direct: 1.01", "nimbra/scene3d_defaults.yaml:2:3: invalid SSAO settings"},
    {"max below min", "max_screen_frac: 0.2", "max_screen_frac: 0.005",
     "nimbra/scene3d_defaults.yaml:2:3: invalid SSAO settings"},
    {"max equal to min passes", "max_screen_frac: 0.2", "max_screen_frac: 0.01", nullptr},
    {"debug view as number", "debug_viz: false", "debug_viz: 1",
     "nimbra/scene3d_defaults.yaml:8:14: setting 'ssao.debug_viz' must be boolean"},
    {"shadow mode unknown", "mode: pcf", "mode: pcss",
     "nimbra/scene3d_defaults.yaml:13:9: shadows.mode must be 'off' or 'pcf'"},
    {"shadow mode not a string", "mode: pcf", "mode: 1",
     "nimbra/scene3d_defaults.yaml:13:9: setting 'shadows.mode' must be a string"},
    {"shadow mode missing", "  mode: pcf\n", "",
     "nimbra/scene3d_defaults.yaml:13:3: missing required setting 'shadows.mode'"},
    {"fit mode unknown", "fit_mode: frustum", "fit_mode: tight",
     "nimbra/scene3d_defaults.yaml:16:13: invalid shadows.fit_mode"},
    {"atlas 3000", "atlas_size: 4096", "atlas_size: 3000",
     "nimbra/scene3d_defaults.yaml:13:3: invalid directional-shadow settings"},
    {"atlas 512", "atlas_size: 4096", "atlas_size: 512",
     "nimbra/scene3d_defaults.yaml:13:3: invalid directional-shadow settings"},
    {"atlas 8192 passes", "atlas_size: 4096", "atlas_size: 8192", nullptr},
    {"atlas 16384", "atlas_size: 4096", "atlas_size: 16384",
     "nimbra/scene3d_defaults.yaml:13:3: invalid directional-shadow settings"},
    {"atlas -1", "atlas_size: 4096", "atlas_size: -1",
     "nimbra/scene3d_defaults.yaml:13:3: invalid negative shadow integer setting"},
    {"cascades 5", "cascade_count: 3", "cascade_count: 5",
     "nimbra/scene3d_defaults.yaml:13:3: invalid directional-shadow settings"},
    {"splits decreasing", "split_1: 0.1\n  split_2: 0.3", "split_1: 0.3\n  split_2: 0.2",
     "nimbra/scene3d_defaults.yaml:13:3: invalid directional-shadow settings"},
    {"last split at 1", "split_3: 0.6", "split_3: 1",
     "nimbra/scene3d_defaults.yaml:13:3: invalid directional-shadow settings"},
    {"max distance 1", "max_distance: 1500", "max_distance: 1",
     "nimbra/scene3d_defaults.yaml:13:3: invalid directional-shadow settings"},
    {"pcss minimum above the filter radius", "pcss_min_filter_radius: 1", "pcss_min_filter_radius: 1.6",
     "nimbra/scene3d_defaults.yaml:13:3: invalid directional-shadow settings"},
    {"max filter radius below the filter radius", "max_filter_radius: 6", "max_filter_radius: 1.4",
     "nimbra/scene3d_defaults.yaml:13:3: invalid directional-shadow settings"},
    {"transition 0.5 passes", "transition_fraction: 0.1", "transition_fraction: 0.5", nullptr},
    {"transition 0.51", "transition_fraction: 0.1", "transition_fraction: 0.51",
     "nimbra/scene3d_defaults.yaml:13:3: invalid directional-shadow settings"},
    {"operator unknown", "operator: agx", "operator: filmic",
     "nimbra/scene3d_defaults.yaml:35:13: tonemap.operator must be 'agx' or 'aces'"},
    {"look unknown", "agx_look: punchy", "agx_look: golden",
     "nimbra/scene3d_defaults.yaml:36:13: tonemap.agx_look must be 'base' or 'punchy'"},
    {"operator missing", "  operator: agx\n", "",
     "nimbra/scene3d_defaults.yaml:35:3: missing required setting 'tonemap.operator'"},
    {"exponent 1.8 passes", "agx_eotf_exponent: 2.4", "agx_eotf_exponent: 1.8", nullptr},
    {"exponent 1.79", "agx_eotf_exponent: 2.4", "agx_eotf_exponent: 1.79",
     "nimbra/scene3d_defaults.yaml:35:3: invalid tone-map settings"},
    {"pre-exposure 3.01", "aces_pre_exposure: 1.25", "aces_pre_exposure: 3.01",
     "nimbra/scene3d_defaults.yaml:35:3: invalid tone-map settings"},
    {"ssao not a map", "ssao:\n  quality: 1\n", "ssao: 3\nx:\n  quality: 1\n",
     "nimbra/scene3d_defaults.yaml:1:7: 'ssao' must be a map"},
};

TEST(NimbraSceneSettings, StrictLoadTable)
{
    for (const StrictCase& c : kStrictCases) {
        SCOPED_TRACE(c.name);
        Doc doc(scene_with(c.from, c.to));
        Records r;
        // Without this fill, the zero check at the end could not tell cleared records from records
        // that were never touched.
        memset(&r, 0xAB, sizeof(r));
        NimbraConfigError error;
        const bool ok = NimbraSceneSettings_Load(doc.root(), &r.ssao, &r.shadows, &r.tonemap, &error);
        if (!c.expected) {
            EXPECT_TRUE(ok) << error_text(error);
            // Passing rows check acceptance alone; the loaded values are covered by the test
            // above.
            continue;
        }
        // A fatal failure here ends the whole test, so the rows after it do not run.
        ASSERT_FALSE(ok);
        EXPECT_EQ(error.code, NIMBRA_CONFIG_ERROR_INVALID_ARGUMENTS);
        EXPECT_EQ(error.root, 3);
        EXPECT_EQ(error_text(error), c.expected);
        // A failed strict read leaves zeroed records.
        Records zero{};
        EXPECT_EQ(memcmp(&r, &zero, sizeof(r)), 0);
    }
}

TEST(NimbraSceneSettings, MissingSectionAndBadArguments)
{
    // Cuts the text just before the tonemap section, so the key is truly absent, whereas the first
    // table row renames it. Both give the same error.
    const std::string without_tonemap = VekTestConfig_SceneYaml().substr(0, VekTestConfig_SceneYaml().find("tonemap:"));
    Doc doc(without_tonemap);
    Records r;
    NimbraConfigError error;
    ASSERT_FALSE(NimbraSceneSettings_Load(doc.root(), &r.ssao, &r.shadows, &r.tonemap, &error));
    EXPECT_EQ(error_text(error), "nimbra/scene3d_defaults.yaml:0:0: missing required 'tonemap' map");

    // A null output record is reported with a different message by each call: Load has its own
    // text, while Overlay uses one text for a bad root and a bad output.
    ASSERT_FALSE(NimbraSceneSettings_Load(doc.root(), &r.ssao, nullptr, &r.tonemap, &error));
    EXPECT_STREQ(error.message, "missing scene settings output");
    ASSERT_FALSE(NimbraSceneSettings_Overlay(doc.root(), &r.ssao, nullptr, &r.tonemap, &error));
    EXPECT_STREQ(error.message, "invalid scene settings root or output");
    // The root has to be a map. A list parses without error but is refused, with the same message
    // as a null root.
    Doc list("- 1\n- 2\n");
    ASSERT_FALSE(NimbraSceneSettings_Load(list.root(), &r.ssao, &r.shadows, &r.tonemap, &error));
    EXPECT_STREQ(error.message, "invalid scene settings root or output");
    ASSERT_FALSE(NimbraSceneSettings_Load(nullptr, &r.ssao, &r.shadows, &r.tonemap, &error));
    EXPECT_STREQ(error.message, "invalid scene settings root or output");
}

// Starts each test from the sample document's records in `base`. GoogleTest builds a new fixture
// object per test, so a test may change `base` without affecting the others.
class NimbraSceneOverlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        Doc doc(VekTestConfig_SceneYaml());
        NimbraConfigError error;
        ASSERT_TRUE(NimbraSceneSettings_Load(doc.root(), &base.ssao, &base.shadows, &base.tonemap, &error));
    }
    // Applies a "render" map to a copy of the base; the copy is `out`.
    bool overlay(const std::string& render, Records* out, NimbraConfigError* error)
    {
        *out = base;
        // Doc stamps errors with root 3 and the defaults path. Tests that check the position of an
        // overlay error therefore parse the text themselves.
        Doc doc(render);
        return NimbraSceneSettings_Overlay(doc.root(), &out->ssao, &out->shadows, &out->tonemap, error);
    }
    Records base;
};

TEST_F(NimbraSceneOverlay, PresentKeysReplaceOnlyTheirFields)
{
    Records r;
    NimbraConfigError error;
    // The two leading keys belong to no scene section and must be ignored instead of rejected. The
    // quotes around off matter because YAML 1.1 reads the bare word as a boolean, and the mode has
    // to be a string.
    ASSERT_TRUE(overlay("anisotropy: 4\nmsaa_samples: 2\nssao:\n  intensity: 0.5\nshadows:\n  mode: \"off\"\n"
                        "  atlas_size: 2048\n",
                        &r, &error))
        << error_text(error);
    // Starting from the base and changing three fields makes the byte comparison cover the
    // untouched fields as well.
    Records expected = base;
    expected.ssao.intensity = 0.5f;
    expected.shadows.mode = NIMBRA_SHADOW_MODE_OFF;
    expected.shadows.atlas_size = 2048;
    EXPECT_EQ(memcmp(&r, &expected, sizeof(r)), 0);

    // No section at all changes nothing.
    ASSERT_TRUE(overlay("anisotropy: 4\n", &r, &error));
    EXPECT_EQ(memcmp(&r, &base, sizeof(r)), 0);
}

TEST_F(NimbraSceneOverlay, AFailedOverlayChangesNothing)
{
    const struct {
        const char* render;
        const char* expected;
    } cases[] = {
        {"ssao:\n  intensity: 0.5\n  quality: 3\n", "<user>:2:3: invalid SSAO settings"},
        {"ssao:\n  quality: 2\nshadows:\n  atlas_size: 100\n", "<user>:4:3: invalid directional-shadow settings"},
        {"ssao:\n  quality: 2\ntonemap:\n  exposure: 1\n", "<user>:4:13: unknown setting 'tonemap.exposure'"},
        {"shadows:\n  split_2: 0.05\n", "<user>:2:3: invalid directional-shadow settings"},
        {"tonemap:\n  agx_punchy_power: 2.5\n", "<user>:2:3: invalid tone-map settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.render);
        Records r;
        NimbraConfigError error;
        r = base;
        NimbraConfigFile* file = nullptr;
        // Root 1 and "<user>" differ from the base document's tags, which shows that the error
        // names the overlay's source.
        ASSERT_TRUE(NimbraConfigFile_ParseYaml(1, "<user>", c.render, strlen(c.render), &file, &error));
        // The checks from here on are EXPECT so that a failed one still reaches the Destroy call
        // at the end of the loop; no Doc owns this file.
        EXPECT_FALSE(NimbraSceneSettings_Overlay(NimbraConfigFile_Root(file), &r.ssao, &r.shadows, &r.tonemap, &error));
        EXPECT_EQ(error.root, 1);
        EXPECT_EQ(error_text(error), c.expected);
        EXPECT_EQ(memcmp(&r, &base, sizeof(r)), 0);
        NimbraConfigFile_Destroy(file);
    }
}

TEST_F(NimbraSceneOverlay, AbsentOperatorKeepsAStoredValueOnlyWhenValid)
{
    Records r;
    NimbraConfigError error;
    ASSERT_TRUE(overlay("tonemap:\n  aces_pre_exposure: 2\n", &r, &error));
    EXPECT_EQ(r.tonemap.tonemap_operator, NIMBRA_TONEMAP_AGX);
    EXPECT_FLOAT_EQ(r.tonemap.aces_pre_exposure, 2.0f);

    // Plants an operator value that the range check refuses, as a caller's record might hold
    // before the overlay.
    base.tonemap.tonemap_operator = 7;
    // With no operator key the stored 7 is kept, and the check of the merged record then rejects
    // it, although the overlay's own key is fine.
    ASSERT_FALSE(overlay("tonemap:\n  aces_pre_exposure: 2\n", &r, &error));
    EXPECT_STREQ(error.message, "invalid tone-map settings");
    // The same stored 7 does no harm here, because the key replaces it before the merged record is
    // checked.
    ASSERT_TRUE(overlay("tonemap:\n  operator: aces\n", &r, &error)) << error.message;
    EXPECT_EQ(r.tonemap.tonemap_operator, NIMBRA_TONEMAP_ACES);
}

} // namespace
