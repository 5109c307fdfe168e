// Physically based drawing of the scene's mesh instances: the process-wide identity
// component table and the 368-byte per-instance uniform block pushed before every
// instance draw. Main thread only.
//
// Instance block (little-endian): 0 jittered view-projection, 64 view-projection,
// 128 model (16 f32 each); 192 material base, 196 rows per variant, 200 material
// count, 204 motion flag, 208 shading value (f32), 212 receives shadows, 216 screen
// shadow, 220 table index, 224 previous table index, 228 first local light, 232
// local-light count, 236 zero (u32 each); 240 previous view-projection, 304
// previous model.
#pragma once

#include <cstdint>

#include "scene/scene3d.h"

struct NimbraSceneInstanceDerived;

enum : uint32_t {
    NIMBRA_PBR_INSTANCE_BLOCK = 368,
};

// Built on the first call and never changed: 50 identity transforms, visibility 1,
// the next two arrays 0, the last array 1 (padding 0).
const NimbraSceneMeshTable* NimbraScenePbr_IdentityTable(void);

// Fills the instance block. `motion`: the draw records motion; `screen_shadow`: the
// caller asks for the screen-space shadow term.
void NimbraScenePbr_InstanceBlock(const NimbraScene* scene, const NimbraSceneMeshInstance* instance,
                                  const NimbraSceneInstanceDerived* derived, int motion, int screen_shadow,
                                  uint8_t out[NIMBRA_PBR_INSTANCE_BLOCK]);

// --- Pipelines and drawing --------------------------------------------------------------

struct NimbraCommandBuffer;
struct NimbraRenderPass;
struct NimbraTexture;
struct NimbraShader;
struct NimbraGraphicsPipeline;

enum : uint32_t {
    NIMBRA_PBR_KINDS = 13,
    NIMBRA_PBR_CULLS = 3,
    NIMBRA_PBR_SHADERS = 9,
    NIMBRA_PBR_FORWARD_KINDS = 6,  // 0, 1, 4, 5, 8, 9
    NIMBRA_PBR_FIXED_VARIANTS = 24, // 3 sun x 4 lights x 2 occlusion (see NimbraPbrFixedPaths)
};

// Pipeline kinds.
enum : uint32_t {
    NIMBRA_PBR_FORWARD_OPAQUE = 0,
    NIMBRA_PBR_FORWARD_OPAQUE_AFTER_PREPASS = 1,
    NIMBRA_PBR_PREPASS_OPAQUE = 2,
    NIMBRA_PBR_PREPASS_OPAQUE_VELOCITY = 3,
    NIMBRA_PBR_FORWARD_MASK = 4,
    NIMBRA_PBR_FORWARD_MASK_AFTER_PREPASS = 5,
    NIMBRA_PBR_PREPASS_MASK = 6,
    NIMBRA_PBR_PREPASS_MASK_VELOCITY = 7,
    NIMBRA_PBR_TRANSPARENT = 8,
    NIMBRA_PBR_TRANSPARENT_AFTER_PREPASS = 9,
    NIMBRA_PBR_VELOCITY_STAMP = 10,
    NIMBRA_PBR_PREPASS_OPAQUE_TEMPORAL = 11,
    NIMBRA_PBR_PREPASS_MASK_TEMPORAL = 12,
};

// What a pipeline kind is made of. Shader indices: 0 mesh.vert, 1 prepass.vert,
// 2 prepass_mask.vert, 3 prepass_stamp.vert, 4 mesh.frag, 5 mesh_mask.frag,
// 6 prepass.frag, 7 prepass_mask.frag, 8 prepass_stamp.frag.
struct NimbraPbrPipelineInfo {
    uint32_t vertex_shader;
    uint32_t fragment_shader;
    uint32_t target_count;
    uint32_t formats[3];     // 0: the scene colour format
    uint8_t write_masks[3];  // red 1, green 2, blue 4, alpha 8
    uint8_t alpha_blend;
    uint8_t depth_write;
    int32_t compare;         // 3 equal, 5 greater-or-equal
    uint32_t sample_count;   // 0: the scene's
};

// What a forward draw fixes in its pipeline (the fragment shader's constants), each
// -1 when the shader reads it from the blocks: sun 0 none, 1 the screen-space term;
// lights 0 none, 1 the plain list, 2 direct and clustered; occlusion 0 the white
// texture. Variant 0 is all -1 (the kind's own pipeline).
struct NimbraPbrFixedPaths {
    int32_t sun;
    int32_t lights;
    int32_t occlusion;
};
uint32_t NimbraScenePbr_FixedVariant(const NimbraPbrFixedPaths* paths);

