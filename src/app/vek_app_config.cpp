/*
 * Loads the application's settings from shipped and user YAML, turns them into typed structs and
 * resolves which edition to launch. The shipped document is parsed alone first; then the user
 * document is migrated, laid over it, and the merged result goes through the same parser. A load
 * works in a scratch object and commits to the caller's config once everything has passed, so a
 * failure leaves the earlier config standing. Errors travel as false plus a text in the caller's
 * buffer. A file-wide pointer names the config of the last successful load until that config is
 * destroyed.
 */
#include "app/vek_app_config.h"

#include "app/vek_config_read.h"
#include "app/vek_controller_config.h"
#include "app/vek_keyboard_config.h"
#include "app/vek_mouse_flight.h"
#include "platform/nimbra_config.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_vfs.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

const char* const kLog = "vek.config";
// The same relative path serves both roots: the shipped document is looked up on the resources
// root, the user's on the user root.
const char* const kConfigPath = "config.yaml";
const char* const kSceneDefaultsPath = "nimbra/scene3d_defaults.yaml";
const int32_t kResourcesRoot = 3;
const int32_t kUserRoot = 1;

// Borrowed, not owned: it points at the caller's object, which must outlive its use here or go
// through VekAppConfig_Destroy, where the pointer is cleared.
VekAppConfig* s_current = nullptr;

// --- The key tables ----------------------------------------------------------------------------

struct KeyTable {
    // The dotted path of the mapping whose direct children are checked.
    const char* path;  // "" for the root
    const char* const* keys;
    size_t count;
};

// A new setting needs its key in these lists as well as a reader in the parser. Without the list
// entry the shipped document is refused as holding an unknown key, and a user's value draws a
// warning. Mappings without a table of their own, such as input.controllers and input.keyboard,
// have just their name checked here, not their contents.
const char* const kRootKeys[] = {"version", "paths", "audio", "ui", "frontend", "flight",
                                 "input", "video", "render", "pbr", "point_lights"};
const char* const kPathsKeys[] = {"installations"};
const char* const kInstallationKeys[] = {"vek95", "vek98"};
const char* const kAudioKeys[] = {"midi_backend", "music", "sb16_filter", "prefer_vek95_frontend_voices",
                                  "music_ducking_volume_percent", "player_engine_sound_volume_percent",
                                  "fluidsynth", "sc55"};
const char* const kFluidsynthKeys[] = {"soundfont_file"};
const char* const kSc55Keys[] = {"rom_directory"};
const char* const kUiKeys[] = {"font"};
const char* const kFrontendKeys[] = {"version", "aspect_correct_legacy_scenes"};
const char* const kFlightKeys[] = {"version", "original_renderer", "update_rate", "player_engine_sound",
                                   "fix_axis_input_bias", "models"};
const char* const kModelsKeys[] = {"source", "smooth_angle_degrees", "opt_emissive_strength",
                                   "opt_projectile_emissive_strength"};
const char* const kInputKeys[] = {"controllers", "gamepad_defaults", "keyboard", "mouse_flight",
                                  "mouse_mode", "mouse_sensitivity", "mouse_invert_y"};
const char* const kVideoKeys[] = {"fullscreen", "hdr", "sdr_content_gamma", "paper_white_nits"};
const char* const kRenderKeys[] = {"anisotropy", "ssao", "temporal_upscaling", "shadows",
                                   "tonemap", "motion_blur", "msaa_samples", "starfield_style"};
const char* const kMotionBlurKeys[] = {"quality", "shutter"};
const char* const kSsaoKeys[] = {"quality", "intensity", "power", "radius_view", "bias_view",
                                 "direct", "debug_viz", "min_screen_frac", "max_screen_frac", "sample_jitter"};
const char* const kTemporalKeys[] = {"mode", "sharpness"};
const char* const kShadowKeys[] = {
    "mode", "atlas_size", "cascade_count", "fit_mode", "max_distance", "split_lambda", "explicit_splits",
    "split_1", "split_2", "split_3", "filter_quality", "filter_radius", "contact_hardening",
    "light_angular_radius_degrees", "max_filter_radius", "pcss_min_filter_radius", "normal_bias_texels",
    "depth_bias_texels", "transition_fraction", "distance_fade_fraction", "debug_cascades"};
const char* const kTonemapKeys[] = {"operator", "agx_look", "agx_eotf_exponent", "agx_punchy_power",
                                    "agx_punchy_saturation", "aces_pre_exposure"};
const char* const kPbrKeys[] = {"light_intensity", "global_specular_multiplier", "light_wrap",
                                "geometric_specular_adaptation", "ambient_default"};
const char* const kAmbientKeys[] = {"pos_x", "neg_x", "pos_y", "neg_y", "pos_z", "neg_z", "sun_color"};
const char* const kPointLightKeys[] = {"enabled", "clustered", "cluster_depth_slices", "cluster_debug",
                                       "scale", "range_scale", "min_distance", "spec_weight",
                                       "diffuse_wrap", "contrib_cap", "training_headlight"};
const char* const kHeadlightKeys[] = {"enabled", "color", "intensity", "range_m", "nose_offset_m"};

// The count comes from sizeof, so `keys` must be a real array; a pointer would give a wrong count.
// For kInstallationKeys it gives 2.
#define VEK_KEY_TABLE(path, keys) {path, keys, sizeof(keys) / sizeof(keys[0])}
// Parents stand before their children. The check walks the table in order, so a `render` that is
// not a mapping is reported under its own name before render.ssao or render.shadows is looked up.
const KeyTable kKeyTables[] = {
    VEK_KEY_TABLE("", kRootKeys),
    VEK_KEY_TABLE("paths", kPathsKeys),
    VEK_KEY_TABLE("paths.installations", kInstallationKeys),
    VEK_KEY_TABLE("audio", kAudioKeys),
    VEK_KEY_TABLE("audio.fluidsynth", kFluidsynthKeys),
    VEK_KEY_TABLE("audio.sc55", kSc55Keys),
    VEK_KEY_TABLE("ui", kUiKeys),
    VEK_KEY_TABLE("frontend", kFrontendKeys),
    VEK_KEY_TABLE("flight", kFlightKeys),
    VEK_KEY_TABLE("flight.models", kModelsKeys),
    VEK_KEY_TABLE("input", kInputKeys),
    VEK_KEY_TABLE("video", kVideoKeys),
    VEK_KEY_TABLE("render", kRenderKeys),
    VEK_KEY_TABLE("render.motion_blur", kMotionBlurKeys),
    VEK_KEY_TABLE("render.ssao", kSsaoKeys),
    VEK_KEY_TABLE("render.temporal_upscaling", kTemporalKeys),
    VEK_KEY_TABLE("render.shadows", kShadowKeys),
    VEK_KEY_TABLE("render.tonemap", kTonemapKeys),
    VEK_KEY_TABLE("pbr", kPbrKeys),
    VEK_KEY_TABLE("pbr.ambient_default", kAmbientKeys),
    VEK_KEY_TABLE("point_lights", kPointLightKeys),
    VEK_KEY_TABLE("point_lights.training_headlight", kHeadlightKeys),
};
#undef VEK_KEY_TABLE

