/*
 * Sends the program exit hook through one static pointer to the latest capture, since the hook
 * carries no object.
 */
#include "game/flight/support/fatal_capture.h"

#include "game/frontend/shell.h"

namespace {
FatalCapture* s_active;
} // namespace

FatalCapture::FatalCapture()
{
    s_active = this;
    shell_SetProgramExitHook(hook);
}

FatalCapture::~FatalCapture()
{
    shell_SetProgramExitHook(nullptr);
    if (s_active == this) s_active = nullptr;
}

void FatalCapture::hook(const char* message)
{
    FatalCapture* capture = s_active;
    if (!capture) return;
    capture->message_ = message;
    ++capture->count_;
    // Resumes at the setjmp in run(), which then returns true.
    longjmp(capture->env_, 1);
}
