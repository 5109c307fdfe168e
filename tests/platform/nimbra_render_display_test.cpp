/*
 * Runs the render backend on a real Vulkan device, from start-up through presented frames to
 * shutdown, and checks what it reports when a start fails. A test either brings the backend up in
 * one step with VekGpu_Begin, or calls VekGpu_Prepare and then an init call, so that a fault can
 * be armed in between. The backend, its faults and its last error text are shared by the whole
 * process, so the fixture resets them around a test. Its teardown also demands an empty validation
 * report, which makes a Vulkan usage error fail a test whose own checks passed.
 */
#include "platform/nimbra_render.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_vk.h"
#include "platform/nimbra_window.h"
#include "platform/support/gpu_env.h"
#include "support/test_hooks.h"

namespace {

// --- With the device ---------------------------------------------------------------------

class NimbraRenderGpu : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests below count the recorded message boxes and compare the last error text exactly, so
        // nothing from an earlier test may be left in either.
        Nimbra_ResetQuitFlags();
        VekTest_ClearBoxes();
        Nimbra_ClearRenderError();
    }
    void TearDown() override
    {
        // The validation report is read last so that it also covers messages raised while the
        // device goes down.
        VekGpu_End();
        // Setting a fault's count to 0 disarms it. A test may leave a large count behind, such as
        // the 1000000 used to hide the sRGB surface formats.
        for (int f = 0; f < NIMBRA_VK_FAULT_COUNT; ++f) NimbraVk_InjectFault(f, 0);
        Nimbra_SetDisplayHdrSource(nullptr);
        Nimbra_SetPresentationHooks(nullptr);
        Nimbra_ResetQuitFlags();
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }

    // Acquires, clears and presents `frames` swapchain frames.
    static void present_frames(int frames, float red)
    {
        // A failed ASSERT returns from this helper only: the remaining frames are skipped, but the
        // calling test carries on after the call.
        for (int i = 0; i < frames; ++i) {
            // The order within a frame matters: wait for a slot, acquire a command buffer, then
            // acquire the image through that same command buffer. There is no separate present
            // call; the submit hands the image over.
            ASSERT_TRUE(NimbraVk_WaitForSwapchain()) << SDL_GetError();
            NimbraVkCommandBuffer* cmd = NimbraVk_AcquireCommandBuffer();
            ASSERT_NE(cmd, nullptr) << SDL_GetError();
            NimbraVkTexture* image = nullptr;
            uint32_t w = 0, h = 0;
            ASSERT_TRUE(NimbraVk_AcquireSwapchainTexture(cmd, &image, &w, &h)) << SDL_GetError();
            ASSERT_NE(image, nullptr);
            EXPECT_GT(w, 0u);
            EXPECT_GT(h, 0u);
            NimbraVkColorAttachment color{};
            color.texture = image;
            // The clear is the whole picture, since the pass ends without a draw. Green and blue
            // stay 0 from the value initialisation, and alpha is set to 1.
            color.load = NIMBRA_VK_CLEAR;
            color.store = NIMBRA_VK_STORE;
            color.clear[0] = red;
            color.clear[3] = 1.0f;
            ASSERT_TRUE(NimbraVk_BeginRenderPass(cmd, &color, 1, nullptr));
            NimbraVk_EndRenderPass(cmd);
            ASSERT_TRUE(NimbraVk_Submit(cmd, nullptr)) << SDL_GetError();
        }
    }
};

