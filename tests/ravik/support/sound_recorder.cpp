/*
 * Stands in for the sound driver: the library calls record(), which stores the action in the
 * current recorder and hands back its `result`. The action function gets no context pointer, so
 * the recorder is found through s_current, which install() sets and uninstall() clears. lines()
 * turns the stored calls into text for comparison.
 */
#include "ravik/support/sound_recorder.h"

#include <cstdio>
#include <cstring>

namespace {

SoundRecorder* s_current = nullptr;

void* record(int16_t code, RavikSound* sound, int32_t a, int32_t b)
{
    if (s_current == nullptr) {
        return nullptr;
    }
    // Zeroed, so the ninth byte of `name` ends it even when all eight characters are used.
    RecordedSoundAction call{};
    call.code = code;
    call.sound = sound;
    call.a = a;
    call.b = b;
    if (sound != nullptr) {
        // Copied now, because the sound may have changed or gone by the time lines() runs.
        std::memcpy(call.name, sound->name, 8);
    }
    s_current->calls.push_back(call);
    return s_current->result;
}

const char* code_name(int16_t code)
{
    // Indexed by the action code; codes run from 1, so slot 0 is a filler.
    static const char* names[] = {"?",      "pause", "resume",   "start_music", "start_sfx", "start_speech",
                                  "stop",   "volume", "fade",    "pan",         "pan_fade"};
    return (code >= 1 && code <= 10) ? names[code] : "?";
}

} // namespace

SoundRecorder::~SoundRecorder() { uninstall(); }

void SoundRecorder::install()
{
    s_current = this;
    installed_ = true;
    xsound_Set_Sound_Action_Function(record);
}

void SoundRecorder::uninstall()
{
    // If another recorder was installed later, it stays in place and only this one's flag is
    // reset.
    if (installed_ && s_current == this) {
        xsound_Set_Sound_Action_Function(nullptr);
        s_current = nullptr;
    }
    installed_ = false;
}

std::vector<std::string> SoundRecorder::lines() const
{
    std::vector<std::string> out;
    for (const RecordedSoundAction& c : calls) {
        std::string line = code_name(c.code);
        if (c.sound != nullptr) {
            line += " ";
            line += c.name;
        }
        // The values are printed from "volume" (7) on; the pause, resume, start and stop codes
        // leave them out.
        if (c.code >= 7) {
            char buf[32];
            std::snprintf(buf, sizeof(buf), " %d %d", (int)c.a, (int)c.b);
            line += buf;
        }
        out.push_back(line);
    }
    return out;
}
