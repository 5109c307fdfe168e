// The Game, Video, Audio and Mouse pages of the settings window and its path picker.
// Every frame a page starts from fresh copies of the option modules' current
// records, changes only the fields whose widgets the player changed this frame, and
// hands a changed record to its module at once. A value the widgets cannot show
// exactly (a paper white between two entries, a shutter above 1) is shown as the
// nearest entry and stays as stored until the player changes that row.
#include "app/vek_settings.h"

#include "app/vek_app_config.h"
#include "app/vek_config_setters.h"
#include "app/vek_inflight_options.h"
#include "app/vek_installation.h"
#include "app/vek_live_options.h"
#include "app/vek_midi_resources.h"
#include "app/vek_settings_host.h"
#include "app/vek_settings_internal.h"
#include "app/vek_video_options.h"
#include "services/vek_profile.h"
#include "ui/nimbra_ui_file_picker.h"
#include "ui/nimbra_ui_text_input.h"
#include "ui/nimbra_ui_values.h"
#include "ui/nimbra_ui_window.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

const float kSpacer = 8.0f;

// The edition selectors store the chosen row number itself, and VekSettings_OpenInstallationPicker
// indexes this table with an edition, so the order of the labels must stay the order of the
// edition values.
const char* const kEditionLabels[] = {"VEK95", "VEK98"};
const char* const kRendererLabels[] = {"Software", "Direct3D"};
const char* const kUpdateRateLabels[] = {"Native", "VEK95", "Unlocked"};
const char* const kCollisionLabels[] = {"Off", "On"};
const char* const kVulnerabilityLabels[] = {"Vulnerable", "Invulnerable"};
const char* const kAmmunitionLabels[] = {"Limited", "Unlimited"};
const char* const kGammaLabels[] = {"2.2", "2.4", "sRGB"};
const char* const kPaperWhiteLabels[] = {"Auto", "100 nits", "150 nits", "200 nits", "250 nits", "300 nits", "400 nits"};
// Runs parallel to kPaperWhiteLabels, with entry 0 standing for "Auto".
// VekSettings_PaperWhiteEntry and VekSettings_PaperWhiteNits translate between the two, so a new
// row needs its label, its value here and a higher kPaperWhiteEntries.
const float kPaperWhiteNits[] = {0.0f, 100.0f, 150.0f, 200.0f, 250.0f, 300.0f, 400.0f};
const int32_t kPaperWhiteEntries = 7;
const char* const kStarfieldLabels[] = {"Auto", "VEK95", "VEK98"};
const char* const kSsaoLabels[] = {"Off", "Low", "High"};
const char* const kShadowLabels[] = {"Standard", "High"};
const int32_t kShadowAtlas[] = {4096, 8192};
const char* const kTemporalLabels[] = {"Off", "Performance", "Balanced", "Quality", "Native AA"};
// Parallel to kTemporalLabels. The order also matters at the end: a stored mode missing from this
// table is shown as the last entry.
const int32_t kTemporalModes[] = {VEK_TEMPORAL_OFF, VEK_TEMPORAL_PERFORMANCE, VEK_TEMPORAL_BALANCED,
                                  VEK_TEMPORAL_QUALITY, VEK_TEMPORAL_NATIVE_AA};
const int32_t kTemporalEntries = 5;
const char* const kMsaaLabels[] = {"Off", "2x", "4x", "8x"};
// Parallel to kMsaaLabels: "Off" is stored as one sample, not zero. VekSettings_MsaaEntry spells
// out the same pairs by hand and has to change along with this table.
const int32_t kMsaaSamples[] = {1, 2, 4, 8};
const char* const kMotionBlurLabels[] = {"Off", "Low Quality", "High Quality"};
const char* const kMusicSourceLabels[] = {"Ozmel", "CD Music"};
// The SC-55 back end is this program's own stand-in synthesiser: its label and help say
// so, and what it plays.
const char* const kMidiLabels[] = {"FluidSynth", "OPL3", "SC-55 Stand-in"};
// Parallel to kMidiLabels. The audio page copies only the available back ends out of both tables,
// so a row on screen is not necessarily an index into them.
const int32_t kMidiIds[] = {VEK_MIDI_FLUIDSYNTH, VEK_MIDI_FM4_OPL3, VEK_MIDI_SC55};
const int32_t kMidiBackends = 3;
const char* const kMouseModeLabels[] = {"Virtual Stick", "Classic"};
const char* const kSoundFontExtensions[] = {"sf2"};
const char kRestartNotice[] = "Some changes will take effect after restarting the game.";

// The copy of the effective settings the next flight's profile is resolved from:
// large, so kept off the stack.
VekConfigSettings s_profile_settings;

void report(const char* message) { VekSettings_ReportError(message); }

