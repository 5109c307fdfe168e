// Reads arbitrary bytes as "start.rpy" through the recorder: a refused image leaves the
// world hash as it was. The file is a good image with the input's patches laid on it
// (each 4 bytes: a 3-byte place and a value) so the value checks are reached; an input
// of a size that leaves 1 over 4 also cuts the file there.
#include "game/cockpit/replay.h"
#include "game/cockpit/vek_replay_state_image.h"
#include "game/flight/create_debris.h"
#include "game/flight/support/flight_checkpoint_state.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/support/storage_fake.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/vek_render_detail.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<uint8_t> good_image(void)
{
    FlightCheckpointState_Fill(0);
    objects[0].species = 1;
    pstate.slot = 0;
    currentdebrisslot = VEK_DEBRIS_FIRST_SLOT;
    stardetaillevel = 1;
    std::vector<uint8_t> out(VekReplayStateImage_Size());
    if (!VekReplayStateImage_Encode(out.data(), out.size())) abort();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<uint8_t> good = good_image();
    FlightStorageFake storage;
    storage.put(4, "good.rpy", good);
    if (!replayio_copyfromsave("good.rpy")) abort();
    std::vector<uint8_t> image = good;
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const uint32_t at = (uint32_t)data[i] | (uint32_t)data[i + 1] << 8 | (uint32_t)data[i + 2] << 16;
        image[at % image.size()] = data[i + 3];
    }
    if (size % 4 == 1) image.resize(size % image.size());
    storage.put(4, "start.rpy", image);
    const uint64_t before = FlightWorld_Hash();
    if (!replayio_copyfromsave("start.rpy") && FlightWorld_Hash() != before) abort();
    return 0;
}
