/*
 * Checks the file layer of the game: opening with retries, block reads and writes, closing,
 * whole-file loads and the loading of strings into the far buffer. A storage fake serves the
 * files, can shorten reads and writes or fail a close, and records each call, so the tests can
 * count attempts as well as compare data. Questions to the player are answered from a scripted key
 * queue, and fatal errors are caught and compared as text. The open file, its name and the error
 * flag are globals shared by the calls, which is why a block read or a close follows a successful
 * fediskio_tryopenfile.
 */
#include "game/flight/fediskio.h"

#include "app/vek_input.h"
#include "game/cockpit/festring.h"
#include "game/cockpit/panel.h"
#include "game/flight/support/fatal_capture.h"
#include "game/flight/support/key_script.h"
#include "game/flight/support/storage_fake.h"
#include "game/flight/vek_flight_strings.h"
#include "game/flight/vek_palette_cycle.h"
#include "services/vek_profile.h"

#include "support/time_limit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string kMissingText = "Error! The following file is missing or inaccessible: ";

void set_edition(uint32_t edition)
{
    VekFlightProfile p{};
    p.flight_edition = edition;
    VekProfile_SetFlight(&p);
}

// Clears the shared file name, error flag and key queue before each test, so that a count or
// message can only come from the test itself.
class FediskioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_edition(0);
        VekFlightStrings_Forget();
        memset(openfilename, 0, sizeof(openfilename));
        fileerror = 0;
        VekGameShell_ClearKeys();
    }
    void TearDown() override
    {
        set_edition(0);
        VekGameShell_ClearKeys();
        // The tests point these at arrays on their own stack, which are gone by now.
        farbufferptr = farbufferend = nullptr;
        memset(farbufferptrs, 0, sizeof(farbufferptrs));
    }

    // Lists what each read delivered, not what it asked for; a final 0 is a read that found the
    // end.
    std::vector<size_t> read_bytes() const
    {
        std::vector<size_t> bytes;
        for (const auto& call : storage.reads) bytes.push_back(call.bytes);
        return bytes;
    }

    FlightStorageFake storage;
    FatalCapture fatal;
};

// The number of tries depends on the edition alone. Whether failure is fatal only decides what
// follows the last try: an error that ends the call, or a result of 0.
TEST_F(FediskioTest, OpensAreTriedFourTimesOnVek95AndTwiceOnVek98)
{
    struct Case {
        uint32_t edition;
        int16_t fatal;
        int32_t opens;
    };
    const Case cases[] = {{0, 0, 4}, {0, 1, 4}, {1, 0, 2}, {1, 1, 2}};
    for (const Case& c : cases) {
        set_edition(c.edition);
        storage.open_names.clear();
        // Neither success nor failure returns -1, so the check for 0 proves that the call came
        // back.
        int16_t result = -1;
        bool ended = fatal.run([&] { result = fediskio_tryopenfile(1, "absent.dat", "rb", c.fatal); });
        EXPECT_EQ(storage.opens("absent.dat"), c.opens);
        EXPECT_EQ(ended, c.fatal != 0);
        if (c.fatal) {
            EXPECT_EQ(fatal.message(), kMissingText + "absent.dat\n");
        } else {
            EXPECT_EQ(result, 0);
        }
        EXPECT_EQ(fileptr, nullptr);
        // The name stays set after a failed open, because the fatal message is built from it.
        EXPECT_STREQ(openfilename, "absent.dat");
    }
    storage.put(3, "pilot.qrd", {1, 2, 3});
    storage.open_names.clear();
    EXPECT_EQ(fediskio_tryopenfile(3, "pilot.qrd", "rb", 1), 1);
    EXPECT_NE(fileptr, nullptr);
    EXPECT_EQ(storage.opens("pilot.qrd"), 1);
    EXPECT_EQ(storage.open_file_root, 3);
    EXPECT_EQ(fediskio_tryclosefile(0), 0);
}