// A toggle over a one-byte flag; true when the player changed it.
bool toggle(NimbraUi* ui, const char* label, uint8_t* flag)
{
    // A stored flag above 1 is shown as on. The byte is written only after a change, so merely
    // drawing the row does not turn such a value into 1.
    int32_t value = *flag ? 1 : 0;
    if (!NimbraUi_Toggle(ui, label, &value)) return false;
    *flag = value ? 1 : 0;
    return true;
}

// A selector over a small stored choice; a value outside the labels shows the first.
bool select(NimbraUi* ui, const char* label, int32_t* value, const char* const* labels, int32_t count)
{
    // The widget works on this corrected copy, so an out-of-range value stays in the record until
    // the player picks a row: with 3 labels a stored 7 shows label 0 and remains 7.
    int32_t index = *value >= 0 && *value < count ? *value : 0;
    if (!NimbraUi_Selector(ui, label, &index, labels, count)) return false;
    *value = index;
    return true;
}

// Lends a one-byte flag to select() through an int32_t copy, because select() writes a whole
// int32_t and would run past the byte if it were given the flag's address.
bool select_flag(NimbraUi* ui, const char* label, uint8_t* flag, const char* const* labels)
{
    int32_t value = *flag ? 1 : 0;
    if (!select(ui, label, &value, labels, 2)) return false;
    *flag = (uint8_t)value;
    return true;
}

// Draws one volume row in steps from 0 to 16. The slider needs an int32_t, so the byte is widened
// for the widget and narrowed again only after a change.
bool slider_level(NimbraUi* ui, const char* label, uint8_t* level)
{
    int32_t value = *level;
    if (!NimbraUi_SliderInt(ui, label, &value, 0, 16, 1, "%d / 16")) return false;
    *level = (uint8_t)value;
    return true;
}

// Common last step of this file's picker openers. It reports a refusal itself, which is why the
// callers can ignore the result.
bool open_picker(const NimbraUiFilePickerOptions* options, int32_t target)
{
    VekSettingsMenu* menu = VekSettings_Menu();
    char message[VEK_SETTINGS_ERROR_SIZE] = "";
    if (!menu->picker || !NimbraUiFilePicker_Open(menu->picker, options, message, sizeof(message))) {
        report(message);
        return false;
    }
    // Recorded only once the picker is open. VekSettings_DrawPathPicker reads it on acceptance,
    // possibly many frames later, to decide which path field receives the result.
    menu->picker_target = target;
    return true;
}

void open_soundfont_picker(const char* current)
{
    // Static, because the options carry only its address, and that address stays valid after this
    // function returns.
    static const NimbraUiFileFilter kFilter = {"SoundFont files (.sf2)", kSoundFontExtensions, 1};
    char folder[VEK_CONFIG_PATH_SIZE];
    NimbraUiFilePickerOptions options = {};
    options.mode = NIMBRA_UI_FILE_PICKER_PICK_FILE;
    options.title = "SELECT SOUNDFONT";
    options.prompt = "Select a SoundFont 2 file for FluidSynth.";
    options.accept_label = "Use This File";
    options.cancel_label = "Cancel";
    // The stored value names a file while the picker starts in a folder: "/music/gm.sf2" starts it
    // in "/music". With no stored path it gets null and no starting folder is asked for.
    options.initial_path = VekSettings_InitialFolder(current, folder, sizeof(folder)) ? folder : nullptr;
    options.filters = &kFilter;
    options.filter_count = 1;
    open_picker(&options, VEK_SETTINGS_PICK_SOUNDFONT);
}

// The stored value is already a folder here, so it is handed over as it is, without the trimming
// that open_soundfont_picker needs.
void open_sc55_picker(const char* current)
{
    NimbraUiFilePickerOptions options = {};
    options.mode = NIMBRA_UI_FILE_PICKER_PICK_FOLDER;
    options.title = "SELECT SC-55 ROM DIRECTORY";
    options.prompt = g_sc55_folder_prompt;
    options.accept_label = "Use This Folder";
    options.cancel_label = "Cancel";
    options.initial_path = current && current[0] ? current : nullptr;
    open_picker(&options, VEK_SETTINGS_PICK_SC55);
}

