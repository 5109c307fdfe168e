/*
 * Forwards each game request to a function pointer in one stored table and answers for the slot
 * when it is null. Slots are tested one by one, so a partly filled table works, with the fallback
 * used just for its gaps. The table is read at every call, so an install takes effect from the
 * next call on.
 */
#include "game/vek_game_shell.h"

#include <cstdio>

namespace {
// Zeroed at program start, so every slot is null and the fallbacks apply before the first install.
VekGameShell s_shell;
} // namespace

// The struct is copied, so the caller's table may go away afterwards; the functions it points to
// must stay.
void VekGameShell_Install(const VekGameShell* shell) { s_shell = shell ? *shell : VekGameShell{}; }
const VekGameShell* VekGameShell_Installed(void) { return &s_shell; }

bool VekGameShell_ActivateFrontendDisplay(void)
{
    return s_shell.activate_frontend_display ? s_shell.activate_frontend_display() : false;
}

uint16_t VekGameShell_FlightDisplayMode(void) { return s_shell.flight_display_mode ? s_shell.flight_display_mode() : 19; }

bool VekGameShell_ActivateFlightDisplay(void)
{
    return s_shell.activate_flight_display ? s_shell.activate_flight_display() : false;
}

bool VekGameShell_ActivateFlightDisplayMode(uint16_t mode)
{
    return s_shell.activate_flight_display_mode ? s_shell.activate_flight_display_mode(mode) : false;
}

bool VekGameShell_DisplayUsesDx5(void) { return s_shell.display_uses_dx5 ? s_shell.display_uses_dx5() : false; }

void VekGameShell_ClassicDimensions(int32_t* width, int32_t* height)
{
    // The slot gets two real addresses even when the caller passes null, and the zeros stand if
    // the slot is empty.
    int32_t w = 0, h = 0;
    if (s_shell.classic_dimensions) s_shell.classic_dimensions(&w, &h);
    if (width) *width = w;
    if (height) *height = h;
}

void VekGameShell_SetPalette(const uint8_t* entries, int32_t first, int32_t count)
{
    if (s_shell.set_palette) s_shell.set_palette(entries, first, count);
}

void VekGameShell_OpenFrontendModules(void)
{
    if (s_shell.open_frontend_modules) s_shell.open_frontend_modules();
}

void VekGameShell_CloseFrontendModules(void)
{
    if (s_shell.close_frontend_modules) s_shell.close_frontend_modules();
}

bool VekGameShell_KeyPending(void) { return s_shell.key_pending ? s_shell.key_pending() : false; }

int16_t VekGameShell_ReadKey(void) { return s_shell.read_key ? s_shell.read_key() : 0; }

void VekGameShell_ClearKeys(void)
{
    if (s_shell.clear_keys) s_shell.clear_keys();
}

void VekGameShell_ResetThrottle(void)
{
    if (s_shell.reset_throttle) s_shell.reset_throttle();
}

int32_t VekGameShell_ReadThrottleCommand(bool enabled)
{
    // 0 is a valid command, so -1 marks that there is none.
    return s_shell.read_throttle_command ? s_shell.read_throttle_command(enabled) : -1;
}

int32_t VekGameShell_MapFlightAxis(const int16_t* values, int32_t count, int32_t axis)
{
    return s_shell.map_flight_axis ? s_shell.map_flight_axis(values, count, axis) : 0;
}

bool VekGameShell_ReadMouseStick(int16_t* x, int16_t* y)
{
    // Without a slot x and y are not written, so the result must be checked before they are used.
    return s_shell.read_mouse_stick ? s_shell.read_mouse_stick(x, y) : false;
}

void VekGameShell_RequestSettingsMenu(void)
{
    if (s_shell.request_settings_menu) s_shell.request_settings_menu();
}

void VekGameShell_RequestFlightResourceRelease(void)
{
    if (s_shell.request_flight_resource_release) s_shell.request_flight_resource_release();
}

void VekGameShell_ApplyInflightOptions(void)
{
    if (s_shell.apply_inflight_options) s_shell.apply_inflight_options();
}

void VekGameShell_StoreInflightOptions(const uint8_t* values)
{
    // Null values are dropped here, so the slot gets only a real array.
    if (s_shell.store_inflight_options && values) s_shell.store_inflight_options(values);
}

bool VekGameShell_SaveInflightOptions(char* message, size_t size)
{
    // An installed slot owns both result and message; the fallback text is cut to size with its
    // closing zero.
    if (s_shell.save_inflight_options) return s_shell.save_inflight_options(message, size);
    if (message && size) snprintf(message, size, "could not save in-flight options");
    return false;
}

bool VekGameShell_DecodeReplayInputFrame(VekReplayInputFrame* out)
{
    // On the fallback path out stays unwritten.
    return s_shell.decode_replay_input_frame ? s_shell.decode_replay_input_frame(out) : false;
}

bool VekGameShell_ReplayRecordAvailable(void)
{
    return s_shell.replay_record_available ? s_shell.replay_record_available() : false;
}

void VekGameShell_ReplayTimingReset(void)
{
    if (s_shell.replay_timing_reset) s_shell.replay_timing_reset();
}

bool VekGameShell_ReplayFrameDue(void) { return s_shell.replay_frame_due ? s_shell.replay_frame_due() : false; }

void VekGameShell_ReplayConsumeFrame(void)
{
    if (s_shell.replay_consume_frame) s_shell.replay_consume_frame();
}

int64_t VekGameShell_ReplayNextWakeDelayUs(void)
{
    // -1 keeps "no replay" apart from 0, a frame due at once.
    return s_shell.replay_next_wake_delay_us ? s_shell.replay_next_wake_delay_us() : -1;
}
