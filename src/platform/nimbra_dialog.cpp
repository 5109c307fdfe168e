#include "platform/nimbra_dialog.h"

#include "platform/nimbra_log.h"
#include "platform/nimbra_thread.h"

#include <SDL.h>

#include <cstring>

namespace {

const char* const kCategory = "nimbra.dialog";

// SDL2 offers no native folder dialog; the application's own file picker serves the
// folder choice, and this request answers at once with this reason.
const char* const kNoFolderDialog = "this system has no folder dialog; choose the folder in the built-in file picker";

// A generous width of one character of the system box's font (the X11 box's fixed
// font is 7 pixels; proportional fonts reach 9 on average), and what the box's border
// and margins take.
const int32_t kBoxCharPixels = 9;
const int32_t kBoxFramePixels = 120;
// Longest message a box shows wrapped (a longer one is shown as it is); wrapping at
// most doubles it.
const size_t kBoxTextMax = 4096;
// The wrapped message of the box being shown (boxes are shown on the main thread only).
char s_box_text[kBoxTextMax];

bool is_space(char c) { return c == ' '; }

// Where a word too long for a line may be broken: after a folder separator first, then
// after other punctuation.
bool breaks_after(char c, int32_t tier)
{
    if (tier == 0) return c == '/' || c == '\\';
    return c == '-' || c == '_' || c == '.' || c == ',' || c == ';' || c == ':';
}

// The byte after the UTF-8 code point at `at` (a stray continuation byte counts alone).
size_t next_point(const char* text, size_t at)
{
    ++at;
    while ((text[at] & 0xC0) == 0x80) ++at;
    return at;
}

// The byte position `count` code points after `at`, or the end of the line (a '\n' or
// the terminator) when it comes first; `reached` tells whether all were there.
size_t advance_points(const char* text, size_t at, int32_t count, bool* reached)
{
    for (int32_t i = 0; i < count; ++i) {
        if (text[at] == '\0' || text[at] == '\n') {
            *reached = false;
            return at;
        }
        at = next_point(text, at);
    }
    *reached = true;
    return at;
}

Uint32 box_flags(int32_t kind)
{
    switch (kind) {
    case 1: return SDL_MESSAGEBOX_WARNING;
    case 2: return SDL_MESSAGEBOX_ERROR;
    default: return SDL_MESSAGEBOX_INFORMATION;
    }
}

} // namespace

int32_t Nimbra_MessageBoxColumns(int32_t screen_width)
{
    if (screen_width < 1) return NIMBRA_MESSAGE_BOX_COLUMNS_MAX;
    const int32_t fit = (screen_width - kBoxFramePixels) / kBoxCharPixels;
    if (fit < NIMBRA_MESSAGE_BOX_COLUMNS_MIN) return NIMBRA_MESSAGE_BOX_COLUMNS_MIN;
    return fit > NIMBRA_MESSAGE_BOX_COLUMNS_MAX ? NIMBRA_MESSAGE_BOX_COLUMNS_MAX : fit;
}

bool Nimbra_WrapMessageText(const char* text, int32_t columns, char* out, size_t out_size)
{
    if (!out || out_size == 0) return false;
    out[0] = '\0';
    if (!text) return false;
    size_t n = 0;
    bool ok = true;
    auto put_span = [&](size_t from, size_t to) {
        for (size_t i = from; i < to && ok; ++i) {
            ok = n + 1 < out_size;
            if (ok) out[n++] = text[i];
        }
    };
    auto put_break = [&]() {
        ok = ok && n + 1 < out_size;
        if (ok) out[n++] = '\n';
    };
    size_t at = 0;
    while (ok && text[at] != '\0') {
        bool reached = false;
        // `limit` is the first code point that does not fit on this line.
        const size_t limit = columns < 1 ? at : advance_points(text, at, columns, &reached);
        if (columns < 1 || !reached || text[limit] == '\0' || text[limit] == '\n') {
            // The rest of this line fits (or nothing is wrapped): copied with its break.
            size_t end = at;
            while (text[end] != '\0' && text[end] != '\n') ++end;
            put_span(at, end);
            if (text[end] == '\0') break;
            put_break();
            at = end + 1;
            continue;
        }
        // The last space that fits; the spaces before it end the line with it.
        size_t cut = 0; // the line ends before this byte; 0: no place found yet
        for (size_t i = limit + 1; i > at + 1 && !cut; --i)
            if (is_space(text[i - 1])) cut = i - 1;
        while (cut > at && is_space(text[cut - 1])) --cut;
        size_t resume = cut;
        if (cut > at) {
            while (is_space(text[resume])) ++resume;
        } else {
            // One word longer than the line: after its last separator that fits, else
            // after the line's last character.
            cut = 0;
            for (int32_t tier = 0; tier < 2 && !cut; ++tier)
                for (size_t i = limit; i > at + 1 && !cut; --i)
                    if (breaks_after(text[i - 1], tier)) cut = i;
            if (!cut) cut = limit;
            resume = cut;
        }
        put_span(at, cut);
        // The break made here stands for a line break the text has at the same place.
        if (text[resume] == '\n') ++resume;
        if (text[resume] != '\0') put_break();
        at = resume;
    }
    if (ok) {
        out[n] = '\0';
        return true;
    }
    out[0] = '\0';
    return false;
}