// --- Readers --------------------------------------------------------------------------------------

struct Choice {
    const char* text;
    int32_t value;
};

// The text of a setting that takes a choice of texts: a bare word YAML would read as
// a bool (off, yes) is the text it spells.
const char* string_at(const NimbraConfigFile* document, const char* path)
{
    return NimbraConfigNode_ChoiceText(NimbraConfigFile_GetNode(document, path));
}

// The match is exact and case-sensitive: "Off" does not match "off". On a miss *out keeps its
// value, so a caller may set a default beforehand.
bool lookup(const char* text, const Choice* choices, size_t count, int32_t* out)
{
    for (size_t i = 0; i < count; ++i) {
        if (strcmp(text, choices[i].text) == 0) {
            *out = choices[i].value;
            return true;
        }
    }
    return false;
}

// "one of a, b, c": what a choice takes.
void describe_choices(const Choice* choices, size_t count, char* out, size_t size)
{
    // snprintf returns the length it wanted to write, so `used` can pass `size` when the text is
    // cut. The loop condition then stops before `size - used` would wrap round to a huge count.
    // With the MIDI table the result is "one of fluidsynth, fm4_opl3, sc55".
    size_t used = (size_t)snprintf(out, size, "one of");
    for (size_t i = 0; i < count && used < size; ++i)
        used += (size_t)snprintf(out + used, size - used, "%s %s", i ? "," : "", choices[i].text);
}

// The failure of a choice: absent gives `missing` (naming the file), a node that is
// not a text names its position, any other text `invalid` with the text and its
// position; each followed by the choices.
bool fail_choice(const NimbraConfigFile* document, const char* path, const Choice* choices, size_t count,
                 const char* missing, const char* invalid, char* message, size_t size)
{
    // The longest list passed in, the temporal modes, takes 53 characters and the terminator. A
    // longer table would be cut here without an error.
    char expected[160];
    describe_choices(choices, count, expected, sizeof(expected));
    const NimbraConfigNode* node = NimbraConfigFile_GetNode(document, path);
    char where[VEK_CONFIG_WHERE_MAX];
    if (!node)
        return VekConfigRead_Fail(message, size, "%s%s: expected %s", missing,
                                  VekConfigRead_In(document, where, sizeof(where)), expected);
    const char* text = NimbraConfigNode_ChoiceText(node);
    if (!text) return VekConfigRead_FailInvalid(message, size, path, node, expected);
    // `invalid` is itself the format string and must hold one %s for the text. Callers pass "" for
    // whichever of `missing` and `invalid` their own checks have already ruled out. `head` bounds
    // the user's text, so an overlong value is cut and not written past the buffer.
    char head[NIMBRA_CONFIG_ERROR_TEXT + 64];
    snprintf(head, sizeof(head), invalid, text);
    return VekConfigRead_Fail(message, size, "%s%s: expected %s", head, VekConfigRead_Where(node, where, sizeof(where)),
                              expected);
}

// A text among `choices`; the failures as fail_choice.
template <size_t N>
bool read_choice(const NimbraConfigFile* document, const char* path, const Choice (&choices)[N], const char* missing,
                 const char* invalid, int32_t* out, char* message, size_t size)
{
    // The table's size is deduced from the array, so it cannot disagree with the table. A null
    // text may mean an absent node or one that is not a text; fail_choice looks the node up again
    // to tell these apart.
    const char* text = string_at(document, path);
    if (text && lookup(text, choices, N, out)) return true;
    return fail_choice(document, path, choices, N, missing, invalid, message, size);
}

// " at FILE:L:C" of the node at `path`.
const char* where_of(const NimbraConfigFile* document, const char* path, char* out, size_t size)
{
    return VekConfigRead_Where(NimbraConfigFile_GetNode(document, path), out, size);
}

// The order of the entries in these tables is also the order in which an error message lists the
// choices.
const Choice kEditions[] = {{"vek95", VEK_EDITION_VEK95}, {"vek98", VEK_EDITION_VEK98}};
const Choice kMidiBackends[] = {{"fluidsynth", VEK_MIDI_FLUIDSYNTH}, {"fm4_opl3", VEK_MIDI_FM4_OPL3}, {"sc55", VEK_MIDI_SC55}};
const Choice kMusicSources[] = {{"ozmel", VEK_MUSIC_OZMEL}, {"vek98", VEK_MUSIC_VEK98_CD}};
const Choice kRenderers[] = {{"software", VEK_RENDERER_SOFTWARE}, {"d3d", VEK_RENDERER_D3D}};
const Choice kUpdateRates[] = {
    {"native", VEK_UPDATE_RATE_NATIVE}, {"vek95", VEK_UPDATE_RATE_VEK95}, {"unlocked", VEK_UPDATE_RATE_UNLOCKED}};
const Choice kModelSources[] = {{"original", VEK_MODELS_ORIGINAL}, {"remastered", VEK_MODELS_REMASTERED}};
const Choice kMouseModes[] = {{"virtual_stick", VEK_MOUSE_FLIGHT_VIRTUAL_STICK}, {"classic", VEK_MOUSE_FLIGHT_CLASSIC}};
const Choice kTemporalModes[] = {{"off", VEK_TEMPORAL_OFF},
                                 {"native_aa", VEK_TEMPORAL_NATIVE_AA},
                                 {"quality", VEK_TEMPORAL_QUALITY},
                                 {"balanced", VEK_TEMPORAL_BALANCED},
                                 {"performance", VEK_TEMPORAL_PERFORMANCE}};
const Choice kStarfieldStyles[] = {
    {"auto", VEK_STARFIELD_AUTO}, {"vek95", VEK_STARFIELD_VEK95}, {"vek98", VEK_STARFIELD_VEK98}};
// "auto" and "2.2" give the same value, so the parsed settings do not record which of them was
// written. These entries match texts; a bare 2.2 in the file is a number and is handled in
// parse_gamma.
const Choice kGammaTexts[] = {{"auto", VEK_GAMMA_2_2}, {"2.2", VEK_GAMMA_2_2}, {"2.4", VEK_GAMMA_2_4}, {"srgb", VEK_GAMMA_SRGB}};

// The numeric value of an int or float node; false for anything else.
bool numeric(const NimbraConfigNode* node, double* out)
{
    // Either number type is accepted, so that a setting may be written as 200 or as 200.0. *out is
    // left alone when the result is false.
    const int32_t type = NimbraConfigNode_Type(node);
    if (type == NIMBRA_CONFIG_INT) *out = (double)node->value.integer;
    else if (type == NIMBRA_CONFIG_FLOAT) *out = node->value.real;
    else return false;
    return true;
}

