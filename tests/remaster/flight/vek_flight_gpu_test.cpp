/*
 * Checks vertex layouts without a device, then, on a live device, how buffers grow, how pipeline
 * descriptions reach the platform, how a missing shader is reported, and what the mesh, line and
 * bolt-line pipelines really draw. The device tests share one session per test suite, and a
 * recorder callback copies the pipeline descriptions it sees into s_pipelines, so a test clears
 * that list just before the creation it wants to inspect. The drawing tests build on the same
 * fixture: they upload identity transforms and a small palette, draw triangles and lines at chosen
 * depths, and compare pixels read back after the GPU has finished.
 */
#include "remaster/flight/vek_flight_gpu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_gpu_record.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"
#include "remaster/flight/vek_flight_pipelines.h"
#include "scene/support/draw_target.h"
#include "support/test_hooks.h"
#include "scene/scene3d.h"

namespace {

// --- Vertex layouts (no device needed) -------------------------------------------------------

TEST(FlightVertexLayouts, StridesAndAttributeTables)
{
    // The array has 16 places for at most 11 attributes, so the same storage serves both layouts
    // and still leaves the tail untouched by a correct call.
    NimbraVertexBufferDesc buffer;
    NimbraVertexAttribute a[16];
    const struct {
        int32_t layout;
        uint32_t stride, count;
        // The offsets follow from three float3 fields of 12 bytes each (0, 12, 24) and then single
        // floats from byte 36 on. The mesh has 8 such floats, 36 + 8 * 4 = 68, and the line has 7,
        // 36 + 7 * 4 = 64. The line row leaves its eleventh offset at zero, which the loop does
        // not reach because it stops at count.
        uint32_t offsets[11];
    } cases[] = {
        {VEK_FLIGHT_LAYOUT_MESH, 68, 11, {0, 12, 24, 36, 40, 44, 48, 52, 56, 60, 64}},
        {VEK_FLIGHT_LAYOUT_LINE, 64, 10, {0, 12, 24, 36, 40, 44, 48, 52, 56, 60}},
    };
    for (const auto& c : cases) {
        // Filling the table with 0xFF makes a field the function forgets to write stand out;
        // zeroed memory would already match the expected slot 0 and format 0. It also keeps the
        // mesh results from passing as line results.
        std::memset(a, 0xFF, sizeof(a));
        ASSERT_EQ(VekFlightPipelines_VertexLayout(c.layout, &buffer, a, 16), c.count);
        EXPECT_EQ(buffer.slot, 0u);
        EXPECT_EQ(buffer.pitch, c.stride);
        EXPECT_EQ(buffer.per_instance, 0);
        for (uint32_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(a[i].location, i);
            EXPECT_EQ(a[i].buffer_slot, 0u);
            EXPECT_EQ(a[i].format, i < 3 ? 2u : 0u) << "float3 then float";
            EXPECT_EQ(a[i].offset, c.offsets[i]);
        }
        // The last attribute ends at the stride.
        EXPECT_EQ(a[c.count - 1].offset + 4, c.stride);
        // A table too small for the layout is refused.
        EXPECT_EQ(VekFlightPipelines_VertexLayout(c.layout, &buffer, a, c.count - 1), 0u);
    }
    // Values other than the two layouts give a count of 0. The pipeline test below relies on the
    // same rule to get a pipeline with no vertex input.
    for (int32_t other : {0, 3, -1}) EXPECT_EQ(VekFlightPipelines_VertexLayout(other, &buffer, a, 16), 0u);
}

// --- On the device --------------------------------------------------------------------------

// Copies of the pipeline descriptions that reach the device.
struct PipelineCopy {
    // This is a shallow copy: its vertex_buffers, attributes and color_targets pointers still
    // refer to the caller's arrays. Tests read those arrays through the three vectors and use desc
    // only for plain values and counts.
    NimbraGraphicsPipelineDesc desc;
    std::vector<NimbraVertexBufferDesc> buffers;
    std::vector<NimbraVertexAttribute> attributes;
    std::vector<NimbraColorTargetDesc> targets;
};
// Global because the recorder is a plain function and is registered with a null user pointer.
// References into it, such as the d used by the tests, end with the next clear or push_back.
std::vector<PipelineCopy> s_pipelines;
// Runs for each record the platform reports while the recorder is set. Other kinds are dropped
// first, since the pipeline pointer is read only for a pipeline record.
void capture(void*, const NimbraGpuRecord* r)
{
    if (r->kind != NIMBRA_GPU_RECORD_PIPELINE) return;
    PipelineCopy c;
    c.desc = *r->pipeline;
    c.buffers.assign(r->pipeline->vertex_buffers, r->pipeline->vertex_buffers + r->pipeline->vertex_buffer_count);
    c.attributes.assign(r->pipeline->attributes, r->pipeline->attributes + r->pipeline->attribute_count);
    c.targets.assign(r->pipeline->color_targets, r->pipeline->color_targets + r->pipeline->color_target_count);
    s_pipelines.push_back(c);
}

class FlightGpu : public ::testing::Test {
protected:
    // GoogleTest calls this once per test suite, and a derived fixture counts as its own suite.
    // FlightClassicPrograms therefore opens a second session and overwrites s_gpu with its result.
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    // The scene's shared textures belong to this session's device.
    static void TearDownTestSuite()
    {
        // The textures must go before VekGpu_End, while the device that made them still exists;
        // left in place, they would be carried into the next suite's session.
        NimbraSceneInternal_ReleaseWhiteTextures();
        VekGpu_End();
    }
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so a machine without a usable
        // device reports the reason once instead of failing in each call. TearDown still runs.
        ASSERT_TRUE(s_gpu) << VekGpu_LastError();
        s_pipelines.clear();
        Nimbra_SetGpuRecorder(capture, nullptr);
    }
    void TearDown() override
    {
        Nimbra_SetGpuRecorder(nullptr, nullptr);
        // The report is read last, so it also covers what the test body and a derived TearDown did
        // on the device. Any text in it fails the test, even when the other expectations held.
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    static bool s_gpu;
};
bool FlightGpu::s_gpu = false;

// Follows one buffer through growth, refusal and regrowth. The pointer and the capacity are
// updated together: after a failed growth both are cleared, so the caller has nothing left to
// destroy.
TEST_F(FlightGpu, BuffersGrowByDoublingWithoutTheirContent)
{
    const uint32_t usage = NIMBRA_BUFFER_USAGE_GRAPHICS_STORAGE_READ;
    NimbraBuffer* buffer = nullptr;
    uint32_t capacity = 0;
    // Starting from capacity 0, growth begins at 4096 and doubles until the need fits: 5000 takes
    // one doubling to 8192.
    ASSERT_TRUE(VekFlightRenderer_GrowBuffer(&buffer, &capacity, 5000, usage));
    EXPECT_EQ(capacity, 8192u);
    EXPECT_EQ(Nimbra_BufferSize(buffer), 8192u);
    EXPECT_EQ(Nimbra_BufferUsageFlags(buffer), usage);

    NimbraBuffer* same = buffer;
    ASSERT_TRUE(VekFlightRenderer_GrowBuffer(&buffer, &capacity, 8000, usage));
    // 8192 is the boundary: a need equal to the capacity still fits, so the same buffer must come
    // back.
    ASSERT_TRUE(VekFlightRenderer_GrowBuffer(&buffer, &capacity, 8192, usage));
    EXPECT_EQ(buffer, same);
    EXPECT_EQ(capacity, 8192u);

    // One call may double several times: 8192, 16384, 32768, 65536. The next need, one byte more
    // than that, takes a single further doubling.
    ASSERT_TRUE(VekFlightRenderer_GrowBuffer(&buffer, &capacity, 40000, usage));
    EXPECT_EQ(capacity, 65536u);
    EXPECT_EQ(Nimbra_BufferSize(buffer), 65536u);
    ASSERT_TRUE(VekFlightRenderer_GrowBuffer(&buffer, &capacity, 65537, usage));
    EXPECT_EQ(capacity, 131072u);

    // The platform refuses the usage: the old buffer is gone, nothing replaces it.
    EXPECT_FALSE(VekFlightRenderer_GrowBuffer(&buffer, &capacity, 200000, 0x10));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(capacity, 0u);

    // From nothing: no buffer for a need of 0; else the first capacity is 4096.
    EXPECT_TRUE(VekFlightRenderer_GrowBuffer(&buffer, &capacity, 0, usage));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(capacity, 0u);
    for (uint32_t need : {1u, 4096u}) {
        ASSERT_TRUE(VekFlightRenderer_GrowBuffer(&buffer, &capacity, need, usage)) << need;
        EXPECT_EQ(capacity, 4096u) << need;
        // The buffer is destroyed by hand, so the pointer and capacity have to be reset with it.
        // Otherwise the second round would find a capacity of 4096 that fits and hand back the
        // destroyed buffer.
        Nimbra_DestroyBuffer(buffer);
        buffer = nullptr;
        capacity = 0;
    }
    // A need past every 32-bit capacity fails without a buffer.
    ASSERT_TRUE(VekFlightRenderer_GrowBuffer(&buffer, &capacity, 4097, usage));
    EXPECT_EQ(capacity, 8192u);
    EXPECT_FALSE(VekFlightRenderer_GrowBuffer(&buffer, &capacity, 0x80000001u, usage));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(capacity, 0u);
    EXPECT_FALSE(VekFlightRenderer_GrowBuffer(nullptr, &capacity, 1, usage));
}

TEST_F(FlightGpu, PipelinesTranslateTheirDescriptions)
{
    NimbraShader* vs = VekFlightRenderer_CompileShader(VEK_FLIGHT_SHADER_MESH_VS, 0, VEK_FLIGHT_MESH_VS_SAMPLERS,
                                                       VEK_FLIGHT_MESH_VS_STORAGE, VEK_FLIGHT_MESH_VS_UNIFORMS);
    // The line program is compiled with the mesh program's resource counts because both take the
    // same number of samplers, storage buffers and uniform blocks.
    NimbraShader* line_vs = VekFlightRenderer_CompileShader(VEK_FLIGHT_SHADER_LINE_VS, 0, VEK_FLIGHT_MESH_VS_SAMPLERS,
                                                            VEK_FLIGHT_MESH_VS_STORAGE, VEK_FLIGHT_MESH_VS_UNIFORMS);
    NimbraShader* fs = VekFlightRenderer_CompileShader(VEK_FLIGHT_SHADER_MESH_FS, 1, VEK_FLIGHT_MESH_FS_SAMPLERS,
                                                       VEK_FLIGHT_MESH_FS_STORAGE, VEK_FLIGHT_MESH_FS_UNIFORMS);
    ASSERT_TRUE(vs && line_vs && fs);
    // Holding the creator as a function pointer lets one loop check all three. The two bolt rows
    // differ only in sample count, and the bolt pipeline uses the line's program and vertex
    // layout; what sets it apart is depth_write 0.
    const struct {
        const char* name;
        NimbraGraphicsPipeline* (*create)(const NimbraShader*, const NimbraShader*, int32_t, int32_t);
        NimbraShader* vs;
        uint32_t stride, attributes;
        int32_t depth_write;
        int32_t samples;
    } cases[] = {
        {"mesh", VekFlightRenderer_CreateMeshPipeline, vs, 68, 11, 1, 1},
        {"line", VekFlightRenderer_CreateLinePipeline, line_vs, 64, 10, 1, 4},
        {"bolt line", VekFlightRenderer_CreateBoltLinePipeline, line_vs, 64, 10, 0, 1},
        {"bolt line 8", VekFlightRenderer_CreateBoltLinePipeline, line_vs, 64, 10, 0, 8},
    };
    for (const auto& c : cases) {
        // Each creation must be the only entry, so that index 0 below is the pipeline of this row.
        s_pipelines.clear();
        NimbraGraphicsPipeline* p = c.create(c.vs, fs, NIMBRA_TEXTURE_FORMAT_R11G11B10F, c.samples);
        ASSERT_NE(p, nullptr) << c.name;
        ASSERT_EQ(s_pipelines.size(), 1u) << c.name;
        const PipelineCopy& d = s_pipelines[0];
        EXPECT_EQ(d.desc.vertex_shader, c.vs);
        EXPECT_EQ(d.desc.fragment_shader, fs);
        EXPECT_EQ(d.desc.primitive, 0) << c.name;
        EXPECT_EQ(d.desc.cull, 0) << c.name;
        ASSERT_EQ(d.buffers.size(), 1u);
        EXPECT_EQ(d.buffers[0].pitch, c.stride) << c.name;
        EXPECT_EQ(d.buffers[0].per_instance, 0);
        ASSERT_EQ(d.attributes.size(), c.attributes) << c.name;
        // Attribute 3 is the first single float, right after three float3 fields: 3 * 12 = 36 in
        // both layouts.
        EXPECT_EQ(d.attributes[3].offset, 36u);
        EXPECT_EQ(d.desc.depth_format, (uint32_t)NIMBRA_TEXTURE_FORMAT_D32F) << c.name;
        EXPECT_EQ(d.desc.depth_test, 1) << c.name;
        EXPECT_EQ(d.desc.depth_write, c.depth_write) << c.name;
        // All three creators share this comparison. The drawing tests show its effect: depth is
        // cleared to 0 and the larger value wins.
        EXPECT_EQ(d.desc.compare, 5) << c.name;
        ASSERT_EQ(d.targets.size(), 1u);
        EXPECT_EQ(d.targets[0].format, (uint32_t)NIMBRA_TEXTURE_FORMAT_R11G11B10F);
        EXPECT_EQ(d.targets[0].blend.enabled, 0);
        EXPECT_EQ(d.targets[0].blend.write_mask, 15);
        EXPECT_EQ(d.desc.sample_count, (uint32_t)c.samples) << c.name;
        Nimbra_DestroyGraphicsPipeline(p);
    }

    // The compact description in full: no vertex input (the star programs), two
    // targets, the second blended.
    NimbraShader* plain_vs = VekFlightRenderer_CompileShader("flight_stars.vert", 0, 0, 1, 1);
    NimbraShader* plain_fs = VekFlightRenderer_CompileShader("flight_stars.frag", 1, 0, 0, 0);
    ASSERT_TRUE(plain_vs && plain_fs);
    VekFlightPipelineDesc desc = {};
    // 7 is not a known layout, so the pipeline gets neither a vertex buffer nor attributes, as the
    // zero counts below confirm.
    desc.vertex_layout = 7;
    desc.primitive = 3;
    // Without a depth attachment the depth format comes out as 0, although depth_test is set; the
    // comparison is still passed on unchanged.
    desc.depth_attachment = 0;
    desc.depth_test = 1;
    desc.compare = 2;
    desc.color_format = NIMBRA_TEXTURE_FORMAT_RGBA8;
    desc.write_mask = 5;
    desc.color_format2 = NIMBRA_TEXTURE_FORMAT_RGBA16F;
    // This mask is deliberately narrower than the result. Target 0 is not blended and keeps its
    // mask of 5, while blending on target 1 replaces the 1 with 15.
    desc.write_mask2 = 1;
    desc.blend2 = 1;
    desc.color_target_count = 2;
    desc.sample_count = 1;
    s_pipelines.clear();
    NimbraGraphicsPipeline* p = VekFlightPipelines_CreateGraphicsPipeline(plain_vs, plain_fs, &desc);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(s_pipelines.size(), 1u);
    const PipelineCopy& d = s_pipelines[0];
    EXPECT_EQ(d.desc.vertex_buffer_count, 0u);
    EXPECT_EQ(d.desc.attribute_count, 0u);
    EXPECT_EQ(d.desc.primitive, 3);
    EXPECT_EQ(d.desc.depth_format, 0u);
    EXPECT_EQ(d.desc.compare, 2);
    ASSERT_EQ(d.targets.size(), 2u);
    EXPECT_EQ(d.targets[0].blend.enabled, 0);
    EXPECT_EQ(d.targets[0].blend.write_mask, 5);
    EXPECT_EQ(d.targets[1].format, (uint32_t)NIMBRA_TEXTURE_FORMAT_RGBA16F);
    EXPECT_EQ(d.targets[1].blend.enabled, 1);
    // These factors suit colour already multiplied by its alpha. With an adding blend, a source of
    // 0.25 at alpha 0.5 over 0.8 gives 0.25 + 0.8 * 0.5 = 0.65.
    EXPECT_EQ(d.targets[1].blend.src_color, 1);   // one
    EXPECT_EQ(d.targets[1].blend.dst_color, 7);   // one minus source alpha
    EXPECT_EQ(d.targets[1].blend.src_alpha, 1);
    EXPECT_EQ(d.targets[1].blend.dst_alpha, 7);
    EXPECT_EQ(d.targets[1].blend.write_mask, 15) << "a blended target writes every channel";
    Nimbra_DestroyGraphicsPipeline(p);

    EXPECT_EQ(VekFlightPipelines_CreateGraphicsPipeline(vs, fs, nullptr), nullptr);
    Nimbra_DestroyShader(plain_vs);
    Nimbra_DestroyShader(plain_fs);
    Nimbra_DestroyShader(vs);
    Nimbra_DestroyShader(line_vs);
    Nimbra_DestroyShader(fs);
}

TEST_F(FlightGpu, AMissingShaderLogsOnceAndGivesNoPipeline)
{
    // The capture has to exist before the first compile, or the message it counts would be missed.
    VekTestLogCapture log;
    NimbraShader* missing = VekFlightRenderer_CompileShader("flight_missing.vert", 0, 0, 1, 2);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(log.count("shader load failed"), 1u);
    EXPECT_EQ(log.count("vek.flight: shader load failed: flight_missing.vert"), 1u);
    NimbraShader* fs = VekFlightRenderer_CompileShader(VEK_FLIGHT_SHADER_MESH_FS, 1, 2, 2, 1);
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(VekFlightRenderer_CreateMeshPipeline(missing, fs, NIMBRA_TEXTURE_FORMAT_RGBA8, 1), nullptr);
    // Here the fragment shader is the null one. The first argument only has to be non-null, which
    // is why fs can stand in that place.
    EXPECT_EQ(VekFlightRenderer_CreateBoltLinePipeline(fs, nullptr, NIMBRA_TEXTURE_FORMAT_RGBA8, 1), nullptr);
    // The count is still 1, so passing a null shader to a creator adds no second message. The
    // empty s_pipelines shows that both calls were turned down before a description reached the
    // device.
    EXPECT_EQ(log.count("shader load failed"), 1u);
    EXPECT_TRUE(s_pipelines.empty());
    Nimbra_DestroyShader(fs);
}

// --- The classic programs draw with their bindings ---------------------------------------------

constexpr int32_t kSize = 64;

// The caller must keep offset + 4 within the vector, as nothing is checked here. Copying bytes
// avoids writing a float through a byte pointer.
void put_f32(std::vector<uint8_t>& b, uint32_t offset, float v)
{
    std::memcpy(b.data() + offset, &v, 4);
}

// The per-draw vertex block: the view-projection and model identity, the mesh-table
// entry 0.
std::vector<uint8_t> mesh_vs_block()
{
    // The matrices take bytes 0 to 63 and 64 to 127. A 4x4 identity has its ones at floats 0, 5,
    // 10 and 15, hence 4 * (5 * i). With both set to identity, the positions in draw() act
    // directly as clip coordinates, and z as depth.
    std::vector<uint8_t> b(240, 0);
    for (int i = 0; i < 4; ++i) {
        put_f32(b, 4 * (5 * i), 1.0f);        // view-projection
        put_f32(b, 64 + 4 * (5 * i), 1.0f);   // model
    }
    put_f32(b, 148, 0.0f);
    put_f32(b, 152, 1.0f);  // light direction (0, 0, 1)
    // A 3x3 identity whose rows are 16 bytes apart: the ones land at bytes 160, 180 and 200.
    for (int k = 0; k < 3; ++k) put_f32(b, 160 + 16 * k + 4 * k, 1.0f);
    return b;
}

// One identity mesh-table entry.
std::vector<float> identity_table()
{
    // 50 transforms of 12 floats fill 0 to 599, with ones at floats 0, 5 and 10 of each. Four runs
    // of 52 follow, 600 + 4 * 52 = 808 floats, which is the 3232 bytes of the buffer and of its
    // upload.
    std::vector<float> t(808, 0.0f);
    for (int c = 0; c < 50; ++c)
        for (int r = 0; r < 3; ++r) t[12 * c + 5 * r] = 1.0f;
    // Visibility 1 (floats 600..651), highlight and markings 0, emissive 1 (756..807).
    for (int i = 0; i < 52; ++i) {
        t[600 + i] = 1.0f;
        t[756 + i] = 1.0f;
    }
    return t;
}

// Vertices are copied to the GPU as raw bytes, so the order of the fields must match the attribute
// offsets tested above. The assertion catches a changed size, but not two swapped floats.
struct MeshVertex {
    float position[3], face_normal[3], normal[3];
    float color, color2, component, smooth, s, t, decal_first, decal_count;
};
static_assert(sizeof(MeshVertex) == 68, "the mesh layout");
struct LineVertex {
    float a[3], b[3], normal[3];
    float along, side, color_byte, color, word, component, smooth;
};
static_assert(sizeof(LineVertex) == 64, "the line layout");

class FlightClassicPrograms : public FlightGpu {
protected:
    void SetUp() override
    {
        // The base goes first, as everything below needs the device. Shaders then come before the
        // pipelines made from them.
        FlightGpu::SetUp();
        target = VekTestTarget_Create(kSize, kSize);
        depth = VekFlightRenderer_CreateDepthRt(kSize, kSize);
        mesh_vs = VekFlightRenderer_CompileShader(VEK_FLIGHT_SHADER_MESH_VS, 0, 0, 1, 2);
        line_vs = VekFlightRenderer_CompileShader(VEK_FLIGHT_SHADER_LINE_VS, 0, 0, 1, 2);
        fs = VekFlightRenderer_CompileShader(VEK_FLIGHT_SHADER_MESH_FS, 1, 2, 2, 1);
        ASSERT_TRUE(target.target && depth && mesh_vs && line_vs && fs);
        mesh = VekFlightRenderer_CreateMeshPipeline(mesh_vs, fs, NIMBRA_TEXTURE_FORMAT_RGBA8, 1);
        line = VekFlightRenderer_CreateLinePipeline(line_vs, fs, NIMBRA_TEXTURE_FORMAT_RGBA8, 1);
        bolt = VekFlightRenderer_CreateBoltLinePipeline(line_vs, fs, NIMBRA_TEXTURE_FORMAT_RGBA8, 1);
        ASSERT_TRUE(mesh && line && bolt);
        materials = VekFlightRenderer_CreateDataTex(NIMBRA_TEXTURE_FORMAT_R8, 16, 45);
        palette = VekFlightRenderer_CreateDataTex(NIMBRA_TEXTURE_FORMAT_BGRA8_SRGB, 256, 1);
        table = VekFlightRenderer_CreateBuffer(3232, NIMBRA_BUFFER_USAGE_GRAPHICS_STORAGE_READ);
        vertices = VekFlightRenderer_CreateBuffer(4096, NIMBRA_BUFFER_USAGE_VERTEX);
        // Room for 128 indices of 16 bits. Together with the 4096 vertex bytes this limits how
        // many steps one draw() may hold: a line takes 256 bytes, a triangle 204.
        indices = VekFlightRenderer_CreateBuffer(256, NIMBRA_BUFFER_USAGE_INDEX);
        ASSERT_TRUE(materials && palette && table && vertices && indices);
    }
    void TearDown() override
    {
        for (NimbraGraphicsPipeline* p : {mesh, line, bolt}) Nimbra_DestroyGraphicsPipeline(p);
        for (NimbraShader* s : {mesh_vs, line_vs, fs}) Nimbra_DestroyShader(s);
        Nimbra_DestroyTexture(materials);
        Nimbra_DestroyTexture(palette);
        for (NimbraBuffer* b : {table, vertices, indices}) Nimbra_DestroyBuffer(b);
        Nimbra_DestroyDepthTarget(depth);
        VekTestTarget_Destroy(&target);
        // The base TearDown comes last so that its validation check also sees the destroy calls
        // above.
        FlightGpu::TearDown();
    }
    // Material row r shades to palette entry 100 + r; entries 101, 102, 103 are red,
    // green, blue.
    bool upload_tables(NimbraCommandBuffer* cmd)
    {
        std::vector<uint8_t> rows(16 * 45);
        // All 16 columns of a row hold the same value, so the shade picked within the row cannot
        // change the colour. Only the row matters: colour 1 gives 101, red.
        for (int r = 0; r < 45; ++r)
            for (int s = 0; s < 16; ++s) rows[16 * r + s] = (uint8_t)(100 + r);
        std::vector<uint8_t> bgra(256 * 4, 0);
        // Bytes are in blue, green, red, alpha order, so {0, 0, 255, 255} is red. Using only 0 and
        // 255 keeps the sRGB conversion exact, which the strict pixel comparisons need.
        const uint8_t colors[3][4] = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}};
        for (int i = 0; i < 3; ++i) std::memcpy(&bgra[4 * (101 + i)], colors[i], 4);
        const std::vector<float> t = identity_table();
        return VekFlightRenderer_UploadToTexture(cmd, materials, 16, 45, 1, rows.data()) &&
               VekFlightRenderer_UploadToTexture(cmd, palette, 256, 1, 4, bgra.data()) &&
               VekFlightRenderer_UploadToBuffer(cmd, table, t.data(), 3232);
    }
    // Binds what the classic passes bind: the mesh tables, both samplers, the
    // mesh-table buffer in place of the markings, the per-draw block and the
    // fragment block.
    void bind_common(NimbraRenderPass* pass)
    {
        Nimbra_BindStorageBuffer(pass, 0, 0, table);
        // Both textures are lookup tables, so they need nearest sampling: filtering would mix
        // neighbouring palette numbers into an unrelated entry.
        Nimbra_BindTextureSampler(pass, 1, 0, materials, Nimbra_NearestSampler());
        Nimbra_BindTextureSampler(pass, 1, 1, palette, Nimbra_NearestSampler());
        Nimbra_BindStorageBuffer(pass, 1, 0, table);
        Nimbra_BindStorageBuffer(pass, 1, 1, table);
        const std::vector<uint8_t> vsb = mesh_vs_block();
        Nimbra_BindUniformData(pass, 0, 0, vsb.data(), 240);
        const float frag[4] = {0.0f, 4.0f, 0.5f, 0.0f};
        Nimbra_BindUniformData(pass, 1, 0, frag, 16);
    }
    // Draws, in order, each of `steps`: 'T' a triangle over the whole target's middle
    // at depth `z` in colour row 1 (red), 'L' / 'B' a horizontal line (line / bolt-line
    // pipeline) at depth z in row 2 (green). Returns the read-back pixels.
    std::vector<uint8_t> draw(const std::string& steps, const std::vector<float>& depths)
    {
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        EXPECT_TRUE(upload_tables(cmd));
        std::vector<uint8_t> data;
        std::vector<uint16_t> idx;
        // Vertex data: per step its own range.
        std::vector<std::pair<uint32_t, uint32_t>> ranges;  // (byte offset, first index)
        for (size_t i = 0; i < steps.size(); ++i) {
            const float z = depths[i];
            const uint32_t at = (uint32_t)data.size();
            // Indices restart at 0 for each step because the vertex buffer is bound at the step's
            // own byte offset. For "TL" the line starts at byte 3 * 68 = 204 and at index 3.
            ranges.push_back({at, (uint32_t)idx.size()});
            if (steps[i] == 'T') {
                const float p[3][2] = {{-0.9f, -0.9f}, {0.9f, -0.9f}, {0.0f, 0.9f}};
                for (auto& q : p) {
                    MeshVertex v = {};
                    v.position[0] = q[0];
                    v.position[1] = q[1];
                    v.position[2] = z;
                    v.face_normal[2] = v.normal[2] = -1.0f;
                    v.color = v.color2 = 1.0f;
                    const uint8_t* b = (const uint8_t*)&v;
                    data.insert(data.end(), b, b + sizeof(v));
                }
                for (uint16_t k = 0; k < 3; ++k) idx.push_back(k);
            } else {
                // The four corners of a line carry the same two end points and differ only in
                // along (0 or 1) and side (-1 or 1).
                const float along_side[4][2] = {{0, -1}, {0, 1}, {1, -1}, {1, 1}};
                for (auto& q : along_side) {
                    LineVertex v = {};
                    v.a[0] = -0.8f;
                    v.b[0] = 0.8f;
                    v.a[2] = v.b[2] = z;
                    v.along = q[0];
                    v.side = q[1];
                    v.color = 2.0f;
                    v.color_byte = 2.0f;
                    const uint8_t* b = (const uint8_t*)&v;
                    data.insert(data.end(), b, b + sizeof(v));
                }
                // Two triangles that share the edge between corners 1 and 2 form the strip.
                for (uint16_t k : {0, 2, 1, 1, 2, 3}) idx.push_back(k);
            }
        }
        // The uploads are recorded before the render pass begins, in the same command buffer, so
        // the draws read the new data.
        EXPECT_TRUE(Nimbra_UploadBufferDataCmd(cmd, vertices, 0, data.data(), (uint32_t)data.size()));
        EXPECT_TRUE(Nimbra_UploadBufferDataCmd(cmd, indices, 0, idx.data(), (uint32_t)(idx.size() * 2)));

        NimbraRenderPassDesc pd = {};
        pd.color_target = target.target;
        pd.depth_target = depth;
        pd.clear_color = 1;
        pd.clear_value[3] = 1.0f;  // opaque black, for the pictures
        pd.clear_depth = 1;
        // The larger depth is the nearer one here, so 0 is the farthest value and the first draw
        // at 0.5 or 0.75 passes.
        pd.depth_clear_value = 0.0f;
        pd.command_buffer = cmd;
        pd.label = "classic programs";
        NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
        EXPECT_NE(pass, nullptr);
        for (size_t i = 0; i < steps.size(); ++i) {
            const bool tri = steps[i] == 'T';
            Nimbra_BindGraphicsPipeline(pass, tri ? mesh : steps[i] == 'L' ? line : bolt);
            bind_common(pass);
            if (tri) {
                std::vector<uint8_t> lights(528, 0);
                // Uniform slot 1 of the vertex stage differs by program: 528 bytes for the mesh,
                // left at zero here, and 16 for the lines.
                Nimbra_BindUniformData(pass, 0, 1, lights.data(), 528);
            } else {
                // Clip space is 2 units wide, so 2 / 64 = 0.03125 is the size of one pixel in it.
                const float line_block[4] = {2.0f / kSize, 2.0f / kSize, 4.0f, 0.5f};
                Nimbra_BindUniformData(pass, 0, 1, line_block, 16);
            }
            Nimbra_BindVertexBuffer(pass, 0, vertices, ranges[i].first);
            Nimbra_BindIndexBuffer(pass, indices, 0, 0);
            Nimbra_DrawIndexed(pass, tri ? 3 : 6, ranges[i].second, 0);
        }
        Nimbra_EndRenderPass(pass);
        EXPECT_FALSE(Nimbra_CommandBufferFailed(cmd)) << Nimbra_CommandBufferFailureText(cmd);
        // The wait must come before the read-back, as the pixels are complete only once the GPU
        // has finished.
        EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
        return VekTestTarget_Read(target);
    }
    VekTestTarget target;
    NimbraDepthTarget* depth = nullptr;
    NimbraShader *mesh_vs = nullptr, *line_vs = nullptr, *fs = nullptr;
    NimbraGraphicsPipeline *mesh = nullptr, *line = nullptr, *bolt = nullptr;
    NimbraTexture *materials = nullptr, *palette = nullptr;
    NimbraBuffer *table = nullptr, *vertices = nullptr, *indices = nullptr;
};

