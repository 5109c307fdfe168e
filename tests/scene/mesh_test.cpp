/*
 * Checks how a flight model becomes a scene mesh and how mesh overlays are queued, prepared and
 * drawn. The first group calls pure steps that pack material records, variant tables and overlay
 * blocks into bytes, so their results are compared at fixed offsets without a device. The fixture
 * tests then create real GPU objects, read back their sizes, and inject creation faults to reach
 * the error paths. Creation reports status 0 for success, 1 for a refused model and 2 for a failed
 * GPU object. Overlays follow a per-frame order: begin the scene, add overlays, prepare them, then
 * draw inside a render pass.
 */
#include "scene/mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "assets/flight_model.h"
#include "assets/nimbra_gltf.h"
#include "assets/gltf_mesh.h"
#include "assets/ktx2_writer.h"
#include "assets/support/flight_glb_builder.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_vk.h"
#include "platform/support/gpu_env.h"
#include "platform/support/gpu_recorder.h"
#include "scene/scene3d_internal.h"
#include "scene/support/draw_target.h"
#include "support/test_hooks.h"

namespace {

// Copying the bytes avoids reading through a cast pointer, which would break alignment and
// aliasing rules for a byte buffer.
float f32_at(const uint8_t* b, int offset)
{
    float v;
    std::memcpy(&v, b + offset, 4);
    return v;
}
uint32_t u32_at(const uint8_t* b, int offset)
{
    uint32_t v;
    std::memcpy(&v, b + offset, 4);
    return v;
}

// --- Pure steps -------------------------------------------------------------------------

TEST(SceneMeshMaterial, RecordGolden)
{
    NimbraGltfMaterial m = {};
    // The values are 0.125 * (4c + k), so all sixteen differ and a swapped row or column shows up.
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) m.uv_transform[c][k] = 0.5f * c + 0.125f * k;
    const float base[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    std::memcpy(m.base_color_factor, base, sizeof(base));
    m.emissive_factor[0] = 1.5f;
    m.emissive_factor[1] = 2.5f;
    m.emissive_factor[2] = 3.5f;
    m.emissive_strength = 4.0f;
    m.metallic_factor = 0.25f;
    m.roughness_factor = 0.75f;
    m.alpha_cutoff = 0.3f;
    m.alpha_mode = NIMBRA_ALPHA_BLEND;
    m.legacy_srgb_srcalpha = 1;
    m.textured = 1u | 4u;
    uint8_t rec[NIMBRA_MESH_MATERIAL_SIZE];
    // The fill pattern exposes bytes the packer leaves unwritten: the words at 108 and from 116 to
    // 127 must come out as zero, not 0xABABABAB.
    std::memset(rec, 0xAB, sizeof(rec));
    NimbraSceneMesh_MaterialRecord(&m, rec);
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(f32_at(rec, 16 * c + 4 * k), 0.5f * c + 0.125f * k);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(f32_at(rec, 64 + 4 * k), base[k]);
    EXPECT_FLOAT_EQ(f32_at(rec, 80), 1.5f);
    EXPECT_FLOAT_EQ(f32_at(rec, 88), 3.5f);
    EXPECT_FLOAT_EQ(f32_at(rec, 92), 4.0f);
    EXPECT_FLOAT_EQ(f32_at(rec, 96), 0.25f);
    EXPECT_FLOAT_EQ(f32_at(rec, 100), 0.75f);
    EXPECT_FLOAT_EQ(f32_at(rec, 104), 0.3f);
    EXPECT_EQ(u32_at(rec, 108), 0u);
    // Channels 1 to 3 have positive scales, giving 1, 2 and 4. Blend adds 8 and the legacy mode
    // 16. The texture bits 1 and 4 move up by six places to 64 and 256.
    EXPECT_EQ(u32_at(rec, 112), 1u | 2u | 4u | 8u | 16u | 64u | 256u);
    for (int o = 116; o < 128; o += 4) EXPECT_EQ(u32_at(rec, o), 0u) << o;
}

TEST(SceneMeshMaterial, FlagBits)
{
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*change)(NimbraGltfMaterial&);
        uint32_t flags;
    } cases[] = {
        {"nothing", [](NimbraGltfMaterial&) {}, 0u},
        {"base-colour transform has no bit", [](NimbraGltfMaterial& m) { m.uv_transform[0][2] = 1; }, 0u},
        {"normal scale y only", [](NimbraGltfMaterial& m) { m.uv_transform[1][3] = 0.001f; }, 1u},
        {"normal offsets only", [](NimbraGltfMaterial& m) { m.uv_transform[1][0] = m.uv_transform[1][1] = 1; }, 0u},
        {"negative scales", [](NimbraGltfMaterial& m) { m.uv_transform[2][2] = m.uv_transform[2][3] = -1; }, 0u},
        {"metallic-roughness scale x", [](NimbraGltfMaterial& m) { m.uv_transform[2][2] = 1; }, 2u},
        {"emissive scale x", [](NimbraGltfMaterial& m) { m.uv_transform[3][2] = 1; }, 4u},
        {"blend", [](NimbraGltfMaterial& m) { m.alpha_mode = NIMBRA_ALPHA_BLEND; }, 8u},
        {"legacy emissive", [](NimbraGltfMaterial& m) { m.legacy_srgb_srcalpha = 1; }, 16u},
        {"mask", [](NimbraGltfMaterial& m) { m.alpha_mode = NIMBRA_ALPHA_MASK; }, 32u},
        // The channels that have a texture, bits 6 to 9 (with or without a transform).
        {"base-colour texture", [](NimbraGltfMaterial& m) { m.textured = 1u; }, 64u},
        {"normal texture", [](NimbraGltfMaterial& m) { m.textured = 2u; }, 128u},
        {"metallic-roughness texture", [](NimbraGltfMaterial& m) { m.textured = 4u; }, 256u},
        {"emissive texture", [](NimbraGltfMaterial& m) { m.textured = 8u; }, 512u},
        {"emissive texture with its transform",
         [](NimbraGltfMaterial& m) {
             m.textured = 8u;
             // A texture and its transform set separate bits: texture bit 8 shifted by six is 512,
             // and the positive scale of channel 3 adds 4.
             m.uv_transform[3][2] = m.uv_transform[3][3] = 0.5f;
         },
         512u | 4u},
        {"no channel past the four", [](NimbraGltfMaterial& m) { m.textured = 0xF0u; }, 0u},
    };
    for (const auto& c : cases) {
        // Each case starts from a zeroed material, so the expected flags come from its one change
        // alone. A transform bit needs a scale above zero in element 2 or 3; offsets and negative
        // scales do not set it.
        NimbraGltfMaterial m = {};
        c.change(m);
        uint8_t rec[NIMBRA_MESH_MATERIAL_SIZE];
        NimbraSceneMesh_MaterialRecord(&m, rec);
        EXPECT_EQ(u32_at(rec, 112), c.flags) << c.what;
    }
}

