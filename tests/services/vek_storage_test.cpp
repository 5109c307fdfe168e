/*
 * Runs the storage service against real files in a temporary folder. The fixture makes one file
 * system for the program's own data and one for each installation, and init passes them to
 * VekStorage_Init with an edition for the front end and one for the flight. Tests then open paths
 * by class number: class 0 follows the front-end edition, class 1 the flight edition, class 2
 * reads vek98, and classes 3 and 4 are the folders user and user2. The service keeps this setup
 * between calls, so a test that needs another one calls init again.
 */
#include "services/vek_storage.h"
#include "app/support/installation_tree.h"

#include "app/vek_runtime.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"
#include "support/user_file_names.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// An installation is a file system whose root 0 is the installation folder.
std::string read_all(NimbraVfsFile* file)
{
    // Reads from the current position to the end. The int matters: a byte 0xFF comes back as 255
    // and the end as -1, which a char could not keep apart.
    std::string text;
    for (int c; (c = VekStorage_Getc(file)) >= 0;) text.push_back((char)c);
    return text;
}

class VekStorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = VekVfs_CreateRoots(tmp);
        vek95 = VekTestInstall_Vfs(tmp, "vek95");
        vek98 = VekTestInstall_Vfs(tmp, "vek98");
        // A failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(app && vek95 && vek98);
        // The same path holds a different text in each installation, so the text read back tells
        // which one served the open.
        tmp.write("vek95/MISSION/TRAIN1.VEK", "ninety-five");
        tmp.write("vek98/MISSION/TRAIN1.VEK", "ninety-eight");
        tmp.write("vek95/VOICE/HELLO.VOC", "voice95");
        tmp.write("vek98/IVFILES/README", "iv");
        init(0, 0);
    }
    void TearDown() override
    {
        // Storage was given these file systems in init, so it is shut down before they are
        // destroyed.
        VekStorage_Shutdown();
        NimbraVfs_Destroy(app);
        NimbraVfs_Destroy(vek95);
        NimbraVfs_Destroy(vek98);
    }
    // May be called again without a shutdown in between. A false flag only hides an installation
    // from storage; its file system stays alive until TearDown.
    void init(int32_t frontend, int32_t flight, bool with95 = true, bool with98 = true)
    {
        // The config ends with this call, so storage has to take what it needs from it during
        // VekStorage_Init.
        VekRuntimeConfig config{};
        config.app_vfs = app;
        config.vek95_vfs = with95 ? vek95 : nullptr;
        config.vek98_vfs = with98 ? vek98 : nullptr;
        config.frontend_edition = frontend;
        config.flight_edition = flight;
        VekStorage_Init(&config);
    }
    std::string read_class(int32_t storage_class, const char* path)
    {
        NimbraVfsFile* file = VekStorage_Open(storage_class, path, "rb");
        if (!file) return "<none>";
        std::string text = read_all(file);
        EXPECT_EQ(VekStorage_Close(file), 0);
        return text;
    }

    VekTempDir tmp;
    NimbraVfs* app = nullptr;
    NimbraVfs* vek95 = nullptr;
    NimbraVfs* vek98 = nullptr;
};

// The file exists for all three classes (vek95 for 0 and 1, vek98 for 2), so a null result can
// only come from the mode.
TEST_F(VekStorageTest, InstallationClassesRefuseWritableModes)
{
    struct Case {
        const char* mode;
        bool accepted;
    };
    const Case cases[] = {
        {"rb", true},  {"r", true},   {"rt", true},   {"r+", false}, {"rb+", false},
        {"wb", false}, {"ab", false}, {"w+b", false}, {"", false},   {"+r", false},
    };
    for (int32_t storage_class : {0, 1, 2}) {
        for (const Case& c : cases) {
            // A new capture for each case keeps the lines of earlier refusals out of the count.
            VekTestLogCapture capture;
            NimbraVfsFile* file = VekStorage_Open(storage_class, "MISSION/TRAIN1.VEK", c.mode);
            EXPECT_EQ(file != nullptr, c.accepted) << storage_class << " " << c.mode;
            // After a refusal this closes a null file. The log is read afterwards and must hold
            // exactly one line, so closing null must not log.
            VekStorage_Close(file);
            std::string line = std::string("vek.files: refusing writable asset open: MISSION/TRAIN1.VEK (") + c.mode + ")";
            auto lines = capture.lines();
            if (c.accepted) {
                EXPECT_TRUE(lines.empty()) << c.mode;
            } else {
                // Fatal, because lines[0] is read next.
                ASSERT_EQ(lines.size(), 1u) << c.mode;
                EXPECT_EQ(lines[0].text, line);
                EXPECT_EQ(lines[0].priority, SDL_LOG_PRIORITY_ERROR);
            }
        }
    }
    // A "wb" or "w+b" that got through would have emptied this file.
    EXPECT_EQ(tmp.read("vek95/MISSION/TRAIN1.VEK"), "ninety-five");
}

