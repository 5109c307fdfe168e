// The goals room: the mission's goal records and every taking-part flight group's goal
// bytes as sentences, by goal set and status, with the counts the officer's mission
// report reads.
#include "game/cockpit/inflight_goals.h"

#include "game/cockpit/feinput.h"
#include "game/cockpit/festring.h"
#include "game/cockpit/inflight_rooms.h"
#include "game/flight/score.h"
#include "game/flight/sys2.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_strings.h"
#include "game/flight/vek_world.h"
#include "game/render/rtsvga2.h"
#include "game/vek_game_shell.h"
#include "game/vek_game_vek98.h"

#include <cstring>

int32_t goalsCount[VEK_GOAL_SETS];
int32_t goalsCompletedCount[VEK_GOAL_SETS];
int32_t goalsHiddenBonusCount;

// Runs before every walk of the goals in draw_list, so that redrawing does not add to the old
// counts.
void VekInflightGoals_Reset(void)
{
    memset(goalsCount, 0, sizeof(goalsCount));
    memset(goalsCompletedCount, 0, sizeof(goalsCompletedCount));
    goalsHiddenBonusCount = 0;
}

namespace {

// Sets the order in which the status groups are listed; goalstatuscolor runs parallel to it,
// giving 74 to failed, 78 to pending and 82 to met goals.
const uint16_t goalstatusorder[3] = {SCORE_FAILED, SCORE_PENDING, SCORE_MET};
const uint8_t goalstatuscolor[3] = {74, 78, 82};
const char condstr0[] = "---";

// Entries of each text run: the cells up to the next run.
enum : uint16_t {
    kPercentTexts = 16,
    kConditionTexts = 21,
    kVerbTexts = 20,
    kOperatorTexts = 2,
    kTitleTexts = 9,
    kSkillTexts = 6,
    kAiTexts = 30,
    kSideTexts = 3,
    kFamilyTexts = 7,
    kGenusTexts = 16,
    kBuoyFirst = 70,
    kBuoyTexts = 15,
};

// 5 for the conditions whose verb takes the other tense.
uint8_t tense_of(uint16_t condition)
{
    // The 5 is an offset into the verb texts, added to the status and to the plural offset of 0 or
    // 10 in goals_outputgoal.
    return condition == 1 || condition == 7 || condition == 9 || condition == 12 ? 5 : 0;
}

const char* text_at(const char* const* run, uint16_t index, uint16_t count)
{
    // A missing table, an index past its run or a null entry all give "---", so callers may pass
    // unchecked mission values.
    if (!run || index >= count || !run[index]) return condstr0;
    return run[index];
}
const char* single(const char* text) { return text ? text : ""; }

uint16_t groups(void)
{
    const uint16_t n = mission_file_header.group_count;
    // Limits the count to the size used for the group arrays, whatever the mission header holds.
    return n > VEK_FLIGHT_GROUPS ? (uint16_t)VEK_FLIGHT_GROUPS : n;
}

// Kind-4 missions show failed and pending bonus goals only once completed.
uint8_t s_show_all_bonus = 1;

struct Area {
    int16_t top, bottom;
};
Area area(void)
{
    return VekInflightRooms_LargeMode() ? Area{44, 444} : Area{19, 182};
}

// ---- Sentence writing with wrap at the screen width less 11 ----
int16_t s_height;      // extra height of the sentence so far
bool s_line_start;     // nothing written on the current line yet

// Writes one word, moving to a new line first if it would pass the right limit. On a 640-pixel
// screen, a word ending beyond x = 629 starts again at x = 6, and s_height grows by one line.
void put_word(const char* word)
{
    const int32_t w = sys2_calclength(word);
    if (festring_state.cursor_x + w > (int32_t)screenXRes - 11) {
        outchar(10);
        festring_state.cursor_x = 6;
        s_height = (int16_t)(s_height + fontheight);
        s_line_start = true;
    }
    festring_outstring(word);
    s_line_start = false;
}

// A text word by word (each word with the spaces after it), so that a sentence wraps
// between words.
void put(const char* text)
{
    if (!text) return;
    char word[64];
    size_t n = 0;
    for (const char* p = text; *p; ++p) {
        word[n++] = *p;
        // A word ends at the last of a run of spaces, so "a  b" is split into "a  " and "b".
        const bool ends = p[0] == ' ' && p[1] != ' ';
        // A word that fills the buffer is written in pieces of 63 characters.
        if (ends || n == sizeof word - 1) {
            word[n] = 0;
            put_word(word);
            n = 0;
        }
    }
    if (n > 0) {
        word[n] = 0;
        put_word(word);
    }
}

void put_char(char c)
{
    const char t[2] = {c, 0};
    put(t);
}

void put_space(void)
{
    if (!s_line_start) put(" ");
}

// The craft type is checked as an unsigned byte before it indexes speciesconvert; one out of range
// gives species 0.
uint8_t species_of_group(uint16_t g) { return (uint8_t)fg_array[g].craft_type < VEK_CRAFT_TYPES ? speciesconvert[(uint8_t)fg_array[g].craft_type] : 0; }
uint8_t craft_count(uint16_t g) { return fgstatus[g].tally[VEK_TALLY_TO_CREATE]; }
uint8_t inspected_count(uint16_t g) { return fgstatus[g].tally[VEK_TALLY_INSPECTED]; }
bool identified(uint16_t g) { return fgstatus[g].special_tally[VEK_TALLY_INSPECTED] != 0; }

// The group's name, a space and the member digit ('?' while not identified).
void member_name(uint16_t g)
{
    (void)goals_outputspeciesname(species_of_group(g), 0);
    // Twelve bytes are copied and a terminator is added, so the stored name need not end in a NUL.
    char name[13];
    memcpy(name, fg_array[g].name, 12);
    name[12] = 0;
    put(name);
    put(" ");
    // special_craft counts from 0, so 0 is shown as '1'.
    put_char(identified(g) ? (char)('1' + (uint8_t)fg_array[g].special_craft) : '?');
}

void group_name(uint16_t g)
{
    char name[13];
    memcpy(name, fg_array[g].name, 12);
    name[12] = 0;
    put(name);
}

// Valid for sides 2 to 5 as goals_outputgoal calls it, which checks the range first. A leading '1'
// in the stored name is dropped, and out holds up to 12 characters and the NUL.
const char* side_name(uint16_t side, char out[13])
{
    const char* n = mission_file_header.body.side_names[side - 2];
    size_t len = strnlen(n, 12);
    if (len > 0 && n[0] == '1') {
        ++n;
        --len;
    }
    memcpy(out, n, len);
    out[len] = 0;
    return out;
}

// One goal line group: title before the first goal, then the goals.
struct GroupWriter {
    uint16_t set;
    uint16_t group;  // index into goalstatusorder
    bool titled;
    void title(void)
    {
        // The title waits for the first goal that is really shown, so an empty group leaves no
        // heading.
        if (titled) return;
        titled = true;
        const int16_t y = festring_state.cursor_y;
        festring_setcursor(0, y);
        outchar(10);
        festring_setcursor(0, y);
        festring_settextcolor(70);
        // The titles run by set, then status: set 1 with the met group reads entry 1 * 3 + 2 = 5.
        festring_outstringcenter(text_at(goaltitlestrings, (uint16_t)(set * 3 + group), kTitleTexts));
        // Centred text does not end its line, so the cursor is moved down by hand.
        festring_setcursor(0, (int16_t)(y + fontheight));
    }
};

void count_shown(uint16_t set, uint16_t status)
{
    ++goalsCount[set];
    if (status == SCORE_MET) ++goalsCompletedCount[set];
}

// Whether a bonus goal of this status is hidden (counted once per goal, at the failed
// and pending groups' walk where it would otherwise show).
bool hidden(uint16_t set, uint16_t status)
{
    return set == 2 && !s_show_all_bonus && (status == SCORE_FAILED || status == SCORE_PENDING);
}

// Writes the conditions of one mission goal that have the status of the current group. It is
// called three times per set, once for each status, and recomputes the status each time.
void mission_goal(uint16_t set, GroupWriter* w)
{
    const VekMissionGoal* goal = &cut[set];
    const uint16_t want = goalstatusorder[w->group];
    // One above the colour used for flight group goals: 75, 79 or 83.
    const uint8_t colour = (uint8_t)(goalstatuscolor[w->group] + 1);
    bool shown[2];
    uint16_t status[2];
    // Under rule 1 both conditions show the set's overall status; otherwise each condition is
    // checked by itself.
    const bool either = goal->rule == 1;
    for (int32_t i = 0; i < 2; ++i) {
        const VekCondition* c = &goal->condition[i];
        // Codes 0 and 10 produce no line here, nor in group_goals.
        shown[i] = c->code != 0 && c->code != 10;
        status[i] = either ? mission.global_goal[set]
                           : score_checkcondition(c->code, c->group_kind, c->group_value, c->amount, 0);
    }
    for (int32_t i = 0; i < 2; ++i) {
        const bool nine = either ? (goal->condition[0].code == 9 || goal->condition[1].code == 9)
                                 : goal->condition[i].code == 9;
        // A met goal with condition 9 is listed as pending until the set's state is 1. Under rule
        // 1, a 9 in either condition does this to both.
        if (nine && status[i] == SCORE_MET && mission.goal_set_state[set] != 1) status[i] = SCORE_PENDING;
    }
    bool wrote_first = false;
    for (int32_t i = 0; i < 2; ++i) {
        if (!shown[i]) continue;
        if (hidden(set, status[i])) {
            // Counted only in the walk of its own status, so the three walks count it once.
            if (status[i] == want) ++goalsHiddenBonusCount;
            continue;
        }
        if (status[i] != want) continue;
        w->title();
        // The operator line stands between two written conditions, so it is left out if the first
        // was not shown.
        if (either && i == 1 && wrote_first) {
            const int16_t y = festring_state.cursor_y;
            festring_setcursor(0, y);
            outchar(10);
            festring_setcursor(0, y);
            festring_settextcolor(67);
            festring_outstringcenter(text_at(goaloperatorstrings, goal->rule, kOperatorTexts));
            festring_setcursor(0, (int16_t)(y + fontheight));
        }
        festring_setcursor(6, festring_state.cursor_y);
        festring_settextcolor(colour);
        const VekCondition* c = &goal->condition[i];
        (void)goals_outputgoal(c->group_value, c->code, c->group_kind, want, c->amount);
        count_shown(set, want);
        wrote_first = true;
    }
}

// Writes the goals that flight groups carry for this set, limited to those with the current
// status. Each group has at most one goal per set.
void group_goals(uint16_t set, GroupWriter* w)
{
    const uint16_t want = goalstatusorder[w->group];
    const uint8_t colour = goalstatuscolor[w->group];
    const uint16_t n = groups();
    for (uint16_t g = 0; g < n; ++g) {
        if (!score_grouppresent(g)) continue;
        const EFGStruct* f = &fg_array[g];
        const uint8_t code = set == 0 ? f->goal_primary_code : set == 1 ? f->goal_secondary_code : f->goal_bonus_code;
        const uint8_t amount = set == 0 ? f->goal_primary_amount
                                        : set == 1 ? f->goal_secondary_amount : f->goal_bonus_amount;
        if (code == 0 || code == 10) continue;
        uint16_t status = fgstatus[g].goal_state[set];
        // A bonus goal with negative points is listed under status 0, whatever the stored goal
        // state says.
        if (set == 2 && f->bonus_points < 0) status = 0;
        // Condition 9 counts as met only once the inspected count equals the craft count, or the
        // set's state is 1.
        if (code == 9 && status == SCORE_MET && craft_count(g) != inspected_count(g) &&
            mission.goal_set_state[set] != 1)
            status = SCORE_PENDING;
        if (hidden(set, status)) {
            if (status == want) ++goalsHiddenBonusCount;
            continue;
        }
        if (status != want) continue;
        w->title();
        festring_setcursor(6, festring_state.cursor_y);
        // Amounts below 5 are translated through percentcon. Others become 0xFF, which lies past
        // the amount texts and so prints as "---" where an amount is written.
        festring_settextcolor(colour);
        (void)goals_outputgoal(g, code, 1, want, amount < 5 ? percentcon[amount] : 0xFF);
        count_shown(set, want);
    }
}

// The caller must have called VekInflightRooms_BeginDraw; the matching end is at the bottom of
// this function. Goals are listed by set, then by status, with mission goals ahead of group goals.
void draw_list(VekGoalsRoomState* st)
{
    const Area a = area();
    festring_settextcolor(78);
    VekInflightGoals_Reset();
    // scroll is the y of the first line and may lie above the window, or even below 0, once the
    // list is scrolled.
    festring_setcursor(0, st->scroll);
    for (uint16_t set = 0; set < VEK_GOAL_SETS; ++set) {
        for (uint16_t group = 0; group < 3; ++group) {
            GroupWriter w{set, group, false};
            mission_goal(set, &w);
            group_goals(set, &w);
        }
    }
    // The full length of the list, including lines outside the window; the input step uses it as
    // the scroll limit.
    st->height = (int16_t)(festring_state.cursor_y - st->scroll);
    // Empty lines cover what remains below the list, so that text from an earlier scroll position
    // does not stay there.
    while (festring_state.cursor_y < a.bottom) {
        festring_setcursor(0, festring_state.cursor_y);
        const int16_t before = festring_state.cursor_y;
        outchar(10);
        // Stops the loop if the line break no longer moves the cursor down.
        if (festring_state.cursor_y <= before) break;
    }
    st->redraw = 0;
    VekInflightRooms_EndDraw();
}

// Draws the leave hint centred in the strip below the list. On a 480-line screen with font height
// 21, y is 444 + (480 - 444 - 21) / 2 = 451. It changes the window and the background, which the
// caller must set again.
void escape_line(void)
{
    const Area a = area();
    const char* text = single(goalescapestr);
    const int16_t w = (int16_t)(sys2_calclength(text) + fontheight);
    const int16_t x = (int16_t)(((int32_t)screenXRes - w) / 2);
    const int16_t y = (int16_t)(a.bottom + ((int32_t)screenYRes - a.bottom - fontheight) / 2);
    festring_setbound(x, y, (int16_t)(x + w), (int16_t)(y + fontheight));
    festring_setbackcolor(64);
    clearwindow();
    festring_setdropcolor(65);
    festring_settextcolor(78);
    festring_setcursor(x, y);
    festring_outstringcenter(text);
    festring_setdropcolor(64);
}

}  // namespace

