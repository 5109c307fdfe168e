/*
 * Lets the player choose, replay or delete recorded mission clips over the filmview film. One
 * frame before the film's end filmview_end_View builds the file dialog and schedules it; the
 * dialog's exit code returns through filmview_after_file_dialog, which stores it and calls
 * filmview_end_View again to act on it. Deleting works the same way with a second dialog, whose
 * result is delivered by running the Delete button's user function once more. file_context holds
 * the listing, the active entry and the page, s_delete holds the delete in progress, and the
 * chosen name leaves the room in replayclipname.
 */
#include "game/frontend/filmview.h"

#include "game/cockpit/replay.h"
#include "game/frontend/rooms.h"
#include "game/frontend/shell.h"
#include "game/frontend/shellext.h"
#include "game/frontend/textext.h"
#include "ravik/xbtnpush.h"
#include "ravik/xdialog.h"
#include "ravik/xdirty.h"
#include "ravik/xerror.h"
#include "ravik/xfilm.h"
#include "ravik/xfont.h"
#include "ravik/xinpattr.h"
#include "ravik/xinpcall.h"
#include "ravik/xio.h"
#include "ravik/xpaint.h"
#include "ravik/xstyle.h"
#include "ravik/xview.h"
#include "services/vek_diagnostics.h"
#include "services/vek_profile.h"
#include "services/vek_storage.h"

#include <cstdio>
#include <cstring>

// The chosen clip's name without its extension, empty while none is chosen. It outlives the
// dialog, because filmview_end_View reads it after the dialog has been freed.
char filmview_name[16];
char film_name_str[5][FILMVIEW_LABEL];
int16_t filmview_cur_page = 0, filmview_num_pages = 1;
FilmViewFileContext file_context;
// This and the Delete button are made only when there are clips, so both can be null while the
// dialog is open.
RavikInput* filmview_load_input = nullptr;
RavikInput* filmview_delete_input = nullptr;

