// Complex objects: species shape access and its checks, levels of detail, the
// component order tree, object and component distance limits, the relative camera,
// highlight, hinged components, large-scale draw ids, markings of species 17, lightning
// billboards, placement at the window edges and at extreme positions, and whole sample
// objects pinned pixel for pixel in both picture modes and written as PNG.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/flight/modelmesh.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_sound_state.h"
#include "game/flight/vek_world.h"
#include "game/frontend/vek_frontend_globals.h"
#include "game/render/anim.h"
#include "game/render/draw.h"
#include "game/render/drawpol.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/rotscale.h"
#include "game/render/support/raster_rig.h"
#include "game/render/support/scan_rig.h"
#include "game/render/trace2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_model_samples.h"
#include "game/render/vek_model_view.h"
#include "game/render/vek_render_detail.h"
#include "game/render/xtrans2.h"
#include "ravik/xmem.h"
#include "game/render/vek_billboard_capture.h"

namespace {

uint16_t rd16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

class ComplexObjectTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override
    {
        for (RavikHandle h : handles_) xmemhdl_Free_Handle(h);
        handles_.clear();
        reset();
    }
    static void reset()
    {
        RenderRigReset();
        FlightWorld_Reset();
        xtrans2_reset();
        perspShift = 8, perspFactor = 256, halfPerspFactor = 128, yAspect = 59578;
        transfm2_screenyoffset = 0;
        fview_reset();
        drawpol_reset();
        draw_reset();
        gouraudflag = 0;
        drawmarkingsflag = 0;
        shipdetailvalue = 0;
        shipdetailpolycnt = 12;
        worldx = worldy = worldz = 0;
        objectsize = 0;
        localLightCnt = 0;
        thicknessMultiple = 1;
        parentobject = 0;
        color = 0;
        currenttarget = 0xFFFF;
        currenttargetcomp = 0xFFFF;
        bluetarget = 0xFFFF;
        bpflightflag = 0;
        numbitmaps = 0;
        VekBillboardCapture_BeginTick();
        memset(&camera, 0, sizeof camera);
        objecteyex = objecteyey = objecteyez = 0;
    }

    // The bytes behind the species' shape handle.
    void install(uint8_t species, const std::vector<uint8_t>& bytes)
    {
        RavikHandle h = xmemhdl_Data_To_Handle(bytes.data(), (uint32_t)bytes.size());
        ASSERT_GT(h, 0);
        handles_.push_back(h);
        species_table[species].shape_handle = (uint16_t)h;
    }

    // An object of the species at the world origin, level and heading along +y, with
    // the eye `eyez` in front of it looking along +y.
    static void place(uint16_t slot, uint8_t species, int32_t eyez, uint16_t heading = 0, uint16_t pitch = 0x4000,
                      uint16_t roll = 0)
    {
        VekObject& o = objects[slot];
        o.species = species;
        o.heading = heading, o.pitch = pitch, o.roll = roll;
        o.matrixdirty = 1;
        fview_newcalcview(0, 0x4000, 0, 0, 0, 0, nullptr);
        lightflag = 1;
        lightX = -12000, lightY = -18000, lightZ = 24000;
        fview_newcalcrotate(roll, pitch, heading, 0, &o);
        camera.eye[0] = o.pos[0], camera.eye[1] = (int32_t)((uint32_t)o.pos[1] - (uint32_t)eyez);
        camera.eye[2] = o.pos[2];
        objecteyex = 0, objecteyey = 0, objecteyez = eyez;
        worldx = 0, worldy = eyez, worldz = 0;
    }

    // (draw id, component) of every polygon object record of the frame, by object id.
    static std::vector<std::pair<uint16_t, uint16_t>> records()
    {
        std::vector<std::pair<uint16_t, uint16_t>> out;
        for (uint16_t id = 1; id < objectnum; id++) {
            const uint8_t* r = xtransdataptr + objectptrs[id];
            out.push_back({rd16(r + 12), rd16(r + 14)});
        }
        return out;
    }

    static std::vector<uint16_t> order()
    {
        return std::vector<uint16_t>(comp, comp + numberofcomp);
    }

private:
    std::vector<RavikHandle> handles_;
};

// A polygon shape of one quad facing the model's tail (+y), which an eye placed as
// place() does looks at.
std::vector<uint8_t> plate(uint8_t colour = 1, int16_t half = 40, uint8_t kind = 0x81)
{
    return vekmodel_polygon(kind, {{(int16_t)-half, 20, (int16_t)-half}, {half, 20, (int16_t)-half},
                                   {half, 20, half}, {(int16_t)-half, 20, half}},
                            {{0, {0, 1, 2, 3}, colour, {0, 32767, 0}}});
}

// A polygon shape with `faces` faces (only its face count matters).
std::vector<uint8_t> faces(int faces)
{
    std::vector<VekSampleFace> f;
    for (int i = 0; i < faces; i++) f.push_back({0, {0, 1, 2}, 1, {0, -32767, 0}});
    return vekmodel_polygon(0x81, {{-10, -10, 0}, {10, -10, 0}, {0, -10, 10}}, f);
}

std::vector<uint8_t> line_shape()
{
    return vekmodel_wire(0x41, {{-10, 0, 0}, {10, 0, 0}}, {{1, 0, 1, 9}});
}

VekSampleTreeNode leaf(int c) { return {{0, 0, 0}, {0, 0, 0}, -1, c}; }

// A tree visiting the components in the given order (sequence nodes of zero normal).
VekSampleTree chain(const std::vector<int>& order, int32_t distance = 0)
{
    VekSampleTree t{distance, {}};
    size_t n = order.size();
    for (size_t i = 0; i + 1 < n; i++) {
        t.nodes.push_back({{0, 0, 0}, {0, 0, 0}, (int)(2 * i + 1), (int)(2 * i + 2)});
        t.nodes.push_back(leaf(order[i]));
    }
    t.nodes.push_back(leaf(order[n - 1]));
    return t;
}

VekSampleComponent component(std::vector<uint8_t> shape, uint16_t kind = 1)
{
    VekSampleComponent c;
    c.kind = kind;
    c.levels = {{0x7FFFFFFF, std::move(shape)}};
    return c;
}

VekSampleShip plain_ship(int components)
{
    VekSampleShip s;
    std::vector<int> all;
    for (int c = 0; c < components; c++) {
        s.components.push_back(component(plate((uint8_t)(1 + c % 40))));
        all.push_back(c);
    }
    s.trees = {chain(all)};
    return s;
}

// ---- Shape access ----

