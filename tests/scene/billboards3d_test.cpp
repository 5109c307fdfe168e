/*
 * Checks 3D billboards from the description a caller fills in to the pixels they leave. The first
 * tests need no GPU: a quad becomes a record, the record becomes twelve vertices, and a blend mode
 * becomes a set of factors. The GPU tests share a fixture that opens a 96 x 64 scene; they queue
 * billboards, prepare them on a command buffer before the render pass opens, and draw a stage, the
 * velocities or the lens billboards inside it. Outcomes are read from recorded command text,
 * uniform bytes, log lines and pixels. NimbraScene_Begin empties the queue, so one test can run
 * several frames.
 */
#include "scene/billboards3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_vk.h"
#include "platform/support/gpu_env.h"
#include "platform/support/gpu_recorder.h"
#include "scene/mesh.h"
#include "scene/scene3d_internal.h"
#include "scene/support/draw_target.h"
#include "support/test_hooks.h"

namespace {

// Builds an opaque white square at constant depth, its corners going round from (-1, -1) to (-1,
// 1). With cx 1 and half 0.5 the x values run from 0.5 to 1.5. Fields not set here stay zero, so
// there are no previous corners, no centre colour and no lens values unless the test adds them.
NimbraSceneBillboard quad(NimbraTexture* texture, uint32_t stage, uint32_t blend, float cx, float cy, float z,
                          float half)
{
    NimbraSceneBillboard b = {};
    b.texture = texture;
    b.stage = stage;
    b.blend_mode = blend;
    const float dx[4] = {-1, 1, 1, -1}, dy[4] = {-1, -1, 1, 1};
    for (int k = 0; k < 4; ++k) {
        b.corners[k][0] = cx + dx[k] * half;
        b.corners[k][1] = cy + dy[k] * half;
        b.corners[k][2] = z;
        b.uvs[k][0] = dx[k] > 0 ? 1.0f : 0.0f;
        b.uvs[k][1] = dy[k] > 0 ? 1.0f : 0.0f;
        for (int c = 0; c < 4; ++c) b.colors[k][c] = 1.0f;
    }
    return b;
}

// --- Pure steps ------------------------------------------------------------------------------

TEST(Billboard3dExpand, TwelveVerticesAroundTheMeanCentre)
{
    // The corners average to (2, 1, 11) and the previous ones to (3, 2, 10). The two sets differ
    // on all three axes, so a mix-up between position and previous shows.
    NimbraSceneBillboard in = {};
    const float corners[4][3] = {{0, 0, 10}, {4, 0, 10}, {4, 2, 12}, {0, 2, 12}};
    const float previous[4][3] = {{1, 1, 9}, {5, 1, 9}, {5, 3, 11}, {1, 3, 11}};
    std::memcpy(in.corners, corners, sizeof(corners));
    for (int k = 0; k < 4; ++k) {
        // u runs 0, 0.25, 0.5, 0.75 with mean 0.375; v runs 1, 0.5, 0, -0.5 with mean 0.25.
        in.uvs[k][0] = 0.25f * k;
        in.uvs[k][1] = 1.0f - 0.5f * k;
        // The 0.01 step per channel tells the channels apart: red averages 0.25 and alpha 0.25 +
        // 0.03 = 0.28.
        for (int c = 0; c < 4; ++c) in.colors[k][c] = 0.1f * (k + 1) + 0.01f * c;
    }
    in.shading = 0.625f;
    in.previous_corners = previous;
    NimbraBillboardRecord r;
    NimbraBillboard_Record(&in, &r);
    EXPECT_EQ(r.has_previous, 1);
    NimbraBillboardVertex v[NIMBRA_BB3D_VERTICES];
    NimbraBillboard_Expand(&r, v);
    // The quad is a fan of four triangles, the centre with one edge each: 0-1, 1-2, 2-3 and 3-0.
    // Here -1 stands for the centre, which therefore sits at vertices 0, 3, 6 and 9.
    const int corner_of[12] = {-1, 0, 1, -1, 1, 2, -1, 2, 3, -1, 3, 0};
    for (int i = 0; i < 12; ++i) {
        const int k = corner_of[i];
        EXPECT_FLOAT_EQ(v[i].shading, 0.625f) << i;
        if (k < 0) {
            EXPECT_FLOAT_EQ(v[i].position[0], 2.0f);
            EXPECT_FLOAT_EQ(v[i].position[1], 1.0f);
            EXPECT_FLOAT_EQ(v[i].position[2], 11.0f);
            EXPECT_FLOAT_EQ(v[i].uv[0], 0.375f);
            EXPECT_FLOAT_EQ(v[i].uv[1], 0.25f);
            EXPECT_FLOAT_EQ(v[i].color[0], 0.25f); // mean of 0.1, 0.2, 0.3, 0.4
            EXPECT_FLOAT_EQ(v[i].color[3], 0.28f);
            EXPECT_FLOAT_EQ(v[i].previous[0], 3.0f);
            EXPECT_FLOAT_EQ(v[i].previous[1], 2.0f);
            EXPECT_FLOAT_EQ(v[i].previous[2], 10.0f);
        } else {
            // Corner positions must be copied bit for bit, three floats in 12 bytes; just the
            // centre is computed.
            EXPECT_EQ(std::memcmp(v[i].position, corners[k], 12), 0) << i;
            EXPECT_EQ(std::memcmp(v[i].previous, previous[k], 12), 0) << i;
            EXPECT_FLOAT_EQ(v[i].uv[0], 0.25f * k) << i;
            EXPECT_FLOAT_EQ(v[i].color[1], 0.1f * (k + 1) + 0.01f) << i;
        }
    }
    // A given centre colour; no previous corners: the current ones, no flag.
    const float centre[4] = {9, 8, 7, 6};
    in.center_color = centre;
    in.previous_corners = nullptr;
    NimbraBillboard_Record(&in, &r);
    EXPECT_EQ(r.has_previous, 0);
    NimbraBillboard_Expand(&r, v);
    // Vertex 6 is a centre, so it takes the given colour instead of the mean of the corners.
    EXPECT_EQ(std::memcmp(v[6].color, centre, 16), 0);
    // Vertex 4 is corner 1 and vertex 9 a centre: without previous corners both fall back to the
    // current geometry, the centre to the mean depth 11.
    EXPECT_EQ(std::memcmp(v[4].previous, corners[1], 12), 0);
    EXPECT_FLOAT_EQ(v[9].previous[2], 11.0f);
}

// Blend mode and stage are kept as bytes; larger values saturate and are never drawn.
TEST(Billboard3dRecord, ModeAndStageSaturate)
{
    // Plain narrowing to a byte would turn blend 256 into mode 0 and stage 258 into stage 2, both
    // of which are drawn. Saturating gives 255 for both, while values up to 255 pass unchanged.
    const struct {
        uint32_t blend, stage;
        uint8_t blend_byte, stage_byte;
    } cases[] = {{2, 2, 2, 2}, {3, 0, 3, 0}, {255, 1, 255, 1}, {256, 258, 255, 255}, {0xFFFFFFFFu, 256, 255, 255}};
    for (const auto& c : cases) {
        NimbraSceneBillboard in = {};
        in.blend_mode = c.blend;
        in.stage = c.stage;
        NimbraBillboardRecord r;
        NimbraBillboard_Record(&in, &r);
        EXPECT_EQ(r.blend_mode, c.blend_byte) << c.blend;
        EXPECT_EQ(r.stage, c.stage_byte) << c.stage;
    }
}

// The same factors come back in the pipeline text expected by PipelinesAndTheColourBlock, where
// mode 0 reads 6,7,0/1,7,0: source, destination and operation for colour, then for alpha. A
// changed factor has to be changed in both tests.
TEST(SceneBlendModes, FactorsPerMode)
{
    const struct {
        uint32_t mode;
        int32_t src_color, dst_color, src_alpha, dst_alpha;
    } cases[] = {{0, 6, 7, 1, 7}, {1, 1, 1, 0, 1}, {2, 1, 7, 1, 7}};
    for (const auto& c : cases) {
        // Starts from zeros, so the enabled flag and the write mask checked below must come from
        // the call.
        NimbraBlendDesc b = {};
        NimbraSceneInternal_BlendMode(c.mode, &b);
        EXPECT_EQ(b.enabled, 1);
        EXPECT_EQ(b.src_color, c.src_color) << c.mode;
        EXPECT_EQ(b.dst_color, c.dst_color) << c.mode;
        EXPECT_EQ(b.src_alpha, c.src_alpha) << c.mode;
        EXPECT_EQ(b.dst_alpha, c.dst_alpha) << c.mode;
        EXPECT_EQ(b.color_op, 0);
        EXPECT_EQ(b.alpha_op, 0);
        EXPECT_EQ(b.write_mask, 0xF);
    }
}

// Copies the bytes because the block is a byte vector and reading it through a float pointer would
// break the aliasing rules. Nothing checks the range: offset + 4 must not pass the end, so callers
// check the block size first.
float f32_at(const std::vector<uint8_t>& b, size_t offset)
{
    float v;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

// --- On the GPU -----------------------------------------------------------------------------

class Billboard3dGpu : public ::testing::Test {
protected:
    // The GPU is started once for the whole suite. A failed start is only noted here and is
    // reported by the first assertion of SetUp in each test.
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    static void TearDownTestSuite()
    {
        // The white textures outlive the single scenes, so they are released here, while the GPU
        // is still up.
        NimbraSceneInternal_ReleaseWhiteTextures();
        VekGpu_End();
    }
    // Leaves the scene with a frame already begun, so a test can add billboards at once. A failed
    // assertion here skips the test body but TearDown still runs, which is why that method checks
    // scene for null.
    void SetUp() override
    {
        ASSERT_TRUE(s_gpu) << VekGpu_LastError();
        NimbraSceneDesc d = {};
        d.output_width = 96;
        d.output_height = 64;
        d.color_format = NIMBRA_TEXTURE_FORMAT_RGBA8;
        scene = NimbraScene_Create(&d);
        ASSERT_NE(scene, nullptr);
        // With the rest of cam zero, the camera sits at the origin and looks along +z, with +y
        // towards the bottom of the picture. The pixel positions in the picture tests are worked
        // out from this and the two half angles.
        cam.orientation[0] = 1.0f;
        cam.half_angle_x = 0.6f;
        cam.half_angle_y = 0.45f;
        cam.near_plane = 0.5f;
        ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
    }
    // Takes things down in order of use: the scene first, then the textures its billboards pointed
    // to, then the test's own buffer. The validation report is read last, so it also covers the
    // destruction.
    void TearDown() override
    {
        // Without this the scene would still hold a buffer that the fixture destroys itself a few
        // lines below.
        if (scene && scene->mesh_tables == tables) scene->mesh_tables = nullptr; // the test's own buffer
        NimbraScene_Destroy(scene);
        for (NimbraTexture* t : textures) Nimbra_DestroyTexture(t);
        Nimbra_DestroyBuffer(tables);
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    // Makes a 2 x 2 texture of one colour, so the sampled colour does not depend on the uv. The
    // fixture keeps the texture in its list and destroys it in TearDown; a test must not destroy
    // it too.
    NimbraTexture* solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        NimbraTextureDesc td = {2, 2, 1, NIMBRA_TEXTURE_FORMAT_RGBA8,
                                NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD, 0, "solid"};
        NimbraTexture* t = Nimbra_CreateTexture(&td);
        EXPECT_NE(t, nullptr);
        const uint8_t px[16] = {r, g, b, a, r, g, b, a, r, g, b, a, r, g, b, a};
        NimbraTextureUpload u = {};
        u.texture = t;
        u.width = 2;
        u.height = 2;
        u.pixels = px;
        // Bytes per row: two pixels of four bytes.
        u.pitch = 8;
        u.pixel_format = 6;
        u.color_space = 1;
        EXPECT_EQ(Nimbra_UploadTextureData(&u), 1);
        textures.push_back(t);
        return t;
    }
    // Prepares the billboards and records stage `stage` in a colour pass.
    std::vector<std::string> draw_stage(uint32_t stage)
    {
        // Preparation has to come before the pass opens, and the recorder is cleared once the pass
        // is open, so the counts do not include what those two steps recorded. Preparing leaves
        // the queue as it is, which lets a test call this twice in one frame for two stages.
        VekGpuRecorder rec;
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        EXPECT_EQ(NimbraSceneBb3d_Prepare(scene, cmd), 1);
        NimbraRenderPass* pass = begin_color(cmd);
        rec.clear();
        NimbraSceneBb3d_DrawStage(scene, pass, stage);
        Nimbra_EndRenderPass(pass);
        EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
        return rec.commands();
    }
    // Clears colour to opaque black and clears depth too. The pixel tests count on the black:
    // additive blue is checked over 0, and the empty spot must read 0 in all three channels.
    NimbraRenderPass* begin_color(NimbraCommandBuffer* cmd)
    {
        NimbraRenderPassDesc pd = {};
        pd.color_target = scene->color;
        pd.depth_target = scene->depth;
        pd.clear_color = 1;
        pd.clear_value[3] = 1.0f;
        pd.clear_depth = 1;
        pd.command_buffer = cmd;
        pd.label = "test colour";
        return Nimbra_BeginRenderPass(&pd);
    }
    // Counts the lines that begin with the prefix. The end is open: "draw " counts every draw, and
    // "draw 12 x1 @2" would also match a draw at 24, so a prefix should give its last number in
    // full.
    static size_t count(const std::vector<std::string>& lines, const std::string& prefix)
    {
        size_t n = 0;
        for (const auto& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    // Static because SetUpTestSuite, which sets it, has no test object.
    static bool s_gpu;
    NimbraScene* scene = nullptr;
    NimbraSceneCamera cam = {};
    std::vector<NimbraTexture*> textures;
    // Stays null except in the test that supplies its own mesh tables.
    NimbraBuffer* tables = nullptr;
};
bool Billboard3dGpu::s_gpu = false;

TEST_F(Billboard3dGpu, ConsecutiveBillboardsOfOneTextureMerge)
{
    NimbraTexture* t = solid(255, 0, 0, 255);
    NimbraTexture* u = solid(0, 255, 0, 255);
    // a and b share texture t and lie next to each other in the queue; c has the same stage and
    // blend mode but texture u.
    NimbraSceneBillboard a = quad(t, 1, 0, 0, 0, 5, 0.5f), b = quad(t, 1, 0, 1, 0, 5, 0.5f),
                         c = quad(u, 1, 0, 2, 0, 5, 0.5f);
    NimbraScene_AddBillboard(scene, &a);
    NimbraScene_AddBillboard(scene, &b);
    NimbraScene_AddBillboard(scene, &c);
    std::vector<std::string> lines = draw_stage(1);
    ASSERT_EQ(count(lines, "draw "), 2u);
    // The text gives vertex count, instances and first vertex. a and b merge into 2 x 12 = 24
    // vertices from 0, and c follows with 12 from 24.
    EXPECT_EQ(count(lines, "draw 24 x1 @0"), 1u);
    EXPECT_EQ(count(lines, "draw 12 x1 @24"), 1u);
    // A change of texture alone splits the draw but binds neither the pipeline nor the uniform
    // block again.
    EXPECT_EQ(count(lines, "pipeline"), 1u);
    EXPECT_EQ(count(lines, "uniform vert 0 80"), 1u);

    // B in the sky stage splits the run of stage 1 and is drawn alone in stage 0.
    ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
    b.stage = 0;
    // Now all three share texture t, so only the stage can split them. b still takes vertices 12
    // to 23 of the common buffer, and one draw covers one unbroken range, so a and c cannot merge
    // across it.
    c.texture = t;
    NimbraScene_AddBillboard(scene, &a);
    NimbraScene_AddBillboard(scene, &b);
    NimbraScene_AddBillboard(scene, &c);
    lines = draw_stage(1);
    EXPECT_EQ(count(lines, "draw 12 x1 @0"), 1u);
    EXPECT_EQ(count(lines, "draw 12 x1 @24"), 1u);
    EXPECT_EQ(count(lines, "draw "), 2u);
    lines = draw_stage(0);
    EXPECT_EQ(count(lines, "draw "), 1u);
    EXPECT_EQ(count(lines, "draw 12 x1 @12"), 1u);

    // A change of blend mode rebinds; mode 3 is never drawn.
    ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
    b.stage = 1;
    b.blend_mode = 1;
    c.blend_mode = 3;
    NimbraScene_AddBillboard(scene, &a);
    NimbraScene_AddBillboard(scene, &b);
    NimbraScene_AddBillboard(scene, &c);
    lines = draw_stage(1);
    // a at 0 and b at 12 are drawn with a pipeline each; c has its place at 24 but no draw.
    EXPECT_EQ(count(lines, "draw "), 2u);
    EXPECT_EQ(count(lines, "pipeline"), 2u);
    EXPECT_EQ(count(lines, "draw 12 x1 @24"), 0u);
}

TEST_F(Billboard3dGpu, PipelinesAndTheColourBlock)
{
    NimbraTexture* t = solid(255, 255, 255, 255);
    NimbraSceneBillboard sky = quad(t, 0, 0, 0, 0, 5, 0.5f);
    NimbraScene_AddBillboard(scene, &sky);
    // The recorder is opened before the preparation and not cleared, so it also catches the
    // objects created on the way. All five pipelines are expected although the one billboard needs
    // just the first.
    VekGpuRecorder rec;
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_EQ(NimbraSceneBb3d_Prepare(scene, cmd), 1);
    NimbraRenderPass* pass = begin_color(cmd);
    NimbraSceneBb3d_DrawStage(scene, pass, 0);
    NimbraSceneBb3d_DrawStage(scene, pass, 1); // nothing of stage 1: only the block
    Nimbra_EndRenderPass(pass);
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    const std::string colour = "pipeline scene_billboard3d.vert scene_billboard3d.frag prim=0 color=f1 blend=";
    const std::string depth = " mask=f depth=f7 test=1 write=0 cmp=5";
    const std::vector<std::string> expected = {
        colour + "6,7,0/1,7,0" + depth,
        colour + "1,1,0/0,1,0" + depth,
        colour + "1,7,0/1,7,0" + depth,
        "pipeline scene_billboard3d_vel.vert scene_billboard3d_vel.frag prim=0 color=f15 blend=off mask=0 color=f14 "
        "blend=off mask=f depth=f7 test=1 write=0 cmp=5",
        "pipeline scene_billboard3d_vel.vert scene_billboard3d_vel.frag prim=0 color=f15 blend=off mask=0 color=f14 "
        "blend=off mask=f color=f12 blend=off mask=0 depth=f7 test=1 write=0 cmp=5",
    };
    // Compared as a whole list, so a pipeline more, a pipeline less or another order of creation
    // fails. The three colour pipelines stand in the order of blend modes 0, 1 and 2, followed by
    // the two for velocity, the second with one more colour target.
    std::vector<std::string> pipelines;
    for (const auto& o : rec.objects())
        if (o.rfind("pipeline", 0) == 0) pipelines.push_back(o);
    EXPECT_EQ(pipelines, expected);
    EXPECT_EQ(count(rec.objects(), "sampler#1 filter=111 address=000 bias=0 lod=0..1000"), 1u);
    // Both calls bind the vertex buffer and send their block, even the one for stage 1, which has
    // nothing to draw.
    EXPECT_EQ(count(rec.commands(), "vertex 0"), 2u);
    ASSERT_EQ(rec.uniforms().size(), 2u);
    // The block is 80 bytes: the jittered matrix in the first 64, then a float that is 1 for the
    // sky stage and 0 for stage 1, then three zeros as filling.
    for (size_t k = 0; k < 2; ++k) {
        const std::vector<uint8_t>& block = rec.uniforms()[k];
        ASSERT_EQ(block.size(), 80u);
        EXPECT_EQ(std::memcmp(block.data(), scene->jittered_view_proj, 64), 0);
        EXPECT_FLOAT_EQ(f32_at(block, 64), k == 0 ? 1.0f : 0.0f);
        for (size_t o = 68; o < 80; o += 4) EXPECT_EQ(f32_at(block, o), 0.0f);
    }
    EXPECT_EQ(count(rec.commands(), "draw 12 x1 @0"), 1u);
}

TEST_F(Billboard3dGpu, VelocityDrawsOverlayBillboardsWithPreviousCorners)
{
    NimbraTexture* t = solid(255, 255, 255, 255);
    NimbraTexture* u = solid(255, 255, 255, 255);
    float previous[4][3];
    // The billboards keep a pointer to the one array previous, which each call fills anew, so once
    // they are queued it holds the corners made for e. That is enough here, because the test looks
    // at which billboards are drawn and not at where.
    auto with_previous = [&](NimbraSceneBillboard b) {
        for (int k = 0; k < 4; ++k) {
            previous[k][0] = b.corners[k][0] - 0.1f;
            previous[k][1] = b.corners[k][1];
            previous[k][2] = b.corners[k][2];
        }
        b.previous_corners = previous;
        return b;
    };
    // In queue order the five start at vertices 0, 12, 24, 36 and 48. b drops out for want of
    // previous corners and e for its sky stage; c and d are neighbours but differ in texture, so
    // three draws remain, at 0, 24 and 36.
    const NimbraSceneBillboard a = with_previous(quad(t, 1, 0, -1, 0, 5, 0.3f));
    const NimbraSceneBillboard b = quad(t, 1, 0, 0, 0, 5, 0.3f);
    const NimbraSceneBillboard c = with_previous(quad(t, 1, 0, 1, 0, 5, 0.3f));
    const NimbraSceneBillboard d = with_previous(quad(u, 1, 0, 1, 1, 5, 0.3f));
    const NimbraSceneBillboard e = with_previous(quad(t, 0, 0, 0, 1, 5, 0.3f));
    for (const NimbraSceneBillboard* x : {&a, &b, &c, &d, &e}) NimbraScene_AddBillboard(scene, x);
    // The velocity pipelines expected in the test above have two colour targets, the first with
    // mask=0 and the second with mask=f. So the normal target must be bound first, though it is
    // not written, and the velocity target second.
    NimbraRenderTarget* normal = NimbraSceneInternal_CreateColorRt(96, 64, NIMBRA_TEXTURE_FORMAT_RG16_SNORM, "n");
    NimbraRenderTarget* velocity = NimbraSceneInternal_CreateColorRt(96, 64, NIMBRA_TEXTURE_FORMAT_RG16F, "v");
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(velocity, nullptr);
    // Prepares and draws the current queue into the two targets and returns copies of the lines
    // and blocks, since the recorder ends with the call. It can run again in the same frame, as it
    // does after the post settings change.
    auto record = [&]() {
        VekGpuRecorder rec;
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        EXPECT_EQ(NimbraSceneBb3d_Prepare(scene, cmd), 1);
        NimbraRenderPassDesc pd = {};
        pd.color_target = normal;
        pd.extra_color_target_count = 1;
        pd.extra_color_targets = &velocity;
        pd.depth_target = scene->depth;
        pd.clear_color = 1;
        pd.clear_depth = 1;
        pd.command_buffer = cmd;
        NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
        EXPECT_NE(pass, nullptr);
        rec.clear();
        NimbraSceneBb3d_DrawVelocity(scene, pass);
        Nimbra_EndRenderPass(pass);
        EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
        return std::make_pair(rec.commands(), rec.uniforms());
    };
    auto [lines, blocks] = record();
    const std::vector<std::string> draws = {"draw 12 x1 @0", "draw 12 x1 @24", "draw 12 x1 @36"};
    std::vector<std::string> seen;
    for (const auto& l : lines)
        if (l.rfind("draw", 0) == 0) seen.push_back(l);
    EXPECT_EQ(seen, draws);
    EXPECT_EQ(count(lines, "pipeline"), 1u);
    ASSERT_EQ(blocks.size(), 1u);
    // Three matrices of 64 bytes, jittered, unjittered and previous, make 192 bytes; the motion
    // flag starts the last 16.
    ASSERT_EQ(blocks[0].size(), 208u);
    EXPECT_EQ(std::memcmp(blocks[0].data(), scene->jittered_view_proj, 64), 0);
    EXPECT_EQ(std::memcmp(blocks[0].data() + 64, scene->view_proj, 64), 0);
    EXPECT_EQ(std::memcmp(blocks[0].data() + 128, scene->previous_view_proj, 64), 0);
    EXPECT_FLOAT_EQ(f32_at(blocks[0], 192), 0.0f);
    // Camera motion set in the post settings turns the motion flag on.
    NimbraScenePost post = {};
    post.camera_motion = 1;
    NimbraScene_SetPost(scene, &post);
    std::tie(lines, blocks) = record();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_FLOAT_EQ(f32_at(blocks[0], 192), 1.0f);
    // Without previous corners nothing is drawn.
    ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
    NimbraScene_AddBillboard(scene, &b);
    std::tie(lines, blocks) = record();
    EXPECT_EQ(count(lines, "draw"), 0u);
    EXPECT_EQ(count(lines, "pipeline"), 0u);
    // These two targets are not in the fixture's care, so the test destroys them itself.
    Nimbra_DestroyRenderTarget(normal);
    Nimbra_DestroyRenderTarget(velocity);
}

// Shader creation is tried once: a failed colour shader fails every preparation.
TEST_F(Billboard3dGpu, ShaderFailureIsFinal)
{
    NimbraTexture* t = solid(255, 255, 255, 255);
    NimbraSceneBillboard b = quad(t, 1, 0, 0, 0, 5, 0.5f);
    NimbraScene_AddBillboard(scene, &b);
    for (int attempt = 0; attempt < 2; ++attempt) {
        VekTestLogCapture log;
        // The fault is set for the first attempt only. The second fails with no fault set, which
        // shows that the outcome is remembered and not tried again.
        if (attempt == 0) NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 1);
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        EXPECT_EQ(NimbraSceneBb3d_Prepare(scene, cmd), 0);
        // Clears the fault so that it cannot hit objects created later.
        NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 0);
        // A failed preparation must leave no vertices counted for a later draw.
        EXPECT_EQ(scene->billboards.vertex_count, 0u);
        // The first attempt logs the failure; the second fails silently.
        EXPECT_EQ(log.count("nimbra.scene: billboard3d shader/sampler creation failed"), attempt == 0 ? 1u : 0u);
        Nimbra_CancelCommandBuffer(cmd);
    }
}

TEST_F(Billboard3dGpu, CapWarnsOncePerFrame)
{
    NimbraTexture* t = solid(255, 255, 255, 255);
    NimbraSceneBillboard b = quad(t, 1, 0, 0, 0, 5, 0.5f);
    NimbraSceneBillboard none = b;
    none.texture = nullptr;
    const char* warning = "nimbra.scene: billboard cap (2304) hit; dropping";
    // The second round shows that NimbraScene_Begin resets the count, the drops and the one-time
    // warning: both frames must give the same numbers.
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
        VekTestLogCapture log;
        // A billboard without a texture takes no slot. It is added first, and 2304 more still fit
        // without a warning.
        NimbraScene_AddBillboard(scene, &none);
        for (int i = 0; i < 2304; ++i) NimbraScene_AddBillboard(scene, &b);
        EXPECT_EQ(scene->billboard_count, 2304);
        EXPECT_EQ(log.count(warning), 0u);
        NimbraScene_AddBillboard(scene, &b);
        NimbraScene_AddBillboard(scene, &b);
        // Both billboards over the cap are counted as dropped, but just the first of them is
        // logged.
        EXPECT_EQ(log.count(warning), 1u);
        EXPECT_EQ(scene->billboard_drops, 2);
    }
    // The whole frame fits the grown buffer: 2304 x 624 bytes.
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    EXPECT_EQ(NimbraSceneBb3d_Prepare(scene, cmd), 1);
    EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
    EXPECT_EQ(scene->billboards.vertex_count, 2304u * 12u);
    // 12 vertices in 624 bytes are 52 bytes each. The frame needs 2304 x 624 = 1437696 bytes, more
    // than 1048576, and the buffer ends at the next power of two, 2097152.
    EXPECT_EQ(Nimbra_BufferSize(scene->billboards.buffer), 2097152u);
}

// Billboards of the three stages and a mesh overlay drawn into the scene colour.
TEST_F(Billboard3dGpu, ThreeStagesAndAnOverlayPicture)
{
    NimbraTexture* white = solid(255, 255, 255, 255);
    // Alpha 128 checks that mode 1 adds the full colour: if it were weighted by alpha, the blue
    // pixel would come out near 128 and not at 255.
    NimbraTexture* half = solid(255, 255, 255, 128);
    NimbraSceneBillboard sky = quad(white, 0, 0, -1.2f, -0.4f, 5, 0.5f); // left: red
    // Zeroing channels in the corner colours tints the white texture; alpha stays 1.
    for (auto& c : sky.colors) c[1] = c[2] = 0.0f;
    NimbraSceneBillboard over = quad(half, 1, 1, 1.2f, -0.4f, 5, 0.5f); // right: additive blue
    for (auto& c : over.colors) c[0] = c[1] = 0.0f;
    NimbraSceneBillboard lens = quad(white, 2, 2, 0.0f, 0.8f, 5, 0.4f); // bottom centre: green
    for (auto& c : lens.colors) c[0] = c[2] = 0.0f;
    lens.lens[0] = 0.0f; // no depth test
    lens.lens[1] = 0.25f;
    lens.lens[2] = 0.5f;
    NimbraScene_AddBillboard(scene, &sky);
    NimbraScene_AddBillboard(scene, &over);
    NimbraScene_AddBillboard(scene, &lens);

    // The overlay: one yellow triangle at the top centre, through the identity table.
    const float tri[3][6] = {{-0.4f, -1.2f, 0, 0.5f, 0.5f, 0}, {0.4f, -1.2f, 0, 0.5f, 0.5f, 0},
                             {0.0f, -0.6f, 0, 0.5f, 0.5f, 0}};
    NimbraSceneMeshOverlay o = {};
    o.vertices = tri;
    o.vertex_count = 3;
    o.texture = white;
    // Rows are written one after the other, so the 5 ends the third row and moves the triangle
    // from depth 0 to depth 5, where the billboards are.
    const float model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 5, 0, 0, 0, 1};
    std::memcpy(o.model, model, sizeof(model));
    // Red, green and the fourth value are set to 1 and blue stays 0, which gives the yellow
    // checked at the end.
    o.fragment_params[0][0] = o.fragment_params[0][1] = o.fragment_params[0][3] = 1.0f;
    NimbraScene_AddMeshOverlay(scene, &o);
    // What the storage preparation provides: the identity component table.
    std::vector<float> table(808, 0.0f);
    // Fifty matrices of three rows by four floats fill the first 600 floats; ones at 0, 5 and 10
    // of each make it the identity.
    for (int c = 0; c < 50; ++c) table[c * 12 + 0] = table[c * 12 + 5] = table[c * 12 + 10] = 1.0f;
    // Two more runs of 52 ones start at 600 and 756. The second ends at 808, the size of the
    // table, which makes 808 x 4 = 3232 bytes.
    for (int c = 0; c < 52; ++c) table[600 + c] = table[756 + c] = 1.0f;
    NimbraBufferDesc bd = {3232, NIMBRA_BUFFER_USAGE_GRAPHICS_STORAGE_READ, 0};
    tables = Nimbra_CreateBuffer(&bd);
    ASSERT_NE(tables, nullptr);
    ASSERT_EQ(Nimbra_UploadBufferData(tables, 0, table.data(), 3232), 1);
    scene->mesh_tables = tables;
    // Set by hand because this test fills the table itself. TearDown takes the buffer back from
    // the scene before destroying it.
    scene->storage_ready = 1;

