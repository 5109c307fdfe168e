#include "platform/nimbra_present.h"

int32_t Nimbra_PixelFormatBytes(uint32_t format)
{
    switch (format) {
    case NIMBRA_PIXEL_INDEX8: return 1;
    case NIMBRA_PIXEL_XRGB1555:
    case NIMBRA_PIXEL_RGB565: return 2;
    case NIMBRA_PIXEL_BGRX8888:
    case NIMBRA_PIXEL_BGRA8888:
    case NIMBRA_PIXEL_ABGR8888:
    case NIMBRA_PIXEL_ARGB8888: return 4;
    default: return 0;
    }
}
