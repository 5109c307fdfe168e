/*
 * Pulls packets through the demuxer, the codec and the resampler into one output buffer, from
 * which reads are copied. Read empties that buffer and then calls produce, which loops until it
 * has a new block, the end or an error. SeekUs moves the demuxer, clears the state behind it and
 * leaves a target, against which trim_to_target cuts the next blocks. Close also serves a
 * half-built decoder, because pointers not yet set are null.
 */
#include "dx/nimbra_audio_decoder.h"

#include "platform/nimbra_log.h"
#include "platform/nimbra_vfs.h"
#include "dx/nimbra_ffmpeg_vfs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <cerrno>
#include <cstdio>
#include <cstring>

// The frames still to hand out run from read_index up to buffered, so equal values mean the buffer
// is used up. A successful seek clears draining, ended and failed together.
struct NimbraAudioDecoder {
    NimbraVfsFile* file;  // owned
    char name[NIMBRA_AUDIO_DECODER_NAME_MAX];
    AVFormatContext* format;
    AVIOContext* io;
    AVCodecContext* codec;
    AVStream* stream;
    AVPacket* packet;
    AVFrame* frame;
    SwrContext* resampler;  // the codec's layout, format and rate -> stereo S16, same rate
    uint8_t* output;        // converted frames, 4 bytes each
    unsigned int output_capacity;
    uint64_t buffered;    // frames in the output buffer
    uint64_t read_index;  // the next of them to hand out
    int32_t stream_index;
    int32_t sample_rate;
    int64_t duration_us;  // -1 when unknown
    int64_t seek_target;  // microseconds; -1 when none is pending
    int32_t draining;     // the end of the file was reached and the codec flushed
    int32_t ended;        // the last converted frame was produced
    int32_t failed;       // a decode error happened; reads give 0 until a seek
};

