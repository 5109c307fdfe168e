// Helpers of the room tests on a frontend session: view frames, clicks and keys as the
// input bridge delivers them, and a spy on the frontend's sound calls that names the
// effects started.
#pragma once

#include "game/frontend/support/frontend_harness.h"

#include <cstdint>
#include <string>
#include <vector>

// Ticks until `count` more view frames have been presented (false when they never come).
bool RoomWalk_Frames(FrontendSession& session, int32_t count);
// Pointer to (x, y), left (or right) button down for two frames, up for two frames.
void RoomWalk_Click(FrontendSession& session, int16_t x, int16_t y, bool right = false);
// Pointer to (x, y) only, then one frame.
void RoomWalk_Hover(FrontendSession& session, int16_t x, int16_t y);
// A key, then two frames.
void RoomWalk_Key(FrontendSession& session, int32_t key);
// The scene lines of the session after "scene <from>" (the scenes started later).
std::vector<std::string> RoomWalk_ScenesAfter(const FrontendSession& session, int16_t from);

// The effects started since the spy went in: "<name> <volume>" (volume 0 when the
// effect kept its own), and the speech started.
void RoomWalk_SpySounds(void);
std::vector<std::string> RoomWalk_TakeSounds(void);
