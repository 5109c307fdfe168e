/*
 * Checks the loader that turns resources/flight/catalogue.yaml into the flight's global tables:
 * species, craft data, formations, platform parts and planet palettes. Apart from the check of a
 * nonexistent folder, the tests start from the shipped text and either load it as it stands and
 * read the tables, or change one spot and expect a load or a refusal with a given message. The
 * tables are global, so the fixture unloads them before and after each test. The edits quote the
 * YAML literally, so new spacing or values in the resource can call for new strings here.
 */
#include "game/flight/vek_catalogue.h"

#include "game/flight/create.h"
#include "game/flight/projectile.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_species.h"
#include "game/flight/vek_world.h"
#include "game/flight/math2.h"
#include "game/vek_recovered_data.h"
#include "platform/nimbra_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Both failures, no path and no file, give an empty string. SetUp turns that into a failed test,
// so callers need no error code.
std::string shipped_text(void)
{
    char path[1024];
    if (!Nimbra_ApplicationPath("resources/flight/catalogue.yaml", path, sizeof path)) return "";
    FILE* f = fopen(path, "rb");
    if (!f) return "";
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    return text;
}

// The shipped text with the first occurrence of `from` (which must be there) replaced.
std::string edited(const std::string& text, const std::string& from, const std::string& to)
{
    std::string out = text;
    // Only the first match changes, so `from` must be long enough to hit the intended row first:
    // "speed: 87," has to occur in spec row 3 before any other, because the expected messages name
    // that row.
    const size_t at = out.find(from);
    // EXPECT rather than ASSERT, because googletest's fatal checks return without a value and so
    // cannot stand in a function that returns a string. When `from` is absent, the text goes back
    // unchanged and the failure prints the string that was sought.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) out.replace(at, from.size(), to);
    return out;
}

// The line of the row that begins with `head`, removed.
std::string without_line(const std::string& text, const std::string& head)
{
    const size_t at = text.find(head);
    EXPECT_NE(at, std::string::npos) << head;
    if (at == std::string::npos) return text;
    // If the row is on the first line, rfind gives npos, and npos + 1 wraps to 0, the start of the
    // text.
    const size_t start = text.rfind('\n', at) + 1;
    const size_t end = text.find('\n', at);
    // Skipping end + 1 drops the row's newline as well, so no blank line stays behind and each
    // later row moves up one line.
    return text.substr(0, start) + text.substr(end + 1);
}

// Holds a fresh copy of the shipped text for each test and starts it with nothing loaded. The
// formation test relies on this, since it reads the tables' values from before any load.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        text_ = shipped_text();
        // A fatal failure in SetUp skips the test body, so no test goes on to edit an empty text.
        // TearDown still runs.
        ASSERT_FALSE(text_.empty()) << "resources/flight/catalogue.yaml beside the tests";
        VekCatalogue_Unload();
    }
    void TearDown() override
    {
        // The reset test applies flight edition 1, which changes flags in the global species
        // table. Edition 0 is put back here so that those flags do not reach the next test.
        VekSpecies_ApplyFlightEdition(0);
        VekCatalogue_Unload();
        FlightWorld_Reset();
    }
    bool load(const std::string& text, std::string* message = nullptr)
    {
        char why[VEK_CATALOGUE_MESSAGE_BYTES] = "";
        // The name given here is the one the loader puts at the head of its messages. The refusal
        // tests look for it there, followed by a line number, so the two must agree.
        const bool ok = VekCatalogue_LoadText(text.data(), text.size(), "flight/catalogue.yaml", why, sizeof why);
        if (message) *message = why;
        return ok;
    }
    std::string text_;
};

