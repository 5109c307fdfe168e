/*
 * Keeps the render backend's shared state in one record and takes the GPU device from start to
 * shut-down. Both start calls lead to backend_start, which creates the device, configures an SDR
 * swapchain when there is a window, makes the shared samplers and then runs the presentation init
 * hook; a failure after the device is marked ready unwinds through the normal shut-down. An HDR
 * request is applied at once, while a display change just raises a flag that a later call
 * consumes, and both reach the swapchain through configure_swapchain. Around this sit the
 * texture-format table and its size arithmetic, the white-level formulas, capability queries, the
 * last error text and shader file loading.
 */
#include "platform/nimbra_render.h"

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_gpu_record.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_vk.h"
#include "platform/nimbra_window.h"

namespace {

// Storage size of one format. An uncompressed format counts as a block of one texel, so the same
// arithmetic serves both kinds.
struct FormatInfo {
    uint8_t block;          // texels per block side
    uint8_t bytes_per_block;
};

// Indexed directly by the NimbraTextureFormat value, so the rows must stay in enum order. Row 0
// has a block side of 0 and would cause a division by zero if callers did not check the format
// first.
const FormatInfo kFormatInfo[NIMBRA_TEXTURE_FORMAT_COUNT] = {
    {0, 0},                                          // invalid
    {1, 4}, {1, 4}, {1, 4}, {1, 4},                  // RGBA8, RGBA8 sRGB, BGRA8, BGRA8 sRGB
    {1, 2}, {1, 4}, {1, 4},                          // D16, D24, D32F
    {1, 1}, {1, 2}, {1, 2}, {1, 2}, {1, 4}, {1, 4},  // R8, RG8, R16 snorm, R16F, R32F, R32 uint
    {1, 4}, {1, 4}, {1, 8}, {1, 4}, {1, 8}, {1, 16}, // RG16F, RG16 snorm, RG32F, R11G11B10F, RGBA16F, RGBA32F
    {1, 4},                                          // RGB10A2
    {4, 8}, {4, 8}, {4, 16}, {4, 16}, {4, 8}, {4, 16}, // BC1, BC1 sRGB, BC3, BC3 sRGB, BC4, BC5
    {4, 16}, {4, 16}, {4, 16}, {4, 16},              // BC6H signed, BC6H unsigned, BC7, BC7 sRGB
};

// Shut-down resets the fields tied to the device one by one. The hooks, shader folder, HDR source,
// paper white and last error are left alone, so they carry over to the next start.
struct RenderState {
    // Null for a headless start; the output calls test it before touching the swapchain.
    SDL_Window* window;
    int ready;
    int headless;
    NimbraSampler* linear_sampler;
    NimbraSampler* nearest_sampler;
    int32_t composition;
    uint32_t swapchain_format;
    // The caller's wish, kept apart from hdr_active, which tells how the swapchain is really
    // configured. The two differ when HDR was asked for but could not be had.
    int hdr_requested;
    int hdr_active;
    // Set by a display change and consumed by the next Nimbra_ApplyPendingOutputHdr or successful
    // entry into Nimbra_SetOutputHdr.
    int hdr_pending;
    float headroom;
    float sdr_white_level;
    float sdr_content_gamma;
    // In nits: 0 to follow the display's SDR white level, otherwise 80 to 1000.
    float paper_white;
    char shader_folder[1024];
    char last_error[NIMBRA_RENDER_ERROR_MAX + 1];
    NimbraRenderDataStats stats;
    NimbraPresentationHooks hooks;
    int hooks_set;
    int hooks_started;
    // Writes the display's HDR headroom (below 1 counts as 1) and SDR white level (0 or
    // less counts as 1). Null: 1 and 1.
    NimbraDisplayHdrSource hdr_source;
};

// Everything starts at zero except the values for which zero is not neutral: the two display
// factors and the content gamma.
RenderState make_initial_state(void)
{
    RenderState s{};
    s.headroom = 1.0f;
    s.sdr_white_level = 1.0f;
    s.sdr_content_gamma = 2.2f;
    return s;
}

RenderState s_render = make_initial_state();
// Reported in place of the swapchain's format when set (Nimbra_SetSwapchainFormatOverride).
uint32_t s_swapchain_format_override;

// SDL reports an empty string when no error is set; the placeholder keeps messages from ending in
// nothing.
const char* sdl_error_text(void)
{
    const char* e = SDL_GetError();
    return (e && e[0]) ? e : "<no SDL error provided>";
}

// Falls back to 1 and 1 before asking the source, so a removed source does not leave the old
// display's values behind.
void read_display_hdr(void)
{
    s_render.headroom = 1.0f;
    s_render.sdr_white_level = 1.0f;
    if (!s_render.hdr_source) return;
    // Preset to 1 so that a source which writes just one of the two leaves the other neutral.
    float headroom = 1.0f, white = 1.0f;
    s_render.hdr_source(&headroom, &white);
    // Written so that a NaN fails the comparison and also becomes 1; the white level below works
    // the same way.
    s_render.headroom = headroom >= 1.0f ? headroom : 1.0f;
    s_render.sdr_white_level = white > 0.0f ? white : 1.0f;
}

bool window_supports_hdr(void)
{
    return s_render.window && NimbraVk_SupportsComposition(NIMBRA_COMPOSITION_HDR_EXTENDED_LINEAR);
}

// Configures the swapchain for HDR or SDR. Composition, format and HDR active are
// only stored after success.
bool configure_swapchain(bool hdr)
{
    int32_t composition;
    if (hdr) {
        if (!NimbraVk_SupportsComposition(NIMBRA_COMPOSITION_HDR_EXTENDED_LINEAR)) {
            Nimbra_SetRenderError("HDR extended-linear swapchain composition is unavailable");
            return false;
        }
        composition = NIMBRA_COMPOSITION_HDR_EXTENDED_LINEAR;
        if (!NimbraVk_SetSwapchainParameters(composition)) {
            Nimbra_SetRenderError("SDL_SetGPUSwapchainParameters failed for HDR output: %s", sdl_error_text());
            return false;
        }
    } else {
        // Linear SDR is preferred. If it is reported as supported but setting it fails, plain SDR
        // is tried before giving up.
        composition = NimbraVk_SupportsComposition(NIMBRA_COMPOSITION_SDR_LINEAR) ? NIMBRA_COMPOSITION_SDR_LINEAR
                                                                                   : NIMBRA_COMPOSITION_SDR;
        bool ok = NimbraVk_SetSwapchainParameters(composition);
        if (!ok && composition == NIMBRA_COMPOSITION_SDR_LINEAR) {
            composition = NIMBRA_COMPOSITION_SDR;
            ok = NimbraVk_SetSwapchainParameters(composition);
        }
        if (!ok) {
            Nimbra_SetRenderError("SDL_SetGPUSwapchainParameters failed for SDR output: %s", sdl_error_text());
            return false;
        }
    }
    // Read after the parameters are set, because the swapchain's format depends on its
    // composition.
    uint32_t format = NimbraVk_SwapchainFormat();
    if (format == 0) {
        Nimbra_SetRenderError("SDL returned an invalid swapchain texture format");
        return false;
    }
    s_render.composition = composition;
    s_render.swapchain_format = format;
    s_render.hdr_active = hdr ? 1 : 0;
    return true;
}

// Call after configure_swapchain has succeeded, since the text is built from the stored state.
// With HDR off, the status in brackets gives the reason.
void log_hdr_change(void)
{
    Nimbra_LogInfo("nimbra", "HDR output %s (%s, headroom %.2f)", s_render.hdr_active ? "enabled" : "disabled",
                   Nimbra_OutputHdrStatusName(Nimbra_OutputHdrStatus()), (double)s_render.headroom);
}

// Filter 1 makes the linear sampler and 0 the nearest one, for both minifying and magnifying. The
// caller owns the result and gives it back through release_shared_sampler.
NimbraSampler* make_shared_sampler(int32_t filter)
{
    NimbraSamplerDesc desc{};
    desc.min_filter = desc.mag_filter = filter;
    desc.mip_filter = 0;
    // Far above the level count of a real texture, so no mip level is cut off.
    desc.max_lod = 1000.0f;
    NimbraVkSampler* vk = NimbraVk_CreateSampler(&desc);
    if (!vk) {
        Nimbra_SetRenderError("SDL_CreateGPUSampler failed: %s", sdl_error_text());
        return nullptr;
    }
    auto* s = (NimbraSampler*)SDL_calloc(1, sizeof(NimbraSampler));
    if (!s) {
        // The wrapper that would have owned the GPU sampler does not exist, so it has to be
        // released here.
        NimbraVk_ReleaseSampler(vk);
        Nimbra_SetRenderError("SDL_CreateGPUSampler failed: out of memory");
        return nullptr;
    }
    s->gpu = vk;
    s->desc = desc;
    return s;
}

// Takes the address of the pointer so it can be cleared. Shut-down can then run after a start that
// made one sampler or none, and can run twice.
void release_shared_sampler(NimbraSampler** s)
{
    if (!*s) return;
    NimbraVk_ReleaseSampler((*s)->gpu);
    SDL_free(*s);
    *s = nullptr;
}

// Succeeds at once when a device is already running, without looking at the window passed. A null
// window starts headless and skips the swapchain, leaving its composition and format at 0.
int backend_start(SDL_Window* window)
{
    if (s_render.ready) return 1;
    // A new start returns the content gamma to 2.2, unlike paper white, which keeps its setting.
    s_render.sdr_content_gamma = 2.2f;
    s_render.window = window;
    s_render.headless = window ? 0 : 1;
    if (!NimbraVk_CreateDevice(window)) {
        Nimbra_SetRenderError("SDL_CreateGPUDevice failed: %s", sdl_error_text());
        return 0;
    }
    // One frame in flight: the backend waits for the previous presentation before
    // it acquires the next swapchain image.
    read_display_hdr();
    // Every windowed start begins in SDR; HDR comes later through Nimbra_SetOutputHdr.
    if (window && !configure_swapchain(false)) {
        NimbraVk_DestroyDevice();
        return 0;
    }
    // Set before the hooks run, because queries such as Nimbra_TextureFormatSupported answer 0
    // until then.
    s_render.ready = 1;
    if (!NimbraVk_AcceptsSpirv()) {
        Nimbra_SetRenderError("GPU backend does not support Nimbra compiled shader formats");
        Nimbra_RenderBackendShutdown();
        return 0;
    }
    Nimbra_LogInfo("nimbra", "Loading %s shaders for SDL GPU driver '%s'", "SPIR-V", NimbraVk_DriverName());
    s_render.linear_sampler = make_shared_sampler(1);
    // Skipped when the first sampler failed, so that failure's message stays the last render
    // error.
    if (s_render.linear_sampler) s_render.nearest_sampler = make_shared_sampler(0);
    if (!s_render.linear_sampler || !s_render.nearest_sampler) {
        Nimbra_RenderBackendShutdown();
        return 0;
    }
    if (s_render.hooks_set && s_render.hooks.init) {
        // Marked before init is called, so that an init which fails halfway still gets its
        // shutdown hook and can release what it had made.
        s_render.hooks_started = 1;
        if (!s_render.hooks.init()) {
            Nimbra_RenderBackendShutdown();
            return 0;
        }
    }
    return 1;
}

} // namespace