// `ui.font`: a non-empty path relative to the resources root without empty or ".."
// components. `where` names the setting's position.
bool check_font_path(const char* path, const char* key, const char* where, char* message, size_t size)
{
    if (!path[0])
        return VekConfigRead_Fail(message, size, "setting '%s' must be a non-empty RESOURCE-relative path%s", key,
                                  where);
    // A leading slash of either kind and a drive prefix such as "C:" are refused, whatever the
    // platform, because the same settings file has to mean the same thing everywhere.
    const bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
    if (path[0] == '/' || path[0] == '\\' || (letter && path[1] == ':'))
        return VekConfigRead_Fail(message, size, "setting '%s' must be relative to RESOURCE%s", key, where);
    const char* start = path;
    // The loop has no end condition because the terminator must be handled as a separator too: it
    // closes the last component. "fonts/ui.ttf" gives lengths 5 and 6 and passes; "fonts//ui.ttf"
    // and "fonts/" each give an empty component, and "../ui.ttf" gives the two dots, so these are
    // refused.
    for (const char* p = path;; ++p) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            const size_t n = (size_t)(p - start);
            if (n == 0 || (n == 2 && start[0] == '.' && start[1] == '.'))
                return VekConfigRead_Fail(message, size, "setting '%s' contains an invalid path component%s", key,
                                          where);
            if (*p == '\0') break;
            start = p + 1;
        }
    }
    return true;
}

bool parse_gamma(const NimbraConfigFile* document, int32_t* out, char* message, size_t size)
{
    const NimbraConfigNode* node = NimbraConfigFile_GetNode(document, "video.sdr_content_gamma");
    double v = 0.0;
    // A text is tried against the table and nothing else: an unknown word goes straight to the
    // error below, without the numeric test.
    if (const char* text = NimbraConfigNode_ChoiceText(node)) {
        if (lookup(text, kGammaTexts, sizeof(kGammaTexts) / sizeof(kGammaTexts[0]), out)) return true;
    } else if (numeric(node, &v)) {
        // Numbers are compared within a window, since a decimal such as 2.2 has no exact binary
        // form. 2.195 still counts as 2.2, while 2.3 and the integer 2 fall through to the error.
        if (v > 2.19 && v < 2.21) {
            *out = VEK_GAMMA_2_2;
            return true;
        }
        if (v > 2.39 && v < 2.41) {
            *out = VEK_GAMMA_2_4;
            return true;
        }
    }
    char where[VEK_CONFIG_WHERE_MAX];
    return VekConfigRead_Fail(message, size, "invalid video.sdr_content_gamma%s: expected auto, 2.2, 2.4 or srgb",
                              VekConfigRead_Where(node, where, sizeof(where)));
}

bool parse_paper_white(const NimbraConfigFile* document, VekVideoOptions* video, char* message, size_t size)
{
    const NimbraConfigNode* node = NimbraConfigFile_GetNode(document, "video.paper_white_nits");
    const char* text = NimbraConfigNode_ChoiceText(node);
    // Auto is kept as a flag with 0 nits beside it, so code that uses the value has to look at the
    // flag first.
    if (text && strcmp(text, "auto") == 0) {
        video->paper_white_auto = 1;
        video->paper_white_nits = 0.0f;
        return true;
    }
    double v = 0.0;
    // Stored as f32: a value that does not stay finite and above 0 there is refused.
    const float nits = numeric(node, &v) ? (float)v : 0.0f;
    char where[VEK_CONFIG_WHERE_MAX];
    // Any other text, or no node, leaves nits at 0 and is refused by the last test, which is
    // written as a negation so that NaN fails it too. 1e39 is finite as a double but not as a
    // float, and 1e-50 becomes 0 as a float; both are refused.
    if (!std::isfinite(v) || !std::isfinite(nits) || !(nits > 0.0f))
        return VekConfigRead_Fail(message, size, "invalid video.paper_white_nits%s: expected auto or a number above 0",
                                  VekConfigRead_Where(node, where, sizeof(where)));
    video->paper_white_auto = 0;
    video->paper_white_nits = nits;
    return true;
}

// `render.msaa_samples`: a sample count the GPU takes, 1, 2, 4 or 8 (3 or 5 are no
// multisample mode at all).
bool read_msaa_samples(const NimbraConfigFile* document, int32_t* out, char* message, size_t size)
{
    const char* const path = "render.msaa_samples";
    const char* const expected = "1, 2, 4 or 8";
    const NimbraConfigNode* node = NimbraConfigFile_GetNode(document, path);
    char where[VEK_CONFIG_WHERE_MAX];
    if (!node)
        return VekConfigRead_Fail(message, size, "missing required setting '%s'%s: expected %s", path,
                                  VekConfigRead_In(document, where, sizeof(where)), expected);
    if (NimbraConfigNode_Type(node) != NIMBRA_CONFIG_INT)
        return VekConfigRead_FailInvalid(message, size, path, node, expected);
    // The test runs on the 64-bit value before it is narrowed. Narrowed first, 4294967297 would
    // become 1 and pass as a valid count.
    const int64_t v = node->value.integer;
    if (v != 1 && v != 2 && v != 4 && v != 8)
        return VekConfigRead_Fail(message, size, "setting '%s' is not a sample count%s: expected %s", path,
                                  VekConfigRead_Where(node, where, sizeof(where)), expected);
    *out = (int32_t)v;
    return true;
}

bool parse_render(const NimbraConfigFile* document, const NimbraSceneSsaoSettings* base_ssao,
                  const NimbraSceneShadowSettings* base_shadows, const NimbraTonemapSettings* base_tonemap,
                  VekRenderSettings* r, char* message, size_t size)
{
    // The clear has to come before the scene defaults are copied in. The overlay further down then
    // changes those copies in place, so the caller's base structs stay as they are and can serve
    // the next parse.
    memset(r, 0, sizeof(*r));
    r->ssao = *base_ssao;
    r->tonemap = *base_tonemap;
    r->shadows = *base_shadows;
    if (!VekConfigRead_Number(document, "render.anisotropy", 1.0, 16.0, &r->anisotropy, message, size) ||
        !VekConfigRead_Number(document, "render.temporal_upscaling.sharpness", 0.0, 1.0, &r->sharpness, message,
                              size) ||
        !VekConfigRead_Int(document, "render.motion_blur.quality", 0, 2, &r->motion_blur_quality, message, size) ||
        !VekConfigRead_Number(document, "render.motion_blur.shutter", 0.0, 8.0, &r->shutter, message, size) ||
        !read_msaa_samples(document, &r->msaa_samples, message, size))
        return false;
    // The overlay takes the mapping itself and not a dotted path, so the node is fetched here and
    // its presence and type are checked before it is handed on.
    const NimbraConfigNode* render = NimbraConfigFile_GetNode(document, "render");
    char in[VEK_CONFIG_WHERE_MAX];
    if (!render)
        return VekConfigRead_Fail(message, size, "missing required setting '%s'%s: expected a mapping", "render",
                                  VekConfigRead_In(document, in, sizeof(in)));
    if (NimbraConfigNode_Type(render) != NIMBRA_CONFIG_MAP)
        return VekConfigRead_FailInvalid(message, size, "render", render, "a mapping");
    // The scene settings report through an error struct with a position of its own;
    // VekConfigRead_FailDocument turns that into the message text the callers here expect.
    NimbraConfigError error;
    if (!NimbraSceneSettings_Overlay(render, &r->ssao, &r->shadows, &r->tonemap, &error))
        return VekConfigRead_FailDocument(message, size, &error);
    return read_choice(document, "render.temporal_upscaling.mode", kTemporalModes, "missing temporal upscaling mode",
                       "invalid temporal upscaling mode '%s'", &r->temporal_mode, message, size) &&
           read_choice(document, "render.starfield_style", kStarfieldStyles, "missing render.starfield_style",
                       "invalid starfield style '%s'", &r->starfield_style, message, size);
}

