// Restores arbitrary bytes as a file-list state image on an engine whose host knows a
// few names, then gives every entry back; the list must end empty and give back no more
// than it took.
#include "ozmel/ozmel.h"
#include "ozmel/support/fake_host.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static OzFakeHost* host = new OzFakeHost();
    static OzmelEngine* engine = [] {
        host->add_file("a", 0x10);
        host->add_file("song", 0x11);
        host->add_file("voice", 0x12);
        OzmelEngine* e = host->create();
        host->init_filelist(e);
        return e;
    }();
    if (engine == nullptr || size > 4096) {
        return 0;
    }
    std::vector<uint8_t> image(data, data + size);
    ozmel_OzRestoreFilelist(engine, image.data(), (int32_t)image.size());
    ozmel_filelist_unload_all(engine);
    ozmel_filelist_close_all(engine);
    // Nothing is given back that was not taken.
    if (host->unloads.size() > host->loads.size() || host->closes.size() > host->opens.size()) {
        __builtin_trap();
    }
    for (const char* name : {"a", "song", "voice"}) {
        if (ozmel_filelist_find(engine, name) != nullptr) {
            __builtin_trap();  // an entry survived giving everything back
        }
    }
    host->loads.clear();
    host->opens.clear();
    host->unloads.clear();
    host->closes.clear();
    host->log.clear();
    return 0;
}
