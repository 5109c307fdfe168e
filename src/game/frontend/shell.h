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

#include <cstdint>

// The frontend shell task's state: the scene it runs and that scene's argument.
struct VekShellState {
    int32_t scene;
    int32_t argument;
};

// Pushes the frontend shell task, stores the scene and argument in its state and runs
// the shell's first step for that scene; 0 when the task stack is full, otherwise
// that step's result.
int32_t VekShell_Begin(int32_t scene, int32_t argument);
