/*
 * Turns palette or 16-bit images into Direct3D textures and tracks them by recent use. Palette
 * calls fill the conversion tables first; std3D_CreateMipSurface then crops or tiles an image,
 * writes it through one of those tables into a system-memory surface, loads that into a device
 * texture and appends the node to the list. Later uses move the node to the tail and stamp it with
 * the current frame tag, until it is released singly or with the whole list. The image buffer
 * functions supply the temporary tiled copies. Formats, device and DirectDraw object come from the
 * std3D globals, which must be set before an upload.
 */
#include "vek98/std3d_texture.h"

#include <cstdlib>
#include <cstring>

#include "dx/d3d_compat.h"
#include "dx/ddraw_objects.h"

Std3DTextureNode* g_std3DTextureCacheHead;
Std3DTextureNode* g_std3DTextureCacheTail;
int32_t g_std3DTextureSurfaceCount;
int32_t g_std3DTextureFrameTag = 1;

// The three tables are indexed by the 8-bit pixel value. They are shared by all uploads, so a
// palette must be converted before its image is uploaded, and the next conversion overwrites it.
uint16_t g_std3DPaletteScratch16[256];
uint16_t g_texConvBuf1555[256];
uint16_t g_texConvBuf4444[256];
// With both minimums at 1, an upload repeats an image only for a square-only device.
int32_t g_std3DMinTextureWidth = 1;
int32_t g_std3DMinTextureHeight = 1;
int32_t g_std3DMaxTextureWidth = 256;

