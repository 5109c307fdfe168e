/*
 * Checks the lists behind the training, combat and blueprint selections: which craft and battle
 * entries are offered, how stepping wraps, and which texts, positions and name plates belong to
 * the current entry. Most tests install small text groups through VekShips_SetGroup, write the
 * global pilot_record, call the shipext functions and read the globals back. The tests of name
 * plates and of shipext_Open_Ships also need containers held by a fake host. One entry index runs
 * over the craft slots first and then over the battles, which start at VEK_SHIP_SLOTS. Since this
 * state is global, the fixture resets it around each test.
 */
#include "game/frontend/ships.h"

#include "game/frontend/campaign.h"
#include "game/frontend/pilot.h"
#include "game/frontend/support/campaign_fixture.h"
#include "game/frontend/support/frontend_storage.h"
#include "ravik/support/fake_host.h"
#include "ravik/support/rxa_builder.h"
#include "ravik/support/sprite_builders.h"
#include "ravik/support/sprite_rig.h"
#include "ravik/xactor.h"
#include "ravik/xres.h"
#include "services/vek_storage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Groups and pilot_record outlive the fixture object, so the reset runs on both sides of a test:
// before it against leftovers of other suites in the same program, and after it so that nothing
// set here leaks out.
class ShipsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs without its
        // storage.
        ASSERT_TRUE(storage.ok());
        VekTestCampaign_Reset();
    }
    void TearDown() override { VekTestCampaign_Reset(); }
    // Adds groups to the slots named and leaves the others as they are; a slot is emptied by
    // setting its group to 0.
    void crafts(std::initializer_list<int> slots)
    {
        for (int s : slots) VekShips_SetGroup(s, VekTestCraftGroup(s));
    }
    // Battle numbers count from zero here: battle(2, 5) fills entry VEK_SHIP_SLOTS + 2 with
    // missions b2m0 to b2m4, the names mission_name is later compared with.
    void battle(int b, int missions)
    {
        std::vector<std::string> names;
        for (int m = 0; m < missions; ++m) names.push_back("b" + std::to_string(b) + "m" + std::to_string(m));
        VekShips_SetGroup(VEK_SHIP_SLOTS + b, VekTestBattleGroup(b, names));
    }

    VekFrontendStorage storage;
};