bool parse_pbr(const NimbraConfigFile* document, VekPbrGlobals* p, char* message, size_t size)
{
    // Index c in this list fills row c of `ambient`, so the order must agree with what readers of
    // that array expect. The list must also stay as long as VEK_AMBIENT_COLOURS: with fewer
    // entries the tail would hold null paths, which the loop below passes on.
    static const char* const kColours[VEK_AMBIENT_COLOURS] = {
        "pbr.ambient_default.pos_x", "pbr.ambient_default.neg_x", "pbr.ambient_default.pos_y",
        "pbr.ambient_default.neg_y", "pbr.ambient_default.pos_z", "pbr.ambient_default.neg_z",
        "pbr.ambient_default.sun_color"};
    memset(p, 0, sizeof(*p));
    // INFINITY as the upper bound means that no finite limit applies; the wrap is a fraction and
    // stays within 0 to 1.
    if (!VekConfigRead_Number(document, "pbr.light_intensity", 0.0, INFINITY, &p->light_intensity, message, size) ||
        !VekConfigRead_Number(document, "pbr.global_specular_multiplier", 0.0, INFINITY,
                              &p->global_specular_multiplier, message, size) ||
        !VekConfigRead_Number(document, "pbr.light_wrap", 0.0, 1.0, &p->light_wrap, message, size) ||
        !VekConfigRead_Bool(document, "pbr.geometric_specular_adaptation", &p->geometric_specular_adaptation, message,
                            size))
        return false;
    for (int32_t c = 0; c < VEK_AMBIENT_COLOURS; ++c) {
        if (!VekConfigRead_Color(document, kColours[c], p->ambient[c], message, size)) return false;
    }
    return true;
}

bool parse_point_lights(const NimbraConfigFile* document, VekPointLightSettings* l, char* message, size_t size)
{
    // The largest float is the bound because the numbers end up in float fields.
    const double kMax = FLT_MAX;
    memset(l, 0, sizeof(*l));
    // The chain stops at the first reader that fails, so the message describes the first bad
    // setting in this order, and the fields after it stay zero from the clear above.
    return VekConfigRead_Bool(document, "point_lights.enabled", &l->enabled, message, size) &&
           VekConfigRead_Bool(document, "point_lights.clustered", &l->clustered, message, size) &&
           VekConfigRead_Int(document, "point_lights.cluster_depth_slices", 4, 64, &l->cluster_depth_slices, message,
                             size) &&
           VekConfigRead_Bool(document, "point_lights.cluster_debug", &l->cluster_debug, message, size) &&
           VekConfigRead_Number(document, "point_lights.scale", 0.0, kMax, &l->scale, message, size) &&
           VekConfigRead_Number(document, "point_lights.range_scale", 0.0, kMax, &l->range_scale, message, size) &&
           VekConfigRead_Number(document, "point_lights.min_distance", 0.0, kMax, &l->min_distance, message, size) &&
           VekConfigRead_Number(document, "point_lights.spec_weight", 0.0, kMax, &l->spec_weight, message, size) &&
           VekConfigRead_Number(document, "point_lights.diffuse_wrap", 0.0, 1.0, &l->diffuse_wrap, message, size) &&
           VekConfigRead_Number(document, "point_lights.contrib_cap", 0.0, kMax, &l->contrib_cap, message, size) &&
           VekConfigRead_Bool(document, "point_lights.training_headlight.enabled", &l->headlight_enabled, message,
                              size) &&
           VekConfigRead_Color(document, "point_lights.training_headlight.color", l->headlight_color, message, size) &&
           VekConfigRead_Number(document, "point_lights.training_headlight.intensity", 0.0, kMax,
                                &l->headlight_intensity, message, size) &&
           VekConfigRead_Number(document, "point_lights.training_headlight.range_m", 0.0, kMax, &l->headlight_range_m,
                                message, size) &&
           VekConfigRead_Number(document, "point_lights.training_headlight.nose_offset_m", 0.0, kMax,
                                &l->headlight_nose_offset_m, message, size);
}

