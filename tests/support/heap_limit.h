// Runs a call in a child process whose heap may grow by at most a given number of
// bytes past what the process holds when the call starts: the data limit of the
// child is set that far above its present data size, so an allocation past it fails
// (returns null) instead of taking the memory. For builds without the AddressSanitizer
// allocator, whose reserved shadow memory leaves no data limit usable; there
// VekHeapMeter (support/heap_meter.h) measures instead.
#pragma once

#include <cstdint>
#include <functional>

// The child's exit status: what `body` returned (0..255), or -1 when the child could
// not be started, was killed or could not set its limit.
int VekHeapLimit_Run(int64_t bytes, const std::function<int()>& body);