TEST(SceneMeshVariants, TwoVariantsOverFivePrimitives)
{
    // Primitive i under variant k: material 10 k + i; primitive 3 has none under variant 1.
    std::vector<uint32_t> rows(5 * 2);
    // The input is grouped by primitive, with one entry per variant. The table built from it is
    // grouped by variant, so the packer has to transpose.
    for (uint32_t i = 0; i < 5; ++i)
        for (uint32_t k = 0; k < 2; ++k) rows[i * 2 + k] = 10 * k + i;
    rows[3 * 2 + 1] = NIMBRA_GLTF_NO_MATERIAL;
    NimbraGltfMesh g = {};
    g.primitive_count = 5;
    g.variant_count = 2;
    g.variant_stride = 2;
    g.primitive_materials = rows.data();
    EXPECT_EQ(NimbraSceneMesh_VariantRows(5), 2u);
    // Two variants of two rows with four words each make 16 words. The fill value shows whether
    // the unused words behind the fifth primitive are written as well.
    std::vector<uint32_t> words(16, 0x12345678u);
    NimbraSceneMesh_VariantTable(&g, words.data());
    const uint32_t none = 0xFFFFFFFFu;
    // Variant 1 starts at word 4 * 2 * 1 = 8, so its primitive 3 is word 11, which holds the "no
    // material" value.
    const std::vector<uint32_t> expected = {0, 1, 2, 3, 4, none, none, none, 10, 11, 12, none, 14, none, none, none};
    EXPECT_EQ(words, expected);
}