TEST_F(NimbraRenderGpu, StartsPresentsSdrFramesAndShutsDown)
{
    ASSERT_TRUE(VekGpu_Begin(true, 320, 240)) << VekGpu_LastError();
    EXPECT_EQ(Nimbra_RenderBackendReady(), 1);
    // The CPU driver offers sRGB and UNORM surface formats: SDR-linear wins.
    EXPECT_EQ(Nimbra_SwapchainComposition(), NIMBRA_COMPOSITION_SDR_LINEAR);
    EXPECT_EQ(Nimbra_SwapchainFormat(), (uint32_t)NIMBRA_TEXTURE_FORMAT_BGRA8_SRGB);
    EXPECT_EQ(Nimbra_OutputHdrEnabled(), 0);
    // The default gamma. PaperWhiteAndGammaAreClamped changes this process-wide value and puts 2.2
    // back when it ends.
    EXPECT_FLOAT_EQ(Nimbra_OutputSdrContentGamma(), 2.2f);
    EXPECT_STREQ(Nimbra_RenderDriverName(), "vulkan");
    NimbraGpuDeviceInfo info{};
    Nimbra_RenderGpuDeviceInfo(&info);
    // llvmpipe is Mesa's CPU rasteriser, so this test passes only when that driver is the one
    // selected; a hardware GPU fails here.
    EXPECT_NE(std::string(info.device_name).find("llvmpipe"), std::string::npos) << info.device_name;
    EXPECT_STRNE(info.driver_version, "unknown");
    EXPECT_NE(Nimbra_LinearSampler(), nullptr);
    EXPECT_NE(Nimbra_NearestSampler(), nullptr);
    // The filter value tells the two samplers apart, 1 for linear and 0 for nearest, so swapping
    // them would be noticed.
    EXPECT_EQ(Nimbra_LinearSampler()->desc.min_filter, 1);
    EXPECT_EQ(Nimbra_NearestSampler()->desc.min_filter, 0);
    present_frames(30, 0.5f);
    // Submitted frames may still be running on the device, so they are waited for before the
    // objects they use are destroyed.
    ASSERT_TRUE(NimbraVk_WaitForIdle());
    // Shutdown must be repeatable: the second call finds nothing to release and leaves the backend
    // in the same "unavailable" state.
    Nimbra_RenderBackendShutdown();
    Nimbra_RenderBackendShutdown();
    EXPECT_EQ(Nimbra_RenderBackendReady(), 0);
    EXPECT_STREQ(Nimbra_RenderDriverName(), "unavailable");
}

// Goes through the same frame steps as present_frames, but one layer up, where the calls return 1
// or 0 and the image arrives wrapped as a render target.
TEST_F(NimbraRenderGpu, SwapchainTargetThroughCommandBuffers)
{
    ASSERT_TRUE(VekGpu_Begin(true, 320, 240)) << VekGpu_LastError();
    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_EQ(Nimbra_WaitForSwapchainSlot(), 1) << SDL_GetError();
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_NE(cmd, nullptr);
        NimbraRenderTarget* target = nullptr;
        uint32_t w = 0, h = 0;
        ASSERT_EQ(Nimbra_AcquireSwapchainTarget(cmd, &target, &w, &h), 1) << SDL_GetError();
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(w, 320u);
        EXPECT_EQ(h, 240u);
        EXPECT_EQ(target->texture.format, Nimbra_SwapchainFormat());
        // An exact comparison: the swapchain target reports colour-target usage and no other, so
        // it does not claim to be sampled.
        EXPECT_EQ(target->texture.usage, (uint32_t)NIMBRA_TEXTURE_USAGE_COLOR_TARGET);
        // A second image for the same command buffer is refused.
        NimbraRenderTarget* again = nullptr;
        EXPECT_EQ(Nimbra_AcquireSwapchainTarget(cmd, &again, &w, &h), 0);
        NimbraRenderPassDesc d{};
        d.command_buffer = cmd;
        d.color_target = target;
        d.clear_color = 1;
        d.clear_value[1] = 0.5f;
        d.clear_value[3] = 1.0f;
        NimbraRenderPass* pass = Nimbra_BeginRenderPass(&d);
        ASSERT_NE(pass, nullptr) << Nimbra_RenderLastError();
        // The scale belongs to the open pass, so it is set and read back before the pass ends.
        Nimbra_RenderPassSetOutputRgbScale(pass, 2.5f);
        EXPECT_FLOAT_EQ(Nimbra_RenderPassOutputRgbScale(pass), 2.5f);
        Nimbra_EndRenderPass(pass);
        // Frame 2 of 0 to 4 is the cancelled one, which leaves frames 3 and 4 to show that images
        // can still be acquired afterwards.
        if (frame == 2) {
            // Cancelled work still hands the image back to the window.
            Nimbra_CancelCommandBuffer(cmd);
        } else {
            ASSERT_EQ(Nimbra_SubmitCommandBuffer(cmd), 1) << Nimbra_RenderLastError();
        }
    }
    // The command buffer handed to a direct swapchain layer refuses uploads.
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    // No pass is open here, so of the two conditions named in the failure text it is the missing
    // ownership that refuses the upload.
    Nimbra_CommandBufferSetOwned(cmd, 0);
    // The 16 bytes uploaded at offset 0 fill the buffer exactly, so the refusal cannot come from
    // the range.
    NimbraBufferDesc bd{16, NIMBRA_BUFFER_USAGE_VERTEX, 0};
    NimbraBuffer* b = Nimbra_CreateBuffer(&bd);
    uint8_t data[16] = {};
    EXPECT_EQ(Nimbra_UploadBufferDataCmd(cmd, b, 0, data, 16), 0);
    EXPECT_STREQ(Nimbra_CommandBufferFailureText(cmd),
                 "Buffer uploads require an owned command buffer with no active render or compute pass");
    Nimbra_CancelCommandBuffer(cmd);
    Nimbra_DestroyBuffer(b);
}

