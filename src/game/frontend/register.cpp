/*
 * Runs the pilot registration room: a list of pilot files, a name field, page and delete buttons,
 * and a door that signs the player in. register_Register resets the shared state, builds the room
 * and hands it to the view; on frame 0 register_end_View reads the directory and fills the fast
 * records. From then on the text in the name field decides things: it is matched against the
 * records to set pilot_active, and the door tests it before it opens. Deleting a pilot takes two
 * passes through the same button handler, one to put up the dialog and one to act on its answer.
 * Screen layouts, fonts and page sizes follow s_vek98, which therefore has to be set before
 * anything else runs.
 */
#include "game/frontend/register.h"

#include "services/vek_diagnostics.h"
#include "services/vek_profile.h"
#include "services/vek_snapshot.h"
#include "services/vek_storage.h"
#include "game/frontend/foption.h"
#include "game/frontend/input_words.h"
#include "game/frontend/pilot.h"
#include "game/frontend/rooms.h"
#include "game/frontend/shell.h"
#include "game/frontend/shellext.h"
#include "game/frontend/soundext.h"
#include "game/frontend/textext.h"
#include "ravik/xactanim.h"
#include "ravik/xactdelt.h"
#include "ravik/xbtnpush.h"
#include "ravik/xcursor.h"
#include "ravik/xdialog.h"
#include "ravik/xdirty.h"
#include "ravik/xerror.h"
#include "ravik/ravik_host.h"
#include "ravik/xfile.h"
#include "ravik/xfilm.h"
#include "ravik/xfont.h"
#include "ravik/xinpattr.h"
#include "ravik/xinpcall.h"
#include "ravik/xio.h"
#include "ravik/xpaint.h"
#include "ravik/xstyle.h"
#include "ravik/xtimer.h"
#include "ravik/xview.h"

#include <cctype>
#include <cstdio>
#include <cstring>

RavikDirectory register_directory;
// Runs parallel to the directory: record i is built from directory entry i. A record with an empty
// name is a hole (unusable file or deleted pilot) and is kept in place, so the positions still
// match.
RegisterFastPilot register_fast_pilot_record[REGISTER_MAX_PILOTS];
// Directory entries covered by the records, holes included, and never above REGISTER_MAX_PILOTS.
int16_t num_loaded_pilots = 0;
// Records that carry a name, so at most num_loaded_pilots; page counts come from this number.
int16_t num_pilots = 0;
// A valid index, which counts named records only, and not a position in the record array; -1 when
// the name field matches no listed pilot. Use register_Valid_Record to reach the record.
int16_t pilot_active = -1;
// cur_page counts from 0. pilot_offset is the valid index of the page's first row, cur_page times
// the page size, and has to be changed together with cur_page.
int16_t cur_page = 0, num_pages = 1, pilot_offset = 0;
// Copy of the last selected record. register_Register does not clear it, so it carries the choice
// over from one visit to the next.
RegisterFastPilot shell_pilot;
// Nonzero asks register_end_View to set the delete button's label again; it goes back to 0 once
// that is done.
int16_t pilot_delete_status = 0;
RegisterRoom register_room;

