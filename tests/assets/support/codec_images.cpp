/*
 * Draws repeatable test pictures for texture codecs and measures how far a decoded picture is from
 * its source. The pictures come from formulas plus noise with a fixed seed, so the same size gives
 * the same pixels on each call. Eight-bit pictures are compared directly, while HDR ones first go
 * through a curve that squeezes them into 0 to 255. The same curve turns HDR data into RGBA bytes,
 * the form in which source, decoded and difference pictures are written.
 */
#include "assets/support/codec_images.h"

#include <cmath>

#include "platform/support/gpu_env.h"

namespace {

struct Lcg {
    uint32_t state;
    uint32_t next()
    {
        // Relies on unsigned arithmetic wrapping at 32 bits.
        state = state * 1664525u + 1013904223u;
        // Drops the low bits, which repeat after short periods in a generator of this kind.
        // noise(8) then takes the rest modulo 17 and subtracts 8, giving -8 to 8.
        return state >> 8;
    }
    // Uniform in [-range, range].
    int noise(int range) { return (int)(next() % (uint32_t)(2 * range + 1)) - range; }
};

uint8_t clamp8(double v)
{
    // Limits before rounding, so the result fits a byte. Halves round up here: 127.5 gives 128.
    if (v < 0.0) return 0;
    if (v > 255.0) return 255;
    return (uint8_t)lround(v);
}

double mapped(float x)
{
    // Written as a negated test so that NaN becomes 0 too, along with negative values. On the
    // curve 1.0 maps to 128 and 8.0 to 227.
    if (!(x > 0.0f)) x = 0.0f;
    return std::round(255.0 * (double)x / (1.0 + (double)x));
}

} // namespace

std::vector<uint8_t> VekCodecImage_Rgba(int32_t width, int32_t height)
{
    std::vector<uint8_t> px((size_t)width * (size_t)height * 4u);
    Lcg rng{12345u};
    const double two_pi = 6.283185307179586;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = &px[((size_t)y * (size_t)width + (size_t)x) * 4u];
            // One generator runs through the whole picture, so an added, removed or reordered
            // noise call changes all pixels after it.
            const double r = 128.0 + 100.0 * sin(two_pi * x / 97.0) + rng.noise(8);
            const double g = 128.0 + 100.0 * sin(two_pi * y / 61.0 + 1.0) + rng.noise(8);
            double b;
            // The upper half has a smooth diagonal wave in blue and the lower half sharp edges, so
            // one picture holds both easy and hard blocks.
            if (y >= height / 2) {
                // Hard-edged checker of 16-pixel squares.
                b = (((x / 16) + (y / 16)) & 1) ? 230.0 : 25.0;
            } else {
                b = 128.0 + 110.0 * sin(two_pi * (x + y) / 150.0);
            }
            b += rng.noise(8);
            // Alpha rises from 0 at the left to 255 at the right. A width of 1 would divide by
            // zero, so it is opaque instead.
            const double a = width > 1 ? 255.0 * x / (width - 1) : 255.0;
            p[0] = clamp8(r);
            p[1] = clamp8(g);
            p[2] = clamp8(b);
            p[3] = clamp8(a);
        }
    }
    return px;
}

std::vector<uint8_t> VekCodecImage_NormalMap(int32_t width, int32_t height)
{
    std::vector<uint8_t> px((size_t)width * (size_t)height * 4u);
    Lcg rng{777u};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const double nx = 0.6 * sin(x * 0.11) * cos(y * 0.07);
            const double ny = 0.6 * cos(x * 0.05 + 0.5) * sin(y * 0.13);
            // Completes a vector of length 1. The squares of nx and ny add up to 0.72 at most, so
            // the root stays real and z points outward.
            const double nz = sqrt(fmax(0.0, 1.0 - nx * nx - ny * ny));
            uint8_t* p = &px[((size_t)y * (size_t)width + (size_t)x) * 4u];
            // Maps -1 to 1 onto 0 to 255. Only x and y get noise, so the stored vector is not
            // exactly of length 1.
            p[0] = clamp8(127.5 + 127.5 * nx + rng.noise(6));
            p[1] = clamp8(127.5 + 127.5 * ny + rng.noise(6));
            p[2] = clamp8(127.5 + 127.5 * nz);
            p[3] = 255;
        }
    }
    return px;
}

