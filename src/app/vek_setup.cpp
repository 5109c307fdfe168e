/*
 * Opens the installations the configured editions need and, when they do not suffice, runs a
 * dialog to choose them. VekSetup_ResolveInstallations tries command-line or saved folders first
 * and then draws frames until the user accepts, quits or something fails. The dialog, the picker
 * callbacks and the helpers share one VekSetupContext: a picked folder is opened into a holding
 * slot, moved into the caller's set by VekSetup_TakePick, and saved only by VekSetup_Continue.
 * After acceptance, pilot files from the open installations are copied into the user's folder.
 */
#include "app/vek_setup.h"

#include "app/vek_app_config.h"
#include "app/vek_config_setters.h"
#include "app/vek_midi_resources.h"
#include "app/vek_ui.h"
#include "ozmel/vek_midi_backend.h"
#include "platform/nimbra_fs.h"
#include "platform/nimbra_input.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_vfs.h"
#include "ui/nimbra_ui.h"
#include "ui/nimbra_ui_draw.h"
#include "ui/nimbra_ui_file_picker.h"
#include "ui/nimbra_ui_layout.h"
#include "ui/nimbra_ui_listbox.h"
#include "ui/nimbra_ui_text_input.h"
#include "ui/nimbra_ui_window.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Indexed by the VEK_SETUP_PRESET_ values and by the row of the dialog's list, so the order must
// match both. After the label come the editions for menus and flight and the music source, then
// whether VEK95 and VEK98 are needed.
const VekSetupPreset kPresets[VEK_SETUP_PRESET_COUNT] = {
    {"Recommended", VEK_EDITION_VEK95, VEK_EDITION_VEK98, VEK_MUSIC_OZMEL, true, true},
    {"Vekstrike - Omnidisc (1995)", VEK_EDITION_VEK95, VEK_EDITION_VEK95, VEK_MUSIC_OZMEL, true, false},
    {"Vekstrike 1998", VEK_EDITION_VEK98, VEK_EDITION_VEK98, VEK_MUSIC_VEK98_CD, false, true},
};

// Searched in this order. Names that already exist are skipped during the import, so a file in
// SUPPORT wins over one of the same name in the installation's top folder.
const char* const kPilotFolders[] = {"SUPPORT", "."};

// Besides folders, the installation picker offers the disc images the installation
// check opens: ISO images, cue sheets and the image names it looks for in a folder.
const char* const kDiscImageExtensions[] = {"iso", "cue", "ins", "gog", "fil"};
const NimbraUiFileFilter kDiscImages = {"Folders and disc images", kDiscImageExtensions,
                                        sizeof(kDiscImageExtensions) / sizeof(kDiscImageExtensions[0])};
const int32_t kUserRoot = 1;

// Bounded copy that cuts long text and terminates it. A null or empty destination is ignored, but
// the text itself must not be null.
void put(char* out, size_t size, const char* text)
{
    if (out && size) snprintf(out, size, "%s", text);
}

void set_error(VekSetupContext* c, const char* text) { put(c->error, sizeof(c->error), text ? text : ""); }

const char* edition_name(int32_t edition) { return edition == VEK_EDITION_VEK98 ? "VEK98" : "VEK95"; }

// How an edition is named to the user who picks its folder.
const char* edition_title(int32_t edition) { return edition == VEK_EDITION_VEK98 ? "VEK98" : "VEK95 Omnidisc"; }

bool sc55_available(void) { return VekMidiBackend_Available(VEK_MIDI_BACKEND_SC55); }

bool is_vek98(int32_t edition) { return edition == VEK_EDITION_VEK98; }

// No dialog when the configured editions have the installations they need.
bool installations_suffice(const VekConfigSettings* s, const VekInstallationSet* set)
{
    // With VEK95 open, VEK98 is needed only if either setting uses it: menus on VEK95 and flight
    // on VEK98 with only VEK95 open gives false. Without VEK95 both settings must be VEK98 and
    // that installation must be open.
    if (set->vek95_present) return (!is_vek98(s->frontend_edition) && !is_vek98(s->flight_edition)) || set->vek98_present;
    return is_vek98(s->frontend_edition) && is_vek98(s->flight_edition) && set->vek98_present;
}

