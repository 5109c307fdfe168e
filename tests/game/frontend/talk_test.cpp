// The officer talk: question statuses and labels against the goal-set states, the
// question list with the report, answer lines with highlight and mood, the report's
// pages and rows, paging by the timer and by clicks, the voice paths and the speech
// started from a voice file of the frontend data.
#include "game/frontend/talk.h"

#include "game/cockpit/inflight_goals.h"
#include "game/flight/vek_world.h"
#include "game/frontend/campaign.h"
#include "game/frontend/foption.h"
#include "game/frontend/pilot.h"
#include "game/frontend/player.h"
#include "game/frontend/shellext.h"
#include "game/frontend/soundext.h"
#include "game/frontend/textext.h"
#include "game/frontend/rooms.h"
#include "game/frontend/support/briefing_data.h"
#include "game/frontend/support/film_rig.h"
#include "support/test_hooks.h"
#include "ravik/support/rxa_builder.h"
#include "ravik/support/sprite_builders.h"
#include "ravik/xinpattr.h"
#include "ravik/xinput.h"
#include "ravik/ravik_task.h"
#include "ravik/xerror.h"
#include "ravik/xmem.h"
#include "ravik/xsound.h"
#include <cstdio>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Stops and voice starts have no parameter code, so param is 0 for them; a voice start keeps its
// second argument in value.
struct SoundCall {
    std::string what;
    uintptr_t sound;
    int32_t param, value;
};
std::vector<SoundCall> s_calls;

int spy_start_voice(uintptr_t s, int32_t p)
{
    s_calls.push_back({"voice", s, 0, p});
    return 0;
}
int spy_stop(uintptr_t s)
{
    s_calls.push_back({"stop", s, 0, 0});
    return 0;
}
int spy_set_param(uintptr_t s, int32_t p, int32_t v)
{
    s_calls.push_back({"param", s, p, v});
    return 0;
}
int32_t zero32(void) { return 0; }
void* null_ptr(void) { return nullptr; }
int16_t id16(int16_t v) { return v; }
int zero(void) { return 0; }
int group_vol(int32_t, int32_t) { return 0; }
int start_other(uintptr_t, int32_t) { return 0; }
int fade(uintptr_t, int32_t, int32_t, int32_t) { return 0; }
void nothing(void) {}
bool success(void) { return true; }
// Entries are positional and must follow the member order of SoundextOps. Only voice starts, stops
// and parameter calls are recorded, so other sounds cannot upset the call counts.
const SoundextOps kSpy = {zero32,      null_ptr,  zero32,         id16, id16, id16,  zero,    zero, group_vol,
                          start_other, start_other, spy_start_voice, spy_stop, spy_set_param, fade, nothing, nothing,
                          success};

// Frontend texts: "t<n>" unless given here.
std::vector<uint8_t> texts(void)
{
    std::vector<std::string> t;
    for (int i = 0; i < 267; i++) t.push_back("t" + std::to_string(i));
    t[143] = "Report";
    t[144] = "Leave";
    t[145] = "/easy";
    // The digits 1 and 2 written in this template become the highlight bytes, while numbers filled
    // in for %d stay digits: 3 and 4 give B, byte 2, 3, byte 1, /4.
    t[148] = "B2%d1/%d";
    t[149] = " S%d";
    t[150] = "-";
    t[151] = "Won";
    t[152] = "Lost";
    t[153] = "Mention %s";
    t[154] = "Medal2!1";
    t[158] = "G0 done";
    t[159] = "G0 %s";
    t[164] = "none";
    t[165] = "%d of %d";
    t[166] = "Killed %d (%d)";
    t[167] = "Lost %d";
    t[168] = "Caught %d";
    t[216] = "L %d/%d %d%%";
    t[217] = "I %d/%d %d%%";
    t[218] = "W %d/%d %d%%";
    std::vector<std::string> ships;
    for (int i = 0; i < 90; i++) ships.push_back("s" + std::to_string(i));
    ships[3] = std::string(120, 'N');  // a name longer than a report line
    return RxaBuilder().add("TEXT", "vektext0", TextResource({t, {"c"}, ships})).build();
}