bool Nimbra_WrapMessageForDisplay(const char* text, char* out, size_t out_size)
{
    int32_t width = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        SDL_Window* parent = Nimbra_MessageBoxParent();
        int display = parent ? SDL_GetWindowDisplayIndex(parent) : 0;
        if (display < 0) display = 0;
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(display, &usable) == 0) width = usable.w;
    }
    return Nimbra_WrapMessageText(text, Nimbra_MessageBoxColumns(width), out, out_size);
}

// SDL's X11 box centres itself over its parent by adding the parent's place within
// its X parent window to where that window lies on the screen. Under a window manager
// that frames its windows that place is the frame's border; without one (or with one
// that does not frame) the X parent is the screen, the window's place is counted
// twice, and the box lands as far beside the window as the window lies from the
// screen's corner. The box is given instead a stand-in of the window's size at half
// the window's place: never shown, nothing manages it, and SDL's two halves add up to
// the window's place. (SDL centres across and a third of the way down.)
NimbraMessageBoxStandIn Nimbra_MessageBoxStandIn(int32_t x, int32_t y, int32_t width, int32_t height)
{
    NimbraMessageBoxStandIn s;
    const int32_t odd_x = x & 1, odd_y = y & 1;
    s.x = (x - odd_x) / 2;
    s.y = (y - odd_y) / 2;
    // The pixel lost to rounding the place down comes back in the centring's division.
    s.width = width + 2 * odd_x;
    s.height = height + 3 * odd_y;
    return s;
}

SDL_Window* Nimbra_AcquireMessageBoxOwner(void)
{
    SDL_Window* parent = Nimbra_MessageBoxParent();
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!parent || !driver || SDL_strcmp(driver, "x11") != 0) return parent;
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(parent, &x, &y);
    SDL_GetWindowSize(parent, &w, &h);
    if (w < 1 || h < 1) return parent;
    const NimbraMessageBoxStandIn s = Nimbra_MessageBoxStandIn(x, y, w, h);
    SDL_Window* stand_in = SDL_CreateWindow("", s.x, s.y, s.width, s.height, SDL_WINDOW_HIDDEN);
    // Without a stand-in the box still shows, over its parent as SDL places it.
    return stand_in ? stand_in : parent;
}

void Nimbra_ReleaseMessageBoxOwner(SDL_Window* owner)
{
    if (owner && owner != Nimbra_MessageBoxParent()) SDL_DestroyWindow(owner);
}

