// Actors: motion with 1/256 fractions, the z-ordered list, start and end frames, name
// lookup, the draw pass, copies that own their pictures, and the render records.
#include "ravik/xactdelt.h"
#include "ravik/xactor.h"
#include "ravik/xcanvas.h"
#include "ravik/support/sprite_builders.h"
#include "ravik/support/sprite_rig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

RavikRect rect(int16_t l, int16_t t, int16_t r, int16_t b)
{
    RavikRect x;
    xrect_Set_Rect(&x, l, t, r, b);
    return x;
}

// Builds a bare CUST actor and links it into the system list. The depth must be set before the
// actor is added, because insertion uses it to choose the place in the list.
RavikActor* added(int16_t z, const char* name)
{
    RavikActor* a = xactor_Alloc_Actor(0);
    a->z_plane = z;
    xactor_Set_Actor_Name(a, XACTOR_TYPE_CUST, name);
    xactor_Add_Actor_To_System(a);
    return a;
}

std::vector<std::string> list_names(void)
{
    std::vector<std::string> out;
    // Names are eight bytes with no terminator when full, so the length has to be bounded by
    // strnlen.
    for (RavikActor* a = xactor_Ask_Actor_List(); a; a = a->next)
        out.push_back(std::string(a->name, strnlen(a->name, 8)));
    return out;
}

class Actors : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig.ok()); }
    SpriteRig rig;
};

TEST_F(Actors, NewActorDefaults)
{
    RavikActor* a = xactor_Alloc_Actor(24);
    ASSERT_NE(a, nullptr);
    // The two low bits, which hold visible and active, are clear: a new actor is neither shown nor
    // updated until it is started.
    EXPECT_EQ(a->flags, 0x38);
    EXPECT_EQ(a->colour, 15);
    EXPECT_EQ(a->second_colour, 0);
    // Scales are in 1/256 units, so 256 means original size.
    EXPECT_EQ(a->scale_x, 256);
    EXPECT_EQ(a->prev_scale_y, 256);
    EXPECT_EQ(a->start_frame, 0);
    EXPECT_EQ(a->end_frame, -1);
    EXPECT_EQ(a->film_object, -1);
    // The extra block behind the record is zeroed and usable.
    uint8_t* extra = reinterpret_cast<uint8_t*>(a + 1);
    EXPECT_EQ(extra[23], 0);
    extra[23] = 1;
    xactor_Free_Actor(a);
    // A record that would not fit a 16-bit system pointer is refused, not cut short.
    EXPECT_EQ(xactor_Alloc_Actor(65536 - 160), nullptr);
    RavikActor* biggest = xactor_Alloc_Actor(65535 - 160);
    ASSERT_NE(biggest, nullptr);
    reinterpret_cast<uint8_t*>(biggest)[65534] = 1;
    xactor_Free_Actor(biggest);
}

