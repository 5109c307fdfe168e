/*
 * Runs the game one display tick at a time. VekRuntime_Tick chooses how much time to advance,
 * begins the snapshot, runs flight_rule or frontend_rule, and lets capture() fill and finalize the
 * snapshot. A flight gets its whole budget before its tasks run, while a waiting frontend task has
 * the simulated clock moved just as far as its wake-up before it is stepped. s_runtime carries
 * unspent time, the present deadline and pending requests from tick to tick. failure_teardown
 * serves both a failed start and VekRuntime_Shutdown.
 */
#include "app/vek_runtime.h"

#include "app/vek_classic_display.h"
#include "app/vek_classic_framebuffer.h"
#include "app/vek_inflight_options.h"
#include "app/vek_layers.h"
#include "app/vek_palette_snapshot.h"
#include "app/vek_ravik_adapter.h"
#include "app/vek_replay_timing.h"
#include "game/flight/vek_flight_screen.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_palette_cycle.h"
#include "game/frontend/shell.h"
#include "game/sound/frontend_wave_stream.h"
#include "game/sound/vek_engine_sound.h"
#include "game/sound/vek_music_policy.h"
#include "game/sound/vek_ozmel_session.h"
#include "platform/nimbra_log.h"
#include "ravik/ravik_task.h"
#include "ravik/xerror.h"
#include "ravik/xpal.h"
#include "ravik/xsurface.h"
#include "ravik/xvesa.h"
#include "remaster/vek_snapshot_capture.h"
#include "services/vek_diagnostics.h"
#include "services/vek_profile.h"
#include "services/vek_sim_clock.h"
#include "services/vek_snapshot.h"
#include "services/vek_storage.h"
#include "vek98/vek98_direct_sound.h"
#include "vek98/vek98_display.h"
#include "vek98/vek98_scene_mesh.h"

#include <cstdio>
#include <cstring>

