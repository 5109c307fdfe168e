/*
 * Follows a fourteen-byte options record between its file, memory, the game's globals and the
 * sound engine. A reset drops the record, and its next use loads options.cfg again, replacing
 * missing or out-of-range bytes with defaults. From there the apply call copies it to globals, a
 * set changes its last six values, and a flush writes it back through a temporary file. The tests
 * share process-wide globals and one storage service, so the fixture must restore them around each
 * test.
 */
#include "app/vek_inflight_options.h"

#include "app/vek_runtime.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/vek_inflight_volume.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_palette_cycle.h"
#include "game/render/vek_render_detail.h"
#include "game/sound/gamesnd.h"
#include "game/sound/vek_music_policy.h"
#include "ozmel/ozmel.h"
#include "ozmel/support/fake_host.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "services/vek_storage.h"
#include "support/rename_failure.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Positions 8 to 10 are the collision, invulnerable and unlimited switches, and 11 to 13 the
// sound, music and speech levels from 0 to 16. A default need not be the largest value: positions
// 9 and 10 accept 1 but default to 0.
const std::vector<uint8_t> kDefaults = {1, 2, 3, 1, 1, 1, 1, 1, 1, 0, 0, 16, 16, 16};

// Gives each test a temporary user directory with storage on top of it. The record, the rename
// hook, the audio configuration and the flight globals outlive a test, so they are put back both
// before and after it.
class VekInflightOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vfs = VekVfs_CreateRoots(tmp);
        ASSERT_NE(vfs, nullptr);
        VekRuntimeConfig runtime{};
        runtime.app_vfs = vfs;
        VekStorage_Init(&runtime);
        // Drops whatever an earlier test left in the record, so the first use in this test reads
        // from the new directory.
        VekInflightOptions_Reset();
        VekTestRename_Fail(false);
        VekAudio_Configure(nullptr);
        maingameflag = 0;
        replayviewmode = 0;
        cheatingflag = 0;
        oz = nullptr;
    }
    void TearDown() override
    {
        VekTestRename_Fail(false);
        VekInflightOptions_Reset();
        VekAudio_Configure(nullptr);
        maingameflag = 0;
        cheatingflag = 0;
        oz = nullptr;
        // Level 16 is full CD volume; a test that lowered it would otherwise pass its level on to
        // the next one.
        gamesnd_Set_CD_Volume(16);
        // Storage was started with this file system, so it is shut down before the file system is
        // destroyed.
        VekStorage_Shutdown();
        NimbraVfs_Destroy(vfs);
    }
    // Writes the file directly, past the options code, so a test can store lengths and values that
    // a flush would not produce.
    void write_file(const std::vector<uint8_t>& bytes) { tmp.writeBytes("user/options.cfg", bytes); }
    std::vector<uint8_t> file() const
    {
        const std::string text = tmp.read("user/options.cfg");
        return std::vector<uint8_t>(text.begin(), text.end());
    }
    // The record as Flush writes it.
    std::vector<uint8_t> flushed()
    {
        // The text is streamed into the expectation, so a failing flush shows its own reason in
        // the test output.
        char message[128] = "";
        EXPECT_TRUE(VekInflightOptions_Flush(message, sizeof(message))) << message;
        return file();
    }

    VekTempDir tmp;
    NimbraVfs* vfs = nullptr;
};

TEST_F(VekInflightOptionsTest, LoadTable)
{
    // The stored bytes are written only when present is set; loaded is the full record expected
    // after the repair of missing and bad bytes.
    struct Case {
        const char* name;
        bool present;
        std::vector<uint8_t> stored;
        std::vector<uint8_t> loaded;
    };
    // Each position is judged alone. Five stored zeros stay zeros and positions 5 to 13 come from
    // the defaults. In the row just above the limits, a 2 at position 9 becomes 0, the default,
    // and not 1, the nearest allowed value. Bytes beyond the fourteenth are ignored.
    const Case cases[] = {
        {"no file", false, {}, kDefaults},
        {"empty file", true, {}, kDefaults},
        {"five bytes", true, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 16, 16, 16}},
        {"all in range", true, {0, 1, 2, 0, 1, 0, 1, 0, 0, 1, 1, 0, 7, 15}, {0, 1, 2, 0, 1, 0, 1, 0, 0, 1, 1, 0, 7, 15}},
        {"just above", true, {2, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 17, 17, 17}, {1, 2, 3, 1, 1, 1, 1, 1, 1, 0, 0, 16, 16, 16}},
        {"garbage", true, {7, 255, 200, 9, 9, 9, 9, 9, 9, 7, 255, 200, 200, 255},
         {1, 2, 3, 1, 1, 1, 1, 1, 1, 0, 0, 16, 16, 16}},
        {"longer file", true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9}, std::vector<uint8_t>(14, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the record of the previous row would stay in memory and the new file would
        // not be read.
        VekInflightOptions_Reset();
        if (c.present) write_file(c.stored);
        else VekStorage_Remove(VEK_STORAGE_USER, "options.cfg");
        // No get or apply comes first, so the flush itself has to load the record before it
        // writes.
        EXPECT_EQ(flushed(), c.loaded);
    }
}

