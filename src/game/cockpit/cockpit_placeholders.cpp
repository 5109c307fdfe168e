// Stand-in for the in-flight room not built yet (the map): a task that passes on to the
// next room at its first step. The definition leaves this file when its room arrives.
#include "game/cockpit/inflight_rooms.h"
#include "game/flight/vek_flight_request.h"
#include "ravik/ravik_task.h"

namespace {
RavikTaskResult next_room_at_once(void*)
{
    VekFlightRequest_SetSubmodalResult(1);
    return RAVIK_TASK_DONE;
}
const RavikTaskOps kRoomOps = {next_room_at_once, nullptr, nullptr, nullptr};
}  // namespace

bool VekMaproom_Begin(void) { return ravik_task_push(&kRoomOps) != nullptr; }
