// Runs a command line or a tool of the build as a process of its own and keeps what it
// printed on each stream and how it ended, for tests of the tools and scripts as a user
// runs them.
#pragma once

#include <string>
#include <vector>

struct VekCommandRun {
    int code = -1;    // the exit code; -1 when the process did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

// `command` through /bin/sh, standard input from /dev/null.
VekCommandRun VekCommand_Run(const std::string& command);
// The tool `name` beside the running test executable with the arguments (each quoted
// for the shell); code -1 and the reason in `err` when the tool is not known.
VekCommandRun VekCommand_RunTool(const std::string& name, const std::vector<std::string>& args);
// `text` quoted for the shell.
std::string VekCommand_Quote(const std::string& text);
// The lines of what a command printed, without their line ends.
std::vector<std::string> VekCommand_Lines(const std::string& text);
