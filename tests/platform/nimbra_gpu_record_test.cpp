/*
 * Checks that a recorder in scope turns a run of GPU calls into ordered text lines and that
 * leaving the scope ends the recording. The fixture opens the device once for the suite and, after
 * each test, expects an empty validation report. The test sends a compute pass, a marker, a group
 * and a texture copy through one command buffer, mixing in calls that are refused. It copies the
 * lines out while the recorder still exists and compares them later with an exact list.
 */
#include "platform/nimbra_gpu_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"
#include "platform/support/gpu_recorder.h"

namespace {

class GpuRecordSeam : public ::testing::Test {
protected:
    // The result is kept in a static because this runs once for the suite; SetUp then asserts it,
    // so a device that did not open stops each test before its body runs.
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    static void TearDownTestSuite() { VekGpu_End(); }
    void SetUp() override { ASSERT_TRUE(s_gpu) << VekGpu_LastError(); }
    void TearDown() override { EXPECT_EQ(VekGpu_ValidationReport(), ""); }
    static bool s_gpu;
};
bool GpuRecordSeam::s_gpu = false;

NimbraRenderTarget* make_target(const char* name, uint32_t extra_usage)
{
    NimbraRenderTargetDesc d = {};
    d.width = 16;
    d.height = 8;
    d.format = NIMBRA_TEXTURE_FORMAT_RGBA8;
    d.extra_usage = extra_usage;
    d.name = name;
    return Nimbra_CreateRenderTarget(&d);
}

TEST_F(GpuRecordSeam, ComputeCopiesMarkersAndOnlyCallsThatReachTheDevice)
{
    EXPECT_FALSE(Nimbra_GpuRecording());
    // Declared outside the block because the lines are compared after the recorder has been
    // destroyed.
    std::vector<std::string> commands;
    {
        VekGpuRecorder rec;
        EXPECT_TRUE(Nimbra_GpuRecording());
        NimbraRenderTarget* a = make_target("rec.a", NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_WRITE);
        NimbraRenderTarget* b = make_target("rec.b", 0);
        ASSERT_TRUE(a && b);
        NimbraComputePipelineDesc cd = {};
        cd.name = "test_fill.comp";
        cd.readwrite_storage_textures = 1;
        cd.uniform_buffers = 1;
        cd.threads_x = cd.threads_y = 8;
        cd.threads_z = 1;
        NimbraComputePipeline* cp = Nimbra_CreateComputePipeline(&cd);
        ASSERT_NE(cp, nullptr);

        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        Nimbra_GpuDebugPush(cmd, "Group");
        NimbraStorageTextureBinding binding{Nimbra_RenderTargetGetTexture(a), 0, 0, 0};
        NimbraComputePassDesc d{cmd, &binding, 1, nullptr, 0, "fill"};
        NimbraComputePass* pass = Nimbra_BeginComputePass(&d);
        ASSERT_NE(pass, nullptr);
        Nimbra_BindComputePipeline(pass, cp);
        const float color[4] = {1, 0.5f, 0.25f, 1};
        Nimbra_BindComputeUniformData(pass, 0, color, sizeof(color));
        // Two groups of 8 by 8 threads side by side cover the 16 by 8 target exactly.
        Nimbra_DispatchCompute(pass, 2, 1, 1);
        Nimbra_DispatchCompute(pass, 0, 1, 1); // refused: not recorded
        Nimbra_EndComputePass(pass);
        Nimbra_GpuDebugMarker(cmd, "Between");
        NimbraTextureCopy copy = {};
        copy.source = Nimbra_RenderTargetGetTexture(a);
        copy.destination = Nimbra_RenderTargetGetTexture(b);
        copy.width = 16;
        copy.height = 8;
        EXPECT_EQ(Nimbra_CopyTextureCmd(cmd, &copy), 1);
        copy.width = 17; // past the edge: refused, not recorded
        EXPECT_EQ(Nimbra_CopyTextureCmd(cmd, &copy), 0);
        Nimbra_GpuDebugPop(cmd);
        EXPECT_TRUE(Nimbra_SubmitCommandBuffer(cmd));
        Nimbra_WaitForGpuIdle();
        commands = rec.commands();
        ASSERT_EQ(rec.uniforms().size(), 1u);
        EXPECT_EQ(rec.uniforms()[0].size(), sizeof(color));
        EXPECT_EQ(rec.objects(), (std::vector<std::string>{"texture rec.a 16x8 f1 s1", "texture rec.b 16x8 f1 s1"}));
        // The fixture keeps no lists of objects, so the test destroys its own while the suite's
        // device is still open.
        Nimbra_DestroyComputePipeline(cp);
        Nimbra_DestroyRenderTarget(a);
        Nimbra_DestroyRenderTarget(b);
    }
    // The refused dispatch and the copy of width 17 leave no line here, so there is one dispatch
    // and one copy. In the uniform line, 0 is the slot and 16 the size of four floats.
    const std::vector<std::string> expected = {
        "push Group", "compute fill", "pipeline ?", "uniform comp 0 16", "dispatch 2 1 1", "end compute",
        "marker Between", "copy rec.a rec.b", "pop",
    };
    EXPECT_EQ(commands, expected);
    EXPECT_FALSE(Nimbra_GpuRecording());
    // Without a recorder nothing is reported and the calls work as before.
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    Nimbra_GpuDebugMarker(cmd, "unrecorded");
    EXPECT_TRUE(Nimbra_SubmitCommandBuffer(cmd));
}

} // namespace
