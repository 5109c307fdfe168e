/*
 * Builds small ISO9660 images in memory, writes them to a temporary folder and mounts them from
 * there, then checks lookups, reads, globbing and error texts. Images appear as plain 2048-byte
 * sectors, as raw 2352-byte sectors, or behind a cue sheet that names the image and the track
 * start. Refused images are made by changing the writer's nodes before the build or single bytes
 * after it. The later tests use the same images as disc roots of the virtual file system. Control
 * runs from writer to temporary file to mount to open file, and the image file must stay in place,
 * since opening a disc file opens it again.
 */
#include "platform/nimbra_iso.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/iso_writer.h"
#include "support/temp_dir.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The small game disc most tests use.
struct GameDisc {
    VekIsoWriter w;
    // Kept beside the writer so that tests can compare what they read with the bytes that went in.
    std::vector<uint8_t> big;
    // Node 0 is the root folder, and addDir returns the number to use as the parent of later
    // entries. The entries are deliberately not added in sorted order, and DATA carries the
    // trailing dot that the mount has to strip.
    GameDisc()
    {
        // Makes 40 * 2048 + 777 = 82697 bytes: 41 sectors with the last one partly filled. That is
        // more than two runs of 16 sectors, so reading it has to refill any cache of that size.
        big = VekIso_Pattern(40 * 2048 + 777, 7);
        w.addFile(0, "GAME.EXE;1", "MZ-game");
        int data = w.addDir(0, "DATA.");
        w.addFile(data, "FILE.DAT;1", "file-data");
        w.addFile(data, "BIG.BIN;1", big);
        w.addFile(data, "EMPTY.TXT;1", "");
        int music = w.addDir(0, "MUSIC");
        w.addFile(music, "TRACK02.OGG;1", "ogg");
        w.addDir(music, "SUB");
    }
};

class NimbraIsoTest : public ::testing::Test {
protected:
    // Destroys whatever image the test still holds. A test that destroys its image or hands it
    // over must clear or replace the pointer; a null pointer is fine here. The temporary folder is
    // a member and so goes away after this has run.
    void TearDown() override { NimbraIso9660_Destroy(image); }

    // Returns null when the mount is refused, with the reason left in SDL_GetError. The caller
    // owns the result, usually by storing it in the fixture's image.
    NimbraIso9660* mountBytes(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        tmp.writeBytes(name, bytes);
        return NimbraIso9660_Open(tmp.at(name).c_str());
    }

    // Gives back a marker text when the file cannot be opened, so that a missing file differs from
    // an empty one, which gives an empty string.
    std::string readFile(const NimbraIso9660* img, const char* path, bool ci = false)
    {
        SDL_RWops* rw = NimbraIso9660_OpenFile(img, path, ci);
        if (!rw) return "<none>";
        std::string out;
        // 1000 does not divide 2048, so reading a long file this way keeps crossing sector
        // boundaries in the middle of a block.
        char buf[1000];
        size_t n;
        while ((n = SDL_RWread(rw, buf, 1, sizeof(buf))) > 0) out.append(buf, n);
        SDL_RWclose(rw);
        return out;
    }

    VekTempDir tmp;
    NimbraIso9660* image = nullptr;
};

TEST_F(NimbraIsoTest, MountsPlainImageAndReadsFiles)
{
    GameDisc disc;
    image = mountBytes("game.iso", disc.w.build());
    ASSERT_NE(image, nullptr) << SDL_GetError();
    EXPECT_EQ(image->sector_size, 2048u);
    EXPECT_EQ(image->sector_header, 0u);
    EXPECT_EQ(image->track_offset, 0u);
    std::vector<std::string> paths;
    // The entries are sorted by path, whatever order they were written in. The root comes first
    // with an empty path, and paths have no leading slash.
    for (uint32_t i = 0; i < image->entry_count; ++i) paths.push_back(image->entries[i].path);
    EXPECT_EQ(paths, (std::vector<std::string>{"", "DATA", "DATA/BIG.BIN", "DATA/EMPTY.TXT", "DATA/FILE.DAT",
                                               "GAME.EXE", "MUSIC", "MUSIC/SUB", "MUSIC/TRACK02.OGG"}));
    EXPECT_EQ(readFile(image, "GAME.EXE"), "MZ-game");
    // A leading slash and a "." part are ignored, and backslashes count as separators, even
    // doubled. A ".." must not be ignored in the same way, or the lookup below would find
    // DATA/FILE.DAT.
    EXPECT_EQ(readFile(image, "/DATA/./FILE.DAT"), "file-data");
    EXPECT_EQ(readFile(image, "\\DATA\\\\FILE.DAT"), "file-data");
    EXPECT_EQ(readFile(image, "DATA/../FILE.DAT"), "<none>");
    EXPECT_EQ(readFile(image, "data/file.dat"), "<none>");  // case-sensitive lookup
    EXPECT_EQ(readFile(image, "data/file.dat", true), "file-data");
    EXPECT_EQ(readFile(image, "DATA/EMPTY.TXT"), "");
    std::string big = readFile(image, "DATA/BIG.BIN");
    EXPECT_EQ(big, std::string(disc.big.begin(), disc.big.end()));

    EXPECT_EQ(NimbraIso9660_OpenFile(image, "DATA", false), nullptr);
    EXPECT_STREQ(SDL_GetError(), "'DATA' is a folder in the disc image");
    EXPECT_EQ(NimbraIso9660_OpenFile(image, "NOPE", false), nullptr);
    EXPECT_STREQ(SDL_GetError(), "'NOPE' not found in the disc image");

    NimbraVfsStat st;
    ASSERT_TRUE(NimbraIso9660_Stat(image, "music/track02.ogg", true, &st));
    EXPECT_EQ(st.size, 3u);
    EXPECT_EQ(st.exists, 1);
    EXPECT_EQ(st.is_directory, 0);
    ASSERT_TRUE(NimbraIso9660_Stat(image, "", false, &st));
    EXPECT_EQ(st.is_directory, 1);
    // A failed lookup still writes the result: exists goes back to 0 although the call before it
    // had filled the structure.
    EXPECT_FALSE(NimbraIso9660_Stat(image, "music", false, &st));
    EXPECT_EQ(st.exists, 0);
}

