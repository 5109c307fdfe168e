// The program's command line: three optional folders, or "--help".
#pragma once

#include <cstdio>

struct VekCommandLine {
    const char* vek95_data;    // none until given
    const char* vek98_data;
    const char* resource_root;
};

enum : int {
    // VekMain_ParseArgs: every argument was understood and the program runs.
    VEK_MAIN_RUN = -1,
};

// Reads the arguments after the program name, left to right. Returns VEK_MAIN_RUN when
// they were all understood. "--help" ends the reading: the usage and what each option
// takes go to `help` and the result is 0 (the program does not run). Any other
// argument that is not understood writes the error and the usage line to `err` and
// gives 2.
int VekMain_ParseArgs(int argc, char** argv, VekCommandLine* out, FILE* help, FILE* err);

// Writes "[vek-nimbra] " + the message and the usage line to `err`; returns 2.
int VekMain_Usage(FILE* err, const char* format, const char* argument);
