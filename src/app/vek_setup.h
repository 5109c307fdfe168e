// First-launch setup: opens the installations given on the command line or saved in
// the configuration and, when the configured editions need an installation that is
// not available, shows the first-launch dialog. There the user picks the VEK95 and
// VEK98 installation folders (and, when the SC-55 back end exists, a ROM folder),
// chooses one of three presets, and continues or quits. On continue the choice is
// saved in the user configuration and the pilot files found in the installations
// are copied into user storage. Main thread only; messages go to "vek.config" and
// "vek.setup".
#pragma once

#include "app/vek_installation.h"

#include <cstddef>
#include <cstdint>

struct NimbraUi;
struct NimbraUiFilePicker;
struct NimbraVfs;
struct NimbraVfsGlobEntry;
struct VekAppConfig;
struct VekUi;

enum : int32_t {
    // Results of VekSetup_ResolveInstallations.
    VEK_SETUP_CONTINUE = 0,
    VEK_SETUP_QUIT = 1,
    VEK_SETUP_FAILED = 2,

    // Presets, in list order; VEK_SETUP_PRESET_NONE means none.
    VEK_SETUP_PRESET_RECOMMENDED = 0,
    VEK_SETUP_PRESET_VEK95 = 1,
    VEK_SETUP_PRESET_VEK98 = 2,
    VEK_SETUP_PRESET_NONE = 3,
    VEK_SETUP_PRESET_COUNT = 3,

    // Which picker is open.
    VEK_SETUP_PICK_VEK95 = 0,
    VEK_SETUP_PICK_VEK98 = 1,
    VEK_SETUP_PICK_SC55 = 2,

    VEK_SETUP_FIELD_MAX = 1024,
    VEK_SETUP_ERROR_MAX = 768,

    // A pilot file: exactly this many bytes, an 8.3 name with the extension "qrd".
    VEK_PILOT_FILE_SIZE = 3856,
    // Source paths of pilot files are shorter than this.
    VEK_PILOT_SOURCE_PATH_MAX = 32,
};

struct VekSetupPreset {
    const char* label;
    int32_t frontend_edition;  // VEK_EDITION_*
    int32_t flight_edition;    // VEK_EDITION_*
    int32_t music_source;      // 0 music engine, 1 VEK98 CD tracks
    bool needs_vek95;
    bool needs_vek98;
};

// The preset of an index below VEK_SETUP_PRESET_COUNT, else null.
const VekSetupPreset* VekSetup_Preset(int32_t index);

// What one VekSetup_ResolveInstallations call works with.
struct VekSetupContext {
    NimbraVfs* vfs;  // the application's file system (user storage on root 1)
    VekAppConfig* config;
    VekInstallationSet* set;
    VekUi* ui;
    NimbraUiFilePicker* picker;
    const char* resources_root;  // given to every installation's file system
    // Opened by the picker's accept check, moved into the set when the pick is taken.
    VekInstallation picked;
    int32_t picker_kind;  // VEK_SETUP_PICK_*
    int32_t preset;       // VEK_SETUP_PRESET_*
    bool preset_chosen;   // the user selected it
    bool vek95_from_command_line;
    bool vek98_from_command_line;
    char vek95_text[VEK_SETUP_FIELD_MAX];
    char vek98_text[VEK_SETUP_FIELD_MAX];
    char sc55_text[VEK_SETUP_FIELD_MAX];
    char error[VEK_SETUP_ERROR_MAX];  // shown when not empty
    // Why the saved installation of each edition (VEK_EDITION_*) could not be opened;
    // empty when none was saved or it opened.
    char saved_failure[2][VEK_SETUP_ERROR_MAX];
    // Why the dialog is shown (VekSetup_DescribeNeed), under its welcome; empty on a
    // first launch.
    char notice[VEK_SETUP_ERROR_MAX];
};

// Copies pilot files from one installation into user storage.
struct VekPilotImport {
    NimbraVfs* vfs;                // the application's file system (root 1 written)
    const VekInstallation* source;
    const char* folder;            // "SUPPORT" or "."
    size_t copied;
    size_t skipped;
    size_t failed;
};

// Opens the command-line or saved installations into `set` and shows the dialog when
// the configured editions need one that is missing. VEK_SETUP_CONTINUE leaves the set
// open for the run; every other result closes it. VEK_SETUP_FAILED writes the reason.
int32_t VekSetup_ResolveInstallations(VekUi* ui, NimbraVfs* vfs, VekAppConfig* config, const char* vek95_folder,
                                      const char* vek98_folder, VekInstallationSet* set, char* reason,
                                      size_t size);

// Why the configured editions need the dialog, for a user who chose them before: for
// each edition the settings use (frontend or flight) whose installation is not there,
// which parts use it and whether no installation of it is saved (one given on the
// command line serves only that run) or the saved one cannot be used (with the
// reason), and what to do. Empty when nothing was chosen yet (no installation saved
// and the shipped editions), as on a first launch.
void VekSetup_DescribeNeed(const VekSetupContext* context, char* out, size_t size);
// Whether a preset's installations are present.
bool VekSetup_PresetAvailable(const VekSetupContext* context, int32_t preset);
// A preset the user chose stays while its installations are present; otherwise the
// default for the installations present.
void VekSetup_RefreshPreset(VekSetupContext* context);
// Opens the folder picker for an installation of that edition; a failure becomes the
// error text.
void VekSetup_OpenPicker(VekSetupContext* context, int32_t edition);
// The picker's accept checks (the context as `context`): the installation must be of
// the edition being picked and open into the picked slot; the SC-55 folder must hold
// a ROM set.
bool VekSetup_AcceptInstallation(const char* path, void* context, char* reason, size_t size);
bool VekSetup_AcceptSc55(const char* path, void* context, char* reason, size_t size);

// One frame of the dialog, between the UI frame's begin and end: the window and the
// picker. Returns VEK_SETUP_DIALOG_*.
enum : int32_t {
    VEK_SETUP_DIALOG_OPEN = 0,
    VEK_SETUP_DIALOG_QUIT = 1,      // Quit pressed
    VEK_SETUP_DIALOG_ACCEPTED = 2,  // Continue pressed and the choice saved
};
int32_t VekSetup_DrawDialog(VekSetupContext* context, NimbraUi* ui);
// What "Continue" does: writes the preset's launch options and the picked paths into
// the configuration and saves it. False with the error text set.
bool VekSetup_Continue(VekSetupContext* context);
// Takes the picker's accepted path: an SC-55 folder fills its field; an installation
// opened into the picked slot replaces that edition's slot in the set.
void VekSetup_TakePick(VekSetupContext* context, const char* path);

// Copies the pilot files of both installations into user storage, the configured
// frontend edition's first, and logs the counts.
void VekSetup_ImportPilots(NimbraVfs* vfs, VekAppConfig* config, VekInstallationSet* set);
// The pilot files of one installation ("SUPPORT", then its top folder).
void VekSetup_ImportPilotsFrom(VekPilotImport* import, const VekInstallation* installation);
// One listed file of `import->folder`; always true (the listing goes on).
bool VekSetup_ImportPilot(VekPilotImport* import, const NimbraVfsGlobEntry* entry);
