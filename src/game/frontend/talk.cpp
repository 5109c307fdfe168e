/*
 * Runs the room where the player questions a speaker before or after a mission, reads the answers
 * page by page and hears them spoken. talk_Talk picks the scene, loads its film, builds the list
 * and answer inputs, fills the list and hands over to VekTalk_RunView. The update handlers note
 * the mouse and mark an input selected; the user handlers then open entries, turn pages and start
 * the voice, and the draw handlers read the resulting globals. After a mission the list also
 * offers a report, computed from the mission totals line by line as it is drawn.
 */
#include "game/frontend/talk.h"

#include "game/cockpit/inflight_goals.h"
#include "game/flight/vek_world.h"
#include "game/frontend/campaign.h"
#include "game/frontend/foption.h"
#include "game/frontend/frontimage.h"
#include "game/frontend/pilot.h"
#include "game/frontend/player.h"
#include "game/frontend/rooms.h"
#include "game/frontend/shell.h"
#include "game/frontend/shellext.h"
#include "game/frontend/soundext.h"
#include "game/frontend/text_format.h"
#include "game/frontend/textext.h"
#include "game/sound/vek_frontend_voice.h"
#include "platform/nimbra_vfs.h"
#include "ravik/xcursor.h"
#include "ravik/xerror.h"
#include "ravik/xfilm.h"
#include "ravik/xfont.h"
#include "ravik/xinpattr.h"
#include "ravik/xio.h"
#include "ravik/xres.h"
#include "ravik/xsound.h"
#include "ravik/xview.h"
#include "ravik/xviewadd.h"
#include "services/vek_diagnostics.h"
#include "services/vek_snapshot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int16_t talk_mode = 0;
int16_t num_talk_questions = 0;
// The opened entry, while active_talk_question is the one under the mouse. Both index talk_win_id,
// not the question slots, and -1 means none.
int16_t cur_talk_question = -1;
int16_t active_talk_question = -1;
// Page of the open answer, from 0; -1 while no answer is shown, which also stops its drawing and
// its timer.
int16_t cur_talk_paragraph = -1;
int16_t num_talk_paragraphs = 0;
// Describes the line fetched last: talk_Get_Talk_Paragraph sets it and the draw handler reads it
// before fetching the next one.
int16_t center_line = 0;
int16_t officer_mood = 0;
int16_t talk_win_status[TALK_SLOTS];
// Maps a list entry to its question slot, or to TALK_REPORT_ID or TALK_LEAVE_ID. Questions that
// are not listed leave no gap.
int16_t talk_win_id[TALK_ENTRIES];
// The page turns by itself once the frame has passed this value; TALK_NEVER leaves turning to the
// player.
int32_t talk_paragraph_timer = TALK_NEVER;
char talk_voice_mood = 'b';
char talk_voice_officer = 'o';
int16_t talk_voice_mission = 1;
// From 0 up it is written into the voice path as a number; a negative value selects a letter from
// talk_species_letter, so -3 gives "c".
int16_t talk_voice_species = 1;
RavikSound* talk_speech_sound = nullptr;
uint8_t talk_speech_streaming = 0;
int32_t talk_speech_pos = 0;

const char talk_species_letter[TALK_SPECIES_LETTERS] = {'a', 'b', 'c', 'd', 'e', 'f', 'g'};

