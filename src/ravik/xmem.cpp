/*
 * Hands out numbered heap blocks through two parallel tables, s_handle_pointers for the address
 * and s_handle_sizes for the byte count; a null address marks a free slot. New handles come from
 * alloc_handle, which moves the shared cursor s_next_handle, and the other handle calls index the
 * tables directly. System pointers bypass the tables and come straight from the C heap. No lock
 * guards the tables, so callers must not use them from several threads at once.
 */
#include "ravik/xmem.h"

#include "ravik/ravik_host.h"

#include <cstdlib>
#include <cstring>

namespace {

void* s_handle_pointers[RAVIK_HANDLE_SLOTS];
uint32_t s_handle_sizes[RAVIK_HANDLE_SLOTS];
int32_t s_next_handle = 1;

// A RavikHandle cannot exceed 32767, the last index, so the sign test is all the range check the
// tables need.
bool valid(RavikHandle h) { return h > 0 && s_handle_pointers[h] != nullptr; }

RavikHandle alloc_handle(uint32_t size, bool clear)
{
    int32_t h = s_next_handle;
    // At most 32767 probes, one for each usable slot, so a full table ends in 0 instead of looping
    // on.
    for (int32_t probe = 0; probe < RAVIK_HANDLE_SLOTS - 1; ++probe) {
        if (s_handle_pointers[h] == nullptr) {
            // A zero-byte block still needs an address to mark its slot as taken.
            void* block = clear ? std::calloc(size ? size : 1, 1) : std::malloc(size ? size : 1);
            // The cursor has not moved yet, so a refused allocation leaves the tables as they
            // were.
            if (block == nullptr) {
                return 0;
            }
            s_handle_pointers[h] = block;
            s_handle_sizes[h] = size;
            s_next_handle = h == RAVIK_HANDLE_SLOTS - 1 ? 1 : h + 1;
            return (RavikHandle)h;
        }
        h = h == RAVIK_HANDLE_SLOTS - 1 ? 1 : h + 1;
    }
    return 0;
}

// 70000 becomes 4464 and 65536 becomes 0; the callers turn a 0 into a one-byte request.
uint32_t system_size(uint32_t size)
{
    if (size > 0xFFFF) {
        ravik_host_log(2, "system pointer of %u bytes taken as %u bytes\n", size, size & 0xFFFF);
    }
    return size & 0xFFFF;
}

} // namespace

void xmemhdl_ResetHandleTables(void)
{
    std::memset(s_handle_pointers, 0, sizeof(s_handle_pointers));
    std::memset(s_handle_sizes, 0, sizeof(s_handle_sizes));
    s_next_handle = 1;
}

void xmem_Close_Memory(void)
{
    // Freeing comes before the reset, which would lose the addresses; free accepts the null of an
    // empty slot.
    for (int32_t h = 1; h < RAVIK_HANDLE_SLOTS; ++h) {
        std::free(s_handle_pointers[h]);
    }
    xmemhdl_ResetHandleTables();
}

RavikHandle xmemhdl_Alloc_Handle(uint32_t size, uint32_t flags)
{
    (void)flags;
    return alloc_handle(size, false);
}

RavikHandle xmemhdl_Create_Handle(uint32_t size) { return alloc_handle(size, false); }

RavikHandle xmemhdl_Alloc_Clear_Handle(uint32_t size, uint32_t flags)
{
    (void)flags;
    return alloc_handle(size, true);
}

RavikHandle xmemhdl_Data_To_Handle(const void* data, uint32_t size)
{
    if (data == nullptr) {
        return 0;
    }
    RavikHandle h = alloc_handle(size, false);
    if (h != 0 && size != 0) {
        std::memcpy(s_handle_pointers[h], data, size);
    }
    return h;
}

void* xmemhdl_Lock_Handle(RavikHandle h) { return h > 0 ? s_handle_pointers[h] : nullptr; }

void xmemhdl_Unlock_Handle(RavikHandle h) { (void)h; }

