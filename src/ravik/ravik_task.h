// The cooperative task stack: every long-running activity of the game and of the
// library is a small operations table plus a fixed 256-byte state block, stepped one
// step at a time by the runtime tick. Only the top task is ever stepped; when it
// finishes, the task below resumes. Main thread only, no locks, no allocation.
#pragma once

#include <cstdint>

// What a step returns. Any other value counts as RAVIK_TASK_AGAIN for
// ravik_task_run_frame and is handed back unchanged by ravik_task_step_once.
typedef int32_t RavikTaskResult;
enum : int32_t {
    RAVIK_TASK_AGAIN = 0,     // progress made; may be stepped again at once
    RAVIK_TASK_DONE = 1,      // finished: the task is popped and its end runs
    RAVIK_TASK_WAITING = 2,   // budget, retrace or deadline not due: stop stepping for now
    RAVIK_TASK_PRESENTED = 3, // a frame was presented: this tick's stepping ends
};

enum {
    RAVIK_TASK_MAX = 8,            // stacked tasks at most
    RAVIK_TASK_STATE_SIZE = 256,   // bytes of state per task, aligned to 16
    RAVIK_TASK_MAX_FRAME_STEPS = 64, // steps of one ravik_task_run_frame at most
};

// "No delay known" for next_wake_delay_us.
#define RAVIK_TASK_NO_DELAY UINT64_MAX

// Every slot receives the task's own state block.
struct RavikTaskOps {
    // Required. Runs one step; must not return RAVIK_TASK_DONE in a step that pushed a task.
    RavikTaskResult (*step)(void* state);
    // Optional. Called once when the task leaves the stack (the state is still intact,
    // the task no longer counts in the depth). Must not push a task.
    void (*end)(void* state);
    // Optional. Lets a waiting task poll input and move the cursor without advancing.
    void (*service_wait)(void* state);
    // Optional. Microseconds until the task wants its next step; RAVIK_TASK_NO_DELAY
    // when unknown (a null slot counts as that).
    uint64_t (*next_wake_delay_us)(void* state);
};

// Pushes a task with a zeroed state block and returns the block for the caller to
// fill; null (and nothing changes) for a null table, a table without step, or a full
// stack. Never steps the task.
void* ravik_task_push(const RavikTaskOps* ops);
// State block of the top task, or null on an empty stack.
void* ravik_task_top(void);
// State block of the task at `index` from the bottom (0), or null past the top.
void* ravik_task_state(int32_t index);
// Removes the top task, running its end; nothing on an empty stack.
void ravik_task_pop(void);
bool ravik_task_stack_empty(void);
int32_t ravik_task_depth(void);
// Steps the top task once. Empty stack: 1. A result of 1 pops the task that was stepped
// (never another one); every other result is returned unchanged.
RavikTaskResult ravik_task_step_once(void);
// Steps until the stack is empty, a step returns 2 or 3, a palette retrace delay is
// pending (checked before every step and after every step that does not stop the
// loop) or 64 steps have run.
void ravik_task_run_frame(void);
// The top task's service_wait, when there is one.
void ravik_task_service_wait(void);
// A pending retrace delay wins; else the top task's delay; else RAVIK_TASK_NO_DELAY.
uint64_t ravik_task_next_wake_delay_us(void);
// Pops every task from the top down, each with its end.
void ravik_task_clear_all(void);