// --- Formats -------------------------------------------------------------------------

bool Nimbra_TextureFormatValid(uint32_t format) { return format >= 1 && format <= 30; }
// Relies on the depth formats being neighbours in the enum, as the block-compressed test relies on
// 21 to 30. Inserting a format means moving these bounds and the rows of kFormatInfo together.
bool Nimbra_TextureFormatIsDepth(uint32_t format) { return format >= 5 && format <= 7; }
bool Nimbra_TextureFormatIsBlockCompressed(uint32_t format) { return format >= 21 && format <= 30; }
// The sRGB variants are scattered through the enum, hence a list: RGBA8, BGRA8, BC1, BC3 and BC7.
bool Nimbra_TextureFormatIsSrgb(uint32_t format)
{
    return format == 2 || format == 4 || format == 22 || format == 24 || format == 30;
}

// Either output may be null. An invalid format leaves both untouched.
bool Nimbra_TextureFormatBlockInfo(uint32_t format, uint32_t* block_size, uint32_t* bytes_per_block)
{
    if (!Nimbra_TextureFormatValid(format)) return false;
    if (block_size) *block_size = kFormatInfo[format].block;
    if (bytes_per_block) *bytes_per_block = kFormatInfo[format].bytes_per_block;
    return true;
}

// Counts whole blocks per side, rounding up. For BC1 (4 texels a side, 8 bytes) a 10 x 6 region
// gives (10 + 3) / 4 = 3 by (6 + 3) / 4 = 2 blocks, so 48 bytes. A null output just asks whether
// the size is valid.
bool Nimbra_TextureRegionBytes(uint32_t format, uint32_t width, uint32_t height, uint64_t* bytes)
{
    uint32_t block = 0, per_block = 0;
    if (!Nimbra_TextureFormatBlockInfo(format, &block, &per_block) || width == 0 || height == 0) return false;
    // Widened to 64 bits before the addition, since a width near 2^32 would otherwise wrap to a
    // tiny block count.
    uint64_t bw = ((uint64_t)width + block - 1) / block;
    uint64_t bh = ((uint64_t)height + block - 1) / block;
    // bw * bh is below 2^64; the bytes per block may carry it past 64 bits.
    if (bw * bh > UINT64_MAX / per_block) return false;
    if (bytes) *bytes = bw * bh * per_block;
    return true;
}

