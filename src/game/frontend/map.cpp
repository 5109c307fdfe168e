/*
 * Runs the map room in its briefing, combat and training scenes, where buttons control either a
 * playing map or a panel of questions and answers. map_Map opens the resources, builds the inputs
 * and actors, sets the starting mode and hands over to the view. From then on map_iupdate_Map
 * tracks presses, map_iuser_Map passes completed clicks to map_Use_Button, and the draw functions
 * show the resulting state. s_mode decides whether the map or the talk panel is visible; both
 * cover the same area, so one is always hidden. The question list, page and page timer are globals
 * shared with the talk code. map_Set_Scene_Modes must run before anything that depends on s_scene.
 */
#include "game/frontend/train.h"
#include "game/frontend/map.h"

#include "game/flight/vek_world.h"
#include "game/frontend/campaign.h"
#include "game/frontend/foption.h"
#include "game/frontend/pilot.h"
#include "game/frontend/player.h"
#include "game/frontend/rooms.h"
#include "game/frontend/score_tables.h"
#include "game/frontend/shell.h"
#include "game/frontend/shellext.h"
#include "game/frontend/ships.h"
#include "game/frontend/soundext.h"
#include "game/frontend/talk.h"
#include "game/frontend/text_format.h"
#include "game/frontend/textext.h"
#include "ravik/xactanim.h"
#include "ravik/xactdelt.h"
#include "ravik/xactor.h"
#include "ravik/xcursor.h"
#include "ravik/xerror.h"
#include "ravik/xfade.h"
#include "ravik/xfont.h"
#include "ravik/xinpattr.h"
#include "ravik/xio.h"
#include "ravik/xpal.h"
#include "ravik/xres.h"
#include "ravik/xview.h"
#include "ravik/xviewadd.h"
#include "services/vek_diagnostics.h"
#include "services/vek_snapshot.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Rectangles as the room's table gives them: top, left, bottom, right.
const int16_t kRectCombat[MAP_BUTTONS][4] = {{172, 29, 194, 61},   {172, 64, 194, 96},   {172, 99, 194, 131},
                                              {172, 144, 194, 176}, {172, 225, 194, 257}, {172, 260, 194, 292}};
// Rows 3 and 4 are empty because the briefing never adds those buttons.
const int16_t kRectBrief[MAP_BUTTONS][4] = {{175, 100, 196, 132}, {175, 135, 196, 167}, {175, 169, 196, 202},
                                             {0, 0, 0, 0},         {0, 0, 0, 0},         {175, 216, 196, 249}};
// Panel height for frames 0 to 4. map_iuser_Map moves the buttons by the differences between
// entries, so the panel and its buttons stay together only while both use this table.
const int16_t kPanelY[5] = {43, 29, 14, 10, 11};
const int16_t kHolderY[5] = {92, 80, 89, 84, 85};
const int16_t kHolderCel[5] = {0, 0, 2, 2, 2};

int16_t s_scene = 0;
int16_t s_mode = 0;        // 0 map, 1 officer, 2 second officer
// The mode button 3 will switch to next; it also selects that button's icon and help line.
int16_t s_next_mode = 1;
// Selects a block of TALK_SLOTS question texts: 0 or 1 normally, 2 or 3 in scene 134.
int16_t s_person = 0;
// Text number of the help line, or -1 when none is shown.
int16_t s_help = -1;
int16_t s_help_count = 0;
// The question map_end_View last started speech for, kept so that it does not restart the stream
// on every frame.
int16_t s_last_voiced = 0;
bool s_post_mission = false;
bool s_battle_voice = false;
// Missions done in the current combat slot as counted on the last visit. It outlives reset_room,
// because scene 134 compares against the count taken before the flight.
int16_t combat_pilot_medal_init = 0;
int16_t combat_pilot_medal_status = 0;
// Indexed by button number, not by creation order; null where the scene has no such button.
RavikInput* s_button[MAP_BUTTONS];
// True while a press that began on the button still has the pointer inside it.
bool s_pressed[MAP_BUTTONS];
bool s_second[MAP_BUTTONS];  // the last release was of the second button
RavikInput* map_input = nullptr;
RavikInput* talk_panel = nullptr;
RavikActor* title_actor = nullptr;
RavikActor* help_bar = nullptr;
RavikActor* cmbticons = nullptr;
// The pictures' own draw functions, saved before they are replaced so that the replacements can
// still draw the picture.
RavikActorDrawFunction s_bar_picture = nullptr;
RavikActorDrawFunction s_title_picture = nullptr;

bool voice_on(void) { return options_gbl.word[VEK_OPT_VOICE_ON] != 0; }
bool combat_scene(int16_t scene) { return scene >= 133 && scene <= 137; }
// Adds one page time but stops at TALK_NEVER. Testing by subtraction keeps the sum from
// overflowing, and a timer already at TALK_NEVER stays there.
int32_t later(int32_t f) { return f > TALK_NEVER - TALK_PAGE_TICKS ? TALK_NEVER : f + TALK_PAGE_TICKS; }

// Each person owns TALK_SLOTS consecutive texts, so person 2, slot 1 is text 2 * TALK_SLOTS + 1.
const char* vr_slot_text(int16_t q) { return player_Question_Text((int16_t)(s_person * TALK_SLOTS + q)); }

// A null text becomes an empty string and a long one is cut to fit, always with a terminator.
void copy_cut(char* out, size_t size, const char* text) { if (snprintf(out, size, "%s", text ? text : "") < 0) out[0] = '\0'; }

// Fills the medal line of the report, or leaves it empty. In scene 134 status 1 gives text 155 and
// anything higher gives 156.
void map_medal(char* line)
{
    line[0] = 0;
    if (s_scene == 134) {
        if (combat_pilot_medal_status == 1) copy_cut(line, TALK_LINE_SIZE, textext_Get_Text(155));
        if (combat_pilot_medal_status >= 2) copy_cut(line, TALK_LINE_SIZE, textext_Get_Text(156));
    } else if (mission.rsv_581 != 0) {
        talk_Report_Text(line, TALK_LINE_SIZE, 154);
    }
}

