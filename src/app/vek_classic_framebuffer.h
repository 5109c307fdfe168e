// The classic framebuffer: a view of the classic 8-bit picture with its palette,
// whichever module draws it (the frontend's active video target or the classic
// library's video buffer); the palette the library sets through its host; and the
// capture of the presented 320x200 VEK98 frontend frame. Main thread only.
#pragma once

#include "game/vek_game_shell.h"

#include <cstdint>

enum { VEK_CLASSIC_PALETTE_ENTRIES = 256 };

// A view handed out by the framebuffer; valid until the picture or palette changes.
struct VekClassicFrame {
    const uint8_t* pixels;
    int32_t width;
    int32_t height;
    int32_t pitch;
    uint32_t generation;
    const uint8_t* palette;  // 256 RGB triples of 6-bit values
};

// In the frontend with an active video target, that target (with its presentation
// generation); otherwise the classic library's video buffer (generation 0). False when
// there is no picture.
bool VekClassicFramebuffer_Current(VekClassicFrame* out);
// Takes (reads and clears) the picture's dirty flag.
bool VekClassicFramebuffer_TakeDirty(void);
// Copies min(count, 256 - first) triples from entry `first` (a negative first counts
// as 0); nothing for no entries, a count of 0 or less or a first entry of 256 or more.
// While the DirectX 5 display is in use the whole palette is passed on to it.
void VekClassicFramebuffer_SetPalette(const uint8_t* entries, int32_t first, int32_t count);
// The framebuffer's slot of the game's shell calls (game/vek_game_shell.h):
// VekGameShell_SetPalette is VekClassicFramebuffer_SetPalette.
void VekClassicFramebuffer_FillGameShell(VekGameShell* shell);
// Captures the presented VEK98 frontend frame: the capture is invalidated first;
// outside the frontend nothing more happens (false); with a VEK95 frontend false;
// while the library is not in its VGA compatibility mode nothing is captured (true);
// otherwise a 320x200 target is copied (true) and anything else refused (false).
bool VekClassicFramebuffer_CapturePresentedVga(void);
void VekClassicFramebuffer_InvalidatePresentedVga(void);
// The capture (320x200, pitch 320, its generation, the palette) while it is valid, the
// display is in the frontend and the frontend is VEK98. Out may be null.
bool VekClassicFramebuffer_PresentedVga(VekClassicFrame* out);