TEST_F(ComplexObjectTest, LockReturnsSixTimesTheTreeEntriesAndKeepsPointersOnFailure)
{
    VekSampleShip s = plain_ship(2);
    s.trees.push_back(chain({1, 0}, 500));
    s.trees.push_back(chain({0}, 200));
    install(5, vekmodel_ship(s));
    EXPECT_EQ(draw_Lockshipfileptrs(5), 18u);
    uint8_t* mem = shipimageptr;
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(objectblockptr, mem + 2);
    EXPECT_EQ(componentblockptr, mem + 34 + 18);
    EXPECT_EQ(objectblockptr[28], 2);  // the component count other modules read
    // No handle, a handle to nothing, a species beyond the table: 0, pointers kept.
    species_table[6].shape_handle = 0;
    species_table[7].shape_handle = 32000;
    for (uint8_t sp : {6, 7, 200}) {
        EXPECT_EQ(draw_Lockshipfileptrs(sp), 0u) << (int)sp;
        EXPECT_EQ(shipimageptr, mem);
        EXPECT_EQ(objectblockptr, mem + 2);
    }
}

TEST_F(ComplexObjectTest, HeaderThatDoesNotFitItsMemoryIsNotLocked)
{
    std::vector<uint8_t> bytes = vekmodel_ship(plain_ship(2));
    // Exactly the header, the tree table and the blocks: locks (the rest is checked when
    // read); one byte less: refused and counted.
    uint32_t header = 34 + 6 + 2 * 64;
    install(8, std::vector<uint8_t>(bytes.begin(), bytes.begin() + header));
    EXPECT_EQ(draw_Lockshipfileptrs(8), 6u);
    install(9, std::vector<uint8_t>(bytes.begin(), bytes.begin() + header - 1));
    uint32_t bad = draw_badshapes;
    EXPECT_EQ(draw_Lockshipfileptrs(9), 0u);
    EXPECT_EQ(draw_badshapes, bad + 1);
    install(10, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 33));
    EXPECT_EQ(draw_Lockshipfileptrs(10), 0u);
}

TEST_F(ComplexObjectTest, ComponentPointerAndItsBounds)
{
    install(5, vekmodel_ship(plain_ship(3)));
    ASSERT_EQ(draw_Lockshipfileptrs(5), 6u);
    uint8_t* mem = shipimageptr;
    uint8_t* table = draw_getcomponentptr(mem, 2);
    uint8_t* block = mem + 34 + 6 + 128;
    EXPECT_EQ(componentblockptr, block);
    EXPECT_EQ(table, block + rd16(block + 44));
    EXPECT_EQ(draw_getcomponentptr(mem, 3), nullptr);
    EXPECT_EQ(draw_getcomponentptr(mem, -1), nullptr);
    EXPECT_EQ(componentblockptr, block);
    block[44] = 0xF0, block[45] = 0xFF;  // detail table far past the shape
    EXPECT_EQ(draw_getcomponentptr(mem, 2), nullptr);
}

// ---- Levels of detail ----

class ComplexObjectDetail : public ComplexObjectTest {
protected:
    void SetUp() override
    {
        ComplexObjectTest::SetUp();
        VekSampleShip s;
        VekSampleComponent c;
        c.levels = {{1000, faces(12)}, {3000, line_shape()}, {5000, faces(14)}, {0x7FFFFFFF, faces(20)}};
        VekSampleComponent g = c;
        g.group = 3;
        g.centre[2] = 2000;
        g.group_centre[2] = 4000;
        c.centre[2] = 2000;
        s.components = {c, g};
        s.trees = {chain({0, 1})};
        install(5, vekmodel_ship(s));
        ASSERT_EQ(draw_Lockshipfileptrs(5), 6u);
        table_ = draw_getcomponentptr(shipimageptr, 0);
        ASSERT_NE(table_, nullptr);
        for (int i = 0; i < 4; i++) level_[i] = table_ + 6 * i + rd16(table_ + 6 * i + 4);
    }
    int level(const uint8_t* shape) const
    {
        for (int i = 0; i < 4; i++)
            if (shape == level_[i]) return i;
        return -1;
    }
    uint8_t* table_ = nullptr;
    uint8_t* level_[4] = {};
};

TEST_F(ComplexObjectDetail, LevelByDistanceInEachDetailMode)
{
    struct Case {
        int16_t mode, budget;
        int32_t d;
        int level;
    } cases[] = {
        // Normal: the first entry whose distance is not below d.
        {0, 12, -5, 0}, {0, 12, 1000, 0}, {0, 12, 1001, 1}, {0, 12, 3000, 1}, {0, 12, 3001, 2},
        {0, 12, 5001, 3}, {0, 12, 0x7FFFFFFF, 3},
        // High: d halved, so a level switches at twice its distance.
        {-1, 12, 2000, 0}, {-1, 12, 2001, 0}, {-1, 12, 2002, 1}, {-1, 12, 10002, 3},
        // Low: a line level or one over the budget gives way to the next; the last stays.
        {1, 12, 1000, 0}, {1, 11, 1000, 1}, {1, 12, 2000, 2}, {1, 13, 4000, 3}, {1, 14, 4000, 2},
        {1, 1, 6000, 3},
    };
    for (const Case& c : cases) {
        shipdetailvalue = c.mode, shipdetailpolycnt = c.budget;
        EXPECT_EQ(level(draw_getdetailptr(table_, c.d)), c.level) << c.mode << " " << c.budget << " " << c.d;
    }
}

TEST_F(ComplexObjectDetail, ComponentDistanceAddsTheCentreDepth)
{
    // Depth column (0, 0, 32767): centre z 2000 adds 2000 * 32767 >> 16 = 999.
    rotworldeyeA3 = 0, rotworldeyeB3 = 0, rotworldeyeC3 = 32767;
    const uint8_t* block = shipimageptr + 34 + 6;
    EXPECT_EQ(level(draw_getcompdetailptr(block, 1)), 0);
    EXPECT_EQ(level(draw_getcompdetailptr(block, 2)), 1);
    // The grouped component uses its group centre (z 4000: 1999) and a budget of 4.
    const uint8_t* grouped = block + 64;
    const uint8_t* gtable = grouped + rd16(grouped + 44);
    auto glevel = [&](const uint8_t* p) {
        for (int i = 0; i < 4; i++)
            if (p == gtable + 6 * i + rd16(gtable + 6 * i + 4)) return i;
        return -1;
    };
    EXPECT_EQ(glevel(draw_getcompdetailptr(grouped, -999)), 0);
    EXPECT_EQ(glevel(draw_getcompdetailptr(grouped, -998)), 1);
    shipdetailvalue = 1, shipdetailpolycnt = 16;
    EXPECT_EQ(glevel(draw_getcompdetailptr(grouped, -999)), 1);  // 12 faces over 4
    EXPECT_EQ(level(draw_getcompdetailptr(block, 1)), 0);         // 12 within 16
}

