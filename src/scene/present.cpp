/*
 * Draws a finished scene image to the output in one fullscreen pass that mixes in bloom, applies a
 * tint and tonemaps for SDR or HDR. The tonemap settings are one file-wide state shared by every
 * chain, while pipelines and shaders belong to a chain made by Create and freed by Destroy. Each
 * draw copies the current settings into a uniform block, derives from that block which shader path
 * applies, and prefers a pipeline specialised for that path. Specialised pipelines are built on
 * first use and kept in the chain, with the general pipeline as the fallback.
 */
#include "scene/present.h"

#include <cstdlib>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "scene/scene3d.h"

namespace {

const char* const kCategory = "nimbra.scene";

// The setters keep every field in range, so the block is filled from here without further checks.
// op: 0 ACES, 1 AGX; look: 0 base, 1 punchy; kernel: 0 one tap, 1 four taps.
struct TonemapState {
    int32_t op;
    int32_t look;
    float eotf;
    float punchy_power;
    float punchy_saturation;
    float aces_exposure;
    int32_t kernel;
};

// Initialised by position, so the values must follow the field order: AGX, punchy look, exponent
// 2.2, punchy power 1.1, punchy saturation 1.3, ACES exposure 1.6, four taps. Resetting copies
// them without the setters, so they must lie inside the setters' ranges.
const TonemapState kDefaults = {1, 1, 2.2f, 1.1f, 1.3f, 1.6f, 1};
TonemapState s_tone = kDefaults;

float clampf(float v, float lo, float hi)
{
    if (!(v >= lo)) return lo; // NaN takes the low end
    return v > hi ? hi : v;
}

const char* op_name(int32_t op) { return op == 0 ? "ACES Fitted" : "AGX (parametric)"; }
const char* look_name(int32_t look) { return look == 0 ? "base" : "punchy"; }

// constants is either null, for the general pipeline, or points at exactly two values: the tonemap
// path, then the bloom path. The caller owns the result.
NimbraGraphicsPipeline* make_pipeline(const NimbraShader* vs, const NimbraShader* fs, int32_t format,
                                      const int32_t* constants = nullptr)
{
    NimbraGraphicsPipelineDesc desc = {};
    desc.fragment_constants = constants;
    desc.fragment_constant_count = constants ? 2u : 0u;
    desc.vertex_shader = vs;
    desc.fragment_shader = fs;
    desc.primitive = 3;
    desc.color_format = (uint32_t)format;
    desc.blend.enabled = 1;
    desc.blend.src_color = 1;
    desc.blend.dst_color = 7;
    desc.blend.color_op = 0;
    desc.blend.src_alpha = 1;
    desc.blend.dst_alpha = 7;
    desc.blend.alpha_op = 0;
    desc.blend.write_mask_enabled = 1;
    desc.blend.write_mask = 0xF;
    return Nimbra_CreateGraphicsPipeline(&desc);
}

} // namespace

// Goes through the setters, so bad input is handled per field: an unknown operator or look leaves
// the old value, while an out-of-range float is clamped. The bloom kernel is not part of these
// settings and stays as it is.
void NimbraScenePresent_ApplySettings(const NimbraTonemapSettings* settings)
{
    if (!settings) return;
    NimbraScenePresent_SetTonemapOp(settings->tonemap_operator);
    NimbraScenePresent_SetAgxLook(settings->agx_look);
    NimbraScenePresent_SetEotfExponent(settings->agx_eotf_exponent);
    NimbraScenePresent_SetAgxPunchyPower(settings->agx_punchy_power);
    NimbraScenePresent_SetAgxPunchySaturation(settings->agx_punchy_saturation);
    NimbraScenePresent_SetAcesExposure(settings->aces_pre_exposure);
}

int32_t NimbraScenePresent_TonemapOp(void) { return s_tone.op; }
int32_t NimbraScenePresent_AgxLook(void) { return s_tone.look; }
float NimbraScenePresent_AgxPunchyPower(void) { return s_tone.punchy_power; }
float NimbraScenePresent_AgxPunchySaturation(void) { return s_tone.punchy_saturation; }
int32_t NimbraScenePresent_BloomKernel(void) { return s_tone.kernel; }
float NimbraScenePresent_EotfExponent(void) { return s_tone.eotf; }
float NimbraScenePresent_AcesExposure(void) { return s_tone.aces_exposure; }

// Unknown values are ignored rather than clamped. Setting the current value returns early too, so
// the log has a line only for a real change.
void NimbraScenePresent_SetTonemapOp(int32_t op)
{
    if ((op != 0 && op != 1) || op == s_tone.op) return;
    s_tone.op = op;
    Nimbra_LogInfo(kCategory, "tonemap operator: %s", op_name(op));
}

void NimbraScenePresent_SetAgxLook(int32_t look)
{
    if ((look != 0 && look != 1) || look == s_tone.look) return;
    s_tone.look = look;
    Nimbra_LogInfo(kCategory, "AgX look: %s", look_name(look));
}