// Opens the command-line folder (fatal on failure) or else the saved path (a warning
// on failure) of one edition into its slot.
bool open_edition(VekSetupContext* c, int32_t edition, const char* folder, char* reason, size_t size)
{
    const bool vek95 = edition == VEK_EDITION_VEK95;
    VekInstallation* slot = vek95 ? &c->set->vek95 : &c->set->vek98;
    bool* present = vek95 ? &c->set->vek95_present : &c->set->vek98_present;
    // A command-line folder takes the place of the saved path, which is then not tried even if
    // this folder fails. The mark set on success keeps VekSetup_Continue from writing the folder
    // into the saved settings.
    if (folder) {
        if (!VekInstallation_Open(slot, edition, folder, c->resources_root, reason, size)) {
            // The message names the option and its folder when its own text does not.
            if (reason && size && !strstr(reason, folder)) {
                // The suffix is appended within what remains of the buffer; a reason that already
                // fills it stays as it is.
                const size_t used = strlen(reason);
                snprintf(reason + used, size - used, " (%s %s)", vek95 ? "--vek95-data" : "--vek98-data", folder);
            }
            return false;
        }
        *present = true;
        (vek95 ? c->vek95_from_command_line : c->vek98_from_command_line) = true;
        return true;
    }
    const VekConfigSettings* s = &c->config->live;
    const char* saved = vek95 ? s->vek95_path : s->vek98_path;
    // Having no saved path is not a failure. The edition just stays absent, and
    // installations_suffice decides whether that matters.
    if (!saved[0]) return true;
    char why[VEK_SETUP_ERROR_MAX];
    why[0] = '\0';
    if (VekInstallation_Open(slot, edition, saved, c->resources_root, why, sizeof(why))) {
        *present = true;
    } else {
        Nimbra_LogWarn("vek.config", "saved %s installation is invalid: %s", edition_name(edition), why);
        // Kept by edition, 0 for VEK95 and 1 for VEK98, so that VekSetup_DescribeNeed can quote it
        // in the dialog. The function still returns true, because the user can pick another folder
        // there.
        put(c->saved_failure[vek95 ? 0 : 1], sizeof(c->saved_failure[0]), why);
    }
    return true;
}

// The dialog's row of an edition, as the user sees it.
const char* edition_row(int32_t edition) { return edition == VEK_EDITION_VEK98 ? "Vekstrike 1998" : "Vekstrike CD 1995"; }

// Shows the path that was really opened, which may come from the command line. Failing that it
// shows the saved one, so a path that could not be opened is still visible to the user.
void fill_fields(VekSetupContext* c)
{
    const VekConfigSettings* s = &c->config->live;
    put(c->vek95_text, sizeof(c->vek95_text), c->set->vek95_present ? c->set->vek95.path : s->vek95_path);
    put(c->vek98_text, sizeof(c->vek98_text), c->set->vek98_present ? c->set->vek98.path : s->vek98_path);
    put(c->sc55_text, sizeof(c->sc55_text), s->sc55_rom_directory);
}

void open_sc55_picker(VekSetupContext* c)
{
    // An installation held from an earlier check must not outlive its picker session, since this
    // one delivers only a folder name.
    VekInstallation_Close(&c->picked);
    // VekSetup_TakePick reads the kind to decide where the accepted path goes, so it has to be set
    // before the picker can deliver one.
    c->picker_kind = VEK_SETUP_PICK_SC55;
    NimbraUiFilePickerOptions o{};
    o.mode = NIMBRA_UI_FILE_PICKER_PICK_FOLDER;
    o.title = "SELECT SC-55 ROM DIRECTORY";
    o.prompt = g_sc55_folder_prompt;
    o.accept_label = "Use This Folder";
    o.cancel_label = "Cancel";
    o.initial_path = c->sc55_text[0] ? c->sc55_text : nullptr;
    o.accept_check = VekSetup_AcceptSc55;
    o.user_data = c;
    char why[NIMBRA_UI_FILE_PICKER_ERROR_MAX];
    why[0] = '\0';
    if (!NimbraUiFilePicker_Open(c->picker, &o, why, sizeof(why))) set_error(c, why);
}

// Two columns: the preset's settings against their names.
void draw_preset_settings(VekSetupContext* c, NimbraUi* ui)
{
    const VekSetupPreset* p = VekSetup_Preset(c->preset);
    // Stays a dash when no preset is selected, as do the two edition rows below.
    const char* music = "-";
    if (p) {
        // For a preset without CD music, the SC-55 wording depends on the same test by which
        // VekSetup_Continue switches the back end.
        if (p->music_source == VEK_MUSIC_VEK98_CD)
            music = "CD Music";
        else if (c->sc55_text[0] && sc55_available())
            music = "Ozmel / SC-55 Stand-in";
        else
            music = "Ozmel / OPL3";
    }
    NimbraUi_BeginColumns(ui, 2, nullptr);
    NimbraUi_Label(ui, "Cutscenes and Menus");
    NimbraUi_Label(ui, "Flight Engine");
    NimbraUi_Label(ui, "Music");
    NimbraUi_NextColumn(ui);
    NimbraUi_Label(ui, p ? edition_name(p->frontend_edition) : "-");
    NimbraUi_Label(ui, p ? edition_name(p->flight_edition) : "-");
    NimbraUi_Label(ui, music);
    NimbraUi_EndColumns(ui);
}

