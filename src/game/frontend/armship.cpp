/*
 * Builds a screen from a film, up to six buttons, an info panel and two name actors, then hands
 * control to VekArmShip_RunView. Button input sets a pressed flag on the input, and a completed
 * press marks it selected; the button's user function then steps the player's choice or sets the
 * exit. The display actors, names and info panel copy nothing: they read the choice back from the
 * player module whenever they update or draw. The file-level pointers tie these callbacks
 * together, so they must be reset before a room is built.
 */
#include "game/frontend/armship.h"

#include "game/frontend/campaign.h"
#include "game/frontend/frontimage.h"
#include "game/frontend/pilot.h"
#include "game/frontend/player.h"
#include "game/frontend/rooms.h"
#include "game/frontend/shell.h"
#include "game/frontend/shellext.h"
#include "game/frontend/soundext.h"
#include "game/frontend/textext.h"
#include "ravik/xactcust.h"
#include "ravik/xcursor.h"
#include "ravik/xerror.h"
#include "ravik/xfont.h"
#include "ravik/xinpattr.h"
#include "ravik/xio.h"
#include "ravik/xres.h"
#include "ravik/xview.h"
#include "ravik/xviewadd.h"
#include "services/vek_diagnostics.h"

#include <cstring>

// Indexed by warhead choice minus one, giving the state for the warhead display: choice 1 shows
// state 2, choice 4 shows state 0.
const int16_t torp_state[7] = {2, 3, 4, 0, 5, 1, 6};

namespace {

// Left, top, right, bottom for button ids 1 to 6, in id order: beam back and forward, warhead back
// and forward, go on, go back.
const int16_t kButtonRect[ARMSHIP_BUTTONS][4] = {{13, 66, 46, 78},  {46, 66, 79, 78},   {13, 82, 46, 94},
                                                  {46, 82, 79, 94},  {2, 157, 89, 172}, {2, 174, 89, 189}};
const int16_t kInfoRect[4] = {92, 12, 260, 152};
// Row 0 belongs to name actor 10, row 1 to name actor 11.
const int16_t kNameRect[2][4] = {{12, 45, 81, 58}, {12, 101, 81, 114}};

// Held open after the room is entered; armship_Close_File closes it, and entering the room again
// does so first.
RavikResFile* armship_file = nullptr;
RavikInput* world_input = nullptr;
// Slot is id minus one. The two beam slots stay null when there is no beam choice, so readers test
// a slot before using it.
RavikInput* button_input[ARMSHIP_BUTTONS];
RavikInput* info_input = nullptr;
RavikActor* beam_name_actor = nullptr;
RavikActor* torp_name_actor = nullptr;

// Only forgets the pointers and frees nothing. Without it, a build that stops early would leave
// the accessors returning objects from the previous room.
void reset_room(void)
{
    world_input = nullptr;
    info_input = nullptr;
    beam_name_actor = torp_name_actor = nullptr;
    for (RavikInput*& b : button_input) b = nullptr;
}

// The id picks the rectangle row unchecked, so it must be 10 or 11. Each actor comes out 69 wide
// and 13 high, which the two-line layout in armship_draw_ArmShip fills exactly.
RavikActor* make_name_actor(int16_t id_word)
{
    const int16_t* r = kNameRect[id_word - 10];
    RavikRect screen;
    xrect_Set_Rect(&screen, 0, 0, 320, 200);
    RavikActor* a = xactcust_Alloc_Custom_Actor(0, &screen, r[0], r[1], 0);
    if (!a) return nullptr;
    xactor_Set_Actor_Size(a, (int16_t)(r[2] - r[0]), (int16_t)(r[3] - r[1]));
    xactor_Set_Actor_Draw_Function(a, armship_draw_ArmShip);
    a->id = id_word;
    return a;
}

// Builds the room after its containers opened; false when something is missing.
bool build_room(VekShellHead* head)
{
    xviewadd_Clear_View();
    xview_Disable_All_View_Erase();
    char name[64];
    shipext_Get_Weapon_Select_Name(name, sizeof(name));
    RavikRect screen;
    xrect_Set_Rect(&screen, 0, 0, 320, 200);
    RavikFilm* film = xfilm_Res_Callback_Film(name, &screen, 0, 0, 0, armship_film_ArmShip_Callback);
    if (!film) return false;
    xfilm_Set_Film_Def_Palette(film, head ? head->palette : nullptr);
    world_input = xinput_Alloc_Input(nullptr, &screen, 0, 0);
    if (!world_input) return false;
    // Sampled once here: with no beam in use, buttons 1 and 2 are not created, while the warhead
    // buttons always are.
    bool beams = player_Get_Beam_Used() != 0;
    for (int16_t id = 1; id <= ARMSHIP_BUTTONS; id++) {
        if (id <= 2 && !beams) continue;
        const int16_t* r = kButtonRect[id - 1];
        RavikRect frame;
        xrect_Set_Rect(&frame, r[0], r[1], r[2], r[3]);
        RavikInput* b = xinput_Alloc_Input(world_input, &frame, 0, 0);
        if (!b) return false;
        // armship_iuser_ArmShip switches on this id, so it must match the order of kButtonRect.
        b->id = id;
        b->mode = RAVIK_INPUT_MODE_DRAG;
        xinpattr_Set_Input_Update_Function(b, armship_iupdate_ArmShip);
        xinpattr_Set_Input_User_Function(b, armship_iuser_ArmShip);
        button_input[id - 1] = b;
    }
    RavikRect info;
    xrect_Set_Rect(&info, kInfoRect[0], kInfoRect[1], kInfoRect[2], kInfoRect[3]);
    info_input = xinput_Alloc_Input(world_input, &info, 0, 0);
    if (!info_input) return false;
    info_input->mode = RAVIK_INPUT_MODE_NEVER;
    xinpattr_Refreshable_Input(info_input);
    xinpattr_Set_Input_User_Function(info_input, armship_iuser_Arm_Info);
    xinpattr_Set_Input_Draw_Function(info_input, armship_idraw_Arm_Info);
    beam_name_actor = make_name_actor(10);
    torp_name_actor = make_name_actor(11);
    return beam_name_actor && torp_name_actor;
}

void centred_line(const char* text, int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t font)
{
    RavikRect band;
    xrect_Set_Rect(&band, left, top, right, bottom);
    (void)xfont_Print_Centered_Text(text, &band, font, 15);
}

} // namespace

