/*
 * Brings the program up step by step, runs the frame loop and takes everything down again in a
 * fixed order. The run's state sits in one static record, s_run, which the steps fill and the
 * shut-down functions empty. A failing step requests a fatal error and the steps after it test for
 * that, so the first failure skips the remaining work but still reaches the matching clean-up. Up
 * to the launch selection a failure returns early with a short clean-up; from the runtime on, the
 * full shut_down runs whether or not the loop did. Each step can also be made to fail on purpose
 * through the injected fault.
 */
#include "app/vek_application.h"

#include "app/vek_app_config.h"
#include "app/vek_app_icon.h"
#include "game/flight/vek_axis_input_hook.h"
#include "app/vek_config_setters.h"
#include "app/vek_controller_mapping.h"
#include "app/vek_flight_marker.h"
#include "app/vek_frame_loop.h"
#include "app/vek_input.h"
#include "app/vek_installation.h"
#include "app/vek_keyboard_mapping.h"
#include "app/vek_layers.h"
#include "app/vek_midi_resources.h"
#include "app/vek_mouse_flight.h"
#include "app/vek_presentation.h"
#include "app/vek_runtime.h"
#include "app/vek_setup.h"
#include "app/vek_ui.h"
#include "assets/vek_flight_assets.h"
#include "game/flight/vek_catalogue.h"
#include "game/frontend/shell.h"
#include "ozmel/oz_fm4_backend.h"
#include "ozmel/ozmel_fluidsynth.h"
#include "ozmel/ozmel_nuked_sc55.h"
#include "ozmel/vek_midi_backend.h"
#include "platform/nimbra_config.h"
#include "platform/nimbra_dialog.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_vfs.h"
#include "platform/nimbra_window.h"
#include "remaster/vek_remaster.h"
#include "scene/scene3d.h"
#include "services/vek_diagnostics.h"
#include "services/vek_profile.h"
#include "app/vek_settings.h"
#include "dx/nimbra_dx5.h"
#include "dx/nimbra_winmm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A start-up reason holds a whole installation or settings path (up to 1023
// characters) with its cause, so that the box and the terminal show the cause too.
enum { kReasonSize = 2048, kLongReasonSize = 2304 };

// Looked up on root 0 of the VEK98 installation, while the subtitle font below is looked up on
// root 3 of the application's own file system.
const char* const kRemasterCatalog = "vek_remaster/flight/assets.yaml";
const char* const kSubtitleFont = "vek_formats/fonts/subtitle/font8.fnt";

// The gate between start-up steps: once it is true, later steps are skipped and control falls
// through to the clean-up.
bool fatal_pending(void) { return Nimbra_FatalErrorRequested() != 0; }

// Names used in the error text about an unavailable back end. The numbers 1 to 3 must stay in step
// with the VEK_MIDI_* values.
const char* backend_name(int32_t kind)
{
    switch (kind) {
    case 0:
        return "none";
    case 1:
        return "fluidsynth";
    case 2:
        return "fm4_opl3";
    case 3:
        return "sc55";
    default:
        return "unknown";
    }
}

// Everything the run owns, released in groups by shut_down.
struct AppRun {
    VekAppConfig config;
    VekUi ui;
    VekInstallationSet installations;
    VekLaunchSelection launch;
    // Owned; null unless the SC-55 back end was chosen and its ROM set loaded. Released by
    // release_late.
    OzmelNukedSc55Romset* romset;
    // Borrowed: points at soundfont_file inside config.live, so it is valid only as long as the
    // config record is.
    const char* soundfont;
    // The back end really used this session, which can differ from the configured one: 0 when CD
    // music is selected, VEK_MIDI_FM4_OPL3 after a fallback.
    int32_t midi_backend;
    const char* remaster_resource_root;
    // Non-null only between its acquisition and its submission or cancellation during start-up.
    NimbraCommandBuffer* startup;
};

AppRun s_run;

