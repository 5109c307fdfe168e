#include "ozmel/gamesnd.h"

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
