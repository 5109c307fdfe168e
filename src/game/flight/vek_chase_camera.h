// The chase view: the external camera looks along an orientation that lags the
// followed object's own, taking the heading, pitch and roll the object had a short time
// ago. At the classic rate the lag is five updates; at the high rate it is the same
// game time, five compatibility periods, measured on a tick clock so that shorter
// frames do not shorten it. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t {
    VEK_CHASE_CAMERA_BLOCK_BYTES = 496,
    VEK_CHASE_LAG = 5,
};

// Sets the camera's view angles from the followed object's past angles and stores its
// current ones. Nothing when the camera follows neither an object nor a static.
void VekChaseCamera_Update(void);
// Clears the tick clock block: the next high-rate update refills the rings; the classic
// rate goes on with the rings as they are.
void VekChaseCamera_Reset(void);
uint32_t VekChaseCamera_CheckpointSize(void);
// Writes the block's little-endian image (496 bytes); nothing for null.
void VekChaseCamera_SaveCheckpoint(uint8_t* destination);
// Takes a block image; false (the block stays) for null or a length other than 496.
bool VekChaseCamera_RestoreCheckpoint(const uint8_t* source, size_t length);
