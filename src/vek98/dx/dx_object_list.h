// A list of the emulated objects of one kind that are alive, so that destroying
// one object can clear the plain (unreferenced) links others hold to it. Grows on
// creation, shrinks on destruction; never touched per frame. Main thread only.
#pragma once

#include <cstdint>

struct DxObjectList {
    void** items;
    uint32_t count;
    uint32_t capacity;
};

// False when the list cannot grow (the object is then not created).
bool DxObjectList_Add(DxObjectList* list, void* object);
// Removes the object when present; the order of the others may change.
void DxObjectList_Remove(DxObjectList* list, const void* object);
// Frees the storage of an empty list.
void DxObjectList_Release(DxObjectList* list);
