// The file system against files nobody here wrote: symbolic links planted in the
// user roots, FIFOs, sockets and devices where a file is expected, and temporaries
// a crash left behind.
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool HasError(const char* fragment)
{
    return std::string(SDL_GetError()).find(fragment) != std::string::npos;
}

// Every name in a folder (no recursion), sorted.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (struct dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool IsLink(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsRegular(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Kills the test program if a call blocks (a FIFO opened for reading without a
// writer would wait for ever); cancelled when the guarded call returns.
struct HangGuard {
    HangGuard() { alarm(60); }
    ~HangGuard() { alarm(0); }
};

// Roots: 0 data/, 1 user/, 2 user2/, 3 res/; outside/ lies next to them, outside
// every root.
class NimbraVfsLinksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tmp.write("outside/secret.txt", "secret");
        tmp.write("outside/dir/file.txt", "outside file");
        vfs = VekVfs_CreateRoots(tmp);
        ASSERT_NE(vfs, nullptr);
    }
    void TearDown() override { NimbraVfs_Destroy(vfs); }

    void link(const std::string& target, const std::string& at) const
    {
        ASSERT_EQ(symlink(tmp.at(target).c_str(), tmp.at(at).c_str()), 0) << at;
    }

    void expectOutsideUnchanged() const
    {
        EXPECT_EQ(tmp.read("outside/secret.txt"), "secret");
        EXPECT_EQ(tmp.read("outside/dir/file.txt"), "outside file");
        EXPECT_EQ(Names(tmp.at("outside")), (std::vector<std::string>{"dir", "secret.txt"}));
        EXPECT_EQ(Names(tmp.at("outside/dir")), (std::vector<std::string>{"file.txt"}));
    }

    std::string readVia(int32_t root, const char* path)
    {
        void* data = nullptr;
        size_t size = 0;
        if (!NimbraVfs_ReadAll(vfs, root, path, 0, &data, &size)) return "<fail: " + std::string(SDL_GetError()) + ">";
        std::string s((const char*)data, size);
        free(data);
        return s;
    }

    VekTempDir tmp;
    NimbraVfs* vfs = nullptr;
};

// --- A link to a file in a user root --------------------------------------------------

TEST_F(NimbraVfsLinksTest, FileLinkInUserRootIsNeverWrittenThrough)
{
    for (int32_t root : {1, 2}) {
        SCOPED_TRACE(root);
        const std::string user = root == 1 ? "user/" : "user2/";
        for (uint32_t options : {0u, 1u}) {
            SCOPED_TRACE(options);
            ASSERT_TRUE(NimbraVfs_SetRootOptions(vfs, root, options));
            link("outside/secret.txt", user + "config.yaml");

            // Reading follows the link (user roots follow links for reading).
            EXPECT_EQ(readVia(root, "config.yaml"), "secret");

            // Every mode that writes refuses the link itself.
            for (int32_t mode : {NIMBRA_VFS_WRITE, NIMBRA_VFS_UPDATE, NIMBRA_VFS_WRITE_READ, NIMBRA_VFS_APPEND}) {
                SCOPED_TRACE(mode);
                NimbraVfsFile* f = nullptr;
                EXPECT_FALSE(NimbraVfs_Open(vfs, root, "config.yaml", mode, &f));
                EXPECT_EQ(f, nullptr);
                EXPECT_TRUE(HasError("is a symbolic link")) << SDL_GetError();
            }

            // The atomic write replaces the link with a file inside the root.
            ASSERT_TRUE(NimbraVfs_WriteAllAtomic(vfs, root, "config.yaml", "mine", 4)) << SDL_GetError();
            EXPECT_TRUE(IsRegular(tmp.at(user + "config.yaml")));
            EXPECT_EQ(tmp.read(user + "config.yaml"), "mine");
            expectOutsideUnchanged();

            // Removing takes the link away, never what it points at.
            link("outside/secret.txt", user + "gone.yaml");
            EXPECT_TRUE(NimbraVfs_Remove(vfs, root, "gone.yaml")) << SDL_GetError();
            EXPECT_FALSE(tmp.exists(user + "gone.yaml"));

            // Renaming moves or replaces the link itself.
            link("outside/secret.txt", user + "moving.yaml");
            EXPECT_TRUE(NimbraVfs_Rename(vfs, root, "moving.yaml", "moved.yaml")) << SDL_GetError();
            EXPECT_TRUE(IsLink(tmp.at(user + "moved.yaml")));
            tmp.write(user + "plain.txt", "plain");
            EXPECT_TRUE(NimbraVfs_Rename(vfs, root, "plain.txt", "moved.yaml")) << SDL_GetError();
            EXPECT_TRUE(IsRegular(tmp.at(user + "moved.yaml")));
            EXPECT_EQ(tmp.read(user + "moved.yaml"), "plain");
            expectOutsideUnchanged();

            EXPECT_TRUE(NimbraVfs_Remove(vfs, root, "config.yaml"));
            EXPECT_TRUE(NimbraVfs_Remove(vfs, root, "moved.yaml"));
            EXPECT_EQ(Names(tmp.at(user)), std::vector<std::string>{});
        }
    }
}

