/*
 * Wraps an SDL software surface in a record that adds a format code, flags, a colour key, an RGBA
 * palette copy and a change counter. Creation checks its arguments and builds both parts; after
 * that, successful clears, blits, palette changes and unlocks raise the counter, so a reader of
 * the frame view can tell that something changed. Blits take one of three paths: raw index copies
 * between indexed surfaces, a temporary copy for keyed blits within one surface, and plain SDL
 * blits for the rest.
 */
#include "platform/nimbra_surface.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

struct NimbraSurface {
    SDL_Surface* surface;
    uint32_t format;
    uint32_t flags;
    uint32_t generation;
    // Holds 0 or 1, not a depth: repeated locks take a single SDL lock, so one unlock releases it.
    int32_t locked;
    // Mirrors the key state held by SDL, so a blit can switch SDL's key for a moment and restore
    // it from here.
    int32_t color_key_enabled;
    uint32_t color_key;
    // R, G, B, A bytes for 256 entries, kept apart from SDL's own palette so that a frame view can
    // point straight at them.
    uint8_t palette[256 * 4];
    int32_t palette_set;
};

namespace {

Uint32 sdl_format(uint32_t format)
{
    switch (format) {
    case NIMBRA_PIXEL_INDEX8: return SDL_PIXELFORMAT_INDEX8;
    case NIMBRA_PIXEL_XRGB1555: return SDL_PIXELFORMAT_RGB555;
    case NIMBRA_PIXEL_RGB565: return SDL_PIXELFORMAT_RGB565;
    case NIMBRA_PIXEL_BGRX8888: return SDL_PIXELFORMAT_BGRX8888;
    case NIMBRA_PIXEL_BGRA8888: return SDL_PIXELFORMAT_BGRA8888;
    case NIMBRA_PIXEL_ABGR8888: return SDL_PIXELFORMAT_ABGR8888;
    case NIMBRA_PIXEL_ARGB8888: return SDL_PIXELFORMAT_ARGB8888;
    default: return SDL_PIXELFORMAT_UNKNOWN;
    }
}

SDL_Rect to_sdl(const NimbraRectI& r) { return SDL_Rect{r.x, r.y, r.w, r.h}; }

// Indexed to indexed copies the indices themselves: SDL would remap them through
// the two surfaces' palettes, and surfaces that share a display palette but carry
// different (or no) palettes of their own must not change their pixels on a blit.
int indexed_blit(SDL_Surface* dst, int32_t x, int32_t y, SDL_Surface* src, const SDL_Rect* src_rect, bool keyed,
                 uint32_t key)
{
    SDL_Rect s = src_rect ? *src_rect : SDL_Rect{0, 0, src->w, src->h};
    SDL_Rect whole{0, 0, src->w, src->h};
    SDL_Rect clipped;
    // No overlap counts as success with nothing copied, so NimbraSurface_Blit still raises the
    // generation.
    if (!SDL_IntersectRect(&s, &whole, &clipped)) return 0;
    // Cutting the source on its left or top moves the destination by the same amount: a source x
    // of -2 clipped to 0 turns a destination x of 5 into 7.
    x += clipped.x - s.x;
    y += clipped.y - s.y;
    SDL_Rect d{x, y, clipped.w, clipped.h};
    SDL_Rect target;
    if (!SDL_IntersectRect(&d, &dst->clip_rect, &target)) return 0;
    // Clipping at the destination is carried back to the source: with x = -3 and clipped.x = 0,
    // target.x is 0 and sx becomes 3, so the three hidden columns are skipped.
    const int sx = clipped.x + (target.x - x), sy = clipped.y + (target.y - y);
    // SDL locks nest, so this also works when src and dst are the same surface or the caller
    // already holds a lock. Each lock taken here needs its own unlock, including on the failure
    // path.
    if (SDL_LockSurface(src) != 0) return -1;
    if (SDL_LockSurface(dst) != 0) {
        SDL_UnlockSurface(src);
        return -1;
    }
    // A blit within one surface (scrolling) may overlap itself: rows and pixels are
    // taken in the order that reads each source pixel before it is overwritten.
    const bool same = src == dst;
    // Moving down by one row would overwrite row 1 before it was read as a source, so the copy
    // then starts at the bottom.
    const bool rows_backward = same && target.y > sy;
    const bool pixels_backward = same && target.y == sy && target.x > sx;
    for (int k = 0; k < target.h; ++k) {
        const int row = rows_backward ? target.h - 1 - k : k;
        const uint8_t* sp = (const uint8_t*)src->pixels + (size_t)(sy + row) * (size_t)src->pitch + sx;
        uint8_t* dp = (uint8_t*)dst->pixels + (size_t)(target.y + row) * (size_t)dst->pitch + target.x;
        if (!keyed) {
            // memmove copes with overlap inside a row, so pixels_backward matters just for the
            // keyed loops.
            memmove(dp, sp, (size_t)target.w);
            continue;
        }
        if (pixels_backward) {
            // The key is cut to its low 8 bits for the comparison, so a key of 0x1FF matches index
            // 255.
            for (int i = target.w - 1; i >= 0; --i)
                if (sp[i] != (uint8_t)key) dp[i] = sp[i];
        } else {
            for (int i = 0; i < target.w; ++i)
                if (sp[i] != (uint8_t)key) dp[i] = sp[i];
        }
    }
    SDL_UnlockSurface(dst);
    SDL_UnlockSurface(src);
    return 0;
}

// SDL's keyed blitters read and write in one pass and do not allow for overlap, so
// a keyed blit within one surface goes through a copy of the source rectangle.
int keyed_self_blit(SDL_Surface* surface, int32_t x, int32_t y, const SDL_Rect* src_rect, uint32_t key)
{
    SDL_Rect s = src_rect ? *src_rect : SDL_Rect{0, 0, surface->w, surface->h};
    SDL_Rect whole{0, 0, surface->w, surface->h};
    SDL_Rect clipped;
    if (!SDL_IntersectRect(&s, &whole, &clipped)) return 0;
    // The copy has the surface's own pixel format, so rows can be copied as bytes and the key
    // value means the same in both.
    SDL_Surface* copy = SDL_CreateRGBSurfaceWithFormat(0, clipped.w, clipped.h, surface->format->BitsPerPixel,
                                                       surface->format->format);
    if (!copy) return -1;
    int rc = -1;
    if (SDL_LockSurface(surface) == 0) {
        const int bpp = surface->format->BytesPerPixel;
        for (int row = 0; row < clipped.h; ++row) {
            memcpy((uint8_t*)copy->pixels + (size_t)row * (size_t)copy->pitch,
                   (const uint8_t*)surface->pixels + (size_t)(clipped.y + row) * (size_t)surface->pitch +
                       (size_t)clipped.x * (size_t)bpp,
                   (size_t)clipped.w * (size_t)bpp);
        }
        // SDL refuses to blit to a locked surface, so this lock must end before the blit below.
        SDL_UnlockSurface(surface);
        // SDL turns blending on by default for surfaces with an alpha channel, which would mix the
        // pixels instead of copying them.
        SDL_SetSurfaceBlendMode(copy, SDL_BLENDMODE_NONE);
        // The copy starts at the clipped corner, so the destination moves by whatever was cut off.
        // SDL reads just x and y here; the size comes from the source.
        SDL_Rect dst{x + (clipped.x - s.x), y + (clipped.y - s.y), 0, 0};
        if (SDL_SetColorKey(copy, SDL_TRUE, key) == 0) rc = SDL_BlitSurface(copy, nullptr, surface, &dst);
    }
    SDL_FreeSurface(copy);
    return rc;
}

} // namespace