// The file holds the 9 bytes "file-data". Seeks past the end, before the start or with an unknown
// origin give -1. From the end, -4 leads to 9 - 4 = 5, one step on gives 6, and a read of 8 then
// returns just the 3 bytes that are left.
TEST_F(NimbraIsoTest, SeekingStaysInsideTheFile)
{
    GameDisc disc;
    image = mountBytes("game.iso", disc.w.build());
    ASSERT_NE(image, nullptr) << SDL_GetError();
    SDL_RWops* rw = NimbraIso9660_OpenFile(image, "DATA/FILE.DAT", false);
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(SDL_RWsize(rw), 9);
    EXPECT_EQ(SDL_RWseek(rw, 10, RW_SEEK_SET), -1);
    EXPECT_EQ(SDL_RWseek(rw, -1, RW_SEEK_SET), -1);
    EXPECT_EQ(SDL_RWseek(rw, 1, RW_SEEK_END), -1);
    EXPECT_EQ(SDL_RWseek(rw, 0, 7), -1);
    EXPECT_EQ(SDL_RWseek(rw, -4, RW_SEEK_END), 5);
    EXPECT_EQ(SDL_RWseek(rw, 1, RW_SEEK_CUR), 6);
    char buf[8];
    EXPECT_EQ(SDL_RWread(rw, buf, 1, 8), 3u);
    EXPECT_EQ(std::string(buf, 3), "ata");
    // Disc files are read-only, so a write reports 0 items written.
    EXPECT_EQ(SDL_RWwrite(rw, "x", 1, 1), 0u);
    SDL_RWclose(rw);

    // Through the file system: seeking to the size works and the next read gives
    // no bytes and end of file.
    NimbraVfsDesc desc = {nullptr, nullptr, tmp.path().c_str(), tmp.path().c_str(), tmp.path().c_str(), nullptr};
    NimbraVfs* vfs = NimbraVfs_Create(&desc);
    ASSERT_TRUE(NimbraVfs_SetDiscRoot(vfs, 0, tmp.at("game.iso").c_str())) << SDL_GetError();
    NimbraVfsFile* f = nullptr;
    ASSERT_TRUE(NimbraVfs_Open(vfs, 0, "DATA/FILE.DAT", 0, &f));
    EXPECT_FALSE(NimbraVfs_Seek(f, 10, 0));
    // The refused seek leaves an error on the file. It is cleared here so that the later check
    // speaks for the read alone.
    NimbraVfs_ClearError(f);
    EXPECT_TRUE(NimbraVfs_Seek(f, 9, 0));
    // Starts at 5 to show that a read at the end of the file sets the count to 0 and does not
    // leave it as it was.
    size_t n = 5;
    EXPECT_FALSE(NimbraVfs_Read(f, buf, 1, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(NimbraVfs_Eof(f));
    EXPECT_FALSE(NimbraVfs_HasError(f));
    EXPECT_TRUE(NimbraVfs_Close(f));
    NimbraVfs_Destroy(vfs);
}

TEST_F(NimbraIsoTest, RawSectorImageReadsAcrossCacheRuns)
{
    GameDisc disc;
    // Raw MODE1 sectors wrap the 2048 data bytes in 2352, with 16 bytes in front of the data. File
    // offsets therefore no longer match image offsets, and each sector has to be picked out on its
    // own.
    std::vector<uint8_t> raw = VekIso_ToMode1Raw(disc.w.build(), 0);
    image = mountBytes("game.bin", raw);
    ASSERT_NE(image, nullptr) << SDL_GetError();
    EXPECT_EQ(image->sector_size, 2352u);
    EXPECT_EQ(image->sector_header, 16u);
    EXPECT_EQ(readFile(image, "GAME.EXE"), "MZ-game");
    EXPECT_EQ(readFile(image, "DATA/BIG.BIN"), std::string(disc.big.begin(), disc.big.end()));
    // Reads of odd sizes at odd places, crossing sector and 16-sector run boundaries,
    // forwards and backwards.
    SDL_RWops* rw = NimbraIso9660_OpenFile(image, "DATA/BIG.BIN", false);
    ASSERT_NE(rw, nullptr);
    // The first read takes five bytes on either side of the 16-sector mark and the third one byte
    // on either side of a sector edge. The read at 31 * 2048 + 100 runs over three sectors. The
    // one at 40 * 2048 + 700 ends exactly with the file, as 700 + 77 = 777. The last asks for
    // 32777 bytes, more than a whole run.
    struct Read {
        int64_t at;
        size_t size;
    } reads[] = {{16 * 2048 - 5, 10}, {0, 1}, {2047, 2}, {31 * 2048 + 100, 5000}, {40 * 2048 + 700, 77},
                 {16 * 2048, 2048}, {3, 16 * 2048 + 9}};
    for (const auto& r : reads) {
        // A successful seek returns the new position, so comparing it with the request checks the
        // seek before the data is looked at.
        ASSERT_EQ(SDL_RWseek(rw, r.at, RW_SEEK_SET), r.at);
        std::vector<uint8_t> got(r.size);
        ASSERT_EQ(SDL_RWread(rw, got.data(), 1, r.size), r.size) << r.at;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), disc.big.begin() + r.at)) << r.at;
    }
    SDL_RWclose(rw);
}

TEST_F(NimbraIsoTest, OpenFileOutlivesTheImage)
{
    GameDisc disc;
    image = mountBytes("game.bin", VekIso_ToMode1Raw(disc.w.build(), 0));
    ASSERT_NE(image, nullptr);
    SDL_RWops* rw = NimbraIso9660_OpenFile(image, "DATA/BIG.BIN", false);
    ASSERT_NE(rw, nullptr);
    // The open file must not depend on the image object after this. The pointer is cleared as
    // well, or TearDown would destroy the image a second time.
    NimbraIso9660_Destroy(image);
    image = nullptr;
    std::vector<uint8_t> got(disc.big.size());
    EXPECT_EQ(SDL_RWread(rw, got.data(), 1, got.size()), got.size());
    EXPECT_EQ(got, disc.big);
    SDL_RWclose(rw);
}

