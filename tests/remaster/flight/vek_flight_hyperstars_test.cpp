/*
 * Checks the star streaks of a jump, from the points in a snapshot to pixels on a target. Prepare
 * turns the snapshot's stars into quads held in the handle and uploads them through a command
 * buffer, and DrawInPass then draws those quads inside a render pass with the camera's uniform
 * block. The GPU session is shared by the whole suite, while the snapshot, the handle and the
 * camera are set up afresh for a test. Geometry is read straight from the handle's arrays; drawing
 * is checked through recorded commands and, at the end, through the target's pixels.
 */
#include "remaster/flight/vek_flight_hyperstars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "services/vek_snapshot.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_vk.h"
#include "platform/support/gpu_env.h"
#include "platform/support/gpu_recorder.h"
#include "remaster/flight/support/flight_pass.h"
#include "remaster/flight/support/flight_snapshot.h"
#include "remaster/flight/vek_render_math.h"
#include "scene/support/draw_target.h"
#include "support/test_hooks.h"
#include "scene/scene3d.h"

namespace {

// Lets the unique_ptr give the snapshot back through the helper that pairs with
// VekTestSnapshot_Create, not through plain delete.
struct SnapshotDeleter {
    void operator()(VekSnapshot* s) const { VekTestSnapshot_Destroy(s); }
};

constexpr int32_t kWidth = 320, kHeight = 240;

float f32_at(const std::vector<uint8_t>& b, uint32_t offset)
{
    // Copied instead of cast, because the bytes carry no alignment or type a float pointer could
    // rely on.
    float v;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

// A fatal failure in SetUp skips the test body, but gtest still runs TearDown, so the members
// start out null or empty. Tests may replace h, as long as the old handle is destroyed first,
// because TearDown destroys whichever one is there.
class FlightHyperstars : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    // The scene's shared textures belong to this session's device.
    static void TearDownTestSuite()
    {
        NimbraSceneInternal_ReleaseWhiteTextures();
        VekGpu_End();
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_gpu) << VekGpu_LastError();
        Nimbra_ResetQuitFlags();
        VekTest_ClearBoxes();
        snap.reset(VekTestSnapshot_Create());
        // The defaults build streaks: state 3 is one that draws, and 10 is the class limit. The
        // two words are the start and end offsets on y, which the build halves, so 0 and 3584
        // stretch a streak from the star's y to 1792 above that value.
        snap->hyperspace.flag = 3;
        snap->hyperspace.detail = 10;
        snap->hyperspace.star_word_a = 0;
        snap->hyperspace.star_word_b = 3584;
        h = VekFlightHyperstars_Create(NIMBRA_TEXTURE_FORMAT_RGBA8);
        ASSERT_NE(h, nullptr);
        VekRenderMath_BuildCamera(&camera, &snap->camera, kWidth, kHeight);
    }
    void TearDown() override
    {
        VekFlightHyperstars_Destroy(h);
        for (auto& t : targets) Nimbra_DestroyRenderTarget(t);
        for (auto& d : depths) Nimbra_DestroyDepthTarget(d);
        VekTestTarget_Destroy(&target);
        // Faults are state of the device layer, not of the handle, so they are cleared here to
        // keep one test's fault from reaching the next.
        for (int f = 0; f < NIMBRA_VK_FAULT_COUNT; ++f) NimbraVk_InjectFault(f, 0);
        Nimbra_ResetQuitFlags();
        // Read last, so that messages raised by the destroy calls above count against the test as
        // well.
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    // Builds without drawing: the command buffer that takes the uploads is cancelled, and the
    // caller looks at the arrays and counts left in the handle. Without an origin the points stay
    // relative to (0, 0, 0).
    bool prepare(const int32_t origin[3] = nullptr)
    {
        static const int32_t zero[3] = {0, 0, 0};
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        const bool ok = VekFlightHyperstars_Prepare(h, cmd, snap.get(), origin ? origin : zero);
        Nimbra_CancelCommandBuffer(cmd);
        return ok;
    }
    void stars(std::initializer_list<uint8_t> classes)
    {
        // Starting again from zero makes a second call replace the earlier stars instead of adding
        // to them.
        snap->counts[VEK_SNAPSHOT_HYPERSTARS] = 0;
        for (uint8_t c : classes) VekTestSnapshot_AddHyperstar(snap.get(), 100, 50, 1000, c);
    }
    // The two lists are handed over so that targets made for the pass stay alive until TearDown
    // destroys them, after the test has submitted or cancelled its commands.
    NimbraRenderPass* begin(NimbraCommandBuffer* cmd, uint32_t samples, NimbraRenderTarget* color = nullptr)
    {
        return VekTestPass_Begin(cmd, kWidth, kHeight, samples, color, "streaks", &targets, &depths);
    }

    static bool s_gpu;
    std::unique_ptr<VekSnapshot, SnapshotDeleter> snap;
    VekFlightHyperstars* h = nullptr;
    VekFlightRenderCamera camera;
    VekTestTarget target;
    std::vector<NimbraRenderTarget*> targets;
    std::vector<NimbraDepthTarget*> depths;
};
bool FlightHyperstars::s_gpu = false;

} // namespace

