// Presentation layers: the frame's layer table, the pixel slots that carry CPU
// pictures to the GPU across frames, the composition pipeline cache and the
// present itself. Main thread only; nothing here is locked.
#include "platform/nimbra_present.h"

#include <SDL.h>

#include <cstring>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_vk.h"
#include "platform/nimbra_window.h"

namespace {

// The last slot belongs to Nimbra_ComposePixelLayerToRenderTarget, and the slots before it to the
// pixel layers of a frame. Keeping them apart means that composing into a render target between
// two presents does not overwrite what a layer's slot remembers.
enum { kSlotCount = NIMBRA_PIXEL_LAYER_CAPACITY + 1, kComposeSlot = NIMBRA_PIXEL_LAYER_CAPACITY };
// Cancelled is zero, so a freshly cleared LayerRecord draws nothing until its kind is set. A
// cancelled record keeps its place in the table, because handles are built from the index and
// moving later records down would make their handles point at the wrong layer.
enum { kKindCancelled = 0, kKindPixel = 1, kKindTexture = 2, kKindSwapchain = 3 };

// Survives from frame to frame, so that an unchanged picture need not be sent again. Slots are
// given out by order of submission: the third pixel layer of a frame gets slot 2. The slot owns
// `texture` and `transfer`; `view.gpu` repeats the `texture` pointer and must not be released
// separately.
struct PixelSlot {
    NimbraTexture view; // the texture as the pass binds it
    NimbraVkTexture* texture;
    NimbraVkTransferBuffer* transfer;
    uint32_t format; // RGBA8 or RGBA8 sRGB
    uint32_t transfer_size;
    int32_t width;
    int32_t height;
    // What the texture holds; `valid` is 0 while it holds nothing known (a fresh or
    // rebuilt texture), so the next frame is always uploaded.
    int32_t valid;
    // The generation, the pixel pointer and the colour settings below are what upload_slot
    // compares to decide that a frame is unchanged. Palette, pitch and source pixel format are not
    // among them, so a caller that changes one of those, or rewrites the pixels in place, must
    // change the generation too.
    uint32_t generation;
    const uint8_t* pixels;
    int32_t raw_color;
    int32_t color_key_enabled;
    uint32_t color_key;
    // Remembered only to tell that the last upload had coverage mixed into its alpha. The next
    // frame is then uploaded even if it has no coverage itself.
    const uint8_t* coverage;
};

// `kind` decides which of the three descriptions below is filled. `slot` is the PixelSlot index of
// a pixel layer and -1 for the other kinds. Descriptions are copied, but the pixels, palette and
// coverage they point to are not, so that memory must stay readable until the present.
struct LayerRecord {
    int32_t kind;
    int32_t slot;
    NimbraPixelFrame pixel;
    NimbraTextureLayer texture;
    NimbraSwapchainLayer swapchain;
};

// Pipelines of one (format, blend) key made for one kind of draw: the shader's
// mode, filter flag and encoding flag fixed by its specialization constants, for
// draws without SDR content gamma. They draw what the key's own pipeline draws, with
// fewer instructions on a driver that runs every branch of a fragment.
enum { kFixedModes = 3, kFixedKinds = kFixedModes * 2 * 2 };

// An entry is stored only once its general `pipeline` exists, so that pointer is non-null in the
// first `pipeline_count` entries. The `fixed` ones are made on demand by pipeline_for_draw and may
// stay null.
struct PipelineEntry {
    uint32_t format;
    int32_t blend;
    NimbraVkGraphicsPipeline* pipeline;
    NimbraVkGraphicsPipeline* fixed[kFixedKinds];
    uint8_t fixed_failed[kFixedKinds]; // not tried again
};

// Two lifetimes share this struct. The layer table and its counts start over with each
// Nimbra_ClearRenderSubmissions, while slots, pipelines and shaders last until
// presentation_shutdown.
struct PresentState {
    LayerRecord layers[NIMBRA_LAYER_CAPACITY];
    uint32_t count;
    uint32_t pixel_count;
    // Upper half of the layer handles, so that a handle kept from an earlier frame is recognised
    // as stale.
    uint16_t generation;
    PixelSlot slots[kSlotCount];
    PipelineEntry pipelines[NIMBRA_COMPOSITION_PIPELINE_CAPACITY];
    uint32_t pipeline_count;
    int fixed_off; // test seam: 1 draws with the keys' own pipelines only
    NimbraShader vertex;
    NimbraShader fragment;
    // Test seam: told each composition draw's values, with observer_user. Null: none.
    NimbraCompositionObserver observer;
    void* observer_user;
    // A request for the next submitted frame, owned by the caller. finish_capture clears it, so
    // one request gives at most one picture.
    NimbraPresentCapture* capture;
};

PresentState s_present;

const char* sdl_error_text(void)
{
    // SDL_GetError gives an empty text when no error was recorded; the placeholder keeps the
    // messages built from it from ending in nothing.
    const char* e = SDL_GetError();
    return (e && e[0]) ? e : "<no SDL error provided>";
}

// --- Pixel conversion -------------------------------------------------------------------

uint32_t sdl_format_of(uint32_t format)
{
    // NIMBRA_PIXEL_INDEX8 is not listed because convert_frame expands palettes itself before it
    // gets here. The unknown result makes convert_frame refuse the frame.
    switch (format) {
    case NIMBRA_PIXEL_XRGB1555: return SDL_PIXELFORMAT_RGB555;
    case NIMBRA_PIXEL_RGB565: return SDL_PIXELFORMAT_RGB565;
    case NIMBRA_PIXEL_BGRX8888: return SDL_PIXELFORMAT_BGRX8888;
    case NIMBRA_PIXEL_BGRA8888: return SDL_PIXELFORMAT_BGRA8888;
    case NIMBRA_PIXEL_ABGR8888: return SDL_PIXELFORMAT_ABGR8888;
    case NIMBRA_PIXEL_ARGB8888: return SDL_PIXELFORMAT_ARGB8888;
    default: return SDL_PIXELFORMAT_UNKNOWN;
    }
}

// Fills `out` (width * 4 bytes per row) with the frame as RGBA bytes, colour key
// applied. False for a format that cannot be converted.
bool convert_frame(const NimbraPixelFrame* f, uint8_t* out)
{
    const int32_t w = f->width, h = f->height;
    const size_t out_pitch = (size_t)w * 4;
    // Palette entries are four bytes, already in R, G, B, A order, and are copied as they are.
    // Index 255 reads bytes 1020 to 1023, so the palette must reach as far as the highest index
    // used.
    if (f->format == NIMBRA_PIXEL_INDEX8) {
        if (!f->palette) return false;
        const uint8_t key = (uint8_t)(f->color_key & 0xFFu);
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* src = f->pixels + (size_t)y * (size_t)f->pitch;
            uint8_t* dst = out + (size_t)y * out_pitch;
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* entry = f->palette + (size_t)src[x] * 4;
                std::memcpy(dst + (size_t)x * 4, entry, 4);
                // The key is matched against the index, not the colour: of two entries with the
                // same colour, only the keyed one turns transparent.
                if (f->color_key_enabled && src[x] == key) dst[(size_t)x * 4 + 3] = 0;
            }
        }
        return true;
    }
    // This format already has the output's byte order on a little-endian machine, so rows are
    // copied whole and just the padding at their ends is dropped. With a colour key the frame
    // takes the general path below, which looks at the pixels one by one.
    if (f->format == NIMBRA_PIXEL_ABGR8888 && !f->color_key_enabled) {
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(out + (size_t)y * out_pitch, f->pixels + (size_t)y * (size_t)f->pitch, out_pitch);
        return true;
    }
    uint32_t sdl_format = sdl_format_of(f->format);
    if (sdl_format == SDL_PIXELFORMAT_UNKNOWN) return false;
    if (SDL_ConvertPixels(w, h, sdl_format, f->pixels, f->pitch, SDL_PIXELFORMAT_ABGR8888, out, (int)out_pitch) != 0)
        return false;
    // The key is compared with the source pixels because conversion changes their values. For
    // RGB565 a key of 0xF81F matches the stored 16 bits; the converted pixel keeps its magenta and
    // only its alpha becomes 0. The whole stored value must match, unused or alpha bits included.
    if (f->color_key_enabled) {
        const int32_t bpp = Nimbra_PixelFormatBytes(f->format);
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* src = f->pixels + (size_t)y * (size_t)f->pitch;
            uint8_t* dst = out + (size_t)y * out_pitch;
            for (int32_t x = 0; x < w; ++x) {
                uint32_t value;
                // The pixels are read with memcpy because neither the caller's buffer nor its
                // pitch has to be aligned to the pixel size.
                if (bpp == 2) {
                    uint16_t v16;
                    std::memcpy(&v16, src + (size_t)x * 2, 2);
                    value = v16;
                } else {
                    std::memcpy(&value, src + (size_t)x * 4, 4);
                }
                if (value == f->color_key) dst[(size_t)x * 4 + 3] = 0;
            }
        }
    }
    return true;
}