// Also runs for a dialog that was never opened, and twice when a button ends it: once before the
// pilot import and once at the common exit. Clearing the pointer keeps the second call from
// destroying the same picker again.
void close_dialog(VekSetupContext* c)
{
    VekInstallation_Close(&c->picked);
    NimbraUiFilePicker_Destroy(c->picker);
    c->picker = nullptr;
}

// Writes the reason and returns VEK_SETUP_FAILED, so a caller can return or assign the result
// directly. The format must take exactly one string; text built at run time goes in as that
// argument, where percent signs do no harm.
int32_t fail(char* reason, size_t size, const char* format, const char* text)
{
    if (reason && size) snprintf(reason, size, format, text);
    return VEK_SETUP_FAILED;
}

// True when the file name is "<at most 8 characters>.qrd" (any case) without a folder.
bool pilot_name(const char* name)
{
    if (strchr(name, '/') || strchr(name, '\\')) return false;
    // The last dot counts: "ACE.QRD" has it at 3 and passes, while "LONGNAME1.qrd" has it at 9 and
    // is refused. The length of 4 includes the dot. The casts are needed because tolower is
    // undefined for negative char values.
    const char* dot = strrchr(name, '.');
    if (!dot || dot - name > 8) return false;
    return strlen(dot) == 4 && tolower((unsigned char)dot[1]) == 'q' && tolower((unsigned char)dot[2]) == 'r' &&
           tolower((unsigned char)dot[3]) == 'd';
}

int32_t import_entry(void* user, const NimbraVfsGlobEntry* entry)
{
    // VekSetup_ImportPilot returns true on each of its paths, so a file that is skipped or fails
    // gives the enumeration the same answer as one that was copied.
    return VekSetup_ImportPilot((VekPilotImport*)user, entry) ? 1 : 0;
}

} // namespace

const VekSetupPreset* VekSetup_Preset(int32_t index)
{
    // Null stands for "no such preset", which includes the state before any choice; callers test
    // for it and do not check the index themselves.
    return index >= 0 && index < VEK_SETUP_PRESET_COUNT ? &kPresets[index] : nullptr;
}

bool VekSetup_PresetAvailable(const VekSetupContext* c, int32_t preset)
{
    const VekSetupPreset* p = VekSetup_Preset(preset);
    if (!c || !c->set || !p) return false;
    // Only missing needs disqualify a preset, so the VEK95 one stays available when both
    // installations are open, while "Recommended" requires both.
    return (!p->needs_vek95 || c->set->vek95_present) && (!p->needs_vek98 || c->set->vek98_present);
}

void VekSetup_RefreshPreset(VekSetupContext* c)
{
    if (!c || !c->set) return;
    // A preset the user selected is kept as long as its installations are open. Without a
    // selection it follows what is open: VEK95 alone gives the VEK95 preset, and adding VEK98
    // later moves it to "Recommended".
    const VekSetupPreset* chosen = c->preset_chosen ? VekSetup_Preset(c->preset) : nullptr;
    if (chosen && VekSetup_PresetAvailable(c, c->preset)) return;
    // A selected preset that lacks VEK95 can fall back only to VEK98 or to none.
    if (chosen && chosen->needs_vek95 && !c->set->vek95_present) {
        c->preset = c->set->vek98_present ? VEK_SETUP_PRESET_VEK98 : VEK_SETUP_PRESET_NONE;
        return;
    }
    if (c->set->vek95_present && c->set->vek98_present)
        c->preset = VEK_SETUP_PRESET_RECOMMENDED;
    else if (c->set->vek95_present)
        c->preset = VEK_SETUP_PRESET_VEK95;
    else if (c->set->vek98_present)
        c->preset = VEK_SETUP_PRESET_VEK98;
    else
        c->preset = VEK_SETUP_PRESET_NONE;
}

void VekSetup_OpenPicker(VekSetupContext* c, int32_t edition)
{
    if (!c) return;
    const bool vek95 = edition != VEK_EDITION_VEK98;
    // The kind is also passed on as an edition below, so these two picker kinds must have the same
    // values as the editions.
    c->picker_kind = vek95 ? VEK_SETUP_PICK_VEK95 : VEK_SETUP_PICK_VEK98;
    // Releases what an earlier check opened but VekSetup_TakePick did not collect.
    VekInstallation_Close(&c->picked);
    char title[64], prompt[128];
    snprintf(title, sizeof(title), "SELECT %s INSTALLATION", edition_name(c->picker_kind));
    snprintf(prompt, sizeof(prompt), "Select the complete original %s installation folder.",
             edition_title(c->picker_kind));
    const VekInstallation* current = VekInstallation_Get(c->set, c->picker_kind);
    NimbraUiFilePickerOptions o{};
    o.mode = NIMBRA_UI_FILE_PICKER_PICK_FOLDER;
    o.title = title;
    o.prompt = prompt;
    o.accept_label = "Use This Folder";
    o.cancel_label = "Cancel";
    // An installation that is a disc image starts the picker in the image's folder.
    char start[VEK_INSTALLATION_PATH_MAX];
    start[0] = '\0';
    // The path is used only if the slot really holds this edition; otherwise the picker gets no
    // starting folder.
    if (current && current->edition == c->picker_kind) {
        put(start, sizeof(start), current->path);
        NimbraPathInfo info{};
        // For an image at "/games/disc.iso" the text is cut to "/games". For "/disc.iso" the slash
        // is the first character, and cutting there would leave an empty string, so the path stays
        // whole.
        char* slash = strrchr(start, '/');
        if (Nimbra_GetPathInfo(start, &info) && info.type == NIMBRA_PATH_FILE && slash && slash != start) *slash = '\0';
    }
    o.initial_path = start[0] ? start : nullptr;
    o.filters = &kDiscImages;
    o.filter_count = 1;
    o.accept_check = VekSetup_AcceptInstallation;
    o.user_data = c;
    char why[NIMBRA_UI_FILE_PICKER_ERROR_MAX];
    why[0] = '\0';
    if (!NimbraUiFilePicker_Open(c->picker, &o, why, sizeof(why))) set_error(c, why);
}