int32_t NimbraSurface_Create(int32_t width, int32_t height, uint32_t format, uint32_t flags, NimbraSurface** out)
{
    if (!out) return 0;
    *out = nullptr;
    // The range check matches the seven formats that sdl_format maps, so an unknown code is turned
    // away before anything is allocated.
    if (width <= 0 || height <= 0 || format < 1 || format > 7) return 0;
    // Zeroed memory gives the starting state: unlocked, no colour key and no palette set.
    NimbraSurface* s = (NimbraSurface*)calloc(1, sizeof(NimbraSurface));
    if (!s) return 0;
    s->surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, Nimbra_PixelFormatBytes(format) * 8,
                                                sdl_format(format));
    if (!s->surface) {
        free(s);
        return 0;
    }
    // Blits copy pixels as they are; keyed pixels are the only exception.
    SDL_SetSurfaceBlendMode(s->surface, SDL_BLENDMODE_NONE);
    s->format = format;
    s->flags = flags;
    // Starts at 1 because NimbraSurface_GetGeneration answers 0 for a null surface.
    s->generation = 1;
    // The flag asks for a key at creation, with pixel value 0 as the key until
    // NimbraSurface_SetColorKey changes it.
    if (flags & NIMBRA_SURFACE_COLOR_KEY) {
        if (SDL_SetColorKey(s->surface, SDL_TRUE, 0) != 0) {
            SDL_FreeSurface(s->surface);
            free(s);
            return 0;
        }
        s->color_key_enabled = 1;
        s->color_key = 0;
    }
    *out = s;
    return 1;
}