TEST(SceneMeshVariants, RowsAndThreeHundredPrimitives)
{
    // The row count is the primitive count divided by four and rounded up, but at least 1, so that
    // a mesh without primitives still has a row.
    EXPECT_EQ(NimbraSceneMesh_VariantRows(0), 1u);
    EXPECT_EQ(NimbraSceneMesh_VariantRows(4), 1u);
    EXPECT_EQ(NimbraSceneMesh_VariantRows(5), 2u);
    EXPECT_EQ(NimbraSceneMesh_VariantRows(300), 75u);
    EXPECT_EQ(NimbraSceneMesh_VariantRows(301), 76u);
    // Every primitive keeps its material, also past the 256th.
    std::vector<uint32_t> rows(300 * 3);
    for (uint32_t i = 0; i < 300; ++i)
        for (uint32_t k = 0; k < 3; ++k) rows[i * 3 + k] = (i + k) % 128;
    NimbraGltfMesh g = {};
    g.primitive_count = 300;
    g.variant_stride = 3;
    g.variant_count = 3;
    g.primitive_materials = rows.data();
    std::vector<uint32_t> words(3 * 75 * 4);
    NimbraSceneMesh_VariantTable(&g, words.data());
    // 300 primitives fill 75 rows completely, so there is no padding. The last word checked is 300
    // * 2 + 299 = 899, with material 301 % 128 = 45.
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t i = 0; i < 300; ++i) ASSERT_EQ(words[4 * 75 * k + i], (i + k) % 128) << k << " " << i;
    // Without primitives or variants: one row of "no material".
    NimbraGltfMesh empty = {};
    // Non-empty start values prove that all four words are written even though both counts are
    // zero.
    uint32_t one[4] = {1, 2, 3, 4};
    NimbraSceneMesh_VariantTable(&empty, one);
    for (uint32_t w : one) EXPECT_EQ(w, 0xFFFFFFFFu);
}

TEST(SceneMeshRanges, MustTileTheIndexList)
{
    // Opaque, mask and blend indices must follow each other without gap or overlap, end exactly at
    // the index count, and each hold whole triangles. In the second case 6 + 6 = 12 is where blend
    // starts, and 12 + 6 = 18 is the end. The case with mask count 4 also adds up, 6 + 4 + 8 = 18,
    // and fails only because 4 is not a multiple of 3.
    struct Case {
        uint32_t index_count, opaque, mask_first, mask_count, blend_first, blend_count;
        bool valid;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, true},
        {18, 6, 6, 6, 12, 6, true},
        {18, 18, 18, 0, 18, 0, true},
        {18, 6, 6, 4, 10, 8, false},  // mask count 4
        {18, 6, 7, 6, 13, 5, false},  // mask first past the opaque count
        {18, 6, 6, 6, 12, 3, false},  // blend does not reach the end
        {18, 6, 6, 6, 15, 3, false},  // a gap before blend
        {18, 6, 6, 15, 21, 0, false}, // mask past the end
        {17, 5, 5, 6, 11, 6, false},  // blend first 11 not a multiple of 3
    };
    for (const auto& c : cases) {
        NimbraGltfMesh g = {};
        g.index_count = c.index_count;
        g.opaque_count = c.opaque;
        g.mask_first = c.mask_first;
        g.mask_count = c.mask_count;
        g.blend_first = c.blend_first;
        g.blend_count = c.blend_count;
        EXPECT_EQ(NimbraSceneMesh_RangesValid(&g), c.valid) << c.index_count << " " << c.mask_count;
    }
}

TEST(SceneMeshRadius, FromThePerAxisMaxima)
{
    const float mn[3] = {-3.0f, 1.0f, -12.0f};
    const float mx[3] = {2.0f, 4.0f, 5.0f};
    // Each axis contributes the larger magnitude of its two bounds, and the root of 9 + 16 + 144
    // is 13. Neither corner alone reaches that: the minimum corner is only about 12.4 from the
    // origin.
    EXPECT_FLOAT_EQ(NimbraSceneMesh_Radius(mn, mx), 13.0f); // 3, 4, 12
    const float mn2[3] = {-1.0f, -2.0f, -2.0f};
    const float mx2[3] = {0.5f, 0.5f, 0.5f};
    EXPECT_FLOAT_EQ(NimbraSceneMesh_Radius(mn2, mx2), 3.0f);
}

