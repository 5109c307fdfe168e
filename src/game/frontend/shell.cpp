#include "game/frontend/shell.h"

#include "app/vek_diagnostics.h"

#include <cstdlib>

namespace {
ShellProgramExitHook s_exit_hook;
} // namespace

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