// --- A link to a folder in a user root --------------------------------------------------

TEST_F(NimbraVfsLinksTest, FolderLinkInUserRootIsNeverEnteredForChanges)
{
    tmp.write("user/real/inside.txt", "inside");
    for (uint32_t options : {0u, 1u}) {
        SCOPED_TRACE(options);
        ASSERT_TRUE(NimbraVfs_SetRootOptions(vfs, 1, options));
        link("outside/dir", "user/linked");
        link("outside/dir", "user/real/deeper");
        for (const char* folder : {"linked", "real/deeper"}) {
            SCOPED_TRACE(folder);
            const std::string in = std::string(folder) + "/";
            NimbraVfsFile* f = nullptr;
            EXPECT_FALSE(NimbraVfs_WriteAllAtomic(vfs, 1, (in + "new.yaml").c_str(), "x", 1));
            EXPECT_TRUE(HasError("symbolic link")) << SDL_GetError();
            EXPECT_FALSE(NimbraVfs_WriteAllAtomic(vfs, 1, (in + "file.txt").c_str(), "x", 1));
            EXPECT_FALSE(NimbraVfs_Open(vfs, 1, (in + "file.txt").c_str(), NIMBRA_VFS_APPEND, &f));
            EXPECT_FALSE(NimbraVfs_Open(vfs, 1, (in + "new.txt").c_str(), NIMBRA_VFS_WRITE, &f));
            EXPECT_FALSE(NimbraVfs_CreateDirectory(vfs, 1, (in + "sub/subsub").c_str()));
            EXPECT_TRUE(HasError("symbolic link")) << SDL_GetError();
            EXPECT_FALSE(NimbraVfs_Remove(vfs, 1, (in + "file.txt").c_str()));
            EXPECT_TRUE(HasError("could not remove")) << SDL_GetError();
            EXPECT_FALSE(NimbraVfs_Rename(vfs, 1, (in + "file.txt").c_str(), "stolen.txt"));
            EXPECT_TRUE(HasError("could not rename")) << SDL_GetError();
            EXPECT_FALSE(NimbraVfs_Rename(vfs, 1, "real/inside.txt", (in + "inside.txt").c_str()));
            expectOutsideUnchanged();
            // Reading and listing still go through it.
            EXPECT_EQ(readVia(1, (in + "file.txt").c_str()), "outside file");
            EXPECT_TRUE(NimbraVfs_Exists(vfs, 1, (in + "file.txt").c_str()));
        }
        EXPECT_EQ(tmp.read("user/real/inside.txt"), "inside");
        EXPECT_FALSE(tmp.exists("user/stolen.txt"));
        // The links themselves may go; their targets stay.
        EXPECT_TRUE(NimbraVfs_Remove(vfs, 1, "linked")) << SDL_GetError();
        EXPECT_TRUE(NimbraVfs_Remove(vfs, 1, "real/deeper")) << SDL_GetError();
        expectOutsideUnchanged();
    }
    // Folders are still made and written as usual where no link is in the way.
    EXPECT_TRUE(NimbraVfs_CreateDirectory(vfs, 1, "saves/pilot1")) << SDL_GetError();
    EXPECT_TRUE(NimbraVfs_WriteAllAtomic(vfs, 1, "saves/pilot1/p.yaml", "p", 1)) << SDL_GetError();
    EXPECT_EQ(tmp.read("user/saves/pilot1/p.yaml"), "p");
    // A file in the way of a folder is named as such.
    tmp.write("user/plain", "file");
    EXPECT_FALSE(NimbraVfs_CreateDirectory(vfs, 1, "plain/sub"));
    EXPECT_TRUE(HasError("not a folder")) << SDL_GetError();
}