void redraw_talk(void)
{
    if (talk_panel) xinpattr_Refresh_Input(talk_panel);
}

void start_speech(void)
{
    // Letter 'i' is the map mode, whose speech map_end_View starts.
    if (talk_voice_officer != 'i') talk_Start_Speech_Stream();
}

// The talk panel's speaker letter and voice for a talk mode entered after a flight.
void enter_talk_mode(int16_t mode, int32_t frame)
{
    // Letter, question and mood are all set before map_Set_VR_Talk_To_Text below, because that
    // call ends by starting the speech stream.
    talk_voice_officer = mode == 2 ? 'p' : 'o';
    talk_voice_question = 1;
    if (s_post_mission) {
        talk_voice_question = 0;
        // Mode 1 looks at goal set 0 and mode 2 at goal set 1. State 1 gives mood 'd', any other
        // state 'h'.
        talk_voice_mood = mission.goal_set_state[mode == 2 ? 1 : 0] == 1 ? 'd' : 'h';
    }
    if (map_input) xinpattr_Hide_Input(map_input);
    if (talk_panel) xinpattr_Show_Input(talk_panel);
    map_Set_VR_Talk_To_Text((int16_t)(mode == 2 ? 1 : 0));
    // Pages turn by themselves only with voice on; otherwise the reader turns them with button 2.
    talk_paragraph_timer = voice_on() ? later(frame) : TALK_NEVER;
}

// Steps through the questions and wraps at both ends: with 3 questions, -1 from question 0 goes to
// 2, and +1 from 2 goes to 0. An empty list is left alone.
void change_question(int16_t step, int32_t frame)
{
    if (num_talk_questions <= 0) return;
    int16_t q = (int16_t)(cur_talk_question + step);
    if (q < 0) q = (int16_t)(num_talk_questions - 1);
    if (q >= num_talk_questions) q = 0;
    cur_talk_question = q;
    map_Set_VR_Talk_Paragraph();
    if (voice_on()) talk_paragraph_timer = later(frame);
    // The voice numbers questions from 1, while the list counts from 0.
    talk_voice_question = (int16_t)(q + 1);
    talk_Start_Speech_Stream();
    redraw_talk();
}

// Drops pointers and input state from an earlier room. The modes and the medal count are kept;
// map_Reset clears those.
void reset_room(void)
{
    for (RavikInput*& b : s_button) b = nullptr;
    for (bool& p : s_pressed) p = false;
    for (bool& p : s_second) p = false;
    map_input = talk_panel = nullptr;
    title_actor = help_bar = cmbticons = nullptr;
    s_bar_picture = s_title_picture = nullptr;
    s_help = -1;
    s_help_count = 0;
}

void centred(const char* text, int16_t left, int16_t top, int16_t right, int16_t colour)
{
    RavikRect band;
    xrect_Set_Rect(&band, left, top, right, (int16_t)(top + 10));
    (void)xfont_Print_Centered_Text(text, &band, 0, colour);
}

} // namespace

// ---- Tables ----

int16_t map_Scene_Buttons(int16_t scene, int16_t officer, MapButtonSpec out[MAP_BUTTONS])
{
    int16_t n = 0;
    // Reorders the table's top, left, bottom, right into the spec's left, top, right, bottom:
    // button 0 of the combat table becomes 29, 172, 61, 194.
    auto add = [&](int16_t b, const int16_t (*table)[4]) {
        const int16_t* r = table[b];
        out[n++] = MapButtonSpec{b, r[1], r[0], r[3], r[2]};
    };
    // The training scene only offers the way out.
    if (scene == 123) {
        add(5, kRectCombat);
        return n;
    }
    if (scene == 181) {
        for (int16_t b : {0, 1, 2, 5}) add(b, kRectBrief);
        return n;
    }
    // An unknown scene gets no buttons.
    if (!combat_scene(scene)) return 0;
    for (int16_t b : {0, 1, 2, 5}) add(b, kRectCombat);
    // Button 3 switches modes, so scene 134 offers it only with officer 0, where both talk modes
    // can be reached. Scene 133 always has it and reaches the full six buttons.
    if (scene == 133 || (scene == 134 && officer == 0)) add(3, kRectCombat);
    if (scene == 133 || scene == 134) add(4, kRectCombat);
    return n;
}

int16_t map_Button_Exit(int16_t scene, int16_t button)
{
    // The result is the scene to leave for; 0 means the button does not leave.
    if (button == 5) {
        if (scene == 181) return 180;
        if (scene == 123) return 122;
        if (combat_scene(scene)) return 132;
    }
    if (button == 4) {
        if (scene == 133 || scene == 134) return 3;
        if (scene == 181) return 180;
    }
    return 0;
}

int16_t map_Advance_Mode(int16_t scene, int16_t officer, int16_t next)
{
    // Cycles 0, 1, 2 and skips the officer who is not there: officer 2 has no mode 1 and officer 1
    // has no mode 2.
    int16_t n = (int16_t)((next + 1) % 3);
    if (officer == 2 && n == 1) n = 2;
    if (officer == 1 && n == 2) n = scene == 134 ? 1 : 0;
    // Scene 134 has no map mode, so 0 is replaced by a talk mode. With officer 0, next 2 steps to
    // 0 and becomes 1, so the two officers alternate.
    if (scene == 134 && n == 0) n = officer == 2 ? 2 : 1;
    return n;
}

