/*
 * Builds a room of eight doors from one of two layout tables, runs it as a view and turns a click
 * on a door into an exit code. mainmenu_Main_Menu clears the shared pointers, build_room fills
 * them, and the callbacks then work from them. The pointer update flags the door actor and the
 * title plate and packs the exit into the input's two words. The input's user function later reads
 * those words and sets the exit. The layout has to be chosen before any door input is made,
 * because make_door_input takes its rectangle from it.
 */
#include "game/frontend/mainmenu.h"

#include "game/frontend/campaign.h"
#include "game/frontend/input_words.h"
#include "game/frontend/pilot.h"
#include "game/frontend/rooms.h"
#include "game/frontend/shell.h"
#include "game/frontend/shellext.h"
#include "game/frontend/soundext.h"
#include "game/frontend/textext.h"
#include "game/frontend/vek_room_setup.h"
#include "ravik/xactanim.h"
#include "ravik/xactdelt.h"
#include "ravik/xcursor.h"
#include "ravik/xerror.h"
#include "ravik/xfont.h"
#include "ravik/xinpattr.h"
#include "ravik/xio.h"
#include "ravik/xres.h"
#include "ravik/xview.h"
#include "ravik/xviewadd.h"
#include "services/vek_profile.h"

#include <cstdio>
#include <cstring>

// Columns are indexed by door number. Door 1 has an empty rectangle and exit 0 because it never
// gets an input. Door 0's exit is written out as 180 in the update function, so changing it here
// alone has no effect.
const MainMenuLayout mainmenu_layout_vek95 = {
    "mainmenu.rxa",
    "mainmenu",
    "main-1",
    {"m-hang-d", "m-door-1", "m-door-2", "m-door-3", "m-door-4", "m-door-5", "m-door-6", "m-door-7"},
    320, 200,
    190, 100,
    {{14, 28, 170, 64}, {0, 0, 0, 0}, {82, 64, 128, 90}, {220, 64, 260, 90},
     {272, 68, 304, 94}, {0, 110, 34, 146}, {44, 96, 82, 126}, {130, 86, 168, 106}},
    {180, 0, 160, 150, 140, 101, 120, 130},
    {0, 36, 0, 37, 38, 39, 40, 41},
    0,
    4,
};

// The doors come in a different order from the first layout, so exits, texts and film_door must
// move together: exit 140 belongs to door 4 there and door 7 here, and film_door follows it.
const MainMenuLayout mainmenu_layout_vek98 = {
    "mm640.rxa",
    "main_00",
    nullptr,
    {"hr_mhngr", "hr_md3_1", "hr_md2_1", "hr_md1_2", "hr_md1_3", "hr_md1_1", "hr_md2_2", "hr_md2_3"},
    640, 480,
    387, 387,
    {{19, 66, 340, 142}, {0, 0, 0, 0}, {172, 163, 248, 210}, {104, 237, 154, 299},
     {266, 212, 331, 260}, {0, 268, 55, 357}, {433, 159, 512, 215}, {549, 168, 604, 226}},
    {180, 0, 160, 120, 130, 101, 150, 140},
    {0, 36, 0, 40, 41, 39, 37, 38},
    2,
    7,
};

// Indexed by door number whichever layout is open.
const int16_t door_volume[MAINMENU_DOORS] = {92, 64, 64, 64, 72, 80, 68, 68};