// The model checks come before any GPU work: their failures need no device.
TEST(SceneMeshCreate, RefusedModelsLogAndReportStatusOne)
{
    // Static storage lets the capture-free lambdas below use the array.
    static uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* name;
        void (*change)(NimbraFlightModel&);
        const char* message;
    } cases[] = {
        {"craft", [](NimbraFlightModel& m) { m.mesh.index_count = 6, m.mesh.mask_first = 0, m.mesh.mask_count = 4; },
         "nimbra.scene: craft: invalid opaque/mask/blend index ranges"},
        {"craft", [](NimbraFlightModel& m) { m.mesh.atlases[0] = {bytes, 8}; }, "nimbra.scene: craft: missing normal atlas"},
        {nullptr,
         [](NimbraFlightModel& m) {
             m.mesh.atlases[0] = {bytes, 8};
             m.mesh.atlases[1] = {bytes, 8};
             m.mesh.atlases[3] = {bytes, 8};
         },
         "nimbra.scene: <mesh>: missing metallic_rough atlas"},
        {"c", [](NimbraFlightModel& m) { m.mesh.atlases[3] = {bytes, 8}; }, "nimbra.scene: c: missing base_color atlas"},
    };
    for (const auto& c : cases) {
        NimbraFlightModel m = {};
        c.change(m);
        VekTestLogCapture log;
        // Neither 0, 1 nor 2, so a status that was never written cannot pass for a result.
        int32_t status = -1;
        EXPECT_EQ(NimbraScene_MeshCreate(nullptr, &m, c.name, &status), nullptr);
        EXPECT_EQ(status, 1) << c.message;
        EXPECT_EQ(log.count(c.message), 1u) << c.message;
        // Creation stops at the first failed check, so no second message may follow.
        EXPECT_EQ(log.lines().size(), 1u) << c.message;
    }
    // Four atlases that are not KTX2 files: refused without a message of its own.
    NimbraFlightModel m = {};
    for (auto& a : m.mesh.atlases) a = {bytes, 8};
    int32_t status = -1;
    EXPECT_EQ(NimbraScene_MeshCreate(nullptr, &m, "bad", &status), nullptr);
    EXPECT_EQ(status, 1);
}

TEST(SceneMeshOverlayBlock, VertexBlockGolden)
{
    float vp[16], model[16];
    for (int i = 0; i < 16; ++i) vp[i] = 0.5f * i, model[i] = -1.0f * i;
    NimbraOverlayRecord r = {};
    std::memcpy(r.model, model, sizeof(model));
    r.vertex_param = 2.75f;
    r.table_index = 7;
    uint8_t block[NIMBRA_OVERLAY_VERTEX_BLOCK];
    // The shader block has padding after the parameter and after the table index. Filling it first
    // proves that the packer clears bytes 132 to 143 and 148 to 159 itself.
    std::memset(block, 0xCD, sizeof(block));
    NimbraSceneMeshOverlay_VertexBlock(vp, &r, block);
    EXPECT_EQ(std::memcmp(block, vp, 64), 0);
    EXPECT_EQ(std::memcmp(block + 64, model, 64), 0);
    EXPECT_FLOAT_EQ(f32_at(block, 128), 2.75f);
    for (int o = 132; o < 144; o += 4) EXPECT_EQ(u32_at(block, o), 0u);
    // The table index starts a new 16-byte unit, which puts it at 144 instead of directly behind
    // the parameter at 128.
    EXPECT_EQ(u32_at(block, 144), 7u);
    for (int o = 148; o < 160; o += 4) EXPECT_EQ(u32_at(block, o), 0u);
}

// --- On the GPU ---------------------------------------------------------------------------

class SceneMeshGpu : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    static void TearDownTestSuite()
    {
        // The white textures are shared by scenes and outlive each one, so they are released here,
        // while the device still exists.
        NimbraSceneInternal_ReleaseWhiteTextures();
        VekGpu_End();
    }
    // A failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override { ASSERT_TRUE(s_gpu) << VekGpu_LastError(); }
    void TearDown() override
    {
        NimbraScene_MeshDestroy(mesh);
        NimbraFlightModel_Free(&model);
        NimbraScene_Destroy(scene);
        Nimbra_DestroyTexture(texture);
        // Read last, so that validation messages caused by destroying the objects above count as
        // well.
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    // Fills the fixture's model, which TearDown frees. The assertion returns from the enclosing
    // function, so this helper has to return void.
    void build(const TestGlb& spec)
    {
        const std::vector<uint8_t> bytes = spec.glb();
        char error[NIMBRA_GLTF_ERROR_SIZE];
        ASSERT_TRUE(NimbraFlightModel_BuildMemory(bytes.data(), bytes.size(), "craft.glb", &model, error, sizeof error))
            << error;
    }
    static bool s_gpu;
    NimbraFlightModel model = {};
    // Tests store what they create in these members and leave the release to TearDown. A test that
    // creates no mesh or scene leaves the pointer null, and it reaches its destroy function as
    // null.
    NimbraSceneMesh* mesh = nullptr;
    NimbraScene* scene = nullptr;
    NimbraTexture* texture = nullptr;
};
bool SceneMeshGpu::s_gpu = false;