void NimbraScenePresent_SetBloomKernel(int32_t kernel)
{
    if ((kernel != 0 && kernel != 1) || kernel == s_tone.kernel) return;
    s_tone.kernel = kernel;
    Nimbra_LogInfo(kCategory, "bloom kernel: %s", kernel == 0 ? "1 tap" : "4 tap");
}

void NimbraScenePresent_ToggleTonemapOp(void) { NimbraScenePresent_SetTonemapOp(s_tone.op == 0 ? 1 : 0); }

// Out-of-range values are stored at the nearest limit, without a log line: 3.0 becomes 2.0 here.
void NimbraScenePresent_SetAgxPunchyPower(float value) { s_tone.punchy_power = clampf(value, 0.5f, 2.0f); }
void NimbraScenePresent_SetAgxPunchySaturation(float value) { s_tone.punchy_saturation = clampf(value, 0.0f, 2.0f); }
void NimbraScenePresent_SetEotfExponent(float value) { s_tone.eotf = clampf(value, 1.8f, 2.6f); }
void NimbraScenePresent_SetAcesExposure(float value) { s_tone.aces_exposure = clampf(value, 1.0f, 3.0f); }

// Also restores the bloom kernel, and logs nothing.
void NimbraScenePresent_ResetSettings(void) { s_tone = kDefaults; }

NimbraScenePresentChain* NimbraScenePresentChain_Create(int32_t output_format)
{
    // Zeroed memory matters: null slots and clear failure flags mean "not built yet" to the
    // fixed-pipeline lookup, and let Destroy take a half-built chain.
    auto* c = (NimbraScenePresentChain*)std::calloc(1, sizeof(NimbraScenePresentChain));
    if (!c) return nullptr;
    c->output_format = output_format;
    c->vertex_shader = NimbraSceneInternal_CompileShader("scene_fullscreen_quad.vert", 0, 0, 0, 0);
    c->sdr_shader = NimbraSceneInternal_CompileShader("scene_tonemap.frag", 1, 2, 1, 0);
    c->hdr_shader = NimbraSceneInternal_CompileShader("scene_tonemap_hdr.frag", 1, 2, 1, 0);
    if (c->vertex_shader && c->sdr_shader) c->sdr_pipeline = make_pipeline(c->vertex_shader, c->sdr_shader, output_format);
    if (c->vertex_shader && c->hdr_shader) c->hdr_pipeline = make_pipeline(c->vertex_shader, c->hdr_shader, output_format);
    // One working pipeline is enough, since the choice falls back to whichever exists. The shaders
    // stay in the chain because fixed variants are built from them later.
    if (!c->sdr_pipeline && !c->hdr_pipeline) {
        NimbraScenePresentChain_Destroy(c);
        return nullptr;
    }
    return c;
}

void NimbraScenePresentChain_Destroy(NimbraScenePresentChain* chain)
{
    if (!chain) return;
    Nimbra_DestroyGraphicsPipeline(chain->sdr_pipeline);
    Nimbra_DestroyGraphicsPipeline(chain->hdr_pipeline);
    // Indexed by family, tonemap path and bloom path; only the variants that have been drawn with
    // are non-null.
    for (auto& family : chain->fixed)
        for (auto& op : family)
            for (NimbraGraphicsPipeline* p : op) Nimbra_DestroyGraphicsPipeline(p);
    Nimbra_DestroyShader(chain->vertex_shader);
    Nimbra_DestroyShader(chain->sdr_shader);
    Nimbra_DestroyShader(chain->hdr_shader);
    std::free(chain);
}

// Reads the settings and the HDR state at call time, so a changed setting shows from the next
// filled block. tint is null for plain white or points at four floats.
void NimbraScenePresent_FillBlock(const NimbraRenderPass* pass, NimbraTexture* bloom, float bloom_intensity,
                                  int32_t width, int32_t height, float bloom_valid_fraction, const float* tint,
                                  int32_t flag, NimbraScenePresentBlock* out)
{
    NimbraScenePresentBlock b = {};
    b.bloom_intensity = bloom ? bloom_intensity : 0.0f;
    // The kernel step is two pixels at 2160 lines and shrinks with the height, so it spans the
    // same share of the picture: at 1920x1080 the scale is 0.5 and the step is one pixel, 1/1920
    // by 1/1080. The size checks avoid dividing by zero.
    const float scale = (float)height / 2160.0f;
    b.kernel_step_u = width > 0 && height > 0 ? scale * 2.0f / (float)width : 0.0f;
    b.kernel_step_v = height > 0 ? scale * 2.0f / (float)height : 0.0f;
    b.bloom_valid_fraction = bloom_valid_fraction;
    b.one = 1.0f;
    b.tonemap_operator = (float)s_tone.op;
    float headroom = 1.0f;
    if (Nimbra_OutputHdrEnabled()) {
        headroom = Nimbra_OutputHdrHeadroom();
        // The negated test also turns a NaN headroom into 1.
        if (!(headroom >= 1.0f)) headroom = 1.0f;
    }
    b.hdr_headroom = headroom;
    b.output_rgb_scale = Nimbra_RenderPassOutputRgbScale(pass);
    for (int i = 0; i < 4; ++i) b.tint[i] = tint ? tint[i] : 1.0f;
    b.bloom_kernel = (float)s_tone.kernel;
    b.agx_eotf_exponent = s_tone.eotf;
    b.aces_pre_exposure = s_tone.aces_exposure;
    b.caller_flag = flag ? 1.0f : 0.0f;
    b.agx_look = (float)s_tone.look;
    b.agx_punchy_power = s_tone.punchy_power;
    b.agx_punchy_saturation = s_tone.punchy_saturation;
    b.zero = 0.0f;
    *out = b;
}

