// The headless flight scenario harness: writes a synthetic mission into the test
// storage, pushes the real flight task with a simulated clock fed one runtime tick per
// frame, and records what the flight did: the phase trace, the events by frame
// (messages, music requests, pilot record updates, outcome) and at the end a world hash.
// After the given frames the harness ends the mission itself and steps the flight
// through its after-flight phases to teardown. With a checkpoint frame, the flight's
// state image (as the flight recorder stores it) and its extras are written to a file
// at that frame with what runs around the flight (the clocks, the flight's tasks, the
// random generators) and the picture it holds; then everything is torn down, a fresh
// flight of the scenario is set up, the file is read into it, the cockpit picture is
// rebuilt as a flight flown on from a recording rebuilds it with the held picture's 3D
// windows put back, and the run goes on: the hash, and the picture of every later
// frame, must be the unbroken run's. A top-down picture of the world is written as PNG. The player's hands follow
// a key script (a scenario's own, or one given): lines "<frame> key <code>", "<frame>
// ext <scan>", "<frame> buttons <mask>" and "<frame> stick <x> <y> <roll>" by harness
// frame, fed through the key queue (an extended key as 0 and its scan code) and the
// fake host's first joystick, whose state holds until changed; blank lines and lines
// from '#' on are skipped. With an output folder the classic flight picture is written
// there as PNG (at the end, and every K frames when asked; in the replay scenarios
// every K records of the live and the re-entered flight) together with the user
// storage's files. No GoogleTest in here: the flight_scenario tool runs it too.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct VekSnapshot;

struct FlightScenarioOptions {
    std::string scenario;
    int32_t frames = -1;         // runtime ticks of 14286 us; -1: the scenario's own length
    uint32_t rate = 0;           // 0 native, 1 vek95, 2 unlocked
    uint32_t edition = 0;        // 0 VEK95, 1 VEK98
    // Frame after which the state goes through a file (where the flight is not where a
    // checkpoint can be taken, a room or another task above its own, the first frame after
    // it where it is).
    int32_t checkpoint_at = -1;
    // The checkpoint file (empty: a temporary file, removed again). With stop_at_checkpoint
    // the run ends once the file is written; `resume` starts a run from such a file
    // instead (the scenario and its options come from the file).
    std::string checkpoint_file;
    bool stop_at_checkpoint = false;
    std::string resume;
    // More frames after which the state goes through a file in this process, in turn, as
    // at `checkpoint_at` (the file is a temporary one).
    std::vector<int32_t> checkpoints_at;
    // Frames after which the run writes its checkpoint file (frame -> path; as late as a
    // checkpoint, and not at all when the flight is nowhere one can be taken from that
    // frame on) and goes on untouched.
    std::map<int32_t, std::string> checkpoint_copies;
    // The run stops after this frame (the frames run by then), the flight torn down
    // where it is (-1: the run goes to its end).
    int32_t stop_after = -1;
    std::string png;             // picture to write (empty: none)
    std::string keys;            // key script text (empty: the scenario's own)
    std::string out;             // folder of the classic pictures and user files (empty: none)
    int32_t png_every = 0;       // also a classic picture every K frames (0: only the last)
    std::vector<int32_t> png_at; // and after these frames
    bool synthetic = false;      // the harness's own catalogue rows instead of the shipped catalogue
    bool music = false;          // flight music on (a bank with no piece the script names)
    // Tests: called once the scenario's world and files are set up and the flight task is
    // pushed, before its first step; and at every phase change of the flight task.
    std::function<void()> before_start;
    std::function<void(uint32_t from, uint32_t to)> on_phase;
    // Tests: called at the checkpoint frame just before the file is written.
    std::function<void()> at_checkpoint;
    // Tests: called after every harness frame with the frames run by then.
    std::function<void(int32_t frame)> after_frame;
    // After every harness frame that drew a flight frame, the flight and HUD captures run
    // on a snapshot tick and a line "snapshot" gives the part counts and a hash of the
    // captured records.
    bool snapshot = false;
    // After every harness frame that drew a flight frame, a hash of the classic picture
    // (FlightScenarioResult::pictures; in the replay scenarios by record count).
    bool picture_hashes = false;
    // With `picture_hashes`: only the frames after this one (a hash is dear in the
    // sanitizer build).
    int32_t picture_hashes_after = 0;
    // With `picture_hashes`: the held pictures of the frames after these (and after
    // `picture_hashes_after`) up to the next frame drawn are also hashed without the radar
    // scopes (FlightScenarioResult::held_cockpits).
    std::vector<int32_t> cockpit_hashes_after;
    // With `snapshot`: called with the harness frame and the finished snapshot after each
    // snapshot tick (the remaster probe renders it).
    std::function<void(int32_t frame, const VekSnapshot* snapshot)> on_snapshot;
};

