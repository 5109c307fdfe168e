#include "scene/scene3d.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"
#include "support/test_hooks.h"

namespace {

// Without a GPU device nothing can be made: the shader load is logged, the white
// texture asks for the fatal renderer error and the next call tries again.
TEST(SceneShared, WithoutDeviceShaderAndWhiteTextureFail)
{
    VekTestLogCapture log;
    VekTest_ClearBoxes();
    EXPECT_EQ(NimbraSceneInternal_CompileShader("scene_blit.vert", 0, 0, 1, 1), nullptr);
    EXPECT_TRUE(log.contains("nimbra.scene: shader load failed: scene_blit.vert"));

    EXPECT_EQ(NimbraSceneInternal_WhiteTexture(), nullptr);
    ASSERT_EQ(VekTest_Boxes().size(), 1u);
    EXPECT_EQ(VekTest_Boxes()[0].title, "Renderer Error");
    EXPECT_NE(VekTest_Boxes()[0].text.find("during shared scene texture creation."), std::string::npos);
    EXPECT_TRUE(Nimbra_FatalErrorRequested());
    Nimbra_ResetQuitFlags();
    NimbraSceneInternal_ReleaseWhiteTextures(); // nothing to release
}

TEST(SceneShared, WhiteTextureIsMadeOnceAndReleased)
{
    ASSERT_TRUE(VekGpu_Begin(false)) << VekGpu_LastError();
    NimbraTexture* white = NimbraSceneInternal_WhiteTexture();
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(NimbraSceneInternal_WhiteTexture(), white);
    EXPECT_EQ(Nimbra_TextureGetWidth(white), 1);
    EXPECT_EQ(Nimbra_TextureGetHeight(white), 1);
    EXPECT_EQ(Nimbra_TextureGetFormat(white), (uint32_t)NIMBRA_TEXTURE_FORMAT_RGBA8);
    EXPECT_TRUE(Nimbra_TextureGetUsage(white) & NIMBRA_TEXTURE_USAGE_SAMPLED);
    NimbraShader* shader = NimbraSceneInternal_CompileShader("scene_blit.frag", 1, 1, 0, 0);
    EXPECT_NE(shader, nullptr);
    Nimbra_DestroyShader(shader);
    NimbraSceneInternal_ReleaseWhiteTextures();
    EXPECT_EQ(VekGpu_ValidationReport(), "");
    VekGpu_End();
}

} // namespace
