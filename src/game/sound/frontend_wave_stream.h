// The VEK98 frontend's wave music: one WAVE file of the VEK98 installation at a time,
// from a static buffer when small, else streamed through a ring refilled once per
// frontend frame; optional looping; nested pause. Under it the file stream over the
// media stream queue of at most two paths. Main thread only.
#pragma once

#include "dx/nimbra_win32_audio.h"

#include <cstdint>

enum {
    VEK_WAVE_STATIC_MAX = 251000,   // files up to this size play from a static buffer
    VEK_WAVE_RING_BYTES = 500000,   // the streaming ring
    VEK_WAVE_AHEAD_BYTES = 250000,  // how far the written data runs ahead of the play position
    VEK_WAVE_STAGING_BYTES = 64000, // most bytes read per refill
    VEK_MEDIA_PATH_MAX = 512,       // a queued path is shorter than this
};

extern IDirectSoundBuffer* g_waveStreamBuffer;
extern uint8_t* g_waveStreamStaging;
extern int32_t g_waveStreamLoop;
extern int32_t g_waveStreamIsStreaming;
extern int32_t g_waveStreamPlaying;
extern int32_t g_waveStreamFilling;
extern int32_t g_waveStreamFillingSaved;
extern int32_t g_waveStreamEnd;
extern int32_t g_waveStreamPauseDepth;
extern uint32_t g_waveStreamWriteCursor;
extern uint32_t g_waveStreamLastPlayCursor;
extern uint32_t g_waveStreamPrevFreeBytes;
extern uint32_t g_waveStreamDataOffset;

// Stops whatever plays and starts the file: 1 when a streamed file started, else 0
// (a file started from a static buffer included). Bad files log a warning and play
// nothing.
int32_t FrontendWaveStream_PlayWaveFile(const char* path, int32_t loop);
// Refills the streaming ring from its file stream and tracks the play position.
void FrontendWaveStream_Update(void);
void FrontendWaveStream_Pause(void);
void FrontendWaveStream_Resume(void);
// Stops and releases the wave music.
void FrontendWaveStream_Shutdown(void);
// Shutdown and every player value back to its start (pause depth, streaming flag).
void FrontendWaveStream_Reset(void);
// The music volume index of the frontend options: level x 8 - 1, 0 when switched off.
int32_t FrontendWaveStream_VolumeIndex(void);

// File stream: only stream 1 exists; any other number gives 0 and does nothing.
int32_t FrontendFileStream_QueueFile(int32_t stream, const char* path);
int32_t FrontendFileStream_PopHead(int32_t stream);
// Opens the first queued path that begins with `path`, dropping those before it.
int32_t FrontendFileStream_StartNamedFile(int32_t stream, const char* path);
// Moves the finished first path to the back and opens the one that followed it.
int32_t FrontendFileStream_RotateToNext(int32_t stream);
// Up to `count` (1..INT32_MAX) bytes of the open file into buffer + offset, opening the
// first queued path when none is open: the number read, 0 at the end or on failure.
int32_t FrontendFileStream_ReadBytes(int32_t stream, void* buffer, int32_t offset, int32_t count);

// Media stream queue: two path slots; the first path's file is the open one.
int32_t VekMediaStream_Queue(const char* path);
void VekMediaStream_PopHead(void);
int32_t VekMediaStream_Count(void);
const char* VekMediaStream_Path(int32_t index);
int32_t VekMediaStream_OpenHead(void);
int32_t VekMediaStream_Read(void* buffer, int32_t count);