TEST_F(ComplexObjectDetail, CentreDepthIsClamped)
{
    uint8_t* block = shipimageptr + 34 + 6;
    block[20] = 0xFF, block[21] = 0x7F;  // centre z 32767
    rotworldeyeA3 = rotworldeyeB3 = 0, rotworldeyeC3 = 32767;  // 0x3FFF0001 >> 16
    EXPECT_EQ(level(draw_getcompdetailptr(block, 1000 - 0x3FFF)), 0);
    EXPECT_EQ(level(draw_getcompdetailptr(block, 1001 - 0x3FFF)), 1);
    block[16] = 0xFF, block[17] = 0x7F, block[18] = 0xFF, block[19] = 0x7F;
    rotworldeyeA3 = rotworldeyeB3 = 32767;  // sum above 0x3FFFFFFF: 0x3FFF
    EXPECT_EQ(level(draw_getcompdetailptr(block, 1000 - 0x3FFF)), 0);
    EXPECT_EQ(level(draw_getcompdetailptr(block, 1001 - 0x3FFF)), 1);
    block[20] = 0x00, block[21] = 0x80;  // z -32768 alone: -0x3FFF8000 >> 16 is -0x4000
    rotworldeyeA3 = rotworldeyeB3 = 0;
    EXPECT_EQ(level(draw_getcompdetailptr(block, 1000 + 0x3FFF)), 0);
    EXPECT_EQ(level(draw_getcompdetailptr(block, 1001 + 0x3FFF)), 1);
    rotworldeyeA3 = rotworldeyeB3 = 32767;  // -0x40000000 or less: -0x3FFF
    block[16] = 0x00, block[17] = 0x80, block[18] = 0x00, block[19] = 0x80;
    EXPECT_EQ(level(draw_getcompdetailptr(block, 1000 + 0x3FFF)), 0);
    EXPECT_EQ(level(draw_getcompdetailptr(block, 1001 + 0x3FFF)), 1);
}

TEST_F(ComplexObjectDetail, TableWithoutItsLastEntryInsideTheShapeGivesNothing)
{
    // Point the table at the last six bytes of the shape: its entry says distance 0
    // (not 0x7FFFFFFF) and the next entry would lie past the end.
    uint8_t* block = shipimageptr + 34 + 6;
    uint32_t at = draw_shipsize() - 6;
    uint32_t off = at - (uint32_t)(block - shipimageptr);
    block[44] = (uint8_t)off, block[45] = (uint8_t)(off >> 8);
    memset(shipimageptr + at, 0, 6);
    EXPECT_EQ(draw_getcompdetailptr(block, 100), nullptr);
}

// ---- The order tree ----

class ComplexObjectTree : public ComplexObjectTest {
protected:
    void build(const VekSampleTree& tree, std::vector<VekSampleComponent> comps = {})
    {
        VekSampleShip s;
        if (comps.empty())
            for (int c = 0; c < 3; c++) comps.push_back(component(plate()));
        s.components = comps;
        s.trees = {tree};
        install(5, vekmodel_ship(s));
        ASSERT_EQ(draw_Lockshipfileptrs(5), 6u);
        root_ = shipimageptr + 34 + rd16(shipimageptr + 34) + 2;
    }
    std::vector<uint16_t> walk()
    {
        numberofcomp = 0;
        draw_gettreeorder(root_);
        return order();
    }
    const uint8_t* root_ = nullptr;
};

TEST_F(ComplexObjectTree, PlaneSideChoosesTheFirstSubtree)
{
    // Plane z = 10 (tree units), normal up: first subtree component 1, second 0.
    build({0, {{{0, 0, 32767}, {0, 0, 10}, 1, 2}, leaf(1), leaf(0)}});
    struct Case {
        int16_t z, shift;
        std::vector<uint16_t> order;
    } cases[] = {
        {11, 0, {1, 0}}, {10, 0, {1, 0}}, {9, 0, {0, 1}},     // on the plane: first subtree first
        {5, 1, {1, 0}},  {4, 1, {0, 1}},                      // plane point shifted right by 1
        {21, -1, {1, 0}}, {20, -1, {1, 0}}, {19, -1, {0, 1}}, // camera shifted right by 1
        {-32000, 0, {0, 1}}, {32767, 40, {1, 0}},
    };
    for (const Case& c : cases) {
        relativex = 0, relativey = 0, relativez = c.z, relativeshift = c.shift;
        EXPECT_EQ(walk(), c.order) << c.z << " " << c.shift;
    }
}

TEST_F(ComplexObjectTree, DifferenceIsKeptToSixteenBits)
{
    // Camera 32767, plane point -10: the difference 32777 wraps to -32759 in 16 bits.
    build({0, {{{32767, 0, 0}, {-10, 0, 0}, 1, 2}, leaf(1), leaf(0)}});
    relativex = 32767, relativey = relativez = 0, relativeshift = 0;
    EXPECT_EQ(walk(), (std::vector<uint16_t>{0, 1}));
    relativex = 32757;
    EXPECT_EQ(walk(), (std::vector<uint16_t>{1, 0}));
}

TEST_F(ComplexObjectTree, LeafDistanceLimitsAndDetailModes)
{
    std::vector<VekSampleComponent> comps(3, component(plate()));
    comps[0].max_distance = 1000;
    comps[1].max_distance = 1000;
    comps[1].group = 2;
    comps[1].group_centre[2] = 2000;  // adds 999 with the depth column below
    comps[2].group = 2;
    comps[2].levels = {{500, plate()}, {0x7FFFFFFF, plate()}};
    build(chain({0, 1, 2}), comps);
    rotworldeyeC3 = 32767;
    relativeshift = 0;
    struct Case {
        int16_t mode;
        int32_t eyez;
        std::vector<uint16_t> order;
    } cases[] = {
        {0, 1, {0, 1, 2}},       // grouped: 1 + 999 = 1000, drawn at exactly its maximum
        {0, 2, {0, 2}},          // 1001: past it
        {0, 1000, {0, 2}},       // component 0 exactly at its maximum
        {0, 1001, {2}},
        {-1, 1002, {0, 1, 2}},   // high detail halves the depth: (1002 + 999) >> 1 = 1000
        {-1, 1003, {0, 2}},      // (1003 + 999) >> 1 = 1001
        {-1, 2001, {0, 2}},      // 2001 >> 1 = 1000
        {-1, 2002, {2}},
        {1, 1, {0, 2}},          // low detail leaves out the grouped single-level component
    };
    for (const Case& c : cases) {
        shipdetailvalue = c.mode;
        objecteyez = c.eyez;
        EXPECT_EQ(walk(), c.order) << c.mode << " " << c.eyez;
    }
}

