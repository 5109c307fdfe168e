// The frontend's streamed wave music (VEK98 music tracks).
#pragma once

#include <cstdint>

// Refills the streaming buffer from its file stream and tracks the play position.
void FrontendWaveStream_Update(void);
// Starts a wave music file of the frontend data (looping when loop is non-zero);
// false when it cannot be played. No track is streamed yet: always false.
bool FrontendWaveStream_PlayWaveFile(const char* file, int32_t loop);
// Stops and releases the wave music.
void FrontendWaveStream_Shutdown(void);
// Pauses and resumes the wave music where it is.
void FrontendWaveStream_Pause(void);
void FrontendWaveStream_Resume(void);
