/*
 * Covers the ordering of a snapshot's actors, texts and paint commands, and the replay of paint
 * commands as filled rectangles. The planning tests need no GPU: they build small item lists,
 * merge them by key and compare the resulting runs as short strings. The paint fixture replays
 * commands into a draw list and compares the recorded rectangles, colours and scissors on a 1920 x
 * 1080 target. The last test joins the two halves by running a plan on a real list, with a
 * caller's hook called between paint commands.
 */
#include "remaster/scene2d/vek_scene2d_dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/support/gpu_env.h"
#include "remaster/scene2d/support/scene2d_fixtures.h"
#include "remaster/scene2d/support/scene2d_gpu_test.h"
#include "remaster/scene2d/vek_scene2d_actors.h"
#include "remaster/scene2d/vek_scene2d_canvas.h"
#include "remaster/scene2d/vek_scene2d_paint.h"
#include "scene/draw_list2d.h"
#include "scene/scene3d.h"

namespace {

// ---- The merge -------------------------------------------------------------------------

struct Items {
    std::vector<VekScene2dActorView> actors;
    std::vector<VekSnapshotUiText> texts;
    std::vector<VekSnapshotPaintCmd> paint;
};

// An actor's key and layer are fields of their own, while the two helpers below store theirs as
// emission order and on_screen.
void actor_at(Items* items, int16_t key, uint8_t layer = 0)
{
    VekScene2dActorView v;
    std::memset(&v, 0, sizeof(v));
    v.depth_key = key;
    v.layer = layer;
    items->actors.push_back(v);
}

void text_at(Items* items, int16_t key, uint8_t layer = 0)
{
    VekSnapshotUiText t = VekScene2dTest_Text("A", 0, 0, 1);
    // The order field is unsigned, and the merge reads it back as a signed key: -3 is stored as
    // 65533 and still sorts before 0.
    t.emit_order = (uint16_t)key;
    t.on_screen = layer;
    items->texts.push_back(t);
}

void paint_at(Items* items, int16_t key, uint8_t layer = 0)
{
    VekSnapshotPaintCmd p = VekScene2dTest_Paint(0, 0, 0, 1, 1, {1});
    p.emit_order = (uint16_t)key;
    p.on_screen = layer;
    items->paint.push_back(p);
}

// The plan cases need just a non-null hook, so an empty body will do.
void hook_stub(void*, NimbraDrawList*, int32_t, int32_t) {}

// The plan as text: "P0+1" is one paint command from index 0, "H" the hook.
std::string plan(const Items& items, int16_t hook_key = VEK_SCENE2D_NO_KEY, uint8_t layer = 0, bool hook = true)
{
    VekScene2dDispatchInput in;
    std::memset(&in, 0, sizeof(in));
    // Empty lists are passed as null with a count of 0, so the plan must accept absent sources.
    in.actor_views = items.actors.empty() ? nullptr : items.actors.data();
    in.actor_view_count = (int32_t)items.actors.size();
    in.texts = items.texts.empty() ? nullptr : items.texts.data();
    in.text_count = (int32_t)items.texts.size();
    in.paint_commands = items.paint.empty() ? nullptr : items.paint.data();
    in.paint_count = (int32_t)items.paint.size();
    in.layer = layer;
    in.hook = hook ? hook_stub : nullptr;
    in.hook_key = hook_key;
    VekScene2dDispatchRun runs[64];
    const int32_t n = VekScene2dSnapshotDispatch_Plan(&in, runs, 64);
    std::string out;
    // The returned count may exceed the array's capacity, so the loop is held to both limits.
    for (int32_t i = 0; i < n && i < 64; ++i) {
        if (!out.empty()) out += " ";
        if (runs[i].source == VEK_SCENE2D_RUN_HOOK) {
            out += "H";
            continue;
        }
        // Indexing the letters by source relies on the enum's order: actors 0, texts 1, paint 2.
        // The hook was handled above because it has no index or count.
        out += "ATP"[runs[i].source];
        out += std::to_string(runs[i].first) + "+" + std::to_string(runs[i].count);
    }
    return out;
}

TEST(Scene2dDispatch, MergeTable)
{
    struct Case {
        std::vector<int16_t> actors, texts, paint;
        int16_t hook;
        const char* want;
        const char* label;
    };
    // The source whose next item has the lowest key goes first and keeps going while no other
    // source is due. In the fourth case the three actors at -1 form one run, texts 3 and 9 the
    // next, then the hook at 10 comes up and splits the texts, so the last run starts at index 2.
    const Case cases[] = {
        {{}, {6}, {5, 7}, VEK_SCENE2D_NO_KEY, "P0+1 T0+1 P1+1", "a text between two paint commands"},
        {{}, {8}, {5, 6, 7}, VEK_SCENE2D_NO_KEY, "P0+3 T0+1", "consecutive paint is one call"},
        {{}, {}, {5, 6}, 6, "P0+2 H", "a run takes keys equal to the hook's"},
        {{-1, -1, -1}, {3, 9, 11, 12}, {}, 10, "A0+3 T0+2 H T2+2", "the hook between texts"},
        {{4}, {4}, {4}, 4, "A0+1 T0+1 P0+1 H", "ties: actors, texts, paint, hook"},
        {{7}, {}, {}, 7, "A0+1 H", "the hook only strictly below the heads"},
        {{7}, {}, {}, 6, "H A0+1", "the hook first"},
        {{}, {}, {}, 3, "H", "a hook alone"},
        {{}, {}, {}, VEK_SCENE2D_NO_KEY, "", "nothing"},
        {{}, {32767}, {}, VEK_SCENE2D_NO_KEY, "T0+1", "an item at the highest key still draws"},
        {{-5, 2}, {0, 1}, {-3}, VEK_SCENE2D_NO_KEY, "A0+1 P0+1 T0+2 A1+1", "negative keys"},
    };
    for (const Case& c : cases) {
        Items items;
        for (int16_t k : c.actors) actor_at(&items, k);
        for (int16_t k : c.texts) text_at(&items, k);
        for (int16_t k : c.paint) paint_at(&items, k);
        EXPECT_EQ(plan(items, c.hook), c.want) << c.label;
    }
}

TEST(Scene2dDispatch, OtherLayersNeitherDrawNorReorder)
{
    Items items;
    text_at(&items, 3);
    text_at(&items, 4, 1);
    text_at(&items, 5);
    paint_at(&items, 2, 1);
    paint_at(&items, 4);
    actor_at(&items, 1, 1);
    // Indices count the whole array, not just the layer: texts 3 and 5 are T0 and T2, with paint 4
    // between them as P1. The skipped text at key 4 doesn't disturb this. Layer 1 yields the
    // remaining three items in key order.
    EXPECT_EQ(plan(items), "T0+1 P1+1 T2+1");
    EXPECT_EQ(plan(items, VEK_SCENE2D_NO_KEY, 1), "A0+1 P0+1 T1+1");
    // No hook function, or the no-item key, is no hook.
    EXPECT_EQ(plan(items, 1, 0, false), "T0+1 P1+1 T2+1");
}

TEST(Scene2dDispatch, PlanCountsPastItsCapacity)
{
    Items items;
    // Even keys are paint and odd keys are text, so no two neighbours can join and ten items make
    // ten runs.
    for (int16_t k = 0; k < 10; ++k) (k % 2 ? text_at : paint_at)(&items, k, 0);
    VekScene2dDispatchInput in;
    std::memset(&in, 0, sizeof(in));
    in.texts = items.texts.data();
    in.text_count = (int32_t)items.texts.size();
    in.paint_commands = items.paint.data();
    in.paint_count = (int32_t)items.paint.size();
    VekScene2dDispatchRun runs[3];
    // Just three runs are stored but all ten are counted, so a caller can detect a short array.
    // The third stored run is key 2, a paint command. The next call shows that the count is
    // available without any array.
    EXPECT_EQ(VekScene2dSnapshotDispatch_Plan(&in, runs, 3), 10);
    EXPECT_EQ(runs[2].source, VEK_SCENE2D_RUN_PAINT);
    EXPECT_EQ(VekScene2dSnapshotDispatch_Plan(&in, nullptr, 0), 10);
    EXPECT_EQ(VekScene2dSnapshotDispatch_Plan(nullptr, runs, 3), 0);
}

// ---- Paint replay (fills need the GPU's white texture) ----------------------------------

class Scene2dPaint : public VekScene2dGpuTest {
protected:
    void SetUp() override
    {
        VekScene2dGpuTest::SetUp();
        // Nothing may be created after a fatal failure in the base SetUp, which returns only from
        // that function.
        if (HasFatalFailure()) return;
        list = NimbraDrawList_Create(256);
        palette = VekScene2dTest_Palette();
    }
    void TearDown() override
    {
        NimbraDrawList_Destroy(list);
        VekScene2dGpuTest::TearDown();
    }
    // Restarts the list and replays the commands from a 320 x 200 source with the pixel aspect
    // flag set, so each call returns its own records only. The target size can be changed to test
    // extreme scaling.
    std::vector<NimbraDrawListRecord> replay(const std::vector<VekSnapshotPaintCmd>& commands, int32_t w = 1920,
                                             int32_t h = 1080)
    {
        NimbraDrawList_Begin(list, nullptr, w, h, 0, nullptr);
        VekScene2dPaint_RecordInSource(list, w, h, 320, 200, 1, commands.data(), (int32_t)commands.size(),
                                       palette.data());
        return VekScene2dTest_Records(list);
    }
    // A fill's rectangle as integers and its red channel as a palette index.
    static std::string rect(const NimbraDrawListRecord& r)
    {
        // The red tint is scaled back and rounded by adding 0.5, so a small float error can't turn
        // index 7 into 6. The size fields are width and height, not the far edges.
        const float* d = r.payload.sprite.dest;
        return std::to_string((int)d[0]) + "," + std::to_string((int)d[1]) + " " + std::to_string((int)d[2]) + "x" +
               std::to_string((int)d[3]) + " c" + std::to_string((int)(r.payload.sprite.tint[0] * 255.0f + 0.5f));
    }
    NimbraDrawList* list = nullptr;
    std::vector<uint32_t> palette;
};

TEST_F(Scene2dPaint, KindsTable)
{
    // Source edges at 1920 x 1080: x -> 240 + 4.5 x (halves away from zero), y -> 5.4 y.
    struct Case {
        // Edges are rounded, not sizes, so neighbours meet without a gap or an overlap. Source
        // column 10 runs from 285 to 289.5, rounded to 290, and is 5 wide; column 11 runs from 290
        // to 294 and is 4 wide.
        VekSnapshotPaintCmd command;
        std::vector<std::string> fills;
        const char* label;
    };
    auto swapped = [](VekSnapshotPaintCmd c) {
        // The pressed flag exchanges the light and shadow colours but not the geometry: the top
        // and left of a kind 6 bevel with colours 1 and 2 change from 2 to 1.
        c.pressed = 1;
        return c;
    };
    // The fills are listed in drawing order, which is part of the result: where edges share a
    // corner the later fill wins, so in a bevel the bottom and right colours take the shared
    // corners. Lines and pixels ignore the sizes they don't need; the pixel here is given 9 x 9
    // and still covers one source pixel.
    const Case cases[] = {
        {VekScene2dTest_Paint(0, 10, 20, 30, 40, {7}), {"285,108 135x216 c7"}, "fill"},
        {VekScene2dTest_Paint(1, 10, 20, 1, 4, {7}),
         {"285,108 5x5 c7", "285,124 5x6 c7", "285,108 5x22 c7", "285,108 5x22 c7"},
         "a frame of width 1: four fills in one column"},
        {VekScene2dTest_Paint(2, 10, 20, 4, 9, {7}), {"285,108 18x5 c7"}, "horizontal line"},
        {VekScene2dTest_Paint(3, 10, 20, 4, 9, {7}), {"285,108 5x49 c7"}, "vertical line"},
        {VekScene2dTest_Paint(4, 11, 21, 9, 9, {7}), {"290,113 4x6 c7"}, "pixel"},
        {VekScene2dTest_Paint(6, 0, 0, 4, 2, {1, 2}),
         {"240,0 18x5 c2", "240,0 5x11 c2", "240,5 18x6 c1", "254,0 4x11 c1"},
         "bevel: light from colour 2 unless swapped"},
        {swapped(VekScene2dTest_Paint(6, 0, 0, 4, 2, {1, 2})),
         {"240,0 18x5 c1", "240,0 5x11 c1", "240,5 18x6 c2", "254,0 4x11 c2"},
         "swapped bevel"},
        {VekScene2dTest_Paint(5, 0, 0, 4, 4, {1, 2, 3}),
         {"245,5 9x11 c3", "240,0 18x5 c2", "240,0 5x22 c2", "240,16 18x6 c1", "254,0 4x22 c1"},
         "filled bevel: interior first"},
        {VekScene2dTest_Paint(8, 0, 0, 6, 6, {1, 2, 3, 4}),
         {"240,0 27x5 c3", "240,0 5x32 c3", "240,27 27x5 c1", "263,0 4x32 c1", "245,5 18x6 c4", "245,5 4x22 c4",
          "245,22 18x5 c2", "258,5 5x22 c2"},
         "double bevel: outer then inner"},
        {swapped(VekScene2dTest_Paint(8, 0, 0, 6, 6, {1, 2, 3, 4})),
         {"240,0 27x5 c1", "240,0 5x32 c1", "240,27 27x5 c3", "263,0 4x32 c3", "245,5 18x6 c2", "245,5 4x22 c2",
          "245,22 18x5 c4", "258,5 5x22 c4"},
         "swapped double bevel"},
        {VekScene2dTest_Paint(7, 0, 0, 6, 6, {1, 2, 3, 4, 5}),
         {"249,11 9x11 c5", "240,0 27x5 c3", "240,0 5x32 c3", "240,27 27x5 c1", "263,0 4x32 c1", "245,5 18x6 c4",
          "245,5 4x22 c4", "245,22 18x5 c2", "258,5 5x22 c2"},
         "filled double bevel: interior first"},
        {VekScene2dTest_Paint(9, 0, 0, 6, 6, {1}), {}, "XOR draws nothing"},
        {VekScene2dTest_Paint(11, 0, 0, 6, 6, {1}), {}, "unknown kinds draw nothing"},
        {VekScene2dTest_Paint(0, 10, 20, 0, 40, {7}), {}, "an empty fill"},
    };
    for (const Case& c : cases) {
        // Each command is replayed alone, so the whole list is the output of that one kind; an
        // empty list is the expected result for the last three cases.
        const std::vector<NimbraDrawListRecord> out = replay({c.command});
        std::vector<std::string> got;
        for (const NimbraDrawListRecord& r : out) got.push_back(rect(r));
        // The palette's red channel is the index; colours are not linearised here.
        EXPECT_EQ(got, c.fills) << c.label;
        for (const NimbraDrawListRecord& r : out) {
            EXPECT_EQ(r.blend, 1) << c.label;
            EXPECT_FLOAT_EQ(r.payload.sprite.tint[3], 1.0f) << c.label;
        }
    }
}

TEST_F(Scene2dPaint, ShadeIsPremultipliedCoverage)
{
    // The first three values are red, green and blue, the fourth is the strength, and the fifth
    // has no effect. The strength is divided by 256: 160 / 256 = 0.625. Each channel is multiplied
    // by it, so green 51 / 255 = 0.2 becomes 0.125.
    const std::vector<NimbraDrawListRecord> out = replay({VekScene2dTest_Paint(10, 0, 0, 10, 10, {255, 51, 0, 160, 99})});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0].payload.sprite.tint[3], 0.625f);
    EXPECT_FLOAT_EQ(out[0].payload.sprite.tint[0], 0.625f);
    EXPECT_FLOAT_EQ(out[0].payload.sprite.tint[1], 0.2f * 0.625f);
    EXPECT_FLOAT_EQ(out[0].payload.sprite.tint[2], 0.0f);
}

