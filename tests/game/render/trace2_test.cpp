/*
 * Checks how edges, faces, flat polygons and thick lines become rows of x and light values in the
 * scan converter's edge lists. Each test builds a ScanRig, starts a frame with begin, sets the
 * globals that the tracer reads, and then inspects the headers linked from trace2_rowheaders or
 * the pixels after a draw. Expected x values are in 1/256 pixel, and an edge covers its upper row
 * but not its lower one. The order matters: begin starts the frame, so the globals for a face or
 * line are set after it and before the trace call.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/render/drawln2.h"
#include "game/render/logbuf2.h"
#include "game/render/support/raster_rig.h"
#include "game/render/support/scan_rig.h"
#include "game/render/trace2.h"
#include "game/render/transfm2.h"
#include "game/render/xtrans2.h"

namespace {

// Resets on both sides of a test, so that module globals neither leak in from an earlier test nor
// out to a later one. A rig local to the test body is already destroyed when TearDown runs.
class Trace2Test : public ::testing::Test {
protected:
    void SetUp() override { RenderRigReset(); }
    void TearDown() override { RenderRigReset(); }
};
using Drawln2Test = Trace2Test;

struct Row {
    int row;
    int32_t x;
};

// The records of the header entered last, as (row, x in 1/256).
std::vector<int32_t> xs_of(const VekScanEdge* e)
{
    // Entry i belongs to row top + i. A null header gives an empty list, so a trace that entered
    // nothing fails the comparison instead of crashing.
    std::vector<int32_t> xs;
    for (int i = 0; e && i < e->rows; i++) xs.push_back(e->step[i].x);
    return xs;
}

// Finds the row by searching the row lists for this very header, which also proves that it was
// linked; -1 means it is in none of them.
int top_row_of(const VekScanEdge* e)
{
    for (int r = 0; r < XTRANS2_RUN_ROWS; r++)
        for (const VekScanEdge* h = trace2_rowheaders[r]; h; h = h->next)
            if (h == e) return r;
    return -1;
}

std::vector<int32_t> pixels(std::vector<int> v)
{
    std::vector<int32_t> out;
    for (int x : v) out.push_back(x * 256);
    return out;
}

// Traces one edge directly, without the face walk. The order of the points is kept, as the tests
// compare downward and upward traces.
VekScanEdge* trace(int x1, int y1, int x2, int y2)
{
    VekScreenPoint a{x1, y1}, b{x2, y2};
    return trace2_traceedge(&a, &b);
}

} // namespace

TEST_F(Trace2Test, VerticalEdgeEitherWay)
{
    ScanRig rig(40, 20);
    rig.begin();
    for (int dir = 0; dir < 2; dir++) {
        VekScanEdge* e = dir ? trace(10, 9, 10, 5) : trace(10, 5, 10, 9);
        // Rows 5 to 8 are expected, four in all: the lower end, row 9, is left out in both
        // directions.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(top_row_of(e), 5);
        EXPECT_EQ(xs_of(e), pixels({10, 10, 10, 10}));
    }
}

TEST_F(Trace2Test, ShallowEdgeSitsOnTheRowCentreLine)
{
    ScanRig rig(60, 20);
    rig.begin();
    // 40 pixels over 10 rows is 4 per row, and starting half a step in puts the first row at 2 and
    // the last at 38.
    std::vector<int32_t> expected = pixels({2, 6, 10, 14, 18, 22, 26, 30, 34, 38});
    EXPECT_EQ(xs_of(trace(0, 0, 40, 10)), expected);
    EXPECT_EQ(xs_of(trace(40, 10, 0, 0)), expected);
    // Slope 0.6 (6 over 10): 24.8 step 153, half a step first.
    std::vector<int32_t> got = xs_of(trace(0, 0, 6, 10));
    // 6 * 256 / 10 is 153.6, cut to 153, and half of that is cut to 76. The cut is never made up,
    // so the last row stands at 1453.
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got[0], 76);
    EXPECT_EQ(got[1], 229);
    EXPECT_EQ(got[9], 76 + 9 * 153);
}

// An edge whose x difference is at most half its row count is stored as runs of rows with equal
// whole-pixel x. With 4 pixels over 10 rows the run length is 640 in 1/256 rows, and the runs end
// at 320, 960, 1600 and 2240, cut to rows 1, 3, 6 and 8.
TEST_F(Trace2Test, SteepEdgeRunsStartWithHalfARun)
{
    ScanRig rig(40, 20);
    rig.begin();
    // 10 rows over 2 pixels make runs of 5. The first is halved to 2 rows, the second is full, and
    // the last gets the 3 rows that remain.
    EXPECT_EQ(xs_of(trace(0, 0, 2, 10)), pixels({0, 0, 1, 1, 1, 1, 1, 2, 2, 2}));
    // Traced upward the half run sits at the lower end.
    EXPECT_EQ(xs_of(trace(2, 10, 0, 0)), pixels({0, 0, 0, 1, 1, 1, 1, 1, 2, 2}));
    // xdiff exactly ydiff / 2: steep with slope 2.
    EXPECT_EQ(xs_of(trace(0, 0, 5, 10)), pixels({0, 1, 1, 2, 2, 3, 3, 4, 4, 5}));
    // Slope 2.5: 24.8 step 640, first run of 1.
    EXPECT_EQ(xs_of(trace(0, 0, 4, 10)), pixels({0, 1, 1, 2, 2, 2, 3, 3, 4, 4}));
    // Leftward.
    EXPECT_EQ(xs_of(trace(9, 0, 7, 10)), pixels({9, 9, 8, 8, 8, 8, 8, 7, 7, 7}));
    // ydiff 11, xdiff 5 = 11 / 2: slope 2 as well.
    EXPECT_EQ(xs_of(trace(0, 0, 5, 11)).size(), 11u);
    // The first run is one row, half of 2, so row 1 already stands at pixel 1.
    EXPECT_EQ(xs_of(trace(0, 0, 5, 11))[1], 256);
}

TEST_F(Trace2Test, RowClipOnBothSides)
{
    ScanRig rig(60, 20);
    rig.begin();
    VekScanEdge* down = trace(0, -10, 40, 30);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(top_row_of(down), 0);
    ASSERT_EQ(down->rows, 20);
    EXPECT_EQ(down->step[0].x, 2688);   // crossing row 0 at 10, half a step on
    // One pixel per row from there: 2688 + 19 * 256 = 7552.
    EXPECT_EQ(down->step[19].x, 7552);
    VekScanEdge* up = trace(40, 30, 0, -10);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(xs_of(up), xs_of(down));
    // Nothing inside the buffer's rows.
    VekScanEdge* before = trace2_newedgeheader;
    // Here the edge ends above row 0. The next one ends on row 0, which does not count as covered,
    // and the third starts at row 20, just past the last row. None of them may take a header,
    // which the unchanged trace2_newedgeheader shows.
    EXPECT_EQ(trace(0, -10, 5, -1), nullptr);
    EXPECT_EQ(trace(0, -5, 0, 0), nullptr);
    EXPECT_EQ(trace(0, 20, 9, 40), nullptr);
    EXPECT_EQ(trace(0, 7, 30, 7), nullptr);  // horizontal
    EXPECT_EQ(trace2_newedgeheader, before);
    // One row just inside on each side.
    EXPECT_EQ(trace(3, 19, 3, 40)->rows, 1);
    // Ending at row 1 leaves row 0 as the only row inside.
    EXPECT_EQ(trace(3, -40, 3, 1)->rows, 1);
    // The clip alone.
    EXPECT_TRUE(trace2_xdomclipy(0, -10, 40, 30, 1, 0));
    // Ten rows are cut off at one pixel per row: 10 * 256 = 2560. The half step seen in 2688 above
    // is not part of the clip.
    EXPECT_EQ(trace2_startx, 2560);
    EXPECT_EQ(trace2_starty, 0);
    EXPECT_EQ(trace2_endy, 20);
    // Here the slope counts rows per pixel, 20 / 2 = 10, so cutting ten rows moves x by one pixel,
    // 256.
    EXPECT_TRUE(trace2_ydomclipy(0, -10, 2, 10, 10, 0));
    EXPECT_EQ(trace2_startx, 256);
    EXPECT_FALSE(trace2_ydomclipy(0, -10, 2, -3, 10, 0));
}

TEST_F(Trace2Test, HugeCoordinatesStayInRange)
{
    ScanRig rig(60, 20);
    rig.begin();
    // Both differences are 2^32 - 1, more than a signed 32-bit value can hold. The slope is still
    // one pixel per row, so row 0 must come out at x 0 plus the half step, 128.
    VekScanEdge* e = trace(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->rows, 20);
    EXPECT_EQ(e->step[0].x, 128);
    EXPECT_EQ(e->step[19].x, 19 * 256 + 128);
    VekScanEdge* s = trace(0, INT32_MIN, 1, INT32_MAX);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->step[0].x, 0);
    EXPECT_EQ(s->step[19].x, 0);
    // These x values times 256 are far outside 32 bits, so each row is expected to hold the same
    // limit value rather than a wrapped one.
    VekScanEdge* wide = trace(INT32_MIN, 5, INT32_MAX, 15);
    ASSERT_NE(wide, nullptr);
    for (int32_t x : xs_of(wide)) EXPECT_EQ(x, -0x7F000000);
}

namespace {

// A face of `n` screen points with its edges classified as traced (edge i from point
// i to point i + 1), face vertex list at firstvertptr.
struct FaceRig {
    // A count byte, up to 8 pairs of vertex and edge number, and the first vertex again to close
    // the loop.
    uint8_t list[1 + 2 * 8 + 1];
    VekScreenPoint pts[8];
    // The globals are left pointing into this object, so it must stay alive and in place until the
    // face has been traced. first_edge moves only the edge slots: vertices are always numbered
    // from 0, so a second call replaces the calcflag and vertexlight entries of the first.
    void make(const std::vector<VekScreenPoint>& points, const std::vector<int16_t>& lights, int first_edge = 0)
    {
        int n = (int)points.size();
        list[0] = (uint8_t)n;
        for (int i = 0; i < n; i++) {
            pts[i] = points[i];
            list[1 + 2 * i] = (uint8_t)i;
            list[2 + 2 * i] = (uint8_t)(first_edge + i);
            calcflag[i] = &pts[i];
            vertexlight[i] = lights[i];
        }
        list[1 + 2 * n] = 0;
        // The list is entered behind its count byte; the number of edges goes to trace2_drawface
        // as an argument.
        firstvertptr = list + 1;
        for (int i = 0; i < n; i++) {
            int e = first_edge + i;
            // The modulo joins the last point to the first. With two points this gives two edges
            // over the same line, one in each direction.
            const VekScreenPoint &a = pts[i], &b = pts[(i + 1) % n];
            edgept1[e] = &pts[i];
            edgept2[e] = &pts[(i + 1) % n];
            edgeydiff[e] = std::abs(b.y - a.y);
            edgexdiff[e] = std::abs(b.x - a.x);
            edgeflags[e] = EDGE_TRACE;
        }
    }
};

int count_headers(void)
{
    int n = 0;
    for (int r = 0; r < XTRANS2_RUN_ROWS; r++)
        for (const VekScanEdge* h = trace2_rowheaders[r]; h; h = h->next) n++;
    return n;
}

} // namespace

TEST_F(Trace2Test, FaceEdgesCarryIdsLightsAndShareHeaders)
{
    ScanRig rig(60, 30);
    rig.begin();
    FaceRig f;
    f.make({{10, 2}, {30, 12}, {5, 18}}, {1000, 20000, 500});
    numedges = 5;
    objectnum = 3;
    facenumber = 1;
    // Turns on light along the edges; LightIncrementRule covers the value 0.
    gauraudflag = 0x40;
    trace2_drawface(3);
    ASSERT_EQ(count_headers(), 3);
    // Three edges were entered and the index stands one above that; after a dropped face it is
    // back at 1.
    EXPECT_EQ(edgeindex, 4);
    for (int e = 0; e < 3; e++) {
        ASSERT_NE(edgeflagptr[e], nullptr);
        EXPECT_EQ(edgeflags[e], EDGE_TRACE | EDGE_ENTERED);
        EXPECT_EQ(edgeflagptr[e]->objectid, 3);
        EXPECT_EQ(edgeflagptr[e]->face1, 1);
        EXPECT_EQ(edgeflagptr[e]->face2, 0);
        EXPECT_EQ(edgeflagptr[e]->edgeid, e);
    }
    // Edge 0: light 1000 -> 20000 over 10 rows: q = 950 (even), shallow: half a step first.
    EXPECT_EQ(edgeflagptr[0]->rows, 10);
    // q is the light difference over twice the rows, 19000 / 20 = 950, and the step per row is
    // twice that, 1900.
    EXPECT_EQ(edgeflagptr[0]->step[0].light, 1000 + 950);
    EXPECT_EQ(edgeflagptr[0]->step[1].light, 1000 + 950 + 1900);
    // Edge 1: 20000 -> 500 over 6 rows: q = 1625 made even, light falls downward.
    EXPECT_EQ(edgeflagptr[1]->step[0].light, 20000 - 1624);
    // Edge 2, steep and traced upward from 500: q = 15 (odd, below 256), light grows upward.
    EXPECT_EQ(lightincy, -30);
    EXPECT_EQ(edgeflagptr[2]->rows, 16);
    EXPECT_EQ(edgeflagptr[2]->step[15].light, 500);
    // A steep edge takes no half step of light: the row where the trace starts has the vertex
    // light itself, and 15 rows further up it is 950.
    EXPECT_EQ(edgeflagptr[2]->step[0].light, 500 + 15 * 30);

    // A second face over edge 1 the other way names itself on the existing header.
    uint8_t list2[] = {3, 2, 1, 1, 3, 3, 4, 2};
    // The list names edge 1 from vertex 2 to vertex 1, against the direction in which the first
    // face used it, and adds the new edges 3 and 4 through this point.
    VekScreenPoint p3{40, 20};
    calcflag[3] = &p3;
    edgept1[3] = calcflag[1], edgept2[3] = &p3, edgeflags[3] = EDGE_TRACE, edgeydiff[3] = 8;
    edgept1[4] = &p3, edgept2[4] = calcflag[2], edgeflags[4] = EDGE_TRACE, edgeydiff[4] = 2;
    firstvertptr = list2 + 1;
    facenumber = 2;
    trace2_drawface(3);
    // Only edges 3 and 4 take new headers; edge 1 is already marked entered and keeps the one it
    // has, with face1 unchanged.
    EXPECT_EQ(count_headers(), 5);
    EXPECT_EQ(edgeflagptr[1]->face2, 2);
    EXPECT_EQ(edgeflagptr[1]->face1, 1);
}

TEST_F(Trace2Test, LightIncrementRule)
{
    // The expected increment is twice q, where q is the light difference over twice the rows. 1022
    // over 2 rows gives q 255, kept odd, so 510; 1030 gives 257, made even, so 512. Small
    // differences have a boundary of their own: over 10 rows, 20 must give 0 and 22 must give 2.
    struct Case {
        int16_t l1, l2;
        int dy;
        int16_t expected;
    } cases[] = {
        {0, 40, 10, 4},      {0, 20, 10, 0},      {0, 22, 10, 2},       {1000, 0, 2, -500},
        {0, 1030, 2, 512},   {0, 1026, 2, 512},   {0, 1022, 2, 510},    {40, 0, 10, -4},
    };
    for (const Case& c : cases) {
        // A new rig for each case, so that edges entered by the one before do not fill this one's
        // lists.
        ScanRig rig(60, 30);
        rig.begin();
        FaceRig f;
        f.make({{5, 1}, {25, 1 + c.dy}}, {c.l1, c.l2});
        gauraudflag = 0x40;
        // Two points define two edges, but a count of 1 traces just the first, so lightincy is
        // left from that edge.
        trace2_drawface(1);
        EXPECT_EQ(lightincy, c.expected) << c.l1 << " " << c.l2 << " " << c.dy;
    }
    // Without light along the edges the increment is left as it was.
    ScanRig rig(60, 30);
    rig.begin();
    FaceRig f;
    f.make({{5, 1}, {25, 11}}, {0, 4000});
    gauraudflag = 0;
    // A value that no trace here would produce, to show that lightincy is not written.
    lightincy = 77;
    trace2_drawface(1);
    EXPECT_EQ(lightincy, 77);
}

TEST_F(Trace2Test, ClosingEdgeAlongTheEyePlane)
{
    ScanRig rig(60, 30);
    rig.begin();
    // Vertex 2 is behind the eye: edges 1 and 2 end at crossings carrying lights.
    int32_t crossing_in[3] = {36, 20, 3000}, crossing_out[3] = {2, 26, 9000};
    VekScreenPoint p0{4, 2}, p1{20, 4};
    uint8_t list[] = {3, 0, 0, 1, 1, 2, 2, 0};
    // The face still lists three vertices. Only the edge end points below tell that two of its
    // edges stop at the eye plane.
    firstvertptr = list + 1;
    // A null calcflag entry marks vertex 2 as having no screen point.
    calcflag[0] = &p0, calcflag[1] = &p1, calcflag[2] = nullptr;
    vertexlight[0] = 100, vertexlight[1] = 200;
    edgept1[0] = &p0, edgept2[0] = &p1;
    // A crossing is read as a screen point with its light in the next int after x and y, which is
    // why the arrays have three entries and are cast.
    edgept1[1] = &p1, edgept2[1] = (VekScreenPoint*)crossing_in;
    edgept1[2] = (VekScreenPoint*)crossing_out, edgept2[2] = &p0;
    for (int e = 0; e < 3; e++) edgeflags[e] = EDGE_TRACE;
    edgeydiff[0] = 2, edgeydiff[1] = 16, edgeydiff[2] = 24;
    // Leaves slots 3 to 5 free beyond the face's own three edges, so there is room for the closing
    // edge.
    numedges = 6;
    objectnum = 1;
    facenumber = 1;
    gauraudflag = 0x40;
    trace2_drawface(3);
    EXPECT_EQ(trace2_znegflag, 1);
    // Three edges of the face plus the one that joins (36, 20) to (2, 26).
    EXPECT_EQ(count_headers(), 4);
    // The first free slot (3) names the closing edge and is marked entered.
    EXPECT_EQ(edgeflags[3], EDGE_ENTERED);
    VekScanEdge* closing = edgeflagptr[3];
    ASSERT_NE(closing, nullptr);
    EXPECT_EQ(closing->edgeid, 3);
    EXPECT_EQ(top_row_of(closing), 20);
    EXPECT_EQ(closing->rows, 6);
    EXPECT_EQ(closing->step[0].light, 3000 + 500);  // q = 3000 / 6 = 500 rows apart
    // Edge 1 was traced with its crossing's light at the far end: 200 -> 3000 over 16 rows.
    EXPECT_EQ(edgeflagptr[1]->step[0].light, 200 + 87);
}

TEST_F(Trace2Test, FaceThatDoesNotFitIsDroppedWhole)
{
    {
    // Two headers only: the third edge of the triangle does not fit.
    ScanRig rig(60, 30, 8, 6, 2, 100);
    rig.begin();
    FaceRig f;
    f.make({{10, 2}, {30, 12}, {5, 18}}, {0, 0, 0});
    objectnum = 1;
    facenumber = 1;
    // Remembered so that the test can see both stores wound back to where the face began.
    VekScanEdge* header0 = trace2_newedgeheader;
    VekScanEdgeStep* record0 = trace2_newedgeinfo;
    trace2_drawface(3);
    EXPECT_EQ(count_headers(), 0);
    EXPECT_EQ(trace2_newedgeheader, header0);
    EXPECT_EQ(trace2_newedgeinfo, record0);
    EXPECT_EQ(trace2_droppedfaces, 1u);
    EXPECT_EQ(edgeindex, 1);
    // The first two edges were already entered when the third failed, so their entered mark has to
    // be taken back; otherwise a later face would take them for edges with a header.
    for (int e = 0; e < 3; e++) EXPECT_EQ(edgeflags[e], EDGE_TRACE);
    // A two-edge face still fits the two headers.
    FaceRig g;
    // Edge slots from 10 on, apart from those of the triangle.
    g.make({{10, 2}, {30, 12}}, {0, 0}, 10);
    trace2_drawface(2);
    EXPECT_EQ(count_headers(), 2);
    EXPECT_EQ(trace2_droppedfaces, 1u);
    }

    // Records: 10 + 6 fit 16 slots, the third edge's 16 rows do not.
    ScanRig rig2(60, 30, 8, 6, 100, 16);
    // The first rig went with the inner block. Both install their stores in the same globals, and
    // a rig's destructor frees whatever handles those hold.
    rig2.begin();
    FaceRig h;
    h.make({{10, 2}, {30, 12}, {5, 18}}, {0, 0, 0});
    trace2_drawface(3);
    EXPECT_EQ(count_headers(), 0);
    // The count is 1 again and not 2, because it starts anew with the second rig.
    EXPECT_EQ(trace2_droppedfaces, 1u);
}

TEST_F(Trace2Test, FacesAbove127AreNotEntered)
{
    ScanRig rig(60, 30);
    rig.begin();
    FaceRig f;
    f.make({{10, 2}, {30, 12}, {5, 18}}, {0, 0, 0});
    facenumber = 128;
    trace2_drawface(3);
    EXPECT_EQ(count_headers(), 0);
    // The refused call left the edge flags as they were, so the same face can be tried again
    // without being set up anew.
    facenumber = 127;
    trace2_drawface(3);
    EXPECT_EQ(count_headers(), 3);
}

TEST_F(Trace2Test, FlatPolygonEntryAndItsDegenerateForms)
{
    ScanRig rig(40, 20);
    rig.begin();
    VekScreenPoint tri[3] = {{5, 2}, {30, 10}, {8, 16}};
    // The end pointer lies one past the last point.
    firstscreenxy = tri, lastscreenxy = tri + 3;
    numpoints = 3;
    sameycnt = samexcnt = 0;
    color = 6;
    // For a flat polygon this number is stored as the component, not as the id in the edges: those
    // carry 128 plus the flat number, here 129.
    objectnum = 9;
    parentobject = 0x3000;
    layervalue = 0x1234;
    trace2_drawscreencoords();
    EXPECT_EQ(flatobjnum, 2);
    EXPECT_EQ(flatcolors[1], 6);
    EXPECT_EQ(flatcomponentnum[1], 9);
    EXPECT_EQ(flatparentobj[1], 0x3000);
    EXPECT_EQ(flatz[1], -32767);
    ASSERT_EQ(count_headers(), 3);
    EXPECT_EQ(trace2_rowheaders[2]->objectid, 129);
    // Only the low byte of layervalue, 0x1234, goes into the edge.
    EXPECT_EQ(trace2_rowheaders[2]->edgeid, 0x34);

    // Outside on each side, or no flat numbers left: nothing.
    const VekScreenPoint outside[4][3] = {{{0, -9}, {9, -1}, {4, -5}},
                                          {{-9, 0}, {-1, 9}, {-5, 4}},
                                          {{0, 20}, {9, 29}, {4, 25}},
                                          {{40, 0}, {49, 9}, {45, 4}}};
    // Each triangle lies just beyond one border of the 40 x 20 buffer: y up to -1, x up to -1, y
    // from 20, x from 40. None may use up a flat number.
    for (const auto& poly : outside) {
        VekScreenPoint p[3] = {poly[0], poly[1], poly[2]};
        firstscreenxy = p, lastscreenxy = p + 3;
        trace2_drawscreencoords();
    }
    EXPECT_EQ(flatobjnum, 2);
    flatobjnum = XTRANS2_MAX_FLAT;
    firstscreenxy = tri, lastscreenxy = tri + 3;
    trace2_drawscreencoords();
    EXPECT_EQ(flatobjnum, XTRANS2_MAX_FLAT);
    EXPECT_EQ(count_headers(), 3);

    // All on one row: two one-row edges at the ends.
    flatobjnum = 5;
    // Only the outermost x values, 3 and 20, matter here; the point at 12 lies between them and
    // gets no edge.
    VekScreenPoint row[3] = {{12, 7}, {3, 7}, {20, 7}};
    firstscreenxy = row, lastscreenxy = row + 3;
    trace2_drawscreencoords();
    ASSERT_EQ(count_headers(), 5);
    EXPECT_EQ(trace2_rowheaders[7]->rows, 1);
    EXPECT_EQ(trace2_rowheaders[7]->step[0].x, 20 * 256);
    EXPECT_EQ(trace2_rowheaders[7]->next->step[0].x, 3 * 256);
    // All in one column: x and x + 1, clipped to the buffer.
    VekScreenPoint col[3] = {{12, -5}, {12, 30}, {12, 3}};
    firstscreenxy = col, lastscreenxy = col + 3;
    trace2_drawscreencoords();
    ASSERT_EQ(count_headers(), 7);
    EXPECT_EQ(trace2_rowheaders[0]->rows, 20);
    // A column has no width of its own, so the second edge one pixel to the right keeps it
    // visible. Rows -5 to 30 are cut to the buffer's 20.
    EXPECT_EQ(trace2_rowheaders[0]->step[0].x, 13 * 256);
    EXPECT_EQ(trace2_rowheaders[0]->next->step[19].x, 12 * 256);
}

TEST_F(Trace2Test, VerticalEntriesForFlatsAndEdges)
{
    ScanRig rig(40, 20);
    rig.begin();
    // The second argument is the number of rows, and zero rows enter nothing.
    EXPECT_EQ(trace2_entervertedge(3, 0, 5, 0), nullptr);
    // The ids come from these globals and not from arguments, so they must be set before each
    // call.
    polyidbyte = 4, facenumber = 2, edgeidbyte = 7;
    VekScanEdge* e = trace2_entervertedge(3, 4, 5, 1234);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->objectid, 4);
    EXPECT_EQ(e->face1, 2);
    EXPECT_EQ(e->edgeid, 7);
    EXPECT_EQ(e->step[3].x, 5 * 256);
    EXPECT_EQ(e->step[3].light, 1234);
    flatobjnum = 17;
    layervalue = 0x2A1;
    VekScanEdge* v = trace2_enterflatvertical(9, 2, 3);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->objectid, 128 + 17);
    EXPECT_EQ(v->edgeid, 0xA1);
    EXPECT_EQ(v->step[2].light, 0);
    // The entry reads the flat number without advancing it, so the two sides of one shape can
    // share it.
    EXPECT_EQ(flatobjnum, 17);
    // First edge with none of 0x02, 0x08, 0x20, else the last edge.
    numedges = 4;
    edgeflags[0] = EDGE_TRACE, edgeflags[1] = EDGE_OFFLEFT, edgeflags[2] = EDGE_OFFRIGHT;
    trace2_findlastedge();
    // Edge 2 is picked although its flag is set, as EDGE_OFFRIGHT is none of the three bits that
    // rule an edge out.
    EXPECT_EQ(trace2_lastedge, 2);
    edgeflags[2] = EDGE_ENTERED, edgeflags[3] = EDGE_TRACE;
    trace2_findlastedge();
    // Now all edges are ruled out, and the result falls back to numedges - 1.
    EXPECT_EQ(trace2_lastedge, 3);
}

TEST_F(Drawln2Test, SteepLineIsABandBetweenTwoCopies)
{
    ScanRig rig(20, 60);
    rig.begin();
    VekScreenPoint a{5, 5}, b{5, 50};
    point1ptr = &a;
    thickness = 3;
    // Id and colour are both set under the number that is free now, before the call, which then
    // advances flatobjnum from 1 to 2.
    polyidbyte = (uint16_t)(128 + flatobjnum);
    flatcolors[flatobjnum] = 6;
    drawln2_tracelineedges(&b);
    EXPECT_EQ(flatobjnum, 2);
    // Neighbouring lines may use the same points, so any shift for the thickness must not remain
    // in them.
    EXPECT_EQ(a.x, 5);  // the shared points stay
    EXPECT_EQ(b.x, 5);
    rig.draw();
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 20; x++) {
            // Thickness 3 around x 5 gives the columns 3, 4 and 5, and the lower end row 50 stays
            // empty.
            bool in = y >= 5 && y < 50 && x >= 3 && x <= 5;
            EXPECT_EQ(rig.at(x, y), in ? 6 : ScanRig::kBackground) << x << "," << y;
        }
    EXPECT_TRUE(rig.frame_intact());
}

TEST_F(Drawln2Test, HorizontalLineIsItsTwoCaps)
{
    ScanRig rig(40, 20);
    rig.begin();
    VekScreenPoint a{2, 10}, b{30, 10};
    point1ptr = &a;
    thickness = 4;
    polyidbyte = (uint16_t)(128 + flatobjnum);
    flatcolors[flatobjnum] = 6;
    drawln2_tracelineedges(&b);
    EXPECT_EQ(a.y, 10);
    EXPECT_EQ(b.y, 10);
    rig.draw();
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 40; x++) {
            // The long sides lie along rows and cover none, so the band is held by the vertical
            // ends alone: 4 rows from 8 to 11, between x 2 and 30.
            bool in = y >= 8 && y < 12 && x >= 2 && x < 30;
            EXPECT_EQ(rig.at(x, y), in ? 6 : ScanRig::kBackground) << x << "," << y;
        }
}

TEST_F(Drawln2Test, ShallowLineKeepsItsWidthAndClipsToTheBorders)
{
    ScanRig rig(40, 30);
    rig.begin();
    // The line drops one row in four pixels, so it enters the window at row 10 and leaves at row
    // 20, clear of the upper and lower borders.
    VekScreenPoint a{-20, 5}, b{60, 25};
    point1ptr = &a;
    thickness = 4;
    polyidbyte = (uint16_t)(128 + flatobjnum);
    flatcolors[flatobjnum] = 6;
    drawln2_tracelineedges(&b);
    EXPECT_EQ(a.x, -20);
    EXPECT_EQ(b.x, 60);
    rig.draw();
    // Every column of the window shows the band, about 4 rows tall.
    for (int x = 0; x < 40; x++) {
        int n = 0;
        for (int y = 0; y < 30; y++) n += rig.at(x, y) == 6;
        // One row either way is allowed because the two sides of the band are rounded separately.
        EXPECT_GE(n, 3) << x;
        EXPECT_LE(n, 5) << x;
    }
    EXPECT_TRUE(rig.frame_intact());
}

TEST_F(Drawln2Test, LinesOutsideOrWithoutFlatNumbersEnterNothing)
{
    ScanRig rig(40, 20);
    rig.begin();
    thickness = 3;
    // Each pair holds the first position that is refused and the last that is accepted, for a 40 x
    // 20 buffer and thickness 3. The left side is one tighter than the top: x -3 is already out
    // while y -3 still counts.
    struct Case {
        VekScreenPoint a, b;
        bool entered;
    } cases[] = {
        {{5, -4}, {30, -4}, false}, {{5, -3}, {30, -3}, true},   // above -t
        {{5, 23}, {30, 23}, false}, {{5, 22}, {30, 22}, true},   // below depth + t
        {{-3, 2}, {-3, 15}, false}, {{-2, 2}, {-2, 15}, true},   // left
        {{43, 2}, {43, 15}, false}, {{42, 2}, {42, 15}, true},   // right
    };
    for (const Case& c : cases) {
        VekScreenPoint a = c.a, b = c.b;
        point1ptr = &a;
        uint16_t before = flatobjnum;
        drawln2_tracelineedges(&b);
        // Acceptance is judged by the flat number being used up, not by pixels.
        EXPECT_EQ(flatobjnum, before + (c.entered ? 1 : 0)) << c.a.x << "," << c.a.y;
    }
    flatobjnum = XTRANS2_MAX_FLAT;
    VekScreenPoint a{5, 5}, b{5, 15};
    point1ptr = &a;
    // With no number left the call must stop before it takes a header, or the edges would belong
    // to no flat object.
    VekScanEdge* before = trace2_newedgeheader;
    drawln2_tracelineedges(&b);
    EXPECT_EQ(flatobjnum, XTRANS2_MAX_FLAT);
    EXPECT_EQ(trace2_newedgeheader, before);
}