namespace {

enum : uint32_t {
    kTextureMaxSide = 256,
    kSystemTextureCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY,                 // 0x1800
    kDeviceTextureCaps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY | 0x4000000u,     // allocate on load
    kTextureDescFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT, // 0x1007
};

// Rounds up to whole bytes: 15 and 16 bits give 2, 24 gives 3. Depths of 8 bits or fewer count as
// one byte per pixel, so a 4-bit image is treated as unpacked.
int32_t bytes_per_pixel(const Std3DPixelFormat& f) { return f.bits_per_pixel > 8 ? (f.bits_per_pixel + 7) / 8 : 1; }

// One 5-6-5 colour in another 16-bit format, without alpha.
uint16_t convert_565(uint16_t colour, const Std3DPixelFormat& from, const Std3DPixelFormat& to)
{
    // Widens a component to 8 bits, then narrows it to the target's size and position. Full green
    // in 5-6-5 is 63: shifted up by its loss of 2 it is 252, and for 1-5-5-5 (loss 3, shift 5) it
    // becomes 31 and lands as 0x03E0.
    auto component = [&](int32_t shift, int32_t bits, int32_t loss, int32_t to_loss, int32_t to_shift) {
        const uint32_t value = ((uint32_t)colour >> shift) & ((1u << bits) - 1u);
        const uint32_t wide = (value << loss) & 0xFFu;
        return (wide >> to_loss) << to_shift;
    };
    return (uint16_t)(component(from.red_shift, from.red_bits, from.red_loss, to.red_loss, to.red_shift) |
                      component(from.green_shift, from.green_bits, from.green_loss, to.green_loss, to.green_shift) |
                      component(from.blue_shift, from.blue_bits, from.blue_loss, to.blue_loss, to.blue_shift));
}

// Null colours or a count of zero or less leave the table as it was, and the table is still
// returned, so the result does not tell whether anything was converted. Entries past the count
// keep their earlier values.
uint16_t* convert_table(const uint16_t* colours, int32_t count, const Std3DTexFormat* target, uint16_t* table)
{
    if (!colours || count <= 0) return table;
    if (count > 256) count = 256;
    // Without a separate alpha format, or without a known source format, the colours are copied as
    // they are and no alpha bits are added.
    if (!target || target == g_pFmtRGB565 || !g_pFmtRGB565) {
        memcpy(table, colours, (size_t)count * sizeof(uint16_t));
        return table;
    }
    const Std3DPixelFormat& from = g_pFmtRGB565->format;
    const Std3DPixelFormat& to = target->format;
    // Full alpha in the target's position: for 1-5-5-5 (loss 7, shift 15) 255 becomes 1 and then
    // 0x8000; for 4-4-4-4 (loss 4, shift 12) it becomes 15 and then 0xF000.
    const uint16_t alpha = (uint16_t)((255u >> to.alpha_loss) << to.alpha_shift);
    for (int32_t i = 0; i < count; ++i) {
        table[i] = convert_565(colours[i], from, to);
        if (i != 0) table[i] |= alpha; // entry 0 stays transparent
    }
    return table;
}

// Drops the low bits the format cannot hold, without rounding. In 5-6-5 the triple 255, 128, 64
// becomes 31, 32 and 8, which pack to 0xFC08.
uint16_t pack_rgb(const uint8_t* rgb, const Std3DPixelFormat& f)
{
    return (uint16_t)(((uint32_t)rgb[0] >> f.red_loss) << f.red_shift |
                      ((uint32_t)rgb[1] >> f.green_loss) << f.green_shift |
                      ((uint32_t)rgb[2] >> f.blue_loss) << f.blue_shift);
}

// With a single alpha bit the loss is 7, so values from 128 up set the bit and 127 or less clear
// it.
uint16_t pack_alpha(uint32_t alpha, const Std3DPixelFormat& f)
{
    return (uint16_t)(((alpha & 0xFFu) >> f.alpha_loss) << f.alpha_shift);
}

// The conversion tables hold 16-bit entries, so a palettised format or one of another depth must
// not be packed into them. A format not yet chosen (null) is refused too.
bool sixteen_bit_table_format(const Std3DTexFormat* f)
{
    return f && (f->format.color_mode == 1 || f->format.color_mode == 2) && f->format.bits_per_pixel == 16;
}

// The head and tail are changed only if they point at this node, so a node with no links that is
// not on the list passes through without disturbing it.
void list_remove(Std3DTextureNode* node)
{
    if (node->previous) node->previous->next = node->next;
    else if (g_std3DTextureCacheHead == node) g_std3DTextureCacheHead = node->next;
    if (node->next) node->next->previous = node->previous;
    else if (g_std3DTextureCacheTail == node) g_std3DTextureCacheTail = node->previous;
    node->previous = node->next = nullptr;
}

// The node must not be on the list already: its links are overwritten, which would cut off the
// nodes behind it.
void list_append(Std3DTextureNode* node)
{
    node->previous = g_std3DTextureCacheTail;
    node->next = nullptr;
    if (g_std3DTextureCacheTail) g_std3DTextureCacheTail->next = node;
    else g_std3DTextureCacheHead = node;
    g_std3DTextureCacheTail = node;
}

// Clearing the pointer after the release makes a second call harmless, which lets the failure path
// release whatever happens to exist.
void release_surface(IDirectDrawSurface** surface)
{
    if (*surface) (*surface)->lpVtbl->Release(*surface);
    *surface = nullptr;
}

void release_texture(IDirect3DTexture** texture)
{
    if (*texture) (*texture)->lpVtbl->Release(*texture);
    *texture = nullptr;
}

// A texture surface of the format: system memory or device memory.
IDirectDrawSurface* create_texture_surface(const Std3DTexFormat* format, int32_t width, int32_t height, uint32_t caps)
{
    IDirectDraw* dd = g_std3DDirectDraw;
    if (!dd) return nullptr;
    DDSURFACEDESC desc = {};
    desc.dwSize = DDSURFACEDESC_SIZE32;
    desc.dwFlags = kTextureDescFlags;
    desc.dwWidth = (uint32_t)width;
    desc.dwHeight = (uint32_t)height;
    // Uses the DirectDraw pixel format as the device enumerated it, so the system and device
    // surfaces of one upload agree in layout.
    desc.ddpfPixelFormat = format->surface_desc.ddpfPixelFormat;
    desc.ddsCaps.dwCaps = caps;
    IDirectDrawSurface* surface = nullptr;
    if (dd->lpVtbl->CreateSurface(dd, &desc, &surface, nullptr) != DD_OK) return nullptr;
    return surface;
}

IDirect3DTexture* texture_of(IDirectDrawSurface* surface)
{
    // QueryInterface adds a reference of its own, so the texture and its surface must each be
    // released.
    void* out = nullptr;
    if (surface->lpVtbl->QueryInterface(surface, &IID_IDirect3DTexture, &out) != DD_OK) return nullptr;
    return static_cast<IDirect3DTexture*>(out);
}

// The image repeated fx times across and fy times down, as a new memory image.
Std3DVBuffer* tile(Std3DVBuffer* image, int32_t fx, int32_t fy)
{
    // Only the width and height need changing, since std3D_AllocVBuffer works out pitch and byte
    // size again. The caller owns the returned copy.
    Std3DBufferFormat format = image->format;
    format.width = image->format.width * fx;
    format.height = image->format.height * fy;
    Std3DVBuffer* copy = std3D_AllocVBuffer(&format);
    if (!copy) return nullptr;
    for (int32_t j = 0; j < fy; ++j)
        for (int32_t i = 0; i < fx; ++i)
            if (!std3D_BlitVBuffer(copy, image, i * image->format.width, j * image->format.height)) {
                std3D_FreeVBuffer(copy);
                return nullptr;
            }
    return copy;
}

// Rounds target / size, halves up.
int32_t repeat_factor(int32_t target, int32_t size) { return (2 * target + size) / (2 * size); }

} // namespace