// Builds a Creative Voice File in memory: a 26-byte header, one sound block and a terminator.
// Version 0x0114 gets a type 9 block with the given rate; any other version gets the older type 1
// block, which ignores the rate argument.
std::vector<uint8_t> voc(uint16_t version, int samples, uint32_t rate = 11025)
{
    std::vector<uint8_t> b(26, 0);
    memcpy(b.data(), "Creative Voice File\x1a", 20);
    b[20] = 26;
    b[22] = (uint8_t)version;
    b[23] = (uint8_t)(version >> 8);
    // The header check is the inverted version plus 0x1234, cut to 16 bits: 0x0114 gives 0x111F,
    // stored low byte first.
    uint16_t check = (uint16_t)(~version + 0x1234);
    b[24] = (uint8_t)check;
    b[25] = (uint8_t)(check >> 8);
    if (version == 0x0114) {
        uint32_t n = (uint32_t)samples + 12;
        b.insert(b.end(), {9, (uint8_t)n, (uint8_t)(n >> 8), (uint8_t)(n >> 16)});
        b.insert(b.end(), {(uint8_t)rate, (uint8_t)(rate >> 8), (uint8_t)(rate >> 16), (uint8_t)(rate >> 24), 8, 1, 0,
                           0, 0, 0, 0, 0});
    } else {
        // The length counts the two bytes ahead of the samples. The first is a time constant,
        // 1000000 / (256 - 166) or about 11111 Hz; the second selects unpacked 8-bit data.
        uint32_t n = (uint32_t)samples + 2;
        b.insert(b.end(), {1, (uint8_t)n, (uint8_t)(n >> 8), (uint8_t)(n >> 16), 166, 0});
    }
    for (int i = 0; i < samples; i++) b.push_back((uint8_t)(128 + i % 7));
    b.push_back(0);
    return b;
}

// Fixture for the tests that need the talk's global state. Pilot, campaign, mission, goals and
// preferences are globals, so they are reset both before and after each test; otherwise one test
// could see the values another left behind.
class Talk : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(film.ok());
        VekPilot_Reset();
        VekCampaign_Reset();
        talk_Reset();
        memset(&mission, 0, sizeof mission);
        memset(&pstate, 0, sizeof pstate);
        VekInflightGoals_Reset();
        shellext_Default_Preferences();
        film.data("resource/vektext0.rxa", texts());
        textext_Reset();
        textext_Open_Text_Ext();
        player_Init_Display_Map();
        soundext_Set_Ops(&kSpy);
        xsound_Set_Sound_Action_Function(soundext_Action_Ozmel);
        s_calls.clear();
        shipext_Set_Mission_Name("m1");
    }
    void TearDown() override
    {
        talk_Reset();
        player_Free_Display_Map();
        textext_Close_Text_Ext();
        textext_Reset();
        xsound_Set_Sound_Action_Function(nullptr);
        soundext_Set_Ops(nullptr);
        VekPilot_Reset();
        VekCampaign_Reset();
        memset(&mission, 0, sizeof mission);
        memset(&pstate, 0, sizeof pstate);
        VekInflightGoals_Reset();
        shellext_Default_Preferences();
    }
    // Puts a text into a question slot, freeing the one held there before so that a test may
    // refill it. The size includes the terminating zero.
    void question(int16_t slot, const std::string& text)
    {
        if (brief.question[slot]) xmemhdl_Free_Handle(brief.question[slot]);
        brief.question[slot] = xmemhdl_Data_To_Handle(text.c_str(), (uint32_t)text.size() + 1);
    }
    // Reads one page of the current answer or report. The line index runs on across pages, so line
    // i of page p is p * TALK_PAGE_LINES + i, and rows past the text come back empty. The report
    // test checks center_line and officer_mood right after such a read, so keep that order.
    std::vector<std::string> page(int16_t p)
    {
        std::vector<std::string> out;
        char line[TALK_LINE_SIZE];
        for (int16_t i = 0; i < TALK_PAGE_LINES; i++) {
            talk_Get_Talk_Paragraph(line, (int16_t)(p * TALK_PAGE_LINES + i));
            out.push_back(line);
        }
        return out;
    }
    FilmRig film;
};

// A condition is a byte 4 or 5 followed by a parameter. In these cases byte 4 gives the parameter
// plus 1 and byte 5 the parameter plus 3, so 4,2 is status 3 and 5,1 is status 4. Without a
// condition the status is 1, and an empty text has 0. The flag picks the last pair when true, the
// first when false.
TEST(TalkText, QuestionStatusTakesTheLastOrTheFirstConditionPair)
{
    const struct {
        const char* text;
        int16_t last, first;
    } cases[] = {
        {"", 0, 0},
        {"Why?", 1, 1},
        {"\x04\x01Why?", 2, 2},
        {"\x05\x02Why?", 5, 5},
        {"\x04\x01Why\x05\x01?", 4, 2},
        {"\x05\x01Why\x04\x02?", 3, 4},
        {"\x04\x04Why?", 5, 5},
        {"Why?\x04", 1, 1},              // a condition byte without its parameter
        {"Why?\n\x05\x02answer", 1, 1},  // condition bytes count in the question line only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(talk_Question_Status(c.text, true), c.last);
        EXPECT_EQ(talk_Question_Status(c.text, false), c.first);
    }
    char label[TALK_LINE_SIZE];
    // The label is the question line alone: both condition pairs drop out, even the one inside the
    // word, and the answer is left off.
    talk_Question_Label(label, sizeof label, "\x04\x01Wh\x05\x02y?\nanswer");
    EXPECT_STREQ(label, "Why?");
}