// A craft slot needs its group to be offered, and slots 5 and 6 need an unlock as well: status 3
// for battle 5 or 8 respectively, or a full run of battle groups.
TEST_F(ShipsTest, Availability)
{
    crafts({0, 4, 5, 6, 11});
    struct Case {
        const char* what;
        std::vector<std::pair<int, uint8_t>> states;
        std::vector<int> battles;  // battle groups present
        bool slot5, slot6;
    };
    // Groups 7 to 9 unlock slot 5 but 7 and 8 alone do not; groups 10 to 12 unlock both slots.
    // Status 1 for battle 5 is not enough, so the unlock asks for the finished state and not just
    // a started battle.
    const Case cases[] = {
        {"nothing done", {}, {}, false, false},
        {"battle 5 complete", {{5, 3}}, {}, true, false},
        {"battle 5 in progress", {{5, 1}}, {}, false, false},
        {"first expansion", {}, {7, 8, 9}, true, false},
        {"first expansion incomplete", {}, {7, 8}, false, false},
        {"second expansion", {}, {10, 11, 12}, true, true},
        {"battle 8 complete", {{8, 3}}, {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from no battle progress and no battle groups. The loop begins at
        // VEK_SHIP_SLOTS so that the craft groups set at the top survive it.
        memset(pilot_record.battle_status, 0, sizeof pilot_record.battle_status);
        for (int e = VEK_SHIP_SLOTS; e < VEK_SHIP_ENTRIES; ++e) VekShips_SetGroup(e, 0);
        for (auto [b, s] : c.states) pilot_record.battle_status[b] = s;
        for (int b : c.battles) battle(b, 2);
        EXPECT_EQ(shipext_Is_Ship_Available(5), c.slot5);
        EXPECT_EQ(shipext_Is_Ship_Available(6), c.slot6);
        // These three do not vary with the case: slots 4 and 11 have a group and no further
        // condition, and slot 3 has no group.
        EXPECT_TRUE(shipext_Is_Ship_Available(4));
        EXPECT_TRUE(shipext_Is_Ship_Available(11));
        EXPECT_FALSE(shipext_Is_Ship_Available(3));
    }
    // Without its group, slot 5 is never offered.
    VekShips_SetGroup(5, 0);
    // Status 3 is what unlocked slot 5 in the second case, so the refusal here comes from the
    // missing group alone.
    pilot_record.battle_status[5] = 3;
    EXPECT_FALSE(shipext_Is_Ship_Available(5));

    // Battle entries: started and at least one mission done.
    battle(3, 4);
    struct Entry {
        uint8_t status, done;
        bool offered;
    };
    // Both conditions are tried apart: {1, 0} is started with nothing done, {0, 2} has missions
    // done but was never started, and both are refused. A finished battle, {3, 4}, stays on offer.
    const Entry entries[] = {{0, 0, false}, {1, 0, false}, {1, 1, true}, {3, 4, true}, {2, 2, true}, {0, 2, false}};
    for (const Entry& e : entries) {
        pilot_record.battle_status[3] = e.status;
        pilot_record.battle_mission[3] = e.done;
        EXPECT_EQ(shipext_Is_Ship_Available(VEK_SHIP_SLOTS + 3), e.offered) << (int)e.status << " " << (int)e.done;
    }
    // Battle 4 has no group at this point. The indexes -1 and 32 must be answered with false as
    // well, since callers get no other sign of a bad entry.
    EXPECT_FALSE(shipext_Is_Ship_Available(VEK_SHIP_SLOTS + 4));
    EXPECT_FALSE(shipext_Is_Ship_Available(-1));
    EXPECT_FALSE(shipext_Is_Ship_Available(32));
}

TEST_F(ShipsTest, TrainingListWalks)
{
    // Slot 5 has a group but battle 5 is not finished, so the ring is 0, 3, 9 and back to 0; one
    // step back from 0 lands on 9.
    crafts({0, 3, 5, 9});
    pilot_record.train_craft = 0;
    shipext_Next_Train_Ship();
    EXPECT_EQ(pilot_record.train_craft, 3);  // 5 is not offered yet
    shipext_Next_Train_Ship();
    EXPECT_EQ(pilot_record.train_craft, 9);
    shipext_Next_Train_Ship();
    EXPECT_EQ(pilot_record.train_craft, 0);
    shipext_Last_Train_Ship();
    EXPECT_EQ(pilot_record.train_craft, 9);

    // Only the start is acceptable, or nothing is: one full turn, selection kept.
    VekShips_SetGroup(3, 0);
    VekShips_SetGroup(9, 0);
    shipext_Next_Train_Ship();
    EXPECT_EQ(pilot_record.train_craft, 0);
    VekShips_SetGroup(0, 0);
    // Slot 7 has no group, so this walk starts from a selection that is itself not offered and has
    // to end after one turn without a match.
    pilot_record.train_craft = 7;
    shipext_Last_Train_Ship();
    EXPECT_EQ(pilot_record.train_craft, 7);

    // A selection no longer available is reset.
    pilot_record.train_level[7] = 4;
    // Both levels start at 4 to show which one is cleared: the slot being left, 7, drops to 0,
    // while slot 0, which becomes the selection even though its group is gone too, keeps its 4.
    pilot_record.train_level[0] = 4;
    EXPECT_EQ(shipext_Get_Train_Ship(), 0);
    EXPECT_EQ(pilot_record.train_craft, 0);
    EXPECT_EQ(pilot_record.train_level[7], 0);
    EXPECT_EQ(pilot_record.train_level[0], 4);
}

// Levels run from 0 to the smaller of the slot's maximum and 15, and wrap at both ends.
TEST_F(ShipsTest, TrainingLevels)
{
    struct Case {
        uint8_t level, max;
        bool next;
        uint8_t want;
    };
    // With a maximum of 20, stepping on from 15 gives 0 and stepping back from 0 gives 15. A
    // stored level above the maximum is pulled down to it: 5 with a maximum of 3 steps back to 3,
    // not to 4. A maximum of 0 leaves only level 0.
    const Case cases[] = {
        {0, 2, true, 1},   {1, 2, true, 2},    {2, 2, true, 0},    {14, 15, true, 15}, {15, 15, true, 0},
        {15, 20, true, 0}, {0, 2, false, 2},   {2, 2, false, 1},   {1, 2, false, 0},   {0, 20, false, 15},
        {0, 0, false, 0},  {0, 0, true, 0},    {5, 3, false, 3},
    };
    for (const Case& c : cases) {
        pilot_record.train_craft = 2;
        pilot_record.train_level[2] = c.level;
        pilot_record.train_max_level[2] = c.max;
        if (c.next) {
            shipext_Next_Train_Level();
        } else {
            shipext_Last_Train_Level();
        }
        EXPECT_EQ(shipext_Get_Train_Level(), c.want) << (int)c.level << " " << (int)c.max << " " << c.next;
    }
}

// A battle offers for replay just the missions already flown, while the mission count still
// reports the whole battle; a craft slot offers its full list.
TEST_F(ShipsTest, CombatMissionsOfABattleWrapAtTheNumberFlown)
{
    crafts({0});
    battle(2, 5);
    pilot_record.battle_status[2] = VEK_BATTLE_IN_PROGRESS;
    // Two of the five missions are flown, so the selection moves between 0 and 1 although
    // shipext_Num_Combat_Missions gives 5.
    pilot_record.battle_mission[2] = 2;
    pilot_record.combat_slot = 0;
    shipext_Next_Combat_Ship();
    EXPECT_EQ(pilot_record.combat_slot, VEK_SHIP_SLOTS + 2);
    EXPECT_TRUE(shipext_Is_Combat_Ship_Tour());
    EXPECT_EQ(shipext_Num_Combat_Missions(), 5);
    // Choosing the entry already sets mission_name to its first mission; later steps must keep the
    // name in line with the index.
    EXPECT_STREQ(mission_name, "b2m0");
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        shipext_Next_Combat_Mission();
        seen.push_back(shipext_Get_Combat_Mission());
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 0, 1}));
    EXPECT_STREQ(mission_name, "b2m1");
    // The loop ended on 1, so this step wraps to 0 and the one back wraps to 1 again.
    shipext_Next_Combat_Mission();
    shipext_Last_Combat_Mission();
    EXPECT_EQ(shipext_Get_Combat_Mission(), 1);  // from 0 back to the last one flown
    shipext_Last_Combat_Mission();
    EXPECT_EQ(shipext_Get_Combat_Mission(), 0);
    char text[VEK_SHIP_TEXT];
    shipext_Get_Combat_Mission_Text(text, sizeof text, 1);
    EXPECT_STREQ(text, "second line of b2m0");
    EXPECT_EQ(shipext_Num_Combat_Mission_Text_Lines(), 2);

    // Craft slots wrap at their mission count and fly their own slot.
    shipext_Next_Combat_Ship();
    // Slot 0 and battle 2 are the only entries on offer, so the next one after the battle is slot
    // 0 again.
    EXPECT_EQ(pilot_record.combat_slot, 0);
    EXPECT_EQ(mission_ship, 0);
    std::vector<int> craft;
    for (int i = 0; i < 4; ++i) {
        shipext_Next_Combat_Mission();
        craft.push_back(shipext_Get_Combat_Mission());
    }
    // The group made by default has three missions, so four steps from 0 give 1, 2, 0, 1, and the
    // texts below belong to mission 1.
    EXPECT_EQ(craft, (std::vector<int>{1, 2, 0, 1}));
    shipext_Get_Combat_Mission_Name(text, sizeof text);
    EXPECT_STREQ(text, "cm1");
    shipext_Get_Combat_Mission_Text(text, sizeof text, 0);
    EXPECT_STREQ(text, "text of cm1");
    shipext_Last_Combat_Mission();
    shipext_Last_Combat_Mission();
    EXPECT_EQ(shipext_Get_Combat_Mission(), 2);
}

