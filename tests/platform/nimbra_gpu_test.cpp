/*
 * Drives the GPU layer on a device and checks pixels, error sentences, statistics and object
 * counts, after a few tests that need no device. The NimbraGpu fixture opens the device for each
 * test, makes objects through helpers that remember them, and destroys them before the device
 * closes. A picture test uploads data, records a pass into a command buffer, submits it and reads
 * the target back. A failure test arms an injected fault or passes a bad description, then
 * compares the text kept by the command buffer with the last render error. Faults, statistics and
 * the last error outlive single calls, so setup and teardown reset them.
 */
#include "platform/nimbra_gpu.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_vk.h"
#include "platform/support/gpu_env.h"
#include "support/test_hooks.h"

namespace {

// --- The upload slice plan (no device) ----------------------------------------------------

TEST(NimbraUploadPlan, ChunksGrowGeometricallyAndSlicesAreAligned)
{
    // The first four numbers go in: the current chunk's capacity, the bytes used in it, the size
    // planned for the next chunk, and the request. The last three come out: the new chunk's size,
    // where 0 means the current chunk is kept, the slice's offset, and the next planned size. For
    // a request of 100000, 65536 is too small and doubles to 131072, and the next size becomes
    // 262144.
    struct Case {
        uint32_t capacity, used, next, request;
        uint32_t new_chunk, offset, next_out;
    } cases[] = {
        {0, 0, 65536, 100, 65536, 0, 131072},                // fresh: a 64 KiB chunk
        {65536, 100, 131072, 100, 0, 112, 131072},           // second slice at the next 16 bytes
        {0, 0, 65536, 100000, 131072, 0, 262144},            // doubled until it fits
        {0, 0, 65536, 20971520, 21037056, 0, 65536},         // oversize: exact, 64 KiB multiple
        {65536, 65530, 131072, 16, 131072, 0, 262144},       // does not fit after alignment
        {65536, 65520, 131072, 16, 0, 65520, 131072},        // fits exactly
        {0, 0, 16777216, 100, 16777216, 0, 16777216},        // at the cap: next stays
        {0, 0, 65536, 9000000, 16777216, 0, 65536},          // a chunk of the cap leaves next alone
        {0, 0, 65536, 16777216 - 15, 16777216, 0, 65536},    // plus 15 bytes exactly the cap
        {0, 0, 12582912, 100, 12582912, 0, 16777216},        // above 8 MiB: next is the cap
        {0, 0, 524288, 100, 524288, 0, 1048576},             // next size already larger: kept growing
    };
    // Sizing a new chunk leaves room for 15 bytes of alignment on top of the request. That is why
    // 20971520, already a multiple of 65536, still gets 21037056, one step of 65536 more. In a
    // kept chunk only the offset is aligned: 100 used bytes move the slice to 112, while 65530
    // rounds up to 65536, leaves no room and forces a new chunk.
    for (const auto& c : cases) {
        uint32_t chunk = 0, offset = 0, next = 0;
        ASSERT_TRUE(Nimbra_PlanUploadSlice(c.capacity, c.used, c.next, c.request, &chunk, &offset, &next));
        EXPECT_EQ(chunk, c.new_chunk) << c.request;
        EXPECT_EQ(offset, c.offset) << c.request;
        EXPECT_EQ(next, c.next_out) << c.request;
    }
    uint32_t chunk = 0, offset = 0, next = 0;
    // 4294901760 is the largest multiple of 65536 that 32 bits can hold. A request 15 bytes below
    // it still gets a chunk of exactly that size. One of the full value would round up to
    // 4294967296, which no longer fits, so the plan refuses it and does not wrap to a tiny chunk.
    EXPECT_TRUE(Nimbra_PlanUploadSlice(0, 0, 65536, 4294901760u - 15u, &chunk, &offset, &next));
    EXPECT_EQ(chunk, 4294901760u);
    EXPECT_FALSE(Nimbra_PlanUploadSlice(0, 0, 65536, 4294901760u, &chunk, &offset, &next));
    EXPECT_FALSE(Nimbra_PlanUploadSlice(0, 0, 65536, 0xFFFFFFFFu, &chunk, &offset, &next));
}

// The driver's general messages are chatter, not findings: the first of a kind (its
// text without digits) is logged at information level, or as a warning when the driver
// calls it an error, and the rest only counted; nothing below warning severity is
// logged, and none of them counts as a validation finding.
TEST(NimbraVkDebugMessages, GeneralMessagesAreLoggedOncePerKindBelowWarnings)
{
    const uint32_t warning = 0x100, error = 0x1000, info = 0x10, general = 0x1;
    // The count is taken first and compared at the end, so findings from tests that ran earlier do
    // not matter.
    const uint32_t findings = NimbraVk_ValidationMessageCount();
    // Forgetting clears the known kinds and the repeat count, which gives the exact numbers below
    // a fixed starting point.
    NimbraVk_ForgetDriverMessages();
    VekTestLogCapture cap;
    const std::string spirv = "SPIR-V WARNING:\n    Decoration not allowed on struct members: SpvDecorationInvariant";
    // The three SPIR-V texts differ only in their digits, so they are one kind: the first is
    // logged with its own numbers and the other two are counted. With the second loader error that
    // makes three repeats. The information message is neither logged nor counted, and a null text
    // is logged as a kind of its own.
    NimbraVk_HandleDebugMessage(warning, general, ("SPIR-V offset 1972: " + spirv + "\n    1972 bytes").c_str());
    NimbraVk_HandleDebugMessage(warning, general, ("SPIR-V offset 1740: " + spirv + "\n    1740 bytes").c_str());
    NimbraVk_HandleDebugMessage(warning, general, ("SPIR-V offset 1972: " + spirv + "\n    1972 bytes").c_str());
    NimbraVk_HandleDebugMessage(error, general, "loader: a layer manifest cannot be read");
    NimbraVk_HandleDebugMessage(error, general, "loader: a layer manifest cannot be read");
    NimbraVk_HandleDebugMessage(info, general, "loader: searching the driver folders");
    NimbraVk_HandleDebugMessage(warning, general, nullptr);
    const std::vector<VekTestLogLine> lines = cap.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].priority, SDL_LOG_PRIORITY_INFO);
    EXPECT_EQ(lines[0].text, "nimbra: Vulkan: SPIR-V offset 1972: " + spirv + "\n    1972 bytes");
    EXPECT_EQ(lines[1].priority, SDL_LOG_PRIORITY_WARN);
    EXPECT_EQ(lines[1].text, "nimbra: Vulkan: loader: a layer manifest cannot be read");
    EXPECT_EQ(lines[2].priority, SDL_LOG_PRIORITY_INFO);
    EXPECT_EQ(lines[2].text, "nimbra: Vulkan: (no text)");
    EXPECT_EQ(NimbraVk_RepeatedDriverMessageCount(), 3u);
    EXPECT_EQ(NimbraVk_ValidationMessageCount(), findings);

    // Past 32 kinds a new kind is counted, not logged; forgetting logs a kind again.
    NimbraVk_ForgetDriverMessages();
    cap.clear();
    // The names use letters only, because digits are ignored when kinds are compared and numbered
    // names would collapse into one kind. The values 0 to 25 give "aa" to "za" and 26 gives "ab",
    // so the 33 names all differ.
    for (int i = 0; i < 33; ++i) {
        const std::string kind = {(char)('a' + i % 26), (char)('a' + i / 26)};
        NimbraVk_HandleDebugMessage(warning, general, kind.c_str());
    }
    EXPECT_EQ(cap.lines().size(), 32u);
    EXPECT_EQ(NimbraVk_RepeatedDriverMessageCount(), 1u);
    NimbraVk_ForgetDriverMessages();
    // "aa" was logged before the forgetting, so a further line for it proves that the list of
    // kinds was emptied. The capture was not cleared in between, hence 33 lines and not 1.
    NimbraVk_HandleDebugMessage(warning, general, "aa");
    EXPECT_EQ(cap.lines().size(), 33u);
    EXPECT_EQ(NimbraVk_RepeatedDriverMessageCount(), 0u);
    // Leaves no known kinds behind, so a later test's driver messages are judged afresh.
    NimbraVk_ForgetDriverMessages();
}

TEST(NimbraGpuNoDevice, EverythingRefusesQuietly)
{
    // No device is opened in this test, so even well-formed descriptions have to come back as
    // null. The fixture of the device tests closes its device after each test, which keeps this
    // independent of the order in which they run.
    NimbraBufferDesc bd{64, NIMBRA_BUFFER_USAGE_VERTEX, 0};
    EXPECT_EQ(Nimbra_CreateBuffer(&bd), nullptr);
    NimbraTextureDesc td{4, 4, 1, NIMBRA_TEXTURE_FORMAT_RGBA8, NIMBRA_TEXTURE_USAGE_SAMPLED, 0, nullptr};
    EXPECT_EQ(Nimbra_CreateTexture(&td), nullptr);
    EXPECT_EQ(Nimbra_AcquireCommandBuffer(), nullptr);
    EXPECT_EQ(Nimbra_SubmitCommandBuffer(nullptr), 0);
    // The cancel, end, destroy and release calls have to accept null, so that clean-up code can
    // pass on whatever a failed creation returned. Several tests below depend on this.
    Nimbra_CancelCommandBuffer(nullptr);
    Nimbra_EndRenderPass(nullptr);
    Nimbra_DestroyBuffer(nullptr);
    Nimbra_DestroyTexture(nullptr);
    Nimbra_DestroyRenderTarget(nullptr);
    Nimbra_DestroyDepthTarget(nullptr);
    Nimbra_DestroySampler(nullptr);
    Nimbra_DestroyShader(nullptr);
    Nimbra_DestroyGraphicsPipeline(nullptr);
    Nimbra_DestroyComputePipeline(nullptr);
    Nimbra_ReleaseGpuFence(nullptr);
    // The getters answer null with neutral values: sizes are 0, while the sample count and the
    // colour scale are 1, so code that multiplies or divides by them still works.
    EXPECT_EQ(Nimbra_BufferSize(nullptr), 0u);
    EXPECT_EQ(Nimbra_TextureGetWidth(nullptr), 0);
    EXPECT_EQ(Nimbra_RenderPassGetSampleCount(nullptr), 1);
    EXPECT_FLOAT_EQ(Nimbra_RenderPassOutputRgbScale(nullptr), 1.0f);
    EXPECT_EQ(Nimbra_WaitForGpuFence(nullptr), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Invalid GPU fence wait");
}

// --- On the device -------------------------------------------------------------------------

struct Rgba {
    // Four bytes without padding. The read helper has raw pixels written straight into an array of
    // these, so the size and the field order must stay. The names fit an RGBA8 target; for a BGRA8
    // target r holds the blue byte and b the red one.
    uint8_t r, g, b, a;
};

// Gives each test its own device and clean counters. Objects made through the helpers go into
// lists and are destroyed at the end. Objects made by calling the Nimbra functions directly belong
// to the test, which either destroys them or adds them to a list.
class NimbraGpu : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The quit flags and the last render error are global, so they are cleared before the
        // device opens. The statistics are reset after it is open, so the exact numbers that tests
        // expect count from zero.
        Nimbra_ResetQuitFlags();
        Nimbra_ClearRenderError();
        ASSERT_TRUE(VekGpu_Begin(false)) << VekGpu_LastError();
        Nimbra_ResetRenderDataStats();
    }
    void TearDown() override
    {
        // The objects go first, while their device still exists. Faults that a test armed but
        // never used up are then disarmed, or the next test would run into them. The validation
        // report is read last, so it can also hold findings from the shut-down.
        release_objects();
        VekGpu_End();
        for (int f = 0; f < NIMBRA_VK_FAULT_COUNT; ++f) NimbraVk_InjectFault(f, 0);
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }

    // Destroys every object the helpers below made.
    void release_objects()
    {
        // Destroys in groups, pipelines ahead of the shaders they were built from. The lists are
        // emptied afterwards, so a test may call this itself and the second call from TearDown
        // finds nothing to destroy twice.
        for (auto* p : pipelines_) Nimbra_DestroyGraphicsPipeline(p);
        for (auto* s : shaders_) Nimbra_DestroyShader(s);
        for (auto* b : buffers_) Nimbra_DestroyBuffer(b);
        for (auto* t : targets_) Nimbra_DestroyRenderTarget(t);
        for (auto* t : textures_) Nimbra_DestroyTexture(t);
        for (auto* d : depths_) Nimbra_DestroyDepthTarget(d);
        for (auto* s : samplers_) Nimbra_DestroySampler(s);
        pipelines_.clear();
        shaders_.clear();
        buffers_.clear();
        targets_.clear();
        textures_.clear();
        depths_.clear();
        samplers_.clear();
    }

    // Makes a colour target and hands it to the fixture. A failure is reported with EXPECT,
    // because the fatal ASSERT macros of GoogleTest only work in functions returning void. The
    // caller therefore may get null and has to assert on it if the test cannot go on.
    NimbraRenderTarget* target(int32_t w, int32_t h, uint32_t format = NIMBRA_TEXTURE_FORMAT_RGBA8,
                               uint32_t samples = 1, uint32_t extra = 0)
    {
        NimbraRenderTargetDesc d{w, h, format, samples, extra, "test"};
        NimbraRenderTarget* t = Nimbra_CreateRenderTarget(&d);
        EXPECT_NE(t, nullptr) << Nimbra_RenderLastError();
        if (t) targets_.push_back(t);
        return t;
    }
    // Depth targets share the description type of the render targets. The extra usage stays 0
    // here, so the target cannot be sampled and Nimbra_DepthTargetGetTexture returns null for it;
    // a test that needs the texture takes the member's address.
    NimbraDepthTarget* depth(int32_t w, int32_t h, uint32_t format, uint32_t samples = 1)
    {
        NimbraRenderTargetDesc d{w, h, format, samples, 0, "depth"};
        NimbraDepthTarget* t = Nimbra_CreateDepthTarget(&d);
        EXPECT_NE(t, nullptr) << Nimbra_RenderLastError();
        if (t) depths_.push_back(t);
        return t;
    }
    // The texture has no colour-target usage unless the caller asks for it, so tests see its
    // contents by sampling it or by copying it into a render target. A cube value of 1 makes six
    // layers.
    NimbraTexture* texture(int32_t w, int32_t h, uint32_t format, uint32_t usage, int32_t mips = 1, int32_t cube = 0)
    {
        NimbraTextureDesc d{w, h, mips, format, usage, cube, "tex"};
        NimbraTexture* t = Nimbra_CreateTexture(&d);
        EXPECT_NE(t, nullptr) << Nimbra_RenderLastError();
        if (t) textures_.push_back(t);
        return t;
    }
    NimbraBuffer* buffer(uint32_t size, uint32_t usage, uint32_t mode = 0)
    {
        NimbraBufferDesc d{size, usage, mode};
        NimbraBuffer* b = Nimbra_CreateBuffer(&d);
        EXPECT_NE(b, nullptr) << Nimbra_RenderLastError();
        if (b) buffers_.push_back(b);
        return b;
    }
    // Stage 0 is the vertex stage and 1 the fragment stage, the same numbers that the binding
    // calls take. The last field of the description stays 0; the storage-buffer test needs a 1
    // there and so builds its shader by hand.
    NimbraShader* shader(const char* name, uint32_t stage, uint32_t samplers, uint32_t uniforms)
    {
        NimbraShaderDesc d{name, stage, samplers, uniforms, 0};
        NimbraShader* s = Nimbra_CreateShader(&d);
        EXPECT_NE(s, nullptr) << Nimbra_RenderLastError();
        if (s) shaders_.push_back(s);
        return s;
    }
    // Filter 0 is nearest and 1 is linear, used for both shrinking and enlarging. The high upper
    // bound on the level of detail keeps it from cutting off the mip levels of the small textures
    // here.
    NimbraSampler* sampler(int32_t filter)
    {
        NimbraSamplerDesc d{};
        d.min_filter = d.mag_filter = filter;
        d.max_lod = 100.0f;
        NimbraSampler* s = Nimbra_CreateSampler(&d);
        EXPECT_NE(s, nullptr) << Nimbra_RenderLastError();
        if (s) samplers_.push_back(s);
        return s;
    }

    // Pipeline of the coloured-triangle shaders: float3 position, float4 colour. Another
    // fragment shader of the same inputs may stand in, with fixed constants.
    NimbraGraphicsPipeline* triangle_pipeline(uint32_t color_format, uint32_t samples = 1, uint32_t depth_format = 0,
                                              const char* fragment = "test_color.frag",
                                              const int32_t* constants = nullptr, uint32_t constant_count = 0)
    {
        NimbraShader* vs = shader("test_triangle.vert", 0, 0, 1);
        NimbraShader* fs = shader(fragment, 1, 0, 0);
        // One vertex takes 28 bytes: three floats of position at offset 0, then four floats of
        // colour at offset 12. Attribute format 2 stands for three floats and 3 for four. The
        // Vertex struct below has the same layout, and the two have to change together.
        NimbraVertexBufferDesc vb{0, 28, 0};
        NimbraVertexAttribute attrs[] = {{0, 0, 2, 0}, {1, 0, 3, 12}};
        NimbraGraphicsPipelineDesc d{};
        d.vertex_shader = vs;
        d.fragment_shader = fs;
        d.vertex_buffers = &vb;
        d.vertex_buffer_count = 1;
        d.attributes = attrs;
        d.attribute_count = 2;
        d.color_format = color_format;
        d.depth_format = depth_format;
        // Depth testing and writing are switched on only when a depth format is given, so the same
        // helper serves passes without a depth target. The formats and the sample count must agree
        // with those of the pass it is used in.
        d.depth_test = depth_format ? 1 : 0;
        d.depth_write = depth_format ? 1 : 0;
        d.compare = 1; // less
        d.sample_count = samples;
        d.fragment_constants = constants;
        d.fragment_constant_count = constant_count;
        // The vertex and attribute arrays are locals of this helper, and the description only
        // points at them. They are needed for this call alone; the finished pipeline is used long
        // after they are gone.
        NimbraGraphicsPipeline* p = Nimbra_CreateGraphicsPipeline(&d);
        EXPECT_NE(p, nullptr) << Nimbra_RenderLastError();
        if (p) pipelines_.push_back(p);
        return p;
    }

    NimbraGraphicsPipeline* textured_pipeline(uint32_t color_format)
    {
        // The vertex stage takes no uniforms, while the fragment stage takes one texture with its
        // sampler and one uniform block, the tint. Callers must bind both at stage 1, slot 0 for a
        // draw to show the texture.
        NimbraShader* vs = shader("test_textured.vert", 0, 0, 0);
        NimbraShader* fs = shader("test_textured.frag", 1, 1, 1);
        // A vertex is 16 bytes: two floats of position, then two floats of texture coordinates at
        // offset 8. Attribute format 1 stands for two floats. quad_buffer writes exactly this
        // layout.
        NimbraVertexBufferDesc vb{0, 16, 0};
        NimbraVertexAttribute attrs[] = {{0, 0, 1, 0}, {1, 0, 1, 8}};
        NimbraGraphicsPipelineDesc d{};
        d.vertex_shader = vs;
        d.fragment_shader = fs;
        d.vertex_buffers = &vb;
        d.vertex_buffer_count = 1;
        d.attributes = attrs;
        d.attribute_count = 2;
        d.primitive = 3; // triangle strip
        d.color_format = color_format;
        NimbraGraphicsPipeline* p = Nimbra_CreateGraphicsPipeline(&d);
        EXPECT_NE(p, nullptr) << Nimbra_RenderLastError();
        if (p) pipelines_.push_back(p);
        return p;
    }

    // A full-target quad (triangle strip order) with texture coordinates.
    NimbraBuffer* quad_buffer()
    {
        // The corners run top left, bottom left, top right, bottom right, which a strip joins into
        // two triangles. The position has +Y up while the texture coordinate grows downwards, so
        // the top corners carry 0 and the first texture row ends up at the top of the target.
        const float quad[] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1};
        NimbraBuffer* b = buffer(sizeof(quad), NIMBRA_BUFFER_USAGE_VERTEX);
        EXPECT_EQ(Nimbra_UploadBufferData(b, 0, quad, sizeof(quad)), 1) << Nimbra_RenderLastError();
        return b;
    }

    // Starts a pass description that clears the target. Dividing by 255 turns the byte values into
    // the floats a clear takes, and an 8-bit target stores them as the same bytes again, so tests
    // can compare exactly. A test that wants to keep the earlier contents sets clear_color back to
    // 0.
    static NimbraRenderPassDesc pass_desc(NimbraCommandBuffer* cmd, NimbraRenderTarget* color, Rgba clear)
    {
        NimbraRenderPassDesc d{};
        d.command_buffer = cmd;
        d.color_target = color;
        d.clear_color = 1;
        d.clear_value[0] = clear.r / 255.0f;
        d.clear_value[1] = clear.g / 255.0f;
        d.clear_value[2] = clear.b / 255.0f;
        d.clear_value[3] = clear.a / 255.0f;
        return d;
    }

    // Reads the whole target as raw bytes, four per pixel and rows without gaps, so pixel x,y is
    // at y * width + x with row 0 at the top. It suits formats of four bytes only. The bytes stay
    // in the target's own order. If reading fails, the test is marked failed and the pixels stay
    // zero.
    std::vector<Rgba> read(NimbraRenderTarget* t, const char* png_name = nullptr)
    {
        int32_t w = t->texture.width, h = t->texture.height;
        std::vector<Rgba> pixels((size_t)w * (size_t)h);
        EXPECT_EQ(Nimbra_ReadRenderTargetRawPixels(t, pixels.data(), (uint32_t)(pixels.size() * 4), (uint32_t)w * 4),
                  1)
            << Nimbra_RenderLastError();
        // The picture is written only for callers that pass a name. An empty result from the
        // writer counts as a failure.
        if (png_name) { EXPECT_NE(VekGpu_WritePng(png_name, w, h, pixels.data(), w * 4), ""); }
        return pixels;
    }

    // These lists own what the helpers made. Anything added here must not be destroyed by the test
    // as well, except through release_objects, which empties the lists.
    std::vector<NimbraGraphicsPipeline*> pipelines_;
    std::vector<NimbraShader*> shaders_;
    std::vector<NimbraBuffer*> buffers_;
    std::vector<NimbraRenderTarget*> targets_;
    std::vector<NimbraTexture*> textures_;
    std::vector<NimbraDepthTarget*> depths_;
    std::vector<NimbraSampler*> samplers_;
};