TEST_F(NimbraVfsLinksTest, PlantedTemporaryNameCannotRedirectASave)
{
    // The name an older atomic write used, planted as a link to a file and to a folder.
    link("outside/secret.txt", "user/config.yaml.tmp");
    link("outside/dir", "user/other.yaml.tmp");
    tmp.write("user/config.yaml", "old");
    ASSERT_TRUE(NimbraVfs_WriteAllAtomic(vfs, 1, "config.yaml", "new", 3)) << SDL_GetError();
    ASSERT_TRUE(NimbraVfs_WriteAllAtomic(vfs, 1, "other.yaml", "other", 5)) << SDL_GetError();
    EXPECT_EQ(tmp.read("user/config.yaml"), "new");
    EXPECT_EQ(tmp.read("user/other.yaml"), "other");
    expectOutsideUnchanged();
    // Only the planted links and the two files are there: no temporary left behind.
    EXPECT_EQ(Names(tmp.at("user")),
              (std::vector<std::string>{"config.yaml", "config.yaml.tmp", "other.yaml", "other.yaml.tmp"}));
}

TEST_F(NimbraVfsLinksTest, UserRootThatIsItselfALinkIsWritten)
{
    tmp.mkdirs("real_user");
    link("real_user", "user_link");
    std::string data = tmp.at("data"), res = tmp.at("res"), user = tmp.at("user_link");
    NimbraVfsDesc desc = {nullptr, nullptr, data.c_str(), res.c_str(), user.c_str(), user.c_str()};
    NimbraVfs* own = NimbraVfs_Create(&desc);
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(NimbraVfs_CreateDirectory(own, 1, "a/b")) << SDL_GetError();
    EXPECT_TRUE(NimbraVfs_WriteAllAtomic(own, 2, "a/b/c.yaml", "c", 1)) << SDL_GetError();
    EXPECT_TRUE(NimbraVfs_Rename(own, 1, "a/b/c.yaml", "a/d.yaml")) << SDL_GetError();
    EXPECT_EQ(tmp.read("real_user/a/d.yaml"), "c");
    EXPECT_TRUE(NimbraVfs_Remove(own, 2, "a/d.yaml")) << SDL_GetError();
    EXPECT_FALSE(tmp.exists("real_user/a/d.yaml"));
    NimbraVfs_Destroy(own);
}

TEST_F(NimbraVfsLinksTest, GameRootsFollowLinks)
{
    // Players link their installations: root 0 and root 3 read through links.
    link("outside/dir", "data/linked");
    link("outside/secret.txt", "res/secret.txt");
    EXPECT_EQ(readVia(0, "linked/file.txt"), "outside file");
    EXPECT_EQ(readVia(3, "secret.txt"), "secret");
    ASSERT_TRUE(NimbraVfs_SetRootOptions(vfs, 0, 1));
    EXPECT_EQ(readVia(0, "LINKED/FILE.TXT"), "outside file");
}

// --- Special files ---------------------------------------------------------------------

