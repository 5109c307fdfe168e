// KTX2 files as the image cache opens them from a path: the bytes are written to a file
// and opened by name, so the whole path (the outside-file rule, the size taken before
// reading, the parse) runs. Any bytes must open or fail cleanly, and every level of
// what opens must hold at least the bytes its size needs.
#include "assets/ktx2_reader.h"
#include "assets/ktx2_writer.h"
#include "support/fuzz_seeds.h"
#include "fuzz/main/fuzz_temp.h"

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The input file: made and unlinked at once, so nothing stays behind however the
// fuzzer ends; it is opened again by name through /proc.
int s_fd = -1;
char s_path[64];

std::vector<uint8_t> taken(uint8_t* bytes, size_t size)
{
    std::vector<uint8_t> out(bytes, bytes + size);
    free(bytes);
    return out;
}

}  // namespace

// Seeds: what the writer makes: RGBA8 with a mip chain, raw and Zstandard levels, BC7
// blocks and a cube map.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    std::string name = VekFuzz_TempTemplate("vek-ktx2-fuzz");
    s_fd = mkstemp(name.data());
    if (s_fd < 0) abort();
    unlink(name.c_str());
    snprintf(s_path, sizeof(s_path), "/proc/self/fd/%d", s_fd);

    std::vector<std::vector<uint8_t>> seeds;
    std::vector<uint8_t> pixels(8 * 4 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (uint8_t)(i * 13);
    for (uint8_t zstd : {0, 1}) {
        uint8_t* out = nullptr;
        size_t size = 0;
        if (write_ktx2_rgba_with_generated_mips_to_buffer(8, 4, pixels.data(), zstd, zstd, &out, &size))
            seeds.push_back(taken(out, size));
    }
    std::vector<uint8_t> blocks(2 * 16, 0x5A);
    const ktx2_level_desc level = {8, 4, blocks.data(), blocks.size()};
    size_t size = 0;
    if (uint8_t* bc7 = build_ktx2_buf(KTX2_VK_BC7_UNORM, 1, &level, 1, 0, &size)) seeds.push_back(taken(bc7, size));
    std::vector<uint8_t> faces(6 * 4 * 4 * 4, 0x33);
    const ktx2_level_desc cube = {4, 4, faces.data(), faces.size()};
    if (uint8_t* c = build_ktx2_buf(37, 6, &cube, 1, 1, &size)) seeds.push_back(taken(c, size));
    VekFuzz_WriteSeeds(*argc, *argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (ftruncate(s_fd, 0) != 0) abort();
    size_t written = 0;
    while (written < size) {
        const ssize_t n = pwrite(s_fd, data + written, size - written, (off_t)written);
        if (n <= 0) abort();
        written += (size_t)n;
    }
    ktx2_texture* t = ktx2_open(s_path);
    if (!t) return 0;
    uint32_t sum = 0;
    for (uint32_t level = 0; level < ktx2_level_count(t); ++level) {
        const ktx2_level_data d = ktx2_level(t, level);
        uint64_t expected = 0;
        if (d.width < 1 || d.height < 1) abort();
        if (!ktx2_expected_level_size(ktx2_format(t), d.width, d.height, ktx2_face_count(t), &expected)) abort();
        if (d.size < expected) abort();
        for (uint32_t face = 0; face < ktx2_face_count(t); ++face) {
            const ktx2_level_data f = ktx2_level_face(t, level, face);
            if (f.size) sum += f.data[0] + f.data[f.size - 1];
        }
    }
    volatile uint32_t read = sum;  // the bytes are read, whatever the optimiser thinks
    (void)read;
    ktx2_close(t);
    return 0;
}