// An exact comparison of the four channels, without tolerance. Where rounding is allowed, the test
// adjusts the value before it calls this.
bool same(Rgba a, Rgba b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }
std::string str(Rgba p)
{
    return "(" + std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," +
           std::to_string(p.a) + ")";
}

// Seven floats, 28 bytes, matching the stride and offsets in triangle_pipeline. Tests upload
// arrays of this struct as they are in memory.
struct Vertex {
    float x, y, z, r, g, b, a;
};

// --- Pictures ------------------------------------------------------------------------------

TEST_F(NimbraGpu, TriangleWithVertexAndIndexBuffers)
{
    NimbraRenderTarget* rt = target(32, 32);
    NimbraGraphicsPipeline* pipeline = triangle_pipeline(NIMBRA_TEXTURE_FORMAT_RGBA8);
    ASSERT_TRUE(rt && pipeline);
    // A red triangle covering the lower-left half of the target in clip space (+Y up).
    const Vertex vertices[] = {{-1, -1, 0, 1, 0, 0, 1}, {1, -1, 0, 1, 0, 0, 1}, {-1, 1, 0, 1, 0, 0, 1},
                               {9, 9, 0, 0, 0, 0, 1}};
    // The fourth vertex is black, lies far outside the target and is not named by an index, so it
    // takes up space in the upload without touching the picture.
    const uint16_t indices[] = {0, 1, 2};
    NimbraBuffer* vb = buffer(sizeof(vertices), NIMBRA_BUFFER_USAGE_VERTEX);
    // The buffer holds 8 bytes although the indices take 6. The staged byte count checked below
    // follows the upload and not the size of the buffer.
    NimbraBuffer* ib = buffer(sizeof(indices) + 2, NIMBRA_BUFFER_USAGE_INDEX);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_NE(cmd, nullptr);
    NimbraBufferUpload uploads[] = {{vb, 0, vertices, sizeof(vertices)}, {ib, 0, indices, sizeof(indices)}};
    // The two uploads of one batch share one copy pass and one chunk. The staged bytes are the
    // four vertices of 28 bytes plus three indices of 2, 118 together.
    ASSERT_EQ(Nimbra_UploadBufferBatchCmd(cmd, uploads, 2), 1);
    NimbraCommandBufferUploadUsage usage{};
    ASSERT_EQ(Nimbra_CommandBufferGetUploadUsage(cmd, &usage), 1);
    EXPECT_EQ(usage.uploads, 2u);
    EXPECT_EQ(usage.buffer_uploads, 2u);
    EXPECT_EQ(usage.upload_copy_passes, 1u);
    EXPECT_EQ(usage.chunk_count, 1u);
    EXPECT_EQ(usage.bytes_staged, 112u + 6u);

    NimbraRenderPassDesc d = pass_desc(cmd, rt, {0, 0, 64, 255});
    d.label = "triangle";
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&d);
    ASSERT_NE(pass, nullptr) << Nimbra_RenderLastError();
    Nimbra_BindGraphicsPipeline(pass, pipeline);
    Nimbra_BindVertexBuffer(pass, 0, vb, 0);
    Nimbra_BindIndexBuffer(pass, ib, 0, 0);
    // The vertex shader takes one uniform block at stage 0, slot 0; zeros leave the vertices where
    // the buffer puts them.
    const float offset[4] = {0, 0, 0, 0};
    Nimbra_BindUniformData(pass, 0, 0, offset, sizeof(offset));
    Nimbra_DrawIndexed(pass, 0, 0, 0); // records nothing
    Nimbra_DrawIndexed(pass, 3, 0, 0);
    Nimbra_EndRenderPass(pass);
    ASSERT_EQ(Nimbra_SubmitCommandBuffer(cmd), 1) << Nimbra_RenderLastError();

    auto px = read(rt, "gpu_triangle");
    // Pixel column 3, row 28 has its centre near -0.78, -0.78 in clip space, well inside the
    // triangle. Column 28, row 3 is its mirror image near 0.78, 0.78 and shows the clear colour.
    // Swapped rows would exchange the two results.
    EXPECT_TRUE(same(px[28 * 32 + 3], {255, 0, 0, 255})) << str(px[28 * 32 + 3]); // lower left
    EXPECT_TRUE(same(px[3 * 32 + 28], {0, 0, 64, 255})) << str(px[3 * 32 + 28]);  // upper right: clear
    NimbraRenderDataStats stats{};
    Nimbra_GetRenderDataStats(&stats);
    // The one push of four floats gives both the sum and the largest push of 16 bytes. The
    // read-back ran before this and added nothing to the counts checked here.
    EXPECT_EQ(stats.uniform_bytes, 16u);
    EXPECT_EQ(stats.largest_uniform_push, 16u);
    EXPECT_EQ(stats.buffer_uploads, 2u);
    EXPECT_EQ(stats.chunked_command_buffers_released, 1u);
}

// A pipeline's fragment constants reach the shader: two pipelines of the same
// shaders with different values draw their own colours; the shader's defaults hold
// without constants, and values for constants it does not declare change nothing.
TEST_F(NimbraGpu, FragmentConstantsSpecializeThePipeline)
{
    NimbraRenderTarget* rt = target(16, 16);
    ASSERT_NE(rt, nullptr);
    // Red and green come from constants 0 and 1, blue from the vertices. The case that passes warm
    // with a count of 1 hands over 201 only, so green falls back to the shader's default of 0 even
    // though a 17 follows in the array.
    const int32_t warm[2] = {201, 17};
    const int32_t green_only[3] = {0, 77, 5}; // constant 2 is not declared
    const struct {
        const int32_t* constants;
        uint32_t count;
        Rgba want;
    } cases[] = {{warm, 2, {201, 17, 128, 255}}, {green_only, 3, {0, 77, 128, 255}}, {nullptr, 0, {0, 0, 128, 255}},
                 {warm, 1, {201, 0, 128, 255}}};
    // A triangle over the whole target, blue 128 from the vertices.
    const float b = 128.0f / 255.0f;
    // Corners at 3 reach beyond the target, so one triangle covers all of clip space and there is
    // no diagonal seam between two halves to worry about.
    const Vertex vertices[] = {{-1, -1, 0, 0, 0, b, 1}, {3, -1, 0, 0, 0, b, 1}, {-1, 3, 0, 0, 0, b, 1}};
    NimbraBuffer* vb = buffer(sizeof(vertices), NIMBRA_BUFFER_USAGE_VERTEX);
    ASSERT_EQ(Nimbra_UploadBufferData(vb, 0, vertices, sizeof(vertices)), 1) << Nimbra_RenderLastError();
    for (const auto& c : cases) {
        // The same two shader names serve each case, so a difference in colour can only come from
        // the constants. The pipelines pile up in the fixture's list and are destroyed at the end
        // of the test.
        NimbraGraphicsPipeline* pipeline =
            triangle_pipeline(NIMBRA_TEXTURE_FORMAT_RGBA8, 1, 0, "test_constant_color.frag", c.constants, c.count);
        ASSERT_NE(pipeline, nullptr);
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_NE(cmd, nullptr);
        // The clear colour matches none of the expected results, so a draw that did not happen
        // cannot pass for a correct one.
        NimbraRenderPassDesc d = pass_desc(cmd, rt, {9, 9, 9, 255});
        NimbraRenderPass* pass = Nimbra_BeginRenderPass(&d);
        ASSERT_NE(pass, nullptr) << Nimbra_RenderLastError();
        Nimbra_BindGraphicsPipeline(pass, pipeline);
        Nimbra_BindVertexBuffer(pass, 0, vb, 0);
        const float offset[4] = {0, 0, 0, 0};
        Nimbra_BindUniformData(pass, 0, 0, offset, sizeof(offset));
        Nimbra_Draw(pass, 3, 0);
        Nimbra_EndRenderPass(pass);
        ASSERT_EQ(Nimbra_SubmitCommandBuffer(cmd), 1) << Nimbra_RenderLastError();
        auto px = read(rt);
        // Looks at the first pixel, one near the middle (column 9, row 7) and the last one.
        for (int i : {0, 7 * 16 + 9, 255}) EXPECT_TRUE(same(px[i], c.want)) << str(px[i]) << " count " << c.count;
    }
}

