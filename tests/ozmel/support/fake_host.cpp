/*
 * Serves canned sounds and files to the engine through plain C callbacks and records what it asked
 * for. The constructor puts the host in s_current, where the sound and file callbacks find their
 * data; the log callback gets its host through the user pointer instead. Tests fill the maps
 * first, then create an engine and read the counters and lists. The file callbacks need a living
 * current host, while the sound callback answers null without one.
 */
#include "ozmel/support/fake_host.h"

namespace {

OzFakeHost* s_current = nullptr;

const void* sound_address(OzmelSoundId sound)
{
    OzFakeHost* h = s_current;
    if (h == nullptr) {
        return nullptr;
    }
    // Counted before the lookup, so fetches of unknown or empty sounds count too.
    h->address_calls += 1;
    auto it = h->sounds.find(sound);
    if (it == h->sounds.end() || it->second.empty()) {
        return nullptr;
    }
    if (h->moving.count(sound) != 0) {
        // The new copy is allocated before the assignment frees the old one, so the two addresses
        // always differ.
        h->copies[sound] = std::make_unique<std::vector<uint8_t>>(it->second);
        return h->copies[sound]->data();
    }
    return it->second.data();
}

void log_line(void* user, int level, const char* text)
{
    static_cast<OzFakeHost*>(user)->log.push_back({level, text});
}

void* file_take(const char* name, std::vector<std::string>* calls)
{
    OzFakeHost* h = s_current;
    calls->push_back(name);
    auto it = h->files.find(name);
    // The id itself becomes the pointer value, which the unload and close callbacks turn back into
    // an id. An id of 0 would look like an unknown name.
    return it == h->files.end() ? nullptr : reinterpret_cast<void*>(it->second);
}

void* load_file(const char* name)
{
    return file_take(name, &s_current->loads);
}

void* open_file(const char* name)
{
    return file_take(name, &s_current->opens);
}

void unload_file(void* data)
{
    s_current->unloads.push_back(reinterpret_cast<OzmelSoundId>(data));
}

void close_file(void* data)
{
    s_current->closes.push_back(reinterpret_cast<OzmelSoundId>(data));
}

}  // namespace

OzFakeHost::OzFakeHost()
{
    s_current = this;
}

OzFakeHost::~OzFakeHost()
{
    // Destroying an older host must not unhook a newer one. Nothing brings the older host back
    // once the newer is gone.
    if (s_current == this) {
        s_current = nullptr;
    }
}

OzFakeHost* OzFakeHost::current()
{
    return s_current;
}

void OzFakeHost::add_sound(OzmelSoundId id, std::vector<uint8_t> bytes)
{
    sounds[id] = std::move(bytes);
}

void OzFakeHost::move_on_every_fetch(OzmelSoundId id)
{
    moving.insert(id);
}

void OzFakeHost::add_file(const std::string& name, OzmelSoundId data)
{
    files[name] = data;
}

OzmelHostCallbacks OzFakeHost::callbacks() const
{
    OzmelHostCallbacks cb = {};
    cb.soundAddress = sound_address;
    cb.log = log_line;
    // The cast is needed because log_line appends to this host although callbacks() is const.
    cb.logUser = const_cast<OzFakeHost*>(this);
    return cb;
}

OzmelConfig OzFakeHost::config() const
{
    OzmelConfig c = {};
    c.outputSampleRate = 44100;
    c.waveMixCount = 4;
    return c;
}

OzmelEngine* OzFakeHost::create(OzmelMidiBackend* backend)
{
    return create(config(), backend);
}

OzmelEngine* OzFakeHost::create(const OzmelConfig& config, OzmelMidiBackend* backend)
{
    OzmelHostCallbacks cb = callbacks();
    return ozmel_create(&cb, &config, backend);
}

int OzFakeHost::init_filelist(OzmelEngine* engine)
{
    return ozmel_filelist_init(engine, load_file, unload_file, open_file, close_file);
}

std::vector<std::string> OzFakeHost::lines(int min_level) const
{
    std::vector<std::string> out;
    for (const OzLogLine& l : log) {
        if (l.level >= min_level) {
            out.push_back(l.text);
        }
    }
    return out;
}

bool OzFakeHost::logged(const std::string& text) const
{
    return count_logged(text) > 0;
}

int OzFakeHost::count_logged(const std::string& text) const
{
    int n = 0;
    for (const OzLogLine& l : log) {
        n += l.text == text ? 1 : 0;
    }
    return n;
}

OzmelCommand oz_command(uint64_t opcode, std::vector<uint64_t> args)
{
    OzmelCommand c = {};
    c.opcode = opcode;
    // Arguments past the tenth are dropped, and slots without one stay zero.
    for (size_t i = 0; i < args.size() && i < 10; ++i) {
        c.args[i] = args[i];
    }
    return c;
}

OzmelCommand oz_host_command(OzmelTriggerFunction fn, std::vector<uint64_t> args)
{
    return oz_command((uint64_t)reinterpret_cast<uintptr_t>(fn), std::move(args));
}

OzmelCommand oz_host_command(OzmelDeferredFunction fn, std::vector<uint64_t> args)
{
    return oz_command((uint64_t)reinterpret_cast<uintptr_t>(fn), std::move(args));
}
