// The settings window: the player's menu of game, video, audio, controller, keyboard
// and mouse settings, drawn over the game with the UI toolkit while it is open. The
// window owns the apply and persist steps of the live option modules
// (app/vek_live_options.h, app/vek_video_options.h): a page hands a changed record to
// its module at once, the module applies it through the callbacks here, and closing
// the window persists every changed module, commits the Controller and Keyboard
// pages and saves "config.yaml". A failed close keeps the window open with the reason
// shown, so Close again retries what is still unsaved. Everything the window changes
// outside itself goes through app/vek_settings_host.h. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct NimbraInputSnapshot;
struct NimbraUi;
struct VekAppConfig;
struct VekLaunchOptions;
struct VekLiveFlightOptions;
struct VekMouseFlightOptions;
struct VekUi;
struct VekVideoOptions;

enum : int32_t {
    VEK_SETTINGS_PAGE_GAME = 0,
    VEK_SETTINGS_PAGE_VIDEO = 1,
    VEK_SETTINGS_PAGE_AUDIO = 2,
    VEK_SETTINGS_PAGE_CONTROLLER = 3,
    VEK_SETTINGS_PAGE_KEYBOARD = 4,
    VEK_SETTINGS_PAGE_MOUSE = 5,
    VEK_SETTINGS_PAGE_COUNT = 6,
};

// What an accepted path of the picker fills.
enum : int32_t {
    VEK_SETTINGS_PICK_VEK95 = 0,
    VEK_SETTINGS_PICK_VEK98 = 1,
    VEK_SETTINGS_PICK_SOUNDFONT = 2,
    VEK_SETTINGS_PICK_SC55 = 3,
};

// Configures the six option modules from the configuration (both borrowed for the
// run) and makes the window available. False with a reason; then nothing is left.
bool VekSettings_Init(VekUi* ui, VekAppConfig* config, bool vek95_present, bool vek98_present, char* reason,
                      size_t size);
// Shuts the modules down and forgets everything (a window left open lets the
// controller mapping go first).
void VekSettings_Shutdown(void);
// Persists every changed module and, while the window is open, commits the Controller
// and Keyboard pages; stops at the first failure. Never saves "config.yaml".
bool VekSettings_Flush(char* reason, size_t size);
// The window can be shown.
bool VekSettings_Available(void);
bool VekSettings_Open(void);
// A rebinding capture runs in the open window (never while it is closed).
bool VekSettings_CapturesKeyboard(void);
bool VekSettings_CapturesController(void);
// Opens an available, closed window: withholds the keyboard from the game, holds the
// controller mapping and opens the input pages from the configured bindings. The
// page shown last stays.
void VekSettings_Show(void);
// Closes an open window through the close path (only a successful save closes it),
// or opens a closed one.
void VekSettings_Toggle(void);
// Draws and submits one frame of the open window, given the frame's input.
void VekSettings_Frame(const NimbraInputSnapshot* input, float elapsed_seconds);

// The page shown; VEK_SETTINGS_PAGE_*.
int32_t VekSettings_Page(void);
// The error line of the window; empty when none.
const char* VekSettings_ErrorText(void);
// The "EXIT GAME" question is open.
bool VekSettings_ExitConfirmationOpen(void);

// --- The pages, drawn inside the window ------------------------------------------------
void VekSettings_GamePage(NimbraUi* ui);
void VekSettings_VideoPage(NimbraUi* ui);
void VekSettings_AudioPage(NimbraUi* ui);
void VekSettings_MousePage(NimbraUi* ui);
// Opens the folder picker for the VEK95 (0) or VEK98 (1) installation.
void VekSettings_OpenInstallationPicker(int32_t edition, const char* current_path);
// Draws the path picker (every frame, also without the window) and stores an
// accepted path into the launch options.
void VekSettings_DrawPathPicker(NimbraUi* ui);

// --- The modules' callbacks --------------------------------------------------------------
// Apply: (current, new, configuration, message, size); persist: (record,
// configuration, message, size). False with a one-line reason; a failed apply
// leaves everything as it was.
bool VekSettings_ApplyVideoOptions(const VekVideoOptions* current, const VekVideoOptions* next, VekAppConfig* config,
                                   char* message, size_t size);
bool VekSettings_PersistVideoOptions(const VekVideoOptions* value, VekAppConfig* config, char* message, size_t size);
bool VekSettings_ApplyFlightOptions(const VekLiveFlightOptions* current, const VekLiveFlightOptions* next,
                                    VekAppConfig* config, char* message, size_t size);
bool VekSettings_PersistFlightOptions(const VekLiveFlightOptions* value, VekAppConfig* config, char* message,
                                      size_t size);
bool VekSettings_ApplyAudioOptions(const int32_t* current, const int32_t* next, VekAppConfig* config, char* message,
                                   size_t size);
bool VekSettings_PersistAudioOptions(const int32_t* value, VekAppConfig* config, char* message, size_t size);
bool VekSettings_ApplyMouseOptions(const VekMouseFlightOptions* current, const VekMouseFlightOptions* next,
                                   VekAppConfig* config, char* message, size_t size);
bool VekSettings_PersistMouseOptions(const VekMouseFlightOptions* value, VekAppConfig* config, char* message,
                                     size_t size);
// With the music engine, the chosen FluidSynth SoundFont or SC-55 ROM folder must pass
// its validator first. The file or folder of a synthesiser not in use is saved only
// when it passes its check or is emptied; otherwise the configuration keeps its own.
bool VekSettings_PersistLaunchOptions(const VekLaunchOptions* value, VekAppConfig* config, char* message,
                                      size_t size);

// --- The pages' value rules ----------------------------------------------------------------
// "HDR Paper White": 0 "Auto" when automatic, else the nearest of 100, 150, 200,
// 250, 300 and 400 nits (1..6), the lower one on a tie; and the nits of an entry.
int32_t VekSettings_PaperWhiteEntry(bool automatic, float nits);
float VekSettings_PaperWhiteNits(int32_t entry);
// "FSR Upscaling": Off 0, Performance 4, Balanced 3, Quality 2, Native AA 1; any
// other mode shows "Native AA".
int32_t VekSettings_TemporalEntry(int32_t mode);
int32_t VekSettings_TemporalMode(int32_t entry);
// "MSAA": 1, 2, 4 samples, anything else "8x".
int32_t VekSettings_MsaaEntry(int32_t samples);
int32_t VekSettings_MsaaSamples(int32_t entry);
// "Shadow Quality": "High" above an atlas of 8191.
int32_t VekSettings_ShadowEntry(int32_t atlas_size);
// "Motion Blur Amount": the shutter times 100, rounded half up, within 0..100.
int32_t VekSettings_BlurAmount(float shutter);
// The folder the SoundFont picker opens in: the text up to its last slash or
// backslash (kept when it is the first character or follows a drive's "X:"), "."
// without one. False, with an empty output, for an empty text.
bool VekSettings_InitialFolder(const char* path, char* out, size_t size);

// Test seams: make the window available without a configuration (it opens and closes
// with no pages) and choose what it captures while open.
void VekSettings_SetAvailableForTest(bool available);
void VekSettings_SetCapturesForTest(bool keyboard, bool controller);