// A scissor rectangle reaching past the target's top-left corner keeps its right and
// bottom edges: only its visible part is drawn into, never more.
TEST_F(NimbraGpu, ScissorPartlyOutsideTheTargetClipsToItsVisiblePart)
{
    NimbraGraphicsPipeline* pipeline = triangle_pipeline(NIMBRA_TEXTURE_FORMAT_RGBA8);
    // One red triangle covering the whole of clip space.
    const Vertex vertices[] = {{-1, -1, 0, 1, 0, 0, 1}, {3, -1, 0, 1, 0, 0, 1}, {-1, 3, 0, 1, 0, 0, 1}};
    NimbraBuffer* vb = buffer(sizeof(vertices), NIMBRA_BUFFER_USAGE_VERTEX);
    ASSERT_TRUE(pipeline && vb);
    ASSERT_EQ(Nimbra_UploadBufferData(vb, 0, vertices, sizeof(vertices)), 1) << Nimbra_RenderLastError();
    // A rectangle is x, y, width, height. For the first case the right edge is -2 + 5 = 3 and the
    // bottom edge -3 + 6 = 3, so three by three pixels are red. Moving the corner to 0 but keeping
    // the size would wrongly give five by six. In the last case x plus width does not fit in 32
    // bits, and a wrapped sum must not make any pixel visible.
    struct Case {
        const char* label;
        NimbraRect scissor;
        int32_t x0, y0, x1, y1; // the red part, exclusive ends
    } cases[] = {
        {"top left", {-2, -3, 5, 6}, 0, 0, 3, 3},
        {"bottom right", {6, 5, 10, 10}, 6, 5, 8, 8},
        {"wide band", {-100, 4, 300, 2}, 0, 4, 8, 6},
        {"left of the target", {-10, 0, 5, 8}, 0, 0, 0, 0},
        {"far right", {INT32_MAX - 1, 0, 100, 8}, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        NimbraRenderTarget* rt = target(8, 8);
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        NimbraRenderPassDesc d = pass_desc(cmd, rt, {0, 0, 255, 255});
        NimbraRenderPass* pass = Nimbra_BeginRenderPass(&d);
        ASSERT_NE(pass, nullptr) << Nimbra_RenderLastError();
        // The scissor is set before the pipeline is bound and has to stay in force through the
        // binding and the draw.
        Nimbra_SetScissor(pass, &c.scissor);
        Nimbra_BindGraphicsPipeline(pass, pipeline);
        Nimbra_BindVertexBuffer(pass, 0, vb, 0);
        const float offset[4] = {0, 0, 0, 0};
        Nimbra_BindUniformData(pass, 0, 0, offset, sizeof(offset));
        Nimbra_Draw(pass, 3, 0);
        Nimbra_EndRenderPass(pass);
        ASSERT_EQ(Nimbra_SubmitCommandBuffer(cmd), 1) << Nimbra_RenderLastError();
        auto px = read(rt);
        // Checks the pixels outside the rectangle too, so drawing too much fails just as drawing
        // too little does. With equal start and end, as in the two empty cases, no pixel is
        // expected to be red.
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                bool red = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                Rgba want = red ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
                EXPECT_TRUE(same(px[(size_t)(y * 8 + x)], want)) << x << "," << y << " " << str(px[(size_t)(y * 8 + x)]);
            }
        }
    }
}

TEST_F(NimbraGpu, TexturedQuadWithEachSamplerFilter)
{
    NimbraTexture* tex = texture(2, 2, NIMBRA_TEXTURE_FORMAT_RGBA8,
                                 NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD);
    NimbraGraphicsPipeline* pipeline = textured_pipeline(NIMBRA_TEXTURE_FORMAT_RGBA8);
    NimbraBuffer* quad = quad_buffer();
    ASSERT_TRUE(tex && pipeline && quad);
    // Red, green / blue, white, given as 8-bit indices through a palette.
    uint8_t palette[256 * 4] = {};
    // Only the first four palette entries are filled. The rest stay transparent black, so a wrong
    // index would show up as an empty texel.
    const uint8_t colors[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    for (int i = 0; i < 4; ++i) std::memcpy(palette + i * 4, colors[i], 4);
    // Each row has two indices and one filler byte. A conversion that ignored the pitch would read
    // 0, 1, 99, 2 and so put the filler into the second row.
    const uint8_t indices[2 * 3] = {0, 1, 99, 2, 3, 99}; // pitch 3
    NimbraTextureUpload up{};
    up.texture = tex;
    up.width = up.height = 2;
    up.pixels = indices;
    up.pitch = 3;
    // Format 1 means 8-bit indices. They are looked up in the palette, four bytes per entry,
    // before the RGBA8 texels are staged.
    up.pixel_format = 1;
    up.palette = palette;
    ASSERT_EQ(Nimbra_UploadTextureData(&up), 1) << Nimbra_RenderLastError();

    // Runs the same draw with nearest and then with linear filtering, each into a new target. Each
    // of the four texels covers 4 by 4 pixels of the 8 by 8 target.
    for (int32_t filter = 0; filter <= 1; ++filter) {
        NimbraRenderTarget* rt = target(8, 8);
        NimbraSampler* s = sampler(filter);
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        NimbraRenderPassDesc d = pass_desc(cmd, rt, {0, 0, 0, 0});
        NimbraRenderPass* pass = Nimbra_BeginRenderPass(&d);
        ASSERT_NE(pass, nullptr);
        Nimbra_BindGraphicsPipeline(pass, pipeline);
        Nimbra_BindVertexBuffer(pass, 0, quad, 0);
        Nimbra_BindTextureSampler(pass, 1, 0, tex, s);
        // The shader reads this tint from stage 1, slot 0. With all ones the sampled colours are
        // expected back unchanged.
        const float tint[4] = {1, 1, 1, 1};
        Nimbra_BindUniformData(pass, 1, 0, tint, sizeof(tint));
        Nimbra_Draw(pass, 4, 0);
        Nimbra_EndRenderPass(pass);
        ASSERT_EQ(Nimbra_SubmitCommandBuffer(cmd), 1) << Nimbra_RenderLastError();
        auto px = read(rt, filter ? "gpu_quad_linear" : "gpu_quad_nearest");
        // Top-left texel at the top-left pixel (the texture's first row is its top).
        EXPECT_TRUE(same(px[0], {255, 0, 0, 255})) << str(px[0]);
        if (filter == 0) {
            EXPECT_TRUE(same(px[1 * 8 + 6], {0, 255, 0, 255})) << str(px[1 * 8 + 6]);
            EXPECT_TRUE(same(px[6 * 8 + 1], {0, 0, 255, 255})) << str(px[6 * 8 + 1]);
            EXPECT_TRUE(same(px[0 * 8 + 3], {255, 0, 0, 255})) << str(px[3]);
        } else {
            // Between the red and green texels: a mix of both.
            Rgba m = px[0 * 8 + 3];
            // The centre of column 3 lies at 3.5 / 8 of the width, which is 0.375 of the way from
            // the red texel's centre to the green one's. That gives red near 159 and green near
            // 96; the wide limits leave room for differences between devices.
            EXPECT_GT(m.r, 100);
            EXPECT_LT(m.r, 230);
            EXPECT_GT(m.g, 30);
            EXPECT_LT(m.g, 160);
        }
    }
}

TEST_F(NimbraGpu, ComputePassWritesAStorageTexture)
{
    // The extra usage is what lets a compute pass write to the target. A target without it is
    // refused, as ComputePassProtocol shows.
    NimbraRenderTarget* rt = target(16, 16, NIMBRA_TEXTURE_FORMAT_RGBA8, 1, NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_WRITE);
    NimbraComputePipelineDesc cd{};
    cd.name = "test_fill.comp";
    cd.readwrite_storage_textures = 1;
    cd.uniform_buffers = 1;
    cd.threads_x = cd.threads_y = 8;
    cd.threads_z = 1;
    NimbraComputePipeline* cp = Nimbra_CreateComputePipeline(&cd);
    ASSERT_NE(cp, nullptr) << Nimbra_RenderLastError();
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    NimbraStorageTextureBinding binding{Nimbra_RenderTargetGetTexture(rt), 0, 0, 0};
    NimbraComputePassDesc d{cmd, &binding, 1, nullptr, 0, "fill"};
    NimbraComputePass* pass = Nimbra_BeginComputePass(&d);
    ASSERT_NE(pass, nullptr);
    Nimbra_BindComputePipeline(pass, cp);
    const float color[4] = {0, 1, 0, 1};
    Nimbra_BindComputeUniformData(pass, 0, color, sizeof(color));
    Nimbra_DispatchCompute(pass, 0, 2, 1); // nothing
    // Two by two groups of 8 by 8 threads cover the 16 by 16 target. The dispatch before it has a
    // zero among its counts and must not disturb this one.
    Nimbra_DispatchCompute(pass, 2, 2, 1);
    Nimbra_EndComputePass(pass);
    ASSERT_EQ(Nimbra_SubmitCommandBuffer(cmd), 1) << Nimbra_RenderLastError();
    auto px = read(rt, "gpu_compute_checker");
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // The shader writes the colour where x + y is odd and opaque black elsewhere. Pixel
            // 1,0 is green and 1,1 is black, so a shifted or missing group breaks the pattern.
            Rgba want = ((x + y) & 1) ? Rgba{0, 255, 0, 255} : Rgba{0, 0, 0, 255};
            ASSERT_TRUE(same(px[y * 16 + x], want)) << x << "," << y << " " << str(px[y * 16 + x]);
        }
    // The fixture has no list for compute pipelines, so the test destroys this one itself.
    Nimbra_DestroyComputePipeline(cp);
}

TEST_F(NimbraGpu, MultisampledTargetIsResolvedIntoASecondTarget)
{
    ASSERT_EQ(Nimbra_TextureFormatSupportsSampleCount(NIMBRA_TEXTURE_FORMAT_RGBA8, 4), 1);
    NimbraRenderTarget* msaa = target(16, 16, NIMBRA_TEXTURE_FORMAT_RGBA8, 4);
    NimbraRenderTarget* resolved = target(16, 16);
    ASSERT_TRUE(msaa && resolved);
    // Unlike an ordinary target, one with several samples does not get the sampled usage, so its
    // picture has to be resolved into a second target before it can be looked at.
    EXPECT_EQ(Nimbra_TextureGetUsage(Nimbra_RenderTargetGetTexture(msaa)) & NIMBRA_TEXTURE_USAGE_SAMPLED, 0u);
    // The pipeline is built for four samples, the same as the target it draws into.
    NimbraGraphicsPipeline* pipeline = triangle_pipeline(NIMBRA_TEXTURE_FORMAT_RGBA8, 4);
    const Vertex vertices[] = {{-1, -1, 0, 1, 1, 1, 1}, {1, -1, 0, 1, 1, 1, 1}, {-1, 1, 0, 1, 1, 1, 1}};
    NimbraBuffer* vb = buffer(sizeof(vertices), NIMBRA_BUFFER_USAGE_VERTEX);
    ASSERT_EQ(Nimbra_UploadBufferData(vb, 0, vertices, sizeof(vertices)), 1);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    NimbraRenderPassDesc d = pass_desc(cmd, msaa, {0, 0, 0, 255});
    // The resolve happens with the pass: the samples are averaged into this target, which has one
    // sample, the same size and the same format. The read below uses it, since reading back a
    // multisampled target is refused.
    d.resolve_target = resolved;
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&d);
    ASSERT_NE(pass, nullptr) << Nimbra_RenderLastError();
    EXPECT_EQ(Nimbra_RenderPassGetSampleCount(pass), 4);
    Nimbra_BindGraphicsPipeline(pass, pipeline);
    Nimbra_BindVertexBuffer(pass, 0, vb, 0);
    const float offset[4] = {};
    Nimbra_BindUniformData(pass, 0, 0, offset, sizeof(offset));
    Nimbra_Draw(pass, 3, 0);
    Nimbra_EndRenderPass(pass);
    ASSERT_EQ(Nimbra_SubmitCommandBuffer(cmd), 1) << Nimbra_RenderLastError();
    auto px = read(resolved, "gpu_msaa_resolved");
    EXPECT_TRUE(same(px[14 * 16 + 1], {255, 255, 255, 255})) << str(px[14 * 16 + 1]);
    EXPECT_TRUE(same(px[1 * 16 + 14], {0, 0, 0, 255})) << str(px[1 * 16 + 14]);
    // Pixels on the diagonal edge are partly covered: averaged samples.
    int partial = 0;
    // The triangle is white on black, so a pixel with one of its four samples covered averages to
    // about 64. Without multisampling there would be only 0 and 255 and the count would stay at
    // zero.
    for (const Rgba& p : px) partial += (p.r > 0 && p.r < 255) ? 1 : 0;
    EXPECT_GT(partial, 0);
}

TEST_F(NimbraGpu, DepthTestKeepsTheNearerSurface)
{
    NimbraRenderTarget* rt = target(16, 16);
    NimbraDepthTarget* dt = depth(16, 16, NIMBRA_TEXTURE_FORMAT_D32F);
    NimbraGraphicsPipeline* pipeline = triangle_pipeline(NIMBRA_TEXTURE_FORMAT_RGBA8, 1, NIMBRA_TEXTURE_FORMAT_D32F);
    ASSERT_TRUE(rt && dt && pipeline);
    EXPECT_EQ(Nimbra_DepthTargetGetTexture(dt), nullptr); // not sampled
    // Two full-target triangles pairs: the near green one first, then the far red one.
    auto quad = [](float z, float r, float g) {
        // Returns three vertices, one oversized triangle that covers the target at a constant
        // depth.
        std::vector<Vertex> v = {{-1, -1, z, r, g, 0, 1}, {3, -1, z, r, g, 0, 1}, {-1, 3, z, r, g, 0, 1}};
        return v;
    };
    std::vector<Vertex> vertices = quad(0.25f, 0, 1);
    auto far = quad(0.75f, 1, 0);
    // Both surfaces go into one buffer: vertices 0 to 2 are near and green, 3 to 5 far and red.
    vertices.insert(vertices.end(), far.begin(), far.end());
    NimbraBuffer* vb = buffer((uint32_t)(vertices.size() * sizeof(Vertex)), NIMBRA_BUFFER_USAGE_VERTEX);
    ASSERT_EQ(Nimbra_UploadBufferData(vb, 0, vertices.data(), (uint32_t)(vertices.size() * sizeof(Vertex))), 1);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    NimbraRenderPassDesc d = pass_desc(cmd, rt, {0, 0, 0, 255});
    d.depth_target = dt;
    d.clear_depth = 1;
    // Clearing to 1.0, the far end, lets the first surface pass the "less" comparison. The depth
    // values are not needed after the pass, so they may be discarded.
    d.depth_clear_value = 1.0f;
    d.discard_depth = 1;
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&d);
    ASSERT_NE(pass, nullptr) << Nimbra_RenderLastError();
    EXPECT_EQ(Nimbra_RenderPassGetDepthFormat(pass), (uint32_t)NIMBRA_TEXTURE_FORMAT_D32F);
    Nimbra_BindGraphicsPipeline(pass, pipeline);
    Nimbra_BindVertexBuffer(pass, 0, vb, 0);
    const float offset[4] = {};
    Nimbra_BindUniformData(pass, 0, 0, offset, sizeof(offset));
    Nimbra_Draw(pass, 3, 0);
    // The red surface is drawn last and starts at vertex 3. Its depth of 0.75 is not less than the
    // stored 0.25, so the pixels stay green. Without the depth test the later draw would win and
    // the picture would be red.
    Nimbra_Draw(pass, 3, 3);
    Nimbra_EndRenderPass(pass);
    ASSERT_EQ(Nimbra_SubmitCommandBuffer(cmd), 1) << Nimbra_RenderLastError();
    auto px = read(rt, "gpu_depth_test");
    for (const Rgba& p : px) ASSERT_TRUE(same(p, {0, 255, 0, 255})) << str(p);
}

TEST_F(NimbraGpu, BlockCompressedUploadIsDecodedBySampling)
{
    ASSERT_EQ(Nimbra_TextureFormatSupported(NIMBRA_TEXTURE_FORMAT_BC1, NIMBRA_TEXTURE_USAGE_SAMPLED), 1);
    NimbraTexture* tex = texture(4, 4, NIMBRA_TEXTURE_FORMAT_BC1,
                                 NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD);
    // One BC1 block: colour 0 pure red (565), colour 1 pure blue; rows 0-1 take
    // colour 0, rows 2-3 colour 1 (two index bits per texel, first texel lowest).
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x55, 0x55};
    NimbraTextureUpload up{};
    up.texture = tex;
    up.width = up.height = 4;
    up.raw_data = block;
    // A BC1 block covers 4 by 4 texels in 8 bytes, so this one block is the whole texture. The raw
    // size counts the bytes of blocks and not of pixels.
    up.raw_size = sizeof(block);
    ASSERT_EQ(Nimbra_UploadTextureData(&up), 1) << Nimbra_RenderLastError();
    NimbraRenderTarget* rt = target(4, 4);
    NimbraGraphicsPipeline* pipeline = textured_pipeline(NIMBRA_TEXTURE_FORMAT_RGBA8);
    NimbraBuffer* quad = quad_buffer();
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    NimbraRenderPassDesc d = pass_desc(cmd, rt, {0, 0, 0, 0});
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&d);
    ASSERT_NE(pass, nullptr);
    Nimbra_BindGraphicsPipeline(pass, pipeline);
    Nimbra_BindVertexBuffer(pass, 0, quad, 0);
    // The target is as large as the texture, so with nearest sampling each pixel takes exactly one
    // texel and the colours can be compared exactly. The sampler is a shared one of the layer and
    // is not destroyed by the test.
    Nimbra_BindTextureSampler(pass, 1, 0, tex, Nimbra_NearestSampler());
    const float tint[4] = {1, 1, 1, 1};
    Nimbra_BindUniformData(pass, 1, 0, tint, sizeof(tint));
    Nimbra_Draw(pass, 4, 0);
    Nimbra_EndRenderPass(pass);
    ASSERT_EQ(Nimbra_SubmitCommandBuffer(cmd), 1) << Nimbra_RenderLastError();
    auto px = read(rt, "gpu_bc1");
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            Rgba want = y < 2 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
            EXPECT_TRUE(same(px[y * 4 + x], want)) << x << "," << y << " " << str(px[y * 4 + x]);
        }
}

