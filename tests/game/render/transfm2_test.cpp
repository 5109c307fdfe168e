/*
 * Pins down the exact integer results of the transfm2 code, from rotating points into eye space,
 * through projecting them and cutting them at the eye plane, to classifying face edges against a
 * 320 by 200 window. The routines talk through globals: a test writes the rotation terms, object
 * offset, counts or vertex pointers, makes the call, then reads the returned pointer along with
 * the extents, counters and per-edge arrays left behind. Projected vertices and classified edges
 * stay cached between calls, so a test that loads new points under the same vertex numbers has to
 * call transfm2_reset first.
 */
#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

#include "game/flight/math2.h"
#include "game/flight/vek_flight_frame.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/support/raster_rig.h"
#include "game/render/transfm2.h"
#include "game/render/vek_flight_resolution.h"

namespace {

class Transfm2Test : public ::testing::Test {
protected:
    // The window centre becomes (160, 100) and the perspective factor 256, so a point at depth 256
    // lands at centre plus its own offset. The expected values below rely on this.
    void SetUp() override
    {
        RenderRigReset();
        transfm2_reset();
        // With yAspect 0 the y projection is left unscaled; tests that want the aspect set 59578
        // themselves, the value TearDown leaves behind.
        perspShift = 8, perspFactor = 256, halfPerspFactor = 128, yAspect = 0;
        logbuf2_setbufferdimensions(320, 200, 0);
        objecteyex = objecteyey = objecteyez = 0;
    }
    void TearDown() override
    {
        RenderRigReset();
        transfm2_reset();
        perspShift = 8, perspFactor = 256, halfPerspFactor = 128, yAspect = 59578;
    }
};

} // namespace

// The magnitude is rounded and divided, and the sign is put back afterwards: x = -100 at depth 256
// gives 60, while adding 128 to -25600 directly would truncate to -99 and give 61. A quotient that
// does not fit 32 bits, depth 0 included, becomes 0x7FFFFF00 with the sign of x.
TEST_F(Transfm2Test, ProjectionOfX)
{
    struct Case {
        int32_t x;
        uint32_t z;
        int32_t want;
    } cases[] = {
        {0, 100, 161},   // halfPerspFactor / z rounds a centred point right
        {0, 128, 161},
        {0, 129, 160},   // only beyond halfPerspFactor on the centre column
        {100, 256, 260}, // (25600 + 128) / 256 = 100
        {-100, 256, 60},
        {7, 3, 160 + (7 * 256 + 128) / 3},
        {0, 0, (int32_t)(0x7FFFFF00u + 160)},
        {-1, 0, (int32_t)(0x80000100u + 160)},
        {16777216, 1, (int32_t)(0x7FFFFF00u + 160)},  // high word reaches z: saturated
        {16777215, 1, (int32_t)(uint32_t)(160u + 4294967168u)},  // just below: divided
        {INT32_MIN, 128, (int32_t)(0x80000100u + 160)},  // 2^39 >> 32 = 128
    };
    for (const Case& c : cases) EXPECT_EQ(transfm2_getscreenx(c.x, c.z), c.want) << c.x << " " << c.z;
}

TEST_F(Transfm2Test, ProjectionOfYWithAspectAndOffset)
{
    transfm2_screenyoffset = 7;
    EXPECT_EQ(transfm2_getscreeny(100, 256), 100 + 100 + 7);
    EXPECT_EQ(transfm2_getscreeny(-1, 0), (int32_t)(0x80000100u + 107));
    yAspect = 59578;
    // 100 * 59578 / 65536 is 90.9, so the fraction rounds to nearest; truncation would give 90.
    EXPECT_EQ(math2_longfraction(100, 59578), 91u);
    EXPECT_EQ(transfm2_getscreeny(100, 256), 100 + 91 + 7);
    EXPECT_EQ(transfm2_getscreeny(-100, 256), 100 - 91 + 7);
    // The aspect is applied to the already saturated magnitude, and the sign and the centre row
    // plus offset (107) come after that.
    uint32_t scaled = math2_longfraction(0x7FFFFF00u, 59578);
    EXPECT_EQ(transfm2_getscreeny(5, 0), (int32_t)(scaled + 107));
    EXPECT_EQ(transfm2_getscreeny(-5, 0), (int32_t)(107u - scaled));
}

