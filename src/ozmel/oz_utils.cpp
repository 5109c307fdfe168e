/*
 * Provides number helpers, an intrusive doubly linked list whose links live inside the records,
 * and the test that decides whether a hook fires.
 */
#include "ozmel/oz_utils.h"

#include "ozmel/oz_debug.h"
#include "ozmel/ozmel.h"

int32_t OzUtils_Clamp(int32_t value, int32_t low, int32_t high)
{
    if (value < low) {
        return low;
    }
    if (value > high) {
        return high;
    }
    return value;
}

int32_t OzUtils_WrapSemitones(int32_t value, int32_t low, int32_t high)
{
    // Widened to 64 bits so that the distance to a limit cannot overflow. Adding 11 rounds the
    // octave count up: with limits 60 to 71, 50 moves up one octave to 62 and 85 moves down two to
    // 61. The range must span at least 12 values for the result to be sure to fit.
    int64_t v = value;
    if (v < low) {
        v += 12 * ((low - v + 11) / 12);
    } else if (v > high) {
        v -= 12 * ((v - high + 11) / 12);
    }
    return (int32_t)v;
}

uint32_t OzUtils_Swap32(const void* p)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | (uint32_t)b[3];
}

int OzUtils_ListAddItem(OzmelEngine* engine, OzListLink** head, OzListLink* item)
{
    if (head == nullptr || item == nullptr || item->prev != nullptr || item->next != nullptr) {
        OzDebug_LogMsg(engine, "ERR: list arg err on ListAddItem...");
        return OZMEL_ERR_BAD_ARG;
    }
    item->next = *head;
    if (*head != nullptr) {
        (*head)->prev = item;
    }
    *head = item;
    return OZMEL_OK;
}

int OzUtils_ListRemoveItem(OzmelEngine* engine, OzListLink** head, OzListLink* item)
{
    if (head == nullptr || item == nullptr || *head == nullptr) {
        OzDebug_LogMsg(engine, "ERR: list arg err on ListRemoveItem...");
        return OZMEL_ERR_BAD_ARG;
    }
    // Walks the list first, so the links of an item belonging to another list are not touched.
    OzListLink* at = *head;
    while (at != nullptr && at != item) {
        at = at->next;
    }
    if (at == nullptr) {
        OzDebug_LogMsg(engine, "ERR: item not on list...");
        return OZMEL_ERR_NOT_ON_LIST;
    }
    if (item->prev != nullptr) {
        item->prev->next = item->next;
    } else {
        *head = item->next;
    }
    if (item->next != nullptr) {
        item->next->prev = item->prev;
    }
    item->prev = nullptr;
    item->next = nullptr;
    return OZMEL_OK;
}

int OzUtils_CheckHookValue(int32_t* slot, int32_t value)
{
    if (value != 0) {
        // With 5 in the slot, value 7 returns -1 and leaves the 5 waiting, while value 5 clears it
        // and returns 0.
        if (*slot == value) {
            *slot = 0;
            return 0;
        }
        return -1;
    }
    if (*slot == 128) {
        *slot = 0;
        return -1;
    }
    return 0;
}
