/*
 * Plays CD tracks for the MCI and auxiliary volume calls, which all pass through the table s_ops
 * points at. MCI_OPEN scans the track files into a table of lengths and starts the worker if there
 * is none; MCI_SET must then choose the TMSF format before MCI_PLAY is accepted. A play or stop
 * goes through post_locked, which silences the current stream and raises g_cd.generation. The
 * worker copies the request out under the mutex, decodes it block by block and gives up once it
 * sees a newer generation. It then raises g_cd.completed, which a stop waits for.
 */
#include "dx/nimbra_winmm.h"

#include "platform/nimbra_log.h"
#include "platform/nimbra_thread.h"
#include "platform/nimbra_vfs.h"
#include "dx/nimbra_audio_decoder.h"
#include "dx/nimbra_dx_audio.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// STOP has no branch in the worker: the raised generation already cancels the decoding, so the
// worker only has to report completion.
enum : int32_t { REQUEST_NONE = 0, REQUEST_PLAY = 1, REQUEST_STOP = 2, REQUEST_QUIT = 3 };

// Shutdown assigns a fresh CdState, so zero must stay a valid "not set up" value for each field.
struct CdState {
    // Main thread only.
    NimbraVfs* vfs;
    int32_t root;
    char folder[NIMBRA_WINMM_FOLDER_MAX];
    int32_t configured;
    uint32_t open_id;
    // Keeps counting across closes, so an id kept from the previous open does not match the next
    // one.
    uint32_t last_id;
    int32_t time_format_set;
    // The highest track number found, not the number of files: with only tracks 2 and 5 present it
    // is 5.
    int32_t track_count;
    // Indexed by track number, so entry 0 stays unused.
    uint8_t present[NIMBRA_WINMM_MAX_TRACKS + 1];
    int64_t length_us[NIMBRA_WINMM_MAX_TRACKS + 1];
    // Guarded by the mutex (the volume too), shared with the worker.
    uint32_t volume;
    NimbraMutex* mutex;
    NimbraCondition* condition;
    // Made at the first successful open, kept through closes and joined at shutdown. Only the
    // main-thread calls read or set it, and they do so without the mutex.
    NimbraThread* worker;
    int32_t request;
    uint64_t generation;
    // The newest generation the worker has finished with. If requests 5 and 6 are posted before it
    // wakes, it sees only 6 and stores 6, which also satisfies a wait for 5.
    uint64_t completed;
    // Owned by this field from mci_play until the worker takes it and nulls it; the null keeps
    // post_locked from closing a file that is being decoded.
    NimbraVfsFile* pending_file;
    char pending_path[NIMBRA_WINMM_PATH_MAX];
    int64_t start_us;
    int64_t end_us;
    // A handle leaves this field under the mutex before it is closed, so code holding the mutex
    // may use any non-zero value found here.
    NimbraAudioHandle stream;
};

CdState g_cd;

const NimbraDxAudioOps* audio(void)
{
    return NimbraDxAudio_Ops();
}