// --- Start-up and shut-down ------------------------------------------------------------

void Nimbra_SetShaderFolder(const char* folder) { Nimbra_CopyString(s_render.shader_folder, sizeof(s_render.shader_folder), folder); }
// Points into the backend's own buffer, so the text changes with the next Nimbra_SetShaderFolder.
const char* Nimbra_ShaderFolder(void) { return s_render.shader_folder; }

int Nimbra_RenderBackendInit(void)
{
    SDL_Window* window = Nimbra_MainWindow();
    if (!window) {
        Nimbra_SetRenderError("SDL_ClaimWindowForGPUDevice failed: %s", "no main window");
        return 0;
    }
    return backend_start(window);
}

int Nimbra_RenderBackendInitHeadless(void) { return backend_start(nullptr); }

// Also the clean-up for a start that failed partway, which is why a bare device is enough to get
// past the first test. The order matters: the hooks go first while device and samplers still
// exist, then the objects made from the device, and the device last.
void Nimbra_RenderBackendShutdown(void)
{
    if (!s_render.ready && !NimbraVk_DeviceReady()) return;
    if (s_render.hooks_started && s_render.hooks.shutdown) s_render.hooks.shutdown();
    // Cleared so that a second shut-down does not call the hook again.
    s_render.hooks_started = 0;
    Nimbra_GpuReleaseDetachedPasses();
    release_shared_sampler(&s_render.linear_sampler);
    release_shared_sampler(&s_render.nearest_sampler);
    NimbraVk_DestroyDevice();
    s_render.ready = 0;
    s_render.composition = 0;
    s_render.swapchain_format = 0;
    s_render.hdr_active = 0;
    // The wish is dropped along with the device, so after a restart HDR has to be requested again.
    s_render.hdr_requested = 0;
    s_render.hdr_pending = 0;
    s_render.stats = NimbraRenderDataStats{};
}