// Survives the reset of s_run, since it must be set before VekApplication_Run and still hold
// during it.
int32_t s_injected_fault;

// True when the test injected a fault at this step; the reason names the step.
bool injected(int32_t step, char* reason, size_t size)
{
    // Callers write injected(...) || !RealCall(...), so a match short-circuits and the real call
    // does not run. The step then fails as if the call itself had failed.
    if (s_injected_fault == VEK_STARTUP_NO_FAULT || s_injected_fault != step) return false;
    if (reason && size) snprintf(reason, size, "injected fault at start-up step %d", (int)step);
    return true;
}

// The MIDI back end for the run; the fallback to FM4 is only ever a warning.
void prepare_midi(const VekConfigSettings* live)
{
    const char* const log = "vek.audio";
    s_run.midi_backend = 0;
    s_run.soundfont = nullptr;
    // With CD music no synthesiser is needed, so neither the SoundFont nor the ROM set is checked
    // or loaded and the back end stays 0.
    if (live->music_source == VEK_MUSIC_VEK98_CD) {
        Nimbra_LogInfo(log, "Ozmel MIDI synthesis disabled for the selected music source");
    } else {
        char reason[kReasonSize] = "";
        bool fallback = false;
        if (live->midi_backend == VEK_MIDI_FLUIDSYNTH) {
            if (VekMidiResources_Soundfontvalidate(live->soundfont_file, reason, sizeof(reason))) {
                Nimbra_LogInfo(log, "using FluidSynth MIDI backend with %s", live->soundfont_file);
                s_run.soundfont = live->soundfont_file;
                s_run.midi_backend = VEK_MIDI_FLUIDSYNTH;
            } else {
                fallback = true;
            }
        } else if (live->midi_backend == VEK_MIDI_SC55) {
            s_run.romset = ozmel_nuked_sc55_romset_load(live->sc55_rom_directory, reason, sizeof(reason));
            if (s_run.romset) {
                Nimbra_LogInfo(log, "using the SC-55 stand-in synthesiser MIDI backend with ROM set %s from %s",
                               ozmel_nuked_sc55_romset_name(s_run.romset), live->sc55_rom_directory);
                s_run.midi_backend = VEK_MIDI_SC55;
            } else {
                fallback = true;
            }
        } else if (live->midi_backend == VEK_MIDI_FM4_OPL3) {
            Nimbra_LogInfo(log, "using FM4 OPL3 MIDI backend");
            s_run.midi_backend = VEK_MIDI_FM4_OPL3;
        }
        // Only a SoundFont or ROM set that cannot be used leads here. A back end absent from the
        // build has already ended start-up as a fatal error before this function is called.
        if (fallback) {
            char text[kLongReasonSize];
            // The text buffer is 256 characters larger than the reason, so even a full reason
            // leaves room for the added sentence.
            snprintf(text, sizeof(text), "%s\n\nThe OPL3 MIDI backend will be used for this session.", reason);
            Nimbra_LogWarn(log, "%s", text);
            NimbraMessageBoxButton button = {0, "Continue", 1, 1};
            NimbraMessageBox box = {1, "MIDI Synthesizer Warning", text, &button, 1};
            // A box that cannot be shown is only logged; the fallback below happens either way.
            if (Nimbra_ShowMessageBox(&box, nullptr)) {
                (void)Nimbra_RaiseWindow();
            } else {
                Nimbra_LogError(log, "could not display the MIDI fallback warning");
            }
            Nimbra_LogInfo(log, "using FM4 OPL3 MIDI backend instead");
            s_run.midi_backend = VEK_MIDI_FM4_OPL3;
        }
    }
    Nimbra_LogInfo(log, "SB16 digital PCM filter %s", live->sb16_filter ? "enabled" : "disabled");
}

// Kept apart from close_early because the runtime is handed the ROM set pointer: shut_down calls
// this only after VekRuntime_Shutdown. The romset is null for the other back ends, so the release
// function must accept null.
void release_late(void)
{
    ozmel_nuked_sc55_romset_release(s_run.romset);
    s_run.romset = nullptr;
}

