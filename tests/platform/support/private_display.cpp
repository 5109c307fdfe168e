/*
 * Runs an Xvfb child process for the life of one object, and redirects DISPLAY for the life of
 * another. The constructor passes the server a pipe, reads the display number from it and turns
 * that into the name; any failure leaves the name empty and a text in error_. The destructor stops
 * the child and reaps it.
 */
#include "platform/support/private_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

VekPrivateDisplay::VekPrivateDisplay(int width, int height, bool noreset)
{
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = std::string("pipe: ") + strerror(errno);
        return;
    }
    // The read end stays with the test; the server writes its display number into
    // the other and must not inherit the read end.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp"};
    if (noreset) args.push_back("-noreset");
    // These pointers lead into the strings of args, so args must be complete before this loop and
    // outlive the spawn.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the test's own write end closed, a server that dies early ends the read at once instead
    // of using up the ten seconds.
    close(fds[1]);
    if (spawned != 0) {
        pid_ = -1;
        close(fds[0]);
        error_ = std::string("cannot start Xvfb: ") + strerror(spawned);
        return;
    }
    std::string number;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The newline marks a complete number: "12" alone is still partial, while "12\n" becomes
    // ":12".
    while (number.empty() || number.back() != '\n') {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        pollfd p = {fds[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, (int)left) <= 0) break;
        char c = 0;
        if (read(fds[0], &c, 1) != 1) break;
        number += c;
    }
    close(fds[0]);
    if (number.empty() || number.back() != '\n') {
        error_ = "Xvfb did not name its display within ten seconds";
        // pid_ stays set here, so the destructor still stops a server that was too slow.
        return;
    }
    number.pop_back();
    name_ = ":" + number;
}

VekPrivateDisplay::~VekPrivateDisplay()
{
    // A pid of -1 must not reach kill, which would signal every process it may.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
}

VekDisplayVariable::VekDisplayVariable(const std::string& display)
{
    const char* old = getenv("DISPLAY");
    had_ = old != nullptr;
    // Copied before setenv, which may invalidate the pointer from getenv.
    if (old) old_ = old;
    setenv("DISPLAY", display.c_str(), 1);
}

VekDisplayVariable::~VekDisplayVariable()
{
    // A variable that was unset is removed again, not left empty.
    if (had_)
        setenv("DISPLAY", old_.c_str(), 1);
    else
        unsetenv("DISPLAY");
}