// Queues the next flight's profile from the effective settings with the page's
// launch and flight choices.
void request_next_flight(const VekLaunchOptions& launch, const VekLiveFlightOptions& flight)
{
    VekSettingsMenu* menu = VekSettings_Menu();
    // Starting from the live settings fills the fields these two records do not carry. The six
    // assignments below then lay the page's choices over them, so the profile matches what the
    // player has just selected. The static copy is overwritten on each call and carries nothing
    // over.
    s_profile_settings = menu->config->live;
    s_profile_settings.flight_edition = launch.flight_edition;
    s_profile_settings.model_source = launch.model_source;
    s_profile_settings.original_renderer = flight.original_renderer;
    s_profile_settings.update_rate = flight.update_rate;
    s_profile_settings.player_engine_sound = flight.player_engine_sound;
    s_profile_settings.player_engine_sound_volume_percent = flight.engine_sound_volume_percent;
    VekFlightProfile profile = {};
    char message[VEK_SETTINGS_ERROR_SIZE] = "";
    // Resolving takes the presence of both installations into account and can fail. In that case
    // nothing is requested, and a flight queued earlier is left alone by this function.
    if (!VekAppConfig_ResolveFlightProfile(&s_profile_settings, menu->vek95_present != 0, menu->vek98_present != 0,
                                           &profile, message, sizeof(message))) {
        report(message[0] ? message : "could not queue the selected flight engine");
        return;
    }
    if (!VekSettingsHost_Get()->request_flight(&profile)) report("invalid flight profile request");
}

} // namespace

// --- Value rules ----------------------------------------------------------------------------

int32_t VekSettings_PaperWhiteEntry(bool automatic, float nits)
{
    if (automatic) return 0;
    // The search starts at entry 1 because entry 0 means "Auto" and must not win by distance. For
    // 225 nits the distances are 125, 75, 25 and 25, so entry 3 (200 nits) is kept over entry 4. A
    // value that is not a number fails each comparison and gives entry 1.
    int32_t best = 1;
    for (int32_t entry = 2; entry < kPaperWhiteEntries; ++entry) {
        // Strictly nearer only: on a tie the lower entry stays.
        if (std::fabs(nits - kPaperWhiteNits[entry]) < std::fabs(nits - kPaperWhiteNits[best])) best = entry;
    }
    return best;
}

float VekSettings_PaperWhiteNits(int32_t entry)
{
    // Entry 0 ("Auto") and an entry outside the table both give 0 nits; the video page sets the
    // automatic flag separately.
    return entry > 0 && entry < kPaperWhiteEntries ? kPaperWhiteNits[entry] : 0.0f;
}

int32_t VekSettings_TemporalEntry(int32_t mode)
{
    // Searches by value, since the mode constants need not be numbered in the order of the rows.
    for (int32_t entry = 0; entry < kTemporalEntries; ++entry) {
        if (kTemporalModes[entry] == mode) return entry;
    }
    // An unknown mode is shown as "Native AA". The opposite direction differs:
    // VekSettings_TemporalMode turns an unknown entry into off.
    return kTemporalEntries - 1;
}

int32_t VekSettings_TemporalMode(int32_t entry)
{
    return entry >= 0 && entry < kTemporalEntries ? kTemporalModes[entry] : VEK_TEMPORAL_OFF;
}

// Any count other than 1, 2 or 4 is shown as "8x", so a stored 16 appears as "8x", and so does a
// stored 0.
int32_t VekSettings_MsaaEntry(int32_t samples)
{
    if (samples == 1) return 0;
    if (samples == 2) return 1;
    if (samples == 4) return 2;
    return 3;
}

// An entry outside the table falls back to one sample, which is multisampling off.
int32_t VekSettings_MsaaSamples(int32_t entry) { return entry >= 0 && entry < 4 ? kMsaaSamples[entry] : 1; }

// Sizes from 8192 up count as "High" and smaller ones as "Standard", so a stored 6000 shows as
// "Standard", though the page itself stores only 4096 or 8192.
int32_t VekSettings_ShadowEntry(int32_t atlas_size) { return atlas_size > 8191 ? 1 : 0; }

int32_t VekSettings_BlurAmount(float shutter)
{
    // Adding a half before the cast rounds to the nearest percent: 0.25 gives 25.5 and then 25,
    // while 0.996 gives about 100.1 and is capped at 100. Both limits are tested before the cast,
    // because converting a float that does not fit in an int32_t is undefined.
    const float scaled = shutter * 100.0f + 0.5f;
    if (!(scaled > 0.0f)) return 0; // also not a number
    if (scaled >= 100.0f) return 100;
    return (int32_t)scaled;
}

// Cuts the last component off a path to get the folder a picker can start in. It returns false,
// with an empty result if there is room for one, when there is no path to cut.
bool VekSettings_InitialFolder(const char* path, char* out, size_t size)
{
    if (!out || size == 0) return false;
    out[0] = '\0';
    if (!path || !path[0]) return false;
    const char* slash = nullptr;
    for (const char* c = path; *c; ++c) {
        // Both kinds of separator count, so a path that mixes them is cut at whichever comes last.
        if (*c == '/' || *c == '\\') slash = c;
    }
    if (!slash) {
        // A bare name such as "gm.sf2" has no folder part, so the current folder is used.
        snprintf(out, size, ".");
        return true;
    }
    size_t length = (size_t)(slash - path);
    // "C:\gm.sf2" has its separator at index 2, so the length is 2 and the drive test matches.
    // Without the extra character the result would be "C:", which means the current folder of that
    // drive and not its root. "/gm.sf2" has length 0 and becomes "/" in the same way.
    const bool drive = length == 2 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':';
    if (length == 0 || drive) ++length; // a root keeps its separator
    // A folder too long for the buffer is cut short, leaving one byte for the terminator written
    // below.
    if (length >= size) length = size - 1;
    memcpy(out, path, length);
    out[length] = '\0';
    return true;
}

