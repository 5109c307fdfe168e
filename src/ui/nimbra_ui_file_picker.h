// The modal file or folder picker: navigation buttons (back, forward, up, home,
// refresh), an editable location with "Go", named locations beside the entries of
// the current folder, an optional file-type selector, a hidden-files toggle, the
// current selection, an error line and cancel/accept buttons, drawn with the UI
// toolkit.
//
// Folder listings are read by the picker's worker thread "nimbra-file-picker" so that
// a slow drive never stalls a frame. Requests and results pass through two slots
// guarded by one mutex and condition; every request and every opening increments a
// generation, and a result of an older generation is dropped, so quick navigation
// never shows an older folder over a newer one.
//
// Paths are slash-separated: every backslash becomes "/", and an absolute path starts
// with a root: a drive root ("C:/"), a share ("//server/share/") or "/".
//
// Everything except the worker runs on the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/nimbra_fs.h"

struct NimbraUi;
struct NimbraUiListItem;
struct NimbraMutex;
struct NimbraCondition;
struct NimbraThread;

enum {
    NIMBRA_UI_FILE_PICKER_PATH_MAX = 4096,  // paths are shorter than this
    NIMBRA_UI_FILE_PICKER_ERROR_MAX = 1024, // error line and listing error texts
    NIMBRA_UI_FILE_PICKER_HISTORY_MAX = 32, // folders kept for Back and Forward
    NIMBRA_UI_FILE_PICKER_SIZE_TEXT = 32,   // "1.5 KiB"
};

enum NimbraUiFilePickerMode : int32_t {
    NIMBRA_UI_FILE_PICKER_PICK_FILE = 0,
    NIMBRA_UI_FILE_PICKER_PICK_FOLDER = 1,
};

// Values of NimbraUiFilePicker_Draw.
enum NimbraUiFilePickerResult : int32_t {
    NIMBRA_UI_FILE_PICKER_NOTHING = 0,
    NIMBRA_UI_FILE_PICKER_ACCEPTED = 1,  // the path buffer holds the chosen path
    NIMBRA_UI_FILE_PICKER_CANCELLED = 2, // cancel, back, or NimbraUiFilePicker_Cancel
    NIMBRA_UI_FILE_PICKER_INVALID = 3,   // bad draw arguments
};

// Refuses a chosen path with a message written into `error` (may leave it empty).
typedef bool (*NimbraUiFilePickerAcceptCheck)(const char* path, void* user_data, char* error,
                                              size_t error_size);

// A file-type filter. Extensions may be written "*.sf2", ".sf2" or "sf2".
struct NimbraUiFileFilter {
    const char* label; // "Files" when null or empty
    const char* const* extensions;
    uint64_t extension_count;
};

struct NimbraUiFilePickerOptions {
    int32_t mode;                // NimbraUiFilePickerMode; anything else is refused
    const char* title;           // "SELECT LOCATION" when null or empty
    const char* prompt;          // help line under the title; may be null
    const char* accept_label;    // "Select" when null or empty
    const char* cancel_label;    // "Cancel" when null or empty
    const char* initial_path;    // folder to start in; may be null or empty
    const char* initial_message; // put into the error line on opening; may be null
    // May be null when filter_count is 0. In folder mode the files a filter names can be
    // picked as well (every other file is shown disabled).
    const NimbraUiFileFilter* filters;
    uint64_t filter_count;
    int32_t show_hidden; // starting value of the hidden-files toggle
    NimbraUiFilePickerAcceptCheck accept_check; // optional
    void* user_data;                            // handed to accept_check
};

// A seam for tests: what the picker asks of the file system. Every slot is called from
// the worker thread and from the UI thread, so each must be safe to call so. The
// platform's services are used unless a test replaces them.
struct NimbraUiFilePickerFs {
    // Lists a folder entry by entry; false with the reason in the platform's error text.
    bool (*enumerate)(const char* path, NimbraEnumerateCallback callback, void* user);
    // Type and size of a path; false when it cannot be examined.
    bool (*path_info)(const char* path, NimbraPathInfo* out);
    // realloc(3) semantics: null on failure with the old block untouched.
    void* (*reallocate)(void* block, size_t size);
};

