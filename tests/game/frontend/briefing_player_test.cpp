// The briefing player on a headless library: opening a page (tick 0 in seek mode),
// seeking against playing, the section seek, both text formats of the mission file and
// the files it refuses, the weapon choice and the hostile sides; and the map display's
// grid, highlight marks, typed text, paragraphs and pictures.
#include "game/frontend/player.h"

#include "game/flight/vek_world.h"
#include "game/frontend/campaign.h"
#include "game/frontend/pilot.h"
#include "game/frontend/support/briefing_data.h"
#include "game/frontend/support/film_rig.h"
#include "ravik/support/rxa_builder.h"
#include "ravik/support/sprite_builders.h"
#include "ravik/xcanvas.h"
#include "ravik/xfont.h"
#include "ravik/xinput.h"
#include "ravik/xpaint.h"
#include "ravik/xpal.h"
#include "ravik/xvesa.h"
#include "ravik/support/classic_video.h"
#include "ravik/xres.h"
#include "ravik/xsurface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One call the player made to its sound ops. A plain play is stored with fade false and time 0, so
// plays and fades share one list and a comparison also checks their order.
struct Sound {
    int number, volume;
    bool fade;
    int time;
    bool operator==(const Sound& o) const
    {
        return number == o.number && volume == o.volume && fade == o.fade && time == o.time;
    }
};
// Filled by the two spies below. SetUp empties it and some tests clear it again later, so a
// comparison covers just the calls made since then.
std::vector<Sound> s_sounds;
void spy_play(uint8_t n, int16_t v) { s_sounds.push_back({n, v, false, 0}); }
void spy_fade(uint8_t n, int16_t v, int16_t t) { s_sounds.push_back({n, v, true, t}); }
const PlayerSoundOps kSpy = {spy_play, spy_fade};

// The player works on globals such as brief, mission and fgroup, so SetUp and TearDown both clear
// the campaign, the mission and brief_poly_used. Without that a test could pass or fail on what an
// earlier one left behind.
class BriefingPlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(film.ok());
        VekCampaign_Reset();
        memset(&mission, 0, sizeof mission);
        // This name has to match the file that open() writes, data/mission/m1.vek, because
        // player_Load_Display_Map takes no path.
        shipext_Set_Mission_Name("m1");
        s_sounds.clear();
        player_Set_Sound_Ops(&kSpy);
        brief_poly_used = 0;
    }
    void TearDown() override
    {
        // Several tests free the map themselves at the end of a loop, so this can be the second
        // free in a row and has to be harmless.
        player_Free_Display_Map();
        player_Set_Sound_Ops(nullptr);
        player_Set_Paint_Ops(nullptr);
        brief_poly_used = 0;
        memset(&mission, 0, sizeof mission);
        VekCampaign_Reset();
    }
    // Writes the mission and opens it the way a room does: initialise, load, rewind.
    int16_t open(const BriefingMissionSpec& spec)
    {
        film.tmp.writeBytes("data/mission/m1.vek", BriefingData_Mission(spec));
        player_Init_Display_Map();
        // The load result is kept until after the rewind so that tests can check it. The rewind
        // plays tick 0, which is why a freshly opened page stands at clock 1 and not at 0.
        int16_t r = player_Load_Display_Map();
        player_Rewind_Page();
        return r;
    }
    FilmRig film;
};

BriefingMissionSpec two_groups(void)
{
    BriefingMissionSpec spec;
    // The arguments are craft type, side, map x and map y; later tests add whether the group is
    // shown, its player flag, its warhead and its beam.
    spec.groups = {BriefingData_Group(5, 1, 100, 50), BriefingData_Group(6, 2, -300, 200)};
    spec.tags = {"ABC", ""};
    spec.strings = {"Title", "Caption"};
    return spec;
}

TEST_F(BriefingPlayer, TickZeroIsPlayedInSeekModeWhenThePageOpens)
{
    BriefingMissionSpec spec = two_groups();
    // Each command is a tick, an opcode and that opcode's own number of arguments. At tick 0:
    // opcode 6 centres the map on (100, 200), 7 sets the zoom to 32 by 24, 9 highlights group 0
    // and 18 puts tag 0 at (10, 20) in colour 1. At tick 3, opcode 6 moves to (6, 5).
    spec.commands = {0, 6, 100, 200, 0, 7, 32, 24, 0, 9, 0, 0, 18, 0, 10, 20, 1, 3, 6, 6, 5};
    ASSERT_EQ(open(spec), 1);
    EXPECT_EQ(brief.page.clock, 1);
    EXPECT_EQ(map_state.centre_x, 100);
    EXPECT_EQ(map_state.centre_y, 200);
    EXPECT_EQ(map_state.zoom_x, 32);
    EXPECT_EQ(map_state.zoom_y, 24);
    EXPECT_EQ(brief.hl_active[0], 1);
    // Seek mode gives marks and tags this age at once, so they appear finished instead of starting
    // their animation at age 0.
    EXPECT_EQ(brief.hl_age[0], PLAYER_SEEK_AGE);
    EXPECT_EQ(brief.tag_age[0], PLAYER_SEEK_AGE);
    EXPECT_EQ(brief.tag_colour[0], 1);
    EXPECT_TRUE(s_sounds.empty());
    // Tick 3 runs normally: the move keeps its target, the centre stays.
    player_Step_Page(0);
    player_Step_Page(0);
    player_Step_Page(0);
    // The three steps ran ticks 1, 2 and 3; the clock names the tick that runs next.
    EXPECT_EQ(brief.page.clock, 4);
    EXPECT_EQ(map_state.target_x, 6);
    EXPECT_EQ(map_state.target_y, 5);
    EXPECT_EQ(map_state.centre_x, 100);
    // The flag is up after the step that ran the move, and the next step without a move takes it
    // down again.
    EXPECT_EQ(brief.map_moved, 1);
    player_Step_Page(0);
    EXPECT_EQ(brief.map_moved, 0);
}