TEST_F(SceneMeshGpu, UploadsAFlightModelInOneBatch)
{
    TestGlb spec;
    spec.variant_count = 2;
    spec.materials = {TestGlbMaterial{}, TestGlbMaterial{}};
    TestGlbComponent& c = spec.components[0];
    // Five primitives are one more than a row of the variant table holds, so each variant needs a
    // second row.
    c.primitives.assign(5, TestGlbPrimitive{});
    for (int i = 0; i < 5; ++i) {
        c.primitives[i].positions = {-3.0f + i, 0, 0, 1, 2.0f * i, 0, 0, 0, -4};
        c.primitives[i].material = i % 2;
        c.primitives[i].mappings = {{1, 1 - i % 2}};
    }
    c.primitives[4].positions = {-3, 0, 0, 1, 8, 0, 0, 0, -4};
    build(spec);
    ASSERT_EQ(model.mesh.primitive_count, 5u);
    // The fixture's atlases are stand-in bytes: put small KTX2 files in their place.
    for (int i = 0; i < 4; ++i) {
        uint8_t pixels[4 * 4 * 4];
        for (int k = 0; k < 64; ++k) pixels[k] = (uint8_t)(40 * i + k);
        // The model owns its atlas bytes and releases them later, so the old ones are freed before
        // the pointer is replaced by the writer's own allocation.
        std::free(model.mesh.atlases[i].data);
        model.mesh.atlases[i] = {};
        ASSERT_TRUE(write_ktx2_rgba_with_generated_mips_to_buffer(4, 4, pixels, 0, 0, &model.mesh.atlases[i].data,
                                                                  &model.mesh.atlases[i].size));
    }

    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    int32_t status = -1;
    mesh = NimbraScene_MeshCreate(cmd, &model, "craft", &status);
    // Submitted before the mesh is checked, so the command buffer is used up even if creation
    // failed and the test stops at the next line.
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(mesh->vertex_count, model.mesh.vertex_count);
    // Five triangles give 15 indices of 16 bits each, hence the 30 bytes of the index buffer.
    EXPECT_EQ(mesh->index_count, 15u);
    EXPECT_EQ(Nimbra_BufferSize(mesh->vertex_buffer), mesh->vertex_count * 56u);
    EXPECT_EQ(Nimbra_BufferSize(mesh->index_buffer), 30u);
    EXPECT_EQ(mesh->material_count, 2u);
    // Two material records of 128 bytes.
    EXPECT_EQ(Nimbra_BufferSize(mesh->materials), 256u);
    EXPECT_EQ(mesh->variant_stride, 2u);
    EXPECT_EQ(mesh->rows_per_variant, 2u);
    // Two variants of two rows, with 16 bytes per row.
    EXPECT_EQ(Nimbra_BufferSize(mesh->material_variants), 64u);
    EXPECT_EQ(mesh->single_sided, 1);
    for (NimbraTexture* t : mesh->atlases) {
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(Nimbra_TextureGetWidth(t), 4);
        // 4, 2 and 1 pixels wide.
        EXPECT_EQ(Nimbra_TextureGetMipCount(t), 3u);
    }

    EXPECT_FLOAT_EQ(mesh->radius, NimbraSceneMesh_Radius(model.bounds_min, model.bounds_max));
    EXPECT_GT(mesh->radius, 0.0f);
    EXPECT_EQ(mesh->components[0].mesh_type, 1);
    // The retained copies are the model's positions and indices.
    EXPECT_EQ(std::memcmp(mesh->retained_vertices[4].position, model.mesh.vertices[4].position, 12), 0);
    EXPECT_EQ(std::memcmp(mesh->retained_indices, model.mesh.indices, 30), 0);
    // The model's CPU data may go once the mesh exists.
    NimbraFlightModel_Free(&model);
    EXPECT_EQ(mesh->retained_indices[14], 14);
}

TEST_F(SceneMeshGpu, EmptyModelMakesOnlyTheTables)
{
    NimbraFlightModel empty = {};
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    int32_t status = -1;
    mesh = NimbraScene_MeshCreate(cmd, &empty, nullptr, &status);
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(mesh->vertex_buffer, nullptr);
    EXPECT_EQ(mesh->index_buffer, nullptr);
    // With no materials there is still one 128-byte record, and below it one 16-byte variant row,
    // so neither storage buffer has size zero.
    EXPECT_EQ(Nimbra_BufferSize(mesh->materials), 128u);
    EXPECT_EQ(Nimbra_BufferSize(mesh->material_variants), 16u);
    EXPECT_EQ(mesh->single_sided, 1);
}

