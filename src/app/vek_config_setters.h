// Changes of the configuration while the program runs, and the save of the user's
// file. Every setter takes a typed record, writes it into a copy of the user
// document and makes that copy current only when the whole configuration, merged
// with the shipped one, still parses; the live settings are replaced in the same
// step. So a setter either changes the user document and the live settings
// together, or changes nothing and returns the reason.
//
// Only the video and mouse setters compare with the shipped settings: a key equal to
// the shipped value is removed from the user document, a different one stored. Every
// other setter always stores its keys. The user document reaches the disk only
// through VekAppConfig_Save (atomic write; a file left holding only its version is
// deleted).
//
// Messages are one line in the caller's buffer. Main thread only.
#pragma once

#include "app/vek_app_config.h"
#include "app/vek_mouse_flight.h"

#include <cstddef>
#include <cstdint>

struct NimbraConfigFile;
struct NimbraVfs;

// The flight options the settings window changes while the game runs.
struct VekLiveFlightOptions {
    uint8_t aspect_correct_legacy_scenes;
    int32_t original_renderer;  // VEK_RENDERER_*
    int32_t update_rate;        // VEK_UPDATE_RATE_*
    uint8_t player_engine_sound;
    int32_t engine_sound_volume_percent;  // 0..100
};

// The choices that take effect on the next flight or after a restart.
struct VekLaunchOptions {
    char vek95_path[VEK_CONFIG_PATH_SIZE];
    char vek98_path[VEK_CONFIG_PATH_SIZE];
    char soundfont_file[VEK_CONFIG_PATH_SIZE];
    char sc55_rom_directory[VEK_CONFIG_PATH_SIZE];
    int32_t frontend_edition;  // VEK_EDITION_*
    int32_t flight_edition;    // VEK_EDITION_*
    int32_t model_source;      // VEK_MODELS_*
    int32_t midi_backend;      // VEK_MIDI_*
    uint8_t sb16_filter;
    int32_t music_source;      // VEK_MUSIC_*
};

// Readers of the live settings; a null argument does nothing.
void VekAppConfig_GetLiveFlightOptions(const VekConfigSettings* settings, VekLiveFlightOptions* out);
// The music ducking volume percent.
void VekAppConfig_GetLiveAudioOptions(const VekConfigSettings* settings, int32_t* out);
// Zeroes the output, then copies the four paths and the six choices.
void VekAppConfig_GetLaunchOptions(const VekConfigSettings* settings, VekLaunchOptions* out);

// Makes `candidate` (owned from here on, destroyed on failure) the user document when
// the shipped document merged with it parses; the parsed settings replace the live
// ones and the dirty flag is set. On failure nothing changes.
bool VekAppConfig_ReplaceUserCandidate(VekAppConfig* config, NimbraConfigFile* candidate, char* message,
                                       size_t size);

// Setters. Each returns true on success; on failure nothing changed.
// Edition 0 or 1; the path shorter than 1024 characters.
bool VekAppConfig_SetInstallation(VekAppConfig* config, int32_t edition, const char* path, char* message,
                                  size_t size);
// The live flight options and the ducking percent are stored by difference: a value
// equal to the shipped one removes its key, so the file holds only what was changed.
bool VekAppConfig_SetLiveFlightOptions(VekAppConfig* config, const VekLiveFlightOptions* options, char* message,
                                       size_t size);
bool VekAppConfig_SetLiveAudioOptions(VekAppConfig* config, const int32_t* percent, char* message, size_t size);
// With the music engine and the SC-55 back end the ROM folder must be given.
bool VekAppConfig_SetLaunchOptions(VekAppConfig* config, const VekLaunchOptions* options, char* message,
                                   size_t size);
// The 13 video keys, by difference from the shipped settings.
bool VekAppConfig_SetVideo(VekAppConfig* config, const VekVideoOptions* options, char* message, size_t size);
// Removes the 13 video keys.
bool VekAppConfig_RestoreVideo(VekAppConfig* config, char* message, size_t size);
// The four mouse keys, by difference from the shipped settings.
bool VekAppConfig_SetMouse(VekAppConfig* config, const VekMouseFlightOptions* options, char* message, size_t size);
// The whole `input.keyboard` (every action, in any order given); bindings equal to
// the shipped ones remove it, as RestoreKeyboard does.
bool VekAppConfig_SetKeyboard(VekAppConfig* config, const VekKeyboardBindings* bindings, char* message,
                              size_t size);
bool VekAppConfig_RestoreKeyboard(VekAppConfig* config, char* message, size_t size);
// The whole `input.controllers`.
bool VekAppConfig_SetController(VekAppConfig* config, const VekControllerOptions* options, char* message,
                                size_t size);
// All 21 keys of `render.shadows`; RestoreShadows removes the map.
bool VekAppConfig_SetShadows(VekAppConfig* config, const NimbraSceneShadowSettings* shadows, char* message,
                             size_t size);
bool VekAppConfig_RestoreShadows(VekAppConfig* config, char* message, size_t size);
// All 10 keys of `render.ssao`; RestoreSsao removes the map.
bool VekAppConfig_SetSsao(VekAppConfig* config, const NimbraSceneSsaoSettings* ssao, char* message, size_t size);
bool VekAppConfig_RestoreSsao(VekAppConfig* config, char* message, size_t size);
// The first four PBR keys; RestorePbrGlobals removes them.
bool VekAppConfig_SetPbrGlobals(VekAppConfig* config, const VekPbrGlobals* pbr, char* message, size_t size);
bool VekAppConfig_RestorePbrGlobals(VekAppConfig* config, char* message, size_t size);

// Writes the user document when it changed: nothing without changes; a document
// holding only `version` removes "config.yaml" from user storage instead. The dirty
// flag is cleared only on success, so a failed save is tried again later.
bool VekAppConfig_Save(NimbraVfs* vfs, VekAppConfig* config, char* message, size_t size);
