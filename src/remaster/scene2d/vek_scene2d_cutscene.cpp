/*
 * Replaces the actors of a cutscene with images named by a manifest, in two passes over the same
 * views. The first pass resolves each view to a texture path and loads it on the command buffer;
 * the second resolves the views again and records sprites from the images the cache holds. Both
 * passes must use the same bundle, cel and views, because the resolved path is what links them.
 * The cutscene object owns the manifest, the image cache and a table of misses already reported.
 */
#include "remaster/scene2d/vek_scene2d_cutscene.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/image_cache.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_vfs.h"
#include "remaster/scene2d/vek_scene2d_canvas.h"

namespace {

// The source name is a fixed field of 8 bytes that may have no terminator when full, so it is
// copied whole and ended here before any string function sees it.
void view_name(const VekScene2dActorView* view, char out[9])
{
    std::memcpy(out, view->name, 8);
    out[8] = '\0';
}

// Both passes share this test, so a hidden or empty view is neither loaded, reported as a miss nor
// drawn.
bool drawable_view(const VekScene2dActorView* v)
{
    return (v->flags & VEK_SCENE2D_ACTOR_VISIBLE) && v->width > 0 && v->height > 0;
}

// Makes an incomplete bundle look the same as an absent one, so the callers need only a null
// check.
VekScene2dBundle* complete_bundle(const VekScene2dCutscene* cutscene, const char* resource, const char* film)
{
    VekScene2dBundle* b = VekScene2dCutscene_FindBundle(cutscene, resource, film);
    return b && b->complete ? b : nullptr;
}

// Reports a miss the first time it is seen; past the table's capacity misses are no
// longer reported, which is said once.
void report_miss(VekScene2dCutscene* c, const VekScene2dBundle* b, const VekScene2dActorView* view)
{
    char name[9];
    view_name(view, name);
    // A miss is identified by resource, film, name and entry. The cel is not part of it, so an
    // actor that fails at several cels is logged once.
    for (int32_t i = 0; i < c->miss_count; ++i) {
        const VekScene2dMiss& m = c->misses[i];
        if (m.entry == view->entry && std::strcmp(m.name, name) == 0 && std::strcmp(m.resource, b->resource) == 0 &&
            std::strcmp(m.film, b->film) == 0)
            return;
    }
    // Reached only for a miss not in the table, so known ones stay silent even when it is full.
    // The check also keeps the index taken below at 63 or less.
    if (c->miss_count >= VEK_SCENE2D_MISS_CAPACITY) {
        if (!c->miss_cap_logged) {
            c->miss_cap_logged = true;
            Nimbra_LogWarn("vek.cutscene", "manifest-miss dedup cap (%d) reached; further warnings suppressed",
                           (int)VEK_SCENE2D_MISS_CAPACITY);
        }
        return;
    }
    VekScene2dMiss& m = c->misses[c->miss_count++];
    Nimbra_CopyString(m.resource, sizeof(m.resource), b->resource);
    Nimbra_CopyString(m.film, sizeof(m.film), b->film);
    std::memcpy(m.name, name, sizeof(m.name));
    m.entry = view->entry;
    Nimbra_LogWarn("vek.assets", "manifest miss: bundle=%s/%s actor=%s entry=%d", b->resource, b->film, name,
                   (int)view->entry);
}

} // namespace

// A missing manifest returns null without a fatal error, unlike the two allocation failures. From
// the moment the manifest is open, each failing path has to close it. The zeroed allocation is
// what starts the miss table empty.
VekScene2dCutscene* VekScene2dCutscene_Init(const char* resource_folder, const char* group)
{
    VekScene2dManifest* manifest = VekScene2dManifest_Open(Nimbra_GetVfs(), 3, "", resource_folder, group);
    if (!manifest) return nullptr;
    VekScene2dCutscene* c = (VekScene2dCutscene*)calloc(1, sizeof(VekScene2dCutscene));
    if (!c) {
        VekScene2dManifest_Close(manifest);
        Nimbra_RequestFatalRendererError("cutscene renderer allocation");
        return nullptr;
    }
    c->manifest = manifest;
    Nimbra_CopyString(c->remaster_dir, sizeof(c->remaster_dir), resource_folder ? resource_folder : "");
    c->assets = NimbraImageCache_Create();
    if (!c->assets) {
        VekScene2dManifest_Close(manifest);
        free(c);
        Nimbra_RequestFatalRendererError("cutscene image-cache creation");
        return nullptr;
    }
    return c;
}

// Pointers handed out by the accessors, such as the cache, the manifest and its bundles, must not
// be used after this.
void VekScene2dCutscene_Shutdown(VekScene2dCutscene* cutscene)
{
    if (!cutscene) return;
    NimbraImageCache_Destroy(cutscene->assets);
    VekScene2dManifest_Close(cutscene->manifest);
    free(cutscene);
}

