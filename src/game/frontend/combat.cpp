/*
 * Builds one room from a film and a per-edition table of rectangles, then lets view callbacks run
 * it. combat_Combat resets the state, picks the edition, builds the room and hands its resources
 * to the view. From there the monitor's user callback steps combat_time, and its draw callback
 * picks briefing, scores or captions by combat_mode. The buttons change the selected craft or
 * mission and rewind the same clock, so clock, mode and clear flag are shared between callbacks.
 * The helmet actor's user_word2 is the launch flag: once it is set the buttons stop responding and
 * the helmet animation ends the room.
 */
#include "game/frontend/combat.h"

#include "game/frontend/bpflight.h"
#include "game/frontend/campaign.h"
#include "game/frontend/pilot.h"
#include "game/frontend/rooms.h"
#include "game/frontend/shell.h"
#include "game/frontend/shellext.h"
#include "game/frontend/shipext.h"
#include "game/frontend/soundext.h"
#include "game/frontend/text_format.h"
#include "game/frontend/textext.h"
#include "game/frontend/train.h"
#include "game/frontend/vek_room_setup.h"
#include "ravik/xactdelt.h"
#include "ravik/xcursor.h"
#include "ravik/xdirty.h"
#include "ravik/xerror.h"
#include "ravik/xfilm.h"
#include "ravik/xfont.h"
#include "ravik/xinpattr.h"
#include "ravik/xio.h"
#include "ravik/xpaint.h"
#include "ravik/xrect.h"
#include "ravik/xres.h"
#include "ravik/xview.h"
#include "services/vek_profile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

CombatRoom combat_room;
// What the monitor shows: 0 the briefing, 1 the high scores, 2 a flight with captions.
int32_t combat_mode = 0;
// The monitor clock. Steps 1 to 256 belong to the briefing, 257 to 384 to the scores and 385 to
// 639 to the flight; 0 starts a new cycle.
int32_t combat_time = 0;
int32_t combat_round = 0;
// Id of the button under the pointer. The buttons' update handler sets it and
// combat_draw_Combat_Help clears it after use, so a caption lasts only while the pointer stays.
int16_t combat_help = 0;
int32_t combat_monitor_needs_clear = 0;
// Craft slot that combat_score_data was loaded for, or -1 for none; it is the cache key of the
// score loader.
int16_t combat_score_id = -1;
int16_t combat_num_scores = 0;
VekCombatScoreTable* combat_score_data = nullptr;

