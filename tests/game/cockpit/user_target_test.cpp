#include "game/cockpit/user.h"

#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/support/cockpit_rig.h"
#include "game/flight/modelmesh.h"
#include "game/flight/support/model_store_fake.h"
#include "game/flight/vek_catalogue.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_strings.h"
#include "game/render/draw.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_flight_resolution.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Numbers = std::vector<uint16_t>;

enum : uint8_t { kThing = 120 };  // a targetable species of no craft

// The player at the origin with a hand-made orientation: forward +y, right +x, up +z,
// each row at one half so that a product is exactly half the offset.
class TargetSelect : public ::testing::Test {
protected:
    CockpitRig rig;
    void SetUp() override
    {
        rig.player();
        VekObject& p = objects[0];
        memset(p.matrix, 0, sizeof p.matrix);
        p.matrix[1] = 0x4000;  // forward row
        p.matrix[3] = 0x4000;  // right row
        p.matrix[8] = 0x4000;  // up row
        p.matrixdirty = 0;
        species_table[kThing].flags = 0x01;
        species_table[kThing].size = 1;
    }
    // A non-craft object in `slot` at (x, y, z).
    static void thing(uint16_t slot, int32_t x, int32_t y, int32_t z, uint16_t size = 1)
    {
        VekObject& o = objects[slot];
        o.species = kThing;
        o.genus = 11;
        o.family = 3;
        o.pos[0] = x, o.pos[1] = y, o.pos[2] = z;
        species_table[kThing].size = size;
    }
    static void clear(void)
    {
        for (uint16_t s = 1; s < VEK_OBJECT_SLOTS; ++s) objects[s].species = 0;
        for (VekStaticObject& st : staticobjects) st.species = 0;
    }
};

// 8192 ahead is 256 forward; each sideways step of 32 world units is one 256th of it.
TEST_F(TargetSelect, TheCrossReachesSideways160AndUp100Per256)
{
    const struct {
        int32_t x, z;
        uint16_t screendist;
    } cases[] = {
        {5120, 0, 160},  {5152, 0, 0xFFFF}, {-5120, 0, 160}, {-5152, 0, 0xFFFF},
        {0, 3200, 90},   {0, 3232, 0xFFFF}, {0, -3200, 90},  {5120, 3200, 250},  // 100 x 0.909 -> 90
        {0, 0, 0},
    };
    for (const auto& c : cases) {
        thing(40, c.x, 8192, c.z, 8000);  // s = 250: everything measured lies in it
        const uint16_t in = user_targetincross(40, 1);
        EXPECT_EQ(screendist, c.screendist) << c.x << " " << c.z;
        EXPECT_EQ(in, c.screendist != 0xFFFF ? 1 : 0) << c.x << " " << c.z;
    }
    thing(40, 0, -8192, 0, 8000);
    EXPECT_EQ(user_targetincross(40, 0), 0) << "behind the player";
    EXPECT_EQ(screendist, 0xFFFF);
    thing(40, 0, 0, 0, 8000);
    EXPECT_EQ(user_targetincross(40, 0), 0) << "no forward distance";
}

// The object's apparent size: strict inside it, lenient inside three times it (at least
// 9), as the weapons' locks use.
TEST_F(TargetSelect, StrictAndLenientSizeRules)
{
    const struct {
        int32_t x;
        uint16_t size;  // s = size >> 5 at 256 forward
        uint16_t strict, lenient;
    } cases[] = {{288, 320, 1, 1}, {320, 320, 0, 1}, {928, 320, 0, 1}, {960, 320, 0, 0},  // s = 10
                 {256, 1, 0, 1},   {288, 1, 0, 0},   {0, 1, 1, 1},     {0, 31, 1, 1}};   // s = 1
    for (const auto& c : cases) {
        thing(40, c.x, 8192, 0, c.size);
        EXPECT_EQ(user_targetincross(40, 1), c.strict) << c.x << " size " << c.size;
        EXPECT_EQ(user_targetincross(40, 0), c.lenient) << c.x << " size " << c.size;
    }
}

TEST_F(TargetSelect, AVeryLargeCraftVeryCloseIsInTheCross)
{
    VekCraft& c = rig.craft(6, CockpitRig::kTransport, 2, 64, 128, 0);
    VekSpec& k = spec_data[CockpitRig::kSpec];
    k.extents[0] = k.extents[1] = k.extents[2] = 600;
    k.scale_shift = 22;
    (void)c;
    EXPECT_EQ(user_targetincross(6, 1), 1);
    k.scale_shift = 0;
    k.extents[0] = k.extents[1] = k.extents[2] = 3;
    EXPECT_EQ(user_targetincross(6, 1), 0) << "a small craft off centre is not";
}

