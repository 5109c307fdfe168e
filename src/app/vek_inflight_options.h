// The game's in-flight options: detail levels, the collision and cheat switches and
// the three volume levels, one 14-byte record kept in user storage as "options.cfg"
// (the file holds the record's bytes in field order). The record is loaded on first
// use (defaults when the file is absent), every field is clamped to its range
// whenever it is stored, and applying it sets the flight's globals and the music
// engine's volumes. The settings window changes the switches and volumes; the
// in-flight options room hands back the whole record. Main thread only.
#pragma once

#include "game/vek_game_shell.h"

#include <cstddef>
#include <cstdint>

enum : int32_t {
    VEK_INFLIGHT_OPTIONS_SIZE = 14,
    VEK_INFLIGHT_VOLUME_MAX = 16,
};

// One unsigned byte per field, in file order. Ranges after clamping: the switches
// 0..1, ship detail 0..2, starship detail 0..3, the volumes 0..16.
struct VekInflightOptions {
    uint8_t gouraud;
    uint8_t ship_detail;
    uint8_t starship_detail;
    uint8_t markings;
    uint8_t backdrops;
    uint8_t debris;
    uint8_t palette_cycling;
    uint8_t star_detail;
    uint8_t collision;
    uint8_t invulnerable;
    uint8_t unlimited;
    uint8_t sound_volume;
    uint8_t music_volume;
    uint8_t speech_volume;
};

// The settings window's view of the record.
struct VekInflightSettings {
    uint8_t collision;     // 0 or 1
    uint8_t invulnerable;  // 0 or 1
    uint8_t unlimited;     // 0 or 1
    uint8_t sound_volume;  // 0..16
    uint8_t music_volume;
    uint8_t speech_volume;
};

// The record a file's bytes give: the defaults, overwritten by the first `size`
// bytes (at most 14), every field clamped. A byte out of range becomes the top of its
// range, except the two cheat switches, which fall back to off.
void VekInflightOptions_Decode(const uint8_t* data, size_t size, VekInflightOptions* out);
// The record as the file's 14 bytes.
void VekInflightOptions_Encode(const VekInflightOptions* options, uint8_t out[VEK_INFLIGHT_OPTIONS_SIZE]);

// Forgets the record (unloaded, zeroed): at runtime start and stop.
void VekInflightOptions_Reset(void);
// Loads "options.cfg" from user storage unless loaded; a missing or short file
// leaves the defaults where it holds nothing.
void VekInflightOptions_Load(void);
// The options' slot of the game's shell calls (game/vek_game_shell.h):
// VekGameShell_ApplyInflightOptions loads if needed, then sets the flight's detail, switch and
// volume globals and the engine volumes. The cheat marker is only ever raised.
void VekInflightOptions_FillGameShell(VekGameShell* shell);
// The three volume globals to the music engine's groups and, with VEK98 CD music, to
// the CD volume.
void VekInflightOptions_ApplyAudio(void);
// Loads if needed; null output does nothing.
void VekInflightOptions_Get(VekInflightSettings* out);
// False for null or a volume above 16 (nothing changes). Otherwise stores the six
// values (switches clamped) and, while a flight runs outside the replay viewer,
// applies them at once.
bool VekInflightOptions_Set(const VekInflightSettings* settings);
// Loads if needed and writes "options.cfg" atomically; on failure "could not save
// in-flight options".
bool VekInflightOptions_Flush(char* message, size_t size);
// The in-flight options room's edited record: replaces the record (clamped) and
// marks it loaded.
void VekInflightOptions_StoreLegacy(const uint8_t bytes[VEK_INFLIGHT_OPTIONS_SIZE]);
