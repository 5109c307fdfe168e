// RAW actors: expansion of a delta image into an opaque raster, and its clipped copy.
#include "ravik/xactraw.h"
#include "ravik/xcanvas.h"
#include "ravik/xdelta.h"
#include "ravik/support/sprite_builders.h"
#include "ravik/support/sprite_rig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

RavikRect rect(int16_t l, int16_t t, int16_t r, int16_t b)
{
    RavikRect x;
    xrect_Set_Rect(&x, l, t, r, b);
    return x;
}

// Offers two resources: tile, which expands normally, and bad, whose right edge lies left of its
// left edge and so cannot become a raster.
class RawActors : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.ok());
        ASSERT_TRUE(
            rig.open(RxaBuilder().add("DELT", "tile", tile).add("DELT", "bad", DeltBuilder(5, 0, 1, 0).build())));
    }
    SpriteRig rig;
    RavikRect all = rect(0, 0, 320, 200);
    // 4 x 3 with gaps: uncovered pixels become 0.
    std::vector<uint8_t> tile = DeltBuilder(0, 0, 3, 2).picture({"1234", "5 .6", " 78"}, true).build();
};

// Expansion keeps the picture's eight-byte rectangle and puts width x height bytes after it, row
// by row: 8 + 4 x 3 = 20 for the tile. Gaps in the delta rows are filled with 0.
TEST_F(RawActors, Expansion)
{
    RavikHandle raw = decompress_delta(tile.data(), uint32_t(tile.size()));
    ASSERT_NE(raw, 0);
    ASSERT_EQ(xmemhdl_Get_Handle_Size(raw), 8u + 12u);
    const uint8_t* p = static_cast<const uint8_t*>(xmemhdl_Lock_Handle(raw));
    EXPECT_EQ(memcmp(p, tile.data(), 8), 0);
    EXPECT_EQ(ClassicDumpRows(p + 8, 4, 0, 0, 4, 3), (std::vector<std::string>{"1234", "5..6", ".78."}));
    xmemhdl_Free_Handle(raw);
    // Rows outside the picture are dropped; a picture with x2 < x1 has no pixels.
    auto stray = DeltBuilder(0, 0, 1, 0).row(-1, 0, {1, 2, 3, 4}).row(0, 5, {9}).build();
    raw = decompress_delta(stray.data(), uint32_t(stray.size()));
    p = static_cast<const uint8_t*>(xmemhdl_Lock_Handle(raw));
    EXPECT_EQ(ClassicDumpRows(p + 8, 2, 0, 0, 2, 1), (std::vector<std::string>{"23"}));
    xmemhdl_Free_Handle(raw);
    auto reversed = DeltBuilder(5, 0, 1, 0).build();
    EXPECT_EQ(decompress_delta(reversed.data(), uint32_t(reversed.size())), 0);
    // Each side is 65536 pixels, so the area is 2 to the power 32, which wraps to 0 in 32 bits. It
    // has to be refused, not allocated at the wrapped size.
    auto huge = DeltBuilder(-32768, -32768, 32767, 32767).build();
    EXPECT_EQ(decompress_delta(huge.data(), uint32_t(huge.size())), 0);
    EXPECT_EQ(decompress_delta(nullptr, 0), 0);
    // Seven bytes cannot hold the eight-byte rectangle.
    EXPECT_EQ(decompress_delta(tile.data(), 7), 0);
}

// Unlike a delta, a raw picture has no transparent pixels: the background 9 is replaced by 0
// wherever the tile has a gap.
TEST_F(RawActors, DrawnOpaqueAndClipped)
{
    RavikActor* a = xactraw_Res_Raw_Actor("tile", &all, -2, 10, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(a->name, 4), "tile");
    EXPECT_EQ(a->type, XACTOR_TYPE_RAW);
    EXPECT_EQ(a->width, 4);
    EXPECT_EQ(a->height, 3);
    xactor_Start_Actor(a);
    rig.clear_screen(9);
    rig.sink.clear();
    xactor_Draw_Actors(1);
    // Half off the left edge: only the visible columns, colour 0 overwriting.
    EXPECT_EQ(rig.screen_rows(0, 9, 4, 5), (std::vector<std::string>{"9999", "3499", ".699", "8.99", "9999"}));
    ASSERT_EQ(rig.sink.draws.size(), 1u);
    // The draw record keeps the unclipped position, even off screen.
    EXPECT_EQ(rig.sink.draws[0].x, -2);
    // Wholly inside.
    rig.clear_screen(9);
    EXPECT_EQ(xactraw_Draw_Clipped_Raw(a->data, 5, 5, 0), 1);
    EXPECT_EQ(rig.screen_rows(5, 5, 4, 3), (std::vector<std::string>{"1234", "5..6", ".78."}));
    EXPECT_EQ(xactraw_Draw_Clipped_Raw(a->data, 400, 5, 0), 0);
    EXPECT_EQ(xactraw_Draw_Clipped_Raw(0, 5, 5, 0), 0);
    // The resource exists but does not expand, and the caller sees the same null as for a missing
    // name.
    EXPECT_EQ(xactraw_Res_Raw_Actor("bad", &all, 0, 0, 0), nullptr);
    EXPECT_EQ(xactraw_Res_Raw_Actor("missing", &all, 0, 0, 0), nullptr);
}

TEST_F(RawActors, PicturesAwayFromTheOriginDrawWhereTheirRectangleIs)
{
    auto offset = DeltBuilder(2, 1, 3, 1).row(2, 1, {7, 8}).build();
    RavikHandle h = xmemhdl_Data_To_Handle(offset.data(), uint32_t(offset.size()));
    RavikActor* a = xactraw_Alloc_Raw_Actor(h, &all, 10, 10, 0); // consumes h
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->name[0], 0);
    // The actor holds the expanded raster, not the handle passed in, and owns it.
    EXPECT_TRUE(xactor_Is_Discard_Actor_Data(a));
    rig.clear_screen(0);
    EXPECT_EQ(xactraw_Draw_Clipped_Raw(a->data, 10, 10, 0), 1);
    // The raster is placed by its rectangle: corner (2, 1) plus position (10, 10) puts the 7 at
    // (12, 11).
    EXPECT_EQ(rig.screen_rows(10, 10, 5, 2), (std::vector<std::string>{".....", "..78."}));
    RavikRect r;
    xactraw_Get_Raw_Actor_Frame(a, &r);
    EXPECT_EQ(r.left, 2);
    // The inclusive right edge 3 becomes the exclusive 4.
    EXPECT_EQ(r.right, 4);
    // A handle that cannot be expanded is still consumed, and no actor results.
    auto bad = DeltBuilder(5, 0, 1, 0).build();
    RavikHandle b = xmemhdl_Data_To_Handle(bad.data(), uint32_t(bad.size()));
    EXPECT_EQ(xactraw_Alloc_Raw_Actor(b, &all, 0, 0, 0), nullptr);
    // The handle no longer locks, so a caller must not free or reuse it after a failed call
    // either.
    EXPECT_EQ(xmemhdl_Lock_Handle(b), nullptr);
    // The failed call left nothing in the system list; its head is still the first actor.
    EXPECT_EQ(xactor_Ask_Actor_List(), a);
}

} // namespace
