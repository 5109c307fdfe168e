// Presentation layers: what producers submit during a frame and Nimbra_Present
// draws, in submission order, into the letterboxed window.
#pragma once

#include <cstdint>

struct NimbraTexture;
struct NimbraRenderTarget;
struct NimbraCommandBuffer;
struct NimbraRenderPass;
struct NimbraPresentationHooks;

enum NimbraPixelFormat : uint32_t {
    NIMBRA_PIXEL_INDEX8 = 1,
    NIMBRA_PIXEL_XRGB1555 = 2,
    NIMBRA_PIXEL_RGB565 = 3,
    NIMBRA_PIXEL_BGRX8888 = 4,
    NIMBRA_PIXEL_BGRA8888 = 5,
    NIMBRA_PIXEL_ABGR8888 = 6, // R, G, B, A bytes
    NIMBRA_PIXEL_ARGB8888 = 7,
};

// Bytes per pixel of a pixel-frame format, 0 for an invalid one.
int32_t Nimbra_PixelFormatBytes(uint32_t format);

struct NimbraRectI {
    int32_t x, y, w, h;
};

// How a pixel frame or texture layer is composed over what lies below it. Any other
// value composes opaquely.
enum NimbraPresentBlend : int32_t {
    NIMBRA_PRESENT_BLEND_OPAQUE = 0,
    NIMBRA_PRESENT_BLEND_ALPHA = 1,
    NIMBRA_PRESENT_BLEND_PREMULTIPLIED = 2,
};

// A CPU picture submitted for presentation. The record is copied at submission;
// pixels, palette and coverage are only referenced and must stay valid until the
// frame is presented.
struct NimbraPixelFrame {
    const uint8_t* pixels;   // top row first
    int32_t width, height;   // above 0
    int32_t pitch;           // at least width * bytes per pixel
    int32_t bits_per_pixel;  // informative; the format decides
    uint32_t format;         // NimbraPixelFormat
    int32_t color_space;     // 1: linear values composed as stored; else sRGB-encoded
    const uint8_t* palette;  // 256 x (R, G, B, A); required for format 1
    uint32_t generation;     // changes whenever pixels or palette change
    NimbraRectI destination; // logical units
    int32_t blend;           // NimbraPresentBlend
    int32_t filter;          // 0 linear, 1 nearest, 2 linear with the shader's filter flag
    int32_t raw_color;       // non-zero: composed as stored
    int32_t color_key_enabled;
    uint32_t color_key;      // compared with the source value (the index for format 1)
    const uint8_t* coverage; // optional, one byte per pixel
    int32_t coverage_pitch;  // 0 or less: the width
    int32_t tint_enabled;
    float tint[4];
    NimbraRectI clip;        // logical units; applied when w and h are above 0
};

// A GPU texture (or the texture of a render target) shown for one frame. Copied at
// submission; the texture must outlive the frame or be destroyed, which cancels
// the layer. Always sampled linearly with the composition filter flag set.
struct NimbraTextureLayer {
    NimbraTexture* texture;
    NimbraRectI destination; // logical units; w and h above 0
    int32_t blend;           // as for pixel frames
    int32_t color_mode;      // 0 by the texture's format, 1 values as stored, 2 linear SDR colour
    int32_t color_adjust_enabled;
    float multiply[4];       // RGBA multiplier, with adjust enabled
    float add[3];            // RGB added after the multiplier, with adjust enabled
    NimbraRectI clip;        // logical units; applied when w and h are above 0
};

// Records straight into the swapchain pass. The command buffer is not the
// callback's: it refuses uploads and reports a render pass as active. The texture
// is a view of the swapchain image (not owned). Failure is reported by marking the
// command buffer failed.
typedef void (*NimbraSwapchainLayerCallback)(NimbraCommandBuffer* cmd, NimbraRenderPass* pass,
                                             NimbraTexture* swapchain, uint32_t width, uint32_t height,
                                             void* user);
// Drawn only when the picture fills the whole window at exactly the required size.
struct NimbraSwapchainLayer {
    // Records into the swapchain pass (NimbraSwapchainLayerCallback), with `user`.
    NimbraSwapchainLayerCallback callback;
    void* user;
    int32_t width;  // required swapchain size in pixels
    int32_t height;
    const char* label; // informative
};

enum {
    NIMBRA_LAYER_CAPACITY = 64,
    NIMBRA_PIXEL_LAYER_CAPACITY = 8,
    NIMBRA_COMPOSITION_PIPELINE_CAPACITY = 8,
};

