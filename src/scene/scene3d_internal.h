// The scene record, shared by the scene's feature modules (frame recording, PBR,
// lights, shadows, post, temporal). Only the scene module creates and resets it.
#pragma once

#include <cstdint>

#include "scene/billboards3d.h"
#include "scene/clustered_lights.h"
#include "scene/directional_shadow.h"
#include "scene/mesh.h"
#include "scene/pbr.h"
#include "scene/post_effects.h"
#include "scene/scene3d.h"
#include "scene/scene_render.h"
#include "scene/scene_storage.h"

struct NimbraTemporalUpscaler;

// What the storage preparation derives per queued instance.
struct NimbraSceneInstanceDerived {
    uint32_t table_index;
    uint32_t previous_table_index;
    uint32_t first_local_light;
    uint32_t local_light_count;
};

struct NimbraSceneUniformBlob {
    uint8_t stage;
    int32_t slot;
    uint32_t size;
    uint8_t data[NIMBRA_SCENE_UNIFORM_BLOB_MAX];
};

struct NimbraScene {
    // Targets.
    NimbraRenderTarget* color;
    NimbraDepthTarget* depth;
    NimbraRenderTarget* normal;
    NimbraRenderTarget* msaa_color;
    NimbraDepthTarget* msaa_depth;
    int32_t output_width, output_height;
    int32_t render_width, render_height;
    int32_t keep_normal;
    uint32_t color_format;
    uint32_t sample_count;

    // Camera.
    NimbraSceneCamera camera;   // with its output-pixel viewport
    int32_t render_viewport[4]; // x, y, width, height in render pixels
    float view_proj[16];
    float jittered_view_proj[16];
    float clear_color[4];

    // Hooks.
    NimbraScenePassHook hooks[NIMBRA_SCENE_HOOK_SLOTS];
    // Records into the mesh pass after the meshes, with the target drawn and
    // after_meshes_user. Null: none.
    NimbraSceneAfterMeshesFn after_meshes;
    void* after_meshes_user;

    // Per-frame lists.
    NimbraSceneMeshInstance instances[NIMBRA_SCENE_MAX_INSTANCES];
    NimbraSceneInstanceDerived instance_derived[NIMBRA_SCENE_MAX_INSTANCES];
    int32_t instance_count, instance_drops;
    NimbraScenePointLight lights[NIMBRA_SCENE_MAX_LIGHTS];
    int32_t light_count, light_drops;
    NimbraSceneUniformBlob blobs[NIMBRA_SCENE_MAX_UNIFORM_BLOBS];
    int32_t blob_count;
    NimbraSceneMeshInstance casters[NIMBRA_SCENE_MAX_SHADOW_CASTERS];
    NimbraSceneInstanceDerived caster_derived[NIMBRA_SCENE_MAX_SHADOW_CASTERS];
    int32_t caster_count, caster_drops;
    int32_t billboard_count, billboard_drops;
    int32_t overlay_count, overlay_drops;
    int32_t overlay_vertex_count;
    uint8_t overlay_prepared;
    uint8_t storage_ready;
    NimbraBuffer* mesh_tables; // "scene.mesh_tables", made by the storage preparation
    NimbraSceneStorageState storage;

    // Features.
    NimbraSceneClusterState clusters;
    NimbraSceneBb3dState billboards;
    NimbraSceneOverlayState overlays;
    NimbraSceneShadowState shadow;
    NimbraScenePostState post_fx;
    NimbraScenePbrState pbr;
    NimbraSceneRenderState render;

    // Environment and settings that persist across frames.
    NimbraTexture* environment_map;
    NimbraSampler* environment_sampler;
    NimbraScenePost post;
    NimbraSceneTemporal temporal;
    NimbraSceneClusteredLights clustered;
    uint8_t clustered_frame_flags;
    NimbraSceneClusteredLightStats clustered_stats;

    // Temporal bookkeeping.
    uint32_t requested_mode;
    uint32_t active_mode;
    uint64_t frame_index;
    float jitter_x, jitter_y;
    float view_to_metres;
    uint8_t temporal_runs;
    uint8_t reset_history;
    float previous_orientation[4];
    float previous_view_proj[16];
    uint8_t motion_context;
    uint8_t motion_history_valid;
    float temporal_motion[2]; // the motion state the motion-blur step keeps from the upscaler
    NimbraRenderTarget* output;
    uint8_t output_is_upscaler;
    // The frame begun last is a warm-up frame (NimbraScene_MarkWarmup); Begin clears it.
    uint8_t warmup;

    // Temporal resources (made by the temporal module's ensure step).
    uint8_t temporal_attempted;
    uint8_t fsr_output_failed;
    NimbraTemporalUpscaler* upscaler;
    NimbraRenderTarget* fsr_depth;  // "scene.fsr_depth", render size, R32F
    NimbraRenderTarget* fsr_output; // "scene.fsr_output", output size, scene colour format
    NimbraRenderTarget* velocity;   // "scene.velocity", render size, RG16F
    NimbraShader* quad_vertex_shader;
    NimbraShader* camera_fill_shader;
    NimbraShader* temporal_copy_shader;
    NimbraGraphicsPipeline* camera_fill_pipeline;
    NimbraGraphicsPipeline* temporal_copy_pipeline;
    NimbraSampler* temporal_sampler;

    // Sky.
    NimbraTexture* sky_cube;
    float sky_orientation[9];
    float sky_intensity;

    // Samplers: 0..4 default per temporal mode, 5 the active mode's, 6 the client's
    // mesh sampler, 7..11 its variant per mode, 12 the active mode's variant.
    NimbraSampler* samplers[NIMBRA_SCENE_SAMPLER_SLOTS];
};
