/*
 * Draws on a 320 x 200 canvas and reads single pixels back to check clipped copies between canvas
 * and memory, the mapping of a source image onto a quadrilateral, and the tables that shade
 * panels. The FrontImage fixture supplies the canvas with its clip opened to the full area, plus
 * buffers it frees itself. Tests fill the canvas with a known colour or pattern first, so that a
 * pixel written by mistake shows as clearly as one left out. The shade tests first build a table
 * from a palette, since the panel drawing looks its colours up there, and one of them also reads
 * the paint command recorded for the snapshot.
 */
#include "game/frontend/frontimage.h"

#include "services/vek_snapshot.h"
#include "ravik/xbm.h"
#include "ravik/xcanvas.h"
#include "ravik/xmem.h"
#include "ravik/xpal.h"
#include "ravik/support/classic_video.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Right and bottom are exclusive: rect(10, 10, 12, 20) covers columns 10 and 11.
RavikRect rect(int l, int t, int r, int b)
{
    RavikRect x;
    xrect_Set_Rect(&x, int16_t(l), int16_t(t), int16_t(r), int16_t(b));
    return x;
}

TEST(RotpolyRatio, StepsTowardsTheEnd)
{
    // The first entry is the start value, but the last stops short of the end: 0 to 8 in four
    // steps finishes at 7, and 10 down to 4 in three finishes at 5. Equal ends repeat the value,
    // and a count of 1 gives the start alone. out holds eight entries, so a new case must not ask
    // for more.
    struct Case {
        int count, a, b;
        std::vector<int16_t> want;
    } cases[] = {{4, 0, 8, {0, 3, 5, 7}}, {3, 10, 4, {10, 7, 5}}, {3, 6, 6, {6, 6, 6}}, {1, 2, 9, {2}},
                 {5, 0, 2, {0, 0, 1, 1, 1}}, {2, -3, 4, {-3, 2}}};
    for (const Case& c : cases) {
        int16_t out[8] = {};
        EXPECT_EQ(rotpoly_Build_Ratio(out, int16_t(c.count), int16_t(c.a), int16_t(c.b)), c.count);
        EXPECT_EQ(std::vector<int16_t>(out, out + c.count), c.want) << c.count << " " << c.a << " " << c.b;
    }
}

class FrontImage : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, so tests may use canvas_bm without checking it.
    // The clip is set explicitly because some tests narrow it.
    void SetUp() override
    {
        ASSERT_TRUE(rig.ok());
        shade_Reset();
        canvas_bm = xcanvas_Get_Current_Canvas_Bitmap();
        ASSERT_NE(canvas_bm, nullptr);
        RavikRect all = rect(0, 0, 320, 200);
        xcanvas_Set_Drawing_Canvas_Clip(&all);
    }
    // Runs before the fixture's members are destroyed, so the handles are freed while rig still
    // exists. The second shade_Reset keeps one test's table from reaching the next.
    void TearDown() override
    {
        for (RavikHandle h : handles)
            xmemhdl_Free_Handle(h);
        shade_Reset();
    }
    uint8_t* px() { return xbm_Lock_Bitmap(canvas_bm); }
    // Steps by the bitmap's own width and does no range check, so x and y must lie on the canvas.
    uint8_t& at(int x, int y) { return px()[y * canvas_bm->width + x]; }
    // The | 1 makes each pixel odd. It can therefore be neither 0, the erased canvas, nor 0xEE,
    // the filler of buffer().
    void pattern()
    {
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                at(x, y) = uint8_t((x * 3 + y * 7) | 1);
    }
    // The 0xEE filler marks bytes that a copy did not touch. TearDown frees the handle, so a test
    // must not.
    RavikHandle buffer(uint32_t size)
    {
        RavikHandle h = xmemhdl_Alloc_Handle(size, 0);
        xmemhdl_Handle_Set(h, 0xEE);
        handles.push_back(h);
        return h;
    }
    ClassicVideo rig;
    RavikBitmap* canvas_bm = nullptr;
    std::vector<RavikHandle> handles;
};

