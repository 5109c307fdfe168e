// Program entry: reads the command line and runs the application.
#include "app/vek_application.h"
#include "app/vek_main_args.h"

int main(int argc, char* argv[])
{
    VekCommandLine command_line;
    const int rc = VekMain_ParseArgs(argc, argv, &command_line, stdout, stderr);
    if (rc != VEK_MAIN_RUN) return rc;
    return VekApplication_Run(&command_line);
}
