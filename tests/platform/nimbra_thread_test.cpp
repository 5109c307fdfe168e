/*
 * Runs the thread, atomic, mutex, condition and timer calls against real threads and real time.
 * Thread entries and timer callbacks receive a pointer to a local of the running test, so a
 * passing test joins its threads or destroys its timers before that local goes away. Data shared
 * with a running thread goes through the atomic calls or, in the condition test, a mutex. Timer
 * handles are expected to be slot numbers from 1 to 4, so a timer left alive by one test would
 * shift the handles a later test expects.
 */
#include "platform/nimbra_thread.h"
#include "support/test_hooks.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Waits (bounded) until `*value` reaches at least `target`; the bound only keeps a
// broken build from hanging, nothing is asserted about how long it took.
bool wait_for_at_least(const int32_t* value, int32_t target)
{
    // 10000 polls with a sleep of 1 ms allow at least ten seconds, so a slow machine still passes.
    for (int i = 0; i < 10000; ++i) {
        if (Nimbra_AtomicLoad(value) >= target) return true;
        SDL_Delay(1);
    }
    return false;
}

// The number travels inside the pointer value itself, which is never dereferenced: 42 goes in as
// the argument and comes back as the exit code.
int32_t return_argument(void* argument) { return (int32_t)(intptr_t)argument; }

int32_t add_many(void* argument)
{
    for (int i = 0; i < 10000; ++i) Nimbra_AtomicAdd((int32_t*)argument, 1);
    return 0;
}

TEST(NimbraThread, CreateRunsEntryAndJoinReturnsExitCode)
{
    NimbraThread* thread = Nimbra_ThreadCreate("vek-test", return_argument, (void*)(intptr_t)42);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(Nimbra_ThreadJoin(thread), 42);
    EXPECT_EQ(Nimbra_ThreadJoin(nullptr), 0);
}

TEST(NimbraThread, CreateRefusesMissingNameOrEntry)
{
    VekTestLogCapture cap;
    EXPECT_EQ(Nimbra_ThreadCreate("", return_argument, nullptr), nullptr);
    EXPECT_EQ(Nimbra_ThreadCreate(nullptr, return_argument, nullptr), nullptr);
    EXPECT_EQ(Nimbra_ThreadCreate("x", nullptr, nullptr), nullptr);
    // Refusals are silent: a null result is the only sign of them.
    EXPECT_TRUE(cap.lines().empty());
}

TEST(NimbraThread, AtomicsFromSeveralThreads)
{
    int32_t counter = 0;
    NimbraThread* threads[4];
    for (auto& t : threads) {
        t = Nimbra_ThreadCreate("vek-add", add_many, &counter);
        ASSERT_NE(t, nullptr);
    }
    // All additions must be over before the total is read, and counter must outlive the threads
    // that point to it. Four threads with 10000 additions each give 40000; a lost update would
    // leave less.
    for (auto* t : threads) Nimbra_ThreadJoin(t);
    EXPECT_EQ(Nimbra_AtomicLoad(&counter), 40000);
    // The add returns the value from before the addition: 40000, then 40005, and 40005 - 45005
    // leaves -5000.
    EXPECT_EQ(Nimbra_AtomicAdd(&counter, 5), 40000);
    EXPECT_EQ(Nimbra_AtomicAdd(&counter, -45005), 40005);
    EXPECT_EQ(counter, -5000);
    Nimbra_AtomicStore(&counter, 7);
    EXPECT_EQ(Nimbra_AtomicLoad(&counter), 7);
}

TEST(NimbraThread, MutexIsRecursive)
{
    NimbraMutex* mutex = Nimbra_MutexCreate();
    ASSERT_NE(mutex, nullptr);
    Nimbra_MutexLock(mutex);
    // With a mutex that is not recursive this second lock would block the thread on itself. Each
    // lock is paired with its own unlock.
    Nimbra_MutexLock(mutex);
    Nimbra_MutexUnlock(mutex);
    Nimbra_MutexUnlock(mutex);
    Nimbra_MutexDestroy(mutex);
    Nimbra_MutexDestroy(nullptr);
}

// A value is pending while posted differs from received; equal fields mean idle, as at the start
// when both are 0. Each posted value must therefore differ from the one before, or the consumer
// would sleep through it. One condition serves both directions.
struct Handoff {
    NimbraMutex* mutex;
    NimbraCondition* condition;
    int32_t posted;   // guarded by mutex
    int32_t received; // guarded by mutex
};

