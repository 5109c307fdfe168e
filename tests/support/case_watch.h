// Values a test helper sets for the case that calls it, watched until the case ends
// (tests/support/process_state.h checks them with the module pointers). Apart from the
// process state so that a helper built without the tests (a benchmark's) needs nothing
// else. No GoogleTest in here.
#pragma once

#include <cstddef>

// Watches `size` bytes at `value` under `name` from now to the end of the running case:
// the first call of a case records the value as the case found it, later ones keep that.
// Called before each change.
void VekTest_WatchForCase(const char* name, void* value, size_t size);
// A new case: lets go of every value watched.
void VekTest_ForgetCaseWatches(void);
// The values watched that differ from what the case found: each put back as found and
// its name passed to `left` with `user`. Returns how many differed.
int VekTest_PutBackCaseWatches(void (*left)(const char* name, void* user), void* user);