// Per-scene state (zeroed with the scene record).
struct NimbraScenePbrState {
    uint8_t attempted;
    uint8_t ready;
    NimbraShader* shaders[NIMBRA_PBR_SHADERS];
    NimbraGraphicsPipeline* pipelines[NIMBRA_PBR_KINDS][NIMBRA_PBR_CULLS];
    uint8_t failed[NIMBRA_PBR_KINDS][NIMBRA_PBR_CULLS]; // creation failed: not attempted again
    // The velocity stamp inside the temporal prepass, whose pass has the upscaler
    // depth as a third target (written with mask 0).
    NimbraGraphicsPipeline* stamp_temporal[NIMBRA_PBR_CULLS];
    uint8_t stamp_temporal_failed[NIMBRA_PBR_CULLS];
    // Forward pipelines with a draw's paths fixed, made on first use:
    // [forward kind][cull][variant - 1]. A failed one is not tried again and the
    // draws keep the kind's own pipeline.
    NimbraGraphicsPipeline* fixed[NIMBRA_PBR_FORWARD_KINDS][NIMBRA_PBR_CULLS][NIMBRA_PBR_FIXED_VARIANTS - 1];
    uint8_t fixed_failed[NIMBRA_PBR_FORWARD_KINDS][NIMBRA_PBR_CULLS][NIMBRA_PBR_FIXED_VARIANTS - 1];
};

extern const char* const kNimbraPbrShaderNames[NIMBRA_PBR_SHADERS];

// The description of a kind for a scene sample count; false for a kind above 12.
bool NimbraScenePbr_PipelineInfo(uint32_t kind, uint32_t scene_samples, NimbraPbrPipelineInfo* out);
// The mask partner of a kind (0 -> 4, 1 -> 5, 2 -> 6, 3 -> 7, 11 -> 12), else -1.
int32_t NimbraScenePbr_MaskPartner(uint32_t kind);

bool NimbraScenePbr_Ensure(NimbraScene* scene);
NimbraGraphicsPipeline* NimbraScenePbr_Pipeline(NimbraScene* scene, uint32_t kind, uint32_t cull);
// The paths a forward draw of the scene's instances may fix: from the blocks the
// draw binds (the shadow map, the cluster block) and the occlusion texture (null:
// white); `screen_shadow` as given to the instance blocks; `transparent`: the
// blended ranges are drawn, else the opaque and masked ones.
NimbraPbrFixedPaths NimbraScenePbr_ForwardPaths(const NimbraScene* scene, const NimbraTexture* occlusion,
                                               int screen_shadow, int transparent);
// The pipeline of a forward kind and cull with the variant's paths fixed, made on
// first use; the kind's own pipeline (NimbraScenePbr_Pipeline) for variant 0, for
// other kinds, or when the fixed one cannot be made.
NimbraGraphicsPipeline* NimbraScenePbr_FixedPipeline(NimbraScene* scene, uint32_t kind, uint32_t cull,
                                                     uint32_t variant);
// The forward paths (NimbraScenePbr_FixedVariant) a frame of the scene can draw forward
// kind `kind` (0, 1, 4, 5, 8 or 9) with under its present settings, `occlusion` when the
// draw has the occlusion texture (never for the blended kinds): the sun none, each
// instance's own term while the shadow is on, and the screen-space term for the kinds
// after the prepass with the occlusion texture and no cascade view; times the point
// lights none, the plain list and, while clustering is on, the clusters. Written to `out`
// (sun by sun), the count returned; 0 for other kinds.
uint32_t NimbraScenePbr_ReachableVariants(const NimbraScene* scene, uint32_t kind, int occlusion,
                                         uint32_t out[NIMBRA_PBR_FIXED_VARIANTS]);
bool NimbraScenePbr_DrawInstances(NimbraScene* scene, NimbraCommandBuffer* cmd, NimbraRenderPass* pass,
                                  uint32_t kind, int prepass, int motion, NimbraTexture* occlusion);
bool NimbraScenePbr_DrawTransparentInstances(NimbraScene* scene, NimbraRenderPass* pass, int after_prepass);
void NimbraScenePbr_Release(NimbraScene* scene);
