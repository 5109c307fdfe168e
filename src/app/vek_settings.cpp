/*
 * Holds the settings menu: its state, its window and the callbacks that put changed options into
 * effect. VekSettings_Init hands the current values to the option modules, VekSettings_Show opens
 * the window and suspends input mapping, and VekSettings_Frame draws it and records who is
 * capturing input. Option modules apply and persist through the callbacks at the end, which reach
 * the application through VekSettingsHost_Get, while the Controller and Keyboard pages keep edits
 * of their own until they are committed. Closing flushes the modules, commits those pages and
 * saves, in that order, and the window stays open when one of these fails.
 */
#include "app/vek_settings.h"

#include "app/vek_app_config.h"
#include "app/vek_config_setters.h"
#include "app/vek_inflight_options.h"
#include "app/vek_live_options.h"
#include "app/vek_settings_host.h"
#include "app/vek_settings_internal.h"
#include "app/vek_ui.h"
#include "app/vek_video_options.h"
#include "platform/nimbra_log.h"
#include "remaster/vek_remaster.h"
#include "services/vek_profile.h"
#include "ui/nimbra_ui.h"
#include "ui/nimbra_ui_capture.h"
#include "ui/nimbra_ui_containers.h"
#include "ui/nimbra_ui_draw.h"
#include "ui/nimbra_ui_file_picker.h"
#include "ui/nimbra_ui_layout.h"
#include "ui/nimbra_ui_window.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const kPageLabels[VEK_SETTINGS_PAGE_COUNT] = {"Game", "Video", "Audio", "Controller", "Keyboard", "Mouse"};
const char kTitle[] = "Corvane Settings - v0.0.7";
const char kFallback[] = "settings update failed";
// What a page's scroll region leaves of the window's height: its own spacing (10),
// the tab bar's end (4 and the spacing), the separator (9 and the spacing) and the
// button row (40). A page ends this far above the window's bottom, so the rows below
// it never move and never leave the window, whatever lines the page shows.
const float kBottomRows = 83.0f;
// 9 + 10 + 40 = 59, against 10 + 14 + 19 + 40 = 83 for kBottomRows. Both contain the separator and
// the button row, so a change to either row must be made in both numbers.
const float kButtonRows = 59.0f; // the separator and the button row alone
// The window's error, on the pages that lay out their own lists (Controller and
// Keyboard), takes at most this height; a longer text scrolls in it.
const float kErrorHeightMax = 100.0f;

VekSettingsMenu s_settings;

void put(char* message, size_t size, const char* text)
{
    if (message && size > 0) snprintf(message, size, "%s", text);
}

void clear(char* message, size_t size)
{
    if (message && size > 0) message[0] = '\0';
}

void shutdown_modules(void)
{
    // Also called after configure_modules stopped halfway, so each of these must accept a module
    // that was never configured.
    VekVideoOptions_Shutdown();
    VekFlightOptions_Shutdown();
    VekAudioOptions_Shutdown();
    VekMouseOptions_Shutdown();
    VekInflightSettings_Shutdown();
    VekLaunchOptions_Shutdown();
}

bool flush_modules(char* message, size_t size)
{
    // Stops at the first module that fails, so the message belongs to that one and the modules
    // after it are not flushed. Those before it stay flushed; a later attempt goes through the
    // whole chain again.
    return VekVideoOptions_Flush(message, size) && VekFlightOptions_Flush(message, size) &&
           VekAudioOptions_Flush(message, size) && VekMouseOptions_Flush(message, size) &&
           VekInflightSettings_Flush(message, size) && VekLaunchOptions_Flush(message, size);
}

bool commit_pages(char* message, size_t size)
{
    // The menu can be made available without a configuration through
    // VekSettings_SetAvailableForTest; there is then nothing to commit to, which counts as
    // success.
    if (!s_settings.config) return true;
    return VekControllerSettings_Commit(&s_settings.controller, s_settings.config, message, size) &&
           VekKeyboardSettings_Commit(&s_settings.keyboard, s_settings.config, message, size);
}

void cancel_captures(void)
{
    // The captures are ended through the UI context, so without one there is nothing to cancel.
    if (!s_settings.ui) return;
    VekControllerSettings_CancelCapture(&s_settings.controller, s_settings.ui);
    VekKeyboardSettings_CancelCapture(&s_settings.keyboard, s_settings.ui);
}