TEST_F(CatalogueTest, TheShippedCatalogueFillsEveryRowAndPassesTheCrossChecks)
{
    std::string why;
    ASSERT_TRUE(load(text_, &why)) << why;
    ASSERT_TRUE(VekCatalogue_Loaded());
    // Counts how many craft species point at each craft data row. After the loop each count must
    // be exactly 1: 0 would be a row no species uses, 2 a row shared by two species, whose values
    // could then not be tuned apart.
    int32_t users[VEK_SPEC_COUNT] = {};
    for (int32_t s = 1; s < VEK_SPECIES_COUNT; ++s) {
        const VekSpecies& row = species_table[s];
        SCOPED_TRACE(testing::Message() << "species " << s << " " << VekCatalogue_SpeciesName(s));
        // VekCatalogue_GenusOf derives the genus from the species number alone, since each genus
        // owns a range of species. The row must agree with it: species 57, for example, must be
        // genus 3.
        EXPECT_EQ(row.genus, VekCatalogue_GenusOf(s));
        EXPECT_STRNE(VekCatalogue_SpeciesName(s), "");
        const uint8_t g = row.genus;
        // The order of the conditions matters: 7 is picked out before g <= 10, which would
        // otherwise put it in family 2. Genus 5 gives family 0, genus 7 family 1, genus 10 family
        // 2, and genus 14 falls through to family 6.
        const uint8_t family = g <= 5 ? 0 : g == 7 ? 1 : g <= 10 ? 2 : g == 11 ? 3 : g == 12 ? 4 : g == 13 ? 5 : 6;
        EXPECT_EQ(row.family, family);
        // Bit 0x80 is the static flag and must be set for genus 8 to 10 and clear for the rest.
        // The comparison of two truths checks both directions at once.
        EXPECT_EQ((row.flags & 0x80) != 0, g >= 8 && g <= 10);
        EXPECT_EQ((row.flags & 0x20) != 0, g == 12);
        // This holds one way only: the training bit demands genus 14, but a genus 14 row may do
        // without the bit.
        if (row.load_flags & 0x40) { EXPECT_EQ(g, 14); }
        if (row.family == 0) {
            // Fatal, because row.spec indexes users and spec_data on the next lines. VEK_SPEC_NONE
            // or a wild value would otherwise read and write past their ends.
            ASSERT_LT(row.spec, VEK_SPEC_COUNT);
            ++users[row.spec];
            const VekSpec& k = spec_data[row.spec];
            EXPECT_GT(k.top_speed, 0);
            EXPECT_LE(k.top_speed, 3600);
            EXPECT_GT(k.hull_strength, 0);
            // Equality is allowed: a hull of 900 takes a disable level of 900, while 901 is
            // refused in the broken catalogue test.
            EXPECT_LE(k.disable_level, k.hull_strength);
            // Twice the shield strength must fit a signed 16-bit word. 16383 doubles to 32766 and
            // passes; 16384 doubles to 32768 and does not, which is the limit the loader's own
            // message gives.
            EXPECT_LE(2 * k.shield_strength, 32767);
            EXPECT_GT(k.hit_tolerance, 0);
            EXPECT_GT(row.size, 0);  // a fallback where no shape is loaded
            EXPECT_TRUE(row.flags & 0x01);
        } else {
            EXPECT_EQ(row.spec, VEK_SPEC_NONE);
        }
        // projectile_is_warhead_type starts at species 137, so species 154 reads entry 17. The
        // range test has to come first, or the index would leave the table.
        if (s >= 137 && s <= 154 && projectile_is_warhead_type[s - 137]) { EXPECT_EQ(row.family, 1); }
        if (row.source_flags) {
            // A row with source flags must name one of the archives 0 to 2 and a form other than
            // 0.
            EXPECT_LE(row.archive, 2);
            EXPECT_TRUE(VekCatalogue_SpeciesForm(s) != 0);
        }
    }
    // Runs after the species loop, when the counts are complete.
    for (int32_t k = 0; k < VEK_SPEC_COUNT; ++k) EXPECT_EQ(users[k], 1) << "spec row " << k;
    // Only the modular conveyors (species 38 and 39), whose cargo modules are targets of
    // their own, are boxed by their components.
    for (int32_t k = 0; k < VEK_SPEC_COUNT; ++k) EXPECT_EQ(spec_component_flags[k], k == 37 || k == 38 ? 1 : 0) << k;
    // Ties the row numbers in the loop above to their species: craft data row 37 belongs to
    // species 38 and row 38 to species 39, one less than the species in both cases.
    EXPECT_EQ(species_table[38].spec, 37);
    EXPECT_EQ(species_table[39].spec, 38);
    // Species 0 is the free slot; 145-147 carry the edition's flags only.
    EXPECT_EQ(species_table[0].family, 0);
    EXPECT_EQ(species_table[0].spec, VEK_SPEC_NONE);
    for (int32_t s = 145; s <= 147; ++s) EXPECT_EQ(species_table[s].flags, 0) << s;
}

