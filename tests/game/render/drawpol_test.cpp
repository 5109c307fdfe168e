// The polygon model drawer: culling and object ids, records, face classification and
// order, flat and Gouraud light, markings, wire and flat shapes, the shape check, and
// whole sample models through the scan converter pinned by hash and written as PNG.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "game/flight/vek_flight_frame.h"
#include "game/render/drawpol.h"
#include "game/render/fview.h"
#include "game/render/support/raster_rig.h"
#include "game/render/support/scan_rig.h"
#include "game/render/trace2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_model_samples.h"
#include "game/render/vek_render_detail.h"
#include "game/render/xtrans2.h"

namespace {

class DrawpolTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        RenderRigReset();
        perspShift = 8, perspFactor = 256, halfPerspFactor = 128, yAspect = 59578;
        transfm2_screenyoffset = 0;
        fview_reset();
        drawpol_reset();
        gouraudflag = 0;
        drawmarkingsflag = 0;
        worldx = worldy = worldz = 0;
        objectsize = 0;
        gatecolor = 0;
        localLightCnt = 0;
        memset(localLights, 0, sizeof localLights);
        lightX = lightY = lightZ = 0;
        thicknessMultiple = 1;
        parentobject = 0;
        color = 0;
    }
};

// The eye looks along world +y; the model turned by heading, pitch and roll; a light
// from the upper left front.
void pose(uint16_t heading, uint16_t pitch, uint16_t roll)
{
    fview_newcalcview(0, 0x4000, 0, 0, 0, 0, nullptr);
    lightflag = 1;
    lightX = -12000, lightY = -18000, lightZ = 24000;
    fview_newcalcrotate(roll, pitch, heading, 0, nullptr);
}

uint64_t window_hash(const ScanRig& rig)
{
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < rig.depth(); y++)
        for (int x = 0; x < rig.width(); x++) h = (h ^ rig.at(x, y)) * 1099511628211ull;
    return h;
}

void draw(std::vector<uint8_t>& shape, int32_t x, int32_t y, int32_t z)
{
    drawpol_drawpolyobject(shape.data(), (uint32_t)shape.size(), x, y, z);
}

// One quad facing the eye (normal towards -y: the model's front), at y = -50.
std::vector<uint8_t> quad(uint8_t kind, uint8_t colour, int16_t ny = -32767)
{
    return vekmodel_polygon(0x81, {{-60, -50, -40}, {60, -50, -40}, {60, -50, 40}, {-60, -50, 40}},
                            {{kind, {0, 1, 2, 3}, colour, {0, ny, 0}}});
}

// ---- Golden models ----

struct GoldenCase {
    const char* model;
    uint16_t heading, pitch, roll;
    int32_t z;
    uint64_t hash;
};

class DrawpolGolden : public DrawpolTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(DrawpolGolden, MatchesPixelForPixel)
{
    const GoldenCase& c = GetParam();
    ScanRig rig(160, 100);
    gouraudflag = 0x40;
    drawmarkingsflag = 1;
    pose(c.heading, c.pitch, c.roll);
    rig.begin();
    parentobject = 3;
    std::vector<uint8_t> shape = vekmodel_sample(c.model);
    ASSERT_FALSE(shape.empty());
    color = 7;
    draw(shape, 0, 0, c.z);
    rig.draw();
    char name[96];
    snprintf(name, sizeof name, "drawpol_%s_%04x_%04x_%04x", c.model, c.heading, c.pitch, c.roll);
    rig.png(name);
    EXPECT_TRUE(rig.frame_intact());
    EXPECT_EQ(drawpol_badshapes, 0u);
    EXPECT_EQ(window_hash(rig), c.hash) << name << " 0x" << std::hex << window_hash(rig);
}