// Scales the alpha written by convert_frame by one coverage byte per pixel and leaves the colour
// alone, so the result is straight, not premultiplied, alpha. It has to run after the conversion,
// which overwrites alpha.
void apply_coverage(const NimbraPixelFrame* f, uint8_t* out)
{
    // A pitch of zero or less means rows packed without padding.
    const int32_t pitch = f->coverage_pitch > 0 ? f->coverage_pitch : f->width;
    for (int32_t y = 0; y < f->height; ++y) {
        const uint8_t* c = f->coverage + (size_t)y * (size_t)pitch;
        uint8_t* dst = out + (size_t)y * (size_t)f->width * 4;
        for (int32_t x = 0; x < f->width; ++x) {
            uint32_t a = dst[(size_t)x * 4 + 3];
            // Adding 127 before dividing rounds to nearest: alpha 255 with coverage 128 gives
            // (32640 + 127) / 255 = 128. Full coverage returns the alpha unchanged and a keyed
            // pixel stays 0, since 127 / 255 is 0. The largest sum, 65152, is far inside 32 bits.
            dst[(size_t)x * 4 + 3] = (uint8_t)((a * c[x] + 127u) / 255u);
        }
    }
}

// --- Pixel slots ----------------------------------------------------------------------------

void release_slot(PixelSlot* slot)
{
    // Also runs on a slot that is empty or half built (a first upload, or a failed creation in
    // upload_slot), so either pointer may be null here. The reset clears `valid` as well, which
    // makes the next frame rebuild and upload.
    NimbraVk_ReleaseTransferBuffer(slot->transfer);
    NimbraVk_ReleaseTexture(slot->texture);
    *slot = PixelSlot{};
}

// With the sRGB format the GPU decodes the bytes to linear when they are sampled. Raw frames and
// colour space 1 take the plain format, so the shader receives the stored values. A change between
// the two makes upload_slot rebuild the slot.
uint32_t slot_format_for(const NimbraPixelFrame* f)
{
    return (f->raw_color || f->color_space == 1) ? NIMBRA_TEXTURE_FORMAT_RGBA8 : NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB;
}

// Brings the frame into the slot's texture, recording the copy on `cmd`. False with
// the render error set (except for an oversized frame).
bool upload_slot(NimbraVkCommandBuffer* cmd, PixelSlot* slot, const NimbraPixelFrame* f)
{
    // The steps are: rebuild the slot if its shape differs, return early if it already holds this
    // frame, convert into the transfer buffer, then record the copy. The copy needs a pass of its
    // own, so this must be called while no render pass is open on `cmd`.
    const uint32_t format = slot_format_for(f);
    // Widened to 64 bits because the product can pass 32: 32768 x 32768 pixels need exactly
    // 4294967296 bytes, one more than UINT32_MAX, and are refused.
    const uint64_t bytes64 = (uint64_t)(uint32_t)f->width * (uint64_t)(uint32_t)f->height * 4u;
    if (bytes64 > UINT32_MAX) return false;
    const uint32_t bytes = (uint32_t)bytes64;

    // The size must match exactly, not just fit, because the draw stretches the whole texture over
    // the destination. Two sizes taking turns in one slot therefore rebuild it at each change.
    if (!(slot->texture && slot->transfer && slot->width == f->width && slot->height == f->height &&
          slot->format == format && slot->transfer_size >= bytes)) {
        release_slot(slot);
        slot->texture = NimbraVk_CreateTexture((uint32_t)f->width, (uint32_t)f->height, 1, 1, format,
                                               NIMBRA_TEXTURE_USAGE_SAMPLED, 1);
        if (!slot->texture) {
            Nimbra_SetRenderError("SDL_CreateGPUTexture failed for pixel frame: %s", sdl_error_text());
            release_slot(slot);
            return false;
        }
        slot->transfer = NimbraVk_CreateTransferBuffer(bytes, true);
        if (!slot->transfer) {
            Nimbra_SetRenderError("SDL_CreateGPUTransferBuffer failed for pixel frame: %s", sdl_error_text());
            release_slot(slot);
            return false;
        }
        slot->format = format;
        // Filled by hand so that the slot can be drawn like an ordinary texture. Sampled usage,
        // one layer and one sample are what sampleable_picture asks for; without them
        // draw_composition would refuse it.
        slot->view = NimbraTexture{};
        slot->view.gpu = slot->texture;
        slot->view.width = f->width;
        slot->view.height = f->height;
        slot->view.mip_count = 1;
        slot->view.layer_count = 1;
        slot->view.format = format;
        slot->view.usage = NIMBRA_TEXTURE_USAGE_SAMPLED;
        slot->view.sample_count = 1;
        slot->transfer_size = bytes;
        slot->width = f->width;
        slot->height = f->height;
        // A new texture holds nothing yet, whatever the frame's generation says.
        slot->valid = 0;
    }

    // A frame with coverage is uploaded each time, since there is no cheap way to tell that the
    // coverage bytes changed. The same holds for the first frame after it.
    if (slot->valid && slot->generation == f->generation && slot->pixels == f->pixels &&
        slot->raw_color == f->raw_color && slot->color_key_enabled == f->color_key_enabled &&
        slot->color_key == f->color_key && !f->coverage && !slot->coverage)
        return true;

    auto* mapped = (uint8_t*)NimbraVk_MapTransferBuffer(slot->transfer, true);
    if (!mapped) {
        Nimbra_SetRenderError("SDL_MapGPUTransferBuffer failed for pixel frame: %s", sdl_error_text());
        return false;
    }
    // On failure nothing has been recorded yet, so the texture still holds the earlier picture and
    // `valid` is left as it was. The buffer must still be unmapped.
    if (!convert_frame(f, mapped)) {
        NimbraVk_UnmapTransferBuffer(slot->transfer);
        Nimbra_SetRenderError("Unsupported or invalid Nimbra pixel frame format");
        return false;
    }
    if (f->coverage) apply_coverage(f, mapped);
    NimbraVk_UnmapTransferBuffer(slot->transfer);
    // Whatever happens next, the texture's content is no longer what was remembered.
    slot->valid = 0;
    if (!NimbraVk_BeginCopyPass(cmd)) {
        Nimbra_SetRenderError("SDL_BeginGPUCopyPass failed for pixel frame: %s", sdl_error_text());
        return false;
    }
    NimbraVk_CopyToTexture(cmd, slot->transfer, 0, 0, 0, slot->texture, 0, 0, 0, 0, (uint32_t)f->width,
                           (uint32_t)f->height);
    NimbraVk_EndCopyPass(cmd);
    // Set when the copy is recorded, not when the GPU has run it. A caller whose command buffer is
    // later cancelled or fails to submit must set it back to 0, as forget_present_uploads and the
    // render-target composition do.
    slot->valid = 1;
    slot->generation = f->generation;
    slot->pixels = f->pixels;
    slot->raw_color = f->raw_color;
    slot->color_key_enabled = f->color_key_enabled;
    slot->color_key = f->color_key;
    slot->coverage = f->coverage;
    NimbraRenderDataStats* stats = Nimbra_RenderStatsMutable();
    // Reached only by frames that were really sent, so skipped uploads do not count.
    stats->texture_uploads++;
    stats->staged_bytes += bytes;
    if (bytes > stats->largest_upload) stats->largest_upload = bytes;
    return true;
}