TEST_F(TargetSelect, PickPrefersTheNearestInTheCrossThenTheClosestOffset)
{
    const struct {
        int32_t x;
        bool picked;
    } near_miss[] = {{1568, true}, {1600, false}, {-1568, true}};  // offsets 49 and 50
    for (const auto& c : near_miss) {
        clear();
        thing(40, c.x, 8192, 0, 1);
        EXPECT_EQ(user_picktarget(), c.picked ? 40 : 0xFFFF) << c.x;
    }
    clear();
    thing(40, 0, 8192, 0, 1);
    thing(41, 0, 4096, 0, 1);
    thing(42, 640, 4096, 0, 1);  // offset 40: not in the cross of size 1
    EXPECT_EQ(user_picktarget(), 41) << "the nearer of two in the cross";
    objects[41].species = 0;
    EXPECT_EQ(user_picktarget(), 40) << "in the cross wins over a small offset";
    objects[40].species = 0;
    EXPECT_EQ(user_picktarget(), 42);
    species_table[kThing].flags = 0;
    EXPECT_EQ(user_picktarget(), 0xFFFF) << "not targetable";
    species_table[kThing].flags = 1;
    staticobjects[5].species = kThing;
    staticobjects[5].pos[1] = 16;  // 4096 ahead
    objects[42].species = 0;
    EXPECT_EQ(user_picktarget(), 0x3805) << "statics count too";
}

// The handle ring: slots 0-119 then statics 0x3800-0x383F, both ways round.
TEST_F(TargetSelect, TheRingWrapsBothWays)
{
    clear();
    rig.craft(7, CockpitRig::kFighter, 2, 0, 1000, 0);
    thing(119, 0, 1000, 0);
    staticobjects[3].species = kThing;
    staticobjects[60].species = kThing;
    const struct {
        uint16_t from;
        int16_t direction;
        uint16_t next;
    } cases[] = {{119, 1, 0x3803},   {0, -1, 0x383C},  {0x3800, -1, 119}, {0x383F, 1, 7}, {0x383C, 1, 7},
                 {7, -1, 0x383C},    {0x3803, -1, 119}, {0xFFFF, 1, 7},    {0xFFFF, -1, 0x383C}, {7, 1, 119}};
    for (const auto& c : cases) EXPECT_EQ(user_picknexttarget(c.from, c.direction), c.next) << c.from << " " << c.direction;
    // Craft that are wrecks or explosions are passed over, unless their AI is off.
    crafts[7].state = 3;
    EXPECT_EQ(user_picknexttarget(0, 1), 119);
    objects[7].ai_off = 1;
    EXPECT_EQ(user_picknexttarget(0, 1), 7);
    objects[7].ai_off = 0;
    crafts[7].state = 0;
    objects[7].genus = 13;
    EXPECT_EQ(user_picknexttarget(0, 1), 119);
    clear();
    EXPECT_EQ(user_picknexttarget(0, 1), 0xFFFF) << "nothing but the player";
}

// With nothing targeted (no handle, or one off the ring) the walk starts at the ring's
// ends: going up its first entry, slot 0, comes first; going down its last, static 63.
TEST_F(TargetSelect, FromNoTargetTheWalkStartsAtAnEndOfTheRing)
{
    clear();
    pstate.slot = 50;  // the player elsewhere: slot 0 is a target like any other
    thing(0, 0, 1000, 0);
    thing(1, 0, 2000, 0);
    staticobjects[62].species = kThing;
    staticobjects[63].species = kThing;
    const struct {
        uint16_t from;
        int16_t direction;
        uint16_t next;
    } cases[] = {
        {0xFFFF, 1, 0},      {0xFFFF, -1, 0x383F}, {120, 1, 0},    {120, -1, 0x383F},  // slot 120: off the ring
        {0x3840, 1, 0},      {0x3840, -1, 0x383F}, {0, 1, 1},      {0x383F, -1, 0x383E},
        {0x383F, 1, 0},      {0, -1, 0x383F},
    };
    for (const auto& c : cases)
        EXPECT_EQ(user_picknexttarget(c.from, c.direction), c.next) << std::hex << c.from << " " << std::dec << c.direction;
    // The ends themselves not selectable: their neighbours come first.
    objects[0].species = 0;
    staticobjects[63].species = 0;
    EXPECT_EQ(user_picknexttarget(0xFFFF, 1), 1);
    EXPECT_EQ(user_picknexttarget(0xFFFF, -1), 0x383E);
    // The player is never its own target, at either end.
    pstate.slot = 1;
    EXPECT_EQ(user_picknexttarget(0xFFFF, 1), 0x383E);
    pstate.slot = 0;
}