// --- Game page --------------------------------------------------------------------------------

void VekSettings_OpenInstallationPicker(int32_t edition, const char* current_path)
{
    // Needed before the edition is used as an index into kEditionLabels.
    if (edition != VEK_EDITION_VEK95 && edition != VEK_EDITION_VEK98) return;
    char title[64];
    char prompt[96];
    snprintf(title, sizeof(title), "SELECT %s INSTALLATION", kEditionLabels[edition]);
    snprintf(prompt, sizeof(prompt), "Select the original %s installation folder.", kEditionLabels[edition]);
    NimbraUiFilePickerOptions options = {};
    options.mode = NIMBRA_UI_FILE_PICKER_PICK_FOLDER;
    options.title = title;
    options.prompt = prompt;
    options.accept_label = "Use This Folder";
    options.cancel_label = "Cancel";
    options.initial_path = current_path && current_path[0] ? current_path : nullptr;
    // The edition doubles as the picker target, so VEK_SETTINGS_PICK_VEK95 and
    // VEK_SETTINGS_PICK_VEK98 must keep the same values as the two editions.
    open_picker(&options, edition);
}

void VekSettings_GamePage(NimbraUi* ui)
{
    VekSettingsMenu* menu = VekSettings_Menu();
    static VekLaunchOptions launch; // 4 KiB of paths: kept off the stack
    VekLiveFlightOptions flight = {};
    VekInflightSettings inflight = {};
    VekLaunchOptions_Get(&launch);
    VekFlightOptions_Get(&flight);
    VekInflightSettings_Get(&inflight);
    bool launch_changed = false;
    bool flight_changed = false;

    NimbraUi_Header(ui, "Original Installations");
    const char* const paths[2] = {"VEK95", "VEK98"};
    // These point into the launch record, so text typed in a row lands in the field directly and
    // only the changed flag remains to be set. The loop index serves as the edition.
    char* const fields[2] = {launch.vek95_path, launch.vek98_path};
    for (int32_t edition = 0; edition < 2; ++edition) {
        int bits = VekInstallation_PathRow(ui, paths[edition], fields[edition], VEK_CONFIG_PATH_SIZE, 0);
        if (bits & NIMBRA_UI_TEXT_CHANGED) launch_changed = true;
        // Opening the picker does not mark the record as changed: a path chosen there is stored
        // later by VekSettings_DrawPathPicker.
        if (bits & NIMBRA_UI_TEXT_ACTION) VekSettings_OpenInstallationPicker(edition, fields[edition]);
    }

    NimbraUi_Spacer(ui, kSpacer);
    NimbraUi_Header(ui, "Version Selection");
    if (select(ui, "Cutscenes and Menus", &launch.frontend_edition, kEditionLabels, 2)) launch_changed = true;
    // Tested after the selector above, so the row appears or disappears in the same frame as the
    // change of edition.
    if (launch.frontend_edition == VEK_EDITION_VEK98 &&
        toggle(ui, "Aspect-correct 320x200 Scenes", &flight.aspect_correct_legacy_scenes))
        flight_changed = true;
    // The selector edits a copy. When the chosen engine has no installation the record keeps its
    // old edition, and the row shows that again on the next frame.
    int32_t edition = launch.flight_edition;
    if (select(ui, "Flight Engine", &edition, kEditionLabels, 2)) {
        const bool present = edition == VEK_EDITION_VEK98 ? menu->vek98_present != 0 : menu->vek95_present != 0;
        if (present) {
            launch.flight_edition = edition;
            launch_changed = true;
        } else {
            report(edition == VEK_EDITION_VEK98 ? "The VEK98 installation was not available at startup."
                                                : "The VEK95 installation was not available at startup.");
        }
    }
    if (launch.flight_edition == VEK_EDITION_VEK98 &&
        select(ui, "Classic Look", &flight.original_renderer, kRendererLabels, 2))
        flight_changed = true;
    if (select(ui, "Update Rate", &flight.update_rate, kUpdateRateLabels, 3)) flight_changed = true;

    // The two records go to different modules and are tried independently, so a refusal of one
    // does not hold back the other. Either refusal stops the flight request, since the profile
    // would be built from values a module has just rejected.
    bool refused = false;
    if (launch_changed && !VekLaunchOptions_Set(&launch)) {
        report("invalid launch settings");
        refused = true;
    }
    if (flight_changed) {
        char message[VEK_SETTINGS_ERROR_SIZE] = "";
        if (!VekFlightOptions_Set(&flight, message, sizeof(message))) {
            report(message);
            refused = true;
        }
    }
    // An edited installation path queues a profile too, because it counts as a launch change.
    if ((launch_changed || flight_changed) && !refused) request_next_flight(launch, flight);

    // The renderer is a live setting: a VEK98 flight switches it in its first frame after
    // the window closes (the game does not run while it is open).
    NimbraUi_Help(ui, launch.flight_edition == VEK_EDITION_VEK98
                          ? "Flight-engine and update-rate changes take effect on the next flight; a Classic Look "
                            "change during a VEK98 flight as soon as this window closes."
                          : "Flight-engine and update-rate changes take effect on the next flight.");
    if (VekLaunchOptions_RestartRequired()) NimbraUi_Error(ui, kRestartNotice);

    NimbraUi_Spacer(ui, kSpacer);
    NimbraUi_Header(ui, "Flight Gameplay");
    // The results are gathered with |= and not with ||: a short circuit would leave the later rows
    // undrawn in the frame where an earlier one changes.
    bool gameplay = select_flag(ui, "Starfighter Collision Damage", &inflight.collision, kCollisionLabels);
    gameplay |= select_flag(ui, "Player Spacecraft", &inflight.invulnerable, kVulnerabilityLabels);
    gameplay |= select_flag(ui, "Ammunition", &inflight.unlimited, kAmmunitionLabels);
    if (gameplay) {
        char message[VEK_SETTINGS_ERROR_SIZE] = "";
        if (!VekInflightSettings_Set(&inflight, message, sizeof(message))) report(message);
    }
}

