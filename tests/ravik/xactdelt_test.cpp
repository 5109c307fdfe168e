// DELT actors and the actor-level delta draw calls: choice of drawer, clipping, the
// dirty rectangles, the scaled actor's centring and the drawing priority.
#include "ravik/xactdelt.h"
#include "ravik/xcanvas.h"
#include "ravik/xdirty.h"
#include "ravik/support/sprite_builders.h"
#include "ravik/support/sprite_rig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Right and bottom are exclusive throughout these tests: the full screen is (0, 0, 320, 200).
RavikRect rect(int16_t l, int16_t t, int16_t r, int16_t b)
{
    RavikRect x;
    xrect_Set_Rect(&x, l, t, r, b);
    return x;
}

// Dirty rectangles recorded this frame, as text.
std::vector<std::string> dirty_rects(void)
{
    std::vector<std::string> out;
    // The list has to be prepared before it can be walked. Reading it also closes the frame, so a
    // later call reports just what was drawn since; SetUp relies on this when it calls the helper
    // and ignores the result.
    xdirty_Prepare_Dirty_List();
    RavikRect r;
    while (xdirty_Next_Dirty_Rect(&r))
        out.push_back(std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                      std::to_string(r.bottom));
    return out;
}

// Holds the rig, a full-screen frame and the arrow picture. The picture is a member because SetUp
// packs it into the resource file while some tests wrap the same bytes in a handle directly.
// Members are initialised before SetUp runs, so arrow is ready by then.
class DeltActors : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.ok());
        ASSERT_TRUE(
            rig.open(RxaBuilder().add("DELT", "arrow", arrow).add("DELT", "short", std::vector<uint8_t>{1, 0})));
        xdirty_Clear_Dirty_Merge();
        dirty_rects(); // start from an empty frame
    }
    SpriteRig rig;
    RavikRect all = rect(0, 0, 320, 200);
    // 3 x 2 at image (1, 1): rows "123" and "4.5".
    std::vector<uint8_t> arrow = DeltBuilder(1, 1, 3, 2).picture({"", " 123", " 4.5"}, true).build();
};

// The picture's own corner (1, 1) is added to the actor's position (10, 10), so the first pixel
// lands at (11, 11). Width and height come from the picture's inclusive corners: 3 - 1 + 1 = 3 and
// 2 - 1 + 1 = 2.
TEST_F(DeltActors, LoadsAndDraws)
{
    RavikActor* a = xactdelt_Res_Delta_Actor("arrow", &all, 10, 10, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(a->name, 5), "arrow");
    EXPECT_TRUE(xactor_Is_Discard_Actor_Data(a));
    EXPECT_EQ(a->width, 3);
    EXPECT_EQ(a->height, 2);
    EXPECT_EQ(a->bounds.left, 1);
    // Bounds are exclusive although the picture's corners are inclusive, so the last row 2 gives
    // bottom 3.
    EXPECT_EQ(a->bounds.bottom, 3);
    EXPECT_EQ(xactdelt_Res_Delta_Actor("missing", &all, 0, 0, 0), nullptr);
    xactor_Start_Actor(a);
    rig.sink.clear();
    xactor_Draw_Actors(1);
    EXPECT_EQ(rig.screen_rows(10, 10, 5, 3), (std::vector<std::string>{".....", ".123.", ".4.5."}));
    ASSERT_EQ(rig.sink.draws.size(), 1u);
    EXPECT_EQ(rig.sink.draws[0].x, 11);
    EXPECT_EQ(rig.sink.draws[0].y, 11);
    EXPECT_EQ(rig.sink.draws[0].width, 3);
    // The 3 x 2 picture at (11, 11) ends before column 14 and row 13.
    EXPECT_EQ(dirty_rects(), (std::vector<std::string>{"11,11,14,13"}));
    // Updates move it.
    xactor_Set_Actor_Speed(a, 2, 1, 0, 0);
    xactor_Set_Actor_Frame_Speed(a, 1, 0, 0, 0);
    // One update applies both speeds: x goes from 10 to 12, and the frame's left edge from 0 to 1.
    xactdelt_Update_Delta_Actor(a);
    EXPECT_EQ(a->x, 12);
    EXPECT_EQ(a->frame.left, 1);
}

