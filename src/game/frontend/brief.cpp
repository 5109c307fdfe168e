/*
 * Runs the briefing room: a film supplies the moving actors, input areas over it react to the
 * pointer, and a click becomes an exit code. brief_Brief clears the shared statics, picks a
 * layout, builds film and hotspots, then runs the view. While the film is built,
 * brief_film_Callback picks out the door and title actors. From then on the hotspots' update
 * handler talks to those actors through their user words, and the actors' own per-frame functions
 * act on them. Leaving goes through brief_iuser_Brief, which saves the pilot first when the exit
 * is a launch.
 */
#include "game/frontend/brief.h"

#include "game/frontend/campaign.h"
#include "game/frontend/foption.h"
#include "game/frontend/input_words.h"
#include "game/frontend/pilot.h"
#include "game/frontend/player.h"
#include "game/frontend/rooms.h"
#include "game/frontend/shell.h"
#include "game/frontend/shellext.h"
#include "game/frontend/soundext.h"
#include "game/frontend/textext.h"
#include "game/frontend/vek_room_setup.h"
#include "ravik/xbtnpush.h"
#include "ravik/xcursor.h"
#include "ravik/xdialog.h"
#include "ravik/xdirty.h"
#include "ravik/xerror.h"
#include "ravik/xfont.h"
#include "ravik/xinpattr.h"
#include "ravik/xio.h"
#include "ravik/xres.h"
#include "ravik/xstyle.h"
#include "ravik/xsurface.h"
#include "services/vek_diagnostics.h"
#include "game/frontend/vek_frontend_snapshot_hooks.h"
#include "services/vek_profile.h"
#include "services/vek_snapshot.h"

#include <cstdio>
#include <cstring>

