// The in-flight pause: the music is silenced and paused, a message shows, and the
// flight frame stops after the player interface until the "p" key (112) is pressed;
// any other key, "P" (80) included, is drained and ignored. Main thread only.
#pragma once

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
