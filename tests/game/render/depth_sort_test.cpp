// The front-most test between two overlapping objects: the blueprint rule, background
// ids, fragments, the choice of the reference object (sizes, ties, large shapes,
// docking and boarding), the docking height test with its boundary, and the face test
// (face index clamp, vertex back-references, the owner species of a blown-off part).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "game/flight/support/flight_world.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/frontend/vek_frontend_globals.h"
#include "game/render/draw.h"
#include "game/render/drawpol.h"
#include "game/render/fview.h"
#include "game/render/support/raster_rig.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_model_samples.h"
#include "game/render/vek_render_detail.h"
#include "ravik/xmem.h"

namespace {

enum : uint8_t { WALLS = 10, FLOOR = 11, CHASED = 12, BLOWN_OFF = 89 };

// A one-component species shape of the given polygon shape.
std::vector<uint8_t> ship_of(std::vector<uint8_t> poly, int32_t dock_first, int32_t dock_second)
{
    VekSampleShip s;
    s.dock_first = dock_first, s.dock_second = dock_second;
    VekSampleComponent c;
    c.levels = {{0x7FFFFFFF, std::move(poly)}};
    s.components = {c};
    s.trees = {{0, {{{0, 0, 0}, {0, 0, 0}, -1, 0}}}};
    return vekmodel_ship(s);
}

class DepthSortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RenderRigReset();
        FlightWorld_Reset();
        fview_reset();
        drawpol_reset();
        draw_reset();
        bpflightflag = 0;
        shipdetailvalue = 0;
        memset(&camera, 0, sizeof camera);
        // Face 0: the plane x = 0 (normal +x); face 1: the plane z = 0 (normal +z).
        install(WALLS, ship_of(vekmodel_polygon(0x81, {{0, -40, -40}, {0, 40, -40}, {0, 40, 40}, {-40, -40, 0},
                                                        {40, -40, 0}, {40, 40, 0}},
                                                 {{0, {0, 1, 2}, 1, {32767, 0, 0}}, {0, {3, 4, 5}, 1, {0, 0, 32767}}}),
                               40 << 17, 10 << 17));
        install(FLOOR, ship_of(vekmodel_polygon(0x81, {{-40, -40, 0}, {40, -40, 0}, {40, 40, 0}},
                                                {{0, {0, 1, 2}, 1, {0, 0, 32767}}}),
                               40 << 17, 10 << 17));
        // Face 0 on the plane x = 200 starts at vertex 3, whose coordinates step back to
        // vertex 2 and from there to vertex 1.
        std::vector<uint8_t> chased = vekmodel_polygon(
            0x81, {{0, 0, 0}, {200, 40, -40}, {0, 0, 0}, {0, 0, 0}, {200, -40, 40}}, {{0, {3, 4, 1}, 1, {32767, 0, 0}}});
        chased[1] = 1;
        for (int v = 2; v <= 3; v++)
            for (int c = 0; c < 3; c++) chased[5 + 1 + 12 + 6 * v + 2 * c] = 0x02, chased[5 + 1 + 12 + 6 * v + 2 * c + 1] = 0x7F;
        install(CHASED, ship_of(chased, 0, 0));
        // Object a (slot 3) at the origin, b (slot 4) at (1000, 0, 500); the camera at
        // (-100, 0, 5000). With a as reference the wall's plane x = 0 separates b from the
        // camera (a in front); with b as reference its floor separates a from the camera
        // (b in front): the answer names the reference.
        put(3, WALLS, 0, 0, 0);
        put(4, FLOOR, 1000, 0, 500);
        camera.eye[0] = -100, camera.eye[1] = 0, camera.eye[2] = 5000;
        species_table[WALLS].size = 100;
        species_table[FLOOR].size = 100;
    }
    void TearDown() override
    {
        for (RavikHandle h : handles_) xmemhdl_Free_Handle(h);
        handles_.clear();
        draw_reset();
        FlightWorld_Reset();
        bpflightflag = 0;
    }
    void install(uint8_t species, const std::vector<uint8_t>& bytes)
    {
        RavikHandle h = xmemhdl_Data_To_Handle(bytes.data(), (uint32_t)bytes.size());
        handles_.push_back(h);
        species_table[species].shape_handle = (uint16_t)h;
    }
    static void put(uint16_t slot, uint8_t species, int32_t x, int32_t y, int32_t z)
    {
        VekObject& o = objects[slot];
        o.species = species;
        o.pos[0] = x, o.pos[1] = y, o.pos[2] = z;
        o.heading = 0, o.pitch = 0x4000, o.roll = 0;
        o.matrixdirty = 1;
        fview_newcalcrotate(0, 0x4000, 0, 0, &o);
    }
    // Draw ids 3 and 4 as object numbers 1 and 2.
    static uint16_t front(uint16_t ida = 3, uint16_t idb = 4, uint8_t facea = 0, uint8_t faceb = 0)
    {
        return draw_polydepthsort(facea, 1, ida, 0, faceb, 2, idb, 0);
    }

