/*
 * Takes packed gate results, a due flag with a tick count in the low 16 bits, and runs the pilot
 * AI or the animation when the flag is set, swapping in the period's ticks at the high rate.
 */
#include "game/flight/vek_flight_cadence.h"

#include "game/flight/gate.h"
#include "game/flight/pai.h"
#include "game/flight/vek_ai_lead.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_world.h"
#include "game/render/anim.h"

namespace {

uint16_t s_ai_timer_elapsed_ticks;

bool is_due(int32_t packed) { return (packed & VEK_FLIGHT_ADVANCE_DUE) != 0; }

// Runs `work` with frameticks and framerate set for the packed ticks, then puts both back.
template <class Work>
void with_period_ticks(int32_t packed, Work work)
{
    uint16_t saved_ticks = frameticks;
    uint16_t saved_rate = framerate;
    uint16_t ticks = (uint16_t)(packed & 0xFFFF);
    frameticks = ticks;
    // 8 ticks give 236 / 8 = 29; 0 ticks divide by 1 instead, and counts above 236 give 1 where
    // the division would give 0.
    framerate = ticks > VEK_GAME_TICKS_PER_SECOND ? 1 : (uint16_t)(VEK_GAME_TICKS_PER_SECOND / (ticks ? ticks : 1));
    work();
    frameticks = saved_ticks;
    framerate = saved_rate;
}

} // namespace

void VekFlightCadence_SetAiTimerTicks(int32_t packed)
{
    // A result that is not due stores 0, so the ticks of an earlier advance are not counted again.
    s_ai_timer_elapsed_ticks = is_due(packed) ? (uint16_t)(packed & 0xFFFF) : 0;
}

uint16_t VekFlightCadence_AiTimerTicks(void) { return s_ai_timer_elapsed_ticks; }

void VekFlightCadence_RunPlaneAi(int32_t packed)
{
    if (!is_due(packed) || mission.training) return;
    if (!VekFlightTiming_IsHighRate()) {
        pai_updateplaneai();
        return;
    }
    with_period_ticks(packed, [] {
        pai_updateplaneai();
        // Committed inside the swap, so it runs under the same period ticks as the AI pass.
        VekAiLead_CommitBoundary();
    });
}

void VekFlightCadence_RunAnimation(int32_t packed)
{
    bool high = VekFlightTiming_IsHighRate();
    if (is_due(packed)) {
        if (high) {
            with_period_ticks(packed, [] { anim_updateanimation(); });
        } else {
            anim_updateanimation();
        }
    } else if (high && mission.training) {
        gate_updatecourseprogress();
    }
}
