/*
 * Checks how the flight view builds its picture: the render list that orders objects by depth, the
 * coverage bytes decoded from a cockpit mask, and whole view updates over a small hand-made world.
 * The code under test works through globals such as the object and static tables, the camera, the
 * screen size and the list head. Each view case therefore puts those in a known state first, calls
 * Vek98FlightView_Update, then reads back the list, the recorded draws or the pixels. The last two
 * cases go further, hashing the output of both renderers and driving the warhead camera through
 * key presses.
 */
#include "vek98/vek98_flight_view.h"

#include "game/cockpit/replay.h"
#include "game/cockpit/support/cockpit_rig.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/render/anim.h"
#include "game/render/logbuf2.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_render_detail.h"
#include "game/render/rtsvga2.h"
#include "game/render/xtrans2.h"
#include "vek98/vek98_flight_model.h"
#include "vek98/vek98_flight_surface.h"
#include "vek98/vek98_game_calls.h"
#include "vek98/vek98_scene.h"
#include "vek98/vek98_scene_services.h"
#include "vek98/support/opt_scene_rig.h"
#include "game/render/fview.h"
#include "game/render/support/raster_rig.h"
#include "vek98/vek98_span_buffer.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Walks the linked list from its head and copies the handles, so tests can compare the order as
// plain values. An empty list has a null head and gives an empty vector.
std::vector<int32_t> listed_handles(void)
{
    std::vector<int32_t> out;
    for (const Vek98RenderEntry* e = g_renderListHead; e; e = e->next) out.push_back(e->handle);
    return out;
}

TEST(Vek98RenderList, KeepsTheFirst184)
{
    RenderList_Reset();
    // Queues six more than the list holds. Handles 184 to 189 are dropped rather than replacing
    // older entries, and since each new entry goes to the front, 183 ends up first and 0 last.
    for (int32_t i = 0; i < 190; ++i) RenderList_QueueObject(i, 1000 - i);
    EXPECT_EQ(g_renderObjectListCount, 184);
    const std::vector<int32_t> h = listed_handles();
    ASSERT_EQ(h.size(), 184u);
    EXPECT_EQ(h.front(), 183);  // the newest at the front
    EXPECT_EQ(h.back(), 0);
}