// Waits for each posted value in turn and acknowledges it; stops at -1.
int32_t handoff_consumer(void* argument)
{
    Handoff* h = (Handoff*)argument;
    Nimbra_MutexLock(h->mutex);
    for (;;) {
        while (h->posted == h->received) Nimbra_ConditionWait(h->condition, h->mutex);
        h->received = h->posted;
        Nimbra_ConditionBroadcast(h->condition);
        // Tested after the acknowledgement, so the poster also gets its answer for -1 and does not
        // wait for ever.
        if (h->posted < 0) break;
    }
    Nimbra_MutexUnlock(h->mutex);
    return 0;
}

TEST(NimbraCondition, WakesWaiterForEachPostAndAcknowledges)
{
    Handoff h{};
    h.mutex = Nimbra_MutexCreate();
    h.condition = Nimbra_ConditionCreate();
    ASSERT_NE(h.mutex, nullptr);
    ASSERT_NE(h.condition, nullptr);
    NimbraThread* thread = Nimbra_ThreadCreate("vek-test-cond", handoff_consumer, &h);
    ASSERT_NE(thread, nullptr);
    for (int32_t value : {1, 2, 3, -1}) {
        Nimbra_MutexLock(h.mutex);
        h.posted = value;
        // If the consumer is not waiting yet, the signal is not needed: it finds posted different
        // from received and skips its wait.
        Nimbra_ConditionSignal(h.condition);
        while (h.received != value) Nimbra_ConditionWait(h.condition, h.mutex);
        Nimbra_MutexUnlock(h.mutex);
    }
    EXPECT_EQ(Nimbra_ThreadJoin(thread), 0);
    EXPECT_EQ(h.received, -1);
    // Signalling with nobody waiting is harmless.
    Nimbra_ConditionSignal(h.condition);
    Nimbra_ConditionBroadcast(h.condition);
    Nimbra_ConditionDestroy(h.condition);
    Nimbra_ConditionDestroy(nullptr);
    Nimbra_MutexDestroy(h.mutex);
}

void count_tick(void* user) { Nimbra_AtomicAdd((int32_t*)user, 1); }

TEST(NimbraTimer, TicksRepeatUntilDestroyed)
{
    int32_t ticks = 0;
    uint32_t handle = Nimbra_TimerCreate(1, count_tick, &ticks);
    ASSERT_GE(handle, 1u);
    ASSERT_LE(handle, 4u);
    EXPECT_TRUE(wait_for_at_least(&ticks, 3));
    Nimbra_TimerDestroy(handle);
    // Read after the destroy, so this is the final count; the delay then gives a surviving timer
    // time to show itself.
    int32_t after = Nimbra_AtomicLoad(&ticks);
    SDL_Delay(20);
    EXPECT_EQ(Nimbra_AtomicLoad(&ticks), after);
}

TEST(NimbraTimer, RefusedArgumentsAndFifthTimer)
{
    int32_t ticks = 0;
    EXPECT_EQ(Nimbra_TimerCreate(0, count_tick, &ticks), 0u);
    EXPECT_EQ(Nimbra_TimerCreate(10, nullptr, &ticks), 0u);

    VekTestLogCapture cap;
    uint32_t handles[4];
    for (uint32_t i = 0; i < 4; ++i) {
        handles[i] = Nimbra_TimerCreate(1000, count_tick, &ticks);
        // Holds only if all four slots are free on entry.
        EXPECT_EQ(handles[i], i + 1);
    }
    EXPECT_EQ(Nimbra_TimerCreate(1000, count_tick, &ticks), 0u);
    EXPECT_TRUE(cap.contains("nimbra.sync: no free timer slot (max 4)"));
    EXPECT_EQ(cap.lines().back().priority, (int)SDL_LOG_PRIORITY_WARN);

    // Out-of-range and repeated destroys do nothing.
    Nimbra_TimerDestroy(0);
    Nimbra_TimerDestroy(5);
    Nimbra_TimerDestroy(2);
    Nimbra_TimerDestroy(2);
    // The freed slot is the one taken next.
    uint32_t again = Nimbra_TimerCreate(1000, count_tick, &ticks);
    EXPECT_EQ(again, 2u);
    for (uint32_t h : {1u, 2u, 3u, 4u}) Nimbra_TimerDestroy(h);
}