namespace {

// One set of screen geometry per resolution. Each rect row is left, top, right, bottom, and its
// index is the hotspot's id, so the row order ties together the exit codes, label texts and doors.
struct Layout {
    int16_t width, height;
    int16_t rect[BRIEF_HOTSPOTS][4];
    // Four x values, then four y values. The corners lie inside hotspot 2: in the 320x200 set, x
    // 34 to 127 within 28 to 128 and y 50 to 120 within 46 to 124. Move the two together.
    RavikPoly poly;
    int16_t font;
};
const Layout kVek95 = {320, 200,
                       {{84, 132, 122, 172}, {190, 118, 248, 138}, {28, 46, 128, 124}, {140, 66, 174, 114},
                        {242, 66, 314, 102}},
                       {34, 127, 125, 36, 50, 58, 106, 120},
                       0};
const Layout kVek98 = {640, 480,
                       {{123, 329, 184, 459}, {385, 256, 448, 350}, {50, 80, 230, 290}, {230, 157, 274, 251},
                        {498, 125, 604, 220}},
                       {56, 223, 225, 67, 83, 93, 244, 277},
                       2};

const Layout* s_layout = &kVek95;
bool s_vek98 = false;
RavikFilm* brief_film = nullptr;
RavikInput* parent = nullptr;
// An entry stays null when the mission officer rules that hotspot out, so test before use.
RavikInput* s_hotspot[BRIEF_HOTSPOTS];
RavikActor* title_actor = nullptr;
RavikActorDrawFunction s_title_picture = nullptr;  // the label's own picture drawing
RavikActor* door[BRIEF_DOORS];
RavikInput* s_notice = nullptr;
char notice_str[TEXTEXT_TEXT_MAX];

// The film callback fills a door or title pointer just when it meets that actor, so without this a
// pointer from the previous visit could survive into the new room.
void reset_room(void)
{
    brief_film = nullptr;
    parent = nullptr;
    title_actor = nullptr;
    s_title_picture = nullptr;
    s_notice = nullptr;
    for (RavikInput*& h : s_hotspot) h = nullptr;
    for (RavikActor*& d : door) d = nullptr;
}

// Puts the pointer on the door that comes next in the round 181, 182, 183, launch. After 181 it
// lands at 160, 90, inside hotspot 3, whose exit is 182. Officer 1 has no hotspot 4, so 182 leads
// straight to the launch hotspot; officer 2 has no hotspot 3, so 181 leads to hotspot 4.
void pointer_from_last_scene(void)
{
    int16_t last = shellext_Get_Last_Scene(), officer = shipext_Get_Mission_Officer();
    int16_t x = 78, y = 80, x98 = 156, y98 = 160;
    if ((last == 182 && officer == 1) || last == 183) {
        x = 218, y = 126, x98 = 416, y98 = 302;
    } else if (last == 182 || (last == 181 && officer == 2)) {
        x = 282, y = 90, x98 = 564, y98 = 180;
    } else if (last == 181) {
        x = 160, y = 90, x98 = 265, y98 = 190;
    }
    xio_Set_Mouse_Position(s_vek98 ? x98 : x, s_vek98 ? y98 : y);
}

bool make_hotspot(int16_t n)
{
    RavikInput* input = VekRoom_Door(parent, s_layout->rect[n], n, brief_iupdate_Brief, brief_iuser_Brief);
    if (!input) return false;
    s_hotspot[n] = input;
    return true;
}

// Returns null if either part cannot be allocated, freeing the dialog when just the button failed.
// The view is then run with a null dialog.
RavikInput* make_notice(void)
{
    RavikRect r;
    xrect_Set_Rect(&r, 0, 0, s_vek98 ? 280 : 180, s_vek98 ? 60 : 40);
    RavikInput* dialog = xinput_Alloc_Dialog_Input(nullptr, &r, 0, 0);
    if (!dialog) return nullptr;
    (void)xinpattr_Set_Input_Allign(dialog, 1, 1);
    xinpattr_Set_Input_Draw_Function(dialog, brief_idraw_Notice);
    // The text sits in static storage, so it outlives this call whether or not the button keeps
    // the pointer.
    textext_Copy_Text(notice_str, sizeof(notice_str), 23);
    xrect_Set_Rect(&r, 0, 4, 80, 20);
    RavikInput* button = xbtnpush_Alloc_Button(dialog, &r, 0, brief_iuser_Notice, notice_str, 1);
    if (!button) {
        xinput_Free_Inputs(dialog);
        return nullptr;
    }
    (void)xinpattr_Set_Input_Allign(button, 1, 2);
    return dialog;
}

// Builds the room; the name of what is missing, or null.
const char* build_room(VekShellHead* head)
{
    pointer_from_last_scene();
    // Both files are opened before either is tested, and each is closed separately at the end, so
    // a failure at any step still closes whatever did open.
    RavikResFile* room_res = shellext_Open_Empire_Resource(s_vek98 ? "brief640.rxa" : "brief.rxa");
    RavikResFile* player_res = shellext_Open_Empire_Resource("player.rxa");
    const char* missing = nullptr;
    RavikRect screen;
    xrect_Set_Rect(&screen, 0, 0, s_layout->width, s_layout->height);
    if (!room_res) {
        missing = s_vek98 ? "brief640.rxa" : "brief.rxa";
    } else if (!player_res) {
        missing = "player.rxa";
    } else {
        brief_film = xfilm_Res_Callback_Film("brief", &screen, 0, 0, 0, brief_film_Callback);
        if (!brief_film) {
            missing = "brief";
        } else {
            VekSnapshotBuilder_SetActiveFilm(s_vek98 ? "BRIEF640" : "BRIEF", "brief");
            xfilm_Set_Film_Def_Palette(brief_film, head ? head->palette : nullptr);
            parent = xinput_Alloc_Input(nullptr, &screen, 0, 0);
            int16_t officer = shipext_Get_Mission_Officer();
            if (!parent) missing = "briefing input root";
            for (int16_t n = 0; !missing && n < BRIEF_HOTSPOTS; n++) {
                // These two skips must agree with pointer_from_last_scene, which avoids placing
                // the pointer over a hotspot that was left out.
                if ((n == 3 && officer == 2) || (n == 4 && officer == 1)) continue;
                if (!make_hotspot(n)) missing = "briefing hotspot";
            }
        }
    }
    if (player_res) xres_Close_Resource(player_res);
    if (room_res) xres_Close_Resource(room_res);
    return missing;
}

int16_t label_text_for(RavikActor* label)
{
    return label ? brief_Label_Text(label->user_word2) : -1;
}

} // namespace

