// A small streaming decoder over FFmpeg: any audio file FFmpeg reads, through the
// VFS, as interleaved signed 16-bit stereo at the file's own rate. Opening,
// information, sequential reads in any block size, seeking to a time with the frames
// before it trimmed, closing. A decoder is used by one thread at a time.
//
// Failures are logged once in "nimbra.audio_decode" at error level as
// "<name>: <step> failed: <FFmpeg's text>" (step "open", "decode" or "seek"; the
// name "<audio>" when none was given) and reported by the result: null from opening,
// 0 from seeking, a short count from reading (and 0 from every later read until a
// seek succeeds).
#pragma once

#include <cstdint>

struct NimbraVfs;
struct NimbraVfsFile;
struct NimbraAudioDecoder;

enum { NIMBRA_AUDIO_DECODER_NAME_MAX = 1024 };

struct NimbraAudioDecoderInfo {
    int32_t sample_rate;  // Hz; 0 without a decoder
    int32_t channels;     // always 2 for a decoder, 0 without
    int64_t duration_us;  // -1 when unknown
};

// Opens `path` for reading on the VFS root and decodes it; null without a VFS or
// path, or when the file cannot be opened or decoded.
NimbraAudioDecoder* NimbraAudioDecoder_Open(NimbraVfs* vfs, int32_t root, const char* path);
// Takes ownership of the file (closed on failure as well); `name` is used in messages.
NimbraAudioDecoder* NimbraAudioDecoder_OpenFile(NimbraVfsFile* file, const char* name);
// Nothing without `info`; zeros and a duration of -1 without a decoder.
void NimbraAudioDecoder_GetInfo(const NimbraAudioDecoder* decoder, NimbraAudioDecoderInfo* info);
// Writes up to `frames` stereo frames (4 bytes each) and returns how many; 0 at the
// end, on an error, and for a null buffer or decoder or 0 frames.
uint64_t NimbraAudioDecoder_Read(NimbraAudioDecoder* decoder, int16_t* buffer, uint64_t frames);
// Moves to `microseconds` from the start; the next read begins with the frame at
// that time (rounded up to a whole frame). 1, or 0 for no decoder, a negative time,
// a time past a known duration (the position is kept) or a failed seek.
int32_t NimbraAudioDecoder_SeekUs(NimbraAudioDecoder* decoder, int64_t microseconds);
// Frees everything and closes the file; accepts null.
void NimbraAudioDecoder_Close(NimbraAudioDecoder* decoder);