TEST_F(Transfm2Test, SinglePointEyeCoordinatesShiftEachProduct)
{
    // The letter selects the input axis and the digit the eye axis. Each product is 32767 here,
    // which alone shifts down to 0.
    worldeyeA1 = worldeyeB1 = worldeyeC1 = 32767;
    EXPECT_EQ(transfm2_geteyex(1, 1, 1), 0);  // (3 x 32767) >> 15 would be 2
    EXPECT_EQ(transfm2_geteyex(1000, 0, 0), 999);
    worldeyeA3 = -32767;
    EXPECT_EQ(transfm2_geteyez(1000, 0, 0), -1000);  // rounds down
    worldeyeB2 = 16384;
    // The product needs 64 bits: 16384 * INT32_MAX is far beyond 32, though the shifted result,
    // 1073741823, fits again.
    EXPECT_EQ(transfm2_geteyey(0, INT32_MAX, 0), (int32_t)(((int64_t)16384 * INT32_MAX) >> 15));
}

TEST_F(Transfm2Test, ObjectBehindTheEyeMovesOntoThePlane)
{
    // The plane lies 10 / (10 + 30) = 1/4 of the way to the point passed in: 100 + 200 / 4 = 150
    // and 50 + 100 / 4 = 75. The depth is then set to 1 rather than 0, so it can still be divided
    // by.
    objecteyex = 100, objecteyey = 50, objecteyez = -10;
    transfm2_clipobjecteyez(300, 150, 30);
    EXPECT_EQ(objecteyex, 150);
    EXPECT_EQ(objecteyey, 75);
    EXPECT_EQ(objecteyez, 1);
}

TEST_F(Transfm2Test, BulkTransformWithBackReferences)
{
    rotworldeyeA1 = 32767, rotworldeyeB2 = 32767, rotworldeyeC3 = 32767, rotworldeyeA3 = -16384;
    objectx = 10, objecty = 20, objectz = -40;
    // A word 0x7Fnn repeats an earlier coordinate of the same axis. Low bytes 2 and 3 both reach
    // one point back, and 4 reaches two, so the last point takes its y of 200 from the first.
    const int16_t v[] = {100, 200, 300, (int16_t)0x7F02, 50, (int16_t)0x7F03, 7, (int16_t)0x7F04, -9};
    numpoints = 3;
    std::vector<VekEyePoint> out(3);
    VekEyePoint* end = transfm2_geteyecoords(v, out.data());
    EXPECT_EQ(end, out.data() + 3);
    auto eye = [](int32_t x, int32_t y, int32_t z) {
        return VekEyePoint{((32767 * x) >> 16) + 10, ((32767 * y) >> 16) + 20,
                           ((-16384 * x + 32767 * z) >> 16) - 40};
    };
    VekEyePoint want[3] = {eye(100, 200, 300), eye(100, 50, 300), eye(7, 200, -9)};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(out[i].x, want[i].x) << i;
        EXPECT_EQ(out[i].y, want[i].y) << i;
        EXPECT_EQ(out[i].z, want[i].z) << i;
    }
    EXPECT_EQ(numeyezpos, 2);  // the last one lies behind the eye

    numpoints = 1;
    const int16_t big[] = {1000, 0, 0};
    // This variant shifts by 14 instead of 16, making the rotated part four times as large; the
    // object offset is added unscaled.
    transfm2_geteyecoordsS2(big, out.data());
    EXPECT_EQ(out[0].x, ((32767 * 1000) >> 14) + 10);
}