// Each mode shows in what "XY" does to "abcdef": the w modes leave "XY", the a modes add to the
// end, and the r+ modes write over the first two bytes and keep "cdef".
TEST_F(VekStorageTest, UserClassesMapTheModeToTheFileSystem)
{
    struct Case {
        const char* mode;
        const char* after;  // the file after writing "XY" (when writable) and closing
        bool writable;
    };
    const Case cases[] = {
        {"rb", "abcdef", false},   {"r", "abcdef", false},     {"wb", "XY", true},        {"w", "XY", true},
        {"ab", "abcdefXY", true},  {"a+", "abcdefXY", true},   {"r+b", "XYcdef", true},   {"rb+", "XYcdef", true},
        {"r+", "XYcdef", true},    {"w+b", "XY", true},        {"wb+", "XY", true},
    };
    for (int32_t storage_class : {3, 4}) {
        const char* folder = storage_class == 3 ? "user" : "user2";
        for (const Case& c : cases) {
            // Written anew for each case, since the case before may have changed it.
            tmp.write(std::string(folder) + "/pilot.qrd", "abcdef");
            NimbraVfsFile* file = VekStorage_Open(storage_class, "pilot.qrd", c.mode);
            ASSERT_NE(file, nullptr) << c.mode;
            // Two items of one byte each: the result is 2 when the mode allows writing, and 0 on a
            // file opened for reading.
            EXPECT_EQ(VekStorage_Write("XY", 1, 2, file), c.writable ? 2u : 0u) << c.mode;
            EXPECT_EQ(VekStorage_Close(file), 0);
            // Read back after the close, when everything written must have reached the file.
            EXPECT_EQ(tmp.read(std::string(folder) + "/pilot.qrd"), c.after) << storage_class << " " << c.mode;
        }
    }
}

TEST_F(VekStorageTest, UpdateModesReadBackWhatTheyWrote)
{
    NimbraVfsFile* file = VekStorage_Open(3, "score.hgh", "w+b");
    ASSERT_NE(file, nullptr);
    // Only the low byte is written: 0x1FF becomes 0xFF, and the result is 255, not the -1 of a
    // failure.
    EXPECT_EQ(VekStorage_Putc(0x1FF, file), 0xFF);
    EXPECT_EQ(VekStorage_Putc('A', file), 'A');
    EXPECT_EQ(VekStorage_Tell(file), 2);
    // The position is 2 after the two writes. Without going back to the start, the reads below
    // would begin at the end.
    EXPECT_EQ(VekStorage_Seek(file, 0, 0), 0);
    EXPECT_EQ(VekStorage_Getc(file), 0xFF);
    EXPECT_EQ(VekStorage_Getc(file), 'A');
    // The end of the file is -1, distinct from the 0xFF byte read above.
    EXPECT_EQ(VekStorage_Getc(file), -1);
    EXPECT_EQ(VekStorage_FileLength(file), 2);
    EXPECT_EQ(VekStorage_Close(file), 0);
}