TEST_F(NimbraIsoTest, ReadOutsideTheImageHasItsOwnReason)
{
    GameDisc disc;
    std::vector<uint8_t> iso = disc.w.build();
    // Both sector layouts have to report the same reason.
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw);
        std::vector<uint8_t> bytes = raw ? VekIso_ToMode1Raw(iso, 0) : iso;
        image = mountBytes("cut.img", bytes);
        ASSERT_NE(image, nullptr) << SDL_GetError();
        // The image file shrinks after mounting: the file's sectors are gone.
        ASSERT_EQ(truncate(tmp.at("cut.img").c_str(), (off_t)(bytes.size() - 30 * (raw ? 2352 : 2048))), 0);
        NimbraVfsDesc desc = {nullptr, nullptr, tmp.path().c_str(), tmp.path().c_str(), tmp.path().c_str(), nullptr};
        NimbraVfs* vfs = NimbraVfs_Create(&desc);
        // Puts the mounted image straight into the disc slot, since mounting through
        // NimbraVfs_SetDiscRoot would open the file after it was cut. The fixture then gives up
        // its pointer so that TearDown leaves the image alone.
        vfs->disc_images[0] = image;
        image = nullptr;
        NimbraVfsFile* f = nullptr;
        ASSERT_TRUE(NimbraVfs_Open(vfs, 0, "DATA/BIG.BIN", 0, &f));
        std::vector<uint8_t> got(disc.big.size());
        // Old error text must be replaced by the reason for this failure, not reported in its
        // place.
        SDL_SetError("stale text");
        // Starts at 1 so that a count left unwritten would show; the failed read has to set it to
        // 0.
        size_t n = 1;
        EXPECT_FALSE(NimbraVfs_Read(f, got.data(), got.size(), &n));
        EXPECT_EQ(n, 0u);
        EXPECT_TRUE(NimbraVfs_HasError(f));
        // Callers tell a broken disc from the end of a file by these two flags, so an error must
        // not look like an end.
        EXPECT_FALSE(NimbraVfs_Eof(f));
        EXPECT_STREQ(SDL_GetError(), "disc image read lies outside the image");
        NimbraVfs_Close(f);
        NimbraVfs_Destroy(vfs);
    }
}

TEST_F(NimbraIsoTest, NamesLoseVersionAndEmptyExtension)
{
    VekIsoWriter w;
    w.addFile(0, "GAME.EXE;1", "x");
    w.addDir(0, "DATA.");
    // Loses two things in turn: the version ";1", and then the dot that is left with no extension
    // behind it. The result is README.
    w.addFile(0, "README.;1", "r");
    // A name in mixed case with no version comes through unchanged.
    w.addFile(0, "Mixed.Case", "m");
    image = mountBytes("n.iso", w.build());
    ASSERT_NE(image, nullptr) << SDL_GetError();
    std::vector<std::string> paths;
    for (uint32_t i = 0; i < image->entry_count; ++i) paths.push_back(image->entries[i].path);
    EXPECT_EQ(paths, (std::vector<std::string>{"", "DATA", "GAME.EXE", "Mixed.Case", "README"}));
}

struct GlobResult {
    // Folders are noted as "NAME/" and files as "NAME:size", so one string checks the name, kind
    // and size of an entry.
    std::vector<std::string> names;
};

// Returning 1 asks for the next entry; 0 would end the glob early.
int32_t Collect(void* user, const NimbraVfsGlobEntry* e)
{
    ((GlobResult*)user)->names.push_back(std::string(e->name) + (e->is_directory ? "/" : ":" + std::to_string(e->size)));
    return 1;
}

// Flag 1 limits the result to files, 2 to folders, and 4 makes the pattern ignore case. The ci
// argument is separate and affects how the folder is found. A null folder or "." means the root,
// and a null or empty pattern matches everything.
TEST_F(NimbraIsoTest, Glob)
{
    GameDisc disc;
    image = mountBytes("game.iso", disc.w.build());
    ASSERT_NE(image, nullptr);
    struct Case {
        const char* folder;
        const char* pattern;
        uint32_t flags;
        bool ci;
        // No match is still a success with an empty list. Failure is for a folder that does not
        // exist or a path that names a file.
        bool ok;
        std::vector<std::string> expect;
    } cases[] = {
        {nullptr, nullptr, 0, false, true, {"DATA/", "GAME.EXE:7", "MUSIC/"}},
        {".", "*", 1, false, true, {"GAME.EXE:7"}},
        {"/", "*", 2, false, true, {"DATA/", "MUSIC/"}},
        {"DATA", "*.DAT", 0, false, true, {"FILE.DAT:9"}},
        {"DATA", "*.dat", 0, false, true, {}},
        {"DATA", "*.dat", 4, false, true, {"FILE.DAT:9"}},
        {"data", "*", 0, false, false, {}},
        {"data", "?????.*", 1, true, true, {"EMPTY.TXT:0"}},
        {"MUSIC", "", 0, false, true, {"SUB/", "TRACK02.OGG:3"}},
        {"GAME.EXE", "*", 0, false, false, {}},
    };
    for (const auto& c : cases) {
        GlobResult r;
        EXPECT_EQ(NimbraIso9660_Glob(image, c.folder, c.pattern, c.flags, c.ci, Collect, &r), c.ok)
            << (c.folder ? c.folder : "(null)");
        EXPECT_EQ(r.names, c.expect) << (c.folder ? c.folder : "(null)") << " " << (c.pattern ? c.pattern : "");
    }
    int calls = 0;
    // A callback that returns 0 stops the glob after that entry and makes the whole call return
    // false.
    EXPECT_FALSE(NimbraIso9660_Glob(
        image, ".", "*", 0, false,
        [](void* u, const NimbraVfsGlobEntry*) -> int32_t {
            ++*(int*)u;
            return 0;
        },
        &calls));
    EXPECT_EQ(calls, 1);
    // Without a callback the glob is refused.
    EXPECT_FALSE(NimbraIso9660_Glob(image, ".", "*", 0, false, nullptr, nullptr));
}

// --- Cue sheets -----------------------------------------------------------------

