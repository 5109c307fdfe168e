/*
 * Checks how "strings.dat" becomes the global text pointers of the flight. A test builds the
 * file's bytes from a list of cells, puts them in the fake storage and loads them under a capture
 * that reports a fatal exit instead of ending the process. The loader checks the whole table
 * before the globals are pointed at its cells. Table and globals outlast a test, so the fixture
 * drops the pointers first and then clears the table.
 */
#include "game/flight/vek_flight_strings.h"

#include "game/flight/fediskio.h"
#include "game/flight/support/fatal_capture.h"
#include "game/flight/support/storage_fake.h"
#include "game/flight/vek_world.h"
#include "services/vek_string_table.h"
#include "support/strings_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The built-in wording, which applies here because no table has been loaded to replace it.
const std::string kMissingText = "Error! The following file is missing or inaccessible: ";

// Each text carries its own index, so a wrong pointer shows which cell it hit. The special texts
// are written only where the count reaches them: with 11 cells, cell 10 stays "c10".
std::vector<std::string> cells(size_t count)
{
    std::vector<std::string> texts(count);
    for (size_t i = 0; i < count; ++i) texts[i] = "c" + std::to_string(i);
    if (count > 11) {
        texts[10] = "Out of memory!\n";
        texts[11] = "Cannot read ";
    }
    for (size_t k = 0; k < 69 && 615 + k < count; ++k) texts[615 + k] = "S" + std::to_string(k);
    if (count > 684) texts[684] = "View the replay?";
    return texts;
}

class FlightStringsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The globals point into the table, so they are dropped before its memory is cleared.
        VekFlightStrings_Forget();
        VekStringTable_Clear();
    }
    // Loads the bytes as "strings.dat"; true when that ended in a fatal exit.
    bool load(const std::vector<uint8_t>& bytes)
    {
        storage.put(1, "strings.dat", bytes);
        return fatal.run([] { fediskio_loadstringdata(1); });
    }

    FlightStorageFake storage;
    FatalCapture fatal;
};

TEST_F(FlightStringsTest, GlobalsPointAtTheirCells)
{
    // 690 cells end at index 689, which is wingmanstrings[4]; the next entry has no cell and reads
    // as empty.
    ASSERT_FALSE(load(VekStringsFile_Build(cells(690))));
    EXPECT_STREQ(systemstrings[0], "c0");
    EXPECT_STREQ(flightloadstrings[5], "c17");
    EXPECT_STREQ(gatelevelstr, "c22");
    EXPECT_STREQ(goalescapestr, "c27");
    EXPECT_STREQ(condstrings[20], "c48");
    EXPECT_STREQ(goal_of_string, "c96");
    EXPECT_STREQ(goalallfgstring, "c102");
    EXPECT_STREQ(goalgenusstrings[15], "c164");
    EXPECT_STREQ(hostilestr, "c264");
    EXPECT_STREQ(neutralstr, "c266");
    EXPECT_STREQ(messagetable[0], "c270");
    EXPECT_STREQ(messagetable[214], "c484");
    EXPECT_STREQ(optionstrings[0], "c485");
    EXPECT_STREQ(settingstrings[14], "c513");
    EXPECT_STREQ(diststring, "c514");
    EXPECT_STREQ(timetodeststring, "c529");
    EXPECT_STREQ(unknownstring, "c598");
    EXPECT_STREQ(buoystr[15], "c614");
    EXPECT_STREQ(viewfilmstr, "View the replay?");
    EXPECT_STREQ(wingmanstrings[0], "c685");
    EXPECT_STREQ(wingmanstrings[4], "c689");
    EXPECT_STREQ(wingmanstrings[5], "");  // past the file's cells
    EXPECT_STREQ(spec_name_ptrs[0], "S0");
    EXPECT_STREQ(spec_name_ptrs[68], "S68");
    // Load messages start at cell 12, so message 6 is cell 18, right after flightloadstrings[5] at
    // 17.
    EXPECT_STREQ(VekFlightStrings_LoadMessage(6), "c18");

    // The fatal texts are now the file's.
    strcpy(openfilename, "tiny.fnt");
    EXPECT_TRUE(fatal.run([] { fediskio_fatalerror(1); }));
    EXPECT_EQ(fatal.message(), "Cannot read tiny.fnt\n");
    EXPECT_TRUE(fatal.run([] { fediskio_fatalerror(0); }));
    EXPECT_EQ(fatal.message(), "Out of memory!\n");

    // Without a reload the globals follow the table resolved last.
    fediskio_loadstringdata(0);
    EXPECT_STREQ(messagetable[1], "c271");
}