VekMouseFlightOptions live_mouse(const VekConfigSettings& settings)
{
    VekMouseFlightOptions mouse = {};
    mouse.enabled = settings.mouse_flight;
    mouse.mode = settings.mouse_mode;
    mouse.sensitivity = settings.mouse_sensitivity;
    mouse.invert_y = settings.mouse_invert_y;
    return mouse;
}

bool configure_modules(VekAppConfig* config)
{
    VekLiveFlightOptions flight = {};
    int32_t ducking = 0;
    VekInflightSettings inflight = {};
    static VekLaunchOptions launch; // 4 KiB of paths: kept off the stack
    VekAppConfig_GetLiveFlightOptions(&config->live, &flight);
    VekAppConfig_GetLiveAudioOptions(&config->live, &ducking);
    // These values come from the in-flight options themselves, not from config, so they must have
    // been loaded before the menu is initialized.
    VekInflightOptions_Get(&inflight);
    VekAppConfig_GetLaunchOptions(&config->live, &launch);
    const VekMouseFlightOptions mouse = live_mouse(config->live);
    // The trailing config is what the callbacks later receive, so it must outlive the modules. The
    // in-flight settings take values only and get no callbacks from here.
    return VekVideoOptions_Configure(&config->shipped.video, &config->live.video, VekSettings_ApplyVideoOptions,
                                     VekSettings_PersistVideoOptions, config) &&
           VekFlightOptions_Configure(&flight, VekSettings_ApplyFlightOptions, VekSettings_PersistFlightOptions,
                                      config) &&
           VekAudioOptions_Configure(&ducking, VekSettings_ApplyAudioOptions, VekSettings_PersistAudioOptions,
                                     config) &&
           VekMouseOptions_Configure(&mouse, VekSettings_ApplyMouseOptions, VekSettings_PersistMouseOptions,
                                     config) &&
           VekInflightSettings_Configure(&inflight) &&
           VekLaunchOptions_Configure(&launch, VekSettings_PersistLaunchOptions, config);
}

// The close path of the Close buttons, a close request and Toggle.
void settings_close(void)
{
    // One frame can ask twice, by a Close button and by the frame's close request; the second call
    // ends here.
    if (!s_settings.open) return;
    char message[VEK_SETTINGS_ERROR_SIZE] = "";
    // The modules and the pages change the configuration, so the save comes after both. A failure
    // skips the steps behind it.
    bool ok = flush_modules(message, sizeof(message)) && commit_pages(message, sizeof(message));
    if (ok && s_settings.config) ok = VekSettingsHost_Get()->save(s_settings.config, message, sizeof(message));
    if (!ok) {
        // Nothing has been undone or closed yet: the window stays up with the error shown, so the
        // player can correct the entry and close again.
        VekSettings_ReportError(message);
        return;
    }
    // From here on the close is certain. Captures and an open path picker are ended first, so they
    // cannot outlive the window, and mapping resumes last, matching the suspend in
    // VekSettings_Show.
    cancel_captures();
    if (s_settings.picker) NimbraUiFilePicker_Cancel(s_settings.picker);
    s_settings.captures_keyboard = 0;
    s_settings.captures_controller = 0;
    s_settings.exit_confirmation = 0;
    s_settings.open = 0;
    VekSettingsHost_Get()->resume_mapping();
}

// A page of rows in a scroll region that ends where the bottom rows begin: what does
// not fit scrolls (the focus brings a row into view), the rows below never move. The
// window's error is shown below the tab bar, at the region's top, except on the Video
// page, which shows it below its rows.
void scrolled_page(NimbraUi* ui, const char* label, void (*page)(NimbraUi*))
{
    // With 900 left in the window the region gets 817. A region that is not begun must not be
    // ended, hence the early return below.
    const float height = NimbraUi_AvailableHeight(ui) - kBottomRows;
    if (!NimbraUi_BeginScroll(ui, label, height)) return;
    const bool video = s_settings.page == VEK_SETTINGS_PAGE_VIDEO;
    if (!video && s_settings.error[0]) NimbraUi_Error(ui, s_settings.error);
    page(ui);
    if (video && s_settings.error[0]) NimbraUi_Error(ui, s_settings.error);
    NimbraUi_EndScroll(ui);
}

