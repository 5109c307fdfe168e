/*
 * Builds shell command lines, runs them through popen and collects what they print and how they
 * end. A tool's path and arguments are quoted one by one and then take the same way as any other
 * command.
 */
#include "support/command_run.h"

#include "platform/nimbra_log.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

std::string VekCommand_Quote(const std::string& text)
{
    std::string quoted = "'";
    // A single quote closes the quoted part, adds an escaped quote and opens a new part: it's
    // becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::vector<std::string> VekCommand_Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

VekCommandRun VekCommand_Run(const std::string& command)
{
    VekCommandRun run;
    // Standard error goes to a file of its own while standard output is read.
    char err_path[] = "/tmp/vek-command-err-XXXXXX";
    const int fd = mkstemp(err_path);
    if (fd < 0) {
        run.err = "cannot make a file for standard error";
        return run;
    }
    // Only the name is needed from here on; the shell opens the file itself.
    close(fd);
    // The parentheses make the redirections hold for the whole command, even for several joined by
    // semicolons.
    const std::string line = "( " + command + " ) </dev/null 2>" + VekCommand_Quote(err_path);
    FILE* p = popen(line.c_str(), "r");
    if (p) {
        char buf[4096];
        size_t n = 0;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) run.out.append(buf, n);
        const int status = pclose(p);
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Read after pclose has waited for the command, so its error output is complete.
    std::ifstream in(err_path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    run.err += text.str();
    unlink(err_path);
    return run;
}

VekCommandRun VekCommand_RunTool(const std::string& name, const std::vector<std::string>& args)
{
    char tool[1024];
    if (!Nimbra_ApplicationPath(name.c_str(), tool, sizeof tool)) {
        VekCommandRun run;
        run.err = "the folder of the test executable is not known";
        return run;
    }
    std::string command = VekCommand_Quote(tool);
    for (const std::string& a : args) command.append(" ").append(VekCommand_Quote(a));
    return VekCommand_Run(command);
}
