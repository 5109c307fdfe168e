// The cockpit renderer's record, life cycle and art: view entries, the remastered and
// classic asset paths, classic fonts, CRT masks and the target display's compose
// program. The per-frame drawing is in vek_cockpit_renderer_draw.cpp.
#include "remaster/cockpit/vek_cockpit_renderer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/image_cache.h"
#include "assets/ktx2_reader.h"
#include "assets/nimbra_bitmap_font.h"
#include "assets/nimbra_rxa_list.h"
#include "assets/vek_flight_assets.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_image.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_vfs.h"
#include "remaster/scene2d/vek_scene2d_text.h"
#include "scene/draw_list2d.h"
#include "scene/font_atlas.h"
#include "services/vek_snapshot.h"

namespace {

const char kCategory[] = "vek.cockpit";
const char kAssetsCategory[] = "vek.assets";
// Size of the path buffers here; content_path refuses a path that would be cut off at this length.
constexpr int32_t kPathMax = 1024;
// Largest font metric that survives the 4x enlargement in 16 bits: 16383 * 4 = 65532, while 16384
// * 4 would wrap to 0.
constexpr int32_t kFontLimit = 16383;
constexpr uint8_t kPartsKey = 253;

// One flag for the whole program, not one per renderer. The first renderer that serves the request
// clears it.
uint8_t s_cockpit_reload_request = 0;

// The format attribute lets the compiler check the arguments against the format string.
void set_error(char* error, size_t error_size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void set_error(char* error, size_t error_size, const char* format, ...)
{
    // Callers that want no message may pass null or a size of 0; longer texts are cut and stay
    // terminated.
    if (!error || error_size == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(error, error_size, format, args);
    va_end(args);
}

// A null source counts as classic, where the first file read then fails and reports it.
bool is_remastered(const VekFlightAssetSource* source) { return source && source->model_source == 1; }

// Copies a name of at most `length` bytes (not necessarily terminated) into `out`.
void copy_name(char* out, size_t out_size, const char* name, size_t length)
{
    size_t n = 0;
    // The copy stops at a zero byte, at the end of the source field or one byte short of the
    // buffer.
    while (n < length && n + 1 < out_size && name[n]) {
        out[n] = name[n];
        ++n;
    }
    // Filling the rest with zeros terminates the name and leaves no old bytes behind it.
    std::memset(out + n, 0, out_size - n);
}

// Reads a whole file of the source's file system (root 0), counting the read while
// the HUD lists are recorded.
bool read_file(VekCockpitRenderer* r, const char* path, uint64_t limit, uint8_t** out, size_t* out_size)
{
    *out = nullptr;
    *out_size = 0;
    // Counts attempts, so a read that fails below is included.
    if (r->recording_flag) ++r->asset_reads;
    if (!r->source || !r->source->vfs || !path) return false;
    void* data = nullptr;
    size_t size = 0;
    // The outputs are written only on success. The caller then owns the buffer and releases it
    // with std::free.
    if (!NimbraVfs_ReadAll(r->source->vfs, 0, path, limit, &data, &size)) return false;
    *out = (uint8_t*)data;
    *out_size = size;
    return true;
}

// "%s/%s" of the content prefix and a catalog path; false when it does not fit.
bool content_path(const VekFlightAssetCatalog* catalog, const char* relative, char out[kPathMax])
{
    if (!relative || !relative[0]) return false;
    const int n = std::snprintf(out, kPathMax, "%s/%s", VekFlightAssets_ContentPrefix(catalog), relative);
    // snprintf returns the length it needed, so a result of kPathMax or more means a cut path,
    // which must not be opened.
    return n > 0 && n < kPathMax;
}

// Gives back all that one entry owns and zeroes it. The zeroed attempt flags are what allow a
// later load to try the files again.
void release_entry(VekCockpitViewEntry* e)
{
    if (e->base) Nimbra_DestroyTexture(e->base);
    // Classic parts borrow the texture of the atlas's first page. The atlas is released as a
    // whole, and destroying e->parts as well would free that texture twice.
    if (e->classic_parts)
        NimbraRuntimeAtlas_Release(&e->parts_atlas);
    else if (e->parts)
        Nimbra_DestroyTexture(e->parts);
    if (e->damage) Nimbra_DestroyTexture(e->damage);
    VekCockpitCoverage_Free(&e->coverage);
    VekCockpitLayout_Free(&e->layout);
    std::memset(e, 0, sizeof(*e));
}

// Empties the entry and mask caches but keeps the fonts, the flight palette and the compose
// objects.
void release_caches(VekCockpitRenderer* r)
{
    for (int32_t i = 0; i < r->entry_count; ++i) release_entry(&r->entries[i]);
    for (int32_t i = 0; i < r->mask_count; ++i) {
        if (r->masks[i].texture) Nimbra_DestroyTexture(r->masks[i].texture);
        std::memset(&r->masks[i], 0, sizeof(r->masks[i]));
    }
    r->entry_count = 0;
    r->mask_count = 0;
    // The drawn chrome and the current pointer belong to the entries just released, so both are
    // dropped with them.
    r->chrome_valid = 0;
    r->current = nullptr;
}

// Logs a failure by name and returns null; the caller decides whether that is fatal.
NimbraShader* load_shader(const char* name, uint32_t stage, uint32_t samplers, uint32_t uniforms)
{
    NimbraShaderDesc desc{};
    desc.name = name;
    desc.stage = stage;
    desc.samplers = samplers;
    desc.uniform_buffers = uniforms;
    NimbraShader* shader = Nimbra_CreateShader(&desc);
    if (!shader) Nimbra_LogError(kCategory, "shader load failed: %s", name);
    return shader;
}

// One filter value serves minifying, magnifying and mip selection, and the high max_lod leaves the
// mip chain open.
NimbraSampler* make_sampler(int32_t filter)
{
    NimbraSamplerDesc desc{};
    desc.min_filter = filter;
    desc.mag_filter = filter;
    desc.mip_filter = filter;
    desc.max_lod = 1000.0f;
    return Nimbra_CreateSampler(&desc);
}

// Builds the shaders, samplers and pipeline of the target display in that order. On failure the
// finished objects stay in the record, where destroy_record finds them.
bool create_compose_objects(VekCockpitRenderer* r)
{
    r->pip_vs = load_shader("cockpit_pip_compose.vert", 0, 0, 1);
    r->pip_fs = load_shader("cockpit_pip_compose.frag", 1, 2, 0);
    // Both shaders are tried before the test, so one message can show which of the two is missing.
    if (!r->pip_vs || !r->pip_fs) {
        const char* folder = Nimbra_ShaderFolder();
        Nimbra_LogError(kCategory, "PIP shaders unavailable (vs=%p fs=%p, shader_dir=%s)", (void*)r->pip_vs,
                        (void*)r->pip_fs, folder ? folder : "");
        return false;
    }
    r->nearest_sampler = make_sampler(0);
    r->linear_sampler = make_sampler(1);
    if (!r->nearest_sampler || !r->linear_sampler) return false;
    NimbraGraphicsPipelineDesc desc{};
    desc.vertex_shader = r->pip_vs;
    desc.fragment_shader = r->pip_fs;
    desc.primitive = 3;
    // The pipeline is tied to the colour format given to VekCockpitRenderer_Init.
    desc.color_format = (uint32_t)r->color_format;
    desc.depth_format = NIMBRA_TEXTURE_FORMAT_D32F;
    // With test and write both off, composing neither depends on the depth buffer nor changes it.
    desc.depth_test = 0;
    desc.depth_write = 0;
    desc.blend.enabled = 1;
    desc.blend.src_color = 1;
    desc.blend.dst_color = 7;
    desc.blend.color_op = 0;
    desc.blend.src_alpha = 1;
    desc.blend.dst_alpha = 7;
    desc.blend.alpha_op = 0;
    desc.sample_count = 1;
    r->pip_pipeline = Nimbra_CreateGraphicsPipeline(&desc);
    if (!r->pip_pipeline) {
        Nimbra_LogError(kCategory, "PIP pipeline creation failed");
        return false;
    }
    return true;
}

// Each handle is tested, so a partly built set is accepted, and the pointers are cleared so that a
// second call does nothing.
void destroy_compose_objects(VekCockpitRenderer* r)
{
    if (r->pip_pipeline) Nimbra_DestroyGraphicsPipeline(r->pip_pipeline);
    if (r->pip_vs) Nimbra_DestroyShader(r->pip_vs);
    if (r->pip_fs) Nimbra_DestroyShader(r->pip_fs);
    if (r->linear_sampler) Nimbra_DestroySampler(r->linear_sampler);
    if (r->nearest_sampler) Nimbra_DestroySampler(r->nearest_sampler);
    r->pip_pipeline = nullptr;
    r->pip_vs = r->pip_fs = nullptr;
    r->linear_sampler = r->nearest_sampler = nullptr;
}

// Serves a normal shutdown and the failure paths of VekCockpitRenderer_Init. The record itself
// goes last because the steps before it read their handles from it.
void destroy_record(VekCockpitRenderer* r)
{
    release_caches(r);
    destroy_compose_objects(r);
    NimbraDrawList_Destroy(r->chrome_list);
    NimbraDrawList_Destroy(r->pre_list);
    NimbraDrawList_Destroy(r->post_list);
    if (r->chrome) Nimbra_DestroyRenderTarget(r->chrome);
    std::free(r);
}

// --- Remastered path ---------------------------------------------------------------

bool ensure_remastered(VekCockpitRenderer* r, NimbraCommandBuffer* cmd, VekCockpitViewEntry* e)
{
    // Each failure in this function goes through the asset error call, which requests a fatal
    // error and returns false.
    const VekFlightAssetCatalog* catalog = r->source->catalog;
    if (!catalog)
        return VekCockpitRenderer_CockpitAssetErrorImpl(r, "vek_remaster/flight/assets.yaml",
                                                        "GLB cockpit catalog is unavailable");
    if (!e->parts_name[0])
        return VekCockpitRenderer_CockpitAssetErrorImpl(r, "cockpit parts", "snapshot has no parts basename");
    const VekFlightAssetCockpitParts* parts = VekFlightAssets_CockpitParts(catalog, e->parts_name);
    if (!parts)
        return VekCockpitRenderer_CockpitAssetErrorImpl(r, e->parts_name, "catalog has no cockpit_parts row");
    char path[kPathMax];
    // The parts file is tried once per entry. If it fails, later calls skip the read and report
    // the missing texture further down.
    if (!e->parts_attempted) {
        e->parts_attempted = 1;
        if (content_path(catalog, parts->atlas, path))
            e->parts = VekCockpitRenderer_LoadKtx2(r, cmd, path, &e->parts_width, &e->parts_height);
    }
    // A catalog row may name no layout. The entry's layout then stays zeroed and the 4:3 base
    // picture is chosen below.
    if (!e->layout_loaded && parts->layout[0] && content_path(catalog, parts->layout, path)) {
        // VekCockpitLayout_Load overwrites the record without freeing it, which is fine here
        // because layout_loaded is still 0.
        if (!VekCockpitLayout_Load(&e->layout, r->source->vfs, 0, path))
            return VekCockpitRenderer_CockpitAssetErrorImpl(r, path, "layout decode failed");
        e->layout_loaded = 1;
    }
    if (!e->parts)
        return VekCockpitRenderer_CockpitAssetErrorImpl(r, e->parts_name, "parts texture upload failed");
    const VekFlightAssetCockpitView* view = VekFlightAssets_CockpitView(catalog, e->view_name);
    if (!view) return VekCockpitRenderer_CockpitAssetErrorImpl(r, e->view_name, "catalog has no cockpit_views row");
    if (!e->base) {
        const int32_t rw = e->layout.reference_w, rh = e->layout.reference_h;
        // Without a reference size, or with 640 x 480 or 320 x 200, the 4:3 picture is used; a
        // layout with 1920 x 1080 takes bitmap_hd. The layout must therefore be read before the
        // base.
        const bool four_three = rw <= 0 || rh <= 0 || (rw == 640 && rh == 480) || (rw == 320 && rh == 200);
        const char* bitmap = four_three ? view->bitmap_4_3 : view->bitmap_hd;
        const bool fits = content_path(catalog, bitmap, path);
        // The plain catalog name fills the buffer when the full path did not fit, so the error can
        // still say which asset is meant.
        if (!fits) std::snprintf(path, sizeof(path), "%s", bitmap);
        // An attempt without a texture means an earlier call failed. The error is repeated without
        // reading the file again until the entry is released.
        if (!fits || e->base_attempted)
            return VekCockpitRenderer_CockpitAssetErrorImpl(r, path, "base texture upload failed");
        e->base_attempted = 1;
        e->base = VekCockpitRenderer_LoadKtx2(r, cmd, path, &e->base_width, &e->base_height);
        if (!e->base) return VekCockpitRenderer_CockpitAssetErrorImpl(r, path, "base texture upload failed");
        e->base_done = 1;
    }
    // A view without a damage picture is complete as it is; one that names a picture must get it.
    if (view->damage[0] && !e->damage) {
        const bool fits = content_path(catalog, view->damage, path);
        if (!fits) std::snprintf(path, sizeof(path), "%s", view->damage);
        if (!fits || e->damage_attempted)
            return VekCockpitRenderer_CockpitAssetErrorImpl(r, path, "damage texture upload failed");
        // Marked before the load, so a failure is remembered as well.
        e->damage_attempted = 1;
        e->damage = VekCockpitRenderer_LoadKtx2(r, cmd, path, &e->damage_width, &e->damage_height);
        if (!e->damage) return VekCockpitRenderer_CockpitAssetErrorImpl(r, path, "damage texture upload failed");
    }
    return true;
}

// --- Classic path ------------------------------------------------------------------

const char* classic_dir(uint16_t classic_width) { return classic_width == 640 ? "CP640" : "CP320"; }

// Loads the palette once for the life of the renderer. The classic base builder needs it, so this
// step comes first in ensure_classic.
bool ensure_flight_palette(VekCockpitRenderer* r)
{
    if (r->flight_palette_loaded) return true;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!read_file(r, "VGA.PAC", VEK_COCKPIT_SMALL_FILE_MAX, &bytes, &size))
        return VekCockpitRenderer_CockpitAssetErrorImpl(r, "VGA.PAC", "cannot read from ASSET");
    // A shorter file would make the copy below read past the buffer; extra bytes in a longer file
    // are ignored.
    if (size < VEK_COCKPIT_FLIGHT_PALETTE_BYTES) {
        std::free(bytes);
        return VekCockpitRenderer_CockpitAssetErrorImpl(r, "VGA.PAC", "flight palette is shorter than 576 bytes");
    }
    std::memcpy(r->flight_palette, bytes, VEK_COCKPIT_FLIGHT_PALETTE_BYTES);
    std::free(bytes);
    r->flight_palette_loaded = 1;
    return true;
}

// Turns the panel file into the base texture, the coverage and the cockpit palette. It uses the
// flight palette and the micro font's digit advance, so both must be loaded before.
bool ensure_classic_base(VekCockpitRenderer* r, NimbraCommandBuffer* cmd, VekCockpitViewEntry* e,
                         const VekSnapshot* snapshot)
{
    char path[kPathMax];
    if (!VekCockpitRenderer_SafeName(e->view_name)) {
        // The path is put together for the message only; no file is opened under a refused name.
        std::snprintf(path, sizeof(path), "%s/%s.RXA", classic_dir(e->classic_width), e->view_name);
        return VekCockpitRenderer_CockpitAssetErrorImpl(r, path, "panel name is not a plain file name");
    }
    std::snprintf(path, sizeof(path), "%s/%s.RXA", classic_dir(e->classic_width), e->view_name);
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!read_file(r, path, VEK_COCKPIT_LARGE_FILE_MAX, &bytes, &size))
        return VekCockpitRenderer_CockpitAssetErrorImpl(r, path, "cannot read from ASSET");
    VekCockpitClassicBase base{};
    char reason[VEK_FORMAT_MESSAGE_SIZE];
    const bool built = VekCockpitRenderer_BuildClassicBase(bytes, size, r->flight_palette, snapshot,
                                                           r->micro_digit_advance, &base, reason, sizeof(reason));
    // The built base holds its own memory, so the file can go at once, whether or not the build
    // worked.
    std::free(bytes);
    if (!built) return VekCockpitRenderer_CockpitAssetErrorImpl(r, path, reason);
    NimbraTexture* texture = NimbraRuntimeAtlas_UploadImageRgba8(cmd, base.image.pixels, base.image.width, base.image.height,
                                                     (uint64_t)base.image.width * 4, NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB,
                                                     0, 0, 1, path);
    if (!texture) {
        VekCockpitClassicBase_Free(&base);
        return VekCockpitRenderer_CockpitAssetErrorImpl(r, path, "base bitmap GPU upload failed");
    }
    e->base = texture;
    e->base_width = base.image.width;
    e->base_height = base.image.height;
    // The coverage moves into the entry. Clearing the source keeps VekCockpitClassicBase_Free from
    // freeing what the entry now owns.
    e->coverage = base.coverage;
    base.coverage = {};
    e->base_attempted = 1;
    e->base_done = 1;
    // The palette is kept on the renderer, not on the entry, and the next classic base overwrites
    // it. The parts that depend on it are therefore built right after their base.
    std::memcpy(r->cockpit_palette, base.palette, sizeof(r->cockpit_palette));
    VekCockpitClassicBase_Free(&base);
    return true;
}

// Releases the entry's base when its parts fail, so no half-built entry stays.
bool classic_parts_fail(VekCockpitRenderer* r, VekCockpitViewEntry* e, const char* path, const char* reason)
{
    // The entry's layout and parts need no undoing, since ensure_classic_parts fills them only
    // after its last check.
    if (e->base) Nimbra_DestroyTexture(e->base);
    e->base = nullptr;
    e->base_width = e->base_height = 0;
    e->base_done = 0;
    // Clearing the mark along with the texture lets the next call build base and parts again.
    e->base_attempted = 0;
    VekCockpitCoverage_Free(&e->coverage);
    return VekCockpitRenderer_CockpitAssetErrorImpl(r, path, reason);
}

// Decodes the part shapes into frames, packs them into an atlas and describes each as a cel. All
// results stay in locals until every step has worked, so a failure has only the base to take back
// from the entry.
bool ensure_classic_parts(VekCockpitRenderer* r, NimbraCommandBuffer* cmd, VekCockpitViewEntry* e,
                          const VekSnapshot* snapshot)
{
    if (!e->parts_name[0] || e->parts_count <= 0)
        return classic_parts_fail(r, e, "cockpit parts", "snapshot has no parts identity");
    char path[kPathMax];
    // The file name is the parts name with a P added: COCK at width 640 gives CP640/COCKP.PNL.
    std::snprintf(path, sizeof(path), "%s/%sP.PNL", classic_dir(e->classic_width), e->parts_name);
    // Tested after the path is formatted, so the message can show it, but before anything is
    // opened.
    if (!VekCockpitRenderer_SafeName(e->parts_name))
        return classic_parts_fail(r, e, path, "cockpit name is not a plain file name");
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!read_file(r, path, VEK_COCKPIT_LARGE_FILE_MAX, &bytes, &size))
        return classic_parts_fail(r, e, path, "cannot read from ASSET");
    VekRgbaFrames frames{};
    char reason[VEK_FORMAT_MESSAGE_SIZE];
    const bool built = VekCockpitRenderer_BuildClassicParts(bytes, size, e->parts_count, snapshot->hud.instruments,
                                                            r->cockpit_palette, &frames, reason, sizeof(reason));
    std::free(bytes);
    if (!built) return classic_parts_fail(r, e, path, reason);
    // calloc may return null for a count of 0, which would look like a lack of memory, so at least
    // one element is asked for.
    NimbraRuntimeAtlasSprite* sprites =
        (NimbraRuntimeAtlasSprite*)std::calloc(frames.count ? frames.count : 1, sizeof(NimbraRuntimeAtlasSprite));
    if (!sprites) {
        VekRgbaFrames_Free(&frames);
        return classic_parts_fail(r, e, path, "parts atlas allocation failed");
    }
    // The sprites only point at the pixels in frames, so frames must live until the atlas is
    // built.
    for (uint16_t i = 0; i < frames.count; ++i)
        sprites[i] = {frames.frames[i].pixels, frames.frames[i].width, frames.frames[i].height, (int32_t)i, 0, 0};
    NimbraRgba8UploadOptions options{NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB, 0, 0, 1, path};
    NimbraRuntimeAtlas atlas{};
    const int ok = NimbraRuntimeAtlas_Build(&atlas, cmd, sprites, frames.count, &options);
    std::free(sprites);
    // An entry keeps one parts texture and its cels carry no page number, so a second page could
    // not be addressed.
    if (!ok || atlas.frames.page_count != 1) {
        NimbraRuntimeAtlas_Release(&atlas);
        VekRgbaFrames_Free(&frames);
        return classic_parts_fail(r, e, path, "parts GPU atlas creation requires exactly one page");
    }
    VekCockpitCel* cels = (VekCockpitCel*)std::calloc(frames.count, sizeof(VekCockpitCel));
    if (!cels) {
        NimbraRuntimeAtlas_Release(&atlas);
        VekRgbaFrames_Free(&frames);
        return classic_parts_fail(r, e, path, "parts layout allocation failed");
    }
    // Bounded by both counts, so neither the rectangles nor the frames are read past their end.
    for (int32_t i = 0; i < atlas.frames.frame_count && i < frames.count; ++i) {
        // Four floats per frame, x, y, width and height: frame 3 starts at rects[12].
        const float* rect = &atlas.frames.rects[i * 4];
        cels[i] = {(int32_t)rect[0], (int32_t)rect[1], (int32_t)rect[2], (int32_t)rect[3], frames.frames[i].width,
                   frames.frames[i].height};
    }
    // Frees cels the entry's layout may still hold before the pointer is replaced.
    VekCockpitLayout_Free(&e->layout);
    // With the classic size as its own reference, positions scaled by VekCockpitLayout_Anchor keep
    // a factor of 1.
    e->layout.reference_w = e->classic_width;
    e->layout.reference_h = e->classic_height;
    e->layout.atlas_w = atlas.pages[0].width;
    e->layout.atlas_h = atlas.pages[0].height;
    e->layout.cels = cels;
    e->layout.cel_count = frames.count;
    // The same factor by which VekCockpitRenderer_ExpandFont enlarges the classic fonts.
    e->layout.font_atlas_scale = 4.0f;
    VekRgbaFrames_Free(&frames);
    // The struct copy hands the atlas to the entry, so the local one must not be released from
    // here on.
    e->parts_atlas = atlas;
    e->parts = atlas.pages[0].texture;
    e->parts_width = atlas.pages[0].width;
    e->parts_height = atlas.pages[0].height;
    e->layout_loaded = 1;
    e->parts_attempted = 1;
    // Tells release_entry that the parts texture belongs to the atlas.
    e->classic_parts = 1;
    return true;
}

