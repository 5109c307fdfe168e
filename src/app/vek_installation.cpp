/*
 * Opens a folder or disc image as one of the game's two editions, or refuses it with a one-line
 * reason for the user. A path is first turned into a candidate file system; the required entries
 * are then looked up on root 0, and the number of signature entries found there decides the
 * edition. Classify drops the file system once it has the answer, while Open hands it to the
 * caller's slot, which owns it until closed. Creation and destruction each go through one function
 * here, which keeps the shared count of live file systems right.
 */
#include "app/vek_installation.h"

#include "assets/vek_flight_assets.h"
#include "platform/nimbra_fs.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_vfs.h"
#include "ui/nimbra_ui_text_input.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Looked up in this order, and the first one absent is the one named to the user.
const char* const kRequiredEntries[] = {
    "STRINGS.DAT", "RESOURCE", "RESOURCE/TITLE.RXA", "RESOURCE/MAINMENU.RXA", "MISSION", "RES320", "CP320",
};

// Classify and Open compare the number found with the constant that sizes this array, so a change
// of the list needs the constant changed too. With fewer names than the constant, the last
// elements would be null and would still be looked up.
const char* const kSignatureEntries[VEK_INSTALLATION_SIGNATURE_ENTRIES] = {
    "RESOURCE/MM640.RXA", "RESOURCE/BRIEF640.RXA", "RESOURCE/REG640.RXA", "RESOURCE/TRAIN640.RXA", "IVFILES",
};

// Disc images a folder may hold, in order of preference.
const char* const kDiscImageNames[] = {"game.ins", "game.gog", "game.fil"};

// Longest platform error text quoted in a reason: one that names a path of the
// longest length with its cause ("can't stat '<path>': <cause>") is quoted whole.
enum { kPlatformErrorMax = VEK_INSTALLATION_PATH_MAX + 511 };

// Goes up only when a creation succeeds and down only when a non-null file system is destroyed. It
// is a plain integer without locking, so it relies on the main thread rule.
int32_t s_live_vfs;

// The attribute lets the compiler check each call's arguments against its format: parameter 3 is
// the format and the arguments start at 4. Both numbers must follow a change of the parameter
// list.
void set_reason(char* reason, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void set_reason(char* reason, size_t size, const char* format, ...)
{
    // A caller that wants no text passes null or size 0. Otherwise vsnprintf cuts a long reason to
    // size - 1 characters and terminates it.
    if (!reason || size == 0) return;
    va_list args;
    va_start(args, format);
    vsnprintf(reason, size, format, args);
    va_end(args);
}

// Passing null for %s is undefined, so a path that may be null goes through here before it is
// quoted.
const char* text_or_empty(const char* text) { return text ? text : ""; }

// Leaves room for the terminator: 1023 characters pass, 1024 do not. Open copies the path into a
// slot field of the same size, so an accepted path is stored whole.
bool path_fits(const char* path) { return path && path[0] && strlen(path) < VEK_INSTALLATION_PATH_MAX; }

// The user roots of an installation's file system are the program's own (already
// swept of stale temporaries at start), so opening a candidate never creates or
// sweeps any other folder.
NimbraVfsDesc candidate_desc(const char* path, const char* resources_root)
{
    // The description only borrows its strings, so they must stay valid until the creation that
    // uses it is done.
    NimbraVfsDesc desc{};
    desc.asset_root = path;
    desc.resource_root = resources_root;
    const NimbraVfs* program = Nimbra_GetVfs();
    const char* user = NimbraVfs_RootPath(program, 1);
    const char* second = NimbraVfs_RootPath(program, 2);
    // An empty root path leaves the field at its zero value instead of pointing it at an empty
    // string.
    if (user[0]) desc.user_root = user;
    if (second[0]) desc.second_user_root = second;
    return desc;
}

NimbraVfs* create_vfs(const char* path, const char* resources_root)
{
    NimbraVfsDesc desc = candidate_desc(path, resources_root);
    NimbraVfs* vfs = NimbraVfs_Create(&desc);
    if (vfs) ++s_live_vfs;
    return vfs;
}

// Listing a folder stops at its first entry: only whether it can be listed counts.
int stop_listing(void*, const char*, const char*) { return 0; }

NimbraVfs* fail_candidate(NimbraVfs* vfs)
{
    // Gives the error exits a single statement that releases the file system through the counted
    // destroy and returns null.
    VekInstallation_DestroyVfs(vfs);
    return nullptr;
}

} // namespace