// Class 1 is looked up again at each open, so a new selection applies to the next open without
// another init.
TEST_F(VekStorageTest, FlightClassFollowsTheSelectedFlightEdition)
{
    EXPECT_EQ(read_class(1, "MISSION/TRAIN1.VEK"), "ninety-five");
    EXPECT_TRUE(VekStorage_SelectFlightVersion(1));
    EXPECT_EQ(read_class(1, "mission/train1.vek"), "<none>");  // installations are case-sensitive here
    EXPECT_EQ(read_class(1, "MISSION/TRAIN1.VEK"), "ninety-eight");
    EXPECT_TRUE(VekStorage_SelectFlightVersion(0));
    EXPECT_EQ(read_class(1, "MISSION/TRAIN1.VEK"), "ninety-five");
    // An unknown edition is refused and the selection before it stays, as the read below shows.
    EXPECT_FALSE(VekStorage_SelectFlightVersion(2));
    EXPECT_FALSE(VekStorage_SelectFlightVersion(-1));
    EXPECT_EQ(read_class(1, "MISSION/TRAIN1.VEK"), "ninety-five");

    // Without vek98, edition 1 cannot be selected, and class 1 goes on reading vek95.
    init(0, 0, true, false);
    EXPECT_FALSE(VekStorage_SelectFlightVersion(1));
    EXPECT_EQ(read_class(1, "MISSION/TRAIN1.VEK"), "ninety-five");
}

TEST_F(VekStorageTest, ClassesResolveByEdition)
{
    struct Case {
        int32_t frontend, flight;
        bool with95, with98;
        const char* class0;
        const char* class1;
        const char* class2;
    };
    // Edition 0 picks vek95 and edition 1 picks vek98, for class 0 and class 1 separately. Class 2
    // needs vek98 whatever the editions are. There is no fallback: with both editions 1 and only
    // vek95 present, all three classes find nothing. In the last row the editions are out of
    // range, which closes classes 0 and 1 but leaves class 2 working.
    const Case cases[] = {
        {0, 0, true, true, "ninety-five", "ninety-five", "ninety-eight"},
        {1, 0, true, true, "ninety-eight", "ninety-five", "ninety-eight"},
        {0, 1, true, true, "ninety-five", "ninety-eight", "ninety-eight"},
        {1, 1, false, true, "ninety-eight", "ninety-eight", "ninety-eight"},
        {0, 0, true, false, "ninety-five", "ninety-five", "<none>"},
        {1, 1, true, false, "<none>", "<none>", "<none>"},
        {2, -1, true, true, "<none>", "<none>", "ninety-eight"},
    };
    for (const Case& c : cases) {
        init(c.frontend, c.flight, c.with95, c.with98);
        EXPECT_EQ(read_class(0, "MISSION/TRAIN1.VEK"), c.class0) << c.frontend << c.flight;
        EXPECT_EQ(read_class(1, "MISSION/TRAIN1.VEK"), c.class1) << c.frontend << c.flight;
        EXPECT_EQ(read_class(2, "MISSION/TRAIN1.VEK"), c.class2) << c.frontend << c.flight;
        EXPECT_EQ(VekStorage_HasInstallation(0), c.with95);
        EXPECT_EQ(VekStorage_HasInstallation(1), c.with98);
    }
    // The last row had both installations, so these are false because of the number asked for.
    EXPECT_FALSE(VekStorage_HasInstallation(2));
    EXPECT_FALSE(VekStorage_HasInstallation(-1));
    EXPECT_EQ(VekStorage_Open(5, "MISSION/TRAIN1.VEK", "rb"), nullptr);
    EXPECT_EQ(VekStorage_Open(-1, "MISSION/TRAIN1.VEK", "rb"), nullptr);
    // A null config leaves storage with no file system at all, so the user classes fail as well.
    VekStorage_Init(nullptr);
    EXPECT_EQ(read_class(0, "MISSION/TRAIN1.VEK"), "<none>");
    EXPECT_EQ(VekStorage_Open(3, "x", "wb"), nullptr);
    EXPECT_FALSE(VekStorage_HasInstallation(0));
}

TEST_F(VekStorageTest, Vek95VoicesComeFromTheVek95InstallationWhateverTheEditions)
{
    // With both editions at 1, classes 0 and 1 read vek98, where SetUp writes no voice file. Only
    // a direct way to vek95 can find it.
    init(1, 1);
    NimbraVfsFile* file = VekStorage_OpenVek95Voice("VOICE/HELLO.VOC");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(read_all(file), "voice95");
    // The voice file is open for reading only.
    EXPECT_EQ(VekStorage_Write("x", 1, 1, file), 0u);
    VekStorage_Close(file);
    init(1, 1, false, true);
    // Without vek95 the result is null, even though vek98 is there.
    EXPECT_EQ(VekStorage_OpenVek95Voice("VOICE/HELLO.VOC"), nullptr);
}