// --- Composition pipelines -------------------------------------------------------------------

NimbraBlendDesc blend_for(int32_t mode)
{
    // Modes other than the two below keep the zeroed description: blending stays off and the
    // source replaces the target.
    NimbraBlendDesc b = {};
    // Factors: 1 one, 6 source alpha, 7 one minus source alpha; operation 0 add.
    if (mode == NIMBRA_PRESENT_BLEND_ALPHA) {
        b.enabled = 1;
        b.src_color = 6;
        b.dst_color = 7;
        // Alpha uses factor one in place of source alpha, so that coverage adds up properly:
        // source alpha 0.5 over an opaque target gives 0.5 + 1 x 0.5 = 1, where factor 6 would
        // give 0.75.
        b.src_alpha = 1;
        b.dst_alpha = 7;
    } else if (mode == NIMBRA_PRESENT_BLEND_PREMULTIPLIED) {
        b.enabled = 1;
        b.src_color = 1;
        b.dst_color = 7;
        b.src_alpha = 1;
        b.dst_alpha = 7;
    }
    return b;
}

// The description points at the shaders inside s_present. Pipelines are also made in the middle of
// a frame, when a new key or kind of draw turns up, so both shaders have to stay loaded until
// presentation_shutdown.
NimbraGraphicsPipelineDesc composition_desc(uint32_t format, int32_t blend)
{
    NimbraGraphicsPipelineDesc desc = {};
    desc.vertex_shader = &s_present.vertex;
    desc.fragment_shader = &s_present.fragment;
    desc.color_format = format;
    desc.blend = blend_for(blend);
    desc.sample_count = 1;
    return desc;
}

// The cache entry for (target format, blend mode), its pipeline created when
// missing. Every blend mode value is a key of its own; values other than 1 and 2
// draw opaquely. When every entry is taken by other keys no pipeline is made: the
// caller's draw, and with it the present, fails. Null with the render error set
// when creation fails.
PipelineEntry* composition_entry(uint32_t format, int32_t blend)
{
    for (uint32_t i = 0; i < s_present.pipeline_count; ++i) {
        PipelineEntry& e = s_present.pipelines[i];
        if (e.format == format && e.blend == blend) return &e;
    }
    if (s_present.pipeline_count == NIMBRA_COMPOSITION_PIPELINE_CAPACITY) return nullptr;
    if (!s_present.vertex.gpu || !s_present.fragment.gpu) {
        Nimbra_SetRenderError("SDL_CreateGPUGraphicsPipeline failed for fullscreen target format %d: %s", (int)format,
                              "the composition shaders are not loaded");
        return nullptr;
    }
    NimbraGraphicsPipelineDesc desc = composition_desc(format, blend);
    NimbraVkGraphicsPipeline* pipeline = NimbraVk_CreateGraphicsPipeline(&desc);
    if (!pipeline) {
        Nimbra_SetRenderError("SDL_CreateGPUGraphicsPipeline failed for fullscreen target format %d: %s", (int)format,
                              sdl_error_text());
        return nullptr;
    }
    // The entry is taken only after creation succeeded, so a failed key uses up no room and is
    // tried again at the next call. Entries are not moved, so the returned pointer holds until
    // release_pipelines.
    PipelineEntry& e = s_present.pipelines[s_present.pipeline_count++];
    e = PipelineEntry{};
    e.format = format;
    e.blend = blend;
    e.pipeline = pipeline;
    return &e;
}

// For callers that want the pipeline to exist early: a failure then shows up before a command
// buffer has been acquired or, at start-up, before the first frame.
NimbraVkGraphicsPipeline* composition_pipeline(uint32_t format, int32_t blend)
{
    PipelineEntry* e = composition_entry(format, blend);
    return e ? e->pipeline : nullptr;
}

// The entry's pipeline for a draw of these values: the one made for its kind of
// draw when there is no SDR content gamma, made when first needed; the entry's own
// pipeline otherwise, and when making that one failed (both draw the same).
NimbraVkGraphicsPipeline* pipeline_for_draw(PipelineEntry* e, const NimbraCompositionUniforms& u)
{
    // The uniforms carry the mode as a float; adding 0.5 before the cast rounds it back to the
    // whole number. The range check that follows keeps the index into `fixed` within bounds.
    const int32_t mode = (int32_t)(u.mode + 0.5f);
    if (s_present.fixed_off || u.sdr_gamma > 0.0f || mode < 0 || mode >= kFixedModes) return e->pipeline;
    const int32_t filter = u.filter < 0.5f ? 0 : 1;
    const int32_t encode = u.encode_srgb > 0.5f ? 1 : 0;
    // Packs the three choices into one index: mode 2, filter 1, encoding 0 gives (2 * 2 + 1) * 2 +
    // 0 = 10. The largest, with encoding 1, is 11, the last of the kFixedKinds places.
    const int32_t kind = (mode * 2 + filter) * 2 + encode;
    if (!e->fixed[kind] && !e->fixed_failed[kind]) {
        NimbraGraphicsPipelineDesc desc = composition_desc(e->format, e->blend);
        // The order must agree with the specialization constants of the fragment shader. The
        // description only points at this array, so it has to live until the pipeline is created.
        const int32_t constants[4] = {1, mode, filter, encode};
        desc.fragment_constants = constants;
        desc.fragment_constant_count = 4;
        e->fixed[kind] = NimbraVk_CreateGraphicsPipeline(&desc);
        // The failure is remembered, so the creation attempt and the warning happen once for this
        // kind and not at each draw.
        if (!e->fixed[kind]) {
            e->fixed_failed[kind] = 1;
            Nimbra_LogWarn("nimbra", "composition: no pipeline of its own for mode %d, filter %d, encoding %d (%s); "
                                     "the general one draws",
                           (int)mode, (int)filter, (int)encode, sdl_error_text());
        }
    }
    return e->fixed[kind] ? e->fixed[kind] : e->pipeline;
}

void release_pipelines(void)
{
    for (uint32_t i = 0; i < s_present.pipeline_count; ++i) {
        PipelineEntry& e = s_present.pipelines[i];
        for (NimbraVkGraphicsPipeline* p : e.fixed)
            if (p) NimbraVk_ReleaseGraphicsPipeline(p);
        NimbraVk_ReleaseGraphicsPipeline(e.pipeline);
    }
    s_present.pipeline_count = 0;
    // Also clears the `fixed_failed` marks, so kinds that failed are tried again after a restart.
    std::memset(s_present.pipelines, 0, sizeof(s_present.pipelines));
}

// --- Composition draw ------------------------------------------------------------------------

