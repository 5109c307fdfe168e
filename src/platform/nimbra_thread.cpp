#include "platform/nimbra_thread.h"

#include "platform/nimbra_log.h"

#include <SDL.h>

namespace {

const char* const kCategory = "nimbra.sync";

int SDLCALL thread_main(void* data)
{
    NimbraThread* thread = (NimbraThread*)data;
    return (int)thread->entry(thread->argument);
}

// One periodic timer. SDL2 hands its timer callback no timer id, so each creation
// gets a fresh generation; the tick carries slot and generation in its parameter and
// a tick whose generation is no longer the slot's ends its SDL timer.
struct TimerSlot {
    SDL_mutex* mutex; // created on the slot's first use and kept
    SDL_TimerID timer_id;
    // Runs on SDL's timer thread with `user`, holding the slot's lock: short, and never
    // waiting for the thread that destroys the timer.
    NimbraTimerCallback callback;
    void* user;
    int32_t active;
    uint32_t generation;
};

TimerSlot s_timers[NIMBRA_TIMER_SLOTS];
uint32_t s_timer_generation;

void* timer_token(uint32_t slot, uint32_t generation)
{
    return (void*)(((uintptr_t)generation << 8) | (uintptr_t)slot);
}

Uint32 SDLCALL timer_tick(Uint32 interval, void* param)
{
    uintptr_t token = (uintptr_t)param;
    uint32_t index = (uint32_t)(token & 0xff);
    uint32_t generation = (uint32_t)(token >> 8);
    if (index >= NIMBRA_TIMER_SLOTS) return 0;
    TimerSlot* slot = &s_timers[index];
    SDL_LockMutex(slot->mutex);
    if (!slot->active || slot->generation != generation) {
        SDL_UnlockMutex(slot->mutex);
        return 0;
    }
    slot->callback(slot->user);
    // The callback may have destroyed its own timer (the lock is recursive).
    bool still_mine = slot->active && slot->generation == generation;
    SDL_UnlockMutex(slot->mutex);
    return still_mine ? interval : 0;
}

} // namespace

NimbraThread* Nimbra_ThreadCreate(const char* name, NimbraThreadEntry entry, void* argument)
{
    if (!name || !name[0] || !entry) return nullptr;
    NimbraThread* thread = (NimbraThread*)SDL_calloc(1, sizeof(NimbraThread));
    if (!thread) {
        Nimbra_LogError(kCategory, "could not allocate thread '%s'", name);
        return nullptr;
    }
    thread->entry = entry;
    thread->argument = argument;
    thread->thread = SDL_CreateThread(thread_main, name, thread);
    if (!thread->thread) {
        Nimbra_LogError(kCategory, "SDL_CreateThread '%s' failed: %s", name, SDL_GetError());
        SDL_free(thread);
        return nullptr;
    }
    return thread;
}

int32_t Nimbra_ThreadJoin(NimbraThread* thread)
{
    if (!thread) return 0;
    int status = 0;
    SDL_WaitThread(thread->thread, &status);
    SDL_free(thread);
    return (int32_t)status;
}

NimbraMutex* Nimbra_MutexCreate(void)
{
    SDL_mutex* mutex = SDL_CreateMutex();
    if (!mutex) {
        Nimbra_LogError(kCategory, "SDL_CreateMutex failed: %s", SDL_GetError());
        return nullptr;
    }
    return (NimbraMutex*)mutex;
}

void Nimbra_MutexLock(NimbraMutex* mutex) { SDL_LockMutex((SDL_mutex*)mutex); }
void Nimbra_MutexUnlock(NimbraMutex* mutex) { SDL_UnlockMutex((SDL_mutex*)mutex); }

void Nimbra_MutexDestroy(NimbraMutex* mutex)
{
    if (mutex) SDL_DestroyMutex((SDL_mutex*)mutex);
}

NimbraCondition* Nimbra_ConditionCreate(void)
{
    SDL_cond* condition = SDL_CreateCond();
    if (!condition) {
        Nimbra_LogError(kCategory, "SDL_CreateCond failed: %s", SDL_GetError());
        return nullptr;
    }
    return (NimbraCondition*)condition;
}

void Nimbra_ConditionDestroy(NimbraCondition* condition)
{
    if (condition) SDL_DestroyCond((SDL_cond*)condition);
}

void Nimbra_ConditionWait(NimbraCondition* condition, NimbraMutex* mutex)
{
    SDL_CondWait((SDL_cond*)condition, (SDL_mutex*)mutex);
}

void Nimbra_ConditionSignal(NimbraCondition* condition) { SDL_CondSignal((SDL_cond*)condition); }
void Nimbra_ConditionBroadcast(NimbraCondition* condition) { SDL_CondBroadcast((SDL_cond*)condition); }

int32_t Nimbra_AtomicLoad(const int32_t* value) { return __atomic_load_n(value, __ATOMIC_SEQ_CST); }

void Nimbra_AtomicStore(int32_t* value, int32_t new_value)
{
    (void)__atomic_exchange_n(value, new_value, __ATOMIC_SEQ_CST);
}

int32_t Nimbra_AtomicAdd(int32_t* value, int32_t amount)
{
    return __atomic_fetch_add(value, amount, __ATOMIC_SEQ_CST);
}

uint32_t Nimbra_TimerCreate(uint32_t interval_ms, NimbraTimerCallback callback, void* user)
{
    if (interval_ms == 0 || !callback) return 0;
    uint32_t index = 0;
    while (index < NIMBRA_TIMER_SLOTS && s_timers[index].active) ++index;
    if (index == NIMBRA_TIMER_SLOTS) {
        Nimbra_LogWarn(kCategory, "no free timer slot (max %d)", (int)NIMBRA_TIMER_SLOTS);
        return 0;
    }
    TimerSlot* slot = &s_timers[index];
    if (!slot->mutex) {
        slot->mutex = SDL_CreateMutex();
        if (!slot->mutex) {
            Nimbra_LogError(kCategory, "SDL_CreateMutex failed: %s", SDL_GetError());
            return 0;
        }
    }
    SDL_LockMutex(slot->mutex);
    // The generation fits the token beside the slot index; 0 is never used.
    s_timer_generation = (s_timer_generation + 1) & 0xffffffu;
    if (s_timer_generation == 0) s_timer_generation = 1;
    slot->callback = callback;
    slot->user = user;
    slot->timer_id = 0;
    slot->active = 1;
    slot->generation = s_timer_generation;
    slot->timer_id = SDL_AddTimer(interval_ms, timer_tick, timer_token(index, slot->generation));
    if (slot->timer_id == 0) {
        Nimbra_LogError(kCategory, "SDL_AddTimer failed: %s", SDL_GetError());
        slot->callback = nullptr;
        slot->user = nullptr;
        slot->active = 0;
        slot->generation = 0;
        SDL_UnlockMutex(slot->mutex);
        return 0;
    }
    SDL_UnlockMutex(slot->mutex);
    return index + 1;
}

void Nimbra_TimerDestroy(uint32_t handle)
{
    if (handle < 1 || handle > NIMBRA_TIMER_SLOTS) return;
    TimerSlot* slot = &s_timers[handle - 1];
    if (!slot->active) return;
    SDL_RemoveTimer(slot->timer_id);
    // A tick already past SDL's removal check blocks here until its callback is done,
    // and any tick after this finds the slot cleared and ends its timer.
    SDL_LockMutex(slot->mutex);
    slot->timer_id = 0;
    slot->callback = nullptr;
    slot->user = nullptr;
    slot->active = 0;
    slot->generation = 0;
    SDL_UnlockMutex(slot->mutex);
}
