/*
 * Runs a room with two exits and two buttons that step through battles. tourdesk_TourDesk picks a
 * layout, build_room creates the actors and hotspots, and the view then calls back into the
 * functions here. Pointer input arrives in tourdesk_iupdate_TourDesk, which flags the door and
 * title actors, changes the battle or stores an exit code for tourdesk_iuser_TourDesk to act on.
 * The battle on show is pilot_record.tour_battle, and tour_time drives the panel that presents it,
 * starting over whenever a button changes the battle. Shading, image, centred text and sound calls
 * go through s_ops, so they can be replaced.
 */
#include "game/frontend/tourdesk.h"

#include "game/frontend/campaign.h"
#include "game/frontend/frontimage.h"
#include "game/frontend/input_words.h"
#include "game/frontend/pilot.h"
#include "game/frontend/rooms.h"
#include "game/frontend/shell.h"
#include "game/frontend/shellext.h"
#include "game/frontend/ships.h"
#include "game/frontend/soundext.h"
#include "game/frontend/text_format.h"
#include "game/frontend/textext.h"
#include "game/frontend/vek_room_setup.h"
#include "ravik/xactdelt.h"
#include "ravik/xcanvas.h"
#include "ravik/xcursor.h"
#include "ravik/xdirty.h"
#include "ravik/xerror.h"
#include "ravik/xfont.h"
#include "ravik/xinpattr.h"
#include "ravik/xio.h"
#include "ravik/xpaint.h"
#include "ravik/xres.h"
#include "ravik/xview.h"
#include "ravik/xviewadd.h"
#include "services/vek_profile.h"
#include "services/vek_snapshot.h"

#include <cstdio>
#include <cstring>

TourDeskRoom tourdesk_room;
// The battle selected when the room was built; the exit compares it with the current one to notice
// a change.
int16_t cur_tour_battle = 0;
// Steps the galaxy panel through its phases; see draw_panel for the ranges.
int32_t tour_time = 0;

