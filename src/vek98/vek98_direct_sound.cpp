/*
 * Starts and stops the sound device and its primary buffer as a pair: a start publishes both in
 * shared globals or leaves neither. The buffer is released before the device that made it, and
 * starting again with a device present keeps the existing pair.
 */
#include "vek98/vek98_direct_sound.h"

#include "game/sound/directsound.h"

namespace {
bool s_fail_next;
} // namespace

bool VekDirectSound_Init(uintptr_t window_handle)
{
    // An armed failure is used up here, ahead of the existing-device test, so it also fails a
    // repeated start.
    if (s_fail_next) {
        s_fail_next = false;
        return false;
    }
    if (direct_sound != nullptr) return true;
    IDirectSound* device = nullptr;
    if (DirectSoundCreate(nullptr, &device, nullptr) != DS_OK || device == nullptr) return false;
    direct_sound = device;
    const DSBUFFERDESC desc = {DSBUFFERDESC_SIZE, DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
    if (device->lpVtbl->SetCooperativeLevel(device, window_handle, DSSCL_PRIORITY) != DS_OK ||
        device->lpVtbl->CreateSoundBuffer(device, &desc, &primary_buffer, nullptr) != DS_OK) {
        DirectSound_ReleaseBuffer(&primary_buffer);
        device->lpVtbl->Release(device);
        direct_sound = nullptr;
        return false;
    }
    return true;
}

void VekDirectSound_Shutdown(void)
{
    DirectSound_ReleaseBuffer(&primary_buffer);
    if (direct_sound != nullptr) direct_sound->lpVtbl->Release(direct_sound);
    direct_sound = nullptr;
}

bool VekDirectSound_Created(void)
{
    return direct_sound != nullptr;
}

void VekDirectSound_FailNextInit(void)
{
    s_fail_next = true;
}
