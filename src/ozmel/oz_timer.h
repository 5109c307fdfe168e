// The sequencer interrupt the tempo arithmetic assumes. The engine has no timer of its
// own: the host's ozmel_advance drives it.
#pragma once

#include <cstdint>

struct OzmelEngine;

int OzTimer_Init(OzmelEngine* engine);    // 0
int OzTimer_Deinit(OzmelEngine* engine);  // 0
// 8060: the microseconds of one sequencer interrupt in the tempo arithmetic.
int32_t OzTimer_GetUsecPerInt(void);