// Fighters of one role sit in a band; starships and platforms are slower and heavier
// than any fighter; mines and other statics are never craft.
TEST_F(CatalogueTest, TheBalanceKeepsRolesApart)
{
    ASSERT_TRUE(load(text_));
    // The minimums start at the largest 16-bit value and the maximums at 0, so the first craft of
    // each kind replaces them.
    uint32_t fighter_min = 0xFFFF, fighter_max = 0, fighter_hull_max = 0;
    uint32_t big_max_speed = 0, big_min_hull = 0xFFFF;
    for (int32_t s = 1; s <= 69; ++s) {
        const VekSpec& k = spec_data[species_table[s].spec];
        // Genus 0 feeds the fighter figures and genus 4 and up the large craft figures. Genus 1 to
        // 3 lie between the two and are left out of both.
        if (species_table[s].genus == 0) {
            fighter_min = std::min<uint32_t>(fighter_min, k.top_speed);
            fighter_max = std::max<uint32_t>(fighter_max, k.top_speed);
            fighter_hull_max = std::max<uint32_t>(fighter_hull_max, k.hull_strength);
        } else if (species_table[s].genus >= 4) {
            big_max_speed = std::max<uint32_t>(big_max_speed, k.top_speed);
            big_min_hull = std::min<uint32_t>(big_min_hull, k.hull_strength);
            EXPECT_GT(species_table[s].size, 1400u) << s;  // large craft: tumbling wrecks, divided damage
        }
    }
    // The fastest fighter may be at most twice as fast as the slowest: with a slowest of 100, a
    // fastest of 200 passes and 201 fails.
    EXPECT_LE(fighter_max, 2 * fighter_min);
    // The division drops the remainder and the comparison is strict: if the slowest fighter had a
    // top speed of 101, half would be 50 and a large craft could reach 49 at most.
    EXPECT_LT(big_max_speed, fighter_min / 2);
    EXPECT_GT(big_min_hull, 4 * fighter_hull_max);
    for (int32_t s = 70; s <= 109; ++s) {
        if (species_table[s].genus >= 8 && species_table[s].genus <= 10) {
            EXPECT_EQ(species_table[s].spec, VEK_SPEC_NONE) << s;
        }
    }
}

