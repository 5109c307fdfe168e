/*
 * Builds and runs a room that previews one craft at a time. blueprnt_Blueprint picks a layout,
 * lets build_room create the inputs, labels and flight preview, then hands control to
 * VekBlueprint_RunView. From there callbacks do the work: an input's update function marks it
 * selected and its user function acts on that, while actor user functions advance the state that
 * the draw functions read. The callbacks share blueprint_room and the information clock, so
 * blueprnt_Reset has to run before anything is built.
 */
#include "game/frontend/blueprnt.h"

#include "assets/vek_flight_assets.h"
#include "game/frontend/bpflight.h"
#include "game/frontend/rooms.h"
#include "game/frontend/shell.h"
#include "game/frontend/shellext.h"
#include "game/frontend/shipext.h"
#include "game/frontend/soundext.h"
#include "game/frontend/text_format.h"
#include "game/frontend/textext.h"
#include "game/frontend/vek_room_setup.h"
#include "ravik/xactdelt.h"
#include "ravik/xcursor.h"
#include "ravik/xdirty.h"
#include "ravik/xerror.h"
#include "ravik/xfilm.h"
#include "ravik/xfont.h"
#include "ravik/xinpattr.h"
#include "ravik/xio.h"
#include "ravik/xrect.h"
#include "ravik/xres.h"
#include "ravik/xview.h"
#include "services/vek_profile.h"

#include <cstdio>
#include <cstring>

BlueprintRoom blueprint_room;
int16_t blueprint_info_time = 0;
int16_t blueprint_info_ship = 0;
int32_t blueprint_info_size = 0;

