/*
 * Checks the polygon clippers and the small matrix routines used to draw models. The clippers
 * share global state: a vertex array, two index lists A and B with their counts, and a cursor
 * where new cut vertices are written. Each call handles one polygon edge, from a previous to a
 * current vertex, and appends to one list. The tests therefore load a polygon, empty the output
 * count and then call an edge clipper, or run the whole chain at once. The matrix cases use row
 * vectors and small numbers that can be worked out by hand.
 */
#include "vek98/vek98_math.h"

#include "game/render/logbuf2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_flight_resolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Sets a 320 x 200 screen with a perspective factor of 256 for every case and restores the
// previous globals afterwards, so other tests in the process don't see these values.
class Vek98MathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TearDown reads these back by position, so the order here and the indices there have to
        // change together.
        keep_ = {perspFactor, pixelswide, pixelsdeep, pixelsdeepmin1, halfpixelswide, halfpixelsdeep,
                 transfm2_screenyoffset};
        perspFactor = 256;
        pixelswide = 320, pixelsdeep = 200, pixelsdeepmin1 = 199, halfpixelswide = 160, halfpixelsdeep = 100;
        transfm2_screenyoffset = 0;
        g_clipCountA = g_clipCountB = 0;
        // With 0 the clippers still write cut vertices; only the limit test sets another value,
        // and TearDown returns it to 0.
        g_clipVertLimit = 0;
    }
    void TearDown() override
    {
        perspFactor = keep_[0];
        pixelswide = (uint16_t)keep_[1], pixelsdeep = (uint16_t)keep_[2], pixelsdeepmin1 = (uint16_t)keep_[3];
        halfpixelswide = (uint16_t)keep_[4], halfpixelsdeep = (uint16_t)keep_[5];
        transfm2_screenyoffset = keep_[6];
        g_clipVertLimit = 0;
    }
    // Vertices in slots 0.., the clip cursor after them, the polygon in list A.
    void polygon(const std::vector<Vek98ProjVertex>& corners)
    {
        // The 64 zeroed slots leave room behind the corners for cut vertices. The cursor must
        // start after the last corner, or a cut would overwrite one.
        v_.assign(64, Vek98ProjVertex{});
        for (size_t i = 0; i < corners.size(); ++i) v_[i] = corners[i], g_clipIdxA[i] = (int32_t)i;
        g_clipCountA = (int32_t)corners.size();
        g_clipVertCursor = (int32_t)corners.size();
    }
    // Resolves list A into vertices. The clipped polygon ends there because the four edges write
    // B, A, B, A in turn.
    std::vector<Vek98ProjVertex> result(void) const
    {
        std::vector<Vek98ProjVertex> out;
        for (int32_t i = 0; i < g_clipCountA; ++i) out.push_back(v_[(size_t)g_clipIdxA[i]]);
        return out;
    }
    std::vector<int32_t> keep_;
    std::vector<Vek98ProjVertex> v_;
};

// The argument order differs from the struct: shade comes last here, so a case can leave it out,
// but stands before u and v in the vertex.
Vek98ProjVertex at(float x, float y, float q = 100, float u = 0, float v = 0, float shade = 0.5f)
{
    return Vek98ProjVertex{x, y, q, shade, u, v};
}

TEST_F(Vek98MathTest, ATriangleInsideTheViewPassesAllFourEdgesUnchanged)
{
    polygon({at(10, 10), at(300, 20), at(150, 190)});
    RenderClip_ClipPolygon(v_.data(), 0);
    ASSERT_EQ(g_clipCountA, 3);
    EXPECT_EQ(g_clipIdxA[0], 0);
    EXPECT_EQ(g_clipIdxA[1], 1);
    EXPECT_EQ(g_clipIdxA[2], 2);
    EXPECT_EQ(g_clipVertCursor, 3) << "no vertex generated";
}

TEST_F(Vek98MathTest, AQuadAcrossTheLeftEdgeLosesItsOutsideCornersForTwoOnTheEdge)
{
    polygon({at(-10, 10), at(30, 10), at(30, 50), at(-10, 50)});
    RenderClip_ClipPolygon(v_.data(), 0);
    const auto r = result();
    ASSERT_EQ(r.size(), 4u);
    int on_edge = 0;
    for (const auto& p : r) {
        EXPECT_GE(p.x, 0.0f);
        on_edge += p.x == 0.0f;
    }
    EXPECT_EQ(on_edge, 2);
    // Four corners plus one cut on each of the two sides that cross x = 0.
    EXPECT_EQ(g_clipVertCursor, 6);
}

// Each clipper: the boundary, inside on it, and the list it writes.
struct EdgeCase {
    const char* name;
    void (*clip)(int32_t, int32_t, Vek98ProjVertex*);
    Vek98ProjVertex inside_on_boundary, outside_just;
    bool writes_b;
};