// Runs the same commands in both modes. The third argument of a case is the age expected for marks
// and tags: 0 when played, so that they animate from the start, and PLAYER_SEEK_AGE when sought,
// with no sound.
TEST_F(BriefingPlayer, SeekingShowsTheEndAtOnceAndPlayingAnimatesWithSound)
{
    struct Case {
        int16_t seek;
        int16_t quad;
        int16_t age;
        std::vector<Sound> sounds;
    };
    // Playing gives one sound for each highlight, 14 for the group of side 1 and 13 for that of
    // side 2, then a play and a fade of sound 17 for the two tags together. With brief_poly_used
    // set the highlight volume drops from 70 to 48.
    const Case cases[] = {
        {0, 0, 0, {{14, 70, false, 0}, {13, 70, false, 0}, {17, 0, false, 0}, {17, 0, true, 12}}},
        {0, 1, 0, {{14, 48, false, 0}, {13, 48, false, 0}, {17, 0, false, 0}, {17, 0, true, 12}}},
        {1, 0, PLAYER_SEEK_AGE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seek * 10 + c.quad);
        BriefingMissionSpec spec = two_groups();
        // Tick 3: highlight group 0 (side 1) and group 1 (side 2), tag "ABC", empty tag.
        spec.commands = {3, 9, 0, 3, 10, 1, 3, 18, 0, 0, 0, 2, 3, 19, 1, 0, 0, 2};
        ASSERT_EQ(open(spec), 1);
        // Set after open() and just before the seek, so the value in force while tick 3 runs is
        // the one from the case.
        brief_poly_used = c.quad;
        s_sounds.clear();
        // Seeking to tick 3 includes tick 3 itself, so the clock ends at 4.
        EXPECT_EQ(player_Seek_Page(3, c.seek), 1);
        EXPECT_EQ(brief.page.clock, 4);
        EXPECT_EQ(brief.hl_age[0], c.age);
        EXPECT_EQ(brief.hl_age[1], c.age);
        EXPECT_EQ(brief.tag_age[0], c.age);
        EXPECT_EQ(brief.tag_age[1], c.age);
        EXPECT_EQ(s_sounds, c.sounds);
        // The clock is already past tick 3, so there is nothing left to run and the result is 0.
        EXPECT_EQ(player_Seek_Page(3, c.seek), 0);
        player_Free_Display_Map();
    }
}