namespace {

struct Layout {
    int16_t width, height;
    int16_t pointer_x, pointer_y;
    int16_t monitor[4];
    // Rectangles are left, top, right, bottom. Entry i becomes the input with id i + 1: 1 and 2
    // step through craft, 3 and 4 through missions, 5 launches, 6 leaves, and 7 and 8 are the
    // craft and mission labels.
    int16_t input[COMBAT_INPUTS][4];
};
const Layout kVek95 = {320, 200, 268, 152, {59, 2, 262, 115},
                       {{32, 142, 54, 156}, {124, 142, 146, 156}, {22, 160, 44, 174}, {124, 160, 146, 174},
                        {254, 142, 280, 158}, {10, 176, 38, 200}, {55, 146, 124, 156}, {47, 164, 122, 176}}};
const Layout kVek98 = {640, 480, 536, 354, {124, 7, 516, 272},
                       {{88, 336, 136, 373}, {211, 336, 255, 373}, {70, 370, 120, 409}, {206, 370, 250, 409},
                        {514, 337, 577, 389}, {0, 406, 72, 466}, {134, 344, 209, 363}, {128, 378, 201, 400}}};

// Must change together with s_layout, since drawing code takes offsets from this flag and
// rectangles from the layout.
bool s_vek98 = false;
const Layout* s_layout = &kVek95;

void default_print_centered(const char* text, const RavikRect* rect, int16_t font, int16_t colour)
{
    (void)xfont_Print_Centered_Text(text, rect, (uint16_t)font, colour);
}
void default_print_at(const char* text, int16_t x, int16_t y, int16_t font, int16_t colour)
{
    (void)xfont_Print_Clipped_Text(text, x, y, (uint16_t)font, colour);
}
void default_play_sfx(uint8_t number, int16_t volume) { (void)soundext_Play_SFX(number, volume); }
void default_stop_sfx(uint8_t number) { soundext_Stop_SFX(number); }
const CombatOps kDefaultOps = {default_print_centered, default_print_at, default_play_sfx, default_stop_sfx};
CombatOps s_ops = kDefaultOps;

void clear_monitor(void)
{
    // VEK95 keeps the flag at 0, so its monitor is not painted over here. In VEK98 the next draw
    // of the monitor consumes the flag.
    if (s_vek98) combat_monitor_needs_clear = 1;
}

// Begins the flight chosen by combat_round. The clock moves on to 385 because combat_Step_Monitor
// starts a flight whenever it finds 384; leaving it there would restart the flight on every step.
void start_flight(void)
{
    bpflight_Start_Movie_Engine();
    char name[16];
    combat_Flight_Name(name, sizeof name);
    bpflight_Open_New_Matrix(name);
    combat_mode = 2;
    combat_time = 385;
}

void end_flight(void)
{
    bpflight_Stop_Movie_Engine();
    // The mask keeps the round in 0 to 3, so flight 3 is followed by flight 0. combat_mode stays 2
    // until the next step finds the clock at 0 and returns to the briefing.
    combat_round = (combat_round + 1) & 3;
    combat_time = 0;
}

bool launched(void) { return combat_room.helmet && combat_room.helmet->user_word2 != 0; }
// A room without a helmet reads as state 0, the state in which the monitor and the help caption
// are drawn.
int16_t helmet_state(void) { return combat_room.helmet ? combat_room.helmet->state : 0; }

// Builds everything in order and stops at the first failure, returning the name of what is
// missing, or null on success. Whatever was opened by then stays in the two resource pointers for
// the caller to pass on.
const char* build_room(VekShellHead* head, RavikResFile** resource, RavikResFile** second)
{
    const Layout* L = s_layout;
    xio_Set_Mouse_Position(L->pointer_x, L->pointer_y);
    combat_score_id = -1;
    combat_Load_Combat_High_Scores();
    // VEK98 does not use this second container, so its pointer stays null there.
    if (!s_vek98) {
        *second = shellext_Open_Empire_Resource("train.rxa");
        if (!*second) return "train.rxa";
    }
    VekRoomScene scene;
    const char* missing = VekRoom_OpenScene(head, "combat.rxa", "combat", L->width, L->height,
                                            combat_film_Combat_Callback, true, resource, &scene);
    if (missing) return missing;
    CombatRoom& room = combat_room;
    room.world_input = xinput_Alloc_Input(nullptr, &scene.screen, 0, 0);
    if (!room.world_input) return "combat input root";
    room.monitor_input = VekRoom_Input(room.world_input, L->monitor);
    if (!room.monitor_input) return "combat monitor";
    xinpattr_Set_Input_Update_Function(room.monitor_input, combat_iupdate_Combat_Screen);
    xinpattr_Set_Input_User_Function(room.monitor_input, combat_iuser_Combat_Screen);
    xinpattr_Set_Input_Draw_Function(room.monitor_input, combat_idraw_Combat_Screen);
    xinpattr_Refreshable_Input(room.monitor_input);
    // The first six inputs are doors with update and user handlers. The last two are labels: they
    // get their id by hand, take no input through RAVIK_INPUT_MODE_NEVER and draw themselves with
    // combat_idraw_Combat.
    for (int16_t i = 0; i < COMBAT_INPUTS; i++) {
        const int16_t id = (int16_t)(i + 1);
        RavikInput* b = i < COMBAT_BUTTONS
                            ? VekRoom_Door(room.world_input, L->input[i], id, combat_iupdate_Combat, combat_iuser_Combat)
                            : VekRoom_Input(room.world_input, L->input[i]);
        if (!b) return "combat button";
        if (i >= COMBAT_BUTTONS) {
            b->id = id;
            b->mode = RAVIK_INPUT_MODE_NEVER;
            xinpattr_Set_Input_Draw_Function(b, combat_idraw_Combat);
            xinpattr_Refreshable_Input(b);
        }
        room.button_input[i] = b;
    }
    // VEK98 gets an extra actor over the monitor area; it paints the area black while a flight is
    // on, when the monitor itself draws captions without a background.
    if (s_vek98) {
        room.back_actor = VekRoom_CustomActor(L->width, L->height, L->monitor, 30);
        if (!room.back_actor) return "combat monitor background";
        xactor_Set_Actor_Draw_Function(room.back_actor, combat_draw_Combat_Back);
    }
    combat_time = 0;
    // Starts the cycle at a random one of the four flights.
    combat_round = rand() & 3;
    combat_monitor_needs_clear = s_vek98 ? 1 : 0;
    char mission[VEK_SHIP_TEXT];
    shipext_Get_Combat_Mission_Name(mission, sizeof mission);
    shipext_Set_Mission_Name(mission);
    shipext_Find_Mission_Ship();
    // The flight engine stays open for the life of the room, but its movie is stopped until the
    // clock or a click starts a flight.
    bpflight_Open_Flight_Engine(VEK_BP_COMBAT);
    bpflight_Stop_Movie_Engine();
    shipext_Show_Combat_Ship_Name();
    return nullptr;
}

void fail_room(const char* missing) { VekRoom_LeaveMissing("COMBAT", missing, bpflight_Close_Flight_Engine, combat_Reset); }

// Fade-in ramp for a text row: d steps after its start it has colour 16 + 2d, so 16 at 0, 22 at 3
// and 30 at 7, then 31 from 8 on.
int16_t row_colour(int32_t d) { return (int16_t)(d < 8 ? 16 + 2 * d : 31); }

// Draws a line that grows from the middle outwards. In VEK95 it starts 3 pixels long at offset 99,
// reaches 183 pixels at offset 9 when t is 15, and from 16 on stays at 195 pixels. Callers must
// not pass a negative t.
void opening_line(const RavikRect& R, int16_t y, int32_t t)
{
    if (t <= 15) {
        if (s_vek98) {
            xpaint_Horiz_Clipped_Line((int16_t)(R.left + 198 - 12 * t), y, (int16_t)(24 * t + 3), 2);
        } else {
            xpaint_Horiz_Clipped_Line((int16_t)(R.left + 99 - 6 * t), y, (int16_t)(12 * t + 3), 2);
        }
    } else if (s_vek98) {
        xpaint_Horiz_Clipped_Line((int16_t)(R.left + 6), y, 390, 2);
    } else {
        xpaint_Horiz_Clipped_Line((int16_t)(R.left + 3), y, 195, 2);
    }
}

void draw_briefing(const RavikRect& R, int32_t t)
{
    int16_t font = s_vek98 ? 2 : 0;
    int16_t L = shipext_Num_Combat_Mission_Text_Lines();
    int16_t H = s_vek98 ? xfont_Get_FontID_Height(2) : 10;
    int16_t box = s_vek98 ? (int16_t)(xfont_Get_FontID_Height(2) + 9) : 18;
    char text[VEK_SHIP_TEXT + 40];
    int16_t W = 0;
    // Measures the widest line so the text block can be centred as a whole while its lines stay
    // left-aligned. The previous font is put back because measuring depends on the current one.
    int16_t keep = xfont_Set_Font((uint16_t)font);
    for (int16_t j = 0; j < L; j++) {
        shipext_Get_Combat_Mission_Text(text, sizeof text, j);
        int16_t w = xfont_Get_String_Width(text);
        if (w > W) W = w;
    }
    xfont_Set_Font((uint16_t)keep);
    int32_t height = R.bottom - R.top, width = R.right - R.left;
    // Centres the title box and the L text lines vertically. With top 2, bottom 115, four lines
    // and a height of 10 this gives 2 + (113 - 40 - 18) / 2 = 29.
    int16_t T = (int16_t)(R.top + (height - H * L - 18) / 2);
    opening_line(R, (int16_t)(T + 1), t);
    opening_line(R, (int16_t)(T + box - 1), t);
    int16_t third = (int16_t)(T + box + H * L + 2);
    if (t >= H * L) {
        opening_line(R, third, 16);
    } else {
        // The line under the text opens late, so that it reaches full width at t = H * L. With
        // four lines of height 10 it starts at t = 24 and is complete at 40.
        int32_t k = t - H * L + 16;
        if (k >= 0) opening_line(R, third, k);
    }
    char name[VEK_SHIP_TEXT];
    shipext_Get_Combat_Ship_Name(name, sizeof name);
    snprintf(text, sizeof text, "%s %s %d", name, textext_Get_Text(81), (int)shipext_Get_Combat_Mission() + 1);
    RavikRect title;
    xrect_Set_Rect(&title, R.left, T, R.right, (int16_t)(T + box));
    s_ops.print_centered(text, &title, font, row_colour(t));
    for (int16_t j = 1; j <= L; j++) {
        // Line j starts fading in at t = 8j, so the first appears at 8 and the fourth at 32. Later
        // lines start later still, which is why the loop can stop at the first negative d.
        int32_t d = t - 8 * j;
        if (d < 0) break;
        shipext_Get_Combat_Mission_Text(text, sizeof text, (int16_t)(j - 1));
        int16_t x = (int16_t)(R.left + (s_vek98 ? 4 : 2) + (width - W) / 2);
        s_ops.print_at(text, x, (int16_t)(T + 10 + j * H), font, row_colour(d));
    }
}

void draw_scores(const RavikRect& R, int32_t n)
{
    // Called on each draw, but it returns at once while the table for the current craft is loaded.
    combat_Load_Combat_High_Scores();
    const VekCombatScoreTable* record = nullptr;
    const char* mission = shipext_Get_Mission_Name();
    for (int i = 0; combat_score_data && i < combat_num_scores && i < COMBAT_SCORE_RECORDS; i++) {
        const VekCombatScoreTable& r = combat_score_data[i];
        // Records are packed from the front; an empty mission name ends the search.
        if (r.mission[0] == '\0') break;
        if (mission && strncmp(r.mission, mission, VEK_COMBAT_MISSION_MAX) == 0) {
            record = &r;
            break;
        }
    }
    int16_t font = s_vek98 ? 3 : 0;
    if (!record) {
        s_ops.print_at(textext_Get_Text(84), (int16_t)(R.left + (s_vek98 ? 128 : 64)),
                       (int16_t)(R.top + (s_vek98 ? 24 : 10)), font, 31);
        return;
    }
    int32_t width = R.right - R.left;
    // Gap left at both ends of the two border lines, shrinking so that they open outwards. In
    // VEK95 it is 66 at n = 16 and 6 at n = 31, then rests at 2.
    int32_t g = n < 32 ? (s_vek98 ? 260 - 8 * n : 130 - 4 * n) : (s_vek98 ? 4 : 2);
    xpaint_Horiz_Clipped_Line((int16_t)(R.left + g), (int16_t)(R.top + 6), (int16_t)(width - 2 * g), 2);
    xpaint_Horiz_Clipped_Line((int16_t)(R.left + g), (int16_t)(R.bottom - 6), (int16_t)(width - 2 * g), 2);
    int rows = s_vek98 ? 10 : 8;
    int16_t step = s_vek98 ? (int16_t)(xfont_Get_FontID_Height(2) + 2) : 12;
    int16_t first = (int16_t)(R.top + (s_vek98 ? 24 : 10));
    for (int i = 0; i < rows && i < VEK_SCORE_ENTRIES; i++) {
        // Rows appear four steps apart, and each brightens from colour 16 to 31 over its first 15
        // steps.
        int32_t d = n - 4 * i;
        if (d < 0) break;
        char name[35];
        VekPilotName_CopyForDisplay(name, sizeof name, record->entries[i].name);
        // An entry without a name leaves its row blank; the rows below keep their places.
        if (name[0] == '\0') continue;
        int16_t colour = (int16_t)(d + 16 < 31 ? d + 16 : 31);
        int16_t y = (int16_t)(first + step * i);
        int16_t x = (int16_t)(R.left + (s_vek98 ? 8 : 4));
        s_ops.print_at(name, x, y, font, colour);
        char text[64];
        int32_t score = record->entries[i].score;
        VekText_Format_Ints(text, sizeof text, textext_Get_Text(82), &score, 1);
        s_ops.print_at(text, (int16_t)(x + (s_vek98 ? 150 : 60)), y, font, colour);
        int32_t word = record->entries[i].word;
        VekText_Format_Ints(text, sizeof text, textext_Get_Text(83), &word, 1);
        s_ops.print_at(text, (int16_t)(x + (s_vek98 ? 280 : 140)), y, font, colour);
    }
}

void draw_captions(const RavikRect& R, int32_t d)
{
    if (d < 416 || d >= 592) return;
    int16_t font = s_vek98 ? 2 : 0;
    int16_t h = s_vek98 ? 24 : 10;
    int16_t top = (int16_t)(R.bottom - (s_vek98 ? 58 : 24));
    int16_t ship = shipext_Get_Mission_Ship();
    // The craft name fades in from 416 to 431, holds 31 until 575 and fades out to 16 at 591. At
    // 16, the first and last step, it is not printed.
    int32_t colour = d < 432 ? d - 400 : d <= 575 ? 31 : 607 - d;
    char text[VEK_SHIP_TEXT];
    if (colour != 16) {
        shipext_Get_Ship_Name(text, sizeof text, ship, 0, 0);
        RavikRect box;
        xrect_Set_Rect(&box, R.left, top, R.right, (int16_t)(top + h));
        s_ops.print_centered(text, &box, font, (int16_t)colour);
    }
    if (d >= 448 && d < 576) {
        // The blueprint ship is shared state, so it is switched to the mission's craft only for
        // this lookup and put back afterwards.
        int16_t keep = shipext_Get_Blueprint_Ship();
        shipext_Set_Blueprint_Ship(ship);
        // Each description line gets 32 steps, which makes room for four between 448 and 575.
        // Within its slot a line rises for 8 steps, holds 31 for 16 and falls from 30 to 16 in the
        // last 8.
        int32_t line = (d - 448) / 32;
        if (line < shipext_Get_Num_Blueprint_Ship_Lines()) {
            shipext_Get_Blueprint_Ship_Line(text, sizeof text, (int16_t)line);
            int32_t f = d & 31;
            int32_t c = f < 8 ? 16 + 2 * f : f < 24 ? 31 : 78 - 2 * f;
            RavikRect box;
            xrect_Set_Rect(&box, R.left, (int16_t)(top + h), R.right, (int16_t)(top + 2 * h));
            s_ops.print_centered(text, &box, font, (int16_t)c);
        }
        shipext_Set_Blueprint_Ship(keep);
    }
}

} // namespace