// Unorm 8- and 10-bit targets store sRGB-encoded values but do not encode on write.
bool target_needs_encoding(uint32_t format)
{
    // sRGB formats are encoded by the GPU on write, and RGBA16F takes linear values, so for those
    // the shader must not encode; doing both would encode twice.
    return format == NIMBRA_TEXTURE_FORMAT_RGBA8 || format == NIMBRA_TEXTURE_FORMAT_BGRA8 ||
           format == NIMBRA_TEXTURE_FORMAT_RGB10A2;
}

// Shrinks `a` to the part it shares with `b`. With a = {10, 10, 100, 50} and b = {0, 0, 60, 40}
// the edges are 10, 10, 60 and 40, giving {10, 10, 50, 30}. Rectangles that merely touch count as
// empty: `a` becomes all zeros and the result is false. The far edges are computed in 64 bits
// because x + w may pass the int32_t range.
bool intersect(NimbraRectI* a, const NimbraRectI& b)
{
    int64_t x0 = a->x > b.x ? a->x : b.x;
    int64_t y0 = a->y > b.y ? a->y : b.y;
    int64_t x1 = (int64_t)a->x + a->w < (int64_t)b.x + b.w ? (int64_t)a->x + a->w : (int64_t)b.x + b.w;
    int64_t y1 = (int64_t)a->y + a->h < (int64_t)b.y + b.h ? (int64_t)a->y + a->h : (int64_t)b.y + b.h;
    if (x1 <= x0 || y1 <= y0) {
        *a = NimbraRectI{0, 0, 0, 0};
        return false;
    }
    *a = NimbraRectI{(int32_t)x0, (int32_t)y0, (int32_t)(x1 - x0), (int32_t)(y1 - y0)};
    return true;
}

// The values of one draw, gathered so that the present and the render-target composition share
// draw_composition. The pointers are borrowed for the length of the call. A zeroed struct is a
// usable start: no clip, no colour change, unknown target size.
struct CompositionDraw {
    NimbraTexture* texture;
    NimbraSampler* sampler;
    uint32_t target_format;
    int32_t target_width; // 0: unknown
    int32_t target_height;
    bool texture_srgb;
    int32_t color_mode;
    bool filter_flag;
    float output_scale;
    float sdr_gamma;
    NimbraRectI destination; // target pixels
    int32_t blend;
    const float* multiply; // 4 or null
    const float* add;      // 3 or null
    const NimbraRectI* clip;
};

// The composition shader samples one single-sampled 2D picture: anything else
// (no sampled usage, a cube, a multisampled target) would be drawn with nothing
// bound, which the GPU does not survive.
bool sampleable_picture(const NimbraTexture* t)
{
    return t && t->gpu && (t->usage & NIMBRA_TEXTURE_USAGE_SAMPLED) != 0 && t->layer_count <= 1 &&
           t->sample_count <= 1;
}

// False means the draw could not be set up, and Nimbra_Present then drops the entire frame. A draw
// that is merely invisible, because its clip or the target leaves nothing of it, returns true.
bool draw_composition(NimbraRenderPass* pass, const CompositionDraw& d)
{
    PipelineEntry* entry = composition_entry(d.target_format, d.blend);
    NimbraGraphicsPipeline pipeline = {entry ? entry->pipeline : nullptr};
    if (!pass || !sampleable_picture(d.texture) || !d.sampler || !d.sampler->gpu || !pipeline.gpu ||
        d.destination.w <= 0 || d.destination.h <= 0)
        return false;
    // Only the scissor is cut down; the viewport stays the full destination. Clipping therefore
    // hides part of the picture and does not squeeze the whole picture into what remains.
    NimbraRectI scissor = d.destination;
    if (d.clip && !intersect(&scissor, *d.clip)) return true;
    // A destination may start left of or above the target. Cutting it to the target also brings
    // the scissor's origin to zero or more, which Vulkan requires.
    if (d.target_width > 0 && d.target_height > 0 &&
        !intersect(&scissor, NimbraRectI{0, 0, d.target_width, d.target_height}))
        return true;

    NimbraCompositionUniforms u = {};
    switch (d.color_mode) {
    // Colour mode 0 depends on the texture: an sRGB format has already been decoded by the sampler
    // and gets 2, a plain one delivers its stored values and gets 1. Unknown colour modes are
    // treated like mode 1.
    case 0: u.mode = d.texture_srgb ? 2.0f : 1.0f; break;
    case 1: u.mode = 0.0f; break;
    case 2: u.mode = 2.0f; break;
    default: u.mode = 0.0f; break;
    }
    u.filter = d.filter_flag ? 1.0f : 0.0f;
    // A scale of zero or less falls back to 1, so a caller that leaves it unset does not get a
    // black picture.
    u.output_scale = d.output_scale > 0.0f ? d.output_scale : 1.0f;
    u.sdr_gamma = d.sdr_gamma > 0.0f ? d.sdr_gamma : 0.0f;
    // Missing factors become 1 and missing offsets 0, which leaves the colour as it is.
    for (int i = 0; i < 4; ++i) u.multiply[i] = d.multiply ? d.multiply[i] : 1.0f;
    for (int i = 0; i < 3; ++i) u.add[i] = d.add ? d.add[i] : 0.0f;
    u.encode_srgb = target_needs_encoding(d.target_format) ? 1.0f : 0.0f;
    static_assert(sizeof(NimbraCompositionUniforms) == 48, "the composition block is 12 floats");
    // Comes after the block is complete, because the choice reads the mode, filter, gamma and
    // encoding flag from it.
    pipeline.gpu = pipeline_for_draw(entry, u);

    Nimbra_BindGraphicsPipeline(pass, &pipeline);
    Nimbra_BindTextureSampler(pass, 1, 0, d.texture, d.sampler);
    Nimbra_BindUniformData(pass, 1, 0, &u, sizeof(u));
    const NimbraRect viewport = {d.destination.x, d.destination.y, d.destination.w, d.destination.h};
    const NimbraRect clip = {scissor.x, scissor.y, scissor.w, scissor.h};
    Nimbra_SetViewport(pass, &viewport);
    Nimbra_SetScissor(pass, &clip);
    // No vertex buffer is bound: the vertex shader has to make the three corners itself, and the
    // viewport places them over the destination.
    Nimbra_Draw(pass, 3, 0);
    if (s_present.observer) s_present.observer(s_present.observer_user, &u, &d.destination, &scissor);
    return true;
}

// Logical units into the presentation rectangle (integer arithmetic, truncating).
NimbraRectI map_logical(const NimbraRectI& r, const NimbraPresentationRect& p, int32_t lw, int32_t lh)
{
    // With a 640 x 480 logical size shown in a 1440 x 1080 rectangle at x = 240, the rectangle
    // {320, 240, 10, 10} becomes {960, 540, 22, 22}: 320 * 1440 / 640 is 720, plus 240, and 22.5
    // is cut to 22. `lw` and `lh` must not be zero, and the products are taken in 64 bits so that
    // large coordinates do not overflow.
    NimbraRectI out;
    out.x = (int32_t)(p.x + (int64_t)r.x * p.width / lw);
    out.y = (int32_t)(p.y + (int64_t)r.y * p.height / lh);
    out.w = (int32_t)((int64_t)r.w * p.width / lw);
    out.h = (int32_t)((int64_t)r.h * p.height / lh);
    return out;
}

// --- Start and shut-down hooks ---------------------------------------------------------------

