/*
 * Runs the game one display frame at a time. Each pass reads the input snapshot, lets the hotkeys
 * act on it, ticks the runtime unless something holds it, then submits the classic picture, the
 * remaster's frame, the flight marker and the settings window before presenting and waiting.
 * Hotkeys come before the keyboard update and the tick, so a pause or a window opened by a key
 * already holds the same pass. Fatal errors are checked at several points, and every way out of
 * the loop ends in the classic layer's shutdown. Controller discovery runs at the start of each
 * pass and remembers its last warning between passes.
 */
#include "app/vek_frame_loop.h"

#include "app/vek_app_config.h"
#include "app/vek_classic_display.h"
#include "app/vek_classic_framebuffer.h"
#include "app/vek_classic_layer.h"
#include "app/vek_controller_mapping.h"
#include "app/vek_flight_marker.h"
#include "app/vek_hotkeys.h"
#include "app/vek_input.h"
#include "app/vek_live_options.h"
#include "app/vek_presentation.h"
#include "app/vek_runtime.h"
#include "assets/vek_flight_assets.h"
#include "game/sound/vek_ozmel_session.h"
#include "platform/nimbra_audio.h"
#include "platform/nimbra_input.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_timing.h"
#include "remaster/vek_remaster.h"
#include "services/vek_snapshot.h"
#include "app/vek_settings.h"
#include "dx/nimbra_dx5.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

enum { kDiscoveryMessageSize = 512 };

// The last discovery warning logged; empty when the last completed discovery had nothing to
// report.
char s_discovery_message[kDiscoveryMessageSize];
VekFrameLoopHook s_hook;
void* s_hook_context;

// Needed once before the first frame and again after each layout change, because input keeps its
// own copy of the two rectangles to work with. Without a layout the earlier rectangles stay in
// force.
void give_layout_to_input(void)
{
    const VekPresentationLayout* layout = VekPresentation_Layout();
    if (!layout) return;
    VekInputRect logical = {layout->logical.x, layout->logical.y, layout->logical.width, layout->logical.height};
    VekInputRect classic = {layout->classic.x, layout->classic.y, layout->classic.width, layout->classic.height};
    VekInput_SetClassicLayout(&logical, &classic);
}

// The window counts as active without a snapshot, with focus, or before it ever had
// focus.
bool window_active(const NimbraInputSnapshot* input, bool* focus_seen)
{
    if (!input) return true;
    if (input->window_focus) {
        *focus_seen = true;
        return true;
    }
    // Until the first focus the window counts as active, so a start in the background is not held;
    // after that, losing focus holds the game.
    return !*focus_seen;
}

// Chooses how the classic picture reaches the screen. Kind 0 submits the current classic
// framebuffer; everything else goes through NimbraDx5_EndFrame, except that an aspect-corrected
// frame of frontend 1 is submitted as a classic layer as well. Suppression drops only the layer:
// the DX frame is still ended.
void submit_classic(int32_t kind, int32_t previous_kind, bool aspect_correct, bool suppressed,
                    const VekSnapshot* snapshot)
{
    VekClassicFrame frame;
    if (aspect_correct && kind == 1) {
        if (snapshot && snapshot->frontend_id == 1) {
            // Captured before NimbraDx5_EndFrame, and submitted only after it.
            bool captured = VekClassicFramebuffer_PresentedVga(&frame);
            NimbraDx5_EndFrame();
            if (captured && !suppressed) (void)VekClassicLayer_Submit(&frame);
        } else {
            NimbraDx5_EndFrame();
        }
    } else if (kind == 0) {
        // Runs only on the first kind 0 frame after a kind 1 frame, which is why the loop keeps
        // the previous kind.
        if (previous_kind == 1) NimbraDx5_ResetPresentationState();
        if (!suppressed && VekClassicFramebuffer_Current(&frame)) (void)VekClassicLayer_Submit(&frame);
    } else {
        NimbraDx5_EndFrame();
    }
}

} // namespace

void VekFrameLoop_ResetDiscoveryMessage(void) { s_discovery_message[0] = '\0'; }

void VekFrameLoop_SetFrameHook(VekFrameLoopHook hook, void* context)
{
    s_hook = hook;
    s_hook_context = context;
}

