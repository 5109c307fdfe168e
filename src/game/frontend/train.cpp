/*
 * Runs a training room in which a monitor cycles through three pages (a mission briefing, a score
 * table and a flight with timed captions) while buttons change the ship and level, launch or
 * leave. train_Train resets the state, picks one of two layouts, builds the scene and inputs, then
 * runs the view. From then on the callbacks work through shared globals: train_Step_Monitor moves
 * train_mode and train_time, and the draw function turns that pair into a picture. Buttons rewind
 * the same clock or set a word on the helmet actor, whose user function then plays the launch and
 * ends the view.
 */
#include "game/frontend/train.h"

#include "game/frontend/bpflight.h"
#include "game/frontend/pilot.h"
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
#include "ravik/xpaint.h"
#include "ravik/xrect.h"
#include "ravik/xres.h"
#include "ravik/xview.h"
#include "services/vek_profile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The film callback fills in the actors and build_room the inputs. Actor pointers may stay null
// when the film lacks them, so their users test them first.
TrainRoom train_room;
// Page on the monitor: 0 briefing, 1 scores, 2 flight. It has to change together with train_time,
// because the draw function subtracts a page-specific offset from the time.
int32_t train_mode = 0;
// Position in the monitor cycle. The briefing runs up to 256, the scores from 257 to 384 and the
// flight from 385 to TRAIN_CYCLE - 1.
int32_t train_time = 0;
// Id of the button being pointed at, 0 for none. The button update sets it and the help draw
// clears it again, so the label lasts only while updates keep coming.
int16_t train_help = 0;
// Asks for one wipe of the monitor before the next drawing. Only the VEK98 layout raises it.
int32_t train_monitor_needs_clear = 0;
char train_score_name[VEK_SCORE_ENTRIES][TRAIN_SCORE_NAME];
int32_t train_score_points[VEK_SCORE_ENTRIES];
int16_t train_score_level[VEK_SCORE_ENTRIES];
// Set when a launch completes: the train_max_level entry of the chosen craft, or 0 when the craft
// number is outside the pilot's slots.
int16_t train_pilot_medal_status = 0;