TEST_F(Transfm2Test, FlatTransformsAndTheirScales)
{
    rotworldeyeA1 = 32767, rotworldeyeB2 = -32767;
    objectx = 1, objecty = 2, objectz = 3;
    // Points are x, y pairs here, since z is taken as 0. The rounding term 0x4000 is added before
    // the shift, so it vanishes at shift 15 but shows up at the larger scales: 128 at shift 7 and
    // 0x8000 when doubled.
    const int16_t v[] = {0, 0, 100, -100};
    numpoints = 2;
    numeyezpos = 5;
    std::vector<VekEyePoint> out(2);
    transfm2_geteyecoordsZ0(v, out.data());
    EXPECT_EQ(out[0].x, 1);
    EXPECT_EQ(out[1].x, ((32767 * 100 + 0x4000) >> 15) + 1);
    EXPECT_EQ(out[1].y, ((32767 * 100 + 0x4000) >> 15) + 2);
    EXPECT_EQ(numeyezpos, 7);  // added to, not reset
    transfm2_geteyecoordsZ0s8(v, out.data());
    EXPECT_EQ(out[0].x, 128 + 1);
    EXPECT_EQ(out[1].x, ((32767 * 100 + 0x4000) >> 7) + 1);
    transfm2_geteyecoordsZ0s16(v, out.data());
    EXPECT_EQ(out[0].x, 0x8000 + 1);
    EXPECT_EQ(out[0].z, 0x8000 + 3);
    EXPECT_EQ(out[1].x, (32767 * 100 + 0x4000) * 2 + 1);
}

TEST_F(Transfm2Test, EyeAndWorldBoxes)
{
    rotworldeyeA1 = 32767, rotworldeyeB1 = -16384;
    objectx = 5;
    // Minima come first, then maxima. A negative term takes the opposite end of its axis: the
    // smallest eye x is 32767 * -10 - 16384 * 50 = -1146870.
    const int16_t box[6] = {-10, -20, -30, 40, 50, 60};
    int32_t out[6];
    transfm2_geteyeminmax(box, out);
    EXPECT_EQ(out[0], -18 + 5);  // -1146870 >> 16 rounds down
    EXPECT_EQ(out[1], 24 + 5);
    transfm2_geteyeminmaxS2(box, out);
    EXPECT_EQ(out[0], (-1146870 >> 14) + 5);

    craftS1 = 32767, craftf2 = 32767;
    const int16_t model[6] = {-1000, -1000, 0, 2000, 2000, 0};
    // The result is added to what the box already holds, so the caller has to put the position
    // there first.
    int16_t world[6] = {100, 100, 100, 100, 100, 100};
    transfm2_getworldminmax(model, world);
    EXPECT_EQ(world[0], 100 - 16);
    EXPECT_EQ(world[3], 100 + 30);
    EXPECT_EQ(world[1], 100 - 31);  // the model's +y is backward
    EXPECT_EQ(world[4], 100 + 15);
    EXPECT_EQ(world[2], 100);
    int16_t world2[6] = {0, 0, 0, 0, 0, 0};
    transfm2_getworldminmaxS2(model, world2);
    // Half a unit, 0x40000 of 1 << 19, is taken off both ends before the shift, giving -62 and
    // 124.
    EXPECT_EQ(world2[0], (-32767000 + 0x40000) >> 19);
    EXPECT_EQ(world2[3], (65534000 - 0x40000) >> 19);
}

