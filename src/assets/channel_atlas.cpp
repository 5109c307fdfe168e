/*
 * Collects the RGBA8 source images of one channel, places them in a single atlas and copies them
 * into its pixel buffer. Init comes first, then adds, then a pack that fixes positions and size;
 * materialize and the UV transform both depend on that size. The atlas owns its rect array and
 * pixel buffer but only borrows the source pixels, so those must stay alive until materialize has
 * run.
 */
#include "assets/channel_atlas.h"

#include "platform/nimbra_atlas.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Widens to 64 bits so that v + a - 1 cannot overflow; round_up(108, 8) gives 112.
int32_t round_up(int32_t v, int32_t a) { return (int32_t)(((int64_t)v + a - 1) / a * a); }

} // namespace

// Overwrites the struct without freeing anything, so an atlas that already holds buffers must go
// through channel_atlas_free instead.
void channel_atlas_init(NimbraChannelAtlas* atlas, int32_t channel_id)
{
    if (!atlas) return;
    *atlas = NimbraChannelAtlas{};
    atlas->channel = channel_id;
    atlas->level_limit = 1;
}

bool channel_atlas_add_rect(NimbraChannelAtlas* atlas, int32_t owner, int32_t width, int32_t height,
                            const uint8_t* pixels)
{
    if (!atlas || width <= 0 || height <= 0 || !pixels) return false;
    if (atlas->count == atlas->capacity) {
        const int32_t grown = atlas->capacity ? atlas->capacity * 2 : 8;
        // Held in a temporary so that a failed realloc leaves the old array and its rects intact.
        // Growth may move the array, which invalidates pointers to earlier rects.
        auto* rects = (NimbraChannelAtlasRect*)realloc(atlas->rects, (size_t)grown * sizeof(NimbraChannelAtlasRect));
        if (!rects) return false;
        atlas->rects = rects;
        atlas->capacity = grown;
    }
    atlas->rects[atlas->count++] = NimbraChannelAtlasRect{owner, width, height, pixels, 0, 0};
    return true;
}

bool channel_atlas_pack(NimbraChannelAtlas* atlas, int32_t atlas_size, int32_t padding)
{
    if (!atlas || atlas_size < 4 || padding < 0) return false;
    int32_t limit = 1;
    if (padding >= 2) {
        limit = 1;
        // One more level for each halving that leaves at least one texel of padding: padding 8
        // passes 8, 4, 2 and gives limit 4.
        for (int32_t p = padding; p >= 2; p /= 2) ++limit;
    }
    // Makes the atlas size divide evenly down to the last level, and never below a multiple of 4:
    // limit 4 aligns to 8, limit 3 to 4.
    const int32_t align = limit > 3 ? 1 << (limit - 1) : 4;
    atlas->level_limit = limit;
    atlas->padding = padding;
    if (atlas->count == 0) {
        atlas->width = atlas->height = 4;
        return true;
    }
    int32_t max_w = 0, max_h = 0;
    for (int32_t i = 0; i < atlas->count; ++i) {
        max_w = std::max(max_w, atlas->rects[i].width);
        max_h = std::max(max_h, atlas->rects[i].height);
    }
    const int64_t side = std::max(max_w, max_h);
    if (side + 2 * (int64_t)padding > atlas_size) {
        fprintf(stderr, "[nimbra_gltf_cook] channel %d: source rect %dx%d larger than max atlas %d (+%d pad)\n",
                atlas->channel, max_w, max_h, atlas_size, padding);
        return false;
    }
    // Sorts the atlas's own array, longest side first and then by area, so indices from before
    // packing no longer hold; owner still identifies each rect.
    std::stable_sort(atlas->rects, atlas->rects + atlas->count,
                     [](const NimbraChannelAtlasRect& a, const NimbraChannelAtlasRect& b) {
                         const int32_t la = std::max(a.width, a.height), lb = std::max(b.width, b.height);
                         if (la != lb) return la > lb;
                         return (int64_t)a.width * a.height > (int64_t)b.width * b.height;
                     });
    // Starts at the smallest power of two that holds the longest side with padding on both ends:
    // 100 with padding 8 needs 116, so 128.
    int64_t trial = 4;
    while (trial < side + 2 * (int64_t)padding) trial *= 2;
    std::vector<NimbraAtlasRect> placed((size_t)atlas->count);
    while (trial <= atlas_size) {
        for (int32_t i = 0; i < atlas->count; ++i)
            placed[(size_t)i] = NimbraAtlasRect{atlas->rects[i].width, atlas->rects[i].height, 0, 0, i};
        const int32_t used = Nimbra_AtlasPackRects(placed.data(), atlas->count, (int32_t)trial, padding);
        bool ok = used > 0;
        int32_t height = ok ? round_up(used, align) : 0;
        int32_t right = 0;
        for (int32_t i = 0; ok && i < atlas->count; ++i) {
            const NimbraAtlasRect& r = placed[(size_t)i];
            right = std::max(right, r.x + r.width);
            // Every rect must keep its full padding inside the trial width and the rounded height,
            // or this trial is rejected.
            ok = r.x >= padding && r.y >= padding && (int64_t)r.x + r.width + padding <= trial &&
                 (int64_t)r.y + r.height + padding <= height;
        }
        // Trims the width to what is occupied: a right edge of 100 with padding 8 and align 8
        // gives 112, not the trial's 128.
        const int32_t width = ok ? round_up(right + padding, align) : 0;
        if (ok && height <= atlas_size && width <= atlas_size) {
            // Positions are stored only once a trial fits, so a failed pack leaves the previous
            // ones in place.
            for (int32_t i = 0; i < atlas->count; ++i) {
                atlas->rects[i].x = placed[(size_t)i].x;
                atlas->rects[i].y = placed[(size_t)i].y;
            }
            atlas->width = width;
            atlas->height = height;
            return true;
        }
        trial *= 2;
    }
    fprintf(stderr, "[nimbra_gltf_cook] channel %d: cannot fit %d sub-rects into %d\xC3\x97%d atlas\n", atlas->channel,
            atlas->count, atlas_size, atlas_size);
    return false;
}

