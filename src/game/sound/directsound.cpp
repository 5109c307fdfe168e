/*
 * Turns RIFF WAVE data into DirectSound buffers and wraps their playback and locking. A file
 * loaded whole is read into memory, parsed for its format and data chunks, and copied into a
 * buffer of exactly the data's size. A streaming buffer is built from the first bytes of a stream
 * alone, and the caller learns how much data is already in it. Both ways share the same parser and
 * copy routine. Apart from loading with a device passed in, creation needs direct_sound to be set
 * and fails without it.
 */
#include "game/sound/directsound.h"

#include "game/sound/frontend_wave_stream.h"
#include "services/vek_storage.h"

#include <cstdlib>
#include <cstring>

IDirectSound* direct_sound;
IDirectSoundBuffer* primary_buffer;

// Attenuation in hundredths of a decibel by volume index. From index 1 on, each halving of index +
// 1 costs 10 dB: 127 gives 0, 63 gives -1000 and 31 gives -2000. Index 0 leaves the curve for
// -10000, DirectSound's silence.
const int32_t g_directSoundVolumeTable[128] = {
    -10000, -6000, -5415, -5000, -4678, -4415, -4192, -4000, -3830, -3678,
    -3540, -3415, -3299, -3192, -3093, -3000, -2912, -2830, -2752, -2678,
    -2607, -2540, -2476, -2415, -2356, -2299, -2245, -2192, -2142, -2093,
    -2045, -2000, -1955, -1912, -1870, -1830, -1790, -1752, -1714, -1678,
    -1642, -1607, -1573, -1540, -1508, -1476, -1445, -1415, -1385, -1356,
    -1327, -1299, -1272, -1245, -1218, -1192, -1167, -1142, -1117, -1093,
    -1069, -1045, -1022, -1000, -977, -955, -933, -912, -891, -870,
    -850, -830, -810, -790, -771, -752, -733, -714, -696, -678,
    -660, -642, -624, -607, -590, -573, -557, -540, -524, -508,
    -492, -476, -460, -445, -430, -415, -400, -385, -370, -356,
    -341, -327, -313, -299, -285, -272, -258, -245, -231, -218,
    -205, -192, -179, -167, -154, -142, -129, -117, -105, -93,
    -81, -69, -57, -45, -34, -22, -11, 0,
};

