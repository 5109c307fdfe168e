/*
 * Checks file opening that tolerates letter case, little-endian fields in files and buffers, and
 * directory listings, with a fake host in place of the disc. The fixture installs the host and
 * resets globals that outlive a test: the open-file count, the current folder and the current
 * file. Open tests read back the paths the host was asked for. Listing tests initialise a
 * directory with a filter, read the folder into its entries block and compare that block as
 * strings, then free it.
 */
#include "ravik/xcursor.h"
#include "ravik/xfile.h"
#include "ravik/xfiledir.h"
#include "ravik/support/fake_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class XfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.install());
        file_count_gbl = 0;
        xfiledir_Create_Directory_Module();
        // Creating the directory module empties the current folder but leaves the current file as
        // it was, so the name is cleared by its own call; otherwise it would carry over from one
        // test to the next.
        xfiledir_Set_Current_File("");
    }
    FakeHost host;
};

// A path is tried as asked with backslashes turned into slashes, then in upper case, then in lower
// case. The upper-case form is tried even when it equals the first one, so the first case expects
// RESOURCE/EMPIRE.RXA twice before the lower-case hit.
TEST_F(XfileTest, OpenRetriesUpperThenLowerCase)
{
    struct Case {
        const char* on_disk;
        const char* asked;
        std::vector<std::string> attempts;
    } cases[] = {
        {"resource/empire.rxa", "RESOURCE\\EMPIRE.RXA",
         {"RESOURCE/EMPIRE.RXA", "RESOURCE/EMPIRE.RXA", "resource/empire.rxa"}},
        {"RES320/TITLE.RXA", "res320/Title.rxa", {"res320/Title.rxa", "RES320/TITLE.RXA"}},
        {"Mixed/Case.Dat", "Mixed/Case.Dat", {"Mixed/Case.Dat"}},
    };
    for (const Case& c : cases) {
        host.add_file(0, c.on_disk, "data");
        host.open_attempts.clear();
        void* f = xfile_Open_File(0, c.asked, "rb");
        ASSERT_NE(f, nullptr) << c.asked;
        std::vector<std::string> asked;
        for (const auto& a : host.open_attempts) asked.push_back(a.second);
        EXPECT_EQ(asked, c.attempts);
        EXPECT_EQ(file_count_gbl, 1);
        EXPECT_EQ(xfile_Close_File(f), 0);
        EXPECT_EQ(file_count_gbl, 0);
    }
    host.open_attempts.clear();
    EXPECT_EQ(xfile_Open_File(0, "Mixed/case.dat", "rb"), nullptr);  // neither form exists
    EXPECT_EQ(host.open_attempts.size(), 3u);
    EXPECT_EQ(file_count_gbl, 0);
    EXPECT_EQ(xfile_Open_File(1, "resource/empire.rxa", "rb"), nullptr);  // another area
    EXPECT_EQ(xfile_Close_File(nullptr), 0);
}

