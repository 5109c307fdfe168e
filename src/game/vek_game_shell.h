// What the game asks of the application shell above it: the classic display and
// framebuffer, the classic library's frontend module set, the key queue and throttle
// of the input bridge, the runtime's requests, the in-flight options and the replay
// timing. The shell installs one table of functions at start-up (VekLayers_Install,
// app/vek_layers.h); the game's modules call the functions below by their own names,
// never the table, and every one is safe without a table: it then does nothing or
// gives the default its slot names. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct VekReplayInputFrame;

// One slot per call, each called on the main thread only by the game's function of the
// name given.
struct VekGameShell {
    // VekClassicDisplay_ActivateFrontend: selects the frontend's back end at the
    // shell's frontend mode; false when the display cannot take it. Default: false.
    bool (*activate_frontend_display)(void);
    // VekClassicDisplay_FlightMode: the flight display mode the profile and the
    // frontend preferences choose (19, 257, 273 or 511). Default: 19.
    uint16_t (*flight_display_mode)(void);
    // VekClassicDisplay_ActivateFlight: hands the classic display to the flight at its
    // chosen mode; false when the display cannot take it. Default: false.
    bool (*activate_flight_display)(void);
    // VekClassicDisplay_ActivateFlightMode: the same at `mode`, which becomes the
    // flight's flightResolution. Default: false.
    bool (*activate_flight_display_mode)(uint16_t mode);
    // VekClassicDisplay_UsesDx5: the classic picture runs on the VEK98 DirectX 5 path
    // (drawing is bracketed by FlightSurface_Lock and FlightSurface_Unlock). Default:
    // false.
    bool (*display_uses_dx5)(void);
    // VekClassicDisplay_Dimensions: the size of the classic picture the display owner
    // draws (the VEK98 surface on the DirectX 5 path, else the classic framebuffer);
    // either output may be null. Default: 0 and 0.
    void (*classic_dimensions)(int32_t* width, int32_t* height);
    // VekClassicFramebuffer_SetPalette: copies 6-bit RGB triples into the classic
    // palette from entry `first` on.
    void (*set_palette)(const uint8_t* entries, int32_t first, int32_t count);
    // asl_Open_ASL: creates the classic library's frontend modules (setting library
    // error 12 when the display cannot be set up).
    void (*open_frontend_modules)(void);
    // asl_Close_ASL: destroys them.
    void (*close_frontend_modules)(void);
    // VekInput_KeyPending: a key waits in the game's key queue. Default: false.
    bool (*key_pending)(void);
    // VekInput_ReadKey: takes the next key (BIOS key code; 0 when empty). Default: 0.
    int16_t (*read_key)(void);
    // VekInput_ClearKeys: empties the key queue.
    void (*clear_keys)(void);
    // VekInput_ResetThrottle: the physical throttle's baseline becomes invalid.
    void (*reset_throttle)(void);
    // VekInput_ReadThrottleCommand: a new absolute throttle command (0..65535) from the
    // physical throttle, else -1 (no throttle, its first reading, too small a change);
    // with `enabled` false the baseline is forgotten. Default: -1.
    int32_t (*read_throttle_command)(bool enabled);
    // VekInput_MapFlightAxis: flight axis `axis` (VEK_FLIGHT_AXIS_*) of the joystick's
    // `count` axis values through the player's axis mapping (source element,
    // inversion, dead zone); 0 for an axis out of range or null values. Default: 0.
    int32_t (*map_flight_axis)(const int16_t* values, int32_t count, int32_t axis);
    // VekInput_ReadMouseStick: the mouse-flight virtual stick while the pointer is
    // captured, else false. Outputs may be null. Default: false.
    bool (*read_mouse_stick)(int16_t* x, int16_t* y);
    // VekRuntime_RequestSettingsMenu: the runtime opens the settings window after the
    // tick.
    void (*request_settings_menu)(void);
    // VekRuntime_RequestFlightResourceRelease: the runtime empties the flight model
    // caches after the tick.
    void (*request_flight_resource_release)(void);
    // VekInflightOptions_Apply: loads the in-flight options if needed and sets the
    // flight's detail, switch and volume globals from them.
    void (*apply_inflight_options)(void);
    // VekInflightOptions_StoreRoomValues: the in-flight options room's 14 edited values
    // (record order) become the options record, clamped, and mark it loaded.
    void (*store_inflight_options)(const uint8_t* values);
    // VekInflightOptions_Save: writes the options record to user storage; false with
    // the reason in `message` (size bytes, may be null). Default: false, "could not
    // save in-flight options".
    bool (*save_inflight_options)(char* message, size_t size);
    // VekReplayTiming_DecodeCurrentInputFrame: the replay's current input record;
    // false when it is missing or invalid. Default: false.
    bool (*decode_replay_input_frame)(VekReplayInputFrame* out);
    // VekReplayPacing_RecordAvailable: while a replay is viewed, the current
    // record exists, records remain and the buffer position is valid. Default: false.
    bool (*replay_record_available)(void);
    // The replay viewer's pacing, each the replay timing's call of the same name
    // (VekReplayTiming_*). VekReplayPacing_Reset: the gathered time is forgotten, also
    // after an in-flight room visit was read back.
    void (*replay_timing_reset)(void);
    // VekReplayPacing_IsFrameDue: a recorded frame is due now. Default: false.
    bool (*replay_frame_due)(void);
    // VekReplayPacing_ConsumeFrame: clears the due mark.
    void (*replay_consume_frame)(void);
    // VekReplayPacing_NextWakeDelayUs: the time until the next frame is due; -1 when no
    // replay is viewed. Default: -1.
    int64_t (*replay_next_wake_delay_us)(void);
};