TEST_F(ComplexObjectTree, BrokenTreesAreCountedAndEndTheWalk)
{
    // A node whose second subtree is itself: the walk stops after 256 visits.
    build({0, {{{0, 0, 0}, {0, 0, 0}, 1, 0}, leaf(0)}});
    uint32_t bad = draw_badshapes;
    std::vector<uint16_t> got = walk();
    EXPECT_EQ(got.size(), (size_t)DRAW_MAX_COMPONENTS);
    EXPECT_EQ(draw_badshapes, bad + 1);
    // A leaf naming a component the shape does not have.
    build({0, {leaf(7)}});
    bad = draw_badshapes;
    EXPECT_TRUE(walk().empty());
    EXPECT_EQ(draw_badshapes, bad + 1);
}

TEST_F(ComplexObjectTree, ComponentsPastFortyEightAreDropped)
{
    std::vector<int> all;
    std::vector<VekSampleComponent> comps;
    for (int c = 0; c < 60; c++) comps.push_back(component(plate())), all.push_back(c);
    build(chain(all), comps);
    std::vector<uint16_t> got = walk();
    ASSERT_EQ(got.size(), 48u);
    EXPECT_EQ(got[47], 47);
    EXPECT_EQ(draw_badshapes, 0u);
}

// ---- Whole objects ----

TEST_F(ComplexObjectTest, ObjectAtItsMaximumDistanceIsNotDrawn)
{
    VekSampleShip s = plain_ship(1);
    s.max_distance = 400;
    install(5, vekmodel_ship(s));
    ScanRig rig(160, 100);
    for (int32_t eyez : {400, 399}) {
        rig.begin();
        place(3, 5, eyez);
        draw_drawcomplexobject(3);
        EXPECT_EQ(objectnum, eyez == 400 ? 1 : 2) << eyez;
    }
}

TEST_F(ComplexObjectTest, ShapeThatDoesNotLockIsNotDrawnWithThePreviousOne)
{
    install(5, vekmodel_ship(plain_ship(1)));
    ScanRig rig(160, 100);
    rig.begin();
    place(3, 5, 300);
    draw_drawcomplexobject(3);
    ASSERT_EQ(objectnum, 2);
    uint8_t* before = shipimageptr;
    objects[4].species = 6;  // no shape handle
    draw_drawcomplexobject(4);
    EXPECT_EQ(objectnum, 2);
    EXPECT_EQ(shipimageptr, before);
    draw_drawcomplexobject(0x3800 + 70);  // a static index past 63: species 0
    EXPECT_EQ(objectnum, 2);
}

TEST_F(ComplexObjectTest, TreeEntryByDistanceAndRelativeCamera)
{
    VekSampleShip s = plain_ship(2);
    s.trees = {chain({1, 0}, 600), chain({0, 1}, 0)};
    install(5, vekmodel_ship(s));
    ScanRig rig(160, 100);
    struct Case {
        int32_t eyez;
        std::vector<std::pair<uint16_t, uint16_t>> drawn;
    } cases[] = {{600, {{3, 0}, {3, 1}}}, {601, {{3, 1}, {3, 0}}}};
    for (const Case& c : cases) {
        rig.begin();
        place(3, 5, c.eyez);
        draw_drawcomplexobject(3);
        EXPECT_EQ(records(), c.drawn) << c.eyez;
    }
    // Camera (1000, -3000, 500) from the object: delta (2000, -6000, 1000); the high
    // half of -6000 is -1, doubled 2, zero after 2 shifts. Right axis x, forward +y
    // (the model's tail is +y), up z.
    rig.begin();
    place(3, 5, 300);
    camera.eye[0] = 1000, camera.eye[1] = -3000, camera.eye[2] = 500;
    draw_drawcomplexobject(3);
    ASSERT_EQ(craftS2, 0);
    ASSERT_EQ(craftS3, 0);
    EXPECT_EQ(relativex, (500 * craftS1) >> 15);
    EXPECT_EQ(relativey, -((-1500 * craftf2 + 500 * craftf1 + 250 * craftf3) >> 15));
    EXPECT_EQ(relativez, (250 * craftU3 + 500 * craftU1 - 1500 * craftU2) >> 15);
    EXPECT_EQ(relativeshift, 1);
    // Delta x 140000: high half 2, doubled 4, zero after 3 shifts.
    camera.eye[0] = 70000;
    draw_drawcomplexobject(3);
    EXPECT_EQ(relativeshift, 2);
    EXPECT_EQ(relativex, (17500 * craftS1 - 750 * craftS2 + 62 * craftS3) >> 15);
    // Extreme positions: the difference wraps in 32 bits.
    objects[3].pos[0] = INT32_MIN;
    camera.eye[0] = INT32_MAX;  // 2 * 0xFFFFFFFF wraps to -2
    draw_drawcomplexobject(3);
    EXPECT_EQ(relativeshift, 1);
    EXPECT_EQ(relativex, -1);
    objects[3].pos[0] = 0;
    camera.eye[0] = 0x40000000;  // delta 0x80000000: high half -32768, 17 shifts
    draw_drawcomplexobject(3);
    EXPECT_EQ(relativeshift, 16);
    EXPECT_EQ(relativex, (-16384 * craftS1) >> 15);
}

TEST_F(ComplexObjectTest, LargeScaleShapesDrawUnderTheLargeId)
{
    VekSampleShip s = plain_ship(2);
    s.scale = 2;
    install(5, vekmodel_ship(s));
    ScanRig rig(160, 100);
    rig.begin();
    place(3, 5, 400);
    draw_drawcomplexobject(3);
    EXPECT_EQ(records(), (std::vector<std::pair<uint16_t, uint16_t>>{{0x7003, 0}, {0x7003, 1}}));
    EXPECT_EQ(relativeshift, 2 - 2 - 1);
    // In a training mission the current target moves with it while drawing only.
    mission.training = 1;
    currenttarget = 3;
    rig.begin();
    draw_drawcomplexobject(3);
    EXPECT_EQ(currenttarget, 3);
}

// ---- Highlight ----

