/*
 * One flag steers both wrappers: set, they share a refusal that logs the source's bytes; clear,
 * they go straight to the kernel.
 */
#include "support/rename_failure.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool s_fail = false;
std::vector<VekRenameAttempt> s_refused;

std::string read_at(int dir, const char* path)
{
    const int fd = openat(dir, path, O_RDONLY | O_CLOEXEC);
    // Any failed open gives this marker, so an empty file still reads as "".
    if (fd < 0) return "<missing>";
    std::string out;
    char buf[512];
    for (ssize_t n; (n = read(fd, buf, sizeof(buf))) > 0;) out.append(buf, (size_t)n);
    close(fd);
    return out;
}

int refuse(int from_dir, const char* from, const char* to)
{
    s_refused.push_back({from ? from : "", to ? to : "", from ? read_at(from_dir, from) : ""});
    // Set last, because the reads above can change errno.
    errno = EIO;
    return -1;
}

} // namespace

void VekTestRename_Fail(bool fail)
{
    s_fail = fail;
    s_refused.clear();
}

// The reference is live: later refusals append to it and VekTestRename_Fail empties it.
const std::vector<VekRenameAttempt>& VekTestRename_Refused(void) { return s_refused; }

extern "C" int rename(const char* from, const char* to)
{
    if (s_fail) return refuse(AT_FDCWD, from, to);
    // A library rename() call here would re-enter this function.
    return (int)syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to);
}

extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to)
{
    if (s_fail) return refuse(from_dir, from, to);
    return (int)syscall(SYS_renameat, from_dir, from, to_dir, to);
}
