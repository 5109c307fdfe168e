/*
 * Turns display time into replay time. VekReplayTiming_SelectEngineDeltaUs, called at the start of
 * a runtime tick, gathers elapsed time in s_wait_us until it covers the current record, then hands
 * out that record's length and sets s_frame_due. The mark stays until
 * VekReplayTiming_ConsumeFrame, a reset or a later selection clears it. The record pointer and the
 * replay counters are only read here; nothing in this code moves on to the next record.
 */
#include "app/vek_replay_timing.h"

#include "app/vek_input.h"
#include "game/cockpit/replay.h"

namespace {

enum : int64_t { kFlightTickUs = 4000, kMaxFrameUs = 64000 };
enum : uint16_t { kLastBufferPosition = 3070 };

bool s_was_active;
bool s_frame_due;
int64_t s_wait_us;

bool viewing(void)
{
    return replayviewmode != 0 && updateactionflag != 0 && replaytotalcnt > 0 &&
           replaytotalcntdown < (uint32_t)replaytotalcnt;
}

bool frame_valid(const VekReplayInputFrame* frame)
{
    // 16 ticks of 4000 us make 64000, the same as kMaxFrameUs, so a valid frame never exceeds that
    // by either measure.
    return frame->throttle >= -1 && frame->throttle <= 65535 && frame->ticks >= 1 && frame->ticks <= 16 &&
           frame->length_us <= (uint32_t)kMaxFrameUs;
}

bool current_record_present(void) { return replayptr != nullptr && replaybuffercnt <= kLastBufferPosition; }

bool decode_current_input_frame(VekReplayInputFrame* out)
{
    if (!out || !(viewing() && current_record_present())) return false;
    VekReplayFormat_DecodeInputFrame(out, replayptr);
    return frame_valid(out);
}

// The current frame's length, or -1 when the record is missing or invalid.
int64_t current_frame_length(void)
{
    VekReplayInputFrame frame;
    if (!decode_current_input_frame(&frame)) return -1;
    return VekReplayTiming_InputFrameDeltaUs(&frame);
}

} // namespace

bool VekReplayTiming_CurrentRecordAvailable(void) { return viewing() && current_record_present(); }

void VekReplayTiming_FillGameShell(VekGameShell* shell)
{
    shell->decode_replay_input_frame = decode_current_input_frame;
    shell->replay_record_available = VekReplayTiming_CurrentRecordAvailable;
    shell->replay_timing_reset = VekReplayTiming_Reset;
    shell->replay_frame_due = VekReplayTiming_IsFrameDue;
    shell->replay_consume_frame = VekReplayTiming_ConsumeFrame;
    shell->replay_next_wake_delay_us = VekReplayTiming_NextWakeDelayUs;
}

int64_t VekReplayTiming_InputFrameDeltaUs(const VekReplayInputFrame* frame)
{
    if (!frame || frame->ticks == 0) return 0;
    int64_t by_ticks = (int64_t)frame->ticks * kFlightTickUs;
    int64_t recorded = (int64_t)frame->length_us;
    // 5 ticks with a recorded 18000 us give 20000; with a recorded 26000 us they give 26000.
    return by_ticks > recorded ? by_ticks : recorded;
}

int64_t VekReplayTiming_SelectEngineDeltaUs(int64_t elapsed_us)
{
    if (!viewing()) {
        // Done once on leaving a replay. Without the flag, each ordinary tick would reset the
        // throttle under the player's hand.
        if (s_was_active) {
            VekInput_ResetThrottle();
            s_was_active = false;
            s_frame_due = false;
            s_wait_us = 0;
        }
        return elapsed_us;
    }
    int64_t length = current_frame_length();
    if (length < 0) {
        s_frame_due = true;
        return 0;
    }
    if (!s_was_active) {
        s_wait_us = 0;
        s_was_active = true;
    }
    if (fastforwardflag) {
        s_frame_due = true;
        return length;
    }
    // With a 20000 us record and ticks of 16667 us, the first call returns 0; the second reaches
    // 33334, returns 20000 and carries 13334 toward the next record.
    if (elapsed_us > 0) s_wait_us += elapsed_us;
    if (s_wait_us < length) {
        s_frame_due = false;
        return 0;
    }
    s_wait_us -= length;
    s_frame_due = true;
    return length;
}

int64_t VekReplayTiming_NextWakeDelayUs(void)
{
    if (!viewing()) return -1;
    if (fastforwardflag || s_frame_due) return 0;
    int64_t length = current_frame_length();
    if (length < 0) return 0;
    return s_wait_us >= length ? 0 : length - s_wait_us;
}

void VekReplayTiming_Reset(void)
{
    VekInput_ResetThrottle();
    s_was_active = false;
    s_frame_due = false;
    s_wait_us = 0;
}

bool VekReplayTiming_IsFrameDue(void) { return s_frame_due; }

void VekReplayTiming_ConsumeFrame(void) { s_frame_due = false; }
