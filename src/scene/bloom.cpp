/*
 * Builds bloom from a chain of ever smaller render targets. Create fixes the level weights from
 * the image height and allocates the targets. Apply then filters the source into level 0,
 * downsamples level by level to the last, and walks back up, blending each level into the one
 * above until level 0 holds the weighted sum that ColorRt hands out. A chain serves one image
 * size, so a resize needs a new one. The intensity is one value shared by every chain, and Apply
 * does not use it.
 */
#include "scene/bloom.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "scene/scene3d.h"

namespace {

const char* const kCategory = "nimbra.scene";

float s_intensity = 0.5f;

// The three trailing floats fill the row that scale begins, which brings the block to 32 bytes, a
// multiple of 16.
struct BrightBlock {
    float curve[2];
    float texel[2];
    float scale;
    float zero[3];
};
static_assert(sizeof(BrightBlock) == 32, "bright-pass block");

struct SampleBlock {
    float texel[2];
    float source_factor;
    float destination_factor;
};
static_assert(sizeof(SampleBlock) == 16, "sample block");

NimbraGraphicsPipeline* make_pipeline(const NimbraShader* vs, const NimbraShader* fs, bool additive)
{
    NimbraGraphicsPipelineDesc desc = {};
    desc.vertex_shader = vs;
    desc.fragment_shader = fs;
    desc.primitive = 3; // triangle strip
    desc.color_format = NIMBRA_TEXTURE_FORMAT_R11G11B10F;
    NimbraSceneInternal_BlendOpaque(&desc.blend);
    if (additive) {
        // destination = source + destination x source alpha (the destination factor)
        desc.blend.enabled = 1;
        desc.blend.src_color = 1;
        desc.blend.dst_color = 6;
        desc.blend.color_op = 0;
        // R11G11B10F stores no alpha, so the alpha factors change nothing in the target; the
        // shader's alpha output still drives the colour blend.
        desc.blend.src_alpha = 1;
        desc.blend.dst_alpha = 1;
        desc.blend.alpha_op = 0;
    }
    return Nimbra_CreateGraphicsPipeline(&desc);
}

// Also runs on a chain that Create gave up halfway, where calloc left the missing handles null.
void release(NimbraSceneBloom* c)
{
    for (int32_t i = 0; i < NIMBRA_BLOOM_MAX_LEVELS; ++i) Nimbra_DestroyRenderTarget(c->levels[i].target);
    Nimbra_DestroyGraphicsPipeline(c->brightpass_pipeline);
    Nimbra_DestroyGraphicsPipeline(c->downsample_pipeline);
    Nimbra_DestroyGraphicsPipeline(c->upsample_pipeline);
    Nimbra_DestroyShader(c->vertex_shader);
    Nimbra_DestroyShader(c->brightpass_shader);
    Nimbra_DestroyShader(c->downsample_shader);
    Nimbra_DestroyShader(c->upsample_shader);
    Nimbra_DestroySampler(c->sampler);
    std::free(c);
}

// A pass over a whole level; null when it cannot begin.
NimbraRenderPass* begin_level(NimbraCommandBuffer* cmd, const NimbraSceneBloomLevel& level, bool clear,
                              const char* label)
{
    NimbraRenderPassDesc desc = {};
    desc.color_target = level.target;
    desc.clear_color = clear ? 1 : 0;
    desc.command_buffer = cmd;
    desc.viewport = NimbraRect{0, 0, level.width, level.height};
    desc.label = label;
    return Nimbra_BeginRenderPass(&desc);
}

} // namespace

// Spreads four taps, at c, 4c, 16c and 64c with c = (height / 2160) squared, over levels where
// level e stands for 4^e. Each tap adds a total of 1, so the weights sum to 4. At height 1080 the
// taps are 0.25, 1, 4 and 16, giving weights 2, 1, 1 and a count of 3; at 2160 they are 1, 4, 16
// and 64, giving four weights of 1.
int32_t NimbraSceneBloom_ComputeWeights(int32_t height, float weights[NIMBRA_BLOOM_MAX_LEVELS])
{
    for (int32_t i = 0; i < NIMBRA_BLOOM_MAX_LEVELS; ++i) weights[i] = 0.0f;
    const float ratio = (float)height / 2160.0f;
    const float c = ratio * ratio;
    const float taps[4] = {c, 4.0f * c, 16.0f * c, 64.0f * c};
    for (float v : taps) {
        if (v <= 1.0f) {
            weights[0] += 1.0f;
        } else if (v < 4.0f) {
            const float f = (v - 1.0f) / 3.0f;
            weights[0] += 1.0f - f;
            weights[1] += f;
        } else if (v >= 16384.0f) {
            weights[7] += 1.0f;
        } else {
            float base = 4.0f;
            int32_t e = 1;
            // Finds the largest 4^e not above v. For v = 28.4 it stops at base 16 and e = 2, and f
            // = 12.4 / 48 = 0.26 puts 0.74 in level 2 and 0.26 in level 3. As v is below 16384, e
            // + 1 is at most 7.
            while (v >= base * 4.0f) {
                base *= 4.0f;
                ++e;
            }
            const float f = (v - base) / (3.0f * base);
            weights[e] += 1.0f - f;
            if (f > 0.0f) weights[e + 1] += f;
        }
    }
    int32_t count = 1;
    for (int32_t i = 0; i < NIMBRA_BLOOM_MAX_LEVELS; ++i)
        if (weights[i] > 0.0f) count = i + 1;
    return count;
}

