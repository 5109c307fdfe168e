// The frame timer: ticks of 4000 microseconds counted from the host clock (the
// application's simulated clock), the frame budget of the classic frontend (a whole
// number of ticks per frame) and the service call that long loops make to keep the
// mouse, joystick and cursor alive.
#pragma once

#include <cstdint>

enum { RAVIK_TICK_US = 4000 };

extern uint32_t timer_ticks_gbl;          // whole ticks not yet folded into the totals
extern int32_t time_gbl;                  // folded ticks since program start (never reset)
extern uint32_t frame_elapsed_ticks_gbl;  // ticks since the last committed frame; saturates
extern int16_t frame_rate_gbl;            // ticks per frame; 0 or negative = unpaced
extern int16_t timer_module_gbl;          // module created

// Starts counting from now: pending ticks, residual and frame elapsed 0. The total and
// the frame rate are kept.
void xtimer_Create_Timer_Interrupt(void);
void xtimer_Destroy_Timer_Interrupt(void);
void xtimer_Set_Frame_Rate(int16_t ticks);
// Frame rate x 4000, 0 without pacing.
int32_t xtimer_Frame_Period_Us(void);
// Total ticks including the pending ones (nothing is folded).
int32_t xtimer_Current_Time(void);
// True while the current frame's budget still runs (fast-polls input then).
bool xtimer_Frame_Budget_Pending(void);
// Microseconds until the frame budget ends; -1 without a frame rate, 0 once it ended.
int64_t xtimer_Next_Frame_Delay_Us(void);
// How far into the current frame, 0.0-1.0; 0.0 without a frame rate.
float xtimer_Frame_Progress(void);
// Folds the pending ticks and starts a new frame.
void xtimer_Commit_Frame(void);
// Folds the pending ticks, then services mouse, joystick and cursor.
void xtimer_Often(void);