private:
    std::vector<RavikHandle> handles_;
};

TEST_F(DepthSortTest, ReferenceBySizeTiesAndLargeShapes)
{
    struct Case {
        uint16_t size_a, size_b, ida, idb;
        uint16_t front;
    } cases[] = {
        {100, 100, 3, 4, 2},            // equal sizes: b is the reference
        {101, 100, 3, 4, 1},            // a larger
        {100, 101, 3, 4, 2},
        {100, 5000, 0x7003, 4, 1},      // a large: a whatever the sizes
        {5000, 100, 3, 0x7004, 2},      // b large
        {5000, 100, 0x7003, 0x7004, 1}, // both large: a
    };
    for (const Case& c : cases) {
        species_table[WALLS].size = c.size_a, species_table[FLOOR].size = c.size_b;
        EXPECT_EQ(front(c.ida, c.idb), c.front) << c.size_a << " " << c.size_b << " " << c.ida << " " << c.idb;
    }
}

TEST_F(DepthSortTest, BlueprintAndBackgroundIds)
{
    species_table[WALLS].size = 500;  // a would be the reference: 1 in front
    ASSERT_EQ(front(), 1);
    bpflightflag = 1;
    species_table[WALLS].size = 50;
    EXPECT_EQ(front(), 1);  // a, although b would win
    bpflightflag = 0;
    species_table[WALLS].size = 500;
    for (uint16_t bg : {0x1000, 0x2005, 0x3000, 0x3805, 0x7800, 0x78FF}) {
        EXPECT_EQ(front(bg, 4), 2) << std::hex << bg;
        EXPECT_EQ(front(3, bg), 1) << std::hex << bg;
        EXPECT_EQ(front(bg, bg), 2) << std::hex << bg;
    }
    // High bytes next to the background ones are not background: the ordinary rule.
    species_table[WALLS].size = 50;
    EXPECT_EQ(front(3, 4), 2);
    EXPECT_EQ(front(0x3900, 0x3901), 1);  // neither has a shape: the first is kept
}

TEST_F(DepthSortTest, FragmentsCountWithoutSize)
{
    put(40, WALLS, 0, 0, 0);
    put(41, FLOOR, 1000, 0, 500);
    EXPECT_EQ(front(40, 41), 2);  // two fragments: b
    EXPECT_EQ(front(41, 40), 2);
    species_table[FLOOR].size = 9000;
    EXPECT_EQ(front(3, 41), 1);  // the large fragment counts as 0: a is the reference
    EXPECT_EQ(front(3, 4), 2);   // as a craft it would be b
    species_table[WALLS].size = 9000, species_table[FLOOR].size = 100;
    EXPECT_EQ(front(40, 4), 2);  // fragment a counts 0: b
}

TEST_F(DepthSortTest, BlownOffPartUsesItsOwnerSpecies)
{
    // Fragment b is a blown-off part of the floor species, a has size 0: b is the
    // reference and its face test needs the owner's shape.
    objects[41] = objects[4];
    objects[41].species = BLOWN_OFF;
    objects[41].origin_species = FLOOR;
    species_table[WALLS].size = 0;
    EXPECT_EQ(front(3, 41), 2);
    objects[41].origin_species = 0;  // no shape to test against: the first is kept
    EXPECT_EQ(front(3, 41), 1);
}