namespace {

// Rectangles are left, top, right, bottom. The button order fixes the ids: entry 0 becomes id 1,
// and the update and user functions switch on those ids.
struct Layout {
    int16_t width, height;
    int16_t pointer_x, pointer_y;
    int16_t monitor[4];
    int16_t button[TRAIN_BUTTONS][4];
};
const Layout kVek95 = {320, 200, 220, 190, {62, 6, 254, 116},
                       {{188, 138, 214, 154}, {214, 138, 240, 154}, {188, 154, 214, 170}, {214, 154, 240, 170},
                        {206, 184, 237, 200}, {49, 181, 79, 200}}};
const Layout kVek98 = {640, 480, 235, 465, {144, 56, 500, 300},
                       {{377, 336, 398, 346}, {398, 336, 422, 346}, {386, 454, 416, 468}, {416, 454, 446, 468},
                        {212, 455, 252, 474}, {453, 325, 522, 400}}};

// Course flight captions: start frame, end frame, x, y, text.
const int16_t kCourseInfo[][5] = {
    {20, 84, 60, 90, 65},    {25, 84, 60, 100, 66},   {115, 150, 53, 70, 67}, {120, 150, 50, 80, 69},
    {175, 230, 30, 40, 70},  {180, 230, 15, 50, 71},  {235, 290, 10, 90, 68}, {240, 290, 5, 100, 69},
    {310, 375, 60, 40, 72},  {315, 375, 48, 50, 73},  {-1, 0, 0, 0, 0},
};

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
const TrainOps kDefaultOps = {default_print_centered, default_print_at, default_play_sfx, default_stop_sfx};
// Printing and sound in this room go through this copy, so a test can swap them.
TrainOps s_ops = kDefaultOps;

void clear_monitor(void)
{
    if (s_vek98) train_monitor_needs_clear = 1;
}

// Enters the flight page from the clock or from a click. Time 385 gives the captions frame 1,
// since the draw function passes train_time - 384.
void start_flight(void)
{
    bpflight_Start_Movie_Engine();
    bpflight_Open_New_Matrix("trnfly1");
    train_mode = 2;
    train_time = 385;
    clear_monitor();
}

// Fills the three parallel score arrays with the built-in entries. Names too long for
// TRAIN_SCORE_NAME are cut but stay terminated.
void built_in_table(void)
{
    VekTrainingScoreEntry table[VEK_SCORE_ENTRIES];
    VekScoreTables_BuiltInTraining(table);
    for (int i = 0; i < VEK_SCORE_ENTRIES; i++) {
        if (snprintf(train_score_name[i], TRAIN_SCORE_NAME, "%s", table[i].name) < 0) train_score_name[i][0] = '\0';
        train_score_points[i] = table[i].score;
        train_score_level[i] = table[i].level;
    }
}

// Builds the scene, inputs, flight engine and score table. Returns null on success, or the name of
// the first thing that could not be made, which the caller passes on to the failure path.
const char* build_room(VekShellHead* head, RavikResFile** resource)
{
    const Layout* L = s_layout;
    xio_Set_Mouse_Position(L->pointer_x, L->pointer_y);
    // Scene 122 has its own film, "trainbrf", in both layouts; the resource file still follows the
    // layout.
    const char* name = shellext_Get_Cur_Scene() == 122 ? "trainbrf" : s_vek98 ? "train640" : "train";
    VekRoomScene scene;
    const char* missing = VekRoom_OpenScene(head, s_vek98 ? "train640.rxa" : "train.rxa", name, L->width, L->height,
                                            train_film_Train_Callback, true, resource, &scene);
    if (missing) return missing;
    train_room.film_length = scene.film->length;
    TrainRoom& room = train_room;
    room.world_input = xinput_Alloc_Input(nullptr, &scene.screen, 0, 0);
    if (!room.world_input) return "training input root";
    room.monitor_input = VekRoom_Input(room.world_input, L->monitor);
    if (!room.monitor_input) return "training monitor";
    // Id 0 keeps the monitor apart from the buttons, whose ids start at 1.
    room.monitor_input->id = 0;
    xinpattr_Set_Input_Update_Function(room.monitor_input, train_iupdate_Train_Screen);
    xinpattr_Set_Input_User_Function(room.monitor_input, train_iuser_Train_Screen);
    xinpattr_Set_Input_Draw_Function(room.monitor_input, train_idraw_Train_Screen);
    xinpattr_Refreshable_Input(room.monitor_input);
    for (int16_t i = 0; i < TRAIN_BUTTONS; i++) {
        RavikInput* b =
            VekRoom_Door(room.world_input, L->button[i], (int16_t)(i + 1), train_iupdate_Train, train_iuser_Train);
        if (!b) return "training button";
        room.button_input[i] = b;
    }
    train_time = 0;
    train_help = 0;
    train_monitor_needs_clear = s_vek98 ? 1 : 0;
    bpflight_Open_Flight_Engine(VEK_BP_TRAINING);
    bpflight_Stop_Movie_Engine();
    VekTrainingScoreEntry table[VEK_SCORE_ENTRIES];
    // If the score file does not load, the arrays keep the built-in entries that train_Reset put
    // there.
    if (VekScoreTables_LoadTraining("train.hgh", table)) {
        for (int i = 0; i < VEK_SCORE_ENTRIES; i++) {
            if (snprintf(train_score_name[i], TRAIN_SCORE_NAME, "%s", table[i].name) < 0) train_score_name[i][0] = '\0';
            train_score_points[i] = table[i].score;
            train_score_level[i] = table[i].level;
        }
    }
    return nullptr;
}

// Failure path given to VekRoom_Built; it hands over the flight engine's close and the room's
// reset as the clean-up steps.
void fail_room(const char* missing) { VekRoom_LeaveMissing("TRAIN", missing, bpflight_Close_Flight_Engine, train_Reset); }

// The helmet's user_word2 doubles as the launch flag. Once it is set, train_iuser_Train ignores
// every button, so the ship cannot change during the animation.
bool launched(void) { return train_room.helmet && train_room.helmet->user_word2 != 0; }

// Fades a line in through colours 16 to 31 over eight frames: d = 0 gives 16, d = 7 gives 30, and
// 8 or more stays at 31.
int16_t row_colour(int32_t d) { return (int16_t)(d < 8 ? 16 + 2 * d : 31); }

// A line that opens from the middle over `steps` frames.
void opening_line(const RavikRect& R, int16_t y, int32_t t, int32_t steps)
{
    // Each frame moves the left end 6 pixels out and adds 12 to the length, which keeps the middle
    // fixed. In the small layout t = 0 gives 3 pixels from left + 99, t = 15 gives 183 from left +
    // 9, and from t = 16 the full 195 from left + 3.
    if (s_vek98) {
        if (t < steps) {
            xpaint_Horiz_Clipped_Line((int16_t)(R.left + 198 - 6 * t), y, (int16_t)(12 * t + 3), 2);
        } else {
            xpaint_Horiz_Clipped_Line((int16_t)(R.left + 6), y, 390, 2);
        }
    } else if (t < steps) {
        xpaint_Horiz_Clipped_Line((int16_t)(R.left + 99 - 6 * t), y, (int16_t)(12 * t + 3), 2);
    } else {
        xpaint_Horiz_Clipped_Line((int16_t)(R.left + 3), y, 195, 2);
    }
}

// Draws the briefing as it stands at frame t, working everything out afresh from t. Jumping
// train_time therefore jumps the animation with no other state to repair.
void draw_briefing(const RavikRect& R, int32_t t)
{
    int16_t font = s_vek98 ? 2 : 0;
    int16_t L = shipext_Num_Train_Mission_Text_Lines();
    int16_t H = s_vek98 ? xfont_Get_FontID_Height(2) : 10;
    int16_t box = s_vek98 ? (int16_t)(xfont_Get_FontID_Height(2) + 9) : 18;
    int32_t steps = s_vek98 ? 24 : 16;
    char text[VEK_SHIP_TEXT + 40];
    int16_t W = 0;
    // Widths are measured in the current font, so the briefing font is selected for the loop and
    // the previous one put back. W ends as the widest line, which lets the text share one left
    // edge while the block as a whole is centred.
    int16_t keep = xfont_Set_Font((uint16_t)font);
    for (int16_t j = 0; j < L; j++) {
        shipext_Get_Train_Mission_Text(text, sizeof text, j);
        int16_t w = xfont_Get_String_Width(text);
        if (w > W) W = w;
    }
    xfont_Set_Font((uint16_t)keep);
    int32_t height = R.bottom - R.top, width = R.right - R.left;
    // Centres the title box and text lines vertically. In the small layout, with a rectangle from
    // 6 to 116 and four lines, T = 6 + (110 - 40 - 18) / 2 = 32; the rules fall at 33 and 49, the
    // text at 52 to 82 and the closing rule at 92.
    int16_t T = (int16_t)(R.top + (height - H * L - 18) / 2);
    opening_line(R, (int16_t)(T + 1), t, steps);
    opening_line(R, (int16_t)(T + box - 1), t, steps);
    // Frame count of the closing rule, which waits for the text. With four lines in the small
    // layout k reaches 0 at t = 24 and 16 at t = 40, exactly when t >= full takes over with the
    // finished rule.
    int32_t k = s_vek98 ? t + 10 - 10 * L : t + 16 - 10 * L;
    int32_t full = s_vek98 ? H * L : 10 * L;
    int16_t third = (int16_t)(T + box + H * L + 2);
    if (t >= full) {
        opening_line(R, third, steps, steps);
    } else if (k >= 0) {
        opening_line(R, third, k, steps);
    }
    if (t >= 0) {
        char name[VEK_SHIP_TEXT];
        shipext_Get_Train_Ship_Name(name, sizeof name);
        char level[VEK_SHIP_TEXT];
        int32_t number = shipext_Get_Train_Level() + 1;
        VekText_Format_Ints(level, sizeof level, textext_Get_Text(64), &number, 1);
        if (snprintf(text, sizeof text, "%s %s", name, level) < 0) text[0] = '\0';
        RavikRect title;
        xrect_Set_Rect(&title, R.left, T, R.right, (int16_t)(T + box));
        s_ops.print_centered(text, &title, font, row_colour(t));
    }
    for (int16_t j = 1; j <= L; j++) {
        int32_t d = t - 8 * j;
        if (d < 0) break;
        shipext_Get_Train_Mission_Text(text, sizeof text, (int16_t)(j - 1));
        int16_t x = (int16_t)(R.left + (s_vek98 ? 4 : 2) + (width - W) / 2);
        s_ops.print_at(text, x, (int16_t)(T + 10 + j * H), font, row_colour(d));
    }
}

// Draws the score page at n frames after time 256; like the briefing it depends only on n and the
// arrays.
void draw_scores(const RavikRect& R, int32_t n)
{
    int32_t width = R.right - R.left;
    // Inset of both rules from the panel's sides. It shrinks by 4 a frame in the small layout,
    // from 126 at n = 1 to 6 at n = 31, and then rests at 2; VEK98 uses double steps.
    int32_t g = n < 32 ? (s_vek98 ? 260 - 8 * n : 130 - 4 * n) : 2;
    xpaint_Horiz_Clipped_Line((int16_t)(R.left + g), (int16_t)(R.top + 6), (int16_t)(width - 2 * g), 2);
    xpaint_Horiz_Clipped_Line((int16_t)(R.left + g), (int16_t)(R.bottom - 6), (int16_t)(width - 2 * g), 2);
    int16_t font = s_vek98 ? 3 : 0;
    int rows = s_vek98 ? 10 : 8;
    int16_t step = s_vek98 ? (int16_t)(xfont_Get_FontID_Height(2) + 2) : 12;
    int16_t first = (int16_t)(R.top + (s_vek98 ? 18 : 10));
    for (int i = 0; i < rows && i < VEK_SCORE_ENTRIES; i++) {
        // Rows start 4 frames apart, so row 7 appears at n = 28. Each brightens by one colour a
        // frame from 16 and holds at 31 from d = 15.
        int32_t d = n - 4 * i;
        if (d < 0) break;
        char name[TRAIN_SCORE_NAME];
        VekPilotName_CopyForDisplay(name, sizeof name, train_score_name[i]);
        // A row with an empty name is skipped but keeps its place, because y comes from i.
        if (name[0] == '\0') continue;
        int16_t colour = (int16_t)(d + 16 < 31 ? d + 16 : 31);
        int16_t y = (int16_t)(first + step * i);
        int16_t x = (int16_t)(R.left + (s_vek98 ? 8 : 4));
        s_ops.print_at(name, x, y, font, colour);
        char text[64];
        VekText_Format_Ints(text, sizeof text, textext_Get_Text(63), &train_score_points[i], 1);
        s_ops.print_at(text, (int16_t)(x + (s_vek98 ? 120 : 60)), y, font, colour);
        int32_t level = train_score_level[i];
        VekText_Format_Ints(text, sizeof text, textext_Get_Text(64), &level, 1);
        s_ops.print_at(text, (int16_t)(x + (s_vek98 ? 280 : 140)), y, font, colour);
    }
}

// Prints the captions whose span holds frame c, start included and end excluded. The first row, 20
// to 84, shows from c = 20 in colour 16, reaches 31 at c = 35 and is last seen at c = 83.
// Positions are in small-layout pixels and doubled for VEK98. A negative start frame ends the
// table, so that last row must stay.
void draw_captions(const RavikRect& R, int32_t c)
{
    int16_t font = s_vek98 ? 2 : 0;
    int scale = s_vek98 ? 2 : 1;
    xfont_Enable_FontID_Shadow((uint16_t)font);
    for (int i = 0; kCourseInfo[i][0] >= 0; i++) {
        const int16_t* row = kCourseInfo[i];
        if (c < row[0] || c >= row[1]) continue;
        int32_t colour = c - row[0] + 16;
        s_ops.print_at(textext_Get_Text(row[4]), (int16_t)(R.left + scale * row[2]), (int16_t)(R.top + scale * row[3]),
                       font, (int16_t)(colour < 31 ? colour : 31));
    }
    xfont_Disable_FontID_Shadow((uint16_t)font);
}

} // namespace