TEST_F(DeltActors, ClippedAndColourCalls)
{
    RavikHandle h = xmemhdl_Data_To_Handle(arrow.data(), uint32_t(arrow.size()));
    // The picture covers columns 11 to 13, so a clip starting at 12 cuts off its first column, and
    // the dirty rectangle shrinks to match.
    RavikRect clip = rect(12, 0, 320, 200);
    xcanvas_Set_Drawing_Canvas_Clip(&clip);
    EXPECT_EQ(xactdelt_Draw_Clipped_Delta(h, 10, 10, 1), 1);
    EXPECT_EQ(rig.screen_rows(10, 11, 5, 2), (std::vector<std::string>{"..23.", "...5."}));
    EXPECT_EQ(dirty_rects(), (std::vector<std::string>{"12,11,14,13"}));
    // Colour 0 clipped paints nothing; unclipped it paints black over the background.
    // Every pixel a row covers takes the colour, colour-0 pixels of the row included.
    rig.clear_screen(9);
    // Setting the clip again after the clear means the draws below do not depend on what
    // clear_screen leaves behind.
    xcanvas_Set_Drawing_Canvas_Clip(&clip);
    // The colour sits between x and y in this call: x 10, colour 0, y 10.
    EXPECT_EQ(xactdelt_Draw_Color_Clipped_Delta(h, 10, 0, 10, 0), 1);
    EXPECT_EQ(rig.screen_rows(10, 11, 5, 2), (std::vector<std::string>{"99999", "99999"}));
    EXPECT_EQ(xactdelt_Draw_Color_Clipped_Delta(h, 10, 7, 10, 1), 1);
    EXPECT_EQ(rig.screen_rows(10, 11, 5, 2), (std::vector<std::string>{"99779", "99779"}));
    // At x 20 the picture covers columns 21 to 23, wholly inside the clip, so this takes the
    // unclipped path and colour 0 is painted.
    EXPECT_EQ(xactdelt_Draw_Color_Clipped_Delta(h, 20, 0, 10, 0), 1);
    EXPECT_EQ(rig.screen_rows(20, 11, 5, 2), (std::vector<std::string>{"9...9", "9...9"}));
    // Nothing visible, or nothing there.
    EXPECT_EQ(xactdelt_Draw_Clipped_Delta(h, 0, 10, 1), 0);
    // A zero handle and a handle too short for the picture's rectangle both have to come back as 0
    // without drawing.
    EXPECT_EQ(xactdelt_Draw_Clipped_Delta(0, 20, 10, 1), 0);
    RavikHandle tiny = xmemhdl_Data_To_Handle(arrow.data(), 4);
    EXPECT_EQ(xactdelt_Draw_Clipped_Delta(tiny, 20, 10, 1), 0);
    xmemhdl_Free_Handle(tiny);
    xmemhdl_Free_Handle(h);
}

// Drives one actor through the draw pass with several effects set at once, to pin down which one
// wins. Scaling is considered first, then mirroring, then the single colour; the losing effects
// are ignored, not combined.
TEST_F(DeltActors, PriorityScaleThenMirrorThenSilhouette)
{
    RavikHandle h = xmemhdl_Data_To_Handle(arrow.data(), uint32_t(arrow.size()));
    RavikActor* a = xactdelt_Alloc_Delta_Actor(h, &all, 10, 10, 0);
    ASSERT_NE(a, nullptr);
    // An actor made from a caller's handle does not own it, in contrast to one loaded by name, so
    // the test frees the handle itself at the end.
    EXPECT_FALSE(xactor_Is_Discard_Actor_Data(a));
    EXPECT_EQ(a->name[0], 0);
    xactor_Start_Actor(a);
    xactor_Set_Actor_Flip(a, 1, 0);
    xactor_Set_Actor_Remap_Color(a, 6);
    struct Case {
        const char* what;
        int16_t scale;
        bool flip, one_colour;
        std::vector<std::string> rows;
    } cases[] = {
        {"mirrored wins over the silhouette", 256, true, true, {".....", ".321.", ".5.4."}},
        {"silhouette", 256, false, true, {".....", ".666.", ".666."}},
        // Centred: image (0, 0) lands at (9, 9); the picture starts at image (1, 1).
        {"scaled wins over both",
         512,
         true,
         true,
         {"...........", "...........", "...112233..", "...112233..", "...44..55..", "...44..55.."}},
    };
    for (const auto& c : cases) {
        rig.clear_screen(0);
        xactor_Set_Actor_Scale(a, c.scale, c.scale);
        xactor_Set_Actor_Flip(a, c.flip, 0);
        if (c.one_colour)
            xactor_Set_Actor_Remap_Color(a, 6);
        xactor_Draw_Actors(1);
        size_t w = c.rows[0].size(), h2 = c.rows.size();
        // At double size the 3 x 2 picture becomes 6 x 4, and centring moves the origin by -1 on
        // both axes, from (10, 10) to (9, 9). Image corner (1, 1) doubles to 2, so pixels start at
        // (11, 11), which is column 3, row 2 of a window opened at (8, 9).
        int x0 = c.scale == 512 ? 8 : 10;
        EXPECT_EQ(rig.screen_rows(x0, c.scale == 512 ? 9 : 10, int(w), int(h2)), c.rows) << c.what;
    }
    // Unlink first, then free: the system list must not keep a pointer to a released record.
    xactor_Free_Actor_From_System(a);
    xactor_Free_Actor(a);
    xmemhdl_Free_Handle(h);
}

