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
};
