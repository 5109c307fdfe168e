// ANIM actors: loading frames from ANIM resources, state stepping with wrap, sizes per
// frame, frames without picture and drawing.
#include "ravik/xactanim.h"
#include "ravik/xcanvas.h"
#include "ravik/support/sprite_builders.h"
#include "ravik/support/sprite_rig.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

RavikRect rect(int16_t l, int16_t t, int16_t r, int16_t b)
{
    RavikRect x;
    xrect_Set_Rect(&x, l, t, r, b);
    return x;
}

// Four frames: 2x1 of colour 1, 3x2 of colour 2 at (1, 1), none, 1x1 of colour 4 at (4, 0).
std::vector<std::vector<uint8_t>> frames()
{
    // The bounds are inclusive, so (0, 0, 1, 0) is 2x1. Pictures use the same coordinates as the
    // bounds, hence the empty first row and the leading spaces in the second and fourth frames.
    return {DeltBuilder(0, 0, 1, 0).picture({"11"}, false).build(),
            DeltBuilder(1, 1, 3, 2).picture({"", " 222", " 222"}, true).build(),
            {},
            DeltBuilder(4, 0, 4, 0).picture({"    4"}, false).build()};
}

// Loads one sound ANIM, "walk", and five that must be refused, each broken in a different place.
// The name "missing", which some tests ask for, is deliberately not in the container.
class AnimActors : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.ok());
        std::vector<uint8_t> truncated = AnimBody(frames());
        // Takes three bytes off the last frame but leaves its announced size, so that frame no
        // longer fits.
        truncated.resize(truncated.size() - 3);
        // Three frames announced, one present: the missing sizes are not empty frames.
        std::vector<uint8_t> short_count = AnimBody({frames()[0]});
        // The first byte is the low half of the little-endian frame count.
        short_count[0] = 3;
        std::vector<uint8_t> half_size = AnimBody({frames()[0]});
        half_size[0] = 2;
        // Two bytes of a four-byte size: the second frame's header is begun but cannot be read
        // whole.
        RxaPutLe16(half_size, 0);
        std::vector<uint8_t> negative;
        RxaPutLe16(negative, 1);
        // As a signed 32-bit size this is -16, which a check for "too large" alone would let
        // through.
        RxaPutLe32(negative, 0xFFFFFFF0u);
        ASSERT_TRUE(rig.open(RxaBuilder()
                                 .add("ANIM", "walk", AnimBody(frames()))
                                 .add("ANIM", "none", AnimBody({}))
                                 .add("ANIM", "cut", truncated)
                                 .add("ANIM", "negative", negative)
                                 .add("ANIM", "short", short_count)
                                 .add("ANIM", "half", half_size)));
    }
    SpriteRig rig;
    // Covers the whole 320x200 screen, so clipping plays no part in these tests.
    RavikRect all = rect(0, 0, 320, 200);
};

TEST_F(AnimActors, LoadFailuresReleaseEverything)
{
    for (const char* name : {"none", "cut", "negative", "missing", "short", "half"}) {
        EXPECT_EQ(xactanim_Res_Anim_Actor(name, &all, 0, 0, 0), nullptr) << name;
        // A refused load must not leave a half-made actor in the list.
        EXPECT_EQ(xactor_Ask_Actor_List(), nullptr) << name;
    }
    // Checked once after the loop, so a file left open by one of the loads shows up here.
    EXPECT_EQ(rig.video.host.open_file_count(), 0);
}

