// The classic key queue: 64 entries of which 63 hold keys. The game reads it one key at
// a time. Until the input bridge is built, keys only arrive through VekInput_EnqueueKey.
// Main thread only.
#pragma once

#include <cstdint>

// Appends one key unless the queue is full (the key is then dropped).
void VekInput_EnqueueKey(int32_t code);
// Empties the queue.
void VekInput_ClearKeys(void);
bool VekInput_KeyPending(void);
// The oldest key, or 0 when the queue is empty.
int16_t VekInput_ReadKey(void);