// Exact comparison, without tolerance; alpha is not looked at.
bool is(const VekTestPixel& p, int r, int g, int b)
{
    return p.r == r && p.g == g && p.b == b;
}

TEST_F(FlightClassicPrograms, MeshAndLinesDrawThroughTheirTables)
{
    const std::vector<uint8_t> px = draw("TL", {0.5f, 0.75f});
    ASSERT_FALSE(px.empty());
    // Written before the pixel checks, so the picture is there to look at when one of them fails.
    VekTestTarget_WritePng(target, px, "remaster_flight_classic_programs");
    // The line over the triangle's middle row; the triangle below and above it.
    EXPECT_TRUE(is(VekTest_PixelAt(px, kSize, kSize / 2, kSize / 2), 0, 255, 0));
    EXPECT_TRUE(is(VekTest_PixelAt(px, kSize, kSize / 2, kSize / 2 + 8), 255, 0, 0));
    EXPECT_TRUE(is(VekTest_PixelAt(px, kSize, kSize / 2, kSize / 2 - 8), 255, 0, 0));
    // The centre of this corner pixel lies near -0.95, outside the triangle's limit of 0.9, so it
    // must keep the clear colour.
    EXPECT_TRUE(is(VekTest_PixelAt(px, kSize, 1, 1), 0, 0, 0));
}