namespace {

// Modes 0 and 1 are the rooms before a mission and leave to 180; modes 2 and 3 come after it and
// leave to 190. The first row also serves as the fallback for a scene that is not listed.
const TalkScene kScenes[] = {
    {182, 0, "brf_off", "offbak", 'b', 'o', 180},
    {183, 1, "brf_ss", "ssbak", 'b', 'p', 180},
    {191, 2, "dbrf_off", "doffbak", 'd', 'o', 190},
    {192, 3, "dbrf_ss", "dssbak", 'd', 'p', 190},
};

// These tables are indexed by mood 0-4 and hold actor states. Mood 3 gives the officer eyes 6,
// blink 7 and mouth 3; the other speaker has a single face actor and so no mouth table.
const int16_t kOfficerEye[5] = {0, 5, 9, 6, 9};
const int16_t kOfficerBlink[5] = {4, 4, 4, 7, 7};
const int16_t kOfficerMouth[5] = {0, 2, 1, 3, 0};
const int16_t kPriestEye[5] = {0, 5, 5, 6, 5};
const int16_t kPriestBlink[5] = {4, 5, 5, 7, 5};

// Room statics.
RavikFilm* talk_film = nullptr;
RavikInput* parent = nullptr;
RavikInput* answer = nullptr;
RavikInput* talk_input = nullptr;
RavikActor* eye_actor = nullptr;
RavikActor* mouth_actor = nullptr;
const char* s_background = nullptr;
int16_t s_exit = 180;
bool s_list_pressed = false;
// Set by each list update and cleared by talk_iuser_Talk, so a round without an update shows that
// the mouse has left the list.
bool s_list_hovered = false;
bool s_answer_pressed = false;
// True when the second button was released, which asks for the page before.
bool s_answer_back = false;
bool s_list_shown = false;  // the list appears on the view's first frame

bool voice_on(void) { return options_gbl.word[VEK_OPT_VOICE_ON] != 0; }
bool goal_set(int i) { return mission.goal_set_state[i] == 1; }
// Bytes 4 and 5 in a question line are condition marks, each followed by a byte that names the
// goal.
bool is_cond(uint8_t c) { return c == 4 || c == 5; }

// The question line's end (the first line feed or the terminator).
const char* line_end(const char* s)
{
    while (*s && *s != '\n') s++;
    return s;
}

// Cuts text to the buffer and always terminates it; null text gives an empty string.
void copy_cut(char* out, size_t size, const char* text)
{
    if (!out || size == 0) return;
    snprintf(out, size, "%s", text ? text : "");
}

// fmt with its first "%s" replaced by `value` (the texts come from data files and
// never reach printf); the integer conversions are filled in afterwards.
void format_string(char* out, size_t size, const char* fmt, const char* value, const int32_t* ints, int32_t count)
{
    char joined[TALK_LINE_SIZE * 4];
    const char* at = strstr(fmt, "%s");
    if (at) {
        // The + 2 steps over the "%s" itself; only the first one is replaced.
        snprintf(joined, sizeof(joined), "%.*s%s%s", (int)(at - fmt), fmt, value, at + 2);
    } else {
        snprintf(joined, sizeof(joined), "%s", fmt);
    }
    // A "%" the value brought in would take a number: double it first.
    char safe[TALK_LINE_SIZE * 8];
    size_t o = 0;
    // The span of the inserted value within joined. Only a percent sign inside it is doubled, so a
    // value "50%" becomes "50%%" while conversions of fmt itself stay live.
    size_t vstart = at ? (size_t)(at - fmt) : 0, vend = at ? vstart + strlen(value) : 0;
    // Keeps room for a doubled character and the terminator.
    for (size_t i = 0; joined[i] && o + 2 < sizeof(safe); i++) {
        if (joined[i] == '%' && i >= vstart && i < vend) safe[o++] = '%';
        safe[o++] = joined[i];
    }
    safe[o] = 0;
    VekText_Format_Ints(out, size, safe, ints, count);
}

// The texts lie in blocks of TALK_SLOTS, one per mode: slot 1 of mode 2 is number 2 * TALK_SLOTS +
// 1.
const char* slot_text(int16_t q) { return player_Question_Text((int16_t)(talk_mode * TALK_SLOTS + q)); }

// True for 'd' and also for 'h', which replaces 'd' after a failure.
bool post_mission(void) { return talk_voice_mood != 'b'; }

// ---- The report's sections ----
struct Section {
    int32_t entries;
    int32_t total;
    int32_t own_total;
};

// Adds up one type over all sides that are enemies, or over all that are not when enemy is false.
int32_t hostile_destroyed(int16_t type, bool enemy)
{
    int32_t n = 0;
    for (int16_t iff = 0; iff < VEK_SIDES; iff++)
        if ((player_Is_Side_Enemy(iff) != 0) == enemy) n += mission.destroyed[iff][type];
    return n;
}

int32_t extra_count(void) { return pstate.own_side_kills; }

// Section 0 counts destroyed enemies, 1 destroyed craft of other sides and 2 captures. entries is
// the number of lines it needs, which decides its pages; total is the number of craft.
Section section(int s)
{
    Section r{0, 0, 0};
    for (int16_t t = 0; t < VEK_SPEC_COUNT; t++) {
        int32_t n = s == 0 ? hostile_destroyed(t, true) : s == 1 ? hostile_destroyed(t, false) : mission.captured[t];
        if (n > 0) r.entries++;
        r.total += n;
        if (s == 0) r.own_total += pstate.kills[t];
    }
    // Kills on the player's own side take one more line of section 0 but are not added to its
    // total.
    if (s == 0 && extra_count() != 0) r.entries++;
    return r;
}

// Entry k of section s.
void section_entry(int s, int32_t k, char* line)
{
    line[0] = 0;
    int32_t seen = 0;
    char name[TALK_LINE_SIZE];
    for (int16_t t = 0; t < VEK_SPEC_COUNT; t++) {
        int32_t n = s == 0 ? hostile_destroyed(t, true) : s == 1 ? hostile_destroyed(t, false) : mission.captured[t];
        // The same test as in section(): if the two counted differently, the page count and the
        // lines would no longer agree.
        if (n <= 0) continue;
        if (seen++ != k) continue;
        textext_Get_Ship_Text(name, sizeof(name), t);
        if (s == 0) {
            // The number in brackets is the player's own share: 5 destroyed, 2 of them by the
            // player, ends in "5(2)".
            if (snprintf(line, TALK_LINE_SIZE, "  %s: %d(%d)", name, (int)n, (int)pstate.kills[t]) < 0) line[0] = '\0';
        } else {
            if (snprintf(line, TALK_LINE_SIZE, "  %s: %d", name, (int)n) < 0) line[0] = '\0';
        }
        return;
    }
    // The extra line follows the last type: with three types listed it is entry 3.
    if (s == 0 && seen == k && extra_count() != 0) {
        textext_Get_Ship_Text(name, sizeof(name), 84);
        if (snprintf(line, TALK_LINE_SIZE, "  %s: %d", name, (int)extra_count()) < 0) line[0] = '\0';
    }
}

void weapon_row(char* line, int16_t text, int32_t hits, int32_t shots)
{
    // The text takes its numbers in this order: 12 hits from 40 shots gives 12, 40 and 30.
    int32_t v[3] = {hits, shots, talk_Hit_Percent(hits, shots)};
    VekText_Format_Ints(line, TALK_LINE_SIZE, textext_Get_Text(text), v, 3);
}

void goal_row(char* line, int s)
{
    line[0] = 0;
    int32_t c = goalsCompletedCount[s], t = goalsCount[s];
    // A goal group with nothing in it leaves an empty row, which page_rows drops.
    if (c == 0 && t == 0) return;
    if (goal_set(s)) {
        // Each group has two texts: for s = 1 number 160 reports the goal as met, and 161 takes
        // the count, or text 164 when nothing was completed.
        copy_cut(line, TALK_LINE_SIZE, textext_Get_Text((int16_t)(158 + 2 * s)));
        return;
    }
    char count[TALK_LINE_SIZE];
    if (c == 0) {
        copy_cut(count, sizeof(count), textext_Get_Text(164));
    } else {
        int32_t v[2] = {c, t};
        VekText_Format_Ints(count, sizeof(count), textext_Get_Text(165), v, 2);
    }
    char fmt[TEXTEXT_TEXT_MAX];
    copy_cut(fmt, sizeof(fmt), textext_Get_Text((int16_t)(159 + 2 * s)));
    format_string(line, TALK_LINE_SIZE, fmt, count, nullptr, 0);
}

// The rows of page 0 or 1, empty rows dropped; returns the count.
int page_rows(const TalkReportStyle* style, int page, char rows[10][TALK_LINE_SIZE])
{
    char row[TALK_LINE_SIZE];
    int n = 0;
    auto add = [&](const char* r) {
        // The limit matches the ten rows of the caller's array; rows beyond it are dropped.
        if (r[0] && n < 10) copy_cut(rows[n++], TALK_LINE_SIZE, r);
    };
    for (int16_t h = 0; h < 2; h++) {
        row[0] = 0;
        if (style->header) style->header(row, h);
        add(row);
    }
    add(textext_Get_Text(150));
    if (page == 0) {
        talk_Report_Text(row, sizeof(row), style->success ? 151 : 152);
        add(row);
        uint8_t mention = mission.new_rank;
        if (mention != 0) {
            char fmt[TEXTEXT_TEXT_MAX], value[TALK_LINE_SIZE];
            talk_Report_Text(fmt, sizeof(fmt), 153);
            // new_rank 0 means no new rank; otherwise rank 3 reads text 4.
            copy_cut(value, sizeof(value), textext_Get_Text((int16_t)(mention + 1)));
            format_string(row, sizeof(row), fmt, value, nullptr, 0);
            add(row);
        }
        row[0] = 0;
        if (style->medal) style->medal(row);
        add(row);
        add(textext_Get_Text(150));
        weapon_row(row, 216, pstate.laser_hits, pstate.lasers_fired);
        add(row);
        weapon_row(row, 217, pstate.ion_hits, pstate.ions_fired);
        add(row);
        int32_t whits = pstate.warhead_hits, wshots = pstate.warheads_fired;
        // Keeps the rate from passing 100 percent: 5 hits with 3 recorded shots is shown as 5 of
        // 5.
        if (wshots < whits) wshots = whits;
        weapon_row(row, 218, whits, wshots);
        add(row);
    } else {
        for (int s = 0; s < 3; s++) {
            goal_row(row, s);
            add(row);
        }
    }
    return n;
}

// The talk room's own rows: the battle craft and difficulty, the battle and score.
void talk_header(char* line, int16_t row)
{
    if (row == 0) {
        shipext_Get_Battle_Ship_Name(line, TALK_LINE_SIZE);
        textext_Cat_Text(line, TALK_LINE_SIZE, (int16_t)(145 + mission.difficulty));
        return;
    }
    int16_t b = shipext_Get_Tour_Battle();
    // The battle index is checked before the record is read; outside the range the mission counts
    // as 0.
    int32_t m = b >= 0 && b < VEK_PILOT_BATTLES ? pilot_record.battle_mission[b] : 0;
    // The stored number already names the mission flown after a success, but not after a failure:
    // with 3 stored, the report shows 3 or 4. talk_Set_Voice_Species_Mission uses the same rule.
    if (!shipext_Is_Mission_Success()) m++;
    char fmt[TEXTEXT_TEXT_MAX], first[TALK_LINE_SIZE], second[TALK_LINE_SIZE];
    int32_t v[2] = {b + 1, m};
    talk_Report_Text(fmt, sizeof(fmt), 148);
    VekText_Format_Ints(first, sizeof(first), fmt, v, 2);
    int32_t score = mission.score;
    talk_Report_Text(fmt, sizeof(fmt), 149);
    VekText_Format_Ints(second, sizeof(second), fmt, &score, 1);
    if (snprintf(line, TALK_LINE_SIZE, "%s%s", first, second) < 0) line[0] = '\0';
}

void talk_medal(char* line)
{
    if (shipext_Get_TOD_Medal()) {
        talk_Report_Text(line, TALK_LINE_SIZE, 154);
    } else {
        // Text 150 stands in for a medal that was not won. An empty row would be dropped and the
        // rows below would move up.
        copy_cut(line, TALK_LINE_SIZE, textext_Get_Text(150));
    }
}

TalkReportStyle talk_style(void)
{
    TalkReportStyle s{talk_header, talk_medal, shipext_Is_Mission_Success(), true};
    return s;
}

void redraw_inputs(void)
{
    if (talk_input) xinpattr_Refresh_Input(talk_input);
    if (answer) xinpattr_Refresh_Input(answer);
}

// Clearing the question as well as the page makes the answer area ignore the mouse until another
// entry is opened.
void close_answer(void)
{
    talk_paragraph_timer = TALK_NEVER;
    cur_talk_question = -1;
    cur_talk_paragraph = -1;
    redraw_inputs();
}

void next_page(void)
{
    cur_talk_paragraph++;
    // Going on from the last page closes the answer.
    if (cur_talk_paragraph >= num_talk_paragraphs) {
        close_answer();
        return;
    }
    redraw_inputs();
}

// Stops at TALK_NEVER instead of overflowing, so a switched-off timer stays off.
int32_t grow_timer(int32_t t) { return t > TALK_NEVER - TALK_PAGE_TICKS ? TALK_NEVER : t + TALK_PAGE_TICKS; }

// The last entry before the leave entry; after a mission this is the report.
bool last_counted(int16_t entry) { return entry == num_talk_questions - 1; }

// Forgets the pointers without freeing what they point to. The speech sound is not touched here.
void reset_room(void)
{
    talk_film = nullptr;
    parent = answer = talk_input = nullptr;
    eye_actor = mouth_actor = nullptr;
    s_list_pressed = s_list_hovered = s_answer_pressed = s_answer_back = false;
    s_list_shown = false;
}

int16_t film_callback(RavikFilm* film, RavikFilmObject* object)
{
    (void)film;
    if (!object || object->kind != RAVIK_FILM_KIND_ACTOR || !object->object) return 0;
    char name[9];
    // The film stores eight bytes with no promise of a terminator, so the ninth is added here for
    // strcmp.
    memcpy(name, object->name, 8);
    name[8] = 0;
    RavikActor* actor = (RavikActor*)object->object;
    if (s_background && strcmp(name, s_background) == 0) xactor_Non_Refreshable_Actor(actor);
    bool officer = talk_mode == 0 || talk_mode == 2;
    if (officer && strcmp(name, "eyes") == 0) {
        eye_actor = actor;
        // The id tells talk_user_Talk_Eyes which speaker's tables to use: 0 for the officer, 1 for
        // the other.
        actor->id = 0;
        xactor_Set_Actor_User_Function(actor, talk_user_Talk_Eyes);
    } else if (officer && strcmp(name, "mouth") == 0) {
        // The mouth gets no function of its own; the function of the eyes moves it.
        mouth_actor = actor;
    } else if (!officer && strcmp(name, "ssface") == 0) {
        eye_actor = actor;
        actor->id = 1;
        xactor_Set_Actor_User_Function(actor, talk_user_Talk_Eyes);
    }
    return 0;
}

} // namespace

