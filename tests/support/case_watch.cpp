/*
 * Copies the bytes of each watched value when it is first registered and later writes back those
 * that have changed. All functions share one list, and putting values back does not empty it.
 */
#include "support/case_watch.h"

#include <cstring>
#include <vector>

namespace {

struct Watch {
    const char* name;
    unsigned char* value;
    std::vector<unsigned char> found;
};
std::vector<Watch> s_watches;

} // namespace

void VekTest_WatchForCase(const char* name, void* value, size_t size)
{
    for (const Watch& w : s_watches) {
        // The address alone decides; another name or size is ignored.
        if (w.value == value) return;
    }
    unsigned char* bytes = static_cast<unsigned char*>(value);
    // Only the address is kept, so the value must outlive its watch.
    s_watches.push_back(Watch{name, bytes, std::vector<unsigned char>(bytes, bytes + size)});
}

void VekTest_ForgetCaseWatches(void) { s_watches.clear(); }

int VekTest_PutBackCaseWatches(void (*left)(const char* name, void* user), void* user)
{
    int n = 0;
    for (Watch& w : s_watches) {
        if (std::memcmp(w.value, w.found.data(), w.found.size()) == 0) continue;
        std::memcpy(w.value, w.found.data(), w.found.size());
        if (left) left(w.name, user);
        ++n;
    }
    return n;
}
