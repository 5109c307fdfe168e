/*
 * Answers the settings window's host table with functions that log the call, ask the fixture's
 * refuse set whether to fail, and then keep the value or hand it to the real configuration
 * function. They share one file-level pointer, so one fixture can be live at a time. The
 * constructor sets the pointer before installing the table and the destructor removes the table
 * before clearing it.
 */
#include "app/support/settings_window_host_fake.h"

#include <cstdio>

#include "app/vek_app_config.h"
#include "app/vek_config_setters.h"
#include "app/vek_mouse_flight.h"
#include "app/vek_settings_host.h"

namespace {

VekTestWindowHost* s_fake;

void log(const std::string& line) { s_fake->calls.push_back(line); }

bool refused(const char* slot, char* message = nullptr, size_t size = 0)
{
    // The lookup is by exact slot name, so a misspelt entry in the refuse set refuses nothing.
    // Slots without a message buffer rely on the null default.
    if (!s_fake->refuse.count(slot)) return false;
    if (message && size > 0) std::snprintf(message, size, "%s", s_fake->message.c_str());
    return true;
}

bool set_fullscreen(bool on)
{
    log(std::string("fullscreen ") + (on ? "1" : "0"));
    return !refused("fullscreen");
}

bool apply_video(const VekRemasterVideoOptions* options)
{
    // Logged before the refusal, so a test sees the attempt even when the stored options did not
    // change.
    log("video");
    if (refused("video")) return false;
    s_fake->video = *options;
    return true;
}

bool set_aspect(bool on)
{
    log(std::string("aspect ") + (on ? "1" : "0"));
    return !refused("aspect");
}

// Hands out the fixture's own profile, so a test's later change to it shows through the same
// pointer. This query leaves no log line.
const VekFlightProfile* flight_profile(void) { return &s_fake->profile; }

bool set_renderer(uint32_t renderer)
{
    log("renderer " + std::to_string(renderer));
    return !refused("renderer");
}

bool set_rate(uint32_t rate)
{
    log("rate " + std::to_string(rate));
    return !refused("rate");
}

bool set_engine_sound(bool on)
{
    log(std::string("engine_sound ") + (on ? "1" : "0"));
    return !refused("engine_sound");
}

bool set_engine_volume(int32_t percent)
{
    log("engine_volume " + std::to_string(percent));
    return !refused("engine_volume");
}

bool request_flight(const VekFlightProfile* profile)
{
    log("request_flight " + std::to_string(profile->flight_edition));
    if (refused("request_flight")) return false;
    s_fake->requested = *profile;
    return true;
}

bool set_ducking(uint32_t percent)
{
    log("ducking " + std::to_string(percent));
    return !refused("ducking");
}

void set_mouse(const VekMouseFlightOptions* options)
{
    log("mouse " + std::to_string(options->enabled) + " " + std::to_string(options->mode) + " " +
        std::to_string(options->sensitivity) + " " + std::to_string(options->invert_y));
}

bool output_hdr(void) { return s_fake->hdr; }

void request_quit(void) { log("quit"); }

// The bound keeps the shift below the width of 32 bits. With the default mask 0xE, kinds 1, 2 and
// 3 are available and kind 0 is not.
bool midi_available(uint32_t kind) { return kind < 32 && (s_fake->midi_available >> kind) & 1u; }

bool validate_soundfont(const char* path, char* message, size_t size)
{
    log(std::string("soundfont ") + path);
    return !refused("soundfont", message, size);
}

bool validate_sc55(const char* folder, char* message, size_t size)
{
    log(std::string("sc55 ") + folder);
    return !refused("sc55", message, size);
}

bool set_video(VekAppConfig* config, const VekVideoOptions* options, char* message, size_t size)
{
    log("set_video");
    // A refusal short-circuits the expression, so the real setter does not run and the record is
    // untouched. The other configuration writers follow the same pattern.
    return !refused("set_video", message, size) && VekAppConfig_SetVideo(config, options, message, size);
}

bool restore_video(VekAppConfig* config, char* message, size_t size)
{
    log("restore_video");
    return !refused("restore_video", message, size) && VekAppConfig_RestoreVideo(config, message, size);
}

bool set_live_flight(VekAppConfig* config, const VekLiveFlightOptions* options, char* message, size_t size)
{
    log("set_live_flight");
    return !refused("set_live_flight", message, size) &&
           VekAppConfig_SetLiveFlightOptions(config, options, message, size);
}

bool set_live_audio(VekAppConfig* config, const int32_t* percent, char* message, size_t size)
{
    log("set_live_audio");
    return !refused("set_live_audio", message, size) && VekAppConfig_SetLiveAudioOptions(config, percent, message, size);
}

bool set_mouse_config(VekAppConfig* config, const VekMouseFlightOptions* options, char* message, size_t size)
{
    // Differs from the live slot's line, which starts with "mouse"; both can be counted apart
    // because matching is done from the start of a line.
    log("set_mouse");
    return !refused("set_mouse", message, size) && VekAppConfig_SetMouse(config, options, message, size);
}

bool set_launch(VekAppConfig* config, const VekLaunchOptions* options, char* message, size_t size)
{
    log("set_launch");
    return !refused("set_launch", message, size) && VekAppConfig_SetLaunchOptions(config, options, message, size);
}

bool save(VekAppConfig* config, char* message, size_t size)
{
    log("save");
    if (refused("save", message, size)) return false;
    // Without a file system a save that is not refused reports success and writes nothing.
    return !s_fake->vfs || VekAppConfig_Save(s_fake->vfs, config, message, size);
}

void block_keyboard(void) { log("block"); }
void suspend_mapping(void) { log("suspend"); }
void resume_mapping(void) { log("resume"); }

// Filled by position: an entry must stand where VekSettingsHost declares its slot, and two slots
// with the same signature could be swapped without a compile error.
const VekSettingsHost kFake = {
    set_fullscreen,   apply_video,    set_aspect,        flight_profile,  set_renderer,   set_rate,
    set_engine_sound, set_engine_volume, request_flight, set_ducking,     set_mouse,      output_hdr,
    request_quit,     midi_available, validate_soundfont, validate_sc55,  set_video,      restore_video,
    set_live_flight,  set_live_audio, set_mouse_config,  set_launch,      save,           block_keyboard,
    suspend_mapping,  resume_mapping,
};

} // namespace

VekTestWindowHost::VekTestWindowHost()
{
    s_fake = this;
    VekSettingsHost_Install(&kFake);
}

VekTestWindowHost::~VekTestWindowHost()
{
    VekSettingsHost_Install(nullptr);
    s_fake = nullptr;
}

int VekTestWindowHost::count(const std::string& prefix) const
{
    int n = 0;
    // Searching backwards from position 0 can match only at the start. The prefix "video"
    // therefore skips "set_video", while "set_live" counts both the flight and the audio calls.
    for (const std::string& line : calls) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

std::vector<std::string> VekTestWindowHost::only(const std::vector<std::string>& prefixes) const
{
    std::vector<std::string> out;
    for (const std::string& line : calls) {
        for (const std::string& p : prefixes) {
            if (line.rfind(p, 0) == 0) {
                out.push_back(line);
                // Stops at the first matching prefix, so a line that fits two of them is returned
                // once.
                break;
            }
        }
    }
    return out;
}