TEST_F(SceneMeshGpu, MaterialsAreCutAt128)
{
    NimbraFlightModel m = {};
    std::vector<NimbraGltfMaterial> materials(129);
    // Placed just behind the cut: the sidedness of the mesh is decided over the full material
    // list, even though only 128 records are uploaded.
    materials[128].double_sided = 1;
    m.mesh.materials = materials.data();
    m.mesh.material_count = 129;
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    int32_t status = -1;
    mesh = NimbraScene_MeshCreate(cmd, &m, "many", &status);
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->material_count, 128u);
    EXPECT_EQ(Nimbra_BufferSize(mesh->materials), 128u * 128u);
    EXPECT_EQ(mesh->single_sided, 0); // the 129th is double-sided
}

TEST_F(SceneMeshGpu, OverlayCapWarnsOncePerFrame)
{
    NimbraSceneDesc d = {};
    d.output_width = 32;
    d.output_height = 32;
    scene = NimbraScene_Create(&d);
    ASSERT_NE(scene, nullptr);
    NimbraTextureDesc td = {1, 1, 1, NIMBRA_TEXTURE_FORMAT_RGBA8, NIMBRA_TEXTURE_USAGE_SAMPLED, 0, "t"};
    texture = Nimbra_CreateTexture(&td);
    ASSERT_NE(texture, nullptr);
    // Each vertex has six floats, so this array holds three.
    std::vector<float> vertices(6 * 3, 0.0f);
    NimbraSceneMeshOverlay o = {};
    o.vertices = vertices.data();
    o.vertex_count = 3;
    o.texture = texture;
    // This blend mode and the cull mode below lie outside the accepted values. Queuing must turn
    // them into 0 instead of storing them or dropping the overlay.
    o.blend_mode = 7;
    o.cull_mode = 3;
    NimbraSceneCamera cam = {};
    cam.orientation[0] = 1;
    cam.half_angle_x = cam.half_angle_y = 0.5f;
    const char* warning = "nimbra.scene: mesh-overlay cap hit; dropping";
    for (int frame = 0; frame < 2; ++frame) {
        // Beginning a frame resets the queue, the drop count and the warning, which is why both
        // passes expect the same numbers.
        ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
        VekTestLogCapture log;
        for (int i = 0; i < 64; ++i) NimbraScene_AddMeshOverlay(scene, &o);
        EXPECT_EQ(scene->overlay_count, 64);
        EXPECT_EQ(log.count(warning), 0u);
        // The 65th and 66th overlays are both dropped and counted, but only the first of them
        // warns.
        NimbraScene_AddMeshOverlay(scene, &o);
        NimbraScene_AddMeshOverlay(scene, &o);
        EXPECT_EQ(log.count(warning), 1u);
        EXPECT_EQ(scene->overlay_drops, 2);
        // 64 overlays of three vertices; dropped ones add nothing.
        EXPECT_EQ(scene->overlay_vertex_count, 192);
    }
    EXPECT_EQ(scene->overlays.records[63].blend_mode, 0); // 7 becomes alpha
    EXPECT_EQ(scene->overlays.records[63].cull_mode, 0);
    // The first vertex is the sum of the counts queued before it, 63 * 3 = 189.
    EXPECT_EQ(scene->overlays.records[63].first_vertex, 189u);
    // The vertex cap: 262144 in all.
    ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
    std::vector<float> big((size_t)262143 * 6, 0.0f);
    o.vertices = big.data();
    // One below the cap, so the next overlay with a single vertex lands exactly on it and must
    // still be accepted. The one after that would make 262145.
    o.vertex_count = 262143;
    NimbraScene_AddMeshOverlay(scene, &o);
    o.vertex_count = 1;
    NimbraScene_AddMeshOverlay(scene, &o); // exactly the cap
    EXPECT_EQ(scene->overlay_vertex_count, 262144);
    VekTestLogCapture log;
    NimbraScene_AddMeshOverlay(scene, &o);
    EXPECT_EQ(log.count(warning), 1u);
    EXPECT_EQ(scene->overlay_count, 2);
    // A missing texture or vertex list is ignored and not counted.
    o.texture = nullptr;
    NimbraScene_AddMeshOverlay(scene, &o);
    // Still the single drop from the vertex cap.
    EXPECT_EQ(scene->overlay_drops, 1);
}

