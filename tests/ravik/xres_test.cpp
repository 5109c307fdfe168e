/*
 * Exercises resource containers from opening to reading: checks at open, searches across open
 * containers, loads into handles and positioned reads. Each test builds its container in memory,
 * hands it to the fake host as a file and reads it back through the resource calls. An opened
 * container stays in a searched list, while its file is held open only between opening and closing
 * a resource's data. Leaks are watched through the host's open files, file_count_gbl and the
 * number of live handles.
 */
#include "ravik/xfile.h"
#include "ravik/xres.h"
#include "ravik/support/fake_host.h"
#include "ravik/support/rxa_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Counts the slots whose handle locks to a pointer. Slot 0 is left out because handle 0 stands for
// failure.
int live_handles()
{
    int n = 0;
    for (int h = 1; h < RAVIK_HANDLE_SLOTS; ++h) {
        if (xmemhdl_Lock_Handle((RavikHandle)h) != nullptr) ++n;
    }
    return n;
}

// Byte i is first + i, so a value tells its own position: bytes(7, 40) ends in 46.
std::vector<uint8_t> bytes(size_t n, uint8_t first)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = (uint8_t)(first + i);
    return v;
}

class XresTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.install());
        // This global outlives a test, so it is reset to keep a failed test from spoiling the next
        // one.
        file_count_gbl = 0;
        xres_Create_Resource_Module();
    }
    void TearDown() override
    {
        // The module goes first because it closes files its containers still hold; whatever is
        // open after that is a leak.
        xres_Destroy_Resource_Module();
        EXPECT_EQ(host.open_file_count(), 0);
        EXPECT_EQ(file_count_gbl, 0);
    }
    FakeHost host;
};

const uint32_t PLTT = RxaTypeCode("PLTT");
const uint32_t DELT = RxaTypeCode("DELT");
const uint32_t FONT = RxaTypeCode("FONT");

TEST_F(XresTest, NewestContainerWinsAcrossSeveral)
{
    host.add_file(0, "base.rxa", RxaBuilder().add("PLTT", "standard", bytes(8, 1)).add("DELT", "ship", bytes(4, 9)).build());
    host.add_file(0, "room.rxa", RxaBuilder().add("PLTT", "standard", bytes(8, 100)).build());
    host.add_file(0, "extra.rxa", RxaBuilder().add("FONT", "small", bytes(2, 50)).build());
    RavikResFile* base = xres_Open_Resource("base.rxa");
    RavikResFile* room = xres_Open_Resource("room.rxa");
    RavikResFile* extra = xres_Open_Resource("extra.rxa");
    ASSERT_NE(base, nullptr);
    ASSERT_NE(room, nullptr);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(base->count, 2u);
    EXPECT_STREQ(base->path, "base.rxa");

    // Containers were opened in the order base, room, extra, and the search starts at the latest,
    // so room hides the "standard" of base. Type and name must both match, with case counted.
    struct Case {
        uint32_t type;
        const char* name;
        RavikResFile* expected;
    } cases[] = {
        {PLTT, "standard", room}, {DELT, "ship", base}, {FONT, "small", extra},
        {DELT, "standard", nullptr}, {PLTT, "Standard", nullptr}, {RxaTypeCode("pltt"), "standard", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xres_Find_File_With_Resource(c.type, c.name), c.expected) << c.name;
    }
    xres_Close_Resource(room);
    // Closing room uncovers the older entry of the same name.
    EXPECT_EQ(xres_Find_File_With_Resource(PLTT, "standard"), base);
    int32_t offset = 0, length = 0;
    ASSERT_TRUE(xres_Get_Resource_Offset(base, PLTT, "standard", &offset, &length));
    RavikHandle h = xres_Load_Resource_Data(base, offset, length, 0);
    ASSERT_NE(h, 0);
    EXPECT_EQ(xmemhdl_Get_Handle_Size(h), 8u);
    // The value 1 comes from base; the copy in room starts with 100.
    EXPECT_EQ(((uint8_t*)xmemhdl_Lock_Handle(h))[0], 1);
    xmemhdl_Free_Handle(h);

    // This record never enters the list. Closing must not free it, or the explicit free that
    // follows would be a second one.
    RavikResFile* stranger = xres_Alloc_Res_File();
    xres_Close_Resource(stranger);  // not in the list: left alone
    xres_Free_Res_File(stranger);
    xres_Free_Res_File(nullptr);
}