TEST_F(VekInflightOptionsTest, DecodeMatchesTheFileLoad)
{
    // Thirteen bytes with two bad ones: the 5 at position 6 becomes 1, the 3 at position 9 becomes
    // 0, and the missing last byte becomes 16.
    const uint8_t bytes[] = {1, 0, 1, 0, 1, 0, 5, 1, 0, 3, 1, 16, 0};
    VekInflightOptions o;
    VekInflightOptions_Decode(bytes, sizeof(bytes), &o);
    uint8_t out[VEK_INFLIGHT_OPTIONS_SIZE];
    VekInflightOptions_Encode(&o, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 14), (std::vector<uint8_t>{1, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 16, 0, 16}));
    // A null source counts as no bytes whatever length is given, so the result is the plain
    // defaults.
    VekInflightOptions_Decode(nullptr, 5, &o);
    VekInflightOptions_Encode(&o, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 14), kDefaults);
}

TEST_F(VekInflightOptionsTest, FlushRoundTripsAndReplacesTheFileWhole)
{
    // The first eight bytes are not part of the settings structure; they must come through the set
    // and the flush unchanged.
    write_file({0, 1, 2, 0, 1, 0, 1, 0, 0, 1, 1, 3, 4, 5});
    VekInflightSettings s{1, 0, 1, 9, 10, 11};
    ASSERT_TRUE(VekInflightOptions_Set(&s));
    EXPECT_EQ(flushed(), (std::vector<uint8_t>{0, 1, 2, 0, 1, 0, 1, 0, 1, 0, 1, 9, 10, 11}));
    EXPECT_FALSE(VekVfs_HasTemporary(tmp, "user"));
    // Forces the following get to read the file, so the values below prove what was stored and not
    // what was still in memory.
    VekInflightOptions_Reset();
    VekInflightSettings back{};
    VekInflightOptions_Get(&back);
    EXPECT_EQ(back.collision, 1);
    EXPECT_EQ(back.invulnerable, 0);
    EXPECT_EQ(back.unlimited, 1);
    EXPECT_EQ(back.sound_volume, 9);
    EXPECT_EQ(back.music_volume, 10);
    EXPECT_EQ(back.speech_volume, 11);
}

TEST_F(VekInflightOptionsTest, AFailedRenameKeepsThePreviousFile)
{
    const std::vector<uint8_t> previous = {0, 1, 2, 0, 1, 0, 1, 0, 0, 1, 1, 3, 4, 5};
    write_file(previous);
    VekInflightSettings s{1, 0, 0, 16, 16, 16};
    ASSERT_TRUE(VekInflightOptions_Set(&s));
    VekTestRename_Fail(true);
    // The prefix compared below has 51 characters, so 64 bytes hold it together with the start of
    // the path and the terminator.
    char message[64] = "";
    EXPECT_FALSE(VekInflightOptions_Flush(message, sizeof(message)));
    // The reason follows, as far as the buffer holds it.
    EXPECT_EQ(std::string(message).rfind("could not save in-flight options (could not save '/", 0), 0u) << message;
    ASSERT_EQ(VekTestRename_Refused().size(), 1u);
    // The refused file already held the complete record: the new content is written in full before
    // the rename puts it in place of the old one.
    EXPECT_EQ(VekTestRename_Refused()[0].content.size(), 14u);
    VekTestRename_Fail(false);
    EXPECT_EQ(file(), previous);
    EXPECT_FALSE(VekVfs_HasTemporary(tmp, "user"));
    // The record keeps the new values; the next flush writes them.
    EXPECT_EQ(flushed(), (std::vector<uint8_t>{0, 1, 2, 0, 1, 0, 1, 0, 1, 0, 0, 16, 16, 16}));
    // A flush without a buffer still reports the failure.
    VekTestRename_Fail(true);
    EXPECT_FALSE(VekInflightOptions_Flush(nullptr, 0));
}

