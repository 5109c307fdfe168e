// The flight's per-frame music routines, one for each music source; the music policy
// calls the one of the current source once per flight frame. The engine music picks a
// mood (1-11) and an intensity from the tactical situation every 59 game ticks; the
// VEK98 CD music plays the flight track and switches once to an event track when the
// primary goals fail or the goals-complete message is held.
#pragma once

#include <cstdint>

// Music source 0 (the music engine).
void vek_updatemusic(void);
// Music source 1 (the VEK98 CD tracks).
void vek_updatemusic_vek98(void);

// The mood chosen last (0 before the first choice) and the intensity given with it.
extern int32_t lastmusicstate;
extern int32_t lastmusicattribute;

// The CD music: where the flight track may start (minutes and seconds, by a random
// draw & 3), the milliseconds the playing track has left, the music clock at the last
// call, the track playing (2 the flight track, 3 goals complete, 4 goals failed, 0
// none) and the latch that allows one event track a flight.
extern const uint8_t cdmusic_start_min[4];
extern const uint8_t cdmusic_start_sec[4];
extern int32_t cdmusic_remaining_ms;
extern uint32_t cdmusic_last_ms;
extern uint8_t cdmusic_kind;
extern uint8_t cdmusic_event_latch;

// Starts the CD music of a flight: clears the latch and opens the device; when it
// opens, the flight track plays from one of the four start points (chosen by the
// replayed alternate random stream) at the in-flight music volume. Returns whether the
// device opened.
bool VekFlightMusic_StartCd(void);
// Clears the music state of this unit (start-up and tests).
void VekFlightMusic_Reset(void);