namespace {

enum { kPieceBytes = 64 };

bool s_vek98 = false;
bool s_directory_ready = false;
uint8_t s_cur_pilot[VEK_PILOT_DISK_BYTES];  // a pilot file's stored record while the list is built

// The delete dialog in flight.
struct DeleteContext {
    RavikInput* input;   // whose user function started the delete
    RavikInput* dialog;
    // Key button state from before the dialog, put back when it closes.
    bool key_buttons_were_on;
    // True only while register_after_delete_dialog calls the button's user function again; this is
    // how the handler tells an answer from a fresh press.
    bool delivering;
    // Id of the dialog button that ended the dialog: 1 confirms, and other values delete nothing.
    int16_t result;
};
DeleteContext s_delete;

int16_t list_font(void) { return s_vek98 ? 3 : 1; }

// Copies at most VEK_PILOT_NAME_MAX characters and always ends the string, so dst needs one byte
// more than that. A null src gives an empty name, which lets callers pass register_Name_Text()
// without a test.
void copy_name16(char* dst, const char* src)
{
    size_t n = 0;
    while (src && n < VEK_PILOT_NAME_MAX && src[n]) {
        dst[n] = src[n];
        n++;
    }
    dst[n] = '\0';
}

// Null until the directory is set up, and again after the room is freed. The handle is locked anew
// on each call, so no entry pointer is kept in the module's state.
const RavikDirFile* directory_entries(void)
{
    if (!s_directory_ready || register_directory.entries == 0) return nullptr;
    return (const RavikDirFile*)xmemhdl_Lock_Handle(register_directory.entries);
}

// The record position of valid index, or -1.
int16_t record_position(int16_t index)
{
    // Walks the records and counts only the named ones. With records A, (hole), C, index 1 goes
    // past A, skips the hole and returns position 2. An index beyond the last named record gives
    // -1.
    if (index < 0) return -1;
    int16_t count = 0;
    for (int16_t i = 0; i < num_loaded_pilots; i++) {
        if (register_fast_pilot_record[i].name[0] == '\0') continue;
        if (count == index) return i;
        count++;
    }
    return -1;
}

// Rounds up: 25 pilots at 10 a page give (25 + 9) / 10 = 3. An empty list still has one page, so
// cur_page 0 stays in range.
int16_t pages_for(int16_t pilots)
{
    int16_t size = register_Page_Size();
    int16_t pages = (int16_t)((pilots + size - 1) / size);
    return pages < 1 ? 1 : pages;
}

void redraw_input(RavikInput* input)
{
    if (input) xinpattr_Refresh_Input(input);
}

// A missing file and an unreadable one are kept apart because the door treats them differently:
// the first lets a new pilot be made, the second must not.
enum PilotFile { kNoPilotFile, kShortPilotFile, kPilotFileRead };

// Fills one record from the pilot file of name (any letter case reaches it: the user
// folders do not tell cases apart).
PilotFile read_pilot_file(const char* name, RegisterFastPilot* out)
{
    // Reads the stored record in pieces of at most 64 bytes, the last one cut to what remains, and
    // stops at the first failed read. The file is closed on success and failure alike, and out is
    // written only after a full read, so a failed call leaves it untouched.
    char path[40];
    snprintf(path, sizeof(path), "%s.qrd", name);
    void* file = xfile_Open_File(RAVIK_FILE_AREA_LISTINGS, path, "rb");
    if (!file) return kNoPilotFile;
    bool ok = true;
    for (int32_t at = 0; at < VEK_PILOT_DISK_BYTES && ok; at += kPieceBytes) {
        int32_t n = VEK_PILOT_DISK_BYTES - at < kPieceBytes ? VEK_PILOT_DISK_BYTES - at : kPieceBytes;
        ok = xfile_Read_Data_From_File(file, s_cur_pilot + at, n);
        xtimer_Often();
    }
    (void)xfile_Close_File(file);
    if (!ok) return kShortPilotFile;
    PilotRecord record;
    PilotRecord_decode(&record, s_cur_pilot);
    // The name is taken from the file name and not from the decoded record, so the list, the name
    // field and the path built from them agree.
    copy_name16(out->name, name);
    out->tour_battle = record.tour_battle;
    out->status = record.status;
    out->rank = record.rank;
    out->score = record.score;
    return kPilotFileRead;
}

// Fills one record from its pilot file; false when the file does not open or is short.
bool read_fast_record(const char* name, RegisterFastPilot* out) { return read_pilot_file(name, out) == kPilotFileRead; }

// The door's answer to a name no listed pilot has. The list holds at most
// REGISTER_MAX_PILOTS files, so the name may still be a pilot's: its file is looked
// for itself. 0: the door opens (no such file, a new pilot; or a pilot that may sign
// in, who is loaded and never written over); else the refusal the door shows for it:
// 4 or 5 for a lost pilot as for a listed one, 3 for a file that cannot be read (no
// pilot is made over it).
int16_t look_up_unlisted_pilot(const char* name)
{
    RegisterFastPilot record;
    memset(&record, 0, sizeof(record));
    switch (read_pilot_file(name, &record)) {
    case kNoPilotFile:
        return 0;
    case kShortPilotFile:
        VekDiagnostics_Log(0, "[REGISTER] pilot file %s.qrd cannot be read: left as it is\n", name);
        return 3;
    case kPilotFileRead:
        break;
    }
    // Status 0 may sign in. Status 1 becomes refusal 4 and other values become 5, the same mapping
    // register_iupdate_Register uses for a listed pilot.
    if (record.status == 0) return 0;
    return record.status == 1 ? 4 : 5;
}

// The door asks every frame; the answer for a name is looked up once a visit (only
// typing changes the name, and nothing else writes pilot files while the room runs).
struct UnlistedAnswer {
    bool known;
    char name[VEK_PILOT_NAME_MAX + 1];
    int16_t refusal;
};
UnlistedAnswer s_unlisted;

// Keeps one answer, for the last name asked. Without it the door would open and read the pilot
// file on each frame the pointer rests there. The name must be no longer than VEK_PILOT_NAME_MAX,
// since a longer one would never equal its cut copy and would be looked up each time.
int16_t unlisted_pilot_refusal(const char* name)
{
    if (!s_unlisted.known || strcmp(s_unlisted.name, name) != 0) {
        copy_name16(s_unlisted.name, name);
        s_unlisted.refusal = look_up_unlisted_pilot(name);
        s_unlisted.known = true;
    }
    return s_unlisted.refusal;
}


// The first valid record whose name is name exactly, as a valid index; -1 none.
int16_t find_valid_by_name(const char* name)
{
    int16_t count = 0;
    for (int16_t i = 0; i < num_loaded_pilots; i++) {
        const RegisterFastPilot* r = &register_fast_pilot_record[i];
        if (r->name[0] == '\0') continue;
        // strncmp alone would let an overlong name match on its first characters, so the length is
        // tested too. Letter case counts here.
        if (strncmp(r->name, name, VEK_PILOT_NAME_MAX) == 0 && strlen(name) <= VEK_PILOT_NAME_MAX) return count;
        count++;
    }
    return -1;
}

void set_name_text(const char* text)
{
    char* field = register_Name_Text();
    if (!field) return;
    snprintf(field, 44, "%s", text ? text : "");
}

// Reads the pilots and then picks the current one. The order matters: the count is limited before
// the records are built, and the pages are worked out from the number of records that proved
// usable.
void open_list(void)
{
    if (!xcursor_Is_Cursor_Visible()) xcursor_Show_Cursor();
    if (!s_vek98 && shellext_Check_Cur_Scene(100)) xio_Set_Mouse_Position(160, 130);
    xfiledir_Read_Directory(&register_directory);
    num_loaded_pilots = register_directory.count;
    // The record array has REGISTER_MAX_PILOTS places and the loops over it run to
    // num_loaded_pilots, so this limit keeps them inside it. Files beyond it are reached by name
    // through unlisted_pilot_refusal.
    if (num_loaded_pilots > REGISTER_MAX_PILOTS) num_loaded_pilots = REGISTER_MAX_PILOTS;
    xcursor_Set_Cursor(1);
    register_Build_Fast_Pilot_Record();
    xcursor_Set_Cursor(0);
    cur_page = 0;
    pilot_offset = 0;
    num_pages = pages_for(num_pilots);

    char current[VEK_PILOT_NAME_MAX + 1];
    shipext_Get_Pilot_Name(current, sizeof(current));
    // Stays -1 when no pilot is listed or there is no current pilot, which leads to the fallbacks
    // below.
    const int16_t found = num_pilots > 0 && current[0] ? find_valid_by_name(current) : -1;
    if (found >= 0) {
        pilot_active = found;
        shell_pilot = *register_Valid_Record(found);
        set_name_text(shell_pilot.name);
        register_Start_Pilot_Info();
        shipext_Set_Pilot_Name(shell_pilot.name);
    } else if (VekPilotName_Valid(current) && register_Pilot_File_Exists(current) &&
               unlisted_pilot_refusal(current) == 0) {
        // The current pilot past the list's size stays current, its name in the field
        // as a listed one's would be: the name of the pilot chosen on an earlier
        // visit must not become the name of this pilot's record.
        set_name_text(current);
        register_Start_Pilot_Info();
    } else if (num_pilots > 0) {
        // No usable current pilot, but there are files: the pilot held in shell_pilot from before
        // becomes current again.
        shipext_Set_Pilot_Name(shell_pilot.name);
    } else {
        shell_pilot.name[0] = '\0';
        shipext_Set_Pilot_Name("");
    }
}

// Showing the button also sets pilot_delete_status, so that register_end_View gives it its label
// again.
void show_delete_button(bool show)
{
    RavikInput* del = register_room.pilot_delete;
    if (!del) return;
    if (show) {
        xinpattr_Show_Input(del);
        pilot_delete_status = -1;
    } else {
        xinpattr_Hide_Input(del);
    }
    xview_Refresh_View();
}

// Puts up the yes/no dialog and returns before it is answered. The answer arrives through
// register_after_delete_dialog, which calls the delete button's handler again, and finish_delete
// then does the work.
void build_delete_dialog(RavikInput* input)
{
    (void)input;
    // Has to be read before the key buttons are switched on; otherwise the state to restore would
    // be lost.
    bool was_on = xio_Is_Key_Buttons();
    xio_Set_Key_Buttons();
    if (s_vek98) {
        xio_Set_Mouse_Position(420, 260);
    } else {
        xio_Set_Mouse_Position(160, 100);
    }
    RavikRect r;
    if (s_vek98) {
        xrect_Set_Rect(&r, 0, 0, 360, 110);
    } else {
        xrect_Set_Rect(&r, 0, 0, 180, 46);
    }
    RavikInput* dialog = xinput_Alloc_Dialog_Input(nullptr, &r, 0, 0);
    RavikInput* yes = nullptr;
    RavikInput* no = nullptr;
    if (dialog) {
        (void)xinpattr_Set_Input_Allign(dialog, 1, 1);
        xinpattr_Show_Input(dialog);
        xinpattr_Set_Input_Update_Function(dialog, register_iupdate_Delete_Input);
        xinpattr_Set_Input_Draw_Function(dialog, register_idraw_Delete_Input);
        RavikRect b;
        if (s_vek98) {
            xrect_Set_Rect(&b, 8, 10, 108, 48);
        } else {
            xrect_Set_Rect(&b, 4, 4, 54, 20);
        }
        char label[TEXTEXT_TEXT_MAX];
        textext_Copy_Text(label, sizeof(label), 19);
        // The two buttons share one rectangle and are set apart by their alignment. The last
        // argument is the id that becomes the dialog's result: 1 for this one, 2 for the refusing
        // one.
        yes = xbtnpush_Alloc_Button(dialog, &b, 0, register_iuser_Delete_Input, label, 1);
        if (yes) (void)xinpattr_Set_Input_Allign(yes, 0, 2);
        textext_Copy_Text(label, sizeof(label), 20);
        no = xbtnpush_Alloc_Button(dialog, &b, 0, register_iuser_Delete_Input, label, 2);
        if (no) (void)xinpattr_Set_Input_Allign(no, 2, 2);
    }
    // If a piece is missing, undo what was done so far: free the dialog, restore the key buttons
    // and forget the input, so that nothing is left in flight.
    if (!dialog || !yes || !no) {
        if (dialog) xinput_Free_Inputs(dialog);
        VekDiagnostics_Log(0, "[REGISTER] could not allocate delete dialog\n");
        if (!was_on) xio_Clear_Key_Buttons();
        s_delete.input = nullptr;
        return;
    }
    RegisterFastPilot* selected = register_Valid_Record(pilot_active);
    if (selected) shell_pilot = *selected;
    VekRegister_RunDelete(dialog, was_on);
}

// Second half of a delete. It does nothing unless an answer is being delivered. The dialog is
// freed and the key buttons are restored for each answer, before the result is looked at.
void finish_delete(void)
{
    RavikInput* dialog = nullptr;
    bool was_on = false;
    int16_t result = 0;
    if (!VekRegister_ResumeDelete(&dialog, &was_on, &result)) return;
    xview_Refresh_View();
    xdialog_Clear_Dialog_Exit();
    if (dialog) xinput_Free_Inputs(dialog);
    if (!was_on) xio_Clear_Key_Buttons();
    if (s_vek98) {
        xio_Set_Mouse_Position(320, 360);
    } else {
        xio_Set_Mouse_Position(160, 180);
    }
    // Only the confirming button deletes; refusing, or a dialog the library ended
    // (result 0), leaves every file and record as it was.
    if (result != 1) return;
    const char* name = register_Name_Text();
    if (name && register_Valid_Pilot_Name(name)) {
        char path[40];
        snprintf(path, sizeof(path), "%s.qrd", name);
        (void)VekStorage_Remove(VEK_STORAGE_USER, path);
    }
    // Blank the record and leave it in place: closing the gap would shift later records away from
    // their directory entries. pilot_active is still needed to find the position, so it is reset
    // only afterwards.
    int16_t pos = record_position(pilot_active);
    if (pos >= 0) {
        register_fast_pilot_record[pos].name[0] = '\0';
        num_pilots--;
    }
    num_pages = pages_for(num_pilots);
    // Deleting the eleventh of 11 pilots at 10 a page leaves one page, so cur_page 1 falls back to
    // 0 and pilot_offset to 0.
    if (cur_page >= num_pages) cur_page = (int16_t)(num_pages - 1);
    pilot_offset = (int16_t)(cur_page * register_Page_Size());
    // With no active pilot the next register_end_View hides the delete button.
    pilot_active = -1;
    shipext_Init_Pilot();
    xview_Refresh_View();
}

// Builds the film, actors, directory and inputs in turn. It returns null when the room is
// complete, or else the name of the first piece that could not be had, and stops there with the
// later pieces unset.
const char* build_room(VekShellHead* head, RavikResFile** resource)
{
    const int16_t w = s_vek98 ? 640 : 320, h = s_vek98 ? 480 : 200;
    if (s_vek98) {
        xio_Set_Mouse_Position(536, 274);
    } else {
        xio_Set_Mouse_Position(124, 106);
    }
    const char* container = s_vek98 ? "reg640.rxa" : "register.rxa";
    *resource = shellext_Open_Empire_Resource(container);
    if (!*resource) return container;
    const char* film_name = shellext_Check_Cur_Scene(100) ? "register" : "reg2";
    RavikRect screen;
    xrect_Set_Rect(&screen, 0, 0, w, h);
    // Creating the film runs register_film_Callback, which collects the button actors, so they can
    // be checked only after this call.
    RavikFilm* film = xfilm_Res_Callback_Film(film_name, &screen, 0, 0, 0, register_film_Callback);
    if (!film) return film_name;
    VekSnapshotBuilder_SetActiveFilm(s_vek98 ? "REG640" : "REGISTER", film_name);
    for (int i = 0; i < (s_vek98 ? 2 : 3); i++) {
        if (!register_room.reg_button[i]) return "registration button actor";
    }
    xfilm_Set_Film_Def_Palette(film, head ? head->palette : nullptr);

    if (!s_vek98) {
        RavikActor* back1 = xactor_Find_Actor(XACTOR_TYPE_DELT, "reg-bak1");
        if (!back1) return "reg-bak1";
        xactor_Non_Refreshable_Actor(back1);
        xactor_Refresh_Actor(back1);
    }
    register_room.reg_bak = xactor_Find_Actor(XACTOR_TYPE_DELT, "reg-bak2");
    if (!register_room.reg_bak) return "reg-bak2";
    // The backdrop's draw function also prints the page count, which is why a page change
    // refreshes this actor.
    xactor_Set_Actor_Draw_Function(register_room.reg_bak, register_draw_Register_Back);
    register_room.reg_door = xactor_Find_Actor(XACTOR_TYPE_ANIM, "reg-dora");
    if (!register_room.reg_door) return "reg-dora";
    xactor_Set_Actor_User_Function(register_room.reg_door, register_user_Door);
    register_room.reg_troop = xactor_Find_Actor(XACTOR_TYPE_ANIM, "reg-trpa");
    if (!register_room.reg_troop) return "reg-trpa";
    xactor_Set_Actor_User_Function(register_room.reg_troop, register_user_Troop);

    xfiledir_Init_Directory(&register_directory, ".qrd", 0);
    // s_directory_ready is set only once the entries exist, because register_Free_Room frees the
    // directory on the strength of that flag.
    if (register_directory.entries == 0) return "pilot directory";
    s_directory_ready = true;
    xfiledir_Set_Name_Length(&register_directory, 32);
    if (!s_vek98) {
        RavikActor* symbols = xactanim_Res_Anim_Actor("symbols", &screen, 0, 0, 0);
        if (!symbols) return "symbols";
        xactor_Set_Actor_Time(symbols, 0, 0);
    }

    RegisterRoom& room = register_room;
    room.parent = xinput_Alloc_Input(nullptr, &screen, 0, 0);
    if (!room.parent) return "registration input root";
    RavikRect r;
    // Left, top, right and bottom of the inputs, one table for each screen size. The order is
    // door, list, name field, previous page, next page, pilot info, delete button; rect_of takes
    // that row number.
    const int16_t(*rects)[4];
    static const int16_t k95[7][4] = {{240, 80, 320, 150}, {75, 102, 127, 174}, {75, 176, 127, 186},
                                      {75, 189, 85, 197},  {117, 189, 127, 197}, {149, 102, 201, 188},
                                      {148, 189, 200, 198}};
    static const int16_t k98[7][4] = {{486, 188, 621, 356}, {170, 247, 271, 414}, {170, 424, 271, 445},
                                      {167, 452, 186, 475}, {255, 452, 276, 475}, {308, 247, 408, 450},
                                      {304, 452, 413, 478}};
    rects = s_vek98 ? k98 : k95;
    // Fills the one shared rectangle and returns its address, so each result has to be used before
    // the next call.
    auto rect_of = [&](int i) {
        xrect_Set_Rect(&r, rects[i][0], rects[i][1], rects[i][2], rects[i][3]);
        return &r;
    };

    room.door_input = xinput_Alloc_Input(room.parent, rect_of(0), 0, 0);
    if (!room.door_input) return "registration door input";
    room.door_input->mode = RAVIK_INPUT_MODE_HOVER;
    room.door_input->id = 0;
    xinpattr_Set_Input_Update_Function(room.door_input, register_iupdate_Register);
    xinpattr_Set_Input_User_Function(room.door_input, register_iuser_Register);

    room.pilot_list = xinput_Alloc_Input(room.parent, rect_of(1), 0, 0);
    if (!room.pilot_list) return "pilot list input";
    xinpattr_Set_Input_Update_Function(room.pilot_list, register_iupdate_Pilot_List);
    xinpattr_Set_Input_Draw_Function(room.pilot_list, register_idraw_Pilot_List);
    xinpattr_Refreshable_Input(room.pilot_list);

    // The extra bytes asked for here hold the typed name; register_Name_Text returns them.
    room.pilot_name_input = xinput_Alloc_Dialog_Input(room.parent, rect_of(2), 0, REGISTER_NAME_BYTES);
    if (!room.pilot_name_input) return "pilot name input";
    xinpattr_Set_Input_Update_Function(room.pilot_name_input, register_iupdate_Reg_String_Button);
    xinpattr_Set_Input_User_Function(room.pilot_name_input, register_iuser_Pilot_Name);
    xinpattr_Set_Input_Draw_Function(room.pilot_name_input, register_idraw_Pilot_Name);
    xinpattr_Refreshable_Input(room.pilot_name_input);

    room.prev_page = xbtnpush_Alloc_Small_Button(room.parent, rect_of(3), 0, register_iuser_Pilot_Button, nullptr, 0);
    if (!room.prev_page) return "previous-page input";
    // The page buttons draw nothing themselves. Their look comes from the film's button actors,
    // which register_iuser_Pilot_Button switches.
    xinpattr_Set_Input_Draw_Function(room.prev_page, nullptr);
    xinpattr_Refreshable_Input(room.prev_page);
    room.next_page = xbtnpush_Alloc_Small_Button(room.parent, rect_of(4), 0, register_iuser_Pilot_Button, nullptr, 1);
    if (!room.next_page) return "next-page input";
    xinpattr_Set_Input_Draw_Function(room.next_page, nullptr);
    xinpattr_Refreshable_Input(room.next_page);

    room.pilot_info = xinput_Alloc_Input(room.parent, rect_of(5), 0, 0);
    if (!room.pilot_info) return "pilot info input";
    room.pilot_info->data = 0;
    xinpattr_Set_Input_User_Function(room.pilot_info, register_iuser_Pilot_Info);
    xinpattr_Set_Input_Draw_Function(room.pilot_info, register_idraw_Pilot_Info);
    xinpattr_Refreshable_Input(room.pilot_info);

    char label[TEXTEXT_TEXT_MAX];
    textext_Copy_Text(label, sizeof(label), 18);
    room.pilot_delete = xbtnpush_Alloc_Small_Button(room.parent, rect_of(6), 0, register_iuser_Pilot_Button, label, 2);
    if (!room.pilot_delete) return "delete-pilot input";
    xinpattr_Set_Input_Draw_Function(room.pilot_delete, register_idraw_Pilot_Button);
    xinpattr_Refreshable_Input(room.pilot_delete);
    // Hidden until register_end_View finds a listed pilot under the name in the field.
    xinpattr_Hide_Input(room.pilot_delete);
    return nullptr;
}

} // namespace

