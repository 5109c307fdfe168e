/*
 * Finds the idle and heavy engine voices by slot name, skips a slot without a name, and stops a
 * name only while it is playing.
 */
#include "game/sound/vek_engine_sound.h"

#include "game/sound/frontend_sound.h"
#include "game/sound/vek_flight_sound.h"

#include <initializer_list>

uint8_t g_playerEngineSoundUpdateEnabled;

void VekPlayerEngineSound_StopActive(void)
{
    for (int32_t id : {VEK_FLIGHT_ENGINE_SOUND_IDLE, VEK_FLIGHT_ENGINE_SOUND_HEAVY}) {
        const char* name = VekFlightSound_Name(id);
        if (name != nullptr && FrontendSound_CountPlaying(name) > 0) {
            FrontendSound_StopSoundByName(name);
        }
    }
}