// Status 1 is listed in every state. 2 and 3 need the first or the second goal set achieved, 4 and
// 5 need that same set not achieved, and 0 and 6 are never listed.
TEST(TalkText, StatusesAreListedByTheGoalSetStates)
{
    // Columns: first set achieved / second set achieved: (0,0), (1,0), (0,1), (1,1).
    const struct {
        int16_t status;
        bool listed[4];
    } cases[] = {
        {0, {false, false, false, false}}, {1, {true, true, true, true}},      {2, {false, true, false, true}},
        {3, {false, false, true, true}},   {4, {true, false, true, false}},    {5, {true, true, false, false}},
        {6, {false, false, false, false}},
    };
    for (const auto& c : cases) {
        for (int g = 0; g < 4; g++) {
            memset(&mission, 0, sizeof mission);
            // The low bit of g is the first set and the next bit the second, matching the columns:
            // g = 2 is (0,1).
            mission.goal_set_state[0] = (uint8_t)(g & 1);
            mission.goal_set_state[1] = (uint8_t)(g >> 1);
            EXPECT_EQ(talk_Status_Listed(c.status), c.listed[g]) << "status " << c.status << " goals " << g;
        }
    }
    memset(&mission, 0, sizeof mission);
    mission.goal_set_state[0] = 2;  // only 1 counts as achieved
    EXPECT_FALSE(talk_Status_Listed(2));
    EXPECT_TRUE(talk_Status_Listed(4));
}

TEST(TalkText, AnswerLinesCarryTheHighlightAndTheLastMoodUpToTheLine)
{
    const char* text = "Q\nfirst \x02hot\n\x03\x04still\x01 cool\nplain\x03\x02";
    EXPECT_EQ(talk_Answer_Line_Count(text), 3);
    const struct {
        int16_t n;
        const char* line;
        int16_t mood;
    } cases[] = {{0, "first \x02hot", 0}, {1, "\x02still\x01 cool", 3}, {2, "plain", 1}};
    for (const auto& c : cases) {
        char line[TALK_LINE_SIZE];
        int16_t mood = -9;
        EXPECT_TRUE(talk_Answer_Line(text, c.n, line, &mood));
        EXPECT_STREQ(line, c.line) << c.n;
        EXPECT_EQ(mood, c.mood) << c.n;
    }
    char line[TALK_LINE_SIZE];
    // Past the last line the call returns false and still empties the buffer; a null mood pointer
    // is accepted.
    EXPECT_FALSE(talk_Answer_Line(text, 3, line, nullptr));
    EXPECT_STREQ(line, "");
    EXPECT_EQ(talk_Answer_Line_Count("Q"), 0);
    EXPECT_EQ(talk_Answer_Line_Count("Q\n"), 0);
    EXPECT_EQ(talk_Answer_Line_Count("Q\na\n"), 1);
    EXPECT_EQ(talk_Answer_Line_Count("Q\n\nb"), 2);
    // A line longer than its buffer is cut.
    std::string long_text = "Q\n" + std::string(200, 'x');
    ASSERT_TRUE(talk_Answer_Line(long_text.c_str(), 0, line, nullptr));
    EXPECT_EQ(strlen(line), (size_t)TALK_LINE_SIZE - 1);
}

// A section page holds eight entries and a started page counts whole, so 9 entries take 2 pages.
// The percentage is cut, not rounded: 2 hits of 3 shots is 200 / 3 = 66. Zero shots must give 0
// instead of dividing.
TEST(TalkText, SectionPagesAndHitPercent)
{
    const int32_t entries[] = {0, 1, 8, 9, 16, 17};
    const int16_t pages[] = {0, 1, 1, 2, 2, 3};
    for (int i = 0; i < 6; i++) EXPECT_EQ(talk_Section_Pages(entries[i]), pages[i]) << entries[i];
    EXPECT_EQ(talk_Hit_Percent(0, 0), 0);
    EXPECT_EQ(talk_Hit_Percent(5, 0), 0);  // the shot counter wrapped
    EXPECT_EQ(talk_Hit_Percent(0, 7), 0);
    EXPECT_EQ(talk_Hit_Percent(2, 3), 66);
    EXPECT_EQ(talk_Hit_Percent(7, 7), 100);
}

