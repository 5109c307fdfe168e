/*
 * Checks directional shadows from the caster bound and uniform block up to rendered cascade tiles.
 * The GPU tests set the shadow settings, add instances, and run Prepare, then Render on a command
 * buffer; Render needs the frame storage, which the fixture supplies through its own mesh-table
 * buffer. Results are judged from the recorded command lines, the statistics, the fitted matrices
 * kept in the scene, and pixels read back through the atlas debug view. Binding is tested for the
 * disabled, atlas and receiver-local cases and while resources cannot be made.
 */
#include "scene/directional_shadow.h"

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
#include "scene/mesh.h"
#include "scene/scene3d.h"
#include "scene/scene3d_internal.h"
#include "scene/support/draw_target.h"
#include "scene/support/scene_box.h"
#include "support/test_hooks.h"

namespace {

size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix)
{
    size_t n = 0;
    // Searching backwards from position 0 can only match at the start, which makes this a
    // starts-with test. Prefixes should run far enough to tell lines apart: the plain pipeline
    // name ends in .frag, so it does not count the _mask pipeline.
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// --- Pure pieces ------------------------------------------------------------------------------

TEST(ShadowInstanceBound, TranslationLargestRowAndVisibleComponents)
{
    NimbraSceneMesh mesh = {};
    // The extent is the larger absolute bound on each axis, measured from the mesh origin and not
    // from the middle of the box.
    const float lo[3] = {-1, -2, -0.5f}, hi[3] = {3, 1, 0.5f}; // extent (3, 2, 0.5)
    std::memcpy(mesh.bounds_min, lo, sizeof lo);
    std::memcpy(mesh.bounds_max, hi, sizeof hi);
    NimbraSceneMeshInstance inst = {};
    inst.mesh = &mesh;
    // Row-major with the translation at 3, 7 and 11. The first row is the longest, with length 2,
    // and scales the radius.
    const float model[16] = {2, 0, 0, 5, 0, 1, 0, -6, 0, 0, 1, 7, 0, 0, 0, 1};
    std::memcpy(inst.model, model, sizeof model);
    float c[3], r;
    ASSERT_TRUE(NimbraSceneDirectionalShadow_InstanceBound(&inst, c, &r));
    EXPECT_FLOAT_EQ(c[0], 5.0f);
    EXPECT_FLOAT_EQ(c[1], -6.0f);
    EXPECT_FLOAT_EQ(c[2], 7.0f);
    // The centre is the bare translation, and the radius 2 * sqrt(13.25), about 7.28, covers the
    // box however it is turned about its origin.
    EXPECT_FLOAT_EQ(r, 2.0f * std::sqrt(9.0f + 4.0f + 0.25f));

    // Components: the farthest visible translation adds to the extent; a hidden one does not.
    static NimbraSceneMeshTable table = {};
    // Visibility from 0.5 upwards counts. Component 1 at 0.49 is ignored in spite of its offset of
    // 100; component 2 at exactly 0.5 counts, but its 4.5 is less than the 5 of component 0.
    table.visibility[0] = 1.0f;
    table.components[0][3] = 3.0f;
    table.components[0][7] = 4.0f; // offset 5
    table.visibility[1] = 0.49f;
    table.components[1][11] = 100.0f;
    table.visibility[2] = 0.5f;
    table.components[2][11] = 4.5f;
    inst.mesh_table = &table;
    ASSERT_TRUE(NimbraSceneDirectionalShadow_InstanceBound(&inst, c, &r));
    // The offset is added before scaling, since components move within the mesh's own space: 2 *
    // (3.64 + 5) is about 17.28.
    EXPECT_FLOAT_EQ(r, 2.0f * (std::sqrt(9.0f + 4.0f + 0.25f) + 5.0f));

    // A bound that is not finite cannot be compared with a cascade, so the call reports failure
    // instead of passing the NaN on.
    inst.model[0] = NAN;
    EXPECT_FALSE(NimbraSceneDirectionalShadow_InstanceBound(&inst, c, &r));
    inst.model[0] = 0.0f;
    // With all three rows at zero the instance has no size left, and that is refused too, although
    // its translation is still valid.
    inst.model[5] = inst.model[10] = 0.0f;
    EXPECT_FALSE(NimbraSceneDirectionalShadow_InstanceBound(&inst, c, &r));
}

TEST(ShadowCasterBlock, MatricesThenFourWords)
{
    float vp[16], model[16];
    for (int k = 0; k < 16; ++k) {
        // One matrix counts up and the other down, so swapped or overlapping copies would not
        // compare equal.
        vp[k] = 0.5f * (float)k;
        model[k] = -1.0f * (float)k;
    }
    uint8_t b[NIMBRA_SHADOW_CASTER_BLOCK];
    // Two matrices of 64 bytes and four words of 4 make 144 bytes, the size of the vertex uniform
    // in the cascade test below.
    NimbraSceneDirectionalShadow_CasterBlock(vp, model, 7, 12, 3, 9, b);
    EXPECT_EQ(std::memcmp(b, vp, 64), 0);
    EXPECT_EQ(std::memcmp(b + 64, model, 64), 0);
    const uint32_t want[4] = {7, 12, 3, 9};
    EXPECT_EQ(std::memcmp(b + 128, want, 16), 0);
}

// --- GPU ----------------------------------------------------------------------------------------

class ShadowGpu : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    static void TearDownTestSuite()
    {
        // Released once for the suite, while the device still exists; single scenes do not take
        // these textures with them.
        NimbraSceneInternal_ReleaseWhiteTextures();
        VekGpu_End();
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_gpu) << VekGpu_LastError();
        NimbraSceneDesc d = {};
        d.output_width = 96;
        d.output_height = 64;
        // Four bytes per pixel, which the readbacks rely on for their row pitch of 96 * 4.
        d.color_format = NIMBRA_TEXTURE_FORMAT_RGBA8;
        scene = NimbraScene_Create(&d);
        ASSERT_NE(scene, nullptr);
        cam.orientation[0] = 1.0f;
        cam.half_angle_x = 0.6f;
        cam.half_angle_y = 0.45f;
        cam.near_plane = 0.5f;
        ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
        // Stands in for the storage a full frame would prepare. The fixture owns this buffer and
        // hands it to the scene only in storage_ready().
        tables = VekTest_IdentityMeshTables();
        ASSERT_NE(tables, nullptr);
    }
    void TearDown() override
    {
        // The pointer has to be taken back before the scene is destroyed, because the buffer is
        // destroyed separately right after it.
        if (scene && scene->mesh_tables == tables) scene->mesh_tables = nullptr; // the test's own buffer
        NimbraScene_Destroy(scene);
        Nimbra_DestroyBuffer(tables);
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    // Sun overhead (world y points down), four stable cascades to 40 units.
    NimbraSceneDirectionalShadow sun() const
    {
        NimbraSceneDirectionalShadow s = {};
        s.enabled = 1;
        // y grows downwards, so -1 points up: the vector leads from the scene towards the sun, not
        // along its rays.
        s.light_direction[1] = -1.0f;
        // Four cascades share the atlas as 2 x 2 tiles of 512 texels.
        s.atlas_size = 1024;
        s.cascade_count = 4;
        s.max_distance = 40.0f;
        s.split_lambda = 0.5f;
        s.filter_radius = 1.0f;
        return s;
    }
    void add(const NimbraSceneMesh* mesh, float x, float y, float z, uint8_t flags, bool caster_only)
    {
        NimbraSceneMeshInstance inst = {};
        inst.mesh = mesh;
        const float model[16] = {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
        std::memcpy(inst.model, model, sizeof model);
        // The previous matrix equals the current one, so the instance counts as standing still.
        std::memcpy(inst.previous_model, model, sizeof model);
        // The tests use 0 for an ordinary caster, 1 for one that never casts, 4 for one that casts
        // only into the atlas and 8 for a receiver with the local map.
        inst.flags = flags;
        inst.cull = 2;
        // Caster-only instances go to a list of their own and are not part of the scene's visible
        // meshes.
        if (caster_only) {
            NimbraScene_AddShadowCaster(scene, &inst);
        } else {
            NimbraScene_AddMeshInstance(scene, &inst);
        }
    }
    void storage_ready()
    {
        // Both fields are needed: the flag lets Render go ahead, and the buffer is what its draws
        // then bind.
        scene->mesh_tables = tables;
        scene->storage_ready = 1;
    }
    static bool s_gpu;
    NimbraScene* scene = nullptr;
    NimbraSceneCamera cam = {};
    NimbraBuffer* tables = nullptr;
};
bool ShadowGpu::s_gpu = false;

// Inactive shadows: Prepare and Render succeed, the bind calls give the zero block and
// the fallback, which is cleared once, when it is made.
TEST_F(ShadowGpu, DisabledShadowsBindTheZeroBlockAndTheClearedFallback)
{
    VekGpuRecorder rec;
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    // No shadow settings are applied in this test, so both calls must succeed without doing shadow
    // work, frame after frame.
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_TRUE(NimbraSceneDirectionalShadow_Prepare(scene));
        ASSERT_TRUE(NimbraSceneDirectionalShadow_Render(scene, cmd));
    }
    NimbraRenderPassDesc pd = {};
    pd.color_target = scene->color;
    pd.clear_color = 1;
    pd.command_buffer = cmd;
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
    ASSERT_NE(pass, nullptr);
    rec.clear();
    NimbraSceneDirectionalShadow_Bind(scene, pass);
    NimbraSceneDirectionalShadow_BindScreen(scene, pass);
    // Flag 8 asks for the local map; as there is none, this call ends up with the same zero block
    // and fallback as Bind.
    NimbraSceneDirectionalShadow_BindForInstance(scene, pass, 8);
    Nimbra_EndRenderPass(pass);
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    const std::vector<std::string>& lines = rec.commands();
    // Bind and BindForInstance use block 0 with textures 5 and 6, BindScreen uses block 1 with
    // textures 2 and 3, hence the counts of two and one.
    ASSERT_EQ(count_prefix(lines, "uniform frag 0 640"), 2u);
    EXPECT_EQ(count_prefix(lines, "uniform frag 1 640"), 1u);
    EXPECT_EQ(count_prefix(lines, "texture frag 5 scene.shadow_fallback"), 2u);
    EXPECT_EQ(count_prefix(lines, "texture frag 6 scene.shadow_fallback"), 2u);
    EXPECT_EQ(count_prefix(lines, "texture frag 2 scene.shadow_fallback"), 1u);
    EXPECT_EQ(count_prefix(lines, "texture frag 3 scene.shadow_fallback"), 1u);
    for (const auto& block : rec.uniforms()) {
        ASSERT_EQ(block.size(), 640u);
        for (uint8_t byte : block) ASSERT_EQ(byte, 0);
    }
    NimbraSceneDirectionalShadowStats stats;
    NimbraScene_GetDirectionalShadowStats(scene, &stats);
    EXPECT_EQ(stats.active, 0u);
    // A disabled feature does not allocate its atlas.
    EXPECT_EQ(scene->shadow.atlas, nullptr);

    // Started before the scene exists, so the clear is caught wherever it happens. Two Prepare
    // calls must still leave exactly one clear.
    VekGpuRecorder fresh; // a second scene clears its own fallback once
    NimbraScene* other = NimbraScene_Create(nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(NimbraSceneDirectionalShadow_Prepare(other));
    ASSERT_TRUE(NimbraSceneDirectionalShadow_Prepare(other));
    EXPECT_EQ(count_prefix(fresh.commands(), "pass Shadow fallback clear depth=scene.shadow_fallback"), 1u);
    NimbraScene_Destroy(other);
}

// Four cascades: one depth pass on the atlas, a viewport per tile, each cascade's
// casters drawn with the 144-byte block; a never-casting instance is not drawn.
TEST_F(ShadowGpu, CastersAreDrawnIntoEachCascadeTile)
{
    VekTestBoxMesh bar, plane;
    // Taken as half sizes, 22.25 around z 22.75 runs from 0.5, the near plane, to 45, beyond the
    // 40 units of shadow distance. That is how one bar gets into every cascade.
    ASSERT_TRUE(bar.make(1.0f, 0.1f, 22.25f));
    ASSERT_TRUE(plane.make(30.0f, 0.025f, 30.0f));
    NimbraSceneDirectionalShadow s = sun();
    NimbraScene_SetDirectionalShadow(scene, &s);
    add(&bar.mesh, 0, -4, 22.75f, 0, true);
    add(&plane.mesh, 0, 2.025f, 30, 1, false); // receives, never casts

    VekGpuRecorder rec;
    ASSERT_TRUE(NimbraSceneDirectionalShadow_Prepare(scene));
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    // The refusal leaves the command buffer usable: the same one carries the successful Render
    // below.
    EXPECT_FALSE(NimbraSceneDirectionalShadow_Render(scene, cmd)); // no frame storage yet
    storage_ready();
    rec.clear();
    ASSERT_TRUE(NimbraSceneDirectionalShadow_Render(scene, cmd));
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    const std::vector<std::string>& lines = rec.commands();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "pass Directional shadows depth=scene.directional_shadow_atlas");
    // Each 512-texel tile keeps a border of 4 texels: 512 - 8 = 504, and the second row and column
    // start at 512 + 4 = 516. The border keeps filtering at a tile's edge from reaching its
    // neighbour.
    const std::vector<std::string> viewports = {"viewport 4 4 504 504", "viewport 516 4 504 504",
                                                "viewport 4 516 504 504", "viewport 516 516 504 504"};
    std::vector<std::string> got;
    for (const auto& l : lines)
        if (l.rfind("viewport", 0) == 0) got.push_back(l);
    EXPECT_EQ(got, viewports);
    // One block and one draw per cascade, all for the bar. If the plane were drawn as well, these
    // counts would double.
    EXPECT_EQ(count_prefix(lines, "uniform vert 0 144"), 4u);
    EXPECT_EQ(count_prefix(lines, "draw indexed 36 x1 @0"), 4u);
    EXPECT_EQ(count_prefix(lines, "storage vert 0"), 4u);
    EXPECT_EQ(count_prefix(lines, "pipeline scene_directional_shadow.frag"), 4u);
    NimbraSceneDirectionalShadowStats stats;
    NimbraScene_GetDirectionalShadowStats(scene, &stats);
    EXPECT_EQ(stats.active, 1u);
    EXPECT_EQ(stats.cascade_count, 4u);
    EXPECT_EQ(stats.caster_candidates, 1u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(stats.casters[i], 1u) << i;
        // 36 indices make 12 triangles, the two on each side of a box.
        EXPECT_EQ(stats.triangles[i], 12u) << i;
        float vp[16];
        // The draws run in cascade order with one caster each, so uniform i belongs to cascade i.
        // Its first 64 bytes are the light matrix, as ShadowCasterBlock lays down.
        std::memcpy(vp, rec.uniforms()[(size_t)i].data(), 64);
        EXPECT_EQ(std::memcmp(vp, scene->shadow.fit.light_view_proj[i], 64), 0) << i;
    }
    // Caster-only entries are numbered from this base, which keeps them apart from the indices of
    // ordinary mesh instances in the same list.
    EXPECT_EQ(scene->shadow.fit.lists[0][0], NIMBRA_SHADOW_CASTER_ENTRY_BASE);
}