// Each step adds whole and fractional speed separately, then carries whole pixels out of the
// fraction. From 10 with fraction 200, adding 100 gives 300, which is one pixel and 44, so x
// becomes 11. Negative sums carry the other way: -200 - 100 = -300 gives x 9 and fraction -44. The
// fraction keeps its sign, and a carry happens once it reaches 256 in size. Position 32767 plus 1
// wraps to -32768.
TEST_F(Actors, MotionWithFractions)
{
    struct Case {
        int16_t x, fraction, speed, speed_fraction;
        int16_t new_x, new_fraction;
    } cases[] = {
        {10, 200, 0, 100, 11, 44},  {10, -200, 0, -100, 9, -44}, {10, 100, 2, 100, 12, 200},
        {10, 255, 1, 1, 12, 0},     {10, -255, -1, -1, 8, 0},    {10, 200, 0, -100, 10, 100},
        {32767, 0, 1, 0, -32768, 0},
    };
    for (const auto& c : cases) {
        RavikActor* a = xactor_Alloc_Actor(0);
        xactor_Set_Actor_Pos(a, c.x, 5, c.fraction, 0);
        xactor_Set_Actor_Speed(a, c.speed, 0, c.speed_fraction, 0);
        // An unusual scale shows that moving also saves the current scale as the previous one.
        a->scale_x = 300;
        xactor_Move_Actor(a);
        int16_t x, y, xf, yf;
        xactor_Get_Actor_Pos(a, &x, &y, &xf, &yf);
        EXPECT_EQ(x, c.new_x) << c.x << "+" << c.fraction << "/" << c.speed << "+" << c.speed_fraction;
        EXPECT_EQ(xf, c.new_fraction) << c.x << "+" << c.fraction << "/" << c.speed << "+" << c.speed_fraction;
        // The previous position is the one held before the speed was added; the render records use
        // it as well.
        EXPECT_EQ(a->prev_x, c.x);
        EXPECT_EQ(a->prev_speed_x, c.speed);
        EXPECT_EQ(a->prev_scale_x, 300);
        xactor_Free_Actor(a);
    }
    RavikActor* a = xactor_Alloc_Actor(0);
    a->frame = rect(0, 0, 10, 10);
    // The four speeds belong to left, top, right and bottom in that order, so the frame can change
    // size as it moves: right goes from 10 to 13 while left goes from 0 to 1.
    xactor_Set_Actor_Frame_Speed(a, 1, 2, 3, 4);
    xactor_Move_Actor_Frame(a);
    EXPECT_EQ(a->frame.left, 1);
    EXPECT_EQ(a->frame.top, 2);
    EXPECT_EQ(a->frame.right, 13);
    EXPECT_EQ(a->frame.bottom, 14);
    xactor_Set_Actor_State(a, 2, 200);
    // State has the same 1/256 carry as position: 200 + 100 = 300 leaves 44 and carries 1, so
    // state is 2 + 1 + 1 = 4.
    xactor_Set_Actor_State_Speed(a, 1, 100);
    xactor_Move_Actor_State(a);
    EXPECT_EQ(a->state, 4);
    EXPECT_EQ(a->state_fraction, 44);
    xactor_Free_Actor(a);
}

// The list runs from the largest z_plane to the smallest, which makes it the painting order: later
// actors cover earlier ones. A newcomer is inserted ahead of actors with the same depth, whereas a
// re-sort leaves equal depths in the order they had.
TEST_F(Actors, ListStaysSortedFarthestFirst)
{
    RavikActor* a = added(5, "a");
    added(5, "b");  // same depth: in front of a
    added(10, "c"); // farther: first
    added(1, "d");
    EXPECT_EQ(list_names(), (std::vector<std::string>{"c", "b", "a", "d"}));
    EXPECT_EQ(a->id, 0);
    // Re-sorting keeps the order among equal depths.
    xactor_Set_Actor_ZPlane(a, 10);
    EXPECT_EQ(zplane_build_gbl, 1);
    xactor_Check_Actor_ZPlanes();
    // Actor a now ties with c at depth 10 and stays behind it, because c already came first.
    EXPECT_EQ(list_names(), (std::vector<std::string>{"c", "a", "b", "d"}));
    EXPECT_EQ(zplane_build_gbl, 0);
    // The last actor becoming the farthest moves to the head.
    RavikActor* d = xactor_Find_Actor(XACTOR_TYPE_CUST, "d");
    xactor_Set_Actor_ZPlane(d, 99);
    xactor_Check_Actor_ZPlanes();
    EXPECT_EQ(list_names(), (std::vector<std::string>{"d", "c", "a", "b"}));
    // Freeing from an actor frees it and everything after it.
    xactor_Free_Actors(a);
    EXPECT_EQ(list_names(), (std::vector<std::string>{"d", "c"}));
    // This only unlinks the actor. The record stays valid and still has to be released with
    // Free_Actor, as is done at the end.
    xactor_Free_Actor_From_System(d);
    EXPECT_EQ(list_names(), (std::vector<std::string>{"c"}));
    xactor_Free_Actor(d);
}

