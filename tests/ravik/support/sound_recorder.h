// A sound action function that records every call, for tests of the sound module and
// of the modules that drive sounds (films). One recorder is installed at a time.
#pragma once

#include "ravik/xsound.h"

#include <string>
#include <vector>

struct RecordedSoundAction {
    int16_t code;
    RavikSound* sound;
    int32_t a, b;
    char name[9];  // the record's name when the call was made ("" without a record)
};

class SoundRecorder {
public:
    ~SoundRecorder();  // removes the action function if this recorder is installed

    void install();
    void uninstall();
    void clear() { calls.clear(); }
    // One line per call, e.g. "start_sfx blip", "volume blip 40 0", "pause".
    std::vector<std::string> lines() const;

    std::vector<RecordedSoundAction> calls;
    // Handed back by every call.
    void* result = nullptr;

private:
    bool installed_ = false;
};