TEST_F(FrontImage, ClippedSaveAndRestore)
{
    pattern();
    // Cuts the ten left columns off the 100 x 20 area saved at (0, 5); its top edge just meets the
    // clip.
    RavikRect clip = rect(10, 5, 320, 200);
    xcanvas_Set_Drawing_Canvas_Clip(&clip);
    RavikHandle h = buffer(100 * 20);
    RavikRect part = rect(0, 0, 100, 20);
    ASSERT_TRUE(stub_Copy_To_Clipped_Buffer(h, &part, 0, 5, 100, 20));
    const auto* b = static_cast<const uint8_t*>(xmemhdl_Lock_Handle(h));
    // Clipped columns keep their place in the buffer and are not closed up: byte 10 of a row holds
    // canvas column 10, and bytes 0 to 9 stay 0xEE.
    for (int y = 0; y < 20; ++y) {
        EXPECT_EQ(b[y * 100 + 9], 0xEE) << y;
        EXPECT_EQ(b[y * 100 + 10], at(10, 5 + y)) << y;
        EXPECT_EQ(b[y * 100 + 99], at(99, 5 + y)) << y;
    }
    xmemhdl_Unlock_Handle(h);

    // Restore onto a cleared canvas: only the clipped part comes back.
    xbm_Erase_Bitmap(canvas_bm);
    ASSERT_TRUE(stub_Copy_From_Clipped_Buffer(h, &part, 0, 5, 100, 20));
    EXPECT_EQ(at(9, 5), 0);
    EXPECT_NE(at(10, 5), 0);
    EXPECT_NE(at(99, 24), 0);
    EXPECT_EQ(at(100, 24), 0);
    EXPECT_EQ(at(50, 25), 0);

    // Bottom and right edges cut; outside gives false and leaves the buffer.
    RavikHandle g = buffer(30 * 10);
    RavikRect gp = rect(0, 0, 30, 10);
    // Only 20 columns and 5 rows of the area are on the canvas, so the last byte written is row 4,
    // column 19.
    ASSERT_TRUE(stub_Copy_To_Clipped_Buffer(g, &gp, 300, 195, 30, 10));
    const auto* c = static_cast<const uint8_t*>(xmemhdl_Lock_Handle(g));
    EXPECT_EQ(c[4 * 30 + 19], at(319, 199));
    EXPECT_EQ(c[4 * 30 + 20], 0xEE);
    EXPECT_EQ(c[5 * 30 + 0], 0xEE);
    xmemhdl_Unlock_Handle(g);
    // The area covers columns 0 to 9 and the clip starts at 10, so touching edges do not count as
    // overlap.
    EXPECT_FALSE(stub_Copy_To_Clipped_Buffer(g, &gp, 0, 100, 10, 10)) << "wholly left of the clip";
    EXPECT_FALSE(stub_Copy_To_Clipped_Buffer(g, &gp, 320, 0, 30, 10)) << "right of the clip";
    // A buffer smaller than the area is never written.
    RavikHandle small = buffer(30 * 10 - 1);
    // One byte short, at a place wholly inside the clip, so only the size can be the cause of the
    // refusal.
    EXPECT_FALSE(stub_Copy_To_Clipped_Buffer(small, &gp, 40, 40, 30, 10));
    // Still 30 x 10, but columns 30 to 34 lie beyond the 30-wide buffer image.
    RavikRect off = rect(5, 0, 35, 10);
    EXPECT_FALSE(stub_Copy_To_Clipped_Buffer(g, &off, 40, 40, 30, 10)) << "part outside the bitmap";
}

// A 16 x 12 image with colour-0 holes.
std::vector<uint8_t> source_image()
{
    std::vector<uint8_t> img(16 * 12);
    // Colours other than the holes run from 32 to 95, clear of the 0xAA background. Neighbouring
    // columns and rows differ, so a picture shifted by one pixel fails.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            img[y * 16 + x] = (x + y) % 5 == 0 ? 0 : uint8_t(32 + x + 16 * (y % 4));
    return img;
}

// Corners go round from the top left: top right, bottom right, bottom left. Unlike those of
// rect(), they are inclusive.
RavikPoly poly(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4)
{
    RavikPoly p;
    xrect_Set_Poly(&p, int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2), int16_t(x3), int16_t(y3), int16_t(x4),
                   int16_t(y4));
    return p;
}