bool VekSetup_AcceptInstallation(const char* path, void* context, char* reason, size_t size)
{
    VekSetupContext* c = (VekSetupContext*)context;
    if (!c) {
        put(reason, size, "Invalid installation setup state: unavailable");
        return false;
    }
    // The edition wanted comes from the picker kind and not from the folder, so the kind must not
    // change while the picker is open.
    const int32_t wanted = c->picker_kind == VEK_SETUP_PICK_VEK98 ? VEK_EDITION_VEK98 : VEK_EDITION_VEK95;
    int32_t found = -1;
    // Classifying before opening allows a folder of the other edition to be refused with a message
    // naming both editions.
    if (!VekInstallation_Classify(path, &found, reason, size)) return false;
    if (found != wanted) {
        if (reason && size)
            snprintf(reason, size, "This is a %s installation; a %s installation is required.", edition_title(found),
                     edition_title(wanted));
        return false;
    }
    // The check can run more than once in a picker session, so the previous result is closed
    // before its slot is reused. The installation opened here stays in the holding slot until
    // VekSetup_TakePick collects it.
    VekInstallation_Close(&c->picked);
    return VekInstallation_Open(&c->picked, wanted, path, c->resources_root, reason, size);
}

bool VekSetup_AcceptSc55(const char* path, void*, char* reason, size_t size)
{
    // The folder becomes a configuration path, which holds fewer than 1024 characters.
    if (path && strnlen(path, VEK_SETUP_FIELD_MAX) >= VEK_SETUP_FIELD_MAX) {
        put(reason, size, "The selected folder path is too long.");
        return false;
    }
    return VekMidiResources_Sc55RomDirectoryvalidate(path, reason, size);
}

void VekSetup_TakePick(VekSetupContext* c, const char* path)
{
    if (!c || !path) return;
    // For the ROM folder only the text changes hands; it reaches the settings when the user
    // presses Continue.
    if (c->picker_kind == VEK_SETUP_PICK_SC55) {
        put(c->sc55_text, sizeof(c->sc55_text), path);
        set_error(c, "");
        return;
    }
    // An installation pick counts only if VekSetup_AcceptInstallation left an open one behind;
    // otherwise the current slot stays untouched.
    if (!c->picked.vfs) return;
    const bool vek95 = c->picker_kind == VEK_SETUP_PICK_VEK95;
    VekInstallation* slot = vek95 ? &c->set->vek95 : &c->set->vek98;
    // The old installation must be closed before the assignment overwrites its handles.
    VekInstallation_Close(slot);
    *slot = c->picked;
    // The assignment leaves two structures with the same handles. Zeroing the holding slot makes
    // the set the only owner, so a later close of picked cannot close the installation now in use.
    memset(&c->picked, 0, sizeof(c->picked));
    if (vek95) {
        c->set->vek95_present = true;
        // A folder picked by hand replaces the one from the command line, and clearing the mark
        // lets VekSetup_Continue save it.
        c->vek95_from_command_line = false;
        put(c->vek95_text, sizeof(c->vek95_text), slot->path);
    } else {
        c->set->vek98_present = true;
        c->vek98_from_command_line = false;
        put(c->vek98_text, sizeof(c->vek98_text), slot->path);
    }
    set_error(c, "");
    // What the settings still miss, if anything.
    VekSetup_DescribeNeed(c, c->notice, sizeof(c->notice));
    // Has to come after the presence flags are updated, because the choice of preset depends on
    // them.
    VekSetup_RefreshPreset(c);
}

