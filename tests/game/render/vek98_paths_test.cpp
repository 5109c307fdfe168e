// The VEK98 side of the classic flight picture: images blitted as spans against the
// VEK98 depth test instead of flat objects, rotated sprites on the DirectX 5 display with
// hardware 3D, projectiles turned to face the camera, hyperspace streaks carried by
// object slot 0, very simple objects drawn as model meshes and the VEK98 target box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/vek_classic_display.h"
#include "assets/vek_native_opt.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/user.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/anim.h"
#include "game/render/backdrp2.h"
#include "game/render/draw_projectile.h"
#include "game/render/drawpol.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/rotscale.h"
#include "game/render/rtsvga2.h"
#include "game/render/support/image_builder.h"
#include "game/render/support/raster_rig.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/xtrans2.h"
#include "ravik/xmem.h"
#include "game/render/vek_billboard_capture.h"
#include "services/vek_profile.h"
#include "support/vek98_draw_recorder.h"
#include "vek98/vek98_palette.h"
#include "vek98/vek98_span_buffer.h"
#include "vek98/vek98_scene.h"

namespace {

class Vek98PathsTest : public ::testing::Test {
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
        draw_projectile_reset();
        VekBillboardCapture_BeginTick();
        FlightModel_ResetRequests();
        Vek98Scene_ResetCalls();
        memset(&camera, 0, sizeof camera);
        perspShift = 8, perspFactor = 256, halfPerspFactor = 128, yAspect = 0;
        bytesPerPixel = 1;
        worldx = worldy = worldz = 0;
        objecteyex = objecteyey = objecteyez = 0;
        parentobject = 0;
        g_useHardware3D = 0;
        g_bilinearEnabled = 1;
        g_flightModelOverride = nullptr;
        g_flightSurfaceAlreadyLocked = 0;
        g_hyperspaceStreakLength = 0;
        VekGameVek98_SetStreakHalfLength(1.0f);
    }
    static void vek98_logic(bool on)
    {
        VekFlightProfile p = {on ? 1u : 0u, 0, 0, 0, 0, 100};
        VekProfile_SetFlight(&p);
    }
    static void window(int width, int depth)
    {
        pixelswide = (uint16_t)width, pixelsdeep = (uint16_t)depth;
        pixelswidemin1 = (uint16_t)(width - 1), pixelsdeepmin1 = (uint16_t)(depth - 1);
    }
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
    std::vector<RavikHandle> handles_;
};

// One row: two pixels of colour 1, a gap of three, one pixel of colour 2.
std::vector<uint8_t> two_runs(void)
{
    return ImageBuilder().literal(2, 1).gap(3).literal(1, 2).row().colours({0, 41, 42}).build(6, 1);
}