// ---- Question texts ----

int16_t talk_Question_Status(const char* text, bool last_pair)
{
    if (!text || !text[0]) return 0;
    // 1 stands for a question without a condition and 0, above, for an empty slot.
    int16_t status = 1;
    const char* end = line_end(text);
    for (const char* p = text; p + 1 < end; p++) {
        uint8_t c = (uint8_t)*p;
        if (!is_cond(c)) continue;
        uint8_t b = (uint8_t)p[1];
        // Mark 4 asks for a goal that is met: bytes 1 and 2 give status 2 and 3. Mark 5 asks for
        // one that is not: the same bytes give 4 and 5.
        status = (int16_t)(c == 4 ? b + 1 : b + 3);
        // With last_pair the last condition of the line decides, without it the first.
        if (!last_pair) break;
        // Steps over the goal byte so that it is not itself read as a mark.
        p++;
    }
    return status;
}

bool talk_Status_Listed(int16_t status)
{
    switch (status) {
    case 1: return true;
    case 2: return goal_set(0);
    case 3: return goal_set(1);
    case 4: return !goal_set(0);
    case 5: return !goal_set(1);
    default: return false;
    }
}

void talk_Question_Label(char* out, size_t size, const char* text)
{
    if (!out || size == 0) return;
    size_t o = 0;
    const char* end = text ? line_end(text) : nullptr;
    for (const char* p = text; p && p < end && o + 1 < size; p++) {
        if (is_cond((uint8_t)*p)) {
            // Skips the goal byte, but not past the end of the line when the mark stands last.
            if (p + 1 < end) p++;
            continue;
        }
        out[o++] = *p;
    }
    out[o] = 0;
}

