/*
 * Tests the tonemap settings and the present draw, which mixes scene colour with bloom, tonemaps
 * it and writes the output. The settings are global state, so both fixtures reset them before and
 * after a test. The GPU tests work up from recorded pipelines, bindings and uniform bytes, through
 * pipeline choice and fallback, to rendered texels. Those texels are compared either with another
 * pipeline's output or with a CPU reference fed from the same ramp and the bloom read back from
 * the GPU.
 */
#include "scene/present.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"
#include "platform/support/gpu_recorder.h"
#include "scene/bloom.h"
#include "scene/scene3d.h"
#include "scene/support/draw_target.h"
#include "support/test_hooks.h"

namespace {

// Needs no GPU. Resetting on both sides keeps a setting changed here from reaching a later test,
// whatever order the tests run in.
class TonemapState : public ::testing::Test {
protected:
    void SetUp() override { NimbraScenePresent_ResetSettings(); }
    void TearDown() override { NimbraScenePresent_ResetSettings(); }
};

TEST_F(TonemapState, DefaultsAndRanges)
{
    EXPECT_EQ(NimbraScenePresent_TonemapOp(), 1);
    EXPECT_EQ(NimbraScenePresent_AgxLook(), 1);
    EXPECT_FLOAT_EQ(NimbraScenePresent_EotfExponent(), 2.2f);
    EXPECT_FLOAT_EQ(NimbraScenePresent_AgxPunchyPower(), 1.1f);
    EXPECT_FLOAT_EQ(NimbraScenePresent_AgxPunchySaturation(), 1.3f);
    EXPECT_FLOAT_EQ(NimbraScenePresent_AcesExposure(), 1.6f);
    EXPECT_EQ(NimbraScenePresent_BloomKernel(), 1);

    // Pairs a setter with its getter and inclusive range, so one loop can probe all four float
    // settings.
    struct Case {
        void (*set)(float);
        float (*get)(void);
        float lo, hi;
    } cases[] = {
        {NimbraScenePresent_SetEotfExponent, NimbraScenePresent_EotfExponent, 1.8f, 2.6f},
        {NimbraScenePresent_SetAgxPunchyPower, NimbraScenePresent_AgxPunchyPower, 0.5f, 2.0f},
        {NimbraScenePresent_SetAgxPunchySaturation, NimbraScenePresent_AgxPunchySaturation, 0.0f, 2.0f},
        {NimbraScenePresent_SetAcesExposure, NimbraScenePresent_AcesExposure, 1.0f, 3.0f},
    };
    for (const Case& c : cases) {
        // Just outside the range must land on the bound: an EOTF exponent of 1.79 reads back as
        // 1.8, and 2.61 as 2.6.
        c.set(c.lo - 0.01f);
        EXPECT_FLOAT_EQ(c.get(), c.lo);
        c.set(c.hi + 0.01f);
        EXPECT_FLOAT_EQ(c.get(), c.hi);
        c.set(c.lo);
        EXPECT_FLOAT_EQ(c.get(), c.lo);
        c.set(c.hi);
        EXPECT_FLOAT_EQ(c.get(), c.hi);
        // A value inside the range must pass through unchanged, 2.2 for the EOTF exponent. Without
        // this, a setter that snapped to the nearer bound would pass the checks above.
        c.set((c.lo + c.hi) / 2);
        EXPECT_FLOAT_EQ(c.get(), (c.lo + c.hi) / 2);
    }
}

TEST_F(TonemapState, ApplySettingsClampsAndLogsOnlyChanges)
{
    VekTestLogCapture log;
    // Field order, as the checks below show, is operator, look, EOTF exponent, punchy power,
    // punchy saturation, ACES exposure. All four floats are out of range, so 3.0, 0.1, 5.0 and 0.5
    // become 2.6, 0.5, 2.0 and 1.0.
    NimbraTonemapSettings s = {0, 0, 3.0f, 0.1f, 5.0f, 0.5f};
    NimbraScenePresent_ApplySettings(&s);
    // The second, identical call must log nothing, which is why the counts below are 1 and not 2.
    NimbraScenePresent_ApplySettings(&s);
    EXPECT_EQ(NimbraScenePresent_TonemapOp(), 0);
    EXPECT_EQ(NimbraScenePresent_AgxLook(), 0);
    EXPECT_FLOAT_EQ(NimbraScenePresent_EotfExponent(), 2.6f);
    EXPECT_FLOAT_EQ(NimbraScenePresent_AgxPunchyPower(), 0.5f);
    EXPECT_FLOAT_EQ(NimbraScenePresent_AgxPunchySaturation(), 2.0f);
    EXPECT_FLOAT_EQ(NimbraScenePresent_AcesExposure(), 1.0f);
    EXPECT_EQ(log.count("nimbra.scene: tonemap operator: ACES Fitted"), 1u);
    EXPECT_EQ(log.count("nimbra.scene: AgX look: base"), 1u);
    EXPECT_EQ(log.lines().size(), 2u); // the numbers are stored without a line

    log.clear();
    // The integers are not clamped like the floats: 2 leaves the operator at 0, where clamping
    // would have moved it to 1 and logged a line. The valid EOTF exponent in the same struct is
    // still taken.
    NimbraTonemapSettings odd = {2, -1, 2.0f, 1.0f, 1.0f, 2.0f};
    NimbraScenePresent_ApplySettings(&odd);
    EXPECT_EQ(NimbraScenePresent_TonemapOp(), 0); // 2 is not an operator
    EXPECT_EQ(NimbraScenePresent_AgxLook(), 0);
    EXPECT_FLOAT_EQ(NimbraScenePresent_EotfExponent(), 2.0f);
    EXPECT_TRUE(log.lines().empty());
    // Null must be accepted and leave the operator at 0, since the toggle that follows is expected
    // to give 1.
    NimbraScenePresent_ApplySettings(nullptr);

    NimbraScenePresent_ToggleTonemapOp();
    EXPECT_EQ(NimbraScenePresent_TonemapOp(), 1);
    EXPECT_EQ(log.count("nimbra.scene: tonemap operator: AGX (parametric)"), 1u);
    NimbraScenePresent_SetAgxLook(1);
    EXPECT_EQ(log.count("nimbra.scene: AgX look: punchy"), 1u);
    // The kernel starts at its default of 1, so the first call is a change and logs. The repeat
    // and the out-of-range 2 must neither log nor change it.
    NimbraScenePresent_SetBloomKernel(0);
    NimbraScenePresent_SetBloomKernel(0);
    NimbraScenePresent_SetBloomKernel(2);
    EXPECT_EQ(NimbraScenePresent_BloomKernel(), 0);
    EXPECT_EQ(log.count("nimbra.scene: bloom kernel: 1 tap"), 1u);
    NimbraScenePresent_SetBloomKernel(1);
    EXPECT_EQ(log.count("nimbra.scene: bloom kernel: 4 tap"), 1u);
}

// --- Present chain on the CPU driver ------------------------------------------------------

class PresentChain : public ::testing::Test {
protected:
    // Runs once for the suite, so the tests share one GPU environment. The result is kept in a
    // static because a failure has to be reported from SetUp.
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    static void TearDownTestSuite() { VekGpu_End(); }
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a GPU.
        // TearDown still runs.
        ASSERT_TRUE(s_gpu) << VekGpu_LastError();
        NimbraScenePresent_ResetSettings();
    }
    void TearDown() override
    {
        // Runs after every test, including one that stopped at a failed ASSERT. Members the test
        // never filled are still null when they reach these destroy calls.
        NimbraScenePresent_ResetSettings();
        NimbraScenePresentChain_Destroy(chain);
        NimbraSceneBloom_Destroy(bloom);
        Nimbra_DestroyTexture(scene);
        VekTestTarget_Destroy(&out);
        // Read after the destroys, so that validation messages raised by them fail the test too.
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    static bool s_gpu;
    // Tests store what they create in these members rather than in locals, so an early return from
    // an ASSERT does not leak it.
    NimbraScenePresentChain* chain = nullptr;
    NimbraSceneBloom* bloom = nullptr;
    NimbraTexture* scene = nullptr;
    VekTestTarget out;
};
bool PresentChain::s_gpu = false;

// Reinterprets recorded uniform bytes as floats; an 80-byte block gives 20. The copy avoids
// reading floats through a byte pointer, and a tail shorter than 4 bytes is dropped.
std::vector<float> floats(const std::vector<uint8_t>& bytes)
{
    std::vector<float> v(bytes.size() / 4);
    std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}

TEST_F(PresentChain, BlockGoldenAndBindings)
{
    // Must exist before the chain is created, because the pipelines checked below are made during
    // that call.
    VekGpuRecorder rec;
    chain = NimbraScenePresentChain_Create(NIMBRA_TEXTURE_FORMAT_RGBA8);
    ASSERT_NE(chain, nullptr);
    ASSERT_NE(chain->sdr_pipeline, nullptr);
    ASSERT_NE(chain->hdr_pipeline, nullptr);
    std::vector<std::string> pipelines;
    // Finding the prefix at position 0 keeps pipeline entries and skips whatever other objects
    // were recorded.
    for (const std::string& o : rec.objects())
        if (o.rfind("pipeline ", 0) == 0) pipelines.push_back(o);
    // Creation makes exactly these two, SDR first. The fixed variants are not made up front.
    const std::vector<std::string> expected_pipelines = {
        "pipeline scene_fullscreen_quad.vert scene_tonemap.frag prim=3 color=f1 blend=1,7,0/1,7,0 mask=f",
        "pipeline scene_fullscreen_quad.vert scene_tonemap_hdr.frag prim=3 color=f1 blend=1,7,0/1,7,0 mask=f",
    };
    EXPECT_EQ(pipelines, expected_pipelines);

    out = VekTestTarget_Create(32, 16);
    NimbraRenderTarget* scene_rt = NimbraSceneInternal_CreateColorRt(32, 16, NIMBRA_TEXTURE_FORMAT_R11G11B10F, "test.scene");
    NimbraRenderTarget* bloom_rt = NimbraSceneInternal_CreateColorRt(16, 8, NIMBRA_TEXTURE_FORMAT_R11G11B10F, "test.bloom");
    ASSERT_TRUE(out.target && scene_rt && bloom_rt);
    NimbraSampler* sampler = Nimbra_LinearSampler();
    // Clearing after the targets and sampler are obtained leaves just the commands of the pass in
    // the log.
    rec.clear();

    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    NimbraRenderPassDesc pd = {};
    pd.color_target = out.target;
    pd.clear_color = 1;
    pd.command_buffer = cmd;
    pd.label = "Output";
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
    ASSERT_NE(pass, nullptr);
    // The scale is set on the pass and not handed to the draw, yet it must appear as the eighth
    // float of both blocks.
    Nimbra_RenderPassSetOutputRgbScale(pass, 0.8f);
    const float tint[4] = {0.5f, 0.25f, 1.0f, 0.75f};
    NimbraScenePresentChain_Draw(chain, pass, Nimbra_RenderTargetGetTexture(scene_rt), sampler,
                                 Nimbra_RenderTargetGetTexture(bloom_rt), 0.375f, 1920, 1080, 0.5f, tint, 0);
    // Takes the fallback for each optional input. Null bloom forces the intensity to 0 although
    // 0.375 is passed, height 0 zeroes both kernel steps although the width is 3840, and a null
    // tint becomes four ones. The last argument arrives as 1 in the sixteenth float.
    NimbraScenePresentChain_Draw(chain, pass, Nimbra_RenderTargetGetTexture(scene_rt), sampler, nullptr, 0.375f,
                                 3840, 0, 1.0f, nullptr, 1);
    // Nothing without chain, pass, scene or sampler.
    NimbraScenePresentChain_Draw(nullptr, pass, Nimbra_RenderTargetGetTexture(scene_rt), sampler, nullptr, 1, 8, 8, 1,
                                 nullptr, 0);
    NimbraScenePresentChain_Draw(chain, pass, nullptr, sampler, nullptr, 1, 8, 8, 1, nullptr, 0);
    NimbraScenePresentChain_Draw(chain, pass, Nimbra_RenderTargetGetTexture(scene_rt), nullptr, nullptr, 1, 8, 8, 1,
                                 nullptr, 0);
    Nimbra_EndRenderPass(pass);
    EXPECT_TRUE(VekTest_SubmitAndWait(cmd));

    // The list ends after two draws, which proves that the three incomplete calls recorded
    // nothing, not even a pipeline bind.
    const std::vector<std::string> expected = {
        "pass Output color=test.draw_target clear",
        "pipeline scene_tonemap.frag",
        "texture frag 0 test.scene ?",
        "texture frag 1 test.bloom ?",
        "uniform frag 0 80",
        "draw 4 x1 @0",
        "pipeline scene_tonemap.frag",
        "texture frag 0 test.scene ?",
        "texture frag 1 test.scene ?", // no bloom: the scene colour twice
        "uniform frag 0 80",
        "draw 4 x1 @0",
        "end",
    };
    EXPECT_EQ(rec.commands(), expected);
    ASSERT_EQ(rec.uniforms().size(), 2u);
    // Five rows of four floats, compared exactly and in order, so moving a field in the block
    // breaks this test.
    const std::vector<float> with_bloom = {
        0.375f, 0.5f * 2.0f / 1920.0f, 1.0f / 1080.0f, 0.5f,  // intensity, kernel steps, valid fraction
        1.0f, 1.0f, 1.0f, 0.8f,                            // 1, AgX, headroom (SDR), output scale
        0.5f, 0.25f, 1.0f, 0.75f,                           // tint
        1.0f, 2.2f, 1.6f, 0.0f,                             // 4 tap, EOTF, ACES exposure, caller flag
        1.0f, 1.1f, 1.3f, 0.0f,                             // punchy, power, saturation, zero
    };
    EXPECT_EQ(floats(rec.uniforms()[0]), with_bloom);
    const std::vector<float> without_bloom = {
        0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 1.0f, 1.0f, 1.0f, 1.0f,
        1.0f, 2.2f, 1.6f, 1.0f, 1.0f, 1.1f, 1.3f, 0.0f,
    };
    EXPECT_EQ(floats(rec.uniforms()[1]), without_bloom);

    // These two are locals, not fixture members, so the test frees them itself, after the wait
    // above has finished the GPU work.
    Nimbra_DestroyRenderTarget(scene_rt);
    Nimbra_DestroyRenderTarget(bloom_rt);
}

// Calls the block filler directly, without a chain. A null pass gives an output scale of 1, and a
// null bloom gives intensity 0 although 1.0 is passed.
TEST_F(PresentChain, KernelStepsFollowTheHeight)
{
    NimbraScenePresentBlock b;
    NimbraScenePresent_FillBlock(nullptr, nullptr, 1.0f, 3840, 2160, 1.0f, nullptr, 0, &b);
    // The step is 1/1920 here, the same value the 1920 by 1080 draw in the golden test expects, so
    // it does not shrink with the larger output. The vertical step is 1/1080 in both.
    EXPECT_FLOAT_EQ(b.kernel_step_u, 2.0f / 3840.0f);
    EXPECT_FLOAT_EQ(b.kernel_step_v, 1.0f / 1080.0f);
    EXPECT_FLOAT_EQ(b.bloom_intensity, 0.0f);
    EXPECT_FLOAT_EQ(b.output_rgb_scale, 1.0f);
    // Zero width zeroes the horizontal step alone, with no division by zero. The vertical step
    // stays 1/1080 at 720 lines too.
    NimbraScenePresent_FillBlock(nullptr, nullptr, 1.0f, 0, 720, 1.0f, nullptr, 0, &b);
    EXPECT_FLOAT_EQ(b.kernel_step_u, 0.0f);
    EXPECT_FLOAT_EQ(b.kernel_step_v, 1.0f / 1080.0f);
    // A height that is not positive zeroes both steps, even with a usable width of 100.
    NimbraScenePresent_FillBlock(nullptr, nullptr, 1.0f, 100, -1, 1.0f, nullptr, 0, &b);
    EXPECT_FLOAT_EQ(b.kernel_step_u, 0.0f);
    EXPECT_FLOAT_EQ(b.kernel_step_v, 0.0f);
}

TEST_F(PresentChain, PipelineFallsBackBothWays)
{
    chain = NimbraScenePresentChain_Create(NIMBRA_TEXTURE_FORMAT_RGBA8);
    ASSERT_NE(chain, nullptr);
    // Saved because the fields are nulled one at a time to try the choices. They are put back
    // afterwards, so the chain holds its own pipelines again when it draws and when it is
    // destroyed.
    NimbraGraphicsPipeline* sdr = chain->sdr_pipeline;
    NimbraGraphicsPipeline* hdr = chain->hdr_pipeline;
    EXPECT_EQ(NimbraScenePresent_ChoosePipeline(chain, 0), sdr);
    EXPECT_EQ(NimbraScenePresent_ChoosePipeline(chain, 1), hdr);
    chain->sdr_pipeline = nullptr;
    EXPECT_EQ(NimbraScenePresent_ChoosePipeline(chain, 0), hdr);
    chain->sdr_pipeline = sdr;
    chain->hdr_pipeline = nullptr;
    EXPECT_EQ(NimbraScenePresent_ChoosePipeline(chain, 1), sdr);
    chain->sdr_pipeline = nullptr;
    EXPECT_EQ(NimbraScenePresent_ChoosePipeline(chain, 1), nullptr);
    EXPECT_EQ(NimbraScenePresent_ChoosePipeline(chain, 0), nullptr);
    chain->sdr_pipeline = sdr;
    chain->hdr_pipeline = hdr;

    // SDR output on the backend: only the HDR pipeline left, the draw still uses it.
    ASSERT_EQ(Nimbra_OutputHdrEnabled(), 0);
    // This time the pipeline is really destroyed, and the field is nulled after it so that the
    // chain does not keep a dangling pointer.
    Nimbra_DestroyGraphicsPipeline(chain->sdr_pipeline);
    chain->sdr_pipeline = nullptr;
    out = VekTestTarget_Create(8, 8);
    NimbraRenderTarget* scene_rt = NimbraSceneInternal_CreateColorRt(8, 8, NIMBRA_TEXTURE_FORMAT_R11G11B10F, "s");
    // Started after the chain was made, and the bind is expected as a question mark instead of a
    // shader name. The check is therefore that exactly one pipeline was bound.
    VekGpuRecorder rec;
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    NimbraRenderPassDesc pd = {};
    pd.color_target = out.target;
    pd.clear_color = 1;
    pd.command_buffer = cmd;
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
    NimbraScenePresentChain_Draw(chain, pass, Nimbra_RenderTargetGetTexture(scene_rt), Nimbra_LinearSampler(),
                                 nullptr, 0, 8, 8, 1, nullptr, 0);
    Nimbra_EndRenderPass(pass);
    EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
    EXPECT_EQ(rec.commands_starting("pipeline"), std::vector<std::string>{"pipeline ?"});
    Nimbra_DestroyRenderTarget(scene_rt);
}

// --- The picture: a linear HDR ramp through bloom and both operators ----------------------

uint16_t to_half(float f)
{
    // Moves the exponent bias from 127 to 15 and keeps the top 10 mantissa bits: 1.0f has a biased
    // exponent of 127, which becomes 15, giving 0x3C00. Inputs must fit the half range; the
    // largest one in these ramps is 18.9.
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint32_t sign = (x >> 16) & 0x8000u;
    const int32_t exp = (int32_t)((x >> 23) & 0xFF) - 127 + 15;
    uint32_t mant = x & 0x7FFFFFu;
    if (exp <= 0) return (uint16_t)sign; // the ramp holds no values this small but 0
    // Round to nearest even on the 13 dropped bits.
    uint32_t h = ((uint32_t)exp << 10) | (mant >> 13);
    const uint32_t rest = mant & 0x1FFFu;
    // A rest of 0x1000 is exactly half a step and rounds up only when the result is odd. A carry
    // out of a full mantissa runs into the exponent, which is correct: 0x3FFF plus one is 0x4000,
    // or 2.0.
    if (rest > 0x1000u || (rest == 0x1000u && (h & 1u))) ++h;
    return (uint16_t)(sign | h);
}

float from_half(uint16_t h)
{
    // For finite halves. Exponent 0 has no implicit leading 1, so it takes the subnormal form;
    // otherwise 0x3C00 gives exponent 15 and mantissa 0, which is 1.0.
    const int32_t exp = (h >> 10) & 0x1F;
    const float mant = (float)(h & 0x3FF);
    const float v = exp == 0 ? mant / 1024.0f * std::ldexp(1.0f, -14) : (1.0f + mant / 1024.0f) * std::ldexp(1.0f, exp - 15);
    return (h & 0x8000) ? -v : v;
}

// A sampled RGBA16F texture of w x h holding the given half-float texels (null on failure).
NimbraTexture* half_texture(const char* name, int32_t w, int32_t h, const std::vector<uint16_t>& texels)
{
    NimbraTextureDesc td = {};
    td.width = w;
    td.height = h;
    td.format = NIMBRA_TEXTURE_FORMAT_RGBA16F;
    td.usage = NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD;
    td.name = name;
    NimbraTexture* t = Nimbra_CreateTexture(&td);
    NimbraTextureUpload up = {};
    up.texture = t;
    up.width = w;
    up.height = h;
    up.raw_data = texels.data();
    // Two bytes per half, so the vector must hold exactly w * h * 4 entries.
    up.raw_size = (uint32_t)(texels.size() * 2);
    // A texture that could not be created skips the upload, and one whose upload fails is
    // destroyed before null is returned. On success the caller owns the texture.
    if (t && !Nimbra_UploadTextureData(&up)) {
        Nimbra_DestroyTexture(t);
        return nullptr;
    }
    return t;
}

// The packed 11, 11, 10-bit floats of an R11G11B10F texel.
void unpack_r11g11b10(uint32_t p, float rgb[3])
{
    // These small floats have no sign bit, just a 5-bit exponent above the mantissa. With 6
    // mantissa bits, 0x3C0 has exponent 15 and mantissa 0, so it is 1.0.
    auto small = [](uint32_t bits, int mant_bits) {
        const uint32_t exp = bits >> mant_bits;
        const float mant = (float)(bits & ((1u << mant_bits) - 1u)) / (float)(1u << mant_bits);
        return exp == 0 ? mant * std::ldexp(1.0f, -14) : (1.0f + mant) * std::ldexp(1.0f, (int)exp - 15);
    };
    // Red sits in the lowest 11 bits, green in the next 11, and blue in the top 10 with one
    // mantissa bit fewer.
    rgb[0] = small(p & 0x7FFu, 6);
    rgb[1] = small((p >> 11) & 0x7FFu, 6);
    rgb[2] = small((p >> 22) & 0x3FFu, 5);
}

float dot3(const float a[3], float x, float y, float z) { return a[0] * x + a[1] * y + a[2] * z; }

// The CPU reference of the two operators, written from their published forms.
void aces_ref(const float in[3], float exposure, float out[3])
{
    float c[3] = {in[0] * exposure, in[1] * exposure, in[2] * exposure};
    const float m1[3][3] = {{0.59719f, 0.35458f, 0.04823f}, {0.07600f, 0.90834f, 0.01566f}, {0.02840f, 0.13383f, 0.83777f}};
    const float m2[3][3] = {{1.60475f, -0.53108f, -0.07367f}, {-0.10208f, 1.10813f, -0.00605f}, {-0.00327f, -0.07276f, 1.07602f}};
    float a[3], f[3];
    for (int i = 0; i < 3; ++i) a[i] = dot3(m1[i], c[0], c[1], c[2]);
    // At zero the curve gives about -0.00038, so the clamp in the next step is what makes black
    // exactly 0.
    for (int i = 0; i < 3; ++i) f[i] = (a[i] * (a[i] + 0.0245786f) - 0.000090537f) / (a[i] * (0.983729f * a[i] + 0.4329510f) + 0.238081f);
    for (int i = 0; i < 3; ++i) out[i] = std::clamp(dot3(m2[i], f[0], f[1], f[2]), 0.0f, 1.0f);
}

void agx_ref(const float in[3], bool punchy, float power, float saturation, float eotf, float out[3])
{
    const float m[3][3] = {{0.842479062253094f, 0.0784335999999992f, 0.0792237451477643f},
                           {0.0423282422610123f, 0.878468636469772f, 0.0791661274605434f},
                           {0.0423756549057051f, 0.0784336f, 0.879142973793104f}};
    const float inv[3][3] = {{1.19687900512017f, -0.0980208811401368f, -0.0990297440797205f},
                             {-0.0528968517574562f, 1.15190312990417f, -0.0989611768448433f},
                             {-0.0529716355144438f, -0.0980434501171241f, 1.15107367264116f}};
    const float min_ev = -12.47393f, max_ev = 4.026069f;
    float a[3];
    for (int i = 0; i < 3; ++i) {
        float v = dot3(m[i], in[0], in[1], in[2]);
        // The floor keeps log2 away from zero. Black becomes log2(1e-10), about -33.2, and is then
        // clamped to min_ev, so it normalises to 0.
        v = std::clamp(std::log2(std::max(v, 1e-10f)), min_ev, max_ev);
        // Maps about 16.5 stops onto 0 to 1; an input of 1.0 has log2 0 and lands at 12.47393 /
        // 16.5, about 0.756.
        v = (v - min_ev) / (max_ev - min_ev);
        const float x2 = v * v, x4 = x2 * x2;
        // A sixth-degree fit of the contrast curve. At 0 it yields -0.00232, so later steps must
        // expect slightly negative values.
        a[i] = 15.5f * x4 * x2 - 40.14f * x4 * v + 31.96f * x4 - 6.868f * x2 * v + 0.4298f * x2 + 0.1191f * v - 0.00232f;
    }
    if (punchy) {
        // Taken before the loop overwrites the channels, so all three are mixed around the same
        // luma. The inner max matters because pow of a negative base with a fractional power is
        // NaN.
        const float luma = 0.2126f * a[0] + 0.7152f * a[1] + 0.0722f * a[2];
        for (float& v : a) v = luma + saturation * (std::pow(std::max(v, 0.0f), power) - luma);
    }
    // The clamp has to come before the power, again to keep a negative base out of pow.
    for (int i = 0; i < 3; ++i) out[i] = std::pow(std::clamp(dot3(inv[i], a[0], a[1], a[2]), 0.0f, 1.0f), eotf);
}

// Each operator, look and bloom sampling has its own pipeline, made from the same
// shaders with the path fixed; it draws what the block-driven pipeline draws.
TEST_F(PresentChain, FixedPipelinesDrawWhatTheBlockDrives)
{
    const int32_t w = 40, h = 12;
    const uint32_t f16 = NIMBRA_TEXTURE_FORMAT_RGBA16F;
    // A half-float output lets the draws be compared bit for bit, without 8-bit rounding hiding
    // small differences.
    chain = NimbraScenePresentChain_Create((int32_t)f16);
    ASSERT_NE(chain, nullptr);
    // A scene ramp from black to well above white, and a bloom with its own pattern.
    auto ramp = [&](const char* name, float scale, bool reverse) {
        std::vector<uint16_t> texels((size_t)w * h * 4);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // The last row is brightened by 1 + 0.1 * 11 = 2.1, so a scale of 9 peaks at 18.9.
                // Reversing the bloom ramp and giving green and blue their own offsets makes
                // swapped textures or channels show up.
                const float v = scale * (float)(reverse ? w - 1 - x : x) / (float)(w - 1) * (1.0f + 0.1f * (float)y);
                uint16_t* t = &texels[((size_t)y * w + x) * 4];
                t[0] = to_half(v);
                t[1] = to_half(0.55f * v + 0.01f * (float)y);
                t[2] = to_half(0.3f * v + 0.02f * (float)(x % 3));
                t[3] = to_half(1.0f);
            }
        NimbraTexture* t = half_texture(name, w, h, texels);
        // A non-fatal check, because gtest's ASSERT macros cannot be used in a lambda that returns
        // a value. The caller asserts on the pointer instead.
        EXPECT_NE(t, nullptr);
        return t;
    };
    scene = ramp("test.scene_ramp", 9.0f, false);
    NimbraTexture* bloom_tex = ramp("test.bloom_ramp", 3.0f, true);
    NimbraRenderTarget* target = NimbraSceneInternal_CreateColorRt(w, h, f16, "test.present_out");
    ASSERT_TRUE(scene && bloom_tex && target);

