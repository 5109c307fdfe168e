// The asset pipeline's host: without one every question gets its fixed default, with
// one the answers are the host's, and the species names follow the craft types it
// gives.
#include "assets/vek_asset_host.h"

#include "app/vek_layers.h"
#include "assets/vek_species_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every test leaves the game's host installed, as the test support did.
class VekAssetHostTest : public ::testing::Test {
protected:
    void TearDown() override { VekLayers_Install(); }
};

std::string s_exit_message;

TEST_F(VekAssetHostTest, WithoutAHostEveryQuestionGetsItsDefault)
{
    VekAssetHost_Install(nullptr);
    EXPECT_EQ(VekAssetHost_SpeciesCraftType(30), 255);
    uint16_t out[2] = {7, 9};
    EXPECT_FALSE(VekAssetHost_SpeciesArchiveLocation(30, out));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    VekAssetHost_ProgramExit("ignored");
    // No craft has a type, so only the projectiles keep their names.
    EXPECT_STREQ(vek_species_display_name(30), "");
    EXPECT_STREQ(vek_species_display_name(140), "Laser Green");
    EXPECT_EQ(VekSpeciesNames_Lookup("Laser Green"), 140);
}

TEST_F(VekAssetHostTest, TheHostsAnswersReachTheAssetModules)
{
    s_exit_message.clear();
    const VekAssetHost host = {
        [](int32_t species) { return species == 40 ? 6 : 255; },
        [](uint16_t species, uint16_t out[2]) {
            out[0] = species;
            out[1] = 2 * 256 + 1;
            return true;
        },
        [](const char* message) { s_exit_message = message; },
    };
    VekAssetHost_Install(&host);
    uint16_t out[2] = {};
    EXPECT_TRUE(VekAssetHost_SpeciesArchiveLocation(33, out));
    EXPECT_EQ(out[0], 33);
    EXPECT_EQ(out[1], 513);
    VekAssetHost_ProgramExit("no model");
    EXPECT_EQ(s_exit_message, "no model");
    // Species 40 has craft type 6 (the first and only species of it); 39 and 41 none.
    const std::string name = vek_species_display_name(40);
    EXPECT_FALSE(name.empty());
    EXPECT_STREQ(vek_species_display_name(39), "");
    EXPECT_STREQ(vek_species_display_name(41), "");
    EXPECT_EQ(VekSpeciesNames_Lookup(name.c_str()), 40);
}

} // namespace