TEST(Vek98RenderList, SortsByDepthKeepingLaterEqualsFirst)
{
    struct Case {
        // Queueing prepends, so the list is already newest first before the sort, and a sort that
        // keeps equal depths in place leaves the later one in front: depths 5, 5 give handles 1,
        // 0. Depths are signed. In the seven-entry row the two at -1 come first as 5, 1, then 6
        // (depth 0), 3 (depth 2) and 4, 2, 0 (depth 3).
        std::vector<int32_t> depths;  // queued in this order as handles 0, 1, ...
        std::vector<int32_t> order;   // handles after the sort
    } cases[] = {
        {{30, 10, 20}, {1, 2, 0}},
        {{5, 5}, {1, 0}},
        {{7}, {0}},
        {{}, {}},
        {{3, -1, 3, 2, 3, -1, 0}, {5, 1, 6, 3, 4, 2, 0}},
        {{9, 8, 7, 6, 5, 4, 3, 2, 1}, {8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {{1, 2, 3, 4, 5}, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        RenderList_Reset();
        for (size_t i = 0; i < c.depths.size(); ++i) RenderList_QueueObject((int32_t)i, c.depths[i]);
        RenderList_SortDepthAscending();
        EXPECT_EQ(listed_handles(), c.order) << c.depths.size();
    }
    // 184 entries of few distinct depths stay in order and stable.
    RenderList_Reset();
    // The depths cycle through 0, 2, 4, 1, 3, so a full list has only five distinct values and
    // long stretches of ties. The loop below recomputes each depth from the handle and demands a
    // falling handle inside a tie.
    for (int32_t i = 0; i < 184; ++i) RenderList_QueueObject(i, (i * 37) % 5);
    RenderList_SortDepthAscending();
    const std::vector<int32_t> h = listed_handles();
    ASSERT_EQ(h.size(), 184u);
    for (size_t i = 1; i < h.size(); ++i) {
        const int32_t a = (h[i - 1] * 37) % 5, b = (h[i] * 37) % 5;
        EXPECT_TRUE(a < b || (a == b && h[i - 1] > h[i])) << i;
    }
}

TEST(Vek98Coverage, MaskRunsCoverTheViewAndEverythingElseIsCovered)
{
    // A 40 x 4 surface, the 30 x 2 view at column 5, row 1.
    const uint8_t mask[] = {0xFF, 10, 20, 0x01, 30};
    // The buffer starts at 7, a value that is neither covered (255) nor open (0), so a byte the
    // builder failed to write would show up.
    std::vector<uint8_t> out(40 * 4, 7);
    Vek98FlightView_BuildCoverage(out.data(), 40, 4, 5, 1, 30, 2, mask, sizeof mask);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 40; ++x) {
            // Row 1 begins with 0xFF, covered first: 10 covered pixels from column 5, then 20 open
            // ones at columns 15 to 34. Row 2 begins with 0x01, open first, and its run of 30
            // opens the whole view width, columns 5 to 34.
            int expect = 255;
            if (y == 1 && x >= 15 && x < 35) expect = 0;
            if (y == 2 && x >= 5 && x < 35) expect = 0;
            EXPECT_EQ(out[(size_t)(y * 40 + x)], expect) << x << "," << y;
        }
    // A zero byte and 5 is a run of 260; a run past the row's end stops at the surface.
    const uint8_t long_runs[] = {0xFF, 0, 5, 20, 0xFF, 0, 0, 90};
    std::vector<uint8_t> wide(300 * 2, 7);
    Vek98FlightView_BuildCoverage(wide.data(), 300, 2, 10, 0, 280, 2, long_runs, sizeof long_runs);
    for (int x = 0; x < 300; ++x) {
        // The view starts at column 10, so the covered run of 260 reaches column 269 and the open
        // run of 20 takes 270 to 289. Columns outside the view stay covered.
        EXPECT_EQ(wide[(size_t)x], x >= 270 && x < 290 ? 0 : 255) << x;
        EXPECT_EQ(wide[300 + (size_t)x], 255) << x;  // 601 covered, cut at the surface
    }
    // No mask: the view shows the Direct3D picture.
    Vek98FlightView_BuildCoverage(out.data(), 40, 4, 5, 1, 30, 2, nullptr, 0);
    EXPECT_EQ(out[1 * 40 + 5], 0);
    EXPECT_EQ(out[1 * 40 + 4], 255);
    EXPECT_EQ(out[0], 255);
}

// The view over a world set up by hand: the player's craft in slot 0 at the origin,
// statics ahead; draws are observed through the model drawing.
class FlightViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FlightWorld_Reset();
        // The drawing layer's start values: no picture buffer an earlier case's display freed.
        rtsvga2_reset();
        // The model drawing and scene calls, without a display to lock.
        VekGameVek98 calls{};
        // The three fill calls each add entries to one table, so the table is installed only after
        // all of them have run.
        Vek98FlightModel_FillGameCalls(&calls);
        Vek98Scene_FillGameCalls(&calls);
        VekSceneServices_FillGameCalls(&calls);
        VekGameVek98_Install(&calls);
        const Vek98FlightSurfaceSeam no_lock = {[] {}, [] {}};
        Vek98FlightSurface_SetSeam(&no_lock);
        g_useHardware3D = 0;
        // The minus-one and half sizes are separate globals that must agree with the width and
        // depth: 64 x 48 needs 63, 47, 32 and 24. Change them together.
        pixelswide = 64, pixelsdeep = 48;
        pixelswidemin1 = 63, pixelsdeepmin1 = 47;
        halfpixelswide = 32, halfpixelsdeep = 24;
        perspFactor = 64;
        xtrans2_videobaseptr = nullptr;
        camera = VekCamera{};
        camera.follow = 0;
        objects[0].species = 10, objects[0].genus = 0;
        species_table[10].size = 200;
        pstate.object = &objects[0];
        replayviewmode = 0;
        hyperspaceflag = 0;
        // The record is static and outlives each test object, so it has to be emptied before the
        // observer is set.
        s_draws.clear();
        Vek98FlightModelObserver observer = {record_draw, nullptr};
        Vek98FlightModel_SetObserver(&observer);
    }
    // Undoes the hooks set above, so later tests in the same process neither call record_draw nor
    // run with the empty lock functions.
    void TearDown() override
    {
        Vek98FlightModel_SetObserver(nullptr);
        Vek98FlightSurface_SetSeam(nullptr);
        Vek98_InstallGameCalls();
        FlightWorld_Reset();
    }
    // Static because the observer takes a plain function pointer. It copies species and position
    // at the moment of the draw, so later changes to the object don't alter the record.
    static void record_draw(const VekObject* o) { s_draws.push_back({o->species, o->pos[0], o->pos[1], o->pos[2]}); }
    static std::vector<std::array<int32_t, 4>> s_draws;
};
std::vector<std::array<int32_t, 4>> FlightViewTest::s_draws;

