#include "game/cockpit/vek_panel_view_buffers.h"

#include "game/cockpit/panel.h"

#include <cstdlib>

namespace {

void* s_panel_view_buffers[VEK_PANEL_VIEWS];

} // namespace

void VekPanelViewBuffers_Set(uint16_t view, void* buffer)
{
    if (view >= VEK_PANEL_VIEWS) return;
    if (s_panel_view_buffers[view] != buffer) free(s_panel_view_buffers[view]);
    s_panel_view_buffers[view] = buffer;
}

void VekPanelViewBuffers_FreeAll(void)
{
    for (void*& b : s_panel_view_buffers) {
        free(b);
        b = nullptr;
    }
    // The views, part pictures and masks read for the flight go with its memory.
    panel_Reset();
}