TEST_F(FlightHyperstars, OnlyWhileJumping)
{
    stars({0});
    const struct {
        uint8_t state;
        bool built;
    } cases[] = {{0, false}, {2, false}, {3, true}, {4, false}, {5, true}, {6, false}};
    for (const auto& c : cases) {
        snap->hyperspace.flag = c.state;
        // A value no build here gives, so a refused Prepare has to write the zero itself. The
        // single star of class 0 gives four quads of six indices, hence 24.
        h->index_count = 99;
        EXPECT_EQ(prepare(), c.built) << (int)c.state;
        EXPECT_EQ(h->index_count, c.built ? 24u : 0u) << (int)c.state;
    }
    // Nothing without a class limit, points or the things the build needs.
    snap->hyperspace.flag = 5;
    // State 5 is set first because the loop ends on 6, which would refuse the build by itself and
    // hide the reason under test.
    snap->hyperspace.detail = 0;
    EXPECT_FALSE(prepare());
    snap->hyperspace.detail = 10;
    snap->counts[VEK_SNAPSHOT_HYPERSTARS] = 0;
    EXPECT_FALSE(prepare());
    stars({0});
    const int32_t origin[3] = {0, 0, 0};
    EXPECT_FALSE(VekFlightHyperstars_Prepare(h, nullptr, snap.get(), origin));
    EXPECT_EQ(h->index_count, 0u);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    EXPECT_FALSE(VekFlightHyperstars_Prepare(h, cmd, nullptr, origin));
    EXPECT_FALSE(VekFlightHyperstars_Prepare(h, cmd, snap.get(), nullptr));
    EXPECT_FALSE(VekFlightHyperstars_Prepare(nullptr, cmd, snap.get(), origin));
    Nimbra_CancelCommandBuffer(cmd);
}