namespace {

// Screen positions for one data set. A hotspot's index doubles as its input id: 0 and 1 are the
// doors, 2 and 3 the buttons.
struct Layout {
    int16_t width, height;
    int16_t pointer_x, pointer_y;
    const char* left_door;
    const char* right_door;
    int16_t hotspot[TOURDESK_HOTSPOTS][4];  // left, top, right, bottom
    int16_t text_rect[4];
    int16_t text_z;
    int16_t galaxy_rect[4];
};

const Layout kVek95 = {
    320, 200, 150, 158, "lhdoor", "rhdoor",
    {{0, 92, 54, 162}, {286, 64, 320, 120}, {130, 132, 180, 164}, {130, 164, 180, 196}},
    {72, 7, 256, 33}, 50,
    {72, 45, 256, 120},
};
const Layout kVek98 = {
    640, 480, 320, 415, "lhdor", "rhdor",
    {{0, 229, 137, 390}, {552, 147, 639, 302}, {306, 401, 338, 434}, {307, 436, 338, 466}},
    {169, 33, 512, 90}, 30,
    {166, 116, 512, 291},
};

enum { kGalaxyZ = 50 };

// s_vek98 and s_layout belong together and are set as a pair before the room is built.
bool s_vek98 = false;
const Layout* s_layout = &kVek95;

// ---- Default drawing and sound ----

void default_draw_image(RavikActor* image, const RavikRect* clip, int16_t x, int16_t y)
{
    RavikRect saved;
    xcanvas_Get_Drawing_Canvas_Clip(&saved);
    // Works on a copy, because the clipping changes the rectangle. The canvas clip is narrowed to
    // the overlap for this one image and then put back; without an overlap nothing is drawn.
    RavikRect r = *clip;
    if (xrect_Clip_Rect(&r, &saved)) {
        xcanvas_Set_Drawing_Canvas_Clip(&r);
        (void)xactdelt_Draw_Delta_Actor(image, &r, &r, x, y, 1);
        xcanvas_Set_Drawing_Canvas_Clip(&saved);
    }
}

void default_print_centered(const char* text, const RavikRect* rect, int16_t font, int16_t colour)
{
    (void)xfont_Print_Centered_Text(text, rect, (uint16_t)font, colour);
}

void default_play_sfx(uint8_t number, int16_t volume) { (void)soundext_Play_SFX(number, volume); }

const TourDeskOps kDefaultOps = {shade_Draw_Talk_Shade_Rect, default_draw_image, default_print_centered,
                                 default_play_sfx};
// A copy of the operations, so a caller of tourdesk_Set_Ops need not keep its own table alive.
TourDeskOps s_ops = kDefaultOps;

int16_t room_font(void) { return s_vek98 ? 2 : 0; }

bool battle_complete(void)
{
    // The battle number indexes the status table, so a number past its end counts as not complete.
    uint8_t b = pilot_record.tour_battle;
    return b < VEK_PILOT_BATTLES && pilot_record.battle_status[b] == VEK_BATTLE_COMPLETE;
}

void load_galaxy_art(void)
{
    uint8_t b = pilot_record.tour_battle;
    // Each battle's picture is loaded at most once per visit. The loader takes no battle number,
    // so call this only after tour_battle has its new value.
    if (b >= TOURDESK_GALAXIES || tourdesk_room.galaxy_art[b]) return;
    tourdesk_room.galaxy_art[b] = shipext_Get_Battle_Galaxy_Image();
}

RavikActor* make_custom(const int16_t r[4], int16_t z)
{
    return VekRoom_CustomActor(s_layout->width, s_layout->height, r, z);
}

// Builds the room; the name of what is missing, or null.
const char* build_room(VekShellHead* head, RavikResFile** resource)
{
    const Layout* L = s_layout;
    xio_Set_Mouse_Position(L->pointer_x, L->pointer_y);
    // Must be recorded before any button can move the selection.
    cur_tour_battle = pilot_record.tour_battle;

    VekRoomScene scene;
    const char* missing =
        VekRoom_OpenScene(head, "tourdesk.rxa", "tourdesk", L->width, L->height, nullptr, false, resource, &scene);
    // From here on each failure returns the name of the missing piece. The resource may already be
    // open by then, and the caller closes it.
    if (missing) return missing;
    const RavikRect& screen = scene.screen;
    VekSnapshotBuilder_SetActiveFilm("TOURDESK", "tourdesk");

    tourdesk_room.desk = xactor_Find_Actor(XACTOR_TYPE_DELT, "toddesk");
    if (!tourdesk_room.desk) return "toddesk";
    // Taken out of the normal refresh; on VEK98 data tourdesk_draw_Battle refreshes the desk
    // itself.
    xactor_Non_Refreshable_Actor(tourdesk_room.desk);
    const char* doors[2] = {L->left_door, L->right_door};
    for (int16_t i = 0; i < 2; i++) {
        // The loop index is passed as the door's number, matching hotspots 0 and 1.
        RavikActor* door = VekRoom_DoorActor(doors[i], i, tourdesk_user_Door);
        if (!door) return doors[i];
        tourdesk_room.door[i] = door;
    }
    // VEK98 data has a separate actor for each button, while VEK95 data has one actor whose states
    // show both. down_button therefore stays null on VEK95.
    if (s_vek98) {
        tourdesk_room.buttons = xactor_Find_Actor(XACTOR_TYPE_ANIM, "upbutton");
        if (!tourdesk_room.buttons) return "upbutton";
        tourdesk_room.down_button = xactor_Find_Actor(XACTOR_TYPE_ANIM, "dnbutton");
        if (!tourdesk_room.down_button) return "dnbutton";
    } else {
        tourdesk_room.buttons = xactor_Find_Actor(XACTOR_TYPE_ANIM, "todbttn");
        if (!tourdesk_room.buttons) return "todbttn";
    }

    tourdesk_room.title = xactdelt_Res_Delta_Actor("title", &screen, 0, 0, 0);
    if (!tourdesk_room.title) return "title";
    // The title's user function hides it again unless the pointer handler flags it, so it shows
    // only over a hotspot.
    xactor_Set_Actor_User_Function(tourdesk_room.title, tourdesk_user_Title);
    xactor_Set_Actor_Draw_Function(tourdesk_room.title, tourdesk_draw_Title);

    tourdesk_room.battle_text = make_custom(L->text_rect, L->text_z);
    if (!tourdesk_room.battle_text) return "battle text";
    tourdesk_room.battle_text->id = 0;
    xactor_Set_Actor_Draw_Function(tourdesk_room.battle_text, tourdesk_draw_Battle_Text);
    tourdesk_room.galaxy = make_custom(L->galaxy_rect, kGalaxyZ);
    if (!tourdesk_room.galaxy) return "galaxy panel";
    tourdesk_room.galaxy->id = 1;
    xactor_Set_Actor_User_Function(tourdesk_room.galaxy, tourdesk_user_Battle);
    xactor_Set_Actor_Draw_Function(tourdesk_room.galaxy, tourdesk_draw_Battle);

    // Clears the cache, then loads just the current battle's picture; the others follow when they
    // are selected.
    for (RavikActor*& art : tourdesk_room.galaxy_art) art = nullptr;
    load_galaxy_art();

    // Only VEK95 gets a full-screen parent input. On VEK98 parent is still null from
    // tourdesk_Reset, and the hotspots are created with that.
    if (!s_vek98) {
        tourdesk_room.parent = xinput_Alloc_Input(nullptr, &screen, 0, 0);
        if (!tourdesk_room.parent) return "tour desk input root";
    }
    for (int16_t i = 0; i < TOURDESK_HOTSPOTS; i++) {
        RavikInput* input =
            VekRoom_Door(tourdesk_room.parent, L->hotspot[i], i, tourdesk_iupdate_TourDesk, tourdesk_iuser_TourDesk);
        if (!input) return "tour desk input";
        tourdesk_room.hotspot[i] = input;
    }
    return nullptr;
}

void dirty_actor_rect(RavikActor* actor, int16_t x, int16_t y)
{
    RavikRect r;
    xrect_Set_Rect(&r, x, y, (int16_t)(x + actor->width), (int16_t)(y + actor->height));
    (void)xdirty_Dirty_Rect(&r);
}

// Shades a rectangle that came out of the battle's data: clipped to the canvas first,
// and only when something is left.
void shade_clipped(RavikRect r)
{
    // The clip is applied to the function's own copy, so the caller's rectangle is unchanged.
    if (!xcanvas_Clip_Rect_To_Canvas(&r) || xrect_Empty_Rect(&r)) return;
    s_ops.shade_rect(&r);
}

void print_name(const char* name, const RavikRect* box, int16_t colour)
{
    uint16_t font = (uint16_t)room_font();
    // The shadow is switched on for this one print and off again, so other text in the same font
    // is not affected.
    xfont_Enable_FontID_Shadow(font);
    s_ops.print_centered(name, box, (int16_t)font, colour);
    xfont_Disable_FontID_Shadow(font);
}

int16_t towards(int16_t from, int16_t to, int32_t step)
{
    // Moves in eighths: step 0 gives from and step 8 gives to. From 10 to 50 at step 3 is 10 +
    // (120 >> 3) = 25.
    return (int16_t)(from + (((int32_t)to - from) * step >> 3));
}

RavikRect between(const RavikRect& a, const RavikRect& b, int32_t step)
{
    RavikRect r;
    xrect_Set_Rect(&r, towards(a.left, b.left, step), towards(a.top, b.top, step), towards(a.right, b.right, step),
                   towards(a.bottom, b.bottom, step));
    return r;
}

// Draws the phase that tour_time has reached. Below 8 a shade grows to the battle's area, up to 23
// it holds, up to 31 it widens to the image bounds, and up to 39 the image is uncovered from the
// top. From 40 on the full image stands with its texts beside it.
void draw_panel(RavikActor* actor, const RavikRect* clip, int16_t x, int16_t y)
{
    uint8_t b = pilot_record.tour_battle;
    RavikActor* image = b < TOURDESK_GALAXIES ? tourdesk_room.galaxy_art[b] : nullptr;
    // Without a picture nothing is drawn, not even the battle's name.
    if (!image) return;
    int16_t fh = s_vek98 ? xfont_Get_FontID_Height(2) : 0;
    RavikRect R;
    shipext_Get_Battle_Galaxy_Rect(&R);
    // The battle's area is doubled for the 640-wide layout; the image's bounds are used as they
    // come.
    if (s_vek98) xrect_Set_Rect(&R, (int16_t)(2 * R.left), (int16_t)(2 * R.top), (int16_t)(2 * R.right), (int16_t)(2 * R.bottom));
    xrect_Offset_Rect(&R, x, y);
    RavikRect B;
    xactor_Get_Actor_Bounds(image, &B);
    xrect_Offset_Rect(&B, x, y);
    int32_t c = tour_time;
    char name[VEK_SHIP_TEXT];
    shipext_Get_Battle_Galaxy_Name(name, sizeof name);
    RavikRect N;
    // The name box hangs below the area and reaches past it on both sides, leaving room for a name
    // wider than the area itself.
    if (s_vek98) {
        int16_t top = (int16_t)(R.bottom + (fh >> 1));
        xrect_Set_Rect(&N, (int16_t)(R.left - 68), top, (int16_t)(R.right + 60), (int16_t)(top + fh));
    } else {
        xrect_Set_Rect(&N, (int16_t)(R.left - 68), (int16_t)(R.bottom + 2), (int16_t)(R.right + 60), (int16_t)(R.bottom + 10));
    }

    if (c < 8) {
        int16_t cx = (int16_t)(R.left + ((R.right - R.left) >> 1));
        int16_t cy = (int16_t)(R.top + ((R.bottom - R.top) >> 1));
        RavikRect S;
        // The starting box runs from the centre halfway to the right and bottom edges: for an area
        // from 0 to 80 it covers 40 to 60. At step 4 it has grown to 20 to 70.
        xrect_Set_Rect(&S, cx, cy, (int16_t)(R.right - ((R.right - cx) >> 1)), (int16_t)(R.bottom - ((R.bottom - cy) >> 1)));
        shade_clipped(between(S, R, c < 0 ? 0 : c));
        // The name brightens with the growing box, from colour 16 at count 0 to 30 at count 7, and
        // holds 31 in the next phase.
        print_name(name, &N, (int16_t)(16 + 2 * (c < 0 ? 0 : c)));
    } else if (c < 24) {
        shade_clipped(R);
        print_name(name, &N, 31);
    } else if (c < 32) {
        // The name is left out while the box travels from the area to the image bounds.
        shade_clipped(between(R, B, c - 24));
    } else if (c < 40) {
        // Clipping changes B itself, so the uncovering below is measured on the visible part of
        // the image.
        if (s_vek98) (void)xrect_Clip_Rect(&B, clip);
        shade_clipped(B);
        RavikRect part = B;
        // Uncovers an eighth more per count: nothing at 32, half the height at 36 and seven
        // eighths at 39.
        part.bottom = (int16_t)(B.top + (((int32_t)B.bottom - B.top) * (c - 32) >> 3));
        if (!xrect_Empty_Rect(&part)) s_ops.draw_image(image, &part, x, y);
    } else {
        RavikRect all;
        // The whole canvas clip is passed, so the image is no longer held to a part of its bounds.
        xcanvas_Get_Drawing_Canvas_Clip(&all);
        s_ops.draw_image(image, &all, x, y);
        // The texts fade in once the image is complete, from 16 at count 40 to 30 at 47, then stay
        // at 31.
        int16_t k = (int16_t)(c < 48 ? 2 * c - 64 : 31);
        print_name(name, &B, k);
        RavikRect P;
        int16_t line = s_vek98 ? fh : 10;
        if (s_vek98) {
            // The text box lies between the image's right edge and the panel's right edge,
            // starting three font heights down.
            int16_t top = (int16_t)(B.top + 3 * fh);
            xrect_Set_Rect(&P, B.right, top, (int16_t)(x + actor->width), (int16_t)(top + fh));
        } else {
            xrect_Set_Rect(&P, B.right, (int16_t)(B.top + 28), (int16_t)(x + actor->width), (int16_t)(B.top + 38));
        }
        char text[TEXTEXT_TEXT_MAX + 16];
        // Battles are stored from 0 and shown from 1; the mission number below is treated the same
        // way.
        int32_t number = (int32_t)b + 1;
        VekText_Format_Ints(text, sizeof text, textext_Get_Text(226), &number, 1);
        bool complete = battle_complete();
        // A complete battle has no mission line, so its single line moves down 4 pixels.
        if (complete) xrect_Offset_Rect(&P, 0, 4);
        print_name(text, &P, k);
        xrect_Offset_Rect(&P, 0, line);
        if (!complete) {
            snprintf(text, sizeof text, "%s %d", textext_Get_Text(81), (int)pilot_record.battle_mission[b] + 1);
            print_name(text, &P, k);
        }
    }
}

// Missing room pieces end the room like every other room: error 6 and the name.
void fail_room(const char* missing) { VekRoom_LeaveMissing("TOURDESK", missing, nullptr, tourdesk_Reset); }

} // namespace

