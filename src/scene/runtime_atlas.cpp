/*
 * Turns CPU pixels into sampled textures and packs loose sprites into atlas pages. An image is
 * taken as it is or copied and premultiplied, reduced level by level to 1 x 1 when mipmaps are
 * asked for, and recorded on the caller's command buffer as one batch. The atlas build checks
 * every sprite, packs them, fills the frame tables and sends each page through that same upload.
 * Failures undo the work done so far, so the caller gets a whole result or none. Nothing is
 * submitted here; that stays with the caller.
 */
#include "scene/runtime_atlas.h"

#include <cstdlib>
#include <cstring>

#include "platform/nimbra_atlas.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_image.h"

namespace {

// The deepest chain a 32-bit side can have.
enum { kMaxLevels = 32 };

// One mip level on the CPU. Level 0 may point straight at the caller's pixels, so `owned` decides
// whether free_levels may free it.
struct Level {
    uint8_t* pixels; // owned when `owned` is set
    int32_t width;
    int32_t height;
    bool owned;
};

void free_levels(Level* levels, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        if (levels[i].owned) free(levels[i].pixels);
    }
}

} // namespace

// Works in three stages: level 0 is borrowed or copied, the smaller levels are built from it, then
// the texture is created and all levels are recorded together. CPU levels are freed on each way
// out after they exist, and the texture is destroyed if recording fails.
NimbraTexture* nimbra_scene_upload_rgba8(NimbraCommandBuffer* cmd, const uint8_t* pixels, int32_t width,
                                         int32_t height, uint64_t pitch, uint32_t format, int32_t color_space,
                                         int32_t premultiplied, uint8_t mipmaps, const char* name)
{
    if (!cmd || !pixels || width <= 0 || height <= 0) return nullptr;
    const uint64_t row_bytes = (uint64_t)width * 4u;
    if (pitch < row_bytes) return nullptr;
    // Keeps pitch * height inside 64 bits, since the row copy below computes offsets of y * pitch.
    if (pitch > UINT64_MAX / (uint64_t)height) return nullptr;
    // Every level is uploaded with a 32-bit pitch and a 32-bit byte count.
    if (row_bytes * (uint64_t)height > UINT32_MAX) return nullptr;

    // Counts levels by halving both sides, rounding down and holding at 1, until both are 1. For
    // 300 x 200 the widths go 300, 150, 75, 37, 18, 9, 4, 2, 1, which makes 9 levels.
    int32_t level_count = 1;
    if (mipmaps && (width > 1 || height > 1)) {
        int32_t w = width, h = height;
        while (w > 1 || h > 1) {
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
            ++level_count;
        }
    }

    Level levels[kMaxLevels] = {};
    int32_t made = 0;
    // Borrows the caller's pixels only when nothing has to change: already premultiplied and with
    // no gap between rows. The const_cast is for the shared Level type; premultiplying below
    // touches only the copy.
    if (premultiplied && pitch == row_bytes) {
        levels[0] = Level{const_cast<uint8_t*>(pixels), width, height, false};
    } else {
        const size_t bytes = (size_t)row_bytes * (size_t)height;
        uint8_t* copy = (uint8_t*)malloc(bytes);
        if (!copy) return nullptr;
        for (int32_t y = 0; y < height; ++y) {
            // Drops the padding between source rows, because the downsampler gets no pitch and the
            // upload regions assume width * 4.
            memcpy(copy + (size_t)y * row_bytes, pixels + (size_t)y * pitch, (size_t)row_bytes);
        }
        // Must come before the smaller levels are built, so that they average colours already
        // weighted by alpha and transparent texels do not bleed their colour in.
        if (!premultiplied) Nimbra_ImagePremultiplyRgba8(copy, (size_t)width * (size_t)height);
        levels[0] = Level{copy, width, height, true};
    }
    made = 1;
    // Each level is made from the one before it, so the order matters, and `made` tracks how many
    // entries a failure has to free.
    for (int32_t i = 1; i < level_count; ++i) {
        Level next = {};
        next.pixels = Nimbra_ImageDownsampleRgba8(levels[i - 1].pixels, levels[i - 1].width, levels[i - 1].height,
                                                  &next.width, &next.height);
        if (!next.pixels) {
            free_levels(levels, made);
            return nullptr;
        }
        next.owned = true;
        levels[made++] = next;
    }

    NimbraTextureDesc desc = {};
    desc.width = width;
    desc.height = height;
    desc.mip_count = level_count;
    desc.format = format;
    desc.usage = NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_UPLOAD;
    desc.name = name;
    NimbraTexture* texture = Nimbra_CreateTexture(&desc);
    if (!texture) {
        free_levels(levels, made);
        return nullptr;
    }

    NimbraTextureUpload regions[kMaxLevels] = {};
    for (int32_t i = 0; i < level_count; ++i) {
        NimbraTextureUpload& r = regions[i];
        r.texture = texture;
        r.mip_level = i;
        r.width = levels[i].width;
        r.height = levels[i].height;
        r.pixels = levels[i].pixels;
        r.pitch = levels[i].width * 4;
        r.pixel_format = 6; // RGBA bytes
        r.color_space = color_space;
    }
    const int ok = Nimbra_UploadTextureBatchCmd(cmd, regions, (uint32_t)level_count);
    // The CPU levels go as soon as the batch is recorded, before the caller submits, so nothing
    // may read them afterwards.
    free_levels(levels, made);
    if (!ok) {
        Nimbra_DestroyTexture(texture);
        return nullptr;
    }
    return texture;
}

