// The remastered flight renderer: the one GPU object that draws the flight picture.
// It owns the main scene at the output size with its bloom chain, the cockpit target
// display's scene and targets, the classic mesh-table buffer, the classic mesh and
// line programs with their pipelines at the scene's sample count and at one sample,
// the samplers, the classic look-up textures, the present chains (the presentation's
// flight texture and the swapchain) and the content modules (sprite sheets, billboards
// and backdrops, stars, hyperspace streaks).
//
// The presentation creates it for the first flight, resizes it when the render size
// changes, re-qualities it when the video options change, and each frame presents the
// finished scene tonemapped (with bloom when the flight draws scene models) into its
// flight texture or straight into the swapchain. Creation failures request the fatal
// renderer error naming the step. After a failed size or quality rebuild the instance
// has no main scene (output size 0): every frame call then does nothing and reports
// failure until a successful VekFlightRenderer_EnsureOutputSize makes it again.
//
// Main thread only, while the frame's command buffer is recorded.
#pragma once

#include <cstdint>

#include "remaster/vek_remaster_settings.h"
#include "remaster/flight/vek_flight_billboards.h"
#include "remaster/flight/vek_flight_mesh.h"
#include "remaster/flight/vek_render_math.h"
#include "scene/scene_settings.h"
#include "scene/shadow_fit.h"

struct NimbraScene;
struct NimbraSceneMesh;
struct NimbraSceneBloom;
struct NimbraScenePresentChain;
struct NimbraRenderTarget;
struct NimbraDepthTarget;
struct NimbraTexture;
struct NimbraSampler;
struct NimbraShader;
struct NimbraGraphicsPipeline;
struct NimbraBuffer;
struct NimbraCommandBuffer;
struct NimbraRenderPass;
struct VekSnapshot;
struct VekFlightAssetSource;
struct VekFlightModelFile;
struct VekFlightSpriteCache;
struct VekFlightBillboards;
struct VekFlightBackdrop;
struct VekFlightStars;
struct VekFlightHyperstars;
struct VekCockpitRenderer;

enum : int32_t {
    VEK_FLIGHT_PIP_WIDTH = 512,
    VEK_FLIGHT_PIP_HEIGHT = 384,
    VEK_FLIGHT_MESH_TABLES = 185,
    VEK_FLIGHT_MESH_TABLE_BYTES = 3232,
    VEK_FLIGHT_MESH_TABLE_BUFFER_BYTES = VEK_FLIGHT_MESH_TABLES * VEK_FLIGHT_MESH_TABLE_BYTES,
    VEK_FLIGHT_MATERIAL_LUT_WIDTH = 16,
    VEK_FLIGHT_MATERIAL_LUT_HEIGHT = 45,
    VEK_FLIGHT_MATERIAL_BYTES = VEK_FLIGHT_MATERIAL_LUT_WIDTH * VEK_FLIGHT_MATERIAL_LUT_HEIGHT,
    VEK_FLIGHT_PALETTE_BYTES = 1024,
    // The classic screen height a snapshot of 0 stands for (the bloom limit).
    VEK_FLIGHT_CLASSIC_SCREEN_HEIGHT = 480,
    VEK_FLIGHT_NO_RELOAD_SPECIES = 0xFFFF,
    // Converted-model mesh tables per frame (main scene), then the target display's.
    VEK_FLIGHT_SCENE_TABLES = 192,
};

// The scene's unit: metres per world unit (40.96 world units are a metre).
constexpr float VEK_FLIGHT_UNIT_SCALE = 0.0244140625f;

// Pipelines, at the scene's sample count and at one sample.
enum : int32_t {
    VEK_FLIGHT_PIPELINE_MESH = 0,
    VEK_FLIGHT_PIPELINE_LINE = 1,
    VEK_FLIGHT_PIPELINE_BOLT_LINE = 2,
    VEK_FLIGHT_PIPELINE_MESH_1X = 3,
    VEK_FLIGHT_PIPELINE_LINE_1X = 4,
    VEK_FLIGHT_PIPELINE_BOLT_LINE_1X = 5,
    VEK_FLIGHT_PIPELINES = 6,
};