namespace {

const WAVEFORMATEX kDefaultFormat = {WAVE_FORMAT_PCM, 1, 22050, 22050, 1, 8, 0};

// Builds the value byte by byte, so the pointer needs no alignment.
uint32_t le32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The description only points to the format, which must therefore live until the buffer has been
// created.
DSBUFFERDESC describe(uint32_t bytes, const WAVEFORMATEX* format, uint32_t flags)
{
    return DSBUFFERDESC{DSBUFFERDESC_SIZE, flags, bytes, 0, format};
}

// Copies `length` source bytes over the two locked regions.
void copy_into_regions(const uint8_t* source, uint32_t length, void* region1, uint32_t length1, void* region2,
                       uint32_t length2)
{
    // A lock that wraps past the buffer's end yields two regions. With 100 bytes and regions of 60
    // and 40, the first 60 go to region 1 and the rest to region 2. Bytes beyond both regions are
    // dropped.
    uint32_t first = length < length1 ? length : length1;
    if (first > 0) std::memcpy(region1, source, first);
    uint32_t rest = length - first < length2 ? length - first : length2;
    if (rest > 0 && region2 != nullptr) std::memcpy(region2, source + first, rest);
}

// Returns null on any failure. The steps after opening the file are nested rather than returning
// early, so that the memory is freed and the file closed on every path.
IDirectSoundBuffer* load_wave_file(IDirectSound* device, const char* path, int32_t flag)
{
    if (device == nullptr || path == nullptr) return nullptr;
    NimbraVfsFile* file = VekStorage_Open(VEK_STORAGE_VEK98, path, "rb");
    if (file == nullptr) return nullptr;
    IDirectSoundBuffer* buffer = nullptr;
    uint8_t* bytes = nullptr;
    int64_t size = -1;
    // If seeking to the end fails, size stays -1 and the range check below rejects the file.
    if (VekStorage_Seek(file, 0, 2) == 0) size = VekStorage_Tell(file);
    if (size >= 12 && size <= 0x7FFFFFFF && VekStorage_Seek(file, 0, 0) == 0) {
        bytes = static_cast<uint8_t*>(std::malloc((size_t)size));
    }
    // The order matters: the RIFF size at offset 4 may be read only once the bytes have arrived.
    // It excludes its own 8 header bytes, so a 1000-byte file may declare at most 992; a file cut
    // short is refused.
    if (bytes != nullptr && VekStorage_Read(bytes, 1, (size_t)size, file) == (size_t)size &&
        (uint64_t)size >= (uint64_t)le32(bytes + 4) + 8) {
        const uint8_t* format = nullptr;
        const uint8_t* data = nullptr;
        uint32_t data_size = 0;
        // The parser doesn't check that the data chunk's body lies inside the file, so it is done
        // here: data at offset 44 with 1000 bytes needs a file of at least 1044.
        if (DirectSound_ParseWaveHeader(bytes, (uint32_t)size, &format, &data, &data_size) == 1 &&
            (uint64_t)(data - bytes) + data_size <= (uint64_t)size) {
            WAVEFORMATEX wave = DirectSound_WaveFormat(format);
            DSBUFFERDESC desc = describe(data_size, &wave, flag != 0 ? VEK_WAVE_STATIC_FLAGS : VEK_WAVE_STREAM_FLAGS);
            if (device->lpVtbl->CreateSoundBuffer(device, &desc, &buffer, nullptr) != DS_OK) {
                // Copying also fails for an empty data chunk, so such a file gives null and not an
                // empty buffer.
                buffer = nullptr;
            } else if (DirectSound_CopyWaveDataToBuffer(buffer, data, data_size) == 0) {
                DirectSound_ReleaseBuffer(&buffer);
            }
        }
    }
    std::free(bytes);
    VekStorage_Close(file);
    return buffer;
}

} // namespace

// Walks the chunks and returns 1 once everything asked for is found; a null output isn't looked
// for. The results point into `bytes`, which must outlive them. Outputs may be partly filled when
// 0 is returned, so test the result first.
int32_t DirectSound_ParseWaveHeader(const uint8_t* bytes, uint32_t size, const uint8_t** format, const uint8_t** data,
                                    uint32_t* data_size)
{
    if (format != nullptr) *format = nullptr;
    if (data != nullptr) *data = nullptr;
    if (data_size != nullptr) *data_size = 0;
    if (bytes == nullptr || size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
        return 0;
    }
    uint64_t extent = (uint64_t)le32(bytes + 4) + 8;
    // Taking the smaller limit lets a caller pass just the beginning of a file.
    uint64_t end = extent < size ? extent : size;
    bool want_format = format != nullptr, want_data = data != nullptr || data_size != nullptr;
    bool have_format = false, have_data = false;
    // The 64-bit offset can't wrap, even with a chunk length near 4 GB.
    for (uint64_t at = 12; at + 8 <= end;) {
        uint32_t length = le32(bytes + at + 4);
        const uint8_t* body = bytes + at + 8;
        if (std::memcmp(bytes + at, "fmt ", 4) == 0 && want_format && !have_format) {
            // The format is read whole, so it must lie inside the bytes at hand.
            if (length < 14 || at + 8 + length > size) return 0;
            *format = body;
            have_format = true;
            if (!want_data || have_data) return 1;
        } else if (std::memcmp(bytes + at, "data", 4) == 0 && !have_data) {
            // The length is reported as declared, even when the body runs past the bytes at hand,
            // as it does for a probe of a long file.
            if (data != nullptr) *data = body;
            if (data_size != nullptr) *data_size = length;
            have_data = true;
            if (!want_format || have_format) return 1;
        }
        // Chunks are padded to an even length: one of 5 bytes at offset 12 is followed by the next
        // at 26.
        at += 8 + (uint64_t)length + (length & 1);
    }
    return (!want_format || have_format) && (!want_data || have_data) ? 1 : 0;
}