// Mirrors what map_Use_Button will do in the same state, so the two must change together. Text 141
// goes with rewinding, which is button 0 while paused and button 1 while playing.
int16_t map_Help_Text(int16_t button)
{
    bool talk = s_mode != 0;
    bool playing = player_Is_Map_Playing() != 0;
    switch (button) {
    case 0: return talk ? 129 : (playing ? 138 : 141);
    case 1: return talk ? 130 : (playing ? 141 : 139);
    case 2: return talk ? 131 : 140;
    case 3: return s_next_mode == 1 ? 132 : s_next_mode == 2 ? 133 : 134;
    case 4: return s_scene == 133 ? 137 : 102;
    case 5: return s_scene == 133 ? 135 : 136;
    default: return -1;
    }
}

int16_t map_Talk_Mode(void) { return s_mode; }
int16_t map_Next_Mode(void) { return s_next_mode; }
int16_t map_Talk_Person(void) { return s_person; }
char map_Speaker_Letter(void) { return talk_voice_officer; }
int16_t map_Help_Current(void) { return s_help; }

// ---- Modes and buttons ----

void map_Set_Scene_Modes(int16_t scene)
{
    // Set first, because map_Set_VR_Talk_To_Text below reads it to choose the texts and to add the
    // report.
    s_scene = scene;
    int16_t officer = shipext_Get_Mission_Officer();
    s_post_mission = scene == 123 || scene == 134;
    s_battle_voice = scene == 181;
    talk_voice_mood = 'b';
    if (scene == 123) talk_voice_mood = 'd';
    if (scene == 134) talk_voice_mood = shipext_Is_Combat_Mission_Success() ? 'd' : 'h';
    // After a flight the room opens directly in a talk mode: mode 2 if only the second officer is
    // present, otherwise mode 1.
    if (scene == 123 || scene == 134) {
        if (officer == 2) {
            s_mode = s_next_mode = 2;
            talk_voice_officer = 'p';
        } else {
            s_mode = 1;
            talk_voice_officer = 'o';
            s_next_mode = officer == 1 ? 1 : 2;
        }
        talk_voice_question = 1;
    } else {
        s_mode = 0;
        talk_voice_officer = 'i';
        // In scene 181 the voice question is 0 as well, so map_end_View starts nothing until that
        // number changes.
        s_last_voiced = 0;
        s_next_mode = officer == 2 ? 2 : 1;
        if (scene == 181) talk_voice_question = 0;
    }
    // Mode 2 talks to person 1; every other mode prepares person 0.
    map_Set_VR_Talk_To_Text((int16_t)(s_mode == 2 ? 1 : 0));
    talk_paragraph_timer = TALK_NEVER;
}

void map_Use_Mode_Button(int32_t frame)
{
    int16_t officer = shipext_Get_Mission_Officer();
    // The mode becomes the announced one and only then is the following one worked out. In scene
    // 133 with officer 0 the pair (mode, next) runs (0, 1), (1, 2), (2, 0) and back to (0, 1).
    s_mode = s_next_mode;
    s_next_mode = map_Advance_Mode(s_scene, officer, s_next_mode);
    if (s_mode != 0) {
        enter_talk_mode(s_mode, frame);
    } else {
        // Forgetting the last voiced question lets map_end_View speak again once the map is back.
        s_last_voiced = 0;
        talk_voice_officer = 'i';
        player_Rewind_Page();
        if (map_input) xinpattr_Show_Input(map_input);
        if (talk_panel) xinpattr_Hide_Input(talk_panel);
        talk_paragraph_timer = TALK_NEVER;
    }
    // The map and the talk panel share one area and map_Map turned view erase off, so the old
    // contents have to be cleared here.
    xviewadd_Clear_View();
}

void map_Use_Button(int16_t button, bool second, int32_t frame)
{
    int16_t exit = map_Button_Exit(s_scene, button);
    switch (button) {
    case 0:
        // Buttons 0 and 1 step through questions in a talk mode. On the map they swap roles: while
        // it plays, 0 toggles play and 1 rewinds; while it is stopped, 0 rewinds and 1 toggles
        // play.
        if (s_mode != 0) {
            change_question(-1, frame);
        } else if (player_Is_Map_Playing()) {
            (void)player_Toggle_Map_Play();
        } else {
            player_Rewind_Page();
        }
        break;
    case 1:
        if (s_mode != 0) {
            change_question(1, frame);
        } else if (player_Is_Map_Playing()) {
            player_Rewind_Page();
        } else {
            (void)player_Toggle_Map_Play();
        }
        break;
    case 2:
        if (s_mode == 0) {
            // On the map button 2 seeks a section; in a talk mode it turns pages, unless the
            // paragraph is negative and there is no page.
            player_Seek_Page_Section();
        } else if (cur_talk_paragraph >= 0 && second) {
            // The second mouse button goes back one page, wrapping from page 0 to the last, and
            // stops automatic turning.
            cur_talk_paragraph = (int16_t)(cur_talk_paragraph > 0 ? cur_talk_paragraph - 1 : num_talk_paragraphs - 1);
            talk_paragraph_timer = TALK_NEVER;
        } else if (cur_talk_paragraph >= 0) {
            // A manual turn forwards pushes the timer back one page time, counted from the current
            // frame if it was off.
            talk_paragraph_timer = later(talk_paragraph_timer == TALK_NEVER ? frame : talk_paragraph_timer);
            if (++cur_talk_paragraph >= num_talk_paragraphs) {
                cur_talk_paragraph = 0;
                // Past the last page the text returns to page 0 and stops turning.
                talk_paragraph_timer = TALK_NEVER;
            }
        }
        redraw_talk();
        break;
    case 3:
        map_Use_Mode_Button(frame);
        break;
    case 4:
        if (exit == 3) {
            xerror_Set_Ravik_Exit(3);
            shipext_Update_Pilot();
        } else if (exit) {
            xerror_Set_Ravik_Exit(exit);
        }
        soundext_Stop_SFX(17);
        break;
    case 5:
        if (exit) xerror_Set_Ravik_Exit(exit);
        soundext_Stop_SFX(17);
        break;
    default:
        break;
    }
    // Which of the two is lit depends on whether the map plays, so using one changes how both
    // look.
    if (button <= 1 && s_mode == 0) {
        for (int16_t b : {0, 1})
            if (s_button[b]) xinpattr_Refresh_Input(s_button[b]);
    }
}