int16_t talk_Answer_Line_Count(const char* text)
{
    if (!text) return 0;
    const char* p = line_end(text);
    // The first line is the question; without a line feed there is no answer.
    if (!*p) return 0;
    p++;
    if (!*p) return 0;
    int16_t n = 1;
    for (; *p; p++)
        if (*p == '\n' && p[1]) n++;
    return n;
}

bool talk_Answer_Line(const char* text, int16_t n, char* line, int16_t* mood)
{
    if (line) line[0] = 0;
    if (mood) *mood = 0;
    if (!text || n < 0 || n >= talk_Answer_Line_Count(text)) return false;
    const char* p = line_end(text) + 1;
    // The scan starts from the first answer line each time, because highlight and mood carry over
    // from earlier lines.
    bool highlight = false;
    int16_t at = 0;
    size_t o = 0;
    if (at == n && highlight && line) line[o++] = 2;
    for (; *p && at <= n; p++) {
        uint8_t c = (uint8_t)*p;
        if (c == '\n') {
            at++;
            // A line that begins inside a highlighted passage gets its own mark 2, since lines are
            // printed one at a time.
            if (at == n && highlight && line) line[o++] = 2;
            continue;
        }
        if (c == 3) {
            if (p[1]) {
                // Byte 3 is followed by the mood plus one, so 3, 2 means mood 1. The last such
                // pair up to the end of line n counts, and neither byte reaches the text.
                if (mood) *mood = (int16_t)((uint8_t)p[1] - 1);
                p++;
            }
            continue;
        }
        // Marks 2 and 1 switch the highlight on and off and are also copied into the line, unlike
        // the mood pair.
        if (c == 2) highlight = true;
        if (c == 1) highlight = false;
        if (at == n && line && o + 1 < TALK_LINE_SIZE) line[o++] = (char)c;
    }
    if (line) line[o] = 0;
    return true;
}

// ---- The room's list and answer ----

bool talk_Scene(int16_t scene, TalkScene* out)
{
    for (const TalkScene& s : kScenes) {
        if (s.scene != scene) continue;
        if (out) *out = s;
        return true;
    }
    return false;
}

// Rebuilds the list from the goals as they now stand. talk_mode and talk_voice_mood have to be set
// first, as the report entry and the timer depend on them.
void talk_Set_Talk_To_Text(void)
{
    num_talk_questions = 0;
    active_talk_question = cur_talk_question = -1;
    cur_talk_paragraph = -1;
    num_talk_paragraphs = 0;
    int16_t n = 0;
    for (int16_t q = 0; q < TALK_SLOTS; q++) {
        talk_win_status[q] = talk_Question_Status(slot_text(q), true);
        if (talk_Status_Listed(talk_win_status[q])) talk_win_id[n++] = q;
    }
    if (talk_mode >= 2) {
        if (n == TALK_SLOTS) {
            // With every slot listed, the report takes the place of the last question, which keeps
            // one entry free for leaving.
            talk_win_id[TALK_SLOTS - 1] = TALK_REPORT_ID;
        } else {
            talk_win_id[n++] = TALK_REPORT_ID;
        }
        // After a mission the room starts with the report already open on its first page.
        active_talk_question = cur_talk_question = (int16_t)(n - 1);
        cur_talk_paragraph = 0;
        num_talk_paragraphs = talk_Count_Debrief_Pages();
    }
    num_talk_questions = n;
    // The leave entry sits just past the counted ones, which is why list code accepts an entry
    // equal to num_talk_questions but an answer needs a smaller one.
    talk_win_id[n] = TALK_LEAVE_ID;
    if (talk_input) {
        int16_t widest = 0;
        // The labels are measured in font 0, the one they are drawn in, and the caller's font is
        // put back afterwards.
        int16_t old = xfont_Set_Font(0);
        char label[TALK_LINE_SIZE];
        for (int16_t i = 0; i <= n; i++) {
            talk_Get_Talk_Question(label, i);
            int16_t w = xfont_Get_String_Width(label);
            if (w > widest) widest = w;
        }
        (void)xfont_Set_Font((uint16_t)old);
        RavikRect frame;
        // The frame hugs the list from the bottom right: four counted entries and a widest label
        // of 100 give left 212 and top 145.
        xrect_Set_Rect(&frame, (int16_t)(312 - widest), (int16_t)(185 - 10 * n), 318, 198);
        xinpattr_Set_Input_Frame(talk_input, &frame);
    }
    // Pages turn by themselves only with the voice on. The report under mood 'd' waits for the
    // player.
    if (!voice_on() || (talk_voice_mood == 'd' && last_counted(cur_talk_question))) {
        talk_paragraph_timer = TALK_NEVER;
    } else {
        talk_paragraph_timer = TALK_PAGE_TICKS;
    }
}

void talk_Open_Current(const char* (*text)(int16_t slot))
{
    // The leave entry fails this test too, so it opens no page.
    if (cur_talk_question < 0 || cur_talk_question >= num_talk_questions) {
        num_talk_paragraphs = 0;
        cur_talk_paragraph = -1;
        return;
    }
    int16_t id = talk_win_id[cur_talk_question];
    if (id == TALK_REPORT_ID) {
        num_talk_paragraphs = talk_Count_Debrief_Pages();
    } else {
        int16_t lines = talk_Answer_Line_Count(text(id));
        // Rounds up: one line more than a full page needs a second page.
        num_talk_paragraphs = (int16_t)((lines + TALK_PAGE_LINES - 1) / TALK_PAGE_LINES);
    }
    cur_talk_paragraph = 0;
}

void talk_Set_Talk_Paragraph(void) { talk_Open_Current(slot_text); }