void combat_Set_Ops(const CombatOps* ops) { s_ops = ops ? *ops : kDefaultOps; }

void combat_Free_Scores(void)
{
    free(combat_score_data);
    combat_score_data = nullptr;
    combat_num_scores = 0;
    combat_score_id = -1;
}

void combat_Reset(void)
{
    combat_Free_Scores();
    memset(&combat_room, 0, sizeof combat_room);
    combat_mode = 0;
    combat_time = 0;
    combat_round = 0;
    combat_help = 0;
    combat_monitor_needs_clear = 0;
    // The next room chooses its edition again; until then the VEK95 layout holds.
    s_vek98 = false;
    s_layout = &kVek95;
}

void combat_Combat(VekShellHead* head)
{
    // The reset has to come before the edition is chosen, because it puts the VEK95 layout back.
    combat_Reset();
    s_vek98 = VekProfile_UsesVek98Frontend();
    s_layout = s_vek98 ? &kVek98 : &kVek95;
    RavikResFile* resource = nullptr;
    RavikResFile* second = nullptr;
    const char* missing = build_room(head, &resource, &second);
    if (!VekRoom_Built(missing, resource, second, fail_room)) return;
    xview_Set_View_Update_Function(combat_end_Combat_View);
    VekCombat_RunView(resource, second, s_vek98 ? 1 : 0);
}

