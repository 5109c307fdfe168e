#include "game/flight/collide.h"

#include "game/cockpit/msg.h"
#include "game/flight/support/message_line.h"
#include "game/flight/support/flight_craft.h"
#include "game/flight/support/flight_time.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kSpec = 7;
constexpr uint8_t kFighter = 3;  // size 40: box half size 5 + 10 = 15

class CollideTest : public ::testing::Test {
protected:
    MessageLineFixture messages;
    void SetUp() override
    {
        FlightWorld_Reset();
        FlightWorld_Clear();
        framerate = 59;
        frameticks = 4;
        inflight_collision = 1;
        inflight_invulnerable = 0;
        hyperspaceflag = 0;
        hyperabortflag = 0;
        msg_clearmessagequeue();
        species_table[kFighter].spec = kSpec;
        species_table[kFighter].size = 40;
        species_table[137].size = 100;
        spec_data[kSpec].hull_strength = 1000;
        spec_data[kSpec].disable_level = 800;
    }
    void TearDown() override { FlightWorld_Reset(); }

    static VekObject& craft(uint16_t slot, int32_t x, int32_t y, uint8_t group = 1)
    {
        VekCraft& c = FlightCraft_Make(slot, kFighter, kSpec);
        VekObject& o = objects[slot];
        o.pos[0] = o.prev_pos[0] = x;
        o.pos[1] = o.prev_pos[1] = y;
        o.flight_group = group;
        c.hull_strength = 1000;
        c.disable_limit = 800;
        c.inspected = 1;
        o.weight = 300;  // collision size
        return o;
    }
    // A bolt of `owner` aimed at `target` flying from `from` to `to` this frame.
    static VekObject& bolt(uint16_t slot, uint16_t owner, uint16_t target, const int32_t from[3], const int32_t to[3])
    {
        VekObject& o = objects[slot];
        o.species = 137;
        o.genus = slot < 48 ? 6 : 7;
        o.family = 1;
        o.owner = owner;
        o.weight = 100;
        o.identity = (uint16_t)(200 + slot);
        for (int32_t a = 0; a < 3; ++a) {
            o.prev_pos[a] = from[a];
            o.pos[a] = to[a];
        }
        warheads[slot - 32].target = target;
        return o;
    }
    static void segment(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1)
    {
        laserxold = x0, laseryold = y0, laserzold = z0;
        laserx = x1, lasery = y1, laserz = z1;
    }
    static void still_target(int32_t x, int32_t y, int32_t z)
    {
        craftx = craftxold = x;
        crafty = craftyold = y;
        craftz = craftzold = z;
    }
};

TEST_F(CollideTest, RoughDistance)
{
    const struct {
        int32_t x, y, z, d;
    } cases[] = {{10, 10, 0, 12}, {3, 4, 0, 4}, {-3, -4, 0, 4}, {0, 0, -100, 100}, {7, -9, 5, 9 + 1 + 1},
                 {0, 0, 0, 0}};
    for (const auto& k : cases) EXPECT_EQ(collide_roughdistance3d(k.x, k.y, k.z), k.d) << k.x << " " << k.y;
    EXPECT_EQ(collide_roughdistance3du(8, 40, 13), 40u + 2 + 3);
}

TEST_F(CollideTest, ABoltCrossingAFighterBetweenFramesIsHitAtItsEntry)
{
    craft(4, 0, 0);
    still_target(0, 0, 0);
    segment(0, -1000, 0, 0, 1000, 0);
    ASSERT_EQ(collide_lasercraftcollide(40, 4), 0xFFFF);
    // Entry at ((15 - 1000) x 256) / -2000 = 126/256 of the frame: 2000 x 126 x 128 >> 15.
    EXPECT_EQ(collideyoff, 984);
    EXPECT_EQ(collidexoff, 0);
    EXPECT_EQ(approxdist, 1000);
    // Parallel, 16 to the side of the box: missed; 15 to the side: hit.
    segment(16, -1000, 0, 16, 1000, 0);
    EXPECT_EQ(collide_lasercraftcollide(40, 4), 0);
    segment(-15, -1000, 0, -15, 1000, 0);
    EXPECT_EQ(collide_lasercraftcollide(40, 4), 0xFFFF);
    // Stopping short of the box: missed.
    segment(0, -1000, 0, 0, -16, 0);
    EXPECT_EQ(collide_lasercraftcollide(40, 4), 0);
}