// Passing null brings the default operations back.
void tourdesk_Set_Ops(const TourDeskOps* ops) { s_ops = ops ? *ops : kDefaultOps; }

void tourdesk_Reset(void)
{
    // Only forgets the pointers and frees nothing; the operations and cur_tour_battle are left as
    // they are.
    memset(&tourdesk_room, 0, sizeof tourdesk_room);
    tour_time = 0;
}

void tourdesk_TourDesk(VekShellHead* head)
{
    // The reset and the layout choice must come before build_room, which relies on null pointers
    // and reads s_layout.
    tourdesk_Reset();
    s_vek98 = VekProfile_UsesVek98Frontend();
    s_layout = s_vek98 ? &kVek98 : &kVek95;
    RavikResFile* resource = nullptr;
    const char* missing = build_room(head, &resource);
    // Closed before the result is checked, so a failed build releases the resource as well.
    if (resource) xres_Close_Resource(resource);
    if (missing) {
        fail_room(missing);
        return;
    }
    xview_Set_View_Update_Function(tourdesk_end_View);
    xviewadd_Clear_View();
    xview_Disable_All_View_Erase();
    VekTourDesk_RunView(s_vek98 ? 1 : 0);
}

int16_t tourdesk_iupdate_TourDesk(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                  int16_t right, int16_t x, int16_t y)
{
    (void)frame;
    (void)clip;
    (void)x;
    (void)y;
    // Key input is declined with 0; pointer input is answered with 1, even when no button is down.
    if (key != 0) return 0;
    int16_t i = input->id;
    TourDeskRoom& room = tourdesk_room;
    if (i == 0 || i == 1) {
        // Set again on each call while the pointer is over a door; tourdesk_user_Door steps the
        // door from there.
        if (room.door[i]) room.door[i]->user_word1 = 1;
    }
    if (room.title) {
        // One word asks for the title to be shown, the other tells the draw function which
        // hotspot's text to print.
        room.title->user_word1 = 1;
        room.title->user_word2 = i;
    }
    // State 3 of either mouse button carries out the action. States 1 and 2 only switch the
    // picture of a room button.
    if (left == 3 || right == 3) {
        switch (i) {
        case 0:
            VekInput_SetWords(input, 1, 110);
            break;
        case 1:
            // The exit code is whatever shipext_Set_Tourdesk_Cutscene returns;
            // tourdesk_iuser_TourDesk may still replace it.
            VekInput_SetWords(input, 1, shipext_Set_Tourdesk_Cutscene());
            break;
        case 2:
            // State 1 is the shared VEK95 actor's resting picture, with 2 and 0 for its two
            // buttons held. On VEK98 the up button rests at 1 and the down button at 0, each
            // taking the other value while held.
            if (room.buttons) xactor_Set_Actor_State(room.buttons, 1, 0);
            s_ops.play_sfx(11, 80);
            (void)shipext_Next_Battle();
            break;
        case 3:
            if (s_vek98) {
                if (room.down_button) xactor_Set_Actor_State(room.down_button, 0, 0);
            } else if (room.buttons) {
                xactor_Set_Actor_State(room.buttons, 1, 0);
            }
            s_ops.play_sfx(11, 80);
            (void)shipext_Last_Battle();
            break;
        default:
            break;
        }
        if (i == 2 || i == 3) {
            // The battle has changed by now, so the panel starts from its first phase and the new
            // picture is fetched before it is drawn.
            tour_time = 0;
            load_galaxy_art();
        }
    } else if ((left == 1 || left == 2 || right == 1 || right == 2) && (i == 2 || i == 3)) {
        if (i == 2) {
            if (room.buttons) xactor_Set_Actor_State(room.buttons, (int16_t)(s_vek98 ? 0 : 2), 0);
        } else if (s_vek98) {
            if (room.down_button) xactor_Set_Actor_State(room.down_button, 1, 0);
        } else if (room.buttons) {
            xactor_Set_Actor_State(room.buttons, 0, 0);
        }
    }
    return 1;
}