// --- Palettes -----------------------------------------------------------------------

int32_t std3D_CopyPaletteToScratch16(const uint16_t* colours, int32_t count)
{
    // The copy stops at the table's 256 entries, but the count comes back as given: 300 copies 256
    // colours and returns 300.
    if (colours && count > 0) memcpy(g_std3DPaletteScratch16, colours, (size_t)(count < 256 ? count : 256) * 2u);
    return count;
}

uint16_t* std3D_ConvertTexTo1555(const uint16_t* colours, int32_t count)
{
    return convert_table(colours, count, g_pFmtRGBA1555, g_texConvBuf1555);
}

uint16_t* std3D_ConvertTexTo4444(const uint16_t* colours, int32_t count)
{
    return convert_table(colours, count, g_pFmtRGBA4444, g_texConvBuf4444);
}

// Reads 256 triples, so rgb24 must hold 768 bytes. A table whose format is missing or not 16-bit
// keeps its previous contents, as do all three when rgb24 is null.
void std3D_SetPaletteConversionSource(const uint8_t* rgb24, uint32_t alpha_value)
{
    if (!rgb24) return;
    if (sixteen_bit_table_format(g_pFmtRGB565)) {
        const Std3DPixelFormat& f = g_pFmtRGB565->format;
        for (int32_t i = 0; i < 256; ++i) {
            g_std3DPaletteScratch16[i] = pack_rgb(rgb24 + i * 3, f);
            if (f.alpha_bits > 1) g_std3DPaletteScratch16[i] |= pack_alpha(255, f);
        }
    }
    if (sixteen_bit_table_format(g_pFmtRGBA1555) && g_pStd3DCurDevice && g_pStd3DCurDevice->color_model != 0) {
        const Std3DPixelFormat& f = g_pFmtRGBA1555->format;
        for (int32_t i = 0; i < 256; ++i) {
            const uint16_t colour = pack_rgb(rgb24 + i * 3, f);
            const bool black = colour == 0;
            uint16_t alpha;
            if (f.alpha_bits == 1) alpha = black ? pack_alpha(255, f) : 0;
            else alpha = black ? 0 : pack_alpha(255, f);
            g_texConvBuf1555[i] = colour | alpha;
        }
    }
    if (sixteen_bit_table_format(g_pFmtRGBA4444) && g_pStd3DCurDevice && g_pStd3DCurDevice->depth_compare_caps == 0) {
        const Std3DPixelFormat& f = g_pFmtRGBA4444->format;
        const uint32_t alpha = f.alpha_bits == 1 ? (~alpha_value & 0xFFu) : alpha_value;
        for (int32_t i = 0; i < 256; ++i) g_texConvBuf4444[i] = pack_rgb(rgb24 + i * 3, f) | pack_alpha(alpha, f);
    }
}

// --- Sizes --------------------------------------------------------------------------

int32_t std3D_SetTextureSizeCaps(int32_t min_width, int32_t min_height, int32_t max_width, int32_t pass_through)
{
    // The minimums also decide when std3D_CreateMipSurface tiles an image; the maximum is used
    // just by std3D_ClampTextureDimensions, as uploads have their own limit of 256.
    g_std3DMinTextureWidth = min_width;
    g_std3DMinTextureHeight = min_height;
    g_std3DMaxTextureWidth = max_width;
    return pass_through;
}