// One row of input levels and the globals expected from them.
struct ApplyCase {
    uint8_t ship_detail, star_detail;
    int16_t shipdetailvalue, shipdetailpolycnt, starshipexplodetail, stardetaillevel, hyperspacedetail;
};

TEST_F(VekInflightOptionsTest, ApplySetsTheDerivedGlobals)
{
    // The levels run in different directions. Ship detail 0, 1, 2 gives the value 1, 0, -1, while
    // the polygon count grows 8, 12, 16. Star detail 1 gives star level 1 and hyperspace detail
    // 50, against 2 and 25 for star detail 0.
    const ApplyCase cases[] = {
        {0, 0, 1, 8, 4095, 2, 25},
        {1, 1, 0, 12, 8191, 1, 50},
        {2, 0, -1, 16, 16383, 2, 25},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE((int)c.ship_detail);
        const uint8_t bytes[14] = {0, c.ship_detail, 1, 0, 1, 0, 1, c.star_detail, 0, 0, 0, 5, 6, 7};
        VekInflightOptions_StoreLegacy(bytes);
        VekGameShell_ApplyInflightOptions();
        EXPECT_EQ(gouraudflag, 0);
        EXPECT_EQ(shipdetailvalue, c.shipdetailvalue);
        EXPECT_EQ(shipdetailpolycnt, c.shipdetailpolycnt);
        EXPECT_EQ(starshipexplodetail, c.starshipexplodetail);
        // The stored starship level is one lower than the global: 1 gives 2 here, and the default
        // 3 gives 4 below.
        EXPECT_EQ(starshipdetail, 2);
        EXPECT_EQ(drawmarkingsflag, 0);
        EXPECT_EQ(drawbackdropflag, 1);
        EXPECT_EQ(drawdebrisflag, 0);
        EXPECT_EQ(palette_cycle_user, 1);
        EXPECT_EQ(stardetaillevel, c.stardetaillevel);
        EXPECT_EQ(hyperspacedetail, c.hyperspacedetail);
        EXPECT_EQ(inflight_collision, 0);
        EXPECT_EQ(inflight_sound_vol, 5);
        EXPECT_EQ(inflight_music_vol, 6);
        EXPECT_EQ(inflight_speech_vol, 7);
        // Sound is put on another scale than music: level 5 becomes 12 for sound, while music
        // level 6 stays 6. Level 16 gives 32 for sound.
        EXPECT_EQ(soundvolflag, 12);
        EXPECT_EQ(musicvolflag, 6);
        EXPECT_EQ(cheatingflag, 0);
    }
    // Defaults without a file: everything on, starship detail 4.
    VekInflightOptions_Reset();
    // Storing the legacy bytes above changed only the record in memory, so after the reset there
    // is still no file to load.
    VekGameShell_ApplyInflightOptions();
    EXPECT_EQ(gouraudflag, 64);
    EXPECT_EQ(starshipdetail, 4);
    EXPECT_EQ(inflight_collision, 1);
    EXPECT_EQ(soundvolflag, 32);
}

TEST_F(VekInflightOptionsTest, LegacyBytesAreClampedWhenStored)
{
    // Bytes the room could hand back out of range never reach a global unclamped.
    const uint8_t wild[14] = {255, 200, 99, 2, 3, 4, 5, 6, 7, 8, 9, 250, 17, 255};
    VekInflightOptions_StoreLegacy(wild);
    VekGameShell_ApplyInflightOptions();
    EXPECT_EQ(gouraudflag, 64);
    EXPECT_EQ(shipdetailvalue, -1);
    EXPECT_EQ(shipdetailpolycnt, 16);
    EXPECT_EQ(starshipexplodetail, 16383);
    EXPECT_EQ(starshipdetail, 4);
    EXPECT_EQ(drawmarkingsflag, 1);
    EXPECT_EQ(stardetaillevel, 1);
    EXPECT_EQ(hyperspacedetail, 50);
    // The two cheat bytes, 8 and 9, fall back to off. Were they cut to the upper limit instead,
    // damaged bytes would turn the cheats on and mark the flight.
    EXPECT_EQ(inflight_invulnerable, 0);
    EXPECT_EQ(inflight_unlimited, 0);
    EXPECT_EQ(soundvolflag, 32);
    EXPECT_EQ(musicvolflag, 16);
    EXPECT_EQ(cheatingflag, 0);
    EXPECT_EQ(flushed(), kDefaults);
}

