/*
 * Forks, sets the child's soft data limit to its present size plus the allowance, runs the body
 * there and hands the result back as the exit status, so the limit of the calling process stays as
 * it was.
 */
#include "support/heap_limit.h"

#include <cstdio>
#include <cstring>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The process's data size (private writable memory, what the data limit counts) in
// bytes; -1 when /proc does not say.
int64_t data_bytes(void)
{
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long long kib = -1;
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "VmData:", 7) == 0 && sscanf(line + 7, "%lld", &kib) == 1) break;
    }
    fclose(f);
    return kib < 0 ? -1 : (int64_t)kib * 1024;
}

}  // namespace

int VekHeapLimit_Run(int64_t bytes, const std::function<int()>& body)
{
    // Buffered output goes out before the fork; otherwise parent and child would each hold a copy
    // and print it twice.
    fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        const int64_t now = data_bytes();
        struct rlimit limit;
        if (now < 0 || getrlimit(RLIMIT_DATA, &limit) != 0) _exit(255);
        // With 10 MiB of data now and an allowance of 1 MiB, the limit becomes 11 MiB.
        limit.rlim_cur = (rlim_t)(now + bytes);
        if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(255);
        const int result = body();
        fflush(nullptr);
        // _exit keeps the child from running the exit handlers and static destructors it inherited
        // from the parent.
        _exit(result & 0xFF);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
    return WEXITSTATUS(status);
}
