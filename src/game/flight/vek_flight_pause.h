// The in-flight pause: the music is silenced and paused, a message shows, and the
// flight frame stops after the player interface until the "p" key (112) is pressed;
// any other key, "P" (80) included, is drained and ignored. Main thread only.
#pragma once

#include <cstdint>

// Empties the key queue, forgets the throttle reading, saves the music master volume
// and silences and pauses the music, queues the pause message and, on the VEK98 display
// path, presents the picture once; then the pause is active.
void VekFlightPause_Enter(void);
// Every frame while paused: drains the key queue up to the first "p". When one came:
// empties the queue, forgets the throttle reading, presents once on the VEK98 path,
// queues the resume message, makes the next frame keep the previous frame length,
// forgets the last key press, restores the music volume and resumes the music; the
// pause ends.
void VekFlightPause_Service(void);
// True while the pause is active. No side effects.
bool VekFlightPause_IsActive(void);

// The pause as it stands, and back: for a flight carried to another process (a flight
// paused there comes back paused and resumes by the same key, with the music's volume
// it had).
struct VekFlightPauseState {
    uint8_t active;                // 0 or 1
    uint16_t saved_master_volume;  // the music's master volume the pause gives back
};
void VekFlightPause_Save(VekFlightPauseState* out);
// Puts the registers back. A pause that begins here silences and pauses the music as
// entering it does (no message, no keys cleared: the flight restored carries those); a
// pause that ends here restores the volume it holds and resumes the music.
void VekFlightPause_Restore(const VekFlightPauseState* state);
// A flight that begins is not paused: as Restore with no pause and no volume kept.
void VekFlightPause_Reset(void);