NimbraTexture* NimbraRuntimeAtlas_UploadImageRgba8(NimbraCommandBuffer* cmd, const uint8_t* pixels, int32_t width, int32_t height,
                                       uint64_t pitch, uint32_t format, int32_t color_space, int32_t premultiplied,
                                       uint8_t mipmaps, const char* name)
{
    return nimbra_scene_upload_rgba8(cmd, pixels, width, height, pitch, format, color_space, premultiplied, mipmaps,
                                     name);
}

// The page textures go first, because the loop needs frames.page_count, which belongs to the
// tables freed after it. The final zeroing makes a second call harmless.
void NimbraRuntimeAtlas_Release(NimbraRuntimeAtlas* atlas)
{
    if (!atlas) return;
    if (atlas->pages) {
        for (int32_t i = 0; i < atlas->frames.page_count; ++i) Nimbra_DestroyTexture(atlas->pages[i].texture);
    }
    free(atlas->pages);
    NimbraSpriteAtlas_Free(&atlas->frames);
    memset(atlas, 0, sizeof(*atlas));
}

int NimbraRuntimeAtlas_Build(NimbraRuntimeAtlas* atlas, NimbraCommandBuffer* cmd,
                             const NimbraRuntimeAtlasSprite sprites[], int32_t count,
                             const NimbraRgba8UploadOptions* options)
{
    if (!atlas || !cmd || !sprites || !options || count <= 0 || options->premultiplied > 1) return 0;
    // Clears the record without releasing it, so a record that still holds an atlas must go
    // through NimbraRuntimeAtlas_Release first or its textures and tables are lost.
    memset(atlas, 0, sizeof(*atlas));
    for (int32_t i = 0; i < count; ++i) {
        const NimbraRuntimeAtlasSprite& s = sprites[i];
        // The limits match the 16-bit origin and size tables filled below, so the casts there
        // cannot change a value. All sprites are checked before anything is allocated.
        if (!s.pixels || s.width < 1 || s.width > 32767 || s.height < 1 || s.height > 32767 || s.origin_x < -32768 ||
            s.origin_x > 32767 || s.origin_y < -32768 || s.origin_y > 32767) {
            return 0;
        }
    }
    NimbraAtlasSprite* work = (NimbraAtlasSprite*)calloc((size_t)count, sizeof(NimbraAtlasSprite));
    if (!work) return 0;
    for (int32_t i = 0; i < count; ++i) {
        work[i].pixels = sprites[i].pixels;
        work[i].width = sprites[i].width;
        work[i].height = sprites[i].height;
    }
    NimbraAtlasOptions pack = {};
    pack.padding = NIMBRA_RUNTIME_ATLAS_PADDING;
    pack.page_size = NIMBRA_RUNTIME_ATLAS_PAGE_MAX;
    pack.max_pages = 0;
    NimbraAtlasBuild build = {};
    if (!Nimbra_AtlasBuildRgba8(work, count, &pack, &build) || build.page_count <= 0) {
        Nimbra_AtlasBuildFree(&build);
        free(work);
        return 0;
    }

    NimbraSpriteAtlas& f = atlas->frames;
    // Four floats per sprite: x, y, width, height in page pixels. Sprite 2 therefore starts at
    // index 8.
    f.rects = (float*)calloc((size_t)count * 4u, sizeof(float));
    f.origin_x = (int16_t*)calloc((size_t)count, sizeof(int16_t));
    f.origin_y = (int16_t*)calloc((size_t)count, sizeof(int16_t));
    f.ids = (int32_t*)calloc((size_t)count, sizeof(int32_t));
    f.pages = (int16_t*)calloc((size_t)count, sizeof(int16_t));
    f.classic_w = (int16_t*)calloc((size_t)count, sizeof(int16_t));
    f.classic_h = (int16_t*)calloc((size_t)count, sizeof(int16_t));
    atlas->pages = (NimbraRuntimeAtlasPage*)calloc((size_t)build.page_count, sizeof(NimbraRuntimeAtlasPage));
    if (!f.rects || !f.origin_x || !f.origin_y || !f.ids || !f.pages || !f.classic_w || !f.classic_h ||
        !atlas->pages) {
        free(atlas->pages);
        NimbraSpriteAtlas_Free(&f);
        memset(atlas, 0, sizeof(*atlas));
        Nimbra_AtlasBuildFree(&build);
        free(work);
        return 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        f.rects[i * 4 + 0] = (float)work[i].x;
        f.rects[i * 4 + 1] = (float)work[i].y;
        f.rects[i * 4 + 2] = (float)sprites[i].width;
        f.rects[i * 4 + 3] = (float)sprites[i].height;
        f.origin_x[i] = (int16_t)sprites[i].origin_x;
        f.origin_y[i] = (int16_t)sprites[i].origin_y;
        f.ids[i] = sprites[i].id;
        f.pages[i] = (int16_t)work[i].page;
        f.classic_w[i] = (int16_t)sprites[i].width;
        f.classic_h[i] = (int16_t)sprites[i].height;
    }
    // Set before the uploads, because NimbraRuntimeAtlas_Release walks page_count entries when one
    // fails. Pages not reached yet are still zero from calloc.
    f.page_count = build.page_count;
    f.frame_count = count;
    f.atlas_width = (int32_t)build.pages[0].width;
    f.atlas_height = (int32_t)build.pages[0].height;

    for (int32_t p = 0; p < build.page_count; ++p) {
        const NimbraAtlasPage& page = build.pages[p];
        NimbraTexture* texture = nimbra_scene_upload_rgba8(cmd, page.pixels, (int32_t)page.width, (int32_t)page.height,
                                                           (uint64_t)page.width * 4u, (uint32_t)options->format,
                                                           options->color_space, options->premultiplied,
                                                           options->mipmaps, options->name);
        if (!texture) {
            // The textures recorded so far go too; the caller may still submit or
            // cancel the command buffer.
            NimbraRuntimeAtlas_Release(atlas);
            Nimbra_AtlasBuildFree(&build);
            free(work);
            return 0;
        }
        atlas->pages[p] = NimbraRuntimeAtlasPage{texture, (int32_t)page.width, (int32_t)page.height};
    }
    // The packed pixels can go now because each upload has already finished with its page, even
    // though the command buffer is not submitted yet.
    Nimbra_AtlasBuildFree(&build);
    free(work);
    return 1;
}
