// The settings window: the player's menu of video, audio, input and flight settings,
// drawn over the game with the UI toolkit. Main thread only.
#pragma once

#include <cstddef>

struct VekUi;
struct VekAppConfig;
struct NimbraInputSnapshot;

bool VekSettings_Init(VekUi* ui, VekAppConfig* config, bool vek95_present, bool vek98_present, char* reason,
                      size_t size);
void VekSettings_Shutdown(void);
// Persists every changed setting.
bool VekSettings_Flush(char* reason, size_t size);
// The window can be shown.
bool VekSettings_Available(void);
bool VekSettings_Open(void);
bool VekSettings_CapturesKeyboard(void);
bool VekSettings_CapturesController(void);
// Opens the window.
void VekSettings_Show(void);
// Opens it, or closes it after persisting and saving.
void VekSettings_Toggle(void);
// Draws and submits one frame of the window.
void VekSettings_Frame(const NimbraInputSnapshot* input, float elapsed_seconds);

// Test seams: make the window available (it has no pages yet) and choose what it
// captures while open.
void VekSettings_SetAvailableForTest(bool available);
void VekSettings_SetCapturesForTest(bool keyboard, bool controller);