TEST_F(NimbraGpu, TextureCopyAndConvertedReadBack)
{
    NimbraRenderTarget* src = target(4, 4, NIMBRA_TEXTURE_FORMAT_BGRA8);
    NimbraRenderTarget* dst = target(4, 4, NIMBRA_TEXTURE_FORMAT_BGRA8);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    NimbraRenderPassDesc d = pass_desc(cmd, src, {255, 0, 0, 255});
    // A pass that is begun and ended without a draw still clears. This fills the source with red,
    // and the next pass fills the destination with blue.
    Nimbra_EndRenderPass(Nimbra_BeginRenderPass(&d));
    d = pass_desc(cmd, dst, {0, 0, 255, 255});
    Nimbra_EndRenderPass(Nimbra_BeginRenderPass(&d));
    NimbraTextureCopy copy{};
    copy.source = Nimbra_RenderTargetGetTexture(src);
    copy.destination = Nimbra_RenderTargetGetTexture(dst);
    // Only the destination's left edge is moved: the source's columns 0 and 1 land in columns 2
    // and 3. The destination ends up blue on the left and red on the right.
    copy.destination_x = 2;
    copy.width = 2;
    copy.height = 4;
    EXPECT_EQ(Nimbra_CopyTextureCmd(cmd, &copy), 1);
    NimbraTextureCopy outside = copy;
    outside.destination_x = 3; // would reach past the destination
    // A refused copy is skipped and does not mark the command buffer as failed. The check before
    // the submit confirms this after several refusals.
    EXPECT_EQ(Nimbra_CopyTextureCmd(cmd, &outside), 0);
    outside = copy;
    outside.width = 0;
    EXPECT_EQ(Nimbra_CopyTextureCmd(cmd, &outside), 0);
    // Texels are copied as they are: sides of another texel size, sample count or depth
    // format are refused; a format of the same texel size is fine.
    struct Kind {
        const char* label;
        NimbraTexture* other;
        int result;
    } kinds[] = {
        {"R8", Nimbra_RenderTargetGetTexture(target(4, 4, NIMBRA_TEXTURE_FORMAT_R8)), 0},
        {"RGBA16F", Nimbra_RenderTargetGetTexture(target(4, 4, NIMBRA_TEXTURE_FORMAT_RGBA16F)), 0},
        {"4 samples", Nimbra_RenderTargetGetTexture(target(4, 4, NIMBRA_TEXTURE_FORMAT_BGRA8, 4)), 0},
        {"D32F", &depth(4, 4, NIMBRA_TEXTURE_FORMAT_D32F)->texture, 0},
        {"RGBA8", Nimbra_RenderTargetGetTexture(target(4, 4, NIMBRA_TEXTURE_FORMAT_RGBA8)), 1},
        {"R32F", Nimbra_RenderTargetGetTexture(target(4, 4, NIMBRA_TEXTURE_FORMAT_R32F)), 1},
    };
    // Each kind is tried once as the destination and once as the source, because both sides have
    // to be checked.
    for (const auto& k : kinds) {
        NimbraTextureCopy into = copy;
        into.destination = k.other;
        into.destination_x = 0;
        EXPECT_EQ(Nimbra_CopyTextureCmd(cmd, &into), k.result) << k.label << " as destination";
        NimbraTextureCopy from = copy;
        from.source = k.other;
        // A new target takes the copies out of the other formats, so the blue and red halves of
        // dst stay as they are for the read-back below.
        from.destination = Nimbra_RenderTargetGetTexture(target(4, 4, NIMBRA_TEXTURE_FORMAT_BGRA8));
        EXPECT_EQ(Nimbra_CopyTextureCmd(cmd, &from), k.result) << k.label << " as source";
    }
    EXPECT_FALSE(Nimbra_CommandBufferFailed(cmd));
    ASSERT_EQ(Nimbra_SubmitCommandBuffer(cmd), 1);
    uint16_t rgb565[4 * 6] = {};
    // Format 3 is RGB565. The pitch of 12 bytes is six values per row although only four are
    // pixels, so the second row starts at index 6 and its third pixel, in the red half, is at 6 +
    // 2.
    ASSERT_EQ(Nimbra_ReadRenderTargetPixels(dst, rgb565, 12, 3), 1) << Nimbra_RenderLastError();
    EXPECT_EQ(rgb565[0], 0x001F);  // blue
    EXPECT_EQ(rgb565[3], 0xF800);  // red in the top five bits
    EXPECT_EQ(rgb565[6 + 2], 0xF800);
    uint16_t xrgb[16] = {};
    // Format 2 has five bits per colour and one unused bit on top, so full red is 0x7C00 here and
    // not 0xF800. Rows are packed at 8 bytes.
    ASSERT_EQ(Nimbra_ReadRenderTargetPixels(dst, xrgb, 8, 2), 1);
    EXPECT_EQ(xrgb[0], 0x001F);
    EXPECT_EQ(xrgb[3], 0x7C00);
    // Format 4 is accepted as an upload source but not as a read-back destination.
    EXPECT_EQ(Nimbra_ReadRenderTargetPixels(dst, xrgb, 8, 4), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Unsupported destination format for render-target readback");
    // Four pixels of two bytes need 8 bytes per row, so a pitch of 6 is too small.
    EXPECT_EQ(Nimbra_ReadRenderTargetPixels(dst, xrgb, 6, 3), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Invalid dimensions or pitch for render-target readback");
}

TEST_F(NimbraGpu, CubeTextureWithMipsTakesFaceUploads)
{
    NimbraTexture* cube = texture(8, 8, NIMBRA_TEXTURE_FORMAT_RGBA8,
                                  NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD, 4, 1);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(Nimbra_TextureGetMipCount(cube), 4u);
    EXPECT_EQ(cube->layer_count, 6u);
    std::vector<uint8_t> pixels(4 * 4 * 4, 200);
    NimbraTextureUpload up{};
    up.texture = cube;
    // Level 1 of an 8 by 8 texture is 4 by 4, which at four bytes per texel makes the 64 bytes
    // passed. Layers count from 0, so 5 is the last face and 6, tried next, is one too many.
    up.mip_level = 1;
    up.layer = 5;
    up.width = up.height = 4;
    up.raw_data = pixels.data();
    up.raw_size = (uint32_t)pixels.size();
    EXPECT_EQ(Nimbra_UploadTextureData(&up), 1) << Nimbra_RenderLastError();
    up.layer = 6;
    EXPECT_EQ(Nimbra_UploadTextureData(&up), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Invalid texture upload descriptor at batch index 0");
    // More mip levels than the size allows is refused by the device.
    NimbraTextureDesc d{8, 8, 5, NIMBRA_TEXTURE_FORMAT_RGBA8, NIMBRA_TEXTURE_USAGE_SAMPLED, 0, nullptr};
    // The levels of an 8 by 8 texture are 8, 4, 2 and 1, so four is the most and five is refused.
    EXPECT_EQ(Nimbra_CreateTexture(&d), nullptr);
    // Only the start of the sentence is compared, since the reason that follows it comes from
    // further down.
    EXPECT_NE(std::string(Nimbra_RenderLastError()).find("SDL_CreateGPUTexture failed for texture 8x8 format 1"),
              std::string::npos);
}

// --- Staging ------------------------------------------------------------------------------------

TEST_F(NimbraGpu, UploadChunksFollowThePlan)
{
    NimbraBuffer* a = buffer(256, NIMBRA_BUFFER_USAGE_VERTEX);
    NimbraBuffer* big = buffer(20971520, NIMBRA_BUFFER_USAGE_GRAPHICS_STORAGE_READ);
    std::vector<uint8_t> data(20971520, 7);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    // The second slice starts at offset 112 in the same chunk, yet the staged count is 200: the 12
    // bytes of alignment are not counted. Each call here opens its own copy pass, unlike the batch
    // call, which shares one.
    ASSERT_EQ(Nimbra_UploadBufferDataCmd(cmd, a, 0, data.data(), 100), 1);
    ASSERT_EQ(Nimbra_UploadBufferDataCmd(cmd, a, 100, data.data(), 100), 1);
    NimbraCommandBufferUploadUsage u{};
    Nimbra_CommandBufferGetUploadUsage(cmd, &u);
    EXPECT_EQ(u.chunk_count, 1u);
    EXPECT_EQ(u.chunk_bytes, 65536u);
    EXPECT_EQ(u.bytes_staged, 200u);
    EXPECT_EQ(u.upload_copy_passes, 2u);
    // These 20 MiB do not fit into the rest of the first chunk, so they get a chunk of their own
    // with the exact size the plan test gives, 21037056 bytes.
    ASSERT_EQ(Nimbra_UploadBufferDataCmd(cmd, big, 0, data.data(), 20971520), 1);
    Nimbra_CommandBufferGetUploadUsage(cmd, &u);
    EXPECT_EQ(u.chunk_count, 2u);
    EXPECT_EQ(u.chunk_bytes, 65536u + 21037056u);
    EXPECT_EQ(u.largest_upload, 20971520u);
    ASSERT_EQ(Nimbra_SubmitCommandBuffer(cmd), 1);
    NimbraRenderDataStats s{};
    Nimbra_GetRenderDataStats(&s);
    // The storage bytes count only the upload into the storage buffer; the two small vertex
    // uploads are left out. The command buffer counts as chunked because it staged its data in the
    // growing chunks.
    EXPECT_EQ(s.chunks_created, 2u);
    EXPECT_EQ(s.storage_upload_bytes, 20971520u);
    EXPECT_EQ(s.chunked_command_buffers_released, 1u);
    EXPECT_EQ(s.one_shot_command_buffers_released, 0u);
    // The call without a command buffer makes and submits one of its own. That one is counted as
    // one-shot and not as chunked.
    EXPECT_EQ(Nimbra_UploadBufferData(a, 0, data.data(), 16), 1);
    Nimbra_GetRenderDataStats(&s);
    EXPECT_EQ(s.one_shot_command_buffers_released, 1u);
}

TEST_F(NimbraGpu, OnlyTheFirstWritePerCommandBufferCycles)
{
    // Mode 1 asks for a streaming buffer, whose first write in a command buffer may switch to
    // fresh storage. The second write must keep that storage, or the first 32 bytes would be lost.
    NimbraBuffer* streaming = buffer(64, NIMBRA_BUFFER_USAGE_VERTEX, 1);
    NimbraTexture* tex = texture(4, 4, NIMBRA_TEXTURE_FORMAT_RGBA8,
                                 NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD);
    uint8_t data[64] = {};
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    EXPECT_EQ(Nimbra_UploadBufferDataCmd(cmd, streaming, 0, data, 32), 1);
    EXPECT_EQ(Nimbra_UploadBufferDataCmd(cmd, streaming, 32, data, 32), 1);
    NimbraTextureUpload up{};
    up.texture = tex;
    up.width = up.height = 4;
    up.raw_data = data;
    up.raw_size = 64;
    EXPECT_EQ(Nimbra_UploadTextureDataCmd(cmd, &up), 1);
    EXPECT_EQ(Nimbra_CommandBufferFailed(cmd), 0);
    VekTestLogCapture cap;
    // The texture was already written without cycling in this command buffer. Cycling now would
    // give it new storage and drop that write, so the upload is refused and the command buffer
    // fails.
    up.cycle = 1;
    EXPECT_EQ(Nimbra_UploadTextureDataCmd(cmd, &up), 0);
    EXPECT_TRUE(cap.contains("Upload destination was cycled after an earlier non-cycling write"));
    EXPECT_EQ(Nimbra_CommandBufferFailed(cmd), 1);
    // The exact reason goes to the log, while the command buffer keeps a general sentence. Other
    // failures, such as an invalid description, store their own text there.
    EXPECT_STREQ(Nimbra_CommandBufferFailureText(cmd), "GPU command buffer recording failed");
    EXPECT_EQ(Nimbra_SubmitCommandBuffer(cmd), 0);
}

TEST_F(NimbraGpu, InvalidUploadsNameTheirBatchIndex)
{
    NimbraTexture* tex = texture(8, 8, NIMBRA_TEXTURE_FORMAT_RGBA8,
                                 NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD, 2);
    NimbraTexture* bc = texture(8, 8, NIMBRA_TEXTURE_FORMAT_BC1,
                                NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD);
    NimbraBuffer* buf = buffer(64, NIMBRA_BUFFER_USAGE_VERTEX);
    static uint8_t bytes[1024];
    // A valid 2 by 2 upload of 16 bytes. The cases are copies of it with one thing wrong, so a
    // refusal can be traced to the change.
    NimbraTextureUpload good{};
    good.texture = tex;
    good.width = good.height = 2;
    good.raw_data = bytes;
    good.raw_size = 16;
    struct Case {
        const char* what;
        NimbraTextureUpload upload;
    };
    std::vector<Case> cases;
    // Copies the valid upload, lets the callback spoil it and stores the result under its label.
    // The callback is a generic parameter because each lambda has its own type.
    auto with = [&](const char* what, auto change) {
        NimbraTextureUpload u = good;
        change(u);
        cases.push_back({what, u});
    };
    // Level 1 is 4 texels wide, so columns 3 and 4 reach one past its edge, although they would
    // fit in level 0.
    with("region past the mip level", [](NimbraTextureUpload& u) { u.mip_level = 1, u.x = 3, u.width = 2; });
    with("mip level out of range", [](NimbraTextureUpload& u) { u.mip_level = 2; });
    with("raw bytes short of the region", [](NimbraTextureUpload& u) { u.raw_size = 15; });
    // The sum of x and width does not fit in 32 bits. A wrapped sum would be small or negative and
    // would look like a region inside the texture.
    with("overflowing region", [](NimbraTextureUpload& u) { u.x = INT32_MAX, u.width = INT32_MAX; });
    with("zero raw size", [](NimbraTextureUpload& u) { u.raw_size = 0; });
    with("negative origin", [](NimbraTextureUpload& u) { u.y = -1; });
    with("no data", [](NimbraTextureUpload& u) { u.raw_data = nullptr; });
    with("compressed bytes short of the blocks", [&](NimbraTextureUpload& u) {
        u.texture = bc, u.width = 8, u.height = 4, u.raw_size = 8; // needs two 8-byte blocks
    });
    with("compressed region off the block grid", [&](NimbraTextureUpload& u) {
        // The origin 2 is not a multiple of the block size of 4. There are enough bytes, so the
        // position alone is at fault.
        u.texture = bc, u.x = 2, u.width = 4, u.height = 4, u.raw_size = 64;
    });
    with("converted pitch too small", [&](NimbraTextureUpload& u) {
        // Format 5 takes four bytes per pixel, so a row of two pixels needs a pitch of at least 8.
        u.raw_data = nullptr, u.pixels = bytes, u.pixel_format = 5, u.pitch = 7;
    });
    with("converted pixel format 8", [&](NimbraTextureUpload& u) {
        u.raw_data = nullptr, u.pixels = bytes, u.pixel_format = 8, u.pitch = 64;
    });
    with("converted into a compressed texture", [&](NimbraTextureUpload& u) {
        u.texture = bc, u.width = 4, u.height = 4, u.raw_data = nullptr, u.pixels = bytes, u.pixel_format = 5,
        u.pitch = 64;
    });
    for (const auto& c : cases) {
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        // The valid upload comes first, so the sentence has to name index 1. A failed command
        // buffer accepts no further work, hence a new one for each case, cancelled at the end.
        NimbraTextureUpload batch[2] = {good, c.upload};
        EXPECT_EQ(Nimbra_UploadTextureBatchCmd(cmd, batch, 2), 0) << c.what;
        EXPECT_STREQ(Nimbra_CommandBufferFailureText(cmd), "Invalid texture upload descriptor at batch index 1")
            << c.what;
        Nimbra_CancelCommandBuffer(cmd);
    }
    // The edge blocks of a compressed level may be partial: 8x8 with a 4x4 region at 4,4.
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    NimbraTextureUpload edge{};
    edge.texture = bc;
    edge.x = edge.y = 4;
    edge.width = edge.height = 4;
    edge.raw_data = bytes;
    // The region is one block of the bottom right corner, so 8 bytes are enough.
    edge.raw_size = 8;
    EXPECT_EQ(Nimbra_UploadTextureDataCmd(cmd, &edge), 1) << Nimbra_CommandBufferFailureText(cmd);
    // Buffer uploads: the range must lie inside the buffer, without wrapping around.
    NimbraBufferUpload bad[] = {{buf, 0, bytes, 16}, {buf, 0xFFFFFFF0u, bytes, 0x20}};
    // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which is less than the buffer's 64 bytes. The
    // range check has to see the overflow and not the wrapped end. The first upload is valid, so
    // the index is 1 again.
    EXPECT_EQ(Nimbra_UploadBufferBatchCmd(cmd, bad, 2), 0);
    EXPECT_STREQ(Nimbra_CommandBufferFailureText(cmd), "Invalid buffer upload descriptor at batch index 1");
    EXPECT_EQ(Nimbra_SubmitCommandBuffer(cmd), 0);
    // A render target takes no uploads (no layers).
    NimbraRenderTarget* rt = target(4, 4);
    NimbraTextureUpload to_target = good;
    to_target.texture = Nimbra_RenderTargetGetTexture(rt);
    // The layer count of a target's texture is 0, so even layer 0 lies outside it and the upload
    // is refused.
    EXPECT_EQ(Nimbra_UploadTextureData(&to_target), 0);
}

TEST_F(NimbraGpu, D16DepthRegionUpload)
{
    NimbraDepthTarget* dt = depth(8, 8, NIMBRA_TEXTURE_FORMAT_D16);
    NimbraDepthTarget* d32 = depth(8, 8, NIMBRA_TEXTURE_FORMAT_D32F);
    std::vector<uint16_t> values(4 * 2, 0x8000);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    // A region of 4 by 2 texels with two bytes each needs 16 bytes. The next three calls are
    // refused: one byte short, a target that is not D16, and an empty region.
    EXPECT_EQ(Nimbra_UploadDepthTargetD16RegionCmd(cmd, dt, 2, 2, 4, 2, values.data(), 16), 1);
    EXPECT_EQ(Nimbra_UploadDepthTargetD16RegionCmd(cmd, dt, 2, 2, 4, 2, values.data(), 15), 0);
    EXPECT_EQ(Nimbra_UploadDepthTargetD16RegionCmd(cmd, d32, 0, 0, 4, 2, values.data(), 16), 0);
    EXPECT_EQ(Nimbra_UploadDepthTargetD16RegionCmd(cmd, dt, 0, 0, 0, 2, values.data(), 0), 0);
    // Refused depth uploads report only through their result and leave the command buffer usable.
    // Buffer and texture uploads are different and mark it as failed.
    EXPECT_EQ(Nimbra_CommandBufferFailed(cmd), 0);
    EXPECT_EQ(Nimbra_SubmitCommandBuffer(cmd), 1);
}

// --- Objects --------------------------------------------------------------------------------------

TEST_F(NimbraGpu, TargetDescriptionsAreChecked)
{
    // The fields are width, height, format, sample count, extra usage and name. Format 0 is
    // refused as an invalid description, while 31 gets the sentence that names the format, so the
    // two kinds of refusal stay distinct.
    struct Case {
        NimbraRenderTargetDesc desc;
        const char* error;
    } cases[] = {
        {{16, 16, NIMBRA_TEXTURE_FORMAT_RGBA8, 3, 0, nullptr}, "Invalid render-target sample count or multisample usage"},
        {{16, 16, NIMBRA_TEXTURE_FORMAT_RGBA8, 4, NIMBRA_TEXTURE_USAGE_SAMPLED, nullptr},
         "Invalid render-target sample count or multisample usage"},
        {{16, 16, NIMBRA_TEXTURE_FORMAT_D16, 1, 0, nullptr}, "Invalid render-target description"},
        {{16, 16, NIMBRA_TEXTURE_FORMAT_BC1, 1, 0, nullptr}, "Invalid render-target description"},
        {{16, 16, 0, 1, 0, nullptr}, "Invalid render-target description"},
        {{16, 16, 31, 1, 0, nullptr}, "Unsupported render-target texture format 31"},
        {{0, 16, NIMBRA_TEXTURE_FORMAT_RGBA8, 1, 0, nullptr}, "Invalid render-target description"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Nimbra_CreateRenderTarget(&c.desc), nullptr) << c.error;
        EXPECT_STREQ(Nimbra_RenderLastError(), c.error);
    }
    // A colour format is refused for a depth target. The description type is the same for both
    // kinds of target, so only the creating function tells them apart.
    NimbraRenderTargetDesc bad_depth{16, 16, NIMBRA_TEXTURE_FORMAT_RGBA8, 1, 0, nullptr};
    EXPECT_EQ(Nimbra_CreateDepthTarget(&bad_depth), nullptr);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Invalid depth-target description");
    // The 1 in the extra usage asks for a depth target that can be sampled. That is possible with
    // one sample but not with four.
    NimbraRenderTargetDesc sampled_msaa{16, 16, NIMBRA_TEXTURE_FORMAT_D16, 4, 1, nullptr};
    EXPECT_EQ(Nimbra_CreateDepthTarget(&sampled_msaa), nullptr);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Invalid depth-target sample count or sampled multisample request");
    NimbraRenderTargetDesc sampled{16, 16, NIMBRA_TEXTURE_FORMAT_D16, 1, 1, nullptr};
    NimbraDepthTarget* dt = Nimbra_CreateDepthTarget(&sampled);
    ASSERT_NE(dt, nullptr);
    // The texture is part of the target itself, so its pointer is good only as long as the target
    // lives. The target was made directly and is destroyed below by the test.
    EXPECT_EQ(Nimbra_DepthTargetGetTexture(dt), &dt->texture);
    EXPECT_EQ(dt->texture.usage, (uint32_t)(NIMBRA_TEXTURE_USAGE_DEPTH_TARGET | NIMBRA_TEXTURE_USAGE_UPLOAD |
                                            NIMBRA_TEXTURE_USAGE_SAMPLED));
    Nimbra_DestroyDepthTarget(dt);
    NimbraRenderTarget* rt = target(8, 8);
    EXPECT_EQ(rt->texture.usage, (uint32_t)(NIMBRA_TEXTURE_USAGE_COLOR_TARGET | NIMBRA_TEXTURE_USAGE_SAMPLED));
    EXPECT_EQ(rt->texture.layer_count, 0u);
    // The owned flag decides whether Nimbra_DestroyTexture acts. For a texture inside a target it
    // is 0, so the call does nothing and the target still holds its GPU texture.
    EXPECT_EQ(rt->texture.owned, 0);
    // Not owned: destroying it as a texture leaves it alone.
    Nimbra_DestroyTexture(Nimbra_RenderTargetGetTexture(rt));
    EXPECT_NE(rt->texture.gpu, nullptr);
}

TEST_F(NimbraGpu, ObjectDescriptionsAreChecked)
{
    VekTestLogCapture cap;
    NimbraBufferDesc no_usage{64, 0x04, 0};
    EXPECT_EQ(Nimbra_CreateBuffer(&no_usage), nullptr);
    EXPECT_TRUE(cap.contains("Unsupported Nimbra buffer usage 0x00000004"));
    // Upload alone is no use a texture can be made for; it has to come with another one such as
    // sampling. The next description mixes the depth and colour target uses and is refused as
    // well.
    NimbraTextureDesc upload_only{4, 4, 1, NIMBRA_TEXTURE_FORMAT_RGBA8, NIMBRA_TEXTURE_USAGE_UPLOAD, 0, nullptr};
    EXPECT_EQ(Nimbra_CreateTexture(&upload_only), nullptr);
    EXPECT_TRUE(cap.contains("Unsupported Nimbra texture 4x4 format 1 usage 0x00000008"));
    NimbraTextureDesc depth_color{4, 4, 1, NIMBRA_TEXTURE_FORMAT_D16,
                                  NIMBRA_TEXTURE_USAGE_DEPTH_TARGET | NIMBRA_TEXTURE_USAGE_COLOR_TARGET, 0, nullptr};
    EXPECT_EQ(Nimbra_CreateTexture(&depth_color), nullptr);
    NimbraShaderDesc compute_stage{"test_color.frag", 2, 0, 0, 0};
    EXPECT_EQ(Nimbra_CreateShader(&compute_stage), nullptr);
    NimbraShaderDesc missing{"missing.frag", 1, 0, 0, 0};
    EXPECT_EQ(Nimbra_CreateShader(&missing), nullptr);
    // The start and the end of the path are looked for separately, because the shader folder
    // between them differs from one set-up to another.
    EXPECT_NE(std::string(Nimbra_RenderLastError()).find("Failed to load SPIR-V shader '"), std::string::npos);
    EXPECT_NE(std::string(Nimbra_RenderLastError()).find("/missing.frag.spv': "), std::string::npos);
    // The thread counts are zero, which is refused even though the shader exists. The next
    // description has valid counts but a missing shader, so it gets as far as loading the file.
    NimbraComputePipelineDesc no_threads{};
    no_threads.name = "test_fill.comp";
    EXPECT_EQ(Nimbra_CreateComputePipeline(&no_threads), nullptr);
    NimbraComputePipelineDesc missing_compute{};
    missing_compute.name = "missing.comp";
    missing_compute.threads_x = missing_compute.threads_y = missing_compute.threads_z = 1;
    EXPECT_EQ(Nimbra_CreateComputePipeline(&missing_compute), nullptr);
    EXPECT_NE(std::string(Nimbra_RenderLastError()).find("Failed to load SPIR-V compute shader '"), std::string::npos);
    // Graphics pipelines: stages must match, attribute formats exist.
    NimbraShader* vs = shader("test_triangle.vert", 0, 0, 1);
    NimbraShader* fs = shader("test_color.frag", 1, 0, 0);
    NimbraGraphicsPipelineDesc d{};
    // The two shaders are swapped, so each sits in the slot of the other stage.
    d.vertex_shader = fs;
    d.fragment_shader = vs;
    d.color_format = NIMBRA_TEXTURE_FORMAT_RGBA8;
    EXPECT_EQ(Nimbra_CreateGraphicsPipeline(&d), nullptr);
    // From here on one description is reused. Each step sets the earlier mistake right before
    // making the next one, so each refusal has a single cause.
    d.vertex_shader = vs;
    d.fragment_shader = fs;
    NimbraVertexAttribute attr{0, 0, 8, 0};
    d.attributes = &attr;
    d.attribute_count = 1;
    EXPECT_EQ(Nimbra_CreateGraphicsPipeline(&d), nullptr);
    d.attribute_count = 0;
    d.sample_count = 3;
    EXPECT_EQ(Nimbra_CreateGraphicsPipeline(&d), nullptr);
    d.sample_count = 0;
    d.color_format = NIMBRA_TEXTURE_FORMAT_BC1;
    EXPECT_EQ(Nimbra_CreateGraphicsPipeline(&d), nullptr);
    // Fragment constants: at most eight, and a count needs its values.
    d.color_format = NIMBRA_TEXTURE_FORMAT_RGBA8;
    const int32_t constants[9] = {};
    d.fragment_constants = constants;
    // Nine is one more than the limit. The array really has nine values, so the count itself is
    // what gets refused.
    d.fragment_constant_count = 9;
    EXPECT_EQ(Nimbra_CreateGraphicsPipeline(&d), nullptr);
    d.fragment_constants = nullptr;
    d.fragment_constant_count = 1;
    EXPECT_EQ(Nimbra_CreateGraphicsPipeline(&d), nullptr);
    d.fragment_constant_count = 0;
    // A sampler keeps its description; anisotropy off stores 0.
    NimbraSamplerDesc sd{};
    sd.min_filter = 1;
    sd.address_u = 1;
    // A level is given but the switch for anisotropy stays off, so the sampler stores 0 and not 8.
    // The description read back is the one in use and can differ from the one passed in.
    sd.max_anisotropy = 8;
    NimbraSampler* s = sampler(1);
    NimbraSampler* s2 = Nimbra_CreateSampler(&sd);
    ASSERT_NE(s2, nullptr);
    NimbraSamplerDesc back{};
    EXPECT_EQ(Nimbra_SamplerGetDesc(s2, &back), 1);
    EXPECT_EQ(back.address_u, 1);
    EXPECT_FLOAT_EQ(back.max_anisotropy, 0.0f);
    EXPECT_EQ(Nimbra_SamplerGetDesc(s, nullptr), 0);
    Nimbra_DestroySampler(s2);
}

// --- The failure protocol ---------------------------------------------------------------------------

TEST_F(NimbraGpu, FailedCommandBufferIsCancelledAndKeepsTheFirstSentence)
{
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    // A command buffer keeps its first failure text, while the last render error follows the
    // newest. Two calls therefore leave two different sentences, and the statistics count one
    // failed command buffer and not two.
    Nimbra_CommandBufferSetFailure(cmd, "first problem");
    Nimbra_CommandBufferSetFailure(cmd, "second problem");
    EXPECT_STREQ(Nimbra_CommandBufferFailureText(cmd), "first problem");
    EXPECT_STREQ(Nimbra_RenderLastError(), "second problem"); // every sentence is recorded
    NimbraRenderDataStats s{};
    Nimbra_GetRenderDataStats(&s);
    EXPECT_EQ(s.command_buffer_failures, 1u);
    // Recording refuses a failed command buffer without a new message.
    NimbraRenderTarget* rt = target(4, 4);
    NimbraRenderPassDesc d = pass_desc(cmd, rt, {0, 0, 0, 0});
    // The failed command buffer takes no pass, no upload and no submit. The count of failures
    // stays at 1, so these refusals are not counted as new ones. The submit also disposes of it,
    // so no cancel follows.
    EXPECT_EQ(Nimbra_BeginRenderPass(&d), nullptr);
    NimbraBuffer* b = buffer(16, NIMBRA_BUFFER_USAGE_VERTEX);
    uint8_t data[16] = {};
    EXPECT_EQ(Nimbra_UploadBufferDataCmd(cmd, b, 0, data, 16), 0);
    EXPECT_EQ(Nimbra_SubmitCommandBuffer(cmd), 0);
    Nimbra_GetRenderDataStats(&s);
    EXPECT_EQ(s.command_buffer_failures, 1u);
    NimbraCommandBuffer* other = Nimbra_AcquireCommandBuffer();
    // Without a text a standard sentence is used, so a failed command buffer has something to
    // report.
    Nimbra_CommandBufferSetFailure(other, nullptr);
    EXPECT_STREQ(Nimbra_CommandBufferFailureText(other), "GPU command-buffer preparation failed");
    Nimbra_CancelCommandBuffer(other);
}

TEST_F(NimbraGpu, SubmitWithAnOpenRenderPassFailsAndTheLateEndIsHarmless)
{
    NimbraRenderTarget* rt = target(4, 4);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    NimbraRenderPassDesc d = pass_desc(cmd, rt, {1, 2, 3, 4});
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&d);
    ASSERT_NE(pass, nullptr);
    // The submit refuses because the pass was not ended, and gives up the command buffer all the
    // same. The pass pointer stays valid for the calls below, which then do nothing.
    EXPECT_EQ(Nimbra_SubmitCommandBuffer(cmd), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Cannot submit a command buffer with an active render pass");
    // The command buffer is gone; the pass record is detached, not dangling.
    const float data[4] = {};
    Nimbra_BindUniformData(pass, 0, 0, data, sizeof(data));
    Nimbra_Draw(pass, 3, 0);
    Nimbra_EndRenderPass(pass);

    // Cancelling with an open render pass ends it cleanly, and a later end too.
    cmd = Nimbra_AcquireCommandBuffer();
    // The description still names the old command buffer, so the new one has to be set before it
    // is used again.
    d.command_buffer = cmd;
    pass = Nimbra_BeginRenderPass(&d);
    ASSERT_NE(pass, nullptr);
    Nimbra_CancelCommandBuffer(cmd);
    Nimbra_EndRenderPass(pass);
    // A pass never ended is freed with the backend (no leak at shut-down).
    cmd = Nimbra_AcquireCommandBuffer();
    d.command_buffer = cmd;
    ASSERT_NE(Nimbra_BeginRenderPass(&d), nullptr);
    Nimbra_CancelCommandBuffer(cmd);
}

TEST_F(NimbraGpu, UniformPushesAreCappedAtTheLimit)
{
    NimbraRenderTarget* rt = target(4, 4);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    NimbraRenderPassDesc d = pass_desc(cmd, rt, {0, 0, 0, 0});
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&d);
    ASSERT_NE(pass, nullptr);
    // One byte over the limit of 1024, to test the exact border; the same data is pushed with 1024
    // further down and accepted.
    std::vector<uint8_t> data(1025, 1);
    VekTestLogCapture cap;
    Nimbra_BindUniformData(pass, 1, 2, data.data(), 1025);
    EXPECT_TRUE(cap.contains("nimbra: Nimbra_BindUniformData rejected fragment slot 2: 1025 bytes exceeds the "
                             "1024-byte uniform limit; use a storage buffer"));
    NimbraRenderDataStats s{};
    Nimbra_GetRenderDataStats(&s);
    // A rejected push is only logged: it adds nothing to the statistics and the command buffer can
    // still be submitted.
    EXPECT_EQ(s.uniform_bytes, 0u);
    EXPECT_EQ(Nimbra_CommandBufferFailed(cmd), 0); // not a failure of the command buffer
    Nimbra_BindUniformData(pass, 0, 0, data.data(), 1024);
    Nimbra_BindUniformData(pass, 7, 0, data.data(), 16); // no such stage: ignored
    Nimbra_GetRenderDataStats(&s);
    // The total is 1024 and not 1040, which shows that the 16 bytes for the unknown stage were not
    // counted either.
    EXPECT_EQ(s.uniform_bytes, 1024u);
    EXPECT_EQ(s.largest_uniform_push, 1024u);
    Nimbra_EndRenderPass(pass);

    // A compute pass without any bindings is accepted. It is enough for checking that the same
    // limit holds here, with the sentence naming the other function.
    NimbraComputePassDesc cd{cmd, nullptr, 0, nullptr, 0, nullptr};
    NimbraComputePass* cp = Nimbra_BeginComputePass(&cd);
    ASSERT_NE(cp, nullptr);
    Nimbra_BindComputeUniformData(cp, 1, data.data(), 1025);
    EXPECT_TRUE(cap.contains("nimbra: Nimbra_BindComputeUniformData rejected slot 1: 1025 bytes exceeds the "
                             "1024-byte uniform limit; use a storage buffer"));
    Nimbra_EndComputePass(cp);
    EXPECT_EQ(Nimbra_SubmitCommandBuffer(cmd), 1);
}

TEST_F(NimbraGpu, RenderPassChecksInOrder)
{
    NimbraRenderTarget* one = target(4, 4);
    NimbraRenderTarget* four = target(4, 4, NIMBRA_TEXTURE_FORMAT_RGBA8, 4);
    NimbraRenderTarget* other_format = target(4, 4, NIMBRA_TEXTURE_FORMAT_BGRA8);
    NimbraDepthTarget* depth1 = depth(4, 4, NIMBRA_TEXTURE_FORMAT_D16);
    struct Case {
        const char* error;
        // A plain function pointer, so the lambdas can capture nothing. The targets are handed in
        // as arguments, with unused ones declared auto. The description starts out valid: one
        // target with one sample, which is cleared.
        void (*change)(NimbraRenderPassDesc& d, NimbraRenderTarget* one, NimbraRenderTarget* four,
                       NimbraRenderTarget* other, NimbraDepthTarget* depth);
    } cases[] = {
        {"Render pass cannot clear and discard its color attachment",
         [](NimbraRenderPassDesc& d, auto, auto, auto, auto) { d.discard_color = 1; }},
        {"Render-pass color/depth sample counts do not match",
         [](NimbraRenderPassDesc& d, auto, NimbraRenderTarget* four, auto, NimbraDepthTarget* depth) {
             d.color_target = four, d.depth_target = depth;
         }},
        {"Invalid render-pass attachment or resolve target",
         [](NimbraRenderPassDesc& d, NimbraRenderTarget* one, auto, auto, auto) { d.resolve_target = one; }},
        {"Invalid render-pass attachment or resolve target",
         [](NimbraRenderPassDesc& d, auto, NimbraRenderTarget* four, NimbraRenderTarget* other, auto) {
             d.color_target = four, d.resolve_target = other;
         }},
        {"Invalid extra color attachments for render pass",
         [](NimbraRenderPassDesc& d, auto, auto, auto, auto) { d.extra_color_target_count = 1; }},
        {"Depth-only render pass cannot have a color resolve target",
         [](NimbraRenderPassDesc& d, NimbraRenderTarget* one, auto, auto, NimbraDepthTarget* depth) {
             d.color_target = nullptr, d.depth_target = depth, d.resolve_target = one;
         }},
        {"Invalid render-pass description or attachments",
         [](NimbraRenderPassDesc& d, auto, auto, auto, auto) { d.color_target = nullptr; }},
        {"Invalid render-pass attachment or resolve target",
         [](NimbraRenderPassDesc& d, auto, NimbraRenderTarget* four, auto, auto) {
             // The description only stores a pointer to this array and is used after the lambda
             // has returned, so the array must be static.
             static NimbraRenderTarget* extra[1];
             extra[0] = four; // sample count differs from the first target
             d.extra_color_target_count = 1, d.extra_color_targets = extra;
         }},
    };
    // Each case gets a new command buffer, because it keeps its first failure text and an earlier
    // case would hide the sentence of a later one.
    for (const auto& c : cases) {
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        NimbraRenderPassDesc d = pass_desc(cmd, one, {0, 0, 0, 0});
        c.change(d, one, four, other_format, depth1);
        EXPECT_EQ(Nimbra_BeginRenderPass(&d), nullptr) << c.error;
        EXPECT_STREQ(Nimbra_CommandBufferFailureText(cmd), c.error);
        EXPECT_EQ(Nimbra_SubmitCommandBuffer(cmd), 0);
    }
    // Without a description there is no command buffer to fail, so the sentence appears only as
    // the last render error.
    EXPECT_EQ(Nimbra_BeginRenderPass(nullptr), nullptr);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Invalid render-pass description or attachments");
    // Depth-only pass and a second pass while one is open.
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    NimbraRenderPassDesc d{};
    d.command_buffer = cmd;
    d.depth_target = depth1;
    d.clear_depth = 1;
    d.depth_clear_value = 0.5f;
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&d);
    ASSERT_NE(pass, nullptr) << Nimbra_RenderLastError();
    // Begins the same description again while its pass is open. One command buffer has at most one
    // open pass; the first one stays valid and is ended normally.
    EXPECT_EQ(Nimbra_BeginRenderPass(&d), nullptr);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Command buffer cannot begin the requested render pass");
    Nimbra_EndRenderPass(pass);
    Nimbra_CancelCommandBuffer(cmd);
}

TEST_F(NimbraGpu, ComputePassProtocol)
{
    NimbraRenderTarget* rt = target(8, 8, NIMBRA_TEXTURE_FORMAT_RGBA8, 1, NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_WRITE);
    NimbraRenderTarget* plain = target(8, 8);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    NimbraComputePassDesc d{cmd, nullptr, 0, nullptr, 0, nullptr};
    NimbraComputePass* pass = Nimbra_BeginComputePass(&d);
    ASSERT_NE(pass, nullptr);
    VekTestLogCapture cap;
    // The nested begin is refused and logged but does not fail the command buffer. The upload's
    // sentence below proves it, since only the first failure text is kept.
    EXPECT_EQ(Nimbra_BeginComputePass(&d), nullptr);
    EXPECT_TRUE(cap.contains("Nested compute passes are not supported on one command buffer"));
    // Uploads and render passes wait for the compute pass to end.
    NimbraBuffer* b = buffer(16, NIMBRA_BUFFER_USAGE_VERTEX);
    uint8_t data[16] = {};
    EXPECT_EQ(Nimbra_UploadBufferDataCmd(cmd, b, 0, data, 16), 0);
    EXPECT_STREQ(Nimbra_CommandBufferFailureText(cmd),
                 "Buffer uploads require an owned command buffer with no active render or compute pass");
    EXPECT_EQ(Nimbra_SubmitCommandBuffer(cmd), 0);
    EXPECT_TRUE(cap.contains("Cannot submit a command buffer with an active compute pass"));

    cmd = Nimbra_AcquireCommandBuffer();
    // The first target was made without the compute usage, and the second has a single mip level,
    // so level 1 does not exist. The third description announces one binding without giving any.
    NimbraStorageTextureBinding not_writable{Nimbra_RenderTargetGetTexture(plain), 0, 0, 0};
    NimbraStorageTextureBinding bad_mip{Nimbra_RenderTargetGetTexture(rt), 1, 0, 0};
    NimbraComputePassDesc refused[] = {{cmd, &not_writable, 1, nullptr, 0, nullptr},
                                       {cmd, &bad_mip, 1, nullptr, 0, nullptr},
                                       {cmd, nullptr, 1, nullptr, 0, nullptr},
                                       {cmd, &bad_mip, 65, nullptr, 0, nullptr}};
    for (const auto& r : refused) EXPECT_EQ(Nimbra_BeginComputePass(&r), nullptr);
    // The refused descriptions leave the command buffer unharmed. The injected failure after them
    // is different: it comes from beginning the pass itself and makes the command buffer fail.
    EXPECT_EQ(Nimbra_CommandBufferFailed(cmd), 0);
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_COMPUTE_PASS, 1);
    d.command_buffer = cmd;
    EXPECT_EQ(Nimbra_BeginComputePass(&d), nullptr);
    EXPECT_TRUE(cap.contains("SDL_BeginGPUComputePass failed: injected failure"));
    EXPECT_STREQ(Nimbra_CommandBufferFailureText(cmd), "GPU command buffer recording failed");
    EXPECT_EQ(Nimbra_SubmitCommandBuffer(cmd), 0);
}