void talk_Get_Talk_Paragraph(char* line, int16_t n)
{
    line[0] = 0;
    center_line = 0;
    // line must have room for TALK_LINE_SIZE characters; it stays empty when nothing is open.
    if (cur_talk_question < 0 || cur_talk_question >= num_talk_questions) return;
    int16_t id = talk_win_id[cur_talk_question];
    if (id == TALK_REPORT_ID) {
        TalkReportStyle style = talk_style();
        talk_Report_Line(&style, n, line);
        return;
    }
    int16_t mood = 0;
    (void)talk_Answer_Line(slot_text(id), n, line, &mood);
    // Fetching a line also sets the speaker's face; a mood outside 0-4 becomes 0.
    officer_mood = mood >= 0 && mood <= 4 ? mood : 0;
}

void talk_Get_Talk_Question(char* text, int16_t entry)
{
    text[0] = 0;
    // Allows the entry just past the count, which is the leave entry.
    if (entry < 0 || entry > num_talk_questions) return;
    int16_t id = talk_win_id[entry];
    if (id == TALK_REPORT_ID) {
        copy_cut(text, TALK_LINE_SIZE, textext_Get_Text(143));
    } else if (id == TALK_LEAVE_ID) {
        copy_cut(text, TALK_LINE_SIZE, textext_Get_Text(144));
    } else {
        talk_Question_Label(text, TALK_LINE_SIZE, slot_text(id));
    }
}

void talk_Set_Officer_Mood(int16_t mood) { officer_mood = mood; }
int16_t talk_Get_Officer_Mood(void) { return officer_mood; }

// ---- The report ----

int16_t talk_Section_Pages(int32_t entries)
{
    if (entries <= 0) return 0;
    // Two lines of every section page go to the heading and the row under it, so the entries are
    // divided, rounding up, by the remaining TALK_PAGE_LINES - 2.
    return (int16_t)((TALK_PAGE_LINES - 3 + entries) / (TALK_PAGE_LINES - 2));
}

int16_t talk_Count_Debrief_Pages(void)
{
    // The result page and the goal page are always there; sections without entries add none.
    int16_t pages = 2;
    for (int s = 0; s < 3; s++) pages = (int16_t)(pages + talk_Section_Pages(section(s).entries));
    return pages;
}

void talk_Report_Text(char* out, size_t size, int16_t number)
{
    copy_cut(out, size, textext_Get_Text(number));
    // The texts write the highlight marks as the digits 1 and 2. Numbers must therefore be filled
    // in after this step, or their digits would turn into marks too.
    for (char* p = out; *p; p++) {
        if (*p == '1') *p = 1;
        else if (*p == '2') *p = 2;
    }
}

int32_t talk_Hit_Percent(int32_t hits, int32_t shots)
{
    // Also keeps the division from meeting zero shots. The result is cut, not rounded: 2 of 3 is
    // 66.
    if (hits <= 0 || shots <= 0) return 0;
    return hits * 100 / shots;
}

void talk_Report_Line(const TalkReportStyle* style, int16_t n, char* line)
{
    line[0] = 0;
    center_line = 0;
    if (n < 0) return;
    // n counts lines over the whole report, so the page and the row within it follow from one
    // number.
    int16_t page = (int16_t)(n / TALK_PAGE_LINES), row = (int16_t)(n % TALK_PAGE_LINES);
    if (page < 2) {
        char rows[10][TALK_LINE_SIZE];
        int count = page_rows(style, page, rows);
        center_line = 1;
        if (row < count) copy_cut(line, TALK_LINE_SIZE, rows[row]);
        return;
    }
    // First page of the section being looked at. A section without entries has no pages and is
    // passed over.
    int16_t first = 2;
    static const int16_t kMood[3] = {1, 3, 1};
    for (int s = 0; s < 3; s++) {
        Section sec = section(s);
        int16_t pages = talk_Section_Pages(sec.entries);
        if (page >= first + pages) {
            first = (int16_t)(first + pages);
            continue;
        }
        // Only a style that asks for it changes the face; the sections set moods 1, 3 and 1.
        if (style->set_mood) officer_mood = kMood[s];
        int16_t k = (int16_t)(page - first);
        if (row == 0) {
            center_line = 1;
            char fmt[TEXTEXT_TEXT_MAX];
            talk_Report_Text(fmt, sizeof(fmt), (int16_t)(166 + s));
            int32_t v[2] = {sec.total, sec.own_total};
            // Only section 0 has a second number, the player's own kills.
            VekText_Format_Ints(line, TALK_LINE_SIZE, fmt, v, s == 0 ? 2 : 1);
        } else if (row == 1) {
            center_line = 1;
            copy_cut(line, TALK_LINE_SIZE, textext_Get_Text(150));
        } else {
            // Row 2 is the first entry of a page, and each page continues where the one before
            // stopped. Past the last entry the line stays empty.
            section_entry(s, (int32_t)k * (TALK_PAGE_LINES - 2) + row - 2, line);
        }
        return;
    }
}

// ---- Speech ----

bool talk_Voice_Path(char* out, size_t size)
{
    out[0] = 0;
    char prefix[16];
    if (talk_voice_species < 0) {
        // A selector beyond the letters is logged and falls back to the first one.
        int16_t a = (int16_t)-talk_voice_species;
        if (a > TALK_SPECIES_LETTERS) {
            VekDiagnostics_Log(1, "[talk-voice] unknown species selector %d\n", (int)talk_voice_species);
            a = 1;
        }
        snprintf(prefix, sizeof(prefix), "%c", talk_species_letter[a - 1]);
    } else {
        snprintf(prefix, sizeof(prefix), "%d", (int)talk_voice_species);
    }
    int m = talk_voice_mission, q = talk_voice_question;
    if (talk_voice_officer == 'i') {
        const char* name = shipext_Get_Mission_Name();
        size_t len = name ? strlen(name) : 0;
        // For speaker 'i', a mission name ending in w shifts the question number down by one.
        if (len > 0 && (name[len - 1] == 'w' || name[len - 1] == 'W')) q--;
        // These names carry no mood letter: species 1, mission 2, question 3 gives
        // "\voice\1m2\1m2i3.voc".
        snprintf(out, size, "\\voice\\%sm%d\\%sm%d%c%d.voc", prefix, m, prefix, m, talk_voice_officer, q);
        return true;
    }
    // One special case: species 1, mission 1, mood 'h', with goal 0 missed but goal 1 met.
    // Question 1 plays "1m1od2.voc", question 2 "1m1oh1.voc", and other questions have no voice.
    if (strcmp(prefix, "1") == 0 && m == 1 && talk_voice_mood == 'h' && !goal_set(0) && goal_set(1)) {
        if (q == 1) {
            snprintf(out, size, "\\voice\\1m1\\1m1%c%c%d.voc", 'o', 'd', 2);
            return true;
        }
        if (q == 2) {
            snprintf(out, size, "\\voice\\1m1\\1m1%c%c%d.voc", 'o', 'h', 1);
            return true;
        }
        return false;
    }
    // Species 2, mission 3, speaker 'o', mood 'b' and question 1 give "\voice\2m3\2m3ob1.voc".
    snprintf(out, size, "\\voice\\%sm%d\\%sm%d%c%c%d.voc", prefix, m, prefix, m, talk_voice_officer, talk_voice_mood,
             q);
    return true;
}

