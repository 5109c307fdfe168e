/*
 * Plays one piece of wave music either whole from a static buffer or through a ring that is topped
 * up while it plays. Streamed bytes go from the file at the head of the media queue into the
 * staging block and from there into the ring at the write cursor. PlayWaveFile begins with a
 * Shutdown, fills the first half of the ring and starts playback; Update must then run regularly
 * to keep the data ahead of the play cursor and to stop the buffer after the last byte. Looping a
 * streamed file means queueing its path twice and rotating the queue whenever the data runs out.
 */
#include "game/sound/frontend_wave_stream.h"

#include "game/frontend/foption.h"
#include "game/sound/directsound.h"
#include "services/vek_diagnostics.h"
#include "services/vek_storage.h"

#include <cstdlib>
#include <cstring>

IDirectSoundBuffer* g_waveStreamBuffer;
uint8_t* g_waveStreamStaging;
int32_t g_waveStreamLoop;
int32_t g_waveStreamIsStreaming;
int32_t g_waveStreamPlaying;
int32_t g_waveStreamFilling;
int32_t g_waveStreamFillingSaved;
int32_t g_waveStreamEnd;
int32_t g_waveStreamPauseDepth;
uint32_t g_waveStreamWriteCursor;
uint32_t g_waveStreamLastPlayCursor;
uint32_t g_waveStreamPrevFreeBytes;
uint32_t g_waveStreamDataOffset;

