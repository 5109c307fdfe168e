// The options computer: the frontend's pop-up terminal that Escape opens over any room.
// Four pages chosen by four mode buttons: the pilot's awards, the service record,
// backing up and restoring the pilot, and the preferences. It runs as its own task: the
// first step builds the screen and pushes a modal dialog for its input tree; when the
// dialog ends the next step tears everything down, saves the preferences ("done") and
// sets the library exit code. Main thread only.
#pragma once

#include "ravik/xinput.h"
#include "ravik/xrect.h"

#include <cstdint>

enum {
    COMPUTER_MAX_MEDAL_PAGES = 33,
    COMPUTER_MAX_INFO_PAGES = 48,
    COMPUTER_PREF_RECTS = 16,
    COMPUTER_BACKUP_RECTS = 8,
    COMPUTER_BACKUP_RANK_OFFSET = 1930,   // the backup record's rank in a pilot file
    COMPUTER_BACKUP_SCORE_OFFSET = 1932,  // and its score (i32)
};

enum ComputerMode : int16_t {
    COMPUTER_MODE_AWARDS = 0,
    COMPUTER_MODE_RECORD = 1,
    COMPUTER_MODE_BACKUP = 2,
    COMPUTER_MODE_PREFS = 3,
};

// The task's state, in its stored order (256 bytes, zeroed by the push).
struct VekComputerState {
    RavikInput* dialog;
    uint8_t vek98;
    uint32_t saved_set;
    RavikRect saved_view_frame;
    RavikRect saved_clip_frame;
    uint8_t view_running;
    uint8_t failed;
    uint8_t step_result;
    const char* failure;
};

// The edition's layout (left, top, right, bottom).
struct ComputerLayout {
    int16_t width, height;
    int16_t mode[4][4];
    int16_t pref[COMPUTER_PREF_RECTS][4];
    int16_t backup[COMPUTER_BACKUP_RECTS][4];
    int16_t next_page[4], prev_page[4], settings[4], quit[4], done[4];
    int16_t confirm_w, confirm_h, yes[4], no[4];
    int16_t confirm_x, confirm_y;    // the pointer while a question is asked
    int16_t sleeve_x, sleeve_y;      // pointer at x <= sleeve_x and y >= sleeve_y: slide out
    int16_t medal_area[4], bonus_area[4];
    int16_t text_area[4], record_area[4];
    int16_t order_box[4];
    int16_t page_height;             // service record scroll step
    int16_t gauge_div, gauge_cell, gauge_first, gauge_step;
    int16_t kills_per_page;
};
extern const ComputerLayout computer_layout_vek95;
extern const ComputerLayout computer_layout_vek98;

extern int16_t computer_mode;
extern int16_t computer_display;
extern int16_t pilot_info_page, pilot_info_num_pages;
extern int16_t pilot_medal_page, pilot_medal_num_pages;
extern int16_t pilot_medal_type[COMPUTER_MAX_MEDAL_PAGES];
extern int16_t pilot_medal_id[COMPUTER_MAX_MEDAL_PAGES];
extern int16_t pilot_medal_status[COMPUTER_MAX_MEDAL_PAGES];
extern int16_t pilot_medal_bonus_status[COMPUTER_MAX_MEDAL_PAGES];
extern int16_t pilot_medal_text;
extern uint8_t backup_pilot_rank;
extern int32_t backup_pilot_points;
extern int16_t restore_pilot;

// Task and dialog plumbing.
void* VekComputer_Begin(void);
void VekComputer_RunView(RavikInput* dialog);
void VekComputer_Fail(struct RavikResFile* resource, const char* name);
void VekComputer_BeginConfirm(RavikInput* input);
void VekComputer_RunConfirm(RavikInput* dialog);
void after_confirm_dialog(int16_t answer, void* context);
bool VekComputer_TakeConfirmResult(int16_t* out);
RavikInput* VekComputer_AllocOptionsButton(RavikInput* parent, const RavikRect* rect, RavikInputDrawFn draw);
void iuser_options_button(RavikInput* input, int32_t frame);
void VekComputer_ShowOptionsButton(bool show);
// Forgets the confirmation and the settings button (start-up and tests).
void VekComputer_ResetPlumbing(void);

// The task's work: the first step builds the computer, the second tears it down. The
// exit code it set (or -1 while the dialog runs).
int16_t computer_Do_Computer_Dialog(void);

// Frees whatever the computer still holds (its task's end: a task stack cleared while
// the computer is open).
void computer_Release(VekComputerState* state);

// The open computer's layout (the edition's, chosen when it opens).
const ComputerLayout* computer_Layout(void);
// Chooses the edition's layout without opening anything (tests).
void computer_Use_Layout(bool vek98);
// The award pages of the current pilot.
void computer_Init_Computer_Medal(void);
void computer_Set_Computer_Medal_Palette(void);
// The backup record's rank and score read from the pilot file (0 when it cannot be read).
void computer_Read_Backup_Record(void);
// A click at (x, y) on the current page: the switches, gauges and the difficulty
// selector of the preferences, the two switches of the backup page. True when a word
// changed.
bool computer_Page_Click(int16_t x, int16_t y);
// Enters mode k; false (nothing changes) for modes 0 to 2 without a current pilot.
bool computer_Select_Mode(int16_t k);
// Whether a pilot is current.
bool computer_Has_Pilot(void);
// The closing decision of the second step for a dialog exit (2 done, else quit): done
// writes "foption.cfg", sets the flight resolution, syncs the difficulty and chooses
// the exit (110 after a restore, except in scenes 100 and 101); quit gives the escape
// value.
int16_t computer_Close_Exit(int16_t dialog_exit);
// The service record's pages; the number of pages (drawing reads the pilot, it never
// writes it).
int16_t computer_Count_Info_Pages(void);
// Forgets the computer's state (start-up and tests; frees nothing).
void computer_Reset(void);
// The inputs of the open computer (null when absent).
struct ComputerInputs {
    RavikInput* screen;
    RavikInput* next_info, *last_info, *backup, *restore, *quit, *done, *options;
};
const ComputerInputs* computer_Inputs(void);

// Input handlers.
int16_t computer_iupdate_Computer(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                  int16_t right, int16_t x, int16_t y);
void computer_iuser_Computer(RavikInput* input, int32_t frame);
void computer_idraw_Computer(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh);
void computer_iuser_Computer_Info(RavikInput* input, int32_t frame);
void computer_idraw_Computer_Info(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh);
void computer_iuser_Computer_Backup(RavikInput* input, int32_t frame);
void computer_idraw_Computer_Backup(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh);
void computer_idraw_Options(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh);
RavikInput* computer_Build_Exit(int16_t text);
void computer_idraw_Exit(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh);
void computer_iuser_Exit(RavikInput* input, int32_t frame);
int16_t computer_iupdate_Exit_Yes(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                  int16_t right, int16_t x, int16_t y);
int16_t computer_iupdate_Exit_No(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                 int16_t right, int16_t x, int16_t y);
void computer_draw_Computer_On_Off(const RavikRect* rect, int16_t value);
void computer_draw_Computer_Gauge(const RavikRect* rect, int16_t n);
