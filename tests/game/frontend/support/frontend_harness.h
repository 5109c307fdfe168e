// The headless room harness: the real frontend shell, room tasks and classic library
// on a fake host. Keys and mouse buttons are scripted through the fake host the way
// the input bridge delivers them; the host's file and directory slots go to game
// storage over one folder under the build tree (synthetic frontend data and both user
// storages); sound, remaster and VEK98 are their inert services and the flight is a
// scripted fake task. A run prints "scene N" per started scene, "file PATH SIZE" per
// user file at the end and last "hash" with 16 hex digits over the final canvas and
// the user files; the canvas is written through its palette as PNG. No GoogleTest in
// here: the frontend_scenario tool runs it too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct FrontendScenarioOptions {
    std::string scenario;
    int32_t frames = -1;        // harness ticks of 4000 us at most (-1: the walk's own length)
    bool vek98 = false;         // --edition vek98
    int32_t png_every = 0;      // also a PNG every K ticks (0: only the last canvas)
    std::string out;            // folder of the store and the pictures (made fresh; required)
    // Called around every tick (harness tick number from 1), for tools that watch the
    // run (the remaster probe builds a snapshot per tick with them).
    std::function<void(int32_t tick)> before_tick;
    std::function<void(int32_t tick)> after_tick;
};

struct FrontendScenarioResult {
    bool ok = false;
    std::string error;               // why the run could not start
    std::vector<std::string> lines;  // "scene N", "file PATH SIZE", "hash XXXXXXXXXXXXXXXX"
    std::vector<std::string> pngs;   // pictures written, in order
    uint64_t hash = 0;
    int32_t ticks = 0;               // harness ticks run
    bool shell_ended = false;        // the shell left the task stack before the last tick
    // The tick at which the walk had done all it does (its last scripted step, or the
    // shell left the task stack); 0 when the frame limit ended the run first.
    int32_t walk_ended = 0;
};

// The names --list prints, one per line.
std::vector<std::string> FrontendScenario_Names(void);
// The ticks a walk runs when none are given: it ends within them. 0 for an unknown name.
int32_t FrontendScenario_Frames(const std::string& name);
// Runs one scenario in this process and leaves no library, storage or shell state
// behind.
FrontendScenarioResult FrontendScenario_Run(const FrontendScenarioOptions& options);
// The command line: parses the arguments, runs and prints; the process exit code
// (0 ok, 1 the run failed, 2 a usage error).
int FrontendScenario_Main(int argc, char** argv);

class FakeHost;

// A live frontend for room tests: the scenario's host, storage and synthetic data (the
// rooms' containers, a film room of 10 frames and the frontend texts "T<n>", with text
// 262 longer than a button), the real shell begun at a scene; the test ticks it and
// looks at the rooms' state. One session at a time; the destructor leaves no library,
// storage or shell state behind.
class FrontendSession {
public:
    FrontendSession(bool vek98, const std::string& out);
    ~FrontendSession();
    FrontendSession(const FrontendSession&) = delete;
    FrontendSession& operator=(const FrontendSession&) = delete;

    // A file of the store before Start: "data/..." is frontend data, "user/..." user
    // storage.
    bool write(const std::string& relative, const std::vector<uint8_t>& bytes);
    // Builds storage and host and begins the shell at the scene (its first step only
    // opens the frontend); false when that failed.
    bool start(int16_t scene);
    // One harness tick of 4000 us per count.
    void tick(int count = 1);
    // Ticks until done() holds; false when it did not within `limit` ticks.
    template <class F> bool tick_until(F done, int limit = 4000)
    {
        for (int i = 0; i < limit; i++) {
            if (done()) return true;
            tick();
        }
        return done();
    }
    FakeHost& host();
    std::string store() const;                     // the store folder
    const std::vector<std::string>& lines() const; // "scene N" per started scene
    bool ended() const;                            // the task stack is empty
    // A pixel of the canvas (-1 outside it or when nothing is shown).
    int pixel(int x, int y) const;
    // The canvas as "test-output/frontend_rooms/<name>.png" under the working folder;
    // false when nothing is shown.
    bool picture(const std::string& name);

private:
    struct State;
    State* state_;
};