// The order matters: the palette and the font's digit advance go into the base, and the base's
// palette goes into the parts.
bool ensure_classic(VekCockpitRenderer* r, NimbraCommandBuffer* cmd, VekCockpitViewEntry* e,
                    const VekSnapshot* snapshot)
{
    if (!ensure_flight_palette(r)) return false;
    // A snapshot without a classic width gets the fonts for 640.
    const int32_t width = snapshot->cockpit.classic_width ? snapshot->cockpit.classic_width : 640;
    if (!VekCockpitRenderer_EnsureOriginalFonts(r, cmd, width)) return false;
    // A failure in the parts step removes the base again, so a base found here comes from a
    // finished build and no file is read a second time.
    if (e->base) return e->parts != nullptr;
    if (!ensure_classic_base(r, cmd, e, snapshot)) return false;
    return ensure_classic_parts(r, cmd, e, snapshot);
}

}  // namespace

// --- Life cycle ------------------------------------------------------------------------

VekCockpitRenderer* VekCockpitRenderer_Init(NimbraCommandBuffer* cmd, const VekFlightAssetSource* source,
                                            int32_t color_format, VekScene2dTextRenderer* text)
{
    if (!cmd) {
        Nimbra_RequestFatalRendererError("cockpit startup command buffer");
        return nullptr;
    }
    // The zeroed record is what allows destroy_record to run after any of the failures below.
    VekCockpitRenderer* r = (VekCockpitRenderer*)std::calloc(1, sizeof(VekCockpitRenderer));
    if (!r) {
        Nimbra_RequestFatalRendererError("cockpit renderer allocation");
        return nullptr;
    }
    // Source and text renderer are borrowed: destroy_record does not release them, so they must
    // outlive this record.
    r->source = source;
    r->color_format = color_format;
    r->text = text;
    r->chrome_list = NimbraDrawList_Create(VEK_COCKPIT_CHROME_RECORDS);
    r->pre_list = NimbraDrawList_Create(VEK_COCKPIT_HUD_RECORDS);
    r->post_list = NimbraDrawList_Create(VEK_COCKPIT_HUD_RECORDS);
    // The three lists are checked together, since the clean-up is the same whichever one failed.
    if (!r->chrome_list || !r->pre_list || !r->post_list) {
        destroy_record(r);
        Nimbra_RequestFatalRendererError("cockpit draw-list creation");
        return nullptr;
    }
    if (!create_compose_objects(r)) {
        destroy_record(r);
        Nimbra_RequestFatalRendererError("cockpit PIP pipeline creation");
        return nullptr;
    }
    return r;
}