struct VekFlightMotionBlur {
    int32_t quality;          // 0..2
    float shutter;            // 0..8
    uint8_t velocity_viz;
    uint8_t pause_keep_blur;
    uint8_t camera_blur;
};

struct VekFlightTemporal {
    int32_t mode;    // 0 off, 1 native AA, 2 quality, 3 balanced, 4 performance
    float sharpness;
    uint8_t reset;
};

// What of the renderer's settings decides which pipelines its flight frames bind: the
// mission warm-up makes them for these, and a change of any makes them again.
struct VekFlightPipelineSettings {
    int32_t output_width, output_height;
    int32_t scene_samples;
    int32_t temporal_mode;
    int32_t ssao_quality;          // 0 while SSAO does not run
    int32_t shadows;
    int32_t motion_blur_quality;
};

// A species' converted or remastered model as a scene mesh, for one mission.
struct VekSceneSpeciesMesh {
    NimbraSceneMesh* mesh;  // null until created
    VekClassicComponentRotation rotations[VEK_CLASSIC_COMPONENTS];  // from the mesh's components
    uint8_t attempted;      // tried this mission; a failure is not tried again until released
    uint8_t loaded;
    // Species whose models come from one model file share one scene mesh: the slot that
    // destroys it is the one owning it, and releasing the owner passes it on to another
    // slot that shows it.
    uint8_t owns_mesh;
    // The model file the mesh was made from and its serial: compared, never read (an
    // entry of the cache may be built again from another file in a later load).
    const VekFlightModelFile* file;
    uint32_t file_serial;
};

