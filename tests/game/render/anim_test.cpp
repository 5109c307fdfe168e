// Billboards and the animation step: the list's capacity and capture, scale bases,
// farthest-first drawing, owner positions (statics, the large-shape mark, names that
// resolve to nothing), image lookup through the species memory, spark frames of loose
// components, and the animation lists stepped every 29 ticks (blank lists, explosions
// played once, debris loops, static objects, sparks and the end code).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/cockpit/panel.h"
#include "game/cockpit/user.h"
#include "game/flight/support/message_line.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/anim.h"
#include "game/render/draw.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/rotscale.h"
#include "game/render/support/image_builder.h"
#include "game/render/support/raster_rig.h"
#include "game/render/support/scan_rig.h"
#include "game/render/trace2.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/xtrans2.h"
#include "ravik/xmem.h"
#include "game/render/vek_billboard_capture.h"
#include "game/cockpit/msg.h"
#include "game/flight/math2.h"
#include "game/flight/trig2.h"
#include <cmath>

namespace {

class BillboardTest : public ::testing::Test {
protected:
    MessageLineFixture messages;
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
        anim_reset();
        VekBillboardCapture_BeginTick();
        memset(&camera, 0, sizeof camera);
        perspShift = 8, perspFactor = 256, halfPerspFactor = 128, yAspect = 0;
        bytesPerPixel = 1;
        transfm2_screenyoffset = 0;
        worldx = worldy = worldz = 0;
        objecteyex = objecteyey = objecteyez = 0;
        parentobject = 0;
        timers[3] = 0;
    }
    // A bitmap species holding the given frames.
    void species(uint8_t s, uint16_t size, const std::vector<std::vector<uint8_t>>& frames)
    {
        std::vector<uint8_t> bytes = BitmapContainer(frames);
        RavikHandle h = xmemhdl_Alloc_Clear_Handle((uint32_t)bytes.size(), 0);
        ASSERT_GT(h, 0);
        memcpy(xmemhdl_Lock_Handle(h), bytes.data(), bytes.size());
        xmemhdl_Unlock_Handle(h);
        handles_.push_back(h);
        species_table[s].shape_handle = (uint16_t)h;
        species_table[s].size = size;
    }
    static void object(uint16_t slot, uint8_t genus, uint8_t species, uint8_t index, int32_t x = 0, int32_t y = 0,
                       int32_t z = 0)
    {
        VekObject& o = objects[slot];
        o.genus = genus, o.species = species, o.anim_frame = index;
        o.pos[0] = x, o.pos[1] = y, o.pos[2] = z;
    }
    std::vector<RavikHandle> handles_;
};

std::vector<uint8_t> square(uint8_t colour, int n = 3)
{
    ImageBuilder ib(0, (int16_t)-(n / 2), (int16_t)-(n / 2));
    for (int r = 0; r < n; r++) ib.literal(n, 1).row();
    return ib.colours({0, colour}).build((uint16_t)n, (uint16_t)n);
}

TEST_F(BillboardTest, ListHoldsThirtyTwoAndCaptureSeesAll)
{
    for (uint16_t slot = 0; slot < 33; slot++) {
        object(slot, 13, 128, 2);
        objecteyex = 0, objecteyey = 0, objecteyez = 1000 + slot;
        anim_drawverysimpleobject(slot);
    }
    EXPECT_EQ(numbitmaps, 32);
    for (uint16_t slot = 0; slot < 33; slot++) {
        const VekFlightBillboardCapture* c = VekBillboardCapture_FlightSlot(slot);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->species, 128) << slot;  // code 0xC000
        EXPECT_EQ(c->frame, 0) << slot;
        if (slot < 32) {
            EXPECT_EQ(c->scale, rotscale_calcscale(1000 + slot, species_table[128].size, drawitems[slot].scale)) << slot;
        }
    }
    EXPECT_EQ(VekBillboardCapture_FlightSlot(33)->species, 0);
    EXPECT_EQ(+drawitems[31].owner, 31);
}

