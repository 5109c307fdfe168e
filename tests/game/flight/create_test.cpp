/*
 * Tests for building the flight world from a mission file and for the groups that arrive later. A
 * test describes a mission in a VekFileSpec, the fixture puts its bytes into a storage fake,
 * create_loadmission reads them into global tables, and create_createmission turns those into
 * craft, statics and backdrops. Groups held back at the start are driven by repeated
 * create_updatefgstatus calls while the test runs the timers down by hand. SetUp resets the world,
 * so a test sets its mission fields and table rows after SetUp and before creation, and does so
 * again for each case that calls SetUp anew.
 */
#include "game/flight/create.h"

#include "app/vek_input.h"
#include "assets/vek_model_api.h"
#include "game/cockpit/msg.h"
#include "game/flight/create_debris.h"
#include "game/flight/fediskio.h"
#include "game/flight/math2.h"
#include "game/flight/score.h"
#include "game/flight/support/message_line.h"
#include "game/flight/support/classic_component_shape.h"
#include "game/flight/support/fatal_capture.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/support/key_script.h"
#include "game/flight/support/storage_fake.h"
#include "game/flight/support/vek_writer.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_world.h"
#include "game/sound/fscript.h"
#include "ravik/xmem.h"

#include "support/time_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kMission = "mission/test.vek";

// The next n values of the simulation generator from `seed`, without touching it.
std::vector<uint16_t> draws_from(uint16_t seed, int32_t n)
{
    uint16_t saved = math2_randomseed;
    math2_randomseed = seed;
    std::vector<uint16_t> out;
    for (int32_t i = 0; i < n; ++i) out.push_back(math2_getrandom());
    math2_randomseed = saved;
    return out;
}

class CreateTest : public ::testing::Test {
protected:
    MessageLineFixture messages;
    void SetUp() override
    {
        FlightWorld_Reset();
        // Creating a mission may change this global, so the value is kept here and written back by
        // TearDown for the tests that follow.
        saved_base_ = baseframerate;
        // Species rows the missions use: craft (genus 0), a single static, a mine and a
        // planet; one craft-data row.
        species_table[1].spec = 0;
        species_table[1].size = 10;
        species_table[9].spec = 1;
        species_table[70].flags = 0x80;
        species_table[75].flags = 0x80;
        species_table[87].flags = 0x20;
        // The base entry of the planet row. The planet test expects 41 for a species derived from
        // it.
        species_table[87].entry = 40;
        spec_data[0].hull_strength = 300;
        spec_data[0].disable_level = 120;
        spec_data[0].shield_strength = 100;
        spec_data[0].shield_generator = 1;
        spec_data[0].top_speed = 1000;
        spec_data[0].extents[0] = 10;
        spec_data[0].extents[1] = 20;
        spec_data[0].extents[2] = 30;
    }
    void TearDown() override
    {
        baseframerate = saved_base_;
        VekGameShell_ClearKeys();
        FlightWorld_Reset();
    }

    // A zeroed group with the few fields the tests rely on. Presence 0 puts the group in the
    // mission on difficulties 0 to 2, and side 1 is the one whose shields and skill are raised on
    // difficulty 0.
    static EFGStruct craft_group(int8_t type, int8_t count)
    {
        EFGStruct f{};
        f.craft_type = type;
        f.craft_per_wave = count;
        f.presence = 0;
        f.skill = 2;
        f.side = 1;
        return f;
    }
    void put(const VekFileSpec& spec) { storage.put(1, kMission, VekFile_Build(spec)); }
    // Creation reads the tables that loading fills, so the order matters. Creation runs even when
    // loading returned false, and the result is that of the load alone.
    bool load_and_create(const VekFileSpec& spec)
    {
        put(spec);
        bool ok = create_loadmission(kMission);
        create_createmission();
        return ok;
    }
    static int32_t statics(void)
    {
        int32_t n = 0;
        for (const VekStaticObject& s : staticobjects) n += s.species != 0;
        return n;
    }
    static int32_t craft_of_group(int32_t g)
    {
        int32_t n = 0;
        // The species test is needed because a free slot may still hold a group number, and group
        // 0 would otherwise match zeroed slots.
        for (int32_t s = 0; s < VEK_CRAFT_SLOTS; ++s) n += objects[s].species != 0 && objects[s].flight_group == g;
        return n;
    }

    FlightStorageFake storage;
    FatalCapture fatal;
    uint16_t saved_base_ = 0;
};

TEST_F(CreateTest, TheSameMissionLoadsToTheSameWorldAndTheSeedComesBack)
{
    VekFileSpec spec;
    // As a 16-bit seed, -3 is 0xFFFD, the value set by hand further down to rebuild the same
    // layout.
    spec.header.body.backdrop_seed = -3;
    spec.groups.push_back(craft_group(1, 3));
    spec.groups[0].random_special = 1;
    spec.groups.push_back(craft_group(9, 2));
    // A draw returns the current seed and then advances it. The third value drawn from 0x1234 is
    // therefore the seed left after two draws: the discarded one and the one for the first group's
    // special member.
    math2_randomseed = 0x1234;
    ASSERT_TRUE(load_and_create(spec));
    // One discarded draw and one special member: the backdrop drew from its own seed,
    // and the seed it replaced came back.
    EXPECT_EQ(math2_randomseed, draws_from(0x1234, 3)[2]);
    // The hash stands for the whole world, so a second run from the same seed must reproduce
    // everything it covers. The layout is copied because the reset below wipes it.
    uint64_t first = FlightWorld_Hash();
    uint8_t layout[VEK_BACKDROP_LAYOUT_SLOTS];
    memcpy(layout, backdropposition, sizeof layout);

    FlightWorld_Reset();
    SetUp();
    math2_randomseed = 0x1234;
    ASSERT_TRUE(load_and_create(spec));
    EXPECT_EQ(FlightWorld_Hash(), first);

    // The layout follows the mission's backdrop seed, sign-extended.
    math2_randomseed = 0xFFFD;
    create_createbackdrop();
    EXPECT_EQ(memcmp(layout, backdropposition, sizeof layout), 0);
    for (int32_t i = 0; i < VEK_BACKDROP_LAYOUT_SLOTS; ++i) {
        EXPECT_EQ(backdropposition[i] & 0x11, 0) << i;  // even offsets 0-8 from 4
        // The low half of each position byte lies between 4 and 12, and the mask test above shows
        // both halves to be even.
        EXPECT_GE(backdropposition[i] & 15, 4);
        EXPECT_LE(backdropposition[i] & 15, 12);
        uint8_t s = backdropspecies[i];
        EXPECT_TRUE(s >= 117 && s <= 126) << (int)s;
    }
    EXPECT_EQ(backdropfrontcnt, 4);
    EXPECT_EQ(backdropbottomcnt, 3);
}