int Nimbra_RenderBackendReady(void) { return s_render.ready; }

// Copies the record, so the caller's may be temporary; null removes the hooks. Install them before
// the start, because backend_start is where init is run.
void Nimbra_SetPresentationHooks(const NimbraPresentationHooks* hooks)
{
    s_render.hooks_set = hooks ? 1 : 0;
    s_render.hooks = hooks ? *hooks : NimbraPresentationHooks{};
}

const NimbraPresentationHooks* Nimbra_PresentationHooksInstalled(void)
{
    return s_render.hooks_set ? &s_render.hooks : nullptr;
}

// --- Output configuration ----------------------------------------------------------------

int Nimbra_SetOutputHdr(int enabled)
{
    // Without a ready device and a window the wish is not even remembered, and no render error is
    // set.
    if (!s_render.ready || !s_render.window || s_render.headless) return 0;
    // The wish is worked out afresh below, which covers a waiting display change too.
    s_render.hdr_pending = 0;
    s_render.hdr_requested = enabled ? 1 : 0;
    int wish = (s_render.hdr_requested && window_supports_hdr()) ? 1 : 0;
    // Reconfigures on a real change alone. A result of 1 does not mean HDR is on: a request the
    // backend cannot meet also ends here, with SDR kept and the wish stored.
    // Nimbra_OutputHdrEnabled tells which it is.
    if (wish == s_render.hdr_active) return 1;
    if (!configure_swapchain(wish != 0)) return 0;
    log_hdr_change();
    return 1;
}