void map_Touch_Button(int16_t button)
{
    // Every touch restarts the countdown, so the line stays as long as events keep arriving.
    s_help = map_Help_Text(button);
    s_help_count = MAP_HELP_FRAMES;
}

void map_Help_Frame(void)
{
    // Runs once per call of map_draw_Map_Text, so the time is counted in those calls and not in
    // ticks.
    if (s_help < 0) return;
    if (--s_help_count <= 0) {
        s_help = -1;
        s_help_count = 0;
    }
}

void map_Talk_Frame(int32_t frame)
{
    // A page turns once the frame has passed the timer. TALK_NEVER keeps it off, and a negative
    // paragraph means no text is open.
    if (s_mode == 0 || talk_paragraph_timer >= frame || cur_talk_paragraph < 0) return;
    // The next turn is counted from the time that was due, not from the current frame, so a late
    // frame does not shift later pages.
    talk_paragraph_timer = later(talk_paragraph_timer);
    if (++cur_talk_paragraph >= num_talk_paragraphs) {
        cur_talk_paragraph = 0;
        talk_paragraph_timer = TALK_NEVER;
    }
    redraw_talk();
}

// ---- The talk panel ----

void map_Set_VR_Talk_To_Text(int16_t person)
{
    // In scene 134 the texts of persons 2 and 3 are used in place of 0 and 1.
    s_person = (int16_t)(person + (s_scene == 134 ? 2 : 0));
    int16_t n = 0;
    for (int16_t q = 0; q < TALK_SLOTS; q++) {
        talk_win_status[q] = talk_Question_Status(vr_slot_text(q), false);
        // talk_win_id maps list positions to slots. With only slots 0 and 2 listed it holds 0, 2
        // and n is 2.
        if (talk_Status_Listed(talk_win_status[q])) talk_win_id[n++] = q;
    }
    cur_talk_question = n > 0 ? 0 : -1;
    if (s_scene == 134) {
        // The report goes at the end of the list. When every slot is already listed it replaces
        // the last one, so the list never grows past TALK_SLOTS.
        if (n == TALK_SLOTS) {
            talk_win_id[TALK_SLOTS - 1] = TALK_REPORT_ID;
        } else {
            talk_win_id[n++] = TALK_REPORT_ID;
        }
        // Scene 134 opens on the report, not on the first question.
        cur_talk_question = (int16_t)(n - 1);
    }
    num_talk_questions = n;
    // Opens the page of the current question, so the list, its count and the current index must be
    // final here.
    map_Set_VR_Talk_Paragraph();
    start_speech();
}

void map_Set_VR_Talk_Paragraph(void) { talk_Open_Current(vr_slot_text); }

int16_t map_Count_VR_Debrief_Pages(void) { return talk_Count_Debrief_Pages(); }

void map_Get_VR_Standard_Debrief_Header(char* line, int16_t row)
{
    line[0] = 0;
    // Tells the draw function to centre this line. map_Get_VR_Paragraph sets it back to 0 before
    // each line.
    center_line = 1;
    int16_t k = pilot_record.combat_slot;
    // Stored mission numbers count from 0 and are shown from 1; a slot outside the table shows
    // mission 1.
    int32_t m = k < 33 ? pilot_record.combat_mission[k] + 1 : 1;
    if (row == 0) {
        shipext_Get_Ship_Name(line, TALK_LINE_SIZE, shipext_Get_Mission_Ship(), 0, 0);
        textext_Cat_Text(line, TALK_LINE_SIZE, (int16_t)(145 + mission.difficulty));
    } else if (row == 1) {
        char fmt[TEXTEXT_TEXT_MAX], first[TALK_LINE_SIZE], second[TALK_LINE_SIZE];
        // Slots 0 to 11 need only the mission number. Higher slots show their own number first:
        // slot 14 with stored mission 2 gives 3 and 3.
        if (k < 12) {
            talk_Report_Text(fmt, sizeof(fmt), 122);
            VekText_Format_Ints(first, sizeof(first), fmt, &m, 1);
        } else {
            int32_t v[2] = {k - 11, m};
            talk_Report_Text(fmt, sizeof(fmt), 148);
            VekText_Format_Ints(first, sizeof(first), fmt, v, 2);
        }
        int32_t score = mission.score;
        talk_Report_Text(fmt, sizeof(fmt), 149);
        VekText_Format_Ints(second, sizeof(second), fmt, &score, 1);
        if (snprintf(line, TALK_LINE_SIZE, "%s%s", first, second) < 0) line[0] = '\0';
    } else if (row == 2) {
        copy_cut(line, TALK_LINE_SIZE, textext_Get_Text(150));
    }
}

void map_Get_VR_Paragraph(char* line, int16_t n)
{
    line[0] = 0;
    // Answers are left-aligned; the report header callback may set this to 1 again for its own
    // lines.
    center_line = 0;
    // An index outside the list leaves the line empty.
    if (cur_talk_question < 0 || cur_talk_question >= num_talk_questions) return;
    int16_t id = talk_win_id[cur_talk_question];
    if (id == TALK_REPORT_ID) {
        // The report gets its header and medal lines through these callbacks, which read the scene
        // and mission state themselves.
        TalkReportStyle style{map_Get_VR_Standard_Debrief_Header, map_medal, shipext_Is_Combat_Mission_Success(),
                              false};
        talk_Report_Line(&style, n, line);
        return;
    }
    (void)talk_Answer_Line(vr_slot_text(id), n, line, nullptr);
}

void map_Get_VR_Question(char* line)
{
    line[0] = 0;
    if (cur_talk_question < 0 || cur_talk_question >= num_talk_questions) return;
    int16_t id = talk_win_id[cur_talk_question];
    // The report has no slot text of its own, so its title is the fixed text 143.
    if (id == TALK_REPORT_ID) {
        copy_cut(line, TALK_LINE_SIZE, textext_Get_Text(143));
    } else {
        talk_Question_Label(line, TALK_LINE_SIZE, vr_slot_text(id));
    }
}

