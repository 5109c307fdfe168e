// The scene renderer layer (src/scene/): 2D draw lists, font and sprite atlases, and
// the 3D scene (this header) with PBR, shadows, SSAO, bloom, tonemapping and our own
// temporal upscaler. It uses the asset pipeline.
//
// The GPU 3D scene: one record owning the scene's render targets, its per-frame
// lists (mesh instances, shadow-only casters, point lights, uniform blobs), its
// camera matrices and its samplers; the per-frame calls that fill it; the camera
// and matrix conventions every scene shader shares; integer world positions made
// camera-relative; and shared utilities (shader loading, colour targets, the
// opaque blend state, quaternion to matrix, the 1 x 1 white textures, the
// full-screen draw of the post steps). Main thread only.
//
// Matrices are 16 f32, row-major (row i at 4i..4i+3), used as clip = M (x, y, z, 1)
// with column vectors. View space: x right, y down, z forward. The projection is
// reversed with an infinite far plane: NDC depth = near / z, 1 at the near plane and
// 0 at infinity; depth targets clear to 0 and depth tests are greater-or-equal.
#pragma once

#include <cstdint>

struct NimbraShader;
struct NimbraTexture;
struct NimbraSampler;
struct NimbraRenderTarget;
struct NimbraDepthTarget;
struct NimbraGraphicsPipeline;
struct NimbraCommandBuffer;
struct NimbraRenderPass;
struct NimbraBlendDesc;
struct NimbraSceneMesh;
struct NimbraScene;

enum : int32_t {
    NIMBRA_SCENE_MAX_INSTANCES = 2048,
    NIMBRA_SCENE_MAX_LIGHTS = 256,
    NIMBRA_SCENE_MAX_UNIFORM_BLOBS = 4,
    NIMBRA_SCENE_MAX_SHADOW_CASTERS = 2048,
    NIMBRA_SCENE_MAX_BILLBOARDS = 2304,
    NIMBRA_SCENE_MAX_OVERLAYS = 64,
    NIMBRA_SCENE_UNIFORM_BLOB_MAX = 1024,
    NIMBRA_SCENE_HOOK_SLOTS = 6,
    NIMBRA_SCENE_SAMPLER_SLOTS = 13,
    NIMBRA_SCENE_TABLE_COMPONENTS = 50,
    NIMBRA_SCENE_TABLE_ARRAY = 52,
    NIMBRA_SCENE_LOCAL_LIGHTS_MAX = 16,
};

// Input of NimbraScene_Create; null takes every default.
struct NimbraSceneDesc {
    int32_t output_width;  // not positive: 3840
    int32_t output_height; // not positive: 2160
    uint32_t color_format; // 0: R11G11B10F (17)
    int32_t keep_normal;   // nonzero creates "scene.normal" without MSAA
    uint32_t msaa_samples; // 0: 1
    uint32_t temporal_mode;  // 0..4; above 4: 0
    float temporal_sharpness; // clamped to 0..1
    float view_to_metres;     // not positive: 1.0
};

struct NimbraSceneCamera {
    float eye[3];
    float orientation[4]; // unit quaternion w, x, y, z: world directions into view space
    float half_angle_x;
    float half_angle_y;
    float near_plane; // not positive: 0.001
    float offset_x;
    float offset_y;
    int32_t viewport_x, viewport_y;          // output pixels
    int32_t viewport_width, viewport_height; // either not positive: the whole output
};

// An instance's per-component transforms: 50 matrices of 3 x 4 (rotation and
// translation, row-major), then visibility (identity 1), two arrays whose identity
// is 0 and one whose identity is 1; 50 of each array's 52 values are used.
struct NimbraSceneMeshTable {
    float components[NIMBRA_SCENE_TABLE_COMPONENTS][12];
    float visibility[NIMBRA_SCENE_TABLE_ARRAY];
    float array1[NIMBRA_SCENE_TABLE_ARRAY];
    float array2[NIMBRA_SCENE_TABLE_ARRAY];
    float array3[NIMBRA_SCENE_TABLE_ARRAY];
};