struct VekFlightRenderer {
    NimbraScene* scene;              // the main scene at the output size
    NimbraScene* pip_scene;          // the target display's, 512 x 384
    NimbraRenderTarget* pip_color;   // 512 x 384, the scene colour format, 1 sample
    NimbraDepthTarget* pip_depth;    // 512 x 384, D32F, 1 sample
    NimbraTexture* pip_texture;      // this frame's target display, null until drawn
    // The frame being prepared and rendered.
    const VekSnapshot* frame_snapshot;
    VekFlightRenderCamera frame_camera;
    int32_t frame_viewport[4];
    uint8_t stars_prepared;
    uint8_t hyperstars_prepared;
    uint8_t bloom_wanted;            // the scene-models flag
    uint8_t ssao_active;
    // The classic mesh tables: a CPU copy, the buffer, entries uploaded this frame and
    // the target display's entry.
    NimbraSceneMeshTable mesh_tables[VEK_FLIGHT_MESH_TABLES];
    NimbraBuffer* mesh_table_buffer;
    int32_t mesh_table_count;
    int32_t mesh_table_pip_index;
    int32_t output_width;            // 0 while the sized resources are missing
    int32_t output_height;
    int32_t scene_color_format;
    int32_t offscreen_format;
    int32_t msaa_request;            // 1, 2, 4 or 8
    int32_t scene_samples;           // what the main scene got
    int32_t starfield_style;         // 0 auto, 1 VEK95, 2 VEK98
    NimbraShader* mesh_vs;           // "flight_mesh.vert"
    NimbraShader* mesh_fs;           // "flight_mesh_classic_lut.frag"
    NimbraShader* line_vs;           // "flight_line.vert"
    NimbraGraphicsPipeline* pipelines[VEK_FLIGHT_PIPELINES];
    NimbraScenePresentChain* offscreen_chain;
    NimbraScenePresentChain* swapchain_chain;
    int32_t swapchain_format;        // the format the swapchain chain was made for
    NimbraTexture* material_lut;     // R8, 16 x 45
    uint8_t material_copy[VEK_FLIGHT_MATERIAL_BYTES];
    uint8_t material_valid;
    NimbraTexture* palette_lut;      // BGRA8 sRGB, 256 x 1
    uint8_t palette_copy[VEK_FLIGHT_PALETTE_BYTES];
    NimbraSampler* point_clamp;
    NimbraSampler* linear_clamp;
    const VekFlightAssetSource* source;  // may be null
    VekFlightSpriteCache* sprites;
    VekFlightBillboards* billboards;
    VekFlightBackdrop* backdrop;
    VekFlightStars* stars;
    VekFlightHyperstars* hyperstars;
    VekCockpitRenderer* cockpit;     // drawn after upscaling
    NimbraSceneBloom* bloom;         // at the output size
    float bloom_valid_fraction;      // share of the height bloom covers, 0..1
    int32_t warmed_generation;       // -1 for none
    VekFlightPipelineSettings warmed_settings;  // the settings the pipelines were last warmed for
    NimbraSampler* mesh_sampler;     // anisotropic, handed to both scenes
    VekFlightMotionBlur motion_blur;
    uint64_t last_present_us;
    uint64_t frame_interval_us;
    uint8_t history_valid;
    VekFlightTemporal temporal;
    NimbraRenderTarget* presented;   // what bloom and present read
    NimbraSceneSsaoSettings ssao;
    NimbraSceneShadowSettings shadows;
    uint8_t scene_models;
    uint8_t reload_all;
    uint16_t reload_species;         // 0xFFFF for none
    NimbraTexture* skybox;
    int32_t skybox_battle;           // -1 for none
    VekClassicSpeciesMesh classic_meshes[VEK_CLASSIC_SPECIES];  // per species, per mission
    VekSceneSpeciesMesh scene_meshes[VEK_CLASSIC_SPECIES];      // per species, per mission
    // The converted-model mesh tables of this frame: the scene reads them when it
    // records the frame, so they live here, not on a caller's stack. Entry 192 is the
    // target display's.
    NimbraSceneMeshTable scene_tables[VEK_FLIGHT_SCENE_TABLES + 1];
    uint32_t scene_tables_used;
    // The frame's motion history: the previous snapshot, the match table and the
    // previous camera's view-projection relative to this frame's origin.
    VekFlightMotionHistory frame_history;
    uint8_t frame_history_valid;
    float frame_previous_view_proj[16];
    int32_t frame_render_size[2];    // the scene's render size this frame
    uint8_t missing_source_reported;
};

// --- Instance --------------------------------------------------------------------------

// A new instance for an output of width x height: the scene colour format (17,
// R11G11B10F, from the presentation), the format of the presentation's flight texture
// (18, RGBA16F), the resources root text, the flight model source (may be null; the
// sprite sheets need one, so creation then fails) and the start-up settings. Null for
// missing settings or a size of 0 or less, and after any creation failure (the fatal
// renderer error of its step is requested and nothing stays allocated).
VekFlightRenderer* VekFlightRenderer_Init(int32_t width, int32_t height, int32_t scene_color_format,
                                          int32_t offscreen_format, const char* resource_root,
                                          const VekFlightAssetSource* source, const VekRenderSettings* settings,
                                          const VekPbrGlobals* pbr, const VekPointLightSettings* point_lights);