// Fills the whole settings struct from one complete document. The caller has zeroed `s`, and after
// a failure it is partly filled and must not be used. The steps run from single values to checks
// that need several of them, and each failing step returns at once with its message already
// written.
bool parse_settings(const NimbraConfigFile* d, const NimbraSceneSsaoSettings* base_ssao,
                    const NimbraSceneShadowSettings* base_shadows, const NimbraTonemapSettings* base_tonemap,
                    VekConfigSettings* s, char* m, size_t n)
{
    const double kMax = FLT_MAX;
    // Checked first, so that a document of another version is reported as such and not as a list
    // of missing settings.
    if (!VekAppConfig_CheckVersion(d, m, n)) return false;
    if (!VekConfigRead_String(d, "paths.installations.vek95", s->vek95_path, sizeof(s->vek95_path), m, n) ||
        !VekConfigRead_String(d, "paths.installations.vek98", s->vek98_path, sizeof(s->vek98_path), m, n) ||
        !VekConfigRead_String(d, "audio.fluidsynth.soundfont_file", s->soundfont_file, sizeof(s->soundfont_file), m, n) ||
        !VekConfigRead_String(d, "audio.sc55.rom_directory", s->sc55_rom_directory, sizeof(s->sc55_rom_directory), m,
                              n) ||
        !VekConfigRead_String(d, "ui.font", s->ui_font, sizeof(s->ui_font), m, n))
        return false;
    char where[VEK_CONFIG_WHERE_MAX];
    // Works on the copy read just above, so it must come after the string readers. The position is
    // looked up from the document again, because the copied text no longer carries it.
    if (!check_font_path(s->ui_font, "ui.font", where_of(d, "ui.font", where, sizeof(where)), m, n)) return false;
    if (!read_choice(d, "audio.midi_backend", kMidiBackends, "missing audio.midi_backend",
                     "invalid audio.midi_backend '%s'", &s->midi_backend, m, n) ||
        !read_choice(d, "audio.music", kMusicSources, "missing audio.music", "invalid audio.music '%s'",
                     &s->music_source, m, n) ||
        !VekConfigRead_Bool(d, "audio.sb16_filter", &s->sb16_filter, m, n) ||
        !VekConfigRead_Bool(d, "audio.prefer_vek95_frontend_voices", &s->prefer_vek95_frontend_voices, m, n) ||
        !VekConfigRead_Int(d, "audio.music_ducking_volume_percent", 0, 100, &s->music_ducking_volume_percent, m, n) ||
        !VekConfigRead_Int(d, "audio.player_engine_sound_volume_percent", 0, 100,
                           &s->player_engine_sound_volume_percent, m, n) ||
        !VekConfigRead_Bool(d, "frontend.aspect_correct_legacy_scenes", &s->aspect_correct_legacy_scenes, m, n))
        return false;

    // Both editions are fetched before either is checked.
    const char* frontend = string_at(d, "frontend.version");
    const char* flight = string_at(d, "flight.version");
    // Names the position of the setting that is missing; when both are, that is frontend.version.
    // The invalid text can be empty because a node that holds a text does not get here.
    if (!frontend || !flight)
        return fail_choice(d, frontend ? "flight.version" : "frontend.version", kEditions, 2,
                           "missing frontend.version or flight.version", "", m, n);
    if (!lookup(frontend, kEditions, 2, &s->frontend_edition))
        return fail_choice(d, "frontend.version", kEditions, 2, "", "invalid frontend.version '%s'", m, n);
    if (!lookup(flight, kEditions, 2, &s->flight_edition))
        return fail_choice(d, "flight.version", kEditions, 2, "", "invalid flight.version '%s'", m, n);

    if (!read_choice(d, "flight.original_renderer", kRenderers, "missing flight.original_renderer",
                     "invalid flight.original_renderer '%s'", &s->original_renderer, m, n))
        return false;
    // Absent, or not a text, counts as unlocked.
    const char* rate = string_at(d, "flight.update_rate");
    // The default is set before the lookup, so an absent rate keeps it. A rate that is present but
    // unknown is still an error and does not fall back to the default.
    s->update_rate = VEK_UPDATE_RATE_UNLOCKED;
    if (rate && !lookup(rate, kUpdateRates, 3, &s->update_rate))
        return fail_choice(d, "flight.update_rate", kUpdateRates, 3, "", "invalid flight.update_rate '%s'", m, n);
    if (!read_choice(d, "flight.models.source", kModelSources, "missing flight.models.source",
                     "invalid flight.models.source '%s'", &s->model_source, m, n) ||
        !VekConfigRead_Number(d, "flight.models.smooth_angle_degrees", 0.0, 180.0, &s->smooth_angle_degrees, m, n) ||
        !VekConfigRead_Number(d, "flight.models.opt_emissive_strength", 0.0, kMax, &s->opt_emissive_strength, m, n) ||
        !VekConfigRead_Number(d, "flight.models.opt_projectile_emissive_strength", 0.0, kMax,
                              &s->opt_projectile_emissive_strength, m, n) ||
        !VekConfigRead_Bool(d, "flight.player_engine_sound", &s->player_engine_sound, m, n) ||
        !VekConfigRead_Bool(d, "flight.fix_axis_input_bias", &s->fix_axis_input_bias, m, n))
        return false;

    if (!read_choice(d, "input.mouse_mode", kMouseModes, "missing input.mouse_mode", "invalid input.mouse_mode '%s'",
                     &s->mouse_mode, m, n) ||
        !VekConfigRead_Bool(d, "input.mouse_flight", &s->mouse_flight, m, n) ||
        !VekConfigRead_Int(d, "input.mouse_sensitivity", VEK_MOUSE_FLIGHT_SENSITIVITY_MIN,
                           VEK_MOUSE_FLIGHT_SENSITIVITY_MAX, &s->mouse_sensitivity, m, n) ||
        !VekConfigRead_Bool(d, "input.mouse_invert_y", &s->mouse_invert_y, m, n) ||
        !VekControllerConfig_Read(d, &s->controllers, m, n) || !VekKeyboardConfig_Read(d, &s->keyboard, m, n))
        return false;

    // The video options are filled in two goes: the display settings here, and the copies of the
    // render settings at the end of the function.
    VekVideoOptions& v = s->video;
    if (!VekConfigRead_Bool(d, "video.fullscreen", &v.fullscreen, m, n) ||
        !VekConfigRead_Bool(d, "video.hdr", &v.hdr, m, n) || !parse_gamma(d, &v.sdr_content_gamma, m, n) ||
        !parse_paper_white(d, &v, m, n))
        return false;

    if (!parse_render(d, base_ssao, base_shadows, base_tonemap, &s->render, m, n) || !parse_pbr(d, &s->pbr, m, n) ||
        !parse_point_lights(d, &s->point_lights, m, n))
        return false;
    const VekPointLightSettings& l = s->point_lights;
    // The readers above take 0 as the lower bound for these three, but zero is not allowed for
    // them. They are tested again here with a strict comparison; its negated form refuses NaN as
    // well. The key beside each value gives the message its name and position.
    const struct {
        float value;
        const char* key;
    } positive[] = {{l.range_scale, "point_lights.range_scale"},
                    {l.min_distance, "point_lights.min_distance"},
                    {l.headlight_range_m, "point_lights.training_headlight.range_m"}};
    for (const auto& p : positive) {
        if (!(p.value > 0.0f))
            return VekConfigRead_Fail(m, n, "setting '%s' must be greater than 0%s", p.key,
                                      where_of(d, p.key, where, sizeof(where)));
    }

    // The video options carry their own copy of some render settings, made once here. Code that
    // later changes one of the two structs has to change the other, or they disagree. Shadows are
    // reduced to a flag: every mode other than off gives 1.
    const VekRenderSettings& r = s->render;
    v.ssao_quality = r.ssao.quality;
    v.shadows_enabled = r.shadows.mode != NIMBRA_SHADOW_MODE_OFF ? 1 : 0;
    v.shadow_atlas_size = r.shadows.atlas_size;
    v.temporal_mode = r.temporal_mode;
    v.sharpness = r.sharpness;
    v.motion_blur_quality = r.motion_blur_quality;
    v.shutter = r.shutter;
    v.msaa_samples = r.msaa_samples;
    v.starfield_style = r.starfield_style;
    return true;
}

