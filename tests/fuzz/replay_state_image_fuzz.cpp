// Reads arbitrary bytes as a replay state image and as flight extras: a refused image
// or extras record leaves the flight exactly as it was, and an accepted image leaves the
// table pointers bound to the tables. The image is a good one with the input's patches
// laid on it (each 4 bytes: a 3-byte place and a value), so the value checks are
// reached; the input's last bytes, as many as each layout of the extras holds, are also
// read as extras as they are.
#include "game/cockpit/vek_replay_state_image.h"
#include "game/cockpit/replay.h"
#include "game/flight/support/flight_checkpoint_state.h"
#include "game/flight/create_debris.h"
#include "game/flight/vek_flight_checkpoint.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_render_detail.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<uint8_t> encode(void)
{
    std::vector<uint8_t> out(VekReplayStateImage_Size());
    if (!VekReplayStateImage_Encode(out.data(), out.size())) abort();
    return out;
}

std::vector<uint8_t> encode_extras(void)
{
    std::vector<uint8_t> out(VekReplayStateExtras_Size());
    if (!VekReplayStateExtras_Encode(out.data(), out.size())) abort();
    return out;
}

// A small world the image can hold: the player in slot 0, a debris slot in range and
// the star detail the flight sets; and a recorder with its buffer and record limit, so
// that extras with buffered records can be taken.
std::vector<uint8_t> good_image(void)
{
    static uint8_t s_records[VEK_REPLAY_BUFFER_BYTES];
    replaybufferstart = s_records;
    replaymaxcnt = VEK_REPLAY_CLIP_RECORDS_MAX;
    FlightCheckpointState_Fill(0);
    objects[0].species = 1;
    pstate.slot = 0;
    currentdebrisslot = VEK_DEBRIS_FIRST_SLOT;
    stardetaillevel = 1;
    std::vector<uint8_t> image = encode();
    char why[VEK_REPLAY_STATE_WHY_BYTES];
    if (!VekReplayStateImage_Decode(image.data(), image.size(), why, sizeof why)) abort();
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<uint8_t> good = good_image();
    char why[VEK_REPLAY_STATE_WHY_BYTES];
    if (!VekReplayStateImage_Decode(good.data(), good.size(), why, sizeof why)) abort();

    std::vector<uint8_t> image = good;
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const uint32_t at = (uint32_t)data[i] | (uint32_t)data[i + 1] << 8 | (uint32_t)data[i + 2] << 16;
        image[at % image.size()] = data[i + 3];
    }
    // Odd sizes are cut: the wrong size must be refused too.
    if (size % 4 == 1) image.resize(size % image.size());
    const std::vector<uint8_t> before = encode();
    const bool accepted = VekReplayStateImage_Decode(image.data(), image.size(), why, sizeof why);
    if (!accepted && encode() != before) abort();
    if (accepted) {
        if (pstate.slot < VEK_OBJECT_SLOTS && pstate.object != &objects[pstate.slot]) abort();
        // What is written again reads back to itself (pointer bytes are written as 0
        // and not read, so the first copy may differ from the input there).
        const std::vector<uint8_t> again = encode();
        if (!VekReplayStateImage_Decode(again.data(), again.size(), why, sizeof why) || encode() != again) abort();
    }

    // The extras of this version, with no buffered record and with two, and of the
    // layouts before it (481, 478, 469, 276 and 80 bytes), from the input's tail.
    for (const size_t extras_size : {(size_t)505, (size_t)541, (size_t)481, (size_t)478, (size_t)469, (size_t)276,
                                     (size_t)80}) {
        if (size < extras_size) continue;
        const std::vector<uint8_t> extras_before = encode_extras();
        const uint8_t* extras = data + size - extras_size;
        if (!VekReplayStateExtras_Decode(extras, extras_size, why, sizeof why) && encode_extras() != extras_before)
            abort();
    }
    return 0;
}
