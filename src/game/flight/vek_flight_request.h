// Requests from the player's side of a flight (flight keys, in-flight rooms, replay
// viewer) to the flight task, which opens rooms and the viewer between frames: plain
// registers with set and consume operations. A request never consumed stays pending
// into the next flight. Main thread only.
#pragma once

#include <cstdint>

enum : int32_t {
    VEK_FLIGHT_REQUEST_NONE = -1,
    // A sub-room result: the room was left by a flight key, handed back as the room key.
    VEK_SUBMODAL_LEFT_BY_KEY = 4,
};

// Stores the in-flight room to open (goals 0 ... settings menu 6); a later request
// replaces an earlier one.
void VekFlightRequest_InfoRoom(int32_t room);
// The pending room (-1 none), which is then cleared.
int32_t VekFlightRequest_ConsumeInfoRoom(void);
// The result of the last in-flight room: -1 previous room, 1 next room, anything else
// leaves the rooms (4: left by a flight key). It stays until replaced.
void VekFlightRequest_SetSubmodalResult(int32_t result);
int32_t VekFlightRequest_SubmodalResult(void);
// A flight key for the next frame to run as if pressed in it.
void VekFlightRequest_SetRoomKey(int16_t key);
// When a key is pending: writes it, clears the mark and returns true; otherwise false
// with the output untouched.
bool VekFlightRequest_ConsumeRoomKey(int16_t* key);
void VekFlightRequest_ReplayViewer(void);
// The replay-viewer mark, which is then cleared.
bool VekFlightRequest_ConsumeReplayViewer(void);

// The registers as they stand, and back: for a flight carried to another process (a
// request pending between two frames is carried with it).
struct VekFlightRequestState {
    int32_t info_room;        // -1 none, 0..6
    int32_t submodal_result;
    int16_t room_key;
    uint8_t room_key_pending; // 0 or 1
    uint8_t replay_viewer;    // 0 or 1
};
void VekFlightRequest_Save(VekFlightRequestState* out);
void VekFlightRequest_Restore(const VekFlightRequestState* state);
