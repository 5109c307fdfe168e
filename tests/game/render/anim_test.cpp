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

#include "game/cockpit/user.h"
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
#include "remaster/vek_billboard_capture.h"

namespace {

class BillboardTest : public ::testing::Test {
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
        anim_reset();
        VekBillboardCapture_Reset();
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
    int32_t n = 0;
    const VekFlightBillboardCapture* c = VekBillboardCapture_FlightList(&n);
    ASSERT_EQ(n, 33);
    EXPECT_EQ(c[32].slot, 32);
    EXPECT_EQ(c[32].code, 0xC000);
    EXPECT_EQ(c[32].depth, 1032);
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
        if (c.listed) EXPECT_EQ(+drawitems[0].code, c.code);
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
    int32_t boxes = user_targetboxcalls;
    anim_sort_and_draw_bitmaps();
    EXPECT_EQ(numbitmaps, 0);
    EXPECT_EQ(anim_bitmapsdrawn, 3u);
    EXPECT_EQ(flatparentobj[1], 1);
    EXPECT_EQ(flatparentobj[2], 3);
    EXPECT_EQ(flatparentobj[3], 2);
    EXPECT_EQ(flatx[3], 200 >> 5);
    EXPECT_EQ(flatobjnum, 4);
    EXPECT_EQ(user_targetboxcalls, boxes + 1);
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