const GoldenCase kGolden[] = {
    {"cube", 0x2000, 0x3000, 0, 400, 0xbe91fda81dbcdd7cull},
    {"cube", 0x6000, 0x4800, 0x1000, 400, 0xa20094781da824e3ull},
    {"cube", 0xB000, 0x2000, 0x3000, 400, 0x6b37315bf2e8fbfcull},
    {"cube-bsp", 0x2000, 0x3000, 0, 400, 0xbe91fda81dbcdd7cull},
    {"cube-bsp", 0x6000, 0x4800, 0x1000, 400, 0xa20094781da824e3ull},
    {"cube-bsp", 0xB000, 0x2000, 0x3000, 400, 0x6b37315bf2e8fbfcull},
    {"gouraud", 0x2000, 0x3000, 0, 400, 0xd92858a4d0531798ull},
    {"gouraud", 0x6000, 0x4800, 0x1000, 400, 0xfc745ce7a5cd400full},
    {"gouraud", 0xB000, 0x2000, 0x3000, 400, 0xa543050ff1b1175aull},
    {"marked", 0x0800, 0x3800, 0, 300, 0xa437b8d985349420ull},
    {"marked", 0xF000, 0x4400, 0x0800, 300, 0x18845af14f628271ull},
    {"marked", 0x1000, 0x4000, 0xF000, 300, 0x7729a833faaba7a2ull},
    {"wire", 0x2000, 0x3000, 0, 400, 0x61ac7f7477fc511cull},
    {"wire", 0x6000, 0x4800, 0x1000, 400, 0x19ef4f94830db0a4ull},
    {"wire", 0xB000, 0x2000, 0x3000, 400, 0x5b2b8e3871eb3b2eull},
    {"flat", 0x0000, 0x4000, 0, 400, 0xd5164f88228b4c03ull},
    {"flat", 0x1000, 0x3000, 0x0800, 400, 0xe13c0787895f2773ull},
    {"flat", 0x3000, 0x5000, 0x2000, 400, 0x5a727765e9354cedull},
    {"wedge", 0x2000, 0x3000, 0, 500, 0x86df83c21b8592daull},
    {"wedge", 0x6000, 0x4800, 0x1000, 500, 0x27acfe31fc9b7e61ull},
    {"wedge", 0xB000, 0x2000, 0x3000, 500, 0xca31ca89523a0d42ull},
};

INSTANTIATE_TEST_SUITE_P(Models, DrawpolGolden, ::testing::ValuesIn(kGolden));


// ---- Culling, ids and records ----

TEST_F(DrawpolTest, CulledShapesLeaveNoRecordAndObjectnumUnchanged)
{
    ScanRig rig(160, 100);
    pose(0, 0x4000, 0);
    rig.begin();
    std::vector<uint8_t> cube = vekmodel_sample("cube");
    struct Where {
        int32_t x, y, z;
        bool culled;
    } cases[] = {
        {0, 0, -200, true},     // wholly behind the eye
        {2000, 0, 300, true},   // right of the wedge
        {-2000, 0, 300, true},  // left of it
        {0, 2000, 300, true},   // below
        {0, -2000, 300, true},  // above
        {0, 0, 300, false},
    };
    for (const Where& w : cases) {
        uint16_t id = objectnum, def = newobjectdef;
        polycnt = 99;
        draw(cube, w.x, w.y, w.z);
        if (w.culled) {
            EXPECT_EQ(objectnum, id) << w.x << "," << w.y << "," << w.z;
            EXPECT_EQ(newobjectdef, def);
            EXPECT_EQ(polycnt, 99);
        } else {
            EXPECT_EQ(objectnum, id + 1);
            EXPECT_EQ(objectptrs[id], def);
            EXPECT_EQ(newobjectdef, def + XTRANS2_OBJECT_FACES + 2 * 6 + 4 * 12);
            EXPECT_EQ(polycnt, 1);  // straight at its back face
        }
    }
}

