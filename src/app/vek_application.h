// The application: start-up in order, the frame loop, shut-down in order.
#pragma once

#include "app/vek_main_args.h"

// Runs the whole program; the result is the process exit code.
int VekApplication_Run(const VekCommandLine* command_line);