TEST_F(FlightClassicPrograms, BoltLinesTestDepthButNeverWriteIt)
{
    // Each draw() clears colour and depth, so the rows are independent. In "BT" the bolt at 0.75
    // passes against 0 but leaves the stored depth at 0, so the triangle at 0.5 passes too and
    // shows red. In "LT" the line stores 0.75, and the triangle at 0.5 fails.
    const struct {
        const char* name;
        std::string steps;
        std::vector<float> depths;
        int centre_red;  // 255: the triangle shows at the line's place
    } cases[] = {
        // A line writes its depth: the farther triangle after it stays hidden.
        {"line then farther triangle", "LT", {0.75f, 0.5f}, 0},
        // A bolt does not: the farther triangle after it covers it.
        {"bolt then farther triangle", "BT", {0.75f, 0.5f}, 255},
        // A bolt behind a triangle is hidden by the depth test.
        {"triangle then farther bolt", "TB", {0.75f, 0.5f}, 255},
        {"triangle then nearer bolt", "TB", {0.5f, 0.75f}, 0},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> px = draw(c.steps, c.depths);
        ASSERT_FALSE(px.empty()) << c.name;
        const VekTestPixel centre = VekTest_PixelAt(px, kSize, kSize / 2, kSize / 2);
        EXPECT_EQ(centre.r, c.centre_red) << c.name;
        // The centre is either pure red or pure green, so green is the complement: 255 - 255 = 0
        // where the triangle shows, 255 - 0 = 255 where the line does. A black centre, with
        // nothing drawn, fails this check.
        EXPECT_EQ(centre.g, 255 - c.centre_red) << c.name;
    }
}

} // namespace
