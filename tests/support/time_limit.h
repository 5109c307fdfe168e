// A bound on the time a test's call may take: while the guard lives, a call that
// runs past `seconds` (a loop that never ends, a read that blocks) ends the test
// program with a message naming what was being done, instead of holding up the run.
#pragma once

class VekTestTimeLimit {
public:
    VekTestTimeLimit(unsigned seconds, const char* what);
    ~VekTestTimeLimit();
    VekTestTimeLimit(const VekTestTimeLimit&) = delete;
    VekTestTimeLimit& operator=(const VekTestTimeLimit&) = delete;
};
