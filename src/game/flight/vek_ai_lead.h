// AI lead timing: the pilot AI aims ahead of a moving target by its displacement over
// one frame, and it is tuned to frames of one compatibility period. At the high rate the
// AI runs once per period while frames are shorter, so this keeps, per object slot, the
// position at the last AI boundary and the ticks since then, and turns the movement
// since the boundary into a displacement per compatibility period. At the classic rate
// it does nothing. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t { VEK_AI_LEAD_BLOCK_BYTES = 1924 };

// Clears the block, then records identity and position of every occupied slot; the
// tick count becomes 0.
void VekAiLead_Reset(void);
// At the high rate: adds the frame's ticks (the count stops at 0xFFFFFFFF).
void VekAiLead_Advance(uint16_t ticks);
// At the high rate: records every slot again (an empty slot as zeros) and sets the tick
// count to 0. Called right after each high-rate AI pass.
void VekAiLead_CommitBoundary(void);
// At the high rate, for a slot whose object is the one recorded at the boundary and a
// non-zero tick count: each output becomes (now - boundary) x compatibility ticks /
// ticks since the boundary (64-bit, truncated) and the result is non-zero. Otherwise 0
// and the outputs are left as they are.
uint32_t VekAiLead_GetDisplacement(uint16_t slot, int32_t* dx, int32_t* dy, int32_t* dz);
uint32_t VekAiLead_CheckpointSize(void);
// Writes the block's little-endian image (1924 bytes); nothing for null.
void VekAiLead_SaveCheckpoint(uint8_t* out);
// Takes a block image; false (the block stays) for null or a size other than 1924.
bool VekAiLead_RestoreCheckpoint(const uint8_t* in, size_t size);