TEST_F(TargetSelect, SettingATargetClearsLocksAndNamesItWithoutACockpit)
{
    VekCraft& t = rig.craft(6, CockpitRig::kFighter, 2, 0, 3000, 0, 4);
    t.member = 1;
    fg_array[4].craft_per_wave = 3;
    strcpy(fg_array[4].name, "Gold");
    spec_name_ptrs[CockpitRig::kSpec] = "Raider";
    VekCraft& me = crafts[0];
    me.lock_timer = 90;
    pstate.lock_state = 2;
    camera.view = 19;
    user_setnewtarget(6);
    EXPECT_EQ(pstate.target, 6);
    EXPECT_EQ(pstate.target_component, 0);
    EXPECT_EQ(pstate.lock_state, 0);
    EXPECT_EQ(me.lock_timer, 0);
    EXPECT_EQ(MessageLine_Numbers(), Numbers{104});
    EXPECT_STREQ(messageptrs[0], "Raider");
    EXPECT_EQ(argtable[1], 2);
    EXPECT_STREQ(messageptrs[2], "Gold");
    EXPECT_EQ(argtable[3], 103);
    // The same target again changes nothing.
    pstate.target_component = 3;
    pstate.lock_state = 1;
    msg_clearmessagequeue();
    user_setnewtarget(6);
    EXPECT_EQ(pstate.target_component, 3);
    EXPECT_EQ(pstate.lock_state, 1);
    EXPECT_TRUE(MessageLine_Numbers().empty());
    // A static buoy; a single craft; no name with the cockpit shown.
    const char* buoys[15] = {"", "", "Beacon"};
    for (int i = 3; i < 15; ++i) buoys[i] = "";
    const char* const* saved = buoystr;
    buoystr = buoys;
    staticobjects[1].species = 72;
    user_setnewtarget(0x3801);
    EXPECT_EQ(MessageLine_Last(), 105);
    EXPECT_STREQ(messageptrs[0], "Beacon");
    buoystr = saved;
    fg_array[4].craft_per_wave = 1;
    msg_clearmessagequeue();
    user_setnewtarget(6);
    EXPECT_EQ(MessageLine_Numbers(), Numbers{105});
    EXPECT_STREQ(messageptrs[1], "Gold");
    camera.view = 0;
    msg_clearmessagequeue();
    user_setnewtarget(0x3801);
    EXPECT_TRUE(MessageLine_Numbers().empty());
    spec_name_ptrs[CockpitRig::kSpec] = nullptr;
}

TEST_F(TargetSelect, ADamagedTargetingSystemRefusesEveryChange)
{
    rig.craft(6, CockpitRig::kFighter, 2, 0, 3000, 0);
    crafts[0].systems = (uint16_t)(crafts[0].systems & ~0x04);
    user_setnewtarget(6);
    EXPECT_EQ(pstate.target, 0xFFFF);
    EXPECT_EQ(MessageLine_Numbers(), Numbers{24});
    EXPECT_EQ(argtable[0], 33);
    EXPECT_EQ(argtable[1], 25);
}

TEST_F(TargetSelect, TheTargetViewFollowsANewTarget)
{
    rig.craft(6, CockpitRig::kFighter, 2, 0, 3000, 0);
    camera.target_view = 1;
    user_setnewtarget(6);
    EXPECT_EQ(camera.follow, 6);
}