// Each of the four scenes opens its own film of the talk container: with the film the
// room is built; an installation whose container lacks it ends the room with the
// resource error and a log line naming the film, whichever other films it holds.
TEST_F(Talk, EachSceneOpensItsOwnFilmAndAContainerWithoutItEndsTheRoom)
{
    const struct {
        int16_t scene;
        const char* film;
    } cases[] = {{182, "brf_off"}, {183, "brf_ss"}, {191, "dbrf_off"}, {192, "dbrf_ss"}};
    for (const auto& c : cases) {
        // The null entry stands for a container with every film. The cast gives both elements one
        // type, without which the list's type could not be deduced.
        for (const char* without : {(const char*)nullptr, c.film}) {
            SCOPED_TRACE(testing::Message() << c.scene << (without ? " without its film" : " with every film"));
            ASSERT_TRUE(BriefingData_WriteTalk(film.tmp.at("data"), without));
            film.scene(c.scene);
            VekTestLogCapture log;
            xerror_Clear_Ravik_Error();
            ASSERT_NE(VekTalk_Begin(&film.head), nullptr);
            EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_AGAIN) << "the set-up step";
            // With its film the talk's view runs above the room.
            EXPECT_EQ(ravik_task_depth(), without ? 1 : 2);
            const std::string line = std::string("[BRIEF] the talk room is missing ") + c.film;
            EXPECT_EQ(xerror_Get_Ravik_Error(), without ? RAVIK_ERR_RESOURCE : RAVIK_ERR_NONE);
            EXPECT_EQ(log.count(line), without ? 1u : 0u);
            // The shorter search matches such a line for any film, so a count of one shows that no
            // second film was reported.
            EXPECT_EQ(log.count("the talk room is missing"), without ? 1u : 0u);
            ravik_task_clear_all();
            talk_Reset();
            xerror_Clear_Ravik_Error();
        }
    }
}

TEST_F(Talk, TheDebriefingListPutsTheReportFifthWhenAllFiveAreListed)
{
    talk_mode = 2;
    talk_voice_mood = 'd';
    for (int16_t q = 0; q < 5; q++) question((int16_t)(10 + q), "Q" + std::to_string(q) + "\nA");
    talk_Set_Talk_To_Text();
    EXPECT_EQ(num_talk_questions, 5);
    // Ids 0 to 4 are the question slots counted from 10, 5 is the report and 6 leaves the talk.
    // Five entries fit before the last one, so with all questions listed the report takes the
    // place of id 4.
    EXPECT_EQ(std::vector<int16_t>(talk_win_id, talk_win_id + 6), (std::vector<int16_t>{0, 1, 2, 3, 5, 6}));
    EXPECT_EQ(cur_talk_question, 4);
    EXPECT_EQ(active_talk_question, 4);
    EXPECT_EQ(cur_talk_paragraph, 0);
    EXPECT_EQ(num_talk_paragraphs, 2);
    char label[TALK_LINE_SIZE];
    talk_Get_Talk_Question(label, 0);
    EXPECT_STREQ(label, "Q0");
    talk_Get_Talk_Question(label, 4);
    EXPECT_STREQ(label, "Report");
    talk_Get_Talk_Question(label, 5);
    EXPECT_STREQ(label, "Leave");
    // Speech on, the report in the debriefing mood is the last entry: it never pages.
    EXPECT_EQ(talk_paragraph_timer, TALK_NEVER);

    // The first set achieved: the condition-2 question stays, the others go; an empty
    // slot is never listed.
    mission.goal_set_state[0] = 1;
    // Judged by its first pair this question would have status 4 and drop out, since the first
    // goal set is now achieved.
    question(10, "\x05\x01\x04\x01Kept");  // the last pair counts: status 2
    question(11, "");
    question(12, "\x04\x03Gone");
    talk_Set_Talk_To_Text();
    EXPECT_EQ(num_talk_questions, 4);
    EXPECT_EQ(std::vector<int16_t>(talk_win_id, talk_win_id + 5), (std::vector<int16_t>{0, 3, 4, 5, 6}));
    // Statuses are kept by slot, not by list position: the empty slot 1 has 0 and the unlisted
    // slot 2 still has its 4.
    EXPECT_EQ(std::vector<int16_t>(talk_win_status, talk_win_status + 5), (std::vector<int16_t>{2, 0, 4, 1, 1}));
    talk_Get_Talk_Question(label, 0);
    EXPECT_STREQ(label, "Kept");
}