bool channel_atlas_materialize(NimbraChannelAtlas* atlas)
{
    if (!atlas || atlas->width <= 0 || atlas->height <= 0) return false;
    free(atlas->pixels);
    // Zeroed memory leaves texels that no rect or padding covers transparent black.
    atlas->pixels = (uint8_t*)calloc((size_t)atlas->width * (size_t)atlas->height, 4);
    if (!atlas->pixels) return false;
    for (int32_t i = 0; i < atlas->count; ++i) {
        const NimbraChannelAtlasRect& r = atlas->rects[i];
        if (!Nimbra_AtlasBlitRgba8(atlas->pixels, atlas->width, atlas->height, r.pixels, r.width, r.height, r.x, r.y,
                                   atlas->padding, 1)) {
            free(atlas->pixels);
            atlas->pixels = nullptr;
            return false;
        }
    }
    return true;
}

// Maps a 0..1 coordinate onto the rect without its padding, as uv * scale + offset. A rect at x 8,
// width 64, in a 128 wide atlas gives offset 0.0625 and scale 0.5. Bad input yields zeros.
void channel_atlas_rect_uv_transform(const NimbraChannelAtlas* atlas, const NimbraChannelAtlasRect* rect,
                                     float offset_out[2], float scale_out[2])
{
    offset_out[0] = offset_out[1] = scale_out[0] = scale_out[1] = 0.0f;
    if (!atlas || !rect || atlas->width <= 0 || atlas->height <= 0) return;
    offset_out[0] = (float)rect->x / (float)atlas->width;
    offset_out[1] = (float)rect->y / (float)atlas->height;
    scale_out[0] = (float)rect->width / (float)atlas->width;
    scale_out[1] = (float)rect->height / (float)atlas->height;
}

void channel_atlas_free(NimbraChannelAtlas* atlas)
{
    if (!atlas) return;
    free(atlas->rects);
    free(atlas->pixels);
    const int32_t channel = atlas->channel;
    // Clears the freed pointers and counts but keeps the channel, so the atlas can be filled again
    // or freed twice.
    channel_atlas_init(atlas, channel);
}
