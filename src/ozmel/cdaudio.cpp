/*
 * Remembers the requested CD volume, capped at 65535, and returns 0.
 */
#include "ozmel/cdaudio.h"

uint16_t cdaudio_volume = 0xFFFF;

int32_t cdaudio_Set_Volume(uint32_t volume)
{
    cdaudio_volume = (uint16_t)(volume > 0xFFFF ? 0xFFFF : volume);
    return 0;
}