int Nimbra_OutputSupportsHdr(void)
{
    if (!s_render.ready || !s_render.window || s_render.headless) {
        Nimbra_SetRenderError("Cannot reconfigure output without a GPU device and window");
        return 0;
    }
    // Lack of HDR support is an ordinary 0; the render error is set just for a missing device or
    // window.
    return window_supports_hdr() ? 1 : 0;
}

// The new headroom and white level count from here on, but the swapchain is left as it is until
// Nimbra_ApplyPendingOutputHdr runs, so the caller of that decides when it may change.
void Nimbra_OnOutputHdrStateChanged(void)
{
    read_display_hdr();
    s_render.hdr_pending = 1;
}

void Nimbra_ApplyPendingOutputHdr(void)
{
    if (!s_render.hdr_pending) return;
    // Cleared before the attempt, so a failed change is not retried on each call but waits for the
    // next display change.
    s_render.hdr_pending = 0;
    if (!s_render.ready || !s_render.window || s_render.headless) return;
    int wish = (s_render.hdr_requested && window_supports_hdr()) ? 1 : 0;
    if (wish == s_render.hdr_active) return;
    // A failure leaves the render error recorded and the old swapchain in use.
    if (configure_swapchain(wish != 0)) log_hdr_change();
}

int Nimbra_OutputHdrEnabled(void) { return s_render.hdr_active; }

// The order of the tests picks the reason. With HDR requested but inactive, a headroom of 4 means
// the display could show it and the backend could not, while a headroom of 1 puts it down to the
// display.
int32_t Nimbra_OutputHdrStatus(void)
{
    if (s_render.hdr_active) return NIMBRA_HDR_ACTIVE;
    if (!s_render.hdr_requested) return NIMBRA_HDR_DISABLED;
    return s_render.headroom > 1.0f ? NIMBRA_HDR_UNSUPPORTED : NIMBRA_HDR_DISPLAY_NOT_HDR;
}

const char* Nimbra_OutputHdrStatusName(int32_t status)
{
    switch (status) {
    case NIMBRA_HDR_ACTIVE: return "active";
    case NIMBRA_HDR_DISABLED: return "disabled";
    case NIMBRA_HDR_DISPLAY_NOT_HDR: return "display not in HDR mode";
    case NIMBRA_HDR_UNSUPPORTED: return "unsupported by the render backend";
    default: return "unknown";
    }
}

// In the extended-linear composition 1.0 stands for 80 nits, so a paper white of 200 gives a scale
// of 2.5. Other compositions need no scaling.
float Nimbra_ComputeSdrWhiteScale(int32_t composition, float paper_white, float sdr_white_level)
{
    if (composition != NIMBRA_COMPOSITION_HDR_EXTENDED_LINEAR) return 1.0f;
    if (paper_white > 0.0f) return paper_white / 80.0f;
    return sdr_white_level;
}

// Restates the display's peak relative to the chosen paper white. Headroom 4 at white level 2 is a
// peak of 640 nits; with paper white 200 that leaves 3.2, and with 1000 it would be 0.64, which is
// raised to 1.
float Nimbra_ComputeReportedHeadroom(int32_t composition, float paper_white, float sdr_white_level, float headroom)
{
    if (composition != NIMBRA_COMPOSITION_HDR_EXTENDED_LINEAR || paper_white <= 0.0f) return headroom;
    float h = headroom * sdr_white_level * 80.0f / paper_white;
    return h < 1.0f ? 1.0f : h;
}

float Nimbra_OutputHdrHeadroom(void)
{
    return Nimbra_ComputeReportedHeadroom(s_render.composition, s_render.paper_white, s_render.sdr_white_level,
                                          s_render.headroom);
}

float Nimbra_OutputSdrWhiteLevel(void)
{
    return Nimbra_ComputeSdrWhiteScale(s_render.composition, s_render.paper_white, s_render.sdr_white_level);
}