bool VekSetup_Continue(VekSetupContext* c)
{
    if (!c || !c->config || !c->set) return false;
    // Checked here as well as by the button's enabled state, since the preset is dereferenced
    // below and must exist.
    if (!VekSetup_PresetAvailable(c, c->preset)) {
        set_error(c, "Select an available preset.");
        return false;
    }
    const VekSetupPreset* p = VekSetup_Preset(c->preset);
    VekLaunchOptions o;
    // Starting from the configured options preserves what the dialog does not show, such as the
    // sound font file.
    VekAppConfig_GetLaunchOptions(&c->config->live, &o);
    // A folder given on the command line serves only that run, so the saved path is left as it
    // was. Otherwise the open installation's path is saved, or an empty one, which drops a saved
    // path that could not be opened.
    if (!c->vek95_from_command_line)
        put(o.vek95_path, sizeof(o.vek95_path), c->set->vek95_present ? c->set->vek95.path : "");
    if (!c->vek98_from_command_line)
        put(o.vek98_path, sizeof(o.vek98_path), c->set->vek98_present ? c->set->vek98.path : "");
    o.frontend_edition = p->frontend_edition;
    o.flight_edition = p->flight_edition;
    o.music_source = p->music_source;
    // With no folder entered, both the stored directory and the back end stay as configured. The
    // check writes its reason straight into the dialog's error text, and returning false keeps the
    // dialog open.
    if (c->sc55_text[0] && sc55_available()) {
        if (!VekMidiResources_Sc55RomDirectoryvalidate(c->sc55_text, c->error, sizeof(c->error))) return false;
        put(o.sc55_rom_directory, sizeof(o.sc55_rom_directory), c->sc55_text);
        o.midi_backend = VEK_MIDI_SC55;
    }
    char message[VEK_CONFIG_MESSAGE_SIZE];
    message[0] = '\0';
    // The file is written only if the options were accepted; either failure leaves its message in
    // the dialog.
    if (!VekAppConfig_SetLaunchOptions(c->config, &o, message, sizeof(message)) ||
        !VekAppConfig_Save(c->vfs, c->config, message, sizeof(message))) {
        set_error(c, message);
        return false;
    }
    return true;
}

void VekSetup_DescribeNeed(const VekSetupContext* c, char* out, size_t size)
{
    if (!out || size == 0) return;
    out[0] = '\0';
    if (!c || !c->config || !c->set) return;
    const VekConfigSettings* s = &c->config->live;
    const VekConfigSettings* shipped = &c->config->shipped;
    // If the settings still equal the shipped ones and no path is saved, the user has not chosen
    // anything yet, and the notice stays empty instead of complaining about a choice.
    const bool chosen_before = s->vek95_path[0] || s->vek98_path[0] ||
                               s->frontend_edition != shipped->frontend_edition ||
                               s->flight_edition != shipped->flight_edition;
    if (!chosen_before) return;
    size_t used = 0;
    const int32_t editions[] = {VEK_EDITION_VEK95, VEK_EDITION_VEK98};
    for (int32_t edition : editions) {
        const bool present = edition == VEK_EDITION_VEK98 ? c->set->vek98_present : c->set->vek95_present;
        const bool rooms = s->frontend_edition == edition, flight = s->flight_edition == edition;
        // An edition is mentioned only if it is missing and in use. The last test stops when at
        // most the terminator still fits.
        if (present || (!rooms && !flight) || used + 1 >= size) continue;
        const char* parts = rooms && flight ? "the cutscenes and menus and the flight"
                            : rooms         ? "the cutscenes and menus"
                                            : "the flight";
        const char* saved = edition == VEK_EDITION_VEK98 ? s->vek98_path : s->vek95_path;
        const char* failure = c->saved_failure[edition == VEK_EDITION_VEK98 ? 1 : 0];
        int n;
        if (!saved[0])
            n = snprintf(out + used, size - used,
                         "%sYour settings use %s for %s, but no %s installation is saved (one given with --%s-data "
                         "serves only that run).",
                         used ? " " : "", edition_name(edition), parts, edition_name(edition),
                         edition == VEK_EDITION_VEK98 ? "vek98" : "vek95");
        else
            n = snprintf(out + used, size - used,
                         "%sYour settings use %s for %s, but the saved %s installation cannot be used: %s", used ? " " : "",
                         edition_name(edition), parts, edition_name(edition), failure[0] ? failure : saved);
        if (n < 0) break;
        // snprintf returns the length the full text would have had, so used can pass the size.
        // With a buffer of 100 and a text of 150, used becomes 150, the hint below is skipped and
        // used is set back to 99. That also skips the next edition and keeps size - used from
        // wrapping around.
        used += (size_t)n;
        if (used + 1 < size)
            used += (size_t)snprintf(out + used, size - used, " Choose it in the row \"%s\", or choose another preset.",
                                     edition_row(edition));
        if (used >= size) used = size - 1;
    }
}

