// The flight checkpoint: the flight's fine timing state that the world tables do not
// hold (the timing gates, the sub-tick remainders of every moving object, the AI lead
// state and the chase camera's tick clock), written as the last part of a replay state
// image and read back after the tables. Its layout, little-endian:
//
//   0   "QFST"
//   4   u16 version 4
//   6   u16 size of the timing record, 24
//   8   u32 payload size: 24 plus the seven block sizes
//   12  u32 x 7 sizes: movement, dynamics, turret, static weapon and player input
//       remainders, AI lead, chase camera
//   40  the timing record, then the seven blocks in that order
//
// A checkpoint that does not match the running build in any size, or whose timing
// record holds a combination no session can have, is refused as a whole: nothing of it
// is applied. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct NimbraVfsFile;

enum : int32_t {
    VEK_FLIGHT_CHECKPOINT_VERSION = 4,
    VEK_FLIGHT_CHECKPOINT_HEADER_BYTES = 40,
};

// 64 plus the seven block sizes (14496).
uint64_t VekFlightCheckpoint_Size(void);
// The checkpoint of the running flight in `out` (VekFlightCheckpoint_Size() bytes); false
// for another size.
bool VekFlightCheckpoint_Encode(uint8_t* out, size_t size);
// Whether the bytes are a whole checkpoint this build takes: the header with this
// build's sizes and a timing record a session can have. Nothing is applied.
bool VekFlightCheckpoint_Check(const uint8_t* in, size_t size);
// Applies a checkpoint that passed the check; false (nothing applied) for one that does
// not. The table pointers are left to the caller.
bool VekFlightCheckpoint_Apply(const uint8_t* in, size_t size);
// Writes the checkpoint at the stream's position through the flight's storage calls.
// False for no stream, a short write or a failed allocation.
bool VekFlightCheckpoint_Write(NimbraVfsFile* stream);
// Reads a checkpoint and applies it, all or nothing: false for no stream, a short read,
// a header that does not match, or a timing record that would be refused, with the
// running state left as it was. The table pointers are rebound before it returns, on
// failure too, so pointer bytes loaded with the tables never stay live.
bool VekFlightCheckpoint_Read(NimbraVfsFile* stream);
// Rebuilds the pointers inside the tables after they were loaded: an object's companion
// (its craft record for slots 0-31, its mover record for 32-79, none for a free slot or
// a slot from 80 on) and the player state's object and craft.
void VekFlightCheckpoint_RebindPointers(void);
