// The disc-image reader against images made by a standard authoring tool (xorriso's
// mkisofs emulation), so it is checked against images this project did not write.
#include "platform/nimbra_iso.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/iso_writer.h"
#include "support/temp_dir.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The shell's exit status is the answer: command -v gives 0 only when it finds the program, and
// its output is thrown away.
bool HaveXorriso() { return std::system("command -v xorriso >/dev/null 2>&1") == 0; }

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

class NimbraIsoXorrisoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp returns from it at once and keeps the test body from running, so no test
        // sees a half-made source tree.
        if (!HaveXorriso()) GTEST_SKIP() << "xorriso is not installed (scripts/install-deps.sh installs it)";
        tmp.write("src/readme.txt", "hello from the disc\n");
        // 5000 bytes fill two 2048-byte sectors and 904 bytes of a third, so a reader must join
        // sectors and stop inside the last one. The 100000-byte track does the same over 49
        // sectors.
        file_dat = VekIso_Pattern(5000, 1);
        track = VekIso_Pattern(100000, 2);
        tmp.writeBytes("src/Data/file.dat", file_dat);
        tmp.write("src/Data/Sub/leaf.txt", "leaf");
        tmp.write("src/empty.bin", "");
        tmp.writeBytes("src/music/track02.ogg", track);
    }

    // Runs xorriso over folder `src` into `out`; false when it fails.
    bool author(const std::string& options, const std::string& src, const std::string& out)
    {
        // The options stay unquoted so that the shell splits "-R -J" into two arguments, while the
        // paths are quoted whole. timeout turns a hung run into a nonzero status, and the output
        // goes to a log beside the image, which callers print when authoring fails.
        std::string cmd = "timeout 120 xorriso -as mkisofs " + options + " -o '" + tmp.at(out) + "' '" + tmp.at(src) +
                          "' >'" + tmp.at(out + ".log") + "' 2>&1";
        return std::system(cmd.c_str()) == 0;
    }

    std::string readFile(const NimbraIso9660* img, const char* path)
    {
        SDL_RWops* rw = NimbraIso9660_OpenFile(img, path, true);
        // A marker rather than an empty string, so that a file that cannot be opened differs from
        // EMPTY.BIN, whose right result is "".
        if (!rw) return "<none>";
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = SDL_RWread(rw, buf, 1, sizeof(buf))) > 0) out.append(buf, n);
        SDL_RWclose(rw);
        return out;
    }

    // Asks for names in another letter case than SetUp wrote them, such as DATA/FILE.DAT for
    // Data/file.dat. The ASSERT returns from this helper only, so the caller still goes on to
    // destroy the image.
    void checkContent(const NimbraIso9660* img)
    {
        EXPECT_EQ(readFile(img, "readme.txt"), "hello from the disc\n");
        EXPECT_EQ(readFile(img, "DATA/FILE.DAT"), Bytes(file_dat));
        EXPECT_EQ(readFile(img, "data/sub/leaf.txt"), "leaf");
        EXPECT_EQ(readFile(img, "EMPTY.BIN"), "");
        EXPECT_EQ(readFile(img, "Music/Track02.ogg"), Bytes(track));
        NimbraVfsStat st;
        ASSERT_TRUE(NimbraIso9660_Stat(img, "music", true, &st));
        EXPECT_EQ(st.is_directory, 1);
    }

    VekTempDir tmp;
    // The bytes SetUp wrote, kept to compare with what is read back from the image.
    std::vector<uint8_t> file_dat, track;
};

TEST_F(NimbraIsoXorrisoTest, ReadsAuthoredImages)
{
    // Every name in the source tree fits the 8.3 form of level 1, so the same lookups hold for all
    // four variants.
    const char* variants[] = {"", "-R -J", "-iso-level 3", "-iso-level 1 -R"};
    for (const char* options : variants) {
        SCOPED_TRACE(options);
        ASSERT_TRUE(author(options, "src", "disc.iso")) << tmp.read("disc.iso.log");
        NimbraIso9660* img = NimbraIso9660_Open(tmp.at("disc.iso").c_str());
        ASSERT_NE(img, nullptr) << SDL_GetError();
        EXPECT_EQ(img->sector_size, 2048u);
        checkContent(img);
        NimbraIso9660_Destroy(img);
    }
}