// Names are stored in lower case and cut to eight characters, and a query is treated the same way.
// SQUADRON1 therefore finds the actor named squadron9, since both reduce to squadron. Within those
// eight characters the match must be exact, so neither pilo nor pilots finds pilot, and the type
// has to agree too.
TEST_F(Actors, FindByName)
{
    added(0, "Pilot");
    RavikActor* long_name = added(0, "squadron9");
    EXPECT_STREQ(std::string(long_name->name, 8).c_str(), "squadron");
    RavikActor* unnamed = added(0, "");
    struct Case {
        uint32_t type;
        const char* query;
        const char* found; // null: none
    } cases[] = {
        {XACTOR_TYPE_CUST, "PILOT", "pilot"},         {XACTOR_TYPE_CUST, "pilo", nullptr},
        {XACTOR_TYPE_CUST, "pilots", nullptr},        {XACTOR_TYPE_CUST, "SQUADRON1", "squadron"},
        {XACTOR_TYPE_CUST, "squadro", nullptr},       {XACTOR_TYPE_DELT, "pilot", nullptr},
    };
    for (const auto& c : cases) {
        RavikActor* a = xactor_Find_Actor(c.type, c.query);
        if (!c.found)
            EXPECT_EQ(a, nullptr) << c.query;
        else
            EXPECT_TRUE(a && std::string(a->name, strnlen(a->name, 8)) == c.found) << c.query;
    }
    // An empty query is a real lookup: it finds the actor whose name is empty, not the first in
    // the list.
    EXPECT_EQ(xactor_Find_Actor(XACTOR_TYPE_CUST, ""), unnamed);
}

// Indexed by actor id, so an actor using counting_update needs an id from 0 to 7.
int s_updates[8];
void counting_update(RavikActor* a) { s_updates[a->id]++; }

// Reaching the start frame sets visible and active, and reaching the end frame clears both. When
// the two frames are equal the end wins. The update function is not called on the frame that
// starts an actor, nor on the one that stops it; in between it runs just for active actors,
// visible or not.
TEST_F(Actors, StartAndEndFrames)
{
    struct Case {
        int32_t start, end;
        uint16_t flags_before;
        int32_t frame;
        uint16_t flags_after;
        int updates;
    } cases[] = {
        {5, 5, 0, 5, 0, 0},                       // stopped, not started, not updated
        {5, 9, 0, 5, XACTOR_VISIBLE | XACTOR_ACTIVE, 0},
        {5, 9, XACTOR_VISIBLE | XACTOR_ACTIVE, 9, 0, 0},
        {5, 9, XACTOR_ACTIVE, 7, XACTOR_ACTIVE, 1},
        {5, 9, XACTOR_VISIBLE, 7, XACTOR_VISIBLE, 0}, // inactive: not updated
    };
    for (const auto& c : cases) {
        // Frees the previous case's actor along with the rest of the list, so the count comes from
        // one actor alone.
        xactor_Free_Actors(xactor_Ask_Actor_List());
        memset(s_updates, 0, sizeof s_updates);
        RavikActor* a = added(0, "t");
        a->id = 1;
        // Overwrites the default flags as well, so the result depends on nothing but the case.
        a->flags = c.flags_before;
        xactor_Set_Actor_Time(a, c.start, c.end);
        xactor_Set_Actor_Update_Function(a, counting_update);
        xactor_Update_Actors(c.frame);
        EXPECT_EQ(a->flags & 3, c.flags_after) << c.start << ".." << c.end << " at " << c.frame;
        EXPECT_EQ(s_updates[1], c.updates) << c.start << ".." << c.end << " at " << c.frame;
    }
}