// --- Video page -------------------------------------------------------------------------------

void VekSettings_VideoPage(NimbraUi* ui)
{
    VekVideoOptions video = {};
    VekVideoOptions_Get(&video);
    bool changed = false;

    NimbraUi_Header(ui, "Display");
    changed |= toggle(ui, "Fullscreen", &video.fullscreen);
    changed |= toggle(ui, "HDR Output", &video.hdr);

    NimbraUi_Spacer(ui, kSpacer);
    NimbraUi_Header(ui, "HDR Presentation");
    // This is the state of the output as the host reports it, not the "HDR Output" toggle above.
    // The two rows below are enabled by it, so switching the toggle does not by itself enable
    // them.
    const int32_t hdr = VekSettingsHost_Get()->output_hdr() ? 1 : 0;
    // "sRGB" is kept for a configuration that holds it, never offered otherwise.
    int32_t gamma = video.sdr_content_gamma >= 0 && video.sdr_content_gamma <= VEK_GAMMA_SRGB ? video.sdr_content_gamma
                                                                                            : VEK_GAMMA_2_2;
    // The count follows the stored value, so once the player has moved from "sRGB" to another
    // gamma and that was stored, the third entry is gone from the next frame on.
    const int32_t gamma_count = gamma == VEK_GAMMA_SRGB ? 3 : 2;
    if (NimbraUi_SelectorEnabled(ui, "SDR Content Gamma", &gamma, kGammaLabels, gamma_count, hdr)) {
        video.sdr_content_gamma = gamma;
        changed = true;
    }
    int32_t paper = VekSettings_PaperWhiteEntry(video.paper_white_auto != 0, video.paper_white_nits);
    if (NimbraUi_SelectorEnabled(ui, "HDR Paper White", &paper, kPaperWhiteLabels, kPaperWhiteEntries, hdr)) {
        // Both fields are written together: the 200 nits row gives automatic 0 and 200 nits, and
        // "Auto" gives automatic 1 and 0 nits.
        video.paper_white_auto = paper == 0 ? 1 : 0;
        video.paper_white_nits = VekSettings_PaperWhiteNits(paper);
        changed = true;
    }

    NimbraUi_Spacer(ui, kSpacer);
    NimbraUi_Header(ui, "Flight Rendering");
    changed |= select(ui, "Starfield Style", &video.starfield_style, kStarfieldLabels, 3);
    changed |= select(ui, "SSAO Quality", &video.ssao_quality, kSsaoLabels, 3);
    int32_t shadow = VekSettings_ShadowEntry(video.shadow_atlas_size);
    if (NimbraUi_Selector(ui, "Shadow Quality", &shadow, kShadowLabels, 2)) {
        // The selector has no entry for shadows off, so choosing a quality also switches them on
        // for a configuration that had them disabled.
        video.shadows_enabled = 1;
        video.shadow_atlas_size = kShadowAtlas[shadow == 1 ? 1 : 0];
        changed = true;
    }
    // Temporal upscaling and multisampling exclude each other: choosing one turns the
    // other off.
    int32_t temporal = VekSettings_TemporalEntry(video.temporal_mode);
    if (NimbraUi_Selector(ui, "FSR Upscaling", &temporal, kTemporalLabels, kTemporalEntries)) {
        video.temporal_mode = VekSettings_TemporalMode(temporal);
        // The MSAA row is computed from this record further down, so choosing "Quality" while 4x
        // is stored already shows MSAA as "Off" in this frame. The other way round, the upscaling
        // row has been drawn by then and catches up on the next frame.
        if (video.temporal_mode != VEK_TEMPORAL_OFF) video.msaa_samples = 1;
        changed = true;
    }
    int32_t msaa = VekSettings_MsaaEntry(video.msaa_samples);
    if (NimbraUi_Selector(ui, "MSAA", &msaa, kMsaaLabels, 4)) {
        video.msaa_samples = VekSettings_MsaaSamples(msaa);
        if (video.msaa_samples > 1) video.temporal_mode = VEK_TEMPORAL_OFF;
        changed = true;
    }
    changed |= select(ui, "Motion Blur", &video.motion_blur_quality, kMotionBlurLabels, 3);
    if (video.motion_blur_quality != 0) {
        // Rounding and capping affect only what the slider shows. A stored shutter of 1.5 appears
        // as 100%, and it is replaced only when the slider reports a change.
        int32_t amount = VekSettings_BlurAmount(video.shutter);
        if (NimbraUi_SliderInt(ui, "Motion Blur Amount", &amount, 0, 100, 10, "%d%%")) {
            video.shutter = (float)amount / 100.0f;
            changed = true;
        }
    }
    // The rows above gather their edits in one record and hand it over once, so linked changes
    // such as upscaling on with MSAA off reach the module together.
    if (changed) {
        char message[VEK_SETTINGS_ERROR_SIZE] = "";
        if (!VekVideoOptions_Set(&video, message, sizeof(message))) report(message);
    }

    NimbraUi_Spacer(ui, kSpacer);
    if (NimbraUi_Button(ui, "Restore Defaults")) {
        char message[VEK_SETTINGS_ERROR_SIZE] = "";
        // Acts on the module and not on this page's copy. It has to follow the store above, which
        // would otherwise write the old record back over the defaults.
        if (!VekVideoOptions_RestoreDefaults(message, sizeof(message))) report(message);
    }
}

