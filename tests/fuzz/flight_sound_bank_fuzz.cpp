// Reads arbitrary bytes as the flight's effect bank: the first byte switches voice (and
// so the entry limit), the rest is the bank. Every slot that loads must hold the whole
// entry under its name; freeing must release all of it.
#include "game/flight/support/storage_fake.h"
#include "game/flight/vek_flight_task.h"
#include "game/sound/fsfx.h"
#include "game/sound/vek_flight_sound.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FlightStorageFake storage;  // per run, so every allocation of a run is freed in it
    if (size < 1) return 0;
    voiceenabled = data[0] & 1;
    std::vector<uint8_t> bank(data + 1, data + size);
    storage.put(1, "RESOURCE\\sfxblast.rxa", bank);
    storage.put(1, "RESOURCE\\SFXDOE.RXA", bank);
    fsfx_loadsfx("RESOURCE\\sfxblast.rxa");
    // A loaded slot is named; no slot below 4 ever loads.
    for (int id = 0; id < VEK_FLIGHT_SOUND_SLOTS; ++id) {
        if ((soundhandles[id] != nullptr) != (soundnames[id][0] != '\0') || (id < 4 && soundhandles[id])) {
            __builtin_trap();
        }
    }
    fsfx_freesfx();
    return 0;
}
