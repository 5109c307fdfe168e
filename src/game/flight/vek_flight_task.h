// Game switches the runtime sets at start-up and the flight reads, and the flight's
// run state the other flight modules consult.
#pragma once

#include <cstdint>

// Music, sound effects and speech on (1) or off (0).
extern uint8_t musicenabled;
extern uint8_t sfxenabled;
extern uint8_t voiceenabled;
// The hyperspace sequence: 0 none, 1-6 its states.
extern uint8_t hyperspaceflag;
// The mission file: "mission/", the mission name and ".vek".
extern char missionfilename[256];
// The pilot file the flight reads and updates: the pilot's name and ".qrd" (empty: no
// pilot).
extern char pilotname[21];

enum { VEK_RESOURCE_DIR_SIZE = 64 };
// Folder prefix of the game's resource files ("RESOURCE/" once the runtime runs).
extern char resourcedir[VEK_RESOURCE_DIR_SIZE];

// Pushes the flight task (1: the replay viewer); the state, or null when the stack is full.
void* VekFlightTask_Begin(int32_t replay);
// Play the transition films and hyperspace arrivals (copied from the options before a flight).
extern uint8_t transitions_on;