bool load_shader(const char* name, uint32_t stage, uint32_t samplers, uint32_t uniforms, NimbraShader* out)
{
    const char* extension = nullptr;
    const char* format_name = nullptr;
    if (!Nimbra_ChooseShaderFormat(&extension, &format_name)) return false;
    char path[1024];
    void* code = nullptr;
    size_t size = 0;
    if (!Nimbra_ReadShaderFile(name, extension, path, &code, &size)) {
        Nimbra_SetRenderError("Failed to load %s shader '%s': %s", format_name, path, sdl_error_text());
        return false;
    }
    NimbraVkShader* shader = NimbraVk_CreateShader(code, size, stage, samplers, uniforms, 0);
    // The file's bytes are released whether or not the shader could be made, so this stands before
    // the check.
    SDL_free(code);
    if (!shader) {
        Nimbra_SetRenderError("SDL_CreateGPUShader failed for '%s': %s", path, sdl_error_text());
        return false;
    }
    *out = NimbraShader{shader, stage, samplers, uniforms, 0};
    return true;
}

void on_texture_destroyed(const NimbraTexture* texture);
void presentation_shutdown(void);

int presentation_init(void)
{
    if (!load_shader("fullscreen.vert", 0, 0, 0, &s_present.vertex) ||
        !load_shader("fullscreen.frag", 1, 1, 1, &s_present.fragment)) {
        presentation_shutdown();
        return 0;
    }
    uint32_t format = Nimbra_SwapchainFormat();
    // Makes the pipelines for blend modes 0 and 1 ahead of time, so that a failure stops start-up
    // and does not surface at the first present. Format 0 means there is no swapchain format yet;
    // the pipelines are then made at the first draw.
    if (format != 0 && (!composition_pipeline(format, 0) || !composition_pipeline(format, 1))) {
        presentation_shutdown();
        return 0;
    }
    // Destroying a texture drops the layers of this frame that show it.
    Nimbra_SetTextureDestroyHook(on_texture_destroyed);
    return 1;
}

// Also cleans up after a presentation_init that stopped half-way, so shaders, slots and pipelines
// may be missing here. The observer and its user pointer are left alone and stay set across a
// restart.
void presentation_shutdown(void)
{
    Nimbra_SetTextureDestroyHook(nullptr);
    for (PixelSlot& slot : s_present.slots) release_slot(&slot);
    release_pipelines();
    NimbraVk_ReleaseShader(s_present.fragment.gpu);
    NimbraVk_ReleaseShader(s_present.vertex.gpu);
    s_present.fragment = NimbraShader{};
    s_present.vertex = NimbraShader{};
    s_present.count = 0;
    s_present.pixel_count = 0;
    s_present.generation = 0;
    s_present.capture = nullptr;
    s_present.fixed_off = 0;
}

const NimbraPresentationHooks s_hooks = {presentation_init, presentation_shutdown};

void on_texture_destroyed(const NimbraTexture* texture)
{
    if (!texture) return;
    for (uint32_t i = 0; i < s_present.count; ++i) {
        LayerRecord& l = s_present.layers[i];
        // Only the kind changes. The layer keeps its index, so handles to later layers stay right,
        // and the present no longer touches the texture pointer.
        if (l.kind == kKindTexture && l.texture.texture == texture) l.kind = kKindCancelled;
    }
}

// Index 0 in generation 5 gives 0x00050001. Adding one to the index keeps a handle from being 0,
// the value the submit functions return on failure.
uint32_t make_handle(uint32_t index) { return (index + 1u) | ((uint32_t)s_present.generation << 16); }

// 1 selects the nearest sampler, 0 and 2 the linear one; 2 also sets the shader's filter flag.
bool filter_valid(int32_t filter) { return filter >= 0 && filter <= 2; }

// --- Present pieces ------------------------------------------------------------------------

// Copies the finished swapchain image for the capture seam; recorded after the pass.
NimbraVkTransferBuffer* record_capture(NimbraVkCommandBuffer* cmd, NimbraVkTexture* image, uint32_t w, uint32_t h)
{
    if (!cmd) return nullptr;
    NimbraPresentCapture* c = s_present.capture;
    // Null is the ordinary answer when no capture was asked for, and the present then submits
    // without a fence. A request whose buffer is too small also gets null and stays pending for a
    // later present. `capacity` is in bytes.
    if (!c || !c->rgba || (uint64_t)w * h * 4 > c->capacity) return nullptr;
    NimbraVkTransferBuffer* buffer = NimbraVk_CreateTransferBuffer(w * h * 4, false);
    if (!buffer) return nullptr;
    if (!NimbraVk_BeginCopyPass(cmd)) {
        NimbraVk_ReleaseTransferBuffer(buffer);
        return nullptr;
    }
    NimbraVk_CopyFromTexture(cmd, image, 0, 0, 0, 0, w, h, buffer, 0);
    NimbraVk_EndCopyPass(cmd);
    return buffer;
}

void finish_capture(NimbraVkTransferBuffer* buffer, NimbraGpuFence* fence, uint32_t w, uint32_t h, uint32_t format)
{
    NimbraPresentCapture* c = s_present.capture;
    // Cleared before the outcome is known, so a failed capture is not repeated. The caller tells
    // success from failure by `done`, which is set only after the pixels were copied. Waiting for
    // the fence holds up this one frame until the GPU has finished it.
    s_present.capture = nullptr;
    if (fence && Nimbra_WaitForGpuFence(fence) && c) {
        const auto* src = (const uint8_t*)NimbraVk_MapTransferBuffer(buffer, false);
        if (src) {
            const bool bgra = format == NIMBRA_TEXTURE_FORMAT_BGRA8 || format == NIMBRA_TEXTURE_FORMAT_BGRA8_SRGB;
            for (uint64_t i = 0; i < (uint64_t)w * h; ++i) {
                const uint8_t* p = src + i * 4;
                uint8_t* q = c->rgba + i * 4;
                // The caller receives R, G, B, A whatever the swapchain's order: stored bytes 10,
                // 20, 30, 255 of a BGRA image come out as 30, 20, 10, 255.
                q[0] = bgra ? p[2] : p[0];
                q[1] = p[1];
                q[2] = bgra ? p[0] : p[2];
                q[3] = p[3];
            }
            c->width = w;
            c->height = h;
            c->done = 1;
        }
    }
    Nimbra_ReleaseGpuFence(fence);
    NimbraVk_ReleaseTransferBuffer(buffer);
}

// Lends the frame's command buffer and swapchain pass to a direct layer. False when
// the callback marked the command buffer failed (its sentence is the render error).
bool draw_direct_layer(NimbraCommandBuffer* cmd, NimbraRenderPass* pass, const NimbraSwapchainLayer& layer,
                       NimbraRenderTarget* target, uint32_t w, uint32_t h)
{
    const NimbraRect whole = {0, 0, (int32_t)w, (int32_t)h};
    // Earlier layers left their own viewport and scissor on the pass; without this the callback
    // would draw inside the last of them.
    Nimbra_SetViewport(pass, &whole);
    Nimbra_SetScissor(pass, &whole);
    Nimbra_CommandBufferSetOwned(cmd, 0);
    layer.callback(cmd, pass, &target->texture, w, h, layer.user);
    // The present still submits or cancels this command buffer itself, so the mark is put back as
    // soon as the callback returns.
    Nimbra_CommandBufferSetOwned(cmd, 1);
    if (!Nimbra_CommandBufferFailed(cmd)) return true;
    const char* sentence = Nimbra_CommandBufferFailureText(cmd);
    if (sentence && sentence[0]) Nimbra_SetRenderError("%s", sentence);
    return false;
}

