// Replay recording limits: whether another input record fits, the recorded game time,
// flushing a full record buffer to the input spool and stopping the recording at the
// record and duration limits of the flight timing. Main thread only.
#pragma once

#include <cstdint>

enum : int32_t {
    // Records the recorder's buffer holds.
    VEK_REPLAY_BUFFER_RECORDS = 3071,
    // Game time of one flight tick.
    VEK_REPLAY_TICK_US = 4000,
};

// Recorded time := 0, at the start of a recording (and for tests).
void VekReplayRecording_ResetDuration(void);
// Game time recorded so far, in microseconds; set when a recording is carried into
// another process with the flight.
uint64_t VekReplayRecording_RecordedDurationUs(void);
void VekReplayRecording_SetRecordedDurationUs(uint64_t us);
// Whether n more records may be written now. Stops the recording (message 59) when they
// would pass the record limit or, with checkduration, when this frame would reach the
// duration limit; spools a buffer that cannot take them (or stops without spooling).
bool VekReplayRecording_PrepareSlots(uint16_t n, bool checkduration);
// Accounts one record just written at replayptr (the caller advances the pointer); with
// countstime the frame's ticks are added to the recorded time. A full buffer is spooled
// (or the recording stopped without spooling); the recording stops at its limits.
void VekReplayRecording_StoreRecord(bool countstime);
// 1 for a flight key that opens an in-flight room (and so is followed by the room's
// payload records), else 0.
int32_t VekReplayRecording_KeyStartsInfoPayload(uint16_t key);