// The render backend's start and shut-down hooks of this module: composition
// shaders and pipelines, pixel slots, the texture-destroy hook. The platform
// start-up installs them (Nimbra_SetPresentationHooks) before the backend starts;
// tools that start the backend themselves do the same.
const NimbraPresentationHooks* Nimbra_PresentationHooks(void);

// 1 when the previous presentation's GPU work is done (one frame in flight). 0
// with "Cannot wait for presentation without a GPU device and window" or
// "SDL_WaitForGPUSwapchain failed: %s" as render error.
int Nimbra_WaitForPresentationSlot(void);
// Empties the layer list; the generation advances (never to 0), so every handle of
// the frame before goes stale.
void Nimbra_ClearRenderSubmissions(void);

// Layer handles: (index + 1) | (generation << 16); 0 means refused (render error set).
uint32_t Nimbra_SubmitPixelLayer(const NimbraPixelFrame* frame);
uint32_t Nimbra_SubmitTextureLayer(const NimbraTextureLayer* layer);
int Nimbra_SubmitSwapchainRenderLayer(const NimbraSwapchainLayer* layer);
// A live handle of this frame: the layer keeps its place (and pixel slot) but is
// neither uploaded nor drawn. Anything else is ignored.
void Nimbra_CancelRenderSubmission(uint32_t handle);

// Uploads the pixel layers, draws every layer in order into the swapchain and
// presents. 1 also when nothing was submitted (then nothing is touched) and when
// the window has no area (the uploads are still submitted).
int Nimbra_Present(void);

// 1 when a direct swapchain layer of that size would be drawn now.
int Nimbra_CanRenderDirectToSwapchain(int32_t width, int32_t height);
// The presentation rectangle of the window's pixel size; 1 when it has an area.
int Nimbra_GetContentPixelRect(NimbraRectI* out);

// Draws a pixel frame into a single-sampled render target, its destination taken
// in target pixels. clear non-zero: the target is cleared first (to clear_color, or
// transparent black when null); otherwise its content is kept.
int Nimbra_ComposePixelLayerToRenderTarget(NimbraRenderTarget* target, const NimbraPixelFrame* frame, int clear,
                                           const float* clear_color);

// --- Inspection (tests, diagnostics) ---

// Layers in the list this frame (cancelled ones included) and the current
// generation.
uint32_t Nimbra_RenderSubmissionCount(void);
uint16_t Nimbra_RenderSubmissionGeneration(void);
// Pipelines held in the composition cache (at most
// NIMBRA_COMPOSITION_PIPELINE_CAPACITY).
uint32_t Nimbra_CompositionPipelineCount(void);
// Pipelines of the cache's keys made for one kind of draw (the composition shader's
// mode, filter flag and encoding flag fixed, no SDR content gamma): each draws what
// its key's own pipeline draws, with fewer instructions on a CPU driver.
uint32_t Nimbra_CompositionFixedPipelineCount(void);
// Test seam: 0 draws every composition with its key's own pipeline, 1 (the default,
// and again after the backend shuts down) lets draws use the fixed ones.
void Nimbra_SetCompositionFixedPipelines(int enabled);

// The values a composition draw hands to the shader (12 floats: mode, filter flag,
// output scale, SDR gamma, multiplier RGBA, add RGB, and 1 when the target stores
// sRGB-encoded values without encoding on write (8- and 10-bit UNORM formats), so
// the shader encodes linear colour itself; else 0).
struct NimbraCompositionUniforms {
    float mode;
    float filter;
    float output_scale;
    float sdr_gamma;
    float multiply[4];
    float add[3];
    float encode_srgb;
};
// Test seam: called with every composition draw's values (null: none).
typedef void (*NimbraCompositionObserver)(void* user, const NimbraCompositionUniforms* uniforms,
                                          const NimbraRectI* viewport, const NimbraRectI* scissor);
void Nimbra_SetCompositionObserver(NimbraCompositionObserver observer, void* user);

// Test seam: while set, the next Nimbra_Present that draws also copies the
// finished swapchain picture as RGBA bytes (top row first, width * 4 per row) into
// the record, then clears the seam. `done` becomes 1 when the copy arrived.
struct NimbraPresentCapture {
    uint8_t* rgba;
    uint32_t capacity; // bytes
    uint32_t width;
    uint32_t height;
    int32_t done;
};
void Nimbra_SetPresentCapture(NimbraPresentCapture* capture);