// Rows on a list page. It is the divisor for page numbers and the limit for a clicked row, so
// paging, drawing and clicking all have to take it from here.
int16_t register_Page_Size(void) { return s_vek98 ? 12 : 10; }

// The typed text itself and not a copy, so writing through the pointer changes the field. Null
// while the room has no name input.
char* register_Name_Text(void)
{
    return register_room.pilot_name_input ? (char*)xinput_Extra(register_room.pilot_name_input) : nullptr;
}

// Accepts 1 to VEK_PILOT_NAME_MAX letters, digits, underscores or hyphens. The length is tested
// inside the loop, so an overlong name is refused at its first surplus character. With dots and
// separators excluded, the name can go straight into a file name.
bool register_Valid_Pilot_Name(const char* name)
{
    if (!name || name[0] == '\0') return false;
    size_t n = 0;
    for (; name[n]; n++) {
        unsigned char c = (unsigned char)name[n];
        if (n >= VEK_PILOT_NAME_MAX) return false;
        if (!(isalnum(c) || c == '_' || c == '-')) return false;
    }
    return true;
}

// Only tells whether the file opens. One that opens but is too short to read counts as existing,
// which keeps register_iuser_Register from making a new pilot over it.
bool register_Pilot_File_Exists(const char* name)
{
    char path[40];
    snprintf(path, sizeof(path), "%s.qrd", name);
    void* file = xfile_Open_File(RAVIK_FILE_AREA_LISTINGS, path, "rb");
    if (!file) return false;
    (void)xfile_Close_File(file);
    return true;
}