// The name buffer holds 255 characters and a terminator. A name of 256 fails although a file of
// that name is stored, and storage is not even asked.
TEST_F(FediskioTest, ANameTooLongForTheNameBufferFailsAsAMissingFileWould)
{
    std::string fits(255, 'a');
    std::string too_long(256, 'b');
    storage.put(1, fits, {1});
    storage.put(1, too_long, {1});
    EXPECT_EQ(fediskio_tryopenfile(1, fits.c_str(), "rb", 0), 1);
    fediskio_tryclosefile(0);
    EXPECT_EQ(std::string(openfilename), fits);

    storage.open_names.clear();
    EXPECT_EQ(fediskio_tryopenfile(1, too_long.c_str(), "rb", 0), 0);
    EXPECT_TRUE(storage.open_names.empty());
    EXPECT_EQ(strlen(openfilename), 255u);
    EXPECT_TRUE(fatal.run([&] { fediskio_tryopenfile(1, too_long.c_str(), "rb", 1); }));
    // The fixed text has 54 characters, so 74 of the name fit into the 128.
    EXPECT_EQ(fatal.message(), kMissingText + std::string(128 - kMissingText.size(), 'b') + "\n");
}

// The limit covers the fixed text and the name together but not the newline, hence 129 characters
// in all. Code 0 needs no file name, code 1 takes it from openfilename.
TEST_F(FediskioTest, FatalMessagesAreCutAtOneHundredTwentyEightCharacters)
{
    EXPECT_TRUE(fatal.run([] { fediskio_fatalerror(0); }));
    EXPECT_EQ(fatal.message(), "Error! Not Enough Memory!\n");

    strcpy(openfilename, "mission/m1.vek");
    EXPECT_TRUE(fatal.run([] { fediskio_fatalerror(1); }));
    EXPECT_EQ(fatal.message(), kMissingText + "mission/m1.vek\n");

    std::string name(200, 'n');
    name[0] = 'X';
    strcpy(openfilename, name.c_str());
    EXPECT_TRUE(fatal.run([] { fediskio_fatalerror(1); }));
    std::string expected = (kMissingText + name).substr(0, 128) + "\n";
    EXPECT_EQ(fatal.message(), expected);
    EXPECT_EQ(fatal.message().size(), 129u);
}

TEST_F(FediskioTest, PartialReadsArriveContiguousInTheBuffer)
{
    std::vector<uint8_t> file(60);
    for (size_t i = 0; i < file.size(); ++i) file[i] = (uint8_t)(i * 7 + 1);
    storage.put(1, "records.dat", file);
    ASSERT_EQ(fediskio_tryopenfile(1, "records.dat", "rb", 1), 1);
    // The caps count records per read. Ten are wanted: 3 arrive, then 0, 2 and 4, and the last
    // read gets the remaining 1. A read that delivers nothing is simply tried again.
    storage.read_caps = {3, 0, 2, 4};
    std::vector<uint8_t> buffer(60, 0);
    // A stale error must be cleared by a read that succeeds.
    fileerror = 5;
    EXPECT_EQ(fediskio_readfileblock(buffer.data(), 6, 10, fileptr), 10);
    EXPECT_EQ(buffer, file);
    EXPECT_EQ(fileerror, 0);
    ASSERT_EQ(storage.reads.size(), 5u);
    const size_t asked[] = {10, 7, 7, 5, 1};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(storage.reads[i].count, asked[i]) << i;
    EXPECT_TRUE(VekGameShell_ReadKey() == 0);
}