TEST_F(VekStorageTest, ReadAndWriteCountWholeItems)
{
    tmp.write("user/ten.bin", "0123456789");
    NimbraVfsFile* file = VekStorage_Open(3, "ten.bin", "rb");
    ASSERT_NE(file, nullptr);
    char buffer[16] = {};
    EXPECT_EQ(VekStorage_Read(buffer, 4, 3, file), 2u);  // 10 bytes: two whole items of 4
    // The result counts whole items, but the two bytes of the unfinished third item, "89", are in
    // the buffer too.
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    // A size or count of zero and a null file each give 0 items.
    EXPECT_EQ(VekStorage_Read(buffer, 0, 3, file), 0u);
    EXPECT_EQ(VekStorage_Read(buffer, 4, 0, file), 0u);
    EXPECT_EQ(VekStorage_Read(buffer, 4, 1, nullptr), 0u);
    // The product is one more than SIZE_MAX and would wrap to 0. The call must refuse it, as the
    // buffer has only 16 bytes.
    EXPECT_EQ(VekStorage_Read(buffer, SIZE_MAX / 2 + 1, 2, file), 0u);  // size * count overflows
    EXPECT_EQ(VekStorage_FileLength(file), 10);
    // Origin 2 counts from the end: 10 - 3 = 7, and the byte at 7 is '7'.
    EXPECT_EQ(VekStorage_Seek(file, -3, 2), 0);
    EXPECT_EQ(VekStorage_Tell(file), 7);
    EXPECT_EQ(VekStorage_Getc(file), '7');
    // An origin that is not known fails.
    EXPECT_EQ(VekStorage_Seek(file, 0, 9), -1);
    EXPECT_EQ(VekStorage_Close(file), 0);

    EXPECT_EQ(VekStorage_Seek(nullptr, 0, 0), -1);
    EXPECT_EQ(VekStorage_Tell(nullptr), -1);
    // The length of a null file is 0, where the other calls around it give -1.
    EXPECT_EQ(VekStorage_FileLength(nullptr), 0);
    EXPECT_EQ(VekStorage_Close(nullptr), -1);
    EXPECT_EQ(VekStorage_Getc(nullptr), -1);
    EXPECT_EQ(VekStorage_Putc('a', nullptr), -1);

    file = VekStorage_Open(3, "items.bin", "wb");
    ASSERT_NE(file, nullptr);
    // Counts items, not bytes: two items of three bytes give 2, and all six bytes reach the file.
    EXPECT_EQ(VekStorage_Write("abcdef", 3, 2, file), 2u);
    EXPECT_EQ(VekStorage_Write("abcdef", 0, 2, file), 0u);
    VekStorage_Close(file);
    EXPECT_EQ(tmp.read("user/items.bin"), "abcdef");
}

TEST_F(VekStorageTest, AtomicWritesOnlyReachUserStorage)
{
    // Classes 0 to 2 are installations, while 5 and -1 are no classes at all. All of them fail in
    // the same way.
    for (int32_t storage_class : {0, 1, 2, 5, -1})
        EXPECT_EQ(VekStorage_WriteAllAtomic(storage_class, "MISSION/TRAIN1.VEK", "bad", 3), -1);
    EXPECT_EQ(tmp.read("vek95/MISSION/TRAIN1.VEK"), "ninety-five");
    EXPECT_EQ(tmp.read("vek98/MISSION/TRAIN1.VEK"), "ninety-eight");
    // A refused write must not leave a temporary file behind either.
    EXPECT_FALSE(tmp.exists("vek95/MISSION/TRAIN1.VEK.tmp"));

    EXPECT_EQ(VekStorage_WriteAllAtomic(3, "options.cfg", "0123", 4), 0);
    EXPECT_EQ(tmp.read("user/options.cfg"), "0123");
    EXPECT_FALSE(tmp.exists("user/options.cfg.tmp"));
    EXPECT_EQ(VekStorage_WriteAllAtomic(4, "second.bin", "z", 1), 0);
    EXPECT_EQ(tmp.read("user2/second.bin"), "z");
    // Null data is accepted for a length of 0 and makes an empty file. With a length of 4 it is
    // refused, and no file appears.
    EXPECT_EQ(VekStorage_WriteAllAtomic(3, "empty.bin", nullptr, 0), 0);
    EXPECT_TRUE(tmp.exists("user/empty.bin"));
    EXPECT_EQ(tmp.read("user/empty.bin"), "");
    EXPECT_EQ(VekStorage_WriteAllAtomic(3, "nodata.bin", nullptr, 4), -1);
    EXPECT_FALSE(tmp.exists("user/nodata.bin"));
    EXPECT_EQ(VekStorage_WriteAllAtomic(3, nullptr, "x", 1), -1);
    // A path that climbs out of the user folder is refused. It would have landed in the temporary
    // folder itself, which is where the next line looks.
    EXPECT_EQ(VekStorage_WriteAllAtomic(3, "../escape.bin", "x", 1), -1);
    EXPECT_FALSE(tmp.exists("escape.bin"));
}