TEST_F(ShipsTest, PreviewPositionsAndNames)
{
    // The position line is parsed as whole numbers between any blanks: the leading space, the tab
    // and the minus sign must all be accepted.
    VekShips_SetGroup(1, VekTestCraftGroup(1, {"a"}, " 12 -4\t88", "x y z"));
    // Two numbers are too few and four are too many; neither line may be used in part.
    VekShips_SetGroup(2, VekTestCraftGroup(2, {"a"}, "1 2", "7 8 9 10"));
    struct Case {
        int16_t entry, paragraph;
        int32_t x, y, z;
    };
    // Whatever does not give exactly three numbers falls back to 0, 0, 30. That covers bad text, a
    // paragraph that does not exist (9) and entries without a group (3 and 20).
    const Case cases[] = {{1, 1, 12, -4, 88}, {1, 2, 0, 0, 30}, {2, 1, 0, 0, 30}, {2, 2, 0, 0, 30},
                          {3, 1, 0, 0, 30},   {1, 9, 0, 0, 30}, {20, 1, 0, 0, 30}};
    for (const Case& c : cases) {
        // Starting from -1, which no case expects, shows up an output that was left unwritten.
        int32_t x = -1, y = -1, z = -1;
        shipext_Get_Ship_Pos(c.entry, c.paragraph, 2, &x, &y, &z);
        EXPECT_EQ(x, c.x) << c.entry << " " << c.paragraph;
        EXPECT_EQ(y, c.y) << c.entry << " " << c.paragraph;
        EXPECT_EQ(z, c.z) << c.entry << " " << c.paragraph;
    }
    pilot_record.train_craft = 1;
    int32_t x, y, z;
    shipext_Get_Train_Ship_Pos(&x, &y, &z);
    // Packs the three values into one number, 120000 - 400 + 88 = 119688, so a single check covers
    // them.
    EXPECT_EQ(x * 10000 + y * 100 + z, 12 * 10000 - 4 * 100 + 88);
    char name[VEK_SHIP_TEXT];
    shipext_Get_Train_Ship_Name(name, sizeof name);
    EXPECT_STREQ(name, "Craft 1");
    shipext_Get_Ship_Name(name, sizeof name, 3, 0, 0);
    // The buffer still held "Craft 1", so an entry without a group must write an empty string and
    // not just return.
    EXPECT_STREQ(name, "");
    // The launch and weapon names follow mission_ship, not the training selection, which is still
    // 1.
    mission_ship = 2;
    shipext_Get_Launch_Name(name, sizeof name);
    EXPECT_STREQ(name, "launch2");
    shipext_Get_Weapon_Select_Name(name, sizeof name);
    EXPECT_STREQ(name, "arm2");
}