    VekGpuRecorder rec;
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    // Both preparations record into the command buffer before the first pass opens.
    ASSERT_EQ(NimbraSceneBb3d_Prepare(scene, cmd), 1);
    ASSERT_EQ(NimbraSceneMeshOverlay_Prepare(scene, cmd), 1);
    NimbraRenderPass* pass = begin_color(cmd);
    ASSERT_NE(pass, nullptr);
    NimbraSceneBb3d_DrawStage(scene, pass, 0);
    NimbraSceneMeshOverlay_Draw(scene, pass);
    NimbraSceneBb3d_DrawStage(scene, pass, 1);
    Nimbra_EndRenderPass(pass);
    // The lens pass reads the scene depth as a texture, so it attaches colour only and comes after
    // the pass that wrote the depth has ended. It asks for no clear, which keeps the picture drawn
    // so far.
    NimbraRenderPassDesc ld = {};
    ld.color_target = scene->color;
    ld.command_buffer = cmd;
    ld.label = "Scene lens billboards";
    pass = Nimbra_BeginRenderPass(&ld);
    ASSERT_NE(pass, nullptr);
    NimbraSceneBb3d_DrawLens(scene, pass);
    Nimbra_EndRenderPass(pass);
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    EXPECT_EQ(count(rec.commands(), "uniform frag 0 16"), 1u);
    std::vector<std::string> depth_binds;
    for (const auto& l : rec.commands())
        if (l.rfind("texture frag 1 ", 0) == 0) depth_binds.push_back(l);
    ASSERT_EQ(depth_binds.size(), 1u);
    // The line must end with the second sampler, whose filter is 000 where the first has 111; the
    // ten characters are the space and the name.
    EXPECT_EQ(depth_binds[0].substr(depth_binds[0].size() - 10), " sampler#2") << depth_binds[0];
    EXPECT_EQ(count(rec.objects(), "sampler#2 filter=000 address=000 bias=0 lod=0..0"), 1u);
    // The lens draw sends its fragment block first and its vertex block last, so they are the last
    // two recorded. The vertex block has the matrix without jitter, unlike the other stages, then
    // the three lens values and a 1.
    const std::vector<uint8_t>& lens_vertex = rec.uniforms().back();
    ASSERT_EQ(lens_vertex.size(), 80u);
    EXPECT_EQ(std::memcmp(lens_vertex.data(), scene->view_proj, 64), 0);
    EXPECT_FLOAT_EQ(f32_at(lens_vertex, 64), 0.0f);
    EXPECT_FLOAT_EQ(f32_at(lens_vertex, 68), 0.25f);
    EXPECT_FLOAT_EQ(f32_at(lens_vertex, 72), 0.5f);
    EXPECT_FLOAT_EQ(f32_at(lens_vertex, 76), 1.0f);
    // The second and third floats are the size of the target, 96 x 64.
    const std::vector<uint8_t>& lens_fragment = rec.uniforms()[rec.uniforms().size() - 2];
    ASSERT_EQ(lens_fragment.size(), 16u);
    EXPECT_FLOAT_EQ(f32_at(lens_fragment, 0), 2.0f);
    EXPECT_FLOAT_EQ(f32_at(lens_fragment, 4), 96.0f);
    EXPECT_FLOAT_EQ(f32_at(lens_fragment, 8), 64.0f);
    EXPECT_FLOAT_EQ(f32_at(lens_fragment, 12), 0.0f);
    // Blocks of 160 and 48 bytes come from the mesh overlay; those of the billboards in this frame
    // are 80 and 16 bytes.
    EXPECT_EQ(count(rec.commands(), "uniform vert 0 160"), 1u);
    EXPECT_EQ(count(rec.commands(), "uniform frag 0 48"), 1u);

