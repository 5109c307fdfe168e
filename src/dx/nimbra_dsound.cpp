/*
 * Turns DirectSound calls, which arrive through the operations tables at the end, into clips and
 * voices of the platform mixer reached through ops(). DirectSoundCreate makes a device and the
 * device makes buffers; Lock hands out bytes of a sample block, Unlock writes them to the block's
 * clip, and Play starts a voice on that clip from the buffer's stored settings. Volume, pan and
 * frequency are stored first and then passed to a running voice, so a later Play uses them too.
 * Listener position, orientation and velocity wait for CommitDeferredSettings, while the distance
 * and Doppler factors go to the mixer at once.
 */
#include "dx/nimbra_dsound.h"

#include "platform/nimbra_thread.h"
#include "dx/nimbra_dx_audio.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

struct DsBuffer;

// A buffer's bytes and clip, shared by the buffer and its duplicates.
struct DsSampleBlock {
    // Guards the block and the play state of each buffer that uses it. It has to be recursive,
    // since Lock calls current_position while holding it.
    NimbraMutex* mutex;
    int32_t refs;  // one per buffer using it; changed under the mutex
    // What the mixer plays. Bytes changed through Lock reach it only when Unlock writes them; 0
    // means no clip was made.
    NimbraAudioHandle clip;
    // One lock at a time for the whole block: while a buffer holds it, Lock fails for its
    // duplicates as well.
    DsBuffer* lock_owner;  // null when unlocked
    // The range Lock gave out, kept so that Unlock can check the pointers and lengths it gets
    // back.
    uint32_t lock_offset;
    uint32_t lock_first;
    uint32_t lock_second;
    uint8_t* bytes;  // right behind this header, in the same allocation
};

struct Ds3dBuffer;

struct DsDevice {
    // Has to stay the first field: device_of casts the interface pointer straight to the record.
    // The same holds for the head of the two buffer records below.
    IDirectSound head;
    int32_t refs;
    DsBuffer* buffers;  // newest first
};

struct DsBuffer {
    IDirectSoundBuffer head;
    int32_t refs;  // atomic
    DsDevice* device;
    DsBuffer* prev;
    DsBuffer* next;
    uint32_t sample_rate;
    uint16_t channels;
    uint32_t bits;
    uint32_t buffer_bytes;
    uint32_t flags;
    int32_t primary;
    DsSampleBlock* block;  // null for a primary or a detached buffer
    // Kept in DirectSound units as given. The zero from calloc already means full gain, and a zero
    // pan means centre.
    int32_t volume;
    int32_t pan;
    // 0 until SetFrequency is called, which stands for the buffer's own sample rate.
    uint32_t frequency;
    // 0 when there is no voice. A nonzero handle may belong to a sound that has already finished,
    // so its calls can fail and the handle is then dropped.
    NimbraAudioVoiceHandle voice;
    int32_t looping;
    // Byte offset where the next Play starts, on a whole frame. It doesn't advance while a voice
    // runs; Stop stores the voice's position here.
    uint32_t position;
    int32_t is_3d;
    float position_3d[3];
    float velocity_3d[3];
    float min_distance;
    float max_distance;
    // Set when the device went away first: the record stays for the game's pointer
    // until its last Release, and every other call fails.
    int32_t detached;
    // This list lets DSoundBuffer_Destroy clear the back pointers of interfaces the game still
    // holds.
    Ds3dBuffer* interfaces_3d;  // the 3D interfaces made on it
};

struct Ds3dBuffer {
    IDirectSound3DBuffer head;
    int32_t refs;
    DsBuffer* buffer;  // null once the buffer is freed
    Ds3dBuffer* prev;
    Ds3dBuffer* next;
};

const NimbraDxAudioOps* ops(void)
{
    return NimbraDxAudio_Ops();
}

DsDevice* device_of(IDirectSound* self)
{
    return reinterpret_cast<DsDevice*>(self);
}

DsBuffer* buffer_of(IDirectSoundBuffer* self)
{
    return reinterpret_cast<DsBuffer*>(self);
}

Ds3dBuffer* buffer3d_of(IDirectSound3DBuffer* self)
{
    return reinterpret_cast<Ds3dBuffer*>(self);
}

// Holds a sample block's mutex for a scope; nothing for a buffer without one.
class BlockLock {
public:
    // The mutex is picked once, so the destructor unlocks the one that was locked even if the
    // buffer's block pointer changes in between.
    explicit BlockLock(const DsBuffer* b) : mutex_(b != nullptr && b->block != nullptr ? b->block->mutex : nullptr)
    {
        if (mutex_ != nullptr) Nimbra_MutexLock(mutex_);
    }
    ~BlockLock()
    {
        if (mutex_ != nullptr) Nimbra_MutexUnlock(mutex_);
    }
    // A copy would unlock the same mutex a second time.
    BlockLock(const BlockLock&) = delete;
    BlockLock& operator=(const BlockLock&) = delete;

private:
    NimbraMutex* mutex_;
};

// Bytes per frame, one sample for each channel: 16-bit stereo gives 2 * 2 = 4. It is 0 for a
// primary buffer, which has no format, so callers that divide by it need a buffer with a block.
uint32_t block_size(const DsBuffer* b)
{
    return (uint32_t)b->channels * (b->bits / 8);
}