// The pointer goes into the static record array. A valid index can mean another pilot after a
// delete, since later pilots move up by one.
RegisterFastPilot* register_Valid_Record(int16_t index)
{
    int16_t pos = record_position(index);
    return pos < 0 ? nullptr : &register_fast_pilot_record[pos];
}

// Turns a valid index into a directory entry by way of the record position, which holes can make
// larger than the index. The name still belongs to the directory, so copy it before the directory
// is read again or freed.
const char* register_Pilot_File_Name(int16_t index)
{
    int16_t pos = record_position(index);
    const RavikDirFile* entries = directory_entries();
    if (pos < 0 || !entries || pos >= register_directory.count) return nullptr;
    return entries[pos].name;
}

// Starts a visit. The clearing has to come before build_room, because the film callback stores
// actors in register_room while the film is being made.
void register_Register(VekShellHead* head)
{
    s_vek98 = VekProfile_UsesVek98Frontend();
    (void)shipext_Delete_Temp_Pilot();
    memset(&register_room, 0, sizeof(register_room));
    memset(&s_delete, 0, sizeof(s_delete));
    memset(&s_unlisted, 0, sizeof(s_unlisted));
    pilot_active = -1;
    cur_page = 0;
    num_pages = 1;
    pilot_offset = 0;
    num_loaded_pilots = 0;
    num_pilots = 0;
    pilot_delete_status = 0;
    s_directory_ready = false;
    memset(&register_directory, 0, sizeof(register_directory));
    RavikResFile* resource = nullptr;
    // Non-null names the piece that was missing. VekRegister_RunView is called in either case and
    // gets that name along with the resource.
    const char* missing = build_room(head, &resource);
    VekRegister_RunView(resource, missing);
}

