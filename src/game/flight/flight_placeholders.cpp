// Stand-ins for flight modules that are not built yet: their globals with start
// values and their calls with neutral results. Each definition leaves this file when
// its module arrives.
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_music.h"
#include "game/flight/vek_flight_task.h"

// ---- Flight frame ----
uint16_t screenXRes;
uint16_t screenYRes;
uint16_t bytesPerPixel = 1;

// ---- Flight time model ----
uint16_t VekFlightClock_TimeElapsed(void) { return 0; }

// ---- Flight task ----
uint8_t musicenabled;
uint8_t sfxenabled;
uint8_t voiceenabled;

// ---- Flight music routines: no flight music state is kept yet ----
void vek_updatemusic(void) {}
void vek_updatemusic_vek98(void) {}