float pan_value(int32_t pan)
{
    return NimbraDsound_Pan(pan);
}

// Drops one buffer's use of its sample block: its voice stopped, its lock cleared,
// the block freed with its clip and mutex when no buffer uses it any more.
void release_block(DsBuffer* b)
{
    DsSampleBlock* block = b->block;
    if (block == nullptr) return;
    // Locked by hand and not with BlockLock, because the mutex must be released before it is
    // destroyed further down.
    Nimbra_MutexLock(block->mutex);
    if (b->voice != 0) {
        ops()->voice_stop(b->voice);
        b->voice = 0;
    }
    // A lock left by a departing buffer would keep its duplicates from ever locking the block
    // again.
    if (block->lock_owner == b) block->lock_owner = nullptr;
    b->block = nullptr;
    // The count is changed under the mutex, so just one buffer sees it reach 0 and goes on to free
    // the block.
    bool last = --block->refs <= 0;
    if (!last) {
        Nimbra_MutexUnlock(block->mutex);
        return;
    }
    // The clip goes after this buffer's voice was stopped; the other users stopped theirs when
    // they left.
    if (block->clip != 0) ops()->clip_destroy(block->clip);
    Nimbra_MutexUnlock(block->mutex);
    Nimbra_MutexDestroy(block->mutex);
    // Frees the sample bytes too, as they share this allocation.
    std::free(block);
}

// Does nothing for a buffer without a device, so DSoundBuffer_Destroy can run on one that detach
// has already unlinked.
void unlink_from_device(DsBuffer* b)
{
    DsDevice* d = b->device;
    if (d == nullptr) return;
    if (b->prev != nullptr) b->prev->next = b->next;
    else d->buffers = b->next;
    if (b->next != nullptr) b->next->prev = b->prev;
    b->prev = b->next = nullptr;
    b->device = nullptr;
}

void link_to_device(DsDevice* d, DsBuffer* b)
{
    b->device = d;
    b->prev = nullptr;
    b->next = d->buffers;
    if (d->buffers != nullptr) d->buffers->prev = b;
    d->buffers = b;
}

// Frees a buffer record and everything it still owns; its 3D interfaces fail from now on.
void DSoundBuffer_Destroy(DsBuffer* b)
{
    unlink_from_device(b);
    release_block(b);
    // The interface records are not freed here, since the game may still hold them; each is freed
    // by its own last Release. The next pointer is read before the links are cleared.
    for (Ds3dBuffer* i = b->interfaces_3d; i != nullptr;) {
        Ds3dBuffer* next = i->next;
        i->buffer = nullptr;
        i->prev = i->next = nullptr;
        i = next;
    }
    b->interfaces_3d = nullptr;
    std::free(b);
}

// The device went first: the buffer gives up its voice, block and clip but its
// record stays for the game's pointer.
void detach(DsBuffer* b)
{
    unlink_from_device(b);
    release_block(b);
    b->detached = 1;
}

// The zeroed record means no voice, full volume, centre pan and pitch 1. The buffer is on the
// device's list from here on, so a caller that fails later must use DSoundBuffer_Destroy and not a
// plain free.
DsBuffer* new_buffer(DsDevice* d)
{
    auto* b = static_cast<DsBuffer*>(std::calloc(1, sizeof(DsBuffer)));
    if (b == nullptr) return nullptr;
    b->head.lpVtbl = &g_ds_buffer_vtbl;
    b->refs = 1;
    link_to_device(d, b);
    return b;
}

// The current play and write cursors in bytes; a voice the mixer no longer knows is
// forgotten and the position goes back to 0. The caller holds the block's mutex.
void current_position(DsBuffer* b, uint32_t* play, uint32_t* write)
{
    BlockLock lock(b);  // recursive: Lock from the write cursor already holds it
    uint32_t p = b->position, w = b->position;
    if (b->voice != 0) {
        uint64_t pf = 0, wf = 0;
        if (ops()->voice_get_cursors(b->voice, &pf, &wf)) {
            // The mixer counts frames and DirectSound bytes: frame 100 of a 16-bit stereo buffer
            // is byte 400.
            p = (uint32_t)(pf * block_size(b));
            w = (uint32_t)(wf * block_size(b));
        } else {
            // The same reset that Play makes for a finished sound, so the next Play starts at the
            // beginning.
            b->voice = 0;
            b->position = 0;
            p = w = 0;
        }
    }
    if (play != nullptr) *play = p;
    if (write != nullptr) *write = w;
}

// ---- Device ----

HRESULT DSoundDevice_QueryInterface(IDirectSound*, const IID*, void** out)
{
    if (out != nullptr) *out = nullptr;
    return DS_FAILED;
}

uint32_t DSoundDevice_AddRef(IDirectSound* self)
{
    return (uint32_t)++device_of(self)->refs;
}

uint32_t DSoundDevice_Release(IDirectSound* self)
{
    DsDevice* d = device_of(self);
    // Past this point the last reference is gone. Each detach takes the head off the list, which
    // is what ends the loop below.
    if (--d->refs > 0) return (uint32_t)d->refs;
    while (d->buffers != nullptr) detach(d->buffers);
    std::free(d);
    return 0;
}