TEST_F(BillboardTest, EntryFieldsAndScaleBase)
{
    pixelsdeep = 200, halfpixelsdeep = 100, pixelswide = 320, halfpixelswide = 160;
    struct Case {
        uint8_t scale_byte;
        uint16_t want;
    } cases[] = {{0, 256}, {1, 64}, {3, 192}, {4, 512}, {7, 704}};
    for (const Case& c : cases) {
        numbitmaps = 0;
        object(5, 13, 128, 3);
        objects[5].explosion_size = c.scale_byte;
        objecteyex = 1000, objecteyey = -500, objecteyez = 4000;
        anim_drawverysimpleobject(5);
        ASSERT_EQ(numbitmaps, 1);
        EXPECT_EQ(+drawitems[0].scale, c.want) << (int)c.scale_byte;
        EXPECT_EQ(+drawitems[0].code, 0xC001);
        EXPECT_EQ(+drawitems[0].x, transfm2_getscreenx(1000, 4000));
        EXPECT_EQ(+drawitems[0].y, 200 - transfm2_getscreeny(-500, 4000));
        EXPECT_EQ(+drawitems[0].z, 4000);
    }
    // Behind the eye, a blank code, and a list index on a jump: nothing listed.
    numbitmaps = 0;
    objecteyez = -1;
    anim_drawverysimpleobject(5);
    objecteyez = 4000;
    objects[5].anim_frame = 0;
    anim_drawverysimpleobject(5);
    objects[5].anim_frame = 1;
    anim_drawverysimpleobject(5);
    EXPECT_EQ(numbitmaps, 0);
}

TEST_F(BillboardTest, LooseComponentSparkFrames)
{
    object(9, 11, 89, 4);
    objects[9].origin_species = 200;  // no shape: the component draws nothing
    objecteyez = 3000;
    struct Case {
        uint8_t spark;
        int listed;
        uint16_t code;
    } cases[] = {{2, 1, 0xC200}, {6, 1, 0xC204}, {0, 0, 0}, {7, 0, 0}, {28, 0, 0}, {29, 0, 0}, {200, 0, 0}};
    for (const Case& c : cases) {
        numbitmaps = 0;
        objects[9].anim_kind = c.spark;
        anim_drawverysimpleobject(9);
        EXPECT_EQ(numbitmaps, c.listed) << (int)c.spark;
        if (c.listed) { EXPECT_EQ(+drawitems[0].code, c.code); }
    }
}

// Three billboards at depths 500, 100 and 300 are drawn 500, 300, 100: each a later
// flat object in front of the earlier ones.
TEST_F(BillboardTest, FarthestFirst)
{
    ScanRig rig(40, 20);
    GuardedDrawBuffer b(40, 20);
    species(128, 256, {square(70)});
    object(1, 13, 128, 2, 100, 0, 0);
    object(2, 13, 128, 2, 200, 0, 0);
    object(3, 13, 128, 2, 300, 0, 0);
    rig.begin();
    anim_add_bitmap_draw(1, 0xC000, 256, 10, 10, 500 * 256, 0);
    anim_add_bitmap_draw(2, 0xC000, 256, 12, 10, 100 * 256, 0);
    anim_add_bitmap_draw(3, 0xC000, 256, 14, 10, 300 * 256, 0);
    // The player in slot 10 looks along +y at its target in slot 11: the list ends with
    // the target's box, centred on the target.
    pstate.slot = 10;
    object(10, 0, 1, 0);
    objects[10].pitch = 0x4000;
    objects[10].matrixdirty = 1;
    object(11, 2, 2, 0, 0, 4000, 0);
    species_table[2].size = 1;
    pstate.target_display = 1;
    camera.view = 0;
    currenttarget = 11;
    const int32_t boxes = panel_lastbox.calls;
    anim_sort_and_draw_bitmaps();
    EXPECT_EQ(numbitmaps, 0);
    EXPECT_EQ(anim_bitmapsdrawn, 3u);
    EXPECT_EQ(flatparentobj[1], 1);
    EXPECT_EQ(flatparentobj[2], 3);
    EXPECT_EQ(flatparentobj[3], 2);
    EXPECT_EQ(flatx[3], 200 >> 5);
    EXPECT_EQ(flatobjnum, 5) << "the target box is a flat object of its own";
    EXPECT_EQ(flatcolors[5], 206);
    EXPECT_EQ(panel_lastbox.calls, boxes + 1);
    EXPECT_EQ(panel_lastbox.colour, 206);
    EXPECT_EQ(panel_lastbox.x + panel_lastbox.width / 2, (int)halfpixelswide);
    EXPECT_EQ(panel_lastbox.y + panel_lastbox.height / 2, (int)halfpixelsdeep);
    rig.draw();
    EXPECT_TRUE(rig.frame_intact());
    rig.png("billboard_farthest_first");
}