int32_t VekSetup_DrawDialog(VekSetupContext* c, NimbraUi* ui)
{
    if (!c || !ui) return VEK_SETUP_DIALOG_OPEN;
    int32_t outcome = VEK_SETUP_DIALOG_OPEN;
    NimbraUiWindowOptions window{};
    window.width = 920.0f;
    window.height = 940.0f;
    window.centered = 1;
    NimbraUi_BeginWindow(ui, "Welcome to Corvane", &window);
    NimbraUi_Help(ui, "Select one or both original installations. For the best experience, select both.");
    if (c->notice[0]) NimbraUi_Error(ui, c->notice);
    NimbraUi_Spacer(ui, 8.0f);
    NimbraUi_Header(ui, "Original Installations");
    // The installation fields show what was opened; a folder is chosen with Browse.
    if (VekInstallation_PathRow(ui, "Vekstrike CD 1995", c->vek95_text, sizeof(c->vek95_text),
                                NIMBRA_UI_TEXT_READ_ONLY) & NIMBRA_UI_TEXT_ACTION)
        VekSetup_OpenPicker(c, VEK_EDITION_VEK95);
    if (VekInstallation_PathRow(ui, "Vekstrike 1998", c->vek98_text, sizeof(c->vek98_text),
                                NIMBRA_UI_TEXT_READ_ONLY) & NIMBRA_UI_TEXT_ACTION)
        VekSetup_OpenPicker(c, VEK_EDITION_VEK98);

    if (sc55_available()) {
        NimbraUi_Spacer(ui, 8.0f);
        NimbraUi_Header(ui, "MIDI Music");
        NimbraUi_Help(ui, "Have ROM sets of the SC-55 stand-in synthesiser (files starting OZSCROM1)? Select their "
                          "folder to play the music with it; SC-55 ROM dumps are not used.");
        // Unlike the installation rows this one can be typed in, so its text may be unchecked
        // until VekSetup_Continue validates it.
        if (NimbraUi_InputTextWithAction(ui, "SC-55 ROM Directory", c->sc55_text, sizeof(c->sc55_text), 0,
                                         "Browse...") & NIMBRA_UI_TEXT_ACTION)
            open_sc55_picker(c);
    }

    NimbraUi_Spacer(ui, 8.0f);
    NimbraUi_Header(ui, "Preset");
    NimbraUiListItem items[VEK_SETUP_PRESET_COUNT];
    for (int32_t i = 0; i < VEK_SETUP_PRESET_COUNT; ++i)
        items[i] = {nullptr, kPresets[i].label, nullptr, VekSetup_PresetAvailable(c, i) ? 0u : (uint32_t)NIMBRA_UI_LIST_DISABLED};
    // When no preset is selected, the list is told that no row is.
    size_t selected = c->preset < VEK_SETUP_PRESET_COUNT ? (size_t)c->preset : NIMBRA_UI_LIST_NONE;
    if ((NimbraUi_ListBox(ui, "First-launch preset", items, VEK_SETUP_PRESET_COUNT, &selected, 120.0f) &
         NIMBRA_UI_LIST_CHANGED) &&
        selected < VEK_SETUP_PRESET_COUNT) {
        c->preset = (int32_t)selected;
        // From now on VekSetup_RefreshPreset keeps this row while its installations are open,
        // instead of following the default.
        c->preset_chosen = true;
    }

    NimbraUi_Header(ui, "Preset Settings");
    draw_preset_settings(c, ui);

    if (c->error[0]) NimbraUi_Error(ui, c->error);
    NimbraUi_Separator(ui);
    NimbraUi_BeginColumns(ui, 2, nullptr);
    const bool quit = NimbraUi_Button(ui, "Quit") != 0;
    NimbraUi_NextColumn(ui);
    const bool go = NimbraUi_ButtonEnabled(ui, "Continue", VekSetup_PresetAvailable(c, c->preset) ? 1 : 0) != 0;
    NimbraUi_EndColumns(ui);
    // Quit wins over Continue. When VekSetup_Continue fails, the outcome stays open and its error
    // text appears on the next frame, because the error line has already been drawn.
    if (quit)
        outcome = VEK_SETUP_DIALOG_QUIT;
    else if (go && VekSetup_Continue(c))
        outcome = VEK_SETUP_DIALOG_ACCEPTED;
    NimbraUi_EndWindow(ui);

    char path[NIMBRA_UI_FILE_PICKER_PATH_MAX];
    char why[NIMBRA_UI_FILE_PICKER_ERROR_MAX];
    path[0] = why[0] = '\0';
    // The picker is drawn after the dialog's window has ended, so a path accepted here shows up in
    // the rows on the next frame.
    const int32_t picked =
        c->picker ? NimbraUiFilePicker_Draw(c->picker, ui, path, sizeof(path), why, sizeof(why)) : 0;
    if (picked == NIMBRA_UI_FILE_PICKER_ACCEPTED)
        VekSetup_TakePick(c, path);
    else if (picked == NIMBRA_UI_FILE_PICKER_INVALID)
        set_error(c, why);
    return outcome;
}

