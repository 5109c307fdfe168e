// The palette of the snapshot being built, captured from the classic framebuffer once
// per tick by the runtime. Main thread only.
#pragma once

// Fills the palette from the classic framebuffer's (each 6-bit value v widened to
// v << 2 | v >> 4, alpha 255); nothing without a framebuffer.
void VekPaletteSnapshot_Capture(void);
