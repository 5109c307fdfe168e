#include "app/support/scripted_pad.h"

#include "app/support/program_run.h"
#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <sstream>

std::string VekScriptedPad::path() const { return home_.at("pad.script"); }

bool VekScriptedPad::play(VekProgramRun& run, const VekPadTaps& taps, double seconds, bool wait)
{
    std::ostringstream script;
    script << "# " << ++played_ << "\n";
    uint32_t frame = 1;
    for (const VekPadTap& t : taps) {
        for (int i = 0; i < t.count; ++i) {
            script << frame << " press " << t.button << "\n" << frame + 1 << " release " << t.button << "\n";
            frame += 2;
        }
    }
    // A release of a button that is up changes nothing: the script ends three frames
    // after the last tap, so its effect is on the screen by then.
    script << frame + 3 << " release south\n";
    const std::string done = "gamepad script " + path() + " finished";
    const size_t before = VekProgram_Count(run.err(), done);
    home_.write("pad.next", script.str());
    if (rename(home_.at("pad.next").c_str(), path().c_str()) != 0) return false;
    if (!wait) return true;
    const time_t until = time(nullptr) + (time_t)seconds;
    while (time(nullptr) < until && run.running()) {
        if (VekProgram_Count(run.err(), done) > before) return true;
        usleep(100000);
    }
    return VekProgram_Count(run.err(), done) > before;
}