// Log shared by recording_draw and user_fn. It outlives a single test, so it is cleared before
// each pass whose calls are compared.
std::vector<std::string> s_drawn;
int16_t recording_draw(RavikActor* a, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                       int16_t flag)
{
    (void)frame;
    // Records the arguments as text: position, flag and the clip the pass computed, so that order
    // and values are checked in one comparison.
    s_drawn.push_back(std::string(a->name, strnlen(a->name, 8)) + " " + std::to_string(x) + "," +
                      std::to_string(y) + " flag " + std::to_string(flag) + " clip " + std::to_string(clip->left) +
                      "," + std::to_string(clip->top) + "," + std::to_string(clip->right) + "," +
                      std::to_string(clip->bottom));
    return 1;
}

void user_fn(RavikActor *a, int32_t frame)
{
    s_drawn.push_back(std::string(a->name, 1) + " user " + std::to_string(frame));
}

// The pass walks the list from the farthest actor, skips hidden ones, and hands each drawer its
// position, its refresh flags and its frame cut to the view. Here frame (-10, -10, 100, 50)
// becomes clip (0, 0, 100, 50).
TEST_F(Actors, DrawPassInListOrder)
{
    s_drawn.clear();
    RavikActor* near = added(1, "near");
    RavikActor* far = added(9, "far");
    RavikActor* hidden = added(5, "hidden");
    for (RavikActor* a : {near, far, hidden}) {
        xactor_Set_Actor_Draw_Function(a, recording_draw);
        a->frame = rect(-10, -10, 100, 50);
        xactor_Set_Actor_Pos(a, 3, 4, 0, 0);
        xactor_Start_Actor(a);
    }
    // Hiding has to come after the loop, because starting an actor makes it visible.
    xactor_Hide_Actor(hidden);
    // Clears both refresh bits of far, which is why its drawer receives 0 while near receives 48,
    // that is 16 + 32.
    xactor_Non_Refreshable_Actor(far);
    xactor_Non_Refresh_Actor(far);
    xactor_Draw_Actors(0);
    EXPECT_EQ(s_drawn,
              (std::vector<std::string>{"far 3,4 flag 0 clip 0,0,100,50", "near 3,4 flag 48 clip 0,0,100,50"}));
    // The refresh bit is cleared by the pass; a requested refresh reaches every actor.
    EXPECT_EQ(near->flags & XACTOR_REFRESH, 0);
    s_drawn.clear();
    // The request adds 1 to the flag passed to the drawers. For near the 32 was cleared by the
    // first pass, leaving 16 + 1 = 17; far has just the 1. The pass then resets
    // refresh_actors_gbl, so a request lasts for one pass.
    xactor_Refresh_Actors();
    xactor_Draw_Actors(0);
    EXPECT_EQ(s_drawn,
              (std::vector<std::string>{"far 3,4 flag 1 clip 0,0,100,50", "near 3,4 flag 17 clip 0,0,100,50"}));
    EXPECT_EQ(refresh_actors_gbl, 0);
    // An actor whose frame lies outside the view is passed over.
    s_drawn.clear();
    far->frame = rect(400, 0, 500, 10);
    // Passing 1 has the same effect on the flag as a pending request, so near gets 17 again.
    xactor_Draw_Actors(1);
    EXPECT_EQ(s_drawn, (std::vector<std::string>{"near 3,4 flag 17 clip 0,0,100,50"}));
    s_drawn.clear();
    xactor_Set_Actor_User_Function(near, user_fn);
    // Calls the user function with the frame number it was given; the two actors without one add
    // nothing to the log.
    xactor_User_Actors(42);
    EXPECT_EQ(s_drawn, (std::vector<std::string>{"n user 42"}));
}

// A picture type for the offset rules: its picture is (2, 3, 6, 8) inside bounds
// (0, 0, 10, 12).
void test_frame(RavikActor* a, RavikRect* out)
{
    (void)a;
    // The picture is smaller than the bounds and off-centre on purpose, so a mirrored offset
    // differs from a plain one.
    xrect_Set_Rect(out, 2, 3, 6, 8);
}

