/*
 * Turns a metrics file and a page image into a font atlas: one texture plus a glyph table. The
 * host and VFS loaders share one route: check the atlas, read both files, then pass the bytes to a
 * PNG or KTX2 builder. PNG pages end in NimbraFontAtlas_InitRgba8, which copies the glyph table,
 * while KTX2 pages fill the atlas directly and hand the parsed table over. A host PNG can also go
 * in stages through a NimbraFontPage, so that decoding is separate from the steps that need a
 * command buffer. A loader accepts only an empty atlas, and NimbraFontAtlas_Release makes it empty
 * again.
 */
#include "scene/font_atlas.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "assets/image_cache.h"
#include "assets/ktx2_reader.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_input_file.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_vfs.h"
#include "scene/runtime_atlas.h"

// PNG pages only; the decoder's functions stay private to this file.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace {

const char* const kCategory = "nimbra.scene";
enum { kPathMax = 1024 };

// The state every loader demands before it writes. An atlas must therefore be zeroed before its
// first load, and a filled one must be released first, or its texture and glyph table would be
// overwritten and lost.
bool atlas_empty(const NimbraFontAtlas* atlas) { return !atlas->page && !atlas->glyphs && !atlas->loaded; }

// Appends the extension to the base path, so "fonts/ui" with "fnt" gives "fonts/ui.fnt". A null
// base is refused here, which is why the loaders don't test it themselves.
bool make_path(char out[kPathMax], const char* base, const char* extension)
{
    if (!base) return false;
    const int n = snprintf(out, kPathMax, "%s.%s", base, extension);
    // snprintf returns the length it wanted to write, so a result of kPathMax or more means the
    // path was cut. With "fnt", a base of 1019 characters gives 1023 and fits with its terminator;
    // 1020 gives 1024 and fails rather than opening a truncated name.
    return n >= 0 && n < kPathMax;
}

// Reads a whole file of the host file system under the rule for outside files; false
// when it is missing, no regular file, unreadable or larger than the page limit. The
// caller frees the buffer.
bool read_host_file(const char* path, uint8_t** out_data, size_t* out_size)
{
    *out_data = nullptr;
    *out_size = 0;
    struct stat st;
    if (stat(path, &st) != 0) return false;  // missing: silently, not even a platform error
    void* data = nullptr;
    // The page limit bounds the metrics file too, since both files of a host font are read through
    // here.
    const bool ok = NimbraInputFile_ReadAll(path, NIMBRA_FONT_PAGE_MAX_BYTES, &data, out_size);
    *out_data = (uint8_t*)data;
    return ok;
}

// The page's size is checked before anything is decoded, so a small file that claims a
// huge image costs nothing. False (with the message) when the header does not give the
// metrics' size or the page is too large.
bool check_png(const char* name, const NimbraFontMetrics& metrics, const uint8_t* page_bytes, size_t page_size)
{
    int width = 0, height = 0, channels = 0;
    // stb_image takes the length as an int, so a larger size must be refused before the cast.
    // decode_png makes the same cast without a test and relies on this one having passed.
    if (page_size > (size_t)INT32_MAX ||
        !stbi_info_from_memory(page_bytes, (int)page_size, &width, &height, &channels) ||
        width != metrics.page_width || height != metrics.page_height) {
        Nimbra_LogError(kCategory, "font: PNG '%s' missing or dimensions mismatch", name);
        return false;
    }
    // The product is taken in 64 bits: in 32 bits, 65536 x 16384 x 4 would wrap to 0 and pass the
    // limit.
    if (width > NIMBRA_FONT_PAGE_MAX_SIDE || height > NIMBRA_FONT_PAGE_MAX_SIDE ||
        (uint64_t)width * (uint64_t)height * 4u > NIMBRA_FONT_PAGE_MAX_BYTES) {
        Nimbra_LogError(kCategory, "font: PNG '%s' page %dx%d is too large", name, width, height);
        return false;
    }
    return true;
}