TEST_F(NimbraRenderGpu, SwapchainFollowsWindowResize)
{
    ASSERT_TRUE(VekGpu_Begin(true, 320, 240)) << VekGpu_LastError();
    present_frames(2, 0.1f);
    // The resize falls between two frames, with the event pump giving SDL a chance to process it.
    // What is checked is that acquiring and submitting keep working; present_frames asks only for
    // a size above zero.
    SDL_SetWindowSize(Nimbra_MainWindow(), 200, 150);
    SDL_PumpEvents();
    present_frames(3, 0.2f);
}

TEST_F(NimbraRenderGpu, FormatCapabilities)
{
    ASSERT_TRUE(VekGpu_Begin(false)) << VekGpu_LastError();
    EXPECT_EQ(Nimbra_TextureFormatSupported(NIMBRA_TEXTURE_FORMAT_RGBA8,
                                            NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_COLOR_TARGET),
              1);
    EXPECT_EQ(Nimbra_TextureFormatSupported(NIMBRA_TEXTURE_FORMAT_D16, NIMBRA_TEXTURE_USAGE_DEPTH_TARGET), 1);
    // Upload is no use a texture format can satisfy by itself, even for a format that passed with
    // other usages above.
    EXPECT_EQ(Nimbra_TextureFormatSupported(NIMBRA_TEXTURE_FORMAT_RGBA8, NIMBRA_TEXTURE_USAGE_UPLOAD), 0);
    // Formats 0 and 31 lie just outside the valid range of 1 to 30.
    EXPECT_EQ(Nimbra_TextureFormatSupported(0, NIMBRA_TEXTURE_USAGE_SAMPLED), 0);
    EXPECT_EQ(Nimbra_TextureFormatSupported(31, NIMBRA_TEXTURE_USAGE_SAMPLED), 0);
    EXPECT_EQ(Nimbra_TextureFormatSupportsSampleCount(NIMBRA_TEXTURE_FORMAT_RGBA8, 1), 1);
    EXPECT_EQ(Nimbra_TextureFormatSupportsSampleCount(NIMBRA_TEXTURE_FORMAT_RGBA8, 4), 1);
    // Vulkan sample counts are powers of two, so 3 is refused whatever the device offers.
    EXPECT_EQ(Nimbra_TextureFormatSupportsSampleCount(NIMBRA_TEXTURE_FORMAT_RGBA8, 3), 0);
    EXPECT_EQ(Nimbra_TextureFormatSupportsSampleCount(0, 1), 0);
    // Without a window there is no swapchain and no HDR.
    EXPECT_EQ(Nimbra_SwapchainFormat(), 0u);
    EXPECT_EQ(Nimbra_OutputSupportsHdr(), 0);
}

TEST_F(NimbraRenderGpu, WindowWithoutSrgbFormatsGetsPlainSdr)
{
    ASSERT_TRUE(VekGpu_Prepare(true)) << VekGpu_LastError();
    // Must be armed before the init call, which picks the surface format. The high count keeps the
    // fault active however often the formats are queried.
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_HIDE_SRGB_SURFACE, 1000000);
    ASSERT_EQ(Nimbra_RenderBackendInit(), 1) << Nimbra_RenderLastError();
    EXPECT_EQ(Nimbra_SwapchainComposition(), NIMBRA_COMPOSITION_SDR);
    EXPECT_EQ(Nimbra_SwapchainFormat(), (uint32_t)NIMBRA_TEXTURE_FORMAT_BGRA8);
    present_frames(2, 1.0f);
}

TEST_F(NimbraRenderGpu, FailedSdrLinearFallsBackToSdrOnce)
{
    ASSERT_TRUE(VekGpu_Prepare(true)) << VekGpu_LastError();
    // The single failure is used up by the SDR-linear attempt. The retry with plain SDR then
    // succeeds, so init still returns 1.
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_SWAPCHAIN_SRGB, 1);
    ASSERT_EQ(Nimbra_RenderBackendInit(), 1) << Nimbra_RenderLastError();
    EXPECT_EQ(Nimbra_SwapchainComposition(), NIMBRA_COMPOSITION_SDR);
    EXPECT_EQ(Nimbra_SwapchainFormat(), (uint32_t)NIMBRA_TEXTURE_FORMAT_BGRA8);
    present_frames(2, 0.0f);
}