TEST_F(CreateTest, RandomSpecialMembersAreDrawnInGroupOrderAfterTheDiscardedDraw)
{
    VekFileSpec spec;
    spec.groups.push_back(craft_group(1, 5));
    // A group of no craft still uses up a draw. Its special member is 0, but skipping the draw
    // would shift the value that the third group receives.
    spec.groups.push_back(craft_group(1, 0));
    spec.groups.push_back(craft_group(1, 7));
    for (EFGStruct& f : spec.groups) f.random_special = 1;
    math2_randomseed = MATH2_RANDOM_SEED;
    put(spec);
    ASSERT_TRUE(create_loadmission(kMission));
    // 0x2357 is discarded; then 0x8C4F, 0x126B, 0xC5E0 in group order.
    EXPECT_EQ(+fg_array[0].special_craft, 0x8C4F % 5);
    EXPECT_EQ(+fg_array[1].special_craft, 0);
    EXPECT_EQ(+fg_array[2].special_craft, 0xC5E0 % 7);
    // Four draws were made, one discarded and one for each group. The special members come out as
    // 35919 % 5 = 4 and 50656 % 7 = 4.
    EXPECT_EQ(math2_randomseed, 0x05EB);
}

TEST_F(CreateTest, PresenceByDifficulty)
{
    const struct {
        int8_t presence;
        // Bit d of present_on stands for difficulty d: presence 4 has the value 6, binary 110, so
        // the group appears on difficulties 1 and 2. Presence 6 and -1 lie outside the known
        // values and give no craft on any difficulty.
        uint8_t present_on;  // bit per difficulty 0-3
    } cases[] = {{0, 7}, {1, 1}, {2, 2}, {3, 4}, {4, 6}, {5, 3}, {6, 0}, {-1, 0}};
    for (const auto& c : cases) {
        for (uint8_t d = 0; d < 4; ++d) {
            FlightWorld_Reset();
            SetUp();
            // Has to follow SetUp, whose reset would overwrite a difficulty set earlier.
            mission.difficulty = d;
            VekFileSpec spec;
            spec.groups.push_back(craft_group(1, 2));
            spec.groups[0].presence = c.presence;
            ASSERT_TRUE(load_and_create(spec));
            bool present = (c.present_on >> d) & 1;
            EXPECT_EQ(craft_of_group(0), present ? 2 : 0) << (int)c.presence << " on " << (int)d;
            EXPECT_EQ(+fgstatus[0].tally[VEK_TALLY_TO_CREATE], present ? 2 : 0);
            EXPECT_EQ(+fgstatus[0].goal_state[0], 4);
        }
    }
}

