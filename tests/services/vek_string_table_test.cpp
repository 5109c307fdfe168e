/*
 * Checks how a block of bytes becomes a table of strings. The block starts with four-byte offsets
 * ended by a zero offset, and the NUL-terminated strings follow. VekStringTable_Allocate provides
 * a buffer of fixed size, the bytes go into VekStringTable_Data, and a resolve call checks them
 * and builds the index that VekStringTable_Cell and VekStringTable_Count read. VekStringTable_Load
 * does all of this from a storage file. Buffer and index are shared by the whole process, so both
 * fixtures clear them after each test.
 */
#include "services/vek_string_table.h"

#include "support/strings_file.h"
#include "app/vek_runtime.h"
#include "services/vek_storage.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class VekStringTableTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(VekStringTable_Allocate(), nullptr); }
    void TearDown() override { VekStringTable_Clear(); }

    // Puts bytes at the buffer's start (the rest zero) and resolves the given length.
    char** resolve(const std::vector<uint8_t>& bytes, std::string* reason = nullptr)
    {
        char* data = VekStringTable_Data();
        memset(data, 0, VEK_STRING_TABLE_BYTES);
        // The copy stops at the buffer's size while the full length is passed on below, so a table
        // that is too large can be tested without writing past the buffer. The empty check avoids
        // a memcpy from a null pointer.
        if (!bytes.empty())
            memcpy(data, bytes.data(),
                   bytes.size() < VEK_STRING_TABLE_BYTES ? bytes.size() : (size_t)VEK_STRING_TABLE_BYTES);
        char text[256];
        char** index = VekStringTable_ResolveBytes(bytes.size(), text, sizeof(text));
        // The text has no initial value, so the resolve call has to write it on success too, as an
        // empty string.
        if (reason) *reason = text;
        return index;
    }
};

TEST_F(VekStringTableTest, EmptyTableHasNoCells)
{
    std::string reason;
    // Compared with the current index and not with null: for an empty table, success shows in the
    // empty reason.
    EXPECT_EQ(resolve(VekStringsFile_Build({}), &reason), VekStringTable_Current());
    EXPECT_EQ(reason, "");
    EXPECT_EQ(VekStringTable_Count(), 0);
    EXPECT_EQ(VekStringTable_Cell(0), nullptr);
}

TEST_F(VekStringTableTest, CellsPointAtTheirStrings)
{
    char** index = resolve(VekStringsFile_Build({"Hull", "", "Shields"}));
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index, VekStringTable_Current());
    ASSERT_EQ(VekStringTable_Count(), 3);
    EXPECT_STREQ(VekStringTable_Cell(0), "Hull");
    EXPECT_STREQ(VekStringTable_Cell(1), "");
    EXPECT_STREQ(VekStringTable_Cell(2), "Shields");
    // Three offsets and the zero offset take 4 * 4 = 16 bytes, so the first string starts at 16.
    EXPECT_EQ(VekStringTable_Cell(0), VekStringTable_Data() + 16);
    // A number outside 0..2 gives null.
    EXPECT_EQ(VekStringTable_Cell(3), nullptr);
    EXPECT_EQ(VekStringTable_Cell(-1), nullptr);
}

TEST_F(VekStringTableTest, IndexGrowsToExactlyTheCountAndIsReusedWhenLarger)
{
    char** two = resolve(VekStringsFile_Build({"a", "b"}));
    ASSERT_NE(two, nullptr);
    char** five = resolve(VekStringsFile_Build({"a", "b", "c", "d", "e"}));
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(VekStringTable_Count(), 5);
    EXPECT_STREQ(VekStringTable_Cell(4), "e");
    char** three = resolve(VekStringsFile_Build({"x", "y", "z"}));
    // Three strings fit the index made for five, so the same block is used again.
    EXPECT_EQ(three, five);
    EXPECT_EQ(VekStringTable_Count(), 3);
    EXPECT_STREQ(VekStringTable_Cell(2), "z");
    // The block still has room for a fourth entry, but the count of 3 is the limit.
    EXPECT_EQ(VekStringTable_Cell(3), nullptr);
    // An empty table keeps the index as it is.
    EXPECT_EQ(resolve(VekStringsFile_Build({})), five);
    EXPECT_EQ(VekStringTable_Count(), 0);
}