void register_Free_Room(void)
{
    // A delete dialog whose answer never came (the library ended the view first) is
    // still ours to release.
    if (s_delete.dialog && !xdialog_Is_Sub_Dialog_Pending()) xinput_Free_Inputs(s_delete.dialog);
    // Freed only when it was set up. The flag and the counts are cleared along with it, so a later
    // lookup finds no entries and no records.
    if (s_directory_ready) xfiledir_Free_Directory(&register_directory);
    s_directory_ready = false;
    memset(&register_directory, 0, sizeof(register_directory));
    num_loaded_pilots = 0;
    num_pilots = 0;
    memset(&register_room, 0, sizeof(register_room));
    memset(&s_delete, 0, sizeof(s_delete));
    memset(&s_unlisted, 0, sizeof(s_unlisted));
}

// Called for the film's objects as the film is built; it picks out the button actors. user_word1
// of 10 marks a button and user_word2 gives its place, 0 to 2. Other objects are passed over, and
// the result is always 0.
int16_t register_film_Callback(RavikFilm* film, RavikFilmObject* object)
{
    if (!film || !object || object->kind != RAVIK_FILM_KIND_ACTOR || !object->object) return 0;
    // The button actors are marked by their frame-0 film words.
    (void)xfilm_Rewind_Actor_Film(film, object, xfilm_Object_Stream(object));
    RavikActor* actor = (RavikActor*)object->object;
    if (actor->user_word1 == 10 && actor->user_word2 >= 0 && actor->user_word2 < 3) {
        register_room.reg_button[actor->user_word2] = actor;
    }
    return 0;
}

// Rebuilds the records from the directory entries. A place is cleared first and cleared again
// after a failed read, so its empty name marks a hole; num_pilots rises only for a full read.
void register_Build_Fast_Pilot_Record(void)
{
    num_pilots = 0;
    const RavikDirFile* entries = directory_entries();
    for (int16_t i = 0; i < num_loaded_pilots; i++) {
        RegisterFastPilot* r = &register_fast_pilot_record[i];
        memset(r, 0, sizeof(*r));
        if (!entries) continue;
        // A name the desk could never have made (too long, or other characters) is left
        // out: taking its first 16 characters would name another pilot.
        if (!register_Valid_Pilot_Name(entries[i].name)) continue;
        if (read_fast_record(entries[i].name, r)) {
            num_pilots++;
        } else {
            memset(r, 0, sizeof(*r));
        }
    }
}

// Per-frame upkeep of the room: it opens the list on frame 0, then brings pilot_active and the
// delete button into line with the name field.
void register_end_View(uint32_t frame)
{
    if (frame == 0) open_list();
    if (frame == 18 && shellext_Check_Cur_Scene(100)) (void)soundext_Play_Speech(1);
    const char* text = register_Name_Text();
    if (!text) return;
    // Done before the button is looked at, because the tests below rely on the pilot_active it
    // sets.
    register_xuser_Pilot_Name(text);
    RavikInput* del = register_room.pilot_delete;
    if (!del) return;
    bool shown = xinpattr_Is_Input_Visible(del) != 0;
    if (text[0] != '\0') {
        if (shown && pilot_active == -1) {
            show_delete_button(false);
        } else if (!shown && pilot_active != -1) {
            show_delete_button(true);
        }
        // Asked again and not taken from shown, since the button may have been turned on or off
        // just above.
        if (xinpattr_Is_Input_Visible(del)) {
            RegisterFastPilot* selected = register_Valid_Record(pilot_active);
            if (selected) shell_pilot = *selected;
            if (pilot_delete_status) {
                char label[TEXTEXT_TEXT_MAX];
                textext_Copy_Text(label, sizeof(label), 18);
                xbtnpush_Set_Button_Name(del, label);
                pilot_delete_status = 0;
                xview_Refresh_View();
            }
        }
    } else if (shown) {
        show_delete_button(false);
    }
}

// Makes the listed pilot with this name the active one, or none if there is no match. The list is
// redrawn only on a change, which matters because this runs each frame.
void register_xuser_Pilot_Name(const char* name)
{
    int16_t found = name ? find_valid_by_name(name) : -1;
    if (found >= 0) {
        if (found != pilot_active) {
            pilot_active = found;
            redraw_input(register_room.pilot_list);
            int16_t size = register_Page_Size();
            // Turn to the page that holds the pilot: valid index 23 at 10 a page gives page 2 and
            // offset 20.
            if (found / size != cur_page) {
                cur_page = (int16_t)(found / size);
                pilot_offset = (int16_t)(cur_page * size);
            }
        }
    } else if (pilot_active != -1) {
        pilot_active = -1;
        redraw_input(register_room.pilot_list);
    }
}

// Changes the status in the fast record only; no file is written here. From then on the door no
// longer refuses the active pilot.
void register_Revive_Pilot_Info(void)
{
    RegisterFastPilot* selected = register_Valid_Record(pilot_active);
    if (selected) selected->status = 0;
}

// ---- Delete dialog plumbing ----

void VekRegister_BeginDelete(RavikInput* input)
{
    // Remembers which button to call back. While an answer is being delivered the input stays as
    // it is.
    if (!s_delete.delivering) s_delete.input = input;
}

// Keeps what the answer will need, since the function that built the dialog has returned by the
// time it comes.
void VekRegister_RunDelete(RavikInput* dialog, bool key_buttons_were_on)
{
    s_delete.dialog = dialog;
    s_delete.key_buttons_were_on = key_buttons_were_on;
    xdialog_Schedule_Sub_Dialog(dialog, register_after_delete_dialog, nullptr);
}