// Whatever is not vek95 counts as vek98 here, so the edition must have been checked to be one of
// the two beforehand, as check_edition does.
bool edition_available(int32_t edition, bool vek95, bool vek98)
{
    return edition == VEK_EDITION_VEK95 ? vek95 : vek98;
}

bool check_edition(int32_t edition, const char* key, bool vek95, bool vek98, char* message, size_t size)
{
    // The parser yields just these two values; this catches a settings struct that was filled in
    // some other way.
    if (edition != VEK_EDITION_VEK95 && edition != VEK_EDITION_VEK98)
        return VekConfigRead_Fail(message, size, "%s has an invalid version selection", key);
    if (!edition_available(edition, vek95, vek98))
        return VekConfigRead_Fail(message, size, "%s selects %s, but that installation is unavailable", key,
                                  edition == VEK_EDITION_VEK95 ? "vek95" : "vek98");
    return true;
}

// What one load builds before it commits.
struct LoadWork {
    // The result of the shipped document alone. Its keyboard bindings are also the base for
    // migrating and resolving the user's bindings.
    VekConfigSettings shipped;
    // The result of the merged document, which becomes the settings in force.
    VekConfigSettings live;
    VekControllerProfile gamepad_defaults;
    // The scene defaults, which both parses start from before the document's own render settings
    // are applied.
    NimbraSceneSsaoSettings ssao;
    NimbraSceneShadowSettings shadows;
    NimbraTonemapSettings tonemap;
};

// Migrates, cleans and checks the user document in place.
bool prepare_user(NimbraConfigFile* user, const VekKeyboardBindings* shipped_keyboard, uint8_t* v4_notice,
                  uint8_t* dirty, char* message, size_t size)
{
    NimbraConfigError error;
    const NimbraConfigNode* version = NimbraConfigFile_GetNode(user, "version");
    // The migrations form a ladder. A version 4 file is cleaned and raised to 5 here, then meets
    // the version 5 test below and goes through the keyboard step too. A new version needs its own
    // rung after these, in ascending order.
    if (NimbraConfigNode_Type(version) == NIMBRA_CONFIG_INT && version->value.integer == 4) {
        // Version 5 reset every controller binding.
        static const NimbraConfigValue kEmpty = {NIMBRA_CONFIG_SEQUENCE, {}, 0};
        // The three old device sections go, and an empty sequence takes the place of the
        // controller list, so the file explicitly holds no bindings. The version is raised last,
        // after the other edits have succeeded.
        if (!NimbraConfigFile_Remove(user, "input.device", &error) ||
            !NimbraConfigFile_Remove(user, "input.gamepad", &error) ||
            !NimbraConfigFile_Remove(user, "input.joystick", &error) ||
            !NimbraConfigFile_SetValue(user, "input.controllers", &kEmpty, &error) ||
            !NimbraConfigFile_SetInt(user, "version", 5, &error))
            return VekConfigRead_FailDocument(message, size, &error);
        *v4_notice = 1;
    }
    // Fetched again because the step above may have rewritten the version; the earlier pointer
    // belongs to the document as it was before the edits.
    version = NimbraConfigFile_GetNode(user, "version");
    if (NimbraConfigNode_Type(version) == NIMBRA_CONFIG_INT && version->value.integer == 5) {
        // This step has to leave the document at the current version, because the version check at
        // the end of the function refuses anything else. Version 4 files pass here as well, so
        // `dirty` is set for both.
        if (!VekKeyboardConfig_Migrate(user, shipped_keyboard, message, size)) return false;
        *dirty = 1;
    }
    // The key table lists this key, since the shipped file needs it, so the schema check would
    // accept it from a user without a word. It is taken out here, ahead of the merge.
    if (NimbraConfigFile_Has(user, "input.gamepad_defaults")) {
        Nimbra_LogWarn(kLog, "input.gamepad_defaults is shipped-only; ignoring user override");
        if (!NimbraConfigFile_Remove(user, "input.gamepad_defaults", &error))
            return VekConfigRead_FailDocument(message, size, &error);
    }
    // Runs after the migration, so the old sections are gone before the keys are compared and a
    // migrated file draws no warnings about them.
    return VekAppConfig_CheckVersion(user, message, size) && VekAppConfig_ValidateSchemaKeys(user, true, message, size);
}

} // namespace

bool VekAppConfig_CheckVersion(const NimbraConfigFile* document, char* message, size_t size)
{
    const NimbraConfigNode* root = NimbraConfigFile_Root(document);
    char where[VEK_CONFIG_WHERE_MAX];
    if (NimbraConfigNode_Type(root) != NIMBRA_CONFIG_MAP)
        return VekConfigRead_Fail(message, size, "configuration root must be a mapping%s",
                                  VekConfigRead_In(document, where, sizeof(where)));
    const NimbraConfigNode* version = NimbraConfigNode_MapGet(root, "version");
    // The type is checked along with the value: a quoted "6" is a text and is refused. The number
    // in the message is written out, so it has to change together with VEK_CONFIG_VERSION.
    if (NimbraConfigNode_Type(version) != NIMBRA_CONFIG_INT || version->value.integer != VEK_CONFIG_VERSION)
        return VekConfigRead_Fail(message, size, "configuration version must be integer 6%s",
                                  version ? VekConfigRead_Where(version, where, sizeof(where))
                                          : VekConfigRead_In(document, where, sizeof(where)));
    return true;
}

// Compares the keys of each known mapping with its table. `user` chooses how strict it is: an
// unknown key ends the check for the shipped document and is logged and skipped for the user's. A
// known path that holds something other than a mapping is an error for both.
bool VekAppConfig_ValidateSchemaKeys(const NimbraConfigFile* document, bool user, char* message, size_t size)
{
    for (const KeyTable& table : kKeyTables) {
        const bool is_root = table.path[0] == '\0';
        const NimbraConfigNode* map =
            is_root ? NimbraConfigFile_Root(document) : NimbraConfigFile_GetNode(document, table.path);
        // An absent section passes: a user file usually holds few of them, and a setting missing
        // from the complete document is found by the parser. An absent root goes on to the type
        // test instead.
        if (!map && !is_root) continue;
        char where[VEK_CONFIG_WHERE_MAX];
        if (NimbraConfigNode_Type(map) != NIMBRA_CONFIG_MAP)
            return VekConfigRead_Fail(message, size, "'%s' must be a mapping%s", is_root ? "<root>" : table.path,
                                      is_root ? VekConfigRead_In(document, where, sizeof(where))
                                              : VekConfigRead_Where(map, where, sizeof(where)));
        const uint64_t n = NimbraConfigNode_MapCount(map);
        for (uint64_t i = 0; i < n; ++i) {
            const char* key = NimbraConfigNode_MapKeyAt(map, i);
            bool known = false;
            for (size_t k = 0; k < table.count && !known; ++k) known = strcmp(key, table.keys[k]) == 0;
            if (known) continue;
            // The root has an empty path and takes no dot, so an unknown root key prints as 'foo',
            // while one under audio prints as 'audio.foo'.
            const char* dot = is_root ? "" : ".";
            VekConfigRead_Where(NimbraConfigNode_MapValueAt(map, i), where, sizeof(where));
            if (!user)
                return VekConfigRead_Fail(message, size, "unknown shipped setting '%s%s%s'%s", table.path, dot, key,
                                          where);
            Nimbra_LogWarn(kLog, "unknown user setting '%s%s%s'%s (ignored)", table.path, dot, key, where);
        }
    }
    return true;
}

