#include "game/frontend/shell.h"

#include "app/vek_diagnostics.h"
#include "ravik/ravik_task.h"

#include <cstdlib>

namespace {
ShellProgramExitHook s_exit_hook;

// Until the rooms are built the shell has no scene to run: it waits, with no wake-up
// of its own, until the program ends.
RavikTaskResult shell_step(void* state)
{
    (void)state;
    return RAVIK_TASK_WAITING;
}

const RavikTaskOps kShellOps = {shell_step, nullptr, nullptr, nullptr};
} // namespace

int32_t VekShell_Begin(int32_t scene, int32_t argument)
{
    VekShellState* state = (VekShellState*)ravik_task_push(&kShellOps);
    if (!state) return 0;
    state->scene = scene;
    state->argument = argument;
    return ravik_task_step_once();
}

void shell_SetProgramExitHook(ShellProgramExitHook hook) { s_exit_hook = hook; }

void shell_programexit(const char* message)
{
    const char* text = message ? message : "";
    VekDiagnostics_Log(0, "%s", text);
    if (s_exit_hook) {
        s_exit_hook(text);
    } else {
        VekDiagnostics_Fatal(text);
    }
    exit(1);
}
