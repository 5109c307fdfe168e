/*
 * Holds one-slot registers between the code that asks for something and the flight task that acts
 * on it between frames. A setter overwrites what is there; a consume call hands the request out
 * once and empties the slot, while the submodal result can be read again and again.
 */
#include "game/flight/vek_flight_request.h"

namespace {
int32_t s_info_room = VEK_FLIGHT_REQUEST_NONE;
int32_t s_submodal_result;
int16_t s_room_key;
uint8_t s_room_key_pending;
uint8_t s_replay_viewer;
} // namespace

void VekFlightRequest_InfoRoom(int32_t room) { s_info_room = room; }

int32_t VekFlightRequest_ConsumeInfoRoom(void)
{
    int32_t room = s_info_room;
    s_info_room = VEK_FLIGHT_REQUEST_NONE;
    return room;
}

void VekFlightRequest_SetSubmodalResult(int32_t result) { s_submodal_result = result; }

int32_t VekFlightRequest_SubmodalResult(void) { return s_submodal_result; }

void VekFlightRequest_SetRoomKey(int16_t key)
{
    // A key has no value set aside for none, so a separate mark tells whether one is pending.
    s_room_key = key;
    s_room_key_pending = 1;
}

bool VekFlightRequest_ConsumeRoomKey(int16_t* key)
{
    if (!s_room_key_pending) return false;
    // With a null pointer the pending key is still used up.
    if (key) *key = s_room_key;
    s_room_key_pending = 0;
    return true;
}

void VekFlightRequest_ReplayViewer(void) { s_replay_viewer = 1; }

bool VekFlightRequest_ConsumeReplayViewer(void)
{
    bool requested = s_replay_viewer != 0;
    s_replay_viewer = 0;
    return requested;
}

void VekFlightRequest_Save(VekFlightRequestState* out)
{
    *out = VekFlightRequestState{s_info_room, s_submodal_result, s_room_key, s_room_key_pending, s_replay_viewer};
}

void VekFlightRequest_Restore(const VekFlightRequestState* state)
{
    s_info_room = state->info_room;
    s_submodal_result = state->submodal_result;
    s_room_key = state->room_key;
    s_room_key_pending = state->room_key_pending;
    s_replay_viewer = state->replay_viewer;
}
