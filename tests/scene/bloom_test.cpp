/*
 * Checks how the bloom chain picks level weights, sizes its render targets and records its passes.
 * The weight and intensity tests call plain functions and need no device. The others run on the
 * BloomChain fixture, which starts the GPU once for the suite. They create a recorder before the
 * chain, so object creation is captured too, then compare the recorded text with literal lists.
 * Those lists fix order as well as content, so reordering passes, bindings or object creation
 * breaks a test even when the image stays the same.
 */
#include "scene/bloom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"
#include "platform/support/gpu_recorder.h"
#include "scene/scene3d.h"
#include "scene/support/draw_target.h"
#include "support/test_hooks.h"

namespace {

// The expected numbers follow from four taps placed at (height/2160)^2 times 1, 4, 16 and 64, with
// level i sitting at 4^i. A tap between two levels is split linearly, and one beyond either end
// goes wholly to the end level, so the weights add up to 4. For 720 the taps are 1/9, 4/9, 16/9
// and 64/9. The first two land on level 0, and 16/9 gives (16/9 - 1)/3 = 0.259 to level 1 and the
// remaining 0.741 to level 0, making 2.741 there.
TEST(BloomWeights, FollowTheOutputHeight)
{
    struct Case {
        int32_t height;
        int32_t levels;
        float weights[8];
    } cases[] = {
        {2160, 4, {1, 1, 1, 1}},
        {1080, 3, {2, 1, 1}},
        {720, 3, {2.7407407f, 1, 0.2592593f}},
        {4320, 5, {0, 1, 1, 1, 1}},
        {1, 1, {4}},
        {540, 2, {3, 1}},        // taps 1/16, 1/4, 1, 4: the last exactly at a level
        {2161, 5, {0.9996914f, 1, 1, 1, 0.0003086f}}, // just past each boundary
        {69120, 8, {0, 0, 0, 0, 0, 1, 1, 2}}, // taps 1024, 4096, 16384 (top), 65536 (top)
    };
    for (const Case& c : cases) {
        float w[8];
        EXPECT_EQ(NimbraSceneBloom_ComputeWeights(c.height, w), c.levels) << c.height;
        // All eight entries are compared, so entries past the level count must be written as zero;
        // w starts uninitialised. The tolerance stays below 0.0003086, otherwise the last weight
        // of the 2161 case could pass as zero.
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(w[i], c.weights[i], 2e-4f) << c.height << " level " << i;
    }
}

TEST(BloomIntensity, NegativeStoredAsZero)
{
    EXPECT_FLOAT_EQ(NimbraSceneBloom_Intensity(), 0.5f);
    NimbraSceneBloom_SetIntensity(-1.0f);
    EXPECT_FLOAT_EQ(NimbraSceneBloom_Intensity(), 0.0f);
    NimbraSceneBloom_SetIntensity(1.25f);
    EXPECT_FLOAT_EQ(NimbraSceneBloom_Intensity(), 1.25f);
    // The intensity belongs to no chain and outlives the test, so the starting value is put back
    // for whatever runs next.
    NimbraSceneBloom_SetIntensity(0.5f);
}

class BloomChain : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    static void TearDownTestSuite() { VekGpu_End(); }
    void SetUp() override { ASSERT_TRUE(s_gpu) << VekGpu_LastError(); }
    // Runs even when SetUp or the body stops early, so either pointer may still be null here. The
    // validation report is read last so that it also covers messages raised by the destruction.
    void TearDown() override
    {
        NimbraSceneBloom_Destroy(chain);
        Nimbra_DestroyRenderTarget(source);
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    // Records Apply on a fresh command buffer, then submits it.
    int apply(int32_t width, int32_t height, int32_t valid_height)
    {
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        const int ok =
            NimbraSceneBloom_Apply(chain, cmd, Nimbra_RenderTargetGetTexture(source), width, height, valid_height);
        // The failure state is read while the command buffer is still held here, before submission
        // gives it up.
        EXPECT_FALSE(Nimbra_CommandBufferFailed(cmd)) << Nimbra_CommandBufferFailureText(cmd);
        EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
        return ok;
    }
    static bool s_gpu;
    NimbraSceneBloom* chain = nullptr;
    NimbraRenderTarget* source = nullptr;
};
bool BloomChain::s_gpu = false;

// Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble.
// Trailing bytes that do not fill a float are dropped.
std::vector<float> floats(const std::vector<uint8_t>& bytes)
{
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// Width 101 makes the rounding visible: each level halves and rounds down, giving 50, 25, 12 and
// 6.
TEST_F(BloomChain, CreatesNamedHalfSizeLevels)
{
    VekGpuRecorder rec;
    chain = NimbraSceneBloom_Create(101, 2160);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->level_count, 4);
    EXPECT_EQ(NimbraSceneBloom_ColorRt(chain), chain->levels[0].target);
    const std::vector<std::string> textures = {
        "texture bloom.level0 50x1080 f17 s1",
        "texture bloom.level1 25x540 f17 s1",
        "texture bloom.level2 12x270 f17 s1",
        "texture bloom.level3 6x135 f17 s1",
    };
    std::vector<std::string> made;
    for (const std::string& o : rec.objects())
        if (o.rfind("texture ", 0) == 0) made.push_back(o);
    EXPECT_EQ(made, textures);
    // Opaque bright and down passes, the up pass blending ONE + dst x SRC_ALPHA.
    std::vector<std::string> pipelines;
    for (const std::string& o : rec.objects())
        if (o.rfind("pipeline ", 0) == 0) pipelines.push_back(o);
    const std::vector<std::string> expected = {
        "pipeline scene_fullscreen_quad.vert scene_bloom_brightpass.frag prim=3 color=f17 blend=off mask=f",
        "pipeline scene_fullscreen_quad.vert scene_bloom_downsample.frag prim=3 color=f17 blend=off mask=f",
        "pipeline scene_fullscreen_quad.vert scene_bloom_upsample.frag prim=3 color=f17 blend=1,6,0/1,1,0 mask=f",
    };
    EXPECT_EQ(pipelines, expected);
    std::vector<std::string> samplers;
    for (const std::string& o : rec.objects())
        if (o.rfind("sampler#", 0) == 0) samplers.push_back(o);
    // One sampler serves the whole chain, and the pass lists in the next test refer to it by this
    // same number.
    ASSERT_EQ(samplers.size(), 1u);
    EXPECT_EQ(samplers[0], "sampler#1 filter=110 address=000 bias=0 lod=0..0");
    // TearDown destroys only the chain the member holds at the end, so the first one must go
    // before the pointer is overwritten.
    NimbraSceneBloom_Destroy(chain);

    chain = NimbraSceneBloom_Create(1, 1);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->level_count, 1);
    // Half of 1 rounds down to 0, so the size is held at a minimum of 1.
    EXPECT_EQ(chain->levels[0].width, 1);
    EXPECT_EQ(chain->levels[0].height, 1);
    EXPECT_EQ(chain->levels[1].target, nullptr);

