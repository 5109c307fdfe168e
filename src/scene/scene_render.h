// Scene frame recording: the frame's storage, the feature preparations and the fixed
// sequence of passes (prepass, SSAO, colour pass with sky, hooks, PBR instances,
// overlays and billboards, motion blur, temporal upscaling, lens billboards,
// output-resolution overlays, diagnostics) on one command buffer. The result is
// NimbraScene_SceneRt. Main thread only.
//
// Hook slots: 0 after opaque, 1 after transparent, 2 before post (null pass), 3
// before opaque, 4 prepass (without temporal upscaling), 5 after upscale; 0, 1, 3 and
// 4 get the render size, 2 and 5 the output size.
#pragma once

#include <cstdint>

struct NimbraScene;
struct NimbraCommandBuffer;
struct NimbraShader;
struct NimbraGraphicsPipeline;

enum : uint32_t {
    NIMBRA_CAMERA_FILL_BLOCK = 128,
    NIMBRA_SKY_VERTEX_BLOCK = 64,
    NIMBRA_SKY_FRAGMENT_BLOCK = 16,
};

// Per-scene state (zeroed with the scene record).
struct NimbraSceneRenderState {
    uint8_t sky_attempted;
    uint8_t sky_unavailable;
    NimbraShader* sky_shaders[2];
    NimbraGraphicsPipeline* sky_pipeline;
    uint8_t mb_fill_attempted;
    NimbraShader* mb_fill_shaders[2];
    NimbraGraphicsPipeline* mb_fill_pipeline; // normal + velocity targets
};

// 1 when the frame was recorded; 0 marks the command buffer failed with a sentence.
int NimbraScene_Render(NimbraScene* scene, NimbraCommandBuffer* cmd);
void NimbraSceneRender_Release(NimbraScene* scene);

// --- Pure steps ----------------------------------------------------------------------

// Whether the orientation changed: not when all four components are equal, nor when
// all four equal the negated previous ones (exact comparisons).
bool NimbraSceneRender_OrientationChanged(const float current[4], const float previous[4]);
// The 128-byte camera-fill block.
void NimbraSceneRender_CameraFillBlock(const NimbraScene* scene, uint8_t out[NIMBRA_CAMERA_FILL_BLOCK]);
// The sky blocks: U = S R^T rows and the jittered frustum; the intensity (1 when not positive).
void NimbraSceneRender_SkyBlocks(const NimbraScene* scene, uint8_t vertex[NIMBRA_SKY_VERTEX_BLOCK],
                                 uint8_t fragment[NIMBRA_SKY_FRAGMENT_BLOCK]);
