#include "ravik/ravik_task.h"

#include "ravik/xerror.h"
#include "ravik/xpal.h"

#include <cstring>

namespace {

struct RavikTaskEntry {
    alignas(16) unsigned char state[RAVIK_TASK_STATE_SIZE];
    const RavikTaskOps* ops; // null while the entry is free
    uint32_t serial;         // tells a task from a later one in the same entry
    bool finished;           // returned 1 while a task it pushed was above it
};

RavikTaskEntry s_stack[RAVIK_TASK_MAX];
int32_t s_top = 0;
uint32_t s_next_serial = 1;

bool retrace_pending(void) { return xpal_Next_VGA_Delay_Us() != UINT64_MAX; }

// Removes the top entry. The count drops first so that the finishing task no longer
// counts while its end runs; its state stays intact until the next push zeroes it.
void pop_top(void)
{
    if (s_top <= 0)
        return;
    s_top--;
    RavikTaskEntry* e = &s_stack[s_top];
    const RavikTaskOps* ops = e->ops;
    if (ops && ops->end)
        ops->end(e->state);
    e->ops = nullptr;
    e->finished = false;
}

// Steps the top task and settles a result of 1. Only the task that was stepped is ever
// popped: when its step pushed a child before finishing, the finished task waits under
// the child and leaves the stack as soon as it is on top again; when its step already
// removed it, nothing else is popped.
RavikTaskResult step_top(void)
{
    if (s_top <= 0)
        return RAVIK_TASK_DONE;
    int32_t index = s_top - 1;
    RavikTaskEntry* e = &s_stack[index];
    if (e->finished) {
        pop_top();
        return RAVIK_TASK_DONE;
    }
    uint32_t serial = e->serial;
    RavikTaskResult result = e->ops->step(e->state);
    if (result != RAVIK_TASK_DONE)
        return result;
    bool still_stacked = s_top > index && e->ops != nullptr && e->serial == serial;
    if (!still_stacked)
        return RAVIK_TASK_DONE;
    if (s_top - 1 == index)
        pop_top();
    else
        e->finished = true;
    return RAVIK_TASK_DONE;
}

} // namespace

void* ravik_task_push(const RavikTaskOps* ops)
{
    if (!ops || !ops->step || s_top >= RAVIK_TASK_MAX)
        return nullptr;
    RavikTaskEntry* e = &s_stack[s_top];
    e->ops = ops;
    e->serial = s_next_serial++;
    e->finished = false;
    memset(e->state, 0, sizeof e->state);
    s_top++;
    return e->state;
}

void* ravik_task_top(void) { return s_top > 0 ? s_stack[s_top - 1].state : nullptr; }

void* ravik_task_state(int32_t index) { return index >= 0 && index < s_top ? s_stack[index].state : nullptr; }

void ravik_task_pop(void) { pop_top(); }

bool ravik_task_stack_empty(void) { return s_top == 0; }

int32_t ravik_task_depth(void) { return s_top; }

RavikTaskResult ravik_task_step_once(void) { return step_top(); }

void ravik_task_run_frame(void)
{
    for (int steps = 0; steps < RAVIK_TASK_MAX_FRAME_STEPS; steps++) {
        if (s_top == 0 || retrace_pending())
            return;
        RavikTaskResult result = step_top();
        // An assertion inside the step only marked the bail pending; it runs here, where
        // no library module is on the call stack. The bail tears the library down, so the
        // frame ends with it.
        if (xerror_Is_Bail_Pending()) {
            xerror_Run_Pending_Bail();
            return;
        }
        if (result == RAVIK_TASK_WAITING || result == RAVIK_TASK_PRESENTED)
            return;
        if (retrace_pending())
            return;
    }
}

void ravik_task_service_wait(void)
{
    if (s_top <= 0)
        return;
    RavikTaskEntry* e = &s_stack[s_top - 1];
    if (e->ops->service_wait)
        e->ops->service_wait(e->state);
}

uint64_t ravik_task_next_wake_delay_us(void)
{
    uint64_t retrace = xpal_Next_VGA_Delay_Us();
    if (retrace != UINT64_MAX)
        return retrace;
    if (s_top <= 0)
        return RAVIK_TASK_NO_DELAY;
    RavikTaskEntry* e = &s_stack[s_top - 1];
    if (!e->ops->next_wake_delay_us)
        return RAVIK_TASK_NO_DELAY;
    return e->ops->next_wake_delay_us(e->state);
}

void ravik_task_clear_all(void)
{
    while (s_top > 0)
        pop_top();
}
