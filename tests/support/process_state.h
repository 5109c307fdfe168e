// The process-wide state of the classic library and of the platform's quit flags as a
// freshly started process has them. Every test executable puts it back before each case
// (test_main.cpp), so a case runs as it does alone: one that asserts, ends a scene, raises
// a fatal error or changes a palette without a host clock cannot hold back the cases
// after it in the same process. No GoogleTest in here.
#pragma once

// Error 1, exit -1, no escape value or function, no bail function, assertion level 0,
// no assertion fired and no bail pending (dropped, never run), no palette retrace slot
// booked, neither quit nor fatal error requested, neither the platform nor the VEK98
// display headless, the run profile of a fresh process
// (VEK95 frontend and flight, nothing pending).
void VekTest_ResetProcessState(void);
