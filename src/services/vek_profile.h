// The services layer (src/services/): what the game is given, the run
// profile (this header), diagnostics, storage, the simulated clock, the string table,
// and the snapshot builder with its records. It uses the classic library.
//
// The run profile: which edition's logic and data the game uses. The frontend edition
// (VEK95 or VEK98 rooms and art) and the flight profile are set at start-up; between
// flights the settings window changes the flight profile as a pending request that the
// game applies at a safe point. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct VekFlightProfile {
    uint32_t flight_edition;       // 0 VEK95, 1 VEK98
    uint32_t model_source;         // 0 original, 1 remastered
    uint32_t vek98_renderer;       // 0 software, 1 Direct3D
    uint32_t update_rate;          // 0 native, 1 VEK95, 2 unlocked
    uint8_t player_engine_sound;   // 0 or 1
    int32_t engine_sound_volume;   // percent, 0..100
};

// One row of the constant frontend table, selected by the frontend id.
struct VekFrontendProfile {
    uint32_t frontend_id;  // 0 VEK95, 1 VEK98
    uint16_t vesa_mode;    // 19 or 257
    int16_t canvas_width;
    int16_t canvas_height;
    int16_t scratch_size;
    uint8_t font_count;
    uint8_t surface_flag;
    const char* asset_group;  // "vek95" or "vek98"
};

// What the profile asks of the game when the flight profile changes, installed by the
// game at start-up. Every slot is called on the main thread only, from the profile's
// own functions below.
struct VekProfileHooks {
    // Makes the model store of the profile's edition and model source current; false
    // with the reason when that store does not exist. Without hooks: false, "no flight
    // model stores".
    bool (*select_flight_assets)(const VekFlightProfile* profile, char* reason, size_t reason_size);
    // Applies the flight edition (0 VEK95, 1 VEK98) to the species table. Without hooks:
    // nothing.
    void (*apply_flight_edition)(int32_t edition);
    // Switches the updating of the player engine sound on or off; switching it off while
    // it is on stops the playing engine voices first. Without hooks: nothing.
    void (*set_player_engine_sound)(bool on);
};
// Installs a copy of the table; null removes it.
void VekProfile_InstallHooks(const VekProfileHooks* hooks);
const VekProfileHooks* VekProfile_Hooks(void);

// Every field in range, and a VEK95 profile with model source 0, renderer 0 and the
// engine sound off.
bool VekFlightProfile_Valid(const VekFlightProfile* profile);
bool VekFlightProfile_Equal(const VekFlightProfile* a, const VekFlightProfile* b);

// Stores 0 or 1; other values are ignored.
void VekProfile_SetFrontend(int32_t id);
int32_t VekProfile_FrontendId(void);
bool VekProfile_UsesVek98Frontend(void);
const VekFrontendProfile* VekProfile_Frontend(void);

// Ignores a missing or invalid profile; otherwise stores it, applies its flight
// edition to the species table and clears both pending flags.
void VekProfile_SetFlight(const VekFlightProfile* profile);
const VekFlightProfile* VekProfile_Flight(void);
// False for a missing or invalid profile. A profile equal to the current one clears
// the pending request; any other becomes the pending profile.
bool VekProfile_RequestFlight(const VekFlightProfile* profile);
// Applies the pending profile when its installation and model store exist; true when
// nothing is pending or it was applied. A refused request stays pending.
bool VekProfile_ApplyPendingFlight(void);
// Only with a VEK98 flight edition and a renderer of 0 or 1; sets the renderer change
// pending.
bool VekProfile_SetVek98Renderer(uint32_t renderer);
// 0..2.
bool VekProfile_SetFlightUpdateRate(uint32_t rate);
// Only with a VEK98 flight edition. Turning it off stops a playing engine sound.
bool VekProfile_SetPlayerEngineSoundEnabled(bool on);
// 0..100.
bool VekProfile_SetPlayerEngineSoundVolume(int32_t percent);
bool VekProfile_RendererChangePending(void);
void VekProfile_CompleteRendererChange(void);
// The flight edition is VEK98.
bool VekProfile_UsesVek98Logic(void);
// The VEK98 DirectX path is in use somewhere: a VEK98 frontend or flight edition.
bool VekProfile_UsesDx5(void);
// The profile a process starts with: the VEK95 frontend, a flight profile of zeros
// (VEK95, applied to the species table) and nothing pending. The hooks stay installed.
void VekProfile_Reset(void);