void NimbraSurface_Destroy(NimbraSurface* surface)
{
    if (!surface) return;
    // A lock still held is released first, so the caller may destroy a locked surface.
    if (surface->locked) SDL_UnlockSurface(surface->surface);
    SDL_FreeSurface(surface->surface);
    free(surface);
}

void* NimbraSurface_Lock(NimbraSurface* surface, int32_t* out_pitch)
{
    if (!surface || !(surface->flags & NIMBRA_SURFACE_LOCKABLE)) return nullptr;
    // A second call takes no further SDL lock and just hands out the same pointer. On a null
    // result *out_pitch is left untouched.
    if (!surface->locked) {
        if (SDL_LockSurface(surface->surface) != 0) return nullptr;
        surface->locked = 1;
    }
    if (out_pitch) *out_pitch = surface->surface->pitch;
    return surface->surface->pixels;
}

void NimbraSurface_Unlock(NimbraSurface* surface)
{
    if (!surface || !surface->locked) return;
    SDL_UnlockSurface(surface->surface);
    // Writes through the raw pointer can't be observed, so the unlock itself counts as the change,
    // even if nothing was written.
    surface->generation++;
    surface->locked = 0;
}

int32_t NimbraSurface_IsLocked(const NimbraSurface* surface) { return surface ? surface->locked : 0; }

int32_t NimbraSurface_Clear(NimbraSurface* surface, uint32_t value)
{
    return NimbraSurface_ClearRect(surface, nullptr, value);
}

int32_t NimbraSurface_ClearRect(NimbraSurface* surface, const NimbraRectI* rect, uint32_t value)
{
    if (!surface) return 0;
    SDL_Rect r;
    if (rect) r = to_sdl(*rect);
    // The value is a raw pixel in the surface's format, or a palette index for indexed surfaces;
    // no colour conversion takes place. SDL clips the rectangle to the surface.
    if (SDL_FillRect(surface->surface, rect ? &r : nullptr, value) != 0) return 0;
    surface->generation++;
    return 1;
}

int32_t NimbraSurface_Blit(NimbraSurface* destination, int32_t x, int32_t y, NimbraSurface* source,
                           const NimbraRectI* source_rect, uint32_t flags)
{
    if (!destination || !source) return 0;
    // A key is applied just when the caller asks for it and the source has one enabled; asking
    // without one gives a plain copy.
    const bool want_key = (flags & 1u) && source->color_key_enabled;
    if (source->format == NIMBRA_PIXEL_INDEX8 && destination->format == NIMBRA_PIXEL_INDEX8) {
        SDL_Rect src;
        if (source_rect) src = to_sdl(*source_rect);
        if (indexed_blit(destination->surface, x, y, source->surface, source_rect ? &src : nullptr, want_key,
                         source->color_key) != 0)
            return 0;
        destination->generation++;
        return 1;
    }
    if (source == destination && want_key) {
        SDL_Rect src;
        if (source_rect) src = to_sdl(*source_rect);
        if (keyed_self_blit(source->surface, x, y, source_rect ? &src : nullptr, source->color_key) != 0) return 0;
        destination->generation++;
        return 1;
    }
    // SDL applies a surface's key on its own, so an unkeyed blit from a keyed source must switch
    // the key off first. Without the restore after the blit, SDL's state would no longer match the
    // record.
    const bool switched = want_key != (source->color_key_enabled != 0);
    if (switched && SDL_SetColorKey(source->surface, want_key ? SDL_TRUE : SDL_FALSE, source->color_key) != 0)
        return 0;
    SDL_Rect src;
    if (source_rect) src = to_sdl(*source_rect);
    SDL_Rect dst{x, y, 0, 0};
    // SDL fails this blit if either surface is locked, unlike the indexed path, which takes nested
    // locks itself.
    int rc = SDL_BlitSurface(source->surface, source_rect ? &src : nullptr, destination->surface, &dst);
    if (switched &&
        SDL_SetColorKey(source->surface, source->color_key_enabled ? SDL_TRUE : SDL_FALSE, source->color_key) != 0)
        return 0;
    if (rc != 0) return 0;
    destination->generation++;
    return 1;
}