namespace {

constexpr uint8_t kSilence = 128;  // unsigned 8-bit silence

// paths[0] is the head, and file, when not null, is the open handle of that head. Unused slots
// hold empty strings.
struct MediaQueue {
    char paths[2][VEK_MEDIA_PATH_MAX];
    int32_t count;
    NimbraVfsFile* file;
};
MediaQueue s_wave_files;

// The streamed file's sample bytes (the data chunk, cut at the file's end) and how many
// of them are still to be read: the bytes after the data chunk are not music.
uint32_t s_data_length;
uint32_t s_data_left;

// Reads up to `count` sample bytes into the staging block; 0 at the end of the data.
uint32_t read_samples(uint32_t count)
{
    // With 1500 sample bytes left, a request for 64000 reads 1500 and the next call returns 0. A
    // failed read returns 0 as well, so callers treat it like the end of the data.
    if (count > s_data_left) count = s_data_left;
    if (count == 0) return 0;
    int32_t n = FrontendFileStream_ReadBytes(1, g_waveStreamStaging, 0, (int32_t)count);
    if (n <= 0) return 0;
    s_data_left -= (uint32_t)n;
    return (uint32_t)n;
}

// A looping file opened again: its header is read past and its data starts over.
bool restart_file(void)
{
    // Rotating closes the file and opens it afresh, so reading restarts at byte 0. The header then
    // passes through the staging block, which is why earlier samples must already be in the ring.
    if (FrontendFileStream_RotateToNext(1) == 0) return false;
    if (g_waveStreamDataOffset > 0 &&
        FrontendFileStream_ReadBytes(1, g_waveStreamStaging, 0, (int32_t)g_waveStreamDataOffset) !=
            (int32_t)g_waveStreamDataOffset) {
        return false;
    }
    s_data_left = s_data_length;
    return true;
}

// Copies n staging bytes into the ring at the write cursor.
void write_ring(uint32_t n)
{
    void *region1 = nullptr, *region2 = nullptr;
    uint32_t length1 = 0, length2 = 0;
    if (DirectSound_LockBuffer(g_waveStreamBuffer, g_waveStreamWriteCursor, n, &region1, &length1, &region2,
                               &length2) == 0) {
        return;  // the chunk is dropped
    }
    // A span that crosses the ring's end comes back as two regions, so the staging block is split:
    // the first part fills region1 and the remainder goes to region2.
    uint32_t first = n < length1 ? n : length1;
    if (first > 0) std::memcpy(region1, g_waveStreamStaging, first);
    uint32_t rest = n - first < length2 ? n - first : length2;
    if (rest > 0 && region2 != nullptr) std::memcpy(region2, g_waveStreamStaging + first, rest);
    // Writing 64000 bytes at cursor 480000 gives regions of 20000 and 44000. The cursor reaches
    // 500000, wraps to 0, and is then set to 44000 because region2 begins at the ring's start.
    g_waveStreamWriteCursor += length1;
    if (g_waveStreamWriteCursor >= VEK_WAVE_RING_BYTES) g_waveStreamWriteCursor -= VEK_WAVE_RING_BYTES;
    if (region2 != nullptr && length2 > 0) g_waveStreamWriteCursor = length2;
    DirectSound_UnlockBuffer(g_waveStreamBuffer, region1, length1, region2, length2);
}

// Reports through `locked` whether the ring could be locked, which start_streaming uses to give up
// before anything plays.
void fill_silence(uint32_t offset, uint32_t bytes, bool* locked)
{
    void *region1 = nullptr, *region2 = nullptr;
    uint32_t length1 = 0, length2 = 0;
    *locked = DirectSound_LockBuffer(g_waveStreamBuffer, offset, bytes, &region1, &length1, &region2, &length2) != 0;
    if (!*locked) return;
    if (region1 != nullptr && length1 > 0) std::memset(region1, kSilence, length1);
    if (region2 != nullptr && length2 > 0) std::memset(region2, kSilence, length2);
    DirectSound_UnlockBuffer(g_waveStreamBuffer, region1, length1, region2, length2);
}

bool is_stream_one(int32_t stream)
{
    return stream == 1;
}

// Its 0 is returned directly by start_streaming, so a start that fails halfway gives back the
// buffer, the staging block and the queued paths through Shutdown.
int32_t could_not_start(const char* path)
{
    VekDiagnostics_Log(1, "VEK98 wave music could not start: %s\n", path);
    FrontendWaveStream_Shutdown();
    return 0;
}

// Starts a file larger than the static limit: 1 when it plays.
int32_t start_streaming(const char* path, int64_t size)
{
    g_waveStreamIsStreaming = 1;
    int32_t queued = 0;
    bool ok = FrontendFileStream_QueueFile(1, path) == 1;
    queued += ok ? 1 : 0;
    // A looping file takes both queue slots, so RotateToNext finds the same path waiting behind
    // the head. The Shutdown in PlayWaveFile has emptied the queue, which leaves room for both.
    if (ok && g_waveStreamLoop != 0) {
        ok = FrontendFileStream_QueueFile(1, path) == 1;
        queued += ok ? 1 : 0;
    }
    if (ok) ok = FrontendFileStream_StartNamedFile(1, path) == 1;
    if (!ok) {
        for (int32_t i = 0; i < queued; ++i) FrontendFileStream_PopHead(1);
        return could_not_start(path);
    }
    uint32_t data_size = 0;
    int32_t d = DirectSound_CreateStreamingWaveBuffer(&g_waveStreamBuffer, VEK_WAVE_RING_BYTES, &g_waveStreamDataOffset,
                                                      1, &data_size);
    g_waveStreamPlaying = 0;
    g_waveStreamFilling = 0;
    g_waveStreamFillingSaved = 0;
    g_waveStreamWriteCursor = 0;
    g_waveStreamStaging = static_cast<uint8_t*>(std::malloc(VEK_WAVE_STAGING_BYTES));
    if (g_waveStreamStaging == nullptr || d < 0) return could_not_start(path);
    // d is taken as the number of sample bytes already placed at the start of the ring, so writing
    // continues behind them; a negative d was rejected above.
    g_waveStreamWriteCursor = (uint32_t)d;
    int64_t in_file = size - (int64_t)g_waveStreamDataOffset;
    // The header's size is not believed beyond the file's end: a 1000000-byte file with its data
    // at offset 44 and a stated size of 1200000 gives 999956 bytes.
    s_data_length = (int64_t)data_size < in_file ? data_size : (uint32_t)in_file;
    s_data_left = s_data_length - (uint32_t)d;
    bool locked = false;
    // Everything behind the first samples becomes silence, so a file that ends during the first
    // fill runs into silence.
    fill_silence((uint32_t)d, VEK_WAVE_RING_BYTES - (uint32_t)d, &locked);
    if (!locked) return could_not_start(path);
    g_waveStreamFilling = 1;
    g_waveStreamEnd = 0;
    // Starting from cursor 0, the steps are 64000, 64000, 64000 and 58000 bytes, ending at 250000.
    // The cursor cannot wrap here because the target is half the ring.
    while (g_waveStreamWriteCursor < VEK_WAVE_AHEAD_BYTES) {
        uint32_t want = VEK_WAVE_AHEAD_BYTES - g_waveStreamWriteCursor;
        if (want > VEK_WAVE_STAGING_BYTES) want = VEK_WAVE_STAGING_BYTES;
        uint32_t n = read_samples(want);
        if (n == 0) {
            // The data ended within the first fill: a looping file starts over once
            // more, any other ends where the ring already holds silence.
            if (g_waveStreamLoop != 0 && s_data_length > 0 && restart_file()) continue;
            if (g_waveStreamLoop == 0) g_waveStreamEnd = 1;
            g_waveStreamFilling = 0;
            break;
        }
        write_ring(n);
    }
    // The ring itself must repeat even for music that plays once, hence the fixed loop argument of
    // 1; g_waveStreamEnd decides when playback stops.
    DirectSound_PlayBuffer(g_waveStreamBuffer, 0, 1, FrontendWaveStream_VolumeIndex());
    g_waveStreamPlaying = 1;
    // The write cursor is at most 250000 here, so with playback at 0 the free space is at least
    // 250000 and the first Update sees no false drop.
    g_waveStreamPrevFreeBytes = VEK_WAVE_AHEAD_BYTES;
    return 1;
}

} // namespace

