// Any bytes through the VFS-backed audio decoder: open, read everything, seek back
// into the middle and read again. Each step must fail cleanly or give whole frames.
#include "platform/nimbra_vfs.h"
#include "dx/nimbra_audio_decoder.h"
#include "fuzz/main/fuzz_temp.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

static NimbraVfs* s_vfs;
static std::string s_file;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    std::string name = VekFuzz_TempTemplate("vek-audio-decoder-fuzz");
    if (!mkdtemp(name.data())) abort();
    const std::string root = name;
    s_file = root + "/Track01.ogg";
    NimbraVfsDesc desc = {"Org", "App", root.c_str(), root.c_str(), nullptr, nullptr};
    s_vfs = NimbraVfs_Create(&desc);
    if (!s_vfs) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = fopen(s_file.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
    NimbraAudioDecoder* d = NimbraAudioDecoder_Open(s_vfs, 0, "Track01.ogg");
    if (!d) return 0;
    NimbraAudioDecoderInfo info{};
    NimbraAudioDecoder_GetInfo(d, &info);
    if (info.sample_rate < 1 || info.channels != 2) abort();
    static int16_t buffer[4096 * 2];
    // Bounded: a tiny file may still claim hours of audio.
    uint64_t total = 0;
    for (int i = 0; i < 64; ++i) {
        const uint64_t got = NimbraAudioDecoder_Read(d, buffer, 4096);
        if (got > 4096) abort();
        if (got == 0) break;
        total += got;
    }
    if (NimbraAudioDecoder_SeekUs(d, info.duration_us > 0 ? info.duration_us / 2 : 0)) {
        if (NimbraAudioDecoder_Read(d, buffer, 1000) > 1000) abort();
    }
    (void)total;
    NimbraAudioDecoder_Close(d);
    return 0;
}
