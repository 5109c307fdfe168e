// The classic library's process-wide state as a freshly started process has it. Every
// test executable puts it back before each case (test_main.cpp), so that a case which
// asserts, ends a scene or changes a palette without a host clock cannot hold back the
// cases that run after it in the same process. No GoogleTest in here.
#pragma once

// Error 1, exit -1, no escape value or function, no bail function, assertion level 0,
// no assertion fired and no bail pending (dropped, never run), no palette retrace slot
// booked.
void VekTest_ResetLibraryState(void);
