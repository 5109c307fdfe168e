// Temporal upscaling modes and the per-mode numbers the scene needs before any GPU
// work: the render size of a mode at an output size, the texture LOD bias that
// keeps mip selection at output sharpness, and the sub-pixel camera jitter of a
// frame. No GPU work; any thread.
#pragma once

#include <cstdint>

struct NimbraScene;

// 0 "off", 1 "native_aa", 2 "quality", 3 "balanced", 4 "performance".
typedef uint32_t NimbraTemporalMode;
enum : uint32_t {
    NIMBRA_TEMPORAL_OFF = 0,
    NIMBRA_TEMPORAL_NATIVE_AA = 1,
    NIMBRA_TEMPORAL_QUALITY = 2,
    NIMBRA_TEMPORAL_BALANCED = 3,
    NIMBRA_TEMPORAL_PERFORMANCE = 4,
    NIMBRA_TEMPORAL_MODE_COUNT = 5,
};

// The mode's name; "invalid" for any other value.
const char* NimbraTemporal_ModeName(uint32_t mode);
// 1 with *mode set for one of the five names (exact, case-sensitive); 0 otherwise
// or for null arguments, *mode untouched.
int NimbraTemporal_ParseMode(const char* text, uint32_t* mode);
// Mode 0: the display size. Modes 1..4: the display size divided by the mode's
// upscale ratio 1.0, 1.5, 1.7 or 2.0, truncated. 0 for another mode, null outputs or
// a zero display dimension.
int NimbraTemporal_GetRenderResolution(uint32_t mode, uint32_t display_width, uint32_t display_height,
                                       uint32_t* width, uint32_t* height);
// log2(render / display) - 1 for modes 1..4 when both widths are non-zero and the
// display is at least the render width; 0 otherwise.
float NimbraTemporal_GetMipLodBias(uint32_t mode, uint32_t render_width, uint32_t display_width);
// The number of jitter phases for a render and display width: ceil(8 (display /
// render)^2); 0 for a zero width.
int32_t NimbraTemporal_JitterPhaseCount(uint32_t render_width, uint32_t display_width);
// The camera jitter of a frame in render pixels, inside -0.5..0.5: the Halton (2, 3)
// point at index (frame mod phases) + 1, minus 0.5. 0 for null outputs or zero widths.
int NimbraTemporal_GetJitter(uint64_t frame_index, uint32_t render_width, uint32_t display_width, float* x,
                             float* y);

// --- The upscaler -----------------------------------------------------------------

struct NimbraTexture;
struct NimbraRenderTarget;
struct NimbraCommandBuffer;
struct NimbraTemporalUpscaler;

struct NimbraTemporalUpscalerDesc {
    uint32_t max_render_width;
    uint32_t max_render_height;
    uint32_t display_width;
    uint32_t display_height;
    int32_t output_format; // a NimbraTextureFormat
    int32_t retain_dilated_motion;
    int32_t debug_messages;
};

struct NimbraTemporalUpscalerDispatch {
    NimbraCommandBuffer* command_buffer;
    NimbraTexture* color;          // render size; sampled and compute read
    NimbraTexture* depth;          // R32F, compute read; reversed (1 near, 0 far)
    NimbraTexture* motion_vectors; // compute read; times the scale: render pixels to the previous position
    NimbraTexture* reactive_mask;  // optional, sampled
    NimbraTexture* transparency_mask; // optional, compute read
    NimbraTexture* exposure;       // optional
    NimbraTexture* output;         // display size, compute write
    uint32_t render_width, render_height;
    uint32_t display_width, display_height;
    float jitter_x, jitter_y; // render pixels
    float motion_vector_scale_x, motion_vector_scale_y;
    float frame_time_ms;
    float pre_exposure;
    float camera_near;
    float camera_fov_y; // radians
    float view_to_metres;
    float sharpness;
    int32_t sharpening;
    int32_t reset_history;
    int32_t debug_view;
    int32_t use_retained_motion;
};

struct NimbraTemporalProfileInfo {
    int32_t manifest_schema;
    char manifest_tag[32];
    char profile_name[32];
    char render_driver[64];
    char fallback_reason[256];
    char atomic_layout[32];
    int32_t profile_attempts;
    int32_t uses_fp16;
    int32_t uses_wave_spd;
    int32_t uses_lanczos_lut;
    int32_t uses_direct_history;
};

// Null for a null description, a zero size or a failure (the reason is logged
// under "fsr3").
NimbraTemporalUpscaler* NimbraTemporalUpscaler_Create(const NimbraTemporalUpscalerDesc* desc);
void NimbraTemporalUpscaler_Destroy(NimbraTemporalUpscaler* upscaler);
// Checks the input before any GPU work, then records the passes on the command
// buffer. 0 with LastError set on failure.
int NimbraTemporalUpscaler_Dispatch(NimbraTemporalUpscaler* upscaler, const NimbraTemporalUpscalerDispatch* input);
// The dilated depth (R32F) and dilated motion (RG16F, texture-coordinate units from
// the current to the previous position) of the last dispatch, only after it succeeded.
NimbraTexture* NimbraTemporalUpscaler_DilatedDepth(NimbraTemporalUpscaler* upscaler);
NimbraTexture* NimbraTemporalUpscaler_DilatedMotionVectors(NimbraTemporalUpscaler* upscaler);
// The history target written by the last successful direct-history dispatch.
NimbraRenderTarget* NimbraTemporalUpscaler_OutputTarget(NimbraTemporalUpscaler* upscaler);
int NimbraTemporalUpscaler_UsesDirectHistory(const NimbraTemporalUpscaler* upscaler);
NimbraTexture* NimbraTemporalUpscaler_RetainedDilatedMotionVectors(NimbraTemporalUpscaler* upscaler);
void NimbraTemporalUpscaler_InvalidateRetainedMotionVectors(NimbraTemporalUpscaler* upscaler);
const char* NimbraTemporalUpscaler_LastError(const NimbraTemporalUpscaler* upscaler);
// The input of the last dispatch that passed the checks (for diagnostics and tests);
// 0 before the first.
int NimbraTemporalUpscaler_LastDispatch(const NimbraTemporalUpscaler* upscaler, NimbraTemporalUpscalerDispatch* out);
int NimbraTemporalUpscaler_GetProfileInfo(const NimbraTemporalUpscaler* upscaler, NimbraTemporalProfileInfo* info);

// --- The scene's temporal steps ------------------------------------------------------

// 1 when every temporal resource exists; tried once until Release.
int NimbraSceneTemporal_Ensure(NimbraScene* scene);
void NimbraSceneTemporal_Release(NimbraScene* scene);
// Upscales the scene's current output; the result becomes the scene's output.
int NimbraSceneTemporal_Dispatch(NimbraScene* scene, NimbraCommandBuffer* cmd, int32_t use_retained_motion);
// 1 when the scene's output may be drawn on (the upscaler's own history is first
// copied into "scene.fsr_output").
int NimbraSceneTemporal_EnsureMutableOutput(NimbraScene* scene, NimbraCommandBuffer* cmd);
