// Paint replay: the classic library's rectangle, line and bevel primitives redrawn as
// solid fills placed on the pixel edges of the pillarboxed content rectangle. Every
// edge is mapped on its own, so neighbouring rectangles share their output edge and a
// one-unit line covers the pixels between its two mapped edges. Main thread only.
#pragma once

#include <cstdint>

struct NimbraDrawList;
struct VekScene2dCanvas;
struct VekSnapshotPaintCmd;

// Paint kinds.
enum : uint8_t {
    VEK_SCENE2D_PAINT_FILL = 0,
    VEK_SCENE2D_PAINT_FRAME = 1,
    VEK_SCENE2D_PAINT_HLINE = 2,
    VEK_SCENE2D_PAINT_VLINE = 3,
    VEK_SCENE2D_PAINT_PIXEL = 4,
    VEK_SCENE2D_PAINT_FILLED_BEVEL = 5,
    VEK_SCENE2D_PAINT_BEVEL = 6,
    VEK_SCENE2D_PAINT_FILLED_DOUBLE_BEVEL = 7,
    VEK_SCENE2D_PAINT_DOUBLE_BEVEL = 8,
    VEK_SCENE2D_PAINT_XOR = 9,  // draws nothing
    VEK_SCENE2D_PAINT_SHADE = 10,
};

// Begins a canvas on the list at the output size with the source space and replays
// the commands; nothing without commands, a palette (256 entries 0x..RRGGBB) or a
// positive size.
void VekScene2dPaint_RecordInSource(NimbraDrawList* list, int32_t output_width, int32_t output_height,
                                    int32_t source_width, int32_t source_height, uint8_t pixel_aspect,
                                    const VekSnapshotPaintCmd* commands, int32_t count, const uint32_t* palette);
// The replay into a canvas. A command is drawn inside its raster clip: one whose clip
// is empty draws nothing. A clip edge that cannot be mapped ends the replay; a
// rectangle whose edge cannot be mapped, or whose mapped size is empty, is skipped.
void VekScene2dPaintCommands_Record(VekScene2dCanvas* canvas, const VekSnapshotPaintCmd* commands, int32_t count,
                                    const uint32_t* palette);