namespace {

// Indexes into film_name_str, in the order of texts 262 to 266; filmview_FilmView fills the array
// by that order.
enum { kLabelDelete = 0, kLabelRefuse = 1, kLabelLoad = 2, kLabelCancel = 3, kLabelReplay = 4 };
const char kTitle[] = "Load Mission Film";

RavikFilm* s_film = nullptr;
RavikInput* s_list = nullptr;
RavikInput* s_cancel = nullptr;
RavikInput* s_replay = nullptr;

// Carries one delete through two passes of filmview_iuser_FV_File: the first builds the dialog,
// the second finds ready set and takes the result. ready is set only for the length of that second
// call.
struct DeleteContext {
    RavikInput* dialog;
    RavikInput* input;  // whose user function started the delete
    bool ready;
    int16_t result;
};
DeleteContext s_delete;

// Null when no directory has been read, so callers test it before indexing.
RavikDirFile* entries(void)
{
    if (file_context.listing.entries == 0) return nullptr;
    return (RavikDirFile*)xmemhdl_Lock_Handle(file_context.listing.entries);
}

void redraw_dialog(void)
{
    if (file_context.dialog) xinpattr_Refresh_Input(file_context.dialog);
    xdialog_Refresh_Active_Dialog();
}

// dst must hold 16 bytes; a longer name is cut to 15 characters and a null source gives an empty
// name.
void copy_clip_name(char* dst, const char* src) { if (snprintf(dst, 16, "%s", src ? src : "") < 0) dst[0] = '\0'; }

// The id selects the action in filmview_iuser_FV_File: 2 loads, 3 cancels, 4 deletes, 5 replays. h
// and v are alignment codes.
RavikInput* text_button(RavikInput* parent, int16_t l, int16_t t, int16_t r, int16_t b, int16_t h, int16_t v,
                        int label, int16_t id)
{
    RavikRect rect;
    xrect_Set_Rect(&rect, l, t, r, b);
    RavikInput* in = xbtnpush_Alloc_Button(parent, &rect, 0, filmview_iuser_FV_File, film_name_str[label], id);
    if (!in) return nullptr;
    (void)xinpattr_Set_Input_Allign(in, h, v);
    xinpattr_Set_Input_Draw_Function(in, filmview_idraw_FV_File);
    return in;
}

// Builds and runs the file dialog; false when an input could not be made.
bool open_file_dialog(void)
{
    RavikDirectory* listing = VekFilmView_OpenFileDialog();
    // Read before the mode is switched on, so that VekFilmView_CloseFileDialog can restore it. It
    // is stored after VekFilmView_OpenFileDialog, which clears the whole context.
    bool was_on = xio_Is_Key_Buttons();
    xio_Set_Key_Buttons();
    file_context.key_buttons_were_on = was_on;
    filmview_name[0] = '\0';
    xfiledir_Init_Directory(listing, ".CLP", 0);
    xfiledir_Read_Directory(listing);
    int16_t count = listing->count;
    // Rounded up, so one clip more than a page holds makes two pages. An empty listing still
    // counts as one page, which keeps the page label at 1/1.
    filmview_num_pages = (int16_t)((count + FILMVIEW_PER_PAGE - 1) / FILMVIEW_PER_PAGE);
    if (filmview_num_pages < 1) filmview_num_pages = 1;
    filmview_cur_page = 0;

    const bool vek98 = VekProfile_UsesVek98Frontend();
    RavikRect r;
    if (vek98) {
        xrect_Set_Rect(&r, 70, 14, 250, 148);
    } else {
        xrect_Set_Rect(&r, 0, 14, 180, 148);
    }
    RavikInput* dialog = xinput_Alloc_Dialog_Input(nullptr, &r, 0, 0);
    if (!dialog) return false;
    // Stored before any child is made: if a later step fails, filmview_end_View finds the dialog
    // here and frees it.
    file_context.dialog = dialog;
    dialog->id = 0;
    (void)xinpattr_Set_Input_Allign(dialog, vek98 ? 0 : 1, 0);
    xinpattr_Set_Input_Draw_Function(dialog, filmview_idraw_FV_File);

    xrect_Set_Rect(&r, 4, 12, 176, 77);
    s_list = xinput_Alloc_Input(dialog, &r, 0, 0);
    if (!s_list) return false;
    s_list->id = 1;
    s_list->mode = RAVIK_INPUT_MODE_CLICK;
    xinpattr_Set_Input_Draw_Function(s_list, filmview_idraw_FV_File);
    xinpattr_Set_Input_Update_Function(s_list, filmview_iupdate_FV_File);
    xinpattr_Set_Input_User_Function(s_list, filmview_iuser_FV_File);

    xrect_Set_Rect(&r, 4, 36, 18, 52);
    // Id 0 pages back and id 1 forward. These ids may repeat those of the list and the dialog
    // because the page buttons have their own user and draw functions.
    for (int16_t id = 0; id < 2; id++) {
        RavikInput* page = xbtnpush_Alloc_Button(dialog, &r, 0, filmview_iuser_FilmView_Button, nullptr, id);
        if (!page) return false;
        (void)xinpattr_Set_Input_Allign(page, id == 0 ? 0 : 2, 2);
        xinpattr_Set_Input_Draw_Function(page, filmview_idraw_FilmView_Button);
    }
    xrect_Set_Rect(&r, 0, 37, 140, 51);
    RavikInput* label = xinput_Alloc_Input(dialog, &r, 0, 0);
    if (!label) return false;
    label->id = 1;
    label->mode = RAVIK_INPUT_MODE_NEVER;
    (void)xinpattr_Set_Input_Allign(label, 1, 2);
    xinpattr_Set_Input_Draw_Function(label, filmview_idraw_FilmView_Page);

    if (count > 0) {
        filmview_load_input = text_button(dialog, 4, 4, 88, 18, 0, 2, kLabelLoad, 2);
        if (!filmview_load_input) return false;
    }
    s_cancel = text_button(dialog, 4, 4, 88, 18, 2, 2, kLabelCancel, 3);
    if (!s_cancel) return false;
    if (count > 0) {
        filmview_delete_input = text_button(dialog, 4, 20, 88, 34, 0, 2, kLabelDelete, 4);
        if (!filmview_delete_input) return false;
    }
    // Offered only while a clip name is left from an earlier choice; filmview_FilmView empties it
    // on arrival from scene 110.
    if (replayclipname[0] != '\0') {
        s_replay = text_button(dialog, 4, 20, 88, 34, 2, 2, kLabelReplay, 5);
        if (!s_replay) return false;
    }
    if (count > 0) {
        // Preselects the first clip without counting a click, so that Load and Delete have a name
        // to work on at once.
        filmview_Set_Active_FV_File(listing, 0, false);
        file_context.clicks = 0;
    }
    VekFilmView_RunFileDialog(dialog, was_on);
    return true;
}

// Only drops the pointers; the inputs themselves are freed with the dialog.
void forget_dialog_inputs(void)
{
    s_list = nullptr;
    s_cancel = nullptr;
    s_replay = nullptr;
    filmview_load_input = nullptr;
    filmview_delete_input = nullptr;
}

void build_delete_dialog(void)
{
    if (s_delete.dialog) return;  // one delete dialog at a time
    RavikRect r;
    xrect_Set_Rect(&r, 0, 0, 180, 46);
    RavikInput* dialog = xinput_Alloc_Dialog_Input(nullptr, &r, 0, 0);
    bool ok = dialog != nullptr;
    if (ok) {
        (void)xinpattr_Set_Input_Allign(dialog, 1, 1);
        xinpattr_Show_Input(dialog);
        dialog->id = 0;
        xinpattr_Set_Input_Draw_Function(dialog, filmview_idraw_Delete_Input);
        xinpattr_Set_Input_Update_Function(dialog, filmview_iupdate_Delete_Input);
        xrect_Set_Rect(&r, 4, 4, 76, 20);
        // The button ids 1 and 2 become the dialog's exit codes through
        // filmview_iuser_Delete_Input, and only 1 deletes.
        RavikInput* yes = xbtnpush_Alloc_Button(dialog, &r, 0, filmview_iuser_Delete_Input, film_name_str[kLabelDelete], 1);
        RavikInput* no = xbtnpush_Alloc_Button(dialog, &r, 0, filmview_iuser_Delete_Input, film_name_str[kLabelRefuse], 2);
        if (yes) (void)xinpattr_Set_Input_Allign(yes, 0, 2);
        if (no) (void)xinpattr_Set_Input_Allign(no, 2, 2);
        // A dialog lacking a button is freed and null is passed on, which makes
        // VekFilmView_RunDelete log the failure and drop the delete.
        if (!yes || !no) {
            xinput_Free_Inputs(dialog);
            dialog = nullptr;
        }
    }
    VekFilmView_RunDelete(dialog);
}

void delete_chosen_clip(void)
{
    RavikDirectory* listing = &file_context.listing;
    RavikDirFile* list = entries();
    char path[40];
    snprintf(path, sizeof(path), "%s.clp", filmview_name);
    (void)VekStorage_Remove(VEK_STORAGE_USER, path);
    int16_t at = file_context.active;
    if (list && at >= 0 && at < listing->count) {
        // Closes the gap in the listing in place, so no second directory read is needed. With
        // three clips and the last one active, the count becomes 2 and active 1.
        for (int16_t i = at; i + 1 < listing->count; i++) list[i] = list[i + 1];
        listing->count--;
    }
    if (file_context.active >= listing->count && file_context.active != 0) file_context.active--;
    // Both resets make the call below a fresh selection. With clicks left at 1 and entry 0 active,
    // it would count a second click and close the dialog with the load code.
    filmview_name[0] = '\0';
    file_context.clicks = 0;
    if (listing->count == 0) {
        // Hidden rather than freed, since the dialog that owns them is still running.
        if (filmview_load_input) xinpattr_Hide_Input(filmview_load_input);
        if (filmview_delete_input) xinpattr_Hide_Input(filmview_delete_input);
    } else {
        filmview_Set_Active_FV_File(listing, 0, true);
        file_context.clicks = 0;
    }
    xview_Refresh_View();
    redraw_dialog();
}

} // namespace

