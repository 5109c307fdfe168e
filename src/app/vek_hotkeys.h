// The program's own keys: the settings window (Escape in flight, a gamepad's Start),
// fullscreen, pause, and the reserved keys the game never sees. Main thread only.
#pragma once

#include <cstdint>

struct NimbraInputSnapshot;

struct VekHotkeysState {
    int32_t fullscreen;  // the platform's fullscreen state last seen
    int32_t paused;      // 0 or 1
};

// Filled every frame.
struct VekHotkeysResult {
    uint8_t opened_now;     // closed when hotkeys began, open after them
    uint8_t settings_open;
    uint8_t paused;
};

// Records the platform's fullscreen state and clears paused.
void VekHotkeys_Init(VekHotkeysState* state);
// Handles the frame's hotkeys; with no state the result is all zero.
void VekHotkeys_Process(VekHotkeysResult* result, VekHotkeysState* state, const NimbraInputSnapshot* input);
// Follows a fullscreen change made outside the hotkeys into the video options.
void VekHotkeys_ReconcileFullscreen(VekHotkeysState* state);
// The first fullscreen shortcut of the frame toggles fullscreen.
void VekHotkeys_ProcessFullscreen(const NimbraInputSnapshot* input);