// A count (the first 16 are used), twelve bytes not read, then 32-byte records.
struct NimbraSceneLocalLights {
    uint32_t count;
    uint8_t unused[12];
    uint8_t lights[NIMBRA_SCENE_LOCAL_LIGHTS_MAX][32];
};

struct NimbraSceneMeshInstance {
    const NimbraSceneMesh* mesh; // required
    float model[16];
    float previous_model[16];
    uint32_t variant;
    float shading_value;
    const NimbraSceneMeshTable* mesh_table;          // null: the identity table
    const NimbraSceneMeshTable* previous_mesh_table; // null: the mesh table
    const NimbraSceneLocalLights* local_lights;      // null: none
    int32_t local_lights_off;
    uint32_t no_history;
    uint8_t cull; // 0 none, 1 front, 2 back
    uint8_t velocity_stamp;
    uint8_t flags; // bit 0 never a shadow caster, 1 no shadow, 2 atlas-only caster, 3 local shadow map
};

struct NimbraScenePointLight {
    float position[3];
    float radius;
    float color[3];
};

typedef void (*NimbraScenePassHookFn)(NimbraCommandBuffer* cmd, NimbraRenderPass* pass, int32_t width,
                                      int32_t height, void* user);
typedef void (*NimbraSceneAfterMeshesFn)(NimbraCommandBuffer* cmd, NimbraRenderPass* pass,
                                         NimbraRenderTarget* target, void* user);
struct NimbraScenePassHook {
    // Records into the scene's pass at its slot, with the pass's size and `user`. Null:
    // the slot is empty.
    NimbraScenePassHookFn fn;
    void* user;
};

struct NimbraSceneTemporal {
    uint32_t mode; // 0..4
    float frame_time_ms;
    float sharpness; // clamped to 0..1
    int32_t reset_history;
    uint32_t option; // passed unchanged to the upscaler
};

struct NimbraScenePost {
    int32_t ssao_mode;
    float ssao_intensity;
    float ssao_params[4];
    int32_t ssao_debug_view;
    float ssao_params2[3];
    int32_t motion_blur_mode;
    float motion_blur_strength;
    int32_t camera_motion;
    int32_t motion_debug_view;
    int32_t retained_motion;
};

struct NimbraSceneClusteredLights {
    int32_t enabled;
    int32_t depth_slices; // 4..64
    float min_distance;   // non-negative, finite
    float contribution_cap; // non-negative, finite
    int32_t cluster_debug;
};

struct NimbraSceneClusteredLightStats {
    uint32_t lights_queued;
    uint32_t lights_dropped;
    uint32_t tiles_x;
    uint32_t tiles_y;
    uint32_t depth_slices;
    uint32_t tile_size;
    uint32_t cluster_count;
    uint32_t direct_lights;
    uint32_t clustered_ran;
    uint64_t buffer_bytes;
};

struct NimbraTemporalProfileInfo;

// --- Creation ---------------------------------------------------------------------

// Null on failure; creation logs only the MSAA and temporal warnings.
NimbraScene* NimbraScene_Create(const NimbraSceneDesc* desc);
void NimbraScene_Destroy(NimbraScene* scene);

// --- Per frame: SetTemporal (optional), Begin, setters and adders, Render ------------

