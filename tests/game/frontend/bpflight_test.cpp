// The craft preview engine on a headless classic frontend: opening per room, closing,
// the per-frame animation, craft loading and the preview drawing.
#include "game/frontend/bpflight.h"

#include "game/flight/fediskio_memory.h"
#include "game/frontend/matrix.h"
#include "game/frontend/support/film_rig.h"
#include "game/frontend/vek_frontend_globals.h"
#include "game/render/draw.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2_stars.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_model_samples.h"
#include "game/render/vek_render_detail.h"
#include "game/render/xtrans2.h"
#include "ravik/support/classic_video.h"
#include "ravik/support/rxa_builder.h"
#include "ravik/xactor.h"
#include "ravik/xcanvas.h"
#include "ravik/xpaint.h"
#include "ravik/xrect.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A species shape of cube components of the given kinds, ordered by a chain of split
// nodes whose planes put every leaf first; the size word and the length word set.
std::vector<uint8_t> CubeShip(const std::vector<uint16_t>& kinds, uint16_t size_word = 470)
{
    // A chain for n leaves takes 2n - 1 nodes. With three kinds, split 0 points to leaf node 2 and
    // split 1, and split 1 points to leaf nodes 3 and 4, the last being 2n - 2. A leaf has -1 as
    // its first link and the component index as its second.
    VekSampleShip s;
    s.scale = 0;
    VekSampleTree tree;
    tree.distance = 0x7FFFFFFF;
    int n = (int)kinds.size();
    // Nodes 0..n-2 split (first: leaf, second: next split); the leaves follow.
    for (int i = 0; i < n - 1; i++) tree.nodes.push_back({{0, 0, 0}, {0, 0, 0}, n - 1 + i, i + 1 < n - 1 ? i + 1 : 2 * n - 2});
    for (int i = 0; i < n; i++) tree.nodes.push_back({{0, 0, 0}, {0, 0, 0}, -1, i});
    if (n == 1) tree.nodes = {{{0, 0, 0}, {0, 0, 0}, -1, 0}};
    s.trees.push_back(tree);
    for (uint16_t k : kinds) {
        VekSampleComponent c;
        c.kind = k;
        c.levels = {{0x7FFFFFFF, vekmodel_sample("cube")}};
        s.components.push_back(c);
    }
    std::vector<uint8_t> out = vekmodel_ship(s);
    // Both words are stored low byte first. The default size word 470 is 0x1D6, so byte 12 gets
    // 0xD6 and byte 13 gets 1. The length word has only 16 bits.
    out[0] = (uint8_t)out.size(), out[1] = (uint8_t)(out.size() >> 8);
    out[12] = (uint8_t)size_word, out[13] = (uint8_t)(size_word >> 8);
    return out;
}

// A matrix of `frames` frames of one object 600 units ahead of a level camera.
std::vector<uint8_t> Matrix(uint16_t frames)
{
    // The header is three words, the frame count, 0 and 1, followed by 18 words for each frame, so
    // five frames take 6 + 5 x 36 = 186 bytes.
    std::vector<uint8_t> out;
    RxaPutLe16(out, frames);
    RxaPutLe16(out, 0);
    RxaPutLe16(out, 1);
    for (int f = 0; f < frames; f++) {
        // Six camera words come first, with 0x4000 as the level pitch, then a 3 x 3 identity
        // matrix in which 32767 stands for one, then the position 0, 600, 0.
        int16_t words[18] = {0, 0, 0, 0, 0x4000, 0, 32767, 0, 0, 0, 32767, 0, 0, 0, 32767, 0, 600, 0};
        for (int16_t w : words) RxaPutLe16(out, (uint16_t)w);
    }
    return out;
}

// Counts the handles that have a size, so that a test can compare the number before opening with
// the number after closing. Handle 0 means none and is skipped; a handle of size 0 would not be
// counted.
int LiveHandles()
{
    int n = 0;
    for (int h = 1; h < RAVIK_HANDLE_SLOTS; h++)
        if (xmemhdl_Get_Handle_Size((RavikHandle)h)) n++;
    return n;
}

// The drawer is a plain function pointer and can carry no state, so the component indices go into
// this global. A test has to clear it before drawing.
std::vector<uint16_t> g_drawn;
void spy(uint8_t*, uint32_t, uint16_t component) { g_drawn.push_back(component); }

class BpflightTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(film.ok());
        frontResolution = 19;
        // Opening type 1 takes the matrix with five frames and type 2 the one with three, so the
        // frame count tells which was read. The empty one is there for the case of no frames.
        film.data("resource/matrix.rxa", RxaBuilder()
                                             .add("MTRX", "trnfly1", Matrix(5))
                                             .add("MTRX", "cmbtfly1", Matrix(3))
                                             .add("MTRX", "empty", Matrix(0))
                                             .build());
        // KINDS mixes the component kinds that the drawing order depends on. HUGE is too large for
        // the 15000-byte slot of the second room type but fits the 33000 bytes of the third.
        film.data("resource/species.rxa", RxaBuilder()
                                              .add("SHIP", "CUBE", CubeShip({1}))
                                              .add("SHIP", "KINDS", CubeShip({1, 2, 18, 19, 2}))
                                              .add("SHIP", "HUGE", CubeShip(std::vector<uint16_t>(60, 2)))
                                              .build());
        film.scene(150);
    }
    void TearDown() override
    {
        // The drawer outlives the engine, so it is taken out here; otherwise a later test would
        // still draw into the spy.
        bpflight_Set_Component_Drawer(nullptr);
        bpflight_Close_Flight_Engine();
        frontResolution = 0;
    }
    FilmRig film;
};