// The atlas debug view of each cascade: the bar (nearer the sun) brighter than the
// plane under it, the plane brighter than the cleared far depth.
TEST_F(ShadowGpu, AtlasDebugViewShowsTheCasterInEveryCascade)
{
    VekTestBoxMesh bar, plane;
    ASSERT_TRUE(bar.make(1.0f, 0.1f, 22.25f));
    ASSERT_TRUE(plane.make(30.0f, 0.025f, 30.0f));
    NimbraSceneDirectionalShadow s = sun();
    s.atlas_view = 1;
    add(&bar.mesh, 0, -4, 22.75f, 0, false);
    // Here the plane has flags 0 and casts, because its depth has to be visible around the bar.
    add(&plane.mesh, 0, 2.025f, 30, 0, false);
    storage_ready();
    NimbraSceneDirectionalShadow off = s;
    off.atlas_view = 0;
    NimbraScene_SetDirectionalShadow(scene, &off);
    ASSERT_TRUE(NimbraSceneDirectionalShadow_Prepare(scene));
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    // Visualizing depends on the setting alone here; no atlas has been rendered at this point.
    EXPECT_FALSE(NimbraSceneDirectionalShadow_DebugVisualize(scene, cmd)); // atlas view off
    // Nothing is to be submitted from this buffer, so it is given back by cancelling.
    Nimbra_CancelCommandBuffer(cmd);

    // Room for a 2 x 2 mosaic of the four 96 x 64 views.
    std::vector<uint8_t> all(96 * 64 * 4 * 4);
    for (int i = 0; i < 4; ++i) {
        s.atlas_view_cascade = i;
        NimbraScene_SetDirectionalShadow(scene, &s);
        // Prepare runs again after each change of settings, before the new cascade is shown.
        ASSERT_TRUE(NimbraSceneDirectionalShadow_Prepare(scene));
        cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_TRUE(NimbraSceneDirectionalShadow_Render(scene, cmd));
        // Recorded after Render in the same command buffer, since it reads the atlas that Render
        // fills.
        ASSERT_TRUE(NimbraSceneDirectionalShadow_DebugVisualize(scene, cmd));
        ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
        std::vector<uint8_t> px(96 * 64 * 4);
        ASSERT_EQ(Nimbra_ReadRenderTargetRawPixels(scene->color, px.data(), (uint32_t)px.size(), 96 * 4), 1);
        // Light space: x is world x across the image, y is world z down it.
        const VekTestPixel on_bar = VekTest_PixelAt(px, 96, 48, 32);
        // 24 pixels to the right of the middle the view has left the narrow bar but is still over
        // the plane.
        const VekTestPixel on_plane = VekTest_PixelAt(px, 96, 72, 32);
        // The margin of 4 levels keeps rounding in the 8-bit target from passing for a difference
        // in depth.
        EXPECT_GT(on_bar.r, on_plane.r + 4) << "cascade " << i;
        EXPECT_GT(on_plane.r, 0) << "cascade " << i;
        // Cascade i goes to column i & 1 and row i >> 1 of the mosaic. Cascade 3 starts at byte
        // (64 * 192 + 96) * 4 = 49536.
        for (int row = 0; row < 64; ++row)
            std::memcpy(all.data() + ((size_t)(i >> 1) * 64 + row) * 96 * 2 * 4 + (size_t)(i & 1) * 96 * 4,
                        px.data() + (size_t)row * 96 * 4, 96 * 4);
    }
    // The picture is there to look at; the shadow itself is judged by the pixel checks above.
    EXPECT_NE(VekGpu_WritePng("scene_shadow_atlas_cascades", 192, 128, all.data(), 192 * 4), "");
}

} // namespace

