/*
 * Keeps three address-keyed caches: palette-index shade tables for software drawing, processed
 * 16-bit shade tables for hardware drawing, and Direct3D textures. A shade table request goes
 * through probe, which claims a slot on a miss and leaves the getter to fill it. A texture request
 * asks loaded_entry first; on a miss the pixels are prepared, the palette is converted and upload
 * makes the surface from both. Since the keys are addresses and not contents,
 * RenderTexture_ReleaseMissionCaches has to run before memory that held source data is reused for
 * something else.
 */
#include "vek98/vek98_render_texture.h"

#include "game/render/rtsvga2.h"
#include "game/vek_game_vek98.h"
#include "vek98/std3d.h"
#include "vek98/std3d_texture.h"
#include "vek98/vek98_palette.h"

#include <cstring>

uint64_t g_renderTextureCacheKeys[VEK98_RENDER_TEXTURES];
Std3DTextureNode g_renderTextureCache[VEK98_RENDER_TEXTURES];

namespace {

enum : int32_t { SHADE_SLOTS = 1024, SCRATCH = 65536 };

struct SoftwareSlot {
    uint64_t key;
    uint8_t table[VEK98_SHADE_ENTRIES];
};
// Holds colours, not palette indices: the table is a private copy, so the in-place processing
// never touches the model's source table.
struct HardwareSlot {
    uint64_t key;
    uint16_t table[VEK98_SHADE_ENTRIES];
};
SoftwareSlot s_softwareShadeTableCache[SHADE_SLOTS];
HardwareSlot s_hardwareShadeTableCache[SHADE_SLOTS];
uint8_t g_renderTextureDecodeScratch[SCRATCH];
uint8_t g_renderTextureColorKeyScratch[SCRATCH];

const uint8_t color_shifts[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
const uint8_t run_length_masks[9] = {0, 1, 3, 7, 15, 31, 63, 127, 255};

// The slot of a source table: a hit, else the first empty slot, else the home slot.
template <typename Slot> Slot* probe(Slot* slots, const void* source, bool* hit)
{
    // The low four address bits are dropped before the slot is chosen: address 0x12345670 gives
    // 0x1234567, and its low ten bits, 0x167, make slot 359 the home. The full key is still
    // compared, so tables that share a home stay apart.
    const uint64_t key = (uint64_t)(uintptr_t)source;
    const uint32_t home = (uint32_t)(key >> 4) & (SHADE_SLOTS - 1);
    for (uint32_t i = 0; i < SHADE_SLOTS; ++i) {
        Slot* s = &slots[(home + i) & (SHADE_SLOTS - 1)];
        if (s->key == key) {
            *hit = true;
            return s;
        }
        // A key of 0 marks an empty slot and ends the search. That holds because keys are cleared
        // all together; clearing a single one could cut a later entry off from its home slot.
        if (s->key == 0) {
            *hit = false;
            // The key is stored before the table is filled, so a caller that gets hit == false
            // must fill the whole table before anyone probes for this source again.
            s->key = key;
            return s;
        }
    }
    *hit = false;
    // With all 1024 slots taken, the home slot is overwritten, and a table pointer handed out
    // earlier for it now shows the new source's data.
    slots[home].key = key;
    return &slots[home];
}

int32_t squared(int32_t v) { return v * v; }

// Hides the device's alpha textures for one upload when it has colour keys.
struct AlphaHidden {
    Std3DDevice* device;
    int32_t alpha;
    // device is declared before alpha and so is initialised first, which lets alpha read through
    // it. With no current device both steps do nothing.
    AlphaHidden() : device(g_pStd3DCurDevice), alpha(device ? device->alpha : 0)
    {
        if (device && device->color_key_transparency) device->alpha = 0;
    }
    ~AlphaHidden()
    {
        // Runs after the return expression of the caller has been evaluated, so convert_palette
        // and upload both see the same alpha setting before the old one returns.
        if (device) device->alpha = alpha;
    }
};

bool alpha_textures(void) { return g_pStd3DCurDevice && g_pStd3DCurDevice->alpha; }

void convert_palette(const uint16_t* palette, int32_t count)
{
    if (alpha_textures()) std3D_ConvertTexTo1555(palette, count);
    else std3D_CopyPaletteToScratch16(palette, count);
}

Std3DTextureNode* upload(Std3DTextureNode* entry, int32_t width, int32_t height, uint8_t* pixels, int32_t alpha)
{
    // The image only borrows the pixels and carries one byte per pixel with no padding between
    // rows. The palette must already have been converted by the caller.
    Std3DVBuffer image = {};
    image.format.width = width;
    image.format.height = height;
    image.format.pitch = width;
    image.format.pitch_pixels = width;
    image.format.byte_size = width * height;
    image.format.format.bits_per_pixel = 8;
    image.pixels = pixels;
    return std3D_CreateMipSurface(&image, entry, alpha, 0) ? entry : nullptr;
}

// Returns null on a miss but still sets *entry, which then carries the key without a texture. If
// the caller gives up afterwards, the slot stays unloaded: the same key finds it and tries again,
// or another key may take it.
Std3DTextureNode* loaded_entry(uint64_t key, Std3DTextureNode** entry)
{
    *entry = RenderTexture_FindOrAllocateCacheEntry(key);
    if ((*entry)->loaded) {
        std3D_CacheTextureSurface(*entry);
        return *entry;
    }
    return nullptr;
}

}  // namespace

void Vek98RenderTexture_SyncFlightPalette(void)
{
    int32_t best = -1, best_distance = 0;
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t r = rtsvga2_vgapalette[i * 3], g = rtsvga2_vgapalette[i * 3 + 1], b = rtsvga2_vgapalette[i * 3 + 2];
        // Six-bit components are scaled to the 5-6-5 field widths: 63 becomes 63 * 255 / 504 = 31
        // for red and blue, and 63 * 255 / 252 = 63 for green.
        g_flightTextPalette[i] = (uint16_t)(((r * 255) / 504) << 11 | ((g * 255) / 252) << 5 | ((b * 255) / 504));
        const int32_t d = squared(b - 2) + squared(g) + squared(r);
        // The strict comparison keeps the lowest index when several entries are equally near.
        if (best < 0 || d < best_distance) best = i, best_distance = d;
    }
    g_flightColorKeyIndex = (uint8_t)best;
}

