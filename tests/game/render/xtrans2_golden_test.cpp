// Whole 3D pictures through projection, edge classification, edge tracing and the scan
// converter, pinned by a hash of the window and written as PNG.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "game/flight/vek_flight_frame.h"
#include "game/render/drawln2.h"
#include "game/render/logbuf2.h"
#include "game/render/support/raster_rig.h"
#include "game/render/support/scan_rig.h"
#include "game/render/trace2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/xtrans2.h"

namespace {

class Xtrans2Golden : public ::testing::Test {
protected:
    void SetUp() override
    {
        RenderRigReset();
        perspShift = 8, perspFactor = 256, halfPerspFactor = 128, yAspect = 0;
        transfm2_screenyoffset = 0;
    }
    void TearDown() override
    {
        RenderRigReset();
        perspShift = 8, perspFactor = 256, halfPerspFactor = 128, yAspect = 59578;
    }
};

struct Face {
    uint8_t kind;  // vertex count, bit 6 smooth
    std::vector<int> vertices;
    uint8_t colour;
};

// One model part: its eye points, faces (edges numbered per vertex pair) and box.
void draw_part(ScanRig& rig, uint16_t parent, const int16_t box[6], const std::vector<VekEyePoint>& eye,
               const std::vector<Face>& faces, const std::vector<int16_t>& lights = {})
{
    static VekEyePoint points[TRANSFM2_VERTICES];
    static int32_t screen[4096];
    static uint8_t lists[64][1 + 2 * 16 + 1];
    for (size_t i = 0; i < eye.size(); i++) points[i] = eye[i];
    memset(calcflag, 0, sizeof calcflag);
    memset(vertexlight, 0xFF, sizeof vertexlight);
    for (size_t i = 0; i < lights.size(); i++) vertexlight[i] = lights[i];
    memset(edgeflags, 0, sizeof edgeflags);
    firsteyexyz = points;
    newscreenxy = (VekScreenPoint*)screen;
    someznegflag = 0;
    for (const VekEyePoint& p : eye)
        if (p.z < 0) someznegflag = 1;
    // Edge numbers: one per unordered vertex pair, so neighbouring faces share them.
    int edge_of[TRANSFM2_VERTICES][TRANSFM2_VERTICES];
    memset(edge_of, 0xFF, sizeof edge_of);
    int edges = 0;
    std::vector<uint8_t> colours;
    std::vector<int> visible;
    for (size_t f = 0; f < faces.size(); f++) {
        const Face& face = faces[f];
        int n = (int)face.vertices.size();
        uint8_t* l = lists[f];
        l[0] = face.kind;
        for (int i = 0; i < n; i++) {
            int a = face.vertices[i], b = face.vertices[(i + 1) % n];
            int lo = a < b ? a : b, hi = a < b ? b : a;
            if (edge_of[lo][hi] < 0) edge_of[lo][hi] = edges++;
            l[1 + 2 * i] = (uint8_t)a;
            l[2 + 2 * i] = (uint8_t)edge_of[lo][hi];
        }
        l[1 + 2 * n] = (uint8_t)face.vertices[0];
        firstvertptr = l + 1;
        if (transfm2_getfacescreenxy((uint16_t)n) == 4) {
            visible.push_back((int)f);
            colours.push_back(face.colour);
        }
    }
    if (visible.empty()) return;
    numedges = (uint16_t)edges;
    uint16_t id = rig.object(parent, box, colours, 0, edges);
    uint16_t next = objectnum;
    objectnum = id;
    for (size_t i = 0; i < visible.size(); i++) {
        const Face& face = faces[visible[i]];
        firstvertptr = lists[visible[i]] + 1;
        facenumber = (uint16_t)(i + 1);
        gauraudflag = (face.kind & 0x40) ? 0x40 : 0;
        trace2_drawface((uint16_t)face.vertices.size());
    }
    objectnum = next;
}

uint64_t window_hash(const ScanRig& rig)
{
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < rig.depth(); y++)
        for (int x = 0; x < rig.width(); x++) h = (h ^ rig.at(x, y)) * 1099511628211ull;
    return h;
}

const int16_t kBox[6] = {-10, -10, 10, 10, 10, 20};

} // namespace

TEST_F(Xtrans2Golden, QuadsGouraudAndCockpitMask)
{
    ScanRig rig(160, 100);
    // A cockpit-like mask: struts on both sides, a panel over the lower rows with a
    // window in its middle.
    for (int y = 0; y < 100; y++) {
        if (y < 70)
            rig.mask_row(y, true, {6 + y / 10, 148 - 2 * (y / 10), 6 + y / 10});
        else
            rig.mask_row(y, true, {60, 40, 60});
    }
    rig.begin();
    // Two parts of one model crossing each other: the smaller id wins where both show.
    draw_part(rig, 5, kBox, {{-60, -30, 256}, {10, -30, 256}, {10, 30, 256}, {-60, 30, 256}}, {{4, {0, 1, 2, 3}, 150}});
    draw_part(rig, 5, kBox, {{-20, -45, 256}, {40, -10, 256}, {30, 45, 256}, {-30, 10, 256}}, {{4, {0, 1, 2, 3}, 180}});
    // A Gouraud quad (material 1) from bright to dark.
    draw_part(rig, 6, kBox, {{20, -40, 256}, {75, -40, 256}, {75, 10, 256}, {20, 10, 256}}, {{0x44, {0, 1, 2, 3}, 1}},
              {32000, 20000, 2000, 12000});
    rig.draw();
    rig.png("scan_quads_gouraud_mask");
    EXPECT_TRUE(rig.frame_intact());
    // Spot checks: part 1 over part 2 where they overlap, part 2 beyond, the panel hidden.
    EXPECT_EQ(rig.at(85, 50), 150);
    EXPECT_EQ(rig.at(95, 55), 180);
    EXPECT_EQ(rig.at(2, 50), 0);
    EXPECT_EQ(rig.at(30, 85), 0);
    EXPECT_EQ(rig.at(80, 85), ScanRig::kBackground);
    uint8_t g0 = rig.at(102, 12), g1 = rig.at(152, 12);
    EXPECT_GE(g0, 64);
    EXPECT_LE(g0, 79);
    EXPECT_GE(g1, 64);
    EXPECT_LE(g1, 79);
    EXPECT_LT(g0, g1);  // brighter entries first
    EXPECT_EQ(window_hash(rig), 0x8419b18cb75889deull);
}

