// Memory of the classic library: numbered memory handles (1 to 32767) for every
// resource and data block it loads, and plain heap blocks (system pointers) for small
// records. Handle memory is an ordinary heap block: locking returns its address and
// pins nothing; the address holds until the handle is freed or resized.
#pragma once

#include <cstdint>

typedef int16_t RavikHandle;  // 1-32767 name a slot; 0 and below are never valid

enum { RAVIK_HANDLE_SLOTS = 32768 };

// Both tables zeroed and the allocation cursor back to 1; blocks are forgotten, not
// freed. Run when a host is first installed.
void xmemhdl_ResetHandleTables(void);
// Frees every block and resets the tables. Run when the host is removed.
void xmem_Close_Memory(void);

// Allocation is next-fit: the search starts after the handle last taken and wraps from
// 32767 to 1, so a freed value is not reused until every other slot has been passed.
// 0 when no slot is free or the heap refuses. The flags are ignored.
RavikHandle xmemhdl_Alloc_Handle(uint32_t size, uint32_t flags);
RavikHandle xmemhdl_Create_Handle(uint32_t size);
RavikHandle xmemhdl_Alloc_Clear_Handle(uint32_t size, uint32_t flags);
// A new handle holding a copy of `size` bytes of data; 0 for null data.
RavikHandle xmemhdl_Data_To_Handle(const void* data, uint32_t size);
// The block's address; null for an invalid or free handle.
void* xmemhdl_Lock_Handle(RavikHandle h);
void xmemhdl_Unlock_Handle(RavikHandle h);
void xmemhdl_Free_Handle(RavikHandle h);
// 0 for an invalid or free handle.
uint32_t xmemhdl_Get_Handle_Size(RavikHandle h);
void xmemhdl_Handle_Set(RavikHandle h, uint8_t value);
// Fills the first n bytes, only when the block holds at least n.
void xmemhdl_Handle_nSet(RavikHandle h, uint8_t value, uint32_t n);
// Moves the contents into a new handle of `size` bytes (always a different value),
// keeping min(old, new) bytes; size 0 frees and stores 0; the same size changes
// nothing. False (nothing changed) when no handle could be allocated or p is null.
bool xmemhdl_Resize_Handle(RavikHandle* p, uint32_t size);
// Copies min(destination size, source size) bytes; overlap allowed.
void xmemhdl_Handle_Copy(RavikHandle dst, RavikHandle src);
// Copies n bytes, only when both blocks hold at least n.
void xmemhdl_Handle_Copy_Portion(RavikHandle dst, RavikHandle src, uint32_t n);

// System pointers: sizes are 16-bit, a larger size is taken modulo 65536 (and logged).
void* xmemptr_Create_System_Pointer(uint32_t size);
// Every byte 0xA3.
void* xmemptr_Alloc_System_Pointer(uint32_t size);
void* xmemptr_Alloc_Clear_System_Pointer(uint32_t size);
void xmemptr_Free_System_Pointer(void* pointer);
char* xmemptr_Duplicate_String(const char* text);

// Low-memory callbacks: accepted and ignored (the library never compacts memory).
typedef void (*RavikMemoryCallback)(int16_t phase);
void xmemcom_Add_Memory_Callback(RavikMemoryCallback fn);
void xmemcom_Free_Memory_Callback(void);