// Checks what reaches the render sink: one record per actor from the state pass, and one per draw
// call. Both carry the picture's corner instead of the actor's origin, with the offset mirrored
// inside the bounds when the actor is flipped.
TEST_F(Actors, RenderRecords)
{
    const uint32_t TEST = 0x54455354; // "TEST"
    ASSERT_EQ(xactor_Create_Actor_Type(TEST, test_frame, nullptr), 1);
    RavikActor* a = added(7, "Hero");
    // The helper always makes CUST actors, so the type is replaced afterwards to bring in
    // test_frame.
    a->type = TEST;
    a->bounds = rect(0, 0, 10, 12);
    a->frame = rect(-5, -5, 300, 150);
    a->width = 4;
    a->height = 5;
    a->state = 3;
    a->film_object = 2;
    a->id = 77;
    xactor_Set_Actor_Pos(a, 100, 50, 0, 0);
    xactor_Set_Actor_Speed(a, 2, -1, 10, 20);
    // Moving before the capture makes current and previous differ: (100, 50) becomes (102, 49),
    // with fractions 10 and 20 too small to carry.
    xactor_Move_Actor(a);
    xactor_Start_Actor(a);
    xactor_Set_Actor_Remap_Color(a, 33);
    xactor_Set_Actor_Flip(a, 1, 0);
    RavikActor* b = added(0, "nopic"); // CUST: no get_frame
    b->bounds = rect(3, 4, 9, 9);
    xactor_Set_Actor_Flip(b, 1, 1);
    RavikActor* h = added(0, "ghost");
    // This mark alone keeps the actor out of the state pass; three actors are listed but two
    // records are expected.
    xactor_Set_Actor_Render_Capture_Hidden(h, 1);

    rig.sink.clear();
    xactor_emit_render_state();
    ASSERT_EQ(rig.sink.actors.size(), 2u);
    // Taken as a copy because a later emit appends to the same container, which could move its
    // elements, and r is still read after that.
    const RavikRenderActor r = rig.sink.actors[0];
    EXPECT_EQ(r.type, TEST);
    EXPECT_EQ(std::string(r.name, 4), "hero");
    EXPECT_EQ(r.id, 77);
    EXPECT_EQ(r.film_object, 2);
    // Flipped horizontally: offset x = 0 + 10 - 6 = 4; offset y = 3.
    EXPECT_EQ(r.x, 102 + 4);
    EXPECT_EQ(r.y, 49 + 3);
    // The previous position gets the same mirrored offset as the current one, so the difference
    // between the two is pure motion.
    EXPECT_EQ(r.prev_x, 100 + 4);
    EXPECT_EQ(r.prev_y, 50 + 3);
    EXPECT_EQ(r.width, 4);
    EXPECT_EQ(r.height, 5);
    EXPECT_EQ(r.z_plane, 7);
    EXPECT_EQ(r.state, 3);
    // The sink has its own flag names; actor flags are translated, and the remap colour shows up
    // as the one-colour bit together with the colour itself.
    EXPECT_EQ(r.flags, RAVIK_RENDER_VISIBLE | RAVIK_RENDER_ACTIVE | RAVIK_RENDER_FLIP_X | RAVIK_RENDER_ONE_COLOUR);
    EXPECT_EQ(r.frame_left, -5);
    EXPECT_EQ(r.frame_bottom, 150);
    EXPECT_EQ(r.speed_x, 2);
    EXPECT_EQ(r.speed_y_frac, 20);
    EXPECT_EQ(r.prev_speed_x, 2);
    EXPECT_EQ(r.colour, 33);
    // Without get_frame, the bounds' corner, unmirrored.
    EXPECT_EQ(rig.sink.actors[1].x, 3);
    EXPECT_EQ(rig.sink.actors[1].y, 4);
    // The accessor's offset is not mirrored; (0, 0) without get_frame.
    int16_t ox, oy;
    xactor_Get_Actor_Offset(a, &ox, &oy);
    EXPECT_EQ(ox, 2);
    EXPECT_EQ(oy, 3);
    xactor_Get_Actor_Offset(b, &ox, &oy);
    EXPECT_EQ(ox, 0);

    // Drawing a hidden-from-capture actor is still reported, at the absolute screen
    // position plus the picture offset, with the frame clipped to the raster clip.
    RavikRect clip = rect(10, 20, 200, 100);
    xcanvas_Set_Drawing_Canvas_Clip(&clip);
    xactor_Set_Actor_Render_Capture_Hidden(a, 1);
    xactor_emit_render_state();
    // The earlier two records are still there. With a and h both hidden, this pass adds one for b,
    // making three.
    EXPECT_EQ(rig.sink.actors.size(), 3u);
    xactor_emit_draw(a, 30, 40);
    ASSERT_EQ(rig.sink.draws.size(), 1u);
    const RavikRenderDraw& d = rig.sink.draws[0];
    EXPECT_EQ(d.type, TEST);
    // Screen position (30, 40) plus the mirrored offset (4, 3).
    EXPECT_EQ(d.x, 34);
    EXPECT_EQ(d.y, 43);
    EXPECT_EQ(d.film_object, 2);
    EXPECT_EQ(d.state, 3);
    // The clip lies wholly inside the actor's frame (-5, -5, 300, 150), so the intersection is the
    // clip itself.
    EXPECT_EQ(d.clip_left, 10);
    EXPECT_EQ(d.clip_top, 20);
    EXPECT_EQ(d.clip_right, 200);
    EXPECT_EQ(d.clip_bottom, 100);
    EXPECT_EQ(d.colour, 33);
    EXPECT_EQ(d.emit_target, 0);
    EXPECT_EQ(d.flags, r.flags);
    RavikRenderActor filled;
    // Filling a record directly works although the actor is still hidden from capture; a null
    // actor must be tolerated too.
    xactor_fill_render_state(a, &filled);
    EXPECT_EQ(filled.x, r.x);
    xactor_fill_render_state(nullptr, &filled);
    xactor_Destroy_Actor_Type(TEST);
    EXPECT_EQ(xactor_Find_Actor_Type(TEST), nullptr);
}