namespace {

// A flags-bit-3 receiver under an atlas-only caster gets the receiver-local map: a
// second pass draws the other casters into it, and BindForInstance binds its block
// and map for bit-3 instances only.
TEST_F(ShadowGpu, ReceiverLocalMapPassAndBinding)
{
    VekGpuRecorder rec;
    VekTestBoxMesh small;
    ASSERT_TRUE(small.make(0.5f, 0.5f, 0.5f));
    NimbraSceneDirectionalShadow s = sun();
    NimbraScene_SetDirectionalShadow(scene, &s);
    add(&small.mesh, 0, 1.0f, 5.0f, 8, false);     // local receiver (casts too)
    // y grows downwards, so -1 is above the receiver at 1. This caster is what makes the local map
    // worthwhile, and it must not be drawn into that map.
    add(&small.mesh, 0.2f, -1.0f, 5.0f, 4, false); // atlas-only caster above it
    add(&small.mesh, -0.3f, -2.0f, 5.2f, 0, false); // ordinary caster above it
    storage_ready();
    ASSERT_TRUE(NimbraSceneDirectionalShadow_Prepare(scene));
    // Prepare decides about the local map while fitting, so the flag is known before a command is
    // recorded.
    ASSERT_EQ(scene->shadow.fit.local_active, 1);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    rec.clear();
    ASSERT_TRUE(NimbraSceneDirectionalShadow_Render(scene, cmd));
    // A copy, because the recorder is cleared again before the binding part.
    const std::vector<std::string> lines = rec.commands();
    size_t local = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == "pass Receiver-local directional shadow depth=scene.receiver_local_shadow") local = i;
    ASSERT_GT(local, 0u);
    // The local map has 1024 texels to itself, less the same 4-texel border on both sides.
    EXPECT_EQ(lines[local + 1], "viewport 4 4 1016 1016");
    // Counts from the local pass onwards to leave out the atlas draws. The two are the receiver
    // itself and the ordinary caster.
    EXPECT_EQ(count_prefix(std::vector<std::string>(lines.begin() + (long)local, lines.end()), "draw indexed 36"),
              2u);
    NimbraRenderPassDesc pd = {};
    pd.color_target = scene->color;
    pd.clear_color = 1;
    pd.command_buffer = cmd;
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
    ASSERT_NE(pass, nullptr);
    rec.clear();
    // Two instances in one pass, flags 8 and then 0. The second call has to switch back to the
    // atlas, or later instances would keep reading the local map.
    NimbraSceneDirectionalShadow_BindForInstance(scene, pass, 8);
    NimbraSceneDirectionalShadow_BindForInstance(scene, pass, 0);
    Nimbra_EndRenderPass(pass);
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    EXPECT_EQ(count_prefix(rec.commands(), "texture frag 5 scene.receiver_local_shadow"), 1u);
    EXPECT_EQ(count_prefix(rec.commands(), "texture frag 5 scene.directional_shadow_atlas"), 1u);
    ASSERT_EQ(rec.uniforms().size(), 2u);
    // Uniforms are kept in call order, so the first is the local block and the second the atlas
    // block.
    EXPECT_EQ(std::memcmp(rec.uniforms()[0].data(), scene->shadow.fit.local_block, 640), 0);
    EXPECT_EQ(std::memcmp(rec.uniforms()[1].data(), scene->shadow.fit.atlas_block, 640), 0);
    NimbraSceneDirectionalShadowStats stats;
    NimbraScene_GetDirectionalShadowStats(scene, &stats);
    EXPECT_EQ(stats.local_map_active, 1u);
    EXPECT_EQ(stats.local_casters, 2u);
}

} // namespace