namespace {

struct Layout {
    int16_t width, height;
    int16_t pointer_x, pointer_y;
    int16_t button[BLUEPRINT_BUTTONS][4];  // left, top, right, bottom
    int16_t door[4];
    int16_t name[4];
    int16_t second[4];
    int16_t info[4];
    int16_t info_bottom;  // description block's base line
};

const Layout kVek95 = {320, 200, 256, 156,
                       {{62, 150, 92, 164}, {62, 165, 92, 178}, {263, 150, 295, 164}, {263, 165, 295, 178}},
                       {0, 30, 80, 116}, {98, 153, 257, 161}, {98, 167, 257, 175}, {131, 30, 278, 200}, 152};
const Layout kVek98 = {640, 480, 512, 352,
                       {{203, 350, 255, 380}, {203, 385, 255, 415}, {553, 350, 605, 380}, {553, 385, 605, 415}},
                       {0, 73, 159, 296}, {266, 355, 539, 375}, {266, 392, 539, 412}, {222, 75, 570, 310}, 310};

bool s_vek98 = false;
// s_vek98 and s_layout are set together in blueprnt_Blueprint before the room is built. The
// callbacks read both, so the two must describe the same edition.
const Layout* s_layout = &kVek95;

void default_print_centered(const char* text, const RavikRect* rect, int16_t font, int16_t colour)
{
    (void)xfont_Print_Centered_Text(text, rect, (uint16_t)font, colour);
}
void default_play_sfx(uint8_t number, int16_t volume) { (void)soundext_Play_SFX(number, volume); }
const BlueprintOps kDefaultOps = {default_print_centered, default_play_sfx};
BlueprintOps s_ops = kDefaultOps;

int16_t room_font(void) { return s_vek98 ? 2 : 0; }

RavikActor* make_custom(const int16_t r[4], int16_t z)
{
    return VekRoom_CustomActor(s_layout->width, s_layout->height, r, z);
}

// The size from the previewed craft: the VEK98 model's largest extent, or the classic
// shape's size word scaled by its scale shift.
int32_t current_size(void)
{
    if (s_vek98) return blueprnt_Size_For_Extent(vek98_preview_primary_model_max_extent());
    RavikHandle h = bpflight_State()->fltobj_data[0];
    const uint8_t* mem = h > 0 ? (const uint8_t*)xmemhdl_Lock_Handle(h) : nullptr;
    int64_t e = 0;
    // Bytes 12, 13 and 32 are read below, so a shorter block, like a missing handle, leaves the
    // extent at 0 and the displayed size at 0.
    if (mem && xmemhdl_Get_Handle_Size(h) >= 34) {
        uint16_t word = (uint16_t)(mem[12] | (mem[13] << 8));
        uint8_t shift = mem[32];
        // Half the size word, scaled up in 64 bits: word 400 with shift 2 gives 200 << 2 = 800,
        // which blueprnt_Size_For_Extent turns into 20. The cap of 31 keeps the result within
        // int64_t.
        e = (int64_t)(word / 2) << (shift > 31 ? 31 : shift);
    }
    if (mem) xmemhdl_Unlock_Handle(h);
    return blueprnt_Size_For_Extent(e);
}

// Returns null when the room is complete, otherwise the name of the first piece that could not be
// made, which blueprnt_Blueprint passes on to VekRoom_Built together with the resource. Pieces
// already stored in blueprint_room stay there on an early return.
const char* build_room(VekShellHead* head, RavikResFile** resource)
{
    const Layout* L = s_layout;
    xio_Set_Mouse_Position(L->pointer_x, L->pointer_y);
    VekRoomScene scene;
    const char* missing = VekRoom_OpenScene(head, "blueprnt.rxa", "blueprnt", L->width, L->height,
                                            blueprnt_film_Blueprint_Callback, true, resource, &scene);
    if (missing) return missing;
    BlueprintRoom& room = blueprint_room;
    room.world_input = xinput_Alloc_Input(nullptr, &scene.screen, 0, 0);
    if (!room.world_input) return "blueprint input root";
    for (int16_t i = 0; i < BLUEPRINT_BUTTONS; i++) {
        RavikInput* b = VekRoom_Input(room.world_input, L->button[i]);
        if (!b) return "blueprint button";
        // Ids follow the layout order, left column and then right: 1 and 3 are the upper buttons
        // that change the craft, 2 and 4 the lower ones that tilt it. blueprnt_iuser_Blueprint and
        // the arrow code depend on this numbering.
        b->id = (int16_t)(i + 1);
        xinpattr_Set_Input_Update_Function(b, blueprnt_iupdate_Blueprint);
        xinpattr_Set_Input_User_Function(b, blueprnt_iuser_Blueprint);
        room.button_input[i] = b;
    }
    room.door_input =
        VekRoom_Door(room.world_input, L->door, 0, blueprnt_iupdate_Blueprint_Door, blueprnt_iuser_Blueprint_Door);
    if (!room.door_input) return "blueprint door";
    room.ship_name_actor = make_custom(L->name, 0);
    room.ship_comp_actor = make_custom(L->second, 0);
    room.ship_info_actor = make_custom(L->info, 10);
    if (!room.ship_name_actor || !room.ship_comp_actor || !room.ship_info_actor) return "blueprint labels";
    // The two labels share one draw function, which tells them apart by id.
    room.ship_name_actor->id = 0;
    room.ship_comp_actor->id = 1;
    xactor_Set_Actor_Draw_Function(room.ship_name_actor, blueprnt_draw_Blueprint_Text);
    xactor_Set_Actor_Draw_Function(room.ship_comp_actor, blueprnt_draw_Blueprint_Text);
    xactor_Set_Actor_User_Function(room.ship_info_actor, blueprnt_user_Blueprint_Info);
    xactor_Set_Actor_Draw_Function(room.ship_info_actor, blueprnt_draw_Blueprint_Info);
    // Opening the engine fetches the current blueprint ship's shape, so the ship list is opened
    // first.
    shipext_Open_Blueprint_Ships();
    bpflight_Open_Flight_Engine(VEK_BP_BLUEPRINT);
    return nullptr;
}

void fail_room(const char* missing) { VekRoom_LeaveMissing("BLUEPRNT", missing, nullptr, blueprnt_Reset); }

void print_in(const char* text, int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t font, int16_t colour)
{
    RavikRect r;
    xrect_Set_Rect(&r, left, top, right, bottom);
    s_ops.print_centered(text, &r, font, colour);
}

} // namespace

// The table is copied, so the caller's struct need not outlive the call. Both function pointers
// must be set.
void blueprnt_Set_Ops(const BlueprintOps* ops) { s_ops = ops ? *ops : kDefaultOps; }