TEST_F(CreateTest, MineFieldsAreGridsOfCountSquared)
{
    VekFileSpec spec;
    // A count of 3 makes a grid of 3 x 3 mines. They stand 64 apart with the middle one on the
    // start point, so offsets run -64, 0, +64 along each axis.
    spec.groups.push_back(craft_group(75, 3));  // species 75: genus 8
    spec.groups[0].waypoint_x[0] = 1000;
    spec.groups[0].waypoint_y[0] = -200;
    spec.groups[0].waypoint_z[0] = 50;
    ASSERT_TRUE(load_and_create(spec));
    EXPECT_EQ(statics(), 9);
    EXPECT_EQ(+fgstatus[0].tally[VEK_TALLY_CREATED], 9);
    // Layout 0: columns along x, rows along y, centred on the start point (y negated).
    EXPECT_EQ(+staticobjects[0].pos[0], 1000 - 64);
    EXPECT_EQ(+staticobjects[0].pos[1], 200 - 64);
    EXPECT_EQ(+staticobjects[0].pos[2], 50);
    // Mine 5 is row 1, column 2: one step right of the centre in x and on the centre line in y.
    EXPECT_EQ(+staticobjects[5].pos[0], 1000 + 64);
    EXPECT_EQ(+staticobjects[5].pos[1], 200);
    EXPECT_EQ(+staticobjects[8].type, 8);
    EXPECT_EQ(+staticobjects[8].strength, 1023);
    EXPECT_EQ(+staticobjects[8].identity, 8);

    FlightWorld_Reset();
    SetUp();
    spec.groups[0].status = 3;  // all on the start point
    // Two per side gives four mines. All four must still be created although they share one
    // position.
    spec.groups[0].craft_per_wave = 2;
    ASSERT_TRUE(load_and_create(spec));
    EXPECT_EQ(statics(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(+staticobjects[i].pos[0], 1000);
        EXPECT_EQ(+staticobjects[i].pos[1], 200);
    }
}

TEST_F(CreateTest, ArrivalDelayCountsArrivalSecondsAfterTheTrigger)
{
    VekFileSpec spec;
    spec.groups.push_back(craft_group(70, 1));  // a single static: the trigger's target
    spec.groups.push_back(craft_group(1, 2));
    EFGStruct& late = spec.groups[1];
    late.arrival[0] = {2, 1, 0, 0};  // group 0 destroyed
    late.arrival[1] = {0, 0, 0, 0};
    late.arrival_delay_minutes = 1;
    late.arrival_delay_seconds = 30;
    // Group 0 has not been destroyed yet, so the second group's condition fails and none of its
    // craft exist at the start.
    ASSERT_TRUE(load_and_create(spec));
    EXPECT_EQ(craft_of_group(1), 0);
    date.seconds = 1;  // the mission clock runs
    int32_t triggered_at = -1, created_at = -1;
    // Each pass stands for one second. The limit of 200 passes leaves room beyond the expected 120
    // and ends the loop if the group does not arrive.
    for (int32_t second = 0; second < 200 && created_at < 0; ++second) {
        // The loss is recorded before the update, so the trigger is seen in the same pass, number
        // 30. The delay of 1 minute 30 seconds then adds 90 passes.
        if (second == 30) fgstatus[0].tally[VEK_TALLY_DESTROYED] = 1;
        create_updatefgstatus();
        if (triggered_at < 0 && fgstatus[1].arrival_triggered) triggered_at = second;
        if (fgstatus[1].created) created_at = second;
        // The update reads its time from these timers and nothing else advances them here, so the
        // test takes 236 off each per simulated second.
        timers[7] = (int16_t)(timers[7] - 236);
        timers[8] = (int16_t)(timers[8] - 236);
    }
    EXPECT_EQ(triggered_at, 30);
    EXPECT_EQ(created_at, 30 + 90);
    EXPECT_EQ(craft_of_group(1), 2);
    // A hyperspace arrival: plan 52 whatever its orders; the arrival is announced.
    EXPECT_EQ(+crafts[0].plan, 52);
    EXPECT_EQ(MessageLine_Numbers(), std::vector<uint16_t>{183}) << "two craft of the player's side";
    // The first message argument is the number of craft that arrived.
    EXPECT_EQ(argtable[0], 2);
    EXPECT_EQ(fscript_requestedsequence, 11);  // side 1, genus 0
}

TEST_F(CreateTest, PlanetsTakeTheirSpeciesInGroupOrder)
{
    VekFileSpec spec;
    for (int32_t i = 0; i < 3; ++i) {
        spec.groups.push_back(craft_group(87, 1));
        // Waypoint z chooses the backdrop face. Groups 0 and 1 share face 0 and take its slots 0
        // and 1, while group 2 opens face 1, whose first slot is 4.
        spec.groups[i].waypoint_z[0] = i == 2 ? 1 : 0;
        spec.groups[i].waypoint_x[0] = (int16_t)(3 + i);
        spec.groups[i].waypoint_y[0] = -2;
        spec.groups[i].status = (uint8_t)i;
    }
    ASSERT_TRUE(load_and_create(spec));
    EXPECT_EQ(backdropspecies[0], 114);
    EXPECT_EQ(backdropspecies[1], 115);
    EXPECT_EQ(backdropspecies[4], 116);
    // The position byte holds the negated y in its high half and x in its low half: y -2 and x 3
    // give 0x23, and x 5 gives 0x25.
    EXPECT_EQ(backdropposition[0], 0x23);
    EXPECT_EQ(backdropposition[4], 0x25);
    // The second planet's row takes the entry 40 of row 87 plus 1, the status of its group.
    EXPECT_EQ(+species_table[115].entry, 41);
    EXPECT_NE(species_table[116].load_flags & 0x10, 0);
}

TEST_F(CreateTest, BackdropGroupsPastTheirFaceAreDroppedAndANegativeFaceIsTheFront)
{
    VekFileSpec spec;
    for (int32_t i = 0; i < 5; ++i) {
        spec.groups.push_back(craft_group(87, 1));
        spec.groups[i].waypoint_z[0] = 5;  // bottom: 3 slots
        spec.groups[i].status = 9;
    }
    spec.groups[4].waypoint_z[0] = -7;
    ASSERT_TRUE(load_and_create(spec));
    // The bottom face begins at slot 19 and holds three, so the fourth group is dropped and slot
    // 22 stays empty. Species numbers stop at 116 here: the third group and the fifth both show
    // it.
    EXPECT_EQ(backdropspecies[19], 114);
    EXPECT_EQ(backdropspecies[20], 115);
    EXPECT_EQ(backdropspecies[21], 116);
    EXPECT_EQ(backdropspecies[0], 116);  // the fifth group on face -7 goes to the front
    EXPECT_EQ(backdropspecies[22], 0);
}

TEST_F(CreateTest, NegativeCountsEndTheProgram)
{
    VekFileSpec spec;
    spec.format_word_present = true;  // no groups: the first word cannot be the count
    // Makes the builder keep the counts set here instead of the sizes of the lists, which is the
    // way to get a count of -1 into the file.
    spec.keep_header_counts = true;
    spec.header.group_count = 0;
    spec.header.message_count = -1;
    put(spec);
    EXPECT_TRUE(fatal.run([] { create_loadmission(kMission); }));
    EXPECT_EQ(fatal.message(), "Mission file has a negative message or goal count");
}

TEST_F(CreateTest, SurplusGroupsAreSkippedSoMessagesAndGoalsReadFromTheirPlace)
{
    VekFileSpec spec;
    // Two groups more than the 48 that are kept. Their records must still be read past, or the
    // message and the goal would be taken from the wrong place in the file.
    for (int32_t i = 0; i < 50; ++i) spec.groups.push_back(craft_group(1, 0));
    // Species 9 appears in the last surplus group and nowhere else, so its load flag reveals
    // whether that group was processed.
    spec.groups[49].craft_type = 9;
    VekMissionRadioMessage m{};
    strcpy(m.text, "Radio");
    m.delay = 7;
    spec.messages.push_back(m);
    VekMissionGoal g{};
    g.condition[0].code = 10;
    g.rule = 1;
    spec.goals.push_back(g);
    put(spec);
    ASSERT_TRUE(create_loadmission(kMission));
    EXPECT_EQ(+mission_file_header.group_count, 48);
    EXPECT_STREQ(radiomsg[0].text, "Radio");
    EXPECT_EQ(+radiomsg[0].delay, 7);
    EXPECT_EQ(+cut[0].rule, 1);
    EXPECT_EQ(+cut[0].condition[0].code, 10);
    EXPECT_EQ(species_table[9].load_flags & 0x10, 0);  // the surplus group marked nothing
    EXPECT_EQ(pstate.leave_alone, 0xFFFF);  // nothing the player's group is told to leave alone
}

TEST_F(CreateTest, CraftTypesOutsideTheCatalogueAreNoCraft)
{
    VekFileSpec spec;
    spec.groups.push_back(craft_group(88, 2));
    spec.groups.push_back(craft_group(-5, 2));
    // The player's group is still recorded when it yields no craft. The slot value 255 then says
    // that the player has none.
    spec.groups[1].player_flag = 1;
    ASSERT_TRUE(load_and_create(spec));
    EXPECT_EQ(craft_of_group(0) + craft_of_group(1), 0);
    EXPECT_EQ(+pstate.flight_group, 1);
    EXPECT_EQ(+pstate.slot, 255);
}

TEST_F(CreateTest, TimeLimits)
{
    VekFileSpec spec;
    spec.groups.push_back(craft_group(1, 1));
    ASSERT_TRUE(load_and_create(spec));
    // A mission that sets no limit of its own gets 20 minutes.
    EXPECT_EQ(+timeleft.minutes, 20);
    EXPECT_EQ(+timeleft.seconds, 0);
    FlightWorld_Reset();
    SetUp();
    // With a training craft set, the group's own type 1 is replaced by 9 and the training limit of
    // 7:59 takes the place of the 20 minutes.
    mission.training_craft = 9;
    mission.training_level = 3;
    ASSERT_TRUE(load_and_create(spec));
    EXPECT_EQ(+mission.training, 9);
    EXPECT_EQ(+fg_array[0].craft_type, 9);
    EXPECT_EQ(+timeleft.minutes, 7);
    EXPECT_EQ(+timeleft.seconds, 59);
}

TEST_F(CreateTest, AnUnreadableCloseFailsTheLoad)
{
    VekFileSpec spec;
    spec.format_word_present = true;
    put(spec);
    // The records themselves read correctly here. A failing close alone is enough to make the load
    // return false.
    storage.close_result = -1;
    EXPECT_FALSE(create_loadmission(kMission));
}

TEST_F(CreateTest, AFileShorterThanItsRecordsIsRefusedAsUnreadable)
{
    // Two groups, three messages and two goals, with and without the format word: cut
    // anywhere before the last goal's last byte, or announcing more than it holds, the
    // file is refused at once as damaged, naming it (it is there: not "missing or
    // inaccessible"); no question is put that no key could answer. Bytes after the
    // goals (the briefing) are not needed.
    VekTestTimeLimit limit(20, "loading cut mission files");
    const std::string refused = std::string("Error! The following file is damaged (truncated): ") + kMission + "\n";
    for (bool format_word : {false, true}) {
        VekFileSpec spec;
        spec.format_word_present = format_word;
        spec.groups = {craft_group(1, 1), craft_group(1, 2)};
        spec.messages.resize(3);
        spec.goals.resize(2);
        spec.briefing = std::vector<uint8_t>(40, 7);
        const std::vector<uint8_t> whole = VekFile_Build(spec);
        const size_t records = whole.size() - 40;
        // The sum is the optional format word, a header of 456 bytes, two groups of 292, three
        // messages of 90 and two goals of 28: 1366 bytes, or 1368 with the word.
        ASSERT_EQ(records, (format_word ? 2u : 0u) + 456 + 2 * 292 + 3 * 90 + 2 * 28);
        // The cuts fall where a read can end short: in an empty file, inside the format word,
        // inside the header, around its end (456 or 458), in the last byte of the first goal and
        // in the last byte of the second.
        std::vector<size_t> cuts = {0, 1, 2, 100, 457, 458, records - 29, records - 1};
        for (size_t cut : cuts) {
            SCOPED_TRACE(std::to_string(format_word) + " cut at " + std::to_string(cut));
            storage.put(1, kMission, std::vector<uint8_t>(whole.begin(), whole.begin() + (long)cut));
            EXPECT_TRUE(fatal.run([] { create_loadmission(kMission); }));
            EXPECT_EQ(fatal.message(), refused);
            // The file has to be closed before the program is ended, so the fake must count no
            // open files.
            EXPECT_EQ(storage.open_files, 0);
        }
        // Exactly the records, and the records with the 40 briefing bytes behind them, must both
        // load.
        for (size_t keep : {records, records + 40}) {
            SCOPED_TRACE(std::to_string(format_word) + " kept " + std::to_string(keep));
            storage.put(1, kMission, std::vector<uint8_t>(whole.begin(), whole.begin() + (long)keep));
            bool loaded = false;
            EXPECT_FALSE(fatal.run([&] { loaded = create_loadmission(kMission); }));
            EXPECT_TRUE(loaded);
            EXPECT_EQ(mission_file_header.group_count, 2);
        }
        // A header announcing one goal more than the file holds.
        VekFileSpec more = spec;
        more.keep_header_counts = true;
        more.header.group_count = 2;
        more.header.message_count = 3;
        more.header.goal_count = 3;
        // The briefing has to go: its 40 bytes would otherwise supply the 28 of the announced
        // third goal, and the file would not be short.
        more.briefing.clear();
        storage.put(1, kMission, VekFile_Build(more));
        EXPECT_TRUE(fatal.run([] { create_loadmission(kMission); }));
        EXPECT_EQ(fatal.message(), refused);
    }
    EXPECT_FALSE(VekGameShell_KeyPending());
}

// ---- Craft creation ----

struct ShieldCase {
    bool player;
    uint8_t difficulty, side, status, generator;
    // The two shield halves. In these cases a computer-flown craft carries its whole shield in the
    // first.
    int16_t first, second;
    uint16_t hull, disable;
    // The first is bit 0 of fittedsystems and the second is bit 0x800 of fittedsystems2. They are
    // kept apart because some statuses change one and not the other.
    bool shield_bit, shield2_bit;
};

TEST_F(CreateTest, ShieldsHullAndSystemsByPlayerDifficultySideAndStatus)
{
    // The row's strength is 100. The player has it in each half, doubled along with hull and
    // disable level on difficulty 0. Other craft get 200 in the first half, scaled by side on
    // difficulty 0. Status 3 and 7 empty the shield, 4 halves it, and 8 fits shields even without
    // a generator. Status 3 and 4 also flip the fittedsystems bit from what the generator would
    // give, while the fittedsystems2 bit follows the generator.
    const ShieldCase cases[] = {
        {true, 0, 1, 0, 1, 200, 200, 600, 240, true, true},
        {true, 1, 1, 0, 1, 100, 100, 300, 120, true, true},
        {false, 0, 0, 0, 1, 125, 0, 300, 120, true, true},   // 0.625 of twice
        {false, 0, 4, 0, 1, 125, 0, 300, 120, true, true},
        {false, 0, 1, 0, 1, 300, 0, 300, 120, true, true},   // 1.5 of twice
        {false, 1, 0, 0, 1, 200, 0, 300, 120, true, true},
        {false, 1, 2, 3, 1, 0, 0, 300, 120, false, true},
        {false, 1, 2, 3, 0, 0, 0, 300, 120, true, false},
        {false, 1, 2, 4, 1, 100, 0, 300, 120, false, true},
        {false, 1, 2, 4, 0, 0, 0, 300, 120, true, false},
        {false, 1, 2, 7, 1, 0, 0, 300, 120, true, true},
        {false, 1, 2, 7, 0, 0, 0, 300, 120, false, false},
        {false, 1, 2, 8, 0, 200, 0, 300, 120, true, true},
        {false, 1, 2, 0, 0, 0, 0, 300, 120, false, false},
    };
    for (const ShieldCase& c : cases) {
        FlightWorld_Reset();
        SetUp();
        spec_data[0].shield_generator = c.generator;
        spec_data[0].laser_type[0] = 1;  // keep the lasers bit
        mission.difficulty = c.difficulty;
        VekFileSpec spec;
        spec.groups.push_back(craft_group(1, 1));
        spec.groups[0].side = c.side;
        spec.groups[0].status = c.status;
        spec.groups[0].player_flag = c.player ? 1 : 0;
        ASSERT_TRUE(load_and_create(spec));
        const VekCraft& k = crafts[0];
        SCOPED_TRACE(testing::Message() << "player " << c.player << " difficulty " << (int)c.difficulty << " side "
                                        << (int)c.side << " status " << (int)c.status << " generator "
                                        << (int)c.generator);
        EXPECT_EQ(+k.shield[0], +c.first);
        EXPECT_EQ(+k.shield[1], +c.second);
        EXPECT_EQ(+k.hull_strength, +c.hull);
        EXPECT_EQ(+k.disable_limit, +c.disable);
        EXPECT_EQ((k.fittedsystems & 1) != 0, +c.shield_bit);
        EXPECT_EQ((k.fittedsystems2 & 0x800) != 0, +c.shield2_bit);
        EXPECT_EQ(+k.shield_mode, c.player ? 1 : 0);
        // Every fitted system starts out working.
        EXPECT_EQ(+k.systems, +k.fittedsystems);
    }
}

TEST_F(CreateTest, ANewCraftTowsNothing)
{
    VekFileSpec spec;
    spec.groups.push_back(craft_group(1, 2));
    ASSERT_TRUE(load_and_create(spec));
    // 0xFFFF means no partner. Zero would not do, because it is the number of a craft slot.
    EXPECT_EQ(+crafts[0].partner, 0xFFFF);
    EXPECT_EQ(+crafts[1].partner, 0xFFFF);
}

// The channels take the craft-data row's rates and start with both fractions whole, so
// a new craft turns at its own rate as soon as a maneuver aims it.
TEST_F(CreateTest, ANewCraftTurnsAtItsOwnRates)
{
    // Three different rates, so a channel that takes the wrong one is noticed: rate0 goes to
    // pitch, rate1 to roll and rate2 to heading.
    spec_data[0].rate0 = 1234;
    spec_data[0].rate1 = 2345;
    spec_data[0].rate2 = 3456;
    VekFileSpec spec;
    spec.groups.push_back(craft_group(1, 2));
    ASSERT_TRUE(load_and_create(spec));
    for (int32_t slot = 0; slot < 2; ++slot) {
        const VekCraft& c = crafts[slot];
        EXPECT_EQ(+c.pitch_channel.rate, 1234);
        EXPECT_EQ(+c.roll_channel.rate, 2345);
        EXPECT_EQ(+c.heading_channel.rate, 3456);
        for (const VekTurnChannel* ch : {&c.pitch_channel, &c.roll_channel, &c.heading_channel}) {
            EXPECT_EQ(+ch->rate_fraction, 0xFFFF) << slot;
            EXPECT_EQ(+ch->turn_fraction, 0xFFFF) << slot;
            EXPECT_EQ(+ch->mode, 0) << slot;
        }
    }
}

TEST_F(CreateTest, ANegativeShieldBecomesThirtyThousand)
{
    // Doubled, this is 40000, which as a signed 16-bit number is -25536. That negative value is
    // what is replaced by 30000.
    spec_data[0].shield_strength = 20000;  // twice is past 32767
    mission.difficulty = 1;
    VekFileSpec spec;
    spec.groups.push_back(craft_group(1, 1));
    ASSERT_TRUE(load_and_create(spec));
    EXPECT_EQ(+crafts[0].shield[0], 30000);
}

TEST_F(CreateTest, WarheadCounts)
{
    spec_data[0].warhead_first[0] = 2;
    spec_data[0].warhead_last[0] = 3;
    // The choice sets both the species and the share of the craft's count: 1 a quarter, 2 a half,
    // 3 all of it, 4 three quarters. Status 1 then doubles the number and status 2 halves it,
    // rounding down, as 13 becomes 6.
    const struct {
        int8_t choice;
        uint8_t spec_count, status;
        bool player;
        uint8_t expected_species, expected_count;
    } cases[] = {
        {1, 1, 0, false, 150, 1},   // a quarter of 1 is 0: one warhead
        {2, 10, 0, false, 151, 5},  // half
        {3, 12, 0, false, 144, 12},
        {3, 12, 0, true, 144, 9},   // the player carries at most 9
        {3, 12, 1, false, 144, 24},
        {3, 13, 2, false, 144, 6},
        {4, 3, 2, false, 143, 1},   // 3 x 0.75 = 2, halved to 1
        {9, 12, 0, false, 0, 0},    // a choice outside 0-7 is no warhead
    };
    for (const auto& c : cases) {
        FlightWorld_Reset();
        SetUp();
        // SetUp has just cleared the craft-data row, so the bank's hardpoints 2 to 3 must be
        // entered again for each case.
        spec_data[0].warhead_first[0] = 2;
        spec_data[0].warhead_last[0] = 3;
        spec_data[0].warhead_count[0] = c.spec_count;
        VekFileSpec spec;
        spec.groups.push_back(craft_group(1, 1));
        spec.groups[0].warhead = c.choice;
        spec.groups[0].status = c.status;
        spec.groups[0].player_flag = c.player ? 1 : 0;
        ASSERT_TRUE(load_and_create(spec));
        const VekCraft& k = crafts[0];
        SCOPED_TRACE((int)c.choice);
        EXPECT_EQ(+k.warhead_species[0], +c.expected_species);
        // Each hardpoint of the bank gets the full count; it is not divided between them.
        EXPECT_EQ(+k.hardpoints[2].count, +c.expected_count);
        EXPECT_EQ(+k.hardpoints[3].count, +c.expected_count);
        EXPECT_EQ(+k.warhead_banks, c.expected_species ? 1 : 0);
        EXPECT_EQ((k.fittedsystems & 0x08) != 0, c.expected_species != 0);
        if (c.expected_species) {
            EXPECT_EQ(+k.hardpoints[2].charge, 127);
            EXPECT_EQ(+k.hardpoints[2].link, 0xFFFF);
        }
    }
}

TEST_F(CreateTest, AFullGenusRangeStopsTheGroupAtItsSixthCraft)
{
    VekFileSpec spec;
    spec.groups.push_back(craft_group(1, 12));
    put(spec);
    ASSERT_TRUE(create_loadmission(kMission));
    // Occupies every craft slot from 5 up with another group's craft, which leaves room for five
    // of the twelve. The loop runs between load and creation so that creation meets the full
    // range.
    for (int32_t s = 5; s < VEK_CRAFT_SLOTS; ++s) {
        objects[s].species = 3;
        objects[s].flight_group = 40;
    }
    create_createmission();
    EXPECT_EQ(craft_of_group(0), 5);
    EXPECT_EQ(+fgstatus[0].tally[VEK_TALLY_CREATED], 5);
    // Calls the single-craft step directly with group 0 and member 6. It reports -1 for want of a
    // slot, yet the staged craft has already been filled in with the group's species.
    fgcnt = 0;
    craftcnt = 6;
    EXPECT_EQ(create_createcraft(), -1);
    EXPECT_EQ(+create_stage.species, 1);
}

TEST_F(CreateTest, FormationMembersSitBesideTheLeader)
{
    mission.difficulty = 1;
    VekFileSpec spec;
    spec.groups.push_back(craft_group(1, 3));
    spec.groups[0].waypoint_x[0] = 4;
    spec.groups[0].orders[0].code = 2;   // formation flight: leader 3, followers 4
    // Throttle 5 becomes 32768, half of 65536, so the leader starts at 500 of its top speed of
    // 1000.
    spec.groups[0].orders[0].throttle = 5;
    ASSERT_TRUE(load_and_create(spec));
    // 255 marks a craft without a leader. The followers name the leader's slot, 0.
    EXPECT_EQ(+crafts[0].leader, 255);
    EXPECT_EQ(+crafts[1].leader, 0);
    EXPECT_EQ(+crafts[0].plan, 3);
    EXPECT_EQ(+crafts[1].plan, 4);
    EXPECT_EQ(+crafts[1].base_plan, 3);
    EXPECT_EQ(+crafts[0].throttle, 32768);
    EXPECT_EQ(+objects[0].speed, 500);
    // Heading 0, level: right is +x, forward +y. Member 1 sits 10 + 10 / 2 to the right
    // and 30 + 30 / 4 behind (the products of the rotation round down).
    EXPECT_EQ(+objects[0].pos[0], 1024);
    EXPECT_EQ(objects[1].pos[0] - objects[0].pos[0], 14);
    EXPECT_EQ(objects[1].pos[1] - objects[0].pos[1], -37);
    EXPECT_EQ(objects[1].pos[2] - objects[0].pos[2], 0);
    EXPECT_EQ(+objects[1].prev_pos[1], +objects[1].pos[1]);
    EXPECT_EQ(+objects[1].identity, 1);
    EXPECT_EQ(+objects[1].weight, 40);
    EXPECT_EQ(+crafts[2].member, 2);
    EXPECT_EQ(+crafts[0].waypoint, 4);
    EXPECT_EQ(+crafts[0].ai_period, 236);
    EXPECT_EQ(+crafts[0].proficiency, 32768);
}

TEST_F(CreateTest, EasySkillsFollowTheSide)
{
    // Without a difficulty set, side 1 gains a skill step up to 4, sides 0 and 4 lose one down to
    // 0, and side 2 keeps its own. Skill 5 stays 5. A genus 0 group holding order 11 also keeps
    // its skill, while species 42 with the same order is still lowered.
    const struct {
        int8_t type;  // 1: genus 0; 42: genus 4
        uint8_t side, skill, order;
        uint8_t expected;
    } cases[] = {
        {1, 1, 2, 0, 3},  {1, 1, 4, 0, 4},  {1, 0, 2, 0, 1},  {1, 4, 4, 0, 3},  {1, 0, 0, 0, 0},
        {1, 0, 5, 0, 5},  {1, 0, 2, 11, 2}, {1, 2, 2, 0, 2},  {42, 0, 2, 11, 1}, {42, 1, 3, 0, 4},
    };
    for (const auto& c : cases) {
        FlightWorld_Reset();
        SetUp();
        VekFileSpec spec;
        spec.groups.push_back(craft_group(c.type, 1));
        spec.groups[0].side = c.side;
        spec.groups[0].skill = c.skill;
        spec.groups[0].orders[2].code = c.order;  // code 11 leads with plan 19
        ASSERT_TRUE(load_and_create(spec));
        // The skill itself is not stored in a form to compare, so it is read back through the
        // update period that the table gives for it.
        EXPECT_EQ(+crafts[0].ai_period, aiupdatetranslate[c.expected])
            << (int)c.type << " side " << (int)c.side << " skill " << (int)c.skill;
    }
}

TEST_F(CreateTest, AHangarGroupWithoutItsMothershipKeepsItsWaves)
{
    VekFileSpec spec;
    spec.groups.push_back(craft_group(1, 1));
    spec.groups[0].presence = 1;  // absent on difficulty 1: no mothership
    spec.groups.push_back(craft_group(1, 2));
    // The group is to come out of group 0, which is absent on this difficulty. The trigger fires
    // after the delay, but with no mothership to launch from the wave is held back and not used
    // up.
    spec.groups[1].arrive_from_hangar = 1;
    spec.groups[1].mothership = 0;
    spec.groups[1].extra_waves = 2;
    spec.groups[1].arrival[0] = {0, 0, 0, 0};
    spec.groups[1].arrival[1] = {0, 0, 0, 0};
    spec.groups[1].arrival_delay_seconds = 1;
    mission.difficulty = 1;
    ASSERT_TRUE(load_and_create(spec));
    date.seconds = 1;
    for (int32_t second = 0; second < 5; ++second) {
        create_updatefgstatus();
        timers[7] = (int16_t)(timers[7] - 236);
        timers[8] = (int16_t)(timers[8] - 236);
    }
    EXPECT_EQ(+fgstatus[1].arrival_triggered, 1);
    EXPECT_EQ(+fgstatus[1].created, 0);
    EXPECT_EQ(craft_of_group(1), 0);
    // A mothership byte outside the mission's groups leaves the group motherless: it
    // arrives by hyperspace.
    fg_array[1].mothership = 40;
    create_updatefgstatus();
    // Ends the wait at once, so the next update acts on the changed mothership.
    timers[8] = 0;
    create_updatefgstatus();
    EXPECT_EQ(+fgstatus[1].created, 1);
    // The first arrival does not count against the two extra waves.
    EXPECT_EQ(+fgstatus[1].waves_left, 2);
    EXPECT_EQ(craft_of_group(1), 2);
}

TEST_F(CreateTest, AHyperspaceArrivalKeepsOnlyThePlayer)
{
    mission.difficulty = 1;
    VekFileSpec spec;
    spec.groups.push_back(craft_group(1, 2));
    // The value counts members from 1, so the player flies the second craft and ends up in slot 1.
    spec.groups[0].player_flag = 2;
    // A course point to the right would normally turn the craft to heading 0x4000. The expected
    // heading 0 shows that this kind of arrival ignores it.
    spec.groups[0].waypoint_enabled[4] = 1;
    spec.groups[0].waypoint_x[4] = 30;
    spec.groups.push_back(craft_group(70, 1));
    put(spec);
    ASSERT_TRUE(create_loadmission(kMission));
    // Takes the place of create_createmission after the load: the wingman, the static and the
    // group count are all cleared away, and the player keeps the slot it was created in.
    create_createhyperin();
    ASSERT_EQ(pstate.slot, 1);
    EXPECT_EQ(+objects[0].species, 0);
    EXPECT_EQ(+objects[1].species, 1);
    EXPECT_EQ(+objects[1].heading, 0);
    EXPECT_EQ(+objects[1].pitch, 0x4000);
    EXPECT_EQ(+crafts[1].work_pitch, 0x4000);
    EXPECT_EQ(statics(), 0);
    EXPECT_EQ(+mission_file_header.group_count, 0);
}

TEST_F(CreateTest, AGroupStartsAtItsWaypointFacingItsFirstCoursePoint)
{
    // Waypoint 0 in units of 256 (y counted the other way); the leader faces course
    // point 0 (waypoint 4) when it is enabled, else heading 0, level.
    const struct {
        const char* name;
        int16_t start[3];
        bool course;
        int16_t to[3];
        int32_t pos[3];
        // A full circle is 0x10000 and level pitch is 0x4000. From z 3 to z -1 with y -4 the
        // target lies 4 ahead and 4 below, 45 degrees down, which adds 0x2000 to give 0x6000.
        // Climbing by the same amount gives 0x2000.
        uint16_t heading, pitch;
    } cases[] = {
        {"no course point", {2, 3, 5}, false, {0, 0, 0}, {512, -768, 1280}, 0, 0x4000},
        {"below the start", {0, 0, 3}, true, {0, -4, -1}, {0, 0, 768}, 0, 0x6000},
        {"above the start", {1, 0, -2}, true, {1, -4, 2}, {256, 0, -512}, 0, 0x2000},
        {"to the right", {0, 0, 0}, true, {4, 0, 0}, {0, 0, 0}, 0x4000, 0x4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlightWorld_Reset();
        SetUp();
        mission.difficulty = 1;
        VekFileSpec spec;
        spec.groups.push_back(craft_group(1, 1));
        spec.groups[0].waypoint_x[0] = c.start[0];
        spec.groups[0].waypoint_y[0] = c.start[1];
        spec.groups[0].waypoint_z[0] = c.start[2];
        if (c.course) {
            spec.groups[0].waypoint_enabled[4] = 1;
            spec.groups[0].waypoint_x[4] = c.to[0];
            spec.groups[0].waypoint_y[4] = c.to[1];
            spec.groups[0].waypoint_z[4] = c.to[2];
        }
        ASSERT_TRUE(load_and_create(spec));
        ASSERT_EQ(+objects[0].species, 1);
        EXPECT_EQ(+objects[0].pos[0], c.pos[0]);
        EXPECT_EQ(+objects[0].pos[1], c.pos[1]);
        EXPECT_EQ(+objects[0].pos[2], c.pos[2]);
        EXPECT_EQ(+objects[0].heading, c.heading);
        EXPECT_EQ(+objects[0].pitch, c.pitch);
    }
}

TEST_F(CreateTest, AGroupArrivingByHyperspaceStartsBehindItsWaypointOnItsCourse)
{
    // A group created once the clock runs comes out of hyperspace eight moves short of
    // its waypoint along the line to its first course point: below and behind it when
    // the course climbs ahead.
    mission.difficulty = 1;
    VekFileSpec spec;
    spec.groups.push_back(craft_group(1, 1));
    spec.groups.push_back(craft_group(1, 1));
    EFGStruct& g = spec.groups[1];
    g.waypoint_x[0] = 10;
    g.waypoint_y[0] = -20;
    g.waypoint_z[0] = 30;
    g.waypoint_enabled[4] = 1;
    g.waypoint_x[4] = 10;
    g.waypoint_y[4] = -24;
    g.waypoint_z[4] = 34;
    // A delay keeps the group out of the initial creation, so it arrives through
    // create_updatefgstatus with the clock running.
    g.arrival_delay_seconds = 1;
    ASSERT_TRUE(load_and_create(spec));
    ASSERT_EQ(craft_of_group(1), 0);
    date.seconds = 1;
    for (int32_t second = 0; second < 4 && craft_of_group(1) == 0; ++second) {
        create_updatefgstatus();
        timers[7] = (int16_t)(timers[7] - 236);
        timers[8] = (int16_t)(timers[8] - 236);
    }
    ASSERT_EQ(craft_of_group(1), 1);
    // Slot 0 belongs to the first group's craft, so the arrival takes slot 1.
    const VekObject& o = objects[1];
    EXPECT_EQ(+o.heading, 0);
    EXPECT_EQ(+o.pitch, 0x2000);
    // The course runs up and ahead (+y, +z) at 45 degrees: the start lies as far below
    // the waypoint as behind it (up to the table's rounding), and not aside.
    EXPECT_EQ(+o.pos[0], 10 * 256);
    // These are 8 x 46339 and 8 x 46340. Each move is about 65536 long, and at 45 degrees the
    // share along each axis is about 0.7071 of that.
    EXPECT_EQ(20 * 256 - o.pos[1], 370712);
    EXPECT_EQ(30 * 256 - o.pos[2], 370720);
}

TEST_F(CreateTest, DropPositions)
{
    mission.difficulty = 1;
    VekFileSpec spec;
    spec.groups.push_back(craft_group(1, 3));
    spec.groups[0].waypoint_x[0] = 2;
    spec.groups[0].waypoint_y[0] = 1;
    spec.groups[0].waypoint_z[0] = -1;
    spec.groups.push_back(craft_group(75, 2));  // a mine field, layout 2: x and z
    // Status selects the layout that spreads the field along x and z, so y stays at the start
    // point.
    spec.groups[1].status = 2;
    spec.groups[1].waypoint_x[0] = 100;
    spec.groups[1].waypoint_z[0] = 10;
    ASSERT_TRUE(load_and_create(spec));
    create_getdropposition(0, 0, 0);
    EXPECT_EQ(worldlocx, 512);
    EXPECT_EQ(worldlocy, -256);
    EXPECT_EQ(worldlocz, -256);
    create_getdropposition(0, 1, -1);  // no leader: no offset
    EXPECT_EQ(worldlocx, 512);
    create_getdropposition(0, 1, 0);   // beside the leader as at creation
    // Subtracting the start point leaves the formation offset, which must match the one that
    // creation gave member 1.
    EXPECT_EQ(worldlocx - 512, objects[1].pos[0] - objects[0].pos[0]);
    EXPECT_EQ(worldlocy + 256, objects[1].pos[1] - objects[0].pos[1]);
    create_getdropposition(1, 3, -1);  // row 1, column 1 of a 2 x 2 grid
    // In a 2 x 2 grid with a spacing of 64 the mines stand 32 to each side of the centre. Static
    // coordinates are multiplied by 256 to give world units.
    EXPECT_EQ(worldlocx, (100 + 32) * 256);
    EXPECT_EQ(worldlocz, (10 + 32) * 256);
    EXPECT_EQ(worldlocy, 0);
}

// On the VEK95 logic a drop point stands half the dropped species' classic shape height
// (its z length, halved down) above the start point: craft, a mine field's cells and
// other statics alike; a single static stands on the point.
TEST_F(CreateTest, ClassicDropPointsStandHalfTheShapesHeightHigher)
{
    // The genus decides whether a point is raised: 9 makes species 70 a single static, which is
    // not, and 10 makes species 76 one of the other statics, which is.
    species_table[70].genus = 9;
    species_table[76].flags = 0x80;
    species_table[76].genus = 10;
    // Odd heights show the rounding: 301 gives 150 and 999 gives 499. The height 0xFFFF must be
    // halved as an unsigned number, giving 32767; read as signed it would be -1.
    const RavikHandle shapes[] = {ClassicShape_Install(1, {}, 301), ClassicShape_Install(70, {}, 500),
                                  ClassicShape_Install(76, {}, 999), ClassicShape_Install(75, {}, 0xFFFF)};
    VekFileSpec spec;
    spec.groups.push_back(craft_group(1, 3));
    spec.groups[0].waypoint_x[0] = 2;
    spec.groups[0].waypoint_y[0] = 1;
    spec.groups[0].waypoint_z[0] = -1;
    spec.groups.push_back(craft_group(70, 1));
    spec.groups[1].waypoint_z[0] = 7;
    spec.groups.push_back(craft_group(76, 1));
    spec.groups[2].waypoint_z[0] = -3;
    spec.groups.push_back(craft_group(75, 2));  // a mine field, layout 2: x and z
    spec.groups[3].status = 2;
    spec.groups[3].waypoint_x[0] = 100;
    spec.groups[3].waypoint_z[0] = 10;
    ASSERT_TRUE(load_and_create(spec));
    create_getdropposition(0, 0, 0);
    EXPECT_EQ(worldlocx, 512);
    EXPECT_EQ(worldlocy, -256);
    EXPECT_EQ(worldlocz, -256 + 150);
    create_getdropposition(0, 1, 0);  // beside the leader as at creation, raised the same
    EXPECT_EQ(worldlocz - (-256 + 150), objects[1].pos[2] - objects[0].pos[2]);
    create_getdropposition(1, 0, -1);
    // No 250 is added here, although the shape is 500 high.
    EXPECT_EQ(worldlocz, 7 * 256);
    create_getdropposition(2, 0, -1);
    EXPECT_EQ(worldlocz, -3 * 256 + 499);
    create_getdropposition(3, 3, -1);
    EXPECT_EQ(worldlocx, (100 + 32) * 256);
    EXPECT_EQ(worldlocz, (10 + 32) * 256 + 32767);
    const uint8_t species[] = {1, 70, 76, 75};
    for (int32_t i = 0; i < 4; ++i) ClassicShape_Remove(species[i], shapes[i]);
}

// On the VEK95 logic a component is damageable and explosive when its type has a
// starting budget, and neither otherwise; the training course's enabled marks add both
// to a component of the shape, never past its component count.
TEST_F(CreateTest, ClassicComponentMarksFollowTheStartingBudgetsAndTheEnabledMarks)
{
    // The list mixes types that have a budget (4, 14, 22, 5) with types that have none, and takes
    // in values outside the type range such as -1 and 32.
    const std::vector<int16_t> types = {1, 4, 2, 14, 0, 31, 22, -1, 32, 5, 15};
    const uint32_t both = VEK_COMPONENT_EXPLOSIVE | VEK_COMPONENT_DAMAGEABLE;
    const uint32_t want[] = {0, both, 0, both, 0, 0, both, 0, 0, both, 0};
    std::vector<ClassicComponent> components;
    for (int16_t t : types) components.push_back(ClassicComponent{t, {0, 0, 0}});
    const RavikHandle h = ClassicShape_Install(9, components);
    for (int32_t k = 0; k < (int32_t)types.size(); ++k)
        EXPECT_EQ(create_componentflags(9, k), want[k]) << "component " << k << " type " << types[(size_t)k];
    // An index at the count, a negative one and a species without a shape all give no marks.
    EXPECT_EQ(create_componentflags(9, (int32_t)types.size()), 0u);
    EXPECT_EQ(create_componentflags(9, -1), 0u);
    EXPECT_EQ(create_componentflags(1, 0), 0u) << "no shape";
    // Component 2 has type 2, which has no budget, so the marks it shows below can come from this
    // call alone. The second call names an index one past the end and must leave no mark.
    create_enablecomponentexplosions(9, 2);
    create_enablecomponentexplosions(9, (int32_t)types.size());
    EXPECT_EQ(create_componentflags(9, 2), both);
    EXPECT_EQ(create_componentflags(9, 0), 0u);
    EXPECT_EQ(VekFlightAssets_MeshExplosionTypeOverride(9, (int32_t)types.size()), 0);
    VekFlightAssets_InstallModelStore(VekFlightAssets_InstalledModelStore());  // forgets the marks
    ClassicShape_Remove(9, h);
}

TEST_F(CreateTest, WorldPositions)
{
    objects[3].pos[0] = 7;
    objects[3].pos[1] = -8;
    objects[3].pos[2] = 9;
    create_getworldposition(3, 0);
    EXPECT_EQ(worldlocx, 7);
    EXPECT_EQ(worldlocy, -8);
    staticobjects[2].pos[0] = 3;
    staticobjects[2].pos[1] = -1;
    create_getworldposition(VekHandle_Static(2), 0);
    // A static's coordinates count in units of 256, while those of the object above are already in
    // world units.
    EXPECT_EQ(worldlocx, 768);
    EXPECT_EQ(worldlocy, -256);
    fg_array[5].waypoint_x[6] = 2;
    fg_array[5].waypoint_y[6] = 3;
    fg_array[5].waypoint_z[6] = -4;
    create_getworldposition(VekHandle_Waypoint(6), 5);
    // A waypoint is scaled by 256 like a static, and its y also changes sign: 3 becomes -768. The
    // second argument names the group whose waypoint is meant.
    EXPECT_EQ(worldlocx, 512);
    EXPECT_EQ(worldlocy, -768);
    EXPECT_EQ(worldlocz, -1024);
    // The plain waypoint handle refers to the group's current waypoint, which this value sets to
    // number 6.
    fgstatus[5].waypoint = 0x8006;
    // Clears the 512 left by the call before, so the check cannot pass on an old result.
    worldlocx = 0;
    create_getworldposition(VEK_HANDLE_WAYPOINT, 5);
    EXPECT_EQ(worldlocx, 512);
    // A limit of 0 gives 0 and does not divide by it.
    EXPECT_EQ(create_maxrandom(0), 0);
    math2_randomseed = MATH2_RANDOM_SEED;
    // The first draw returns the seed itself, 9047, so the result is 47.
    EXPECT_EQ(create_maxrandom(100), 0x2357 % 100);
}

}  // namespace

namespace {

// A classic shape whose components have the given types (one order-tree entry, no
// geometry: what craft creation reads), in a memory handle that species `s` names.
RavikHandle classic_shape(uint8_t s, const std::vector<int16_t>& types)
{
    // A header of 34 bytes and one tree entry of 6 put the first component block at 40. Blocks
    // take 64 bytes each, so eight types need 552 bytes.
    const uint32_t blocks = 34 + 6;
    const uint32_t size = blocks + 64 * (uint32_t)types.size();
    RavikHandle h = xmemhdl_Alloc_Clear_Handle(size, 0);
    uint8_t* m = (uint8_t*)xmemhdl_Lock_Handle(h);
    // The component count is a single byte, which limits a test shape to 255 types.
    m[30] = (uint8_t)types.size();
    m[31] = 1;
    for (size_t i = 0; i < types.size(); ++i) {
        // The type is stored low byte first in the first two bytes of its block, so a negative
        // type keeps its sign.
        m[blocks + 64 * i] = (uint8_t)(types[i] & 0xFF);
        m[blocks + 64 * i + 1] = (uint8_t)((uint16_t)types[i] >> 8);
    }
    xmemhdl_Unlock_Handle(h);
    // The caller owns the handle. It must clear this field and free the memory when it is done
    // with the shape.
    species_table[s].shape_handle = (uint16_t)h;
    return h;
}

// On the VEK95 logic each component of the classic shape whose type has a starting
// budget takes it (types 1 and 0 have none: 255); group status 5 starts the types 4, 5
// and 21 destroyed.
TEST_F(CreateTest, ClassicComponentsTakeTheirStartingBudgets)
{
    const std::vector<int16_t> types = {1, 4, 21, 10, 14, 0, 5, 22};
    const struct {
        uint8_t status;
        uint8_t budget[8];
        uint8_t state[8];
    } cases[] = {
        {0, {255, 24, 24, 32, 112, 255, 4, 32}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {5, {255, 0, 0, 32, 112, 255, 0, 32}, {0, 4, 4, 0, 0, 0, 4, 0}},
    };
    for (const auto& c : cases) {
        FlightWorld_Reset();
        SetUp();
        // Built after SetUp, because a reset would drop the shape handle from the species row.
        RavikHandle h = classic_shape(1, types);
        VekFileSpec spec;
        spec.groups.push_back(craft_group(1, 1));
        spec.groups[0].status = c.status;
        ASSERT_TRUE(load_and_create(spec));
        const VekCraft& k = crafts[0];
        for (int32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(k.component_budget[i], c.budget[i]) << "status " << (int)c.status << " component " << i;
            EXPECT_EQ(k.component_state[i], c.state[i]) << "status " << (int)c.status << " component " << i;
        }
        // Records beyond the shape's eight components keep 255, the value for no budget.
        for (int32_t i = 8; i < VEK_COMPONENT_RECORDS; ++i) ASSERT_EQ(k.component_budget[i], 255) << i;
        // The row lets go of the handle before the memory is freed, so the species does not name a
        // released block.
        species_table[1].shape_handle = 0;
        xmemhdl_Free_Handle(h);
    }
}

// A platform whose group carries a beam byte starts without components of its list:
// beam 1 the first six entries, any other value all twelve; 255 entries are skipped.
TEST_F(CreateTest, PlatformsStartWithoutTheirListedComponents)
{
    // Entry 0 is a component index like the others, and 255 alone marks an unused place. One such
    // place falls in the first six entries and one in the rest.
    const uint8_t list[12] = {3, 0, 255, 7, 39, 11, 12, 13, 255, 15, 16, 2};
    for (uint8_t beam : {0, 1, 2}) {
        FlightWorld_Reset();
        SetUp();
        memcpy(&componentsgone[12 * 2], list, sizeof list);  // species 62
        species_table[62].spec = 0;
        species_table[62].size = 10;
        VekFileSpec spec;
        spec.groups.push_back(craft_group(62, 1));
        spec.groups[0].beam = beam;
        ASSERT_TRUE(load_and_create(spec));
        const VekCraft& k = crafts[0];
        EXPECT_EQ(k.beam, 0);  // platforms never carry a beam
        int32_t gone = 0;
        for (int32_t i = 0; i < VEK_COMPONENT_RECORDS; ++i) {
            // Searches the first six entries for beam 1 and all twelve otherwise. Beam 0 lists
            // nothing, whatever the table holds.
            const bool listed = beam != 0 && std::find(list, list + (beam == 1 ? 6 : 12), i) != list + (beam == 1 ? 6 : 12);
            EXPECT_EQ(k.component_state[i], listed ? 4 : 0) << "beam " << (int)beam << " component " << i;
            EXPECT_EQ(k.component_budget[i], listed ? 0 : 255) << "beam " << (int)beam << " component " << i;
            gone += listed;
        }
        // Six entries less one skipped leaves 5 components gone, and twelve less two leaves 10.
        EXPECT_EQ(gone, beam == 0 ? 0 : beam == 1 ? 5 : 10);
        // Fills the row with the skipped value again, so this list does not reach a later
        // platform.
        memset(&componentsgone[12 * 2], 255, sizeof list);
    }
}

}  // namespace