TEST_F(DrawpolTest, WedgeBoundaryIsTheMaximumDepth)
{
    // The cube's eye box is x +-50 around the origin, z 250..350 for origin z 300
    // (looking straight at it). Nearer x bound equal to the maximum z: culled; one less:
    // kept (polycnt is written, even though no face reaches the window).
    ScanRig rig(160, 100);
    pose(0, 0x4000, 0);
    rig.begin();
    std::vector<uint8_t> cube = vekmodel_sample("cube");
    int32_t eb[6];
    objectx = 0, objecty = 0, objectz = 300;
    int16_t box[6] = {-100, -100, -100, 100, 100, 100};
    transfm2_geteyeminmax(box, eb);
    int32_t maxz = eb[5];
    polycnt = 99;
    draw(cube, maxz - eb[0], 0, 300);
    EXPECT_EQ(polycnt, 99);
    draw(cube, maxz - eb[0] - 1, 0, 300);
    EXPECT_NE(polycnt, 99);
    polycnt = 99;
    draw(cube, -maxz - eb[1], 0, 300);
    EXPECT_EQ(polycnt, 99);
    draw(cube, -maxz - eb[1] + 1, 0, 300);
    EXPECT_NE(polycnt, 99);
}

TEST_F(DrawpolTest, ObjectIdLimitsAndTwoIdShapes)
{
    ScanRig rig(160, 100);
    pose(0, 0x4000, 0);
    rig.begin();
    std::vector<uint8_t> cube = vekmodel_sample("cube");
    std::vector<uint8_t> wide = cube;
    wide[3] = 128;  // 128 edges: two ids, a longer record
    objectnum = 127;
    draw(cube, 0, 0, 300);
    EXPECT_EQ(objectnum, 127);
    objectnum = 126;
    draw(cube, 0, 0, 300);
    EXPECT_EQ(objectnum, 127);
    objectnum = 126;
    draw(wide, 0, 0, 300);
    EXPECT_EQ(objectnum, 126);  // would need id 127
    objectnum = 125;
    uint16_t def = newobjectdef;
    draw(wide, 0, 0, 300);
    EXPECT_EQ(objectnum, 127);
    EXPECT_EQ(objectptrs[125], def);
    EXPECT_EQ(objectptrs[126], def);
    EXPECT_EQ(newobjectdef, def + XTRANS2_OBJECT_FACES + 2 * 6 + 4 * 128);
}

TEST_F(DrawpolTest, RecordMustEndAtOrBelowTheObjectAreaEnd)
{
    ScanRig rig(160, 100);
    pose(0, 0x4000, 0);
    rig.begin();
    std::vector<uint8_t> cube = vekmodel_sample("cube");
    const uint16_t record = XTRANS2_OBJECT_FACES + 2 * 6 + 4 * 12;
    newobjectdef = XTRANS2_OBJECT_AREA - record + 1;
    draw(cube, 0, 0, 300);
    EXPECT_EQ(objectnum, 1);
    newobjectdef = XTRANS2_OBJECT_AREA - record;
    draw(cube, 0, 0, 300);
    EXPECT_EQ(objectnum, 2);
    EXPECT_EQ(newobjectdef, XTRANS2_OBJECT_AREA);
}