// The list closes gaps but the ids keep the slot, so slot 2 stands at position 1. No entry is
// chosen at the start, hence the -1 for question and paragraph.
TEST_F(Talk, TheBriefingListHasNoReportAndPagesFromFrame264WithSpeech)
{
    question(0, "Q0\nA");
    question(2, "Q2\nA");
    talk_Set_Talk_To_Text();
    EXPECT_EQ(num_talk_questions, 2);
    EXPECT_EQ(std::vector<int16_t>(talk_win_id, talk_win_id + 3), (std::vector<int16_t>{0, 2, 6}));
    EXPECT_EQ(cur_talk_question, -1);
    EXPECT_EQ(cur_talk_paragraph, -1);
    EXPECT_EQ(talk_paragraph_timer, 264);
    options_gbl.word[VEK_OPT_VOICE_ON] = 0;
    talk_Set_Talk_To_Text();
    EXPECT_EQ(talk_paragraph_timer, TALK_NEVER);
}

// Each deadline lies 264 frames after the previous deadline, not after the frame in which the page
// turned, and the turn comes in the first frame beyond it. With f = 100, page 0 stays through
// frame 364 and turns at 365; the next deadlines are 628 and 892, and at 893 the answer closes.
TEST_F(Talk, AnAnswerTurnsItsPageTheFrameAfterEachTimerValue)
{
    std::string answer = "Q0";
    for (int i = 0; i < 25; i++) answer += "\nline" + std::to_string(i);
    question(0, answer);
    talk_Set_Talk_To_Text();
    RavikRect r;
    xrect_Set_Rect(&r, 0, 0, 10, 10);
    RavikInput* input = xinput_Alloc_Input(nullptr, &r, 0, 0);
    ASSERT_NE(input, nullptr);
    const int32_t f = 100;
    talk_Choose_Entry(0, f);
    EXPECT_EQ(num_talk_paragraphs, 3);
    EXPECT_EQ(talk_voice_question, 1);
    EXPECT_EQ(page(0)[9], "line9");
    const struct {
        int32_t frame;
        int16_t page;
    } steps[] = {{f + 264, 0}, {f + 265, 1}, {f + 528, 1}, {f + 529, 2}, {f + 793, -1}};
    for (const auto& s : steps) {
        talk_iuser_Answer(input, s.frame);
        EXPECT_EQ(cur_talk_paragraph, s.page) << s.frame;
    }
    EXPECT_EQ(talk_paragraph_timer, TALK_NEVER);
    EXPECT_EQ(cur_talk_question, -1);

    // Clicks: the second button on page 0 does nothing; the first button pages at once;
    // the second goes back and stops the timer; a first-button click on the last page
    // closes the answer.
    talk_Choose_Entry(0, f);
    talk_Click_Answer(true, f + 1);
    EXPECT_EQ(cur_talk_paragraph, 0);
    EXPECT_EQ(talk_paragraph_timer, f + 264);
    talk_Click_Answer(false, f + 2);
    EXPECT_EQ(cur_talk_paragraph, 1);
    // The click at f + 2 adds 264 to the old deadline f + 264, so an early click does not restart
    // the count from its own frame.
    EXPECT_EQ(talk_paragraph_timer, f + 528);
    talk_Click_Answer(true, f + 3);
    EXPECT_EQ(cur_talk_paragraph, 0);
    EXPECT_EQ(talk_paragraph_timer, TALK_NEVER);
    talk_Click_Answer(false, f + 4);
    talk_Click_Answer(false, f + 5);
    EXPECT_EQ(cur_talk_paragraph, 2);
    EXPECT_EQ(talk_paragraph_timer, TALK_NEVER);
    talk_Click_Answer(false, f + 6);
    EXPECT_EQ(cur_talk_paragraph, -1);
    EXPECT_EQ(cur_talk_question, -1);
}