// Zero and negative values are stored as 0, which hands the choice back to the display. Others are
// clamped: 50 becomes 80 and 1200 becomes 1000.
void Nimbra_SetOutputPaperWhiteNits(float nits)
{
    s_render.paper_white = nits <= 0.0f ? 0.0f : nits < 80.0f ? 80.0f : nits > 1000.0f ? 1000.0f : nits;
}
float Nimbra_OutputPaperWhiteNits(void) { return s_render.paper_white; }

// Zero and negative values are stored as 0 and not raised to the minimum; 0.5 becomes 1 and 5
// becomes 3.
void Nimbra_SetOutputSdrContentGamma(float gamma)
{
    s_render.sdr_content_gamma = gamma <= 0.0f ? 0.0f : gamma < 1.0f ? 1.0f : gamma > 3.0f ? 3.0f : gamma;
}
float Nimbra_OutputSdrContentGamma(void) { return s_render.sdr_content_gamma; }

uint32_t Nimbra_SwapchainFormat(void)
{
    return s_swapchain_format_override ? s_swapchain_format_override : s_render.swapchain_format;
}

void Nimbra_SetSwapchainFormatOverride(uint32_t format) { s_swapchain_format_override = format; }
int32_t Nimbra_SwapchainComposition(void) { return s_render.composition; }

void Nimbra_SetDisplayHdrSource(NimbraDisplayHdrSource source) { s_render.hdr_source = source; }
NimbraDisplayHdrSource Nimbra_DisplayHdrSourceInstalled(void) { return s_render.hdr_source; }

// --- Capabilities and information ----------------------------------------------------------

static bool usage_is_creatable(uint32_t usage)
{
    // Passes when at least one of these bits is set. A usage with none of them is turned down
    // before the backend is asked.
    return (usage & (NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_COLOR_TARGET |
                     NIMBRA_TEXTURE_USAGE_DEPTH_TARGET | NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_READ |
                     NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_WRITE |
                     NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_SIMULTANEOUS)) != 0;
}

int Nimbra_TextureFormatSupported(uint32_t format, uint32_t usage)
{
    if (!s_render.ready || !Nimbra_TextureFormatValid(format) || !usage_is_creatable(usage)) return 0;
    return NimbraVk_TextureFormatSupported(format, usage) ? 1 : 0;
}

int Nimbra_TextureFormatSupportsSampleCount(uint32_t format, uint32_t count)
{
    if (!s_render.ready || !Nimbra_TextureFormatValid(format)) return 0;
    // Rejects counts other than these four here, so the backend is asked about powers of two up to
    // 8.
    if (count != 1 && count != 2 && count != 4 && count != 8) return 0;
    return NimbraVk_TextureFormatSupportsSampleCount(format, count) ? 1 : 0;
}

const char* Nimbra_RenderDriverName(void) { return s_render.ready ? NimbraVk_DriverName() : "unavailable"; }

// Fills in all fields even without a device, so callers can print them unchecked: "unavailable"
// means no device, "unknown" one that reports no text.
void Nimbra_RenderGpuDeviceInfo(NimbraGpuDeviceInfo* out)
{
    if (!out) return;
    out->reserved = nullptr;
    if (!s_render.ready) {
        out->device_name = "unavailable";
        out->driver_version = "unavailable";
        return;
    }
    const char* name = NimbraVk_DeviceName();
    const char* version = NimbraVk_DriverVersion();
    out->device_name = (name && name[0]) ? name : "unknown";
    out->driver_version = (version && version[0]) ? version : "unknown";
}

void Nimbra_GetRenderDataStats(NimbraRenderDataStats* out)
{
    if (out) *out = s_render.stats;
}
// Hands out the live record, so writes through it show in the next Nimbra_GetRenderDataStats. Its
// address stays the same across resets and restarts.
NimbraRenderDataStats* Nimbra_RenderStatsMutable(void) { return &s_render.stats; }
void Nimbra_ResetRenderDataStats(void) { s_render.stats = NimbraRenderDataStats{}; }
// Null before a start and after shut-down. The backend owns the sampler, so fetch it again after a
// restart.
NimbraSampler* Nimbra_LinearSampler(void) { return s_render.linear_sampler; }
NimbraSampler* Nimbra_NearestSampler(void) { return s_render.nearest_sampler; }

