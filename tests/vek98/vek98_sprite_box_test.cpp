/*
 * Draws corner boxes and rotated sprites into a small world of globals and checks the result pixel
 * by pixel or vertex by vertex. The fixture publishes a 64 x 48 surface of one byte a pixel, and a
 * draw lands either there or, with g_useHardware3D set, in the staged vertex and triangle buffers.
 * The software cases read rows back as lists of set columns, and the Direct3D cases read the
 * staged buffers. The globals carry over from draw to draw, so the cases clear the surface or zero
 * the two counts before they measure again.
 */
#include "vek98/vek98_scene.h"

#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/xtrans2.h"
#include "vek98/std3d.h"
#include "vek98/vek98_flight_surface.h"
#include "vek98/vek98_scene_mesh.h"
#include "vek98/vek98_span_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

class SpriteBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No display: the surface locks of the drawing are left out and the test's
        // memory surface stays published.
        const Vek98FlightSurfaceSeam no_lock = {[] {}, [] {}};
        Vek98FlightSurface_SetSeam(&no_lock);
        pixelswide = 64, pixelsdeep = 48;
        pixelswidemin1 = 63, pixelsdeepmin1 = 47;
        halfpixelswide = 32, halfpixelsdeep = 24;
        // g_invProjScale is the reciprocal of perspFactor; change the two together.
        perspFactor = 256;
        g_invProjScale = 1.0f / 256;
        displaycorner_columns = displaycorner_lines = 0;
        g_flight16bppBytesPerPixel = 1;
        // The pitch is the width times the one byte a pixel, so a row's pixels start at row * 64,
        // which columns_set relies on.
        g_surfacePitch = 64;
        surface_.assign(64 * 48, 0);
        xtrans2_videobaseptr = surface_.data();
        g_useHardware3D = 0;
        g_d3dVertexCount = g_d3dIndexCount = 0;
        g_maxBatchVerts = g_maxBatchTris = 256;
        g_flightVpOriginX = g_flightVpOriginY = 0;
        g_capVertexAlpha = 0;
        g_std3DZBufferBitDepth = 0;
        objecteyez = 1000;
        parentobject = 0x3000;
        Vek98Spans_ResetFrame(nullptr, 0);
    }
    // The globals outlive the fixture, so the seam and the surface pointer are dropped before
    // surface_ is freed.
    void TearDown() override
    {
        Vek98FlightSurface_SetSeam(nullptr);
        xtrans2_videobaseptr = nullptr;
        g_useHardware3D = 0;
        g_d3dVertexCount = g_d3dIndexCount = 0;
    }
    // Lists the columns of a row that are not 0, in rising order, so one comparison checks the lit
    // pixels and the gaps alike. Colour 0 can't be told from an untouched pixel, so boxes are
    // drawn in other colours.
    std::vector<int> columns_set(int row) const
    {
        std::vector<int> out;
        for (int x = 0; x < 64; ++x)
            if (surface_[(size_t)row * 64 + (size_t)x]) out.push_back(x);
        return out;
    }
    // A classic bitmap record of the given size (no palette or rows to speak of).
    static std::vector<uint8_t> bitmap(int32_t w, int32_t h)
    {
        std::vector<uint8_t> b(64, 0);
        // Stores v in four bytes, lowest first: 300 becomes 2C 01 00 00.
        auto put = [&](size_t at, int32_t v) {
            for (int i = 0; i < 4; ++i) b[at + (size_t)i] = (uint8_t)((uint32_t)v >> (8 * i));
        };
        // The width lies at byte 16 and the height at byte 20; what isn't put here stays 0.
        put(8, 44), put(12, 48), put(16, w), put(20, h);
        return b;
    }
    std::vector<uint8_t> surface_;
};

TEST(Vek98Box, ArmLengthsAreAnEighthBetweenThreeAndTheSide)
{
    // Each pair is a side and its arm: 100 / 8 truncates to 12, 16 / 8 = 2 is raised to 3, and a
    // side of 2 cuts the 3 back to 2.
    const int32_t cases[][2] = {{16, 3}, {2, 2}, {1, 1}, {3, 3}, {31, 3}, {32, 4}, {100, 12}, {7, 3}};
    for (const auto& c : cases) EXPECT_EQ(Vek98Box_ArmLength(c[0]), c[1]) << c[0];
}