// The struct is copied, so the caller's need not outlive the call. Its pointers are called without
// a null test, so all of them must be set.
void train_Set_Ops(const TrainOps* ops) { s_ops = ops ? *ops : kDefaultOps; }

// Forgets the room without freeing anything and puts the built-in scores back. The layout choice
// and the ops table are left as they are.
void train_Reset(void)
{
    memset(&train_room, 0, sizeof train_room);
    train_mode = 0;
    train_time = 0;
    train_help = 0;
    train_monitor_needs_clear = 0;
    built_in_table();
}

void train_Train(VekShellHead* head)
{
    train_Reset();
    // The layout must be settled before build_room, which picks the resource, film and rectangles
    // by it; the film callback reads the same flag.
    s_vek98 = VekProfile_UsesVek98Frontend();
    s_layout = s_vek98 ? &kVek98 : &kVek95;
    RavikResFile* resource = nullptr;
    const char* missing = build_room(head, &resource);
    if (!VekRoom_Built(missing, resource, nullptr, fail_room)) return;
    xview_Set_View_Update_Function(train_end_Train_View);
    VekTrain_RunView(resource, s_vek98 ? 1 : 0);
}

// Moves the monitor on by one step. A click jumps to the start of the next page: at time 100 it
// goes to 257, at 300 to 385, and at 400 back to 0.
void train_Step_Monitor(bool clicked)
{
    int32_t t = train_time;
    // A click at time 0 is treated as an ordinary step, which starts the briefing.
    if (clicked && t > 0) {
        if (t > 384) {
            bpflight_Stop_Movie_Engine();
            // Only the time goes back here; train_mode stays 2 until the next step sees time 0. A
            // draw in between gets caption frame -384, which matches no caption, so nothing is
            // printed.
            train_time = 0;
            clear_monitor();
        } else if (t > 256) {
            start_flight();
        } else {
            train_mode = 1;
            train_time = 257;
            clear_monitor();
        }
        return;
    }
    if (t == 0) {
        train_mode = 0;
        train_time = 1;
        clear_monitor();
    } else if (t == 256) {
        train_mode = 1;
        train_time = 257;
        clear_monitor();
    } else if (t == 384) {
        // The page boundaries 256 and 384 are handled apart from the plain increment, because the
        // mode must change on the same step as the time.
        start_flight();
    } else if (t >= TRAIN_CYCLE - 1) {
        // The end of the cycle stops the engine that start_flight started, then lets the briefing
        // begin again.
        bpflight_Stop_Movie_Engine();
        train_time = 0;
        clear_monitor();
    } else {
        train_time = t + 1;
    }
}