TEST_F(FlightStringsTest, CellsTheFileLacksReadAsEmptyTexts)
{
    // Ends inside the messages: they start at cell 270, so index 29 is the last cell, 299, and
    // index 30 is already missing.
    ASSERT_FALSE(load(VekStringsFile_Build(cells(300))));
    EXPECT_STREQ(messagetable[29], "c299");
    EXPECT_STREQ(messagetable[30], "");
    EXPECT_STREQ(viewfilmstr, "");
    EXPECT_STREQ(spec_name_ptrs[5], "");
    EXPECT_STREQ(wingmanstrings[3000], "");

    // Too few cells for the fatal texts: the built-in ones stay.
    ASSERT_FALSE(load(VekStringsFile_Build(cells(11))));
    EXPECT_STREQ(systemstrings[10], "c10");
    EXPECT_TRUE(fatal.run([] { fediskio_fatalerror(0); }));
    EXPECT_EQ(fatal.message(), "Error! Not Enough Memory!\n");

    // A table with no cells is valid: it loads without a fatal exit, and every text read here is
    // empty.
    ASSERT_FALSE(load(VekStringsFile_Build({})));
    EXPECT_STREQ(systemstrings[0], "");
    EXPECT_STREQ(VekFlightStrings_LoadMessage(0), "");
}

TEST_F(FlightStringsTest, AFileThatIsNotAWholeTableIsRefused)
{
    std::vector<uint8_t> good = VekStringsFile_Build(cells(690));

    // A single cell costs nine bytes besides its text, so this file is one byte too large and the
    // next one fills the limit exactly.
    std::vector<uint8_t> oversize = VekStringsFile_Build({std::string(VEK_STRING_TABLE_BYTES - 8, 'x')});
    ASSERT_GT(oversize.size(), (size_t)VEK_STRING_TABLE_BYTES);
    std::vector<uint8_t> exactly = VekStringsFile_Build({std::string(VEK_STRING_TABLE_BYTES - 9, 'x')});
    ASSERT_EQ(exactly.size(), (size_t)VEK_STRING_TABLE_BYTES);

    std::vector<uint8_t> past_end = good;
    // The file size is the first offset that lies outside the file, one past its last byte.
    VekStringsFile_SetOffset(past_end, 300, (uint32_t)good.size());
    std::vector<uint8_t> into_offsets = good;
    // Byte 8 is within the offset list of a 690-cell file, where no text can start.
    VekStringsFile_SetOffset(into_offsets, 5, 8);
    // Takes the last text's terminator away, so reading it would run past the end of the file.
    std::vector<uint8_t> cut_in_text(good.begin(), good.end() - 3);
    std::vector<uint8_t> cut_in_offsets(good.begin(), good.begin() + 40);
    std::vector<uint8_t> three_bytes = {1, 0, 0};

    struct Case {
        const char* what;
        const std::vector<uint8_t>* bytes;
        bool refused;
    };
    const std::string too_large =
        "Error! The following file is larger than the game can load (" + std::to_string(VEK_STRING_TABLE_BYTES) +
        " bytes): strings.dat\n";
    // The two accepted files come first, so each refusal must also drop the pointers left by an
    // earlier good load.
    const Case cases[] = {
        {"good", &good, false},
        {"exactly the buffer", &exactly, false},
        {"larger than the buffer", &oversize, true},
        {"offset past the end", &past_end, true},
        {"offset into the offsets", &into_offsets, true},
        {"last text cut", &cut_in_text, true},
        {"offsets cut", &cut_in_offsets, true},
        {"three bytes", &three_bytes, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(load(*c.bytes), c.refused) << c.what;
        if (!c.refused) continue;
        // Refused before any cell was taken: the message names the file and its real
        // fault (too large, or no string table, with the reason in brackets).
        const std::string head = "Error! The following file is not a valid string table: strings.dat (";
        if (c.bytes == &oversize) {
            EXPECT_EQ(fatal.message(), too_large);
        } else {
            EXPECT_EQ(fatal.message().substr(0, head.size()), head) << c.what;
            EXPECT_EQ(fatal.message().substr(fatal.message().size() - 2), ")\n") << c.what;
            // Longer than the head and the closing two characters, so the reason in the brackets
            // is not empty.
            EXPECT_GT(fatal.message().size(), head.size() + 2) << c.what;
        }
        EXPECT_EQ(messagetable, nullptr) << c.what;
        EXPECT_STREQ(VekFlightStrings_LoadMessage(0), "") << c.what;
    }
}

TEST_F(FlightStringsTest, AMissingFileIsFatal)
{
    // Nothing was put in the storage, so the open itself fails and the message names the file.
    EXPECT_TRUE(fatal.run([] { fediskio_loadstringdata(1); }));
    EXPECT_EQ(fatal.message(), kMissingText + "strings.dat\n");
}

TEST_F(FlightStringsTest, ForgettingTheTableLeavesNoPointerIntoIt)
{
    ASSERT_FALSE(load(VekStringsFile_Build(cells(690))));
    // The single pointers and messagetable become null, the species names read as empty texts, and
    // the fatal texts return to the built-in array, so an error can still be reported without a
    // table.
    VekFlightStrings_Forget();
    EXPECT_EQ(messagetable, nullptr);
    EXPECT_EQ(viewfilmstr, nullptr);
    EXPECT_STREQ(spec_name_ptrs[3], "");
    EXPECT_EQ(fatalerrstrings, fatalerrstr);
}

} // namespace