TEST_F(FrontImage, IdentityAndFlatQuadrilaterals)
{
    std::vector<uint8_t> img = source_image();
    xbm_Erase_Bitmap(canvas_bm);
    for (int i = 0; i < 320 * 200; ++i)
        px()[i] = 0xAA;
    // Columns 40 to 55 and rows 30 to 41 make 16 x 12 pixels, the size of the source, so each
    // source pixel lands on one canvas pixel. The result is the row count, 41 - 30 + 1 = 12.
    RavikPoly q = poly(40, 30, 55, 30, 55, 41, 40, 41);
    RavikRect src = rect(0, 0, 16, 12);
    EXPECT_EQ(stub_Map_Clipped_Image(img.data(), &q, &src, 16, 12), 12);
    // Goes one pixel beyond each side to catch a quad drawn too large.
    for (int y = -1; y <= 12; ++y)
        for (int x = -1; x <= 16; ++x) {
            bool inside = x >= 0 && x < 16 && y >= 0 && y < 12;
            uint8_t want = inside && img[y * 16 + x] != 0 ? img[y * 16 + x] : 0xAA;
            ASSERT_EQ(at(40 + x, 30 + y), want) << x << "," << y;
        }
    // A sub-rectangle of the source on a quad of its size.
    RavikPoly q2 = poly(100, 100, 103, 100, 103, 101, 100, 101);
    RavikRect part = rect(5, 6, 9, 8);
    EXPECT_EQ(stub_Map_Clipped_Image(img.data(), &q2, &part, 16, 12), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t s = img[(6 + y) * 16 + 5 + x];
            EXPECT_EQ(at(100 + x, 100 + y), s ? s : 0xAA);
        }

    // Both refused shapes must return 0 and leave the canvas as it was. The flat one has no height
    // even though its corners share a row.
    std::vector<uint8_t> before(px(), px() + 320 * 200);
    RavikPoly flat = poly(10, 50, 60, 50, 70, 50, 5, 50);
    EXPECT_EQ(stub_Map_Clipped_Image(img.data(), &flat, &src, 16, 12), 0);
    RavikPoly tall = poly(0, 0, 10, 0, 10, 200, 0, 200);  // 201 rows
    EXPECT_EQ(stub_Map_Clipped_Image(img.data(), &tall, &src, 16, 12), 0);
    EXPECT_EQ(std::vector<uint8_t>(px(), px() + 320 * 200), before);
}

TEST_F(FrontImage, HalfSizeStepsAndOffCanvasRows)
{
    std::vector<uint8_t> img(16 * 12, 9);
    // Only the first source row varies by column; the others are 9, so a pixel tells whether it
    // came from row 0.
    for (int x = 0; x < 16; ++x)
        img[x] = uint8_t(100 + x);
    xbm_Erase_Bitmap(canvas_bm);
    // 16 source columns onto 8 canvas columns: step 2 per pixel.
    RavikPoly q = poly(0, 0, 7, 0, 7, 5, 0, 5);
    RavikRect src = rect(0, 0, 16, 12);
    EXPECT_EQ(stub_Map_Clipped_Image(img.data(), &q, &src, 16, 12), 6);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(at(x, 0), 100 + 2 * x);
    EXPECT_EQ(at(8, 0), 0);
    // Rows below the canvas, columns right of it and inverted rows are skipped.
    RavikPoly low = poly(300, 190, 340, 190, 340, 215, 300, 215);
    // The result counts the quad's rows, 190 to 215, although only the ten down to 199 are on the
    // canvas.
    EXPECT_EQ(stub_Map_Clipped_Image(img.data(), &low, &src, 16, 12), 26);
    EXPECT_EQ(at(319, 199), 9);
    // Calls the row mapper directly with one row, number 150, whose left edge 20 lies right of its
    // right edge 10.
    int16_t lx[1] = {20}, rx[1] = {10}, u[1] = {0}, v[1] = {0};
    rotpoly_Map_Image(img.data(), lx, u, v, rx, u, v, 16, 12, 1, 150);
    EXPECT_EQ(at(15, 150), 0);
}