TEST_F(BillboardTest, OwnersAndImageLookup)
{
    GuardedDrawBuffer b(40, 20);
    pixelswide = 40, pixelsdeep = 20;
    species(128, 256, {square(70), square(71)});
    camera.eye[0] = 1000, camera.eye[1] = 2000, camera.eye[2] = -3000;
    staticobjects[5].pos[0] = 3, staticobjects[5].pos[1] = -2, staticobjects[5].pos[2] = 1;
    objects[7].pos[0] = 1064, objects[7].pos[1] = 2096, objects[7].pos[2] = -2680;
    struct Case {
        uint16_t owner, code;
        bool drawn;
        int32_t wx, wy, wz;
    } cases[] = {
        {0x3805, 0xC000, true, 3 * 256 - 1000, -2 * 256 - 2000, 256 + 3000},
        {0x7007, 0xC001, true, 64, 96, 320},  // the large-shape mark names slot 7
        {7, 0xC001, true, 64, 96, 320},
        {0x7000 + 120, 0xC000, false, 0, 0, 0},
        {0x3840, 0xC000, false, 0, 0, 0},
        {7, 0xC002, false, 0, 0, 0},  // past the table: the first image read as an offset
        {7, 0xB000, false, 0, 0, 0},  // species 96 has no memory
    };
    for (const Case& c : cases) {
        uint32_t before = anim_bitmapsdrawn;
        worldx = worldy = worldz = 0;
        VekBitmapDrawItem e = {c.owner, c.code, 256, 20, 10, 5000, 0};
        anim_draw_bitmap(&e);
        EXPECT_EQ(anim_bitmapsdrawn - before, c.drawn ? 1u : 0u) << std::hex << c.owner << " " << c.code;
        if (c.drawn) {
            EXPECT_EQ(worldx, c.wx);
            EXPECT_EQ(worldy, c.wy);
            EXPECT_EQ(worldz, c.wz);
        }
    }
    EXPECT_TRUE(b.guards_intact());
}

class AnimStepTest : public BillboardTest {};

TEST_F(AnimStepTest, TimerGatesTheStep)
{
    object(4, 13, 128, 2);
    timers[3] = 5;
    anim_updateanimation();
    EXPECT_EQ(objects[4].anim_frame, 2);
    EXPECT_EQ(timers[3], 5);
    timers[3] = 0;
    anim_updateanimation();
    EXPECT_EQ(objects[4].anim_frame, 3);
    EXPECT_EQ(timers[3], 29);
}

TEST_F(AnimStepTest, ExplosionPlaysOnceDebrisLoopsBlankStays)
{
    object(4, 13, 128, 2);   // big explosion
    object(5, 13, 110, 2);   // debris chunk: six frames, then back to index 2
    object(6, 13, 128, 0);   // not started
    std::vector<uint16_t> shown;
    for (int step = 0; step < 10; step++) {
        shown.push_back(bigexplo2[objects[4].anim_frame]);
        EXPECT_EQ(objects[4].species, 128) << step;
        timers[3] = 0;
        anim_updateanimation();
    }
    EXPECT_EQ(shown.front(), 0xC000);
    EXPECT_EQ(shown.back(), 0xC009);
    EXPECT_EQ(objects[4].species, 0);  // the step after the tenth frame
    EXPECT_EQ(objects[6].anim_frame, 0);
    EXPECT_EQ(objects[6].species, 128);
    // Debris: 10 steps from index 2 over six frames: 2 + (10 mod 6) = 6.
    EXPECT_EQ(objects[5].anim_frame, 6);
    EXPECT_EQ(objects[5].species, 110);
}

