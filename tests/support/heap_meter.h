// The heap a test's call takes: live bytes allocated since the meter started, and
// their peak, seen through the AddressSanitizer allocator (which sees every
// allocation, a library's too). Without that allocator nothing is measured:
// VekHeapMeter_Available() is false and a test skips its memory checks.
#pragma once

#include <cstdint>

bool VekHeapMeter_Available(void);

class VekHeapMeter {
public:
    VekHeapMeter();
    ~VekHeapMeter();
    VekHeapMeter(const VekHeapMeter&) = delete;
    VekHeapMeter& operator=(const VekHeapMeter&) = delete;
    int64_t peak() const;
    // Live bytes now: allocated since the meter started less what was freed since
    // (blocks older than the meter count as freed when they are).
    int64_t live() const;
};

// The resident memory of this process in kilobytes (VmRSS of /proc/self/status), -1
// where it cannot be read. Memory the allocator keeps after a free counts.
int64_t VekHeapMeter_ResidentKilobytes(void);

// The bytes of the blocks the C library's allocator holds for the program now (in use
// in all its arenas, and its separately mapped blocks), -1 where it cannot tell: under
// the sanitizer, whose own allocator serves every block (VekHeapMeter watches that
// one), or without the C library's count. A block freed counts no more, at once: the
// figure sees a block kept where the resident memory does not, as long as the memory
// freed earlier, still resident, takes the new blocks.
int64_t VekHeapMeter_AllocatorBytes(void);
