// CPU images into GPU textures: RGBA8 pixels become a sampled texture, premultiplied
// by alpha when asked and with its whole mip chain when asked, uploaded on the
// caller's command buffer; separately decoded sprites are packed into atlas pages
// with the frame tables of a sprite atlas document. Main thread only.
#pragma once

#include <cstdint>

#include "assets/sprite_atlas.h"

struct NimbraCommandBuffer;
struct NimbraTexture;

// How the pages of a runtime atlas are uploaded (the arguments of
// nimbra_scene_upload_rgba8 in one record).
struct NimbraRgba8UploadOptions {
    int32_t format;        // NimbraTextureFormat: 1 RGBA8 or 2 RGBA8 sRGB
    int32_t color_space;   // passed to every level's upload region
    int32_t premultiplied; // 1: pixels as they are; 0: premultiplied by alpha
    uint8_t mipmaps;       // nonzero: the full mip chain
    const char* name;
};

// One input sprite: RGBA8 rows packed at width x 4 bytes.
struct NimbraRuntimeAtlasSprite {
    const uint8_t* pixels;
    int32_t width;  // 1..32767
    int32_t height; // 1..32767
    int32_t id;
    int32_t origin_x; // -32768..32767
    int32_t origin_y;
};

struct NimbraRuntimeAtlasPage {
    NimbraTexture* texture;
    int32_t width;
    int32_t height;
};

// All zero when empty. The frame tables hold, per sprite in input order, its
// rectangle on its page, origin, id, page and its own size as classic size; the
// atlas size is the first page's.
struct NimbraRuntimeAtlas {
    NimbraSpriteAtlas frames;
    NimbraRuntimeAtlasPage* pages; // frames.page_count entries
};

enum {
    NIMBRA_RUNTIME_ATLAS_PADDING = 2,
    NIMBRA_RUNTIME_ATLAS_PAGE_MAX = 4096,
};

// Creates a width x height texture of `format` (RGBA8 or RGBA8 sRGB) from RGBA8
// rows `pitch` bytes apart and records the upload of every level on `cmd`; the
// colour-space option goes unchanged into each level's upload region. premultiplied
// 1 takes the pixels as they are, 0 multiplies every colour channel by alpha with
// (c * a + 127) / 255. mipmaps nonzero builds floor(log2(max(width, height))) + 1
// levels by 2 x 2 box filtering. The caller may free the pixels on return; the
// texture is usable once `cmd` is submitted. Null for a null command buffer or
// pixels, a size of 0 or less, a pitch below width * 4, a pitch * height that
// overflows, or any failure (nothing stays allocated).
NimbraTexture* nimbra_scene_upload_rgba8(NimbraCommandBuffer* cmd, const uint8_t* pixels, int32_t width,
                                         int32_t height, uint64_t pitch, uint32_t format, int32_t color_space,
                                         int32_t premultiplied, uint8_t mipmaps, const char* name);

// The image cache's RGBA8 upload: forwards unchanged to nimbra_scene_upload_rgba8.
NimbraTexture* NimbraRuntimeAtlas_UploadImageRgba8(NimbraCommandBuffer* cmd, const uint8_t* pixels, int32_t width, int32_t height,
                                       uint64_t pitch, uint32_t format, int32_t color_space, int32_t premultiplied,
                                       uint8_t mipmaps, const char* name);

// Packs the sprites (padding 2, pages of at most 4096 x 4096, as many pages as
// needed) and records the upload of every page on `cmd`. 1 on success; 0 for a
// null argument, a count of 0 or less, a premultiplied value above 1, a sprite
// out of range or any failure, with the record left all zero, nothing allocated
// and every texture made so far destroyed. Logs nothing.
int NimbraRuntimeAtlas_Build(NimbraRuntimeAtlas* atlas, NimbraCommandBuffer* cmd,
                             const NimbraRuntimeAtlasSprite sprites[], int32_t count,
                             const NimbraRgba8UploadOptions* options);
// Destroys the page textures, frees the pages and frame tables and zeroes the
// record; null and empty records are fine.
void NimbraRuntimeAtlas_Release(NimbraRuntimeAtlas* atlas);