TEST_F(NimbraIsoXorrisoTest, RawSectorCopyWithCueSheet)
{
    ASSERT_TRUE(author("", "src", "disc.iso")) << tmp.read("disc.iso.log");
    std::ifstream in(tmp.at("disc.iso"), std::ios::binary);
    std::vector<uint8_t> iso((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The cue sheet's INDEX 01 at 00:02:00 is 2 seconds of 75 sectors, the 150 passed here. At
    // 2352 bytes each they take 352800 bytes, the track_offset expected below.
    tmp.writeBytes("cd/DISC.BIN", VekIso_ToMode1Raw(iso, 150));
    tmp.write("cd/disc.cue", "FILE \"DISC.BIN\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 00 00:00:00\r\n"
                             "    INDEX 01 00:02:00\r\n");
    NimbraIso9660* img = NimbraIso9660_Open(tmp.at("cd/disc.cue").c_str());
    ASSERT_NE(img, nullptr) << SDL_GetError();
    EXPECT_EQ(img->sector_size, 2352u);
    EXPECT_EQ(img->track_offset, 352800u);
    checkContent(img);
    NimbraIso9660_Destroy(img);

    // The same disc as root 0 of a file system resolving names ignoring case.
    std::string folder = tmp.at("cd");
    // These pointers lead into folder, a named string that lives until the test ends, and not into
    // a temporary.
    NimbraVfsDesc desc = {nullptr, nullptr, folder.c_str(), folder.c_str(), folder.c_str(), nullptr};
    NimbraVfs* vfs = NimbraVfs_Create(&desc);
    ASSERT_TRUE(NimbraVfs_SetDiscRoot(vfs, 0, tmp.at("cd/disc.cue").c_str())) << SDL_GetError();
    ASSERT_TRUE(NimbraVfs_SetRootOptions(vfs, 0, 1));
    void* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(NimbraVfs_ReadAll(vfs, 0, "music/track02.ogg", 0, &data, &size)) << SDL_GetError();
    EXPECT_EQ(std::string((char*)data, size), Bytes(track));
    // The caller owns the buffer ReadAll hands out and releases it with free.
    free(data);
    NimbraVfs_Destroy(vfs);
}

TEST_F(NimbraIsoXorrisoTest, DeepTrees)
{
    // -D keeps deep folders where they are instead of relocating them.
    std::string path = "deep";
    for (int i = 1; i <= 32; ++i) path += "/L" + std::to_string(i);
    tmp.write(path + "/leaf.txt", "bottom");
    ASSERT_TRUE(author("-D -R", "deep", "deep.iso")) << tmp.read("deep.iso.log");
    NimbraIso9660* img = NimbraIso9660_Open(tmp.at("deep.iso").c_str());
    ASSERT_NE(img, nullptr) << SDL_GetError();
    // substr(5) drops "deep/", because the contents of that folder become the root of the image.
    EXPECT_EQ(readFile(img, (path.substr(5) + "/leaf.txt").c_str()), "bottom");
    NimbraIso9660_Destroy(img);

    // One more folder under the same tree makes 33 levels. 32 still open, so the two images pin
    // the limit from both sides.
    tmp.write(path + "/L33/leaf.txt", "too deep");
    ASSERT_TRUE(author("-D -R", "deep", "deeper.iso")) << tmp.read("deeper.iso.log");
    EXPECT_EQ(NimbraIso9660_Open(tmp.at("deeper.iso").c_str()), nullptr);
    EXPECT_STREQ(SDL_GetError(), "ISO9660 directory tree is too deep");
}

}  // namespace