void filmview_FilmView(VekShellHead* head)
{
    filmview_cur_page = 0;
    filmview_num_pages = 1;
    s_film = nullptr;
    memset(&s_delete, 0, sizeof(s_delete));
    forget_dialog_inputs();
    // Arriving from scene 110 forgets the last clip, so no Replay button is made; arriving from
    // any other scene keeps it.
    if (shellext_Check_Last_Scene(110)) replayclipname[0] = '\0';
    RavikResFile* resource = shellext_Open_Empire_Resource("filmview.rxa");
    if (!resource) {
        // The view is still run without a resource or film, but filmview_end_View is then not
        // installed and no dialog opens.
        VekFilmView_RunView(nullptr, false);
        return;
    }
    // Labels longer than a button can hold are cut to 15 characters.
    for (int i = 0; i < 5; i++) snprintf(film_name_str[i], FILMVIEW_LABEL, "%s", textext_Get_Text((int16_t)(262 + i)));
    RavikRect screen;
    xrect_Set_Rect(&screen, 0, 0, 320, 200);
    s_film = xfilm_Res_Film("filmview", &screen, 0, 0, 0);
    if (!s_film) {
        VekFilmView_RunView(resource, false);
        return;
    }
    xfilm_Set_Film_Def_Palette(s_film, head ? head->palette : nullptr);
    xview_Set_View_Update_Function(filmview_end_View);
    VekFilmView_RunView(resource, true);
}

