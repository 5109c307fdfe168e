// Opens arbitrary bytes as an RXA container through the fake host's in-memory files,
// then looks up, loads and reads every resource the index names.
#include "ravik/xres.h"
#include "ravik/support/fake_host.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One host for the whole run: installing a host resets the 32767-slot handle
    // tables, which would dominate every input.
    static FakeHost* host = new FakeHost();
    static bool installed = host->install();
    if (!installed) {
        return 0;
    }
    // The host's recorders keep every call; over millions of inputs they would grow
    // until the run runs out of memory.
    host->log_lines.clear();
    host->open_attempts.clear();
    host->add_file(0, "fuzz.rxa", std::vector<uint8_t>(data, data + size));
    xres_Create_Resource_Module();
    RavikResFile* r = xres_Open_Resource("fuzz.rxa");
    if (r != nullptr) {
        const auto* entries = static_cast<const RavikResEntry*>(xmemhdl_Lock_Handle(r->index));
        for (uint32_t i = 0; i < r->count && i < 64; ++i) {
            RavikResEntry e = entries[i];
            char name[9] = {};
            std::memcpy(name, e.name, 8);
            int32_t offset = 0, length = 0;
            if (xres_Get_Resource_Offset(r, e.type, name, &offset, &length)) {
                RavikHandle h = xres_Load_Resource_Data(r, offset, length, 0);
                xmemhdl_Free_Handle(h);
            }
            if (xres_Open_Resource_Data(e.type, name) == r) {
                xres_Read_Resource_Word(r);
                xres_Read_Resource_Long(r);
                uint8_t buf[32];
                xres_Read_Resource_Buffer_Data(r, buf, sizeof(buf));
                RavikHandle h = xres_Read_Resource_Data(r, length, 0);
                xmemhdl_Free_Handle(h);
                xres_Close_Resource_Data(r);
            }
        }
    }
    xres_Destroy_Resource_Module();
    if (host->open_file_count() != 0) {
        __builtin_trap();  // a container read left a host file open
    }
    return 0;
}