int16_t map_Training_Sheet(char (*lines)[80], int16_t max)
{
    int16_t n = 0;
    // Lines beyond max are dropped and not counted, so the result never exceeds the caller's
    // array.
    auto add = [&](const char* text) {
        if (n < max) copy_cut(lines[n++], 80, text);
    };
    char line[TALK_LINE_SIZE], fmt[TEXTEXT_TEXT_MAX];
    int32_t v;
    shipext_Get_Ship_Name(line, sizeof(line), shipext_Get_Train_Ship(), 0, 0);
    v = mission.training_level;
    char level[TALK_LINE_SIZE];
    VekText_Format_Ints(level, sizeof(level), textext_Get_Text(123), &v, 1);
    // The level is appended to the ship name; the limit leaves room for the terminator.
    strncat(line, level, sizeof(line) - strlen(line) - 1);
    add(line);
    v = mission.score;
    VekText_Format_Ints(line, sizeof(line), textext_Get_Text(124), &v, 1);
    add(line);
    if (mission.new_rank != 0) {
        // The rank name is placed by hand where "%s" stands in text 153, and a rank of 3 uses text
        // 4. Without a "%s" the text is shown unchanged.
        copy_cut(fmt, sizeof(fmt), textext_Get_Text(153));
        char value[TALK_LINE_SIZE];
        copy_cut(value, sizeof(value), textext_Get_Text((int16_t)(mission.new_rank + 1)));
        const char* at = strstr(fmt, "%s");
        if (at) {
            if (snprintf(line, sizeof(line), "%.*s%s%s", (int)(at - fmt), fmt, value, at + 2) < 0) line[0] = '\0';
        } else {
            copy_cut(line, sizeof(line), fmt);
        }
        add(line);
    }
    if (train_pilot_medal_status) add(textext_Get_Text(157));
    // The order must match texts 125, 126 and 127.
    const int32_t counts[3] = {mission.gates_passed, mission.targets_hit, mission.bonus_points};
    for (int i = 0; i < 3; i++) {
        VekText_Format_Ints(line, sizeof(line), textext_Get_Text((int16_t)(125 + i)), &counts[i], 1);
        add(line);
    }
    // No gates remaining is not enough: at least one must have been passed, so an empty run does
    // not get this line.
    if (mission.gates_remaining == 0 && mission.gates_passed > 0) add(textext_Get_Text(128));
    return n;
}

// ---- The room ----

void map_Set_Voice_Selectors(int16_t scene)
{
    // The briefing uses battle and mission, both counted from 1. A battle outside the table
    // selects mission 1.
    if (scene == 181) {
        int16_t b = pilot_record.tour_battle;
        talk_voice_species = (int16_t)(b + 1);
        talk_voice_mission = (int16_t)((b >= 0 && b < VEK_PILOT_BATTLES ? pilot_record.battle_mission[b] : 0) + 1);
        return;
    }
    int16_t k = pilot_record.combat_slot;
    // Slots below 12 become negative and the others positive, so the two groups cannot collide:
    // slot 0 gives -1, slot 11 gives -12, slot 12 gives 1.
    talk_voice_species = k < 12 ? (int16_t)-(k + 1) : (int16_t)(k - 11);
    talk_voice_mission = (int16_t)((k < 33 ? pilot_record.combat_mission[k] : 0) + 1);
}

namespace {

// The room's pictures: a background, the help bar (drawing the help line) and the title
// the bar shows behind it. A picture the data lacks is left out.
void load_actors(int16_t scene)
{
    RavikRect screen;
    xrect_Set_Rect(&screen, 0, 0, 320, 200);
    if (scene == 181) {
        // The briefing map's frame, and the panel sliding in with its holder.
        for (const char* name : {"brfmap1", "brfmap2"}) (void)xactdelt_Res_Delta_Actor(name, &screen, 0, 0, 50);
        RavikActor* panel = xactdelt_Res_Delta_Actor("brfpnl", &screen, 0, kPanelY[0], 20);
        RavikActor* holder = xactanim_Res_Anim_Actor("pnlhldr", &screen, 0, kHolderY[0], 20);
        if (panel) {
            // map_user_Map_Panel serves both actors and tells them apart by this id: 0 panel, 1
            // holder.
            panel->id = 0;
            xactor_Set_Actor_User_Function(panel, map_user_Map_Panel);
        }
        if (holder) {
            holder->id = 1;
            xactor_Set_Actor_User_Function(holder, map_user_Map_Panel);
        }
    } else {
        const char* back = scene == 123 ? "trnmap1" : "cmbtmap1";
        if (RavikActor* a = xactdelt_Res_Delta_Actor(back, &screen, 0, 0, 100)) xactor_Non_Refreshable_Actor(a);
    }
    cmbticons = xactanim_Res_Anim_Actor(scene == 181 ? "brfbutns" : "cmbticns", &screen, 0, scene == 181 ? 12 : 0, 0);
    if (cmbticons) xactor_Set_Actor_Time(cmbticons, -1, -1);  // drawn by the buttons only
    // The briefing has neither help bar nor title, so no help line appears there.
    if (scene == 181) return;
    help_bar = xactdelt_Res_Delta_Actor(scene == 123 ? "trnmap3" : "cmbtmap3", &screen, 0, 0, 10);
    if (help_bar) {
        help_bar->user_word1 = 1;
        // Must be read before the draw function is replaced, or the picture would be lost.
        s_bar_picture = help_bar->draw;
        xactor_Set_Actor_Draw_Function(help_bar, map_draw_Map_Text);
    }
    title_actor = xactdelt_Res_Delta_Actor(scene == 123 ? "trntitle" : "title", &screen, 0, 0, 5);
    if (title_actor) {
        s_title_picture = title_actor->draw;
        xactor_Set_Actor_Draw_Function(title_actor, map_draw_Title);
    }
}

} // namespace