TEST_F(FlightHyperstars, ClassesAndPoints)
{
    // Limit 10: classes at and above it give nothing, 5..9 two streaks, 0..4 four.
    const struct {
        uint8_t cls;
        uint32_t quads;
    } cases[] = {{10, 0}, {11, 0}, {255, 0}, {9, 2}, {5, 2}, {4, 4}, {0, 4}};
    for (const auto& c : cases) {
        stars({c.cls});
        EXPECT_EQ(prepare(), c.quads > 0) << (int)c.cls;
        EXPECT_EQ(h->vertex_count, 4 * c.quads) << (int)c.cls;
        EXPECT_EQ(h->index_count, 6 * c.quads) << (int)c.cls;
    }
    // An odd limit: 7 halves to 3.
    snap->hyperspace.detail = 7;
    // Class 3 is not below the half and gives two streaks, class 2 gives four, and class 7 sits on
    // the limit and gives none: six quads, 24 vertices.
    stars({3, 2, 7});
    ASSERT_TRUE(prepare());
    EXPECT_EQ(h->vertex_count, 4u * (2 + 4));

    // The four points of a star, truncated toward zero, relative to the origin, with
    // the streak offsets halved on y.
    snap->hyperspace.detail = 10;
    // Stored as 65436 and read back as -100, which halves to -50.
    snap->hyperspace.star_word_a = (uint16_t)-100;  // the start offset is signed
    // An odd value, so that halving in integers would show: the end offset must be 1792.5, not
    // 1792.
    snap->hyperspace.star_word_b = 3585;
    snap->counts[VEK_SNAPSHOT_HYPERSTARS] = 0;
    VekTestSnapshot_AddHyperstar(snap.get(), 101, 7, -33, 1);
    const int32_t origin[3] = {1, 2, 3};
    ASSERT_TRUE(prepare(origin));
    ASSERT_EQ(h->vertex_count, 16u);
    // The second point mirrors z, the third is the star divided by -2 on x and z, and the fourth
    // divides x by -4 and z by 4. 101 / -2 is -50.5 and becomes -50, and -33 / 4 is -8.25 and
    // becomes -8, where rounding down would give -51 and -9. The y stays 7 throughout.
    const float points[4][3] = {{101, 7, -33}, {101, 7, 33}, {-50, 7, 16}, {-25, 7, -8}};
    // The four corners of a quad share the same start and end; along and side are what tell them
    // apart. The order runs round the quad, which the index pattern below depends on.
    const float along[4] = {0, 1, 1, 0}, side[4] = {-1, -1, 1, 1};
    for (int p = 0; p < 4; ++p) {
        for (int c = 0; c < 4; ++c) {
            const VekFlightHyperstarVertex& v = h->vertices[4 * p + c];
            EXPECT_EQ(v.start[0], points[p][0] - 1) << p;
            // For the origin's y of 2 this comes to 7 - 2 - 50 = -45, and the end to 7 - 2 +
            // 1792.5 = 1797.5.
            EXPECT_EQ(v.start[1], points[p][1] - 2 - 50.0f) << p;
            EXPECT_EQ(v.start[2], points[p][2] - 3) << p;
            EXPECT_EQ(v.end[0], points[p][0] - 1) << p;
            EXPECT_EQ(v.end[1], points[p][1] - 2 + 1792.5f) << p;
            EXPECT_EQ(v.end[2], points[p][2] - 3) << p;
            EXPECT_EQ(v.along, along[c]);
            EXPECT_EQ(v.side, side[c]);
        }
    }
    // Two triangles share the diagonal from corner 0 to corner 2, and the next quad repeats the
    // pattern four vertices later.
    const uint16_t indices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(h->indices[i], indices[i]) << i;
}

// The colour comes from palette entry 252 plus the class's low two bits, decoded from sRGB to
// linear. Class 4 therefore wraps round to entry 252 and has the same grey as class 0.
TEST_F(FlightHyperstars, ColoursByClass)
{
    snap->palette[252] = 0xFF808080u;  // grey 128
    snap->palette[253] = 0x00FF0000u;  // the alpha byte is not read
    snap->palette[254] = 0xFF000A00u;  // 10 / 255 is on the straight part of the curve
    snap->palette[255] = 0xFF0000FFu;
    // Half of 64 is 32, so classes 0 to 4 get four streaks and 16 vertices apiece, while 62 gets
    // two streaks and 8 vertices: 5 * 16 + 8 = 88.
    snap->hyperspace.detail = 64;
    stars({0, 1, 2, 3, 4, 62});
    ASSERT_TRUE(prepare());
    // 128 / 255 through the curved part of the sRGB decoding, ((c + 0.055) / 1.055) ^ 2.4.
    const float grey = 0.2158605f;
    const float expected[6][3] = {{grey, grey, grey}, {1, 0, 0}, {0, 10.0f / 255.0f / 12.92f, 0},
                                  {0, 0, 1},          {grey, grey, grey}, {0, 0, 0}};
    // Four streaks each, then class 62 (two, colour 62 & 3 = 2).
    const uint32_t first_vertex[6] = {0, 16, 32, 48, 64, 80};
    for (int s = 0; s < 5; ++s) {
        const VekFlightHyperstarVertex& v = h->vertices[first_vertex[s]];
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(v.colour[ch], expected[s][ch], 1e-6f) << s << " " << ch;
        EXPECT_EQ(v.colour[3], 1.0f);
    }
    EXPECT_NEAR(h->vertices[80].colour[1], 10.0f / 255.0f / 12.92f, 1e-7f);
    EXPECT_EQ(h->vertex_count, 88u);
}