// GPU objects that cannot be made: status 2, the step's message, nothing left behind.
TEST_F(SceneMeshGpu, ResourceFailuresReportStatusTwo)
{
    TestGlb spec;
    build(spec);
    // The fault hits the first object created, and creation goes from geometry to atlases to
    // material storage. Each case therefore leaves out the input of the earlier steps, so that the
    // fault lands on the step it is meant for.
    struct Case {
        bool geometry;
        bool atlases;
        const char* message;
    } cases[] = {
        {true, false, "nimbra.scene: craft: geometry buffer creation failed"},
        {false, true, "nimbra.scene: craft: base_color atlas upload failed"},
        {false, false, "nimbra.scene: craft: material storage build failed"},
    };
    for (const auto& c : cases) {
        NimbraFlightModel m = {};
        if (c.geometry) {
            // A shallow copy: the fixture's model keeps ownership of the arrays, and clearing the
            // atlas entries changes only the copy.
            m.mesh = model.mesh;
            for (auto& a : m.mesh.atlases) a = {}; // the fixture's stand-ins are not KTX2 files
        }
        for (int i = 0; c.atlases && i < 4; ++i) {
            uint8_t pixels[16] = {};
            ASSERT_TRUE(write_ktx2_rgba_with_generated_mips_to_buffer(2, 2, pixels, 0, 0, &m.mesh.atlases[i].data,
                                                                      &m.mesh.atlases[i].size));
        }
        VekTestLogCapture log;
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        // Armed after the command buffer is acquired and disarmed right after the call, so no
        // other object creation is affected.
        NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 1);
        int32_t status = -1;
        EXPECT_EQ(NimbraScene_MeshCreate(cmd, &m, "craft", &status), nullptr) << c.message;
        NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 0);
        EXPECT_EQ(status, 2) << c.message;
        EXPECT_EQ(log.count(c.message), 1u) << c.message;
        // A failed creation leaves nothing worth submitting, so the command buffer is given back
        // unsubmitted.
        Nimbra_CancelCommandBuffer(cmd);
        // Only the atlases written for this case belong to the test; the geometry still belongs to
        // the fixture's model.
        if (c.atlases)
            for (auto& a : m.mesh.atlases) std::free(a.data);
    }
}

// Overlays draw only with the storage ready: each with its blend and cull pipeline,
// its two blocks and its texture, from its own first vertex.
TEST_F(SceneMeshGpu, OverlaysDrawInQueueOrder)
{
    NimbraSceneDesc d = {};
    d.output_width = 32;
    d.output_height = 32;
    scene = NimbraScene_Create(&d);
    ASSERT_NE(scene, nullptr);
    NimbraTextureDesc td = {1, 1, 1, NIMBRA_TEXTURE_FORMAT_RGBA8, NIMBRA_TEXTURE_USAGE_SAMPLED, 0, "t"};
    texture = Nimbra_CreateTexture(&td);
    ASSERT_NE(texture, nullptr);
    NimbraBufferDesc bd = {3232, NIMBRA_BUFFER_USAGE_GRAPHICS_STORAGE_READ, 0};
    NimbraBuffer* tables = Nimbra_CreateBuffer(&bd);
    ASSERT_NE(tables, nullptr);
    std::vector<float> vertices(9 * 6, 0.0f);
    NimbraSceneCamera cam = {};
    cam.orientation[0] = 1;
    cam.half_angle_x = cam.half_angle_y = 0.5f;
    ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
    NimbraSceneMeshOverlay o = {};
    o.vertices = vertices.data();
    o.texture = texture;
    const struct {
        uint32_t count;
        // The three entries differ in blend and cull mode, so each needs a pipeline of its own.
        uint8_t blend, cull;
    } queued[] = {{3, 1, 2}, {6, 0, 0}, {3, 2, 1}};
    for (const auto& q : queued) {
        o.vertex_count = q.count;
        o.blend_mode = q.blend;
        o.cull_mode = q.cull;
        // The parameter depends on the count, giving 1.5, 3.0 and 1.5, so the middle overlay can
        // be told apart in the recorded blocks.
        o.vertex_param = 0.5f * q.count;
        o.fragment_params[1][2] = (float)q.blend;
        NimbraScene_AddMeshOverlay(scene, &o);
    }
    // Set directly in the queued record, to show that drawing takes the index from there and
    // carries it into the vertex block.
    scene->overlays.records[2].table_index = 5;
    // Runs one prepare, pass and submit, and returns what was recorded. It returns a value, so it
    // has to use EXPECT, as the ASSERT macros need a void function.
    auto record = [&]() {
        VekGpuRecorder rec;
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        EXPECT_EQ(NimbraSceneMeshOverlay_Prepare(scene, cmd), 1);
        NimbraRenderPassDesc pd = {};
        pd.color_target = scene->color;
        pd.depth_target = scene->depth;
        pd.clear_color = 1;
        pd.clear_depth = 1;
        pd.command_buffer = cmd;
        NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
        // Drops the commands of the upload and of the pass start, so that only the overlay draw
        // and the end of the pass remain.
        rec.clear();
        NimbraSceneMeshOverlay_Draw(scene, pass);
        Nimbra_EndRenderPass(pass);
        EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
        return std::make_pair(rec.commands(), rec.uniforms());
    };
    EXPECT_EQ(record().first, std::vector<std::string>{"end"}); // storage not ready
    scene->mesh_tables = tables;
    scene->storage_ready = 1;
    const auto [lines, blocks] = record();
    std::vector<std::string> draws;
    for (const auto& l : lines)
        if (l.rfind("draw", 0) == 0 || l.rfind("uniform", 0) == 0) draws.push_back(l);
    const std::vector<std::string> expected = {
        "uniform vert 0 160", "uniform frag 0 48", "draw 3 x1 @0",  "uniform vert 0 160", "uniform frag 0 48",
        "draw 6 x1 @3",       "uniform vert 0 160", "uniform frag 0 48", "draw 3 x1 @9"};
    EXPECT_EQ(draws, expected);
    EXPECT_EQ(lines[1].rfind("storage vert 0 ", 0), 0u) << lines[1];
    size_t pipelines = 0;
    for (const auto& l : lines) pipelines += l.rfind("pipeline", 0) == 0 ? 1 : 0;
    EXPECT_EQ(pipelines, 3u);
    ASSERT_EQ(blocks.size(), 6u);
    for (size_t i = 0; i < 3; ++i) {
        uint8_t want[NIMBRA_OVERLAY_VERTEX_BLOCK];
        NimbraSceneMeshOverlay_VertexBlock(scene->jittered_view_proj, &scene->overlays.records[i], want);
        // Two blocks are recorded per overlay, vertex first, so overlay i owns blocks 2i and 2i +
        // 1.
        EXPECT_EQ(std::memcmp(blocks[2 * i].data(), want, sizeof(want)), 0) << i;
        EXPECT_EQ(std::memcmp(blocks[2 * i + 1].data(), scene->overlays.records[i].fragment_params, 48), 0) << i;
    }
    EXPECT_EQ(u32_at(blocks[4].data(), 144), 5u);
    EXPECT_FLOAT_EQ(f32_at(blocks[2].data(), 128), 3.0f);
    // The twelve queued vertices of six floats come to only 288 bytes, so the buffer is not sized
    // to the exact need.
    EXPECT_EQ(Nimbra_BufferSize(scene->overlays.buffer), 65536u);
    // The test owns this buffer. It is detached first, so that the scene destroyed in TearDown
    // does not hold a pointer to a released object.
    scene->mesh_tables = nullptr;
    Nimbra_DestroyBuffer(tables);
}

