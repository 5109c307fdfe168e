/*
 * Implements a sound device and its buffers as plain memory behind method tables. Init asks the
 * device's own CreateSoundBuffer for the primary buffer and publishes both pointers; other buffers
 * come from the same method and share one method table. There is no reference count: the first
 * Release frees a buffer, while the device is a static record that Release leaves alone. Shutdown
 * releases only the primary buffer, so whoever created another buffer must release it.
 */
#include "vek98/dx/vek98_direct_sound.h"

#include <cstdlib>
#include <cstring>
#include <new>

IDirectSound* direct_sound;
IDirectSoundBuffer* primary_buffer;

// Until the emulation mixes into the platform's audio stream, a buffer is memory that
// answers the methods: Lock hands out one region, or two when the range wraps, and
// the play position stays where it was set.
namespace {

struct EmuBuffer {
    // Must stay the first field: callers hold a pointer to it, and emu() casts that pointer back
    // to the whole record.
    IDirectSoundBuffer head;
    uint8_t* bytes;
    uint32_t size;
    uint32_t position;
    int32_t volume;
    int32_t pan;
    bool playing;
};

EmuBuffer* emu(IDirectSoundBuffer* self)
{
    return reinterpret_cast<EmuBuffer*>(self);
}

uint32_t buffer_release(IDirectSoundBuffer* self)
{
    EmuBuffer* b = emu(self);
    std::free(b->bytes);
    delete b;
    return 0;
}

HRESULT buffer_position(IDirectSoundBuffer* self, uint32_t* play, uint32_t* write)
{
    if (play != nullptr) *play = emu(self)->position;
    if (write != nullptr) *write = emu(self)->position;
    return DS_OK;
}

HRESULT buffer_lock(IDirectSoundBuffer* self, uint32_t offset, uint32_t bytes, void** region1, uint32_t* length1,
                    void** region2, uint32_t* length2, uint32_t)
{
    EmuBuffer* b = emu(self);
    // A primary buffer has size 0, so every offset is out of range and locking it fails.
    if (region1 == nullptr || length1 == nullptr || offset >= b->size || bytes > b->size) {
        return DSERR_INVALIDPARAM;
    }
    // The bytes up to the buffer's end form the first region and the rest wraps to its start. With
    // size 1000, offset 900 and 300 bytes, the first region has 100 bytes and the second 200.
    // Since offset is below size here, the subtraction cannot underflow.
    uint32_t first = b->size - offset < bytes ? b->size - offset : bytes;
    *region1 = b->bytes + offset;
    *length1 = first;
    if (region2 != nullptr) *region2 = first < bytes ? b->bytes : nullptr;
    if (length2 != nullptr) *length2 = bytes - first;
    return DS_OK;
}

HRESULT buffer_unlock(IDirectSoundBuffer*, void*, uint32_t, void*, uint32_t)
{
    // Lock hands out pointers into the buffer's own memory, so there is nothing to copy back.
    return DS_OK;
}

HRESULT buffer_play(IDirectSoundBuffer* self, uint32_t, uint32_t, uint32_t)
{
    emu(self)->playing = true;
    return DS_OK;
}

HRESULT buffer_set_position(IDirectSoundBuffer* self, uint32_t position)
{
    EmuBuffer* b = emu(self);
    // The size test lets a primary buffer, which has no bytes, accept a position.
    if (position >= b->size && b->size > 0) return DSERR_INVALIDPARAM;
    b->position = position;
    return DS_OK;
}

HRESULT buffer_set_volume(IDirectSoundBuffer* self, int32_t volume)
{
    if (volume < -10000 || volume > 0) return DSERR_INVALIDPARAM;
    emu(self)->volume = volume;
    return DS_OK;
}

HRESULT buffer_set_pan(IDirectSoundBuffer* self, int32_t pan)
{
    if (pan < -10000 || pan > 10000) return DSERR_INVALIDPARAM;
    emu(self)->pan = pan;
    return DS_OK;
}

HRESULT buffer_stop(IDirectSoundBuffer* self)
{
    emu(self)->playing = false;
    return DS_OK;
}

const IDirectSoundBufferVtbl kBufferMethods = {buffer_release, buffer_position,     buffer_lock,
                                               buffer_unlock,  buffer_play,         buffer_set_position,
                                               buffer_set_volume, buffer_set_pan,   buffer_stop};

uint32_t device_release(IDirectSound*)
{
    return 0;
}

HRESULT device_create_buffer(IDirectSound*, const DSBUFFERDESC* desc, IDirectSoundBuffer** out, void* outer)
{
    if (out == nullptr) return DSERR_INVALIDPARAM;
    *out = nullptr;
    // The output is already null here, so every later failure leaves the caller with a null
    // buffer.
    if (desc == nullptr || desc->dwSize != DSBUFFERDESC_SIZE || outer != nullptr) return DSERR_INVALIDPARAM;
    bool primary = (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0;
    // A primary buffer must come without size and format; any other buffer needs both.
    if (primary ? desc->dwBufferBytes != 0 || desc->lpwfxFormat != nullptr
                : desc->dwBufferBytes == 0 || desc->lpwfxFormat == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    // The braces zero the record: stopped, position 0, volume 0 (no attenuation), pan 0 (centre),
    // and null bytes, which free() accepts when a primary buffer is released.
    auto* b = new (std::nothrow) EmuBuffer{};
    if (b == nullptr) return DSERR_OUTOFMEMORY;
    b->head.lpVtbl = &kBufferMethods;
    b->size = desc->dwBufferBytes;
    if (b->size > 0) {
        b->bytes = static_cast<uint8_t*>(std::calloc(b->size, 1));
        if (b->bytes == nullptr) {
            delete b;
            return DSERR_OUTOFMEMORY;
        }
    }
    *out = &b->head;
    return DS_OK;
}

const IDirectSoundVtbl kDeviceMethods = {device_release, device_create_buffer};
IDirectSound s_device = {&kDeviceMethods};

bool s_created;
bool s_fail_next;

} // namespace

bool VekDirectSound_Init(uintptr_t window_handle)
{
    (void)window_handle;
    // Tested before the created check, so a requested failure is reported even while the device
    // exists, and it applies to one call only.
    if (s_fail_next) {
        s_fail_next = false;
        return false;
    }
    if (s_created) return true;
    DSBUFFERDESC desc = {DSBUFFERDESC_SIZE, DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
    IDirectSoundBuffer* primary = nullptr;
    if (s_device.lpVtbl->CreateSoundBuffer(&s_device, &desc, &primary, nullptr) != DS_OK) return false;
    direct_sound = &s_device;
    primary_buffer = primary;
    s_created = true;
    return true;
}

void VekDirectSound_Shutdown(void)
{
    if (!s_created) return;
    // The buffer goes before the device that created it.
    if (primary_buffer != nullptr) primary_buffer->lpVtbl->Release(primary_buffer);
    primary_buffer = nullptr;
    if (direct_sound != nullptr) direct_sound->lpVtbl->Release(direct_sound);
    direct_sound = nullptr;
    s_created = false;
}

bool VekDirectSound_Created(void) { return s_created; }

void VekDirectSound_FailNextInit(void) { s_fail_next = true; }