// A copy has to duplicate the picture behind a handle, not the handle number. Otherwise freeing an
// original that owns its picture would leave the clone pointing at released memory. The test frees
// the originals first and then reads the clones' pictures.
TEST_F(Actors, CopiesNeverKeepTheOriginalsHandles)
{
    auto image = DeltBuilder(0, 0, 1, 0).row(0, 0, {4, 5}).build();
    RavikHandle h = xmemhdl_Data_To_Handle(image.data(), uint32_t(image.size()));
    RavikRect frame = rect(0, 0, 320, 200);
    RavikActor* source = xactdelt_Alloc_Delta_Actor(h, &frame, 0, 0, 0);
    // Marks the source as owner of h, so freeing the source releases the picture.
    xactor_Discard_Actor_Data(source);
    xactor_Set_Actor_Name(source, XACTOR_TYPE_DELT, "Ship");
    RavikActor* clone = xactor_Alloc_Actor(0);
    xactor_Copy_Actor_Data(clone, source);
    EXPECT_EQ(clone->type, XACTOR_TYPE_DELT);
    EXPECT_EQ(std::string(clone->name, 4), "ship");
    EXPECT_EQ(clone->width, 2);
    ASSERT_NE(clone->data, 0);
    EXPECT_NE(clone->data, source->data);
    xactor_Free_Actor_From_System(source);
    xactor_Free_Actor(source); // frees h
    // The clone's picture is intact and still its own.
    ASSERT_EQ(xmemhdl_Get_Handle_Size(clone->data), image.size());
    EXPECT_EQ(memcmp(xmemhdl_Lock_Handle(clone->data), image.data(), image.size()), 0);
    // Frame arrays are copied frame by frame.
    RavikActor* anim = xactor_Alloc_Actor(0);
    RavikHandle f0 = xmemhdl_Data_To_Handle(image.data(), uint32_t(image.size()));
    // A frame array is itself a handle, holding one 16-bit picture handle per frame; 0 stands for
    // a frame without a picture.
    int16_t entries[2] = {f0, 0};
    anim->frame_array = xmemhdl_Data_To_Handle(entries, sizeof entries);
    anim->frame_count = 2;
    anim->flags |= XACTOR_DISCARD;
    // The clone already owns a picture here, so copying over it has to release that one before
    // taking the new contents.
    xactor_Copy_Actor_Data(clone, anim);
    xactor_Free_Actor(anim);
    EXPECT_EQ(clone->frame_count, 2);
    RavikHandle copied0 = xactor_Get_Actor_Array_Data(clone, 0);
    EXPECT_NE(copied0, 0);
    // Entry 1 is an empty frame inside the array, while 2 and -1 lie outside it; the caller gets 0
    // in both situations.
    EXPECT_EQ(xactor_Get_Actor_Array_Data(clone, 1), 0);
    EXPECT_EQ(xactor_Get_Actor_Array_Data(clone, 2), 0);
    EXPECT_EQ(xactor_Get_Actor_Array_Data(clone, -1), 0);
    EXPECT_EQ(memcmp(xmemhdl_Lock_Handle(copied0), image.data(), image.size()), 0);
    EXPECT_EQ(xmemhdl_Lock_Handle(clone->data), nullptr); // the earlier copy was released
    xactor_Free_Actor(clone);
}