struct NimbraUiFilePickerEntry {
    uint64_t id; // FNV-1a of the full path, never 0; keeps a selection across rebuilds
    char* name;
    char* path;
    char size_text[NIMBRA_UI_FILE_PICKER_SIZE_TEXT]; // empty for folders
    int32_t is_folder;
    int32_t hidden;
};

// One folder as read by the worker: entries sorted folders first, then by name
// without and then with regard to case. A folder that could not be read has no
// entries and a non-empty error text.
struct NimbraUiFilePickerListing {
    uint64_t generation;
    char* path;
    NimbraUiFilePickerEntry* entries;
    uint64_t count;
    char error[NIMBRA_UI_FILE_PICKER_ERROR_MAX];
};

// Row flags as the list box reads them.
enum : uint32_t {
    NIMBRA_UI_FILE_PICKER_ROW_DISABLED = 1, // a file in folder mode
    NIMBRA_UI_FILE_PICKER_ROW_FOLDER = 2,   // shown with a marker
};

// No row selected.
constexpr size_t NIMBRA_UI_FILE_PICKER_NO_ROW = (size_t)-1;

struct NimbraUiFilePickerRow {
    uint64_t id;
    const char* label;  // the entry's name (owned by the listing)
    const char* detail; // size text, or null
    uint32_t flags;
    uint64_t entry; // index into the listing
};

struct NimbraUiFilePickerLocation {
    char* label;
    char* path; // normalized
};

struct NimbraUiFilePicker {
    // Shared with the worker, under `mutex`.
    NimbraThread* worker;
    NimbraMutex* mutex;
    NimbraCondition* condition;
    int32_t stop;
    char* pending_request;                     // owned; null when none waits
    uint64_t generation;                       // +1 by every request and opening
    NimbraUiFilePickerListing* completed;      // owned; finished and not yet taken
    int32_t out_of_memory;                     // no result could be allocated
    const NimbraUiFilePickerFs* fs;            // set before the first opening

    // UI thread only.
    int32_t open;
    int32_t mode;
    int32_t show_hidden;
    // Asked before a chosen path is accepted, with user_data: false refuses it with a
    // message in `error`. Null: every path is accepted.
    NimbraUiFilePickerAcceptCheck accept_check;
    void* user_data;
    char* title;
    char* prompt;
    char* accept_label;
    char* cancel_label;
    NimbraUiFileFilter* filters;        // owned copies, extensions without "*" or "."
    const char** filter_labels;         // one per filter, for the selector
    uint64_t filter_count;
    int32_t selected_filter;

    NimbraUiFilePickerListing* listing; // the folder shown; null before the first result
    NimbraUiFilePickerRow* rows;
    size_t row_count;
    NimbraUiListItem* row_items; // the rows as the list box takes them
    size_t selected_row;         // NIMBRA_UI_FILE_PICKER_NO_ROW: none

    char location_text[NIMBRA_UI_FILE_PICKER_PATH_MAX];
    char parent[NIMBRA_UI_FILE_PICKER_PATH_MAX];                 // empty at a root
    char last_accepted_folder[NIMBRA_UI_FILE_PICKER_PATH_MAX]; // survives reopening
    char error[NIMBRA_UI_FILE_PICKER_ERROR_MAX];

    NimbraUiFilePickerLocation* locations;
    size_t location_count;
    NimbraUiListItem* location_items; // ids 1, 2, 3, ... as the list box takes them
    size_t selected_location; // NIMBRA_UI_FILE_PICKER_NO_ROW: none

    char* history[NIMBRA_UI_FILE_PICKER_HISTORY_MAX];
    int32_t history_count;
    int32_t history_index;

    int32_t pending_result; // returned by the next draw without drawing (0: none)
    int32_t loading;        // a request is outstanding
    float modal_width, modal_height; // logical units; recomputed on a new output size
    int32_t modal_output_width, modal_output_height;
    int32_t modal_shown; // the modal was drawn and has not yet been told it closed
};

// Null when the mutex, condition or record cannot be made (nothing is left over).
NimbraUiFilePicker* NimbraUiFilePicker_Create(void);
// Stops and joins the worker, then frees everything. Accepts null.
void NimbraUiFilePicker_Destroy(NimbraUiFilePicker* picker);
// Replaces the file-system services (null: the platform's). Only before the first
// opening, while no worker runs.
void NimbraUiFilePicker_SetFs(NimbraUiFilePicker* picker, const NimbraUiFilePickerFs* fs);