// The flight renderer is borrowed too and is not released at shutdown.
void VekCockpitRenderer_SetFlightRenderer(VekCockpitRenderer* renderer, VekFlightRenderer* flight)
{
    if (renderer) renderer->flight = flight;
}

// Only leaves a note. The caches are dropped later in VekCockpitRenderer_ServeReload, and several
// requests before that count as one.
void VekCockpitRenderer_RequestReload(void) { s_cockpit_reload_request = 1; }

void VekCockpitRenderer_Shutdown(VekCockpitRenderer* renderer)
{
    if (renderer) destroy_record(renderer);
}

void VekCockpitRenderer_ServeReload(VekCockpitRenderer* renderer)
{
    // Without a renderer the request stays pending and is not lost.
    if (!renderer || !s_cockpit_reload_request) return;
    // Entry pointers handed out by VekCockpitRenderer_SelectEntry are stale after this and must be
    // fetched again.
    release_caches(renderer);
    Nimbra_LogInfo(kCategory, "entry and CRT-mask caches cleared");
    s_cockpit_reload_request = 0;
}

// --- Assets ----------------------------------------------------------------------------

bool VekCockpitRenderer_CockpitAssetErrorImpl(VekCockpitRenderer* renderer, const char* asset, const char* message)
{
    // Each level is tested because the function also reports requests that came without a renderer
    // or a source.
    const char* label = renderer && renderer->source && renderer->source->label ? renderer->source->label : "invalid";
    char text[VEK_COCKPIT_ERROR_MAX];
    std::snprintf(text, sizeof(text), "flight model source %s: required cockpit asset %s: %s", label,
                  asset ? asset : "", message ? message : "");
    // The text is kept in the record before the fatal error is requested, so it can still be read
    // from there afterwards.
    if (renderer) std::snprintf(renderer->last_error, sizeof(renderer->last_error), "%s", text);
    Nimbra_RequestFatalError("Flight Asset Error", text);
    // Always false, so that callers can report and fail in a single return statement.
    return false;
}

