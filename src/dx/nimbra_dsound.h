// The DirectSound emulation over the platform mixer. Each secondary buffer owns one
// writable platform clip holding its bytes (shared with its duplicates) and each Play
// starts one platform voice on it; volumes, pans and frequencies in DirectSound units
// become a linear gain, a pan in -1..1 and a pitch ratio. Every operation answers
// DS_OK (0) or DS_FAILED (-1).
//
// Threads: the game calls from the main thread; the mixer plays the clips on its own.
// Each sample block (a buffer's bytes, shared by its duplicates) has a recursive
// platform mutex that every buffer operation on it holds; buffer reference counts
// change atomically. The device's count and buffer list and the listener are not
// locked.
//
// Lifetimes: releasing the device stops every voice and frees every sample block and
// clip, but leaves the buffer records the game still holds detached: every call on
// a detached buffer (or on a 3D interface of it) fails, and a buffer record is freed
// by its own last Release. A 3D interface holds no reference on its buffer; once that
// buffer is freed its calls fail too.
#pragma once

#include "dx/nimbra_win32_audio.h"

#include <cstdint>

// The operations tables, in the published slot order (absent slots null).
extern const IDirectSoundVtbl g_ds_device_vtbl;
extern const IDirectSoundBufferVtbl g_ds_buffer_vtbl;
extern const IDirectSound3DBufferVtbl g_ds3d_buffer_vtbl;
extern const IDirectSound3DListenerVtbl g_ds3d_listener_vtbl;

// The one listener every buffer's QueryInterface hands out: each such call resets its
// table, count (1) and the distance, rolloff and Doppler factors (1.0); position,
// orientation and velocity keep their values. Never freed.
struct NimbraDsListener {
    IDirectSound3DListener head;
    int32_t refs;
    float position[3];
    float front[3];
    float top[3];
    float velocity[3];
    float distance_factor;
    float rolloff_factor;
    float doppler_factor;
};
extern NimbraDsListener g_ds3d_listener;

// The conversions Play and the setters apply.
// Hundredths of a decibel to a linear gain: 0 at or below -10000, 1 at or above 0.
float NimbraDsound_Gain(int32_t volume);
// Pan in hundredths of a decibel to -1..1 (left..right).
float NimbraDsound_Pan(int32_t pan);
// Frequency over the sample rate; 1 for a frequency of 0 or no rate.
float NimbraDsound_Pitch(uint32_t frequency, uint32_t sample_rate);