TEST_F(ComplexObjectTest, HighlightFollowsTheTargetedComponentKindAndGroup)
{
    // Components: (kind, group) = (1,0) (1,1) (1,1) (2,1) (2,2) (2,2) (1,2) (2,1).
    const uint16_t kinds[8] = {1, 1, 1, 2, 2, 2, 1, 2}, groups[8] = {0, 1, 1, 1, 2, 2, 2, 1};
    VekSampleShip s;
    std::vector<int> all;
    for (int c = 0; c < 8; c++) {
        VekSampleComponent k = component(plate(1), kinds[c]);
        k.group = groups[c];
        s.components.push_back(k);
        all.push_back(c);
    }
    s.trees = {chain(all)};
    install(5, vekmodel_ship(s));
    // Each ramp's entries hold its ramp number, so a face colour names its ramp (the
    // ramps are put back at the end).
    uint8_t ramps[XTRANS2_RAMP_ROWS][16];
    memcpy(ramps, materialcolors, sizeof ramps);
    for (int r = 0; r < XTRANS2_RAMP_ROWS; r++) memset(materialcolors[r], r + 1, 16);
    ScanRig rig(160, 100);
    struct Case {
        uint16_t target_comp, blue;
        const char* ramps;  // per component: a = 24 (none), b = 40 (object), c = 43 (component)
    } cases[] = {
        {1, 0xFFFF, "accaaaaa"}, {3, 0xFFFF, "aaacaaaa"}, {4, 0xFFFF, "aaaaccaa"}, {0, 0xFFFF, "caaaaaaa"},
        {99, 0xFFFF, "aaaaaaaa"}, {1, 40, "bbbbbbbb"},
    };
    for (const Case& c : cases) {
        rig.begin();
        place(40, 5, 400);
        currenttarget = 40;
        currenttargetcomp = c.target_comp;
        bluetarget = c.blue;
        draw_drawcomplexobject(40);
        ASSERT_EQ(objectnum, 9);
        std::string got;
        for (uint16_t id = 1; id < 9; id++) {
            uint8_t colour = *xtrans2_facecolor(id, 1);
            got += colour == 24 ? 'a' : colour == 40 ? 'b' : colour == 43 ? 'c' : '?';
        }
        EXPECT_EQ(got, c.ramps) << c.target_comp;
        EXPECT_EQ(currenttarget, 40);
    }
    memcpy(materialcolors, ramps, sizeof ramps);
}

// ---- Craft components ----

TEST_F(ComplexObjectTest, BlownOffComponentsAreSkippedAndHingesTurnAndRestore)
{
    VekSampleShip s = plain_ship(3);
    // Component 2 is longer than wide, so a quarter turn about the depth axis shows.
    s.components[2] = component(vekmodel_polygon(
        0x81, {{-60, 20, -20}, {60, 20, -20}, {60, 20, 20}, {-60, 20, 20}}, {{0, {0, 1, 2, 3}, 3, {0, 32767, 0}}}));
    s.components[1].hinged = true;
    s.components[1].axis[1] = 32767;
    s.components[1].pivot[0] = 80;
    install(5, vekmodel_ship(s));
    ScanRig rig(160, 100);
    rig.begin();
    place(2, 5, 400);
    crafts[2].component_state[0] = 4;  // blown off
    draw_drawcomplexobject(2);
    EXPECT_EQ(records(), (std::vector<std::pair<uint16_t, uint16_t>>{{2, 1}, {2, 2}}));
    // The picture of one component alone (the others blown off) at an angle byte.
    auto alone = [&](int c, uint8_t angle) {
        ScanRig r(160, 100);
        r.begin();
        for (int i = 0; i < 3; i++) crafts[2].component_state[i] = i == c ? 0 : 4;
        crafts[2].component_angle[c] = angle;
        draw_drawcomplexobject(2);
        r.draw();
        return r.rows();
    };
    // The hinged component turns; component 2 has no hinge record and stays put
    // outside training.
    EXPECT_NE(alone(1, 64), alone(1, 0));
    EXPECT_EQ(alone(2, 64), alone(2, 0));
    // Matrices, light and eye position come back bit for bit.
    int32_t keep[12] = {rotworldeyeA1, rotworldeyeA2, rotworldeyeA3, rotworldeyeB1, rotworldeyeB2, rotworldeyeB3,
                        rotworldeyeC1, rotworldeyeC2, rotworldeyeC3, rotlightX, rotlightY, objecteyez};
    alone(1, 64);
    int32_t after[12] = {rotworldeyeA1, rotworldeyeA2, rotworldeyeA3, rotworldeyeB1, rotworldeyeB2, rotworldeyeB3,
                         rotworldeyeC1, rotworldeyeC2, rotworldeyeC3, rotlightX, rotlightY, objecteyez};
    EXPECT_EQ(memcmp(keep, after, sizeof keep), 0);
    // In training every turned component turns about the model y axis through its
    // centre.
    mission.training = 1;
    EXPECT_NE(alone(2, 64), alone(2, 0));
}

TEST_F(ComplexObjectTest, MarkingsOfSpecies17FollowTheSuppressionByte)
{
    VekSampleMarking m{0, {3}, {}};
    m.layers.push_back({0, 3, {0, 4, 4, 1, 4, 4, 2, 4, 4}});
    std::vector<uint8_t> marked =
        vekmodel_polygon(0x81, {{-40, 20, -40}, {40, 20, -40}, {40, 20, 40}, {-40, 20, 40}},
                         {{0, {0, 1, 2, 3}, 1, {0, 32767, 0}}}, {}, {m});
    VekSampleShip s;
    s.components = {component(marked, 2), component(marked, 1)};
    s.trees = {chain({0, 1})};
    std::vector<uint8_t> bytes = vekmodel_ship(s);
    install(17, bytes);
    install(18, bytes);
    ScanRig rig(160, 100);
    struct Case {
        uint8_t species;
        uint16_t slot;
        uint8_t suppress;
        int marks;
    } cases[] = {{17, 3, 0, 2}, {17, 3, 1, 1}, {17, 50, 0, 2}, {17, 50, 1, 1}, {18, 3, 1, 2}};
    for (const Case& c : cases) {
        rig.begin();
        place(c.slot, c.species, 400);
        objects[c.slot].spare_57 = c.suppress;
        drawmarkingsflag = 1;
        draw_drawcomplexobject(c.slot);
        EXPECT_EQ(nummarks, c.marks) << (int)c.species << " " << c.slot << " " << (int)c.suppress;
        EXPECT_EQ(drawmarkingsflag, 1);
        objects[c.slot].species = 0;
    }
}

TEST_F(ComplexObjectTest, MarkingColoursFollowTheObjectAndAreResetAfter)
{
    install(5, vekmodel_ship(plain_ship(1)));
    ScanRig rig(160, 100);
    rig.begin();
    place(3, 5, 400);
    objects[3].model_variant = 1;
    draw_drawcomplexobject(3);
    EXPECT_EQ(markcoloroffset[14], 0);
    EXPECT_EQ(materialcolors[13][0], 156);
}

// ---- Lightning ----

