// The generated VEK95 installation the end-to-end run plays on: it passes the
// program's own installation check as VEK95, and the files the frontend and the
// flight open are found where they look, with the sizes they read.
#include "app/support/generated_install.h"
#include "app/support/installation_tree.h"

#include "app/vek_installation.h"
#include "platform/nimbra_vfs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class GeneratedInstall : public ::testing::Test {
protected:
    void SetUp() override { VekTestInstall_InitProgramVfs(tmp); }
    void TearDown() override
    {
        VekInstallation_Close(&slot);
        VekTestInstall_DeinitProgramVfs();
    }
    VekTempDir tmp;
    VekInstallation slot{};
};

TEST_F(GeneratedInstall, PassesTheInstallationCheckAsVek95)
{
    std::string error;
    ASSERT_TRUE(VekGeneratedInstall_Write(tmp.at("vek95"), &error)) << error;
    int32_t edition = -1;
    char reason[1200] = "untouched";
    EXPECT_TRUE(VekInstallation_Classify(tmp.at("vek95").c_str(), &edition, reason, sizeof(reason))) << reason;
    EXPECT_EQ(edition, VEK_EDITION_VEK95);
    // Written twice over the same folder it is still whole.
    ASSERT_TRUE(VekGeneratedInstall_Write(tmp.at("vek95"), &error)) << error;
    EXPECT_TRUE(VekInstallation_Classify(tmp.at("vek95").c_str(), &edition, reason, sizeof(reason))) << reason;
}

TEST_F(GeneratedInstall, HoldsWhatTheFrontendAndTheFlightOpen)
{
    std::string error;
    ASSERT_TRUE(VekGeneratedInstall_Write(tmp.at("vek95"), &error)) << error;
    char reason[1200] = "untouched";
    ASSERT_TRUE(VekInstallation_Open(&slot, VEK_EDITION_VEK95, tmp.at("vek95").c_str(), nullptr, reason,
                                     sizeof(reason)))
        << reason;
    // Names as the game spells them; the installation resolves them ignoring case.
    // The fonts hold the 96 glyph records of characters 32-127 at their record sizes
    // (20, 12, 170 and 74 bytes), within what the flight reserves for them.
    const struct {
        const char* path;
        int64_t size;  // -1: any size above zero
    } files[] = {
        {"STRINGS.DAT", -1},           {"tiny.fnt", 96 * 20},        {"micro.fnt", 96 * 12},
        {"tiny64.fnt", 96 * 170},      {"micro64.fnt", 96 * 74},      {"vga.pac", 576},
        {"RES320/SPECIES.RXA", -1},    {"RES640/SPECIES3.RXA", -1}, {"RESOURCE/EMPIRE.RXA", -1},
        {"RESOURCE/TITLE.RXA", -1},    {"RESOURCE/MAINMENU.RXA", -1}, {"RESOURCE/REGISTER.RXA", -1},
        {"RESOURCE/VEKTEXT0.RXA", -1}, {"RESOURCE/BRIEF.RXA", -1},  {"RESOURCE/DEBRIEF.RXA", -1},
        {"RESOURCE/BATTLE1.RXA", -1},  {"MISSION/M1.VEK", -1},      {"MISSION/M01.MIS", -1},
        {"MISSION/M2.VEK", -1},        {"RESOURCE/TALK.RXA", -1},   {"RESOURCE/ADLIB.RXA", -1},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.path);
        NimbraVfsFile* file = nullptr;
        ASSERT_TRUE(NimbraVfs_Open(slot.vfs, 0, f.path, NIMBRA_VFS_READ, &file));
        const int64_t size = NimbraVfs_GetSize(file);
        NimbraVfs_Close(file);
        if (f.size < 0) {
            EXPECT_GT(size, 0);
        } else {
            EXPECT_EQ(size, f.size);
        }
    }
    // The flight's palette file holds 6-bit colour levels, as the flight loads them.
    NimbraVfsFile* palette = nullptr;
    ASSERT_TRUE(NimbraVfs_Open(slot.vfs, 0, "VGA.PAC", NIMBRA_VFS_READ, &palette));
    uint8_t levels[576] = {};
    size_t got = 0;
    EXPECT_TRUE(NimbraVfs_Read(palette, levels, sizeof(levels), &got));
    EXPECT_EQ(got, sizeof(levels));
    NimbraVfs_Close(palette);
    int32_t highest = 0, distinct = 0;
    for (uint8_t v : levels) highest = v > highest ? v : highest;
    for (int32_t i = 1; i < 192; ++i) distinct += memcmp(levels + 3 * i, levels + 3 * (i - 1), 3) != 0;
    EXPECT_EQ(highest, 63);
    EXPECT_EQ(distinct, 191) << "neighbouring colours differ";
    // The film names file belongs to the program's resources, not to the installation.
    EXPECT_FALSE(NimbraVfs_Exists(slot.vfs, 0, "frontend/film_names.txt"));
    EXPECT_FALSE(tmp.exists("vek95/opening-names"));
}

TEST_F(GeneratedInstall, AFolderThatCannotBeMadeIsReportedWithItsPath)
{
    tmp.write("file", "not a folder");
    std::string error;
    EXPECT_FALSE(VekGeneratedInstall_Write(tmp.at("file/vek95"), &error));
    EXPECT_NE(error.find(tmp.at("file/vek95")), std::string::npos) << error;
}

} // namespace