// Accepts only a name that stays inside its folder: no separators of either kind and no ".."
// anywhere, which also turns down "A..B". An empty or null name fails as well.
bool VekCockpitRenderer_SafeName(const char* name)
{
    if (!name || !name[0]) return false;
    if (std::strchr(name, '/') || std::strchr(name, '\\')) return false;
    return std::strstr(name, "..") == nullptr;
}

// Finds the entry for the snapshot's cockpit or adds an empty one; the assets are loaded
// separately by VekCockpitRenderer_EnsureCockpitAssets. The key is made of both names, the parts
// count and the classic size, so the same cockpit at another width gets its own entry.
VekCockpitViewEntry* VekCockpitRenderer_SelectEntry(VekCockpitRenderer* r, const VekSnapshot* snapshot)
{
    if (!r || !snapshot) return nullptr;
    const VekSnapshotCockpit& c = snapshot->cockpit;
    VekCockpitViewEntry key{};
    // The name fields of the snapshot need not be terminated, so they are copied with their length
    // before they are compared.
    copy_name(key.view_name, sizeof(key.view_name), (const char*)c.definition_b, sizeof(c.definition_b));
    copy_name(key.parts_name, sizeof(key.parts_name), c.cockpit_name, sizeof(c.cockpit_name));
    key.parts_count = c.parts_count;
    key.classic_width = c.classic_width;
    key.classic_height = c.classic_height;
    for (int32_t i = 0; i < r->entry_count; ++i) {
        VekCockpitViewEntry* e = &r->entries[i];
        if (std::strncmp(e->view_name, key.view_name, VEK_COCKPIT_VIEW_NAME) == 0 &&
            std::strncmp(e->parts_name, key.parts_name, VEK_COCKPIT_PARTS_NAME) == 0 &&
            e->parts_count == key.parts_count && e->classic_width == key.classic_width &&
            e->classic_height == key.classic_height)
            return e;
    }
    // A full cache drops its oldest entry by order of arrival, even if that one was used a moment
    // ago.
    if (r->entry_count == VEK_COCKPIT_VIEW_ENTRIES) {
        release_entry(&r->entries[0]);
        // The entries move down by one, so a pointer from an earlier call may now show a different
        // cockpit.
        std::memmove(&r->entries[0], &r->entries[1], sizeof(VekCockpitViewEntry) * (VEK_COCKPIT_VIEW_ENTRIES - 1));
        // After the move the last place holds a second copy of its neighbour's handles. It is
        // zeroed without a release, because the neighbour still owns them.
        std::memset(&r->entries[VEK_COCKPIT_VIEW_ENTRIES - 1], 0, sizeof(VekCockpitViewEntry));
        --r->entry_count;
    }
    VekCockpitViewEntry* e = &r->entries[r->entry_count++];
    *e = key;
    // The finished chrome picture was drawn for another entry and has to be drawn again.
    r->chrome_valid = 0;
    return e;
}