// The checked page decoded to RGBA8 of the metrics' size; null when it does not decode
// to that size. No message: this may run on any thread.
uint8_t* decode_png(const NimbraFontMetrics& metrics, const uint8_t* page_bytes, size_t page_size)
{
    int width = 0, height = 0, channels = 0;
    // The final 4 makes stb_image expand every page to four channels, whatever the file holds;
    // `channels` receives the file's own count and is not used.
    uint8_t* pixels = stbi_load_from_memory(page_bytes, (int)page_size, &width, &height, &channels, 4);
    // The upload takes its row pitch and height from the metrics, so pixels of another size would
    // be read wrongly or past their end.
    if (pixels && (width != metrics.page_width || height != metrics.page_height)) {
        stbi_image_free(pixels);
        pixels = nullptr;
    }
    return pixels;
}

// Builds the atlas from decoded pixels (null: the decoding failed, with its message).
// The metrics' glyph table is the caller's.
int build_from_pixels(NimbraFontAtlas* atlas, NimbraCommandBuffer* cmd, const char* name,
                      const NimbraFontMetrics& metrics, const uint8_t* pixels)
{
    if (!pixels) {
        Nimbra_LogError(kCategory, "font: PNG '%s' missing or dimensions mismatch", name);
        return 0;
    }
    NimbraFontAtlasRgba8Desc desc = {};
    desc.pixels = pixels;
    desc.page_width = metrics.page_width;
    desc.page_height = metrics.page_height;
    // Decoded rows are tightly packed: a page 256 pixels wide has a pitch of 1024 bytes.
    desc.pitch = (uint64_t)metrics.page_width * 4u;
    desc.first_code = metrics.first_code;
    desc.first_line_metric = metrics.first_line_metric;
    desc.line_height = metrics.line_height;
    desc.third_line_metric = metrics.third_line_metric;
    desc.glyphs = metrics.glyphs;
    desc.glyph_count = metrics.glyph_count;
    desc.format = NIMBRA_TEXTURE_FORMAT_RGBA8;
    desc.upload_option = 0;
    desc.premultiplied = 1;
    desc.mipmaps = 0;
    desc.name = name;
    return NimbraFontAtlas_InitRgba8(atlas, cmd, &desc);
}

// Builds the atlas from a PNG page and the parsed metrics.
int build_from_png(NimbraFontAtlas* atlas, NimbraCommandBuffer* cmd, const char* name, const uint8_t* metrics_bytes,
                   size_t metrics_size, const uint8_t* page_bytes, size_t page_size)
{
    NimbraFontMetrics metrics;
    if (!font_metrics_parse(metrics_bytes, metrics_size, name, &metrics)) return 0;
    int ok = 0;
    if (check_png(name, metrics, page_bytes, page_size)) {
        uint8_t* pixels = decode_png(metrics, page_bytes, page_size);
        ok = build_from_pixels(atlas, cmd, name, metrics, pixels);
        stbi_image_free(pixels);
    }
    // The table is freed on success as well, because the atlas holds its own copy.
    free(metrics.glyphs);
    return ok;
}

// Builds the atlas from a KTX2 page (every level uploaded as stored) and the parsed
// metrics.
int build_from_ktx2(NimbraFontAtlas* atlas, NimbraCommandBuffer* cmd, const char* name,
                    const uint8_t* metrics_bytes, size_t metrics_size, const uint8_t* page_bytes, size_t page_size)
{
    NimbraFontMetrics metrics;
    if (!font_metrics_parse(metrics_bytes, metrics_size, name, &metrics)) return 0;
    ktx2_texture* ktx = ktx2_open_mem(page_bytes, page_size, name);
    // The face count must be 1, so a cube map is refused even when its width and height match the
    // metrics.
    if (!ktx || ktx2_face_count(ktx) != 1 || ktx2_width(ktx) != (uint32_t)metrics.page_width ||
        ktx2_height(ktx) != (uint32_t)metrics.page_height) {
        Nimbra_LogError(kCategory, "font: KTX2 '%s' missing or dimensions mismatch", name);
        ktx2_close(ktx);
        free(metrics.glyphs);
        return 0;
    }
    NimbraTexture* page = NimbraImageCache_UploadKtx2(cmd, ktx, name);
    ktx2_close(ktx);
    if (!page) {
        free(metrics.glyphs);
        return 0;
    }
    // Nothing can fail from here on, so the atlas is written only after the upload has succeeded
    // and a failed load leaves it empty.
    atlas->page = page;
    atlas->page_width = metrics.page_width;
    atlas->page_height = metrics.page_height;
    atlas->first_code = metrics.first_code;
    atlas->glyph_count = metrics.glyph_count;
    atlas->first_line_metric = metrics.first_line_metric;
    atlas->line_height = metrics.line_height;
    atlas->third_line_metric = metrics.third_line_metric;
    // The parsed table moves into the atlas without a copy and must not be freed here;
    // NimbraFontAtlas_Release frees it.
    atlas->glyphs = metrics.glyphs;
    atlas->loaded = 1;
    return 1;
}

