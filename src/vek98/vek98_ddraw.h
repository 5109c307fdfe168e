// The emulated DirectDraw side the classic library presents through on VEK98.
#pragma once

// Copies the classic library's frame into the back buffer and presents it; 0 when
// the library's video flag 2 is clear and nothing was presented.
int ddraw_Present_Ravik_Frame(void);