TEST_F(SpriteBoxTest, TheSoftwareBoxIsOnePixelSmallerThanTheDirect3DBox)
{
    // A side of 10 has arms of 3. In software the box covers columns 5 to 14 and rows 20 to 29, so
    // the upright arms take rows 20 to 22 and 27 to 29, and row 23 is already empty.
    Vek98Hud_DrawBoxInXTrans(5, 20, 10, 10, 7, 500);
    EXPECT_EQ(columns_set(20), (std::vector<int>{5, 6, 7, 12, 13, 14}));
    EXPECT_EQ(columns_set(29), (std::vector<int>{5, 6, 7, 12, 13, 14}));
    EXPECT_EQ(columns_set(21), (std::vector<int>{5, 14}));
    EXPECT_EQ(columns_set(22), (std::vector<int>{5, 14}));
    EXPECT_TRUE(columns_set(23).empty());
    EXPECT_EQ(columns_set(27), (std::vector<int>{5, 14}));
    EXPECT_TRUE(columns_set(30).empty());
    EXPECT_EQ(g_d3dVertexCount, 0);

    g_useHardware3D = 1;
    // Colour 7 has its three palette bytes from index 7 * 3 = 21. Each is scaled by 4 for the
    // vertex colour: 10, 20, 30 become 0x28, 0x50, 0x78.
    rtsvga2_vgapalette[21] = 10, rtsvga2_vgapalette[22] = 20, rtsvga2_vgapalette[23] = 30;
    std::fill(surface_.begin(), surface_.end(), 0);
    Vek98Hud_DrawBoxInXTrans(5, 20, 10, 10, 7, 500);
    EXPECT_TRUE(columns_set(20).empty());
    // 32 vertices and 16 triangles make eight quads, one for each of the two arms at the four
    // corners.
    ASSERT_EQ(g_d3dVertexCount, 32);
    ASSERT_EQ(g_d3dIndexCount, 16);
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (int32_t i = 0; i < g_d3dVertexCount; ++i) {
        const D3DTLVERTEX& v = g_flightVertexBuffer[i];
        left = std::min(left, v.sx), right = std::max(right, v.sx);
        top = std::min(top, v.sy), bottom = std::max(bottom, v.sy);
        EXPECT_EQ(v.color, 0xFF285078u);
        // Depth 500 gives 1 / (0.244 + 1), about 0.804: nearer things have the larger value.
        EXPECT_FLOAT_EQ(v.sz, 1.0f / (500.0f / 2048.0f + 1.0f));
        EXPECT_EQ(v.rhw, v.sz);
    }
    EXPECT_EQ(left, 5.0f);
    EXPECT_EQ(right, 16.0f);  // columns 5 to 15
    EXPECT_EQ(top, 20.0f);
    EXPECT_EQ(bottom, 31.0f);
    for (int32_t i = 0; i < g_d3dIndexCount; ++i) {
        EXPECT_EQ(g_triBuffer[i].flags, 0x9800u);
        EXPECT_EQ(g_triBuffer[i].texture, nullptr);
    }
    // With the LESS depth compare the depth is mirrored.
    g_d3dVertexCount = g_d3dIndexCount = 0;
    g_std3DZBufferBitDepth = 2;
    // Depth 0 is taken as 1, hence the 1 / 2048 in the expected value.
    Vek98Hud_DrawBoxInXTrans(5, 20, 10, 10, 7, 0);
    EXPECT_FLOAT_EQ(g_flightVertexBuffer[0].sz, 1.0f - 1.0f / (1.0f / 2048.0f + 1.0f));
}