TEST_F(ShipsTest, BlueprintListAndComponents)
{
    crafts({0, 2});
    // In each paragraph the first string is the name and the second the model; what follows are
    // the description lines, so "Set1 a" has one line and the other two have none.
    VekShips_SetBlueprintGroup(1, VekTestGroup({{"Set1 a", "ma", "line a0"}, {"Set1 b", "mb"}, {"Set1 c", "mc"}}));
    EXPECT_EQ(num_blueprint_ships, 3);
    EXPECT_EQ(blueprint_count[1], 3);
    blueprint_ship = 2;
    // After the craft slots the list goes on with the blueprint sets from index 12, in set order.
    // Slot 2 is the last craft with a group, so the next entry is the first of set 1.
    shipext_Next_Blueprint_Ship();
    EXPECT_EQ(blueprint_ship, 12);
    char text[VEK_SHIP_TEXT];
    shipext_Get_Blueprint_Ship_Name(text, sizeof text);
    EXPECT_STREQ(text, "Set1 a");
    EXPECT_EQ(shipext_Get_Num_Blueprint_Ship_Lines(), 1);
    shipext_Get_Blueprint_Ship_Line(text, sizeof text, 0);
    EXPECT_STREQ(text, "line a0");

    // Set 0 goes in front of set 1 and blueprint_ship is not adjusted, so the same index 12 now
    // names "Set0 a" and the ships of set 1 move to 13, 14 and 15.
    VekShips_SetBlueprintGroup(0, VekTestGroup({{"Set0 a", "m0", "p0 line", "q0 line"}}));
    EXPECT_EQ(num_blueprint_ships, 4);
    shipext_Get_Blueprint_Ship_Name(text, sizeof text);
    EXPECT_STREQ(text, "Set0 a");
    EXPECT_EQ(shipext_Get_Num_Blueprint_Ship_Lines(), 2);
    shipext_Next_Blueprint_Ship();
    shipext_Next_Blueprint_Ship();
    EXPECT_EQ(blueprint_ship, 14);
    shipext_Get_Blueprint_Ship_Name(text, sizeof text);
    EXPECT_STREQ(text, "Set1 b");
    int16_t set = -1, index = -1;
    // Index 14 is worked back to its set: 14 - 12 = 2, less the one ship of set 0, leaves index 1
    // in set 1.
    shipext_Get_Blueprint_Index(&set, &index);
    EXPECT_EQ(set, 1);
    EXPECT_EQ(index, 1);
    shipext_Next_Blueprint_Ship();
    shipext_Next_Blueprint_Ship();
    EXPECT_EQ(blueprint_ship, 0);
    shipext_Last_Blueprint_Ship();
    EXPECT_EQ(blueprint_ship, 15);
    shipext_Get_Blueprint_Ship_Name(text, sizeof text);
    EXPECT_STREQ(text, "Set1 c");

    struct Step {
        int16_t n, start;
        bool next;
        int16_t component, carry;
    };
    // The carry tells the caller that a full round of components is done. Going forward it is set
    // on the wrap, 2 to 0 of three; going back it is set on reaching 0 from 1, and the step from 0
    // to 2 gives none. With no components nothing moves and no carry is given.
    const Step steps[] = {{3, 0, true, 1, 0},  {3, 2, true, 0, 1},  {3, 0, false, 2, 0}, {3, 1, false, 0, 1},
                          {0, 0, true, 0, 0},  {0, 0, false, 0, 0}, {1, 0, true, 0, 1},  {1, 0, false, 0, 0}};
    for (const Step& s : steps) {
        shipext_Set_Num_Blueprint_Components(s.n);
        // Setting the count also puts the component back to 0, which is why the start value is
        // written after it.
        EXPECT_EQ(shipext_Get_Blueprint_Component(), 0);
        blueprint_component = s.start;
        int16_t carry = s.next ? shipext_Next_Blueprint_Component() : shipext_Last_Blueprint_Component();
        EXPECT_EQ(carry, s.carry) << s.n << " " << s.start << " " << s.next;
        EXPECT_EQ(shipext_Get_Blueprint_Component(), s.component) << s.n << " " << s.start << " " << s.next;
    }
}