// Uploads recorded on a command buffer that is cancelled, or that fails to submit,
// never reach their textures: the slots must not claim to hold those frames, or an
// unchanged frame would never be uploaded again and a stale picture would show.
void forget_present_uploads(void)
{
    // Slots whose frame was skipped as unchanged are reset too; that costs one extra upload and no
    // wrong picture. Layers cancelled before the present are passed over, since nothing was
    // recorded for them. The compose slot is outside this range and keeps its state.
    for (uint32_t i = 0; i < s_present.count; ++i) {
        const LayerRecord& l = s_present.layers[i];
        if (l.kind == kKindPixel && l.slot >= 0 && l.slot < NIMBRA_PIXEL_LAYER_CAPACITY)
            s_present.slots[l.slot].valid = 0;
    }
}

} // namespace

const NimbraPresentationHooks* Nimbra_PresentationHooks(void) { return &s_hooks; }

int Nimbra_WaitForPresentationSlot(void)
{
    if (!Nimbra_RenderBackendReady() || !Nimbra_MainWindow() || !NimbraVk_HasSurface()) {
        Nimbra_SetRenderError("Cannot wait for presentation without a GPU device and window");
        return 0;
    }
    if (!Nimbra_WaitForSwapchainSlot()) {
        Nimbra_SetRenderError("SDL_WaitForGPUSwapchain failed: %s", sdl_error_text());
        return 0;
    }
    return 1;
}

void Nimbra_ClearRenderSubmissions(void)
{
    s_present.count = 0;
    s_present.pixel_count = 0;
    // The counter goes from 65535 to 1, leaving out 0, the value that holds from start-up until
    // the first call. Changing it makes the previous frame's handles stale, while the pixel slots
    // keep their textures for reuse.
    s_present.generation = (uint16_t)(s_present.generation == 65535 ? 1 : s_present.generation + 1);
}

uint32_t Nimbra_SubmitPixelLayer(const NimbraPixelFrame* frame)
{
    if (!frame || !frame->pixels || frame->width <= 0 || frame->height <= 0 || frame->pitch <= 0 ||
        frame->format == 0 || frame->destination.w <= 0 || frame->destination.h <= 0 || !filter_valid(frame->filter)) {
        Nimbra_SetRenderError("Invalid pixel-layer submission");
        return 0;
    }
    const int32_t bpp = Nimbra_PixelFormatBytes(frame->format);
    // A row must hold its pixels: 100 pixels of RGB565 need a pitch of at least 200. convert_frame
    // relies on this and does not check it again. A size of 0 stands for an unknown format.
    if (bpp == 0 || (int64_t)frame->pitch < (int64_t)frame->width * bpp) {
        Nimbra_SetRenderError("Invalid pixel-layer pitch or pixel format");
        return 0;
    }
    if (s_present.count >= NIMBRA_LAYER_CAPACITY || s_present.pixel_count >= NIMBRA_PIXEL_LAYER_CAPACITY) {
        Nimbra_SetRenderError("Pixel-layer submission capacity exceeded");
        return 0;
    }
    uint32_t index = s_present.count++;
    LayerRecord& l = s_present.layers[index];
    // Wipes what an earlier frame left in this place, which may have been a layer of another kind.
    l = LayerRecord{};
    l.kind = kKindPixel;
    // Numbered by order of submission, so submitting the same pictures in the same order lets each
    // find its old upload. Cancelling a layer does not give its slot back within the frame.
    l.slot = (int32_t)s_present.pixel_count++;
    l.pixel = *frame;
    return make_handle(index);
}

uint32_t Nimbra_SubmitTextureLayer(const NimbraTextureLayer* layer)
{
    if (!layer || !sampleable_picture(layer->texture) || layer->destination.w <= 0 || layer->destination.h <= 0) {
        Nimbra_SetRenderError("Invalid texture-layer submission");
        return 0;
    }
    if (s_present.count >= NIMBRA_LAYER_CAPACITY) {
        Nimbra_SetRenderError("Texture-layer submission capacity exceeded");
        return 0;
    }
    uint32_t index = s_present.count++;
    LayerRecord& l = s_present.layers[index];
    l = LayerRecord{};
    l.kind = kKindTexture;
    l.slot = -1;
    // Keeps the texture pointer, not the texture. If the texture is destroyed before the present,
    // on_texture_destroyed cancels this layer.
    l.texture = *layer;
    return make_handle(index);
}

int Nimbra_SubmitSwapchainRenderLayer(const NimbraSwapchainLayer* layer)
{
    if (!layer || !layer->callback || layer->width <= 0 || layer->height <= 0 ||
        s_present.count >= NIMBRA_LAYER_CAPACITY) {
        Nimbra_SetRenderError("Invalid or overflowing direct swapchain-layer submission");
        return 0;
    }
    LayerRecord& l = s_present.layers[s_present.count++];
    l = LayerRecord{};
    l.kind = kKindSwapchain;
    l.slot = -1;
    l.swapchain = *layer;
    // Returns plain success, not a handle, so this kind of layer cannot be cancelled with
    // Nimbra_CancelRenderSubmission.
    return 1;
}

void Nimbra_CancelRenderSubmission(uint32_t handle)
{
    // Handle 0x00050003 names index 2 of generation 5 and does nothing once the generation has
    // moved on. A lower half of zero wraps to a huge index, which the range check below rejects.
    if (handle == 0 || (handle >> 16) != s_present.generation) return;
    uint32_t index = (handle & 0xFFFFu) - 1u;
    if (index >= s_present.count) return;
    s_present.layers[index].kind = kKindCancelled;
}