// The room's colours come in through the destination palette: the shell palette, then
// "range", then the panel's own ("combatvr" in the combat map before a flight). The fade
// started here carries the screen from its current colours to them. Before a flight the
// screen starts from a dark grey and blends straight into the room's colours without
// blocking the view; elsewhere it passes through the fade colour with the view held
// until it is done. The grey is set first so that every range loaded after it reaches
// the destination whole.
void map_Set_Palettes(VekShellHead* head, int16_t scene)
{
    bool before_flight = scene == 133;
    if (before_flight) {
        xpal_Set_Dest_Pal_Color(1, 255, MAP_PRELUDE_GREY, MAP_PRELUDE_GREY, MAP_PRELUDE_GREY);
        xpal_Dest_To_Screen_Palette(1, 1, 255);
    }
    if (head && head->palette) xpal_Set_Dest_Palette(head->palette);
    const char* names[2] = {"range", before_flight ? "combatvr" : "brfpnl"};
    for (const char* name : names) {
        RavikPalette* p = xpal_Res_Palette(name);
        // Listed on the view, which frees it when it ends.
        if (p) xpal_Set_Dest_Palette(p);
    }
    if (before_flight) {
        xfade_Start_Full_Fade(2, XFADE_COLOR_TO_PALETTE, 1, 0, 0);
    } else {
        xfade_Start_Full_Fade(2, XFADE_COLOR_THROUGH, 1, 0, 1);
    }
}

void map_Map(VekShellHead* head)
{
    reset_room();
    map_Update_Debrief_Scores();
    int16_t scene = shellext_Get_Cur_Scene();
    RavikResFile* map_res = shellext_Open_Empire_Resource("map.rxa");
    RavikResFile* player_res = shellext_Open_Empire_Resource("player.rxa");
    // Both resources are required. Whichever one did open is closed again before the error is set.
    if (!map_res || !player_res) {
        VekDiagnostics_Log(0, "[BRIEF] the map room is missing %s\n", !map_res ? "map.rxa" : "player.rxa");
        if (map_res) xres_Close_Resource(map_res);
        if (player_res) xres_Close_Resource(player_res);
        xerror_Set_Ravik_Error(RAVIK_ERR_RESOURCE);
        return;
    }
    train_pilot_medal_status = 0;
    if (scene == 133 || scene == 134) {
        int16_t c = 0;
        int16_t k = pilot_record.combat_slot;
        // Tours count as 0 missions, and the slot is checked before it indexes the table.
        if (!shipext_Is_Combat_Ship_Tour() && k < VEK_PILOT_CRAFT_SLOTS)
            for (int m = 0; m < VEK_PILOT_COMBAT_MISSIONS && m < 8; m++) c = (int16_t)(c + (pilot_record.combat_done[k][m] != 0));
        if (scene == 134) {
            // A medal is due only if the count rose since the last visit and is now 2 to 4. Going
            // from 1 to 2 gives status 1, and from 2 to 3 gives status 2.
            combat_pilot_medal_status = (c > combat_pilot_medal_init && c >= 2 && c <= 4) ? (int16_t)(c - 1) : 0;
        }
        // Stored in both scenes, so the visit before a flight provides the baseline for the
        // debriefing.
        combat_pilot_medal_init = c;
    }
    RavikRect screen;
    xrect_Set_Rect(&screen, 0, 0, 320, 200);
    if (scene == 181) VekSnapshotBuilder_SetActiveFilm("MAP", "brief");
    RavikInput* parent = xinput_Alloc_Input(nullptr, &screen, 0, 0);
    MapButtonSpec spec[MAP_BUTTONS];
    int16_t count = map_Scene_Buttons(scene, shipext_Get_Mission_Officer(), spec);
    // A missing parent skips the loop and is caught by the check on map_input and talk_panel
    // below.
    for (int16_t i = 0; parent && i < count; i++) {
        RavikRect r;
        xrect_Set_Rect(&r, spec[i].left, spec[i].top, spec[i].right, spec[i].bottom);
        RavikInput* b = xinput_Alloc_Input(parent, &r, 0, 0);
        if (!b) break;
        // The callbacks use this id to index the button tables, so it is the button number and not
        // i.
        b->id = spec[i].button;
        // Hover mode also delivers bare pointer moves, which the help line relies on.
        b->mode = RAVIK_INPUT_MODE_HOVER;
        xinpattr_Refreshable_Input(b);
        xinpattr_Set_Input_Update_Function(b, map_iupdate_Map);
        xinpattr_Set_Input_User_Function(b, map_iuser_Map);
        xinpattr_Set_Input_Draw_Function(b, map_idraw_Map);
        s_button[spec[i].button] = b;
    }
    RavikRect area;
    // The briefing area lies 12 pixels lower than in the other scenes, with the same size.
    if (scene == 181) {
        xrect_Set_Rect(&area, 13, 18, 307, 167);
    } else {
        xrect_Set_Rect(&area, 13, 6, 307, 155);
    }
    map_input = parent ? xinput_Alloc_Input(parent, &area, 0, 0) : nullptr;
    talk_panel = parent ? xinput_Alloc_Input(parent, &area, 0, 0) : nullptr;
    if (!map_input || !talk_panel) {
        VekDiagnostics_Log(0, "[BRIEF] the map room could not be built\n");
        xres_Close_Resource(map_res);
        xres_Close_Resource(player_res);
        xerror_Set_Ravik_Error(RAVIK_ERR_RESOURCE);
        return;
    }
    xinpattr_Set_Input_Draw_Function(talk_panel, map_idraw_Talk);
    xinpattr_Refreshable_Input(talk_panel);
    map_Set_Palettes(head, scene);
    load_actors(scene);
    player_Init_Brief_Display(map_input, nullptr);
    // Follows the creation of both inputs; the mode it chooses decides which of them is hidden
    // next.
    map_Set_Scene_Modes(scene);
    if (s_mode != 0) {
        xinpattr_Hide_Input(map_input);
    } else {
        xinpattr_Hide_Input(talk_panel);
    }
    // Scene, x, y. The pointer starts on a button: 276 lies on button 5 in the training scene, 240
    // on button 4 in scene 133 and on button 5 in the briefing.
    static const int16_t kPointer[][3] = {{123, 276, 180}, {133, 240, 180}, {181, 240, 180}};
    int16_t px = 240, py = 180;
    for (const auto& p : kPointer)
        if (p[0] == scene) px = p[1], py = p[2];
    if (scene == 134) {
        bool ok = shipext_Is_Combat_Mission_Success();
        // In scene 134 the pointer rests on button 2 after a success and on button 4 otherwise.
        px = ok ? 112 : 250;
    }
    xio_Set_Mouse_Position(px, py);
    xview_Set_View_Update_Function(map_end_View);
    xviewadd_Clear_View();
    xview_Disable_All_View_Erase();
    map_Set_Voice_Selectors(scene);
    (void)talk_Alloc_Speech_Sound();
    // The opening talk does not turn its pages until a button sets the timer.
    talk_paragraph_timer = TALK_NEVER;
    VekMap_RunView();
}

