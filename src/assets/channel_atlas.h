// One material channel's texture atlas: sub-rectangles (one per material using an
// image in that channel) packed with a padding border, materialised with the border
// filled from the opposite edges (as a repeating texture samples), and the UV
// transform that maps a material's UVs into its sub-rectangle.
#pragma once

#include <cstddef>
#include <cstdint>

struct NimbraChannelAtlasRect {
    int32_t owner;  // material index
    int32_t width;
    int32_t height;
    const uint8_t* pixels;  // RGBA8, borrowed
    int32_t x;  // top-left texel in the atlas, set by packing
    int32_t y;
};

struct NimbraChannelAtlas {
    int32_t channel;
    NimbraChannelAtlasRect* rects;
    int32_t count;
    int32_t capacity;
    int32_t width;
    int32_t height;
    uint8_t* pixels;      // width x height RGBA8 after materialising
    int32_t level_limit;  // most mip levels its KTX2 may have
    int32_t padding;
};

void channel_atlas_init(NimbraChannelAtlas* atlas, int32_t channel_id);
// False for a non-positive size, null pixels or no memory.
bool channel_atlas_add_rect(NimbraChannelAtlas* atlas, int32_t owner, int32_t width, int32_t height,
                            const uint8_t* pixels);
// Sorts the sub-rectangles (longer side, then area, largest first; stable) and places
// them; false with a "[nimbra_gltf_cook]" line on the standard error stream.
bool channel_atlas_pack(NimbraChannelAtlas* atlas, int32_t atlas_size, int32_t padding);
bool channel_atlas_materialize(NimbraChannelAtlas* atlas);
// offset = (x / width, y / height), scale = (rect width / width, rect height / height);
// zero for an atlas without size.
void channel_atlas_rect_uv_transform(const NimbraChannelAtlas* atlas, const NimbraChannelAtlasRect* rect,
                                     float offset_out[2], float scale_out[2]);
void channel_atlas_free(NimbraChannelAtlas* atlas);
