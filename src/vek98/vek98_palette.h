// The VEK98 palette services of the flight: the RGB565-to-palette inverse table, the
// software shade-table cache and the renderer switches the species loader reads.
#pragma once

#include <cstdint>

// 65536 bytes from RGB565 colours to palette indices, or null.
extern uint8_t* g_inversePaletteTable;
// Non-zero: the hardware 3D renderer draws the flight.
extern int32_t g_useHardware3D;
// Set while the species load.
extern int32_t g_hardwarePixelFormatAvailable;
// The palette index drawn as transparent in the flight picture.
extern uint8_t g_flightColorKeyIndex;
// Where the render-texture cache looks next; -1 after a reset (the Direct3D bring-up
// resets it). Until the render textures are built nothing else reads it.
extern int32_t g_renderTextureCacheCursor;

// Fills, for every RGB565 colour, the nearest palette index in [first, end) of the
// classic renderer's palette.
void Color_BuildRgb565ToPaletteIndexTable(uint8_t* table, int32_t first, int32_t end);
// Forgets all cached software shade tables.
void RenderTexture_ResetSoftwareShadeTableCache(void);
// Times the cache was reset (for the callers' tests).
int32_t RenderTexture_SoftwareShadeTableResets(void);
