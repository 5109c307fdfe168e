// Runs the pilot AI and the animation on the cadence the time model's gates decide,
// handing them one compatibility period's ticks at the high rate. Main thread only.
#pragma once

#include <cstdint>

// Remembers the ticks of the last AI advance (the low 16 bits of a due packed result,
// else 0); the mission clock counts AI-related timers with it.
void VekFlightCadence_SetAiTimerTicks(int32_t packed);
uint16_t VekFlightCadence_AiTimerTicks(void);
// When the AI is due and the flight is not a training flight: runs the pilot AI; at the
// high rate with frameticks and framerate set to the packed ticks for the pass, then
// commits the AI lead boundary, and both globals restored afterwards.
void VekFlightCadence_RunPlaneAi(int32_t packed);
// When the animation is due: runs it (at the high rate with the packed ticks, as
// above). When it is not due at the high rate in a training flight, the course display
// is still updated.
void VekFlightCadence_RunAnimation(int32_t packed);