void talk_Start_Speech_Stream(void)
{
    if (!voice_on()) return;
    char path[TALK_LINE_SIZE];
    bool named = talk_Voice_Path(path, sizeof(path));
    if (!talk_speech_sound) return;
    (void)xsound_Stop_Sound(talk_speech_sound);
    talk_speech_streaming = 0;
    talk_speech_pos = 0;
    // The old voice is stopped and emptied before the new file is looked for, so a missing file
    // gives silence and not the previous answer.
    talk_speech_sound->data_size = 0;
    if (!named) return;
    int32_t edition = 0;
    NimbraVfsFile* file = VekFrontendVoice_Open(path, &edition);
    if (!file) {
        VekDiagnostics_Log(2, "[talk-voice] missing %s\n", path);
        return;
    }
    VekDiagnostics_Log(2, "[talk-voice] play %s source=%s\n", path, VekFrontendVoice_SourceName(edition));
    uint8_t* data = (uint8_t*)xmemhdl_Lock_Handle(talk_speech_sound->data);
    uint32_t capacity = xmemhdl_Get_Handle_Size(talk_speech_sound->data);
    // The read below asks for the full TALK_SPEECH_BYTES, so a smaller buffer is refused.
    if (!data || capacity < (uint32_t)TALK_SPEECH_BYTES) {
        (void)NimbraVfs_Close(file);
        return;
    }
    memset(data, 0, TALK_SPEECH_BYTES);
    size_t got = 0;
    // A short read ends at the file's end: what was read counts.
    (void)NimbraVfs_Read(file, data, TALK_SPEECH_BYTES, &got);
    // After a read error nothing counts as read, and a length of 0 starts no sound.
    if (NimbraVfs_HasError(file) || got > (size_t)TALK_SPEECH_BYTES) got = 0;
    (void)NimbraVfs_Close(file);
    int64_t length = (int64_t)got;
    uint32_t rate = 0;
    // Works on the buffer in place and may change the length. -1 means a format it cannot use, and
    // 1 means the playback rate has to be set as well.
    int32_t converted = VekVocCompat_PrepareOzmel(data, &length, &rate);
    if (converted == -1) {
        VekDiagnostics_Log(1, "[talk-voice] unsupported VOC format in %s\n", path);
        return;
    }
    // A length outside the buffer is replaced by the number of bytes read.
    if (length < 0 || length > TALK_SPEECH_BYTES) length = (int64_t)got;
    talk_speech_sound->data_size = (int32_t)length;
    talk_speech_pos = (int32_t)length;
    // A file longer than the buffer is cut there: nothing is appended afterwards.
    talk_speech_streaming = 0;
    if (length > 0) {
        (void)xsound_Start_Speech(talk_speech_sound);
        // Both parameters are set after the start, since they apply to a playing sound. Priority
        // 100 is higher than the 4 given by soundext_Play_Speech.
        if (converted == 1) soundext_Set_Sound_Param(talk_speech_sound, 0x777, (int32_t)rate);
        soundext_Set_Sound_Param(talk_speech_sound, 0x500, 100);
    }
}

RavikHandle talk_Alloc_Speech_Sound(void)
{
    RavikHandle data = xmemhdl_Alloc_Clear_Handle(TALK_SPEECH_BYTES, 0);
    if (!data) return 0;
    RavikSound* sound = xsound_Alloc_Sound(data, 0, 0);
    if (!sound) {
        // Without a record nothing else would own the buffer, so it is given back here.
        xmemhdl_Free_Handle(data);
        return 0;
    }
    sound->type = RAVIK_SOUND_TYPE_VOIC;
    sound->speech_word = 1;
    sound->flags |= RAVIK_SOUND_DISCARD_DATA;
    xsound_Set_Sound_User_Function(sound, talk_Speech_User_Func);
    talk_speech_sound = sound;
    talk_speech_streaming = 0;
    talk_speech_pos = 0;
    return data;
}

void talk_Free_Speech_Sound(void)
{
    // Only forgets the record; neither it nor its buffer is freed here.
    talk_speech_sound = nullptr;
    talk_speech_streaming = 0;
    talk_speech_pos = 0;
}

// The sound is never filled from the stream engines (engine 0 holds the film streams):
// a voice file ends at what was read when it started.
void talk_Speech_User_Func(RavikSound* sound, int32_t frame)
{
    (void)sound;
    (void)frame;
    talk_speech_streaming = 0;
}

void talk_Set_Voice_Species_Mission(void)
{
    int16_t b = pilot_record.tour_battle;
    int16_t n = b >= 0 && b < VEK_PILOT_BATTLES ? pilot_record.battle_mission[b] : 0;
    talk_voice_mission = (int16_t)(n + 1);
    talk_voice_species = (int16_t)(b + 1);
    // Before a mission the voice speaks of the next one: with 2 stored, mission 3.
    if (!post_mission()) return;
    bool success = shipext_Is_Mission_Success();
    if (success) talk_voice_mission = n;
    // The two speakers judge by different things: 'o' by the mission as a whole, 'p' by goal 1
    // alone. Either one turns the mood from 'd' to 'h'.
    if (talk_voice_officer == 'o' && !success) talk_voice_mood = 'h';
    if (talk_voice_officer == 'p' && !goal_set(1)) talk_voice_mood = 'h';
}

// ---- Building the room ----