TEST_F(XresTest, NameMatchingTable)
{
    host.add_file(0, "names.rxa", RxaBuilder()
                                      .add("DELT", "icons", bytes(1, 1))
                                      .add("DELT", "abcdefgh", bytes(1, 2))
                                      .add("DELT", "a", bytes(1, 3))
                                      .add("DELT", "icons", bytes(1, 4))
                                      .build());
    RavikResFile* r = xres_Open_Resource("names.rxa");
    ASSERT_NE(r, nullptr);
    // Names hold eight characters. "abcdefghij" matches because only its first eight count, while
    // "abcdefg" fails on the eighth. Offsets follow from a 16-byte header, four 16-byte index
    // entries and 16 bytes ahead of each body: 16 + 64 + 16 = 96, then 17 more for each one-byte
    // resource.
    struct Case {
        const char* name;
        bool found;
        int32_t offset;
    } cases[] = {
        {"icons", true, 16 * 6},         // the first of two equal entries
        {"icon", false, 0},              {"iconsx", false, 0},
        {"Icons", false, 0},             {"abcdefgh", true, 16 * 6 + 17},
        {"abcdefghij", true, 16 * 6 + 17}, {"abcdefg", false, 0},
        {"a", true, 16 * 6 + 34},        {"", false, 0},
    };
    for (const Case& c : cases) {
        // Both start at -1, so a miss has to write 0 into them rather than leave them alone.
        int32_t offset = -1, length = -1;
        EXPECT_EQ(xres_Get_Resource_Offset(r, DELT, c.name, &offset, &length), c.found) << c.name;
        EXPECT_EQ(offset, c.offset) << c.name;
        EXPECT_EQ(length, c.found ? 1 : 0) << c.name;
        EXPECT_EQ(xres_Is_File_In_Resource(r, DELT, c.name), c.found);
    }
}

TEST_F(XresTest, DataOffsetOfTheThirdResource)
{
    RxaBuilder b;
    b.add("DELT", "one", bytes(100, 0)).add("DELT", "two", bytes(200, 0)).add("DELT", "three", bytes(7, 40));
    host.add_file(0, "three.rxa", b.build());
    RavikResFile* r = xres_Open_Resource("three.rxa");
    ASSERT_NE(r, nullptr);
    int32_t offset = 0, length = 0;
    ASSERT_TRUE(xres_Get_Resource_Offset(r, DELT, "three", &offset, &length));
    // The header and three index entries take 64 bytes, so the first body starts at 80, the second
    // at 80 + 100 + 16 = 196 and the third at 196 + 200 + 16 = 412.
    EXPECT_EQ(offset, 412);
    EXPECT_EQ((uint32_t)offset, b.data_offset(2));
    EXPECT_EQ(length, 7);
    RavikHandle h = xres_Load_Resource_Data(r, offset, length, 0);
    EXPECT_EQ(((uint8_t*)xmemhdl_Lock_Handle(h))[6], 46);
    xmemhdl_Free_Handle(h);
    EXPECT_EQ(xres_Load_Resource_Data(r, offset, 0, 0), 0);
    // This resource is the last in the file, so only 2 of the 7 bytes are left from there.
    EXPECT_EQ(xres_Load_Resource_Data(r, offset + 5, length, 0), 0);  // short read: handle freed
    host.fail_seeks = true;
    EXPECT_EQ(xres_Load_Resource_Data(r, offset, length, 0), 0);
    host.fail_seeks = false;
    EXPECT_EQ(live_handles(), 1);  // only the index
}