TEST_F(AnimStepTest, StaticObjectsAndSparks)
{
    staticobjects[3].species = 128;
    staticobjects[3].draw_state = 10;
    staticobjects[4].species = 136;  // lightning loops at its jump
    staticobjects[4].draw_state = 23;
    object(8, 11, 89, 4);
    objects[8].anim_kind = 5;
    timers[3] = 0;
    anim_updateanimation();
    EXPECT_EQ(staticobjects[3].draw_state, 11);
    EXPECT_EQ(staticobjects[3].species, 128);
    EXPECT_EQ(staticobjects[4].draw_state, 12);
    EXPECT_EQ(objects[8].anim_kind, 0);
    EXPECT_EQ(objects[8].anim_frame, 4);
    timers[3] = 0;
    anim_updateanimation();
    EXPECT_EQ(staticobjects[3].species, 0);
}

}  // namespace

#include "game/render/vek_model_samples.h"

namespace {

// A craft's lightning anchor steps the craft's lightning state through the lightning
// list, looping at its jump.
TEST_F(AnimStepTest, CraftLightningState)
{
    std::vector<uint8_t> shape = vekmodel_ship_sample("starship");
    RavikHandle h = xmemhdl_Data_To_Handle(shape.data(), (uint32_t)shape.size());
    ASSERT_GT(h, 0);
    species_table[6].shape_handle = (uint16_t)h;
    species_table[6].size = 5000;
    object(2, 1, 6, 0);
    uint8_t n = shape[2 + 28];
    ASSERT_LT(n, 40);
    struct Case {
        uint8_t from, to;
    } cases[] = {{0, 0}, {2, 3}, {11, 12}, {22, 23}, {23, 12}};
    for (const Case& c : cases) {
        crafts[2].component_state[n] = c.from;
        timers[3] = 0;
        anim_updateanimation();
        EXPECT_EQ(crafts[2].component_state[n], c.to) << (int)c.from;
        EXPECT_EQ(objects[2].species, 6);
    }
    species_table[6].shape_handle = 0;
    xmemhdl_Free_Handle(h);
}

}  // namespace