std::vector<float> VekCodecImage_Hdr(int32_t width, int32_t height)
{
    std::vector<float> px((size_t)width * (size_t)height * 3u);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Runs from 0 to 1 across the picture; a side of one pixel uses 0 to avoid dividing by
            // zero.
            const float u = width > 1 ? (float)x / (float)(width - 1) : 0.0f;
            const float v = height > 1 ? (float)y / (float)(height - 1) : 0.0f;
            float* p = &px[((size_t)y * (size_t)width + (size_t)x) * 3u];
            // Red and green reach 8, far above the 1.0 that an eight-bit picture could hold. Blue
            // stays between 0.05 and 4.05.
            p[0] = 8.0f * u * v;
            p[1] = 8.0f * u * u;
            p[2] = 0.05f + 4.0f * (1.0f - v) * (0.5f + 0.5f * sinf(u * 9.0f));
        }
    }
    return px;
}

double VekCodec_Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t channel_mask)
{
    // Pictures that cannot be compared score 0, so a test with a minimum above that fails.
    if (a.size() != b.size() || a.empty()) return 0.0;
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Bit c of the mask selects channel c: 0x7 compares colour and leaves out alpha. At least
        // one channel should be selected.
        if (!((channel_mask >> (i & 3)) & 1u)) continue;
        const double d = (double)a[i] - (double)b[i];
        sum += d * d;
        ++n;
    }
    // Equal pictures would divide by zero, so they get a fixed high score. For comparison, an
    // error of 1 in every value scores about 48.1.
    if (sum == 0.0) return 99.0;
    return 10.0 * log10(255.0 * 255.0 / (sum / (double)n));
}

double VekCodec_PsnrHdr(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size() || a.empty()) return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Differences count as they would after the curve: 8 against 7 is only 227 - 223 = 4
        // steps, but 1 against 0 is 128.
        const double d = mapped(a[i]) - mapped(b[i]);
        sum += d * d;
    }
    if (sum == 0.0) return 99.0;
    return 10.0 * log10(255.0 * 255.0 / (sum / (double)a.size()));
}

std::vector<uint8_t> VekCodec_ToneMap(const std::vector<float>& rgb)
{
    // Three floats become four bytes; a trailing incomplete pixel is dropped.
    std::vector<uint8_t> out(rgb.size() / 3u * 4u);
    for (size_t i = 0; i < rgb.size() / 3u; ++i) {
        for (int c = 0; c < 3; ++c) out[i * 4 + c] = (uint8_t)mapped(rgb[i * 3 + c]);
        out[i * 4 + 3] = 255;
    }
    return out;
}

void VekCodec_WritePictures(const std::string& name, int32_t width, int32_t height, const std::vector<uint8_t>& source,
                            const std::vector<uint8_t>& decoded)
{
    // Buffers that do not match or are too small write no pictures at all, and the caller is not
    // told.
    if (source.size() != decoded.size() || source.size() < (size_t)width * (size_t)height * 4u) return;
    std::vector<uint8_t> diff(source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        if ((i & 3) == 3) {
            // Opaque, because a true alpha difference of 0 would make the picture invisible.
            diff[i] = 255;
            continue;
        }
        // Enlarged eight times to make small errors visible: 5 shows as 40, and from 32 upwards
        // the result is capped at 255.
        const int d = abs((int)source[i] - (int)decoded[i]) * 8;
        diff[i] = (uint8_t)(d > 255 ? 255 : d);
    }
    VekGpu_WritePng(name + "-source", width, height, source.data(), width * 4);
    VekGpu_WritePng(name + "-decoded", width, height, decoded.data(), width * 4);
    VekGpu_WritePng(name + "-difference", width, height, diff.data(), width * 4);
}
