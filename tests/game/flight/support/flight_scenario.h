// The headless flight scenario harness: writes a synthetic mission into the test
// storage, pushes the real flight task with a simulated clock fed one runtime tick per
// frame, and records what the flight did: the phase trace, the events by frame
// (messages, music requests, pilot record updates, outcome) and at the end a world hash.
// After the given frames the harness ends the mission itself and steps the flight
// through its after-flight phases to teardown. With a checkpoint frame, the world
// tables, the frame globals, the flight checkpoint and both seeds are saved at that
// frame, the state is cleared, restored and the run goes on: the hash must be the
// unbroken run's. A top-down picture of the world is written as PNG. No GoogleTest in
// here: the flight_scenario tool runs it too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FlightScenarioOptions {
    std::string scenario;
    int32_t frames = 600;        // runtime ticks of 16000 us
    uint32_t rate = 0;           // 0 native, 1 vek95, 2 unlocked
    uint32_t edition = 0;        // 0 VEK95, 1 VEK98
    int32_t checkpoint_at = -1;  // frame after which the state is saved and restored
    std::string png;             // picture to write (empty: none)
    bool synthetic = false;      // the harness's own catalogue rows instead of the shipped catalogue
    // After every harness frame that drew a flight frame, the flight and HUD captures run
    // on a snapshot tick and a line "snapshot" gives the part counts and a hash of the
    // captured records.
    bool snapshot = false;
};

// A computer craft as the harness saw it.
struct FlightScenarioCraft {
    uint16_t slot = 0;
    uint8_t group = 0;
    uint8_t leader = 0;     // 255: leads its group
    uint8_t waypoint = 0;   // course point it flies to
    int32_t pos[3] = {0, 0, 0};
    uint16_t heading = 0;
    uint16_t bearing = 0;   // heading from its position toward its target point
};

struct FlightScenarioResult {
    bool ok = false;
    std::string error;
    std::vector<std::string> lines;  // trace and events, then "hash XXXXXXXXXXXXXXXX"
    uint64_t hash = 0;
    int32_t frames_run = 0;          // flight frames that ran (vek_doframe returned 1)
    std::vector<FlightScenarioCraft> craft_at_start;  // computer craft when flying starts
    std::vector<FlightScenarioCraft> craft_at_end;    // the same at the last frame of the run
};

std::vector<std::string> FlightScenario_Names(void);
// The kept hash of a scenario run for 300 frames at the native rate on the VEK95
// edition on the shipped catalogue (every build must give it); 0 for an unknown name.
uint64_t FlightScenario_Golden(const std::string& name);
// Runs one scenario in this process and leaves no flight, task or storage state behind.
FlightScenarioResult FlightScenario_Run(const FlightScenarioOptions& options);
// A scenario flight left open for a caller that steps it itself (the flight tick
// benchmark): Open sets the scenario up and runs `options.frames` harness frames; it is
// false (the reason in `error`, nothing left open) when the flight is not flying then.
// Step runs one runtime tick of `us` simulated microseconds (at most the clock's
// largest advance); false after a fatal exit. Flying: the mission task runs and the
// mission has not ended. Close gives everything back. One flight at a time.
bool FlightScenario_Open(const FlightScenarioOptions& options, std::string* error);
bool FlightScenario_Step(int32_t us);
bool FlightScenario_Flying(void);
void FlightScenario_Close(void);
// Keeps the open flight's world full (the flight tick benchmark): every craft slot
// whose craft is gone gets a new craft of the group it belonged to (at the group's
// start point), and the free object slots outside the craft range take stand-in
// objects as the battle scenario places them, except that `free_shot_slots` slots of
// the computer craft's projectile range (48-79) stay free for their shots. Returns
// the live objects afterwards.
int32_t FlightScenario_Refill(int32_t free_shot_slots);
// The command line; exit code 0 ok, 1 the run failed, 2 a usage error.
int FlightScenario_Main(int argc, char** argv);