TEST_F(CollideTest, StartingInsideTheBoxHitsAtOnce)
{
    craft(4, 0, 0);
    still_target(0, 0, 0);
    segment(5, 5, 5, 5, 900, 5);
    ASSERT_EQ(collide_checkboxcollision(15), 0xFFFF);
    EXPECT_EQ(collideyoff, 0);
    segment(5, 5, 5, 5, 6, 5);  // staying inside
    EXPECT_EQ(collide_checkboxcollision(15), 0xFFFF);
}

TEST_F(CollideTest, AMovingTargetIsSweptToo)
{
    // The target crosses the bolt's line while the bolt stands still.
    craftxold = -500, craftyold = 0, craftzold = 0;
    craftx = 500, crafty = 0, craftz = 0;
    segment(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(collide_checkboxcollision(15), 0xFFFF);
    craftyold = crafty = 16;
    EXPECT_EQ(collide_checkboxcollision(15), 0);
}

TEST_F(CollideTest, ReachGateIsInclusiveAt0x40000)
{
    craft(4, 0, 0);
    still_target(0, 0, 0);
    segment(-16, 0, 0, 0x40000, 0, 0);
    EXPECT_EQ(collide_lasercraftcollide(40, 4), 0xFFFF);
    EXPECT_EQ(approxdist, 0x40000);
    segment(-16, 0, 0, 0x40001, 0, 0);
    EXPECT_EQ(collide_lasercraftcollide(40, 4), 0);
    segment(-16, 0, 0, 0x40000, 0x10, 0);  // rough distance 0x40004
    EXPECT_EQ(collide_lasercraftcollide(40, 4), 0);
}

// A one-quad shape: the square -100..100 in the plane z = 0, normal +z; vertex 2 takes
// its x from vertex 1 by a back-reference.
std::vector<uint8_t> one_quad(uint8_t face_kind_count = 4)
{
    std::vector<uint8_t> s;
    auto u8 = [&](int v) { s.push_back((uint8_t)v); };
    auto i16 = [&](int v) {
        s.push_back((uint8_t)(v & 0xFF));
        s.push_back((uint8_t)((v >> 8) & 0xFF));
    };
    u8(0x80);
    u8(0);
    u8(4);  // vertices
    u8(4);  // edges
    u8(1);  // faces
    u8(7);  // face colour
    for (int v : {-100, -100, -20, 100, 100, 20}) i16(v);
    const int verts[4][3] = {{-100, -100, 0}, {100, -100, 0}, {0x7F02, 100, 0}, {-100, 100, 0}};
    for (const auto& v : verts) {
        for (int c : v) i16(c);
    }
    for (int i = 0; i < 4 * 3; ++i) i16(0);  // vertex normals
    const size_t record = s.size();
    for (int c : {0, 0, 0x7FFF}) i16(c);
    i16(8);  // the vertex list follows the record
    (void)record;
    u8(face_kind_count);
    for (int i = 0; i < 4; ++i) {
        u8(i);
        u8(i);
    }
    u8(0);
    return s;
}

TEST_F(CollideTest, OneQuadPolygonBandEdges)
{
    std::vector<uint8_t> q = one_quad();
    const uint32_t n = (uint32_t)q.size();
    const struct {
        int32_t x1, y1, z1, x2, y2, z2;
        int32_t result;
    } cases[] = {
        // The plane distances are (0x7FFF x z) >> 15: 50 -> 49, -50 -> -50, 10 -> 9, -9 -> -9.
        {0, 0, 50, 0, 0, -50, ((49 * 32768) / 99) | 1},  // straight through the middle
        {0, 0, 50, 0, 0, -14, ((49 * 32768) / 63) | 1},
        {0, 0, 10, 0, 0, 60, 1},            // near end at distance 9: within the band
        {0, 0, 11, 0, 0, 60, 0},            // 10: both ends above the band
        {0, 0, -60, 0, 0, -10, 0},          // both below
        {0, 0, 60, 0, 0, -9, 0x7FFF},       // far end within the band
        {0, 0, 60, 0, 0, 9, 0x7FFF},
        {0, 0, 60, 0, 0, -10, ((59 * 32768) / 69) | 1},
        {99, 99, 50, 99, 99, -50, ((49 * 32768) / 99) | 1},  // by the back-referenced corner
        {101, 99, 50, 101, 99, -50, 0},     // beside it
        {101, 0, 50, 101, 0, -50, 0},       // beside the quad
        {0, -101, 50, 0, -101, -50, 0},
        {150, 0, 50, 150, 0, -50, 0},       // outside the box
    };
    for (const auto& k : cases) {
        EXPECT_EQ(collide_checkhitpolygons(q.data(), n, k.x1, k.y1, k.z1, k.x2, k.y2, k.z2, false), k.result)
            << k.x1 << " " << k.y1 << " " << k.z1 << " -> " << k.z2;
    }
    // A line face (two vertices) is never hit; a shape that is not a polygon shape
    // neither.
    std::vector<uint8_t> line = one_quad(2);
    EXPECT_EQ(collide_checkhitpolygons(line.data(), (uint32_t)line.size(), 0, 0, 50, 0, 0, -50, false), 0);
    q[0] = 0x40;
    EXPECT_EQ(collide_checkhitpolygons(q.data(), n, 0, 0, 50, 0, 0, -50, false), 0);
    // A shape cut short is not read past its end.
    q[0] = 0x80;
    EXPECT_EQ(collide_checkhitpolygons(q.data(), 40, 0, 0, 50, 0, 0, -50, false), 0);
}

TEST_F(CollideTest, BackReferencedCoordinates)
{
    // Vertex 0 (5, -7, 9); vertex 1 takes x from vertex 0; vertex 2 takes x from vertex 1
    // (a chain) and z from two back; vertex 3 points before the first vertex.
    auto le = [](int v) { return std::vector<uint8_t>{(uint8_t)(v & 0xFF), (uint8_t)((v >> 8) & 0xFF)}; };
    std::vector<uint8_t> block;
    for (int v : {5, -7, 9, 0x7F02, 11, 12, 0x7F02, 13, 0x7F04, 0x7F08, 1, 2}) {
        for (uint8_t b : le(v)) block.push_back(b);
    }
    const struct {
        uint32_t vertex, axis;
        int16_t value;
    } cases[] = {{0, 0, 5}, {0, 1, -7}, {1, 0, 5}, {1, 1, 11}, {2, 0, 5}, {2, 2, 9}, {3, 0, 0}, {3, 2, 2}, {0, 3, 0}};
    for (const auto& k : cases) {
        EXPECT_EQ(starship_getcoordvalue(block.data(), k.vertex, k.axis), k.value) << k.vertex << " " << k.axis;
    }
}

TEST_F(CollideTest, ComputerShotsHitOnlyTheirTargetOrThePlayer)
{
    craft(0, 0, -50000, 1);  // the player, far away
    pstate.slot = 0;
    craft(5, 0, 3000, 2);    // the shooter
    craft(6, 0, 0, 1);       // in the bolt's path
    craft(7, 0, -2000, 1);   // further along
    const int32_t from[3] = {0, 2000, 0}, to[3] = {0, -2500, 0};
    const struct {
        uint16_t target;
        int32_t hit;  // slot hit, -1 none
    } cases[] = {{7, 7}, {9, -1}, {0, 6}, {6, 6}};
    for (const auto& k : cases) {
        for (uint16_t s : {0, 6, 7}) crafts[s].hits_taken = 0;
        bolt(60, 5, k.target, from, to);
        collide_collisions();
        for (uint16_t s : {6, 7}) {
            EXPECT_EQ(crafts[s].hits_taken, k.hit == s ? 1 : 0) << "aimed at " << k.target << " craft " << s;
        }
        if (k.hit >= 0) {
            EXPECT_EQ(objects[60].genus, 13) << "the bolt becomes an explosion";
            EXPECT_EQ(objects[60].species, 131);
            EXPECT_EQ(crafts[5].laser_hits, 1);
            crafts[5].laser_hits = 0;
        }
        std::memset(&objects[60], 0, sizeof(VekObject));
    }
}

TEST_F(CollideTest, ThePlayersShotsHitAnyCraftButNotTheShooter)
{
    craft(0, 0, 0, 1);
    pstate.slot = 0;
    craft(6, 0, 1000, 2);
    const int32_t from[3] = {0, 0, 0}, to[3] = {0, 2000, 0};
    bolt(33, 0, 0xFFFF, from, to);
    collide_collisions();
    EXPECT_EQ(crafts[6].hits_taken, 1);
    EXPECT_EQ(crafts[0].hits_taken, 0);
    EXPECT_EQ(crafts[6].attacked & 0x81, 0x81);
    EXPECT_EQ(pstate.laser_hits, 1);
}

TEST_F(CollideTest, NoCollisionDuringHyperspace)
{
    craft(0, 0, 0, 1);
    pstate.slot = 0;
    craft(6, 0, 1000, 2);
    const int32_t from[3] = {0, 0, 0}, to[3] = {0, 2000, 0};
    bolt(33, 0, 0xFFFF, from, to);
    hyperspaceflag = 2;
    collide_collisions();
    EXPECT_EQ(crafts[6].hits_taken, 0);
    hyperabortflag = 1;
    collide_collisions();
    EXPECT_EQ(crafts[6].hits_taken, 1);
}

TEST_F(CollideTest, BounceRules)
{
    const struct {
        uint8_t group;
        uint16_t partner;
        bool bounces;
    } cases[] = {{2, 0xFFFF, true}, {1, 0xFFFF, false}, {2, 6, false}, {2, 7, true}};
    for (const auto& k : cases) {
        FlightWorld_Clear();
        msg_clearmessagequeue();
        craft(0, 0, 0, 1);
        pstate.slot = 0;
        objects[0].speed = 300;
        crafts[0].spin_decay = k.partner;
        craft(6, 0, 10, k.group);
        objects[6].prev_pos[1] = 400;
        objects[6].heading = 0x8000;
        objects[6].speed = 200;
        collide_collisions();
        bool bounced = false;
        bounced = MessageLine_Has(203);
        EXPECT_EQ(bounced, k.bounces) << "group " << (int)k.group << " partner " << k.partner;
        if (k.bounces) {
            EXPECT_EQ(crafts[0].spin_decay, 6);
            EXPECT_EQ(crafts[6].spin_decay, 0);
            EXPECT_NE(objects[6].spin, 0);
            // The ram hurt both (the collision option is on).
            EXPECT_GT(crafts[6].damage, 0);
            EXPECT_GT(crafts[0].damage, 0);
        }
    }
}

TEST_F(CollideTest, InspectionWithinFourSizesOfTheTarget)
{
    const struct {
        int32_t y;
        uint8_t inspected;
    } cases[] = {{159, 1}, {160, 0}, {-159, 1}};
    for (const auto& k : cases) {
        FlightWorld_Clear();
        craft(0, 0, 0, 1);
        pstate.slot = 0;
        craft(6, 0, 50000, 2);  // far, so nothing else happens
        objects[6].pos[1] = objects[6].prev_pos[1] = k.y;
        objects[6].pos[0] = objects[6].prev_pos[0] = 100000;  // beyond the reach: no ram
        pstate.head[0] = 100000;  // the pilot's eye sits beside the target
        crafts[6].inspected = 0;
        crafts[6].spec = kSpec;
        pstate.target = 6;
        collide_collisions();
        EXPECT_EQ(crafts[6].inspected, k.inspected) << k.y;
        EXPECT_EQ(fgstatus[2].tally[VEK_TALLY_INSPECTED], k.inspected);
        EXPECT_EQ(mission.inspected[kSpec], k.inspected);
        fgstatus[2].tally[VEK_TALLY_INSPECTED] = 0;
        mission.inspected[kSpec] = 0;
    }
}

TEST_F(CollideTest, DockingPromptNearTheMothershipAfterTwoMinutes)
{
    const struct {
        uint8_t minutes;
        int32_t y;
        uint8_t prompt;
    } cases[] = {{2, 0x1FFF, 2}, {2, 0x2000, 0}, {1, 0x100, 0}};
    for (const auto& k : cases) {
        FlightWorld_Clear();
        msg_clearmessagequeue();
        craft(0, 0, 0, 1);
        pstate.slot = 0;
        pstate.flight_group = 1;
        fg_array[1].departure_mothership = 4;
        fg_array[1].alt_mothership = -1;
        craft(6, 0, 0, 4);
        objects[6].pos[0] = objects[6].prev_pos[0] = 0x30000;  // out of reach, no ram
        pstate.head[0] = 0x30000;
        pstate.head[1] = -k.y;
        date.minutes = k.minutes;
        timers[9] = 0;
        collide_collisions();
        EXPECT_EQ(pstate.prompt, k.prompt) << (int)k.minutes << " " << k.y;
        EXPECT_EQ(timers[9], k.prompt ? 1888 : 0);
        EXPECT_EQ(MessageLine_Numbers().size(), k.prompt ? 1 : 0);
    }
    date.minutes = 0;
}

TEST_F(CollideTest, InvulnerableOutsideTrainingOnly)
{
    for (uint8_t training : {0, 1}) {
        FlightWorld_Clear();
        inflight_invulnerable = 1;
        mission.training = training;
        craft(0, 0, 0, 1);
        pstate.slot = 0;
        objects[0].speed = 300;
        craft(6, 0, 10, 2);
        objects[6].prev_pos[1] = 400;
        collide_collisions();
        EXPECT_EQ(crafts[0].damage, 0);
        EXPECT_EQ(crafts[6].damage, 0);
        // In training the player is stopped instead.
        EXPECT_EQ(objects[0].speed, training ? 0 : 300);
        // A shot at the invulnerable player passes.
        const int32_t from[3] = {0, 1000, 0}, to[3] = {0, -1000, 0};
        bolt(60, 6, 0, from, to);
        collide_collisions();
        EXPECT_EQ(crafts[0].hits_taken, 0);
    }
}

TEST_F(CollideTest, BounceKickWrapsInsteadOfOverflowing)
{
    // Far apart and fast: the kick's product passes 32 bits (and UBSan would object to
    // a signed overflow).
    craft(0, 0, 0, 1);
    pstate.slot = 0;
    objects[0].speed = 0x7FFF;
    craft(6, 0x3FFF0, 0, 2);
    objects[6].prev_pos[0] = -100;  // swept through the player
    objects[6].speed = 0x7FFF;
    collide_collisions();
    EXPECT_EQ(crafts[0].spin_decay, 6);
}

TEST_F(CollideTest, HitCountersByProjectileSpecies)
{
    craft(0, 0, 0, 1);
    pstate.slot = 0;
    const struct {
        uint8_t species;
        int32_t laser, ion, warhead;
    } cases[] = {{137, 1, 0, 0}, {140, 1, 0, 0}, {141, 0, 1, 0}, {142, 0, 1, 0}, {143, 0, 0, 1},
                 {148, 0, 0, 1}, {154, 0, 0, 1}, {145, 0, 0, 0}, {147, 0, 0, 0}};
    for (const auto& k : cases) {
        std::memset(&pstate.lasers_fired, 0, 10);
        crafts[0].laser_hits = crafts[0].ion_hits = 0;
        crafts[0].warhead_hits = 0;
        objects[40].species = k.species;
        objects[40].owner = 0;
        collide_updatehits(40, 1);
        EXPECT_EQ(crafts[0].laser_hits, k.laser) << (int)k.species;
        EXPECT_EQ(crafts[0].ion_hits, k.ion) << (int)k.species;
        EXPECT_EQ(crafts[0].warhead_hits, k.warhead) << (int)k.species;
        EXPECT_EQ(pstate.laser_hits, k.laser);
        EXPECT_EQ(pstate.warhead_hits, k.warhead);
    }
}

TEST_F(CollideTest, StarshipAheadOnTheCourse)
{
    craft(3, 0, 0, 1);
    objects[3].speed = 500;
    objects[3].heading = 0;
    VekObject& big = craft(9, 0, 40000, 2);
    big.species = 26;  // genus 3
    big.genus = 3;
    species_table[26].size = 1200;
    EXPECT_EQ(collide_craftstarshipcollision(3, 5), 9);
    EXPECT_EQ(collide_craftstarshipcollision(3, 1), -1) << "one second falls short";
    big.pos[0] = big.prev_pos[0] = 5000;
    EXPECT_EQ(collide_craftstarshipcollision(3, 5), -1);
}

}  // namespace