TEST_F(VekStringTableTest, CorruptTablesAreRefusedWithAReason)
{
    auto good = VekStringsFile_Build({"alpha", "beta"});  // offsets 12, 18; 23 bytes
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;  // "" when accepted
    };
    std::vector<Case> cases;
    cases.push_back({"good", good, ""});
    cases.push_back({"no bytes", {}, "not ended by a zero offset within 0 bytes"});
    // Too short to hold even one whole offset.
    cases.push_back({"three bytes", {0, 0, 0}, "not ended by a zero offset within 3 bytes"});
    {
        auto b = good;
        // The buffer after these 8 bytes is zero, so a zero offset does follow in memory. It lies
        // outside the given length and must not count.
        b.resize(8);  // the two offsets, no zero offset
        cases.push_back({"offsets only", b, "not ended by a zero offset within 8 bytes"});
    }
    {
        std::vector<uint8_t> b(VEK_STRING_TABLE_BYTES, 0x41);  // no zero offset anywhere
        cases.push_back({"whole buffer of offsets", b, "not ended by a zero offset within 16000 bytes"});
    }
    {
        auto b = good;
        // The file has 23 bytes, numbered 0 to 22, so offset 23 is the first one outside.
        VekStringsFile_SetOffset(b, 1, 23);  // at the end of the file
        cases.push_back({"offset at the end", b, "string 1 of the string table has offset 23 outside"});
    }
    {
        auto b = good;
        VekStringsFile_SetOffset(b, 1, 22);  // the final NUL: an empty string
        cases.push_back({"offset at the last byte", b, ""});
    }
    {
        auto b = good;
        VekStringsFile_SetOffset(b, 0, 0x7FFFFFF0);
        cases.push_back({"offset far away", b, "string 0 of the string table has offset 2147483632 outside"});
    }
    {
        auto b = good;
        // The strings start at 12, after three offsets of four bytes; 11 is the last byte before
        // them.
        VekStringsFile_SetOffset(b, 0, 11);  // inside the zero offset
        cases.push_back({"offset into the offsets", b, "string 0 of the string table has offset 11 outside its strings (12..23)"});
    }
    {
        auto b = good;
        // The zeroed buffer still has a 0 at byte 22, but the file now ends before it.
        b.pop_back();  // "beta" loses its NUL
        cases.push_back({"unterminated", b, "string 1 of the string table at offset 18 is not terminated within 22 bytes"});
    }
    {
        auto b = good;
        // One byte more than the buffer. The length alone must cause the refusal, since the helper
        // copies only what fits.
        b.resize(VEK_STRING_TABLE_BYTES + 1, 0);
        cases.push_back({"larger than the buffer", b, "holds 16001 bytes, more than its 16000-byte buffer"});
    }
    // The cases share one buffer and index, so a refusal must also drop the table that an accepted
    // case left: the count goes back to 0 and the cells to null.
    for (const Case& c : cases) {
        std::string reason;
        char** index = resolve(c.bytes, &reason);
        // An empty expected reason marks a case that is accepted.
        if (!c.reason[0]) {
            EXPECT_NE(index, nullptr) << c.name;
            EXPECT_EQ(reason, "") << c.name;
            EXPECT_EQ(VekStringTable_Count(), 2) << c.name;
        } else {
            EXPECT_EQ(index, nullptr) << c.name;
            // Looks for a part of the message, since some cases give only its beginning.
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
            EXPECT_EQ(VekStringTable_Count(), 0) << c.name;
            EXPECT_EQ(VekStringTable_Cell(0), nullptr) << c.name;
        }
    }
}

TEST_F(VekStringTableTest, BytesPastTheFileDoNotCount)
{
    // The string ends only in the zeroed rest of the buffer, not in the file.
    auto bytes = VekStringsFile_Build({"abc"});
    // "abc" starts at 8, after its offset and the zero offset, so the file now ends at 11, right
    // behind the 'c'.
    bytes.pop_back();
    std::string reason;
    EXPECT_EQ(resolve(bytes, &reason), nullptr);
    EXPECT_NE(reason.find("not terminated"), std::string::npos);
    // The whole buffer does end it.
    ASSERT_NE(VekStringTable_Resolve(), nullptr);
    EXPECT_STREQ(VekStringTable_Cell(0), "abc");
}

TEST_F(VekStringTableTest, ResolvingTheWholeBufferLogsACorruptTable)
{
    // No four bytes of this are zero, so the search for the zero offset runs through the whole
    // buffer.
    memset(VekStringTable_Data(), 0xFF, VEK_STRING_TABLE_BYTES);
    VekTestLogCapture capture;
    EXPECT_EQ(VekStringTable_Resolve(), nullptr);
    EXPECT_EQ(VekStringTable_Count(), 0);
    // VekStringTable_Resolve has no place for a reason and logs it instead, once.
    EXPECT_EQ(capture.count("vek.files: the string table's offsets are not ended by a zero offset"), 1u);
}

TEST_F(VekStringTableTest, AllocateAndClear)
{
    resolve(VekStringsFile_Build({"a"}));
    ASSERT_EQ(VekStringTable_Count(), 1);
    char* data = VekStringTable_Allocate();  // the earlier buffer is freed, not leaked
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(VekStringTable_Data(), data);
    // A new buffer also drops the strings of the table resolved before.
    EXPECT_EQ(VekStringTable_Count(), 0);
    for (int i = 0; i < VEK_STRING_TABLE_BYTES; ++i) ASSERT_EQ(data[i], 0) << i;
    // TearDown clears once more after this, so clearing must work with nothing allocated.
    VekStringTable_Clear();
    EXPECT_EQ(VekStringTable_Data(), nullptr);
    EXPECT_EQ(VekStringTable_Count(), 0);
    std::string reason;
    char text[128];
    // Without a buffer the call fails with a reason of its own.
    EXPECT_EQ(VekStringTable_ResolveBytes(4, text, sizeof(text)), nullptr);
    EXPECT_STREQ(text, "the string table has no buffer");
    EXPECT_EQ(VekStringTable_Resolve(), nullptr);
}