const uint8_t* RenderTexture_GetSoftwareShadeTable(const uint16_t* source)
{
    if (!source) return nullptr;
    bool hit = false;
    SoftwareSlot* s = probe(s_softwareShadeTableCache, source, &hit);
    if (!hit) {
        // The source may lie at any byte of a model image.
        const auto* bytes = reinterpret_cast<const uint8_t*>(source);
        for (int32_t i = 0; i < VEK98_SHADE_ENTRIES; ++i) {
            const uint16_t colour = (uint16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8);
            // The result is computed only on a miss, so a later change of g_inversePaletteTable
            // shows only once the software cache has been reset. This includes the zeros stored
            // while there is no table.
            s->table[i] = g_inversePaletteTable ? g_inversePaletteTable[colour] : 0;
        }
    }
    return s->table;
}

const uint16_t* RenderTexture_GetHardwareShadeTables(const uint16_t* source)
{
    if (!source) return nullptr;
    bool hit = false;
    HardwareSlot* s = probe(s_hardwareShadeTableCache, source, &hit);
    if (!hit) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(source);
        for (int32_t i = 0; i < VEK98_SHADE_ENTRIES; ++i) s->table[i] = (uint16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8);
        RenderTexture_BuildHardwareShadeTables(s->table);
    }
    return s->table;
}

