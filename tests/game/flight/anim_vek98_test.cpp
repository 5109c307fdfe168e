// The animation step's turrets and sweeping parts on the VEK98 logic: component types
// and hinges come from the model (mesh types, rotation data with both in-plane axes).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "game/flight/math2.h"
#include "game/flight/modelmesh.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/support/model_store_fake.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/anim.h"
#include "services/vek_profile.h"

namespace {

// Runs one animation step on a hand-built world and checks the angles it leaves in a craft's
// component_angle. SetUp puts craft 2 on a two-mesh model from the fake store, with object 7 as
// the turret's target. Each test then adjusts positions, angles or the link and calls step(),
// which fixes the random seed first so that exact angles can be expected.
class CraftPartsVek98Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        FlightWorld_Reset();
        anim_reset();
        modelmesh_Reset();
        VekFlightProfile p{};
        p.flight_edition = 1;
        VekProfile_SetFlight(&p);
        species_table[30].load_flags |= 1;
        species_table[30].shape_handle = 7;
        species_table[30].size = 500;
        int32_t turret = store.add_mesh(30, 21);
        store.add_mesh(30, 12);
        VekModelMesh& t = store.model(30).meshes[(size_t)turret];
        t.has_rotation = 1;
        // Pivot (10, -20, 0): its y is turned over, so the turret sits at (10, 20, 0)
        // of the flight's model axes; in-plane axes x and y.
        t.rotscale.pivot[0] = 10.9f, t.rotscale.pivot[1] = -20.0f;
        t.rotscale.axis[2] = 32768.0f;
        t.rotscale.second[0] = 32768.0f;
        t.rotscale.third[1] = 32768.0f;
        // The cache is built from the meshes, so this has to come after the rotation data above is
        // filled in.
        modelmesh_buildobjecttypemeshcache();
        VekObject& o = objects[2];
        o.genus = 1, o.species = 30;
        o.pos[0] = 1000, o.pos[1] = 2000, o.pos[2] = 3000;
        o.pitch = 0x4000, o.matrixdirty = 1;
        VekCraft& c = crafts[2];
        o.companion = &c;
        c.spec = 3;
        spec_data[3].hardpoints[0].component = 0;
        c.laser_hardpoints = 1;
        // The last value matches slot 7, the target object set up below; MeshTypesSweep overwrites
        // the link with 0xFFFF to make the turret idle.
        c.hardpoints[0] = {2, 0, 0, 0, 7};
        c.component_budget[0] = 255;
        c.systems = 1, c.plan = 3;
        objects[7].genus = 1, objects[7].species = 9;
    }
    void TearDown() override
    {
        // The spec and species entries are globals written directly by SetUp, so they are cleared
        // here by hand or they would leak into later tests.
        spec_data[3] = VekSpec{};
        memset(species_table, 0, sizeof species_table);
        modelmesh_Reset();
        VekFlightProfile p{};
        VekProfile_SetFlight(&p);
        FlightWorld_Reset();
    }
    static void step(uint16_t seed)
    {
        math2_randomseed = seed;
        timers[3] = 0;
        anim_updateanimation();
    }
    FakeModelStore store;
};

TEST_F(CraftPartsVek98Test, TurretTracksInTheModelsHingePlane)
{
    // The signs of dx and dy cover all four combinations, so a swapped or negated axis shows up.
    struct Case {
        int32_t dx, dy, dz;
    } cases[] = {{510, 320, 77}, {-510, 320, -9}, {510, -320, 0}, {-37, -700, 5}};
    for (const Case& k : cases) {
        objects[7].pos[0] = 1000 + k.dx, objects[7].pos[1] = 2000 + k.dy, objects[7].pos[2] = 3000 + k.dz;
        objects[2].matrixdirty = 1;
        step(0x4321);
        const int16_t* m = objects[2].matrix;
        // The matrix is read after the step and its rows are scaled by 32768, hence the shift by
        // 15. Row 3..5 gives the model's x and row 0..2 its y.
        int32_t mx = (int32_t)(((int64_t)k.dx * m[3] + (int64_t)k.dy * m[4] + (int64_t)k.dz * m[5]) >> 15);
        int32_t my = (int32_t)(((int64_t)k.dx * m[0] + (int64_t)k.dy * m[1] + (int64_t)k.dz * m[2]) >> 15);
        // The pivot's 10.9 counts as 10, so rounding to 11 would be a mismatch. The shift keeps
        // the top byte of a 16-bit angle: 0x4000 becomes 0x40.
        uint8_t want = (uint8_t)(trig2_arctan(my - 20, mx - 10) >> 8);
        EXPECT_EQ(crafts[2].component_angle[0], want) << k.dx << " " << k.dy;
    }
}

// Mesh type 12 sweeps; the idle turret sweeps with its own reversal bound.
TEST_F(CraftPartsVek98Test, MeshTypesSweep)
{
    // Index 1 is the type 12 mesh, the second one added; with seed 511 it moves back by 3, from 20
    // to 17.
    crafts[2].component_angle[1] = 20;
    step(511);
    EXPECT_EQ(crafts[2].component_angle[1], 17);
    crafts[2].hardpoints[0].link = 0xFFFF;
    crafts[2].component_angle[0] = 9;
    step(1536);
    EXPECT_EQ(crafts[2].component_angle[0], 13);
}

}  // namespace