// The last part of every shut-down that comes after the UI step, and the whole of it when start-up
// ends before the runtime exists. It also runs after a failed VekUi_Init, so VekUi_Shutdown must
// cope with that. Nimbra_Shutdown comes last because the calls before it still use the platform.
void close_early(void)
{
    VekInstallation_SetClose(&s_run.installations);
    VekUi_Shutdown(&s_run.ui);
    VekAppConfig_Destroy(&s_run.config);
    // The scene's shared white textures, made by the first 2D or 3D draw that needed
    // one (the application's own windows' too), go before the device that made them.
    NimbraSceneInternal_ReleaseWhiteTextures();
    Nimbra_Shutdown();
}

// Reads s_run.launch, so it belongs after VekAppConfig_ResolveLaunch. Either installation may be
// null, in which case an empty path is logged.
void log_profile(const VekInstallation* frontend, const VekInstallation* flight, const VekConfigSettings* live)
{
    const VekFlightProfile& profile = s_run.launch.flight;
    Nimbra_LogInfo("vek.frontend", "selected %s assets from %s",
                   s_run.launch.frontend_edition == VEK_EDITION_VEK98 ? "VEK98" : "VEK95",
                   frontend ? frontend->path : "");
    Nimbra_LogInfo("vek.flight", "selected %s flight with %s models, %s original renderer, and player engine sound %s from %s",
                   profile.flight_edition == VEK_EDITION_VEK98 ? "VEK98" : "VEK95",
                   profile.model_source == 1 ? "remastered" : "original",
                   profile.vek98_renderer == 1 ? "d3d" : "software",
                   profile.player_engine_sound ? "enabled" : "disabled", flight ? flight->path : "");
    Nimbra_LogInfo("vek.flight", "OPT emissive strength %.3g, projectile emissive strength %.3g",
                   (double)live->opt_emissive_strength, (double)live->opt_projectile_emissive_strength);
}

void configure_cd_music(const VekInstallation* vek98, const VekConfigSettings* live)
{
    if (live->music_source != VEK_MUSIC_VEK98_CD) return;
    // One track stands for the whole set: if Track02.ogg is missing, CD audio is not configured at
    // all. That is a warning and not a failure, so the game starts with silent flights.
    if (vek98 && vek98->vfs && NimbraVfs_Exists(vek98->vfs, 0, "MUSIC/Track02.ogg")) {
        NimbraCdAudioConfig cd = {vek98->vfs, 0, "MUSIC"};
        if (!NimbraWinmm_ConfigureCdAudio(&cd)) Nimbra_LogWarn("vek", "could not configure VEK98 flight music");
    } else {
        Nimbra_LogWarn("vek", "VEK98 flight music is unavailable; flight will be silent");
    }
}

