#include "ozmel/frontend_wave_stream.h"

// No wave music is streamed until the frontend's music tracks are built.
void FrontendWaveStream_Update(void) {}

void FrontendWaveStream_Shutdown(void) {}