TEST_F(DrawpolTest, RecordHeaderBoxAndFaceKeys)
{
    ScanRig rig(160, 100);
    pose(0, 0x4000, 0);
    rig.begin();
    parentobject = 0x123;
    solidindex = 4;
    worldx = 3200, worldy = -6400, worldz = 95;
    std::vector<uint8_t> cube = vekmodel_sample("cube");
    cube[0] = 0x80;  // no own rotation: the eye matrix, box corners / 64
    draw(cube, 0, 0, 300);
    ASSERT_EQ(objectnum, 2);
    const uint8_t* r = rig.data() + objectptrs[1];
    int16_t box[6];
    memcpy(box, r, sizeof box);
    EXPECT_EQ(box[0], 100 - 1);   // 3200/32 + (-100/64)
    EXPECT_EQ(box[1], -200 - 1);
    EXPECT_EQ(box[2], 2 - 1);     // 95/32 = 2
    EXPECT_EQ(box[3], 100 + 1);
    EXPECT_EQ(box[5], 2 + 1);
    EXPECT_EQ(r[12] | r[13] << 8, 0x123);
    EXPECT_EQ(r[14] | r[15] << 8, 4);
    EXPECT_EQ(r[16] | r[17] << 8, 6);
    // Without own rotation the colour byte is stored as it is; keys are face indexes in
    // drawing order.
    std::vector<int> keys;
    for (int f = 1; f <= 6; f++) {
        const uint8_t* c = xtrans2_facecolor(1, f);
        if (c && (c[0] || c[1])) keys.push_back(c[1]);
    }
    ASSERT_FALSE(keys.empty());
    for (size_t i = 1; i < keys.size(); i++) EXPECT_LT(keys[i - 1], keys[i]);
    EXPECT_EQ(xtrans2_facecolor(1, 1)[0], cube[5 + keys[0]]);
}

TEST_F(DrawpolTest, BspOrderFollowsTheTree)
{
    // Looking at the cube's back face (+y): node order front/face/back per facing face.
    ScanRig rig(160, 100);
    pose(0, 0x4000, 0);
    rig.begin();
    // A tree whose root face (+y, facing) has face 4 (-z) in front and face 0 behind.
    std::vector<uint8_t> shape = vekmodel_polygon(
        0x83, {{-100, -100, -100}, {100, -100, -100}, {-100, 100, -100}, {100, 100, -100}, {-100, -100, 100},
               {100, -100, 100}, {-100, 100, 100}, {100, 100, 100}},
        {{0x80, {0, 2, 6, 4}, 1, {0, 0, 0}}, {0x80, {1, 5, 7, 3}, 5, {0, 0, 0}}, {0, {0, 4, 5, 1}, 9, {0, 0, 0}},
         {0, {2, 3, 7, 6}, 13, {0, 0, 0}}, {0x80, {0, 1, 3, 2}, 2, {0, 0, 0}}, {0, {4, 6, 7, 5}, 6, {0, 0, 0}}},
        {{3, 9}, {4, 3}, {1, 0}, {0, 6}, {2, 0}, {5, 0}});
    draw(shape, 0, 0, 300);
    ASSERT_EQ(objectnum, 2);
    std::vector<int> keys;
    for (int f = 1; f <= 6; f++) {
        const uint8_t* c = xtrans2_facecolor(1, f);
        if (c && c[0]) keys.push_back(c[1]);
    }
    // Face 3 faces the eye: its front subtree (4, then its back subtree 1), face 3, then
    // its back subtree (0 with front 2 and back 5). Turned-away double-sided faces 4, 1
    // and 0 are drawn; single-sided turned-away faces 2 and 5 are not.
    // Node 3 (face 4) is turned away: its back subtree (face 1) comes before it.
    EXPECT_EQ(keys, (std::vector<int>{1, 4, 3, 0}));
    EXPECT_EQ(polycnt, 4);
}

// ---- Light ----

// The face colour stored for a one-quad shape with normal (0, -1, 0) under a light
// vector along -y of the given size.
uint8_t lit_colour(uint8_t kind, uint8_t colour, int32_t light)
{
    ScanRig rig(160, 100);
    // Identity-like matrix: model x -> eye x, model y -> eye z, model z -> eye -y.
    rotworldeyeA1 = 32767, rotworldeyeA2 = 0, rotworldeyeA3 = 0;
    rotworldeyeB1 = 0, rotworldeyeB2 = 0, rotworldeyeB3 = 32767;
    rotworldeyeC1 = 0, rotworldeyeC2 = -32767, rotworldeyeC3 = 0;
    rotlightX = 0, rotlightY = -light, rotlightZ = 0;
    rig.begin();
    parentobject = 2;
    currenttarget = 9;
    std::vector<uint8_t> shape = quad(kind, colour);
    draw(shape, 0, 0, 300);
    const uint8_t* c = xtrans2_facecolor(1, 1);
    return c ? c[0] : 0;
}