TEST_F(SpriteBoxTest, ATinyBoxAtDepthOneIsFilledWithDirect3D)
{
    g_useHardware3D = 1;
    // The box would span columns 62 to 65 and rows 46 to 49, so only its first two columns and
    // rows are in the view. Column 63 of row 47 lies inside the outline; that it is set shows a
    // fill and not corner arms. The pixels go to the surface although Direct3D is on, and no
    // vertex is staged.
    Vek98Hud_DrawBoxInXTrans(62, 46, 4, 4, 9, 1);
    EXPECT_EQ(g_d3dVertexCount, 0);
    EXPECT_EQ(columns_set(46), (std::vector<int>{62, 63}));
    EXPECT_EQ(columns_set(47), (std::vector<int>{62, 63}));
    EXPECT_EQ(surface_[46 * 64 + 62], 9);
}

TEST_F(SpriteBoxTest, ABoxBehindANearerFaceLosesThePixelsItCovers)
{
    static Vek98VisibleFace craft;
    memset(&craft, 0, sizeof craft);
    craft.gradient[8] = 1.0f / 100;  // z 100
    // 2.56 is perspFactor times 1 / z, 256 / 100; it is both maximum and minimum because the face
    // has the same depth everywhere.
    craft.q_max = craft.q_min = 2.56f;
    // The span is half open and covers columns 6 to 12 of row 20 only. The arms at 5 to 7 and 12
    // to 14 therefore keep 5, 13 and 14, while row 29 stays whole.
    Vek98Spans_Insert(&craft, 20, 6, 13);
    Vek98Hud_DrawBoxInXTrans(5, 20, 10, 10, 7, 1000);  // behind: z 1000
    EXPECT_EQ(columns_set(20), (std::vector<int>{5, 13, 14}));
    EXPECT_EQ(columns_set(29), (std::vector<int>{5, 6, 7, 12, 13, 14}));
    // In front of it (z 50) the box is whole; the map box ignores depth.
    std::fill(surface_.begin(), surface_.end(), 0);
    Vek98Hud_DrawBoxInXTrans(5, 20, 10, 10, 7, 50);
    EXPECT_EQ(columns_set(20), (std::vector<int>{5, 6, 7, 12, 13, 14}));
    std::fill(surface_.begin(), surface_.end(), 0);
    Vek98FlightMap_DrawObjectBoxCorners(5, 20, 10, 10, 7);
    EXPECT_EQ(columns_set(20), (std::vector<int>{5, 6, 7, 12, 13, 14}));
}