TEST_F(NimbraGpu, BackendFailuresReachTheCommandBuffer)
{
    NimbraBuffer* b = buffer(64, NIMBRA_BUFFER_USAGE_VERTEX);
    uint8_t data[64] = {};
    // The cases follow the steps of an upload: a chunk is created, the slice in it is mapped, and
    // a copy pass is begun. The chunk message names 65536 bytes and the slice message 64, because
    // even a small upload starts with a whole chunk.
    struct Case {
        int32_t fault;
        const char* error;
    } cases[] = {
        {NIMBRA_VK_FAULT_TRANSFER_BUFFER, "SDL_CreateGPUTransferBuffer failed for 65536-byte upload chunk: injected failure"},
        {NIMBRA_VK_FAULT_MAP, "SDL_MapGPUTransferBuffer failed for 64-byte upload slice: injected failure"},
        {NIMBRA_VK_FAULT_COPY_PASS, "SDL_BeginGPUCopyPass failed for batched buffer upload: injected failure"},
    };
    for (const auto& c : cases) {
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        // The 1 makes the next matching call fail and the ones after it work again. It is armed
        // after the command buffer was acquired, so that it meets the upload.
        NimbraVk_InjectFault(c.fault, 1);
        EXPECT_EQ(Nimbra_UploadBufferDataCmd(cmd, b, 0, data, 64), 0);
        EXPECT_STREQ(Nimbra_CommandBufferFailureText(cmd), c.error);
        EXPECT_EQ(Nimbra_SubmitCommandBuffer(cmd), 0);
    }
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_EQ(Nimbra_UploadBufferDataCmd(cmd, b, 0, data, 64), 1);
    // The recording succeeded, so this failure comes only at the submit and is found in the last
    // render error.
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_SUBMIT, 1);
    EXPECT_EQ(Nimbra_SubmitCommandBuffer(cmd), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "SDL_SubmitGPUCommandBuffer failed: injected failure");
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_ACQUIRE_COMMAND_BUFFER, 1);
    EXPECT_EQ(Nimbra_AcquireCommandBuffer(), nullptr);
    EXPECT_STREQ(Nimbra_RenderLastError(), "SDL_AcquireGPUCommandBuffer failed: injected failure");
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_ACQUIRE_COMMAND_BUFFER, 1);
    // The call without a command buffer has to acquire one itself, runs into the same injected
    // failure and passes it on as 0.
    EXPECT_EQ(Nimbra_UploadBufferData(b, 0, data, 16), 0);
    // Fences: a submitted command buffer's fence signals; a failed wait is a failure.
    cmd = Nimbra_AcquireCommandBuffer();
    NimbraGpuFence* fence = Nimbra_SubmitCommandBufferAndAcquireFence(cmd);
    ASSERT_NE(fence, nullptr);
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_FENCE_WAIT, 1);
    EXPECT_EQ(Nimbra_WaitForGpuFence(fence), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "GPU fence wait failed: injected failure");
    // The failed wait did not use up the fence, so a second wait on it succeeds. The caller still
    // has to release it.
    EXPECT_EQ(Nimbra_WaitForGpuFence(fence), 1);
    Nimbra_ReleaseGpuFence(fence);
    cmd = Nimbra_AcquireCommandBuffer();
    Nimbra_CommandBufferSetFailure(cmd, "broken");
    // A failed command buffer is not submitted, so there is no fence and the result is null.
    EXPECT_EQ(Nimbra_SubmitCommandBufferAndAcquireFence(cmd), nullptr);
    EXPECT_EQ(Nimbra_WaitForGpuIdle(), 1);
    // A creation failure of the backend names the object.
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 1);
    NimbraBufferDesc bd{128, NIMBRA_BUFFER_USAGE_INDEX, 0};
    EXPECT_EQ(Nimbra_CreateBuffer(&bd), nullptr);
    // The usage in the text is the index usage, 0x00000002. Buffers have no name, so size and
    // usage identify them; the render target below is named by its size and its label.
    EXPECT_STREQ(Nimbra_RenderLastError(), "SDL_CreateGPUBuffer failed for 128 bytes usage 0x00000002: injected failure");
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 1);
    NimbraRenderTargetDesc rd{4, 4, NIMBRA_TEXTURE_FORMAT_RGBA8, 1, 0, "scene"};
    EXPECT_EQ(Nimbra_CreateRenderTarget(&rd), nullptr);
    EXPECT_STREQ(Nimbra_RenderLastError(), "SDL_CreateGPUTexture failed for 4x4 render target 'scene': injected failure");
}

