/*
 * Exercises the vfs calls on real files and checks the outcome on disk through VekTempDir as well
 * as through the vfs's own answers. The fixture gives each of its tests a fresh temporary folder
 * with four roots in it; roots 0 to 2 accept changes, while root 3 refuses them. Lookup starts out
 * case-sensitive, and a test that needs case-insensitive names first sets option 1 on a root,
 * which also brings a listing cache into play. Failures are judged by the return value, the out
 * parameters and the SDL error text, which is read before a later call can replace it. The glob
 * matcher is tested at the end on plain strings, without the fixture or a disk.
 */
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Roots: 0 data/, 1 user/, 2 user2/, 3 res/ of a private temporary folder.
class NimbraVfsTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object per test, so tmp already exists here and no files
    // carry over between tests. A failed ASSERT here skips the test body, but TearDown still runs,
    // then with a null vfs.
    void SetUp() override
    {
        vfs = VekVfs_CreateRoots(tmp);
        ASSERT_NE(vfs, nullptr);
    }
    // Runs before the members are destroyed, so the vfs is gone before its folder is.
    void TearDown() override { NimbraVfs_Destroy(vfs); }

    // Returns the file's bytes, or a text starting with "<fail: " that carries the error, so a
    // failed comparison prints the reason. Limit 0 selects the default maximum. ReadAll hands over
    // a malloc'd buffer, which is copied and freed here. An empty file also comes back as a
    // failure, because ReadAll refuses it.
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

TEST_F(NimbraVfsTest, InitStoresRootsWithForwardSlashes)
{
    // The last four fields are the paths of roots 0, 3, 1 and 2, in that order. So the empty
    // string belongs to root 1 and becomes the current folder, and the final null belongs to root
    // 2, which then copies root 1.
    NimbraVfsDesc desc = {nullptr, nullptr, "C:\\games\\vek", "res\\dir", "", nullptr};
    NimbraVfs* v = NimbraVfs_Create(&desc);
    ASSERT_NE(v, nullptr);
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    EXPECT_STREQ(NimbraVfs_RootPath(v, 0), "C:/games/vek");
    EXPECT_STREQ(NimbraVfs_RootPath(v, 3), "res/dir");
    EXPECT_STREQ(NimbraVfs_RootPath(v, 1), cwd);
    EXPECT_STREQ(NimbraVfs_RootPath(v, 2), cwd);  // a copy of root 1 when not given
    // A root number past 3 yields an empty string, not null; EXPECT_STREQ would tell the two
    // apart.
    EXPECT_STREQ(NimbraVfs_RootPath(v, 4), "");
    // The record keeps its paths in the order root 0, root 3, root 1, root 2.
    EXPECT_STREQ(v->root_paths[1], "res/dir");
    for (int r = 0; r < 4; ++r) EXPECT_EQ(v->root_options[r], 0u);
    NimbraVfs_Destroy(v);
    NimbraVfs_Destroy(nullptr);

    // Here root 0 is empty and root 3 is null, and both end up as the current folder. Root 2 has
    // its own path this time, so it must not be overwritten by root 1's.
    NimbraVfsDesc empty = {nullptr, nullptr, "", nullptr, "u", "u2"};
    // A record can also live in the caller's storage. It is then paired with Init and
    // DeinitInternal, not with Create and Destroy, since the record itself is not on the heap.
    NimbraVfs embedded;
    NimbraVfs_Init(&embedded, &empty);
    EXPECT_STREQ(NimbraVfs_RootPath(&embedded, 0), cwd);
    EXPECT_STREQ(NimbraVfs_RootPath(&embedded, 3), cwd);
    EXPECT_STREQ(NimbraVfs_RootPath(&embedded, 2), "u2");
    NimbraVfs_DeinitInternal(&embedded);
    // Passing a null record must simply return; getting past this line is the check.
    NimbraVfs_Init(nullptr, &empty);
    EXPECT_NE(Nimbra_GetVfs(), nullptr);
}

TEST_F(NimbraVfsTest, UserRootsDefaultToThePreferenceFolder)
{
    // On Linux, SDL builds its preference path from XDG_DATA_HOME, so pointing that at the
    // temporary folder keeps the test out of the real home folder.
    std::string xdg = tmp.at("xdg");
    const char* old = getenv("XDG_DATA_HOME");
    // The value is copied because setenv may invalidate the pointer that getenv returned. The
    // pointer itself is used afterwards only to tell whether the variable was set.
    std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    NimbraVfsDesc named = {"Brenfold", "Corvane", nullptr, nullptr, nullptr, nullptr};
    NimbraVfs* v = NimbraVfs_Create(&named);
    NimbraVfsDesc unnamed = {};
    NimbraVfs* d = NimbraVfs_Create(&unnamed);
    // The environment is put back before the first ASSERT: a failing ASSERT leaves the function at
    // once and would let the changed variable leak into later tests.
    if (old) {
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::string(NimbraVfs_RootPath(v, 1)), xdg + "/Brenfold/Corvane/");
    EXPECT_STREQ(NimbraVfs_RootPath(v, 2), NimbraVfs_RootPath(v, 1));
    EXPECT_TRUE(tmp.exists("xdg/Brenfold/Corvane"));
    // Writing through root 2 and finding the file in root 1's folder shows that both really lead
    // to the same place. It also covers joining a name to a root path that already ends in a
    // slash.
    ASSERT_TRUE(NimbraVfs_WriteAllAtomic(v, 2, "config.yaml", "v: 6\n", 5));
    EXPECT_EQ(tmp.read("xdg/Brenfold/Corvane/config.yaml"), "v: 6\n");
    // With no names given, "nimbra" stands in for both levels of the folder.
    EXPECT_EQ(std::string(NimbraVfs_RootPath(d, 1)), xdg + "/nimbra/nimbra/");
    NimbraVfs_Destroy(v);
    NimbraVfs_Destroy(d);
    EXPECT_EQ(Nimbra_GetVfs(), Nimbra_GetVfs());
}