// Gives the size for a texture without touching any image. With a maximum of 256, 300 x 100
// becomes 256 x 100, or 256 x 256 on a square-only device, where the larger side wins and the
// minimums are not applied. Either output pointer may be null.
void std3D_ClampTextureDimensions(int32_t width, int32_t height, int32_t* out_width, int32_t* out_height)
{
    int32_t w = width == 0 ? 1 : (width > g_std3DMaxTextureWidth ? g_std3DMaxTextureWidth : width);
    int32_t h = height == 0 ? 1 : (height > g_std3DMaxTextureWidth ? g_std3DMaxTextureWidth : height);
    if (g_pStd3DCurDevice && g_pStd3DCurDevice->square_only && w != h) {
        w = h = w > h ? w : h;
    } else {
        if (w < g_std3DMinTextureWidth) w = g_std3DMinTextureWidth;
        if (h < g_std3DMinTextureHeight) h = g_std3DMinTextureHeight;
    }
    if (out_width) *out_width = w;
    if (out_height) *out_height = h;
}

// --- Textures and the cache ------------------------------------------------------------

int32_t std3D_CreateMipSurface(Std3DVBuffer* image, Std3DTextureNode* node, int32_t want_alpha, int32_t alpha_mode)
{
    // The node must not be loaded. Its texture and surface pointers are overwritten on success and
    // cleared on failure without releasing what they held, and appending a listed node again would
    // break the links. A null argument returns before the node is touched.
    if (!image || !node) return 0;
    const Std3DDevice* device = g_pStd3DCurDevice;
    Std3DVBuffer* copy = nullptr;
    IDirectDrawSurface* system = nullptr;
    IDirectDrawSurface* device_surface = nullptr;
    IDirect3DTexture* system_texture = nullptr;
    IDirect3DTexture* device_texture = nullptr;
    // Each step below runs only while this flag holds, so a failure anywhere falls through to the
    // one cleanup at the end.
    bool ok = device && image->format.width >= 0 && image->format.height >= 0;

    // 1. At most 256 x 256: a larger image gives its first columns and rows.
    auto clamp_side = [](int32_t side) {
        return side <= 0 ? 1 : (side > (int32_t)kTextureMaxSide ? (int32_t)kTextureMaxSide : side);
    };
    int32_t width = clamp_side(image->format.width), height = clamp_side(image->format.height);
    Std3DVBuffer* source = image;

    // 2. Too small, or not square on a square-only device: repeated, not stretched.
    if (ok && (width < g_std3DMinTextureWidth || height < g_std3DMinTextureHeight ||
               (device->square_only && width != height))) {
        // The side to reach: the longer one for a square, otherwise each side raised to its
        // minimum.
        int32_t target_w, target_h;
        if (device->square_only && width != height) {
            target_w = target_h = width > height ? width : height;
        } else {
            target_w = width < g_std3DMinTextureWidth ? g_std3DMinTextureWidth : width;
            target_h = height < g_std3DMinTextureHeight ? g_std3DMinTextureHeight : height;
        }
        // The factors come from the cropped size, but the whole image is tiled. On a square-only
        // device 64 x 16 repeats 1 x 4 times into 64 x 64. The size test also keeps tile from
        // being asked for an empty image.
        copy = image->format.width > 0 && image->format.height > 0
                   ? tile(image, repeat_factor(target_w, width), repeat_factor(target_h, height))
                   : nullptr;
        ok = copy != nullptr;
        if (ok) {
            // Tiling can pass the limit again, so the sides are clamped once more: 300 x 100 on a
            // square-only device repeats 1 x 3 times into 300 x 300 and is cropped to 256 x 256.
            source = copy;
            width = clamp_side(copy->format.width);
            height = clamp_side(copy->format.height);
        }
    }

    // 3. The format.
    const Std3DTexFormat* format = nullptr;
    uint32_t has_alpha = 0;
    const bool alpha_textures = device && device->alpha;
    // On a device with alpha textures alpha_mode picks between the two alpha formats. Otherwise a
    // non-zero alpha_mode still takes 4-4-4-4, and the rest is opaque 5-6-5.
    if (want_alpha && alpha_textures) {
        has_alpha = 1;
        format = alpha_mode ? g_pFmtRGBA4444 : g_pFmtRGBA1555;
    } else if (alpha_mode) {
        has_alpha = 1;
        format = g_pFmtRGBA4444;
    } else {
        format = g_pFmtRGB565;
    }
    // A format pointer is null until the device setup has chosen it, and then the upload fails
    // here. The pixels are read directly below, without std3D_LockVBuffer, so the caller must have
    // them in place.
    ok = ok && format && source->pixels;

    // 4. The system-memory surface, row by row: 8-bit pixels through a table.
    if (ok) {
        system = create_texture_surface(format, width, height, kSystemTextureCaps);
        ok = system != nullptr;
    }
    if (ok) {
        DDSURFACEDESC lock = {};
        lock.dwSize = sizeof(DDSURFACEDESC);
        ok = system->lpVtbl->Lock(system, nullptr, &lock, DDLOCK_WAIT, nullptr) == DD_OK && lock.lpSurface;
        if (ok) {
            // The table has to follow the same choice as the format above; if the two differ, the
            // entries are written with their bits in the wrong places.
            const uint16_t* table = g_std3DPaletteScratch16;
            if (alpha_mode) table = g_texConvBuf4444;
            else if (want_alpha && alpha_textures) table = g_texConvBuf1555;
            const bool indexed = source->format.format.color_mode == 0 && source->format.format.bits_per_pixel <= 8;
            const bool wide = source->format.format.bits_per_pixel == 16;
            auto* out_row = (uint8_t*)lock.lpSurface;
            const uint8_t* in_row = source->pixels;
            // Input and output advance by their own pitches, because a locked surface may have
            // rows longer than its pixels need. Stopping at width and height is what crops a
            // larger image to its top left part.
            for (int32_t y = 0; y < height; ++y, out_row += lock.lPitch, in_row += source->format.pitch) {
                if (indexed) {
                    for (int32_t x = 0; x < width; ++x) {
                        const uint16_t v = table[in_row[x]];
                        // Stored low byte first, as a little-endian 16-bit pixel: 0xF81F becomes
                        // 0x1F, 0xF8.
                        out_row[x * 2] = (uint8_t)v;
                        out_row[x * 2 + 1] = (uint8_t)(v >> 8);
                    }
                } else if (wide) {
                    // 16-bit pixels bypass the tables, so they must already be in the layout of
                    // the chosen format.
                    memcpy(out_row, in_row, (size_t)width * 2u);
                }
            }
            // The surface must be unlocked before Direct3D can load from it.
            system->lpVtbl->Unlock(system, nullptr);
        }
    }
    // 5. No alpha textures: a colour key instead.
    if (ok && want_alpha && !alpha_textures && source->format.format.color_mode != 2) {
        // A palette image is keyed on the colour of entry 0, not on index 0, so another entry with
        // the same 16-bit colour matches too. The low and high ends are equal, which makes the key
        // a single colour.
        const uint32_t key = source->format.format.color_mode == 0 ? g_std3DPaletteScratch16[0] : source->color_key;
        const DDCOLORKEY colour_key = {key, key};
        ok = system->lpVtbl->SetColorKey(system, DDCKEY_SRCBLT, &colour_key) == DD_OK;
    }
    // 6-8. The device texture loaded from the system one.
    DDSURFACEDESC system_desc = {};
    if (ok) {
        system_texture = texture_of(system);
        system_desc.dwSize = DDSURFACEDESC_SIZE32;
        ok = system_texture && system->lpVtbl->GetSurfaceDesc(system, &system_desc) == DD_OK;
    }
    if (ok) {
        device_surface = create_texture_surface(format, width, height, kDeviceTextureCaps);
        ok = device_surface != nullptr;
    }
    if (ok) {
        device_texture = texture_of(device_surface);
        ok = device_texture && device_texture->lpVtbl->Load(device_texture, system_texture) == DD_OK;
    }
    // A missing device or a failed GetHandle does not fail the upload: the texture is still
    // cached, with handle 0.
    uint32_t handle = 0;
    if (ok && (!g_d3dDevice || device_texture->lpVtbl->GetHandle(device_texture, g_d3dDevice, &handle) != DD_OK))
        handle = 0;
    // The system surface and the tiled copy are needed only up to the load, so they go on success
    // and failure alike. These calls accept null for whatever was not made.
    release_texture(&system_texture);
    release_surface(&system);
    std3D_FreeVBuffer(copy);

    if (!ok) {
        // 10. Nothing made stays.
        release_texture(&device_texture);
        release_surface(&device_surface);
        node->texture = nullptr;
        node->surface = nullptr;
        node->loaded = 0;
        node->handle = 0;
        node->frame_tag = 0;
        return 0;
    }
    // 9. The node, at the tail of the list.
    node->texture = device_texture;
    node->surface = device_surface;
    node->surface_desc = system_desc;
    node->handle = handle;
    node->loaded = 1;
    node->has_alpha = has_alpha;
    node->width = (uint32_t)width;
    node->height = (uint32_t)height;
    node->size = (uint32_t)width * (uint32_t)height;
    // A new texture counts as used in the current batch, which matches its place at the tail.
    node->frame_tag = g_std3DTextureFrameTag;
    list_append(node);
    ++g_std3DTextureSurfaceCount;
    return 1;
}

