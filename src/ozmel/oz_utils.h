// Small helpers every engine module shares.
#pragma once

#include <cstdint>

struct OzmelEngine;

// The head of every record the engine keeps on a doubly linked list.
struct OzListLink {
    OzListLink* prev;
    OzListLink* next;
};

// low when below, high when above, else value.
int32_t OzUtils_Clamp(int32_t value, int32_t low, int32_t high);
// Moves a value below low up, or above high down, by the smallest multiple of 12 that
// brings it inside.
int32_t OzUtils_WrapSemitones(int32_t value, int32_t low, int32_t high);
// The big-endian 32-bit value at p.
uint32_t OzUtils_Swap32(const void* p);
// Pushes an unlinked item at the front. 0; -5 (logged) for a null item or one whose
// links are not both empty.
int OzUtils_ListAddItem(OzmelEngine* engine, OzListLink** head, OzListLink* item);
// Unlinks an item and clears its links. 0; -5 (logged) for a null item or an empty
// list; -3 (logged) when the item is not on the list.
int OzUtils_ListRemoveItem(OzmelEngine* engine, OzListLink** head, OzListLink* item);
// 0 when a hook fires: a nonzero value fires when it equals the slot, which is then
// cleared; 0 fires unless the slot holds 128, which is cleared without firing. -1 when
// it does not fire.
int OzUtils_CheckHookValue(int32_t* slot, int32_t value);
