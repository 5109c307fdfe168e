// The sun's shadow on the GPU: the depth atlas of up to four cascades, the optional
// receiver-local map, the depth-only caster pipelines, the bind calls the PBR and
// SSAO passes use, and the atlas debug view. Each frame the scene calls Prepare (fit
// the cascades and choose the casters, see scene/shadow_fit.h), then Render (draw the
// casters). Main thread only, during scene frame recording.
//
// Bindings: Bind and BindForInstance put the 640-byte block at fragment uniform slot
// 0 and the depth map at samplers 5 (comparison, greater-or-equal) and 6 (point);
// BindScreen uses uniform slot 1 and samplers 2 and 3. Without shadows they bind the
// zero block and the 1 x 1 fallback depth target, which holds depth 0.
#pragma once

#include <cstdint>

#include "scene/scene3d.h"
#include "scene/shadow_fit.h"

struct NimbraScene;
struct NimbraCommandBuffer;
struct NimbraRenderPass;
struct NimbraShader;
struct NimbraSampler;
struct NimbraDepthTarget;
struct NimbraGraphicsPipeline;

enum : uint32_t {
    NIMBRA_SHADOW_CASTER_BLOCK = 144,
    NIMBRA_SHADOW_DEBUG_BLOCK = 16,
};

// Per-scene state (zeroed with the scene record).
struct NimbraSceneShadowState {
    NimbraSceneDirectionalShadow settings; // the frame's record, clamped by Prepare
    NimbraShadowCascadeCache caches[NIMBRA_SHADOW_MAX_CASCADES];
    NimbraShadowCandidate candidates[NIMBRA_SHADOW_CANDIDATES_MAX];
    NimbraShadowFitOutput fit;
    NimbraShader* shaders[4]; // opaque vertex, opaque fragment, mask vertex, mask fragment
    uint8_t shaders_loaded;
    NimbraGraphicsPipeline* pipelines[2][3]; // opaque / mask x cull 0, 1, 2
    NimbraShader* debug_shaders[2];
    NimbraGraphicsPipeline* debug_pipeline;
    NimbraSampler* compare_sampler;
    NimbraSampler* point_sampler;
    NimbraDepthTarget* atlas;
    int32_t atlas_size;
    NimbraDepthTarget* local;
    NimbraDepthTarget* fallback;
};

// The 144-byte caster block: light view-projection, model matrix, mesh-table index,
// material base, materials per variant, material count.
void NimbraSceneDirectionalShadow_CasterBlock(const float light_view_proj[16], const float model[16],
                                              uint32_t table_index, uint32_t material_base,
                                              uint32_t materials_per_variant, uint32_t material_count,
                                              uint8_t out[NIMBRA_SHADOW_CASTER_BLOCK]);
// Bounding sphere of an instance: centre = the model's translation, radius = (mesh
// extent + the largest visible component offset) x the largest row length. False
// when the radius is not finite and above 0.
bool NimbraSceneDirectionalShadow_InstanceBound(const NimbraSceneMeshInstance* instance, float center[3],
                                                float* radius);

// Copies the record; null disables shadows.
void NimbraScene_SetDirectionalShadow(NimbraScene* scene, const NimbraSceneDirectionalShadow* shadow);
void NimbraScene_GetDirectionalShadowStats(const NimbraScene* scene, NimbraSceneDirectionalShadowStats* stats);

// False on a resource failure or a degenerate light basis; true when prepared or
// inactive this frame.
bool NimbraSceneDirectionalShadow_Prepare(NimbraScene* scene);
// False on a missing scene, command buffer, frame storage or atlas, or a pass that
// cannot begin; true otherwise (also when inactive).
bool NimbraSceneDirectionalShadow_Render(NimbraScene* scene, NimbraCommandBuffer* cmd);
void NimbraSceneDirectionalShadow_Bind(NimbraScene* scene, NimbraRenderPass* pass);
void NimbraSceneDirectionalShadow_BindForInstance(NimbraScene* scene, NimbraRenderPass* pass, uint8_t flags);
// The SSAO pass's binding: no shadow while the cascade colouring or the SSAO debug
// view is on.
void NimbraSceneDirectionalShadow_BindScreen(NimbraScene* scene, NimbraRenderPass* pass);
void NimbraSceneDirectionalShadow_BindDisabled(NimbraScene* scene, NimbraRenderPass* pass);
// Draws the atlas over the scene's current output; false when the atlas view is
// off, shadows are inactive or a resource is missing.
bool NimbraSceneDirectionalShadow_DebugVisualize(NimbraScene* scene, NimbraCommandBuffer* cmd);
void NimbraSceneDirectionalShadow_Release(NimbraScene* scene);