// Collects the run's choices for VekRuntime_Init. The file systems, the SoundFont path and the ROM
// set are passed as plain pointers that s_run keeps owning, so s_run has to outlive the runtime;
// shut_down keeps that order.
void fill_runtime_config(VekRuntimeConfig* rc, NimbraVfs* vfs, const VekInstallation* vek98,
                         const VekConfigSettings* live)
{
    *rc = VekRuntimeConfig{};
    // The file system pointer is taken only when the installation is present; otherwise the
    // runtime gets null for that edition.
    NimbraVfs* vek95_vfs = s_run.installations.vek95_present ? s_run.installations.vek95.vfs : nullptr;
    NimbraVfs* vek98_vfs = vek98 ? vek98->vfs : nullptr;
    rc->app_vfs = vfs;
    rc->vek95_vfs = vek95_vfs;
    rc->vek98_vfs = vek98_vfs;
    rc->frontend_edition = s_run.launch.frontend_edition;
    rc->flight_edition = (int32_t)s_run.launch.flight.flight_edition;
    rc->flight_assets.vek95 = vek95_vfs;
    rc->flight_assets.vek98 = vek98_vfs;
    rc->flight_assets.profile = s_run.launch.flight;
    rc->flight_assets.smooth_angle_degrees = live->smooth_angle_degrees;
    rc->flight_assets.opt_emissive_strength = live->opt_emissive_strength;
    rc->flight_assets.projectile_emissive_strength = live->opt_projectile_emissive_strength;
    rc->profile_frontend_edition = s_run.launch.frontend_edition;
    rc->profile_flight = s_run.launch.flight;
    // Takes the result of prepare_midi, not live->midi_backend: a configured SC-55 (3) whose ROM
    // set failed to load arrives here as FM4 (2).
    rc->audio.midi_backend = (uint32_t)s_run.midi_backend;
    rc->audio.soundfont_path = s_run.soundfont;
    rc->audio.sc55_romset = s_run.romset;
    rc->audio.sb16_filter = live->sb16_filter;
    rc->audio.prefer_vek95_frontend_voices = live->prefer_vek95_frontend_voices;
    rc->audio.music_source = live->music_source == VEK_MUSIC_VEK98_CD ? 1u : 0u;
    rc->audio.music_ducking_percent = (uint32_t)live->music_ducking_volume_percent;
}

// Needs s_run.launch and s_run.remaster_resource_root to be set already, and reads the current
// flight asset source, so it is called after the runtime step.
void fill_remaster_desc(VekRemasterDesc* desc, const VekConfigSettings* live)
{
    *desc = VekRemasterDesc{};
    desc->resource_root = s_run.remaster_resource_root;
    desc->frontend_asset_group = s_run.launch.frontend_edition == VEK_EDITION_VEK98 ? "vek98" : "vek95";
    desc->flight_source = VekFlightAssets_CurrentSource();
    desc->aspect_correct_legacy_scenes = live->aspect_correct_legacy_scenes;
    VekRemaster_VideoOptionsFrom(&live->video, &desc->video);
    desc->render = live->render;
    desc->pbr = live->pbr;
    desc->point_lights = live->point_lights;
}

void dx5_presentation_rect(int32_t out[4], void* context, int32_t default_width, int32_t default_height)
{
    VekApplication_Dx5PresentationRect(out, context, default_width, default_height);
}

// Shut-down in order: with the frame loop having run, the settings are flushed and
// "config.yaml" is saved first.
void shut_down(NimbraVfs* vfs, bool loop_ran)
{
    // Cleared first, so that an error raised by the game code during shut-down cannot enter
    // program_exit and this function a second time.
    shell_SetProgramExitHook(nullptr);
    char reason[256];
    if (loop_ran) {
        // A failed flush is logged and the save is still tried, so one error does not stop the
        // other step.
        if (!VekSettings_Flush(reason, sizeof(reason))) Nimbra_LogError("vek.config", "%s", reason);
        if (!VekAppConfig_Save(vfs, &s_run.config, reason, sizeof(reason))) Nimbra_LogError("vek.config", "%s", reason);
    }
    // A start-up that failed half-way comes here too, with some of these subsystems never started.
    // Each shut-down call must therefore accept being called without its init.
    VekSettings_Shutdown();
    VekFlightMarker_Shutdown();
    VekRemaster_Shutdown();
    VekPresentation_Shutdown();
    VekRuntime_Shutdown();
    release_late();
    // CD audio may hold the VEK98 file system given to it by configure_cd_music, so it stops
    // before close_early closes the installations.
    NimbraWinmm_Shutdown();
    NimbraDx5_Shutdown();
    close_early();
    // Drops the pointers left in the record, such as soundfont, which pointed into the config just
    // destroyed.
    s_run = AppRun{};
}

// The shell's exit hook receives only a message, so the file system needed for the final save is
// kept here. It is set just before the hook is installed.
NimbraVfs* s_exit_vfs;

