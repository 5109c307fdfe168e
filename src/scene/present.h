// Tonemapping and the present chain: the process-wide tonemap values (set once from
// the scene settings) and the chain that draws the scene colour plus bloom,
// tonemapped with ACES Fitted or AgX and encoded for SDR or HDR output, as one
// full-screen strip into the caller's output pass. Main thread only.
#pragma once

#include <cstdint>

#include "scene/scene_settings.h"

struct NimbraRenderPass;
struct NimbraTexture;
struct NimbraSampler;
struct NimbraShader;
struct NimbraGraphicsPipeline;

// --- Process-wide tonemap values -------------------------------------------------------

// Stores the operator and look when they are 0 or 1 (logging a change) and the four
// numbers clamped into their ranges; null is ignored.
void NimbraScenePresent_ApplySettings(const NimbraTonemapSettings* settings);
int32_t NimbraScenePresent_TonemapOp(void);       // 0 ACES Fitted, 1 AgX (default)
int32_t NimbraScenePresent_AgxLook(void);         // 0 base, 1 punchy (default)
float NimbraScenePresent_AgxPunchyPower(void);    // 0.5..2, default 1.1
float NimbraScenePresent_AgxPunchySaturation(void); // 0..2, default 1.3
int32_t NimbraScenePresent_BloomKernel(void);     // 0 "1 tap", 1 "4 tap" (default)
float NimbraScenePresent_EotfExponent(void);      // 1.8..2.6, default 2.2
float NimbraScenePresent_AcesExposure(void);      // 1..3, default 1.6
// 0 or 1; other and unchanged values are ignored; a change is logged.
void NimbraScenePresent_SetTonemapOp(int32_t op);
void NimbraScenePresent_SetAgxLook(int32_t look);
void NimbraScenePresent_SetBloomKernel(int32_t kernel);
void NimbraScenePresent_ToggleTonemapOp(void);
void NimbraScenePresent_SetAgxPunchyPower(float value);
void NimbraScenePresent_SetAgxPunchySaturation(float value);
void NimbraScenePresent_SetEotfExponent(float value);
void NimbraScenePresent_SetAcesExposure(float value);
// Back to the defaults (start-up and tests).
void NimbraScenePresent_ResetSettings(void);

// --- Present chain ----------------------------------------------------------------------

struct NimbraScenePresentChain {
    int32_t output_format;
    NimbraShader* vertex_shader;
    NimbraShader* sdr_shader;
    NimbraShader* hdr_shader;
    NimbraGraphicsPipeline* sdr_pipeline; // either may be missing
    NimbraGraphicsPipeline* hdr_pipeline;
    // The same two shaders with the operator and the bloom sampling fixed when the
    // pipeline is made, so that a draw runs only its own path; made on first use,
    // [0 SDR, 1 HDR][operator][bloom] (see NimbraScenePresent_FixedVariant). A
    // failed one is not tried again and the draw keeps the pipeline above.
    NimbraGraphicsPipeline* fixed[2][3][3];
    uint8_t fixed_failed[2][3][3];
};

// The 80-byte fragment uniform block of the present draw.
struct NimbraScenePresentBlock {
    float bloom_intensity;
    float kernel_step_u;
    float kernel_step_v;
    float bloom_valid_fraction;
    float one;
    float tonemap_operator;
    float hdr_headroom;
    float output_rgb_scale;
    float tint[4];
    float bloom_kernel;
    float agx_eotf_exponent;
    float aces_pre_exposure;
    float caller_flag;
    float agx_look;
    float agx_punchy_power;
    float agx_punchy_saturation;
    float zero;
};
static_assert(sizeof(NimbraScenePresentBlock) == 80, "present block");

// Null (shaders released) when neither the SDR nor the HDR pipeline could be made.
NimbraScenePresentChain* NimbraScenePresentChain_Create(int32_t output_format);
void NimbraScenePresentChain_Destroy(NimbraScenePresentChain* chain);
// The block a draw sends for these arguments and the current tonemap values.
void NimbraScenePresent_FillBlock(const NimbraRenderPass* pass, NimbraTexture* bloom, float bloom_intensity,
                                  int32_t width, int32_t height, float bloom_valid_fraction, const float* tint,
                                  int32_t flag, NimbraScenePresentBlock* out);
// The pipeline a draw uses: with HDR output the HDR one, falling back to the SDR
// one; without, the SDR one, falling back to the HDR one (null when neither).
NimbraGraphicsPipeline* NimbraScenePresent_ChoosePipeline(const NimbraScenePresentChain* chain, int hdr_output);
// The fixed path a block takes: operator 0 ACES Fitted, 1 AgX base, 2 AgX punchy;
// bloom 0 none (intensity not above 0), 1 one tap, 2 four taps.
void NimbraScenePresent_FixedVariant(const NimbraScenePresentBlock* block, int32_t* op, int32_t* bloom);
// The pipeline of `family` (0 SDR, 1 HDR) with that path fixed, made on first use;
// null when its shader is missing or creation failed.
NimbraGraphicsPipeline* NimbraScenePresent_FixedPipeline(NimbraScenePresentChain* chain, int32_t family, int32_t op,
                                                         int32_t bloom);
// Draws into the pass the caller has begun on its output; nothing without chain,
// pass, scene texture or sampler, or without a pipeline.
void NimbraScenePresentChain_Draw(NimbraScenePresentChain* chain, NimbraRenderPass* pass, NimbraTexture* scene,
                                  NimbraSampler* sampler, NimbraTexture* bloom, float bloom_intensity, int32_t width,
                                  int32_t height, float bloom_valid_fraction, const float* tint, int32_t flag);