int32_t FrontendWaveStream_VolumeIndex(void)
{
    const int16_t* w = options_gbl.word;
    return shellext_Prefs_Volume(w[VEK_OPT_MUSIC_ON], w[VEK_OPT_MUSIC_VOL]);
}

int32_t FrontendWaveStream_PlayWaveFile(const char* path, int32_t loop)
{
    FrontendWaveStream_Shutdown();
    // A new file starts unpaused, so a Resume that belongs to an earlier Pause finds depth 0 and
    // does nothing.
    g_waveStreamPauseDepth = 0;
    // Must follow Shutdown, which clears the loop flag.
    g_waveStreamLoop = loop != 0 ? 1 : 0;
    NimbraVfsFile* file = path != nullptr ? VekStorage_Open(VEK_STORAGE_VEK98, path, "rb") : nullptr;
    // Stays -1 when the path is null or when opening or seeking fails, so these cases and an empty
    // file share one refusal below. The handle serves only to measure the size and is closed
    // before playback opens the file again.
    int64_t size = -1;
    if (file != nullptr) {
        if (VekStorage_Seek(file, 0, 2) == 0) size = VekStorage_Tell(file);
        VekStorage_Close(file);
    }
    if (size <= 0) {
        VekDiagnostics_Log(1, "VEK98 wave music is missing or unreadable: %s\n", path != nullptr ? path : "(null)");
        return 0;
    }
    if (size <= VEK_WAVE_STATIC_MAX) {
        // With filling off and no end pending, Update merely tracks the cursors of a static
        // buffer.
        g_waveStreamFilling = 0;
        g_waveStreamIsStreaming = 0;
        if (DirectSound_CreateStaticBufferFromWaveFile(&g_waveStreamBuffer, path, 0) == nullptr) {
            VekDiagnostics_Log(1, "VEK98 wave music has an unsupported RIFF format: %s\n", path);
            return 0;
        }
        DirectSound_PlayBuffer(g_waveStreamBuffer, 0, g_waveStreamLoop, FrontendWaveStream_VolumeIndex());
        g_waveStreamPlaying = 1;
        return 0;
    }
    return start_streaming(path, size);
}