// The game's unrecoverable error from inside the frame loop: the fatal error is
// requested (its box shown), the program shuts down in order and ends with exit code 1.
void program_exit(const char* message)
{
    // Comes before the shut-down because the message box needs the platform, which shut_down takes
    // away. The function ends in exit, so it does not return to the game code that raised the
    // error.
    VekDiagnostics_Fatal(message);
    shut_down(s_exit_vfs, true);
    exit(1);
}

} // namespace

// The fault stays set until it is replaced; passing VEK_STARTUP_NO_FAULT turns it off.
void VekApplication_InjectStartupFault(int32_t step) { s_injected_fault = step; }

// Writes x, y, width and height of the classic picture area, in that order. Without a layout the
// default size is used at the origin: 640 by 480 gives 0, 0, 640, 480. That case has to work
// because the callback is configured before VekPresentation_Init.
void VekApplication_Dx5PresentationRect(int32_t out[4], void* context, int32_t default_width, int32_t default_height)
{
    (void)context;
    if (!out) return;
    const VekPresentationLayout* layout = VekPresentation_Layout();
    if (!layout) {
        out[0] = 0;
        out[1] = 0;
        out[2] = default_width;
        out[3] = default_height;
        return;
    }
    out[0] = layout->classic.x;
    out[1] = layout->classic.y;
    out[2] = layout->classic.width;
    out[3] = layout->classic.height;
}