// Run this once per copy. The dark test reads row 0 and entry 256, and both are replaced here, so
// a second pass would judge processed data instead of the model's colours.
void RenderTexture_BuildHardwareShadeTables(uint16_t* t)
{
    int32_t dark = 0, first = -1;
    for (int32_t j = 0; j < 256; ++j) {
        const uint16_t c = t[j];
        const int32_t b = c & 31, g = (c >> 6) & 31, r = c >> 11;
        // A column is dark when its row 0 colour is nearly black: (3, 3, 3) gives 27 and is dark,
        // while (4, 4, 4) gives 48 and goes on to the next test.
        bool is_dark = b * b + g * g + r * r < 32;
        for (int32_t row = 1; row <= 6 && !is_dark; ++row) {
            const uint16_t o = t[row * 256 + j];
            // A column that keeps its colour through rows 0 to 6 does not react to shading and
            // counts as glowing. One channel may differ by 4 (16 is not above 16); a difference of
            // 5 gives 25 and makes the column dark.
            is_dark = squared((o & 31) - b) + squared(((o >> 6) & 31) - g) + squared((o >> 11) - r) > 16;
        }
        if (is_dark) {
            t[j] = 0;
            if (first < 0) first = j;
            ++dark;
        } else {
            // A glowing column takes its colour from row 10, one of the brighter shades, while 0
            // in row 0 marks a dark one.
            t[j] = t[10 * 256 + j];
        }
    }
    // Brightness and the display's 16-bit format, 256 entries per call.
    uint8_t triples[256 * 3];
    // The colours are spread to six bits per component in triples first, so a block can be written
    // back over itself.
    for (int32_t block = 0; block < VEK98_SHADE_ENTRIES; block += 256) {
        for (int32_t i = 0; i < 256; ++i) {
            const uint16_t c = t[block + i];
            triples[i * 3] = (uint8_t)((c >> 11) * 2);
            triples[i * 3 + 1] = (uint8_t)((c >> 5) & 63);
            triples[i * 3 + 2] = (uint8_t)((c & 31) * 2);
        }
        rtsvga2_applyBrightness16_vek98(triples, t + block, 0, 256);
    }
    // Both counts overwrite colour entries (row 1 and row 9, column 0), so they are stored after
    // the brightness pass, which would otherwise treat them as colours.
    t[VEK98_SHADE_FIRST_DARK] = first < 0 ? 0xFFFF : (uint16_t)first;
    t[VEK98_SHADE_DARK_COUNT] = dark < 256 ? (uint16_t)dark : 0;
}

void Vek98RenderTexture_ResetSoftwareShadeTableCache(void)
{
    for (SoftwareSlot& s : s_softwareShadeTableCache) s.key = 0;
}

void RenderTexture_ReleaseMissionCaches(void)
{
    if (g_useHardware3D && g_std3DDeviceOpen) std3D_FlushTextureCache();
    memset(g_renderTextureCacheKeys, 0, sizeof g_renderTextureCacheKeys);
    // The cursor value -1 makes the next RenderTexture_FindOrAllocateCacheEntry clear the loaded
    // flags, which are not reset here.
    g_renderTextureCacheCursor = -1;
    Vek98RenderTexture_ResetSoftwareShadeTableCache();
    for (HardwareSlot& s : s_hardwareShadeTableCache) s.key = 0;
}

Std3DTextureNode* RenderTexture_FindOrAllocateCacheEntry(uint64_t key)
{
    if (g_renderTextureCacheCursor == -1) {
        memset(g_renderTextureCacheKeys, 0, sizeof g_renderTextureCacheKeys);
        for (Std3DTextureNode& n : g_renderTextureCache) n.loaded = 0;
    }
    const int32_t home = (int32_t)(key & (VEK98_RENDER_TEXTURES - 1));
    // All keys are compared before a free slot is taken, because a slot without a texture can lie
    // between a key's home and the place where it is stored.
    for (int32_t i = 0; i < VEK98_RENDER_TEXTURES; ++i) {
        const int32_t slot = (home + i) & (VEK98_RENDER_TEXTURES - 1);
        if (g_renderTextureCacheKeys[slot] == key) {
            g_renderTextureCacheCursor = slot;
            return &g_renderTextureCache[slot];
        }
    }
    // Free means without a loaded texture, whatever key the slot still carries; that key is simply
    // replaced.
    for (int32_t i = 0; i < VEK98_RENDER_TEXTURES; ++i) {
        const int32_t slot = (home + i) & (VEK98_RENDER_TEXTURES - 1);
        if (!g_renderTextureCache[slot].loaded) {
            g_renderTextureCacheKeys[slot] = key;
            g_renderTextureCacheCursor = slot;
            return &g_renderTextureCache[slot];
        }
    }
    // Every entry holds a texture: the home entry gives its texture up for the new key
    // (another key would otherwise find, and draw with, a texture that is not its own).
    std3D_ReleaseTextureNode(&g_renderTextureCache[home]);
    g_renderTextureCacheKeys[home] = key;
    g_renderTextureCacheCursor = home;
    return &g_renderTextureCache[home];
}

