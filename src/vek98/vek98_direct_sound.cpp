#include "vek98/vek98_direct_sound.h"

// Until the DirectSound emulation is built, the device is only a flag.
namespace {
bool s_created;
bool s_fail_next;
} // namespace

bool VekDirectSound_Init(uintptr_t window_handle)
{
    (void)window_handle;
    if (s_fail_next) {
        s_fail_next = false;
        return false;
    }
    s_created = true;
    return true;
}

void VekDirectSound_Shutdown(void) { s_created = false; }

bool VekDirectSound_Created(void) { return s_created; }

void VekDirectSound_FailNextInit(void) { s_fail_next = true; }