class ComplexObjectLightning : public ComplexObjectTest {
protected:
    void SetUp() override
    {
        ComplexObjectTest::SetUp();
        VekSampleShip s = plain_ship(1);
        s.components.push_back(component(plate(), 3));
        s.components.push_back(component(plate(), 3));
        s.trees = {chain({0, 1, 2})};
        install(5, vekmodel_ship(s));
        species_table[135].size = 300;
        species_table[136].size = 500;
    }
    // Lightning billboards of one frame of craft 2 in the given state.
    std::vector<VekBitmapDrawItem> frame(uint8_t state, uint16_t roll = 0)
    {
        ScanRig rig(160, 100);
        rig.begin();
        numbitmaps = 0;
        VekBillboardCapture_BeginTick();
        place(2, 5, 1000, 0, 0x4000, roll);
        crafts[2].component_state[3] = state;  // the byte after the three components
        draw_drawcomplexobject(2);
        return std::vector<VekBitmapDrawItem>(drawitems, drawitems + numbitmaps);
    }
};

TEST_F(ComplexObjectLightning, StatesAndTheirBitmaps)
{
    struct Case {
        uint8_t state;
        uint16_t code;  // 0: nothing
    } cases[] = {{0, 0}, {1, 0}, {2, 0xC380}, {11, 0xC389}, {12, 0xC400}, {13, 0xC400},
                 {14, 0xC401}, {23, 0xC405}, {24, 0}, {25, 0}, {255, 0}};
    for (const Case& c : cases) {
        std::vector<VekBitmapDrawItem> items = frame(c.state);
        if (!c.code) {
            EXPECT_TRUE(items.empty()) << (int)c.state;
            continue;
        }
        ASSERT_EQ(items.size(), 2u) << (int)c.state;
        EXPECT_EQ(items[0].code, c.code);
        EXPECT_EQ(items[0].owner, 2);
        EXPECT_EQ(items[0].scale, 256);
        EXPECT_EQ((int32_t)items[0].z, 1000);
        EXPECT_EQ(items[0].x, transfm2_getscreenx(0, 1000));
        EXPECT_EQ(items[0].y, (pixelsdeep & ~1) - transfm2_getscreeny(0, 1000));
        // One lightning entry per craft slot: the craft's last bolt.
        const VekLightningCapture* cap = VekBillboardCapture_LightningSlot(2);
        ASSERT_NE(cap, nullptr);
        uint16_t size = c.code < 0xC400 ? 300 : 500;
        EXPECT_EQ(cap->active, 1);
        EXPECT_EQ(cap->species, (c.code >> 7) & 0xFF);
        EXPECT_EQ(cap->frame, c.code & 0x7F);
        EXPECT_EQ(cap->size, size);
        EXPECT_EQ(cap->scale, rotscale_calcscale(1000, size, 256));
        EXPECT_EQ(cap->angle, items[1].angle);
        EXPECT_EQ(VekBillboardCapture_LightningSlot(1)->active, 0);
    }
}

TEST_F(ComplexObjectLightning, AngleFromTheMatrixPlusTheRollPerComponent)
{
    std::vector<VekBitmapDrawItem> items = frame(2, 0x1000);
    ASSERT_EQ(items.size(), 2u);
    int32_t a3 = rotworldeyeA3 < 0 ? -rotworldeyeA3 : rotworldeyeA3;
    int32_t b3 = rotworldeyeB3 < 0 ? -rotworldeyeB3 : rotworldeyeB3;
    int32_t p = a3 < b3 ? rotworldeyeA1 : rotworldeyeB1, q = a3 < b3 ? rotworldeyeA2 : rotworldeyeB2;
    uint16_t base = p >= 0 ? (uint16_t)(0u - trig2_arctan(q, p)) : trig2_arctan(q, -p);
    EXPECT_EQ((uint16_t)items[0].angle, (uint16_t)(base + 0x1000));
    EXPECT_EQ((uint16_t)items[1].angle, (uint16_t)(base + 0x2000));
    // A blown-off anchor adds nothing and does not advance the angle.
    crafts[2].component_state[1] = 2;
    items = frame(2, 0x1000);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ((uint16_t)items[0].angle, (uint16_t)(base + 0x1000));
}

TEST_F(ComplexObjectLightning, NonCraftAndOffScreenObjectsAddNothing)
{
    ScanRig rig(160, 100);
    rig.begin();
    place(40, 5, 1000);
    draw_drawcomplexobject(40);
    EXPECT_EQ(numbitmaps, 0);
    // An eye position projecting past -65536..65535.
    frame(2);
    ASSERT_EQ(numbitmaps, 2);
    numbitmaps = 0;
    rig.begin();
    place(2, 5, 1000);
    objecteyex = 300000;
    objecteyez = 1;
    crafts[2].component_state[3] = 2;
    draw_drawcomplexobject(2);
    EXPECT_EQ(numbitmaps, 0);
}

TEST_F(ComplexObjectLightning, Vek98VariantAddsLightningPerMeshWithoutDrawing)
{
    // Species 9's model: meshes of kinds 1, 3, 3; the lightning state follows the three
    // mesh bytes.
    int32_t keep[MODELMESH_CACHE_ROW];
    memcpy(keep, g_object_type_mesh_cache[9], sizeof keep);
    g_object_type_mesh_cache[9][0] = 3;
    g_object_type_mesh_cache[9][1] = 1, g_object_type_mesh_cache[9][2] = 3, g_object_type_mesh_cache[9][3] = 3;
    ScanRig rig(160, 100);
    rig.begin();
    place(2, 9, 1000);
    crafts[2].component_state[3] = 12;
    numbitmaps = 0;
    draw_drawcomplexobject_vek98(2);
    EXPECT_EQ(objectnum, 1);  // nothing drawn
    ASSERT_EQ(numbitmaps, 2);
    EXPECT_EQ(drawitems[0].code, 0xC400);
    EXPECT_EQ(drawitems[1].code, 0xC400);
    crafts[2].component_state[2] = 4;  // a blown-off mesh adds nothing
    numbitmaps = 0;
    draw_drawcomplexobject_vek98(2);
    EXPECT_EQ(numbitmaps, 1);
    place(40, 9, 1000);  // no craft record: state 0
    numbitmaps = 0;
    draw_drawcomplexobject_vek98(40);
    EXPECT_EQ(numbitmaps, 0);
    memcpy(g_object_type_mesh_cache[9], keep, sizeof keep);
}