int32_t VekSetup_ResolveInstallations(VekUi* ui, NimbraVfs* vfs, VekAppConfig* config, const char* vek95_folder,
                                      const char* vek98_folder, VekInstallationSet* set, char* reason, size_t size)
{
    if (!ui || !VekUi_Context(ui) || !vfs || !config || !set)
        return fail(reason, size, "Invalid installation setup state: %s", "unavailable");
    // Zeroed memory matters: the texts, the error, the command-line marks and the holding slot
    // must start out empty, as the code reads them before anything else sets them.
    VekSetupContext* c = (VekSetupContext*)calloc(1, sizeof(VekSetupContext));
    if (!c) return fail(reason, size, "Invalid installation setup state: %s", "out of memory");
    // The slots are about to be filled, so whatever the caller's set still holds is closed first.
    VekInstallation_SetClose(set);
    c->vfs = vfs;
    c->config = config;
    c->set = set;
    c->ui = ui;
    c->resources_root = Nimbra_ResourceRoot();
    c->preset = VEK_SETUP_PRESET_NONE;

    int32_t result = VEK_SETUP_CONTINUE;
    // Only a bad command-line folder ends up here, with the reason already written. If the VEK95
    // one fails, VEK98 is not tried.
    if (!open_edition(c, VEK_EDITION_VEK95, vek95_folder, reason, size) ||
        !open_edition(c, VEK_EDITION_VEK98, vek98_folder, reason, size)) {
        result = VEK_SETUP_FAILED;
    } else {
        fill_fields(c);
        if (installations_suffice(&config->live, set)) {
            // No picker exists yet, so freeing the context is enough; the open installations stay
            // with the caller.
            free(c);
            return VEK_SETUP_CONTINUE;
        }
        VekSetup_DescribeNeed(c, c->notice, sizeof(c->notice));
        if (c->notice[0]) Nimbra_LogInfo("vek.setup", "the installation dialog opens: %s", c->notice);
        c->picker = NimbraUiFilePicker_Create();
        if (!c->picker) {
            result = fail(reason, size, "Could not create the installation folder picker: %s", "out of memory");
        } else {
            VekSetup_RefreshPreset(c);
            // A negative value means "still open" and keeps the loop below running, so the
            // VEK_SETUP_ result codes must not be negative.
            result = -1;
        }
    }

    NimbraUi* context = VekUi_Context(ui);
    while (result < 0) {
        // A quit request that comes with a fatal error is not treated as the user's wish to quit;
        // it falls through to the failure below.
        if (Nimbra_QuitRequested() && !Nimbra_FatalErrorRequested()) {
            result = VEK_SETUP_QUIT;
            break;
        }
        if (Nimbra_FatalErrorRequested()) {
            result = c->error[0] ? fail(reason, size, "%s", c->error)
                                 : fail(reason, size, "Installation setup could not continue: %s", "unknown error");
            break;
        }
        const uint64_t elapsed = Nimbra_BeginFrame();
        NimbraUiFrameInput input{};
        input.input = Nimbra_InputSnapshot();
        input.dt = (float)((double)elapsed / 1000000.0);
        NimbraUi_BeginFrame(context, &input);
        const int32_t outcome = VekSetup_DrawDialog(c, context);
        const NimbraUiFrameResult frame = NimbraUi_EndFrame(context);
        const bool drawn = NimbraUi_Submit(context) != 0;
        // Presenting is skipped when submitting failed. Either failure ends the dialog, but it is
        // reported as a quit if the program was already being closed.
        const bool presented = drawn && Nimbra_Present() != 0;
        if (!presented) {
            result = Nimbra_QuitRequested() && !Nimbra_FatalErrorRequested()
                         ? VEK_SETUP_QUIT
                         : fail(reason, size, "Could not render the installation setup dialog: %s", "renderer failure");
            break;
        }
        // The frame in which the button was pressed is still submitted and presented before the
        // outcome is acted on.
        if (outcome != VEK_SETUP_DIALOG_OPEN) {
            // A quit request arriving in the same frame takes precedence over the outcome. If
            // Continue had succeeded, its settings are already saved; only the pilot import is
            // skipped.
            if (Nimbra_QuitRequested() && !Nimbra_FatalErrorRequested()) {
                result = VEK_SETUP_QUIT;
                break;
            }
            close_dialog(c);
            if (outcome == VEK_SETUP_DIALOG_QUIT) {
                result = VEK_SETUP_QUIT;
            } else {
                // Runs with the settings just accepted, because the menu edition decides whose
                // pilots come first.
                VekSetup_ImportPilots(vfs, config, set);
                result = VEK_SETUP_CONTINUE;
            }
            break;
        }
        if (frame.close_requested) result = VEK_SETUP_QUIT;
    }

    close_dialog(c);
    // The caller receives open installations only together with VEK_SETUP_CONTINUE; on quitting or
    // failure the set is closed here.
    if (result != VEK_SETUP_CONTINUE) VekInstallation_SetClose(set);
    free(c);
    return result;
}

