/*
 * Makes the three paths one after the other and pairs each with the text its refusal should
 * contain. What was made before a failing step stays in the folder.
 */
#include "support/hostile_paths.h"

#include "support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::vector<VekHostilePath> VekTest_HostilePaths(const VekTempDir& dir, const std::string& extension, uint64_t cap)
{
    const std::string pipe = dir.at("pipe." + extension);
    const std::string folder = "folder." + extension;
    const std::string over = dir.at("over." + extension);
    if (mkfifo(pipe.c_str(), 0600) != 0) return {};
    dir.mkdirs(folder);
    const int fd = open(over.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return {};
    // Extending the empty file writes no data: with a cap of 100 its size becomes 101 bytes.
    const bool sized = ftruncate(fd, (off_t)(cap + 1)) == 0;
    close(fd);
    if (!sized) return {};
    return {
        {pipe, "it is not a regular file"},
        {dir.at(folder), "it is a folder"},
        {over, "is larger than " + std::to_string(cap) + " bytes"},
    };
}