bool VekAppConfig_ParseComplete(const NimbraConfigFile* document, const NimbraSceneSsaoSettings* base_ssao,
                                const NimbraSceneShadowSettings* base_shadows,
                                const NimbraTonemapSettings* base_tonemap, VekConfigSettings* out, char* message,
                                size_t size)
{
    // The document itself is not among the arguments tested; it has to be a loaded one.
    if (!out || !base_ssao || !base_shadows || !base_tonemap)
        return VekConfigRead_Fail(message, size, "invalid configuration parse arguments");
    // Cleared here so that parse_settings can leave fields alone. After a failure `out` is partly
    // filled, which is why the load passes scratch structs and not the live config.
    memset(out, 0, sizeof(*out));
    return parse_settings(document, base_ssao, base_shadows, base_tonemap, out, message, size);
}

bool VekAppConfig_ParseMerged(const NimbraConfigFile* shipped, const VekKeyboardBindings* shipped_keyboard,
                              const NimbraConfigFile* user, const NimbraSceneSsaoSettings* base_ssao,
                              const NimbraSceneShadowSettings* base_shadows,
                              const NimbraTonemapSettings* base_tonemap, VekConfigSettings* out, char* message,
                              size_t size)
{
    // A temporary document with the user's values over the shipped ones. Both sources are const,
    // so the user document still holds just the user's own settings afterwards.
    NimbraConfigFile* effective = nullptr;
    NimbraConfigError error;
    if (!NimbraConfigFile_Overlay(shipped, user, &effective, &error))
        return VekConfigRead_FailDocument(message, size, &error);
    // The keyboard bindings are resolved into the merged document before it is parsed, because the
    // parser reads the keyboard from there. In the other order it would read bindings that are not
    // yet resolved.
    const bool ok = VekKeyboardConfig_Resolve(shipped_keyboard, user, effective, message, size) &&
                    VekAppConfig_ParseComplete(effective, base_ssao, base_shadows, base_tonemap, out, message, size);
    // Released on success and failure alike, which is why the result is held in `ok` and not
    // returned from the expression directly.
    NimbraConfigFile_Destroy(effective);
    return ok;
}

namespace {

// A settings file as the user finds it: its folder, "/" and its path on the root.
void whole_path(NimbraVfs* vfs, int32_t root, const char* path, char* out, size_t size)
{
    const char* folder = NimbraVfs_RootPath(vfs, root);
    const size_t n = folder ? strlen(folder) : 0;
    // A path that starts with a slash is taken as already whole. That matters after name_source,
    // when nodes carry full paths and a second folder in front would name the wrong file.
    // Otherwise folder "/opt/vek" and "config.yaml" give "/opt/vek/config.yaml", and a folder that
    // ends in a slash gets no second one.
    if (n == 0 || !path || path[0] == '/')
        snprintf(out, size, "%s", path ? path : "");
    else
        snprintf(out, size, "%s%s%s", folder, folder[n - 1] != '/' ? "/" : "", path);
}

// A configuration file that cannot be read is named with its folder, so that the user
// sees which file is meant (a document error keeps its line and column).
bool fail_load(NimbraVfs* vfs, const NimbraConfigError* error, char* message, size_t size)
{
    char path[2 * NIMBRA_CONFIG_ERROR_TEXT];
    whole_path(vfs, error->root, error->path, path, sizeof(path));
    if (error->line != 0)
        return VekConfigRead_Fail(message, size, "%s:%d:%d: %s", path, error->line, error->column, error->message);
    return VekConfigRead_Fail(message, size, "%s: %s", path, error->message);
}

// A settings file spells each key once: with a key twice, the merge would take one
// value and the settings window change the other, so that a change made there never
// took effect and a wrong value went unchecked. Refused with the key and both lines.
bool unique_keys(NimbraVfs* vfs, const NimbraConfigFile* document, char* message, size_t size)
{
    NimbraConfigError error;
    // fail_load writes the message and gives false, so the whole expression is true just when no
    // key is repeated.
    return !NimbraConfigFile_RepeatedKey(document, &error) || fail_load(vfs, &error, message, size);
}

// Every node of a settings file names the file by its whole path, so that a message
// about one of its values tells the user which file to open.
bool name_source(NimbraVfs* vfs, NimbraConfigFile* document, int32_t root, char* message, size_t size)
{
    char path[2 * NIMBRA_CONFIG_ERROR_TEXT];
    whole_path(vfs, root, kConfigPath, path, sizeof(path));
    // An empty file has no node to carry its name.
    if (!NimbraConfigFile_Root(document))
        return VekConfigRead_Fail(message, size, "configuration root must be a mapping in %s", path);
    // Replaces the relative path the loader was given. It has to run before the checks that quote
    // positions, or their messages would show the bare file name, which is the same for the
    // shipped and the user document.
    if (NimbraConfigNode_SetSource(NimbraConfigFile_Root(document), root, path)) return true;
    return VekConfigRead_Fail(message, size, "configuration allocation failed");
}

} // namespace