// Cheap to repeat: the paths below skip what the entry already holds, and a false result means
// that the error has been reported.
bool VekCockpitRenderer_EnsureCockpitAssets(VekCockpitRenderer* renderer, NimbraCommandBuffer* cmd,
                                            VekCockpitViewEntry* entry, const VekSnapshot* snapshot)
{
    if (!renderer || !entry || !snapshot)
        return VekCockpitRenderer_CockpitAssetErrorImpl(renderer, "cockpit", "invalid request");
    // This path works from the catalog and takes no values from the snapshot beyond the names
    // stored in the entry.
    if (is_remastered(renderer->source)) return ensure_remastered(renderer, cmd, entry);
    return ensure_classic(renderer, cmd, entry, snapshot);
}

// Returns a texture the caller owns, or null. The sizes are zeroed first and filled in only
// together with a texture.
NimbraTexture* VekCockpitRenderer_LoadKtx2(VekCockpitRenderer* renderer, NimbraCommandBuffer* cmd, const char* path,
                                           int32_t* out_width, int32_t* out_height)
{
    if (out_width) *out_width = 0;
    if (out_height) *out_height = 0;
    if (!renderer) return nullptr;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    // A file that cannot be read or parsed gives a quiet null here; the caller knows which asset
    // it needed and reports it.
    if (!read_file(renderer, path, VEK_COCKPIT_LARGE_FILE_MAX, &bytes, &size)) return nullptr;
    ktx2_texture* ktx = ktx2_open_mem(bytes, size, path);
    if (!ktx) {
        std::free(bytes);
        return nullptr;
    }
    NimbraTexture* texture = nullptr;
    // A file with six faces is a cube map, which cannot serve as a flat picture.
    if (ktx->face_count != 1) {
        Nimbra_LogWarn(kAssetsCategory, "%s: expected a 2D texture (faces=%d)", path, (int)ktx->face_count);
    } else {
        texture = NimbraImageCache_UploadKtx2(cmd, ktx, path);
        if (!texture) {
            // A failed upload is a renderer error of its own, reported here in addition to what
            // the caller says about the asset.
            Nimbra_RequestFatalRendererError("cockpit texture upload");
        } else {
            if (out_width) *out_width = (int32_t)ktx->width;
            if (out_height) *out_height = (int32_t)ktx->height;
        }
    }
    // The reader was opened on the bytes in memory, so it is closed before they are freed.
    ktx2_close(ktx);
    std::free(bytes);
    return texture;
}

