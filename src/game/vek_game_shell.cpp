#include "game/vek_game_shell.h"

#include <cstdio>

namespace {
VekGameShell s_shell;
} // namespace

void VekGameShell_Install(const VekGameShell* shell) { s_shell = shell ? *shell : VekGameShell{}; }

bool VekClassicDisplay_ActivateFrontend(void)
{
    return s_shell.activate_frontend_display ? s_shell.activate_frontend_display() : false;
}

uint16_t VekClassicDisplay_FlightMode(void) { return s_shell.flight_display_mode ? s_shell.flight_display_mode() : 19; }

bool VekClassicDisplay_ActivateFlight(void)
{
    return s_shell.activate_flight_display ? s_shell.activate_flight_display() : false;
}

bool VekClassicDisplay_ActivateFlightMode(uint16_t mode)
{
    return s_shell.activate_flight_display_mode ? s_shell.activate_flight_display_mode(mode) : false;
}

bool VekClassicDisplay_UsesDx5(void) { return s_shell.display_uses_dx5 ? s_shell.display_uses_dx5() : false; }

void VekClassicDisplay_Dimensions(int32_t* width, int32_t* height)
{
    int32_t w = 0, h = 0;
    if (s_shell.classic_dimensions) s_shell.classic_dimensions(&w, &h);
    if (width) *width = w;
    if (height) *height = h;
}

void VekClassicFramebuffer_SetPalette(const uint8_t* entries, int32_t first, int32_t count)
{
    if (s_shell.set_palette) s_shell.set_palette(entries, first, count);
}

void asl_Open_ASL(void)
{
    if (s_shell.open_frontend_modules) s_shell.open_frontend_modules();
}

void asl_Close_ASL(void)
{
    if (s_shell.close_frontend_modules) s_shell.close_frontend_modules();
}

bool VekInput_KeyPending(void) { return s_shell.key_pending ? s_shell.key_pending() : false; }

int16_t VekInput_ReadKey(void) { return s_shell.read_key ? s_shell.read_key() : 0; }

void VekInput_ClearKeys(void)
{
    if (s_shell.clear_keys) s_shell.clear_keys();
}

void VekInput_ResetThrottle(void)
{
    if (s_shell.reset_throttle) s_shell.reset_throttle();
}

int32_t VekInput_ReadThrottleCommand(bool enabled)
{
    return s_shell.read_throttle_command ? s_shell.read_throttle_command(enabled) : -1;
}

int32_t VekInput_MapFlightAxis(const int16_t* values, int32_t count, int32_t axis)
{
    return s_shell.map_flight_axis ? s_shell.map_flight_axis(values, count, axis) : 0;
}

bool VekInput_ReadMouseStick(int16_t* x, int16_t* y)
{
    return s_shell.read_mouse_stick ? s_shell.read_mouse_stick(x, y) : false;
}

void VekRuntime_RequestSettingsMenu(void)
{
    if (s_shell.request_settings_menu) s_shell.request_settings_menu();
}

void VekRuntime_RequestFlightResourceRelease(void)
{
    if (s_shell.request_flight_resource_release) s_shell.request_flight_resource_release();
}

void VekInflightOptions_Apply(void)
{
    if (s_shell.apply_inflight_options) s_shell.apply_inflight_options();
}

void VekInflightOptions_StoreRoomValues(const uint8_t* values)
{
    if (s_shell.store_inflight_options && values) s_shell.store_inflight_options(values);
}

bool VekInflightOptions_Save(char* message, size_t size)
{
    if (s_shell.save_inflight_options) return s_shell.save_inflight_options(message, size);
    if (message && size) snprintf(message, size, "could not save in-flight options");
    return false;
}

bool VekReplayTiming_DecodeCurrentInputFrame(VekReplayInputFrame* out)
{
    return s_shell.decode_replay_input_frame ? s_shell.decode_replay_input_frame(out) : false;
}

bool VekReplayPacing_RecordAvailable(void)
{
    return s_shell.replay_record_available ? s_shell.replay_record_available() : false;
}

void VekReplayPacing_Reset(void)
{
    if (s_shell.replay_timing_reset) s_shell.replay_timing_reset();
}

bool VekReplayPacing_IsFrameDue(void) { return s_shell.replay_frame_due ? s_shell.replay_frame_due() : false; }

void VekReplayPacing_ConsumeFrame(void)
{
    if (s_shell.replay_consume_frame) s_shell.replay_consume_frame();
}

int64_t VekReplayPacing_NextWakeDelayUs(void)
{
    return s_shell.replay_next_wake_delay_us ? s_shell.replay_next_wake_delay_us() : -1;
}