namespace {

constexpr AVRational kMicroseconds = {1, 1000000};

void log_failure(const NimbraAudioDecoder* d, const char* step, int error)
{
    char text[64];
    if (av_strerror(error, text, sizeof(text)) < 0) {
        std::snprintf(text, sizeof(text), "error %d", error);
    }
    Nimbra_LogError("nimbra.audio_decode", "%s: %s failed: %s", d->name, step, text);
}

// Needs the opened codec and a sample_rate already set, since both describe the conversion. Input
// and output rates are equal, so only layout and sample format change.
int make_resampler(NimbraAudioDecoder* d)
{
    AVChannelLayout out{};
    AVChannelLayout in{};
    av_channel_layout_default(&out, 2);
    // A stream that names no channel order (plain PCM of more than two channels)
    // gets the usual layout for its channel count.
    int r = d->codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC
                ? (av_channel_layout_default(&in, d->codec->ch_layout.nb_channels), 0)
                : av_channel_layout_copy(&in, &d->codec->ch_layout);
    if (r >= 0) {
        r = swr_alloc_set_opts2(&d->resampler, &out, AV_SAMPLE_FMT_S16, d->sample_rate, &in, d->codec->sample_fmt,
                                d->codec->sample_rate, 0, nullptr);
    }
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (r < 0) return r;
    if (d->resampler == nullptr) return AVERROR(ENOMEM);
    return swr_init(d->resampler);
}

// On an error it returns at once and frees nothing; the caller hands the half-built decoder to
// Close.
int open_streams(NimbraAudioDecoder* d)
{
    d->io = NimbraFfmpegVfs_CreateIo(d->file);
    if (d->io == nullptr) return AVERROR(ENOMEM);
    d->format = avformat_alloc_context();
    if (d->format == nullptr) return AVERROR(ENOMEM);
    d->format->pb = d->io;
    // Marks the I/O context as the caller's, so closing the format leaves it for Close to destroy.
    d->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    int r = avformat_open_input(&d->format, nullptr, nullptr, nullptr);  // frees the context on failure
    if (r < 0) return r;
    r = avformat_find_stream_info(d->format, nullptr);
    if (r < 0) return r;
    const AVCodec* decoder = nullptr;
    r = av_find_best_stream(d->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (r < 0) return r;
    if (decoder == nullptr) return AVERROR_DECODER_NOT_FOUND;
    d->stream_index = r;
    d->stream = d->format->streams[r];
    d->codec = avcodec_alloc_context3(decoder);
    if (d->codec == nullptr) return AVERROR(ENOMEM);
    r = avcodec_parameters_to_context(d->codec, d->stream->codecpar);
    if (r < 0) return r;
    r = avcodec_open2(d->codec, decoder, nullptr);
    if (r < 0) return r;
    if (d->codec->sample_rate < 1 || d->codec->ch_layout.nb_channels < 1) return AVERROR_INVALIDDATA;
    d->sample_rate = d->codec->sample_rate;
    r = make_resampler(d);
    if (r < 0) return r;
    d->packet = av_packet_alloc();
    d->frame = av_frame_alloc();
    if (d->packet == nullptr || d->frame == nullptr) return AVERROR(ENOMEM);
    // The container's duration is already in microseconds, while the stream's is in its own time
    // base: at 1/44100, 441000 becomes 10000000. With neither known, the -1 set at opening stays.
    if (d->format->duration != AV_NOPTS_VALUE) {
        d->duration_us = d->format->duration;
    } else if (d->stream->duration != AV_NOPTS_VALUE) {
        d->duration_us = av_rescale_q(d->stream->duration, d->stream->time_base, kMicroseconds);
    }
    return 0;
}

// av_fast_malloc does not keep the old contents, so this may run only once the buffered frames are
// used up. A frame takes 4 bytes, two channels of two bytes each. On failure the pointer becomes
// null and the capacity 0.
bool grow_output(NimbraAudioDecoder* d, int frames)
{
    av_fast_malloc(&d->output, &d->output_capacity, (size_t)frames * 4);
    return d->output != nullptr;
}

// Skips the frames of a freshly converted block that lie before a pending seek
// target. Positions are compared in frames, so the first frame handed out is the
// one at the target time rounded up, whatever packet the container landed on.
void trim_to_target(NimbraAudioDecoder* d)
{
    int64_t ts = d->frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) ts = d->frame->pts;
    // Without a timestamp the block cannot be placed, so the target is dropped and the block is
    // handed out whole.
    if (ts == AV_NOPTS_VALUE) {
        d->seek_target = -1;
        return;
    }
    // SeekUs adds the stream's start time; taking it off here makes both positions count from
    // zero.
    if (d->stream->start_time != AV_NOPTS_VALUE) ts -= d->stream->start_time;
    const int64_t at = av_rescale_q_rnd(ts, d->stream->time_base, AVRational{1, d->sample_rate},
                                        (AVRounding)(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    const int64_t target = av_rescale_rnd(d->seek_target, d->sample_rate, 1000000, AV_ROUND_UP);
    if (at >= target) {
        d->seek_target = -1;
        return;
    }
    // At 44100 Hz a target of 1000001 us rounds up to frame 44101. A block of 1152 frames starting
    // at 43000 gives a skip of 1101, leaving 51 frames to read. Starting at 42000 the skip is
    // 2101, so the whole block is passed over and the target stays pending for the next one.
    const int64_t skip = target - at;
    if (skip < (int64_t)d->buffered) {
        d->read_index = (uint64_t)skip;
        d->seek_target = -1;
    } else {
        d->read_index = d->buffered;
    }
}

// Produces the next converted block into the output buffer: 1 when frames are
// waiting there, 0 at the end, a negative FFmpeg error otherwise.
int produce(NimbraAudioDecoder* d)
{
    for (;;) {
        // The codec is asked for a frame first and fed only when it reports EAGAIN, so a packet
        // holding several frames is emptied before the next is read.
        int r = avcodec_receive_frame(d->codec, d->frame);
        if (r >= 0) {
            const int out = swr_get_out_samples(d->resampler, d->frame->nb_samples);
            if (out < 0) {
                av_frame_unref(d->frame);
                return out;
            }
            if (out == 0) {
                av_frame_unref(d->frame);
                continue;
            }
            if (!grow_output(d, out)) {
                av_frame_unref(d->frame);
                return AVERROR(ENOMEM);
            }
            const int got = swr_convert(d->resampler, &d->output, out, (const uint8_t**)d->frame->extended_data,
                                        d->frame->nb_samples);
            if (got < 0) {
                av_frame_unref(d->frame);
                return got;
            }
            d->buffered = (uint64_t)got;
            d->read_index = 0;
            if (d->seek_target >= 0 && got > 0) trim_to_target(d);
            av_frame_unref(d->frame);
            if (d->read_index < d->buffered) return 1;
            continue;
        }
        if (r == AVERROR(EAGAIN)) {
            // After the flush the codec can no longer be fed, so a request for more input counts
            // as bad data instead of looping forever.
            if (d->draining) return AVERROR_INVALIDDATA;
            for (;;) {
                r = av_read_frame(d->format, d->packet);
                if (r == AVERROR_EOF) {
                    d->draining = 1;
                    // The null packet tells the codec that no input follows, so it gives out the
                    // frames it holds back and then reports AVERROR_EOF.
                    r = avcodec_send_packet(d->codec, nullptr);
                    if (r < 0 && r != AVERROR_EOF && r != AVERROR(EAGAIN)) return r;
                    break;
                }
                if (r == AVERROR(EAGAIN)) continue;
                if (r < 0) return r;
                if (d->packet->stream_index != d->stream_index) {
                    av_packet_unref(d->packet);
                    continue;
                }
                r = avcodec_send_packet(d->codec, d->packet);
                av_packet_unref(d->packet);
                if (r < 0 && r != AVERROR(EAGAIN)) return r;
                break;
            }
            continue;
        }
        if (r == AVERROR_EOF) {
            if (d->ended) return 0;
            // The codec is empty, but the resampler may still hold samples, which a null input
            // drains. Returning 1 leaves ended clear, so the next call comes back here and sets it
            // once nothing remains.
            const int out = swr_get_out_samples(d->resampler, 0);
            if (out > 0) {
                if (!grow_output(d, out)) return AVERROR(ENOMEM);
                const int got = swr_convert(d->resampler, &d->output, out, nullptr, 0);
                if (got < 0) return got;
                if (got > 0) {
                    d->buffered = (uint64_t)got;
                    d->read_index = 0;
                    return 1;
                }
            } else if (out < 0) {
                return out;
            }
            d->ended = 1;
            return 0;
        }
        return r;
    }
}

} // namespace

NimbraAudioDecoder* NimbraAudioDecoder_Open(NimbraVfs* vfs, int32_t root, const char* path)
{
    if (vfs == nullptr || path == nullptr) return nullptr;
    NimbraVfsFile* file = nullptr;
    if (!NimbraVfs_Open(vfs, root, path, NIMBRA_VFS_READ, &file)) return nullptr;
    return NimbraAudioDecoder_OpenFile(file, path);
}

NimbraAudioDecoder* NimbraAudioDecoder_OpenFile(NimbraVfsFile* file, const char* name)
{
    if (file == nullptr) return nullptr;
    // Zeroed memory gives null pointers and clear flags, which Close relies on; fields for which 0
    // is a real value are set to -1 below.
    auto* d = static_cast<NimbraAudioDecoder*>(av_mallocz(sizeof(NimbraAudioDecoder)));
    if (d == nullptr) {
        NimbraVfs_Close(file);
        return nullptr;
    }
    d->file = file;
    d->stream_index = -1;
    d->duration_us = -1;
    d->seek_target = -1;
    av_strlcpy(d->name, name != nullptr && name[0] != '\0' ? name : "<audio>", sizeof(d->name));
    const int r = open_streams(d);
    if (r < 0) {
        log_failure(d, "open", r);
        NimbraAudioDecoder_Close(d);
        return nullptr;
    }
    return d;
}

void NimbraAudioDecoder_GetInfo(const NimbraAudioDecoder* decoder, NimbraAudioDecoderInfo* info)
{
    if (info == nullptr) return;
    if (decoder == nullptr) {
        *info = NimbraAudioDecoderInfo{0, 0, -1};
        return;
    }
    *info = NimbraAudioDecoderInfo{decoder->sample_rate, 2, decoder->duration_us};
}

uint64_t NimbraAudioDecoder_Read(NimbraAudioDecoder* decoder, int16_t* buffer, uint64_t frames)
{
    NimbraAudioDecoder* d = decoder;
    if (buffer == nullptr || frames == 0 || d == nullptr || d->failed) return 0;
    uint64_t written = 0;
    while (written < frames) {
        if (d->read_index < d->buffered) {
            uint64_t n = d->buffered - d->read_index;
            if (n > frames - written) n = frames - written;
            // The buffer counts 16-bit samples, two to a frame, while output counts bytes, four to
            // a frame. From read_index 1101 the copy starts at byte 4404.
            std::memcpy(buffer + written * 2, d->output + d->read_index * 4, (size_t)(n * 4));
            d->read_index += n;
            written += n;
            continue;
        }
        d->buffered = 0;
        d->read_index = 0;
        const int r = produce(d);
        if (r == 0) break;
        if (r < 0) {
            log_failure(d, "decode", r);
            d->failed = 1;
            break;
        }
    }
    return written;
}

int32_t NimbraAudioDecoder_SeekUs(NimbraAudioDecoder* decoder, int64_t microseconds)
{
    NimbraAudioDecoder* d = decoder;
    if (d == nullptr || microseconds < 0) return 0;
    if (d->duration_us >= 0 && d->duration_us < microseconds) return 0;
    int64_t ts = av_rescale_q(microseconds, kMicroseconds, d->stream->time_base);
    if (d->stream->start_time != AV_NOPTS_VALUE) ts += d->stream->start_time;
    // The backward flag asks for a point at or before the time, since trimming can drop early
    // frames but cannot bring back missed ones.
    const int r = av_seek_frame(d->format, d->stream_index, ts, AVSEEK_FLAG_BACKWARD);
    if (r < 0) {
        log_failure(d, "seek", r);
        return 0;
    }
    avcodec_flush_buffers(d->codec);
    // Closing and initialising again throws away samples held from the old position while keeping
    // the conversion settings.
    swr_close(d->resampler);
    if (swr_init(d->resampler) < 0) return 0;
    d->draining = 0;
    d->ended = 0;
    d->failed = 0;
    d->buffered = 0;
    d->read_index = 0;
    d->seek_target = microseconds;
    return 1;
}

void NimbraAudioDecoder_Close(NimbraAudioDecoder* decoder)
{
    NimbraAudioDecoder* d = decoder;
    if (d == nullptr) return;
    av_packet_free(&d->packet);
    av_frame_free(&d->frame);
    swr_free(&d->resampler);
    avcodec_free_context(&d->codec);
    // The format goes before the I/O context it reads through, and the file goes last because that
    // context was created over it.
    if (d->format != nullptr) avformat_close_input(&d->format);
    NimbraFfmpegVfs_DestroyIo(&d->io);
    av_freep(&d->output);
    if (d->file != nullptr) NimbraVfs_Close(d->file);
    av_free(d);
}