TEST_F(Talk, TheReportCountsItsSectionsAndWritesItsRows)
{
    talk_mode = 2;
    talk_voice_mood = 'd';
    // Side 0 is hostile, side 1 the player's own.
    ASSERT_TRUE(player_Is_Side_Enemy(0));
    ASSERT_FALSE(player_Is_Side_Enemy(1));
    for (int t = 0; t < 9; t++) mission.destroyed[0][t] = (uint8_t)(t + 1);  // 9 entries: 2 pages
    mission.destroyed[1][5] = 4;                                             // 1 entry: 1 page
    for (int t = 10; t < 18; t++) mission.captured[t] = 1;                   // 8 entries: 1 page
    pstate.kills[0] = 1;
    pstate.kills[3] = 2;
    talk_Set_Talk_To_Text();
    EXPECT_EQ(num_talk_paragraphs, 2 + 2 + 1 + 1);
    pstate.own_side_kills = 2;  // one more enemy entry: still 2 pages (10 entries)
    EXPECT_EQ(talk_Count_Debrief_Pages(), 6);
    for (int t = 0; t < 9; t++) mission.destroyed[0][t] = 0;
    mission.destroyed[0][0] = 1;  // one entry plus the extra one: 1 page
    EXPECT_EQ(talk_Count_Debrief_Pages(), 5);
    pstate.own_side_kills = 0;
    memset(&mission.destroyed, 0, sizeof mission.destroyed);
    memset(&mission.captured, 0, sizeof mission.captured);
    // The kills array is still filled here, so the player's kills alone open no section and just
    // the two fixed pages remain.
    EXPECT_EQ(talk_Count_Debrief_Pages(), 2);

    // Page 0: title, battle and score (highlight codes from "1" and "2"), the outcome,
    // the medal row, the weapon rows with a wrapped shot counter.
    for (int t = 0; t < 9; t++) mission.destroyed[0][t] = (uint8_t)(t + 1);
    pilot_record.tour_battle = 2;
    pilot_record.battle_mission[2] = 3;
    mission.difficulty = 0;
    mission.score = 1234;
    mission.outcome = 2;
    pstate.lasers_fired = 0;
    pstate.laser_hits = 5;
    pstate.ions_fired = 3;
    pstate.ion_hits = 2;
    pstate.warheads_fired = 1;
    pstate.warhead_hits = 2;
    talk_Set_Talk_To_Text();
    cur_talk_question = 0;
    std::vector<std::string> p0 = page(0);
    // The literal is split after byte 2 because the digit 3 would otherwise be read as part of the
    // hex escape.
    EXPECT_EQ(p0[1], "B\x02" "3\x01/4 S1234") << "the failed mission counts one more; numbers stay digits";
    EXPECT_EQ(p0[2], "-");
    EXPECT_EQ(p0[3], "Lost");
    EXPECT_EQ(p0[4], "-") << "no medal: text 150";
    EXPECT_EQ(p0[5], "-");
    // The rows read hits/shots. Five hits on a shot count of 0 print unchanged, and just the
    // percentage falls back to 0.
    EXPECT_EQ(p0[6], "L 5/0 0%");
    EXPECT_EQ(p0[7], "I 2/3 66%");
    EXPECT_EQ(p0[8], "W 2/2 100%") << "the warhead shots are raised to the hits";
    EXPECT_EQ(p0[9], "");
    EXPECT_EQ(center_line, 1);

    // Page 1: goal rows, an empty one skipped.
    goalsCount[0] = 3;
    goalsCompletedCount[0] = 1;
    goalsCount[2] = 2;
    mission.goal_set_state[2] = 1;
    std::vector<std::string> p1 = page(1);
    // Set 0 has text 158 for done and 159 for not done, the latter filled with the count from text
    // 165. Set 1 has no goals and leaves no blank row, so set 2 follows directly with its own
    // achieved text, 162.
    EXPECT_EQ(p1[3], "G0 1 of 3");
    EXPECT_EQ(p1[4], "t162");
    EXPECT_EQ(p1[5], "");
    goalsCompletedCount[0] = 0;
    EXPECT_EQ(page(1)[3], "G0 none");

    // The enemy pages: header, spacer, eight entries; the long name cut at the line.
    std::vector<std::string> p2 = page(2);
    // 45 is the sum of the losses 1 to 9, and 3 adds up the player's kills, 1 of type 0 and 2 of
    // type 3.
    EXPECT_EQ(p2[0], "Killed 45 (3)");
    EXPECT_EQ(p2[1], "-");
    EXPECT_EQ(p2[2], "  s0: 1(1)");
    EXPECT_EQ(p2[5].size(), (size_t)TALK_LINE_SIZE - 1);
    EXPECT_EQ(officer_mood, 1);
    std::vector<std::string> p3 = page(3);
    EXPECT_EQ(p3[2], "  s8: 9(0)");
    EXPECT_EQ(p3[3], "");
}

