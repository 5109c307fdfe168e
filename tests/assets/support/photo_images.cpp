#include "assets/support/photo_images.h"

#include <cmath>

namespace {

struct Rng {
    uint32_t state;
    uint32_t next()
    {
        // xorshift32: never reaches 0 from a non-zero start.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    double unit() { return (double)(next() >> 8) / 16777216.0; }
};

// Smooth value noise: a lattice of random values, interpolated with a smoothstep.
struct Lattice {
    int32_t cells_x, cells_y;
    std::vector<double> value;
    Lattice(int32_t cx, int32_t cy, Rng* rng) : cells_x(cx), cells_y(cy), value((size_t)(cx + 2) * (size_t)(cy + 2))
    {
        for (double& v : value) v = rng->unit() * 2.0 - 1.0;
    }
    double at(double u, double v) const
    {
        const double x = u * cells_x, y = v * cells_y;
        const int32_t ix = (int32_t)x, iy = (int32_t)y;
        double fx = x - ix, fy = y - iy;
        fx = fx * fx * (3.0 - 2.0 * fx);
        fy = fy * fy * (3.0 - 2.0 * fy);
        const int32_t stride = cells_x + 2;
        const double a = value[(size_t)iy * stride + ix], b = value[(size_t)iy * stride + ix + 1];
        const double c = value[(size_t)(iy + 1) * stride + ix], d = value[(size_t)(iy + 1) * stride + ix + 1];
        return (a + (b - a) * fx) * (1.0 - fy) + (c + (d - c) * fx) * fy;
    }
};

// Octaves from `base` cells across, each twice as fine and `falloff` as strong.
struct Fractal {
    std::vector<Lattice> octaves;
    double falloff;
    Fractal(int32_t base, int count, double f, Rng* rng) : falloff(f)
    {
        for (int o = 0; o < count; ++o) octaves.emplace_back(base << o, base << o, rng);
    }
    double at(double u, double v) const
    {
        double sum = 0.0, amp = 1.0, norm = 0.0;
        for (const Lattice& l : octaves) {
            sum += amp * l.at(u, v);
            norm += amp * amp;
            amp *= falloff;
        }
        return sum / sqrt(norm);
    }
};

struct Shape {
    double cx, cy, rx, ry, angle; // centre and radii as fractions of the picture
    double softness;              // edge width as a fraction of the radius (0: hard)
    double colour[3];
    double alpha;
    bool box;
};

uint8_t clamp8(double v)
{
    if (v < 0.0) return 0;
    if (v > 255.0) return 255;
    return (uint8_t)lround(v);
}

// Coverage of a shape at (u, v): 1 inside, 0 outside, a ramp across a soft edge.
double coverage(const Shape& s, double u, double v)
{
    const double c = cos(s.angle), sn = sin(s.angle);
    const double dx = u - s.cx, dy = v - s.cy;
    const double x = (dx * c + dy * sn) / s.rx, y = (-dx * sn + dy * c) / s.ry;
    const double d = s.box ? fmax(fabs(x), fabs(y)) : sqrt(x * x + y * y);
    if (s.softness <= 0.0) return d <= 1.0 ? 1.0 : 0.0;
    const double t = (1.0 + s.softness - d) / (2.0 * s.softness);
    return t <= 0.0 ? 0.0 : t >= 1.0 ? 1.0 : t;
}

} // namespace

std::vector<uint8_t> VekPhotoImage(int32_t width, int32_t height, uint32_t seed, bool with_alpha)
{
    std::vector<uint8_t> px((size_t)width * (size_t)height * 4u);
    if (width <= 0 || height <= 0) return px;
    Rng rng{seed * 2654435761u + 0x9E3779B9u};
    if (rng.state == 0) rng.state = 1;
    const Fractal light(2, 2, 0.5, &rng);
    const Fractal luma(4, 7, 0.72, &rng);
    const Fractal chroma_a(3, 6, 0.65, &rng);
    const Fractal chroma_b(3, 6, 0.65, &rng);
    const Fractal texture(24, 3, 0.8, &rng);
    const Fractal cutout(3, 3, 0.5, &rng);
    // Fine detail: colour grain a few texels across in each channel, and leaves or
    // gravel (two colours switching along a fine noise contour) inside a region mask.
    const Fractal fine_r(64, 2, 0.7, &rng), fine_g(64, 2, 0.7, &rng), fine_b(64, 2, 0.7, &rng);
    const Fractal leaves(90, 2, 0.6, &rng);
    const Fractal region(2, 3, 0.5, &rng);
    double leaf_a[3], leaf_b[3];
    for (int c = 0; c < 3; ++c) {
        leaf_a[c] = 40.0 + 120.0 * rng.unit();
        leaf_b[c] = 90.0 + 160.0 * rng.unit();
    }
    double base[3], tint_a[3], tint_b[3];
    for (int c = 0; c < 3; ++c) {
        base[c] = 70.0 + 110.0 * rng.unit();
        tint_a[c] = rng.unit() * 2.0 - 1.0;
        tint_b[c] = rng.unit() * 2.0 - 1.0;
    }
    Shape shapes[24];
    for (Shape& s : shapes) {
        s.cx = rng.unit();
        s.cy = rng.unit();
        s.rx = 0.02 + 0.2 * rng.unit();
        s.ry = 0.02 + 0.2 * rng.unit();
        s.angle = rng.unit() * 3.14159;
        s.softness = rng.unit() < 0.5 ? 0.0 : 0.05 + 0.3 * rng.unit();
        for (double& c : s.colour) c = 255.0 * rng.unit();
        s.alpha = 0.6 + 0.4 * rng.unit();
        s.box = rng.unit() < 0.4;
    }
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const double u = (x + 0.5) / width, v = (y + 0.5) / height;
            const double lit = 0.75 + 0.45 * light.at(u, v) + 0.2 * (u - v);
            const double l = 45.0 * luma.at(u, v) + 18.0 * texture.at(u, v);
            const double ca = 30.0 * chroma_a.at(u, v), cb = 30.0 * chroma_b.at(u, v);
            double rgb[3];
            for (int c = 0; c < 3; ++c) rgb[c] = (base[c] + l + ca * tint_a[c] + cb * tint_b[c]) * lit;
            rgb[0] += 40.0 * fine_r.at(u, v) * lit;
            rgb[1] += 40.0 * fine_g.at(u, v) * lit;
            rgb[2] += 40.0 * fine_b.at(u, v) * lit;
            if (region.at(u, v) > 0.1) {
                const double* leaf = leaves.at(u, v) > 0.0 ? leaf_a : leaf_b;
                for (int c = 0; c < 3; ++c) rgb[c] = leaf[c] * lit + 30.0 * luma.at(v, u);
            }
            for (const Shape& s : shapes) {
                const double k = coverage(s, u, v) * s.alpha;
                if (k <= 0.0) continue;
                // Objects are shaded by the same light and carry the fine texture too.
                for (int c = 0; c < 3; ++c) rgb[c] += k * ((s.colour[c] + 20.0 * texture.at(v, u)) * lit - rgb[c]);
            }
            uint8_t* p = &px[((size_t)y * (size_t)width + (size_t)x) * 4u];
            for (int c = 0; c < 3; ++c) p[c] = clamp8(rgb[c] + (rng.unit() + rng.unit() - 1.0) * 2.0);
            double a = 255.0;
            if (with_alpha) {
                // A smooth fade over the left part, a hard cut-out of a noise contour on
                // the right, and the shapes' own alpha on top.
                const double fade = 128.0 + 200.0 * cutout.at(u, v);
                a = u < 0.5 ? fade : (cutout.at(v, u) > 0.0 ? 255.0 : 0.0);
                if (v > 0.8) a = 255.0;
            }
            p[3] = clamp8(a);
        }
    }
    return px;
}