bool RenderTexture_DecodeBitmap(uint8_t* out, int32_t width, int32_t height, const uint8_t* bitmap, size_t size,
                                int32_t code_bits, int32_t* used_colours)
{
    // On failure the output may be partly written and used_colours stays 1.
    int32_t used = 1;
    if (used_colours) *used_colours = 1;
    if (width < 0 || height < 0 || (int64_t)width * height > SCRATCH) return false;
    if (code_bits < 0 || code_bits > 8) return false;
    if (height > 0 && (!bitmap || width <= 0)) return false;
    const uint32_t shift = color_shifts[code_bits], mask = run_length_masks[code_bits];
    size_t at = 0;
    uint8_t base = 0;
    int32_t highest = -1;
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* line = out + (size_t)row * (size_t)width;
        if (at >= size) return false;
        // 0xFF ends the bitmap only at the start of a row, where it clears this row and all below
        // it. Inside a row it is an ordinary packed code.
        if (bitmap[at] == 0xFF) {
            memset(line, 0, (size_t)(height - row) * (size_t)width);
            break;
        }
        int32_t x = 0;
        // Pixels past the right edge are dropped but still counted in x, so an overlong row stays
        // in step with its codes up to the 0xFE that ends it.
        auto put = [&](int32_t count, uint8_t colour) {
            for (int32_t i = 0; i < count; ++i, ++x)
                if (x < width) line[x] = colour;
        };
        for (;;) {
            if (at >= size) return false;
            const uint8_t code = bitmap[at++];
            if (code == 0xFE) {
                if (x < width) memset(line + x, 0, (size_t)(width - x));
                break;
            }
            if (code == 0xFB) {
                if (size - at < 2) return false;
                // The base is added to the colours of later packed codes and carries over from row
                // to row. The second byte is skipped.
                base = bitmap[at];
                at += 2;
            } else if (code == 0xFC) {
                if (at >= size) return false;
                put(bitmap[at++] + 1, 0);
            } else if (code == 0xFD) {
                if (size - at < 2) return false;
                const uint8_t colour = bitmap[at + 1];
                put(bitmap[at] + 1, colour);
                if (colour > highest) highest = colour;
                at += 2;
            } else {
                // With code_bits 3 and base 16, code 0x2A (42) gives colour (42 >> 3) + 16 = 21
                // and a run of (42 & 7) + 1 = 3 pixels. The sum wraps at 256.
                const uint8_t colour = (uint8_t)((code >> shift) + base);
                put((int32_t)(code & mask) + 1, colour);
                if (colour > highest) highest = colour;
            }
            if (x > width + 0x10000) return false;  // a row of endless runs
        }
    }
    if (height > 0) used = highest + 1 > 1 ? highest + 1 : 1;
    if (used_colours) *used_colours = used;
    return true;
}

Std3DTextureNode* RenderTexture_GetOrCreateBitmap(int32_t width, int32_t height, uint16_t* palette,
                                                  const uint8_t* bitmap, size_t size, int32_t code_bits)
{
    if (width <= 0 || height <= 0 || (int64_t)width * height > SCRATCH || !bitmap || !palette) return nullptr;
    Std3DTextureNode* entry = nullptr;
    // A hit depends on the bitmap address alone: the size and palette passed with it are ignored,
    // and the palette is left unchanged.
    if (Std3DTextureNode* hit = loaded_entry((uint64_t)(uintptr_t)bitmap, &entry)) return hit;
    int32_t used = 1;
    if (!RenderTexture_DecodeBitmap(g_renderTextureDecodeScratch, width, height, bitmap, size, code_bits, &used))
        return nullptr;
    palette[0] = g_flightTextPalette[g_flightColorKeyIndex];
    AlphaHidden hidden;
    convert_palette(palette, used);
    return upload(entry, width, height, g_renderTextureDecodeScratch, 1);
}

Std3DTextureNode* RenderTexture_GetOrCreateOpaque(int32_t width, int32_t height, const uint16_t* palette,
                                                  const uint8_t* pixels)
{
    if (!pixels || !palette || width <= 0 || height <= 0) return nullptr;
    Std3DTextureNode* entry = nullptr;
    if (Std3DTextureNode* hit = loaded_entry((uint64_t)(uintptr_t)pixels, &entry)) return hit;
    // Takes the plain 16-bit palette whatever the device's alpha setting, to match the alpha
    // argument of 0 below. The pixels are passed on without a copy, so the scratch size sets no
    // limit.
    std3D_CopyPaletteToScratch16(palette, 256);
    return upload(entry, width, height, const_cast<uint8_t*>(pixels), 0);
}