TEST_F(ComplexObjectTest, StaticObjectsDrawUnderTheirHandle)
{
    install(5, vekmodel_ship(plain_ship(1)));
    ScanRig rig(160, 100);
    rig.begin();
    staticobjects[7].species = 5;
    staticobjects[7].pos[1] = 2;  // 512 world units
    fview_newcalcview(0, 0x4000, 0, 0, 0, 0, nullptr);
    fview_newcalcrotate(0, 0x4000, 0, 0, nullptr);
    objecteyez = 400;
    camera.eye[1] = 512 - 400;
    draw_drawcomplexobject(0x3800 + 7);
    EXPECT_EQ(records(), (std::vector<std::pair<uint16_t, uint16_t>>{{0x3807, 0}}));
    EXPECT_EQ(relativey, 200);  // delta 2 * -400 has the high half -1: shifted twice
}

// ---- Placement: window edges, eye inside the box, extreme positions ----

// Window hashes of the placements below, by sample and place (0x66b4...: nothing in
// the window, as for an eye inside a closed hull or an object far off).
const uint64_t kPlaced[3][11] = {
    {0x6d7f3b2465ecd17eull, 0x99dda67c0c6fae96ull, 0x52e68afda4d98d70ull, 0x3c8e17b3579a0753ull, 0x66b469095c4b5873ull, 0x36248bab32c1383ull, 0x66b469095c4b5873ull, 0x66b469095c4b5873ull, 0x66b469095c4b5873ull, 0x66b469095c4b5873ull, 0x66b469095c4b5873ull},
    {0x88e3e0b0a77c65f4ull, 0x6b2382c6346d6a05ull, 0x65fd31243118a1efull, 0x716710551ea2eccfull, 0x66b469095c4b5873ull, 0x80e71a071efe77c3ull, 0x66b469095c4b5873ull, 0x66b469095c4b5873ull, 0x66b469095c4b5873ull, 0x66b469095c4b5873ull, 0x66b469095c4b5873ull},
    {0x4f158e891818ed1aull, 0x3f5a2ec6c2132cccull, 0xd316fe388a7e7c74ull, 0xf213a5a127bea08eull, 0x66b469095c4b5873ull, 0x464e7fdde59fea89ull, 0x66b469095c4b5873ull, 0x66b469095c4b5873ull, 0x66b469095c4b5873ull, 0x66b469095c4b5873ull, 0x66b469095c4b5873ull},
};

TEST_F(ComplexObjectTest, PlacementsStayInsideThePictureAndStores)
{
    install(5, vekmodel_ship_sample("ship"));
    install(6, vekmodel_ship_sample("starship"));
    // A ship whose components include degenerate faces.
    std::vector<std::vector<int16_t>> v = {{-40, 20, 0}, {0, 20, 0}, {40, 20, 0}, {40, 20, 0}, {0, 20, 50}};
    std::vector<uint8_t> degenerate = vekmodel_polygon(
        0x81, v,
        {{0, {0, 1, 2}, 1, {0, 32767, 0}}, {0, {2, 3, 4}, 5, {0, 32767, 0}}, {0, {1, 1, 1}, 9, {0, 32767, 0}},
         {0, {0, 2, 4}, 13, {0, 32767, 0}}});
    VekSampleShip d = plain_ship(1);
    d.components.push_back(component(degenerate));
    d.trees = {chain({1, 0})};
    install(7, vekmodel_ship(d));
    struct Where {
        int32_t x, y, z;
    } where[] = {
        {-50, 0, 1200}, {50, 0, 1200}, {0, -50, 1200}, {0, 50, 1200},  // across each edge
        {0, 0, 5}, {0, 0, 60}, {0, 0, -30},                            // eye inside the box, before a face
        {INT32_MIN, 0, 1200}, {INT32_MAX, INT32_MAX, INT32_MAX}, {0, INT32_MIN, 1}, {0, 0, INT32_MAX},
    };
    // The starship is ten times the ship: its places are ten times as far.
    auto scaled = [](int32_t v, int32_t f) { return v > -(1 << 20) && v < (1 << 20) ? v * f : v; };
    const char* names[3] = {"ship", "starship", "degenerate"};
    for (uint8_t species : {5, 6, 7}) {
        for (int i = 0; i < 11; i++) {
            int32_t f = species == 6 ? 10 : 1;
            const Where w = {scaled(where[i].x, f), scaled(where[i].y, f), scaled(where[i].z, f)};
            ScanRig rig(40, 30, 8, 6, 4000, 4000);
            rig.begin();
            objects[2].pos[0] = objects[2].pos[1] = 0;
            place(2, species, w.z, 0x2000, 0x3000, 0x1000);
            crafts[2].component_angle[1] = 20;
            gouraudflag = 0x40;
            drawmarkingsflag = 1;
            objects[2].pos[0] = w.x, objects[2].pos[1] = w.y;
            objecteyex = w.x, objecteyey = w.y, objecteyez = w.z;
            draw_drawcomplexobject(2);
            rig.draw();
            char name[64];
            snprintf(name, sizeof name, "complex_place_%s_%d", names[species - 5], i);
            rig.png(name);
            EXPECT_TRUE(rig.frame_intact()) << name;
            uint64_t h = 1469598103934665603ull;
            for (int y = 0; y < rig.depth(); y++)
                for (int x = 0; x < rig.width(); x++) h = (h ^ rig.at(x, y)) * 1099511628211ull;
            EXPECT_EQ(h, kPlaced[species - 5][i]) << name << " 0x" << std::hex << h;
        }
    }
    EXPECT_EQ(draw_badshapes, 0u);
}

// ---- Golden objects ----

struct GoldenCase {
    const char* model;  // "ship", "starship" or "blueprint"
    uint16_t heading, pitch, roll;
    int32_t distance;
    uint16_t mode;
    uint64_t hash;
};

class ComplexObjectGolden : public ComplexObjectTest, public ::testing::WithParamInterface<GoldenCase> {};

uint64_t fnv(const std::vector<uint8_t>& p)
{
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : p) h = (h ^ b) * 1099511628211ull;
    return h;
}

// The way the frontend's craft preview draws: no object table; the shared matrix and
// the camera in model axes set by hand, the tree and the components drawn directly.
void blueprint(const VekModelPose& v, std::vector<uint8_t>& pixels, int& w, int& h)
{
    VekModelViewFrame frame;
    char why[96];
    ASSERT_TRUE(vekmodelview_begin(v, pixels, w, h, frame, why, sizeof why)) << why;
    fview_calcrotatemove(v.pitch, v.heading, nullptr);
    fview_calcrotateorient(v.roll, 0, nullptr);
    fview_calcrotworldeye();
    // Camera 2 * distance in front along world -y, halved once (n = 1): model axes.
    int32_t c = -v.distance;
    relativex = (int16_t)((int64_t)calcS2 * c >> 15);
    relativey = (int16_t)((int64_t)calcf2 * c >> 15);
    relativez = (int16_t)((int64_t)calcU2 * c >> 15);
    relativeshift = (int16_t)(1 - 2 - 1);
    objecteyex = 0, objecteyey = 0, objecteyez = v.distance;
    worldx = 0, worldy = v.distance, worldz = 0;
    ASSERT_EQ(draw_Lockshipfileptrs(1), 12u);
    const uint8_t* near_entry = shipimageptr + 34 + 6;
    numberofcomp = 0;
    draw_gettreeorder(near_entry + rd16(near_entry) + 2);
    EXPECT_EQ(numberofcomp, 5);
    draw_drawcraft(0x100, 1);
    vekmodelview_end();
}