bool Nimbra_ShowMessageBox(const NimbraMessageBox* box, int* chosen)
{
    if (!box || !box->title || !box->message || !box->buttons || box->button_count < 1 ||
        box->button_count > NIMBRA_MESSAGE_BOX_MAX_BUTTONS) {
        SDL_SetError("invalid Nimbra message box options");
        return false;
    }
    if (box->kind < 0 || box->kind > 2) {
        SDL_SetError("invalid Nimbra message box kind");
        return false;
    }
    SDL_MessageBoxButtonData buttons[NIMBRA_MESSAGE_BOX_MAX_BUTTONS];
    int count = (int)box->button_count;
    for (int i = 0; i < count; ++i) {
        const NimbraMessageBoxButton* b = &box->buttons[i];
        if (!b->text || !b->text[0]) {
            SDL_SetError("invalid Nimbra message box button");
            return false;
        }
        Uint32 flags = 0;
        if (b->return_default) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (b->escape_default) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons[i].flags = flags;
        buttons[i].buttonid = (int)b->id;
        buttons[i].text = b->text;
    }

    int pressed = -1;
    if (Nimbra_RunMessageBoxHook(box->kind, box->title, box->message, &pressed)) {
        if (chosen) *chosen = pressed;
        return true;
    }

    const bool wrapped = strlen(box->message) * 2 < sizeof(s_box_text) &&
                         Nimbra_WrapMessageForDisplay(box->message, s_box_text, sizeof(s_box_text));
    SDL_MessageBoxData data;
    SDL_zero(data);
    data.flags = box_flags(box->kind);
    SDL_Window* owner = Nimbra_AcquireMessageBoxOwner();
    data.window = owner;
    data.title = box->title;
    data.message = wrapped ? s_box_text : box->message;
    data.numbuttons = count;
    data.buttons = buttons;
    data.colorScheme = nullptr;
    const int shown = SDL_ShowMessageBox(&data, &pressed);
    Nimbra_ReleaseMessageBoxOwner(owner);
    if (shown != 0) {
        Nimbra_LogError(kCategory, "could not show message box: %s", SDL_GetError());
        return false;
    }
    if (chosen) *chosen = pressed;
    return true;
}

NimbraFolderDialog* Nimbra_ShowOpenFolderDialog(const NimbraFolderDialogOptions* options)
{
    (void)options; // nothing to pass on: there is no system dialog to configure
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        SDL_SetError("the Nimbra platform is not initialised");
        return nullptr;
    }
    NimbraFolderDialog* dialog = (NimbraFolderDialog*)SDL_calloc(1, sizeof(NimbraFolderDialog));
    if (!dialog) {
        SDL_OutOfMemory();
        return nullptr;
    }
    dialog->mutex = Nimbra_MutexCreate();
    if (!dialog->mutex) {
        SDL_free(dialog);
        return nullptr;
    }
    dialog->state = NIMBRA_FOLDER_DIALOG_PENDING;
    Nimbra_CompleteFolderDialog(dialog, nullptr, kNoFolderDialog);
    return dialog;
}

void Nimbra_CompleteFolderDialog(NimbraFolderDialog* dialog, const char* const* paths, const char* error)
{
    if (!dialog) return;
    Nimbra_MutexLock(dialog->mutex);
    if (!paths) {
        dialog->state = NIMBRA_FOLDER_DIALOG_FAILED;
        Nimbra_CopyString(dialog->error, sizeof(dialog->error), error ? error : "");
    } else if (!paths[0]) {
        dialog->state = NIMBRA_FOLDER_DIALOG_CANCELLED;
    } else if (strlen(paths[0]) >= sizeof(dialog->path)) {
        dialog->state = NIMBRA_FOLDER_DIALOG_FAILED;
        Nimbra_CopyString(dialog->error, sizeof(dialog->error), "selected path is too long");
    } else {
        dialog->state = NIMBRA_FOLDER_DIALOG_CHOSEN;
        Nimbra_CopyString(dialog->path, sizeof(dialog->path), paths[0]);
    }
    Nimbra_MutexUnlock(dialog->mutex);
}

int32_t Nimbra_PollFolderDialog(NimbraFolderDialog* dialog, char* path, size_t path_size, char* error,
                                size_t error_size)
{
    if (!dialog) return NIMBRA_FOLDER_DIALOG_FAILED;
    Nimbra_MutexLock(dialog->mutex);
    int32_t state = dialog->state;
    if (state == NIMBRA_FOLDER_DIALOG_CHOSEN && path) Nimbra_CopyString(path, path_size, dialog->path);
    if (state == NIMBRA_FOLDER_DIALOG_FAILED && error) Nimbra_CopyString(error, error_size, dialog->error);
    Nimbra_MutexUnlock(dialog->mutex);
    return state;
}

void Nimbra_DestroyFolderDialog(NimbraFolderDialog* dialog)
{
    if (!dialog) return;
    Nimbra_MutexLock(dialog->mutex);
    int32_t state = dialog->state;
    Nimbra_MutexUnlock(dialog->mutex);
    if (state == NIMBRA_FOLDER_DIALOG_PENDING) return;
    Nimbra_MutexDestroy(dialog->mutex);
    SDL_free(dialog);
}