// The cache stays owned by the cutscene; callers only borrow it.
NimbraImageCache* VekScene2dCutscene_Assets(VekScene2dCutscene* cutscene)
{
    return cutscene ? cutscene->assets : nullptr;
}

const char* VekScene2dCutscene_RemasterDir(const VekScene2dCutscene* cutscene)
{
    return cutscene ? cutscene->remaster_dir : "";
}

VekScene2dManifest* VekScene2dCutscene_ManifestMut(VekScene2dCutscene* cutscene)
{
    return cutscene ? cutscene->manifest : nullptr;
}

// Returns incomplete bundles too, so a caller that means to draw must check the complete flag
// itself.
VekScene2dBundle* VekScene2dCutscene_FindBundle(const VekScene2dCutscene* cutscene, const char* resource,
                                                const char* film)
{
    return cutscene ? VekScene2dManifest_FindBundle(cutscene->manifest, resource, film) : nullptr;
}

bool VekScene2dCutscene_HasCompleteBundle(const VekScene2dCutscene* cutscene, const char* resource, const char* film)
{
    return complete_bundle(cutscene, resource, film) != nullptr;
}

// Asks the manifest directly, without the completeness test that the neighbouring queries apply.
bool VekScene2dCutscene_ActorHasManifest(const VekScene2dCutscene* cutscene, const char* resource, const char* film,
                                         const char* name, int32_t entry)
{
    return cutscene && VekScene2dManifest_ActorMatches(cutscene->manifest, resource, film, name, entry);
}

bool VekScene2dCutscene_BundleMatchesSource(const VekScene2dCutscene* cutscene, const char* resource,
                                            const char* film, int32_t width, int32_t height, uint8_t flag)
{
    VekScene2dBundle* b = complete_bundle(cutscene, resource, film);
    return b && VekScene2dManifest_BundleMatchesSource(b, width, height, flag);
}

// False can mean a bundle that is not opaque as well as one that is absent or incomplete.
bool VekScene2dCutscene_BundleIsOpaque(const VekScene2dCutscene* cutscene, const char* resource, const char* film)
{
    const VekScene2dBundle* b = complete_bundle(cutscene, resource, film);
    return b && b->opaque_background;
}

bool VekScene2dCutscene_BundleHasInterpolation(const VekScene2dCutscene* cutscene, const char* resource,
                                               const char* film)
{
    const VekScene2dBundle* b = complete_bundle(cutscene, resource, film);
    return b && b->has_interpolation;
}

void VekScene2dCutscene_TextureInvalidate(VekScene2dCutscene* cutscene, const char* path)
{
    if (cutscene) NimbraImageCache_Invalidate(cutscene->assets, path);
}

// A null texture is ignored here and does not remove an override; that takes one of the two calls
// below.
void VekScene2dCutscene_TextureOverride(VekScene2dCutscene* cutscene, const char* path, NimbraTexture* texture,
                                        int32_t width, int32_t height)
{
    if (!cutscene || !path || !texture) return;
    NimbraImageCache_SetOverride(cutscene->assets, path, texture, width, height);
}

void VekScene2dCutscene_TextureUnoverride(VekScene2dCutscene* cutscene, const char* path)
{
    if (cutscene) NimbraImageCache_ClearOverride(cutscene->assets, path);
}

void VekScene2dCutscene_TextureUnoverrideAll(VekScene2dCutscene* cutscene)
{
    if (cutscene) NimbraImageCache_ClearOverrides(cutscene->assets);
}

// Entry and cel choose the variant, while the view's state only chooses the picture inside it. The
// output is cleared first but may be partly filled on failure, so it is valid only after true. Its
// actor and variant pointers are borrowed, not copied.
bool VekScene2dCutscene_ResolveActor(const VekScene2dBundle* bundle, const VekScene2dActorView* view, int32_t cel,
                                     VekScene2dResolvedActor* out)
{
    if (!bundle || !view || !out) return false;
    std::memset(out, 0, sizeof(*out));
    char name[9];
    view_name(view, name);
    if (!VekScene2dManifest_ResolveVariant(bundle, name, view->entry, cel, &out->actor, &out->variant)) return false;
    const VekScene2dVariant* v = out->variant;
    switch (out->actor->asset_kind) {
    case VEK_SCENE2D_ASSET_SPRITE:
        Nimbra_CopyString(out->path, sizeof(out->path), v->path);
        break;
    case VEK_SCENE2D_ASSET_FRAMES: {
        if (!v->path[0]) return false;
        // State 7 in folder "a/b" gives "a/b/frame_07.ktx2"; the two digits are a minimum, so
        // state 123 gives "frame_123".
        const int n = std::snprintf(out->path, sizeof(out->path), "%s/frame_%02d.ktx2", v->path,
                                    view->state < 0 ? 0 : (int)view->state);
        // A path that did not fit is emptied, so the final test fails instead of a shortened path
        // naming some other file.
        if (n < 0 || (size_t)n >= sizeof(out->path)) out->path[0] = '\0';
        break;
    }
    case VEK_SCENE2D_ASSET_ATLAS: {
        // At least one cell is required, because the clamp below would otherwise end at index -1.
        if (!v->atlas_loaded || v->atlas.frame_count <= 0 || !v->atlas.rects) return false;
        Nimbra_CopyString(out->path, sizeof(out->path), v->path);
        out->atlas = true;
        int32_t cell = view->state;
        if (cell < 0) cell = 0;
        // With 6 cells, state 9 is held to cell 5, whose four values start at rects[20].
        if (cell > v->atlas.frame_count - 1) cell = v->atlas.frame_count - 1;
        std::memcpy(out->cell, &v->atlas.rects[cell * 4], sizeof(out->cell));
        break;
    }
    default:
        return false;
    }
    return out->path[0] != '\0';
}

