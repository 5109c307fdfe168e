// The frontend preferences: defaults, "foption.cfg" of every length, clamping, the
// volumes handed to the music system and the whole-file write.
#include "game/frontend/foption.h"

#include "app/vek_runtime.h"
#include "game/frontend/vek_frontend_globals.h"
#include "game/render/vek_flight_resolution.h"
#include "game/sound/gamesnd.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "services/vek_storage.h"
#include "support/rename_failure.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how the frontend options travel between "user/foption.cfg" and the globals options_gbl
// and f_res: 11 words of 16 bits and a 32-bit resolution, 26 bytes in all. A load starts from
// these defaults, takes what the file holds, clamps the words, then sets flightResolution and the
// music system's volumes; a save writes the file first and applies the resolution only if that
// worked. Because all of this state is global, the fixture spoils it before each test and restores
// it afterwards.
const int16_t kDefaults[VEK_OPT_WORDS] = {1, 1, 1, 14, 15, 16, 0, 1, 1, 1, 1};

// Builds the file's bytes, low byte first: -5 becomes FB FF and a resolution of 0x10001 becomes 01
// 00 01 00. The word count is not checked, so callers pass all 11.
std::string file_of(const std::vector<int16_t>& words, int32_t res)
{
    std::string s;
    for (int16_t w : words) {
        s.push_back((char)(w & 0xFF));
        s.push_back((char)((uint16_t)w >> 8));
    }
    for (int i = 0; i < 4; i++) s.push_back((char)((uint32_t)res >> (8 * i)));
    return s;
}

class FoptionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vfs = VekVfs_CreateRoots(tmp);
        ASSERT_NE(vfs, nullptr);
        VekRuntimeConfig config{};
        config.app_vfs = vfs;
        VekStorage_Init(&config);
        // 77 is neither a default nor within the range of word 0, and 0 is neither flight mode, so
        // a load that fails to set these shows up.
        options_gbl.word[0] = 77;
        f_res = 77;
        flightResolution = 0;
    }
    void TearDown() override
    {
        // Switched off here as well, so a test that ends early cannot make later writes fail.
        VekTestRename_Fail(false);
        gamesnd_Close_Pre_Ozmel();
        // Storage was given the vfs pointer in SetUp, so it is shut down before the vfs is
        // destroyed.
        VekStorage_Shutdown();
        NimbraVfs_Destroy(vfs);
        shellext_Default_Preferences();
        flightResolution = 0;
    }
    std::vector<int16_t> words() const
    {
        return std::vector<int16_t>(options_gbl.word, options_gbl.word + VEK_OPT_WORDS);
    }
    VekTempDir tmp;
    NimbraVfs* vfs = nullptr;
};

TEST_F(FoptionTest, NoFileGivesTheDefaultsTheirVolumesAndTheLargeFlightMode)
{
    // Must be open before the load, which is what hands over the volumes: levels 14, 15 and 16
    // give 14 * 8 - 1 = 111, 119 and 127.
    ASSERT_EQ(gamesnd_Open_Pre_Ozmel(), 1) << "the music engine opens without audio output";
    EXPECT_EQ(shellext_Load_Preferences(), 1);
    EXPECT_EQ(words(), std::vector<int16_t>(kDefaults, kDefaults + VEK_OPT_WORDS));
    EXPECT_EQ(f_res, 1);
    EXPECT_EQ(flightResolution, 257);
    EXPECT_EQ(hilevel_OzGetMusicVol(), 111);
    EXPECT_EQ(hilevel_OzGetSfxVol(), 119);
    EXPECT_EQ(hilevel_OzGetVoiceVol(), 127);
}