namespace {

// Stands for no wake-up in the library's delay calls. It must be tested before a delay is compared
// with a budget, because any real budget is smaller and the wait would never end.
const uint64_t kNoDelay = UINT64_MAX;
const uintptr_t kWindowHandleValue = 1;

enum : int32_t {
    kShellSceneStart = 6,
    kShellArgumentStart = 1,
    kSceneKindFlight = 3,
    kSceneKindFlightAlt = 6,
};

struct RuntimeState {
    bool quit_requested;
    bool settings_menu_requested;
    bool flight_release_requested;
    bool vek98_display_started;
    // Frontend stepping, carried across ticks.
    uint64_t deferred_us;
    uint64_t present_deadline_us;  // simulated time; 0 = not set
    bool present_pending;
    bool task_waiting;
};

RuntimeState s_runtime;

void write_reason(char* reason, size_t size, const char* text)
{
    if (reason && size > 0) snprintf(reason, size, "%s", text);
}

void clear_stepping(void)
{
    s_runtime.deferred_us = 0;
    s_runtime.present_deadline_us = 0;
    s_runtime.present_pending = false;
    s_runtime.task_waiting = false;
}

void failure_teardown(void)
{
    // The tasks go first, so none is left on the stack while the modules below are taken down.
    // VekRuntime_Init also comes here with a null configuration, before anything was started, so
    // the calls in this function must cope with a module that was never brought up.
    ravik_task_clear_all();
    VekFlightScreen_Reset();
    FrontendWaveStream_Shutdown();
    VekDirectSound_Shutdown();
    VekRavikAdapter_Shutdown();
    if (s_runtime.vek98_display_started) Vek98Display_Shutdown();
    VekAudio_Configure(nullptr);
    VekFlightAssets_Shutdown();
    Vek98Scene_ForgetOverlayFailures();
    VekInflightOptions_Reset();
    VekStorage_Shutdown();
    // Wipes the requests and the display flag together, so it has to stay below the test of
    // vek98_display_started.
    s_runtime = RuntimeState{};
    g_quitRequested = 0;
    g_flightWindowHandle = 0;
    VekClassicDisplay_Reset();
}

// Feeds the time to the simulated clock, the music and the palette cycle in slices
// of at most one slice each, and consumes it.
void feed(uint64_t* us)
{
    while (*us != 0) {
        // 150000 us go in as 64000, 64000 and 22000, which also makes three palette ticks. The
        // caller's amount ends at 0, so feeding the same variable again adds nothing.
        uint64_t slice = *us < VEK_RUNTIME_SLICE_US ? *us : (uint64_t)VEK_RUNTIME_SLICE_US;
        VekSimClock_Advance((int32_t)slice);
        VekMusicPolicy_AdvanceTime((int64_t)slice);
        VekOzmelSession_Advance((int64_t)slice);
        VekPaletteCycle_Tick();
        *us -= slice;
    }
}

bool retrace_pending(void) { return xpal_Next_VGA_Delay_Us() != kNoDelay; }

// Sets the present deadline when it is not set; true when it has passed.
bool present_deadline_passed(uint64_t* left)
{
    uint64_t now = VekSimClock_NowUs();
    // The first call after a present starts the countdown. At a simulated 100000 the deadline
    // becomes 114286; a call at 110000 then reports 4286 left. The deadline is kept until the
    // caller sets it back to 0.
    if (s_runtime.present_deadline_us == 0) s_runtime.present_deadline_us = now + VEK_RUNTIME_PRESENT_DEADLINE_US;
    if (now >= s_runtime.present_deadline_us) {
        *left = 0;
        return true;
    }
    *left = s_runtime.present_deadline_us - now;
    return false;
}

void flight_rule(int64_t elapsed, uint64_t budget)
{
    clear_stepping();
    // While a viewed replay frame is not yet due, elapsed is 0: the flight tasks still run, but no
    // clock moves.
    if (elapsed > 0) feed(&budget);
    ravik_task_run_frame();
}

void frontend_rule(uint64_t budget)
{
    // Time left over when the previous tick ended on a present is spent now, ahead of nothing
    // else, so the simulated clock does not fall behind.
    uint64_t b = budget + s_runtime.deferred_us;
    s_runtime.deferred_us = 0;
    bool fed = false;
    // A task that is not waiting can run at once, so the whole budget is fed before it. For a
    // waiting task the budget is held back and spent in the loop, up to each wake-up in turn.
    if (!s_runtime.task_waiting) {
        feed(&b);
        fed = true;
    }
    for (uint32_t round = 0; round < VEK_RUNTIME_FRONTEND_STEPS; round++) {
        if (ravik_task_stack_empty()) {
            feed(&b);
            return;
        }
        if (!fed) {
            bool deadline_reached = false;
            uint64_t wait = kNoDelay;
            // After a present the wait has two stages: first the pending retrace, then the present
            // deadline. The task's own wake-up counts only when no present is pending.
            if (s_runtime.present_pending) {
                uint64_t retrace = xpal_Next_VGA_Delay_Us();
                if (retrace != kNoDelay) {
                    wait = retrace;
                } else {
                    deadline_reached = present_deadline_passed(&wait);
                }
            } else {
                wait = ravik_task_next_wake_delay_us();
            }
            if (!deadline_reached) {
                // No wake-up is known, so there is no point in time to stop at: the rest is fed
                // and the next round goes straight to the step.
                if (wait == kNoDelay) {
                    feed(&b);
                    fed = true;
                    continue;
                }
                // The wake-up lies beyond this tick. What there is goes to the clocks, which
                // shortens the wait seen by the next tick.
                if (b < wait) {
                    feed(&b);
                    ravik_task_service_wait();
                    return;
                }
                // With 16667 us in hand and a wake-up in 5000, the clocks advance by 5000 and
                // 11667 stays for later rounds. A copy is fed because feed() would leave wait at 0
                // and the subtraction needs it.
                uint64_t step = wait;
                feed(&step);
                b -= wait;
            }
            if (s_runtime.present_pending) {
                // The clocks have moved, so both stages are looked at again. Once the retrace is
                // over, present_deadline_passed starts the deadline if it is unset, and the next
                // round waits for what is left of it.
                if (retrace_pending()) continue;
                uint64_t left;
                if (!present_deadline_passed(&left)) continue;
                s_runtime.present_pending = false;
                s_runtime.present_deadline_us = 0;
            }
        }
        // A task is not stepped while a retrace is pending; the next round spends time on the wait
        // first.
        if (retrace_pending()) {
            s_runtime.task_waiting = true;
            fed = false;
            continue;
        }
        RavikTaskResult result = ravik_task_step_once();
        if (!VekClassicDisplay_FrontendActive()) {
            // A flight began during the step: the rest of the tick follows the flight rule.
            clear_stepping();
            feed(&b);
            ravik_task_run_frame();
            return;
        }
        // A present ends the tick, so capture() sees this picture before the task can draw
        // another. The unspent time is deferred, not fed, since the next tick must first serve the
        // retrace and the deadline.
        if (result == RAVIK_TASK_PRESENTED) {
            s_runtime.task_waiting = true;
            s_runtime.present_pending = true;
            s_runtime.present_deadline_us = 0;
            s_runtime.deferred_us = b;
            return;
        }
        if (result == RAVIK_TASK_WAITING) {
            s_runtime.task_waiting = true;
            // The task may wake within this same tick, so the loop goes on and spends the
            // remaining time toward it. Without a wake-up the tick ends here.
            if (ravik_task_next_wake_delay_us() != kNoDelay) {
                fed = false;
                continue;
            }
            feed(&b);
            return;
        }
        // The task can go on immediately, so the next round steps it again without moving the
        // clocks. The round limit stops a task that never waits from holding the tick forever.
        s_runtime.task_waiting = false;
        fed = true;
        if (retrace_pending()) {
            s_runtime.task_waiting = true;
            fed = false;
        }
    }
    // Reached when the rounds run out; the remaining time is still fed, so none is lost.
    feed(&b);
}

void capture(void)
{
    int32_t kind = VekSnapshotBuilder_GetSceneKind();
    bool flight = kind == kSceneKindFlight || kind == kSceneKindFlightAlt;
    if (flight) VekSnapshotCapture_Flight();
    RavikVideoTarget target;
    // target is filled only by a successful call, and the order of the two tests keeps its fields
    // from being read during a flight.
    if (VekClassicDisplay_FrontendActive() && xsurface_Get_Active_Video_Target(&target)) {
        VekSnapshotBuilder_SetClassicDims((uint16_t)target.width, (uint16_t)target.height);
        VekSnapshotBuilder_SetRavikPresentation((uint16_t)target.width, (uint16_t)target.height,
                                                target.width == 320 ? 1 : 0, (uint8_t)VekProfile_FrontendId(),
                                                target.generation);
    }
    if (flight) {
        VekSnapshotBuilder_SetFlightScreen(VekFlightScreen_Active() ? 1 : 0);
        VekSnapshotCapture_Hud();
    }
    VekRavikAdapter_EmitRenderState();
    VekFrontendSnapshot_CaptureText();
    VekFrontendSnapshot_CaptureTitle();
    VekFrontendSnapshot_CaptureLogo();
    VekPaletteSnapshot_Capture();
    (void)VekSnapshotBuilder_FinalizeTick();
}

} // namespace