void NimbraScene_SetTemporal(NimbraScene* scene, const NimbraSceneTemporal* settings);
// 1 when the frame may be recorded.
int NimbraScene_Begin(NimbraScene* scene, const NimbraSceneCamera* camera);
void NimbraScene_AddMeshInstance(NimbraScene* scene, const NimbraSceneMeshInstance* instance);
void NimbraScene_AddShadowCaster(NimbraScene* scene, const NimbraSceneMeshInstance* instance);
int NimbraScene_AddLight(NimbraScene* scene, const NimbraScenePointLight* light);
int NimbraScene_SetClusteredLights(NimbraScene* scene, const NimbraSceneClusteredLights* settings);
void NimbraScene_GetClusteredLightStats(const NimbraScene* scene, NimbraSceneClusteredLightStats* stats);
void NimbraScene_SetPost(NimbraScene* scene, const NimbraScenePost* settings);
// Zeroes the record; 0 without an upscaler, else the upscaler's answer.
int NimbraScene_GetTemporalProfileInfo(NimbraScene* scene, NimbraTemporalProfileInfo* info);
void NimbraScene_SetMotionContext(NimbraScene* scene, const float* previous_view_proj, int32_t valid);
void NimbraScene_SetClearColor(NimbraScene* scene, const float* rgba);
void NimbraScene_SetSkyCube(NimbraScene* scene, NimbraTexture* cube, const float* orientation3x3, float intensity);
int NimbraScene_SetMeshSampler(NimbraScene* scene, NimbraSampler* sampler);
void NimbraScene_SetPbrDebugViews(NimbraScene* scene);
void NimbraScene_SetPbrEnvironmentMap(NimbraScene* scene, NimbraTexture* texture, NimbraSampler* sampler);
void NimbraScene_SetFrameUniformData(NimbraScene* scene, uint8_t stage, int32_t slot, const void* data,
                                     uint32_t size);
void NimbraScene_SetPassHook(NimbraScene* scene, int32_t slot, NimbraScenePassHookFn fn, void* user);
void NimbraScene_SetAfterMeshes(NimbraScene* scene, NimbraSceneAfterMeshesFn fn, void* user);
// Marks the frame begun last (set up like the frames to come: settings, sky, lights,
// one instance of each mesh they will draw with each cull and flags it will take) as a
// warm-up frame. Its NimbraScene_Render makes every pipeline the scene's frames can then
// bind (each pass kind the frame's settings select, each forward path of the sun and the
// point lights they can fix, each cull of the instances, the clustered-light build and
// the motion-blur steps, as well as the queued billboards') and draws with each once:
// the extra draws cover
// no pixel, but a driver that compiles a pipeline's code at its first draw (the CPU
// driver) does it here and not in the frame that first needs it. A warm-up frame with a
// motion context (NimbraScene_SetMotionContext) also runs the steps of motion; one without
// runs those of a frame without history. What it draws is not a picture to show.
void NimbraScene_MarkWarmup(NimbraScene* scene);

// --- Accessors (null scene: null or 0, sample count 1) --------------------------------

NimbraRenderTarget* NimbraScene_ColorRt(NimbraScene* scene);
NimbraTexture* NimbraScene_ColorTexture(NimbraScene* scene);
NimbraDepthTarget* NimbraScene_DepthRt(NimbraScene* scene);
NimbraRenderTarget* NimbraScene_NormalRt(NimbraScene* scene);
uint32_t NimbraScene_SampleCount(const NimbraScene* scene);
void NimbraScene_RtDims(const NimbraScene* scene, int32_t* width, int32_t* height);
void NimbraScene_RenderDims(const NimbraScene* scene, int32_t* width, int32_t* height);
const float* NimbraScene_ViewProj(const NimbraScene* scene);
const float* NimbraScene_JitteredViewProj(const NimbraScene* scene);
NimbraRenderTarget* NimbraScene_SceneRt(NimbraScene* scene);
// Writes the unjittered view-projection of any camera; nothing for a null argument.
void NimbraScene_ComputeViewProj(const NimbraSceneCamera* camera, float out[16]);

// --- World positions: differences in 64-bit integers, rounded to f32 once ------------

void NimbraWorld_LocalI32(const int32_t origin[3], const int32_t point[3], float out[3]);
void NimbraWorld_DeltaI32(const int32_t a[3], const int32_t b[3], float out[3]);
void NimbraWorld_LocalPointI32F32(const int32_t origin[3], const int32_t point[3], const float offset[3],
                                  float out[3]);

