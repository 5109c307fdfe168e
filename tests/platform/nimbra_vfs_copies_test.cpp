// Two copies of the program sharing one user folder: each saves the same settings
// file over and over while opening the folder again and again (every opening sweeps
// the folder for temporaries a crash left behind). Neither copy may lose a save to the
// other's sweep, and the sweeps may touch nothing of the user's.
#include "platform/nimbra_config.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSaves = 150;

// The settings one copy writes: its name and enough text that a save takes a while.
std::string Settings(char copy)
{
    return std::string("copy: \"") + copy + "\"\npayload: \"" + std::string(64 * 1024, copy) + "\"\n";
}

NimbraConfigFile* Document(char copy)
{
    NimbraConfigFile* d = nullptr;
    const std::string text = Settings(copy);
    if (!NimbraConfigFile_ParseYaml(1, "config.yaml", text.data(), text.size(), &d, nullptr)) return nullptr;
    return d;
}

// One copy: waits for the start signal, then opens the folder and saves, kSaves times.
// Its exit status is the number of saves that failed.
[[noreturn]] void RunCopy(const VekTempDir& tmp, char copy, int start_fd)
{
    char go = 0;
    if (read(start_fd, &go, 1) != 1) _exit(100);
    NimbraConfigFile* d = Document(copy);
    if (!d) _exit(101);
    int failed = 0;
    for (int i = 0; i < kSaves; ++i) {
        NimbraVfs* vfs = VekVfs_CreateRoots(tmp);
        if (!vfs || !NimbraConfigFile_SaveYaml(vfs, d, nullptr)) ++failed;
        NimbraVfs_Destroy(vfs);
    }
    NimbraConfigFile_Destroy(d);
    _exit(failed > 99 ? 99 : failed);
}

TEST(NimbraVfsCopies, TwoCopiesSavingOneSettingsFileLoseNothing)
{
    VekTempDir tmp;
    NimbraVfs* setup = VekVfs_CreateRoots(tmp);
    ASSERT_NE(setup, nullptr);
    NimbraVfs_Destroy(setup);
    // The user's own files, two of them with names like the temporaries an earlier
    // version wrote.
    const std::vector<std::pair<std::string, std::string>> own = {
        {"user/keep.yaml", "mine"},
        {"user/notes.0123abcd.tmp", "my notes"},
        {"user/config.yaml.89abcdef.tmp", "my copy"},
        {"user/pilots/ace.qrd", "pilot"},
    };
    for (const auto& f : own) tmp.write(f.first, f.second);

    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> copies;
    for (char copy : {'A', 'B'}) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(start[1]);
            RunCopy(tmp, copy, start[0]);
        }
        copies.push_back(pid);
    }
    close(start[0]);
    ASSERT_EQ(write(start[1], "go", 2), 2);
    close(start[1]);

    // Both copies end, within a bound: a copy that hangs is stopped and fails the test.
    struct timespec began;
    clock_gettime(CLOCK_MONOTONIC, &began);
    std::vector<int> failed_saves;
    for (pid_t pid : copies) {
        int status = 0;
        for (;;) {
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) break;
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (now.tv_sec - began.tv_sec > 60) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            usleep(10000);
        }
        ASSERT_TRUE(WIFEXITED(status)) << "copy " << pid << " did not end";
        failed_saves.push_back(WEXITSTATUS(status));
    }
    EXPECT_EQ(failed_saves, (std::vector<int>{0, 0}));

    // The file is one copy's whole content.
    char* a = nullptr;
    char* b = nullptr;
    NimbraConfigFile* da = Document('A');
    NimbraConfigFile* db = Document('B');
    ASSERT_TRUE(NimbraConfigFile_SerializeYaml(da, &a, nullptr, nullptr));
    ASSERT_TRUE(NimbraConfigFile_SerializeYaml(db, &b, nullptr, nullptr));
    const std::string saved = tmp.read("user/config.yaml");
    EXPECT_TRUE(saved == a || saved == b) << saved.substr(0, 40);
    NimbraConfigFile_FreeSerialized(a);
    NimbraConfigFile_FreeSerialized(b);
    NimbraConfigFile_Destroy(da);
    NimbraConfigFile_Destroy(db);

    // Nothing else in the folder went away, and no temporary of a save is left.
    for (const auto& f : own) EXPECT_EQ(tmp.read(f.first), f.second) << f.first;
    std::vector<std::string> left;
    if (DIR* dir = opendir(tmp.at("user").c_str())) {
        while (struct dirent* e = readdir(dir)) {
            if (strstr(e->d_name, "config.yaml.") && strcmp(e->d_name, "config.yaml.89abcdef.tmp") != 0)
                left.push_back(e->d_name);
        }
        closedir(dir);
    }
    EXPECT_EQ(left, std::vector<std::string>{});
}

}  // namespace
