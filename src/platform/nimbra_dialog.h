// Modal message boxes with chosen buttons, and the asynchronous folder dialog.
#pragma once

#include <cstddef>
#include <cstdint>

enum { NIMBRA_MESSAGE_BOX_MAX_BUTTONS = 8 };

struct NimbraMessageBoxButton {
    int32_t id;             // what the box returns when this button is pressed
    const char* text;       // required, non-empty
    int32_t return_default; // pressed by the Return key
    int32_t escape_default; // pressed by the Escape key
};

struct NimbraMessageBox {
    int32_t kind; // 0 information, 1 warning, 2 error
    const char* title;
    const char* message;
    const NimbraMessageBoxButton* buttons;
    uint64_t button_count; // 1..NIMBRA_MESSAGE_BOX_MAX_BUTTONS
};

// Shows a modal box over the main window and waits for the user. The message is
// wrapped to the screen first (Nimbra_WrapMessageText with the columns of the
// window's display): the system's box breaks lines only where the text does, and one
// long line (a path) would make it wider than the screen. True when it was
// shown; `chosen` (optional) receives the pressed button's id, -1 when the box was
// closed without one. False with the reason in SDL's error text for invalid options,
// or when SDL cannot show the box (also logged in "nimbra.dialog"). Main thread only.
bool Nimbra_ShowMessageBox(const NimbraMessageBox* box, int* chosen);

// Columns of message box text that fit a display `screen_width` pixels wide, with
// room for the box's border and the wide characters of a proportional font; at most
// NIMBRA_MESSAGE_BOX_COLUMNS_MAX (longer lines read badly), at least
// NIMBRA_MESSAGE_BOX_COLUMNS_MIN. A width below 1 (unknown) gives the maximum.
enum { NIMBRA_MESSAGE_BOX_COLUMNS_MIN = 32, NIMBRA_MESSAGE_BOX_COLUMNS_MAX = 100 };
int32_t Nimbra_MessageBoxColumns(int32_t screen_width);

// Copies `text` into `out` broken into lines of at most `columns` characters (UTF-8
// code points), keeping every character but the spaces a line ends on: a line is
// broken at its last space that fits (a run of spaces becomes one line break);
// a word longer than a line is broken after its last '/' or '\' that fits, else after
// its last '-', '_', '.', ',', ';' or ':', else after `columns` characters. The text's
// own line breaks stay. `columns` below 1 copies the text as it is. The result needs
// at most twice the text's length plus one byte; false (and `out` empty) when `out`
// is too small or a pointer is null.
bool Nimbra_WrapMessageText(const char* text, int32_t columns, char* out, size_t out_size);
// The message as a box over the box parent (Nimbra_MessageBoxParent) shows it:
// wrapped to the columns of that window's display (of the first display without a
// window or video; the maximum without any display). False as the wrap above.
bool Nimbra_WrapMessageForDisplay(const char* text, char* out, size_t out_size);

// The place and size of the window SDL's X11 box is given as its parent so that it
// comes out centred over the window at (x, y, width, height) (see
// Nimbra_AcquireMessageBoxOwner): half the place (rounded down) and a size that makes
// up for the rounding.
struct NimbraMessageBoxStandIn {
    int32_t x, y, width, height;
};
NimbraMessageBoxStandIn Nimbra_MessageBoxStandIn(int32_t x, int32_t y, int32_t width, int32_t height);
// The window a box is shown over: the box parent (Nimbra_MessageBoxParent), or under
// X11 an unmapped stand-in for it (above); null without a parent. Give it back with
// Nimbra_ReleaseMessageBoxOwner once the box is closed. Main thread only.
struct SDL_Window;
SDL_Window* Nimbra_AcquireMessageBoxOwner(void);
void Nimbra_ReleaseMessageBoxOwner(SDL_Window* owner);

enum NimbraFolderDialogState : int32_t {
    NIMBRA_FOLDER_DIALOG_PENDING = 0,
    NIMBRA_FOLDER_DIALOG_CHOSEN = 1,
    NIMBRA_FOLDER_DIALOG_CANCELLED = 2,
    NIMBRA_FOLDER_DIALOG_FAILED = 3,
};

enum { NIMBRA_FOLDER_DIALOG_PATH_MAX = 1024, NIMBRA_FOLDER_DIALOG_ERROR_MAX = 256 };

struct NimbraMutex;
// One folder request. State, path and error are read and written only under `mutex`.
struct NimbraFolderDialog {
    NimbraMutex* mutex;
    int32_t state;
    char path[NIMBRA_FOLDER_DIALOG_PATH_MAX];
    char error[NIMBRA_FOLDER_DIALOG_ERROR_MAX];
};

// Every text is optional.
struct NimbraFolderDialogOptions {
    const char* title;
    const char* accept_label;
    const char* cancel_label;
    const char* initial_folder;
};

// Starts a folder request over the main window; only while the platform's video side
// is up. Null (reason in SDL's error text) when the request cannot be made. The
// system may answer at once: a dialog can be finished when this returns.
NimbraFolderDialog* Nimbra_ShowOpenFolderDialog(const NimbraFolderDialogOptions* options);
// The dialog's state. In state 1 the path is copied to `path` and in state 3 the
// reason to `error` (each only when its buffer is given); other states touch neither.
// A null dialog gives 3.
int32_t Nimbra_PollFolderDialog(NimbraFolderDialog* dialog, char* path, size_t path_size, char* error,
                                size_t error_size);
// Frees a finished dialog. A pending one is left alone (its answer may still come).
// Accepts null.
void Nimbra_DestroyFolderDialog(NimbraFolderDialog* dialog);
// Delivers the answer to a request, from whatever thread the system answers on:
// `paths` null means the system failed (`error` says why), an empty list (first entry
// null) a cancel; only the first path is used.
void Nimbra_CompleteFolderDialog(NimbraFolderDialog* dialog, const char* const* paths, const char* error);
