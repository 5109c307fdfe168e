#include "app/vek_application.h"

#include "platform/nimbra_log.h"

// Start-up, the frame loop and shut-down arrive with the application shell; until
// then the program only reports what it was given.
int VekApplication_Run(const VekCommandLine* command_line)
{
    Nimbra_LogInfo("vek", "vek95 data: %s", command_line->vek95_data ? command_line->vek95_data : "(none)");
    Nimbra_LogInfo("vek", "vek98 data: %s", command_line->vek98_data ? command_line->vek98_data : "(none)");
    Nimbra_LogInfo("vek", "resource root: %s",
                   command_line->resource_root ? command_line->resource_root : "(default)");
    Nimbra_LogWarn("vek", "the application shell is not built yet; exiting");
    return 0;
}