void talk_Talk(VekShellHead* head)
{
    // Has to come before the film is loaded, because film_callback fills in the face actors during
    // the load.
    reset_room();
    TalkScene scene{};
    if (!talk_Scene(shellext_Get_Cur_Scene(), &scene)) scene = kScenes[0];
    // Mode and background are set before the film is loaded, as film_callback reads both to
    // recognise the actors.
    talk_mode = scene.mode;
    talk_voice_mood = scene.mood;
    talk_voice_officer = scene.speaker;
    s_background = scene.background;
    s_exit = scene.exit;
    RavikResFile* resource = shellext_Open_Empire_Resource("talk.rxa");
    RavikRect screen;
    xrect_Set_Rect(&screen, 0, 0, 320, 200);
    if (resource) talk_film = xfilm_Res_Callback_Film(scene.film, &screen, 0, 0, 0, film_callback);
    if (!resource || !talk_film) {
        VekDiagnostics_Log(0, "[BRIEF] the talk room is missing %s\n", resource ? scene.film : "talk.rxa");
        if (resource) xres_Close_Resource(resource);
        xerror_Set_Ravik_Error(RAVIK_ERR_RESOURCE);
        return;
    }
    VekSnapshotBuilder_SetActiveFilm("TALK", scene.film);
    xfilm_Set_Film_Def_Palette(talk_film, head ? head->palette : nullptr);
    parent = xinput_Alloc_Input(nullptr, &screen, 0, 0);
    RavikRect r;
    xrect_Set_Rect(&r, 122, (int16_t)(106 - 10 * TALK_PAGE_LINES), 318, 116);
    answer = parent ? xinput_Alloc_Input(parent, &r, 0, 0) : nullptr;
    // A provisional frame; talk_Set_Talk_To_Text fits it to the labels.
    xrect_Set_Rect(&r, 122, 135, 318, 195);
    talk_input = parent ? xinput_Alloc_Input(parent, &r, 0, 0) : nullptr;
    if (!answer || !talk_input) {
        VekDiagnostics_Log(0, "[BRIEF] the talk room could not be built\n");
        xres_Close_Resource(resource);
        xerror_Set_Ravik_Error(RAVIK_ERR_RESOURCE);
        return;
    }
    answer->id = 0;
    answer->mode = RAVIK_INPUT_MODE_HOVER;
    xinpattr_Refreshable_Input(answer);
    xinpattr_Set_Input_Update_Function(answer, talk_iupdate_Answer);
    xinpattr_Set_Input_User_Function(answer, talk_iuser_Answer);
    xinpattr_Set_Input_Draw_Function(answer, talk_idraw_Answer);
    talk_input->id = 0;
    talk_input->mode = RAVIK_INPUT_MODE_HOVER;
    xinpattr_Refreshable_Input(talk_input);
    xinpattr_Set_Input_Update_Function(talk_input, talk_iupdate_Talk);
    xinpattr_Set_Input_User_Function(talk_input, talk_iuser_Talk);
    xinpattr_Set_Input_Draw_Function(talk_input, talk_idraw_Talk);
    (void)player_Init_Brief_For_Talk();
    talk_Set_Talk_To_Text();
    officer_mood = 0;
    if (talk_mode >= 2) {
        // After a mission this point lies on the report: with three counted entries the list
        // starts at 155, and 27 pixels down is entry 2. Before a mission, the other branch lands 7
        // pixels below the top, on the first question.
        xio_Set_Mouse_Position(260, 182);
    } else {
        xio_Set_Mouse_Position(260, (int16_t)(192 - 10 * num_talk_questions));
    }
    xview_Set_View_Update_Function(talk_end_View);
    xviewadd_Clear_View();
    xview_Disable_All_View_Erase();
    // Runs after the list is built: it may turn mood 'd' into 'h', and with that mood the list
    // would have started the page timer for the report.
    talk_Set_Voice_Species_Mission();
    (void)talk_Alloc_Speech_Sound();
    VekTalk_RunView(resource);
}

// ---- Handlers ----

int16_t talk_iupdate_Talk(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t flag, int16_t b1,
                          int16_t b2, int16_t x, int16_t y)
{
    (void)input;
    (void)frame;
    (void)clip;
    (void)x;
    if (flag != 0 || !s_list_shown) return 0;
    s_list_hovered = true;
    // The second button wins when both report something. Codes below 3 are hovering or holding; 3
    // is the release that acts.
    int16_t code = b2 ? b2 : b1;
    if (code < 3) {
        // Rows are ten pixels high: y = 27 is entry 2. Below the leave entry the result is -1.
        int16_t entry = (y >= 0 && y < 10 * (num_talk_questions + 1)) ? (int16_t)(y / 10) : (int16_t)-1;
        if (entry != active_talk_question) {
            active_talk_question = entry;
            redraw_inputs();
            if (code != 0) s_list_pressed = true;
        }
    } else if (active_talk_question >= 0) {
        // Releasing on the entry that is already open counts as a click on its answer, so it turns
        // the page instead of starting over. The leave entry is excluded.
        if (active_talk_question == cur_talk_question && talk_win_id[active_talk_question] != TALK_LEAVE_ID) {
            s_answer_back = b2 == 3;
            if (answer) xinpattr_Selected_Input(answer);
        } else if (talk_input) {
            xinpattr_Selected_Input(talk_input);
        }
        s_list_pressed = false;
        redraw_inputs();
    }
    return 1;
}

void talk_Choose_Entry(int16_t entry, int32_t frame)
{
    if (entry < 0 || entry > num_talk_questions) return;
    if (talk_win_id[entry] == TALK_LEAVE_ID) {
        xerror_Set_Ravik_Exit(s_exit);
        return;
    }
    cur_talk_question = entry;
    // The voice number is the position in the list, not the slot, so hidden questions shift it.
    talk_voice_question = (int16_t)(entry + 1);
    talk_Start_Speech_Stream();
    if (voice_on() && !(talk_voice_mood == 'd' && last_counted(entry))) {
        // The same limit as in grow_timer, counted from the current frame.
        talk_paragraph_timer = frame > TALK_NEVER - TALK_PAGE_TICKS ? TALK_NEVER : frame + TALK_PAGE_TICKS;
    } else {
        talk_paragraph_timer = TALK_NEVER;
    }
    talk_Set_Talk_Paragraph();
    redraw_inputs();
}

void talk_iuser_Talk(RavikInput* input, int32_t frame)
{
    if (frame == 0) {
        shade_Build_Shaded_Palette();
        // The list is neither drawn nor open to the mouse before the shade palette exists.
        s_list_shown = true;
        redraw_inputs();
    }
    if (xinpattr_Get_Input_Selected(input)) talk_Choose_Entry(active_talk_question, frame);
    // No list update since the last call means the mouse is elsewhere, so the highlight goes out.
    if (!s_list_hovered) {
        if (active_talk_question != -1) {
            active_talk_question = -1;
            redraw_inputs();
        }
    }
    s_list_hovered = false;
}