// The backend keeps no debug labels; the recording seam sees them.
void Nimbra_GpuDebugPush(NimbraCommandBuffer* cmd, const char* label)
{
    // A record is built just while recording is on; otherwise the call costs these two tests.
    if (!cmd || !Nimbra_GpuRecording()) return;
    NimbraGpuRecord r = {};
    r.kind = NIMBRA_GPU_RECORD_DEBUG_PUSH;
    r.name = label;
    Nimbra_GpuRecord(&r);
}
void Nimbra_GpuDebugPop(NimbraCommandBuffer* cmd)
{
    if (!cmd || !Nimbra_GpuRecording()) return;
    NimbraGpuRecord r = {};
    r.kind = NIMBRA_GPU_RECORD_DEBUG_POP;
    Nimbra_GpuRecord(&r);
}
void Nimbra_GpuDebugMarker(NimbraCommandBuffer* cmd, const char* label)
{
    if (!cmd || !Nimbra_GpuRecording()) return;
    NimbraGpuRecord r = {};
    r.kind = NIMBRA_GPU_RECORD_DEBUG_MARKER;
    r.name = label;
    Nimbra_GpuRecord(&r);
}
void Nimbra_GpuDebugNameTexture(NimbraTexture*, const char*) {}
void Nimbra_GpuDebugNameBuffer(NimbraBuffer*, const char*) {}

// --- Errors --------------------------------------------------------------------------------

void Nimbra_SetRenderError(const char* format, ...)
{
    char text[NIMBRA_RENDER_ERROR_MAX + 1];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 511 characters plus the terminator, and a null format gives an empty
    // message.
    SDL_vsnprintf(text, sizeof(text), format ? format : "", args);
    va_end(args);
    // The text may be an argument of this very call (an SDL error, the old line).
    std::memcpy(s_render.last_error, text, sizeof(text));
    // Passed as an argument and not as the format, because the finished text may itself contain
    // percent signs.
    Nimbra_LogError("nimbra", "%s", text);
}

// Gives a readable sentence when nothing was recorded, so messages can include the result
// directly.
const char* Nimbra_RenderLastError(void)
{
    return s_render.last_error[0] ? s_render.last_error : "No renderer diagnostic was recorded.";
}

void Nimbra_ClearRenderError(void) { s_render.last_error[0] = '\0'; }

// Uses the error recorded so far, so the failing call's reason must be set before this and not
// cleared in between. Text beyond the buffer is cut.
void Nimbra_RequestFatalRendererError(const char* phase)
{
    char text[1024];
    SDL_snprintf(text, sizeof(text),
                 "An unexpected rendering error occurred during %s.\n\nGPU backend: %s\nError: %s\n\nThe "
                 "application cannot continue safely. See the log for additional context.",
                 (phase && phase[0]) ? phase : "GPU work", Nimbra_RenderDriverName(), Nimbra_RenderLastError());
    Nimbra_RequestFatalError("Renderer Error", text);
}

// --- Compiled shaders ----------------------------------------------------------------------

bool Nimbra_ChooseShaderFormat(const char** extension, const char** format_name)
{
    if (!NimbraVk_AcceptsSpirv()) {
        Nimbra_SetRenderError("GPU backend does not support Nimbra compiled shader formats");
        return false;
    }
    // Either output may be null, for callers that need just the other or the yes or no.
    if (extension) *extension = "spv";
    if (format_name) *format_name = "SPIR-V";
    return true;
}

bool Nimbra_ReadShaderFile(const char* name, const char* extension, char path[1024], void** code, size_t* size)
{
    // All outputs are cleared first, so after a failure there is no buffer to free.
    path[0] = '\0';
    *code = nullptr;
    *size = 0;
    if (!name) {
        SDL_SetError("shader path is too long");
        return false;
    }
    int n = SDL_snprintf(path, 1024, "%s/%s.%s", s_render.shader_folder, name, extension ? extension : "");
    // SDL_snprintf returns the length the full path needs, so 1024 or more means it was cut. The
    // cut path is discarded because it could name another file.
    if (n < 0 || n >= 1024) {
        path[0] = '\0';
        SDL_SetError("shader path is too long");
        return false;
    }
    size_t bytes = 0;
    void* data = SDL_LoadFile(path, &bytes);
    // The path is left filled in, so the caller can name the file next to SDL's own error text.
    if (!data) return false;
    *code = data;
    *size = bytes;
    return true;
}
