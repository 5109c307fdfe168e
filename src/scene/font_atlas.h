// Bitmap fonts for the 2D draw list: one GPU page texture holding every glyph image
// and a table of where each glyph lies on the page and how far it moves the pen.
// A font is two files of one base path: the metrics "<base>.fnt" (format "QFNT"
// version 2, scene/font_metrics.h) and the page "<base>.png" or "<base>.ktx2"
// (one face, every level uploaded as stored). Pages made in memory
// (RGBA8) go through the same checks. Main thread only (but for the decoding of a
// prepared PNG page, below); messages go to "nimbra.scene".
#pragma once

#include <cstddef>
#include <cstdint>

#include "scene/font_metrics.h"

struct NimbraCommandBuffer;
struct NimbraTexture;
struct NimbraVfs;

enum {
    // Largest side of a PNG page; larger pages are refused before decoding.
    NIMBRA_FONT_PAGE_MAX_SIDE = 16384,
};
// Largest decoded PNG page in bytes (4 per pixel), and largest font file read.
static const uint64_t NIMBRA_FONT_PAGE_MAX_BYTES = 256ull * 1024ull * 1024ull;

// Owned by the caller; all zero when empty. The glyph table belongs to the atlas.
struct NimbraFontAtlas {
    NimbraTexture* page;
    int32_t page_width;
    int32_t page_height;
    uint16_t first_code;
    uint16_t glyph_count;
    uint16_t first_line_metric;
    uint16_t line_height;
    uint16_t third_line_metric;
    NimbraFontGlyph* glyphs;
    int32_t loaded;
};

struct NimbraFontAtlasRgba8Desc {
    const uint8_t* pixels; // RGBA8 page
    int32_t page_width;
    int32_t page_height;
    uint64_t pitch; // bytes per row, at least width x 4
    uint16_t first_code;
    uint16_t first_line_metric;
    uint16_t line_height;
    uint16_t third_line_metric;
    const NimbraFontGlyph* glyphs; // copied
    uint16_t glyph_count;
    int32_t format;        // 1 RGBA8 or 2 RGBA8 sRGB
    int32_t upload_option; // colour-space option of the platform upload
    int32_t premultiplied; // 1: pixels as they are; 0: premultiplied by alpha on upload
    uint8_t mipmaps;       // nonzero: a full mip chain
    const char* name;
};

// Every loader takes an empty atlas and records the page upload on `cmd` (the
// caller submits or cancels it; the atlas draws once it is submitted). They return
// 1 on success; on failure the atlas stays empty and nothing stays allocated.
// Missing files fail without a message.

// "<base>.fnt" and "<base>.png" from the file system.
int NimbraFontAtlas_Load(NimbraFontAtlas* atlas, NimbraCommandBuffer* cmd, const char* base_path);
// The same two files through the virtual file system, each at most `size_limit`
// bytes (0 refuses the load).
int NimbraFontAtlas_LoadVfs(NimbraFontAtlas* atlas, NimbraCommandBuffer* cmd, NimbraVfs* vfs, int32_t root,
                            const char* base_path, uint64_t size_limit);
// The same with a KTX2 page ("<base>.ktx2"): a page that does not open, has other
// than one face or another size than the metrics say logs
// "font: KTX2 '<base>' missing or dimensions mismatch".
int NimbraFontAtlas_LoadKtx2(NimbraFontAtlas* atlas, NimbraCommandBuffer* cmd, const char* base_path);
int NimbraFontAtlas_LoadKtx2Vfs(NimbraFontAtlas* atlas, NimbraCommandBuffer* cmd, NimbraVfs* vfs, int32_t root,
                                const char* base_path, uint64_t size_limit);
// Builds the atlas from pixels and a glyph table in memory (no messages).
int NimbraFontAtlas_InitRgba8(NimbraFontAtlas* atlas, NimbraCommandBuffer* cmd, const NimbraFontAtlasRgba8Desc* desc);
// Destroys the page, frees the table and zeroes the record; null and empty are fine.
void NimbraFontAtlas_Release(NimbraFontAtlas* atlas);

// A PNG font whose page is decoded apart from the rest of its load, so that the
// decoding can run on another thread. Prepare reads "<base>.fnt" and "<base>.png" and
// checks them as NimbraFontAtlas_Load does (the same messages; null on any failure),
// without decoding the page. Decode decodes it, once, on any thread and without a
// message (1 when the pixels have the checked size); it may run at most on one thread
// at a time and never alongside Finish or Discard. Finish (main thread) builds an
// empty atlas from the page, decoding it first when that has not happened, with the
// load's message and result, records the upload on `cmd` as the loaders do, and frees
// the record whatever the result. Discard frees a record unused; null is fine.
struct NimbraFontPage;
NimbraFontPage* NimbraFontPage_Prepare(const char* base_path);
int NimbraFontPage_Decode(NimbraFontPage* page);
int NimbraFontPage_Finish(NimbraFontPage* page, NimbraFontAtlas* atlas, NimbraCommandBuffer* cmd);
void NimbraFontPage_Discard(NimbraFontPage* page);