// 255 characters are still accepted. At 256 the open fails before the host is asked, as the empty
// attempt list shows.
TEST_F(XfileTest, OverlongPathIsRefusedNotCut)
{
    std::string exact(255, 'a');
    std::string longer = exact + "b";
    host.add_file(0, exact, "x");
    void* f = xfile_Open_File(0, exact.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    xfile_Close_File(f);
    host.open_attempts.clear();
    EXPECT_EQ(xfile_Open_File(0, longer.c_str(), "rb"), nullptr);  // cutting would open `exact`
    EXPECT_TRUE(host.open_attempts.empty());
    EXPECT_TRUE(host.log_contains("file path of 256 characters refused"));
}

TEST_F(XfileTest, FieldReadersAndWritersAreLittleEndian)
{
    void* w = xfile_Open_File(1, "out.bin", "wb");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(xfile_Write_Byte_To_File(w, 0x11));
    EXPECT_TRUE(xfile_Write_Word_To_File(w, 0x2233));
    EXPECT_TRUE(xfile_Write_Long_To_File(w, 0x44556677));
    EXPECT_TRUE(xfile_Write_Data_To_File(w, "AB", 2));
    xfile_Close_File(w);
    // Fields follow one another without padding: 1 + 2 + 4 + 2 bytes make 9, and 0x2233 is stored
    // as 33 22.
    EXPECT_EQ(host.file_data(1, "out.bin"),
              (std::vector<uint8_t>{0x11, 0x33, 0x22, 0x77, 0x66, 0x55, 0x44, 'A', 'B'}));

    void* r = xfile_Open_File(1, "out.bin", "rb");
    uint8_t b = 0;
    uint16_t wd = 0;
    uint32_t l = 0;
    char data[2];
    EXPECT_TRUE(xfile_Read_Byte_From_File(r, &b));
    EXPECT_TRUE(xfile_Read_Word_From_File(r, &wd));
    EXPECT_TRUE(xfile_Read_Long_From_File(r, &l));
    EXPECT_EQ(b, 0x11);
    EXPECT_EQ(wd, 0x2233);
    EXPECT_EQ(l, 0x44556677u);
    EXPECT_EQ(xfile_Tell_File(r), 7);
    EXPECT_FALSE(xfile_Read_Long_From_File(r, &l));  // only 2 bytes left
    // Counted from the end, 9 - 2 gives byte 7 wherever the failed long read left the position, so
    // the two text bytes come next.
    EXPECT_EQ(xfile_Seek_File(r, -2, 2), 0);
    EXPECT_TRUE(xfile_Read_Data_From_File(r, data, 2));
    EXPECT_EQ(data[1], 'B');
    EXPECT_FALSE(xfile_Read_Byte_From_File(r, &b));
    EXPECT_EQ(xfile_Seek_File(r, 1, 0), 0);
    EXPECT_TRUE(xfile_Read_Word_From_File(r, &wd));
    EXPECT_FALSE(xfile_Write_Byte_To_File(r, 1));  // opened for reading
    xfile_Close_File(r);
}

// The byte, word and long writers return the offset they wrote at and move the position on by the
// field's size: 0, 1 and 3, then 7 after the long and 10 after the three text bytes.
TEST_F(XfileTest, BufferFields)
{
    uint8_t buf[16] = {};
    int32_t pos = 0;
    EXPECT_EQ(xfile_Write_Byte_To_Buffer(buf, &pos, 0xAB), 0);
    EXPECT_EQ(xfile_Write_Word_To_Buffer(buf, &pos, 0x1234), 1);  // unaligned
    EXPECT_EQ(xfile_Write_Long_To_Buffer(buf, &pos, 0xDEADBEEF), 3);
    xfile_Write_Data_To_Buffer(buf, "xyz", &pos, 3);
    EXPECT_EQ(pos, 10);
    EXPECT_EQ(buf[1], 0x34);
    EXPECT_EQ(buf[2], 0x12);
    EXPECT_EQ(buf[3], 0xEF);
    pos = 0;
    EXPECT_EQ(xfile_Read_Byte_From_Buffer(buf, &pos), 0xAB);
    EXPECT_EQ(xfile_Read_Word_From_Buffer(buf, &pos), 0x1234);
    EXPECT_EQ(xfile_Read_Long_From_Buffer(buf, &pos), 0xDEADBEEFu);
    char text[3];
    xfile_Read_Data_From_Buffer(buf, text, &pos, 3);
    EXPECT_EQ(text[2], 'z');
    EXPECT_EQ(pos, 10);
}

// The word swap exchanges the two low bytes and leaves the upper half alone; the double-word swap
// reverses the four bytes.
TEST_F(XfileTest, Swaps)
{
    EXPECT_EQ(xfile_Swap_Word(0xABCD1234u), 0xABCD3412u);
    EXPECT_EQ(xfile_Swap_Word(0x00001234u), 0x00003412u);
    EXPECT_EQ(xfile_Swap_DWord(0x11223344u), 0x44332211u);
}

std::vector<std::string> listing(const RavikDirectory& dir)
{
    std::vector<std::string> out;
    auto* entries = static_cast<const RavikDirFile*>(xmemhdl_Lock_Handle(dir.entries));
    for (int i = 0; i < dir.count; ++i) {
        out.push_back(std::string(entries[i].is_dir ? "D:" : "") + entries[i].name);
    }
    return out;
}

// Filters ignore case. A single extension is dropped from the listed names, while two extensions
// or * keep it, without which INTRO.CLP and INTRO.TXT could not be told apart. An empty filter
// lists no files, and .hidden stays out even when folders are asked for.
TEST_F(XfileTest, DirectoryFilterTable)
{
    host.add_file(2, "intro.clp", "x");
    host.add_file(2, "intro.txt", "x");
    host.add_file(2, "battle.clp", "x");
    host.add_file(2, "noext", "x");
    host.add_dir(2, "saves");
    host.add_dir(2, ".hidden");
    struct Case {
        const char* filter;
        int16_t dirs;
        std::vector<std::string> expected;
    } cases[] = {
        {".CLP", 0, {"BATTLE", "INTRO"}},
        {".clp", 0, {"BATTLE", "INTRO"}},
        {".CLP.TXT", 0, {"BATTLE.CLP", "INTRO.CLP", "INTRO.TXT"}},
        {"*", 0, {"BATTLE.CLP", "INTRO.CLP", "INTRO.TXT", "NOEXT"}},
        {"*", 1, {"D:SAVES", "BATTLE.CLP", "INTRO.CLP", "INTRO.TXT", "NOEXT"}},
        {"", 1, {"D:SAVES"}},
        {".QRD", 0, {}},
    };
    for (const Case& c : cases) {
        RavikDirectory dir;
        xfiledir_Init_Directory(&dir, c.filter, c.dirs);
        xfiledir_Read_Directory(&dir);
        EXPECT_EQ(listing(dir), c.expected) << c.filter;
        xfiledir_Free_Directory(&dir);
    }
    EXPECT_EQ(host.open_file_count(), 0);
    EXPECT_EQ(host.open_dirs_.size(), 0u);
}

// By name z would come last, so its first place shows that the folder flag is compared before the
// name.
TEST_F(XfileTest, DirectoriesFirstThenNames)
{
    host.add_file(2, "b", "x");
    host.add_file(2, "a", "x");
    host.add_dir(2, "z");
    RavikDirectory dir;
    xfiledir_Init_Directory(&dir, "*", 1);
    xfiledir_Read_Directory(&dir);
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"D:Z", "A", "B"}));
    xfiledir_Free_Directory(&dir);
}

