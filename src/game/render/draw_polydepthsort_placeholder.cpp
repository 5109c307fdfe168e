// Stand-in for the depth sort of overlapping polygon objects until complex object
// drawing is built: the first object is taken as the one in front. This file leaves
// when that module arrives.
#include "game/render/draw.h"

uint16_t draw_polydepthsort(uint8_t, uint16_t a, uint16_t, uint16_t, uint8_t, uint16_t, uint16_t, uint16_t)
{
    return a;
}