// Every length and offset of a container is checked against the file at open; a bad
// container is refused with a reason and leaves nothing open or allocated.
TEST_F(XresTest, TruncatedAndCorruptContainersAreRefused)
{
    std::vector<uint8_t> good = RxaBuilder().add("PLTT", "standard", bytes(40, 1)).add("FONT", "big", bytes(20, 2)).build();
    // Takes the bytes by value, so good itself stays intact, and writes the number low byte first.
    auto with_le32 = [](std::vector<uint8_t> v, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) v[at + i] = (uint8_t)(value >> (8 * i));
        return v;
    };
    // The index size sits at byte 12 and the index starts at 16, with each entry's length 12 bytes
    // in. Each body's place follows from the lengths before it: raising the first length from 40
    // to 41 moves the second body by one byte, and that one then ends past the file. The huge
    // length checks that such sums do not wrap round.
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        const char* reason;
    } cases[] = {
        {"empty file", {}, "truncated header"},
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 10), "truncated header"},
        {"wrong magic", [&] { auto v = good; v[0] = 'X'; return v; }(), "not an RXA container"},
        {"index size 0", with_le32(good, 12, 0), "empty index"},
        {"negative index size", with_le32(good, 12, 0x80000000u), "empty index"},
        {"index size not whole entries", with_le32(good, 12, 24), "index size is not a whole number of entries"},
        {"index past the end", with_le32(good, 12, 16 * 1000), "truncated index"},
        {"index cut short", std::vector<uint8_t>(good.begin(), good.begin() + 30), "truncated index"},
        {"data cut short", std::vector<uint8_t>(good.begin(), good.end() - 1), "resource runs past the end of the file"},
        {"length past the end", with_le32(good, 16 + 12, 41), "resource runs past the end of the file"},
        {"huge length", with_le32(good, 16 + 16 + 12, 0x7FFFFFFFu), "resource runs past the end of the file"},
        {"negative length", with_le32(good, 16 + 12, 0xFFFFFFF0u), "resource with a negative length"},
    };
    // Some cases fail only after the index has been read, so every refusal is measured against
    // this count.
    int handles_before = live_handles();
    for (const Case& c : cases) {
        host.add_file(0, "bad.rxa", c.data);
        // Several cases share a reason, so an old log line must not satisfy the next check.
        host.log_lines.clear();
        EXPECT_EQ(xres_Open_Resource("bad.rxa"), nullptr) << c.what;
        EXPECT_TRUE(host.log_contains(std::string("RXA bad.rxa: ") + c.reason)) << c.what;
        EXPECT_EQ(host.open_file_count(), 0) << c.what;
        EXPECT_EQ(live_handles(), handles_before) << c.what;
        // A refused container must not have entered the search list either.
        EXPECT_EQ(xres_Find_File_With_Resource(PLTT, "standard"), nullptr) << c.what;
    }
    // The unchanged bytes do open, so each refusal above comes from its one alteration.
    host.add_file(0, "good.rxa", good);
    EXPECT_NE(xres_Open_Resource("good.rxa"), nullptr);
    EXPECT_EQ(xres_Open_Resource("missing.rxa"), nullptr);
    std::string long_path = std::string(52, 'p') + ".rxa";  // 56 characters
    // The file exists and is well formed, so only the length of its path can refuse it.
    host.add_file(0, long_path, good);
    host.log_lines.clear();
    EXPECT_EQ(xres_Open_Resource(long_path.c_str()), nullptr);
    EXPECT_TRUE(host.log_contains("path longer than 55 characters"));
    EXPECT_EQ(xres_Open_Resource(nullptr), nullptr);
}

TEST_F(XresTest, PositionedReadsStayInsideTheResource)
{
    std::vector<uint8_t> font = {0x20, 0x00, 0x03, 0x00, 0x78, 0x56, 0x34, 0x12, 'a', 'b', 'c'};
    // The second resource puts more bytes behind "small", so a read that stops early was stopped
    // by the resource's end and not by the end of the file.
    host.add_file(0, "fonts.rxa", RxaBuilder().add("FONT", "small", font).add("FONT", "next", bytes(16, 0xEE)).build());
    RavikResFile* r = xres_Open_Resource("fonts.rxa");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(xres_Read_Resource_Word(r), 0);  // nothing open yet
    ASSERT_EQ(xres_Open_Resource_Data(FONT, "small"), r);
    // Values are stored low byte first: 20 00 reads as 0x20, and 78 56 34 12 as 0x12345678. The
    // word, two bytes and long use 8 of the 11 bytes.
    EXPECT_EQ(xres_Read_Resource_Word(r), 0x20);
    EXPECT_EQ(xres_Read_Resource_Byte(r), 0x03);
    EXPECT_EQ(xres_Read_Resource_Byte(r), 0x00);
    EXPECT_EQ(xres_Read_Resource_Long(r), 0x12345678u);
    EXPECT_EQ(xres_Read_Resource_Data(r, 4, 0), 0);  // only 3 bytes left: never into "next"
    EXPECT_EQ(xres_Read_Resource_Data(r, 0, 0), 0);
    EXPECT_EQ(xres_Read_Resource_Data(r, -1, 0), 0);
    char two[2];
    // The refused reads moved nothing, so these two bytes are still 'a' and 'b'.
    EXPECT_TRUE(xres_Read_Resource_Buffer_Data(r, two, 2));
    EXPECT_EQ(two[1], 'b');
    EXPECT_FALSE(xres_Read_Resource_Buffer_Data(r, nullptr, 1));
    // The null buffer did not use up a byte either, so 'c' comes next.
    RavikHandle last = xres_Read_Resource_Data(r, 1, 0);
    ASSERT_NE(last, 0);
    EXPECT_EQ(*(char*)xmemhdl_Lock_Handle(last), 'c');
    xmemhdl_Free_Handle(last);
    EXPECT_EQ(xres_Read_Resource_Long(r), 0u);  // at the end of the resource
    EXPECT_EQ(xres_Read_Resource_Byte(r), 0);
    xres_Close_Resource_Data(r);
    EXPECT_EQ(host.open_file_count(), 0);
    EXPECT_EQ(xres_Open_Resource_Data(FONT, "absent"), nullptr);
}

