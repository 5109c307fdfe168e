// Bookkeeping every emulated object shares: the slots alike for all of them, and a
// list of the emulated objects of one kind that are alive, so that destroying
// one object can clear the plain (unreferenced) links others hold to it. Grows on
// creation, shrinks on destruction; never touched per frame. Main thread only.
#pragma once

#include <cstdint>

#include "dx/dx5_types.h"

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

// --- Slots every emulated object shares ---------------------------------------------

// AddRef: the count + 1, returned.
template <typename Object> uint32_t DxObject_AddRef(Object* self) { return (uint32_t)++self->ref_count; }
// QueryInterface of an object that stands for no other interface: out null, E_NOTIMPL.
template <typename Object> HRESULT DxObject_NoInterface(Object* self, const GUID* iid, void** out)
{
    (void)self;
    (void)iid;
    if (out) *out = nullptr;
    return E_NOTIMPL;
}
