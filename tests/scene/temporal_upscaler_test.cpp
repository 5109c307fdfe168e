/*
 * Runs the temporal upscaler on a small synthetic scene and checks its refusals, resources,
 * dilated textures, pictures and use by the scene core. A compute shader writes colour, depth and
 * motion at render size, the upscaler is dispatched on the same command buffer, and after the wait
 * the result is read back as floats. Pictures are judged by PSNR against a supersampled native
 * one, or by the debug view, whose red marks dropped history. History lives in the upscaler
 * between frames, so the tests feed frames in index order and reset on the first where old content
 * would matter. The last part drives the same upscaler through a scene object and checks which
 * target the scene then shows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"
#include "platform/support/gpu_recorder.h"
#include "scene/scene3d.h"
#include "scene/scene3d_internal.h"
#include "scene/support/draw_target.h"
#include "scene/temporal.h"
#include "support/test_hooks.h"

namespace {

// --- Without a GPU ----------------------------------------------------------------------

TEST(TemporalUpscaler, CreateRefusesZeroSizes)
{
    EXPECT_EQ(NimbraTemporalUpscaler_Create(nullptr), nullptr);
    // A description with four non-zero sizes. Each round copies it and zeroes one size, so a
    // refusal can be traced to that field alone.
    const NimbraTemporalUpscalerDesc good = {64, 48, 128, 96, NIMBRA_TEXTURE_FORMAT_RGBA8, 0, 1};
    for (int field = 0; field < 4; ++field) {
        NimbraTemporalUpscalerDesc d = good;
        uint32_t* sizes[4] = {&d.max_render_width, &d.max_render_height, &d.display_width, &d.display_height};
        *sizes[field] = 0;
        EXPECT_EQ(NimbraTemporalUpscaler_Create(&d), nullptr) << field;
    }
}

TEST(TemporalUpscaler, NullUpscalerAnswers)
{
    // A null upscaler still gives a readable text, so a caller can print the reason after a failed
    // create without a check of its own.
    EXPECT_STREQ(NimbraTemporalUpscaler_LastError(nullptr), "invalid temporal upscaler");
    EXPECT_EQ(NimbraTemporalUpscaler_UsesDirectHistory(nullptr), 0);
    NimbraTemporalProfileInfo info = {};
    EXPECT_EQ(NimbraTemporalUpscaler_GetProfileInfo(nullptr, &info), 0);
    EXPECT_EQ(NimbraTemporalUpscaler_Dispatch(nullptr, nullptr), 0);
    EXPECT_EQ(NimbraTemporalUpscaler_DilatedDepth(nullptr), nullptr);
    EXPECT_EQ(NimbraTemporalUpscaler_DilatedMotionVectors(nullptr), nullptr);
    EXPECT_EQ(NimbraTemporalUpscaler_RetainedDilatedMotionVectors(nullptr), nullptr);
    EXPECT_EQ(NimbraTemporalUpscaler_OutputTarget(nullptr), nullptr);
    // These calls return nothing; getting past them without a crash is the whole check.
    NimbraTemporalUpscaler_InvalidateRetainedMotionVectors(nullptr);
    NimbraTemporalUpscaler_Destroy(nullptr);
    EXPECT_EQ(NimbraSceneTemporal_Ensure(nullptr), 0);
    EXPECT_EQ(NimbraSceneTemporal_Dispatch(nullptr, nullptr, 0), 0);
    EXPECT_EQ(NimbraSceneTemporal_EnsureMutableOutput(nullptr, nullptr), 0);
    NimbraSceneTemporal_Release(nullptr);
}

// --- On the CPU driver -------------------------------------------------------------------

constexpr int32_t kDisplayW = 128, kDisplayH = 96;

float half_to_float(uint16_t h)
{
    // Splits the half float into 1 sign, 5 exponent and 10 mantissa bits. Example: 0x3C00 has
    // exponent 15 and mantissa 0, so 1024 * 2^(15 - 25) = 1.
    const uint32_t sign = (h >> 15) & 1u, exponent = (h >> 10) & 0x1Fu, mantissa = h & 0x3FFu;
    float v;
    // Exponent 0 has no implied leading bit, so the mantissa counts in steps of 2^-24; this branch
    // also yields zero.
    if (exponent == 0)
        v = std::ldexp((float)mantissa, -24);
    else if (exponent == 31)
        v = mantissa ? NAN : INFINITY;
    else
        v = std::ldexp((float)(mantissa | 0x400u), (int)exponent - 25);
    // The sign is applied last, so it holds for zeros and infinities too.
    return sign ? -v : v;
}

// A picture as linear RGB floats, row by row.
struct Picture {
    int32_t width = 0, height = 0;
    std::vector<float> rgb;
    // Three floats per pixel without padding between rows. There is no range check: x and y must
    // lie inside the picture and c in 0..2.
    float at(int32_t x, int32_t y, int c) const { return rgb[((size_t)y * width + x) * 3 + c]; }
};

Picture read_target(NimbraRenderTarget* target)
{
    // The texture's format picks the decoding: RGBA16F has 8 bytes a pixel, and any other format
    // is taken as four 8-bit channels. Targets with another layout, such as the R32F depth,
    // therefore go through read_depth_and_motion first. Alpha is dropped in both cases.
    Picture p;
    NimbraTexture* t = Nimbra_RenderTargetGetTexture(target);
    p.width = Nimbra_TextureGetWidth(t);
    p.height = Nimbra_TextureGetHeight(t);
    p.rgb.resize((size_t)p.width * p.height * 3);
    if (Nimbra_TextureGetFormat(t) == NIMBRA_TEXTURE_FORMAT_RGBA16F) {
        std::vector<uint16_t> px((size_t)p.width * p.height * 4);
        // The last two arguments are the buffer size in bytes and the bytes per row, hence the
        // factor 2 for 16-bit values and 8 for four of them.
        EXPECT_TRUE(Nimbra_ReadRenderTargetRawPixels(target, px.data(), (uint32_t)(px.size() * 2),
                                                     (uint32_t)p.width * 8));
        for (size_t i = 0; i < (size_t)p.width * p.height; ++i)
            for (int c = 0; c < 3; ++c) p.rgb[i * 3 + c] = half_to_float(px[i * 4 + c]);
    } else {
        std::vector<uint8_t> px((size_t)p.width * p.height * 4);
        EXPECT_TRUE(Nimbra_ReadRenderTargetRawPixels(target, px.data(), (uint32_t)px.size(), (uint32_t)p.width * 4));
        for (size_t i = 0; i < (size_t)p.width * p.height; ++i)
            for (int c = 0; c < 3; ++c) p.rgb[i * 3 + c] = px[i * 4 + c] / 255.0f;
    }
    return p;
}

// PSNR of the RGB values (clamped to 0..1) over the pixels x < width, y < height.
double psnr(const Picture& a, const Picture& b, int32_t width = 1 << 30, int32_t height = 1 << 30)
{
    // The huge defaults shrink to the whole picture; smaller arguments keep only the top left
    // part. The bounds come from a, so b must be at least as large.
    width = std::min(width, a.width);
    height = std::min(height, a.height);
    double sum = 0.0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Both sides are clamped first, so values above 1 in a float target do not count
                // as errors against a target that cannot hold them.
                const double d = std::fmin(std::fmax(a.at(x, y, c), 0.0f), 1.0f) -
                                 std::fmin(std::fmax(b.at(x, y, c), 0.0f), 1.0f);
                sum += d * d;
            }
        }
    }
    const double mse = sum / ((double)width * height * 3.0);
    // Identical pictures would divide by zero and get 99 dB instead. Otherwise a mean squared
    // error of 0.01, an error of about 0.1 per channel, gives 20 dB.
    return mse <= 0.0 ? 99.0 : 10.0 * std::log10(1.0 / mse);
}

void write_png(const std::string& name, const Picture& p)
{
    std::vector<uint8_t> rgba((size_t)p.width * p.height * 4);
    for (size_t i = 0; i < (size_t)p.width * p.height; ++i) {
        for (int c = 0; c < 3; ++c) {
            // Clamping comes before the power, which would give NaN for a negative base. fmax also
            // turns a NaN pixel into 0.
            const float v = std::fmin(std::fmax(p.rgb[i * 3 + c], 0.0f), 1.0f);
            // The pictures are linear, so they are gamma encoded for viewing: 0.5 becomes 0.73 and
            // is stored as 186. The PSNR works on the linear values and is not affected.
            rgba[i * 4 + c] = (uint8_t)std::lround(std::pow(v, 1.0f / 2.2f) * 255.0f);
        }
        rgba[i * 4 + 3] = 255;
    }
    EXPECT_NE(VekGpu_WritePng(name, p.width, p.height, rgba.data(), p.width * 4), "");
}

// Colour, depth and motion of the synthetic scene at one size.
struct SceneInputs {
    // The holder owns the three targets and must pass them to destroy_inputs. Null means not made
    // or already destroyed.
    NimbraRenderTarget* color = nullptr;
    NimbraRenderTarget* depth = nullptr;
    NimbraRenderTarget* motion = nullptr;
    int32_t width = 0, height = 0;
};

NimbraRenderTarget* input_target(int32_t w, int32_t h, uint32_t format, const char* name)
{
    NimbraRenderTargetDesc d = {};
    d.width = w;
    d.height = h;
    d.format = format;
    // Storage write lets the scene shader fill the target; storage read is what the upscaler
    // demands of its inputs. A target made without them is refused at dispatch.
    d.extra_usage = NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_READ | NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_WRITE;
    d.name = name;
    return Nimbra_CreateRenderTarget(&d);
}

SceneInputs make_inputs(int32_t w, int32_t h)
{
    SceneInputs in;
    in.width = w;
    in.height = h;
    in.color = input_target(w, h, NIMBRA_TEXTURE_FORMAT_RGBA16F, "test.color");
    // The depth has to be R32F, since the upscaler refuses other depth formats.
    in.depth = input_target(w, h, NIMBRA_TEXTURE_FORMAT_R32F, "test.depth");
    in.motion = input_target(w, h, NIMBRA_TEXTURE_FORMAT_RG16F, "test.motion");
    return in;
}

void destroy_inputs(SceneInputs* in)
{
    // Resetting the struct afterwards lets a test destroy its inputs inside a loop and TearDown
    // call this again on null targets.
    Nimbra_DestroyRenderTarget(in->color);
    Nimbra_DestroyRenderTarget(in->depth);
    Nimbra_DestroyRenderTarget(in->motion);
    *in = SceneInputs{};
}

// Where things are in one frame of the synthetic scene (scene units are output
// pixels; motion in texture units, current minus previous position).
struct Frame {
    // The jitter is overwritten by TemporalGpu::upscale, so setting it in a test has no effect
    // there.
    float jitter[2] = {0.0f, 0.0f};
    float pan[2] = {0.0f, 0.0f};
    float camera_motion[2] = {0.0f, 0.0f};
    // The centre is a screen position, by default the middle of the 128 x 96 output. It does not
    // follow pan by itself, so a test that pans subtracts the pan here.
    float disc_centre[2] = {64.0f, 48.0f};
    float disc_motion[2] = {0.0f, 0.0f};
    // Samples per axis: native() sets 4 for a 4 x 4 grid, the upscaled frames keep 1.
    int samples = 1;
};

// The uniform data as the scene shader reads it: seven pairs and two single floats, 64 bytes.
// Order and size have to change together with the shader; pad keeps the size a multiple of 16.
struct SceneBlock {
    float size[2], scale[2], jitter[2], pan[2], camera_motion[2], disc_centre[2], disc_motion[2];
    float samples, pad;
};

bool draw_scene(NimbraCommandBuffer* cmd, NimbraComputePipeline* pipeline, const SceneInputs& in, const Frame& f)
{
    // The order is the shader's binding order: colour, depth, motion.
    NimbraStorageTextureBinding rw[3] = {{Nimbra_RenderTargetGetTexture(in.color), 0, 0, 0},
                                         {Nimbra_RenderTargetGetTexture(in.depth), 0, 0, 0},
                                         {Nimbra_RenderTargetGetTexture(in.motion), 0, 0, 0}};
    NimbraComputePassDesc d = {};
    d.command_buffer = cmd;
    d.storage_textures = rw;
    d.storage_texture_count = 3;
    d.label = "test scene";
    NimbraComputePass* pass = Nimbra_BeginComputePass(&d);
    // On failure nothing has been recorded, and the command buffer still belongs to the caller,
    // who must submit it.
    if (!pass) return false;
    SceneBlock b = {};
    b.size[0] = (float)in.width;
    b.size[1] = (float)in.height;
    // Output pixels per render pixel: 128 / 64 = 2 in performance mode, 128 / 85 = 1.506 in
    // quality mode. It lets one scene description serve all render sizes.
    b.scale[0] = (float)kDisplayW / (float)in.width;
    b.scale[1] = (float)kDisplayH / (float)in.height;
    std::memcpy(b.jitter, f.jitter, sizeof(b.jitter));
    std::memcpy(b.pan, f.pan, sizeof(b.pan));
    std::memcpy(b.camera_motion, f.camera_motion, sizeof(b.camera_motion));
    std::memcpy(b.disc_centre, f.disc_centre, sizeof(b.disc_centre));
    std::memcpy(b.disc_motion, f.disc_motion, sizeof(b.disc_motion));
    b.samples = (float)f.samples;
    Nimbra_BindComputePipeline(pass, pipeline);
    Nimbra_BindComputeUniformData(pass, 0, &b, sizeof(b));
    // Rounds up to whole 8 x 8 groups, so a width of 85 takes 11 groups. Rounding down would leave
    // the last 5 columns unwritten.
    Nimbra_DispatchCompute(pass, (uint32_t)(in.width + 7) / 8, (uint32_t)(in.height + 7) / 8, 1);
    Nimbra_EndComputePass(pass);
    return true;
}

// Fixture with one GPU session for the suite and a fresh scene pipeline and 8-bit output for each
// test. A test calls create() for the upscaler and its inputs, then upscale() for each frame.
// create() overwrites both members, so a test that goes through several modes destroys them itself
// before the next call; TearDown sees only the last pair.
class TemporalGpu : public ::testing::Test {
public:
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    static void TearDownTestSuite() { VekGpu_End(); }
    void SetUp() override
    {
        // Without a GPU session the test stops here with the reason. TearDown still runs and then
        // finds null members.
        ASSERT_TRUE(s_gpu) << VekGpu_LastError();
        NimbraComputePipelineDesc d = {};
        d.name = "test_temporal_scene.comp";
        // These counts and the 8 x 8 group size describe the shader and must agree with it;
        // draw_scene divides by the same 8.
        d.readwrite_storage_textures = 3;
        d.uniform_buffers = 1;
        d.threads_x = 8;
        d.threads_y = 8;
        d.threads_z = 1;
        scene_pipeline = Nimbra_CreateComputePipeline(&d);
        ASSERT_NE(scene_pipeline, nullptr);
        NimbraRenderTargetDesc od = {};
        od.width = kDisplayW;
        od.height = kDisplayH;
        od.format = NIMBRA_TEXTURE_FORMAT_RGBA8;
        // Compute write is required of an output, or the dispatch is refused.
        od.extra_usage = NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_WRITE;
        od.name = "test.output";
        output = Nimbra_CreateRenderTarget(&od);
        ASSERT_NE(output, nullptr);
    }
    void TearDown() override
    {
        NimbraTemporalUpscaler_Destroy(upscaler);
        destroy_inputs(&inputs);
        Nimbra_DestroyRenderTarget(output);
        Nimbra_DestroyComputePipeline(scene_pipeline);
        // Read last, so that messages caused by the releases above count against this test too.
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }

    void create(uint32_t mode, int32_t format = NIMBRA_TEXTURE_FORMAT_RGBA8, int32_t retain = 0)
    {
        uint32_t rw = 0, rh = 0;
        // On the 128 x 96 output the render size becomes 128 x 96, 85 x 64, 75 x 56 or 64 x 48,
        // from native to performance mode. The upscaler and its inputs are both made at exactly
        // this size.
        ASSERT_TRUE(NimbraTemporal_GetRenderResolution(mode, kDisplayW, kDisplayH, &rw, &rh));
        // Filled by position: largest render size, display size, output format, retention.
        // Reordering the struct's fields would silently change the meaning here.
        const NimbraTemporalUpscalerDesc d = {rw, rh, kDisplayW, kDisplayH, format, retain, 1};
        upscaler = NimbraTemporalUpscaler_Create(&d);
        ASSERT_NE(upscaler, nullptr);
        inputs = make_inputs((int32_t)rw, (int32_t)rh);
        ASSERT_NE(inputs.color, nullptr);
    }

    NimbraTemporalUpscalerDispatch dispatch_input(NimbraCommandBuffer* cmd) const
    {
        // Builds a dispatch that passes the upscaler's checks; tests then change single fields.
        // Jitter, reset, masks and sharpening stay zero until a caller sets them.
        NimbraTemporalUpscalerDispatch in = {};
        in.command_buffer = cmd;
        in.color = Nimbra_RenderTargetGetTexture(inputs.color);
        in.depth = Nimbra_RenderTargetGetTexture(inputs.depth);
        in.motion_vectors = Nimbra_RenderTargetGetTexture(inputs.motion);
        in.output = Nimbra_RenderTargetGetTexture(output);
        in.render_width = (uint32_t)inputs.width;
        in.render_height = (uint32_t)inputs.height;
        in.display_width = kDisplayW;
        in.display_height = kDisplayH;
        // The scene stores motion as current minus previous in texture units. The upscaler divides
        // this scale by the render size, so minus the width yields a factor of -1: a motion of
        // 0.25 becomes -0.25, the step back to the previous position.
        in.motion_vector_scale_x = -(float)inputs.width;
        in.motion_vector_scale_y = -(float)inputs.height;
        in.frame_time_ms = 16.6667f;
        in.pre_exposure = 1.0f;
        in.camera_near = 0.1f;
        in.camera_fov_y = 1.0f;
        in.view_to_metres = 1.0f;
        return in;
    }

    // Draws the frame's inputs at render size and upscales them; the frame's jitter
    // is the scene core's sequence for the index. Returns the upscaled picture.
    Picture upscale(uint64_t index, Frame f, int32_t reset = 0, int32_t debug = 0, float sharpness = 0.0f)
    {
        // The frame is taken by value, so writing the jitter here does not change the caller's
        // copy, and one Frame can serve many indices.
        EXPECT_TRUE(NimbraTemporal_GetJitter(index, (uint32_t)inputs.width, kDisplayW, &f.jitter[0], &f.jitter[1]));
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        // Recorded before the dispatch on the same command buffer, so the upscaler reads this
        // frame's inputs and not the previous frame's.
        EXPECT_TRUE(draw_scene(cmd, scene_pipeline, inputs, f));
        NimbraTemporalUpscalerDispatch in = dispatch_input(cmd);
        // The upscaler must be told the same jitter the scene was drawn with, or it would place
        // the samples wrongly and blur a still picture.
        in.jitter_x = f.jitter[0];
        in.jitter_y = f.jitter[1];
        in.reset_history = reset;
        in.debug_view = debug;
        in.sharpness = sharpness;
        in.sharpening = sharpness > 0.0f;
        EXPECT_EQ(NimbraTemporalUpscaler_Dispatch(upscaler, &in), 1) << NimbraTemporalUpscaler_LastError(upscaler);
        EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
        // With direct history the result stays in the upscaler's own target and the bound output
        // is not the one to read. A null here means the result went to output.
        NimbraRenderTarget* own = NimbraTemporalUpscaler_OutputTarget(upscaler);
        return read_target(own ? own : output);
    }

    // The scene at output size, 4 x 4 samples per pixel, no jitter.
    Picture native(const Frame& frame)
    {
        // Makes all three targets although only the colour is read, because the scene shader
        // writes depth and motion as well.
        SceneInputs full = make_inputs(kDisplayW, kDisplayH);
        Frame f = frame;
        f.samples = 4;
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        EXPECT_TRUE(draw_scene(cmd, scene_pipeline, full, f));
        EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
        Picture p = read_target(full.color);
        destroy_inputs(&full);
        return p;
    }

    // A depth texture (red) and a motion texture (red, green) of w x h read back as
    // one picture: depth, motion x, motion y (half floats).
    Picture read_depth_and_motion(NimbraTexture* depth, NimbraTexture* motion, int32_t w, int32_t h)
    {
        Picture p;
        EXPECT_NE(depth, nullptr);
        EXPECT_NE(motion, nullptr);
        // RGBA16F is a layout read_target can decode. The values are rounded to half floats on the
        // way: 0.5 survives exactly, 0.1 only to about 1e-3.
        NimbraRenderTarget* out = input_target(w, h, NIMBRA_TEXTURE_FORMAT_RGBA16F, "test.dilated");
        NimbraComputePipelineDesc d = {};
        d.name = "test_temporal_readback.comp";
        d.samplers = 2;
        d.readwrite_storage_textures = 1;
        d.threads_x = 8;
        d.threads_y = 8;
        d.threads_z = 1;
        NimbraComputePipeline* copy = Nimbra_CreateComputePipeline(&d);
        NimbraSamplerDesc sd = {};
        NimbraSampler* nearest = Nimbra_CreateSampler(&sd);
        EXPECT_NE(copy, nullptr);
        // If anything is missing the copy is skipped and an empty picture is returned; the failed
        // expectations have recorded the cause by then.
        if (out && copy && nearest && depth && motion) {
            NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
            NimbraStorageTextureBinding rw = {Nimbra_RenderTargetGetTexture(out), 0, 0, 0};
            NimbraComputePassDesc pd = {};
            pd.command_buffer = cmd;
            pd.storage_textures = &rw;
            pd.storage_texture_count = 1;
            NimbraComputePass* pass = Nimbra_BeginComputePass(&pd);
            EXPECT_NE(pass, nullptr);
            if (pass) {
                Nimbra_BindComputePipeline(pass, copy);
                // Slot 0 is the depth and slot 1 the motion. Swapping them would put motion into
                // the picture's depth channel.
                Nimbra_BindComputeTextureSampler(pass, 0, depth, nearest);
                Nimbra_BindComputeTextureSampler(pass, 1, motion, nearest);
                Nimbra_DispatchCompute(pass, (uint32_t)(w + 7) / 8, (uint32_t)(h + 7) / 8, 1);
                Nimbra_EndComputePass(pass);
            }
            EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
            p = read_target(out);
        }
        // Released only after the wait above, when the GPU has finished with them.
        Nimbra_DestroySampler(nearest);
        Nimbra_DestroyComputePipeline(copy);
        Nimbra_DestroyRenderTarget(out);
        return p;
    }

    // Static because SetUpTestSuite runs once, before any fixture object exists.
    static bool s_gpu;
    NimbraComputePipeline* scene_pipeline = nullptr;
    NimbraRenderTarget* output = nullptr;
    NimbraTemporalUpscaler* upscaler = nullptr;
    SceneInputs inputs;
};
bool TemporalGpu::s_gpu = false;

std::vector<std::string> textures_made(const VekGpuRecorder& rec)
{
    std::vector<std::string> out;
    // A search from the end limited to position 0 is a starts-with test. The creation order is
    // kept, and the callers compare it as well.
    for (const std::string& o : rec.objects())
        if (o.rfind("texture FSR3", 0) == 0) out.push_back(o);
    return out;
}

TEST_F(TemporalGpu, CreateMakesTheSharedTexturesAndRetainedOnlyWhenAsked)
{
    {
        // The inner scope ends this recorder before the second create(), so the two lists do not
        // mix.
        VekGpuRecorder rec;
        create(NIMBRA_TEMPORAL_PERFORMANCE);
        // Without retention there are two textures and no retained one. Both have the render size,
        // 64 x 48, not the display size.
        const std::vector<std::string> expected = {"texture FSR3 shared dilated depth 64x48 f12 s1",
                                                   "texture FSR3 scratch dilated motion vectors 64x48 f14 s1"};
        EXPECT_EQ(textures_made(rec), expected);
    }
    // An 8-bit output does not use the history directly as the result; the RGBA16F context further
    // down does.
    EXPECT_EQ(NimbraTemporalUpscaler_UsesDirectHistory(upscaler), 0);
    NimbraTemporalProfileInfo info = {};
    ASSERT_EQ(NimbraTemporalUpscaler_GetProfileInfo(upscaler, &info), 1);
    EXPECT_EQ(info.manifest_schema, 1);
    EXPECT_STREQ(info.profile_name, "vek_temporal_fp32");
    EXPECT_STREQ(info.fallback_reason, "");
    EXPECT_EQ(info.profile_attempts, 1);
    EXPECT_EQ(info.uses_direct_history, 0);
    EXPECT_STREQ(info.render_driver, Nimbra_RenderDriverName());
    NimbraTemporalUpscaler_Destroy(upscaler);
    // Cleared so that TearDown cannot destroy it a second time if the next create() fails early.
    upscaler = nullptr;
    destroy_inputs(&inputs);

    VekGpuRecorder rec;
    create(NIMBRA_TEMPORAL_QUALITY, NIMBRA_TEXTURE_FORMAT_RGBA16F, 1);
    // Quality mode renders 128 / 1.5 = 85.3, cut to 85, by 96 / 1.5 = 64.
    const std::vector<std::string> expected = {"texture FSR3 shared dilated depth 85x64 f12 s1",
                                               "texture FSR3 scratch dilated motion vectors 85x64 f14 s1",
                                               "texture FSR3 retained dilated motion vectors 85x64 f14 s1"};
    EXPECT_EQ(textures_made(rec), expected);
    EXPECT_EQ(NimbraTemporalUpscaler_UsesDirectHistory(upscaler), 1);
    // Nothing dispatched yet: no dilated outputs, no retained vectors.
    EXPECT_EQ(NimbraTemporalUpscaler_DilatedDepth(upscaler), nullptr);
    EXPECT_EQ(NimbraTemporalUpscaler_DilatedMotionVectors(upscaler), nullptr);
    EXPECT_EQ(NimbraTemporalUpscaler_RetainedDilatedMotionVectors(upscaler), nullptr);
}

// Each check refuses its wrong input with its text before any GPU work; the
// dilated getters are null afterwards and asked-for retained vectors turn invalid.
TEST_F(TemporalGpu, DispatchChecksRefuseInOrderBeforeAnyGpuWork)
{
    create(NIMBRA_TEMPORAL_PERFORMANCE, NIMBRA_TEXTURE_FORMAT_RGBA8, 1);
    // Each spare target is wrong in one respect only: this one has the right size and usages but
    // two 16-bit channels. It passes the size and usage checks and reaches the format check.
    NimbraRenderTarget* rg16_depth = input_target(64, 48, NIMBRA_TEXTURE_FORMAT_RG16F, "test.rg16");
    // One column short, with the depth's correct format and usages, so only a size check can
    // refuse it.
    NimbraRenderTarget* small = input_target(63, 48, NIMBRA_TEXTURE_FORMAT_R32F, "test.small");
    // Full size, but made without the compute usages.
    NimbraRenderTarget* plain = NimbraSceneInternal_CreateColorRt(64, 48, NIMBRA_TEXTURE_FORMAT_RGBA16F, "test.plain");
    NimbraRenderTarget* small_output = input_target(127, 96, NIMBRA_TEXTURE_FORMAT_RGBA8, "test.small_output");
    NimbraRenderTarget* plain_output =
        NimbraSceneInternal_CreateColorRt(kDisplayW, kDisplayH, NIMBRA_TEXTURE_FORMAT_RGBA8, "test.plain_output");
    struct Case {
        const char* name;
        std::function<void(NimbraTemporalUpscalerDispatch&)> spoil;
        const char* error;
    };
    // The texts are compared exactly, both in LastError and, behind the prefix "fsr3: ", in the
    // log.
    const char* missing = "missing command buffer or required FSR input";
    const char* dims = "FSR dispatch dimensions exceed the configured context";
    const char* cover = "FSR resource dimensions do not cover the dispatch dimensions";
    const char* usage = "FSR resources were not created with the required compute usages";
    const char* timing = "invalid FSR timing, exposure, or camera values";
    // The limits are stepped over by one: the context was made for 64 x 48 and 128 x 96, so 65 and
    // 97 must fail. The last two rows spoil two fields at once and thereby pin the order of the
    // checks: missing inputs, then the depth format, then timing.
    const std::vector<Case> cases = {
        {"no command buffer", [](auto& in) { in.command_buffer = nullptr; }, missing},
        {"no colour", [](auto& in) { in.color = nullptr; }, missing},
        {"no depth", [](auto& in) { in.depth = nullptr; }, missing},
        {"no motion", [](auto& in) { in.motion_vectors = nullptr; }, missing},
        {"no output", [](auto& in) { in.output = nullptr; }, missing},
        {"zero render width", [](auto& in) { in.render_width = 0; }, dims},
        {"zero display height", [](auto& in) { in.display_height = 0; }, dims},
        {"render wider than created", [](auto& in) { in.render_width = 65; }, dims},
        {"display taller than created", [](auto& in) { in.display_height = 97; }, dims},
        {"depth narrower than render", [&](auto& in) { in.depth = Nimbra_RenderTargetGetTexture(small); }, cover},
        {"output narrower than display",
         [&](auto& in) { in.output = Nimbra_RenderTargetGetTexture(small_output); }, cover},
        {"colour without compute read", [&](auto& in) { in.color = Nimbra_RenderTargetGetTexture(plain); }, usage},
        {"output without compute write",
         [&](auto& in) { in.output = Nimbra_RenderTargetGetTexture(plain_output); }, usage},
        {"RG16F depth", [&](auto& in) { in.depth = Nimbra_RenderTargetGetTexture(rg16_depth); },
         "FSR depth input must be an R32_FLOAT color texture"},
        {"reactive mask too small", [&](auto& in) { in.reactive_mask = Nimbra_RenderTargetGetTexture(small); },
         "invalid FSR reactive mask"},
        {"transparency mask without compute read",
         [&](auto& in) { in.transparency_mask = Nimbra_RenderTargetGetTexture(plain); },
         "invalid FSR transparency/composition mask"},
        {"zero frame time", [](auto& in) { in.frame_time_ms = 0.0f; }, timing},
        {"negative pre-exposure", [](auto& in) { in.pre_exposure = -1.0f; }, timing},
        {"zero near", [](auto& in) { in.camera_near = 0.0f; }, timing},
        {"NaN field of view", [](auto& in) { in.camera_fov_y = NAN; }, timing},
        // Order: a missing input is reported before a wrong depth format.
        {"missing and wrong depth",
         [&](auto& in) {
             // Two mistakes at once; only the earlier check may report.
             in.output = nullptr;
             in.depth = Nimbra_RenderTargetGetTexture(rg16_depth);
         },
         missing},
        {"wrong depth and bad timing",
         [&](auto& in) {
             in.frame_time_ms = 0.0f;
             in.depth = Nimbra_RenderTargetGetTexture(rg16_depth);
         },
         "FSR depth input must be an R32_FLOAT color texture"},
    };
    for (const Case& c : cases) {
        // A good retained dispatch first, so the failure's effects show.
        upscale(0, Frame{});
        // The good dispatch and the bad one go on the same command buffer, so a refusal must not
        // disturb work already recorded there.
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        NimbraTemporalUpscalerDispatch good = dispatch_input(cmd);
        // Makes the retained vectors valid. Without this the null check after the failure would
        // pass even if a refusal kept them.
        good.use_retained_motion = 1;
        ASSERT_EQ(NimbraTemporalUpscaler_Dispatch(upscaler, &good), 1) << c.name;
        ASSERT_NE(NimbraTemporalUpscaler_RetainedDilatedMotionVectors(upscaler), nullptr);
        NimbraTemporalUpscalerDispatch bad = good;
        c.spoil(bad);
        // Starts after the good dispatch, so its command list holds only what the bad one
        // recorded, which has to be nothing.
        VekGpuRecorder rec;
        VekTestLogCapture log;
        EXPECT_EQ(NimbraTemporalUpscaler_Dispatch(upscaler, &bad), 0) << c.name;
        EXPECT_STREQ(NimbraTemporalUpscaler_LastError(upscaler), c.error) << c.name;
        EXPECT_TRUE(log.contains(std::string("fsr3: ") + c.error)) << c.name;
        EXPECT_TRUE(rec.commands().empty()) << c.name;
        EXPECT_EQ(NimbraTemporalUpscaler_DilatedDepth(upscaler), nullptr) << c.name;
        EXPECT_EQ(NimbraTemporalUpscaler_DilatedMotionVectors(upscaler), nullptr) << c.name;
        EXPECT_EQ(NimbraTemporalUpscaler_RetainedDilatedMotionVectors(upscaler), nullptr) << c.name;
        // Still submitted, because it carries the good dispatch's work.
        EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
    }
    Nimbra_DestroyRenderTarget(rg16_depth);
    Nimbra_DestroyRenderTarget(small);
    Nimbra_DestroyRenderTarget(plain);
    Nimbra_DestroyRenderTarget(small_output);
    Nimbra_DestroyRenderTarget(plain_output);
}

TEST_F(TemporalGpu, RetainedMotionWithoutRetentionIsRefused)
{
    create(NIMBRA_TEMPORAL_PERFORMANCE);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    NimbraTemporalUpscalerDispatch in = dispatch_input(cmd);
    in.use_retained_motion = 1;
    in.frame_time_ms = 0.0f; // checked later: the retained check comes first
    EXPECT_EQ(NimbraTemporalUpscaler_Dispatch(upscaler, &in), 0);
    EXPECT_STREQ(NimbraTemporalUpscaler_LastError(upscaler), "retained FSR motion was not enabled for this context");
    EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
}

TEST_F(TemporalGpu, RetainedVectorsFollowTheDispatchResetAndInvalidate)
{
    create(NIMBRA_TEMPORAL_PERFORMANCE, NIMBRA_TEXTURE_FORMAT_RGBA8, 1);
    auto run = [&](int32_t retained, int32_t reset) {
        // The inputs are never drawn here: this test looks only at which textures the getters
        // return, not at pixels.
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        NimbraTemporalUpscalerDispatch in = dispatch_input(cmd);
        in.use_retained_motion = retained;
        in.reset_history = reset;
        const int ok = NimbraTemporalUpscaler_Dispatch(upscaler, &in);
        EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
        return ok;
    };
    NimbraTexture* retained = nullptr;
    ASSERT_EQ(run(1, 0), 1);
    retained = NimbraTemporalUpscaler_RetainedDilatedMotionVectors(upscaler);
    ASSERT_NE(retained, nullptr);
    // A retained dispatch writes its dilated motion straight into the retained texture, so both
    // getters name the same one.
    EXPECT_EQ(NimbraTemporalUpscaler_DilatedMotionVectors(upscaler), retained);
    EXPECT_NE(NimbraTemporalUpscaler_DilatedDepth(upscaler), nullptr);
    // A dispatch into the scratch vectors leaves the retained ones valid.
    ASSERT_EQ(run(0, 0), 1);
    EXPECT_EQ(NimbraTemporalUpscaler_RetainedDilatedMotionVectors(upscaler), retained);
    EXPECT_NE(NimbraTemporalUpscaler_DilatedMotionVectors(upscaler), retained);
    // A reset without retention drops them.
    ASSERT_EQ(run(0, 1), 1);
    EXPECT_EQ(NimbraTemporalUpscaler_RetainedDilatedMotionVectors(upscaler), nullptr);
    // A retained reset dispatch makes them valid again; invalidation drops them.
    ASSERT_EQ(run(1, 1), 1);
    // The pointer is the old one: dropping the vectors marks them invalid but keeps the texture,
    // and a later retained dispatch reuses it.
    EXPECT_EQ(NimbraTemporalUpscaler_RetainedDilatedMotionVectors(upscaler), retained);
    NimbraTemporalUpscaler_InvalidateRetainedMotionVectors(upscaler);
    EXPECT_EQ(NimbraTemporalUpscaler_RetainedDilatedMotionVectors(upscaler), nullptr);
}

// The dilated depth is the nearest (largest) depth of each 3 x 3 neighbourhood and
// the dilated motion that pixel's motion times the scale, in texture units.
TEST_F(TemporalGpu, DilatePassTakesTheNearestNeighbourAndItsMotion)
{
    create(NIMBRA_TEMPORAL_PERFORMANCE);
    Frame f;
    // The camera and the disc move by different amounts and directions, so taking the wrong
    // surface, axis or sign shows up in the values below.
    f.camera_motion[0] = 0.25f; // current minus previous, texture units
    f.disc_motion[0] = -0.125f;
    f.disc_motion[1] = 0.0625f;
    upscale(0, f);
    // Copy the dilated textures into readable float targets with the test scene's
    // pipeline is not possible; read them through a compute copy instead.
    NimbraTexture* depth = NimbraTemporalUpscaler_DilatedDepth(upscaler);
    NimbraTexture* motion = NimbraTemporalUpscaler_DilatedMotionVectors(upscaler);
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(motion, nullptr);
    const Picture p = read_depth_and_motion(depth, motion, 64, 48);
    // The disc (radius 22 scene units = 11 render pixels) is centred at render pixel
    // (32, 24); on row 24 its first pixel is the first whose jittered centre is inside.
    float jx = 0.0f, jy = 0.0f;
    ASSERT_TRUE(NimbraTemporal_GetJitter(0, 64, kDisplayW, &jx, &jy));
    int inside = -1;
    for (int x = 0; x < 32 && inside < 0; ++x) {
        // The same inside test worked out by hand, at two output pixels per render pixel. With
        // jitter (0, -1/6), x = 21 gives dx = -21 and dy = 1.33, a squared distance of 442.8 below
        // 484. x = 20 gives dx = -23, already outside. So inside is 21 and the dilated edge should
        // be 20.
        const float dx = (x + 0.5f - jx) * 2.0f - 64.0f, dy = (24 + 0.5f - jy) * 2.0f - 48.0f;
        if (dx * dx + dy * dy < 22.0f * 22.0f) inside = x;
    }
    // The threshold 0.4 separates the disc's depth 0.5 from the background's 0.1.
    int edge = -1;
    for (int x = 0; x < 32 && edge < 0; ++x)
        if (p.at(x, 24, 0) > 0.4f) edge = x;
    // Keeps edge - 1 inside the picture and catches a disc that was never found.
    ASSERT_GT(inside, 2);
    EXPECT_EQ(edge, inside - 1);
    // Dilation moves the disc's depth and motion one pixel outwards.
    EXPECT_FLOAT_EQ(p.at(edge, 24, 0), 0.5f);
    EXPECT_NEAR(p.at(edge - 1, 24, 0), 0.1f, 1e-3f); // a half float
    EXPECT_NEAR(p.at(edge, 24, 1), 0.125f, 1e-3f); // -0.125 times the scale -1
    EXPECT_NEAR(p.at(edge, 24, 2), -0.0625f, 1e-3f);
    EXPECT_NEAR(p.at(edge - 1, 24, 1), -0.25f, 1e-3f);
    EXPECT_NEAR(p.at(edge - 1, 24, 2), 0.0f, 1e-3f);
}

// The dilated depth and motion of every render pixel, also along the edges of a
// render size that is odd: the largest depth of the pixel's 3 x 3 neighbourhood (the
// edges repeated) and the motion of that neighbour, scaled to texture units.
TEST_F(TemporalGpu, DilatePassCoversEveryRenderPixel)
{
    // Performance gives 64 x 48 and quality 85 x 64, which supplies the odd width.
    for (uint32_t mode : {NIMBRA_TEMPORAL_PERFORMANCE, NIMBRA_TEMPORAL_QUALITY}) {
        create(mode);
        Frame f;
        f.camera_motion[0] = 0.25f;
        f.disc_motion[0] = -0.125f;
        f.disc_motion[1] = 0.0625f;
        f.disc_centre[0] = 61.0f; // off the middle, so the disc's edges fall on odd and even pixels
        f.disc_centre[1] = 45.0f;
        upscale(0, f, 1);
        const int32_t w = inputs.width, h = inputs.height;
        // The inputs go through the same half-float copy as the results, so both sides are rounded
        // alike and the depths can be compared for equality.
        const Picture in = read_depth_and_motion(Nimbra_RenderTargetGetTexture(inputs.depth),
                                                 Nimbra_RenderTargetGetTexture(inputs.motion), w, h);
        const Picture out = read_depth_and_motion(NimbraTemporalUpscaler_DilatedDepth(upscaler),
                                                  NimbraTemporalUpscaler_DilatedMotionVectors(upscaler), w, h);
        int disc = 0;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                // Starts from the pixel itself, and a neighbour replaces it only if strictly
                // nearer, so equal depths keep the earlier choice.
                int bx = x, by = y;
                for (int i = 0; i < 9; ++i) {
                    // i counts through the neighbourhood row by row: i = 0 is offset (-1, -1), i =
                    // 5 is (1, 0). Clamping repeats the border pixels, so a corner pixel sees only
                    // four different ones.
                    const int qx = std::clamp(x + i % 3 - 1, 0, w - 1), qy = std::clamp(y + i / 3 - 1, 0, h - 1);
                    if (in.at(qx, qy, 0) > in.at(bx, by, 0)) bx = qx, by = qy;
                }
                disc += in.at(x, y, 0) > 0.4f ? 1 : 0;
                ASSERT_EQ(out.at(x, y, 0), in.at(bx, by, 0)) << mode << ": " << x << "," << y;
                // The minus sign is the dispatch's motion scale divided by the render size, -1 on
                // both axes.
                ASSERT_NEAR(out.at(x, y, 1), -in.at(bx, by, 1), 1e-3f) << mode << ": " << x << "," << y;
                ASSERT_NEAR(out.at(x, y, 2), -in.at(bx, by, 2), 1e-3f) << mode << ": " << x << "," << y;
            }
        }
        // Guards against an empty scene, in which a flat depth would satisfy the checks above
        // without testing dilation. In performance mode the disc covers roughly 380 render pixels.
        EXPECT_GT(disc, 100) << mode;
        NimbraTemporalUpscaler_Destroy(upscaler);
        upscaler = nullptr;
        destroy_inputs(&inputs);
    }
}

// Every mode's render size is upscaled to the whole output: each output pixel is
// written (the output starts magenta, which the scene does not contain), and the
// dilated textures have the render size.
TEST_F(TemporalGpu, EachModeFillsTheWholeOutput)
{
    // Balanced mode divides by 1.7: 128 / 1.7 = 75.3 and 96 / 1.7 = 56.5, both cut down.
    const struct {
        uint32_t mode;
        int32_t render_w, render_h;
    } cases[] = {{NIMBRA_TEMPORAL_NATIVE_AA, 128, 96},
                 {NIMBRA_TEMPORAL_QUALITY, 85, 64},
                 {NIMBRA_TEMPORAL_BALANCED, 75, 56},
                 {NIMBRA_TEMPORAL_PERFORMANCE, 64, 48}};
    for (const auto& c : cases) {
        create(c.mode);
        EXPECT_EQ(inputs.width, c.render_w) << c.mode;
        EXPECT_EQ(inputs.height, c.render_h) << c.mode;
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        NimbraRenderPassDesc pd = {};
        pd.color_target = output;
        pd.clear_color = 1;
        // Green stays 0 from the initialiser, which makes the clear colour magenta.
        pd.clear_value[0] = pd.clear_value[2] = pd.clear_value[3] = 1.0f;
        pd.command_buffer = cmd;
        // The pass draws nothing; beginning it with the clear flag is what fills the target.
        Nimbra_EndRenderPass(Nimbra_BeginRenderPass(&pd));
        // Finished before upscale() records its own command buffer, so the clear cannot land on
        // top of the result.
        ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
        const Picture p = upscale(0, Frame{}, 1);
        // Exact comparison works because 8-bit channels of 255 and 0 read back as exactly 1 and 0.
        // One magenta pixel is enough to fail.
        int magenta = 0;
        for (int32_t y = 0; y < p.height; ++y)
            for (int32_t x = 0; x < p.width; ++x)
                magenta += p.at(x, y, 0) == 1.0f && p.at(x, y, 1) == 0.0f && p.at(x, y, 2) == 1.0f ? 1 : 0;
        EXPECT_EQ(magenta, 0) << c.mode;
        NimbraTexture* depth = NimbraTemporalUpscaler_DilatedDepth(upscaler);
        EXPECT_EQ(Nimbra_TextureGetWidth(depth), c.render_w);
        EXPECT_EQ(Nimbra_TextureGetHeight(depth), c.render_h);
        NimbraTemporalUpscaler_Destroy(upscaler);
        upscaler = nullptr;
        destroy_inputs(&inputs);
    }
}

// The general and the 2 x 2 pass each write the debug view or the result, as asked:
// red where the history restarted (everywhere after a reset, nowhere on the next
// still frame), green for its weight, no blue when nothing moves. The history
// underneath is the same either way: a frame after two debug frames equals the same
// frame after two plain ones.
TEST_F(TemporalGpu, DebugViewOrResultFromEachPass)
{
    // Performance mode, exactly twice the render size, takes the 2 x 2 pass; quality takes the
    // general one.
    for (uint32_t mode : {NIMBRA_TEMPORAL_PERFORMANCE, NIMBRA_TEMPORAL_QUALITY}) {
        const Frame f;
        Picture plain[3];
        create(mode);
        // The reference run: three ordinary frames, the first with a reset.
        for (uint64_t i = 0; i < 3; ++i) plain[i] = upscale(i, f, i == 0 ? 1 : 0);
        NimbraTemporalUpscaler_Destroy(upscaler);
        destroy_inputs(&inputs);

        // A new upscaler repeats the same indices and frames, so the only difference between the
        // runs is the debug flag on the first two.
        create(mode);
        const Picture restarted = upscale(0, f, 1, 1);
        const Picture kept = upscale(1, f, 0, 1);
        const Picture after = upscale(2, f);
        for (int32_t y = 0; y < kDisplayH; ++y) {
            for (int32_t x = 0; x < kDisplayW; ++x) {
                ASSERT_EQ(restarted.at(x, y, 0), 1.0f) << mode << ": " << x << "," << y;
                ASSERT_EQ(restarted.at(x, y, 2), 0.0f) << mode << ": " << x << "," << y;
                ASSERT_EQ(kept.at(x, y, 0), 0.0f) << mode << ": " << x << "," << y;
                // The history's weight must grow from the restarted frame to the next one in each
                // pixel.
                ASSERT_GT(kept.at(x, y, 1), restarted.at(x, y, 1)) << mode << ": " << x << "," << y;
            }
        }
        // Exact equality, not a tolerance: a debug frame that wrote anything else into the history
        // would show here.
        EXPECT_EQ(after.rgb, plain[2].rgb) << mode;
        // Makes sure the debug flag changed the output at all; otherwise the equality above would
        // prove nothing.
        EXPECT_NE(plain[1].rgb, kept.rgb) << mode;
        NimbraTemporalUpscaler_Destroy(upscaler);
        upscaler = nullptr;
        destroy_inputs(&inputs);
    }
}

// --- Pictures ---------------------------------------------------------------------------

// A static scene at half resolution with the scene core's jitter and zero motion
// accumulates towards the native picture.
TEST_F(TemporalGpu, StaticSceneConvergesTowardsNative)
{
    create(NIMBRA_TEMPORAL_PERFORMANCE);
    const Frame f;
    const Picture first = upscale(0, f, 1);
    Picture last;
    // At half size the jitter has 32 phases (8 * 2 * 2), so frames 0 to 31 visit each sample
    // position once.
    for (uint64_t i = 1; i < 32; ++i) last = upscale(i, f);
    const Picture reference = native(f);
    const double p1 = psnr(first, reference), p32 = psnr(last, reference);
    write_png("temporal_static_frame01", first);
    write_png("temporal_static_frame32", last);
    write_png("temporal_static_native", reference);
    std::printf("static scene against native: frame 1 %.2f dB, frame 32 %.2f dB\n", p1, p32);
    // 3 dB more means about half the mean squared error of the single first frame.
    EXPECT_GE(p32, p1 + 3.0);

    // A reset drops the history: index 32 has index 0's jitter, so the reset frame
    // repeats frame 1 exactly.
    const Picture again = upscale(32, f, 1);
    EXPECT_EQ(again.rgb, first.rgb);
    write_png("temporal_static_after_reset", again);
}

// The other modes go through the general accumulate pass (the one above serves
// exactly twice the render size only); they converge as well.
TEST_F(TemporalGpu, OtherModesConvergeTowardsNative)
{
    for (uint32_t mode : {NIMBRA_TEMPORAL_NATIVE_AA, NIMBRA_TEMPORAL_QUALITY, NIMBRA_TEMPORAL_BALANCED}) {
        create(mode);
        const Frame f;
        const Picture first = upscale(0, f, 1);
        Picture last;
        // 32 frames run past the whole jitter sequence in these modes too: 8 phases at equal size,
        // 19 for 85 of 128 and 24 for 75 of 128.
        for (uint64_t i = 1; i < 32; ++i) last = upscale(i, f);
        const Picture reference = native(f);
        const double p1 = psnr(first, reference), p32 = psnr(last, reference);
        std::printf("mode %u against native: frame 1 %.2f dB, frame 32 %.2f dB\n", mode, p1, p32);
        EXPECT_GE(p32, p1 + 3.0) << mode;
        NimbraTemporalUpscaler_Destroy(upscaler);
        upscaler = nullptr;
        destroy_inputs(&inputs);
    }
}

// The converged PSNR of a camera pan by (2, 1) output pixels per frame (or none),
// with the true motion vectors or zero ones, against the native picture of the last
// frame. Every variant ends on the same view.
double pan_psnr(TemporalGpu* t, float speed, bool with_motion, const std::string& png)
{
    Frame f;
    Picture last;
    for (int i = 0; i < 32; ++i) {
        // The pan counts up to zero: with speed 1 it runs from (-62, -31) to (0, 0). Ending at
        // zero is what gives the variants the same last view.
        f.pan[0] = 2.0f * speed * (float)(i - 31);
        f.pan[1] = 1.0f * speed * (float)(i - 31);
        // As the pan grows, content moves left and up, so current minus previous is negative: -2 /
        // 128 = -0.0156 in texture units.
        f.camera_motion[0] = with_motion ? -2.0f * speed / kDisplayW : 0.0f;
        f.camera_motion[1] = with_motion ? -1.0f * speed / kDisplayH : 0.0f;
        // The disc is part of the world: it pans along.
        f.disc_centre[0] = 84.0f - f.pan[0];
        f.disc_centre[1] = 56.0f - f.pan[1];
        f.disc_motion[0] = f.camera_motion[0];
        f.disc_motion[1] = f.camera_motion[1];
        // The reset on the first frame lets several runs share one upscaler without the earlier
        // run's history leaking in.
        last = t->upscale((uint64_t)i, f, i == 0 ? 1 : 0);
    }
    write_png(png, last);
    // Content enters on the right and at the bottom; compare what was on screen for
    // the last 16 frames (the history's weight cap), the converged part.
    return psnr(last, t->native(f), kDisplayW - 32, kDisplayH - 16);
}

TEST_F(TemporalGpu, PanIsReprojectedByTheMotionVectors)
{
    create(NIMBRA_TEMPORAL_PERFORMANCE);
    const double p_static = pan_psnr(this, 0.0f, true, "temporal_pan_static");
    const double p_moving = pan_psnr(this, 1.0f, true, "temporal_pan_with_motion");
    const double p_zeroed = pan_psnr(this, 1.0f, false, "temporal_pan_zero_motion");
    std::printf("converged against native: static %.2f dB, pan %.2f dB, pan without motion %.2f dB\n", p_static,
                p_moving, p_zeroed);
    // Reprojection resamples the history, so a loss of up to 2 dB against the still scene is
    // accepted.
    EXPECT_GE(p_moving, p_static - 2.0);
    // The same pan with zero vectors must be at least 1 dB worse, which shows that the vectors are
    // really used.
    EXPECT_LE(p_zeroed, p_moving - 1.0);
}

// The debug view shows dropped history in red: a disc moving right over a still
// background uncovers a strip behind it, which must restart; the far background
// and the disc's inside keep their history. A reset frame drops it everywhere.
TEST_F(TemporalGpu, DisocclusionAndResetDropTheHistory)
{
    create(NIMBRA_TEMPORAL_PERFORMANCE);
    Frame f;
    const float speed = 4.0f;
    for (uint64_t i = 0; i < 12; ++i) {
        // The disc's centre goes from x = 40 to 84 in steps of 4 pixels.
        f.disc_centre[0] = 40.0f + speed * (float)i;
        // 4 / 128 = 0.03125 in texture units. The first frame has no predecessor, so its motion is
        // zero.
        f.disc_motion[0] = i == 0 ? 0.0f : speed / kDisplayW;
        const bool last = i == 11;
        // Only the last frame asks for the debug view; by then the still parts have built up
        // history.
        const Picture p = upscale(i, f, i == 0 ? 1 : 0, last ? 1 : 0);
        if (!last) continue;
        write_png("temporal_disocclusion_debug", p);
        const int c = (int)f.disc_centre[0];
        int uncovered = 0;
        // With c = 84 and radius 22 this strip is x = 58 to 61, which the disc covered one frame
        // earlier.
        for (int x = c - 22 - (int)speed; x < c - 22; ++x) uncovered += p.at(x, 48, 0) > 0.5f ? 1 : 0;
        // Two of the four pixels suffice, because the inputs have half resolution and dilation
        // widens the disc's edge.
        EXPECT_GE(uncovered, 2) << "pixels behind the disc that restarted";
        // The three ranges, 2 to 51, 70 to 97 and 116 to 123, stay several pixels clear of the
        // disc's edge, where dilation and filtering leave the answer open.
        for (int x = 2; x < c - 32; ++x) EXPECT_LT(p.at(x, 48, 0), 0.5f) << "background x " << x;
        for (int x = c - 14; x < c + 14; ++x) EXPECT_LT(p.at(x, 48, 0), 0.5f) << "disc x " << x;
        for (int x = c + 32; x < kDisplayW - 4; ++x) EXPECT_LT(p.at(x, 48, 0), 0.5f) << "background x " << x;
    }
    // The scene is the one just shown, so a dropped history can only come from the reset flag.
    const Picture reset = upscale(12, f, 1, 1);
    for (int y = 0; y < kDisplayH; y += 7)
        for (int x = 0; x < kDisplayW; x += 5) EXPECT_GT(reset.at(x, y, 0), 0.5f) << x << "," << y;
}

// Content entering the screen has no history: with a pan of (2, 1) output pixels per
// frame the last two columns and the last row restart, the rest keeps its history.
TEST_F(TemporalGpu, OffScreenReprojectionDropsTheHistory)
{
    create(NIMBRA_TEMPORAL_PERFORMANCE);
    Frame f;
    Picture p;
    for (int i = 0; i < 4; ++i) {
        f.pan[0] = 2.0f * (float)i;
        f.pan[1] = 1.0f * (float)i;
        // The background and the disc get the same motion, since the disc moves with the world.
        f.camera_motion[0] = f.disc_motion[0] = -2.0f / kDisplayW;
        f.camera_motion[1] = f.disc_motion[1] = -1.0f / kDisplayH;
        f.disc_centre[0] = 64.0f - f.pan[0];
        f.disc_centre[1] = 48.0f - f.pan[1];
        // Three frames build up history before the fourth shows the debug view.
        p = upscale((uint64_t)i, f, i == 0 ? 1 : 0, i == 3 ? 1 : 0);
    }
    write_png("temporal_pan_debug", p);
    // A pixel's previous position lies 2 to the right and 1 down. Column 126 came from 128, off
    // the screen, while column 125 came from 127, still on it. The last row is left out because it
    // restarts as a whole.
    for (int y = 0; y < kDisplayH - 1; ++y) {
        EXPECT_GT(p.at(kDisplayW - 1, y, 0), 0.5f) << y;
        EXPECT_GT(p.at(kDisplayW - 2, y, 0), 0.5f) << y;
        EXPECT_LT(p.at(kDisplayW - 3, y, 0), 0.5f) << y;
    }
    // The same check for rows: row 95 came from 96 and restarts, row 94 came from 95 and does not.
    // The last two columns restart anyway and are skipped.
    for (int x = 0; x < kDisplayW - 2; ++x) {
        EXPECT_GT(p.at(x, kDisplayH - 1, 0), 0.5f) << x;
        EXPECT_LT(p.at(x, kDisplayH - 2, 0), 0.5f) << x;
    }
}

// The reconstructed previous depth is zero at the start of every frame, also after
// a frame at a smaller render size, which clears only its own part of it: the disc
// of a full-size frame must leave no nearer depth behind for a later full-size frame,
// where a still background now shows (the debug view's red marks dropped history).
TEST_F(TemporalGpu, ReconstructedDepthStartsClearAfterASmallerFrame)
{
    create(NIMBRA_TEMPORAL_PERFORMANCE);
    Frame f;
    f.disc_centre[1] = 72.0f; // the lower half, render rows 25 to 47
    upscale(0, f, 1);
    // Moves the disc to the top, so the lower half shows only background from here on.
    f.disc_centre[1] = 20.0f;
    // Recorded by hand, because upscale() dispatches the full render size and this frame needs a
    // smaller one.
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    ASSERT_TRUE(draw_scene(cmd, scene_pipeline, inputs, f));
    NimbraTemporalUpscalerDispatch in = dispatch_input(cmd);
    // 24 of the 48 rows. The disc's old rows, 25 and below, lie outside this frame, which is where
    // a leftover would survive.
    in.render_height = (uint32_t)inputs.height / 2;
    ASSERT_EQ(NimbraTemporalUpscaler_Dispatch(upscaler, &in), 1) << NimbraTemporalUpscaler_LastError(upscaler);
    ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    // Two full-size frames follow, without a reset, since a reset would turn everything red and
    // hide the effect.
    for (uint64_t i = 2; i < 4; ++i) {
        const Picture p = upscale(i, f, 0, 1);
        // The grid spans the area the disc covered in the first frame. A leftover nearer depth
        // would make the background there look newly uncovered and mark it red.
        for (int y = 52; y < 92; y += 3)
            for (int x = 46; x < 82; x += 3) EXPECT_LT(p.at(x, y, 0), 0.5f) << i << ": " << x << "," << y;
    }
}

// Sharpening goes through its own pass and keeps within the neighbours' range; with
// sharpness it differs from the plain output.
TEST_F(TemporalGpu, SharpeningAddsItsPass)
{
    create(NIMBRA_TEMPORAL_PERFORMANCE);
    const Frame f;
    VekGpuRecorder rec;
    const Picture plain = upscale(0, f, 1);
    EXPECT_TRUE(rec.commands_starting("compute Temporal sharpen").empty());
    // Index 32 has the same jitter as index 0 at half size, and both frames reset, so sharpening
    // is the only difference from the plain picture.
    const Picture sharp = upscale(32, f, 1, 0, 1.0f);
    EXPECT_EQ(rec.commands_starting("compute Temporal sharpen").size(), 1u);
    EXPECT_NE(plain.rgb, sharp.rgb);
}

// --- The scene's temporal steps -------------------------------------------------------

class SceneTemporal : public TemporalGpu {
protected:
    void TearDown() override
    {
        // The scene goes first, so that the validation report at the end of the base TearDown also
        // covers its release.
        NimbraScene_Destroy(scene);
        TemporalGpu::TearDown();
    }
    void make_scene(uint32_t format)
    {
        NimbraSceneDesc d = {};
        d.output_width = kDisplayW;
        d.output_height = kDisplayH;
        // The format decides the output path: R11G11B10F gets a separate target, while RGBA16F
        // lets the upscaler's own history be shown.
        d.color_format = format;
        d.temporal_mode = NIMBRA_TEMPORAL_PERFORMANCE;
        d.keep_normal = 1;
        scene = NimbraScene_Create(&d);
        ASSERT_NE(scene, nullptr);
    }
    void begin()
    {
        NimbraSceneCamera c = {};
        // The only non-zero orientation component, which makes it the identity rotation.
        c.orientation[0] = 1.0f;
        c.half_angle_x = 0.6f;
        c.half_angle_y = 0.45f;
        // Deliberately zero: the upscaler refuses a zero near plane, so the scene has to
        // substitute a small value before it dispatches.
        c.near_plane = 0.0f;
        ASSERT_EQ(NimbraScene_Begin(scene, &c), 1);
        // Give the inputs defined contents.
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        // Clears stand in for drawing a scene, so these tests need no mesh. The three targets must
        // exist already, which Begin takes care of.
        for (NimbraRenderTarget* t : {scene->color, scene->fsr_depth, scene->velocity}) {
            NimbraRenderPassDesc pd = {};
            pd.color_target = t;
            pd.clear_color = 1;
            pd.clear_value[0] = 0.25f;
            pd.command_buffer = cmd;
            pd.label = "test clear";
            NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pd);
            ASSERT_NE(pass, nullptr);
            Nimbra_EndRenderPass(pass);
        }
        ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    }
    int dispatch(int32_t retained = 0)
    {
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        // The buffer is submitted whether or not the dispatch succeeds; the caller checks the
        // returned result.
        const int ok = NimbraSceneTemporal_Dispatch(scene, cmd, retained);
        EXPECT_TRUE(VekTest_SubmitAndWait(cmd));
        return ok;
    }
    NimbraScene* scene = nullptr;
};

TEST_F(SceneTemporal, EnsureMakesTheNamedResourcesOnce)
{
    make_scene(NIMBRA_TEXTURE_FORMAT_R11G11B10F);
    VekGpuRecorder rec;
    ASSERT_EQ(NimbraSceneTemporal_Ensure(scene), 1);
    std::vector<std::string> textures;
    // Keeps the scene's own textures and leaves out those the upscaler makes for itself. The order
    // of creation is part of the expectation.
    for (const std::string& o : rec.objects())
        if (o.rfind("texture scene.", 0) == 0) textures.push_back(o);
    const std::vector<std::string> expected = {"texture scene.fsr_depth 64x48 f12 s1",
                                               "texture scene.fsr_output 128x96 f17 s1",
                                               "texture scene.velocity 64x48 f14 s1"};
    EXPECT_EQ(textures, expected);
    // The usages the upscaler checks at dispatch: read for its inputs, write for its output.
    EXPECT_TRUE(Nimbra_TextureGetUsage(&scene->fsr_depth->texture) & NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_READ);
    EXPECT_TRUE(Nimbra_TextureGetUsage(&scene->velocity->texture) & NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_READ);
    EXPECT_TRUE(Nimbra_TextureGetUsage(&scene->fsr_output->texture) & NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_WRITE);
    NimbraTemporalProfileInfo info = {};
    EXPECT_EQ(NimbraScene_GetTemporalProfileInfo(scene, &info), 1);
    EXPECT_STREQ(info.profile_name, "vek_temporal_fp32");
    // The second Ensure must find everything in place: an unchanged object count shows that
    // nothing was made again.
    const size_t made = rec.objects().size();
    EXPECT_EQ(NimbraSceneTemporal_Ensure(scene), 1);
    EXPECT_EQ(rec.objects().size(), made);
    NimbraSceneTemporal_Release(scene);
    // Release drops the upscaler, so there is no profile left to report, while the velocity target
    // stays.
    EXPECT_EQ(scene->upscaler, nullptr);
    EXPECT_EQ(NimbraScene_GetTemporalProfileInfo(scene, &info), 0);
    EXPECT_NE(scene->velocity, nullptr); // kept for the post steps
}

TEST_F(SceneTemporal, DispatchSendsTheSceneValues)
{
    make_scene(NIMBRA_TEXTURE_FORMAT_R11G11B10F);
    begin();
    VekGpuRecorder rec;
    ASSERT_EQ(dispatch(), 1);
    NimbraTemporalUpscalerDispatch sent = {};
    // Reads back the values the upscaler was given, so the scene's conversions can be checked
    // without looking at pixels.
    ASSERT_EQ(NimbraTemporalUpscaler_LastDispatch(scene->upscaler, &sent), 1);
    // The default frame time, since no settings have been applied yet.
    EXPECT_FLOAT_EQ(sent.frame_time_ms, 16.6667f);
    EXPECT_FLOAT_EQ(sent.motion_vector_scale_x, -64.0f);
    EXPECT_FLOAT_EQ(sent.motion_vector_scale_y, -48.0f);
    // Replaces the camera's near plane of 0.
    EXPECT_FLOAT_EQ(sent.camera_near, 0.001f);
    // The camera holds half angles, so the full vertical angle is 2 * 0.45.
    EXPECT_FLOAT_EQ(sent.camera_fov_y, 0.9f);
    EXPECT_FLOAT_EQ(sent.pre_exposure, 1.0f);
    EXPECT_EQ(sent.render_width, 64u);
    EXPECT_EQ(sent.display_height, 96u);
    // The first dispatch has no history to continue from, so the scene asks for a reset by itself.
    EXPECT_EQ(sent.reset_history, 1);
    EXPECT_EQ(sent.sharpening, 0);
    EXPECT_EQ(sent.color, &scene->color->texture);
    EXPECT_FLOAT_EQ(sent.jitter_x, scene->jitter_x);
    // The motion scale reaches the dilate pass as scale / render size.
    EXPECT_EQ(rec.commands_starting("compute Temporal dilate").size(), 1u);
    // After the dispatch the scene's current target is the upscaled one, at display size, and it
    // belongs to the scene rather than to the upscaler.
    EXPECT_EQ(NimbraScene_SceneRt(scene), scene->fsr_output);
    EXPECT_EQ(scene->output_is_upscaler, 0);

    NimbraSceneTemporal settings = {};
    // Set again because the whole struct is applied, and a zero mode would mean off.
    settings.mode = NIMBRA_TEMPORAL_PERFORMANCE;
    settings.frame_time_ms = 8.0f;
    NimbraScene_SetTemporal(scene, &settings);
    begin();
    ASSERT_EQ(dispatch(), 1);
    ASSERT_EQ(NimbraTemporalUpscaler_LastDispatch(scene->upscaler, &sent), 1);
    EXPECT_FLOAT_EQ(sent.frame_time_ms, 8.0f);
}

TEST_F(SceneTemporal, DirectHistoryOutputSharpeningAndRelease)
{
    make_scene(NIMBRA_TEXTURE_FORMAT_RGBA16F);
    begin();
    // Begin makes no separate output for this format, and the dispatch below does not either: the
    // picture stays in the upscaler's history.
    EXPECT_EQ(scene->fsr_output, nullptr);
    ASSERT_EQ(dispatch(), 1);
    NimbraRenderTarget* own = NimbraTemporalUpscaler_OutputTarget(scene->upscaler);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(NimbraScene_SceneRt(scene), own);
    // Tells later steps that the current picture is the upscaler's history. Writing into it would
    // feed the change into the next frame, so they first ask for a mutable output.
    EXPECT_EQ(scene->output_is_upscaler, 1);
    EXPECT_EQ(scene->fsr_output, nullptr);

    // Making the output writable copies the history into "scene.fsr_output".
    {
        VekGpuRecorder rec;
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        EXPECT_EQ(NimbraSceneTemporal_EnsureMutableOutput(scene, cmd), 1);
        ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
        EXPECT_EQ(rec.commands_starting("pass Materialize FSR internal history").size(), 1u);
        ASSERT_NE(scene->fsr_output, nullptr);
        EXPECT_EQ(NimbraScene_SceneRt(scene), scene->fsr_output);
        EXPECT_EQ(scene->output_is_upscaler, 0);
        // The copy must be exact, as the scene switches to it in the middle of a frame.
        EXPECT_EQ(read_target(own).rgb, read_target(scene->fsr_output).rgb);
        // Not the upscaler's own any more: nothing to do.
        cmd = Nimbra_AcquireCommandBuffer();
        // Forgets the copy pass, so the list shows only what the second call records.
        rec.clear();
        EXPECT_EQ(NimbraSceneTemporal_EnsureMutableOutput(scene, cmd), 1);
        EXPECT_TRUE(rec.commands().empty());
        ASSERT_TRUE(VekTest_SubmitAndWait(cmd));
    }

    // With sharpening the scene writes and uses "scene.fsr_output".
    NimbraSceneTemporal_Release(scene);
    // With the upscaler gone, its history target is no longer available and the scene falls back
    // to its own colour.
    EXPECT_EQ(NimbraScene_SceneRt(scene), scene->color);
    NimbraSceneTemporal settings = {};
    settings.mode = NIMBRA_TEMPORAL_PERFORMANCE;
    // A sharpness above zero needs a pass that writes to another target, so the history cannot
    // serve as the result any more.
    settings.sharpness = 0.5f;
    NimbraScene_SetTemporal(scene, &settings);
    begin();
    EXPECT_EQ(scene->fsr_output, nullptr);
    VekGpuRecorder rec;
    ASSERT_EQ(dispatch(), 1);
    bool made = false;
    // Only this one name matters; the upscaler made anew after the release adds other objects to
    // the list.
    for (const std::string& o : rec.objects()) made = made || o == "texture scene.fsr_output 128x96 f18 s1";
    EXPECT_TRUE(made);
    EXPECT_EQ(NimbraScene_SceneRt(scene), scene->fsr_output);
    EXPECT_EQ(scene->output_is_upscaler, 0);
    // Null confirms that direct history is off although the format would allow it.
    EXPECT_EQ(NimbraTemporalUpscaler_OutputTarget(scene->upscaler), nullptr);
    EXPECT_EQ(rec.commands_starting("compute Temporal sharpen").size(), 1u);

    // Release gives the output back to the scene colour.
    NimbraSceneTemporal_Release(scene);
    // The upscaled target is destroyed by the release, so the scene must not go on pointing at it.
    EXPECT_EQ(NimbraScene_SceneRt(scene), scene->color);
    EXPECT_EQ(scene->fsr_output, nullptr);
}

} // namespace
