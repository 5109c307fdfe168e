// Stand-ins for cockpit services the flight calls before the cockpit is built: the
// replay session is a task that ends at its first step, the panel draws
// nothing, the recorder's files are not written. Each definition leaves this file when
// its module arrives.
#include "game/cockpit/inflight_info.h"
#include "game/cockpit/inflight_rooms.h"
#include "game/flight/vek_flight_request.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/panelrts.h"
#include "game/cockpit/replay.h"
#include "game/render/vek_camera.h"
#include "ravik/ravik_task.h"

namespace {
RavikTaskResult end_at_once(void*) { return RAVIK_TASK_DONE; }
const RavikTaskOps kReplayOps = {end_at_once, nullptr, nullptr, nullptr};
}  // namespace

uint32_t replaymaxcnt;
uint8_t replayspoolflag;
int16_t replayavailable;
uint8_t recordingreplay;
uint16_t replayrandomseed;
uint8_t reentersimflag;
int32_t replayio_spoolcalls;
int32_t replayio_spoolresult = 1;
int32_t replayio_copyresult = 1;

int32_t replayio_spoolreplayinput(void)
{
    ++replayio_spoolcalls;
    return replayio_spoolresult;
}

int32_t replayio_copytosave(const char*) { return replayio_copyresult; }
void replayio_openreplayinputfile(void) {}
int32_t replay_loadreplayinput(void) { return 0; }

bool VekReplaySession_Begin(void) { return ravik_task_push(&kReplayOps) != nullptr; }
void replay_stopreplay(void) { replayviewmode = 0; }