Std3DTextureNode* RenderTexture_GetOrCreateColorKey(int32_t width, int32_t height, uint16_t* shade,
                                                    const uint8_t* pixels)
{
    if (!pixels || !shade) return nullptr;
    Std3DTextureNode* entry = nullptr;
    // Adding 1 to the key lets the overlay live beside an opaque texture of the same pixels.
    if (Std3DTextureNode* hit = loaded_entry((uint64_t)(uintptr_t)pixels + 1, &entry)) return hit;
    if (width <= 0 || height <= 0 || (int64_t)width * height > SCRATCH) return nullptr;
    const uint16_t s = shade[VEK98_SHADE_FIRST_DARK];
    if (s > 255) return nullptr;  // no dark column: nothing can stand in for colour 0
    const int32_t n = width * height;
    bool glows = false;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t c = pixels[i];
        if (shade[c] == 0) {
            g_renderTextureColorKeyScratch[i] = 0;
        } else {
            // Index 0 is reserved for transparent texels, so a glowing colour 0 moves to the first
            // dark column, whose own texels have all become 0. If that column is 7, index 0 turns
            // into 7 and 7 into 0.
            g_renderTextureColorKeyScratch[i] = c ? c : (uint8_t)s;
            glows = true;
        }
    }
    if (!glows) return nullptr;
    AlphaHidden hidden;
    // The palette is swapped the same way for the conversion and put back afterwards, because the
    // caller's table is used directly. With s == 0 the steps still end with shade[0] at 0.
    shade[s] = shade[0];
    shade[0] = g_flightTextPalette[g_flightColorKeyIndex];
    convert_palette(shade, 256);
    shade[0] = shade[s];
    shade[s] = 0;
    return upload(entry, width, height, g_renderTextureColorKeyScratch, 1);
}

void ModelTexture_BuildPalettedShadeTable(uint8_t* destination, const uint8_t* rgb24, int32_t width, int32_t height)
{
    if (!destination || !rgb24 || width <= 0 || height <= 0) return;
    const int32_t n = width * height;
    uint8_t local[256 * 3] = {};
    int32_t count = 1;
    for (int32_t c = 0; c < 3; ++c) local[c] = (uint8_t)(rgb24[c] >> 3);
    destination[0] = 0;
    for (int32_t i = 1; i < n; ++i) {
        const uint8_t colour[3] = {(uint8_t)(rgb24[i * 3] >> 3), (uint8_t)(rgb24[i * 3 + 1] >> 3),
                                   (uint8_t)(rgb24[i * 3 + 2] >> 3)};
        // The local palette grows in order of first appearance. A colour without an exact match
        // gets a new entry until there are 256; after that the nearest existing one stands in.
        const uint16_t nearest = rtsvga2_findNearestColor(colour, local, 0, (uint16_t)count);
        const bool exact = memcmp(local + nearest * 3, colour, 3) == 0;
        if (exact || count >= 256) {
            destination[i] = (uint8_t)nearest;
        } else {
            memcpy(local + count * 3, colour, 3);
            destination[i] = (uint8_t)count++;
        }
    }
    uint8_t* indices = destination + n;
    uint8_t* colours = destination + n + VEK98_SHADE_ENTRIES;
    for (int32_t shade = 0; shade < 16; ++shade) {
        for (int32_t j = 0; j < 256; ++j) {
            int32_t c[3];
            for (int32_t k = 0; k < 3; ++k) {
                const int32_t v = local[j * 3 + k];
                // Shades 0 to 7 scale towards half brightness, 8 leaves the colour as it is, and 9
                // to 15 move it towards 31. A component of 20 becomes 10 in shade 0, 20 in shade 8
                // and 7584 >> 8 = 29 in shade 15.
                c[k] = shade < 8 ? (v * (16 * shade + 128)) >> 8 : (v * 256 + (31 - v) * (shade - 8) * 32) >> 8;
            }
            const uint16_t packed = (uint16_t)(c[0] << 11 | c[1] << 6 | c[2]);
            const size_t at = (size_t)shade * 256 + (size_t)j;
            // Written byte by byte, low byte first, since an odd pixel count puts the colours at
            // an odd offset.
            colours[at * 2] = (uint8_t)packed;
            colours[at * 2 + 1] = (uint8_t)(packed >> 8);
            const uint8_t key[3] = {(uint8_t)(c[0] * 2), (uint8_t)(c[1] * 2), (uint8_t)(c[2] * 2)};
            indices[at] = (uint8_t)rtsvga2_findNearestColor(key, rtsvga2_vgapalette, 64, 256);
        }
    }
}
