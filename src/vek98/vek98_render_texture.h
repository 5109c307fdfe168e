// The colour data the VEK98 flight renderer's two paths share, and their caches: the
// flight palette in RGB 5-6-5 with the clear (colour-key) index, the software shade
// tables (4096 flight-palette indices per model palette) and the hardware shade tables
// (4096 processed 5-6-5 colours with the glow row), each in a 1024-slot cache keyed by
// the source table's address, and the 1024 Direct3D render textures keyed by the
// address of their pixels: run-length sprite bitmaps, opaque 8-bit images and
// colour-keyed glow overlays. Main thread only.
//
// A shade table (source) is 16 rows of 256 RGB 5-6-5 colours; row 8 holds the base
// colours, rows 0-7 darker and 9-15 brighter shades. In a hardware copy row 0 is the
// glow row, entry 256 holds the first dark column (0xFFFF none) and entry 2304 the
// dark count (0 when 256).
#pragma once

#include <cstddef>
#include <cstdint>

struct Std3DTextureNode;

enum : int32_t {
    VEK98_SHADE_ENTRIES = 4096,
    VEK98_RENDER_TEXTURES = 1024,
    VEK98_SHADE_FIRST_DARK = 256,
    VEK98_SHADE_DARK_COUNT = 2304,
};

extern uint64_t g_renderTextureCacheKeys[VEK98_RENDER_TEXTURES];
extern Std3DTextureNode g_renderTextureCache[VEK98_RENDER_TEXTURES];

// Rebuilds g_flightTextPalette (5-6-5) from rtsvga2_vgapalette and picks
// g_flightColorKeyIndex: the first entry nearest (0, 0, 2).
void Vek98RenderTexture_SyncFlightPalette(void);

// The 4096 flight-palette indices of a shade table (through g_inversePaletteTable;
// index 0 while there is none), cached by address. Null for a null table.
const uint8_t* RenderTexture_GetSoftwareShadeTable(const uint16_t* shade_table);
// The processed copy of a shade table, cached by address. Null for a null table.
const uint16_t* RenderTexture_GetHardwareShadeTables(const uint16_t* shade_table);
// Processes a copy of a shade table in place (glow row, brightness, the two counts).
void RenderTexture_BuildHardwareShadeTables(uint16_t copy[VEK98_SHADE_ENTRIES]);
void Vek98RenderTexture_ResetSoftwareShadeTableCache(void);
// Flushes the device textures (hardware renderer with a device) and forgets every
// render texture and both shade-table caches.
void RenderTexture_ReleaseMissionCaches(void);

// The cache entry of a key; with every entry loaded, the entry at the key's home slot
// gives up its texture and takes the key.
Std3DTextureNode* RenderTexture_FindOrAllocateCacheEntry(uint64_t key);

// Decodes a run-length sprite bitmap of `size` bytes into width x height pixels (one
// byte each, width per row). `code_bits` (0..8) splits a packed code into colour
// offset and run. false for a truncated bitmap or a size past 65536 pixels;
// `used_colours` receives the highest colour written plus 1 (1 without rows).
bool RenderTexture_DecodeBitmap(uint8_t* out, int32_t width, int32_t height, const uint8_t* bitmap, size_t size,
                                int32_t code_bits, int32_t* used_colours);
// A texture for the bitmap (decoded as above; entry 0 of the 256-entry palette becomes
// the clear colour), or null.
Std3DTextureNode* RenderTexture_GetOrCreateBitmap(int32_t width, int32_t height, uint16_t* palette,
                                                  const uint8_t* bitmap, size_t size, int32_t code_bits);
// A texture for an 8-bit image through a 256-colour 5-6-5 palette, or null.
Std3DTextureNode* RenderTexture_GetOrCreateOpaque(int32_t width, int32_t height, const uint16_t* palette,
                                                  const uint8_t* pixels);
// The glow overlay of an image through a hardware shade table (keyed by the pixel
// address + 1): only glowing texels, the rest transparent; null when none glows.
Std3DTextureNode* RenderTexture_GetOrCreateColorKey(int32_t width, int32_t height, uint16_t* shade_table,
                                                    const uint8_t* pixels);

// Writes the indexed texture block of a width x height RGB image: n local palette
// indices, 4096 flight-palette indices (16 shades x 256 colours), 8192 bytes of 5-6-5
// colours (5-bit green in the upper five bits of its field). Destination size:
// n + 4096 + 8192 bytes.
void ModelTexture_BuildPalettedShadeTable(uint8_t* destination, const uint8_t* rgb24, int32_t width, int32_t height);
