#include "game/flight/collide.h"

uint32_t collide_roughdistance3du(uint32_t a, uint32_t b, uint32_t c)
{
    if (a >= b && a >= c) return a + (b >> 2) + (c >> 2);
    if (b >= a && b >= c) return b + (a >> 2) + (c >> 2);
    return c + (a >> 2) + (b >> 2);
}

int32_t collide_roughdistance3d(int32_t x, int32_t y, int32_t z)
{
    // Magnitudes as unsigned, so that the most negative value has its true size; the
    // sum wraps as the 32-bit result it is.
    uint32_t a = x < 0 ? 0u - (uint32_t)x : (uint32_t)x;
    uint32_t b = y < 0 ? 0u - (uint32_t)y : (uint32_t)y;
    uint32_t c = z < 0 ? 0u - (uint32_t)z : (uint32_t)z;
    return (int32_t)collide_roughdistance3du(a, b, c);
}