TEST_F(CatalogueTest, FormationsPlatformPartsAndPaletteFollowTheCatalogue)
{
    // Before a catalogue: formation 0 only, no palettes, no platform parts.
    EXPECT_EQ(_formposx[1], 1);
    // The formation tables are flat, with six places to a formation: place i of formation f is
    // entry 6 * f + i. Entry 5 is therefore the last place of formation 0, and entry 7 in the next
    // check is place 1 of formation 1.
    EXPECT_EQ(_formposy[5], -3);
    EXPECT_EQ(_formposx[7], 0);
    EXPECT_EQ(componentsgone[0], 255);
    EXPECT_EQ(planetpalptrs[0], nullptr);
    ASSERT_TRUE(load(text_));
    // Formation 0 unchanged; formation 1 (line abreast) and 2 (trail) as shipped.
    const int16_t x0[6] = {0, 1, -1, 2, -2, 3}, y0[6] = {0, -1, -1, -2, -2, -3};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(_formposx[i], x0[i]);
        EXPECT_EQ(_formposy[i], y0[i]);
        EXPECT_EQ(_formposz[i], 0);
    }
    EXPECT_EQ(_formposx[6 + 3], 2);
    EXPECT_EQ(_formposy[6 + 3], 0);
    // Formation 2, place 5: in the trail each craft stands behind the one before it, so the sixth
    // is five units back.
    EXPECT_EQ(_formposy[12 + 5], -5);
    EXPECT_EQ(_formposz[36 + 5], 3);
    EXPECT_STREQ(VekCatalogue_FormationName(2), "trail");
    // An entry is either a component number from 0 to 39 or 255, which stands for no component.
    for (int32_t i = 0; i < VEK_PLATFORM_PARTS; ++i) EXPECT_TRUE(componentsgone[i] < 40 || componentsgone[i] == 255) << i;
    EXPECT_EQ(componentsgone[59], 255);  // platform 64 lists ten components
    // Fatal, because the next check reads through planetpalptrs[1].
    for (int32_t p = 0; p < VEK_PLANET_PALETTES; ++p) ASSERT_NE(planetpalptrs[p], nullptr) << p;
    // A palette holds three bytes for each colour, so 3 * 15 + 2 = 47 is the third component of
    // colour 15.
    EXPECT_EQ(planetpalptrs[1][3 * 15 + 2], 54);  // the ocean's brightest blue
    VekCatalogue_Unload();
    EXPECT_EQ(planetpalptrs[0], nullptr);
    EXPECT_EQ(_formposy[6 + 1], 0);
}

// A reset puts back what the flight changed: the used marks, sizes from loaded shapes
// The default sky of a mission draws species 117-120, 125 and 126 without the mission
// marking any of them used, so they must load for every mission: with their sprite
// sheets loaded they are required sprites whatever the mission holds. The other
// backdrops and the planets load only for a mission that places one; explosions and
// debris, like the sky, load always.
TEST_F(CatalogueTest, TheDefaultSkyLoadsForEveryMissionAndPlanetsOnlyWhenPlaced)
{
    ASSERT_TRUE(load(text_));
    bool drawn[VEK_SPECIES_COUNT] = {};
    // The backdrop is drawn at random, so 64 seeds are tried and their species gathered. The
    // largest, 63 * 977 = 61551, still fits 16 bits, so the cast cuts nothing off and no two
    // rounds share a seed.
    for (uint32_t seed = 0; seed < 64; ++seed) {
        math2_randomseed = (uint16_t)(seed * 977u);
        create_createbackdrop();
        for (int32_t i = 0; i < VEK_BACKDROP_LAYOUT_SLOTS; ++i) drawn[backdropspecies[i]] = true;
    }
    for (int32_t s = 0; s < VEK_SPECIES_COUNT; ++s)
        EXPECT_EQ(drawn[s], (s >= 117 && s <= 120) || s == 125 || s == 126) << s;

    const struct {
        uint8_t species;
        bool placed;  // marked used by the mission
        // The answer expected once the sprite sheet is loaded. Without a sheet each case must give
        // VEK_SPECIES_NOT_REQUIRED, so that answer is not listed.
        VekSpeciesRequirement need;
    } cases[] = {
        {87, false, VEK_SPECIES_NOT_REQUIRED},       {87, true, VEK_SPECIES_REQUIRED_SPRITES},
        {114, false, VEK_SPECIES_NOT_REQUIRED},      {114, true, VEK_SPECIES_REQUIRED_SPRITES},
        {116, false, VEK_SPECIES_NOT_REQUIRED},      {116, true, VEK_SPECIES_REQUIRED_SPRITES},
        {117, false, VEK_SPECIES_REQUIRED_SPRITES},  {117, true, VEK_SPECIES_REQUIRED_SPRITES},
        {120, false, VEK_SPECIES_REQUIRED_SPRITES},  {121, false, VEK_SPECIES_NOT_REQUIRED},
        {121, true, VEK_SPECIES_REQUIRED_SPRITES},   {124, false, VEK_SPECIES_NOT_REQUIRED},
        {124, true, VEK_SPECIES_REQUIRED_SPRITES},   {125, false, VEK_SPECIES_REQUIRED_SPRITES},
        {126, false, VEK_SPECIES_REQUIRED_SPRITES},  {127, false, VEK_SPECIES_REQUIRED_SPRITES},
        {110, false, VEK_SPECIES_REQUIRED_SPRITES},
    };
    mission.training = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "species " << (int)c.species << (c.placed ? " placed" : ""));
        VekSpecies& row = species_table[c.species];
        // `row` refers to the live table, so the whole row is kept here and put back at the end of
        // the round. Species such as 87 and 121 come up twice and must start from their loaded
        // state.
        const VekSpecies saved = row;
        // Sets or clears the used mark, bit 0x10, whatever the row held before, and leaves the
        // other load flags alone.
        row.load_flags = (uint8_t)(c.placed ? row.load_flags | 0x10 : row.load_flags & ~0x10);
        row.shape_handle = 0;  // nothing loaded yet: never required
        EXPECT_EQ(VekRecoveredData_SpeciesRequirement(c.species), VEK_SPECIES_NOT_REQUIRED);
        // Between the two calls only the handle changes, so a different answer can come from
        // nothing else.
        row.shape_handle = 7;  // its sheet as the species archive gives it
        EXPECT_EQ(VekRecoveredData_SpeciesRequirement(c.species), c.need);
        row = saved;
    }
}