// The window's error below the tab bar of a page that sizes its own lists to the
// height left: a text taller than kErrorHeightMax scrolls in a region of that height.
void error_below_tab_bar(NimbraUi* ui)
{
    if (!s_settings.error[0]) return;
    const float height = NimbraUi_MeasureHelpHeight(ui, s_settings.error, 0.0f);
    if (height <= kErrorHeightMax) {
        NimbraUi_Error(ui, s_settings.error);
    } else if (NimbraUi_BeginScroll(ui, "Settings Error", kErrorHeightMax)) {
        NimbraUi_Error(ui, s_settings.error);
        NimbraUi_EndScroll(ui);
    }
}

void draw_page(NimbraUi* ui, const NimbraInputSnapshot* input)
{
    switch (s_settings.page) {
    case VEK_SETTINGS_PAGE_GAME:
        scrolled_page(ui, "Game Settings", VekSettings_GamePage);
        break;
    case VEK_SETTINGS_PAGE_VIDEO:
        scrolled_page(ui, "Video Settings", VekSettings_VideoPage);
        break;
    case VEK_SETTINGS_PAGE_AUDIO:
        scrolled_page(ui, "Audio Settings", VekSettings_AudioPage);
        break;
    case VEK_SETTINGS_PAGE_CONTROLLER:
        error_below_tab_bar(ui);
        // The same number surrounds VekControllerSettings_DrawModals in draw_window, so the page
        // and its modals build their ids in the same scope. The Keyboard page does this with 4.
        NimbraUi_PushId(ui, 3);
        VekControllerSettings_Draw(&s_settings.controller, ui, input);
        NimbraUi_PopId(ui);
        break;
    case VEK_SETTINGS_PAGE_KEYBOARD:
        error_below_tab_bar(ui);
        NimbraUi_PushId(ui, 4);
        VekKeyboardSettings_Draw(&s_settings.keyboard, ui);
        NimbraUi_PopId(ui);
        break;
    case VEK_SETTINGS_PAGE_MOUSE:
        scrolled_page(ui, "Mouse Settings", VekSettings_MousePage);
        break;
    default:
        break;
    }
}

void draw_exit_confirmation(NimbraUi* ui)
{
    // The modal gets the address of the flag, so the UI can close it as well as the two buttons
    // below.
    if (!NimbraUi_BeginModal(ui, "EXIT GAME", &s_settings.exit_confirmation, nullptr)) return;
    NimbraUi_Help(ui, "Exit Corvane and return to the desktop?");
    NimbraUi_BeginColumns(ui, 2, nullptr);
    if (NimbraUi_Button(ui, "Cancel")) s_settings.exit_confirmation = 0;
    NimbraUi_NextColumn(ui);
    // The label differs from that of the Game page's own Exit Game button, which is drawn in the
    // same window and opens this modal.
    if (NimbraUi_Button(ui, "Exit Game##exit-confirmation")) {
        s_settings.exit_confirmation = 0;
        VekSettingsHost_Get()->request_quit();
    }
    NimbraUi_EndColumns(ui);
    NimbraUi_EndModal(ui);
}