TEST_F(DrawpolTest, FlatLightLevels)
{
    // p = 32767 x light: level p >> 26, 15 from 0x40000000, entry 15 when p < 0.
    EXPECT_EQ(lit_colour(0, 1, -1), materialcolors[0][15]);
    EXPECT_EQ(lightval, 0);
    EXPECT_EQ(lit_colour(0, 1, 2048), materialcolors[0][15]);
    EXPECT_EQ(lit_colour(0, 1, 2049), materialcolors[0][14]);
    EXPECT_EQ(lightval, 1);
    EXPECT_EQ(lit_colour(0, 1, 32767), materialcolors[0][0]);  // 0x3FFF0001 >> 26 = 15
    EXPECT_EQ(lit_colour(0, 3, 32768), materialcolors[2][0]);
    EXPECT_EQ(lightval, 15);
}

TEST_F(DrawpolTest, TurnedAwayFacesNeedDoubleSidedAndAreLitFromBehind)
{
    ScanRig rig(160, 100);
    rotworldeyeA1 = 32767;
    rotworldeyeB3 = 32767;
    rotworldeyeC2 = -32767;
    rotlightY = -20000;  // lights the side of the quad the eye sees
    rig.begin();
    parentobject = 2;
    currenttarget = 9;
    std::vector<uint8_t> single = quad(0, 1, 32767);  // normal away from the eye
    draw(single, 0, 0, 300);
    EXPECT_EQ(objectnum, 1);
    std::vector<uint8_t> twosided = quad(0x80, 1, 32767);
    draw(twosided, 0, 0, 300);
    ASSERT_EQ(objectnum, 2);
    // Light vector negated: p = 32767 x 20000, level 9.
    EXPECT_EQ(xtrans2_facecolor(1, 1)[0], materialcolors[0][15 - 9]);
}

TEST_F(DrawpolTest, TargetHighlightUsesMappingZeroAboveMaterial39)
{
    // Material 5 maps to 1 (entry 25 for highlight colour 0); material 40 uses mapping 0.
    auto target = [](uint8_t colour, uint16_t hc) {
        ScanRig rig(160, 100);
        rotworldeyeA1 = 32767, rotworldeyeB3 = 32767, rotworldeyeC2 = -32767;
        rotlightY = -32767;
        rig.begin();
        parentobject = 7;
        currenttarget = 7;
        highlightcolor = hc;
        std::vector<uint8_t> shape = quad(0, colour);
        draw(shape, 0, 0, 300);
        return xtrans2_facecolor(1, 1)[0];
    };
    // Each face is drawn before the expected colour reads the light level the draw set
    // (the order the two sides of a comparison are evaluated in is the compiler's).
    const struct {
        uint8_t colour;
        uint16_t highlight;
        int entry;
    } cases[] = {{5, 0, 25}, {40, 0, 24}, {9, 2, 45}, {0x80 | 13, 1, 40}};
    for (const auto& c : cases) {
        const uint8_t drawn = target(c.colour, c.highlight);
        EXPECT_EQ(drawn, materialcolors[c.entry - 1][15 - lightval]) << (int)c.colour;
    }
}