TEST_P(ComplexObjectGolden, MatchesPixelForPixel)
{
    const GoldenCase& c = GetParam();
    VekModelPose view = {c.heading, c.pitch, c.roll, c.distance, c.mode};
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    char why[96] = "";
    std::string model = c.model;
    if (model == "blueprint") {
        install(1, vekmodel_ship_sample("starship"));
        blueprint(view, pixels, w, h);
    } else {
        ASSERT_TRUE(vekmodelview_render_ship(vekmodel_ship_sample(model), view, 20, pixels, w, h, why, sizeof why))
            << why;
    }
    ASSERT_EQ(pixels.size(), (size_t)w * h);
    char name[96];
    snprintf(name, sizeof name, "complex_%s_%d_%04x_%04x_%04x", c.model, c.mode, c.heading, c.pitch, c.roll);
    std::vector<uint8_t> palette = vekmodelview_palette();
    RasterWritePng(name, pixels.data(), w, h, w, palette.data());
    EXPECT_EQ(draw_badshapes, 0u);
    EXPECT_EQ(drawpol_badshapes, 0u);
    EXPECT_EQ(fnv(pixels), c.hash) << name << " 0x" << std::hex << fnv(pixels);
}

// The blueprint-style pictures equal the starship's: the camera and matrices set by hand
// give what the object table gives.
const GoldenCase kGolden[] = {
    {"ship", 0x2000, 0x3000, 0, 600, 19, 0x1f41edecb47ece6aull},
    {"ship", 0x6000, 0x4800, 0x1000, 600, 19, 0x565fab5bd3629d45ull},
    {"ship", 0xB000, 0x2000, 0x3000, 600, 19, 0x51cfd51c3b362042ull},
    {"ship", 0x2000, 0x3000, 0, 600, 257, 0xff49a2e226d281a7ull},
    {"ship", 0x6000, 0x4800, 0x1000, 600, 257, 0xe1ffbd9408f06ba8ull},
    {"ship", 0xB000, 0x2000, 0x3000, 600, 257, 0x311886d064e86bfaull},
    {"starship", 0x2000, 0x3000, 0, 5000, 19, 0x67abff95fdc97f83ull},
    {"starship", 0x6000, 0x4800, 0x1000, 5000, 19, 0xb463bdaabecf539full},
    {"starship", 0xB000, 0x2000, 0x3000, 5000, 19, 0xc19b2e71b2ca357bull},
    {"starship", 0x2000, 0x3000, 0, 5000, 257, 0x43b5f17631d6347aull},
    {"starship", 0x6000, 0x4800, 0x1000, 5000, 257, 0xc43761b3cbc6e3b3ull},
    {"starship", 0xB000, 0x2000, 0x3000, 5000, 257, 0x240b19f95bbf30c9ull},
    {"blueprint", 0x2000, 0x3000, 0, 5000, 19, 0x67abff95fdc97f83ull},
    {"blueprint", 0x6000, 0x4800, 0x1000, 5000, 19, 0xb463bdaabecf539full},
    {"blueprint", 0xB000, 0x2000, 0x3000, 5000, 19, 0xc19b2e71b2ca357bull},
    {"blueprint", 0x2000, 0x3000, 0, 5000, 257, 0x43b5f17631d6347aull},
    {"blueprint", 0x6000, 0x4800, 0x1000, 5000, 257, 0xc43761b3cbc6e3b3ull},
    {"blueprint", 0xB000, 0x2000, 0x3000, 5000, 257, 0x240b19f95bbf30c9ull},
};

INSTANTIATE_TEST_SUITE_P(Objects, ComplexObjectGolden, ::testing::ValuesIn(kGolden));

// ---- The species shape check ----

TEST_F(ComplexObjectTest, ShapeCheckRefusesWhatWouldReadOutside)
{
    std::vector<uint8_t> good = vekmodel_ship_sample("ship");
    char why[128] = "";
    ASSERT_TRUE(draw_checkshipshape(good.data(), (uint32_t)good.size(), why, sizeof why)) << why;
    ASSERT_TRUE(draw_checkshipshape(vekmodel_ship_sample("starship").data(),
                                    (uint32_t)vekmodel_ship_sample("starship").size(), why, sizeof why))
        << why;
    uint32_t blocks = 34 + 6;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> edit;
        const char* reason;
    };
    const Case cases[] = {
        {"short", [](std::vector<uint8_t>& s) { s.resize(20); }, "species shape shorter than its header"},
        {"blocks", [](std::vector<uint8_t>& s) { s[30] = 200; }, "tree table or component blocks run past the shape"},
        {"tree", [](std::vector<uint8_t>& s) { s[34] = 0xF0, s[35] = 0xFF; }, "order-tree node outside the shape"},
        {"leaf", [&](std::vector<uint8_t>& s) { s[34 + rd16(&s[34]) + 2 + 16 + 14] = 9; },
         "order-tree leaf names no component"},
        {"loop", [&](std::vector<uint8_t>& s) { uint32_t n = 34 + rd16(&s[34]) + 2; s[n + 14] = 0, s[n + 15] = 0; },
         "order tree too large or looping"},
        {"detail", [&](std::vector<uint8_t>& s) { s[blocks + 44] = 0xF0, s[blocks + 45] = 0xFF; },
         "detail table outside the shape or without its last entry"},
        {"hinge", [&](std::vector<uint8_t>& s) { s[blocks + 64 + 50] = 0xFC, s[blocks + 64 + 51] = 0xFF; },
         "hinge record outside the shape"},
        {"polygon", [&](std::vector<uint8_t>& s) {
             uint32_t t = blocks + rd16(&s[blocks + 44]);
             s[t + rd16(&s[t + 4]) + 2] = 200;
         },
         "component 0 level 0: more than 128 vertices"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> s = good;
        c.edit(s);
        EXPECT_FALSE(draw_checkshipshape(s.data(), (uint32_t)s.size(), why, sizeof why)) << c.what;
        EXPECT_STREQ(why, c.reason) << c.what;
    }
}

}  // namespace
