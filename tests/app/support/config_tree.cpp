/*
 * Supplies a small configuration tree for tests and checks the settings read from one. Two YAML
 * texts serve as the default documents; a test can edit a copy by text replacement, have the pair
 * written under a temporary directory, and then open that directory as a virtual file system. The
 * tree has to be written before the configuration is loaded through that file system. The range
 * check stands apart from this path: it takes a filled settings struct, tests fields singly and
 * against each other, and names the first group that fails.
 */
#include "app/support/config_tree.h"

#include "app/vek_app_config.h"
#include "platform/nimbra_vfs.h"
#include "support/temp_dir.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

std::string VekTestConfig_ShippedYaml(void)
{
    // The raw string starts right after the parenthesis and keeps each space, so its indentation
    // is the YAML nesting. Reindenting it with the surrounding code would change the document.
    return R"(version: 6
paths:
  installations:
    vek95: ""
    vek98: ""
audio:
  midi_backend: fluidsynth
  music: ozmel
  sb16_filter: false
  prefer_vek95_frontend_voices: true
  music_ducking_volume_percent: 35
  player_engine_sound_volume_percent: 70
  fluidsynth:
    soundfont_file: "soundfonts/default.sf2"
  sc55:
    rom_directory: ""
ui:
  font: fonts/ui
frontend:
  version: vek95
  aspect_correct_legacy_scenes: false
flight:
  version: vek98
  original_renderer: d3d
  update_rate: native
  player_engine_sound: true
  fix_axis_input_bias: true
  models:
    source: remastered
    smooth_angle_degrees: 40
    opt_emissive_strength: 1.5
    opt_projectile_emissive_strength: 3
input:
  controllers: []
  gamepad_defaults:
    axes:
      yaw: {source: leftx, invert: false, deadzone: 0.125}
      pitch: {source: lefty, invert: false, deadzone: 0.125}
      roll: {source: rightx, invert: true, deadzone: 0.25}
      throttle: {source: righttrigger, invert: false}
    buttons:
      fire_weapon: south
      target_next: [east, west]
      throttle_up: {axis: righty, direction: negative, threshold: 0.75}
  keyboard:
    fire_weapon: Left Ctrl
    target_next: T
    target_prev: Y
    throttle_up: "="
    throttle_down: "-"
    comm_assign_target:
      - key: A
        modifiers: [shift]
    view_rear:
      - key: "2"
      - key: Keypad 2
  mouse_flight: true
  mouse_mode: classic
  mouse_sensitivity: 5
  mouse_invert_y: true
video:
  fullscreen: false
  hdr: false
  sdr_content_gamma: auto
  paper_white_nits: auto
render:
  anisotropy: 8
  temporal_upscaling:
    mode: quality
    sharpness: 0.3
  motion_blur:
    quality: 1
    shutter: 0.5
  msaa_samples: 1
  starfield_style: auto
pbr:
  light_intensity: 1.25
  global_specular_multiplier: 1
  light_wrap: 0.2
  geometric_specular_adaptation: true
  ambient_default:
    pos_x: [0.1, 0.1, 0.125]
    neg_x: [0.05, 0.05, 0.0625]
    pos_y: [0.2, 0.2, 0.25]
    neg_y: [0.02, 0.02, 0.03]
    pos_z: [0.1, 0.1, 0.125]
    neg_z: [0.05, 0.05, 0.0625]
    sun_color: [1, 0.95, 0.9]
point_lights:
  enabled: true
  clustered: true
  cluster_depth_slices: 16
  cluster_debug: false
  scale: 1
  range_scale: 1.5
  min_distance: 0.25
  spec_weight: 0.75
  diffuse_wrap: 0.1
  contrib_cap: 4
  training_headlight:
    enabled: true
    color: [1, 0.95, 0.85]
    intensity: 2
    range_m: 120
    nose_offset_m: 3
)";
}

