// What the game asks of the application shell above it: the classic display and
// framebuffer, the classic library's frontend module set, the key queue and throttle
// of the input bridge, the runtime's requests, the in-flight options and the replay
// timing. The shell installs one table of functions at start-up (VekLayers_Install,
// app/vek_layers.h); the game's modules call the functions below, never the table, and
// every one is safe without a table: it then does nothing or gives the default its
// slot names. Main thread only.
//
// The calls are named after this table (VekGameShell_*): the services' own prefixes
// (VekClassicDisplay_, VekInput_, VekRuntime_, VekInflightOptions_, VekReplayTiming_,
// asl_) belong to the application's modules that fill the slots.
#pragma once

#include <cstddef>
#include <cstdint>

struct VekReplayInputFrame;

// One slot per call, each called on the main thread only by the game's function of the
// name given.
struct VekGameShell {
    // VekGameShell_ActivateFrontendDisplay: selects the frontend's back end at the
    // shell's frontend mode; false when the display cannot take it. Default: false.
    bool (*activate_frontend_display)(void);
    // VekGameShell_FlightDisplayMode: the flight display mode the profile and the
    // frontend preferences choose (19, 257, 273 or 511). Default: 19.
    uint16_t (*flight_display_mode)(void);
    // VekGameShell_ActivateFlightDisplay: hands the classic display to the flight at its
    // chosen mode; false when the display cannot take it. Default: false.
    bool (*activate_flight_display)(void);
    // VekGameShell_ActivateFlightDisplayMode: the same at `mode`, which becomes the
    // flight's flightResolution. Default: false.
    bool (*activate_flight_display_mode)(uint16_t mode);
    // VekGameShell_DisplayUsesDx5: the classic picture runs on the VEK98 DirectX 5 path
    // (drawing is bracketed by VekGameVek98_LockFlightSurface and VekGameVek98_UnlockFlightSurface). Default:
    // false.
    bool (*display_uses_dx5)(void);
    // VekGameShell_ClassicDimensions: the size of the classic picture the display owner
    // draws (the VEK98 surface on the DirectX 5 path, else the classic framebuffer);
    // either output may be null. Default: 0 and 0.
    void (*classic_dimensions)(int32_t* width, int32_t* height);
    // VekGameShell_SetPalette: copies 6-bit RGB triples into the classic
    // palette from entry `first` on.
    void (*set_palette)(const uint8_t* entries, int32_t first, int32_t count);
    // VekGameShell_OpenFrontendModules: creates the classic library's frontend modules (setting library
    // error 12 when the display cannot be set up).
    void (*open_frontend_modules)(void);
    // VekGameShell_CloseFrontendModules: destroys them.
    void (*close_frontend_modules)(void);
    // VekGameShell_KeyPending: a key waits in the game's key queue. Default: false.
    bool (*key_pending)(void);
    // VekGameShell_ReadKey: takes the next key (BIOS key code; 0 when empty). Default: 0.
    int16_t (*read_key)(void);
    // VekGameShell_ClearKeys: empties the key queue.
    void (*clear_keys)(void);
    // VekGameShell_ResetThrottle: the physical throttle's baseline becomes invalid.
    void (*reset_throttle)(void);
    // VekGameShell_ReadThrottleCommand: a new absolute throttle command (0..65535) from the
    // physical throttle, else -1 (no throttle, its first reading, too small a change);
    // with `enabled` false the baseline is forgotten. Default: -1.
    int32_t (*read_throttle_command)(bool enabled);
    // VekGameShell_MapFlightAxis: flight axis `axis` (VEK_FLIGHT_AXIS_*) of the joystick's
    // `count` axis values through the player's axis mapping (source element,
    // inversion, dead zone); 0 for an axis out of range or null values. Default: 0.
    int32_t (*map_flight_axis)(const int16_t* values, int32_t count, int32_t axis);
    // VekGameShell_ReadMouseStick: the mouse-flight virtual stick while the pointer is
    // captured, else false. Outputs may be null. Default: false.
    bool (*read_mouse_stick)(int16_t* x, int16_t* y);
    // VekGameShell_RequestSettingsMenu: the runtime opens the settings window after the
    // tick.
    void (*request_settings_menu)(void);
    // VekGameShell_RequestFlightResourceRelease: the runtime empties the flight model
    // caches after the tick.
    void (*request_flight_resource_release)(void);
    // VekGameShell_ApplyInflightOptions: loads the in-flight options if needed and sets the
    // flight's detail, switch and volume globals from them.
    void (*apply_inflight_options)(void);
    // VekGameShell_StoreInflightOptions: the in-flight options room's 14 edited values
    // (record order) become the options record, clamped, and mark it loaded.
    void (*store_inflight_options)(const uint8_t* values);
    // VekGameShell_SaveInflightOptions: writes the options record to user storage; false with
    // the reason in `message` (size bytes, may be null). Default: false, "could not
    // save in-flight options".
    bool (*save_inflight_options)(char* message, size_t size);
    // VekGameShell_DecodeReplayInputFrame: the replay's current input record;
    // false when it is missing or invalid. Default: false.
    bool (*decode_replay_input_frame)(VekReplayInputFrame* out);
    // VekGameShell_ReplayRecordAvailable: while a replay is viewed, the current
    // record exists, records remain and the buffer position is valid. Default: false.
    bool (*replay_record_available)(void);
    // The replay viewer's pacing, by the replay timing (app/vek_replay_timing.h).
    // VekGameShell_ReplayTimingReset: the gathered time is forgotten, also after an
    // in-flight room visit was read back.
    void (*replay_timing_reset)(void);
    // VekGameShell_ReplayFrameDue: a recorded frame is due now. Default: false.
    bool (*replay_frame_due)(void);
    // VekGameShell_ReplayConsumeFrame: clears the due mark.
    void (*replay_consume_frame)(void);
    // VekGameShell_ReplayNextWakeDelayUs: the time until the next frame is due; -1 when no
    // replay is viewed. Default: -1.
    int64_t (*replay_next_wake_delay_us)(void);
};

