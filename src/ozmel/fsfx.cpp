#include "ozmel/fsfx.h"

#include "game/flight/fediskio.h"

int32_t fsfx_loadsfx(const char* path)
{
    if (fediskio_tryopenfile(1, path, "rb", 0)) fediskio_tryclosefile(0);
    return 0;
}

void fsfx_freesfx(void) {}

void* soundhandles[VEK_FLIGHT_SOUND_SLOTS];