// The folder is named by species, the letter m and the mission; the file repeats that and adds
// officer, mood and question. Officer i has no mood letter, and under the name m1w its question 4
// becomes 3. A negative species picks a letter, -1 for a and -7 for g; the unknown -8 falls back
// to a and is logged.
TEST_F(Talk, VoicePathsFollowTheSelectors)
{
    mission.goal_set_state[1] = 1;
    const struct {
        char officer, mood;
        int16_t species, mission_no, q;
        const char* name;
        const char* path;  // "" none
    } cases[] = {
        {'o', 'b', 3, 2, 4, "m1", "\\voice\\3m2\\3m2ob4.voc"},
        {'p', 'd', 12, 1, 1, "m1", "\\voice\\12m1\\12m1pd1.voc"},
        {'i', 'b', 3, 2, 4, "m1", "\\voice\\3m2\\3m2i4.voc"},
        {'i', 'b', 3, 2, 4, "m1w", "\\voice\\3m2\\3m2i3.voc"},
        {'o', 'd', -1, 1, 1, "m1", "\\voice\\am1\\am1od1.voc"},
        {'o', 'd', -7, 1, 1, "m1", "\\voice\\gm1\\gm1od1.voc"},
        {'o', 'd', -8, 1, 1, "m1", "\\voice\\am1\\am1od1.voc"},  // unknown: the first letter
        {'o', 'h', 1, 1, 1, "m1", "\\voice\\1m1\\1m1od2.voc"},
        {'o', 'h', 1, 1, 2, "m1", "\\voice\\1m1\\1m1oh1.voc"},
        {'o', 'h', 1, 1, 3, "m1", ""},
        {'o', 'h', 1, 2, 3, "m1", "\\voice\\1m2\\1m2oh3.voc"},
    };
    VekTestLogCapture log;
    for (const auto& c : cases) {
        talk_voice_officer = c.officer;
        talk_voice_mood = c.mood;
        talk_voice_species = c.species;
        talk_voice_mission = c.mission_no;
        talk_voice_question = c.q;
        shipext_Set_Mission_Name(c.name);
        char path[TALK_LINE_SIZE];
        bool named = talk_Voice_Path(path, sizeof path);
        EXPECT_EQ(named, c.path[0] != 0) << c.path;
        EXPECT_STREQ(path, named ? c.path : "");
    }
    EXPECT_EQ(log.count("vek.classic: [talk-voice] unknown species selector -8"), 1u);
    // The special case holds only with the first set not achieved and the second achieved.
    mission.goal_set_state[0] = 1;
    talk_voice_species = 1, talk_voice_mission = 1, talk_voice_mood = 'h', talk_voice_officer = 'o';
    talk_voice_question = 3;
    char path[TALK_LINE_SIZE];
    EXPECT_TRUE(talk_Voice_Path(path, sizeof path));
    EXPECT_STREQ(path, "\\voice\\1m1\\1m1oh3.voc");
}

// The species is the battle plus 1. The mission is the stored number plus 1 for a briefing or
// after a failure, but the stored number itself when debriefing a success: 2 gives 3 or 2. Mood d
// becomes h for officer o after a failure with the second set achieved, and for officer p after a
// success without it.
TEST_F(Talk, VoiceSelectorsComeFromTheTourBattleAndTheResult)
{
    pilot_record.tour_battle = 4;
    pilot_record.battle_mission[4] = 2;
    const struct {
        char officer, mood;
        bool success, second_set;
        char mood_after;
        int16_t mission_no;
    } cases[] = {
        {'o', 'b', false, false, 'b', 3}, {'o', 'd', true, false, 'd', 2}, {'o', 'd', false, true, 'h', 3},
        {'p', 'd', true, false, 'h', 2},  {'p', 'd', true, true, 'd', 2},
    };
    for (const auto& c : cases) {
        memset(&mission, 0, sizeof mission);
        mission.outcome = 2;
        mission.goal_set_state[0] = c.success ? 1 : 0;
        mission.goal_set_state[1] = c.second_set ? 1 : 0;
        talk_voice_officer = c.officer;
        talk_voice_mood = c.mood;
        ASSERT_EQ(shipext_Is_Mission_Success(), c.success);
        talk_Set_Voice_Species_Mission();
        EXPECT_EQ(talk_voice_species, 5);
        EXPECT_EQ(talk_voice_mission, c.mission_no) << c.officer << c.mood << c.success;
        EXPECT_EQ(talk_voice_mood, c.mood_after) << c.officer << c.mood << c.success;
    }
}

