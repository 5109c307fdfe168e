/*
 * Keeps an input recording within its record, duration and buffer limits. PrepareSlots is asked
 * before records are written and StoreRecord accounts for each one afterwards; both flush a full
 * buffer through spool_buffer, or stop the recording when spooling is off. The counters and the
 * recording flag are shared globals, so a stop in one call is seen by the next.
 */
#include "game/flight/vek_replay_recording.h"

#include "game/cockpit/msg.h"
#include "game/cockpit/replay.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_timing.h"

namespace {

enum : uint16_t {
    MESSAGE_SPOOL_FAILED = 56,
    MESSAGE_RECORDING_FULL = 59,
};

uint64_t s_recorded_duration_us;

uint64_t frame_us(void) { return (uint64_t)frameticks * VEK_REPLAY_TICK_US; }

void stop_recording(void)
{
    recordingreplay = 0;
    msg_messageprintf(MESSAGE_RECORDING_FULL);
}

// Writes the buffer to the input spool and starts it again; a failed write ends the
// recording and drops the buffered records from the total. The write's time is not
// frame time.
void spool_buffer(void)
{
    if (replayio_spoolreplayinput() == 0) {
        replaytotalcnt -= replaybuffercnt;
        recordingreplay = 0;
        msg_messageprintf(MESSAGE_SPOOL_FAILED);
    }
    replaybuffercnt = 0;
    replayptr = replaybufferstart;
    calcframerate = 0;
}

}  // namespace

void VekReplayRecording_ResetDuration(void) { s_recorded_duration_us = 0; }

uint64_t VekReplayRecording_RecordedDurationUs(void) { return s_recorded_duration_us; }

void VekReplayRecording_SetRecordedDurationUs(uint64_t us) { s_recorded_duration_us = us; }

bool VekReplayRecording_PrepareSlots(uint16_t n, bool checkduration)
{
    // Summed in 64 bits so that a large total cannot wrap past the limit.
    if ((uint64_t)(uint32_t)replaytotalcnt + n > replaymaxcnt) {
        stop_recording();
        return false;
    }
    if (checkduration && s_recorded_duration_us + frame_us() >= VekFlightTiming_RecordDurationLimitUs()) {
        stop_recording();
        return false;
    }
    // The buffer may be filled exactly: 3069 records plus 2 pass, plus 3 do not.
    if ((uint32_t)replaybuffercnt + n < VEK_REPLAY_BUFFER_RECORDS + 1) return true;
    if (replayspoolflag == 0) {
        stop_recording();
        return false;
    }
    spool_buffer();
    return recordingreplay != 0;
}

void VekReplayRecording_StoreRecord(bool countstime)
{
    if (countstime) s_recorded_duration_us += frame_us();
    replaybuffercnt = (uint16_t)(replaybuffercnt + 1);
    if (replaybuffercnt < VEK_REPLAY_BUFFER_RECORDS) {
        ++replaytotalcnt;
    } else if (replayspoolflag != 0) {
        // Spooling comes before the count because a failed write subtracts the whole buffer,
        // including this record. With 3070 counted and 3071 buffered the total drops to -1, and
        // the increment brings it back to 0.
        spool_buffer();
        ++replaytotalcnt;
    } else {
        stop_recording();
        ++replaytotalcnt;
    }
    // Already stopped above, so a second message is avoided.
    if (recordingreplay == 0) return;
    if ((uint32_t)replaytotalcnt >= replaymaxcnt ||
        s_recorded_duration_us >= VekFlightTiming_RecordDurationLimitUs()) {
        stop_recording();
    }
}

int32_t VekReplayRecording_KeyStartsInfoPayload(uint16_t key)
{
    switch (key) {
    case 27: case 90: case 100: case 103: case 107: case 108: case 109:
        return 1;
    default:
        return 0;
    }
}