// Makes sure that the mask for one cockpit type and classic width is cached. The remastered path
// loads a picture named by the catalog, the classic one decodes data obtained from
// VekCockpitMaskData_Get.
bool VekCockpitRenderer_EnsureCrtMask(VekCockpitRenderer* r, NimbraCommandBuffer* cmd, uint8_t type, uint16_t width)
{
    if (!r) return false;
    VekCockpitCrtMaskEntry* found = nullptr;
    for (int32_t i = 0; i < r->mask_count; ++i)
        if (r->masks[i].cockpit_type == type && r->masks[i].classic_width == width) found = &r->masks[i];
    if (is_remastered(r->source)) {
        if (found && found->texture) return true;
        // A failed load is not repeated until the caches are released.
        if (found && found->attempted) return VekCockpitRenderer_CockpitAssetErrorImpl(r, "CRT mask", "previous upload failed");
        // Unlike the view entries, masks are never pushed out one by one; a full cache is an
        // error.
        if (!found && r->mask_count == VEK_COCKPIT_CRT_MASKS)
            return VekCockpitRenderer_CockpitAssetErrorImpl(r, "CRT mask", "cache capacity exceeded");
        const VekFlightAssetCrtMask* row = r->source->catalog ? VekFlightAssets_CrtMask(r->source->catalog, type, width)
                                                              : nullptr;
        if (!row) {
            char asset[64];
            std::snprintf(asset, sizeof(asset), "CRT mask variant %u at width %u", (unsigned)type, (unsigned)width);
            return VekCockpitRenderer_CockpitAssetErrorImpl(r, asset, "catalog has no cockpit_masks row");
        }
        const bool retry = found != nullptr;
        if (!found) {
            // The place is taken before the load, with the attempt already marked, so that a
            // failure is remembered under this key.
            found = &r->masks[r->mask_count++];
            *found = {type, width, nullptr, 0, 0, 1};
        }
        found->attempted = 1;
        char path[kPathMax];
        if (!content_path(r->source->catalog, row->path, path))
            return VekCockpitRenderer_CockpitAssetErrorImpl(r, retry ? "CRT mask" : row->path,
                                                            retry ? "catalog path or texture is invalid"
                                                                  : "path is invalid");
        found->texture = VekCockpitRenderer_LoadKtx2(r, cmd, path, &found->width, &found->height);
        if (!found->texture)
            return VekCockpitRenderer_CockpitAssetErrorImpl(r, retry ? "CRT mask" : path,
                                                            retry ? "catalog path or texture is invalid"
                                                                  : "texture upload failed");
        return true;
    }
    if (found) return true;
    if (r->mask_count == VEK_COCKPIT_CRT_MASKS)
        return VekCockpitRenderer_CockpitAssetErrorImpl(r, "compiled CRT mask", "cache capacity exceeded");
    size_t length = 0;
    // No file is read on this path, so asset_reads does not change.
    const uint8_t* data = VekCockpitMaskData_Get(type, width, &length);
    if (!data || length == 0)
        return VekCockpitRenderer_CockpitAssetErrorImpl(r, "compiled CRT mask", "selected variant is unavailable");
    uint8_t* pixels = nullptr;
    int32_t w = 0, h = 0;
    VekFormatError error{};
    if (!VekCockpitCrtMask_Decode(data, length, &pixels, &w, &h, &error))
        return VekCockpitRenderer_CockpitAssetErrorImpl(r, "compiled CRT mask", error.message);
    // The place is taken only after decoding has worked, so bad data leaves no entry behind.
    VekCockpitCrtMaskEntry* e = &r->masks[r->mask_count++];
    *e = {type, width, nullptr, w, h, 1};
    // The mask goes up as plain RGBA8, while the classic base and parts use the sRGB format.
    e->texture = NimbraRuntimeAtlas_UploadImageRgba8(cmd, pixels, w, h, (uint64_t)w * 4, NIMBRA_TEXTURE_FORMAT_RGBA8, 1, 0, 0,
                                         "VEK original CRT mask");
    std::free(pixels);
    if (!e->texture) return VekCockpitRenderer_CockpitAssetErrorImpl(r, "compiled CRT mask", "GPU upload failed");
    return true;
}

// Only looks the mask up. Null means it was not ensured before or has no texture.
NimbraTexture* VekCockpitRenderer_CrtMask(const VekCockpitRenderer* r, uint8_t type, uint16_t width)
{
    if (!r) return nullptr;
    for (int32_t i = 0; i < r->mask_count; ++i)
        if (r->masks[i].cockpit_type == type && r->masks[i].classic_width == width) return r->masks[i].texture;
    return nullptr;
}

// Keeps one pair of classic fonts loaded, micro and tiny. Asking for the other width replaces both
// in their slots.
bool VekCockpitRenderer_EnsureOriginalFonts(VekCockpitRenderer* r, NimbraCommandBuffer* cmd, int32_t width)
{
    if (!r) return false;
    // A fresh record holds width 0, so a request for 0 would match without any font loaded; it
    // must go on to the width check instead.
    if (r->classic_font_width == width && width != 0) return true;
    if (width != 320 && width != 640)
        return VekCockpitRenderer_CockpitAssetErrorImpl(r, "cockpit fonts", "unsupported classic width");
    const bool wide = width == 640;
    // The decoder needs the bytes per glyph row, which the two font sizes do not share: 4 for 640
    // and 1 for 320.
    const int32_t row_bytes = wide ? 4 : 1;
    if (!VekCockpitRenderer_InstallOriginalFont(r, cmd, wide ? "MICRO64.FNT" : "MICRO.FNT", row_bytes,
                                                VEK_COCKPIT_MICRO_SLOT))
        return false;
    if (!VekCockpitRenderer_InstallOriginalFont(r, cmd, wide ? "TINY64.FNT" : "TINY.FNT", row_bytes,
                                                VEK_COCKPIT_TINY_SLOT))
        return false;
    r->classic_text_scale = 4.0f;
    // Stored after both fonts are in, so a failure in the second makes the next call install both
    // again.
    r->classic_font_width = (int16_t)width;
    return true;
}