// and the craft data rows the loader filled; the edition's flags stay applied.
TEST_F(CatalogueTest, AResetRestoresTheLoadedRows)
{
    ASSERT_TRUE(load(text_));
    const VekSpecies fighter = species_table[5];
    const VekSpec row = spec_data[4];
    // The three changes that follow stand for what a flight leaves behind: a used mark, a size and
    // a craft data field. The first two are in the species table and the third in spec_data, so
    // both tables must be restored.
    species_table[5].load_flags |= 0x10;
    species_table[5].size = 1;
    spec_data[4].laser_first[0] = 9;
    // Applied before the reset on purpose: the last check shows that the reset keeps the edition's
    // flags on species 146 rather than going back to the 0 of the plain load.
    VekSpecies_ApplyFlightEdition(1);
    VekCatalogue_Reset();
    // The copy was taken before the edition was applied, so this also requires that edition 1
    // leaves species 5 alone.
    EXPECT_EQ(memcmp(&species_table[5], &fighter, sizeof fighter), 0);
    EXPECT_EQ(memcmp(&spec_data[4], &row, sizeof row), 0);
    EXPECT_EQ(species_table[146].flags, 64);
}

// Every broken resource is refused with its row and field named, and the tables keep
// the catalogue that was loaded before.
TEST_F(CatalogueTest, ABrokenCatalogueIsRefusedNamingRowAndField)
{
    // Each case is the shipped text with one fault, built when the array is initialised. An edit
    // whose search string is no longer in the catalogue therefore reports itself before the first
    // load.
    struct Case {
        const char* what;
        std::string text;
        // Only a part of the full message: the file name and line number that precede it are
        // checked separately.
        const char* message;
    } cases[] = {
        {"bad field", edited(text_, "spec: 3, name: \"heavy interceptor\", points: 14", "spec: 3, name: \"heavy interceptor\", points: lots"),
         "spec row 3: points: not an integer"},
        {"speed past 3600", edited(text_, "speed: 87,", "speed: 3601,"), "spec row 3: speed: 3601 is outside 1 to 3600"},
        {"speed 0", edited(text_, "speed: 87,", "speed: 0,"), "spec row 3: speed: 0 is outside 1 to 3600"},
        {"shields past half a word", edited(text_, "shields: 300, hull: 1200", "shields: 16384, hull: 1200"),
         "spec row 4: shields: 16384 is outside 0 to 16383"},
        {"missing species row", without_line(text_, "{species: 57,"), "species row 57: species: row 58 stands here"},
        {"missing last row", without_line(text_, "{species: 160,"), "species row 160: -: missing"},
        {"genus off its range", edited(text_, "{species: 57, name: \"survey ship\", family: 0, genus: 3",
                                       "{species: 57, name: \"survey ship\", family: 0, genus: 4"),
         "species row 57: genus: 4, but species 57 lies in the range of genus 3"},
        {"family off its genus", edited(text_, "{species: 89, name: \"loose component\", family: 3", "{species: 89, name: \"loose component\", family: 2"),
         "species row 89: family: 2, but genus 11 is family 3"},
        {"static without its flag", edited(text_, "{species: 100, name: \"space mine 1\", family: 2, genus: 10, flags: [radar, static]",
                                           "{species: 100, name: \"space mine 1\", family: 2, genus: 10, flags: [radar]"),
         "species row 100: flags: a static species (genus 8-10) needs the static flag"},
        {"craft without a row", edited(text_, "flags: [radar, target], spec: 11, ", "flags: [radar, target], "),
         "species row 12: spec: a craft species needs a craft data row"},
        {"training-only fighter", edited(text_, "spec: 0, archive: 0, entry: 0, form: shape,", "spec: 0, archive: 0, entry: 0, form: shape, training: true,"),
         "species row 1: training: only training gates"},
        {"unknown field", edited(text_, "{spec: 0, name:", "{spec: 0, wings: 4, name:"), "spec row 0: wings: unknown field"},
        {"disable past hull", edited(text_, "hull: 900, disable: 495", "hull: 900, disable: 901"), "spec row 0: disable: 901 is above the hull 900"},
        {"two species, one row", edited(text_, "flags: [radar, target], spec: 11, ", "flags: [radar, target], spec: 10, "), "species row 12: spec: row 10 already belongs to species 11"},
        {"edition flags", edited(text_, "{species: 146, name: \"space bomb\", family: 1, genus: 7, ", "{species: 146, name: \"space bomb\", family: 1, genus: 7, flags: [radar], "),
         "species row 146: flags: species 145-147 take their flags from the flight edition"},
        {"formation 0 changed", edited(text_, "{name: \"vee\", places: [[0, 0, 0], [1, -1, 0]", "{name: \"vee\", places: [[0, 0, 0], [1, -2, 0]"),
         "formation row 0: places: formation 0 is the flight's own"},
        {"palette colour", edited(text_, "{name: \"ocean\", colours: [[0, 1, 3]", "{name: \"ocean\", colours: [[0, 1, 64]"),
         "planet-palettes row 1: colours: value 3 (64) is outside 0 to 63"},
        {"platform part", edited(text_, "{species: 60, components: [", "{species: 60, components: [40, "), "platform-components row 0: components"},
        {"component flag on a fighter", edited(text_, "{spec: 0, name:", "{spec: 0, component-boxes: true, name:"),
         "spec row 0: component-boxes: species 1 is genus 0; only genus 3 craft box their components"},
        {"component flag on a starship", edited(text_, "{spec: 41, name:", "{spec: 41, component-boxes: true, name:"),
         "spec row 41: component-boxes: species 42 is genus 4; only genus 3 craft box their components"},
        {"component flag not a truth", edited(text_, "component-boxes: true", "component-boxes: 1"),
         "spec row 37: component-boxes: not true or false"},
        {"version", edited(text_, "version: 1", "version: 2"), "document: version: 2; this program reads version 1"},
        {"not YAML", edited(text_, "species:\n", "species: [\n"), "flight/catalogue.yaml:"},
    };
    ASSERT_TRUE(load(text_));
    // Several cases spoil spec row 3 itself, so a loader that wrote rows before it had checked the
    // whole text would show up in this copy.
    const VekSpec before = spec_data[3];
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(load(c.text, &why)) << c.what;
        EXPECT_NE(why.find(c.message), std::string::npos) << c.what << ": " << why;
        // rfind with position 0 can match only at the very start, so this asks whether the message
        // begins with the file name.
        EXPECT_EQ(why.rfind("flight/catalogue.yaml:", 0), 0u) << c.what << ": " << why;
        EXPECT_TRUE(VekCatalogue_Loaded()) << c.what;
        EXPECT_EQ(memcmp(&spec_data[3], &before, sizeof before), 0) << c.what;
    }
    // The row's line is the one the message names.
    std::string why;
    // Case 1 is the one with speed 3601, which is also the string sought below. A case inserted
    // ahead of it would shift the index.
    ASSERT_FALSE(load(cases[1].text, &why));
    const std::string text = cases[1].text;
    const size_t at = text.find("speed: 3601");
    const int32_t line = 1 + (int32_t)std::count(text.begin(), text.begin() + (long)at, '\n');
    EXPECT_NE(why.find("flight/catalogue.yaml:" + std::to_string(line) + ":"), std::string::npos) << why;
}

