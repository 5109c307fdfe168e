// The film room (scene 140): the room's film plays, and one frame before its end a
// file dialog lists the recorded mission clips ("*.clp" in user storage). Loading one
// hands its name to the replay viewer (scene 290); cancelling goes back to the
// concourse (110); a clip can be deleted after a confirmation, and the clip watched
// last can be replayed when coming back from the viewer.
#pragma once

#include "ravik/xfiledir.h"
#include "ravik/xinput.h"

#include <cstdint>

struct VekShellHead;

enum { FILMVIEW_PER_PAGE = 16, FILMVIEW_LABEL = 16 };

extern char filmview_name[16];
extern char film_name_str[5][FILMVIEW_LABEL];  // texts 262 to 266, each cut to 15 characters
extern int16_t filmview_cur_page, filmview_num_pages;

// The file dialog's state.
struct FilmViewFileContext {
    RavikDirectory listing;
    RavikInput* dialog;
    int16_t first;    // the first entry shown
    int16_t active;   // the active entry
    int16_t clicks;   // clicks on the active entry
    RavikInput* scheduled;
    bool key_buttons_were_on;
    int16_t result;
    bool open, pending, ready;
};
extern FilmViewFileContext file_context;
extern RavikInput* filmview_load_input;
extern RavikInput* filmview_delete_input;

void filmview_FilmView(VekShellHead* head);
// What the room's end releases: the dialogs and the listing.
void filmview_Teardown(void);
void filmview_end_View(uint32_t frame);

RavikDirectory* VekFilmView_OpenFileDialog(void);
void VekFilmView_RunFileDialog(RavikInput* dialog, bool key_buttons_were_on);
void VekFilmView_CloseFileDialog(bool key_buttons_were_on);
bool VekFilmView_FileDialogPending(void);
bool VekFilmView_TakeFileResult(int16_t* result);
void VekFilmView_BeginDelete(RavikInput* input);
void VekFilmView_RunDelete(RavikInput* dialog);
bool VekFilmView_TakeDeleteResult(int16_t* result);
void filmview_after_file_dialog(int16_t result, void* context);
void filmview_after_delete_dialog(int16_t result, void* context);

void filmview_Set_Active_FV_File(RavikDirectory* listing, int16_t index, bool click);

void filmview_idraw_FV_File(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh);
int16_t filmview_iupdate_FV_File(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                 int16_t right, int16_t x, int16_t y);
void filmview_iuser_FV_File(RavikInput* input, int32_t frame);
void filmview_idraw_FilmView_Button(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh);
void filmview_iuser_FilmView_Button(RavikInput* input, int32_t frame);
void filmview_idraw_FilmView_Page(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh);
void filmview_idraw_Delete_Input(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh);
int16_t filmview_iupdate_Delete_Input(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                      int16_t right, int16_t x, int16_t y);
void filmview_iuser_Delete_Input(RavikInput* input, int32_t frame);

// The open dialog's inputs by role, for tests (null when absent).
RavikInput* filmview_List_Input(void);
RavikInput* filmview_Cancel_Input(void);
RavikInput* filmview_Replay_Input(void);
RavikInput* filmview_Delete_Dialog(void);