int32_t NimbraSurface_SetColorKey(NimbraSurface* surface, int32_t enabled, uint32_t key)
{
    if (!surface) return 0;
    // SDL is changed first, so a refused key leaves the record and its flag as they were.
    if (SDL_SetColorKey(surface->surface, enabled ? SDL_TRUE : SDL_FALSE, key) != 0) return 0;
    surface->color_key_enabled = enabled ? 1 : 0;
    surface->color_key = key;
    if (enabled)
        surface->flags |= NIMBRA_SURFACE_COLOR_KEY;
    else
        surface->flags &= ~NIMBRA_SURFACE_COLOR_KEY;
    return 1;
}

int32_t NimbraSurface_HasColorKey(const NimbraSurface* surface) { return surface ? surface->color_key_enabled : 0; }
uint32_t NimbraSurface_GetColorKey(const NimbraSurface* surface) { return surface ? surface->color_key : 0; }

int32_t NimbraSurface_SetPalette(NimbraSurface* surface, const uint8_t* colors, int32_t count)
{
    if (!surface || surface->format != NIMBRA_PIXEL_INDEX8 || !colors || count < 0 || count > 256) return 0;
    SDL_Palette* palette = surface->surface->format->palette;
    // An indexed surface without a palette gets one here; it is fetched again from the surface
    // after being attached.
    if (!palette) {
        palette = SDL_AllocPalette(256);
        if (!palette) return 0;
        int rc = SDL_SetSurfacePalette(surface->surface, palette);
        SDL_FreePalette(palette); // the surface keeps its own reference
        if (rc != 0) return 0;
        palette = surface->surface->format->palette;
    }
    SDL_Color sdl_colors[256];
    for (int32_t i = 0; i < count; ++i)
        sdl_colors[i] = SDL_Color{colors[i * 4], colors[i * 4 + 1], colors[i * 4 + 2], colors[i * 4 + 3]};
    // SDL's palette is updated before the record's copy, so a failure here leaves the copy and the
    // generation unchanged.
    if (count > 0 && SDL_SetPaletteColors(palette, sdl_colors, 0, count) != 0) return 0;
    // Entries from count upwards become zero in the copy: with count = 16, bytes 64 to 1023 are
    // cleared. A count of 0 is accepted and yields an all-zero copy.
    memset(surface->palette, 0, sizeof(surface->palette));
    memcpy(surface->palette, colors, (size_t)count * 4);
    surface->palette_set = 1;
    // A palette change alters how indexed pixels look, so it counts as a change although no pixel
    // was written.
    surface->generation++;
    return 1;
}

int32_t NimbraSurface_GetFrameView(const NimbraSurface* surface, NimbraPixelFrame* out)
{
    if (!surface || !out) return 0;
    // The view borrows the surface's memory instead of copying it: pixels and palette must not be
    // used after the surface is destroyed, and later drawing shows through.
    out->pixels = (const uint8_t*)surface->surface->pixels;
    out->width = surface->surface->w;
    out->height = surface->surface->h;
    out->pitch = surface->surface->pitch;
    out->bits_per_pixel = NimbraSurface_GetBpp(surface);
    out->format = surface->format;
    out->color_space = 0;
    // Null tells the reader that no palette was given to this surface, even though SDL may hold
    // one of its own.
    out->palette = surface->palette_set ? surface->palette : nullptr;
    out->generation = surface->generation;
    return 1;
}

int32_t NimbraSurface_GetWidth(const NimbraSurface* s) { return s ? s->surface->w : 0; }
int32_t NimbraSurface_GetHeight(const NimbraSurface* s) { return s ? s->surface->h : 0; }
int32_t NimbraSurface_GetPitch(const NimbraSurface* s) { return s ? s->surface->pitch : 0; }
// Storage size in bits, taken from whole bytes per pixel rather than from the number of colour
// bits used.
int32_t NimbraSurface_GetBpp(const NimbraSurface* s) { return s ? Nimbra_PixelFormatBytes(s->format) * 8 : 0; }
uint32_t NimbraSurface_GetFormat(const NimbraSurface* s) { return s ? s->format : 0; }
uint32_t NimbraSurface_GetFlags(const NimbraSurface* s) { return s ? s->flags : 0; }
uint32_t NimbraSurface_GetGeneration(const NimbraSurface* s) { return s ? s->generation : 0; }