NimbraSceneBloom* NimbraSceneBloom_Create(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) return nullptr;
    auto* c = (NimbraSceneBloom*)std::calloc(1, sizeof(NimbraSceneBloom));
    if (!c) return nullptr;
    c->width = width;
    c->height = height;
    float weights[NIMBRA_BLOOM_MAX_LEVELS];
    c->level_count = NimbraSceneBloom_ComputeWeights(height, weights);
    for (int32_t i = 0; i < NIMBRA_BLOOM_MAX_LEVELS; ++i) c->levels[i].weight = weights[i];

    c->vertex_shader = NimbraSceneInternal_CompileShader("scene_fullscreen_quad.vert", 0, 0, 0, 0);
    c->brightpass_shader = NimbraSceneInternal_CompileShader("scene_bloom_brightpass.frag", 1, 1, 1, 0);
    c->downsample_shader = NimbraSceneInternal_CompileShader("scene_bloom_downsample.frag", 1, 1, 1, 0);
    c->upsample_shader = NimbraSceneInternal_CompileShader("scene_bloom_upsample.frag", 1, 1, 1, 0);
    if (!c->vertex_shader || !c->brightpass_shader || !c->downsample_shader || !c->upsample_shader) {
        Nimbra_LogError(kCategory, "bloom shader compilation failed");
        release(c);
        return nullptr;
    }
    c->brightpass_pipeline = make_pipeline(c->vertex_shader, c->brightpass_shader, false);
    c->downsample_pipeline = make_pipeline(c->vertex_shader, c->downsample_shader, false);
    c->upsample_pipeline = make_pipeline(c->vertex_shader, c->upsample_shader, true);
    if (!c->brightpass_pipeline || !c->downsample_pipeline || !c->upsample_pipeline) {
        Nimbra_LogError(kCategory, "bloom pipeline creation failed");
        release(c);
        return nullptr;
    }
    NimbraSamplerDesc sd = {};
    sd.min_filter = 1;
    sd.mag_filter = 1;
    sd.mip_filter = 0;
    sd.min_lod = 0.0f;
    sd.max_lod = 0.0f;
    c->sampler = Nimbra_CreateSampler(&sd);
    if (!c->sampler) {
        Nimbra_LogError(kCategory, "bloom sampler creation failed");
        release(c);
        return nullptr;
    }
    for (int32_t i = 0; i < c->level_count; ++i) {
        NimbraSceneBloomLevel& level = c->levels[i];
        // Level i is the image size shifted right by i + 1, but at least one pixel: 1920 x 1080
        // gives 960 x 540, 480 x 270 and 240 x 135.
        level.width = width >> (i + 1) > 0 ? width >> (i + 1) : 1;
        level.height = height >> (i + 1) > 0 ? height >> (i + 1) : 1;
        char name[32];
        std::snprintf(name, sizeof(name), "bloom.level%d", (int)i);
        level.target =
            NimbraSceneInternal_CreateColorRt(level.width, level.height, NIMBRA_TEXTURE_FORMAT_R11G11B10F, name);
        if (!level.target) {
            Nimbra_LogError(kCategory, "bloom mip %d (%dx%d) creation failed", (int)i, (int)level.width,
                            (int)level.height);
            release(c);
            return nullptr;
        }
    }
    c->ready = 1;
    return c;
}

void NimbraSceneBloom_Destroy(NimbraSceneBloom* chain)
{
    if (chain) release(chain);
}

