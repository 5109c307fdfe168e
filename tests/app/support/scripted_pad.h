// The real program's scripted gamepad (NIMBRA_TEST_GAMEPAD_SCRIPT), played from a
// program test: taps of buttons written as a script beside the home's other files and
// renamed into the place the program watches, so it is never read half written.
#pragma once

#include <string>
#include <vector>

class VekProgramRun;
class VekTempDir;

// A button pressed for one frame and released for one, `count` times.
struct VekPadTap {
    const char* button;  // a gamepad button name ("start", "dpaddown", "south")
    int count;
};
using VekPadTaps = std::vector<VekPadTap>;

class VekScriptedPad {
public:
    explicit VekScriptedPad(const VekTempDir& home) : home_(home) {}
    // The file the program watches: the value of its NIMBRA_TEST_GAMEPAD_SCRIPT.
    std::string path() const;
    // Hands the taps to the program. With `wait`, returns once the program has played
    // them and drawn three more frames; false when it did not within `seconds`.
    bool play(VekProgramRun& run, const VekPadTaps& taps, double seconds, bool wait = true);

private:
    const VekTempDir& home_;
    int played_ = 0;
};