TEST_F(TargetSelect, TheClosestAttackerMustBeAttacking)
{
    struct Craft {
        uint16_t slot;
        int32_t y;
        uint16_t target;
        uint8_t maneuver, state;
        uint16_t systems;
    };
    const struct {
        std::vector<Craft> craft;
        int16_t attacker;
    } cases[] = {
        {{{5, 3000, 0, 12, 0, 1}, {6, 2000, 0, 23, 6, 1}}, 6},
        {{{5, 3000, 0, 12, 0, 1}, {6, 2000, 0, 11, 0, 1}}, 5},  // not an attack maneuver
        {{{5, 3000, 0, 12, 0, 1}, {6, 2000, 0, 12, 3, 1}}, 5},  // a wreck
        {{{5, 3000, 0, 12, 0, 1}, {6, 2000, 0, 12, 0, 0}}, 5},  // nothing works
        {{{5, 3000, 0, 12, 0, 1}, {6, 2000, 9, 12, 0, 1}}, 5},  // after something else
        {{{5, 3000, 9, 12, 0, 1}}, -1},
    };
    for (const auto& c : cases) {
        clear();
        for (const Craft& k : c.craft) {
            VekCraft& cr = rig.craft(k.slot, CockpitRig::kFighter, 2, 0, k.y, 0);
            cr.target = k.target;
            cr.maneuver = k.maneuver;
            cr.state = k.state;
            cr.systems = k.systems;
        }
        EXPECT_EQ(user_findclosestattacker(0), c.attacker);
    }
    EXPECT_EQ(user_findclosestattacker(0xFFFF), -1);
}

TEST_F(TargetSelect, WingmenTakeTheTargetAndTheLastOneAnswers)
{
    for (uint16_t s : {4, 5, 6, 7}) {
        VekCraft& w = rig.craft(s, CockpitRig::kFighter, 1, 0, 500, 0, 0);
        w.plan = 10;
    }
    crafts[6].plan = 47;        // going home
    objects[7].flight_group = 3;  // another group
    crafts[5].plan = 44;
    crafts[5].saved_plan = 12;
    rig.craft(9, CockpitRig::kFighter, 1, 0, 900, 0, 1);  // a friend of another group
    user_assigntarget(9, 117);
    EXPECT_TRUE(MessageLine_Numbers().empty()) << "a friendly craft is nobody's target";
    user_assigntarget(255, 118);
    EXPECT_EQ(crafts[4].player_target, 255);
    EXPECT_EQ(crafts[5].player_target, 255);
    EXPECT_EQ(crafts[5].plan, 12) << "the stop order is left first";
    EXPECT_NE(crafts[6].player_target, 255);
    EXPECT_NE(crafts[7].player_target, 255);
    EXPECT_EQ(MessageLine_Numbers(), Numbers{205}) << "more than one: the group answers";
    EXPECT_EQ(argtable[1], 118);
    msg_clearmessagequeue();
    crafts[5].plan = 5;  // plans up to 6 take no targets
    fg_array[0].craft_per_wave = 1;
    rig.craft(12, CockpitRig::kFighter, 2, 0, 900, 0, 2);
    user_assigntarget(12, 117);
    EXPECT_EQ(crafts[4].player_target, 12);
    EXPECT_EQ(MessageLine_Numbers(), Numbers{111});
}

TEST_F(TargetSelect, NearestEnemyCountsNamedSidesAndMines)
{
    clear();
    rig.craft(5, CockpitRig::kFighter, 2, 0, 1000, 0);  // side 2 unnamed: not hostile
    rig.craft(6, CockpitRig::kFighter, 4, 0, 3000, 0);  // side 4: always
    rig.craft(7, CockpitRig::kTransport, 0, 0, 500, 0);
    objects[7].genus = 3;                               // starships are not fighters
    user_targetnearestenemy();
    EXPECT_EQ(pstate.target, 6);
    mission_file_header.body.side_names[0][0] = '1';
    user_targetnearestenemy();
    EXPECT_EQ(pstate.target, 5);
    staticobjects[2].species = kThing;
    staticobjects[2].type = 8;
    staticobjects[2].strength = 10;
    staticobjects[2].flight_group = 6;
    fg_array[6].side = 2;
    staticobjects[2].pos[1] = 2;  // 512 ahead
    user_targetnearestenemy();
    EXPECT_EQ(pstate.target, 0x3802);
    staticobjects[2].strength = 0;
    crafts[5].state = 3;
    pstate.target = 0xFFFF;
    user_targetnearestenemy();
    EXPECT_EQ(pstate.target, 6);
}

TEST_F(TargetSelect, NewestCraftIsTheYoungestLeader)
{
    clear();
    rig.craft(5, CockpitRig::kFighter, 2, 0, 1000, 0).leader = 255;
    objects[5].age = 40;
    rig.craft(6, CockpitRig::kFighter, 2, 0, 1000, 0).leader = 255;
    objects[6].age = 12;
    rig.craft(7, CockpitRig::kFighter, 2, 0, 1000, 0).leader = 6;  // a follower
    objects[7].age = 1;
    user_targetnewestcraft();
    EXPECT_EQ(pstate.target, 6);
    crafts[6].state = 5;  // leaving
    user_targetnewestcraft();
    EXPECT_EQ(pstate.target, 5);
}