// Every limit of a row, taken on both sides: the last value in reach loads and keeps
// what was given, the first one past it is refused with its row and field named.
TEST_F(CatalogueTest, EachLimitLoadsAtItsEdgeAndRefusesOnePast)
{
    const std::string name31(31, 'n'), name32(32, 'n');
    // Copied character for character from craft data row 2, since edited() searches for it. The
    // lasers there use hardpoints 0 and 1 and the warheads 2 and 3, so a bank of [1, 3] collides
    // on 1, and [2, 4] asks for a point past the last.
    const std::string bomber_banks = "warheads: [{species: 143, hardpoints: [2, 3], count: 8}]";
    // Four points, numbered 0 to 3. A point has three coordinates and may add a twin and a
    // component. Cut down to one point, the row leaves the laser bank without its hardpoint 1.
    const std::string bomber_points = "hardpoints: [[-52, 0, 40], [52, 0, 40], [-17, -13, 26], [17, -13, 26]]";
    struct Case {
        const char* what;
        std::string text;
        const char* refusal;  // null: loads
    } cases[] = {
        {"a species name of 31 characters", edited(text_, "{species: 57, name: \"survey ship\"", "{species: 57, name: \"" + name31 + "\""),
         nullptr},
        {"a species name of 32 characters", edited(text_, "{species: 57, name: \"survey ship\"", "{species: 57, name: \"" + name32 + "\""),
         "species row 57: name: must hold 1 to 31 characters"},
        {"a craft data name of 31 characters", edited(text_, "name: \"interceptor\"", "name: \"" + name31 + "\""), nullptr},
        {"a craft data name of 32 characters", edited(text_, "name: \"interceptor\"", "name: \"" + name32 + "\""),
         "spec row 0: name: must hold 1 to 31 characters"},
        {"an empty name", edited(text_, "name: \"interceptor\"", "name: \"\""), "spec row 0: name: must hold 1 to 31"},
        {"a warhead bank from the lasers' last hardpoint", edited(text_, bomber_banks, "warheads: [{species: 143, hardpoints: [1, 3], count: 8}]"),
         "spec row 2: warheads: hardpoint 1 belongs to two banks"},
        {"a second laser bank from the first one's last hardpoint",
         edited(text_, "lasers: [{type: 137, hardpoints: [0, 1], arrangement: 1}, {type: 141, hardpoints: [2, 3], arrangement: 1}]",
                "lasers: [{type: 137, hardpoints: [0, 1], arrangement: 1}, {type: 141, hardpoints: [1, 3], arrangement: 1}]"),
         "spec row 6: lasers: hardpoint 1 belongs to two banks"},
        {"a second laser bank ending on the first one's first hardpoint",
         edited(text_, "lasers: [{type: 137, hardpoints: [0, 1], arrangement: 1}, {type: 141, hardpoints: [2, 3], arrangement: 1}]",
                "lasers: [{type: 137, hardpoints: [1, 2], arrangement: 1}, {type: 141, hardpoints: [0, 1], arrangement: 1}]"),
         "spec row 6: lasers: hardpoint 1 belongs to two banks"},
        {"a bank ending on the last point", edited(text_, bomber_banks, "warheads: [{species: 143, hardpoints: [2, 3], count: 8}]"), nullptr},
        {"a bank ending one past the points", edited(text_, bomber_banks, "warheads: [{species: 143, hardpoints: [2, 4], count: 8}]"),
         "spec row 2: warheads: hardpoint 4 has no point in hardpoints"},
        {"a laser bank past the points", edited(text_, bomber_points, "hardpoints: [[-52, 0, 40]]"),
         "spec row 2: lasers: hardpoint 1 has no point in hardpoints"},
        {"a point's twin 255 and component 39",
         edited(text_, bomber_points, "hardpoints: [[-52, 0, 40], [52, 0, 40, 255, 39], [-17, -13, 26], [17, -13, 26]]"), nullptr},
        {"a point's component 40",
         edited(text_, bomber_points, "hardpoints: [[-52, 0, 40], [52, 0, 40, 255, 40], [-17, -13, 26], [17, -13, 26]]"),
         "spec row 2: hardpoints: twin 0-255, component 0-39"},
        {"a point's twin 256",
         edited(text_, bomber_points, "hardpoints: [[-52, 0, 40], [52, 0, 40, 256, 39], [-17, -13, 26], [17, -13, 26]]"),
         "spec row 2: hardpoints: twin 0-255, component 0-39"},
        {"a platform component 39", edited(text_, "{species: 60, components: [16, ", "{species: 60, components: [39, "), nullptr},
        {"a platform component 40", edited(text_, "{species: 60, components: [16, ", "{species: 60, components: [40, "),
         "platform-components row 0: components: entry 1 is not a component 0-39 or none"},
        {"a platform component -1", edited(text_, "{species: 60, components: [16, ", "{species: 60, components: [-1, "),
         "platform-components row 0: components: entry 1 is not a component 0-39 or none"},
    };
    for (const Case& c : cases) {
        // Each case starts from empty tables, unlike the broken catalogue test, which keeps one
        // catalogue loaded to see that it survives.
        VekCatalogue_Unload();
        std::string why;
        const bool loaded = load(c.text, &why);
        if (!c.refusal) {
            // Prints the loader's own message, which tells why an edge value was turned down.
            EXPECT_TRUE(loaded) << c.what << ": " << why;
            continue;
        }
        EXPECT_FALSE(loaded) << c.what;
        EXPECT_NE(why.find(c.refusal), std::string::npos) << c.what << ": " << why;
    }
    // What the loads at the edges keep.
    ASSERT_TRUE(load(cases[0].text));
    EXPECT_EQ(std::string(VekCatalogue_SpeciesName(57)), name31);
    // The cases are picked by position: 0 and 2 are the names of 31 characters, 11 the point with
    // twin 255 and component 39, and 14 the platform component 39. Adding or moving a case means
    // changing these numbers too.
    ASSERT_TRUE(load(cases[2].text));
    EXPECT_EQ(std::string(VekCatalogue_SpecName(0)), name31);
    ASSERT_TRUE(load(cases[11].text));
    EXPECT_EQ(spec_data[2].hardpoints[1].twin, 255);
    EXPECT_EQ(spec_data[2].hardpoints[1].component, 39);
    EXPECT_EQ(spec_data[2].hardpoints[0].component, 0) << "a point of three values";
    ASSERT_TRUE(load(cases[14].text));
    // The edit put 39 in place of the 16 at the head of the list for species 60. The 18 after it
    // shows that the following entry kept its place.
    EXPECT_EQ(componentsgone[0], 39);
    EXPECT_EQ(componentsgone[1], 18);
}

TEST_F(CatalogueTest, AMissingFileIsRefusedWithItsPath)
{
    char why[VEK_CATALOGUE_MESSAGE_BYTES] = "";
    EXPECT_FALSE(VekCatalogue_LoadShipped("/nonexistent-folder", why, sizeof why));
    // Searches the whole message rather than its start, since the path of the folder may come
    // before the file name.
    EXPECT_NE(std::string(why).find("flight/catalogue.yaml"), std::string::npos) << why;
    EXPECT_FALSE(VekCatalogue_Loaded());
    // An unloaded row must hold VEK_SPEC_NONE and not 0, because 0 is a real craft data row, the
    // one species 1 uses.
    EXPECT_EQ(species_table[5].spec, VEK_SPEC_NONE);
}

}  // namespace
