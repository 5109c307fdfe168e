/*
 * Lets the user browse folders in a modal window and pick a file or folder, while directory
 * reading runs on a worker thread. Navigation such as Push, Back or Go ends in request, which
 * leaves a path and a raised generation number for worker_main; the worker lists and sorts the
 * folder and publishes a listing stamped with that number. Poll, called from Draw, adopts the
 * listing and rebuilds the visible rows. The mutex guards the request, the generation, the
 * finished listing and the stop and memory flags; the rest of the picker belongs to the UI thread.
 * Open must succeed before Draw shows anything, and Draw should still be called after the picker
 * closes.
 */
#include "ui/nimbra_ui_file_picker.h"

#include "platform/nimbra_fs.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_thread.h"
#include "ui/nimbra_ui_containers.h"
#include "ui/nimbra_ui_internal.h"
#include "ui/nimbra_ui_layout.h"
#include "ui/nimbra_ui_listbox.h"
#include "ui/nimbra_ui_text_input.h"
#include "ui/nimbra_ui_values.h"
#include "ui/nimbra_ui_window.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kInvalidOptions = "Invalid file picker options.";
const char* const kOpenNoMemory = "Not enough memory to open the file picker.";
const char* const kInitialUnusable = "Could not open this folder. Choose another location.";
const char* const kLocationInvalid = "The location is invalid.";
const char* const kLocationTooLong = "The location path is too long for the picker.";
// Written by the worker into a listing's error when entries run out of memory. kResultNoMemory
// covers the harsher case where not even the listing record could be made and Poll learns of it
// through a flag.
const char* const kCollectNoMemory = "not enough memory to read this folder";
const char* const kResultNoMemory = "Not enough memory to read this folder.";
const char* const kRowsNoMemory = "Not enough memory to display this folder.";
const char* const kAcceptTooLong = "The selected path is too long for this application.";
const char* const kAcceptRejected = "The selected location was rejected.";
const char* const kDrawInvalid = "Invalid file picker draw arguments.";
const char* const kWorkerName = "nimbra-file-picker";
const char* const kLoadingText = "Loading folder contents...";
const char* const kEmptyText = "This folder is empty.";

enum { kFirstEntryCapacity = 64 };

// Blocks obtained here are released with plain free() throughout, so a replacement reallocate in a
// custom table has to return memory that free() accepts.
void* platform_reallocate(void* block, size_t size) { return realloc(block, size); }

const NimbraUiFilePickerFs s_platform_fs = {
    Nimbra_EnumerateDirectory,
    Nimbra_GetPathInfo,
    platform_reallocate,
};

// --- small helpers ----------------------------------------------------------------

void* fs_alloc(const NimbraUiFilePickerFs* fs, size_t size) { return fs->reallocate(nullptr, size ? size : 1); }

// Zeroed array through the table's allocator. The division rejects a count whose byte size would
// wrap, and a zero-sized request still yields a one-byte block, so null means failure alone.
void* fs_calloc(const NimbraUiFilePickerFs* fs, size_t count, size_t size)
{
    if (size && count > (size_t)-1 / size) return nullptr;
    void* block = fs_alloc(fs, count * size);
    if (block) memset(block, 0, count * size != 0 ? count * size : 1);
    return block;
}

// Copies exactly `length` bytes without looking for a terminator, so `text` must hold that many.
// path_parent uses this to cut a prefix out of a longer path.
char* fs_strndup(const NimbraUiFilePickerFs* fs, const char* text, size_t length)
{
    char* copy = (char*)fs_alloc(fs, length + 1);
    if (!copy) return nullptr;
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

char* fs_strdup(const NimbraUiFilePickerFs* fs, const char* text) { return fs_strndup(fs, text, strlen(text)); }

void set_error(NimbraUiFilePicker* picker, const char* text)
{
    Nimbra_CopyString(picker->error, sizeof(picker->error), text);
}

int ascii_lower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// Folds A to Z and leaves other bytes as they are, compared as unsigned values. The loop ends at
// the first difference or at a shared terminator, so "README" and "readme" give 0.
int ascii_casecmp(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        int ca = ascii_lower((unsigned char)*a);
        int cb = ascii_lower((unsigned char)*b);
        if (ca != cb || ca == 0) return ca - cb;
    }
}

// 64-bit FNV-1a hash over the path's bytes. The id depends on the path alone, so the same entry
// gets the same id in a later listing and its selection can be restored.
uint64_t path_id(const char* path)
{
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char* p = (const unsigned char*)path; *p; ++p) {
        hash ^= *p;
        hash *= 1099511628211ull;
    }
    // Zero is reserved: RebuildRows reads a keep_id of 0 as "nothing to keep".
    return hash ? hash : 1;
}

// --- paths ------------------------------------------------------------------------

size_t root_length(const char* path, size_t length)
{
    // Length of the part that ".." may not climb out of, slash included. Backslashes are not
    // recognised, so callers convert them first. A drive root such as "C:/" counts 3.
    if (length >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
        path[1] == ':' && path[2] == '/')
        return 3;
    // Network form: the root covers server and share. "//server/share/x" gives 15, the length of
    // "//server/share/"; with no slash after the share, the whole path is the root.
    if (length >= 2 && path[0] == '/' && path[1] == '/') {
        const char* end = path + length;
        const char* server_end = (const char*)memchr(path + 2, '/', length - 2);
        if (!server_end) return length;
        const char* share = server_end + 1;
        const char* share_end = share < end ? (const char*)memchr(share, '/', (size_t)(end - share)) : nullptr;
        if (!share_end || share_end == share) return length;
        return (size_t)(share_end - path) + 1;
    }
    if (length >= 1 && path[0] == '/') return 1;
    // Zero marks a relative path; path_normalize relies on this to decide whether a base has to be
    // put in front.
    return 0;
}

// Returns an absolute path with forward slashes, no "." or ".." parts, no doubled slashes and no
// trailing slash beyond the root; the caller frees it. "C:\a\.\b\..\c" becomes "C:/a/c". Null
// comes back for an empty path, a missing or relative base, or lack of memory.
char* path_normalize(const NimbraUiFilePickerFs* fs, const char* path, const char* base)
{
    if (!path || !path[0]) return nullptr;
    size_t path_length = strlen(path);
    char* joined = nullptr;
    size_t length = 0;
    char* work = fs_strndup(fs, path, path_length);
    if (!work) return nullptr;
    for (char* p = work; *p; ++p)
        if (*p == '\\') *p = '/';
    if (root_length(work, path_length) > 0) {
        joined = work;
        length = path_length;
    } else {
        // A relative path is resolved against `base`, or against the current directory when no
        // base is given. The directory string is owned here and freed on both ways out.
        char* cwd = nullptr;
        const char* folder = base;
        if (!folder || !folder[0]) {
            cwd = Nimbra_GetCurrentDirectory();
            folder = cwd;
        }
        if (!folder || !folder[0]) {
            free(cwd);
            free(work);
            return nullptr;
        }
        size_t folder_length = strlen(folder);
        bool slash = folder[folder_length - 1] == '/' || folder[folder_length - 1] == '\\';
        // One byte is added for a separator only when the folder does not already end in one, so
        // "C:/" plus "a" gives "C:/a" rather than a doubled slash.
        length = folder_length + (slash ? 0 : 1) + path_length;
        joined = (char*)fs_alloc(fs, length + 1);
        if (joined) {
            memcpy(joined, folder, folder_length);
            if (!slash) joined[folder_length] = '/';
            memcpy(joined + folder_length + (slash ? 0 : 1), work, path_length + 1);
            for (char* p = joined; *p; ++p)
                if (*p == '\\') *p = '/';
        }
        free(cwd);
        free(work);
        if (!joined) return nullptr;
        // The folder itself was relative, so the joined path still has no root and cannot be made
        // absolute.
        if (root_length(joined, length) == 0) {
            free(joined);
            return nullptr;
        }
    }
    // Rewrite the components in place: the result is never longer than the input.
    size_t root = root_length(joined, length);
    // `out` is the write position and `i` the read position. `out` never passes the component
    // being read, which is what makes rewriting inside the same buffer possible.
    size_t out = root;
    size_t i = root;
    while (i < length) {
        size_t start = i;
        while (i < length && joined[i] != '/') ++i;
        size_t n = i - start;
        if (i < length) ++i; // past the slash
        if (n == 0 || (n == 1 && joined[start] == '.')) continue;
        if (n == 2 && joined[start] == '.' && joined[start + 1] == '.') {
            // Back to the start of the previous component, never into the root.
            if (out > root) {
                // With "/a/b" the root is 1 and `out` is 4: `back` stops at 3 and `out` becomes 2,
                // leaving "/a". A second ".." reaches the root and leaves "/".
                size_t back = out;
                while (back > root && joined[back - 1] != '/') --back;
                out = back > root ? back - 1 : root;
            }
            continue;
        }
        // A separator goes in only between components, since the root already ends in its own
        // slash where one is needed. The move may overlap its source, hence memmove.
        if (out > root) joined[out++] = '/';
        memmove(joined + out, joined + start, n);
        out += n;
    }
    joined[out] = '\0';
    return joined;
}

