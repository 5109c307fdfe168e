// Loads arbitrary bytes as the flight's "strings.dat": either the load ends in the
// flight's fatal error, or every text global reads a terminated text.
#include "game/flight/fediskio.h"
#include "game/flight/support/fatal_capture.h"
#include "game/flight/support/storage_fake.h"
#include "game/flight/vek_flight_strings.h"
#include "game/flight/vek_world.h"
#include "services/vek_string_table.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FlightStorageFake storage;
    static FatalCapture fatal;
    storage.put(1, "strings.dat", std::vector<uint8_t>(data, data + size));
    bool refused = fatal.run([] { fediskio_loadstringdata(1); });
    if (refused) {
        if (messagetable != nullptr) abort();
        return 0;
    }
    size_t total = 0;
    for (int32_t i = 0; i < VEK_FLIGHT_STRING_CELLS; ++i) total += strlen(systemstrings[i]);
    for (const char* name : spec_name_ptrs) total += strlen(name);
    total += strlen(viewfilmstr) + strlen(messagetable[214]) + strlen(fatalerrstrings[1]);
    if (total > (size_t)VEK_FLIGHT_STRING_CELLS * VEK_STRING_TABLE_BYTES) abort();
    return 0;
}