void combat_Load_Combat_High_Scores(void)
{
    int16_t slot = shipext_Get_Combat_Ship();
    // The slot matches and a table exists, so nothing is read. After a failed read the empty table
    // counts as loaded and is not retried until the craft changes; after a failed allocation the
    // next call tries again.
    if (combat_score_id == slot && combat_score_data) return;
    char name[32];
    int32_t capacity = 0;
    VekScoreTables_CombatFile(slot, name, sizeof name, &capacity);
    free(combat_score_data);
    combat_num_scores = 0;
    // Room for the largest table: battle tables hold up to 20 records.
    combat_score_data = (VekCombatScoreTable*)calloc(COMBAT_SCORE_RECORDS, sizeof(VekCombatScoreTable));
    if (combat_score_data) {
        int32_t count = 0;
        if (VekScoreTables_LoadGame(name, combat_score_data, COMBAT_SCORE_RECORDS, &count)) combat_num_scores = (int16_t)count;
    }
    combat_score_id = slot;
}

// Numbers the flights from one: round 0 gives cmbtfly1 and round 3 gives cmbtfly4.
void combat_Flight_Name(char* out, size_t size) { if (snprintf(out, size, "cmbtfly%d", (int)combat_round + 1) < 0) out[0] = '\0'; }

void combat_Label_Name(const char* name, char* out, size_t size)
{
    snprintf(out, size, "%s", name ? name : "");
    char* paren = strchr(out, '(');
    if (!paren) return;
    *paren = '\0';
    // The first test keeps a name that begins with "(" from reading in front of the buffer.
    if (paren > out && paren[-1] == ' ') paren[-1] = '\0';
}

