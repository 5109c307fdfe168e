// The application's configuration: two YAML documents named "config.yaml", the
// shipped one on the read-only resources root (root 3), which holds every default and
// every required key, and the user's one on user storage (root 1), which holds only
// what the user changed. The load migrates an old user file (versions 4 and 5) to
// version 6, checks every section's keys against the schema, merges the user
// document over the shipped one and parses the result into one flat record of typed
// settings, VekConfigSettings. A bad value is reported with the setting's name and
// its source position, and the load fails as a whole: there is no fallback.
//
// The scene's SSAO, shadow and tonemap records start from the shipped
// "nimbra/scene3d_defaults.yaml" and take the optional overrides of the merged
// `render.ssao`, `render.shadows` and `render.tonemap` maps.
//
// The keyboard policy of the keyboard mapping must be set before the load: the
// bindings are checked against the reserved shortcuts it decides.
//
// Messages are one line in the caller's buffer (512 characters at every caller).
// Main thread only; warnings go to "vek.config".
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/vek_controller_mapping.h"
#include "app/vek_edition.h"
#include "app/vek_keyboard_mapping.h"
#include "remaster/vek_remaster_settings.h"
#include "services/vek_profile.h"

struct NimbraConfigFile;
struct NimbraVfs;

enum : int32_t {
    VEK_CONFIG_VERSION = 6,
    VEK_CONFIG_PATH_SIZE = 1024,     // installation, SoundFont and ROM paths, NUL included
    VEK_CONFIG_UI_FONT_SIZE = 512,
    VEK_CONFIG_MESSAGE_SIZE = 512,
};

enum : int32_t {
    VEK_MIDI_FLUIDSYNTH = 1,
    VEK_MIDI_FM4_OPL3 = 2,
    VEK_MIDI_SC55 = 3,
};

enum : int32_t {
    VEK_MUSIC_OZMEL = 0,
    VEK_MUSIC_VEK98_CD = 1,
};

enum : int32_t {
    VEK_RENDERER_SOFTWARE = 0,
    VEK_RENDERER_D3D = 1,
};

enum : int32_t {
    VEK_UPDATE_RATE_NATIVE = 0,
    VEK_UPDATE_RATE_VEK95 = 1,
    VEK_UPDATE_RATE_UNLOCKED = 2,
};

enum : int32_t {
    VEK_MODELS_ORIGINAL = 0,
    VEK_MODELS_REMASTERED = 1,
};

// Every setting of the configuration, typed.
struct VekConfigSettings {
    char vek95_path[VEK_CONFIG_PATH_SIZE];
    char vek98_path[VEK_CONFIG_PATH_SIZE];
    char soundfont_file[VEK_CONFIG_PATH_SIZE];
    char sc55_rom_directory[VEK_CONFIG_PATH_SIZE];
    int32_t frontend_edition;  // VEK_EDITION_*
    uint8_t aspect_correct_legacy_scenes;
    int32_t flight_edition;    // VEK_EDITION_*
    int32_t midi_backend;      // VEK_MIDI_*
    uint8_t sb16_filter;
    uint8_t prefer_vek95_frontend_voices;
    int32_t music_source;      // VEK_MUSIC_*
    int32_t music_ducking_volume_percent;
    int32_t player_engine_sound_volume_percent;
    char ui_font[VEK_CONFIG_UI_FONT_SIZE];  // relative to the resources root
    int32_t original_renderer;  // VEK_RENDERER_*
    int32_t update_rate;        // VEK_UPDATE_RATE_*
    int32_t model_source;       // VEK_MODELS_*
    uint8_t player_engine_sound;
    uint8_t fix_axis_input_bias;
    float smooth_angle_degrees;
    float opt_emissive_strength;
    float opt_projectile_emissive_strength;
    VekControllerOptions controllers;
    VekKeyboardBindings keyboard;
    uint8_t mouse_flight;
    int32_t mouse_mode;         // VEK_MOUSE_FLIGHT_*
    int32_t mouse_sensitivity;  // 1..9
    uint8_t mouse_invert_y;
    VekVideoOptions video;
    VekRenderSettings render;
    VekPbrGlobals pbr;
    VekPointLightSettings point_lights;
};

// The editions a run uses.
struct VekLaunchSelection {
    int32_t frontend_edition;  // VEK_EDITION_*
    VekFlightProfile flight;
};

// One per run, zeroed before the load.
struct VekAppConfig {
    // The shipped `input.gamepad_defaults`: what a newly connected gamepad receives.
    VekControllerProfile gamepad_defaults;
    // The user file was migrated from version 4: its controller bindings were reset.
    uint8_t v4_notice;
    // Parsed from the shipped document alone: the reference for "equals the default".
    VekConfigSettings shipped;
    // Parsed from the merged documents: what the program uses.
    VekConfigSettings live;
    // Owned. The effective document is never kept: it is rebuilt from these two.
    NimbraConfigFile* shipped_document;
    NimbraConfigFile* user_document;
    // The user document differs from the file on disk.
    uint8_t dirty;
};

// Loads, migrates, checks and parses both documents. On success the record is
// replaced whole and becomes current; on failure it is left as it was and `message`
// holds the reason.
bool VekAppConfig_Load(NimbraVfs* vfs, VekAppConfig* config, char* message, size_t size);
// Frees both documents, zeroes the record and clears the current pointer when it
// pointed at it. Null is accepted.
void VekAppConfig_Destroy(VekAppConfig* config);
// The record loaded last; null before a load and after its destroy.
VekAppConfig* VekAppConfig_Current(void);

// The editions to run given which installations exist.
bool VekAppConfig_ResolveLaunch(const VekConfigSettings* settings, bool vek95_available, bool vek98_available,
                                VekLaunchSelection* out, char* message, size_t size);
// The flight profile alone, by the same rules; a VEK95 flight always uses the
// original models, the software renderer and no engine sound.
bool VekAppConfig_ResolveFlightProfile(const VekConfigSettings* settings, bool vek95_available,
                                       bool vek98_available, VekFlightProfile* out, char* message, size_t size);

// Parses one complete document into `out` (zeroed first) over the base scene records.
bool VekAppConfig_ParseComplete(const NimbraConfigFile* document, const NimbraSceneSsaoSettings* base_ssao,
                                const NimbraSceneShadowSettings* base_shadows,
                                const NimbraTonemapSettings* base_tonemap, VekConfigSettings* out, char* message,
                                size_t size);
// The settings of a user document merged over the shipped one: the overlay, the
// keyboard section resolved from the shipped bindings and the user's section, and
// the parse over the base scene records. The merged document is discarded. Used by
// the load and by every change of the user document.
bool VekAppConfig_ParseMerged(const NimbraConfigFile* shipped, const VekKeyboardBindings* shipped_keyboard,
                              const NimbraConfigFile* user, const NimbraSceneSsaoSettings* base_ssao,
                              const NimbraSceneShadowSettings* base_shadows,
                              const NimbraTonemapSettings* base_tonemap, VekConfigSettings* out, char* message,
                              size_t size);
// The root is a map and `version` the int 6.
bool VekAppConfig_CheckVersion(const NimbraConfigFile* document, char* message, size_t size);
// Every map of the schema holds only its own keys. An unknown key fails the shipped
// document; in the user document (`user` set) it is logged as a warning and ignored.
bool VekAppConfig_ValidateSchemaKeys(const NimbraConfigFile* document, bool user, char* message, size_t size);