// What the two loaders need from a builder: it returns 1 or 0 and only borrows both file buffers,
// which the loader frees afterwards either way. A builder doesn't check the atlas or the command
// buffer, as the loader has done so.
typedef int (*PageBuilder)(NimbraFontAtlas*, NimbraCommandBuffer*, const char*, const uint8_t*, size_t,
                           const uint8_t*, size_t);

// The atlas and command buffer are checked before any file is touched, so a refused call costs no
// reading. The metrics are read first, and a missing metrics file ends the load before the larger
// page is opened.
int load_host(NimbraFontAtlas* atlas, NimbraCommandBuffer* cmd, const char* base_path, const char* extension,
              PageBuilder build)
{
    if (!atlas || !atlas_empty(atlas) || !cmd) return 0;
    char metrics_path[kPathMax];
    char page_path[kPathMax];
    if (!make_path(metrics_path, base_path, "fnt") || !make_path(page_path, base_path, extension)) return 0;
    uint8_t* metrics = nullptr;
    size_t metrics_size = 0;
    if (!read_host_file(metrics_path, &metrics, &metrics_size)) return 0;
    uint8_t* page = nullptr;
    size_t page_size = 0;
    if (!read_host_file(page_path, &page, &page_size)) {
        free(metrics);
        return 0;
    }
    // The builder gets the base path without an extension as the font's name, for its messages and
    // the texture.
    const int ok = build(atlas, cmd, base_path, metrics, metrics_size, page, page_size);
    free(metrics);
    free(page);
    return ok;
}

// The same steps as load_host, but reading through the VFS. `size_limit` applies to each file
// separately, not to their sum, and 0 is refused rather than meaning no limit.
int load_vfs(NimbraFontAtlas* atlas, NimbraCommandBuffer* cmd, NimbraVfs* vfs, int32_t root, const char* base_path,
             uint64_t size_limit, const char* extension, PageBuilder build)
{
    if (!atlas || !atlas_empty(atlas) || !cmd || !vfs || size_limit == 0) return 0;
    char metrics_path[kPathMax];
    char page_path[kPathMax];
    if (!make_path(metrics_path, base_path, "fnt") || !make_path(page_path, base_path, extension)) return 0;
    void* metrics = nullptr;
    size_t metrics_size = 0;
    if (!NimbraVfs_ReadAll(vfs, root, metrics_path, size_limit, &metrics, &metrics_size)) return 0;
    void* page = nullptr;
    size_t page_size = 0;
    if (!NimbraVfs_ReadAll(vfs, root, page_path, size_limit, &page, &page_size)) {
        free(metrics);
        return 0;
    }
    const int ok = build(atlas, cmd, base_path, (const uint8_t*)metrics, metrics_size, (const uint8_t*)page, page_size);
    free(metrics);
    free(page);
    return ok;
}

} // namespace

