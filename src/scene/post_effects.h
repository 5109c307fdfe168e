// The scene's screen-space post effects on the GPU: SSAO with the screen-space sun
// shadow into "scene.visibility" (RG8 at half the render size: red ambient
// visibility, green sun visibility, 1 = open) and its separable depth-aware blur, the
// visibility debug view, and motion blur of the finished scene colour. The sizes,
// blocks and per-frame choices are scene/post_blocks.h's. Main thread only, during
// scene frame recording.
#pragma once

#include <cstdint>

#include "scene/post_blocks.h"

struct NimbraScene;
struct NimbraCommandBuffer;
struct NimbraShader;
struct NimbraSampler;
struct NimbraTexture;
struct NimbraRenderTarget;
struct NimbraGraphicsPipeline;
struct NimbraComputePipeline;

// Per-scene state (zeroed with the scene record).
struct NimbraScenePostState {
    NimbraShader* quad;
    NimbraSampler* point_sampler;
    NimbraSampler* linear_sampler;
    // SSAO.
    uint8_t ssao_attempted;
    NimbraShader* ssao_shaders[3]; // evaluate, blur, low blur
    NimbraGraphicsPipeline* ssao_pipelines[3];
    NimbraRenderTarget* visibility;
    NimbraRenderTarget* visibility_blur;
    NimbraShader* debug_shader;
    NimbraGraphicsPipeline* debug_pipeline;
    // Motion blur.
    uint8_t mb_attempted;
    NimbraShader* mb_shaders[3]; // reconstruct, neighbour max, velocity view
    NimbraGraphicsPipeline* mb_reconstruct;
    NimbraGraphicsPipeline* mb_neighbor;
    NimbraGraphicsPipeline* mb_velocity_view;         // over the output
    NimbraGraphicsPipeline* mb_velocity_view_forward; // in the forward pass (scene sample count)
    NimbraComputePipeline* mb_tilemax;
    NimbraTexture* noise;
    NimbraRenderTarget* motion_blur;
    NimbraTexture* mb_tile;
    NimbraRenderTarget* mb_neighbor_target;
    NimbraMbTiles tiles;
    NimbraMbFrameState mb_state;
    // Motion blur with temporal upscaling.
    NimbraShader* mb_temporal_shader;
    NimbraGraphicsPipeline* mb_temporal_velocity;
    NimbraComputePipeline* mb_temporal_tilemax;
    NimbraComputePipeline* mb_retained_tilemax;
    NimbraRenderTarget* mb_temporal_target; // "scene.mb_temporal_velocity"
};

// First call creates the SSAO resources; later calls report whether the SSAO
// pipeline and both visibility targets exist ("SSAO initialization failed").
bool NimbraScenePost_EnsureSsao(NimbraScene* scene);
// Evaluate and blur; the result is in "scene.visibility".
bool NimbraScenePost_RunSsao(NimbraScene* scene, NimbraCommandBuffer* cmd);
NimbraRenderTarget* NimbraScenePost_Visibility(NimbraScene* scene);
// Draws the visibility over the scene's current output (red ambient, green sun);
// false when SSAO has not run or the output cannot be drawn on.
bool NimbraScenePost_DebugVisualizeSsao(NimbraScene* scene, NimbraCommandBuffer* cmd);

// First call creates the motion-blur resources; later calls report whether the
// mode's required ones exist ("motion-blur initialization failed").
bool NimbraScenePost_EnsureMb(NimbraScene* scene);
// Blurs the source colour along the velocity into "scene.motion_blur"; retained:
// the velocity is the upscaler's retained dilated motion vectors.
bool NimbraScenePost_MbResolve(NimbraScene* scene, NimbraCommandBuffer* cmd, NimbraRenderTarget* source,
                               NimbraTexture* velocity, int retained);
NimbraRenderTarget* NimbraScenePost_MotionBlurTarget(NimbraScene* scene);
// With temporal upscaling, after the upscaler's dispatch: the output-resolution
// velocity (and in mode 2 the tile maximum) from the upscaler's retained dilated
// vectors when the retained-motion setting asks for them and they are available,
// else rebuilt from its dilated depth and motion. Clears the per-frame tile flags.
bool NimbraScenePost_MbPrepareTemporalMotion(NimbraScene* scene, NimbraCommandBuffer* cmd);
// The velocity the temporal resolve reads after the preparation; *retained is set
// when it is the upscaler's retained vectors (render size).
NimbraTexture* NimbraScenePost_MbTemporalVelocity(NimbraScene* scene, int* retained);
// Draws the velocity view (scale 20) over the scene's current output; the point
// sampler for retained vectors, else the linear one.
bool NimbraScenePost_MbVisualizeTemporal(NimbraScene* scene, NimbraCommandBuffer* cmd, NimbraTexture* velocity,
                                         int retained);
// Clears the per-frame tile flags (the frame calls it before each motion prepass).
void NimbraScenePost_MbBeginFrame(NimbraScene* scene);

// Destroys every SSAO and motion-blur object and clears the flags, so the next
// Ensure builds everything again.
void NimbraScenePost_Release(NimbraScene* scene);