bool VekRuntime_Init(const VekRuntimeConfig* config, char* reason, size_t reason_size)
{
    if (reason && reason_size > 0) reason[0] = '\0';
    // Done before the configuration is checked, so even a refused start leaves the layers
    // installed.
    VekLayers_Install();
    if (!config) {
        failure_teardown();
        write_reason(reason, reason_size, "no runtime configuration was given");
        return false;
    }
    VekClassicFramebuffer_InvalidatePresentedVga();
    VekStorage_Init(config);
    // Only storage has been started by now, so it alone is shut down. A reason given by the assets
    // is kept; the general text fills in only when they left it empty.
    if (!VekFlightAssets_Init(&config->flight_assets, reason, reason_size)) {
        VekStorage_Shutdown();
        if (reason && reason_size > 0 && reason[0] == '\0')
            write_reason(reason, reason_size, "flight assets could not be initialized");
        return false;
    }
    // The in-flight options start from their defaults before the file is read.
    VekInflightOptions_Reset();
    VekInflightOptions_Load();
    VekAudio_Configure(&config->audio);
    VekProfile_SetFrontend(config->profile_frontend_edition);
    VekProfile_SetFlight(&config->profile_flight);
    VekSimClock_Init();
    VekMusicPolicy_ResetClock();
    VekFlightScreen_Reset();

    s_runtime.settings_menu_requested = false;
    clear_stepping();
    g_quitRequested = 0;
    g_flightWindowHandle = kWindowHandleValue;

    if (VekStorage_HasInstallation(1) && !VekDirectSound_Init(g_flightWindowHandle)) {
        failure_teardown();
        write_reason(reason, reason_size, "VEK98 DirectSound initialization failed");
        return false;
    }

    bool display_needed = VekProfile_UsesDx5() || VekFlightAssets_Vek98Available();
    if (display_needed) {
        const VekFlightProfile* flight = VekProfile_Flight();
        // The first match decides: a VEK98 frontend brings its own mode, even when the flight
        // profile would ask for 511, and 273 remains for the other cases.
        uint16_t mode = 273;
        if (VekProfile_UsesVek98Frontend()) {
            mode = VekProfile_Frontend()->vesa_mode;
        } else if (flight->flight_edition == 1 && flight->vek98_renderer == 1) {
            mode = 511;
        }
        if (!Vek98Display_Startup(mode)) {
            VekDiagnostics_Log(0, "VEK98 display initialization failed\n");
            failure_teardown();
            write_reason(reason, reason_size, "VEK98 display initialization failed");
            return false;
        }
        // Set only after a successful start, because failure_teardown shuts the display down on
        // the strength of this flag.
        s_runtime.vek98_display_started = true;
    }

    if (!VekRavikAdapter_Init()) {
        failure_teardown();
        write_reason(reason, reason_size, "the classic library refused the application's host tables");
        return false;
    }

    sfxenabled = 1;
    musicenabled = 1;
    voiceenabled = 1;
    g_playerEngineSoundUpdateEnabled = VekProfile_Flight()->player_engine_sound;
    snprintf(resourcedir, sizeof(resourcedir), "%s", "RESOURCE/");
    (void)VekShell_Begin(kShellSceneStart, kShellArgumentStart);
    return true;
}

