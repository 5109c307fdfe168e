/*
 * Turns host clock readings into whole ticks, keeping the remainder for the next reading. Ticks
 * wait in timer_ticks_gbl until a fold moves them into the running total and, where asked, the
 * current frame's count. The query functions add the pending ticks without folding, so they can be
 * called at any point in a frame; committing starts the next one.
 */
#include "ravik/xtimer.h"

#include "ravik/xio.h"
#include "ravik/ravik_host.h"

uint32_t timer_ticks_gbl = 0;
int32_t time_gbl = 0;
uint32_t frame_elapsed_ticks_gbl = 0;
int16_t frame_rate_gbl = 0;
int16_t timer_module_gbl = 0;

namespace {

uint32_t s_residual_us = 0;
uint64_t s_last_us = 0;

constexpr uint32_t kSaturated = 0xFFFFFFFFu;

// Adds the whole ticks elapsed since the previous reading. A clock that went back
// loses the residual and adds nothing.
void read_clock(void)
{
    uint64_t now = ravik_host_now_us();
    if (now < s_last_us) {
        s_residual_us = 0;
    } else {
        // With 3000 us left over and 6000 us passed, 9000 us gives 2 ticks and leaves 1000, so
        // short intervals are not lost to rounding.
        uint64_t elapsed = (uint64_t)s_residual_us + (now - s_last_us);
        uint64_t whole = elapsed / RAVIK_TICK_US;
        timer_ticks_gbl += (uint32_t)whole;
        s_residual_us = (uint32_t)(elapsed - whole * RAVIK_TICK_US);
    }
    s_last_us = now;
}

void fold(bool count_frame)
{
    // Added as unsigned so that an overflowing total wraps instead of being undefined signed
    // overflow.
    time_gbl = (int32_t)((uint32_t)time_gbl + timer_ticks_gbl);
    if (count_frame) {
        uint64_t sum = (uint64_t)frame_elapsed_ticks_gbl + timer_ticks_gbl;
        frame_elapsed_ticks_gbl = sum > kSaturated ? kSaturated : (uint32_t)sum;
    }
    timer_ticks_gbl = 0;
}

} // namespace

void xtimer_Create_Timer_Interrupt(void)
{
    timer_ticks_gbl = 0;
    s_residual_us = 0;
    frame_elapsed_ticks_gbl = 0;
    // Without this the first reading would count all the time since the previous one as ticks.
    s_last_us = ravik_host_now_us();
    timer_module_gbl = 1;
}

void xtimer_Destroy_Timer_Interrupt(void) { timer_module_gbl = 0; }

void xtimer_Set_Frame_Rate(int16_t ticks) { frame_rate_gbl = ticks; }

int32_t xtimer_Frame_Period_Us(void) { return frame_rate_gbl > 0 ? (int32_t)frame_rate_gbl * RAVIK_TICK_US : 0; }

int32_t xtimer_Current_Time(void)
{
    read_clock();
    return (int32_t)((uint32_t)time_gbl + timer_ticks_gbl);
}

bool xtimer_Frame_Budget_Pending(void)
{
    read_clock();
    fold(true);
    // A saturated count no longer tells the true elapsed time, so the budget is treated as spent.
    if (frame_elapsed_ticks_gbl == kSaturated) {
        return false;
    }
    if (frame_rate_gbl > 0 && frame_elapsed_ticks_gbl < (uint32_t)frame_rate_gbl) {
        xio_Poll_Fast_Input();
        return true;
    }
    return false;
}

int64_t xtimer_Next_Frame_Delay_Us(void)
{
    if (frame_rate_gbl <= 0) {
        return -1;
    }
    read_clock();
    uint64_t e = (uint64_t)frame_elapsed_ticks_gbl + timer_ticks_gbl;
    if (e >= (uint64_t)frame_rate_gbl) {
        return 0;
    }
    // The residual is time already used from the next tick. At rate 4, with 1 tick and 1000 us
    // gone, 3 * 4000 - 1000 = 11000 us remain.
    return ((int64_t)frame_rate_gbl - (int64_t)e) * RAVIK_TICK_US - (int64_t)s_residual_us;
}

float xtimer_Frame_Progress(void)
{
    if (frame_rate_gbl <= 0) {
        return 0.0f;
    }
    read_clock();
    uint64_t e = (uint64_t)frame_elapsed_ticks_gbl + timer_ticks_gbl;
    if (e >= (uint64_t)frame_rate_gbl) {
        return 1.0f;
    }
    // Including the residual makes progress move between ticks: the same 1 tick and 1000 us at
    // rate 4 give 5000 / 16000 = 0.3125.
    float done = (float)(e * RAVIK_TICK_US + s_residual_us);
    return done / (float)((int32_t)frame_rate_gbl * RAVIK_TICK_US);
}

void xtimer_Commit_Frame(void)
{
    read_clock();
    // Pending ticks enter only the total, as the frame count is cleared next. The residual stays,
    // so a partial tick carries into the new frame.
    fold(false);
    frame_elapsed_ticks_gbl = 0;
}

void xtimer_Often(void)
{
    read_clock();
    // These ticks still count towards the current frame, so a long loop uses up its budget.
    fold(true);
    xio_Poll_Fast_Input();
}