NimbraVfs* VekInstallation_CandidateVfs(const char* path, const char* resources_root, char* reason,
                                        size_t reason_size)
{
    const char* shown = text_or_empty(path);
    NimbraVfs* vfs = create_vfs(path, resources_root);
    if (!vfs) {
        set_reason(reason, reason_size, "Could not create the installation filesystem: %s.", shown);
        return nullptr;
    }
    // Set before the first lookup: the entry names here have one fixed spelling, while an
    // installation on disk may use another case.
    if (!NimbraVfs_SetRootOptions(vfs, 0, NIMBRA_VFS_CASE_INSENSITIVE)) {
        set_reason(reason, reason_size, "Could not create the installation filesystem: %s.", shown);
        return fail_candidate(vfs);
    }

    // A path that does not exist, is neither a folder nor a file, or is a folder that
    // cannot be listed is named as such: the entry checks would only call it incomplete.
    NimbraPathInfo info{};
    if (!path || !Nimbra_GetPathInfo(path, &info)) {
        // The platform's error text is copied at once, so that neither the formatting nor the
        // destroy comes between the failure and its text.
        char error[kPlatformErrorMax + 1];
        Nimbra_CopyString(error, sizeof(error), Nimbra_GetError());
        set_reason(reason, reason_size, "The installation path cannot be opened: %s.", error);
        return fail_candidate(vfs);
    }
    if (info.type == NIMBRA_PATH_DIRECTORY && !Nimbra_EnumerateDirectory(path, stop_listing, nullptr)) {
        char error[kPlatformErrorMax + 1];
        Nimbra_CopyString(error, sizeof(error), Nimbra_GetError());
        set_reason(reason, reason_size, "The installation folder cannot be read: %s.", error);
        return fail_candidate(vfs);
    }
    if (info.type != NIMBRA_PATH_DIRECTORY && info.type != NIMBRA_PATH_FILE) {
        set_reason(reason, reason_size, "The installation path is neither a folder nor a disc image: %s.", path);
        return fail_candidate(vfs);
    }
    char image[VEK_INSTALLATION_PATH_MAX] = "";
    if (info.type == NIMBRA_PATH_FILE) {
        // Callers need not have passed path_fits, so the length is checked again before the copy
        // into the fixed buffer.
        if (strlen(path) >= VEK_INSTALLATION_PATH_MAX) {
            set_reason(reason, reason_size, "The Vekstrike CD image path is too long: %s.", path);
            return fail_candidate(vfs);
        }
        Nimbra_CopyString(image, sizeof(image), path);
    } else if (info.type == NIMBRA_PATH_DIRECTORY) {
        for (const char* name : kDiscImageNames) {
            char combined[VEK_INSTALLATION_PATH_MAX];
            // snprintf returns the length the whole text would have, so a cut path is noticed. The
            // three names have 8 characters: a folder path of 1014 gives 1014 + 1 + 8 = 1023 and
            // fits, one of 1015 gives 1024 and is refused, even if the folder holds no image.
            int n = snprintf(combined, sizeof(combined), "%s/%s", path, name);
            if (n < 0 || n >= VEK_INSTALLATION_PATH_MAX) {
                set_reason(reason, reason_size, "The Vekstrike CD image path is too long: %s.", path);
                return fail_candidate(vfs);
            }
            NimbraPathInfo candidate{};
            // This asks the platform directly, so the case-insensitive option of root 0 does not
            // apply to the image names. A folder that bears an image's name is passed over.
            if (Nimbra_GetPathInfo(combined, &candidate) && candidate.type == NIMBRA_PATH_FILE) {
                Nimbra_CopyString(image, sizeof(image), combined);
                break;
            }
        }
        // Without an image the folder itself serves as root 0, as set by the description.
        if (!image[0]) return vfs;
    } else {
        return vfs;
    }

    if (!NimbraVfs_SetDiscRoot(vfs, 0, image)) {
        char error[kPlatformErrorMax + 1];
        Nimbra_CopyString(error, sizeof(error), Nimbra_GetError());
        set_reason(reason, reason_size, "Could not read the Vekstrike CD image: %s.", error);
        return fail_candidate(vfs);
    }
    return vfs;
}