int Nimbra_Present(void)
{
    if (!Nimbra_Initialized() || !Nimbra_RenderBackendReady()) {
        Nimbra_SetRenderError("Nimbra_Present called without an initialized GPU device");
        return 0;
    }
    // With no layers submitted nothing is acquired or cleared, and the window keeps its last
    // picture. Cancelled layers still count: a frame of nothing else goes on and shows the clear
    // colour.
    if (s_present.count == 0) return 1;

    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    if (!cmd) {
        Nimbra_SetRenderError("SDL_AcquireGPUCommandBuffer failed for presentation: %s", sdl_error_text());
        return 0;
    }
    // The uploads are recorded before the render pass begins, because a copy cannot be recorded
    // inside one, and on the same command buffer as the draws that sample them. One failed upload
    // drops the whole frame.
    for (uint32_t i = 0; i < s_present.count; ++i) {
        const LayerRecord& l = s_present.layers[i];
        if (l.kind != kKindPixel) continue;
        if (l.slot < 0 || l.slot >= NIMBRA_PIXEL_LAYER_CAPACITY ||
            !upload_slot(Nimbra_CommandBufferBackend(cmd), &s_present.slots[l.slot], &l.pixel)) {
            Nimbra_SetRenderError("Failed to upload pixel layer %d for presentation", (int)i);
            Nimbra_CancelCommandBuffer(cmd);
            forget_present_uploads();
            return 0;
        }
    }

    NimbraRenderTarget* target = nullptr;
    uint32_t sw = 0, sh = 0;
    if (!Nimbra_AcquireSwapchainTarget(cmd, &target, &sw, &sh)) {
        Nimbra_SetRenderError("SDL_WaitAndAcquireGPUSwapchainTexture failed: %s", sdl_error_text());
        Nimbra_CancelCommandBuffer(cmd);
        forget_present_uploads();
        return 0;
    }
    if (!target) {
        // No area to draw into (a minimised window): the uploads still go out.
        if (!Nimbra_SubmitCommandBuffer(cmd)) {
            Nimbra_SetRenderError("SDL_SubmitGPUCommandBuffer failed for presentation: %s", sdl_error_text());
            forget_present_uploads();
            return 0;
        }
        return 1;
    }

    float scale = 1.0f, gamma = 0.0f;
    // In other composition modes the factors stay at 1 and 0, which change nothing. A gamma above
    // 0 also makes pipeline_for_draw use the general pipelines.
    if (Nimbra_SwapchainComposition() == NIMBRA_COMPOSITION_HDR_EXTENDED_LINEAR) {
        scale = Nimbra_OutputSdrWhiteLevel();
        gamma = Nimbra_OutputSdrContentGamma();
    }
    NimbraPresentationRect rect = {};
    Nimbra_ComputePresentationRect((int32_t)sw, (int32_t)sh, &rect);
    int32_t lw = 0, lh = 0;
    Nimbra_GetLogicalSize(&lw, &lh);
    // Without a logical size the rectangle's own size is used, so one logical unit is one pixel.
    // Should the rectangle be empty as well, the layer loop below does not run and map_logical
    // does not divide by zero.
    if (lw < 1 || lh < 1) {
        lw = rect.width;
        lh = rect.height;
    }
    const uint32_t target_format = target->texture.format;

    float clear[4];
    Nimbra_GetClearColor(clear);
    NimbraRenderPassDesc desc = {};
    desc.color_target = target;
    desc.clear_color = 1;
    // The clear colour is scaled like the layers, so that it keeps its brightness relative to them
    // on an HDR output. Alpha is not a brightness and stays as it is.
    for (int c = 0; c < 3; ++c) desc.clear_value[c] = clear[c] * scale;
    desc.clear_value[3] = clear[3];
    desc.command_buffer = cmd;
    desc.label = "presentation";
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&desc);
    if (!pass) {
        Nimbra_SetRenderError("SDL_BeginGPURenderPass failed for presentation: %s", sdl_error_text());
        Nimbra_CancelCommandBuffer(cmd);
        forget_present_uploads();
        return 0;
    }
    Nimbra_RenderPassSetOutputRgbScale(pass, scale);

    bool ok = true;
    // Layers are drawn in the order of submission, later ones on top. The first failure ends the
    // loop and the frame is cancelled. With an empty presentation rectangle just the clear is
    // presented.
    for (uint32_t i = 0; i < s_present.count && ok && rect.width > 0 && rect.height > 0; ++i) {
        const LayerRecord& l = s_present.layers[i];
        if (l.kind == kKindPixel || l.kind == kKindTexture) {
            const bool pixel = l.kind == kKindPixel;
            const NimbraRectI& dst_logical = pixel ? l.pixel.destination : l.texture.destination;
            const NimbraRectI& clip_logical = pixel ? l.pixel.clip : l.texture.clip;
            CompositionDraw d = {};
            d.destination = map_logical(dst_logical, rect, lw, lh);
            // A layer smaller than one window pixel (a marker on a small window)
            // shows nothing; it is not worth failing the frame over.
            if (d.destination.w <= 0 || d.destination.h <= 0) continue;
            NimbraRectI clip = {};
            // A clip without area means no clipping. One that has area in logical units but
            // shrinks to zero pixels is still passed on, and hides the layer.
            if (clip_logical.w > 0 && clip_logical.h > 0) {
                clip = map_logical(clip_logical, rect, lw, lh);
                d.clip = &clip;
            }
            d.target_format = target_format;
            d.target_width = (int32_t)sw;
            d.target_height = (int32_t)sh;
            d.output_scale = scale;
            d.sdr_gamma = gamma;
            if (pixel) {
                PixelSlot& slot = s_present.slots[l.slot];
                d.texture = &slot.view;
                d.sampler = l.pixel.filter == 1 ? Nimbra_NearestSampler() : Nimbra_LinearSampler();
                d.filter_flag = l.pixel.filter == 2;
                // The raw flag overrides the frame's colour space, matching slot_format_for, which
                // gives such frames the plain format.
                d.color_mode = l.pixel.raw_color ? 1 : l.pixel.color_space;
                d.texture_srgb = slot.format == NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB;
                d.blend = l.pixel.blend;
                d.multiply = l.pixel.tint_enabled ? l.pixel.tint : nullptr;
                if (!draw_composition(pass, d)) {
                    Nimbra_SetRenderError("Failed to record pixel layer %d for presentation", (int)i);
                    ok = false;
                }
            } else {
                NimbraTexture* t = l.texture.texture;
                d.texture = t;
                d.sampler = Nimbra_LinearSampler();
                d.filter_flag = true;
                d.color_mode = l.texture.color_mode;
                d.texture_srgb = Nimbra_TextureFormatIsSrgb(t->format);
                d.blend = l.texture.blend;
                if (l.texture.color_adjust_enabled) {
                    d.multiply = l.texture.multiply;
                    d.add = l.texture.add;
                }
                if (!draw_composition(pass, d)) {
                    Nimbra_SetRenderError("Failed to record texture layer %d for presentation", (int)i);
                    ok = false;
                }
            }
        } else if (l.kind == kKindSwapchain) {
            if (!l.swapchain.callback) continue;
            // A direct layer draws to the whole image, so it is used only when there are no bars
            // and its size is exactly the acquired one. The window may have changed size since the
            // submission; the layer is then left out and the rest of the frame is still shown.
            const bool whole = rect.x == 0 && rect.y == 0 && rect.width == (int32_t)sw && rect.height == (int32_t)sh;
            if (!whole || l.swapchain.width != (int32_t)sw || l.swapchain.height != (int32_t)sh) {
                Nimbra_LogWarn("nimbra", "skipping direct swapchain layer: required %dx%d, acquired %ux%u",
                               (int)l.swapchain.width, (int)l.swapchain.height, sw, sh);
                continue;
            }
            ok = draw_direct_layer(cmd, pass, l.swapchain, target, sw, sh);
        }
    }
    // The pass is closed on failure as well, before the command buffer is cancelled.
    Nimbra_EndRenderPass(pass);
    if (!ok) {
        Nimbra_CancelCommandBuffer(cmd);
        forget_present_uploads();
        return 0;
    }

    NimbraVkTransferBuffer* capture = record_capture(Nimbra_CommandBufferBackend(cmd), target->texture.gpu, sw, sh);
    bool submitted;
    NimbraGpuFence* fence = nullptr;
    // A fence is asked for only with a capture, because finish_capture has to wait until the
    // pixels have arrived. Ordinary frames do not wait here.
    if (capture) {
        fence = Nimbra_SubmitCommandBufferAndAcquireFence(cmd);
        submitted = fence != nullptr;
    } else {
        submitted = Nimbra_SubmitCommandBuffer(cmd) != 0;
    }
    if (!submitted) {
        Nimbra_SetRenderError("SDL_SubmitGPUCommandBuffer failed for presentation: %s", sdl_error_text());
        // Without a fence nothing is read; the call releases the buffer and drops the request, and
        // `done` stays 0.
        if (capture) finish_capture(capture, nullptr, 0, 0, 0);
        forget_present_uploads();
        return 0;
    }
    if (capture) finish_capture(capture, fence, sw, sh, target_format);
    return 1;
}

int Nimbra_CanRenderDirectToSwapchain(int32_t width, int32_t height)
{
    SDL_Window* window = Nimbra_MainWindow();
    if (!Nimbra_RenderBackendReady() || !window || width <= 0 || height <= 0) return 0;
    switch (Nimbra_SwapchainFormat()) {
    case NIMBRA_TEXTURE_FORMAT_RGBA8:
    case NIMBRA_TEXTURE_FORMAT_RGB10A2:
    case NIMBRA_TEXTURE_FORMAT_BGRA8:
    case NIMBRA_TEXTURE_FORMAT_RGBA16F:
    case NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB:
    case NIMBRA_TEXTURE_FORMAT_BGRA8_SRGB: break;
    default: return 0;
    }
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    NimbraPresentationRect r = {};
    Nimbra_ComputePresentationRect(w, h, &r);
    // The same test that Nimbra_Present applies to a direct layer, made ahead of time with the
    // window's present size. The present repeats it with the size it really acquires, so a yes
    // here is no promise.
    return (r.x == 0 && r.y == 0 && r.width == w && r.height == h && w == width && h == height) ? 1 : 0;
}