namespace {

// A craft shape for the moving parts: 0 a turret hinged about z at pivot (20, 40, 0)
// (halved: (10, 20, 0)), 1 a sweeping part, 2 and 3 wing panels with centre z -4 and 6,
// 4 an idle turret, 5 a plain part.
class CraftPartsTest : public BillboardTest {
protected:
    void SetUp() override
    {
        BillboardTest::SetUp();
        std::vector<uint8_t> cube = vekmodel_sample("cube");
        VekSampleShip s;
        auto part = [&](uint16_t kind, int16_t centre_z, bool hinged) {
            VekSampleComponent c;
            c.kind = kind;
            c.centre[2] = centre_z;
            c.levels = {{0x7FFFFFFF, cube}};
            if (hinged) {
                c.hinged = true;
                c.pivot[0] = 20, c.pivot[1] = 40;
                c.axis[2] = 32767;
            }
            return c;
        };
        s.components = {part(21, 0, true), part(11, 0, false), part(20, -4, false),
                        part(20, 6, false), part(21, 0, true),  part(1, 0, false)};
        s.trees = {{0, {{{0, 0, 0}, {0, 0, 0}, -1, 0}}}};
        shape_ = vekmodel_ship(s);
        h_ = xmemhdl_Data_To_Handle(shape_.data(), (uint32_t)shape_.size());
        ASSERT_GT(h_, 0);
        for (uint8_t sp : {1, 4}) species_table[sp].shape_handle = (uint16_t)h_, species_table[sp].size = 500;
        object(2, 1, 1, 0, 1000, 2000, 3000);
        VekObject& o = objects[2];
        o.heading = 0, o.pitch = 0x4000, o.roll = 0, o.matrixdirty = 1;
        VekCraft& c = crafts[2];
        o.companion = &c;
        c.spec = 3;
        spec_data[3].hardpoints[0].component = 0;
        spec_data[3].hardpoints[1].component = 4;
        c.laser_hardpoints = 2;
        c.hardpoints[0] = {2, 0, 0, 0, 7};
        c.hardpoints[1] = {2, 0, 0, 0, 0xFFFF};
        c.component_budget[0] = c.component_budget[4] = 255;
        c.systems = 1, c.plan = 3;
        object(7, 1, 9, 0);
        msg_clearmessagequeue();
    }
    void TearDown() override
    {
        species_table[1].shape_handle = species_table[4].shape_handle = 0;
        xmemhdl_Free_Handle(h_);
        spec_data[3] = VekSpec{};
        BillboardTest::TearDown();
    }
    static void step(uint16_t seed)
    {
        math2_randomseed = seed;
        timers[3] = 0;
        anim_updateanimation();
    }
    std::vector<uint8_t> shape_;
    RavikHandle h_ = 0;
};

// A targeted turret turns towards its target in the hinge's plane: the angle of the
// target's model position less the pivot, in each quadrant.
TEST_F(CraftPartsTest, TurretTurnsTowardsItsTarget)
{
    struct Case {
        int32_t dx, dy, dz;
    } cases[] = {{510, 320, 77}, {-510, 320, -9}, {510, -320, 0}, {-37, -700, 5}, {10, 2020, 0}};
    for (const Case& k : cases) {
        objects[7].pos[0] = 1000 + k.dx, objects[7].pos[1] = 2000 + k.dy, objects[7].pos[2] = 3000 + k.dz;
        objects[2].matrixdirty = 1;
        step(0x4321);
        // Level flight, heading 0: model x is world x, model y world y.
        const int16_t* m = objects[2].matrix;
        EXPECT_EQ(m[0], 0);
        EXPECT_GT(m[1], 32700);
        EXPECT_GT(m[3], 32700);
        int32_t mx = (int32_t)(((int64_t)k.dx * m[3] + (int64_t)k.dy * m[4] + (int64_t)k.dz * m[5]) >> 15);
        int32_t my = (int32_t)(((int64_t)k.dx * m[0] + (int64_t)k.dy * m[1] + (int64_t)k.dz * m[2]) >> 15);
        uint8_t want = (uint8_t)(trig2_arctan(my - 20, mx - 10) >> 8);
        double turn = std::atan2((double)(k.dy - 20), (double)(k.dx - 10)) / (2 * M_PI);
        int nominal = (int)std::lround((turn < 0 ? turn + 1 : turn) * 256) & 255;
        EXPECT_LE(std::abs((int8_t)(want - nominal)), 1) << k.dx << " " << k.dy;
        EXPECT_EQ(crafts[2].component_angle[0], want) << k.dx << " " << k.dy;
    }
}

// The idle turret sweeps by 4 (up when odd, down when even) and turns round on a random
// value of at most 1535; sweeping parts turn round at most 511. Nothing moves without
// working systems or with a plan of 2 or less; a destroyed turret stays.
TEST_F(CraftPartsTest, IdleSweepsAndTheirReversal)
{
    crafts[2].hardpoints[0].link = 7;
    struct Case {
        uint16_t seed;
        uint8_t turret_from, turret_to;
    } cases[] = {{1535, 10, 7}, {1536, 10, 6}, {0, 9, 12}, {1535, 9, 12}, {1536, 9, 13}, {1, 2, 255}};
    for (const Case& c : cases) {
        crafts[2].component_angle[4] = c.turret_from;
        step(c.seed);
        EXPECT_EQ(crafts[2].component_angle[4], c.turret_to) << c.seed << " " << (int)c.turret_from;
    }
    // The sweeping part's draw comes first when no turret is idle.
    crafts[2].hardpoints[1].link = 7;
    struct Sweep {
        uint16_t seed;
        uint8_t from, to;
    } sweeps[] = {{511, 20, 17}, {512, 20, 16}, {511, 21, 24}, {512, 21, 25}};
    for (const Sweep& s : sweeps) {
        crafts[2].component_angle[1] = s.from;
        step(s.seed);
        EXPECT_EQ(crafts[2].component_angle[1], s.to) << s.seed << " " << (int)s.from;
    }
    crafts[2].hardpoints[1].link = 0xFFFF;
    struct Idle {
        uint16_t systems;
        uint8_t plan, budget;
        bool turret, sweep;
    } idles[] = {{0, 3, 255, false, false}, {1, 2, 255, false, false}, {1, 3, 0, false, true}, {4, 3, 1, true, true}};
    for (const Idle& i : idles) {
        crafts[2].systems = i.systems, crafts[2].plan = i.plan, crafts[2].component_budget[4] = i.budget;
        crafts[2].component_angle[4] = 40, crafts[2].component_angle[1] = 40;
        step(0x9999);
        EXPECT_EQ(crafts[2].component_angle[4] != 40, i.turret) << i.systems << " " << (int)i.plan;
        EXPECT_EQ(crafts[2].component_angle[1] != 40, i.sweep) << i.systems << " " << (int)i.plan;
        if (!i.turret && !i.sweep) { EXPECT_EQ(math2_randomseed, 0x9999); }
    }
}

// Wing panels move while bit 0 of the flags is set: opening species 1 by 1 up to 8
// (centre z below 0) or 12, species 4 by 3 while at most 63; closing down to 0. The
// step in which no panel moved stops them and shows message 90 with 92 (open) or 91.
TEST_F(CraftPartsTest, WingPanelsOpenCloseAndReport)
{
    crafts[2].hardpoints[0].weapon = crafts[2].hardpoints[1].weapon = 0;
    uint8_t* a = crafts[2].component_angle;
    crafts[2].wing_panels = 3;
    a[2] = 6, a[3] = 10;
    step(1);
    EXPECT_EQ(a[2], 7);
    EXPECT_EQ(a[3], 11);
    step(1);
    EXPECT_EQ(a[2], 8);
    EXPECT_EQ(a[3], 12);
    EXPECT_EQ(crafts[2].wing_panels, 3);
    EXPECT_EQ(MessageLine_Numbers().size(), 0);
    step(1);
    EXPECT_EQ(a[2], 8);
    EXPECT_EQ(a[3], 12);
    EXPECT_EQ(crafts[2].wing_panels, 2);
    ASSERT_EQ(MessageLine_Numbers().size(), 1);
    EXPECT_EQ(MessageLine_Numbers()[0], 90);
    EXPECT_EQ(argtable[0], 92);
    step(1);  // stopped: nothing moves, no second message
    EXPECT_EQ(MessageLine_Numbers().size(), 1);
    crafts[2].wing_panels = 1;
    a[2] = 1, a[3] = 2;
    step(1);
    EXPECT_EQ(a[2], 0);
    EXPECT_EQ(a[3], 1);
    step(1);
    EXPECT_EQ(a[3], 0);
    EXPECT_EQ(crafts[2].wing_panels, 1);
    step(1);
    EXPECT_EQ(crafts[2].wing_panels, 0);
    EXPECT_EQ(argtable[0], 91);
    EXPECT_EQ(MessageLine_Numbers().size(), 2);
    // Species 4: by 3 while at most 63 opening; by 3 closing.
    objects[2].species = 4;
    crafts[2].wing_panels = 3;
    a[2] = 63, a[3] = 64;
    step(1);
    EXPECT_EQ(a[2], 66);
    EXPECT_EQ(a[3], 64);
    crafts[2].wing_panels = 1;
    step(1);
    EXPECT_EQ(a[2], 63);
    EXPECT_EQ(a[3], 61);
    // Another species has no panels that move.
    objects[2].species = 1;
    species_table[9].shape_handle = (uint16_t)h_;
    objects[2].species = 9;
    a[2] = 5;
    crafts[2].wing_panels = 3;
    step(1);
    EXPECT_EQ(a[2], 5);
    EXPECT_EQ(crafts[2].wing_panels, 2);
    species_table[9].shape_handle = 0;
}

}  // namespace