// Only forgets the pointers and restarts the clock; no actor or input is freed here.
void blueprnt_Reset(void)
{
    memset(&blueprint_room, 0, sizeof blueprint_room);
    blueprint_info_time = 0;
    blueprint_info_ship = 0;
    blueprint_info_size = 0;
}

// The layout is chosen before build_room reads it, and the view function is installed only after
// VekRoom_Built reports success. On failure no view is run.
void blueprnt_Blueprint(VekShellHead* head)
{
    blueprnt_Reset();
    s_vek98 = VekProfile_UsesVek98Frontend();
    s_layout = s_vek98 ? &kVek98 : &kVek95;
    RavikResFile* resource = nullptr;
    const char* missing = build_room(head, &resource);
    if (!VekRoom_Built(missing, resource, nullptr, fail_room)) return;
    xview_Set_View_Update_Function(blueprnt_end_Blueprint_View);
    VekBlueprint_RunView(resource, s_vek98 ? 1 : 0);
}

// Rounds to the nearest step. Extent 4083 gives 99, shown as 100 in steps of 5; extent 4084 gives
// 100, still 100 in steps of 50, so the display does not jump where the step changes. Extent 5000
// gives 122, which is also shown as 100.
int32_t blueprnt_Size_For_Extent(int64_t extent)
{
    int64_t v = extent * 1605;
    uint64_t u = (uint64_t)v >> 16;
    if (v < 100LL * 65536) return (int32_t)((u + 2) / 5 * 5);
    return (int32_t)((u + 25) / 50 * 50);
}

int32_t blueprnt_Flight_Object_Size(void) { return current_size(); }

// Climbs one colour a frame from 24 to 31, holds, then steps down from 30 at t 142 to 24 at t 148.
// With start 8, t 10 gives 26 and t 15 reaches 31. The caller keeps t between start and 148, so
// the result does not fall below 24.
int16_t blueprnt_Fade_Colour(int32_t t, int32_t start)
{
    if (t >= 142) return (int16_t)(24 + 148 - t);
    int32_t d = t - start;
    return (int16_t)(24 + (d < 7 ? d : 7));
}

int16_t blueprnt_film_Blueprint_Callback(RavikFilm* film, RavikFilmObject* object)
{
    RavikActor* actor = VekRoom_FilmActor(film, object, s_vek98);
    if (!actor) return 0;
    BlueprintRoom& room = blueprint_room;
    // user_word1 arrives as a tag that says which part of the scene the actor is; actors with
    // other tags are left as they are.
    switch (actor->user_word1) {
    case 3:
        room.arrow_actor = actor;
        break;
    case 5:
        xactor_Set_Actor_User_Function(actor, blueprnt_user_Blueprint_Projector);
        break;
    case 10:
        room.door_back_actor = actor;
        xactor_Non_Refreshable_Actor(actor);
        break;
    case 15:
        room.door_actor = actor;
        xactor_Set_Actor_User_Function(actor, blueprnt_user_Blueprint_Door);
        // Being non-refreshable, the door and its backing change on screen through the explicit
        // refreshes in blueprnt_user_Blueprint_Door. That function also clears the tag 15 from
        // user_word1 at n 0 and reuses the field as its opening request.
        xactor_Non_Refreshable_Actor(actor);
        break;
    case 20:
        xactor_Non_Refreshable_Actor(actor);
        break;
    case 25:
        room.title_actor = actor;
        xactor_Set_Actor_Draw_Function(actor, blueprnt_draw_Blueprint_Title);
        break;
    default:
        break;
    }
    return 0;
}

void blueprnt_iuser_Blueprint(RavikInput* input, int32_t frame)
{
    (void)frame;
    if (!xinpattr_Get_Input_Selected(input)) return;
    switch (input->id) {
    case 1:
        shipext_Last_Blueprint_Ship();
        break;
    case 3:
        shipext_Next_Blueprint_Ship();
        break;
    case 2:
        // 4096 is a sixteenth of the 65536-step circle, so one press tilts the craft by 22.5
        // degrees.
        bpflight_Tilt_Blueprint(4096);
        break;
    case 4:
        bpflight_Tilt_Blueprint(-4096);
        break;
    default:
        break;
    }
}