// Several values here are tied to each other by VekTestConfig_SettingsInRange. Lowering
// filter_radius from 1.5 to 0.75, for example, stays within its own range of 0.5 to 3 but falls
// below pcss_min_filter_radius at 1, and the shadow check then fails.
std::string VekTestConfig_SceneYaml(void)
{
    return R"(ssao:
  quality: 1
  intensity: 1.5
  power: 2
  radius_view: 0.75
  bias_view: 0.03
  direct: 0.25
  debug_viz: false
  min_screen_frac: 0.01
  max_screen_frac: 0.2
  sample_jitter: 1
shadows:
  mode: pcf
  atlas_size: 4096
  cascade_count: 3
  fit_mode: frustum
  max_distance: 1500
  split_lambda: 0.75
  explicit_splits: false
  split_1: 0.1
  split_2: 0.3
  split_3: 0.6
  filter_quality: 2
  filter_radius: 1.5
  contact_hardening: true
  light_angular_radius_degrees: 0.5
  max_filter_radius: 6
  pcss_min_filter_radius: 1
  normal_bias_texels: 1.25
  depth_bias_texels: 0.5
  transition_fraction: 0.1
  distance_fade_fraction: 0.15
  debug_cascades: false
tonemap:
  operator: agx
  agx_look: punchy
  agx_eotf_exponent: 2.4
  agx_punchy_power: 1.35
  agx_punchy_saturation: 1.4
  aces_pre_exposure: 1.25
)";
}

// Returns an edited copy and changes just the first match. In the shipped text "enabled: true"
// first matches the point_lights switch, so reaching the one under training_headlight takes a
// longer search text that includes its parent line.
std::string VekTestConfig_Replace(const std::string& text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    // Stops the whole test program when the text isn't found. Returning the document unedited
    // would let a test run, and perhaps pass, without the change it meant to make.
    if (at == std::string::npos) abort();
    std::string out = text;
    out.replace(at, from.size(), to);
    return out;
}

void VekTestConfig_WriteResources(const VekTempDir& dir, const std::string& shipped, const std::string& scene)
{
    dir.write("resources/config.yaml", shipped);
    dir.write("resources/nimbra/scene3d_defaults.yaml", scene);
    // The user directory is created even though nothing is put in it here, because
    // VekTestConfig_CreateVfs names it as a root. The fixture adds user/config.yaml later, when a
    // test supplies one.
    dir.mkdirs("user");
}

// The caller owns the result and releases it with NimbraVfs_Destroy, as the fixture does in
// TearDown. Check it for null before use.
NimbraVfs* VekTestConfig_CreateVfs(const VekTempDir& dir)
{
    // Both paths need named strings: the descriptor stores bare c_str() pointers, which would
    // dangle before the create call if they came from temporaries.
    const std::string resources = dir.at("resources"), user = dir.at("user");
    NimbraVfsDesc desc = {"Org", "App", nullptr, resources.c_str(), user.c_str(), user.c_str()};
    return NimbraVfs_Create(&desc);
}

namespace {

// Collects the outcome of a run of checks and keeps the first failure; later ones leave the
// reported name alone. A null why is accepted and drops the name.
struct Check {
    std::string* why;
    bool ok = true;
    // A failed check doesn't end the caller, and the condition is evaluated before the call. Code
    // that is unsafe after an earlier failure must therefore test ok itself.
    void operator()(bool condition, const char* field)
    {
        if (ok && !condition) {
            ok = false;
            if (why) *why = field;
        }
    }
};

// Both bounds are inclusive, and NaN and infinity fail. Passing FLT_MAX as the upper bound thus
// means no limit beyond being finite.
bool within(float v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }
bool positive(float v) { return std::isfinite(v) && v > 0.0f; }
// Searches no further than the array's own size, so text that fills its buffer without a
// terminator is reported instead of being read past the end.
bool terminated(const char* text, size_t size) { return memchr(text, 0, size) != nullptr; }
bool flag(uint8_t v) { return v == 0 || v == 1; }

} // namespace