int NimbraSceneBloom_Apply(NimbraSceneBloom* chain, NimbraCommandBuffer* cmd, NimbraTexture* source, int32_t width,
                           int32_t height, int32_t valid_height)
{
    if (!chain || !chain->ready || !cmd || !source || width != chain->width || height != chain->height) return 0;
    // s goes into the bright pass as its scale and is divided out again: 1 / s in the first
    // downsample, weight / s in the last upsample, which keeps that blend factor at or below 1. At
    // height 1080 s is 2. At 270 there is one level of weight 4, neither loop runs and s alone
    // carries the weight.
    const float s = chain->levels[0].weight > 1.0f ? chain->levels[0].weight : 1.0f;

    Nimbra_GpuDebugPush(cmd, "Bloom");
    const NimbraSceneBloomLevel& top = chain->levels[0];
    NimbraRenderPass* pass = begin_level(cmd, top, true, "Bloom brightpass");
    if (!pass) {
        Nimbra_GpuDebugPop(cmd);
        return 0;
    }
    // Limits the bright pass to the valid rows: 800 of 1080 become 400 of the 540 in level 0. The
    // product is 64-bit so that it cannot overflow. A value of 0 or the full height leaves the
    // whole level open.
    if (valid_height > 0 && valid_height < height) {
        int32_t rows = (int32_t)((int64_t)valid_height * top.height / height);
        if (rows < 1) rows = 1;
        if (rows > top.height) rows = top.height;
        const NimbraRect scissor = {0, 0, top.width, rows};
        Nimbra_SetScissor(pass, &scissor);
    }
    Nimbra_BindGraphicsPipeline(pass, chain->brightpass_pipeline);
    Nimbra_BindTextureSampler(pass, 1, 0, source, chain->sampler);
    const BrightBlock bright = {{1.0f, 0.3f}, {1.0f / (float)width, 1.0f / (float)height}, s, {0, 0, 0}};
    Nimbra_BindUniformData(pass, 1, 0, &bright, sizeof(bright));
    Nimbra_Draw(pass, 4, 0);
    Nimbra_EndRenderPass(pass);

    char label[48];
    for (int32_t i = 1; i < chain->level_count; ++i) {
        const NimbraSceneBloomLevel& from = chain->levels[i - 1];
        std::snprintf(label, sizeof(label), "Bloom down %d->%d", (int)(i - 1), (int)i);
        pass = begin_level(cmd, chain->levels[i], true, label);
        // Earlier passes are already recorded at this point, so a return of 0 leaves level 0
        // without the finished sum. The pop keeps the debug groups balanced.
        if (!pass) {
            Nimbra_GpuDebugPop(cmd);
            return 0;
        }
        Nimbra_BindGraphicsPipeline(pass, chain->downsample_pipeline);
        Nimbra_BindTextureSampler(pass, 1, 0, Nimbra_RenderTargetGetTexture(from.target), chain->sampler);
        const SampleBlock block = {
            {1.0f / (float)from.width, 1.0f / (float)from.height}, i == 1 ? 1.0f / s : 1.0f, 0.0f};
        Nimbra_BindUniformData(pass, 1, 0, &block, sizeof(block));
        Nimbra_Draw(pass, 4, 0);
        Nimbra_EndRenderPass(pass);
    }

    for (int32_t l = chain->level_count - 1; l >= 1; --l) {
        const NimbraSceneBloomLevel& to = chain->levels[l - 1];
        std::snprintf(label, sizeof(label), "Bloom up %d->%d", (int)l, (int)(l - 1));
        // No clear here: the level still holds its downsampled image, which the blend needs as its
        // destination.
        pass = begin_level(cmd, to, false, label);
        if (!pass) {
            Nimbra_GpuDebugPop(cmd);
            return 0;
        }
        Nimbra_BindGraphicsPipeline(pass, chain->upsample_pipeline);
        Nimbra_BindTextureSampler(pass, 1, 0, Nimbra_RenderTargetGetTexture(chain->levels[l].target),
                                  chain->sampler);
        // The last level has not been weighted yet, so its weight goes in as the source factor. A
        // level above it got its weight as the destination factor one step earlier and enters with
        // 1.
        const float source_factor = l == chain->level_count - 1 ? chain->levels[l].weight : 1.0f;
        const float destination_factor = l == 1 ? chain->levels[0].weight / s : chain->levels[l - 1].weight;
        const SampleBlock block = {
            {1.0f / (float)to.width, 1.0f / (float)to.height}, source_factor, destination_factor};
        Nimbra_BindUniformData(pass, 1, 0, &block, sizeof(block));
        Nimbra_Draw(pass, 4, 0);
        Nimbra_EndRenderPass(pass);
    }
    Nimbra_GpuDebugPop(cmd);
    return 1;
}

NimbraRenderTarget* NimbraSceneBloom_ColorRt(NimbraSceneBloom* chain)
{
    return chain && chain->ready ? chain->levels[0].target : nullptr;
}

float NimbraSceneBloom_Intensity(void) { return s_intensity; }

// Negative values and NaN both fail the comparison and become 0.
void NimbraSceneBloom_SetIntensity(float value) { s_intensity = value > 0.0f ? value : 0.0f; }
