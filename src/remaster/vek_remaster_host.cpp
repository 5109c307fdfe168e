/*
 * Forwards each presentation call to one stored copy of the shell's table and tests the function
 * pointer first, so a null entry does nothing and the layout query returns false.
 */
#include "remaster/vek_remaster_host.h"

namespace {
VekRemasterHost s_host;
}

void VekRemasterHost_Install(const VekRemasterHost* host) { s_host = host ? *host : VekRemasterHost{}; }
const VekRemasterHost* VekRemasterHost_Installed(void) { return &s_host; }

bool VekRemasterHost_Layout(VekRemasterLayout* out)
{
    return s_host.layout && out && s_host.layout(out);
}

void VekRemasterHost_SuppressKey(int32_t scancode)
{
    if (s_host.suppress_key) s_host.suppress_key(scancode);
}

void VekRemasterHost_UpdateCursor(bool shown, int32_t x, int32_t y)
{
    if (s_host.update_cursor) s_host.update_cursor(shown, x, y);
}
