// Reads arbitrary bytes as a recording header under both flight logics: whatever the
// reader takes is a header the running program writes the same way (same logic, a mode
// and tick pair it allows, header size 16, no unknown flag bits, a zero reserved word),
// and a file shorter than 16 bytes is never taken.
#include "game/cockpit/replay.h"
#include "game/flight/fediskio.h"
#include "game/flight/support/flight_time.h"
#include "game/flight/support/storage_fake.h"
#include "game/flight/vek_flight_timing.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint32_t edition = data[0] & 1;
    const uint32_t rate = (data[0] >> 1) % 3;
    VekFlightProfile p = FlightTime_Profile(edition, rate);
    VekProfile_SetFlight(&p);
    VekFlightTiming_BeginSession(&p);
    FlightStorageFake storage;
    storage.put(4, "input.spl", std::vector<uint8_t>(data + 1, data + size));
    NimbraVfsFile* f = fediskio_StorageOps()->open(4, "input.spl", "rb");
    VekReplayHeaderInfo info{};
    const int32_t ok = VekReplayFormat_ReadHeader(f, &info);
    fediskio_StorageOps()->close(f);
    if (ok && size - 1 < 16) abort();
    // Every field of a taken header holds what the writer puts there.
    const uint8_t* h = data + 1;
    if (ok && (h[10] != 16 || h[11] != 0 || (h[6] & 0xF0) != 0 || h[7] != 0 || h[14] != 0 || h[15] != 0)) abort();
    if (ok) {
        if (info.version != 6 || info.logic != (int32_t)edition || info.mode < 0 || info.mode > 2) abort();
        const uint8_t step = (uint8_t)info.ticks, compat = (uint8_t)(info.ticks >> 8);
        if (compat != 4 && compat != 7) abort();
        if (step != 1 && step != compat && !(info.mode == 1 && step == 4)) abort();
    }
    // The running program's own header is always taken.
    uint8_t own[16];
    VekReplayFormat_BuildHeader(own);
    if (!VekReplayFormat_CheckHeader(own, nullptr, nullptr, 0)) abort();
    VekFlightTiming_EndSession();
    return 0;
}