TEST_F(Scene2dPaint, ClipsAndReplayEnd)
{
    VekSnapshotPaintCmd clipped = VekScene2dTest_Paint(0, 0, 0, 100, 100, {7});
    clipped.clip_left = 1;
    clipped.clip_top = 1;
    clipped.clip_right = 50;
    clipped.clip_bottom = 40;
    VekSnapshotPaintCmd empty_clip = clipped;
    // Equal edges make this clip empty, since the right edge is exclusive. The next one has its
    // bottom above its top and must also show nothing.
    empty_clip.clip_right = empty_clip.clip_left;
    VekSnapshotPaintCmd flat_clip = clipped;
    flat_clip.clip_bottom = 0;
    VekSnapshotPaintCmd after = VekScene2dTest_Paint(9, 0, 0, 4, 4, {1});
    const VekSnapshotPaintCmd last = VekScene2dTest_Paint(4, 0, 0, 1, 1, {9});
    std::vector<NimbraDrawListRecord> out = replay({clipped, empty_clip, flat_clip, after, last});
    // The raster clip becomes the scissor; an empty clip shows nothing; XOR and the
    // unknown kinds draw nothing but the replay goes on.
    ASSERT_EQ(out.size(), 2u);
    // The clip's edges are mapped like any rectangle: 1 becomes 244.5, rounded to 245, and 50
    // becomes 240 + 225 = 465. Vertically 1 becomes 5 and 40 becomes 216.
    EXPECT_EQ(out[0].scissor.x, 245);
    EXPECT_EQ(out[0].scissor.y, 5);
    EXPECT_EQ(out[0].scissor.w, 465 - 245);
    EXPECT_EQ(out[0].scissor.h, 216 - 5);
    // The last command's scissor covers the full picture, 320 x 4.5 = 1440 pixels wide, so the
    // narrower clip of an earlier command doesn't stay in force.
    EXPECT_EQ(out[1].scissor.w, 1440);
    EXPECT_EQ(out[1].scissor.h, 1080);

    // On a target so tall that edge 32767 leaves int32: a rectangle reaching it is
    // skipped alone; a clip reaching it ends the replay.
    VekSnapshotPaintCmd reaching = VekScene2dTest_Paint(0, 0, 0, 32767, 10, {7});
    VekSnapshotPaintCmd fine = VekScene2dTest_Paint(0, 0, 0, 10, 10, {8});
    VekSnapshotPaintCmd far_clip = fine;
    far_clip.clip_right = 32767;
    // The two cases are told apart by the commands behind them: the first fine rectangle is drawn
    // after the skipped one, while the second, behind the far clip, is never reached.
    out = replay({reaching, fine, far_clip, fine}, 1000, 1500000000);
    ASSERT_EQ(out.size(), 1u);
    // Only the colour is compared, because the coordinates on such a target are enormous; c8
    // identifies the fine rectangle.
    EXPECT_EQ(rect(out[0]).substr(rect(out[0]).size() - 2), "c8");
}