// Sizes are rounded up to whole kilobytes: 1 and 1024 bytes give 1, 1025 give 2, and an empty file
// gives 0.
TEST_F(XfileTest, SizesInKilobytesAndNameLength)
{
    host.add_file(2, "one.dat", std::vector<uint8_t>(1));
    host.add_file(2, "kilo.dat", std::vector<uint8_t>(1024));
    host.add_file(2, "more.dat", std::vector<uint8_t>(1025));
    host.add_file(2, "empty.dat", std::vector<uint8_t>());
    host.add_file(2, "a_very_long_pilot_name_here.qrd", "x");
    RavikDirectory dir;
    xfiledir_Init_Directory(&dir, "*", 0);
    xfiledir_Read_Directory(&dir);
    auto* e = static_cast<const RavikDirFile*>(xmemhdl_Lock_Handle(dir.entries));
    ASSERT_EQ(dir.count, 5);
    EXPECT_STREQ(e[0].name, "A_VERY_LONG_");  // cut to the default 12
    EXPECT_STREQ(e[1].name, "EMPTY.DAT");
    EXPECT_EQ(e[1].size_kb, 0);
    EXPECT_EQ(e[2].size_kb, 1);  // kilo
    EXPECT_EQ(e[3].size_kb, 2);  // more
    EXPECT_EQ(e[4].size_kb, 1);  // one
    xfiledir_Set_Name_Length(&dir, 200);
    EXPECT_EQ(dir.name_length, 32);
    // The name length takes effect while reading, so it takes a second read to see the
    // 31-character name whole. The read refills the same block, which is why e can still be used.
    xfiledir_Read_Directory(&dir);
    EXPECT_STREQ(e[0].name, "A_VERY_LONG_PILOT_NAME_HERE.QRD");
    xfiledir_Free_Directory(&dir);
    xfiledir_Set_Name_Length(nullptr, 5);
}

TEST_F(XfileTest, EqualNamesAndFullListing)
{
    RavikDirectory dir;
    xfiledir_Init_Directory(&dir, "*", 0);
    auto* e = static_cast<RavikDirFile*>(xmemhdl_Lock_Handle(dir.entries));
    RavikDirFile first{};
    std::strcpy(first.name, "SAME");
    first.size_kb = 1;
    RavikDirFile second = first;
    second.size_kb = 2;
    xfiledir_Add_File_To_Directory(&dir, e, &first);
    xfiledir_Add_File_To_Directory(&dir, e, &second);
    EXPECT_EQ(e[0].size_kb, 2);  // the equal name goes before
    // Two entries are in already, and 400 more go past the limit: the surplus is dropped and the
    // count stays at the maximum.
    for (int i = 0; i < 400; ++i) {
        xfiledir_Add_File_To_Directory(&dir, e, &first);
    }
    EXPECT_EQ(dir.count, RAVIK_DIR_MAX_ENTRIES);
    xfiledir_Free_Directory(&dir);
    xfiledir_Free_Directory(nullptr);
}

