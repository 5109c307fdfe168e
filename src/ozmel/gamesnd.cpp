#include "ozmel/gamesnd.h"

// Until the CD-audio device of the VEK98 layer is built, the volume is only kept.
OzmelEngine* oz = nullptr;

namespace {
// Until the CD-audio device of the VEK98 layer is built, the volume is only kept.
uint16_t s_cd_volume = 65535;
} // namespace

void gamesnd_Set_CD_Volume(int32_t level)
{
    if (level < 0) level = 0;
    if (level > 16) level = 16;
    s_cd_volume = (uint16_t)((uint32_t)level * 65535u / 16u);
}

uint16_t gamesnd_CD_Volume(void) { return s_cd_volume; }

// The frontend's music session is not opened yet, so there is nothing to close.
void gamesnd_Close_Pre_Ozmel(void) {}