// The file is long enough, so the shortage looks like a device fault and not like its end. For
// "r?rF" the reads are 15 + 5 + 5 = 25, as the question mark costs none.
TEST_F(FediskioTest, ReadsThatStayShortAskThePlayer)
{
    struct Case {
        const char* keys;
        size_t reads;
    };
    // 15 tries, then the question; R or r gives exactly 5 more; F or f gives up; any
    // other key asks again without reading.
    const Case cases[] = {{"F", 15}, {"f", 15}, {"xF", 15}, {"rF", 20}, {"Rf", 20}, {"rRF", 25}, {"r?rF", 25}};
    for (const Case& c : cases) {
        // The bytes are there but do not come (as from a damaged disc).
        storage.put(1, "short.dat", std::vector<uint8_t>(8, 0));
        storage.reads.clear();
        storage.read_cap = 0;
        ASSERT_EQ(fediskio_tryopenfile(1, "short.dat", "rb", 1), 1);
        KeyScript_Set(c.keys);
        fileerror = 0;
        uint8_t buffer[8];
        EXPECT_TRUE(fatal.run([&] { fediskio_readfileblock(buffer, 4, 2, fileptr); })) << c.keys;
        EXPECT_EQ(storage.reads.size(), c.reads) << c.keys;
        EXPECT_EQ(fileerror, 1) << c.keys;
        EXPECT_EQ(fatal.message(), kMissingText + "short.dat\n");
        // An empty queue shows that each scripted key was taken by a question.
        EXPECT_FALSE(VekGameShell_KeyPending()) << c.keys;
        EXPECT_EQ(colorcycleuserflag, 0);
    }
}

TEST_F(FediskioTest, AReadThatMeetsTheEndOfTheFileEndsAtOnce)
{
    // Five bytes for two four-byte records: nothing more can come, so the question is
    // never put (no key could answer it) and the file is reported as damaged, not as
    // missing.
    VekTestTimeLimit limit(10, "reading past the end of a file");
    storage.put(1, "cut.dat", {1, 2, 3, 4, 5});
    ASSERT_EQ(fediskio_tryopenfile(1, "cut.dat", "rb", 1), 1);
    fileerror = 0;
    uint8_t buffer[8];
    EXPECT_TRUE(fatal.run([&] { fediskio_readfileblock(buffer, 4, 2, fileptr); }));
    EXPECT_EQ(storage.reads.size(), 1u);  // one record came, the read stopped at the end
    EXPECT_EQ(fileerror, 1);
    EXPECT_EQ(fatal.message(), "Error! The following file is damaged (truncated): cut.dat\n");
}

TEST_F(FediskioTest, ARetryThatSucceedsReturnsTheWholeCount)
{
    storage.put(1, "late.dat", {9, 8, 7, 6});
    ASSERT_EQ(fediskio_tryopenfile(1, "late.dat", "rb", 1), 1);
    // The first 15 reads bring nothing and lead to the question. After r, read 16 brings one
    // record and read 17 the other, which must land behind the first.
    storage.read_caps = std::deque<size_t>(15, 0);
    storage.read_caps.push_back(1);
    KeyScript_Set("r");
    uint8_t buffer[4] = {};
    EXPECT_EQ(fediskio_readfileblock(buffer, 2, 2, fileptr), 2);
    EXPECT_EQ(storage.reads.size(), 17u);
    EXPECT_EQ(memcmp(buffer, "\x09\x08\x07\x06", 4), 0);
    EXPECT_EQ(fileerror, 0);
}

// The question draws with its own font, bounds, color and cursor, so each of these is set to an
// unusual value first and compared afterwards. Any key is returned as it is; judging it is left to
// the caller.
TEST_F(FediskioTest, TheQuestionRestoresTheTextStateAndReturnsTheKey)
{
    festring_state = VekFlightTextState{};
    festring_setfontsize(2);
    festring_setbound(1, 2, 3, 4);
    festring_settextcolor(17);
    festring_setcursor(5, 6);
    VekFlightTextState before = festring_state;
    KeyScript_Set("q");
    EXPECT_EQ(fediskio_displayerror(), 'q');
    EXPECT_EQ(memcmp(&festring_state, &before, sizeof(before)), 0);
    EXPECT_EQ(fontflag, 2);
    EXPECT_EQ(colorcycleuserflag, 0);
}