void talk_idraw_Talk(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t draw)
{
    (void)input;
    (void)clip;
    if (!draw || !s_list_shown) return;
    shade_Draw_Talk_Shade_Rect(frame);
    xfont_Enable_FontID_Shadow(0);
    char label[TALK_LINE_SIZE];
    for (int16_t i = 0; i <= num_talk_questions; i++) {
        talk_Get_Talk_Question(label, i);
        int16_t colour = 24;
        // The entry under the mouse takes precedence over the open one in choosing the colour.
        if (i == active_talk_question) {
            colour = s_list_pressed ? 14 : 28;
        } else if (i == cur_talk_question) {
            colour = 9;
        }
        (void)xfont_Print_Clipped_Text(label, (int16_t)(frame->left + 3), (int16_t)(frame->top + 10 * i + 2), 0,
                                       colour);
    }
}

int16_t talk_iupdate_Answer(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t flag, int16_t b1,
                            int16_t b2, int16_t x, int16_t y)
{
    (void)frame;
    (void)clip;
    (void)x;
    (void)y;
    // Without an open answer the area lets the mouse event pass.
    if (flag != 0 || cur_talk_question < 0) return 0;
    if (b1 == 1 || b2 == 1) {
        s_answer_pressed = true;
        xinpattr_Refresh_Input(input);
    } else if (b1 == 3 || b2 == 3) {
        s_answer_pressed = false;
        s_answer_back = b2 == 3;
        xinpattr_Selected_Input(input);
    }
    return 1;
}

void talk_Click_Answer(bool back, int32_t frame)
{
    (void)frame;
    if (cur_talk_paragraph < 0) return;
    if (back) {
        if (cur_talk_paragraph > 0) {
            cur_talk_paragraph--;
            // Going back also stops the automatic turning, so the page stays until the player
            // moves on. On the first page a back click does nothing.
            talk_paragraph_timer = TALK_NEVER;
            redraw_inputs();
        }
        return;
    }
    // Turning by hand puts the next automatic turn off by one page time. It comes before
    // next_page, which may close the answer and set the timer to TALK_NEVER.
    talk_paragraph_timer = grow_timer(talk_paragraph_timer);
    next_page();
}

void talk_iuser_Answer(RavikInput* input, int32_t frame)
{
    // Turns the page when its time is over; a click in the same call is handled after that, on the
    // new page.
    if (cur_talk_paragraph >= 0 && talk_paragraph_timer < frame) {
        talk_paragraph_timer = grow_timer(talk_paragraph_timer);
        next_page();
    }
    if (xinpattr_Get_Input_Selected(input)) {
        talk_Click_Answer(s_answer_back, frame);
        s_answer_back = false;
    }
}

void talk_idraw_Answer(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t draw)
{
    (void)input;
    (void)clip;
    if (!draw || cur_talk_paragraph < 0) return;
    xfont_Enable_FontID_Shadow(0);
    char line[TALK_LINE_SIZE];
    int16_t colour = s_answer_pressed ? 1 : 9;
    for (int16_t i = 0; i < TALK_PAGE_LINES; i++) {
        // Lines are numbered over the whole answer, so page 2 starts at 2 * TALK_PAGE_LINES. The
        // fetch also sets center_line for the choice below.
        talk_Get_Talk_Paragraph(line, (int16_t)(cur_talk_paragraph * TALK_PAGE_LINES + i));
        int16_t top = (int16_t)(frame->top + 10 * i);
        if (center_line) {
            RavikRect band;
            xrect_Set_Rect(&band, frame->left, top, frame->right, (int16_t)(top + 10));
            (void)xfont_Print_Centered_Text(line, &band, 0, colour);
        } else {
            (void)xfont_Print_Clipped_Text(line, frame->left, top, 0, colour);
        }
    }
    char fmt[TALK_LINE_SIZE * 2], pages[TALK_LINE_SIZE];
    snprintf(fmt, sizeof(fmt), "%s %s", textext_Get_Text(120), "");
    char tail[TEXTEXT_TEXT_MAX];
    copy_cut(tail, sizeof(tail), textext_Get_Text(165));
    // Pages are shown from 1: the second of five reads as 2 and 5.
    int32_t v[2] = {cur_talk_paragraph + 1, num_talk_paragraphs};
    VekText_Format_Ints(pages, sizeof(pages), tail, v, 2);
    char all[TALK_LINE_SIZE * 3];
    snprintf(all, sizeof(all), "%s%s", fmt, pages);
    (void)xfont_Print_Clipped_Text(all, (int16_t)(frame->right - 84), (int16_t)(frame->top + 100), 0, colour);
}

void talk_user_Talk_Eyes(RavikActor* face, int32_t frame)
{
    int16_t mood = officer_mood >= 0 && officer_mood <= 4 ? officer_mood : 0;
    bool officer = face->id == 0;
    int16_t& counter = face->user_word1;
    int16_t shown;
    // Above 0 the counter is the time left with open eyes; from 0 down the blink is shown.
    if (frame == 0 || counter < 1) {
        shown = officer ? kOfficerBlink[mood] : kPriestBlink[mood];
        // The blink lasts for counts 0 to -2 for the officer, three calls, and 0 to -3 for the
        // other speaker, four calls.
        if (counter == (officer ? -2 : -3)) {
            // The mask leaves 0-31 or 64-95 calls until the next blink.
            counter = (int16_t)(rand() & 0x5f);
        } else {
            counter--;
        }
    } else {
        counter--;
        shown = officer ? kOfficerEye[mood] : kPriestEye[mood];
    }
    // A state the actor has no frame for is skipped, and the face keeps the one it has.
    if (shown < face->frame_count) xactor_Set_Actor_State(face, shown, 0);
    if (officer && mouth_actor && kOfficerMouth[mood] < mouth_actor->frame_count)
        xactor_Set_Actor_State(mouth_actor, kOfficerMouth[mood], 0);
}

void talk_end_View(uint32_t frame)
{
    // The cursor is checked on the first frame only.
    if (frame == 0 && !xcursor_Is_Cursor_Visible()) xcursor_Show_Cursor();
}

RavikInput* talk_List_Input(void) { return talk_input; }
RavikInput* talk_Answer_Input(void) { return answer; }

void talk_Reset(void)
{
    // Clears pointers and values only; a view that is still running keeps its film and inputs.
    reset_room();
    talk_mode = 0;
    num_talk_questions = 0;
    cur_talk_question = active_talk_question = cur_talk_paragraph = -1;
    num_talk_paragraphs = 0;
    center_line = officer_mood = 0;
    talk_paragraph_timer = TALK_NEVER;
    talk_voice_mood = 'b';
    talk_voice_officer = 'o';
    talk_voice_mission = talk_voice_species = 1;
    talk_Free_Speech_Sound();
    s_exit = 180;
}
