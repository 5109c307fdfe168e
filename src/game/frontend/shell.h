// The frontend's unrecoverable-error exit. The game code calls it when a resource it
// cannot run without is missing; it never returns.
#pragma once

// Ends the program with the message: the line is written to the game log, then the
// exit hook runs; without a hook a fatal application error is requested with the
// message and the process ends with exit code 1.
[[noreturn]] void shell_programexit(const char* message);

// The application's way out of shell_programexit, called with the message. It must
// not return (it ends the process or jumps back to the application's own frame); if it
// does, the process ends with exit code 1. Null restores the default.
typedef void (*ShellProgramExitHook)(const char* message);
void shell_SetProgramExitHook(ShellProgramExitHook hook);
