// Stand-ins for cockpit services the flight calls before the cockpit is built: rooms
// are tasks that end at their first step, the panel draws nothing. Each definition
// leaves this file when its module arrives.
#include "game/cockpit/inflight_info.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/panelrts.h"
#include "game/render/vek_camera.h"
#include "ravik/ravik_task.h"

namespace {
RavikTaskResult end_at_once(void*) { return RAVIK_TASK_DONE; }
const RavikTaskOps kRoomOps = {end_at_once, nullptr, nullptr, nullptr};
}  // namespace

bool VekInflightInfo_Begin(int32_t) { return ravik_task_push(&kRoomOps) != nullptr; }
void panel_updatepanel(void) {}
int32_t panel_damageupdates;
void panel_updatecockpitdamage(void) { ++panel_damageupdates; }
int32_t panel_initpanels;
void panel_initpanel(void) { ++panel_initpanels; }

// Until the cockpit files are read every pilot view up to the threat display exists.
VekPanelViewDef panelviewdefs[28] = {
    {1, {}, 0, 0, 0, 0, 0, {}}, {1, {}, 0, 0, 0, 0, 0, {}}, {1, {}, 0, 0, 0, 0, 0, {}}, {1, {}, 0, 0, 0, 0, 0, {}},
    {1, {}, 0, 0, 0, 0, 0, {}}, {1, {}, 0, 0, 0, 0, 0, {}}, {1, {}, 0, 0, 0, 0, 0, {}}, {1, {}, 0, 0, 0, 0, 0, {}},
    {1, {}, 0, 0, 0, 0, 0, {}}, {1, {}, 0, 0, 0, 0, 0, {}}, {1, {}, 0, 0, 0, 0, 0, {}}, {1, {}, 0, 0, 0, 0, 0, {}},
    {1, {}, 0, 0, 0, 0, 0, {}}, {1, {}, 0, 0, 0, 0, 0, {}}, {1, {}, 0, 0, 0, 0, 0, {}}, {1, {}, 0, 0, 0, 0, 0, {}},
    {1, {}, 0, 0, 0, 0, 0, {}}, {1, {}, 0, 0, 0, 0, 0, {}}, {1, {}, 0, 0, 0, 0, 0, {}}, {1, {}, 0, 0, 0, 0, 0, {}},
    {1, {}, 0, 0, 0, 0, 0, {}},
};
int16_t lastpilotpaneldraw = -1;
int32_t panel_viewdraws;
void panel_dosetnewpilotview(uint16_t view)
{
    // A panel already on screen is not drawn again.
    if (lastpilotpaneldraw == (int16_t)view) return;
    lastpilotpaneldraw = (int16_t)view;
    ++panel_viewdraws;
}
void panel_forcenewviewdir(uint16_t view)
{
    lastpilotpaneldraw = -1;
    camera.view = 255;
    panelrts_setnewpilotview(view);
    msg_messageinit();
}

VekPanelBoxCall panel_lastbox;
void panel_drawboxinxtrans(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t colour)
{
    panel_lastbox = VekPanelBoxCall{panel_lastbox.calls + 1, x, y, width, height, colour};
}