void map_iuser_Map(RavikInput* button, int32_t frame)
{
    int16_t n = button->id;
    if (n < 0 || n >= MAP_BUTTONS) return;
    if (s_scene == 181 && frame >= 0 && frame <= 4) {
        // Buttons follow the panel as it slides in. Frame 0 lowers them from 175 to 207; the later
        // steps of -14, -15, -4 and +1 add up to -32 and bring them back to 175.
        int16_t dy = frame == 0 ? 32 : (int16_t)(kPanelY[frame] - kPanelY[frame - 1]);
        xinpattr_Move_Input(button, button->frame.left, (int16_t)(button->frame.top + dy));
    }
    // Button 5 exists in every scene map_Scene_Buttons serves, which makes it a reliable carrier
    // for the page timer.
    if (n == 5) map_Talk_Frame(frame);  // once per frame
    if (xinpattr_Get_Input_Selected(button)) map_Use_Button(n, s_second[n], frame);
}

int16_t map_iupdate_Map(RavikInput* button, RavikRect* frame, RavikRect* clip, uint16_t flag, int16_t b1, int16_t b2,
                        int16_t x, int16_t y)
{
    (void)clip;
    int16_t n = button->id;
    if (flag != 0 || n < 0 || n >= MAP_BUTTONS) return 0;
    // The second mouse button takes precedence when both report a code.
    int16_t code = b2 ? b2 : b1;
    if (code == 1) {
        s_pressed[n] = true;
    } else if (code == 2) {
        // While held, the press counts only with the pointer inside. x and y are relative to the
        // frame, so a button 32 wide accepts x from 0 to 31.
        s_pressed[n] = x >= 0 && y >= 0 && x < frame->right - frame->left && y < frame->bottom - frame->top;
    } else if (code == 3) {
        s_second[n] = b2 == 3;
        // Selects the input only when the release ends a valid press; map_iuser_Map then acts on
        // it. Dragging off before the release cancels the click.
        if (s_pressed[n]) xinpattr_Selected_Input(button);
        s_pressed[n] = false;
    }
    xinpattr_Refresh_Input(button);
    map_Touch_Button(n);
    return 1;
}

int16_t map_Icon_Frame(int16_t button, bool pressed)
{
    // A stopped map lights button 0 and a playing one lights button 1, so one of the two is lit on
    // the map even without a press.
    bool paused = player_Is_Map_Playing() == 0;
    bool talk = s_mode != 0;
    int16_t normal = -1, lit = -1;
    bool held = false;  // lit by the state as well as by a press
    if (s_scene == 181) {
        // Pairs of normal and lit frame; -1 marks buttons the briefing does not have, and
        // map_idraw_Map skips those.
        static const int16_t kBrief[MAP_BUTTONS][2] = {{0, 4}, {1, 5}, {2, 6}, {-1, -1}, {-1, -1}, {3, 7}};
        normal = kBrief[button][0], lit = kBrief[button][1];
        held = (button == 0 && paused) || (button == 1 && !paused);
    } else if (talk && button != 3) {
        static const int16_t kTalk[MAP_BUTTONS][2] = {{12, 15}, {1, 7}, {13, 16}, {3, 9}, {4, 10}, {5, 11}};
        normal = kTalk[button][0], lit = kTalk[button][1];
    } else if (button == 3 && s_next_mode == 0) {
        // Button 3 shows its own picture when the next press leads back to the map.
        normal = 14, lit = 17;
    } else {
        // Lit frames follow the normal ones at a distance of 6, so button 2 uses frames 2 and 8.
        normal = button, lit = (int16_t)(button + 6);
        held = !talk && ((button == 0 && paused) || (button == 1 && !paused));
    }
    return pressed || held ? lit : normal;
}

void map_idraw_Map(RavikInput* button, RavikRect* frame, RavikRect* clip, int16_t draw)
{
    if (!draw || !cmbticons || !button || button->id < 0 || button->id >= MAP_BUTTONS) return;
    int16_t shown = map_Icon_Frame(button->id, s_pressed[button->id]);
    // Skips buttons without an icon and frames the loaded picture does not contain.
    if (shown < 0 || shown >= cmbticons->frame_count) return;
    // One actor is shared by all buttons, so its frame is chosen again right before each draw.
    xactor_Set_Actor_State(cmbticons, shown, 0);
    // In the briefing the icons ride with the sliding panel.
    int16_t y = s_scene == 181 ? (int16_t)(cmbticons->y + frame->top - 175) : cmbticons->y;
    (void)xactanim_Draw_Anim_Actor(cmbticons, frame, clip, cmbticons->x, y, draw);
}

