/*
 * Checks how the map in a frontend snapshot becomes draw-list records, either as a plain fill with
 * a backdrop over it or as one quad of a composed picture. The recording tests fill in the
 * snapshot's map fields, run the composition against a fake texture resolver and inspect the
 * records. The tests at the end call the weight and name functions directly and need neither
 * snapshot nor draw list.
 */
#include "remaster/scene2d/vek_scene2d_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "remaster/scene2d/support/scene2d_fixtures.h"
#include "remaster/scene2d/support/scene2d_gpu_test.h"
#include "remaster/scene2d/vek_scene2d_canvas.h"
#include "remaster/support/frontend_snapshot.h"
#include "scene/draw_list2d.h"

namespace {

// A resolver that finds one texture for one actor name and counts its questions.
struct FakeResolver {
    std::string actor;
    std::vector<std::string> asked;
};

// Notes the question before comparing names, so misses are counted too. On a miss it returns false
// and leaves the output untouched.
bool fake_resolve(void* context, const char* actor, int32_t cel, VekScene2dMapSprite* out)
{
    FakeResolver* r = (FakeResolver*)context;
    r->asked.push_back(std::string(actor) + "@" + std::to_string(cel));
    if (r->actor != actor) return false;
    out->texture = VekScene2dTest_FakeTexture(7);
    out->width = 64;
    out->height = 64;
    return true;
}

// Fills draw the shared white texture: these run on the GPU backend.
class Scene2dMapRecord : public VekScene2dGpuTest {
protected:
    void SetUp() override
    {
        // The base class is set up first and torn down last, so the draw list is created and
        // destroyed while the base's set-up still stands.
        VekScene2dGpuTest::SetUp();
        list = NimbraDrawList_Create(16);
        snapshot = VekTestFrontend_Create();
        snapshot->map.active = 1;
        // Read as alpha, red, green, blue: 0x80, 0x40 and 0x20 are the 128, 64 and 32 expected in
        // the fill's tint.
        snapshot->palette[0] = 0xFF804020;
    }
    void TearDown() override
    {
        NimbraDrawList_Destroy(list);
        VekScene2dGpuTest::TearDown();
    }
    // Begins the list anew on each call, so a test can record several times and sees only the
    // latest records. On this 1920 x 1080 canvas the 320 x 200 picture is scaled by 4.5 and 5.4,
    // which makes it 1440 wide and leaves 240 at either side.
    std::vector<NimbraDrawListRecord> overlay(NimbraTexture* texture = nullptr, int32_t tw = 0, int32_t th = 0)
    {
        NimbraDrawList_Begin(list, nullptr, 1920, 1080, 0, nullptr);
        VekScene2dCanvas canvas;
        VekScene2dCanvas_Begin(&canvas, list, 1920, 1080);
        const VekScene2dMapResolver resolver = {fake_resolve, &resolver_state};
        VekScene2dMapComposition_RecordOverlay(&canvas, snapshot.get(), &resolver, texture, tw, th);
        return VekScene2dTest_Records(list);
    }
    // Clears polygon_used, because with it set the composition draws the composed quad instead of
    // the fill and backdrop.
    void flat(uint8_t kind, int16_t x, int16_t y, int16_t w, int16_t h)
    {
        snapshot->map.mode = kind;
        snapshot->map.polygon_used = 0;
        snapshot->map.corner_x = x;
        snapshot->map.corner_y = y;
        snapshot->map.width = w;
        snapshot->map.height = h;
    }
    NimbraDrawList* list = nullptr;
    std::unique_ptr<VekSnapshot> snapshot;
    FakeResolver resolver_state;
};

TEST_F(Scene2dMapRecord, FlatMapFillsItsMappedEdgesAndCoversThemWithTheBackdrop)
{
    resolver_state.actor = "stars";
    flat(0, 32, 16, 256, 160);
    const auto records = overlay();
    // The order matters: the fill comes first and the backdrop is drawn over it.
    ASSERT_EQ(records.size(), 2u);
    // Edges mapped one by one: x 240 + 32 x 4.5 = 384 .. 240 + 288 x 4.5 = 1536,
    // y 16 x 5.4 = 86.4 -> 86 .. 176 x 5.4 = 950.4 -> 950.
    for (const auto& r : records) {
        EXPECT_FLOAT_EQ(r.payload.sprite.dest[0], 384.0f);
        EXPECT_FLOAT_EQ(r.payload.sprite.dest[1], 86.0f);
        // The record stores position and size, so the far edge is their sum.
        EXPECT_FLOAT_EQ(r.payload.sprite.dest[0] + r.payload.sprite.dest[2], 1536.0f);
        EXPECT_FLOAT_EQ(r.payload.sprite.dest[1] + r.payload.sprite.dest[3], 950.0f);
    }
    // The fill: opaque, palette entry 0 as bytes / 255.
    EXPECT_EQ(records[0].blend, 0);
    EXPECT_FLOAT_EQ(records[0].payload.sprite.tint[0], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(records[0].payload.sprite.tint[1], 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(records[0].payload.sprite.tint[2], 32.0f / 255.0f);
    EXPECT_FLOAT_EQ(records[0].payload.sprite.tint[3], 1.0f);
    // The backdrop: whole texture, white, premultiplied, linear.
    EXPECT_EQ(records[1].texture, VekScene2dTest_FakeTexture(7));
    EXPECT_EQ(records[1].blend, NIMBRA_DRAW_BLEND_PREMULTIPLIED);
    EXPECT_EQ(records[1].filter, NIMBRA_DRAW_FILTER_LINEAR);
    EXPECT_FLOAT_EQ(records[1].payload.sprite.uv[2], 1.0f);
    EXPECT_FLOAT_EQ(records[1].payload.sprite.uv[3], 1.0f);
    EXPECT_FLOAT_EQ(records[1].payload.sprite.tint[1], 1.0f);
    ASSERT_EQ(resolver_state.asked.size(), 1u);
    EXPECT_EQ(resolver_state.asked[0], "stars@0");
}

TEST_F(Scene2dMapRecord, BackdropByKind)
{
    // Kind 1 shares its backdrop with kind 2 but has the red of its fill cut to 0.4, about 0.2
    // instead of 0.5. Green is the same for all kinds.
    const struct {
        uint8_t kind;
        const char* actor;
        float red;
    } cases[] = {
        {0, "stars", 128.0f / 255.0f},    {1, "cmbtmap2", 0.4f * 128.0f / 255.0f},
        {2, "cmbtmap2", 128.0f / 255.0f}, {3, "trnmap2", 128.0f / 255.0f},
        {4, nullptr, 128.0f / 255.0f},
    };
    for (const auto& c : cases) {
        // The resolver outlives the loop pass, so its list is emptied to count only this kind's
        // questions.
        resolver_state.asked.clear();
        resolver_state.actor = c.actor ? c.actor : "";
        flat(c.kind, 32, 16, 256, 160);
        const auto records = overlay();
        ASSERT_EQ(records.size(), c.actor ? 2u : 1u) << (int)c.kind;
        EXPECT_FLOAT_EQ(records[0].payload.sprite.tint[0], c.red) << (int)c.kind;
        EXPECT_FLOAT_EQ(records[0].payload.sprite.tint[1], 64.0f / 255.0f);
        if (c.actor) {
            ASSERT_EQ(resolver_state.asked.size(), 1u);
            EXPECT_EQ(resolver_state.asked[0], std::string(c.actor) + "@0");
        } else {
            EXPECT_TRUE(resolver_state.asked.empty());  // kind 4 draws only the fill
        }
    }
}

TEST_F(Scene2dMapRecord, AMissingBackdropLeavesThePlainFill)
{
    // Kind 3 asks for "trnmap2", which this resolver does not know, so only the fill is left. The
    // full 320 x 200 map gives 1440 x 1080, starting at x 240.
    resolver_state.actor = "other";
    flat(3, 0, 0, 320, 200);
    const auto records = overlay();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FLOAT_EQ(records[0].payload.sprite.dest[0], 240.0f);
    EXPECT_FLOAT_EQ(records[0].payload.sprite.dest[2], 1440.0f);
    EXPECT_FLOAT_EQ(records[0].payload.sprite.dest[3], 1080.0f);
}

TEST_F(Scene2dMapRecord, NothingWithoutAShownMap)
{
    // Each condition is tried alone: the field changed before is restored first, so an empty
    // result can come only from the one under test.
    flat(0, 32, 16, 256, 160);
    snapshot->map.active = 0;
    EXPECT_TRUE(overlay().empty());
    snapshot->map.active = 1;
    snapshot->map.width = 0;
    EXPECT_TRUE(overlay().empty());
    snapshot->map.width = 256;
    snapshot->map.height = -1;
    EXPECT_TRUE(overlay().empty());
}

TEST_F(Scene2dMapRecord, ComposedMapIsOneQuadOfTheComposedPicture)
{
    flat(0, 0, 0, 288, 176);
    snapshot->map.polygon_used = 1;
    // Top-left, top-right, bottom-right, bottom-left: x then y.
    const int16_t poly[8] = {40, 280, 300, 20, 30, 30, 190, 190};
    std::memcpy(snapshot->map.polygon, poly, sizeof(poly));
    EXPECT_TRUE(overlay().empty());  // no composed texture yet
    // With the polygon in use the texture passed in is drawn by itself: no fill and no backdrop
    // are added.
    const auto records = overlay(VekScene2dTest_FakeTexture(3), 1280, 960);
    ASSERT_EQ(records.size(), 1u);
    const NimbraDrawListQuadPayload& q = records[0].payload.quad;
    EXPECT_EQ(records[0].kind, NIMBRA_DRAW_QUAD);
    EXPECT_EQ(records[0].texture, VekScene2dTest_FakeTexture(3));
    // Strip order: top-left, top-right, bottom-left, bottom-right; U = V = 0.8.
    const float xs[4] = {40, 280, 20, 300}, ys[4] = {30, 30, 190, 190};
    const float us[4] = {0.1f, 0.8f, 0.1f, 0.8f}, vs[4] = {0.08f, 0.08f, 0.8f, 0.8f};
    for (int i = 0; i < 4; ++i) {
        // Corners use the same mapping as the flat map. The first one lands at 240 + 40 x 4.5 =
        // 420 and 30 x 5.4 = 162.
        EXPECT_FLOAT_EQ(q.corners[i][0], 240.0f + xs[i] * 4.5f) << i;
        EXPECT_FLOAT_EQ(q.corners[i][1], ys[i] * 5.4f) << i;
        EXPECT_FLOAT_EQ(q.corners[i][2], us[i]) << i;
        EXPECT_FLOAT_EQ(q.corners[i][3], vs[i]) << i;
    }
    EXPECT_EQ(records[0].blend, NIMBRA_DRAW_BLEND_PREMULTIPLIED);
    EXPECT_EQ(records[0].filter, NIMBRA_DRAW_FILTER_LINEAR);
    // A trapezoid: not the plain weights.
    EXPECT_NE(q.q[0], q.q[2]);
}

TEST(Scene2dMapWeights, DiagonalsOfTheQuad)
{
    float w[4];
    // A rectangle: the diagonals cross halfway.
    const float rect[4][2] = {{0, 0}, {100, 0}, {0, 50}, {100, 50}};
    VekScene2dMap_QuadWeights(rect, w);
    for (float v : w) EXPECT_FLOAT_EQ(v, 0.5f);
    // A trapezoid 100 wide at the top and 300 at the bottom: the diagonals cross a
    // quarter of the way along each, measured from the top corners.
    const float trap[4][2] = {{100, 0}, {200, 0}, {0, 100}, {300, 100}};
    // The diagonals (100,0)-(300,100) and (200,0)-(0,100) meet at (150,25). A corner's weight is
    // the share of its diagonal beyond the crossing: 0.75 for the top corners and 0.25 for the
    // bottom ones.
    VekScene2dMap_QuadWeights(trap, w);
    EXPECT_NEAR(w[0], 0.75f, 1e-6);
    EXPECT_NEAR(w[1], 0.75f, 1e-6);
    EXPECT_NEAR(w[2], 0.25f, 1e-6);
    EXPECT_NEAR(w[3], 0.25f, 1e-6);
    // Degenerate: every corner on one line gives the plain weights.
    const float line[4][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    VekScene2dMap_QuadWeights(line, w);
    for (float v : w) EXPECT_FLOAT_EQ(v, 1.0f);
    // Corners in the wrong order make the diagonals parallel: plain weights.
    const float bow[4][2] = {{0, 0}, {100, 0}, {100, 50}, {0, 50}};
    // Corners are expected in strip order, but these run around the outline. The supposed
    // diagonals are then the vertical lines x = 0 and x = 100, which never cross.
    VekScene2dMap_QuadWeights(bow, w);
    for (float v : w) EXPECT_FLOAT_EQ(v, 1.0f);
}

TEST(Scene2dMapNames, BackdropActorAndFill)
{
    // Kinds outside 0 to 3 give null on either side, and the caller then draws the fill without
    // asking the resolver.
    EXPECT_STREQ(VekScene2dMap_BackdropActor(0), "stars");
    EXPECT_STREQ(VekScene2dMap_BackdropActor(1), "cmbtmap2");
    EXPECT_STREQ(VekScene2dMap_BackdropActor(2), "cmbtmap2");
    EXPECT_STREQ(VekScene2dMap_BackdropActor(3), "trnmap2");
    EXPECT_EQ(VekScene2dMap_BackdropActor(4), nullptr);
    EXPECT_EQ(VekScene2dMap_BackdropActor(-1), nullptr);
}

} // namespace