// Checks the whole description before allocating anything, and fills the atlas only when the glyph
// copy and the upload have both succeeded. The pixels and the glyph table stay the caller's. A
// refused description returns 0 without a message from here.
int NimbraFontAtlas_InitRgba8(NimbraFontAtlas* atlas, NimbraCommandBuffer* cmd, const NimbraFontAtlasRgba8Desc* desc)
{
    if (!atlas || !atlas_empty(atlas) || !cmd || !desc || !desc->pixels || !desc->glyphs) return 0;
    if (desc->page_width <= 0 || desc->page_height <= 0) return 0;
    // A row may be padded but not shorter than its pixels: a page 100 wide needs a pitch of at
    // least 400.
    if (desc->pitch < (uint64_t)desc->page_width * 4u) return 0;
    // Ensures that pitch x height fits in 64 bits. Dividing avoids the overflow being tested for,
    // and the height is already known to be above 0.
    if (desc->pitch > UINT64_MAX / (uint64_t)desc->page_height) return 0;
    if (desc->premultiplied < 0 || desc->premultiplied > 1) return 0;
    if (desc->format != NIMBRA_TEXTURE_FORMAT_RGBA8 && desc->format != NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB) return 0;

    // A temporary view of the caller's values, so that they pass the same validity check as a
    // NimbraFontMetrics. It borrows the glyph table and must not free it; the cast is there only
    // because the field is not const.
    NimbraFontMetrics check = {};
    check.page_width = desc->page_width;
    check.page_height = desc->page_height;
    check.first_code = desc->first_code;
    check.glyph_count = desc->glyph_count;
    check.first_line_metric = desc->first_line_metric;
    check.line_height = desc->line_height;
    check.third_line_metric = desc->third_line_metric;
    check.glyphs = const_cast<NimbraFontGlyph*>(desc->glyphs);
    if (!font_metrics_valid(&check)) return 0;

    // The glyph count is used for a size only after the metrics check above.
    const size_t table_bytes = (size_t)desc->glyph_count * sizeof(NimbraFontGlyph);
    // The copy comes before the upload, so running out of memory leaves no texture to destroy.
    NimbraFontGlyph* glyphs = (NimbraFontGlyph*)malloc(table_bytes);
    if (!glyphs) return 0;
    memcpy(glyphs, desc->glyphs, table_bytes);

    NimbraTexture* page =
        nimbra_scene_upload_rgba8(cmd, desc->pixels, desc->page_width, desc->page_height, desc->pitch,
                                  (uint32_t)desc->format, desc->upload_option, desc->premultiplied, desc->mipmaps,
                                  desc->name);
    if (!page) {
        free(glyphs);
        return 0;
    }
    atlas->page = page;
    atlas->page_width = desc->page_width;
    atlas->page_height = desc->page_height;
    atlas->first_code = desc->first_code;
    atlas->glyph_count = desc->glyph_count;
    atlas->first_line_metric = desc->first_line_metric;
    atlas->line_height = desc->line_height;
    atlas->third_line_metric = desc->third_line_metric;
    atlas->glyphs = glyphs;
    atlas->loaded = 1;
    return 1;
}

int NimbraFontAtlas_Load(NimbraFontAtlas* atlas, NimbraCommandBuffer* cmd, const char* base_path)
{
    return load_host(atlas, cmd, base_path, "png", build_from_png);
}

int NimbraFontAtlas_LoadVfs(NimbraFontAtlas* atlas, NimbraCommandBuffer* cmd, NimbraVfs* vfs, int32_t root,
                            const char* base_path, uint64_t size_limit)
{
    return load_vfs(atlas, cmd, vfs, root, base_path, size_limit, "png", build_from_png);
}

int NimbraFontAtlas_LoadKtx2(NimbraFontAtlas* atlas, NimbraCommandBuffer* cmd, const char* base_path)
{
    return load_host(atlas, cmd, base_path, "ktx2", build_from_ktx2);
}

int NimbraFontAtlas_LoadKtx2Vfs(NimbraFontAtlas* atlas, NimbraCommandBuffer* cmd, NimbraVfs* vfs, int32_t root,
                                const char* base_path, uint64_t size_limit)
{
    return load_vfs(atlas, cmd, vfs, root, base_path, size_limit, "ktx2", build_from_ktx2);
}

