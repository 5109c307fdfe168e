#include "ozmel/frontend_wave_stream.h"

// No wave music is streamed until the frontend's music tracks are built.
void FrontendWaveStream_Update(void) {}

bool FrontendWaveStream_PlayWaveFile(const char*, int32_t) { return false; }

void FrontendWaveStream_Shutdown(void) {}