// Hands over the answer once. The caller takes ownership of the dialog; clearing the field here
// keeps register_Free_Room from freeing it again. A second call returns false, because delivering
// is cleared.
bool VekRegister_ResumeDelete(RavikInput** dialog, bool* key_buttons_were_on, int16_t* result)
{
    if (!s_delete.delivering) return false;
    *dialog = s_delete.dialog;
    *key_buttons_were_on = s_delete.key_buttons_were_on;
    *result = s_delete.result;
    s_delete.dialog = nullptr;
    s_delete.result = 0;
    s_delete.key_buttons_were_on = false;
    s_delete.delivering = false;
    return true;
}

bool VekRegister_IsResumingDelete(void) { return s_delete.delivering; }

// Receives the dialog's result and replays the delete button's user function with delivering set,
// so that register_iuser_Pilot_Button goes to finish_delete.
void register_after_delete_dialog(int16_t result, void* context)
{
    (void)context;
    RavikInput* input = s_delete.input;
    if (input && input->user) {
        // The result and the flag have to be in place before the call, because finish_delete reads
        // them inside it.
        s_delete.result = result;
        s_delete.delivering = true;
        xinpattr_Selected_Input(input);
        input->user(input, 0);
        s_delete.delivering = false;
    } else {
        // No handler is left to take the answer, so the dialog is released and the key buttons are
        // restored here.
        if (s_delete.dialog) xinput_Free_Inputs(s_delete.dialog);
        if (!s_delete.key_buttons_were_on) xio_Clear_Key_Buttons();
    }
    s_delete.input = nullptr;
    s_delete.dialog = nullptr;
}

// ---- Inputs ----

int16_t register_iupdate_Register(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                  int16_t right, int16_t x, int16_t y)
{
    (void)frame;
    (void)clip;
    (void)x;
    (void)y;
    // The door answers the pointer only. It leaves its verdict in word 1 for
    // register_iuser_Register: 1 to leave, 2 when the door may open, 3 to 5 for a refusal.
    if (key != 0) return 0;
    char name[VEK_PILOT_NAME_MAX + 1];
    copy_name16(name, register_Name_Text());
    RavikActor* door = register_room.reg_door;
    RavikActor* troop = register_room.reg_troop;
    bool door_shown = door && xactor_Is_Actor_Visible(door);
    // No name, or one no pilot file may carry (a control character, "." or ".."): the
    // trooper turns the player back as for no name at all, and no file is made.
    if (!VekPilotName_Valid(name)) {
        VekInput_SetWord1(input, 3);
        // The trooper steps out only while the door is hidden, and the door opens only with the
        // trooper back at state 0, so the two take turns.
        if (!door_shown && troop) troop->user_word1 = 1;
        return 1;
    }
    RegisterFastPilot* selected = register_Valid_Record(pilot_active);
    if (selected && selected->status != 0) {
        VekInput_SetWord1(input, selected->status == 1 ? 4 : 5);
        if (!door_shown && troop) troop->user_word1 = 1;
        return 1;
    }
    // A listed pilot has just passed the status test. Only a name without a record needs the look
    // at its file.
    const int16_t refused = selected ? 0 : unlisted_pilot_refusal(name);
    if (refused != 0) {
        VekInput_SetWord1(input, refused);
        if (!door_shown && troop) troop->user_word1 = 1;
        return 1;
    }
    if (left == 3 || right == 3) {
        // A button release signs the player in; word 2 carries the exit code that
        // register_iuser_Register passes on.
        VekInput_SetWords(input, 1, 110);
    } else if (VekInput_Word1(input) != 1) {
        // The pointer's move over the door in the frame of the release comes after the
        // release: the leave it set stands until the user function takes it.
        VekInput_SetWord1(input, 2);
    }
    // Asks for one step of opening. register_user_Door clears the word each time, so the door
    // keeps opening only while this is set anew.
    if (troop && troop->state == 0 && door) door->user_word1 = 1;
    return 1;
}

// Acts on the verdict left by register_iupdate_Register. Leaving sets the exit code and the
// current name, makes the pilot if there is none, and then loads it; creating has to come first so
// that there is a file to load.
void register_iuser_Register(RavikInput* input, int32_t frame)
{
    (void)frame;
    int16_t state = VekInput_Word1(input);
    if (state == 1) {
        xerror_Set_Ravik_Exit(VekInput_Word2(input));
        char name[VEK_PILOT_NAME_MAX + 1];
        copy_name16(name, register_Name_Text());
        shipext_Set_Pilot_Name(name);
        // Only a name that has no pilot file makes a new pilot: a pilot past the list's
        // size is loaded as a listed one is.
        if (pilot_active == -1 && !register_Pilot_File_Exists(name)) (void)shipext_Create_Pilot(name);
        (void)shipext_Load_Pilot(name);
    } else if (state >= 2 && state <= 5) {
        // Drops the verdict once it is seen, so a pointer that has moved away leaves no old one
        // behind.
        VekInput_SetWord1(input, 0);
    }
}

// A release on a row copies that pilot's name into the field and makes the pilot active. Keys are
// not handled, and pointer events other than a release change nothing.
int16_t register_iupdate_Pilot_List(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                    int16_t right, int16_t x, int16_t y)
{
    (void)input;
    (void)frame;
    (void)clip;
    (void)x;
    if (key != 0) return 0;
    int16_t state = left != 0 ? left : right;
    if (state != 3) return 1;
    int16_t row;
    if (s_vek98) {
        row = (int16_t)(y / (xfont_Get_FontID_Height(3) + 1));
    } else {
        // Rows are counted from just below the top edge. With a font height of 6, y = 8 gives 14 /
        // 7 - 1 = 1, the second row, while y = 0 gives -1, which the limit below turns into row 0.
        row = (int16_t)((y + 6) / (xfont_Get_FontID_Height(1) + 1) - 1);
    }
    int16_t size = register_Page_Size();
    if (row < 0) row = 0;
    if (row > size - 1) row = (int16_t)(size - 1);
    int16_t index = (int16_t)(pilot_offset + row);
    const char* file = register_Pilot_File_Name(index);
    // A click below the last pilot on a short page finds no file and leaves the selection alone.
    if (!file) return 1;
    char name[VEK_PILOT_NAME_MAX + 1];
    copy_name16(name, file);
    shipext_Set_Pilot_Name("");
    set_name_text(name);
    redraw_input(register_room.pilot_name_input);
    redraw_input(register_room.pilot_list);
    pilot_active = index;
    register_Start_Pilot_Info();
    return 1;
}

