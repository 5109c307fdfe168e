#include "vek98/vek98_ddraw.h"

// Until the DirectDraw emulation is built nothing is presented here, so the caller
// captures the classic frame itself.
int ddraw_Present_Ravik_Frame(void) { return 0; }