// The instance created last, null after its shutdown.
VekFlightRenderer* VekFlightRenderer_Current(void);
// Releases everything and frees the instance; null is accepted.
void VekFlightRenderer_Shutdown(VekFlightRenderer* renderer);
// Releases the per-mission GPU assets (classic species meshes, sprite sheets, skybox);
// the next flight frame prepares them again. Null is accepted.
void VekFlightRenderer_ReleaseMissionAssets(VekFlightRenderer* renderer);
// Forgets the motion history (the next frame starts a new one); null is accepted.
void VekFlightRenderer_InvalidateHistory(VekFlightRenderer* renderer);
// True when the sized resources exist at width x height: the same size again changes
// nothing; another is rebuilt ("render targets resized to <w>x<h>" on "vek.flight"),
// a failure requests "flight sized-resource recreation" and leaves none.
bool VekFlightRenderer_EnsureOutputSize(VekFlightRenderer* renderer, int32_t width, int32_t height);
// The renderer's settings that decide its pipelines (zeros for null).
VekFlightPipelineSettings VekFlightRenderer_PipelineSettings(const VekFlightRenderer* renderer);
// Applies the video options: a new swapchain format's present chain first, then the
// shadow, SSAO, temporal and motion-blur settings, then (only when the MSAA value
// changes) the main scene and its pipelines at the new sample count. A failure
// requests "flight swapchain present-chain rebuild" or "flight MSAA resource rebuild"
// and gives false. While a mission is warmed, settings that need other pipelines get
// them now (VekFlightRenderer_WarmPipelines, on a command buffer of its own), as does a
// resize by VekFlightRenderer_EnsureOutputSize.
bool VekFlightRenderer_ApplyQuality(VekFlightRenderer* renderer, int32_t ssao_quality, uint8_t shadows_on,
                                    int32_t shadow_atlas_size, int32_t temporal_mode, float sharpness,
                                    int32_t motion_blur_quality, float shutter, int32_t msaa_samples);
// Stores 0, 1 or 2; other values are ignored.
void VekFlightRenderer_SetStarfieldStyle(VekFlightRenderer* renderer, int32_t style);
void VekFlightRenderer_SetCockpit(VekFlightRenderer* renderer, VekCockpitRenderer* cockpit);
// The output size (0, 0 without renderer or sized resources); either may be null.
void VekFlightRenderer_GetRtDims(const VekFlightRenderer* renderer, int32_t* width, int32_t* height);
NimbraRenderTarget* VekFlightRenderer_SceneRt(VekFlightRenderer* renderer);
NimbraTexture* VekFlightRenderer_PipTexture(const VekFlightRenderer* renderer);

// --- Bloom and present -----------------------------------------------------------------

// Runs bloom over the presented scene colour, limited to the rows above the classic
// radio message line. False without command buffer, snapshot, renderer or main scene;
// true without work without bloom chain or for a snapshot that is not a flight.
bool VekFlightRenderer_ApplyBloom(VekFlightRenderer* renderer, NimbraCommandBuffer* cmd, const VekSnapshot* snapshot);
// The rows bloom covers for an output height H, the message line's top T and bottom B
// and the classic screen height S (480 for 0): min(H, max(0, trunc(H / S x (T - 1))))
// when H > 0, 0 < T < B and B <= S, else H.
int32_t VekFlightRenderer_BloomHeight(int32_t height, int32_t line_top, int32_t line_bottom, int32_t screen_height);
NimbraRenderTarget* VekFlightRenderer_BloomRt(VekFlightRenderer* renderer);
// Bloom intensity, 2 / output width, 2 / output height, bloom valid fraction; {0, 0, 0,
// 1} without renderer or output size.
void VekFlightRenderer_BloomParams(const VekFlightRenderer* renderer, float out[4]);
// Draws the tonemapped flight picture (bloom only with scene models) into the caller's
// pass on the presentation's flight texture, tinted; nothing without command buffer,
// pass, renderer, main scene or present chain.
void VekFlightRenderer_Present(VekFlightRenderer* renderer, NimbraCommandBuffer* cmd, NimbraRenderPass* pass,
                               const float tint[4]);
// The same into a swapchain pass with the swapchain's chain and a white tint.
void VekFlightRenderer_PresentSwapchain(VekFlightRenderer* renderer, NimbraCommandBuffer* cmd,
                                        NimbraRenderPass* pass);

// --- Settings rules ----------------------------------------------------------------------