// The film frame decides the stage. With a length of 20, frames before 19 do nothing, frame 19
// opens the dialog or acts on its result, and frame 20 leaves with 290. filmview_after_file_dialog
// also calls this directly.
void filmview_end_View(uint32_t frame)
{
    (void)frame;
    if (!s_film) return;
    int16_t f = s_film->current_frame, n = s_film->length;
    if (f == n) {
        xerror_Set_Ravik_Exit(290);
        return;
    }
    if (f != n - 1) return;
    int16_t result = 0;
    if (!VekFilmView_TakeFileResult(&result)) {
        // While the dialog is up this is reached every frame, and the test keeps a second one from
        // being built.
        if (file_context.open || file_context.pending) return;
        if (!open_file_dialog()) {
            // Whatever was built goes; the room leaves for the concourse.
            if (file_context.dialog) xinput_Free_Inputs(file_context.dialog);
            // Cleared so that VekFilmView_CloseFileDialog, called next to free the listing and
            // restore the key mode, does not free the dialog again.
            file_context.dialog = nullptr;
            forget_dialog_inputs();
            VekFilmView_CloseFileDialog(file_context.key_buttons_were_on);
            xerror_Set_Ravik_Exit(110);
        }
        return;
    }
    // Accepting a clip sets no exit here; 290 follows when the film reaches its length.
    // Cancelling, or accepting with no name, goes to 110.
    if (result == 1 && filmview_name[0] != '\0') {
        snprintf(replayclipname, sizeof(replayclipname), "%s", filmview_name);
    } else {
        xerror_Set_Ravik_Exit(110);
    }
}

// The scheduled dialog and the active input are dropped while the inputs still exist. The delete
// dialog goes before the file dialog, which owns the button that s_delete.input points to.
void filmview_Teardown(void)
{
    if (file_context.open || s_delete.dialog) {
        xdialog_Schedule_Sub_Dialog(nullptr, nullptr, nullptr);
        xinpcall_Clear_Active_Input();
    }
    if (s_delete.dialog) {
        xdialog_Remove_Dialog_From_System(s_delete.dialog);
        xinput_Free_Inputs(s_delete.dialog);
    }
    s_delete.dialog = nullptr;
    if (file_context.open) VekFilmView_CloseFileDialog(file_context.key_buttons_were_on);
    s_delete.input = nullptr;
    s_film = nullptr;
}

// ---- File dialog ----

RavikDirectory* VekFilmView_OpenFileDialog(void)
{
    // Clears the handle of any listing without freeing it, so an earlier dialog must have gone
    // through VekFilmView_CloseFileDialog first.
    memset(&file_context, 0, sizeof(file_context));
    file_context.open = true;
    return &file_context.listing;
}

void VekFilmView_RunFileDialog(RavikInput* dialog, bool key_buttons_were_on)
{
    // Only schedules: the result comes later through filmview_after_file_dialog, and pending stays
    // set until the dialog is closed.
    file_context.pending = true;
    file_context.scheduled = dialog;
    file_context.key_buttons_were_on = key_buttons_were_on;
    xdialog_Schedule_Sub_Dialog(dialog, filmview_after_file_dialog, nullptr);
}

void VekFilmView_CloseFileDialog(bool key_buttons_were_on)
{
    if (file_context.listing.entries) xfiledir_Free_Directory(&file_context.listing);
    memset(&file_context.listing, 0, sizeof(file_context.listing));
    // Both fields name the same dialog once it is scheduled, so it is freed through one of them
    // only and both are then cleared.
    RavikInput* dialog = file_context.scheduled ? file_context.scheduled : file_context.dialog;
    if (dialog) {
        xdialog_Remove_Dialog_From_System(dialog);
        xinput_Free_Inputs(dialog);
    }
    file_context.scheduled = nullptr;
    file_context.dialog = nullptr;
    forget_dialog_inputs();
    if (!key_buttons_were_on) xio_Clear_Key_Buttons();
    file_context.open = false;
    file_context.pending = false;
}

