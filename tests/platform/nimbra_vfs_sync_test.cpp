// An atomic write must reach the disk before it replaces the old file: the
// temporary file is synced while it still has its temporary name, and the folder is
// synced after the rename. This test executable supplies its own fsync, which
// records what was synced and then does the real work, so the order can be seen.
#include "platform/nimbra_vfs.h"
#include "support/temp_dir.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <climits>
#include <regex>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

struct SyncRecord {
    std::string path;
    std::string content_of_target;  // what the target file held at that moment
};
std::vector<SyncRecord> s_syncs;
std::string s_target;

std::string ReadFileText(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    std::string out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

}  // namespace

extern "C" int fsync(int fd)
{
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof(path) - 1);
    path[n > 0 ? n : 0] = 0;
    s_syncs.push_back({path, s_target.empty() ? "" : ReadFileText(s_target)});
    return (int)syscall(SYS_fsync, fd);
}

namespace {

TEST(NimbraVfsSync, AtomicWriteSyncsFileBeforeRenameAndFolderAfter)
{
    VekTempDir tmp;
    tmp.write("user/config.yaml", "old");
    std::string user = tmp.at("user");
    char real_user[PATH_MAX];
    ASSERT_NE(realpath(user.c_str(), real_user), nullptr);
    NimbraVfsDesc desc = {nullptr, nullptr, user.c_str(), user.c_str(), user.c_str(), nullptr};
    NimbraVfs* vfs = NimbraVfs_Create(&desc);
    s_target = user + "/config.yaml";
    s_syncs.clear();
    ASSERT_TRUE(NimbraVfs_WriteAllAtomic(vfs, 1, "config.yaml", "new", 3)) << SDL_GetError();
    s_target.clear();
    ASSERT_EQ(s_syncs.size(), 2u);
    // The temporary file, under its fresh name next to the target.
    const std::string prefix = std::string(real_user) + "/config.yaml.";
    EXPECT_EQ(s_syncs[0].path.rfind(prefix, 0), 0u) << s_syncs[0].path;
    EXPECT_TRUE(std::regex_match(s_syncs[0].path.substr(prefix.size()),
                                 std::regex("vek-" + std::to_string(getpid()) + "-[0-9a-f]{8}\\.tmp")))
        << s_syncs[0].path;
    EXPECT_EQ(s_syncs[0].content_of_target, "old");  // not yet replaced
    EXPECT_EQ(s_syncs[1].path, std::string(real_user));
    EXPECT_EQ(s_syncs[1].content_of_target, "new");  // replaced, then the folder synced

    // Every save writes under a fresh name of the same pattern.
    const std::string first = s_syncs[0].path;
    s_syncs.clear();
    ASSERT_TRUE(NimbraVfs_WriteAllAtomic(vfs, 1, "config.yaml", "newer", 5)) << SDL_GetError();
    ASSERT_EQ(s_syncs.size(), 2u);
    EXPECT_EQ(s_syncs[0].path.rfind(prefix, 0), 0u) << s_syncs[0].path;
    EXPECT_EQ(s_syncs[0].path.size(), first.size());
    EXPECT_NE(s_syncs[0].path, first);
    NimbraVfs_Destroy(vfs);
}

}  // namespace
