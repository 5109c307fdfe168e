// Stand-ins for cockpit services the flight task calls before the cockpit is built:
// rooms and the replay session are tasks that end at their first step, the player's
// input and panel do nothing. Each definition leaves this file when its module arrives.
#include "game/cockpit/feinput.h"
#include "game/cockpit/inflight_info.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/user.h"
#include "game/flight/vek_flight_task.h"
#include "game/render/anim.h"
#include "game/render/vek_camera.h"
#include "ravik/ravik_task.h"

namespace {
RavikTaskResult end_at_once(void*) { return RAVIK_TASK_DONE; }
const RavikTaskOps kRoomOps = {end_at_once, nullptr, nullptr, nullptr};
const RavikTaskOps kReplayOps = {end_at_once, nullptr, nullptr, nullptr};
}  // namespace

uint32_t replaymaxcnt;
uint8_t replayspoolflag;
int16_t replayavailable;
uint8_t recordingreplay;
int32_t replayio_spoolcalls;
int32_t replayio_spoolresult = 1;

int32_t replayio_spoolreplayinput(void)
{
    ++replayio_spoolcalls;
    return replayio_spoolresult;
}

bool VekInflightInfo_Begin(int32_t) { return ravik_task_push(&kRoomOps) != nullptr; }
bool VekReplaySession_Begin(void) { return ravik_task_push(&kReplayOps) != nullptr; }
void replay_stopreplay(void) { replayviewmode = 0; }
// Of the player interface only the hyperspace jump's frame step exists so far.
void user_userinterface(void)
{
    if (hyperspaceflag != 0) anim_dohyperspace();
}
void panel_updatepanel(void) {}
int32_t panel_damageupdates;
void panel_updatecockpitdamage(void) { ++panel_damageupdates; }
int32_t panel_initpanels;
void panel_initpanel(void) { ++panel_initpanels; }
void msg_messageupdate(void) {}
void feinput_setupinputdevices(void) {}

void panelrts_setnewpilotview(uint8_t view) { camera.view = view; }
int16_t lastpilotpaneldraw = -1;
void panel_dosetnewpilotview(uint16_t) {}
void msg_messageinit(void) {}
void msg_messagerestore(void) {}
uint8_t reentersimflag;