bool VekFilmView_FileDialogPending(void) { return file_context.pending; }

// Hands a result out once. With none waiting it returns false and leaves *result untouched.
bool VekFilmView_TakeFileResult(int16_t* result)
{
    if (!file_context.ready) return false;
    *result = file_context.result;
    file_context.ready = false;
    return true;
}

void filmview_after_file_dialog(int16_t result, void* context)
{
    (void)context;
    // Closing comes first, so filmview_end_View runs with the inputs freed and open and pending
    // false. The close leaves result and ready alone, and they are set after it.
    VekFilmView_CloseFileDialog(file_context.key_buttons_were_on);
    file_context.result = result;
    file_context.ready = true;
    filmview_end_View(0);
    // Dropped even if filmview_end_View returned before taking it, so that a stale result cannot
    // answer a later dialog.
    file_context.ready = false;
}

// ---- Delete dialog ----

void VekFilmView_BeginDelete(RavikInput* input)
{
    // During the second pass ready is set and the input recorded by the first pass stays.
    if (!s_delete.ready) s_delete.input = input;
}

void VekFilmView_RunDelete(RavikInput* dialog)
{
    if (s_delete.dialog) return;
    if (!dialog) {
        // The room goes on without the dialog: nothing is deleted.
        VekDiagnostics_Log(0, "[FILMVIEW] could not allocate delete dialog\n");
        s_delete.input = nullptr;
        return;
    }
    s_delete.dialog = dialog;
    xdialog_Schedule_Sub_Dialog(dialog, filmview_after_delete_dialog, nullptr);
}

bool VekFilmView_TakeDeleteResult(int16_t* result)
{
    if (!s_delete.ready) return false;
    *result = s_delete.result;
    s_delete.ready = false;
    return true;
}

void filmview_after_delete_dialog(int16_t result, void* context)
{
    (void)context;
    // Freed before the input's function runs again, as build_delete_dialog refuses to work while a
    // dialog is recorded.
    if (s_delete.dialog) {
        xdialog_Remove_Dialog_From_System(s_delete.dialog);
        xinput_Free_Inputs(s_delete.dialog);
    }
    s_delete.dialog = nullptr;
    RavikInput* input = s_delete.input;
    if (input && input->user) {
        s_delete.result = result;
        s_delete.ready = true;
        // filmview_iuser_FV_File ignores an input that is not selected, so the button is selected
        // again before the second pass.
        xinpattr_Selected_Input(input);
        input->user(input, 0);
        s_delete.ready = false;
    }
    s_delete.input = nullptr;
}

// ---- Inputs ----

void filmview_Set_Active_FV_File(RavikDirectory* listing, int16_t index, bool click)
{
    if (!listing || listing->count <= 0) return;
    if (index < 0) index = 0;
    if (index > listing->count - 1) index = (int16_t)(listing->count - 1);
    // An entry counts as already active only once it was clicked or named; right after opening,
    // active is 0 without anything having been chosen. A first click on an entry gives clicks = 1,
    // a second on the same entry 2, which closes the dialog as Load does. Clicking another entry
    // starts again at 1.
    if (index == file_context.active && (file_context.clicks > 0 || filmview_name[0] != '\0')) {
        if (!click) return;
        file_context.clicks++;
    } else {
        file_context.active = index;
        file_context.clicks = click ? 1 : 0;
        if (index < file_context.first || index >= file_context.first + FILMVIEW_PER_PAGE) {
            // Rounds down to the first entry of the page holding index, so the list and page label
            // follow the selection.
            file_context.first = (int16_t)(index / FILMVIEW_PER_PAGE * FILMVIEW_PER_PAGE);
            filmview_cur_page = (int16_t)(file_context.first / FILMVIEW_PER_PAGE);
        }
    }
    RavikDirFile* list = entries();
    if (list) copy_clip_name(filmview_name, list[index].name);
    if (file_context.clicks > 1) xdialog_Set_Dialog_Exit(1);
    redraw_dialog();
}

