/*
 * Keeps an unordered pointer array that starts empty, doubles as it fills and gives its storage
 * back when the last entry goes.
 */
#include "dx/dx_object_list.h"

#include <cstdlib>

bool DxObjectList_Add(DxObjectList* list, void* object)
{
    if (list->count == list->capacity) {
        const uint32_t capacity = list->capacity ? list->capacity * 2 : 16;
        // Doubling 2^31 wraps to 0, which this test refuses before the realloc.
        if (capacity <= list->capacity) return false;
        void** grown = (void**)realloc(list->items, (size_t)capacity * sizeof(void*));
        if (!grown) return false;
        list->items = grown;
        list->capacity = capacity;
    }
    list->items[list->count++] = object;
    return true;
}

void DxObjectList_Remove(DxObjectList* list, const void* object)
{
    for (uint32_t i = 0; i < list->count; ++i) {
        if (list->items[i] != object) continue;
        // The last entry fills the gap, so nothing shifts.
        list->items[i] = list->items[--list->count];
        break;
    }
    if (list->count == 0) DxObjectList_Release(list);
}

void DxObjectList_Release(DxObjectList* list)
{
    if (list->count != 0) return;
    free(list->items);
    *list = DxObjectList{};
}