// The sample count and temporal mode of a request: 8, 4 and 2 stay and turn temporal
// upscaling off; anything else is 1 sample with the requested mode when it is 0..4,
// else 1 (native AA).
void VekFlightRenderer_DeriveSamples(int32_t msaa, int32_t temporal_mode, int32_t* samples, int32_t* mode);
// 1024, 2048, 4096 and 8192 stay; anything else is 4096.
int32_t VekFlightRenderer_ShadowAtlasSize(int32_t size);
// The shadow record's ranges (cascades 1..4, splits ordered in 0.001..0.999, filter
// radii, biases and fractions).
void VekFlightRenderer_ClampShadows(NimbraSceneShadowSettings* shadows);

// --- Tuning (getters give the value shown for a null renderer; setters ignore one) ------

void VekFlightRenderer_ShadowsGet(const VekFlightRenderer* renderer, NimbraSceneShadowSettings* out);
void VekFlightRenderer_ShadowsSet(VekFlightRenderer* renderer, const NimbraSceneShadowSettings* shadows);
bool VekFlightRenderer_ShadowsDebugCascades(const VekFlightRenderer* renderer);  // false
void VekFlightRenderer_ShadowsSetDebugCascades(VekFlightRenderer* renderer, bool on);
// Zeroed, then the main scene's statistics of the last frame.
void VekFlightRenderer_ShadowsGetStats(const VekFlightRenderer* renderer, NimbraSceneDirectionalShadowStats* out);
void VekFlightRenderer_SsaoGet(const VekFlightRenderer* renderer, NimbraSceneSsaoSettings* out);
void VekFlightRenderer_SsaoSet(VekFlightRenderer* renderer, const NimbraSceneSsaoSettings* ssao);
int32_t VekFlightRenderer_SsaoGetQuality(const VekFlightRenderer* renderer);  // 0
void VekFlightRenderer_SsaoSetQuality(VekFlightRenderer* renderer, int32_t quality);
float VekFlightRenderer_SsaoGetIntensity(const VekFlightRenderer* renderer);  // 0
void VekFlightRenderer_SsaoSetIntensity(VekFlightRenderer* renderer, float value);
float VekFlightRenderer_SsaoGetRadiusView(const VekFlightRenderer* renderer);  // 0
void VekFlightRenderer_SsaoSetRadiusView(VekFlightRenderer* renderer, float value);
float VekFlightRenderer_SsaoGetBiasView(const VekFlightRenderer* renderer);  // 0
void VekFlightRenderer_SsaoSetBiasView(VekFlightRenderer* renderer, float value);
float VekFlightRenderer_SsaoGetPower(const VekFlightRenderer* renderer);  // 1
void VekFlightRenderer_SsaoSetPower(VekFlightRenderer* renderer, float value);
float VekFlightRenderer_SsaoGetDirect(const VekFlightRenderer* renderer);  // 0
void VekFlightRenderer_SsaoSetDirect(VekFlightRenderer* renderer, float value);
bool VekFlightRenderer_SsaoGetDebugViz(const VekFlightRenderer* renderer);  // false
void VekFlightRenderer_SsaoSetDebugViz(VekFlightRenderer* renderer, bool on);
int32_t VekFlightRenderer_MbGetQuality(const VekFlightRenderer* renderer);  // 0
// Above 2 is 2; a change to 0 makes the scene colour target the presented one.
void VekFlightRenderer_MbSetQuality(VekFlightRenderer* renderer, int32_t quality);
float VekFlightRenderer_MbGetShutter(const VekFlightRenderer* renderer);  // 0
void VekFlightRenderer_MbSetShutter(VekFlightRenderer* renderer, float shutter);
bool VekFlightRenderer_MbGetVelocityViz(const VekFlightRenderer* renderer);  // false
void VekFlightRenderer_MbSetVelocityViz(VekFlightRenderer* renderer, bool on);
bool VekFlightRenderer_MbGetPauseKeepBlur(const VekFlightRenderer* renderer);  // false
void VekFlightRenderer_MbSetPauseKeepBlur(VekFlightRenderer* renderer, bool on);
bool VekFlightRenderer_MbGetCameraBlur(const VekFlightRenderer* renderer);  // false
void VekFlightRenderer_MbSetCameraBlur(VekFlightRenderer* renderer, bool on);