    // Draws with the pipeline given, or through the chain when null; the raw texels.
    auto draw = [&](NimbraGraphicsPipeline* pipeline, float intensity) {
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        NimbraRenderPassDesc pd = {};
        pd.color_target = target;
        pd.clear_color = 1;
        pd.command_buffer = cmd;
        NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
        EXPECT_NE(pass, nullptr);
        const float tint[4] = {0.9f, 1.0f, 0.8f, 1.0f};
        // Repeats by hand what the chain's draw records: scene at fragment slot 0, bloom at slot
        // 1, the block at uniform slot 0, then 4 vertices. The sizes, valid fraction and tint must
        // match the other branch, or the texels would differ for reasons unrelated to the
        // pipeline.
        if (pipeline) {
            Nimbra_BindGraphicsPipeline(pass, pipeline);
            Nimbra_BindTextureSampler(pass, 1, 0, scene, Nimbra_LinearSampler());
            Nimbra_BindTextureSampler(pass, 1, 1, bloom_tex, Nimbra_LinearSampler());
            NimbraScenePresentBlock block;
            NimbraScenePresent_FillBlock(pass, bloom_tex, intensity, w * 3, h * 5, 0.75f, tint, 0, &block);
            Nimbra_BindUniformData(pass, 1, 0, &block, sizeof(block));
            Nimbra_Draw(pass, 4, 0);
        } else {
            NimbraScenePresentChain_Draw(chain, pass, scene, Nimbra_LinearSampler(), bloom_tex, intensity, w * 3,
                                         h * 5, 0.75f, tint, 0);
        }
        Nimbra_EndRenderPass(pass);
        EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
        std::vector<uint16_t> texels((size_t)w * h * 4);
        // The row pitch is w * 8 bytes: four halves of two bytes per texel.
        EXPECT_EQ(Nimbra_ReadRenderTargetRawPixels(target, texels.data(), (uint32_t)(texels.size() * 2), w * 8), 1);
        return texels;
    };