// --- Audio page -------------------------------------------------------------------------------

void VekSettings_AudioPage(NimbraUi* ui)
{
    VekSettingsMenu* menu = VekSettings_Menu();
    const VekSettingsHost* host = VekSettingsHost_Get();
    VekLiveFlightOptions flight = {};
    int32_t ducking = 0;
    VekInflightSettings inflight = {};
    static VekLaunchOptions launch; // 4 KiB of paths: kept off the stack
    VekFlightOptions_Get(&flight);
    VekAudioOptions_Get(&ducking);
    VekInflightSettings_Get(&inflight);
    VekLaunchOptions_Get(&launch);
    bool launch_changed = false;
    char message[VEK_SETTINGS_ERROR_SIZE] = "";

    NimbraUi_Header(ui, "Audio Levels");
    bool levels = slider_level(ui, "Sound Effects Volume", &inflight.sound_volume);
    levels |= slider_level(ui, "Music Volume", &inflight.music_volume);
    levels |= slider_level(ui, "Speech Volume", &inflight.speech_volume);
    const bool ducked = NimbraUi_SliderInt(ui, "Music Volume During Speech", &ducking, 0, 100, 1, "%d%%") != 0;
    if (ducked && !VekAudioOptions_Set(&ducking, message, sizeof(message))) report(message);
    // The buffer is shared by several stores on this page. It is emptied in between so that a
    // failure without a text of its own does not repeat the previous one.
    message[0] = '\0';
    if (levels && !VekInflightSettings_Set(&inflight, message, sizeof(message))) report(message);

    NimbraUi_Spacer(ui, kSpacer);
    NimbraUi_Header(ui, "Music");
    // Without a VEK98 installation there is no CD to play: the engine is shown, and
    // it is stored only with a change the player makes on this page.
    const int32_t sources = menu->vek98_present ? 2 : 1;
    if (launch.music_source < 0 || launch.music_source >= sources) launch.music_source = VEK_MUSIC_OZMEL;
    // A refusal of the last choice's file or folder (its picker, or Close) no longer
    // stands once the player chooses another source or synthesiser.
    bool choice_changed = false;
    if (select(ui, "Music Source", &launch.music_source, kMusicSourceLabels, sources)) choice_changed = true;
    if (launch.music_source == VEK_MUSIC_VEK98_CD) {
        NimbraUi_Help(ui, "Uses the prerecorded soundtrack from the VEK98 installation.");
    } else {
        const char* labels[kMidiBackends];
        int32_t ids[kMidiBackends];
        int32_t count = 0;
        int32_t shown = 0;
        // Builds a gapless list of the available back ends, with their ids alongside. If OPL3 is
        // unavailable and the SC-55 back end is stored, the rows are FluidSynth and SC-55, shown
        // is 1 and ids[1] gives the id back. A stored back end that is unavailable leaves shown at
        // 0, the first available row.
        for (int32_t i = 0; i < kMidiBackends; ++i) {
            if (!host->midi_available((uint32_t)kMidiIds[i])) continue;
            if (kMidiIds[i] == launch.midi_backend) shown = count;
            labels[count] = kMidiLabels[i];
            ids[count++] = kMidiIds[i];
        }
        // The path rows below follow the synthesiser on display, which differs from the stored one
        // when that is unavailable. Displaying it does not store it.
        int32_t backend = count > 0 ? ids[shown] : 0;
        if (count > 0 && NimbraUi_Selector(ui, "Synthesizer", &shown, labels, count)) {
            backend = ids[shown];
            launch.midi_backend = backend;
            choice_changed = true;
        }
        if (backend == VEK_MIDI_FLUIDSYNTH) {
            int bits = VekInstallation_PathRow(ui, "SoundFont File", launch.soundfont_file, VEK_CONFIG_PATH_SIZE, 0);
            if (bits & NIMBRA_UI_TEXT_CHANGED) launch_changed = true;
            if (bits & NIMBRA_UI_TEXT_ACTION) open_soundfont_picker(launch.soundfont_file);
            NimbraUi_Help(ui, "FluidSynth requires a SoundFont 2 file.");
        } else if (backend == VEK_MIDI_SC55) {
            int bits =
                VekInstallation_PathRow(ui, "SC-55 ROM Directory", launch.sc55_rom_directory, VEK_CONFIG_PATH_SIZE, 0);
            if (bits & NIMBRA_UI_TEXT_CHANGED) launch_changed = true;
            if (bits & NIMBRA_UI_TEXT_ACTION) open_sc55_picker(launch.sc55_rom_directory);
            NimbraUi_Help(ui, "This program's own stand-in, which does not sound like the module, plays ROM sets in "
                              "its own format (files starting OZSCROM1), not SC-55 ROM dumps; it prefers an "
                              "SC-55mkII set when both are present.");
        }
    }

    if (choice_changed) {
        launch_changed = true;
        // Cleared before the launch record is stored at the end of the page, so a refusal of the
        // new choice itself is still shown.
        menu->error[0] = '\0';
    }

    NimbraUi_Spacer(ui, kSpacer);
    NimbraUi_Header(ui, "Engine Sound");
    bool engine = toggle(ui, "Enabled", &flight.player_engine_sound);
    engine |= NimbraUi_SliderInt(ui, "Volume", &flight.engine_sound_volume_percent, 0, 100, 5, "%d%%") != 0;
    message[0] = '\0';
    // Only the flight options are stored here; unlike the Game page, this does not queue a profile
    // for the next flight.
    if (engine && !VekFlightOptions_Set(&flight, message, sizeof(message))) report(message);

    NimbraUi_Spacer(ui, kSpacer);
    NimbraUi_Header(ui, "Sound Blaster");
    if (toggle(ui, "SB16 Low-pass Filter", &launch.sb16_filter)) launch_changed = true;
    // Left to the end so that source, synthesiser, paths and filter changed in one frame are
    // stored in one call. The restart question follows it and so already reflects this frame's
    // change.
    if (launch_changed && !VekLaunchOptions_Set(&launch)) report("invalid audio settings");
    if (VekLaunchOptions_RestartRequired()) NimbraUi_Error(ui, kRestartNotice);
}