TEST_F(Xtrans2Golden, FlatsLinesAndClippingAtEveryEdge)
{
    ScanRig rig(160, 100);
    rig.begin();
    // Faces reaching past the left, top and bottom edges, and past the right edge.
    draw_part(rig, 1, kBox, {{-200, -150, 256}, {-40, 0, 256}, {-200, 150, 256}}, {{3, {0, 1, 2}, 140}});
    draw_part(rig, 2, kBox, {{60, -10, 256}, {250, -20, 256}, {250, 30, 256}, {60, 5, 256}}, {{4, {0, 1, 2, 3}, 160}});
    // A face crossing the eye plane: one corner behind, the closing edge along the plane.
    draw_part(rig, 3, kBox, {{-20, 0, 100}, {20, 0, 100}, {40, 40, -40}}, {{3, {0, 1, 2}, 200}});
    // A flat triangle and thick lines (steep, shallow, crossing the borders).
    VekScreenPoint tri[3] = {{10, 10}, {60, 30}, {25, 45}};
    firstscreenxy = tri, lastscreenxy = tri + 3;
    numpoints = 3;
    sameycnt = samexcnt = 0;
    color = 6;
    trace2_drawscreencoords();
    struct Line {
        VekScreenPoint a, b;
        uint16_t t;
        uint8_t colour;
    } lines[] = {{{120, -10}, {140, 110}, 3, 7}, {{-20, 80}, {180, 95}, 4, 8}, {{150, 5}, {100, 8}, 2, 9}};
    for (Line& l : lines) {
        polyidbyte = (uint16_t)(128 + flatobjnum);
        flatcolors[flatobjnum] = l.colour;
        flatz[flatobjnum] = -32767;
        point1ptr = &l.a;
        thickness = l.t;
        drawln2_tracelineedges(&l.b);
    }
    rig.draw();
    rig.png("scan_flats_lines_clipping");
    EXPECT_TRUE(rig.frame_intact());
    EXPECT_EQ(rig.at(0, 50), 140);
    EXPECT_EQ(rig.at(0, 0), ScanRig::kBackground);
    EXPECT_EQ(rig.at(0, 60), 140);
    EXPECT_EQ(rig.at(0, 99), ScanRig::kBackground);
    EXPECT_EQ(rig.at(159, 45), 160);
    EXPECT_EQ(rig.at(100, 70), 200);
    EXPECT_EQ(rig.at(30, 25), 6);  // the flat triangle
    EXPECT_EQ(rig.at(122, 10), 7);  // the steep line
    EXPECT_EQ(window_hash(rig), 0x86575e2e0e167b10ull);
}

TEST_F(Xtrans2Golden, DegenerateAndHugePolygons)
{
    ScanRig rig(160, 100);
    rig.begin();
    // Flat polygons: all on one row, in one column, coincident, collinear.
    const std::vector<std::vector<VekScreenPoint>> flats = {
        {{10, 10}, {40, 10}, {25, 10}},
        {{50, 5}, {50, 40}, {50, 20}},
        {{70, 70}, {70, 70}, {70, 70}},
        {{80, 10}, {100, 30}, {120, 50}},
    };
    uint8_t colour = 2;
    for (const auto& f : flats) {
        std::vector<VekScreenPoint> pts = f;
        firstscreenxy = pts.data(), lastscreenxy = pts.data() + pts.size();
        numpoints = (uint16_t)pts.size();
        sameycnt = samexcnt = 0;
        color = colour++;
        trace2_drawscreencoords();
    }
    // A zero-area face and a face with corners at z = 0 and 1.
    draw_part(rig, 3, kBox, {{0, 0, 256}, {10, 10, 256}, {20, 20, 256}}, {{3, {0, 1, 2}, 190}});
    draw_part(rig, 5, kBox, {{-40, 30, 0}, {-10, 30, 1}, {-25, 45, 256}}, {{3, {0, 1, 2}, 220}});
    rig.draw();
    rig.png("scan_degenerate_huge");
    EXPECT_TRUE(rig.frame_intact());
    EXPECT_EQ(rig.at(50, 20), 3);  // the one-column flat, one pixel wide
    EXPECT_EQ(window_hash(rig), 0xfd3f328d1210e561ull);
}

TEST_F(Xtrans2Golden, CornersAtTheLimitsCoverTheWindow)
{
    ScanRig rig(160, 100);
    rig.begin();
    draw_part(rig, 4, kBox,
              {{INT32_MAX, INT32_MIN, 1}, {INT32_MIN, INT32_MIN, 0}, {INT32_MIN, INT32_MAX, 1}, {INT32_MAX, INT32_MAX, 0}},
              {{4, {0, 1, 2, 3}, 210}});
    rig.draw();
    rig.png("scan_limits");
    EXPECT_TRUE(rig.frame_intact());
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 160; x++) ASSERT_EQ(rig.at(x, y), 210) << x << "," << y;
}