// Needs a non-null s. On success why is left untouched, so its content means something just when
// the result is false.
bool VekTestConfig_SettingsInRange(const VekConfigSettings* s, std::string* why)
{
    Check c{why};
    c(terminated(s->vek95_path, sizeof(s->vek95_path)), "vek95 path");
    c(terminated(s->vek98_path, sizeof(s->vek98_path)), "vek98 path");
    c(terminated(s->soundfont_file, sizeof(s->soundfont_file)), "soundfont");
    c(terminated(s->sc55_rom_directory, sizeof(s->sc55_rom_directory)), "sc55");
    // The terminator test comes first. The font must be a non-empty relative path: "fonts/ui"
    // passes, "" and "/fonts/ui" don't. The four paths above may be empty.
    c(terminated(s->ui_font, sizeof(s->ui_font)) && s->ui_font[0] && s->ui_font[0] != '/', "ui font");
    c(s->frontend_edition == 0 || s->frontend_edition == 1, "frontend edition");
    c(s->flight_edition == 0 || s->flight_edition == 1, "flight edition");
    c(s->midi_backend >= 1 && s->midi_backend <= 3, "midi backend");
    c(s->music_source == 0 || s->music_source == 1, "music source");
    c(s->music_ducking_volume_percent >= 0 && s->music_ducking_volume_percent <= 100, "ducking");
    c(s->player_engine_sound_volume_percent >= 0 && s->player_engine_sound_volume_percent <= 100, "engine volume");
    c(flag(s->aspect_correct_legacy_scenes) && flag(s->sb16_filter) && flag(s->prefer_vek95_frontend_voices) &&
          flag(s->player_engine_sound) && flag(s->fix_axis_input_bias),
      "flags");
    c(s->original_renderer == 0 || s->original_renderer == 1, "renderer");
    c(s->update_rate >= 0 && s->update_rate <= 2, "update rate");
    c(s->model_source == 0 || s->model_source == 1, "model source");
    c(within(s->smooth_angle_degrees, 0, 180), "smooth angle");
    c(within(s->opt_emissive_strength, 0, FLT_MAX), "emissive");
    c(within(s->opt_projectile_emissive_strength, 0, FLT_MAX), "projectile emissive");
    // Scratch space for the validator's own text, which is dropped; the caller sees just
    // "controllers".
    char message[256];
    c(VekControllerMapping_OptionsValid(&s->controllers, message, sizeof(message)), "controllers");
    c(s->keyboard.count <= VEK_KEYBOARD_BINDINGS_MAX, "keyboard count");
    // Testing c.ok here keeps an oversized count from indexing past the bindings array, since the
    // failed count check above doesn't return. It also ends the loop at the first bad binding.
    for (uint64_t i = 0; c.ok && i < s->keyboard.count; ++i) {
        const VekKeyboardBinding& b = s->keyboard.bindings[i];
        c(b.action >= 1 && b.action <= 81, "keyboard action");
        c(VekKeyboardMapping_SourceValid(b.source), "keyboard source");
        // Each source may be bound once. Find returns a single index, so if bindings 3 and 7 share
        // a source, at least one of them gets an index other than its own. Several sources for one
        // action are fine, as with view_rear.
        c(VekKeyboardMapping_Find(&s->keyboard, b.source) == (int32_t)i, "keyboard source twice");
    }
    c(flag(s->mouse_flight) && flag(s->mouse_invert_y), "mouse flags");
    c(s->mouse_mode == 0 || s->mouse_mode == 1, "mouse mode");
    c(s->mouse_sensitivity >= 1 && s->mouse_sensitivity <= 9, "mouse sensitivity");

    const VekVideoOptions& v = s->video;
    const VekRenderSettings& r = s->render;
    c(flag(v.fullscreen) && flag(v.hdr) && flag(v.paper_white_auto), "video flags");
    c(v.sdr_content_gamma >= 0 && v.sdr_content_gamma <= 2, "gamma");
    // Automatic paper white must carry exactly 0 nits, and a manual value must be finite and above
    // zero.
    c(v.paper_white_auto ? v.paper_white_nits == 0.0f : positive(v.paper_white_nits), "paper white");
    c(within(r.anisotropy, 1, 16), "anisotropy");
    c(r.temporal_mode >= 0 && r.temporal_mode <= 4, "temporal mode");
    c(within(r.sharpness, 0, 1), "sharpness");
    c(r.motion_blur_quality >= 0 && r.motion_blur_quality <= 2, "motion blur");
    c(within(r.shutter, 0, 8), "shutter");
    c(r.msaa_samples >= 1 && r.msaa_samples <= 8, "msaa");
    c(r.starfield_style >= 0 && r.starfield_style <= 2, "starfield");
    const NimbraSceneSsaoSettings& a = r.ssao;
    // The lower screen fraction serves as the lower bound of the upper one, so a reversed pair
    // fails. Power and radius must be above zero, while intensity and bias may be zero.
    c(a.quality >= 0 && a.quality <= 2 && within(a.intensity, 0, FLT_MAX) && positive(a.power) &&
          positive(a.radius_view) && within(a.bias_view, 0, FLT_MAX) && within(a.direct, 0, 1) &&
          (a.debug_viz == 0 || a.debug_viz == 1) && within(a.min_screen_frac, 0, FLT_MAX) &&
          within(a.max_screen_frac, a.min_screen_frac, FLT_MAX) && within(a.sample_jitter, 0, 1),
      "ssao");
    const NimbraSceneShadowSettings& d = r.shadows;
    // Clearing the lowest set bit leaves zero just for a power of two: 4096 & 4095 is 0, but 3000
    // & 2999 is 2992. The splits must rise strictly between 0 and 1 whether or not explicit_splits
    // is set. The filter radii must be ordered minimum, base, maximum, as in 1, 1.5, 6.
    c((d.mode == 0 || d.mode == 1) && d.atlas_size >= 1024 && d.atlas_size <= 8192 &&
          (d.atlas_size & (d.atlas_size - 1)) == 0 && d.cascade_count >= 1 && d.cascade_count <= 4 &&
          d.fit_mode >= 0 && d.fit_mode <= 2 && within(d.max_distance, 1, FLT_MAX) && d.max_distance > 1 &&
          within(d.split_lambda, 0, 1) && d.split_1 > 0 && d.split_2 > d.split_1 && d.split_3 > d.split_2 &&
          d.split_3 < 1 && d.filter_quality >= 0 && d.filter_quality <= 3 && within(d.filter_radius, 0.5, 3) &&
          within(d.light_angular_radius_degrees, 0, 5) && within(d.max_filter_radius, d.filter_radius, 16) &&
          within(d.pcss_min_filter_radius, 0.5, d.filter_radius) && within(d.normal_bias_texels, 0, 4) &&
          within(d.depth_bias_texels, 0, 4) && within(d.transition_fraction, 0, 0.5) &&
          within(d.distance_fade_fraction, 0, 0.5),
      "shadows");
    const NimbraTonemapSettings& t = r.tonemap;
    c((t.tonemap_operator == 0 || t.tonemap_operator == 1) && (t.agx_look == 0 || t.agx_look == 1) &&
          within(t.agx_eotf_exponent, 1.8, 2.6) && within(t.agx_punchy_power, 0.5, 2) &&
          within(t.agx_punchy_saturation, 0, 2) && within(t.aces_pre_exposure, 1, 3),
      "tonemap");
    // The video options repeat values held in the render settings, and the two must match exactly,
    // floats included. Changing r.sharpness alone, say from 0.3 to 0.5, fails here although both
    // values are in range. The shadow switch is derived: 1 for a nonzero mode, otherwise 0.
    c(v.ssao_quality == a.quality && v.shadows_enabled == (d.mode != 0 ? 1 : 0) && v.shadow_atlas_size == d.atlas_size &&
          v.temporal_mode == r.temporal_mode && v.sharpness == r.sharpness &&
          v.motion_blur_quality == r.motion_blur_quality && v.shutter == r.shutter &&
          v.msaa_samples == r.msaa_samples && v.starfield_style == r.starfield_style,
      "video block");

    const VekPbrGlobals& p = s->pbr;
    c(within(p.light_intensity, 0, FLT_MAX) && within(p.global_specular_multiplier, 0, FLT_MAX) &&
          within(p.light_wrap, 0, 1) && flag(p.geometric_specular_adaptation),
      "pbr");
    for (int32_t i = 0; i < VEK_AMBIENT_COLOURS; ++i) {
        // Colour components have no ceiling at 1, so brighter values pass; negative and non-finite
        // ones fail.
        for (int32_t k = 0; k < 3; ++k) c(within(p.ambient[i][k], 0, FLT_MAX), "ambient colour");
    }
    const VekPointLightSettings& l = s->point_lights;
    c(flag(l.enabled) && flag(l.clustered) && flag(l.cluster_debug) && flag(l.headlight_enabled), "light flags");
    c(l.cluster_depth_slices >= 4 && l.cluster_depth_slices <= 64, "slices");
    // Range scale and minimum distance must be above zero, whereas scale, specular weight and the
    // contribution cap may be zero.
    c(within(l.scale, 0, FLT_MAX) && positive(l.range_scale) && positive(l.min_distance) &&
          within(l.spec_weight, 0, FLT_MAX) && within(l.diffuse_wrap, 0, 1) && within(l.contrib_cap, 0, FLT_MAX),
      "point lights");
    for (int32_t k = 0; k < 3; ++k) c(within(l.headlight_color[k], 0, FLT_MAX), "headlight colour");
    c(within(l.headlight_intensity, 0, FLT_MAX) && positive(l.headlight_range_m) &&
          within(l.headlight_nose_offset_m, 0, FLT_MAX),
      "headlight");
    return c.ok;
}