// A classic shape with component blocks of the given type and target id words.
std::vector<uint8_t> shape_of(const std::vector<std::pair<uint16_t, uint16_t>>& components)
{
    std::vector<uint8_t> s(34 + 64 * components.size(), 0);
    s[30] = (uint8_t)components.size();
    for (size_t i = 0; i < components.size(); ++i) {
        uint8_t* b = &s[34 + 64 * i];
        b[0] = (uint8_t)components[i].first;
        b[1] = (uint8_t)(components[i].first >> 8);
        b[44] = 58;  // the detail table at the block's end
        b[52] = (uint8_t)components[i].second;
    }
    return s;
}

TEST_F(TargetSelect, ValidComponentsOnBothLogics)
{
    const std::vector<std::pair<uint16_t, uint16_t>> parts = {
        {18, 0}, {2, 0}, {1, 1}, {1, 1}, {3, 1}, {3, 1}, {2, 5}, {2, 5}, {4, 5}, {19, 0}};
    const uint16_t vek95[] = {0, 1, 1, 0, 1, 1, 1, 0, 1, 0};
    const uint16_t vek98[] = {0, 1, 1, 0, 1, 0, 1, 0, 1, 0};
    std::vector<uint8_t> shape = shape_of(parts);
    ASSERT_TRUE(draw_Lockshapememory(shape.data(), (uint32_t)shape.size()));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(user_validcomponent((uint16_t)i), vek95[i]) << i;
    EXPECT_EQ(user_validcomponent(10), 0) << "past the last component";

    rig.timing(1, 0);
    modelmesh_Reset();
    {
        FakeModelStore store;
        species_table[30].load_flags |= 1;
        species_table[30].shape_handle = 7;
        for (const auto& p : parts) {
            const int32_t m = store.add_mesh(30, p.first);
            store.model(30).meshes[(size_t)m].target_id = p.second;
        }
        for (int i = 0; i < 10; ++i) EXPECT_EQ(user_validcomponent_vek98(30, i), vek98[i]) << i;
        EXPECT_EQ(user_validcomponent_vek98(30, 10), 0);
        EXPECT_EQ(user_validcomponent_vek98(30, -1), 0);
    }
    modelmesh_Reset();
}

TEST_F(TargetSelect, TheClassicTargetBoxIsSmallAndOnlyForSmallTargets)
{
    halfpixelswide = 100, halfpixelsdeep = 50, pixelswide = 200, pixelsdeep = 100;
    screenXRes = 320, screenYRes = 200;
    perspShift = 8, perspFactor = 256, halfPerspFactor = 128, yAspect = 0;
    thing(40, 0, 8192, 0, 1);
    camera.view = 0;
    const int32_t calls = panel_lastbox.calls;
    user_targetonscreen(40 | 0x400);  // with the blink bit of the draw id
    ASSERT_EQ(panel_lastbox.calls, calls + 1);
    EXPECT_EQ(panel_lastbox.x, 100 - 320 / 96);
    EXPECT_EQ(panel_lastbox.y, 50 - 200 / 96);
    EXPECT_EQ(panel_lastbox.width, 320 / 48);
    EXPECT_EQ(panel_lastbox.height, 200 / 48);
    EXPECT_EQ(panel_lastbox.colour, 206);
    const struct {
        const char* why;
        void (*set)(void);
        void (*undo)(void);
    } refusals[] = {
        {"no box wanted", [] { pstate.target_display = 0; }, [] { pstate.target_display = 1; }},
        {"a cockpit look view", [] { camera.view = 3; }, [] { camera.view = 0; }},
        {"a replay", [] { replayviewmode = 1; }, [] { replayviewmode = 0; }},
        {"large on screen", [] { species_table[kThing].size = 3000; }, [] { species_table[kThing].size = 1; }},
        {"behind", [] { objects[40].pos[1] = -8192; }, [] { objects[40].pos[1] = 8192; }},
        {"off the window", [] { objects[40].pos[0] = 8192; }, [] { objects[40].pos[0] = 0; }},
    };
    for (const auto& r : refusals) {
        r.set();
        user_targetonscreen(40);
        EXPECT_EQ(panel_lastbox.calls, calls + 1) << r.why;
        r.undo();
    }
    camera.view = 19;
    user_targetonscreen(40);
    EXPECT_EQ(panel_lastbox.calls, calls + 2) << "no cockpit: boxes too";
    user_targetonscreen(0xFFFF);
    EXPECT_EQ(panel_lastbox.calls, calls + 2);
}

