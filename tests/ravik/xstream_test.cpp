/*
 * Checks the two-stream reader, where file names are first chained to a stream, one of them is
 * then loaded whole into a handle, and its bytes are handed out in pieces. Init must come before
 * chaining and a successful use before reading; exit frees what is still loaded. The fixture
 * checks that no file stays open, and the tests themselves count handles after exit.
 */
#include "ravik/xfile.h"
#include "ravik/xstream.h"
#include "ravik/support/fake_host.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <string>
#include <vector>

namespace {

// Counts the slots that lock to a block, leaving out 0, which is no handle. With no container open
// here, the expected count after an exit is plainly zero.
int live_handles()
{
    int n = 0;
    for (int h = 1; h < RAVIK_HANDLE_SLOTS; ++h) {
        if (xmemhdl_Lock_Handle((RavikHandle)h) != nullptr) ++n;
    }
    return n;
}

// Counts up from first, so with first = 1 the value of a byte is its position in the file plus
// one.
std::vector<uint8_t> bytes(size_t n, uint8_t first)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = (uint8_t)(first + i);
    return v;
}

class XstreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.install());
        // The counter is global and would carry a value over from an earlier test, so it is zeroed
        // before the check in TearDown.
        file_count_gbl = 0;
    }
    void TearDown() override
    {
        EXPECT_EQ(host.open_file_count(), 0);
        EXPECT_EQ(file_count_gbl, 0);
    }
    FakeHost host;
};

// Chaining only stores the name: f0 to f9 are accepted although no such files exist. The eleventh
// name is refused until the head is unchained, and the freed place then takes exactly one more.
TEST_F(XstreamTest, ChainingIsARingOfTen)
{
    EXPECT_EQ(xstream_Chain_Stream_File(0, "a.flm"), 0);  // not active
    EXPECT_EQ(xstream_Init_Stream_Engine(0, 0x200000), 1);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(xstream_Chain_Stream_File(0, ("f" + std::to_string(i)).c_str()), 1);
    }
    EXPECT_EQ(xstream_Chain_Stream_File(0, "eleven"), 0);
    EXPECT_EQ(xstream_Unchain_Current_Stream_File(0), 1);  // current is the head
    EXPECT_EQ(xstream_Chain_Stream_File(0, "eleven"), 1);  // reuses the freed slot
    EXPECT_EQ(xstream_Chain_Stream_File(0, "twelve"), 0);
    host.add_file(0, "eleven", bytes(3, 7));
    EXPECT_EQ(xstream_Use_Stream_File(0, "eleven"), 1);
    EXPECT_EQ(xstream_Use_Stream_File(0, "f0"), 0);  // unchained
    EXPECT_EQ(xstream_Use_Stream_File(0, "f1"), 0);  // chained, but no such file
    EXPECT_EQ(xstream_Exit_Stream_Engine(0), 1);
    // The data of "eleven" was still loaded, so exit had to free it.
    EXPECT_EQ(live_handles(), 0);
    EXPECT_EQ(xstream_Unchain_Current_Stream_File(0), 0);
    // Valid streams are 0 and 1; these are the values just outside on either side, and each call
    // must refuse them before it indexes anything.
    for (int16_t bad : {(int16_t)2, (int16_t)-1}) {
        EXPECT_EQ(xstream_Init_Stream_Engine(bad, 0), 0);
        EXPECT_EQ(xstream_Exit_Stream_Engine(bad), 0);
        EXPECT_EQ(xstream_Chain_Stream_File(bad, "x"), 0);
        EXPECT_EQ(xstream_Use_Stream_File(bad, "x"), 0);
        EXPECT_EQ(xstream_Unchain_Current_Stream_File(bad), 0);
        EXPECT_EQ(xstream_Read_From_Stream_Buffer(bad, 1, 0, 1), 0);
    }
    EXPECT_EQ(xstream_Get_Stream_Flag(), 0);
    xstream_Adjust_For_Penalty();
    xstream_Set_Stream_Tick_Counts();
}