VekFrameLoopHook VekFrameLoop_FrameHook(void** context)
{
    if (context) *context = s_hook_context;
    return s_hook;
}

void VekFrameLoop_DiscoverControllers(const NimbraInputSnapshot* input)
{
    VekAppConfig* config = VekAppConfig_Current();
    // While the settings window is open its controller page does the discovery on its own draft,
    // so this one stands back.
    if (!config || VekSettings_Open()) return;
    // A newly connected gamepad plays with the shipped profile from now on, but only
    // the mapping gets it: the configuration keeps what the user set, and a pad that
    // was only plugged in writes nothing at shut-down.
    VekControllerOptions options = config->live.controllers;
    char message[kDiscoveryMessageSize] = "";
    bool ok = VekControllerMapping_InitializeGamepads(&options, &config->gamepad_defaults, input, message,
                                                      sizeof(message));
    // Compared with the mapping in effect, so the usual frame without a new pad installs nothing.
    // The check does not look at `ok`: models added before a failure are still installed when the
    // options are valid.
    if (!VekControllerMapping_Optionsequal(&options, VekControllerMapping_Options())) {
        char reason[kDiscoveryMessageSize] = "";
        if (VekControllerMapping_OptionsValid(&options, reason, sizeof(reason))) {
            (void)VekControllerMapping_SetOptions(&options);
        } else {
            ok = false;
            snprintf(message, sizeof(message), "%s", reason);
        }
    }
    if (ok || message[0] == '\0') {
        // Forgetting the message on success lets the same failure be logged again if it returns
        // later.
        s_discovery_message[0] = '\0';
        return;
    }
    if (strcmp(message, s_discovery_message) != 0) {
        Nimbra_LogWarn("vek.input", "%s", message);
        snprintf(s_discovery_message, sizeof(s_discovery_message), "%s", message);
    }
}