// In these streams opcode 4 shows a title, 5 a caption and 3 breaks the page. A section seek runs
// to the next title or caption and leaves the clock two past its tick: the title at tick 2 gives
// clock 4 and the caption at tick 12 gives clock 14.
TEST_F(BriefingPlayer, SectionSeekTable)
{
    struct Case {
        const char* name;
        std::vector<int16_t> commands;
        int16_t from;                     // clock before the seek
        int16_t clock;                    // after it
        int16_t title, caption;
    };
    // Title at tick 2, break at tick 10, caption at tick 12. The break takes the title away, so
    // after the second section title_shown is 0 and caption_shown is 1.
    const std::vector<int16_t> two = {2, 4, 0, 10, 3, 12, 5, 1};
    // The same page with a highlight at tick 20. From clock 14 no title or caption is left but a
    // command still is, and the page goes back to clock 1, whereas the shorter page above just
    // runs on to 15 and stays there.
    const std::vector<int16_t> later = {2, 4, 0, 10, 3, 12, 5, 1, 20, 9, 0};
    const std::vector<int16_t> brk = {2, 4, 0, 8, 3, 8, 4, 1};
    // A move at tick 5 also ends a section seek, but there the clock goes on to the following
    // command, the highlight at tick 20, and stops at 21.
    const std::vector<int16_t> moved = {2, 4, 0, 5, 6, 40, 40, 20, 9, 0};
    const Case cases[] = {
        {"first section", two, 1, 4, 1, 0},
        {"second section after the break", two, 4, 14, 0, 1},
        {"a start right before the end plays on", two, 14, 15, 0, 1},
        {"and again", two, 15, 15, 0, 1},
        {"past the last section the page restarts", later, 14, 1, 0, 0},
        {"none", {5, 9, 0}, 1, 1, 0, 0},
        {"a page break with a title", brk, 4, 10, 1, 0},
        {"a move goes on to the next command", moved, 4, 21, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BriefingMissionSpec spec = two_groups();
        spec.commands = c.commands;
        ASSERT_EQ(open(spec), 1);
        // Seeking to tick n leaves the clock at n + 1, hence the minus 1. A case starting at 1
        // needs no seek, since open() already leaves the clock there.
        if (c.from > 1) player_Seek_Page((int16_t)(c.from - 1), 1);
        ASSERT_EQ(brief.page.clock, c.from);
        player_Seek_Page_Section();
        EXPECT_EQ(brief.page.clock, c.clock);
        EXPECT_EQ(brief.title_shown, c.title);
        EXPECT_EQ(brief.caption_shown, c.caption);
        player_Free_Display_Map();
    }
}

// The length counts ticks: with length 5, ticks 0 to 4 run and the step at clock 5 starts over.
TEST_F(BriefingPlayer, ThePageLoopsAtItsLength)
{
    BriefingMissionSpec spec = two_groups();
    spec.length = 5;
    spec.commands = {0, 6, 30, 40, 3, 9, 1};
    ASSERT_EQ(open(spec), 1);
    for (int i = 0; i < 4; i++) player_Step_Display_Map();
    EXPECT_EQ(brief.page.clock, 5);
    // The highlight of tick 3 was played and not sought, so its age is 0 and it gave the one sound
    // counted next.
    EXPECT_EQ(brief.hl_age[0], 0);
    ASSERT_EQ(s_sounds.size(), 1u);
    // Overwritten by hand so that the 30 found below can come only from the move at tick 0 being
    // run again.
    map_state.centre_x = 0;
    player_Step_Display_Map();  // the clock reached the length: tick 0 again, in seek mode
    EXPECT_EQ(brief.page.clock, 1);
    // Starting over also drops the highlight set at tick 3, which has not come round yet on the
    // new pass.
    EXPECT_EQ(brief.hl_active[0], 0);
    EXPECT_EQ(map_state.centre_x, 30);
    EXPECT_EQ(s_sounds.size(), 1u);
    player_Clear_Page_Commands();
    // Clearing puts the end mark in the first word, takes the clock back to 1 and loses the centre
    // of 30 that tick 0 had set.
    EXPECT_EQ(brief.page.commands[0], 9999);
    EXPECT_EQ(brief.page.clock, 1);
    EXPECT_EQ(map_state.centre_x, 0);
    EXPECT_EQ(player_Is_Map_Playing(), 1);
    // The call returns 1 although the map is stopped afterwards, so its result must not be read as
    // the new state.
    EXPECT_EQ(player_Toggle_Map_Play(), 1);
    EXPECT_EQ(player_Is_Map_Playing(), 0);
}

TEST_F(BriefingPlayer, ReseekRebuildsTheStateWithoutSound)
{
    BriefingMissionSpec spec = two_groups();
    spec.commands = {2, 9, 0, 4, 6, 80, 80};
    ASSERT_EQ(open(spec), 1);
    // Runs ticks 1 to 5 normally. The move at tick 4 has then set a target and has not put the
    // centre at 80, so the centre checked below comes from the reseek.
    for (int i = 0; i < 5; i++) player_Step_Page(0);
    s_sounds.clear();
    // A reseek runs the page again up to the same clock in seek mode: the clock is still 6, but
    // the highlight now has its finished age and the centre has jumped to its target.
    EXPECT_EQ(player_Reseek_Page(), 1);
    EXPECT_EQ(brief.page.clock, 6);
    EXPECT_EQ(brief.hl_age[0], PLAYER_SEEK_AGE);
    EXPECT_EQ(map_state.centre_x, 80);
    EXPECT_TRUE(s_sounds.empty());
    player_Rewind_Page();
    // At clock 1 there is nothing behind the page to run again, which gives 0 and leaves the clock
    // alone.
    EXPECT_EQ(player_Reseek_Page(), 0);
    EXPECT_EQ(brief.page.clock, 1);
}

// Both rounds must load to the same groups, tags, strings and page. The difference is in the
// questions: without prefixes the question text reads as empty.
TEST_F(BriefingPlayer, TheLoaderReadsBothTextFormats)
{
    for (bool prefixed : {true, false}) {
        SCOPED_TRACE(prefixed);
        BriefingMissionSpec spec = two_groups();
        spec.prefixed = prefixed;
        // The messages and goals are not checked themselves; they put such records into the file
        // that also holds the values checked below.
        spec.messages = 3;
        spec.goals = 2;
        spec.groups.push_back(BriefingData_Group(9, 0, 0, 0, true, 1));   // a player group: craft 5
        spec.groups.push_back(BriefingData_Group(16, 0, 0, 0, true, 2));  // the last one wins: craft 4
        // Forty characters is exactly what a tag slot keeps, so this text must come back whole and
        // T2 behind it must still be found.
        spec.tags = {"T0", std::string(40, 'x'), "T2"};
        spec.strings = {"S0", "S1"};
        spec.questions = {"Q0", "Q1"};
        spec.commands = {0, 4, 1};
        spec.length = 321;
        ASSERT_EQ(open(spec), 1);
        EXPECT_EQ(fgroup.count, 4);
        EXPECT_EQ(fgroup.group[1].waypoint_x[VEK_WAYPOINT_BRIEFING], -300);
        EXPECT_EQ(shipext_Get_Mission_Ship(), 4);
        EXPECT_EQ(brief.page.length_ticks, 321);
        EXPECT_STREQ(player_Tag_Text(0), "T0");
        EXPECT_EQ(std::string(player_Tag_Text(1)), std::string(40, 'x'));
        EXPECT_STREQ(player_Tag_Text(2), "T2");
        EXPECT_STREQ(player_String_Text(1), "S1");
        EXPECT_STREQ(player_Question_Text(1), prefixed ? "Q1" : "");
        // The title command is at tick 0, so opening the page is enough to show it.
        EXPECT_EQ(brief.title_shown, 1);
        player_Free_Display_Map();
    }
}

TEST_F(BriefingPlayer, TheLoaderBoundsWhatItReads)
{
    BriefingMissionSpec spec = two_groups();
    // With the two groups already there this makes 50, numbers 0 to 49, more than the player
    // keeps.
    for (int i = 0; i < 48; i++) spec.groups.push_back(BriefingData_Group(5, 0, (int16_t)i, 0));
    spec.groups.back().player_flag = 1;  // group 49: not kept, so no craft from it
    spec.groups.back().craft_type = 16;
    std::vector<uint8_t> bytes = BriefingData_Mission(spec);
    // A tag prefix of 50: the slot keeps 40, the next text follows the 50 bytes.
    BriefingMissionSpec texts;
    texts.tags = {std::string(50, 'y'), "next"};
    film.tmp.writeBytes("data/mission/m1.vek", bytes);
    player_Init_Display_Map();
    ASSERT_EQ(player_Load_Display_Map(), 1);
    EXPECT_EQ(fgroup.count, PLAYER_GROUPS);
    // Craft type 16 on a player group gave ship 4 in the test above, so a 4 here would mean that a
    // group beyond the limit had still been used.
    EXPECT_EQ(shipext_Get_Mission_Ship(), 0);
    player_Free_Display_Map();
    ASSERT_EQ(open(texts), 1);
    EXPECT_EQ(std::string(player_Tag_Text(0)), std::string(40, 'y'));
    EXPECT_STREQ(player_Tag_Text(1), "next");
    player_Free_Display_Map();

    // An opcode outside 0 to 39 ends the page: the command behind it never runs, and
    // the position stays on it.
    BriefingMissionSpec bad = two_groups();
    // The title command fills words 0 to 2 and the unknown opcode 77 belongs to the command
    // starting at word 3. That is the position expected below, and title string 1 behind it is
    // never set.
    bad.commands = {1, 4, 0, 2, 77, 2, 4, 1};
    ASSERT_EQ(open(bad), 1);
    for (int i = 0; i < 5; i++) player_Step_Page(0);
    EXPECT_EQ(brief.title_string, 0);
    EXPECT_EQ(brief.page.command_position, 3);
    player_Free_Display_Map();

    // Commands filling all 400 words without an end: stepping stops at the last word.
    BriefingMissionSpec full = two_groups();
    // Keeps the builder from adding its end mark, which would leave no completely full page to
    // test.
    full.end_of_page = false;
    // 133 commands of three words make 399; the lone tick added below is word 399, the last of the
    // 400. Its tick 500 comes due during the seek to 600, so without a bound the opcode would be
    // read from behind the array.
    for (int i = 0; i < 133; i++) full.commands.insert(full.commands.end(), {(int16_t)i, 4, 1});
    full.commands.push_back(500);  // a tick with no room for its opcode
    ASSERT_EQ(open(full), 1);
    EXPECT_EQ(player_Seek_Page(600, 0), 1);
    EXPECT_EQ(brief.page.command_position, 399);
    // Time goes on although no command can run any more.
    EXPECT_EQ(brief.page.clock, 601);
}

TEST_F(BriefingPlayer, AMissingOrBrokenFileLeavesTheEmptyPage)
{
    player_Init_Display_Map();
    EXPECT_EQ(player_Load_Display_Map(), 0);  // no file
    player_Rewind_Page();
    EXPECT_EQ(fgroup.count, 0);
    EXPECT_EQ(brief.page.commands[0], 9999);
    // The pair 9999 and 34 is an end command at a tick far beyond the page length of 200, so an
    // empty page has nothing to run.
    EXPECT_EQ(brief.page.commands[1], 34);
    EXPECT_EQ(brief.page.length_ticks, 200);
    player_Free_Display_Map();

    std::vector<uint8_t> whole = BriefingData_Mission(two_groups());
    // The cuts run from a single byte to all but the last one. The whole file has to be longer
    // than 900 bytes, since the sizes are unsigned and the subtraction would wrap otherwise.
    for (size_t cut : {size_t(1), size_t(8), size_t(400), whole.size() - 900, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        std::vector<uint8_t> part(whole.begin(), whole.begin() + (long)cut);
        film.tmp.writeBytes("data/mission/m1.vek", part);
        player_Init_Display_Map();
        EXPECT_EQ(player_Load_Display_Map(), 0);
        player_Rewind_Page();
        // A file that breaks off late must leave nothing of what was read before the break: no
        // groups, no tags, no commands.
        EXPECT_EQ(fgroup.count, 0);
        EXPECT_EQ(brief.page.commands[0], 9999);
        EXPECT_STREQ(player_Tag_Text(0), "");
        // 300 steps go past the empty page's length of 200, so its restart is covered as well.
        for (int i = 0; i < 300; i++) player_Step_Display_Map();
        EXPECT_EQ(brief.page.command_position, 0);
        player_Free_Display_Map();
    }
}

TEST_F(BriefingPlayer, WeaponChoiceAndStepping)
{
    struct Case {
        int16_t battle;
        int8_t warhead;
        uint8_t beam;
        int16_t weapon_level;
    };
    // In these rows both the battle and the group's own warhead can raise the weapon level: battle
    // 3 with warhead 2 gives 4, battle 4 with the same warhead gives 6, and at battle 0 warhead 5
    // gives 6 and warhead 7 gives 7. The beam level simply follows the group's beam.
    const Case cases[] = {{3, 2, 0, 4}, {4, 2, 2, 6}, {0, 5, 1, 6}, {0, 7, 0, 7}, {5, 7, 1, 7}, {2, 4, 0, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.battle * 100 + c.warhead * 10 + c.beam);
        pilot_record.tour_battle = (uint8_t)c.battle;
        BriefingMissionSpec spec = two_groups();
        spec.groups.push_back(BriefingData_Group(5, 0, 0, 0, true, 1, c.warhead, c.beam));
        // The weapons come from the first player group, while the craft loaded with the mission
        // comes from the last one.
        spec.groups.push_back(BriefingData_Group(5, 0, 0, 0, true, 1, 1, 1));  // not the first
        ASSERT_EQ(open(spec), 1);
        player_Set_Weapon_Choice();
        EXPECT_EQ(player_Get_Torp_Used(), c.warhead);
        EXPECT_EQ(player_Get_Beam_Used(), c.beam);
        EXPECT_EQ(weapon_level, c.weapon_level);
        EXPECT_EQ(beam_level, c.beam);
        player_Free_Display_Map();
    }
    // Stepping wraps at the levels; level 0 gives 1 going up and 0 going down.
    beam_level = 0;
    mission.beam_choice = 0;
    EXPECT_EQ(player_Next_Beam(), 1);
    EXPECT_EQ(player_Next_Beam(), 1);
    EXPECT_EQ(player_Last_Beam(), 0);
    beam_level = 2;
    mission.beam_choice = 1;
    // Going down from 1 skips 0 and lands on the top level 2, so with a beam level above 0
    // stepping stays within 1 to that level.
    EXPECT_EQ(player_Last_Beam(), 2);
    EXPECT_EQ(player_Next_Beam(), 1);
    EXPECT_EQ(player_Next_Beam(), 2);
    weapon_level = 6;
    mission.warhead_choice = 6;
    EXPECT_EQ(player_Next_Torp(), 1);
    EXPECT_EQ(player_Last_Torp(), 6);
    EXPECT_EQ(player_Last_Torp(), 5);
    mission.warhead_choice = 0;
    EXPECT_EQ(player_Last_Torp(), 6);  // never below 1 while a level exists
    // The step functions store the new choice in the mission as well as returning it.
    EXPECT_EQ(mission.warhead_choice, 6);

    // No player group: no choice.
    mission.beam_choice = 2;
    ASSERT_EQ(open(two_groups()), 1);
    player_Set_Weapon_Choice();
    EXPECT_EQ(player_Get_Beam_Used(), 0);
}

TEST_F(BriefingPlayer, HostileSides)
{
    BriefingMissionSpec spec = two_groups();
    // The entry at index i belongs to side i + 2, and its first character tells whether that side
    // is hostile: 1 for yes, 0 for no.
    spec.side_names[0] = "1Empire";  // side 2
    spec.side_names[1] = "0Rebel";   // side 3
    spec.side_names[2] = "0Anyone";  // side 4: always hostile
    spec.side_names[3] = "1Pirates"; // side 5
    ASSERT_EQ(open(spec), 1);
    // Side 0 is hostile and side 1 is not, whatever the file says. Sides 6 and 7 have no name set
    // here and count as not hostile, as does a side below 0.
    const int16_t expected[] = {1, 0, 1, 0, 1, 1, 0, 0};
    for (int16_t iff = 0; iff < 8; iff++) EXPECT_EQ(player_Is_Side_Enemy(iff), expected[iff]) << iff;
    EXPECT_EQ(player_Is_Side_Enemy(-1), 0);
}

// One call moves the zoom first and then the centre, and the centre's step is worked out from the
// new zoom. That is why the first row divides 256 by 10 and not by 9.
TEST(BriefingMapMotion, ZoomAndCentreSteps)
{
    struct Case {
        int16_t zoom, target_zoom, centre, target;
        int16_t zoom_after, centre_after;
    };
    const Case cases[] = {
        {9, 30, 0, 1000, 10, 104},    // step 1; k = 256 / 10 + 1 = 26; 1000 / 26 > 15: 4k
        {10, 21, 0, 1000, 12, 88},    // distance 11: step 2; k = 22: 4k
        {10, 22, 0, 1000, 18, 60},    // distance 12: step 8; k = 15: 4k
        {16, 16, 0, 200, 16, 34},     // k = 17: 200 / 17 = 11: 2k
        {16, 16, 0, 272, 16, 68},     // 272 / 17 = 16: 4k
        {16, 16, 0, 20, 16, 20},      // never past the target
        {0, 0, 0, 5, 0, 2},           // zoom 0: k = 1
        {-256, -256, 0, 5, -256, 2},  // 256 / -256 + 1 = 0: k = 1, no division by 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom * 1000 + c.target);
        map_state.zoom_x = map_state.zoom_y = c.zoom;
        map_state.target_zoom_x = map_state.target_zoom_y = c.target_zoom;
        map_state.centre_x = map_state.centre_y = c.centre;
        map_state.target_x = c.target;
        // The y target equals the y centre, so just x travels and the centre check below looks at
        // x alone.
        map_state.target_y = c.centre;
        player_Move_Display_Map();
        EXPECT_EQ(map_state.zoom_x, c.zoom_after);
        EXPECT_EQ(map_state.centre_x, c.centre_after);
    }
    // The arguments are value, target and largest step. From 5 to 3 is less than 4 away, so the
    // result lands on the target and does not overshoot; from -5 towards 10 it gets one full step,
    // to -1.
    EXPECT_EQ(player_Move_To_Value(5, 3, 4), 3);
    EXPECT_EQ(player_Move_To_Value(5, 5, 4), 5);
    EXPECT_EQ(player_Move_To_Value(-5, 10, 4), -1);
}

// ---- The map display ----

struct Line {
    bool vertical;
    int16_t at, colour;
};
std::vector<Line> s_lines;
void spy_h(int16_t, int16_t y, int16_t, int16_t c) { s_lines.push_back({false, y, c}); }
void spy_v(int16_t x, int16_t, int16_t, int16_t c) { s_lines.push_back({true, x, c}); }
const PlayerPaintOps kPaintSpy = {spy_h, spy_v};

TEST(BriefingMapGrid, LineCountsByZoom)
{
    struct Case {
        int16_t zoom;
        int major_v, major_h, minor_v, minor_h;
    };
    // The columns are the zoom, then major vertical and horizontal lines, then minor ones. The
    // steps lie at zoom 16 and 32: below 16 there are no minor lines, from 16 one between two
    // major lines, from 32 three between them.
    const Case cases[] = {{8, 9, 5, 0, 0}, {15, 5, 3, 0, 0}, {16, 5, 3, 4, 2}, {31, 3, 1, 2, 2}, {32, 3, 1, 6, 4}};
    player_Set_Paint_Ops(&kPaintSpy);
    RavikRect map;
    xrect_Set_Rect(&map, 0, 0, 292, 147);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        map_state.centre_x = map_state.centre_y = 0;
        map_state.zoom_x = map_state.zoom_y = c.zoom;
        s_lines.clear();
        player_Draw_Display_Grid(&map, &map);
        int mv = 0, mh = 0, nv = 0, nh = 0;
        ASSERT_GE(s_lines.size(), 4u);
        // The first four lines are not part of the grid count. They share colour 232 with the
        // minor lines, so counting from 0 would make those four too many.
        for (size_t i = 4; i < s_lines.size(); i++) {
            const Line& l = s_lines[i];
            if (l.colour == 234) (l.vertical ? mv : mh)++;
            if (l.colour == 232) (l.vertical ? nv : nh)++;
            if (i > 4 && s_lines[i - 1].colour == 234) { EXPECT_EQ(l.colour, 234); }  // minor lines first
        }
        for (size_t i = 0; i < 4; i++) EXPECT_EQ(s_lines[i].colour, 232);
        EXPECT_EQ(mv, c.major_v);
        EXPECT_EQ(mh, c.major_h);
        EXPECT_EQ(nv, c.minor_v);
        EXPECT_EQ(nh, c.minor_h);
    }
    // The centre line of zoom 8 at x 146, the outermost at 2 and 290.
    map_state.zoom_x = map_state.zoom_y = 8;
    s_lines.clear();
    player_Draw_Display_Grid(&map, &map);
    std::vector<int16_t> xs;
    for (const Line& l : s_lines)
        if (l.vertical && l.colour == 234) xs.push_back(l.at);
    ASSERT_EQ(xs.size(), 9u);
    // Major lines at zoom 8 are 32 pixels apart, four on each side of the centre: 146 - 4 * 32 =
    // 18 and 146 + 4 * 32 = 274.
    EXPECT_EQ(xs.front(), 18);
    EXPECT_EQ(xs[4], 146);
    EXPECT_EQ(xs.back(), 274);
    // This test has no fixture to take the spy out again, and later drawing would otherwise go to
    // it.
    player_Set_Paint_Ops(nullptr);
}

TEST(BriefingMapConversions, AboutTheRectanglesCentre)
{
    RavikRect r;
    xrect_Set_Rect(&r, 10, 20, 301, 167);  // odd width 291, height 147
    map_state.centre_x = 100;
    map_state.centre_y = -50;
    map_state.zoom_x = 24;
    map_state.zoom_y = 40;
    int16_t sx, sy, x, y;
    player_Map_To_Screen_Pos(&r, 300, -100, &sx, &sy);
    EXPECT_EQ(sx, 10 + 145 + 18);  // 200 * 24 / 256 = 18.75 -> 18
    EXPECT_EQ(sy, 20 + 73 - 7);    // -50 * 40 / 256 = -7.8 -> -7
    player_Screen_To_Map_Pos(&r, sx, sy, &x, &y);
    // Going to the screen cuts off the fraction, so the way back does not return the starting
    // point: 18 * 256 / 24 = 192 gives 292 for the 300 that went in, and y comes back as -94 for
    // -100.
    EXPECT_EQ(x, 100 + 18 * 256 / 24);
    EXPECT_EQ(y, -50 - 7 * 256 / 40);
}

// Each age adds a pass with n = 16 - 2 * age in base + 7 and keeps up to three older passes, each
// two colours lower. At age 3 that is 16, 14, 12, 10 in 233, 235, 237, 239. After age 8 no new
// pass starts, so at age 11 just n = 0 is left, in 233.
TEST(BriefingMapMarks, HighlightPassesByAge)
{
    struct Case {
        int16_t age;
        int16_t box, inset, fill, outline;
        std::vector<int16_t> n, colour;
    };
    const int16_t b = 232;
    // The box appears at age 8 with inset 3, reaches inset 0 at age 11 and from 12 on stays at -2,
    // outside its starting frame. A negative age means no mark at all.
    const Case cases[] = {
        {-1, 0, 0, 0, 0, {}, {}},
        {0, 0, 0, 0, 0, {16}, {239}},
        {3, 0, 0, 0, 0, {16, 14, 12, 10}, {233, 235, 237, 239}},
        {4, 0, 0, 0, 0, {14, 12, 10, 8}, {233, 235, 237, 239}},
        {7, 0, 0, 0, 0, {8, 6, 4, 2}, {233, 235, 237, 239}},
        {8, 1, 3, 234, 234, {6, 4, 2, 0}, {233, 235, 237, 239}},
        {11, 1, 0, 234, 237, {0}, {233}},
        {12, 1, -2, 234, 238, {}, {}},
        {80, 1, -2, 234, 238, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        PlayerMarkPlan plan;
        player_Mark_Plan(c.age, b, &plan);
        EXPECT_EQ(plan.box, c.box);
        if (c.box) {
            EXPECT_EQ(plan.box_inset, c.inset);
            EXPECT_EQ(plan.box_fill, c.fill);
            EXPECT_EQ(plan.box_outline, c.outline);
        }
        // Has to be an assert: with a different number of passes the loop below would index past
        // the end of the expected lists.
        ASSERT_EQ(plan.passes, (int16_t)c.n.size());
        for (int k = 0; k < plan.passes; k++) {
            EXPECT_EQ(plan.n[k], c.n[(size_t)k]) << k;
            EXPECT_EQ(plan.colour[k], c.colour[(size_t)k]) << k;
        }
    }
}

TEST(BriefingMapText, ReadoutColours)
{
    struct Case {
        int16_t length;
        int32_t count;
        std::vector<int16_t> lengths, colours;
        int16_t cursor;
    };
    const int16_t B = 232;
    // While the text is being typed the passes go from the longest to the shortest with rising
    // colours, and the cursor is on until count reaches length. Past that the whole text flashes
    // and fades: with length 5, count 7 gives 239, count 9 gives 237 and count 10 gives 236.
    const Case cases[] = {
        {5, 0, {}, {}, 1},
        {5, 1, {1}, {236}, 1},
        {5, 2, {2, 1}, {234, 235}, 1},
        {5, 4, {4, 3, 2, 1}, {232, 233, 234, 235}, 1},
        {5, 5, {5, 4, 3, 2, 1}, {232, 233, 234, 235, 236}, 0},
        {5, 6, {5, 4, 3, 2, 1}, {232, 233, 234, 235, 236}, 0},
        {5, 7, {5}, {239}, 0},
        {5, 9, {5}, {237}, 0},
        {5, 10, {5}, {236}, 0},
        {2, 2, {2, 1}, {234, 235}, 0},
        {0, 3, {0}, {238}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length * 100 + c.count);
        PlayerReadoutPlan plan;
        player_Readout_Plan(c.length, c.count, B, &plan);
        ASSERT_EQ(plan.passes, (int16_t)c.lengths.size());
        for (int k = 0; k < plan.passes; k++) {
            EXPECT_EQ(plan.length[k], c.lengths[(size_t)k]) << k;
            EXPECT_EQ(plan.colour[k], c.colours[(size_t)k]) << k;
        }
        EXPECT_EQ(plan.cursor, c.cursor);
    }
}

TEST(BriefingMapIcons, FramesAndSides)
{
    // Below zoom 32 the frame is craft + 87, from 32 on it is craft - 1. Craft 0 therefore has no
    // frame at the larger zoom, and -1 stands for that.
    EXPECT_EQ(player_Icon_Frame(5, 31), 92);
    EXPECT_EQ(player_Icon_Frame(0, 31), 87);
    EXPECT_EQ(player_Icon_Frame(5, 32), 4);
    EXPECT_EQ(player_Icon_Frame(0, 32), -1);
    const int16_t base[] = {224, 232, 248, 240, 232, 240, 224};
    // Icon numbers do not follow the order of the colour bases: icon 2 goes with 248 and icon 3
    // with 240, so one cannot be worked out from the other by counting up.
    const int16_t icon[] = {0, 1, 2, 3, 1, 3, 0};
    for (int16_t iff = 0; iff < 7; iff++) {
        EXPECT_EQ(player_Side_Base(iff), base[iff]) << iff;
        EXPECT_EQ(player_Side_Icon(iff), icon[iff]) << iff;
    }
}

class BriefingMapPicture : public BriefingPlayer {
protected:
    void SetUp() override
    {
        BriefingPlayer::SetUp();
        film.data("resource/player.rxa", BriefingData_PlayerRxa());
        FontBuilder font(' ', 8, 6);
        // Each glyph is a solid block four wide and six high, the space included, so any character
        // drawn leaves ink that a pixel test can find.
        for (int c = ' '; c <= 'z'; c++) font.glyph(4, std::vector<std::string>(6, "####"));
        film.data("resource/font.rxa", RxaBuilder().add("FONT", "f", font.build()).build());
        RavikResFile* fonts = xres_Open_Resource("resource/font.rxa");
        ASSERT_NE(fonts, nullptr);
        ASSERT_EQ(xfont_Res_Font("f", 0), 1);
        ASSERT_EQ(xfont_Res_Font("f", 1), 1);
        xres_Close_Resource(fonts);
        film.scene(180);
    }
    void TearDown() override
    {
        // The display and the fonts go before the base class tears down the map and the state
        // beneath them.
        player_Free_Brief_Display();
        xfont_Free_Font_From_System(0);
        xfont_Free_Font_From_System(1);
        BriefingPlayer::TearDown();
    }
    BriefingMissionSpec picture_spec(void)
    {
        BriefingMissionSpec spec;
        spec.groups = {BriefingData_Group(5, 1, 0, 0), BriefingData_Group(6, 2, 600, -300),
                       BriefingData_Group(7, 3, -700, 400), BriefingData_Group(8, 0, 200, 200, false)};
        spec.tags = {"TAG"};
        spec.strings = {"Title", ">Centred$second line"};
        // Title 0, caption 1 and a highlight on group 0 at tick 0, a highlight on group 1 at tick
        // 2, and at tick 3 the tag at (300, 100) in colour 1. Opcodes 9 and 10 fill separate
        // highlight slots, so both marks are up together.
        spec.commands = {0, 4, 0, 0, 5, 1, 0, 9, 0, 2, 10, 1, 3, 18, 0, 300, 100, 1};
        return spec;
    }
    // Opens the mission, runs it for twelve rounds, draws one frame, writes it as a PNG and
    // returns a hash of the pixels. The display stays open afterwards, so the caller can look at
    // the state and must free it before the next draw.
    uint64_t draw(const char* png, bool quad)
    {
        film.tmp.writeBytes("data/mission/m1.vek", BriefingData_Mission(picture_spec()));
        RavikRect r;
        xrect_Set_Rect(&r, 14, 20, 306, 167);
        RavikInput* input = xinput_Alloc_Dialog_Input(nullptr, &r, 0, 0);
        static const RavikPoly kQuad = {34, 127, 125, 36, 50, 58, 106, 120};
        player_Init_Brief_Display(input, quad ? &kQuad : nullptr);
        for (int i = 0; i < 12; i++) {
            player_Move_Display_Map();
            player_Step_Display_Map();
        }
        RavikRect all;
        xcanvas_Get_Drawing_Canvas_Bounds(&all);
        xcanvas_Set_Drawing_Canvas_Clip(&all);
        // Fills the canvas with 3 so that pixels the map did not touch can be told apart later.
        xpaint_Paint_Clipped_Rect(&all, 3);
        RavikRect clip = all;
        player_idraw_Map(input, &r, &clip, 1);
        const uint8_t* px = screen_bm_gbl.pixels + screen_bm_gbl.offset;
        uint8_t palette[768];  // a spread of colours so that every index shows
        for (int i = 0; i < 256; i++) {
            // Each component stays within 0 to 63, the range of a six-bit VGA palette.
            palette[3 * i] = (uint8_t)(i % 64);
            palette[3 * i + 1] = (uint8_t)((i * 3) % 64);
            palette[3 * i + 2] = (uint8_t)((255 - i) % 64);
        }
        EXPECT_TRUE(ClassicWritePng(std::string("test-output/frontend/") + png, px, 320, 200, screen_bm_gbl.width,
                                    palette));
        uint64_t h = 1469598103934665603ull;
        // Reads 320 * 200 bytes in one run, so it matches the picture as long as a screen row is
        // 320 bytes wide. Multiplying after each byte makes the order count, not just which
        // colours occur.
        for (int i = 0; i < 320 * 200; i++) h = (h ^ px[i]) * 1099511628211ull;
        xinput_Free_Inputs(input);
        return h;
    }
};

TEST_F(BriefingMapPicture, FlatMapAndQuadrilateral)
{
    uint64_t flat = draw("briefing_map_flat.png", false);
    EXPECT_EQ(brief.title_shown, 1);
    // The title strip of the flat map is filled with colour 1 at the frame's top.
    EXPECT_EQ(screen_bm_gbl.pixels[screen_bm_gbl.offset + 21 * screen_bm_gbl.width + 200], 1);
    player_Free_Brief_Display();
    uint64_t quad = draw("briefing_map_quad.png", true);
    EXPECT_NE(flat, quad);
    // Outside the quadrilateral the canvas keeps its fill; inside, the map shows.
    EXPECT_EQ(screen_bm_gbl.pixels[screen_bm_gbl.offset + 10 * screen_bm_gbl.width + 10], 3);
    EXPECT_NE(screen_bm_gbl.pixels[screen_bm_gbl.offset + 85 * screen_bm_gbl.width + 80], 3);
}

TEST_F(BriefingMapPicture, ParagraphsBreakAtSpacesAndDollars)
{
    xfont_Set_Font(0);
    int16_t w = xfont_Get_String_Width("aa bb");
    char lines[8][PLAYER_STRING_SIZE + 4];
    // The width is one more than that of "aa bb", so five characters fit and " cc" no longer does.
    // Square brackets become the bytes 2 and 1, which take no room: the last line holds both and
    // still fits its five characters.
    int16_t n = player_Break_Paragraph("aa bb cc$dd [ee ff] gg", (int16_t)(w + 1), lines, 8);
    ASSERT_EQ(n, 4);
    EXPECT_STREQ(lines[0], "aa bb");
    EXPECT_STREQ(lines[1], "cc");
    // The literal is split because a hex escape swallows the hex digits after it, and e is one. A
    // highlight still open at a line's end is started again on the next line, hence the leading
    // byte 2 there.
    EXPECT_STREQ(lines[2], "dd \x02" "ee");
    EXPECT_STREQ(lines[3], "\x02" "ff\x01 gg");
    // A word wider than the box is cut where it overflows.
    n = player_Break_Paragraph("abcdefgh", w, lines, 8);
    ASSERT_EQ(n, 2);
    // Cutting inside a word neither drops nor repeats a character.
    EXPECT_EQ(strlen(lines[0]) + strlen(lines[1]), 8u);
    n = player_Break_Paragraph(">Head$body", 200, lines, 8);
    ASSERT_EQ(n, 2);
    // The leading > stays in the line, so whoever draws it can still see that it is to be centred.
    EXPECT_STREQ(lines[0], ">Head");
}

TEST_F(BriefingMapPicture, TagColoursOutsideThePaletteAreNotDrawn)
{
    RavikRect all;
    xcanvas_Get_Drawing_Canvas_Bounds(&all);
    xcanvas_Set_Drawing_Canvas_Clip(&all);
    struct Case {
        int16_t colour;
        bool drawn;
    };
    // The limits fit runs of eight colours starting at 224 + 8 * colour: 3 gives 248 to 255 and
    // -28 gives 0, while 4 would start at 256 and -29 at -8, both outside the 256 entries.
    const Case cases[] = {{3, true}, {4, false}, {-28, true}, {-29, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        xpaint_Paint_Clipped_Rect(&all, 2);
        player_Draw_Readout_Text("AB", 1, 10, 10, 20, c.colour);
        int inked = 0;
        for (int y = 10; y < 16; y++)
            for (int x = 10; x < 20; x++) inked += screen_bm_gbl.pixels[screen_bm_gbl.offset + y * screen_bm_gbl.width + x] != 2;
        EXPECT_EQ(inked > 0, c.drawn);
    }
}

TEST_F(BriefingMapPicture, IconFramesTheActorLacksAreNotDrawn)
{
    film.tmp.writeBytes("data/mission/m1.vek", BriefingData_Mission(BriefingMissionSpec()));
    player_Init_Brief_Display(nullptr, nullptr);
    RavikRect all;
    xcanvas_Get_Drawing_Canvas_Bounds(&all);
    xcanvas_Set_Drawing_Canvas_Clip(&all);
    RavikRect map;
    xrect_Set_Rect(&map, 0, 0, 292, 147);
    struct Case {
        int8_t craft;
        bool drawn;
    };
    const Case cases[] = {{32, true}, {33, false}};  // 120 frames: 32 + 87 = 119 is the last
    for (const Case& c : cases) {
        SCOPED_TRACE(c.craft);
        fgroup.count = 1;
        // Put straight into the group table at (0, 0), so the icon falls on the middle of the map
        // rectangle, (146, 73). The pixels counted below are the 7 by 7 square around that point.
        fgroup.group[0] = BriefingData_Group(c.craft, 0, 0, 0);
        xpaint_Paint_Clipped_Rect(&all, 2);
        player_Draw_Display_Ship(&map, &all);
        int inked = 0;
        for (int y = 70; y < 77; y++)
            for (int x = 143; x < 150; x++) inked += screen_bm_gbl.pixels[screen_bm_gbl.offset + y * screen_bm_gbl.width + x] != 2;
        EXPECT_EQ(inked > 0, c.drawn);
    }
}

// The map finds the group under the mouse by screen distance among the groups that are shown, and
// -1 means that none has been found.
TEST_F(BriefingMapPicture, HoverFindsTheNearestShownGroup)
{
    film.tmp.writeBytes("data/mission/m1.vek", BriefingData_Mission(picture_spec()));
    RavikRect r;
    xrect_Set_Rect(&r, 0, 0, 292, 147);
    RavikInput* input = xinput_Alloc_Dialog_Input(nullptr, &r, 0, 0);
    player_Init_Brief_Display(input, nullptr);
    EXPECT_EQ(input->draw, player_idraw_Map);
    EXPECT_EQ(input->update, player_iupdate_Map);
    EXPECT_EQ(input->mode, RAVIK_INPUT_MODE_DRAG);
    // Zoom 16 about (0, 0): group 0 at (146, 73), group 1 at (183, 54), hidden group 3
    // at (158, 85) is never found.
    map_state.hovered = -1;
    // With 1 as the fourth argument the call returns 0 and leaves the hovered group alone; the
    // same position with 0 there does the search.
    EXPECT_EQ(player_iupdate_Map(input, &r, &r, 1, 0, 0, 160, 86), 0);
    EXPECT_EQ(map_state.hovered, -1);
    EXPECT_EQ(player_iupdate_Map(input, &r, &r, 0, 0, 0, 160, 86), 1);
    // The mouse is two pixels from hidden group 3 and about 14 from group 0, so finding group 0
    // shows that hidden groups are left out and not merely ranked lower.
    EXPECT_EQ(map_state.hovered, 0);
    EXPECT_EQ(player_iupdate_Map(input, &r, &r, 0, 0, 0, 180, 60), 1);
    // Group 1 lies at x = 146 + 600 * 16 / 256 = 183, three pixels from the mouse in x, against 34
    // for group 0.
    EXPECT_EQ(map_state.hovered, 1);
    xinput_Free_Inputs(input);
}

} // namespace