// The flight axes of VekInput_MapFlightAxis.
enum : int32_t { VEK_FLIGHT_AXIS_YAW = 0, VEK_FLIGHT_AXIS_PITCH = 1, VEK_FLIGHT_AXIS_ROLL = 2 };

// Installs a copy of the table; null goes back to the defaults.
void VekGameShell_Install(const VekGameShell* shell);

// ---- The calls, by the game's names ----
bool VekClassicDisplay_ActivateFrontend(void);
uint16_t VekClassicDisplay_FlightMode(void);
bool VekClassicDisplay_ActivateFlight(void);
bool VekClassicDisplay_ActivateFlightMode(uint16_t mode);
bool VekClassicDisplay_UsesDx5(void);
void VekClassicDisplay_Dimensions(int32_t* width, int32_t* height);
void VekClassicFramebuffer_SetPalette(const uint8_t* entries, int32_t first, int32_t count);
void asl_Open_ASL(void);
void asl_Close_ASL(void);
bool VekInput_KeyPending(void);
int16_t VekInput_ReadKey(void);
void VekInput_ClearKeys(void);
void VekInput_ResetThrottle(void);
int32_t VekInput_ReadThrottleCommand(bool enabled);
int32_t VekInput_MapFlightAxis(const int16_t* values, int32_t count, int32_t axis);
bool VekInput_ReadMouseStick(int16_t* x, int16_t* y);
void VekRuntime_RequestSettingsMenu(void);
void VekRuntime_RequestFlightResourceRelease(void);
void VekInflightOptions_Apply(void);
void VekInflightOptions_StoreRoomValues(const uint8_t* values);
bool VekInflightOptions_Save(char* message, size_t size);
bool VekReplayTiming_DecodeCurrentInputFrame(VekReplayInputFrame* out);
bool VekReplayPacing_RecordAvailable(void);
void VekReplayPacing_Reset(void);
bool VekReplayPacing_IsFrameDue(void);
void VekReplayPacing_ConsumeFrame(void);
int64_t VekReplayPacing_NextWakeDelayUs(void);
