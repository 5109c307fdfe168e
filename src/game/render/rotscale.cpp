#include "game/render/rotscale.h"

uint16_t rotscale_calcscale(int32_t distance, uint16_t size, uint16_t scale)
{
    uint32_t d = (distance < 0 ? 0u - (uint32_t)distance : (uint32_t)distance) >> 8;
    if (d == 0) return 0;
    uint32_t product = (size / d) * (uint32_t)scale;
    if (product > 262399) return 1024;
    return (uint16_t)(product >> 8);
}
