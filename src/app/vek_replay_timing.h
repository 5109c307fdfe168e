// Replay timing: while a recorded flight is viewed, the game advances by the recorded
// frame lengths instead of the display's elapsed time. A recorded frame is due once
// enough display time has gathered for it (at once when fast-forwarding).
#pragma once

#include "game/vek_game_shell.h"

#include <cstdint>

struct VekReplayInputFrame;

// The time the game advances this tick: unchanged when no replay is viewed; else 0
// until the current recorded frame is due, then that frame's length. A missing or
// invalid record gives 0 with the frame marked due, so the replay code can stop.
int64_t VekReplayTiming_SelectEngineDeltaUs(int64_t elapsed_us);
// -1 (none) when no replay is viewed; 0 when a frame is due now; else the time left.
int64_t VekReplayTiming_NextWakeDelayUs(void);
// A current record exists, records remain and the buffer position is valid.
bool VekReplayTiming_CurrentRecordAvailable(void);
// Decodes the current record; false when it is missing or invalid.
// The timing's slot of the game's shell calls (game/vek_game_shell.h), where the game
// calls it by its name VekGameShell_DecodeReplayInputFrame.
void VekReplayTiming_FillGameShell(VekGameShell* shell);
// 0 for no frame or 0 ticks, else the larger of ticks x 4000 and the recorded length.
int64_t VekReplayTiming_InputFrameDeltaUs(const VekReplayInputFrame* frame);
void VekReplayTiming_Reset(void);
bool VekReplayTiming_IsFrameDue(void);
// Clears the due mark.
void VekReplayTiming_ConsumeFrame(void);