void combat_Step_Monitor(bool clicked)
{
    int32_t t = combat_time;
    // A click jumps to the next phase: from the briefing to the scores, from the scores to the
    // flight, from the flight to a new cycle. At clock 0 it counts as a plain step.
    if (clicked && t > 0) {
        if (t > 384) {
            end_flight();
        } else if (t > 256) {
            start_flight();
        } else {
            combat_mode = 1;
            combat_time = 257;
            clear_monitor();
        }
        return;
    }
    if (t == 0) {
        combat_mode = 0;
        combat_time = 1;
        clear_monitor();
    } else if (t == 256) {
        combat_mode = 1;
        combat_time = 257;
        clear_monitor();
    } else if (t == 384) {
        // The highest value the clock stores is 639; from there the flight ends instead of
        // reaching COMBAT_CYCLE.
        start_flight();
    } else if (t >= COMBAT_CYCLE - 1) {
        end_flight();
    } else {
        combat_time = t + 1;
    }
}

// The monitor takes clicks as the training room's does.
int16_t combat_iupdate_Combat_Screen(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                     int16_t right, int16_t x, int16_t y)
{
    return train_iupdate_Train_Screen(input, frame, clip, key, left, right, x, y);
}

void combat_iuser_Combat_Screen(RavikInput* input, int32_t frame)
{
    (void)frame;
    combat_Step_Monitor(xinpattr_Get_Input_Selected(input) != 0);
}