void tourdesk_iuser_TourDesk(RavikInput* input, int32_t frame)
{
    (void)frame;
    int16_t exit_code = 0;
    if (!VekRoom_DoorExit(input, &exit_code)) return;
    // Leaving with 180 settles the chosen battle first. If it differs from the one found on entry,
    // the exit becomes 170, and the input's stored word is changed to match.
    if (exit_code == 180) {
        (void)shipext_Set_Tour_Battle();
        if (pilot_record.tour_battle != cur_tour_battle) {
            exit_code = 170;
            VekInput_SetWord2(input, 170);
        }
    }
    xerror_Set_Ravik_Exit(exit_code);
}

void tourdesk_user_Door(RavikActor* actor, int32_t frame)
{
    (void)frame;
    // The sound function is passed from s_ops, so replaced operations receive the door sounds too.
    VekRoom_StepDoor(actor, s_ops.play_sfx, 18, 7, 90);
}

void tourdesk_user_Title(RavikActor* actor, int32_t frame)
{
    (void)frame;
    if (actor->user_word1) {
        if (!xactor_Is_Actor_Visible(actor)) xactor_Show_Actor(actor);
        // The request lasts one update: unless the pointer handler sets it again, the next call
        // hides the title.
        actor->user_word1 = 0;
    } else if (xactor_Is_Actor_Visible(actor)) {
        xactor_Hide_Actor(actor);
    }
}

