// The registration desk (scenes 100 and 101): the list of pilot files, the typed name
// of a new pilot, deleting a pilot, and the door into the concourse, which makes the
// typed or chosen pilot current (only a name without a pilot file creates one). Beside
// the list stands the pilot panel, an animated display of the chosen pilot's record.
#pragma once

#include "ravik/xactor.h"
#include "ravik/xfiledir.h"
#include "ravik/xinput.h"

#include <cstdint>

struct VekShellHead;
struct RavikFilm;
struct RavikFilmObject;

enum {
    REGISTER_MAX_PILOTS = RAVIK_DIR_MAX_ENTRIES,
    REGISTER_NAME_BYTES = 48,     // the name field's text block
    REGISTER_NAME_MAX_VEK95 = 8,  // characters a typed name may have
    REGISTER_NAME_MAX_VEK98 = 16,
};

// One listed pilot file as the list shows it (the memory form of the 24-byte record).
// An empty name marks an entry whose file did not open, was short, was deleted, or
// whose name is not a pilot name.
struct RegisterFastPilot {
    char name[17];
    uint8_t tour_battle;
    uint8_t status;  // 0 active; 1 and 2 lost
    uint8_t rank;
    int32_t score;
};
static_assert(sizeof(RegisterFastPilot) == 24, "list record");

extern RavikDirectory register_directory;
extern RegisterFastPilot register_fast_pilot_record[REGISTER_MAX_PILOTS];
extern int16_t num_loaded_pilots;  // listing entries
extern int16_t num_pilots;         // valid records
extern int16_t pilot_active;       // index among the valid records, -1 none
extern int16_t cur_page, num_pages, pilot_offset;
extern RegisterFastPilot shell_pilot;  // kept from one visit to the next
extern int16_t pilot_delete_status;

// The room's inputs and actors (null while the room is not open).
struct RegisterRoom {
    RavikInput* parent;
    RavikInput* door_input;
    RavikInput* pilot_list;
    RavikInput* pilot_name_input;
    RavikInput* prev_page;
    RavikInput* next_page;
    RavikInput* pilot_info;
    RavikInput* pilot_delete;
    RavikActor* reg_bak;
    RavikActor* reg_door;
    RavikActor* reg_troop;
    RavikActor* reg_button[3];
};
extern RegisterRoom register_room;

// Room set-up; ends with VekRegister_RunView.
void register_Register(VekShellHead* head);
// The task's teardown of what the room holds: the listing and the records.
void register_Free_Room(void);
void register_end_View(uint32_t frame);
int16_t register_film_Callback(RavikFilm* film, RavikFilmObject* object);
void register_Build_Fast_Pilot_Record(void);
void register_xuser_Pilot_Name(const char* name);
void register_Revive_Pilot_Info(void);
// True for a name the list can hold: 1 to 16 of A-Z, a-z, 0-9, "_" and "-".
bool register_Valid_Pilot_Name(const char* name);
// Whether name's pilot file opens, listed or not (the list holds REGISTER_MAX_PILOTS
// files at most).
bool register_Pilot_File_Exists(const char* name);
// The directory entry of valid record `index` (walking the records), or null.
const char* register_Pilot_File_Name(int16_t index);
// The listed record of valid index, or null.
RegisterFastPilot* register_Valid_Record(int16_t index);
// Pilots a list page holds: 10, or 12 on VEK98.
int16_t register_Page_Size(void);
// The name field's text.
char* register_Name_Text(void);

// The delete dialog plumbing: the dialog is scheduled over the view; its completion
// calls the remembered input's user function again with the result.
void VekRegister_BeginDelete(RavikInput* input);
void VekRegister_RunDelete(RavikInput* dialog, bool key_buttons_were_on);
bool VekRegister_ResumeDelete(RavikInput** dialog, bool* key_buttons_were_on, int16_t* result);
bool VekRegister_IsResumingDelete(void);
void register_after_delete_dialog(int16_t result, void* context);

// Input and actor functions.
int16_t register_iupdate_Register(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                  int16_t right, int16_t x, int16_t y);
void register_iuser_Register(RavikInput* input, int32_t frame);
int16_t register_iupdate_Pilot_List(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                    int16_t right, int16_t x, int16_t y);
void register_idraw_Pilot_List(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh);
int16_t register_iupdate_Reg_String_Button(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key,
                                           int16_t left, int16_t right, int16_t x, int16_t y);
void register_iuser_Pilot_Name(RavikInput* input, int32_t frame);
void register_idraw_Pilot_Name(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh);
void register_iuser_Pilot_Button(RavikInput* input, int32_t frame);
void register_idraw_Pilot_Button(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh);
void register_idraw_Delete_Input(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh);
int16_t register_iupdate_Delete_Input(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                      int16_t right, int16_t x, int16_t y);
void register_iuser_Delete_Input(RavikInput* input, int32_t frame);
void register_user_Door(RavikActor* actor, int32_t frame);
void register_user_Troop(RavikActor* actor, int32_t frame);
int16_t register_draw_Register_Back(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x,
                                    int16_t y, int16_t flag);

// The pilot panel: activation in the first user word (0 off, 1 start, 2 running), the
// frame counter n (0 to 256) in the second. The user function advances n; the draw
// function draws frame n and loads the chosen pilot at n = 2.
void register_iuser_Pilot_Info(RavikInput* input, int32_t frame);
void register_idraw_Pilot_Info(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh);
// The text numbers the panel shows for the current record: the rank name (1 to 7), the
// difficulty name (29 to 31) and the lost-status line (10 to 12), each kept inside its
// own group whatever the record holds.
void register_Panel_Texts(int16_t* rank, int16_t* difficulty, int16_t* status);
// Starts the panel over (activation 1) or switches it off.
void register_Start_Pilot_Info(void);
void register_Stop_Pilot_Info(void);
