// Named threads, recursive mutexes, 32-bit atomics and a small pool of periodic
// timers. Everything above the platform uses these instead of SDL or the C library.
#pragma once

#include <cstdint>

// Entry of a thread: receives the argument given at creation, returns the exit code
// that Nimbra_ThreadJoin hands back.
typedef int32_t (*NimbraThreadEntry)(void* argument);

struct SDL_Thread;
struct NimbraThread {
    SDL_Thread* thread;
    // Runs on the new thread with `argument`; its result is the exit code the join gives.
    NimbraThreadEntry entry;
    void* argument;
};

// Starts a thread named `name` running entry(argument). Null for an empty name or no
// entry (no message), or when the thread cannot be made (logged in "nimbra.sync").
// The creator owns the record until it joins the thread, exactly once.
NimbraThread* Nimbra_ThreadCreate(const char* name, NimbraThreadEntry entry, void* argument);
// Waits for the thread, frees the record and returns the entry's exit code; null: 0.
int32_t Nimbra_ThreadJoin(NimbraThread* thread);

// A recursive mutex: the thread holding it may lock it again.
struct NimbraMutex;
// Null on failure (logged in "nimbra.sync").
NimbraMutex* Nimbra_MutexCreate(void);
void Nimbra_MutexLock(NimbraMutex* mutex);
void Nimbra_MutexUnlock(NimbraMutex* mutex);
// Accepts null. The mutex must not be held.
void Nimbra_MutexDestroy(NimbraMutex* mutex);

// A condition variable used with a NimbraMutex. Null on failure (logged in
// "nimbra.sync"). Destroy accepts null; no thread may be waiting on it.
struct NimbraCondition;
NimbraCondition* Nimbra_ConditionCreate(void);
void Nimbra_ConditionDestroy(NimbraCondition* condition);
// Releases `mutex` (held exactly once by the caller), sleeps until signalled and
// takes the mutex again. Wake-ups may be spurious: callers wait in a loop on their
// own predicate.
void Nimbra_ConditionWait(NimbraCondition* condition, NimbraMutex* mutex);
// Wakes one waiting thread / every waiting thread; nothing when none waits.
void Nimbra_ConditionSignal(NimbraCondition* condition);
void Nimbra_ConditionBroadcast(NimbraCondition* condition);

// Sequentially consistent 32-bit atomics on plain words.
int32_t Nimbra_AtomicLoad(const int32_t* value);
void Nimbra_AtomicStore(int32_t* value, int32_t new_value);
// Adds `amount` and returns the value before the addition.
int32_t Nimbra_AtomicAdd(int32_t* value, int32_t amount);

// Periodic timers: at most NIMBRA_TIMER_SLOTS at once. The callback runs on SDL's
// timer thread every `interval_ms` milliseconds, holding its slot's lock, so it must
// be short and must not wait for the thread that destroys the timer.
enum { NIMBRA_TIMER_SLOTS = 4 };
typedef void (*NimbraTimerCallback)(void* user);
// The handle 1..NIMBRA_TIMER_SLOTS, or 0 (zero interval, null callback, no free slot
// or an SDL failure; the last two are logged in "nimbra.sync").
uint32_t Nimbra_TimerCreate(uint32_t interval_ms, NimbraTimerCallback callback, void* user);
// Stops the timer. Waits for a callback that is running; no callback of this timer
// runs after it returns. Handles outside 1..NIMBRA_TIMER_SLOTS and inactive slots are
// ignored.
void Nimbra_TimerDestroy(uint32_t handle);