TEST_F(NimbraIsoTest, CueSheetsMountTheirTrack)
{
    // INDEX 01 gives minutes, seconds and frames, with 75 frames to the second. 00:02:00 is frame
    // 150, which is 150 * 2352 = 352800 bytes into a raw image and 150 * 2048 = 307200 into a
    // plain one.
    GameDisc disc;
    std::vector<uint8_t> iso = disc.w.build();
    // The images get 150 sectors in front of the data to match the sheets, except plain.bin, which
    // starts at once and goes with INDEX 01 00:00:00.
    tmp.writeBytes("cd/game.bin", VekIso_ToMode1Raw(iso, 150));
    tmp.writeBytes("cd/game2048.img", VekIso_WithPregap(iso, 150));
    tmp.writeBytes("cd/plain.bin", VekIso_ToMode1Raw(iso, 0));
    struct Case {
        const char* name;
        const char* text;
        // Byte position in the image file at which the data track begins.
        uint64_t offset;
        uint32_t sector;
    } cases[] = {
        {"a.cue", "FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:02:00\n", 352800, 2352},
        {"quoted.cue", "FILE \"game.bin\" BINARY\nTRACK 01 \"MODE1/2352\"\nINDEX 01 00:02:00", 352800, 2352},
        {"crlf.cue", "file \"game.bin\" binary\r\n  track 1 mode1/2352 \r\n\tINDEX 01 00:02:00\r\n", 352800, 2352},
        // The data track begins at INDEX 01, whatever indexes surround it.
        {"indexes.cue",
         "REM made by hand\r\nFILE \"game.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 00 00:00:00\r\n"
         "    INDEX 01 00:02:00\r\n    INDEX 02 00:05:10\r\n",
         352800, 2352},
        {"b.ins", "FILE \"game2048.img\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:02:00\n", 150 * 2048, 2048},
        {"c.CUE", "FILE \"plain.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", 0, 2352},
    };
    // The sheet is written to the same folder as the images, because the bare name in its FILE
    // line is looked up next to the sheet. The names also show that .cue and .ins are both taken
    // as descriptors and that the case of the extension does not matter.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tmp.write(std::string("cd/") + c.name, c.text);
        NimbraIso9660* img = NimbraIso9660_Open(tmp.at(std::string("cd/") + c.name).c_str());
        ASSERT_NE(img, nullptr) << SDL_GetError();
        EXPECT_EQ(img->track_offset, c.offset);
        EXPECT_EQ(img->sector_size, c.sector);
        EXPECT_EQ(readFile(img, "DATA/FILE.DAT"), "file-data");
        EXPECT_EQ(readFile(img, "DATA/BIG.BIN"), std::string(disc.big.begin(), disc.big.end()));
        // These images are local to the loop, so TearDown does not reach them and they are
        // destroyed here.
        NimbraIso9660_Destroy(img);
    }
}

TEST_F(NimbraIsoTest, CueSheetErrors)
{
    GameDisc disc;
    tmp.writeBytes("cd/game.bin", VekIso_ToMode1Raw(disc.w.build(), 150));
    // Long enough for the failure to be about its content: the descriptor sector would lie at
    // 352800 + 16 * 2352 = 390432, inside the 400000 bytes, but holds zeros.
    tmp.writeBytes("cd/zero.bin", std::vector<uint8_t>(400000, 0));
    // Shorter than the track start of 352800, so the track begins beyond the image.
    tmp.writeBytes("cd/small.bin", std::vector<uint8_t>(1000, 0));
    // Shared by the cases whose fault lies elsewhere, so that nothing but the fault being tested
    // can cause the refusal.
    const std::string good_track = "TRACK 01 MODE1/2352\nINDEX 01 00:02:00\n";
    struct Case {
        const char* name;
        std::string text;
        // Matched as the start of the message, so that details may follow it.
        const char* error;
    } cases[] = {
        {"two.cue", "FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:02:00\nTRACK 02 AUDIO\nINDEX 01 10:00:00\n",
         "only single-track MODE1 disc descriptors are supported"},
        {"mode2.cue", "FILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:02:00\n",
         "disc descriptor track is not MODE1/2048 or MODE1/2352"},
        {"up.cue", "FILE \"../x.bin\" BINARY\n" + good_track, "disc descriptor references an unsupported image path"},
        {"dot.cue", "FILE \"..\" BINARY\n" + good_track, "disc descriptor references an unsupported image path"},
        {"empty_name.cue", "FILE \"\" BINARY\n" + good_track, "disc descriptor references an unsupported image path"},
        {"slash.cue", "FILE \"sub\\\\x.bin\" BINARY\n" + good_track, "disc descriptor references an unsupported image path"},
        {"noquote.cue", "FILE game.bin BINARY\n" + good_track, "disc descriptor has an invalid FILE statement"},
        {"longname.cue", "FILE \"" + std::string(1024, 'a') + "\" BINARY\n" + good_track,
         "disc descriptor has an invalid FILE statement"},
        {"toolong.cue", "FILE \"" + std::string(1023, 'a') + "\" BINARY\n" + good_track, "disc image path is too long"},
        {"track0.cue", "FILE \"game.bin\" BINARY\nTRACK 00 MODE1/2352\nINDEX 01 00:02:00\n",
         "disc descriptor has an invalid TRACK statement"},
        {"trackmode.cue", "FILE \"game.bin\" BINARY\nTRACK 01\nINDEX 01 00:02:00\n",
         "disc descriptor has an invalid TRACK statement"},
        {"shorttrack.cue", "FILE \"game.bin\" BINARY\nTRACK\nINDEX 01 00:02:00\n",
         "only single-track MODE1 disc descriptors are supported"},
        {"tracknum.cue", "FILE \"game.bin\" BINARY\nTRACK xx MODE1/2352\nINDEX 01 00:02:00\n",
         "disc descriptor has an invalid TRACK statement"},
        {"noindex.cue", "FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 00 00:02:00\n",
         "only single-track MODE1 disc descriptors are supported"},
        {"badindex.cue", "FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:02\n",
         "only single-track MODE1 disc descriptors are supported"},
        {"sec60.cue", "FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:60:00\n",
         "only single-track MODE1 disc descriptors are supported"},
        {"frame75.cue", "FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:01:75\n",
         "only single-track MODE1 disc descriptors are supported"},
        {"twofiles.cue", "FILE \"game.bin\" BINARY\nFILE \"game.bin\" BINARY\n" + good_track,
         "only single-track MODE1 disc descriptors are supported"},
        {"nofile.cue", good_track, "only single-track MODE1 disc descriptors are supported"},
        {"empty.cue", "", "disc descriptor has an invalid size"},
        {"huge.cue", std::string(65537, ' '), "disc descriptor has an invalid size"},
        {"beyond.cue", "FILE \"small.bin\" BINARY\n" + good_track, "disc data track begins beyond the image"},
        {"nopvd.cue", "FILE \"zero.bin\" BINARY\n" + good_track,
         "disc data track does not contain an ISO9660 primary volume descriptor"},
        {"wrongoffset.cue", "FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:01:00\n",
         "disc data track does not contain an ISO9660 primary volume descriptor"},
        {"missing.cue", "FILE \"absent.bin\" BINARY\n" + good_track, "could not open disc image"},
    };
    // Some cases sit right at a limit. A quoted name of 1024 bytes breaks the FILE statement,
    // while 1023 is still read and fails later on the length of the path. Seconds must stay below
    // 60 and frames below 75. INDEX 01 00:01:00 lands at 75 * 2352 = 176400, in the middle of the
    // 150 sectors before the data, where there is no descriptor.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tmp.write(std::string("cd/") + c.name, c.text);
        EXPECT_EQ(NimbraIso9660_Open(tmp.at(std::string("cd/") + c.name).c_str()), nullptr);
        EXPECT_EQ(std::string(SDL_GetError()).rfind(c.error, 0), 0u) << SDL_GetError();
    }
    // Just under the size limit is fine as far as the size goes.
    std::string padded = "FILE \"game.bin\" BINARY\n" + good_track;
    // Newlines bring the sheet to 65536 bytes exactly, one fewer than the refused huge.cue. It
    // must mount, so blank lines have to be skipped.
    padded += std::string(65536 - padded.size(), '\n');
    tmp.write("cd/max.cue", padded);
    NimbraIso9660* img = NimbraIso9660_Open(tmp.at("cd/max.cue").c_str());
    EXPECT_NE(img, nullptr) << SDL_GetError();
    NimbraIso9660_Destroy(img);
}