void register_idraw_Pilot_List(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh)
{
    (void)input;
    (void)clip;
    if (!refresh) return;
    (void)xpaint_Paint_Clipped_Rect(frame, 240);
    int16_t font = list_font();
    int16_t step = s_vek98 ? (int16_t)(xfont_Get_FontID_Height(3) + 1) : 7;
    xfont_Enable_FontID_Shadow((uint16_t)font);
    for (int16_t row = 0; row < register_Page_Size(); row++) {
        int16_t index = (int16_t)(pilot_offset + row);
        const RegisterFastPilot* r = register_Valid_Record(index);
        // Valid indexes have no gaps, so the first missing one ends the list.
        if (!r) break;
        char shown[VEK_PILOT_NAME_MAX + 1];
        VekPilotName_CopyForDisplay(shown, sizeof(shown), r->name);
        // The active pilot's colour wins over the one for a nonzero status, so a lost pilot that
        // is selected is drawn in 14 and not in 4.
        int16_t colour = index == pilot_active ? 14 : r->status != 0 ? 4 : 15;
        (void)xfont_Print_Clipped_Text(shown, (int16_t)(frame->left + 2), (int16_t)(frame->top + 2 + row * step),
                                       (uint16_t)font, colour);
    }
    xfont_Disable_FontID_Shadow((uint16_t)font);
}

// Edits the name one key at a time: backspace or delete drops the last character, and an allowed
// character is added in upper case. Other keys, or a full field, return 0 and leave the text
// alone.
int16_t register_iupdate_Reg_String_Button(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key,
                                           int16_t left, int16_t right, int16_t x, int16_t y)
{
    (void)frame;
    (void)clip;
    (void)left;
    (void)right;
    (void)x;
    (void)y;
    if (key == 0) {
        xinpattr_Selected_Input(input);
        xinpattr_Refresh_Input(input);
        return 1;
    }
    if (s_vek98) {
        // Both positions lie inside the door's rectangle for their screen, so typing puts the
        // pointer on the door and the door's update then judges the new name.
        xio_Set_Mouse_Position(536, 274);
    } else {
        xio_Set_Mouse_Position(280, 115);
    }
    char* text = (char*)xinput_Extra(input);
    size_t len = strnlen(text, REGISTER_NAME_BYTES - 1);
    size_t limit = s_vek98 ? REGISTER_NAME_MAX_VEK98 : REGISTER_NAME_MAX_VEK95;
    if (key == 8 || key == XIO_KEY_DELETE) {
        if (len > 0) text[len - 1] = '\0';
    } else {
        // Tested before the cast to one byte; otherwise a key code such as 0x141 would be cut to
        // 0x41 and type an A.
        if (key > 0xFF) return 0;
        unsigned char c = (unsigned char)key;
        bool allowed = isalpha(c) || isdigit(c) || c == '_' || c == '-';
        if (!allowed || len >= limit) return 0;
        text[len] = (char)toupper(c);
        text[len + 1] = '\0';
    }
    // An accepted edit, deletions included, puts the difficulty back to 1 in both the options and
    // the pilot record, so the value of the pilot shown before does not carry over to the new
    // name.
    options_gbl.word[VEK_OPT_DIFFICULTY] = 1;
    pilot_record.difficulty = 1;
    xinpattr_Refresh_Input(input);
    xinpattr_Selected_Input(input);
    return 1;
}

// Runs after the field was selected by a key or the pointer. It clears the current pilot name,
// matches the text against the list at once, and starts or stops the pilot info depending on
// whether any text is left.
void register_iuser_Pilot_Name(RavikInput* input, int32_t frame)
{
    (void)frame;
    if (!xinpattr_Get_Input_Selected(input)) return;
    const char* text = (const char*)xinput_Extra(input);
    shipext_Set_Pilot_Name("");
    register_xuser_Pilot_Name(text);
    if (text[0] != '\0') {
        register_Start_Pilot_Info();
    } else {
        register_Stop_Pilot_Info();
    }
}

void register_idraw_Pilot_Name(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh)
{
    (void)clip;
    const char* text = (const char*)xinput_Extra(input);
    char shown[VEK_PILOT_NAME_MAX + 1];
    VekPilotName_CopyForDisplay(shown, sizeof(shown), text);
    int16_t font = s_vek98 ? 3 : 0;
    // The width is measured in the current font, so the field's font is set for the measurement
    // and the former one is put back.
    int16_t saved = xfont_Get_Font();
    (void)xfont_Set_Font((uint16_t)font);
    int16_t width = xfont_Get_String_Width(shown);
    (void)xfont_Set_Font((uint16_t)saved);
    int16_t down = xstyle_Get_Style_Down_Color();
    if (refresh) {
        (void)xpaint_Paint_Clipped_Rect(frame, 0);
        int16_t tx = (int16_t)(frame->left + (s_vek98 ? 1 : 2));
        int16_t ty = (int16_t)(frame->top + (s_vek98 ? 2 : 1));
        (void)xfont_Print_Clipped_Text(shown, tx, ty, (uint16_t)font, down);
    }
    int16_t cy = (int16_t)(frame->top + (s_vek98 ? xfont_Get_FontID_Height(3) + 1 : 7));
    // The cursor line is drawn on each call, even without a refresh, which is what makes it blink.
    // Its dark phase paints colour 0, the field's background, and a name of full length shows no
    // cursor.
    bool lit = xinpattr_Is_Input_Active(input) && strlen(text) < VEK_PILOT_NAME_MAX && xio_Blink() != 0;
    (void)xpaint_Horiz_Clipped_Line((int16_t)(frame->left + width + 4), cy, 5, lit ? down : 0);
    if (xinpattr_Is_Input_Dirty(input)) (void)xdirty_Dirty_Rect(clip);
}

// Shared by the two page buttons (ids 0 and 1) and the delete button (id 2). The button picture is
// updated on each call; the action further down runs only when the input was selected.
void register_iuser_Pilot_Button(RavikInput* input, int32_t frame)
{
    (void)frame;
    int16_t pressed = xbtnpush_Extra(input)->pressed ? 1 : 0;
    RavikActor** button = register_room.reg_button;
    switch (input->id) {
    case 0:
        if (button[0]) xactor_Set_Actor_State(button[0], (int16_t)(s_vek98 ? pressed : pressed * 2), 0);
        break;
    case 1:
        // On the small screen the states are shared out among the buttons: 0 and 2 for previous, 1
        // and 3 for next, 4 and 5 for delete, the higher one being pressed.
        if (button[1]) xactor_Set_Actor_State(button[1], (int16_t)(s_vek98 ? pressed : pressed * 2 + 1), 0);
        break;
    case 2:
        if (s_vek98) {
            if (button[1]) xactor_Set_Actor_State(button[1], pressed, 0);
        } else if (button[2]) {
            xactor_Set_Actor_State(button[2], (int16_t)(pressed + 4), 0);
        }
        break;
    default:
        break;
    }
    // This has to come before the normal press handling: an answer that went on to case 2 would
    // open a second dialog in place of finishing the first.
    if (input->id == 2 && VekRegister_IsResumingDelete()) {
        (void)xinpattr_Get_Input_Selected(input);
        finish_delete();
        return;
    }
    if (!xinpattr_Get_Input_Selected(input)) return;
    (void)soundext_Play_SFX(11, 64);
    int16_t size = register_Page_Size();
    switch (input->id) {
    case 0:
        // Paging wraps: going back from page 0 leads to the last page, and with 3 pages going
        // forward from page 2 leads to page 0.
        cur_page = (int16_t)(cur_page > 0 ? cur_page - 1 : num_pages - 1);
        pilot_offset = (int16_t)(cur_page * size);
        redraw_input(register_room.pilot_list);
        // The page count is printed by the backdrop's draw function, so the backdrop has to be
        // drawn again as well.
        if (register_room.reg_bak) xactor_Refresh_Actor(register_room.reg_bak);
        break;
    case 1:
        cur_page = (int16_t)(cur_page + 1 < num_pages ? cur_page + 1 : 0);
        pilot_offset = (int16_t)(cur_page * size);
        redraw_input(register_room.pilot_list);
        if (register_room.reg_bak) xactor_Refresh_Actor(register_room.reg_bak);
        break;
    case 2:
        VekRegister_BeginDelete(input);
        build_delete_dialog(input);
        break;
    default:
        break;
    }
}