// Writes a species name followed by an 's' or a space, and returns the height added by line wraps,
// which is 0 if it stayed on one line.
int16_t goals_outputspeciesname(uint16_t species, uint16_t plural)
{
    const int16_t before = s_height;
    const char* name = condstr0;
    if (species < VEK_SPECIES_COUNT && species_table[species].spec < VEK_SPEC_COUNT) {
        const char* n = spec_name_ptrs[species_table[species].spec];
        // Numbers not covered by the species table are looked up as buoys, 70 to 84; anything else
        // prints "---".
        if (n) name = n;
    } else if (species >= kBuoyFirst && species < kBuoyFirst + kBuoyTexts && buoystr) {
        name = buoystr[species - kBuoyFirst] ? buoystr[species - kBuoyFirst] : condstr0;
    }
    char word[48];
    // Two bytes are kept back for the ending and the NUL, so a name is cut at 46 characters.
    const size_t len = strnlen(name, sizeof word - 2);
    memcpy(word, name, len);
    word[len] = plural ? 's' : ' ';
    word[len + 1] = 0;
    put(word);
    return (int16_t)(s_height - before);
}

// Builds a sentence from subject, verb and condition, and returns its height with wraps included.
// The meaning of who depends on kind: a group index for 1, a group tag for 8, and a table index or
// side number for most others.
int16_t goals_outputgoal(uint16_t who, uint16_t condition, uint16_t kind, uint16_t status, uint16_t amount)
{
    s_height = 0;
    s_line_start = false;
    // Amounts 4, 9 and 14 take a singular verb and the rest a plural one. Kinds 1 and 8 replace
    // this choice below.
    const uint16_t plural_amount = amount >= 15 || !(amount == 4 || amount == 9 || amount == 14) ? 10 : 0;
    uint16_t plural = plural_amount;
    const char* amount_text = text_at(percentstrings, amount, kPercentTexts);
    if (kind == 1) {
        const uint16_t g = who;
        if (g >= groups()) {
            put(condstr0);
        } else if (amount == 6) {
            member_name(g);
            plural = 0;
        } else if (amount == 7) {
            put(single(goal_allbut_string));
            member_name(g);
            // A group of fewer than two craft is named directly, without an amount.
            plural = 10;
        } else if (craft_count(g) < 2) {
            (void)goals_outputspeciesname(species_of_group(g), 0);
            group_name(g);
            plural = 0;
        } else {
            put(amount_text);
            put(single(goal_of_string));
            (void)goals_outputspeciesname(species_of_group(g), 0);
            put(single(goal_group_string));
            group_name(g);
            plural = amount == 5 || amount == 8 ? 10 : 0;
        }
    } else if (kind == 8) {
        put(amount_text);
        put(single(goal_of_string));
        put(single(goalallfgstring));
        put(" ");
        const uint16_t n = groups();
        uint16_t members[VEK_FLIGHT_GROUPS];
        uint16_t count = 0;
        // The members are collected first because the joining text depends on the count: the last
        // of several follows the "and" text, the ones between follow the comma text.
        for (uint16_t g = 0; g < n; ++g)
            if (fg_array[g].group_tag == who) members[count++] = g;
        // One matching group takes a singular verb, unless it has two or more craft.
        plural = count == 1 ? 0 : 10;
        for (uint16_t i = 0; i < count; ++i) {
            const uint16_t g = members[i];
            if (i > 0) {
                if (i + 1 == count) {
                    put(" ");
                    put(single(goal_and_string));
                } else {
                    put(single(goal_comma_string));
                }
            }
            (void)goals_outputspeciesname(species_of_group(g), 0);
            if (craft_count(g) >= 2) {
                put(single(goal_group_string));
                plural = 10;
            }
            group_name(g);
        }
    } else {
        put(amount_text);
        put(single(goal_ofall_string));
        char side[13];
        switch (kind) {
        case 2:
            // The number is shifted by one, so 0 reads entry 1 of speciesconvert.
            if (who + 1u < VEK_CRAFT_TYPES) (void)goals_outputspeciesname(speciesconvert[who + 1], 1);
            else put(condstr0);
            break;
        case 3: put(who < 9 ? text_at(goalgenusstrings, genusconvert[who], kGenusTexts) : condstr0); break;
        case 4: put(who < 3 ? text_at(goalfamilystrings, familyconvert[who], kFamilyTexts) : condstr0); break;
        case 5:
            // Sides 0 and 1 have fixed texts; 2 to 5 take their name from the mission header,
            // followed by the third side text.
            if (who < 2) {
                put(text_at(goalsidestrings, who, kSideTexts));
            } else if (who < 6) {
                put(side_name(who, side));
                put(text_at(goalsidestrings, 2, kSideTexts));
            } else {
                put(condstr0);
            }
            break;
        case 6: put(text_at(goalaistrings, who, kAiTexts)); break;
        case 9: put(text_at(goalskillstrings, who, kSkillTexts)); break;
        case 11: put(single(goalallfgstring)); break;
        default: put(condstr0); break;
        }
    }
    put_space();
    if (condition < kConditionTexts) {
        // A plural subject with condition 9 reads entry 10 + status + 5, a singular one with
        // condition 2 entry 0 + status + 0.
        put(text_at(condverbstrings, (uint16_t)(plural + status + tense_of(condition)), kVerbTexts));
        put(text_at(condstrings, condition, kConditionTexts));
    } else {
        put(condstr0);
    }
    outchar(10);
    return (int16_t)(fontheight + s_height);
}