// Every path ends in VekArmShip_RunView, with true only when the room is complete. The launch
// container is passed along, except when either container is missing: then it is closed here if it
// did open, and null is passed instead.
void armship_ArmShip(VekShellHead* head)
{
    reset_room();
    // This point lies inside button 5, which spans 2 to 89 across and 157 to 172 down.
    xio_Set_Mouse_Position(44, 166);
    armship_Close_File();
    armship_file = shellext_Open_Empire_Resource("launch.rxa");
    RavikResFile* launch = shipext_Open_Launch_Resource();
    if (!armship_file || !launch) {
        VekDiagnostics_Log(0, "[BRIEF] the arm-ship room is missing %s\n",
                           !armship_file ? "launch.rxa" : "the craft's launch container");
        if (launch) xres_Close_Resource(launch);
        VekArmShip_RunView(nullptr, false);
        return;
    }
    if (!build_room(head)) {
        VekDiagnostics_Log(0, "[BRIEF] the arm-ship room could not be built\n");
        VekArmShip_RunView(launch, false);
        return;
    }
    xview_Set_View_Update_Function(armship_end_ArmShip_View);
    VekArmShip_RunView(launch, true);
}

void armship_Close_File(void)
{
    if (armship_file) xres_Close_Resource(armship_file);
    armship_file = nullptr;
}

// The actor's user_word1 decides its role. Words 1 and 2 are the beam and warhead displays, 3 and
// 6 the button highlights; these get the per-frame function. Words 4 and 5 answer the opposite of
// 1 and 2: with a beam in use, word 1 returns 0 and word 4 returns 1.
int16_t armship_film_ArmShip_Callback(RavikFilm* film, RavikFilmObject* object)
{
    // The kind test must come before the cast below, since object->object is an actor only for
    // that kind.
    if (!film || !object || object->kind != RAVIK_FILM_KIND_ACTOR || !object->object) return 0;
    (void)xfilm_Rewind_Actor_Film(film, object, xfilm_Object_Stream(object));
    RavikActor* actor = (RavikActor*)object->object;
    bool beam = player_Get_Beam_Used() != 0, torp = player_Get_Torp_Used() != 0;
    switch (actor->user_word1) {
    case 1:
        if (!beam) return 1;
        xactor_Set_Actor_User_Function(actor, armship_user_ArmShip);
        return 0;
    case 2:
        if (!torp) return 1;
        xactor_Set_Actor_User_Function(actor, armship_user_ArmShip);
        return 0;
    case 3:
    case 6:
        xactor_Set_Actor_User_Function(actor, armship_user_ArmShip);
        return 0;
    case 4:
        return beam ? 1 : 0;
    case 5:
        return torp ? 1 : 0;
    default:
        return 0;
    }
}

