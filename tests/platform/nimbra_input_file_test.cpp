// The rule for outside files: regular files only, opened without blocking, their size
// known and held to the caller's cap before a byte is read, read to exactly that size.
#include "platform/nimbra_input_file.h"

#include "platform/nimbra_log.h"
#include "support/hostile_paths.h"
#include "support/temp_dir.h"
#include "support/time_limit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

std::string Error() { return Nimbra_GetError(); }

TEST(NimbraInputFile, TheCapHoldsOnBothSides)
{
    VekTempDir dir;
    dir.write("ten.bin", "0123456789");
    dir.write("empty.bin", "");
    struct Case {
        const char* name;
        uint64_t cap;
        const char* reason;  // null: read
    } cases[] = {
        {"ten.bin", 10, nullptr},
        {"ten.bin", 9, "is larger than 9 bytes"},
        {"ten.bin", 0, nullptr},  // no cap
        {"empty.bin", 1, nullptr},
        {"missing.bin", 10, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " cap " + std::to_string(c.cap));
        void* data = nullptr;
        size_t size = 99;
        const bool ok = NimbraInputFile_ReadAll(dir.at(c.name).c_str(), c.cap, &data, &size);
        EXPECT_EQ(ok, c.reason == nullptr);
        if (ok) {
            EXPECT_EQ(std::string((const char*)data, size), dir.read(c.name));
            EXPECT_NE(data, nullptr);  // an empty file still gives an allocation
        } else {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(size, 0u);
            EXPECT_NE(Error().find(c.reason), std::string::npos) << Error();
            EXPECT_NE(Error().find(dir.at(c.name)), std::string::npos) << Error();
        }
        free(data);
    }
}

TEST(NimbraInputFile, PathsThatAreNoRegularFilesAreRefusedAtOnce)
{
    VekTempDir dir;
    std::vector<VekHostilePath> cases = VekTest_HostilePaths(dir, "bin", 4096);
    ASSERT_EQ(cases.size(), 3u);
    cases.push_back({"/dev/zero", "it is not a regular file"});
    VekTestTimeLimit limit(10, "opening paths that are no regular files");
    for (const VekHostilePath& c : cases) {
        SCOPED_TRACE(c.path);
        uint64_t size = 7;
        EXPECT_EQ(NimbraInputFile_Open(c.path.c_str(), 4096, &size), -1);
        EXPECT_EQ(size, 0u);
        EXPECT_NE(Error().find(c.reason), std::string::npos) << Error();
        EXPECT_EQ(NimbraInputFile_OpenStream(c.path.c_str(), 4096, nullptr), nullptr);
        void* data = nullptr;
        size_t bytes = 0;
        EXPECT_FALSE(NimbraInputFile_ReadAll(c.path.c_str(), 4096, &data, &bytes));
    }
}

TEST(NimbraInputFile, AFileThatEndsEarlyIsAShortRead)
{
    // The size is taken when the file is opened; a file cut afterwards cannot fill it.
    VekTempDir dir;
    dir.write("shrinks.bin", "0123456789");
    uint64_t size = 0;
    const int fd = NimbraInputFile_Open(dir.at("shrinks.bin").c_str(), 100, &size);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(size, 10u);
    ASSERT_EQ(truncate(dir.at("shrinks.bin").c_str(), 4), 0);
    char buffer[10];
    EXPECT_FALSE(NimbraInputFile_ReadExact(fd, buffer, sizeof(buffer), "shrinks.bin"));
    EXPECT_EQ(Error(), "could not read 'shrinks.bin': it ended 6 bytes early");
    // The descriptor reads blocking again, as a regular file does.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    close(fd);
}

}  // namespace