TEST_F(NimbraVfsTest, RootAndOptionSetters)
{
    // Root 0 can be moved after creation, and so can root 3 below, but root 1 is refused.
    EXPECT_TRUE(NimbraVfs_SetRoot(vfs, 0, tmp.at("user").c_str()));
    EXPECT_STREQ(NimbraVfs_RootPath(vfs, 0), tmp.at("user").c_str());
    EXPECT_FALSE(NimbraVfs_SetRoot(vfs, 1, "x"));
    EXPECT_FALSE(NimbraVfs_SetRoot(vfs, 0, ""));
    // The longest path taken is 1023 characters; 1024 is refused. The accepted one names no real
    // folder, so setting a root does not require the folder to exist.
    EXPECT_FALSE(NimbraVfs_SetRoot(vfs, 0, std::string(1024, 'a').c_str()));
    EXPECT_TRUE(NimbraVfs_SetRoot(vfs, 3, std::string(1023, 'a').c_str()));
    EXPECT_FALSE(NimbraVfs_SetDiscRoot(vfs, 1, "x.iso"));
    EXPECT_FALSE(NimbraVfs_SetDiscRoot(vfs, 0, ""));

    // The rows show that setting the same option twice is fine, that value 2 is refused as an
    // unknown option, and that roots 4 and -1 are out of range even with a valid option.
    struct Case {
        int32_t root;
        uint32_t options;
        bool ok;
    } cases[] = {{0, 1, true}, {0, 1, true}, {3, 1, true}, {2, 0, true}, {1, 2, false}, {4, 1, false}, {-1, 0, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(NimbraVfs_SetRootOptions(vfs, c.root, c.options), c.ok) << c.root << " " << c.options;
    }
    EXPECT_EQ(vfs->root_options[0], 1u);
    EXPECT_FALSE(NimbraVfs_SetRootOptions(nullptr, 0, 1));
}

TEST_F(NimbraVfsTest, OpenReadSeekTellSize)
{
    tmp.write("data/dir/file.bin", "0123456789");
    NimbraVfsFile* f = nullptr;
    // The leading slash does not make the path absolute, and the backslash counts as a separator:
    // this opens dir/file.bin under root 0.
    ASSERT_TRUE(NimbraVfs_Open(vfs, 0, "/dir\\file.bin", NIMBRA_VFS_READ, &f)) << SDL_GetError();
    EXPECT_EQ(NimbraVfs_GetSize(f), 10);
    char buf[16] = {};
    // Starts at a value that no read here can produce, so the check below proves that Read stored
    // the count.
    size_t n = 99;
    EXPECT_TRUE(NimbraVfs_Read(f, buf, 4, &n));
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(NimbraVfs_Tell(f), 4);
    // Four of the ten bytes are consumed, so asking for ten delivers six. A short read returns
    // false but still hands over its bytes and their count; only Eof and HasError tell the end of
    // the file from a real error.
    EXPECT_FALSE(NimbraVfs_Read(f, buf, 10, &n));
    EXPECT_EQ(n, 6u);
    EXPECT_TRUE(NimbraVfs_Eof(f));
    EXPECT_FALSE(NimbraVfs_HasError(f));
    // Origin 2 counts from the end: 10 - 3 = 7, so the next three bytes are "789". A successful
    // seek also clears the end-of-file state.
    EXPECT_TRUE(NimbraVfs_Seek(f, -3, 2));
    EXPECT_FALSE(NimbraVfs_Eof(f));
    EXPECT_TRUE(NimbraVfs_Read(f, buf, 3, &n));
    EXPECT_EQ(std::string(buf, 3), "789");
    // Origin 0 is the start and origin 1 the current position, so the two seeks add up to 2 + 1 =
    // 3.
    EXPECT_TRUE(NimbraVfs_Seek(f, 2, 0));
    EXPECT_TRUE(NimbraVfs_Seek(f, 1, 1));
    EXPECT_EQ(NimbraVfs_Tell(f), 3);
    EXPECT_TRUE(NimbraVfs_Read(f, buf, 0, &n));
    EXPECT_EQ(n, 0u);
    // An unknown origin marks the file as failed, just like a null buffer or a position before the
    // start. The mark stays until ClearError, hence the clearing between these checks; otherwise
    // an earlier error would satisfy the next one.
    EXPECT_FALSE(NimbraVfs_Seek(f, 0, 3));
    EXPECT_TRUE(NimbraVfs_HasError(f));
    NimbraVfs_ClearError(f);
    EXPECT_FALSE(NimbraVfs_HasError(f));
    EXPECT_FALSE(NimbraVfs_Seek(f, -100, 0));
    EXPECT_TRUE(NimbraVfs_HasError(f));
    NimbraVfs_ClearError(f);
    EXPECT_FALSE(NimbraVfs_Read(f, nullptr, 1, &n));
    EXPECT_TRUE(NimbraVfs_HasError(f));
    EXPECT_FALSE(NimbraVfs_Write(f, "x", 1, &n));  // opened for reading only
    EXPECT_TRUE(NimbraVfs_Close(f));

    // Null handling.
    EXPECT_FALSE(NimbraVfs_Read(nullptr, buf, 1, &n));
    EXPECT_FALSE(NimbraVfs_Write(nullptr, buf, 1, &n));
    EXPECT_FALSE(NimbraVfs_Eof(nullptr));
    // A null file counts as failed but not as ended, so a loop that tests only Eof would never
    // stop on one.
    EXPECT_TRUE(NimbraVfs_HasError(nullptr));
    EXPECT_EQ(NimbraVfs_Tell(nullptr), -1);
    EXPECT_EQ(NimbraVfs_GetSize(nullptr), -1);
    EXPECT_FALSE(NimbraVfs_Close(nullptr));
    EXPECT_FALSE(NimbraVfs_Flush(nullptr));
    EXPECT_FALSE(NimbraVfs_Seek(nullptr, 0, 0));
    EXPECT_FALSE(NimbraVfs_Open(vfs, 0, "dir/file.bin", 0, nullptr));
    // A bogus non-null pointer makes it visible that a failed Open resets the out parameter to
    // null.
    f = (NimbraVfsFile*)1;
    EXPECT_FALSE(NimbraVfs_Open(nullptr, 0, "dir/file.bin", 0, &f));
    EXPECT_EQ(f, nullptr);
    EXPECT_FALSE(NimbraVfs_Open(vfs, 0, "missing.bin", 0, &f));
    EXPECT_NE(std::string(SDL_GetError()).find("could not open"), std::string::npos) << SDL_GetError();
    // Linux lets a folder be opened for reading, so this has to be refused explicitly, with a
    // message of its own.
    EXPECT_FALSE(NimbraVfs_Open(vfs, 0, "dir", 0, &f));
    EXPECT_NE(std::string(SDL_GetError()).find("it is a folder"), std::string::npos) << SDL_GetError();
}

TEST_F(NimbraVfsTest, OpenModes)
{
    // Each row starts again from the seven bytes "old-old". UPDATE writes from the start without
    // truncating, so "XY" replaces two bytes and leaves "d-old"; WRITE and WRITE_READ drop the old
    // content, and APPEND adds after it.
    struct Case {
        int32_t mode;
        const char* write;
        const char* expect;  // file content afterwards
    } cases[] = {
        {NIMBRA_VFS_WRITE, "new", "new"},
        {NIMBRA_VFS_UPDATE, "XY", "XYd-old"},
        {NIMBRA_VFS_WRITE_READ, "w", "w"},
        {NIMBRA_VFS_APPEND, "+", "old-old+"},
        {9, nullptr, "old-old"},  // above 4 reads
    };
    for (const auto& c : cases) {
        tmp.write("user/f.txt", "old-old");
        NimbraVfsFile* f = nullptr;
        ASSERT_TRUE(NimbraVfs_Open(vfs, 1, "f.txt", c.mode, &f)) << c.mode << SDL_GetError();
        if (c.write) {
            EXPECT_TRUE(NimbraVfs_Write(f, c.write, strlen(c.write), nullptr));
            EXPECT_TRUE(NimbraVfs_Flush(f));
        } else {
            // An out-of-range mode opens the file for reading instead of failing, so the mistake
            // shows only when a write is refused.
            EXPECT_FALSE(NimbraVfs_Write(f, "z", 1, nullptr));
        }
        EXPECT_TRUE(NimbraVfs_Close(f));
        EXPECT_EQ(tmp.read("user/f.txt"), c.expect) << c.mode;
    }
    NimbraVfsFile* f = nullptr;
    // UPDATE needs an existing file and does not create one.
    EXPECT_FALSE(NimbraVfs_Open(vfs, 1, "absent.txt", NIMBRA_VFS_UPDATE, &f));
}

TEST_F(NimbraVfsTest, ReadLine)
{
    // Covers two endings at once: CR LF is handed out as a single newline, and the last line has
    // no newline at all.
    tmp.write("data/lines.txt", "ab\r\ncd");
    NimbraVfsFile* f = nullptr;
    ASSERT_TRUE(NimbraVfs_Open(vfs, 0, "lines.txt", 0, &f));
    char buf[32];
    EXPECT_TRUE(NimbraVfs_ReadLine(f, buf, sizeof(buf)));
    EXPECT_STREQ(buf, "ab\n");
    // An unterminated last line still counts as a line and returns true, although the end of the
    // file is already reached. Only the following call returns false, with an emptied buffer.
    EXPECT_TRUE(NimbraVfs_ReadLine(f, buf, sizeof(buf)));
    EXPECT_STREQ(buf, "cd");
    EXPECT_TRUE(NimbraVfs_Eof(f));
    EXPECT_FALSE(NimbraVfs_ReadLine(f, buf, sizeof(buf)));
    EXPECT_STREQ(buf, "");
    NimbraVfs_Close(f);

    tmp.write("data/long.txt", "abcdef\nx\rz\n");
    ASSERT_TRUE(NimbraVfs_Open(vfs, 0, "long.txt", 0, &f));
    // A size of 4 means three characters plus the terminator. The missing newline in the result is
    // how a caller can tell that the line goes on.
    EXPECT_TRUE(NimbraVfs_ReadLine(f, buf, 4));  // a full buffer leaves the rest unread
    EXPECT_STREQ(buf, "abc");
    EXPECT_TRUE(NimbraVfs_ReadLine(f, buf, sizeof(buf)));
    EXPECT_STREQ(buf, "def\n");
    EXPECT_TRUE(NimbraVfs_ReadLine(f, buf, sizeof(buf)));
    EXPECT_STREQ(buf, "x\rz\n");  // a lone carriage return stays
    // Size 1 has room for the terminator only: the call fails, yet the buffer is emptied, so the
    // previous line does not linger in it.
    EXPECT_FALSE(NimbraVfs_ReadLine(f, buf, 1));
    EXPECT_STREQ(buf, "");
    EXPECT_FALSE(NimbraVfs_ReadLine(f, buf, 0));
    EXPECT_FALSE(NimbraVfs_ReadLine(f, nullptr, 8));
    EXPECT_FALSE(NimbraVfs_ReadLine(nullptr, buf, 8));
    NimbraVfs_Close(f);
}

TEST_F(NimbraVfsTest, ReadAllLimits)
{
    tmp.write("data/empty.bin", "");
    tmp.write("data/100.bin", std::string(100, 'a'));
    tmp.write("data/101.bin", std::string(101, 'b'));
    // The limit is inclusive: 100 bytes pass a limit of 100 and 101 do not. An empty file is an
    // error with its own message, so a successful read has at least one byte.
    struct Case {
        const char* path;
        uint64_t limit;
        bool ok;
        const char* error;
    } cases[] = {
        {"empty.bin", 0, false, "'empty.bin' is empty"},
        {"100.bin", 100, true, nullptr},
        {"101.bin", 100, false, "'101.bin' is larger than 100 bytes"},
        {"101.bin", 0, true, nullptr},
        {"nope.bin", 0, false, "could not open"},
    };
    for (const auto& c : cases) {
        // Both out parameters start with junk so that the failing rows can show they are reset.
        void* data = (void*)1;
        size_t size = 7;
        bool ok = NimbraVfs_ReadAll(vfs, 0, c.path, c.limit, &data, &size);
        EXPECT_EQ(ok, c.ok) << c.path << ": " << (ok ? "read" : SDL_GetError());
        if (ok) {
            // The third character tells the two readable files apart: '0' in "100.bin", '1' in
            // "101.bin".
            EXPECT_EQ(size, c.path[2] == '0' ? 100u : 101u);
            free(data);
        } else {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(size, 0u);
            // A row that should load has no expected message: its refusal failed above.
            if (c.error) {
                EXPECT_NE(std::string(SDL_GetError()).find(c.error), std::string::npos) << SDL_GetError();
            }
        }
    }
}

TEST_F(NimbraVfsTest, ReadAllWithoutALimitStopsAtTheDefault)
{
    // No limit means the default maximum, not any size: a (sparse) file of exactly that
    // many bytes is read, one byte more is refused before anything is read; a larger
    // limit given by the caller is still honoured.
    const uint64_t max = NIMBRA_VFS_READ_ALL_DEFAULT_MAX;
    // 64 << 20 is 67108864, the number spelled out in the expected message below; a changed
    // default has to be changed there too.
    ASSERT_EQ(max, 64ull << 20);
    tmp.write("data/at.bin", "x");
    tmp.write("data/over.bin", "y");
    // Extending a file with truncate keeps its first byte and makes the rest read as zeros without
    // storing them, so these large files take almost no disk space.
    ASSERT_EQ(truncate(tmp.at("data/at.bin").c_str(), (off_t)max), 0);
    ASSERT_EQ(truncate(tmp.at("data/over.bin").c_str(), (off_t)max + 1), 0);
    // Asking for exactly the default maximum behaves like 0: over.bin is refused in both cases and
    // read only with max + 1.
    const struct {
        const char* path;
        uint64_t limit;
        bool ok;
    } cases[] = {{"at.bin", 0, true}, {"over.bin", 0, false}, {"over.bin", max + 1, true}, {"over.bin", max, false}};
    for (const auto& c : cases) {
        void* data = nullptr;
        size_t size = 0;
        const bool ok = NimbraVfs_ReadAll(vfs, 0, c.path, c.limit, &data, &size);
        EXPECT_EQ(ok, c.ok) << c.path << " " << c.limit;
        if (ok) {
            EXPECT_EQ(size, c.path[0] == 'a' ? max : max + 1);
            EXPECT_EQ(((const char*)data)[0], c.path[0] == 'a' ? 'x' : 'y');
            free(data);
        } else {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(std::string(SDL_GetError()), std::string("'") + c.path + "' is larger than 67108864 bytes");
        }
    }
}

TEST_F(NimbraVfsTest, AtomicWriteReplacesWholeFile)
{
    tmp.write("user/config.yaml", "old");
    ASSERT_TRUE(NimbraVfs_WriteAllAtomic(vfs, 1, "config.yaml", "new content", 11)) << SDL_GetError();
    EXPECT_EQ(tmp.read("user/config.yaml"), "new content");
    EXPECT_FALSE(VekVfs_HasTemporary(tmp, "user"));
    // Null data is allowed when the size is 0 and produces an empty file; with a size of 1 it is
    // refused below.
    ASSERT_TRUE(NimbraVfs_WriteAllAtomic(vfs, 1, "fresh.yaml", nullptr, 0));
    EXPECT_EQ(tmp.read("user/fresh.yaml"), "");

    EXPECT_FALSE(NimbraVfs_WriteAllAtomic(vfs, 3, "config.yaml", "x", 1));
    EXPECT_NE(std::string(SDL_GetError()).find("read-only"), std::string::npos);
    EXPECT_FALSE(tmp.exists("res/config.yaml"));
    // The refusal must come before a temporary file is made, so root 3 shows no trace of the
    // attempt.
    EXPECT_FALSE(VekVfs_HasTemporary(tmp, "res"));
    EXPECT_FALSE(NimbraVfs_WriteAllAtomic(vfs, 1, "", "x", 1));
    EXPECT_FALSE(NimbraVfs_WriteAllAtomic(vfs, 1, "a", nullptr, 1));
    EXPECT_FALSE(NimbraVfs_WriteAllAtomic(nullptr, 1, "a", "x", 1));
    // Into a folder that does not exist: nothing is written anywhere.
    EXPECT_FALSE(NimbraVfs_WriteAllAtomic(vfs, 1, "nodir/config.yaml", "x", 1));
    EXPECT_FALSE(tmp.exists("user/nodir"));
}

TEST_F(NimbraVfsTest, FailedRenameLeavesOldTargetAndNoTemporary)
{
    // The target is a folder holding a file: the rename over it fails.
    tmp.write("user/config.yaml/keep.txt", "keep");
    EXPECT_FALSE(NimbraVfs_WriteAllAtomic(vfs, 1, "config.yaml", "new", 3));
    // The message names the file where the user finds it, and the system's reason.
    const std::string error = SDL_GetError();
    EXPECT_NE(error.find("could not save '" + tmp.at("user/config.yaml") + "'"), std::string::npos) << error;
    // This is the text for EISDIR, which rename gives when a plain file would replace a folder.
    // The reason must be kept from the failed rename, since removing the temporary file afterwards
    // can change errno.
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
    EXPECT_FALSE(VekVfs_HasTemporary(tmp, "user"));
    EXPECT_EQ(tmp.read("user/config.yaml/keep.txt"), "keep");
}

TEST_F(NimbraVfsTest, FailedWriteLeavesOldFileAndNoTemporary)
{
    // A file-size limit makes the write itself fail part-way (the disk is "full").
    tmp.write("user/config.yaml", "old settings");
    // RLIMIT_FSIZE applies to the whole process, so the old limit and the old signal handler are
    // kept for restoring.
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with EFBIG instead, whose text is "File too large".
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered: an unprivileged process may raise it again up to the hard
    // limit, but could not raise a lowered hard limit.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string big(100000, 'x');
    bool ok = NimbraVfs_WriteAllAtomic(vfs, 1, "config.yaml", big.data(), big.size());
    std::string error = SDL_GetError();
    // The limit is lifted before the first EXPECT, because GoogleTest's own output could be going
    // to a file and would be cut off too. Result and message were saved beforehand for that
    // reason.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("could not save '" + tmp.at("user/config.yaml") + "'"), std::string::npos) << error;
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_EQ(tmp.read("user/config.yaml"), "old settings");
    EXPECT_FALSE(VekVfs_HasTemporary(tmp, "user"));
}

TEST_F(NimbraVfsTest, AtomicWriteOnCaseInsensitiveRootReplacesExistingSpelling)
{
    ASSERT_TRUE(NimbraVfs_SetRootOptions(vfs, 1, 1));
    tmp.write("user/Saves/CONFIG.YAML", "old");
    ASSERT_TRUE(NimbraVfs_WriteAllAtomic(vfs, 1, "saves/config.yaml", "new", 3)) << SDL_GetError();
    EXPECT_EQ(tmp.read("user/Saves/CONFIG.YAML"), "new");
    // Without resolving the name first, the rename would have put a second file beside
    // CONFIG.YAML, and later lookups would find the two ambiguous.
    EXPECT_FALSE(tmp.exists("user/Saves/config.yaml"));
    EXPECT_FALSE(VekVfs_HasTemporary(tmp, "user/Saves"));
}

TEST_F(NimbraVfsTest, PathsNeverLeaveTheirRoot)
{
    // The file lies one level above user/, exactly where "../secret.txt" would lead from root 1.
    tmp.write("secret.txt", "secret");
    tmp.write("user/a/inside.txt", "in");
    // Both settings are tried because case-insensitive lookup resolves names differently, and the
    // refusal must hold either way.
    for (uint32_t options : {0u, 1u}) {
        ASSERT_TRUE(NimbraVfs_SetRootOptions(vfs, 1, options));
        // "a/.." would only lead back to the root, yet it is refused as well: the ".." component
        // itself is rejected, not just paths that end up outside. The drive-letter forms are
        // refused on Linux too.
        const char* bad[] = {"../secret.txt", "a/../../secret.txt", "..\\secret.txt", "a/..", "/../secret.txt",
                             "C:/secret.txt", "c:secret.txt"};
        for (const char* p : bad) {
            SCOPED_TRACE(p);
            NimbraVfsFile* f = nullptr;
            EXPECT_FALSE(NimbraVfs_Open(vfs, 1, p, NIMBRA_VFS_READ, &f));
            std::string error = SDL_GetError();
            EXPECT_TRUE(error.find("leaves its root") != std::string::npos ||
                        error.find("is absolute") != std::string::npos)
                << error;
            EXPECT_FALSE(NimbraVfs_Open(vfs, 1, p, NIMBRA_VFS_WRITE, &f));
            EXPECT_FALSE(NimbraVfs_Exists(vfs, 1, p));
            EXPECT_FALSE(NimbraVfs_WriteAllAtomic(vfs, 1, p, "x", 1));
            EXPECT_FALSE(NimbraVfs_Remove(vfs, 1, p));
            // Source and target are checked separately, so the bad path is tried once on each side
            // of a rename.
            EXPECT_FALSE(NimbraVfs_Rename(vfs, 1, p, "stolen.txt"));
            EXPECT_FALSE(NimbraVfs_Rename(vfs, 1, "a/inside.txt", p));
            EXPECT_FALSE(NimbraVfs_CreateDirectory(vfs, 1, p));
            EXPECT_FALSE(NimbraVfs_Glob(
                vfs, 1, p, "*", 0, [](void*, const NimbraVfsGlobEntry*) -> int32_t { return 1; }, nullptr));
        }
    }
    // A pattern never climbs out either.
    std::vector<std::string> seen;
    // Unlike a bad folder argument, a pattern with ".." is no error: the call succeeds and simply
    // matches nothing.
    EXPECT_TRUE(NimbraVfs_Glob(
        vfs, 1, "a", "../*", 0,
        [](void* u, const NimbraVfsGlobEntry* e) -> int32_t {
            ((std::vector<std::string>*)u)->push_back(e->name);
            return 1;
        },
        &seen));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(tmp.read("secret.txt"), "secret");
    EXPECT_EQ(tmp.read("user/a/inside.txt"), "in");
    EXPECT_FALSE(VekVfs_HasTemporary(tmp, ""));
    EXPECT_FALSE(tmp.exists("user/stolen.txt"));
    // Names that merely contain dots are fine.
    tmp.write("user/a/..x", "dots");
    EXPECT_EQ(readVia(1, "a/..x"), "dots");
    // A single dot stays in the same folder and is accepted.
    EXPECT_EQ(readVia(1, "./a/inside.txt"), "in");
}

TEST_F(NimbraVfsTest, CaseInsensitiveLookup)
{
    tmp.write("data/MUSIC/TRACK02.OGG", "ogg");
    // On failure readVia returns its "<fail: " text, so being unequal to the content is enough to
    // show that the file was not found.
    EXPECT_NE(readVia(0, "music/Track02.ogg"), "ogg");  // case-sensitive by default
    ASSERT_TRUE(NimbraVfs_SetRootOptions(vfs, 0, 1));
    EXPECT_EQ(readVia(0, "music/Track02.ogg"), "ogg");
    EXPECT_EQ(readVia(0, "MUSIC/TRACK02.OGG"), "ogg");
    NimbraVfsStat st;
    ASSERT_TRUE(NimbraVfs_Stat(vfs, 0, "Music/track02.OGG", &st));
    EXPECT_EQ(st.size, 3u);
    EXPECT_EQ(st.exists, 1);
    EXPECT_EQ(st.is_directory, 0);
    ASSERT_TRUE(NimbraVfs_Stat(vfs, 0, "music", &st));
    EXPECT_EQ(st.is_directory, 1);
    // A failed Stat still fills the record, so exists must drop to 0 here instead of keeping the 1
    // from the previous call.
    EXPECT_FALSE(NimbraVfs_Stat(vfs, 0, "music/track03.ogg", &st));
    EXPECT_EQ(st.exists, 0);
    EXPECT_FALSE(NimbraVfs_Stat(vfs, 0, "music/track02.ogg/x", &st));  // a file is no folder
    EXPECT_FALSE(NimbraVfs_Stat(vfs, 5, "music", &st));
    EXPECT_FALSE(NimbraVfs_Stat(vfs, 0, nullptr, &st));
    EXPECT_FALSE(NimbraVfs_Stat(vfs, 0, "music", nullptr));
    EXPECT_TRUE(NimbraVfs_Exists(vfs, 0, "MuSiC"));
    EXPECT_TRUE(NimbraVfs_Exists(vfs, 0, ""));  // the root itself
}

TEST_F(NimbraVfsTest, AmbiguousNamesAreRefusedWithOneWarning)
{
    tmp.write("data/Readme.txt", "a");
    tmp.write("data/README.TXT", "b");
    ASSERT_TRUE(NimbraVfs_SetRootOptions(vfs, 0, 1));
    VekTestLogCapture cap;
    // None of these spellings matches a file exactly, so each lookup has to choose between the two
    // candidates. That makes six refused calls but one warning in total.
    for (const char* p : {"readme.txt", "README.txt", "ReadMe.Txt"}) {
        NimbraVfsFile* f = nullptr;
        EXPECT_FALSE(NimbraVfs_Open(vfs, 0, p, 0, &f)) << p;
        EXPECT_FALSE(NimbraVfs_Exists(vfs, 0, p)) << p;
    }
    std::string folder = tmp.at("data");
    EXPECT_EQ(cap.count("ambiguous case-insensitive names"), 1u);
    EXPECT_TRUE(cap.contains("nimbra.vfs: ambiguous case-insensitive names in '" + folder +
                             "': 'README.TXT' and 'Readme.txt'"));
    // Exact spellings exist as written and are taken as they are.
    EXPECT_EQ(readVia(0, "Readme.txt"), "a");
    EXPECT_EQ(readVia(0, "README.TXT"), "b");
}

TEST_F(NimbraVfsTest, NewFilesNeedAnExistingFolder)
{
    ASSERT_TRUE(NimbraVfs_SetRootOptions(vfs, 1, 1));
    tmp.mkdirs("user/SAVES");
    NimbraVfsFile* f = nullptr;
    // Opening for writing creates a missing file but not a missing folder.
    EXPECT_FALSE(NimbraVfs_Open(vfs, 1, "newdir/new.txt", NIMBRA_VFS_WRITE, &f));
    EXPECT_FALSE(tmp.exists("user/newdir"));
    ASSERT_TRUE(NimbraVfs_CreateDirectory(vfs, 1, "newdir/sub")) << SDL_GetError();
    EXPECT_TRUE(tmp.exists("user/newdir/sub"));
    EXPECT_TRUE(NimbraVfs_CreateDirectory(vfs, 1, "newdir/sub"));  // already there
    // This lookup finds "newdir" under another spelling, so a listing of user/ kept from before
    // the folder was made must no longer be in use.
    ASSERT_TRUE(NimbraVfs_Open(vfs, 1, "NEWDIR/Sub/new.txt", NIMBRA_VFS_WRITE, &f)) << SDL_GetError();
    EXPECT_TRUE(NimbraVfs_Write(f, "hi", 2, nullptr));
    EXPECT_TRUE(NimbraVfs_Close(f));
    EXPECT_EQ(tmp.read("user/newdir/sub/new.txt"), "hi");
    // Existing components keep their spelling, new ones take the caller's.
    ASSERT_TRUE(NimbraVfs_CreateDirectory(vfs, 1, "saves/Pilot1/replays"));
    EXPECT_TRUE(tmp.exists("user/SAVES/Pilot1/replays"));
    ASSERT_TRUE(NimbraVfs_WriteAllAtomic(vfs, 1, "saves/pilot1/replays/r.rec", "rec", 3)) << SDL_GetError();
    EXPECT_EQ(tmp.read("user/SAVES/Pilot1/replays/r.rec"), "rec");

    // A plain file in the middle of the path cannot be turned into a folder, so creation fails.
    tmp.write("user/plain", "file");
    EXPECT_FALSE(NimbraVfs_CreateDirectory(vfs, 1, "plain/sub"));
    EXPECT_FALSE(NimbraVfs_CreateDirectory(vfs, 1, ""));
    EXPECT_FALSE(NimbraVfs_CreateDirectory(vfs, 3, "x"));
    EXPECT_FALSE(tmp.exists("res/x"));
}

TEST_F(NimbraVfsTest, CacheIsDroppedByOwnChanges)
{
    ASSERT_TRUE(NimbraVfs_SetRootOptions(vfs, 0, 1));
    tmp.mkdirs("data/DATA");
    EXPECT_FALSE(NimbraVfs_Exists(vfs, 0, "data/x.txt"));  // reads and keeps DATA's listing
    tmp.write("data/DATA/Y.TXT", "y");
    EXPECT_FALSE(NimbraVfs_Exists(vfs, 0, "data/y.txt"));  // made behind the cache's back
    EXPECT_TRUE(NimbraVfs_Exists(vfs, 0, "DATA/Y.TXT"));   // exact spelling always works
    NimbraVfsFile* f = nullptr;
    // Creating a file through the vfs drops the kept listing. The next lookup reads the folder
    // again and so finds Y.TXT as well, which was missed until now.
    ASSERT_TRUE(NimbraVfs_Open(vfs, 0, "data/X.TXT", NIMBRA_VFS_WRITE, &f));
    NimbraVfs_Close(f);
    EXPECT_TRUE(NimbraVfs_Exists(vfs, 0, "data/x.txt"));
    EXPECT_TRUE(NimbraVfs_Exists(vfs, 0, "data/y.txt"));
    EXPECT_NE(vfs->listing_caches[0], nullptr);
    ASSERT_TRUE(NimbraVfs_SetRootOptions(vfs, 0, 0));
    // Switching the option off releases the listing at once, so switching it on later starts with
    // a fresh one.
    EXPECT_EQ(vfs->listing_caches[0], nullptr);
}

TEST_F(NimbraVfsTest, RemoveAndRename)
{
    ASSERT_TRUE(NimbraVfs_SetRootOptions(vfs, 2, 1));
    tmp.write("user2/Pilots/ACE.PLT", "ace");
    tmp.write("user2/Pilots/OLD.PLT", "old");
    ASSERT_TRUE(NimbraVfs_Rename(vfs, 2, "pilots/ace.plt", "pilots/old.plt")) << SDL_GetError();
    EXPECT_FALSE(tmp.exists("user2/Pilots/ACE.PLT"));
    EXPECT_EQ(tmp.read("user2/Pilots/OLD.PLT"), "ace");  // existing target replaced in its spelling
    // No file matches the target under any casing, so it takes the caller's spelling.
    ASSERT_TRUE(NimbraVfs_Rename(vfs, 2, "pilots/old.plt", "pilots/New.plt"));
    EXPECT_EQ(tmp.read("user2/Pilots/New.plt"), "ace");
    EXPECT_FALSE(NimbraVfs_Rename(vfs, 2, "pilots/none.plt", "pilots/x.plt"));
    ASSERT_TRUE(NimbraVfs_Remove(vfs, 2, "PILOTS/NEW.PLT")) << SDL_GetError();
    EXPECT_FALSE(tmp.exists("user2/Pilots/New.plt"));
    EXPECT_FALSE(NimbraVfs_Remove(vfs, 2, "pilots/new.plt"));
    // The message quotes the path as the caller gave it, not a resolved spelling.
    EXPECT_NE(std::string(SDL_GetError()).find("could not remove 'pilots/new.plt'"), std::string::npos);
    ASSERT_TRUE(NimbraVfs_Remove(vfs, 2, "pilots"));  // an empty folder
    EXPECT_FALSE(tmp.exists("user2/Pilots"));
    // The root folder itself is never removed, even when it is empty.
    for (const char* root_itself : {"", "/", "\\//"}) {
        // All three forms have nothing left once their separators are dropped, so they name the
        // root itself.
        EXPECT_FALSE(NimbraVfs_Remove(vfs, 2, root_itself)) << root_itself;
        EXPECT_STREQ(SDL_GetError(), "removing refused: the path names root 2 itself");
        EXPECT_TRUE(tmp.exists("user2"));
    }

    // Case-sensitive root: no resolution.
    tmp.write("user/A.txt", "a");
    EXPECT_FALSE(NimbraVfs_Rename(vfs, 1, "a.txt", "b.txt"));
    EXPECT_TRUE(NimbraVfs_Rename(vfs, 1, "A.txt", "b.txt"));
    EXPECT_EQ(tmp.read("user/b.txt"), "a");

    tmp.write("res/r.txt", "r");
    EXPECT_FALSE(NimbraVfs_Remove(vfs, 3, "r.txt"));
    EXPECT_FALSE(NimbraVfs_Rename(vfs, 3, "r.txt", "s.txt"));
    EXPECT_NE(std::string(SDL_GetError()).find("read-only"), std::string::npos);
    EXPECT_EQ(tmp.read("res/r.txt"), "r");
    NimbraVfsFile* f = nullptr;
    // WRITE would truncate the file on opening, so the refusal has to come before the open; the
    // unchanged content below confirms it.
    EXPECT_FALSE(NimbraVfs_Open(vfs, 3, "r.txt", NIMBRA_VFS_WRITE, &f));
    EXPECT_FALSE(NimbraVfs_Open(vfs, 3, "r.txt", NIMBRA_VFS_APPEND, &f));
    EXPECT_EQ(tmp.read("res/r.txt"), "r");
    ASSERT_TRUE(NimbraVfs_Open(vfs, 3, "r.txt", NIMBRA_VFS_READ, &f));
    NimbraVfs_Close(f);
}

// Receives what Collect gathers. A negative stop_after means no early stop; otherwise the walk
// ends once that many entries have arrived.
struct GlobResult {
    std::vector<std::string> names;
    int stop_after = -1;
};

// Packs an entry into one string so that name, kind and size are compared together: a two-byte
// file gives "A.TXT:2", a folder "Sub/:0". Returning 0 ends the walk; with stop_after 1 the first
// entry already does so, since 1 < 1 is false.
int32_t Collect(void* user, const NimbraVfsGlobEntry* e)
{
    auto* r = (GlobResult*)user;
    r->names.push_back(std::string(e->name) + (e->is_directory ? "/" : "") + ":" + std::to_string(e->size));
    return r->stop_after < 0 || (int)r->names.size() < r->stop_after;
}

TEST_F(NimbraVfsTest, GlobFlagsAndPatterns)
{
    tmp.write("data/lvl/A.TXT", "aa");
    tmp.write("data/lvl/b.txt", "b");
    tmp.write("data/lvl/Sub/c.txt", "ccc");
    tmp.write("data/lvl/Sub/d.dat", "d");
    struct Case {
        const char* folder;
        const char* pattern;
        uint32_t flags;
        std::vector<std::string> expect;
    } cases[] = {
        {"lvl", "*", 1, {"A.TXT:2", "b.txt:1"}},
        {"lvl", "*", 2, {"Sub/:0"}},
        {"lvl", nullptr, 0, {"A.TXT:2", "Sub/:0", "b.txt:1"}},
        {"lvl", "*.txt", 0, {"b.txt:1"}},
        {"lvl", "*.txt", 4, {"A.TXT:2", "b.txt:1"}},
        {"lvl", "?.txt", 1, {"b.txt:1"}},
        {"lvl", "*/*.txt", 0, {"Sub/c.txt:3"}},
        {"lvl", "sub/*", 4, {"Sub/c.txt:3", "Sub/d.dat:1"}},
        {"lvl/", "", 3, {"A.TXT:2", "Sub/:0", "b.txt:1"}},
        {"lvl/Sub", "*", 0, {"c.txt:3", "d.dat:1"}},
    };
    for (const auto& c : cases) {
        GlobResult r;
        EXPECT_TRUE(NimbraVfs_Glob(vfs, 0, c.folder, c.pattern, c.flags, Collect, &r))
            << c.folder << " " << (c.pattern ? c.pattern : "(null)") << SDL_GetError();
        EXPECT_EQ(r.names, c.expect) << c.folder << " " << (c.pattern ? c.pattern : "(null)") << " " << c.flags;
    }
    GlobResult stop;
    stop.stop_after = 1;
    // A walk stopped by its callback returns false, just like one that failed, so a caller that
    // stops on purpose must not take false for an error.
    EXPECT_FALSE(NimbraVfs_Glob(vfs, 0, "lvl", "*", 0, Collect, &stop));
    EXPECT_EQ(stop.names.size(), 1u);
    EXPECT_FALSE(NimbraVfs_Glob(vfs, 0, "lvl", "*", 0, nullptr, nullptr));
    GlobResult none;
    EXPECT_FALSE(NimbraVfs_Glob(vfs, 0, "LVL", "*", 0, Collect, &none));
    EXPECT_NE(std::string(SDL_GetError()).find("could not list 'LVL'"), std::string::npos) << SDL_GetError();
    ASSERT_TRUE(NimbraVfs_SetRootOptions(vfs, 0, 1));
    // The same result object is reused: the failed call above must not have delivered anything, or
    // the comparison below would show extra names.
    EXPECT_TRUE(NimbraVfs_Glob(vfs, 0, "LVL", "*", 1, Collect, &none));
    EXPECT_EQ(none.names, (std::vector<std::string>{"A.TXT:2", "b.txt:1"}));
    GlobResult root;
    EXPECT_TRUE(NimbraVfs_Glob(vfs, 0, nullptr, nullptr, 0, Collect, &root));
    EXPECT_EQ(root.names, (std::vector<std::string>{"lvl/:0"}));
}

TEST(NimbraGlobMatch, Table)
{
    // The pattern must cover the whole name, and neither "*" nor "?" matches a slash. Brackets are
    // ordinary characters. "*x" against "xyx" needs a retry: matching the first x leaves "yx"
    // over, so the star has to grow to "xy" before the last x fits.
    struct Case {
        const char* pattern;
        const char* name;
        bool fold;
        bool match;
    } cases[] = {
        {"*", "", false, true},          {"*", "abc", false, true},        {"a*c", "abbbc", false, true},
        {"a*c", "abcd", false, false},   {"?", "a", false, true},          {"?", "", false, false},
        {"a?c", "abc", false, true},     {"*.TXT", "x.txt", false, false}, {"*.TXT", "x.txt", true, true},
        {"*", "a/b", false, false},      {"*/b", "a/b", false, true},      {"a?b", "a/b", false, false},
        {"**x", "abx", false, true},     {"*a*b*", "xxaxxbxx", false, true}, {"abc", "abc", false, true},
        {"abc", "ab", false, false},     {"[a]", "[a]", false, true},      {"*x", "xyx", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Nimbra_GlobMatch(c.pattern, c.name, c.fold), c.match) << c.pattern << " vs " << c.name;
    }
    EXPECT_FALSE(Nimbra_GlobMatch(nullptr, "a", false));
}

}  // namespace
