/*
 * Checks the translation between species numbers and their symbolic and display names in both
 * directions. A species takes its names from the craft type assigned to it, and projectile species
 * without a craft type fall back to names of their own. The tests assign types through a shared
 * test table, then look up text that may be a number, a symbolic name or a loosely written display
 * name. The loose comparison behind such matches also has its own table.
 */
#include "assets/vek_species_names.h"

#include "assets/support/catalog_builder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The species table is shared by the whole process, so it is reset on both sides of each test:
// before, to drop leftovers, and after, so that no assignment reaches other tests.
class SpeciesNames : public ::testing::Test {
protected:
    void SetUp() override { VekTestSpecies_Reset(); }
    void TearDown() override { VekTestSpecies_Reset(); }
};

TEST_F(SpeciesNames, LookupTable)
{
    VekTestSpecies_SetType(12, 0);
    VekTestSpecies_SetType(30, 6);   // "MANTA_BOMBER" / "Manta Bomber": species 30 and 31
    // Two species share this type on purpose: a lookup by name must return the lower one, 30.
    VekTestSpecies_SetType(31, 6);
    VekTestSpecies_SetType(50, 27);  // a reserved type; the first reserved type (26) has no species
    const std::string manta_symbolic = vek_species_symbolic_name(30);
    const std::string manta_display = vek_species_display_name(30);
    ASSERT_FALSE(manta_symbolic.empty());
    struct Case {
        std::string text;
        int32_t species;
    };
    // Plain decimal numbers from 0 to 160 stand for themselves, with surrounding blanks and
    // leading zeros accepted. Anything out of range, too large for an integer or mixed with other
    // characters gives -1. The SPECIES_ prefix may be in either case but needs its underscore, so
    // "SPECIES MANTA_BOMBER" fails.
    const Case cases[] = {
        {"5", 5},
        {"0", 0},
        {"160", 160},
        {"161", -1},
        {"-1", -1},
        {"-0", 0},
        {" 12\t", 12},
        {"\t 7  ", 7},
        {"007", 7},
        {"99999999999999999999", -1},
        {"12a", -1},
        {"1 2", -1},
        {"-", -1},
        {"", -1},
        {" ", -1},
        {"SPECIES_", -1},
        {manta_symbolic, 30},
        {"SPECIES_" + manta_symbolic, 30},
        {"species_" + manta_symbolic, 30},
        {manta_display, 30},
        {"manta bomber", 30},
        {"MANTA-BOMBER", 30},
        {"Manta__Bomber", 30},
        {" manta bomber ", 30},
        {"mantabomber", 30},
        {"manta bombers", -1},
        {"manta bombe", -1},
        {"SPECIES MANTA_BOMBER", -1},
        {vek_species_symbolic_name(12), 12},
        // A name whose type no species carries stops there: the shared display name of
        // the reserved types finds the first of them, which has no species.
        {"Reserved", -1},
        {"RESERVED_27", 50},
        {"PROJECTILE_140", 140},
        {"Laser Green", 140},
        {"laser-green", 140},
        {"Projectile 137", 137},
        {"species_projectile_154", 154},
        {"Projectile 140", 140},  // loosely its symbolic name
        {"PROJECTILE_155", -1},
        {"PROJECTILE_136", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(VekSpeciesNames_Lookup(c.text.c_str()), c.species) << "'" << c.text << "'";
    EXPECT_EQ(VekSpeciesNames_Lookup(nullptr), -1);
}

// Every craft type has two non-empty names; symbolic names are upper-case letters,
// digits and underscores, and no two types share one, even loosely.
TEST_F(SpeciesNames, TableRowsAreDistinct)
{
    std::set<std::string> display;
    for (int type = 0; type < VEK_SPECIES_NAME_TYPES; ++type) {
        // Gives species n the type n, so the species found by a lookup is also the row number of
        // the name.
        VekTestSpecies_SetType(type, type);
        const std::string symbolic = vek_species_symbolic_name(type);
        ASSERT_FALSE(symbolic.empty()) << type;
        ASSERT_STRNE(vek_species_display_name(type), "") << type;
        for (char ch : symbolic) EXPECT_TRUE((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_') << symbolic;
        display.insert(vek_species_display_name(type));
    }
    // Runs after all types are assigned. If two symbolic names were loosely equal, the later one
    // would find the earlier row and return the wrong number.
    for (int type = 0; type < VEK_SPECIES_NAME_TYPES; ++type) {
        EXPECT_EQ(VekSpeciesNames_Lookup(vek_species_symbolic_name(type)), type) << vek_species_symbolic_name(type);
    }
    // 69 rows: five placeholders share one display name, three platforms another.
    EXPECT_EQ(display.size(), 69u - 4u - 2u);
    // The total of 63 names alone could also come from other groupings, such as six pairs.
    // Counting the rows behind each name pins it to one group of five and one of three.
    int shared_five = 0, shared_three = 0;
    for (const std::string& name : display) {
        int rows = 0;
        for (int type = 0; type < VEK_SPECIES_NAME_TYPES; ++type) rows += name == vek_species_display_name(type);
        shared_five += rows == 5;
        shared_three += rows == 3;
        if (rows > 1) {
            // A shared display name must resolve to the first row that carries it.
            int first = -1;
            for (int type = 0; type < VEK_SPECIES_NAME_TYPES && first < 0; ++type) {
                if (name == vek_species_display_name(type)) first = type;
            }
            EXPECT_EQ(VekSpeciesNames_Lookup(name.c_str()), first) << name;
        } else {
            // The search needs no bound, because every name in the set was taken from this same
            // table.
            int type = 0;
            while (name != vek_species_display_name(type)) ++type;
            EXPECT_EQ(VekSpeciesNames_Lookup(name.c_str()), type) << name;
        }
    }
    EXPECT_EQ(shared_five, 1);
    EXPECT_EQ(shared_three, 1);
}

TEST_F(SpeciesNames, NamesBySpecies)
{
    VekTestSpecies_SetType(3, 68);
    VekTestSpecies_SetType(140, 2);  // a craft type wins over the projectile row
    EXPECT_STRNE(vek_species_display_name(3), "");
    EXPECT_STREQ(vek_species_symbolic_name(140), "HARRIER");
    // Type 255 is no craft type, so species 140 goes back to its projectile names.
    VekTestSpecies_SetType(140, 255);
    EXPECT_STREQ(vek_species_display_name(140), "Laser Green");
    EXPECT_STREQ(vek_species_symbolic_name(140), "PROJECTILE_140");
    EXPECT_STREQ(vek_species_display_name(137), "Projectile 137");
    EXPECT_STREQ(vek_species_symbolic_name(154), "PROJECTILE_154");
    // Types run from 0 to 68, so 69 is the first invalid one. Species 136 and 155 lie just outside
    // the projectile range 137 to 154 and have no fallback name.
    VekTestSpecies_SetType(136, 69);  // beyond the craft types
    EXPECT_STREQ(vek_species_display_name(136), "");
    EXPECT_STREQ(vek_species_symbolic_name(155), "");
    EXPECT_STREQ(vek_species_display_name(161), "");
    EXPECT_STREQ(vek_species_display_name(-1), "");
    EXPECT_STREQ(vek_species_symbolic_name(0), "") << "no craft type, not a projectile";
}

TEST(LooseEqual, Table)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // Spaces, underscores and hyphens are skipped wherever they occur, so a text made only of them
    // equals the empty string. Other punctuation counts, and case is ignored for ASCII letters
    // only.
    const Case cases[] = {
        {"Heavy Cruiser", "HEAVY_CRUISER", true},
        {"heavy-cruiser", "HeavyCruiser", true},
        {"  a  ", "a", true},
        {"_-_", "", true},
        {"ab", "a", false},
        {"a", "ab", false},
        {"a1", "A1", true},
        {"a.b", "ab", false},
        {"Ä", "ä", false},
    };
    for (const Case& c : cases) EXPECT_EQ(loose_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
    // Null is treated like an empty string.
    EXPECT_TRUE(loose_equal(nullptr, ""));
    EXPECT_FALSE(loose_equal(nullptr, "a"));
}

} // namespace