void combat_idraw_Combat_Screen(RavikInput* input, RavikRect* rect, RavikRect* clip, int16_t draw)
{
    if (!draw || !rect) return;
    const RavikRect& R = *rect;
    // The clear comes before the text of the same draw and is done once; later frames paint over
    // what is there.
    if (combat_monitor_needs_clear) {
        xpaint_Paint_Clipped_Rect(&R, 0);
        combat_monitor_needs_clear = 0;
    }
    // While the helmet is in motion the monitor shows no text.
    if (helmet_state() == 0) {
        if (combat_mode == 0) {
            draw_briefing(R, combat_time);
        } else if (combat_mode == 1) {
            draw_scores(R, combat_time - 256);
        } else {
            draw_captions(R, combat_time);
        }
    }
    if (clip && (input->flags & RAVIK_INPUT_DIRTY)) (void)xdirty_Dirty_Rect(clip);
}

void combat_idraw_Combat(RavikInput* input, RavikRect* rect, RavikRect* clip, int16_t draw)
{
    if (!draw || !rect || helmet_state() > 4) return;
    // The labels darken as the helmet comes down: 31 at state 0, 19 at state 4, and nothing beyond
    // that.
    int16_t colour = (int16_t)(31 - 3 * helmet_state());
    char text[VEK_SHIP_TEXT + 32];
    if (input->id == 7) {
        char name[VEK_SHIP_TEXT];
        shipext_Get_Combat_Ship_Name(name, sizeof name);
        combat_Label_Name(name, text, sizeof text);
    } else {
        snprintf(text, sizeof text, "%s %d", textext_Get_Text(81), (int)shipext_Get_Combat_Mission() + 1);
    }
    s_ops.print_centered(text, rect, 1, colour);
    if (clip && (input->flags & RAVIK_INPUT_DIRTY)) (void)xdirty_Dirty_Rect(clip);
}