    // The draws through the chain are compared with the SDR pipeline, which holds only while HDR
    // output is off.
    ASSERT_EQ(Nimbra_OutputHdrEnabled(), 0);
    // The last two columns are the expected variant. Operator 0 is ACES whatever the look, 1 is
    // AgX base and 2 is AgX punchy. Bloom mode is 0 when the intensity is zero or negative,
    // otherwise 1 for one tap and 2 for four.
    const struct {
        int32_t op, look, kernel;
        float intensity;
        int32_t fixed_op, fixed_bloom;
    } cases[] = {
        {0, 1, 1, 0.4f, 0, 2},  {0, 0, 0, 0.4f, 0, 1},  {0, 1, 1, 0.0f, 0, 0},
        {1, 0, 1, 0.4f, 1, 2},  {1, 0, 0, 0.4f, 1, 1},  {1, 0, 1, -1.0f, 1, 0},
        {1, 1, 1, 0.4f, 2, 2},  {1, 1, 0, 0.4f, 2, 1},  {1, 1, 0, 0.0f, 2, 0},
    };
    for (const auto& c : cases) {
        NimbraScenePresent_SetTonemapOp(c.op);
        NimbraScenePresent_SetAgxLook(c.look);
        NimbraScenePresent_SetBloomKernel(c.kernel);
        NimbraScenePresentBlock block;
        NimbraScenePresent_FillBlock(nullptr, bloom_tex, c.intensity, w, h, 1.0f, nullptr, 0, &block);
        // Starting at -1, which no case expects, makes an output left unwritten fail the checks.
        int32_t op = -1, bloom_mode = -1;
        NimbraScenePresent_FixedVariant(&block, &op, &bloom_mode);
        EXPECT_EQ(op, c.fixed_op) << c.op << c.look << c.kernel << " " << c.intensity;
        EXPECT_EQ(bloom_mode, c.fixed_bloom) << c.op << c.look << c.kernel << " " << c.intensity;
        // Family 0 is the SDR shader and 1 the HDR one; each fixed pipeline is compared with the
        // block-driven pipeline of its own family.
        for (int32_t family = 0; family < 2; ++family) {
            NimbraGraphicsPipeline* fixed = NimbraScenePresent_FixedPipeline(chain, family, op, bloom_mode);
            ASSERT_NE(fixed, nullptr);
            NimbraGraphicsPipeline* own = family ? chain->hdr_pipeline : chain->sdr_pipeline;
            const std::vector<uint16_t> want = draw(own, c.intensity);
            EXPECT_EQ(draw(fixed, c.intensity), want) << "family " << family << " op " << op << " bloom " << bloom_mode;
            // SDR output: the chain draws with the SDR one.
            if (family == 0) { EXPECT_EQ(draw(nullptr, c.intensity), want) << "op " << op << " bloom " << bloom_mode; }
        }
        // Asking again must return the pointer already stored in the chain's slot for this
        // variant.
        EXPECT_EQ(NimbraScenePresent_FixedPipeline(chain, 0, op, bloom_mode), chain->fixed[0][op][bloom_mode])
            << "made once";
    }
    // An index outside its range, whether family, operator or bloom mode, must give null and not
    // reach past the table.
    EXPECT_EQ(NimbraScenePresent_FixedPipeline(chain, 2, 0, 0), nullptr);
    EXPECT_EQ(NimbraScenePresent_FixedPipeline(chain, 0, 3, 0), nullptr);
    EXPECT_EQ(NimbraScenePresent_FixedPipeline(chain, 0, 0, -1), nullptr);