// --- Mount refusals ----------------------------------------------------------------

struct MountCase {
    const char* label;
    // A function and not a finished image, so that each image is built when its turn comes and
    // afresh for the plain and the raw round.
    std::function<std::vector<uint8_t>()> build;
    // Has to match the whole message, unlike the cue sheet cases.
    const char* error;
};

TEST_F(NimbraIsoTest, MountErrors)
{
    // For faults the writer can produce itself. It makes a folder with one file, and the callback
    // changes or adds nodes before the build. The callback is captured by value because the
    // returned function outlives this call.
    auto planted = [](std::function<void(VekIsoWriter&, int, int)> plant) {
        return [plant]() {
            VekIsoWriter w;
            int dir = w.addDir(0, "DIR");
            int file = w.addFile(dir, "FILE.TXT;1", "content");
            plant(w, dir, file);
            return w.build();
        };
    };
    // For faults planted as bytes in a finished image. The callback runs after the build, when the
    // writer can tell where a directory or a record ended up.
    auto patched = [](std::function<void(VekIsoWriter&, std::vector<uint8_t>&, int)> patch) {
        return [patch]() {
            VekIsoWriter w;
            w.addFile(0, "A.TXT;1", "a");
            int file = w.addFile(0, "B.TXT;1", "b");
            // Enough records to nearly fill the root's first sector.
            char name[16];
            // By the usual record layout, 33 bytes and the name, the sector holds 68 bytes for the
            // two self entries, 80 for A and B and 45 * 42 = 1890 for these files: 2038 of 2048.
            // The filling is needed because a record length is one byte, so a record can claim to
            // cross the sector end only from close to it.
            for (int i = 0; i < 45; ++i) {
                snprintf(name, sizeof(name), "F%02d.TXT;1", i);
                w.addFile(0, name, "");
            }
            std::vector<uint8_t> img = w.build();
            patch(w, img, file);
            return img;
        };
    };
    // Nests folders one inside the other and puts a file at the bottom. 33 levels test the depth
    // limit, while five names of 220 bytes make a path of over 1100 bytes and test its length
    // without being deep.
    auto chain = [](int depth, size_t name_len) {
        return [depth, name_len]() {
            VekIsoWriter w;
            int parent = 0;
            for (int i = 0; i < depth; ++i) parent = w.addDir(parent, std::string(name_len, (char)('A' + i % 26)));
            w.addFile(parent, "LEAF.TXT", "leaf");
            return w.build();
        };
    };
    // The 32774-byte case reaches just 6 bytes into the descriptor sector, which starts at 16 *
    // 2048 = 32768. Among the patched records, byte 0 is the record's length, byte 1 the length of
    // its extended attributes and byte 32 the length of its name. A name length of 20 needs 33 +
    // 20 = 53 bytes, more than the record of B.TXT;1 has.
    std::vector<MountCase> cases = {
        {"zero size", [] { return std::vector<uint8_t>(); }, "disc image has an invalid size"},
        {"not iso", [] { return std::vector<uint8_t>(100000, 0x41); }, "disc image is not a supported ISO9660 MODE1 image"},
        {"small", [] { return std::vector<uint8_t>(32774, 0); }, "disc image is not a supported ISO9660 MODE1 image"},
        {"terminator first",
         [] {
             VekIsoWriter w;
             w.terminator_first = true;
             return w.build();
         },
         "disc image is not a supported ISO9660 MODE1 image"},
        {"block size",
         [] {
             VekIsoWriter w;
             w.block_size = 4096;
             return w.build();
         },
         "disc image has an unsupported ISO9660 primary volume descriptor"},
        {"volume endian",
         [] {
             VekIsoWriter w;
             // ISO9660 stores its numbers in both byte orders. Where the two copies disagree
             // neither can be believed, so the volume is refused.
             w.volume_endian_mismatch = true;
             return w.build();
         },
         "disc image has an unsupported ISO9660 primary volume descriptor"},
        {"volume too big",
         [] {
             VekIsoWriter w;
             // 1000 blocks of 2048 bytes would be 2048000 bytes, far more than this nearly empty
             // image holds.
             w.volume_size_override = 1000;
             return w.build();
         },
         "ISO9660 volume extends beyond the disc image"},
        {"volume zero",
         [] {
             VekIsoWriter w;
             w.volume_size_override = 0;
             return w.build();
         },
         "ISO9660 volume extends beyond the disc image"},
        {"root endian", planted([](VekIsoWriter& w, int, int) { w.node(0).bad_endian = true; }),
         "ISO9660 root directory record is invalid"},
        {"ambiguous",
         [] {
             VekIsoWriter w;
             // Once the version is gone the two names differ only in case, so a lookup that
             // ignores case could not tell which file is meant. The mount refuses the image for
             // that.
             w.addFile(0, "readme.txt", "a");
             w.addFile(0, "README.TXT;1", "b");
             return w.build();
         },
         "ISO9660 image contains ambiguous case-insensitive paths"},
        {"too many",
         [] {
             VekIsoWriter w;
             char name[32];
             // 9000 files and the root exceed the limit of 8192 entries, which a later test fills
             // exactly.
             for (int i = 0; i < 9000; ++i) {
                 snprintf(name, sizeof(name), "F%04d.DAT;1", i);
                 w.addFile(0, name, "");
             }
             return w.build();
         },
         "ISO9660 image contains too many entries"},
        {"cycle", planted([](VekIsoWriter& w, int dir, int) { w.node(w.addDir(dir, "LOOP")).alias_of = 0; }),
         "ISO9660 directory cycle or alias detected"},
        {"alias", planted([](VekIsoWriter& w, int dir, int) { w.node(w.addDir(0, "OTHER")).alias_of = dir; }),
         "ISO9660 directory cycle or alias detected"},
        {"multi-extent", planted([](VekIsoWriter& w, int, int file) { w.node(file).extra_flags = 0x80; }),
         "ISO9660 image uses unsupported multi-extent or interleaved files"},
        {"interleaved", planted([](VekIsoWriter& w, int, int file) { w.node(file).unit_size = 1; }),
         "ISO9660 image uses unsupported multi-extent or interleaved files"},
        {"gap", planted([](VekIsoWriter& w, int, int file) { w.node(file).gap = 2; }),
         "ISO9660 image uses unsupported multi-extent or interleaved files"},
        {"entry endian", planted([](VekIsoWriter& w, int, int file) { w.node(file).bad_endian = true; }),
         "ISO9660 image contains invalid entry metadata"},
        {"version only", planted([](VekIsoWriter& w, int, int file) { w.node(file).name = ";1"; }),
         "ISO9660 image contains invalid entry metadata"},
        {"control byte", planted([](VekIsoWriter& w, int, int file) { w.node(file).name = "A\x07.TXT"; }),
         "ISO9660 image contains invalid entry metadata"},
        {"delete byte", planted([](VekIsoWriter& w, int, int file) { w.node(file).name = "A\x7f"; }),
         "ISO9660 image contains invalid entry metadata"},
        {"dot name", planted([](VekIsoWriter& w, int, int file) { w.node(file).name = ".."; }),
         "ISO9660 image contains invalid entry metadata"},
        {"dot-dot name", planted([](VekIsoWriter& w, int, int file) { w.node(file).name = "...;1"; }),
         "ISO9660 image contains invalid entry metadata"},
        {"slash", planted([](VekIsoWriter& w, int, int file) { w.node(file).name = "A/B"; }),
         "ISO9660 image contains invalid entry metadata"},
        {"backslash", planted([](VekIsoWriter& w, int, int file) { w.node(file).name = "A\\B"; }),
         "ISO9660 image contains invalid entry metadata"},
        {"outside volume", planted([](VekIsoWriter& w, int, int file) { w.node(file).extent_override = 5000; }),
         "ISO9660 image contains invalid entry metadata"},
        {"size outside volume", planted([](VekIsoWriter& w, int, int file) { w.node(file).size_override = 1 << 30; }),
         "ISO9660 image contains invalid entry metadata"},
        {"empty dir", planted([](VekIsoWriter& w, int dir, int) { w.node(dir).size_override = 0; }),
         "ISO9660 directory has an invalid size or location"},
        {"deep", chain(33, 4), "ISO9660 directory tree is too deep"},
        {"long path", chain(5, 220), "ISO9660 entry path is too long"},
        {"record crosses sector",
         patched([](VekIsoWriter& w, std::vector<uint8_t>& img, int) {
             // A record claiming to run past the end of its sector.
             size_t base = (size_t)w.extentOf(0) * 2048, off = 0;
             while (img[base + off] != 0) off += img[base + off];
             // Walking by the length bytes stops at the first zero, just after the last record.
             // The length written there is 10 more than the sector has left: with 2038 bytes used
             // it is 2048 - 2038 + 10 = 20.
             img[base + off] = (uint8_t)(2048 - off + 10);
         }),
         "ISO9660 directory contains an invalid record"},
        {"record truncated",
         patched([](VekIsoWriter& w, std::vector<uint8_t>& img, int file) { img[w.recordOffset(file) + 32] = 20; }),
         "ISO9660 directory contains a truncated record"},
        {"record too short",
         patched([](VekIsoWriter& w, std::vector<uint8_t>& img, int file) { img[w.recordOffset(file)] = 30; }),
         "ISO9660 directory contains a truncated record"},
        {"zero name",
         patched([](VekIsoWriter& w, std::vector<uint8_t>& img, int file) { img[w.recordOffset(file) + 32] = 0; }),
         "ISO9660 image contains invalid entry metadata"},
        {"extended attributes",
         patched([](VekIsoWriter& w, std::vector<uint8_t>& img, int file) { img[w.recordOffset(file) + 1] = 1; }),
         "ISO9660 image contains invalid entry metadata"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (bool raw : {false, true}) {
            std::vector<uint8_t> img = c.build();
            // The zero-byte and 32774-byte cases stay below this mark and are mounted as they are
            // in both rounds, since they have too little content to convert.
            if (raw && img.size() > 40000) img = VekIso_ToMode1Raw(img, 0);
            SDL_SetError("stale text");
            NimbraIso9660* got = mountBytes("bad.img", img);
            EXPECT_EQ(got, nullptr) << raw;
            // Frees the image if a mount succeeds against expectation; in the expected case the
            // pointer is null and this does nothing.
            NimbraIso9660_Destroy(got);
            EXPECT_STREQ(SDL_GetError(), c.error) << raw;
        }
    }
    SDL_SetError("stale text");
    EXPECT_EQ(NimbraIso9660_Open(""), nullptr);
    EXPECT_STREQ(SDL_GetError(), "disc image path is empty");
    EXPECT_EQ(NimbraIso9660_Open(nullptr), nullptr);
    // Over-long paths are refused for their length, before the question whether the file exists.
    EXPECT_EQ(NimbraIso9660_Open(std::string(1024, 'a').c_str()), nullptr);
    EXPECT_STREQ(SDL_GetError(), "disc image path is too long");
    EXPECT_EQ(NimbraIso9660_Open(tmp.at("absent.iso").c_str()), nullptr);
    // Only the start is compared, because more detail may follow this message.
    EXPECT_EQ(std::string(SDL_GetError()).rfind("could not open disc image", 0), 0u);
}

TEST_F(NimbraIsoTest, LimitsThatStillMount)
{
    // 32 nested folders, 8191 entries besides the root.
    VekIsoWriter deep;
    int parent = 0;
    // One level fewer than the 33 that are refused. All the folders can have the same name, as
    // each lies in a different parent.
    for (int i = 0; i < 32; ++i) parent = deep.addDir(parent, "D");
    deep.addFile(parent, "LEAF.TXT;1", "leaf");
    image = mountBytes("deep.iso", deep.build());
    ASSERT_NE(image, nullptr) << SDL_GetError();
    std::string leaf;
    // The path is given in lower case and looked up without regard to case, so the match has to
    // work on every one of the 32 levels.
    for (int i = 0; i < 32; ++i) leaf += "d/";
    EXPECT_EQ(readFile(image, (leaf + "leaf.txt").c_str(), true), "leaf");
    // Frees the first image before the fixture's pointer is given the second one; TearDown
    // destroys just the last.
    NimbraIso9660_Destroy(image);

    VekIsoWriter many;
    char name[32];
    for (int i = 0; i < 8191; ++i) {
        snprintf(name, sizeof(name), "F%04d.DAT;1", i);
        // Content goes to the last file alone, so reading it back proves that the far end of the
        // table is right. The root folder runs over many sectors here, as about 46 records of 44
        // bytes fit into one.
        many.addFile(0, name, i == 8190 ? "last" : "");
    }
    image = mountBytes("many.iso", many.build());
    ASSERT_NE(image, nullptr) << SDL_GetError();
    // 8191 files and the root make 8192 entries, the most a mount accepts.
    EXPECT_EQ(image->entry_count, 8192u);
    EXPECT_EQ(readFile(image, "F8190.DAT"), "last");
}

// --- Special files ------------------------------------------------------------------

TEST_F(NimbraIsoTest, OnlyRegularFilesAreMounted)
{
    // A FIFO would block the mount for ever: it is refused at once (the alarm ends
    // the program should an open block).
    GameDisc disc;
    tmp.writeBytes("cd/game.iso", disc.w.build());
    ASSERT_EQ(mkfifo(tmp.at("cd/pipe.iso").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(tmp.at("cd/pipe.cue").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(tmp.at("cd/pipe.bin").c_str(), 0600), 0);
    // The sheet is an ordinary file, but the image it names is a FIFO. The check has to be made on
    // the image too, not just on the path the caller gave.
    tmp.write("cd/target.cue", "FILE \"pipe.bin\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n");
    // A folder whose name ends like a disc image, used directly and through a cue sheet.
    tmp.mkdirs("cd/folder.iso");
    tmp.write("cd/folder.cue", "FILE \"folder.iso\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n");
    struct Case {
        const char* path;
        std::string error;
    } cases[] = {
        {"cd/pipe.iso", "disc image '" + tmp.at("cd/pipe.iso") + "' is not a regular file"},
        {"cd/pipe.cue", "disc descriptor '" + tmp.at("cd/pipe.cue") + "' is not a regular file"},
        {"cd/target.cue", "disc image '" + tmp.at("cd/pipe.bin") + "' is not a regular file"},
        {"cd/folder.iso", "disc image '" + tmp.at("cd/folder.iso") + "' is not a regular file"},
        {"cd/folder.cue", "disc image '" + tmp.at("cd/folder.iso") + "' is not a regular file"},
    };
    alarm(60);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(NimbraIso9660_Open(tmp.at(c.path).c_str()), nullptr);
        // The message names the path that was at fault. For a cue sheet with a bad target that is
        // the image, not the sheet.
        EXPECT_EQ(SDL_GetError(), c.error);
    }
    std::string folder = tmp.at("cd");
    NimbraVfsDesc desc = {nullptr, nullptr, folder.c_str(), folder.c_str(), folder.c_str(), nullptr};
    NimbraVfs* vfs = NimbraVfs_Create(&desc);
    ASSERT_NE(vfs, nullptr);
    // A refused disc root must leave the old one in force: the path stays the folder and no image
    // is stored.
    EXPECT_FALSE(NimbraVfs_SetDiscRoot(vfs, 0, tmp.at("cd/target.cue").c_str()));
    EXPECT_STREQ(NimbraVfs_RootPath(vfs, 0), folder.c_str());
    EXPECT_EQ(vfs->disc_images[0], nullptr);
    NimbraVfs_Destroy(vfs);

    // Every file opened later opens the image again: an image that has become a FIFO
    // since the mount is refused then too.
    image = NimbraIso9660_Open(tmp.at("cd/game.iso").c_str());
    ASSERT_NE(image, nullptr) << SDL_GetError();
    EXPECT_EQ(readFile(image, "GAME.EXE"), "MZ-game");
    // Swaps the file under the mounted image. The mount itself still has its table, so the refusal
    // comes from opening the image again for GAME.EXE.
    ASSERT_EQ(unlink(tmp.at("cd/game.iso").c_str()), 0);
    ASSERT_EQ(mkfifo(tmp.at("cd/game.iso").c_str(), 0600), 0);
    EXPECT_EQ(NimbraIso9660_OpenFile(image, "GAME.EXE", false), nullptr);
    EXPECT_EQ(SDL_GetError(), "disc image '" + tmp.at("cd/game.iso") + "' is not a regular file");
    // Cancels the alarm, which would otherwise end the program during some later test.
    alarm(0);
}

// --- Disc roots of the file system ----------------------------------------------------

TEST_F(NimbraIsoTest, DiscRootsOfTheFileSystem)
{
    GameDisc disc;
    tmp.writeBytes("game.iso", disc.w.build());
    // The same text exists as a lower-case file in a folder and as README.TXT on a disc. The
    // folder copy is used at the end, after the disc is gone.
    tmp.write("lines/readme.txt", "one\r\ntwo\n");
    VekIsoWriter lines;
    lines.addFile(0, "README.TXT;1", "one\r\ntwo\n");
    tmp.writeBytes("lines.bin", VekIso_ToMode1Raw(lines.build(), 0));
    tmp.mkdirs("folder");
    std::string folder = tmp.at("folder");
    NimbraVfsDesc desc = {nullptr, nullptr, folder.c_str(), folder.c_str(), folder.c_str(), nullptr};
    NimbraVfs* vfs = NimbraVfs_Create(&desc);
    ASSERT_NE(vfs, nullptr);
    // Root 1 cannot be a disc, even with a good image. Roots 0 and 3 can.
    EXPECT_FALSE(NimbraVfs_SetDiscRoot(vfs, 1, tmp.at("game.iso").c_str()));
    EXPECT_FALSE(NimbraVfs_SetDiscRoot(vfs, 0, tmp.at("absent.iso").c_str()));
    EXPECT_STREQ(NimbraVfs_RootPath(vfs, 0), tmp.at("folder").c_str());  // unchanged
    EXPECT_EQ(vfs->disc_images[0], nullptr);
    ASSERT_TRUE(NimbraVfs_SetDiscRoot(vfs, 0, tmp.at("game.iso").c_str())) << SDL_GetError();
    EXPECT_STREQ(NimbraVfs_RootPath(vfs, 0), tmp.at("game.iso").c_str());
    // Turns on lookups that ignore case for root 0. The lower-case names below depend on it, as
    // the disc holds them in upper case.
    ASSERT_TRUE(NimbraVfs_SetRootOptions(vfs, 0, 1));

    void* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(NimbraVfs_ReadAll(vfs, 0, "music/track02.ogg", 0, &data, &size)) << SDL_GetError();
    EXPECT_EQ(std::string((char*)data, size), "ogg");
    // The buffer belongs to the caller and is released with free.
    free(data);
    // Reading a whole file that is empty counts as a failure, so no buffer is released after it.
    EXPECT_FALSE(NimbraVfs_ReadAll(vfs, 0, "data/empty.txt", 0, &data, &size));
    NimbraVfsStat st;
    EXPECT_TRUE(NimbraVfs_Stat(vfs, 0, "Data", &st));
    EXPECT_EQ(st.is_directory, 1);
    EXPECT_TRUE(NimbraVfs_Exists(vfs, 0, "game.exe"));
    GlobResult r;
    // Flag 1 asks for files only, which leaves out the folder SUB. The name comes back as it is
    // spelled on the disc.
    EXPECT_TRUE(NimbraVfs_Glob(vfs, 0, "music", nullptr, 1, Collect, &r));
    EXPECT_EQ(r.names, (std::vector<std::string>{"TRACK02.OGG:3"}));

    NimbraVfsFile* f = nullptr;
    // Whatever would change a disc root must fail: opening to write or append, atomic writes, new
    // folders, removing and renaming.
    EXPECT_FALSE(NimbraVfs_Open(vfs, 0, "GAME.EXE", NIMBRA_VFS_WRITE, &f));
    EXPECT_FALSE(NimbraVfs_Open(vfs, 0, "NEW.TXT", NIMBRA_VFS_APPEND, &f));
    EXPECT_FALSE(NimbraVfs_WriteAllAtomic(vfs, 0, "NEW.TXT", "x", 1));
    EXPECT_FALSE(NimbraVfs_CreateDirectory(vfs, 0, "NEWDIR"));
    EXPECT_NE(std::string(SDL_GetError()).find("disc image"), std::string::npos);
    EXPECT_FALSE(NimbraVfs_Remove(vfs, 0, "GAME.EXE"));
    EXPECT_FALSE(NimbraVfs_Rename(vfs, 0, "GAME.EXE", "X.EXE"));

    // Root 3 may be a disc too; lines read through the disc stream.
    ASSERT_TRUE(NimbraVfs_SetDiscRoot(vfs, 3, tmp.at("lines.bin").c_str())) << SDL_GetError();
    ASSERT_TRUE(NimbraVfs_Open(vfs, 3, "README.TXT", 0, &f));
    char line[16];
    // The carriage return before the newline is dropped, so both line endings give a line that
    // ends in a single newline.
    EXPECT_TRUE(NimbraVfs_ReadLine(f, line, sizeof(line)));
    EXPECT_STREQ(line, "one\n");
    EXPECT_TRUE(NimbraVfs_ReadLine(f, line, sizeof(line)));
    EXPECT_STREQ(line, "two\n");
    // After the last line a further read returns false with the end-of-file flag set and no error,
    // as for an ordinary file.
    EXPECT_FALSE(NimbraVfs_ReadLine(f, line, sizeof(line)));
    EXPECT_TRUE(NimbraVfs_Eof(f));
    EXPECT_FALSE(NimbraVfs_HasError(f));
    // The size counts the stored bytes with the carriage return, 5 + 4 = 9, not the shorter text
    // that ReadLine gives.
    EXPECT_EQ(NimbraVfs_GetSize(f), 9);
    EXPECT_TRUE(NimbraVfs_Close(f));

    // Back to a folder: the image is unmounted.
    ASSERT_TRUE(NimbraVfs_SetRoot(vfs, 0, tmp.at("lines").c_str()));
    EXPECT_EQ(vfs->disc_images[0], nullptr);
    // The folder holds readme.txt, so finding it in upper case shows that the option set on root 0
    // survives the change from disc to folder.
    EXPECT_TRUE(NimbraVfs_Exists(vfs, 0, "README.TXT"));  // still case-insensitive
    NimbraVfs_Destroy(vfs);
}

}  // namespace