TEST_F(Transfm2Test, EyePlaneCrossing)
{
    VekEyePoint p = {-1000, 500, -100}, q = {1000, 500, 300};
    VekScreenPoint out[2];
    // The crossing is 100 / 400 of the way from p, stored as 16384 of 65536, so x is -1000 + 2000
    // / 4 = -500. It is projected at depth 1 without the half-factor rounding and also enters the
    // screen extents.
    EXPECT_EQ(transfm2_calczintersect(&p, &q, out), out + 1);
    EXPECT_EQ(zratio, 16384);
    EXPECT_EQ(out[0].x, (-500 << 8) + 160);
    EXPECT_EQ(out[0].y, (500 << 8) + 100);
    EXPECT_EQ(minscreenx, out);

    // Saturated at the depth-one bound, with the offset on y.
    transfm2_screenyoffset = 3;
    // 9000000 << 8 exceeds 31 bits, so the product is limited before the centre is added.
    VekEyePoint far = {9000000, -9000000, 50};
    VekEyePoint behind = {9000000, -9000000, -50};
    transfm2_calczintersect(&behind, &far, &out[1]);
    EXPECT_EQ(out[1].x, 0x7FFFFFFF - 256 + 160);
    EXPECT_EQ(out[1].y, 256 - 0x7FFFFFFF + 100 + 3);

    // Large depths are halved until the numerator fits 16 bits.
    VekEyePoint deep_p = {0, 0, -200000}, deep_q = {0, 0, 200000};
    transfm2_calczintersect(&deep_p, &deep_q, out);
    EXPECT_EQ(zratio, 32768);
    // A neighbour exactly on the plane: the fraction 0x10000 keeps 16 bits.
    VekEyePoint on_p = {0, 0, -10}, on_q = {100, 0, 0};
    transfm2_calczintersect(&on_p, &on_q, out);
    EXPECT_EQ(zratio, 0);

    yAspect = 59578;
    VekEyePoint a = {0, -100, -1}, b = {0, 300, 1};
    transfm2_calczintersect(&a, &b, out);
    EXPECT_EQ(zratio, 32768);
    // The aspect is applied before the shift: 91 << 8 is 23296, whereas scaling 25600 would give
    // 23273. The offset of 3 is still set from above.
    EXPECT_EQ(out[0].y, (int32_t)(math2_longfraction(100, 59578) << 8) + 100 + 3);
}

TEST_F(Transfm2Test, FlatPolygonPassAroundThePlane)
{
    // Closed: the last point before the first and the first after the last.
    VekEyePoint pts[5] = {{0, 0, 200}, {-100, 0, 256}, {0, 100, -50}, {100, 0, 256}, {-100, 0, 256}};
    // counter is the number of input vertices and numpoints the number of points written. The
    // hidden vertex is replaced by one crossing per visible neighbour, so 3 go in and 4 come out.
    counter = 3;
    VekScreenPoint out[8];
    VekScreenPoint* end = transfm2_getscreencoords(pts + 1, out);
    EXPECT_EQ(end - out, 4);
    EXPECT_EQ(numpoints, 4);
    EXPECT_EQ(out[0].x, 160 - 100);
    EXPECT_EQ(out[3].x, 160 + 100);
    // The crossings are projected as at depth 1: (+-16) << 8 from the centre.
    EXPECT_EQ(out[1].x, 160 - (16 << 8));
    EXPECT_EQ(out[2].x, 160 + (16 << 8));
    EXPECT_EQ(minscreenx, &out[1]);
    EXPECT_EQ(maxscreenx, &out[2]);

    // A point with both neighbours behind gives nothing.
    VekEyePoint back[5] = {{0, 0, -5}, {0, 0, -5}, {0, 0, -5}, {0, 0, -5}, {0, 0, -5}};
    end = transfm2_getscreencoords(back + 1, out);
    EXPECT_EQ(end, out);
    EXPECT_EQ(numpoints, 0);
}

TEST_F(Transfm2Test, ExtentTiesCountOnlyAtTheMinimum)
{
    // The first point to reach an extreme keeps it. b ties with the minimum and is counted; d ties
    // with the maximum and is not.
    VekScreenPoint a = {5, 5}, b = {5, 9}, c = {9, 5}, d = {9, 1};
    transfm2_doxminmax(a.x, &a);
    transfm2_doxminmax(b.x, &b);
    transfm2_doxminmax(c.x, &c);
    transfm2_doxminmax(d.x, &d);
    EXPECT_EQ(minscreenx, &a);
    EXPECT_EQ(maxscreenx, &c);
    EXPECT_EQ(samexcnt, 1);
    transfm2_doyminmax(a.y, &a);
    transfm2_doyminmax(d.y, &d);
    transfm2_doyminmax(c.y, &c);
    EXPECT_EQ(minscreeny, &d);
    EXPECT_EQ(maxscreeny, &a);
    EXPECT_EQ(sameycnt, 0);
}