void map_idraw_Talk(RavikInput* talk, RavikRect* frame, RavikRect* clip, int16_t draw)
{
    (void)talk;
    (void)clip;
    if (!draw) return;
    player_Stars_To_Back((int16_t)(frame->top + 1));
    xfont_Enable_FontID_Shadow(0);
    char line[TALK_LINE_SIZE];
    if (s_scene == 123) {
        char lines[MAP_SHEET_LINES][80];
        // The bold colour belongs to the font and not to this panel, so the old value is put back
        // after the sheet.
        int16_t old = xfont_Set_FontID_Bold_Color(0, 231);
        int16_t n = map_Training_Sheet(lines, MAP_SHEET_LINES);
        int16_t top = (int16_t)(frame->top + 40);
        for (int16_t i = 0; i < n; i++) {
            centred(lines[i], frame->left, top, frame->right, 228);
            // The heading gets a wider gap: lines start 40, 54, 64 and so on below the top.
            top = (int16_t)(top + (i == 0 ? 14 : 10));
        }
        (void)xfont_Set_FontID_Bold_Color(0, old);
        return;
    }
    char fmt[TEXTEXT_TEXT_MAX];
    // The report is last in the list but is shown as number 1, which moves the questions up: with
    // three questions and the report, positions 0, 1, 2 show as 2, 3, 4.
    int32_t number = s_scene == 134 ? (talk_win_id[cur_talk_question < 0 ? 0 : cur_talk_question] == TALK_REPORT_ID
                                           ? 1
                                           : cur_talk_question + 2)
                                    : cur_talk_question + 1;
    int32_t v[2] = {number, num_talk_questions};
    VekText_Format_Ints(fmt, sizeof(fmt), textext_Get_Text(119), v, 2);
    if (snprintf(line, sizeof(line), "%s%s", textext_Get_Text((int16_t)(115 + s_person)), fmt) < 0) line[0] = '\0';
    centred(line, frame->left, (int16_t)(frame->top + 2), frame->right, 14);
    map_Get_VR_Question(line);
    centred(line, frame->left, (int16_t)(frame->top + 16), frame->right, 15);
    int16_t old = xfont_Set_FontID_Bold_Color(0, 231);
    for (int16_t i = 0; cur_talk_paragraph >= 0 && i < TALK_PAGE_LINES; i++) {
        // Page p starts at line p * TALK_PAGE_LINES. This call also sets center_line, so it has to
        // come before the test below.
        map_Get_VR_Paragraph(line, (int16_t)(cur_talk_paragraph * TALK_PAGE_LINES + i));
        int16_t top = (int16_t)(frame->top + 30 + 10 * i);
        if (center_line) {
            centred(line, (int16_t)(frame->left + 46), top, (int16_t)(frame->right - 46), 228);
        } else {
            (void)xfont_Print_Clipped_Text(line, (int16_t)(frame->left + 54), top, 0, 228);
        }
    }
    (void)xfont_Set_FontID_Bold_Color(0, old);
    snprintf(line, sizeof(line), "%s %d %s %d", textext_Get_Text(120), cur_talk_paragraph + 1, textext_Get_Text(121),
             num_talk_paragraphs);
    (void)xfont_Print_Clipped_Text(line, (int16_t)(frame->right - 80), (int16_t)(frame->bottom - 10), 0, 24);
}

int16_t map_draw_Title(RavikActor* title, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                       int16_t draw)
{
    // Shown only while a help line is: the help bar's text goes over it.
    if (s_help < 0 || !s_title_picture) return 1;
    return s_title_picture(title, frame, clip, x, y, draw);
}

int16_t map_draw_Map_Text(RavikActor* bar, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                          int16_t draw)
{
    // The bar's own picture goes down first so that the help text stays on top.
    if (s_bar_picture && bar == help_bar) (void)s_bar_picture(bar, frame, clip, x, y, draw);
    if (draw && s_help >= 0) {
        RavikRect band;
        xrect_Set_Rect(&band, 60, 158, 260, 170);
        xfont_Enable_FontID_Shadow(0);
        (void)xfont_Print_Centered_Text(textext_Get_Text(s_help), &band, 0, 28);
    }
    // Counted down after printing, so the last remaining count still shows the line.
    map_Help_Frame();
    return 1;
}

void map_user_Map_Panel(RavikActor* panel, int32_t frame)
{
    bool holder = panel->id == 1;
    if (frame >= 0 && frame <= 4) {
        panel->y = holder ? kHolderY[frame] : kPanelY[frame];
        if (holder) xactor_Set_Actor_State(panel, kHolderCel[frame], 0);
    } else {
        // Outside frames 0 to 4 the actors rest at the last table entries, 85 and 11 with cel 2.
        // These numbers must follow the tables if those change.
        panel->y = holder ? 85 : 11;
        if (holder) xactor_Set_Actor_State(panel, 2, 0);
    }
}

void map_end_View(uint32_t frame)
{
    // Starts speech in map mode whenever the question number changes. In the talk modes it is
    // started by the functions that change the question or person.
    if (talk_voice_officer == 'i' && talk_voice_question != s_last_voiced) {
        talk_Start_Speech_Stream();
        s_last_voiced = talk_voice_question;
    }
    if (frame == 0 && !xcursor_Is_Cursor_Visible()) xcursor_Show_Cursor();
}

RavikInput* map_Button(int16_t n) { return n >= 0 && n < MAP_BUTTONS ? s_button[n] : nullptr; }

// Also clears what reset_room keeps. The medal baseline returns to 0, so the next scene 134
// compares its count with 0.
void map_Reset(void)
{
    reset_room();
    s_scene = 0;
    s_mode = 0;
    s_next_mode = 1;
    s_person = 0;
    s_last_voiced = 0;
    s_post_mission = s_battle_voice = false;
    train_pilot_medal_status = combat_pilot_medal_init = combat_pilot_medal_status = 0;
}
