/*
 * Checks the tables and lookups the flight world rests on: finding a free object slot for a genus,
 * getting genus, flags and craft data row from a species, and telling what a 16-bit handle refers
 * to. The species table links them, since it gives the genus, and the genus decides which range of
 * slots is searched. These tables are writable globals that the tests change on purpose, so the
 * fixture zeroes the objects, selects edition 0 and resets the catalogue before and after each
 * test. The edition has to be set separately because a catalogue reset keeps the current one.
 */
#include "game/flight/vek_world.h"

#include "game/flight/vek_catalogue.h"
#include "game/flight/vek_species.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class VekWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A species of 0 marks a free slot, so zeroed objects leave every range open to
        // create_findslot.
        memset(objects, 0, sizeof(objects));
        VekSpecies_ApplyFlightEdition(0);
        VekCatalogue_Reset();
    }
    void TearDown() override
    {
        memset(objects, 0, sizeof(objects));
        VekSpecies_ApplyFlightEdition(0);
        VekCatalogue_Reset();
    }
};

TEST_F(VekWorldTest, CraftTakeTheFirstFreeCraftSlotAndTheThirtyThirdFindsNone)
{
    objects[0].species = 3;
    objects[2].species = 3;
    // Slot 1 is free by its species but still holds old data. Finding it has to wipe the record,
    // or the next object would inherit this owner and explosion size.
    objects[1].owner = 7;
    objects[1].explosion_size = 4;
    EXPECT_EQ(create_findslot(4), 1);
    EXPECT_EQ(objects[1].owner, 0);
    EXPECT_EQ(objects[1].explosion_size, 0);
    for (int32_t slot = 0; slot < 32; ++slot) objects[slot].species = 1;
    for (uint16_t genus = 0; genus <= 5; ++genus) EXPECT_EQ(create_findslot(genus), -1) << genus;
    // The next range is untouched by full craft slots.
    EXPECT_EQ(create_findslot(6), 32);
    // Freeing the last craft slot shows that the search runs as far as 31.
    objects[31].species = 0;
    EXPECT_EQ(create_findslot(0), 31);
}

TEST_F(VekWorldTest, EachGenusFindsSlotsOnlyInItsOwnRange)
{
    struct Case {
        uint16_t genus;
        int32_t first;  // -1: no range
        int32_t end;
    };
    const Case cases[] = {{0, 0, 32},   {5, 0, 32},   {6, 32, 48},  {7, 48, 80},  {8, -1, 0},
                          {10, -1, 0},  {11, 80, 96}, {12, -1, 0},  {13, 96, 112}, {14, -1, 0},
                          {15, -1, 0},  {0xFFFF, -1, 0}};
    for (const Case& c : cases) {
        memset(objects, 0, sizeof(objects));
        EXPECT_EQ(create_findslot(c.genus), c.first) << c.genus;
        // Without a range, first is -1 and must not be used as an index below.
        if (c.first < 0) continue;
        // Filling all but the last slot makes the search walk the whole range: for genus 7, slots
        // 48 to 78 are taken and 79 is found. Once that is full too, the answer must be -1 and not
        // a slot of the next range.
        for (int32_t slot = c.first; slot < c.end - 1; ++slot) objects[slot].species = 200;
        EXPECT_EQ(create_findslot(c.genus), c.end - 1) << c.genus;
        objects[c.end - 1].species = 200;
        EXPECT_EQ(create_findslot(c.genus), -1) << c.genus;
    }
}

TEST_F(VekWorldTest, ConversionTablesHoldTheirListedValues)
{
    EXPECT_EQ(genusconvert[4], 2);
    EXPECT_EQ(genusconvert[3], 4);
    EXPECT_EQ(genusconvert[8], 2);
    EXPECT_EQ(familyconvert[2], 2);
    struct Case {
        int32_t type, species;
    };
    // Types can share a species: 10 and 11 both give 8, 32 and 36 both give 32. The result can
    // also lie far from the index, as 88 gives 235.
    const Case cases[] = {{0, 0},   {9, 9},   {10, 8},  {11, 8},   {12, 12}, {31, 26}, {32, 32},
                          {36, 32}, {39, 38}, {54, 53}, {55, 55},  {85, 85}, {86, 100}, {87, 87}, {88, 235}};
    for (const Case& c : cases) EXPECT_EQ(speciesconvert[c.type], c.species) << c.type;
    EXPECT_EQ(playerside, 1);
}

TEST_F(VekWorldTest, CraftDataRowComesFromTheSpeciesAndIsNoneBeyondTheTable)
{
    // 160 still reads its row and 161 does not. 235, which speciesconvert gives for type 88, must
    // likewise answer none instead of reading past the table.
    species_table[12].spec = 4;
    species_table[160].spec = 68;
    EXPECT_EQ(spec_getspecnum(12), 4);
    EXPECT_EQ(spec_getspecnum(160), 68);
    EXPECT_EQ(spec_getspecnum(161), VEK_SPEC_NONE);
    EXPECT_EQ(spec_getspecnum(235), VEK_SPEC_NONE);
    EXPECT_EQ(spec_getspecnum(0xFFFF), VEK_SPEC_NONE);
}