// Only marks the monitor as selected when a mouse button reaches state 3; the page change happens
// in the user function. A key is refused with 0.
int16_t train_iupdate_Train_Screen(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                   int16_t right, int16_t x, int16_t y)
{
    (void)frame;
    (void)clip;
    (void)x;
    (void)y;
    if (key != 0) return 0;
    if (left == 3 || right == 3) xinpattr_Selected_Input(input);
    return 1;
}

void train_iuser_Train_Screen(RavikInput* input, int32_t frame)
{
    (void)frame;
    train_Step_Monitor(xinpattr_Get_Input_Selected(input) != 0);
}

// Draws the current page, turning the shared clock into a count local to that page.
void train_idraw_Train_Screen(RavikInput* input, RavikRect* rect, RavikRect* clip, int16_t draw)
{
    if (!draw || !rect) return;
    const RavikRect& R = *rect;
    // Wipes once and drops the request, so later frames of the same page draw over what is already
    // there.
    if (s_vek98 && train_monitor_needs_clear) {
        xpaint_Paint_Clipped_Rect(&R, 0);
        train_monitor_needs_clear = 0;
    }
    // While the helmet is past state 0 the page is held back, but the clock is not stopped here.
    if (!(train_room.helmet && train_room.helmet->state != 0)) {
        if (train_mode == 0) {
            draw_briefing(R, train_time);
        } else if (train_mode == 1) {
            draw_scores(R, train_time - 256);
        } else {
            draw_captions(R, train_time - 384);
        }
    }
    if (clip && (input->flags & RAVIK_INPUT_DIRTY)) (void)xdirty_Dirty_Rect(clip);
}