int16_t filmview_iupdate_FV_File(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                 int16_t right, int16_t x, int16_t y)
{
    (void)clip;
    (void)left;
    (void)right;
    if (key != 0) return 0;
    if (input->id != 1 || file_context.listing.count <= 0) return 1;
    int16_t half = (int16_t)((frame->right - frame->left) / 2);
    // Rows are 8 pixels high and the right column starts 8 entries on. With half = 86, a click at
    // x = 100, y = 20 gives row 2 plus 8, entry first + 10. A click below the last clip is clamped
    // to it by filmview_Set_Active_FV_File.
    int16_t index = (int16_t)(y / 8 + file_context.first + (x - half > 0 ? 8 : 0));
    filmview_Set_Active_FV_File(&file_context.listing, index, true);
    return 1;
}

void filmview_iuser_FV_File(RavikInput* input, int32_t frame)
{
    (void)frame;
    if (!xinpattr_Get_Input_Selected(input)) return;
    switch (input->id) {
    case 2:
        xdialog_Set_Dialog_Exit(1);
        break;
    case 3:
        xdialog_Set_Dialog_Exit(2);
        break;
    case 5:
        // Puts the earlier clip in place of the selection and then leaves exactly as Load does.
        copy_clip_name(filmview_name, replayclipname);
        xdialog_Set_Dialog_Exit(1);
        break;
    case 4: {
        VekFilmView_BeginDelete(input);
        if (filmview_name[0] == '\0') break;
        int16_t result = 0;
        // On the first pass no result is waiting and the question is put up. On the second the
        // result is there, and anything but 1 leaves the clip alone.
        if (!VekFilmView_TakeDeleteResult(&result)) {
            build_delete_dialog();
        } else if (result == 1) {
            delete_chosen_clip();
        }
        break;
    }
    default:
        break;
    }
}

void filmview_iuser_FilmView_Button(RavikInput* input, int32_t frame)
{
    (void)frame;
    if (!xinpattr_Get_Input_Selected(input)) return;
    if (input->id == 1) {
        // Paging wraps both ways: forward from the last page gives page 0, back from page 0 gives
        // the last.
        filmview_cur_page = (int16_t)(filmview_cur_page + 1 < filmview_num_pages ? filmview_cur_page + 1 : 0);
    } else {
        filmview_cur_page = (int16_t)(filmview_cur_page > 0 ? filmview_cur_page - 1 : filmview_num_pages - 1);
    }
    if (filmview_num_pages > 1) {
        // Set before the selection call, which then finds the entry already on the shown page.
        // Passing false keeps a page turn from counting as a click.
        file_context.first = (int16_t)(filmview_cur_page * FILMVIEW_PER_PAGE);
        filmview_Set_Active_FV_File(&file_context.listing, file_context.first, false);
    }
    redraw_dialog();
}

void filmview_iuser_Delete_Input(RavikInput* input, int32_t frame)
{
    (void)frame;
    if (xinpattr_Get_Input_Selected(input)) xdialog_Set_Dialog_Exit(input->id);
}

int16_t filmview_iupdate_Delete_Input(RavikInput*, RavikRect*, RavikRect*, uint16_t, int16_t, int16_t, int16_t, int16_t)
{
    return 0;
}

// ---- Drawing ----

namespace {
void mark_dirty(RavikInput* input, RavikRect* clip)
{
    if (xinpattr_Is_Input_Dirty(input)) (void)xdirty_Dirty_Rect(clip);
}
} // namespace

