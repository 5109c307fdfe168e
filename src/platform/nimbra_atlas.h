// Skyline packing of sprites into atlas pages, with a padding border that repeats
// each sprite's edge so that filtering does not bleed between neighbours.
#pragma once

#include <cstdint>

struct NimbraAtlasRect {
    int32_t width;   // input, without padding
    int32_t height;
    int32_t x;       // output: top-left of the sprite's pixels, inside its padding
    int32_t y;
    int32_t id;      // passed through
};

struct NimbraAtlasSprite {
    const uint8_t* pixels; // RGBA8, rows tightly packed
    int32_t width;
    int32_t height;
    int32_t x;     // output
    int32_t y;     // output
    int32_t page;  // output
};

struct NimbraAtlasOptions {
    int32_t padding;    // at least 0
    int32_t page_size;  // largest page side: 64 or more, a multiple of 4
    int32_t max_pages;  // 0: no limit
};

struct NimbraAtlasPage {
    uint8_t* pixels; // RGBA8, owned by the build
    uint32_t width;
    uint32_t height;
};

struct NimbraAtlasBuild {
    NimbraAtlasPage* pages;
    int32_t page_count;
};

// Places the rectangles in order at the lowest spot (leftmost on ties). Returns the
// height used, 0 for no rectangles, -1 on bad input or a rectangle that cannot fit.
int32_t Nimbra_AtlasPackRects(NimbraAtlasRect* rects, int32_t count, int32_t atlas_width, int32_t padding);

// Packs and copies the sprites into as few pages as the options allow. 1 with the
// build and every sprite's x, y and page filled, 0 with the build left empty.
int32_t Nimbra_AtlasBuildRgba8(NimbraAtlasSprite* sprites, int32_t count, const NimbraAtlasOptions* options,
                               NimbraAtlasBuild* out_build);
void Nimbra_AtlasBuildFree(NimbraAtlasBuild* build);

// Copies a sprite to (x, y) and fills `padding` pixels around it: edge mode 0
// extends the nearest edge pixel, 1 wraps the sprite periodically. 0 for invalid
// arguments or a border that would leave the destination.
int32_t Nimbra_AtlasBlitRgba8(uint8_t* destination, int32_t destination_width, int32_t destination_height,
                              const uint8_t* sprite, int32_t sprite_width, int32_t sprite_height, int32_t x,
                              int32_t y, int32_t padding, int32_t edge_mode);