TEST_F(FrontImage, TiltedQuadrilateralPicture)
{
    std::vector<uint8_t> img(64 * 48);
    // Both checker colours are nonzero (40 to 51 and 200 to 207), so a 0 on the canvas means
    // nothing was drawn there.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            img[y * 64 + x] = ((x / 8 + y / 8) & 1) ? uint8_t(40 + y / 4) : uint8_t(200 + x / 8);
    xbm_Erase_Bitmap(canvas_bm);
    RavikPoly q = poly(100, 20, 250, 40, 220, 170, 60, 150);
    RavikRect src = rect(0, 0, 64, 48);
    EXPECT_EQ(stub_Map_Clipped_Image(img.data(), &q, &src, 64, 48), 151);
    // The first corner takes the first source pixel and the third, diagonally opposite, the last
    // one.
    EXPECT_EQ(at(100, 20), img[0]);
    EXPECT_EQ(at(220, 170), img[47 * 64 + 63]);
    EXPECT_EQ(at(150, 100) != 0, true);
    EXPECT_EQ(at(50, 100), 0);
    // Used only for the written picture; & 63 keeps each component within the six bits of a VGA
    // palette.
    uint8_t palette[768];
    for (int i = 0; i < 256; ++i) {
        palette[i * 3] = uint8_t((i * 5) & 63);
        palette[i * 3 + 1] = uint8_t((i * 9) & 63);
        palette[i * 3 + 2] = uint8_t((i * 3) & 63);
    }
    EXPECT_TRUE(ClassicWritePng("test-output/frontend/mapped_quadrilateral.png", px(), 320, 200, canvas_bm->width,
                                palette));
}

// ---- Shade tables ----

struct TestPalette {
    RavikPalette* p;
    explicit TestPalette(uint8_t r = 63, uint8_t g = 63, uint8_t b = 63)
    {
        p = xpal_Alloc_Palette(0, 256);
        xpal_Set_Palette_RGB(p, r, g, b, 0, 256);
    }
    ~TestPalette() { xpal_Free_Palette(p); }
    void set(int i, int r, int g, int b) { xpal_Set_Palette_Index_RGB(p, int16_t(r), int16_t(g), int16_t(b), int16_t(i)); }
};

// A listed palette with one active cycle over low..high.
struct Cycling {
    RavikPalette* p;
    Cycling(int low, int high)
    {
        p = xpal_Alloc_Palette(0, 256);
        p->cycle_count = 1;
        p->cycles[0] = {1, 1, 1, uint8_t(low), uint8_t(low), uint8_t(high)};
        p->cycling = 1;
        // Listing the palette is what lets the shade code find its cycle, as no test passes it in.
        xpal_Add_Palette_To_System(p);
    }
    ~Cycling()
    {
        // Must come before the free, or the system list would keep a pointer to freed memory.
        xpal_Free_Palette_From_System(p);
        xpal_Free_Palette(p);
    }
};

TEST_F(FrontImage, ShadeTables)
{
    // Fetched once and read after each rebuild, because the table is refilled in place.
    const uint8_t* t = shade_Get_Shaded_Palette();
    {
        // Every index cycling: nothing usable, every entry stays itself.
        Cycling all(0, 255);
        TestPalette pal(0, 0, 0);
        shade_Set_Shaded_Palette(pal.p, 160, 0, 0, 0);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(t[i], i);
    }
    {
        // Black ties: the lowest usable black wins; cycling indices are never chosen.
        Cycling low(0, 4);
        TestPalette pal;  // white elsewhere
        for (int i : {0, 2, 7, 9})
            pal.set(i, 0, 0, 0);
        pal.set(20, 40, 20, 63);  // moved by 5/8 towards black: (15, 8, 24)
        pal.set(21, 15, 8, 25);   // distance 1
        pal.set(22, 15, 8, 24);   // exact
        pal.set(23, 15, 8, 24);   // exact, higher
        uint8_t usable[256];
        shade_Find_Shade_Cycles(usable);
        // The high end of a cycle belongs to it: 4 is barred, 5 is free.
        EXPECT_EQ(usable[4], 0);
        EXPECT_EQ(usable[5], 1);
        shade_Set_Shaded_Palette(pal.p, 160, 0, 0, 0);
        // A cycling index still gets an entry of its own; it just cannot be picked as a result.
        // Index 9 goes to 7 although it is black itself.
        EXPECT_EQ(t[0], 7);
        EXPECT_EQ(t[9], 7);
        EXPECT_EQ(t[20], 22);
        // A red target: white moves to (63, 24, 24), nearest (63, 24, 23).
        pal.set(30, 63, 24, 23);
        shade_Set_Shaded_Palette(pal.p, 160, 63, 0, 0);
        EXPECT_EQ(t[100], 30);
    }
    {
        // All white: white moves to (24, 24, 24), 4563 from white, so nothing comes
        // under 4095 and every entry stays.
        TestPalette pal;
        shade_Set_Shaded_Palette(pal.p, 160, 0, 0, 0);
        EXPECT_EQ(t[0], 0);
        EXPECT_EQ(t[100], 100);
        // A smaller amount lands within reach: (63 - 22) -> 41, 3 * 22^2 = 1452.
        shade_Set_Shaded_Palette(pal.p, 90, 0, 0, 0);
        // All whites are equally near at 1452, so the lowest index wins. Index 0 is usable again
        // because the cycle of the block before was unlisted at its end.
        EXPECT_EQ(t[100], 0);
    }
    {
        // A stopped cycle is usable.
        Cycling c(0, 255);
        // Same black palette and range as the first block, with just the cycle's flag cleared
        // after listing: entry 200 now goes to 0 instead of itself.
        c.p->cycles[0].active = 0;
        TestPalette pal(0, 0, 0);
        shade_Set_Shaded_Palette(pal.p, 160, 0, 0, 0);
        EXPECT_EQ(t[200], 0);
    }
}

