/*
 * Checks that the flight capture turns the game's globals into the right snapshot fields. Each
 * test writes globals or calls the billboard and camera recorders, runs one tick through the
 * fixture and reads the finished snapshot. Most of the tests are tables of cases, with expected
 * values worked out by hand or from the same inputs. Sprites and the camera basis have recorders
 * of their own, so they keep their last recorded state between ticks, while plain globals are read
 * at the tick.
 */
#include "remaster/vek_snapshot_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/flight/collide.h"
#include "game/flight/gate.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_sound_state.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/frontend/vek_campaign_numbers.h"
#include "game/render/anim.h"
#include "game/render/draw_projectile.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/rotscale.h"
#include "game/render/vek_billboard_capture.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_flight_snapshot_basis.h"
#include "game/render/vek_render_detail.h"
#include "game/vek_recovered_data.h"
#include "remaster/support/capture_world.h"
#include "services/vek_snapshot.h"

namespace {

// Compares in the order w, x, y, z. The tolerance covers matrix words of 32767 where 32768 would
// be exactly 1, a difference of about 3e-5. The sign counts as well: q and -q are the same
// rotation, yet only the one written in the test passes.
void expect_quat(const float* q, float w, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(q[0], w, 2e-4f) << what;
    EXPECT_NEAR(q[1], x, 2e-4f) << what;
    EXPECT_NEAR(q[2], y, 2e-4f) << what;
    EXPECT_NEAR(q[3], z, 2e-4f) << what;
}

// Resets before and after each test, so that the globals a test sets do not reach other tests in
// the same program. A tick may run several times in a test, because the globals stay as they are
// in between.
class FlightCapture : public ::testing::Test {
protected:
    void SetUp() override { CaptureWorld_Reset(); }
    void TearDown() override { CaptureWorld_Reset(); }
    const VekSnapshot* tick() { return CaptureWorld_Tick(VekSnapshotCapture_Flight); }
};

// A sprite code holds the species in bits 7 to 14 and the frame in the low 7 bits, with the top
// bit set. 0x8185 is species 3, frame 5; 0x8080 is species 1, frame 0; 0xFEFF is species 253,
// frame 127. Codes 0x8080 to 0xFEFF are kept. 0x807F is refused because its species is 0, and
// 0xFF00 because its species is 254.
TEST_F(FlightCapture, SpriteCodesOutsideTheBitmapRangeRecordNothing)
{
    // A value of its own, so the size check below shows that the table entry of species 3 was
    // read.
    species_table[3].size = 77;
    const struct {
        uint16_t slot, code;
        bool kept;
    } cases[] = {
        {0, 0x7FFF, false}, {0, 0x8000, false}, {0, 0x807F, false}, {0, 0x8080, true},  {0, 0x8185, true},
        {0, 0xFEFF, true},  {0, 0xFF00, false}, {0, 0xFFFF, false}, {119, 0x8185, true}, {120, 0x8185, false},
    };
    for (const auto& c : cases) {
        // Clears the previous case, so a refused code cannot pass or fail on an older entry in the
        // same slot.
        VekBillboardCapture_BeginTick();
        VekBillboardCapture_Flight(c.slot, c.code, 1000, 256, 33);
        const VekFlightBillboardCapture* e = VekBillboardCapture_FlightSlot(c.slot);
        // Slot 119 still has an entry; from slot 120 on the lookup gives null and the record call
        // has to be harmless.
        if (c.slot >= VEK_BILLBOARD_FLIGHT_SLOTS) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        // A refused code leaves the entry in place with species 0, which is how an empty slot
        // reads.
        EXPECT_EQ(e->species != 0, c.kept) << std::hex << c.code;
        if (!c.kept) continue;
        EXPECT_EQ(e->species, (c.code >> 7) & 0xFF) << std::hex << c.code;
        EXPECT_EQ(e->frame, c.code & 0x7F) << std::hex << c.code;
        EXPECT_EQ(e->angle, 33);
        // Species numbers can go past the end of the table, since the code has 8 bits for them;
        // the expected size is then 0 and the table is not read.
        const uint16_t size = (c.code >> 7 & 0xFF) < VEK_SPECIES_COUNT ? species_table[(c.code >> 7) & 0xFF].size : 0;
        EXPECT_EQ(e->size, size);
        // The recorder stores a computed scale, not the 1000 it was given.
        EXPECT_EQ(e->scale, (uint16_t)rotscale_calcscale(1000, size, 256));
    }
    const struct {
        uint16_t slot, code;
        bool kept;
    } lightning[] = {{31, 0x8185, true}, {32, 0x8185, false}, {0, 0x807F, false}, {0, 0xFF00, false}};
    // Lightning follows the same code rules but has 32 slots and an `active` flag. Its scale and
    // size are stored as passed, 300 and 40, with no lookup in the species table.
    for (const auto& c : lightning) {
        VekBillboardCapture_BeginTick();
        VekBillboardCapture_Lightning(c.slot, c.code, 300, 40, 7);
        const VekLightningCapture* e = VekBillboardCapture_LightningSlot(c.slot);
        if (c.slot >= VEK_BILLBOARD_LIGHTNING_SLOTS) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        EXPECT_EQ(e->active, c.kept ? 1 : 0) << std::hex << c.code;
        if (c.kept) {
            EXPECT_EQ(e->species, 3);
            EXPECT_EQ(e->frame, 5);
            EXPECT_EQ(e->scale, 300);
            EXPECT_EQ(e->size, 40);
        }
    }
}

// Flight sprites are listed before lightning whatever their slot numbers: slot 4 comes first
// although the lightning is in slot 2. Position comes from the object in the slot, species and
// frame from the sprite code.
TEST_F(FlightCapture, BillboardsFlightSlotsThenLightning)
{
    CaptureWorld_PlaceObject(4, 2, 3, 10, 20, 30);
    CaptureWorld_PlaceObject(2, 1, 3, -5, 6, -7);
    VekBillboardCapture_Flight(4, 0x8185, 1000, 256, 12);
    VekBillboardCapture_Lightning(2, 0x8203, 300, 40, -9);
    const VekSnapshot* s = tick();
    ASSERT_EQ(s->counts[VEK_SNAPSHOT_BILLBOARDS], 2);
    const VekSnapshotBillboard& a = s->billboards[0];
    EXPECT_EQ(a.slot, 4);
    EXPECT_EQ(a.kind, 0);
    EXPECT_EQ(a.type, 2);
    EXPECT_EQ(a.x, 10);
    EXPECT_EQ(a.z, 30);
    EXPECT_EQ(a.frame, 5);
    const VekSnapshotBillboard& b = s->billboards[1];
    EXPECT_EQ(b.slot, 2);
    // Kind 2 marks lightning and 0 a flight sprite. Lightning reports type 0 although the object
    // in its slot has genus 1.
    EXPECT_EQ(b.kind, 2);
    EXPECT_EQ(b.type, 0);
    // Code 0x8203 gives species 4, frame 3. The object itself is species 3, so this shows that the
    // code decides.
    EXPECT_EQ(b.species, 4);
    EXPECT_EQ(b.frame, 3);
    EXPECT_EQ(b.angle, -9);
    EXPECT_EQ(b.y, 6);
    // A tick without a screen update keeps the tables; the next update clears them.
    EXPECT_EQ(tick()->counts[VEK_SNAPSHOT_BILLBOARDS], 2);
    VekBillboardCapture_BeginTick();
    EXPECT_EQ(tick()->counts[VEK_SNAPSHOT_BILLBOARDS], 0);
}

// Seventy sprites and one lightning are offered to a part that holds 64. Slots 0 to 63 fill it and
// slot 64 is refused, which stops the capture. The drop count is therefore 1, not the 7 that
// trying every remaining sprite would give.
TEST_F(FlightCapture, AFullBillboardPartEndsTheCapture)
{
    for (uint16_t slot = 0; slot < 70; ++slot) {
        CaptureWorld_PlaceObject(slot, 2, 3, slot, 0, 0);
        VekBillboardCapture_Flight(slot, 0x8185, 1000, 256, 0);
    }
    VekBillboardCapture_Lightning(0, 0x8185, 300, 40, 0);
    const VekSnapshot* s = tick();
    EXPECT_EQ(s->counts[VEK_SNAPSHOT_BILLBOARDS], 64);
    EXPECT_EQ(s->billboards[63].slot, 63);
    EXPECT_EQ(s->billboards[63].kind, 0) << "no lightning after the part filled";
    EXPECT_EQ(s->drops[VEK_SNAPSHOT_REPORT_BILLBOARDS], 1u) << "the first refusal ends the capture";
}

TEST_F(FlightCapture, CameraOrientationFromTheRecordedBasis)
{
    // Without a recorded basis the camera has the identity rotation, not a zero quaternion.
    expect_quat(tick()->camera.orientation, 1, 0, 0, 0, "no basis recorded");
    // A quarter turn about y: rows (A1, B1, C1) = (0, 0, 1), (A2, B2, C2) = (0, 1, 0),
    // (A3, B3, C3) = (-1, 0, 0).
    worldeyeA1 = 0, worldeyeB1 = 0, worldeyeC1 = 32768;
    // Here 32768 is exactly 1.0, which these globals can hold but a 16-bit matrix word cannot. The
    // trace is 1, so w = sqrt(1 + 1) / 2 = 0.7071, and y = (1 - -1) / (4 * 0.7071) = 0.7071.
    worldeyeA2 = 0, worldeyeB2 = 32768, worldeyeC2 = 0;
    worldeyeA3 = -32768, worldeyeB3 = 0, worldeyeC3 = 0;
    VekFlightSnapshot_RecordCameraBasis();
    worldeyeC1 = 0;  // later changes wait for the next recording
    expect_quat(tick()->camera.orientation, 0.70710678f, 0, 0.70710678f, 0, "quarter turn");
}

// Half angles are atan(half size / perspective), with the vertical one dividing by perspective
// times aspect. A perspective of 0 or less gives the fixed angles 0.5586 and 0.3 and ignores the
// aspect, as the 0x8000 case shows. An aspect of 0 counts as 1.0: 160 and 100 half pixels at
// perspective 160 give atan(1) = 0.7854 and atan(0.625) = 0.5586.
TEST_F(FlightCapture, CameraProjectionAndViewport)
{
    const struct {
        const char* name;
        int32_t persp;
        uint16_t aspect, half_w, half_h;
        float ax, ay, vertical;
    } cases[] = {
        {"no perspective", 0, 0, 160, 100, 0.5586f, 0.3f, 1.0f},
        {"negative perspective", -5, 0x8000, 160, 100, 0.5586f, 0.3f, 1.0f},
        {"perspective 1", 1, 0, 1, 1, 0.78539816f, 0.78539816f, 1.0f},
        {"no aspect", 160, 0, 160, 100, 0.78539816f, 0.55859932f, 1.0f},
    };
    for (const auto& c : cases) {
        perspFactor = c.persp;
        yAspect = c.aspect;
        halfpixelswide = c.half_w;
        halfpixelsdeep = c.half_h;
        const VekSnapshotCamera& cam = tick()->camera;
        EXPECT_NEAR(cam.half_angle_x, c.ax, 1e-5f) << c.name;
        EXPECT_NEAR(cam.half_angle_y, c.ay, 1e-5f) << c.name;
        EXPECT_FLOAT_EQ(cam.vertical_aspect, c.vertical) << c.name;
    }
    perspFactor = 200;
    // The aspect is a fraction of 65536: 49152 / 65536. The vertical divisor becomes 200 * 0.75 =
    // 150, and both angles are then atan(0.5).
    yAspect = 0xC000;  // 0.75
    halfpixelswide = 100;
    halfpixelsdeep = 75;
    const VekSnapshotCamera& cam = tick()->camera;
    EXPECT_NEAR(cam.half_angle_x, 0.46364761f, 1e-5f);
    EXPECT_NEAR(cam.half_angle_y, 0.46364761f, 1e-5f);  // atan(75 / 150)
    EXPECT_FLOAT_EQ(cam.vertical_aspect, 0.75f);
    // Viewport fractions, and the whole screen when a size is 0.
    screenXRes = 320, screenYRes = 200, pixelswide = 240, pixelsdeep = 150;
    // Offsets and sizes are divided by the screen size: 40 / 320 and 25 / 200 are 0.125, 240 / 320
    // and 150 / 200 are 0.75.
    displaycorner_columns = 40, displaycorner_lines = 25;
    const VekSnapshotCamera& v = tick()->camera;
    EXPECT_FLOAT_EQ(v.viewport_x, 0.125f);
    EXPECT_FLOAT_EQ(v.viewport_y, 0.125f);
    EXPECT_FLOAT_EQ(v.viewport_width, 0.75f);
    EXPECT_FLOAT_EQ(v.viewport_height, 0.75f);
    // One zero size is enough to drop all four fractions, so the corner offset of 40 columns
    // disappears too.
    pixelswide = 0;
    const VekSnapshotCamera& w = tick()->camera;
    EXPECT_FLOAT_EQ(w.viewport_x, 0.0f);
    EXPECT_FLOAT_EQ(w.viewport_y, 0.0f);
    EXPECT_FLOAT_EQ(w.viewport_width, 1.0f);
    EXPECT_FLOAT_EQ(w.viewport_height, 1.0f);
}

// The light vector is scaled to length 1, and the VEK95 logic also reverses it: (3, 0, 4) has
// length 5 and becomes (-0.6, 0, -0.8), or (0.6, 0, 0.8) on VEK98. A zero vector stays zero
// instead of being divided by its length.
TEST_F(FlightCapture, LightDirectionByLogic)
{
    const struct {
        bool vek98;
        int32_t x, y, z;
        float ex, ey, ez;
    } cases[] = {
        {false, 3, 0, 4, -0.6f, 0.0f, -0.8f},
        {true, 3, 0, 4, 0.6f, 0.0f, 0.8f},
        {false, 0, 0, 0, 0.0f, 0.0f, 0.0f},
        {true, 0, -7, 0, 0.0f, -1.0f, 0.0f},
    };
    for (const auto& c : cases) {
        CaptureWorld_SetVek98(c.vek98);
        lightX = c.x, lightY = c.y, lightZ = c.z;
        const VekSnapshot* s = tick();
        EXPECT_NEAR(s->light_direction[0], c.ex, 1e-6f);
        EXPECT_NEAR(s->light_direction[1], c.ey, 1e-6f);
        EXPECT_NEAR(s->light_direction[2], c.ez, 1e-6f);
        EXPECT_FLOAT_EQ(s->light_colour[0], 1.0f);
        EXPECT_EQ(s->legacy_render_convention, c.vek98 ? 1 : 0);
    }
}

// Gives each field of one object a value of its own and follows it into the snapshot. The list
// holds live objects only, so slot 7 becomes entry 0 and slot 8 entry 1. Without a craft record
// the craft state reads 255.
TEST_F(FlightCapture, FlightObjectFields)
{
    CaptureWorld_PlaceObject(7, 2, 89, 100, -200, 300);
    VekObject& o = objects[7];
    o.origin_species = 45;
    o.anim_frame = 9;  // mesh 4
    o.spare_57 = 1;
    o.explosion_size = 6;
    o.life = 12;
    o.speed = 80;
    // Rows (g3, g0, g6), (g4, g1, g7), (g5, g2, g8) = a quarter turn about y.
    const int16_t g[9] = {0, 32767, 0, 0, 0, -32767, 32767, 0, 0};
    std::memcpy(o.matrix, g, sizeof(g));
    // The counterpart: the same source species and frame under species 88, which has to leave the
    // appearance at 0.
    CaptureWorld_PlaceObject(8, 2, 88, 1, 2, 3);
    objects[8].origin_species = 45;
    objects[8].anim_frame = 9;
    const VekSnapshot* s = tick();
    ASSERT_EQ(s->counts[VEK_SNAPSHOT_FLIGHTS], 2);
    const VekSnapshotFlight& f = s->flights[0];
    EXPECT_EQ(f.slot, 7);
    EXPECT_EQ(f.identity, 0x107u);
    EXPECT_EQ(f.species, 89);
    // Four bytes packed from the low end: origin species 45, mesh 9 / 2 = 4, spare_57 = 1 and
    // explosion size 6, together 0x0601042D.
    EXPECT_EQ(f.appearance, 45u | 4u << 8 | 1u << 16 | 6u << 24);
    EXPECT_EQ(f.flags, 0x04);
    EXPECT_EQ(f.x, 100);
    EXPECT_EQ(f.y, -200);
    // The rows are (0, 0, 1), (0, 1, 0), (-1, 0, 0), the same turn as in the camera test, so the
    // same quaternion is expected.
    expect_quat(f.orientation, 0.70710678f, 0, 0.70710678f, 0, "object rows");
    EXPECT_EQ(f.speed, 80);
    EXPECT_EQ(f.life_timer, 12);
    EXPECT_EQ(f.craft_state, 255);
    EXPECT_EQ(f.shape, 9);
    EXPECT_EQ(s->flights[1].appearance, 0u) << "only species 89 carries a source";
}

// Slot 0 is the player, slots 1 and 2 hold genus 14 for the gates, and slots 3 and 4 are ordinary
// objects for the two kinds of target. Highlight 1 is shared by passed gates and the blue target,
// while the current target has 3.
TEST_F(FlightCapture, PlayerFlagsAndHighlights)
{
    CaptureWorld_PlaceObject(0, 0, 3, 0, 0, 0);
    CaptureWorld_PlaceObject(1, 14, 3, 0, 0, 0);
    CaptureWorld_PlaceObject(2, 14, 3, 0, 0, 0);
    CaptureWorld_PlaceObject(3, 0, 3, 0, 0, 0);
    CaptureWorld_PlaceObject(4, 0, 3, 0, 0, 0);
    // The player is recognised through this pointer into the object table.
    pstate.object = &objects[0];
    hyperspaceflag = 2;
    pstate.out = 1;
    currentgate = 2;  // gate 1 passed, gate 2 not
    bluetarget = 3;
    pstate.target = 4;
    const VekSnapshot* s = tick();
    EXPECT_EQ(s->flights[0].flags, 0x03);
    EXPECT_EQ(s->flights[1].highlight, 1) << "passed gate";
    EXPECT_EQ(s->flights[2].highlight, 0) << "gate ahead";
    EXPECT_EQ(s->flights[3].highlight, 1) << "blue target";
    EXPECT_EQ(s->flights[4].highlight, 3) << "current target";
    // Either blink variable can switch the current target's highlight off. The state is cleared
    // again before the flag is set, so each is tested alone.
    targetblinkstate = 0x400;
    EXPECT_EQ(tick()->flights[4].highlight, 0);
    targetblinkstate = 0;
    targetblinkflag = 1;
    EXPECT_EQ(tick()->flights[4].highlight, 0);
    // Both conditions behind the player's flags 0x03 are removed together, and both bits have to
    // go.
    hyperspaceflag = 0;
    pstate.out = 0;
    EXPECT_EQ(tick()->flights[0].flags, 0x00);
}

// With all angles 0 a static is already turned a quarter about x, so its quaternion is (0.7071,
// 0.7071, 0, 0) and not the identity. Angles are bytes, so heading 64 is 64 / 256 of a circle; two
// quarter turns about different axes multiply to components of 0.5, from 0.7071 * 0.7071.
TEST_F(FlightCapture, StaticOrientationFromHeadingPitchRoll)
{
    const struct {
        uint8_t h, p, r;
        float w, x, y, z;
    } cases[] = {
        {0, 0, 0, 0.70710678f, 0.70710678f, 0, 0},
        {64, 0, 0, -0.5f, -0.5f, 0.5f, 0.5f},
    };
    species_table[40].size = 1;
    for (const auto& c : cases) {
        // Leaves slot 5 as the only static, so entry 0 has to carry index 5.
        std::memset(staticobjects, 0, sizeof(staticobjects));
        VekStaticObject& st = staticobjects[5];
        st.identity = 0x77;
        st.type = 9;
        st.species = 40;
        st.pos[0] = -3;
        st.pos[1] = 2;
        st.pos[2] = 1;
        st.heading = c.h;
        st.pitch = c.p;
        st.roll = c.r;
        st.strength = 1023;
        const VekSnapshot* s = tick();
        ASSERT_EQ(s->counts[VEK_SNAPSHOT_STATICS], 1);
        const VekSnapshotStatic& r = s->statics[0];
        EXPECT_EQ(r.index, 5);
        // Static positions are stored in units of 256: -3 * 256 = -768 and 2 * 256 = 512.
        EXPECT_EQ(r.x, -768);
        EXPECT_EQ(r.y, 512);
        EXPECT_EQ(r.strength, 1023);
        EXPECT_EQ(r.model_flag, 1) << "no shape list, shape 0";
        expect_quat(r.orientation, c.w, c.x, c.y, c.z, "static");
    }
    // A target handle for a static is its index added to VEK_HANDLE_STATIC, unlike the plain slot
    // numbers of flight objects.
    bluetarget = VEK_HANDLE_STATIC + 5;
    EXPECT_EQ(tick()->statics[0].highlight, 1);
}

// Stars lie on three faces, in a grid whose step is 4 times the detail: 16 x 16 at detail 1, 8 x 8
// at detail 2 and 6 x 6 at detail 3, which gives 768, 192 and 108. Hyperspace flags 3 and 5
// replace them with hyperstars, as many as the hyperspace detail up to 64; flag 2 keeps the
// ordinary stars.
TEST_F(FlightCapture, StarsByDetailAndHyperspace)
{
    // The first byte P is below 125 so that it splits into three base-5 digits, one offset for
    // each axis. The second, C, is 0 to 3 and is added to starcol1 for the colour.
    for (int32_t i = 0; i < 256; ++i) {
        stars[i][0] = (uint8_t)(i % 125);
        stars[i][1] = (uint8_t)(i & 3);
    }
    starcol1 = 1;
    const struct {
        const char* name;
        uint8_t hyper;
        int16_t star_detail, hyper_detail;
        uint16_t stars, hyperstars;
    } cases[] = {
        {"detail 0 counts as 1", 0, 0, 0, 768, 0}, {"detail 1", 0, 1, 0, 768, 0},
        {"detail 2", 0, 2, 0, 192, 0},             {"detail 3", 0, 3, 0, 108, 0},
        {"hyperspace, no detail", 3, 2, 0, 0, 0},  {"hyperspace 5", 5, 2, 3, 0, 3},
        {"hyperspace past 64", 3, 2, 70, 0, 64},   {"hyperspace flag 2", 2, 2, 3, 192, 0},
    };
    for (const auto& c : cases) {
        hyperspaceflag = c.hyper;
        stardetaillevel = c.star_detail;
        hyperspacedetail = c.hyper_detail;
        // Hyperstars take their positions from the static object table, scaled by 256 like
        // statics.
        staticobjects[2].pos[0] = 5;
        const VekSnapshot* s = tick();
        EXPECT_EQ(s->counts[VEK_SNAPSHOT_STARS], c.stars) << c.name;
        EXPECT_EQ(s->counts[VEK_SNAPSHOT_HYPERSTARS], c.hyperstars) << c.name;
        // Entry 2 exists only when at least three hyperstars are listed.
        if (c.hyperstars > 2) {
            EXPECT_EQ(s->hyperstars[2].x, 5 * 256) << c.name;
            EXPECT_EQ(s->hyperstars[2].index, 2) << c.name;
        }
    }
    // Detail 2: face 0 steps a by 8 per column, face 1 steps c by 8 per row, and the
    // stars take the table's pairs in order.
    hyperspaceflag = 0;
    // The divisions in the table below are integer ones that pick out the digits of P. Star 66 has
    // P 66 with digits 2, 3 and 1, and is in column 2 of face 1, so it lies at (2 - 34 + 16, 3 -
    // 34, 1 - 34) = (-16, -31, -33). Star 191 has P 191 % 125 = 66 and C 3; its colour 1 + 3 is
    // limited to 3.
    stardetaillevel = 2;
    const VekSnapshot* s = tick();
    const struct {
        int32_t index;
        float a, b, c;
        uint8_t colour;
    } stars_expected[] = {
        {0, -34, -34, -34, 1},                        // P 0, C 0
        {1, 1 / 25 - 34 + 8, (1 % 25) / 5 - 34, 1 % 5 - 34, 2},  // P 1, C 1, column 1
        {9, 9 / 25 - 34 + 8, 9 % 25 / 5 - 34 + 8, 9 % 5 - 34, 2},  // P 9, C 1: row 1, column 1
        {66, 66 / 25 - 34 + 16, 66 % 25 / 5 - 34, 66 % 5 - 34, 3},  // face 1, column 2
        {74, 74 / 25 - 34 + 16, 74 % 25 / 5 - 34, 74 % 5 - 34 + 8, 3},  // face 1, row 1, column 2
        {191, 66 / 25 - 34, 66 % 25 / 5 - 34 + 56, 66 % 5 - 34 + 56, 3},  // face 2, last row and column
    };
    for (const auto& e : stars_expected) {
        const VekSnapshotStar& st = s->stars[e.index];
        EXPECT_FLOAT_EQ(st.direction[0], e.a) << e.index;
        EXPECT_FLOAT_EQ(st.direction[1], e.b) << e.index;
        EXPECT_FLOAT_EQ(st.direction[2], e.c) << e.index;
        EXPECT_EQ(st.colour, e.colour) << e.index;
    }
    // The table holds 256 pairs: stars 256 and 257 (face 1, row 0) take pairs 0 and 1 again.
    stardetaillevel = 1;
    // At detail 1 a face has 16 * 16 = 256 stars, so star 256 opens face 1 just as the table runs
    // out. The column step is now 4, which star 257 shows.
    const VekSnapshot* full = tick();
    const VekSnapshotStar& p0 = full->stars[256];
    EXPECT_FLOAT_EQ(p0.direction[0], -34);
    EXPECT_FLOAT_EQ(p0.direction[2], -34);
    EXPECT_EQ(p0.colour, 1);
    const VekSnapshotStar& p1 = full->stars[257];
    EXPECT_FLOAT_EQ(p1.direction[0], -34 + 4);
    EXPECT_FLOAT_EQ(p1.direction[1], -34);
    EXPECT_FLOAT_EQ(p1.direction[2], -33);
    EXPECT_EQ(p1.colour, 2);
    stardetaillevel = 2;
    // The colour sum is 8-bit before the limit of 3.
    starcol1 = 254;
    // 254 + 2 is 256, which wraps to 0. Summed as an int it would be limited to 3, the same as 254
    // + 1 = 255.
    EXPECT_EQ(tick()->stars[2].colour, 0) << "254 + 2";
    EXPECT_EQ(tick()->stars[1].colour, 3) << "254 + 1";
}

// The expected words are the low 16 bits of -(length + 0x400), except that results from 0x7E01 to
// 0x81FF become 0x8200. Length 0 gives 0xFC00 and 31232 gives 0x8200 directly; 31233 would give
// 0x81FF and 32255 would give 0x7E01, so both are replaced. 32256 gives 0x7E00, just outside that
// range, and 0x12345 gives 0xD8BB, with the bits above 16 lost.
TEST_F(FlightCapture, StreakWordsOnTheVek98Logic)
{
    CaptureWorld_SetVek98(true);
    const struct {
        uint32_t length;
        uint16_t word;
    } cases[] = {
        {0, 0xFC00},         {31232, 0x8200}, {31233, 0x8200}, {32000, 0x8200},
        {32255, 0x8200},     {32256, 0x7E00}, {0x12345, 0xD8BB},
    };
    for (const auto& c : cases) {
        g_hyperspaceStreakLength = c.length;
        const VekSnapshot* s = tick();
        EXPECT_EQ((uint16_t)s->hyperspace.streak_length, c.word) << c.length;
        // On this logic both fields carry the same word.
        EXPECT_EQ((uint16_t)s->hyperspace.star_word_b, c.word) << c.length;
    }
}

// Every backdrop and hyperspace field from a source of its own value: six face counts
// 1 to 6, positions and species that differ slot by slot, offsets only for the species
// 114 to 116 and the hyperspace words from their own bytes, on both logics.
TEST_F(FlightCapture, BackdropAndHyperspaceFieldsEachFromTheirOwnSource)
{
    // What the capture world does not reset, put back however the test ends.
    struct Kept {
        uint8_t draw = drawbackdropflag, battle = currentbattle, abort = hyperabortflag;
        int16_t length = hyperstarlength;
        uint16_t ticks = hyperticks;
        uint8_t stardata[DRAW_HYPERSTAR_BYTES];
        // Copies the array in the constructor body, since it cannot be initialised from another
        // array; the destructor puts everything back even when a check ends the test early.
        Kept() { std::memcpy(stardata, hyperstardata, sizeof(stardata)); }
        ~Kept()
        {
            drawbackdropflag = draw, currentbattle = battle, hyperabortflag = abort;
            hyperstarlength = length, hyperticks = ticks;
            std::memcpy(hyperstardata, stardata, sizeof(stardata));
        }
    } kept;
    for (bool vek98 : {false, true}) {
        CaptureWorld_Reset(vek98);
        backdropfrontcnt = 1, backdropbackcnt = 2, backdropleftcnt = 3;
        backdroprightcnt = 4, backdroptopcnt = 5, backdropbottomcnt = 6;
        for (int i = 0; i < VEK_BACKDROP_SLOTS; ++i) {
            // Rises by 3 per slot while the species falls by 1, so a shifted or swapped array
            // shows up.
            backdropposition[i] = (uint8_t)(3 * i + 1);
            backdropspecies[i] = (uint8_t)(200 - i);
        }
        // Species 113 to 117 in slots 10 to 14; only 114 to 116 have offsets, from
        // their entries less species 87's.
        for (int k = 0; k < 5; ++k) backdropspecies[10 + k] = (uint8_t)(113 + k);
        species_table[87].entry = 10;
        species_table[113].entry = 11, species_table[114].entry = 13, species_table[115].entry = 17;
        // The offsets become 13 - 10 = 3, 17 - 10 = 7 and 22 - 10 = 12. Species 113 and 117 have
        // entries that would give 1 and 20, so including either by mistake fails the check for 0.
        species_table[116].entry = 22, species_table[117].entry = 30;
        drawbackdropflag = 0;
        currentbattle = 7;
        hyperspaceflag = 2;
        hyperabortflag = 1;
        hyperstarlength = -300;
        hyperticks = 41;
        hyperspacedetail = 9;
        g_hyperspaceStreakLength = 32256;  // 0x7E00 on the VEK98 logic
        // Byte i is 0x11 * (i + 1), so the value of a word tells which bytes it came from.
        for (int i = 0; i < DRAW_HYPERSTAR_BYTES; ++i) hyperstardata[i] = (uint8_t)(0x11 * (i + 1));
        const VekSnapshot* s = tick();
        const VekSnapshotBackdrops& b = s->backdrops;
        const char* logic = vek98 ? "VEK98" : "VEK95";
        EXPECT_EQ((std::vector<int>{b.face_front, b.face_back, b.face_left, b.face_right, b.face_top, b.face_bottom}),
                  (std::vector<int>{1, 2, 3, 4, 5, 6}))
            << logic;
        for (int i = 0; i < VEK_BACKDROP_SLOTS; ++i) {
            EXPECT_EQ(b.positions[i], backdropposition[i]) << logic << " slot " << i;
            EXPECT_EQ(b.species[i], backdropspecies[i]) << logic << " slot " << i;
            const int offset = i == 11 ? 3 : i == 12 ? 7 : i == 13 ? 12 : 0;
            EXPECT_EQ(b.offsets[i], offset) << logic << " slot " << i;
        }
        EXPECT_EQ(b.draw, 0) << logic;
        EXPECT_EQ(s->battle_id, 7) << logic;
        const VekSnapshotHyperspace& h = s->hyperspace;
        EXPECT_EQ(h.flag, 2) << logic;
        EXPECT_EQ(h.abort, 1) << logic;
        // Bytes 6 and 7 are 0x77 and 0x88, read with the low byte first.
        EXPECT_EQ(h.star_word_a, 0x8877) << logic << ": bytes 6 and 7";
        EXPECT_EQ(h.detail, 9) << logic;
        EXPECT_EQ(h.ticks, 41) << logic;
        // The logic selects the source of the streak: the computed word on VEK98, hyperstarlength
        // on VEK95. The second star word is replaced by that computed word on VEK98 and read from
        // the star data on VEK95.
        if (vek98) {
            EXPECT_EQ((uint16_t)h.streak_length, 0x7E00);
            EXPECT_EQ((uint16_t)h.star_word_b, 0x7E00);
        } else {
            EXPECT_EQ(h.streak_length, -300);
            EXPECT_EQ((uint16_t)h.star_word_b, 0xEEDD) << "bytes 12 and 13";
        }
    }
}

// Source flag 0x02 is needed to be listed at all. Load flags 0x09 select a model, 0x12 and 0x0A a
// sprite, while 0x01 and 0x0B select nothing. 0x49 counts as a model in a training mission only.
// Species 17 shows that the list and the lookup differ: archive 3 is still listed but has no
// location.
TEST_F(FlightCapture, RequiredSpeciesAndTheirArchiveLocations)
{
    const struct {
        uint16_t species;
        uint8_t source, load, archive, entry;
        bool training_mission;
        int32_t list;  // 0 none, 1 models, 2 sprites
    } cases[] = {
        {10, 0x02, 0x09, 1, 17, false, 1}, {11, 0x02, 0x12, 2, 5, false, 2},  {12, 0x00, 0x09, 0, 1, false, 0},
        {13, 0x02, 0x01, 0, 1, false, 0},  {14, 0x02, 0x0B, 0, 1, false, 0},  {15, 0x02, 0x49, 0, 2, false, 0},
        {16, 0x02, 0x49, 0, 3, true, 1},   {17, 0x02, 0x09, 3, 4, false, 1},  {160, 0x02, 0x0A, 0, 9, false, 2},
    };
    for (const auto& c : cases) {
        // Restores the species table, so the species of the previous case is not listed again.
        CaptureWorld_Reset();
        VekSpecies& sp = species_table[c.species];
        sp.source_flags = c.source;
        sp.load_flags = c.load;
        sp.shape_handle = 1;
        sp.archive = c.archive;
        sp.entry = c.entry;
        mission.training = c.training_mission ? 1 : 0;
        const VekSnapshot* s = tick();
        EXPECT_EQ(s->counts[VEK_SNAPSHOT_MODEL_SPECIES], c.list == 1 ? 1 : 0) << c.species;
        EXPECT_EQ(s->counts[VEK_SNAPSHOT_SPRITE_SPECIES], c.list == 2 ? 1 : 0) << c.species;
        if (c.list == 1) { EXPECT_EQ(s->model_species[0], c.species); }
        if (c.list == 2) { EXPECT_EQ(s->sprite_species[0], c.species); }
        // The lookups depend on the flight mode: 257 adds 1 to the second word. Species 11 in
        // archive 2 gives 2 * 256 = 512 in mode 19 and 513 in mode 257.
        for (uint16_t mode : {19, 257}) {
            flightResolution = mode;
            // Starts at 9 so that the check for zeros proves a failed lookup clears its output.
            uint16_t model[2] = {9, 9}, sprite[2] = {9, 9};
            const bool has_model = VekRecoveredData_SpeciesDosModelLocation(c.species, model);
            const bool has_sprite = VekRecoveredData_SpeciesXactLocation(c.species, sprite);
            EXPECT_EQ(has_model, c.list == 1 && c.archive <= 2) << c.species;
            EXPECT_EQ(has_sprite, c.list == 2 && c.archive <= 2) << c.species;
            const uint16_t* got = has_model ? model : sprite;
            if (has_model || has_sprite) {
                EXPECT_EQ(got[0], c.entry);
                EXPECT_EQ(got[1], c.archive * 256 + (mode == 257 ? 1 : 0));
            } else {
                EXPECT_EQ(model[0] | model[1] | sprite[0] | sprite[1], 0) << "cleared";
            }
        }
    }
    // Limits of the small lookups: species 161 is refused even with a null output, mesh type 31 is
    // the last with hit points, and gate labels outside the range give null.
    EXPECT_FALSE(VekRecoveredData_SpeciesDosModelLocation(161, nullptr));
    EXPECT_EQ(VekRecoveredData_MeshTypeInitialHp(31), 255);
    EXPECT_EQ(VekRecoveredData_MeshTypeInitialHp(32), -1);
    EXPECT_EQ(VekRecoveredData_GateLabel(5), nullptr);
    EXPECT_EQ(VekRecoveredData_GateLabel(-1), nullptr);
}

TEST_F(FlightCapture, MissionLoadGenerationIsCopied)
{
    // Compared with the value found here, so the test does not depend on how many loads were
    // counted before it.
    const uint32_t before = VekRecoveredData_MissionLoadGeneration();
    VekRecoveredData_AdvanceMissionLoadGeneration();
    EXPECT_EQ(tick()->mission_load_generation, (int32_t)(before + 1));
}

} // namespace