TEST_F(Vek98MathTest, EveryEdgeKeepsVerticesOnItsBoundaryAndWritesItsList)
{
    const EdgeCase cases[] = {
        {"top", RenderClip_ClipPolyTop, at(50, 0), at(50, -0.01f), true},
        {"bottom", RenderClip_ClipPolyBottom, at(50, 199), at(50, 199.01f), false},
        {"left", RenderClip_ClipPolyLeft, at(0, 50), at(-0.01f, 50), true},
        {"right (pixelswide, not minus 1)", RenderClip_ClipPolyRight, at(320, 50), at(320.01f, 50), false},
    };
    for (const EdgeCase& c : cases) {
        polygon({at(100, 100), c.inside_on_boundary, c.outside_just});
        // polygon() leaves A's count at 3 for use as input. Here the edge clipper is called
        // directly, so its output list has to start empty.
        g_clipCountA = g_clipCountB = 0;
        c.clip(0, 1, v_.data());  // inside -> on the boundary: kept
        const int32_t* list = c.writes_b ? g_clipIdxB : g_clipIdxA;
        // A reference, since the second call appends to the same list and the count is read again
        // after it.
        const int32_t& count = c.writes_b ? g_clipCountB : g_clipCountA;
        ASSERT_EQ(count, 1) << c.name;
        EXPECT_EQ(list[0], 1) << c.name;
        c.clip(0, 2, v_.data());  // inside -> just outside: one cut vertex
        ASSERT_EQ(count, 2) << c.name;
        EXPECT_EQ(list[1], 3) << c.name << ": written at the clip cursor";
        EXPECT_EQ(g_clipVertCursor, 4) << c.name;
    }
}

TEST_F(Vek98MathTest, AVertexOnTheBottomEdgeAfterOneBelowStays)
{
    polygon({at(50, 250), at(60, 199)});
    g_clipCountA = 0;
    RenderClip_ClipPolyBottom(0, 1, v_.data());
    // Entering the view appends the cut and then the current vertex. Here both lie on the same
    // point, and the duplicate is kept.
    ASSERT_EQ(g_clipCountA, 2);
    EXPECT_EQ(g_clipIdxA[1], 1) << "the on-edge vertex itself";
    EXPECT_FLOAT_EQ(v_[(size_t)g_clipIdxA[0]].y, 199.0f);
    EXPECT_FLOAT_EQ(v_[(size_t)g_clipIdxA[0]].x, 60.0f) << "cut at the vertex itself";
}

TEST_F(Vek98MathTest, TheTopCutIsMeasuredFromTheNearerEndpointAndLandsOnZero)
{
    // P is 10 above the edge, C 30 below: I = P + 10/40 (C - P).
    polygon({at(0, -10, 100, 0, 0, 0.0f), at(40, 30, 100, 4, 8, 1.0f)});
    g_clipCountB = 0;
    RenderClip_ClipPolyTop(0, 1, v_.data());
    ASSERT_EQ(g_clipCountB, 2);
    const Vek98ProjVertex& i = v_[(size_t)g_clipIdxB[0]];
    // Compared exactly: the cut must lie on the edge itself, not merely close to it.
    EXPECT_EQ(i.y, 0.0f);
    EXPECT_FLOAT_EQ(i.x, 10.0f);
    EXPECT_FLOAT_EQ(i.shade, 0.25f);
    EXPECT_FLOAT_EQ(i.u, 1.0f) << "equal depth: u by the same parameter";
    EXPECT_FLOAT_EQ(i.v, 2.0f);
    EXPECT_EQ(g_clipIdxB[1], 1);
}

TEST_F(Vek98MathTest, ClippedTextureCoordinatesFollowDepth)
{
    struct Case {
        float q_p, q_c, u_expected;
    } cases[] = {
        // z: 2.56 -> 5.12, I at q 87.5 (z 2.9257): (2.9257 - 2.56) / 2.56 = 1/7.
        {100, 50, 1.0f / 7.0f},
        // q differing by less than 1e-5: the screen parameter.
        {100, 100.000005f, 0.25f},
    };
    for (const Case& c : cases) {
        polygon({at(0, -10, c.q_p, 0), at(40, 30, c.q_c, 1)});
        g_clipCountB = 0;
        RenderClip_ClipPolyTop(0, 1, v_.data());
        ASSERT_EQ(g_clipCountB, 2);
        EXPECT_NEAR(v_[(size_t)g_clipIdxB[0]].u, c.u_expected, 1e-5) << c.q_c;
    }
}