// A left or right value of 1 shows the arrow and plays the sound once, because flag 1 blocks
// repeats. A value of 3 clears the flag, selects the input for blueprnt_iuser_Blueprint and hides
// the arrow. Calls that carry a key are declined with 0.
int16_t blueprnt_iupdate_Blueprint(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                   int16_t right, int16_t x, int16_t y)
{
    (void)frame;
    (void)clip;
    (void)x;
    (void)y;
    if (key != 0) return 0;
    RavikActor* arrow = blueprint_room.arrow_actor;
    if (left == 3 || right == 3) {
        xinpattr_Clear_Input_Flag1(input);
        xinpattr_Selected_Input(input);
        if (arrow) xactor_Hide_Actor(arrow);
    } else if ((left == 1 || right == 1) && !xinpattr_Is_Input_Flag1(input)) {
        xinpattr_Set_Input_Flag1(input);
        if (arrow) {
            xactor_Set_Actor_State(arrow, (int16_t)(input->id - 1), 0);
            // In VEK95 one arrow serves both columns and is moved to the side of the pressed
            // button; in VEK98 its x is left alone.
            if (!s_vek98) arrow->x = (int16_t)(input->id >= 3 ? 19 : -32);
            xactor_Show_Actor(arrow);
        }
        s_ops.play_sfx(11, 80);
    }
    return 1;
}

int16_t blueprnt_iupdate_Blueprint_Door(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key,
                                        int16_t left, int16_t right, int16_t x, int16_t y)
{
    (void)frame;
    (void)clip;
    (void)x;
    (void)y;
    if (key != 0) return 0;
    // The request lasts for one step: blueprnt_user_Blueprint_Door consumes it, so the door goes
    // on opening only while this function keeps being called.
    if (blueprint_room.door_actor) blueprint_room.door_actor->user_word1 = 1;
    if (left == 3 || right == 3) xinpattr_Selected_Input(input);
    return 1;
}

void blueprnt_iuser_Blueprint_Door(RavikInput* input, int32_t frame)
{
    (void)frame;
    if (xinpattr_Get_Input_Selected(input)) xerror_Set_Ravik_Exit(110);
}

// Moves the door one state per call, towards its last state while requests arrive and back towards
// 0 without them. With 5 frames the last state is 4, so opening takes four calls. The title
// appears and disappears with the request through its user_word2.
void blueprnt_user_Blueprint_Door(RavikActor* actor, int32_t n)
{
    if (n == 0) actor->user_word1 = 0;
    RavikActor* back = blueprint_room.door_back_actor;
    RavikActor* title = blueprint_room.title_actor;
    int16_t last = (int16_t)(actor->frame_count - 1);
    if (actor->user_word1) {
        if (actor->state < last) {
            if (actor->state == 0) s_ops.play_sfx(1, 80);
            xactor_Set_Actor_State(actor, (int16_t)(actor->state + 1), 0);
            xactor_Refresh_Actor(actor);
            if (back) xactor_Refresh_Actor(back);
        }
        actor->user_word1 = 0;
        if (title) title->user_word2 = 1;
    } else {
        if (actor->state > 0) {
            xactor_Set_Actor_State(actor, (int16_t)(actor->state - 1), 0);
            // Closing sounds on arrival at state 0 and opening sounds on leaving it, so a door
            // that turns back halfway stays silent.
            if (actor->state == 0) s_ops.play_sfx(5, 80);
            xactor_Refresh_Actor(actor);
            if (back) xactor_Refresh_Actor(back);
        }
        if (title) title->user_word2 = 0;
    }
}

int16_t blueprnt_draw_Blueprint_Title(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x,
                                      int16_t y, int16_t flag)
{
    if (!flag || !actor->user_word2) return 1;
    (void)xactdelt_Draw_Delta_Actor(actor, frame, clip, x, y, flag);
    RavikRect b;
    xactor_Get_Actor_Bounds(actor, &b);
    xrect_Offset_Rect(&b, x, y);
    s_ops.print_centered(textext_Get_Text(170), &b, room_font(), 15);
    return 1;
}