    std::vector<uint8_t> px(96 * 64 * 4);
    ASSERT_EQ(Nimbra_ReadRenderTargetRawPixels(scene->color, px.data(), (uint32_t)px.size(), 96 * 4), 1);
    EXPECT_NE(VekGpu_WritePng("scene_billboards3d_stages", 96, 64, px.data(), 96 * 4), "");
    // Centres: x = 48 + ndc * 48, ndc = x / (z tan 0.6); y = 32 - ndc * 32, ndc = -y / (z tan 0.45).
    auto at = [&](float x, float y) {
        // For x = 1.2: 5 tan 0.6 is about 3.42, 1.2 / 3.42 x 48 is about 16.8, so the column is
        // 64. The 5 is fixed here, so the formula holds just for things at that depth.
        const int32_t ix = (int32_t)(48.0f + x / (5.0f * std::tan(0.6f)) * 48.0f);
        const int32_t iy = (int32_t)(32.0f + y / (5.0f * std::tan(0.45f)) * 32.0f);
        return VekTest_PixelAt(px, 96, ix, iy);
    };
    // The yellow probe is inside the triangle, which narrows from y -1.2 to a point at -0.6. The
    // clear probe lies below the red square, which ends at y 0.1.
    const VekTestPixel red = at(-1.2f, -0.4f), blue = at(1.2f, -0.4f), green = at(0.0f, 0.8f),
                       yellow = at(0.0f, -1.0f), clear = at(-1.5f, 1.0f);
    EXPECT_EQ(red.r, 255);
    EXPECT_EQ(red.g, 0);
    EXPECT_EQ(blue.b, 255); // additive: 1 x 1 over the cleared 0
    EXPECT_EQ(blue.r, 0);
    EXPECT_EQ(green.g, 255);
    EXPECT_EQ(green.r, 0);
    EXPECT_EQ(yellow.r, 255);
    EXPECT_EQ(yellow.g, 255);
    EXPECT_EQ(yellow.b, 0);
    EXPECT_EQ(clear.r + clear.g + clear.b, 0);
}