TEST_F(Vek98MathTest, TheNearClipCutsInEyeSpaceAtDepthOne)
{
    // P at eye (10, -4, 0.5) kept unprojected (q = z - 1), C at eye (10, -4, 2) projected.
    const float pf = 256;
    const Vek98ProjVertex p = {10, -4, -0.5f, 0.0f, 0, 0};
    // Projected by hand: x = 160 + 10 * 128 = 1440, y = 100 - 4 * 128 = -412, q = 128. The clipper
    // has to undo this to cut in eye space.
    const Vek98ProjVertex c = {160 + 10 * pf / 2, 100 - 4 * pf / 2, pf / 2, 0.9f, 3, 6};
    polygon({p, c});
    g_clipCountA = 0;
    RenderClip_ClipPolyNear(0, 1, v_.data());  // behind -> front: I, then C
    ASSERT_EQ(g_clipCountA, 2);
    const Vek98ProjVertex& i = v_[(size_t)g_clipIdxA[0]];
    // At depth 1, q equals the perspective factor. The cut is (1 - 0.5) / (2 - 0.5) = 1/3 of the
    // way from P, so u = 3 / 3, v = 6 / 3 and shade = 0.9 / 3.
    EXPECT_FLOAT_EQ(i.q, pf);
    EXPECT_FLOAT_EQ(i.x, 160 + pf * 10);
    EXPECT_FLOAT_EQ(i.y, 100 - pf * 4);
    EXPECT_FLOAT_EQ(i.u, 1.0f) << "a third of the way to C";
    EXPECT_FLOAT_EQ(i.v, 2.0f);
    EXPECT_FLOAT_EQ(i.shade, 0.3f);
    EXPECT_EQ(g_clipIdxA[1], 1);
    g_clipCountA = 0;
    RenderClip_ClipPolyNear(1, 0, v_.data());  // front -> behind: I only
    ASSERT_EQ(g_clipCountA, 1);
    EXPECT_FLOAT_EQ(v_[(size_t)g_clipIdxA[0]].u, 1.0f);
    g_clipCountA = 0;
    RenderClip_ClipPolyNear(0, 0, v_.data());  // both behind: nothing
    EXPECT_EQ(g_clipCountA, 0);
}

TEST_F(Vek98MathTest, ClipVerticesStopAtTheCallersLimit)
{
    polygon({at(-10, 10), at(30, 10), at(30, 50), at(-10, 50)});
    // This quad needs two cut vertices, as the left-edge case shows, so the second must be refused
    // and no index may point past slot 4.
    g_clipVertLimit = 5;  // room for one cut vertex
    RenderClip_ClipPolygon(v_.data(), 0);
    EXPECT_EQ(g_clipVertCursor, 5);
    for (int32_t i = 0; i < g_clipCountA; ++i) EXPECT_LT(g_clipIdxA[i], 5);
}

TEST_F(Vek98MathTest, MatricesMultiplyAsRowVectorsWant)
{
    const float a0[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    const float b[9] = {2, 0, 1, -1, 3, 0, 0, 1, 4};
    float a[9];
    std::copy(a0, a0 + 9, a);
    // The result replaces the first argument, which is why a is copied from a0 again before the
    // next product.
    Math3D_MulMatrix3x3(a, b);  // A x B
    const float ab[9] = {0, 9, 13, 3, 21, 28, 6, 34, 47};
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(a[i], ab[i]) << i;
    std::copy(a0, a0 + 9, a);
    Math3D_MulMatrix3x3T(a, b);  // B^T x A
    // The first entry is column 0 of B times column 0 of A: 2 * 1 - 1 * 4 + 0 * 7 = -2.
    const float bta[9] = {-2, -1, 0, 19, 23, 28, 29, 34, 43};
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(a[i], bta[i]) << i;
    float v[3] = {1, 2, 3};
    // The single-component forms leave v alone, so they run before Math3D_RotateVec3, which
    // overwrites it. Their results match row 0 of A x B, since v equals A's first row.
    EXPECT_FLOAT_EQ(Math3D_RotateVec3X(v, b), 0);
    EXPECT_FLOAT_EQ(Math3D_RotateVec3Y(v, b), 9);
    EXPECT_FLOAT_EQ(Math3D_RotateVec3Z(v, b), 13);
    Math3D_RotateVec3(v, b);
    EXPECT_FLOAT_EQ(v[2], 13);
    EXPECT_FLOAT_EQ(Math3D_Dot3(a0, b), 2 + 0 + 3);
}

TEST_F(Vek98MathTest, AxisAngleTurnsRowVectorsAboutTheAxis)
{
    struct Case {
        Vek98AxisAngle aa;
        float in[3], out[3];
    } cases[] = {
        {{0, 0, 1, (float)M_PI / 2}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, 1, (float)M_PI / 2}, {0, 1, 0}, {-1, 0, 0}},
        {{1, 0, 0, (float)M_PI / 2}, {0, 1, 0}, {0, 0, 1}},
        {{0, -1, 0, (float)M_PI / 2}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1, 0}, {3, 4, 5}, {3, 4, 5}},
    };
    for (const Case& c : cases) {
        float m[9];
        // The builder returns the matrix it was given, so a call can be nested in another.
        EXPECT_EQ(Math3D_BuildAxisAngleMatrix(m, &c.aa), m);
        float v[3] = {c.in[0], c.in[1], c.in[2]};
        Math3D_RotateVec3(v, m);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], c.out[i], 1e-6) << i;
    }
    float m[9];
    const Vek98AxisAngle z90 = {0, 0, 1, (float)M_PI / 2};
    Math3D_BuildAxisAngleMatrix(m, &z90);
    // With row vectors, each row is the image of one axis: row 0 is where x goes, (0, 1, 0). The
    // tolerance is needed because the cosine of a float pi / 2 is not exactly 0.
    const float want[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], want[i], 1e-7) << i;
}

}  // namespace