TEST_F(SpriteBoxTest, BoxesOutsideOrEmptyDrawNothingAndWideOnesStayInTheView)
{
    // At -11 a side of 10 ends before column or row 0, also when it is drawn one pixel larger; 64
    // and 48 are the first column and row past the view. The last two cases have no width or no
    // height.
    const int32_t cases[][4] = {{-11, 5, 10, 10}, {5, -11, 10, 10}, {64, 5, 10, 10}, {5, 48, 10, 10}, {5, 5, 0, 10}, {5, 5, 10, 0}};
    for (const auto& c : cases) {
        Vek98Hud_DrawBoxInXTrans(c[0], c[1], c[2], c[3], 7, 100);
        Vek98FlightMap_DrawObjectBoxCorners(c[0], c[1], c[2], c[3], 7);
    }
    EXPECT_EQ(std::count(surface_.begin(), surface_.end(), 7), 0);
    // Partly outside: clipped at the view's edges.
    Vek98Hud_DrawBoxInXTrans(-10, -10, 20, 20, 7, 100);
    // The box covers -10 to 9 both ways and 20 / 8 = 2 is raised to arms of 3, so only the lower
    // right corner is in the view: columns 7 to 9 of row 9 and column 9 of rows 7 to 9.
    EXPECT_EQ(columns_set(9), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(columns_set(8), (std::vector<int>{9}));
    EXPECT_EQ(columns_set(7), (std::vector<int>{9}));
    EXPECT_TRUE(columns_set(6).empty());
}

TEST_F(SpriteBoxTest, AnArmRunStopsAtTheScratchRow)
{
    // A view 1000 wide: an arm over all of it is cut at the 640 pixels of the scratch row.
    pixelswide = 1000;
    // The pitch has to follow the wider buffer, or row 2 would not start at byte 2000.
    g_surfacePitch = 1000;
    std::vector<uint8_t> wide(1000 * 48, 0);
    xtrans2_videobaseptr = wide.data();
    // The arm is 10000 / 8 = 1250 long and runs from -100 to 1149, past both edges of the view, so
    // the cut at 640 comes from the scratch row alone.
    Vek98Hud_DrawBoxInXTrans(-100, 2, 10000, 10, 7, 100);
    for (int x = 0; x < 1000; ++x) EXPECT_EQ(wide[2 * 1000 + (size_t)x], x < 640 ? 7 : 0) << x;
    // The published pointer must leave wide before that vector is freed.
    xtrans2_videobaseptr = surface_.data();
}

TEST_F(SpriteBoxTest, SpriteColourDepthAndClipping)
{
    g_useHardware3D = 1;
    const std::vector<uint8_t> bmp = bitmap(16, 16);
    struct Case {
        int32_t eyez;
        int32_t cap;
        int32_t compare;
        uint32_t colour;
        float depth;
    } cases[] = {
        {2048, 0, 0, 0xFFFFFFFF, 0.5f},
        {2048, 1, 0, 0xFEFFFFFF, 0.5f},
        {2048, 0, 2, 0xFFFFFFFF, 0.5f},
        {0x1000001, 0, 0, 0xFFFFFFFF, 1.0f / 8193.0f},
        {0x1000001, 0, 2, 0xFFFFFFFF, 0.9998779f},
        {0x1000000, 0, 0, 0xFFFFFFFF, 1.0f / (16777216.0f / 2048.0f + 1.0f)},
    };
    for (const Case& c : cases) {
        g_d3dVertexCount = g_d3dIndexCount = 0;
        objecteyez = c.eyez;
        g_capVertexAlpha = c.cap;
        // A value of 2 selects the mirrored depth. Eye depths above 0x1000000 get the fixed depth
        // of that limit, 1 / 8193, as 16777216 / 2048 = 8192.
        g_std3DZBufferBitDepth = (uint32_t)c.compare;
        Vek98Sprite_DrawRotated(0, 32, 24, 256, bmp.data(), (uint32_t)bmp.size());
        ASSERT_EQ(g_d3dVertexCount, 4) << c.eyez;
        ASSERT_EQ(g_d3dIndexCount, 2);
        EXPECT_EQ(g_flightVertexBuffer[0].color, c.colour) << c.eyez << " " << c.cap;
        // A draw uses up the alpha flag and leaves it 0, so it is set again for each case.
        EXPECT_EQ(g_capVertexAlpha, 0);
        // Beyond the limit the table holds the final depth, mirrored already; only the other rows
        // are mirrored here.
        const float d = c.compare == 2 && c.eyez <= 0x1000000 ? 1.0f - c.depth : c.depth;
        EXPECT_FLOAT_EQ(g_flightVertexBuffer[0].sz, d) << c.eyez;
        EXPECT_EQ(g_triBuffer[0].flags, 0xB92u);
    }
    // An explosion's bitmap fades by its animation byte.
    g_d3dVertexCount = g_d3dIndexCount = 0;
    objecteyez = 2048;
    g_std3DZBufferBitDepth = 0;
    // The fade is looked up through parentobject, so the draw must point at this object. The
    // colour stays white and only the alpha drops, to 0x90.
    objects[7].genus = 13, objects[7].anim_frame = 32 + 7;
    parentobject = 7;
    g_bilinearEnabled = 0;
    Vek98Sprite_DrawRotated(0, 32, 24, 256, bmp.data(), (uint32_t)bmp.size());
    EXPECT_EQ(g_flightVertexBuffer[0].color, 0x90FFFFFFu);
    EXPECT_EQ(g_triBuffer[0].flags, 0xA12u);
    // SetUp resets neither the bilinear switch nor objects, so both are put back here for the
    // tests that follow.
    g_bilinearEnabled = 1;
    parentobject = 0x3000;
    objects[7] = VekObject{};
    // Half outside on the left: clipped to the view; wholly outside: nothing staged.
    g_d3dVertexCount = g_d3dIndexCount = 0;
    // Scale 512 doubles the bitmap to 32 pixels around column 0. The cut can leave a varying
    // number of corners, so only the minimum of a polygon is asked for.
    Vek98Sprite_DrawRotated(0x2000, 0, 24, 512, bmp.data(), (uint32_t)bmp.size());
    ASSERT_GE(g_d3dVertexCount, 3);
    for (int32_t i = 0; i < g_d3dVertexCount; ++i) EXPECT_GE(g_flightVertexBuffer[i].sx, 0.0f) << i;
    g_d3dVertexCount = g_d3dIndexCount = 0;
    Vek98Sprite_DrawRotated(0, -100, 24, 256, bmp.data(), (uint32_t)bmp.size());
    EXPECT_EQ(g_d3dVertexCount, 0);
    EXPECT_EQ(g_d3dIndexCount, 0);
}

TEST_F(SpriteBoxTest, SpriteCornersAndTextureReach)
{
    g_useHardware3D = 1;
    // 20 x 10 -> texture 32 x 16 -> square 32 x 32: reach (0.625, 0.3125); a bitmap of
    // 300 is cropped to 256 and reaches 1.
    struct Case {
        // 3 x 1 goes into a square of 4, which gives 0.75 and 0.25; 300 x 128 is cropped to 256
        // wide, which gives 128 / 256 = 0.5 down.
        int32_t w, h;
        float su, sv;
    } cases[] = {{20, 10, 20.0f / 32, 10.0f / 32}, {300, 128, 1.0f, 0.5f}, {2, 2, 1.0f, 1.0f}, {3, 1, 0.75f, 0.25f}};
    // Finds a corner by its texture coordinates, so the order of staging doesn't matter. Exact
    // comparison works because the fractions have powers of two below the line.
    auto staged_with = [](float tu, float tv) -> const D3DTLVERTEX* {
        for (int32_t i = 0; i < g_d3dVertexCount; ++i)
            if (g_flightVertexBuffer[i].tu == tu && g_flightVertexBuffer[i].tv == tv) return &g_flightVertexBuffer[i];
        return nullptr;
    };
    for (const Case& c : cases) {
        g_d3dVertexCount = g_d3dIndexCount = 0;
        const std::vector<uint8_t> bmp = bitmap(c.w, c.h);
        // The large bitmap is drawn at an eighth of its size so that it fits the view; clipping
        // would change the vertex count and the corners' coordinates.
        Vek98Sprite_DrawRotated(0, 32, 24, c.w > 100 ? 32 : 256, bmp.data(), (uint32_t)bmp.size());
        ASSERT_EQ(g_d3dVertexCount, 4) << c.w;
        EXPECT_NE(staged_with(0, 0), nullptr) << c.w;
        EXPECT_NE(staged_with(c.su, 0), nullptr) << c.w;
        EXPECT_NE(staged_with(c.su, c.sv), nullptr) << c.w;
        EXPECT_NE(staged_with(0, c.sv), nullptr) << c.w;
    }
    // Scale 256 of a 20 x 10 bitmap: half extents 10 and 5 around (32, 48 - 24); the
    // texture's origin is at (+10, +5).
    g_d3dVertexCount = g_d3dIndexCount = 0;
    const std::vector<uint8_t> bmp = bitmap(20, 10);
    Vek98Sprite_DrawRotated(0, 32, 24, 256, bmp.data(), (uint32_t)bmp.size());
    const D3DTLVERTEX* origin = staged_with(0, 0);
    // The far corner lies at (32 - 10, 24 - 5) = (22, 19), up and left of the origin: at angle 0
    // the bitmap appears turned by half a circle.
    const D3DTLVERTEX* far = staged_with(20.0f / 32, 10.0f / 32);
    ASSERT_TRUE(origin && far);
    EXPECT_NEAR(origin->sx, 42, 1);
    EXPECT_NEAR(origin->sy, 29, 1);
    EXPECT_NEAR(far->sx, 22, 1);
    EXPECT_NEAR(far->sy, 19, 1);
}

}  // namespace