// File numbers follow the list position plus 1, not the slot: slots 1 and 3 stand at positions 0
// and 1, so slot 3 plays file 2.
TEST_F(Talk, TheVoiceFollowsTheListPositionAndStartsWithItsRate)
{
    pilot_record.tour_battle = 0;
    pilot_record.battle_mission[0] = 0;
    question(1, "Q1\nA");
    question(3, "Q3\nA");
    film.tmp.writeBytes("data/voice/1m1/1m1ob2.voc", voc(0x0114, 37, 22050));
    film.tmp.writeBytes("data/voice/1m1/1m1ob1.voc", voc(0x0110, 5));
    talk_voice_officer = 'o';
    talk_voice_mood = 'b';
    talk_Set_Voice_Species_Mission();
    talk_Set_Talk_To_Text();
    ASSERT_NE(talk_Alloc_Speech_Sound(), 0);
    RavikSound* sound = talk_speech_sound;
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->type, RAVIK_SOUND_TYPE_VOIC);
    EXPECT_EQ(sound->speech_word, 1);
    s_calls.clear();
    VekTestLogCapture log;
    talk_Choose_Entry(1, 50);  // slot 3, list position 1: file number 2
    EXPECT_TRUE(log.contains("vek.classic: [talk-voice] play \\voice\\1m1\\1m1ob2.voc source=vek95"));
    const uintptr_t id = reinterpret_cast<uintptr_t>(sound);
    ASSERT_EQ(s_calls.size(), 4u);
    EXPECT_EQ(s_calls[0].what, "stop");
    EXPECT_EQ(s_calls[1].what, "voice");
    EXPECT_EQ(s_calls[1].sound, id);
    EXPECT_EQ(s_calls[2].what, "param");
    EXPECT_EQ(s_calls[2].param, 0x777);
    EXPECT_EQ(s_calls[2].value, 22050);
    EXPECT_EQ(s_calls[3].param, 0x500);
    EXPECT_EQ(s_calls[3].value, 100);
    // The 33 are 26 header bytes, 4 of block head, 2 before the samples and 1 terminator; with 37
    // samples that makes 70.
    EXPECT_EQ(sound->data_size, 37 + 33) << "converted to one plain sound-data block";
    const uint8_t* data = (const uint8_t*)xmemhdl_Lock_Handle(sound->data);
    // Byte 22 is the low byte of the version and byte 26 the first block type: version 0x0114 with
    // block 9 has become 0x010A with block 1.
    EXPECT_EQ(data[22], 0x0A);
    EXPECT_EQ(data[26], 1);
    EXPECT_EQ(talk_speech_streaming, 0);

    // A 1.10 file plays without a rate.
    s_calls.clear();
    talk_Choose_Entry(0, 60);
    ASSERT_EQ(s_calls.size(), 3u);
    EXPECT_EQ(s_calls[1].what, "voice");
    EXPECT_EQ(s_calls[2].param, 0x500);
    EXPECT_EQ(sound->data_size, (int32_t)voc(0x0110, 5).size());

    // Missing and unsupported files stay silent; so does everything with speech off.
    std::vector<uint8_t> bad = voc(0x0114, 9);
    // After the 26-byte header come 4 bytes of block head and 4 of rate, which puts the bits per
    // sample at offset 34.
    bad[26 + 8] = 16;  // 16-bit samples
    film.tmp.writeBytes("data/voice/1m1/1m1ob2.voc", bad);
    remove((film.tmp.path() + "/data/voice/1m1/1m1ob1.voc").c_str());
    log.clear();
    for (int16_t entry : {0, 1}) {
        s_calls.clear();
        talk_Choose_Entry(entry, 70);
        // The earlier speech is still stopped although nothing new can start, and its data must be
        // gone as well.
        ASSERT_EQ(s_calls.size(), 1u) << entry;
        EXPECT_EQ(s_calls[0].what, "stop");
        EXPECT_EQ(sound->data_size, 0);
    }
    EXPECT_TRUE(log.contains("vek.classic: [talk-voice] missing \\voice\\1m1\\1m1ob1.voc"));
    EXPECT_TRUE(log.contains("vek.classic: [talk-voice] unsupported VOC format in \\voice\\1m1\\1m1ob2.voc"));
    options_gbl.word[VEK_OPT_VOICE_ON] = 0;
    s_calls.clear();
    log.clear();
    talk_Choose_Entry(1, 80);
    EXPECT_TRUE(log.lines().empty()) << "speech off touches no file";
    // With speech off not even the stop call is made.
    EXPECT_TRUE(s_calls.empty());
    xsound_Free_Sound(sound);
    talk_Free_Speech_Sound();
    EXPECT_EQ(talk_speech_sound, nullptr);
}

} // namespace