void VekInstallation_DestroyVfs(NimbraVfs* vfs)
{
    // Null was never counted, so it must not lower the count either.
    if (!vfs) return;
    NimbraVfs_Destroy(vfs);
    --s_live_vfs;
}

int32_t VekInstallation_LiveVfsCount(void) { return s_live_vfs; }

bool VekInstallation_ValidateCommon(NimbraVfs* vfs, char* reason, size_t reason_size)
{
    // Has to come before the loop, which would only report STRINGS.DAT as missing. The archives
    // found directly on root 0, without the RESOURCE prefix, show that the user went one folder
    // too deep.
    if (!NimbraVfs_Exists(vfs, 0, "STRINGS.DAT") && NimbraVfs_Exists(vfs, 0, "TITLE.RXA") &&
        NimbraVfs_Exists(vfs, 0, "MAINMENU.RXA")) {
        set_reason(reason, reason_size, "This appears to be the installation's RESOURCE directory. Select its parent: %s (%s).",
                   "STRINGS.DAT is in the parent directory", NimbraVfs_RootPath(vfs, 0));
        return false;
    }
    for (const char* entry : kRequiredEntries) {
        if (!NimbraVfs_Exists(vfs, 0, entry)) {
            set_reason(reason, reason_size, "This is not a complete Vekstrike installation. Missing %s in %s.", entry,
                       NimbraVfs_RootPath(vfs, 0));
            return false;
        }
    }
    return true;
}

int32_t VekInstallation_SignatureCount(NimbraVfs* vfs)
{
    int32_t count = 0;
    for (const char* entry : kSignatureEntries) count += NimbraVfs_Exists(vfs, 0, entry) ? 1 : 0;
    return count;
}

bool VekInstallation_Classify(const char* path, int32_t* edition, char* reason, size_t reason_size)
{
    if (!path_fits(path) || !edition) {
        set_reason(reason, reason_size, "The selected installation path is invalid: %s.", text_or_empty(path));
        return false;
    }
    // The resources root is left out because both checks below look only at root 0.
    NimbraVfs* vfs = VekInstallation_CandidateVfs(path, nullptr, reason, reason_size);
    if (!vfs) return false;
    bool ok = VekInstallation_ValidateCommon(vfs, reason, reason_size);
    int32_t signature = ok ? VekInstallation_SignatureCount(vfs) : 0;
    // Destroyed before the outcome is judged, so no return below has to release it.
    VekInstallation_DestroyVfs(vfs);
    if (!ok) return false;
    // 0 entries give VEK95, 5 give VEK98 and 1 to 4 are refused. The caller's edition is written
    // only on success.
    if (signature == 0) {
        *edition = VEK_EDITION_VEK95;
    } else if (signature == VEK_INSTALLATION_SIGNATURE_ENTRIES) {
        *edition = VEK_EDITION_VEK98;
    } else {
        set_reason(reason, reason_size, "This installation has an incomplete VEK98 signature: %s.", path);
        return false;
    }
    return true;
}

namespace {

// Every model file the VEK98 models list names must be on root 0.
bool check_vek98_models(NimbraVfs* vfs, char* reason, size_t reason_size)
{
    VekFlightAssetCatalog* list = VekFlightAssets_Open(vfs, VEK_FLIGHT_CATALOG_VEK98_MODELS, reason, reason_size);
    if (!list) return false;
    bool ok = true;
    for (int32_t species = 0; species < VEK_FLIGHT_CATALOG_SPECIES && ok; ++species) {
        // A species without a row in the list is no error. The search ends at the first missing
        // file, so the reason names that one.
        const VekFlightAssetModelRow* row = VekFlightAssets_Find(list, (int16_t)species);
        if (row && !NimbraVfs_Exists(vfs, 0, row->path)) {
            set_reason(reason, reason_size, "This is not a complete Vekstrike installation. Missing %s in %s.",
                       row->path, NimbraVfs_RootPath(vfs, 0));
            ok = false;
        }
    }
    // Reached with or without a missing file. The row's path must not be used after this.
    VekFlightAssets_Close(list);
    return ok;
}

} // namespace