TEST_F(DrawpolTest, GouraudVertexLightsAndTheC2Kind)
{
    gouraudflag = 0x40;
    auto lights = [](uint8_t kind, int32_t ly) {
        ScanRig rig(160, 100);
        rotworldeyeA1 = 32767, rotworldeyeB3 = 32767, rotworldeyeC2 = -32767;
        rotlightX = 0, rotlightY = ly, rotlightZ = 0;
        rig.begin();
        parentobject = 2;
        currenttarget = 9;
        std::vector<uint8_t> shape = quad(kind, 1);
        draw(shape, 0, 0, 300);
        std::vector<int> out;
        for (int v = 0; v < 4; v++) out.push_back(vertexlight[v]);
        out.push_back(xtrans2_facecolor(1, 1)[0]);
        return out;
    };
    // Vertex (-60, -50, -40): normal (-60, -50, -40)/|.|; light along +y: n.y < 0 -> dark.
    std::vector<int> a = lights(0x40, 32767);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[4], 1);  // material number returned
    std::vector<int> b = lights(0xC0, 32767);
    EXPECT_EQ(b[0], 0);
    // Kind 0xC2 is read from the face kind byte: a count of 2 there is a line face, so
    // the negative light rule is pinned on the shared vertex light helper instead.
    std::vector<int> c = lights(0x40, -32767);
    EXPECT_GT(c[0], 0);
    EXPECT_LT(c[0], 32767);
}

TEST_F(DrawpolTest, LocalLightAtTheVertexSaturates)
{
    gouraudflag = 0x40;
    ScanRig rig(160, 100);
    rotworldeyeA1 = 32767, rotworldeyeB3 = 32767, rotworldeyeC2 = -32767;
    rotlightY = 32767;  // vertex lights 0 from the light vector
    localLightCnt = 1;
    localLights[0][0] = -60, localLights[0][1] = -50, localLights[0][2] = -40, localLights[0][3] = 1;
    rig.begin();
    parentobject = 2;
    currenttarget = 9;
    std::vector<uint8_t> shape = quad(0x40, 1);
    draw(shape, 0, 0, 300);
    EXPECT_EQ(vertexlight[0], 32767);
    // Vertex 2 at (60, -50, 40) is 120 + 0 + 10 = 130 away (rough distance) > 128 x 1.
    EXPECT_EQ(vertexlight[2], 0);
}

TEST_F(DrawpolTest, MarkingColourSets)
{
    drawpol_setmarkingcolors(1);
    EXPECT_EQ(markcoloroffset[14], -1);
    EXPECT_EQ(materialcolors[13][0], 144);
    EXPECT_EQ(materialcolors[13][15], 155);
    drawpol_setmarkingcolors(2);
    EXPECT_EQ(markcoloroffset[14], 1);
    EXPECT_EQ(materialcolors[13][3], 170);
    drawpol_setmarkingcolors(3);  // unknown: unchanged
    EXPECT_EQ(markcoloroffset[14], 1);
    drawpol_setmarkingcolors(0);
    EXPECT_EQ(markcoloroffset[14], 0);
    EXPECT_EQ(materialcolors[13][0], 156);
    // With set 1, material 14 draws from the ramp at 144.
    drawpol_setmarkingcolors(1);
    uint8_t c = lit_colour(0, 14, 20000);
    EXPECT_GE(c, 144);
    EXPECT_LE(c, 155);
    drawpol_setmarkingcolors(0);
}

// ---- Markings ----

TEST_F(DrawpolTest, MarkingDistanceSwitchDropsTheRemainingLayers)
{
    auto layers_open = [](int32_t distance) {
        ScanRig rig(160, 100);
        rotworldeyeA1 = 32767, rotworldeyeB3 = 32767, rotworldeyeC2 = -32767;
        rotlightY = -32767;
        drawmarkingsflag = 1;
        rig.begin();
        parentobject = 2;
        currenttarget = 9;
        VekSampleMarking m{0, {3, 21}, {}};
        m.layers.push_back({0, 4, {0, 8, 8, 1, 8, 8, 2, 8, 8, 3, 8, 8}});
        m.layers.push_back({distance, 4, {0, 4, 4, 1, 4, 4, 2, 4, 4, 3, 4, 4}});
        std::vector<uint8_t> shape =
            vekmodel_polygon(0x81, {{-60, -50, -40}, {60, -50, -40}, {60, -50, 40}, {-60, -50, 40}},
                             {{0, {0, 1, 2, 3}, 1, {0, -32767, 0}}}, {}, {m});
        uint16_t flats = flatobjnum;
        draw(shape, 0, 0, 300);
        EXPECT_EQ(flatobjnum, flats);  // restored
        EXPECT_EQ(nummarks, 1);
        int ids = 0;
        // Count the layer ids among the entered edges.
        for (int row = 0; row < XTRANS2_RUN_ROWS; row++)
            for (VekScanEdge* e = trace2_rowheaders[row]; e; e = e->next)
                if (e->objectid >= 240) ids |= 1 << (255 - e->objectid);
        rig.draw();
        EXPECT_TRUE(rig.frame_intact());
        return ids;
    };
    // The face's first vertex lies at eye z 300 - 25 = 275.
    EXPECT_EQ(layers_open(275), 3);
    EXPECT_EQ(layers_open(274), 1);
}