TEST_F(FrontImage, ShadedPanelsAndTheirPaintCommand)
{
    TestPalette pal(0, 0, 0);
    pal.set(5, 40, 40, 40);  // moves to (15, 15, 15)
    pal.set(6, 15, 15, 15);
    shade_Set_Shaded_Palette(pal.p, 160, 0, 0, 0);
    // From here 5 means untouched, 6 shaded and 16 outline.
    for (int i = 0; i < 320 * 200; ++i)
        px()[i] = 5;
    // Recording must be open before the panels are drawn, and the tick finalized before its
    // commands are read.
    VekSnapshot_Reset();
    VekSnapshotBuilder_BeginTick();
    RavikRect thin = rect(10, 10, 12, 20);  // 2 wide: outline only
    shade_Draw_Talk_Shade_Rect(&thin);
    EXPECT_EQ(at(10, 15), 16);
    EXPECT_EQ(at(11, 15), 16);
    EXPECT_EQ(at(12, 15), 5);
    RavikRect panel = rect(30, 40, 35, 43);  // 5 x 3: interior 3 x 1
    shade_Draw_Talk_Shade_Rect(&panel);
    EXPECT_EQ(at(30, 41), 16);
    EXPECT_EQ(at(31, 41), 6);
    EXPECT_EQ(at(33, 41), 6);
    EXPECT_EQ(at(34, 41), 16);
    EXPECT_EQ(at(31, 40), 16);
    EXPECT_EQ(at(31, 42), 16);
    EXPECT_EQ(at(31, 43), 5);
    // The shade keeps to the canvas clip.
    RavikRect clip = rect(0, 0, 100, 60);
    xcanvas_Set_Drawing_Canvas_Clip(&clip);
    // The 20 x 20 block at (95, 55) is cut to columns 95 to 99 and rows 55 to 59.
    shade_Shadow_Line_List(shade_Get_Shaded_Palette(), 95, 55, 20, 20);
    EXPECT_EQ(at(99, 59), 6);
    EXPECT_EQ(at(100, 59), 5);
    EXPECT_EQ(at(99, 60), 5);
    // A width of zero draws nothing, even inside the clip.
    shade_Shadow_Line_List(shade_Get_Shaded_Palette(), 0, 0, 0, 5);
    EXPECT_EQ(at(0, 0), 5);
    VekSnapshotBuilder_FinalizeTick();
    const VekSnapshot* s = VekSnapshot_Current();
    ASSERT_NE(s, nullptr);
    const VekSnapshotPaintCmd* shade = nullptr;
    // The last match is kept, so a command from the direct calls above would show here with x 95
    // or 0 instead of 31.
    for (int i = 0; i < s->counts[VEK_SNAPSHOT_PAINT_CMDS]; ++i)
        if (s->paint_cmd_array[i].kind == 10)
            shade = &s->paint_cmd_array[i];
    ASSERT_NE(shade, nullptr) << "only the 5 x 3 panel emits a shade";
    EXPECT_EQ(shade->x, 31);
    EXPECT_EQ(shade->y, 41);
    EXPECT_EQ(shade->width, 3);
    EXPECT_EQ(shade->height, 1);
    EXPECT_EQ(shade->colours[0], 0);
    // The amount given to shade_Set_Shaded_Palette travels with the command.
    EXPECT_EQ(shade->colours[3], 160);
    // The clip is the one in force when the panel was drawn, not the 100 x 60 one set afterwards.
    EXPECT_EQ(shade->clip_right, 320);
    EXPECT_EQ(shade->clip_bottom, 200);
    VekSnapshot_Reset();
}

} // namespace