void std3D_CacheTextureSurface(Std3DTextureNode* node)
{
    if (!node) return;
    // Stamped before the early return, so a node that is already at the tail still gets the new
    // batch's tag.
    node->frame_tag = g_std3DTextureFrameTag;
    if (g_std3DTextureCacheTail == node) return;
    list_remove(node);
    list_append(node);
}

void std3D_ReleaseTextureNode(Std3DTextureNode* node)
{
    // The loaded mark makes a repeated release do nothing and keeps the count from dropping twice
    // for one texture.
    if (!node || !node->loaded) return;
    list_remove(node);
    release_surface(&node->surface);
    release_texture(&node->texture);
    node->loaded = 0;
    node->handle = 0;
    node->frame_tag = 0;
    node->previous = node->next = nullptr;
    // std3D_ResetTextureCache sets the count to zero while nodes may still be marked loaded, so
    // releasing such a node later must not take it below zero.
    if (g_std3DTextureSurfaceCount > 0) --g_std3DTextureSurfaceCount;
}

void std3D_FlushTextureCache(void)
{
    for (Std3DTextureNode* node = g_std3DTextureCacheHead; node;) {
        // The next node is read first because this node's links are cleared before the loop moves
        // on.
        Std3DTextureNode* next = node->next;
        release_surface(&node->surface);
        release_texture(&node->texture);
        node->loaded = 0;
        node->frame_tag = 0;
        node->previous = node->next = nullptr;
        node = next;
    }
    std3D_ResetTextureCache();
}