// Handles pointing and pressing for the buttons. State 1 counts as a fresh press and 3 as the
// release; the action itself waits for the release, which marks the input selected for
// train_iuser_Train.
int16_t train_iupdate_Train(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                            int16_t right, int16_t x, int16_t y)
{
    (void)frame;
    (void)clip;
    (void)x;
    (void)y;
    if (key != 0) return 0;
    int16_t id = input->id;
    // Set before the mouse test, so merely pointing at a button is enough to bring up its label.
    train_help = id;
    if (left == 0 && right == 0) return 1;
    bool release = left == 3 || right == 3;
    bool fresh = left == 1 || right == 1;
    TrainRoom& room = train_room;
    if (id == 5 || id == 6) {
        // Ids 5 and 6 use actors 0 and 1. In the small layout the first of them rests at state 2
        // and is pressed at 3; the other cases use 0 and 1.
        RavikActor* b = room.button[id == 5 ? 0 : 1];
        if (release) {
            if (b) xactor_Set_Actor_State(b, (int16_t)(id == 5 ? (s_vek98 ? 0 : 2) : 0), 0);
            xinpattr_Selected_Input(input);
        } else {
            // Runs for a held button as well as a fresh press, so only the sound needs the fresh
            // test to avoid restarting on each update.
            if (b) xactor_Set_Actor_State(b, (int16_t)(id == 5 ? (s_vek98 ? 1 : 3) : 1), 0);
            if (fresh) s_ops.play_sfx(11, 80);
        }
        return 1;
    }
    if (release) {
        xinpattr_Clear_Input_Flag1(input);
        xinpattr_Selected_Input(input);
        if (s_vek98) {
            // In VEK98 ids 1 to 4 have actors of their own at index id + 1, after the two used by
            // ids 5 and 6.
            if (room.button[id + 1]) xactor_Set_Actor_State(room.button[id + 1], 0, 0);
        } else if (room.arrow_actor) {
            xactor_Hide_Actor(room.arrow_actor);
        }
    } else if (fresh) {
        xinpattr_Set_Input_Flag1(input);
        if (s_vek98) {
            if (room.button[id + 1]) xactor_Set_Actor_State(room.button[id + 1], 1, 0);
        } else if (room.arrow_actor) {
            // The small layout shares one actor among the four arrows, shown only while pressed.
            // Ids 1 to 4 select its states 0, 2, 4 and 6.
            xactor_Set_Actor_State(room.arrow_actor, (int16_t)(2 * id - 2), 0);
            xactor_Show_Actor(room.arrow_actor);
        }
        s_ops.play_sfx(11, 95);
    }
    return 1;
}

