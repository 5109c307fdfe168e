// Installations of the game's two editions. An installation is given as a folder, as
// a disc image file (a raw ISO 9660 image, or a ".cue" or ".ins" descriptor naming
// one), or as a folder holding a disc image named "game.ins", "game.gog" or
// "game.fil" (looked for in that order). Each installation gets its own file system:
// root 0 the installation, resolved ignoring case, root 3 the shipped resources when
// given. Completeness is decided by required entries; the edition by a signature of
// five VEK98 entries, all or none. A VEK98 installation must also hold every model
// file the shipped VEK98 models list names.
//
// Every check writes a one-line reason for the user into the caller's buffer (when
// given) and logs nothing: the caller decides whether it is fatal, a warning or shown
// in a dialog. Main thread only.
#pragma once

#include "app/vek_edition.h"

#include <cstddef>
#include <cstdint>

struct NimbraUi;
struct NimbraVfs;

enum : int32_t {
    // Size of an installation path buffer; a path holds at most 1023 characters.
    VEK_INSTALLATION_PATH_MAX = 1024,
    VEK_INSTALLATION_SIGNATURE_ENTRIES = 5,
};

// An open installation. A zeroed record is an empty slot. A slot may be moved by
// copying the record and zeroing the source; it owns its file system.
struct VekInstallation {
    int32_t edition;                      // VEK_EDITION_*
    char path[VEK_INSTALLATION_PATH_MAX]; // as given
    NimbraVfs* vfs;                       // null for an empty slot
};

// The installations of a run, one slot per edition; zeroed at start.
struct VekInstallationSet {
    VekInstallation vek95;
    VekInstallation vek98;
    bool vek95_present;
    bool vek98_present;
};

// A file system for a candidate path: root 0 the folder, the disc image, or the
// disc image a folder holds; root 3 the resources root (null: none given). A path
// the platform cannot examine, or that is neither a file nor a folder, still gives a
// file system (the validation then finds nothing in it). Null with a reason when the
// file system cannot be made, a disc image path is too long, or the image cannot be
// mounted; nothing made on the way is left behind. Release the result with
// VekInstallation_DestroyVfs.
NimbraVfs* VekInstallation_CandidateVfs(const char* path, const char* resources_root, char* reason,
                                        size_t reason_size);
void VekInstallation_DestroyVfs(NimbraVfs* vfs);
// File systems made by VekInstallation_CandidateVfs and not yet destroyed (tests,
// diagnostics).
int32_t VekInstallation_LiveVfsCount(void);

// The required entries, in order; a picked RESOURCE folder gets a hint to select its
// parent instead.
bool VekInstallation_ValidateCommon(NimbraVfs* vfs, char* reason, size_t reason_size);
// How many of the five VEK98 signature entries root 0 holds.
int32_t VekInstallation_SignatureCount(NimbraVfs* vfs);
// Opens the path without resources, validates it and reports its edition by the
// signature (none VEK95, all five VEK98, anything between refused). Nothing stays
// open.
bool VekInstallation_Classify(const char* path, int32_t* edition, char* reason, size_t reason_size);
// Opens the path as an installation of that edition into the slot (which must be
// zeroed or hold an installation; that one is closed first). The VEK98 models list is
// read from the resources root. On failure the slot is left empty.
bool VekInstallation_Open(VekInstallation* slot, int32_t edition, const char* path, const char* resources_root,
                          char* reason, size_t reason_size);
// Destroys the slot's file system and zeroes it; null and empty slots are accepted.
void VekInstallation_Close(VekInstallation* slot);
// Closes both slots and clears the present flags.
void VekInstallation_SetClose(VekInstallationSet* set);
// Edition 1 gives the VEK98 slot when VEK98 is present; any other edition the VEK95
// slot when VEK95 is present; otherwise null.
VekInstallation* VekInstallation_Get(VekInstallationSet* set, int32_t edition);

// One dialog row: a path text field with a "Browse..." action button. Returns the
// text field's event bits (NIMBRA_UI_TEXT_CHANGED, NIMBRA_UI_TEXT_ACTION when Browse
// was pressed).
int VekInstallation_PathRow(NimbraUi* ui, const char* label, char* path_text, size_t capacity, uint32_t flags);
