// Until the weapons and the pilot record hand-over are built these keep their start
// values: no beam target and the first combat slot.
#include "game/flight/vek_flight_sound_state.h"

uint16_t bluetarget = 0xFFFF;
uint8_t voice_id_a;
uint8_t voice_id_b;