void VekSetup_ImportPilots(NimbraVfs* vfs, VekAppConfig* config, VekInstallationSet* set)
{
    if (!vfs || !config || !set) return;
    VekPilotImport import{};
    import.vfs = vfs;
    // The installation of the menu edition goes first. Existing names are skipped, so if both hold
    // ACE.QRD and the menus use VEK98, the VEK98 file is copied and the VEK95 one is counted as
    // skipped.
    const int32_t first = config->live.frontend_edition == VEK_EDITION_VEK98 ? VEK_EDITION_VEK98 : VEK_EDITION_VEK95;
    const int32_t order[2] = {first, first == VEK_EDITION_VEK98 ? VEK_EDITION_VEK95 : VEK_EDITION_VEK98};
    for (int32_t edition : order) {
        const bool present = edition == VEK_EDITION_VEK98 ? set->vek98_present : set->vek95_present;
        if (present) VekSetup_ImportPilotsFrom(&import, edition == VEK_EDITION_VEK98 ? &set->vek98 : &set->vek95);
    }
    Nimbra_LogInfo("vek.setup", "pilot preset import: %zu copied, %zu skipped, %zu failed", import.copied,
                   import.skipped, import.failed);
}

void VekSetup_ImportPilotsFrom(VekPilotImport* import, const VekInstallation* installation)
{
    if (!import || !installation || !installation->vfs) return;
    import->source = installation;
    for (const char* folder : kPilotFolders) {
        // An absent folder is normal and does not count as a failure.
        NimbraVfsStat st{};
        if (!NimbraVfs_Stat(installation->vfs, 0, folder, &st) || !st.exists || !st.is_directory) continue;
        import->folder = folder;
        // A failed enumeration adds one to the failures, whatever the number of files it did not
        // reach. Files already copied stay, and the next folder is still tried.
        if (!NimbraVfs_Glob(installation->vfs, 0, folder, "*.qrd", NIMBRA_GLOB_FILES | NIMBRA_GLOB_CASE_INSENSITIVE,
                            import_entry, import)) {
            Nimbra_LogWarn("vek.setup", "could not enumerate pilot presets in %s/%s", installation->path, folder);
            ++import->failed;
        }
    }
}

bool VekSetup_ImportPilot(VekPilotImport* import, const NimbraVfsGlobEntry* entry)
{
    if (!import || !entry || !entry->name || !import->source || !import->folder) return true;
    // Only files of exactly the expected size and name form are taken; the rest count as skipped,
    // not as failed.
    if (entry->is_directory || entry->size != VEK_PILOT_FILE_SIZE || !pilot_name(entry->name)) {
        ++import->skipped;
        return true;
    }
    // The name check allows 8 characters plus the extension, so at most 12 and a terminator arrive
    // here.
    char name[16];
    snprintf(name, sizeof(name), "%s", entry->name);
    // Upper case is used for the target only, so the existence test and the write agree on one
    // spelling. The source path below keeps the entry's own spelling, because that is how the
    // installation lists it.
    for (char* p = name; *p; ++p) *p = (char)toupper((unsigned char)*p);
    // A pilot the user already has is not overwritten, which also makes a repeated import
    // harmless.
    if (strcmp(name, "__TEMP__.QRD") == 0 || NimbraVfs_Exists(import->vfs, kUserRoot, name)) {
        ++import->skipped;
        return true;
    }
    char source[64];
    const int n = strcmp(import->folder, ".") == 0 ? snprintf(source, sizeof(source), "%s", entry->name)
                                                    : snprintf(source, sizeof(source), "%s/%s", import->folder, entry->name);
    // n is the length before any cutting, so this detects a path that did not fit: "SUPPORT/" with
    // a 12-character name needs 20 characters.
    if (n < 0 || n >= VEK_PILOT_SOURCE_PATH_MAX) {
        ++import->failed;
        return true;
    }
    void* data = nullptr;
    size_t size = 0;
    // The size is compared again after reading, since the earlier test relied on the directory
    // entry and not on the bytes received.
    if (!NimbraVfs_ReadAll(import->source->vfs, 0, source, VEK_PILOT_FILE_SIZE, &data, &size) ||
        size != VEK_PILOT_FILE_SIZE) {
        free(data);
        Nimbra_LogWarn("vek.setup", "could not read pilot preset %s from %s", source, import->source->path);
        ++import->failed;
        return true;
    }
    const bool written = NimbraVfs_WriteAllAtomic(import->vfs, kUserRoot, name, data, size);
    // Freed before the result is tested, so the failure path below needs no cleanup of its own.
    free(data);
    if (!written) {
        Nimbra_LogWarn("vek.setup", "could not import pilot preset %s from %s", source, import->source->path);
        ++import->failed;
        return true;
    }
    ++import->copied;
    return true;
}