TEST_F(AnimActors, EveryRefusalSaysWhy)
{
    // The lengths are taken from the built frame, so the expected text follows the builder. The
    // frame has 8 bytes of bounds, 7 for its one-pixel row and 2 for the end, 17 in all, and the
    // cut leaves 14.
    const std::vector<uint8_t> last = frames()[3];
    const std::string cut = "ANIM 'cut' refused: frame 3 of " + std::to_string(last.size()) +
                            " bytes does not fit the " + std::to_string(last.size() - 3) + " bytes left";
    struct Case {
        const char* name;
        std::string log;
    } cases[] = {
        {"none", "ANIM 'none' refused: it has 0 frames"},
        {"cut", cut},
        {"negative", "ANIM 'negative' refused: frame 0 of -16 bytes does not fit the 0 bytes left"},
        {"short", "ANIM 'short' refused: frame 1 of 3 is cut short before its size"},
        {"half", "ANIM 'half' refused: frame 1 of 2 is cut short before its size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so the count below belongs to this load alone.
        rig.video.host.log_lines.clear();
        EXPECT_EQ(xactanim_Res_Anim_Actor(c.name, &all, 0, 0, 0), nullptr);
        ASSERT_EQ(rig.video.host.log_lines.size(), 1u);
        // The host receives the line with its newline.
        EXPECT_EQ(rig.video.host.log_lines[0].text, c.log + "\n");
    }
    // A resource that is not there is no refusal.
    rig.video.host.log_lines.clear();
    EXPECT_EQ(xactanim_Res_Anim_Actor("missing", &all, 0, 0, 0), nullptr);
    EXPECT_TRUE(rig.video.host.log_lines.empty());
}

TEST_F(AnimActors, LoadsFramesAndBounds)
{
    RavikActor* a = xactanim_Res_Anim_Actor("walk", &all, 10, 20, 3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(xactor_Ask_Actor_List(), a);
    // Compares just the four characters of the name, not what follows them in the field.
    EXPECT_EQ(std::string(a->name, 4), "walk");
    EXPECT_EQ(a->type, XACTOR_TYPE_ANIM);
    EXPECT_EQ(a->frame_count, 4);
    EXPECT_TRUE(xactor_Is_Discard_Actor_Data(a));
    // The bounds enclose the pictures of all frames. The right edge comes from the fourth frame
    // (column 4, plus 1) and the bottom edge from the second (row 2, plus 1), as these edges are
    // exclusive.
    EXPECT_EQ(a->bounds.left, 0);
    EXPECT_EQ(a->bounds.top, 0);
    EXPECT_EQ(a->bounds.right, 5);
    EXPECT_EQ(a->bounds.bottom, 3);
    // The size is that of the current frame, here frame 0, and not of the bounds.
    EXPECT_EQ(a->width, 2);
    EXPECT_EQ(a->height, 1);
    EXPECT_EQ(a->x, 10);
    EXPECT_EQ(a->z_plane, 3);
    // The frame without picture keeps its place in the array with a data entry of 0, so the later
    // frames keep their numbers.
    EXPECT_EQ(xactor_Get_Actor_Array_Data(a, 2), 0);
    EXPECT_EQ(rig.video.host.open_file_count(), 0);
}

TEST_F(AnimActors, StateStepsWrapAround)
{
    RavikActor* a = xactanim_Res_Anim_Actor("walk", &all, 0, 0, 0);
    ASSERT_NE(a, nullptr);
    // States wrap modulo the four frames in both directions, even when a step is larger than the
    // count: 1 + 6 = 7 gives 3, and 2 - 9 = -7 gives 1.
    struct Case {
        int16_t start, speed;
        std::vector<int16_t> states;
    } cases[] = {{0, 1, {1, 2, 3, 0, 1}}, {0, -1, {3, 2, 1, 0, 3}}, {1, 6, {3, 1, 3}}, {2, -9, {1, 0, 3}}};
    for (const auto& c : cases) {
        // The cases share one actor, so state and speed are both set again before stepping.
        xactor_Set_Actor_State(a, c.start, 0);
        xactor_Set_Actor_State_Speed(a, c.speed, 0);
        std::vector<int16_t> states;
        for (size_t i = 0; i < c.states.size(); i++) {
            xactanim_Update_Anim_Actor(a);
            states.push_back(a->state);
        }
        EXPECT_EQ(states, c.states) << c.start << " by " << c.speed;
    }
    // Sizes follow the frame; a frame without picture is empty.
    struct Size {
        int16_t state, width, height;
    } sizes[] = {{0, 2, 1}, {1, 3, 2}, {2, 0, 0}, {3, 1, 1}};
    for (const auto& s : sizes) {
        xactor_Set_Actor_State(a, s.state, 0);
        // Setting the state is enough to update the size; no update or draw call comes between.
        EXPECT_EQ(a->width, s.width) << s.state;
        EXPECT_EQ(a->height, s.height) << s.state;
        RavikRect r;
        xactanim_Get_Anim_Actor_Frame(a, &r);
        EXPECT_EQ(r.right - r.left, s.width);
    }
}

TEST_F(AnimActors, FramesWithoutPictureDrawNothing)
{
    RavikActor* a = xactanim_Res_Anim_Actor("walk", &all, 5, 5, 0);
    RavikRect frame = rect(0, 0, 320, 200);
    // State 2 is the frame without picture: drawing it returns 0 and must not reach the sink
    // either.
    xactor_Set_Actor_State(a, 2, 0);
    rig.sink.clear();
    EXPECT_EQ(xactanim_Draw_Anim_Actor(a, &frame, &frame, 5, 5, 1), 0);
    EXPECT_TRUE(rig.sink.draws.empty());
    xactor_Set_Actor_State(a, 1, 0);
    EXPECT_EQ(xactanim_Draw_Anim_Actor(a, &frame, &frame, 5, 5, 0), 0); // draw flag 0
    EXPECT_EQ(xactanim_Draw_Anim_Actor(a, &frame, &frame, 5, 5, 1), 1);
    // The frame's picture starts at (1, 1), so with the actor at (5, 5) the first row and column
    // of the dump stay empty.
    EXPECT_EQ(rig.screen_rows(5, 5, 5, 3), (std::vector<std::string>{".....", ".222.", ".222."}));
    // One record for the two calls above: the one with draw flag 0 reported nothing.
    ASSERT_EQ(rig.sink.draws.size(), 1u);
    // The sink gets the position of the picture, 5 + 1, and not that of the actor.
    EXPECT_EQ(rig.sink.draws[0].x, 6);
    EXPECT_EQ(rig.sink.draws[0].y, 6);
    EXPECT_EQ(rig.sink.draws[0].state, 1);
}

TEST_F(AnimActors, AllocatedActorsStayAtStateZeroUntilTheyHaveFrames)
{
    RavikActor* owner = xactanim_Res_Anim_Actor("walk", &all, 0, 0, 0);
    // Borrows the owner's frame array. The discard flag checked below stays off, so the data still
    // belongs to the owner alone.
    RavikActor* a = xactanim_Alloc_Anim_Actor(owner->frame_array, &all, 0, 0, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(xactor_Is_Discard_Actor_Data(a));
    EXPECT_EQ(a->name[0], 0);
    // The frame array alone does not set the count, and with no frames a speed of 1 has nothing to
    // step through.
    EXPECT_EQ(a->frame_count, 0);
    xactor_Set_Actor_State_Speed(a, 1, 0);
    for (int i = 0; i < 3; i++) {
        xactanim_Update_Anim_Actor(a);
        EXPECT_EQ(a->state, 0);
    }
    // The copy brings the frame count along, and from then on the same update call moves the
    // state.
    xactor_Copy_Actor_Data(a, owner);
    EXPECT_EQ(a->frame_count, 4);
    xactanim_Update_Anim_Actor(a);
    EXPECT_EQ(a->state, 1);
}

} // namespace
