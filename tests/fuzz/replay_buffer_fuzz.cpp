// Reads arbitrary bytes as the replay buffer file: a refused file leaves the record
// buffer and its count as they were; a taken one holds fewer than 3072 records, all of
// which came from the file, with the rest of the buffer cleared.
#include "game/cockpit/replay.h"
#include "game/flight/support/storage_fake.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static uint8_t buffer[VEK_REPLAY_BUFFER_BYTES];
    memset(buffer, 0x5A, sizeof buffer);
    replaybufferstart = buffer;
    replaybuffercnt = 77;
    replayptr = buffer + 5;
    FlightStorageFake storage;
    storage.put(4, "rpybuff.tmp", std::vector<uint8_t>(data, data + size));
    const int32_t ok = replayio_restorereplaybuffer();
    if (!ok) {
        if (replaybuffercnt != 77 || replayptr != buffer + 5 || buffer[0] != 0x5A) abort();
    } else {
        if (size < 8 || memcmp(data, "RBUF", 4) != 0 || replaybuffercnt >= 3072) abort();
        const size_t bytes = (size_t)replaybuffercnt * VEK_REPLAY_INPUT_FRAME_SIZE;
        if (size < 8 + bytes || memcmp(buffer, data + 8, bytes) != 0) abort();
        if (replayptr != buffer + bytes) abort();
        if (bytes < sizeof buffer && buffer[bytes] != 0) abort();
    }
    replaybufferstart = replayptr = nullptr;
    replaybuffercnt = 0;
    return 0;
}
