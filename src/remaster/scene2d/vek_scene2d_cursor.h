// The cursor renderer: the classic library's palette-indexed cursor bitmap as a 32x32
// colour texture (RGBA8 sRGB, index 0 transparent), recorded as one sprite with its
// hot spot on a given point. The presentation draws it into a layer of its own and
// calls it only when the cursor's bitmap, scale or palette changed. Main thread only.
#pragma once

#include <cstdint>

struct NimbraCommandBuffer;
struct NimbraDrawList;
struct NimbraTexture;
struct VekScene2dCanvas;
struct VekSnapshotCursor;

enum : int32_t {
    VEK_SCENE2D_CURSOR_SIZE = 32,
};

struct VekScene2dCursor {
    NimbraTexture* texture;  // 32x32, format 2, sampled
    uint8_t staging[VEK_SCENE2D_CURSOR_SIZE * VEK_SCENE2D_CURSOR_SIZE * 4];  // rows of 128 bytes, RGBA
};

// Null after requesting the fatal renderer errors "cursor renderer allocation" or
// "cursor texture creation".
VekScene2dCursor* VekScene2dCursor_Init(void);
// Null is fine.
void VekScene2dCursor_Shutdown(VekScene2dCursor* cursor);
// The staging image from the bitmap (rows of 32 bytes, at most 32 x 32 used) and
// the palette (256 entries 0x..RRGGBB): index 0 transparent black, any other index
// (R, G, B, 255). Pure; the image is cleared first.
void VekScene2dCursor_Convert(uint8_t image[VEK_SCENE2D_CURSOR_SIZE * VEK_SCENE2D_CURSOR_SIZE * 4],
                              const uint8_t* bitmap, int32_t width, int32_t height, const uint32_t* palette);
// Converts and uploads on the command buffer. True on success and for no bitmap (the
// texture stays as it was); false without cursor, command buffer or palette; false
// after the fatal renderer error "cursor texture upload" for a size not above 0 or a
// failed upload.
bool VekScene2dCursor_Prep(VekScene2dCursor* cursor, NimbraCommandBuffer* cmd, const uint8_t* bitmap, int32_t width,
                           int32_t height, const uint32_t* palette);
// Begins a canvas on the list at the layer size and records the cursor with its hot
// spot at (x, y); nothing for a layer size not above 0.
void VekScene2dCursor_RecordLayer(VekScene2dCursor* cursor, NimbraDrawList* list, int32_t layer_width,
                                  int32_t layer_height, float x, float y, float scale_x, float scale_y,
                                  const VekSnapshotCursor* record);
// The sprite, only for a visible cursor of positive width and height: UV (0, 0,
// width / 32, height / 32); destination at ((int)(x - hot x * scale x + 0.5), (int)(y
// - hot y * scale y + 0.5)), width * scale x by height * scale y; white, blend 1,
// nearest sampling.
void VekScene2dCursor_Record(VekScene2dCanvas* canvas, NimbraTexture* texture, int32_t texture_size,
                             const VekSnapshotCursor* record, float x, float y, float scale_x, float scale_y);
