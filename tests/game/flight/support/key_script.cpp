/*
 * Replaces the queued keys with a test's string; null queues nothing.
 */
#include "game/flight/support/key_script.h"

#include "app/vek_input.h"

void KeyScript_Set(const char* keys)
{
    VekGameShell_ClearKeys();
    for (const char* k = keys; k && *k; ++k) {
        VekInput_EnqueueKey((unsigned char)*k);
    }
}