int16_t combat_iupdate_Combat(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                              int16_t right, int16_t x, int16_t y)
{
    (void)frame;
    (void)clip;
    (void)x;
    (void)y;
    if (key != 0) return 0;
    int16_t id = input->id;
    // Set before the click test, so that hovering alone is enough to show the caption.
    combat_help = id;
    if (left == 0 && right == 0) return 1;
    bool release = left == 3 || right == 3;
    bool fresh = left == 1 || right == 1;
    CombatRoom& room = combat_room;
    auto state = [](RavikActor* a, int16_t s) {
        if (a) xactor_Set_Actor_State(a, s, 0);
    };
    // Launch and exit. VEK98 has a picture for each button, with states 0 and 1. VEK95 uses
    // picture 1 with states 2 and 3 for launch and picture 0 with states 0 and 1 for exit, setting
    // the pressed state on every held frame but sounding on the first alone.
    if (id == 5 || id == 6) {
        if (s_vek98) {
            if (release) {
                state(room.button[id == 5 ? 4 : 5], 0);
                xinpattr_Selected_Input(input);
            } else if (fresh) {
                s_ops.play_sfx(11, 80);
                state(room.button[id - 1], 1);
            }
        } else if (release) {
            state(room.button[id == 5 ? 1 : 0], (int16_t)(id == 5 ? 2 : 0));
            xinpattr_Selected_Input(input);
        } else {
            state(room.button[id == 5 ? 1 : 0], (int16_t)(id == 5 ? 3 : 1));
            if (fresh) s_ops.play_sfx(11, 80);
        }
        return 1;
    }
    if (release) {
        xinpattr_Clear_Input_Flag1(input);
        xinpattr_Selected_Input(input);
        if (s_vek98) {
            state(room.button[id - 1], 0);
        } else if (room.arrow_actor) {
            xactor_Hide_Actor(room.arrow_actor);
        }
    } else if (fresh) {
        s_ops.play_sfx(11, 80);
        xinpattr_Set_Input_Flag1(input);
        if (s_vek98) {
            state(room.button[id - 1], 1);
        } else if (room.arrow_actor) {
            // VEK95 has one shared arrow picture for the four arrow buttons: ids 1 to 4 show its
            // states 1, 3, 5 and 7, and the release hides it.
            xactor_Set_Actor_State(room.arrow_actor, (int16_t)(2 * id - 1), 0);
            xactor_Show_Actor(room.arrow_actor);
        }
    }
    return 1;
}

void combat_iuser_Combat(RavikInput* input, int32_t frame)
{
    if (input->id == 5 && shellext_Get_Cur_Scene() == 131 && frame == 4) s_ops.play_sfx(15, 64);
    if (!xinpattr_Get_Input_Selected(input) || launched()) return;
    int32_t limit = 255;
    switch (input->id) {
    case 1:
        shipext_Last_Combat_Ship();
        limit = 383;
        break;
    case 2: shipext_Next_Combat_Ship(); break;
    case 3: shipext_Last_Combat_Mission(); break;
    case 4: shipext_Next_Combat_Mission(); break;
    case 5:
        // Raises the launch flag; combat_user_Combat_Helmet then plays the helmet and sets the
        // exit.
        if (combat_room.helmet) combat_room.helmet->user_word2 = 1;
        return;
    case 6: xerror_Set_Ravik_Exit(110); return;
    default: return;
    }
    // Within the limit the clock goes to 128, where a four-line briefing has long finished fading
    // in, so stepping through missions shows the new text at once. Beyond it the clock restarts at
    // 0 and the briefing opens anew.
    combat_time = combat_time <= limit ? 128 : 0;
    bpflight_Stop_Movie_Engine();
    clear_monitor();
}