bool VekInstallation_Open(VekInstallation* slot, int32_t edition, const char* path, const char* resources_root,
                          char* reason, size_t reason_size)
{
    if (!slot) return false;
    // The old installation goes first, so each failure below leaves an empty slot. The path must
    // not point into this slot's own path field, which the close zeroes before it is read.
    VekInstallation_Close(slot);
    if (!path_fits(path)) {
        set_reason(reason, reason_size, "The selected installation path is invalid: %s.", text_or_empty(path));
        return false;
    }
    if (edition != VEK_EDITION_VEK95 && edition != VEK_EDITION_VEK98) {
        set_reason(reason, reason_size, "Unknown installation edition %d.", edition);
        return false;
    }
    NimbraVfs* vfs = VekInstallation_CandidateVfs(path, resources_root, reason, reason_size);
    if (!vfs) return false;
    bool ok = VekInstallation_ValidateCommon(vfs, reason, reason_size);
    const int32_t signature = ok ? VekInstallation_SignatureCount(vfs) : 0;
    // The first failing test decides the reason. Opened as VEK95, 5 signature entries mean the
    // wrong edition and 1 to 4 an incomplete one; opened as VEK98, anything below 5 is incomplete.
    // The models are checked only when all five are there.
    if (ok && edition == VEK_EDITION_VEK95 && signature == VEK_INSTALLATION_SIGNATURE_ENTRIES) {
        set_reason(reason, reason_size, "This is a VEK98 installation, not VEK95: %s.",
                   "SVGA/IVFILES content is present");
        ok = false;
    } else if (ok && edition == VEK_EDITION_VEK95 && signature > 0) {
        set_reason(reason, reason_size, "This installation has an incomplete VEK98 signature: %s.",
                   "SVGA/IVFILES content is present");
        ok = false;
    } else if (ok && edition == VEK_EDITION_VEK98 && signature < VEK_INSTALLATION_SIGNATURE_ENTRIES) {
        set_reason(reason, reason_size, "The VEK98 installation is incomplete. Missing %s.",
                   "one or more SVGA archives or IVFILES");
        ok = false;
    } else if (ok && edition == VEK_EDITION_VEK98) {
        ok = check_vek98_models(vfs, reason, reason_size);
    }
    if (!ok) {
        VekInstallation_DestroyVfs(vfs);
        return false;
    }
    // The slot is filled only once everything has passed, and from here on it owns the file
    // system. The present flags of an installation set are not touched; whoever opens a slot of a
    // set must keep them in step.
    slot->edition = edition;
    Nimbra_CopyString(slot->path, sizeof(slot->path), path);
    slot->vfs = vfs;
    return true;
}

void VekInstallation_Close(VekInstallation* slot)
{
    if (!slot) return;
    VekInstallation_DestroyVfs(slot->vfs);
    // Zeroing drops the pointer just destroyed, so closing the slot a second time does nothing
    // harmful.
    memset(slot, 0, sizeof(*slot));
}

void VekInstallation_SetClose(VekInstallationSet* set)
{
    if (!set) return;
    VekInstallation_Close(&set->vek95);
    VekInstallation_Close(&set->vek98);
    set->vek95_present = false;
    set->vek98_present = false;
}

VekInstallation* VekInstallation_Get(VekInstallationSet* set, int32_t edition)
{
    if (!set) return nullptr;
    // The flag decides, not the slot's content: an open slot whose flag is false is not handed
    // out.
    if (edition == VEK_EDITION_VEK98) return set->vek98_present ? &set->vek98 : nullptr;
    return set->vek95_present ? &set->vek95 : nullptr;
}

int VekInstallation_PathRow(NimbraUi* ui, const char* label, char* path_text, size_t capacity, uint32_t flags)
{
    return NimbraUi_InputTextWithAction(ui, label, path_text, capacity, flags, "Browse...");
}
