// Replay recording limits.
#pragma once

#include <cstdint>

// 1 for a flight key that opens an in-flight room, else 0.
int32_t VekReplayRecording_KeyStartsInfoPayload(uint16_t key);