void draw_window(NimbraUi* ui, const NimbraInputSnapshot* input)
{
    NimbraUiWindowOptions options = {};
    options.width = 980.0f;
    options.height = 1000.0f;
    options.centered = 1;
    if (!NimbraUi_BeginWindow(ui, kTitle, &options)) return;
    // The tab bar writes the chosen page into s_settings.page, so the old value is kept to notice
    // a change.
    int32_t shown = s_settings.page;
    if (NimbraUi_BeginTabBar(ui, "pages", kPageLabels, VEK_SETTINGS_PAGE_COUNT, &s_settings.page)) {
        // The page must be in range before draw_page uses it, since a value outside the list would
        // match no case and leave the window empty.
        if (s_settings.page < 0 || s_settings.page >= VEK_SETTINGS_PAGE_COUNT) s_settings.page = 0;
        // A capture left running on the old page would go on taking input with nothing on screen
        // to show for it, so it is cancelled before the new page is drawn.
        if (s_settings.page != shown) cancel_captures();
        draw_page(ui, input);
        NimbraUi_EndTabBar(ui);
    }
    // The bottom rows keep their place below a page that ends short of it.
    NimbraUi_KeepBelow(ui, kButtonRows);

    NimbraUi_Separator(ui);
    if (s_settings.page == VEK_SETTINGS_PAGE_GAME) {
        NimbraUi_BeginColumns(ui, 2, nullptr);
        if (NimbraUi_Button(ui, "Exit Game")) s_settings.exit_confirmation = 1;
        NimbraUi_NextColumn(ui);
        // Closing happens in the middle of the drawing. The function goes on all the same, because
        // the columns and the window that were begun still have to be ended.
        if (NimbraUi_Button(ui, "Close")) settings_close();
        NimbraUi_EndColumns(ui);
    } else if (NimbraUi_Button(ui, "Close")) {
        settings_close();
    }
    // The Close button above may just have cleared open; the modals of a closed window are not
    // drawn.
    if (s_settings.open && s_settings.page == VEK_SETTINGS_PAGE_CONTROLLER) {
        NimbraUi_PushId(ui, 3);
        VekControllerSettings_DrawModals(&s_settings.controller, ui, input, s_settings.config);
        NimbraUi_PopId(ui);
    } else if (s_settings.open && s_settings.page == VEK_SETTINGS_PAGE_KEYBOARD) {
        NimbraUi_PushId(ui, 4);
        VekKeyboardSettings_DrawModals(&s_settings.keyboard, ui, s_settings.config);
        NimbraUi_PopId(ui);
    }
    if (s_settings.open && s_settings.exit_confirmation) draw_exit_confirmation(ui);
    NimbraUi_EndWindow(ui);
}

} // namespace

// Hands out the live state, not a copy. Init and Shutdown reset the object in place, so the
// pointer stays usable across them.
VekSettingsMenu* VekSettings_Menu(void) { return &s_settings; }

void VekSettings_ReportError(const char* message)
{
    // A null or empty message becomes the fallback text, so a failure is never shown as a blank
    // line. The text stays in the window until VekSettings_Show clears it at the next opening or
    // the menu is initialized or shut down.
    const char* text = message && message[0] ? message : kFallback;
    snprintf(s_settings.error, sizeof(s_settings.error), "%s", text);
    Nimbra_LogError("vek.config", "%s", s_settings.error);
}

bool VekSettings_Init(VekUi* ui, VekAppConfig* config, bool vek95_present, bool vek98_present, char* reason,
                      size_t size)
{
    clear(reason, size);
    // A second Init first releases the picker and the modules of the previous one; clearing the
    // state without this would lose the picker.
    if (s_settings.available || s_settings.picker) VekSettings_Shutdown();
    s_settings = VekSettingsMenu{};
    s_settings.config = config;
    s_settings.ui = VekUi_Context(ui);
    s_settings.vek95_present = vek95_present ? 1 : 0;
    s_settings.vek98_present = vek98_present ? 1 : 0;
    if (!config || !s_settings.ui) {
        put(reason, size, "invalid settings menu initialization arguments");
        s_settings = VekSettingsMenu{};
        return false;
    }
    s_settings.picker = NimbraUiFilePicker_Create();
    if (!s_settings.picker) {
        put(reason, size, "could not create the path picker");
        s_settings = VekSettingsMenu{};
        return false;
    }
    // The chain may have configured some modules before one refused, so they are shut down
    // together with the picker, and the state returns to empty.
    if (!configure_modules(config)) {
        put(reason, size, "could not configure modern settings state");
        shutdown_modules();
        NimbraUiFilePicker_Destroy(s_settings.picker);
        s_settings = VekSettingsMenu{};
        return false;
    }
    // Set last: Show, Toggle and Frame do nothing while it is 0, so a half-built menu cannot be
    // opened.
    s_settings.available = 1;
    return true;
}

void VekSettings_Shutdown(void)
{
    // Undoes what VekSettings_Show did, without the flush, commit and save of a normal close.
    // Edits that must survive need a VekSettings_Flush first.
    if (s_settings.open) {
        cancel_captures();
        VekSettingsHost_Get()->resume_mapping();
    }
    shutdown_modules();
    // The picker is null when Init failed or never ran, so the call has to accept null.
    NimbraUiFilePicker_Destroy(s_settings.picker);
    s_settings = VekSettingsMenu{};
}

