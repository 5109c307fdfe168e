// Plays arbitrary bytes as a ".wrk" stream through the film player's stream reading,
// frame by frame, until the stream ends. Reads past the data, frame lengths that
// overrun the read buffer and decodes outside the two frames show up here.
#include "game/frontend/filmcodec.h"
#include "game/frontend/play1.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Source {
    const uint8_t* data;
    size_t size;
    size_t position;
};

int32_t read_source(void* ctx, uint8_t* dst, int32_t n)
{
    Source* s = (Source*)ctx;
    size_t left = s->size - s->position;
    size_t k = n < 0 ? 0 : ((size_t)n < left ? (size_t)n : left);
    if (k > 0) memcpy(dst, s->data + s->position, k);
    s->position += k;
    return (int32_t)k;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> exact(data, data + size);
    std::vector<uint8_t> buffer(PLAY1_READ_BUFFER), last(FILMCODEC_FRAME_BYTES), current(FILMCODEC_FRAME_BYTES);
    Source source = {exact.data(), exact.size(), 0};
    VekStreamPlayback p = {0, 0};
    int frames = 0;
    while (VekPlay1_StreamFrame(&p, read_source, &source, buffer.data(), last.data(), current.data())) {
        if (++frames > 40000) __builtin_trap();  // every frame consumes at least five bytes
    }
    if (memcmp(last.data(), current.data(), FILMCODEC_FRAME_BYTES) != 0) __builtin_trap();
    return 0;
}
