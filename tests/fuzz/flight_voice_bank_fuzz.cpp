// Reads arbitrary bytes as a mission voice bank: the first three bytes choose which of
// the 19 voice slots are wanted (radio messages 0-15, the three mission texts), the rest
// is the bank "VOICE/1M3/1M3.RXA".
#include "game/flight/support/storage_fake.h"
#include "game/flight/vek_world.h"
#include "game/frontend/vek_campaign_numbers.h"
#include "game/sound/fsfx.h"
#include "game/sound/vek_flight_sound.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FlightStorageFake storage;  // per run, so every allocation of a run is freed in it
    if (size < 3) return 0;
    uint32_t wanted = (uint32_t)data[0] | ((uint32_t)data[1] << 8) | ((uint32_t)data[2] << 16);
    std::memset(radiomsg, 0, sizeof radiomsg);
    std::memset(&mission_file_header, 0, sizeof mission_file_header);
    for (int i = 0; i < 16; ++i) radiomsg[i].text[0] = (wanted >> i) & 1 ? 'x' : 0;
    mission_file_header.body.goals_message[0][0] = (wanted >> 16) & 1 ? 'x' : 0;
    mission_file_header.body.bonus_message[0][0] = (wanted >> 17) & 1 ? 'x' : 0;
    mission_file_header.body.failed_message[0][0] = (wanted >> 18) & 1 ? 'x' : 0;
    mission.training = 0;
    mission.kind = 4;
    currentbattle = 0;
    currentmission = 2;
    storage.put(1, "VOICE/1M3/1M3.RXA", std::vector<uint8_t>(data + 3, data + size));
    int32_t filled = fsfx_loadvoicerxa();
    if (filled < 0 || filled > 19) __builtin_trap();
    fsfx_freesfx();
    return 0;
}
