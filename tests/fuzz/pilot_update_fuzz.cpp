// Arbitrary bytes as the pilot file ("ace.qrd") through the flight's start and end:
// the first byte picks the mission kind, outcome and goals, the rest is the file. A
// file that is not exactly two records long is never changed; one that is stays two
// records long with its backup half byte for byte as it was.
#include "game/cockpit/replay.h"
#include "game/flight/fediskio.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/frontend/pilot.h"
#include "game/frontend/support/frontend_storage.h"
#include "services/vek_storage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

VekFrontendStorage& storage(void)
{
    static VekFrontendStorage s;
    return s;
}

void require(bool condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "pilot update: %s\n", what);
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VekFrontendStorage& s = storage();
    if (!s.ok() || size < 1) return 0;
    const uint8_t pick = data[0];
    const std::vector<uint8_t> file(data + 1, data + size);
    s.put(VEK_STORAGE_USER, "ace.qrd", file);
    const bool valid = file.size() == (size_t)VEK_PILOT_FILE_BYTES;

    memset(&mission, 0, sizeof mission);
    memset(&pstate, 0, sizeof pstate);
    static const uint8_t kinds[4] = {0, 1, 4, 5};
    mission.kind = kinds[pick & 3];
    mission.outcome = (pick >> 2) & 3;
    mission.goal_set_state[0] = (pick >> 4) & 1;
    mission.goal_set_state[1] = (pick >> 5) & 1;
    mission.goal_set_state[2] = (pick >> 6) & 1;
    mission.training = pick >> 7;
    mission.training_level = pick;
    pstate.kills[pick % VEK_SPEC_COUNT] = pick;
    snprintf(pilotname, sizeof pilotname, "ace.qrd");
    maingameflag = 1;
    replayviewmode = 0;

    fediskio_createpilotrecord();
    require(s.get(VEK_STORAGE_USER, "ace.qrd") == file, "start changed the pilot file");
    const uint8_t difficulty = mission.difficulty;
    mission.difficulty = difficulty % 3;
    fediskio_updatepilotrecord((pick >> 2) & 3, pick & 1);
    const std::vector<uint8_t> after = s.get(VEK_STORAGE_USER, "ace.qrd");
    if (!valid) {
        require(after == file, "a damaged pilot file was changed");
    } else {
        require(after.size() == (size_t)VEK_PILOT_FILE_BYTES, "the pilot file changed size");
        require(memcmp(after.data() + VEK_PILOT_DISK_BYTES, file.data() + VEK_PILOT_DISK_BYTES, VEK_PILOT_DISK_BYTES) == 0,
                "the backup half changed");
        if (!mission.training) require(mission.score >= 0, "negative mission score");
    }
    memset(pilotname, 0, sizeof pilotname);
    maingameflag = 0;
    return 0;
}
