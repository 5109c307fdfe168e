#include "app/vek_input.h"

namespace {

enum { QUEUE_ENTRIES = 64 };

struct KeyQueue {
    int16_t keys[QUEUE_ENTRIES];
    int32_t head;  // next to read
    int32_t tail;  // next to write; head == tail: empty
};

KeyQueue s_queue;

int32_t next(int32_t at) { return (at + 1) % QUEUE_ENTRIES; }

} // namespace

void VekInput_EnqueueKey(int32_t code)
{
    if (next(s_queue.tail) == s_queue.head) return;
    s_queue.keys[s_queue.tail] = (int16_t)code;
    s_queue.tail = next(s_queue.tail);
}

void VekInput_ClearKeys(void) { s_queue.head = s_queue.tail = 0; }

bool VekInput_KeyPending(void) { return s_queue.head != s_queue.tail; }

int16_t VekInput_ReadKey(void)
{
    if (s_queue.head == s_queue.tail) return 0;
    int16_t key = s_queue.keys[s_queue.head];
    s_queue.head = next(s_queue.head);
    return key;
}