// ---- The VEK98 model test on a fake model view ----
#include "game/flight/modelmesh.h"
#include "game/flight/pai.h"
#include "game/flight/support/model_store_fake.h"
#include "services/vek_profile.h"

namespace {

class CollideModelTest : public CollideTest {
protected:
    void SetUp() override
    {
        CollideTest::SetUp();
        VekFlightProfile p = FlightTime_Profile(1, 0);
        VekProfile_SetFlight(&p);
        modelmesh_Reset();
        species_table[kBig].spec = kSpec;
        species_table[kBig].size = 2000;
        species_table[kBig].load_flags |= 1;
        species_table[kBig].shape_handle = 7;
        for (int32_t m = 0; m < 2; ++m) {
            const int32_t i = store.add_mesh(kBig, m == 0 ? 1 : 4);
            VekModelMesh& mesh = store.model(kBig).meshes[i];
            for (int32_t a = 0; a < 3; ++a) {
                mesh.box_min[a] = -50.0f;
                mesh.box_max[a] = 50.0f;
            }
            mesh.box_min[1] += 400.0f * m;  // mesh 1 lies further back (model y)
            mesh.box_max[1] += 400.0f * m;
        }
        VekObject& t = craft(9, 0, 0, 2);
        t.species = kBig;
        t.genus = 4;
        pai_calcrotatedpoint(&t, 0, 0, 1000);
        fwd[0] = rotatedx, fwd[1] = rotatedy, fwd[2] = rotatedz;
        still_target(0, 0, 0);
    }
    void TearDown() override
    {
        VekFlightProfile p = FlightTime_Profile(0, 0);
        VekProfile_SetFlight(&p);
        modelmesh_Reset();
        CollideTest::TearDown();
    }
    // The segment from `a` to `b` thousandths along the target's forward axis, `side`
    // units to its right.
    void along(int32_t a, int32_t b, int32_t side = 0)
    {
        pai_calcrotatedpoint(&objects[9], (int16_t)side, 0, 0);
        segment(fwd[0] * a / 1000 + rotatedx, fwd[1] * a / 1000 + rotatedy, fwd[2] * a / 1000 + rotatedz,
                fwd[0] * b / 1000 + rotatedx, fwd[1] * b / 1000 + rotatedy, fwd[2] * b / 1000 + rotatedz);
    }
    static constexpr uint8_t kBig = 45;
    FakeModelStore store;
    int32_t fwd[3] = {0, 0, 0};
};

TEST_F(CollideModelTest, TheNearestMeshCrossedIsHit)
{
    // From 1000 ahead to 1000 behind: model y runs from -1000 to 1000, mesh 0 spans
    // -60..60 with the band: entered at 0.47, the offset taken at 0.37.
    along(1000, -1000);
    ASSERT_EQ(collide_lasercraftcollide(40, 9), 1);
    EXPECT_NEAR(collidexoff, -2 * fwd[0] * 0.37, 2.0);
    EXPECT_NEAR(collideyoff, -2 * fwd[1] * 0.37, 2.0);
    // From behind, mesh 1 (model y 350..450) is crossed first.
    along(-1000, 1000);
    EXPECT_EQ(collide_lasercraftcollide(40, 9), 2);
    // Beside both boxes: 60 is within the band, 61 is not (the side offsets 62 and 63
    // lose one on the way into world axes and one on the way back).
    along(1000, -1000, 62);
    EXPECT_EQ(collide_lasercraftcollide(40, 9), 1);
    along(1000, -1000, 63);
    EXPECT_EQ(collide_lasercraftcollide(40, 9), 0);
}

TEST_F(CollideModelTest, DestroyedMeshesAndTheCraftsOwnTurretsAreSkipped)
{
    along(1000, -1000);
    crafts[9].component_budget[0] = 0;
    EXPECT_EQ(collide_lasercraftcollide(40, 9), 2);
    // Mesh 1 is of type 4: skipped when the craft tests its own segment.
    EXPECT_EQ(collide_checksweptmodelcollision(9, 9), 0);
    crafts[9].component_budget[0] = 3;
    EXPECT_EQ(collide_checksweptmodelcollision(9, 9), 1);
}

TEST_F(CollideModelTest, TheRawModelsFacesDecideWithinTheMeshBox)
{
    // Mesh 0's raw model: one quad in the model's y = 0 plane, -1..1 raw units (40.96
    // game units) in x and z, with the block's lowest and highest corners after it.
    OptTree tree;
    VekNativeOptNode* root = tree.node(0);
    tree.child(root, tree.verts({-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1, -1, 0, -1, 1, 0, 1}));
    tree.child(root, tree.faces({{0, 1, 2, 3}}, {0, 1, 0}));
    tree.top(root);
    store.native[kBig] = tree.opt();
    along(1000, -1000);
    ASSERT_EQ(collide_lasercraftcollide(40, 9), 1);
    // Crossing the plane halfway: the offset at 0.5 - 0.1.
    EXPECT_NEAR(collideyoff, -2 * fwd[1] * 0.4, 2.0);
    // 30 to the side crosses the quad; 45 lies inside the mesh box (50) but beside the
    // quad, and mesh 1 (no raw node: its box) is the nearest crossing then.
    along(1000, -1000, 31);
    EXPECT_EQ(collide_lasercraftcollide(40, 9), 1);
    along(1000, -1000, 46);
    EXPECT_EQ(collide_lasercraftcollide(40, 9), 2);
    // A segment ending 9 short of the plane touches it (band 10); 11 short does not
    // (the ends 11 and 13 thousandths ahead land 9 and 11 short in model axes).
    along(1000, 11);
    EXPECT_EQ(collide_lasercraftcollide(40, 9), 1);
    along(1000, 13);
    EXPECT_EQ(collide_lasercraftcollide(40, 9), 0);
    store.native.erase(kBig);
}

TEST_F(CollideModelTest, ALoopingNodeGraphEndsItsWalk)
{
    // Each node lists itself twice: without a visit budget the walk would not end.
    OptTree tree;
    VekNativeOptNode* root = tree.node(0);
    VekNativeOptNode* ref = tree.node(7);
    ref->reference = root;
    tree.child(root, root);
    tree.child(root, ref);
    tree.child(root, tree.verts({-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1, -1, 0, -1, 1, 0, 1}));
    tree.top(root);
    store.native[kBig] = tree.opt();
    along(1000, -1000);
    EXPECT_EQ(collide_lasercraftcollide(40, 9), 2) << "no face in mesh 0: mesh 1's box";
    store.native.erase(kBig);
}

}  // namespace