// Accepts PCM with one or two channels of 8 or 16 bits and a length of whole frames. For 16-bit
// stereo the frame is 4 bytes, so 1000 bytes pass and 1002 fail (remainder 2); the block align
// given must be 4 as well.
bool format_acceptable(const WAVEFORMATEX* f, uint32_t buffer_bytes)
{
    if (f->wFormatTag != WAVE_FORMAT_PCM || f->nSamplesPerSec == 0) return false;
    if (f->nChannels != 1 && f->nChannels != 2) return false;
    if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return false;
    const uint32_t block = (uint32_t)f->nChannels * (f->wBitsPerSample / 8u);
    if (buffer_bytes == 0 || buffer_bytes % block != 0) return false;
    return f->nBlockAlign == block;
}

HRESULT DSoundDevice_CreateSoundBuffer(IDirectSound* self, const DSBUFFERDESC* desc, IDirectSoundBuffer** out,
                                       void*)
{
    if (desc == nullptr || out == nullptr) return DS_FAILED;
    *out = nullptr;
    DsBuffer* b = new_buffer(device_of(self));
    if (b == nullptr) return DS_FAILED;
    b->buffer_bytes = desc->dwBufferBytes;
    b->flags = desc->dwFlags;
    // A primary buffer gets no format, block or clip, so it can't be locked and Play on it only
    // reports success.
    if ((desc->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0) {
        b->primary = 1;
        *out = &b->head;
        return DS_OK;
    }
    const WAVEFORMATEX* f = desc->lpwfxFormat;
    if (f != nullptr) {
        b->sample_rate = f->nSamplesPerSec;
        b->channels = f->nChannels;
        b->bits = f->wBitsPerSample;
    }
    if (f == nullptr || !format_acceptable(f, desc->dwBufferBytes)) {
        DSoundBuffer_Destroy(b);
        return DS_FAILED;
    }
    // Header and samples come from one allocation, and a single free releases both.
    auto* block = static_cast<DsSampleBlock*>(std::calloc(1, sizeof(DsSampleBlock) + desc->dwBufferBytes));
    if (block == nullptr) {
        DSoundBuffer_Destroy(b);
        return DS_FAILED;
    }
    block->refs = 1;
    block->bytes = reinterpret_cast<uint8_t*>(block + 1);
    // 8-bit PCM is unsigned with its midpoint at 0x80, while 16-bit PCM is signed around 0, so
    // either fill is silence.
    std::memset(block->bytes, b->bits == 8 ? 0x80 : 0, desc->dwBufferBytes);
    block->mutex = Nimbra_MutexCreate();
    if (block->mutex == nullptr) {
        // The block isn't attached to the buffer yet, so DSoundBuffer_Destroy would not free it.
        std::free(block);
        DSoundBuffer_Destroy(b);
        return DS_FAILED;
    }
    // Attached before the clip is made, so that if the clip fails, DSoundBuffer_Destroy also frees
    // the block and its mutex.
    b->block = block;
    // The length is passed in frames: 1000 bytes of 16-bit stereo are 250.
    block->clip = ops()->clip_create_mutable(desc->dwBufferBytes / block_size(b), (int32_t)b->sample_rate,
                                             (int32_t)b->channels,
                                             b->bits == 16 ? NIMBRA_AUDIO_FORMAT_S16 : NIMBRA_AUDIO_FORMAT_U8);
    if (block->clip == 0) {
        DSoundBuffer_Destroy(b);
        return DS_FAILED;
    }
    b->is_3d = (desc->dwFlags & DSBCAPS_CTRL3D) != 0 ? 1 : 0;
    b->min_distance = 1.0f;
    b->max_distance = 1e9f;
    *out = &b->head;
    return DS_OK;
}

// Reports success and leaves the caller's record untouched.
HRESULT DSoundDevice_GetCaps(IDirectSound*, DSCAPS*)
{
    return DS_OK;
}

HRESULT DSoundDevice_DuplicateSoundBuffer(IDirectSound* self, IDirectSoundBuffer* source, IDirectSoundBuffer** out)
{
    if (out == nullptr || source == nullptr) return DS_FAILED;
    *out = nullptr;
    DsBuffer* s = buffer_of(source);
    DsDevice* d = device_of(self);
    // Rejects a primary or detached source, which has no block, and a buffer of another device.
    if (s->block == nullptr || s->device != d) return DS_FAILED;
    DsBuffer* b = new_buffer(d);
    if (b == nullptr) return DS_FAILED;
    BlockLock lock(s);
    // Counted under the source's lock, so the block can't lose its last user while the duplicate
    // joins it.
    ++s->block->refs;
    b->block = s->block;
    b->sample_rate = s->sample_rate;
    b->channels = s->channels;
    b->bits = s->bits;
    b->buffer_bytes = s->buffer_bytes;
    b->flags = s->flags;
    // Settings are copied as they are now and are independent afterwards. Voice, looping and
    // position are not copied: the duplicate starts out stopped at byte 0.
    b->volume = s->volume;
    b->pan = s->pan;
    b->frequency = s->frequency;
    b->is_3d = s->is_3d;
    std::memcpy(b->position_3d, s->position_3d, sizeof(b->position_3d));
    std::memcpy(b->velocity_3d, s->velocity_3d, sizeof(b->velocity_3d));
    b->min_distance = s->min_distance;
    b->max_distance = s->max_distance;
    *out = &b->head;
    return DS_OK;
}

// The window and level are neither checked nor stored.
HRESULT DSoundDevice_SetCooperativeLevel(IDirectSound*, uintptr_t, uint32_t)
{
    return DS_OK;
}

HRESULT DSoundDevice_Compact(IDirectSound*)
{
    return DS_OK;
}

HRESULT DSoundDevice_GetSpeakerConfig(IDirectSound*, uint32_t* config)
{
    if (config != nullptr) *config = 0;
    return DS_OK;
}

HRESULT DSoundDevice_SetSpeakerConfig(IDirectSound*, uint32_t)
{
    return DS_OK;
}

HRESULT DSoundDevice_Initialize(IDirectSound*, const GUID*)
{
    return DS_OK;
}

// ---- Buffer ----

void listener_reset(void);

// Hands out a new 3D interface on each request for one, or the one shared listener. A null or
// different identifier fails with the output cleared.
HRESULT DSoundBuffer_QueryInterface(IDirectSoundBuffer* self, const IID* iid, void** out)
{
    if (out == nullptr) return DS_FAILED;
    *out = nullptr;
    DsBuffer* b = buffer_of(self);
    if (b->detached) return DS_FAILED;
    if (Nimbra_GuidEqual(iid, &IID_IDirectSound3DBuffer)) {
        auto* i = static_cast<Ds3dBuffer*>(std::calloc(1, sizeof(Ds3dBuffer)));
        if (i == nullptr) return DS_FAILED;
        i->head.lpVtbl = &g_ds3d_buffer_vtbl;
        i->refs = 1;
        // A plain back pointer that doesn't raise the buffer's count, so the buffer can be freed
        // first; DSoundBuffer_Destroy then sets it to null.
        i->buffer = b;
        i->next = b->interfaces_3d;
        if (b->interfaces_3d != nullptr) b->interfaces_3d->prev = i;
        b->interfaces_3d = i;
        *out = &i->head;
        return DS_OK;
    }
    if (Nimbra_GuidEqual(iid, &IID_IDirectSound3DListener)) {
        listener_reset();
        *out = &g_ds3d_listener.head;
        return DS_OK;
    }
    return DS_FAILED;
}

uint32_t DSoundBuffer_AddRef(IDirectSoundBuffer* self)
{
    return (uint32_t)(Nimbra_AtomicAdd(&buffer_of(self)->refs, 1) + 1);
}

uint32_t DSoundBuffer_Release(IDirectSoundBuffer* self)
{
    DsBuffer* b = buffer_of(self);
    // The atomic add gives the count from before the change: 2 leaves one reference and returns 1,
    // while 1 was the last and frees the record.
    int32_t before = Nimbra_AtomicAdd(&b->refs, -1);
    if (before >= 2) return (uint32_t)(before - 1);
    DSoundBuffer_Destroy(b);
    return 0;
}

HRESULT DSoundBuffer_GetCaps(IDirectSoundBuffer* self, DSBCAPS*)
{
    return buffer_of(self)->detached ? DS_FAILED : DS_OK;
}

HRESULT DSoundBuffer_GetCurrentPosition(IDirectSoundBuffer* self, uint32_t* play, uint32_t* write)
{
    DsBuffer* b = buffer_of(self);
    if (b->detached) return DS_FAILED;
    current_position(b, play, write);
    return DS_OK;
}

HRESULT DSoundBuffer_GetFormat(IDirectSoundBuffer* self, WAVEFORMATEX* format, uint32_t size, uint32_t* written)
{
    DsBuffer* b = buffer_of(self);
    // Nothing written is a failure: a caller must not read a format it did not get.
    if (b->detached || format == nullptr || size < sizeof(WAVEFORMATEX)) return DS_FAILED;
    const uint32_t block = block_size(b);
    format->wFormatTag = WAVE_FORMAT_PCM;
    format->nChannels = b->channels;
    format->nSamplesPerSec = b->sample_rate;
    // For 16-bit mono at 22050 Hz the frame is 2 bytes, giving 44100 bytes per second.
    format->nAvgBytesPerSec = b->sample_rate * block;
    format->nBlockAlign = (uint16_t)block;
    format->wBitsPerSample = (uint16_t)b->bits;
    format->cbSize = 0;
    if (written != nullptr) *written = sizeof(WAVEFORMATEX);
    return DS_OK;
}

HRESULT DSoundBuffer_GetVolume(IDirectSoundBuffer* self, int32_t* volume)
{
    DsBuffer* b = buffer_of(self);
    if (b->detached) return DS_FAILED;
    BlockLock lock(b);
    if (volume != nullptr) *volume = b->volume;
    return DS_OK;
}

HRESULT DSoundBuffer_GetPan(IDirectSoundBuffer* self, int32_t* pan)
{
    DsBuffer* b = buffer_of(self);
    if (b->detached) return DS_FAILED;
    BlockLock lock(b);
    if (pan != nullptr) *pan = b->pan;
    return DS_OK;
}

HRESULT DSoundBuffer_GetFrequency(IDirectSoundBuffer* self, uint32_t* frequency)
{
    DsBuffer* b = buffer_of(self);
    if (b->detached) return DS_FAILED;
    BlockLock lock(b);
    // A frequency that was never set, or was set to 0, is reported as the format's rate.
    if (frequency != nullptr) *frequency = b->frequency != 0 ? b->frequency : b->sample_rate;
    return DS_OK;
}

HRESULT DSoundBuffer_GetStatus(IDirectSoundBuffer* self, uint32_t* status)
{
    DsBuffer* b = buffer_of(self);
    if (b->detached) return DS_FAILED;
    BlockLock lock(b);
    uint32_t s = 0;
    // A voice that has ended reports neither flag, even if its handle is still stored here.
    if (b->voice != 0 && ops()->voice_is_playing(b->voice)) {
        s = DSBSTATUS_PLAYING | (b->looping ? DSBSTATUS_LOOPING : 0u);
    }
    if (status != nullptr) *status = s;
    return DS_OK;
}

HRESULT DSoundBuffer_Initialize(IDirectSoundBuffer* self, IDirectSound*, const DSBUFFERDESC*)
{
    return buffer_of(self)->detached ? DS_FAILED : DS_OK;
}

// Gives out a range of the block as one region, or two when it runs past the end. In a 1000-byte
// buffer, offset 800 with 300 bytes gives 200 bytes at 800 and 100 bytes at the start. All checks
// come before any output is written or the lock is taken.
HRESULT DSoundBuffer_Lock(IDirectSoundBuffer* self, uint32_t offset, uint32_t bytes, void** region1,
                          uint32_t* length1, void** region2, uint32_t* length2, uint32_t flags)
{
    DsBuffer* b = buffer_of(self);
    DsSampleBlock* block = b->block;
    if (block == nullptr) return DS_FAILED;
    BlockLock lock(b);
    if (block->lock_owner != nullptr) return DS_FAILED;
    // Only the two lowest flag bits are accepted, so 3 is the largest valid value.
    if (region1 == nullptr || length1 == nullptr || flags > 3) return DS_FAILED;
    // The caller's offset is ignored here. A voice the mixer has dropped puts the cursor, and so
    // the region, at byte 0.
    if ((flags & DSBLOCK_FROMWRITECURSOR) != 0) {
        uint32_t write = 0;
        current_position(b, nullptr, &write);
        offset = write;
    }
    const uint32_t size = (flags & DSBLOCK_ENTIREBUFFER) != 0 ? b->buffer_bytes : bytes;
    // offset < buffer bytes and 1 <= size <= buffer bytes, in one unsigned test.
    const uint32_t larger = size - 1 > offset ? size - 1 : offset;
    // A size of 0 fails here too, because size - 1 wraps to 4294967295.
    if (larger >= b->buffer_bytes) return DS_FAILED;
    const uint32_t room = b->buffer_bytes - offset;
    const uint32_t first = size < room ? size : room;
    const uint32_t second = size - first;
    // A range that wraps needs somewhere to report its second part; without it the lock is
    // refused, not shortened.
    if (second != 0 && (region2 == nullptr || length2 == nullptr)) return DS_FAILED;
    *region1 = block->bytes + offset;
    *length1 = first;
    if (second == 0) {
        if (region2 != nullptr) *region2 = nullptr;
        if (length2 != nullptr) *length2 = 0;
    } else {
        *region2 = block->bytes;
        *length2 = second;
    }
    block->lock_owner = b;
    block->lock_offset = offset;
    block->lock_first = first;
    block->lock_second = second;
    return DS_OK;
}

// Starts a voice at the stored position, or only updates looping when one is still running: a
// playing sound is not restarted. The two unnamed arguments are ignored.
HRESULT DSoundBuffer_Play(IDirectSoundBuffer* self, uint32_t, uint32_t, uint32_t flags)
{
    DsBuffer* b = buffer_of(self);
    // A primary buffer has no samples to play, so there is nothing to start. A detached one falls
    // through and fails on its missing block.
    if (b->primary && !b->detached) return DS_OK;
    if (b->block == nullptr) return DS_FAILED;
    BlockLock lock(b);
    b->looping = (flags & DSBPLAY_LOOPING) != 0 ? 1 : 0;
    if (b->voice != 0) {
        // This call doubles as the test for a live voice: it fails once the mixer no longer has
        // it.
        if (ops()->voice_set_looping(b->voice, b->looping != 0)) return DS_OK;
        // It finished: the next sound starts from the beginning.
        b->voice = 0;
        b->position = 0;
    }
    const float gain = NimbraDsound_Gain(b->volume);
    const float pitch = NimbraDsound_Pitch(b->frequency, b->sample_rate);
    // The mixer takes frames: byte 400 of a 16-bit stereo buffer is frame 100.
    const uint64_t start = b->position / block_size(b);
    NimbraAudioVoiceHandle voice = 0;
    if (b->is_3d) {
        // The 3D path takes no pan. Mode and distances are read only when a voice starts, so
        // changing them doesn't affect one already playing.
        voice = ops()->voice_play_3d_from(b->block->clip, gain, pitch, b->looping != 0, b->position_3d,
                                          b->min_distance, b->max_distance, start);
        if (voice != 0) {
            ops()->voice_set_3d_velocity(voice, b->velocity_3d[0], b->velocity_3d[1], b->velocity_3d[2]);
        }
    } else {
        voice = ops()->voice_play_from(b->block->clip, gain, pan_value(b->pan), pitch, b->looping != 0, start);
    }
    // Stored on failure too: 0 leaves the buffer stopped, and the next Play tries again.
    b->voice = voice;
    return voice != 0 ? DS_OK : DS_FAILED;
}

HRESULT DSoundBuffer_SetCurrentPosition(IDirectSoundBuffer* self, uint32_t position)
{
    DsBuffer* b = buffer_of(self);
    if (b->block == nullptr) return DS_FAILED;
    BlockLock lock(b);
    if (position >= b->buffer_bytes) return DS_FAILED;
    // Rounds down to a whole frame: byte 1003 of 16-bit stereo becomes frame 250, stored as byte
    // 1000.
    const uint32_t frame = position / block_size(b);
    b->position = frame * block_size(b);
    // A voice that can't be moved has ended. Only its handle is dropped; the new position stays
    // for the next Play.
    if (b->voice != 0 && !ops()->voice_set_position(b->voice, frame)) b->voice = 0;
    return DS_OK;
}

HRESULT DSoundBuffer_SetFormat(IDirectSoundBuffer* self, const WAVEFORMATEX*)
{
    return buffer_of(self)->detached ? DS_FAILED : DS_OK;
}

HRESULT DSoundBuffer_SetVolume(IDirectSoundBuffer* self, int32_t volume)
{
    DsBuffer* b = buffer_of(self);
    if (b->detached) return DS_FAILED;
    BlockLock lock(b);
    b->volume = volume;
    // Without a voice the value is just kept, and Play converts it when it starts one.
    if (b->voice != 0) ops()->voice_set_gain(b->voice, NimbraDsound_Gain(volume));
    return DS_OK;
}

HRESULT DSoundBuffer_SetPan(IDirectSoundBuffer* self, int32_t pan)
{
    DsBuffer* b = buffer_of(self);
    if (b->detached) return DS_FAILED;
    BlockLock lock(b);
    b->pan = pan;
    if (b->voice != 0) ops()->voice_set_pan(b->voice, pan_value(pan));
    return DS_OK;
}

HRESULT DSoundBuffer_SetFrequency(IDirectSoundBuffer* self, uint32_t frequency)
{
    DsBuffer* b = buffer_of(self);
    if (b->detached) return DS_FAILED;
    BlockLock lock(b);
    b->frequency = frequency;
    if (b->voice != 0) ops()->voice_set_pitch(b->voice, NimbraDsound_Pitch(frequency, b->sample_rate));
    return DS_OK;
}

HRESULT DSoundBuffer_Stop(IDirectSoundBuffer* self)
{
    DsBuffer* b = buffer_of(self);
    if (b->detached) return DS_FAILED;
    BlockLock lock(b);
    if (b->voice != 0) {
        // Stops and reads the position in one call, so that a later Play resumes from this frame.
        const uint64_t frame = ops()->voice_stop_and_get_position(b->voice);
        b->voice = 0;
        b->position = (uint32_t)(frame * (b->bits / 8) * b->channels);
    }
    return DS_OK;
}

HRESULT DSoundBuffer_Unlock(IDirectSoundBuffer* self, void* region1, uint32_t length1, void* region2,
                            uint32_t length2)
{
    DsBuffer* b = buffer_of(self);
    DsSampleBlock* block = b->block;
    if (block == nullptr) return DS_FAILED;
    BlockLock lock(b);
    // Only the buffer that locked may unlock, with the same first pointer and lengths no longer
    // than those given out. Shorter lengths are fine and write less. A mismatch returns with the
    // lock still held.
    if (block->lock_owner != b || region1 != block->bytes + block->lock_offset || length1 > block->lock_first ||
        length2 > block->lock_second) {
        return DS_FAILED;
    }
    // The second region, when there is one, starts at the first byte of the block; otherwise the
    // caller must pass null.
    const void* expected2 = block->lock_second != 0 ? block->bytes : nullptr;
    if (region2 != expected2) return DS_FAILED;
    // After locking 300 bytes at 800 in a 1000-byte buffer, this writes 200 bytes at offset 800
    // and 100 at offset 0. With no wrap the second entry has length 0.
    const NimbraAudioClipRegion regions[2] = {{block->lock_offset, region1, length1}, {0, region2, length2}};
    const bool written = ops()->clip_write(block->clip, regions, 2);
    // The lock ends even when the write fails, so the block can be locked again.
    block->lock_owner = nullptr;
    return written ? DS_OK : DS_FAILED;
}

HRESULT DSoundBuffer_Restore(IDirectSoundBuffer* self)
{
    return buffer_of(self)->detached ? DS_FAILED : DS_OK;
}

// ---- 3D buffer ----

// The buffer a 3D interface controls, or null when that buffer is gone or detached.
DsBuffer* live_target(IDirectSound3DBuffer* self)
{
    DsBuffer* b = buffer3d_of(self)->buffer;
    return b != nullptr && !b->detached ? b : nullptr;
}

uint32_t DS3DBuffer_AddRef(IDirectSound3DBuffer* self)
{
    return (uint32_t)++buffer3d_of(self)->refs;
}

uint32_t DS3DBuffer_Release(IDirectSound3DBuffer* self)
{
    Ds3dBuffer* i = buffer3d_of(self);
    // Only the last reference goes on to unlink and free the record.
    if (i->refs > 1) return (uint32_t)--i->refs;
    // When the buffer was freed first, its list is gone and there is nothing to unlink from.
    if (i->buffer != nullptr) {
        if (i->prev != nullptr) i->prev->next = i->next;
        else i->buffer->interfaces_3d = i->next;
        if (i->next != nullptr) i->next->prev = i->prev;
    }
    std::free(i);
    return 0;
}

HRESULT DS3DBuffer_SetMaxDistance(IDirectSound3DBuffer* self, float distance, uint32_t)
{
    DsBuffer* b = live_target(self);
    if (b == nullptr) return DS_FAILED;
    BlockLock lock(b);
    b->max_distance = distance;
    return DS_OK;
}

HRESULT DS3DBuffer_SetMinDistance(IDirectSound3DBuffer* self, float distance, uint32_t)
{
    DsBuffer* b = live_target(self);
    if (b == nullptr) return DS_FAILED;
    BlockLock lock(b);
    b->min_distance = distance;
    return DS_OK;
}

HRESULT DS3DBuffer_SetMode(IDirectSound3DBuffer* self, uint32_t mode, uint32_t)
{
    DsBuffer* b = live_target(self);
    if (b == nullptr) return DS_FAILED;
    BlockLock lock(b);
    // Read by the next Play; a running voice stays as it was started.
    b->is_3d = mode != DS3DMODE_DISABLE ? 1 : 0;
    return DS_OK;
}

HRESULT DS3DBuffer_SetPosition(IDirectSound3DBuffer* self, float x, float y, float z, uint32_t)
{
    DsBuffer* b = live_target(self);
    if (b == nullptr) return DS_FAILED;
    BlockLock lock(b);
    b->position_3d[0] = x;
    b->position_3d[1] = y;
    b->position_3d[2] = z;
    // Setting a position also turns 3D on, so the next Play takes the 3D path even after SetMode
    // disabled it.
    b->is_3d = 1;
    if (b->voice != 0) ops()->voice_set_3d_position(b->voice, x, y, z);
    return DS_OK;
}

HRESULT DS3DBuffer_SetVelocity(IDirectSound3DBuffer* self, float x, float y, float z, uint32_t)
{
    DsBuffer* b = live_target(self);
    if (b == nullptr) return DS_FAILED;
    BlockLock lock(b);
    b->velocity_3d[0] = x;
    b->velocity_3d[1] = y;
    b->velocity_3d[2] = z;
    if (b->voice != 0) ops()->voice_set_3d_velocity(b->voice, x, y, z);
    return DS_OK;
}

// ---- Listener ----

uint32_t DS3DListener_AddRef(IDirectSound3DListener*)
{
    return (uint32_t)++g_ds3d_listener.refs;
}

uint32_t DS3DListener_Release(IDirectSound3DListener*)
{
    // The count stops at 0 and nothing is freed, because the listener is a static object.
    if (g_ds3d_listener.refs > 0) --g_ds3d_listener.refs;
    return (uint32_t)g_ds3d_listener.refs;
}

// Sends the three factors together, as the mixer takes them in one call. The rolloff factor has no
// setter in the listener's table and goes out as listener_reset left it.
void send_distance_model(void)
{
    ops()->set_distance_model(g_ds3d_listener.distance_factor, g_ds3d_listener.rolloff_factor,
                              g_ds3d_listener.doppler_factor);
}

HRESULT DS3DListener_SetDistanceFactor(IDirectSound3DListener*, float factor, uint32_t)
{
    g_ds3d_listener.distance_factor = factor;
    send_distance_model();
    return DS_OK;
}

HRESULT DS3DListener_SetDopplerFactor(IDirectSound3DListener*, float factor, uint32_t)
{
    g_ds3d_listener.doppler_factor = factor;
    send_distance_model();
    return DS_OK;
}

void set3(float* v, float x, float y, float z)
{
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// Only stores the two vectors; the mixer gets them with the next CommitDeferredSettings.
HRESULT DS3DListener_SetOrientation(IDirectSound3DListener*, float fx, float fy, float fz, float tx, float ty,
                                    float tz, uint32_t)
{
    set3(g_ds3d_listener.front, fx, fy, fz);
    set3(g_ds3d_listener.top, tx, ty, tz);
    return DS_OK;
}

HRESULT DS3DListener_SetPosition(IDirectSound3DListener*, float x, float y, float z, uint32_t)
{
    set3(g_ds3d_listener.position, x, y, z);
    return DS_OK;
}

HRESULT DS3DListener_SetVelocity(IDirectSound3DListener*, float x, float y, float z, uint32_t)
{
    set3(g_ds3d_listener.velocity, x, y, z);
    return DS_OK;
}

// Sends position, both orientation vectors and velocity in one call, so the mixer gets the
// listener's new state as a whole.
HRESULT DS3DListener_CommitDeferredSettings(IDirectSound3DListener*)
{
    NimbraAudioListener l;
    std::memcpy(l.position, g_ds3d_listener.position, sizeof(l.position));
    std::memcpy(l.front, g_ds3d_listener.front, sizeof(l.front));
    std::memcpy(l.up, g_ds3d_listener.top, sizeof(l.up));
    std::memcpy(l.velocity, g_ds3d_listener.velocity, sizeof(l.velocity));
    ops()->set_listener(&l);
    return DS_OK;
}

// Also fills in the table pointer, which is null in the static record until the first listener
// request. The factors are only stored; the mixer gets them when a distance or Doppler factor is
// next set.
void listener_reset(void)
{
    g_ds3d_listener.head.lpVtbl = &g_ds3d_listener_vtbl;
    g_ds3d_listener.refs = 1;
    g_ds3d_listener.distance_factor = 1.0f;
    g_ds3d_listener.rolloff_factor = 1.0f;
    g_ds3d_listener.doppler_factor = 1.0f;
}

} // namespace

// Calls go by slot position, so the order must match the table's declaration; swapping two entries
// would send calls to the wrong operation.
const IDirectSoundVtbl g_ds_device_vtbl = {
    DSoundDevice_QueryInterface,      DSoundDevice_AddRef,
    DSoundDevice_Release,             DSoundDevice_CreateSoundBuffer,
    DSoundDevice_GetCaps,             DSoundDevice_DuplicateSoundBuffer,
    DSoundDevice_SetCooperativeLevel, DSoundDevice_Compact,
    DSoundDevice_GetSpeakerConfig,    DSoundDevice_SetSpeakerConfig,
    DSoundDevice_Initialize,
};

const IDirectSoundBufferVtbl g_ds_buffer_vtbl = {
    DSoundBuffer_QueryInterface,     DSoundBuffer_AddRef,    DSoundBuffer_Release,
    DSoundBuffer_GetCaps,            DSoundBuffer_GetCurrentPosition,
    DSoundBuffer_GetFormat,          DSoundBuffer_GetVolume, DSoundBuffer_GetPan,
    DSoundBuffer_GetFrequency,       DSoundBuffer_GetStatus, DSoundBuffer_Initialize,
    DSoundBuffer_Lock,               DSoundBuffer_Play,      DSoundBuffer_SetCurrentPosition,
    DSoundBuffer_SetFormat,          DSoundBuffer_SetVolume, DSoundBuffer_SetPan,
    DSoundBuffer_SetFrequency,       DSoundBuffer_Stop,      DSoundBuffer_Unlock,
    DSoundBuffer_Restore,
};

// Absent slots: the Get operations, SetAllParameters and the cone setters of the 3D
// buffer; the Get operations, SetAllParameters and SetRolloffFactor of the listener.
const IDirectSound3DBufferVtbl g_ds3d_buffer_vtbl = {
    nullptr, DS3DBuffer_AddRef, DS3DBuffer_Release,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
    DS3DBuffer_SetMaxDistance, DS3DBuffer_SetMinDistance, DS3DBuffer_SetMode, DS3DBuffer_SetPosition,
    DS3DBuffer_SetVelocity,
};

// The first slot is null, so a caller can't query the listener for another interface.
const IDirectSound3DListenerVtbl g_ds3d_listener_vtbl = {
    nullptr, DS3DListener_AddRef, DS3DListener_Release,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    DS3DListener_SetDistanceFactor, DS3DListener_SetDopplerFactor, DS3DListener_SetOrientation,
    DS3DListener_SetPosition, nullptr, DS3DListener_SetVelocity, DS3DListener_CommitDeferredSettings,
};

NimbraDsListener g_ds3d_listener;

float NimbraDsound_Gain(int32_t volume)
{
    if (volume <= -10000) return 0.0f;
    if (volume >= 0) return 1.0f;
    // 2000 hundredths are 20 dB, a factor of ten in amplitude: -2000 gives 0.1 and -600 about 0.5.
    const float exponent = (float)volume / 2000.0f;
    return (float)std::pow(10.0, (double)exponent);
}

float NimbraDsound_Pan(int32_t pan)
{
    if (pan < -9999) return -1.0f;
    if (pan > 9999) return 1.0f;
    // The result is the attenuated side's gain minus 1: -2000 gives 0.1 - 1 = -0.9.
    if (pan < 0) return (float)(std::pow(10.0, (double)((float)pan / 2000.0f)) - 1.0);
    // Mirrors the left side: 2000 gives 1 - 0.1 = 0.9.
    if (pan > 0) return (float)(1.0 - std::pow(10.0, (double)((float)-pan / 2000.0f)));
    return 0.0f;
}

float NimbraDsound_Pitch(uint32_t frequency, uint32_t sample_rate)
{
    if (frequency == 0 || sample_rate == 0) return 1.0f;
    // 11025 on a 22050 Hz buffer gives 0.5, which is half speed.
    return (float)((double)frequency / (double)sample_rate);
}

// Each call makes a separate device with one reference; the first and last arguments are ignored.
// The record is freed by the last DSoundDevice_Release.
HRESULT DirectSoundCreate(const GUID*, IDirectSound** out, void*)
{
    if (out == nullptr) return DS_FAILED;
    *out = nullptr;
    auto* d = static_cast<DsDevice*>(std::calloc(1, sizeof(DsDevice)));
    if (d == nullptr) return DS_FAILED;
    d->head.lpVtbl = &g_ds_device_vtbl;
    d->refs = 1;
    *out = &d->head;
    return DS_OK;
}
