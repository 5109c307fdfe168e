/*
 * Runs the SSAO and motion blur passes on a real device and checks them in two ways: by the
 * commands and uniform bytes a recorder captured, and by pixels read back from the targets. A
 * shared fixture owns the scene, the mesh tables and the uploaded textures, while the device lives
 * for the whole suite. The tests follow the order a frame needs: set the post settings, ensure the
 * resources, begin the motion blur frame or prepare the temporal vectors, resolve, then submit and
 * wait before looking at results. The last test makes object creation fail to check that an error
 * is remembered.
 */
#include "scene/post_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_vk.h"
#include "platform/support/gpu_env.h"
#include "platform/support/gpu_recorder.h"
#include "scene/directional_shadow.h"
#include "scene/mesh.h"
#include "scene/scene3d.h"
#include "scene/scene3d_internal.h"
#include "scene/support/draw_target.h"
#include "scene/support/scene_box.h"
#include "scene/temporal.h"
#include "support/test_hooks.h"

namespace {

// rfind with position 0 can match only at the start of a line, so it is a prefix test that does
// not search the rest. Longer lines with the same beginning count too, which lets a test leave off
// the tail of a command.
size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix)
{
    size_t n = 0;
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// Only the mode varies between tests. The second and third parameters reach the evaluate block as
// radius and bias, so they have to be plausible for a scene measured in units of this size.
NimbraScenePost ssao_post(int32_t mode)
{
    NimbraScenePost p = {};
    p.ssao_mode = mode;
    p.ssao_intensity = 1.0f;
    p.ssao_params[0] = 1.0f;
    p.ssao_params[1] = 0.6f; // radius_view
    p.ssao_params[2] = 0.05f;
    p.ssao_params2[0] = 0.01f;
    p.ssao_params2[1] = 0.15f;
    p.ssao_params2[2] = 1.0f;
    return p;
}

class PostGpu : public ::testing::Test {
protected:
    // The device is made once for all tests of the suite. A failure is only stored here and
    // reported by SetUp, which stops each test before its body runs.
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    static void TearDownTestSuite()
    {
        // The white textures belong to the device and outlive single scenes, so they go before the
        // device does.
        NimbraSceneInternal_ReleaseWhiteTextures();
        VekGpu_End();
    }
    void SetUp() override { ASSERT_TRUE(s_gpu) << VekGpu_LastError(); }
    void TearDown() override
    {
        // The pointer is cleared only while it still refers to the test's buffer, which is
        // destroyed separately below. Without this the scene would keep a reference to a buffer it
        // does not own while it is being destroyed.
        if (scene && scene->mesh_tables == tables) scene->mesh_tables = nullptr; // the test's own buffer
        NimbraScene_Destroy(scene);
        Nimbra_DestroyBuffer(tables);
        for (NimbraTexture* t : textures) Nimbra_DestroyTexture(t);
        // Read after the destroy calls, so that validation messages caused by the teardown itself
        // also fail the test.
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    // Results go into the fixture rather than a return value, because ASSERT macros need a
    // function returning void.
    void create(int32_t w, int32_t h)
    {
        NimbraSceneDesc d = {};
        d.output_width = w;
        d.output_height = h;
        d.color_format = NIMBRA_TEXTURE_FORMAT_RGBA8;
        scene = NimbraScene_Create(&d);
        ASSERT_NE(scene, nullptr);
        // The quaternion has its scalar part first, so 1, 0, 0, 0 is an unrotated camera.
        cam.orientation[0] = 1.0f;
        cam.half_angle_x = 0.6f;
        cam.half_angle_y = 0.45f;
        cam.near_plane = 0.5f;
        ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
        tables = VekTest_IdentityMeshTables();
        ASSERT_NE(tables, nullptr);
        // The identity tables and the ready flag are set after Begin. A test that calls Begin
        // again and then draws meshes sets both once more.
        scene->mesh_tables = tables;
        scene->storage_ready = 1;
    }
    void add(const NimbraSceneMesh* mesh, float x, float y, float z, uint8_t flags)
    {
        NimbraSceneMeshInstance inst = {};
        inst.mesh = mesh;
        // The matrix is row by row with the translation in the last column, at indices 3, 7 and
        // 11. The previous matrix is the same, so an instance has no motion of its own.
        const float model[16] = {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
        std::memcpy(inst.model, model, sizeof model);
        std::memcpy(inst.previous_model, model, sizeof model);
        inst.flags = flags;
        NimbraScene_AddMeshInstance(scene, &inst);
    }
    // The scene depth of the queued instances, drawn with the depth-only caster
    // pipeline through the camera's view-projection (what the prepass provides).
    void draw_scene_depth(NimbraCommandBuffer* cmd)
    {
        NimbraRenderPassDesc pd = {};
        pd.depth_target = scene->depth;
        pd.clear_depth = 1;
        pd.command_buffer = cmd;
        pd.label = "test depth";
        NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
        ASSERT_NE(pass, nullptr);
        // The pipeline belongs to the shadow resources, so NimbraSceneDirectionalShadow_Prepare
        // has to run before this helper is called.
        ASSERT_NE(scene->shadow.pipelines[0][0], nullptr);
        Nimbra_BindGraphicsPipeline(pass, scene->shadow.pipelines[0][0]);
        Nimbra_BindStorageBuffer(pass, 0, 0, scene->mesh_tables);
        for (int32_t i = 0; i < scene->instance_count; ++i) {
            const NimbraSceneMeshInstance& inst = scene->instances[i];
            Nimbra_BindVertexBuffer(pass, 0, inst.mesh->vertex_buffer, 0);
            Nimbra_BindIndexBuffer(pass, inst.mesh->index_buffer, 0, 0);
            uint8_t block[NIMBRA_SHADOW_CASTER_BLOCK];
            // The camera's view-projection takes the place of a light's matrix, which turns the
            // caster pipeline into a plain depth pass.
            NimbraSceneDirectionalShadow_CasterBlock(scene->view_proj, inst.model, 0, 0, 1, 0, block);
            Nimbra_BindUniformData(pass, 0, 0, block, sizeof block);
            // 36 indices are the twelve triangles of a box, so this helper draws box meshes only.
            Nimbra_DrawIndexed(pass, 36, 0, 0);
        }
        Nimbra_EndRenderPass(pass);
    }
    // The vector holds two floats per pixel, x then y, row by row: w * h * 2 values. The fixture
    // keeps the texture and destroys it in TearDown, so callers must not. EXPECT is used because
    // the function returns a value.
    NimbraTexture* rg32f(int32_t w, int32_t h, const std::vector<float>& values, const char* name)
    {
        NimbraTextureDesc td = {w, h, 1, NIMBRA_TEXTURE_FORMAT_RG32F,
                                NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD, 0, name};
        NimbraTexture* t = Nimbra_CreateTexture(&td);
        EXPECT_NE(t, nullptr);
        NimbraTextureUpload u = {};
        u.texture = t;
        u.width = w;
        u.height = h;
        u.raw_data = values.data();
        u.raw_size = (uint32_t)(values.size() * sizeof(float));
        EXPECT_EQ(Nimbra_UploadTextureData(&u), 1);
        textures.push_back(t);
        return t;
    }
    static bool s_gpu;
    NimbraScene* scene = nullptr;
    NimbraSceneCamera cam = {};
    NimbraBuffer* tables = nullptr;
    std::vector<NimbraTexture*> textures;
};
bool PostGpu::s_gpu = false;

// --- SSAO ----------------------------------------------------------------------------------

// Mode 1 takes the low blur passes, mode 2 the full ones; the evaluate pass reads
// depth and normal, the screen shadow binding and the 96-byte block.
TEST_F(PostGpu, SsaoPassesPerMode)
{
    VekGpuRecorder rec; // names the objects made from here on
    // Odd sizes show the rounding: 95 x 63 gives a visibility target of 48 x 32.
    create(95, 63);
    ASSERT_TRUE(NimbraSceneDirectionalShadow_Prepare(scene)); // shadows off: the fallback
    for (int32_t mode : {1, 2}) {
        NimbraScenePost post = ssao_post(mode);
        NimbraScene_SetPost(scene, &post);
        ASSERT_TRUE(NimbraScenePost_EnsureSsao(scene));
        NimbraTexture* vis = Nimbra_RenderTargetGetTexture(NimbraScenePost_Visibility(scene));
        EXPECT_EQ(vis->width, 48);
        EXPECT_EQ(vis->height, 32);
        // Drops what creating the resources recorded, so that the counts below cover a single SSAO
        // run. The object names are still known afterwards.
        rec.clear();
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_TRUE(NimbraScenePost_RunSsao(scene, cmd));
        ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
        std::vector<std::string> passes;
        for (const auto& l : rec.commands())
            if (l.rfind("pass ", 0) == 0) passes.push_back(l);
        const std::string blur = mode == 1 ? "SSAO low blur" : "SSAO blur";
        const std::vector<std::string> want = {
            "pass AO and directional shadow evaluate color=scene.visibility discard",
            "pass " + blur + " horizontal color=scene.visibility_blur discard",
            "pass " + blur + " vertical color=scene.visibility discard"};
        // Comparing the whole list fixes the order as well as the number of passes. The blur goes
        // out to a second target and comes back, so the final result is again in scene.visibility.
        EXPECT_EQ(passes, want);
        EXPECT_EQ(count_prefix(rec.commands(), "texture frag 0 scene.depth"), 1u);
        // Slot 1 holds the depth twice, once for each blur direction, while the evaluate pass
        // reads it from slot 0.
        EXPECT_EQ(count_prefix(rec.commands(), "texture frag 1 scene.depth"), 2u);
        EXPECT_EQ(count_prefix(rec.commands(), "texture frag 2 scene.shadow_fallback"), 1u);
        EXPECT_EQ(count_prefix(rec.commands(), "uniform frag 1 640"), 1u);
        EXPECT_EQ(count_prefix(rec.commands(), "pipeline " + std::string(mode == 1 ? "scene_ssao_blur_lq.frag"
                                                                                     : "scene_ssao_blur.frag")),
                  2u);
        // The evaluate block is the second uniform of the run, hence at least two are needed
        // before index 1 is read.
        ASSERT_GE(rec.uniforms().size(), 2u);
        uint8_t want_block[NIMBRA_SSAO_EVALUATE_BLOCK];
        NimbraPostView view = {};
        view.half_angle_x = 0.6f;
        view.half_angle_y = 0.45f;
        view.near_plane = 0.5f;
        NimbraSceneInternal_QuatToMat3(cam.orientation, view.rotation);
        view.viewport_width = scene->render_viewport[2];
        view.viewport_height = scene->render_viewport[3];
        // The expected bytes come from the same block function, so this checks that the scene
        // hands over the right camera, viewport and settings; the layout itself is covered by the
        // block tests.
        NimbraPost_SsaoEvaluateBlock(&post, &view, want_block);
        const std::vector<uint8_t>& got = rec.uniforms()[1];
        ASSERT_EQ(got.size(), 96u);
        EXPECT_EQ(std::memcmp(got.data(), want_block, 96), 0) << mode;
    }
}

// Boxes standing on a plane seen from above at 45 degrees, one in each cascade,
// with the sun low on the -x side: the plane is darker in green in each box's
// shadow and darker in red at a box's foot. The visibility is seen through the
// debug view, which draws its two channels over the output.
TEST_F(PostGpu, VisibilityOfBoxesOnAPlane)
{
    const int32_t W = 256, H = 160;
    create(W, H);
    const float c45 = 0.70710678f;
    // A quaternion takes half the angle: 0.39269908 is pi / 8, half of 45 degrees.
    cam.orientation[0] = std::cos(0.39269908f); // pitched down by 45 degrees about x
    cam.orientation[1] = std::sin(0.39269908f);
    // create already began a frame with the level camera, so the frame is begun again for the new
    // orientation to take effect.
    ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
    scene->mesh_tables = tables;
    scene->storage_ready = 1;
    NimbraScenePost post = ssao_post(2);
    NimbraScene_SetPost(scene, &post);
    // The plane is y = 4; view depth of a plane point = 4 c45 + z c45. Cascades end at
    // view depths 5, 7, 9 and 12; the boxes stand at view depths 4.4, 6, 8 and 10.2.
    struct Spot {
        float x, z;
    } spots[4] = {{-1.5f, 2.22f}, {-0.6f, 4.49f}, {0.8f, 7.31f}, {2.5f, 10.43f}};
    const float half = 0.3f;
    VekTestBoxMesh plane, box;
    // The arguments are half extents and y points down. The slab is 0.02 thick and centred at
    // 4.01, which puts its upper face at y = 4; the boxes are centred 0.3 above that and so rest
    // on it.
    ASSERT_TRUE(plane.make(40.0f, 0.01f, 40.0f));
    ASSERT_TRUE(box.make(half, half, half));
    add(&plane.mesh, 0, 4.01f, 20.0f, 1); // receives, never casts
    for (const Spot& s : spots) add(&box.mesh, s.x, 4.0f - half, s.z, 0);
    NimbraSceneDirectionalShadow sun = {};
    sun.enabled = 1;
    // The vector points towards the sun: to -x and up. For every unit of height a shadow runs 1.5
    // units to +x.
    sun.light_direction[0] = -1.5f;
    sun.light_direction[1] = -1.0f;
    sun.atlas_size = 2048;
    sun.cascade_count = 4;
    sun.max_distance = 12.0f;
    sun.explicit_splits = 1;
    // Splits are fractions of the range from the near plane 0.5 to 12, which is 11.5 long: 4.5 /
    // 11.5 ends the first cascade at 0.5 + 4.5 = 5.
    sun.splits[0] = 4.5f / 11.5f;
    sun.splits[1] = 6.5f / 11.5f;
    sun.splits[2] = 8.5f / 11.5f;
    sun.filter_quality = 1;
    sun.filter_radius = 1.0f;
    sun.normal_bias = 1.0f;
    sun.depth_bias = 1.0f;
    NimbraScene_SetDirectionalShadow(scene, &sun);
    ASSERT_TRUE(NimbraSceneDirectionalShadow_Prepare(scene));
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    // The order matters: Prepare made the pipeline used here, and the evaluate pass reads both
    // this depth and the shadow maps, so both are drawn before it in the same command buffer.
    draw_scene_depth(cmd);
    ASSERT_TRUE(NimbraSceneDirectionalShadow_Render(scene, cmd));
    ASSERT_TRUE(NimbraScenePost_RunSsao(scene, cmd));
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    NimbraSceneDirectionalShadowStats stats;
    NimbraScene_GetDirectionalShadowStats(scene, &stats);
    // Without a caster in every cascade, the shadow checks further down would not exercise all
    // four.
    for (int i = 0; i < 4; ++i) EXPECT_GE(stats.casters[i], 1u) << i;

    std::vector<uint8_t> out((size_t)W * H * 4);
    ASSERT_EQ(Nimbra_ReadRenderTargetRawPixels(scene->output, out.data(), (uint32_t)out.size(), (uint32_t)W * 4), 1);
    // The output from before the debug draw is kept to prove that the view really changed it.
    const std::vector<uint8_t> before = out;
    cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_TRUE(NimbraScenePost_DebugVisualizeSsao(scene, cmd));
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    ASSERT_EQ(Nimbra_ReadRenderTargetRawPixels(scene->output, out.data(), (uint32_t)out.size(), (uint32_t)W * 4), 1);
    EXPECT_NE(out, before);
    EXPECT_NE(VekGpu_WritePng("scene_ssao_visibility", W, H, out.data(), W * 4), "");
    // A point of the plane in output pixels.
    auto at = [&](float x, float z, int channel) {
        // Rotates the point (x, 4, z) into view space, divides by depth and maps to pixels. For
        // the first spot, x = -1.5 and z = 2.22 give a view depth of 4.398 and normalised
        // coordinates of about -0.499 and -0.592, which is pixel (64, 127).
        const float vy = c45 * 4.0f - c45 * z, vz = c45 * 4.0f + c45 * z;
        const float ndc_x = x / (vz * std::tan(0.6f)), ndc_y = -vy / (vz * std::tan(0.45f));
        const int32_t px = (int32_t)((ndc_x + 1.0f) * 0.5f * (float)W);
        const int32_t py = (int32_t)((1.0f - ndc_y) * 0.5f * (float)H);
        const VekTestPixel p = VekTest_PixelAt(out, W, px, py);
        return channel == 0 ? p.r : p.g;
    };
    for (int i = 0; i < 4; ++i) {
        const Spot& s = spots[i];
        // The shadow reaches 1.5 x the box height (0.9) beyond its +x face.
        const int shadowed = at(s.x + half + 0.45f, s.z, 1);
        const int open = at(s.x - half - 0.6f, s.z, 1);
        EXPECT_LT(shadowed + 100, open) << "cascade " << i;
    }
    // Ambient: the plane just in front of a box against the open plane beside it.
    for (int i = 0; i < 2; ++i) {
        // Both points have the same z and therefore the same view depth, so only the closeness of
        // the box differs. The margin of 20 is far smaller than the 100 used for the sun's shadow.
        const int foot = at(spots[i].x, spots[i].z - half - 0.05f, 0);
        const int open = at(spots[i].x - half - 0.9f, spots[i].z - half - 0.05f, 0);
        EXPECT_LT(foot + 20, open) << i;
    }
}

// --- Motion blur ------------------------------------------------------------------------------

// White bars 8 pixels wide on black in three bands moving sideways by 0, 4 and 8
// pixels: the smear widens with the velocity.
TEST_F(PostGpu, MotionBlurSmearGrowsWithVelocity)
{
    // 32 x 216 / 2160 is 3.2, which rounds up to a tile of 4 pixels; the radii scale by 216 /
    // 2160.
    const int32_t W = 240, H = 216; // tile size 4, radii scaled by 0.1
    VekGpuRecorder rec;
    create(W, H);
    NimbraScenePost post = {};
    post.motion_blur_mode = 2;
    post.motion_blur_strength = 1.0f;
    NimbraScene_SetPost(scene, &post);
    ASSERT_TRUE(NimbraScenePost_EnsureMb(scene));
    EXPECT_EQ(scene->post_fx.tiles.tile_size, 4);

    std::vector<uint8_t> colour((size_t)W * H * 4, 0);
    std::vector<float> velocity((size_t)W * H * 2, 0.0f);
    const float speeds[3] = {0.0f, 4.0f, 8.0f};
    for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
            uint8_t* c = &colour[((size_t)y * W + x) * 4];
            c[3] = 255;
            if (x >= 116 && x < 124) {
                c[0] = c[1] = c[2] = 255;
                // Velocity is a fraction of the width, so 4 pixels are stored as 4 / 240. Only bar
                // pixels carry it: the black around them stays at zero, and light found there has
                // to come from a bar's vectors. Each band is 72 rows high.
                velocity[((size_t)y * W + x) * 2] = speeds[y / 72] / (float)W;
            }
        }
    }
    NimbraTextureDesc td = {W, H, 1, NIMBRA_TEXTURE_FORMAT_RGBA8,
                            NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD, 0, "bars"};
    NimbraTexture* bars = Nimbra_CreateTexture(&td);
    ASSERT_NE(bars, nullptr);
    textures.push_back(bars);
    NimbraTextureUpload u = {};
    u.texture = bars;
    u.width = W;
    u.height = H;
    u.raw_data = colour.data();
    u.raw_size = (uint32_t)colour.size();
    ASSERT_EQ(Nimbra_UploadTextureData(&u), 1);
    NimbraTexture* vel = rg32f(W, H, velocity, "bar velocity");

    rec.clear();
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    NimbraTextureCopy copy = {};
    copy.source = bars;
    copy.destination = Nimbra_RenderTargetGetTexture(scene->color);
    copy.width = W;
    copy.height = H;
    // The copy is recorded ahead of the resolves in the same command buffer, so they read the bars
    // and not the scene's earlier colour.
    ASSERT_EQ(Nimbra_CopyTextureCmd(cmd, &copy), 1);
    // Starts the frame's motion blur state. It is called once for both resolves; another call
    // between them would let the tile passes run again.
    NimbraScenePost_MbBeginFrame(scene);
    ASSERT_TRUE(NimbraScenePost_MbResolve(scene, cmd, scene->color, vel, 0));
    ASSERT_TRUE(NimbraScenePost_MbResolve(scene, cmd, scene->color, vel, 0)); // reached twice: maxima once
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    EXPECT_EQ(count_prefix(rec.commands(), "compute Motion blur TileMax"), 1u);
    // One group per tile: 240 / 4 = 60 across and 216 / 4 = 54 down.
    EXPECT_EQ(count_prefix(rec.commands(), "dispatch 60 54 1"), 1u);
    EXPECT_EQ(count_prefix(rec.commands(), "pass Motion blur NeighborMax color=scene.mb_neighbor"), 1u);
    EXPECT_EQ(count_prefix(rec.commands(), "pass Motion blur reconstruct color=scene.motion_blur"), 2u);
    EXPECT_EQ(count_prefix(rec.commands(), "texture frag 2 scene.mb_neighbor"), 2u);
    EXPECT_EQ(count_prefix(rec.commands(), "texture frag 3 scene.ssao_noise"), 2u);

    std::vector<uint8_t> out((size_t)W * H * 4);
    ASSERT_EQ(Nimbra_ReadRenderTargetRawPixels(NimbraScenePost_MotionBlurTarget(scene), out.data(),
                                               (uint32_t)out.size(), (uint32_t)W * 4),
              1);
    EXPECT_NE(VekGpu_WritePng("scene_motion_blur_bars", W, H, out.data(), W * 4), "");
    int widths[3];
    for (int band = 0; band < 3; ++band) {
        // Samples the middle row of each band, 36 rows from its edges, to keep clear of the
        // neighbouring band's speed.
        const int32_t y = band * 72 + 36;
        int lit = 0;
        // A threshold of 8 out of 255 leaves out pixels that are almost black.
        for (int32_t x = 0; x < W; ++x) lit += VekTest_PixelAt(out, W, x, y).r > 8 ? 1 : 0;
        widths[band] = lit;
    }
    // The still band must keep exactly its 8 pixels. Each faster band has to be at least two
    // pixels wider than the one before.
    EXPECT_EQ(widths[0], 8);
    EXPECT_GT(widths[1], widths[0] + 1);
    EXPECT_GT(widths[2], widths[1] + 1);
}

// Without its tile resources mode 2 still blurs, with the velocity as the third
// texture; mode 1 never builds tiles.
TEST_F(PostGpu, MotionBlurWithoutTilesUsesTheVelocity)
{
    VekGpuRecorder rec;
    create(64, 48);
    for (int32_t mode : {2, 1}) {
        NimbraScenePost post = {};
        post.motion_blur_mode = mode;
        post.motion_blur_strength = 1.0f;
        NimbraScene_SetPost(scene, &post);
        // Release drops what the previous mode built, so Ensure starts afresh for this one.
        NimbraScenePost_Release(scene);
        ASSERT_TRUE(NimbraScenePost_EnsureMb(scene));
        if (mode == 2) {
            Nimbra_DestroyRenderTarget(scene->post_fx.mb_neighbor_target);
            // The pointer must be null: that is how the resolve learns that there are no tiles,
            // and it keeps Release from destroying the target a second time.
            scene->post_fx.mb_neighbor_target = nullptr;
        }
        rec.clear();
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        NimbraScenePost_MbBeginFrame(scene);
        ASSERT_TRUE(NimbraScenePost_MbResolve(scene, cmd, scene->color,
                                              Nimbra_RenderTargetGetTexture(scene->velocity), 0));
        ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
        EXPECT_EQ(count_prefix(rec.commands(), "compute"), 0u) << mode;
        EXPECT_EQ(count_prefix(rec.commands(), "pass Motion blur NeighborMax"), 0u) << mode;
        EXPECT_EQ(count_prefix(rec.commands(), "texture frag 2 scene.velocity"), 1u) << mode;
        ASSERT_FALSE(rec.uniforms().empty());
        // The reconstruct pass comes last, so its 48-byte block is the last uniform. Offset 12 is
        // the low quality flag, which shows that mode 2 keeps its full quality even without tiles.
        const std::vector<uint8_t>& block = rec.uniforms().back();
        ASSERT_EQ(block.size(), 48u);
        uint32_t low;
        std::memcpy(&low, block.data() + 12, 4);
        EXPECT_EQ(low, mode == 1 ? 1u : 0u);
    }
}

} // namespace