// Has to run before recording in the frame, since only this pass gives the cache a command buffer.
void VekScene2dCutscene_PrepUploads(VekScene2dCutscene* cutscene, NimbraCommandBuffer* cmd, const char* resource,
                                    const char* film, int32_t cel, const VekScene2dActorView* views, int32_t count)
{
    const VekScene2dBundle* b = complete_bundle(cutscene, resource, film);
    if (!b || !views) return;
    for (int32_t i = 0; i < count; ++i) {
        if (!drawable_view(&views[i])) continue;
        VekScene2dResolvedActor resolved;
        // Only a view that resolves to no path counts as a miss. A failed load is ignored here,
        // and recording skips that actor when the cache returns no image.
        if (VekScene2dCutscene_ResolveActor(b, &views[i], cel, &resolved))
            (void)NimbraImageCache_Load(cutscene->assets, cmd, resolved.path);
        else
            report_miss(cutscene, b, &views[i]);
    }
}

// Sprites are added in the order of the views, so reordering the array changes which actor is
// recorded over which. A view that cannot be resolved or has no image is passed over without
// affecting the others.
void VekScene2dCutscene_RecordActorsInSource(VekScene2dCutscene* cutscene, NimbraDrawList* list,
                                             int32_t output_width, int32_t output_height, int32_t source_width,
                                             int32_t source_height, uint8_t flag, const char* resource,
                                             const char* film, int32_t cel, const VekScene2dActorView* views,
                                             int32_t count)
{
    VekScene2dBundle* b = complete_bundle(cutscene, resource, film);
    // Checked before the canvas is begun, so a mismatched source leaves the draw list untouched.
    if (!b || !list || !views || !VekScene2dManifest_BundleMatchesSource(b, source_width, source_height, flag)) return;
    VekScene2dCanvas canvas;
    VekScene2dCanvas_Begin(&canvas, list, output_width, output_height);
    VekScene2dCanvas_SetSourceAspect(&canvas, source_width, source_height, flag);
    for (int32_t i = 0; i < count; ++i) {
        if (!drawable_view(&views[i])) continue;
        VekScene2dResolvedActor resolved;
        if (!VekScene2dCutscene_ResolveActor(b, &views[i], cel, &resolved)) continue;
        // Null in place of a command buffer means nothing can be uploaded at this point; the path
        // must match the one used in preparation.
        const NimbraCachedImage* image = NimbraImageCache_Load(cutscene->assets, nullptr, resolved.path);
        if (!image) continue;
        VekScene2dActorAsset asset;
        // Cleared so that an image without an atlas passes zero for the page size and cell.
        std::memset(&asset, 0, sizeof(asset));
        asset.texture = image->texture;
        asset.texture_width = image->width;
        asset.texture_height = image->height;
        asset.atlas = resolved.atlas;
        // The cell is measured in atlas page pixels, so the page size from the atlas data travels
        // with it, separately from the size of the loaded image.
        if (resolved.atlas) {
            asset.atlas_page_width = resolved.variant->atlas.atlas_width;
            asset.atlas_page_height = resolved.variant->atlas.atlas_height;
            std::memcpy(asset.cell, resolved.cell, sizeof(asset.cell));
        }
        VekScene2dActors_Record(&canvas, &views[i], resolved.actor, &asset, cel);
    }
}

// Uses the fixed 320x200 source with flag 1, so a bundle made for another source space draws
// nothing through this call.
void VekScene2dCutscene_RecordActors(VekScene2dCutscene* cutscene, NimbraDrawList* list, int32_t output_width,
                                     int32_t output_height, const char* resource, const char* film, int32_t cel,
                                     const VekScene2dActorView* views, int32_t count)
{
    VekScene2dCutscene_RecordActorsInSource(cutscene, list, output_width, output_height, 320, 200, 1, resource, film,
                                            cel, views, count);
}