int Nimbra_GetContentPixelRect(NimbraRectI* out)
{
    if (!out) return 0;
    *out = NimbraRectI{0, 0, 0, 0};
    SDL_Window* window = Nimbra_MainWindow();
    if (!window) return 0;
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    NimbraPresentationRect r = {};
    Nimbra_ComputePresentationRect(w, h, &r);
    *out = NimbraRectI{r.x, r.y, r.width, r.height};
    return (r.width > 0 && r.height > 0) ? 1 : 0;
}

int Nimbra_ComposePixelLayerToRenderTarget(NimbraRenderTarget* target, const NimbraPixelFrame* frame, int clear,
                                           const float* clear_color)
{
    // The composition pipelines draw one sample per pixel: a multisampled target
    // cannot take them (compose into its single-sampled resolve target instead).
    if (!Nimbra_RenderBackendReady() || !target || !target->texture.gpu || target->texture.sample_count > 1 ||
        !frame || !frame->pixels ||
        frame->width <= 0 || frame->height <= 0 || frame->destination.w <= 0 || frame->destination.h <= 0 ||
        !filter_valid(frame->filter)) {
        Nimbra_SetRenderError("Invalid pixel-layer render-target composition description");
        return 0;
    }
    const uint32_t format = target->texture.format;
    // Checked before a command buffer is acquired, so that there is nothing to cancel if it fails.
    if (!composition_pipeline(format, frame->blend)) {
        Nimbra_SetRenderError("Could not create the pixel-layer composition pipeline");
        return 0;
    }
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    if (!cmd) {
        Nimbra_SetRenderError("SDL_AcquireGPUCommandBuffer failed for render-target composition: %s",
                              sdl_error_text());
        return 0;
    }
    const int32_t bpp = Nimbra_PixelFormatBytes(frame->format);
    PixelSlot* slot = &s_present.slots[kComposeSlot];
    // The frame did not pass through Nimbra_SubmitPixelLayer, so the pitch is checked here, before
    // upload_slot could read past the end of a row.
    const bool layout_ok = bpp != 0 && (int64_t)frame->pitch >= (int64_t)frame->width * bpp;
    if (!layout_ok || !upload_slot(Nimbra_CommandBufferBackend(cmd), slot, frame)) {
        char reason[NIMBRA_RENDER_ERROR_MAX + 1];
        // The reason is copied out first, because the new message is built from the last error's
        // text while replacing it.
        Nimbra_CopyString(reason, sizeof(reason),
                          layout_ok ? Nimbra_RenderLastError() : "Invalid pixel-layer pitch or pixel format");
        Nimbra_SetRenderError("Pixel upload failed during render-target composition: %s", reason);
        Nimbra_CancelCommandBuffer(cmd);
        return 0;
    }
    NimbraRenderPassDesc desc = {};
    desc.color_target = target;
    desc.clear_color = clear ? 1 : 0;
    // Without a colour the target is cleared to transparent black. The values have no effect when
    // `clear` is 0.
    for (int c = 0; c < 4; ++c) desc.clear_value[c] = clear_color ? clear_color[c] : 0.0f;
    desc.command_buffer = cmd;
    desc.label = "pixel-layer composition";
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&desc);
    if (!pass) {
        Nimbra_SetRenderError("SDL_BeginGPURenderPass failed for render-target composition: %s", sdl_error_text());
        Nimbra_CancelCommandBuffer(cmd);
        slot->valid = 0; // the upload went with the cancelled command buffer
        return 0;
    }
    CompositionDraw d = {};
    d.texture = &slot->view;
    d.sampler = frame->filter == 1 ? Nimbra_NearestSampler() : Nimbra_LinearSampler();
    d.target_format = format;
    d.target_width = target->texture.width;
    d.target_height = target->texture.height;
    d.texture_srgb = slot->format == NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB;
    d.color_mode = frame->raw_color ? 1 : frame->color_space;
    d.filter_flag = frame->filter == 2;
    // No HDR scale or gamma is applied here. Nimbra_Present applies them when the finished target
    // is shown as a texture layer; doing it in both places would apply them twice.
    d.output_scale = 1.0f;
    d.sdr_gamma = 0.0f;
    // Here the destination is in pixels of the target, not in logical units, and the frame's clip
    // rectangle is not used.
    d.destination = frame->destination;
    d.blend = frame->blend;
    d.multiply = frame->tint_enabled ? frame->tint : nullptr;
    const bool drawn = draw_composition(pass, d);
    Nimbra_EndRenderPass(pass);
    if (!drawn) {
        Nimbra_SetRenderError("Pixel-layer draw setup failed during render-target composition");
        Nimbra_CancelCommandBuffer(cmd);
        slot->valid = 0;
        return 0;
    }
    if (!Nimbra_SubmitCommandBuffer(cmd)) {
        Nimbra_SetRenderError("SDL_SubmitGPUCommandBuffer failed for render-target composition: %s",
                              sdl_error_text());
        slot->valid = 0;
        return 0;
    }
    return 1;
}

uint32_t Nimbra_RenderSubmissionCount(void) { return s_present.count; }
uint16_t Nimbra_RenderSubmissionGeneration(void) { return s_present.generation; }
uint32_t Nimbra_CompositionPipelineCount(void) { return s_present.pipeline_count; }

uint32_t Nimbra_CompositionFixedPipelineCount(void)
{
    // Counts the pipelines that exist, whether or not they are in use at the moment.
    uint32_t n = 0;
    for (uint32_t i = 0; i < s_present.pipeline_count; ++i)
        for (const NimbraVkGraphicsPipeline* p : s_present.pipelines[i].fixed) n += p ? 1u : 0u;
    return n;
}

// Stored the other way round, so that the zeroed state has the fixed pipelines on. Switching them
// off keeps those already made, and switching on again uses them at once.
void Nimbra_SetCompositionFixedPipelines(int enabled) { s_present.fixed_off = enabled ? 0 : 1; }

void Nimbra_SetCompositionObserver(NimbraCompositionObserver observer, void* user)
{
    // The observer is called from draw_composition after a draw has been recorded, so layers that
    // are clipped away are not reported.
    s_present.observer = observer;
    s_present.observer_user = user;
}

void Nimbra_SetPresentCapture(NimbraPresentCapture* capture)
{
    // Resets `done`, so that a struct used before does not look finished. The caller must keep the
    // struct and its pixel buffer alive until the capture has been made or is withdrawn by passing
    // null.
    if (capture) capture->done = 0;
    s_present.capture = capture;
}


// Pixel-format sizes.
int32_t Nimbra_PixelFormatBytes(uint32_t format)
{
    // The zero for unknown formats is what both entry points for pixel frames use to refuse them,
    // so a new format must be added here as well as in sdl_format_of.
    switch (format) {
    case NIMBRA_PIXEL_INDEX8: return 1;
    case NIMBRA_PIXEL_XRGB1555:
    case NIMBRA_PIXEL_RGB565: return 2;
    case NIMBRA_PIXEL_BGRX8888:
    case NIMBRA_PIXEL_BGRA8888:
    case NIMBRA_PIXEL_ABGR8888:
    case NIMBRA_PIXEL_ARGB8888: return 4;
    default: return 0;
    }
}