void FrontendWaveStream_Update(void)
{
    if (g_waveStreamBuffer == nullptr) return;
    uint32_t P = DirectSound_GetPlayCursor(g_waveStreamBuffer);
    g_waveStreamLastPlayCursor = P;
    uint32_t W = g_waveStreamWriteCursor;
    // Free bytes from the write cursor forward to the play cursor. With W at 100000, P at 99000
    // gives 499000, while P at 101000 gives 1000; equal cursors count as a wholly free ring.
    uint32_t F = W < P ? P - W : P + VEK_WAVE_RING_BYTES - W;
    // Once no more data is written, F only grows until the play cursor passes the write cursor,
    // where it drops, as from 499000 to 1000. That drop marks the last sample as played. Ordinary
    // refills also shrink F, so the test needs the end flag.
    if (g_waveStreamEnd == 1 && F < g_waveStreamPrevFreeBytes) {
        DirectSound_StopBuffer(g_waveStreamBuffer);
        g_waveStreamPlaying = 0;
        g_waveStreamEnd = 0;
    }
    if (g_waveStreamFilling == 1 && g_waveStreamStaging != nullptr) {
        // Tops the lead up to 250000 in multiples of 4 bytes: F of 300000 asks for 50000, 400002
        // is capped at 64000, and 250000 or less still asks for 1000.
        int32_t C = ((int32_t)F - VEK_WAVE_AHEAD_BYTES) & ~3;
        if (C < 1000) C = 1000;
        if (C > VEK_WAVE_STAGING_BYTES) C = VEK_WAVE_STAGING_BYTES;
        // Strictly less, because a write filling all the free space would put both cursors
        // together, which reads as an empty ring.
        if ((uint32_t)C < F) {
            uint32_t n = read_samples((uint32_t)C);
            if (n > 0) {
                write_ring(n);
            } else if (g_waveStreamLoop != 0) {
                // Nothing is written in this call; the next Update reads from the reopened file.
                restart_file();
            } else {
                bool locked = false;
                fill_silence(W, 0, &locked);
                g_waveStreamEnd = 1;
                g_waveStreamFilling = 0;
            }
        }
    }
    g_waveStreamPrevFreeBytes = F;
}

// Only the outermost call acts. A nested one would save the already cleared filling flag and
// Resume would then never refill. g_waveStreamPlaying stays 1 to tell Resume that there is
// something to restart.
void FrontendWaveStream_Pause(void)
{
    if (g_waveStreamPauseDepth == 0) {
        if (g_waveStreamBuffer != nullptr && g_waveStreamPlaying == 1) {
            DirectSound_StopBuffer(g_waveStreamBuffer);
            g_waveStreamLastPlayCursor = DirectSound_GetPlayCursor(g_waveStreamBuffer);
        }
        g_waveStreamFillingSaved = g_waveStreamFilling;
        g_waveStreamFilling = 0;
    }
    ++g_waveStreamPauseDepth;
}

void FrontendWaveStream_Resume(void)
{
    if (g_waveStreamPauseDepth == 0) return;
    // Three Pause calls need three Resume calls; playback restarts at the cursor saved by the
    // first Pause, with the volume read anew from the options.
    if (--g_waveStreamPauseDepth > 0) return;
    if (g_waveStreamBuffer != nullptr && g_waveStreamPlaying == 1) {
        DirectSound_PlayBuffer(g_waveStreamBuffer, g_waveStreamLastPlayCursor,
                               g_waveStreamLoop != 0 || g_waveStreamIsStreaming != 0 ? 1 : 0,
                               FrontendWaveStream_VolumeIndex());
    }
    g_waveStreamFilling = g_waveStreamFillingSaved;
}

void FrontendWaveStream_Shutdown(void)
{
    g_waveStreamWriteCursor = 0;
    g_waveStreamFilling = 0;
    g_waveStreamLoop = 0;
    g_waveStreamEnd = 0;
    // Two pops empty both slots and close the open file; popping an empty queue is harmless.
    FrontendFileStream_PopHead(1);
    FrontendFileStream_PopHead(1);
    DirectSound_StopBuffer(g_waveStreamBuffer);
    g_waveStreamPlaying = 0;
    DirectSound_ReleaseBuffer(&g_waveStreamBuffer);
    std::free(g_waveStreamStaging);
    g_waveStreamStaging = nullptr;
    s_data_length = 0;
    s_data_left = 0;
}

void FrontendWaveStream_Reset(void)
{
    FrontendWaveStream_Shutdown();
    while (VekMediaStream_Count() > 0) VekMediaStream_PopHead();
    g_waveStreamIsStreaming = 0;
    g_waveStreamFillingSaved = 0;
    g_waveStreamPauseDepth = 0;
    g_waveStreamLastPlayCursor = 0;
    g_waveStreamPrevFreeBytes = 0;
    g_waveStreamDataOffset = 0;
}

// ---- File stream ----