// The second write stores two of three records and returns 0, not 2, so a caller sees a short
// write as a plain failure. The bytes already written stay: 9 + 6 = 15.
TEST_F(FediskioTest, WritesAreNotRetriedAndShortWritesSetTheError)
{
    ASSERT_EQ(fediskio_tryopenfile(3, "out.dat", "wb", 1), 1);
    const uint8_t data[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(fediskio_writefileblock(data, 3, 3, fileptr), 3u);
    EXPECT_EQ(fileerror, 0);
    storage.write_caps = {2};
    EXPECT_EQ(fediskio_writefileblock(data, 3, 3, fileptr), 0u);
    EXPECT_EQ(fileerror, 1);
    EXPECT_EQ(storage.writes.size(), 2u);
    EXPECT_EQ(fediskio_tryclosefile(0), 0);
    EXPECT_EQ(storage.get(3, "out.dat").size(), 15u);
}

// The file pointer is cleared even when the close fails, so the file cannot be closed twice.
TEST_F(FediskioTest, AFailedCloseDeletesTheFileOnlyWhenAsked)
{
    struct Case {
        int32_t close_result;
        int16_t delete_on_failure;
        int16_t result;
        bool removed;
    };
    const Case cases[] = {{0, 1, 0, false}, {-1, 0, 1, false}, {-1, 1, 1, true}};
    for (const Case& c : cases) {
        storage.removed.clear();
        // Stored anew each time, since a case may have removed it.
        storage.put(3, "half.dat", {1, 2});
        ASSERT_EQ(fediskio_tryopenfile(3, "half.dat", "r+b", 1), 1);
        storage.close_result = c.close_result;
        EXPECT_EQ(fediskio_tryclosefile(c.delete_on_failure), c.result);
        EXPECT_EQ(storage.has(3, "half.dat"), !c.removed);
        EXPECT_EQ(storage.removed.size(), c.removed ? 1u : 0u);
        EXPECT_EQ(fileptr, nullptr);
    }
}

// A chunk shorter than requested ends the load, so 700 bytes need two reads, while 1024 need a
// third that returns nothing. When the destination is full, that extra read tells a file that just
// fits from one that is too long.
TEST_F(FediskioTest, WholeFilesAreReadInChunksOfFiveHundredTwelve)
{
    struct Case {
        size_t length;
        uint32_t capacity;
        std::vector<size_t> chunks;
    };
    const Case cases[] = {
        {1024, 4096, {512, 512, 0}},
        {700, 4096, {512, 188}},
        {0, 4096, {0}},
        {1024, 1024, {512, 512, 0}},  // exactly full: one byte more is looked for
        {700, 700, {512, 188, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file(c.length);
        for (size_t i = 0; i < file.size(); ++i) file[i] = (uint8_t)(i % 251);
        storage.put(1, "whole.bin", file);
        storage.reads.clear();
        // The byte behind the capacity is a guard that must keep its value.
        std::vector<uint8_t> buffer(c.capacity + 1, 0xCC);
        EXPECT_EQ(fediskio_readfiletofarmemory(1, "whole.bin", buffer.data(), c.capacity), c.length);
        EXPECT_EQ(read_bytes(), c.chunks) << c.length << "/" << c.capacity;
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + (long)c.length), file);
        EXPECT_EQ(buffer[c.capacity], 0xCC);
        EXPECT_EQ(storage.open_files, 0);
    }
}

// One byte too many is an error and not a silent cut, with a message that names the limit. A
// missing file keeps the usual text and the four tries of edition 0.
TEST_F(FediskioTest, AWholeFileLargerThanItsDestinationIsFatal)
{
    storage.put(1, "big.fnt", std::vector<uint8_t>(1025, 1));
    std::vector<uint8_t> buffer(1025, 0xCC);
    EXPECT_TRUE(fatal.run([&] { fediskio_readfiletofarmemory(1, "big.fnt", buffer.data(), 1024); }));
    EXPECT_EQ(fatal.message(), "Error! The following file is larger than the game can load (1024 bytes): big.fnt\n");
    EXPECT_EQ(buffer[1024], 0xCC);

    EXPECT_TRUE(fatal.run([&] { fediskio_readfiletofarmemory(1, "none.fnt", buffer.data(), 1024); }));
    EXPECT_EQ(fatal.message(), kMissingText + "none.fnt\n");
    EXPECT_EQ(storage.opens("none.fnt"), 4);
}

// The arguments after the name are the first slot, the number of strings to store and the number
// to skip first. Skipping "one" and "two" leaves "three" at offset 0, the empty string at 6 and
// "five" at 7. The last string has no terminator in the file, yet gets one in the buffer.
TEST_F(FediskioTest, BufferDataSkipsThenStoresEachStringWithItsTerminator)
{
    // The pieces are joined at run time, because the f of "five" written straight after the escape
    // would be read as another hex digit.
    const std::string file = std::string("one\xFF") + "two\xFF" + "three\xFF" + "\xFF" + "five";
    storage.putText(1, "parts.pnl", file);
    uint8_t far[64];
    memset(far, 0xAA, sizeof(far));
    farbufferptr = far;
    farbufferend = far + sizeof(far);
    EXPECT_EQ(fediskio_loadbufferdata("parts.pnl", 7, 3, 2), 0);
    const uint8_t expected[] = {'t', 'h', 'r', 'e', 'e', 0xFF, 0xFF, 'f', 'i', 'v', 'e', 0xFF};
    EXPECT_EQ(memcmp(far, expected, sizeof(expected)), 0);
    EXPECT_EQ(far[sizeof(expected)], 0xAA);
    EXPECT_EQ(farbufferptrs[7], far);
    EXPECT_EQ(farbufferptrs[8], far + 6);
    EXPECT_EQ(farbufferptrs[9], far + 7);
    EXPECT_EQ(farbufferptrs[6], nullptr);
    EXPECT_EQ(farbufferptrs[10], nullptr);
    // The pointer moves behind the stored strings, so a further load would continue there.
    EXPECT_EQ(farbufferptr, far + sizeof(expected));
    EXPECT_EQ(storage.open_files, 0);

    EXPECT_TRUE(fatal.run([] { fediskio_loadbufferdata("absent.pnl", 0, 1, 0); }));
    EXPECT_EQ(fatal.message(), kMissingText + "absent.pnl\n");
}

// Both limits are exact. The two strings need 7 + 2 = 9 bytes with their terminators, so 9 bytes
// of room pass and 8 fail, and slot 264 is the last one.
TEST_F(FediskioTest, BufferDataNeverWritesPastTheFarBufferOrItsSlots)
{
    storage.putText(1, "icons.dat", std::string("abcdef\xFF") + "g\xFF");
    uint8_t far[16];

    struct Case {
        int32_t room;
        int32_t first_slot;
        int32_t count;
        bool fatal;
    };
    const Case cases[] = {
        {7, 0, 1, false},    // "abcdef" and its terminator fit exactly
        {6, 0, 1, true},     // one byte short
        {9, 0, 2, false},
        {8, 0, 2, true},     // the second terminator does not fit
        {16, 264, 1, false}, // the last slot
        {16, 264, 2, true},  // one slot past the table
        {16, -1, 1, true},
    };
    for (const Case& c : cases) {
        memset(far, 0xAA, sizeof(far));
        memset(farbufferptrs, 0, sizeof(farbufferptrs));
        farbufferptr = far;
        farbufferend = far + c.room;
        bool ended = fatal.run([&] { fediskio_loadbufferdata("icons.dat", c.first_slot, c.count, 0); });
        EXPECT_EQ(ended, c.fatal) << c.room << " " << c.first_slot << " " << c.count;
        // Everything from the end of the room onward must keep its fill value, also when the load
        // fails halfway.
        for (int32_t i = c.room; i < (int32_t)sizeof(far); ++i) EXPECT_EQ(far[i], 0xAA) << c.room << " at " << i;
        EXPECT_LE(farbufferptr, far + c.room);
    }
    // Without a far buffer the load must end in a fatal error before anything is stored.
    farbufferptr = nullptr;
    EXPECT_TRUE(fatal.run([] { fediskio_loadbufferdata("icons.dat", 0, 1, 0); }));
}

} // namespace