TEST_F(FlightHyperstars, SixtyFourStarsFillTheBuffers)
{
    // Half of 200 is 100, above the highest class here, so the 64 stars give four streaks each:
    // 256 quads, 1024 vertices and 1536 indices. The last index is then 1023.
    snap->hyperspace.detail = 200;
    snap->counts[VEK_SNAPSHOT_HYPERSTARS] = 0;
    for (int i = 0; i < 64; ++i) VekTestSnapshot_AddHyperstar(snap.get(), i, 0, 500, (uint8_t)i);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    const int32_t origin[3] = {0, 0, 0};
    ASSERT_TRUE(VekFlightHyperstars_Prepare(h, cmd, snap.get(), origin));
    EXPECT_EQ(h->vertex_count, VEK_FLIGHT_HYPERSTAR_VERTICES);
    EXPECT_EQ(h->index_count, VEK_FLIGHT_HYPERSTAR_INDICES);
    EXPECT_EQ(h->indices[1535], 1023);
    // A vertex holds twelve floats, 48 bytes, so 1024 of them need 49152 bytes. The indices take
    // two bytes each and still fit in 4096.
    EXPECT_EQ(h->vertex_capacity, 65536u);  // 49152 bytes, grown from 4096
    EXPECT_EQ(h->index_capacity, 4096u);    // 3072 bytes
    // A count past the part's capacity reads no further than 64 points.
    snap->counts[VEK_SNAPSHOT_HYPERSTARS] = 200;
    ASSERT_TRUE(VekFlightHyperstars_Prepare(h, cmd, snap.get(), origin));
    EXPECT_EQ(h->vertex_count, VEK_FLIGHT_HYPERSTAR_VERTICES);
    NimbraCommandBufferUploadUsage usage = {};
    Nimbra_CommandBufferGetUploadUsage(cmd, &usage);
    // Two Prepare calls were recorded in this command buffer, with one vertex and one index upload
    // for each.
    EXPECT_EQ(usage.buffer_uploads, 4u);
    Nimbra_CancelCommandBuffer(cmd);
}

