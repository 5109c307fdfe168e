// Arbitrary bytes as a DELT image: through the literal converter into an output of a
// size the input picks, and through both delta-add drawers at a position and clip the
// input picks, on canvases 320 and 640 bytes wide. The converter's output is then
// drawn too, since it is itself a DELT image.
#include "game/frontend/filmcodec.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

int16_t take16(const uint8_t*& p)
{
    int16_t v = int16_t(uint16_t(p[0] | (p[1] << 8)));
    p += 2;
    return v;
}

void draw(const std::vector<uint8_t>& image, int32_t pitch, int32_t rows, const RavikRect& clip, int16_t x, int16_t y,
          uint8_t colour)
{
    std::vector<uint8_t> canvas(size_t(pitch) * rows, 3);
    deltadd_Delta_Add_Image(canvas.data(), pitch, rows, &clip, image.data(), uint32_t(image.size()), x, y, colour);
    if (image.size() >= 8) {
        // The clipped drawer straight on the lines, limits kept inside the canvas.
        int32_t l = clip.left < 0 ? 0 : clip.left % pitch, t = clip.top < 0 ? 0 : clip.top % rows;
        int32_t r = clip.right < 0 ? 0 : clip.right % pitch, b = clip.bottom < 0 ? 0 : clip.bottom % rows;
        deltadd_Delta_Add_Clip(canvas.data(), pitch, image.data() + 8, uint32_t(image.size() - 8), x, y, colour, l, t,
                               r, b);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // 2 bytes output size, 2 x, 2 y, 8 clip, 1 colour, 1 pitch choice, then the image.
    if (size < 16 || size > 70000)
        return 0;
    const uint8_t* p = data;
    int32_t out_size = uint16_t(take16(p));
    int16_t x = take16(p), y = take16(p);
    RavikRect clip;
    clip.top = take16(p);
    clip.left = take16(p);
    clip.bottom = take16(p);
    clip.right = take16(p);
    uint8_t colour = *p++;
    bool wide = (*p++ & 1) != 0;
    std::vector<uint8_t> image(p, data + size);
    int32_t pitch = wide ? 640 : 320, rows = wide ? 480 : 200;

    std::vector<uint8_t> exact_out(static_cast<size_t>(out_size));
    int32_t n = play1_Literal_Image(exact_out.data(), out_size, image.data(), uint32_t(image.size()));
    if (n < 0 || n > out_size)
        __builtin_trap();
    draw(image, pitch, rows, clip, x, y, colour);
    if (n > 0)
        draw(std::vector<uint8_t>(exact_out.begin(), exact_out.begin() + n), pitch, rows, clip, x, y, colour);
    return 0;
}