namespace {

const MainMenuLayout* s_active_layout = nullptr;
RavikActor* s_door[MAINMENU_DOORS];
RavikActor* s_title_actor = nullptr;
RavikInput* s_parent = nullptr;
// Door inputs by door number; door 1 never has one. Named after their first-layout
// doors: 0 tour, 2 new tour, 3 tech, 4 film, 5 registration desk, 6 training, 7 combat.
RavikInput* s_door_input[MAINMENU_DOORS];

// Until build_room fills these again the accessors return null, and the update function leaves
// early without a layout.
void reset_room(void)
{
    s_active_layout = nullptr;
    s_title_actor = nullptr;
    s_parent = nullptr;
    for (int i = 0; i < MAINMENU_DOORS; i++) {
        s_door[i] = nullptr;
        s_door_input[i] = nullptr;
    }
}

bool tour_in_progress(void)
{
    // The range test comes first because tour_battle indexes battle_status.
    uint8_t b = pilot_record.tour_battle;
    return b < VEK_PILOT_BATTLES && pilot_record.battle_status[b] == VEK_BATTLE_IN_PROGRESS;
}

// Needs s_parent and s_active_layout set. The slot is filled only on success, so a null in
// s_door_input means the door cannot be used.
RavikInput* make_door_input(int16_t door)
{
    RavikInput* input =
        VekRoom_Door(s_parent, s_active_layout->rect[door], door, mainmenu_iupdate_MainMenu, mainmenu_iuser_MainMenu);
    if (!input) return nullptr;
    s_door_input[door] = input;
    return input;
}

// Builds the room; the name of what is missing, or null.
const char* build_room(VekShellHead* head, RavikResFile** resource)
{
    const MainMenuLayout* layout = VekProfile_UsesVek98Frontend() ? &mainmenu_layout_vek98 : &mainmenu_layout_vek95;
    s_active_layout = layout;
    // Places the pointer at the layout's own start position, in that layout's coordinates.
    xio_Set_Mouse_Position(layout->pointer_x, layout->pointer_y);

    VekRoomScene scene;
    const char* missing = VekRoom_OpenScene(head, layout->container, layout->film, layout->width, layout->height,
                                            nullptr, false, resource, &scene);
    if (missing) return missing;
    const RavikRect& screen = scene.screen;

    // The second layout names no plate frame and skips this; a layout that does name one fails if
    // its actor is not found.
    if (layout->plate_frame) {
        RavikActor* frame_actor = xactor_Find_Actor(XACTOR_TYPE_DELT, layout->plate_frame);
        if (!frame_actor) return layout->plate_frame;
        xactor_Non_Refreshable_Actor(frame_actor);
    }
    // All eight doors need an actor, even door 1, which takes no pointer.
    for (int16_t i = 0; i < MAINMENU_DOORS; i++) {
        RavikActor* door = VekRoom_DoorActor(layout->door[i], i, mainmenu_user_Door);
        if (!door) return layout->door[i];
        s_door[i] = door;
    }
    s_title_actor = xactdelt_Res_Delta_Actor("title", &screen, 0, 0, 0);
    if (!s_title_actor) return "title";
    xactor_Set_Actor_User_Function(s_title_actor, mainmenu_user_Title);
    xactor_Set_Actor_Draw_Function(s_title_actor, mainmenu_draw_Title);

    s_parent = xinput_Alloc_Input(nullptr, &screen, 0, 0);
    if (!s_parent) return "main-menu input root";
    // Door 0 is usable only while the current battle is in progress. Otherwise its input stays
    // null, which is not an error.
    if (tour_in_progress() && !make_door_input(0)) return "tour input";
    // Starts at 2: door 0 was dealt with above and door 1 has no input.
    for (int16_t i = 2; i < MAINMENU_DOORS; i++) {
        if (!make_door_input(i)) return "main-menu input";
    }
    return nullptr;
}

} // namespace

void mainmenu_Main_Menu(VekShellHead* head)
{
    reset_room();
    RavikResFile* resource = nullptr;
    const char* missing = build_room(head, &resource);
    // The view functions are set only for a complete room, but VekMainMenu_RunView is called
    // either way and gets the missing name.
    if (!missing) {
        xview_Set_View_Update_Function(mainmenu_end_View);
        xviewadd_Clear_View();
        xview_Disable_All_View_Erase();
    }
    VekMainMenu_RunView(resource, missing);
}

int16_t mainmenu_iupdate_MainMenu(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                  int16_t right, int16_t x, int16_t y)
{
    (void)frame;
    (void)clip;
    (void)x;
    (void)y;
    // Key events are declined; only pointer events go further.
    if (key != 0) return 0;
    int16_t door = input->id;
    if (door < 0 || door >= MAINMENU_DOORS || !s_active_layout) return 1;
    // This runs on bare moves too. The plate also gets the door number, which mainmenu_draw_Title
    // reads back from user_word2.
    if (s_door[door]) s_door[door]->user_word1 = 1;
    if (s_title_actor) {
        s_title_actor->user_word1 = 1;
        s_title_actor->user_word2 = door;
    }
    // Code 3 is a button release, and either button will do.
    if (left == 3 || right == 3) {
        if (door == 0) {
            if (shipext_Set_Tour_Battle()) {
                // The first word marks the input as used and the second carries the exit, so (1,
                // 180) is stored as 180 * 65536 + 1 = 11796481.
                VekInput_SetWords(input, 1, 180);
            } else {
                // No battle could be set, so the door is withdrawn instead of leaving for scene
                // 180.
                xinpattr_Hide_Input(input);
            }
        } else {
            VekInput_SetWords(input, 1, s_active_layout->exit[door]);
            if (door == s_active_layout->film_door) shipext_Set_Mission_Outcome(16);
        }
    }
    return 1;
}