// --- Shared utilities -------------------------------------------------------------

// Loads "<name>" (for example "scene_blit.vert") from the shader folder with the
// given stage (0 vertex, 1 fragment) and resource counts. On failure logs
// "shader load failed: <name>" in category "nimbra.scene" and returns null.
NimbraShader* NimbraSceneInternal_CompileShader(const char* name, uint32_t stage, uint32_t samplers,
                                                uint32_t uniform_buffers, uint32_t storage_buffers);
// A single-sample colour render target.
NimbraRenderTarget* NimbraSceneInternal_CreateColorRt(int32_t width, int32_t height, uint32_t format,
                                                      const char* name);
// Blending off, factors and operations zero, all four channels written.
void NimbraSceneInternal_BlendOpaque(NimbraBlendDesc* state);
// The blend modes of billboards and mesh overlays (colour / alpha factors, add):
// 0 alpha (source alpha, 1 - source alpha / one, 1 - source alpha), 1 additive
// (one, one / zero, one), 2 premultiplied (one, 1 - source alpha / one, 1 - source
// alpha); all four channels written.
void NimbraSceneInternal_BlendMode(uint32_t mode, NimbraBlendDesc* state);
// The row-major 3 x 3 rotation of a unit quaternion stored w, x, y, z.
void NimbraSceneInternal_QuatToMat3(const float q[4], float out[9]);
// The view matrix [R | -R eye] and the projection of a camera (near defaulting to
// 0.001), and the projection with a jitter in render pixels over a render viewport.
void NimbraSceneInternal_ViewMatrix(const NimbraSceneCamera* camera, float out[16]);
void NimbraSceneInternal_Projection(const NimbraSceneCamera* camera, float jitter_x, float jitter_y,
                                    int32_t viewport_width, int32_t viewport_height, float out[16]);
// out = a b (row-major); out may not alias a or b.
void NimbraSceneInternal_MatMul(const float a[16], const float b[16], float out[16]);
// An output-pixel viewport in render pixels: floor of the left and top edges,
// ceiling of the right and bottom, in 64-bit integers.
void NimbraSceneInternal_MapViewport(int32_t x, int32_t y, int32_t width, int32_t height, int32_t output_width,
                                     int32_t output_height, int32_t render_width, int32_t render_height,
                                     int32_t out[4]);

// The process-wide RGBA8 texture "scene.white_1x1" holding one opaque white texel,
// created and uploaded on first use. A creation failure requests the fatal
// renderer error "shared scene texture creation", an upload failure destroys the
// texture and requests "shared scene texture upload"; both return null and the
// next call tries again.
NimbraTexture* NimbraSceneInternal_WhiteTexture(void);
// The process-wide RGBA8 cube "scene.white_cube_1x1", one white texel per face,
// faces 0..5 uploaded in order; its failures request "shared scene cube texture
// creation" and "shared scene cube texture upload".
NimbraTexture* NimbraSceneInternal_WhiteCubeTexture(void);
// Destroys the shared white textures (nothing when never made). Called at renderer
// shut-down, before the GPU device goes away.
void NimbraSceneInternal_ReleaseWhiteTextures(void);

// The full-screen draw of the post steps: one pass on the target discarding its
// contents; binds the pipeline, texture i with sampler i at fragment slot i, the
// data at fragment uniform slot 0 when size is not 0, draws a 4-vertex strip.
bool NimbraScenePost_Fullscreen(NimbraCommandBuffer* cmd, NimbraGraphicsPipeline* pipeline,
                                NimbraRenderTarget* target, NimbraTexture* const* textures,
                                NimbraSampler* const* samplers, uint32_t texture_count, const void* uniform_data,
                                uint32_t uniform_size, const char* pass_name);
