/*
 * Keeps one PCM stream filled from a render callback. Start opens the stream, renders the first
 * blocks on the calling thread, sets the stream playing and then creates the worker, which repeats
 * wait, render and write until the stop flag is up or a stream call falls short. Both threads
 * share the single record s_output, where a nonzero stream means the output is started. Stop
 * raises the flag, pauses the stream to release a waiting worker, joins it, and only then closes
 * the stream and clears the record.
 */
#include "ozmel/vek_audio_output.h"

#include "platform/nimbra_log.h"
#include "platform/nimbra_thread.h"

#include <atomic>
#include <cstring>

namespace {

// 2048 / 256 = 8 blocks fill the stream exactly, so the prefill can write without waiting for
// room.
constexpr int k_prefill_blocks = VEK_AUDIO_OUTPUT_STREAM_FRAMES / VEK_AUDIO_OUTPUT_BLOCK_FRAMES;

const VekAudioStreamOps k_platform_ops = {
    Nimbra_AudioStreamOpen,  Nimbra_AudioStreamWrite, Nimbra_AudioStreamWaitWritable,
    Nimbra_AudioStreamPlay,  Nimbra_AudioStreamPause, Nimbra_AudioStreamClose,
};

struct VekAudioOutput {
    NimbraAudioHandle stream;
    NimbraThread* thread;
    // Fills one block of interleaved 16-bit stereo frames, with `user`; returns nothing.
    VekAudioOutputRender render;
    void* user;
    // Written by the main thread, read by "vek-pcm" between its steps.
    std::atomic<bool> stop;
    // One block, 256 frames * 2 samples. The prefill uses it before the worker exists and the
    // worker uses it until the join, so it has no lock.
    int16_t buffer[VEK_AUDIO_OUTPUT_BLOCK_FRAMES * 2];
};

VekAudioOutput s_output;
const VekAudioStreamOps* s_ops = &k_platform_ops;

void clear_record()
{
    s_output.stream = 0;
    s_output.thread = nullptr;
    s_output.render = nullptr;
    s_output.user = nullptr;
    s_output.stop.store(false, std::memory_order_relaxed);
}

bool render_and_write(VekAudioOutput* out)
{
    out->render(out->user, out->buffer, VEK_AUDIO_OUTPUT_BLOCK_FRAMES);
    return s_ops->write(out->stream, out->buffer, VEK_AUDIO_OUTPUT_BLOCK_FRAMES) == VEK_AUDIO_OUTPUT_BLOCK_FRAMES;
}

int32_t pcm_worker(void* argument)
{
    auto* out = static_cast<VekAudioOutput*>(argument);
    while (!out->stop.load(std::memory_order_acquire)) {
        if (!s_ops->wait_writable(out->stream, VEK_AUDIO_OUTPUT_BLOCK_FRAMES)) {
            break;  // paused, closed or too small
        }
        // The wait may have been long; a stop raised meanwhile must not lead to another callback.
        if (out->stop.load(std::memory_order_acquire)) {
            break;
        }
        out->render(out->user, out->buffer, VEK_AUDIO_OUTPUT_BLOCK_FRAMES);
        // A stop raised while rendering drops this block instead of queuing it.
        if (out->stop.load(std::memory_order_acquire)) {
            break;
        }
        if (s_ops->write(out->stream, out->buffer, VEK_AUDIO_OUTPUT_BLOCK_FRAMES) < VEK_AUDIO_OUTPUT_BLOCK_FRAMES) {
            break;
        }
    }
    return 0;
}

}  // namespace

bool VekAudioOutput_Start(int32_t rate, int32_t channels, VekAudioOutputRender render, void* user)
{
    if (rate < 1 || channels != 2 || render == nullptr || s_output.stream != 0 || s_output.thread != nullptr) {
        return false;
    }
    NimbraAudioHandle stream =
        s_ops->open(rate, 2, NIMBRA_AUDIO_FORMAT_S16, VEK_AUDIO_OUTPUT_STREAM_FRAMES, 1.0f);
    if (stream == 0) {
        Nimbra_LogWarn("vek.audio", "could not open queued PCM stream");
        return false;
    }
    s_output.stream = stream;
    s_output.render = render;
    s_output.user = user;
    s_output.stop.store(false, std::memory_order_release);
    // Must come before the thread is created, since both render into the same buffer.
    for (int i = 0; i < k_prefill_blocks; ++i) {
        if (!render_and_write(&s_output)) {
            Nimbra_LogWarn("vek.audio", "could not prefill queued PCM stream");
            s_ops->close(stream);
            clear_record();
            return false;
        }
    }
    s_ops->play(stream);
    s_output.thread = Nimbra_ThreadCreate("vek-pcm", pcm_worker, &s_output);
    if (s_output.thread == nullptr) {
        s_ops->pause(stream);
        s_ops->close(stream);
        clear_record();
        return false;
    }
    return true;
}

void VekAudioOutput_Stop(void)
{
    if (s_output.stream == 0) {
        return;
    }
    // Raised before the pause, so a worker woken by it finds the flag set.
    s_output.stop.store(true, std::memory_order_release);
    s_ops->pause(s_output.stream);  // wakes a worker waiting for room
    if (s_output.thread != nullptr) {
        Nimbra_ThreadJoin(s_output.thread);
    }
    // Only after the join, because the worker uses the stream, the buffer and the callback until
    // it returns.
    s_ops->close(s_output.stream);
    std::memset(s_output.buffer, 0, sizeof(s_output.buffer));
    clear_record();
}

void VekAudioOutput_SetStreamOps(const VekAudioStreamOps* ops)
{
    // A handle must go back to the functions that opened it, so a swap is ignored while a stream
    // is open.
    if (s_output.stream == 0) {
        s_ops = ops != nullptr ? ops : &k_platform_ops;
    }
}