bool VekSettings_Flush(char* reason, size_t size)
{
    clear(reason, size);
    if (!flush_modules(reason, size)) return false;
    // The pages load their edits when the window opens and commit them when it closes, so a closed
    // window has none to commit. The configuration is not saved through the host here, as it is on
    // closing.
    return !s_settings.open || commit_pages(reason, size);
}

bool VekSettings_Available(void) { return s_settings.available != 0; }

bool VekSettings_Open(void) { return s_settings.open != 0; }

// The test of open matters: a frame that closes the window can still store a capture flag
// afterwards.
bool VekSettings_CapturesKeyboard(void) { return s_settings.open && s_settings.captures_keyboard; }

bool VekSettings_CapturesController(void) { return s_settings.open && s_settings.captures_controller; }

void VekSettings_Show(void)
{
    // Showing an open menu again would reload the Controller and Keyboard pages over uncommitted
    // edits and suspend mapping twice.
    if (!s_settings.available || s_settings.open) return;
    s_settings.captures_keyboard = 0;
    s_settings.error[0] = '\0';
    s_settings.open = 1;
    s_settings.captures_controller = 0;
    if (s_settings.config) {
        // Loads both pages anew from the configuration, so edits start from what was last
        // accepted. The page number is left alone, and the menu opens where it was last used.
        VekControllerSettings_Open(&s_settings.controller, s_settings.config);
        VekKeyboardSettings_Open(&s_settings.keyboard, s_settings.config);
    }
    VekSettingsHost_Get()->block_keyboard();
    VekSettingsHost_Get()->suspend_mapping();
}

void VekSettings_Toggle(void)
{
    if (!s_settings.available) return;
    if (s_settings.open) {
        // The close can be refused; the menu is then still open after the toggle, with its error
        // shown.
        settings_close();
    } else {
        VekSettings_Show();
    }
}

void VekSettings_Frame(const NimbraInputSnapshot* input, float elapsed_seconds)
{
    NimbraUi* ui = s_settings.ui;
    if (!s_settings.available || !s_settings.open || !input || !ui) return;
    NimbraUiFrameInput frame = {input, elapsed_seconds, 0, 0};
    NimbraUi_BeginFrame(ui, &frame);
    VekControllerSettings_Discover(&s_settings.controller, ui, input, s_settings.config);
    draw_window(ui, input);
    // Drawn after the settings window has ended, so the picker is not part of that window's
    // layout.
    VekSettings_DrawPathPicker(ui);
    NimbraUiFrameResult result = NimbraUi_EndFrame(ui);
    // Read after the frame has ended, so the flags include what began or ended during it. Keyboard
    // capture goes first: when it is active, result.capturing does not count as a controller
    // capture too, and at most one flag is set.
    s_settings.captures_keyboard = NimbraUi_KeyboardCaptureActive(ui) ? 1 : 0;
    s_settings.captures_controller = result.capturing && !s_settings.captures_keyboard ? 1 : 0;
    // Comes after the frame has ended and before it is submitted, so the last frame is still
    // handed over when the window closes.
    if (result.close_requested) settings_close();
    NimbraUi_Submit(ui);
}

int32_t VekSettings_Page(void) { return s_settings.page; }

// Points into the menu's own buffer: empty when there is no error, and overwritten by the next
// report.
const char* VekSettings_ErrorText(void) { return s_settings.error; }

bool VekSettings_ExitConfirmationOpen(void) { return s_settings.exit_confirmation != 0; }

// --- The modules' callbacks ----------------------------------------------------------------

bool VekSettings_ApplyVideoOptions(const VekVideoOptions* current, const VekVideoOptions* next, VekAppConfig*,
                                   char* message, size_t size)
{
    const VekSettingsHost* host = VekSettingsHost_Get();
    // The window mode is touched only when it changes, so altering another video option does not
    // switch the display.
    const bool switch_mode = current->fullscreen != next->fullscreen;
    if (switch_mode && !host->set_fullscreen(next->fullscreen != 0)) {
        put(message, size, "could not change fullscreen mode");
        return false;
    }
    VekRemasterVideoOptions remaster = {};
    VekRemaster_VideoOptionsFrom(next, &remaster);
    if (!host->apply_video(&remaster)) {
        // Apply is all or nothing: if fullscreen was switched and the remaining options are
        // refused, the old mode is set again, so the screen matches the options still in force.
        if (switch_mode) host->set_fullscreen(current->fullscreen != 0);
        put(message, size, "could not apply video options");
        return false;
    }
    return true;
}