TEST_F(FlightViewTest, TheOwnCraftIsHiddenInsideAndShownOutside)
{
    Vek98FlightView_Update();
    // Handle 0 is the player's slot in the object table. With the camera zeroed in SetUp the view
    // is from inside, so that handle must not be queued.
    for (int32_t h : listed_handles()) EXPECT_NE(h, 0);
    EXPECT_EQ(g_flightDrawToOffscreenSurface, 1);
    EXPECT_EQ(deepspacecolor, 251);
    camera.external = 1;
    camera.external_distance = 2000;
    Vek98FlightView_Update();
    const std::vector<int32_t> h = listed_handles();
    EXPECT_NE(std::find(h.begin(), h.end(), 0), h.end());
    // This has to be an assertion that stops the test, since back() on an empty vector is
    // undefined.
    ASSERT_FALSE(s_draws.empty());
    EXPECT_EQ(s_draws.back()[0], 10);
}

TEST_F(FlightViewTest, HyperspaceTurnsStaticsIntoStreaks)
{
    hyperspaceflag = 3;
    hyperspacedetail = 3;
    // One more static than hyperspacedetail is filled in, so the fourth shows that the detail
    // setting limits how many statics become streaks.
    for (int k = 0; k < 4; ++k) staticobjects[k].species = 50, staticobjects[k].type = 9;
    staticobjects[0].pos[0] = 7, staticobjects[0].pos[1] = 3, staticobjects[0].pos[2] = -9;
    Vek98FlightView_Update();
    // Object handles lie below VEK98_STATIC_HANDLE and statics start at it, so this says no static
    // was queued as itself.
    for (int32_t h : listed_handles()) EXPECT_LT(h, VEK98_STATIC_HANDLE);
    std::vector<std::array<int32_t, 4>> streaks;
    for (const auto& d : s_draws)
        if (d[0] == 137) streaks.push_back(d);
    // Static 0 (below half of 3) gives four, statics 1 and 2 two each; 3 none.
    ASSERT_EQ(streaks.size(), 8u);
    // Static positions are scaled by 256 when drawn. The first pair is the static and its mirror
    // in z. The second pair halves with an arithmetic shift that rounds down, so -7 becomes -4,
    // not -3.
    EXPECT_EQ(streaks[0], (std::array<int32_t, 4>{137, 7 * 256, 3 * 256, -9 * 256}));
    EXPECT_EQ(streaks[1], (std::array<int32_t, 4>{137, 7 * 256, 3 * 256, 9 * 256}));
    EXPECT_EQ(streaks[2], (std::array<int32_t, 4>{137, -4 * 256, 3 * 256, 4 * 256}));   // (-7) >> 1, 9 >> 1
    EXPECT_EQ(streaks[3], (std::array<int32_t, 4>{137, -2 * 256, 3 * 256, -2 * 256}));  // -4 >> 1, (-4) >> 1
    // The streak positions must be worked out on a copy: the static's own coordinates are
    // unchanged after the update.
    EXPECT_EQ(staticobjects[0].pos[0], 7);
    EXPECT_EQ(staticobjects[0].pos[2], -9);
}