void brief_Brief(VekShellHead* head)
{
    // The order matters: the reset must come before the build that fills the statics, and
    // build_room reads both s_vek98 and s_layout.
    reset_room();
    s_vek98 = VekProfile_UsesVek98Frontend();
    s_layout = s_vek98 ? &kVek98 : &kVek95;
    const char* missing = build_room(head);
    if (missing) {
        // The task tears down on its next step; no view runs.
        VekDiagnostics_Log(0, "[BRIEF] the briefing room is missing %s\n", missing);
        xerror_Set_Ravik_Error(RAVIK_ERR_RESOURCE);
        return;
    }
    player_Init_Brief_Display(s_hotspot[2], &s_layout->poly);
    RavikInput* dialog = nullptr;
    if (shellext_Check_Cur_Scene(179)) {
        dialog = make_notice();
        s_notice = dialog;
        // Overrides the position chosen from the last scene, since the notice now needs the
        // pointer.
        xio_Set_Mouse_Position(s_vek98 ? 330 : 190, s_vek98 ? 260 : 110);
    }
    // The surface flag: the room's task selected the 640x480 set (it keeps 0 when it could not).
    uint8_t surface = s_vek98 && xsurface_Get_Surface_Set() != 0 ? 1 : 0;
    // The coordinates are the same point inside the launch hotspot that pointer_from_last_scene
    // uses.
    VekBrief_RunView(dialog, surface, s_vek98 ? 416 : 218, s_vek98 ? 302 : 126);
}

// Sorts the film's actors by the role number they carry in user_word1, with user_word2 as its
// parameter. Actors the room goes on to use, the doors and the title, are answered with 0, as is
// anything that is not an actor.
int16_t brief_film_Callback(RavikFilm* film, RavikFilmObject* object)
{
    if (!film || !object || object->kind != RAVIK_FILM_KIND_ACTOR || !object->object) return 0;
    (void)xfilm_Rewind_Actor_Film(film, object, xfilm_Object_Stream(object));
    RavikActor* actor = (RavikActor*)object->object;
    int16_t officer = shipext_Get_Mission_Officer();
    int16_t second = actor->user_word2;
    switch (actor->user_word1) {
    case 1:
        return officer == 1 ? 1 : 0;
    case 2:
        xactor_Non_Refreshable_Actor(actor);
        return 0;
    case 3:
        // Officer 1 gets 1 for parameter 0 and 0 for the rest; any other officer gets the reverse.
        return officer == 1 ? (second == 0 ? 1 : 0) : (second != 0 ? 1 : 0);
    case 4:
        xactor_Set_Actor_User_Function(actor, brief_user_Door);
        if (second >= 0 && second < BRIEF_DOORS) door[second] = actor;
        // The door number is kept in id because brief_user_Door clears user_word2 on frame 0.
        actor->id = second;
        return 0;
    case 5:
        return officer == 2 ? 1 : 0;
    case 6:
        title_actor = actor;
        // Must be read before the draw function is replaced below; afterwards it would be
        // brief_draw_Title itself, which would then call itself without end.
        s_title_picture = actor->draw;
        xactor_Set_Actor_User_Function(actor, brief_user_Title);
        xactor_Set_Actor_Draw_Function(actor, brief_draw_Title);
        return 0;
    case 7:
        return officer != 2 ? 1 : 0;
    case 8:
        return VekProfile_UsesVek98Frontend() && officer != 2 ? 1 : 0;
    default:
        return 0;
    }
}

// Used torpedoes or beams take precedence: 275 is returned even for a launch mission.
// brief_iuser_Brief tests for the same three codes, so a new one must be added there too.
int16_t brief_Launch_Exit(void)
{
    if (player_Get_Torp_Used() != 0 || player_Get_Beam_Used() != 0) return 275;
    return shipext_Is_Mission_Launch() ? 270 : 4;
}

// Hotspot 0 gives text 92 and hotspot 4 gives 96; -1 means no text.
int16_t brief_Label_Text(int16_t n) { return n >= 0 && n < BRIEF_HOTSPOTS ? (int16_t)(92 + n) : -1; }

void brief_Save_For_Launch(void)
{
    if (options_gbl.word[VEK_OPT_BACKUP_PILOT]) {
        (void)shipext_Backup_Pilot();
    } else {
        shipext_Update_Pilot();
    }
    (void)shipext_Delete_Temp_Pilot();
    (void)shipext_Write_Temp_Pilot();
}

// Calls with a nonzero key are refused. Otherwise the door of the same index is asked to open and
// the title is told which hotspot to name, click or not.
int16_t brief_iupdate_Brief(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                            int16_t right, int16_t x, int16_t y)
{
    (void)frame;
    (void)clip;
    (void)x;
    (void)y;
    if (key != 0) return 0;
    int16_t n = input->id;
    if (n >= 0 && n < BRIEF_DOORS && door[n]) door[n]->user_word1 = 1;
    if (title_actor) {
        title_actor->user_word1 = 1;
        title_actor->user_word2 = n;
    }
    if (left == 3 || right == 3) {
        static const int16_t kExit[BRIEF_HOTSPOTS] = {110, 0, 181, 182, 183};
        // Hotspot 3 gives 182. Hotspot 1 is worked out at click time, so its 0 in the table is
        // never used, and an id out of range falls back to 110.
        int16_t code = n == 1 ? brief_Launch_Exit() : (n >= 0 && n < BRIEF_HOTSPOTS ? kExit[n] : 110);
        VekInput_SetWords(input, 1, code);
    }
    return 1;
}

