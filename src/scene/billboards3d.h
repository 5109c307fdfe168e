// 3D billboards: textured quads given by four corners in the camera-relative world,
// queued per frame in one of three stages (0 sky, 1 overlay, 2 lens). Each becomes
// four triangles around its centre (12 vertices of 52 bytes); all of a frame share
// one vertex buffer. Stage 0 is drawn after the sky, stage 1 after the transparent
// instances (and as velocity in the prepass), stage 2 in the output-resolution lens
// pass, whose shader tests visibility against the scene depth. Main thread only.
#pragma once

#include <cstdint>

struct NimbraScene;
struct NimbraTexture;
struct NimbraSampler;
struct NimbraShader;
struct NimbraBuffer;
struct NimbraGraphicsPipeline;
struct NimbraCommandBuffer;
struct NimbraRenderPass;

enum : uint32_t {
    NIMBRA_BB3D_VERTICES = 12,
    NIMBRA_BB3D_VERTEX_SIZE = 52,
    NIMBRA_BB3D_BUFFER_START = 65536,
};

// What the client queues (copied at queue time).
struct NimbraSceneBillboard {
    NimbraTexture* texture; // required
    uint32_t blend_mode;    // 0 alpha, 1 additive, 2 premultiplied; above 2 never drawn
    uint32_t stage;         // 0 sky, 1 overlay, 2 lens
    float corners[4][3];    // camera-relative world, winding order
    float uvs[4][2];
    float colors[4][4];
    const float* center_color;          // 4 floats; null: the mean of the corner colours
    float shading;                      // given to every vertex
    const float (*previous_corners)[3]; // 4 corners one frame earlier; null: none
    float lens[3];                      // lens shader parameters
};

// A queued billboard.
struct NimbraBillboardRecord {
    NimbraTexture* texture;
    uint8_t blend_mode;
    uint8_t stage;
    uint8_t has_previous;
    float corners[4][3];
    float uvs[4][2];
    float colors[4][4];
    float center_color[4];
    float shading;
    float previous[4][3];
    float lens[3];
};

struct NimbraBillboardVertex {
    float position[3];
    float uv[2];
    float color[4];
    float shading;
    float previous[3];
};
static_assert(sizeof(NimbraBillboardVertex) == NIMBRA_BB3D_VERTEX_SIZE);

struct NimbraSceneBb3dState {
    NimbraBillboardRecord* records;  // NIMBRA_SCENE_MAX_BILLBOARDS, on the first billboard
    NimbraBillboardVertex* vertices; // 12 per record
    uint32_t vertex_count;
    uint8_t any_previous; // an overlay-stage billboard has previous corners
    uint8_t any_lens;
    NimbraBuffer* buffer; // "scene.billboards.vertices"
    uint8_t attempted;
    NimbraShader* vertex_shader;
    NimbraShader* fragment_shader;
    NimbraShader* velocity_vertex_shader;
    NimbraShader* velocity_fragment_shader;
    NimbraSampler* sampler; // lens textures
    NimbraGraphicsPipeline* color[3];
    NimbraGraphicsPipeline* velocity[2]; // normal + velocity; with upscaler depth
    uint8_t lens_attempted;
    NimbraShader* lens_vertex_shader;
    NimbraShader* lens_fragment_shader;
    NimbraSampler* point_sampler; // scene depth in the lens pass
    NimbraGraphicsPipeline* lens[3];
};

// The record a queued billboard becomes: centre colour and previous corners filled.
void NimbraBillboard_Record(const NimbraSceneBillboard* in, NimbraBillboardRecord* out);
// The 12 vertices: (centre, c0, c1), (centre, c1, c2), (centre, c2, c3), (centre, c3, c0).
void NimbraBillboard_Expand(const NimbraBillboardRecord* record, NimbraBillboardVertex out[NIMBRA_BB3D_VERTICES]);

void NimbraScene_AddBillboard(NimbraScene* scene, const NimbraSceneBillboard* billboard);
int NimbraSceneBb3d_Ensure(NimbraScene* scene);
// Emits and uploads the frame's vertices; 0 on failure.
int NimbraSceneBb3d_Prepare(NimbraScene* scene, NimbraCommandBuffer* cmd);
void NimbraSceneBb3d_DrawStage(NimbraScene* scene, NimbraRenderPass* pass, uint32_t stage);
void NimbraSceneBb3d_DrawVelocity(NimbraScene* scene, NimbraRenderPass* pass);
void NimbraSceneBb3d_DrawLens(NimbraScene* scene, NimbraRenderPass* pass);
void NimbraSceneBb3d_Release(NimbraScene* scene);