// Prefers the pipeline matching the output but accepts the other, so the result may not match
// hdr_output. It is null only without a chain or when neither exists.
NimbraGraphicsPipeline* NimbraScenePresent_ChoosePipeline(const NimbraScenePresentChain* chain, int hdr_output)
{
    if (!chain) return nullptr;
    if (hdr_output) return chain->hdr_pipeline ? chain->hdr_pipeline : chain->sdr_pipeline;
    return chain->sdr_pipeline ? chain->sdr_pipeline : chain->hdr_pipeline;
}

// op becomes 0 for ACES, 1 for AGX base, 2 for AGX punchy; bloom becomes 0 for none, 1 for one
// tap, 2 for four taps. The default settings with a bloom intensity of 0.5 give 2 and 2. A NaN
// intensity counts as no bloom.
void NimbraScenePresent_FixedVariant(const NimbraScenePresentBlock* block, int32_t* op, int32_t* bloom)
{
    // The same tests the shader makes of the block.
    *op = block->tonemap_operator < 0.5f ? 0 : block->agx_look > 0.5f ? 2 : 1;
    *bloom = !(block->bloom_intensity > 0.0f) ? 0 : block->bloom_kernel < 0.5f ? 1 : 2;
}

// family is 0 for the SDR shader and 1 for HDR. The chain owns the returned pipeline; null means a
// bad index, a missing shader or a failed build.
NimbraGraphicsPipeline* NimbraScenePresent_FixedPipeline(NimbraScenePresentChain* chain, int32_t family, int32_t op,
                                                         int32_t bloom)
{
    if (!chain || family < 0 || family > 1 || op < 0 || op > 2 || bloom < 0 || bloom > 2) return nullptr;
    NimbraGraphicsPipeline*& slot = chain->fixed[family][op][bloom];
    uint8_t& failed = chain->fixed_failed[family][op][bloom];
    const NimbraShader* fs = family ? chain->hdr_shader : chain->sdr_shader;
    if (!slot && !failed && chain->vertex_shader && fs) {
        const int32_t constants[2] = {op, bloom};
        slot = make_pipeline(chain->vertex_shader, fs, chain->output_format, constants);
        // Remembers the failure so that later draws don't try the same build again.
        if (!slot) failed = 1;
    }
    return slot;
}

// Draws nothing if the chain, pass, scene or sampler is missing; bloom and tint are optional.
void NimbraScenePresentChain_Draw(NimbraScenePresentChain* chain, NimbraRenderPass* pass, NimbraTexture* scene,
                                  NimbraSampler* sampler, NimbraTexture* bloom, float bloom_intensity, int32_t width,
                                  int32_t height, float bloom_valid_fraction, const float* tint, int32_t flag)
{
    if (!chain || !pass || !scene || !sampler) return;
    NimbraGraphicsPipeline* pipeline = NimbraScenePresent_ChoosePipeline(chain, Nimbra_OutputHdrEnabled());
    if (!pipeline) return;
    NimbraScenePresentBlock block;
    NimbraScenePresent_FillBlock(pass, bloom, bloom_intensity, width, height, bloom_valid_fraction, tint, flag,
                                 &block);
    // The chosen shader with this draw's path fixed, when that pipeline can be made.
    int32_t op = 0, bloom_mode = 0;
    // Needs the filled block, because the variant must match the values the shader is given.
    NimbraScenePresent_FixedVariant(&block, &op, &bloom_mode);
    // The family comes from the pipeline actually chosen, not from the HDR state: with HDR on but
    // only the SDR pipeline built, it must be 0.
    NimbraGraphicsPipeline* fixed =
        NimbraScenePresent_FixedPipeline(chain, pipeline == chain->hdr_pipeline ? 1 : 0, op, bloom_mode);
    Nimbra_BindGraphicsPipeline(pass, fixed ? fixed : pipeline);
    Nimbra_BindTextureSampler(pass, 1, 0, scene, sampler);
    // The second texture slot is bound even without bloom; the scene fills it, and the block's
    // bloom intensity is then zero.
    Nimbra_BindTextureSampler(pass, 1, 1, bloom ? bloom : scene, sampler);
    Nimbra_BindUniformData(pass, 1, 0, &block, sizeof(block));
    Nimbra_Draw(pass, 4, 0);
}