TEST_F(XfileTest, ChangeDirectoryAndPaths)
{
    host.add_file(2, "pilots/ace.qrd", "x");
    host.add_file(2, "pilots/rookie.qrd", "x");
    host.add_file(2, "top.qrd", "x");
    RavikDirectory dir;
    xfiledir_Init_Directory(&dir, ".qrd", 0);
    xfiledir_Set_Name_Length(&dir, 32);
    xfiledir_Read_Directory(&dir);
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"TOP"}));
    // A folder that cannot be found leaves the current one in place. A successful change reads the
    // listing again by itself, so no read call follows it below.
    xfiledir_Change_Current_Dir(&dir, "missing");
    EXPECT_STREQ(xfiledir_Get_Current_Dir(), "");
    xfiledir_Change_Current_Dir(&dir, "pilots");
    EXPECT_STREQ(xfiledir_Get_Current_Dir(), "pilots");
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"ACE", "ROOKIE"}));
    xfiledir_Change_Current_Drive(&dir);
    EXPECT_EQ(dir.count, 2);
    EXPECT_EQ(xfiledir_Get_Current_Drive(), 0);

    xfiledir_Set_Current_File("ace.qrd");
    EXPECT_STREQ(xfiledir_Get_Current_Path(), "pilots/ace.qrd");
    xfiledir_Change_Current_Dir(&dir, "pilots/");
    EXPECT_STREQ(xfiledir_Get_Current_Path(), "pilots/ace.qrd");
    xfiledir_Create_Directory_Module();
    EXPECT_STREQ(xfiledir_Get_Current_Path(), "ace.qrd");
    // A file name is cut to 13 characters, whereas the 64-character folder name below is refused
    // whole.
    EXPECT_STREQ(xfiledir_Set_Current_File("averyveryverylongname.qrd"), "averyveryvery");
    EXPECT_STREQ(xfiledir_Get_Current_File(), "averyveryvery");
    std::string long_dir(64, 'd');
    xfiledir_Change_Current_Dir(&dir, long_dir.c_str());  // refused, not cut
    EXPECT_STREQ(xfiledir_Get_Current_Dir(), "");
    xfiledir_Free_Directory(&dir);
}

// A listing may take a while on a slow disc: it shows the wait cursor, keeps mouse and
// cursor alive once per entry the host returns, and always ends on the pointer.
TEST_F(XfileTest, ListingKeepsInputAliveAndEndsOnThePointer)
{
    host.add_file(2, "one.clp", "x");
    host.add_file(2, "two.txt", "x");
    host.add_dir(2, "sub");
    RavikDirectory dir;
    xfiledir_Init_Directory(&dir, ".CLP", 0);
    cursor_id_gbl = XCURSOR_WAIT;
    // The counter runs on through the test, so a difference is taken. Two files and one folder
    // make three polls although one.clp alone passes the filter.
    int polls = host.calls[19];
    xfiledir_Read_Directory(&dir);
    EXPECT_EQ(dir.count, 1);
    EXPECT_EQ(host.calls[19] - polls, 3) << "one fast poll per entry, listed or not";
    EXPECT_EQ(cursor_id_gbl, XCURSOR_POINTER);

    cursor_id_gbl = XCURSOR_WAIT;
    // Written straight into the global, because a change to a missing folder would be refused and
    // leave the old one in place.
    std::strcpy(file_dir_gbl, "nowhere");
    xfiledir_Read_Directory(&dir);
    EXPECT_EQ(cursor_id_gbl, XCURSOR_POINTER) << "a folder that cannot be opened";
    file_dir_gbl[0] = '\0';
    xfiledir_Free_Directory(&dir);
}

TEST_F(XfileTest, ListingWithoutEntriesOrFolderStaysEmpty)
{
    // The zeroed record has no entries block, so the read has nowhere to put names and must leave
    // the count at 0.
    RavikDirectory dir{};
    xfiledir_Read_Directory(&dir);  // no entries block
    EXPECT_EQ(dir.count, 0);
    xfiledir_Init_Directory(&dir, "*", 0);
    std::strcpy(file_dir_gbl, "nowhere");
    xfiledir_Read_Directory(&dir);
    EXPECT_EQ(dir.count, 0);
    file_dir_gbl[0] = '\0';
    xfiledir_Free_Directory(&dir);
}

} // namespace