// Ids are hotspot numbers; any other id gives -1, which turns into an empty text. Door 1 reads
// differently once the battle is complete.
int16_t tourdesk_Title_Number(int16_t id)
{
    switch (id) {
    case 0: return 170;
    case 1: return battle_complete() ? 172 : 171;
    case 2: return 174;
    case 3: return 173;
    default: return -1;
    }
}

const char* tourdesk_Title_Text(int16_t id)
{
    int16_t n = tourdesk_Title_Number(id);
    return n < 0 ? "" : textext_Get_Text(n);
}

int16_t tourdesk_draw_Title(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                            int16_t flag)
{
    if (!flag) return 1;
    (void)xactdelt_Draw_Delta_Actor(actor, frame, clip, x, y, flag);
    char text[TEXTEXT_TEXT_MAX];
    // Copied out because textext_Get_Text returns a shared buffer that the next lookup overwrites.
    snprintf(text, sizeof text, "%s", tourdesk_Title_Text(actor->user_word2));
    if (text[0] == '\0') return 1;
    VekRoom_PrintDoorTitle(actor, x, y, text, room_font(), s_ops.print_centered);
    return 1;
}

int16_t tourdesk_draw_Battle_Text(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x,
                                  int16_t y, int16_t flag)
{
    (void)frame;
    (void)clip;
    if (!flag) return 1;
    RavikRect r;
    // The box is cleared first, so a shorter title leaves nothing of the one before.
    xrect_Set_Rect(&r, x, y, (int16_t)(x + actor->width), (int16_t)(y + actor->height));
    (void)xpaint_Paint_Clipped_Rect(&r, 0);
    int16_t h = s_vek98 ? xfont_Get_FontID_Height(2) : 9;
    char text[VEK_SHIP_TEXT];
    for (int16_t n = 0; n < 3; n++) {
        RavikRect line;
        xrect_Set_Rect(&line, r.left, (int16_t)(r.top + n * h), r.right, (int16_t)(r.top + (n + 1) * h));
        shipext_Get_Battle_Title(text, sizeof text, n);
        // The first of the three lines is set apart by colour 15; the other two use 2.
        s_ops.print_centered(text, &line, room_font(), (int16_t)(n == 0 ? 15 : 2));
    }
    (void)xdirty_Dirty_Rect(&r);
    return 1;
}

