#include "scene/billboards3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"
#include "platform/support/gpu_recorder.h"
#include "scene/mesh.h"
#include "scene/scene3d_internal.h"
#include "scene/support/draw_target.h"
#include "support/test_hooks.h"

namespace {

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
    NimbraSceneBillboard in = {};
    const float corners[4][3] = {{0, 0, 10}, {4, 0, 10}, {4, 2, 12}, {0, 2, 12}};
    const float previous[4][3] = {{1, 1, 9}, {5, 1, 9}, {5, 3, 11}, {1, 3, 11}};
    std::memcpy(in.corners, corners, sizeof(corners));
    for (int k = 0; k < 4; ++k) {
        in.uvs[k][0] = 0.25f * k;
        in.uvs[k][1] = 1.0f - 0.5f * k;
        for (int c = 0; c < 4; ++c) in.colors[k][c] = 0.1f * (k + 1) + 0.01f * c;
    }
    in.shading = 0.625f;
    in.previous_corners = previous;
    NimbraBillboardRecord r;
    NimbraBillboard_Record(&in, &r);
    EXPECT_EQ(r.has_previous, 1);
    NimbraBillboardVertex v[NIMBRA_BB3D_VERTICES];
    NimbraBillboard_Expand(&r, v);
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
    EXPECT_EQ(std::memcmp(v[6].color, centre, 16), 0);
    EXPECT_EQ(std::memcmp(v[4].previous, corners[1], 12), 0);
    EXPECT_FLOAT_EQ(v[9].previous[2], 11.0f);
}

// --- On the GPU -----------------------------------------------------------------------------

