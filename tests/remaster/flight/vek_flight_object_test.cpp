/*
 * Checks how VekFlightObject_View turns a captured flight record into a view. One test fills a
 * record by hand with mostly distinct numbers, so that a role taken from the wrong field stands
 * out. The other takes an explosion from a test snapshot, edits that record in place and rebuilds
 * the same view after each edit.
 */
#include "remaster/flight/vek_flight_object.h"

#include <gtest/gtest.h>

#include <cstring>

#include "remaster/flight/support/flight_snapshot.h"
#include "services/vek_snapshot.h"

namespace {

// Records filled field by field as the flight capture fills them.
TEST(FlightObjectView, RolesFromTheCapturedRecord)
{
    VekSnapshotFlight f;
    // Fields not set below keep 0xEE bytes, so a role read from one of them shows junk instead of
    // a plausible zero.
    std::memset(&f, 0xEE, sizeof(f));
    f.identity = 0x1234;
    f.slot = 17;
    f.type = 11;
    f.species = 89;
    f.appearance = VekTestSnapshot_Appearance(42, 7, 1, 2);  // shows mesh 7 of species 42
    f.flight_group = 3;
    f.flags = 0x0005;  // player in hyperspace, life timer running
    f.x = -5;
    f.y = 6;
    f.z = 2000000000;
    const float q[4] = {0.5f, -0.5f, 0.5f, 0.5f};
    std::memcpy(f.orientation, q, sizeof(q));
    f.speed = 99;
    f.life_timer = 12;
    f.highlight = 3;
    f.craft_state = 4;
    f.markings_version = 2;
    f.markings_version_copy = 9;
    f.shape = 14;
    f.first_component = 100;
    f.component_count = 6;

    VekFlightObjectView v;
    VekFlightObject_View(&f, &v);
    EXPECT_EQ(v.identity, 0x1234u);
    EXPECT_EQ(v.slot, 17);
    EXPECT_EQ(v.type, 11);
    EXPECT_EQ(v.species, 89);
    EXPECT_EQ(v.parent_species, 42);
    EXPECT_EQ(v.component, 7);
    EXPECT_EQ(v.size, 2);
    EXPECT_EQ(v.state, 4);
    // Flags 0x0005 set bits 0 and 2, while not_drawn follows bit 3, so it stays 0.
    EXPECT_EQ(v.not_drawn, 0);
    EXPECT_EQ(v.highlight, 3);
    // tint and variant come from separate fields, 2 and 9 here, so a swap would show.
    EXPECT_EQ(v.tint, 2);
    EXPECT_EQ(v.variant, 9);
    EXPECT_EQ(v.stage, 14);
    EXPECT_EQ(v.position[0], -5);
    EXPECT_EQ(v.position[1], 6);
    EXPECT_EQ(v.position[2], 2000000000);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v.orientation[i], q[i]);
    EXPECT_EQ(v.first_component, 100);
    EXPECT_EQ(v.component_count, 6);
}

TEST(FlightObjectView, ExplosionSizeAndStageAndTheNotDrawnBit)
{
    VekSnapshot* s = VekTestSnapshot_Create();
    ASSERT_NE(s, nullptr);
    VekSnapshotFlight* e = VekTestSnapshot_AddExplosion(s, 3, 128, 4, 8, 1, 2, 3);
    VekFlightObjectView v;
    VekFlightObject_View(e, &v);
    EXPECT_EQ(v.type, 13);
    EXPECT_EQ(v.size, 8);
    EXPECT_EQ(v.stage, 4);
    EXPECT_EQ(v.parent_species, 0);  // only a blown-off component carries one
    EXPECT_EQ(v.state, 255);

    // The markings-off byte is no role of its own; bit 3 of the flags is "not drawn".
    e->appearance = VekTestSnapshot_Appearance(0, 0, 0xFF, 8);
    VekFlightObject_View(e, &v);
    EXPECT_EQ(v.size, 8);
    EXPECT_EQ(v.component, 0);
    EXPECT_EQ(v.not_drawn, 0);
    // 0x0007 sets the three bits below bit 3, and together they must still not mean "not drawn".
    e->flags = 0x0007;
    VekFlightObject_View(e, &v);
    EXPECT_EQ(v.not_drawn, 0);
    e->flags = 0x0008;
    VekFlightObject_View(e, &v);
    EXPECT_EQ(v.not_drawn, 1);

    // v still holds the explosion, type 13, so the zeros below prove that a null record clears the
    // view.
    VekFlightObject_View(nullptr, &v);
    EXPECT_EQ(v.type, 0);
    EXPECT_EQ(v.identity, 0u);
    VekTestSnapshot_Destroy(s);
}

} // namespace