// States are grouped in elevens, and user_word2 picks the group: 2 starts at state 22 and stays
// within 22 to 32. Each call moves one state towards the ship number modulo 11, so from state 24
// ship 7 is reached at 29 after five calls.
void blueprnt_user_Blueprint_Projector(RavikActor* actor, int32_t n)
{
    if (n == 0) {
        xactor_Set_Actor_State(actor, (int16_t)(BLUEPRINT_PROJECTOR_GROUP * actor->user_word2), 0);
        return;
    }
    int16_t have = (int16_t)(actor->state % BLUEPRINT_PROJECTOR_GROUP);
    int16_t want = (int16_t)(shipext_Get_Blueprint_Ship() % BLUEPRINT_PROJECTOR_GROUP);
    if (have != want) xactor_Set_Actor_State(actor, (int16_t)(actor->state + (want > have ? 1 : -1)), 0);
}

int16_t blueprnt_draw_Blueprint_Text(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x,
                                     int16_t y, int16_t flag)
{
    (void)frame;
    (void)clip;
    if (!flag) return 1;
    RavikRect r;
    xrect_Set_Rect(&r, x, y, (int16_t)(x + actor->width), (int16_t)(y + actor->height));
    char text[VEK_SHIP_TEXT];
    if (actor->id == 0) {
        shipext_Get_Blueprint_Ship_Name(text, sizeof text);
    } else {
        snprintf(text, sizeof text, "%s", textext_Get_Text(33));
    }
    s_ops.print_centered(text, &r, room_font(), 15);
    if (xactor_Is_Actor_Dirty(actor)) (void)xdirty_Dirty_Rect(&r);
    return 1;
}

// Steps the clock through 0 to 319. A new ship, or n 0, restarts it and measures the craft again,
// so the size on show belongs to the ship being described.
void blueprnt_user_Blueprint_Info(RavikActor* actor, int32_t n)
{
    (void)actor;
    int16_t ship = shipext_Get_Blueprint_Ship();
    if (n != 0 && ship == blueprint_info_ship) {
        blueprint_info_time = (int16_t)((blueprint_info_time + 1) % BLUEPRINT_INFO_FRAMES);
        return;
    }
    blueprint_info_ship = ship;
    blueprint_info_time = 0;
    blueprint_info_size = current_size();
}

int16_t blueprnt_draw_Blueprint_Info(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x,
                                     int16_t y, int16_t flag)
{
    (void)frame;
    (void)clip;
    int32_t t = blueprint_info_time;
    // Nothing is drawn from frame 149 to 319, which leaves a pause before the sequence replays.
    if (!flag || t >= 149) return 1;
    int16_t font = s_vek98 ? 3 : 1;
    int16_t H = s_vek98 ? xfont_Get_FontID_Height(3) : 8;
    int16_t left = x, right = (int16_t)(x + actor->width), top = y;
    char text[VEK_SHIP_TEXT + 32];
    if (t >= 8) {
        shipext_Get_Blueprint_Ship_Name(text, sizeof text);
        print_in(text, left, top, right, (int16_t)(top + H), font, blueprnt_Fade_Colour(t, 8));
    }
    if (t >= 10) {
        VekText_Format_Ints(text, sizeof text, textext_Get_Text(34), &blueprint_info_size, 1);
        print_in(text, left, (int16_t)(top + H), right, (int16_t)(top + 2 * H), font, blueprnt_Fade_Colour(t, 10));
    }
    int16_t lines = shipext_Get_Num_Blueprint_Ship_Lines();
    int32_t base = s_vek98 ? s_layout->info_bottom - H : s_layout->info_bottom;
    for (int16_t i = 0; i < lines; i++) {
        int32_t start = 16 + 4 * i;
        // Lines start at frames 16, 20, 24 and so on, so the first one not yet due ends the loop.
        if (t < start) break;
        shipext_Get_Blueprint_Ship_Line(text, sizeof text, i);
        // Stacks the lines upwards from the base, ending one line height above it. In VEK95, with
        // base 152, height 8 and three lines, the tops are 120, 128 and 136 and the block ends at
        // 144. These are screen coordinates and do not include y.
        int32_t line_top = base - H * (lines + 1) + H * i;
        print_in(text, left, (int16_t)line_top, right, (int16_t)(line_top + H), font, blueprnt_Fade_Colour(t, start));
    }
    return 1;
}

void blueprnt_end_Blueprint_View(uint32_t frame)
{
    if (frame == 0 && !xcursor_Is_Cursor_Visible()) xcursor_Show_Cursor();
}
