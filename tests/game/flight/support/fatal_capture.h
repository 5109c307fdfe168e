// Catches the game's fatal exits in a test: while a capture lives, shell_programexit
// records its message and jumps back out of the run() call in progress instead of
// ending the process. Code run inside run() must not hold objects with destructors
// across the fatal call (they are skipped by the jump).
#pragma once

#include <csetjmp>
#include <string>

class FatalCapture {
public:
    FatalCapture();
    ~FatalCapture();
    FatalCapture(const FatalCapture&) = delete;
    FatalCapture& operator=(const FatalCapture&) = delete;

    // Runs the body; true when it ended in a fatal exit.
    template <class Body>
    bool run(Body&& body)
    {
        if (setjmp(env_) == 0) {
            body();
            return false;
        }
        return true;
    }

    // The last fatal message, and how many fatal exits were caught.
    const std::string& message() const { return message_; }
    int count() const { return count_; }

private:
    static void hook(const char* message);
    jmp_buf env_;
    std::string message_;
    int count_ = 0;
};
