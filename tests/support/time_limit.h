// A bound on the time a test's call may take: while the guard lives, a call that
// runs past its bound (a loop that never ends, work that grows faster than its
// input, a read that blocks) ends the test program with a message naming what was
// being done, instead of holding up the run.
//
// The bound is on the processor time the program spends (`seconds`), so a busy
// machine does not stretch it; a call that waits without working (a blocked read)
// is caught by a wall-clock bound of six times that, at least 60 seconds.
#pragma once

class VekTestTimeLimit {
public:
    VekTestTimeLimit(unsigned seconds, const char* what);
    ~VekTestTimeLimit();
    VekTestTimeLimit(const VekTestTimeLimit&) = delete;
    VekTestTimeLimit& operator=(const VekTestTimeLimit&) = delete;
};