// Decodes a classic font and enlarges picture and metrics by four. The limits are checked on the
// small values first, because the enlarged ones are stored in 16 bits.
bool VekCockpitRenderer_ExpandFont(const uint8_t* bytes, size_t size, int32_t row_bytes, VekCockpitExpandedFont* out,
                                   char* error, size_t error_size)
{
    if (!out) {
        set_error(error, error_size, "invalid font expansion output");
        return false;
    }
    std::memset(out, 0, sizeof(*out));
    VekCockpitFont font{};
    VekFormatError decode{};
    if (!VekCockpitFont_Decode(bytes, size, row_bytes, &font, &decode)) {
        set_error(error, error_size, "%s", decode.message);
        return false;
    }
    bool too_large = font.atlas_width > kFontLimit || font.atlas_height > kFontLimit || font.cell_width > kFontLimit ||
                     font.glyph_height > kFontLimit || font.line_height > kFontLimit;
    // The loop ends at the first glyph that is too large, since one is enough to refuse the font.
    for (uint16_t i = 0; i < font.glyph_count && !too_large; ++i) {
        const VekCockpitGlyph& g = font.glyphs[i];
        too_large = g.x > kFontLimit || g.y > kFontLimit || g.w > kFontLimit || g.h > kFontLimit ||
                    g.advance > kFontLimit;
    }
    if (too_large) {
        VekCockpitFont_Free(&font);
        set_error(error, error_size, "4x font metrics exceed 16-bit limits");
        return false;
    }
    // The range is tested first because a font need not contain digits. With a first code of 32,
    // '0' (48) is glyph 16. The advance is kept in classic pixels, not enlarged, for use on the
    // classic base picture.
    if ('0' >= font.first_code && '0' - font.first_code < font.glyph_count)
        out->zero_advance = (uint8_t)font.glyphs['0' - font.first_code].advance;
    int32_t w = 0, h = 0;
    // Nearest sampling repeats each pixel as a 4 x 4 block, so the glyph edges stay hard.
    uint8_t* pixels =
        Nimbra_ImageUpscaleNearestRgba8((const uint8_t*)font.pixels, font.atlas_width, font.atlas_height, 4, &w, &h);
    if (!pixels) {
        VekCockpitFont_Free(&font);
        set_error(error, error_size, "4x nearest atlas expansion failed");
        return false;
    }
    NimbraFontGlyph* glyphs = (NimbraFontGlyph*)std::calloc(font.glyph_count ? font.glyph_count : 1, sizeof(NimbraFontGlyph));
    if (!glyphs) {
        std::free(pixels);
        VekCockpitFont_Free(&font);
        set_error(error, error_size, "glyph metric allocation failed");
        return false;
    }
    for (uint16_t i = 0; i < font.glyph_count; ++i) {
        const VekCockpitGlyph& g = font.glyphs[i];
        // Position, size and advance grow by the same factor as the picture: a glyph at x 10 is
        // found at 40.
        glyphs[i] = {(uint16_t)(g.x * 4), (uint16_t)(g.y * 4), (uint16_t)(g.w * 4), (uint16_t)(g.h * 4),
                     (uint16_t)(g.advance * 4)};
    }
    // Pixels and glyphs now belong to out, to be released with VekCockpitExpandedFont_Free; the
    // decoded font is no longer needed.
    out->pixels = pixels;
    out->atlas_width = w;
    out->atlas_height = h;
    out->glyphs = glyphs;
    out->glyph_count = font.glyph_count;
    out->first_code = font.first_code;
    out->cell_width = (uint16_t)(font.cell_width * 4);
    out->glyph_height = (uint16_t)(font.glyph_height * 4);
    out->line_height = (uint16_t)(font.line_height * 4);
    VekCockpitFont_Free(&font);
    return true;
}

void VekCockpitExpandedFont_Free(VekCockpitExpandedFont* font)
{
    if (!font) return;
    std::free(font->pixels);
    std::free(font->glyphs);
    // Zeroing the record makes a second call harmless.
    std::memset(font, 0, sizeof(*font));
}

// Reads, enlarges and uploads one font file into a slot of the text renderer. Nothing of the CPU
// copy is kept except the digit advance of the micro font.
bool VekCockpitRenderer_InstallOriginalFont(VekCockpitRenderer* r, NimbraCommandBuffer* cmd, const char* file_name,
                                            int32_t row_bytes, int32_t slot)
{
    if (!r || !file_name) return VekCockpitRenderer_CockpitAssetErrorImpl(r, "cockpit fonts", "invalid request");
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!read_file(r, file_name, VEK_COCKPIT_SMALL_FILE_MAX, &bytes, &size))
        return VekCockpitRenderer_CockpitAssetErrorImpl(r, file_name, "cannot read from ASSET");
    VekCockpitExpandedFont font{};
    char reason[VEK_FORMAT_MESSAGE_SIZE];
    const bool expanded = VekCockpitRenderer_ExpandFont(bytes, size, row_bytes, &font, reason, sizeof(reason));
    std::free(bytes);
    if (!expanded) return VekCockpitRenderer_CockpitAssetErrorImpl(r, file_name, reason);
    // Kept for the classic base, which uses it to work out how wide the threat digits are.
    if (slot == VEK_COCKPIT_MICRO_SLOT) r->micro_digit_advance = font.zero_advance;
    NimbraFontAtlasRgba8Desc desc{};
    desc.pixels = font.pixels;
    desc.page_width = font.atlas_width;
    desc.page_height = font.atlas_height;
    desc.pitch = (uint64_t)font.atlas_width * 4;
    desc.first_code = font.first_code;
    // The three metrics go in as cell width, glyph height and line height, so the descriptor's
    // line_height receives the glyph height.
    desc.first_line_metric = font.cell_width;
    desc.line_height = font.glyph_height;
    desc.third_line_metric = font.line_height;
    desc.glyphs = font.glyphs;
    desc.glyph_count = font.glyph_count;
    desc.format = NIMBRA_TEXTURE_FORMAT_RGBA8;
    desc.upload_option = 1;
    desc.premultiplied = 0;
    desc.mipmaps = 1;
    desc.name = file_name;
    // Without a text renderer there is nowhere to put the font, which counts as a failed load.
    const int loaded = r->text ? VekScene2dTextRenderer_LoadFontRgba8(r->text, cmd, slot, &desc) : 0;
    // The descriptor points into this memory, so it may be freed only after the load call.
    VekCockpitExpandedFont_Free(&font);
    if (!loaded) return VekCockpitRenderer_CockpitAssetErrorImpl(r, file_name, "font atlas GPU creation failed");
    return true;
}

// --- CPU assembly ------------------------------------------------------------------------

void VekCockpitRenderer_BlankThreatDigits(VekCockpitBaseImage* image, const uint8_t* palette,
                                          const VekSnapshotInstrument* instruments, uint8_t advance,
                                          int32_t classic_width)
{
    // An advance of 0 would give rectangles without width, so there is nothing to paint.
    if (!image || !image->pixels || !palette || !instruments || advance == 0) return;
    // Height of the painted digits in classic pixels: 5 rows in the 320 layout, 9 in the 640 one.
    const int32_t rows = classic_width < 600 ? 5 : 9;
    // Colour 44 of a palette with three bytes per colour, so it starts at byte 132.
    const uint8_t* colour = &palette[44 * 3];
    // The two slots the layout's name table calls THREAT_SHIELD_PCT and THREAT_HULL_PCT.
    for (int32_t id = 77; id <= 78; ++id) {
        const VekSnapshotInstrument& in = instruments[id];
        // The shape value is used as a number of digits here, and 0 leaves the instrument alone.
        if (in.shape == 0) continue;
        const int32_t x0 = in.x < 0 ? 0 : in.x, y0 = in.y < 0 ? 0 : in.y;
        // The right edge is taken from the unclamped position: at x -4 with three digits of 6
        // pixels it is 14, so columns 0 to 13 are painted. Both far edges are then cut to the
        // picture.
        int32_t x1 = in.x + (int32_t)advance * in.shape, y1 = in.y + rows;
        if (x1 > image->width) x1 = image->width;
        if (y1 > image->height) y1 = image->height;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) {
                // Widened to size_t before multiplying, so the offset does not overflow 32 bits in
                // a large picture.
                uint8_t* p = &image->pixels[((size_t)y * image->width + x) * 4];
                p[0] = colour[0];
                p[1] = colour[1];
                p[2] = colour[2];
                p[3] = 255;
            }
    }
}