// Every object the backend fails to create is named in the render error, and the
// caller gets null.
TEST_F(NimbraGpu, EveryCreationFailureNamesTheObject)
{
    // The shaders for the graphics pipeline are made ahead of the loop. Made inside its case, they
    // would take the injected failure meant for the pipeline.
    NimbraShader* vs = shader("test_triangle.vert", 0, 0, 1);
    NimbraShader* fs = shader("test_color.frag", 1, 0, 0);
    std::string folder = Nimbra_ShaderFolder();
    struct Case {
        const char* label;
        // Each function makes one object, destroys it at once and tells whether it got one. The
        // destroy call also runs after a failure, with null. The type is std::function because the
        // pipeline case captures its two shaders.
        std::function<bool()> create; // true when an object came back
        std::string error;
    } cases[] = {
        {"texture",
         [] {
             NimbraTextureDesc d{8, 4, 1, NIMBRA_TEXTURE_FORMAT_RGBA8, NIMBRA_TEXTURE_USAGE_SAMPLED, 0, "t"};
             NimbraTexture* t = Nimbra_CreateTexture(&d);
             Nimbra_DestroyTexture(t);
             return t != nullptr;
         },
         "SDL_CreateGPUTexture failed for texture 8x4 format 1 usage 0x00000001: injected failure"},
        {"named depth target",
         [] {
             NimbraRenderTargetDesc d{6, 2, NIMBRA_TEXTURE_FORMAT_D16, 1, 0, "shadow"};
             NimbraDepthTarget* t = Nimbra_CreateDepthTarget(&d);
             Nimbra_DestroyDepthTarget(t);
             return t != nullptr;
         },
         "SDL_CreateGPUTexture failed for 6x2 depth target 'shadow': injected failure"},
        {"unnamed depth target",
         [] {
             NimbraRenderTargetDesc d{6, 2, NIMBRA_TEXTURE_FORMAT_D32F, 1, 0, nullptr};
             NimbraDepthTarget* t = Nimbra_CreateDepthTarget(&d);
             Nimbra_DestroyDepthTarget(t);
             return t != nullptr;
         },
         "SDL_CreateGPUTexture failed for 6x2 depth target '<unnamed>': injected failure"},
        {"unnamed render target",
         [] {
             NimbraRenderTargetDesc d{3, 3, NIMBRA_TEXTURE_FORMAT_RGBA8, 1, 0, nullptr};
             NimbraRenderTarget* t = Nimbra_CreateRenderTarget(&d);
             Nimbra_DestroyRenderTarget(t);
             return t != nullptr;
         },
         "SDL_CreateGPUTexture failed for 3x3 render target '<unnamed>': injected failure"},
        {"sampler",
         [] {
             NimbraSamplerDesc d{};
             NimbraSampler* s = Nimbra_CreateSampler(&d);
             Nimbra_DestroySampler(s);
             return s != nullptr;
         },
         "SDL_CreateGPUSampler failed: injected failure"},
        {"shader",
         [] {
             NimbraShaderDesc d{"test_color.frag", 1, 0, 0, 0};
             NimbraShader* s = Nimbra_CreateShader(&d);
             Nimbra_DestroyShader(s);
             return s != nullptr;
         },
         "SDL_CreateGPUShader failed for '" + folder + "/test_color.frag.spv': injected failure"},
        {"compute pipeline",
         [] {
             NimbraComputePipelineDesc d{};
             d.name = "test_fill.comp";
             d.readwrite_storage_textures = 1;
             d.uniform_buffers = 1;
             d.threads_x = d.threads_y = 8;
             d.threads_z = 1;
             NimbraComputePipeline* p = Nimbra_CreateComputePipeline(&d);
             Nimbra_DestroyComputePipeline(p);
             return p != nullptr;
         },
         "SDL_CreateGPUComputePipeline failed for '" + folder + "/test_fill.comp.spv': injected failure"},
        {"graphics pipeline",
         [vs, fs] {
             NimbraVertexBufferDesc vb{0, 28, 0};
             NimbraVertexAttribute attrs[] = {{0, 0, 2, 0}, {1, 0, 3, 12}};
             NimbraGraphicsPipelineDesc d{};
             d.vertex_shader = vs;
             d.fragment_shader = fs;
             d.vertex_buffers = &vb;
             d.vertex_buffer_count = 1;
             d.attributes = attrs;
             d.attribute_count = 2;
             d.color_format = NIMBRA_TEXTURE_FORMAT_RGBA8;
             NimbraGraphicsPipeline* p = Nimbra_CreateGraphicsPipeline(&d);
             Nimbra_DestroyGraphicsPipeline(p);
             return p != nullptr;
         },
         "SDL_CreateGPUGraphicsPipeline failed: injected failure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Making the object once without a fault shows that the description is good, so the
        // failure that follows can only come from the injection.
        ASSERT_TRUE(c.create()) << Nimbra_RenderLastError(); // the object can be made
        Nimbra_ClearRenderError();
        NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 1);
        EXPECT_FALSE(c.create());
        EXPECT_EQ(std::string(Nimbra_RenderLastError()), c.error);
        // Disarms the fault in case the creation did not use it up, or it would hit the first
        // attempt of the next case.
        NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 0);
    }
}