// Nodes still on the list keep their pointers and loaded mark, so textures that have to be freed
// must go through std3D_FlushTextureCache instead. The tag restarts at 1, which differs from the 0
// of an emptied node.
void std3D_ResetTextureCache(void)
{
    g_std3DTextureCacheHead = nullptr;
    g_std3DTextureCacheTail = nullptr;
    g_std3DTextureSurfaceCount = 0;
    g_std3DTextureFrameTag = 1;
}

// --- Image buffers ----------------------------------------------------------------------

Std3DVBuffer* std3D_AllocVBuffer(const Std3DBufferFormat* format)
{
    if (!format || format->width <= 0 || format->height <= 0) return nullptr;
    const int32_t bpp = bytes_per_pixel(format->format);
    const size_t pitch = (size_t)format->width * (size_t)bpp;
    const size_t bytes = pitch * (size_t)format->height;
    // Pitch and byte size are stored as int32_t, so a larger image is refused.
    if (pitch > INT32_MAX || bytes > INT32_MAX) return nullptr;
    auto* buffer = (Std3DVBuffer*)calloc(1, sizeof(Std3DVBuffer));
    auto* pixels = (uint8_t*)calloc(1, bytes);
    if (!buffer || !pixels) {
        // Either allocation may have failed; free ignores the null one.
        free(buffer);
        free(pixels);
        return nullptr;
    }
    buffer->kind = 0;
    // The caller's pitch and byte size are replaced, since the rows here are packed: 64 x 64 at 16
    // bits gets a pitch of 128 and 8192 bytes.
    buffer->format = *format;
    buffer->format.pitch = (int32_t)pitch;
    buffer->format.pitch_pixels = format->width;
    buffer->format.byte_size = (int32_t)bytes;
    buffer->pixels = pixels;
    return buffer;
}

// The pixels of a surface image belong to the surface and are not freed. The structure itself is
// freed, so an image built on the stack must not be passed.
void std3D_FreeVBuffer(Std3DVBuffer* buffer)
{
    if (!buffer) return;
    if (buffer->kind == 1) release_surface(&buffer->surface);
    else free(buffer->pixels);
    free(buffer);
}

