// Start values: no beam target and the first combat slot. The weapons set the beam's
// hold every frame (and a passed training gate marks itself), the flight's pilot
// record hand-over sets the two voice bytes.
#include "game/flight/vek_flight_sound_state.h"

uint16_t bluetarget = 0xFFFF;
uint8_t voice_id_a;
uint8_t voice_id_b;