// Carries out a selected button. Ids 1 to 4 change ship or level and fall out of the switch to
// restart the briefing; 5 and 6 return, since they lead out of the room.
void train_iuser_Train(RavikInput* input, int32_t frame)
{
    (void)frame;
    if (!xinpattr_Get_Input_Selected(input) || launched()) return;
    switch (input->id) {
    case 1: shipext_Last_Train_Ship(); break;
    case 2: shipext_Next_Train_Ship(); break;
    case 3: shipext_Last_Train_Level(); break;
    case 4: shipext_Next_Train_Level(); break;
    case 5:
        // Only raises the flag; train_user_Train_Helmet plays the animation and requests the exit.
        // Without a helmet actor nothing happens.
        if (train_room.helmet) train_room.helmet->user_word2 = 1;
        return;
    case 6: xerror_Set_Ravik_Exit(110); return;
    default: return;
    }
    train_mode = 0;
    train_time = 80;
    bpflight_Stop_Movie_Engine();
    clear_monitor();
}

// Wires up each film actor by its user_word1. For kind 5, user_word2 is the index into the button
// array and is range-checked before use; other kinds are left to the film.
int16_t train_film_Train_Callback(RavikFilm* film, RavikFilmObject* object)
{
    RavikActor* actor = VekRoom_FilmActor(film, object, s_vek98);
    if (!actor) return 0;
    switch (actor->user_word1) {
    case 1: xactor_Set_Actor_Draw_Function(actor, train_draw_Train_Help); break;
    case 5:
        if (actor->user_word2 >= 0 && actor->user_word2 < TRAIN_BUTTONS) train_room.button[actor->user_word2] = actor;
        break;
    case 10: xactor_Set_Actor_User_Function(actor, train_user_Train_Clam); break;
    case 12:
        train_room.helmet = actor;
        xactor_Set_Actor_User_Function(actor, train_user_Train_Helmet);
        break;
    case 15: train_room.arrow_actor = actor; break;
    case 16: xactor_Set_Actor_User_Function(actor, train_user_Train_Light); break;
    case 20: xactor_Non_Refreshable_Actor(actor); break;
    default: break;
    }
    return 0;
}

