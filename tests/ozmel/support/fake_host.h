// A host for the music engine: sound ids mapped to byte vectors, the log kept as lines,
// and file-list callbacks that count their calls. The engine's callbacks carry no user
// value, so one host is current at a time (the one constructed last).
#pragma once

#include "ozmel/ozmel.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct OzLogLine {
    int level;
    std::string text;
};

class OzFakeHost {
public:
    OzFakeHost();
    ~OzFakeHost();

    // The bytes the sound address callback answers for id (kept until replaced).
    void add_sound(OzmelSoundId id, std::vector<uint8_t> bytes);
    // From now on every fetch of the sound's bytes hands out a fresh copy and frees the
    // one handed out before, as a host paging sounds would: a pointer the engine keeps
    // across a fetch points at freed memory.
    void move_on_every_fetch(OzmelSoundId id);
    // File-list names the load and open callbacks know; others fail (null).
    void add_file(const std::string& name, OzmelSoundId data);

    OzmelHostCallbacks callbacks() const;
    OzmelConfig config() const;
    // An engine on this host's callbacks and config (the back end may be null).
    OzmelEngine* create(OzmelMidiBackend* backend = nullptr);
    OzmelEngine* create(const OzmelConfig& config, OzmelMidiBackend* backend = nullptr);
    // Installs the four file-list callbacks on the engine.
    int init_filelist(OzmelEngine* engine);

    // Log lines at or above a level, and whether a line with exactly this text came.
    std::vector<std::string> lines(int min_level = OZMEL_LOG_TRACE) const;
    bool logged(const std::string& text) const;
    int count_logged(const std::string& text) const;

    std::vector<OzLogLine> log;
    std::map<OzmelSoundId, std::vector<uint8_t>> sounds;
    std::map<std::string, OzmelSoundId> files;
    std::vector<std::string> loads, opens;      // names, in call order
    std::vector<OzmelSoundId> unloads, closes;  // data, in call order
    int address_calls = 0;
    void* user = nullptr;  // anything a test's host function needs to reach
    std::set<OzmelSoundId> moving;
    std::map<OzmelSoundId, std::unique_ptr<std::vector<uint8_t>>> copies;

    static OzFakeHost* current();
};

// A command record: the opcode (or a host function's address) and up to ten slots.
OzmelCommand oz_command(uint64_t opcode, std::vector<uint64_t> args = {});
// A command naming a host function instead of an opcode.
OzmelCommand oz_host_command(OzmelTriggerFunction fn, std::vector<uint64_t> args = {});
OzmelCommand oz_host_command(OzmelDeferredFunction fn, std::vector<uint64_t> args = {});