namespace {

// A shape of eye points at depth 256 (screen = centre + offset) for classification.
struct ClassifyRig {
    // shape does not check its size, so eight points is the limit.
    VekEyePoint eye[8];
    VekScreenPoint screen[64];
    uint8_t list[32];
    // Restarts the output at screen but leaves the cached vertices and edges alone. The globals
    // point into this rig, so it must outlive the calls that use them.
    void shape(const std::vector<VekEyePoint>& points)
    {
        for (size_t i = 0; i < points.size(); i++) eye[i] = points[i];
        firsteyexyz = eye;
        newscreenxy = screen;
    }
    // Face: kind byte, then (vertex, edge) pairs and the first vertex again.
    void face(uint8_t kind, const std::vector<std::pair<int, int>>& pairs)
    {
        // With n pairs the list takes 2n + 2 bytes, so 15 pairs fill it exactly.
        list[0] = kind;
        size_t i = 0;
        for (; i < pairs.size(); i++) {
            list[1 + 2 * i] = (uint8_t)pairs[i].first;
            list[2 + 2 * i] = (uint8_t)pairs[i].second;
        }
        list[1 + 2 * i] = (uint8_t)pairs[0].first;
        // The kind byte sits just before the address handed over, where the code under test can
        // reach it at index -1.
        firstvertptr = list + 1;
    }
};

} // namespace

TEST_F(Transfm2Test, SharedEdgeIsClassifiedOnceAndSwappedForTheSecondFace)
{
    ClassifyRig r;
    r.shape({{-50, -50, 256}, {50, -50, 256}, {50, 50, 256}, {-50, 50, 256}});
    r.face(3, {{0, 0}, {1, 1}, {2, 4}});
    EXPECT_EQ(transfm2_getfacescreenxy(3), 4);
    EXPECT_EQ(edgeflags[0], EDGE_NOROWS);  // horizontal, going down
    EXPECT_EQ(edgeflags[1], EDGE_TRACE);
    EXPECT_EQ(edgeflags[4], EDGE_TRACE);
    EXPECT_EQ(validcnt, 2);
    // The byte counters for off-screen and off-left edges start at minus the edge count, so
    // reaching 0 means that every edge was counted.
    EXPECT_EQ(offscreencnt, 254);  // -3 + 1
    EXPECT_EQ(offleftcnt, 253);
    EXPECT_EQ(edgept1[4]->x, 210);
    EXPECT_EQ(edgept1[4]->y, 150);
    EXPECT_EQ(edgeysign[4], -1);
    EXPECT_EQ(edgexsign[4], -1);
    EXPECT_EQ(edgeydiff[4], 100);
    EXPECT_EQ(edgexdiff[4], 100);
    EXPECT_EQ(newscreenxy - r.screen, 3);
    r.face(3, {{0, 4}, {2, 2}, {3, 3}});
    EXPECT_EQ(transfm2_getfacescreenxy(3), 4);
    // The second face walks the diagonal from vertex 0 to 2, so the stored ends and both signs are
    // exchanged while the classification stays.
    EXPECT_EQ(edgept1[4], calcflag[0]);
    EXPECT_EQ(edgept2[4], calcflag[2]);
    EXPECT_EQ(edgeysign[4], 1);
    EXPECT_EQ(edgexsign[4], 1);
    EXPECT_EQ(edgeflags[4], EDGE_TRACE);
    EXPECT_EQ(newscreenxy - r.screen, 4);  // each vertex projected once
    EXPECT_EQ(calcflag[3]->x, 110);
    EXPECT_EQ(calcflag[3]->y, 150);
}