bool VekSettings_PersistVideoOptions(const VekVideoOptions* value, VekAppConfig* config, char* message, size_t size)
{
    const VekSettingsHost* host = VekSettingsHost_Get();
    VekVideoOptions shipped = config->shipped.video;
    // Works on a copy, so the comparison uses the normalized form and config->shipped keeps its
    // own. Values equal to the shipped ones go through restore_video, others through set_video.
    VekVideoOptions_VideoOptionsNormalize(&shipped);
    if (VekVideoOptions_VideoOptionsEqual(value, &shipped)) return host->restore_video(config, message, size);
    return host->set_video(config, value, message, size);
}

namespace {

// The live flight settings in the order they are applied.
enum FlightStep { kAspect, kRenderer, kRate, kEngineSound, kEngineVolume, kFlightSteps };

// Takes the options to apply as an argument, so the same function serves going forward with next
// and going back with current.
bool apply_flight_step(int32_t step, const VekLiveFlightOptions* v)
{
    const VekSettingsHost* host = VekSettingsHost_Get();
    switch (step) {
    case kAspect:
        return host->set_aspect_correction(v->aspect_correct_legacy_scenes != 0);
    case kRenderer:
        return host->set_vek98_renderer((uint32_t)v->original_renderer);
    case kRate:
        return host->set_update_rate((uint32_t)v->update_rate);
    case kEngineSound:
        return host->set_engine_sound(v->player_engine_sound != 0);
    case kEngineVolume:
        return host->set_engine_volume(v->engine_sound_volume_percent);
    default:
        return false;
    }
}

} // namespace

bool VekSettings_ApplyFlightOptions(const VekLiveFlightOptions* current, const VekLiveFlightOptions* next,
                                    VekAppConfig*, char* message, size_t size)
{
    static const char* const kFailures[kFlightSteps] = {
        "could not apply frontend aspect correction",
        "could not request the VEK98 original renderer",
        "could not apply the flight update rate",
        "could not apply the player engine sound setting",
        "could not apply the player engine sound volume",
    };
    // A VEK95 flight has neither renderer choice nor engine sound: those two are only
    // stored (and persisted) until a VEK98 flight uses them.
    const bool vek98 = VekSettingsHost_Get()->flight_profile()->flight_edition == VEK_EDITION_VEK98;
    // A step marked unchanged is neither applied nor rolled back. For a VEK95 flight a new
    // renderer choice alone therefore returns true without calling the host.
    bool changed[kFlightSteps];
    changed[kAspect] = current->aspect_correct_legacy_scenes != next->aspect_correct_legacy_scenes;
    changed[kRenderer] = vek98 && current->original_renderer != next->original_renderer;
    changed[kRate] = current->update_rate != next->update_rate;
    changed[kEngineSound] = vek98 && current->player_engine_sound != next->player_engine_sound;
    changed[kEngineVolume] = current->engine_sound_volume_percent != next->engine_sound_volume_percent;
    for (int32_t step = 0; step < kFlightSteps; ++step) {
        if (!changed[step] || apply_flight_step(step, next)) continue;
        // Rolls back newest first, and only what was really changed. If aspect and rate changed
        // and the rate is refused, back runs over the unchanged renderer and then restores the
        // aspect. The results are ignored, as the original failure is the one reported.
        for (int32_t back = step - 1; back >= 0; --back) {
            if (changed[back]) apply_flight_step(back, current);
        }
        put(message, size, kFailures[step]);
        return false;
    }
    return true;
}

bool VekSettings_PersistFlightOptions(const VekLiveFlightOptions* value, VekAppConfig* config, char* message,
                                      size_t size)
{
    return VekSettingsHost_Get()->set_live_flight(config, value, message, size);
}