TEST_F(Actors, DerivedValues)
{
    RavikActor* a = added(0, "box");
    xactor_Set_Actor_Pos(a, 10, 20, 0, 0);
    xactor_Set_Actor_Size(a, 7, -3);
    RavikRect r;
    // Left 10 plus width 7 gives right 17, again exclusive.
    xactor_Get_Actor_Rect(a, &r); // CUST has no get_frame: the size
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.right, 17);
    int16_t cx, cy;
    xactor_Get_Actor_Center(a, &cx, &cy);
    // Half of 7 is cut to 3, so the centre is 10 + 3 = 13.
    EXPECT_EQ(cx, 13);
    EXPECT_EQ(cy, 19); // -3 / 2 truncates to -1
    a->frame = rect(5, 5, 50, 50);
    RavikRect placed = rect(105, 205, 150, 250);
    int16_t sx, sy;
    // Moves the position by the distance between the placed frame and the actor's own: 105 - 5 =
    // 100 across and 205 - 5 = 200 down, so (10, 20) becomes (110, 220).
    xactor_Get_Actor_Relative_XY(a, &placed, &sx, &sy);
    EXPECT_EQ(sx, 110);
    EXPECT_EQ(sy, 220);
    RavikActor* other = added(0, "clip");
    other->frame = rect(40, 0, 60, 10);
    // Replaces a's frame with its overlap with the other frame: (5, 5, 50, 50) and (40, 0, 60, 10)
    // share (40, 5, 50, 10).
    EXPECT_EQ(xactor_Clip_Actor_To_Actor(a, other), 1);
    EXPECT_EQ(a->frame.left, 40);
    EXPECT_EQ(a->frame.bottom, 10);
    xactor_Set_Actor_Flag2(a);
    EXPECT_EQ(xactor_Is_Actor_Flag2(a), 1);
    int16_t fx, fy;
    xactor_Set_Actor_Flip(a, 5, 0);
    xactor_Get_Actor_Flip(a, &fx, &fy);
    // Flip arguments count as true or false; the getter returns the flag bit, 0x100, and not the 5
    // that was passed.
    EXPECT_EQ(fx, 0x100);
    EXPECT_EQ(fy, 0);
    xactor_Clear_Actor_Remap_Color(a);
    xactor_Set_Actor_Remap_Color(a, 9);
    EXPECT_EQ(xactor_Get_Actor_Remap_Color(a), 9);
    // Clearing removes just the one-colour flag. The colour value 9 stays in the record.
    xactor_Clear_Actor_Remap_Color(a);
    EXPECT_EQ(a->flags & XACTOR_ONE_COLOUR, 0);
    EXPECT_EQ(a->colour, 9);
}

} // namespace
