#include "scene/runtime_atlas.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"

namespace {

class SceneRgba8Upload : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    static void TearDownTestSuite() { VekGpu_End(); }
    void SetUp() override
    {
        ASSERT_TRUE(s_gpu) << VekGpu_LastError();
        cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_NE(cmd, nullptr);
    }
    void TearDown() override
    {
        EXPECT_TRUE(Nimbra_SubmitCommandBuffer(cmd));
        Nimbra_WaitForGpuIdle();
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    static bool s_gpu;
    NimbraCommandBuffer* cmd = nullptr;
};
bool SceneRgba8Upload::s_gpu;

TEST_F(SceneRgba8Upload, MipChainLengths)
{
    struct Case {
        int32_t width, height;
        uint8_t mipmaps;
        uint32_t levels;
    } cases[] = {{4, 4, 1, 3}, {8, 1, 1, 4}, {3, 3, 1, 2}, {1, 1, 1, 1}, {64, 16, 1, 7}, {64, 16, 0, 1}};
    for (const Case& c : cases) {
        std::vector<uint8_t> pixels((size_t)c.width * c.height * 4, 200);
        NimbraTexture* t = nimbra_scene_upload_rgba8(cmd, pixels.data(), c.width, c.height, (uint64_t)c.width * 4,
                                                     NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB, 0, 0, c.mipmaps, "test.upload");
        ASSERT_NE(t, nullptr) << c.width << "x" << c.height;
        EXPECT_EQ(Nimbra_TextureGetMipCount(t), c.levels) << c.width << "x" << c.height;
        EXPECT_EQ(Nimbra_TextureGetFormat(t), (uint32_t)NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB);
        Nimbra_DestroyTexture(t);
    }
}

TEST_F(SceneRgba8Upload, Refusals)
{
    std::vector<uint8_t> pixels(64 * 4, 1);
    EXPECT_EQ(nimbra_scene_upload_rgba8(nullptr, pixels.data(), 4, 4, 16, 1, 0, 1, 0, "x"), nullptr);
    EXPECT_EQ(nimbra_scene_upload_rgba8(cmd, nullptr, 4, 4, 16, 1, 0, 1, 0, "x"), nullptr);
    EXPECT_EQ(nimbra_scene_upload_rgba8(cmd, pixels.data(), 0, 4, 16, 1, 0, 1, 0, "x"), nullptr);
    EXPECT_EQ(nimbra_scene_upload_rgba8(cmd, pixels.data(), 4, -1, 16, 1, 0, 1, 0, "x"), nullptr);
    EXPECT_EQ(nimbra_scene_upload_rgba8(cmd, pixels.data(), 4, 4, 15, 1, 0, 1, 0, "x"), nullptr);
    EXPECT_EQ(nimbra_scene_upload_rgba8(cmd, pixels.data(), 4, 4, UINT64_MAX / 2, 1, 0, 1, 0, "x"), nullptr);
    EXPECT_FALSE(Nimbra_CommandBufferFailed(cmd));
}

} // namespace