TEST_F(Transfm2Test, FacesOffTheWindow)
{
    ClassifyRig r;
    // Wholly left, every vertex in front: rejected when the last left edge is counted.
    r.shape({{-300, -50, 256}, {-200, 0, 256}, {-300, 50, 256}});
    r.face(3, {{0, 0}, {1, 1}, {2, 2}});
    EXPECT_EQ(transfm2_getfacescreenxy(3), 0);
    EXPECT_EQ(edgeflags[2], EDGE_OFFLEFT);
    EXPECT_EQ(offleftcnt, 0);

    // One edge left of the window and one right of it: traced.
    transfm2_reset();
    r.shape({{-300, -50, 256}, {-300, 50, 256}, {300, 50, 256}, {300, -50, 256}});
    r.face(4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}});
    EXPECT_EQ(transfm2_getfacescreenxy(4), 4);
    EXPECT_EQ(edgeflags[0], EDGE_OFFLEFT);
    EXPECT_EQ(edgeflags[2], EDGE_OFFRIGHT);
    // Unlike the left counter, this one reads 1 after a single edge on the right.
    EXPECT_EQ(offrightcnt, 1);

    // Boundaries: larger x of 1 is inside, 0 is left; smaller x of pixelswide is right.
    struct Case {
        int32_t x0, x1;
        uint8_t state;
    } cases[] = {{-200, -160, EDGE_OFFLEFT}, {-200, -159, EDGE_TRACE}, {160, 170, EDGE_OFFRIGHT}, {159, 170, EDGE_TRACE}};
    for (const Case& c : cases) {
        // Without the reset, vertices 0 and 1 would keep the screen points of the previous case.
        transfm2_reset();
        r.shape({{c.x0, -50, 256}, {c.x1, 50, 256}});
        // Just one edge is classified; the second pair is there to supply its end vertex.
        r.face(2, {{0, 0}, {1, 1}});
        transfm2_getfacescreenxy(1);
        EXPECT_EQ(edgeflags[0], c.state) << c.x0 << " " << c.x1;
    }
    // Rows: an edge wholly above or below the window does not cross its rows.
    struct RowCase {
        // Screen y is 100 plus the offset, so -100 touches row 0, and 100 is row 200, one past the
        // last.
        int32_t y0, y1;
        uint8_t state;
    } rows[] = {{-200, -101, EDGE_NOROWS}, {-200, -100, EDGE_TRACE}, {100, 120, EDGE_NOROWS}, {99, 120, EDGE_TRACE},
                {-101, -200, EDGE_NOROWS}, {-100, -200, EDGE_TRACE}, {120, 99, EDGE_TRACE}, {120, 100, EDGE_NOROWS}};
    for (const RowCase& c : rows) {
        transfm2_reset();
        r.shape({{0, c.y0, 256}, {10, c.y1, 256}});
        r.face(2, {{0, 0}, {1, 1}});
        transfm2_getfacescreenxy(1);
        EXPECT_EQ(edgeflags[0], c.state) << c.y0 << " " << c.y1;
    }
}

TEST_F(Transfm2Test, EdgesBehindTheEyeAndHiddenVertices)
{
    ClassifyRig r;
    r.shape({{0, -20, 256}, {40, 30, -50}, {-40, 30, -60}});
    r.face(3, {{0, 0}, {1, 1}, {2, 2}});
    EXPECT_EQ(transfm2_getfacescreenxy(3), 4);
    EXPECT_EQ(edgeflags[1], EDGE_BEHIND);
    EXPECT_EQ(calcflag[1], nullptr);
    EXPECT_EQ(calcflag[2], nullptr);
    // One projected point, two crossings of three words each.
    EXPECT_EQ((int32_t*)newscreenxy - (int32_t*)r.screen, 2 + 3 + 3);
    // The light is the third word, which a crossing has and a plain projected vertex lacks.
    EXPECT_EQ(transfm2_pointlight(edgept2[0]), 0);
    EXPECT_EQ(offrightcnt, 1);

    // Wholly left with a vertex behind: kept only while part of the shape is behind.
    for (int zneg = 0; zneg < 2; zneg++) {
        transfm2_reset();
        r.shape({{-300, -50, 256}, {-200, -50, 256}, {-300, 50, -10}});
        r.face(3, {{0, 0}, {1, 1}, {2, 2}});
        someznegflag = (uint8_t)zneg;
        EXPECT_EQ(transfm2_getfacescreenxy(3), zneg ? 4 : 0);
    }
}