bool VekSettings_ApplyAudioOptions(const int32_t*, const int32_t* next, VekAppConfig*, char* message, size_t size)
{
    // The sign is tested before the cast, since -1 would otherwise reach the host as 4294967295.
    if (*next >= 0 && VekSettingsHost_Get()->set_ducking((uint32_t)*next)) return true;
    put(message, size, "could not apply the music ducking volume");
    return false;
}

bool VekSettings_PersistAudioOptions(const int32_t* value, VekAppConfig* config, char* message, size_t size)
{
    return VekSettingsHost_Get()->set_live_audio(config, value, message, size);
}

bool VekSettings_ApplyMouseOptions(const VekMouseFlightOptions*, const VekMouseFlightOptions* next, VekAppConfig*,
                                   char*, size_t)
{
    // The host call gives no result to test, so applying cannot fail here; persisting still can.
    VekSettingsHost_Get()->set_mouse(next);
    return true;
}

bool VekSettings_PersistMouseOptions(const VekMouseFlightOptions* value, VekAppConfig* config, char* message,
                                     size_t size)
{
    return VekSettingsHost_Get()->set_mouse_config(config, value, message, size);
}

namespace {

// The file or folder of a synthesiser that is not in use, as it is saved: a new one
// that its check refuses (a folder Close refused before the player chose another
// synthesiser) is not saved, and the configuration keeps the last accepted one. An
// emptied field is saved as it is.
void keep_accepted(char* field, const char* accepted, bool (*check)(const char*, char*, size_t))
{
    // The accepted path is not checked again, so it is kept even if its file has since gone. field
    // must point to a buffer of VEK_CONFIG_PATH_SIZE bytes, because the fallback is written with
    // that size.
    if (field[0] == '\0' || strcmp(field, accepted) == 0) return;
    char ignored[VEK_SETTINGS_ERROR_SIZE] = "";
    // If "new/roms" is refused and "old/roms" was accepted before, "old/roms" is saved. The
    // check's message is thrown away, because a synthesiser that is not in use must not block the
    // save.
    if (!check(field, ignored, sizeof(ignored))) snprintf(field, VEK_CONFIG_PATH_SIZE, "%s", accepted);
}

} // namespace

bool VekSettings_PersistLaunchOptions(const VekLaunchOptions* value, VekAppConfig* config, char* message,
                                      size_t size)
{
    const VekSettingsHost* host = VekSettingsHost_Get();
    // With another music source both synthesisers count as unused, whatever midi_backend says, so
    // neither path can refuse the save.
    const bool engine = value->music_source == VEK_MUSIC_OZMEL;
    const bool fluidsynth = engine && value->midi_backend == VEK_MIDI_FLUIDSYNTH;
    const bool sc55 = engine && value->midi_backend == VEK_MIDI_SC55;
    // The path of the synthesiser in use must pass its check. A refusal returns the host's
    // message, which keeps the window open when it happens during a close.
    if (fluidsynth && !host->validate_soundfont(value->soundfont_file, message, size)) return false;
    if (sc55 && !host->validate_sc55(value->sc55_rom_directory, message, size)) return false;
    static VekLaunchOptions saved; // 4 KiB of paths: kept off the stack
    // The replacements below go into this copy, so the caller's value keeps the text the player
    // entered. Being static, the copy is shared by successive calls.
    saved = *value;
    if (!fluidsynth) keep_accepted(saved.soundfont_file, config->live.soundfont_file, host->validate_soundfont);
    if (!sc55) keep_accepted(saved.sc55_rom_directory, config->live.sc55_rom_directory, host->validate_sc55);
    return host->set_launch(config, &saved, message, size);
}

// --- Test seams ------------------------------------------------------------------------------

void VekSettings_SetAvailableForTest(bool available)
{
    s_settings.available = available ? 1 : 0;
    // Drops the open flag directly, without the flush, save or mapping resume of a real close.
    if (!available) s_settings.open = 0;
}

void VekSettings_SetCapturesForTest(bool keyboard, bool controller)
{
    // The flags show through the capture queries only while the menu is open, and the next drawn
    // frame overwrites them.
    s_settings.captures_keyboard = keyboard ? 1 : 0;
    s_settings.captures_controller = controller ? 1 : 0;
}
