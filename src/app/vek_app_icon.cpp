/*
 * Draws a small icon by arithmetic and wraps it in a BMP header, all in one static buffer. The
 * first call of VekAppIcon_Bytes fills the buffer and sets s_built; later calls return the same
 * pointer, which stays valid for the whole run. The built flag has no lock, so the first call must
 * not race with another.
 */
#include "app/vek_app_icon.h"

#include <cmath>
#include <cstring>

namespace {

enum { kSide = 64, kFileHeader = 14, kInfoHeader = 108 };
static_assert(kFileHeader + kInfoHeader + kSide * kSide * 4 == VEK_APP_ICON_SIZE, "icon layout");

uint8_t s_icon[VEK_APP_ICON_SIZE];
bool s_built;

void put16(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

void put32(uint8_t* p, uint32_t v)
{
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// A swept-wing craft in a ring, drawn with simple distance tests.
uint32_t pixel(int32_t x, int32_t y)
{
    // Samples at the pixel's centre, measured from the middle of the icon: x = 0 gives -31.5 and x
    // = 63 gives 31.5.
    double cx = x + 0.5 - (double)kSide / 2.0, cy = y + 0.5 - (double)kSide / 2.0;
    double r = std::sqrt(cx * cx + cy * cy);
    if (r > 31.0) return 0;
    bool ring = r > 27.0;
    double ay = -cy;  // up is positive
    bool body = std::fabs(cx) < 3.0 && ay > -14.0 && ay < 18.0;
    // The edge falls away with distance from the centre: at cx = 10.5 the wing starts below
    // -3.775.
    bool wing = ay < 2.0 - std::fabs(cx) * 0.55 && ay > -12.0 && std::fabs(cx) < 20.0;
    if (ring) return 0xFF3A8FD8u;
    if (body) return 0xFFF2F2F2u;
    if (wing) return 0xFFB8C4D0u;
    return 0xFF10182Au;
}

void build(void)
{
    memset(s_icon, 0, sizeof(s_icon));
    uint8_t* f = s_icon;
    f[0] = 'B';
    f[1] = 'M';
    put32(f + 2, VEK_APP_ICON_SIZE);
    put32(f + 10, kFileHeader + kInfoHeader);
    uint8_t* h = s_icon + kFileHeader;
    put32(h + 0, kInfoHeader);
    put32(h + 4, kSide);
    put32(h + 8, kSide);  // bottom-up rows
    put16(h + 12, 1);
    put16(h + 14, 32);
    put32(h + 16, 3);  // bit fields
    put32(h + 20, kSide * kSide * 4);
    put32(h + 24, 2835);
    put32(h + 28, 2835);
    put32(h + 40, 0x00FF0000u);  // red mask
    put32(h + 44, 0x0000FF00u);
    put32(h + 48, 0x000000FFu);
    put32(h + 52, 0xFF000000u);  // alpha mask
    put32(h + 56, 0x73524742u);  // "sRGB"
    uint8_t* p = s_icon + kFileHeader + kInfoHeader;
    for (int32_t row = 0; row < kSide; row++) {
        // Row 0 of the file is the bottom of the picture, so it takes y = 63.
        int32_t y = kSide - 1 - row;
        for (int32_t x = 0; x < kSide; x++) put32(p + (row * kSide + x) * 4, pixel(x, y));
    }
}

} // namespace

const uint8_t* VekAppIcon_Bytes(void)
{
    if (!s_built) {
        build();
        s_built = true;
    }
    return s_icon;
}
