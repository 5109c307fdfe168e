// Reads arbitrary bytes as a flight checkpoint: a refused read leaves the carried state
// exactly as it was, and every read, accepted or not, leaves the table pointers bound
// to the tables. The first byte shapes the input so the payload checks are reached too:
// bit 0 puts a valid header in front of the rest, bit 1 pads the result with zeros to
// a whole checkpoint.
#include "game/flight/fediskio.h"
#include "game/flight/support/flight_checkpoint_state.h"
#include "game/flight/support/storage_fake.h"
#include "game/flight/vek_flight_checkpoint.h"
#include "game/flight/vek_world.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<uint8_t> valid_header(FlightStorageFake& storage)
{
    fediskio_tryopenfile(4, "header.rpy", "wb", 0);
    VekFlightCheckpoint_Write(fileptr);
    fediskio_tryclosefile(0);
    std::vector<uint8_t> bytes = storage.get(4, "header.rpy");
    bytes.resize(VEK_FLIGHT_CHECKPOINT_HEADER_BYTES);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FlightStorageFake storage;
    static const std::vector<uint8_t> header = valid_header(storage);

    std::vector<uint8_t> input;
    uint8_t shape = size > 0 ? data[0] : 0;
    if (shape & 1) {
        input = header;
        input.insert(input.end(), data + 1, data + size);
    } else {
        input.assign(data, data + size);
    }
    if ((shape & 2) && input.size() < VekFlightCheckpoint_Size()) input.resize(VekFlightCheckpoint_Size(), 0);
    FlightCheckpointState_Fill(size > 1 ? data[1] : 0);
    objects[0].species = 1;
    objects[0].companion = reinterpret_cast<void*>(0x1);
    pstate.slot = 0;
    const std::vector<uint8_t> before = FlightCheckpointState_Image();

    storage.put(4, "fuzz.rpy", input);
    fediskio_tryopenfile(4, "fuzz.rpy", "rb", 0);
    bool accepted = VekFlightCheckpoint_Read(fileptr);
    fediskio_tryclosefile(0);

    if (!accepted && FlightCheckpointState_Image() != before) abort();
    void* companion = objects[0].companion;
    VekObject* player = pstate.object;
    if (companion != &crafts[0] || player != &objects[0]) abort();
    return 0;
}