int16_t combat_film_Combat_Callback(RavikFilm* film, RavikFilmObject* object)
{
    RavikActor* actor = VekRoom_FilmActor(film, object, s_vek98);
    if (!actor) return 0;
    // The first film word tells what role an actor has in the room, the second which button it is;
    // the index is checked before it reaches the array.
    switch (actor->user_word1) {
    case 1: xactor_Set_Actor_Draw_Function(actor, combat_draw_Combat_Help); break;
    case 5:
        if (actor->user_word2 >= 0 && actor->user_word2 < COMBAT_BUTTONS) combat_room.button[actor->user_word2] = actor;
        break;
    case 10: xactor_Set_Actor_User_Function(actor, combat_user_Combat_Light); break;
    case 12:
        combat_room.helmet = actor;
        xactor_Set_Actor_User_Function(actor, combat_user_Combat_Helmet);
        break;
    case 15: combat_room.arrow_actor = actor; break;
    case 20: xactor_Non_Refreshable_Actor(actor); break;
    default: break;
    }
    return 0;
}

int16_t combat_draw_Combat_Help(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                                int16_t flag)
{
    if (flag && combat_help != 0 && helmet_state() == 0) {
        (void)xactdelt_Draw_Delta_Actor(actor, frame, clip, x, y, flag);
        RavikRect b;
        xactor_Get_Actor_Bounds(actor, &b);
        xrect_Offset_Rect(&b, x, y);
        xfont_Enable_FontID_Shadow(0);
        s_ops.print_centered(textext_Get_Text((int16_t)(combat_help + 84)), &b, s_vek98 ? 2 : 0, 15);
        xfont_Disable_FontID_Shadow(0);
    }
    // Cleared on each call, drawn or not; the caption stays only if the update handler sets the id
    // again.
    combat_help = 0;
    return 1;
}

int16_t combat_draw_Combat_Back(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                                int16_t flag)
{
    (void)frame;
    (void)clip;
    if (!flag || combat_mode != 2) return 1;
    RavikRect r;
    xrect_Set_Rect(&r, x, y, (int16_t)(x + actor->width), (int16_t)(y + actor->height));
    xpaint_Paint_Clipped_Rect(&r, 0);
    return 1;
}

void combat_user_Combat_Light(RavikActor* actor, int32_t frame) { train_user_Train_Light(actor, frame); }

void combat_user_Combat_Helmet(RavikActor* actor, int32_t n)
{
    int16_t F = actor->frame_count;
    // Launch: the helmet appears at state 0 and advances one state a frame. With ten frames, state
    // 9 sets exit 133 and swaps the sound.
    if (actor->user_word2) {
        if (!xactor_Is_Actor_Visible(actor)) {
            xactor_Set_Actor_State(actor, 0, 0);
            xactor_Show_Actor(actor);
            s_ops.play_sfx(10, 80);
        } else if (actor->state + 1 >= F) {
            xerror_Set_Ravik_Exit(133);
            shipext_Find_Mission_Ship();
            s_ops.stop_sfx(10);
            s_ops.play_sfx(16, 80);
            clear_monitor();
        } else {
            xactor_Set_Actor_State(actor, (int16_t)(actor->state + 1), 0);
        }
        return;
    }
    // Arrival in scene 132 plays the same frames backwards. With ten frames, n = 0 shows state 9
    // and n = 9 shows state 0; after that the helmet is hidden and the monitor may draw again.
    if (shellext_Get_Cur_Scene() == 132 && n < F) {
        if (!xactor_Is_Actor_Visible(actor)) {
            xactor_Show_Actor(actor);
            s_ops.play_sfx(10, 80);
        }
        xactor_Set_Actor_State(actor, (int16_t)(F - 1 - n), 0);
        xview_Refresh_View();
    } else if (xactor_Is_Actor_Visible(actor)) {
        s_ops.stop_sfx(10);
        s_ops.play_sfx(16, 80);
        xactor_Hide_Actor(actor);
        clear_monitor();
        xview_Refresh_View();
    }
}

void combat_end_Combat_View(uint32_t frame)
{
    if (frame == 0 && !xcursor_Is_Cursor_Visible()) xcursor_Show_Cursor();
}