// Sets up storage with the program's own file system and no installation, which is enough for
// loading from class 3.
class VekStringTableLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = VekVfs_CreateRoots(tmp);
        ASSERT_NE(app, nullptr);
        VekRuntimeConfig config{};
        config.app_vfs = app;
        VekStorage_Init(&config);
        // Starts each test without a buffer, so VekStringTable_Load has to provide one itself.
        VekStringTable_Clear();
    }
    void TearDown() override
    {
        VekStringTable_Clear();
        VekStorage_Shutdown();
        NimbraVfs_Destroy(app);
    }
    VekTempDir tmp;
    NimbraVfs* app = nullptr;
};

TEST_F(VekStringTableLoadTest, LoadsAGoodFile)
{
    tmp.writeBytes("user/STRINGS.DAT", VekStringsFile_Build({"Laser cannon", "Ion cannon"}));
    char reason[256];
    ASSERT_TRUE(VekStringTable_Load(3, "STRINGS.DAT", reason, sizeof(reason))) << reason;
    // The array was not initialised, so a successful load must write the empty reason.
    EXPECT_STREQ(reason, "");
    ASSERT_EQ(VekStringTable_Count(), 2);
    EXPECT_STREQ(VekStringTable_Cell(1), "Ion cannon");
}

TEST_F(VekStringTableLoadTest, AFileOfExactlyTheBufferFitsAndOneByteMoreDoesNot)
{
    auto bytes = VekStringsFile_Build({"x"});
    bytes.pop_back();  // the string runs on to the file's last byte
    // Fills the file from byte 9 with 'p' and ends it with the only NUL, giving one string from
    // byte 8 to the end.
    bytes.resize(VEK_STRING_TABLE_BYTES, 'p');
    bytes.back() = 0;
    tmp.writeBytes("user/STRINGS.DAT", bytes);
    char reason[256];
    ASSERT_TRUE(VekStringTable_Load(3, "STRINGS.DAT", reason, sizeof(reason))) << reason;
    EXPECT_EQ(VekStringTable_Count(), 1);
    // 16000 bytes less 8 for the offsets and 1 for the NUL leave 15991 characters.
    EXPECT_EQ(strlen(VekStringTable_Cell(0)), (size_t)VEK_STRING_TABLE_BYTES - 9u);

    // The table inside would still be well formed; only the size of the file is wrong.
    bytes.push_back(0);
    tmp.writeBytes("user/STRINGS.DAT", bytes);
    EXPECT_FALSE(VekStringTable_Load(3, "STRINGS.DAT", reason, sizeof(reason)));
    EXPECT_STREQ(reason, "STRINGS.DAT is larger than the 16000-byte string table");
    // The failed load also drops the table loaded just before.
    EXPECT_EQ(VekStringTable_Count(), 0);
}

TEST_F(VekStringTableLoadTest, ACorruptOrMissingFileGivesAClearError)
{
    auto bytes = VekStringsFile_Build({"one", "two"});
    // The strings "one" and "two" lie at 12 and 16 and the file ends at 20, so 4000 is far
    // outside. The load puts the file's name before the reason.
    VekStringsFile_SetOffset(bytes, 1, 4000);
    tmp.writeBytes("user/STRINGS.DAT", bytes);
    char reason[256];
    EXPECT_FALSE(VekStringTable_Load(3, "STRINGS.DAT", reason, sizeof(reason)));
    EXPECT_STREQ(reason, "STRINGS.DAT: string 1 of the string table has offset 4000 outside its strings (12..20)");
    EXPECT_EQ(VekStringTable_Count(), 0);

    EXPECT_FALSE(VekStringTable_Load(3, "MISSING.DAT", reason, sizeof(reason)));
    EXPECT_STREQ(reason, "could not open MISSING.DAT");
}

TEST_F(VekStringTableLoadTest, AShorterFileLeavesNoStaleBytes)
{
    auto longer = VekStringsFile_Build({"a long string that will not be in the next file"});
    tmp.writeBytes("user/STRINGS.DAT", longer);
    char reason[256];
    ASSERT_TRUE(VekStringTable_Load(3, "STRINGS.DAT", reason, sizeof(reason)));
    auto shorter = VekStringsFile_Build({"b"});
    tmp.writeBytes("user/STRINGS.DAT", shorter);
    ASSERT_TRUE(VekStringTable_Load(3, "STRINGS.DAT", reason, sizeof(reason)));
    // The second file has 10 bytes and the first had 56, so bytes 10 to 55 would still show the
    // old string if the load did not clear them.
    for (size_t i = shorter.size(); i < longer.size(); ++i) ASSERT_EQ(VekStringTable_Data()[i], 0) << i;
}

} // namespace