void VekFrameLoop_Run(void)
{
    give_layout_to_input();
    VekClassicLayer_Init();
    VekHotkeysState hotkeys;
    VekHotkeys_Init(&hotkeys);
    int32_t previous_kind = VekClassicDisplay_OutputKind();
    // Only later changes are acted on, so the profile current at this point must already be set in
    // the presentation and the remaster.
    int32_t profile_generation = VekFlightAssets_ProfileGeneration();
    bool focus_seen = false;
    bool held_before = false;
    unsigned long long frame_number = 0;

    for (;;) {
        if (!VekRuntime_IsActive() || VekRuntime_ShouldExit() || Nimbra_FatalErrorRequested()) break;
        uint64_t elapsed = Nimbra_BeginFrame();
        // The number rises only while a hook is set, so a hook installed from the start sees 1
        // first.
        if (s_hook) s_hook(++frame_number, s_hook_context);
        if (Nimbra_FatalErrorRequested()) break;
        if (Nimbra_QuitRequested()) VekRuntime_RequestExit();
        const NimbraInputSnapshot* input = Nimbra_InputSnapshot();
        VekFrameLoop_DiscoverControllers(input);

        bool active = window_active(input, &focus_seen);
        VekRuntime_SetWindowActive(active);

        if (VekPresentation_BeginFrame(input, elapsed) & VEK_PRESENTATION_LAYOUT_CHANGED) give_layout_to_input();

        VekHotkeysResult keys;
        VekHotkeys_Process(&keys, &hotkeys, input);

        VekInput_UpdateCapture(VekSnapshot_Current(), VekSettings_Open());
        VekClassicLayer_SyncInputExtent();
        VekLiveFlightOptions live;
        VekFlightOptions_Get(&live);
        VekRemaster_BeginFrame(input);
        if (Nimbra_FatalErrorRequested()) break;

        // The tick takes a signed 32-bit count of microseconds, so a gap longer than about 35.8
        // minutes is cut to INT32_MAX.
        int32_t tick_elapsed = elapsed > (uint64_t)INT32_MAX ? INT32_MAX : (int32_t)elapsed;
        // Only the last branch ticks the game. A pause or lost focus still begins the input frame,
        // whereas an open settings window skips that too.
        if (VekSettings_Open()) {
            VekInput_UpdateKeyboard(input, true);
        } else if (!active || hotkeys.paused) {
            VekInput_UpdateKeyboard(input, true);
            VekInput_BeginFrame(elapsed);
        } else {
            VekInput_UpdateKeyboard(input, false);
            VekInput_BeginFrame(elapsed);
            VekRuntime_Tick(tick_elapsed);
        }

        // Asked after the tick, so a request the game makes during it is served in the same pass.
        // Marking the window as opened now delays its first frame to the next pass, away from the
        // input that opened it.
        if (VekRuntime_ConsumeSettingsMenuRequest()) {
            bool was_open = VekSettings_Open();
            VekSettings_Show();
            if (!was_open && VekSettings_Open()) keys.opened_now = 1;
        }
        // Read again because the window may have been opened since the hotkeys ran.
        keys.settings_open = VekSettings_Open() ? 1 : 0;
        if (Nimbra_FatalErrorRequested()) break;

        if (VekRuntime_FlightResourceReleaseRequested()) {
            VekRemaster_ReleaseFlightResources();
            // Reported complete only after the remaster has let go of its flight resources.
            VekRuntime_CompleteFlightResourceRelease();
        }

        int32_t generation = VekFlightAssets_ProfileGeneration();
        if (generation != profile_generation) {
            const VekFlightAssetSource* source = VekFlightAssets_CurrentSource();
            if (!source || !VekPresentation_SetModernAspect(source->aspect_width, source->aspect_height)) {
                Nimbra_RequestFatalRendererError("flight profile presentation update");
                break;
            }
            if (!VekRemaster_SetFlightSource(source)) {
                Nimbra_RequestFatalRendererError("flight profile renderer rebind");
                break;
            }
            // Stored only after both the aspect and the flight source were accepted; a refusal of
            // either ends the loop.
            profile_generation = generation;
        }

        bool held = hotkeys.paused || !active || keys.settings_open;
        // Audio and session change only on the edges, once per hold, however many of the three
        // reasons overlap or take turns.
        if (held && !held_before) {
            Nimbra_AudioSetPaused(true);
            VekOzmelSession_SetHeld(true);
            Nimbra_LogInfo("vek", "%s", "paused");
        } else if (!held && held_before) {
            Nimbra_AudioSetPaused(false);
            VekOzmelSession_SetHeld(false);
            Nimbra_LogInfo("vek", "%s", "resumed");
        }
        held_before = held;
        VekClassicLayer_SyncInputExtent();
        // Taken after the tick, so what is drawn shows this pass's game state.
        const VekSnapshot* snapshot = VekSnapshot_Current();

        bool suppressed = VekRemaster_SuppressesClassicFlight(snapshot);
        VekClassicLayer_SetSuppressed(suppressed);
        int32_t kind = VekClassicDisplay_OutputKind();
        submit_classic(kind, previous_kind, live.aspect_correct_legacy_scenes != 0, suppressed, snapshot);

        (void)VekRemaster_Frame(snapshot, tick_elapsed, keys.settings_open || hotkeys.paused);
        VekFlightMarker_Submit(snapshot);
        // The keys the shortcuts took are not the window's.
        if (!keys.opened_now)
            VekSettings_Frame(VekInput_WindowSnapshot(input), (float)((double)elapsed / 1000000.0));
        // Asked anew, since the window's own frame may just have closed it.
        VekInput_SyncSystemCursor(VekSettings_Open());
        if (Nimbra_FatalErrorRequested()) break;

        if (!Nimbra_Present()) {
            Nimbra_RequestFatalRendererError("frame presentation");
            break;
        }

        double rate = Nimbra_PresentationRate();
        // One display period in microseconds: a rate of 60 gives 16667. An unknown rate gives 0,
        // no wait.
        uint64_t wait = rate > 0.0 ? (uint64_t)llround(1000000.0 / rate) : 0;
        // The game may need to wake sooner: a delay of 4000 shortens 16667 to 4000. While held it
        // is not ticked, so its wake time does not count.
        if (!held) {
            uint64_t wake = VekRuntime_NextWakeDelayUs();
            if (wake < wait) wait = wake;
        }
        Nimbra_WaitForNextFrame(wait);
        previous_kind = kind;
    }
    VekClassicLayer_Shutdown();
}