void tourdesk_user_Battle(RavikActor* actor, int32_t frame)
{
    (void)actor;
    // Frame 0 starts the count and builds the shaded palette the panel's shading relies on; later
    // frames only count.
    if (frame == 0) {
        tour_time = 0;
        shade_Build_Shaded_Palette();
    } else {
        tour_time++;
    }
}

int16_t tourdesk_draw_Battle(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                             int16_t flag)
{
    (void)frame;
    if (!flag) return 1;
    draw_panel(actor, clip, x, y);
    // The desk is outside the normal refresh, so on VEK98 it has to be redrawn whenever the panel
    // has been drawn.
    if (s_vek98 && tourdesk_room.desk) {
        xactor_Refresh_Actor(tourdesk_room.desk);
        xactor_Dirty_Actor(tourdesk_room.desk);
    }
    dirty_actor_rect(actor, x, y);
    return 1;
}

void tourdesk_end_View(uint32_t frame)
{
    // One-time setup on the view's first frame.
    if (frame != 0) return;
    // Plane 40 puts the desk between the galaxy panel at 50 and the VEK98 battle text at 30.
    if (s_vek98 && tourdesk_room.desk) xactor_Set_Actor_ZPlane(tourdesk_room.desk, 40);
    if (!xcursor_Is_Cursor_Visible()) xcursor_Show_Cursor();
}