TEST_F(Scene2dPaint, NothingWithoutInput)
{
    const VekSnapshotPaintCmd c = VekScene2dTest_Paint(0, 0, 0, 10, 10, {7});
    NimbraDrawList_Begin(list, nullptr, 1920, 1080, 0, nullptr);
    // The first four calls each lack one thing, in turn the palette, a target width, the commands
    // and the list, and must record nothing. Just the fifth may add to the list.
    VekScene2dPaint_RecordInSource(list, 1920, 1080, 320, 200, 1, &c, 1, nullptr);
    VekScene2dPaint_RecordInSource(list, 0, 1080, 320, 200, 1, &c, 1, palette.data());
    VekScene2dPaint_RecordInSource(list, 1920, 1080, 320, 200, 1, nullptr, 1, palette.data());
    VekScene2dPaint_RecordInSource(nullptr, 1920, 1080, 320, 200, 1, &c, 1, palette.data());
    VekScene2dPaint_RecordInSource(list, 1920, 1080, 0, 0, 1, &c, 1, palette.data());
    // A source of 0 x 0 keeps the canvas' 320 x 200.
    ASSERT_EQ(list->record_count, 1);
    EXPECT_EQ(rect(list->records[0]), "240,0 45x54 c7");
}

TEST_F(Scene2dPaint, DispatchDrawsRunsInOrderWithTheHook)
{
    Items items;
    paint_at(&items, 1);
    paint_at(&items, 5);
    text_at(&items, 3);  // no text renderer: skipped
    VekScene2dDispatchInput in;
    std::memset(&in, 0, sizeof(in));
    in.texts = items.texts.data();
    in.text_count = 1;
    in.paint_commands = items.paint.data();
    in.paint_count = 2;
    in.palette = palette.data();
    in.source_width = 0;  // 320 x 200
    in.pixel_aspect = 1;
    // Notes what the hook sees at the moment it is called. The lambda can't capture anything
    // because it is stored as a plain function pointer, so this record reaches it through
    // hook_user.
    struct Seen {
        int calls = 0;
        int32_t records_before = -1;
        int32_t w = 0, h = 0;
    } seen;
    in.hook = [](void* user, NimbraDrawList* l, int32_t w, int32_t h) {
        Seen* s = (Seen*)user;
        ++s->calls;
        s->records_before = l->record_count;
        s->w = w;
        s->h = h;
    };
    // Key 4 lies between the paint commands at 1 and 5, so exactly one fill must be on the list
    // when the hook is called.
    in.hook_key = 4;
    in.hook_user = &seen;
    NimbraDrawList_Begin(list, nullptr, 1920, 1080, 0, nullptr);
    VekScene2dSnapshotDispatch_Run(list, 1920, 1080, &in);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.records_before, 1);
    EXPECT_EQ(seen.w, 1920);
    EXPECT_EQ(seen.h, 1080);
    // The hook records nothing itself, so the total is the two fills.
    EXPECT_EQ(list->record_count, 2);
    // A zero width, a null list and a null input each stop the run before the hook, so the call
    // count stays at 1.
    VekScene2dSnapshotDispatch_Run(list, 0, 1080, &in);
    VekScene2dSnapshotDispatch_Run(nullptr, 1920, 1080, &in);
    VekScene2dSnapshotDispatch_Run(list, 1920, 1080, nullptr);
    EXPECT_EQ(seen.calls, 1);
}

} // namespace