// The flight axes of VekGameShell_MapFlightAxis.
enum : int32_t { VEK_FLIGHT_AXIS_YAW = 0, VEK_FLIGHT_AXIS_PITCH = 1, VEK_FLIGHT_AXIS_ROLL = 2 };

// Installs a copy of the table; null goes back to the defaults.
void VekGameShell_Install(const VekGameShell* shell);
const VekGameShell* VekGameShell_Installed(void);

// ---- The calls, by this table's name ----
bool VekGameShell_ActivateFrontendDisplay(void);
uint16_t VekGameShell_FlightDisplayMode(void);
bool VekGameShell_ActivateFlightDisplay(void);
bool VekGameShell_ActivateFlightDisplayMode(uint16_t mode);
bool VekGameShell_DisplayUsesDx5(void);
void VekGameShell_ClassicDimensions(int32_t* width, int32_t* height);
void VekGameShell_SetPalette(const uint8_t* entries, int32_t first, int32_t count);
void VekGameShell_OpenFrontendModules(void);
void VekGameShell_CloseFrontendModules(void);
bool VekGameShell_KeyPending(void);
int16_t VekGameShell_ReadKey(void);
void VekGameShell_ClearKeys(void);
void VekGameShell_ResetThrottle(void);
int32_t VekGameShell_ReadThrottleCommand(bool enabled);
int32_t VekGameShell_MapFlightAxis(const int16_t* values, int32_t count, int32_t axis);
bool VekGameShell_ReadMouseStick(int16_t* x, int16_t* y);
void VekGameShell_RequestSettingsMenu(void);
void VekGameShell_RequestFlightResourceRelease(void);
void VekGameShell_ApplyInflightOptions(void);
void VekGameShell_StoreInflightOptions(const uint8_t* values);
bool VekGameShell_SaveInflightOptions(char* message, size_t size);
bool VekGameShell_DecodeReplayInputFrame(VekReplayInputFrame* out);
bool VekGameShell_ReplayRecordAvailable(void);
void VekGameShell_ReplayTimingReset(void);
bool VekGameShell_ReplayFrameDue(void);
void VekGameShell_ReplayConsumeFrame(void);
int64_t VekGameShell_ReplayNextWakeDelayUs(void);