void filmview_idraw_FV_File(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh)
{
    if (!refresh) return;
    RavikRect r = *frame;
    // Serves the dialog itself (id 0), the list (id 1) and the text buttons (ids 2 to 5, the
    // default case).
    switch (input->id) {
    case 0:
        if (input == file_context.dialog) {
            (void)xstyle_Style_Paint_Base(&r, 0);
            (void)xfont_Print_Clipped_Text(kTitle, (int16_t)(frame->left + 35), (int16_t)(frame->top + 1), 0, 21);
        }
        break;
    case 1: {
        (void)xstyle_Style_Paint_TextField(&r);
        int16_t half = (int16_t)((frame->right - frame->left) / 2);
        (void)xpaint_Vert_Clipped_Line((int16_t)(frame->left + half - 1), frame->top,
                                       (int16_t)(frame->bottom - frame->top), 2);
        RavikDirFile* list = entries();
        for (int16_t k = 0; list && k < FILMVIEW_PER_PAGE; k++) {
            int16_t index = (int16_t)(file_context.first + k);
            if (index >= file_context.listing.count) break;
            // Entries fill the left column first: k = 10 lands in the right column, 16 pixels
            // down. filmview_iupdate_FV_File reverses this layout, so the two must change
            // together.
            int16_t col_left = (int16_t)(frame->left + (k >= 8 ? half : 0));
            int16_t col_right = (int16_t)(col_left + half);
            int16_t y = (int16_t)(frame->top + (k % 8) * 8);
            bool active = index == file_context.active;
            if (active) {
                RavikRect row;
                xrect_Set_Rect(&row, col_left, y, (int16_t)(col_right - 1), (int16_t)(y + 8));
                (void)xpaint_Paint_Clipped_Rect(&row, 2);
            }
            int16_t colour = active ? 16 : 15;
            (void)xfont_Print_Clipped_Text(list[index].name, (int16_t)(col_left + 4), y, 1, colour);
            char size[16];
            snprintf(size, sizeof(size), "%uK", (unsigned)list[index].size_kb);
            // The width has to be measured in font 1, the font the size is printed in; the
            // previous font is then put back. The text ends 9 pixels short of the column's right
            // edge.
            int16_t saved = xfont_Get_Font();
            (void)xfont_Set_Font(1);
            int16_t w = xfont_Get_String_Width(size);
            (void)xfont_Set_Font((uint16_t)saved);
            (void)xfont_Print_Clipped_Text(size, (int16_t)(col_right - 9 - w), y, 1, colour);
        }
        break;
    }
    default: {
        (void)xstyle_Style_Paint_Border(&r, xbtnpush_Extra(input)->pressed);
        char label[FILMVIEW_LABEL];
        xbtnpush_Get_Button_Name(input, label, sizeof(label));
        (void)xstyle_Style_Button_Text(label, frame, xbtnpush_Extra(input)->pressed);
        break;
    }
    }
    mark_dirty(input, clip);
}

void filmview_idraw_FilmView_Button(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh)
{
    if (!refresh) return;
    RavikRect r = *frame;
    (void)xstyle_Style_Paint_Border(&r, xbtnpush_Extra(input)->pressed);
    xstyle_Style_Draw_Centered_Icon(input->id == 0 ? 1 : 3, frame, clip, 0);
    mark_dirty(input, clip);
}

void filmview_idraw_FilmView_Page(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh)
{
    if (!refresh) return;
    RavikRect r = *frame;
    (void)xstyle_Style_Paint_TextField(&r);
    char text[32];
    // The page index counts from 0, the label from 1.
    snprintf(text, sizeof(text), "Page %d/%d", filmview_cur_page + 1, filmview_num_pages);
    (void)xfont_Print_Centered_Text(text, frame, 1, 15);
    mark_dirty(input, clip);
}

void filmview_idraw_Delete_Input(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh)
{
    if (input->id != 0 || !refresh) return;
    char prompt[64];
    snprintf(prompt, sizeof(prompt), "%s %s?", film_name_str[kLabelDelete], filmview_name);
    (void)xpaint_Frame_Clipped_Rect(frame, 16);
    RavikRect inner = *frame;
    xrect_Inset_Rect(&inner, 1, 1);
    (void)xstyle_Style_Paint_Border(&inner, 0);
    RavikRect band;
    // The prompt is centred in the top 14 rows only, leaving the rest of the dialog to the
    // buttons.
    xrect_Set_Rect(&band, frame->left, frame->top, frame->right, (int16_t)(frame->top + 14));
    // Switched on for this one print and off again, since the setting belongs to font 0 and would
    // carry over to later text.
    xfont_Enable_FontID_Shadow(0);
    (void)xfont_Print_Centered_Text(prompt, &band, 0, 15);
    xfont_Disable_FontID_Shadow(0);
    mark_dirty(input, clip);
}

// These return null while the dialog concerned does not exist, and the Replay input also when no
// earlier clip was kept.
RavikInput* filmview_List_Input(void) { return s_list; }
RavikInput* filmview_Cancel_Input(void) { return s_cancel; }
RavikInput* filmview_Replay_Input(void) { return s_replay; }
RavikInput* filmview_Delete_Dialog(void) { return s_delete.dialog; }