TEST_F(VekStorageTest, RemoveOnlyFromUserStorage)
{
    EXPECT_EQ(VekStorage_Remove(0, "MISSION/TRAIN1.VEK"), -1);
    EXPECT_EQ(VekStorage_Remove(2, "MISSION/TRAIN1.VEK"), -1);
    EXPECT_TRUE(tmp.exists("vek98/MISSION/TRAIN1.VEK"));
    tmp.write("user/a.qrd", "a");
    tmp.write("user2/b.qrd", "b");
    EXPECT_EQ(VekStorage_Remove(3, "a.qrd"), 0);
    EXPECT_FALSE(tmp.exists("user/a.qrd"));
    // The file is already gone, so a second removal fails.
    EXPECT_EQ(VekStorage_Remove(3, "a.qrd"), -1);

    // VekStorage_RemoveOpenFile takes only a path; the class it works in is the one set here.
    VekStorage_SetOpenFileRoot(4);
    EXPECT_EQ(VekStorage_RemoveOpenFile("b.qrd"), 0);
    EXPECT_FALSE(tmp.exists("user2/b.qrd"));
    // Class 1 is vek95 here, because init chose flight edition 0. Setting an installation as the
    // root does not make its files removable.
    VekStorage_SetOpenFileRoot(1);
    EXPECT_EQ(VekStorage_RemoveOpenFile("MISSION/TRAIN1.VEK"), -1);
    EXPECT_TRUE(tmp.exists("vek95/MISSION/TRAIN1.VEK"));
}

TEST_F(VekStorageTest, DirectoryListingHasNamesSizesAndFolderFlags)
{
    tmp.write("user/PILOTS/ACE.QRD", std::string(3856, 'p'));
    tmp.mkdirs("user/PILOTS/OLD");
    // Lies one level down and must not show up: a listing covers only the folder itself.
    tmp.write("user/PILOTS/OLD/X.QRD", "x");
    VekStorageDir* listing = VekStorage_DirOpen(3, "PILOTS");
    ASSERT_NE(listing, nullptr);
    VekStorageDirEntry entry;
    // The order is part of the check: ACE.QRD comes before OLD.
    ASSERT_TRUE(VekStorage_DirNext(listing, &entry));
    EXPECT_STREQ(entry.name, "ACE.QRD");
    EXPECT_EQ(entry.is_directory, 0);
    EXPECT_EQ(entry.size, 3856);
    ASSERT_TRUE(VekStorage_DirNext(listing, &entry));
    EXPECT_STREQ(entry.name, "OLD");
    EXPECT_EQ(entry.is_directory, 1);
    // A folder has size 0, whatever it holds.
    EXPECT_EQ(entry.size, 0);
    EXPECT_FALSE(VekStorage_DirNext(listing, &entry));
    // Asking again after the end stays false.
    EXPECT_FALSE(VekStorage_DirNext(listing, &entry));
    VekStorage_DirClose(listing);
    // Closing a null listing is allowed.
    VekStorage_DirClose(nullptr);

    EXPECT_EQ(VekStorage_DirOpen(3, "PILOTS/ACE.QRD"), nullptr);  // a file
    EXPECT_EQ(VekStorage_DirOpen(3, "MISSING"), nullptr);
    EXPECT_EQ(VekStorage_DirOpen(7, "PILOTS"), nullptr);
    EXPECT_TRUE(VekStorage_IsDirectory(3, "PILOTS"));
    EXPECT_TRUE(VekStorage_IsDirectory(3, "PILOTS/OLD"));
    EXPECT_FALSE(VekStorage_IsDirectory(3, "PILOTS/ACE.QRD"));
    EXPECT_FALSE(VekStorage_IsDirectory(3, "MISSING"));
    EXPECT_TRUE(VekStorage_IsDirectory(0, "MISSION"));
    // PILOTS exists in user but not in user2, so the two user classes do not see each other's
    // folders.
    EXPECT_FALSE(VekStorage_IsDirectory(4, "PILOTS"));
}