// A page between loading stages. It holds either the file bytes or the decoded pixels, never both.
// `decoded` tells a page not yet decoded from one whose decoding failed, as `pixels` is null in
// both cases.
struct NimbraFontPage {
    char name[kPathMax];        // the base path, as the loaders name the font
    NimbraFontMetrics metrics;  // owns its glyph table
    uint8_t* file;              // the PNG file until it is decoded
    size_t file_size;
    uint8_t* pixels;            // the decoded page (null before, or when it failed)
    int32_t decoded;            // the decoding ran
};

// First stage: reads both files, parses the metrics and checks the PNG header, without an atlas or
// a command buffer. Bad metrics or a wrong page size therefore show up here, before the costly
// decoding. The result must go to exactly one of NimbraFontPage_Finish or NimbraFontPage_Discard.
NimbraFontPage* NimbraFontPage_Prepare(const char* base_path)
{
    char metrics_path[kPathMax];
    char page_path[kPathMax];
    if (!make_path(metrics_path, base_path, "fnt") || !make_path(page_path, base_path, "png")) return nullptr;
    uint8_t* metrics = nullptr;
    size_t metrics_size = 0;
    if (!read_host_file(metrics_path, &metrics, &metrics_size)) return nullptr;
    uint8_t* file = nullptr;
    size_t file_size = 0;
    if (!read_host_file(page_path, &file, &file_size)) {
        free(metrics);
        return nullptr;
    }
    NimbraFontPage* page = (NimbraFontPage*)calloc(1, sizeof(NimbraFontPage));
    const bool parsed = page && font_metrics_parse(metrics, metrics_size, base_path, &page->metrics);
    free(metrics);
    // When the allocation failed, `parsed` is false and check_png is not reached, so the null page
    // is never read.
    if (!parsed || !check_png(base_path, page->metrics, file, file_size)) {
        if (page) free(page->metrics.glyphs);
        free(page);
        free(file);
        return nullptr;
    }
    // The copy cannot be cut: make_path has already fitted the same base plus an extension into a
    // buffer of this size.
    snprintf(page->name, sizeof(page->name), "%s", base_path);
    // The page now owns the file bytes; decoding or discarding the page frees them.
    page->file = file;
    page->file_size = file_size;
    return page;
}

// Runs the decoder at most once; later calls return the stored result, so a failed page keeps
// returning 0. No lock guards the page, so calls on the same page must not overlap one another or
// Finish or Discard.
int NimbraFontPage_Decode(NimbraFontPage* page)
{
    if (!page) return 0;
    if (!page->decoded) {
        page->pixels = decode_png(page->metrics, page->file, page->file_size);
        // The file is dropped even when decoding failed, since it will not be tried again.
        // Clearing the pointer keeps NimbraFontPage_Discard from freeing it twice.
        free(page->file);
        page->file = nullptr;
        page->file_size = 0;
        page->decoded = 1;
    }
    return page->pixels ? 1 : 0;
}

// Last stage: decodes now if that hasn't been done, then uploads. The page is consumed whatever
// the result, even when the atlas is null or already filled, so the caller must not use or discard
// it afterwards.
int NimbraFontPage_Finish(NimbraFontPage* page, NimbraFontAtlas* atlas, NimbraCommandBuffer* cmd)
{
    if (!page) return 0;
    int ok = 0;
    if (atlas && atlas_empty(atlas) && cmd) {
        (void)NimbraFontPage_Decode(page);
        ok = build_from_pixels(atlas, cmd, page->name, page->metrics, page->pixels);
    }
    // Freeing the metrics' glyphs here doesn't touch the atlas, which was given a copy.
    NimbraFontPage_Discard(page);
    return ok;
}

// Works at every stage: before decoding `pixels` is null, after it `file` is null, and both free
// calls accept null.
void NimbraFontPage_Discard(NimbraFontPage* page)
{
    if (!page) return;
    free(page->metrics.glyphs);
    free(page->file);
    stbi_image_free(page->pixels);
    free(page);
}

void NimbraFontAtlas_Release(NimbraFontAtlas* atlas)
{
    if (!atlas) return;
    Nimbra_DestroyTexture(atlas->page);
    free(atlas->glyphs);
    // Zeroing every field makes the atlas count as empty, so it can be loaded again and no freed
    // pointer remains in it.
    memset(atlas, 0, sizeof(*atlas));
}
