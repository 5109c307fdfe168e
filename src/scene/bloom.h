// Bloom: the bright parts of the scene colour blurred through a chain of
// half-resolution R11G11B10F targets whose depth and per-level weights follow the
// output height, so the glow has the same apparent size at every resolution.
// Level 0 holds the result. Main thread only.
#pragma once

#include <cstdint>

struct NimbraCommandBuffer;
struct NimbraTexture;
struct NimbraRenderTarget;
struct NimbraShader;
struct NimbraGraphicsPipeline;
struct NimbraSampler;

enum { NIMBRA_BLOOM_MAX_LEVELS = 8 };

struct NimbraSceneBloomLevel {
    NimbraRenderTarget* target;
    int32_t width;
    int32_t height;
    float weight;
};

struct NimbraSceneBloom {
    int32_t width;
    int32_t height;
    int32_t level_count; // 1..8
    NimbraShader* vertex_shader;
    NimbraShader* brightpass_shader;
    NimbraShader* downsample_shader;
    NimbraShader* upsample_shader;
    NimbraGraphicsPipeline* brightpass_pipeline;
    NimbraGraphicsPipeline* downsample_pipeline;
    NimbraGraphicsPipeline* upsample_pipeline;
    NimbraSampler* sampler;
    NimbraSceneBloomLevel levels[NIMBRA_BLOOM_MAX_LEVELS];
    uint8_t ready;
};

// The level weights for a scene height: c = (height / 2160)^2 and one unit of
// weight per tap c, 4c, 16c, 64c spread over the two levels around it. Fills eight
// weights and returns the level count (one more than the highest weighted level).
int32_t NimbraSceneBloom_ComputeWeights(int32_t height, float weights[NIMBRA_BLOOM_MAX_LEVELS]);

// For a scene colour of width x height (both positive); null with the reason logged.
NimbraSceneBloom* NimbraSceneBloom_Create(int32_t width, int32_t height);
void NimbraSceneBloom_Destroy(NimbraSceneBloom* chain);
// Records the bright, down and up passes. The size must be the creation size; a
// valid height of 1..height-1 limits the bright pass to the top rows. 0 (nothing
// recorded) when refused or when a pass cannot begin.
int NimbraSceneBloom_Apply(NimbraSceneBloom* chain, NimbraCommandBuffer* cmd, NimbraTexture* source, int32_t width,
                           int32_t height, int32_t valid_height);
// Level 0, or null when the chain is null or not ready.
NimbraRenderTarget* NimbraSceneBloom_ColorRt(NimbraSceneBloom* chain);

// The process-wide bloom intensity (default 0.5); negative values are stored as 0.
float NimbraSceneBloom_Intensity(void);
void NimbraSceneBloom_SetIntensity(float value);