// Expects a path_normalize result. A root is returned as a copy of itself, and callers compare
// parent with path to notice that they are at the top. The caller frees the result.
char* path_parent(const NimbraUiFilePickerFs* fs, const char* path)
{
    size_t length = strlen(path);
    size_t root = root_length(path, length);
    if (length <= root) return fs_strndup(fs, path, length);
    size_t cut = length;
    while (cut > root && path[cut - 1] != '/') --cut;
    // "/a/b" -> "/a"; "/a" -> "/" (the root keeps its slash).
    size_t keep = cut > root ? cut - 1 : root;
    return fs_strndup(fs, path, keep);
}

// --- listing (worker thread) -------------------------------------------------------

struct Collector {
    const NimbraUiFilePickerFs* fs;
    NimbraUiFilePickerEntry* entries;
    // Entries below this index are fully built and own their name and path, so free_entries can be
    // given this count after a failure at any point.
    uint64_t count;
    uint64_t capacity;
    // Lets fs_enumerate tell a memory failure inside the callback from an error of the enumeration
    // itself.
    int32_t out_of_memory;
};

// Releases the strings the entries own, then the array. An empty list with a null array is fine.
void free_entries(NimbraUiFilePickerEntry* entries, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i) {
        free(entries[i].name);
        free(entries[i].path);
    }
    free(entries);
}

void free_listing(NimbraUiFilePickerListing* listing)
{
    if (!listing) return;
    free_entries(listing->entries, listing->count);
    free(listing->path);
    free(listing);
}