// Assembles the classic base from the three sections of a panel file without touching the GPU. On
// success out owns the image and the coverage, and VekCockpitClassicBase_Free releases them.
bool VekCockpitRenderer_BuildClassicBase(const uint8_t* panel_bytes, size_t panel_size, const uint8_t* flight_palette,
                                         const VekSnapshot* snapshot, uint8_t micro_digit_advance,
                                         VekCockpitClassicBase* out, char* error, size_t error_size)
{
    if (!out || !snapshot || !flight_palette) {
        set_error(error, error_size, "invalid classic base request");
        return false;
    }
    std::memset(out, 0, sizeof(*out));
    VekPanel panel{};
    VekFormatError fe{};
    if (!VekPanel_Parse(panel_bytes, panel_size, &panel, &fe)) {
        set_error(error, error_size, "%s", fe.message);
        return false;
    }
    // A section tag is its four letters read as a big-endian number: "PANL" becomes 0x50414E4C.
    const NimbraRxaEntry* panl = VekPanel_Find(&panel, VekFormat_Be32((const uint8_t*)"PANL"));
    const NimbraRxaEntry* mask = VekPanel_Find(&panel, VekFormat_Be32((const uint8_t*)"MASK"));
    const NimbraRxaEntry* pltt = VekPanel_Find(&panel, VekFormat_Be32((const uint8_t*)"PLTT"));
    if (!panl || !mask || !pltt) {
        VekPanel_Free(&panel);
        set_error(error, error_size, "requires exactly one PANL, MASK, and PLTT section");
        return false;
    }
    // The definition starts with four little-endian 16-bit values, the view's x, y, width and
    // height; the bytes 80 02 mean 640.
    const uint8_t* d = snapshot->cockpit.definition_a;
    const int32_t vx = VekFormat_Le16(d), vy = VekFormat_Le16(d + 2), vw = VekFormat_Le16(d + 4),
                  vh = VekFormat_Le16(d + 6);
    int32_t rows = 0;
    const bool built = VekCockpitBase_Build(panl->payload, (size_t)panl->size, mask->payload, (size_t)mask->size,
                                            pltt->payload, (size_t)pltt->size, flight_palette,
                                            VEK_COCKPIT_FLIGHT_PALETTE_BYTES, vx, vy, vw, vh, &out->image,
                                            out->palette, &rows, &fe);
    // The sections are read through the panel, so it is freed only after the build has used their
    // payloads.
    VekPanel_Free(&panel);
    if (!built) {
        set_error(error, error_size, "%s", fe.message);
        std::memset(out, 0, sizeof(*out));
        return false;
    }
    const int32_t classic_width = snapshot->cockpit.classic_width;
    // Instrument positions are in classic pixels, so they fit the picture only when its width
    // equals the classic width. Other views than 20 keep their digits.
    if (snapshot->cockpit.view == 20 && micro_digit_advance != 0 && classic_width == out->image.width)
        VekCockpitRenderer_BlankThreatDigits(&out->image, out->palette, snapshot->hud.instruments,
                                             micro_digit_advance, classic_width);
    // Built after the digits are painted over, so that it describes the final pixels.
    if (!VekCockpitCoverage_Build(out->image.pixels, out->image.width, out->image.height, &out->coverage, &fe)) {
        set_error(error, error_size, "%s", fe.message);
        // The image exists by now, so this path frees it, where the one above only clears the
        // record.
        VekCockpitClassicBase_Free(out);
        return false;
    }
    return true;
}

// Also used after the coverage has been moved away; the caller clears that field first.
void VekCockpitClassicBase_Free(VekCockpitClassicBase* base)
{
    if (!base) return;
    VekCockpitBaseImage_Free(&base->image);
    VekCockpitCoverage_Free(&base->coverage);
    std::memset(base, 0, sizeof(*base));
}

// Decodes the part shapes into RGBA frames without touching the GPU. The instrument records of the
// snapshot decide the transparency table, which holds one entry per part and steers the
// conversion.
bool VekCockpitRenderer_BuildClassicParts(const uint8_t* bytes, size_t size, int32_t parts_count,
                                          const VekSnapshotInstrument* instruments, const uint8_t* palette,
                                          VekRgbaFrames* out_frames, char* error, size_t error_size)
{
    // The count is tested here because it is cast to unsigned below, where a negative one would
    // become huge.
    if (!out_frames || !instruments || !palette || parts_count <= 0) {
        set_error(error, error_size, "snapshot has no parts identity");
        return false;
    }
    std::memset(out_frames, 0, sizeof(*out_frames));
    VekShapeList shapes{};
    VekFormatError fe{};
    if (!VekShapeList_Parse(bytes, size, (uint32_t)parts_count, &shapes, &fe)) {
        set_error(error, error_size, "%s", fe.message);
        return false;
    }
    VekCockpitInstrumentRecord records[VEK_SNAPSHOT_INSTRUMENTS];
    // Only the four fields the table builder takes are copied over from each snapshot record.
    for (int32_t i = 0; i < VEK_SNAPSHOT_INSTRUMENTS; ++i)
        records[i] = {instruments[i].x, instruments[i].y, instruments[i].shape, instruments[i].key};
    uint16_t* table = (uint16_t*)std::calloc((size_t)parts_count, sizeof(uint16_t));
    if (!table) {
        VekShapeList_Free(&shapes);
        set_error(error, error_size, "parts atlas allocation failed");
        return false;
    }
    bool ok = VekCockpitPartTransparency_Build(records, VEK_SNAPSHOT_INSTRUMENTS, (uint32_t)parts_count, table, &fe);
    // Runs only if the table was built; an error from either step ends up in the same fe.
    if (ok) ok = VekCockpitShapeFrames_Build(&shapes, palette, table, kPartsKey, out_frames, &fe);
    // Both helpers are released before the result is looked at, so success and failure share this
    // clean-up.
    std::free(table);
    VekShapeList_Free(&shapes);
    if (!ok) {
        set_error(error, error_size, "%s", fe.message);
        // The conversion may have stopped partway, so whatever frames it made are given back.
        VekRgbaFrames_Free(out_frames);
        return false;
    }
    return true;
}