TEST_F(FlightViewTest, MinesTurnByTheirIndexAndTheFrameTicks)
{
    struct Case {
        uint16_t ticks;
        // The turn scales with the ticks and drops the fraction: 32 ticks give twice the result of
        // 16, while 4 ticks give a quarter, which is below one in every angle and so leaves 0.
        int32_t roll, heading, pitch;
    } cases[] = {{16, 1, 3, 1}, {4, 0, 0, 0}, {32, 2, 6, 2}};
    for (const Case& c : cases) {
        bool seen = false;
        // The mine is tried on both sides of the eye, so the test does not depend on which z sign
        // is in front. The first side on which it is listed is checked and ends the search.
        for (int z : {1, -1}) {
            if (seen) break;
            VekStaticObject& s = staticobjects[20];
            // Clearing the static before each try keeps the angles at 0, so what is read
            // afterwards is the turn of a single update.
            s = VekStaticObject{};
            s.species = 103, s.type = 9;
            s.pos[2] = (int16_t)(20 * z);
            species_table[103].size = 100;
            frameticks = c.ticks;
            Vek98FlightView_Update();
            const std::vector<int32_t> h = listed_handles();
            if (std::find(h.begin(), h.end(), VEK98_STATIC_HANDLE + 20) == h.end()) continue;  // behind
            seen = true;
            EXPECT_EQ(s.roll, c.roll) << c.ticks;
            EXPECT_EQ(s.heading, c.heading) << c.ticks;
            EXPECT_EQ(s.pitch, c.pitch) << c.ticks;
        }
        EXPECT_TRUE(seen) << c.ticks;
    }
}