// On the VEK98 logic each run of converted pixels goes to the depth-tested blit with
// perspFactor / objecteyez as its depth, which writes it into the VEK98 flight surface
// (here without anything in the span buffer, so whole); no flat object is entered.
// The VEK95 logic blits nothing and enters the flat object.
TEST_F(Vek98PathsTest, ImageRunsBlitAsOccludedSpans)
{
    GuardedDrawBuffer b(16, 5);
    window(16, 5);
    std::vector<uint8_t> img = two_runs();
    struct Case {
        bool vek98;
        int32_t eyez;
        float depth;
    } cases[] = {{true, 1000, 0.256f}, {true, 3, 256.0f / 3.0f}, {true, 0, 256.0f}, {true, -7, 256.0f},
                 {false, 1000, 0.0f}};
    std::vector<uint8_t> flight_surface(16 * 5);
    uint8_t* const keep_surface = xtrans2_videobaseptr;
    const int32_t keep_pitch = g_surfacePitch;
    for (const Case& c : cases) {
        vek98_logic(c.vek98);
        Vek98Scene_ResetCalls();
        xtrans2_initxtrans();
        b.fill(0);
        std::fill(flight_surface.begin(), flight_surface.end(), 0);
        Vek98Spans_ResetFrame(nullptr, 0);
        objecteyez = c.eyez;
        uint16_t flat = flatobjnum;
        rotscale_preparefastdraw(0);
        rotscale_preparecolor(img.data(), (uint32_t)img.size());
        // The flight surface, held locked as by a caller (there is no display to lock).
        xtrans2_videobaseptr = flight_surface.data();
        g_surfacePitch = 16;
        g_flightSurfaceAlreadyLocked = 1;
        rotscale_rotatescaleimage(4, 2, 256, img.data(), (uint32_t)img.size());
        g_flightSurfaceAlreadyLocked = 0;
        xtrans2_videobaseptr = keep_surface;
        g_surfacePitch = keep_pitch;
        const VekScene98Calls* calls = Vek98Scene_Calls();
        // The row 2 pixels up from the bottom of 5 is buffer row 2.
        const uint8_t* row = b.pixels() + 2 * 16;
        if (!c.vek98) {
            EXPECT_EQ(calls->spans, 0u);
            EXPECT_EQ(flatobjnum, flat + 1);
            EXPECT_EQ(row[4], 41);
            continue;
        }
        EXPECT_EQ(flatobjnum, flat) << c.eyez;
        ASSERT_EQ(calls->spans, 2u) << c.eyez;
        EXPECT_EQ(calls->span[0].first, 4);
        EXPECT_EQ(calls->span[0].end, 6);
        EXPECT_EQ(calls->span[0].row, 2);
        EXPECT_EQ(calls->span[0].pixels[0], 41);
        EXPECT_EQ(calls->span[0].pixels[1], 41);
        EXPECT_EQ(calls->span[1].first, 8);
        EXPECT_EQ(calls->span[1].end, 10);
        EXPECT_EQ(calls->span[1].pixels[0], 42);
        EXPECT_FLOAT_EQ(calls->span[0].depth, c.depth) << c.eyez;
        EXPECT_FLOAT_EQ(calls->span[1].depth, c.depth);
        EXPECT_EQ(row[7], 0);
        const uint8_t* flight_row = flight_surface.data() + 2 * 16;
        const uint8_t expect[16] = {0, 0, 0, 0, 41, 41, 0, 0, 42, 42, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(memcmp(flight_row, expect, 16), 0) << c.eyez;
        EXPECT_EQ(std::count(flight_surface.begin(), flight_surface.end(), 0), 16 * 5 - 4) << c.eyez;
    }
    EXPECT_TRUE(b.guards_intact());
}

// Backdrops and billboards become rotated sprites only on the DirectX 5 display with
// hardware 3D; otherwise they are drawn into the draw buffer. A VEK98 backdrop lies at
// the farthest depth; a VEK98 billboard takes its entry's depth.
TEST_F(Vek98PathsTest, SpritesOnlyWithDx5AndHardware3D)
{
    GuardedDrawBuffer b(16, 8);
    window(16, 8);
    species(130, 256, {ImageBuilder().literal(2, 1).row().colours({0, 9}).build(2, 1)});
    struct Case {
        int frontend;
        int hardware;
        bool sprite;
    } cases[] = {{1, 1, true}, {1, 0, false}, {0, 1, false}, {0, 0, false}};
    for (const Case& c : cases) {
        VekClassicDisplay_Reset();
        VekProfile_SetFrontend(c.frontend);
        g_useHardware3D = c.hardware;
        Vek98Scene_ResetCalls();
        b.fill(0);
        draw_drawbackdropimage(130, 5, 3, 0x1234);
        const VekScene98Calls* calls = Vek98Scene_Calls();
        EXPECT_EQ(calls->sprites, c.sprite ? 1u : 0u) << c.frontend << c.hardware;
        EXPECT_EQ(b.at(5, 8 - 1 - 3) != 0, !c.sprite) << c.frontend << c.hardware;
        EXPECT_EQ(reverseflag, 1);
        EXPECT_EQ(worldz, 0x100000);
        if (!c.sprite) continue;
        EXPECT_EQ(calls->last_sprite.angle, 0x1234);
        EXPECT_EQ(calls->last_sprite.x, 5);
        EXPECT_EQ(calls->last_sprite.y, 3);
        EXPECT_EQ(calls->last_sprite.scale, 256u);
        uint32_t size;
        EXPECT_EQ(calls->last_sprite.bitmap, rotscale_speciesimage(130, 0, &size));
    }
    // A billboard: the scale from the entry's depth, objecteyez the depth on VEK98.
    VekClassicDisplay_Reset();
    VekProfile_SetFrontend(1);
    g_useHardware3D = 1;
    vek98_logic(true);
    objects[4].species = 9;
    objecteyez = 5;
    draw_drawbackdropimage(130, 1, 1, 0);
    EXPECT_EQ(objecteyez, 0x7FFFFFFF);
    VekBitmapDrawItem e = {4, (uint16_t)(0x8000 | 130 << 7), 300, 7, 2, 777, 0x4000};
    anim_draw_bitmap(&e);
    const VekScene98Calls* calls = Vek98Scene_Calls();
    EXPECT_EQ(objecteyez, 777);
    EXPECT_EQ(calls->last_sprite.scale, rotscale_calcscale(777, 256, 300));
    EXPECT_EQ(calls->last_sprite.angle, 0x4000);
    EXPECT_EQ(calls->last_sprite.x, 7);
    EXPECT_EQ(anim_bitmapsdrawn, 1u);
    vek98_logic(false);
    objecteyez = 5;
    draw_drawbackdropimage(130, 1, 1, 0);
    EXPECT_EQ(objecteyez, 5);
    EXPECT_TRUE(b.guards_intact());
}

// The orientation cache a twin record gets for these angles.
std::vector<int16_t> cache_for(uint16_t roll, uint16_t pitch, uint16_t heading)
{
    VekObject twin = {};
    twin.matrixdirty = 1;
    fview_newcalcrotate(roll, pitch, heading, 0, &twin);
    return std::vector<int16_t>(twin.matrix, twin.matrix + 9);
}

// The projectile turns about its own axis so that its flat side faces the camera: the
// model is drawn with the turned orientation, then the roll comes back and the cache is
// marked stale.
TEST_F(Vek98PathsTest, ProjectileFacesTheCamera)
{
    const uint16_t pitch = 0x3000, heading = 0x1100, roll = 0x0200;
    VekObject& o = objects[40];
    o.species = 138, o.genus = 6;
    o.pos[0] = 5000, o.pos[1] = -7000, o.pos[2] = 300;
    o.roll = roll, o.pitch = pitch, o.heading = heading;
    o.matrixdirty = 1;
    fview_newcalcrotate(roll, pitch, heading, 0, &o);
    const std::vector<int16_t> m(o.matrix, o.matrix + 9);
    struct Case {
        int32_t up, right;  // the camera's offset along the up and right axes
        uint16_t turn;      // the turn these axes ask for (0xFFFF: not checked)
    } cases[] = {{1000000, 0, 0},       {0, 1000000, 0xC000},         {0, -1000000, 0x4000},
                 {-1000000, 0, 0x8000}, {1000000, 1000000, 0xFFFF}, {-300000, 1000000, 0xFFFF}};
    for (const Case& c : cases) {
        int64_t d[3];
        for (int i = 0; i < 3; i++) {
            camera.eye[i] = o.pos[i] + (int32_t)(((int64_t)c.up * m[6 + i] + (int64_t)c.right * m[3 + i]) >> 15);
            d[i] = (int64_t)camera.eye[i] - o.pos[i];
        }
        // The turn from the camera offset in the cached axes, products in 64 bits >> 15.
        int32_t up = (int32_t)((d[0] * m[6] + d[1] * m[7] + d[2] * m[8]) >> 15);
        int32_t right = (int32_t)((d[0] * m[3] + d[1] * m[4] + d[2] * m[5]) >> 15);
        uint16_t turn = (uint16_t)(trig2_arctan(up, right) - 0x4000);
        int16_t off = (int16_t)(turn - c.turn);
        if (c.turn != 0xFFFF) {
            EXPECT_LE(off < 0 ? -off : off, 2) << c.up << " " << c.right << " " << std::hex << turn;
        }
        FlightModel_ResetRequests();
        draw_drawlaser_vek98(40);
        const VekFlightModelRequests* r = FlightModel_Requests();
        EXPECT_EQ(r->objects, 1u);
        EXPECT_EQ(r->last, &o);
        EXPECT_EQ(o.roll, roll);
        EXPECT_EQ(o.matrixdirty, 1);
        // The cache holds the turned orientation the model was drawn with.
        std::vector<int16_t> got(o.matrix, o.matrix + 9);
        EXPECT_EQ(got, cache_for((uint16_t)(roll + turn), pitch, heading)) << c.up << " " << c.right;
        EXPECT_NE(got, cache_for((uint16_t)(roll + turn + 0x40), pitch, heading));
        // Back to the object's own orientation for the next case.
        o.matrixdirty = 1;
        fview_newcalcrotate(roll, pitch, heading, 0, &o);
    }
    // A slot past the objects draws nothing.
    FlightModel_ResetRequests();
    draw_drawlaser_vek98(VEK_OBJECT_SLOTS);
    EXPECT_EQ(FlightModel_Requests()->objects, 0u);
}

// The streak borrows slot 0: placed at the static object's position times 256, type 7,
// species 137, turned towards the camera about the world y axis; filtering is off and
// the streak model in force for the draw; slot 0, the filter and the override come back.
TEST_F(Vek98PathsTest, StreakBorrowsSlotZero)
{
    VekObject& o = objects[0];
    o.species = 5, o.genus = 1, o.owner = 9, o.roll = 0x1111, o.pitch = 0x2222, o.heading = 0x3333;
    o.pos[0] = 123, o.pos[1] = 456, o.pos[2] = 789, o.matrixdirty = 0;
    for (int i = 0; i < 9; i++) o.matrix[i] = (int16_t)(i * 100);
    const VekObject saved = o;
    staticobjects[3].pos[0] = 10, staticobjects[3].pos[1] = 20, staticobjects[3].pos[2] = -30;
    camera.eye[0] = 1024, camera.eye[1] = 99, camera.eye[2] = 512;
    g_hyperspaceStreakLength = 0x9001;
    VekNativeOpt other = {};
    g_flightModelOverride = &other;
    draw_drawhyperstar_vek98(3);
    const VekFlightModelRequests* r = FlightModel_Requests();
    EXPECT_EQ(r->objects, 1u);
    EXPECT_EQ(r->last, &objects[0]);
    ASSERT_NE(VekGameVek98_StreakModel(), nullptr);
    EXPECT_EQ(r->override_at_draw, VekGameVek98_StreakModel());
    EXPECT_EQ(memcmp(&o, &saved, sizeof o), 0);
    EXPECT_EQ(g_bilinearEnabled, 1);
    EXPECT_EQ(g_flightModelOverride, &other);
    // Half the length, rounded down.
    EXPECT_FLOAT_EQ(g_hyperspaceStreakQuadVertices[1], -(float)0x4800);
    EXPECT_FLOAT_EQ(g_hyperspaceStreakQuadVertices[7], (float)0x4800);
    // The matrix the draw used: roll from the bearing in x and z.
    uint16_t roll = (uint16_t)(trig2_arctan(-30 * 256 - 512, 10 * 256 - 1024) + 0x4000);
    std::vector<int16_t> want = cache_for(roll, 0x4000, 0);
    std::vector<int16_t> got = {(int16_t)craftf1, (int16_t)craftf2, (int16_t)craftf3, (int16_t)craftS1, (int16_t)craftS2,
                                (int16_t)craftS3, (int16_t)craftU1, (int16_t)craftU2, (int16_t)craftU3};
    EXPECT_EQ(got, want);
    EXPECT_NE(got, cache_for((uint16_t)(roll + 0x200), 0x4000, 0));
    FlightModel_ResetRequests();
    draw_drawhyperstar_vek98(VEK_STATIC_SLOTS);
    EXPECT_EQ(FlightModel_Requests()->objects, 0u);
}

// A component code is drawn as the model mesh of that component; a loose component shows
// its mesh and then lists its spark frame; a bitmap code is listed as on VEK95.
TEST_F(Vek98PathsTest, VerySimpleObjectsDrawMeshes)
{
    vek98_logic(true);
    static const uint16_t list[] = {0x0003, 0xC005, 0xFFFF};
    species_table[120].frames = list;
    VekObject& a = objects[20];
    a.genus = 13, a.species = 120, a.anim_frame = 0;
    objecteyez = 4096;
    anim_drawverysimpleobject_vek98(20);
    const VekFlightModelRequests* r = FlightModel_Requests();
    EXPECT_EQ(r->meshes, 1u);
    EXPECT_EQ(r->last, &a);
    EXPECT_EQ(r->last_mesh, 3);
    EXPECT_EQ(solidindex, 3);
    EXPECT_EQ(numbitmaps, 0);
    a.anim_frame = 1;
    anim_drawverysimpleobject_vek98(20);
    EXPECT_EQ(r->meshes, 1u);
    EXPECT_EQ(numbitmaps, 1);
    EXPECT_EQ(drawitems[0].code, 0xC005);
    VekObject& loose = objects[21];
    uint8_t spark = 0;
    while (spark < ANIM_SPARK_CODES && (sparks2[spark] < 0x8000 || sparks2[spark] > 0xFEFF)) spark++;
    ASSERT_LT(spark, ANIM_SPARK_CODES);
    loose.genus = 13, loose.species = 89, loose.origin_species = 7, loose.anim_frame = 9, loose.anim_kind = spark;
    anim_drawverysimpleobject_vek98(21);
    EXPECT_EQ(r->meshes, 2u);
    EXPECT_EQ(r->last_mesh, 4);
    EXPECT_EQ(numbitmaps, 2);
    EXPECT_EQ(drawitems[1].code, sparks2[spark]);
    species_table[120].frames = nullptr;
}

// The VEK98 sort draws and empties the list like the VEK95 one; its target box comes
// only when asked, in colour 59, and never the VEK95 box.
TEST_F(Vek98PathsTest, Vek98SortAndTargetBox)
{
    window(64, 48);
    halfpixelswide = 32, halfpixelsdeep = 24;
    fview_newcalcview(0, 0x4000, 0, 0, 0, 0, nullptr);  // the camera at the origin looks along +y
    objects[17].species = 2;
    objects[17].genus = 5;
    objects[17].pos[1] = 4000;
    species_table[2].size = 100;
    pstate.target_display = 1;
    currenttarget = 17, currenttargetcomp = 0xFFFF;
    for (uint16_t boxes : {0, 1, 2}) {
        anim_add_bitmap_draw(3, 0xC000, 256, 1, 1, 100, 0);
        const uint32_t before = Vek98Scene_Calls()->boxes;
        const int32_t classic = panel_lastbox.calls;
        anim_sort_and_draw_bitmaps_vek98(boxes);
        EXPECT_EQ(numbitmaps, 0);
        EXPECT_EQ(panel_lastbox.calls, classic);
        EXPECT_EQ(Vek98Scene_Calls()->boxes, before + (boxes ? 1u : 0u)) << boxes;
    }
    const VekTargetBox& b = Vek98Scene_Calls()->box[0];
    EXPECT_EQ(b.colour, 59);
    EXPECT_GT(b.depth, 0);
    EXPECT_EQ(b.width, b.height);
    EXPECT_EQ(b.x + b.width / 2, 32) << "centred on the target ahead";
}

}  // namespace