// The lens pass tests each billboard's centre against the scene depth: one behind a
// nearer surface fades out, one in the clear stays.
TEST_F(Billboard3dGpu, LensBillboardsBehindTheSceneFade)
{
    NimbraTexture* white = solid(255, 255, 255, 255);
    NimbraSceneBillboard hidden = quad(white, 2, 2, -1.0f, 0.0f, 5, 0.3f);
    NimbraSceneBillboard open = quad(white, 2, 2, 1.0f, 0.0f, 5, 0.3f);
    for (NimbraSceneBillboard* b : {&hidden, &open}) {
        for (auto& c : b->colors) c[0] = c[2] = 0.0f;
        // Turns on the depth test that the picture test above leaves off with 0.
        b->lens[0] = 1.0f;
    }
    NimbraScene_AddBillboard(scene, &hidden);
    NimbraScene_AddBillboard(scene, &open);

    // A red square nearer than the hidden billboard on its line of sight, with depth.
    NimbraShader* vs = NimbraSceneInternal_CompileShader("test_scene_marker.vert", 0, 0, 1, 0);
    NimbraShader* fs = NimbraSceneInternal_CompileShader("test_color.frag", 1, 0, 0, 0);
    ASSERT_TRUE(vs && fs);
    NimbraGraphicsPipelineDesc pd = {};
    pd.vertex_shader = vs;
    pd.fragment_shader = fs;
    pd.primitive = 3;
    pd.color_format = NIMBRA_TEXTURE_FORMAT_RGBA8;
    pd.depth_format = NIMBRA_TEXTURE_FORMAT_D32F;
    pd.depth_test = 1;
    // The billboard pipelines do not write depth, so this square is what puts a surface into the
    // depth that the lens pass reads.
    pd.depth_write = 1;
    pd.compare = 5;
    NimbraSceneInternal_BlendOpaque(&pd.blend);
    NimbraGraphicsPipeline* marker_pipeline = Nimbra_CreateGraphicsPipeline(&pd);
    ASSERT_NE(marker_pipeline, nullptr);
    // Sent to the marker's vertex shader byte for byte, so the order and size of the members must
    // stay in step with the shader's block.
    struct {
        float view_proj[16];
        float point[4];
        float color[4];
        float half_size[4];
    } marker = {};
    std::memcpy(marker.view_proj, scene->view_proj, 64);
    // -0.6 / 3 equals -1 / 5, so the square lands on the same screen point as the centre of the
    // hidden billboard.
    marker.point[0] = -0.6f; // the hidden centre's direction at depth 3
    marker.point[2] = 3.0f;
    marker.color[0] = marker.color[3] = 1.0f;
    marker.half_size[0] = marker.half_size[1] = 0.15f;

    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_EQ(NimbraSceneBb3d_Prepare(scene, cmd), 1);
    NimbraRenderPass* pass = begin_color(cmd);
    Nimbra_BindGraphicsPipeline(pass, marker_pipeline);
    Nimbra_BindUniformData(pass, 0, 0, &marker, sizeof(marker));
    Nimbra_Draw(pass, 4, 0);
    // The marker's pass has to end before the lens pass can sample the depth it wrote.
    Nimbra_EndRenderPass(pass);
    NimbraRenderPassDesc ld = {};
    ld.color_target = scene->color;
    ld.command_buffer = cmd;
    ld.label = "Scene lens billboards";
    pass = Nimbra_BeginRenderPass(&ld);
    NimbraSceneBb3d_DrawLens(scene, pass);
    Nimbra_EndRenderPass(pass);
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    std::vector<uint8_t> px(96 * 64 * 4);
    ASSERT_EQ(Nimbra_ReadRenderTargetRawPixels(scene->color, px.data(), (uint32_t)px.size(), 96 * 4), 1);
    VekGpu_WritePng("scene_billboards3d_lens_depth", 96, 64, px.data(), 96 * 4);
    // 1 / (5 tan 0.6) x 48 is about 14.03, so the two centres fall in columns 33 and 62; y = 0 is
    // row 32.
    const int32_t hidden_x = (int32_t)(48.0f - 1.0f / (5.0f * std::tan(0.6f)) * 48.0f);
    const int32_t open_x = (int32_t)(48.0f + 1.0f / (5.0f * std::tan(0.6f)) * 48.0f);
    const VekTestPixel h = VekTest_PixelAt(px, 96, hidden_x, 32), o = VekTest_PixelAt(px, 96, open_x, 32);
    // Red still at 255 shows that the faded billboard neither adds its green nor darkens what is
    // behind it.
    EXPECT_EQ(h.r, 255);
    EXPECT_EQ(h.g, 0);
    EXPECT_EQ(o.g, 255);
    EXPECT_EQ(o.r, 0);
    // The wait after the submission means the GPU is done with the marker's objects, which belong
    // to this test and not to the fixture.
    Nimbra_DestroyGraphicsPipeline(marker_pipeline);
    Nimbra_DestroyShader(vs);
    Nimbra_DestroyShader(fs);
}

} // namespace