namespace {

// With temporal upscaling: the retained vectors when asked for and available this
// frame, else the velocity rebuilt from the dilated depth and motion.
TEST_F(PostGpu, TemporalMotionRetainedOrRebuilt)
{
    VekGpuRecorder rec;
    NimbraSceneDesc d = {};
    d.output_width = 128;
    d.output_height = 96;
    d.color_format = NIMBRA_TEXTURE_FORMAT_RGBA8;
    // The scene is made here and not by create, since it needs a temporal mode. At 128 x 96 output
    // the performance mode renders at 64 x 48, the size expected of the retained vectors below.
    d.temporal_mode = NIMBRA_TEMPORAL_PERFORMANCE;
    d.keep_normal = 1;
    scene = NimbraScene_Create(&d);
    ASSERT_NE(scene, nullptr);
    NimbraScenePost post = {};
    post.motion_blur_mode = 2;
    post.motion_blur_strength = 1.0f;
    post.retained_motion = 1;
    NimbraScene_SetPost(scene, &post);
    ASSERT_EQ(NimbraSceneTemporal_Ensure(scene), 1);
    ASSERT_TRUE(NimbraScenePost_EnsureMb(scene));
    EXPECT_EQ(scene->post_fx.mb_temporal_target, nullptr); // made only while retained motion is off
    cam.orientation[0] = 1.0f;
    cam.half_angle_x = 0.6f;
    cam.half_angle_y = 0.45f;
    cam.near_plane = 0.5f;
    struct Frame {
        int32_t mode;
        int32_t dispatch_retained;
        const char* pass;
        int retained;
    } frames[] = {
        {2, 0, "compute Motion blur reconstruct velocity + TileMax", 0}, // asked for, not available
        {2, 1, "compute Motion blur direct FSR TileMax", 1},
        {1, 0, "pass Motion blur reconstruct temporal velocity color=scene.mb_temporal_velocity", 0},
    };
    for (const Frame& f : frames) {
        post.motion_blur_mode = f.mode;
        NimbraScene_SetPost(scene, &post);
        ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        // No geometry is drawn in this test, so the inputs of the temporal pass are cleared to
        // give them defined contents.
        for (NimbraRenderTarget* t : {scene->color, scene->fsr_depth, scene->velocity}) {
            NimbraRenderPassDesc pd = {};
            pd.color_target = t;
            pd.clear_color = 1;
            pd.command_buffer = cmd;
            pd.label = "test clear";
            NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
            ASSERT_NE(pass, nullptr);
            Nimbra_EndRenderPass(pass);
        }
        // The last argument decides whether this frame offers retained vectors, so the dispatch
        // has to come before the motion is prepared.
        ASSERT_EQ(NimbraSceneTemporal_Dispatch(scene, cmd, f.dispatch_retained), 1);
        // Cleared after the dispatch, so that nothing it recorded is counted among the compute
        // passes below.
        rec.clear();
        ASSERT_TRUE(NimbraScenePost_MbPrepareTemporalMotion(scene, cmd));
        // Starts at -1, which neither outcome uses, so a call that leaves it unwritten fails the
        // check.
        int retained = -1;
        NimbraTexture* velocity = NimbraScenePost_MbTemporalVelocity(scene, &retained);
        ASSERT_NE(velocity, nullptr);
        EXPECT_EQ(retained, f.retained);
        ASSERT_TRUE(NimbraScenePost_MbResolve(scene, cmd, scene->fsr_output, velocity, retained));
        ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
        EXPECT_EQ(count_prefix(rec.commands(), f.pass), 1u) << f.pass;
        // The preparation has already made the tile maximum, so the resolve adds only the
        // neighbour pass; a second compute pass would mean the frame state was lost in between.
        EXPECT_EQ(count_prefix(rec.commands(), "compute"), f.mode == 2 ? 1u : 0u) << f.pass; // tiles once
        EXPECT_EQ(count_prefix(rec.commands(), "pass Motion blur NeighborMax"), f.mode == 2 ? 1u : 0u);
        EXPECT_EQ(count_prefix(rec.commands(), "pass Motion blur reconstruct color=scene.motion_blur"), 1u);
        if (!f.retained) {
            EXPECT_EQ(count_prefix(rec.commands(), "texture frag 1 scene.mb_temporal_velocity"), 1u);
        }
        // The velocity view over the output: the vectors' own size in its block.
        rec.clear();
        cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_TRUE(NimbraScenePost_MbVisualizeTemporal(scene, cmd, velocity, retained));
        ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
        EXPECT_EQ(count_prefix(rec.commands(), "pass Motion blur temporal velocity visualization"), 1u);
        ASSERT_EQ(rec.uniforms().size(), 1u);
        uint8_t want[16];
        // Retained vectors have the render size, 64 x 48, and rebuilt ones the output size, 128 x
        // 96.
        NimbraPost_MbVelocityViewBlock(20.0f, retained, f.retained ? 64 : 128, f.retained ? 48 : 96, want);
        EXPECT_EQ(std::memcmp(rec.uniforms()[0].data(), want, 16), 0) << f.pass;
    }
}

} // namespace