// --- Mouse page -------------------------------------------------------------------------------

void VekSettings_MousePage(NimbraUi* ui)
{
    VekSettingsMenu* menu = VekSettings_Menu();
    VekMouseFlightOptions before = {};
    // The untouched copy is what decides about storing: the results of the widgets are ignored,
    // and the comparison at the end covers both their edits and the restore button.
    VekMouseOptions_Get(&before);
    VekMouseFlightOptions mouse = before;

    NimbraUi_Header(ui, "Mouse Flight Control");
    toggle(ui, "Mouse Flight Control", &mouse.enabled);
    select(ui, "Control Mode", &mouse.mode, kMouseModeLabels, 2);
    // Read after the mode selector, so the help texts match a mode chosen in this same frame.
    const bool classic = mouse.mode == VEK_MOUSE_FLIGHT_CLASSIC;
    NimbraUi_Help(ui, classic ? "Move the mouse to turn. Stop moving to let the turn settle back to zero."
                              : "Mouse movement deflects a virtual stick. Move it back to center to stop turning.");
    NimbraUi_SliderInt(ui, "Sensitivity", &mouse.sensitivity, VEK_MOUSE_FLIGHT_SENSITIVITY_MIN,
                       VEK_MOUSE_FLIGHT_SENSITIVITY_MAX, 1, "%d");
    toggle(ui, "Invert Y", &mouse.invert_y);
    NimbraUi_Help(ui, "Mouse up pitches up; with Invert Y enabled, mouse up pitches down.");
    if (classic) NimbraUi_Help(ui, "Enable Invert Y for the original mouse direction.");
    NimbraUi_Help(ui, "Left button: fire.");
    NimbraUi_Help(ui, "Right button: tap to target under the crosshair, hold to roll.");
    NimbraUi_Help(ui, "Middle button: target nearest fighter.");
    NimbraUi_Help(ui, "Ctrl+Alt+M releases or captures the pointer. Click in the flight view to recapture it.");

    NimbraUi_Spacer(ui, kSpacer);
    if (NimbraUi_Button(ui, "Restore Defaults") && menu->config) {
        // The shipped values replace this frame's edits in the working copy and go through the
        // same comparison, so pressing the button when nothing differs stores nothing.
        const VekConfigSettings& shipped = menu->config->shipped;
        mouse.enabled = shipped.mouse_flight;
        mouse.mode = shipped.mouse_mode;
        mouse.sensitivity = shipped.mouse_sensitivity;
        mouse.invert_y = shipped.mouse_invert_y;
    }
    if (mouse.enabled != before.enabled || mouse.mode != before.mode || mouse.sensitivity != before.sensitivity ||
        mouse.invert_y != before.invert_y) {
        char message[VEK_SETTINGS_ERROR_SIZE] = "";
        if (!VekMouseOptions_Set(&mouse, message, sizeof(message))) report(message);
    }
}