TEST_F(ShipsTest, NamePlatesAreCachedAndOnlyTheCurrentOneShows)
{
    SpriteRig rig;
    ASSERT_TRUE(rig.ok());
    std::vector<uint8_t> plate = DeltBuilder(0, 0, 2, 0).picture({"123"}, false).build();
    // Container numbers are one above the slot: slots 1 and 2 read ship2.rxa and ship3.rxa, each
    // with one plate for training and one for combat.
    for (int s : {1, 2}) {
        std::string n = std::to_string(s + 1);
        rig.video.host.add_file(0, "resource/ship" + n + ".rxa",
                                RxaBuilder().add("DELT", "train" + n, plate).add("DELT", "ship" + n, plate).build());
    }
    crafts({1, 2, 4});
    pilot_record.train_craft = 1;
    shipext_Init_Train_Ship_Name();
    RavikActor* one = VekShips_Plate(1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(std::string(one->name, 6), "train2");
    EXPECT_EQ(one->x, 1);
    EXPECT_EQ(one->y, 0);
    EXPECT_EQ(one->z_plane, 14);
    EXPECT_TRUE(xactor_Is_Actor_Visible(one));

    shipext_Next_Train_Ship();
    RavikActor* two = VekShips_Plate(2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(std::string(two->name, 6), "train3");
    EXPECT_TRUE(xactor_Is_Actor_Visible(two));
    EXPECT_FALSE(xactor_Is_Actor_Visible(one));
    shipext_Last_Train_Ship();
    EXPECT_EQ(VekShips_Plate(1), one);  // from the cache
    EXPECT_TRUE(xactor_Is_Actor_Visible(one));
    EXPECT_FALSE(xactor_Is_Actor_Visible(two));

    // A slot whose container has no plate shows none.
    pilot_record.train_craft = 4;
    // Slot 4 has a craft group, but no ship5.rxa was added to the host. The lookup gives null, and
    // the plate shown before must still be hidden.
    shipext_Show_Train_Ship_Name();
    EXPECT_EQ(VekShips_Plate(4), nullptr);
    EXPECT_FALSE(xactor_Is_Actor_Visible(one));

    // The combat chamber's plates: the mission craft's "ship" actor.
    mission_ship = 2;
    // The cache is shared by both rooms and is started afresh here: slot 2 now yields a different
    // actor from the training one, and slot 1 reads null.
    shipext_Init_Combat_Ship_Name();
    RavikActor* combat = VekShips_Plate(2);
    ASSERT_NE(combat, nullptr);
    EXPECT_NE(combat, two);
    EXPECT_EQ(std::string(combat->name, 5), "ship3");
    EXPECT_EQ(combat->x, 0);
    EXPECT_EQ(combat->z_plane, 19);
    EXPECT_TRUE(xactor_Is_Actor_Visible(combat));
    EXPECT_EQ(VekShips_Plate(1), nullptr);
}

TEST_F(ShipsTest, OpenShipsLoadsTheGroupsOfTheFilesPresent)
{
    FakeHost host;
    ASSERT_TRUE(host.install());
    xres_Create_Resource_Module();
    // Each container goes where the library reads it and where the existence test looks.
    auto put = [&](const std::string& file, const std::vector<uint8_t>& rxa) {
        host.add_file(0, "resource/" + file, rxa);
        storage.put(VEK_STORAGE_FRONTEND, "resource/" + file, rxa);
    };
    put("ship3.rxa", RxaBuilder().add("TEXT", "ship3", TextResource({{"Third craft"}})).build());
    // The container exists but lacks a group called "ship1", so slot 0 must stay empty: a file
    // being there is not enough.
    put("ship1.rxa", RxaBuilder().add("TEXT", "other", TextResource({{"Not its group"}})).build());
    // The fourth paragraph lists the missions, and its three names give the battle size of 3
    // expected below. File battle5 belongs to battle index 4.
    put("battle5.rxa", RxaBuilder().add("TEXT", "battle5", TextResource({{"T"}, {}, {}, {"m0", "m1", "m2"}})).build());
    put("shipset1.rxa", RxaBuilder().add("TEXT", "shipset1", TextResource({{"a", "ma"}, {"b", "mb"}, {"c", "mc"}})).build());
    // A value other than 0 makes the clearing done by shipext_Open_Ships visible.
    battle_medal = 4;

    shipext_Open_Ships();
    EXPECT_EQ(battle_medal, 0);
    for (int e = 0; e < VEK_SHIP_ENTRIES; ++e) {
        EXPECT_EQ(ship_info[e] > 0, e == 2 || e == VEK_SHIP_SLOTS + 4) << e;
    }
    char name[VEK_SHIP_TEXT];
    shipext_Get_Ship_Name(name, sizeof name, 2, 0, 0);
    EXPECT_STREQ(name, "Third craft");
    EXPECT_EQ(shipext_Get_Tour_Battle_Size(4), 3);

    shipext_Open_Blueprint_Ships();
    EXPECT_EQ(num_blueprint_ships, 3);
    EXPECT_EQ(blueprint_count[0], 3);
    EXPECT_EQ(blueprint_count[1] + blueprint_count[2] + blueprint_count[3], 0);

    shipext_Close_Blueprint_Ships();
    // The groups are given back while the resource module still exists; after that the module
    // goes, and the host it reads from goes last.
    shipext_Close_Ships();
    EXPECT_EQ(num_blueprint_ships, 0);
    for (int e = 0; e < VEK_SHIP_ENTRIES; ++e) EXPECT_EQ(ship_info[e], 0) << e;
    xres_Destroy_Resource_Module();
    host.uninstall();
}

} // namespace