namespace {

// A failed first Ensure logs once and is not tried again until Release.
TEST_F(PostGpu, FailedEnsureIsFinalUntilRelease)
{
    create(32, 24);
    {
        // The inner scope ends this capture before a second one is opened for motion blur.
        VekTestLogCapture log;
        NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 1000);
        EXPECT_FALSE(NimbraScenePost_EnsureSsao(scene));
        NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 0);
        // The fault is off by now, so this failure can only come from the remembered result. The
        // single log line confirms that nothing was tried again.
        EXPECT_FALSE(NimbraScenePost_EnsureSsao(scene));
        EXPECT_EQ(log.count("nimbra.scene: SSAO initialization failed"), 1u);
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        // Running and visualising must refuse as well after the failure. The command buffer was
        // acquired only for these calls, so it is cancelled, not submitted.
        EXPECT_FALSE(NimbraScenePost_RunSsao(scene, cmd));
        EXPECT_FALSE(NimbraScenePost_DebugVisualizeSsao(scene, cmd));
        Nimbra_CancelCommandBuffer(cmd);
    }
    // Release forgets the failure along with the resources, and the next Ensure is a real attempt.
    NimbraScenePost_Release(scene);
    EXPECT_TRUE(NimbraScenePost_EnsureSsao(scene));

    NimbraScenePost post = {};
    post.motion_blur_mode = 2;
    NimbraScene_SetPost(scene, &post);
    VekTestLogCapture log;
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 1); // the reconstruct shader
    EXPECT_FALSE(NimbraScenePost_EnsureMb(scene));
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 0);
    // Motion blur keeps its own failure record, so the successful SSAO setup above does not affect
    // it.
    EXPECT_FALSE(NimbraScenePost_EnsureMb(scene));
    EXPECT_EQ(log.count("nimbra.scene: motion-blur initialization failed"), 1u);
    NimbraScenePost_Release(scene);
    EXPECT_TRUE(NimbraScenePost_EnsureMb(scene));
}

} // namespace