// calls rises at the start of a callback and finished at its end, so they differ exactly while one
// is running.
struct SlowTick {
    int32_t entered;
    int32_t finished;
    int32_t calls;
};

void slow_tick(void* user)
{
    SlowTick* s = (SlowTick*)user;
    Nimbra_AtomicAdd(&s->calls, 1);
    Nimbra_AtomicStore(&s->entered, 1);
    SDL_Delay(30);
    Nimbra_AtomicStore(&s->finished, Nimbra_AtomicLoad(&s->finished) + 1);
}

TEST(NimbraTimer, DestroyWaitsForRunningCallback)
{
    SlowTick s = {};
    uint32_t handle = Nimbra_TimerCreate(1, slow_tick, &s);
    ASSERT_NE(handle, 0u);
    // Waiting for entered makes the destroy arrive while the callback is most likely still in its
    // 30 ms sleep. A destroy that returned early would leave calls at 1 and finished at 0.
    ASSERT_TRUE(wait_for_at_least(&s.entered, 1));
    Nimbra_TimerDestroy(handle);
    // Every callback that started has finished, and none starts afterwards.
    int32_t calls = Nimbra_AtomicLoad(&s.calls);
    EXPECT_EQ(Nimbra_AtomicLoad(&s.finished), calls);
    SDL_Delay(40);
    EXPECT_EQ(Nimbra_AtomicLoad(&s.calls), calls);
}

struct SelfDestroy {
    uint32_t handle;
    int32_t calls;
};

void destroy_from_tick(void* user)
{
    SelfDestroy* s = (SelfDestroy*)user;
    Nimbra_AtomicAdd(&s->calls, 1);
    // A destroy that waited here for the running callback would wait for itself and never return.
    Nimbra_TimerDestroy(s->handle);
}

TEST(NimbraTimer, CallbackMayDestroyItsOwnTimer)
{
    SelfDestroy s = {};
    // Slot 1 is free here, so the timer's handle is known before it is created.
    s.handle = 1;
    uint32_t handle = Nimbra_TimerCreate(1, destroy_from_tick, &s);
    ASSERT_EQ(handle, 1u);
    ASSERT_TRUE(wait_for_at_least(&s.calls, 1));
    SDL_Delay(20);
    EXPECT_EQ(Nimbra_AtomicLoad(&s.calls), 1);
    // The slot is free again.
    int32_t ticks = 0;
    uint32_t next = Nimbra_TimerCreate(1000, count_tick, &ticks);
    EXPECT_EQ(next, 1u);
    Nimbra_TimerDestroy(next);
}

} // namespace

namespace {

struct Replace {
    int32_t calls;
    int32_t new_ticks;
    int32_t new_handle;
};

void replace_from_tick(void* user)
{
    Replace* r = (Replace*)user;
    Nimbra_AtomicAdd(&r->calls, 1);
    // The literal 1 is used because this tick may run before the create call has returned the
    // handle to the test.
    Nimbra_TimerDestroy(1);
    Nimbra_AtomicStore(&r->new_handle, (int32_t)Nimbra_TimerCreate(1, count_tick, &r->new_ticks));
}

TEST(NimbraTimer, CallbackMayReplaceItsOwnTimer)
{
    // The new timer takes the same slot while the old tick is still running; the old
    // tick must end its own timer and never run the new callback.
    Replace r = {};
    ASSERT_EQ(Nimbra_TimerCreate(1, replace_from_tick, &r), 1u);
    ASSERT_TRUE(wait_for_at_least(&r.new_ticks, 5));
    // Old and new timer share handle 1, so only the separate counters tell them apart: calls
    // belongs to the old callback, new_ticks to the new one.
    EXPECT_EQ(Nimbra_AtomicLoad(&r.calls), 1);
    EXPECT_EQ(Nimbra_AtomicLoad(&r.new_handle), 1);
    Nimbra_TimerDestroy(1);
    int32_t after = Nimbra_AtomicLoad(&r.new_ticks);
    SDL_Delay(20);
    EXPECT_EQ(Nimbra_AtomicLoad(&r.new_ticks), after);
}

} // namespace