void mainmenu_iuser_MainMenu(RavikInput* input, int32_t frame)
{
    (void)frame;
    int16_t exit_code = 0;
    if (!VekRoom_DoorExit(input, &exit_code)) return;
    // Exit 180 needs the mission name in place before the exit is set.
    if (exit_code == 180) {
        char mission[64];
        shipext_Get_Battle_Mission_Name(mission, sizeof(mission));
        shipext_Set_Mission_Name(mission);
    }
    xerror_Set_Ravik_Exit(exit_code);
}

void mainmenu_user_Door(RavikActor* actor, int32_t frame)
{
    (void)frame;
    int16_t door = actor->id;
    // An id outside the table falls back to volume 64.
    int16_t volume = door >= 0 && door < MAINMENU_DOORS ? door_volume[door] : 64;
    VekRoom_StepDoor(actor, VekRoom_PlayDoorSound, 1, 5, volume);
}

void mainmenu_user_Title(RavikActor* actor, int32_t frame)
{
    (void)frame;
    VekRoom_StepDoorTitle(actor);
}

void mainmenu_Plate_Text(int16_t door, char* out, size_t size)
{
    // From here on out is always terminated, so callers can test for an empty string.
    if (!out || size == 0) return;
    out[0] = '\0';
    switch (door) {
    case 0:
        textext_Copy_Text(out, size, 43);
        // The space needs one byte besides the terminator: with size 10, 8 characters leave room
        // and 9 do not.
        if (strlen(out) + 1 < size) strcat(out, " ");
        // Battle names start at text 46, so tour_battle 2 gives text 48.
        textext_Cat_Text(out, size, (int16_t)(46 + pilot_record.tour_battle));
        return;
    case 1:
        textext_Copy_Text(out, size, 36);
        return;
    case 2:
        // Text 45 when no battle is found, 44 while one is in progress, 42 otherwise.
        if (!shipext_Find_Battle()) {
            textext_Copy_Text(out, size, 45);
        } else {
            textext_Copy_Text(out, size, tour_in_progress() ? 44 : 42);
        }
        return;
    default:
        // Doors 3 to 7 take their text from the open layout; any other number leaves the string
        // empty.
        if (door >= 3 && door < MAINMENU_DOORS && s_active_layout) {
            snprintf(out, size, "%s", textext_Get_Text((int16_t)s_active_layout->text[door]));
        }
        return;
    }
}

int16_t mainmenu_draw_Title(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                            int16_t flag)
{
    if (!flag) return 0;
    (void)xactdelt_Draw_Delta_Actor(actor, frame, clip, x, y, flag);
    char text[TEXTEXT_TEXT_MAX * 2];
    // The plate is drawn first so that the text lands on top of it. Without a text the bare plate
    // remains.
    mainmenu_Plate_Text(actor->user_word2, text, sizeof(text));
    if (text[0] == '\0' || !s_active_layout) return 1;
    VekRoom_PrintDoorTitle(actor, x, y, text, (int16_t)s_active_layout->font, VekRoom_PrintCentered);
    return 1;
}

void mainmenu_end_View(uint32_t frame)
{
    // Checked on the first frame only, and only if the cursor is still hidden.
    if (frame == 0 && !xcursor_Is_Cursor_Visible()) xcursor_Show_Cursor();
}

const MainMenuLayout* mainmenu_Layout(void) { return s_active_layout; }
RavikActor* mainmenu_Door_Actor(int16_t door) { return door >= 0 && door < MAINMENU_DOORS ? s_door[door] : nullptr; }
RavikInput* mainmenu_Door_Input(int16_t door)
{
    return door >= 0 && door < MAINMENU_DOORS ? s_door_input[door] : nullptr;
}
RavikActor* mainmenu_Title_Actor(void) { return s_title_actor; }