TEST_F(FoptionTest, FilesOfEveryLengthKeepTheDefaultsBeyondTheirEnd)
{
    const std::vector<int16_t> stored = {0, 1, 0, 3, 4, 5, 1, 0, 2, 0, 1};
    const std::string whole = file_of(stored, 0);
    // Only complete values count. Of 11 bytes the first 10 give 5 words and the odd one is
    // dropped; 25 bytes hold all 11 words but only 3 of the resolution's 4 bytes, so f_res stays
    // at its default of 1.
    const struct {
        size_t size;
        int words;      // words taken from the file
        bool res;       // f_res taken from the file
    } cases[] = {{0, 0, false}, {1, 0, false}, {10, 5, false}, {11, 5, false}, {21, 10, false},
                 {22, 11, false}, {25, 11, false}, {26, 11, true}, {40, 11, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::string bytes = whole.substr(0, c.size);
        // substr stops at the 26 bytes there are, so the 40-byte case gets 14 filler bytes, which
        // the load must ignore.
        if (c.size > whole.size()) bytes += std::string(c.size - whole.size(), '\x7f');
        tmp.write("user/foption.cfg", bytes);
        (void)shellext_Load_Preferences();
        for (int i = 0; i < VEK_OPT_WORDS; i++) EXPECT_EQ(options_gbl.word[i], i < c.words ? stored[i] : kDefaults[i]) << i;
        EXPECT_EQ(f_res, c.res ? 0 : 1);
        EXPECT_EQ(flightResolution, c.res ? 19 : 257);
    }
}

TEST_F(FoptionTest, TheFlightModeIsLargeOnlyForResolutionOne)
{
    // 257 and 0x10001 share their lowest byte with 1, so they show that the whole 32-bit value is
    // compared. f_res itself is kept as read, without clamping.
    const struct {
        int32_t res;
        uint16_t mode;
    } cases[] = {{0, 19}, {1, 257}, {2, 19}, {-1, 19}, {257, 19}, {0x10001, 19}};
    for (const auto& c : cases) {
        tmp.write("user/foption.cfg", file_of(std::vector<int16_t>(kDefaults, kDefaults + VEK_OPT_WORDS), c.res));
        (void)shellext_Load_Preferences();
        EXPECT_EQ(f_res, c.res);
        EXPECT_EQ(flightResolution, c.mode) << c.res;
    }
}

TEST_F(FoptionTest, WordsOutsideTheirRangeAreClampedWhenRead)
{
    // Words 3 to 5, the volume levels, are held to 0 to 16 and word 8 to at most 2; the others end
    // up as 0 or 1.
    const std::vector<int16_t> wild = {-1, 2, 7, -5, 17, 16, 3, -32768, 3, 32767, -1};
    const std::vector<int16_t> clamped = {0, 1, 1, 0, 16, 16, 1, 0, 2, 1, 0};
    tmp.write("user/foption.cfg", file_of(wild, 1));
    (void)shellext_Load_Preferences();
    EXPECT_EQ(words(), clamped);
}

TEST_F(FoptionTest, VolumeIsLevelTimesEightLessOneWhenSwitchAndLevelAreOn)
{
    // Level 0 gives 0 and not -1, and any switch value other than 0 counts as on: {2, 9} gives 9 *
    // 8 - 1 = 71.
    const struct {
        int16_t on, level;
        int32_t volume;
    } cases[] = {{1, 16, 127}, {1, 15, 119}, {1, 14, 111}, {1, 1, 7}, {1, 2, 15},
                 {1, 0, 0},    {0, 16, 0},   {0, 0, 0},    {2, 9, 71}};
    for (const auto& c : cases) EXPECT_EQ(shellext_Prefs_Volume(c.on, c.level), c.volume) << c.on << " " << c.level;

    ASSERT_EQ(gamesnd_Open_Pre_Ozmel(), 1);
    // Words 0 to 2 are the switches for music, effects and voice, and words 3 to 5 their levels,
    // so the voice is on at level 1 and gets 1 * 8 - 1 = 7.
    tmp.write("user/foption.cfg", file_of({1, 0, 1, 0, 9, 1, 0, 1, 1, 1, 1}, 1));
    (void)shellext_Load_Preferences();
    EXPECT_EQ(hilevel_OzGetMusicVol(), 0) << "music on at level 0";
    EXPECT_EQ(hilevel_OzGetSfxVol(), 0) << "effects off at level 9";
    EXPECT_EQ(hilevel_OzGetVoiceVol(), 7);
}

TEST_F(FoptionTest, SavingWritesTheWholeRecordAndAppliesTheResolution)
{
    shellext_Default_Preferences();
    options_gbl.word[VEK_OPT_MUSIC_VOL] = 9;
    options_gbl.word[VEK_OPT_DIFFICULTY] = 2;
    f_res = 0;
    // Set against f_res, which asks for mode 19, so the save has to change it.
    flightResolution = 257;
    ASSERT_TRUE(shellext_Save_Preferences());
    EXPECT_EQ(flightResolution, 19);
    EXPECT_EQ(tmp.read("user/foption.cfg"), file_of({1, 1, 1, 9, 15, 16, 0, 1, 2, 1, 1}, 0));
    f_res = 1;
    ASSERT_TRUE(shellext_Save_Preferences());
    EXPECT_EQ(flightResolution, 257);
    f_res = 5;
    flightResolution = 19;
    ASSERT_TRUE(shellext_Save_Preferences());
    EXPECT_EQ(flightResolution, 19) << "other values leave the mode alone";

    // Puts the music level back to 14, so the 9 checked below can only have come from the file.
    shellext_Default_Preferences();
    (void)shellext_Load_Preferences();
    EXPECT_EQ(options_gbl.word[VEK_OPT_MUSIC_VOL], 9);
    EXPECT_EQ(f_res, 5);
}

TEST_F(FoptionTest, AFailedWriteKeepsTheOldFile)
{
    const std::string old = file_of({0, 0, 0, 1, 2, 3, 1, 0, 0, 0, 0}, 1);
    tmp.write("user/foption.cfg", old);
    shellext_Default_Preferences();
    f_res = 0;
    flightResolution = 257;
    // Makes the rename that puts the new file in place fail, so the old file must survive and no
    // temporary may stay behind. With f_res at 0 a successful save would have set mode 19.
    VekTestRename_Fail(true);
    EXPECT_FALSE(shellext_Save_Preferences());
    VekTestRename_Fail(false);
    EXPECT_EQ(tmp.read("user/foption.cfg"), old);
    EXPECT_EQ(flightResolution, 257) << "nothing applied";
    EXPECT_FALSE(VekVfs_HasTemporary(tmp, "user"));
}

} // namespace