// --- Path picker ------------------------------------------------------------------------------

void VekSettings_DrawPathPicker(NimbraUi* ui)
{
    VekSettingsMenu* menu = VekSettings_Menu();
    if (!menu->picker) return;
    static char path[VEK_CONFIG_PATH_SIZE];
    char message[VEK_SETTINGS_ERROR_SIZE] = "";
    // The buffer is static and still holds the path of an earlier pick, so it is emptied before
    // each draw.
    path[0] = '\0';
    const int32_t result = NimbraUiFilePicker_Draw(menu->picker, ui, path, sizeof(path), message, sizeof(message));
    if (result == NIMBRA_UI_FILE_PICKER_INVALID) {
        report(message);
        return;
    }
    if (result != NIMBRA_UI_FILE_PICKER_ACCEPTED) return;
    const VekSettingsHost* host = VekSettingsHost_Get();
    const int32_t target = menu->picker_target;
    // The sound font and ROM checks come before the launch record is touched, so a refused choice
    // leaves the stored path as it was.
    if (target == VEK_SETTINGS_PICK_SOUNDFONT && !host->validate_soundfont(path, message, sizeof(message))) {
        report(message);
        return;
    }
    if (target == VEK_SETTINGS_PICK_SC55 && !host->validate_sc55(path, message, sizeof(message))) {
        report(message);
        return;
    }
    static VekLaunchOptions launch;
    // Fetched at acceptance and not when the picker opened, because the picker can stay open for
    // many frames. Storing an older copy would undo changes made to the other launch fields
    // meanwhile.
    VekLaunchOptions_Get(&launch);
    char* field = nullptr;
    switch (target) {
    case VEK_SETTINGS_PICK_VEK95:
        field = launch.vek95_path;
        break;
    case VEK_SETTINGS_PICK_VEK98:
        field = launch.vek98_path;
        break;
    case VEK_SETTINGS_PICK_SOUNDFONT:
        field = launch.soundfont_file;
        break;
    case VEK_SETTINGS_PICK_SC55:
        field = launch.sc55_rom_directory;
        break;
    // An unknown target leaves field null, so this has to return before the copy below.
    default:
        return;
    }
    // The switch reduces the array to a plain pointer, so the size must be given by name. The
    // picked path comes from a buffer of the same size and cannot be cut here.
    snprintf(field, VEK_CONFIG_PATH_SIZE, "%s", path);
    if (VekLaunchOptions_Set(&launch)) {
        // A successful store removes the refusal of an earlier attempt, which would otherwise stay
        // on screen beside the accepted path.
        menu->error[0] = '\0';
    } else {
        report("invalid selected path");
    }
}