TEST_F(VekWorldTest, HandlesNameSlotsStaticsAndWaypoints)
{
    struct Case {
        uint16_t handle;
        VekHandleKind kind;
        int32_t index;
    };
    const Case cases[] = {
        {0, VEK_HANDLE_KIND_OBJECT, 0},           {119, VEK_HANDLE_KIND_OBJECT, 119},
        {120, VEK_HANDLE_KIND_INVALID, -1},       {255, VEK_HANDLE_KIND_NONE, -1},
        {0x37FF, VEK_HANDLE_KIND_INVALID, -1},    {0x3800, VEK_HANDLE_KIND_STATIC, 0},
        {0x383F, VEK_HANDLE_KIND_STATIC, 63},     {0x3840, VEK_HANDLE_KIND_INVALID, -1},
        {0x8000, VEK_HANDLE_KIND_WAYPOINT, 0},    {0x800E, VEK_HANDLE_KIND_WAYPOINT, 14},
        {0x800F, VEK_HANDLE_KIND_INVALID, -1},    {0xFFFF, VEK_HANDLE_KIND_NONE, -1},
    };
    for (const Case& c : cases) {
        // No case expects 99, so a call that leaves the index unwritten shows up, even for handles
        // that name nothing.
        int32_t index = 99;
        EXPECT_EQ(VekHandle_Kind(c.handle, &index), c.kind) << c.handle;
        EXPECT_EQ(index, c.index) << c.handle;
    }
    EXPECT_EQ(VekHandle_Static(5), 0x3805);
    EXPECT_EQ(VekHandle_Waypoint(4), 0x8004);
}

TEST_F(VekWorldTest, FlightEditionSetsTheFlagsOfTheThreeWarheadSpecies)
{
    species_table[144].flags = 3;
    species_table[148].flags = 5;
    // The flags are replaced, not combined: adding 64 to 0x81 would give 0xC1, and the check wants
    // exactly 64.
    species_table[146].flags = 0x81;
    VekSpecies_ApplyFlightEdition(1);
    for (int32_t s = 145; s <= 147; ++s) EXPECT_EQ(species_table[s].flags, 64) << s;
    EXPECT_EQ(VekSpecies_FlightEdition(), 1);
    VekSpecies_ApplyFlightEdition(0);
    for (int32_t s = 145; s <= 147; ++s) EXPECT_EQ(species_table[s].flags, 0) << s;
    EXPECT_EQ(species_table[144].flags, 3);
    EXPECT_EQ(species_table[148].flags, 5);
    // 7 sets the same flags as 1, so what counts here is zero against non-zero.
    VekSpecies_ApplyFlightEdition(7);
    EXPECT_EQ(species_table[147].flags, 64);
}

TEST_F(VekWorldTest, CatalogueGivesEachSpeciesRangeItsGenusAndNoCraftData)
{
    struct Case {
        int32_t species, genus;
    };
    // Both ends of most runs are listed, so a boundary that moves by one fails. Genus 3 has two
    // runs, on either side of genus 4.
    const Case cases[] = {{1, 0},    {16, 0},   {17, 1},   {23, 1},   {24, 2},   {26, 3},   {41, 3},
                          {42, 4},   {54, 4},   {55, 3},   {59, 3},   {60, 5},   {69, 5},   {70, 9},
                          {75, 8},   {79, 8},   {80, 9},   {85, 11},  {86, 10},  {87, 12},  {88, 14},
                          {89, 11},  {97, 11},  {98, 14},  {99, 14},  {100, 10}, {109, 10}, {110, 11},
                          {113, 11}, {114, 12}, {126, 12}, {127, 13}, {136, 13}, {137, 7},  {160, 7}};
    for (const Case& c : cases) EXPECT_EQ(species_table[c.species].genus, c.genus) << c.species;
    for (int32_t s = 0; s < VEK_SPECIES_COUNT; ++s) EXPECT_EQ(species_table[s].spec, VEK_SPEC_NONE) << s;

    // Both tables are spoilt by hand. The reset must undo that and still leave edition 1 in force,
    // which the 64 in the flags of species 146 shows.
    species_table[30].genus = 77;
    spec_data[3].top_speed = 9;
    VekSpecies_ApplyFlightEdition(1);
    VekCatalogue_Reset();
    EXPECT_EQ(species_table[30].genus, 3);
    EXPECT_EQ(spec_data[3].top_speed, 0);
    EXPECT_EQ(species_table[146].flags, 64);
}

TEST_F(VekWorldTest, ReplayImageSizesOfTheRecords)
{
    // The sizes are fixed in bytes, so a field added, removed or widened in a way that changes one
    // of these records fails here.
    EXPECT_EQ(sizeof(warheads), 392u);
    EXPECT_EQ(sizeof(date), 8u);
    EXPECT_EQ(sizeof(timeleft), 8u);
    EXPECT_EQ(sizeof(backdropposition), 64u);
    EXPECT_EQ(sizeof(backdropspecies), 64u);
    EXPECT_EQ(sizeof(mission_file_header), 456u);
    EXPECT_EQ(sizeof(mission), 1032u);
    EXPECT_EQ(sizeof(pstate), 320u);
}

} // namespace