// One event of a key script.
struct FlightScenarioKey {
    enum Kind { KEY, EXT, BUTTONS, STICK } kind = KEY;
    int32_t frame = 0;
    int16_t value[3] = {0, 0, 0};
};
// Parses a key script; false with the line and reason in `error` on the first bad line.
// Events come out in frame order (a frame's events in script order).
bool FlightScenario_ParseKeys(const std::string& text, std::vector<FlightScenarioKey>* keys, std::string* error);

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
    std::vector<std::string> files;                   // pictures and user files written
    // With `picture_hashes`: the classic picture's hash after each harness frame that
    // drew a flight frame, by the frames run by then (a resumed run from its checkpoint
    // on). The replay scenarios key them by the record count of their "live" and
    // "reentered" lines instead, and hash the cockpit above the message line without the
    // recorder's light and percentage (the recorder runs in the live flight only), and
    // the message line apart (where the live recorder's spool messages show).
    std::map<int32_t, uint64_t> pictures;
    // With `picture_hashes`, beside those: the picture after each harness frame that drew
    // no flight frame while the flight flies or jumps, up to the mission's end (the
    // frames the flight holds its picture: between its steps, paused, skipped under time
    // compression, the training's level tally). Not in the replay scenarios.
    std::map<int32_t, uint64_t> held_pictures;
    // The held pictures before the first frame drawn in `pictures` (and before the first
    // frame drawn after each of `cockpit_hashes_after`) without the radar scopes. A flight
    // brought back from a checkpoint shows the cockpit drawn again, with the 3D windows
    // the checkpoint kept, until it draws its first frame; the radar's blips are drawn
    // again from the world it was given, which has moved on since the frame before the
    // checkpoint drew them, so until then the scopes cannot be compared.
    std::map<int32_t, uint64_t> held_cockpits;
    std::map<int32_t, uint64_t> reentered_pictures;
    std::map<int32_t, uint64_t> message_lines;
    std::map<int32_t, uint64_t> reentered_message_lines;
    // What ended the mission: the harness once the run's frames were over, or the flight
    // itself before them; the frame it happened in (-1: not in this run).
    int32_t harness_ended_at = -1;
    int32_t flight_ended_at = -1;
    // The frames after which the state went through a file, and after which checkpoint
    // copies were written (frame -> path).
    std::vector<int32_t> checkpoints_taken;
    std::map<int32_t, std::string> checkpoint_copies_written;
};

std::vector<std::string> FlightScenario_Names(void);
// The kept hash of a scenario run for its golden frame count at the native rate on the
// VEK95 edition on the shipped catalogue (every build must give it); 0 for an unknown
// name.
uint64_t FlightScenario_Golden(const std::string& name);
// The frames a scenario runs when none are given: by then what it shows has happened,
// and a scenario that ends its flight itself has ended it. 0 for an unknown name.
int32_t FlightScenario_Frames(const std::string& name);
// The frames of the kept hash's run (300 for most scenarios); 0 for an unknown name.
int32_t FlightScenario_GoldenFrames(const std::string& name);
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
// Keeps the open flight's world full as the battle scenario does between its frames
// (the flight tick benchmark): every craft slot whose craft is gone gets a new craft of
// the group it belonged to (at the group's start point), every free object slot beyond
// the craft takes one of the battle's stand-ins (inert space dust of no group and no
// owner), and then the top slots of the ranges the fight takes its objects from are
// freed for the next tick (the player's bolts, the computer craft's shots, loose
// components and explosions). Returns the live objects the next tick starts with.
int32_t FlightScenario_Refill(void);
// The command line; exit code 0 ok, 1 the run failed, 2 a usage error.
int FlightScenario_Main(int argc, char** argv);