// A genus 3 craft's component box: with the craft data's component flag it sits on the
// component's centre turned into the world, and the craft's own box takes the species
// size; without it both stay on the craft's centre and its craft size. Other genera do
// not look at the flag.
TEST_F(TargetSelect, OnlyTheComponentFlagPutsAGenusThreeCraftsBoxesOnItsComponents)
{
    rig.timing(1, 0);
    modelmesh_Reset();
    {
        FakeModelStore store;
        enum : uint8_t { kConveyor = 38, kRow = 40 };
        species_table[kConveyor].load_flags |= 1;
        species_table[kConveyor].shape_handle = 7;
        species_table[kConveyor].size = 900;
        store.add_mesh(kConveyor, 1);
        const int32_t pod = store.add_mesh(kConveyor, 17);
        VekModelMesh& m = store.model(kConveyor).meshes[(size_t)pod];
        m.center[0] = 600, m.center[1] = 200, m.center[2] = -100;
        m.extent[0] = 90, m.extent[1] = 130, m.extent[2] = 70;
        rig.craft(6, kConveyor, 1, 1000, 2000, 50000);
        VekObject& o = objects[6];
        // Model axes at half scale: x to world x, y to world y, z to world z.
        memset(o.matrix, 0, sizeof o.matrix);
        o.matrix[3] = 0x4000, o.matrix[7] = 0x4000, o.matrix[2] = 0x4000;
        o.matrixdirty = 0;
        crafts[6].spec = kRow;
        spec_data[kRow].extents[0] = 240, spec_data[kRow].extents[1] = 160, spec_data[kRow].extents[2] = 565;
        spec_data[kRow].scale_shift = 1;  // (965 / 3 = 321) << 1
        // The eye at the origin looking along world z, eye axes the world's.
        camera.eye[0] = camera.eye[1] = camera.eye[2] = 0;
        worldeyeA1 = worldeyeB2 = worldeyeC3 = 0x8000;
        worldeyeA2 = worldeyeA3 = worldeyeB1 = worldeyeB3 = worldeyeC1 = worldeyeC2 = 0;
        halfpixelswide = 160, halfpixelsdeep = 100, perspShift = 8, perspFactor = 256, halfPerspFactor = 128, yAspect = 0;
        const struct {
            uint8_t genus, flag;
            int32_t eye[3];  // where the pod's box is projected from
            int32_t extent;  // the craft's own box
        } cases[] = {
            {3, 0, {1000, 2000, 50000}, 642},
            {3, 1, {1000 + 300, 2000 - 100, 50000 - 50}, 900},  // centre (600, -200, -100) halved
            {4, 0, {1000 + 300, 2000 - 100, 50000 - 50}, 642},
            {4, 1, {1000 + 300, 2000 - 100, 50000 - 50}, 642},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "genus " << +c.genus << " flag " << +c.flag);
            o.genus = c.genus;
            spec_component_flags[kRow] = c.flag;
            int32_t x = 0, y = 0, z = 0;
            user_projectobjectmeshcenter_vek98(6, (uint16_t)pod, &x, &y, &z);
            EXPECT_EQ(z, c.eye[2]);
            EXPECT_EQ(x, transfm2_getscreenx(c.eye[0], (uint32_t)c.eye[2]));
            EXPECT_EQ(y, transfm2_getscreeny(c.eye[1], (uint32_t)c.eye[2]));
            EXPECT_EQ(user_gettargetdisplayextent_vek98(6), c.extent);
            // The craft itself (no component) is projected from its centre either way.
            user_projectobjectmeshcenter_vek98(6, 0xFFFF, &x, &y, &z);
            EXPECT_EQ(z, 50000);
            EXPECT_EQ(x, transfm2_getscreenx(1000, 50000));
        }
        spec_data[kRow] = VekSpec{};
        spec_component_flags[kRow] = 0;
        worldeyeA1 = worldeyeB2 = worldeyeC3 = 0;
    }
    modelmesh_Reset();
}

}  // namespace