// Directory callback that turns one name into an entry. It returns 1 both for kept and for skipped
// names, and -1 once memory has run out.
int collect(void* user, const char* dirname, const char* name)
{
    Collector* c = (Collector*)user;
    if (!name || !name[0] || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return 1;
    size_t dir_length = strlen(dirname);
    bool slash = dir_length > 0 && dirname[dir_length - 1] == '/';
    size_t name_length = strlen(name);
    char* full = (char*)fs_alloc(c->fs, dir_length + (slash ? 0 : 1) + name_length + 1);
    if (!full) {
        c->out_of_memory = 1;
        return -1;
    }
    memcpy(full, dirname, dir_length);
    if (!slash) full[dir_length] = '/';
    memcpy(full + dir_length + (slash ? 0 : 1), name, name_length + 1);

    NimbraPathInfo info{};
    // A name that cannot be queried, or is neither file nor folder, is left out quietly instead of
    // failing the whole listing.
    if (!c->fs->path_info(full, &info) || (info.type != NIMBRA_PATH_FILE && info.type != NIMBRA_PATH_DIRECTORY)) {
        free(full);
        return 1;
    }
    if (c->count == c->capacity) {
        // Capacity goes 64, 128, 256 and so on. The byte size is checked before multiplying, and a
        // failed growth leaves the old array in `c->entries` for fs_enumerate to free.
        uint64_t capacity = c->capacity ? c->capacity * 2 : (uint64_t)kFirstEntryCapacity;
        void* grown = capacity <= (uint64_t)((size_t)-1 / sizeof(NimbraUiFilePickerEntry))
                          ? c->fs->reallocate(c->entries, (size_t)capacity * sizeof(NimbraUiFilePickerEntry))
                          : nullptr;
        if (!grown) {
            free(full);
            c->out_of_memory = 1;
            return -1;
        }
        c->entries = (NimbraUiFilePickerEntry*)grown;
        c->capacity = capacity;
    }
    NimbraUiFilePickerEntry* e = &c->entries[c->count];
    // Grown memory is uninitialised. Zeroing matters beyond tidiness: a folder gets no size text,
    // and RebuildRows reads the empty string as "no detail".
    memset(e, 0, sizeof(*e));
    e->name = fs_strndup(c->fs, name, name_length);
    // The count has not been raised yet, so cleanup will not visit this slot and the path has to
    // be freed here.
    if (!e->name) {
        free(full);
        c->out_of_memory = 1;
        return -1;
    }
    // Ownership of the joined path passes to the entry; nothing after this point can fail.
    e->path = full;
    e->id = path_id(full);
    e->is_folder = info.type == NIMBRA_PATH_DIRECTORY;
    e->hidden = name[0] == '.' || Nimbra_PathHasHiddenAttribute(full);
    if (!e->is_folder) NimbraUiFilePicker_FormatSize(info.size, e->size_text, sizeof(e->size_text));
    ++c->count;
    return 1;
}

// Folders come first, then names without regard to case. The final exact comparison gives names
// such as "A.txt" and "a.txt" a fixed order, which qsort alone would not promise for equal
// elements.
int compare_entries(const void* a, const void* b)
{
    const NimbraUiFilePickerEntry* x = (const NimbraUiFilePickerEntry*)a;
    const NimbraUiFilePickerEntry* y = (const NimbraUiFilePickerEntry*)b;
    if (x->is_folder != y->is_folder) return x->is_folder ? -1 : 1;
    int c = ascii_casecmp(x->name, y->name);
    if (c != 0) return c;
    return strcmp(x->name, y->name);
}

// Null only when not even the result record could be made.
NimbraUiFilePickerListing* fs_enumerate(const NimbraUiFilePickerFs* fs, const char* path, uint64_t generation)
{
    NimbraUiFilePickerListing* result = (NimbraUiFilePickerListing*)fs_calloc(fs, 1, sizeof(*result));
    if (!result) return nullptr;
    // The stamp lets the worker and Poll recognise a listing that a newer request has overtaken.
    result->generation = generation;
    result->path = fs_strdup(fs, path);
    if (!result->path) {
        free(result);
        return nullptr;
    }
    Collector c{};
    c.fs = fs;
    // A failed read still returns a listing, with the reason in `error` and no entries, so the UI
    // can show why. Whatever was collected before the failure is discarded.
    if (!fs->enumerate(path, collect, &c)) {
        Nimbra_CopyString(result->error, sizeof(result->error), c.out_of_memory ? kCollectNoMemory : Nimbra_GetError());
        // The error must not stay empty here, because Poll takes an empty error as success and
        // would show an empty folder.
        if (!result->error[0]) Nimbra_CopyString(result->error, sizeof(result->error), "the folder could not be read");
        free_entries(c.entries, c.count);
        return result;
    }
    if (c.count > 1) qsort(c.entries, (size_t)c.count, sizeof(*c.entries), compare_entries);
    result->entries = c.entries;
    result->count = c.count;
    return result;
}

// Worker loop: sleep until there is a request or a stop, take the request, list the folder without
// the lock, then publish under the lock. The mutex is held at the top of each round, as the
// condition wait requires.
int32_t worker_main(void* argument)
{
    NimbraUiFilePicker* picker = (NimbraUiFilePicker*)argument;
    Nimbra_MutexLock(picker->mutex);
    // The wait sits in a loop because a condition may wake without cause, and because the signal
    // may mean stop rather than a new path.
    for (;;) {
        while (!picker->stop && !picker->pending_request) Nimbra_ConditionWait(picker->condition, picker->mutex);
        if (picker->stop) break;
        // Taking the pointer and clearing the slot moves ownership to this thread, so a later
        // request cannot free the path while it is being read.
        char* path = picker->pending_request;
        picker->pending_request = nullptr;
        // Copied while locked: the field may change during the listing, and the copy is what the
        // result is checked against afterwards.
        uint64_t generation = picker->generation;
        const NimbraUiFilePickerFs* fs = picker->fs;
        // Reading a slow folder may take long. Without releasing the lock here, the UI thread
        // would block in Poll or request for that time.
        Nimbra_MutexUnlock(picker->mutex);

        NimbraUiFilePickerListing* listing = fs_enumerate(fs, path, generation);
        free(path);

        Nimbra_MutexLock(picker->mutex);
        // The user went elsewhere or the picker was reset or is being destroyed in the meantime,
        // so the result is dropped.
        if (picker->generation != generation || picker->stop) {
            free_listing(listing);
        } else if (listing) {
            // Frees a listing that Poll has not collected yet, as the slot holds just one.
            free_listing(picker->completed);
            picker->completed = listing;
            picker->out_of_memory = 0;
        } else {
            // No listing exists to carry an error text, so a flag tells Poll instead.
            picker->out_of_memory = 1;
        }
    }
    Nimbra_MutexUnlock(picker->mutex);
    return 0;
}

// --- picker state (UI thread) -------------------------------------------------------

const NimbraUiFilePickerFs* fs_of(const NimbraUiFilePicker* picker) { return picker->fs ? picker->fs : &s_platform_fs; }

// Rows and list items borrow their strings from the listing, so just the two arrays are freed.
// Call it before the listing goes, or the rows would point at freed text.
void free_rows(NimbraUiFilePicker* picker)
{
    free(picker->rows);
    free(picker->row_items);
    picker->rows = nullptr;
    picker->row_items = nullptr;
    picker->row_count = 0;
    picker->selected_row = NIMBRA_UI_FILE_PICKER_NO_ROW;
}

void free_texts(NimbraUiFilePicker* picker)
{
    free(picker->title);
    free(picker->prompt);
    free(picker->accept_label);
    free(picker->cancel_label);
    picker->title = picker->prompt = picker->accept_label = picker->cancel_label = nullptr;
}

// Also copes with a half-copied set: null arrays are skipped and untouched slots are zero from
// fs_calloc.
void free_filters(NimbraUiFilePicker* picker)
{
    for (uint64_t i = 0; picker->filters && i < picker->filter_count; ++i) {
        NimbraUiFileFilter* f = &picker->filters[i];
        for (uint64_t k = 0; f->extensions && k < f->extension_count; ++k) free((void*)f->extensions[k]);
        free((void*)f->extensions);
        free((void*)f->label);
    }
    free(picker->filters);
    // The label array holds the same pointers as the filters' `label` fields, which were freed in
    // the loop above; freeing them again here would be a double free.
    free(picker->filter_labels);
    picker->filters = nullptr;
    picker->filter_labels = nullptr;
    picker->filter_count = 0;
    picker->selected_filter = 0;
}

void free_locations(NimbraUiFilePicker* picker)
{
    for (size_t i = 0; i < picker->location_count; ++i) {
        free(picker->locations[i].label);
        free(picker->locations[i].path);
    }
    free(picker->locations);
    // The list items borrow the location labels, so the array alone is released.
    free(picker->location_items);
    picker->locations = nullptr;
    picker->location_items = nullptr;
    picker->location_count = 0;
    picker->selected_location = NIMBRA_UI_FILE_PICKER_NO_ROW;
}

void free_history(NimbraUiFilePicker* picker)
{
    for (int32_t i = 0; i < picker->history_count; ++i) free(picker->history[i]);
    memset(picker->history, 0, sizeof(picker->history));
    picker->history_count = 0;
    picker->history_index = 0;
}

// An empty text takes the fallback just like a null one. `failed` is set but not cleared, so
// several calls can share one flag that is tested once at the end.
char* copy_or_default(const NimbraUiFilePickerFs* fs, const char* text, const char* fallback, bool* failed)
{
    const char* chosen = (text && text[0]) ? text : fallback;
    char* copy = fs_strdup(fs, chosen);
    if (!copy) *failed = true;
    return copy;
}

// Extension without leading "*" and "." characters.
const char* bare_extension(const char* extension)
{
    // "*.iso" and ".iso" both become "iso", the form name_matches expects. A null extension
    // becomes an empty one, which matches no file.
    if (!extension) return "";
    while (*extension == '*' || *extension == '.') ++extension;
    return extension;
}

// Deep-copies the caller's filters, so the options need not outlive Open. On failure the partial
// copy stays in the picker and the caller runs free_filters.
bool copy_filters(NimbraUiFilePicker* picker, const NimbraUiFilePickerOptions* options)
{
    const NimbraUiFilePickerFs* fs = fs_of(picker);
    if (options->filter_count == 0) return true;
    picker->filters = (NimbraUiFileFilter*)fs_calloc(fs, (size_t)options->filter_count, sizeof(NimbraUiFileFilter));
    picker->filter_labels = (const char**)fs_calloc(fs, (size_t)options->filter_count, sizeof(const char*));
    if (!picker->filters || !picker->filter_labels) return false;
    // Set before the copying starts, so that free_filters reaches the filters already filled if a
    // later allocation fails. The extension count below is set early for the same reason.
    picker->filter_count = options->filter_count;
    for (uint64_t i = 0; i < options->filter_count; ++i) {
        const NimbraUiFileFilter* from = &options->filters[i];
        NimbraUiFileFilter* to = &picker->filters[i];
        bool failed = false;
        to->label = copy_or_default(fs, from->label, "Files", &failed);
        if (failed) return false;
        // Shared pointer, not a second copy: the selector wants a plain array of strings.
        picker->filter_labels[i] = to->label;
        if (from->extension_count == 0) continue;
        const char** extensions = (const char**)fs_calloc(fs, (size_t)from->extension_count, sizeof(const char*));
        if (!extensions) return false;
        to->extensions = extensions;
        to->extension_count = from->extension_count;
        for (uint64_t k = 0; k < from->extension_count; ++k) {
            extensions[k] = fs_strdup(fs, bare_extension(from->extensions[k]));
            if (!extensions[k]) return false;
        }
    }
    return true;
}

bool is_folder(const NimbraUiFilePicker* picker, const char* path)
{
    NimbraPathInfo info{};
    return fs_of(picker)->path_info(path, &info) && info.type == NIMBRA_PATH_DIRECTORY;
}

// Adds a location unless its path is already listed (compared without case).
// False only when memory runs out.
bool add_location(NimbraUiFilePicker* picker, const char* label, const char* path)
{
    const NimbraUiFilePickerFs* fs = fs_of(picker);
    char* normalized = path_normalize(fs, path, nullptr);
    // A place whose path cannot be normalised is skipped and does not stop the picker from
    // opening.
    if (!normalized) return true;
    for (size_t i = 0; i < picker->location_count; ++i) {
        if (ascii_casecmp(picker->locations[i].path, normalized) == 0) {
            free(normalized);
            return true;
        }
    }
    void* grown = fs->reallocate(picker->locations, (picker->location_count + 1) * sizeof(NimbraUiFilePickerLocation));
    if (!grown) {
        free(normalized);
        return false;
    }
    // Stored before the label is copied: the old block may already be gone after the reallocation.
    // The count stays unchanged until both strings are in place.
    picker->locations = (NimbraUiFilePickerLocation*)grown;
    char* label_copy = fs_strdup(fs, label);
    if (!label_copy) {
        free(normalized);
        return false;
    }
    picker->locations[picker->location_count].label = label_copy;
    picker->locations[picker->location_count].path = normalized;
    ++picker->location_count;
    return true;
}

// Gathers the user's folders that exist, then the root above the home folder, then the drives.
// add_location drops repeats, so on a system with home on C: the later drive entry "C:/" adds
// nothing.
bool add_locations(NimbraUiFilePicker* picker)
{
    static const struct {
        int32_t folder;
        const char* label;
    } kUserFolders[] = {
        {NIMBRA_FOLDER_HOME, "Home"},
        {NIMBRA_FOLDER_DESKTOP, "Desktop"},
        {NIMBRA_FOLDER_DOCUMENTS, "Documents"},
        {NIMBRA_FOLDER_DOWNLOADS, "Downloads"},
    };
    for (const auto& f : kUserFolders) {
        const char* path = Nimbra_GetUserFolder(f.folder);
        if (path && is_folder(picker, path) && !add_location(picker, f.label, path)) return false;
    }
    const NimbraUiFilePickerFs* fs = fs_of(picker);
    const char* home = Nimbra_GetUserFolder(NIMBRA_FOLDER_HOME);
    char* root = home ? path_normalize(fs, home, nullptr) : nullptr;
    // Climbs parent by parent until a path is its own parent: "/home/u", "/home", "/", then "/"
    // again, which ends the loop with `root` holding the top.
    while (root) {
        char* parent = path_parent(fs, root);
        if (!parent) {
            free(root);
            return false;
        }
        bool same = strcmp(parent, root) == 0;
        free(root);
        root = parent;
        if (same) break;
    }
    if (root) {
        bool ok = !is_folder(picker, root) || add_location(picker, root, root);
        free(root);
        if (!ok) return false;
    }
    uint32_t drives = Nimbra_GetLogicalDrives();
    for (int letter = 0; letter < 26; ++letter) {
        // Bit 0 stands for A and bit 25 for Z, so a mask of 4 yields "C:/".
        if (!(drives & (1u << letter))) continue;
        char drive[4] = {(char)('A' + letter), ':', '/', '\0'};
        if (!add_location(picker, drive, drive)) return false;
    }
    if (picker->location_count == 0) return true;
    picker->location_items =
        (NimbraUiListItem*)fs_calloc(fs, picker->location_count, sizeof(NimbraUiListItem));
    if (!picker->location_items) return false;
    for (size_t i = 0; i < picker->location_count; ++i) {
        // Index plus one, so the first location does not carry a null user value.
        picker->location_items[i].user = (void*)(uintptr_t)(i + 1);
        picker->location_items[i].label = picker->locations[i].label;
        picker->location_items[i].detail = nullptr;
        picker->location_items[i].flags = NIMBRA_UI_LIST_MARKED;
    }
    return true;
}

// Hands `path` to the worker. False with the reason in the error line.
bool request(NimbraUiFilePicker* picker, const char* path, bool clear_error)
{
    // A relative path is taken from the folder on display, or from the current directory while
    // there is no listing yet.
    char* normalized = path_normalize(fs_of(picker), path, picker->listing ? picker->listing->path : nullptr);
    if (!normalized) {
        set_error(picker, kLocationInvalid);
        return false;
    }
    // location_text and the history share this limit, terminator included. Refusing the path is
    // better than listing a shortened one that names another folder.
    if (strlen(normalized) >= NIMBRA_UI_FILE_PICKER_PATH_MAX) {
        free(normalized);
        set_error(picker, kLocationTooLong);
        return false;
    }
    // The field shows the destination at once, before the folder has been read; Poll puts the old
    // path back if reading fails.
    Nimbra_CopyString(picker->location_text, sizeof(picker->location_text), normalized);
    Nimbra_MutexLock(picker->mutex);
    // A request the worker has not picked up yet is simply replaced. One already in progress
    // cannot be stopped, but raising the generation makes its result stale.
    free(picker->pending_request);
    // The worker owns the string from here on, so `normalized` must not be used after the unlock.
    picker->pending_request = normalized;
    ++picker->generation;
    picker->out_of_memory = 0;
    picker->loading = 1;
    Nimbra_ConditionSignal(picker->condition);
    Nimbra_MutexUnlock(picker->mutex);
    // Open passes false to keep its initial message visible while the first folder loads.
    if (clear_error) picker->error[0] = '\0';
    return true;
}

// Returns the picker to its closed state and frees what one opening owns. The worker thread, the
// function table and the last accepted folder survive for the next Open.
void reset(NimbraUiFilePicker* picker)
{
    picker->open = 0;
    picker->loading = 0;
    picker->pending_result = 0;
    picker->modal_width = picker->modal_height = 0;
    picker->modal_output_width = picker->modal_output_height = 0;
    Nimbra_MutexLock(picker->mutex);
    free(picker->pending_request);
    picker->pending_request = nullptr;
    // A listing still being read belongs to the old session; the new number makes the worker
    // discard it.
    ++picker->generation;
    free_listing(picker->completed);
    picker->completed = nullptr;
    picker->out_of_memory = 0;
    Nimbra_MutexUnlock(picker->mutex);
    free_texts(picker);
    free_filters(picker);
    free_locations(picker);
    free_history(picker);
    free_rows(picker);
    free_listing(picker->listing);
    picker->listing = nullptr;
}

// Requires a dot right before the suffix: "disc.iso" matches "iso" and "myiso" does not. An
// extension with a dot of its own works too, as "a.tar.gz" matches "tar.gz".
bool name_matches(const char* name, const char* extension)
{
    size_t n = strlen(name);
    size_t e = strlen(extension);
    if (e == 0 || n <= e || name[n - e - 1] != '.') return false;
    return ascii_casecmp(name + n - e, extension) == 0;
}

bool file_passes_filter(const NimbraUiFilePicker* picker, const char* name)
{
    if (picker->filter_count == 0) return true;
    int32_t index = picker->selected_filter;
    // An index outside the list falls back to the first filter instead of reading past the array.
    if (index < 0 || (uint64_t)index >= picker->filter_count) index = 0;
    const NimbraUiFileFilter* f = &picker->filters[index];
    for (uint64_t k = 0; k < f->extension_count; ++k)
        if (name_matches(name, f->extensions[k])) return true;
    return false;
}

// Makes the caller's message buffer optional: a null pointer or zero size is ignored.
void write_out(char* out, size_t size, const char* text)
{
    if (out && size > 0) Nimbra_CopyString(out, size, text);
}

} // namespace

