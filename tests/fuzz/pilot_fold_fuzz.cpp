// Arbitrary bytes (zero-padded): the mission's kind, outcome, goal states, difficulty
// and training values (the first 20), then a pilot record (1928), folded by the
// mission score and the pilot update: indices that come from the file (tour battle,
// battle mission, combat slot and mission) never reach outside their tables, the
// mission's score is never negative, and the rank and secret-order level only rise,
// by at most one.
#include "game/flight/fediskio_pilot.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_world.h"
#include "game/frontend/pilot.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "pilot fold: %s\n", what);
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Short inputs are padded with zeros, so every input is a record and its mission.
    constexpr size_t kMissionBytes = 20;
    static uint8_t bytes[VEK_PILOT_DISK_BYTES + kMissionBytes];
    memset(bytes, 0, sizeof bytes);
    memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
    static PilotRecord pilot;
    PilotRecord_decode(&pilot, bytes + kMissionBytes);
    const uint8_t* m = bytes;
    const size_t n = kMissionBytes;
    auto at = [&](size_t i) -> uint8_t { return i < n ? m[i] : 0; };
    memset(&mission, 0, sizeof mission);
    memset(&pstate, 0, sizeof pstate);
    mission.kind = at(0);
    mission.outcome = at(1);
    mission.goal_set_state[0] = at(2);
    mission.goal_set_state[1] = at(3);
    mission.goal_set_state[2] = at(4);
    mission.difficulty = at(5) % 3;
    mission.training = at(6) & 1;
    mission.training_craft = at(7);
    mission.training_level = at(8);
    mission.score = (int32_t)(at(9) | at(10) << 8);
    inflight_collision = at(11) & 1;
    cheatingflag = at(12) & 1;
    pstate.lasers_fired = (uint16_t)(at(13) | at(14) << 8);
    pstate.laser_hits = at(15);
    pstate.kills[at(16) % VEK_SPEC_COUNT] = at(17);
    const uint8_t rank = pilot.rank;
    const uint8_t level = pilot.order_level;
    fediskio_foldmission(&pilot, at(18), at(19) & 1);
    if (!mission.training) require(mission.score >= 0, "negative mission score");
    require(pilot.rank == rank || pilot.rank == rank + 1, "rank moved by more than one");
    require(pilot.order_level == level || pilot.order_level == level + 1, "order level moved by more than one");
    uint8_t out[VEK_PILOT_DISK_BYTES];
    PilotRecord_encode(out, &pilot);
    return 0;
}
