/*
 * Replaces DirectSound with hand-filled method tables, so sound code calling through lpVtbl lands
 * in plain functions that change a memory buffer and record calls as text. Constructing a
 * FakeDirectSound publishes its head as direct_sound and makes it the target of create, which
 * builds a FakeDsBuffer, keeps it in buffers and hands out its head. The buffer functions cast
 * that head back to the whole object. Buffers live until the device is destroyed, so tests can
 * still inspect them after Release.
 */
#include "game/sound/support/fake_direct_sound.h"

#include "game/sound/directsound.h"

#include <string>

namespace {

// The cast holds only while head is the first member of FakeDsBuffer, so that both share one
// address.
FakeDsBuffer* fake(IDirectSoundBuffer* self)
{
    return reinterpret_cast<FakeDsBuffer*>(self);
}

uint32_t release(IDirectSoundBuffer* self)
{
    // Only marks the buffer: the device's destructor deletes it, and deleting it here as well
    // would free it twice.
    fake(self)->released = true;
    fake(self)->calls.push_back("Release");
    return 0;
}

HRESULT position(IDirectSoundBuffer* self, uint32_t* play, uint32_t* write)
{
    if (play != nullptr) *play = fake(self)->play;
    if (write != nullptr) *write = fake(self)->play;
    return DS_OK;
}

HRESULT lock(IDirectSoundBuffer* self, uint32_t offset, uint32_t bytes, void** r1, uint32_t* n1, void** r2,
             uint32_t* n2, uint32_t)
{
    FakeDsBuffer* b = fake(self);
    b->calls.push_back("Lock " + std::to_string(offset) + " " + std::to_string(bytes));
    uint32_t size = (uint32_t)b->bytes.size();
    // The call is logged before this check, so a refused lock still shows in calls. An empty
    // buffer refuses every offset.
    if (b->fail_lock || offset >= size || bytes > size) return DSERR_INVALIDPARAM;
    // With 100 bytes, a lock of 50 at offset 80 gives 20 bytes, then 30 from (80 + 20) % 100 = 0.
    // With split_at 8, a lock of 50 at offset 0 gives 8 bytes, then 42 from offset 8.
    uint32_t first = size - offset < bytes ? size - offset : bytes;
    if (b->split_at != 0 && first > b->split_at) first = b->split_at;
    *r1 = b->bytes.data() + offset;
    *n1 = first;
    uint32_t rest = bytes - first;
    *r2 = rest > 0 ? b->bytes.data() + (offset + first) % size : nullptr;
    *n2 = rest;
    return DS_OK;
}

HRESULT unlock(IDirectSoundBuffer* self, void*, uint32_t, void*, uint32_t)
{
    fake(self)->calls.push_back("Unlock");
    return DS_OK;
}

HRESULT play(IDirectSoundBuffer* self, uint32_t, uint32_t, uint32_t flags)
{
    fake(self)->playing = true;
    fake(self)->play_flags = flags;
    fake(self)->calls.push_back("Play " + std::to_string(flags));
    return DS_OK;
}

HRESULT set_position(IDirectSoundBuffer* self, uint32_t p)
{
    fake(self)->play = p;
    fake(self)->calls.push_back("SetCurrentPosition " + std::to_string(p));
    return DS_OK;
}

HRESULT set_volume(IDirectSoundBuffer* self, int32_t v)
{
    fake(self)->volume = v;
    fake(self)->calls.push_back("SetVolume " + std::to_string(v));
    return DS_OK;
}

HRESULT set_pan(IDirectSoundBuffer* self, int32_t p)
{
    fake(self)->calls.push_back("SetPan " + std::to_string(p));
    return DS_OK;
}

HRESULT stop(IDirectSoundBuffer* self)
{
    fake(self)->playing = false;
    fake(self)->calls.push_back("Stop");
    return DS_OK;
}

// The slots the sound code calls; the others stay empty.
constexpr IDirectSoundBufferVtbl buffer_table(void)
{
    IDirectSoundBufferVtbl t{};
    t.Release = release;
    t.GetCurrentPosition = position;
    t.Lock = lock;
    t.Play = play;
    t.SetCurrentPosition = set_position;
    t.SetVolume = set_volume;
    t.SetPan = set_pan;
    t.Stop = stop;
    t.Unlock = unlock;
    return t;
}
constexpr IDirectSoundBufferVtbl kBuffer = buffer_table();

// create works on this device and ignores its own device argument, so the last one constructed
// gets the new buffers.
FakeDirectSound* s_current;

uint32_t device_release(IDirectSound*)
{
    return 0;
}

HRESULT create(IDirectSound*, const DSBUFFERDESC* desc, IDirectSoundBuffer** out, void*)
{
    *out = nullptr;
    if (s_current->fail_create || desc->dwSize != DSBUFFERDESC_SIZE || desc->dwBufferBytes == 0) {
        return DSERR_INVALIDPARAM;
    }
    auto* b = new FakeDsBuffer{};
    b->head.lpVtbl = &kBuffer;
    b->desc = *desc;
    // The caller's format need not outlive the call, so it is copied and desc is pointed at the
    // copy.
    b->format = *desc->lpwfxFormat;
    b->desc.lpwfxFormat = &b->format;
    // The non-zero fill lets a test tell untouched bytes from zeros that were written.
    b->bytes.assign(desc->dwBufferBytes, 0xEE);
    s_current->buffers.push_back(b);
    *out = &b->head;
    return DS_OK;
}

constexpr IDirectSoundVtbl device_table(void)
{
    IDirectSoundVtbl t{};
    t.Release = device_release;
    t.CreateSoundBuffer = create;
    return t;
}
constexpr IDirectSoundVtbl kDevice = device_table();

} // namespace

FakeDirectSound::FakeDirectSound()
{
    head.lpVtbl = &kDevice;
    s_current = this;
    direct_sound = &head;
}

FakeDirectSound::~FakeDirectSound()
{
    // If another device has been installed since, its pointer stays in place.
    if (direct_sound == &head) direct_sound = nullptr;
    s_current = nullptr;
    for (FakeDsBuffer* b : buffers) delete b;
}

FakeDsBuffer* FakeDirectSound::of(IDirectSoundBuffer* buffer)
{
    return fake(buffer);
}