class Billboard3dGpu : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    static void TearDownTestSuite()
    {
        NimbraSceneInternal_ReleaseWhiteTextures();
        VekGpu_End();
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_gpu) << VekGpu_LastError();
        NimbraSceneDesc d = {};
        d.output_width = 96;
        d.output_height = 64;
        d.color_format = NIMBRA_TEXTURE_FORMAT_RGBA8;
        scene = NimbraScene_Create(&d);
        ASSERT_NE(scene, nullptr);
        cam.orientation[0] = 1.0f;
        cam.half_angle_x = 0.6f;
        cam.half_angle_y = 0.45f;
        cam.near_plane = 0.5f;
        ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
    }
    void TearDown() override
    {
        NimbraScene_Destroy(scene);
        for (NimbraTexture* t : textures) Nimbra_DestroyTexture(t);
        Nimbra_DestroyBuffer(tables);
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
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
    static size_t count(const std::vector<std::string>& lines, const std::string& prefix)
    {
        size_t n = 0;
        for (const auto& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    static bool s_gpu;
    NimbraScene* scene = nullptr;
    NimbraSceneCamera cam = {};
    std::vector<NimbraTexture*> textures;
    NimbraBuffer* tables = nullptr;
};
bool Billboard3dGpu::s_gpu = false;

TEST_F(Billboard3dGpu, ConsecutiveBillboardsOfOneTextureMerge)
{
    NimbraTexture* t = solid(255, 0, 0, 255);
    NimbraTexture* u = solid(0, 255, 0, 255);
    NimbraSceneBillboard a = quad(t, 1, 0, 0, 0, 5, 0.5f), b = quad(t, 1, 0, 1, 0, 5, 0.5f),
                         c = quad(u, 1, 0, 2, 0, 5, 0.5f);
    NimbraScene_AddBillboard(scene, &a);
    NimbraScene_AddBillboard(scene, &b);
    NimbraScene_AddBillboard(scene, &c);
    std::vector<std::string> lines = draw_stage(1);
    ASSERT_EQ(count(lines, "draw "), 2u);
    EXPECT_EQ(count(lines, "draw 24 x1 @0"), 1u);
    EXPECT_EQ(count(lines, "draw 12 x1 @24"), 1u);
    EXPECT_EQ(count(lines, "pipeline"), 1u);
    EXPECT_EQ(count(lines, "uniform vert 0 80"), 1u);

    // B in the sky stage splits the run of stage 1 and is drawn alone in stage 0.
    ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
    b.stage = 0;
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
    EXPECT_EQ(count(lines, "draw "), 2u);
    EXPECT_EQ(count(lines, "pipeline"), 2u);
    EXPECT_EQ(count(lines, "draw 12 x1 @24"), 0u);
}

TEST_F(Billboard3dGpu, CapWarnsOncePerFrame)
{
    NimbraTexture* t = solid(255, 255, 255, 255);
    NimbraSceneBillboard b = quad(t, 1, 0, 0, 0, 5, 0.5f);
    NimbraSceneBillboard none = b;
    none.texture = nullptr;
    const char* warning = "nimbra.scene: billboard cap (2304) hit; dropping";
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
        VekTestLogCapture log;
        NimbraScene_AddBillboard(scene, &none);
        for (int i = 0; i < 2304; ++i) NimbraScene_AddBillboard(scene, &b);
        EXPECT_EQ(scene->billboard_count, 2304);
        EXPECT_EQ(log.count(warning), 0u);
        NimbraScene_AddBillboard(scene, &b);
        NimbraScene_AddBillboard(scene, &b);
        EXPECT_EQ(log.count(warning), 1u);
        EXPECT_EQ(scene->billboard_drops, 2);
    }
    // The whole frame fits the grown buffer: 2304 x 624 bytes.
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    EXPECT_EQ(NimbraSceneBb3d_Prepare(scene, cmd), 1);
    EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
    EXPECT_EQ(scene->billboards.vertex_count, 2304u * 12u);
    EXPECT_EQ(Nimbra_BufferSize(scene->billboards.buffer), 2097152u);
}

// Billboards of the three stages and a mesh overlay drawn into the scene colour.
TEST_F(Billboard3dGpu, ThreeStagesAndAnOverlayPicture)
{
    NimbraTexture* white = solid(255, 255, 255, 255);
    NimbraTexture* half = solid(255, 255, 255, 128);
    NimbraSceneBillboard sky = quad(white, 0, 0, -1.2f, -0.4f, 5, 0.5f); // left: red
    for (auto& c : sky.colors) c[1] = c[2] = 0.0f;
    NimbraSceneBillboard over = quad(half, 1, 1, 1.2f, -0.4f, 5, 0.5f); // right: additive blue
    for (auto& c : over.colors) c[0] = c[1] = 0.0f;
    NimbraSceneBillboard lens = quad(white, 2, 2, 0.0f, 0.8f, 5, 0.4f); // bottom centre: green
    for (auto& c : lens.colors) c[0] = c[2] = 0.0f;
    lens.previous_corners = nullptr;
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
    const float model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 5, 0, 0, 0, 1};
    std::memcpy(o.model, model, sizeof(model));
    o.fragment_params[0][0] = o.fragment_params[0][1] = o.fragment_params[0][3] = 1.0f;
    NimbraScene_AddMeshOverlay(scene, &o);
    // What the storage preparation provides: the identity component table.
    std::vector<float> table(808, 0.0f);
    for (int c = 0; c < 50; ++c) table[c * 12 + 0] = table[c * 12 + 5] = table[c * 12 + 10] = 1.0f;
    for (int c = 0; c < 52; ++c) table[600 + c] = table[756 + c] = 1.0f;
    NimbraBufferDesc bd = {3232, NIMBRA_BUFFER_USAGE_GRAPHICS_STORAGE_READ, 0};
    tables = Nimbra_CreateBuffer(&bd);
    ASSERT_NE(tables, nullptr);
    ASSERT_EQ(Nimbra_UploadBufferData(tables, 0, table.data(), 3232), 1);
    scene->mesh_tables = tables;
    scene->storage_ready = 1;

    VekGpuRecorder rec;
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_EQ(NimbraSceneBb3d_Prepare(scene, cmd), 1);
    ASSERT_EQ(NimbraSceneMeshOverlay_Prepare(scene, cmd), 1);
    NimbraRenderPass* pass = begin_color(cmd);
    ASSERT_NE(pass, nullptr);
    NimbraSceneBb3d_DrawStage(scene, pass, 0);
    NimbraSceneMeshOverlay_Draw(scene, pass);
    NimbraSceneBb3d_DrawStage(scene, pass, 1);
    Nimbra_EndRenderPass(pass);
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
    EXPECT_EQ(count(rec.commands(), "uniform vert 0 160"), 1u);
    EXPECT_EQ(count(rec.commands(), "uniform frag 0 48"), 1u);

    std::vector<uint8_t> px(96 * 64 * 4);
    ASSERT_EQ(Nimbra_ReadRenderTargetRawPixels(scene->color, px.data(), (uint32_t)px.size(), 96 * 4), 1);
    EXPECT_NE(VekGpu_WritePng("scene_billboards3d_stages", 96, 64, px.data(), 96 * 4), "");
    // Centres: x = 48 + ndc * 48, ndc = x / (z tan 0.6); y = 32 - ndc * 32, ndc = -y / (z tan 0.45).
    auto at = [&](float x, float y) {
        const int32_t ix = (int32_t)(48.0f + x / (5.0f * std::tan(0.6f)) * 48.0f);
        const int32_t iy = (int32_t)(32.0f + y / (5.0f * std::tan(0.45f)) * 32.0f);
        return VekTest_PixelAt(px, 96, ix, iy);
    };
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

} // namespace