// Every object made is counted until it is destroyed; a failed creation counts nothing.
TEST_F(NimbraGpu, LiveObjectsAreCounted)
{
    // Counts are compared with this starting value, because the backend may hold objects of its
    // own once the device is open.
    const int64_t before = Nimbra_GpuLiveObjectCount();
    buffer(64, NIMBRA_BUFFER_USAGE_VERTEX);
    texture(4, 4, NIMBRA_TEXTURE_FORMAT_RGBA8, NIMBRA_TEXTURE_USAGE_SAMPLED);
    NimbraRenderTarget* rt = target(4, 4);
    depth(4, 4, NIMBRA_TEXTURE_FORMAT_D32F);
    sampler(1);
    ASSERT_NE(triangle_pipeline(NIMBRA_TEXTURE_FORMAT_RGBA8), nullptr);  // two shaders and the pipeline
    // The buffer, texture, target, depth target and sampler make five, and the two shaders with
    // their pipeline three more. Helpers that come to create further objects would change this
    // number.
    EXPECT_EQ(Nimbra_GpuLiveObjectCount(), before + 8);
    // A target's own texture is no object of its own; a failed creation counts nothing.
    Nimbra_DestroyTexture(Nimbra_RenderTargetGetTexture(rt));
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 1);
    NimbraBufferDesc bd{64, NIMBRA_BUFFER_USAGE_VERTEX, 0};
    EXPECT_EQ(Nimbra_CreateBuffer(&bd), nullptr);
    EXPECT_EQ(Nimbra_GpuLiveObjectCount(), before + 8);
    NimbraBuffer* b = Nimbra_CreateBuffer(&bd);
    EXPECT_EQ(Nimbra_GpuLiveObjectCount(), before + 9);
    Nimbra_DestroyBuffer(b);
    Nimbra_DestroyBuffer(nullptr);
    EXPECT_EQ(Nimbra_GpuLiveObjectCount(), before + 8);
    // Releasing here shows that the count returns to its start. The lists are empty afterwards, so
    // the release in TearDown has nothing left to do.
    release_objects();
    EXPECT_EQ(Nimbra_GpuLiveObjectCount(), before);
}

// A fault armed after a skip count lets that many calls through, then fails.
TEST_F(NimbraGpu, FaultsAfterASkipCount)
{
    NimbraBufferDesc bd{64, NIMBRA_BUFFER_USAGE_VERTEX, 0};
    // Two calls are let through and the two after them fail. The pending number counts only the
    // failures still to come and not the calls to be let through. The five attempts thus give two
    // buffers, two nulls and a buffer again.
    NimbraVk_InjectFaultAfter(NIMBRA_VK_FAULT_CREATE_OBJECT, 2, 2);
    EXPECT_EQ(NimbraVk_FaultsPending(NIMBRA_VK_FAULT_CREATE_OBJECT), 2u);
    std::vector<bool> made;
    for (int i = 0; i < 5; ++i) {
        NimbraBuffer* b = Nimbra_CreateBuffer(&bd);
        made.push_back(b != nullptr);
        Nimbra_DestroyBuffer(b);
    }
    EXPECT_EQ(made, (std::vector<bool>{true, true, false, false, true}));
    EXPECT_EQ(NimbraVk_FaultsPending(NIMBRA_VK_FAULT_CREATE_OBJECT), 0u);
    // Disarming also drops the skips.
    NimbraVk_InjectFaultAfter(NIMBRA_VK_FAULT_CREATE_OBJECT, 1, 1);
    // If the skipped call were still remembered, the fault armed next would let one creation pass.
    // The null result shows that it fails at once.
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 0);
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 1);
    EXPECT_EQ(Nimbra_CreateBuffer(&bd), nullptr);
    EXPECT_EQ(NimbraVk_FaultsPending(-1), 0u);
}

// A converted read-back refuses what it cannot read before touching the GPU.
TEST_F(NimbraGpu, ReadBackRefusesAnInvalidDescription)
{
    NimbraRenderTarget* rt = target(4, 4);
    NimbraRenderTarget* msaa = target(4, 4, NIMBRA_TEXTURE_FORMAT_RGBA8, 4);
    // Room for 4 by 4 pixels of two bytes, so the pitch of 8 used in the cases is exactly one row.
    uint16_t out[16];
    struct Case {
        const char* label;
        NimbraRenderTarget* target;
        uint16_t* destination;
        uint32_t pitch;
    } cases[] = {
        {"no target", nullptr, out, 8},
        {"multisampled", msaa, out, 8},
        {"no destination", rt, nullptr, 8},
        {"zero pitch", rt, out, 0},
    };
    for (const auto& c : cases) {
        // Fills the destination with a pattern, so a single written value would be noticed. The
        // last error is cleared so that the sentence compared below must come from this call.
        std::memset(out, 0x5a, sizeof(out));
        Nimbra_ClearRenderError();
        EXPECT_EQ(Nimbra_ReadRenderTargetPixels(c.target, c.destination, c.pitch, 3), 0) << c.label;
        EXPECT_STREQ(Nimbra_RenderLastError(), "Invalid render-target readback description") << c.label;
        for (uint16_t v : out) ASSERT_EQ(v, 0x5a5a) << c.label;
    }
}