TEST_F(NimbraRenderGpu, HdrRequestWithoutSupportStaysSdr)
{
    // The lambda below captures nothing and reads this static instead, which lets the test change
    // the headroom after the source is installed.
    static float s_headroom;
    s_headroom = 1.0f;  // a run repeated in one process starts from 1 too
    Nimbra_SetDisplayHdrSource([](float* headroom, float* white) {
        *headroom = s_headroom;
        *white = 1.0f;
    });
    ASSERT_TRUE(VekGpu_Begin(true)) << VekGpu_LastError();
    EXPECT_EQ(Nimbra_OutputSupportsHdr(), 0); // sRGB non-linear only
    EXPECT_EQ(Nimbra_OutputHdrStatus(), NIMBRA_HDR_DISABLED);
    // A return of 1 means the request was accepted, not that HDR is on. Enabled stays 0, and the
    // status gives the reason: with a headroom of 1 the display itself is not in HDR mode.
    EXPECT_EQ(Nimbra_SetOutputHdr(1), 1);
    EXPECT_EQ(Nimbra_OutputHdrEnabled(), 0);
    EXPECT_EQ(Nimbra_OutputHdrStatus(), NIMBRA_HDR_DISPLAY_NOT_HDR);
    // The display reports headroom: requested, possible on the display, not here.
    s_headroom = 4.0f;
    // The new headroom is first announced and then applied; the values below are read after both
    // steps.
    Nimbra_OnOutputHdrStateChanged();
    Nimbra_ApplyPendingOutputHdr();
    EXPECT_FLOAT_EQ(Nimbra_OutputHdrHeadroom(), 4.0f);
    EXPECT_EQ(Nimbra_OutputHdrStatus(), NIMBRA_HDR_UNSUPPORTED);
    EXPECT_FLOAT_EQ(Nimbra_OutputSdrWhiteLevel(), 1.0f); // not HDR composition
    // Withdrawing the request brings back DISABLED although the display still reports a headroom
    // of 4.
    EXPECT_EQ(Nimbra_SetOutputHdr(0), 1);
    EXPECT_EQ(Nimbra_OutputHdrStatus(), NIMBRA_HDR_DISABLED);
    present_frames(1, 0.3f);
}

TEST_F(NimbraRenderGpu, DeviceFailureReachesTheFatalRendererError)
{
    ASSERT_TRUE(VekGpu_Prepare(true)) << VekGpu_LastError();
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_DEVICE, 1);
    // The capture has to exist before init runs, or the log line would be missed. That line
    // carries the "nimbra: " prefix, while the stored error does not.
    VekTestLogCapture cap;
    EXPECT_EQ(Nimbra_RenderBackendInit(), 0);
    EXPECT_EQ(Nimbra_RenderBackendReady(), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "SDL_CreateGPUDevice failed: injected failure");
    EXPECT_TRUE(cap.contains("nimbra: SDL_CreateGPUDevice failed: injected failure"));
    // The phase passed here ends up after "during" in the box text. The backend is named
    // "unavailable" because the failed start left none running.
    Nimbra_RequestFatalRendererError("renderer start-up");
    ASSERT_EQ(VekTest_Boxes().size(), 1u);
    EXPECT_EQ(VekTest_Boxes()[0].title, "Renderer Error");
    EXPECT_NE(VekTest_Boxes()[0].text.find("during renderer start-up.\n\nGPU backend: unavailable\nError: "
                                           "SDL_CreateGPUDevice failed: injected failure\n\n"),
              std::string::npos)
        << VekTest_Boxes()[0].text;
}