void register_idraw_Pilot_Button(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh)
{
    (void)clip;
    if (!refresh) return;
    char label[64];
    xbtnpush_Get_Button_Name(input, label, sizeof(label));
    RavikRect r = *frame;
    xrect_Offset_Rect(&r, 0, 1);
    // Colour 18 while the button is held down, 20 otherwise.
    int16_t colour = xbtnpush_Extra(input)->pressed ? 18 : 20;
    (void)xfont_Print_Centered_Text(label, &r, (uint16_t)list_font(), colour);
    if (xinpattr_Is_Input_Dirty(input)) (void)xdirty_Dirty_Rect(clip);
}

// Draws the dialog's frame and its question, which is text 18 followed by the name in the field
// and a question mark.
void register_idraw_Delete_Input(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh)
{
    if (input->id != 0 || !refresh) return;
    // The 32 extra bytes leave room for the space, a name of full length, the question mark and
    // the final zero. The snprintf below is given only the space that is left after the text.
    char prompt[TEXTEXT_TEXT_MAX + 32];
    char shown[VEK_PILOT_NAME_MAX + 1];
    VekPilotName_CopyForDisplay(shown, sizeof(shown), register_Name_Text());
    textext_Copy_Text(prompt, sizeof(prompt), 18);
    size_t n = strlen(prompt);
    snprintf(prompt + n, sizeof(prompt) - n, " %s?", shown);
    (void)xpaint_Frame_Clipped_Rect(frame, 16);
    RavikRect inner = *frame;
    xrect_Inset_Rect(&inner, 1, 1);
    (void)xstyle_Style_Paint_Border(&inner, 0);
    RavikRect band;
    int16_t font;
    if (s_vek98) {
        font = 2;
        int16_t h2 = xfont_Get_FontID_Height(2);
        xrect_Set_Rect(&band, frame->left, (int16_t)(frame->top + h2), frame->right, (int16_t)(frame->top + 2 * h2));
    } else {
        font = 0;
        xrect_Set_Rect(&band, frame->left, frame->top, frame->right, (int16_t)(frame->top + 14));
    }
    xfont_Enable_FontID_Shadow((uint16_t)font);
    (void)xfont_Print_Centered_Text(prompt, &band, (uint16_t)font, 15);
    xfont_Disable_FontID_Shadow((uint16_t)font);
    RegisterFastPilot* selected = register_Valid_Record(pilot_active);
    if (selected) shell_pilot = *selected;
    if (xinpattr_Is_Input_Dirty(input)) (void)xdirty_Dirty_Rect(clip);
}

// Handles nothing itself; the dialog is answered through its two buttons.
int16_t register_iupdate_Delete_Input(RavikInput*, RavikRect*, RavikRect*, uint16_t, int16_t, int16_t, int16_t, int16_t)
{
    return 0;
}

// Passes the pressed button's id on as the dialog's result, which register_after_delete_dialog
// receives.
void register_iuser_Delete_Input(RavikInput* input, int32_t frame)
{
    (void)frame;
    if (!xinpattr_Get_Input_Selected(input)) return;
    if (input->id >= 1 && input->id <= 3) xdialog_Set_Dialog_Exit(input->id);
}

// ---- Actors ----

void register_user_Door(RavikActor* actor, int32_t frame)
{
    (void)frame;
    // user_word1 is a request for one step, used up on each call. A hidden door is first shown at
    // state 0 and then moves one state a call up to frame_count - 1; without a request it goes
    // back the same way.
    if (actor->user_word1) {
        if (xactor_Is_Actor_Visible(actor)) {
            if (actor->state < actor->frame_count - 1) xactor_Set_Actor_State(actor, (int16_t)(actor->state + 1), 0);
        } else {
            if (actor->state == 0) (void)soundext_Play_SFX(1, 0);
            xactor_Set_Actor_State(actor, 0, 0);
            xactor_Show_Actor(actor);
        }
        actor->user_word1 = 0;
    } else if (xactor_Is_Actor_Visible(actor)) {
        // Fully closed: the actor is hidden and the backdrop is refreshed so that it is drawn
        // without the door. Being hidden is also what lets register_iupdate_Register send the
        // trooper out again.
        if (actor->state <= 0) {
            (void)soundext_Play_SFX(5, 0);
            xactor_Hide_Actor(actor);
            if (register_room.reg_bak) xactor_Refresh_Actor(register_room.reg_bak);
        } else {
            xactor_Set_Actor_State(actor, (int16_t)(actor->state - 1), 0);
        }
    }
}

// Works like the door but never hides: one state forward for each request, one back without it,
// resting at 0. Until it is back at 0 the door is not asked to open.
void register_user_Troop(RavikActor* actor, int32_t frame)
{
    (void)frame;
    if (actor->user_word1) {
        // Sounds on a forward step from state 3 only, so the way back is silent.
        if (actor->state == 3) (void)soundext_Play_SFX(8, 64);
        if (actor->state < actor->frame_count - 1) xactor_Set_Actor_State(actor, (int16_t)(actor->state + 1), 0);
        actor->user_word1 = 0;
    } else if (actor->state > 0) {
        xactor_Set_Actor_State(actor, (int16_t)(actor->state - 1), 0);
    }
}

int16_t register_draw_Register_Back(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x,
                                    int16_t y, int16_t flag)
{
    if (!flag) return 0;
    (void)xactdelt_Draw_Delta_Actor(actor, frame, clip, x, y, flag);
    // Printed after the picture so that it lies on top. cur_page counts from 0, so the second of 3
    // pages reads 2:3; a single page shows no count.
    if (num_pages > 1) {
        char text[16];
        snprintf(text, sizeof(text), "%d:%d", cur_page + 1, num_pages);
        RavikRect r;
        if (s_vek98) {
            xrect_Set_Rect(&r, 187, 456, 255, 472);
        } else {
            xrect_Set_Rect(&r, 92, 192, 111, 196);
        }
        int16_t font = list_font();
        xfont_Enable_FontID_Shadow((uint16_t)font);
        (void)xfont_Print_Centered_Text(text, &r, (uint16_t)font, 15);
        xfont_Disable_FontID_Shadow((uint16_t)font);
    }
    return 1;
}