TEST_F(DeltActors, ScaledActorsAreCentred)
{
    // Ten pixels wide, one high, at half size: 5 wide, moved right by 2.
    auto bar = DeltBuilder(0, 0, 9, 0).row(0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 1}).build();
    RavikHandle h = xmemhdl_Data_To_Handle(bar.data(), uint32_t(bar.size()));
    RavikActor* a = xactdelt_Alloc_Delta_Actor(h, &all, 20, 30, 0);
    xactor_Set_Actor_Scale(a, 128, 256);
    EXPECT_EQ(xactdelt_Draw_Scaled_Clipped_Delta(a, h, 20, 30, 1), 1);
    // The shift is (10 - 5) / 2 = 2, so the strip starts at column 22. Halving keeps every second
    // pixel beginning with the second one: 2, 4, 6, 8 and the final 1.
    EXPECT_EQ(rig.screen_rows(20, 30, 10, 1), (std::vector<std::string>{"..24681..."}));
    // The recorded rectangle reaches one pixel past the drawn strip on the right and at the
    // bottom: 28 and 32, where the strip itself ends at 27 and 31.
    EXPECT_EQ(dirty_rects(), (std::vector<std::string>{"22,30,28,32"}));
    // Wholly outside the clip: nothing.
    EXPECT_EQ(xactdelt_Draw_Scaled_Clipped_Delta(a, h, 330, 30, 1), 0);
    // A picture wider than the tables refuses.
    a->width = 321;
    EXPECT_EQ(xactdelt_Draw_Scaled_Clipped_Delta(a, h, 0, 60, 1), 0);
    xactor_Free_Actor_From_System(a);
    xactor_Free_Actor(a);
    xmemhdl_Free_Handle(h);
}

TEST_F(DeltActors, FlippedCallsChooseByExtent)
{
    RavikHandle h = xmemhdl_Data_To_Handle(arrow.data(), uint32_t(arrow.size()));
    RavikActor* a = xactdelt_Alloc_Delta_Actor(h, &all, 0, 0, 0);
    xactor_Set_Actor_Flip(a, 1, 1);
    // Bounds (1, 1, 4, 3): mirror x = 4, mirror y = 3; the extent is unchanged.
    rig.clear_screen(9);
    EXPECT_EQ(xactdelt_Draw_Flipped_Clipped_Delta(a, h, 10, 10, 1), 1);
    // A pixel at image (x, y) moves to (4 - x, 3 - y). The 1 at (1, 1) goes to (3, 2), on screen
    // (13, 12). With no clipping, the colour-0 pixel between 5 and 4 is painted over the
    // background 9.
    EXPECT_EQ(rig.screen_rows(10, 10, 5, 4), (std::vector<std::string>{"99999", "95.49", "93219", "99999"}));
    EXPECT_EQ(dirty_rects(), (std::vector<std::string>{"11,11,14,13"}));
    // Cut by the clip: colour 0 leaves the background.
    RavikRect clip = rect(0, 0, 13, 200);
    xcanvas_Set_Drawing_Canvas_Clip(&clip);
    rig.clear_screen(9);
    xcanvas_Set_Drawing_Canvas_Clip(&clip);
    EXPECT_EQ(xactdelt_Draw_Flipped_Clipped_Delta(a, h, 10, 10, 0), 1);
    EXPECT_EQ(rig.screen_rows(10, 10, 5, 4), (std::vector<std::string>{"99999", "95999", "93299", "99999"}));
    // At x 20 the picture starts at column 21, past the clip, so the call answers 0.
    EXPECT_EQ(xactdelt_Draw_Flipped_Clipped_Delta(a, h, 20, 10, 0), 0);
    xactor_Free_Actor_From_System(a);
    xactor_Free_Actor(a);
    xmemhdl_Free_Handle(h);
}

} // namespace
