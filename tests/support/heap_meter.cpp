/*
 * Counts heap bytes through the sanitizer's malloc and free hooks, in process-wide atomics which a
 * VekHeapMeter zeroes and switches on when made and switches off when destroyed. The counters are
 * shared by all threads and all meters, so one meter is used at a time: a second one would restart
 * the first one's figures. The resident and allocator figures do not depend on a meter; they come
 * from /proc and the C library.
 */
#include "support/heap_meter.h"

#include <atomic>
#include <cstddef>
#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEK_HEAP_METER 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

namespace {

std::atomic<bool> s_metering{false};
std::atomic<int64_t> s_live{0};
std::atomic<int64_t> s_peak{0};

#ifdef VEK_HEAP_METER
void on_malloc(const volatile void*, size_t size)
{
    if (!s_metering.load(std::memory_order_relaxed)) return;
    const int64_t live = s_live.fetch_add((int64_t)size) + (int64_t)size;
    int64_t peak = s_peak.load();
    // A failed exchange reloads peak, so the loop ends once this value is stored or another thread
    // has stored one at least as high.
    while (live > peak && !s_peak.compare_exchange_weak(peak, live)) {
    }
}

void on_free(const volatile void* p)
{
    if (!s_metering.load(std::memory_order_relaxed) || !p) return;
    // A block older than the meter is subtracted without ever having been added: freeing an old
    // 100-byte block first takes the live count to -100.
    s_live.fetch_sub((int64_t)__sanitizer_get_allocated_size((const void*)p));
}

bool install(void)
{
    // The local static registers the hooks once per process, however many meters are made.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    return installed;
}
#else
bool install(void) { return false; }
#endif

}  // namespace

bool VekHeapMeter_Available(void) { return install(); }

VekHeapMeter::VekHeapMeter()
{
    install();
    s_live = 0;
    s_peak = 0;
    s_metering = true;
}

VekHeapMeter::~VekHeapMeter() { s_metering = false; }

int64_t VekHeapMeter::peak() const { return s_peak.load(); }

int64_t VekHeapMeter::live() const { return s_live.load(); }

int64_t VekHeapMeter_ResidentKilobytes(void)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %lld kB", &kb) == 1) break;
    std::fclose(f);
    return kb;
}

int64_t VekHeapMeter_AllocatorBytes(void)
{
#if !defined(VEK_HEAP_METER) && defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
    const struct mallinfo2 m = mallinfo2();
    return (int64_t)(m.uordblks + m.hblkhd);
#else
    return -1;
#endif
}
