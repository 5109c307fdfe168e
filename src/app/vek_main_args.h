// The program's command line: three optional folders.
#pragma once

#include <cstdio>

struct VekCommandLine {
    const char* vek95_data;    // none until given
    const char* vek98_data;
    const char* resource_root;
};

// Reads the arguments after the program name. Returns 0 when they were all
// understood; otherwise writes the error and the usage line to `err` and returns 2.
int VekMain_ParseArgs(int argc, char** argv, VekCommandLine* out, FILE* err);

// Writes "[vek-nimbra] " + the message and the usage line to `err`; returns 2.
int VekMain_Usage(FILE* err, const char* format, const char* argument);