// Does one thing per call, like the damage room: set up, draw, or read input.
int32_t goals_missiongoalsroom(VekGoalsRoomState* st)
{
    const Area a = area();
    if (!st->started) {
        VekInflightRooms_BeginDraw();
        festring_setbound(0, a.top, (int16_t)screenXRes, a.bottom);
        // Must be set before the first draw_list, where hidden() reads it.
        s_show_all_bonus = mission.kind == 4 ? 0 : 1;
        festring_setlinewrap(0);
        festring_setautofill(1);
        festring_setfontsize(1);
        if (mission.end_state != 0) escape_line();
        festring_state.drop = 1;
        // Set again because escape_line may have moved the window to its own strip.
        festring_setbound(0, a.top, (int16_t)screenXRes, a.bottom);
        festring_setbackcolor(68);
        *st = VekGoalsRoomState{a.top, 0, 0, 1, 1, 0};
        // Only unlocks; the picture is presented by the first draw_list.
        if (VekGameShell_DisplayUsesDx5()) VekGameVek98_UnlockFlightSurface();
        return 0;
    }
    if (st->redraw) {
        VekInflightRooms_BeginDraw();
        draw_list(st);
        return 0;
    }
    VekInflightRooms_PollInput();
    const bool ended = mission.end_state != 0;
    int32_t scroll = st->scroll;
    bool scrolled = true;
    bool leaving = false;
    int32_t result = 0;
    switch (inputkey) {
    case 1: result = -1; leaving = true; break;
    case 2: result = 1; leaving = true; break;
    // Up raises scroll, which moves the list down and shows earlier lines.
    case 3: case '8': scroll += fontheight; break;
    case '9': scroll += 16 * fontheight; break;
    case 4: case '2': scroll -= fontheight; break;
    case '3': scroll -= 16 * fontheight; break;
    // These keys leave the room only when the mission has ended; during it they do nothing.
    case 13: case 32: leaving = ended; scrolled = false; break;
    case 27: case 'G': case 'Q': case 'g': case 'q': case 187: leaving = true; break;
    default: scrolled = false; break;
    }
    // After the mission's end, either of the two lowest buttons leaves too, on being pressed and
    // not on release.
    if (!leaving && ended && (inputbuttons & 3) != 0) leaving = true;
    if (leaving) {
        st->result = (uint16_t)result;
        st->done = 1;
        return result;
    }
    if (scrolled) {
        if (scroll > a.top) scroll = a.top;
        // The list can be scrolled until its end reaches the top of the window: with top 44 and
        // height 500, scroll stays between -456 and 44.
        if (scroll < a.top - st->height) scroll = a.top - st->height;
        st->scroll = (int16_t)scroll;
        st->redraw = 1;
    }
    return 0;
}
