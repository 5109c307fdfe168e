/*
 * Opens files for reading, accepting only regular files within a size limit, and reads them whole
 * or as a stream. Opening runs through NimbraInputFile_Open, which calls NimbraInputFile_Check on
 * the open descriptor, so the tested file is the one later read. Failures set a message with
 * Nimbra_SetError, and descriptors opened here are closed on the way out.
 */
#include "platform/nimbra_input_file.h"

#include "platform/nimbra_log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Does not close fd on failure; that stays with the caller. The size is written only after every
// check has passed.
bool NimbraInputFile_Check(int fd, const char* shown, uint64_t limit, uint64_t* out_size)
{
    if (!shown) shown = "";
    if (out_size) *out_size = 0;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        Nimbra_SetError("could not open '%s': its type cannot be found (%s)", shown, strerror(errno));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        Nimbra_SetError("could not open '%s': it is a folder", shown);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        Nimbra_SetError("could not open '%s': it is not a regular file", shown);
        return false;
    }
    const uint64_t size = st.st_size > 0 ? (uint64_t)st.st_size : 0;
    // A limit of 0 means no limit, and a file of exactly limit bytes is accepted.
    if (limit != 0 && size > limit) {
        Nimbra_SetError("'%s' is larger than %llu bytes", shown, (unsigned long long)limit);
        return false;
    }
    // NimbraInputFile_Open sets O_NONBLOCK; it is removed here once the file is known to be
    // regular, so later reads use the normal mode.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        Nimbra_SetError("could not open '%s': %s", shown, strerror(errno));
        return false;
    }
    if (out_size) *out_size = size;
    return true;
}

int NimbraInputFile_Open(const char* path, uint64_t limit, uint64_t* out_size)
{
    if (out_size) *out_size = 0;
    if (!path || !path[0]) {
        Nimbra_SetError("no file name");
        return -1;
    }
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait before the type check could
    // reject it.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        Nimbra_SetError("could not open '%s': %s", path, strerror(errno));
        return -1;
    }
    if (!NimbraInputFile_Check(fd, path, limit, out_size)) {
        close(fd);
        return -1;
    }
    return fd;
}

FILE* NimbraInputFile_OpenStream(const char* path, uint64_t limit, uint64_t* out_size)
{
    const int fd = NimbraInputFile_Open(path, limit, out_size);
    if (fd < 0) return nullptr;
    FILE* stream = fdopen(fd, "rb");
    if (!stream) {
        Nimbra_SetError("could not open '%s': %s", path, strerror(errno));
        // A failed fdopen leaves the descriptor open. After success the stream owns it, and fclose
        // closes both.
        close(fd);
    }
    return stream;
}

bool NimbraInputFile_ReadExact(int fd, void* buffer, size_t size, const char* shown)
{
    if (!shown) shown = "";
    uint8_t* at = static_cast<uint8_t*>(buffer);
    size_t left = size;
    while (left > 0) {
        // One read may return fewer bytes than asked, so the loop advances by what arrived; each
        // request is capped at 1 GiB.
        const size_t chunk = left < ((size_t)1 << 30) ? left : ((size_t)1 << 30);
        const ssize_t got = read(fd, at, chunk);
        // A signal interrupted the call before any data came, so it is repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            Nimbra_SetError("could not read '%s': %s", shown, strerror(errno));
            return false;
        }
        if (got == 0) {
            Nimbra_SetError("could not read '%s': it ended %llu bytes early", shown, (unsigned long long)left);
            return false;
        }
        at += got;
        left -= (size_t)got;
    }
    return true;
}

bool NimbraInputFile_ReadAll(const char* path, uint64_t limit, void** out_data, size_t* out_size)
{
    if (out_data) *out_data = nullptr;
    if (out_size) *out_size = 0;
    if (!out_data || !out_size) {
        Nimbra_SetError("invalid read arguments");
        return false;
    }
    uint64_t size = 0;
    const int fd = NimbraInputFile_Open(path, limit, &size);
    if (fd < 0) return false;
    // Keeps the later cast to size_t from cutting the size.
    if (size > (uint64_t)SIZE_MAX - 1) {
        close(fd);
        Nimbra_SetError("'%s' is too large to read", path);
        return false;
    }
    // An empty file still gets one byte, so success always yields a non-null pointer that the
    // caller releases with free.
    void* data = malloc(size ? (size_t)size : 1u);
    if (!data) {
        close(fd);
        Nimbra_SetError("out of memory reading '%s' (%llu bytes)", path, (unsigned long long)size);
        return false;
    }
    // Reads the size found at opening: a file that shrank since then fails, and bytes added later
    // are ignored.
    const bool ok = NimbraInputFile_ReadExact(fd, data, (size_t)size, path);
    close(fd);
    if (!ok) {
        free(data);
        return false;
    }
    *out_data = data;
    *out_size = (size_t)size;
    return true;
}