TEST_F(DepthSortTest, DockedCraftBecomeTheReference)
{
    struct Case {
        const char* what;
        uint16_t partner_a, partner_b;
        uint8_t maneuver, stage;
        uint16_t target;
        uint16_t size_a;
        uint16_t idb;
        uint16_t front;
    } cases[] = {
        {"none", 0xFFFF, 0xFFFF, 0, 0, 0, 100, 4, 2},
        {"a docked", 4, 0xFFFF, 0, 0, 0, 100, 4, 1},
        {"a docked by id", 0x7004, 0xFFFF, 0, 0, 0, 100, 0x7004, 1},
        {"b docked", 0xFFFF, 3, 0, 0, 0, 500, 4, 2},
        {"both docked", 4, 3, 0, 0, 0, 500, 4, 2},
        {"boarding", 0xFFFF, 0xFFFF, 18, 2, 4, 100, 4, 1},
        {"boarding phase 1", 0xFFFF, 0xFFFF, 18, 1, 4, 100, 4, 2},
        {"boarding another", 0xFFFF, 0xFFFF, 18, 2, 5, 100, 4, 2},
    };
    for (const Case& c : cases) {
        crafts[3].partner = c.partner_a, crafts[4].partner = c.partner_b;
        crafts[3].maneuver = c.maneuver, crafts[3].maneuver_stage = c.stage, crafts[3].target = c.target;
        species_table[WALLS].size = c.size_a;
        EXPECT_EQ(front(3, c.idb), c.front) << c.what;
    }
}

TEST_F(DepthSortTest, DockingHeightTestWhenTheCraftDataRowsMatch)
{
    // a docked with b: R = a, O = b. Spec rows: O's first docking field 10 (its shape's
    // second value >> 17), R's second docking field 40. Height (40 << 17 >> 16) >> 2 = 20
    // against the camera's model z: (41 >> 1) * 32767 >> 15 = 19, (42 >> 1) -> 20.
    crafts[3].partner = 4;
    species_table[WALLS].spec = 2, species_table[FLOOR].spec = 3;
    spec_data[3].max_pair[0] = 10;
    spec_data[2].min_pair[0] = 40;
    camera.eye[2] = 41;
    EXPECT_EQ(front(), 2);  // O in front
    camera.eye[2] = 42;
    EXPECT_EQ(front(), 1);  // R in front
    camera.eye[2] = 41;
    spec_data[2].min_pair[0] = 41;  // no match: the face test (the wall: a)
    EXPECT_EQ(front(), 1);
    spec_data[2].min_pair[0] = 40;
    spec_data[3].max_pair[0] = 11;
    EXPECT_EQ(front(), 1);
    species_table[FLOOR].spec = 255;  // no craft-data row
    spec_data[3].max_pair[0] = 10;
    EXPECT_EQ(front(), 1);
}

TEST_F(DepthSortTest, FaceIndexIsClampedToTheShape)
{
    species_table[WALLS].size = 500;  // a is the reference
    EXPECT_EQ(front(3, 4, 0), 1);  // plane x = 0 separates b from the camera
    EXPECT_EQ(front(3, 4, 1), 2);  // plane z = 0: b and the camera above
    EXPECT_EQ(front(3, 4, 5), 2);  // past the last face: the last
    EXPECT_EQ(front(3, 4, 255), 2);
}

TEST_F(DepthSortTest, FirstVertexFollowsBackReferences)
{
    // Reference a with the plane x = 200 (model units; >> 2 in the test's scale: 50).
    // b at x = 60 lies at model x 29, the camera at x = 200 at model x 99: on either
    // side, so a is in front. Reading the raw coded coordinate would put both on one side.
    objects[3].species = CHASED;
    species_table[CHASED].size = 500;
    objects[4].pos[0] = 60, objects[4].pos[2] = 0;
    camera.eye[0] = 200;
    EXPECT_EQ(front(), 1);
    camera.eye[0] = 40;  // model x 19: both on one side
    EXPECT_EQ(front(), 2);
}

TEST_F(DepthSortTest, FarApartObjectsAreScaledDown)
{
    // 2^30 apart: the differences are halved until they fit 14 bits; nothing overflows.
    species_table[WALLS].size = 500;
    objects[4].pos[0] = 1 << 30;
    camera.eye[0] = INT32_MIN, camera.eye[2] = INT32_MAX;
    EXPECT_EQ(front(), 1);
    objects[4].pos[0] = INT32_MAX, objects[3].pos[0] = INT32_MIN;
    EXPECT_EQ(front(), 1);
}

}  // namespace