TEST_F(FlightHyperstars, BufferFailuresAreFatal)
{
    stars({0});
    const struct {
        int32_t fault;
        // How many calls of the faulted kind succeed first. The vertex buffer is created and
        // mapped before the index buffer, so a skip of 1 lets the vertex step through and hits the
        // index step.
        uint32_t skip;
        const char* phase;
    } cases[] = {
        {NIMBRA_VK_FAULT_CREATE_OBJECT, 0, "hyperstar vertex-buffer creation"},
        {NIMBRA_VK_FAULT_MAP, 0, "hyperstar vertex upload"},
        {NIMBRA_VK_FAULT_CREATE_OBJECT, 1, "hyperstar index-buffer creation"},
        {NIMBRA_VK_FAULT_MAP, 1, "hyperstar index upload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        // A new handle has no buffers yet, so Prepare must create them again. A handle kept from
        // the case before could already hold its vertex buffer, and the creation fault would then
        // land on a different step.
        VekFlightHyperstars_Destroy(h);
        h = VekFlightHyperstars_Create(NIMBRA_TEXTURE_FORMAT_RGBA8);
        ASSERT_NE(h, nullptr);
        Nimbra_ResetQuitFlags();
        VekTest_ClearBoxes();
        NimbraVk_InjectFaultAfter(c.fault, c.skip, 1);
        EXPECT_FALSE(prepare());
        // Disarmed before the next round, whose Create would otherwise be exposed to it.
        NimbraVk_InjectFault(c.fault, 0);
        // Holds for the index faults too, where the vertex data has already gone up: a build that
        // is only half uploaded leaves nothing to draw.
        EXPECT_EQ(h->index_count, 0u);
        ASSERT_EQ(VekTest_Boxes().size(), 1u);
        EXPECT_NE(VekTest_Boxes()[0].text.find(std::string("during ") + c.phase + "."), std::string::npos)
            << VekTest_Boxes()[0].text;
    }
}

// The block is 80 bytes: the 16 floats of the matrix, then 2 / width, 2 / height, a scale and a
// zero.
TEST_F(FlightHyperstars, UniformBlock)
{
    uint8_t block[VEK_FLIGHT_HYPERSTAR_UNIFORM_BYTES];
    VekFlightHyperstars_UniformBlock(&camera, block);
    const std::vector<uint8_t> b(block, block + sizeof(block));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(f32_at(b, 4 * i), camera.view_proj[i]) << i;
    EXPECT_FLOAT_EQ(f32_at(b, 64), 2.0f / 320.0f);
    EXPECT_FLOAT_EQ(f32_at(b, 68), 2.0f / 240.0f);
    EXPECT_FLOAT_EQ(f32_at(b, 72), 1.2f);
    EXPECT_EQ(f32_at(b, 76), 0.0f);
    VekFlightRenderCamera empty;
    // A camera of size zero must still give finite numbers. The results equal those of a size of
    // 1, so 2 / 1 on both axes, and the scale becomes 1.
    VekRenderMath_BuildCamera(&empty, &snap->camera, 0, 0);
    VekFlightHyperstars_UniformBlock(&empty, block);
    const std::vector<uint8_t> e(block, block + sizeof(block));
    EXPECT_EQ(f32_at(e, 64), 2.0f);
    EXPECT_EQ(f32_at(e, 68), 2.0f);
    EXPECT_EQ(f32_at(e, 72), 1.0f);
}

// The handle keeps one pipeline, for the sample count drawn last. Going 1, 1, 4, 4, 1 builds at
// creation, at the first 4 and again on the return to 1, so the totals read 1, 1, 2, 2, 3.
TEST_F(FlightHyperstars, OneRebuildPerNewSampleCount)
{
    stars({0});
    // The recorder has to exist before the handle is made again, or the pipeline built at creation
    // would be missing from the count.
    VekGpuRecorder rec;
    VekFlightHyperstars_Destroy(h);
    h = VekFlightHyperstars_Create(NIMBRA_TEXTURE_FORMAT_RGBA8);
    ASSERT_NE(h, nullptr);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    const int32_t origin[3] = {0, 0, 0};
    ASSERT_TRUE(VekFlightHyperstars_Prepare(h, cmd, snap.get(), origin));
    std::vector<size_t> pipelines;
    for (uint32_t samples : {1u, 1u, 4u, 4u, 1u}) {
        NimbraRenderPass* pass = begin(cmd, samples);
        ASSERT_NE(pass, nullptr);
        VekFlightHyperstars_DrawInPass(h, cmd, pass, nullptr, &camera);
        Nimbra_EndRenderPass(pass);
        size_t n = 0;
        for (const std::string& o : rec.objects())
            n += o.rfind("pipeline flight_hyperstars.vert flight_hyperstars.frag", 0) == 0;
        pipelines.push_back(n);
        EXPECT_EQ(h->pipeline_samples, (int32_t)samples);
    }
    // The first is made with the module at one sample.
    EXPECT_EQ(pipelines, (std::vector<size_t>{1, 1, 2, 2, 3}));
    // Additive, depth tested greater-or-equal and not written.
    EXPECT_NE(rec.objects().back().find("blend=1,1,0/1,1,0 mask=f"), std::string::npos) << rec.objects().back();
    EXPECT_NE(rec.objects().back().find("depth=f7 test=1 write=0 cmp=5"), std::string::npos) << rec.objects().back();
    // One Prepare serves the five passes: its 24 indices are drawn once in each, with the uniform
    // block pushed again every time.
    EXPECT_EQ(rec.commands_starting("draw indexed 24 x1 @0 +0").size(), 5u);
    EXPECT_EQ(rec.commands_starting("push Flight hyperstars").size(), 5u);
    EXPECT_EQ(rec.commands_starting("uniform vert 0 80").size(), 5u);
    EXPECT_FALSE(Nimbra_CommandBufferFailed(cmd));
    EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
}

TEST_F(FlightHyperstars, APipelineThatCannotBeMadeFailsTheCommandBuffer)
{
    stars({0});
    ASSERT_TRUE(prepare());
    // A block-compressed format cannot be a colour attachment. The pipeline made at creation has
    // one sample, so the pass with four samples below forces a rebuild, and that is where the
    // format is used.
    h->color_format = NIMBRA_TEXTURE_FORMAT_BC1;
    VekGpuRecorder rec;
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    NimbraRenderPass* pass = begin(cmd, 4);
    VekFlightHyperstars_DrawInPass(h, cmd, pass, nullptr, &camera);
    Nimbra_EndRenderPass(pass);
    EXPECT_TRUE(Nimbra_CommandBufferFailed(cmd));
    EXPECT_STREQ(Nimbra_CommandBufferFailureText(cmd), "Hyperstar pipeline preparation failed");
    // After the failure no draw may be recorded, and the command buffer is cancelled instead of
    // submitted.
    EXPECT_TRUE(rec.commands_starting("draw").empty());
    Nimbra_CancelCommandBuffer(cmd);
    // Missing programs fail the creation.
    const std::string folder = Nimbra_ShaderFolder();
    Nimbra_SetShaderFolder("/nonexistent/shaders");
    VekTestLogCapture log;
    EXPECT_EQ(VekFlightHyperstars_Create(NIMBRA_TEXTURE_FORMAT_RGBA8), nullptr);
    // The folder is global, so it is put back at once. The creation below also needs the shaders
    // to load, or it would fail there and not at the pipeline.
    Nimbra_SetShaderFolder(folder.c_str());
    EXPECT_EQ(log.count("vek.flight: hyperstar shader load failed"), 1u);
    log.clear();
    EXPECT_EQ(VekFlightHyperstars_Create(NIMBRA_TEXTURE_FORMAT_BC1), nullptr);
    EXPECT_EQ(log.count("vek.flight: hyperstar pipeline creation failed"), 1u);
}

// Goes the whole way to pixels: the streak's middle is projected on the CPU with the camera's own
// matrix, and the target must be lit at that pixel.
TEST_F(FlightHyperstars, StreaksOnTheTarget)
{
    // One streak of class 5 (two points: ahead at +z and behind at -z, which the
    // camera does not see), from y 0 to y 300 ahead of the camera; the viewport given.
    snap->palette[253] = 0xFF00FF00u;  // linear values land in the plain RGBA8 target as they are
    snap->hyperspace.star_word_a = 0;
    // 600 halves to 300, so from the star's y of -150 the streak reaches 150 and its middle lies
    // at y 0, the point projected below. Class 5 & 3 = 1 picks palette entry 253, the green one.
    snap->hyperspace.star_word_b = 600;
    snap->counts[VEK_SNAPSHOT_HYPERSTARS] = 0;
    VekTestSnapshot_AddHyperstar(snap.get(), -200, -150, 1000, 5);
    target = VekTestTarget_Create(kWidth, kHeight);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    const int32_t origin[3] = {0, 0, 0};
    ASSERT_TRUE(VekFlightHyperstars_Prepare(h, cmd, snap.get(), origin));
    NimbraRenderPass* pass = begin(cmd, 1, target.target);
    const NimbraRect viewport{0, 0, kWidth, kHeight};
    VekFlightHyperstars_DrawInPass(h, cmd, pass, &viewport, &camera);
    Nimbra_EndRenderPass(pass);
    ASSERT_FALSE(Nimbra_CommandBufferFailed(cmd)) << Nimbra_CommandBufferFailureText(cmd);
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    const std::vector<uint8_t> px = VekTestTarget_Read(target);
    VekTestTarget_WritePng(target, px, "remaster_flight_hyperstars");
    // The streak's middle, (-200, 0, 1000), on the target.
    const float* m = camera.view_proj;
    const float p[3] = {-200.0f, 0.0f, 1000.0f};
    float c[4];
    // The matrix is stored by rows and multiplies a column vector whose fourth element is 1.
    for (int r = 0; r < 4; ++r) c[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
    const int32_t x = (int32_t)((c[0] / c[3] + 1.0f) * 0.5f * kWidth);
    // Clip space has y pointing up while the target's rows count downwards, hence 1 - y here and x
    // + 1 above.
    const int32_t y = (int32_t)((1.0f - c[1] / c[3]) * 0.5f * kHeight);
    // Fatal, because the pixel read below needs coordinates inside the target.
    ASSERT_TRUE(x > 0 && x < kWidth && y > 0 && y < kHeight) << x << "," << y;
    const VekTestPixel lit = VekTest_PixelAt(px, kWidth, x, y);
    EXPECT_EQ(lit.r, 0);
    EXPECT_EQ(lit.g, 255);
    EXPECT_EQ(lit.b, 0);
    int lit_pixels = 0;
    // Four bytes make a pixel, and i + 1 is its green byte.
    for (size_t i = 0; i < px.size(); i += 4) lit_pixels += px[i + 1] != 0;
    // A thin line: more than its length in classic pixels, far less than the target.
    EXPECT_GT(lit_pixels, 20);
    // The upper bound is 320 * 240 / 20 = 3840 pixels.
    EXPECT_LT(lit_pixels, kWidth * kHeight / 20);
    EXPECT_EQ(VekTest_PixelAt(px, kWidth, kWidth - 5, 5).g, 0);
}