// A box of the given half extents with a flat-coloured texture.
OptModelPtr box_model(float hx, float hy, float hz, uint16_t colour)
{
    // Each row holds a face's outward normal, then its two edge directions, which also carry u and
    // v.
    static const float kFaces[6][3][3] = {
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    const float half[3] = {hx, hy, hz};
    std::vector<float> xyz, uv, normals;
    std::vector<OptWriterFace> faces;
    for (int f = 0; f < 6; ++f) {
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        OptWriterFace face;
        for (int k = 0; k < 4; ++k) {
            // A corner is the normal plus or minus the two edge directions, scaled by the half
            // extents. For face 0 and corner (-1, -1) this gives (-hx, -hy, -hz), with u and v
            // both 0.
            for (int i = 0; i < 3; ++i)
                xyz.push_back(half[i] * (kFaces[f][0][i] + corners[k][0] * kFaces[f][1][i] + corners[k][1] * kFaces[f][2][i]));
            uv.push_back((corners[k][0] + 1) / 2);
            uv.push_back((corners[k][1] + 1) / 2);
            normals.insert(normals.end(), {kFaces[f][0][0], kFaces[f][0][1], kFaces[f][0][2]});
            // Corners are not shared between faces, so each keeps its own flat normal. Indices run
            // from 0 to 23, and vertex, uv and normal use the same one because the three arrays
            // grow in step.
            face.vertex[k] = face.uv[k] = face.normal[k] = f * 4 + k;
        }
        for (int i = 0; i < 3; ++i) {
            face.face_normal[i] = kFaces[f][0][i];
            // These are the full edge vectors of the face, not unit directions: a half extent of
            // 60 along u gives a length of 120.
            face.texturing[i] = 2 * half[i] * kFaces[f][1][i];
            face.texturing[3 + i] = 2 * half[i] * kFaces[f][2][i];
        }
        faces.push_back(face);
    }
    OptWriter w;
    const int32_t mesh = w.group({w.vertices(xyz), w.uvs(uv), w.normals(normals), w.face_data(faces)});
    std::vector<uint8_t> texels(64);
    // A checkerboard of values 0 and 3: texel 1 (row 0, column 1) is 3, texel 9 (row 1, column 1)
    // is 0.
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = (uint8_t)(((i / 8 + i % 8) & 1) * 3);
    w.set_roots({w.texture("BOX", 8, 8, texels, OptWriter::palette_block(colour, 4096 + 8192), {mesh})});
    return OptRig_Parse(w);
}

// 64-bit FNV-1a. Passing an earlier result as h continues that hash, so hashing several blocks in
// turn equals hashing them joined together. With n of 0, h comes back unchanged.
uint64_t fnv_bytes(const uint8_t* p, size_t n, uint64_t h = 0xcbf29ce484222325ull)
{
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

// One whole view of a small world (the player inside, crafts about it, a mine) in
// both renderers: the software picture's pixels and the Direct3D staged vertices are
// hashed; the software picture is written as PNG.
TEST_F(FlightViewTest, AWholeViewInBothRenderers)
{
    uint64_t hashes[2] = {};
    for (int hardware = 0; hardware < 2; ++hardware) {
        OptSceneRig rig(hardware == 1, 256, 65536);
        OptModelPtr craft = box_model(60, 30, 90, 0x07E0);
        OptModelPtr mine = box_model(20, 20, 20, 0xF800);
        rig.set_model(20, craft.get());
        rig.set_model(103, mine.get());
        // Both passes must start from the same world, so it is cleared and filled again for each
        // renderer. The sizes and the player's slot follow the reset for that reason.
        FlightWorld_Reset();
        species_table[10].size = 200, species_table[20].size = 150, species_table[103].size = 40;
        objects[0].species = 10, objects[0].genus = 0;
        pstate.object = &objects[0];
        camera = VekCamera{};
        camera.follow = 0;
        // Three crafts ahead, one behind and one to the side, so the view has to leave some out as
        // well as sort the rest.
        const int32_t spots[][3] = {{0, 0, 1500}, {400, -100, 2500}, {-500, 200, 3000}, {0, 0, -1500}, {1500, 0, 0}};
        for (int i = 0; i < 5; ++i) {
            VekObject& o = objects[1 + i];
            o.species = 20, o.genus = 1;
            o.pos[0] = spots[i][0], o.pos[1] = spots[i][1], o.pos[2] = spots[i][2];
            o.heading = (uint16_t)(0x1800 * i), o.pitch = (uint16_t)(0x0C00 * i);
            o.companion = &crafts[1 + i];
            o.matrixdirty = 1;
        }
        staticobjects[3].species = 103, staticobjects[3].type = 9;
        staticobjects[3].pos[0] = 2, staticobjects[3].pos[2] = 6;
        staticobjects[4] = staticobjects[3];
        staticobjects[4].pos[2] = -6;
        rotlightX = 12000, rotlightY = -20000, rotlightZ = 22000;
        frameticks = 16;
        std::vector<uint8_t> surface(320 * 200 * 2, 0);
        xtrans2_videobaseptr = surface.data();
        g_flight16bppBytesPerPixel = 2;
        // The pitch is in bytes: 320 pixels of 2 bytes each make 640, matching the buffer
        // allocated above.
        g_surfacePitch = 640;
        Vek98FlightView_Update();
        EXPECT_GT(g_renderObjectListCount, 1) << hardware;
        // The buffer is freed at the end of this pass, so the global pointer must be cleared
        // before then.
        xtrans2_videobaseptr = nullptr;
        g_flight16bppBytesPerPixel = 1;
        if (hardware) {
            size_t staged = 0;
            uint64_t h = 0xcbf29ce484222325ull;
            // The running hash goes through the batches in order, so a change in batch order
            // alters the result just as a changed vertex does.
            for (const OptRigBatch& b : rig.batches()) {
                staged += b.vertices.size();
                h = fnv_bytes(reinterpret_cast<const uint8_t*>(b.vertices.data()), b.vertices.size() * sizeof(D3DTLVERTEX), h);
            }
            EXPECT_GT(staged, 8u);
            hashes[1] = h;
        } else {
            size_t lit = 0;
            for (size_t i = 0; i < 320 * 200; ++i) lit += surface[2 * i] || surface[2 * i + 1];
            EXPECT_GT(lit, 1000u);
            RasterWritePng16("vek98_flight_view_software", surface.data(), 320, 200, 640);
            hashes[0] = fnv_bytes(surface.data(), surface.size());
        }
    }
    printf("flight view: software pixels %016llx, Direct3D staged vertices %016llx\n",
           (unsigned long long)hashes[0], (unsigned long long)hashes[1]);
    // These pin the exact output. The line printed above shows the new values when the picture is
    // changed on purpose, and the PNG lets the software picture be looked at first.
    EXPECT_EQ(hashes[0], 0xf7e8ee182ad06c9cull);
    EXPECT_EQ(hashes[1], 0xde0125b507d2b402ull);
}

// The warhead camera on the VEK98 path: F2 in a live flight follows the player's next
// warhead in flight (another craft's warhead is passed over, and the search wraps) with
// the chase camera: the eye stands behind the warhead along the view by the chase
// distance and the warhead's size, and the view draws the warhead and the craft ahead.
// Everything lies along the view's axis at angles 0, so the chase camera's lag does not
// move the view.
TEST(Vek98WarheadCamera, F2FollowsThePlayersWarheadsInTurn)
{
    CockpitRig rig;
    rig.player();
    rig.timing(1, 0);
    rtsvga2_reset();
    VekGameVek98 calls{};
    Vek98FlightModel_FillGameCalls(&calls);
    Vek98Scene_FillGameCalls(&calls);
    VekSceneServices_FillGameCalls(&calls);
    VekGameVek98_Install(&calls);
    const Vek98FlightSurfaceSeam no_lock = {[] {}, [] {}};
    Vek98FlightSurface_SetSeam(&no_lock);
    g_useHardware3D = 0;
    pixelswide = 64, pixelsdeep = 48;
    pixelswidemin1 = 63, pixelsdeepmin1 = 47;
    halfpixelswide = 32, halfpixelsdeep = 24;
    perspFactor = 64;
    xtrans2_videobaseptr = nullptr;
    replayviewmode = 0;
    hyperspaceflag = 0;
    camera.external_distance = 300;
    species_table[10].size = 200;
    // A target craft far ahead, the player's craft at the origin.
    rig.craft(6, 10, 1, 0, 0, 20000);
    objects[6].genus = 1;
    // Warheads in flight: slot 40 is another craft's, 41 and 44 the player's.
    const struct {
        uint16_t slot, owner;
        uint8_t species;
        int32_t pos[3];
    } warheads_in_flight[] = {
        {40, 6, 143, {0, 0, 9000}},
        {41, 0, 143, {30, -20, 4000}},
        {44, 0, 144, {-50, 10, 6000}},
    };
    for (const auto& w : warheads_in_flight) {
        VekObject& o = objects[w.slot];
        o = VekObject{};
        o.species = w.species, o.genus = 6, o.family = 1, o.owner = w.owner;
        // The previous position is set equal to the current one, so nothing suggests that the
        // warhead moved since the last frame.
        for (int a = 0; a < 3; ++a) o.pos[a] = o.prev_pos[a] = w.pos[a];
        o.matrixdirty = 1;
        species_table[w.species].size = 20;
    }
    const struct {
        uint16_t follows;
        // The order shows the whole cycle: 41, then 44, then past the end and back to 41, with
        // slot 40 skipped because its owner is craft 6.
        size_t row;  // of warheads_in_flight
    } presses[] = {{41, 1}, {44, 2}, {41, 1}};
    for (const auto& p : presses) {
        SCOPED_TRACE(p.follows);
        // The key is handed over before the frame runs, and that frame is what changes
        // camera.follow.
        rig.ext(0x3C);  // F2
        rig.frame(4);
        ASSERT_EQ(camera.follow, p.follows);
        EXPECT_EQ(camera.external, 1) << "the chase camera";
        Vek98FlightView_Update();
        const auto& w = warheads_in_flight[p.row];
        // Back along the view's forward axis (the eye matrix's third column).
        const int64_t back = 300 + 20;
        const int32_t forward[3] = {worldeyeA3, worldeyeB3, worldeyeC3};
        ASSERT_GT(forward[2], 32000) << "the view looks along +z";
        // The forward vector is fixed point with 15 fraction bits. If its z part is 32767, 32767 *
        // 320 >> 15 is 319, so for slot 41 the eye stands at z 4000 - 319 = 3681.
        for (int a = 0; a < 3; ++a) EXPECT_EQ(camera.eye[a], (int32_t)(w.pos[a] - (forward[a] * back >> 15))) << a;
        const std::vector<int32_t> h = listed_handles();
        EXPECT_NE(std::find(h.begin(), h.end(), (int32_t)p.follows), h.end()) << "the warhead in front of the eye";
        EXPECT_NE(std::find(h.begin(), h.end(), 6), h.end()) << "the craft ahead";
        EXPECT_EQ(std::find(h.begin(), h.end(), 0), h.end()) << "the player's craft behind the eye";
    }
    Vek98FlightSurface_SetSeam(nullptr);
    Vek98_InstallGameCalls();
}

}  // namespace