// Opens the picker; starts the worker on first use. False with a one-line reason.
bool NimbraUiFilePicker_Open(NimbraUiFilePicker* picker, const NimbraUiFilePickerOptions* options,
                             char* error, size_t error_size);
// Draws the open picker as a modal; call every frame while it may be open, also when
// it is closed. Returns a NimbraUiFilePickerResult; 3 writes "Invalid file picker draw
// arguments." into `error`.
int32_t NimbraUiFilePicker_Draw(NimbraUiFilePicker* picker, NimbraUi* ui, char* path, size_t path_size,
                                char* error, size_t error_size);
bool NimbraUiFilePicker_IsOpen(const NimbraUiFilePicker* picker);
// Closes an open picker; the next draw returns 2 once without drawing.
void NimbraUiFilePicker_Cancel(NimbraUiFilePicker* picker);

// --- The picker's steps, which the drawn picker runs from its widgets ----------------
// They are callable on their own so that behaviour can be driven without drawing.

// Takes the worker's finished listing, if any, and shows it (first step of a draw).
void NimbraUiFilePicker_Poll(NimbraUiFilePicker* picker);
// Navigation. Back/Forward/Up/Refresh do nothing while unavailable (see the *Enabled
// queries). Push normalizes `path` against the shown folder and makes it the newest
// history entry (Go, a location, a folder row); errors land in the error line.
void NimbraUiFilePicker_Back(NimbraUiFilePicker* picker);
void NimbraUiFilePicker_Forward(NimbraUiFilePicker* picker);
void NimbraUiFilePicker_Up(NimbraUiFilePicker* picker);
void NimbraUiFilePicker_Home(NimbraUiFilePicker* picker);
void NimbraUiFilePicker_Refresh(NimbraUiFilePicker* picker);
void NimbraUiFilePicker_Push(NimbraUiFilePicker* picker, const char* path);
bool NimbraUiFilePicker_BackEnabled(const NimbraUiFilePicker* picker);
bool NimbraUiFilePicker_ForwardEnabled(const NimbraUiFilePicker* picker);
// Rebuilds the visible rows, keeping the row of the entry `keep_id` selected.
void NimbraUiFilePicker_RebuildRows(NimbraUiFilePicker* picker, uint64_t keep_id);
// The path Accept would choose now, or null (folder mode: the selected folder, else
// the shown folder; file mode: the selected file). Valid until the next step.
const char* NimbraUiFilePicker_Selection(const NimbraUiFilePicker* picker);
// Accepts `path`: 1 with the path copied into the caller's buffer and the picker
// closed, or 0 with the reason in the error line.
int32_t NimbraUiFilePicker_Accept(NimbraUiFilePicker* picker, const char* path, char* out, size_t out_size);
// The typed location (Go, or Return in the location): a file the list lets the user
// pick (file mode: one the selected filter names, or any without filters; folder mode
// given filters: one they name, a disc image where a folder is asked for) is accepted
// as activating its row does (Accept's result); anything else is pushed (0).
int32_t NimbraUiFilePicker_Go(NimbraUiFilePicker* picker, const char* typed, char* out, size_t out_size);

// --- Path rules (slash-separated paths) ----------------------------------------------
// Length of the root: 3 for "C:/", up to and including the slash after the share for
// "//server/share/..." (the whole path when that slash or the share is missing), 1
// for another path starting with "/", 0 for a relative path.
size_t NimbraUiFilePicker_PathRootLength(const char* path);
// Normalized copy of `path` (free with free()), or null for a null or empty path, a
// relative path without a usable base, or no memory. A relative path is joined to
// `base`, or to the current directory when `base` is null or empty. "." and empty
// components go, ".." removes the previous component but never the root, and no
// trailing slash is left after the root.
char* NimbraUiFilePicker_PathNormalize(const char* path, const char* base);
// The normalized path without its last component (a root is its own parent), as a
// new string (free with free()); null without memory.
char* NimbraUiFilePicker_PathParent(const char* normalized);
// The size text of a file of `bytes` bytes: "1023 B", "1.5 KiB", "10 MiB".
void NimbraUiFilePicker_FormatSize(uint64_t bytes, char* out, size_t out_size);