int VekApplication_Run(const VekCommandLine* command_line)
{
    // Gives VekAppConfig_Load the zeroed record it requires, and lets a second run in the same
    // process start with nothing left over.
    s_run = AppRun{};
    char reason[kReasonSize] = "";
    const char* resource_root = command_line ? command_line->resource_root : nullptr;
    // The layers below call up through the tables installed here.
    VekLayers_Install();

    // 1. Platform.
    NimbraInitDesc desc{};
    desc.organisation = "Brenfold";
    desc.application = "Corvane";
    desc.resource_root = resource_root;
    desc.app_resource_dir = "resources";
    desc.app_shader_dir = "shaders";
    desc.window_title = "Corvane";
    desc.window_icon = VekAppIcon_Bytes();
    desc.window_icon_size = VEK_APP_ICON_SIZE;
    desc.logical_width = 1440;
    desc.logical_height = 1080;
    desc.presentation_mode = NIMBRA_PRESENTATION_KEEP_ASPECT;
    desc.clear_color_set = 1;
    desc.clear_color[3] = 1.0f;
    // Without a platform the failure goes to stderr instead of a message box, and there is nothing
    // to shut down yet.
    if (injected(VEK_STARTUP_PLATFORM, reason, sizeof(reason)) || !Nimbra_Init(&desc)) {
        fprintf(stderr, "[vek-nimbra] Nimbra_Init failed\n");
        return 1;
    }

    // 2.-3. Window, pointer, user storage roots.
    (void)Nimbra_RaiseWindow();
    Nimbra_PumpEvents();
    VekInput_SyncSystemCursor(false);
    // Borrowed from the platform: it is valid until Nimbra_Shutdown, which is why the config save
    // in shut_down comes long before that call.
    NimbraVfs* vfs = Nimbra_GetVfs();
    if (injected(VEK_STARTUP_USER_ROOTS, reason, sizeof(reason)) || !NimbraVfs_SetRootOptions(vfs, 1, 1) ||
        !NimbraVfs_SetRootOptions(vfs, 2, 1)) {
        Nimbra_RequestFatalError("Storage Configuration Error", "Could not configure the user storage roots.");
        // Only the platform is up at this point, so close_early is not needed.
        Nimbra_Shutdown();
        return 1;
    }

    // 4.-5. Shortcut policy, configuration.
    VekKeyboardMapping_SetPolicy(1, false);
    if (injected(VEK_STARTUP_CONFIGURATION, reason, sizeof(reason)) ||
        !VekAppConfig_Load(vfs, &s_run.config, reason, sizeof(reason))) {
        Nimbra_RequestFatalError("Configuration Error", reason);
    } else {
        // The settings are applied only on this branch. After a failed load the record is still
        // all zeros, and those zeros must not reach the input and video code.
        const VekConfigSettings* live = &s_run.config.live;
        if (s_run.config.v4_notice)
            Nimbra_LogWarn("vek.config",
                           "Custom controller bindings were reset for configuration v5. Gamepads receive shipped "
                           "defaults; configure HOTAS in Settings. Keyboard bindings are migrated to configuration "
                           "v6.");
        VekKeyboardMapping_Install(&live->keyboard);
        (void)VekControllerMapping_SetOptions(&live->controllers);
        VekMouseFlightOptions mouse{};
        mouse.enabled = live->mouse_flight;
        mouse.mode = live->mouse_mode;
        mouse.sensitivity = live->mouse_sensitivity;
        mouse.invert_y = live->mouse_invert_y;
        VekMouseFlight_SetOptions(&mouse);
        VekAxisInputHook_SetEnabled(live->fix_axis_input_bias != 0);
        if (!Nimbra_SetFullscreen(live->video.fullscreen != 0))
            Nimbra_LogWarn("vek.config", "could not apply fullscreen setting");
    }
    // The flight catalogue: without every row of it no mission can fly.
    if (!fatal_pending() && (injected(VEK_STARTUP_CATALOGUE, reason, sizeof(reason)) ||
                             !VekCatalogue_Load(vfs, NIMBRA_CONFIG_NO_ROOT, VEK_CATALOGUE_PATH, reason, sizeof(reason))))
        Nimbra_RequestFatalError("Flight Catalogue Error", reason);
    // 6.
    if (fatal_pending()) {
        // Catches a failure of the configuration or of the catalogue. The UI and the installations
        // are untouched so far, so only the config and the platform are released. Destroying a
        // config that never loaded is fine, as the record is zeroed.
        VekAppConfig_Destroy(&s_run.config);
        Nimbra_Shutdown();
        return 1;
    }
    // Points into s_run, so it must not be used after close_early or shut_down.
    const VekConfigSettings* live = &s_run.config.live;

    // 7.-9. Application UI and the installations.
    Nimbra_PumpEvents();
    if (injected(VEK_STARTUP_UI, reason, sizeof(reason)) || !VekUi_Init(&s_run.ui, live->ui_font, reason, sizeof(reason)))
        Nimbra_RequestFatalError("Application UI Error", reason);
    if (!fatal_pending()) {
        VekInput_SyncSystemCursor(true);
        int32_t setup = VekSetup_ResolveInstallations(&s_run.ui, vfs, &s_run.config,
                                                      command_line ? command_line->vek95_data : nullptr,
                                                      command_line ? command_line->vek98_data : nullptr,
                                                      &s_run.installations, reason, sizeof(reason));
        // Tested after a successful resolve, so the injected failure happens with the
        // installations open. They are closed here and again by close_early, so
        // VekInstallation_SetClose must accept a set that is already closed.
        if (setup == VEK_SETUP_CONTINUE && injected(VEK_STARTUP_INSTALLATIONS, reason, sizeof(reason))) {
            VekInstallation_SetClose(&s_run.installations);
            setup = VEK_SETUP_FAILED;
        }
        if (setup == VEK_SETUP_FAILED) {
            Nimbra_RequestFatalError("Installation Setup Error", reason);
        } else if (setup == VEK_SETUP_QUIT) {
            // The user leaving the setup is not an error: the exit code is 0 and no fatal error is
            // requested.
            close_early();
            return 0;
        }
    }
    Nimbra_PumpEvents();
    VekInput_SyncSystemCursor(false);

    // 10. MIDI back end: the back ends built into the program are registered first.
    ozmel_fm4_opl3_backend_register();
    ozmel_fluidsynth_backend_register();
    ozmel_nuked_sc55_backend_register();
    // Checks the configured back end against those just registered, so the registrations must come
    // first. The check applies even when CD music is selected.
    if (!fatal_pending() && (injected(VEK_STARTUP_MIDI, reason, sizeof(reason)) ||
                             !VekMidiBackend_Available((uint32_t)live->midi_backend))) {
        char text[256];
        snprintf(text, sizeof(text),
                 "audio.midi_backend selects '%s', but that backend is disabled or unavailable in this build.",
                 backend_name(live->midi_backend));
        Nimbra_RequestFatalError("MIDI Backend Error", text);
    }

    // 11.-13. Launch selection.
    VekInstallation* frontend = nullptr;
    VekInstallation* flight = nullptr;
    VekInstallation* vek98 = nullptr;
    if (!fatal_pending()) {
        if (injected(VEK_STARTUP_LAUNCH, reason, sizeof(reason)) ||
            !VekAppConfig_ResolveLaunch(live, s_run.installations.vek95_present, s_run.installations.vek98_present,
                                        &s_run.launch, reason, sizeof(reason))) {
            Nimbra_RequestFatalError("Installation Selection Error", reason);
        } else {
            // Each lookup may give null. VEK98 is fetched whatever the selected editions are,
            // because the CD music and the remastered models come from it even when the front end
            // runs from VEK95.
            frontend = VekInstallation_Get(&s_run.installations, s_run.launch.frontend_edition);
            flight = VekInstallation_Get(&s_run.installations, (int32_t)s_run.launch.flight.flight_edition);
            vek98 = VekInstallation_Get(&s_run.installations, VEK_EDITION_VEK98);
        }
    }
    if (!fatal_pending() &&
        (injected(VEK_STARTUP_FLIGHT_MODELS, reason, sizeof(reason)) ||
         (vek98 && vek98->vfs && live->model_source == VEK_MODELS_REMASTERED &&
          !NimbraVfs_Exists(vek98->vfs, 0, kRemasterCatalog))))
    {
        // The message names the file that is looked for and the installation it is
        // looked for in.
        char text[kLongReasonSize];
        // A text cut short is accepted; only a negative result, an encoding error, empties it.
        if (snprintf(text, sizeof(text), "Remastered flight models require %s in the VEK98 installation (%s).",
                     kRemasterCatalog, vek98 ? vek98->path : "none") < 0)
            text[0] = '\0';
        Nimbra_RequestFatalError("Flight Model Configuration", text);
    }
    // The last early return. From here on the runtime and its neighbours may be partly up, so
    // later failures carry on to shut_down at the end of the function.
    if (fatal_pending()) {
        close_early();
        return 1;
    }

    // 14.-17. Run profile, MIDI, resources, CD music.
    VekProfile_SetFrontend(s_run.launch.frontend_edition);
    VekProfile_SetFlight(&s_run.launch.flight);
    log_profile(frontend, flight, live);
    // Must precede fill_runtime_config, which copies the back end, SoundFont and ROM set chosen
    // here.
    prepare_midi(live);
    Nimbra_PumpEvents();
    // Root 3 counts as usable for the remaster only if the subtitle font is found there; otherwise
    // the remaster is given a null root.
    s_run.remaster_resource_root = NimbraVfs_Exists(vfs, 3, kSubtitleFont) ? Nimbra_ResourceRoot() : nullptr;
    configure_cd_music(vek98, live);

    // 18.-20. Runtime.
    VekRuntimeConfig runtime;
    fill_runtime_config(&runtime, vfs, vek98, live);
    NimbraDx5Config dx5 = {nullptr, dx5_presentation_rect, nullptr};
    NimbraDx5_Configure(&dx5);
    if (injected(VEK_STARTUP_RUNTIME, reason, sizeof(reason)) || !VekRuntime_Init(&runtime, reason, sizeof(reason)))
        Nimbra_RequestFatalError("Game Runtime Error", reason);

    // 21.-26. Presentation, start-up uploads, remaster, marker, settings.
    if (!fatal_pending()) {
        const VekFlightAssetSource* source = VekFlightAssets_CurrentSource();
        // The null test of source comes first because the presentation takes its aspect ratio from
        // it.
        if (!source || injected(VEK_STARTUP_PRESENTATION, reason, sizeof(reason)) ||
            !VekPresentation_Init(source->aspect_width, source->aspect_height))
            Nimbra_RequestFatalRendererError("presentation initialization");
    }
    Nimbra_PumpEvents();
    if (!fatal_pending()) {
        // One command buffer collects the uploads of the remaster and the flight marker, and is
        // submitted once after both are done.
        s_run.startup = injected(VEK_STARTUP_COMMAND_BUFFER, reason, sizeof(reason)) ? nullptr
                                                                                      : Nimbra_AcquireCommandBuffer();
        if (!s_run.startup) Nimbra_RequestFatalRendererError("remaster startup command-buffer acquisition");
    }
    VekRemasterDesc remaster;
    fill_remaster_desc(&remaster, live);
    // The second fatal_pending test runs after VekRemaster_Init: if that call has already
    // requested its own fatal error, the general one is not added on top.
    if (!fatal_pending() &&
        (injected(VEK_STARTUP_REMASTER, reason, sizeof(reason)) || !VekRemaster_Init(s_run.startup, &remaster)) &&
        !fatal_pending())
        Nimbra_RequestFatalRendererError("remaster initialization");
    if (!fatal_pending() &&
        (injected(VEK_STARTUP_FLIGHT_MARKER, reason, sizeof(reason)) || !VekFlightMarker_Init(s_run.startup)))
        Nimbra_RequestFatalRendererError("flight marker initialization");
    if (!fatal_pending() && (injected(VEK_STARTUP_SETTINGS, reason, sizeof(reason)) ||
                             !VekSettings_Init(&s_run.ui, &s_run.config, s_run.installations.vek95_present,
                                               s_run.installations.vek98_present, reason, sizeof(reason))))
        Nimbra_RequestFatalError("Settings Menu Error", reason);
    // An acquired buffer must end in exactly one way. It is cancelled when a step failed after the
    // acquisition, or by the injected fault, and submitted otherwise. A failed submission is not
    // followed by a cancel.
    if (s_run.startup) {
        if (fatal_pending()) {
            Nimbra_CancelCommandBuffer(s_run.startup);
        } else if (injected(VEK_STARTUP_SUBMISSION, reason, sizeof(reason))) {
            Nimbra_CancelCommandBuffer(s_run.startup);
            Nimbra_RequestFatalRendererError("remaster startup upload submission");
        } else if (!Nimbra_SubmitCommandBuffer(s_run.startup)) {
            Nimbra_RequestFatalRendererError("remaster startup upload submission");
        }
        s_run.startup = nullptr;
    }
    Nimbra_LogInfo("vek.render", "HDR output %s (headroom %.2f)",
                   Nimbra_OutputHdrStatusName(Nimbra_OutputHdrStatus()), (double)Nimbra_OutputHdrHeadroom());
    Nimbra_PumpEvents();

    // 28. The frame loop, then shut-down.
    bool loop_ran = false;
    // The exit hook is installed only for the loop, after s_exit_vfs is set, since program_exit
    // saves the config through that pointer and treats the loop as having run.
    if (!fatal_pending()) {
        s_exit_vfs = vfs;
        shell_SetProgramExitHook(program_exit);
        VekFrameLoop_ResetDiscoveryMessage();
        VekFrameLoop_Run();
        loop_ran = true;
    }
    // Read before shut_down takes the platform down, so the exit code does not depend on asking
    // the platform afterwards. An error requested during the loop also gives exit code 1.
    bool fatal = fatal_pending();
    shut_down(vfs, loop_ran);
    return fatal ? 1 : 0;
}
