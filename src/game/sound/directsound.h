// The VEK98 sound code's DirectSound pointers and its WAVE functions over DirectSound
// buffers: parse a RIFF/WAVE header, create static buffers from a whole file and the
// streaming ring from a file's first 90 bytes, play, stop, lock, unlock, read the play
// position, release. Main thread only.
#pragma once

#include "dx/nimbra_win32_audio.h"

#include <cstdint>

// Created by VekDirectSound_Init, released by VekDirectSound_Shutdown; null before.
extern IDirectSound* direct_sound;
extern IDirectSoundBuffer* primary_buffer;

// SetVolume values (hundredths of a dB) of the 128 volume indexes: -10000 for 0, else
// 1000 x log2((i + 1) / 128) truncated toward zero.
extern const int32_t g_directSoundVolumeTable[128];

enum {
    VEK_WAVE_STATIC_FLAGS = DSBCAPS_STATIC | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME,  // 0xC2
    VEK_WAVE_STREAM_FLAGS = VEK_WAVE_STATIC_FLAGS | DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRLFREQUENCY,  // 0xEA
    VEK_WAVE_HEADER_PROBE = 90,  // bytes a stream's header is read from
};

// Finds the "fmt " and "data" chunks in the `size` bytes at hand; each out-argument may
// be null. `format` points at the "fmt " body (at least 14 bytes), `data` at the first
// "data" body. 1 when every asked-for item was found, else 0.
int32_t DirectSound_ParseWaveHeader(const uint8_t* bytes, uint32_t size, const uint8_t** format, const uint8_t** data,
                                    uint32_t* data_size);
// The format of a "fmt " body found by the parse: its bytes (at most 18) over a
// zero-filled record, so a short body never lets a reader past it.
WAVEFORMATEX DirectSound_WaveFormat(const uint8_t* format);
// Locks `length` bytes from 0 and copies the source over the two regions; 1, or 0 for
// a null argument, a length of 0 or a failed lock.
int32_t DirectSound_CopyWaveDataToBuffer(IDirectSoundBuffer* buffer, const void* source, uint32_t length);
// A whole WAVE file of the VEK98 installation in a new buffer (flag set: static
// flags, clear: the streaming flags), stored in the slot and returned; null (and a null
// slot) on any failure.
IDirectSoundBuffer* DirectSound_CreateStaticBufferFromWaveFile(IDirectSoundBuffer** slot, const char* path,
                                                               int32_t flag);
IDirectSoundBuffer* DirectSound_LoadWaveFile(IDirectSound* device, const char* path, int32_t flag);
// An empty buffer with the format (the default 8-bit mono 22050 Hz one when null): the
// device's result, -1 without out-argument or device; the out-argument is null on
// failure.
HRESULT DirectSound_CreateWaveBuffer(IDirectSoundBuffer** buffer, uint32_t bytes, const WAVEFORMATEX* format,
                                     int32_t flag);
// The streaming ring from the first 90 bytes of file stream `stream`: the header length
// goes to `header_length`, the sample bytes that came with the 90 (at most the data
// chunk's size) to the start of the ring; their number, or -1 (the slot stays null).
// `data_size` (may be null) receives the data chunk's declared size.
int32_t DirectSound_CreateStreamingWaveBuffer(IDirectSoundBuffer** slot, uint32_t bytes, uint32_t* header_length,
                                              int32_t stream, uint32_t* data_size);
// SetCurrentPosition, SetVolume of the index clamped to 0..127, SetPan(0), Play
// (looping when `loop`); nothing for a null buffer.
void DirectSound_PlayBuffer(IDirectSoundBuffer* buffer, uint32_t position, int32_t loop, int32_t volume_index);
HRESULT DirectSound_StopBuffer(IDirectSoundBuffer* buffer);
// 1 on success, 0 on failure or a null buffer.
int32_t DirectSound_LockBuffer(IDirectSoundBuffer* buffer, uint32_t offset, uint32_t bytes, void** region1,
                               uint32_t* length1, void** region2, uint32_t* length2);
HRESULT DirectSound_UnlockBuffer(IDirectSoundBuffer* buffer, void* region1, uint32_t length1, void* region2,
                                 uint32_t length2);
uint32_t DirectSound_GetPlayCursor(IDirectSoundBuffer* buffer);
// Calls the buffer's Release and clears the pointer; nothing for a null address or an
// empty pointer.
void DirectSound_ReleaseBuffer(IDirectSoundBuffer** slot);
