// The classic layer: turns a classic 8-bit frame into a presented pixel layer over
// the layout's classic rectangle, with its 6-bit palette widened to RGBA. The
// content generation handed to the presentation rises only when the palette or the
// picture changed, so unchanged frames are not uploaded again. It also tells the
// input bridge the classic picture's size and the DirectX 5 emulation whether the
// classic flight picture is suppressed. Main thread only; lives for the frame loop.
#pragma once

#include <cstdint>

struct VekClassicFrame;

// Both clear the state; shut-down first lifts a suppression it had set.
void VekClassicLayer_Init(void);
void VekClassicLayer_Shutdown(void);
// A change is passed on to the DirectX 5 emulation and remembered.
void VekClassicLayer_SetSuppressed(bool suppressed);
bool VekClassicLayer_Suppressed(void);
// Tells the input bridge the current classic framebuffer's size when it is positive
// and differs from the size told last.
void VekClassicLayer_SyncInputExtent(void);
// Submits the frame as an opaque indexed layer over the classic rectangle. False
// (nothing submitted) with a fatal error pending, without a frame, its pixels, a
// positive size or a layout. A refused submission requests the fatal renderer error
// "classic framebuffer layer submission".
bool VekClassicLayer_Submit(const VekClassicFrame* frame);

// What the last submission used (tests, diagnostics): the content generation and
// the RGBA palette (256 x R, G, B, A; null before the first submission).
uint32_t VekClassicLayer_ContentGeneration(void);
const uint8_t* VekClassicLayer_Palette(void);