// Holds the mutex for a scope. The mutex exists only after a successful configure, so callers
// first check that the device is configured or open, or that the mutex is there.
class Locked {
public:
    Locked() { Nimbra_MutexLock(g_cd.mutex); }
    ~Locked() { Nimbra_MutexUnlock(g_cd.mutex); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// Maps the low word linearly to 0.0 to 1.0: 0xFFFF gives 1.0 and 0x8000 about 0.5. The high word
// is ignored.
float gain_of(uint32_t volume)
{
    return (float)(volume & 0xFFFFu) / 65535.0f;
}

// "%s/Track%02d.ogg"; false when it does not fit.
bool track_path(int32_t track, char* out)
{
    const int n = std::snprintf(out, NIMBRA_WINMM_PATH_MAX, "%s/Track%02d.ogg", g_cd.folder, track);
    // snprintf returns the length without the terminator, so a result equal to the buffer size
    // already means a cut path.
    return n > 0 && n < NIMBRA_WINMM_PATH_MAX;
}

void clear_tracks(void)
{
    g_cd.track_count = 0;
    std::memset(g_cd.present, 0, sizeof(g_cd.present));
    std::memset(g_cd.length_us, 0, sizeof(g_cd.length_us));
}

// Every present track must open and report a positive length; gaps are allowed.
bool NimbraWinmm_ScanTracks(void)
{
    clear_tracks();
    char path[NIMBRA_WINMM_PATH_MAX];
    for (int32_t t = 1; t <= NIMBRA_WINMM_MAX_TRACKS; ++t) {
        if (!track_path(t, path)) {
            clear_tracks();
            return false;
        }
        if (!NimbraVfs_Exists(g_cd.vfs, g_cd.root, path)) continue;
        NimbraAudioDecoder* decoder = NimbraAudioDecoder_Open(g_cd.vfs, g_cd.root, path);
        NimbraAudioDecoderInfo info{};
        NimbraAudioDecoder_GetInfo(decoder, &info);
        NimbraAudioDecoder_Close(decoder);
        // One bad file fails the whole scan and empties the table, so an open never succeeds with
        // part of the tracks.
        if (decoder == nullptr || info.duration_us <= 0) {
            clear_tracks();
            return false;
        }
        g_cd.present[t] = 1;
        g_cd.length_us[t] = info.duration_us;
        g_cd.track_count = t;
    }
    return g_cd.track_count != 0;
}

// Microseconds of a TMSF value's minutes, seconds and frames (the track byte aside).
int64_t tmsf_us(uint32_t tmsf)
{
    const int64_t minutes = (tmsf >> 8) & 0xFF, seconds = (tmsf >> 16) & 0xFF, frames = (tmsf >> 24) & 0xFF;
    return (seconds + minutes * 60) * 1000000 + frames * 1000000 / 75;
}

// ---- Worker ----

bool still_current(uint64_t generation)
{
    Locked lock;
    return g_cd.generation == generation;
}

void NimbraWinmm_DecodeRequest(NimbraVfsFile* file, const char* path, int64_t start_us, int64_t end_us,
                               uint64_t generation)
{
    NimbraAudioDecoder* decoder = NimbraAudioDecoder_OpenFile(file, path);
    if (decoder == nullptr) return;
    // Declared up here because C++ does not let a goto jump forward past an initialisation in the
    // same scope.
    NimbraAudioDecoderInfo info{};
    NimbraAudioHandle stream = 0;
    NimbraAudioHandle previous = 0;
    bool installed = false;
    int64_t frames = 0;
    uint32_t volume = 0;
    if (!still_current(generation)) goto done;
    NimbraAudioDecoder_GetInfo(decoder, &info);
    // Two channels are required because s_block and the stream are laid out as left and right
    // samples.
    if (info.sample_rate <= 0 || info.channels != 2 || !NimbraAudioDecoder_SeekUs(decoder, start_us)) goto done;
    if (!still_current(generation)) goto done;
    {
        // The volume is copied so that the mutex is not held while the stream opens; the install
        // step below compares it again.
        Locked lock;
        volume = g_cd.volume;
    }
    stream = audio()->stream_open(info.sample_rate, 2, NIMBRA_AUDIO_FORMAT_S16, (uint64_t)info.sample_rate,
                                  gain_of(volume));
    if (stream == 0) goto done;
    {
        Locked lock;
        // Comparing, swapping the handle and starting playback share one lock. A request posted
        // earlier prevents the install, and one posted later finds this stream and pauses it.
        if (g_cd.generation == generation) {
            previous = g_cd.stream;
            g_cd.stream = stream;
            // A volume set while the stream was being opened found no stream to set.
            if (g_cd.volume != volume) audio()->stream_set_gain(stream, gain_of(g_cd.volume));
            audio()->stream_play(stream);
            installed = true;
        }
    }
    if (!installed) {
        audio()->stream_close(stream);
        goto done;
    }
    // The old handle is no longer in g_cd, so the main thread cannot reach it and it can be closed
    // outside the mutex.
    if (previous != 0) audio()->stream_close(previous);
    // The length of the stretch in sample frames: 2.5 seconds at 44100 Hz is 110250.
    frames = (end_us - start_us) * info.sample_rate / 1000000;
    {
        static int16_t s_block[NIMBRA_WINMM_WRITE_FRAMES * 2];  // the worker's alone
        // The generation is checked again after the wait and after the read, since a request may
        // arrive during either. 10000 frames go out as 4096, 4096 and 1808 if each read is full.
        // The stream stays in g_cd.stream afterwards, so what is already buffered can play out.
        while (frames > 0) {
            if (!still_current(generation)) break;
            const uint64_t n = frames < NIMBRA_WINMM_WRITE_FRAMES ? (uint64_t)frames : (uint64_t)NIMBRA_WINMM_WRITE_FRAMES;
            if (!audio()->stream_wait_writable(stream, n)) break;
            if (!still_current(generation)) break;
            const uint64_t got = NimbraAudioDecoder_Read(decoder, s_block, n);
            if (got == 0) break;
            if (!still_current(generation)) break;
            if (audio()->stream_write(stream, s_block, got) < got) break;
            frames -= (int64_t)got;
        }
    }
done:
    NimbraAudioDecoder_Close(decoder);
}

int32_t NimbraWinmm_WorkerMain(void*)
{
    // Matches the zero generation of a fresh CdState, so a request posted before this thread first
    // runs is still noticed.
    uint64_t seen = 0;
    for (;;) {
        Nimbra_MutexLock(g_cd.mutex);
        while (g_cd.generation == seen) Nimbra_ConditionWait(g_cd.condition, g_cd.mutex);
        const int32_t request = g_cd.request;
        const uint64_t generation = g_cd.generation;
        NimbraVfsFile* file = nullptr;
        char path[NIMBRA_WINMM_PATH_MAX] = "";
        int64_t start_us = 0, end_us = 0;
        if (request == REQUEST_PLAY) {
            file = g_cd.pending_file;
            g_cd.pending_file = nullptr;
            // Copied under the mutex because the next mci_play overwrites pending_path while this
            // request may still be decoding.
            std::memcpy(path, g_cd.pending_path, sizeof(path));
            start_us = g_cd.start_us;
            end_us = g_cd.end_us;
        }
        Nimbra_MutexUnlock(g_cd.mutex);
        if (file != nullptr) NimbraWinmm_DecodeRequest(file, path, start_us, end_us, generation);
        {
            Locked lock;
            // Reported even when decoding failed or was cancelled; otherwise stop_and_wait would
            // never return.
            if (g_cd.completed < generation) g_cd.completed = generation;
            Nimbra_ConditionBroadcast(g_cd.condition);
        }
        if (request == REQUEST_QUIT) return 0;
        seen = generation;
    }
}

// ---- Requests from the main thread ----

// Under the mutex: drops a play request the worker has not taken and silences the
// current stream at once, then posts `request`; the new generation.
uint64_t post_locked(int32_t request)
{
    if (g_cd.pending_file != nullptr) {
        NimbraVfs_Close(g_cd.pending_file);
        g_cd.pending_file = nullptr;
    }
    if (g_cd.stream != 0) {
        // Nothing resumes a paused stream: the next play opens its own, so a block the worker
        // still writes here after the flush is not heard.
        audio()->stream_pause(g_cd.stream);
        audio()->stream_flush(g_cd.stream);
    }
    g_cd.request = request;
    const uint64_t generation = ++g_cd.generation;
    // The worker and a waiting stop share one condition variable, so both sides broadcast and test
    // their own condition in a loop.
    Nimbra_ConditionBroadcast(g_cd.condition);
    return generation;
}

// Stops playback and waits until the worker has let go of it.
void stop_and_wait(void)
{
    if (g_cd.worker == nullptr) return;
    Locked lock;
    const uint64_t generation = post_locked(REQUEST_STOP);
    while (g_cd.completed < generation) Nimbra_ConditionWait(g_cd.condition, g_cd.mutex);
}

void close_stream(void)
{
    NimbraAudioHandle stream = 0;
    {
        Locked lock;
        stream = g_cd.stream;
        g_cd.stream = 0;
    }
    if (stream != 0) audio()->stream_close(stream);
}

void close_device(void)
{
    // The wait comes first because the worker may still be writing to the stream that close_stream
    // closes.
    stop_and_wait();
    close_stream();
    g_cd.open_id = 0;
    g_cd.time_format_set = 0;
    clear_tracks();
}

bool is_open_device(MCIDEVICEID device)
{
    // Without the zero test, device id 0 would match while the device is closed.
    return g_cd.open_id != 0 && device == g_cd.open_id;
}

MCIERROR mci_open(uint32_t flags, MCI_OPEN_PARMSA* p)
{
    if (p == nullptr || (flags & MCI_OPEN_TYPE) == 0 || p->lpstrDeviceType == nullptr ||
        strcasecmp(p->lpstrDeviceType, "cdaudio") != 0 || !g_cd.configured) {
        return MCIERR_INVALID_DEVICE_ID;
    }
    // Only one device is open at a time; opening again stops playback and makes the earlier id
    // invalid.
    if (g_cd.open_id != 0) close_device();
    if (!NimbraWinmm_ScanTracks()) return MCIERR_INVALID_DEVICE_ID;
    if (g_cd.worker == nullptr) {
        g_cd.worker = Nimbra_ThreadCreate("nimbra-cdaudio", NimbraWinmm_WorkerMain, nullptr);
        if (g_cd.worker == nullptr) {
            clear_tracks();
            return MCIERR_INVALID_DEVICE_ID;
        }
    }
    // Skips 0 on wrap-around, because 0 means closed.
    if (++g_cd.last_id == 0) ++g_cd.last_id;
    g_cd.open_id = g_cd.last_id;
    p->wDeviceID = g_cd.open_id;
    return 0;
}

// All checks and the file open come before post_locked, so a refused play leaves the current
// playback running.
MCIERROR mci_play(MCIDEVICEID device, uint32_t flags, const MCI_PLAY_PARMS* p)
{
    if (p == nullptr || !is_open_device(device) || !g_cd.time_format_set) return MCIERR_INVALID_DEVICE_ID;
    if ((flags & MCI_FROM) == 0) return MCIERR_UNSUPPORTED_FUNCTION;
    const int32_t track = (int32_t)(p->dwFrom & 0xFF);
    // The upper bound keeps the index inside the arrays, as the track byte can reach 255; the
    // present test rejects gaps below the highest track.
    if (track == 0 || track > g_cd.track_count || !g_cd.present[track]) return MCIERR_OUTOFRANGE;
    const int64_t start_us = tmsf_us(p->dwFrom);
    int64_t end_us = g_cd.length_us[track];
    if ((flags & MCI_TO) != 0) {
        const int64_t to = tmsf_us(p->dwTo);
        // MCI_TO can only shorten the stretch: in a track of 3:05, a target of 1:30 ends it at
        // 90000000 and one of 9:00 leaves the track's end.
        if (to < end_us) end_us = to;
    }
    if (end_us <= start_us) return MCIERR_OUTOFRANGE;
    char path[NIMBRA_WINMM_PATH_MAX];
    NimbraVfsFile* file = nullptr;
    if (!track_path(track, path) || !NimbraVfs_Open(g_cd.vfs, g_cd.root, path, NIMBRA_VFS_READ, &file)) {
        return MCIERR_INVALID_DEVICE_ID;
    }
    // The worker reads the request only once the mutex is left, so it is filled in
    // after posting.
    Locked lock;
    // Must come before pending_file is set, since post_locked closes whatever file it finds there.
    post_locked(REQUEST_PLAY);
    g_cd.pending_file = file;
    std::memcpy(g_cd.pending_path, path, sizeof(path));
    g_cd.start_us = start_us;
    g_cd.end_us = end_us;
    return 0;
}

MCIERROR mci_status(MCIDEVICEID device, uint32_t flags, MCI_STATUS_PARMS* p)
{
    if (p == nullptr || !is_open_device(device)) return MCIERR_INVALID_DEVICE_ID;
    if ((flags & MCI_STATUS_ITEM) == 0) return MCIERR_UNSUPPORTED_FUNCTION;
    if (p->dwItem == MCI_STATUS_NUMBER_OF_TRACKS) {
        p->dwReturn = (uintptr_t)g_cd.track_count;
        return 0;
    }
    if (p->dwItem == MCI_STATUS_LENGTH && (flags & MCI_TRACK) != 0) {
        if (p->dwTrack == 0 || p->dwTrack > (uint32_t)g_cd.track_count) return MCIERR_OUTOFRANGE;
        const int64_t length = g_cd.length_us[p->dwTrack];  // 0 for a gap
        // Rounds down to whole frames. 185500000 us is 13912 frames, thus 185 seconds and 37
        // frames, and 13912500000 / 4500000000 gives 3 minutes: 3:05:37. The large divisor is 60 *
        // 75 * 1000000.
        const int64_t frames = length * 75 / 1000000;
        const int64_t seconds = frames / 75;
        const int64_t minutes = length * 75 / 4500000000LL;
        p->dwReturn = MCI_MAKE_MSF((uint32_t)minutes, (uint32_t)(seconds % 60), (uint32_t)(frames % 75));
        return 0;
    }
    return MCIERR_UNSUPPORTED_FUNCTION;
}

MCIERROR emu_send_command(MCIDEVICEID device, uint32_t message, uintptr_t flags, uintptr_t param)
{
    const uint32_t f = (uint32_t)flags;
    switch (message) {
    case MCI_OPEN:
        return mci_open(f, reinterpret_cast<MCI_OPEN_PARMSA*>(param));
    case MCI_CLOSE:
        if (!is_open_device(device)) return MCIERR_INVALID_DEVICE_ID;
        close_device();
        return 0;
    case MCI_PLAY:
        return mci_play(device, f, reinterpret_cast<const MCI_PLAY_PARMS*>(param));
    case MCI_STOP:
        if (!is_open_device(device)) return MCIERR_INVALID_DEVICE_ID;
        // The device stays open and keeps its time format, so a play may follow directly; a close
        // clears the format.
        stop_and_wait();
        return 0;
    case MCI_SET: {
        if (!is_open_device(device)) return MCIERR_INVALID_DEVICE_ID;
        const auto* p = reinterpret_cast<const MCI_SET_PARMS*>(param);
        if (p != nullptr && (f & MCI_SET_TIME_FORMAT) != 0 && p->dwTimeFormat == MCI_FORMAT_TMSF) {
            g_cd.time_format_set = 1;
            return 0;
        }
        return MCIERR_UNSUPPORTED_FUNCTION;
    }
    case MCI_STATUS:
        return mci_status(device, f, reinterpret_cast<MCI_STATUS_PARMS*>(param));
    default:
        Nimbra_LogWarn("nimbra.winmm", "unsupported MCI message 0x%x", message);
        return MCIERR_UNRECOGNIZED_COMMAND;
    }
}

uint32_t emu_aux_count(void)
{
    return g_cd.configured ? 1u : 0u;
}

uint32_t emu_aux_caps(uintptr_t device, AUXCAPSA* caps, uint32_t size)
{
    if (!g_cd.configured || device != 0) return MMSYSERR_BADDEVICEID;
    if (caps == nullptr || size < sizeof(AUXCAPSA)) return MCIERR_OUTOFRANGE;
    std::memset(caps, 0, sizeof(*caps));
    std::snprintf(caps->szPname, sizeof(caps->szPname), "%s", "Nimbra CD Audio");
    caps->wTechnology = AUXCAPS_CDAUDIO;
    caps->dwSupport = AUXCAPS_VOLUME | AUXCAPS_LRVOLUME;
    return MMSYSERR_NOERROR;
}

uint32_t emu_aux_get_volume(uint32_t device, uint32_t* volume)
{
    if (!g_cd.configured || device != 0) return MMSYSERR_BADDEVICEID;
    if (volume == nullptr) return MCIERR_OUTOFRANGE;
    Locked lock;
    *volume = g_cd.volume;
    return MMSYSERR_NOERROR;
}

uint32_t emu_aux_set_volume(uint32_t device, uint32_t volume)
{
    if (!g_cd.configured || device != 0) return MMSYSERR_BADDEVICEID;
    Locked lock;
    g_cd.volume = volume;
    // Only the left (low) word sets the stream's gain.
    if (g_cd.stream != 0) audio()->stream_set_gain(g_cd.stream, gain_of(volume));
    return MMSYSERR_NOERROR;
}

const NimbraWinmmOps kEmulation = {emu_send_command, emu_aux_count, emu_aux_caps, emu_aux_get_volume,
                                   emu_aux_set_volume};
// Kept outside g_cd, so a table set by NimbraWinmm_SetOps survives a shutdown.
const NimbraWinmmOps* s_ops = &kEmulation;

} // namespace

int32_t NimbraWinmm_ConfigureCdAudio(const NimbraCdAudioConfig* config)
{
    if (config == nullptr || config->vfs == nullptr || config->folder == nullptr || config->folder[0] == '\0') {
        return 0;
    }
    if (g_cd.mutex == nullptr) {
        g_cd.mutex = Nimbra_MutexCreate();
        g_cd.condition = Nimbra_ConditionCreate();
        if (g_cd.mutex == nullptr || g_cd.condition == nullptr) {
            // Shutdown copes with a half-made pair, whichever of the two is null.
            NimbraWinmm_Shutdown();
            return 0;
        }
    }
    const size_t length = std::strlen(config->folder);
    // Tested before anything is stored, so a folder that is too long leaves the earlier place in
    // force.
    if (length >= NIMBRA_WINMM_FOLDER_MAX) return 0;
    g_cd.vfs = config->vfs;
    g_cd.root = config->root;
    std::memcpy(g_cd.folder, config->folder, length + 1);
    g_cd.configured = 1;
    Locked lock;
    g_cd.volume = 0xFFFFFFFFu;
    return 1;
}

void NimbraWinmm_Shutdown(void)
{
    if (g_cd.mutex == nullptr) {
        Nimbra_ConditionDestroy(g_cd.condition);
        g_cd = CdState{};
        return;
    }
    if (g_cd.open_id != 0) close_device();
    if (g_cd.worker != nullptr) {
        {
            Locked lock;
            post_locked(REQUEST_QUIT);
        }
        // The join comes after the lock is released, because the worker needs the mutex to finish,
        // and before the mutex and condition are destroyed.
        Nimbra_ThreadJoin(g_cd.worker);
        g_cd.worker = nullptr;
    }
    close_stream();
    if (g_cd.pending_file != nullptr) NimbraVfs_Close(g_cd.pending_file);
    Nimbra_ConditionDestroy(g_cd.condition);
    Nimbra_MutexDestroy(g_cd.mutex);
    g_cd = CdState{};
}

void NimbraWinmm_GetState(NimbraWinmmState* out)
{
    if (out == nullptr) return;
    *out = NimbraWinmmState{};
    out->configured = g_cd.configured;
    out->open_device = g_cd.open_id;
    out->track_count = g_cd.track_count;
    out->worker_running = g_cd.worker != nullptr ? 1 : 0;
    // Without a mutex no worker or stream can exist, and the zeros already in the record are
    // right.
    if (g_cd.mutex == nullptr) return;
    Locked lock;
    out->stream = g_cd.stream;
    out->generation = g_cd.generation;
    out->completed_generation = g_cd.completed;
}

void NimbraWinmm_SetOps(const NimbraWinmmOps* ops)
{
    // Keeps the pointer, so the table must outlive its use; its entries are called without a null
    // check.
    s_ops = ops != nullptr ? ops : &kEmulation;
}

MCIERROR mciSendCommandA(MCIDEVICEID device, uint32_t message, uintptr_t flags, uintptr_t param)
{
    return s_ops->send_command(device, message, flags, param);
}

uint32_t auxGetNumDevs(void)
{
    return s_ops->aux_count();
}

uint32_t auxGetDevCapsA(uintptr_t device, AUXCAPSA* caps, uint32_t size)
{
    return s_ops->aux_caps(device, caps, size);
}

uint32_t auxGetVolume(uint32_t device, uint32_t* volume)
{
    return s_ops->aux_get_volume(device, volume);
}

uint32_t auxSetVolume(uint32_t device, uint32_t volume)
{
    return s_ops->aux_set_volume(device, volume);
}