void xmemhdl_Free_Handle(RavikHandle h)
{
    if (h <= 0) {
        return;
    }
    // Clearing the slot afterwards means that a second free of the same handle passes null and
    // does nothing, as long as the slot has not been taken again.
    std::free(s_handle_pointers[h]);
    s_handle_pointers[h] = nullptr;
    s_handle_sizes[h] = 0;
}

uint32_t xmemhdl_Get_Handle_Size(RavikHandle h) { return valid(h) ? s_handle_sizes[h] : 0; }

void xmemhdl_Handle_Set(RavikHandle h, uint8_t value)
{
    if (valid(h)) {
        std::memset(s_handle_pointers[h], value, s_handle_sizes[h]);
    }
}

void xmemhdl_Handle_nSet(RavikHandle h, uint8_t value, uint32_t n)
{
    if (valid(h) && s_handle_sizes[h] >= n) {
        std::memset(s_handle_pointers[h], value, n);
    }
}

bool xmemhdl_Resize_Handle(RavikHandle* p, uint32_t size)
{
    if (p == nullptr) {
        return false;
    }
    if (size == 0) {
        xmemhdl_Free_Handle(*p);
        *p = 0;
        return true;
    }
    RavikHandle old = *p;
    // An invalid handle counts as 0 old bytes, so the call then acts as a plain allocation.
    uint32_t old_size = valid(old) ? s_handle_sizes[old] : 0;
    if (valid(old) && old_size == size) {
        return true;
    }
    // The new block is taken before the old one is freed, so a failure leaves *p and its contents
    // intact. When growing, the bytes past the old size are left unset.
    RavikHandle fresh = alloc_handle(size, false);
    if (fresh == 0) {
        return false;
    }
    uint32_t keep = old_size < size ? old_size : size;
    if (keep != 0) {
        std::memcpy(s_handle_pointers[fresh], s_handle_pointers[old], keep);
    }
    xmemhdl_Free_Handle(old);
    *p = fresh;
    return true;
}

void xmemhdl_Handle_Copy(RavikHandle dst, RavikHandle src)
{
    if (!valid(dst) || !valid(src)) {
        return;
    }
    uint32_t n = s_handle_sizes[dst] < s_handle_sizes[src] ? s_handle_sizes[dst] : s_handle_sizes[src];
    // memmove, because both handles may name the same block.
    std::memmove(s_handle_pointers[dst], s_handle_pointers[src], n);
}

void xmemhdl_Handle_Copy_Portion(RavikHandle dst, RavikHandle src, uint32_t n)
{
    if (!valid(dst) || !valid(src) || s_handle_sizes[dst] < n || s_handle_sizes[src] < n) {
        return;
    }
    std::memmove(s_handle_pointers[dst], s_handle_pointers[src], n);
}

void* xmemptr_Create_System_Pointer(uint32_t size)
{
    uint32_t n = system_size(size);
    return std::malloc(n ? n : 1);
}

void* xmemptr_Alloc_System_Pointer(uint32_t size)
{
    uint32_t n = system_size(size);
    void* p = std::malloc(n ? n : 1);
    if (p != nullptr) {
        std::memset(p, 0xA3, n);
    }
    return p;
}

void* xmemptr_Alloc_Clear_System_Pointer(uint32_t size)
{
    uint32_t n = system_size(size);
    return std::calloc(n ? n : 1, 1);
}

void xmemptr_Free_System_Pointer(void* pointer) { std::free(pointer); }

// The length comes from strlen, so the 16-bit size limit does not apply here. The caller releases
// the copy with xmemptr_Free_System_Pointer.
char* xmemptr_Duplicate_String(const char* text)
{
    if (text == nullptr) {
        return nullptr;
    }
    size_t n = std::strlen(text) + 1;
    char* copy = (char*)std::malloc(n);
    if (copy != nullptr) {
        std::memcpy(copy, text, n);
    }
    return copy;
}

void xmemcom_Add_Memory_Callback(RavikMemoryCallback fn) { (void)fn; }
void xmemcom_Free_Memory_Callback(void) {}