TEST_F(NimbraVfsLinksTest, OnlyRegularFilesAreOpened)
{
    ASSERT_EQ(mkfifo(tmp.at("user/fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(tmp.at("data/fifo").c_str(), 0600), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::string socket_path = tmp.at("data/socket");
    ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
    memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    ASSERT_EQ(bind(sock, (const sockaddr*)&address, sizeof(address)), 0);
    ASSERT_EQ(symlink("/dev/zero", tmp.at("data/zero").c_str()), 0);
    tmp.mkdirs("data/folder");

    struct Case {
        int32_t root;
        const char* path;
        int32_t mode;
        const char* reason;
    } cases[] = {
        {0, "fifo", NIMBRA_VFS_READ, "it is not a regular file"},
        {1, "fifo", NIMBRA_VFS_READ, "it is not a regular file"},
        {1, "fifo", NIMBRA_VFS_UPDATE, "could not open"},
        {1, "fifo", NIMBRA_VFS_APPEND, "could not open"},
        {0, "socket", NIMBRA_VFS_READ, "could not open"},
        {0, "zero", NIMBRA_VFS_READ, "it is not a regular file"},
        {0, "folder", NIMBRA_VFS_READ, "it is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " mode " + std::to_string(c.mode));
        HangGuard guard;
        NimbraVfsFile* f = nullptr;
        EXPECT_FALSE(NimbraVfs_Open(vfs, c.root, c.path, c.mode, &f));
        EXPECT_EQ(f, nullptr);
        EXPECT_TRUE(HasError(c.reason)) << SDL_GetError();
        void* data = nullptr;
        size_t size = 0;
        EXPECT_FALSE(NimbraVfs_ReadAll(vfs, c.root, c.path, 0, &data, &size));
        EXPECT_EQ(data, nullptr);
    }
    close(sock);
    // The stat tells a regular file from the rest.
    NimbraVfsStat st;
    ASSERT_TRUE(NimbraVfs_Stat(vfs, 0, "fifo", &st));
    EXPECT_EQ(st.exists, 1);
    EXPECT_EQ(st.is_file, 0);
    EXPECT_EQ(st.is_directory, 0);
    tmp.write("data/plain.txt", "p");
    ASSERT_TRUE(NimbraVfs_Stat(vfs, 0, "plain.txt", &st));
    EXPECT_EQ(st.is_file, 1);
    ASSERT_TRUE(NimbraVfs_Stat(vfs, 0, "folder", &st));
    EXPECT_EQ(st.is_file, 0);
    EXPECT_EQ(st.is_directory, 1);
    // A FIFO in the way of a save is replaced whole by the saved file.
    {
        HangGuard guard;
        ASSERT_TRUE(NimbraVfs_WriteAllAtomic(vfs, 1, "fifo", "data", 4)) << SDL_GetError();
    }
    EXPECT_TRUE(IsRegular(tmp.at("user/fifo")));
    EXPECT_EQ(tmp.read("user/fifo"), "data");
}

// --- Temporaries ----------------------------------------------------------------------

TEST_F(NimbraVfsLinksTest, StaleTemporariesNeverBlockASave)
{
    // Left by a crash or by hand under the old fixed name and under the current
    // pattern: a file, a folder and a folder holding a file.
    tmp.write("user/config.yaml", "old");
    tmp.write("user/config.yaml.tmp", "stale");
    tmp.mkdirs("user/pilot.yaml.tmp");
    tmp.write("user/keys.yaml.tmp/inside", "x");
    tmp.mkdirs("user/config.yaml.vek-1-0123abcd.tmp");
    for (const char* name : {"config.yaml", "pilot.yaml", "keys.yaml"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(NimbraVfs_WriteAllAtomic(vfs, 1, name, "new", 3)) << SDL_GetError();
        EXPECT_EQ(tmp.read(std::string("user/") + name), "new");
    }
    EXPECT_EQ(Names(tmp.at("user")),
              (std::vector<std::string>{"config.yaml", "config.yaml.tmp", "config.yaml.vek-1-0123abcd.tmp",
                                        "keys.yaml", "keys.yaml.tmp", "pilot.yaml", "pilot.yaml.tmp"}));
}

// A process id that no process has any more: a child that has ended.
pid_t EndedProcess()
{
    pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// Sets a file's (or link's) modification time `seconds` into the past.
void Age(const std::string& path, int64_t seconds)
{
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= (time_t)seconds;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST_F(NimbraVfsLinksTest, OpeningAUserRootRemovesOnlyStaleTemporariesOfThisProgram)
{
    const std::string gone = std::to_string(EndedProcess());
    const std::string self = std::to_string(getpid());
    const int64_t day = 24 * 60 * 60;
    struct Case {
        std::string path;
        int64_t age;  // seconds
        bool removed;
    } cases[] = {
        // The marker and a writer that has ended.
        {"user/config.yaml.vek-" + gone + "-0123abcd.tmp", 0, true},
        {"user/saves/p1/pilot.yaml.vek-" + gone + "-89abcdef.tmp", 0, true},  // deeper down
        {"user2/x.vek-" + gone + "-00000000.tmp", 0, true},                  // the second user root
        {"user/a.vek-" + gone + "-ffffffff.tmp", 0, true},                   // one character before
        // A writer that still runs: kept for a day, then removed.
        {"user/live.yaml.vek-" + self + "-0123abcd.tmp", 0, false},
        {"user/day.yaml.vek-" + self + "-0123abcd.tmp", day - 60, false},
        {"user/old.yaml.vek-" + self + "-0123abcd.tmp", day + 60, true},
        // Names of any other shape are the user's own, however old.
        {"user/config.yaml.0123abcd.tmp", 2 * day, false},  // the shape of an earlier version
        {"user/config.yaml.tmp", 2 * day, false},
        {"user/notes.tmp", 2 * day, false},
        {"user/a.vek-0-0123abcd.tmp", 2 * day, false},                 // no process 0
        {"user/a.vek-0" + gone + "-0123abcd.tmp", 2 * day, false},       // a leading zero
        {"user/a.vek-12345678901-0123abcd.tmp", 2 * day, false},       // eleven digits
        {"user/a.vek--0123abcd.tmp", 2 * day, false},                  // no digits
        {"user/a.vek-" + gone + "-0123ABCD.tmp", 2 * day, false},       // upper-case digits
        {"user/a.vek-" + gone + "-0123abc.tmp", 2 * day, false},        // seven digits
        {"user/a.vek-" + gone + "-0123abcde.tmp", 2 * day, false},      // nine digits
        {"user/.vek-" + gone + "-0123abcd.tmp", 2 * day, false},        // nothing before the marker
        {"user/a.vek-" + gone + "-0123abcd.tmpx", 2 * day, false},
        {"user/a.vex-" + gone + "-0123abcd.tmp", 2 * day, false},
        {"data/game.vek-" + gone + "-0123abcd.tmp", 2 * day, false},    // game roots are never swept
        {"res/game.vek-" + gone + "-0123abcd.tmp", 2 * day, false},
        {"outside/dir/o.vek-" + gone + "-0123abcd.tmp", 2 * day, false},  // behind a link
    };
    for (const Case& c : cases) {
        tmp.write(c.path, "kept");
        if (c.age) Age(tmp.at(c.path), c.age);
    }
    // A save in progress whose writer cannot be seen (another process namespace)
    // still holds its lock.
    const std::string locked = "user/locked.yaml.vek-" + gone + "-0123abcd.tmp";
    tmp.write(locked, "kept");
    int held = open(tmp.at(locked).c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    tmp.mkdirs("user/folder.vek-" + gone + "-0123abcd.tmp");  // folders are never removed
    link("outside/secret.txt", "user/planted.vek-" + gone + "-01234567.tmp");
    link("outside/dir", "user/linked");

    NimbraVfs* fresh = VekVfs_CreateRoots(tmp);
    ASSERT_NE(fresh, nullptr);
    NimbraVfs_Destroy(fresh);
    close(held);

    for (const Case& c : cases) {
        if (c.removed) {
            EXPECT_FALSE(tmp.exists(c.path)) << c.path;
        } else {
            EXPECT_EQ(tmp.read(c.path), "kept") << c.path;
        }
    }
    EXPECT_EQ(tmp.read(locked), "kept");
    EXPECT_TRUE(tmp.exists("user/folder.vek-" + gone + "-0123abcd.tmp"));
    EXPECT_FALSE(IsLink(tmp.at("user/planted.vek-" + gone + "-01234567.tmp")));  // the link, not its target
    EXPECT_EQ(tmp.read("outside/secret.txt"), "secret");
    EXPECT_TRUE(tmp.exists("user/saves/p1"));
}

}  // namespace