int16_t armship_Torp_State(int16_t choice) { return choice >= 1 && choice <= 7 ? torp_state[choice - 1] : -1; }

// Turns a press, drag and release into one selection. Any key event is declined with 0; mouse
// events return 1.
int16_t armship_iupdate_ArmShip(RavikInput* input, RavikRect* rect, RavikRect* clip, uint16_t key, int16_t button1,
                                int16_t button2, int16_t x, int16_t y)
{
    (void)clip;
    if (key != 0) return 0;
    // The second button wins when both report a state.
    int16_t state = button2 != 0 ? button2 : button1;
    switch (state) {
    case 1:
        xinpattr_Set_Input_Flag1(input);
        (void)soundext_Play_SFX(11, 80);
        break;
    case 2: {
        // The position is relative to the button's corner, and the right and bottom edges are
        // outside: a 33 by 12 button accepts x 0 to 32 and y 0 to 11.
        bool inside = x >= 0 && y >= 0 && x < rect->right - rect->left && y < rect->bottom - rect->top;
        if (inside) {
            xinpattr_Set_Input_Flag1(input);
        } else {
            xinpattr_Clear_Input_Flag1(input);
        }
        break;
    }
    case 3:
        // The flag survives only if the pointer was last seen inside, so dragging off before
        // release cancels the press, and dragging back on restores it.
        if (xinpattr_Is_Input_Flag1(input)) {
            xinpattr_Clear_Input_Flag1(input);
            xinpattr_Selected_Input(input);
        }
        break;
    default:
        break;
    }
    return 1;
}

void armship_iuser_ArmShip(RavikInput* input, int32_t frame)
{
    (void)frame;
    // Without this test the choice would step on every call rather than once a button has been
    // selected.
    if (!xinpattr_Get_Input_Selected(input)) return;
    switch (input->id) {
    case 1: (void)player_Last_Beam(); break;
    case 2: (void)player_Next_Beam(); break;
    case 3: (void)player_Last_Torp(); break;
    case 4: (void)player_Next_Torp(); break;
    case 5:
        // Arriving from scene 190 needs the pilot updated before leaving; the exit is then 270 for
        // a mission launch and 4 otherwise.
        if (shellext_Get_Last_Scene() == 190) shipext_Update_Pilot();
        xerror_Set_Ravik_Exit(shipext_Is_Mission_Launch() ? 270 : 4);
        break;
    case 6:
        // Going back to scene 190 also loads the pilot again by name; from elsewhere the exit is
        // 180.
        if (shellext_Get_Last_Scene() == 190) {
            xerror_Set_Ravik_Exit(190);
            char name[40];
            shipext_Get_Pilot_Name(name, sizeof(name));
            (void)shipext_Load_Pilot(name);
        } else {
            xerror_Set_Ravik_Exit(180);
        }
        break;
    default:
        break;
    }
}

// Picks an actor's state from the current choice or the pressed flags. A state of -1 means nothing
// to show: a highlight hides, while a weapon display keeps its last state.
void armship_user_ArmShip(RavikActor* actor, int32_t frame)
{
    (void)frame;
    int16_t state = -1;
    switch (actor->user_word1) {
    case 1:
        // Beam choice 1 gives state 7 and choice 2 gives state 8.
        state = (int16_t)(player_Get_Beam_Used() + 6);
        break;
    case 2:
        state = armship_Torp_State(player_Get_Torp_Used());
        break;
    case 3:
        // Stops at the first pressed button, so the state is that button's slot, 0 to 3.
        for (int16_t i = 0; i < 4 && state < 0; i++) {
            if (button_input[i] && xinpattr_Is_Input_Flag1(button_input[i])) state = i;
        }
        break;
    case 6:
        if (button_input[4] && xinpattr_Is_Input_Flag1(button_input[4])) {
            state = 0;
        } else if (button_input[5] && xinpattr_Is_Input_Flag1(button_input[5])) {
            state = 1;
        }
        break;
    default:
        return;
    }
    bool highlight = actor->user_word1 == 3 || actor->user_word1 == 6;
    // States beyond the actor's frames are dropped, leaving the current one in place.
    if (state >= 0 && state < actor->frame_count) xactor_Set_Actor_State(actor, state, 0);
    if (!highlight) return;
    if (state >= 0) {
        if (!xactor_Is_Actor_Visible(actor)) xactor_Show_Actor(actor);
    } else if (xactor_Is_Actor_Visible(actor)) {
        xactor_Hide_Actor(actor);
    }
}