// Draws the label for the button under the pointer, hidden while the helmet is past state 0. Ids 1
// to 6 map to texts 74 to 79.
int16_t train_draw_Train_Help(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                              int16_t flag)
{
    if (flag && train_help != 0 && !(train_room.helmet && train_room.helmet->state != 0)) {
        (void)xactdelt_Draw_Delta_Actor(actor, frame, clip, x, y, flag);
        RavikRect b;
        xactor_Get_Actor_Bounds(actor, &b);
        xrect_Offset_Rect(&b, x, y);
        xfont_Enable_FontID_Shadow(0);
        s_ops.print_centered(textext_Get_Text((int16_t)(train_help + 73)), &b, s_vek98 ? 2 : 0, 15);
        xfont_Disable_FontID_Shadow(0);
    }
    // Cleared even when nothing was drawn, so a stale id cannot reappear once the helmet is out of
    // the way.
    train_help = 0;
    return 1;
}

// Stops refreshing the actor at the frame equal to the film's length.
void train_user_Train_Clam(RavikActor* actor, int32_t n)
{
    if (n == train_room.film_length) xactor_Non_Refreshable_Actor(actor);
}

// Flickers a light by alternating two phases of 2 to 17 calls each. user_word2 holds the calls
// left, with bit 0x4000 marking the slower phase.
void train_user_Train_Light(RavikActor* actor, int32_t n)
{
    if (n == 0) {
        xactor_Show_Actor(actor);
        actor->user_word2 = (int16_t)(2 + (rand() & 15));
        return;
    }
    int16_t F = actor->frame_count;
    if (F <= 0) return;  // a light without frames has nothing to show
    int16_t counter = actor->user_word2;
    if (!(counter & 0x4000)) {
        xactor_Set_Actor_State(actor, (int16_t)(abs(rand()) % F), 0);
        // In the fast phase the state is redrawn at random on every call. A count of 2 gives two
        // calls, and the second one loads the slow phase's count with the bit set.
        counter = counter <= 1 ? (int16_t)(0x4000 + 2 + (rand() & 15)) : (int16_t)(counter - 1);
    } else {
        // The slow phase changes state only on odd frames. The bit survives the plain decrement
        // and is masked off for the end test; the fresh count then lacks it, which returns to the
        // fast phase.
        if (n & 1) xactor_Set_Actor_State(actor, (int16_t)(abs(rand()) % F), 0);
        counter = (counter & 0x3FFF) <= 1 ? (int16_t)(2 + (rand() & 15)) : (int16_t)(counter - 1);
    }
    actor->user_word2 = counter;
}

// Plays the helmet forwards for a launch, or backwards on arrival in scene 122. The launch flag is
// tested first and takes over from any arrival still running.
void train_user_Train_Helmet(RavikActor* actor, int32_t n)
{
    int16_t F = actor->frame_count;
    if (actor->user_word2) {
        // The first launch call shows state 0 and starts the sound; each later call advances one
        // state. With 8 frames the exit is requested on the ninth call, after state 7 has been
        // set.
        if (!xactor_Is_Actor_Visible(actor)) {
            xactor_Set_Actor_State(actor, 0, 0);
            xactor_Show_Actor(actor);
            s_ops.play_sfx(10, 80);
        } else if (actor->state + 1 >= F) {
            shipext_Update_Pilot();
            xerror_Set_Ravik_Exit(2);
            s_ops.stop_sfx(10);
            s_ops.play_sfx(16, 80);
            int16_t craft = shipext_Get_Train_Ship();
            train_pilot_medal_status =
                craft >= 0 && craft < VEK_PILOT_CRAFT_SLOTS ? pilot_record.train_max_level[craft] : 0;
        } else {
            xactor_Set_Actor_State(actor, (int16_t)(actor->state + 1), 0);
        }
        return;
    }
    // Arrival runs from the last state down to 0: with 8 frames, n = 0 sets state 7 and n = 7 sets
    // state 0. At n = 8 the branch below hides the actor, and as it is then invisible the closing
    // sound plays only once.
    if (shellext_Get_Cur_Scene() == 122 && n < F) {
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
        xview_Refresh_View();
    }
}

// Brings the cursor up on the view's first frame if it is hidden.
void train_end_Train_View(uint32_t frame)
{
    if (frame == 0 && !xcursor_Is_Cursor_Visible()) xcursor_Show_Cursor();
}
