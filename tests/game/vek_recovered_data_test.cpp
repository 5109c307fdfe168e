/*
 * Checks the lookup that turns a species number into the place of its sprite, given as two words:
 * the entry, then the archive in the high byte with a low byte of 1 for certain display modes. The
 * answer depends on the species table, the mission's training flag and the flight resolution, all
 * globals that the fixture resets around each test. The tests set those globals, call the lookup
 * and compare both words, which are cleared when there is no location.
 */
#include "game/vek_recovered_data.h"

#include <gtest/gtest.h>

#include <string>

#include "assets/support/catalog_builder.h"
#include "game/flight/vek_world.h"
#include "game/render/vek_flight_resolution.h"

namespace {

class RecoveredData : public ::testing::Test {
protected:
    void SetUp() override
    {
        VekTestSpecies_Reset();
        mission.training = 0;
        flightResolution = 0;
    }
    void TearDown() override
    {
        VekTestSpecies_Reset();
        mission.training = 0;
        flightResolution = 0;
    }
    // A species the mission loads as a sprite from archive `archive`, entry `entry`.
    static void sprite(int species, uint8_t archive, uint8_t entry)
    {
        VekSpecies& s = species_table[species];
        s.source_flags = 2;
        // Bit 2 marks a sprite and 0x10 marks it as needed in this mission; together with a
        // nonzero shape handle that is enough for the lookup to succeed outside training.
        s.load_flags = 0x10 | 2;
        s.shape_handle = 7;
        s.archive = archive;
        s.entry = entry;
    }
};

} // namespace

TEST_F(RecoveredData, XactLocationOfTheMissionsSprites)
{
    struct Case {
        std::string what;
        uint8_t source_flags, load_flags;
        uint16_t shape_handle;
        uint8_t archive;
        uint8_t training;
        uint16_t resolution;
        bool found;
        uint16_t word1;
    };
    // The low two load bits must be exactly 2, with 0x10 or 0x08 beside them; 0x40 further limits
    // the species to training, so 0x52 is found only there. Modes 257, 273 and 511 (0x101, 0x111,
    // 0x1FF) set the low byte of the second word, while 258 (0x102) and 19 do not.
    const Case cases[] = {
        {"a sprite needed in this mission", 2, 0x12, 7, 1, 0, 19, true, 0x100},
        {"needed always", 2, 0x0A, 7, 2, 0, 19, true, 0x200},
        {"in a 640x480 mode", 2, 0x12, 7, 0, 0, 257, true, 0x001},
        {"in mode 273", 2, 0x12, 7, 2, 0, 273, true, 0x201},
        {"in mode 511", 2, 0x12, 7, 1, 0, 511, true, 0x101},
        {"in mode 258", 2, 0x12, 7, 1, 0, 258, true, 0x100},
        {"not stored in an archive", 0, 0x12, 7, 1, 0, 19, false, 0},
        {"other source bits only", 5, 0x12, 7, 1, 0, 19, false, 0},
        {"not needed", 2, 0x02, 7, 1, 0, 19, false, 0},
        {"a shape", 2, 0x11, 7, 1, 0, 19, false, 0},
        {"shape and sprite bits", 2, 0x13, 7, 1, 0, 19, false, 0},
        {"neither", 2, 0x10, 7, 1, 0, 19, false, 0},
        {"not loaded", 2, 0x12, 0, 1, 0, 19, false, 0},
        {"archive 3", 2, 0x12, 7, 3, 0, 19, false, 0},
        {"training only, outside training", 2, 0x52, 7, 1, 0, 19, false, 0},
        {"training only, in training", 2, 0x52, 7, 1, 1, 19, true, 0x100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VekTestSpecies_Reset();
        VekSpecies& s = species_table[120];
        s.source_flags = c.source_flags;
        s.load_flags = c.load_flags;
        s.shape_handle = c.shape_handle;
        s.archive = c.archive;
        s.entry = 33;
        mission.training = c.training;
        flightResolution = c.resolution;
        // Filled with other values first, so that a refusal is seen to write zeros and not just to
        // leave the words alone.
        uint16_t out[2] = {0xAAAA, 0xBBBB};
        EXPECT_EQ(VekRecoveredData_SpeciesXactLocation(120, out), c.found);
        EXPECT_EQ(out[0], c.found ? 33 : 0);
        EXPECT_EQ(out[1], c.word1);
    }
}

// Species numbers run from 0 to 160 inclusive. Anything above is refused with both words cleared,
// and a null output is refused even for a species that has a location.
TEST_F(RecoveredData, XactLocationBounds)
{
    sprite(160, 0, 5);
    sprite(0, 2, 9);
    uint16_t out[2] = {1, 1};
    EXPECT_TRUE(VekRecoveredData_SpeciesXactLocation(160, out));
    EXPECT_EQ(out[0], 5);
    EXPECT_TRUE(VekRecoveredData_SpeciesXactLocation(0, out));
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[1], 0x200);
    out[0] = out[1] = 1;
    EXPECT_FALSE(VekRecoveredData_SpeciesXactLocation(161, out));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_FALSE(VekRecoveredData_SpeciesXactLocation(0xFFFF, out));
    EXPECT_FALSE(VekRecoveredData_SpeciesXactLocation(160, nullptr));
    // A species the mission needs as sprites has no model location.
    EXPECT_FALSE(VekRecoveredData_SpeciesDosModelLocation(160, out));
}