// Loads both documents and replaces the contents of `config` if all of it succeeds. `config` must
// be zeroed or hold an earlier load, since the documents it points at are destroyed on success.
// After a failure it still holds what it held before.
bool VekAppConfig_Load(NimbraVfs* vfs, VekAppConfig* config, char* message, size_t size)
{
    if (!vfs || !config) return VekConfigRead_Fail(message, size, "invalid configuration load arguments");
    // The braces zero the whole object, and the nothrow form turns a failed allocation into an
    // ordinary error message instead of an exception.
    LoadWork* w = new (std::nothrow) LoadWork{};
    if (!w) return VekConfigRead_Fail(message, size, "configuration allocation failed");
    // All three start as null because a failure at any stage goes on to the same cleanup below,
    // which destroys whatever these pointers hold by then. A return from the middle would leak
    // them.
    NimbraConfigFile* shipped = nullptr;
    NimbraConfigFile* scene = nullptr;
    NimbraConfigFile* user = nullptr;
    NimbraConfigError error;
    uint8_t v4_notice = 0;
    uint8_t dirty = 0;
    bool ok = true;

    // The three calls share one error struct and stop at the first failure, so a single fail_load
    // can describe any of them. The scene defaults must be in place before the first parse, which
    // uses them as its base.
    if (!NimbraConfigFile_LoadYamlEx(vfs, kResourcesRoot, kConfigPath, &shipped, &error) ||
        !NimbraConfigFile_LoadYamlEx(vfs, kResourcesRoot, kSceneDefaultsPath, &scene, &error) ||
        !NimbraSceneSettings_Load(NimbraConfigFile_Root(scene), &w->ssao, &w->shadows, &w->tonemap, &error)) {
        ok = fail_load(vfs, &error, message, size);
    }
    // The shipped document has to pass on its own before the user's is touched, so that a fault in
    // it is not put down to the user's file. This parse also yields the keyboard bindings that the
    // migration further down needs.
    ok = ok && unique_keys(vfs, shipped, message, size) && name_source(vfs, shipped, kResourcesRoot, message, size) &&
         VekAppConfig_CheckVersion(shipped, message, size) &&
         VekAppConfig_ValidateSchemaKeys(shipped, false, message, size) &&
         VekAppConfig_ParseComplete(shipped, &w->ssao, &w->shadows, &w->tonemap, &w->shipped, message, size);

    if (ok) {
        // With no user file a map holding just the version is made in memory; the merge then
        // yields the shipped settings, and nothing is written to disk here. A file that exists but
        // cannot be read is an error and does not fall back to the defaults.
        if (NimbraVfs_Exists(vfs, kUserRoot, kConfigPath)) {
            if (!NimbraConfigFile_LoadYamlEx(vfs, kUserRoot, kConfigPath, &user, &error))
                ok = fail_load(vfs, &error, message, size);
            else
                ok = unique_keys(vfs, user, message, size) && name_source(vfs, user, kUserRoot, message, size) &&
                     prepare_user(user, &w->shipped.keyboard, &v4_notice, &dirty, message, size) &&
                     VekConfigRead_CheckWritable(user, message, size);
        } else if (!NimbraConfigFile_CreateMap(kUserRoot, kConfigPath, &user, &error) ||
                   !NimbraConfigFile_SetInt(user, "version", VEK_CONFIG_VERSION, &error)) {
            ok = VekConfigRead_FailDocument(message, size, &error);
        }
    }
    // The gamepad defaults are read from the shipped document and not from the merged one. This is
    // the last step that can fail: everything after it is a plain commit or a cleanup.
    ok = ok && VekAppConfig_ParseMerged(shipped, &w->shipped.keyboard, user, &w->ssao, &w->shadows, &w->tonemap,
                                        &w->live, message, size) &&
         VekControllerConfig_ReadProfile(shipped, "input.gamepad_defaults", VEK_CONTROLLER_LAYOUT_GAMEPAD,
                                         &w->gamepad_defaults, message, size);

    // Needed up to here; its values have been copied into the scratch object, so it goes on both
    // paths.
    NimbraConfigFile_Destroy(scene);
    if (ok) {
        // The old documents are released before their pointers are overwritten. Nodes and texts
        // obtained from them are dead after this, so callers must fetch theirs again after a
        // reload.
        NimbraConfigFile_Destroy(config->shipped_document);
        NimbraConfigFile_Destroy(config->user_document);
        config->gamepad_defaults = w->gamepad_defaults;
        config->v4_notice = v4_notice;
        config->shipped = w->shipped;
        config->live = w->live;
        // Ownership of both documents passes to the config, so this branch must not destroy them.
        config->shipped_document = shipped;
        config->user_document = user;
        config->dirty = dirty;
        s_current = config;
    } else {
        // The config and the current pointer are untouched here, so a failed reload leaves the
        // running settings in force.
        NimbraConfigFile_Destroy(shipped);
        NimbraConfigFile_Destroy(user);
    }
    delete w;
    return ok;
}

// Releases what the config owns, not the struct itself, which belongs to the caller.
void VekAppConfig_Destroy(VekAppConfig* config)
{
    if (!config) return;
    NimbraConfigFile_Destroy(config->shipped_document);
    NimbraConfigFile_Destroy(config->user_document);
    // Leaves null document pointers behind, so the same struct can be passed to VekAppConfig_Load
    // again.
    memset(config, 0, sizeof(*config));
    // Cleared just when it points at this config: destroying an older one leaves the current one
    // registered.
    if (s_current == config) s_current = nullptr;
}

VekAppConfig* VekAppConfig_Current(void) { return s_current; }

// Turns the settings into the values one flight starts with, given which installations are
// present. It uses no shared state, and `out` is written at the very end, so a refusal leaves the
// caller's profile as it was.
bool VekAppConfig_ResolveFlightProfile(const VekConfigSettings* settings, bool vek95_available,
                                       bool vek98_available, VekFlightProfile* out, char* message, size_t size)
{
    if (!settings || !out) return VekConfigRead_Fail(message, size, "invalid launch arguments");
    if (!vek95_available && !vek98_available)
        return VekConfigRead_Fail(message, size, "at least one complete VEK installation is required");
    if (!check_edition(settings->flight_edition, "flight.version", vek95_available, vek98_available, message, size))
        return false;
    VekFlightProfile p{};
    p.flight_edition = (uint32_t)settings->flight_edition;
    // Model source, renderer and the engine sound switch apply to vek98 flights. For vek95 they
    // stay zero whatever the settings say, while the update rate and the volume are passed on for
    // both editions.
    if (settings->flight_edition == VEK_EDITION_VEK98) {
        p.model_source = (uint32_t)settings->model_source;
        p.vek98_renderer = (uint32_t)settings->original_renderer;
        p.player_engine_sound = settings->player_engine_sound;
    }
    p.update_rate = (uint32_t)settings->update_rate;
    p.engine_sound_volume = settings->player_engine_sound_volume_percent;
    *out = p;
    return true;
}

bool VekAppConfig_ResolveLaunch(const VekConfigSettings* settings, bool vek95_available, bool vek98_available,
                                VekLaunchSelection* out, char* message, size_t size)
{
    if (!settings || !out) return VekConfigRead_Fail(message, size, "invalid launch arguments");
    // Tested before the edition so that a player with no installation gets this general message,
    // and not one that blames the version chosen in the settings.
    if (!vek95_available && !vek98_available)
        return VekConfigRead_Fail(message, size, "at least one complete VEK installation is required");
    if (!check_edition(settings->frontend_edition, "frontend.version", vek95_available, vek98_available, message,
                       size))
        return false;
    // Held locally until both editions have passed. With frontend vek95, flight vek98 and just
    // vek95 installed, the frontend check succeeds, the flight check fails with "flight.version
    // selects vek98, but that installation is unavailable", and `out` is unchanged.
    VekFlightProfile flight;
    if (!VekAppConfig_ResolveFlightProfile(settings, vek95_available, vek98_available, &flight, message, size))
        return false;
    out->frontend_edition = settings->frontend_edition;
    out->flight = flight;
    return true;
}