    EXPECT_EQ(NimbraSceneBloom_Create(0, 10), nullptr);
    EXPECT_EQ(NimbraSceneBloom_Create(10, -1), nullptr);
    EXPECT_EQ(NimbraSceneBloom_ColorRt(nullptr), nullptr);
}

TEST_F(BloomChain, ApplyRecordsBrightDownAndUpPasses)
{
    VekGpuRecorder rec;
    chain = NimbraSceneBloom_Create(80, 1080); // weights 2, 1, 1: S = 2
    ASSERT_NE(chain, nullptr);
    source = NimbraSceneInternal_CreateColorRt(80, 1080, NIMBRA_TEXTURE_FORMAT_R11G11B10F, "test.scene");
    ASSERT_NE(source, nullptr);
    // Drops what creation recorded, so the expected list can begin at the debug group opened by
    // Apply.
    rec.clear();
    ASSERT_EQ(apply(80, 1080, 0), 1);
    const std::vector<std::string> expected = {
        "push Bloom",
        "pass Bloom brightpass color=bloom.level0 clear",
        "viewport 0 0 40 540",
        "pipeline scene_bloom_brightpass.frag",
        "texture frag 0 test.scene sampler#1",
        "uniform frag 0 32",
        "draw 4 x1 @0",
        "end",
        "pass Bloom down 0->1 color=bloom.level1 clear",
        "viewport 0 0 20 270",
        "pipeline scene_bloom_downsample.frag",
        "texture frag 0 bloom.level0 sampler#1",
        "uniform frag 0 16",
        "draw 4 x1 @0",
        "end",
        "pass Bloom down 1->2 color=bloom.level2 clear",
        "viewport 0 0 10 135",
        "pipeline scene_bloom_downsample.frag",
        "texture frag 0 bloom.level1 sampler#1",
        "uniform frag 0 16",
        "draw 4 x1 @0",
        "end",
        "pass Bloom up 2->1 color=bloom.level1 load",
        "viewport 0 0 20 270",
        "pipeline scene_bloom_upsample.frag",
        "texture frag 0 bloom.level2 sampler#1",
        "uniform frag 0 16",
        "draw 4 x1 @0",
        "end",
        "pass Bloom up 1->0 color=bloom.level0 load",
        "viewport 0 0 40 540",
        "pipeline scene_bloom_upsample.frag",
        "texture frag 0 bloom.level1 sampler#1",
        "uniform frag 0 16",
        "draw 4 x1 @0",
        "end",
        "pop",
    };
    EXPECT_EQ(rec.commands(), expected);
    ASSERT_EQ(rec.uniforms().size(), 5u);
    // Down passes carry the texel size of the level they read, while up passes carry that of the
    // level they write: 2->1 holds 1/20 and 1/270, the size of level 1. Dividing by S on the way
    // down is matched in the last up pass, where the destination factor is 2/2 = 1. The comparison
    // is exact, with no tolerance.
    const std::vector<std::vector<float>> blocks = {
        {1.0f, 0.3f, 1.0f / 80, 1.0f / 1080, 2.0f, 0, 0, 0},
        {1.0f / 40, 1.0f / 540, 0.5f, 0.0f},  // first down pass divides by S
        {1.0f / 20, 1.0f / 270, 1.0f, 0.0f},
        {1.0f / 20, 1.0f / 270, 1.0f, 1.0f},  // first up: weight[2]; destination weight[1]
        {1.0f / 40, 1.0f / 540, 1.0f, 1.0f},  // last up: destination weight[0] / S
    };
    for (size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(floats(rec.uniforms()[i]), blocks[i]) << i;
}

TEST_F(BloomChain, ValidHeightScissorsTheBrightPass)
{
    VekGpuRecorder rec;
    chain = NimbraSceneBloom_Create(64, 2160); // level 0 is 32 x 1080
    ASSERT_NE(chain, nullptr);
    source = NimbraSceneInternal_CreateColorRt(64, 2160, NIMBRA_TEXTURE_FORMAT_R11G11B10F, "test.scene");
    ASSERT_NE(source, nullptr);
    // The scissor height is half the valid height, rounded down but at least 1: 2159 gives 1079,
    // and 1 gives 1 rather than 0. Zero, or a value at or above the full height, means no scissor.
    struct Case {
        int32_t valid;
        const char* scissor; // null: none
    } cases[] = {
        {1080, "scissor 0 0 32 540"}, {0, nullptr},  {2160, nullptr}, {5000, nullptr},
        {1, "scissor 0 0 32 1"},      {2159, "scissor 0 0 32 1079"}, {3, "scissor 0 0 32 1"},
    };
    for (const Case& c : cases) {
        rec.clear();
        ASSERT_EQ(apply(64, 2160, c.valid), 1) << c.valid;
        const std::vector<std::string> scissors = rec.commands_starting("scissor");
        if (c.scissor) {
            // A single scissor in the whole recording shows that the down and up passes stay
            // unrestricted.
            ASSERT_EQ(scissors.size(), 1u) << c.valid;
            EXPECT_EQ(scissors[0], c.scissor);
            EXPECT_EQ(rec.commands()[3], c.scissor); // right after the bright pass's viewport
        } else {
            EXPECT_TRUE(scissors.empty()) << c.valid;
        }
    }
    // A size other than the creation size records nothing.
    rec.clear();
    // Acquired directly because the apply helper always submits. Each refused call must return 0
    // before it opens the debug group, and must leave the command buffer usable, so it can be
    // cancelled at the end.
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    EXPECT_EQ(NimbraSceneBloom_Apply(chain, cmd, Nimbra_RenderTargetGetTexture(source), 63, 2160, 0), 0);
    EXPECT_EQ(NimbraSceneBloom_Apply(chain, cmd, Nimbra_RenderTargetGetTexture(source), 64, 2161, 0), 0);
    EXPECT_EQ(NimbraSceneBloom_Apply(chain, cmd, nullptr, 64, 2160, 0), 0);
    EXPECT_EQ(NimbraSceneBloom_Apply(nullptr, cmd, Nimbra_RenderTargetGetTexture(source), 64, 2160, 0), 0);
    EXPECT_EQ(NimbraSceneBloom_Apply(chain, nullptr, Nimbra_RenderTargetGetTexture(source), 64, 2160, 0), 0);
    EXPECT_TRUE(rec.commands().empty());
    EXPECT_FALSE(Nimbra_CommandBufferFailed(cmd));
    Nimbra_CancelCommandBuffer(cmd);
}

} // namespace
