// A stand-in for what the settings window changes outside itself (its host table):
// every call is logged as one line ("fullscreen 1", "rate 2", "set_video", "save"),
// the configuration's writers and its save pass through to the real ones (the save
// to a given file system), and any slot named in `refuse` fails instead, with
// `message` where the slot reports one. Installed for the object's lifetime; the
// application's table is put back on destruction.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "remaster/vek_remaster.h"
#include "services/vek_profile.h"

struct NimbraVfs;

class VekTestWindowHost {
public:
    VekTestWindowHost();
    ~VekTestWindowHost();
    VekTestWindowHost(const VekTestWindowHost&) = delete;
    VekTestWindowHost& operator=(const VekTestWindowHost&) = delete;

    // The calls whose line starts with `prefix`.
    int count(const std::string& prefix) const;
    // The calls starting with one of the prefixes, in order.
    std::vector<std::string> only(const std::vector<std::string>& prefixes) const;

    std::vector<std::string> calls;
    std::set<std::string> refuse; // slot names: "fullscreen", "video", "aspect", "renderer", "rate",
                                  // "engine_sound", "engine_volume", "request_flight", "ducking",
                                  // "soundfont", "sc55", "set_video", "restore_video",
                                  // "set_live_flight", "set_live_audio", "set_mouse", "set_launch", "save"
    std::string message = "refused by the test";
    VekFlightProfile profile = {1, 1, 1, 0, 1, 70}; // what flight_profile answers
    bool hdr = false;
    uint32_t midi_available = 0xE; // bit n: back end n can be created
    NimbraVfs* vfs = nullptr;      // where the save writes; none: the save only logs
    VekRemasterVideoOptions video = {}; // the last options handed over
    VekFlightProfile requested = {};    // the last profile queued
};
