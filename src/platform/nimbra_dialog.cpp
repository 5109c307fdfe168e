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

Uint32 box_flags(int32_t kind)
{
    switch (kind) {
    case 1: return SDL_MESSAGEBOX_WARNING;
    case 2: return SDL_MESSAGEBOX_ERROR;
    default: return SDL_MESSAGEBOX_INFORMATION;
    }
}

} // namespace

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

    SDL_MessageBoxData data;
    SDL_zero(data);
    data.flags = box_flags(box->kind);
    data.window = Nimbra_MessageBoxParent();
    data.title = box->title;
    data.message = box->message;
    data.numbuttons = count;
    data.buttons = buttons;
    data.colorScheme = nullptr;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) {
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
