/*
 * Runs the file calls of nimbra_fs.h against a small tree built afresh for each test in a
 * temporary directory: a five-byte file, a dot file and an empty folder. The fixture saves HOME
 * and XDG_CONFIG_HOME, because the user-folder test points both into that tree and the environment
 * belongs to the whole process. Enumeration is driven through three callbacks whose return values
 * ask to go on, to stop and to fail.
 */
#include "platform/nimbra_fs.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class NimbraFsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(root / "sub");
        std::ofstream(root / "a.txt") << "hello";
        std::ofstream(root / ".hidden") << "x";
        // getenv gives null for an unset variable, which std::string cannot be built from, so
        // unset is saved as an empty string.
        saved_home = getenv("HOME") ? getenv("HOME") : "";
        saved_xdg = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    }
    void TearDown() override
    {
        setenv("HOME", saved_home.c_str(), 1);
        // Empty stands for unset here, so the variable is removed instead of being left defined
        // with no value.
        if (saved_xdg.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
    }
    VekTempDir tmp;
    // Built from tmp, so tmp has to stay declared above it.
    fs::path root{tmp.path()};
    std::string saved_home, saved_xdg;
};

TEST_F(NimbraFsTest, PathInfo)
{
    NimbraPathInfo info{};
    ASSERT_TRUE(Nimbra_GetPathInfo((root / "a.txt").c_str(), &info));
    EXPECT_EQ(info.type, NIMBRA_PATH_FILE);
    EXPECT_EQ(info.size, 5u);
    ASSERT_TRUE(Nimbra_GetPathInfo((root / "sub").c_str(), &info));
    EXPECT_EQ(info.type, NIMBRA_PATH_DIRECTORY);
    EXPECT_FALSE(Nimbra_GetPathInfo((root / "missing").c_str(), &info));
    EXPECT_NE(std::string(SDL_GetError()).find("missing"), std::string::npos);
    EXPECT_FALSE(Nimbra_GetPathInfo(nullptr, &info));
}

// Returning 1 asks for the next entry. The bar marks where dirname ends, which lets the test see
// its closing slash.
int collect(void* user, const char* dirname, const char* name)
{
    auto* v = (std::vector<std::string>*)user;
    v->push_back(std::string(dirname) + "|" + name);
    return 1;
}

int stop_after_one(void* user, const char*, const char*)
{
    ++*(int*)user;
    return 0;
}

int fail_now(void*, const char*, const char*) { return -1; }

TEST_F(NimbraFsTest, Enumerate)
{
    std::vector<std::string> names;
    ASSERT_TRUE(Nimbra_EnumerateDirectory(root.c_str(), collect, &names));
    // Entries come in whatever order the file system gives; sorted, the dot file leads because '.'
    // is below the letters.
    std::sort(names.begin(), names.end());
    std::string d = root.string() + "/";
    EXPECT_EQ(names, (std::vector<std::string>{d + "|.hidden", d + "|a.txt", d + "|sub"}));

    int calls = 0;
    // A return of 0 ends the walk early but still counts as success, while -1 makes the whole call
    // fail.
    EXPECT_TRUE(Nimbra_EnumerateDirectory(root.c_str(), stop_after_one, &calls));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(Nimbra_EnumerateDirectory(root.c_str(), fail_now, nullptr));
    EXPECT_FALSE(Nimbra_EnumerateDirectory((root / "a.txt").c_str(), collect, &names));
    EXPECT_FALSE(Nimbra_EnumerateDirectory((root / "none").c_str(), collect, &names));
}

TEST_F(NimbraFsTest, UserFoldersFromHomeAndXdgFile)
{
    setenv("HOME", root.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    std::string home = root.string() + "/";
    EXPECT_EQ(std::string(Nimbra_GetUserFolder(NIMBRA_FOLDER_HOME)), home);
    EXPECT_EQ(std::string(Nimbra_GetUserFolder(NIMBRA_FOLDER_DOWNLOADS)), home + "Downloads/");

    fs::create_directories(root / ".config");
    // Written after the first lookups, so the answers have to follow the file as it is now. $HOME
    // is expanded, an absolute path is kept, and the relative download entry is passed over for
    // HOME's Downloads/.
    std::ofstream(root / ".config" / "user-dirs.dirs")
        << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOCUMENTS_DIR=\"/data/docs\"\n"
           "XDG_DOWNLOAD_DIR=\"relative/bad\"\n";
    EXPECT_EQ(std::string(Nimbra_GetUserFolder(NIMBRA_FOLDER_DESKTOP)), home + "Schreibtisch/");
    EXPECT_EQ(std::string(Nimbra_GetUserFolder(NIMBRA_FOLDER_DOCUMENTS)), "/data/docs/");
    EXPECT_EQ(std::string(Nimbra_GetUserFolder(NIMBRA_FOLDER_DOWNLOADS)), home + "Downloads/");

    fs::create_directories(root / "xdg");
    std::ofstream(root / "xdg" / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n";
    setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
    EXPECT_EQ(std::string(Nimbra_GetUserFolder(NIMBRA_FOLDER_MUSIC)), home + "Tunes/");
    EXPECT_EQ(Nimbra_GetUserFolder(-1), nullptr);
    EXPECT_EQ(Nimbra_GetUserFolder(NIMBRA_FOLDER_COUNT), nullptr);
}

TEST_F(NimbraFsTest, CurrentDirectoryEndsInSlash)
{
    // The caller owns the buffer and releases it with free, hence the copy before the checks.
    char* cwd = Nimbra_GetCurrentDirectory();
    ASSERT_NE(cwd, nullptr);
    std::string s(cwd);
    free(cwd);
    EXPECT_EQ(s.back(), '/');
    EXPECT_EQ(s.front(), '/');
}

TEST_F(NimbraFsTest, NoDrivesOrHiddenAttributesHere)
{
    EXPECT_EQ(Nimbra_GetLogicalDrives(), 0u);
    EXPECT_FALSE(Nimbra_PathHasHiddenAttribute((root / ".hidden").c_str()));
}

} // namespace