// For a surface, the address and pitch are taken afresh at each lock because they may differ from
// the last one. A failed lock leaves the count alone, so it needs no unlock.
int32_t std3D_LockVBuffer(Std3DVBuffer* buffer)
{
    if (!buffer) return 0;
    if (buffer->kind == 1) {
        if (!buffer->surface) return 0;
        DDSURFACEDESC desc = {};
        desc.dwSize = sizeof(DDSURFACEDESC);
        if (buffer->surface->lpVtbl->Lock(buffer->surface, nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return 0;
        buffer->pixels = (uint8_t*)desc.lpSurface;
        buffer->format.pitch = desc.lPitch;
    }
    ++buffer->lock_count;
    return 1;
}

// If the surface refuses to unlock, the count stays as it was and comes back non-zero. The pixel
// pointer is not cleared, so for a surface image it must not be used after the unlock.
int32_t std3D_UnlockVBuffer(Std3DVBuffer* buffer)
{
    if (!buffer || buffer->lock_count <= 0) return 0;
    if (buffer->kind == 1 && (!buffer->surface || buffer->surface->lpVtbl->Unlock(buffer->surface, nullptr) != DD_OK))
        return buffer->lock_count;
    return --buffer->lock_count;
}

int32_t std3D_BlitVBuffer(Std3DVBuffer* destination, Std3DVBuffer* source, int32_t x, int32_t y)
{
    if (!destination || !source || !std3D_LockVBuffer(destination)) return 0;
    if (!std3D_LockVBuffer(source)) {
        // Undoes the first lock, so a failure leaves both counts as they were.
        std3D_UnlockVBuffer(destination);
        return 0;
    }
    const int32_t bpp = bytes_per_pixel(source->format.format);
    const int32_t dst_bpp = bytes_per_pixel(destination->format.format);
    // Pixels are copied byte for byte, so the two images need the same bytes per pixel; their
    // colour layouts are not compared.
    bool ok = bpp == dst_bpp && source->pixels && destination->pixels;
    if (ok) {
        // Only what lies inside the destination is written.
        int32_t first_col = x < 0 ? -x : 0, first_row = y < 0 ? -y : 0;
        // Trims the part before the destination's edge, then the part past its far edge. A 64-wide
        // source at x = -10 in a 40-wide destination skips 10 columns, leaving 54, and loses 14 on
        // the right, so columns 10 to 49 land on 0 to 39. The 64-bit sums keep large positions
        // from overflowing.
        int64_t cols = (int64_t)source->format.width - first_col, rows = (int64_t)source->format.height - first_row;
        if ((int64_t)x + source->format.width > destination->format.width)
            cols -= (int64_t)x + source->format.width - destination->format.width;
        if ((int64_t)y + source->format.height > destination->format.height)
            rows -= (int64_t)y + source->format.height - destination->format.height;
        // A source wholly outside leaves rows or columns at zero or less, so nothing is copied and
        // the result is still 1.
        for (int64_t r = 0; r < rows && cols > 0; ++r) {
            const uint8_t* in = source->pixels + (size_t)(first_row + r) * (size_t)source->format.pitch +
                                (size_t)first_col * (size_t)bpp;
            uint8_t* out = destination->pixels + (size_t)(y + first_row + r) * (size_t)destination->format.pitch +
                           (size_t)(x + first_col) * (size_t)bpp;
            memcpy(out, in, (size_t)cols * (size_t)bpp);
        }
    }
    std3D_UnlockVBuffer(source);
    std3D_UnlockVBuffer(destination);
    return ok ? 1 : 0;
}

// The value must already be in the buffer's pixel layout; just its low 8 or 16 bits are used at
// those depths. The result is 1 whenever the lock succeeds, even for a depth that is left
// unchanged.
int32_t std3D_FillVBuffer(Std3DVBuffer* buffer, uint32_t value)
{
    if (!buffer || !std3D_LockVBuffer(buffer)) return 0;
    const int32_t bits = buffer->format.format.bits_per_pixel;
    for (int32_t y = 0; y < buffer->format.height && buffer->pixels; ++y) {
        uint8_t* row = buffer->pixels + (size_t)y * (size_t)buffer->format.pitch;
        for (int32_t x = 0; x < buffer->format.width; ++x) {
            if (bits == 8) {
                row[x] = (uint8_t)value;
            } else if (bits == 16) {
                row[x * 2] = (uint8_t)value;
                row[x * 2 + 1] = (uint8_t)(value >> 8);
            } else if (bits == 32) {
                for (int b = 0; b < 4; ++b) row[x * 4 + b] = (uint8_t)(value >> (8 * b));
            }
        }
    }
    std3D_UnlockVBuffer(buffer);
    return 1;
}