void brief_iuser_Brief(RavikInput* input, int32_t frame)
{
    (void)frame;
    // This handler serves every hotspot, so tying the map to one id advances it once per pass
    // instead of once per hotspot.
    if (input->id == 2) {
        player_Move_Display_Map();
        player_Step_Display_Map();
        VekMapSnapshot_Capture();
    }
    int16_t code = 0;
    if (!VekRoom_DoorExit(input, &code)) return;
    // These codes come from the launch hotspot; the pilot is written before the exit is set.
    if (code == 4 || code == 270 || code == 275) brief_Save_For_Launch();
    soundext_Stop_SFX(17);
    xerror_Set_Ravik_Exit(code);
}

void brief_user_Door(RavikActor* actor, int32_t frame)
{
    // The film left the role number and door number in these words. Uncleared, they would be
    // mistaken for the open request that brief_iupdate_Brief writes.
    if (frame == 0) actor->user_word1 = actor->user_word2 = 0;
    VekRoom_StepDoor(actor, VekRoom_PlayDoorSound, 1, 5, 80);
}

void brief_user_Title(RavikActor* actor, int32_t frame)
{
    (void)frame;
    VekRoom_StepDoorTitle(actor);
}

// Shared with the debriefing's label: the picture, then the text twice (shadow, face).
int16_t brief_draw_Label(RavikActor* actor, RavikActorDrawFunction picture, int16_t text_number,
                         const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y, int16_t draw)
{
    if (!draw) return 0;
    if (picture) (void)picture(actor, frame, clip, x, y, draw);
    // A negative number still counts as drawn: the picture appears without text.
    if (text_number < 0) return 1;
    char text[TEXTEXT_TEXT_MAX];
    textext_Copy_Text(text, sizeof(text), text_number);
    VekRoom_PrintDoorTitle(actor, x, y, text, VekProfile_UsesVek98Frontend() ? 2 : 0, VekRoom_PrintCentered);
    return 1;
}

int16_t brief_draw_Title(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                         int16_t draw)
{
    // With the pointer on hotspot 2, user_word2 is 2 and the label reads text 94.
    return brief_draw_Label(actor, s_title_picture, label_text_for(actor), frame, clip, x, y, draw);
}

void brief_idraw_Notice(RavikInput* dialog, RavikRect* frame, RavikRect* clip, int16_t draw)
{
    if (draw) {
        RavikRect r = *frame;
        (void)xstyle_Style_Paint_Border(&r, 0);
        RavikRect band = *frame;
        // The heading is centered in the upper half of the dialog, 20 of 40 rows or 30 of 60. The
        // band starts from the frame again, so it does not depend on what the border painting does
        // to r.
        band.bottom = (int16_t)(band.top + (s_vek98 ? 30 : 20));
        uint16_t font = s_vek98 ? 2 : 0;
        xfont_Enable_FontID_Shadow(font);
        (void)xfont_Print_Centered_Text(textext_Get_Text(97), &band, font, 15);
    }
    // Outside the draw test, so a dirty dialog marks its area on passes that draw nothing as well.
    if (xinpattr_Is_Input_Dirty(dialog)) (void)xdirty_Dirty_Rect(clip);
}

void brief_iuser_Notice(RavikInput* button, int32_t frame)
{
    (void)frame;
    if (xinpattr_Get_Input_Selected(button)) xdialog_Set_Dialog_Exit(1);
}

void brief_end_View(uint32_t frame)
{
    if (frame == 0 && !xcursor_Is_Cursor_Visible()) xcursor_Show_Cursor();
}

RavikInput* brief_Hotspot(int16_t n) { return n >= 0 && n < BRIEF_HOTSPOTS ? s_hotspot[n] : nullptr; }
RavikActor* brief_Door(int16_t n) { return n >= 0 && n < BRIEF_DOORS ? door[n] : nullptr; }
RavikActor* brief_Title_Actor(void) { return title_actor; }
RavikInput* brief_Notice(void) { return s_notice; }