TEST_F(NimbraRenderGpu, SwapchainFailureFailsTheStartAndReachesTheFatalError)
{
    ASSERT_TRUE(VekGpu_Prepare(true)) << VekGpu_LastError();
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_SWAPCHAIN, 2); // SDR-linear, then SDR
    // With both compositions failing there is nothing left to fall back to. The error kept is that
    // of the last attempt, the SDR one.
    EXPECT_EQ(Nimbra_RenderBackendInit(), 0);
    EXPECT_EQ(Nimbra_RenderBackendReady(), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "SDL_SetGPUSwapchainParameters failed for SDR output: injected failure");
    // An empty phase is worded as "GPU work", the same as a null one.
    Nimbra_RequestFatalRendererError("");
    ASSERT_EQ(VekTest_Boxes().size(), 1u);
    EXPECT_NE(VekTest_Boxes()[0].text.find("during GPU work.\n\nGPU backend: unavailable\nError: "
                                           "SDL_SetGPUSwapchainParameters failed for SDR output: injected failure"),
              std::string::npos);
    // The device went down with the failed start; a later start works.
    ASSERT_EQ(Nimbra_RenderBackendInit(), 1) << Nimbra_RenderLastError();
    present_frames(1, 0.0f);
}

TEST_F(NimbraRenderGpu, SamplerFailureFailsTheStart)
{
    ASSERT_TRUE(VekGpu_Prepare(false)) << VekGpu_LastError();
    NimbraVk_InjectFault(NIMBRA_VK_FAULT_CREATE_OBJECT, 1); // the linear sampler
    EXPECT_EQ(Nimbra_RenderBackendInitHeadless(), 0);
    EXPECT_EQ(Nimbra_RenderBackendReady(), 0);
    EXPECT_STREQ(Nimbra_RenderLastError(), "SDL_CreateGPUSampler failed: injected failure");
    // The device was already created when the sampler failed, so the failed start has to take it
    // down again.
    EXPECT_FALSE(NimbraVk_DeviceReady());
}

TEST_F(NimbraRenderGpu, PresentationHooksRunAtStartAndShutDown)
{
    static int s_inits, s_shutdowns, s_result;
    // Statics keep their values when the test is repeated in one process, so the counters are
    // reset by hand.
    s_inits = s_shutdowns = 0;
    static const NimbraPresentationHooks hooks = {
        []() {
            s_inits++;
            // The samplers already exist when the hook runs.
            return (Nimbra_LinearSampler() && Nimbra_NearestSampler()) ? s_result : 0;
        },
        []() { s_shutdowns++; }};
    Nimbra_SetPresentationHooks(&hooks);
    // A hook that returns 0 fails the start, yet the shutdown hook still runs for it: one init and
    // one shutdown.
    s_result = 0;
    ASSERT_TRUE(VekGpu_Prepare(true)) << VekGpu_LastError();
    EXPECT_EQ(Nimbra_RenderBackendInit(), 0);
    EXPECT_EQ(Nimbra_RenderBackendReady(), 0);
    EXPECT_EQ(s_inits, 1);
    EXPECT_EQ(s_shutdowns, 1);
    s_result = 1;
    ASSERT_EQ(Nimbra_RenderBackendInit(), 1);
    Nimbra_RenderBackendShutdown();
    // The second shutdown must not run the hook again. Two starts and three shutdown paths
    // therefore end at 2 and 2.
    Nimbra_RenderBackendShutdown();
    EXPECT_EQ(s_inits, 2);
    EXPECT_EQ(s_shutdowns, 2);
}

TEST_F(NimbraRenderGpu, ShaderFilesAreReadByName)
{
    ASSERT_TRUE(VekGpu_Begin(false)) << VekGpu_LastError();
    const char* ext = nullptr;
    const char* name = nullptr;
    ASSERT_TRUE(Nimbra_ChooseShaderFormat(&ext, &name));
    EXPECT_STREQ(ext, "spv");
    EXPECT_STREQ(name, "SPIR-V");
    char path[1024];
    void* code = nullptr;
    size_t size = 0;
    // A missing file still leaves the full path in the buffer, so a caller can name it in a
    // message, while the code pointer stays null.
    EXPECT_FALSE(Nimbra_ReadShaderFile("no_such_shader.frag", ext, path, &code, &size));
    EXPECT_EQ(std::string(path), std::string(Nimbra_ShaderFolder()) + "/no_such_shader.frag.spv");
    EXPECT_EQ(code, nullptr);
    EXPECT_FALSE(Nimbra_ReadShaderFile(nullptr, ext, path, &code, &size));
    EXPECT_STREQ(SDL_GetError(), "shader path is too long");
    // 1100 characters exceed the 1024-byte path buffer even before folder and extension are added.
    // The path then comes back empty, not cut short.
    std::string long_name(1100, 'x');
    EXPECT_FALSE(Nimbra_ReadShaderFile(long_name.c_str(), ext, path, &code, &size));
    EXPECT_STREQ(SDL_GetError(), "shader path is too long");
    EXPECT_STREQ(path, "");
}

} // namespace