namespace {

// Alpha-masked casters go through the mask pipeline with the base-colour atlas and
// the material buffers; texels below the material's cutoff leave no depth. A material
// without a base-colour texture (flags bit 6 clear) is its factor's alpha alone, over
// an atlas whose texels are transparent.
TEST_F(ShadowGpu, MaskedCastersFollowTheAlphaCutoff)
{
    VekGpuRecorder rec;
    VekTestBoxMesh box;
    ASSERT_TRUE(box.make(3.0f, 0.2f, 3.0f));
    // Moves all 36 indices from the opaque range to the masked one, so the plain pipeline has
    // nothing to draw for this box.
    box.mesh.opaque_count = 0;
    box.mesh.mask_first = 0;
    box.mesh.mask_count = 36;
    box.mesh.material_count = 1;
    // 128 bytes hold one material of 32 floats, the array filled for each case below.
    NimbraBufferDesc md = {128, NIMBRA_BUFFER_USAGE_GRAPHICS_STORAGE_READ, 0};
    NimbraBufferDesc vd = {16, NIMBRA_BUFFER_USAGE_GRAPHICS_STORAGE_READ, 0};
    box.mesh.materials = Nimbra_CreateBuffer(&md);
    box.mesh.material_variants = Nimbra_CreateBuffer(&vd);
    ASSERT_TRUE(box.mesh.materials && box.mesh.material_variants);
    const uint32_t variants[4] = {0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    ASSERT_EQ(Nimbra_UploadBufferData(box.mesh.material_variants, 0, variants, sizeof variants), 1);
    NimbraSceneDirectionalShadow s = sun();
    // A single cascade puts the box into one tile, so one draw and one pixel are enough to decide
    // a case.
    s.cascade_count = 1;
    s.atlas_view = 1;
    NimbraScene_SetDirectionalShadow(scene, &s);
    add(&box.mesh, 0, 1.0f, 20.0f, 0, false); // at the middle of the slice (0.5 .. 40)
    storage_ready();
    // A 1 x 1 transparent black atlas in the cases that name it.
    NimbraTextureDesc td = {1, 1, 1, NIMBRA_TEXTURE_FORMAT_RGBA8, NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD,
                            0, "test.transparent_atlas"};
    NimbraTexture* transparent = Nimbra_CreateTexture(&td);
    ASSERT_NE(transparent, nullptr);
    const uint8_t clear_texel[4] = {0, 0, 0, 0};
    NimbraTextureUpload up = {};
    up.texture = transparent;
    up.width = up.height = 1;
    up.pixels = clear_texel;
    up.pitch = 4;
    up.pixel_format = 6;
    ASSERT_EQ(Nimbra_UploadTextureData(&up), 1);
    // A texel casts when its alpha reaches the cutoff of 0.5. With the texture, alpha is factor
    // times texel: 0.25 * 1 and 1 * 0 both fail. Without it, the factor 1.0 casts even over the
    // transparent atlas, which shows that the atlas is left out of the result.
    const struct {
        float alpha;
        bool transparent_atlas, textured;
        bool casts;
    } cases[] = {
        {1.0f, false, true, true}, {0.25f, false, true, false},  // white atlas, base-colour texture
        {1.0f, true, false, true},                               // no texture: the factor alone
        {0.25f, true, false, false},
        {1.0f, true, true, false},                               // the texture's alpha 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.alpha) + (c.transparent_atlas ? " transparent atlas" : " white") +
                     (c.textured ? " textured" : ""));
        const float alpha = c.alpha;
        // A null atlas makes the draw bind the white 1 x 1 texture, whose alpha of 1 leaves the
        // factor unchanged.
        box.mesh.atlases[0] = c.transparent_atlas ? transparent : nullptr;
        float material[32] = {};
        material[16] = material[17] = material[18] = 1.0f;
        material[19] = alpha; // base colour factor
        material[26] = 0.5f;  // alpha cutoff
        const uint32_t flags = 32u | (c.textured ? 64u : 0u); // mask, base-colour texture
        // Copies the bits of the integer into the float array. A plain assignment would store
        // 96.0f, whose bit pattern is a different set of flags.
        std::memcpy(&material[28], &flags, 4);
        // The buffer can be rewritten between cases because each one waits for its submission to
        // finish.
        ASSERT_EQ(Nimbra_UploadBufferData(box.mesh.materials, 0, material, sizeof material), 1);
        ASSERT_TRUE(NimbraSceneDirectionalShadow_Prepare(scene));
        // Clears the lines of earlier cases, so the counts of one below refer to this case only.
        rec.clear();
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_TRUE(NimbraSceneDirectionalShadow_Render(scene, cmd));
        ASSERT_TRUE(NimbraSceneDirectionalShadow_DebugVisualize(scene, cmd));
        ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
        EXPECT_EQ(count_prefix(rec.commands(), "pipeline scene_directional_shadow_mask.frag"), 1u);
        EXPECT_EQ(count_prefix(rec.commands(), "pipeline scene_directional_shadow.frag"), 0u);
        // The fragment stage reads both the material buffer and the variant buffer; opaque casters
        // need neither.
        EXPECT_EQ(count_prefix(rec.commands(), "storage frag 0 "), 1u);
        EXPECT_EQ(count_prefix(rec.commands(), "storage frag 1 "), 1u);
        EXPECT_EQ(count_prefix(rec.commands(), c.transparent_atlas ? "texture frag 0 test.transparent_atlas"
                                                                   : "texture frag 0 scene.white_1x1"),
                  1u);
        EXPECT_EQ(count_prefix(rec.commands(), "draw indexed 36 x1 @0"), 1u);
        std::vector<uint8_t> px(96 * 64 * 4);
        ASSERT_EQ(Nimbra_ReadRenderTargetRawPixels(scene->color, px.data(), (uint32_t)px.size(), 96 * 4), 1);
        // The box covers the middle of the one cascade's square.
        const VekTestPixel middle = VekTest_PixelAt(px, 96, 48, 32);
        // Cleared far depth shows as 0 in the debug view, so a red value above 0 means that the
        // box has written depth.
        if (c.casts) {
            EXPECT_GT(middle.r, 0) << alpha;
        } else {
            EXPECT_EQ(middle.r, 0) << alpha;
        }
    }
    // The mesh must let go of the texture before it is destroyed. The texture and both buffers
    // were made by this test, so it also destroys them.
    box.mesh.atlases[0] = nullptr;
    Nimbra_DestroyTexture(transparent);
    Nimbra_DestroyBuffer(box.mesh.materials);
    Nimbra_DestroyBuffer(box.mesh.material_variants);
}

} // namespace