TEST_F(BpflightTest, OpeningPerRoomType)
{
    struct Case {
        int16_t type;
        int actors;
        int16_t first_id;
        RavikRect rect;  // top, left, bottom, right
        int16_t z;
        int16_t used[3];
        uint16_t matrix_frames;
    };
    // The rectangles hold edges, not sizes: type 1 is 256 - 62 = 194 wide and 116 - 4 = 112 high.
    // The slots in use show that types 1 and 2 pair the matrix view with a craft view, while type
    // 3 has the one view in slot 2.
    const Case cases[] = {
        {1, 2, 0, {4, 62, 116, 256}, 10, {1, 1, 0}, 5},
        {2, 2, 0, {2, 59, 115, 260}, 10, {1, 1, 0}, 3},
        {3, 1, 2, {30, 131, 200, 278}, 20, {0, 0, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Cleared for each room so that the 19 checked below must come from this opening and not
        // from the one before.
        flightResolution = 0;
        RavikActor* a = bpflight_Open_Flight_Engine(c.type);
        ASSERT_NE(a, nullptr);
        const VekBlueprintFlightEngine* e = bpflight_State();
        EXPECT_EQ(a->id, c.first_id);
        EXPECT_EQ(a->z_plane, c.z);
        EXPECT_EQ(a->x, c.rect.left);
        EXPECT_EQ(a->y, c.rect.top);
        EXPECT_EQ(a->width, c.rect.right - c.rect.left);
        EXPECT_EQ(a->height, c.rect.bottom - c.rect.top);
        EXPECT_EQ(e->second != nullptr, c.actors == 2);
        if (e->second) { EXPECT_EQ(e->second->id, 1); }
        for (int s = 0; s < 3; s++) {
            EXPECT_EQ(e->bpused[s], c.used[s]) << s;
            // The state is 1 for all three slots, including those the room does not use.
            EXPECT_EQ(e->bpshipstate[s], 1) << s;
        }
        EXPECT_EQ(e->matrix ? e->matrix->frame_count : 0, c.matrix_frames);
        EXPECT_EQ(flightResolution, 19);
        EXPECT_EQ(bpflightflag, 1);
        EXPECT_EQ(gouraudflag, 64);
        EXPECT_EQ(shipdetailvalue, 0);
        EXPECT_EQ(shipdetailpolycnt, 16);
        EXPECT_EQ(fullupdateflag, 1);
        EXPECT_EQ(e->fullstarupdate, 1);
        EXPECT_EQ(e->cur_flight_scene, c.type);
        EXPECT_NE(xtransdataptr, nullptr);
        // Cameras: slot 0 at y -4096, the craft slots at -2048, all pitched level.
        if (c.used[0]) { EXPECT_EQ(e->bpcameray[0], -4096); }
        if (c.used[1]) {
            EXPECT_EQ(e->bpcameray[1], -2048);
            EXPECT_EQ(e->bpcamerapitch[1], 0x4000);
            EXPECT_EQ(e->pivotheading[1], 0x6000);
            EXPECT_EQ(e->pivotpitch[1], 0x4000);
        }
        if (c.used[2]) {
            EXPECT_EQ(e->bpcameray[2], -2048);
            EXPECT_EQ(e->pivotpitch[2], 0x4C00);
            EXPECT_EQ(e->pivotheading[2], 0);
        }
        bpflight_Close_Flight_Engine();
    }
}

TEST_F(BpflightTest, ClosingRestoresTheFlightModeAndFreesEveryHandle)
{
    for (int16_t type : {1, 2, 3}) {
        SCOPED_TRACE(type);
        // Counted anew for each room, because the rig and the fixture may hold handles of their
        // own.
        int before = LiveHandles();
        ASSERT_NE(bpflight_Open_Flight_Engine(type), nullptr);
        // A craft is loaded before closing so that the handle check also covers the engine while
        // it holds craft data.
        bpflight_Load_Flight_Craft("species.rxa", "cube", 0);
        EXPECT_GT(LiveHandles(), before + 3);
        bpflight_Close_Flight_Engine();
        EXPECT_EQ(LiveHandles(), before);
        EXPECT_EQ(bpflightflag, 0);
        EXPECT_EQ(flightbuf_small_handle, 0);
        EXPECT_EQ(flightbuf_big_handle, 0);
        EXPECT_EQ(xtransdataptr, nullptr);
        EXPECT_EQ(bpflight_State()->matrix, nullptr);
        EXPECT_NE(flightResolution, 19);  // the flight's own mode again
    }
}

TEST_F(BpflightTest, StopAndStartTheMovie)
{
    RavikActor* a = bpflight_Open_Flight_Engine(1);
    // For the slot 0 actor user_word1 is the matrix frame. Stopping must rewind it to 0 as well as
    // switch the slot off.
    a->user_word1 = 3;
    bpflight_Stop_Movie_Engine();
    EXPECT_EQ(bpflight_State()->bpshipstate[0], 0);
    EXPECT_EQ(a->user_word1, 0);
    bpflight_user_Engine(a, 2);  // a stopped slot does not step
    EXPECT_EQ(a->user_word1, 0);
    bpflight_Start_Movie_Engine();
    EXPECT_EQ(bpflight_State()->bpshipstate[0], 1);
    bpflight_Close_Flight_Engine();
    // The blueprint room's only slot stays on.
    bpflight_Open_Flight_Engine(3);
    bpflight_Stop_Movie_Engine();
    // This room uses slot 2 alone, and stopping leaves the state of slot 0 at 1.
    EXPECT_EQ(bpflight_State()->bpshipstate[0], 1);
}

TEST_F(BpflightTest, SlotZeroLoopsOverTheMatrixFrames)
{
    RavikActor* a = bpflight_Open_Flight_Engine(1);
    std::vector<int16_t> seen;
    for (int n = 1; n <= 7; n++) {
        bpflight_user_Engine(a, n);
        seen.push_back(a->user_word1);
    }
    // The frame goes up before it is looked at and wraps at the count of 5, so the first call
    // shows 1 and the fifth shows 0.
    EXPECT_EQ(seen, (std::vector<int16_t>{1, 2, 3, 4, 0, 1, 2}));
    // Frame 1 sets the star colours.
    // A matrix without frames keeps frame 0.
    bpflight_Open_New_Matrix("empty");
    // The frame stood at 2 from the run above. With no frames to wrap at, a step must give 0,
    // where a plain remainder would divide by zero.
    bpflight_user_Engine(a, 8);
    EXPECT_EQ(a->user_word1, 0);
    // A name that is not in the container leaves no matrix at all, and the step has to cope with
    // the null pointer.
    bpflight_Open_New_Matrix("absent");
    EXPECT_EQ(bpflight_State()->matrix, nullptr);
    bpflight_user_Engine(a, 9);
    EXPECT_EQ(a->user_word1, 0);
}

TEST_F(BpflightTest, SlotOneTurnsAQuarterEvery64FramesAndSlotTwoNods)
{
    bpflight_Open_Flight_Engine(1);
    RavikActor* second = bpflight_State()->second;
    uint16_t start = bpflight_State()->pivotheading[1];
    std::vector<uint16_t> at;
    for (int n = 1; n <= 64; n++) {
        bpflight_user_Engine(second, n);
        // The turn happens in the first 16 of each 64 frames, 1024 at a time. Calls 1 to 15 give
        // 15 steps, 16 to 63 hold still, and 64 begins the next round with the sixteenth: 16 x
        // 1024 = 0x4000.
        if (n == 15 || n == 16 || n == 48 || n == 63) at.push_back((uint16_t)(bpflight_State()->pivotheading[1] - start));
    }
    EXPECT_EQ(at, (std::vector<uint16_t>{15 * 1024, 15 * 1024, 15 * 1024, 15 * 1024}));
    EXPECT_EQ((uint16_t)(bpflight_State()->pivotheading[1] - start), 0x4000);
    bpflight_Close_Flight_Engine();

    RavikActor* bp = bpflight_Open_Flight_Engine(3);
    uint16_t pitch0 = bpflight_State()->pivotpitch[2];
    std::vector<int> pitch;
    for (int n = 0; n < 128; n++) {
        bpflight_user_Engine(bp, n);
        // The pitch moves 64 a frame. Read as a signed difference it is -4096 after frame 63,
        // -4032 after frame 64 and 0 after frame 127.
        if (n == 63 || n == 64 || n == 127) pitch.push_back((int16_t)(bpflight_State()->pivotpitch[2] - pitch0));
    }
    // Down for frames 0-63, up for 64-127: back where it started after 128 frames.
    EXPECT_EQ(pitch, (std::vector<int>{-64 * 64, -63 * 64, 0}));
    // The heading turns by 496 a frame the whole time, whichever way the pitch is going, and
    // starts from 0 in this room.
    EXPECT_EQ(bpflight_State()->pivotheading[2], (uint16_t)(128 * 496));
}

TEST_F(BpflightTest, LoadingACraft)
{
    bpflight_Open_Flight_Engine(2);
    const VekBlueprintFlightEngine* e = bpflight_State();
    EXPECT_EQ(e->objectloadsize, 0);  // nothing offered by the craft lists
    std::vector<uint8_t> cube = CubeShip({1});
    // The container stores the name as CUBE, so finding it depends on the loader turning the
    // request into upper case.
    EXPECT_EQ(bpflight_Load_Flight_Craft("species.rxa", "cube", 0), 1);  // upper-cased
    EXPECT_EQ(e->objectloadsize, (int16_t)cube.size());
    EXPECT_EQ(memcmp(xmemhdl_Lock_Handle(e->fltobj_data[0]), cube.data(), cube.size()), 0);
    xmemhdl_Unlock_Handle(e->fltobj_data[0]);
    // Missing names and containers, and a shape too big for the slot, keep the cube.
    VekTestLogCapture log;
    // The return value is 1 for a failed load too, so it cannot tell success from failure; the
    // size and the bytes checked further down do that.
    EXPECT_EQ(bpflight_Load_Flight_Craft("species.rxa", "absent", 0), 1);
    EXPECT_EQ(bpflight_Load_Flight_Craft("nothing.rxa", "cube", 0), 1);
    EXPECT_EQ(bpflight_Load_Flight_Craft("species.rxa", "huge", 0), 1);
    EXPECT_TRUE(log.contains("does not fit its slot (15000 bytes)"));
    EXPECT_EQ(e->objectloadsize, (int16_t)cube.size());
    // Comparing the bytes as well as the size makes sure that a refused shape was not copied in
    // part over the craft already there.
    EXPECT_EQ(memcmp(xmemhdl_Lock_Handle(e->fltobj_data[0]), cube.data(), cube.size()), 0);
    xmemhdl_Unlock_Handle(e->fltobj_data[0]);
    // The blueprint slot holds 33000 bytes: the big shape fits there.
    bpflight_Close_Flight_Engine();
    bpflight_Open_Flight_Engine(3);
    bpflight_Load_Flight_Craft("species.rxa", "huge", 0);
    // The size field has 16 bits and a sign, so the expected length is cast the same way before
    // the comparison.
    EXPECT_EQ(bpflight_State()->objectloadsize, (int16_t)CubeShip(std::vector<uint16_t>(60, 2)).size());
}

TEST(BpflightMask, OneVisibleRunPerRow)
{
    struct Case {
        int32_t width;
        std::vector<uint8_t> row;
    };
    // After the leading 1 comes the run length. Up to 255 it is a single byte; beyond that a first
    // zero counts 255 and a second zero 256, and the last byte holds the rest. So 356 is 255 +
    // 101, 640 is 255 + 256 + 129, and 511 ends in a rest of 0.
    const Case cases[] = {
        {1, {1, 1}},       {255, {1, 255}},      {256, {1, 0, 1}},       {356, {1, 0, 101}},
        {510, {1, 0, 255}}, {511, {1, 0, 0, 0}}, {640, {1, 0, 0, 129}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        uint8_t mask[64];
        // The filler makes a write past the returned length visible: the byte right after the
        // three rows must still be 0xEE.
        memset(mask, 0xEE, sizeof mask);
        uint32_t n = bpflight_Write_Mask(mask, sizeof mask, c.width, 3);
        ASSERT_EQ(n, 3 * c.row.size());
        for (int r = 0; r < 3; r++)
            EXPECT_EQ(std::vector<uint8_t>(mask + r * c.row.size(), mask + (r + 1) * c.row.size()), c.row);
        EXPECT_EQ(mask[n], 0xEE);
    }
}

class BpflightDrawTest : public BpflightTest {
protected:
    // The bitmap's pixels begin offset bytes into its buffer. The tests index the result as rows
    // of 320 bytes.
    uint8_t* pixels() { return xcanvas_Get_Current_Canvas_Bitmap()->pixels + xcanvas_Get_Current_Canvas_Bitmap()->offset; }
    void paint(int16_t colour)
    {
        RavikRect all;
        xrect_Set_Rect(&all, 0, 0, 320, 200);
        xpaint_Paint_Clipped_Rect(&all, colour);
    }
    // Passes the actor's own area as both rectangles, so nothing narrows the drawing further.
    // xrect_Set_Rect takes left, top, right, bottom, unlike the order of the struct's fields used
    // in the table of rooms.
    void draw(RavikActor* a)
    {
        RavikRect r;
        xrect_Set_Rect(&r, a->x, a->y, a->x + a->width, a->y + a->height);
        bpflight_draw_Engine(a, &r, &r, a->x, a->y, 1);
    }
    uint64_t hash()
    {
        // Each pixel is mixed in by exclusive or and a multiplication that wraps at 64 bits, so
        // the order of the pixels matters. The expected number in the cube test depends on both
        // constants here.
        uint64_t h = 1469598103934665603ull;
        const uint8_t* px = pixels();
        for (int i = 0; i < 320 * 200; i++) h = (h ^ px[i]) * 1099511628211ull;
        return h;
    }
};

TEST_F(BpflightDrawTest, NoCraftShowsBlackAndLeavesTheRendererAlone)
{
    RavikActor* a = bpflight_Open_Flight_Engine(3);
    // A colour other than black, so that the area the engine clears stands out from what it must
    // leave alone.
    paint(7);
    bpflight_Set_Component_Drawer(spy);
    g_drawn.clear();
    draw(a);
    EXPECT_TRUE(g_drawn.empty());
    const uint8_t* px = pixels();
    // Two opposite corners of the preview are black and their neighbours outside keep 7. Right and
    // bottom edges are exclusive: column 277 belongs to the preview, 278 does not.
    EXPECT_EQ(px[30 * 320 + 131], 0);
    EXPECT_EQ(px[199 * 320 + 277], 0);
    EXPECT_EQ(px[29 * 320 + 131], 7);
    EXPECT_EQ(px[30 * 320 + 130], 7);
    EXPECT_EQ(px[30 * 320 + 278], 7);
}

TEST_F(BpflightDrawTest, TrainingRoomDrawsTypeOneLastAndSkipsEighteenAndNineteen)
{
    const struct {
        int16_t type, scene;
        std::vector<uint16_t> order;
    } cases[] = {
        {1, 121, {1, 4, 0}},
        {1, 122, {1, 4, 0}},
        {2, 130, {0, 1, 2, 3, 4}},
        {3, 150, {0, 1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        film.scene(c.scene);
        bpflight_Open_Flight_Engine(c.type);
        bpflight_Load_Flight_Craft("species.rxa", "kinds", 0);
        // Rooms 1 and 2 show the loaded craft in their second actor, whereas room 3 has one actor
        // and second is null.
        RavikActor* a = c.type == 3 ? bpflight_State()->engine : bpflight_State()->second;
        bpflight_Set_Component_Drawer(spy);
        g_drawn.clear();
        draw(a);
        EXPECT_EQ(g_drawn, c.order);
        bpflight_Close_Flight_Engine();
    }
}

TEST_F(BpflightDrawTest, BlueprintCubeOnTheClassicPath)
{
    RavikActor* a = bpflight_Open_Flight_Engine(3);
    bpflight_Load_Flight_Craft("species.rxa", "cube", 0);
    uint8_t before[XTRANS2_RAMP_ROWS][16];
    // Drawing may change the colour tables and flags while it works, so they are copied or set to
    // known values first and compared afterwards. Anything left changed would leak into the next
    // picture.
    memcpy(before, materialcolors, sizeof before);
    uint8_t bp_before[45][16];
    memcpy(bp_before, bp_materialcolors, sizeof bp_before);
    deepspacecolor = 9;
    fullupdateflag = 1;
    paint(3);
    draw(a);
    EXPECT_EQ(memcmp(before, materialcolors, sizeof before), 0);
    EXPECT_EQ(memcmp(bp_before, bp_materialcolors, sizeof bp_before), 0);
    EXPECT_EQ(deepspacecolor, 9);
    EXPECT_EQ(fullupdateflag, 1);
    // The cube covers the middle of the preview and nothing outside it.
    const uint8_t* px = pixels();
    int inside = 0, outside = 0;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            bool in = x >= 131 && x < 278 && y >= 30 && y < 200;
            // Any pixel that is no longer 3 counts as drawn, so the cleared background of the
            // preview adds to the inside count too.
            if (px[y * 320 + x] != 3) (in ? inside : outside)++;
        }
    EXPECT_GT(inside, 500);
    EXPECT_EQ(outside, 0);
    uint8_t palette[768];
    // This palette only serves the image written for viewing. Its components stay within 0 to 63,
    // and the hash is taken from the pixel indices, so it has no part in the check.
    for (int i = 0; i < 256; i++) {
        palette[3 * i] = (uint8_t)(i % 64);
        palette[3 * i + 1] = (uint8_t)((i * 3) % 64);
        palette[3 * i + 2] = (uint8_t)((255 - i) % 64);
    }
    EXPECT_TRUE(ClassicWritePng("test-output/frontend/bpflight_blueprint_cube.png", px, 320, 200, 320, palette));
    // Pins the picture pixel for pixel. An intended change to the drawing needs a new number, and
    // the image written above is there to judge it by.
    EXPECT_EQ(hash(), 5474707280099921569ull);
    deepspacecolor = 0;
    fullupdateflag = 0;
}

} // namespace

namespace {

TEST_F(BpflightDrawTest, MatrixViewStaysInsideItsRectangle)
{
    film.scene(130);
    RavikActor* a = bpflight_Open_Flight_Engine(2);
    bpflight_Load_Flight_Craft("species.rxa", "cube", 0);
    paint(3);
    // Three steps show matrix frames 1, 2 and 0, all that this room's matrix has. The canvas is
    // not repainted in between, so a pixel spilled by one of them is still there when the outside
    // is counted.
    for (int n = 1; n <= 3; n++) {
        bpflight_user_Engine(a, n);
        draw(a);
    }
    const uint8_t* px = pixels();
    int outside = 0, inside = 0;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            bool in = x >= 59 && x < 260 && y >= 2 && y < 115;
            if (px[y * 320 + x] != 3) (in ? inside : outside)++;
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(inside, 100);
}

} // namespace

#include "ravik/xpal.h"
#include "vek98/vek98_scene.h"
#include "support/vek98_draw_recorder.h"

namespace {

class BpflightVek98Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(film.ok());
        frontResolution = 257;
        film.scene(121);
        // The two sizes sit on either side of the limit: 65536 bytes are accepted, and one byte
        // more is refused.
        film.data("Mission/TrainingRoom.inv", std::vector<uint8_t>(65536, 5));
        film.data("Mission/TechRoom.inv", std::vector<uint8_t>(65537, 5));
        // A destination palette to compare against.
        RavikPalette* pal = xpal_Alloc_Palette(0, 256);
        if (pal) xpal_Set_Dest_Palette(pal);
        palette = pal;
    }
    void TearDown() override
    {
        // The engine is closed while the palette still exists, and only then is the palette freed.
        bpflight_Close_Flight_Engine();
        frontResolution = 0;
        if (palette) xpal_Free_Palette(palette);
    }
    FilmRig film{true};
    RavikPalette* palette = nullptr;
};

TEST_F(BpflightVek98Test, TheInverseTableIsReadAgainOnlyWhenThePaletteChanged)
{
    ASSERT_NE(palette, nullptr);
    bpflight_Open_Flight_Engine(1);  // the course is loaded while opening
    // The counter runs on across calls, so the test keeps its value and looks at differences.
    int32_t reads = bpflight_Inverse_Reads();
    bpflight_Load_Flight_Craft("species.rxa", "craft", 0);
    bpflight_Load_Flight_Craft("species.rxa", "craft", 0);
    EXPECT_EQ(bpflight_Inverse_Reads(), reads);
    // Changing a single colour of the destination palette is enough to make the next load read the
    // table again, once.
    xpal_Set_Dest_Pal_Color(17, 17, 1, 2, 3);
    bpflight_Load_Flight_Craft("species.rxa", "craft", 0);
    EXPECT_EQ(bpflight_Inverse_Reads(), reads + 1);
    EXPECT_EQ(bpflight_State()->objectloadsize, 0);  // no VEK98 model behind the name
    bpflight_Close_Flight_Engine();
    // An oversized table is refused with a log line; the run goes on.
    VekTestLogCapture log;
    xpal_Set_Dest_Pal_Color(18, 18, 1, 2, 3);
    bpflight_Open_Flight_Engine(3);
    bpflight_Load_Flight_Craft("species.rxa", "craft", 0);
    EXPECT_TRUE(log.contains("TechRoom.inv is larger than 65536 bytes"));
    // A refused table does not count as a read, so the number stays where the last palette change
    // left it.
    EXPECT_EQ(bpflight_Inverse_Reads(), reads + 1);
}

TEST_F(BpflightVek98Test, DrawingGoesThroughTheSceneServicesAndClearsThePreview)
{
    ASSERT_NE(bpflight_Open_Flight_Engine(1), nullptr);
    RavikActor* a = bpflight_State()->second;  // the training craft's view
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(g_flightInitialTextureCacheFlushPending, 1);
    // The detail value is -1 on this path; the classic rooms set it to 0.
    EXPECT_EQ(shipdetailvalue, -1);
    // Pretend a model loaded: the services are called and the area cleared first.
    const_cast<VekBlueprintFlightEngine*>(bpflight_State())->objectloadsize = 1;
    RavikBitmap* bm = xcanvas_Get_Current_Canvas_Bitmap();
    ASSERT_NE(bm, nullptr);
    ASSERT_GE(bm->width, 640);
    RavikRect all;
    xrect_Set_Rect(&all, 0, 0, 640, 480);
    xpaint_Paint_Clipped_Rect(&all, 7);
    // The counters are reset right before the draw, so each 1 below belongs to this one call.
    VekSceneServices_Reset();
    RavikRect r;
    xrect_Set_Rect(&r, a->x, a->y, a->x + a->width, a->y + a->height);
    bpflight_draw_Engine(a, &all, &all, a->x, a->y, 1);
    const VekSceneServiceCounts* n = VekSceneServices_Counts();
    EXPECT_EQ(n->initializes, 1);
    EXPECT_EQ(n->face_draws, 1);
    EXPECT_EQ(n->unlocks, 1);
    EXPECT_EQ(n->surface_locked, 1);
    // The lock flag and the model override are global and must be back at 0 and null once the draw
    // returns, or the next scene would start with them set.
    EXPECT_EQ(g_flightSurfaceAlreadyLocked, 0);
    EXPECT_EQ(g_flightModelOverride, nullptr);
    const uint8_t* px = bm->pixels + bm->offset;
    // The view begins at column 176 and row 340, and its last column is 357. The pixel above and
    // the one to the right keep the 7 painted before. Rows are as long as the bitmap is wide,
    // which may be more than 640.
    EXPECT_EQ(px[340 * bm->width + 176], 0);
    EXPECT_EQ(px[448 * bm->width + 357], 0);
    EXPECT_EQ(px[339 * bm->width + 176], 7);
    EXPECT_EQ(px[340 * bm->width + 358], 7);
}

} // namespace