TEST_F(DrawpolTest, MarkingNeedsRoomForItsLayersAndRecord)
{
    ScanRig rig(160, 100);
    rotworldeyeA1 = 32767, rotworldeyeB3 = 32767, rotworldeyeC2 = -32767;
    rotlightY = -32767;
    drawmarkingsflag = 1;
    rig.begin();
    std::vector<uint8_t> shape = vekmodel_sample("marked");
    // One face of 4 edges x 4 bytes, 6 faces: record 536 + 12 + 48 = 596; then 2 layers
    // need 64 bytes before the end.
    newobjectdef = XTRANS2_OBJECT_AREA - 596 - 63;
    pose(0, 0x4000, 0);
    draw(shape, 0, 0, 300);
    EXPECT_EQ(newobjectdef, XTRANS2_OBJECT_AREA - 63);  // no marking record
    newobjectdef = XTRANS2_OBJECT_AREA - 596 - 64;
    draw(shape, 0, 0, 300);
    EXPECT_EQ(newobjectdef, XTRANS2_OBJECT_AREA - 64 + XTRANS2_MARKING_BYTES);
}

// ---- Shape check ----

TEST_F(DrawpolTest, BrokenShapesAreRefusedAndCounted)
{
    std::vector<uint8_t> cube = vekmodel_sample("cube");
    const uint32_t lists = 5 + 6 + 12 + 48 + 48 + 48;  // first face list
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    std::vector<Case> cases = {
        {"kind", [](std::vector<uint8_t>& s) { s[0] = 0x84; }},
        {"truncated", [](std::vector<uint8_t>& s) { s.resize(s.size() - 3); }},
        {"vertex index", [=](std::vector<uint8_t>& s) { s[lists + 1] = 8; }},
        {"edge index", [=](std::vector<uint8_t>& s) { s[lists + 2] = 12; }},
        {"closing vertex", [=](std::vector<uint8_t>& s) { s[lists + 9] = 200; }},
        {"face offset", [](std::vector<uint8_t>& s) { s[5 + 6 + 12 + 96 + 6] = 0xF0, s[5 + 6 + 12 + 96 + 7] = 0x7F; }},
        {"backref before first", [](std::vector<uint8_t>& s) { s[1] = 1, s[23] = 0x02, s[24] = 0x7F; }},
        {"too many vertices", [](std::vector<uint8_t>& s) { s[2] = 129; }},
        {"one-vertex face", [=](std::vector<uint8_t>& s) { s[lists] = 1; }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> s = cube;
        c.spoil(s);
        char why[96] = "";
        EXPECT_FALSE(drawpol_checkshape(s.data(), (uint32_t)s.size(), why, sizeof why)) << c.what;
        EXPECT_NE(why[0], 0) << c.what;
        uint32_t before = drawpol_badshapes;
        ScanRig rig(160, 100);
        pose(0, 0x4000, 0);
        rig.begin();
        draw(s, 0, 0, 300);
        EXPECT_EQ(drawpol_badshapes, before + 1) << c.what;
        EXPECT_EQ(objectnum, 1) << c.what;
    }
    char why[96];
    for (const std::string& name : vekmodel_names()) {
        std::vector<uint8_t> s = vekmodel_sample(name);
        if (s.empty()) continue;  // a species sample
        EXPECT_TRUE(drawpol_checkshape(s.data(), (uint32_t)s.size(), why, sizeof why)) << name << ": " << why;
    }
}

TEST_F(DrawpolTest, BackReferencesAreResolvedInPlaceOnce)
{
    std::vector<uint8_t> plain = vekmodel_sample("cube");
    std::vector<uint8_t> refs = plain;
    // Vertex 3 (100, 100, -100): y from vertex 2 (k = 1), z from vertex 0 (k = 3).
    const uint32_t v3 = 5 + 6 + 12 + 18;
    refs[1] = 1;
    refs[v3 + 2] = 0x02, refs[v3 + 3] = 0x7F;
    refs[v3 + 4] = 0x06, refs[v3 + 5] = 0x7F;
    uint64_t hashes[2];
    for (int i = 0; i < 2; i++) {
        ScanRig rig(160, 100);
        pose(0x2000, 0x3000, 0);
        rig.begin();
        parentobject = 3;
        draw(i ? refs : plain, 0, 0, 400);
        rig.draw();
        hashes[i] = window_hash(rig);
    }
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_EQ(refs, plain);
}


// ---- Placements at the limits ----

struct PlacementCase {
    const char* name;
    int32_t x, y, z;
    uint64_t hash;
};

class DrawpolPlacement : public DrawpolTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(DrawpolPlacement, StaysInsideThePictureAndStores)
{
    const PlacementCase& c = GetParam();
    ScanRig rig(160, 100);
    gouraudflag = 0x40;
    drawmarkingsflag = 1;
    pose(0x1800, 0x3800, 0x0400);
    rig.begin();
    parentobject = 3;
    std::vector<uint8_t> cube = vekmodel_sample("marked");
    draw(cube, c.x, c.y, c.z);
    // A shape with degenerate faces: collinear, repeated vertices, zero area.
    std::vector<uint8_t> bad = vekmodel_polygon(
        0x81, {{-50, 0, -50}, {0, 0, 0}, {50, 0, 50}, {20, 0, 20}, {-40, 0, 30}},
        {{0x80, {0, 1, 2}, 3, {0, -32767, 0}}, {0x80, {0, 1, 1, 0}, 5, {0, -32767, 0}},
         {0x80, {3, 3, 3}, 9, {0, -32767, 0}}, {0x80, {4, 0, 3}, 13, {0, -32767, 0}}});
    draw(bad, c.x / 2, c.y / 2, c.z);
    rig.draw();
    rig.png(std::string("drawpol_place_") + c.name);
    EXPECT_TRUE(rig.frame_intact());
    EXPECT_EQ(drawpol_badshapes, 0u);
    EXPECT_EQ(window_hash(rig), c.hash) << c.name << " 0x" << std::hex << window_hash(rig);
}

const PlacementCase kPlacements[] = {
    {"left", -170, 0, 300, 0xbc8dd6399a9518f1ull},
    {"right", 170, 0, 300, 0x9b049963ec12d1c5ull},
    {"top", 0, -130, 300, 0xccc7f0556aee2e8dull},
    {"bottom", 0, 130, 300, 0x5ceee73929607db9ull},
    {"inside", 0, 0, 10, 0xf2ab51435167b697ull},
    {"before_face", 0, 0, 52, 0x315c9a32fb2ae5a5ull},
    {"far_plus", INT32_MAX, INT32_MAX, INT32_MAX, 0x2bfb1795c68cc003ull},
    {"far_minus", INT32_MIN, INT32_MIN, INT32_MAX, 0x2bfb1795c68cc003ull},
    {"behind_huge", 0, 0, INT32_MIN, 0x2bfb1795c68cc003ull},
};

INSTANTIATE_TEST_SUITE_P(Limits, DrawpolPlacement, ::testing::ValuesIn(kPlacements));

}  // namespace