int32_t FrontendFileStream_QueueFile(int32_t stream, const char* path)
{
    if (!is_stream_one(stream) || path == nullptr || path[0] == '\0') return 0;
    return VekMediaStream_Queue(path);
}

int32_t FrontendFileStream_PopHead(int32_t stream)
{
    if (!is_stream_one(stream)) return 0;
    VekMediaStream_PopHead();
    return 1;
}

int32_t FrontendFileStream_StartNamedFile(int32_t stream, const char* path)
{
    if (!is_stream_one(stream) || path == nullptr) return 0;
    size_t length = std::strlen(path);
    for (int32_t i = 0; i < VekMediaStream_Count(); ++i) {
        // Compares only the length of `path`, so a queued path that merely begins with it matches
        // too.
        if (std::strncmp(VekMediaStream_Path(i), path, length) == 0) {
            for (int32_t drop = 0; drop < i; ++drop) VekMediaStream_PopHead();
            return VekMediaStream_OpenHead();
        }
    }
    return 0;
}

int32_t FrontendFileStream_RotateToNext(int32_t stream)
{
    if (!is_stream_one(stream) || VekMediaStream_Count() == 0) return 0;
    char first[VEK_MEDIA_PATH_MAX];
    char next[VEK_MEDIA_PATH_MAX];
    // Both paths are copied first because PopHead shifts the slots they live in. The pop must also
    // precede the queueing, since a full queue refuses a third path. Queue A, B becomes B, A; a
    // single A is reopened.
    std::strcpy(first, VekMediaStream_Path(0));
    std::strcpy(next, VekMediaStream_Path(VekMediaStream_Count() > 1 ? 1 : 0));
    VekMediaStream_PopHead();
    if (first[0] == '\0' || VekMediaStream_Queue(first) == 0) return 0;
    return FrontendFileStream_StartNamedFile(1, next);
}

int32_t FrontendFileStream_ReadBytes(int32_t stream, void* buffer, int32_t offset, int32_t count)
{
    if (!is_stream_one(stream) || buffer == nullptr || count < 1 || offset < 0) return 0;
    if (VekMediaStream_OpenHead() == 0) return 0;
    return VekMediaStream_Read(static_cast<uint8_t*>(buffer) + offset, count);
}

// ---- Media stream queue ----

int32_t VekMediaStream_Queue(const char* path)
{
    // A path of 511 characters fits with its terminator; one of 512 is refused.
    if (path == nullptr || s_wave_files.count >= 2 || std::strlen(path) >= VEK_MEDIA_PATH_MAX) return 0;
    std::strcpy(s_wave_files.paths[s_wave_files.count], path);
    ++s_wave_files.count;
    return 1;
}

void VekMediaStream_PopHead(void)
{
    // The handle belongs to the head, so it is closed before the next path moves into slot 0.
    if (s_wave_files.file != nullptr) {
        VekStorage_Close(s_wave_files.file);
        s_wave_files.file = nullptr;
    }
    if (s_wave_files.count > 0) {
        std::memcpy(s_wave_files.paths[0], s_wave_files.paths[1], VEK_MEDIA_PATH_MAX);
        // Clearing slot 1 keeps unused slots empty: the pop that removes the last path copies this
        // empty string into slot 0.
        s_wave_files.paths[1][0] = '\0';
        --s_wave_files.count;
    }
}

int32_t VekMediaStream_Count(void)
{
    return s_wave_files.count;
}

const char* VekMediaStream_Path(int32_t index)
{
    return index >= 0 && index < 2 ? s_wave_files.paths[index] : "";
}

int32_t VekMediaStream_OpenHead(void)
{
    // An open file is kept with its position, so successive ReadBytes calls continue where the
    // last one stopped.
    if (s_wave_files.file != nullptr) return 1;
    if (s_wave_files.count == 0) return 0;
    s_wave_files.file = VekStorage_Open(VEK_STORAGE_VEK98, s_wave_files.paths[0], "rb");
    return s_wave_files.file != nullptr ? 1 : 0;
}

int32_t VekMediaStream_Read(void* buffer, int32_t count)
{
    if (s_wave_files.file == nullptr || buffer == nullptr || count < 1) return 0;
    return (int32_t)VekStorage_Read(buffer, 1, (size_t)count, s_wave_files.file);
}