    // A fixed pipeline that cannot be made is not tried again; the draw keeps the
    // block-driven one.
    NimbraScenePresent_SetTonemapOp(0);
    NimbraScenePresent_SetBloomKernel(1);
    // ACES with four taps and a positive intensity selects slot [0][0][2]. Emptying it and setting
    // the failed flag puts the chain in the state that follows a failed creation.
    Nimbra_DestroyGraphicsPipeline(chain->fixed[0][0][2]);
    chain->fixed[0][0][2] = nullptr;
    chain->fixed_failed[0][0][2] = 1;
    VekGpuRecorder rec;
    const std::vector<uint16_t> fallback = draw(nullptr, 0.4f);
    EXPECT_EQ(rec.commands_starting("pipeline"), std::vector<std::string>{"pipeline ?"});
    EXPECT_EQ(fallback, draw(chain->sdr_pipeline, 0.4f));
    // Still null after the draws, so the flag did stop another attempt.
    EXPECT_EQ(chain->fixed[0][0][2], nullptr);

    Nimbra_DestroyTexture(bloom_tex);
    Nimbra_DestroyRenderTarget(target);
}

// Runs the whole path of scene, bloom, mix and tonemap, and checks sampled output pixels against
// the CPU operators. The bloom is read back and not recomputed, so an error inside the blur itself
// is not what this test detects.
TEST_F(PresentChain, HdrRampThroughBothOperatorsMatchesTheCpuReference)
{
    const int32_t w = 256, h = 1080; // three bloom levels: weights 2, 1, 1
    // The ramp runs from 0 to 8 across, tinted warm, the same in every row.
    std::vector<uint16_t> texels((size_t)w * h * 4);
    std::vector<float> ramp((size_t)w * 3);
    for (int32_t x = 0; x < w; ++x) {
        const float v = 8.0f * (float)x / (float)(w - 1);
        const float rgb[3] = {v, 0.6f * v, 0.3f * v};
        // The reference starts from the values after the trip through half precision, which are
        // what the texture really holds.
        for (int c = 0; c < 3; ++c) ramp[(size_t)x * 3 + c] = from_half(to_half(rgb[c]));
        for (int32_t y = 0; y < h; ++y) {
            uint16_t* t = &texels[((size_t)y * w + x) * 4];
            for (int c = 0; c < 3; ++c) t[c] = to_half(rgb[c]);
            t[3] = to_half(1.0f);
        }
    }
    scene = half_texture("test.hdr_ramp", w, h, texels);
    ASSERT_NE(scene, nullptr);

    bloom = NimbraSceneBloom_Create(w, h);
    ASSERT_NE(bloom, nullptr);
    ASSERT_EQ(bloom->level_count, 3);
    chain = NimbraScenePresentChain_Create(NIMBRA_TEXTURE_FORMAT_RGBA8);
    ASSERT_NE(chain, nullptr);
    out = VekTestTarget_Create(w, h);
    ASSERT_NE(out.target, nullptr);

    const float intensity = 0.5f;
    NimbraScenePresent_SetBloomKernel(0);
    struct Look {
        const char* name;
        int32_t op, look;
    } looks[] = {{"present_ramp_aces", 0, 0}, {"present_ramp_agx_punchy", 1, 1}, {"present_ramp_agx_base", 1, 0}};
    for (const Look& look : looks) {
        NimbraScenePresent_SetTonemapOp(look.op);
        NimbraScenePresent_SetAgxLook(look.look);
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        // Recorded into the same command buffer ahead of the output pass, because the present draw
        // samples the bloom result.
        ASSERT_EQ(NimbraSceneBloom_Apply(bloom, cmd, scene, w, h, 0), 1);
        NimbraRenderPassDesc pd = {};
        pd.color_target = out.target;
        pd.clear_color = 1;
        pd.command_buffer = cmd;
        NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
        ASSERT_NE(pass, nullptr);
        NimbraTexture* bloom_tex = Nimbra_RenderTargetGetTexture(NimbraSceneBloom_ColorRt(bloom));
        // Nearest sampling and the 1-tap kernel keep the reference exact: every
        // output pixel reads one scene texel and the bloom texel under it.
        NimbraScenePresentChain_Draw(chain, pass, scene, Nimbra_NearestSampler(), bloom_tex, intensity, w, h, 1.0f,
                                     nullptr, 0);
        Nimbra_EndRenderPass(pass);
        // Checked before submitting, so that a recording failure is reported with its own text.
        ASSERT_FALSE(Nimbra_CommandBufferFailed(cmd)) << Nimbra_CommandBufferFailureText(cmd);
        ASSERT_TRUE(VekTest_SubmitAndWait(cmd));

        const std::vector<uint8_t> pixels = VekTestTarget_Read(out);
        ASSERT_FALSE(pixels.empty());
        VekTestTarget_WritePng(out, pixels, look.name);
        // The bloom result as packed bits: copied texel for texel into an RGBA8
        // target (both formats are 32 bits a texel) and read back from there.
        const NimbraSceneBloomLevel& l0 = bloom->levels[0];
        VekTestTarget bits = VekTestTarget_Create(l0.width, l0.height);
        ASSERT_NE(bits.target, nullptr);
        NimbraTextureCopy copy = {};
        copy.source = Nimbra_RenderTargetGetTexture(l0.target);
        copy.destination = Nimbra_RenderTargetGetTexture(bits.target);
        copy.width = (uint32_t)l0.width;
        copy.height = (uint32_t)l0.height;
        cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_EQ(Nimbra_CopyTextureCmd(cmd, &copy), 1);
        ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
        std::vector<uint32_t> packed((size_t)l0.width * l0.height);
        // One packed 32-bit value per texel, hence a row pitch of four bytes times the width.
        ASSERT_TRUE(Nimbra_ReadRenderTargetRawPixels(bits.target, packed.data(), (uint32_t)(packed.size() * 4),
                                                     (uint32_t)l0.width * 4));
        VekTestTarget_Destroy(&bits);

        int checked = 0, worst = 0;
        float bloom_peak = 0.0f;
        // Rows near the top, in the middle and near the bottom. Every fifth column from 0 to 255
        // is 52 columns, so 156 pixels are checked for each look.
        for (int32_t y : {5, h / 2, h - 3}) {
            for (int32_t x = 0; x < w; x += 5) {
                float b[3];
                // The bloom level is indexed at half the output position: pixel (255, 1077) reads
                // texel (127, 538).
                unpack_r11g11b10(packed[(size_t)(y / 2) * l0.width + (size_t)(x / 2)], b);
                bloom_peak = std::max(bloom_peak, b[0]);
                float c[3];
                // The mix happens in linear colour before the operator, with the same intensity
                // the draw was given.
                for (int k = 0; k < 3; ++k) c[k] = std::max(ramp[(size_t)x * 3 + k] + b[k] * intensity, 0.0f);
                float t[3];
                if (look.op == 0) {
                    aces_ref(c, NimbraScenePresent_AcesExposure(), t);
                } else {
                    agx_ref(c, look.look == 1, NimbraScenePresent_AgxPunchyPower(),
                            NimbraScenePresent_AgxPunchySaturation(), NimbraScenePresent_EotfExponent(), t);
                }
                const VekTestPixel p = VekTest_PixelAt(pixels, w, x, y);
                const int got[3] = {p.r, p.g, p.b};
                for (int k = 0; k < 3; ++k) {
                    // Scaled to 8 bits with rounding to nearest, so 0.5 becomes 128. The
                    // comparison allows a difference of two steps per channel.
                    const int want = (int)std::lround(std::clamp(t[k], 0.0f, 1.0f) * 255.0f);
                    worst = std::max(worst, std::abs(got[k] - want));
                    EXPECT_LE(std::abs(got[k] - want), 2) << look.name << " x " << x << " y " << y << " channel " << k;
                }
                EXPECT_EQ(p.a, 255);
                ++checked;
            }
        }
        EXPECT_GT(checked, 100);
        // Guards the test itself: with a black bloom the comparison could pass without exercising
        // the mix.
        EXPECT_GT(bloom_peak, 1.0f) << "the bright end of the ramp blooms";
        // Stores the largest channel difference in gtest's result output, so drift within the
        // tolerance can still be seen.
        RecordProperty(std::string(look.name) + "_worst", worst);
    }
}

} // namespace