TEST_F(NimbraGpu, ReadBackChecksItsFenceWait)
{
    NimbraRenderTarget* rt = target(4, 4, NIMBRA_TEXTURE_FORMAT_BGRA8);
    uint16_t out[16];
    for (auto& v : out) v = 0xABCD;
    // The copy is recorded and submitted, and only the wait fails. The pixels may then not be
    // there yet, so the call has to report failure and leave the destination alone. The converted
    // and the raw read-back are tested in turn, each with its own sentence.
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_FENCE_WAIT, 1);
    EXPECT_EQ(Nimbra_ReadRenderTargetPixels(rt, out, 8, 3), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "GPU fence wait failed for render-target readback: injected failure");
    for (auto v : out) ASSERT_EQ(v, 0xABCD); // nothing reported as read
    uint8_t raw[64];
    std::memset(raw, 0x5A, sizeof(raw));
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_FENCE_WAIT, 1);
    EXPECT_EQ(Nimbra_ReadRenderTargetRawPixels(rt, raw, sizeof(raw), 16), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Raw readback submission/wait failed: injected failure");
    for (auto v : raw) ASSERT_EQ(v, 0x5A);
    // Raw read-back limits.
    EXPECT_EQ(Nimbra_ReadRenderTargetRawPixels(rt, raw, 63, 16), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Invalid raw readback capacity or pitch");
    EXPECT_EQ(Nimbra_ReadRenderTargetRawPixels(rt, raw, 64, 15), 0);
    EXPECT_EQ(Nimbra_ReadRenderTargetRawPixels(rt, raw, sizeof(raw), 16), 1);
    NimbraRenderTarget* r8 = target(4, 4, NIMBRA_TEXTURE_FORMAT_R8);
    // The buffer would be large enough for one byte per pixel, so it is the format that is
    // refused, by the raw read-back here and by the converted one below.
    EXPECT_EQ(Nimbra_ReadRenderTargetRawPixels(r8, raw, sizeof(raw), 16), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Unsupported raw readback format");
    NimbraRenderTarget* msaa = target(4, 4, NIMBRA_TEXTURE_FORMAT_RGBA8, 4);
    EXPECT_EQ(Nimbra_ReadRenderTargetRawPixels(msaa, raw, sizeof(raw), 16), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Invalid raw render-target readback");
    EXPECT_EQ(Nimbra_ReadRenderTargetPixels(r8, out, 8, 3), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "Unsupported source format for render-target readback");
}

} // namespace

namespace {

TEST_F(NimbraGpu, StorageBuffersInComputeAndFragmentStages)
{
    // Compute: four colours from a read-only storage buffer into a 2x2 storage target.
    NimbraRenderTarget* rt = target(2, 2, NIMBRA_TEXTURE_FORMAT_RGBA8, 1, NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_WRITE);
    const float colors[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
    // The usage allows reading in the compute stage only. The fragment part of the test relies on
    // this when it tries to bind the buffer there.
    NimbraBuffer* src = buffer(sizeof(colors), NIMBRA_BUFFER_USAGE_COMPUTE_STORAGE_READ);
    ASSERT_EQ(Nimbra_UploadBufferData(src, 0, colors, sizeof(colors)), 1);
    NimbraComputePipelineDesc cd{};
    cd.name = "test_buffer_to_image.comp";
    cd.readonly_storage_buffers = 1;
    cd.readwrite_storage_textures = 1;
    // One group of 8 by 8 threads is more than enough for the 2 by 2 target.
    cd.threads_x = cd.threads_y = 8;
    cd.threads_z = 1;
    NimbraComputePipeline* cp = Nimbra_CreateComputePipeline(&cd);
    ASSERT_NE(cp, nullptr) << Nimbra_RenderLastError();
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    NimbraStorageTextureBinding out{Nimbra_RenderTargetGetTexture(rt), 0, 0, 1};
    NimbraComputePassDesc d{cmd, &out, 1, nullptr, 0, nullptr};
    NimbraComputePass* pass = Nimbra_BeginComputePass(&d);
    ASSERT_NE(pass, nullptr);
    Nimbra_BindComputePipeline(pass, cp);
    Nimbra_BindComputeStorageBuffer(pass, 0, src);
    Nimbra_DispatchCompute(pass, 1, 1, 1);
    Nimbra_EndComputePass(pass);
    ASSERT_EQ(Nimbra_SubmitCommandBuffer(cmd), 1);
    auto px = read(rt);
    // The colours arrive in the order of the buffer, row by row: the first two fill the top row
    // and the other two the bottom row.
    EXPECT_TRUE(same(px[0], {255, 0, 0, 255})) << str(px[0]);
    EXPECT_TRUE(same(px[1], {0, 255, 0, 255})) << str(px[1]);
    EXPECT_TRUE(same(px[2], {0, 0, 255, 255})) << str(px[2]);
    EXPECT_TRUE(same(px[3], {255, 255, 255, 255})) << str(px[3]);
    Nimbra_DestroyComputePipeline(cp);

    // Fragment: a colour from a graphics storage buffer.
    const float magenta[4] = {1, 0, 1, 1};
    NimbraBuffer* color = buffer(sizeof(magenta), NIMBRA_BUFFER_USAGE_GRAPHICS_STORAGE_READ);
    ASSERT_EQ(Nimbra_UploadBufferData(color, 0, magenta, sizeof(magenta)), 1);
    NimbraShader* vs = shader("test_textured.vert", 0, 0, 0);
    // The last field asks for one storage buffer, which the shader helper has no parameter for.
    // The shader is therefore made directly and then added to the fixture's list so that it is
    // destroyed with the rest.
    NimbraShaderDesc fsd{"test_storage.frag", 1, 0, 0, 1};
    NimbraShader* fs = Nimbra_CreateShader(&fsd);
    ASSERT_NE(fs, nullptr) << Nimbra_RenderLastError();
    shaders_.push_back(fs);
    NimbraVertexBufferDesc vb{0, 16, 0};
    NimbraVertexAttribute attrs[] = {{0, 0, 1, 0}, {1, 0, 1, 8}};
    NimbraGraphicsPipelineDesc pd{};
    pd.vertex_shader = vs;
    pd.fragment_shader = fs;
    pd.vertex_buffers = &vb;
    pd.vertex_buffer_count = 1;
    pd.attributes = attrs;
    pd.attribute_count = 2;
    pd.primitive = 3;
    // The target's format is given through a list of colour targets, where the other pipelines use
    // the single color_format field.
    NimbraColorTargetDesc ct{NIMBRA_TEXTURE_FORMAT_RGBA8, {}};
    pd.color_target_count = 1;
    pd.color_targets = &ct;
    NimbraGraphicsPipeline* gp = Nimbra_CreateGraphicsPipeline(&pd);
    ASSERT_NE(gp, nullptr) << Nimbra_RenderLastError();
    pipelines_.push_back(gp);
    NimbraRenderTarget* out_rt = target(4, 4);
    NimbraBuffer* quad = quad_buffer();
    cmd = Nimbra_AcquireCommandBuffer();
    NimbraRenderPassDesc rd = pass_desc(cmd, out_rt, {0, 0, 0, 0});
    NimbraRenderPass* rp = Nimbra_BeginRenderPass(&rd);
    ASSERT_NE(rp, nullptr);
    Nimbra_BindGraphicsPipeline(rp, gp);
    Nimbra_BindVertexBuffer(rp, 0, quad, 0);
    Nimbra_BindStorageBuffer(rp, 1, 0, color);
    // This buffer is refused without an error and the binding before it stays in place. Had it
    // replaced the first, the picture would not be magenta.
    Nimbra_BindStorageBuffer(rp, 1, 0, src); // not graphics-storage usage: ignored
    Nimbra_Draw(rp, 4, 0);
    Nimbra_EndRenderPass(rp);
    ASSERT_EQ(Nimbra_SubmitCommandBuffer(cmd), 1);
    px = read(out_rt);
    for (const Rgba& p : px) ASSERT_TRUE(same(p, {255, 0, 255, 255})) << str(p);
    NimbraRenderDataStats s{};
    Nimbra_GetRenderDataStats(&s);
    // The ignored binding is not counted, so three calls give a count of two.
    EXPECT_EQ(s.storage_buffer_binds, 2u); // one compute, one fragment
}

TEST_F(NimbraGpu, ManyDrawsSampleAnEarlierPassesTarget)
{
    // Pass 1 renders into A; 300 draws in pass 2 each sample A with a fresh uniform
    // push (more than one uniform block and descriptor pool per command buffer).
    NimbraRenderTarget* a = target(8, 8);
    NimbraRenderTarget* b = target(8, 8);
    NimbraGraphicsPipeline* pipeline = textured_pipeline(NIMBRA_TEXTURE_FORMAT_RGBA8);
    NimbraBuffer* quad = quad_buffer();
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    // The first target is filled by the clear alone. The second pass of the same command buffer
    // then samples it, so the write has to be finished and visible before that.
    NimbraRenderPassDesc d = pass_desc(cmd, a, {0, 128, 255, 255});
    Nimbra_EndRenderPass(Nimbra_BeginRenderPass(&d));
    d = pass_desc(cmd, b, {0, 0, 0, 0});
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&d);
    ASSERT_NE(pass, nullptr);
    Nimbra_BindGraphicsPipeline(pass, pipeline);
    Nimbra_BindVertexBuffer(pass, 0, quad, 0);
    for (int i = 0; i < 300; ++i) {
        Nimbra_BindTextureSampler(pass, 1, 0, Nimbra_RenderTargetGetTexture(a), Nimbra_LinearSampler());
        // Only the last draw keeps green in the tint, and each draw covers the whole target. If
        // the last draw read the data of an earlier one, the green channel would be 0 and not 128.
        const float tint[4] = {1, i == 299 ? 1.0f : 0.0f, 1, 1};
        Nimbra_BindUniformData(pass, 1, 0, tint, sizeof(tint));
        NimbraRect scissor{0, 0, 8, 8};
        Nimbra_SetScissor(pass, &scissor);
        Nimbra_Draw(pass, 4, 0);
    }
    Nimbra_EndRenderPass(pass);
    ASSERT_EQ(Nimbra_SubmitCommandBuffer(cmd), 1) << Nimbra_RenderLastError();
    auto px = read(b, "gpu_sampled_target");
    for (const Rgba& p : px) ASSERT_TRUE(same(p, {0, 128, 255, 255})) << str(p);
    // A viewport on the left half only draws there; the uniform data pushed in an
    // earlier pass of the command buffer is still used.
    cmd = Nimbra_AcquireCommandBuffer();
    d = pass_desc(cmd, b, {0, 0, 0, 255});
    pass = Nimbra_BeginRenderPass(&d);
    const float tint[4] = {1, 1, 1, 1};
    // Pushed in a pass that draws nothing. The draw in the next pass pushes no data of its own, so
    // it shows the texture's colours only if this push carries over.
    Nimbra_BindUniformData(pass, 1, 0, tint, sizeof(tint));
    Nimbra_EndRenderPass(pass);
    // Keeps the black that the pass before has cleared to. Otherwise the right half could not show
    // whether it was left alone.
    d.clear_color = 0;
    d.viewport = {0, 0, 4, 8};
    pass = Nimbra_BeginRenderPass(&d);
    Nimbra_BindGraphicsPipeline(pass, pipeline);
    Nimbra_BindVertexBuffer(pass, 0, quad, 0);
    Nimbra_BindTextureSampler(pass, 1, 0, Nimbra_RenderTargetGetTexture(a), Nimbra_NearestSampler());
    Nimbra_Draw(pass, 4, 0);
    Nimbra_EndRenderPass(pass);
    ASSERT_EQ(Nimbra_SubmitCommandBuffer(cmd), 1);
    px = read(b);
    // The viewport is 4 pixels wide, so column 3 is the last one drawn and column 4 the first that
    // still holds the black.
    EXPECT_TRUE(same(px[3], {0, 128, 255, 255})) << str(px[3]);
    EXPECT_TRUE(same(px[4], {0, 0, 0, 255})) << str(px[4]);
}

} // namespace

namespace {

TEST_F(NimbraGpu, ConvertedUploadsOfEveryPixelFormat)
{
    // Each case gives one red and one green pixel in its source format, with the number of bytes a
    // pixel takes. Format 1, the indexed one, needs a palette and is tried separately at the end.
    struct Case {
        uint32_t pixel_format;
        uint32_t red, green; // source values, little-endian
        int bytes;
    } cases[] = {
        {2, 0x7C00, 0x03E0, 2},         {3, 0xF800, 0x07E0, 2},         {4, 0x0000FF00, 0x00FF0000, 4},
        {5, 0x0000FFFF, 0x00FF00FF, 4}, {6, 0xFF0000FF, 0xFF00FF00, 4}, {7, 0xFFFF0000, 0xFF00FF00, 4},
    };
    // Converts into both byte orders, since the conversion has to aim at the format of the texture
    // and not at a fixed one.
    for (uint32_t format : {NIMBRA_TEXTURE_FORMAT_RGBA8, NIMBRA_TEXTURE_FORMAT_BGRA8}) {
        NimbraTexture* tex = texture(2, 1, format, NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD);
        NimbraRenderTarget* rt = target(2, 1, format);
        const bool bgra = format == NIMBRA_TEXTURE_FORMAT_BGRA8;
        for (const auto& c : cases) {
            uint8_t src[8] = {};
            for (int i = 0; i < c.bytes; ++i) {
                // Writes the value with its lowest byte first and puts the green pixel right after
                // the red one. For format 2 red is 0x7C00, stored as 0x00, 0x7C, and green follows
                // at byte 2.
                src[i] = (uint8_t)(c.red >> (8 * i));
                src[c.bytes + i] = (uint8_t)(c.green >> (8 * i));
            }
            NimbraTextureUpload up{};
            up.texture = tex;
            up.width = 2;
            up.height = 1;
            up.pixels = src;
            up.pitch = 2 * c.bytes;
            up.pixel_format = c.pixel_format;
            NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
            ASSERT_EQ(Nimbra_UploadTextureDataCmd(cmd, &up), 1) << Nimbra_CommandBufferFailureText(cmd);
            // The texture cannot be read back directly, so it is copied into a render target of
            // the same format. The copy moves the bytes unchanged, so the read shows what the
            // conversion made.
            NimbraTextureCopy copy{};
            copy.source = tex;
            copy.destination = Nimbra_RenderTargetGetTexture(rt);
            copy.width = 2;
            copy.height = 1;
            ASSERT_EQ(Nimbra_CopyTextureCmd(cmd, &copy), 1);
            ASSERT_EQ(Nimbra_SubmitCommandBuffer(cmd), 1);
            auto px = read(rt);
            // The read returns raw bytes, so red in a BGRA8 target has its 255 in the third byte.
            // Green is in the second byte in both orders and needs no such case.
            Rgba red = bgra ? Rgba{0, 0, 255, 255} : Rgba{255, 0, 0, 255};
            EXPECT_TRUE(same(px[0], red)) << c.pixel_format << " into " << format << ": " << str(px[0]);
            // SDL's expansion of RGB565's 6-bit green may end one step below 255.
            Rgba green = px[1];
            // Six bits of green shifted up to eight give at least 63 * 4 = 252, so for this format
            // 252 to 255 all count as full green. The message prints the value as it was read.
            if (c.pixel_format == 3 && green.g >= 252) green.g = 255;
            EXPECT_TRUE(same(green, {0, 255, 0, 255})) << c.pixel_format << " into " << format << ": " << str(px[1]);
        }
    }
    // An indexed upload without its palette fails the conversion.
    NimbraTexture* tex = texture(2, 1, NIMBRA_TEXTURE_FORMAT_RGBA8,
                                 NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD);
    const uint8_t indices[2] = {1, 2};
    NimbraTextureUpload up{};
    up.texture = tex;
    up.width = 2;
    up.height = 1;
    up.pixels = indices;
    up.pitch = 2;
    up.pixel_format = 1;
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    // The description itself is in order, and only the look-up of the colours cannot be done. The
    // sentence therefore speaks of the conversion and not of an invalid description.
    EXPECT_EQ(Nimbra_UploadTextureDataCmd(cmd, &up), 0);
    EXPECT_STREQ(Nimbra_CommandBufferFailureText(cmd), "Texture pixel conversion failed at batch index 0");
    Nimbra_CancelCommandBuffer(cmd);
}

} // namespace

namespace {

TEST_F(NimbraGpu, MorePassAndReadBackFailures)
{
    NimbraRenderTarget* rt = target(4, 4);
    NimbraTexture* tex = texture(4, 4, NIMBRA_TEXTURE_FORMAT_RGBA8,
                                 NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD);
    uint8_t bytes[64] = {};
    VekTestLogCapture cap;

    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    // Armed after the command buffer was acquired and used up by the one failed begin.
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_RENDER_PASS, 1);
    NimbraRenderPassDesc d = pass_desc(cmd, rt, {0, 0, 0, 0});
    EXPECT_EQ(Nimbra_BeginRenderPass(&d), nullptr);
    EXPECT_STREQ(Nimbra_CommandBufferFailureText(cmd), "SDL_BeginGPURenderPass failed: injected failure");
    EXPECT_EQ(Nimbra_SubmitCommandBuffer(cmd), 0);

    cmd = Nimbra_AcquireCommandBuffer();
    NimbraTextureCopy copy{};
    copy.source = tex;
    copy.destination = Nimbra_RenderTargetGetTexture(rt);
    copy.width = copy.height = 4;
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_COPY_PASS, 1);
    EXPECT_EQ(Nimbra_CopyTextureCmd(cmd, &copy), 0);
    EXPECT_TRUE(cap.contains("nimbra: SDL_BeginGPUCopyPass failed for texture copy: injected failure"));
    // A failed copy logs its exact reason and leaves the general sentence in the command buffer.
    // The batched upload below stores the exact reason there instead, so the two have to be
    // checked in different places.
    EXPECT_STREQ(Nimbra_CommandBufferFailureText(cmd), "GPU command buffer recording failed");
    EXPECT_EQ(Nimbra_CopyTextureCmd(cmd, &copy), 0); // failed: refused without a new message
    Nimbra_CancelCommandBuffer(cmd);

    cmd = Nimbra_AcquireCommandBuffer();
    NimbraTextureUpload up{};
    up.texture = tex;
    up.width = up.height = 4;
    up.raw_data = bytes;
    up.raw_size = sizeof(bytes);
    // The fault of the copy above was used up, so it has to be armed again. The upload gets as far
    // as opening its copy pass and fails there.
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_COPY_PASS, 1);
    EXPECT_EQ(Nimbra_UploadTextureDataCmd(cmd, &up), 0);
    EXPECT_STREQ(Nimbra_CommandBufferFailureText(cmd),
                 "SDL_BeginGPUCopyPass failed for batched texture upload: injected failure");
    Nimbra_CancelCommandBuffer(cmd);

    // Texture uploads wait for an open render pass to end.
    cmd = Nimbra_AcquireCommandBuffer();
    d = pass_desc(cmd, rt, {0, 0, 0, 0});
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&d);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(Nimbra_UploadTextureDataCmd(cmd, &up), 0);
    EXPECT_STREQ(Nimbra_CommandBufferFailureText(cmd),
                 "Texture uploads require an owned command buffer with no active render or compute pass");
    // The refused upload failed the command buffer but left the pass open. It is ended as usual
    // and the command buffer then cancelled.
    Nimbra_EndRenderPass(pass);
    Nimbra_CancelCommandBuffer(cmd);

    // Read-back failures of each step name it; the destination is left alone.
    struct Case {
        // One fault is tried on both ways of reading back. The raw one names only the stage, so
        // acquiring the command buffer and opening the copy pass share a sentence, while the
        // converted one names the call that failed.
        int32_t fault;
        const char* raw;
        const char* converted;
    } cases[] = {
        {NIMBRA_VK_FAULT_TRANSFER_BUFFER, "Raw readback allocation failed: injected failure",
         "SDL_CreateGPUTransferBuffer failed for render-target readback: injected failure"},
        {NIMBRA_VK_FAULT_ACQUIRE_COMMAND_BUFFER, "Raw readback recording failed: injected failure",
         "SDL_AcquireGPUCommandBuffer failed for render-target readback: injected failure"},
        {NIMBRA_VK_FAULT_COPY_PASS, "Raw readback recording failed: injected failure",
         "SDL_BeginGPUCopyPass failed for render-target readback: injected failure"},
        {NIMBRA_VK_FAULT_SUBMIT, "Raw readback submission/wait failed: injected failure",
         "SDL_SubmitGPUCommandBufferAndAcquireFence failed for readback: injected failure"},
        {NIMBRA_VK_FAULT_MAP, "Raw readback mapping failed: injected failure",
         "SDL_MapGPUTransferBuffer failed for render-target readback: injected failure"},
    };
    for (const auto& c : cases) {
        uint8_t raw[64];
        std::memset(raw, 0x11, sizeof(raw));
        // A fault serves for one failure, so it is armed once for the raw read here and again for
        // the converted read below.
        NimbraVk_InjectFault(c.fault, 1);
        EXPECT_EQ(Nimbra_ReadRenderTargetRawPixels(rt, raw, sizeof(raw), 16), 0) << c.raw;
        EXPECT_STREQ(Nimbra_RenderLastError(), c.raw);
        // The pattern must still be whole, because a failed read may not leave part of a picture
        // behind.
        for (uint8_t v : raw) ASSERT_EQ(v, 0x11) << c.raw;
        uint16_t out[16] = {};
        NimbraVk_InjectFault(c.fault, 1);
        EXPECT_EQ(Nimbra_ReadRenderTargetPixels(rt, out, 8, 3), 0) << c.converted;
        EXPECT_STREQ(Nimbra_RenderLastError(), c.converted);
    }
}

} // namespace
