// The emulated DirectSound device the VEK98 game code plays its sound through: the
// device and its buffers are records whose first field is a table of the methods
// DirectSound documents, called as `buffer->lpVtbl->Lock(buffer, ...)`.
#pragma once

#include <cstdint>

typedef int32_t HRESULT;

enum : int32_t {
    DS_OK = 0,
    DSERR_GENERIC = (int32_t)0x80004005,
    DSERR_INVALIDPARAM = (int32_t)0x80070057,
    DSERR_OUTOFMEMORY = (int32_t)0x8007000E,
};

enum : uint32_t {
    DSBCAPS_PRIMARYBUFFER = 0x01,
    DSBCAPS_STATIC = 0x02,
    DSBCAPS_LOCSOFTWARE = 0x08,
    DSBCAPS_CTRLFREQUENCY = 0x20,
    DSBCAPS_CTRLPAN = 0x40,
    DSBCAPS_CTRLVOLUME = 0x80,
    DSBPLAY_LOOPING = 0x01,
    DSSCL_PRIORITY = 2,
    DSBVOLUME_MIN = (uint32_t)-10000,
    WAVE_FORMAT_PCM = 1,
    // The description's dwSize: the first (DirectX 5) form of the record.
    DSBUFFERDESC_SIZE = 20,
};

#pragma pack(push, 1)
struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "the wave format is 18 bytes");

struct DSBUFFERDESC {
    uint32_t dwSize;  // DSBUFFERDESC_SIZE
    uint32_t dwFlags;
    uint32_t dwBufferBytes;
    uint32_t dwReserved;
    const WAVEFORMATEX* lpwfxFormat;
};

struct IDirectSoundBuffer;
struct IDirectSoundBufferVtbl {
    uint32_t (*Release)(IDirectSoundBuffer* self);
    HRESULT (*GetCurrentPosition)(IDirectSoundBuffer* self, uint32_t* play, uint32_t* write);
    HRESULT (*Lock)(IDirectSoundBuffer* self, uint32_t offset, uint32_t bytes, void** region1, uint32_t* length1,
                    void** region2, uint32_t* length2, uint32_t flags);
    HRESULT (*Unlock)(IDirectSoundBuffer* self, void* region1, uint32_t length1, void* region2, uint32_t length2);
    HRESULT (*Play)(IDirectSoundBuffer* self, uint32_t reserved, uint32_t priority, uint32_t flags);
    HRESULT (*SetCurrentPosition)(IDirectSoundBuffer* self, uint32_t position);
    HRESULT (*SetVolume)(IDirectSoundBuffer* self, int32_t volume);  // hundredths of a dB, -10000..0
    HRESULT (*SetPan)(IDirectSoundBuffer* self, int32_t pan);
    HRESULT (*Stop)(IDirectSoundBuffer* self);
};
struct IDirectSoundBuffer {
    const IDirectSoundBufferVtbl* lpVtbl;
};

struct IDirectSound;
struct IDirectSoundVtbl {
    uint32_t (*Release)(IDirectSound* self);
    HRESULT (*CreateSoundBuffer)(IDirectSound* self, const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                                 void* outer);
};
struct IDirectSound {
    const IDirectSoundVtbl* lpVtbl;
};

// Created by VekDirectSound_Init, released by VekDirectSound_Shutdown; null before.
extern IDirectSound* direct_sound;
extern IDirectSoundBuffer* primary_buffer;

// Creates the device (priority level) and its primary buffer once for the window
// handle value and publishes them as `direct_sound` and `primary_buffer`; a second
// call while created succeeds and changes nothing.
bool VekDirectSound_Init(uintptr_t window_handle);
// Releases the primary buffer and the device and clears both pointers.
void VekDirectSound_Shutdown(void);
bool VekDirectSound_Created(void);
// Test seam: the next VekDirectSound_Init fails.
void VekDirectSound_FailNextInit(void);
