/*
 * Turns key presses and the controller's Start button into program actions: fullscreen, pause and
 * the settings window. VekHotkeys_Process runs once per frame, first bringing the video options in
 * line with the platform's fullscreen state, then handling the shortcuts, and reports what is open
 * and paused. A key that has been acted on is suppressed in VekInput, which the frame loop updates
 * afterwards. The pause flag and the last seen fullscreen state live in the caller's
 * VekHotkeysState.
 */
#include "app/vek_hotkeys.h"

#include "app/vek_input.h"
#include "app/vek_keyboard_mapping.h"
#include "app/vek_video_options.h"
#include "game/flight/vek_flight_screen.h"
#include "game/flight/vek_flight_switches.h"
#include "platform/nimbra_controller.h"
#include "platform/nimbra_input.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_window.h"
#include "services/vek_snapshot.h"
#include "app/vek_settings.h"

namespace {

const char* const kLog = "vek";
const int32_t kSceneKindFlight = 3;

// After an overflow the event list is incomplete, so no shortcut is taken from that frame at all.
bool keys_usable(const NimbraInputSnapshot* input)
{
    return input && input->window_focus && !input->key_event_overflow;
}

// The first press (not a repeat) of the frame whose shortcut class is `shortcut`.
const NimbraKeyEvent* first_press(const NimbraInputSnapshot* input, int32_t shortcut)
{
    if (!keys_usable(input)) return nullptr;
    uint32_t count = input->key_event_count;
    if (count > NIMBRA_KEY_EVENT_MAX) count = NIMBRA_KEY_EVENT_MAX;
    for (uint32_t i = 0; i < count; i++) {
        const NimbraKeyEvent* event = &input->key_events[i];
        if (!event->down || event->repeat) continue;
        // Modifiers are part of the lookup, so one key can be a shortcut in one combination and
        // not in another.
        if (VekKeyboardMapping_Shortcut(VekKeySource(event->scancode, event->modifiers)) == shortcut) return event;
    }
    return nullptr;
}

bool start_pressed(const NimbraInputSnapshot* input)
{
    if (!input) return false;
    for (int32_t i = 0; i < NIMBRA_CONTROLLER_SLOTS; i++) {
        const NimbraControllerSlot& slot = input->controllers[i];
        if (slot.connected && (slot.gamepad_buttons_pressed & (1u << NIMBRA_GAMEPAD_START))) return true;
    }
    return false;
}

bool in_flight(const VekSnapshot* snapshot) { return snapshot && snapshot->scene_kind == kSceneKindFlight; }

// A flight screen that Escape leaves keeps the key from the settings window: an
// in-flight room (goals, map, message log, damage, wingman orders, help), left by Escape
// as by its own keys, and the replay viewer opened from the film room, which Escape
// takes back there. On the flight, the after-flight question and a live mission's
// viewer Escape opens the settings window.
bool escape_is_the_screens(void)
{
    const int32_t screen = VekFlightScreen_Active();
    if (screen == VEK_FLIGHT_SCREEN_REPLAY_VIEWER) return maingameflag == 0;
    // Depends on the order of the screen numbers: a room that Escape should leave must be numbered
    // strictly between these two.
    return screen > VEK_FLIGHT_SCREEN_FLIGHT && screen < VEK_FLIGHT_SCREEN_REPLAY_QUESTION;
}

// Escape only opens the window, and only in flight. Start toggles it: it opens the window outside
// flight and closes it anywhere, but in flight with the window closed it is ignored here. Neither
// a controller nor a keyboard capture is disturbed by Start.
void handle_settings(const NimbraInputSnapshot* input)
{
    if (!input || !input->window_focus || !VekSettings_Available()) return;
    const VekSnapshot* snapshot = VekSnapshot_Current();
    const NimbraKeyEvent* escape = first_press(input, VEK_SHORTCUT_SETTINGS);
    if (escape && !VekSettings_Open() && in_flight(snapshot) && !escape_is_the_screens()) {
        VekInput_SuppressKey(escape->scancode);
        VekSettings_Show();
    }
    if (!start_pressed(input)) return;
    if (!snapshot || VekSettings_Open()) {
        if (VekSettings_CapturesController()) return;
    } else {
        if (in_flight(snapshot) || VekSettings_CapturesController()) return;
    }
    if (!VekSettings_CapturesKeyboard()) VekSettings_Toggle();
}

} // namespace

void VekHotkeys_Init(VekHotkeysState* state)
{
    if (!state) return;
    // Starting from the platform's state means the first frame finds no difference to reconcile.
    state->fullscreen = Nimbra_Fullscreen() ? 1 : 0;
    state->paused = 0;
}

void VekHotkeys_ReconcileFullscreen(VekHotkeysState* state)
{
    if (!state) return;
    int32_t platform = Nimbra_Fullscreen() ? 1 : 0;
    if (platform == state->fullscreen) return;
    VekVideoOptions options;
    VekVideoOptions_Get(&options);
    options.fullscreen = (uint8_t)platform;
    char message[256] = "";
    if (!VekVideoOptions_Set(&options, message, sizeof(message)))
        Nimbra_LogWarn(kLog, "could not reconcile fullscreen mode: %s", message);
    // Recorded even when the options refused the change, so the warning comes once per change and
    // not every frame.
    state->fullscreen = platform;
}

void VekHotkeys_ProcessFullscreen(const NimbraInputSnapshot* input)
{
    const NimbraKeyEvent* event = first_press(input, VEK_SHORTCUT_FULLSCREEN);
    if (!event) return;
    VekVideoOptions options;
    VekVideoOptions_Get(&options);
    // Toggles what the platform shows, not what the options say. The recorded state is left alone;
    // the next reconcile picks up the change.
    options.fullscreen = Nimbra_Fullscreen() ? 0 : 1;
    char message[256] = "";
    if (VekVideoOptions_Set(&options, message, sizeof(message))) {
        // Suppressed only when the switch worked; after a failure the key stays available to the
        // game.
        VekInput_SuppressKey(event->scancode);
    } else {
        Nimbra_LogWarn(kLog, "could not toggle fullscreen mode: %s", message);
    }
}

void VekHotkeys_Process(VekHotkeysResult* result, VekHotkeysState* state, const NimbraInputSnapshot* input)
{
    VekHotkeysResult out{};
    if (!state) {
        if (result) *result = out;
        return;
    }
    VekHotkeys_ReconcileFullscreen(state);
    // Read before any shortcut runs, so that opened_now marks only a window opened during this
    // call.
    bool was_open = VekSettings_Open();
    if (!VekSettings_CapturesKeyboard()) {
        const NimbraKeyEvent* reserved = first_press(input, VEK_SHORTCUT_GRAVE);
        // This shortcut has no action here; the key is merely kept from the game.
        if (reserved) VekInput_SuppressKey(reserved->scancode);
        VekHotkeys_ProcessFullscreen(input);
    }
    handle_settings(input);
    bool open = VekSettings_Open();
    out.settings_open = open ? 1 : 0;
    out.opened_now = (!was_open && open) ? 1 : 0;
    // Asked a second time because handle_settings may have opened or closed the window in between.
    if (!VekSettings_CapturesKeyboard()) {
        const NimbraKeyEvent* pause = first_press(input, VEK_SHORTCUT_PAUSE);
        if (pause) {
            state->paused = state->paused ? 0 : 1;
            // The throttle is reset both on pausing and on resuming.
            VekInput_ResetThrottle();
            VekInput_SuppressKey(pause->scancode);
        }
    }
    out.paused = (uint8_t)state->paused;
    if (result) *result = out;
}