TEST_F(VekInflightOptionsTest, EngineVolumesFollowTheLevels)
{
    OzFakeHost host;
    oz = host.create();
    ASSERT_NE(oz, nullptr);
    // The last three bytes cover full, silent and the lowest audible level. The engine's range
    // ends at 127, so level 1 becomes 127 / 16 = 7 after rounding down.
    const uint8_t bytes[14] = {1, 2, 3, 1, 1, 1, 1, 1, 1, 0, 0, 16, 0, 1};
    VekInflightOptions_StoreLegacy(bytes);
    VekGameShell_ApplyInflightOptions();
    EXPECT_EQ(ozmel_get_sfx_vol(oz), 127);
    EXPECT_EQ(ozmel_get_music_vol(oz), 0);
    EXPECT_EQ(ozmel_get_voice_vol(oz), 7);
    // CD music follows the music level only when the music comes from the CD tracks.
    gamesnd_Set_CD_Volume(16);
    EXPECT_EQ(gamesnd_CD_Volume(), 65535);
    VekAudioConfig audio{};
    audio.music_source = 1;
    VekAudio_Configure(&audio);
    VekInflightOptions_ApplyAudio();
    EXPECT_EQ(gamesnd_CD_Volume(), 0);
    // Changes the global and not the record, which shows that the audio step works from the
    // globals: 5 * 127 / 16 gives 39 for the engine.
    inflight_music_vol = 5;
    VekInflightOptions_ApplyAudio();
    EXPECT_EQ(gamesnd_CD_Volume(), 5 * 65535 / 16);
    EXPECT_EQ(ozmel_get_music_vol(oz), 39);
    // The engine was created by the local host, so it goes first, and the global handle is cleared
    // before anything can use it again.
    ozmel_destroy(oz);
    oz = nullptr;
}

TEST_F(VekInflightOptionsTest, SetAppliesAtOnceOnlyDuringALiveFlight)
{
    // Fills the globals from the defaults, so that a set which wrongly applied its values would be
    // visible.
    VekGameShell_ApplyInflightOptions();
    VekInflightSettings s{0, 1, 0, 4, 5, 6};
    ASSERT_TRUE(VekInflightOptions_Set(&s));
    EXPECT_EQ(inflight_collision, 1);
    EXPECT_EQ(inflight_invulnerable, 0);
    EXPECT_EQ(cheatingflag, 0);

    maingameflag = 1;
    // A running flight that is only a replay being watched must keep its globals, too.
    replayviewmode = 1;
    ASSERT_TRUE(VekInflightOptions_Set(&s));
    EXPECT_EQ(inflight_collision, 1);

    replayviewmode = 0;
    ASSERT_TRUE(VekInflightOptions_Set(&s));
    EXPECT_EQ(inflight_collision, 0);
    EXPECT_EQ(inflight_invulnerable, 1);
    EXPECT_EQ(soundvolflag, 10);
    EXPECT_EQ(musicvolflag, 5);
    EXPECT_EQ(cheatingflag, 1);
    // Turning the cheat off again leaves the flight marked.
    s.invulnerable = 0;
    ASSERT_TRUE(VekInflightOptions_Set(&s));
    EXPECT_EQ(inflight_invulnerable, 0);
    EXPECT_EQ(cheatingflag, 1);

    // Switches out of range are clamped like stored bytes; a volume above 16 is refused.
    VekInflightSettings wild{9, 9, 9, 16, 16, 16};
    ASSERT_TRUE(VekInflightOptions_Set(&wild));
    EXPECT_EQ(inflight_collision, 1);
    EXPECT_EQ(inflight_invulnerable, 0);
    EXPECT_EQ(inflight_unlimited, 0);
    // Each row has one level too high and collision switched off. A refusal must drop the whole
    // structure: the collision byte in the flush below is still 1.
    for (VekInflightSettings bad : {VekInflightSettings{0, 0, 0, 17, 0, 0}, VekInflightSettings{0, 0, 0, 0, 17, 0},
                                    VekInflightSettings{0, 0, 0, 0, 0, 17}}) {
        EXPECT_FALSE(VekInflightOptions_Set(&bad));
    }
    EXPECT_FALSE(VekInflightOptions_Set(nullptr));
    EXPECT_EQ(soundvolflag, 32);
    EXPECT_EQ(flushed(), (std::vector<uint8_t>{1, 2, 3, 1, 1, 1, 1, 1, 1, 0, 0, 16, 16, 16}));
}

} // namespace
