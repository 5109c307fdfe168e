// CUST actors: a box in the actor's colour, hidden from render capture.
#include "ravik/xactcust.h"
#include "ravik/xcanvas.h"
#include "ravik/support/sprite_rig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CustomActors, FillTheirBoxInTheirColour)
{
    SpriteRig rig;
    ASSERT_TRUE(rig.ok());
    RavikRect all;
    xrect_Set_Rect(&all, 0, 0, 320, 200);
    RavikActor* a = xactcust_Alloc_Custom_Actor(0, &all, 3, 2, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(a->name, 6), "custom");
    EXPECT_EQ(xactor_Find_Actor(XACTOR_TYPE_CUST, "CUSTOM"), a);
    // Allocation takes a position but no size, so the actor has nothing to fill until
    // Set_Actor_Size is called.
    EXPECT_EQ(a->width, 0);
    xactor_Start_Actor(a);
    xactor_Set_Actor_Color(a, 5, 0);
    rig.sink.clear();
    xactor_Draw_Actors(1);
    EXPECT_EQ(rig.screen_rows(0, 0, 8, 5), std::vector<std::string>(5, "........")); // width 0: nothing
    xactor_Set_Actor_Size(a, 3, 2);
    xactor_Draw_Actors(1);
    // Position (3, 2) and size 3 x 2 cover columns 3 to 5 of rows 2 and 3.
    EXPECT_EQ(rig.screen_rows(0, 0, 8, 5),
              (std::vector<std::string>{"........", "........", "...555..", "...555..", "........"}));
    // The box reaches the sink as a paint, not as a sprite draw, and the emitted actor list below
    // leaves it out as well.
    EXPECT_TRUE(rig.sink.draws.empty());
    EXPECT_FALSE(rig.sink.paints.empty());
    rig.sink.clear();
    xactor_emit_render_state();
    EXPECT_TRUE(rig.sink.actors.empty());
    xactcust_Update_Custom_Actor(a);
    // The drawer answers 0 even for a sized, started actor.
    EXPECT_EQ(xactcust_Draw_Custom_Actor(a, &all, &all, 0, 0, 0), 0);
}

} // namespace
