// The flight's per-frame music routines, one for each music source; the music policy
// calls the one of the current source once per flight frame.
#pragma once

// Music source 0 (the music engine).
void vek_updatemusic(void);
// Music source 1 (the VEK98 CD tracks).
void vek_updatemusic_vek98(void);
