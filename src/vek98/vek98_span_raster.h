// The software renderer's scene end: every visible face of the scene is filled into
// the flight surface over the spans the span buffer left it, row by row. Each span is
// textured with perspective correction every 16 pixels, shaded with the face's
// Gouraud shade plus a light term sampled on a 16 x 16 pixel grid, and dithered
// between the 16 levels of the texture's shade table. The surface is 8 bits per pixel
// (palette indices) or 16 (RGB565). Main thread only.
//
// Fixed point: texture coordinates in texels x 256 (unsigned 32-bit); shade in 1/256
// of a level, bits 8-11 the level; a computed shade is 0..0xEFF, dithering may carry
// a pixel into level 15.
#pragma once

#include "vek98/vek98_scene_mesh.h"

#include <cstdint>

// log2 of the power-of-two texture sides 8..256 by side / 16 (32 entries).
extern const int32_t g_sw3dTextureShiftBySizeDiv16[32];

// Fills the faces queued since g_visFaceDrawStartIndex (locks the flight surface
// unless the caller holds it).
void Vek98Raster_DrawVisibleFaces(void);

// The face and row sw3d_DrawTexturedShadeSpan fills, with the texture level and row
// values of Vek98Raster_DrawVisibleFaces (exposed for tests): `line` is the row's first
// view pixel.
struct Vek98RasterFace {
    Vek98VisibleFace* face;
    int32_t row;
    uint8_t* line;
    const uint8_t* texels;
    uint32_t texel_mask;
    int32_t width_shift, height_shift;
    bool exact_shifts;  // the level's sides are 2^width_shift x 2^height_shift
    const uint8_t* shade_table;
    int32_t bytes_per_pixel;
};
// Sets up the face's texture level and shade table (row and line left to the caller).
void Vek98Raster_BeginFace(Vek98RasterFace* r, Vek98VisibleFace* face);
// Fills [x0, x1) of the current row; w0 is the face's 1/z plane value at x0. The shade
// source of the face (source_x, source_shade, shade_slope) gives the Gouraud shade.
void sw3d_DrawTexturedShadeSpan(const Vek98RasterFace* r, int32_t x0, int32_t x1, float w0);

// The first block's start values and steps of the last span filled (u, v in texels
// x 256 scaled by the texture's sides, shade in 1/256 levels).
extern uint32_t g_sw3dSpanUQ8, g_sw3dSpanVQ8;
extern int32_t g_sw3dSpanStepUQ8, g_sw3dSpanStepVQ8, g_sw3dSpanShadeQ8, g_sw3dSpanShadeStepQ8;

// Clears the light caches of the face samples (done at every scene end).
void Vek98Raster_ClearLightCaches(void);
// The extra light at a screen sample point of a face, 0..1; w is the face's 1/z there.
float FlightLight_ComputeSoftwareFaceSampleIntensity(const Vek98VisibleFace* face, int32_t column, int32_t row,
                                                     float w);