WAVEFORMATEX DirectSound_WaveFormat(const uint8_t* format)
{
    WAVEFORMATEX wave{};
    if (format == nullptr) return wave;
    // The chunk's length sits just before its body, so `format` must be a pointer obtained from
    // the parser. A 16-byte PCM chunk leaves the trailing cbSize at 0, and a longer one is cut to
    // the structure.
    uint32_t length = le32(format - 4);
    std::memcpy(&wave, format, length < sizeof(wave) ? length : sizeof(wave));
    return wave;
}

// Fills the buffer from its start. A length of 0 counts as failure, which callers with nothing to
// copy must allow for.
int32_t DirectSound_CopyWaveDataToBuffer(IDirectSoundBuffer* buffer, const void* source, uint32_t length)
{
    if (buffer == nullptr || source == nullptr || length == 0) return 0;
    void *region1 = nullptr, *region2 = nullptr;
    uint32_t length1 = 0, length2 = 0;
    if (buffer->lpVtbl->Lock(buffer, 0, length, &region1, &length1, &region2, &length2, 0) != DS_OK) return 0;
    copy_into_regions(static_cast<const uint8_t*>(source), length, region1, length1, region2, length2);
    buffer->lpVtbl->Unlock(buffer, region1, length1, region2, length2);
    return 1;
}

// The slot is overwritten even on failure, with null. Slot and result are the same single
// reference, so release it once.
IDirectSoundBuffer* DirectSound_CreateStaticBufferFromWaveFile(IDirectSoundBuffer** slot, const char* path,
                                                               int32_t flag)
{
    IDirectSoundBuffer* buffer = load_wave_file(direct_sound, path, flag);
    if (slot != nullptr) *slot = buffer;
    return buffer;
}

IDirectSoundBuffer* DirectSound_LoadWaveFile(IDirectSound* device, const char* path, int32_t flag)
{
    return load_wave_file(device, path, flag);
}

HRESULT DirectSound_CreateWaveBuffer(IDirectSoundBuffer** buffer, uint32_t bytes, const WAVEFORMATEX* format,
                                     int32_t flag)
{
    // This early return leaves the caller's pointer untouched; later failures set it to null.
    if (buffer == nullptr || direct_sound == nullptr) return -1;
    *buffer = nullptr;
    DSBUFFERDESC desc = describe(bytes, format != nullptr ? format : &kDefaultFormat,
                                 flag != 0 ? VEK_WAVE_STATIC_FLAGS : VEK_WAVE_STREAM_FLAGS);
    HRESULT rc = direct_sound->lpVtbl->CreateSoundBuffer(direct_sound, &desc, buffer, nullptr);
    if (rc != DS_OK) *buffer = nullptr;
    return rc;
}