// --- public ------------------------------------------------------------------------

size_t NimbraUiFilePicker_PathRootLength(const char* path) { return path ? root_length(path, strlen(path)) : 0; }

// Uses the platform allocator whatever table a picker has; release the result with free().
char* NimbraUiFilePicker_PathNormalize(const char* path, const char* base)
{
    return path_normalize(&s_platform_fs, path, base);
}

char* NimbraUiFilePicker_PathParent(const char* normalized)
{
    return normalized ? path_parent(&s_platform_fs, normalized) : nullptr;
}

// Plain bytes below 1024, otherwise binary units: 1536 gives "1.5 KiB" and 10240 gives "10 KiB",
// since one decimal is shown for values under 10.
void NimbraUiFilePicker_FormatSize(uint64_t bytes, char* out, size_t out_size)
{
    if (!out || out_size == 0) return;
    if (bytes < 1024) {
        snprintf(out, out_size, "%llu B", (unsigned long long)bytes);
        return;
    }
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = (double)bytes / 1024.0;
    int unit = 0;
    // Stopping at index 3 keeps the lookup inside the unit table; larger sizes simply show big TiB
    // numbers.
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    snprintf(out, out_size, value < 10.0 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
}

// The worker is not started here but on the first Open, which leaves time for SetFs.
NimbraUiFilePicker* NimbraUiFilePicker_Create(void)
{
    NimbraUiFilePicker* picker = (NimbraUiFilePicker*)calloc(1, sizeof(NimbraUiFilePicker));
    if (!picker) return nullptr;
    picker->mutex = Nimbra_MutexCreate();
    picker->condition = Nimbra_ConditionCreate();
    if (!picker->mutex || !picker->condition) {
        Nimbra_ConditionDestroy(picker->condition);
        Nimbra_MutexDestroy(picker->mutex);
        free(picker);
        return nullptr;
    }
    picker->fs = &s_platform_fs;
    // Zeroed memory would mean "first row selected", so both selections need the explicit none
    // value.
    picker->selected_row = NIMBRA_UI_FILE_PICKER_NO_ROW;
    picker->selected_location = NIMBRA_UI_FILE_PICKER_NO_ROW;
    return picker;
}

void NimbraUiFilePicker_Destroy(NimbraUiFilePicker* picker)
{
    if (!picker) return;
    // The worker uses the mutex and the picker's fields, so it has to be joined before anything is
    // freed. A folder being read is finished first, which can make this call wait.
    if (picker->worker) {
        Nimbra_MutexLock(picker->mutex);
        picker->stop = 1;
        Nimbra_ConditionSignal(picker->condition);
        Nimbra_MutexUnlock(picker->mutex);
        Nimbra_ThreadJoin(picker->worker);
        picker->worker = nullptr;
    }
    reset(picker);
    Nimbra_ConditionDestroy(picker->condition);
    Nimbra_MutexDestroy(picker->mutex);
    free(picker);
}

// The table is kept by pointer and must outlive the picker. Once the worker exists the call does
// nothing, because that thread may be using the current table.
void NimbraUiFilePicker_SetFs(NimbraUiFilePicker* picker, const NimbraUiFilePickerFs* fs)
{
    if (!picker || picker->worker) return;
    picker->fs = fs ? fs : &s_platform_fs;
}

// Starts a new session: validates the options, drops the previous session, copies texts and
// filters, ensures the worker runs and requests the first folder. False leaves the picker closed
// or, for rejected options, as it was.
bool NimbraUiFilePicker_Open(NimbraUiFilePicker* picker, const NimbraUiFilePickerOptions* options, char* error,
                             size_t error_size)
{
    write_out(error, error_size, "");
    if (!picker || !options || options->mode < 0 || options->mode > 1 ||
        (options->filter_count > 0 && !options->filters)) {
        write_out(error, error_size, kInvalidOptions);
        return false;
    }
    // Checked ahead of reset, so bad options do not disturb a picker that is already open.
    for (uint64_t i = 0; i < options->filter_count; ++i) {
        if (options->filters[i].extension_count > 0 && !options->filters[i].extensions) {
            write_out(error, error_size, kInvalidOptions);
            return false;
        }
    }
    reset(picker);
    const NimbraUiFilePickerFs* fs = fs_of(picker);
    picker->mode = options->mode;
    picker->show_hidden = options->show_hidden ? 1 : 0;
    picker->accept_check = options->accept_check;
    picker->user_data = options->user_data;
    picker->error[0] = '\0';
    picker->parent[0] = '\0';
    picker->selected_filter = 0;

    bool failed = false;
    picker->title = copy_or_default(fs, options->title, "SELECT LOCATION", &failed);
    picker->prompt = copy_or_default(fs, options->prompt, "", &failed);
    picker->accept_label = copy_or_default(fs, options->accept_label, "Select", &failed);
    picker->cancel_label = copy_or_default(fs, options->cancel_label, "Cancel", &failed);
    if (failed || !copy_filters(picker, options) || !add_locations(picker)) {
        free_texts(picker);
        free_filters(picker);
        free_locations(picker);
        write_out(error, error_size, kOpenNoMemory);
        return false;
    }

    // Created once and reused by later openings; Destroy is what ends it.
    if (!picker->worker) {
        picker->worker = Nimbra_ThreadCreate(kWorkerName, worker_main, picker);
        if (!picker->worker) {
            write_out(error, error_size, Nimbra_GetError());
            return false;
        }
    }

    // Order of preference: the caller's path, the folder of the last accepted choice, the home
    // folder, and finally the current directory.
    const char* initial = nullptr;
    if (options->initial_path && options->initial_path[0])
        initial = options->initial_path;
    else if (picker->last_accepted_folder[0])
        initial = picker->last_accepted_folder;
    else {
        const char* home = Nimbra_GetUserFolder(NIMBRA_FOLDER_HOME);
        initial = home ? home : ".";
    }
    char* folder = path_normalize(fs, initial, nullptr);
    if (!folder || strlen(folder) >= NIMBRA_UI_FILE_PICKER_PATH_MAX) {
        free(folder);
        write_out(error, error_size, kInitialUnusable);
        return false;
    }
    // The history owns this string. request makes a normalised copy for the worker, so the two are
    // freed independently.
    picker->history[0] = folder;
    picker->history_count = 1;
    picker->history_index = 0;
    set_error(picker, options->initial_message ? options->initial_message : "");
    if (!request(picker, folder, false)) {
        write_out(error, error_size, picker->error);
        free_history(picker);
        return false;
    }
    // Set last, so Draw does not show a picker whose setup failed halfway.
    picker->open = 1;
    return true;
}

bool NimbraUiFilePicker_IsOpen(const NimbraUiFilePicker* picker) { return picker && picker->open; }

// The caller may not be inside Draw, so the outcome is stored and returned by the next Draw.
void NimbraUiFilePicker_Cancel(NimbraUiFilePicker* picker)
{
    if (!picker || !picker->open) return;
    picker->open = 0;
    picker->pending_result = NIMBRA_UI_FILE_PICKER_CANCELLED;
}

// Adopts what the worker has finished. It takes ownership under the lock and does the rest outside
// it, so the worker is held up as briefly as possible. Without a result the view stays as it is.
void NimbraUiFilePicker_Poll(NimbraUiFilePicker* picker)
{
    if (!picker) return;
    Nimbra_MutexLock(picker->mutex);
    NimbraUiFilePickerListing* result = picker->completed;
    picker->completed = nullptr;
    int32_t out_of_memory = picker->out_of_memory;
    picker->out_of_memory = 0;
    // A result the worker published just before a newer request is already overtaken.
    if (result && result->generation != picker->generation) {
        free_listing(result);
        result = nullptr;
    }
    Nimbra_MutexUnlock(picker->mutex);

    if (out_of_memory) {
        picker->loading = 0;
        set_error(picker, kResultNoMemory);
        if (picker->listing)
            Nimbra_CopyString(picker->location_text, sizeof(picker->location_text), picker->listing->path);
    }
    if (!result) return;
    picker->loading = 0;
    // The folder could not be read: the previous listing, rows and selection stay, and the
    // location field goes back to the folder still shown.
    if (result->error[0]) {
        set_error(picker, result->error);
        if (picker->listing)
            Nimbra_CopyString(picker->location_text, sizeof(picker->location_text), picker->listing->path);
        free_listing(result);
        return;
    }
    // Read before the rows are freed. After a Refresh the same path has the same id, so the user's
    // selection survives even if the row has moved.
    uint64_t keep_id = 0;
    if (picker->listing && picker->selected_row < picker->row_count) keep_id = picker->rows[picker->selected_row].id;
    free_rows(picker);
    free_listing(picker->listing);
    picker->listing = result;
    Nimbra_CopyString(picker->location_text, sizeof(picker->location_text), result->path);
    // Stays empty at a root, which is how the Up button and NimbraUiFilePicker_Up know there is
    // nowhere to go.
    picker->parent[0] = '\0';
    char* parent = path_parent(fs_of(picker), result->path);
    if (parent && strcmp(parent, result->path) != 0) Nimbra_CopyString(picker->parent, sizeof(picker->parent), parent);
    free(parent);
    NimbraUiFilePicker_RebuildRows(picker, keep_id);
}

// Visits a folder as a new step in the history. The step is recorded before the folder is read, so
// a location that then fails to load still has its place there.
void NimbraUiFilePicker_Push(NimbraUiFilePicker* picker, const char* path)
{
    if (!picker) return;
    char* normalized = path_normalize(fs_of(picker), path, picker->listing ? picker->listing->path : nullptr);
    if (!normalized) return;
    if (strlen(normalized) >= NIMBRA_UI_FILE_PICKER_PATH_MAX) {
        free(normalized);
        set_error(picker, kLocationTooLong);
        return;
    }
    // Forward entries go; a full history loses its oldest entry.
    for (int32_t i = picker->history_index + 1; i < picker->history_count; ++i) {
        free(picker->history[i]);
        picker->history[i] = nullptr;
    }
    // With A, B, C and the index on A, pushing D leaves A, D: the count is cut to 1 and D goes in
    // at index 1.
    if (picker->history_count > 0) picker->history_count = picker->history_index + 1;
    if (picker->history_count == NIMBRA_UI_FILE_PICKER_HISTORY_MAX) {
        free(picker->history[0]);
        memmove(picker->history, picker->history + 1, (NIMBRA_UI_FILE_PICKER_HISTORY_MAX - 1) * sizeof(char*));
        picker->history[NIMBRA_UI_FILE_PICKER_HISTORY_MAX - 1] = nullptr;
        --picker->history_count;
    }
    picker->history[picker->history_count] = normalized;
    picker->history_index = picker->history_count;
    ++picker->history_count;
    // Passes the history's own string; request copies it, so the history entry stays valid after
    // the worker frees its path.
    request(picker, normalized, true);
}

bool NimbraUiFilePicker_BackEnabled(const NimbraUiFilePicker* picker)
{
    return picker && picker->history_index > 0;
}

bool NimbraUiFilePicker_ForwardEnabled(const NimbraUiFilePicker* picker)
{
    return picker && picker->history_index + 1 < picker->history_count;
}

// Moves the index and leaves the entries in place, which is what allows Forward to return.
void NimbraUiFilePicker_Back(NimbraUiFilePicker* picker)
{
    if (!NimbraUiFilePicker_BackEnabled(picker)) return;
    --picker->history_index;
    request(picker, picker->history[picker->history_index], true);
}

void NimbraUiFilePicker_Forward(NimbraUiFilePicker* picker)
{
    if (!NimbraUiFilePicker_ForwardEnabled(picker)) return;
    ++picker->history_index;
    request(picker, picker->history[picker->history_index], true);
}

void NimbraUiFilePicker_Up(NimbraUiFilePicker* picker)
{
    if (!picker || !picker->parent[0]) return;
    char parent[NIMBRA_UI_FILE_PICKER_PATH_MAX];
    Nimbra_CopyString(parent, sizeof(parent), picker->parent);
    NimbraUiFilePicker_Push(picker, parent);
}

void NimbraUiFilePicker_Home(NimbraUiFilePicker* picker)
{
    if (!picker) return;
    const char* home = Nimbra_GetUserFolder(NIMBRA_FOLDER_HOME);
    if (home) NimbraUiFilePicker_Push(picker, home);
}

// Lists the same folder again without a history step.
void NimbraUiFilePicker_Refresh(NimbraUiFilePicker* picker)
{
    if (!picker || !picker->listing) return;
    request(picker, picker->listing->path, true);
}

// Builds the visible rows from the current listing, applying the hidden flag, the mode and the
// filter. It needs no disk access, so it also serves changes of filter or visibility. A `keep_id`
// that no longer passes leaves nothing selected.
void NimbraUiFilePicker_RebuildRows(NimbraUiFilePicker* picker, uint64_t keep_id)
{
    if (!picker) return;
    free_rows(picker);
    if (!picker->listing || picker->listing->count == 0) return;
    const NimbraUiFilePickerListing* listing = picker->listing;
    // Sized for the case where no entry is filtered out; fewer rows may end up in use.
    NimbraUiFilePickerRow* rows =
        (NimbraUiFilePickerRow*)fs_calloc(fs_of(picker), (size_t)listing->count, sizeof(NimbraUiFilePickerRow));
    NimbraUiListItem* items =
        rows ? (NimbraUiListItem*)fs_calloc(fs_of(picker), (size_t)listing->count, sizeof(NimbraUiListItem)) : nullptr;
    if (!rows || !items) {
        free(rows);
        set_error(picker, kRowsNoMemory);
        return;
    }
    size_t count = 0;
    for (uint64_t i = 0; i < listing->count; ++i) {
        const NimbraUiFilePickerEntry* e = &listing->entries[i];
        if (e->hidden && !picker->show_hidden) continue;
        uint32_t flags = 0;
        if (e->is_folder)
            flags = NIMBRA_UI_FILE_PICKER_ROW_FOLDER;
        else if (picker->mode == NIMBRA_UI_FILE_PICKER_PICK_FOLDER)
            // A folder picker given filters also picks the files they name (a disc
            // image where a folder is asked for); every other file is shown disabled.
            flags = picker->filter_count > 0 && file_passes_filter(picker, e->name)
                        ? 0u
                        : (uint32_t)NIMBRA_UI_FILE_PICKER_ROW_DISABLED;
        else if (!file_passes_filter(picker, e->name))
            continue;
        // Label and detail point into the listing's entry, so rows are valid just as long as that
        // listing.
        NimbraUiFilePickerRow* row = &rows[count];
        row->id = e->id;
        row->label = e->name;
        row->detail = e->size_text[0] ? e->size_text : nullptr;
        row->flags = flags;
        // Skipped entries make row and entry numbers differ. If entry 0 is hidden, row 0 refers to
        // entry 1.
        row->entry = i;
        items[count].user = (void*)(uintptr_t)e->id;
        items[count].label = row->label;
        items[count].detail = row->detail;
        items[count].flags = flags;
        if (keep_id != 0 && e->id == keep_id) picker->selected_row = count;
        ++count;
    }
    picker->rows = rows;
    picker->row_items = items;
    picker->row_count = count;
}

// The path the accept button would return, or null. It points into the listing and is valid until
// that is replaced or reset.
const char* NimbraUiFilePicker_Selection(const NimbraUiFilePicker* picker)
{
    // While loading, the listing on hand is that of the previous folder, so nothing may be
    // accepted from it.
    if (!picker || picker->loading || !picker->listing) return nullptr;
    const NimbraUiFilePickerEntry* selected = nullptr;
    bool pickable_file = false;
    if (picker->selected_row < picker->row_count) {
        selected = &picker->listing->entries[picker->rows[picker->selected_row].entry];
        pickable_file = !selected->is_folder && picker->rows[picker->selected_row].flags == 0;
    }
    // With no usable row, a folder picker offers the folder being shown. A disabled file counts as
    // no usable row; a file picker returns null unless a file is selected.
    if (picker->mode == NIMBRA_UI_FILE_PICKER_PICK_FOLDER)
        return (selected && (selected->is_folder || pickable_file)) ? selected->path : picker->listing->path;
    return (selected && !selected->is_folder) ? selected->path : nullptr;
}

// Common end of every accepting path. The length check and the caller's check come first, and on
// refusal the picker stays open with a message and `out` is untouched.
int32_t NimbraUiFilePicker_Accept(NimbraUiFilePicker* picker, const char* path, char* out, size_t out_size)
{
    if (!picker || !path || !out || out_size == 0) return 0;
    // The terminator needs a place too: a buffer of 260 takes 259 characters. A shortened path
    // would name something else, so it is refused.
    if (strlen(path) >= out_size) {
        set_error(picker, kAcceptTooLong);
        return 0;
    }
    if (picker->accept_check) {
        char message[NIMBRA_UI_FILE_PICKER_ERROR_MAX] = {0};
        if (!picker->accept_check(path, picker->user_data, message, sizeof(message))) {
            // The callback fills the buffer, so its end is terminated here whatever was written.
            message[sizeof(message) - 1] = '\0';
            set_error(picker, message[0] ? message : kAcceptRejected);
            return 0;
        }
    }
    // The next Open without an initial path starts here. After accepting "/a/b" that is "/a",
    // whether b is a file or a folder.
    char* parent = path_parent(fs_of(picker), path);
    if (parent && strlen(parent) < NIMBRA_UI_FILE_PICKER_PATH_MAX)
        Nimbra_CopyString(picker->last_accepted_folder, sizeof(picker->last_accepted_folder), parent);
    free(parent);
    Nimbra_CopyString(out, out_size, path);
    picker->open = 0;
    return 1;
}

// Handles a typed location: an existing file that the mode and filters allow is accepted, and
// anything else is treated as a folder to visit. Returns 1 just for an accepted file.
int32_t NimbraUiFilePicker_Go(NimbraUiFilePicker* picker, const char* typed, char* out, size_t out_size)
{
    if (!picker || !typed) return 0;
    char* normalized = path_normalize(fs_of(picker), typed, picker->listing ? picker->listing->path : nullptr);
    if (normalized && strlen(normalized) < NIMBRA_UI_FILE_PICKER_PATH_MAX) {
        NimbraPathInfo info{};
        const char* slash = strrchr(normalized, '/');
        const char* name = slash ? slash + 1 : normalized;
        const bool pickable = picker->mode == NIMBRA_UI_FILE_PICKER_PICK_FOLDER
                                  ? picker->filter_count > 0 && file_passes_filter(picker, name)
                                  : file_passes_filter(picker, name);
        // The cheap name test runs first, so the file system is not asked about names that could
        // not be accepted.
        if (pickable && fs_of(picker)->path_info(normalized, &info) && info.type == NIMBRA_PATH_FILE) {
            const int32_t accepted = NimbraUiFilePicker_Accept(picker, normalized, out, out_size);
            free(normalized);
            // A refused file returns 0 without navigating, which keeps the refusal message on
            // screen.
            return accepted;
        }
    }
    free(normalized);
    NimbraUiFilePicker_Push(picker, typed);
    return 0;
}

namespace {

// RebuildRows hands row flags to the list box unchanged, so the values have to agree.
static_assert((uint32_t)NIMBRA_UI_FILE_PICKER_ROW_DISABLED == (uint32_t)NIMBRA_UI_LIST_DISABLED, "row flags are list flags");
static_assert((uint32_t)NIMBRA_UI_FILE_PICKER_ROW_FOLDER == (uint32_t)NIMBRA_UI_LIST_MARKED, "row flags are list flags");

float max_f(float a, float b) { return a > b ? a : b; }
float min_f(float a, float b) { return a < b ? a : b; }

// Logical height of everything below the two lists, each row with its spacing.
float trailing_height(const NimbraUiFilePicker* picker, NimbraUi* ui, float content_width)
{
    // Has to match what draw_body places under the lists, with the same conditions. A widget added
    // there without a term here would push the buttons out of the window.
    const NimbraUiTheme* theme = NimbraUi_GetTheme(ui);
    const float spacing = theme->item_spacing;
    const float row = theme->row_height;
    float height = 0;
    if (picker->filter_count > 1) height += row + spacing;
    height += row + spacing; // hidden files
    if (picker->loading)
        height += NimbraUi_MeasureHelpHeight(ui, kLoadingText, content_width) + spacing;
    else if (picker->listing && picker->row_count == 0)
        height += NimbraUi_MeasureHelpHeight(ui, kEmptyText, content_width) + spacing;
    height += max_f(theme->text_px, row) + spacing; // selection
    if (picker->error[0]) height += NimbraUi_MeasureHelpHeight(ui, picker->error, content_width) + spacing;
    height += 9 + spacing;   // separator
    height += row + spacing; // buttons
    return height;
}

void update_modal_size(NimbraUiFilePicker* picker, NimbraUi* ui)
{
    // Computed once per output size. The window therefore keeps its size when a message or loading
    // text comes and goes, and the lists give up the height instead.
    if (picker->modal_width > 0 && picker->modal_height > 0 && picker->modal_output_width == ui->width &&
        picker->modal_output_height == ui->height)
        return;
    const NimbraUiTheme* theme = NimbraUi_GetTheme(ui);
    const float scale = ui->scale > 0 ? ui->scale : 1.0f;
    const float out_w = (float)ui->width / scale;
    const float out_h = (float)ui->height / scale;
    // Normally 32, but less on tiny outputs so that one unit remains: a width of 41 gives a margin
    // of 20 and a window 1 wide.
    const float margin_x = min_f(max_f((out_w - 1) / 2, 0), 32);
    const float margin_y = min_f(max_f((out_h - 1) / 2, 0), 32);
    const float width = min_f(out_w - 2 * margin_x, 1120);
    const float content_width = max_f(width - 2 * theme->window_pad, 1);
    float prompt = 0;
    if (picker->prompt && picker->prompt[0])
        prompt = NimbraUi_MeasureHelpHeight(ui, picker->prompt, content_width) + theme->item_spacing;
    // Room for the title, two rows of controls, the prompt, 16 rows of list and the part below. At
    // 1920x1080 and scale 1.5 the logical output is 1280x720, so the height is capped at 656 and
    // the width at 1120.
    const float wanted = 2 * theme->window_pad + theme->title_height +
                         2 * (theme->row_height + theme->item_spacing) + prompt + 16 * theme->row_height +
                         theme->item_spacing + trailing_height(picker, ui, content_width);
    picker->modal_width = width;
    picker->modal_height = min_f(wanted, out_h - 2 * margin_y);
    picker->modal_output_width = ui->width;
    picker->modal_output_height = ui->height;
}

void close_picker(NimbraUiFilePicker* picker) { picker->open = 0; }

// The modal's widgets; returns the draw's result.
int32_t draw_body(NimbraUiFilePicker* picker, NimbraUi* ui, char* out, size_t out_size)
{
    int32_t result = NIMBRA_UI_FILE_PICKER_NOTHING;
    const NimbraUiTheme* theme = NimbraUi_GetTheme(ui);
    const float scale = ui->scale > 0 ? ui->scale : 1.0f;

    if (picker->prompt && picker->prompt[0]) NimbraUi_Help(ui, picker->prompt);

    NimbraUi_BeginColumns(ui, 5, nullptr);
    // A click may start a request in the middle of the frame. `loading` is then set, and the
    // widgets drawn further down already show the loading state.
    if (NimbraUi_ButtonEnabled(ui, "Back##picker", NimbraUiFilePicker_BackEnabled(picker))) NimbraUiFilePicker_Back(picker);
    NimbraUi_NextColumn(ui);
    if (NimbraUi_ButtonEnabled(ui, "Forward##picker", NimbraUiFilePicker_ForwardEnabled(picker)))
        NimbraUiFilePicker_Forward(picker);
    NimbraUi_NextColumn(ui);
    if (NimbraUi_ButtonEnabled(ui, "Up##picker", picker->parent[0] != '\0')) NimbraUiFilePicker_Up(picker);
    NimbraUi_NextColumn(ui);
    if (NimbraUi_Button(ui, "Home##picker")) NimbraUiFilePicker_Home(picker);
    NimbraUi_NextColumn(ui);
    if (NimbraUi_ButtonEnabled(ui, "Refresh##picker", picker->listing != nullptr)) NimbraUiFilePicker_Refresh(picker);
    NimbraUi_EndColumns(ui);

    NimbraUiColumnWeights location_weights{};
    location_weights.weight[0] = 1;
    location_weights.weight[1] = -90;
    NimbraUi_BeginColumns(ui, 2, &location_weights);
    // Return in the location goes there, as Go does.
    const bool submitted = (NimbraUi_InputTextWithAction(ui, "Location##picker", picker->location_text,
                                                         sizeof(picker->location_text), 0, nullptr) &
                            NIMBRA_UI_TEXT_SUBMITTED) != 0;
    NimbraUi_NextColumn(ui);
    if (NimbraUi_ButtonEnabled(ui, "Go##picker", picker->location_text[0] != '\0') ||
        (submitted && picker->location_text[0] != '\0')) {
        // Navigating rewrites location_text, so Go works from a copy of what was typed.
        char typed[NIMBRA_UI_FILE_PICKER_PATH_MAX];
        Nimbra_CopyString(typed, sizeof(typed), picker->location_text);
        if (NimbraUiFilePicker_Go(picker, typed, out, out_size)) result = NIMBRA_UI_FILE_PICKER_ACCEPTED;
    }
    NimbraUi_EndColumns(ui);

    const NimbraUiLayoutEntry* top = ui_layout_top(ui);
    // The layout width is in pixels and is divided by the scale to get the logical units used by
    // the theme and the measuring calls.
    const float available_width = top ? top->width / scale : picker->modal_width;
    // The lists take what is left above the trailing widgets, but at least one row even in a very
    // low window.
    const float list_height =
        max_f(NimbraUi_AvailableHeight(ui) - trailing_height(picker, ui, available_width), theme->row_height);
    NimbraUiColumnWeights list_weights{};
    // The locations take 40 percent of the width up to 230: a width of 500 gives 200, and 1000
    // gives 230.
    list_weights.weight[0] = -min_f(available_width * 0.4f, 230);
    list_weights.weight[1] = 1;
    NimbraUi_BeginColumns(ui, 2, &list_weights);
    int located = NimbraUi_ListBox(ui, "Locations##picker", picker->location_items, picker->location_count,
                                   &picker->selected_location, list_height);
    if ((located & NIMBRA_UI_LIST_ACTIVATED) && picker->selected_location < picker->location_count) {
        // Whole, for the same reason as the file list's entries below.
        NimbraUiFilePicker_Push(picker, picker->locations[picker->selected_location].path);
    }
    NimbraUi_NextColumn(ui);
    const bool show_rows = !picker->loading;
    // While loading, the list box gets no rows and a separate selection variable. The real
    // selected_row is left alone, because Poll needs it to restore the selection.
    size_t shown_selection = show_rows ? picker->selected_row : NIMBRA_UI_LIST_NONE;
    int listed = NimbraUi_ListBox(ui, "Files and folders##picker", show_rows ? picker->row_items : nullptr,
                                  show_rows ? picker->row_count : 0, &shown_selection, list_height);
    if (show_rows) {
        picker->selected_row = shown_selection;
        // A new selection makes the old message, such as a refused file, out of date.
        if (listed & NIMBRA_UI_LIST_CHANGED) picker->error[0] = '\0';
        if ((listed & NIMBRA_UI_LIST_ACTIVATED) && picker->selected_row < picker->row_count) {
            // The entry's path is used in place: a full path may be longer than the
            // picker's own path limit, and a shortened copy would name another file.
            // Neither pushing nor accepting frees the listing.
            const NimbraUiFilePickerEntry* entry = &picker->listing->entries[picker->rows[picker->selected_row].entry];
            if (entry->is_folder)
                NimbraUiFilePicker_Push(picker, entry->path);
            else if (NimbraUiFilePicker_Accept(picker, entry->path, out, out_size))
                result = NIMBRA_UI_FILE_PICKER_ACCEPTED;
        }
    }
    NimbraUi_EndColumns(ui);

    // Taken before the widgets below, since a rebuild frees the rows. If the filter and the toggle
    // both change, the second rebuild still has the right id.
    uint64_t keep_id = picker->selected_row < picker->row_count ? picker->rows[picker->selected_row].id : 0;
    if (picker->filter_count > 1 &&
        NimbraUi_Selector(ui, "File type##picker", &picker->selected_filter, picker->filter_labels,
                          (int32_t)picker->filter_count))
        NimbraUiFilePicker_RebuildRows(picker, keep_id);
    if (NimbraUi_Toggle(ui, "Show hidden files##picker", &picker->show_hidden))
        NimbraUiFilePicker_RebuildRows(picker, keep_id);

    if (picker->loading)
        NimbraUi_Help(ui, kLoadingText);
    else if (picker->listing && picker->row_count == 0)
        NimbraUi_Help(ui, kEmptyText);

    // Evaluated after the lists and filters, so the label and the accept button reflect this
    // frame's changes.
    const char* selection = NimbraUiFilePicker_Selection(picker);
    // The extra bytes hold the "Selected: " prefix. An overlong path is cut in this label only;
    // accepting uses the full one.
    char selected_text[NIMBRA_UI_FILE_PICKER_PATH_MAX + 16];
    snprintf(selected_text, sizeof(selected_text), "Selected: %s", selection ? selection : "None");
    NimbraUi_Label(ui, selected_text);

    if (picker->error[0]) NimbraUi_Error(ui, picker->error);
    NimbraUi_Separator(ui);
    NimbraUi_BeginColumns(ui, 2, nullptr);
    // The check of `result` keeps an accept made earlier in the same frame from being turned into
    // a cancel.
    if (NimbraUi_Button(ui, picker->cancel_label) && result == NIMBRA_UI_FILE_PICKER_NOTHING) {
        close_picker(picker);
        result = NIMBRA_UI_FILE_PICKER_CANCELLED;
    }
    NimbraUi_NextColumn(ui);
    if (NimbraUi_ButtonEnabled(ui, picker->accept_label, selection != nullptr) &&
        result == NIMBRA_UI_FILE_PICKER_NOTHING) {
        // In place, whole (see the file list above).
        if (NimbraUiFilePicker_Accept(picker, selection, out, out_size)) result = NIMBRA_UI_FILE_PICKER_ACCEPTED;
    }
    NimbraUi_EndColumns(ui);
    return result;
}

} // namespace

// Call once per frame, also while closed. It returns accepted or cancelled a single time, and
// `path` is filled just for accepted.
int32_t NimbraUiFilePicker_Draw(NimbraUiFilePicker* picker, NimbraUi* ui, char* path, size_t path_size, char* error,
                                size_t error_size)
{
    if (!picker || !ui || !path || path_size == 0) {
        write_out(error, error_size, kDrawInvalid);
        return NIMBRA_UI_FILE_PICKER_INVALID;
    }
    if (!picker->open && picker->modal_shown && ui->in_frame) {
        // Let the toolkit see the modal closed, so the focus returns to the widget
        // that opened the picker.
        int32_t closed = 0;
        NimbraUi_BeginModal(ui, picker->title, &closed, nullptr);
        picker->modal_shown = 0;
    }
    // Outcome of a Cancel made outside Draw; cleared here so that it is reported once.
    if (picker->pending_result) {
        int32_t result = picker->pending_result;
        picker->pending_result = 0;
        return result;
    }
    if (!picker->open) return NIMBRA_UI_FILE_PICKER_NOTHING;
    // Runs ahead of the frame check, so finished listings are adopted even when nothing can be
    // drawn.
    NimbraUiFilePicker_Poll(picker);
    if (!ui->in_frame) return NIMBRA_UI_FILE_PICKER_NOTHING;
    update_modal_size(picker, ui);

    int32_t open = 1;
    NimbraUiWindowOptions options{};
    options.width = picker->modal_width;
    options.height = picker->modal_height;
    options.centered = 1;
    if (!NimbraUi_BeginModal(ui, picker->title, &open, &options)) {
        if (!open) {
            // Dismissed by the toolkit (back).
            close_picker(picker);
            // The toolkit closed the modal itself, so the closing call at the top must not run
            // again for it.
            picker->modal_shown = 0;
            return NIMBRA_UI_FILE_PICKER_CANCELLED;
        }
        return NIMBRA_UI_FILE_PICKER_NOTHING;
    }
    // Set before the body runs: an accept or cancel in there closes the picker, and the next Draw
    // uses this flag to tell the toolkit.
    picker->modal_shown = 1;
    int32_t result = draw_body(picker, ui, path, path_size);
    NimbraUi_EndModal(ui);
    return result;
}