TEST_F(XresTest, ReopeningAResourceClosesTheForgottenFile)
{
    host.add_file(0, "a.rxa", RxaBuilder().add("FONT", "one", bytes(4, 1)).add("FONT", "two", bytes(4, 5)).build());
    RavikResFile* r = xres_Open_Resource("a.rxa");
    ASSERT_EQ(xres_Open_Resource_Data(FONT, "one"), r);
    ASSERT_EQ(xres_Open_Resource_Data(FONT, "two"), r);  // the first read was never closed
    // Without closing the first file the count would be 2, and the older one could no longer be
    // reached.
    EXPECT_EQ(host.open_file_count(), 1);
    EXPECT_EQ(file_count_gbl, 1);
    // The value 5 is the first byte of "two", so the read position belongs to the new resource.
    EXPECT_EQ(xres_Read_Resource_Byte(r), 5);
    xres_Close_Resource(r);  // closes the open file too
    EXPECT_EQ(host.open_file_count(), 0);
}

TEST_F(XresTest, PlainFileReads)
{
    host.add_file(0, "plain.bin", bytes(6, 10));
    void* f = xfile_Open_File(0, "plain.bin", "rb");
    RavikHandle h = xres_Resource_Data_To_Handle(f, 4, 0);
    ASSERT_NE(h, 0);
    EXPECT_EQ(((uint8_t*)xmemhdl_Lock_Handle(h))[3], 13);
    xmemhdl_Free_Handle(h);
    uint8_t buf[4];
    // The file has 6 bytes and the handle took 4.
    EXPECT_FALSE(xres_Resource_Data_To_Buffer(f, buf, 4));  // only 2 left
    EXPECT_EQ(xres_Resource_Data_To_Handle(f, 0, 0), 0);
    // Goes back to the start, as the position after a failed read is not relied on. The next 4
    // bytes then leave 2, which makes the handle read below fall short.
    xfile_Seek_File(f, 0, 0);
    EXPECT_TRUE(xres_Resource_Data_To_Buffer(f, buf, 4));
    EXPECT_EQ(xres_Resource_Data_To_Handle(f, 4, 0), 0);  // short: freed
    // No container is open in this test, so there is not even an index handle.
    EXPECT_EQ(live_handles(), 0);
    // The test opened this file itself, and TearDown would count it as a leak.
    xfile_Close_File(f);
}

TEST_F(XresTest, TypeCodeConversions)
{
    char text[5];
    xres_Res_Type_To_String(RAVIK_RES_RMAP, text);
    EXPECT_STREQ(text, "RMAP");
    uint32_t code = 0;
    // Only the first four characters enter the code.
    xres_Res_String_To_Type(&code, "PLTTxyz");
    EXPECT_EQ(code, PLTT);
    xres_Res_String_To_Type(&code, "AB");
    // The first character goes into the top byte and missing ones count as zero: 'A' is 0x41 and
    // 'B' is 0x42.
    EXPECT_EQ(code, 0x41420000u);
    EXPECT_EQ(RxaTypeCode("RMAP"), RAVIK_RES_RMAP);
    // The name field is eight bytes filled up with zeros, so "ship" has to match a name shorter
    // than the field.
    RavikResEntry e{DELT, {'s', 'h', 'i', 'p', 0, 0, 0, 0}, 3};
    EXPECT_TRUE(xres_Resource_Compare(&e, DELT, "ship"));
    EXPECT_FALSE(xres_Resource_Compare(&e, PLTT, "ship"));
    EXPECT_FALSE(xres_Resource_Compare(&e, DELT, nullptr));
}

} // namespace