void armship_Name_Texts(int16_t id_word, int16_t choice, int16_t* first, int16_t* second)
{
    *first = *second = -1;
    // Beam choice 1 gives texts 111 and 113, choice 2 gives 112 and 113, so the second line is
    // shared.
    if (id_word == 10) {
        if (choice == 1 || choice == 2) {
            *first = (int16_t)(110 + choice);
            *second = 113;
        }
        return;
    }
    if (id_word != 11) return;
    static const int16_t kTorp[7][2] = {{104, 105}, {104, 106}, {107, -1}, {108, -1},
                                        {109, 107}, {109, 108}, {110, 108}};
    // Choices 3 and 4 have one line; the others pair two texts, such as 109 and 107 for choice 5.
    if (choice >= 1 && choice <= 7) {
        *first = kTorp[choice - 1][0];
        *second = kTorp[choice - 1][1];
    }
}

int16_t armship_draw_ArmShip(RavikActor* actor, const RavikRect* rect, const RavikRect* clip, int16_t x, int16_t y,
                             int16_t draw)
{
    (void)rect;
    (void)clip;
    if (!draw) return 1;
    int16_t choice = actor->id == 10 ? player_Get_Beam_Used() : player_Get_Torp_Used();
    int16_t first, second;
    armship_Name_Texts(actor->id, choice, &first, &second);
    char one[TEXTEXT_TEXT_MAX] = "", two[TEXTEXT_TEXT_MAX] = "";
    if (first >= 0) textext_Copy_Text(one, sizeof(one), first);
    if (second >= 0) textext_Copy_Text(two, sizeof(two), second);
    int16_t right = (int16_t)(x + actor->width), bottom = (int16_t)(y + actor->height);
    // A single line is centred over the full height; two lines take the bands y+1 to y+7 and y+7
    // to y+13.
    if (second < 0) {
        centred_line(one, x, y, right, bottom, 1);
    } else {
        centred_line(one, x, (int16_t)(y + 1), right, (int16_t)(y + 7), 1);
        centred_line(two, x, (int16_t)(y + 7), right, (int16_t)(y + 13), 1);
    }
    return 1;
}

// Draws up to two shaded panels, beam at the top and warhead at the bottom. A choice of 0 leaves
// its panel out, shading included.
void armship_idraw_Arm_Info(RavikInput* input, RavikRect* rect, RavikRect* clip, int16_t draw)
{
    (void)input;
    (void)clip;
    if (!draw) return;
    char line[TEXTEXT_TEXT_MAX * 2];
    int16_t b = player_Get_Beam_Used(), w = player_Get_Torp_Used();
    for (int block = 0; block < 2; block++) {
        int16_t choice = block == 0 ? b : w;
        if (choice == 0) continue;
        // Works on a copy so that each block starts from the full rectangle. With the info area at
        // 12 to 152, the panels cover 12 to 46 and 118 to 152.
        RavikRect panel = *rect;
        if (block == 0) {
            panel.bottom = (int16_t)(panel.top + 34);
        } else {
            panel.top = (int16_t)(panel.bottom - 34);
        }
        shade_Draw_Talk_Shade_Rect(&panel);
        // Three consecutive texts per weapon, warheads first: warhead choice 1 uses 0 to 2 and
        // choice 7 uses 18 to 20, then beam choice 1 uses 21 to 23.
        int16_t first = block == 0 ? (int16_t)(3 * choice + 18) : (int16_t)(3 * choice - 3);
        for (int16_t k = 0; k < 3; k++) {
            textext_Get_Weapon_Select_Text(line, sizeof(line), (int16_t)(first + k));
            // Three rows of 10 starting 2 below the top end at 32, leaving a margin of 2 in the
            // 34-high panel.
            int16_t top = (int16_t)(panel.top + 2 + 10 * k);
            centred_line(line, panel.left, top, panel.right, (int16_t)(top + 10), 0);
        }
    }
}

void armship_iuser_Arm_Info(RavikInput* input, int32_t frame)
{
    (void)input;
    // The palette is built on the first frame only, not on each update.
    if (frame == 0) shade_Build_Shaded_Palette();
}

void armship_end_ArmShip_View(uint32_t frame)
{
    if (frame == 0 && !xcursor_Is_Cursor_Visible()) xcursor_Show_Cursor();
}

// Takes the 1-based id. Null means an id out of range or a button the room did not create, such as
// 1 or 2 without a beam.
RavikInput* armship_Button(int16_t id) { return id >= 1 && id <= ARMSHIP_BUTTONS ? button_input[id - 1] : nullptr; }
RavikInput* armship_Info(void) { return info_input; }
RavikActor* armship_Name_Actor(int16_t id_word)
{
    return id_word == 10 ? beam_name_actor : (id_word == 11 ? torp_name_actor : nullptr);
}