void VekRuntime_Shutdown(void) { failure_teardown(); }

void VekRuntime_Tick(int32_t elapsed_us)
{
    int64_t elapsed = VekReplayTiming_SelectEngineDeltaUs(elapsed_us);
    // Clamps the tick: 100000 us become 64000 and the rest is dropped, while zero or negative time
    // becomes 0. A valid replay frame is at most 64000 us long, so it passes whole.
    uint64_t budget = elapsed <= 0 ? 0 : (elapsed > VEK_RUNTIME_SLICE_US ? (uint64_t)VEK_RUNTIME_SLICE_US : (uint64_t)elapsed);
    // Has to come before the rules run, because drawing done by the tasks can already write into
    // the snapshot.
    VekSnapshotBuilder_BeginTick();
    if (!VekClassicDisplay_FrontendActive()) {
        flight_rule(elapsed, budget);
    } else {
        frontend_rule(budget);
    }
    capture();
}

uint64_t VekRuntime_NextWakeDelayUs(void)
{
    // Follows the same two stages as frontend_rule. The question is not free of effect: with no
    // retrace pending and no deadline set, it starts the deadline and returns 14286.
    if (!s_runtime.present_pending) return ravik_task_next_wake_delay_us();
    uint64_t retrace = xpal_Next_VGA_Delay_Us();
    if (retrace != kNoDelay) return retrace;
    uint64_t left;
    if (present_deadline_passed(&left)) return 0;
    return left;
}

bool VekRuntime_IsActive(void) { return !ravik_task_stack_empty(); }

void VekRuntime_RequestExit(void)
{
    s_runtime.quit_requested = true;
    g_quitRequested = 1;
    xerror_Set_Ravik_Exit(0);
}

bool VekRuntime_ShouldExit(void) { return s_runtime.quit_requested; }


bool VekRuntime_ConsumeSettingsMenuRequest(void)
{
    bool requested = s_runtime.settings_menu_requested;
    s_runtime.settings_menu_requested = false;
    return requested;
}

namespace {
void request_settings_menu(void) { s_runtime.settings_menu_requested = true; }
// Only leaves a mark. The caches stay until VekRuntime_CompleteFlightResourceRelease is called, so
// the game code that asks does not free models in the middle of its own work.
void request_flight_resource_release(void) { s_runtime.flight_release_requested = true; }
} // namespace

void VekRuntime_FillGameShell(VekGameShell* shell)
{
    shell->request_settings_menu = request_settings_menu;
    shell->request_flight_resource_release = request_flight_resource_release;
}

bool VekRuntime_FlightResourceReleaseRequested(void) { return s_runtime.flight_release_requested; }

void VekRuntime_CompleteFlightResourceRelease(void)
{
    if (!s_runtime.flight_release_requested) return;
    VekFlightAssets_ClearRuntimeCaches();
    // What the renderer remembers of the models just freed goes with them.
    Vek98Scene_ForgetOverlayFailures();
    s_runtime.flight_release_requested = false;
}

bool VekRuntime_SetMusicDuckingVolumePercent(uint32_t percent)
{
    if (!VekOzmelSession_SetMusicDuckingVolumePercent(percent)) return false;
    return VekAudio_SetMusicDuckingVolumePercent(percent);
}

void VekRuntime_SetWindowActive(bool active)
{
    if (!VekProfile_UsesDx5()) return;
    int32_t value = active ? 1 : 0;
    // Acts on changes only, so a repeated notice of the same state neither saves nor restores the
    // back buffer a second time.
    if (g_windowActive == value) return;
    g_windowActive = value;
    if (active) {
        g_windowReactivated = 1;
        if (g_frontendDisplayWndProcMode == 1) FrontendDisplay_RestoreBackBuffer();
    } else if (g_frontendDisplayWndProcMode == 1) {
        FrontendDisplay_SaveBackBuffer();
    }
}