// The fourth argument is the piece size and the third is an offset into the destination, not the
// file. The read position is kept by the stream, so ten bytes in pieces of 4 give 4, 4, 2 and then
// 0.
TEST_F(XstreamTest, ReadsInPiecesAndRewindsWithoutReloading)
{
    host.add_file(0, "speech.vo", bytes(10, 1));
    host.add_file(0, "empty.vo", std::vector<uint8_t>());
    ASSERT_EQ(xstream_Init_Stream_Engine(1, 0), 1);
    ASSERT_EQ(xstream_Chain_Stream_File(1, "speech.vo"), 1);
    ASSERT_EQ(xstream_Chain_Stream_File(1, "empty.vo"), 1);
    RavikHandle dst = xmemhdl_Alloc_Clear_Handle(8, 0);
    EXPECT_EQ(xstream_Read_From_Stream_Buffer(1, dst, 0, 4), 0);  // nothing loaded
    ASSERT_EQ(xstream_Use_Stream_File(1, "speech.vo"), 1);
    // Taken after the load but before the pieces, so the later comparison shows that neither
    // handing out pieces nor rewinding reads the file again.
    int reads = host.calls[3];
    std::vector<int32_t> got;
    for (int i = 0; i < 4; ++i) got.push_back(xstream_Read_From_Stream_Buffer(1, dst, 4, 4));
    EXPECT_EQ(got, (std::vector<int32_t>{4, 4, 2, 0}));
    EXPECT_EQ(((uint8_t*)xmemhdl_Lock_Handle(dst))[4], 9);  // last piece: bytes 9, 10
    EXPECT_EQ(((uint8_t*)xmemhdl_Lock_Handle(dst))[5], 10);
    int opens = host.calls[2];
    ASSERT_EQ(xstream_Use_Stream_File(1, "speech.vo"), 1);  // rewinds only
    EXPECT_EQ(host.calls[2], opens);
    EXPECT_EQ(host.calls[3], reads);
    EXPECT_EQ(xstream_Read_From_Stream_Buffer(1, dst, 0, 8), 8);
    EXPECT_EQ(((uint8_t*)xmemhdl_Lock_Handle(dst))[0], 1);
    // Refusals: past the destination, a piece larger than the room left, a bad handle.
    EXPECT_EQ(xstream_Read_From_Stream_Buffer(1, dst, 9, 1), 0);
    EXPECT_EQ(xstream_Read_From_Stream_Buffer(1, dst, -1, 1), 0);
    EXPECT_EQ(xstream_Read_From_Stream_Buffer(1, dst, 7, 2), 0);
    EXPECT_EQ(xstream_Read_From_Stream_Buffer(1, 0, 0, 2), 0);
    EXPECT_EQ(xstream_Read_From_Stream_Buffer(1, dst, 8, 0), 0);
    // A negative length compares unsigned: it asks for everything that is left.
    EXPECT_EQ(xstream_Read_From_Stream_Buffer(1, dst, 6, -1), 2);
    EXPECT_EQ(((uint8_t*)xmemhdl_Lock_Handle(dst))[7], 10);
    EXPECT_EQ(xstream_Read_From_Stream_Buffer(1, dst, 6, 2), 0);  // at the end
    ASSERT_EQ(xstream_Use_Stream_File(1, "speech.vo"), 1);
    // The length is first cut to what is left and only then checked against the room, so a huge
    // value becomes 10 and is refused as a whole.
    EXPECT_EQ(xstream_Read_From_Stream_Buffer(1, dst, 0, INT32_MIN), 0);  // all 10 do not fit in 8
    EXPECT_EQ(xstream_Read_From_Stream_Buffer(1, dst, 6, 2), 2);
    EXPECT_EQ(xstream_Use_Stream_File(1, "empty.vo"), 0);  // size 0
    // The refused empty file had been opened to learn its size and must be closed on that path
    // too.
    EXPECT_EQ(host.open_file_count(), 0);
    xmemhdl_Free_Handle(dst);
    xstream_Exit_Stream_Engine(1);
    EXPECT_EQ(live_handles(), 0);
}

// The call removes a name only when the current file is the head. Otherwise it reports success but
// just moves the current position on, keeping the name chained and the data loaded.
TEST_F(XstreamTest, UnchainingAwayFromTheHeadOnlyMovesOn)
{
    host.add_file(0, "one", bytes(2, 1));
    host.add_file(0, "two", bytes(2, 5));
    ASSERT_EQ(xstream_Init_Stream_Engine(0, 0), 1);
    xstream_Chain_Stream_File(0, "one");
    xstream_Chain_Stream_File(0, "two");
    ASSERT_EQ(xstream_Use_Stream_File(0, "two"), 1);
    EXPECT_EQ(xstream_Unchain_Current_Stream_File(0), 1);  // current is not the head
    EXPECT_EQ(live_handles(), 1);                          // "two" is still loaded
    ASSERT_EQ(xstream_Use_Stream_File(0, "one"), 1);
    EXPECT_EQ(xstream_Unchain_Current_Stream_File(0), 1);  // the head goes
    EXPECT_EQ(xstream_Use_Stream_File(0, "one"), 0);
    // "two" was current at the first unchain and can still be used, which shows that its name was
    // never removed.
    EXPECT_EQ(xstream_Use_Stream_File(0, "two"), 1);
    xstream_Exit_Stream_Engine(0);
    EXPECT_EQ(live_handles(), 0);
}

} // namespace
