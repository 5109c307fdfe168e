/*
 * Feeds simulated time to the runtime clock, builds a flight profile and empties the world tables,
 * so a flight test can start from known state and step time itself.
 */
#include "game/flight/support/flight_time.h"

#include "game/flight/vek_world.h"
#include "services/vek_sim_clock.h"

#include <cstring>

void FlightTime_AdvanceUs(uint64_t us)
{
    while (us > 0) {
        // The clock takes a bounded step: with a limit of 64000, 150000 us goes in as 64000, 64000
        // and 22000.
        int32_t slice = us > VEK_SIM_CLOCK_MAX_ADVANCE_US ? VEK_SIM_CLOCK_MAX_ADVANCE_US : (int32_t)us;
        VekSimClock_Advance(slice);
        us -= (uint64_t)slice;
    }
}

void FlightTime_AdvanceTicks(uint32_t ticks) { FlightTime_AdvanceUs((uint64_t)ticks * VEK_SIM_CLOCK_PIT_TICK_US); }

VekFlightProfile FlightTime_Profile(uint32_t edition, uint32_t update_rate)
{
    VekFlightProfile p{};
    p.flight_edition = edition;
    p.model_source = edition;
    p.vek98_renderer = 0;
    p.update_rate = update_rate;
    p.player_engine_sound = 0;
    p.engine_sound_volume = 100;
    return p;
}

void FlightWorld_Clear(void)
{
    memset(objects, 0, sizeof(objects));
    memset(crafts, 0, sizeof(crafts));
    memset(warheads, 0, sizeof(warheads));
    memset(staticobjects, 0, sizeof(staticobjects));
    memset(&pstate, 0, sizeof(pstate));
    memset(&mission, 0, sizeof(mission));
    // Zero would name the first slot; 255 stands for no player.
    pstate.slot = 255;
    pstate.flight_group = 255;
}
