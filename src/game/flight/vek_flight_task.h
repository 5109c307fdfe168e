// Game switches the runtime sets at start-up and the flight reads, the flight's run
// state the other flight modules consult, and the flight task: one task on the task
// stack from the shell's push to the flight's outcome.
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

// Play the transition films and hyperspace arrivals (copied from the options before a flight).
extern uint8_t transitions_on;

enum VekSimulatorPhase : uint32_t {
    VEK_PHASE_START = 0,
    VEK_PHASE_OPENING_WAIT = 1,
    VEK_PHASE_HYPERSPACE = 2,
    VEK_PHASE_REPLAY_VIEWER = 3,
    VEK_PHASE_FLYING = 4,
    VEK_PHASE_REPLAY_QUESTION = 5,
    VEK_PHASE_REPLAY_ANSWER = 6,
    VEK_PHASE_REPLAY_AFTER_FLIGHT = 7,
    VEK_PHASE_AFTER_REPLAY = 8,
    VEK_PHASE_AFTER_GOALS_ROOM = 9,
    VEK_PHASE_TEARDOWN = 10,
};

// The simulator task's state (256 bytes, zeroed by the push).
struct VekSimulatorTaskState {
    int32_t mode;              // 0 mission, 1 replay viewer
    uint32_t phase;
    uint8_t saved_backdrop;
    uint8_t saved_debris;
    uint16_t saved_master_volume;
    int64_t opening_time_us;
    uint8_t after_flight;
    int32_t saved_flight_screen;
    uint32_t step_result;
    uint8_t rsv[220];
};
static_assert(sizeof(VekSimulatorTaskState) == 256);

// The mission task's state: two bytes used.
struct VekMissionTaskState {
    uint8_t resume_message;
    uint8_t clock_rebase;
    uint8_t rsv[254];
};
static_assert(sizeof(VekMissionTaskState) == 256);

enum : int32_t { VEK_FLIGHT_OPENING_WAIT_US = 2000000 };

// Pushes the flight task (1: the replay viewer); the state, or null when the stack is full.
void* VekFlightTask_Begin(int32_t replay);
// Pushes the mission task (scene kind 3, a pending room key dropped). False when the
// stack refused it.
bool VekFlightTask_BeginMission(void);
// Pushes the hyperspace task (scene kind 3). False when the stack refused it.
bool VekFlightRuntime_BeginHyperspace(void);
// Timing session, throttle, chase camera and AI lead for a flight, scene kind 6 and the
// flight display. False (library error 12, session ended) when the display refused.
bool VekFlightRuntime_PrepareSimulator(int32_t mode);
// The timing part of the above.
void VekFlightRuntime_ResetTiming(void);
void VekFlightRuntime_ReleaseRecoveredResources(void);

// One step of the phase machine on the top task's state.
void vek_simulator(int32_t mode);

// The star table: 256 entries of (brightness 0-124, colour 0-3), and the star colour.
extern uint8_t stars[256][2];
extern uint8_t starcol1;

// Observers for tools and tests: called with the state each time the phase changes
// (null: none).
void VekFlightTask_SetPhaseObserver(void (*observer)(const VekSimulatorTaskState* state, uint32_t from));