// Each file's size is the number in its name, F07.HGH having 7 bytes, so a name paired with the
// wrong size is noticed.
TEST_F(VekStorageTest, ListingGrowsPastItsFirstSixteenEntries)
{
    std::set<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        char name[16];
        snprintf(name, sizeof(name), "F%02d.HGH", i);
        tmp.write(std::string("vek98/SCORES/") + name, std::string((size_t)i, 's'));
        expected.insert(name);
    }
    VekStorageDir* listing = VekStorage_DirOpen(2, "SCORES");
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(listing->count, 40u);
    // Room for 64 is what doubling from 16 gives for 40 entries: 16, 32, 64.
    EXPECT_EQ(listing->capacity, 64u);
    std::set<std::string> seen;
    VekStorageDirEntry entry;
    while (VekStorage_DirNext(listing, &entry)) {
        seen.insert(entry.name);
        // atoi starts after the 'F' and stops at the dot: "07.HGH" gives 7.
        EXPECT_EQ(entry.size, atoi(entry.name + 1)) << entry.name;
    }
    // Sets compare without regard to order but hide repeats; the count of 40 above covers those.
    EXPECT_EQ(seen, expected);
    VekStorage_DirClose(listing);
}

// The one check of a user file's name that pilot and clip names share.
TEST(VekStorageNameTest, ControlCharactersSeparatorsAndFolderNamesAreRefused)
{
    for (const VekTestFileName& c : kVekTestFileNames)
        EXPECT_EQ(VekStorage_NameValid(c.name, kVekTestFileNameLimit), c.ok) << c.label;
    EXPECT_FALSE(VekStorage_NameValid(nullptr, 16));
    // The limit is the longest length allowed: one character fits a limit of 1, two do not, and a
    // limit of 0 refuses every name.
    EXPECT_TRUE(VekStorage_NameValid("A", 1));
    EXPECT_FALSE(VekStorage_NameValid("AB", 1));
    EXPECT_FALSE(VekStorage_NameValid("A", 0));
}

// A user file's name with its extension: the same check before it, the extension as it
// stands after it.
TEST(VekStorageNameTest, AFileNameIsACheckedNameAndItsExtension)
{
    // Adding the extension must not change the verdict on any name, including those at the length
    // limit, because the extension is not counted.
    for (const VekTestFileName& c : kVekTestFileNames) {
        const std::string file = std::string(c.name) + ".qrd";
        EXPECT_EQ(VekStorage_FileNameValid(file.c_str(), ".qrd", kVekTestFileNameLimit), c.ok) << c.label;
    }
    // The extension has to match exactly, case included, and stand at the very end with its dot.
    // At least one character must come before it, so ".qrd" alone is refused.
    const struct {
        const char* file;
        bool ok;
    } cases[] = {{"ACE", false}, {".qrd", false}, {"ACE.QRD", false}, {"ACE.qrd.bak", false},
                 {"ACE.clp", false}, {"ACEqrd", false}, {"ACE.qrd", true}, {"A.qrd", true}};
    for (const auto& c : cases) EXPECT_EQ(VekStorage_FileNameValid(c.file, ".qrd", 16), c.ok) << c.file;
    EXPECT_FALSE(VekStorage_FileNameValid(nullptr, ".qrd", 16));
    EXPECT_FALSE(VekStorage_FileNameValid("ACE.qrd", nullptr, 16));
    // The limit of 3 applies to "ABC", not to the seven characters of "ABC.clp".
    EXPECT_TRUE(VekStorage_FileNameValid("ABC.clp", ".clp", 3));
    EXPECT_FALSE(VekStorage_FileNameValid("ABCD.clp", ".clp", 3));
}

} // namespace