namespace {

// Prepare fails while the samplers, fallback, shaders or pipelines cannot be made,
// and succeeds once they can; the bind calls bind nothing without them.
TEST_F(ShadowGpu, ResourceFailuresFailPrepare)
{
    VekGpuRecorder rec;
    NimbraSceneDirectionalShadow s = sun();
    NimbraScene_SetDirectionalShadow(scene, &s);
    // A high count, so that creation keeps failing through the whole of Prepare and not only at
    // its first object.
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 1000);
    EXPECT_FALSE(NimbraSceneDirectionalShadow_Prepare(scene));
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    NimbraRenderPassDesc pd = {};
    // The colour target was made in SetUp, before the fault, so a pass can still be opened.
    pd.color_target = scene->color;
    pd.clear_color = 1;
    pd.command_buffer = cmd;
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
    ASSERT_NE(pass, nullptr);
    rec.clear();
    NimbraSceneDirectionalShadow_Bind(scene, pass);
    NimbraSceneDirectionalShadow_BindDisabled(scene, pass);
    // Neither call may bind a block on its own: without the fallback and samplers there would be
    // no textures to go with it.
    EXPECT_EQ(count_prefix(rec.commands(), "uniform"), 0u);
    Nimbra_EndRenderPass(pass);
    // Lifted before the second Prepare. Unlike the clustered build, a failed attempt here is not
    // final and the missing objects are made on the next call.
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 0);
    EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
    EXPECT_TRUE(NimbraSceneDirectionalShadow_Prepare(scene));
    EXPECT_NE(scene->shadow.atlas, nullptr);
    // Goes through the whole table, so a pipeline left out by the retry would show up even if this
    // test never draws with it.
    for (const auto& row : scene->shadow.pipelines)
        for (const auto* p : row) EXPECT_NE(p, nullptr);
}

} // namespace