// A shader that cannot be loaded makes overlay preparation fail in every frame.
TEST_F(SceneMeshGpu, OverlayShaderFailureFailsEveryFrame)
{
    NimbraSceneDesc d = {};
    d.output_width = 32;
    d.output_height = 32;
    scene = NimbraScene_Create(&d);
    ASSERT_NE(scene, nullptr);
    NimbraTextureDesc td = {1, 1, 1, NIMBRA_TEXTURE_FORMAT_RGBA8, NIMBRA_TEXTURE_USAGE_SAMPLED, 0, "t"};
    texture = Nimbra_CreateTexture(&td);
    std::vector<float> vertices(3 * 6, 0.0f);
    NimbraSceneMeshOverlay o = {};
    o.vertices = vertices.data();
    o.vertex_count = 3;
    o.texture = texture;
    NimbraSceneCamera cam = {};
    cam.orientation[0] = 1;
    cam.half_angle_x = cam.half_angle_y = 0.5f;
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(NimbraScene_Begin(scene, &cam), 1);
        // Nothing queued: nothing to prepare.
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        // An empty queue succeeds without touching the shaders. Loading them here would put them
        // out of reach of the fault armed below.
        EXPECT_EQ(NimbraSceneMeshOverlay_Prepare(scene, cmd), 1);
        NimbraScene_AddMeshOverlay(scene, &o);
        VekTestLogCapture log;
        // The fault is armed in the first frame only. The second frame must fail as well, because
        // the failed load is remembered and not tried again, and that is also why its message
        // appears just once.
        if (frame == 0) NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 1);
        EXPECT_EQ(NimbraSceneMeshOverlay_Prepare(scene, cmd), 0) << frame;
        NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 0);
        EXPECT_EQ(scene->overlay_prepared, 0);
        EXPECT_EQ(log.count("nimbra.scene: shader load failed: scene_mesh_overlay.vert"), frame == 0 ? 1u : 0u);
        Nimbra_CancelCommandBuffer(cmd);
    }
}

} // namespace