TEST_F(Transfm2Test, SmoothCrossingCarriesTheInterpolatedLight)
{
    struct Case {
        int32_t za, zb;
        int32_t light;
    } cases[] = {{-100, 300, 1500}, {-300, 100, 2500}, {-1, 0x10000, 1000}};
    for (const Case& c : cases) {
        transfm2_reset();
        uint8_t list[] = {0x43, 0, 0};
        firstvertptr = list + 1;
        vertexlight[0] = 1000, vertexlight[1] = 3000;
        VekEyePoint a{0, 0, c.za}, b{0, 0, c.zb};
        // The 77 guards the word after the crossing, which must take exactly three.
        int32_t out[4] = {0, 0, 0, 77};
        VekScreenPoint* next = transfm2_facezintersect(0, 1, &a, &b, (VekScreenPoint*)out);
        EXPECT_EQ((int32_t*)next, out + 3);
        EXPECT_EQ(out[2], c.light) << c.za;
        EXPECT_EQ(out[3], 77);
    }
    // Flat faces store 0; lights still -1 are computed from the normals.
    transfm2_reset();
    uint8_t flat[] = {0x03, 0, 0};
    firstvertptr = flat + 1;
    VekEyePoint a{0, 0, -100}, b{0, 0, 300};
    int32_t out[3] = {5, 5, 5};
    transfm2_facezintersect(0, 1, &a, &b, (VekScreenPoint*)out);
    EXPECT_EQ(out[2], 0);
    const int16_t normals[6] = {0, 0, 32767, 0, 0, -32767};
    firstvertnorm = normals;
    rotlightX = rotlightY = 0, rotlightZ = 32767;
    for (uint8_t kind : {(uint8_t)0x43, (uint8_t)0xC2}) {
        uint8_t smooth[] = {kind, 0, 0};
        firstvertptr = smooth + 1;
        // -1 marks a light as not yet computed. It is restored for each kind, or the second would
        // reuse the first one's results.
        vertexlight[0] = vertexlight[1] = -1;
        transfm2_facezintersect(0, 1, &a, &b, (VekScreenPoint*)out);
        EXPECT_EQ(vertexlight[0], 32766);
        // The second normal faces away from the light: -32767 * 32767 >> 15 rounds down to -32767.
        // Kind 0x43 limits that to 0, and 0xC2 keeps the negative value.
        EXPECT_EQ(vertexlight[1], kind == 0xC2 ? -32767 : 0);
    }
}

TEST_F(Transfm2Test, LinePointsAndSinglePointClip)
{
    ClassifyRig r;
    r.shape({{-50, -50, 256}, {50, 50, 256}, {0, 0, -100}, {10, 10, -5}});
    // Bytes 2 and 3 hold the vertex numbers. The second end is returned and the first left in
    // point1ptr; null means both lie behind the eye.
    uint8_t both[5] = {3, 0, 0, 1, 9};
    VekScreenPoint* second = transfm2_calclinepts(both);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second, calcflag[1]);
    EXPECT_EQ(point1ptr, calcflag[0]);
    EXPECT_EQ(point1ptr->x, 110);
    EXPECT_EQ(second->y, 150);
    uint8_t half[5] = {3, 0, 0, 2, 9};
    second = transfm2_calclinepts(half);
    EXPECT_EQ(point1ptr, calcflag[0]);
    // A crossing belongs to one line, so caching it under the vertex would hand a wrong point to
    // other edges meeting there.
    EXPECT_EQ(calcflag[2], nullptr);  // the crossing is not entered
    ASSERT_NE(second, nullptr);
    uint8_t none[5] = {3, 0, 2, 3, 9};
    EXPECT_EQ(transfm2_calclinepts(none), nullptr);

    VekEyePoint pts[3] = {{0, 0, 100}, {0, 0, -50}, {10, 0, 50}};
    VekScreenPoint out[4];
    numpoints = 5;
    // The hidden middle point gives a crossing towards each neighbour, so two points replace one
    // and numpoints grows by one. A point in front writes nothing and leaves the count alone.
    EXPECT_EQ(transfm2_clipeyez(pts, 1, out), out + 2);
    EXPECT_EQ(numpoints, 6);
    EXPECT_EQ(transfm2_clipeyez(pts, 0, out), out);
    EXPECT_EQ(numpoints, 6);
}
