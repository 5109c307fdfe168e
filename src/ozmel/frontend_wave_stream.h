// The frontend's streamed wave music (VEK98 music tracks).
#pragma once

// Refills the streaming buffer from its file stream and tracks the play position.
void FrontendWaveStream_Update(void);
// Stops and releases the wave music.
void FrontendWaveStream_Shutdown(void);
