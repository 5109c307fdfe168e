// The game runtime: the bridge between the frame loop and the game.
#pragma once

#include "assets/vek_flight_assets.h"
#include "game/vek_game_shell.h"
#include "ozmel/vek_audio_config.h"
#include "services/vek_profile.h"
#include "services/vek_storage.h"

#include <cstddef>
#include <cstdint>

struct NimbraVfs;

// The start-up record of the runtime, filled by the application from its
// configuration and installations. It begins with game storage's state (app_vfs,
// vek95_vfs, vek98_vfs, frontend_edition, flight_edition).
struct VekRuntimeConfig : VekStorageConfig {
    VekFlightAssetConfig flight_assets;
    int32_t profile_frontend_edition;
    VekFlightProfile profile_flight;
    VekAudioConfig audio;
};

// Brings the game up in order (storage, flight assets, in-flight options, audio,
// profiles, clocks, the VEK98 sound and display paths when needed, the classic
// library's host) and pushes the frontend shell at scene 6. False with a reason; the
// reason is never empty. Whatever was started is torn down again on failure.
bool VekRuntime_Init(const VekRuntimeConfig* config, char* reason, size_t reason_size);
// Clears the task stack, ending every task, and tears everything down in reverse.
void VekRuntime_Shutdown(void);
// Advances the game by one display frame of `elapsed_us` microseconds.
void VekRuntime_Tick(int32_t elapsed_us);
// Microseconds until the game needs its next tick; UINT64_MAX when the top task has
// no wake-up.
uint64_t VekRuntime_NextWakeDelayUs(void);
// The task stack is not empty.
bool VekRuntime_IsActive(void);

void VekRuntime_RequestExit(void);
bool VekRuntime_ShouldExit(void);
// The runtime's slots of the game's shell calls (game/vek_game_shell.h):
// VekGameShell_RequestSettingsMenu and VekGameShell_RequestFlightResourceRelease.
void VekRuntime_FillGameShell(VekGameShell* shell);
// Returns and clears the request.
bool VekRuntime_ConsumeSettingsMenuRequest(void);
bool VekRuntime_FlightResourceReleaseRequested(void);
// When a release is pending, empties the flight model caches and clears it.
void VekRuntime_CompleteFlightResourceRelease(void);
// Sets the music ducking on the music session and then on the audio configuration;
// false when the session refuses it.
bool VekRuntime_SetMusicDuckingVolumePercent(uint32_t percent);
// Window focus for the VEK98 display code, only on the DirectX 5 path.
void VekRuntime_SetWindowActive(bool active);

// The most time one call feeds to the clocks, and the clamp of one tick.
enum : uint32_t {
    VEK_RUNTIME_SLICE_US = 64000,
    VEK_RUNTIME_FRONTEND_STEPS = 64,
    VEK_RUNTIME_PRESENT_DEADLINE_US = 14286,
};