// Returns the number of data bytes already copied, or -1 with the slot null. `bytes` is the
// buffer's size, independent of the sound's length. Reading of the stream goes on at the header
// length plus the returned count.
int32_t DirectSound_CreateStreamingWaveBuffer(IDirectSoundBuffer** slot, uint32_t bytes, uint32_t* header_length,
                                              int32_t stream, uint32_t* data_size)
{
    if (slot == nullptr) return -1;
    *slot = nullptr;
    if (data_size != nullptr) *data_size = 0;
    uint8_t probe[VEK_WAVE_HEADER_PROBE];
    if (FrontendFileStream_ReadBytes(stream, probe, 0, VEK_WAVE_HEADER_PROBE) < VEK_WAVE_HEADER_PROBE) return -1;
    const uint8_t* format = nullptr;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (DirectSound_ParseWaveHeader(probe, VEK_WAVE_HEADER_PROBE, &format, &data, &size) != 1 ||
        data > probe + VEK_WAVE_HEADER_PROBE || direct_sound == nullptr) {
        return -1;
    }
    WAVEFORMATEX wave = DirectSound_WaveFormat(format);
    DSBUFFERDESC desc = describe(bytes, &wave, VEK_WAVE_STREAM_FLAGS);
    IDirectSoundBuffer* buffer = nullptr;
    if (direct_sound->lpVtbl->CreateSoundBuffer(direct_sound, &desc, &buffer, nullptr) != DS_OK || buffer == nullptr) {
        return -1;
    }
    uint32_t header = (uint32_t)(data - probe);
    if (header_length != nullptr) *header_length = header;
    if (data_size != nullptr) *data_size = size;
    // If the data began at 44 in a probe of 256 bytes, 212 bytes would have come along, or just
    // 100 if the chunk held no more.
    uint32_t came = VEK_WAVE_HEADER_PROBE - header;
    if (came > size) came = size;  // the data chunk may end inside the probe
    // With no data in the probe the copy is skipped, because it would report failure for a length
    // of 0.
    if (came > 0 && DirectSound_CopyWaveDataToBuffer(buffer, data, came) == 0) {
        DirectSound_ReleaseBuffer(&buffer);
        return -1;
    }
    *slot = buffer;
    return (int32_t)came;
}

void DirectSound_PlayBuffer(IDirectSoundBuffer* buffer, uint32_t position, int32_t loop, int32_t volume_index)
{
    if (buffer == nullptr) return;
    int32_t index = volume_index < 0 ? 0 : volume_index > 127 ? 127 : volume_index;
    // Position, volume and pan are set before Play so that the first audible sample already has
    // them.
    buffer->lpVtbl->SetCurrentPosition(buffer, position);
    buffer->lpVtbl->SetVolume(buffer, g_directSoundVolumeTable[index]);
    buffer->lpVtbl->SetPan(buffer, 0);
    buffer->lpVtbl->Play(buffer, 0, 0, loop != 0 ? (uint32_t)DSBPLAY_LOOPING : 0u);
}

// A null buffer yields 0, the same value as DS_OK.
HRESULT DirectSound_StopBuffer(IDirectSoundBuffer* buffer)
{
    return buffer != nullptr ? buffer->lpVtbl->Stop(buffer) : 0;
}

// On 1 the caller must hand the same regions and lengths to DirectSound_UnlockBuffer after
// writing. The second region is null unless the range wraps past the buffer's end.
int32_t DirectSound_LockBuffer(IDirectSoundBuffer* buffer, uint32_t offset, uint32_t bytes, void** region1,
                               uint32_t* length1, void** region2, uint32_t* length2)
{
    if (buffer == nullptr) return 0;
    return buffer->lpVtbl->Lock(buffer, offset, bytes, region1, length1, region2, length2, 0) == DS_OK ? 1 : 0;
}

HRESULT DirectSound_UnlockBuffer(IDirectSoundBuffer* buffer, void* region1, uint32_t length1, void* region2,
                                 uint32_t length2)
{
    return buffer != nullptr ? buffer->lpVtbl->Unlock(buffer, region1, length1, region2, length2) : 0;
}

// Failure also gives 0, which can't be told from a cursor at the start.
uint32_t DirectSound_GetPlayCursor(IDirectSoundBuffer* buffer)
{
    uint32_t play = 0, write = 0;
    if (buffer == nullptr || buffer->lpVtbl->GetCurrentPosition(buffer, &play, &write) != DS_OK) return 0;
    return play;
}

// Clears the caller's pointer, so a second call on the same slot does nothing. Other copies of the
// pointer aren't cleared.
void DirectSound_ReleaseBuffer(IDirectSoundBuffer** slot)
{
    if (slot == nullptr || *slot == nullptr) return;
    (*slot)->lpVtbl->Release(*slot);
    *slot = nullptr;
}
